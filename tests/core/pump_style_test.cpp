// The style words of the window modes.
#include <gtest/gtest.h>
#include <limits.h>
#include "core/window_mode.h"
#include "core/window_state.h"

namespace {

// One row holds the words expected for one StyleKind, and the row's index is the kind. The Ex
// members are the extended style words.
struct StyleRow {
    DWORD Windowed, WindowedEx, FullScreen, FullScreenEx;
};

// WS_POPUP|WS_CAPTION|WS_SYSMENU|WS_MINIMIZEBOX, WS_POPUP|WS_SYSMENU, WS_POPUP|WS_CAPTION|WS_SYSMENU.
const StyleRow Rows[7] = {
    {0x80CA0000, 0x00000300, 0x80000000, 0x00000008},
    {0x80080000, 0x00000300, 0x80000000, 0x00000008},
    {0x80080000, 0x00000000, 0x80000000, 0x00000008},
    {0x80CA0000, 0x00000080, 0x80000000, 0x00000008},
    {0x80080000, 0x00000080, 0x80000000, 0x00000008},
    {0x80C80000, 0x00000100, 0x00000000, 0x00000000},
    {0x80CA0000, 0x00000000, 0x00000000, 0x00000000},
};

class WindowStyleTest : public ::testing::Test {
protected:
    // The tests write straight into the global WndSettings and Wnd, so clearing on both sides
    // keeps one test's settings out of the next.
    void SetUp() override { ClearWindowStateBlock(); }
    void TearDown() override { ClearWindowStateBlock(); }
};

TEST_F(WindowStyleTest, EveryKindWithEverySwitch)
{
    for (int kind = 0; kind < 7; kind++) {
        // Each bit of switches drives one setting, so 0 to 15 covers every combination. For kind
        // 0, switches 5 sets ToggleAllowed and Hidden: the style becomes 0x80CA0000 | 0x00010000 =
        // 0x80CB0000 and the extended style 0x300 | 0x20 = 0x320.
        for (int switches = 0; switches < 16; switches++) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " switches " << switches);
            WndSettings.StyleKind = kind;
            WndSettings.ToggleAllowed = switches & 1;
            WndSettings.Resizable = (switches >> 1) & 1;
            WndSettings.Hidden = (switches >> 2) & 1;
            Wnd.StyleApplied = (switches >> 3) & 1;
            DWORD style, ex;
            ComputeWindowStyle(1, &style, &ex);
            DWORD expected = Rows[kind].Windowed;
            if (switches & 1) expected |= WS_MAXIMIZEBOX;
            if (switches & 2) expected |= WS_THICKFRAME;
            // Visibility follows StyleApplied, not Hidden; Hidden shows up only in the extended
            // word.
            if (switches & 8) expected |= WS_VISIBLE;
            EXPECT_EQ(expected, style);
            EXPECT_EQ(Rows[kind].WindowedEx | ((switches & 4) ? WS_EX_TRANSPARENT : 0u), ex);
            // Full screen takes the table's words as they stand.
            ComputeWindowStyle(0, &style, &ex);
            EXPECT_EQ(Rows[kind].FullScreen, style);
            EXPECT_EQ(Rows[kind].FullScreenEx, ex);
        }
    }
}

TEST_F(WindowStyleTest, KindsOutsideTheTableAreRefusedAndChangeNothing)
{
    // Starting from a valid kind makes a stray write by a refused call visible. 7 is one past the
    // last row and 6 is the last kind accepted.
    WndSettings.StyleKind = 3;
    EXPECT_EQ(-1, ChooseWindowStyleUnlocked(7));
    EXPECT_EQ(-1, ChooseWindowStyleUnlocked(-1));
    EXPECT_EQ(3, WndSettings.StyleKind);
    EXPECT_EQ(0, ChooseWindowStyleUnlocked(6));
    EXPECT_EQ(6, WndSettings.StyleKind);
}

TEST_F(WindowStyleTest, ScaleReadsAsOneWhenUnsetAndInFullScreen)
{
    WndSettings.Windowed = 1;
    EXPECT_DOUBLE_EQ(1.0, QueryWindowScaleUnlocked());
    // A negative scale is not reported as a failure: the call returns 0 and stores 1.0 in its
    // place.
    EXPECT_EQ(0, SetWindowScaleUnlocked(-2.0));
    EXPECT_DOUBLE_EQ(1.0, WndSettings.WindowScale);
    SetWindowScaleUnlocked(2.5);
    EXPECT_DOUBLE_EQ(2.5, QueryWindowScaleUnlocked());
    // Full screen only masks the scale. The stored 2.5 must survive so that it applies again in a
    // window.
    WndSettings.Windowed = 0;
    EXPECT_DOUBLE_EQ(1.0, QueryWindowScaleUnlocked());
    EXPECT_DOUBLE_EQ(2.5, WndSettings.WindowScale);
}

TEST_F(WindowStyleTest, ModeChangesBeforeStartOnlyRecord)
{
    EXPECT_EQ(0, ChangeWindowModeUnlocked(1));
    EXPECT_EQ(1, WndSettings.Windowed);
    EXPECT_EQ(0, ChangeWindowModeUnlocked(1));
    EXPECT_EQ(0, ChangeWindowModeUnlocked(0));
    EXPECT_EQ(0, WndSettings.Windowed);
    EXPECT_EQ(-1, EmbedInCallerWindowUnlocked(NULL));
}

TEST_F(WindowStyleTest, AnyNonZeroModeIsTheWindowMode)
{
    for (int mode : {2, -1, INT_MIN, INT_MAX}) {
        // Back to full screen, so that each mode causes a real change.
        WndSettings.Windowed = 0;
        EXPECT_EQ(0, ChangeWindowModeUnlocked(mode));
        EXPECT_EQ(1, WndSettings.Windowed) << mode;
        // Already in a window: the same mode again changes nothing (the style-applied flag is
        // set only by a change).
        Wnd.StyleApplied = 0;
        EXPECT_EQ(0, ChangeWindowModeUnlocked(1));
        // The mode has to be reduced to 0 or 1 before it is compared with the stored one. Compared
        // raw, 2 would differ from the stored 1 and count as a change.
        EXPECT_EQ(0, ChangeWindowModeUnlocked(mode));
        EXPECT_EQ(0, Wnd.StyleApplied) << mode;
    }
}

}  // namespace
