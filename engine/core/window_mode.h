// Window mode and full screen, the window style table, the scale factor and window fitting.
#pragma once
#include "core/window_api.h"
#include <windows.h>

#define WINDOW_STYLE_KINDS 7

// Style words of the style kinds: windowed style, windowed extended style, full-screen style,
// full-screen extended style.
extern const DWORD WindowStyleTable[4][WINDOW_STYLE_KINDS];

// 1 window mode, 0 full screen; 0, or the screen-mode switch's result when the display switched.
int ChangeWindowModeUnlocked(int windowed);
int IsWindowedModeUnlocked();
int AllowWindowModeToggleUnlocked(int allow, int (*callback)(int userValue), int userValue);
// 0; -1 for a kind outside 0 to 6.
int ChooseWindowStyleUnlocked(int kind);
int SetWindowResizableUnlocked(int flag);
int IsWindowResizableUnlocked();
int SetWindowScaleUnlocked(double factor);
// The factor in window mode, 1.0 in full screen.
double QueryWindowScaleUnlocked();
// 0; -1 when the engine is initialised or the handle is null.
int EmbedInCallerWindowUnlocked(HWND window);
// Client rectangle in screen coordinates (left, top, right, bottom), moved down by the button bar.
int QueryWindowClientRectUnlocked(int *rect);

// The style words that apply now for the window mode `windowed`.
void ComputeWindowStyle(int windowed, DWORD *style, DWORD *exStyle);
// The outer rectangle of a window whose client area is clientWidth x clientHeight, centred on the
// desktop, or at the recorded start position when one was given.
void PlaceWindowForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int *x, int *y,
                          int *width, int *height);
int StoreWindowModeFlag(int windowed);
int RestyleMainWindow();
int FitMainWindow();
int BringToForeground(HWND window, int topmost);
// WM_MOVE: updates the client rectangle from the new client origin.
int UpdateClientRectOnMove(LPARAM lParam);
int ShowMenuBarUnlocked(int show);
int ShowMenuBarNearTop();
// Height of the button bar's window, 0 when there is none.
int QueryButtonBarHeight();
// Test hook: how long the window-mode switch waits for the display change (ms; 0: default).
void SetDisplayChangeWaitLimit(DWORD ms);
