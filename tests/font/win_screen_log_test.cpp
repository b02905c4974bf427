// The on-screen log: lines, wrapping and scrolling on a 480-pixel screen, dropped characters,
// showing and clearing, and its drawing onto the back screen.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "ddraw/display_state.h"
#include "font_fixture.h"

namespace {

TEST_F(FontTest, ScreenLogKeepsThirtyLinesOnA480PixelScreen)
{
    StartScreenLog();
    EXPECT_EQ(0, IsScreenLogShownUnlocked());
    char text[32];
    for (int i = 0; i < 200; ++i) {
        snprintf(text, sizeof(text), "line %d\n", i);
        ASSERT_EQ(0, PrintToScreenLogUnlocked(text));
    }
    EXPECT_EQ(1, IsScreenLogShownUnlocked());
    EXPECT_EQ(29, ScreenLogCurrentLineUnlocked());
    EXPECT_STREQ("line 171", ScreenLogLineUnlocked(0));
    EXPECT_STREQ("line 199", ScreenLogLineUnlocked(28));
    EXPECT_STREQ("", ScreenLogLineUnlocked(29));
    EXPECT_STREQ("", ScreenLogLineUnlocked(30));

    ASSERT_EQ(0, ClearScreenLogUnlocked());
    EXPECT_EQ(0, IsScreenLogShownUnlocked());
    EXPECT_EQ(0, ScreenLogCurrentLineUnlocked());
    EXPECT_STREQ("", ScreenLogLineUnlocked(0));
}

TEST_F(FontTest, ScreenLogExpandsTabsDropsControlsAndWrapsWholeCharacters)
{
    StartScreenLog();
    PrintToScreenLogUnlocked("a\tb?\r100%\x07");
    EXPECT_STREQ("a    b100%", ScreenLogLineUnlocked(0));

    // A character that would reach the screen's last pixel column starts a new line, whole.
    ClearScreenLogUnlocked();
    int w = MeasureTextWithFontUnlocked("漢", -1, ScreenLogFontUnlocked(), 0);
    ASSERT_GT(w, 0);
    size_t perLine = (size_t)(639 / w);
    std::string wide;
    for (size_t i = 0; i < perLine + 2; ++i) wide += "漢";
    PrintToScreenLogUnlocked(wide.c_str());
    EXPECT_EQ(1, ScreenLogCurrentLineUnlocked());
    EXPECT_EQ(2 * perLine, strlen(ScreenLogLineUnlocked(0)));
    EXPECT_STREQ("漢漢", ScreenLogLineUnlocked(1));

    // A line never passes 254 bytes (narrow characters of a 1-pixel-wide font would fit).
    ClearScreenLogUnlocked();
    FindFontRecordUnlocked(ScreenLogFontUnlocked())->Spacing = -100;
    std::string longLine(300, 'x');
    PrintToScreenLogUnlocked(longLine.c_str());
    EXPECT_EQ(254u, strlen(ScreenLogLineUnlocked(0)));
    EXPECT_EQ(46u, strlen(ScreenLogLineUnlocked(1)));
}

TEST_F(FontTest, ScreenLogWithoutGraphicsDropsTextAndSucceeds)
{
    // No main window: the log cannot start, and the text goes nowhere. The lines keep what an
    // earlier engine run of the process left (only a start empties them).
    std::string before = ScreenLogLineUnlocked(0);
    EXPECT_EQ(-1, PrepareScreenLogUnlocked());
    EXPECT_EQ(0, PrintToScreenLogUnlocked("dropped"));
    EXPECT_EQ(0, IsScreenLogStartedUnlocked());
    EXPECT_EQ(before, ScreenLogLineUnlocked(0));
    EXPECT_EQ(nullptr, strstr(ScreenLogLineUnlocked(0), "dropped"));
}

TEST_F(FontTest, ScreenLogDrawsOnTheBackScreenAndPutsTheStateBack)
{
    StartScreenLog();
    PrintToScreenLogUnlocked("hello");
    int graph = AllocGraphRecord(32, 32, 0, nullptr, 0, 0);
    SetBlendModeUnlocked(BLEND_KIND_ADD, 100);
    SetBrightnessUnlocked(10, 20, 30);
    SetDrawClipRectUnlocked(1, 2, 30, 31);
    int kind = -1, level = -1;
    unsigned tint = DrawStateBlock.Soft.TintColor;
    ASSERT_EQ(0, DrawScreenLog());
    QueryBlendModeUnlocked(&kind, &level);
    EXPECT_EQ(BLEND_KIND_ADD, kind);
    EXPECT_EQ(100, level);
    EXPECT_EQ(tint, DrawStateBlock.Soft.TintColor);
    RECT clip;
    QueryDrawClipRectUnlocked(&clip);
    EXPECT_EQ(1, clip.left);
    EXPECT_EQ(31, clip.bottom);
    EXPECT_EQ(DRAW_SCREEN_FRONT, DrawStateBlock.CurrentDrawScreen) << "the screen selected before";
    (void)graph;
}

TEST_F(FontTest, ScreenLogKeepsItsCurrentLineVisibleOnASmallerScreen)
{
    StartScreenLog();
    char text[32];
    for (int i = 0; i < 200; ++i) {
        snprintf(text, sizeof(text), "line %d\n", i);
        ASSERT_EQ(0, PrintToScreenLogUnlocked(text));
    }
    ASSERT_EQ(29, ScreenLogCurrentLineUnlocked());
    // 240 pixels hold 15 lines of 16: the newest lines move up into them.
    ScreenModeSettingsRecord saved = DisplayState.ScreenModeSettings;
    DisplayState.ScreenModeSettings.Width = 320;
    DisplayState.ScreenModeSettings.Height = 240;
    EXPECT_EQ(0, PrintToScreenLogUnlocked("tail"));
    int current = ScreenLogCurrentLineUnlocked();
    std::string last = ScreenLogLineUnlocked(14), before = ScreenLogLineUnlocked(13);
    EXPECT_EQ(0, PrintToScreenLogUnlocked("\nnext"));
    int afterNewLine = ScreenLogCurrentLineUnlocked();
    std::string top = ScreenLogLineUnlocked(0), scrolled = ScreenLogLineUnlocked(13), newest = ScreenLogLineUnlocked(14);
    DisplayState.ScreenModeSettings = saved;
    EXPECT_EQ(14, current);
    EXPECT_EQ("tail", last);
    EXPECT_EQ("line 199", before);
    EXPECT_EQ(14, afterNewLine);
    EXPECT_EQ("line 187", top);
    EXPECT_EQ("tail", scrolled);
    EXPECT_EQ("next", newest);
}

}  // namespace
