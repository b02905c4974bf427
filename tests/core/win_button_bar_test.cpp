// The button bar on a live window: refusals, image size, clicks and states.
#include "win_fixture.h"
#include "core/api_lock.h"
#include "support/engine_internal.h"
#include "core/window_state.h"
#include "support/bmp_writer.h"
#include <commctrl.h>

namespace {

// Each 16-pixel column block gets its own base shade and each row adds a little. At x = 35, y = 2
// the block is 2, so 0x2A2A2A + 0x020406 gives 0x2C2E30. The mask cuts nothing in a 160 by 16
// strip, whose largest value is 0xCCDBEA.
uint32_t StripPixel(int x, int y) { return ((x / 16) * 0x151515 + y * 0x010203) & 0xFFFFFF; }

// The lock spans both the query and the send, so another thread's engine call cannot remove the
// bar between them.
LRESULT SendToBar(UINT message, WPARAM wParam, LPARAM lParam)
{
    ApiLockScope lock;
    return SendMessageA(QueryButtonBarWindow(), message, wParam, lParam);
}

// A left click in the middle of the bar's item `index`.
void Click(int index)
{
    RECT r = {};
    // TB_GETITEMRECT takes a position, not a command ID, and gaps take up positions too. The
    // rectangle is in the bar's client coordinates, as the mouse messages below need.
    SendToBar(TB_GETITEMRECT, (WPARAM)index, (LPARAM)&r);
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendToBar(WM_MOUSEMOVE, 0, at);
    SendToBar(WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendToBar(WM_LBUTTONUP, 0, at);
    ProcessMessage();
}

class ButtonBarTest : public EngineWindowTest {
protected:
    std::string Strip;
    void SetUp() override
    {
        // The base set-up comes first because it creates Directory, where the strip is written.
        EngineWindowTest::SetUp();
        // The bar's own behaviour: under Wine, taking the bar off a window whose DirectDraw
        // cooperative level is set ends the program with an X BadWindow error.
        DisableGraphics(1);
        Strip = Directory + "\\strip.bmp";
        // 160 by 16 pixels makes ten square images, matching the count of 10 the tests pass to
        // CreateButtonBar.
        ASSERT_TRUE(WriteBmp24(Strip, 160, 16, StripPixel));
    }
};

TEST_F(ButtonBarTest, Refusals)
{
    ChangeWindowMode(0);
    EXPECT_EQ(0, CreateButtonBar(Strip.c_str(), 10)) << "full screen: nothing to do";
    EXPECT_EQ(nullptr, QueryButtonBarWindow());
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());

    EXPECT_EQ(-1, AppendButtonBarButton(0, 0, 0, 1));
    EXPECT_EQ(-1, AppendButtonBarGap());
    EXPECT_EQ(-1, QueryButtonBarButton(1));
    EXPECT_EQ(-1, ChangeButtonBarButton(1, 0));
    EXPECT_EQ(-1, ClearButtonBar());
    // A NULL strip means removal, which succeeds even with no bar; the refusals with -1 below are
    // for a strip that is given.
    EXPECT_EQ(0, CreateButtonBar(NULL, 10)) << "no bar to remove";
    EXPECT_EQ(-1, CreateButtonBar(Strip.c_str(), 0)) << "no image count";
    EXPECT_EQ(-1, CreateButtonBar(Strip.c_str(), -2));
    EXPECT_EQ(nullptr, QueryButtonBarWindow());
    EXPECT_EQ(-1, CreateButtonBar("missing.bmp", 10));
    EXPECT_EQ(nullptr, QueryButtonBarWindow());

    ASSERT_EQ(0, CreateButtonBar(Strip.c_str(), 10));
    HWND bar = QueryButtonBarWindow();
    ASSERT_NE(nullptr, bar);
    int cx = 0, cy = 0;
    // The image width comes from the strip: 160 pixels over 10 images is 16.
    ImageList_GetIconSize((HIMAGELIST)SendToBar(TB_GETIMAGELIST, 0, 0), &cx, &cy);
    EXPECT_EQ(16, cx);
    EXPECT_EQ(16, cy);

    struct Case {
        int Type, State;
        const char *Line;
    } cases[] = {
        {4, 0, "ツールバーのボタン追加関数において Type の値が不正な値 4 となっています"},
        {-1, 0, "ツールバーのボタン追加関数において Type の値が不正な値 -1 となっています"},
        {0, 4, "ツールバーのボタン追加関数において State の値が不正な値 4 となっています"},
        {1, -1, "ツールバーのボタン追加関数において State の値が不正な値 -1 となっています"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(-1, AppendButtonBarButton(c.Type, c.State, 0, 5)) << c.Line;
        // ReadLog returns the whole log so far, so each expected line carries its own bad value to
        // tell the cases apart.
        EXPECT_TRUE(Contains(ReadLog(), c.Line)) << c.Line;
    }
    ASSERT_EQ(0, AppendButtonBarGap());
    EXPECT_EQ(-1, QueryButtonBarButton(0)) << "a gap is no button";
    EXPECT_TRUE(Contains(ReadLog(), "指定のＩＤ 0 を持ったツールバーのボタンがありませんでした"));
    EXPECT_EQ(-1, ChangeButtonBarButton(99, 1));
    EXPECT_TRUE(Contains(ReadLog(), "指定のＩＤ 99 を持ったツールバーのボタンがありませんでした"));

    // Gaps count toward the 64 items.
    for (int i = 1; i < 64; i++) ASSERT_EQ(0, i % 2 ? AppendButtonBarButton(0, 0, i % 10, i) : AppendButtonBarGap()) << i;
    // The gap added above plus the loop's 32 buttons and 31 gaps make 64. This also shows that the
    // four refused buttons left no item behind.
    EXPECT_EQ(64, (int)SendToBar(TB_BUTTONCOUNT, 0, 0));
    EXPECT_EQ(-1, AppendButtonBarButton(0, 0, 0, 200));
    EXPECT_TRUE(Contains(ReadLog(), "ツールバーのボタンの数が最大数の 64 に達している為ボタンを追加できませんでした"));
    EXPECT_EQ(-1, AppendButtonBarGap());
    EXPECT_TRUE(Contains(ReadLog(), "ツールバーのアイテムの数が最大数の 64 に達している為隙間を追加できませんでした"));

    // Clearing empties the bar but keeps its window, so the count can still be read and a button
    // added without creating the bar again.
    ASSERT_EQ(0, ClearButtonBar());
    EXPECT_EQ(0, (int)SendToBar(TB_BUTTONCOUNT, 0, 0));
    EXPECT_EQ(0, AppendButtonBarButton(0, 0, 0, 200));

    ASSERT_EQ(0, CreateButtonBar(NULL, 0));
    EXPECT_EQ(nullptr, QueryButtonBarWindow());
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(-1, ClearButtonBar());
}

TEST_F(ButtonBarTest, ClicksAndStates)
{
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    ASSERT_EQ(0, CreateButtonBar(Strip.c_str(), 10));
    ASSERT_EQ(0, AppendButtonBarButton(0, 0, 0, 7));  // push
    ASSERT_EQ(0, AppendButtonBarButton(1, 0, 1, 8));  // toggle
    ASSERT_EQ(0, AppendButtonBarGap());
    ASSERT_EQ(0, AppendButtonBarButton(0, 0, 2, 9));  // push
    ProcessMessage();

    EXPECT_EQ(0, QueryButtonBarButton(7));
    Click(0);
    // Reading a push button's click uses it up, so the second query gives 0.
    EXPECT_EQ(1, QueryButtonBarButton(7));
    EXPECT_EQ(0, QueryButtonBarButton(7));
    Click(0);
    Click(0);
    EXPECT_EQ(1, QueryButtonBarButton(7)) << "two clicks before polling count once";
    EXPECT_EQ(0, QueryButtonBarButton(7));

    Click(1);
    EXPECT_EQ(1, QueryButtonBarButton(8));
    EXPECT_EQ(1, QueryButtonBarButton(8)) << "a toggle stays down";
    Click(1);
    EXPECT_EQ(0, QueryButtonBarButton(8));

    ASSERT_EQ(0, ChangeButtonBarButton(7, 1));
    // A state set by ChangeButtonBarButton is held, unlike a click: repeated queries give 1 until
    // it is set back to 0.
    EXPECT_EQ(1, QueryButtonBarButton(7));
    EXPECT_EQ(1, QueryButtonBarButton(7));
    // The bar knows a button by its ID plus 0x500, so button 7 is command 0x507.
    EXPECT_TRUE(SendToBar(TB_GETSTATE, 7 + 0x500, 0) & TBSTATE_PRESSED);
    ASSERT_EQ(0, ChangeButtonBarButton(7, 0));
    EXPECT_EQ(0, QueryButtonBarButton(7));

    // A menu entry with a button's command ID is not seen by the menu while the button exists.
    ASSERT_EQ(0, AddMenuEntryUnderId(MENU_TOP_LEVEL_ID, "Shadow", 0x500 + 9));
    {
        ApiLockScope lock;
        // Command 0x509 belongs to both the menu entry and button 9; the checks below expect only
        // the button to receive it.
        SendMessageA(WndSettings.MainWindow, WM_COMMAND, 0x500 + 9, 0);
    }
    EXPECT_EQ(0, TakeSelectedMenuEntryByName("Shadow"));
    EXPECT_EQ(1, QueryButtonBarButton(9));

    // The drawing area starts below the bar.
    int height = QueryButtonBarHeight();
    // Without this check a bar height of 0 would let the last comparison pass with the drawing
    // area not moved at all.
    EXPECT_GT(height, 0);
    int rect[4];
    QueryWindowClientRect(rect);
    EXPECT_EQ(Wnd.ClientRect.top + height, rect[1]);
}

}
