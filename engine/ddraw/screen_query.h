// Reading the draw screen: pixel values, saving rectangles to BMP files, device contexts and
// memory placement of the screens. Callers hold the engine lock.
#pragma once
#include <windows.h>
#include <ddraw.h>

struct GraphImage;

// The pixel at (x, y) of the draw screen in the screen's colour format; -1 without a DirectDraw
// object or outside the draw screen, 0 while a screen is locked or the pixel cannot be read.
int GetScreenPixelUnlocked(int x, int y);
// The rectangle, clipped to the draw clip, saved as a BMP file. 0 or -1 (logged).
int SaveScreenRectBmpUnlocked(int x1, int y1, int x2, int y2, const char *fileName);
// The draw screen's pixels (the part the draw screen size covers) as an image over them, locked
// for writing; memory-image screens are pointed at. 0, or -1 when they cannot be locked (or are
// locked already). UnlockDrawScreenImage ends the lock.
int LockDrawScreenImage(GraphImage *view);
void UnlockDrawScreenImage();
HDC GetDrawTargetDCUnlocked();
int ReleaseDrawTargetDCUnlocked(HDC dc);
// 1 in video memory, 0 in system memory, -1 without DirectDraw or for a bad handle. target:
// -4 front, -3 work surface, -2 back, or a 2-D surface handle.
int IsScreenInVideoMemoryUnlocked(int target);
int IsDrawTargetWindowPrimaryUnlocked();
IDirectDrawSurface7 *GetDrawTargetSurfaceUnlocked();
