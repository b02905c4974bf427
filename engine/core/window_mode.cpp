/*
 * Turns the recorded window settings into the real look and place of the main window. The setters
 * store a value in WndSettings, and RestyleMainWindow then derives style words, size and position
 * from these settings and stores the resulting client area in Wnd.ClientRect. A mode change goes
 * further: it stores the flag and menu state, restyles the window, switches the screen mode and
 * pumps messages for a limited time until the display change is noted. Functions ending in
 * Unlocked expect the engine lock to be held, and their public counterparts take it and forward. A
 * window supplied by the caller (UserWindowMode) is neither restyled nor resized here.
 */
#include "core/window_mode.h"
#include "core/api_lock.h"
#include "core/log.h"
#include "core/message_pump.h"
#include "core/mouse_cursor.h"
#include "core/window_state.h"
#include "ddraw/ddraw_startup.h"
#include <mmsystem.h>
#include <string.h>

// Columns: windowed style, windowed extended style, full-screen style, full-screen extended
// style; one row per style kind.
const DWORD WindowStyleTable[4][WINDOW_STYLE_KINDS] = {
    {0x80CA0000, 0x80080000, 0x80080000, 0x80CA0000, 0x80080000, 0x80C80000, 0x80CA0000},
    {0x00000300, 0x00000300, 0x00000000, 0x00000080, 0x00000080, 0x00000100, 0x00000000},
    {0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x00000000, 0x00000000},
    {0x00000008, 0x00000008, 0x00000008, 0x00000008, 0x00000008, 0x00000000, 0x00000000},
};

// The wait for the display change after a mode switch: a switch to the mode the desktop already
// has brings no WM_DISPLAYCHANGE.
#define DISPLAY_CHANGE_WAIT_MS 2000
static DWORD DisplayChangeWaitLimit = DISPLAY_CHANGE_WAIT_MS;

void SetDisplayChangeWaitLimit(DWORD ms)
{
    DisplayChangeWaitLimit = ms ? ms : DISPLAY_CHANGE_WAIT_MS;
}

// An out-of-range stored kind counts as 0, so the result can index the columns of WindowStyleTable
// without a further check.
static int StyleKind()
{
    int kind = WndSettings.StyleKind;
    return kind >= 0 && kind < WINDOW_STYLE_KINDS ? kind : 0;
}

// Repairs the setting as well as reading it: a factor of zero or less is overwritten with 1.0, so
// callers can multiply by the result and never get an empty client area from an unset scale.
static double StoredScale()
{
    if (WndSettings.WindowScale <= 0.0) WndSettings.WindowScale = 1.0;
    return WndSettings.WindowScale;
}

// The style kind picks the table column and the mode picks the rows. The optional bits are added
// in window mode only. Kind 0 with the toggle allowed and resizing on, before StyleApplied is set,
// gives 0x80CA0000 | 0x00010000 | 0x00040000 = 0x80CF0000.
void ComputeWindowStyle(int windowed, DWORD *style, DWORD *exStyle)
{
    int kind = StyleKind();
    if (!windowed) {
        *style = WindowStyleTable[2][kind];
        *exStyle = WindowStyleTable[3][kind];
        return;
    }
    *style = WindowStyleTable[0][kind];
    *exStyle = WindowStyleTable[1][kind];
    if (WndSettings.ToggleAllowed) *style |= WS_MAXIMIZEBOX;
    // Writing GWL_STYLE replaces the whole style word and the table rows do not hold WS_VISIBLE,
    // so without this a restyle would clear the visible bit of a window already on show.
    if (Wnd.StyleApplied) *style |= WS_VISIBLE;
    if (WndSettings.Resizable) *style |= WS_THICKFRAME;
    if (WndSettings.Hidden) *exStyle |= WS_EX_TRANSPARENT;
}

// GetClientRect reports a rectangle starting at 0, 0, so its right and bottom are the size;
// ClientToScreen supplies the origin. A 640 x 480 client area at 100, 50 is stored as 100, 50,
// 740, 530. When the size cannot be read, the old rectangle stays.
static void StoreClientRect(HWND window)
{
    RECT r;
    if (!GetClientRect(window, &r)) return;
    POINT p = {0, 0};
    ClientToScreen(window, &p);
    SetRect(&Wnd.ClientRect, p.x, p.y, p.x + r.right, p.y + r.bottom);
}

// Writes both style words first and sizes the window after, because the frame around the client
// area depends on them. The client rectangle is stored last, from where the window really ended
// up. Returns 0 without doing anything when there is no window yet or it belongs to the caller.
int RestyleMainWindow()
{
    HWND window = WndSettings.MainWindow;
    if (!window || WndSettings.UserWindowMode) return 0;
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    DWORD style, exStyle;
    if (WndSettings.Windowed) {
        WriteLogUnlocked("ウインドウスタイルをウインドウモード用に変更します... ");
        ComputeWindowStyle(1, &style, &exStyle);
        SetWindowLongPtrA(window, GWL_EXSTYLE, (LONG_PTR)exStyle);
        SetWindowLongPtrA(window, GWL_STYLE, (LONG_PTR)style);
        double scale = StoredScale();
        int x, y, w, h;
        // The button bar is added after scaling, as its height does not follow the factor: a 640 x
        // 480 screen at 1.5 with a bar of 30 asks for a client area of 960 x 750.
        PlaceWindowForClient((int)(width * scale), (int)(height * scale) + QueryButtonBarHeight(), style,
                             exStyle, &x, &y, &w, &h);
        // SWP_FRAMECHANGED makes the system work out the frame again from the new style words;
        // otherwise the old frame could stay in use.
        SetWindowPos(window, HWND_TOP, x, y, w, h, SWP_FRAMECHANGED);
        StoreClientRect(window);
        if (Wnd.ClientRect.left < 0 || Wnd.ClientRect.top < 0) {
            // The client area must begin on the desktop.
            if (WndSettings.StartGiven) {
                x = WndSettings.StartX;
                y = WndSettings.StartY;
            } else {
                // Moved from where the window is (the system keeps a window's position within
                // its coordinate range, so a place computed for a huge scale is not where it
                // went) by minus the client area's left and top: it begins at 0, 0.
                RECT placed;
                // With the window at -300 and its client area at -292, x becomes -300 + 292 = -8,
                // which puts the client area at 0.
                GetWindowRect(window, &placed);
                x = placed.left - Wnd.ClientRect.left;
                y = placed.top - Wnd.ClientRect.top;
            }
            SetWindowPos(window, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            StoreClientRect(window);
        }
        UpdateCursorVisibilityUnlocked(1);
        WriteLogUnlocked("完了\n");
    } else {
        WriteLogUnlocked("ウインドウスタイルをフルスクリーンモード用に変更します... ");
        ComputeWindowStyle(0, &style, &exStyle);
        SetWindowLongPtrA(window, GWL_EXSTYLE, (LONG_PTR)exStyle);
        SetWindowLongPtrA(window, GWL_STYLE, (LONG_PTR)style);
        // Set from the screen size instead of being measured, since ChangeWindowModeUnlocked
        // restyles before it switches the display.
        SetRect(&Wnd.ClientRect, 0, 0, width, height);
        SetWindowPos(window, NULL, 0, 0, width, height,
                     SWP_NOREDRAW | SWP_NOZORDER | SWP_FRAMECHANGED);
        UpdateCursorVisibilityUnlocked(0);
        WriteLogUnlocked("完了\n");
    }
    SetActiveWindow(window);
    PostMessageA(window, WM_SETCURSOR, (WPARAM)window, 0);
    return 0;
}

// Keeps the top left corner and changes the size only. The frame is measured as outer size minus
// client size, so it is right for whatever style the window has: an outer 656 x 519 around a
// client area of 640 x 480 gives 16 x 39, and a screen of 800 x 600 at scale 1.0 without a bar
// then needs 816 x 639.
int FitMainWindow()
{
    if (WndSettings.UserWindowMode) return 0;
    HWND window = WndSettings.MainWindow;
    if (!window) return 0;
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    double scale = StoredScale();
    if (!WndSettings.Windowed) scale = 1.0;
    int clientWidth = (int)(width * scale), clientHeight = (int)(height * scale);
    RECT windowRect, clientRect;
    GetWindowRect(window, &windowRect);
    if (!GetClientRect(window, &clientRect)) return 0;
    int frameWidth = (windowRect.right - windowRect.left) - clientRect.right;
    int frameHeight = (windowRect.bottom - windowRect.top) - clientRect.bottom;
    MoveWindow(window, windowRect.left, windowRect.top, frameWidth + clientWidth,
               frameHeight + clientHeight + QueryButtonBarHeight(), TRUE);
    // The flag is set before the call because ComputeWindowStyle reads it to add WS_VISIBLE. It
    // also keeps later fits from restyling again.
    if (WndSettings.Windowed && !Wnd.StyleApplied) {
        Wnd.StyleApplied = 1;
        RestyleMainWindow();
    }
    return 0;
}

// Leaves the style words and the display mode alone; ChangeWindowModeUnlocked sees to those
// afterwards.
int StoreWindowModeFlag(int windowed)
{
    WndSettings.Windowed = windowed;
    WriteLogUnlocked(windowed ? "ウインドウモードフラグが立てられました\n"
                              : "ウインドウモードフラグが倒されました\n");
    if (WndSettings.MenuInUse && WndSettings.MainWindow) {
        // The attached flag follows the window, so that the bar's later show, hide and reveal
        // calls see what the window holds.
        SetMenu(WndSettings.MainWindow, windowed ? WndSettings.Menu : NULL);
        Wnd.MenuAttached = windowed && WndSettings.Menu ? 1 : 0;
    }
    return 0;
}

// The display's current size and depth.
struct DisplayModeShape {
    DWORD Width, Height, Bits;
};
// The shape is cleared before the query, so a failed read leaves zeros. Two failed reads then
// compare as equal, and the mode switch does not wait for a display change.
static void ReadDisplayModeShape(DisplayModeShape *shape)
{
    DEVMODEA mode;
    ZeroMemory(&mode, sizeof(mode));
    mode.dmSize = sizeof(mode);
    ZeroMemory(shape, sizeof(*shape));
    if (!EnumDisplaySettingsA(NULL, ENUM_CURRENT_SETTINGS, &mode)) return;
    shape->Width = mode.dmPelsWidth;
    shape->Height = mode.dmPelsHeight;
    shape->Bits = mode.dmBitsPerPel;
}

// Before the main window exists, or with a caller's window, the mode is recorded and nothing else
// is switched. Otherwise the result is that of SwitchScreenMode, whether or not the wait after it
// ran out.
int ChangeWindowModeUnlocked(int windowed)
{
    WriteLogUnlocked("ChangeWindowMode実行 \n");
    // Any value but 0 asks for a window: stored as given, a second non-zero value would count as
    // another mode and force a needless screen-mode switch.
    windowed = windowed != 0;
    if (windowed == WndSettings.Windowed) return 0;
    Wnd.StyleApplied = 1;
    StoreWindowModeFlag(windowed);
    if (!WndSettings.MainWindow || WndSettings.UserWindowMode) return 0;
    Wnd.ModeChangeInProgress = 1;
    // Cleared before the switch begins: a change noted earlier must not end the wait, while one
    // noted during the switch still counts.
    Wnd.DisplayChanged = 0;
    RestyleMainWindow();
    DisplayModeShape before, after;
    ReadDisplayModeShape(&before);
    int result = SwitchScreenMode(-1, -1, -1, 1, -1);
    ReadDisplayModeShape(&after);
    // A display change message comes only when the switch changed the display's mode: without
    // one there is nothing to wait for. The wait is bounded all the same, since an inactive
    // window would keep the pump waiting for its activation.
    int changeDue = memcmp(&before, &after, sizeof before) != 0;
    // Always-run is on during the loop so that the pump does not stop to wait for activation; the
    // previous setting comes back afterwards.
    int alwaysRun = WndSettings.AlwaysRun;
    WndSettings.AlwaysRun = 1;
    DWORD start = timeGetTime();
    // The unsigned difference stays right when the timer wraps: from 0xFFFFFFF0 to 0x00000010
    // gives 32 ms.
    while (changeDue && !Wnd.DisplayChanged && timeGetTime() - start < DisplayChangeWaitLimit) {
        // A non-zero result means the program is to end. The loop is left, but the two fields
        // below are still restored.
        if (ProcessMessageUnlocked() != 0) break;
        Sleep(1);
    }
    WndSettings.AlwaysRun = alwaysRun;
    Wnd.ModeChangeInProgress = 0;
    return result;
}

int ChangeWindowMode(int windowed)
{
    ApiLockScope lock;
    return ChangeWindowModeUnlocked(windowed);
}

int IsWindowedModeUnlocked() { return WndSettings.Windowed; }

int IsWindowedMode()
{
    ApiLockScope lock;
    return IsWindowedModeUnlocked();
}

// The restyle adds or removes the maximise button at once. In full screen the setting is picked up
// by the restyle of the next switch to window mode.
int AllowWindowModeToggleUnlocked(int allow, int (*callback)(int userValue), int userValue)
{
    WndSettings.ToggleAllowed = allow;
    if (WndSettings.Windowed) RestyleMainWindow();
    WndSettings.ToggleCallback = callback;
    WndSettings.ToggleUserValue = userValue;
    return 0;
}

int AllowWindowModeToggle(int allow, int (*callback)(int userValue), int userValue)
{
    ApiLockScope lock;
    return AllowWindowModeToggleUnlocked(allow, callback, userValue);
}

int ChooseWindowStyleUnlocked(int kind)
{
    if (kind < 0 || kind >= WINDOW_STYLE_KINDS) return -1;
    WndSettings.StyleKind = kind;
    if (WndSettings.Windowed) RestyleMainWindow();
    if (WndSettings.MainWindow) UpdateWindow(WndSettings.MainWindow);
    return 0;
}

int ChooseWindowStyle(int kind)
{
    ApiLockScope lock;
    return ChooseWindowStyleUnlocked(kind);
}

int SetWindowResizableUnlocked(int flag)
{
    if (flag == WndSettings.Resizable) return 0;
    WndSettings.Resizable = flag;
    if (WndSettings.Windowed) RestyleMainWindow();
    return 0;
}

int SetWindowResizable(int flag)
{
    ApiLockScope lock;
    return SetWindowResizableUnlocked(flag);
}

int IsWindowResizableUnlocked() { return WndSettings.Resizable; }

int IsWindowResizable()
{
    ApiLockScope lock;
    return IsWindowResizableUnlocked();
}

// An unchanged factor returns early and so avoids a needless move of the window. In full screen
// the factor is kept for the return to window mode.
int SetWindowScaleUnlocked(double factor)
{
    if (factor == WndSettings.WindowScale) return 0;
    WndSettings.WindowScale = factor > 0.0 ? factor : 1.0;
    if (WndSettings.Windowed) RestyleMainWindow();
    return 0;
}

int SetWindowScale(double factor)
{
    ApiLockScope lock;
    return SetWindowScaleUnlocked(factor);
}

double QueryWindowScaleUnlocked()
{
    double scale = StoredScale();
    return WndSettings.Windowed ? scale : 1.0;
}

double QueryWindowScale()
{
    ApiLockScope lock;
    return QueryWindowScaleUnlocked();
}

// UserWindowMode must be set before the mode change, which then records window mode and returns
// without restyling the caller's window or switching the display. The screen size is taken from
// the client area afterwards.
int EmbedInCallerWindowUnlocked(HWND window)
{
    if (Wnd.Initialised || !window) return -1;
    WndSettings.MainWindow = window;
    WndSettings.UserWindowMode = 1;
    SetLogUserWindowModeUnlocked(1);
    ChangeWindowModeUnlocked(1);
    RECT r;
    GetClientRect(window, &r);
    SetScreenModeUnlocked(r.right, r.bottom, 32, -1);
    return 0;
}

int EmbedInCallerWindow(HWND window)
{
    ApiLockScope lock;
    return EmbedInCallerWindowUnlocked(window);
}

int QueryWindowClientRectUnlocked(int *rect)
{
    if (!rect) return -1;
    int bar = QueryButtonBarHeight();
    rect[0] = Wnd.ClientRect.left;
    rect[1] = Wnd.ClientRect.top + bar;
    rect[2] = Wnd.ClientRect.right;
    rect[3] = Wnd.ClientRect.bottom + bar;
    return 0;
}

int QueryWindowClientRect(int *rect)
{
    ApiLockScope lock;
    return QueryWindowClientRectUnlocked(rect);
}

// Windows limits which process may take the foreground, so the input queues of the two threads are
// joined and the foreground lock timeout is 0 during the call. The timeout is a system-wide
// setting, hence it is read first and written back. The queues are separated only if joining them
// succeeded.
int BringToForeground(HWND window, int topmost)
{
    DWORD self = GetWindowThreadProcessId(window, NULL);
    DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), NULL);
    int attached = self != foreground && AttachThreadInput(self, foreground, TRUE);
    DWORD timeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, (void *)0, 0);
    SetForegroundWindow(window);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, (void *)(uintptr_t)timeout, 0);
    if (attached) AttachThreadInput(self, foreground, FALSE);
    if (topmost)
        SetWindowPos(WndSettings.MainWindow, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
    return 0;
}

int UpdateClientRectOnMove(LPARAM lParam)
{
    if (WndSettings.UserWindowMode) return 0;
    RECT r;
    if (!GetClientRect(WndSettings.MainWindow, &r)) return 0;
    // The casts to short keep the sign, which positions left of or above the primary monitor need:
    // 0xFFF8 becomes -8, not 65528.
    int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    SetRect(&Wnd.ClientRect, x, y, x + r.right, y + r.bottom);
    return 0;
}

// Records the wish even without a window, then compares the visibility that results with what the
// window holds, so SetMenu runs only on a real change.
int ShowMenuBarUnlocked(int show)
{
    if (!WndSettings.MenuInUse) return 0;
    WndSettings.MenuHidden = show ? 0 : 1;
    HWND window = WndSettings.MainWindow;
    if (!window) return 0;
    int visible = IsMenuBarVisible();
    if (visible != Wnd.MenuAttached) {
        SetMenu(window, visible ? WndSettings.Menu : NULL);
        if (WndSettings.Windowed) RestyleMainWindow();
        UpdateWindow(window);
        Wnd.MenuAttached = visible;
    }
    return 0;
}

int ShowMenuBarNearTop()
{
    if (WndSettings.Windowed) return 0;
    POINT p;
    GetCursorPos(&p);
    Wnd.MenuRevealed = p.y < 60;
    SetGdiCompatibleScreenUnlocked(GetGdiCompatibleScreenUnlocked());
    UpdateCursorVisibilityUnlocked(Wnd.CursorSetting);
    // Passing the stored wish back leaves it unchanged and makes the visibility be compared again
    // after the mouse test.
    ShowMenuBarUnlocked(!WndSettings.MenuHidden);
    return 0;
}

void PlaceWindowForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int *x, int *y,
                          int *width, int *height)
{
    // For a client area of 640 x 480 and a frame of 8 at the sides and bottom and 31 on top, the
    // rectangle becomes -8, -31, 648, 488, so the outer size is 656 x 519.
    RECT r = {0, 0, (LONG)clientWidth, (LONG)clientHeight};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    *x = r.left + (Wnd.DesktopWidth - *width) / 2;
    *y = r.top + (Wnd.DesktopHeight - *height) / 2;
    // A given start position sets the outer corner, so the client area of a framed window begins
    // further right and down.
    if (WndSettings.StartGiven) {
        *x = WndSettings.StartX;
        *y = WndSettings.StartY;
    }
}
