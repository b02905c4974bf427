// The mouse cursor's visibility, the mouse position in screen coordinates of the drawing, and
// the wheel counter.
#pragma once
#include "core/core_api.h"

// 1: the program wants the cursor shown. Shown also while the menu bar is visible. Returns 0.
int UpdateCursorVisibilityUnlocked(int setting);
// Either pointer may be null; returns 0.
int QueryMousePositionUnlocked(int *x, int *y);
// Clamped to the screen size; the inverse of the mapping of QueryMousePosition. Returns 0.
int MoveMousePositionUnlocked(int x, int y);
// Wheel notches since the last call.
int TakeWheelDeltaUnlocked();
// 1 when the menu bar is visible now.
int IsMenuBarVisible();
// The cursor is to be hidden now (the setting is 0 and no menu bar shows).
int IsCursorToBeHidden();
