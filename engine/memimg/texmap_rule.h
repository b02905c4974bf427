// The pixel rule of the texture-mapping drawers (triangles and rotated copies). It is the copies'
// rule (memimg/pixel_rule.h) without their special forms, except that a 16-bit direct source's
// key is compared as the whole 32-bit key value, so a key above 0xFFFF never matches.
#pragma once
#include "memimg/pixel_rule.h"

namespace texmap_rule {

using namespace memimg_rule;

struct Src16Exact : Src16 {
    static bool IsKey(const RuleCtx &c, u32 raw) { return raw == c.Key; }
};
template <int I> struct TexSrcOf { typedef typename SrcOf<I>::Type Type; };
template <> struct TexSrcOf<SRC_16> { typedef Src16Exact Type; };

// Operations of the texture-mapping loops, each naming one of the copies' operations.
enum { TEX_COPY, TEX_LEVEL, TEX_ADD, TEX_SUB, TEX_MUL, TEX_OP_COUNT };
template <int T> struct TexOp;
template <> struct TexOp<TEX_COPY> { enum { Op = OP_COPY }; };
template <> struct TexOp<TEX_LEVEL> { enum { Op = OP_LEVEL }; };
template <> struct TexOp<TEX_ADD> { enum { Op = OP_ADD }; };
template <> struct TexOp<TEX_SUB> { enum { Op = OP_SUB }; };
template <> struct TexOp<TEX_MUL> { enum { Op = OP_MUL }; };

// One loop's choice, made once per draw.
struct TexChoice {
    int Layout;  // SRC_*
    int Op;      // TEX_*
    int Mask, Tint, Trans;
    int Level;
};

// Chooses the loop from the draw state. palettedSubAtZero: a paletted source still runs the
// subtract at level 0 (with a zero scaled source) instead of drawing nothing. Returns 0, or -1
// when nothing is to be drawn (blend kind outside 0-4 or a level that draws nothing).
int ChooseTexLoop(const MEMIMG *src, int trans, bool mask, bool palettedSubAtZero, TexChoice *out);

// Checks of dst, src and mask shared by the drawers: images with pixels, dst of kind 0 or 1
// without palette or alpha, src of dst's kind (a paletted src with its palette). Returns 0 when
// the draw may go on.
int CheckTexImages(const MEMIMG *dst, const MEMIMG *src, const MEMIMG *mask);

// Texel limits in 14.18 for the position test: the source's size, cut to the mask's when a
// smaller mask is given so that no texel outside the mask is drawn.
void TexLimits(const MEMIMG *src, const MEMIMG *mask, unsigned int *limU, unsigned int *limV);

// Draws whose texture positions leave 14.18 in 32 bits: corners or centres far off the
// destination, or a source over 8,192 texels a side (14.18 reaches 8,192). Positions and steps
// are 64-bit; the source is drawn in pieces of at most 8,192 texels a side, and each span is cut
// to the pixels inside a piece before that piece's 32-bit loop (by source pitch) runs, so no
// position it sees wraps.
const int WIDE_PIECE = 8192;
struct WideTexDraw {
    const void *Row;  // the triangles' row loop for the draw's choice
    RuleCtx C;
    const MEMIMG *Src, *Mask;
    int LimW, LimH;  // texels that may be drawn: the source's size, cut to the mask's
};
bool SourceNeedsWide(const MEMIMG *src);
void BeginWideTexDraw(WideTexDraw *d, const MEMIMG *src, const MEMIMG *mask, const TexChoice &ch, const RuleCtx &c);
// One span of count pixels from dp whose 14.18 positions are (u, v) + i * (du, dv); |u|, |v| at
// most 2^62 and |du|, |dv| at most 2^52.
void DrawWideSpan(const WideTexDraw &d, u8 *dp, int count, long long u, long long v, long long du, long long dv);

// Source rows by pitch (the triangles) or from a row table (the rotated copies).
struct PitchRows {
    const u8 *Base;
    ptrdiff_t Pitch;
    const u8 *operator[](u32 row) const { return Base + (ptrdiff_t)row * Pitch; }
};
struct TableRows {
    const u8 *const *Rows;
    const u8 *operator[](u32 row) const { return Rows[row]; }
};

// The pixels [*first, *last) of a span of count whose positions start + i * step (14.18,
// wrapping) lie below limit, read as unsigned. Returns false when the positions leave the signed
// 32-bit range along the span, where wrapping makes the inside pixels no single run.
bool InsideRun(u32 start, u32 step, u32 limit, int count, int *first, int *last);

// One span of pixels sampled at 14.18 positions (u, v) stepping by (du, dv) per pixel, wrapping.
// A position outside the limits (a negative one reads as a large unsigned value) leaves its
// pixel alone; texture positions neither wrap nor clamp. The run of inside pixels is found
// first, so the loop over it tests no position.
template <class S, int OpI, bool Mask, bool Trans, bool Tint, class Rows>
inline void SampleSpan(const RuleCtx &c, const Rows &srcRows, const Rows &maskRows, u32 limU, u32 limV, u8 *dp,
                       int count, u32 u, u32 v, u32 du, u32 dv)
{
    // Local copies stay in registers: the pixel stores could alias the caller's records.
    const Rows src = srcRows, mask = maskRows;
    typedef typename OpOf<S::Deep, OpI, Mask, Tint>::Type Op;
    const int db = S::Deep ? 4 : 2;
    int a0, a1, b0, b1;
    if (InsideRun(u, du, limU, count, &a0, &a1) && InsideRun(v, dv, limV, count, &b0, &b1)) {
        int first = a0 > b0 ? a0 : b0, last = a1 < b1 ? a1 : b1;
        if (first >= last) return;
        dp += first * db, u += (u32)first * du, v += (u32)first * dv;
        // An end pointer rather than a counter: on 32-bit x86 a counter spills to memory and its
        // decrement becomes the loop's critical path.
        u8 *end = dp + (last - first) * db;
        // Two pixels a step: their fetches are independent, so they overlap.
        if ((last - first) & 1) {
            DrawOne<S, Op, Mask, Trans>(c, src[v >> 18] + (u >> 18) * S::Bytes, Mask ? mask[v >> 18] + (u >> 18) : nullptr, dp);
            dp += db, u += du, v += dv;
        }
        const u32 du2 = du * 2, dv2 = dv * 2;
        u32 u1 = u + du, v1 = v + dv;
        for (; dp != end; dp += 2 * db, u += du2, v += dv2, u1 += du2, v1 += dv2) {
            DrawOne<S, Op, Mask, Trans>(c, src[v >> 18] + (u >> 18) * S::Bytes, Mask ? mask[v >> 18] + (u >> 18) : nullptr, dp);
            DrawOne<S, Op, Mask, Trans>(c, src[v1 >> 18] + (u1 >> 18) * S::Bytes, Mask ? mask[v1 >> 18] + (u1 >> 18) : nullptr, dp + db);
        }
        return;
    }
    for (u8 *end = dp + count * db; dp != end; dp += db, u += du, v += dv) {
        if (u >= limU || v >= limV) continue;
        u32 col = u >> 18, row = v >> 18;
        DrawOne<S, Op, Mask, Trans>(c, src[row] + col * S::Bytes, Mask ? mask[row] + col : nullptr, dp);
    }
}

// A table of one loop per choice: L<Source, operation, Mask, Tint, Trans>::Run for every source
// layout, operation, mask, tint and transparency.
#define TEX_LOOP(L, S, O, M, T, Tr) &L<typename TexSrcOf<S>::Type, TexOp<O>::Op, M, T, Tr>::Run
#define TEX_LOOP_TR(L, S, O, M, T) {TEX_LOOP(L, S, O, M, T, false), TEX_LOOP(L, S, O, M, T, true)}
#define TEX_LOOP_T(L, S, O, M) {TEX_LOOP_TR(L, S, O, M, false), TEX_LOOP_TR(L, S, O, M, true)}
#define TEX_LOOP_M(L, S, O) {TEX_LOOP_T(L, S, O, false), TEX_LOOP_T(L, S, O, true)}
#define TEX_LOOP_S(L, S) {TEX_LOOP_M(L, S, 0), TEX_LOOP_M(L, S, 1), TEX_LOOP_M(L, S, 2), TEX_LOOP_M(L, S, 3), TEX_LOOP_M(L, S, 4)}
#define TEX_LOOP_TABLE(L) \
    {TEX_LOOP_S(L, 0), TEX_LOOP_S(L, 1), TEX_LOOP_S(L, 2), TEX_LOOP_S(L, 3), TEX_LOOP_S(L, 4), TEX_LOOP_S(L, 5)}

}  // namespace texmap_rule
