// The unscaled copy: per-pixel loops and run-table loops, one instance per combination of source
// layout, operation, mask, tint and transparency, chosen once per call from two tables.
#include "memimg/pixel_rule.h"
#include <cpuid.h>
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

using namespace memimg_rule;

namespace {

// The rows of a plain copy and the opaque stretches of a keyed one, 32 bytes a step where the
// processor and the system allow it: whole aligned stores between an unaligned first and last
// step that overlap them.
__attribute__((target("avx"))) void CopyRunAvx(u8 *d, const u8 *s, size_t n)
{
    if (n < 64) {
        if (n >= 32) {
            __m256i a = _mm256_loadu_si256((const __m256i *)s), b = _mm256_loadu_si256((const __m256i *)(s + n - 32));
            _mm256_storeu_si256((__m256i *)d, a);
            _mm256_storeu_si256((__m256i *)(d + n - 32), b);
        } else {
            CopyRowBytes(d, s, n);
        }
        return;
    }
    __m256i head = _mm256_loadu_si256((const __m256i *)s), tail = _mm256_loadu_si256((const __m256i *)(s + n - 32));
    size_t skip = 32 - ((uintptr_t)d & 31), m = n - skip;
    u8 *dd = d + skip;
    const u8 *ss = s + skip;
    size_t i = 0;
    for (; i + 128 <= m; i += 128) {
        __m256i a = _mm256_loadu_si256((const __m256i *)(ss + i)), b = _mm256_loadu_si256((const __m256i *)(ss + i + 32));
        __m256i c = _mm256_loadu_si256((const __m256i *)(ss + i + 64)), e = _mm256_loadu_si256((const __m256i *)(ss + i + 96));
        _mm256_store_si256((__m256i *)(dd + i), a);
        _mm256_store_si256((__m256i *)(dd + i + 32), b);
        _mm256_store_si256((__m256i *)(dd + i + 64), c);
        _mm256_store_si256((__m256i *)(dd + i + 96), e);
    }
    for (; i + 32 <= m; i += 32) _mm256_store_si256((__m256i *)(dd + i), _mm256_loadu_si256((const __m256i *)(ss + i)));
    _mm256_storeu_si256((__m256i *)d, head);
    _mm256_storeu_si256((__m256i *)(d + n - 32), tail);
}

// AVX needs the processor's flag and the system's saving of the 256-bit registers.
bool AvxUsable()
{
    unsigned int a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & (1u << 27)) || !(c & (1u << 28))) return false;
    unsigned int lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6) == 6;
}

// The opaque stretches of a keyed copy 64 bytes a step: up to 256 bytes as overlapping whole
// steps, longer ones as aligned stores between an unaligned first and last step.
__attribute__((target("avx512f"))) inline void CopySpan512(u8 *d, const u8 *s, size_t n)
{
    if (n <= 128) {
        if (n >= 64) {
            __m512i a = _mm512_loadu_si512(s), b = _mm512_loadu_si512(s + n - 64);
            _mm512_storeu_si512(d, a);
            _mm512_storeu_si512(d + n - 64, b);
        } else if (n >= 32) {
            __m256i a = _mm256_loadu_si256((const __m256i *)s), b = _mm256_loadu_si256((const __m256i *)(s + n - 32));
            _mm256_storeu_si256((__m256i *)d, a);
            _mm256_storeu_si256((__m256i *)(d + n - 32), b);
        } else {
            CopyRowBytes(d, s, n);
        }
        return;
    }
    if (n <= 256) {
        __m512i a = _mm512_loadu_si512(s), b = _mm512_loadu_si512(s + 64);
        __m512i c = _mm512_loadu_si512(s + n - 128), e = _mm512_loadu_si512(s + n - 64);
        _mm512_storeu_si512(d, a);
        _mm512_storeu_si512(d + 64, b);
        _mm512_storeu_si512(d + n - 128, c);
        _mm512_storeu_si512(d + n - 64, e);
        return;
    }
    __m512i head = _mm512_loadu_si512(s), tail = _mm512_loadu_si512(s + n - 64);
    size_t skip = 64 - ((uintptr_t)d & 63), m = n - skip;
    u8 *dd = d + skip;
    const u8 *ss = s + skip;
    size_t i = 0;
    for (; i + 256 <= m; i += 256) {
        __m512i a = _mm512_loadu_si512(ss + i), b = _mm512_loadu_si512(ss + i + 64);
        __m512i c = _mm512_loadu_si512(ss + i + 128), e = _mm512_loadu_si512(ss + i + 192);
        _mm512_store_si512(dd + i, a);
        _mm512_store_si512(dd + i + 64, b);
        _mm512_store_si512(dd + i + 128, c);
        _mm512_store_si512(dd + i + 192, e);
    }
    for (; i + 64 <= m; i += 64) _mm512_store_si512(dd + i, _mm512_loadu_si512(ss + i));
    _mm512_storeu_si512(d, head);
    _mm512_storeu_si512(d + n - 64, tail);
}

// AVX-512 needs the processor's flag and the system's saving of the mask and 512-bit registers
// besides the AVX state.
bool Avx512Usable()
{
    if (!AvxUsable()) return false;
    unsigned int a, b, c, d;
    if (__get_cpuid_max(0, NULL) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & (1u << 16))) return false;
    unsigned int lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0xE6) == 0xE6;
}

// AVX2 needs its processor flag on top of what AVX needs.
bool Avx2Usable()
{
    if (!AvxUsable() || __get_cpuid_max(0, NULL) < 7) return false;
    unsigned int a, b, c, d;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
}

// The keyed copy of a direct source, one row: a step with no key pixel stores the source whole,
// one with key pixels keeps the destination under them. 16-bit sources compare the 16-bit value,
// 32-bit ones the whole 32-bit value, as DrawOne does. Returns the pixels done; the rest of the
// row (less than a step) is left to the per-pixel loop.
template <bool Deep> int KeyCopyRowSse2(u8 *d, const u8 *s, int w, u32 key)
{
    const int per = Deep ? 4 : 8;
    const __m128i keys = Deep ? _mm_set1_epi32((int)key) : _mm_set1_epi16((short)key);
    int x = 0;
    for (; x + per <= w; x += per, s += 16, d += 16) {
        __m128i sv = _mm_loadu_si128((const __m128i *)s);
        __m128i m = Deep ? _mm_cmpeq_epi32(sv, keys) : _mm_cmpeq_epi16(sv, keys);
        if (_mm_movemask_epi8(m) == 0) {
            _mm_storeu_si128((__m128i *)d, sv);
        } else {
            __m128i dv = _mm_loadu_si128((const __m128i *)d);
            _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, sv)));
        }
    }
    return x;
}

template <bool Deep> __attribute__((target("avx2"))) int KeyCopyRowAvx2(u8 *d, const u8 *s, int w, u32 key)
{
    const int per = Deep ? 8 : 16;
    const __m256i keys = Deep ? _mm256_set1_epi32((int)key) : _mm256_set1_epi16((short)key);
    int x = 0;
    for (; x + per <= w; x += per, s += 32, d += 32) {
        __m256i sv = _mm256_loadu_si256((const __m256i *)s);
        __m256i m = Deep ? _mm256_cmpeq_epi32(sv, keys) : _mm256_cmpeq_epi16(sv, keys);
        if (_mm256_testz_si256(m, m)) {
            _mm256_storeu_si256((__m256i *)d, sv);
        } else {
            __m256i dv = _mm256_loadu_si256((const __m256i *)d);
            _mm256_storeu_si256((__m256i *)d, _mm256_blendv_epi8(sv, dv, m));
        }
    }
    // Then at most one half-width step.
    return x + KeyCopyRowSse2<Deep>(d, s, w - x, key);
}

typedef int (*KeyCopyRowFn)(u8 *d, const u8 *s, int w, u32 key);
const bool KeyCopyAvx2 = Avx2Usable();
const KeyCopyRowFn KeyCopyRow16 = KeyCopyAvx2 ? KeyCopyRowAvx2<false> : KeyCopyRowSse2<false>;
const KeyCopyRowFn KeyCopyRow32 = KeyCopyAvx2 ? KeyCopyRowAvx2<true> : KeyCopyRowSse2<true>;

typedef void (*CopyRunFn)(u8 *d, const u8 *s, size_t n);
const CopyRunFn CopyRun = AvxUsable() ? CopyRunAvx : CopyRowBytes;

struct PasteJob {
    RuleCtx C;
    const u8 *Src;
    ptrdiff_t SrcPitch;
    u8 *Dst;
    ptrdiff_t DstPitch;
    const u8 *Mask;
    ptrdiff_t MaskPitch;
    int W, H;
    const u8 *Runs;
    const unsigned int *Spans;
};
typedef void (*PasteRowsFn)(const PasteJob &);

template <class S, int OpI, bool Mask, bool Tint, bool Trans>
void PerPixelRows(const PasteJob &j)
{
    typedef typename OpOf<S::Deep, OpI, Mask, Tint>::Type Op;
    const int db = S::Deep ? 4 : 2;
    const u8 *sr = j.Src, *mr = j.Mask;
    u8 *dr = j.Dst;
    for (int y = 0; y < j.H; y++, sr += j.SrcPitch, dr += j.DstPitch, mr += j.MaskPitch) {
        // The plain copy of a direct source moves whole rows.
        if (OpI == OP_COPY && !Mask && !Tint && !Trans && !S::HasAlpha && S::Bytes == db) {
            CopyRun(dr, sr, (size_t)j.W * db);
            continue;
        }
        // The keyed copy of a direct source, a vector of pixels per step.
        if constexpr (OpI == OP_COPY && !Mask && !Tint && Trans && !S::HasAlpha && S::Bytes == db) {
            int x = S::Deep ? KeyCopyRow32(dr, sr, j.W, j.C.Key) : KeyCopyRow16(dr, sr, j.W, j.C.Key & 0xFFFF);
            for (; x < j.W; x++) DrawOne<S, Op, Mask, Trans>(j.C, sr + (ptrdiff_t)x * db, mr, dr + (ptrdiff_t)x * db);
            continue;
        }
        // The level-only blends of a direct source, several pixels per step.
        if constexpr (OpI == OP_LEVEL && S::Deep && !S::HasAlpha && S::Bytes == 4 && !Mask && !Tint) {
            int x = LevelRow32<Trans>(dr, sr, j.W, j.C.Level, j.C.Key);
            for (; x < j.W; x++) DrawOne<S, Op, Mask, Trans>(j.C, sr + 4 * x, mr, dr + 4 * x);
            continue;
        }
        if constexpr (OpI == OP_LERP16 && !S::Deep && !S::HasAlpha && S::Bytes == 2) {
            int x = LerpRow16<Trans>(dr, sr, j.W, j.C.Level, j.C.Key & 0xFFFF);
            for (; x < j.W; x++) DrawOne<S, Op, Mask, Trans>(j.C, sr + 2 * x, mr, dr + 2 * x);
            continue;
        }
        // The paired saturating forms, four 32-bit pixels per step.
        if constexpr ((OpI == OP_ADD_PAIRED || OpI == OP_SUB_PAIRED) && S::Bytes == 4 && !S::HasAlpha) {
            int x = SatRow32<Trans, OpI == OP_SUB_PAIRED>(dr, sr, j.W, j.C.Key);
            for (; x < j.W; x++) DrawOne<S, Op, Mask, Trans>(j.C, sr + 4 * x, mr, dr + 4 * x);
            continue;
        }
        if constexpr ((OpI == OP_ADD_FULL || OpI == OP_SUB_FULL) && !S::Deep && S::Bytes == 2 && !S::HasAlpha) {
            int x = SatRow16<Trans, OpI == OP_SUB_FULL>(dr, sr, j.W, j.C.Key & 0xFFFF);
            for (; x < j.W; x++) DrawOne<S, Op, Mask, Trans>(j.C, sr + 2 * x, mr, dr + 2 * x);
            continue;
        }
        // The scaled add and subtract with the level the only factor, several pixels per step.
        if constexpr ((OpI == OP_ADD || OpI == OP_SUB) && !Mask && !Tint && !S::HasAlpha && S::Bytes == db) {
            int x = S::Deep ? ScaledRow32<Trans, OpI == OP_SUB>(dr, sr, j.W, j.C.Level, j.C.Key)
                            : ScaledRow16<Trans, OpI == OP_SUB>(dr, sr, j.W, j.C.Level, j.C.Key & 0xFFFF);
            for (; x < j.W; x++) DrawOne<S, Op, Mask, Trans>(j.C, sr + (ptrdiff_t)x * db, mr, dr + (ptrdiff_t)x * db);
            continue;
        }
        if constexpr (OpI == OP_MUL && !Mask && !Tint && !S::HasAlpha && S::Bytes == db) {
            int x = S::Deep ? MulRow32<Trans>(dr, sr, j.W, j.C.Key) : MulRow16<Trans>(dr, sr, j.W, j.C.Key & 0xFFFF);
            for (; x < j.W; x++) DrawOne<S, Op, Mask, Trans>(j.C, sr + (ptrdiff_t)x * db, mr, dr + (ptrdiff_t)x * db);
            continue;
        }
        const u8 *sp = sr, *mp = mr;
        u8 *dp = dr;
        int x = 0;
        for (; x < j.W; x++, sp += S::Bytes, dp += db, mp += Mask ? 1 : 0)
            DrawOne<S, Op, Mask, Trans>(j.C, sp, mp, dp);
    }
}

// The run path: whole source, transparency on, run table valid. Clear runs are stepped over,
// opaque runs drawn without alpha factor or key test, semi-transparent runs with their alpha.
template <class S, int OpI, bool Mask, bool Tint>
void RunRows(const PasteJob &j)
{
    typedef typename OpOf<S::Deep, OpI, Mask, Tint>::Type Op;
    const int db = S::Deep ? 4 : 2;
    const u8 *rt = j.Runs, *sr = j.Src, *mr = j.Mask;
    u8 *dr = j.Dst;
    if constexpr (OpI == OP_COPY && !Mask && !Tint && !S::HasAlpha && S::Bytes == db) {
        // The keyed copy: clear runs are stepped over, and the opaque runs that follow each
        // other are one copy. (A source without alpha has no semi-transparent runs.)
        for (int y = 0; y < j.H; y++, sr += j.SrcPitch, dr += j.DstPitch) {
            int x = 0, start, end;
            while (NextOpaqueStretch(rt, x, j.W, &start, &end))
                if (end > start) CopyRun(dr + (ptrdiff_t)start * db, sr + (ptrdiff_t)start * db, (size_t)(end - start) * db);
        }
        return;
    }
    for (int y = 0; y < j.H; y++, sr += j.SrcPitch, dr += j.DstPitch, mr += j.MaskPitch) {
        int x = 0;
        for (;;) {
            u8 b = *rt++;
            if (b >= MEMIMG_RUN_END) break;
            int n = (b & 0x3F) + 1;
            if (n > j.W - x) n = j.W - x;
            const u8 *sp = sr + (ptrdiff_t)x * S::Bytes, *mp = mr + (Mask ? x : 0);
            u8 *dp = dr + (ptrdiff_t)x * db;
            x += n;
            if (b < MEMIMG_RUN_OPAQUE) {
                // Multiply draws an alpha source's clear pixels too: they turn the destination black.
                if (Op::DrawsClear && S::HasAlpha)
                    for (int i = 0; i < n; i++, sp += S::Bytes, dp += db, mp += Mask ? 1 : 0)
                        Op::template Blend<true>(j.C, S::Color(j.C, S::Raw(sp)), 0, Mask ? j.C.Weight[*mp] : 0, dp);
                continue;
            }
            if (b < MEMIMG_RUN_SEMI) {
                if (OpI == OP_COPY && !Mask && !Tint && S::Bytes == db) {
                    // Opaque runs that follow each other are one copy.
                    while (x < j.W && (*rt & 0xC0) == MEMIMG_RUN_OPAQUE) {
                        int more = (*rt++ & 0x3F) + 1;
                        if (more > j.W - x) more = j.W - x;
                        n += more;
                        x += more;
                    }
                    CopyRowBytes(dp, sp, (size_t)n * db);
                    continue;
                }
                for (int i = 0; i < n; i++, sp += S::Bytes, dp += db, mp += Mask ? 1 : 0)
                    Op::template Blend<false>(j.C, S::Color(j.C, S::Raw(sp)), 255, Mask ? j.C.Weight[*mp] : 0, dp);
            } else {
                for (int i = 0; i < n; i++, sp += S::Bytes, dp += db, mp += Mask ? 1 : 0) {
                    u32 raw = S::Raw(sp);
                    Op::template Blend<true>(j.C, S::Color(j.C, raw), S::AlphaOf(raw), Mask ? j.C.Weight[*mp] : 0, dp);
                }
            }
        }
    }
}

// The keyed copy of a direct source by its opaque spans (PrepareMemImgKeySource): per row the
// number of spans, then each span's first byte and byte count. One loop for each width of step.
__attribute__((target("avx512f"))) void KeySpanRows512(const PasteJob &j)
{
    const unsigned int *sp = j.Spans;
    const u8 *sr = j.Src;
    u8 *dr = j.Dst;
    for (int y = 0; y < j.H; y++, sr += j.SrcPitch, dr += j.DstPitch)
        for (unsigned int n = *sp++; n; n--, sp += 2) CopySpan512(dr + sp[0], sr + sp[0], sp[1]);
}

__attribute__((target("avx"))) void KeySpanRowsAvx(const PasteJob &j)
{
    const unsigned int *sp = j.Spans;
    const u8 *sr = j.Src;
    u8 *dr = j.Dst;
    for (int y = 0; y < j.H; y++, sr += j.SrcPitch, dr += j.DstPitch)
        for (unsigned int n = *sp++; n; n--, sp += 2) CopyRunAvx(dr + sp[0], sr + sp[0], sp[1]);
}

void KeySpanRowsSse2(const PasteJob &j)
{
    const unsigned int *sp = j.Spans;
    const u8 *sr = j.Src;
    u8 *dr = j.Dst;
    for (int y = 0; y < j.H; y++, sr += j.SrcPitch, dr += j.DstPitch)
        for (unsigned int n = *sp++; n; n--, sp += 2) CopyRowBytes(dr + sp[0], sr + sp[0], sp[1]);
}

const PasteRowsFn KeySpanRows = Avx512Usable() ? KeySpanRows512 : AvxUsable() ? KeySpanRowsAvx : KeySpanRowsSse2;

template <int S, int O, bool M, bool T, bool Tr> constexpr PasteRowsFn PP()
{
    if constexpr (Valid<S, O, M, T>::value) return &PerPixelRows<typename SrcOf<S>::Type, O, M, T, Tr>;
    else return nullptr;
}
template <int S, int O, bool M, bool T> constexpr PasteRowsFn RR()
{
    if constexpr (Valid<S, O, M, T>::value && !OpIsSpecialC(O)) return &RunRows<typename SrcOf<S>::Type, O, M, T>;
    else return nullptr;
}

#define PP_TR(S, O, M, T) {PP<S, O, M, T, false>(), PP<S, O, M, T, true>()}
#define PP_T(S, O, M) {PP_TR(S, O, M, false), PP_TR(S, O, M, true)}
#define PP_M(S, O) {PP_T(S, O, false), PP_T(S, O, true)}
#define PP_S(S)                                                                                  \
    {PP_M(S, 0), PP_M(S, 1), PP_M(S, 2), PP_M(S, 3), PP_M(S, 4), PP_M(S, 5), PP_M(S, 6),         \
     PP_M(S, 7), PP_M(S, 8), PP_M(S, 9), PP_M(S, 10)}
const PasteRowsFn PerPixelTable[SRC_COUNT][OP_COUNT][2][2][2] = {
    PP_S(0), PP_S(1), PP_S(2), PP_S(3), PP_S(4), PP_S(5)};

#define RR_T(S, O, M) {RR<S, O, M, false>(), RR<S, O, M, true>()}
#define RR_M(S, O) {RR_T(S, O, false), RR_T(S, O, true)}
#define RR_S(S)                                                                                  \
    {RR_M(S, 0), RR_M(S, 1), RR_M(S, 2), RR_M(S, 3), RR_M(S, 4), RR_M(S, 5), RR_M(S, 6),         \
     RR_M(S, 7), RR_M(S, 8), RR_M(S, 9), RR_M(S, 10)}
const PasteRowsFn RunTable[SRC_COUNT][OP_COUNT][2][2] = {
    RR_S(0), RR_S(1), RR_S(2), RR_S(3), RR_S(4), RR_S(5)};

}  // namespace

void PasteMemImg(MEMIMG *dest, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *blendMask)
{
    if (CheckCopyImages(dest, src, blendMask)) return;
    int kind = MemImgDrawState.BlendKind, level = MemImgDrawState.BlendLevel;
    if (kind < BLEND_KIND_NONE || kind > BLEND_KIND_MUL) return;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    if (level == 0 && kind >= BLEND_KIND_ALPHA && kind <= BLEND_KIND_SUB) return;

    int clip[4];
    DestClipRect(dest, clip);
    long long right = (long long)x + src->Width, bottom = (long long)y + src->Height;
    int r[4] = {x, y, (int)(right > 0x7FFFFFFF ? 0x7FFFFFFF : right),
                (int)(bottom > 0x7FFFFFFF ? 0x7FFFFFFF : bottom)};
    ClipSoftRect(r, clip);
    int w = r[2] - r[0], h = r[3] - r[1];
    if (w <= 0 || h <= 0) return;
    long long sx = (long long)r[0] - x, sy = (long long)r[1] - y;

    const unsigned int *spans = transparent ? PrepareMemImgKeySource(src) : NULL;
    bool run = transparent && src->RunTableValid && src->RunTable && w == src->Width && h == src->Height;
    bool mask = blendMask != NULL;
    bool tint = (MemImgDrawState.TintColor & 0xFFFFFF) != 0xFFFFFF;
    bool plainSource = !mask && !tint && !src->Alpha;
    bool deep = src->Kind == MEMIMG_KIND_32;
    int op;
    switch (kind) {
    case BLEND_KIND_NONE: op = OP_COPY; break;
    case BLEND_KIND_ALPHA:
        if (level == 255) op = OP_COPY;
        else if (!run && plainSource && level == 128 && deep) op = OP_HALF;
        else if (!run && plainSource && !deep) op = OP_LERP16;
        else op = OP_LEVEL;
        break;
    case BLEND_KIND_ADD:
    case BLEND_KIND_SUB: {
        bool sub = kind == BLEND_KIND_SUB;
        if (!run && plainSource && level == 255)
            op = deep && MemImgMmxFlag ? (sub ? OP_SUB_PAIRED : OP_ADD_PAIRED) : (sub ? OP_SUB_FULL : OP_ADD_FULL);
        else op = sub ? OP_SUB : OP_ADD;
        break;
    }
    default: op = OP_MUL; break;
    }

    int layout = SourceLayout(src);
    PasteRowsFn fn = run ? RunTable[layout][op][mask][tint] : PerPixelTable[layout][op][mask][tint][transparent ? 1 : 0];
    if (!fn) return;
    // The keyed copy of a direct source goes by the source's opaque spans when it has them.
    if (run && spans && op == OP_COPY && !mask && !tint && (layout == SRC_16 || layout == SRC_32)) fn = KeySpanRows;

    PasteJob j;
    SetupRuleCtx(&j.C, src, level, MemImgDrawState.TintColor);
    int sb = MemImgPixelBytes(src), db = MemImgPixelBytes(dest);
    j.Src = src->Pixels + sy * src->Pitch + sx * sb;
    j.SrcPitch = src->Pitch;
    j.Dst = dest->Pixels + (ptrdiff_t)r[1] * dest->Pitch + (ptrdiff_t)r[0] * db;
    j.DstPitch = dest->Pitch;
    j.Mask = mask ? blendMask->Pixels + sy * blendMask->Pitch + sx : NULL;
    j.MaskPitch = mask ? blendMask->Pitch : 0;
    j.W = w;
    j.H = h;
    j.Runs = src->RunTable;
    j.Spans = spans;
    InvalidateMemImgLookups(dest);
    fn(j);
}
