// Untextured shapes on the 3-D device: boxes, lines, outlines and points join the vertex batch;
// triangles, lists, circles and ovals are drawn with their own calls.
#include "d3d/d3d_services.h"

#include <stdlib.h>
#include <string.h>

#include "core/memory.h"
#include "core/startup.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "image/color_format.h"
#include "memimg/memimg.h"

namespace {

// One default serves the box, line and frame entries, since those three share a signature.
int NoSoftShape5(int, int, int, int, int) { return -1; }
int NoSoftTriangle(int, int, int, int, int, int, int, int) { return -1; }
int NoSoftPixel(int, int, int) { return -1; }
int NoSoftCircle(int, int, int, int, int) { return -1; }
int NoSoftEllipse(int, int, int, int, int, int) { return -1; }

// No entry of this table is ever null, so the draw functions call through it without a check.
D3DSoftShapeOps SoftShapes = {NoSoftShape5, NoSoftShape5, NoSoftShape5, NoSoftTriangle, NoSoftPixel, NoSoftCircle,
                              NoSoftEllipse};

// The mask keeps the index in 0..3, inside D3DSlots.
int Slot() { return D3DState.CurrentSlot & 3; }

// The scene, the untextured state and the slot; null when nothing can be drawn.
D3DDeviceSlot *BeginShape()
{
    // Callers treat null as a failure and return -1. After a non-null result the caller must reach
    // EndShape, or a front-screen draw would leave its scene open.
    int slot = Slot();
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device) return NULL;
    BeginD3DScene();
    // Skipped when the slot is already untextured, so a run of shapes does not unbind the texture
    // again for each one.
    if (s->Texture) SetD3DTexture(slot, NULL);
    PrepareD3DDrawState(NULL, 0);
    return s;
}

// For a draw to the back screen this does nothing: the scene stays open and batched vertices wait
// for a later flush, so that following shapes can join them.
void EndShape()
{
    if (D3DState.DrawToFront) EndFrontD3DScene();
}

// The caller's screen colour times the diffuse colour.
unsigned int ShapeColour(int colour)
{
    int r = 0, g = 0, b = 0;
    UnpackColorForFormat(GetD3DScreenColorFormat(), (uint32_t)colour, &r, &g, &b, NULL);
    // Each channel is scaled by its diffuse channel over 255, rounded down: green 200 under
    // diffuse green 128 gives 128 * 200 / 255 = 100. Alpha comes from the diffuse colour alone,
    // since the screen colour carries none here.
    unsigned int d = D3DState.CurrentDiffuseColor;
    unsigned int dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
    return (d & 0xFF000000u) | ((dr * (unsigned)r / 255) << 16) | ((dg * (unsigned)g / 255) << 8) | (db * (unsigned)b / 255);
}

// Colour of a list entry: its own level becomes the alpha and the diffuse colour is not applied,
// unlike ShapeColour. Only the low 8 bits of level count, so 256 acts as 0.
unsigned int ListColour(unsigned int colour, int level)
{
    int r = 0, g = 0, b = 0;
    UnpackColorForFormat(GetD3DScreenColorFormat(), colour, &r, &g, &b, NULL);
    return ((unsigned int)(level & 0xFF) << 24) | ((unsigned)r << 16) | ((unsigned)g << 8) | (unsigned)b;
}

// Room for n shape vertices of the given primitive in the batch.
ShapeVertex *BatchShapes(D3DDeviceSlot *s, D3DPRIMITIVETYPE type, int n)
{
    // The caller must write exactly n vertices at the returned pointer and then call CountShapes
    // with the same n. Nothing is counted here, so a second call before that would hand out the
    // same room.
    int slot = Slot();
    if (s->BlendPending || s->TexturePending) ApplyD3DBlendState(slot);
    // A batch holds one primitive type and must not outgrow its buffer. With a capacity of 3225
    // and 3222 vertices queued, a box of 6 would reach 3228, so the batch goes out first. The new
    // type is stored only after the flush, because the queued vertices still belong to the old
    // one.
    if (s->PrimitiveType != type || s->VertexCount + n > D3DVertexKindTable[s->VertexKind].Capacity) {
        FlushD3DVertexBatch(slot);
        s->PrimitiveType = type;
    }
    return (ShapeVertex *)s->WritePointer;
}

// Takes the vertices just written into the batch. The count and the pointer must move together, 20
// bytes per vertex, or the next shape would overwrite these or leave a gap.
void CountShapes(D3DDeviceSlot *s, int n)
{
    s->VertexCount += n;
    s->WritePointer += n * (int)sizeof(ShapeVertex);
}

// Positions are final target pixels: the vertices are pre-transformed, so Rhw 1 and Z 0 keep them
// flat and untouched by any matrix. Callers add the target origin before they get here.
void Put(ShapeVertex *v, float x, float y, unsigned int colour)
{
    v->X = x;
    v->Y = y;
    v->Z = 0.0f;
    v->Rhw = 1.0f;
    v->Diffuse = colour;
}

// Draws at once, past the batch. Callers flush the batch first, otherwise shapes queued earlier
// would land on top of this one. n counts vertices, not primitives, as Direct3D 7 expects.
void DrawDirect(D3DDeviceSlot *s, D3DPRIMITIVETYPE type, ShapeVertex *v, int n)
{
    if (n > 0 && !s->NoDraw)
        s->Device->DrawPrimitive(type, D3DVertexKindTable[D3D_VERTEX_SHAPE].Format, v, (DWORD)n, 0);
}

// Points of the circle and oval outlines, drawn 40 at a time.
struct PointRun {
    D3DDeviceSlot *Slot;
    ShapeVertex V[40];
    // Stays in 0..39 between calls, because AddPoint sends a full array itself. Whoever fills the
    // run must draw the last N points.
    int N;
    unsigned int Colour;
    int Clip[4];  // moved by the target-area origin
    int Ox, Oy;
};

// Takes draw-screen coordinates and moves them to the target before the test against the moved
// clip. The clip's right and bottom are exclusive: with a clip of 0..640, column 639 is kept and
// 640 dropped.
void AddPoint(PointRun *p, int x, int y)
{
    x += p->Ox;
    y += p->Oy;
    if (x < p->Clip[0] || x > p->Clip[2] - 1 || y < p->Clip[1] || y > p->Clip[3] - 1) return;
    Put(&p->V[p->N++], (float)x, (float)y, p->Colour);
    if (p->N == 40) {
        DrawDirect(p->Slot, D3DPT_POINTLIST, p->V, 40);
        p->N = 0;
    }
}

// Rows of the filled circle and oval, each drawn once.
struct RowRun {
    D3DDeviceSlot *Slot;
    // One byte per target row, counted from row 0 of the surface and not from the clip's top.
    // StartRows allocates it and the caller frees it after the last Row.
    uint8_t *Done;
    unsigned int Colour;
    int Clip[4];
    int Ox, Oy;
};

int StartRows(RowRun *r, D3DDeviceSlot *s, unsigned int colour, const char *fatal)
{
    const DrawStateRecord &ds = DrawStateBlock;
    r->Slot = s;
    r->Colour = colour;
    r->Ox = D3DOriginX();
    r->Oy = D3DOriginY();
    // Odd entries are top and bottom and take the y origin, even ones are left and right and take
    // the x origin.
    for (int i = 0; i < 4; i++) r->Clip[i] = ds.Soft.ClipRect[i] + (i & 1 ? r->Oy : r->Ox);
    // The moved clip bottom is one past the highest row that Row accepts, so a bottom of 480 gives
    // 480 bytes for rows 0 to 479. At least one byte is asked for, to keep a null result meaning
    // failure.
    int rows = r->Clip[3] > 0 ? r->Clip[3] : 1;
    r->Done = (uint8_t *)TrackedCallocUnlocked((size_t)rows, "", 0);
    if (!r->Done) AbortEngine(fatal);
    return 0;
}

// Draws one span, both ends included, and marks its row. The first span given for a row wins and
// later ones are dropped, so a translucent fill never blends a row twice; callers must therefore
// offer the widest span of a row first.
void Row(RowRun *r, int y, int left, int right)
{
    y += r->Oy;
    left += r->Ox;
    right += r->Ox;
    if (y < r->Clip[1] || y > r->Clip[3] - 1 || right < r->Clip[0] || left > r->Clip[2] - 1 || r->Done[y]) return;
    r->Done[y] = 1;
    if (left < r->Clip[0]) left = r->Clip[0];
    // The span stops at the clip's last column: a line's end pixel is not drawn, so the end
    // goes one past it.
    if (right > r->Clip[2] - 1) right = r->Clip[2] - 1;
    ShapeVertex v[2];
    Put(&v[0], (float)left, (float)y, r->Colour);
    Put(&v[1], (float)(right + 1), (float)y, r->Colour);
    DrawDirect(r->Slot, D3DPT_LINELIST, v, 2);
}

void StartPoints(PointRun *p, D3DDeviceSlot *s, unsigned int colour)
{
    const DrawStateRecord &ds = DrawStateBlock;
    p->Slot = s;
    p->N = 0;
    p->Colour = colour;
    p->Ox = D3DOriginX();
    p->Oy = D3DOriginY();
    for (int i = 0; i < 4; i++) p->Clip[i] = ds.Soft.ClipRect[i] + (i & 1 ? p->Oy : p->Ox);
}

}  // namespace

void SetD3DSoftShapeOps(const D3DSoftShapeOps *ops)
{
    // Starts from the defaults and not from the installed table, so a null entry goes back to its
    // default and null ops clears them all.
    D3DSoftShapeOps d = {NoSoftShape5, NoSoftShape5, NoSoftShape5, NoSoftTriangle, NoSoftPixel, NoSoftCircle,
                         NoSoftEllipse};
    if (ops) {
        if (ops->FillBox) d.FillBox = ops->FillBox;
        if (ops->Line) d.Line = ops->Line;
        if (ops->FrameBox) d.FrameBox = ops->FrameBox;
        if (ops->Triangle) d.Triangle = ops->Triangle;
        if (ops->Pixel) d.Pixel = ops->Pixel;
        if (ops->Circle) d.Circle = ops->Circle;
        if (ops->Ellipse) d.Ellipse = ops->Ellipse;
    }
    SoftShapes = d;
}

const ImageColorFormat *GetD3DScreenColorFormat() { return GetScreenColorFormatUnlocked(); }

int G_D3D_RenderBox(int x1, int y1, int x2, int y2, int colour)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return SoftShapes.FillBox(x1, y1, x2, y2, colour);
    // Corners may come in any order: x 20 and 10 become 10 to 20. Right and bottom are exclusive,
    // so a box with equal edges is empty.
    int rect[4] = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    const int *clip = DrawStateBlock.Soft.ClipRect;
    for (int i = 0; i < 2; i++) {
        if (rect[i] < clip[i]) rect[i] = clip[i];
        if (rect[i + 2] > clip[i + 2]) rect[i + 2] = clip[i + 2];
    }
    // An empty or fully clipped box counts as success and leaves before a scene is begun.
    if (rect[2] <= rect[0] || rect[3] <= rect[1]) return 0;
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    unsigned int c = ShapeColour(colour);
    float ox = (float)D3DOriginX(), oy = (float)D3DOriginY();
    float l = rect[0] + ox, t = rect[1] + oy, r = rect[2] + ox, b = rect[3] + oy;
    ShapeVertex *v = BatchShapes(s, D3DPT_TRIANGLELIST, 6);
    // Two triangles that share the diagonal from top-right to bottom-left, both clockwise on the
    // screen, the winding G_D3D_RenderTriangle also keeps to.
    Put(&v[0], l, t, c);
    Put(&v[1], r, t, c);
    Put(&v[2], l, b, c);
    Put(&v[3], r, b, c);
    Put(&v[4], l, b, c);
    Put(&v[5], r, t, c);
    CountShapes(s, 6);
    EndShape();
    return 0;
}

int G_D3D_RenderLine(int x1, int y1, int x2, int y2, int colour)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return SoftShapes.Line(x1, y1, x2, y2, colour);
    // A line without length draws no pixel, because the end point is left out.
    if (x1 == x2 && y1 == y2) return 0;
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    unsigned int c = ShapeColour(colour);
    float ox = (float)D3DOriginX(), oy = (float)D3DOriginY();
    float ex = (float)x2, ey = (float)y2;
    // An upright or level line stops 0.1 short of its end, whichever way it runs: x 10 to 20 ends
    // at 19.9, and x 20 to 10 ends at 10.1. Slanted lines keep their exact end.
    if (x1 == x2) ey += y2 > y1 ? -0.1f : 0.1f;
    if (y1 == y2) ex += x2 > x1 ? -0.1f : 0.1f;
    ShapeVertex *v = BatchShapes(s, D3DPT_LINELIST, 2);
    Put(&v[0], x1 + ox, y1 + oy, c);
    Put(&v[1], ex + ox, ey + oy, c);
    CountShapes(s, 2);
    EndShape();
    return 0;
}

int G_D3D_RenderBoxFrame(int x1, int y1, int x2, int y2, int colour)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return SoftShapes.FrameBox(x1, y1, x2, y2, colour);
    if (x1 > x2 || y1 > y2) {
        int tx = x1, ty = y1;
        x1 = x2, y1 = y2, x2 = tx, y2 = ty;
    }
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    unsigned int c = ShapeColour(colour);
    float ox = (float)D3DOriginX(), oy = (float)D3DOriginY();
    // Right and bottom are exclusive in the call, so the last column and row drawn are x2 - 1 and
    // y2 - 1.
    float L = x1 + ox, T = y1 + oy, R = x2 - 1 + ox, B = y2 - 1 + oy;
    ShapeVertex *v = BatchShapes(s, D3DPT_LINELIST, 8);
    // Top, right, bottom and left edge, laid out so that no corner is drawn twice, which would
    // show when blending. For 10 to 20 in both directions the top runs from 10 to 18.9 and leaves
    // the corner at 19 to the right edge; the bottom runs to 19.9 and takes both lower corners;
    // the left starts one row down, at 11.
    const float p[8][2] = {{L, T}, {R - 0.1f, T}, {R, T}, {R, B - 0.1f}, {L, B}, {R + 0.9f, B}, {L, T + 1}, {L, B - 0.1f}};
    for (int i = 0; i < 8; i++) Put(&v[i], p[i][0], p[i][1], c);
    CountShapes(s, 8);
    EndShape();
    return 0;
}

int G_D3D_RenderPoint(int x, int y, int colour)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return SoftShapes.Pixel(x, y, colour);
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    unsigned int c = ShapeColour(colour);
    if (D3DState.CurrentDiffuseColor == 0xFFFFFFFF) c |= 0xFF000000u;
    ShapeVertex *v = BatchShapes(s, D3DPT_POINTLIST, 1);
    Put(v, (float)(x + D3DOriginX()), (float)(y + D3DOriginY()), c);
    CountShapes(s, 1);
    EndShape();
    return 0;
}

int G_D3D_RenderTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return SoftShapes.Triangle(x1, y1, x2, y2, x3, y3, colour, fill);
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    FlushD3DVertexBatch(Slot());
    unsigned int c = ShapeColour(colour);
    float ox = (float)D3DOriginX(), oy = (float)D3DOriginY();
    // Brings the corners into clockwise order on the screen, where y grows downwards. For (0,0),
    // (10,0), (0,10) the value is 10 * 10 - 0 = 100 and the order stays; with the last two
    // exchanged it is -100 and they are swapped back. Corners on one line give 0 and are swapped
    // too, which does no harm.
    if ((long long)(y3 - y1) * (x2 - x1) - (long long)(y2 - y1) * (x3 - x1) <= 0) {
        int tx = x2, ty = y2;
        x2 = x3, y2 = y3, x3 = tx, y3 = ty;
    }
    ShapeVertex v[4];
    Put(&v[0], x1 + ox, y1 + oy, c);
    Put(&v[1], x2 + ox, y2 + oy, c);
    Put(&v[2], x3 + ox, y3 + oy, c);
    // The outline is a strip, so the first corner is repeated as a fourth vertex to close it; the
    // filled form uses only three.
    v[3] = v[0];
    DrawDirect(s, fill ? D3DPT_TRIANGLELIST : D3DPT_LINESTRIP, v, fill ? 3 : 4);
    EndShape();
    return 0;
}

// The two lists: each entry gives per vertices, sent 1,000 vertices a call.
template <class Fill> static int DrawList(D3DPRIMITIVETYPE type, int count, int per, Fill fill)
{
    if (!D3DState.Object) return -1;
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    FlushD3DVertexBatch(Slot());
    // Static to keep 20,000 bytes off the stack. The buffer is shared by successive calls, which
    // the engine lock keeps apart.
    static ShapeVertex v[1000];
    int n = 0;
    for (int i = 0; i < count; i++) {
        fill(i, &v[n]);
        n += per;
        // The equality test works only while per divides 1000, as 1 and 2 do; another size would
        // step over 1000 and write past the array.
        if (n == 1000) {
            DrawDirect(s, type, v, n);
            n = 0;
        }
    }
    // Sends what is left after the full blocks; for an empty list n is 0 and nothing is drawn.
    DrawDirect(s, type, v, n);
    EndShape();
    return 0;
}

int G_D3D_RenderPointList(const int *entries, int count)
{
    const PixelListEntry *e = (const PixelListEntry *)entries;
    float ox = (float)D3DOriginX(), oy = (float)D3DOriginY();
    return DrawList(D3DPT_POINTLIST, count, 1, [&](int i, ShapeVertex *v) {
        Put(v, e[i].X + ox, e[i].Y + oy, ListColour(e[i].Color, e[i].Level));
    });
}

int G_D3D_RenderLineList(const int *entries, int count)
{
    const LineListEntry *e = (const LineListEntry *)entries;
    float ox = (float)D3DOriginX(), oy = (float)D3DOriginY();
    return DrawList(D3DPT_LINELIST, count, 2, [&](int i, ShapeVertex *v) {
        unsigned int c = ListColour(e[i].Color, e[i].Level);
        Put(&v[0], e[i].X1 + ox, e[i].Y1 + oy, c);
        Put(&v[1], e[i].X2 + ox, e[i].Y2 + oy, c);
    });
}

namespace {

// A span or point column of any size brought into int range: one past the clip on either side
// is as good as any value further out.
int ClampColumn(long long x, const int *clip)
{
    // The two outer values still fail the tests in Row. For a clip of 0..640 a span wholly to the
    // left ends at -1 and one wholly to the right starts at 640, so both are rejected, while a
    // span that crosses the clip keeps its visible part.
    return (int)(x < clip[0] - 1 ? clip[0] - 1 : x > clip[2] ? clip[2] : x);
}

struct CircleOutline {
    PointRun *P;
    long long Cx, Cy;
    const int *Clip;
};

void AddCirclePoint(const CircleOutline &o, long long x, long long y)
{
    const int *c = o.Clip;
    // The test is made in 64 bits before the casts: a centre and radius of 2,000,000,000 each give
    // column 4,000,000,000, which would wrap in an int. The clip here is the unmoved one, since
    // AddPoint adds the origin.
    if (x >= c[0] && x < c[2] && y >= c[1] && y < c[3]) AddPoint(o.P, (int)x, (int)y);
}

void AddCircleStep(void *context, long long x, long long y)
{
    const CircleOutline &o = *(const CircleOutline *)context;
    // x and y are offsets from the centre, for one eighth of the circle. Changing signs and
    // exchanging the two gives the other seven.
    const long long q[8][2] = {{x, y}, {-x, y}, {x, -y}, {-x, -y}, {y, x}, {-y, x}, {y, -x}, {-y, -x}};
    for (const auto &e : q) AddCirclePoint(o, o.Cx + e[0], o.Cy + e[1]);
}

}  // namespace

int G_D3D_DrawCircle(int cx, int cy, int radius, int colour, int fill)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return SoftShapes.Circle(cx, cy, radius, colour, fill);
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    FlushD3DVertexBatch(Slot());
    unsigned int c = ShapeColour(colour);
    // The stepping is worked out by arithmetic, in 64 bits: only the clip's rows of a fill and
    // the outline's steps that can show are taken, whatever the radius.
    const int *clip = DrawStateBlock.Soft.ClipRect;
    long long r = radius;
    if (fill) {
        // A negative radius draws nothing and still returns 0; the run is set up and freed all the
        // same.
        RowRun run;
        StartRows(&run, s, c, "メモリの確保に失敗しました in G_D3D_DrawCircle");
        if (r >= 0) {
            long long last = CircleLastStepMemImg(r);
            for (int y = clip[1]; y < clip[3]; y++) {
                // Distance of the row from the centre row: with cy 100, row 97 gives 3. A negative
                // half width means the circle does not reach that row.
                long long k = y < cy ? (long long)cy - y : (long long)y - cy;
                long long w = CircleRowHalfWidthMemImg(r, last, k);
                if (w >= 0) Row(&run, y, ClampColumn(cx - w, clip), ClampColumn(cx + w, clip));
            }
        }
        TrackedFreeUnlocked(run.Done);
    } else {
        PointRun p;
        StartPoints(&p, s, c);
        if (r >= 0) {
            CircleOutline o = {&p, cx, cy, clip};
            // The four points on the axes are placed here, apart from the mirrored steps.
            AddCirclePoint(o, cx + r, cy);
            AddCirclePoint(o, cx - r, cy);
            AddCirclePoint(o, cx, cy + r);
            AddCirclePoint(o, cx, cy - r);
            CircleOutlineStepsMemImg(r, cx, cy, clip, AddCircleStep, &o);
        }
        DrawDirect(s, D3DPT_POINTLIST, p.V, p.N);
    }
    EndShape();
    return 0;
}

namespace {

// Where the oval's rows and points go: the fill's row run or the outline's point run, with the
// centre and the clip they are cut to.
struct OvalDraw {
    // Exactly one of Rows and Points is set, and OvalStep tells a fill from an outline by Rows.
    RowRun *Rows;
    PointRun *Points;
    long long Cx, Cy;
    const int *Clip;
};

void OvalRow(const OvalDraw &o, long long y, long long left, long long right)
{
    const int *c = o.Clip;
    if (y >= c[1] && y < c[3]) Row(o.Rows, (int)y, ClampColumn(left, c), ClampColumn(right, c));
}

void OvalPoint(const OvalDraw &o, long long x, long long y)
{
    const int *c = o.Clip;
    if (x >= c[0] && x < c[2] && y >= c[1] && y < c[3]) AddPoint(o.Points, (int)x, (int)y);
}

// A point the walk moved to, mirrored into the four quadrants.
void OvalStep(void *context, long long x, long long y)
{
    const OvalDraw &o = *(const OvalDraw *)context;
    if (o.Rows) {
        // A fill needs only two rows for the four mirrored points, since each span joins the left
        // point to the right one.
        OvalRow(o, o.Cy + y, o.Cx - x, o.Cx + x);
        OvalRow(o, o.Cy - y, o.Cx - x, o.Cx + x);
    } else {
        OvalPoint(o, o.Cx + x, o.Cy + y);
        OvalPoint(o, o.Cx - x, o.Cy + y);
        OvalPoint(o, o.Cx + x, o.Cy - y);
        OvalPoint(o, o.Cx - x, o.Cy - y);
    }
}

}  // namespace

int G_D3D_RenderOval(int cx, int cy, int rx, int ry, int colour, int fill)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return SoftShapes.Ellipse(cx, cy, rx, ry, colour, fill);
    if (rx == 0 || ry == 0) return -1;
    // Wholly outside the clip: nothing to step through. A tall oval's rows reach past its y
    // radius, so the test takes the stepping's own reach.
    long long a = llabs(rx), b = llabs(ry), reachX, reachY;
    EllipseReachBoundMemImg(rx, ry, &reachX, &reachY);
    const int *clip = DrawStateBlock.Soft.ClipRect;
    // Left and top are inside the clip, right and bottom are not, hence the mix of < and >=. With
    // a clip starting at 0, a centre at -50 and a reach of 49 ends at column -1, so nothing shows.
    if (cx + reachX < clip[0] || cx - reachX >= clip[2] || cy + reachY < clip[1] || cy - reachY >= clip[3]) return 0;
    D3DDeviceSlot *s = BeginShape();
    if (!s) return -1;
    FlushD3DVertexBatch(Slot());
    unsigned int c = ShapeColour(colour);
    // The memory images' walk, which takes only the rows and columns that can show whatever the
    // radii, so that the device draws the same pixels.
    RowRun r;
    PointRun p;
    OvalDraw o = {fill ? &r : NULL, fill ? NULL : &p, cx, cy, clip};
    if (fill) {
        StartRows(&r, s, c, "メモリの確保に失敗しました in G_D3D_DrawCircle");
        // The centre row goes in first at its full width of 2 * a + 1 pixels, so that no narrower
        // span from the walk can claim it.
        OvalRow(o, cy, cx - a, cx + a);
    } else {
        StartPoints(&p, s, c);
        OvalPoint(o, cx + a, cy);
        OvalPoint(o, cx - a, cy);
    }
    long long y = EllipseStepsMemImg(a, b, cx, cy, clip, OvalStep, &o);
    // The walk's end on the axis, unless it stopped where nothing more shows.
    if (y >= 0) {
        if (fill) {
            // Spans of a single column at the top and bottom tips. Where the walk has already
            // filled such a row, its wider span stands and this one is dropped.
            OvalRow(o, cy - y, cx, cx);
            OvalRow(o, cy + y, cx, cx);
        } else {
            OvalPoint(o, cx, cy - y);
            OvalPoint(o, cx, cy + y);
        }
    }
    if (fill) TrackedFreeUnlocked(r.Done);
    else DrawDirect(s, D3DPT_POINTLIST, p.V, p.N);
    EndShape();
    return 0;
}
