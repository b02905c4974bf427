/*
 * Stores the start and window options and answers queries about the window's state. Options go
 * into WndSettings; caption, visibility, dropped files and icon are also applied at once when the
 * main window exists, and are otherwise just recorded. Activity, close state, desktop metrics and
 * the list of dropped files are read from Wnd. Public functions hold the engine lock for their
 * whole body, while the Unlocked forms are for callers that already hold it.
 */
#include "core/window_options.h"
#include "core/api_lock.h"
#include "core/memory.h"
#include "core/text.h"
#include "core/window_state.h"
#include <shellapi.h>

// An existing window gets the whole text, while the copy kept in the settings is bounded by
// WINDOW_CAPTION_SIZE.
int SetWindowCaptionUnlocked(const char *text)
{
    // No text clears the caption (the window is then created as "KzLib").
    if (!text) text = "";
    if (WndSettings.MainWindow) SetWindowTextA(WndSettings.MainWindow, text);
    CopyStringBounded(WndSettings.Caption, WINDOW_CAPTION_SIZE, text);
    return 0;
}

int SetWindowCaption(const char *text)
{
    ApiLockScope lock;
    return SetWindowCaptionUnlocked(text);
}

int SetWindowCaptionDuplicate(const char *text)
{
    ApiLockScope lock;
    return SetWindowCaptionUnlocked(text);
}

// The options from here to DisableInput are stored and nothing more: these calls do not start or
// stop anything themselves.
int AllowDoubleStartUnlocked(int flag) { WndSettings.AllowDoubleStart = flag; return 0; }
int AllowDoubleStart(int flag) { ApiLockScope lock; return AllowDoubleStartUnlocked(flag); }
int DisableGraphicsUnlocked(int flag) { WndSettings.NoGraphics = flag; return 0; }
int DisableGraphics(int flag) { ApiLockScope lock; return DisableGraphicsUnlocked(flag); }
int IsGraphicsDisabled() { ApiLockScope lock; return WndSettings.NoGraphics; }
int DisableSoundUnlocked(int flag) { WndSettings.NoSound = flag; return 0; }
int DisableSound(int flag) { ApiLockScope lock; return DisableSoundUnlocked(flag); }
int DisableInputUnlocked(int flag) { WndSettings.NoInput = flag; return 0; }
int DisableInput(int flag) { ApiLockScope lock; return DisableInputUnlocked(flag); }

// StartGiven tells a chosen position of 0, 0 from no choice at all. The window is not moved here;
// PlaceWindowForClient uses the position the next time it places the window.
int ChooseStartPositionUnlocked(int x, int y)
{
    WndSettings.StartX = x;
    WndSettings.StartY = y;
    WndSettings.StartGiven = 1;
    return 0;
}

int ChooseStartPosition(int x, int y) { ApiLockScope lock; return ChooseStartPositionUnlocked(x, y); }

// Stored inverted, so that 0 in the field stands for the default of destroying the window.
// PostQuitOnDestroyUnlocked does the same.
int DestroyWindowOnCloseUnlocked(int flag) { WndSettings.KeepWindowOnClose = !flag; return 0; }
int DestroyWindowOnClose(int flag) { ApiLockScope lock; return DestroyWindowOnCloseUnlocked(flag); }
int PostQuitOnDestroyUnlocked(int flag) { WndSettings.NoQuitOnDestroy = !flag; return 0; }
int PostQuitOnDestroy(int flag) { ApiLockScope lock; return PostQuitOnDestroyUnlocked(flag); }
int EnableBackgroundRunUnlocked(int flag) { WndSettings.AlwaysRun = flag; return 0; }
// Switching always-run on ends every wait for the focus, also one inside a call made from
// ProcessMessage, which keeps the lock while it waits: the request is written before the lock is
// taken, the wait sees it and its call ends, and the flag is stored once the lock comes here.
int EnableBackgroundRun(int flag)
{
    // A counter and not a flag, because several threads may ask at the same time and the first to
    // finish must not withdraw the request of the others.
    if (flag) InterlockedIncrement(&WndSettings.AlwaysRunAsked);
    ApiLockScope lock;
    int result = EnableBackgroundRunUnlocked(flag);
    // Withdrawn only after AlwaysRun is stored, so there is no moment at which neither of them
    // tells a wait to end.
    if (flag) InterlockedDecrement(&WndSettings.AlwaysRunAsked);
    return result;
}

int IsBackgroundRunEnabled() { ApiLockScope lock; return WndSettings.AlwaysRun; }
int IsWindowActive() { ApiLockScope lock; return Wnd.Active; }
int IsAppActive() { ApiLockScope lock; return Wnd.Active; }
HWND QueryMainWindow() { ApiLockScope lock; return WndSettings.MainWindow; }
int IsClosePostedUnlocked() { return Wnd.ClosePosted; }
int IsClosePosted() { ApiLockScope lock; return IsClosePostedUnlocked(); }

// Returns the state as it was before taking. The request is taken only for a `clear` of exactly 1
// with KeepWindowOnClose set; in other cases it stays pending and the next call reports it again.
int TakeCloseRequestUnlocked(int clear)
{
    int pending = Wnd.RunState == RUN_STATE_CLOSE_ASKED;
    if (clear == 1 && pending && WndSettings.KeepWindowOnClose) Wnd.RunState = RUN_STATE_RUNNING;
    return pending;
}

int TakeCloseRequest(int clear) { ApiLockScope lock; return TakeCloseRequestUnlocked(clear); }

// The argument is reduced to 0 or 1 before the comparison, so 1 and 5 both mean shown and a
// repeated call does nothing.
int ShowMainWindowUnlocked(int show)
{
    int hidden = show == 0;
    if (hidden == WndSettings.Hidden) return 0;
    WndSettings.Hidden = hidden;
    if (!WndSettings.MainWindow) {
        // Before the window exists, hiding it also turns graphics off. This is the field
        // DisableGraphics writes, so the later write of the two counts.
        WndSettings.NoGraphics = hidden;
        return 0;
    }
    ShowWindow(WndSettings.MainWindow, hidden ? SW_HIDE : SW_SHOW);
    UpdateWindow(WndSettings.MainWindow);
    return 0;
}

int ShowMainWindow(int show) { ApiLockScope lock; return ShowMainWindowUnlocked(show); }

int QueryDesktopMode(int *width, int *height, int *colorBits)
{
    ApiLockScope lock;
    if (width) *width = Wnd.DesktopWidth;
    if (height) *height = Wnd.DesktopHeight;
    if (colorBits) *colorBits = Wnd.DesktopColorBits;
    return 0;
}

int SetMessageHook(LRESULT(CALLBACK *hook)(HWND, UINT, WPARAM, LPARAM))
{
    ApiLockScope lock;
    WndSettings.MessageHook = hook;
    return 0;
}

int CountDroppedFiles() { ApiLockScope lock; return Wnd.DroppedFileCount; }

int TakeDroppedFileNameUnlocked(char *buffer)
{
    if (Wnd.DroppedFileCount == 0) return -1;
    const char *name = Wnd.DroppedFiles[Wnd.DroppedFileCount - 1];
    // The terminator is included: "a.txt" gives 6, the bytes a caller has to provide.
    if (!buffer) return (int)strlen(name) + 1;
    CopyStringBounded(buffer, MAX_PATH, name);
    return 0;
}

int TakeDroppedFileName(char *buffer) { ApiLockScope lock; return TakeDroppedFileNameUnlocked(buffer); }

// The names belong to the engine's tracked memory and are released here. Each slot is nulled and
// the count reset, so no freed name can be reached through the list; an empty list is left as it
// is.
int ClearDroppedFileListUnlocked()
{
    for (int i = 0; i < Wnd.DroppedFileCount; i++) {
        TrackedFreeUnlocked(Wnd.DroppedFiles[i]);
        Wnd.DroppedFiles[i] = NULL;
    }
    Wnd.DroppedFileCount = 0;
    return 0;
}

int ClearDroppedFileList() { ApiLockScope lock; return ClearDroppedFileListUnlocked(); }

// Without a window the flag is only recorded and DragAcceptFiles is not called. A value equal to
// the recorded one returns early.
int AcceptDroppedFilesUnlocked(int flag)
{
    if (flag == Wnd.DragAccept) return 0;
    if (WndSettings.MainWindow) DragAcceptFiles(WndSettings.MainWindow, flag ? TRUE : FALSE);
    Wnd.DragAccept = flag;
    return 0;
}

int AcceptDroppedFiles(int flag) { ApiLockScope lock; return AcceptDroppedFilesUnlocked(flag); }
HINSTANCE QueryMainInstance() { ApiLockScope lock; return GetModuleHandleA(NULL); }
int QueryCursorVisibility() { ApiLockScope lock; return Wnd.CursorSetting; }
int SetInertWindowOption(int flag) { ApiLockScope lock; WndSettings.InertOption = !flag; return 0; }

int ChooseWindowIconUnlocked(int id)
{
    WndSettings.ClassIconId = id;
    if (WndSettings.MainWindow) {
        HICON icon = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(id ? id : 32512));
        // This changes the window class, so other windows of the same class in the process get the
        // icon too.
        SetClassLongPtrA(WndSettings.MainWindow, GCLP_HICON, (LONG_PTR)icon);
    }
    return 0;
}

int ChooseWindowIcon(int id) { ApiLockScope lock; return ChooseWindowIconUnlocked(id); }
