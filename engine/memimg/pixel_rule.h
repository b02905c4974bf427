// The pixel rule of the copies as small inline functors. A copy loop is a template over a source
// layout (Src*), an operation (Op*) and its options; each call picks one instance from a table,
// so the inner loops carry no decisions beyond the key, the alpha class or the run class.
#pragma once
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include "memimg/packed_pixels.h"
#include <emmintrin.h>
#include <stddef.h>

namespace memimg_rule {

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

// Everything a pixel needs, set up once per call.
struct RuleCtx {
    int Level;
    const int *MulL;       // BlendMulTable[level]
    const int *DiffL;      // &BlendDiffTable[level][255]
    const u8 *Lerp;        // BlendLerp6Table[level >> 2]
    const int *TintB, *TintG, *TintR;  // BlendMulTable rows of the tint bytes
    const u8 *Weight;      // BlendMaskWeightTable
    u32 Key;
    const void *Palette;   // working palette of a paletted source
};

// ---------------------------------------------------------------- source layouts
// Raw reads the stored value, Color turns it into a colour of the destination's layout (the
// whole 32-bit value for 32-bit sources, fourth byte included), AlphaOf gives its alpha.
struct Src16 {
    enum { Bytes = 2, HasAlpha = 0, Deep = 0 };
    static u32 Raw(const u8 *p) { return *(const u16 *)p; }
    static u32 Color(const RuleCtx &, u32 raw) { return raw; }
    static int AlphaOf(u32) { return 255; }
    static bool IsKey(const RuleCtx &c, u32 raw) { return raw == (c.Key & 0xFFFF); }
};
struct Src16A {
    enum { Bytes = 4, HasAlpha = 1, Deep = 0 };
    static u32 Raw(const u8 *p) { return *(const u32 *)p; }
    static u32 Color(const RuleCtx &, u32 raw) { return raw & 0xFFFF; }
    static int AlphaOf(u32 raw) { return (raw >> 16) & 0xFF; }
    static bool IsKey(const RuleCtx &, u32) { return false; }
};
struct Src32 {
    enum { Bytes = 4, HasAlpha = 0, Deep = 1 };
    static u32 Raw(const u8 *p) { return *(const u32 *)p; }
    static u32 Color(const RuleCtx &, u32 raw) { return raw; }
    static int AlphaOf(u32) { return 255; }
    static bool IsKey(const RuleCtx &c, u32 raw) { return raw == c.Key; }
};
struct Src32A {
    enum { Bytes = 4, HasAlpha = 1, Deep = 1 };
    static u32 Raw(const u8 *p) { return *(const u32 *)p; }
    static u32 Color(const RuleCtx &, u32 raw) { return raw; }
    static int AlphaOf(u32 raw) { return raw >> 24; }
    static bool IsKey(const RuleCtx &, u32) { return false; }
};
struct Pal16 {
    enum { Bytes = 1, HasAlpha = 0, Deep = 0 };
    static u32 Raw(const u8 *p) { return *p; }
    static u32 Color(const RuleCtx &c, u32 raw) { return ((const u16 *)c.Palette)[raw]; }
    static int AlphaOf(u32) { return 255; }
    static bool IsKey(const RuleCtx &c, u32 raw) { return raw == c.Key; }
};
struct Pal32 {
    enum { Bytes = 1, HasAlpha = 0, Deep = 1 };
    static u32 Raw(const u8 *p) { return *p; }
    static u32 Color(const RuleCtx &c, u32 raw) { return ((const u32 *)c.Palette)[raw]; }
    static int AlphaOf(u32) { return 255; }
    static bool IsKey(const RuleCtx &c, u32 raw) { return raw == c.Key; }
};

// ---------------------------------------------------------------- channels
// Channel i of a colour: 32-bit blue, green, red bytes; 16-bit blue (5), green (6), red (5).
template <bool Deep> struct Chan;
template <> struct Chan<true> {
    static int Get(u32 v, int i) { return (v >> (8 * i)) & 0xFF; }
    static u32 Put(int b, int g, int r) { return (u32)b | ((u32)g << 8) | ((u32)r << 16); }
    enum { BitsB = 8, BitsG = 8, BitsR = 8 };
};
template <> struct Chan<false> {
    static int Get(u32 v, int i) { return i == 0 ? (v & 31) : i == 1 ? ((v >> 5) & 63) : ((v >> 11) & 31); }
    static u32 Put(int b, int g, int r) { return (u32)b | ((u32)g << 5) | ((u32)r << 11); }
};

template <bool Deep> inline u32 LoadDst(const u8 *d) { return Deep ? *(const u32 *)d : *(const u16 *)d; }
template <bool Deep> inline void StoreDst(u8 *d, u32 v)
{
    if (Deep) *(u32 *)d = v;
    else *(u16 *)d = (u16)v;
}

inline const int *TintRow(const RuleCtx &c, int i) { return i == 0 ? c.TintB : i == 1 ? c.TintG : c.TintR; }

template <bool Deep> inline u32 ApplyTint(const RuleCtx &c, u32 s)
{
    return Chan<Deep>::Put(c.TintB[Chan<Deep>::Get(s, 0)], c.TintG[Chan<Deep>::Get(s, 1)],
                           c.TintR[Chan<Deep>::Get(s, 2)]);
}

// Saturating forms of the add and subtract, on whole pixels (destination first).
inline u32 Add32(u32 d, u32 s) { return AddPixels32(s, d); }
inline u32 Sub32(u32 d, u32 s) { return SubtractPixels32(s, d); }
inline u32 Add16(u32 d, u32 s) { return AddPixels565(s, d); }
inline u32 Sub16(u32 d, u32 s) { return SubtractPixels565(s, d); }
// Full-level forms that do not restore the lowest bits.
inline u32 Add32Full(u32 d, u32 s)
{
    u32 x = (d & 0xFEFEFF) + (s & 0xFEFEFF), c = x & 0x1010100;
    return (c - (c >> 8)) | x;
}
inline u32 Sub32Full(u32 d, u32 s)
{
    u32 y = (d | 0x1010100) - (s & 0xFEFEFF), c = y & 0x1010100;
    return (c - (c >> 8)) & y;
}
inline u32 Add16Full(u32 d, u32 s)
{
    u32 x = (d & 0xF7DF) + (s & 0xF7DF), c = x & 0x10820;
    return ((c - (c >> 5)) | x) & 0xFFFF;
}
// Exact per-byte saturation of all four bytes (the paired processor form).
inline u32 AddBytesSat(u32 d, u32 s)
{
    return (u32)_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128((int)d), _mm_cvtsi32_si128((int)s)));
}
inline u32 SubBytesSat(u32 d, u32 s)
{
    return (u32)_mm_cvtsi128_si32(_mm_subs_epu8(_mm_cvtsi32_si128((int)d), _mm_cvtsi32_si128((int)s)));
}

// ---------------------------------------------------------------- operations
// Every operation has Blend<AlphaFactor>(ctx, colour, alpha, weight, dst). AlphaFactor says
// whether the pixel's alpha counts as a factor; weight is the mask weight (read only with Mask).
// DrawsClear: an alpha-0 pixel under transparency is drawn (multiply) rather than skipped.

// Kinds 0 and 1: blend toward the source. Level: the level is a factor (kind 1 below 255).
// Lerp6: the 16-bit level-only form interpolates through BlendLerp6Table instead of adding
// BlendDiffTable's scaled difference.
template <bool Deep, bool Level, bool Mask, bool Tint, bool Lerp6>
struct OpToward {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &c, u32 s, int a, int w, u8 *dp)
    {
        const int n = (Level ? 1 : 0) + (AF ? 1 : 0) + (Mask ? 1 : 0);
        if (Tint) s = (s & (Deep ? 0xFF000000u : 0)) | ApplyTint<Deep>(c, s);
        if (n == 0) {
            if (Deep && Tint) *(u32 *)dp = (*(const u32 *)dp & 0xFF000000u) | (s & 0xFFFFFF);
            else StoreDst<Deep>(dp, s);
            return;
        }
        u32 d = LoadDst<Deep>(dp);
        int ch[3];
        if (!Deep && n == 1 && Level) {
            for (int i = 0; i < 3; i++) {
                int sv = Chan<false>::Get(s, i), dv = Chan<false>::Get(d, i);
                ch[i] = Lerp6 ? c.Lerp[sv * 64 + dv] : dv + c.DiffL[sv - dv];
            }
        } else {
            int f = 1;
            if (Level) f *= c.Level;
            if (AF) f *= a;
            if (Mask) f *= w;
            for (int i = 0; i < 3; i++) {
                int sv = Chan<Deep>::Get(s, i), dv = Chan<Deep>::Get(d, i);
                // Up to two factors the product fits 32 bits; three need 64.
                if (n <= 2) ch[i] = dv + (((sv - dv) * f) >> (8 * n));
                else ch[i] = dv + (int)(((long long)(sv - dv) * f) >> (8 * n));
            }
        }
        u32 r = Chan<Deep>::Put(ch[0], ch[1], ch[2]);
        if (Deep) r |= d & 0xFF000000u;
        StoreDst<Deep>(dp, r);
    }
};

// Kind 1 at level 128 without mask, tint or source alpha: the half-sum.
template <bool Deep> struct OpHalf {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &, u32 s, int, int, u8 *dp)
    {
        u32 d = LoadDst<Deep>(dp);
        if (Deep) StoreDst<Deep>(dp, ((s >> 1) & 0x7F7F7F) + ((d >> 1) & 0x7F7F7F));
        else StoreDst<Deep>(dp, ((s >> 1) & 0x7BEF) + ((d >> 1) & 0x7BEF));
    }
};

// Kinds 2 and 3 with the scaled source.
template <bool Deep, bool Sub, bool Mask, bool Tint> struct OpAddSub {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &c, u32 s, int a, int w, u8 *dp)
    {
        int sc[3];
        if (Deep) {
            if (Tint) s = ApplyTint<true>(c, s);
            for (int i = 0; i < 3; i++) {
                int v = Chan<true>::Get(s, i);
                if (!AF && !Mask) sc[i] = c.MulL[v];
                else {
                    const int n = 1 + (AF ? 1 : 0) + (Mask ? 1 : 0);
                    u32 f = (u32)c.Level;
                    if (AF) f *= (u32)a;
                    if (Mask) f *= (u32)w;
                    sc[i] = (int)(((u32)v * f) >> (8 * n));  // at most 255^4, inside 32 bits
                }
            }
        } else {
            for (int i = 0; i < 3; i++) {
                int v = Chan<false>::Get(s, i), cp;
                if (!Tint) {
                    if (AF && Mask) cp = (int)(((long long)v * a * w) >> 16);
                    else if (AF) cp = v * a >> 8;
                    else if (Mask) cp = v * w >> 8;
                    else cp = v;
                } else if (!Mask) {
                    cp = TintRow(c, i)[AF ? v * a >> 8 : v];
                } else {
                    int t = TintRow(c, i)[v];
                    cp = AF ? (int)(((long long)t * a * w) >> 16) : t * w >> 8;
                }
                sc[i] = c.MulL[cp];
            }
        }
        u32 sp = Chan<Deep>::Put(sc[0], sc[1], sc[2]);
        u32 d = LoadDst<Deep>(dp);
        if (Deep) StoreDst<true>(dp, Sub ? Sub32(d, sp) : Add32(d, sp));
        else StoreDst<false>(dp, Sub ? Sub16(d, sp) : Add16(d, sp));
    }
};

// Kinds 2 and 3 at level 255 without mask, tint or source alpha, in the unscaled copy's
// per-pixel path. Paired: the exact per-byte form of the paired processor path (32-bit only).
template <bool Deep, bool Sub, bool Paired> struct OpAddSubFull {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &, u32 s, int, int, u8 *dp)
    {
        u32 d = LoadDst<Deep>(dp);
        if (Deep) {
            if (Paired) StoreDst<true>(dp, Sub ? SubBytesSat(d, s) : AddBytesSat(d, s));
            else StoreDst<true>(dp, Sub ? Sub32Full(d, s) : Add32Full(d, s));
        } else {
            StoreDst<false>(dp, Sub ? Sub16(d, s) : Add16Full(d, s));
        }
    }
};

// Kind 4: multiply; the level plays no part and alpha 0 is drawn (black).
template <bool Deep, bool Mask, bool Tint> struct OpMul {
    enum { DrawsClear = 1 };
    template <bool AF> static void Blend(const RuleCtx &c, u32 s, int a, int w, u8 *dp)
    {
        if (Tint) s = ApplyTint<Deep>(c, s);
        u32 d = LoadDst<Deep>(dp);
        const int n = (AF ? 1 : 0) + (Mask ? 1 : 0);
        u32 f = 1;
        if (AF) f *= (u32)a;
        if (Mask) f *= (u32)w;
        int ch[3];
        for (int i = 0; i < 3; i++) {
            u32 sv = (u32)Chan<Deep>::Get(s, i), dv = (u32)Chan<Deep>::Get(d, i);
            int bits = Deep ? 8 : (i == 1 ? 6 : 5);
            ch[i] = (int)(dv * sv * f >> (bits + 8 * n));  // at most 255^4, inside 32 bits
        }
        u32 r = Chan<Deep>::Put(ch[0], ch[1], ch[2]);
        if (Deep) r |= d & 0xFF000000u;
        StoreDst<Deep>(dp, r);
    }
};

// ---------------------------------------------------------------- one source pixel
// Applies the skip rules of the transparency flag to one source pixel and blends it.
template <class S, class Op, bool Mask, bool Trans>
inline void DrawOne(const RuleCtx &c, const u8 *sp, const u8 *mp, u8 *dp)
{
    u32 raw = S::Raw(sp);
    int w = Mask ? c.Weight[*mp] : 0;
    if (S::HasAlpha) {
        int a = S::AlphaOf(raw);
        if (Trans) {
            if (a == 0 && !Op::DrawsClear) return;
            if (a == 255) {
                Op::template Blend<false>(c, S::Color(c, raw), a, w, dp);
                return;
            }
        }
        Op::template Blend<true>(c, S::Color(c, raw), a, w, dp);
    } else {
        if (Trans && S::IsKey(c, raw)) return;
        Op::template Blend<false>(c, S::Color(c, raw), 255, w, dp);
    }
}

// Operation indexes of the loop tables.
enum {
    OP_COPY,        // kind 0, kind 1 at 255
    OP_LEVEL,       // kind 1, general form
    OP_LERP6,       // kind 1, 16-bit level-only interpolation
    OP_HALF,        // kind 1 at 128
    OP_ADD,
    OP_SUB,
    OP_ADD_FULL,    // add at 255, unscaled per-pixel path
    OP_SUB_FULL,
    OP_ADD_PAIRED,  // the same, exact per-byte form (32-bit)
    OP_SUB_PAIRED,
    OP_MUL,
    OP_COUNT
};
constexpr bool OpIsSpecialC(int op) { return op == OP_LERP6 || op == OP_HALF || (op >= OP_ADD_FULL && op <= OP_SUB_PAIRED); }

// The operation type of an index.
template <bool Deep, int Op, bool Mask, bool Tint> struct OpOf;
template <bool D, bool M, bool T> struct OpOf<D, OP_COPY, M, T> { typedef OpToward<D, false, M, T, false> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_LEVEL, M, T> { typedef OpToward<D, true, M, T, false> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_LERP6, M, T> { typedef OpToward<D, true, M, T, true> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_HALF, M, T> { typedef OpHalf<D> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_ADD, M, T> { typedef OpAddSub<D, false, M, T> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_SUB, M, T> { typedef OpAddSub<D, true, M, T> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_ADD_FULL, M, T> { typedef OpAddSubFull<D, false, false> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_SUB_FULL, M, T> { typedef OpAddSubFull<D, true, false> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_ADD_PAIRED, M, T> { typedef OpAddSubFull<D, false, true> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_SUB_PAIRED, M, T> { typedef OpAddSubFull<D, true, true> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_MUL, M, T> { typedef OpMul<D, M, T> Type; };

// Source layout indexes.
enum { SRC_16, SRC_16A, SRC_32, SRC_32A, SRC_PAL16, SRC_PAL32, SRC_COUNT };
template <int I> struct SrcOf;
template <> struct SrcOf<SRC_16> { typedef Src16 Type; };
template <> struct SrcOf<SRC_16A> { typedef Src16A Type; };
template <> struct SrcOf<SRC_32> { typedef Src32 Type; };
template <> struct SrcOf<SRC_32A> { typedef Src32A Type; };
template <> struct SrcOf<SRC_PAL16> { typedef Pal16 Type; };
template <> struct SrcOf<SRC_PAL32> { typedef Pal32 Type; };

// Which combinations a table holds: the special forms only without mask, tint or source alpha,
// the interpolation only in 16 bits, the paired forms only in 32 bits.
template <int S, int Op, bool Mask, bool Tint> struct Valid {
    typedef typename SrcOf<S>::Type Src;
    static const bool value =
        !((Op == OP_LERP6 || Op == OP_HALF || (Op >= OP_ADD_FULL && Op <= OP_SUB_PAIRED)) &&
          (Mask || Tint || Src::HasAlpha)) &&
        !(Op == OP_LERP6 && Src::Deep) &&
        !((Op == OP_ADD_PAIRED || Op == OP_SUB_PAIRED) && !Src::Deep);
};

int SourceLayout(const MEMIMG *src);
void SetupRuleCtx(RuleCtx *c, const MEMIMG *src, int level, unsigned int tint);
// Checks shared by both copies: valid images, matching kinds, a destination without palette
// or alpha, a usable mask. Returns 0 when the copy may go on.
int CheckCopyImages(const MEMIMG *dest, const MEMIMG *src, const MEMIMG *mask);
// The clip rectangle of the draw state, clipped again to the destination's own size.
void DestClipRect(const MEMIMG *dest, int *clip);

}  // namespace memimg_rule
