// Menu bar entries, IDs, insertion places, selections and shortcut tables (no window needed).
#include "core/menu_bar.h"
#include "core/window_state.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

namespace {

// The texts of a menu in order, sub-menus in brackets: "File[Open|Save]|Edit".
std::string Describe(HMENU menu)
{
    // Walks the menu by position and calls itself for sub-menus. A handle that is not a menu gives
    // a count of -1, so the loop does not run and the text stays empty.
    std::string out;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        // Made anew on each turn, because GetMenuItemInfoA writes the text's length into cch; a
        // kept structure would cut the next text to that length.
        MENUITEMINFOA info = {};
        char text[256] = "";
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING | MIIM_ID;
        info.dwTypeData = text;
        info.cch = sizeof(text);
        GetMenuItemInfoA(menu, i, TRUE, &info);
        if (i) out += "|";
        // An entry without text shows its ID instead, so the entry with ID 30 reads "#30".
        out += (info.fType & MFT_SEPARATOR) ? std::string("-") : text[0] ? std::string(text) : "#" + std::to_string(info.wID);
        if (info.hSubMenu) out += "[" + Describe(info.hSubMenu) + "]";
    }
    return out;
}

// Gives each test a running engine without a menu bar. The bar, the shortcut table, the callback
// and the run state are global, so TearDown resets them and one test cannot disturb the next. A
// test need not create the bar itself: the first insertion does so.
class MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set first, since insertions are refused while the engine is ending.
        Wnd.RunState = RUN_STATE_RUNNING;
        CreateMenuBar(0);
    }
    void TearDown() override
    {
        ClearShortcutKeys();
        EnableShortcutKeys(0);
        CreateMenuBar(0);
        SetMenuCallback(nullptr);
        Wnd.RunState = RUN_STATE_RUNNING;
    }
    // Top-level entries with the given IDs, named "e<ID>".
    void AddTopEntries(const std::vector<int> &ids)
    {
        // An ASSERT that fails here ends this helper but not the test that called it.
        for (int id : ids)
            ASSERT_EQ(0, InsertMenuEntry(0, NULL, MENU_TOP_LEVEL_ID, 0, ("e" + std::to_string(id)).c_str(), id));
    }
};

TEST_F(MenuBarTest, NextFreeIdStartsAtTheRecordCount)
{
    // The search begins at the number of entries and goes up past taken IDs. With 3, 4 and 10 it
    // starts at 3, finds 3 and 4 taken and gives 5; with 7 alone it starts at 1, which is free.
    struct Case {
        std::vector<int> Ids;
        int Next;
    } cases[] = {
        {{}, 0}, {{3, 4, 10}, 5}, {{0, 1, 2}, 3}, {{1}, 2}, {{2, 3}, 4}, {{7}, 1}, {{65535, 4, 2}, 3},
    };
    for (const Case &c : cases) {
        CreateMenuBar(0);
        CreateMenuBar(1);
        AddTopEntries(c.Ids);
        EXPECT_EQ(c.Next, NextFreeMenuEntryId()) << "after " << c.Ids.size() << " entries";
        // The name forms always take it.
        ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "auto"));
        // The value was asked for before the insertion and has to be the ID that the new entry
        // really got.
        EXPECT_EQ(c.Next, QueryMenuEntryId("auto"));
    }
}

TEST_F(MenuBarTest, InsertionPlaces)
{
    // Mode 1 inserts before the target and mode 0 under it. The target is found by Name, or by Id
    // when Name is NULL. An unknown name is no error: the entry goes to the end of the top level
    // in both modes.
    struct Case {
        const char *What;
        int Mode;
        const char *Name;
        int Id;
        int Separator;
        int NewId;
        const char *Expected;
    } cases[] = {
        {"before an entry", 1, "Edit", -1, 0, 40, "File[Open]|X|Edit|View"},
        {"under an entry without a sub-menu", 0, "Edit", -1, 0, 40, "File[Open]|Edit[X]|View"},
        {"under an entry with a sub-menu", 0, "File", -1, 0, 40, "File[Open|X]|Edit|View"},
        {"before an entry of a sub-menu", 1, "Open", -1, 0, 40, "File[X|Open]|Edit|View"},
        {"under no entry", 0, NULL, MENU_TOP_LEVEL_ID, 0, 40, "File[Open]|Edit|View|X"},
        {"under an unknown name", 0, "nope", -1, 0, 40, "File[Open]|Edit|View|X"},
        {"before an unknown name", 1, "nope", -1, 0, 40, "File[Open]|Edit|View|X"},
        {"under an ID", 0, NULL, 3, 0, 40, "File[Open]|Edit|View[X]"},
        {"before an ID", 1, NULL, 3, 0, 40, "File[Open]|Edit|X|View"},
        {"a separator before an entry", 1, "View", -1, 1, -1, "File[Open]|Edit|-|View"},
        {"a separator under an entry", 0, "File", -1, 1, -1, "File[Open|-]|Edit|View"},
    };
    for (const Case &c : cases) {
        // Each case starts from a new bar, since the one before has changed its entries.
        CreateMenuBar(0);
        ASSERT_EQ(0, InsertMenuEntry(0, NULL, MENU_TOP_LEVEL_ID, 0, "File", 1));
        ASSERT_EQ(0, InsertMenuEntry(0, NULL, MENU_TOP_LEVEL_ID, 0, "Edit", 2));
        ASSERT_EQ(0, InsertMenuEntry(0, NULL, MENU_TOP_LEVEL_ID, 0, "View", 3));
        ASSERT_EQ(0, InsertMenuEntry(0, "File", -1, 0, "Open", 10));
        ASSERT_EQ(0, InsertMenuEntry(c.Mode, c.Name, c.Id, c.Separator, "X", c.NewId)) << c.What;
        EXPECT_EQ(c.Expected, Describe(WndSettings.Menu)) << c.What;
        // Every named entry is still found where it now is.
        for (const char *name : {"File", "Edit", "View", "Open"}) {
            // Records hold a menu handle and a position, and both can go stale when the bar
            // changes. With X before "Edit", that entry moves from position 1 to 2; under "Edit",
            // X gets a new sub-menu of its own.
            int index = FindMenuEntryRecord(name, -1);
            ASSERT_GE(index, 0) << c.What << ": " << name;
            const MenuEntryRecord *r = QueryMenuEntryRecord(index);
            char text[64] = "";
            // Asks Windows what is at the recorded place, so a position that was not moved along
            // shows up as another entry's text.
            GetMenuStringA(r->Menu, r->Position, text, sizeof(text), MF_BYPOSITION);
            EXPECT_STREQ(name, text) << c.What;
        }
        // A separator is not stored under the text passed with it, so there is no "X" to look up.
        if (!c.Separator) {
            EXPECT_EQ(40, QueryMenuEntryId("X")) << c.What;
        }
    }
}

TEST_F(MenuBarTest, EntriesAreAddressedByNameAndId)
{
    ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "Game"));
    ASSERT_EQ(0, AddMenuEntryUnderId(QueryMenuEntryId("Game"), "Twin", 20));
    ASSERT_EQ(0, AddMenuEntryUnderId(QueryMenuEntryId("Game"), "Twin", 21));
    // Puts an entry with ID 30 and no text before the entry with ID 20.
    ASSERT_EQ(0, AddMenuEntryAtId(20, 30));
    EXPECT_EQ("Game[#30|Twin|Twin]", Describe(WndSettings.Menu));
    // Two entries with one text: the name forms reach the first in menu order.
    EXPECT_EQ(20, QueryMenuEntryId("Twin"));
    // The second argument picks the mark: 2 sets a radio mark, 1 a plain tick, and 0 removes
    // either. The checks below go from 2 to 1 to 0, so the radio type has to be taken off again
    // too.
    ASSERT_EQ(0, CheckMenuEntryByName("Twin", 2));
    MENUITEMINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    HMENU sub = GetSubMenu(WndSettings.Menu, 0);
    // FALSE makes Windows look the entry up by ID, which tells the twins apart where their text
    // cannot.
    GetMenuItemInfoA(sub, 20, FALSE, &info);
    EXPECT_TRUE(info.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(info.fState & MFS_CHECKED);
    GetMenuItemInfoA(sub, 21, FALSE, &info);
    EXPECT_FALSE(info.fState & MFS_CHECKED) << "the second twin is untouched";
    ASSERT_EQ(0, CheckMenuEntryById(20, 1));
    GetMenuItemInfoA(sub, 20, FALSE, &info);
    EXPECT_FALSE(info.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(info.fState & MFS_CHECKED);
    ASSERT_EQ(0, CheckMenuEntryById(20, 0));
    GetMenuItemInfoA(sub, 20, FALSE, &info);
    EXPECT_FALSE(info.fType & MFT_RADIOCHECK);
    EXPECT_FALSE(info.fState & MFS_CHECKED);

    ASSERT_EQ(0, EnableMenuEntryById(21, 0));
    EXPECT_TRUE(GetMenuState(sub, 21, MF_BYCOMMAND) & MF_GRAYED);
    ASSERT_EQ(0, EnableMenuEntryById(21, 1));
    EXPECT_FALSE(GetMenuState(sub, 21, MF_BYCOMMAND) & MF_GRAYED);

    EXPECT_EQ(-1, CheckMenuEntryByName("nope", 1));
    EXPECT_EQ(-1, EnableMenuEntryById(999, 1));
    EXPECT_EQ(-1, QueryMenuEntryId("nope"));

    // Removing an entry takes its sub-menu along; the records follow.
    ASSERT_EQ(0, RemoveMenuEntryByName("Game"));
    EXPECT_EQ("", Describe(WndSettings.Menu));
    EXPECT_EQ(0, CountMenuEntryRecords());
    // Entry 20 stood in the sub-menu of "Game", so its record went with that entry and the ID is
    // unknown now.
    EXPECT_EQ(-1, RemoveMenuEntryById(20));
}

TEST_F(MenuBarTest, EntryNamesAreReadBackWithinTheirBuffer)
{
    std::string longText(200, 'n');
    ASSERT_EQ(0, InsertMenuEntry(0, NULL, MENU_TOP_LEVEL_ID, 0, longText.c_str(), 5));
    // The 16 extra bytes are a guard zone: the loop below fails if the copy writes past the name
    // size.
    char buffer[MENU_ENTRY_NAME_SIZE + 16];
    memset(buffer, 0x7E, sizeof(buffer));
    ASSERT_EQ(0, QueryMenuEntryName(5, buffer));
    // The 200 characters are cut so that the end of the string still fits within the name size.
    EXPECT_EQ(MENU_ENTRY_NAME_SIZE - 1, (int)strlen(buffer));
    for (size_t i = MENU_ENTRY_NAME_SIZE; i < sizeof(buffer); i++) ASSERT_EQ(0x7E, buffer[i]) << i;
    EXPECT_EQ(-1, QueryMenuEntryName(6, buffer));
}

// What RecordName saw last. These outlive a test, so the count is set to zero before use.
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

TEST_F(MenuBarTest, SelectionsAreListedOnceAndAtMost64)
{
    EXPECT_EQ(-1, TakeSelectedMenuEntryById(1)) << "no bar";
    ASSERT_EQ(0, InsertMenuEntry(0, NULL, MENU_TOP_LEVEL_ID, 0, "Go", 7));
    SetMenuCallback(RecordName);
    NameCalls = 0;
    // The high word of 1 is how Windows marks a command from a shortcut key. It must not become
    // part of the ID, so this and the plain 7 are the same selection.
    HandleMenuCommand(MAKEWPARAM(7, 1));
    HandleMenuCommand(7);
    // The callback runs for both commands, although the list keeps the ID once, as the two takes
    // by name below show.
    EXPECT_EQ(2, NameCalls);
    EXPECT_EQ("Go", LastName);
    EXPECT_EQ(7, LastId);
    EXPECT_EQ(1, TakeSelectedMenuEntryByName("Go"));
    EXPECT_EQ(0, TakeSelectedMenuEntryByName("Go"));
    EXPECT_EQ(0, TakeSelectedMenuEntryByName("nope"));

    HandleMenuCommand(1234);
    EXPECT_EQ("", LastName) << "an ID without an entry has an empty name";

    // Empties the list, so that the 64 IDs from 100 to 163 fill it exactly.
    ClearSelectedMenuEntries();
    for (int id = 100; id < 164; id++) HandleMenuCommand(id);
    HandleMenuCommand(500);
    EXPECT_EQ(0, TakeSelectedMenuEntryById(500)) << "a 65th selection is dropped";
    // Taking one from the middle frees a place, which the next command for 500 then gets.
    EXPECT_EQ(1, TakeSelectedMenuEntryById(130));
    HandleMenuCommand(500);
    EXPECT_EQ(1, TakeSelectedMenuEntryById(500));
    // Later selections moved down in order.
    for (int id = 100; id < 164; id++)
        if (id != 130) {
            // The remaining 63 must all have survived the move. Taking them also empties the list
            // of 163, which is why the last check expects 0.
            ASSERT_EQ(1, TakeSelectedMenuEntryById(id)) << id;
        }
    EXPECT_EQ(0, TakeSelectedMenuEntryById(163));
}

TEST_F(MenuBarTest, RefusalsLeaveTheBarAlone)
{
    EXPECT_EQ(-1, ClearMenuBar()) << "no bar";
    EXPECT_EQ(-1, AddShortcutKeyByName("Go", 0x2C, 0, 0, 0)) << "no bar";
    ASSERT_EQ(0, InsertMenuEntry(0, NULL, MENU_TOP_LEVEL_ID, 0, "Go", 7));
    ASSERT_EQ(0, AddShortcutKeyByName("Go", 0x2C, 1, 0, 0));
    // Kept to show that a refused key leaves the very same table in place and does not build a new
    // one.
    HACCEL table = WndSettings.AcceleratorTable;
    EXPECT_EQ(-1, AddShortcutKeyByName("nope", 0x2D, 0, 0, 0));
    EXPECT_EQ(table, WndSettings.AcceleratorTable);
    // With no buffer, CopyAcceleratorTableA returns the number of entries.
    EXPECT_EQ(1, CopyAcceleratorTableA(WndSettings.AcceleratorTable, NULL, 0));
    ASSERT_EQ(0, AddShortcutKeyById(7, 0x2C, 0, 1, 1));
    ACCEL entries[2];
    ASSERT_EQ(2, CopyAcceleratorTableA(WndSettings.AcceleratorTable, entries, 2));
    // The last three arguments are Ctrl, Alt and Shift: 1, 0, 0 gave the first entry FCONTROL, and
    // 0, 1, 1 gave the second FALT and FSHIFT.
    EXPECT_EQ(FVIRTKEY | FNOINVERT | FCONTROL, entries[0].fVirt);
    EXPECT_EQ(FVIRTKEY | FNOINVERT | FALT | FSHIFT, entries[1].fVirt);
    EXPECT_EQ('Z', entries[1].key);
    EXPECT_EQ(7, entries[1].cmd);

    // While the engine ends: no insertions and no shortcut keys.
    Wnd.RunState = RUN_STATE_ENDING;
    EXPECT_EQ(-1, AddMenuEntryUnderName(NULL, "late"));
    EXPECT_EQ(-1, AddMenuSeparatorAtId(7, 0));
    EnableShortcutKeys(0);
    // Switching the keys off still works while the engine ends, and it drops the table.
    EXPECT_EQ(nullptr, WndSettings.AcceleratorTable);
    EXPECT_EQ(-1, AddShortcutKeyById(7, 0x2C, 0, 0, 0));
    Wnd.RunState = RUN_STATE_RUNNING;
    EXPECT_EQ("Go", Describe(WndSettings.Menu));

    // Leaves a selection waiting, so that the check after the clearing can show it was dropped.
    HandleMenuCommand(7);
    ASSERT_EQ(0, ClearMenuBar());
    // Clearing empties the bar but keeps it in use. That is why the take below gives 0, nothing
    // selected, and not the -1 given without a bar.
    EXPECT_EQ(1, IsMenuInUse());
    EXPECT_EQ("", Describe(WndSettings.Menu));
    EXPECT_EQ(0, TakeSelectedMenuEntryById(7));
    EXPECT_EQ(-1, ReadMenuBarTemplate(0x7A7A)) << "no such menu resource";
}

}
