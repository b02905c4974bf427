// Software graph and shape draws at screen level: on memory-image screens they draw straight into
// the draw target's memory image; on DirectDraw surfaces they lock the rectangle they touch
// through the 2-D back end and draw into its working images. Callers hold the engine lock.
// Each returns 0, or -1 when DirectDraw is not up, a record does not resolve, or (on surfaces)
// the lock is refused or the rectangle drawn lies wholly outside the clip (nothing to lock).
#pragma once
#include <windows.h>

#include "memimg/texmap.h"

struct GraphRecord;

// surface2D -1: the graph's own first 2-D surface; otherwise that record (and its size).
int SoftStretchGraph(int x1, int y1, int x2, int y2, GraphRecord *graph, int trans, int surface2D);
// Float corners, truncated toward zero; a rectangle of the graph's size draws as an unscaled
// draw at the truncated corner.
int SoftStretchGraphF(float x1, float y1, float x2, float y2, GraphRecord *graph, int trans, int surface2D);
// graph null: a flat triangle in colour (no blend mask).
int SoftTriangleGraph(const MemImgVertex *vertices, GraphRecord *graph, int trans, unsigned int colour);
// Corners top-left, top-right, bottom-left, bottom-right, on pixel edges: the graph covers the
// pixels whose centres the corners enclose (two triangles sharing the diagonal from the top-right
// to the bottom-left corner, whose pixels are drawn once), its first row along the edge from the
// first corner to the second.
int SoftQuadGraph(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, GraphRecord *graph, int trans);
int SoftQuadGraphF(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                   GraphRecord *graph, int trans);
int SoftRotateGraph(float x, float y, double scale, double angle, GraphRecord *graph, int trans, int turn);

// The rectangle (right and bottom exclusive) that covers every pixel SoftEllipse writes for this
// oval, a tall one's overshoot included: the lock, the mask passes and the front-screen flush all
// take it. Edges past the int range are held at its ends.
void EllipseBounds(int cx, int cy, int radiusX, int radiusY, RECT *bounds);

int SoftPixel(int x, int y, unsigned int colour);
int SoftLine(int x1, int y1, int x2, int y2, unsigned int colour);
int SoftFillBox(int x1, int y1, int x2, int y2, unsigned int colour);
int SoftFrameBox(int x1, int y1, int x2, int y2, unsigned int colour);
int SoftCircle(int cx, int cy, int radius, unsigned int colour, int fill);
int SoftEllipse(int cx, int cy, int radiusX, int radiusY, unsigned int colour, int fill);
int SoftTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int colour, int fill);
