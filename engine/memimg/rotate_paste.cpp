// Rotated and scaled copies. The plain road maps every destination pixel of the rotated image's
// bounding box back into the source (14.18 fixed point, nearest sample); the turned road mirrors
// the image left to right and draws it as a four-corner shape of two affine triangles.
//
// The steps follow the single-precision arithmetic of the set-up exactly (products and sums
// rounded to float where the set-up forms them), so that both targets place pixels alike.
#include "memimg/texmap.h"
#include "core/text.h"
#include "memimg/texmap_rule.h"
#include <math.h>

using namespace texmap_rule;

namespace {

const int FIX_ONE = 1 << 18;
// The 32-bit loops read sources of at most 8,192 rows (the 14.18 limit): the tables hold them all.
// A mask's rows beyond the table are never read (positions stop at the source's 8,192).
const int ROW_TABLE_ROWS = 8192;
const u8 *RotateSourceRowTable[ROW_TABLE_ROWS];
const u8 *RotateMaskRowTable[ROW_TABLE_ROWS];

struct RotateJob {
    RuleCtx C;
    u8 *Dst;
    ptrdiff_t DstPitch;
    int Cols, Rows;
    u32 U, V;            // source position of the box's top-left pixel, 14.18
    u32 DuDx, DvDx;      // per destination column
    u32 DuRow, DvRow;    // per destination row
    u32 LimU, LimV;
};
typedef void (*RotateRowsFn)(const RotateJob &j);

template <class S, int OpI, bool Mask, bool Tint, bool Trans> struct RotateRows {
    static void Run(const RotateJob &j)
    {
        const TableRows src = {RotateSourceRowTable}, mask = {RotateMaskRowTable};
        u8 *dr = j.Dst;
        u32 u = j.U, v = j.V;
        for (int y = 0; y < j.Rows; y++, dr += j.DstPitch, u += j.DuRow, v += j.DvRow)
            SampleSpan<S, OpI, Mask, Trans, Tint>(j.C, src, mask, j.LimU, j.LimV, dr, j.Cols, u, v, j.DuDx, j.DvDx);
    }
};

const RotateRowsFn RotateRowsTable[SRC_COUNT][TEX_OP_COUNT][2][2][2] = TEX_LOOP_TABLE(RotateRows);

bool FitsInt(double v) { return v >= -2147483648.0 && v < 2147483648.0; }

// A finite value truncated toward zero to 64 bits, held to +-2^60 (far beyond any destination or
// source, and far from overflowing when positions are added).
long long TruncWide(double v)
{
    const double limit = 1152921504606846976.0;  // 2^60
    if (v >= limit) return 1LL << 60;
    if (v <= -limit) return -(1LL << 60);
    return (long long)v;
}

// The corners P0-P3 of a w x h source turned about (centerX, centerY), in 14.18: the source's
// top-left, bottom-left, bottom-right and top-right. They are 64-bit: a corner far off the
// destination only widens the box, which the clip cuts. False when they are not finite.
bool TurnedCorners(unsigned int w, unsigned int h, int centerX, int centerY, float angle, float scale, long long *cx,
                   long long *cy)
{
    float s, c;
    SinCosFloat(angle, &s, &c);
    int sinA = FloatToInt(s * 262144.0f), cosA = FloatToInt(c * 262144.0f);
    float hw = (float)w * scale * 0.5f, hh = (float)h * scale * 0.5f;
    float chw = (float)cosA * hw, shh = (float)sinA * hh, chh = (float)cosA * hh, shw = (float)sinA * hw;
    const float ox[4] = {-chw + shh, -chw - shh, chw - shh, chw + shh};
    const float oy[4] = {-chh - shw, chh - shw, chh + shw, -chh + shw};
    for (int i = 0; i < 4; i++) {
        if (!isfinite(ox[i]) || !isfinite(oy[i])) return false;
        cx[i] = TruncWide(ox[i]) + (long long)centerX * FIX_ONE;
        cy[i] = TruncWide(oy[i]) + (long long)centerY * FIX_ONE;
    }
    return true;
}

// Bounding box of four corners in whole pixels, widened by 2 left and up and 4 right and down.
void WidenedBox(const long long *x, const long long *y, long long *b)
{
    long long x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
    for (int i = 1; i < 4; i++) {
        if (x[i] < x0) x0 = x[i];
        if (x[i] > x1) x1 = x[i];
        if (y[i] < y0) y0 = y[i];
        if (y[i] > y1) y1 = y[i];
    }
    b[0] = x0 - 2, b[1] = y0 - 2, b[2] = x1 + 4, b[3] = y1 + 4;
}

// The widened box of four corners, clipped to the draw state's clip rectangle inside dst.
// Returns false when empty.
bool CornerBox(const MEMIMG *dst, const long long *x, const long long *y, int *box)
{
    int clip[4];
    DestClipRect(dst, clip);
    // Clamp into the clip rectangle in 64 bits first, so the widened box cannot overflow.
    long long b[4];
    WidenedBox(x, y, b);
    for (int i = 0; i < 4; i++) {
        long long lo = clip[i & 1], hi = clip[(i & 1) + 2];
        box[i] = (int)(b[i] < lo ? lo : b[i] > hi ? hi : b[i]);
    }
    ClipSoftRect(box, clip);
    return box[0] != box[2] && box[1] != box[3];
}

}  // namespace

void RasterQuadMemImg(MEMIMG *dst, const MEMIMG *src, const int *corners, int trans, const MEMIMG *blendMask)
{
    if (!corners || CheckTexImages(dst, src, blendMask) || !src) return;
    long long x[4], y[4];
    for (int i = 0; i < 4; i++) x[i] = corners[2 * i], y[i] = corners[2 * i + 1];
    int box[4];
    if (!CornerBox(dst, x, y, box)) return;
    int w = src->Width, h = src->Height;
    const MemImgVertex first[3] = {{corners[0], corners[1], 0, 0}, {corners[2], corners[3], w, 0}, {corners[4], corners[5], 0, h}};
    const MemImgVertex second[3] = {{corners[2], corners[3], w, 0}, {corners[4], corners[5], 0, h}, {corners[6], corners[7], w, h}};
    RasterTrianglePairMemImg(dst, src, first, second, trans, blendMask);
}

bool RotateCopyBox(int srcWidth, int srcHeight, int centerX, int centerY, float angle, float scale, long long *box)
{
    if (srcWidth < 1 || srcHeight < 1 || !isfinite(angle) || !isfinite(scale) || scale == 0.0f) return false;
    long long cx[4], cy[4];
    if (!TurnedCorners((unsigned int)srcWidth, (unsigned int)srcHeight, centerX, centerY, angle, scale, cx, cy))
        return false;
    long long px[4], py[4];
    for (int i = 0; i < 4; i++) px[i] = cx[i] / FIX_ONE, py[i] = cy[i] / FIX_ONE;
    WidenedBox(px, py, box);
    return true;
}

void PasteRotateMemImg(MEMIMG *dst, const MEMIMG *src, int centerX, int centerY, float angle, float scale,
                       int trans, int turn, const MEMIMG *blendMask)
{
    if (!src || CheckTexImages(dst, src, blendMask)) return;
    // Scale 0 and non-finite values give no steps.
    if (!isfinite(angle) || !isfinite(scale) || scale == 0.0f) return;

    float s, c;
    SinCosFloat(-angle, &s, &c);
    int sinN = FloatToInt(s * 262144.0f), cosN = FloatToInt(c * 262144.0f);
    SinCosFloat(angle, &s, &c);
    int cosA = FloatToInt(c * 262144.0f);
    unsigned int w = (unsigned int)src->Width, h = (unsigned int)src->Height;
    long long cx[4], cy[4];
    if (!TurnedCorners(w, h, centerX, centerY, angle, scale, cx, cy)) return;

    if (turn) {
        // Mirrored: source column 0 lands on the turned right-hand edge. The four-corner shape
        // takes int corners.
        static const int order[4] = {3, 0, 2, 1};
        int q[8];
        for (int i = 0; i < 4; i++) {
            long long qx = cx[order[i]] / FIX_ONE, qy = cy[order[i]] / FIX_ONE;
            if (!FitsInt((double)qx) || !FitsInt((double)qy)) return;
            q[2 * i] = (int)qx, q[2 * i + 1] = (int)qy;
        }
        RasterQuadMemImg(dst, src, q, trans, blendMask);
        return;
    }

    long long px[4], py[4];
    for (int i = 0; i < 4; i++) px[i] = cx[i] / FIX_ONE, py[i] = cy[i] / FIX_ONE;
    int box[4];
    if (!CornerBox(dst, px, py, box)) return;

    double inv = 1.0 / (double)scale;
    float invF = (float)inv;
    double duDx = (double)(float)(inv * (double)cosA), dvDx = (double)(invF * (float)sinN);
    // Steps of 8,192 texels a pixel or more (scales below 1/8,192) do not fit 14.18 in 32 bits.
    const bool stepsFit = FitsInt(duDx) && FitsInt(dvDx);

    // Source position of a destination pixel; the half source size is added without a
    // half-pixel offset, so the centre pixel samples (w / 2, h / 2). The products are 32-bit
    // where they fit; a centre far from the box makes them 64-bit.
    long long pos[2][2];
    const int rowsAt[2] = {box[1], box[3]};
    for (int k = 0; k < 2; k++) {
        long long dx = (long long)box[0] - centerX, dy = (long long)rowsAt[k] - centerY;
        long long su = dx * cosN - dy * sinN, sv = dx * sinN + dy * cosN;
        float fu, fv;
        if (FitsInt((double)su) && FitsInt((double)sv))
            fu = invF * (float)(int)su, fv = invF * (float)(int)sv;
        else
            fu = invF * (float)su, fv = invF * (float)sv;
        pos[k][0] = TruncWide(fu) + (long long)(w / 2) * FIX_ONE;
        pos[k][1] = TruncWide(fv) + (long long)(h / 2) * FIX_ONE;
    }

    TexChoice ch;
    if (ChooseTexLoop(src, trans, blendMask != nullptr, false, &ch)) return;
    RotateJob j;
    j.Rows = box[3] - box[1];
    j.Cols = box[2] - box[0];
    const long long duRow = (pos[1][0] - pos[0][0]) / j.Rows, dvRow = (pos[1][1] - pos[0][1]) / j.Rows;
    const long long iDuDx = stepsFit ? FloatToInt((float)duDx) : TruncWide(duDx);
    const long long iDvDx = stepsFit ? FloatToInt((float)dvDx) : TruncWide(dvDx);
    SetupRuleCtx(&j.C, src, ch.Level, MemImgDrawState.TintColor);
    int bytes = dst->Kind == MEMIMG_KIND_32 ? 4 : 2;
    u8 *first = dst->Pixels + (ptrdiff_t)box[1] * dst->Pitch + (ptrdiff_t)box[0] * bytes;
    InvalidateMemImgLookups(dst);

    // The 32-bit loops serve while no position of the box can wrap back into the source: every
    // position p (affine, so the box's corners bound them) lies in (limit - 2^32, 2^32), where
    // p modulo 2^32 is below the limit only when p itself is. Otherwise, or for a source over
    // 8,192 texels a side or steps that do not fit, the rows are drawn in 64-bit positions.
    TexLimits(src, blendMask, &j.LimU, &j.LimV);
    bool wide = SourceNeedsWide(src) || !stepsFit;
    const long long wrap = 1LL << 32;
    for (int k = 0; k < 4 && !wide; k++) {
        long long r = k & 1 ? j.Rows - 1 : 0, col = k & 2 ? j.Cols - 1 : 0;
        long long pu = pos[0][0] + r * duRow + col * iDuDx, pv = pos[0][1] + r * dvRow + col * iDvDx;
        wide = pu <= (long long)j.LimU - wrap || pu >= wrap || pv <= (long long)j.LimV - wrap || pv >= wrap;
    }
    if (wide) {
        // Each row's position is worked out afresh in double at the box's column nearest the
        // centre and stepped from there, so the centre pixel samples (w / 2, h / 2) exactly and
        // no truncated step adds up down the box or across from its far side.
        WideTexDraw d;
        BeginWideTexDraw(&d, src, blendMask, ch, j.C);
        const int anchor = centerX < box[0] ? box[0] : centerX >= box[2] ? box[2] - 1 : centerX;
        const double dx = (double)anchor - centerX;
        const long long back = (long long)(anchor - box[0]);
        const long long halfU = (long long)(w / 2) * FIX_ONE, halfV = (long long)(h / 2) * FIX_ONE;
        u8 *dr = first;
        for (int r = 0; r < j.Rows; r++, dr += dst->Pitch) {
            double dy = (double)box[1] + r - centerY;
            long long u = TruncWide(inv * (dx * cosN - dy * sinN)) + halfU - back * iDuDx;
            long long v = TruncWide(inv * (dx * sinN + dy * cosN)) + halfV - back * iDvDx;
            DrawWideSpan(d, dr, j.Cols, u, v, iDuDx, iDvDx);
        }
        return;
    }

    j.U = (u32)pos[0][0];
    j.V = (u32)pos[0][1];
    j.DuRow = (u32)duRow;
    j.DvRow = (u32)dvRow;
    j.DuDx = (u32)iDuDx;
    j.DvDx = (u32)iDvDx;
    for (unsigned int r = 0; r < h; r++) RotateSourceRowTable[r] = src->Pixels + (ptrdiff_t)r * src->Pitch;
    if (blendMask) {
        int mh = blendMask->Height < ROW_TABLE_ROWS ? blendMask->Height : ROW_TABLE_ROWS;
        for (int r = 0; r < mh; r++) RotateMaskRowTable[r] = blendMask->Pixels + (ptrdiff_t)r * blendMask->Pitch;
    }
    j.Dst = first;
    j.DstPitch = dst->Pitch;
    RotateRowsTable[ch.Layout][ch.Op][ch.Mask][ch.Tint][ch.Trans](j);
}
