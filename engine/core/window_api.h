// The public calls of the engine core about the main window (declarations only; engine.h gathers
// every group): the message pump, window mode, style and scale, window and start options, the
// window's shape, the system-key block, the menu bar with its shortcut keys and the button bar.
// Each takes the engine lock.
#pragma once
#include <windows.h>

// ---- Message pump
// One call of the pump: -1 once the program is to end (quit flag set), else 0. On the main thread,
// while the window is inactive and always-run is off, the call waits until the window is active
// again, a close is posted, always-run is switched on (EnableBackgroundRun(1) from another thread
// ends the wait) or the program is to end. The wait holds no lock: other threads' engine calls go
// on meanwhile (a ProcessMessage made from inside another engine call, a callback's, keeps the
// lock throughout; EnableBackgroundRun(1) from another thread ends its wait all the same).
int ProcessMessage();
// 0; -1 when 100 windows are listed.
int AddPumpedWindow(HWND window);
// 0; -1 when the window is not listed.
int RemovePumpedWindow(HWND window);
// Messages go through the dialog-message test of this window first; null for none.
int SetDialogWindow(HWND window);
// Called with (active flag, user value) on every activation change.
int SetActivateCallback(int (*callback)(int active, int userValue), int userValue);
// The picture shown while inactive, from a file or a memory block: 0, or -1 when the image cannot
// be read (the old picture stays). A null block changes nothing and gives 0.
int LoadInactiveImageFile(const char *file);
int LoadInactiveImageMemory(const void *data, int size);

// ---- Window mode, style and scale
// What a switch between window and full screen does to a running program (ChangeWindowMode,
// Alt+Enter or a maximise that AllowWindowModeToggle allows, and SetScreenMode): the screens are
// made again, and every graph and every font handle is released (CountGraphs drops to the
// engine's own, IsValidFontHandle gives 0, the flags of SetGraphLostNotify and SetFontLostNotify
// become 1); the default font comes back at its size and thickness. A program that switches while
// running loads its graphs and makes its fonts again afterwards, or watches those flags to learn
// which to load. Before InitializeEngine a switch is only recorded and releases nothing.

// 1 window mode, 0 full screen; 0, or the screen-mode switch's result when the display switched
// (see SetScreenMode). While running, every graph and font handle is released (see above). A display
// that takes neither the mode asked for, the previous one nor 640 x 480 x 16 (ChangeWindowMode(0)
// where full screen is impossible) ends the process with exit code -1: the log has the line
// "予期せぬ画面モード変更不能現象が起きました2", then the lines of the whole end sequence (the
// memory report last), as a ShutdownEngine writes them.
int ChangeWindowMode(int windowed);
int IsWindowedMode();
// 1 lets the user switch between window and full screen with Alt+Enter (and a window's maximise
// button); the switch is ChangeWindowMode's, made by the next ProcessMessage, which then calls the
// callback (null for none) with the user value. Every graph and font handle is released by each
// switch (see above): the callback is the place to load them again. 0.
int AllowWindowModeToggle(int allow, int (*callback)(int userValue), int userValue);
// 0; -1 for a kind outside 0 to 6.
int ChooseWindowStyle(int kind);
int SetWindowResizable(int flag);
int IsWindowResizable();
int SetWindowScale(double factor);
// The factor in window mode, 1.0 in full screen.
double QueryWindowScale();
// 0; -1 when the engine is initialised or the handle is null.
int EmbedInCallerWindow(HWND window);
// Client rectangle in screen coordinates (left, top, right, bottom), moved down by the button bar.
int QueryWindowClientRect(int *rect);

// ---- Window and start options, window queries
int SetWindowCaption(const char *text);
int SetWindowCaptionDuplicate(const char *text);
// 1 lets the engine start while a window of the engine's class exists.
int AllowDoubleStart(int flag);
int DisableGraphics(int flag);
int IsGraphicsDisabled();
int DisableSound(int flag);
int DisableInput(int flag);
int ChooseStartPosition(int x, int y);
// 1 (default): WM_CLOSE destroys the window; 0: the close is only recorded while running.
int DestroyWindowOnClose(int flag);
// 1 (default): WM_DESTROY posts WM_QUIT; 0: it only sets the quit flag.
int PostQuitOnDestroy(int flag);
// 1 keeps the program running and drawing while the window is inactive (0 by default); 0.
// Switching it on from any thread ends every wait for the focus, also one that keeps the lock (a
// call made from inside ProcessMessage, such as a message hook's drawing call): that wait ends at
// once, its call finishes, and then this call takes the lock and stores the setting. A drawing
// call in full screen on a screen that is not GDI-compatible waits on for the focus whatever the
// setting (its surfaces are lost until then).
int EnableBackgroundRun(int flag);
int IsBackgroundRunEnabled();
int IsWindowActive();
int IsAppActive();
HWND QueryMainWindow();
int IsClosePosted();
// 1 when a close request is pending; `clear` 1 takes it (with the keep-window option on).
int TakeCloseRequest(int clear);
int ShowMainWindow(int show);
// The desktop metrics measured at window creation; each pointer may be null.
int QueryDesktopMode(int *width, int *height, int *colorBits);
int SetMessageHook(LRESULT(CALLBACK *hook)(HWND, UINT, WPARAM, LPARAM));
int CountDroppedFiles();
// Null buffer: the newest name's length plus one; else copies it and returns 0; -1 when none.
// Stored names are cut to MAX_PATH bytes with the terminator, so a buffer of MAX_PATH bytes
// always suffices.
int TakeDroppedFileName(char *buffer);
int ClearDroppedFileList();
// 1 lets files be dropped on the main window.
int AcceptDroppedFiles(int flag);
// The program's module instance.
HINSTANCE QueryMainInstance();
// The last setting given to the cursor rules (1 shown, 0 hidden).
int QueryCursorVisibility();
// Records the inverse of the flag; nothing reads it.
int SetInertWindowOption(int flag);
// The class icon: the icon resource `id` of the program's module (0: 32512).
int ChooseWindowIcon(int id);

// ---- Window shape and system keys
// A new region of the pixels that are not all-zero bytes (1 to 4 bytes per pixel; with any other
// pixel size every pixel counts as transparent and the region is empty). Rows are `pitch` bytes
// apart, top row first. The caller owns the region; null only when the system has none to give.
HRGN BuildRegionFromImage(int width, int height, const void *pixels, int pitch, int bytesPerPixel);
// Shapes the main window after an image file (now, or at window creation); a null name removes
// the shape. 0, or -1 when the file cannot be read as an image.
int ApplyWindowRegionFile(const char *name);
// 1 when a window region is set.
int HasWindowRegion();
// 1 blocks the system keys while the window is active; `library` names the message-hook library
// (null: "Pelmix.dll"). The library is only ever loaded from the program's own folder: any
// folder part of the name is ignored. Returns 0.
int EnableSystemKeyBlock(int flag, const char *library);

// ---- Menu bar and shortcut keys (0, or -1 on failure, unless stated)
#define MENU_ENTRY_NAME_SIZE 128
// InsertMenuEntry with mode 0 and this ID inserts into the top-level menu.
#define MENU_TOP_LEVEL_ID ((int)0xABABABAB)
// 1 starts using a menu bar, 0 removes it.
int CreateMenuBar(int flag);
// The bar becomes the menu resource `id` of the program's module, and is shown; a resource that
// cannot be loaded gives -1 and leaves the current bar as it was.
int ReadMenuBarTemplate(int id);
// The bar becomes the menu resource `id`, and `callback` is called with each selection's wParam.
// Unlike ReadMenuBarTemplate: the current bar is dropped first, so a resource that cannot be
// loaded gives -1 with no bar left (not in use); a bar that was hidden (ShowMenuBar(0)) stays
// hidden with the new menu. -1 as the ID drops the bar and gives 0.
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
// Copies the entry's current text into `buffer` (MENU_ENTRY_NAME_SIZE bytes).
int QueryMenuEntryName(int id, char *buffer);
// Removes every entry; the bar stays in use. -1 without a bar.
int ClearMenuBar();
int EnableShortcutKeys(int flag);
// Binds the key (engine key code) with the given modifiers to the entry.
int AddShortcutKey(const char *name, int id, int key, int ctrl, int alt, int shift);
int AddShortcutKeyByName(const char *name, int key, int ctrl, int alt, int shift);
int AddShortcutKeyById(int id, int key, int ctrl, int alt, int shift);
int ClearShortcutKeys();

// ---- Button bar (window mode only)
#define MAX_BUTTON_BAR_ITEMS 64
// Button types.
#define BUTTON_PUSH 0
#define BUTTON_TOGGLE 1
#define BUTTON_GROUP_TOGGLE 2
#define BUTTON_GAP 3
// Makes the bar from a bitmap file cut into `imageCount` equal-width images, or replaces its
// images; a null name removes the bar. Does nothing (0) in full screen. -1 when the file cannot
// be read, the toolbar cannot be made, or `imageCount` is 0 or less.
int CreateButtonBar(const char *bitmapFile, int imageCount);
// Appends a button (type 0-3, state 0 up, 1 down, 2 disabled, 3 disabled and down); -1 without a
// bar, at 64 items or for a bad value.
int AppendButtonBarButton(int type, int state, int image, int id);
int AppendButtonBarGap();
// Push buttons: 1 once per click (state 0), or 1 while set down; toggles: 1 while down. -1
// without a bar or without a button of that ID.
int QueryButtonBarButton(int id);
int ChangeButtonBarButton(int id, int state);
// Removes every button; -1 without a bar.
int ClearButtonBar();
