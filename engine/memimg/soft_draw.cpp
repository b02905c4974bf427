// Software graph and shape draws at screen level (see soft_draw.h).
#include "memimg/soft_draw.h"

#include <limits.h>
#include <math.h>

#include "core/text.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/shapes.h"
#include "graphics/surface_2d.h"

namespace {

// A graph's first 2-D surface record (or the given one) and the memory image it shows on
// memory-image screens.
Surface2DRecord *SourceRecord(GraphRecord *graph, int surface2D)
{
    if (surface2D != -1) return FindSurface2D(surface2D);
    if (!graph || graph->SurfaceDataCount < 1) return NULL;
    Surface2DRecord *r = FindSurface2D(graph->SurfaceData[0]);
    return r && FindImageSurface(r->ImageSurface) ? r : NULL;
}

// Bounding rectangle of points, right and bottom exclusive so the last row and column count.
struct Bounds {
    RECT R = {1000000, 1000000, -1000000, -1000000};
    void Take(int x, int y)
    {
        if (x < R.left) R.left = x;
        if (y < R.top) R.top = y;
        if (RectEdge(x + 1LL) > R.right) R.right = RectEdge(x + 1LL);
        if (RectEdge(y + 1LL) > R.bottom) R.bottom = RectEdge(y + 1LL);
    }
};

// Runs a flat shape: on memory-image screens draw() gets the target image; on surfaces the
// bounding rectangle is locked and draw() gets the working image and the converted colour.
template <class Draw>
int RunShape(const RECT &bound, unsigned int colour, Draw draw)
{
    if (!GetDirectDrawUnlocked()) return -1;
    if (IsSoftScreenMode()) {
        MEMIMG *dest = SoftDrawDestMemImg();
        if (!dest) return -1;
        draw(dest, SoftTargetColour(dest, colour));
        return 0;
    }
    PrepareSurfaceDraw();
    if (BeginSurfaceSoftDraw(NULL, 0, NULL, &bound, 1, &colour, NULL) < 0) return -1;
    draw(SoftDrawWork.Dest, SoftTargetColour(SoftDrawWork.Dest, colour));
    EndSurfaceSoftDraw();
    return 0;
}

// On memory-image screens: the source image of a record and the destination; false when either
// is missing.
bool MemImgScreenPair(Surface2DRecord *record, MEMIMG *view, MEMIMG **src, MEMIMG **dest)
{
    *src = record ? Surface2DRecordMemImg(record, view) : NULL;
    *dest = SoftDrawDestMemImg();
    return (!record || *src) && *dest && SoftSourceFits(*dest, *src);
}

// On surfaces, after BeginSurfaceSoftDraw: false (the draw ended) when the working images cannot
// be drawn one into the other.
bool SurfacePairFits()
{
    if (SoftSourceFits(SoftDrawWork.Dest, SoftDrawWork.Source)) return true;
    EndSurfaceSoftDraw();
    return false;
}

}  // namespace

int SoftStretchGraph(int x1, int y1, int x2, int y2, GraphRecord *graph, int trans, int surface2D)
{
    if (!GetDirectDrawUnlocked()) return -1;
    Surface2DRecord *record = SourceRecord(graph, surface2D);
    if (!record) return -1;
    int rect[4] = {x1, y1, x2, y2};
    BlendMaskUse blend;
    MEMIMG *mask = blend.Mask;
    if (IsSoftScreenMode()) {
        MEMIMG view, *src, *dest;
        if (!MemImgScreenPair(record, &view, &src, &dest)) return -1;
        PasteStretchMemImg(dest, src, rect, trans, mask);
        return 0;
    }
    PrepareSurfaceDraw();
    int L = x1 < x2 ? x1 : x2, R = x1 < x2 ? x2 : x1, T = y1 < y2 ? y1 : y2, B = y1 < y2 ? y2 : y1;
    int sw = surface2D != -1 || !graph ? record->Width : graph->Width;
    int sh = surface2D != -1 || !graph ? record->Height : graph->Height;
    // Corners from the float calls may lie at the ends of the int range: widths in 64 bits.
    long long width = (long long)R - L, height = (long long)B - T;
    if (width == 0 || height == 0) return -1;
    int handle = surface2D != -1 ? surface2D : graph->SurfaceData[0];
    if (width == sw && height == sh && x1 <= x2 && y1 <= y2) return Draw2DGraph(L, T, handle, trans);
    // The whole record is read: every column the stepping may sample is locked.
    RECT source = {0, 0, record->Width, record->Height};
    RECT dest = {L, T, R, B};
    if (BeginSurfaceSoftDraw(record, 0, &source, &dest, 0, NULL, NULL) < 0) return -1;
    if (!SurfacePairFits()) return -1;
    PasteStretchMemImg(SoftDrawWork.Dest, SoftDrawWork.Source, rect, trans, mask);
    EndSurfaceSoftDraw();
    return 0;
}

int SoftStretchGraphF(float x1, float y1, float x2, float y2, GraphRecord *graph, int trans, int surface2D)
{
    return SoftStretchGraph(FloatToInt(x1), FloatToInt(y1), FloatToInt(x2), FloatToInt(y2), graph, trans, surface2D);
}

int SoftTriangleGraph(const MemImgVertex *vertices, GraphRecord *graph, int trans, unsigned int colour)
{
    if (!GetDirectDrawUnlocked()) return -1;
    Surface2DRecord *record = NULL;
    if (graph) {
        record = SourceRecord(graph, -1);
        if (!record) return -1;
    }
    // Flat triangles draw without the blend mask.
    BlendMaskUse blend;
    MEMIMG *mask = graph ? blend.Mask : NULL;
    auto draw = [&](MEMIMG *dest, const MEMIMG *src, unsigned int c) {
        RasterTriangleMemImg(dest, src, vertices, trans, mask, c);
    };
    if (IsSoftScreenMode()) {
        MEMIMG view, *src, *dest;
        if (!MemImgScreenPair(record, &view, &src, &dest)) return -1;
        draw(dest, src, graph ? colour : SoftTargetColour(dest, colour));
        return 0;
    }
    PrepareSurfaceDraw();
    Bounds xy, uv;
    for (int i = 0; i < 3; i++) {
        xy.Take(vertices[i].X, vertices[i].Y);
        uv.Take(vertices[i].U, vertices[i].V);
    }
    // Texels are read up to the record's edge.
    if (record) SetRect(&uv.R, 0, 0, record->Width, record->Height);
    // Flat triangles are converted like any fill (no raw writes): the colour goes with them.
    if (BeginSurfaceSoftDraw(record, 0, record ? &uv.R : NULL, &xy.R, 0, graph ? NULL : &colour, NULL) < 0)
        return -1;
    if (!SurfacePairFits()) return -1;
    if (!graph) colour = SoftTargetColour(SoftDrawWork.Dest, colour);
    draw(SoftDrawWork.Dest, SoftDrawWork.Source, colour);
    EndSurfaceSoftDraw();
    return 0;
}

int SoftQuadGraph(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, GraphRecord *graph, int trans)
{
    if (!graph || !GetDirectDrawUnlocked()) return 0;
    Surface2DRecord *record = SourceRecord(graph, -1);
    if (!record) return 0;
    // The corners lie on pixel edges: the graph covers the pixels whose centres they enclose.
    const int corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    BlendMaskUse blend;
    if (IsSoftScreenMode()) {
        MEMIMG view, *src, *dest;
        if (MemImgScreenPair(record, &view, &src, &dest)) MapQuadMemImg(dest, src, corners, trans, blend.Mask);
        return 0;
    }
    PrepareSurfaceDraw();
    Bounds xy;
    for (int i = 0; i < 4; i++) xy.Take(corners[2 * i], corners[2 * i + 1]);
    RECT source = {0, 0, record->Width, record->Height};
    if (BeginSurfaceSoftDraw(record, 0, &source, &xy.R, 0, NULL, NULL) < 0) return 0;
    if (!SurfacePairFits()) return 0;
    MapQuadMemImg(SoftDrawWork.Dest, SoftDrawWork.Source, corners, trans, blend.Mask);
    EndSurfaceSoftDraw();
    return 0;
}

int SoftQuadGraphF(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                   GraphRecord *graph, int trans)
{
    return SoftQuadGraph(FloatToInt(x0), FloatToInt(y0), FloatToInt(x1), FloatToInt(y1), FloatToInt(x2),
                         FloatToInt(y2), FloatToInt(x3), FloatToInt(y3), graph, trans);
}

int SoftRotateGraph(float x, float y, double scale, double angle, GraphRecord *graph, int trans, int turn)
{
    if (!GetDirectDrawUnlocked()) return -1;
    Surface2DRecord *record = SourceRecord(graph, -1);
    if (!record) return -1;
    int ix = FloatToInt(x), iy = FloatToInt(y);
    BlendMaskUse blend;
    MEMIMG *mask = blend.Mask;
    if (IsSoftScreenMode()) {
        MEMIMG view, *src, *dest;
        if (!MemImgScreenPair(record, &view, &src, &dest)) return -1;
        PasteRotateMemImg(dest, src, ix, iy, (float)angle, (float)scale, trans, turn, mask);
        return 0;
    }
    PrepareSurfaceDraw();
    // The whole box the copy works in is locked: its rows start from the box's edges, so a box
    // cut to less than the screen's clip would step the source differently from a memory image.
    long long box[4];
    if (!RotateCopyBox(record->Width, record->Height, ix, iy, (float)angle, (float)scale, box)) return 0;
    RECT dest = {RectEdge(box[0]), RectEdge(box[1]), RectEdge(box[2]), RectEdge(box[3])};
    RECT source = {0, 0, record->Width, record->Height};
    if (BeginSurfaceSoftDraw(record, 0, &source, &dest, 0, NULL, NULL) < 0) return -1;
    if (!SurfacePairFits()) return -1;
    PasteRotateMemImg(SoftDrawWork.Dest, SoftDrawWork.Source, ix, iy, (float)angle, (float)scale, trans, turn, mask);
    EndSurfaceSoftDraw();
    return 0;
}

int SoftPixel(int x, int y, unsigned int colour)
{
    RECT bound = {x, y, RectEdge(x + 1LL), RectEdge(y + 1LL)};
    return RunShape(bound, colour, [&](MEMIMG *dest, unsigned int c) { PlotPixelMemImg(dest, x, y, c); });
}

int SoftLine(int x1, int y1, int x2, int y2, unsigned int colour)
{
    if (!GetDirectDrawUnlocked()) return -1;
    if (!IsSoftScreenMode() && x1 == x2 && y1 == y2) return 0;
    RECT bound = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, RectEdge((x1 < x2 ? x2 : x1) + 1LL),
                  RectEdge((y1 < y2 ? y2 : y1) + 1LL)};
    return RunShape(bound, colour, [&](MEMIMG *dest, unsigned int c) { StrokeLineMemImg(dest, x1, y1, x2, y2, c); });
}

int SoftFillBox(int x1, int y1, int x2, int y2, unsigned int colour)
{
    RECT bound = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    return RunShape(bound, colour, [&](MEMIMG *dest, unsigned int c) {
        int rect[4] = {x1, y1, x2, y2};
        FillRectMemImg(dest, rect, c);
    });
}

int SoftFrameBox(int x1, int y1, int x2, int y2, unsigned int colour)
{
    int level = DrawStateBlock.Soft.BlendLevel;
    LineListEntry lines[4] = {{x1, y1, x2 - 1, y1, colour, level},
                              {x2 - 1, y1, x2 - 1, y2 - 1, colour, level},
                              {x2 - 1, y2 - 1, x1, y2 - 1, colour, level},
                              {x1, y2 - 1, x1, y1, colour, level}};
    return Draw2DLineList(lines, 4);
}

int SoftCircle(int cx, int cy, int radius, unsigned int colour, int fill)
{
    if (!GetDirectDrawUnlocked()) return -1;
    if (!IsSoftScreenMode() && radius == 0) return 0;
    long long r = radius < 0 ? -(long long)radius : radius;
    RECT bound = {RectEdge(cx - r - 1), RectEdge(cy - r - 1), RectEdge(cx + r + 2), RectEdge(cy + r + 2)};
    return RunShape(bound, colour,
                    [&](MEMIMG *dest, unsigned int c) { PlotCircleMemImg(dest, cx, cy, radius, c, fill); });
}

void EllipseBounds(int cx, int cy, int radiusX, int radiusY, RECT *bounds)
{
    long long reachX, reachY;
    EllipseReachBoundMemImg(radiusX, radiusY, &reachX, &reachY);
    bounds->left = RectEdge(cx - reachX - 1);
    bounds->top = RectEdge(cy - reachY - 1);
    bounds->right = RectEdge(cx + reachX + 1);
    bounds->bottom = RectEdge(cy + reachY + 1);
}

int SoftEllipse(int cx, int cy, int radiusX, int radiusY, unsigned int colour, int fill)
{
    if (!GetDirectDrawUnlocked()) return -1;
    if (!IsSoftScreenMode() && (radiusX == 0 || radiusY == 0)) return 0;
    RECT bound = {0, 0, 0, 0};
    if (!IsSoftScreenMode()) EllipseBounds(cx, cy, radiusX, radiusY, &bound);
    return RunShape(bound, colour,
                    [&](MEMIMG *dest, unsigned int c) { PlotEllipseMemImg(dest, cx, cy, radiusX, radiusY, c, fill); });
}

int SoftTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned int colour, int fill)
{
    if (fill == 1) {
        MemImgVertex v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
        return SoftTriangleGraph(v, NULL, 0, colour);
    }
    int level = DrawStateBlock.Soft.BlendLevel;
    LineListEntry lines[3] = {
        {x1, y1, x2, y2, colour, level}, {x2, y2, x3, y3, colour, level}, {x3, y3, x1, y1, colour, level}};
    return Draw2DLineList(lines, 3);
}
