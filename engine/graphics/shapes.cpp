// Shapes on the draw screen and the shared rectangle routines (see shapes.h).
#include "graphics/shapes.h"

#include <string.h>

#include "core/message_pump.h"
#include "d3d/d3d_services.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "memimg/soft_draw.h"

namespace {

// Which shapes the line setting sends to the software path.
enum ShapeKind { SHAPE_LINE, SHAPE_BOX, SHAPE_FRAME, SHAPE_CIRCLE, SHAPE_OVAL, SHAPE_TRIANGLE, SHAPE_POINT, SHAPE_LIST };

// Direct3D needs texture graphs on, the device in use and no memory image as the screen. The
// lines-off flag then moves only lines, box frames and points to the software path: outlined
// circles, ovals and triangles stay on Direct3D, and so do point and line lists, which come in as
// SHAPE_LIST.
int UseD3D(ShapeKind kind)
{
    const DrawStateRecord &ds = DrawStateBlock;
    if (!ds.UseTextureGraphs || !GraphSettings.D3DInUse || IsMemImgScreenInUseUnlocked()) return 0;
    if ((kind == SHAPE_LINE || kind == SHAPE_FRAME || kind == SHAPE_POINT) && GraphSettings.D3DLinesOffFlag) return 0;
    return 1;
}

// Tested first by the shape calls, ahead of their argument checks, so a null list gives 0 rather
// than -1 while drawing is blocked.
int Blocked() { return DrawStateBlock.ScreenLockedFlag || DrawStateBlock.DrawClipEmpty; }

// The frame around one shape: the bounding rectangle is only worked out when something uses it
// (always for the shapes that pass always = 1).
template <class D3D, class Soft>
int RunShapeFrame(ShapeKind kind, int always, const RECT &bounds, D3D d3d, Soft soft)
{
    // Decided once, so the bounds test, the blend passes and the choice of routine all follow the
    // same path.
    int useD3D = UseD3D(kind);
    WaitUntilActive();
    RECT rect = {0, 0, 0, 0};
    // If nothing needs the bounds, the zero rectangle goes to the begin and end calls instead.
    if (always || NeedsDrawBounds(useD3D)) rect = bounds;
    BeginFrontDraw(&rect);
    int result;
    if (useD3D) {
        // Subtractive blending wraps the Direct3D draw in a pass before and a pass after over the
        // same rectangle; the software routine is called without them.
        int subtract = DrawStateBlock.Soft.BlendKind == BLEND_KIND_SUB;
        if (subtract) BlendBoxBeforeDraw(&rect);
        result = d3d();
        if (subtract) BlendBoxAfterDraw(&rect);
    } else {
        result = soft();
    }
    // The result is held in a variable so that the end call runs on both paths, whatever the draw
    // returned.
    EndFrontDraw(&rect);
    return result;
}

// Sorts two opposite corners given in any order: (10, 20) and (4, 8) become left 4, top 8, right
// 10, bottom 20. No pixel is added; callers widen the result where they need it.
RECT Ordered(int x1, int y1, int x2, int y2)
{
    RECT r = {x1, y1, x2, y2};
    NormalizeRect(&r);
    return r;
}

RECT WholeScreen()
{
    RECT r = {0, 0, DrawStateBlock.DrawScreenSize[0], DrawStateBlock.DrawScreenSize[1]};
    return r;
}

}  // namespace

// The clip is held twice, as integers and as floats. Both copies are saved, so a restore brings
// back the exact floats rather than converted integers.
void SaveDrawClip(SavedDrawClip *saved)
{
    memcpy(saved->Rect, DrawStateBlock.Soft.ClipRect, sizeof(saved->Rect));
    memcpy(saved->RectF, DrawStateBlock.DrawClipRectF, sizeof(saved->RectF));
}

// Intersects with the saved clip, not the current one, so several calls from one save do not
// accumulate. With a saved 0 to 100, asking for 50 to 150 gives 50 to 100.
void NarrowDrawClip(const SavedDrawClip *saved, int left, int top, int right, int bottom)
{
    RECT r = {left, top, right, bottom};
    RECT outer = {saved->Rect[0], saved->Rect[1], saved->Rect[2], saved->Rect[3]};
    ClipRectToRect(&r, &outer);
    const int values[4] = {(int)r.left, (int)r.top, (int)r.right, (int)r.bottom};
    for (int i = 0; i < 4; i++) {
        DrawStateBlock.Soft.ClipRect[i] = values[i];
        DrawStateBlock.DrawClipRectF[i] = (float)values[i];
    }
}

void RestoreDrawClip(const SavedDrawClip *saved)
{
    memcpy(DrawStateBlock.Soft.ClipRect, saved->Rect, sizeof(saved->Rect));
    memcpy(DrawStateBlock.DrawClipRectF, saved->RectF, sizeof(saved->RectF));
}

// Clamps a into b, which must already be ordered. An inverted a is first collapsed to an empty
// one. Without overlap the result is empty on b's nearer edge: 0 to 10 against 20 to 30 gives 20
// to 20, still returning 0, as -1 means only a null pointer.
int ClipRectToRect(RECT *a, const RECT *b)
{
    if (!a || !b) return -1;
    if (a->right < a->left) a->right = a->left;
    if (a->bottom < a->top) a->bottom = a->top;
    if (a->bottom < b->top) a->bottom = b->top;
    if (a->bottom > b->bottom) a->bottom = b->bottom;
    if (a->top < b->top) a->top = b->top;
    if (a->top > b->bottom) a->top = b->bottom;
    if (a->right < b->left) a->right = b->left;
    if (a->right > b->right) a->right = b->right;
    if (a->left < b->left) a->left = b->left;
    if (a->left > b->right) a->left = b->right;
    return 0;
}

int NormalizeRect(RECT *r)
{
    if (r->right < r->left) {
        LONG t = r->left;
        r->left = r->right;
        r->right = t;
    }
    if (r->bottom < r->top) {
        LONG t = r->top;
        r->top = r->bottom;
        r->bottom = t;
    }
    return 0;
}

// Either output may be null. The right and bottom edges count as exclusive, and an unordered
// rectangle gives negative sizes.
int RectExtent(const RECT *r, int *width, int *height)
{
    if (width) *width = r->right - r->left;
    if (height) *height = r->bottom - r->top;
    return 0;
}

int PutLineUnlocked(int x1, int y1, int x2, int y2, unsigned int colour)
{
    if (Blocked()) return 0;
    RECT b = Ordered(x1, y1, x2, y2);
    // The bound takes in the end pixels: x from 3 to 7 gives a right edge of 8. Adding 1LL makes
    // the sum 64-bit, so a coordinate at the int limit does not overflow before RectEdge.
    b.right = RectEdge(b.right + 1LL);
    b.bottom = RectEdge(b.bottom + 1LL);
    return RunShapeFrame(
        SHAPE_LINE, 0, b, [&] { return G_D3D_RenderLine(x1, y1, x2, y2, (int)colour); },
        [&] { return SoftLine(x1, y1, x2, y2, colour); });
}

int PutBoxFilledUnlocked(int x1, int y1, int x2, int y2, unsigned int colour)
{
    if (Blocked()) return 0;
    // The ordered corners serve as the bound unwidened, while the draw routines receive the
    // corners as given.
    return RunShapeFrame(
        SHAPE_BOX, 0, Ordered(x1, y1, x2, y2), [&] { return G_D3D_RenderBox(x1, y1, x2, y2, (int)colour); },
        [&] { return SoftFillBox(x1, y1, x2, y2, colour); });
}

int PutBoxFrameUnlocked(int x1, int y1, int x2, int y2, unsigned int colour)
{
    if (Blocked()) return 0;
    // The outline's lines run from each corner to one before the other, whichever way round the
    // corners are given: the bound reaches a pixel past the ordered corners on every side.
    RECT b = Ordered(x1, y1, x2, y2);
    b.left = RectEdge(b.left - 1LL);
    b.top = RectEdge(b.top - 1LL);
    b.right = RectEdge(b.right + 1LL);
    b.bottom = RectEdge(b.bottom + 1LL);
    return RunShapeFrame(
        SHAPE_FRAME, 0, b,
        [&] { return G_D3D_RenderBoxFrame(x1, y1, x2, y2, (int)colour); },
        [&] { return SoftFrameBox(x1, y1, x2, y2, colour); });
}

int PutBoxUnlocked(int x1, int y1, int x2, int y2, unsigned int colour, int fill)
{
    return fill ? PutBoxFilledUnlocked(x1, y1, x2, y2, colour) : PutBoxFrameUnlocked(x1, y1, x2, y2, colour);
}

int PutCircleUnlocked(int cx, int cy, int radius, unsigned int colour, int fill)
{
    if (Blocked()) return 0;
    if (radius < 0) return 0;
    // Widening the radius keeps the whole sum in 64 bits. Centre 100 with radius 10 gives 89 to
    // 111, one beyond the radius on each side.
    RECT b = {RectEdge(cx - (long long)radius - 1), RectEdge(cy - (long long)radius - 1),
              RectEdge(cx + (long long)radius + 1), RectEdge(cy + (long long)radius + 1)};
    return RunShapeFrame(
        SHAPE_CIRCLE, 1, b, [&] { return G_D3D_DrawCircle(cx, cy, radius, (int)colour, fill); },
        [&] { return SoftCircle(cx, cy, radius, colour, fill); });
}

int PutCircleFilledUnlocked(int cx, int cy, int radius, unsigned int colour)
{
    return PutCircleUnlocked(cx, cy, radius, colour, 1);
}

int PutOvalUnlocked(int cx, int cy, int radiusX, int radiusY, unsigned int colour, int fill)
{
    if (Blocked()) return 0;
    if (radiusX < 0 || radiusY < 0) return 0;
    // A tall oval's stepping reaches past its y radius: the rectangle is the one the lock uses.
    RECT b;
    EllipseBounds(cx, cy, radiusX, radiusY, &b);
    return RunShapeFrame(
        SHAPE_OVAL, 1, b,
        [&] { return G_D3D_RenderOval(cx, cy, radiusX, radiusY, (int)colour, fill); },
        [&] { return SoftEllipse(cx, cy, radiusX, radiusY, colour, fill); });
}

int PutTriangleUnlocked(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int colour, int fill)
{
    if (Blocked()) return 0;
    // Starts as a point at the first corner and grows to take in the other two.
    RECT b = {x1, y1, x1, y1};
    const int xs[2] = {x2, x3}, ys[2] = {y2, y3};
    for (int i = 0; i < 2; i++) {
        if (xs[i] < b.left) b.left = xs[i];
        if (ys[i] < b.top) b.top = ys[i];
        if (xs[i] > b.right) b.right = xs[i];
        if (ys[i] > b.bottom) b.bottom = ys[i];
    }
    // The rasteriser fills the rightmost and lowest corner pixels too: the bound covers them, so
    // the mask passes and the front flush do not cut them off.
    b.right = RectEdge(b.right + 1LL);
    b.bottom = RectEdge(b.bottom + 1LL);
    // These four limits only move edges outward, so the rectangle stays ordered: x from -30 to -10
    // gives a right edge of -9, raised to 0, with left still -30.
    if (b.right < 0) b.right = 0;
    if (b.bottom < 0) b.bottom = 0;
    if (b.left > 16777215) b.left = 16777215;
    if (b.top > 16777215) b.top = 16777215;
    return RunShapeFrame(
        SHAPE_TRIANGLE, 0, b,
        [&] { return G_D3D_RenderTriangle(x1, y1, x2, y2, x3, y3, (int)colour, fill); },
        [&] { return SoftTriangle(x1, y1, x2, y2, x3, y3, colour, fill); });
}

int PutPointUnlocked(int x, int y, unsigned int colour)
{
    if (Blocked()) return 0;
    RECT b = {x, y, RectEdge(x + 1LL), RectEdge(y + 1LL)};
    return RunShapeFrame(
        SHAPE_POINT, 1, b, [&] { return G_D3D_RenderPoint(x, y, (int)colour); },
        [&] { return SoftPixel(x, y, colour); });
}

int PutPointListUnlocked(const PointListEntry *list, int count)
{
    if (Blocked()) return 0;
    if (!list || count < 0) return -1;
    // The entries are not scanned for a bound; the whole draw screen stands in. The Direct3D
    // routine receives the list as plain ints, so a change to the entry's layout affects it too. A
    // count of zero still passes through the frame.
    return RunShapeFrame(
        SHAPE_LIST, 1, WholeScreen(),
        [&] { return G_D3D_RenderPointList((const int *)list, count); },
        [&] { return Draw2DPixelList(list, count); });
}

int PutLineListUnlocked(const LineListEntry *list, int count)
{
    if (Blocked()) return 0;
    if (!list || count < 0) return -1;
    return RunShapeFrame(
        SHAPE_LIST, 1, WholeScreen(),
        [&] { return G_D3D_RenderLineList((const int *)list, count); },
        [&] { return Draw2DLineList(list, count); });
}
