/*
 * Defines the shared window records and the helpers that query or zero them.
 */
#include "core/window_state.h"

WindowSettings WndSettings;
WindowState Wnd;

int IsMainThread()
{
    // After a reset the id is 0 and no thread matches.
    return Wnd.MainThreadId != 0 && GetCurrentThreadId() == Wnd.MainThreadId;
}

void ResetWindowState()
{
    ZeroMemory(&Wnd, sizeof(Wnd));
}

void ClearWindowStateBlock()
{
    ZeroMemory(&WndSettings, sizeof(WndSettings));
    ZeroMemory(&Wnd, sizeof(Wnd));
}
