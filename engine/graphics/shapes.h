// Shapes on the draw screen (lines, boxes, circles, ovals, triangles, points and lists) through
// Direct3D or the software renderer, and the rectangle routines the whole engine shares.
// Callers hold the engine lock.
#pragma once
#include <windows.h>

#include "graphics/maths_api.h"  // ClipRectToRect
#include "memimg/memimg.h"

// Orders the corners. 0.
int NormalizeRect(RECT *r);
// Width and height; each written only when its pointer is not null. 0.
int RectExtent(const RECT *r, int *width, int *height);
// A rectangle edge worked out in 64 bits, held within the int range: a bound such as the
// exclusive right of a shape ending at INT_MAX stays at INT_MAX instead of wrapping.
inline LONG RectEdge(long long v) { return (LONG)(v < -2147483647LL - 1 ? -2147483647LL - 1 : v > 2147483647LL ? 2147483647LL : v); }

// The draw clip (integer and float forms) saved around a draw that narrows it for a while.
struct SavedDrawClip {
    int Rect[4];
    float RectF[4];
};
void SaveDrawClip(SavedDrawClip *saved);
// Sets the clip to (left, top, right, bottom) clipped into the saved clip.
void NarrowDrawClip(const SavedDrawClip *saved, int left, int top, int right, int bottom);
void RestoreDrawClip(const SavedDrawClip *saved);

typedef PixelListEntry PointListEntry;

int PutLineUnlocked(int x1, int y1, int x2, int y2, unsigned int colour);
int PutBoxFilledUnlocked(int x1, int y1, int x2, int y2, unsigned int colour);
int PutBoxFrameUnlocked(int x1, int y1, int x2, int y2, unsigned int colour);
int PutBoxUnlocked(int x1, int y1, int x2, int y2, unsigned int colour, int fill);
int PutCircleUnlocked(int cx, int cy, int radius, unsigned int colour, int fill);
int PutCircleFilledUnlocked(int cx, int cy, int radius, unsigned int colour);
int PutOvalUnlocked(int cx, int cy, int radiusX, int radiusY, unsigned int colour, int fill);
int PutTriangleUnlocked(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int colour, int fill);
int PutPointUnlocked(int x, int y, unsigned int colour);
int PutPointListUnlocked(const PointListEntry *list, int count);
int PutLineListUnlocked(const LineListEntry *list, int count);
