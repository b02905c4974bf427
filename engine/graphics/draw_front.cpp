// The drawing front end for graphs (see draw_front.h).
#include "graphics/draw_front.h"

#include <math.h>
#include <string.h>

#include "core/log.h"
#include "core/text.h"
#include "core/memory.h"
#include "core/message_pump.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/shapes.h"
#include "image/color_format.h"
#include "memimg/soft_draw.h"
#include "movie/graph_movies.h"

namespace {

// What a graph draw does in the middle of the frame.
enum DrawKind { DRAW_AT, DRAW_AT_F, DRAW_STRETCH, DRAW_STRETCH_F, DRAW_ROTATE, DRAW_QUAD, DRAW_QUAD_F };

// Draws graphs, tiled rectangles and chip maps through either the 3-D device or the software
// routines, chosen by the graph's TextureFlag. The simple calls fill a DrawRequest and pass it to
// RunGraphDraw, which checks the handle, works out the touched rectangle and runs the back end
// between BeginFrontDraw and EndFrontDraw. Turned, pivot and part draws are reduced to those
// simple calls by changing the corners, the centre or the clip. The state they share is
// DrawStateBlock; a call that changes its clip, blend graph or blend mode for one draw puts it
// back before it returns.
struct DrawRequest {
    DrawKind Kind;
    // Kind decides which fields count; the rest stay zero from the empty initialiser. Single-place
    // draws use entry 0, stretches entries 0 and 1, quads all four.
    int X[4], Y[4];        // integer corners
    float FX[4], FY[4];    // float corners
    // Read for DRAW_ROTATE only, which takes its centre from FX[0] and FY[0] even when the caller
    // gave integers.
    double Scale, Angle;
    int Trans, Turn;
};

// While this holds, the visible screen is backed by an image in memory: that image has to be
// synced before a draw and the touched rectangle flushed after it.
int FrontOnMemImgScreen()
{
    return DrawStateBlock.CurrentDrawScreen == DRAW_SCREEN_FRONT && IsMemImgScreenInUseUnlocked();
}

// The caller's float coordinates as ints, saturated at the int range (NaN gives 0).
int Truncate(float v) { return FloatToInt(v); }
// Rounds down where Truncate cuts towards zero: -0.5 gives -1 here but 0 there. Bounds need the
// lower pixel, or a draw just off the left or top would be given too small a rectangle.
int Floor(float v) { return FloatToInt(floorf(v)); }

// Turned draws pass their right edge first, so the corners are sorted: x1 = 50 and x2 = 10 give
// left 10 and right 50.
void OrderedRect(RECT *r, int x1, int y1, int x2, int y2)
{
    SetRect(r, x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
}

// Gives the screen rectangle a request may touch, with right and bottom one past the last pixel.
// It may be too large but must not be too small, since the mask and flush passes work on this
// rectangle alone.
void RequestBounds(const DrawRequest &q, const GraphRecord *g, RECT *r)
{
    switch (q.Kind) {
    case DRAW_AT: SetRect(r, q.X[0], q.Y[0], q.X[0] + g->Width, q.Y[0] + g->Height); break;
    // At fractional places the 3-D device fills the pixels whose centres the graph covers, up to
    // the one under the far edge, one further than the truncated corner gives: the bound runs from
    // the pixel under the near edge to one past the pixel under the far edge.
    case DRAW_AT_F:
        // A graph 32 wide at x = 10.5 gives left 10 and right 10 + 32 + 1 = 43, so pixels 10 to 42
        // are covered. The sum is made in 64 bits, so a far-off place cannot wrap.
        SetRect(r, Floor(q.FX[0]), Floor(q.FY[0]), RectEdge((long long)Floor(q.FX[0]) + g->Width + 1),
                RectEdge((long long)Floor(q.FY[0]) + g->Height + 1));
        break;
    case DRAW_STRETCH: OrderedRect(r, q.X[0], q.Y[0], q.X[1], q.Y[1]); break;
    case DRAW_STRETCH_F:
        OrderedRect(r, Floor(q.FX[0]), Floor(q.FY[0]), Floor(q.FX[1]), Floor(q.FY[1]));
        // One is added after the sorting, so it widens the far side even when the corners came
        // swapped. The 1LL keeps the sum in 64 bits when the edge is already at the end of the int
        // range.
        r->right = RectEdge(r->right + 1LL);
        r->bottom = RectEdge(r->bottom + 1LL);
        break;
    case DRAW_ROTATE: {
        // An odd size splits unevenly: a width of 33 gives 16 to the left of the centre and 17 to
        // the right, so the full width stays covered.
        int hw = g->Width / 2, hh = g->Height / 2;
        float c = cosf((float)q.Angle), s = sinf((float)q.Angle), sc = (float)q.Scale;
        float corners[4][2] = {{(float)-hw, (float)-hh}, {(float)(g->Width - hw), (float)-hh},
                               {(float)-hw, (float)(g->Height - hh)}, {(float)(g->Width - hw), (float)(g->Height - hh)}};
        float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
        for (int i = 0; i < 4; i++) {
            // Each corner, taken from the centre, is rotated, scaled and then moved to the
            // request's place. With y running down, a positive angle turns clockwise: at a quarter
            // turn the offset (10, 0) becomes (0, 10).
            float px = q.FX[0] + sc * (corners[i][0] * c - corners[i][1] * s);
            float py = q.FY[0] + sc * (corners[i][0] * s + corners[i][1] * c);
            minX = px < minX ? px : minX;
            minY = py < minY ? py : minY;
            maxX = px > maxX ? px : maxX;
            maxY = py > maxY ? py : maxY;
        }
        // Five pixels are added on every side as a margin for rounding and edge pixels. A 32 by 32
        // graph at (100, 100) with scale 1 and angle 0 spans 84 to 116 and gets the bound 79 to
        // 121.
        SetRect(r, FloatToInt(minX - 5), FloatToInt(minY - 5), FloatToInt(maxX + 5), FloatToInt(maxY + 5));
        break;
    }
    case DRAW_QUAD:
    case DRAW_QUAD_F: {
        int xs[4], ys[4];
        for (int i = 0; i < 4; i++) {
            xs[i] = q.Kind == DRAW_QUAD ? q.X[i] : Truncate(q.FX[i]);
            ys[i] = q.Kind == DRAW_QUAD ? q.Y[i] : Truncate(q.FY[i]);
        }
        // Starting from corner 0 rather than from zeros keeps the screen origin out of the bound
        // when the quad lies far from it.
        SetRect(r, xs[0], ys[0], xs[0], ys[0]);
        for (int i = 1; i < 4; i++) {
            if (xs[i] < r->left) r->left = xs[i];
            if (ys[i] < r->top) r->top = ys[i];
            if (xs[i] > r->right) r->right = xs[i];
            if (ys[i] > r->bottom) r->bottom = ys[i];
        }
        // The quad's rightmost and lowest corner pixels are filled too: the bound's right and
        // bottom edges lie one past them.
        r->right = RectEdge(r->right + 1LL);
        r->bottom = RectEdge(r->bottom + 1LL);
        // A quad wholly left of or above the screen would have a negative far edge; it is raised
        // to 0, which still covers no visible pixel.
        if (r->right < 0) r->right = 0;
        if (r->bottom < 0) r->bottom = 0;
        break;
    }
    }
}

// Passes the request to the device routine for its kind. The plain and stretch kinds share a
// routine between integer and float callers and tell them apart by the last argument, 1 or 0.
int CallD3D(const DrawRequest &q, int graph)
{
    switch (q.Kind) {
    case DRAW_AT: return G_D3D_RenderGraphAt((float)q.X[0], (float)q.Y[0], graph, q.Trans, 1);
    case DRAW_AT_F: return G_D3D_RenderGraphAt(q.FX[0], q.FY[0], graph, q.Trans, 0);
    case DRAW_STRETCH:
        return G_D3D_RenderGraphStretched((float)q.X[0], (float)q.Y[0], (float)q.X[1], (float)q.Y[1], graph, q.Trans, 1);
    case DRAW_STRETCH_F: return G_D3D_RenderGraphStretched(q.FX[0], q.FY[0], q.FX[1], q.FY[1], graph, q.Trans, 0);
    case DRAW_ROTATE: return G_D3D_RenderGraphRotated(q.FX[0], q.FY[0], q.Scale, q.Angle, graph, q.Trans, q.Turn);
    case DRAW_QUAD:
        return G_D3D_RenderGraphQuad(q.X[0], q.Y[0], q.X[1], q.Y[1], q.X[2], q.Y[2], q.X[3], q.Y[3], graph, q.Trans);
    case DRAW_QUAD_F:
        return G_D3D_RenderGraphQuadFloat(q.FX[0], q.FY[0], q.FX[1], q.FY[1], q.FX[2], q.FY[2], q.FX[3], q.FY[3], graph,
                                          q.Trans);
    }
    return -1;
}

// The software counterpart of CallD3D, which takes the graph's record instead of its handle. For
// the plain kinds only one pair of coordinates is filled, and the last argument says which one to
// read.
int CallSoft(const DrawRequest &q, GraphRecord *g)
{
    switch (q.Kind) {
    case DRAW_AT: return Draw2DGraphF(0.0f, 0.0f, q.X[0], q.Y[0], g, q.Trans, 1);
    case DRAW_AT_F: return Draw2DGraphF(q.FX[0], q.FY[0], 0, 0, g, q.Trans, 0);
    case DRAW_STRETCH: return SoftStretchGraph(q.X[0], q.Y[0], q.X[1], q.Y[1], g, q.Trans, -1);
    case DRAW_STRETCH_F: return SoftStretchGraphF(q.FX[0], q.FY[0], q.FX[1], q.FY[1], g, q.Trans, -1);
    case DRAW_ROTATE: return SoftRotateGraph(q.FX[0], q.FY[0], q.Scale, q.Angle, g, q.Trans, q.Turn);
    case DRAW_QUAD: return SoftQuadGraph(q.X[0], q.Y[0], q.X[1], q.Y[1], q.X[2], q.Y[2], q.X[3], q.Y[3], g, q.Trans);
    case DRAW_QUAD_F:
        return SoftQuadGraphF(q.FX[0], q.FY[0], q.FX[1], q.FY[1], q.FX[2], q.FY[2], q.FX[3], q.FY[3], g, q.Trans);
    }
    return -1;
}

// The blend graph must cover the graph drawn.
int BlendGraphFits(const GraphRecord *g)
{
    int mask = DrawStateBlock.BlendMaskGraph;
    // With -1 no blend graph is set, so any graph passes.
    if (mask == -1) return 1;
    GraphRecord *m = FindGraphRecordUnlocked(mask);
    // A blend graph whose handle no longer holds fails the test, and the draw with it.
    return m && m->Width >= g->Width && m->Height >= g->Height;
}

// The common path of the plain, stretch, rotate and quad draws. It returns -1 for a bad handle, a
// blend graph that is too small or a movie shown by overlay, and otherwise what the back end
// returns.
int RunGraphDraw(const DrawRequest &q, int graph)
{
    DrawStateRecord &ds = DrawStateBlock;
    // Tested before the handle is looked up, so with drawing off even a bad handle gives 0.
    if (ds.ScreenLockedFlag || ds.DrawClipEmpty) return 0;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    if (!BlendGraphFits(g)) return -1;
    WaitUntilActive();
    int texture = g->Flags.TextureFlag;
    RECT rect = {0, 0, 0, 0};
    // The rectangle stays empty when nothing will read it. NeedsDrawBounds must therefore cover
    // every pass below that uses rect; a new one has to be added to its test.
    if (NeedsDrawBounds(texture)) RequestBounds(q, g, &rect);
    if (g->Movie != -1) {
        RefreshMovieFrame(graph, 0);
        // A movie on a hardware overlay is shown by the display, not drawn.
        if (q.Kind <= DRAW_STRETCH_F) {
            int integer = q.Kind == DRAW_AT || q.Kind == DRAW_STRETCH;
            int x = integer ? q.X[0] : Truncate(q.FX[0]), y = integer ? q.Y[0] : Truncate(q.FY[0]);
            int width = RectEdge(integer ? (long long)q.X[1] - q.X[0] : (long long)Truncate(q.FX[1]) - Truncate(q.FX[0]));
            // Whole-number scale: a 320 wide movie stretched to 640 gives 2, stretched to 500
            // gives 1. The plain kinds have no second corner, so their width is meaningless and
            // the scale is fixed at 1. A zero graph width gives 0 instead of dividing.
            int scale = q.Kind == DRAW_AT || q.Kind == DRAW_AT_F ? 1 : (g->Width ? width / g->Width : 0);
            // Leaves before BeginFrontDraw, so no mask pass is left open.
            if (ShowGraphMovieOverlay(graph, x, y, scale)) return -1;
        }
    }
    BeginFrontDraw(&rect);
    int result;
    if (texture) {
        // Remembered now because BlendBoxBeforeDraw switches the blend mode; a second test of
        // BlendKind after the draw would not match, and the closing box would be left out.
        int subtract = ds.Soft.BlendKind == BLEND_KIND_SUB;
        if (subtract) BlendBoxBeforeDraw(&rect);
        result = CallD3D(q, graph);
        if (subtract) BlendBoxAfterDraw(&rect);
    } else {
        result = CallSoft(q, g);
    }
    // Runs even when the back end failed, so that every begun mask pass is ended.
    EndFrontDraw(&rect);
    return result;
}

}  // namespace

// The subtract boxes are drawn only around device draws, which is why that blend kind counts only
// with d3d set. The other two conditions are the ones BeginFrontDraw and EndFrontDraw test.
int NeedsDrawBounds(int d3d)
{
    const DrawStateRecord &ds = DrawStateBlock;
    return (ds.Soft.BlendKind == BLEND_KIND_SUB && d3d) || ds.MaskActive ||
           (ds.CurrentDrawScreen == DRAW_SCREEN_FRONT && IsMemImgScreenInUseUnlocked());
}

void BeginFrontDraw(const RECT *rect)
{
    // The front image is brought up to date first: the mask pass copies it.
    if (FrontOnMemImgScreen()) SyncFrontMemImgFromPrimary();
    if (DrawStateBlock.MaskActive) BeginMaskDraw2D(rect->left, rect->top, rect->right, rect->bottom);
}

// Undoes BeginFrontDraw in reverse: the mask pass ends first, so that the flush carries its result
// to the screen.
void EndFrontDraw(const RECT *rect)
{
    if (DrawStateBlock.MaskActive) EndMaskDraw2D(rect->left, rect->top, rect->right, rect->bottom);
    if (FrontOnMemImgScreen()) FlushFrontMemImgRect(rect);
}

namespace {

// Draws a white box over the rectangle in subtractive blend at level 255. The brightness is put
// back, but the blend state is left changed, so both callers save the level first and set the mode
// afterwards.
void DrawInvertBox(const RECT *rect)
{
    DrawStateRecord &ds = DrawStateBlock;
    int white = PackColorUnlocked(255, 255, 255);
    unsigned tint = ds.Soft.TintColor;
    // The box has to be pure white, so a tint is lifted for its duration. Only the low 24 bits are
    // compared, yet the whole saved value is put back.
    if ((tint & 0xFFFFFF) != 0xFFFFFF) {
        SetBrightnessPacked(0xFFFFFF);
        RefreshD3DDiffuseColor();
    }
    // Skipped when the state is already right, as it is before a draw at level 255; after the
    // draw, the mode is 5 and has to be switched back.
    if (!ds.ScreenLockedFlag && (ds.Soft.BlendKind != BLEND_KIND_SUB || ds.Soft.BlendLevel != 255)) {
        WaitUntilActive();
        ds.Soft.BlendKind = BLEND_KIND_SUB;
        ds.Soft.BlendLevel = 255;
        RefreshD3DDiffuseForBlend(BLEND_KIND_SUB, 255);
    }
    G_D3D_RenderBox(rect->left, rect->top, rect->right, rect->bottom, white);
    if ((tint & 0xFFFFFF) != 0xFFFFFF) {
        SetBrightnessPacked(tint);
        RefreshD3DDiffuseColor();
    }
}

}  // namespace

void BlendBoxBeforeDraw(const RECT *rect)
{
    // Read before the box, which overwrites it with 255: a draw at level 128 would otherwise go on
    // at full strength.
    int level = DrawStateBlock.Soft.BlendLevel;
    DrawInvertBox(rect);
    SetBlendModeUnlocked(5, level);
}

// Repeats the box over the finished draw, then returns to subtractive blend at the level the draw
// ran with, so the next draw starts from the state this one found.
void BlendBoxAfterDraw(const RECT *rect)
{
    int level = DrawStateBlock.Soft.BlendLevel;
    DrawInvertBox(rect);
    SetBlendModeUnlocked(BLEND_KIND_SUB, level);
}

int PutGraphUnlocked(int x, int y, int graph, int trans)
{
    DrawRequest q = {};
    q.Kind = DRAW_AT;
    q.X[0] = x;
    q.Y[0] = y;
    q.Trans = trans;
    return RunGraphDraw(q, graph);
}

int PutGraphFUnlocked(float x, float y, int graph, int trans)
{
    DrawRequest q = {};
    q.Kind = DRAW_AT_F;
    q.FX[0] = x;
    q.FY[0] = y;
    q.Trans = trans;
    return RunGraphDraw(q, graph);
}

// The corners go on unsorted, because their order tells the back end to mirror; only the bounds
// sort them.
int PutGraphStretchUnlocked(int x1, int y1, int x2, int y2, int graph, int trans)
{
    DrawRequest q = {};
    q.Kind = DRAW_STRETCH;
    q.X[0] = x1, q.Y[0] = y1, q.X[1] = x2, q.Y[1] = y2;
    q.Trans = trans;
    return RunGraphDraw(q, graph);
}

int PutGraphStretchFUnlocked(float x1, float y1, float x2, float y2, int graph, int trans)
{
    DrawRequest q = {};
    q.Kind = DRAW_STRETCH_F;
    q.FX[0] = x1, q.FY[0] = y1, q.FX[1] = x2, q.FY[1] = y2;
    q.Trans = trans;
    return RunGraphDraw(q, graph);
}

int PutGraphRotateFUnlocked(float x, float y, double scale, double angle, int graph, int trans, int turn)
{
    DrawRequest q = {};
    q.Kind = DRAW_ROTATE;
    q.FX[0] = x, q.FY[0] = y;
    q.Scale = scale, q.Angle = angle;
    q.Trans = trans, q.Turn = turn;
    return RunGraphDraw(q, graph);
}

// There is no integer rotate kind. Whole numbers up to 16,777,216 pass through float unchanged.
int PutGraphRotateUnlocked(int x, int y, double scale, double angle, int graph, int trans, int turn)
{
    return PutGraphRotateFUnlocked((float)x, (float)y, scale, angle, graph, trans, turn);
}

int PutGraphQuadUnlocked(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int trans)
{
    // The back ends take the corners top-left, top-right, bottom-left, bottom-right.
    DrawRequest q = {};
    q.Kind = DRAW_QUAD;
    // The caller goes round the outline, so the last two corners change places: (0,0), (10,0),
    // (10,10), (0,10) is stored with (0,10) third and (10,10) fourth.
    q.X[0] = x1, q.Y[0] = y1, q.X[1] = x2, q.Y[1] = y2, q.X[2] = x4, q.Y[2] = y4, q.X[3] = x3, q.Y[3] = y3;
    q.Trans = trans;
    return RunGraphDraw(q, graph);
}

int PutGraphQuadFUnlocked(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                          int trans)
{
    DrawRequest q = {};
    q.Kind = DRAW_QUAD_F;
    q.FX[0] = x1, q.FY[0] = y1, q.FX[1] = x2, q.FY[1] = y2, q.FX[2] = x4, q.FY[2] = y4, q.FX[3] = x3, q.FY[3] = y3;
    q.Trans = trans;
    return RunGraphDraw(q, graph);
}

// Mirrors by a stretch at the graph's own size with left and right exchanged: 32 wide at x = 100
// runs from 132 to 100.
int PutGraphTurnUnlocked(int x, int y, int graph, int trans)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    // Comes before the null test, so the results agree with RunGraphDraw: 0 while drawing is off,
    // -1 for a bad handle otherwise.
    if (DrawStateBlock.ScreenLockedFlag || DrawStateBlock.DrawClipEmpty) return 0;
    if (!g) return -1;
    return PutGraphStretchUnlocked(x + g->Width, y, x, y + g->Height, graph, trans);
}

int PutGraphTurnFUnlocked(float x, float y, int graph, int trans)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (DrawStateBlock.ScreenLockedFlag || DrawStateBlock.DrawClipEmpty) return 0;
    if (!g) return -1;
    return PutGraphStretchFUnlocked(x + g->Width, y, x, y + g->Height, graph, trans);
}

namespace {

// The pivot draws: integer is 1 for the integer call, which draws by the integer routines when
// nothing turns or scales.
int RotatePivot(float x, float y, float cx, float cy, double scale, double angle, int graph, int trans, int turn,
                int integer)
{
    // Keeps the same rule for results, as the size below is needed before RunGraphDraw can make
    // its own checks.
    if (!FindGraphRecordUnlocked(graph)) return DrawStateBlock.ScreenLockedFlag || DrawStateBlock.DrawClipEmpty ? 0 : -1;
    int w = 0, h = 0;
    QueryGraphSizeUnlocked(graph, &w, &h);
    if (angle == 0.0) {
        if (scale == 1.0) {
            if (integer) {
                // Both values are made whole before the subtraction, which is done in 64 bits so
                // that distant places do not wrap.
                int ix = RectEdge((long long)FloatToInt(x) - FloatToInt(cx));
                int iy = RectEdge((long long)FloatToInt(y) - FloatToInt(cy));
                return turn ? PutGraphTurnUnlocked(ix, iy, graph, trans) : PutGraphUnlocked(ix, iy, graph, trans);
            }
            return turn ? PutGraphTurnFUnlocked(x - cx, y - cy, graph, trans) : PutGraphFUnlocked(x - cx, y - cy, graph, trans);
        }
        // Scaling alone needs no rotation, only a stretch whose edges keep the pivot on x. With x
        // = 100, cx = 8, scale 2 and w = 32 the edges are 84 and 148. A turn swaps them, so the
        // mirrored graph fills the same box.
        double left = x - scale * cx, top = y - scale * cy;
        double right = left + scale * w, bottom = top + scale * h;
        if (turn) return PutGraphStretchFUnlocked((float)right, (float)top, (float)left, (float)bottom, graph, trans);
        return PutGraphStretchFUnlocked((float)left, (float)top, (float)right, (float)bottom, graph, trans);
    }
    // The rotate call wants the centre, so the offset from pivot to centre is scaled, rotated and
    // added to x, y. A 32 by 32 graph with its pivot at 0, 0 and scale 2 has the offset (32, 32);
    // a quarter turn puts the centre at x - 32, y + 32.
    float dx = (float)(scale * (w * 0.5 - cx)), dy = (float)(scale * (h * 0.5 - cy));
    float c = cosf((float)angle), s = sinf((float)angle);
    return PutGraphRotateFUnlocked(x + c * dx - s * dy, y + c * dy + s * dx, scale, angle, graph, trans, turn);
}

}  // namespace

int PutGraphRotatePivotUnlocked(int x, int y, int cx, int cy, double scale, double angle, int graph, int trans,
                                int turn)
{
    return RotatePivot((float)x, (float)y, (float)cx, (float)cy, scale, angle, graph, trans, turn, 1);
}

int PutGraphRotatePivotFUnlocked(float x, float y, float cx, float cy, double scale, double angle, int graph,
                                 int trans, int turn)
{
    return RotatePivot(x, y, cx, cy, scale, angle, graph, trans, turn, 0);
}

// Draws the whole graph, shifted so that the wanted part falls on x, y, and lets the narrowed clip
// cut off the rest. With x = 100, srcX = 32 and width = 16 the clip runs from 100 to 116 and the
// graph starts at 68.
int PutGraphRectUnlocked(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turn)
{
    SavedDrawClip saved;
    SaveDrawClip(&saved);
    // The part's far edges are held in 64 bits: a part of any size ends where the int range does.
    NarrowDrawClip(&saved, x, y, RectEdge((long long)x + width), RectEdge((long long)y + height));
    int result;
    if (turn) {
        GraphRecord *g = FindGraphRecordUnlocked(graph);
        // Mirroring counts columns from the other side. For a graph 64 wide with the numbers
        // above, the start is 100 + 32 + 16 - 64 = 84, which puts source column 47 at 100 and
        // column 32 at 115.
        result = g ? PutGraphTurnUnlocked(RectEdge((long long)x + srcX + width - g->Width), RectEdge((long long)y - srcY),
                                          graph, trans)
                   : -1;
    } else {
        result = PutGraphUnlocked(RectEdge((long long)x - srcX), RectEdge((long long)y - srcY), graph, trans);
    }
    // Reached from every branch, a bad handle included, so the narrowed clip never outlives the
    // call.
    RestoreDrawClip(&saved);
    return result;
}

int PutGraphRectStretchUnlocked(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth, int srcHeight,
                                int graph, int trans)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    // Guards the divisions that form the scale below, and leaves before the clip is touched.
    if (srcWidth == 0 || srcHeight == 0) return 0;
    SavedDrawClip saved;
    SaveDrawClip(&saved);
    int L = x1 < x2 ? x1 : x2, R = x1 < x2 ? x2 : x1, T = y1 < y2 ? y1 : y2, B = y1 < y2 ? y2 : y1;
    NarrowDrawClip(&saved, L, T, R, B);
    // Formed from the sorted edges, so a positive source size gives a positive scale; mirroring is
    // handled by the branches below.
    double sx = ((double)R - L) / srcWidth, sy = ((double)B - T) / srcHeight;
    // The scaled offsets can pass the int range: they are held in 64 bits and the edges saturated.
    auto scaled = [](double v) { return (long long)DoubleToInt(v); };
    long long left, right, top, bottom;
    // The whole graph is stretched so that its part fills the clip. For a graph 64 wide, part 16
    // to 48 onto 100 to 164 has scale 2 and edges 68 and 196. With the destination corners swapped
    // the edges come out as 196 and 68, which makes the stretch mirror.
    if (x2 < x1) {
        left = R + scaled(srcX * sx);
        right = R - scaled((g->Width - srcX) * sx);
    } else {
        left = L - scaled(srcX * sx);
        right = L + scaled((g->Width - srcX) * sx);
    }
    if (y2 < y1) {
        top = B + scaled(srcY * sy);
        bottom = B - scaled((g->Height - srcY) * sy);
    } else {
        top = T - scaled(srcY * sy);
        bottom = T + scaled((g->Height - srcY) * sy);
    }
    int result = PutGraphStretchUnlocked(RectEdge(left), RectEdge(top), RectEdge(right), RectEdge(bottom), graph, trans);
    RestoreDrawClip(&saved);
    return result;
}

int PutGraphRectRotateUnlocked(int x, int y, int srcX, int srcY, int width, int height, double scale, double angle,
                               int graph, int trans, int turn)
{
    // A clip could not cut a rotated part, as its edges are no longer upright, so the part is made
    // into a temporary graph.
    int part = CutOutGraphUnlocked(srcX, srcY, width, height, graph);
    if (part == -1) return -1;
    PutGraphRotateFUnlocked((float)x, (float)y, scale, angle, part, trans, turn);
    // The temporary graph belongs to this call and is released whatever the draw returned.
    ReleaseGraphUnlocked(part, 0);
    return 0;
}

int PutGraphBlendUnlocked(int x, int y, int graph, int trans, int blendGraph, int borderLevel, int borderRange)
{
    DrawStateRecord &ds = DrawStateBlock;
    // Copied before the next call replaces them; all three values are needed to restore the
    // earlier blend graph.
    int savedGraph = ds.BlendMaskGraph, savedBorder = ds.BlendMaskParams[0], savedRange = ds.BlendMaskParams[1];
    SetBlendMaskGraphUnlocked(blendGraph, borderLevel, borderRange);
    PutGraphUnlocked(x, y, graph, trans);
    SetBlendMaskGraphUnlocked(savedGraph, savedBorder, savedRange);
    return 0;
}

int PutGraphTiledRectUnlocked(int left, int top, int right, int bottom, int offsetX, int offsetY, double scale,
                              double angle, int graph, int trans)
{
    DrawStateRecord &ds = DrawStateBlock;
    if (ds.ScreenLockedFlag || ds.DrawClipEmpty) return 0;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    WaitUntilActive();
    // The corners are ordered once, here: the mask passes and the front flush need the ordered
    // rectangle as much as the back ends do.
    RECT rect = {left, top, right, bottom};
    NormalizeRect(&rect);
    // The sorted corners are copied back so that the back ends and the surrounding passes work on
    // the same rectangle.
    left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    BeginFrontDraw(&rect);
    int result;
    if (g->Flags.TextureFlag) {
        int subtract = ds.Soft.BlendKind == BLEND_KIND_SUB;
        if (subtract) BlendBoxBeforeDraw(&rect);
        result = G_D3D_RenderGraphTiledRect(left, top, right, bottom, offsetX, offsetY, scale, angle, graph, trans);
        if (subtract) BlendBoxAfterDraw(&rect);
    } else {
        result = Draw2DGraphRect(left, top, right, bottom, offsetX, offsetY, scale, angle, g, trans);
    }
    EndFrontDraw(&rect);
    return result;
}

// Draws the whole map as one operation, with one mask pass and one flush around all the cells.
int DrawChipMapUnlocked(int x, int y, int columns, int rows, const int *map, int mapPitch, int chipCount,
                        const int *chips, int trans)
{
    DrawStateRecord &ds = DrawStateBlock;
    if (ds.ScreenLockedFlag || ds.DrawClipEmpty) return 0;
    if (!chips || chipCount < 1 || !map) return -1;
    GraphRecord *first = FindGraphRecordUnlocked(chips[0]);
    if (!first) return -1;
    WaitUntilActive();
    // Allocated before BeginFrontDraw, so a failure can return without leaving a pass open.
    GraphRecord **records = (GraphRecord **)TrackedAllocUnlocked(sizeof(GraphRecord *) * chipCount, __FILE__, __LINE__);
    if (!records) {
        WriteLog("メモリの確保に失敗しました in DrawChipMap\n");
        return -1;
    }
    // A chip whose handle no longer holds is left out (its cells stay empty).
    for (int i = 0; i < chipCount; i++) records[i] = FindGraphRecordUnlocked(chips[i]);
    // Chips sit at steps of the first chip's size, but each is drawn at its own size: a larger
    // one in the last column or row reaches past the steps.
    long long reachW = first->Width, reachH = first->Height;
    for (int i = 0; i < chipCount; i++) {
        // The first record was checked above, but later ones may be null and have no size to read.
        if (!records[i]) continue;
        if (records[i]->Width > reachW) reachW = records[i]->Width;
        if (records[i]->Height > reachH) reachH = records[i]->Height;
    }
    // Ten columns of a first chip 32 wide, with the widest chip at 48, reach 10 * 32 + 16 = 336
    // pixels from x.
    RECT rect = {x, y, RectEdge(x + (long long)columns * first->Width + (reachW - first->Width)),
                 RectEdge(y + (long long)rows * first->Height + (reachH - first->Height))};
    BeginFrontDraw(&rect);
    int result;
    // The first chip decides the back end for the whole map. The device takes the handles, the
    // software routine the records looked up here.
    if (first->Flags.TextureFlag) {
        int subtract = ds.Soft.BlendKind == BLEND_KIND_SUB;
        if (subtract) BlendBoxBeforeDraw(&rect);
        result = G_D3D_RenderChipMap(x, y, columns, rows, map, mapPitch, chipCount, chips, trans);
        if (subtract) BlendBoxAfterDraw(&rect);
    } else {
        result = Draw2DChipMap(x, y, columns, rows, map, mapPitch, chipCount, records, trans);
    }
    EndFrontDraw(&rect);
    TrackedFreeUnlocked(records);
    return result;
}

// Cuts the window to the map, moves the drawing place to match, and passes the remaining block to
// DrawChipMapUnlocked.
int DrawChipMapWindowUnlocked(int mapWidth, int mapHeight, const int *map, int chipCount, const int *chips, int trans,
                              int windowX, int windowY, int windowWidth, int windowHeight, int x, int y)
{
    if (!chips || chipCount < 1) return -1;
    GraphRecord *first = FindGraphRecordUnlocked(chips[0]);
    if (!first) return DrawStateBlock.ScreenLockedFlag || DrawStateBlock.DrawClipEmpty ? 0 : -1;
    long long cw = first->Width, ch = first->Height;
    // The window is cut to the map in 64 bits, so that no size or place wraps past it.
    long long wx = windowX, wy = windowY, ww = windowWidth, wh = windowHeight, dx = x, dy = y;
    // A window from column 95 and 10 wide on a map of 100 columns is cut to 5.
    if (wx + ww > mapWidth) ww = mapWidth - wx;
    if (wy + wh > mapHeight) wh = mapHeight - wy;
    // A window that starts left of (or above) the map starts drawing further right (down).
    if (wx < 0) {
        // With windowX = -3 and chips 32 wide, drawing starts 96 pixels further right, the width
        // loses 3 columns and the block starts at column 0.
        dx += -wx * cw;
        ww -= -wx;
        wx = 0;
    }
    if (wy < 0) {
        dy += -wy * ch;
        wh -= -wy;
        wy = 0;
    }
    // Past this test the block lies inside the map, so the start index and the narrowing to int
    // below stay in range.
    if (ww <= 0 || wh <= 0) return 0;
    // The pointer is moved to the block's first cell while the pitch stays the full map width, so
    // each row still steps over the cells outside the window.
    return DrawChipMapUnlocked(RectEdge(dx), RectEdge(dy), (int)ww, (int)wh, map + (ptrdiff_t)(wx + mapWidth * wy),
                               mapWidth, chipCount, chips, trans);
}

int EraseDrawScreenUnlocked()
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    WaitUntilActive();
    // The device's target is cleared only while the device is in use; the 2-D clear below runs in
    // both cases.
    if (GraphSettings.D3DInUse) ClearD3DDrawTargetGraph();
    Draw2DClear();
    if (FrontOnMemImgScreen()) {
        int width, height;
        GetScreenSizeUnlocked(&width, &height);
        // Clearing touches every pixel, so the whole screen is flushed instead of a draw's bounds.
        RECT all = {0, 0, width, height};
        FlushFrontMemImgRect(&all);
    }
    return 0;
}
