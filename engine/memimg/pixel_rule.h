// The pixel rule of the copies as small inline functors. A copy loop is a template over a source
// layout (Src*), an operation (Op*) and its options; each call picks one instance from a table,
// so the inner loops carry no decisions beyond the key, the alpha class or the run class.
#pragma once
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include "memimg/packed_pixels.h"
#include <emmintrin.h>
#include <stddef.h>
#include <string.h>

namespace memimg_rule {

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

// Everything a pixel needs, set up once per call.
struct RuleCtx {
    int Level;
    const int *MulL;       // BlendMulTable[level]
    const int *FieldL;     // BlendFieldMulTable[level]: the level on a 16-bit field, to the step
    const int *DiffL;      // &BlendDiffTable[level][255]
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
// Exact per-byte saturation of all four bytes (the paired processor form).
inline u32 AddBytesSat(u32 d, u32 s)
{
    return (u32)_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128((int)d), _mm_cvtsi32_si128((int)s)));
}
inline u32 SubBytesSat(u32 d, u32 s)
{
    return (u32)_mm_cvtsi128_si32(_mm_subs_epu8(_mm_cvtsi32_si128((int)d), _mm_cvtsi32_si128((int)s)));
}

// ---------------------------------------------------------------- whole-row steps (SSE2)
// Several pixels per step, each with exactly the result its scalar form gives. Each returns how
// many pixels it did (a multiple of its width); the caller finishes the row pixel by pixel.

// Copies n bytes between rows that do not overlap: the runtime's copy for long stretches, where
// it is the fastest, and SSE2 steps for the short ones, which it serves slower than its call.
inline void CopyRowBytes(u8 *d, const u8 *s, size_t n)
{
    if (n >= 512) {
        memcpy(d, s, n);
        return;
    }
    if (n >= 16) {
        size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            __m128i a = _mm_loadu_si128((const __m128i *)(s + i)), b = _mm_loadu_si128((const __m128i *)(s + i + 16));
            __m128i c = _mm_loadu_si128((const __m128i *)(s + i + 32)), e = _mm_loadu_si128((const __m128i *)(s + i + 48));
            _mm_storeu_si128((__m128i *)(d + i), a);
            _mm_storeu_si128((__m128i *)(d + i + 16), b);
            _mm_storeu_si128((__m128i *)(d + i + 32), c);
            _mm_storeu_si128((__m128i *)(d + i + 48), e);
        }
        for (; i + 16 <= n; i += 16) _mm_storeu_si128((__m128i *)(d + i), _mm_loadu_si128((const __m128i *)(s + i)));
        // The last, partial step overlaps the one before it.
        if (i < n) _mm_storeu_si128((__m128i *)(d + n - 16), _mm_loadu_si128((const __m128i *)(s + n - 16)));
        return;
    }
    if (n >= 8) {
        _mm_storel_epi64((__m128i *)d, _mm_loadl_epi64((const __m128i *)s));
        _mm_storel_epi64((__m128i *)(d + n - 8), _mm_loadl_epi64((const __m128i *)(s + n - 8)));
        return;
    }
    for (size_t i = 0; i < n; i++) d[i] = s[i];
}

// Keeps the destination where the source equals the key (Trans), else takes r.
template <bool Trans, bool Deep> inline __m128i KeepKeyed(__m128i r, __m128i s, __m128i d, __m128i key)
{
    if (!Trans) return r;
    __m128i m = Deep ? _mm_cmpeq_epi32(s, key) : _mm_cmpeq_epi16(s, key);
    return _mm_or_si128(_mm_and_si128(m, d), _mm_andnot_si128(m, r));
}

// 32-bit kind 1, the level the only factor: each colour byte d + ((s - d) * L >> 8), the fourth
// byte kept. d * 256 + (s - d) * L lies in 0..65535, so 16-bit lanes that wrap hold it exactly.
template <bool Trans> inline int LevelRow32(u8 *d, const u8 *s, int w, int level, u32 key)
{
    const __m128i zero = _mm_setzero_si128(), keys = _mm_set1_epi32((int)key);
    const __m128i lv = _mm_set_epi16(0, (short)level, (short)level, (short)level, 0, (short)level, (short)level, (short)level);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 4 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 4 * x));
        __m128i sl = _mm_unpacklo_epi8(sv, zero), dl = _mm_unpacklo_epi8(dv, zero);
        __m128i sh = _mm_unpackhi_epi8(sv, zero), dh = _mm_unpackhi_epi8(dv, zero);
        __m128i tl = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dl, 8), _mm_mullo_epi16(_mm_sub_epi16(sl, dl), lv)), 8);
        __m128i th = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dh, 8), _mm_mullo_epi16(_mm_sub_epi16(sh, dh), lv)), 8);
        __m128i r = KeepKeyed<Trans, true>(_mm_packus_epi16(tl, th), sv, dv, keys);
        _mm_storeu_si128((__m128i *)(d + 4 * x), r);
    }
    return x;
}

// 16-bit kind 1, the level the only factor: each field the step nearest to d + (s - d) x L / 255,
// which is (s x L + d x (255 - L) + 127) / 255 rounded down (BlendDiffTable's rule). The sum is
// at most 63 x 255 + 127 = 16,192, where (y + 1 + (y >> 8)) >> 8 is exactly y / 255.
template <bool Trans> inline int LerpRow16(u8 *d, const u8 *s, int w, int level, u32 key)
{
    const __m128i keys = _mm_set1_epi16((short)key), lv = _mm_set1_epi16((short)level);
    const __m128i iv = _mm_set1_epi16((short)(255 - level)), half = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63);
    auto field = [&](__m128i a, __m128i b) {
        __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, lv), _mm_mullo_epi16(b, iv)), half);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, one), _mm_srli_epi16(y, 8)), 8);
    };
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 2 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 2 * x));
        __m128i b = field(_mm_and_si128(sv, m5), _mm_and_si128(dv, m5));
        __m128i g = field(_mm_and_si128(_mm_srli_epi16(sv, 5), m6), _mm_and_si128(_mm_srli_epi16(dv, 5), m6));
        __m128i r = field(_mm_srli_epi16(sv, 11), _mm_srli_epi16(dv, 11));
        __m128i out = _mm_or_si128(_mm_or_si128(b, _mm_slli_epi16(g, 5)), _mm_slli_epi16(r, 11));
        _mm_storeu_si128((__m128i *)(d + 2 * x), KeepKeyed<Trans, false>(out, sv, dv, keys));
    }
    return x;
}

// Kinds 2 and 3 at level 255 in 16 bits (s' = s): each field of eight pixels in its own 16-bit
// lane, added and clamped to the field's maximum, or subtracted with saturation at 0.
template <bool Trans, bool Sub> inline int SatRow16(u8 *d, const u8 *s, int w, u32 key)
{
    const __m128i keys = _mm_set1_epi16((short)key), m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63);
    auto field = [&](__m128i a, __m128i b, __m128i max) {
        return Sub ? _mm_subs_epu16(a, b) : _mm_min_epi16(_mm_add_epi16(a, b), max);
    };
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 2 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 2 * x));
        __m128i b = field(_mm_and_si128(dv, m5), _mm_and_si128(sv, m5), m5);
        __m128i g = field(_mm_and_si128(_mm_srli_epi16(dv, 5), m6), _mm_and_si128(_mm_srli_epi16(sv, 5), m6), m6);
        __m128i r = field(_mm_srli_epi16(dv, 11), _mm_srli_epi16(sv, 11), m5);
        __m128i out = _mm_or_si128(_mm_or_si128(b, _mm_slli_epi16(g, 5)), _mm_slli_epi16(r, 11));
        _mm_storeu_si128((__m128i *)(d + 2 * x), KeepKeyed<Trans, false>(out, sv, dv, keys));
    }
    return x;
}

// Kinds 2 and 3 with the level the only factor, in 16 bits: each field of eight pixels scaled to
// the nearest step of c x L / 255 (BlendFieldMulTable's rule: (c x L + 127) / 255 rounded down,
// at most 16,192, where (y + 1 + (y >> 8)) >> 8 is exactly y / 255), then added and clamped to the
// field's maximum, or subtracted with saturation at 0.
template <bool Trans, bool Sub> inline int ScaledRow16(u8 *d, const u8 *s, int w, int level, u32 key)
{
    const __m128i keys = _mm_set1_epi16((short)key), lv = _mm_set1_epi16((short)level);
    const __m128i half = _mm_set1_epi16(127), one = _mm_set1_epi16(1), m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63);
    auto scale = [&](__m128i c) {
        __m128i y = _mm_add_epi16(_mm_mullo_epi16(c, lv), half);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, one), _mm_srli_epi16(y, 8)), 8);
    };
    auto field = [&](__m128i a, __m128i b, __m128i max) {
        return Sub ? _mm_subs_epu16(a, b) : _mm_min_epi16(_mm_add_epi16(a, b), max);
    };
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 2 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 2 * x));
        __m128i b = field(_mm_and_si128(dv, m5), scale(_mm_and_si128(sv, m5)), m5);
        __m128i g = field(_mm_and_si128(_mm_srli_epi16(dv, 5), m6), scale(_mm_and_si128(_mm_srli_epi16(sv, 5), m6)), m6);
        __m128i r = field(_mm_srli_epi16(dv, 11), scale(_mm_srli_epi16(sv, 11)), m5);
        __m128i out = _mm_or_si128(_mm_or_si128(b, _mm_slli_epi16(g, 5)), _mm_slli_epi16(r, 11));
        _mm_storeu_si128((__m128i *)(d + 2 * x), KeepKeyed<Trans, false>(out, sv, dv, keys));
    }
    return x;
}

// Kinds 2 and 3 with the level the only factor, in 32 bits: each colour byte of four pixels
// scaled to c x L / 255 rounded down (BlendMulTable's rule; the product is at most 65,025, where
// (y + 1 + (y >> 8)) >> 8 is exactly y / 255 in unsigned 16-bit lanes), then added or subtracted
// with saturation; the fourth byte becomes 0.
template <bool Trans, bool Sub> inline int ScaledRow32(u8 *d, const u8 *s, int w, int level, u32 key)
{
    const __m128i zero = _mm_setzero_si128(), keys = _mm_set1_epi32((int)key), one = _mm_set1_epi16(1);
    const __m128i lv = _mm_set_epi16(0, (short)level, (short)level, (short)level, 0, (short)level, (short)level, (short)level);
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    auto scale = [&](__m128i c) {
        __m128i y = _mm_mullo_epi16(c, lv);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, one), _mm_srli_epi16(y, 8)), 8);
    };
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 4 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 4 * x));
        __m128i sc = _mm_packus_epi16(scale(_mm_unpacklo_epi8(sv, zero)), scale(_mm_unpackhi_epi8(sv, zero)));
        __m128i r = _mm_and_si128(Sub ? _mm_subs_epu8(dv, sc) : _mm_adds_epu8(dv, sc), colours);
        _mm_storeu_si128((__m128i *)(d + 4 * x), KeepKeyed<Trans, true>(r, sv, dv, keys));
    }
    return x;
}

// Kinds 2 and 3 at level 255 in 32 bits, the exact per-byte saturating form, four pixels a step.
template <bool Trans, bool Sub> inline int SatRow32(u8 *d, const u8 *s, int w, u32 key)
{
    const __m128i keys = _mm_set1_epi32((int)key);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 4 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 4 * x));
        __m128i r = Sub ? _mm_subs_epu8(dv, sv) : _mm_adds_epu8(dv, sv);
        _mm_storeu_si128((__m128i *)(d + 4 * x), KeepKeyed<Trans, true>(r, sv, dv, keys));
    }
    return x;
}

// Kind 4 without factors: 32-bit, each colour byte d * s / 256 with the fourth byte kept (it is
// multiplied by 256); 16-bit, red and blue d * s / 32, green d * s / 64.
template <bool Trans> inline int MulRow32(u8 *d, const u8 *s, int w, u32 key)
{
    const __m128i zero = _mm_setzero_si128(), keys = _mm_set1_epi32((int)key);
    const __m128i keepFourth = _mm_set_epi16(0x100, 0, 0, 0, 0x100, 0, 0, 0);
    const __m128i colours = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 4 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 4 * x));
        __m128i sl = _mm_or_si128(_mm_and_si128(_mm_unpacklo_epi8(sv, zero), colours), keepFourth);
        __m128i sh = _mm_or_si128(_mm_and_si128(_mm_unpackhi_epi8(sv, zero), colours), keepFourth);
        __m128i rl = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), sl), 8);
        __m128i rh = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), sh), 8);
        _mm_storeu_si128((__m128i *)(d + 4 * x), KeepKeyed<Trans, true>(_mm_packus_epi16(rl, rh), sv, dv, keys));
    }
    return x;
}
template <bool Trans> inline int MulRow16(u8 *d, const u8 *s, int w, u32 key)
{
    const __m128i keys = _mm_set1_epi16((short)key), m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i sv = _mm_loadu_si128((const __m128i *)(s + 2 * x)), dv = _mm_loadu_si128((const __m128i *)(d + 2 * x));
        __m128i b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(sv, m5), _mm_and_si128(dv, m5)), 5);
        __m128i g = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(sv, 5), m6), _mm_and_si128(_mm_srli_epi16(dv, 5), m6)), 6);
        __m128i r = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(sv, 11), _mm_srli_epi16(dv, 11)), 5);
        __m128i out = _mm_or_si128(_mm_or_si128(b, _mm_slli_epi16(g, 5)), _mm_slli_epi16(r, 11));
        _mm_storeu_si128((__m128i *)(d + 2 * x), KeepKeyed<Trans, false>(out, sv, dv, keys));
    }
    return x;
}

// ---------------------------------------------------------------- operations
// Every operation has Blend<AlphaFactor>(ctx, colour, alpha, weight, dst). AlphaFactor says
// whether the pixel's alpha counts as a factor; weight is the mask weight (read only with Mask).
// DrawsClear: an alpha-0 pixel under transparency is drawn (multiply) rather than skipped.

// Kinds 0 and 1: blend toward the source. Level: the level is a factor (kind 1 below 255). The
// 16-bit level-only form adds BlendDiffTable's scaled difference, to the nearest step.
template <bool Deep, bool Level, bool Mask, bool Tint>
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
                ch[i] = dv + c.DiffL[sv - dv];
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

// Kind 1 at level 128 without mask, tint or source alpha: the half-sum (32-bit pixels; a 16-bit
// field's half-sum would lose a step, they take the level-only form).
template <bool Deep> struct OpHalf {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &, u32 s, int, int, u8 *dp)
    {
        u32 d = LoadDst<Deep>(dp);
        if (Deep) StoreDst<Deep>(dp, ((s >> 1) & 0x7F7F7F) + ((d >> 1) & 0x7F7F7F));
        else StoreDst<Deep>(dp, ((s >> 1) & 0x7BEF) + ((d >> 1) & 0x7BEF));
    }
};

// Kinds 2 and 3 with the scaled source; a 16-bit field is scaled to the nearest step.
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
                sc[i] = c.FieldL[cp];
            }
        }
        // The channels are apart already: each is added or subtracted and clamped on its own
        // (the fourth byte of a 32-bit pixel becomes 0, as in the whole-pixel forms).
        u32 d = LoadDst<Deep>(dp);
        int ch[3];
        for (int i = 0; i < 3; i++) {
            const int full = Deep ? 255 : i == 1 ? 63 : 31;
            int v = Sub ? Chan<Deep>::Get(d, i) - sc[i] : Chan<Deep>::Get(d, i) + sc[i];
            ch[i] = Sub ? (v < 0 ? 0 : v) : (v > full ? full : v);
        }
        StoreDst<Deep>(dp, Chan<Deep>::Put(ch[0], ch[1], ch[2]));
    }
};

// Kinds 2 and 3 at level 255 without mask, tint or source alpha, in the unscaled copy's
// per-pixel path: the saturating forms with s' = s. Paired: the per-byte form of the paired
// processor path (32-bit only), which saturates the fourth bytes too.
template <bool Deep, bool Sub, bool Paired> struct OpAddSubFull {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &, u32 s, int, int, u8 *dp)
    {
        u32 d = LoadDst<Deep>(dp);
        if (Deep) {
            if (Paired) StoreDst<true>(dp, Sub ? SubBytesSat(d, s) : AddBytesSat(d, s));
            else StoreDst<true>(dp, Sub ? Sub32(d, s) : Add32(d, s));
        } else {
            StoreDst<false>(dp, Sub ? Sub16(d, s) : Add16(d, s));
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
    OP_LERP16,      // kind 1, 16-bit level-only rows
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
constexpr bool OpIsSpecialC(int op) { return op == OP_LERP16 || op == OP_HALF || (op >= OP_ADD_FULL && op <= OP_SUB_PAIRED); }

// The operation type of an index.
template <bool Deep, int Op, bool Mask, bool Tint> struct OpOf;
template <bool D, bool M, bool T> struct OpOf<D, OP_COPY, M, T> { typedef OpToward<D, false, M, T> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_LEVEL, M, T> { typedef OpToward<D, true, M, T> Type; };
template <bool D, bool M, bool T> struct OpOf<D, OP_LERP16, M, T> { typedef OpToward<D, true, M, T> Type; };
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
        !((Op == OP_LERP16 || Op == OP_HALF || (Op >= OP_ADD_FULL && Op <= OP_SUB_PAIRED)) &&
          (Mask || Tint || Src::HasAlpha)) &&
        !(Op == OP_LERP16 && Src::Deep) &&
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
