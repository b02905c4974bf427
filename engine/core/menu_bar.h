// The main window's menu bar: entries addressed by their text (name) or command ID, selections
// polled by the program or passed to its callbacks, and shortcut keys bound to entries.
#pragma once
#include "core/window_api.h"
#include <stdint.h>
#include <windows.h>

#define MAX_MENU_ENTRY_RECORDS 128
#define MAX_SELECTED_MENU_ENTRIES 64

// The engine's view of one entry that is not a separator.
struct MenuEntryRecord {
    HMENU Menu;        // the menu that holds the entry
    uint16_t Position; // its position in that menu
    uint16_t Id;
    char Name[MENU_ENTRY_NAME_SIZE];
};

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
