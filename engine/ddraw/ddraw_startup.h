// The DirectDraw back end's settings and the entry points that start-up, the window and the pump
// call. Until the back end itself is built these only record settings and do the least the
// engine core needs: no DirectDraw object is made.
#pragma once
#include <windows.h>

struct IDirectDraw7;

#include "ddraw/display_state.h"

// Records the screen mode (the mode switch applies it once DirectDraw runs).
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
// 1 = DirectDraw-surface screens, 0 = memory-image screens.
int SetUseDirectDrawScreen(int use);
int SetWaitVSyncUnlocked(int flag);
int GetWaitVSyncUnlocked();
int IsDisplayModeChangedUnlocked();
int GetGdiCompatibleScreenUnlocked();
int SetGdiCompatibleScreenUnlocked(int flag);
// The engine's DirectDraw object, null before graphics start and after its end.
IDirectDraw7 *GetDirectDrawUnlocked();

// Graphics start: object, clipper, forced mode switch, screens. Returns 0.
int InitDirectDraw(HWND window);
// Ends the surfaces and the DirectDraw object.
int EndDirectDraw();
// Rebuilds the screens for the mode and the current window mode; -1 keeps a value. Restyles the
// main window. Without a DirectDraw object it only records.
int SwitchScreenMode(int width, int height, int colorBits, int force, int refreshRate);
// Copies the back screen to the window's client area (or the display).
int PresentByCopyUnlocked();
// Restores the screen surfaces and every 2-D surface; nonzero when one was lost.
int RestoreAllSurfaces();
// Rereads the display's pixel format after a display change.
int RereadDisplayFormatUnlocked();
// Clears the DirectDraw side of the graphics state block.
void ClearDirectDrawState();
