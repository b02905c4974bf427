// What the engine core calls in the DirectDraw back end: start and end, the mode switch, the
// copy present, surface restore and the display format, with the back end's internal headers.
#pragma once
#include <windows.h>
#include <ddraw.h>

#include "ddraw/display_state.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/present.h"
#include "ddraw/screen_surfaces.h"
#include "ddraw/ddraw_api.h"

int IsDisplayModeChangedUnlocked();
int GetGdiCompatibleScreenUnlocked();
int SetGdiCompatibleScreenUnlocked(int flag);
// The engine's DirectDraw object, null before graphics start and after its end.
IDirectDraw7 *GetDirectDrawUnlocked();
// Restores the screen surfaces and every 2-D surface's image surface; non-zero when a 2-D
// surface had been lost (its graph must be reloaded), -1 without a DirectDraw object.
int RestoreAllSurfaces();
// Rereads the display's pixel format after a display change.
int RereadDisplayFormatUnlocked();
// Clears the DirectDraw side of the graphics state block.
void ClearDirectDrawState();
