/*
 * Keeps a Win32 menu attached to the main window and mirrors its entries in a flat table, so that
 * a name or command ID can be turned into a menu handle and position. Calls that change the menu
 * go to Windows first and then bring the table up to date, because inserting or deleting shifts
 * the positions stored there. Commands arrive through HandleMenuCommand, which runs the callbacks
 * and queues the ID until the program takes it. The menu handle, callbacks and accelerator table
 * live in the shared WndSettings, while the table, the queue and the shortcut switch are static
 * here. Functions ending in Unlocked take no lock themselves; their public counterparts hold an
 * ApiLockScope around the call.
 */
#include "core/menu_bar.h"
#include "core/api_lock.h"
#include "core/memory.h"
#include "core/mouse_cursor.h"
#include "core/text.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "input/key_code_map.h"
#include <string.h>

// Only the first RecordCount elements are valid. Each one is a snapshot: its menu handle dies with
// the menu, and its position goes stale once something is inserted or deleted before it.
static MenuEntryRecord Records[MAX_MENU_ENTRY_RECORDS];
static int RecordCount;
// Command IDs in order of arrival, each present at most once, waiting for a TakeSelectedMenuEntry
// call.
static int Selected[MAX_SELECTED_MENU_ENTRIES];
static int SelectedCount;
static int ShortcutsEnabled;

int CountMenuEntryRecords() { return RecordCount; }

// The pointer leads into the static table, so a later rebuild can put a different entry behind it.
const MenuEntryRecord *QueryMenuEntryRecord(int index)
{
    return index >= 0 && index < RecordCount ? &Records[index] : NULL;
}

// When the table is full the entry is left out without an error: it still exists in the Windows
// menu, but lookups through the table do not find it. Position and ID keep their low 16 bits, so
// an ID of 65,537 is stored as 1.
static void StoreMenuEntryRecord(HMENU menu, int position, int id, const char *name)
{
    if (RecordCount >= MAX_MENU_ENTRY_RECORDS) return;
    MenuEntryRecord &r = Records[RecordCount++];
    r.Menu = menu;
    r.Position = (uint16_t)position;
    r.Id = (uint16_t)id;
    CopyStringBounded(r.Name, sizeof(r.Name), name ? name : "");
}

// Resetting the counts is enough, since every search stops at them; the old array contents become
// unreachable.
static void ForgetEntriesAndSelections()
{
    RecordCount = 0;
    SelectedCount = 0;
}

// Goes further than ForgetEntriesAndSelections: the arrays are wiped and the shortcut switch goes
// off. The menu and accelerator table handles in WndSettings are left alone.
void ClearMenuBarRecords()
{
    ZeroMemory(Records, sizeof(Records));
    ZeroMemory(Selected, sizeof(Selected));
    RecordCount = SelectedCount = ShortcutsEnabled = 0;
}

// Type, ID, sub-menu and text of the entry at `position`; the text is cut to the buffer.
static int ReadEntry(HMENU menu, int position, MENUITEMINFOA *info, char *text, int textSize)
{
    memset(info, 0, sizeof(*info));
    info->cbSize = sizeof(*info);
    info->fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STATE | MIIM_STRING;
    info->dwTypeData = text;
    info->cch = (UINT)textSize;
    // Emptied before the query so that the caller has a valid empty string even when the read
    // fails.
    if (text) text[0] = 0;
    if (!GetMenuItemInfoA(menu, (UINT)position, TRUE, info)) return -1;
    // A text longer than the buffer may come back without its terminator.
    if (text && textSize > 0) text[textSize - 1] = 0;
    return 0;
}

// Records an entry before the contents of its sub-menu, which makes the table order depth first.
// Separators are skipped but still counted in the position, as Windows counts them: for Open,
// separator, Exit the stored positions are 0 and 2.
static void RecordMenu(HMENU menu, int depth)
{
    // GetMenuItemCount gives -1 on failure, in which case the loop does not run.
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        MENUITEMINFOA info;
        char text[MENU_ENTRY_NAME_SIZE];
        if (ReadEntry(menu, i, &info, text, sizeof(text)) != 0) continue;
        if (info.fType & MFT_SEPARATOR) continue;
        StoreMenuEntryRecord(menu, i, (int)info.wID, text);
        // Menus nest only as deep as a program builds them; the bound guards against a cycle.
        if (info.hSubMenu && depth < 64) RecordMenu(info.hSubMenu, depth + 1);
    }
}

// Reads everything back from the live menu, so it also corrects shifted positions and drops
// deleted entries. Without a menu the table ends up empty. Queued selections are kept.
int RebuildMenuEntryRecords()
{
    RecordCount = 0;
    if (WndSettings.Menu) RecordMenu(WndSettings.Menu, 0);
    return 0;
}

// When a name is given the ID is ignored. Among entries with equal names or IDs the lowest table
// index wins, so the others cannot be reached this way.
int FindMenuEntryRecord(const char *name, int id)
{
    for (int i = 0; i < RecordCount; i++) {
        if (name) {
            if (!StringsDiffer(Records[i].Name, name)) return i;
        } else if (Records[i].Id == (uint16_t)id) {
            return i;
        }
    }
    return -1;
}

static int IsIdUsed(int id)
{
    for (int i = 0; i < RecordCount; i++)
        if (Records[i].Id == id) return 1;
    return 0;
}

// With three records using IDs 3, 4 and 7 the search starts at 3, finds 3 and 4 taken and returns
// 5.
int NextFreeMenuEntryId()
{
    int id = RecordCount & 0xFFFF;
    // At most 128 records exist, so a free ID is found within 129 steps.
    for (int step = 0; step <= 0xFFFF; step++) {
        if (!IsIdUsed(id)) return id;
        id = (id + 1) & 0xFFFF;
    }
    return id;
}

// Windows does not repaint the bar by itself after its menu changes, so each change ends with this
// call.
static void RedrawIfVisible()
{
    if (IsMenuBarVisible()) DrawMenuBar(WndSettings.MainWindow);
}

// Asking for the state the bar is already in returns early and keeps the entries and selections. A
// real change in either direction forgets both.
int CreateMenuBarUnlocked(int flag)
{
    if (flag == WndSettings.MenuInUse) return 0;
    if (flag == 1) {
        if (!WndSettings.Menu) {
            WndSettings.Menu = CreateMenu();
            if (!WndSettings.Menu) return -1;
        }
        WndSettings.MenuInUse = 1;
        Wnd.MenuAttached = 0;
        ShowMenuBarUnlocked(1);
    } else {
        // The bar is hidden before its menu is destroyed, so the window is not left with a dead
        // handle.
        ShowMenuBarUnlocked(0);
        if (WndSettings.Menu) DestroyMenu(WndSettings.Menu);
        WndSettings.Menu = NULL;
        WndSettings.MenuInUse = 0;
        Wnd.MenuAttached = 0;
    }
    ForgetEntriesAndSelections();
    return 0;
}

int CreateMenuBar(int flag) { ApiLockScope lock; return CreateMenuBarUnlocked(flag); }

// Detaches and destroys the bar's menu (the bar stays in use).
static void DropMenu()
{
    if (WndSettings.MenuInUse) ShowMenuBarUnlocked(0);
    // The window may hold the menu from its creation without the attached flag knowing.
    if (WndSettings.MainWindow && WndSettings.Menu && GetMenu(WndSettings.MainWindow) == WndSettings.Menu)
        SetMenu(WndSettings.MainWindow, NULL);
    // MenuInUse and the table are left to the caller. DestroyMenu also destroys the sub-menus, so
    // every recorded handle is invalid until the caller rebuilds or empties the table.
    Wnd.MenuAttached = 0;
    if (WndSettings.Menu) DestroyMenu(WndSettings.Menu);
    WndSettings.Menu = NULL;
}

int ReadMenuBarTemplateUnlocked(int id)
{
    // Loaded before the old menu is touched: when the resource is missing, the present bar stays
    // as it is.
    HMENU menu = LoadMenuA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(id));
    if (!menu) return -1;
    // Only the in-use state is wanted here; the empty menu this creates is destroyed again by
    // DropMenu below.
    if (!WndSettings.MenuInUse && CreateMenuBarUnlocked(1) != 0) {
        DestroyMenu(menu);
        return -1;
    }
    DropMenu();
    WndSettings.Menu = menu;
    ShowMenuBarUnlocked(1);
    RebuildMenuEntryRecords();
    return 0;
}

int ReadMenuBarTemplate(int id) { ApiLockScope lock; return ReadMenuBarTemplateUnlocked(id); }

// Unlike ReadMenuBarTemplateUnlocked, this drops the old menu first, so a failed load leaves no
// bar in use. It also keeps a hidden bar hidden. An id of -1 just removes the bar, and the
// callback already registered stays.
int ReadMenuBarTemplateWithCallbackUnlocked(int id, int (*callback)(WPARAM wParam))
{
    // Read before DropMenu, which hides the bar.
    int hidden = WndSettings.MenuHidden;
    DropMenu();
    if (id == -1) {
        WndSettings.MenuInUse = 0;
    } else {
        HMENU menu = LoadMenuA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(id));
        if (!menu) {
            WndSettings.MenuInUse = 0;
            RecordCount = 0;
            return -1;
        }
        WndSettings.Menu = menu;
        WndSettings.MenuInUse = 1;
        ShowMenuBarUnlocked(!hidden);
        WndSettings.MenuCommand = callback;
    }
    RebuildMenuEntryRecords();
    return 0;
}

int ReadMenuBarTemplateWithCallback(int id, int (*callback)(WPARAM wParam))
{
    ApiLockScope lock;
    return ReadMenuBarTemplateWithCallbackUnlocked(id, callback);
}

// There is one name callback; a new one replaces it, and NULL turns it off because
// HandleMenuCommand tests the pointer.
int SetMenuCallbackUnlocked(int (*callback)(const char *name, int id))
{
    WndSettings.MenuName = callback;
    return 0;
}

int SetMenuCallback(int (*callback)(const char *name, int id))
{
    ApiLockScope lock;
    return SetMenuCallbackUnlocked(callback);
}

int ShowMenuBar(int flag) { ApiLockScope lock; return ShowMenuBarUnlocked(flag); }
int IsMenuBarShownUnlocked() { return WndSettings.MenuHidden == 0; }
int IsMenuBarShown() { ApiLockScope lock; return IsMenuBarShownUnlocked(); }
int IsMenuInUseUnlocked() { return WndSettings.MenuInUse; }
int IsMenuInUse() { ApiLockScope lock; return IsMenuInUseUnlocked(); }

// The setting is stored inverted: flag 0 stores 1, any other flag stores 0.
int AutoHideMenuBarUnlocked(int flag)
{
    WndSettings.MenuAutoHideOff = flag == 0;
    return 0;
}

int AutoHideMenuBar(int flag) { ApiLockScope lock; return AutoHideMenuBarUnlocked(flag); }

// The sub-menu of the record's entry, made and attached when the entry has none.
static HMENU FindMenuEntryMenu(const MenuEntryRecord &r)
{
    MENUITEMINFOA info;
    if (ReadEntry(r.Menu, r.Position, &info, NULL, 0) != 0) return NULL;
    if (info.hSubMenu) return info.hSubMenu;
    HMENU sub = CreateMenu();
    if (!sub) return NULL;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    // Only the sub-menu is named in the mask, so the entry's text, ID and state stay unchanged.
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = sub;
    if (!SetMenuItemInfoA(r.Menu, r.Position, TRUE, &info)) {
        // Until it is attached the new menu belongs to this function. Once attached, it is
        // destroyed together with its parent.
        DestroyMenu(sub);
        return NULL;
    }
    return sub;
}

// Mode 0 appends inside the sub-menu of the entry found; any other mode inserts in front of that
// entry, in the same menu. When no entry is found, the new one goes to the end of the top-level
// menu instead of failing.
int InsertMenuEntryUnlocked(int mode, const char *name, int id, int separator, const char *text, int newId)
{
    if (Wnd.RunState != RUN_STATE_RUNNING) return -1;
    if (!WndSettings.MenuInUse && CreateMenuBarUnlocked(1) != 0) return -1;
    HMENU top = WndSettings.Menu;
    HMENU menu = top;
    int position = GetMenuItemCount(top);
    int index = -1;
    // Mode 0 with no name and MENU_TOP_LEVEL_ID means the bar itself, so the lookup is skipped and
    // the constant is not taken for an entry's ID.
    if (mode != 0 || name || id != MENU_TOP_LEVEL_ID) index = FindMenuEntryRecord(name, id);
    if (index >= 0) {
        const MenuEntryRecord &r = Records[index];
        if (mode == 0) {
            menu = FindMenuEntryMenu(r);
            if (!menu) return -1;
            position = GetMenuItemCount(menu);
        } else {
            menu = r.Menu;
            position = r.Position;
        }
    }
    // Covers the -1 that GetMenuItemCount returns on failure.
    if (position < 0) position = 0;

    MENUITEMINFOA info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    int entryId = 0;
    char empty[1] = {0};
    if (separator) {
        info.fMask = MIIM_FTYPE;
        info.fType = MFT_SEPARATOR;
    } else {
        // A newId of -1 asks for an unused ID. Any other value is taken as given, without a check
        // for duplicates.
        entryId = newId == -1 ? NextFreeMenuEntryId() : newId;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        info.fType = MFT_STRING;
        info.fState = 0;
        info.wID = (UINT)entryId;
        // The cast is needed because dwTypeData is not const; InsertMenuItemA only reads the text.
        info.dwTypeData = text ? (char *)text : empty;
    }
    if (!InsertMenuItemA(menu, (UINT)position, TRUE, &info)) return -1;
    // Appending moves no other entry, so in mode 0 this one record keeps the table right.
    if (!separator) StoreMenuEntryRecord(menu, position, entryId, text);

    // Runs only when the bar has just received its first top-level item; entries in sub-menus and
    // later top-level ones do not restyle the window.
    if (WndSettings.Windowed && menu == top && GetMenuItemCount(top) == 1) RestyleMainWindow();
    RedrawIfVisible();
    // Inserting in front of an entry pushes it and its followers down: with three entries and an
    // insert at position 1, the old 1 and 2 become 2 and 3. Only a rebuild corrects their records.
    if (mode != 0) RebuildMenuEntryRecords();
    return 0;
}

int InsertMenuEntry(int mode, const char *name, int id, int separator, const char *text, int newId)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(mode, name, id, separator, text, newId);
}

// The name forms address the top-level menu when no name is given.
static int NameFormId(const char *name) { return name ? -1 : MENU_TOP_LEVEL_ID; }

int AddMenuEntryUnderName(const char *parent, const char *text)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(0, parent, NameFormId(parent), 0, text, -1);
}

int AddMenuSeparatorUnderName(const char *parent)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(0, parent, NameFormId(parent), 1, NULL, -1);
}

int AddMenuEntryAtName(const char *name, const char *text)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(1, name, NameFormId(name), 0, text, -1);
}

int AddMenuSeparatorAtName(const char *name)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(1, name, NameFormId(name), 1, NULL, -1);
}

int AddMenuEntryUnderId(int parentId, const char *text, int newId)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(0, NULL, parentId, 0, text, newId);
}

int AddMenuSeparatorUnderId(int parentId)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(0, NULL, parentId, 1, NULL, -1);
}

int AddMenuEntryAtId(int id, int newId)
{
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(1, NULL, id, 0, NULL, newId);
}

int AddMenuSeparatorAtId(int id, int unused)
{
    (void)unused;
    ApiLockScope lock;
    return InsertMenuEntryUnlocked(1, NULL, id, 1, NULL, -1);
}

// Depth-first search of the live menus for an entry that is not a separator; the menu holding
// it and its position.
static int FindMenuEntryParent(HMENU menu, const char *name, int id, HMENU *parent, int *position, int depth)
{
    // Searches the live menus and not the table, so entries that did not fit into the table are
    // found too. The two outputs are written only on success.
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        MENUITEMINFOA info;
        char text[MENU_ENTRY_NAME_SIZE];
        if (ReadEntry(menu, i, &info, text, sizeof(text)) != 0) continue;
        if (info.fType & MFT_SEPARATOR) continue;
        if (name ? !StringsDiffer(text, name) : (uint16_t)info.wID == (uint16_t)id) {
            *parent = menu;
            *position = i;
            return 0;
        }
        if (info.hSubMenu && depth < 64 &&
            FindMenuEntryParent(info.hSubMenu, name, id, parent, position, depth + 1) == 0)
            return 0;
    }
    return -1;
}

int RemoveMenuEntryUnlocked(const char *name, int id)
{
    if (!WndSettings.MenuInUse || !WndSettings.Menu) return -1;
    HMENU parent;
    int position;
    if (FindMenuEntryParent(WndSettings.Menu, name, id, &parent, &position, 0) != 0) return -1;
    // DeleteMenu also destroys the entry's sub-menu. The rebuild that follows drops the records of
    // everything below it and moves up the entries behind it.
    if (!DeleteMenu(parent, (UINT)position, MF_BYPOSITION)) return -1;
    RebuildMenuEntryRecords();
    RedrawIfVisible();
    return 0;
}

int RemoveMenuEntry(const char *name, int id) { ApiLockScope lock; return RemoveMenuEntryUnlocked(name, id); }
int RemoveMenuEntryByName(const char *name) { ApiLockScope lock; return RemoveMenuEntryUnlocked(name, -1); }
int RemoveMenuEntryById(int id) { ApiLockScope lock; return RemoveMenuEntryUnlocked(NULL, id); }

// Only a flag of exactly 1 enables the entry; every other value greys it.
int EnableMenuEntryUnlocked(const char *name, int id, int flag)
{
    if (!WndSettings.MenuInUse) return -1;
    int index = FindMenuEntryRecord(name, id);
    if (index < 0) return -1;
    const MenuEntryRecord &r = Records[index];
    EnableMenuItem(r.Menu, r.Position, MF_BYPOSITION | (flag == 1 ? MF_ENABLED : MF_GRAYED));
    RedrawIfVisible();
    return 0;
}

int EnableMenuEntry(const char *name, int id, int flag)
{
    ApiLockScope lock;
    return EnableMenuEntryUnlocked(name, id, flag);
}

int EnableMenuEntryByName(const char *name, int flag)
{
    ApiLockScope lock;
    return EnableMenuEntryUnlocked(name, -1, flag);
}

int EnableMenuEntryById(int id, int flag)
{
    ApiLockScope lock;
    return EnableMenuEntryUnlocked(NULL, id, flag);
}

int CheckMenuEntryUnlocked(const char *name, int id, int mark)
{
    if (!WndSettings.MenuInUse) return -1;
    int index = FindMenuEntryRecord(name, id);
    if (index < 0) return -1;
    const MenuEntryRecord &r = Records[index];
    MENUITEMINFOA info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    // The current type and state are read first, so that writing them back changes the mark alone
    // and keeps, for example, a greyed state.
    if (!GetMenuItemInfoA(r.Menu, r.Position, TRUE, &info)) return -1;
    // 0 removes the mark, 1 sets a check mark and 2 a radio bullet. Any other value writes the
    // entry back unchanged.
    switch (mark) {
    case 0:
        info.fState &= ~MFS_CHECKED;
        info.fType &= ~MFT_RADIOCHECK;
        break;
    case 1:
        info.fType &= ~MFT_RADIOCHECK;
        info.fState |= MFS_CHECKED;
        break;
    case 2:
        info.fType |= MFT_RADIOCHECK;
        info.fState |= MFS_CHECKED;
        break;
    }
    if (!SetMenuItemInfoA(r.Menu, r.Position, TRUE, &info)) return -1;
    RedrawIfVisible();
    return 0;
}

int CheckMenuEntry(const char *name, int id, int mark)
{
    ApiLockScope lock;
    return CheckMenuEntryUnlocked(name, id, mark);
}

int CheckMenuEntryByName(const char *name, int mark)
{
    ApiLockScope lock;
    return CheckMenuEntryUnlocked(name, -1, mark);
}

int CheckMenuEntryById(int id, int mark)
{
    ApiLockScope lock;
    return CheckMenuEntryUnlocked(NULL, id, mark);
}

// Returns 1 and removes the ID from the queue when it was selected, 0 when it was not, and -1 when
// no menu is in use. One selection is therefore reported once.
int TakeSelectedMenuEntryUnlocked(const char *name, int id)
{
    if (!WndSettings.MenuInUse) return -1;
    if (name) {
        int index = FindMenuEntryRecord(name, -1);
        // Queued IDs lie between 0 and 65,535, so the -1 for an unknown name matches none of them
        // and the result is 0.
        id = index >= 0 ? Records[index].Id : -1;
    }
    for (int i = 0; i < SelectedCount; i++) {
        if (Selected[i] != id) continue;
        // Closes the gap and keeps the order: with four queued and a hit at index 1, the two IDs
        // behind it move down one place. For the last element the length is 0.
        MoveBytes(&Selected[i], &Selected[i + 1], (size_t)(SelectedCount - i - 1) * sizeof(int));
        SelectedCount--;
        return 1;
    }
    return 0;
}

int TakeSelectedMenuEntry(const char *name, int id)
{
    ApiLockScope lock;
    return TakeSelectedMenuEntryUnlocked(name, id);
}

int TakeSelectedMenuEntryByName(const char *name)
{
    ApiLockScope lock;
    return TakeSelectedMenuEntryUnlocked(name, -1);
}

int TakeSelectedMenuEntryById(int id)
{
    ApiLockScope lock;
    return TakeSelectedMenuEntryUnlocked(NULL, id);
}

int ClearSelectedMenuEntriesUnlocked()
{
    SelectedCount = 0;
    return 0;
}

int ClearSelectedMenuEntries() { ApiLockScope lock; return ClearSelectedMenuEntriesUnlocked(); }

int QueryMenuEntryIdUnlocked(const char *name)
{
    if (!WndSettings.MenuInUse || !name) return -1;
    int index = FindMenuEntryRecord(name, -1);
    return index >= 0 ? Records[index].Id : -1;
}

int QueryMenuEntryId(const char *name) { ApiLockScope lock; return QueryMenuEntryIdUnlocked(name); }

// The buffer must hold MENU_ENTRY_NAME_SIZE bytes. The text comes from the live menu, with the
// table giving only the place. If the ID has no record, the buffer is not written.
int QueryMenuEntryNameUnlocked(int id, char *buffer)
{
    if (!buffer) return -1;
    int index = FindMenuEntryRecord(NULL, id);
    if (index < 0) return -1;
    MENUITEMINFOA info;
    if (ReadEntry(Records[index].Menu, Records[index].Position, &info, buffer, MENU_ENTRY_NAME_SIZE) != 0)
        return -1;
    return 0;
}

int QueryMenuEntryName(int id, char *buffer) { ApiLockScope lock; return QueryMenuEntryNameUnlocked(id, buffer); }

// The bar stays in use with a new empty menu, shown or hidden as before. If that menu cannot be
// created, the bar goes out of use.
int ClearMenuBarUnlocked()
{
    if (!WndSettings.MenuInUse) return -1;
    int hidden = WndSettings.MenuHidden;
    DropMenu();
    WndSettings.Menu = CreateMenu();
    ForgetEntriesAndSelections();
    if (!WndSettings.Menu) {
        WndSettings.MenuInUse = 0;
        return -1;
    }
    ShowMenuBarUnlocked(!hidden);
    return 0;
}

int ClearMenuBar() { ApiLockScope lock; return ClearMenuBarUnlocked(); }

void HandleMenuCommand(WPARAM wParam)
{
    // The high word tells a menu click (0) from a shortcut key (1). Taking the low word alone
    // makes both count as the same entry.
    int id = (int)LOWORD(wParam);
    // Both callbacks run before the ID is queued, so this selection cannot be taken from inside
    // them.
    if (WndSettings.MenuCommand) WndSettings.MenuCommand(wParam);
    if (WndSettings.MenuName) {
        char name[MENU_ENTRY_NAME_SIZE];
        // An unknown ID leaves the buffer unwritten, so it is emptied here before the callback
        // sees it.
        if (QueryMenuEntryNameUnlocked(id, name) != 0) name[0] = 0;
        WndSettings.MenuName(name, id);
    }
    // A selection is dropped when the queue is full. An ID already waiting is not added again, so
    // two clicks between polls count as one.
    if (SelectedCount >= MAX_SELECTED_MENU_ENTRIES) return;
    for (int i = 0; i < SelectedCount; i++)
        if (Selected[i] == id) return;
    Selected[SelectedCount++] = id;
}

void EndMenuBar()
{
    if (!WndSettings.MenuInUse) return;
    // Off the main thread (a fatal exit on the pump thread) setting the window's menu would wait
    // for the main thread, which waits for the lock: the records go, the window keeps its menu
    // until the process ends.
    if (IsMainThread()) DropMenu();
    else WndSettings.Menu = NULL, Wnd.MenuAttached = 0;
    // Cleared only after DropMenu, which hides the bar only while this is still set.
    WndSettings.MenuInUse = 0;
    ForgetEntriesAndSelections();
}

// While the window is ending, shortcuts cannot be switched on: the flag is forced to 0. Switching
// off destroys the accelerator table, so switching on again starts without shortcuts.
int EnableShortcutKeysUnlocked(int flag)
{
    if (Wnd.RunState == RUN_STATE_ENDING) flag = 0;
    ShortcutsEnabled = flag;
    if (!flag) ClearShortcutKeysUnlocked();
    return 0;
}

int EnableShortcutKeys(int flag) { ApiLockScope lock; return EnableShortcutKeysUnlocked(flag); }

// An accelerator table cannot be extended in place, so its entries are copied out, one is appended
// and a new table is made from them.
int AddShortcutKeyUnlocked(const char *name, int id, int key, int ctrl, int alt, int shift)
{
    if (!WndSettings.MenuInUse) return -1;
    int index = FindMenuEntryRecord(name, id);
    if (index < 0) return -1;
    if (!ShortcutsEnabled) EnableShortcutKeysUnlocked(1);
    // Tested again because EnableShortcutKeysUnlocked refuses while the window is ending.
    if (!ShortcutsEnabled) return -1;
    HACCEL old = WndSettings.AcceleratorTable;
    // With a NULL buffer the call returns the number of entries. For a table of two, room for
    // three is allocated and the new entry goes to index 2.
    int count = old ? CopyAcceleratorTableA(old, NULL, 0) : 0;
    ACCEL *entries = (ACCEL *)TrackedAllocUnlocked(sizeof(ACCEL) * (size_t)(count + 1), "", 0);
    if (!entries) return -1;
    if (count > 0) CopyAcceleratorTableA(old, entries, count);
    ACCEL &entry = entries[count];
    // FVIRTKEY makes the key field a virtual-key code instead of a character code. This plain
    // assignment must come first, since the allocated memory is not zeroed and the lines below
    // only add bits.
    entry.fVirt = FVIRTKEY | FNOINVERT;
    if (ctrl) entry.fVirt |= FCONTROL;
    if (alt) entry.fVirt |= FALT;
    if (shift) entry.fVirt |= FSHIFT;
    entry.key = (WORD)KeyCodeToVirtualKeyUnlocked(key);
    // The shortcut is tied to the command ID and not to the record, so it still works after a
    // rebuild moves the record.
    entry.cmd = Records[index].Id;
    HACCEL table = CreateAcceleratorTableA(entries, count + 1);
    // Freed before the result is tested, so that the failure path does not leak the copy.
    TrackedFreeUnlocked(entries);
    if (!table) return -1;
    // The old table is destroyed only once its replacement exists; a failure above leaves the
    // earlier shortcuts working.
    if (old) DestroyAcceleratorTable(old);
    WndSettings.AcceleratorTable = table;
    return 0;
}

int AddShortcutKey(const char *name, int id, int key, int ctrl, int alt, int shift)
{
    ApiLockScope lock;
    return AddShortcutKeyUnlocked(name, id, key, ctrl, alt, shift);
}

int AddShortcutKeyByName(const char *name, int key, int ctrl, int alt, int shift)
{
    ApiLockScope lock;
    return AddShortcutKeyUnlocked(name, -1, key, ctrl, alt, shift);
}

int AddShortcutKeyById(int id, int key, int ctrl, int alt, int shift)
{
    ApiLockScope lock;
    return AddShortcutKeyUnlocked(NULL, id, key, ctrl, alt, shift);
}

int ClearShortcutKeysUnlocked()
{
    if (WndSettings.AcceleratorTable) DestroyAcceleratorTable(WndSettings.AcceleratorTable);
    // Cleared so that a second call, or the next AddShortcutKeyUnlocked, does not use the
    // destroyed handle.
    WndSettings.AcceleratorTable = NULL;
    return 0;
}

int ClearShortcutKeys() { ApiLockScope lock; return ClearShortcutKeysUnlocked(); }
