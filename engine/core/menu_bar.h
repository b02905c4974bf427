// The main window's menu bar: entries addressed by their text (name) or command ID, selections
// polled by the program or passed to its callbacks, and shortcut keys bound to entries.
#pragma once
#include <stdint.h>
#include <windows.h>

#define MAX_MENU_ENTRY_RECORDS 128
#define MAX_SELECTED_MENU_ENTRIES 64
#define MENU_ENTRY_NAME_SIZE 128
// InsertMenuEntry with mode 0 and this ID inserts into the top-level menu.
#define MENU_TOP_LEVEL_ID ((int)0xABABABAB)

// The engine's view of one entry that is not a separator.
struct MenuEntryRecord {
    HMENU Menu;        // the menu that holds the entry
    uint16_t Position; // its position in that menu
    uint16_t Id;
    char Name[MENU_ENTRY_NAME_SIZE];
};

// Public calls. Results are 0, or -1 on failure, unless stated.
// 1 starts using a menu bar, 0 removes it.
int CreateMenuBar(int flag);
// The bar becomes the menu resource `id` of the program's module.
int ReadMenuBarTemplate(int id);
// As ReadMenuBarTemplate, also storing `callback` (called with each selection's wParam); -1 as
// the ID drops the bar.
int ReadMenuBarTemplateWithCallback(int id, int (*callback)(WPARAM wParam));
// `callback` is called with the name and ID of each selection.
int SetMenuCallback(int (*callback)(const char *name, int id));
int ShowMenuBar(int flag);
int IsMenuBarShown();
int IsMenuInUse();
// 0: in full screen the bar is always shown; other: only while the mouse is near the top.
int AutoHideMenuBar(int flag);
// Mode 0 inserts at the end of the entry's sub-menu (made when missing), mode 1 before the entry;
// an entry not found means the top-level menu. The entry is addressed by `name`, or by `id` when
// `name` is null. `newId` -1 takes the next free ID. -1 while the engine ends.
int InsertMenuEntry(int mode, const char *name, int id, int separator, const char *text, int newId);
int AddMenuEntryUnderName(const char *parent, const char *text);
int AddMenuSeparatorUnderName(const char *parent);
int AddMenuEntryAtName(const char *name, const char *text);
int AddMenuSeparatorAtName(const char *name);
int AddMenuEntryUnderId(int parentId, const char *text, int newId);
int AddMenuSeparatorUnderId(int parentId);
// Inserts an entry without text before the entry `id`.
int AddMenuEntryAtId(int id, int newId);
int AddMenuSeparatorAtId(int id, int unused);
int RemoveMenuEntry(const char *name, int id);
int RemoveMenuEntryByName(const char *name);
int RemoveMenuEntryById(int id);
// Flag 1 enables the entry, any other value greys it.
int EnableMenuEntry(const char *name, int id, int flag);
int EnableMenuEntryByName(const char *name, int flag);
int EnableMenuEntryById(int id, int flag);
// Mark 0 none, 1 check mark, 2 radio mark.
int CheckMenuEntry(const char *name, int id, int mark);
int CheckMenuEntryByName(const char *name, int mark);
int CheckMenuEntryById(int id, int mark);
// 1 when the entry was selected since last asked (the selection is taken), 0 when not, -1
// without a menu bar.
int TakeSelectedMenuEntry(const char *name, int id);
int TakeSelectedMenuEntryByName(const char *name);
int TakeSelectedMenuEntryById(int id);
int ClearSelectedMenuEntries();
// The entry's ID, or -1.
int QueryMenuEntryId(const char *name);
// Copies the entry's current text into `buffer` (128 bytes).
int QueryMenuEntryName(int id, char *buffer);
// Removes every entry; the bar stays in use. -1 without a bar.
int ClearMenuBar();
int EnableShortcutKeys(int flag);
// Binds the key (engine key code) with the given modifiers to the entry.
int AddShortcutKey(const char *name, int id, int key, int ctrl, int alt, int shift);
int AddShortcutKeyByName(const char *name, int key, int ctrl, int alt, int shift);
int AddShortcutKeyById(int id, int key, int ctrl, int alt, int shift);
int ClearShortcutKeys();

// Internal counterparts.
int CreateMenuBarUnlocked(int flag);
int ReadMenuBarTemplateUnlocked(int id);
int ReadMenuBarTemplateWithCallbackUnlocked(int id, int (*callback)(WPARAM wParam));
int SetMenuCallbackUnlocked(int (*callback)(const char *name, int id));
int IsMenuBarShownUnlocked();
int IsMenuInUseUnlocked();
int AutoHideMenuBarUnlocked(int flag);
int InsertMenuEntryUnlocked(int mode, const char *name, int id, int separator, const char *text, int newId);
int RemoveMenuEntryUnlocked(const char *name, int id);
int EnableMenuEntryUnlocked(const char *name, int id, int flag);
int CheckMenuEntryUnlocked(const char *name, int id, int mark);
int TakeSelectedMenuEntryUnlocked(const char *name, int id);
int ClearSelectedMenuEntriesUnlocked();
int QueryMenuEntryIdUnlocked(const char *name);
int QueryMenuEntryNameUnlocked(int id, char *buffer);
int ClearMenuBarUnlocked();
int EnableShortcutKeysUnlocked(int flag);
int AddShortcutKeyUnlocked(const char *name, int id, int key, int ctrl, int alt, int shift);
int ClearShortcutKeysUnlocked();

// Walks the menu depth first and records every entry that is not a separator.
int RebuildMenuEntryRecords();
// The first record by name (exact), or by the ID's low 16 bits when `name` is null; -1 when none.
int FindMenuEntryRecord(const char *name, int id);
// From the number of records up, wrapping after 65,535, the first ID no record uses.
int NextFreeMenuEntryId();
// WM_COMMAND that is not the button bar's, with a menu in use: callbacks and the selected list.
void HandleMenuCommand(WPARAM wParam);
// Window end: hides the bar, destroys the menu, forgets the entries and selections.
void EndMenuBar();
// The engine-state reset: the entry records, selections and the shortcut switch (frees nothing).
void ClearMenuBarRecords();
// Read access for the engine's own checks.
int CountMenuEntryRecords();
const MenuEntryRecord *QueryMenuEntryRecord(int index);
