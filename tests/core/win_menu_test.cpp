// The menu bar on a live window: shortcut keys through the message pump, attaching and ending.
#include "win_fixture.h"
#include "core/api_lock.h"
#include "support/engine_internal.h"
#include "core/window_state.h"

namespace {

int NameCalls;
std::string LastName;
int LastId;
int RecordName(const char *name, int id)
{
    NameCalls++;
    LastName = name;
    LastId = id;
    return 0;
}

// Ten pump passes: each handles up to six queued messages, far more than a test posts.
void PumpPostedMessages()
{
    for (int pass = 0; pass < 10; pass++) ProcessMessage();
}

using MenuWindowTest = EngineWindowTest;

TEST_F(MenuWindowTest, AShortcutKeyReachesTheCallbackThroughThePump)
{
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "Game"));
    ASSERT_EQ(0, AddMenuEntryUnderName("Game", "Start"));
    ASSERT_EQ(0, AddMenuEntryUnderName("Game", "Quit"));
    int start = QueryMenuEntryId("Start");
    ASSERT_GE(start, 0);
    SetMenuCallback(RecordName);
    ASSERT_EQ(0, AddShortcutKeyByName("Start", 0x2C, 0, 0, 0));  // Z
    ASSERT_EQ(0, AddShortcutKeyByName("Quit", 0x10, 1, 0, 0));   // Ctrl+Q
    HWND window = QueryMainWindow();

    NameCalls = 0;
    PostMessageA(window, WM_KEYDOWN, 'Z', 0x002C0001);
    PostMessageA(window, WM_KEYUP, 'Z', 0xC02C0001);
    // Ctrl is up: the Ctrl+Q shortcut stays a plain key.
    PostMessageA(window, WM_KEYDOWN, 'Q', 0x00100001);
    PumpPostedMessages();
    EXPECT_EQ(1, NameCalls);
    EXPECT_EQ("Start", LastName);
    EXPECT_EQ(start, LastId);
    EXPECT_EQ(1, TakeSelectedMenuEntryByName("Start"));
    EXPECT_EQ(0, TakeSelectedMenuEntryByName("Start"));
    EXPECT_EQ(0, TakeSelectedMenuEntryByName("Quit"));

    // Switched off, the table is gone and the key is only a key.
    EnableShortcutKeys(0);
    PostMessageA(window, WM_KEYDOWN, 'Z', 0x002C0001);
    PumpPostedMessages();
    EXPECT_EQ(1, NameCalls);
    SetMenuCallback(nullptr);
}

TEST_F(MenuWindowTest, TheModeSwitchKeepsTheAttachedFlagWithTheWindow)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "Early"));
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    HMENU menu = WndSettings.Menu;
    ASSERT_EQ(menu, GetMenu(window));
    ChangeWindowMode(0);
    EXPECT_EQ(nullptr, GetMenu(window));
    EXPECT_EQ(0, Wnd.MenuAttached) << "full screen took the menu off the window";
    ChangeWindowMode(1);
    EXPECT_EQ(menu, GetMenu(window));
    EXPECT_EQ(1, Wnd.MenuAttached);
    ShowMenuBar(0);
    EXPECT_EQ(nullptr, GetMenu(window)) << "the bar can still be hidden after the switches";
    ShowMenuBar(1);
    EXPECT_EQ(menu, GetMenu(window));
}

TEST_F(MenuWindowTest, TheBarIsAttachedInWindowModeAndEndsWithTheWindow)
{
    // Made before start-up: the window is created with it and its entries are found.
    ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "Early"));
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    HMENU menu = WndSettings.Menu;
    EXPECT_EQ(menu, GetMenu(window));
    EXPECT_GE(QueryMenuEntryId("Early"), 0);
    {
        ApiLockScope lock;
        SendMessageA(window, WM_COMMAND, (WPARAM)QueryMenuEntryIdUnlocked("Early"), 0);
    }
    EXPECT_EQ(1, TakeSelectedMenuEntryByName("Early"));

    ShowMenuBar(0);
    EXPECT_EQ(0, IsMenuBarShown());
    EXPECT_EQ(nullptr, GetMenu(window));
    ShowMenuBar(1);
    EXPECT_EQ(menu, GetMenu(window));

    ASSERT_EQ(0, ClearMenuBar());
    EXPECT_EQ(WndSettings.Menu, GetMenu(window));
    EXPECT_FALSE(IsMenu(menu)) << "the old menu is destroyed";
    menu = WndSettings.Menu;

    ShutdownEngine();
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_EQ(0, IsMenuInUse());
    EXPECT_EQ(-1, QueryMenuEntryId("Early"));
}

}
