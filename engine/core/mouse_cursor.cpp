/*
 * Decides whether the cursor shows and converts between desktop and drawing positions. A visible
 * menu bar overrides a request to hide the cursor. Wnd.CursorShown records what was last applied,
 * so the system's cursor counter is touched just on a change. The Unlocked forms expect the engine
 * lock to be held; their plain namesakes take it first.
 */
#include "core/mouse_cursor.h"
#include "core/api_lock.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "ddraw/ddraw_startup.h"
#include <math.h>

int IsMenuBarVisible()
{
    return WndSettings.MainWindow && WndSettings.MenuInUse && !WndSettings.MenuHidden &&
           (WndSettings.MenuAutoHideOff || WndSettings.Windowed || Wnd.MenuRevealed);
}

int IsCursorToBeHidden()
{
    return Wnd.CursorSetting != 1 && !IsMenuBarVisible();
}

int UpdateCursorVisibilityUnlocked(int setting)
{
    // Stored ahead of the early return, because IsCursorToBeHidden reads the setting even when the
    // visibility stays as it was.
    Wnd.CursorSetting = setting;
    int show = setting == 1 || IsMenuBarVisible();
    if (show == Wnd.CursorShown) return 0;
    // ShowCursor moves a counter by one and the cursor shows while it is 0 or more: from -3, three
    // calls reach 0.
    if (show) {
        while (ShowCursor(TRUE) < 0) {
        }
    } else {
        while (ShowCursor(FALSE) >= 0) {
        }
    }
    if (WndSettings.MainWindow)
        PostMessageA(WndSettings.MainWindow, WM_SETCURSOR, (WPARAM)WndSettings.MainWindow, 0);
    Wnd.CursorShown = show;
    return 0;
}

int UpdateCursorVisibility(int setting)
{
    ApiLockScope lock;
    return UpdateCursorVisibilityUnlocked(setting);
}

int QueryMousePositionUnlocked(int *x, int *y)
{
    POINT p = {0, 0};
    GetCursorPos(&p);
    int px = p.x, py = p.y;
    if (WndSettings.Windowed) {
        double scale = QueryWindowScaleUnlocked();
        // With the client area's left at 100 and a scale of 2, a cursor at 300 gives (300 - 100) /
        // 2 = 100.
        px = (int)((px - Wnd.ClientRect.left) / scale);
        py = (int)((py - (Wnd.ClientRect.top + QueryButtonBarHeight())) / scale);
    }
    if (x) *x = px;
    if (y) *y = py;
    return 0;
}

int QueryMousePosition(int *x, int *y)
{
    ApiLockScope lock;
    return QueryMousePositionUnlocked(x, y);
}

int MoveMousePositionUnlocked(int x, int y)
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    if (x < 0) x = 0;
    if (x > width) x = width;
    if (y < 0) y = 0;
    if (y > height) y = height;
    // Only the client area's corner is added: neither the window scale nor the button bar's
    // height is applied, and programs that need them compensate themselves.
    if (WndSettings.Windowed) {
        x += Wnd.ClientRect.left;
        y += Wnd.ClientRect.top;
    }
    SetCursorPos(x, y);
    return 0;
}

int MoveMousePosition(int x, int y)
{
    ApiLockScope lock;
    return MoveMousePositionUnlocked(x, y);
}

int TakeWheelDeltaUnlocked()
{
    // Reading empties the counter, so a movement is reported once.
    int delta = Wnd.WheelCount;
    Wnd.WheelCount = 0;
    return delta;
}

int TakeWheelDelta()
{
    ApiLockScope lock;
    return TakeWheelDeltaUnlocked();
}
