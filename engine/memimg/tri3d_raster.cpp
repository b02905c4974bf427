// The 3-D triangle entry: refusals, z clipping into a fan of pieces, scan conversion into one
// span per row, perspective-correct gradients in fixed point, and the choice of the span loop.
#include "core/text.h"
#include "memimg/texmap.h"
#include "memimg/tri3d_setup.h"
#include <math.h>

using namespace memimg_rule;

namespace {

const int Fix = 262144;  // 1.0 in the 14.18 positions
const int HalfFix = 131072;
// Scan conversion takes vertices within this many pixels of the origin, so that positions fit
// 14.18. A triangle reaching further (a piece of the z clipping often does) is first cut to the
// guard band of this size around the origin.
const float CoordLimit = 8191.0f;

// One row per entry. The rows of a triangle are bounded by the clip rectangle's height and, as
// vertices stay within +-8,191 pixels, by 16,384 whatever the destination's height.
const int SpanCapacity = 16384;
TriangleSpan SpanTable[SpanCapacity];

bool FiniteVertex(const TexturedVertex &v)
{
    return isfinite(v.X) && isfinite(v.Y) && isfinite(v.Z) && isfinite(v.Rhw) && isfinite(v.U) &&
           isfinite(v.V) && v.Rhw > 0.0f;
}

bool InsideGuardBand(const TexturedVertex &v) { return fabsf(v.X) <= CoordLimit && fabsf(v.Y) <= CoordLimit; }

// ---------------------------------------------------------------- z clipping
// Vertices here are homogeneous: Rhw holds w, and X, Y and Z are multiplied by it.

int ColorByte(unsigned int c, int i) { return (int)((c >> (8 * i)) & 0xFF); }

// Each byte (from + (to - from) x k / 256), with an arithmetic shift.
unsigned int MixColor(unsigned int from, unsigned int to, int k)
{
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        int f = ColorByte(from, i), t = ColorByte(to, i);
        r |= (unsigned int)(((t - f) * k + f * 256) >> 8 & 0xFF) << (8 * i);
    }
    return r;
}

int ColorWeight(float t) { return FloatToInt(t * 255.0f) & 0xFF; }

// The point on z = 0 between the inside vertex in and the outside vertex out.
TexturedVertex NearPoint(const TexturedVertex &in, const TexturedVertex &out)
{
    float t = out.Z / (out.Z - in.Z);
    TexturedVertex r;
    r.X = out.X + (in.X - out.X) * t;
    r.Y = out.Y + (in.Y - out.Y) * t;
    r.Z = 0.0f;
    r.Rhw = out.Rhw + (in.Rhw - out.Rhw) * t;
    r.U = out.U + (in.U - out.U) * t;
    r.V = out.V + (in.V - out.V) * t;
    r.Diffuse = MixColor(out.Diffuse, in.Diffuse, ColorWeight(t));
    return r;
}

// The point on z = w between the inside vertex in and the outside vertex out. Both z and w
// change along the edge, so the cut lies where w - z (not z / w) passes 0; a parameter taken
// from the screen depths z / w would land off the plane whenever the two w differ.
TexturedVertex FarPoint(const TexturedVertex &in, const TexturedVertex &out)
{
    float di = in.Rhw - in.Z, dout = out.Rhw - out.Z;
    float t = di / (di - dout);
    TexturedVertex r;
    r.X = in.X + (out.X - in.X) * t;
    r.Y = in.Y + (out.Y - in.Y) * t;
    r.Z = in.Z + (out.Z - in.Z) * t;
    r.Rhw = in.Rhw + (out.Rhw - in.Rhw) * t;
    r.U = in.U + (out.U - in.U) * t;
    r.V = in.V + (out.V - in.V) * t;
    r.Diffuse = MixColor(in.Diffuse, out.Diffuse, ColorWeight(t));
    return r;
}

bool OutsidePlane(const TexturedVertex &v, bool far) { return far ? v.Z > v.Rhw : v.Z < 0.0f; }

// One plane of the polygon in[0..n) into out; returns the vertex count of out.
int ClipPlane(const TexturedVertex *in, int n, TexturedVertex *out, bool far)
{
    int m = 0;
    for (int i = 0; i < n; i++) {
        const TexturedVertex &c = in[i], &next = in[i + 1 < n ? i + 1 : 0];
        bool cOut = OutsidePlane(c, far), nOut = OutsidePlane(next, far);
        if (!cOut) out[m++] = c;
        if (cOut != nOut) {
            const TexturedVertex &inside = cOut ? next : c, &outside = cOut ? c : next;
            out[m++] = far ? FarPoint(inside, outside) : NearPoint(inside, outside);
        }
    }
    return m;
}

// ---------------------------------------------------------------- guard band
// Cutting in screen space keeps every plane of the scan conversion: x, y, z, rhw, u x rhw,
// v x rhw and the colour bytes are all linear there.
struct GuardVertex {
    float P[10];  // x, y, z, rhw, u x rhw, v x rhw, colour bytes blue, green, red, alpha
};

GuardVertex ToGuard(const TexturedVertex &v)
{
    GuardVertex g;
    g.P[0] = v.X, g.P[1] = v.Y, g.P[2] = v.Z, g.P[3] = v.Rhw, g.P[4] = v.U * v.Rhw, g.P[5] = v.V * v.Rhw;
    for (int i = 0; i < 4; i++) g.P[6 + i] = (float)ColorByte(v.Diffuse, i);
    return g;
}

TexturedVertex FromGuard(const GuardVertex &g)
{
    TexturedVertex v;
    v.X = g.P[0], v.Y = g.P[1], v.Z = g.P[2], v.Rhw = g.P[3], v.U = g.P[4] / g.P[3], v.V = g.P[5] / g.P[3];
    v.Diffuse = 0;
    for (int i = 0; i < 4; i++) {
        int c = (int)(g.P[6 + i] + 0.5f);
        v.Diffuse |= (unsigned int)(c < 0 ? 0 : c > 255 ? 255 : c) << (8 * i);
    }
    return v;
}

// One side of the band: coordinate axis (0 x, 1 y) kept at or below limit (sign 1) or at or
// above -limit (sign -1). Returns the vertex count of out.
int ClipGuardSide(const GuardVertex *in, int n, GuardVertex *out, int axis, float sign)
{
    int m = 0;
    for (int i = 0; i < n; i++) {
        const GuardVertex &c = in[i], &next = in[i + 1 < n ? i + 1 : 0];
        float dc = sign * c.P[axis] - CoordLimit, dn = sign * next.P[axis] - CoordLimit;
        if (dc <= 0.0f) out[m++] = c;
        if ((dc <= 0.0f) != (dn <= 0.0f)) {
            float t = dc / (dc - dn);
            GuardVertex &r = out[m++];
            for (int k = 0; k < 10; k++) r.P[k] = c.P[k] + (next.P[k] - c.P[k]) * t;
            r.P[axis] = sign * CoordLimit;
        }
    }
    return m;
}

// The part of a triangle inside the guard band, as a convex polygon of up to 7 vertices.
int ClipGuardBand(const TexturedVertex *vertices, TexturedVertex *out)
{
    GuardVertex a[8], b[8];
    for (int i = 0; i < 3; i++) a[i] = ToGuard(vertices[i]);
    int n = ClipGuardSide(a, 3, b, 0, 1.0f);
    n = ClipGuardSide(b, n, a, 0, -1.0f);
    n = ClipGuardSide(a, n, b, 1, 1.0f);
    n = ClipGuardSide(b, n, a, 1, -1.0f);
    if (n < 3) return 0;
    for (int i = 0; i < n; i++) out[i] = FromGuard(a[i]);
    return n;
}

// ---------------------------------------------------------------- scan conversion
// One side of the triangle: one segment, or two that switch at the row position SwitchAt.
struct Edge {
    float StartX, StartY, Slope;
    float LowerX, LowerY, LowerSlope;
    bool TwoSegments;
    long long SwitchAt;
    int X, Step;  // 14.18
};

float SlopeOf(float x0, float y0, const TexturedVertex *to) { return (to->X - x0) / (to->Y - y0); }

void OneSegment(Edge *e, const TexturedVertex *from, const TexturedVertex *to)
{
    e->StartX = from->X, e->StartY = from->Y, e->Slope = SlopeOf(from->X, from->Y, to);
    e->TwoSegments = false;
}

void TwoSegments(Edge *e, const TexturedVertex *top, const TexturedVertex *mid, const TexturedVertex *bottom)
{
    OneSegment(e, top, mid);
    e->LowerX = mid->X, e->LowerY = mid->Y, e->LowerSlope = SlopeOf(mid->X, mid->Y, bottom);
    e->TwoSegments = true;
    e->SwitchAt = SaturateToInt(mid->Y * (float)Fix);
}

// Places the edge on the row whose centre is centre (14.18), taking the lower segment once the
// centre has reached the switch.
void PlaceEdge(Edge *e, long long centre)
{
    if (e->TwoSegments && e->SwitchAt <= centre) {
        e->StartX = e->LowerX, e->StartY = e->LowerY, e->Slope = e->LowerSlope;
        e->TwoSegments = false;
    }
    float yc = (float)centre * (1.0f / (float)Fix);
    e->X = SaturateToInt((e->StartX + (yc - e->StartY) * e->Slope) * (float)Fix);
    e->Step = SaturateToInt(e->Slope * (float)Fix);
}

void StepEdge(Edge *e, long long centre)
{
    if (e->TwoSegments && e->SwitchAt <= centre) PlaceEdge(e, centre);
    else e->X = (int)((unsigned int)e->X + (unsigned int)e->Step);
}

void SortBy(const TexturedVertex **v, float TexturedVertex::*key)
{
    for (int i = 1; i < 3; i++)
        for (int j = i; j > 0 && v[j]->*key < v[j - 1]->*key; j--) {
            const TexturedVertex *t = v[j];
            v[j] = v[j - 1], v[j - 1] = t;
        }
}

// The power of two that rhw, u x rhw and v x rhw of a triangle are multiplied by before they go
// to fixed point: it brings the largest of them at a corner to 4..8, so that 1/w far above 32
// (a corner close to the eye) still fits the 6.26 form, and a small one (a far corner) keeps
// every fraction bit. The quotients u and v that the pixels take are the same for any factor.
float RhwScale(const TexturedVertex *v)
{
    float m = 0.0f;
    for (int i = 0; i < 3; i++)
        m = fmaxf(m, fmaxf(v[i].Rhw, fmaxf(fabsf(v[i].U * v[i].Rhw), fabsf(v[i].V * v[i].Rhw))));
    int e;
    frexpf(m, &e);  // m = f x 2^e, 0.5 <= f < 1
    return ldexpf(1.0f, 3 - e);
}

// Plane attributes of a vertex, in interpolant order; colour bytes as integers. rhw, u x rhw and
// v x rhw are multiplied by rhwScale.
void Attributes(const TexturedVertex *v, float rhwScale, float *p)
{
    p[TRI_W] = v->Rhw * rhwScale;
    p[TRI_U] = v->U * v->Rhw * rhwScale;
    p[TRI_V] = v->V * v->Rhw * rhwScale;
    p[TRI_Z] = v->Z;
    for (int i = 0; i < 4; i++) p[TRI_B + i] = (float)ColorByte(v->Diffuse, i);
}

// A double taken to an integer toward zero, modulo 2^32 (0 when it is beyond the 64-bit range).
unsigned int WrapToUnsigned(double d)
{
    if (!(fabs(d) < 9.0e18)) return 0;
    return (unsigned int)(unsigned long long)(long long)d;
}

// Rejection, gradients, spans and fixed point of one triangle that passed the entry checks.
// Returns false when nothing of it is drawn.
bool ScanTriangle(TriangleSetup *t, const MEMIMG *dst, MEMIMG *zBuffer, const TexturedVertex *vertices)
{
    int clip[4];
    DestClipRect(dst, clip);
    const TexturedVertex *bx[3] = {&vertices[0], &vertices[1], &vertices[2]};
    const TexturedVertex *by[3] = {&vertices[0], &vertices[1], &vertices[2]};
    SortBy(bx, &TexturedVertex::X);
    SortBy(by, &TexturedVertex::Y);
    const TexturedVertex *x1 = bx[0], *x2 = bx[1], *x3 = bx[2], *top = by[0], *mid = by[1], *bottom = by[2];
    float zMin = vertices[0].Z, zMax = zMin;
    for (int i = 1; i < 3; i++) zMin = fminf(zMin, vertices[i].Z), zMax = fmaxf(zMax, vertices[i].Z);

    if ((float)clip[0] > x3->X || (float)clip[2] <= x1->X) return false;
    if ((float)clip[1] > bottom->Y || (float)clip[3] <= top->Y) return false;
    if (zMax < 0.0f || zMin >= 1.0f) return false;
    if (bottom->Y - top->Y < 1.1f || x3->X - x1->X < 1.1f) return false;
    float dx2 = x2->X - x1->X, dy2 = x2->Y - x1->Y, dx3 = x3->X - x1->X, dy3 = x3->Y - x1->Y;
    float det = dx2 * dy3 - dy2 * dx3;
    if (det == 0.0f) return false;
    float inv = 1.0f / det;

    // Rows whose centre lies below the top vertex and above the bottom one, inside the clip.
    long long r0 = ((long long)SaturateToInt(top->Y * (float)Fix) + HalfFix) / Fix;
    if (r0 < clip[1]) r0 = clip[1];
    long long yEnd = SaturateToInt(bottom->Y * (float)Fix);
    if (yEnd > (long long)clip[3] * Fix) yEnd = (long long)clip[3] * Fix;
    long long centre = r0 * Fix + HalfFix;
    if (centre >= yEnd) return false;

    // The two sides, each of one or two segments from the upper to the lower vertex. A side is
    // flat only when its two vertices lie on exactly the same y, each segment is placed from its
    // own start point, and the lower right segment starts at the middle vertex itself: two
    // triangles sharing an edge then split its pixels between them, each drawn once. (Calling a
    // side flat when its vertices share a whole row, measuring both edges of such a flat top from
    // the left corner's y, or starting the lower right segment a pixel right of the middle vertex
    // would draw some pixels of a shared edge twice and leave gaps beside others in a mesh.)
    Edge left = {}, right = {};
    if (top->Y == mid->Y) {
        const TexturedVertex *a = top, *b = mid;
        if (b->X < a->X) a = mid, b = top;
        OneSegment(&left, a, bottom);
        OneSegment(&right, b, bottom);
    } else if (mid->Y == bottom->Y) {
        const TexturedVertex *a = mid, *b = bottom;
        if (b->X < a->X) a = bottom, b = mid;
        OneSegment(&left, top, a);
        OneSegment(&right, top, b);
    } else if (SlopeOf(top->X, top->Y, bottom) > SlopeOf(top->X, top->Y, mid)) {
        TwoSegments(&left, top, mid, bottom);
        OneSegment(&right, top, bottom);
    } else {
        OneSegment(&left, top, bottom);
        TwoSegments(&right, top, mid, bottom);
    }
    PlaceEdge(&left, centre);
    PlaceEdge(&right, centre);

    int rows = 0;
    for (; centre < yEnd && rows < SpanCapacity; centre += Fix) {
        if (rows) StepEdge(&left, centre), StepEdge(&right, centre);
        // A pixel is covered when its centre lies right of the left edge and at or left of the
        // right edge; the quotients round toward zero.
        long long first = ((long long)left.X + HalfFix) / Fix, last = ((long long)right.X - HalfFix) / Fix;
        long long x = first, width = last - first + 1;
        if (x < clip[0]) width -= clip[0] - x, x = clip[0];
        if (x + width > clip[2]) width = clip[2] - x;
        if (width < 0) width = 0;
        SpanTable[rows].X = (int)x;
        SpanTable[rows].Width = (int)width;
        rows++;
    }
    t->Rows = rows;
    t->Spans = SpanTable;

    // Gradients of every attribute over the plane, then fixed point at the first row's centre.
    float p1[TRI_COUNT], p2[TRI_COUNT], p3[TRI_COUNT];
    float rhwScale = RhwScale(vertices);
    Attributes(x1, rhwScale, p1), Attributes(x2, rhwScale, p2), Attributes(x3, rhwScale, p3);
    for (int k = 0; k < TRI_COUNT; k++) {
        float d2 = p2[k] - p1[k], d3 = p3[k] - p1[k];
        float gx = (d2 * dy3 - d3 * dy2) * inv, gy = (d3 * dx2 - d2 * dx3) * inv;
        double scale = k <= TRI_V ? (double)(1 << TRI_W_BITS) : k == TRI_Z ? (double)(1 << TRI_Z_BITS)
                                                                           : (double)(1 << TRI_COLOR_BITS);
        int xs = SaturateToInt((double)gx * scale), ys = SaturateToInt((double)gy * scale);
        t->I[k].StepX = (unsigned int)xs;
        t->I[k].StepY = (unsigned int)ys;
        if (k <= TRI_V) {
            // Only the values at the triangle's pixels have to fit 6.26; the one at x = 0 of the
            // first row may lie far outside and is taken modulo 2^32 (the steps wrap back to the
            // pixels), measured from a corner in double so that nothing cancels away.
            double row = ((double)p1[k] - (double)x1->X * gx + ((double)r0 + 0.5 - (double)x1->Y) * gy) * scale;
            t->I[k].Row = WrapToUnsigned(row);
        } else {
            float origin = p1[k] - x1->X * gx - x1->Y * gy;
            int o = SaturateToInt((double)origin * scale);
            t->I[k].Row = (unsigned int)o + (unsigned int)r0 * (unsigned int)ys + (unsigned int)(ys / 2);
        }
    }
    t->DstRow = dst->Pixels + (ptrdiff_t)r0 * dst->Pitch;
    t->DstPitch = dst->Pitch;
    t->ZRow = zBuffer ? zBuffer->Pixels + (ptrdiff_t)r0 * zBuffer->Pitch : NULL;
    t->ZPitch = zBuffer ? zBuffer->Pitch : 0;
    return true;
}

}  // namespace

TriangleSpanFn ChooseTriangleLoop(const MEMIMG *texture, int vertexColor, int *trans, bool mask)
{
    if (texture->Kind != MEMIMG_KIND_16 && texture->Kind != MEMIMG_KIND_32) return NULL;
    unsigned int kind = (unsigned int)MemImgDrawState.BlendKind;
    if (kind > BLEND_KIND_MUL) return NULL;
    int layout = SourceLayout(texture);
    // A 16-bit word never equals a key above 0xFFFF.
    if (layout == SRC_16 && texture->KeyColor > 0xFFFF) *trans = 0;
    if (vertexColor) return VertexColorLoop(layout, (int)kind, mask, *trans != 0);
    int level = MemImgDrawState.BlendLevel;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    // Level 0 leaves the alpha blend, the add and the subtract nothing to draw; a full-level
    // alpha blend is a copy.
    if (level == 0 && kind >= BLEND_KIND_ALPHA && kind <= BLEND_KIND_SUB) return NULL;
    if (kind == BLEND_KIND_ALPHA && level == 255) kind = BLEND_KIND_NONE;
    bool tint = (MemImgDrawState.TintColor & 0xFFFFFF) != 0xFFFFFF;
    return TextureColorLoop(layout, (int)kind, mask, tint, *trans != 0);
}

int ClipTriangleDepthMemImg(const TexturedVertex *vertices, TexturedVertex *out)
{
    TexturedVertex work[7];
    for (int i = 0; i < 3; i++) {
        TexturedVertex h = vertices[i];
        float w = 1.0f / h.Rhw;
        h.Rhw = w, h.X *= w, h.Y *= w, h.Z *= w;
        work[i] = h;
    }
    int n = ClipPlane(work, 3, out, true);
    n = ClipPlane(out, n, work, false);
    if (n < 3) return 0;
    for (int i = 0; i < n; i++) {
        TexturedVertex v = work[i];
        float rhw = 1.0f / v.Rhw;
        v.Rhw = rhw, v.X *= rhw, v.Y *= rhw, v.Z *= rhw;
        // Back in screen space a vertex made on a plane can miss it by a rounding step; on the
        // plane it stays, so that its pieces need no clipping again.
        if (v.Z < 0.0f) v.Z = 0.0f;
        if (v.Z > 1.0f) v.Z = 1.0f;
        out[i] = v;
    }
    return n;
}

namespace {

// A triangle within the guard band that needs no z clipping: the checks, the scan conversion and
// the span loop.
void DrawTriangle3D(MEMIMG *dst, MEMIMG *zBuffer, const MEMIMG *texture, const TexturedVertex *vertices, int trans,
                    const MEMIMG *blendMask, int zWrite, int vertexColor)
{
    if (texture->Kind != dst->Kind || dst->Paletted || dst->Alpha) return;
    if (texture->Paletted && !texture->WorkingPalette) return;
    if (zBuffer && (zBuffer->Width != dst->Width || zBuffer->Height != dst->Height || !zBuffer->Pixels ||
                    MemImgPixelBytes(zBuffer) != 2))
        return;
    // The mask is read at texel positions: one smaller than the texture would be read outside
    // itself, so it refuses the draw as it refuses a copy.
    if (blendMask && (!blendMask->Pixels || blendMask->Width < texture->Width || blendMask->Height < texture->Height))
        return;
    TriangleSpanFn loop = ChooseTriangleLoop(texture, vertexColor, &trans, blendMask != NULL);
    if (!loop) return;

    TriangleSetup t;
    if (!ScanTriangle(&t, dst, zBuffer, vertices) || t.Rows == 0) return;
    int level = MemImgDrawState.BlendLevel;
    SetupRuleCtx(&t.Ctx, texture, level < 0 ? 0 : level > 255 ? 255 : level, MemImgDrawState.TintColor);
    t.ZWrite = zWrite;
    t.Tex = texture->Pixels;
    t.TexPitch = texture->Pitch;
    t.TexW = (unsigned int)texture->Width;
    t.TexH = (unsigned int)texture->Height;
    t.Mask = blendMask ? blendMask->Pixels : NULL;
    t.MaskPitch = blendMask ? blendMask->Pitch : 0;
    InvalidateMemImgLookups(dst);
    if (zBuffer) InvalidateMemImgLookups(zBuffer);
    loop(t);
}

// The pieces (V0, V1, V2), then (Vi, V0, Vi-1) of a convex polygon: the polygon's winding.
void FanPiece(const TexturedVertex *poly, int i, TexturedVertex *piece)
{
    piece[0] = i == 2 ? poly[0] : poly[i];
    piece[1] = i == 2 ? poly[1] : poly[0];
    piece[2] = poly[i == 2 ? 2 : i - 1];
}

}  // namespace

void RasterTriangle3DMemImg(MEMIMG *dst, MEMIMG *zBuffer, const MEMIMG *texture, const TexturedVertex *vertices,
                            int trans, const MEMIMG *blendMask, int zWrite, int clippedZWrite, int vertexColor,
                            int clipZ)
{
    if (!dst || !texture || !vertices || !dst->Pixels || !texture->Pixels) return;
    for (int i = 0; i < 3; i++)
        if (!FiniteVertex(vertices[i])) return;

    if (clipZ == 1) {
        int marks = 0;
        for (int i = 0; i < 3; i++) marks += vertices[i].Z < 0.0f || vertices[i].Z > 1.0f;
        if (marks >= 3) return;
        if (marks > 0) {
            TexturedVertex poly[7], piece[3];
            int n = ClipTriangleDepthMemImg(vertices, poly);
            for (int i = 2; i < n; i++) {
                FanPiece(poly, i, piece);
                RasterTriangle3DMemImg(dst, zBuffer, texture, piece, trans, blendMask, clippedZWrite, 0, 1, 1);
            }
            return;
        }
    }

    // The fixed-point range applies to what is left after the z clipping: a triangle reaching
    // beyond it is cut to the guard band and drawn in pieces, not dropped.
    if (!InsideGuardBand(vertices[0]) || !InsideGuardBand(vertices[1]) || !InsideGuardBand(vertices[2])) {
        TexturedVertex poly[8], piece[3];
        int n = ClipGuardBand(vertices, poly);
        for (int i = 2; i < n; i++) {
            FanPiece(poly, i, piece);
            bool usable = true;
            for (int k = 0; k < 3; k++) usable = usable && FiniteVertex(piece[k]);
            if (usable) DrawTriangle3D(dst, zBuffer, texture, piece, trans, blendMask, zWrite, vertexColor);
        }
        return;
    }
    DrawTriangle3D(dst, zBuffer, texture, vertices, trans, blendMask, zWrite, vertexColor);
}

int DrawTriangleListMemImg(MEMIMG *dst, MEMIMG *zBuffer, const MEMIMG *texture, const TexturedVertex *vertices,
                           int triangleCount, int trans, int is2D, int zWriteFlag, const MEMIMG *blendMask)
{
    if (!dst || !texture || (!vertices && triangleCount > 0)) return -1;
    for (int i = 0; i < triangleCount; i++) {
        if (is2D) RasterTriangle3DMemImg(dst, zBuffer, texture, vertices + 3 * i, trans, blendMask, 0, 0, 0, 0);
        else RasterTriangle3DMemImg(dst, zBuffer, texture, vertices + 3 * i, trans, blendMask, zWriteFlag, 1, 1, 0);
    }
    return 0;
}
