// The affine triangle: 14.18 fixed-point set-up, the walk down the left and right edges, and one
// row loop per choice of source layout, operation, mask, tint and transparency.
//
// Vertices become 14.18 values at pixel centres (x * 2^18 + 2^17); texture coordinates carry no
// half. Whole parts truncate toward zero, so a negative centre lies one pixel to the right of
// (or below) its coordinate. Each row's texture position is computed afresh from the base point,
// so the mapping of a pixel does not depend on the clip.
#include "memimg/texmap.h"
#include "core/text.h"
#include "memimg/shape_rule.h"
#include "memimg/texmap_rule.h"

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

// One side's edge: start position (14.18), whole rows, x step per row. Positions and steps are
// 64-bit: the difference of two in-range 14.18 values can exceed 32 bits.
struct Edge {
    long long X;
    int Y;
    int Rows;
    long long Step;
};

void MakeEdge(Edge *e, long long xs, int ys, long long xe, int ye)
{
    e->X = xs;
    e->Y = ys;
    e->Rows = (int)(((long long)ye - ys) / FIX_ONE);
    e->Step = e->Rows ? (xe - xs) / e->Rows : 0;
}

// Orders indexes 0-2 by key with three compare-and-swap steps on positions (0, 1), (0, 2),
// (1, 2), swapping only on strictly greater, which fixes every tie-break.
void OrderBy(const int *key, int *order)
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
};

void DrawTriRow(const TriDraw &t, int y, long long xl, long long xr)
{
    long long x = xl / FIX_ONE, n = xr / FIX_ONE - x + 1;
    if (x < t.Clip[0]) n -= t.Clip[0] - x, x = t.Clip[0];
    if (y < t.Clip[1] || y >= t.Clip[3] || x >= t.Clip[2] || n <= 0) return;
    if (n > t.Clip[2] - x) n = t.Clip[2] - x;
    u8 *dp = t.Dst->Pixels + (ptrdiff_t)y * t.Dst->Pitch + (ptrdiff_t)x * t.Bytes;
    if (!t.Row) {
        t.Fill.Span(t.Fill, dp, (int)n);
        return;
    }
    u32 ox = (u32)((int)x - t.BaseX), oy = (u32)(y - t.BaseY);
    u32 u = t.U0 + ox * t.Job.DuDx + oy * t.DuDy;
    u32 v = t.V0 + ox * t.Job.DvDx + oy * t.DvDy;
    t.Row(t.Job, dp, (int)n, u, v);
}

}  // namespace

void RasterTriangleMemImg(MEMIMG *dst, const MEMIMG *src, const MemImgVertex *vertices, int trans,
                          const MEMIMG *blendMask, unsigned int colour)
{
    if (!vertices) return;
    if (!src) blendMask = nullptr;
    if (CheckTexImages(dst, src, blendMask)) return;
    // Coordinates beyond 14.18 fixed point are refused rather than wrapped.
    for (int i = 0; i < 3; i++) {
        if (!InFixedRange(vertices[i].X) || !InFixedRange(vertices[i].Y)) return;
        if (src && (!InTextureRange(vertices[i].U) || !InTextureRange(vertices[i].V))) return;
    }
    int X[3], Y[3];
    for (int i = 0; i < 3; i++) {
        X[i] = vertices[i].X * FIX_ONE + FIX_ONE / 2;
        Y[i] = vertices[i].Y * FIX_ONE + FIX_ONE / 2;
    }
    int xo[3], yo[3];
    OrderBy(X, xo);
    OrderBy(Y, yo);

    int a0 = xo[0], a1 = xo[1], a2 = xo[2];
    const MemImgVertex *v = vertices;
    int dx1 = v[a1].X - v[a0].X, dx2 = v[a2].X - v[a0].X;
    int dy1 = v[a1].Y - v[a0].Y, dy2 = v[a2].Y - v[a0].Y;
    int det = dy1 * dx2 - dy2 * dx1;
    if (det == 0) return;

    TriDraw t;
    t.Dst = dst;
    t.Bytes = dst->Kind == MEMIMG_KIND_32 ? 4 : 2;
    t.BaseX = X[a0] / FIX_ONE;
    t.BaseY = Y[a0] / FIX_ONE;
    if (src) {
        TexChoice ch;
        if (ChooseTexLoop(src, trans, blendMask != nullptr, true, &ch)) return;
        t.Row = TriRowTable[ch.Layout][ch.Op][ch.Mask][ch.Tint][ch.Trans];
        DestClipRect(dst, t.Clip);
        int du1 = v[a1].U - v[a0].U, du2 = v[a2].U - v[a0].U;
        int dv1 = v[a1].V - v[a0].V, dv2 = v[a2].V - v[a0].V;
        t.Job.DuDx = Gradient(dy1 * du2 - dy2 * du1, det);
        t.DuDy = Gradient(du1 * dx2 - dx1 * du2, det);
        t.Job.DvDx = Gradient(dy1 * dv2 - dy2 * dv1, det);
        t.DvDy = Gradient(dv1 * dx2 - dv2 * dx1, det);
        t.U0 = (u32)v[a0].U * (u32)FIX_ONE;
        t.V0 = (u32)v[a0].V * (u32)FIX_ONE;
        SetupRuleCtx(&t.Job.C, src, ch.Level, MemImgDrawState.TintColor);
        t.Job.Src = src->Pixels;
        t.Job.SrcPitch = src->Pitch;
        t.Job.Mask = blendMask ? blendMask->Pixels : nullptr;
        t.Job.MaskPitch = blendMask ? blendMask->Pitch : 0;
        TexLimits(src, blendMask, &t.Job.LimU, &t.Job.LimV);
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
            MakeEdge(&right[1], (long long)X[md] + 1, Y[md], X[bt], Y[bt]);
            nr = 2;
        }
    }
    for (int i = 0; i < nl; i++)
        if (left[i].Rows == 0) return;
    for (int i = 0; i < nr; i++)
        if (right[i].Rows == 0) return;

    // The walk: both span ends are drawn, the bottom vertex's row is not. Taking the next left
    // edge restarts y at its start row; the right side only changes its position and step.
    int il = 0, ir = 0;
    long long xl = left[0].X, xr = right[0].X;
    int y = left[0].Y / FIX_ONE, rowsL = left[0].Rows, rowsR = right[0].Rows;
    for (;;) {
        DrawTriRow(t, y, xl, xr);
        xl += left[il].Step;
        xr += right[ir].Step;
        y++;
        if (--rowsL == 0) {
            if (++il == nl) break;
            xl = left[il].X;
            y = left[il].Y / FIX_ONE;
            rowsL = left[il].Rows;
        }
        if (--rowsR == 0) {
            if (++ir == nr) break;
            xr = right[ir].X;
            rowsR = right[ir].Rows;
        }
    }
}
