// Font handles under GDI (IPAGothic under code page 932): the slot limit beside the default font
// and the on-screen log, check numbers, argument defaults and refusals, re-creation after a loss,
// the default font's lazy rebuild and the face listing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "font/font_api.h"
#include "font_fixture.h"

namespace {

// Fills the slots until creation fails, then checks that a reused slot does not bring an old
// handle back to life. The default font and the log's font hold 2 of the 40 slots, which leaves
// 38.
TEST_F(FontTest, SlotLimitCountsTheDefaultFontAndTheScreenLog)
{
    StartScreenLog();
    ASSERT_EQ(2, CountFonts());
    std::vector<int> made;
    // The bound of 50 lies above the limit, so the loop ends even if creation were never refused.
    for (int i = 0; i < 50; ++i) {
        int font = CreateFontToHandleUnlocked(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
        if (font == -1) break;
        made.push_back(font);
    }
    EXPECT_EQ(38u, made.size());
    EXPECT_NE(std::string::npos, ReadLog().find("作成できるフォントハンドル数 40 の限界を超えました"));

    // A released slot is the one the next font takes; the old handle stays refused although
    // the slot holds a font again.
    int freed = made[5];
    // With the other slots taken, the freed one is the sole place left, so the next font must land
    // there. The two handles then share a slot and differ in their check number, which is what
    // makes the old one invalid.
    ASSERT_EQ(0, FreeFontHandleUnlocked(freed));
    int again = CreateFontToHandleUnlocked(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(-1, again);
    EXPECT_EQ(EngineHandleSlot(freed), EngineHandleSlot(again));
    EXPECT_EQ(0, IsValidFontHandleUnlocked(freed));
    EXPECT_EQ(-1, FreeFontHandleUnlocked(freed));
    EXPECT_EQ(1, IsValidFontHandleUnlocked(ScreenLogFontUnlocked()));
    // The mask keeps bits 27 to 30, where the handle's kind sits, and drops the slot and check
    // number: 0x20000000 >> 27 = 4.
    EXPECT_EQ(0x20000000, again & 0x78000000) << "kind 4";
}

TEST_F(FontTest, ArgumentsOutsideTheModelAreRefusedAndDefaultsApply)
{
    EXPECT_EQ(-1, CreateFontToHandleUnlocked(NULL, 16, -1, 4, -1, -1, 0, -1, -1)) << "type 4";
    EXPECT_EQ(-1, CreateFontToHandleUnlocked(NULL, 16, -1, -2, -1, -1, 0, -1, -1)) << "type -2";
    EXPECT_EQ(-1, CreateFontToHandleUnlocked(NULL, 16, -1, 0, 3, -1, 0, -1, -1)) << "charset 3";
    EXPECT_EQ(-1, CreateFontToHandleUnlocked(NULL, 16, -1, 0, -2, -1, 0, -1, -1)) << "charset -2";
    EXPECT_EQ(-1, CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -3, 0, -1, -1)) << "edge -3";
    // Slots run from 0 to 39, so 40 is the first index out of range.
    EXPECT_EQ(-1, CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, 40, 0)) << "index 40";

    // Type 0 is asked for together with an edge of 3, and -1 for size and thickness selects the
    // defaults of 16 and 6.
    int edged = CreateFontToHandleUnlocked(NULL, -1, -1, 0, -1, 3, 0, -1, -1);
    FontRecord *e = FindFontRecordUnlocked(edged);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, e->Type) << "an edge above 1 implies an edged font";
    EXPECT_EQ(16, e->Size);
    EXPECT_EQ(6, e->Thickness);
    EXPECT_EQ(1, e->CharsetIndex);
    EXPECT_EQ(0, e->CellWidth % 8);
    EXPECT_EQ(0, e->CellHeight % 2);
    int plain = CreateFontToHandleUnlocked(NULL, -1, -1, 0, -1, 1, 0, -1, -1);
    EXPECT_EQ(0, FindFontRecordUnlocked(plain)->Type);
    // Both widths are multiples of 8, so 6 extra pixels show up as 0 or 8. They show as 8 unless
    // the unrounded width is 1 or 2 above a multiple of 8: 11 gives 16 and 17 gives 24, but 10 and
    // 16 both give 16.
    EXPECT_EQ(FindFontRecordUnlocked(plain)->CellWidth + 8, e->CellWidth) << "2 x 3 more, rounded up to 8";

    // The game asks for a face that does not exist here: the fallback gives a font all the same.
    int pop = CreateFontToHandleUnlocked("HGS創英角ﾎﾟｯﾌﾟ体", 30, -1, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(-1, pop);
    char face[256];
    int size = 0, thickness = 0;
    ASSERT_EQ(0, GetFontInfoUnlocked(face, &size, &thickness, pop));
    // The record reports the name that was asked for, not the face the fallback chose.
    EXPECT_STREQ("HGS創英角ﾎﾟｯﾌﾟ体", face);
    EXPECT_EQ(30, size);
    EXPECT_EQ(0, GetFontInfoUnlocked(NULL, NULL, NULL, pop));

    // A font whose glyph cache no 32-bit size holds is refused with a log line, its slot freed.
    int fonts = CountFonts();
    // At one byte per pixel a cell of 30000 x 30000 takes about 900 MB, so five of them already
    // pass 4 GB.
    EXPECT_EQ(-1, CreateFontToHandleUnlocked(NULL, 30000, -1, 1, -1, -1, 0, -1, -1));
    EXPECT_EQ(fonts, CountFonts());
    EXPECT_NE(std::string::npos,
              ReadLog().find("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle"));
}

TEST_F(FontTest, EightBitScreensDropAntiAliasingWithoutRemakingTheDefaultFont)
{
    SetDisplayColorBitsUnlocked(8);
    int aa = CreateFontToHandleUnlocked(NULL, 16, -1, 3, -1, -1, 0, -1, -1);
    // Anti-aliasing is bit 2 of the type and the edge is bit 1, so type 3 falls to 1 and keeps its
    // edge, and type 2 falls to 0.
    EXPECT_EQ(1, FindFontRecordUnlocked(aa)->Type);
    ASSERT_EQ(0, SetTextRenderStyleUnlocked(2));
    int font = GetTextFontHandleUnlocked();
    FontRecord *record = FindFontRecordUnlocked(font);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(0, record->Type);
    // Measuring uses the default font and so gives it a chance to be rebuilt. Comparing the
    // requested type 2 with the stored 0 would find a difference on each call.
    for (int i = 0; i < 3; ++i) MeasureTextUnlocked("abc", -1, 0);
    EXPECT_EQ(font, GetTextFontHandleUnlocked()) << "the reduced type matches: no new font per call";
}

TEST_F(FontTest, DefaultFontChangesLazilyAndOnlyWhenItDiffers)
{
    int font = GetTextFontHandleUnlocked();
    // 16 is the size already in use, so nothing is rebuilt. Spacing is written into the existing
    // record, and only the change to 24 gives a new handle, which must take the spacing over.
    ASSERT_EQ(0, SetTextSizeUnlocked(16));
    EXPECT_EQ(font, GetTextFontHandleUnlocked());
    ASSERT_EQ(0, SetTextSpacingUnlocked(3));
    EXPECT_EQ(font, GetTextFontHandleUnlocked());
    EXPECT_EQ(3, FindFontRecordUnlocked(font)->Spacing);
    ASSERT_EQ(0, SetTextSizeUnlocked(24));
    EXPECT_NE(font, GetTextFontHandleUnlocked());
    EXPECT_EQ(24, QueryTextSizeUnlocked());
    EXPECT_EQ(3, FindFontRecordUnlocked(GetTextFontHandleUnlocked())->Spacing);
    EXPECT_EQ(0, GetTextCellWidthUnlocked() % 8);
    // -1 restores the default size of 16, here from 24.
    ASSERT_EQ(0, SetTextSizeThicknessUnlocked("unused", -1, -1));
    EXPECT_EQ(16, QueryTextSizeUnlocked());
}

TEST_F(FontTest, RecreatingFontsKeepsHandlesAndLeaksNothing)
{
    StartScreenLog();
    int a = CreateFontToHandleUnlocked(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
    int b = CreateFontToHandleUnlocked(NULL, 20, -1, 3, -1, 2, 0, -1, -1);
    SetFontHandleSpacingUnlocked(-2, b);
    // Starts at a value other than 0 and 1, so the check below proves that registering clears it.
    // The font keeps the address until it is released, so the variable must live at least that
    // long.
    int lost = 7;
    SetFontLostNotifyUnlocked(a, &lost);
    EXPECT_EQ(0, lost);
    PrintToScreenLogUnlocked("before\n");
    int logFont = ScreenLogFontUnlocked();
    // Counted after the first print, so whatever the log sets up on first use is not mistaken for
    // a leak in the loop.
    int fonts = CountFonts(), blocks = QueryTrackedBlockCountUnlocked();
    // Four fonts exist here, so a slot lost per round would use up the remaining 36 before the 50
    // rounds end.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(0, RecreateAllFonts());
        PrintToScreenLogUnlocked("again\n");
    }
    EXPECT_EQ(fonts, CountFonts()) << "no slot leaks over many losses";
    EXPECT_EQ(blocks, QueryTrackedBlockCountUnlocked());
    EXPECT_EQ(logFont, ScreenLogFontUnlocked()) << "the log keeps its font";
    EXPECT_EQ(1, IsValidFontHandleUnlocked(a));
    EXPECT_EQ(-2, FindFontRecordUnlocked(b)->Spacing);
    EXPECT_EQ(3, FindFontRecordUnlocked(b)->Type);
    EXPECT_EQ(0, lost) << "the registration stays with the font";
    ASSERT_EQ(0, FreeFontHandleUnlocked(a));
    // The flag is raised by the release itself; the re-creations above left it at 0.
    EXPECT_EQ(1, lost);
}

TEST_F(FontTest, FontSystemStartReleasesEveryFontButTheDefault)
{
    SetTextFaceUnlocked("", 1);
    CreateFontToHandleUnlocked(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
    int lost = 0;
    int font = CreateFontToHandleUnlocked(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
    SetFontLostNotifyUnlocked(font, &lost);
    ASSERT_EQ(0, InitFontSystemUnlocked());
    EXPECT_EQ(1, lost);
    // Counted before the default handle is fetched, so the lookup below cannot be what creates the
    // remaining font.
    EXPECT_EQ(1, CountFonts());
    EXPECT_EQ(1, IsValidFontHandleUnlocked(GetTextFontHandleUnlocked()));
    EXPECT_NE(std::string::npos, ReadLog().find("フォントの初期化は正常に終了しました"));
}

TEST_F(FontTest, SettingsForLaterFontsAreKept)
{
    EXPECT_EQ(1, GetTextureGlyphCacheUnlocked());
    SetTextureGlyphCacheUnlocked(0);
    EXPECT_EQ(0, GetTextureGlyphCacheUnlocked());
    // The second setter writes the same setting, and a nonzero value such as 5 reads back as 1.
    SetTextureGlyphCacheAltUnlocked(5);
    EXPECT_EQ(1, GetTextureGlyphCacheUnlocked());
    SetGlyphCacheCharCountUnlocked(-4);
    EXPECT_EQ(0, GetGlyphCacheCharCountUnlocked()) << "a negative count means automatic";
    SetGlyphCacheCharCountUnlocked(33);
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, -1, -1);
    EXPECT_EQ(33, FindFontRecordUnlocked(font)->CacheCount);
    // Without Direct3D every cache is memory.
    EXPECT_EQ(0, IsFontTextureCachedUnlocked(font));
    // An invalid handle gives -1, which callers can tell from the 0 of a valid font cached in
    // memory.
    EXPECT_EQ(-1, IsFontTextureCachedUnlocked(font + 1));
}

TEST_F(FontTest, FaceListingOfJapaneseFacesTestsTheCharset)
{
    // Names are stored 64 bytes apart, which leaves room for 4096 of them. The calls with a limit
    // of 0 are uncapped, so the buffer has to hold the full list.
    std::vector<char> names(4096 * 64);
    int all = ListFontNamesUnlocked(names.data(), 0, 0);
    EXPECT_GT(all, 0);
    int japanese = ListFontNamesUnlocked(names.data(), 0, 1);
    ASSERT_GT(japanese, 0) << "IPAGothic is a Japanese TrueType face";
    std::set<std::string> seen;
    for (int i = 0; i < japanese; ++i) {
        std::string name(&names[(size_t)i * 64]);
        // GDI marks the rotated variants for vertical writing with a leading '@'. It can also
        // report one face once per charset, hence the check for duplicates.
        EXPECT_NE('@', name[0]);
        EXPECT_TRUE(seen.insert(name).second) << "listed twice: " << name;
    }
    // A null buffer just counts, which lets a caller size its buffer first.
    EXPECT_EQ(japanese, ListFontNamesUnlocked(NULL, 0, 1));
    EXPECT_EQ(1, ListFontNamesUnlocked(names.data(), 1, 0));
    // Listing modes are 0 and 1 here; 2 finds nothing.
    EXPECT_EQ(0, ListFontNamesUnlocked(names.data(), 0, 2));
}

}  // namespace
