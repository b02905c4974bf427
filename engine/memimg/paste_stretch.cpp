// The stretched copy: nearest sampling in 16.16 fixed point, either axis mirrored by reversed
// edges. Counters are 64-bit so that requests wider than 32,767 pixels step as the in-range
// ones do instead of wrapping.
#include "memimg/pixel_rule.h"
#include <string.h>

using namespace memimg_rule;

namespace {

struct StretchJob {
    RuleCtx C;
    const u8 *Src;            // first sampled source pixel
    ptrdiff_t SrcColStep;     // +- bytes per pixel
    ptrdiff_t SrcRowStep;     // +- pitch
    u8 *Dst;
    ptrdiff_t DstPitch;
    const u8 *Mask;
    ptrdiff_t MaskColStep, MaskRowStep;
    int W, H;
    long long StepX, StepY;   // destination pixels per source pixel, 16.16
    long long ColStart, RowStart;
    // Source steps taken before each destination column, worked out once per call by the same
    // counter the loops step; null when the row is wider than the scratch.
    const int *ColumnSteps;
};
typedef void (*StretchRowsFn)(const StretchJob &);

// Scratch of the column steps (module storage: the copies run under the engine lock).
const int COLUMN_STEP_SCRATCH = 4096;
int ColumnStepScratch[COLUMN_STEP_SCRATCH];

// Source steps before each of the w columns, by the stepping rule of the loops below.
void FillColumnSteps(int *steps, int w, long long colStart, long long stepX, bool plain)
{
    long long count = colStart;
    int k = 0;
    for (int x = 0;;) {
        steps[x] = k;
        if (++x == w) break;
        count -= 65536;
        if (count <= 0) {
            do {
                k++;
                count += stepX;
            } while (plain ? count < 0 : count <= 0);
        }
    }
}

// Plain: the loops of the plain copy and the full-level subtract, which stop stepping once a
// counter is 0 or above; the general loops step on until it is above 0.
template <class S, int OpI, bool Mask, bool Tint, bool Trans, bool Plain>
void StretchRows(const StretchJob &j)
{
    typedef typename OpOf<S::Deep, OpI, Mask, Tint>::Type Op;
    const int db = S::Deep ? 4 : 2;
    const u8 *sr = j.Src, *mr = j.Mask;
    u8 *dr = j.Dst;
    long long rowCount = j.RowStart;
    // A plain copy that draws every pixel gives a row that reads the same source row as the row
    // above the same pixels: that row is copied.
    const bool reusable = OpI == OP_COPY && !Mask && !Tint && !Trans && !S::HasAlpha;
    const u8 *lastSource = nullptr;
    for (int y = 0;;) {
        if (reusable && sr == lastSource) {
            memcpy(dr, dr - j.DstPitch, (size_t)j.W * db);
        } else if (j.ColumnSteps) {
            const int *steps = j.ColumnSteps;
            const ptrdiff_t cs = j.SrcColStep, ms = j.MaskColStep;
            u8 *dp = dr;
            for (int x = 0; x < j.W; x++, dp += db)
                DrawOne<S, Op, Mask, Trans>(j.C, sr + steps[x] * cs, Mask ? mr + steps[x] * ms : mr, dp);
        } else {
        const u8 *sp = sr, *mp = mr;
        u8 *dp = dr;
        long long count = j.ColStart;
        for (int x = 0;;) {
            DrawOne<S, Op, Mask, Trans>(j.C, sp, mp, dp);
            dp += db;
            if (++x == j.W) break;
            count -= 65536;
            if (count <= 0) {
                do {
                    sp += j.SrcColStep;
                    if (Mask) mp += j.MaskColStep;
                    count += j.StepX;
                } while (Plain ? count < 0 : count <= 0);
            }
        }
        }
        lastSource = sr;
        if (++y == j.H) break;
        dr += j.DstPitch;
        rowCount -= 65536;
        if (rowCount <= 0) {
            do {
                sr += j.SrcRowStep;
                if (Mask) mr += j.MaskRowStep;
                rowCount += j.StepY;
            } while (Plain ? rowCount < 0 : rowCount <= 0);
        }
    }
}

template <int S, int O, bool M, bool T, bool Tr, bool P> constexpr StretchRowsFn SR()
{
    typedef typename SrcOf<S>::Type Src;
    // The stretch has no interpolation, half-sum or unscaled full-level forms; only its
    // full-level subtract uses the paired form. The plain loops serve the copy and the
    // full-level subtract without mask, tint or source alpha.
    constexpr bool form = Valid<S, O, M, T>::value && O != OP_LERP16 && O != OP_HALF && O != OP_ADD_FULL &&
                          O != OP_SUB_FULL && O != OP_ADD_PAIRED;
    constexpr bool plainOk = !P || ((O == OP_COPY || O == OP_SUB || O == OP_SUB_PAIRED) && !M && !T && !Src::HasAlpha);
    if constexpr (form && plainOk) return &StretchRows<Src, O, M, T, Tr, P>;
    else return nullptr;
}

#define SR_P(S, O, M, T, Tr) {SR<S, O, M, T, Tr, false>(), SR<S, O, M, T, Tr, true>()}
#define SR_TR(S, O, M, T) {SR_P(S, O, M, T, false), SR_P(S, O, M, T, true)}
#define SR_T(S, O, M) {SR_TR(S, O, M, false), SR_TR(S, O, M, true)}
#define SR_M(S, O) {SR_T(S, O, false), SR_T(S, O, true)}
#define SR_S(S)                                                                                  \
    {SR_M(S, 0), SR_M(S, 1), SR_M(S, 2), SR_M(S, 3), SR_M(S, 4), SR_M(S, 5), SR_M(S, 6),         \
     SR_M(S, 7), SR_M(S, 8), SR_M(S, 9), SR_M(S, 10)}
const StretchRowsFn StretchTable[SRC_COUNT][OP_COUNT][2][2][2][2] = {
    SR_S(0), SR_S(1), SR_S(2), SR_S(3), SR_S(4), SR_S(5)};

}  // namespace

void PasteStretchMemImg(MEMIMG *dest, const MEMIMG *src, const int *rect, int transparent,
                        const MEMIMG *blendMask)
{
    int x1 = rect[0], y1 = rect[1], x2 = rect[2], y2 = rect[3];
    int dirX = x1 > x2 ? -1 : 1, dirY = y1 > y2 ? -1 : 1;
    int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    long long dw = (long long)right - left, dh = (long long)bottom - top;
    if (dw == 0 || dh == 0) return;
    if (CheckCopyImages(dest, src, blendMask)) return;
    // Beyond 65,535 source pixels a step can round so low that sampling runs past the source.
    if (src->Width < 1 || src->Height < 1 || src->Width > 65535 || src->Height > 65535) return;
    if (dw == src->Width && dh == src->Height && dirX > 0 && dirY > 0) {
        PasteMemImg(dest, src, left, top, transparent, blendMask);
        return;
    }
    long long stepX = dw * 65536 / src->Width, stepY = dh * 65536 / src->Height;

    int clip[4], r[4] = {left, top, right, bottom};
    DestClipRect(dest, clip);
    ClipSoftRect(r, clip);
    long long offX = ((long long)r[0] - left) * 65536, offY = ((long long)r[1] - top) * 65536;
    long long skipX = offX / stepX, remX = offX % stepX;
    long long skipY = offY / stepY, remY = offY % stepY;
    int w = r[2] - r[0], h = r[3] - r[1];
    if (w <= 0 || h <= 0) return;

    int kind = MemImgDrawState.BlendKind, level = MemImgDrawState.BlendLevel;
    if (kind < BLEND_KIND_NONE || kind > BLEND_KIND_MUL) return;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    if (level == 0 && kind >= BLEND_KIND_ALPHA && kind <= BLEND_KIND_SUB) return;

    bool mask = blendMask != NULL;
    bool tint = (MemImgDrawState.TintColor & 0xFFFFFF) != 0xFFFFFF;
    bool plainSource = !mask && !tint && !src->Alpha;
    bool deep = src->Kind == MEMIMG_KIND_32;
    int op;
    bool plain = false;
    switch (kind) {
    case BLEND_KIND_NONE: op = OP_COPY, plain = plainSource; break;
    case BLEND_KIND_ALPHA:
        if (level == 255) op = OP_COPY, plain = plainSource;
        else op = OP_LEVEL;
        break;
    case BLEND_KIND_ADD: op = OP_ADD; break;
    case BLEND_KIND_SUB:
        plain = plainSource && level == 255;
        op = plain && deep && MemImgMmxFlag ? OP_SUB_PAIRED : OP_SUB;
        break;
    default: op = OP_MUL; break;
    }
    StretchRowsFn fn = StretchTable[SourceLayout(src)][op][mask][tint][transparent ? 1 : 0][plain];
    if (!fn) return;

    StretchJob j;
    SetupRuleCtx(&j.C, src, level, MemImgDrawState.TintColor);
    long long col = dirX > 0 ? skipX : src->Width - 1 - skipX;
    long long row = dirY > 0 ? skipY : src->Height - 1 - skipY;
    int sb = MemImgPixelBytes(src);
    j.Src = src->Pixels + row * src->Pitch + col * sb;
    j.SrcColStep = dirX * sb;
    j.SrcRowStep = (ptrdiff_t)dirY * src->Pitch;
    j.Dst = dest->Pixels + (ptrdiff_t)r[1] * dest->Pitch + (ptrdiff_t)r[0] * MemImgPixelBytes(dest);
    j.DstPitch = dest->Pitch;
    j.Mask = mask ? blendMask->Pixels + row * blendMask->Pitch + col : NULL;
    j.MaskColStep = dirX;
    j.MaskRowStep = mask ? (ptrdiff_t)dirY * blendMask->Pitch : 0;
    j.W = w;
    j.H = h;
    j.StepX = stepX;
    j.StepY = stepY;
    j.ColStart = stepX - remX;
    j.RowStart = stepY - remY;
    j.ColumnSteps = nullptr;
    if (w <= COLUMN_STEP_SCRATCH) {
        FillColumnSteps(ColumnStepScratch, w, j.ColStart, stepX, plain);
        j.ColumnSteps = ColumnStepScratch;
    }
    InvalidateMemImgLookups(dest);
    fn(j);
}

void PasteStretchRectMemImg(MEMIMG *dest, const MEMIMG *src, int x1, int y1, int x2, int y2,
                            int transparent, const MEMIMG *blendMask)
{
    int r[4] = {x1, y1, x2, y2};
    PasteStretchMemImg(dest, src, r, transparent, blendMask);
}

void PasteMirrorMemImg(MEMIMG *dest, const MEMIMG *src, int mirrorX, int mirrorY, int x, int y,
                       int transparent, const MEMIMG *blendMask)
{
    if (!src || src->Marker != MEMIMG_MARKER) return;
    int r[4];
    r[0] = mirrorX ? x + src->Width : x;
    r[2] = mirrorX ? x : x + src->Width;
    r[1] = mirrorY ? y + src->Height : y;
    r[3] = mirrorY ? y : y + src->Height;
    PasteStretchMemImg(dest, src, r, transparent, blendMask);
}
