// The affine triangle: 14.18 fixed-point set-up, the walk down the left and right edges, and one
// row loop per choice of source layout, operation, mask, tint and transparency.
//
// Vertices become 14.18 values at pixel centres (x * 2^18 + 2^17); texture coordinates carry no
// half. Whole parts truncate toward zero, so a negative centre lies one pixel to the right of
// (or below) its coordinate. Each row's texture position is computed afresh from the base point,
// so the mapping of a pixel does not depend on the clip.
//
// Corners and texture positions beyond that range, and sources over 8,192 texels a side, take the
// same walk in 64-bit positions: rows above the clip are stepped over in one go, each row's
// texture position comes from the exact gradients in double, and the source is drawn in pieces of
// at most 8,192 texels a side, each span cut to the pixels that fall inside a piece.
#include "memimg/texmap.h"
#include "core/text.h"
#include "memimg/shape_rule.h"
#include "memimg/texmap_rule.h"
#include <limits.h>
#include <math.h>
#include <string.h>

using namespace texmap_rule;

namespace {

const int FIX_ONE = 1 << 18;

struct TriRowJob {
    RuleCtx C;
    const u8 *Src;
    ptrdiff_t SrcPitch;
    const u8 *Mask;
    ptrdiff_t MaskPitch;
    u32 LimU, LimV;  // texel limits, 14.18
    u32 DuDx, DvDx;  // texture step per pixel, 14.18 (wrapping)
};
typedef void (*TriRowFn)(const TriRowJob &j, u8 *dp, int count, u32 u, u32 v);

template <class S, int OpI, bool Mask, bool Tint, bool Trans> struct TriRow {
    static void Run(const TriRowJob &j, u8 *dp, int count, u32 u, u32 v)
    {
        const PitchRows src = {j.Src, j.SrcPitch}, mask = {j.Mask, j.MaskPitch};
        SampleSpan<S, OpI, Mask, Trans, Tint>(j.C, src, mask, j.LimU, j.LimV, dp, count, u, v, j.DuDx, j.DvDx);
    }
};

const TriRowFn TriRowTable[SRC_COUNT][TEX_OP_COUNT][2][2][2] = TEX_LOOP_TABLE(TriRow);

// One side's edge: start position (14.18), whole rows and x step per row. Positions and steps
// are 64-bit: the difference of two in-range 14.18 values can exceed 32 bits.
struct Edge {
    long long X;
    long long Y;
    long long Rows;
    long long Step;
    long long Dx;  // xe - xs
};

void MakeEdge(Edge *e, long long xs, long long ys, long long xe, long long ye)
{
    e->X = xs;
    e->Y = ys;
    e->Rows = (ye - ys) / FIX_ONE;
    e->Step = e->Rows ? (xe - xs) / e->Rows : 0;
    e->Dx = xe - xs;
}

// The pixels a pair of triangles has already drawn, row by row, so that none is drawn twice: the
// two meet along their shared edge, and a triangle whose left side changes edge takes up the row
// of its middle corner again where its walk has already drawn it (a top corner above row 0
// starts the walk a row low, so the first left edge ends on the middle corner's row). Each row
// holds the spans drawn on it, cut to the clip: at most two per triangle. A triangle drawn alone
// notes nothing (Count is 0 outside a pair).
const int NOTED_ROW_LIMIT = 65536;
const int NOTED_SPANS = 4;
struct NotedRows {
    long long Top;
    int Count;
    unsigned char Spans[NOTED_ROW_LIMIT];
    int First[NOTED_ROW_LIMIT][NOTED_SPANS], Last[NOTED_ROW_LIMIT][NOTED_SPANS];
};
NotedRows DrawnRows;

// Starts a draw whose walks cover rows whole(yMin) to whole(yMax) (14.18 positions) at most, inside
// the clip rows top..bottom - 1.
void BeginNotedRows(long long yMin, long long yMax, long long top, long long bottom)
{
    long long first = yMin / FIX_ONE > top ? yMin / FIX_ONE : top;
    long long end = yMax / FIX_ONE + 1 < bottom ? yMax / FIX_ONE + 1 : bottom;
    DrawnRows.Top = first;
    DrawnRows.Count = end <= first ? 0 : end - first > NOTED_ROW_LIMIT ? NOTED_ROW_LIMIT : (int)(end - first);
    memset(DrawnRows.Spans, 0, (size_t)DrawnRows.Count);
}

// The edge's x after k rows. Within 14.18 the truncated step is added k times; beyond it (an
// edge may run for thousands of millions of rows, where that truncation would add up to whole
// pixels, or a step of 0) x is the exact quotient k (xe - xs) / rows, truncated toward zero.
long long EdgeX(const Edge &e, long long k, bool exact)
{
    if (!exact) return e.X + k * e.Step;
    long long dx = e.Dx < 0 ? -e.Dx : e.Dx;
    if (k == 0 || dx < (1LL << 62) / k) return e.X + k * e.Dx / e.Rows;
    // |k (xe - xs) / rows| <= |xe - xs| < 2^51: double holds it within a unit.
    return e.X + (long long)((double)k * (double)e.Dx / (double)e.Rows);
}

// Orders indexes 0-2 by key with three compare-and-swap steps on positions (0, 1), (0, 2),
// (1, 2), swapping only on strictly greater, which fixes every tie-break.
void OrderBy(const long long *key, int *order)
{
    order[0] = 0, order[1] = 1, order[2] = 2;
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int i = 0; i < 3; i++) {
        int a = pairs[i][0], b = pairs[i][1];
        if (key[order[a]] > key[order[b]]) {
            int t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
    }
}

// 14.18 gradient numerator / det, truncated toward zero and kept modulo 2^32, as the texture
// positions it steps are: 8,192 texels a pixel is 2^31, exact as an unsigned step, where the
// nearest int would fall one unit short and show the last texel past the source's far edge. The
// coordinate limits keep the quotient within 2^48.
u32 Gradient(int numerator, int det)
{
    double g = (double)numerator * 262144.0 / (double)det;
    return (u32)(unsigned long long)(long long)g;
}

// Positions are pixel centres in 14.18, so x and y stop at 8,191. Texture coordinates carry no
// half and wrap as unsigned values, so they reach 8,192: the far edge of the widest source.
bool InFixedRange(int v) { return v >= -8192 && v <= 8191; }
bool InTextureRange(int v) { return v >= -8192 && v <= 8192; }

// Whether a * b == c * d, exactly: the products of 64-bit values are compared in 128 bits.
void MulWide(unsigned long long a, unsigned long long b, unsigned long long *hi, unsigned long long *lo)
{
    unsigned long long a0 = (u32)a, a1 = a >> 32, b0 = (u32)b, b1 = b >> 32;
    unsigned long long p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    unsigned long long mid = (p00 >> 32) + (u32)p01 + (u32)p10;
    *lo = (mid << 32) | (u32)p00;
    *hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

bool ProductsEqual(long long a, long long b, long long c, long long d)
{
    bool n1 = (a < 0) != (b < 0) && a && b, n2 = (c < 0) != (d < 0) && c && d;
    if (n1 != n2) return (a == 0 || b == 0) && (c == 0 || d == 0);
    unsigned long long h1, l1, h2, l2;
    MulWide(a < 0 ? 0ull - (unsigned long long)a : (unsigned long long)a, b < 0 ? 0ull - (unsigned long long)b : (unsigned long long)b, &h1, &l1);
    MulWide(c < 0 ? 0ull - (unsigned long long)c : (unsigned long long)c, d < 0 ? 0ull - (unsigned long long)d : (unsigned long long)d, &h2, &l2);
    return h1 == h2 && l1 == l2;
}

// A 64-bit position from a double, held far beyond any source so that steps added to it cannot
// overflow.
long long WidePosition(double p)
{
    const double limit = 4611686018427387904.0;  // 2^62
    if (!(p > -limit)) return -(1LL << 62);
    if (p >= limit) return 1LL << 62;
    return (long long)floor(p);
}

// A 64-bit step: truncated toward zero, held to +-2^52 (past the int range of texels in one
// pixel, so the widest source is left after one pixel either way).
long long WideStep(double g)
{
    const double limit = 4503599627370496.0;  // 2^52
    if (!(g > -limit)) return -(1LL << 52);
    if (g >= limit) return 1LL << 52;
    return (long long)g;
}

// What a row of the walk draws with: the textured row loop, or the flat-colour span.
struct TriDraw {
    MEMIMG *Dst;
    int Clip[4];
    int Bytes;
    TriRowFn Row;  // none: flat colour
    TriRowJob Job;
    ShapeDraw Fill;
    int BaseX, BaseY;
    u32 U0, V0, DuDy, DvDy;
    // 64-bit texture positions: row starts from the exact gradients (14.18 units per pixel).
    bool Wide;
    WideTexDraw WideDraw;
    double UBase, VBase, Gux, Guy, Gvx, Gvy;
    long long WideDu, WideDv;
};

// Draws the pixels first..last (whole pixels, both drawn) of row y inside the clip.
void DrawTriRow(const TriDraw &t, long long y, long long first, long long last)
{
    long long x = first, n = last - x + 1;
    if (x < t.Clip[0]) n -= t.Clip[0] - x, x = t.Clip[0];
    if (y < t.Clip[1] || y >= t.Clip[3] || x >= t.Clip[2] || n <= 0) return;
    if (n > t.Clip[2] - x) n = t.Clip[2] - x;
    u8 *dp = t.Dst->Pixels + (ptrdiff_t)y * t.Dst->Pitch + (ptrdiff_t)x * t.Bytes;
    if (!t.Row) {
        t.Fill.Span(t.Fill, dp, (int)n);
        return;
    }
    if (t.Wide) {
        double ox = (double)x - t.BaseX, oy = (double)y - t.BaseY;
        long long u = WidePosition(t.UBase + ox * t.Gux + oy * t.Guy);
        long long v = WidePosition(t.VBase + ox * t.Gvx + oy * t.Gvy);
        DrawWideSpan(t.WideDraw, dp, (int)n, u, v, t.WideDu, t.WideDv);
        return;
    }
    u32 ox = (u32)((int)x - t.BaseX), oy = (u32)((int)y - t.BaseY);
    u32 u = t.U0 + ox * t.Job.DuDx + oy * t.DuDy;
    u32 v = t.V0 + ox * t.Job.DvDx + oy * t.DvDy;
    t.Row(t.Job, dp, (int)n, u, v);
}

// Draws the pixels first..last of row y that the pair has not drawn yet, and notes them.
void DrawNewPixels(const TriDraw &t, long long y, long long first, long long last)
{
    // The texture position of a pixel does not depend on where its span starts: the span is cut
    // to the clip before it is noted.
    if (first < t.Clip[0]) first = t.Clip[0];
    if (last > (long long)t.Clip[2] - 1) last = (long long)t.Clip[2] - 1;
    long long i = y - DrawnRows.Top;
    if (first > last || y < t.Clip[1] || y >= t.Clip[3]) return;
    if (i < 0 || i >= DrawnRows.Count) {
        DrawTriRow(t, y, first, last);
        return;
    }
    const int noted = DrawnRows.Spans[i];
    if (noted < NOTED_SPANS) {
        DrawnRows.First[i][noted] = (int)first;
        DrawnRows.Last[i][noted] = (int)last;
        DrawnRows.Spans[i] = (unsigned char)(noted + 1);
    }
    // Most rows hold nothing yet, or one span: those are cut without the general loop.
    if (noted == 0) {
        DrawTriRow(t, y, first, last);
        return;
    }
    if (noted == 1) {
        const long long nf = DrawnRows.First[i][0], nl = DrawnRows.Last[i][0];
        if (nl < first || nf > last) {
            DrawTriRow(t, y, first, last);
            return;
        }
        if (first < nf) DrawTriRow(t, y, first, nf - 1);
        if (last > nl) DrawTriRow(t, y, nl + 1, last);
        return;
    }
    // What is left of the span once every noted span is taken out: at most one piece more than
    // there are noted spans.
    long long pf[NOTED_SPANS + 1], pl[NOTED_SPANS + 1];
    int pieces = 1;
    pf[0] = first, pl[0] = last;
    for (int k = 0; k < noted; k++) {
        const long long nf = DrawnRows.First[i][k], nl = DrawnRows.Last[i][k];
        int kept = 0;
        long long kf[NOTED_SPANS + 1], kl[NOTED_SPANS + 1];
        for (int p = 0; p < pieces; p++) {
            if (nl < pf[p] || nf > pl[p]) {
                kf[kept] = pf[p], kl[kept++] = pl[p];
                continue;
            }
            if (pf[p] < nf) kf[kept] = pf[p], kl[kept++] = nf - 1;
            if (pl[p] > nl) kf[kept] = nl + 1, kl[kept++] = pl[p];
        }
        pieces = kept;
        for (int p = 0; p < kept; p++) pf[p] = kf[p], pl[p] = kl[p];
    }
    for (int p = 0; p < pieces; p++) DrawTriRow(t, y, pf[p], pl[p]);
}

// The inside run of a span in 64-bit positions: the pixels [*first, *last) of count whose
// positions s + i * d lie in [0, limit). |s| and |d| stay below 2^62, so no step overflows.
void InsideRun64(long long s, long long d, long long limit, int count, int *first, int *last)
{
    long long lo, hi;
    if (d == 0) {
        lo = 0, hi = s >= 0 && s < limit ? count : 0;
    } else if (d > 0) {
        lo = s >= 0 ? 0 : (-s + d - 1) / d;
        hi = s < limit ? (limit - 1 - s) / d + 1 : 0;
    } else {
        long long e = -d;
        lo = s < limit ? 0 : (s - limit + e) / e;
        hi = s >= 0 ? s / e + 1 : 0;
    }
    if (hi > count) hi = count;
    if (lo > count) lo = count;
    *first = (int)lo;
    *last = hi > lo ? (int)hi : (int)lo;
}

}  // namespace

bool texmap_rule::SourceNeedsWide(const MEMIMG *src)
{
    return src && (src->Width > WIDE_PIECE || src->Height > WIDE_PIECE);
}

void texmap_rule::BeginWideTexDraw(WideTexDraw *d, const MEMIMG *src, const MEMIMG *mask, const TexChoice &ch, const RuleCtx &c)
{
    d->Row = (const void *)TriRowTable[ch.Layout][ch.Op][ch.Mask][ch.Tint][ch.Trans];
    d->C = c;
    d->Src = src;
    d->Mask = mask;
    d->LimW = src->Width, d->LimH = src->Height;
    if (mask) {
        if (mask->Width < d->LimW) d->LimW = mask->Width;
        if (mask->Height < d->LimH) d->LimH = mask->Height;
        if (d->LimW < 0) d->LimW = 0;
        if (d->LimH < 0) d->LimH = 0;
    }
}

void texmap_rule::DrawWideSpan(const WideTexDraw &d, u8 *dp, int count, long long u, long long v, long long du, long long dv)
{
    TriRowFn row = (TriRowFn)d.Row;
    TriRowJob j;
    j.C = d.C;
    j.SrcPitch = d.Src->Pitch;
    j.MaskPitch = d.Mask ? d.Mask->Pitch : 0;
    const int sb = MemImgPixelBytes(d.Src), db = d.Src->Kind == MEMIMG_KIND_32 ? 4 : 2;
    for (int pv = 0; pv < d.LimH; pv += WIDE_PIECE) {
        const int ph = d.LimH - pv < WIDE_PIECE ? d.LimH - pv : WIDE_PIECE;
        int b0, b1;
        InsideRun64(v - (long long)pv * FIX_ONE, dv, (long long)ph * FIX_ONE, count, &b0, &b1);
        if (b0 >= b1) continue;
        for (int pu = 0; pu < d.LimW; pu += WIDE_PIECE) {
            const int pw = d.LimW - pu < WIDE_PIECE ? d.LimW - pu : WIDE_PIECE;
            int a0, a1;
            InsideRun64(u - (long long)pu * FIX_ONE, du, (long long)pw * FIX_ONE, count, &a0, &a1);
            int first = a0 > b0 ? a0 : b0, last = a1 < b1 ? a1 : b1;
            if (first >= last) continue;
            // Inside the piece every position lies in [0, 2^31): the piece's 32-bit loop sees
            // the same run and tests no pixel again. A run of more than one pixel has steps
            // below 2^31.
            int n = last - first;
            j.Src = d.Src->Pixels + (ptrdiff_t)pv * d.Src->Pitch + (ptrdiff_t)pu * sb;
            j.Mask = d.Mask ? d.Mask->Pixels + (ptrdiff_t)pv * d.Mask->Pitch + pu : nullptr;
            j.LimU = (u32)pw << 18;
            j.LimV = (u32)ph << 18;
            j.DuDx = n > 1 ? (u32)du : 0;
            j.DvDx = n > 1 ? (u32)dv : 0;
            u32 us = (u32)(u - (long long)pu * FIX_ONE + (long long)first * du);
            u32 vs = (u32)(v - (long long)pv * FIX_ONE + (long long)first * dv);
            row(j, dp + (ptrdiff_t)first * db, n, us, vs);
        }
    }
}

namespace {

// rows: the first and last row position (14.18) of a pair, whose pixels are drawn once each, or
// none for a triangle alone; keep: the rows noted by the pair's first triangle stay noted.
void RasterTriangle(MEMIMG *dst, const MEMIMG *src, const MemImgVertex *vertices, int trans, const MEMIMG *blendMask,
                    unsigned int colour, const long long *rows, bool keep)
{
    if (!vertices) return;
    if (!src) blendMask = nullptr;
    if (CheckTexImages(dst, src, blendMask)) return;
    // Within 14.18 the set-up is all 32-bit; beyond it (or for a source over 8,192 texels a
    // side) the walk and the texture positions are 64-bit.
    bool wide = SourceNeedsWide(src), wideWalk = false;
    for (int i = 0; i < 3; i++) {
        if (!InFixedRange(vertices[i].X) || !InFixedRange(vertices[i].Y)) wide = wideWalk = true;
        if (src && (!InTextureRange(vertices[i].U) || !InTextureRange(vertices[i].V))) wide = true;
    }
    long long X[3], Y[3];
    for (int i = 0; i < 3; i++) {
        X[i] = (long long)vertices[i].X * FIX_ONE + FIX_ONE / 2;
        Y[i] = (long long)vertices[i].Y * FIX_ONE + FIX_ONE / 2;
    }
    int xo[3], yo[3];
    OrderBy(X, xo);
    OrderBy(Y, yo);

    int a0 = xo[0], a1 = xo[1], a2 = xo[2];
    const MemImgVertex *v = vertices;
    long long dx1 = (long long)v[a1].X - v[a0].X, dx2 = (long long)v[a2].X - v[a0].X;
    long long dy1 = (long long)v[a1].Y - v[a0].Y, dy2 = (long long)v[a2].Y - v[a0].Y;
    if (ProductsEqual(dy1, dx2, dy2, dx1)) return;

    TriDraw t;
    t.Dst = dst;
    t.Bytes = dst->Kind == MEMIMG_KIND_32 ? 4 : 2;
    t.BaseX = (int)(X[a0] / FIX_ONE);
    t.BaseY = (int)(Y[a0] / FIX_ONE);
    t.Wide = false;
    if (src) {
        TexChoice ch;
        if (ChooseTexLoop(src, trans, blendMask != nullptr, true, &ch)) return;
        t.Row = TriRowTable[ch.Layout][ch.Op][ch.Mask][ch.Tint][ch.Trans];
        DestClipRect(dst, t.Clip);
        SetupRuleCtx(&t.Job.C, src, ch.Level, MemImgDrawState.TintColor);
        if (!wide) {
            int det = (int)(dy1 * dx2 - dy2 * dx1);
            int du1 = v[a1].U - v[a0].U, du2 = v[a2].U - v[a0].U;
            int dv1 = v[a1].V - v[a0].V, dv2 = v[a2].V - v[a0].V;
            int ix1 = (int)dx1, ix2 = (int)dx2, iy1 = (int)dy1, iy2 = (int)dy2;
            t.Job.DuDx = Gradient(iy1 * du2 - iy2 * du1, det);
            t.DuDy = Gradient(du1 * ix2 - ix1 * du2, det);
            t.Job.DvDx = Gradient(iy1 * dv2 - iy2 * dv1, det);
            t.DvDy = Gradient(dv1 * ix2 - dv2 * ix1, det);
            t.U0 = (u32)v[a0].U * (u32)FIX_ONE;
            t.V0 = (u32)v[a0].V * (u32)FIX_ONE;
            t.Job.Src = src->Pixels;
            t.Job.SrcPitch = src->Pitch;
            t.Job.Mask = blendMask ? blendMask->Pixels : nullptr;
            t.Job.MaskPitch = blendMask ? blendMask->Pitch : 0;
            TexLimits(src, blendMask, &t.Job.LimU, &t.Job.LimV);
        } else {
            double det = (double)dy1 * (double)dx2 - (double)dy2 * (double)dx1;
            double du1 = (double)v[a1].U - v[a0].U, du2 = (double)v[a2].U - v[a0].U;
            double dv1 = (double)v[a1].V - v[a0].V, dv2 = (double)v[a2].V - v[a0].V;
            double fx1 = (double)dx1, fx2 = (double)dx2, fy1 = (double)dy1, fy2 = (double)dy2;
            t.Wide = true;
            t.Gux = (fy1 * du2 - fy2 * du1) * 262144.0 / det;
            t.Guy = (du1 * fx2 - fx1 * du2) * 262144.0 / det;
            t.Gvx = (fy1 * dv2 - fy2 * dv1) * 262144.0 / det;
            t.Gvy = (dv1 * fx2 - dv2 * fx1) * 262144.0 / det;
            t.UBase = (double)v[a0].U * 262144.0;
            t.VBase = (double)v[a0].V * 262144.0;
            t.WideDu = WideStep(t.Gux);
            t.WideDv = WideStep(t.Gvx);
            BeginWideTexDraw(&t.WideDraw, src, blendMask, ch, t.Job.C);
        }
        if (t.Clip[2] <= t.Clip[0] || t.Clip[3] <= t.Clip[1]) return;
        InvalidateMemImgLookups(dst);
    } else {
        // A flat triangle blends its colour as the flat shapes do.
        t.Row = nullptr;
        if (BeginShapeDraw(&t.Fill, dst, colour)) return;
        for (int i = 0; i < 4; i++) t.Clip[i] = t.Fill.Clip[i];
    }

    // Edges from the Y order: top, middle, bottom.
    int tp = yo[0], md = yo[1], bt = yo[2];
    Edge left[2], right[2];
    int nl = 1, nr = 1;
    if (Y[tp] == Y[md]) {
        int l = X[tp] > X[md] ? md : tp, r = l == tp ? md : tp;
        MakeEdge(&left[0], X[l], Y[l], X[bt], Y[bt]);
        MakeEdge(&right[0], X[r], Y[r], X[bt], Y[bt]);
    } else if (Y[md] == Y[bt]) {
        int l = X[md] > X[bt] ? bt : md, r = l == md ? bt : md;
        MakeEdge(&left[0], X[tp], Y[tp], X[l], Y[l]);
        MakeEdge(&right[0], X[tp], Y[tp], X[r], Y[r]);
    } else {
        double sM = ((double)X[md] - X[tp]) / (((double)Y[md] - Y[tp]) / 262144.0);
        double sB = ((double)X[bt] - X[tp]) / (((double)Y[bt] - Y[tp]) / 262144.0);
        if (sB > sM) {
            MakeEdge(&left[0], X[tp], Y[tp], X[md], Y[md]);
            MakeEdge(&left[1], X[md], Y[md], X[bt], Y[bt]);
            MakeEdge(&right[0], X[tp], Y[tp], X[bt], Y[bt]);
            nl = 2;
        } else {
            // The lower right edge starts one 14.18 unit right of the middle vertex.
            MakeEdge(&left[0], X[tp], Y[tp], X[bt], Y[bt]);
            MakeEdge(&right[0], X[tp], Y[tp], X[md], Y[md]);
            MakeEdge(&right[1], X[md] + 1, Y[md], X[bt], Y[bt]);
            nr = 2;
        }
    }
    for (int i = 0; i < nl; i++)
        if (left[i].Rows == 0) return;
    for (int i = 0; i < nr; i++)
        if (right[i].Rows == 0) return;

    // The walk: both span ends are drawn, the bottom vertex's row is not. Taking the next left
    // edge restarts y at its start row, at most one row above where the last edge ended (in a
    // pair the pixels drawn there already are not drawn again); the right side only changes its
    // position and step. Rows above the clip are stepped over in
    // one go (short of either edge's end, so every change of edge is taken in its row), and the
    // walk ends two rows below the clip.
    int il = 0, ir = 0;
    long long kl = 0, kr = 0;  // rows taken on the current edges
    long long y = left[0].Y / FIX_ONE;
    const long long top = t.Clip[1], bottom = t.Clip[3];
    if (rows && (!keep || DrawnRows.Count == 0)) BeginNotedRows(rows[0], rows[1], top, bottom);
    for (;;) {
        if (y < top) {
            long long k = top - y;
            if (k > left[il].Rows - kl - 1) k = left[il].Rows - kl - 1;
            if (k > right[ir].Rows - kr - 1) k = right[ir].Rows - kr - 1;
            kl += k;
            kr += k;
            y += k;
        } else if (y > bottom) {
            break;
        }
        DrawNewPixels(t, y, EdgeX(left[il], kl, wideWalk) / FIX_ONE, EdgeX(right[ir], kr, wideWalk) / FIX_ONE);
        y++;
        if (++kl == left[il].Rows) {
            if (++il == nl) break;
            kl = 0;
            y = left[il].Y / FIX_ONE;
        }
        if (++kr == right[ir].Rows) {
            if (++ir == nr) break;
            kr = 0;
        }
    }
}

}  // namespace

void RasterTriangleMemImg(MEMIMG *dst, const MEMIMG *src, const MemImgVertex *vertices, int trans,
                          const MEMIMG *blendMask, unsigned int colour)
{
    RasterTriangle(dst, src, vertices, trans, blendMask, colour, nullptr, false);
}

void RasterTrianglePairMemImg(MEMIMG *dst, const MEMIMG *src, const MemImgVertex *first, const MemImgVertex *second,
                              int trans, const MEMIMG *blendMask)
{
    if (!first || !second) return;
    // The rows of both triangles are noted from the first one's walk on; when the first draws
    // nothing, the second notes its own.
    long long rows[2] = {LLONG_MAX, LLONG_MIN};
    for (int i = 0; i < 6; i++) {
        long long y = (long long)(i < 3 ? first[i] : second[i - 3]).Y * FIX_ONE + FIX_ONE / 2;
        if (y < rows[0]) rows[0] = y;
        if (y > rows[1]) rows[1] = y;
    }
    DrawnRows.Count = 0;
    RasterTriangle(dst, src, first, trans, blendMask, 0, rows, false);
    RasterTriangle(dst, src, second, trans, blendMask, 0, rows, true);
    DrawnRows.Count = 0;
}

namespace {

// One edge of a shape whose corners lie on pixel edges, for the test of pixel centres. The edge
// is held from its lower end (smaller y, then smaller x) whichever way the shape runs along it,
// so that two shapes sharing the edge work out the same value at every centre; Side says which
// sign of that value is inside this shape.
struct CentreEdge {
    long long X2, Y2;  // the lower end, in half pixels
    double A, B;       // value at (x, y) in half pixels: A (x - X2) + B (y - Y2)
    double Side;       // +1 or -1
};

void MakeCentreEdge(CentreEdge *e, long long ax, long long ay, long long bx, long long by, double winding)
{
    bool swap = by < ay || (by == ay && bx < ax);
    if (swap) {
        long long t = ax;
        ax = bx, bx = t;
        t = ay, ay = by, by = t;
    }
    e->X2 = 2 * ax, e->Y2 = 2 * ay;
    e->A = -(double)(by - ay);
    e->B = (double)(bx - ax);
    e->Side = swap ? -winding : winding;
}

// Whether the centre of pixel (x, y) lies inside the edge. A centre on the edge counts as inside
// when the point just right of it (or, on a level edge, just below it) does: of two shapes that
// share the edge, exactly one takes it, and the pair leaves no gap and draws nothing twice.
bool CentreInside(const CentreEdge &e, long long x, long long y)
{
    double v = e.Side * (e.A * (double)(2 * x + 1 - e.X2) + e.B * (double)(2 * y + 1 - e.Y2));
    if (v != 0.0) return v > 0.0;
    double a = e.Side * e.A;
    return a > 0.0 || (a == 0.0 && e.Side * e.B > 0.0);
}

// One triangle of a shape whose corners lie on pixel edges: (x[i], y[i]) receives texture point
// (u[i], v[i]) (texels, their edges). Every pixel whose centre lies inside is drawn with the texel
// under its centre.
void MapTriangle(const TriDraw &t, const WideTexDraw &wd, const long long *x, const long long *y, const double *u,
                 const double *v)
{
    double ex1 = (double)(x[1] - x[0]), ey1 = (double)(y[1] - y[0]);
    double ex2 = (double)(x[2] - x[0]), ey2 = (double)(y[2] - y[0]);
    double det = ex1 * ey2 - ey1 * ex2;
    if (det == 0.0 || !(det == det)) return;
    double winding = det > 0.0 ? 1.0 : -1.0;
    CentreEdge edges[3];
    for (int i = 0; i < 3; i++) MakeCentreEdge(&edges[i], x[i], y[i], x[(i + 1) % 3], y[(i + 1) % 3], winding);
    // Texels per pixel, and the texture point of the pixel edge (0, 0) relative to corner 0.
    double du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
    double gux = (du1 * ey2 - du2 * ey1) / det, guy = (du2 * ex1 - du1 * ex2) / det;
    double gvx = (dv1 * ey2 - dv2 * ey1) / det, gvy = (dv2 * ex1 - dv1 * ex2) / det;
    const double fix = 262144.0;
    const double limU = wd.Src->Width * fix, limV = wd.Src->Height * fix;
    long long top = y[0], bottom = y[0];
    for (int i = 1; i < 3; i++) {
        if (y[i] < top) top = y[i];
        if (y[i] > bottom) bottom = y[i];
    }
    if (top < t.Clip[1]) top = t.Clip[1];
    if (bottom > t.Clip[3]) bottom = t.Clip[3];
    for (long long row = top; row < bottom; row++) {
        long long first = t.Clip[0], last = (long long)t.Clip[2] - 1;
        for (int i = 0; i < 3 && first <= last; i++) {
            const CentreEdge &e = edges[i];
            double a = e.Side * e.A;
            if (a == 0.0) {
                if (!CentreInside(e, first, row)) last = first - 1;
                continue;
            }
            // The centre column where the edge crosses the row, held near the span; then the
            // test itself settles the pixels next to it.
            double c = e.B * (double)(2 * row + 1 - e.Y2);
            double cross = ((double)e.X2 - c / e.A - 1.0) * 0.5;
            if (!(cross > (double)first - 2.0)) cross = (double)first - 2.0;
            if (!(cross < (double)last + 2.0)) cross = (double)last + 2.0;
            long long k = (long long)floor(cross);
            if (a > 0.0) {
                // Inside to the right of the crossing.
                while (k > first && CentreInside(e, k - 1, row)) k--;
                while (k <= last && !CentreInside(e, k, row)) k++;
                if (k > first) first = k;
            } else {
                while (k < last && CentreInside(e, k + 1, row)) k++;
                while (k >= first && !CentreInside(e, k, row)) k--;
                if (k < last) last = k;
            }
        }
        if (first > last) continue;
        // Texture points at the centres of the span's two end pixels, held inside the source (a
        // centre on the far edge shows the last texel); the pixels between step evenly from one
        // to the other, so none leaves the source.
        double py = (double)(row - y[0]) + 0.5;
        double px0 = (double)(first - x[0]) + 0.5, px1 = (double)(last - x[0]) + 0.5;
        auto fixed = [&](double p, double lim) {
            double q = floor(p * fix);
            if (!(q >= 0.0)) q = 0.0;
            if (q > lim - 1.0) q = lim - 1.0;
            return (long long)q;
        };
        long long u0 = fixed(u[0] + gux * px0 + guy * py, limU), u1 = fixed(u[0] + gux * px1 + guy * py, limU);
        long long v0 = fixed(v[0] + gvx * px0 + gvy * py, limV), v1 = fixed(v[0] + gvx * px1 + gvy * py, limV);
        long long n = last - first + 1;
        long long su = n > 1 ? (u1 - u0) / (n - 1) : 0, sv = n > 1 ? (v1 - v0) / (n - 1) : 0;
        u8 *dp = t.Dst->Pixels + (ptrdiff_t)row * t.Dst->Pitch + (ptrdiff_t)first * t.Bytes;
        DrawWideSpan(wd, dp, (int)n, u0, v0, su, sv);
    }
}

}  // namespace

void MapQuadMemImg(MEMIMG *dst, const MEMIMG *src, const int *corners, int trans, const MEMIMG *blendMask)
{
    if (!corners || !src || CheckTexImages(dst, src, blendMask)) return;
    TexChoice ch;
    if (ChooseTexLoop(src, trans, blendMask != nullptr, true, &ch)) return;
    TriDraw t;
    t.Dst = dst;
    t.Bytes = dst->Kind == MEMIMG_KIND_32 ? 4 : 2;
    DestClipRect(dst, t.Clip);
    if (t.Clip[2] <= t.Clip[0] || t.Clip[3] <= t.Clip[1]) return;
    SetupRuleCtx(&t.Job.C, src, ch.Level, MemImgDrawState.TintColor);
    WideTexDraw wd;
    BeginWideTexDraw(&wd, src, blendMask, ch, t.Job.C);
    InvalidateMemImgLookups(dst);
    const double w = src->Width, h = src->Height;
    long long x[4], y[4];
    for (int i = 0; i < 4; i++) x[i] = corners[2 * i], y[i] = corners[2 * i + 1];
    // Texture points of the corners: top-left, top-right, bottom-left, bottom-right.
    const double u[4] = {0.0, w, 0.0, w}, v[4] = {0.0, 0.0, h, h};
    static const int tri[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (const auto &k : tri) {
        long long tx[3] = {x[k[0]], x[k[1]], x[k[2]]}, ty[3] = {y[k[0]], y[k[1]], y[k[2]]};
        double tu[3] = {u[k[0]], u[k[1]], u[k[2]]}, tv[3] = {v[k[0]], v[k[1]], v[k[2]]};
        MapTriangle(t, wd, tx, ty, tu, tv);
    }
}
