/*
 * Works out pixel by pixel what a copy or a stretched copy leaves in the destination. RefPaste and
 * RefStretch walk the pixels inside the clip, fetch the source value, the mask byte and the
 * present destination value, and pass them to RefPixel, which applies the draw state and gives the
 * new value or reports that nothing is drawn. RefStretch finds its source position with RefSample
 * and hands unscaled, unmirrored requests to RefPaste. Nothing is kept between calls; with a mask,
 * the draw state must point to 256 weights, such as RefMaskWeights fills.
 */
#include "copy_reference.h"
#include <math.h>
#include <string.h>

typedef unsigned int u32;

static int Channel(bool deep, u32 v, int i)
{
    if (deep) return (v >> (8 * i)) & 0xFF;
    if (i == 0) return v & 31;
    if (i == 1) return (v >> 5) & 63;
    return (v >> 11) & 31;
}
static u32 Pack(bool deep, const int *c)
{
    if (deep) return (u32)c[0] | ((u32)c[1] << 8) | ((u32)c[2] << 16);
    return (u32)c[0] | ((u32)c[1] << 5) | ((u32)c[2] << 11);
}
static int TintByte(u32 tint, int i) { return (tint >> (8 * i)) & 0xFF; }
static long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
static long long Pow256(int n) { return 1LL << (8 * n); }

static u32 SatBytes(u32 d, u32 s, bool sub)
{
    u32 r = 0;
    for (int i = 0; i < 4; i++) {
        int a = (d >> (8 * i)) & 0xFF, b = (s >> (8 * i)) & 0xFF;
        int v = sub ? a - b : a + b;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        r |= (u32)v << (8 * i);
    }
    return r;
}

// Settles the blend kind first, then the source colour and alpha, then whether the pixel is
// skipped, and last the formula: copy (0), blend (1), add (2), subtract (3) or multiply (4). out
// is written only when the result is true.
bool RefPixel(const RefDrawState &st, const MEMIMG *src, u32 raw, int transparent, bool hasMask, int maskByte,
              u32 d, RefPath path, int runClass, u32 *out)
{
    const bool deep = src->Kind == 1;
    const bool alphaImage = src->Alpha && !src->Paletted;
    int kind = st.Kind, level = st.Level;
    if (kind < 0 || kind > 4) return false;
    if (kind >= 1 && kind <= 3 && level == 0) return false;
    bool levelFactor = kind >= 1 && kind <= 3;
    // A blend at full level becomes a plain copy. Scaled as a factor of 255 / 256, white over
    // black would come out as 254.
    if (kind == 1 && level == 255) kind = 0, levelFactor = false;

    // Source colour and alpha.
    u32 color;
    int a = 255;
    if (src->Paletted) {
        color = deep ? src->WorkingPalette[raw] : ((const unsigned short *)src->WorkingPalette)[raw];
    } else if (alphaImage) {
        color = deep ? raw : raw & 0xFFFF;
        // A 16-bit source with alpha is stored in 32 bits: colour in the low 16, alpha in the 8
        // above.
        a = deep ? raw >> 24 : (raw >> 16) & 0xFF;
    } else {
        color = raw;
    }

    // Skipping and the alpha factor.
    bool alphaFactor = false;
    if (path == REF_RUN) {
        // Clear runs are skipped, except an alpha source's under multiply, which draws them black.
        if (runClass == 0 && !(alphaImage && kind == 4)) return false;
        alphaFactor = runClass != 1;
    } else if (alphaImage) {
        alphaFactor = true;
        if (transparent) {
            if (a == 0 && kind != 4) return false;
            // An opaque pixel drops the alpha factor, so its colour isn't dimmed by 255 / 256.
            if (a == 255) alphaFactor = false;
        }
    } else if (transparent) {
        bool key = src->Paletted ? raw == src->KeyColor : deep ? raw == src->KeyColor : raw == (src->KeyColor & 0xFFFF);
        if (key) return false;
    }
    const bool tint = (st.Tint & 0xFFFFFF) != 0xFFFFFF;
    const int w = hasMask ? st.Weights[maskByte] : 0;
    const bool plainCase = !hasMask && !tint && !alphaImage;

    int s[3], dc[3], res[3];
    for (int i = 0; i < 3; i++) {
        s[i] = Channel(deep, color, i);
        dc[i] = Channel(deep, d, i);
    }
    // The tint, everywhere but in the 16-bit add and subtract.
    int st3[3];
    for (int i = 0; i < 3; i++) st3[i] = tint ? TintByte(st.Tint, i) * s[i] / 255 : s[i];

    if (kind == 0 || kind == 1) {
        int n = (levelFactor ? 1 : 0) + (alphaFactor ? 1 : 0) + (hasMask ? 1 : 0);
        // Level, alpha and mask weight each count as a fraction of 256, and n says how many there
        // are. Level 128 with alpha 128 gives 16,384 / 65,536, a quarter: 200 over 100 becomes
        // 125.
        long long f = (levelFactor ? level : 1) * (long long)(alphaFactor ? a : 1) * (hasMask ? w : 1);
        if (n == 0) {
            if (!deep) *out = Pack(false, st3);
            else if (tint) *out = (d & 0xFF000000u) | Pack(true, st3);
            else *out = color;
            return true;
        }
        // Source and ground are halved and cut separately, so 255 over 255 gives 127 + 127 = 254,
        // where the general formula below gives 255.
        if (kind == 1 && level == 128 && path == REF_PIXEL && plainCase && deep) {
            for (int i = 0; i < 3; i++) res[i] = s[i] / 2 + dc[i] / 2;
            *out = Pack(deep, res);  // the fourth byte is cleared
            return true;
        }
        if (!deep && n == 1 && levelFactor) {
            // The nearest step to d + (s - d) x level / 255.
            for (int i = 0; i < 3; i++) res[i] = dc[i] + (int)floor(level * (st3[i] - dc[i]) / 255.0 + 0.5);
            *out = Pack(false, res);
            return true;
        }
        // The whole sum is divided, not the difference, so the cut goes downwards even when the
        // source is darker: 9 over 10 at level 128 is (2,560 - 128) / 256 = 9.5, cut to 9.
        for (int i = 0; i < 3; i++)
            res[i] = (int)FloorDiv(dc[i] * Pow256(n) + (st3[i] - dc[i]) * f, Pow256(n));
        *out = Pack(deep, res) | (deep ? d & 0xFF000000u : 0);
        return true;
    }

    if (kind == 2 || kind == 3) {
        bool sub = kind == 3;
        // At level 255 the paired processor form of the unscaled copy saturates all four bytes.
        if (level == 255 && path == REF_PIXEL && plainCase && deep && st.Mmx) {
            *out = SatBytes(d, color, sub);
            return true;
        }
        // When stretched, only subtract has this four-byte form; a full-level add goes on by
        // channels and clears the fourth byte.
        if (path == REF_STRETCH && sub && level == 255 && plainCase && deep && st.Mmx) {
            *out = SatBytes(d, color, true);
            return true;
        }
        int sp[3];
        for (int i = 0; i < 3; i++) {
            if (deep) {
                // Level is a fraction of 255 when it stands alone and of 256 beside other factors.
                // At level 255 a channel of 200 stays 200, but with a mask weight of 255 it
                // becomes 200 x 65,025 / 65,536, cut to 198.
                if (!alphaFactor && !hasMask) sp[i] = level * st3[i] / 255;
                else {
                    int n = 1 + (alphaFactor ? 1 : 0) + (hasMask ? 1 : 0);
                    long long f = (long long)level * (alphaFactor ? a : 1) * (hasMask ? w : 1);
                    sp[i] = (int)(st3[i] * f / Pow256(n));
                }
            } else {
                long long c = s[i];
                if (!tint) {
                    int k = (alphaFactor ? 1 : 0) + (hasMask ? 1 : 0);
                    c = c * (alphaFactor ? a : 1) * (hasMask ? w : 1) / Pow256(k);
                } else if (!hasMask) {
                    // The order of the cuts matters: for 31 with alpha 255 and tint byte 128,
                    // alpha first gives 30 and then 15, while tint first gives 15 and then 14.
                    if (alphaFactor) c = c * a / 256;
                    c = TintByte(st.Tint, i) * c / 255;
                } else {
                    c = TintByte(st.Tint, i) * c / 255;
                    c = alphaFactor ? c * a * w / 65536 : c * w / 256;
                }
                sp[i] = (int)((level * c + 127) / 255);  // the nearest step
            }
        }
        // Each channel of the ground plus or minus the scaled source, clamped to its range.
        for (int i = 0; i < 3; i++) {
            int max = deep ? 255 : i == 1 ? 63 : 31;
            int v = sub ? dc[i] - sp[i] : dc[i] + sp[i];
            res[i] = v < 0 ? 0 : v > max ? max : v;
        }
        *out = Pack(deep, res);
        return true;
    }

    // Multiply.
    int n = (alphaFactor ? 1 : 0) + (hasMask ? 1 : 0);
    // Level plays no part in multiply. The divisor is the channel's range plus one, so white times
    // white darkens a step: 255 x 255 / 256 = 254.
    long long f = (long long)(alphaFactor ? a : 1) * (hasMask ? w : 1);
    for (int i = 0; i < 3; i++) {
        int bits = deep ? 8 : (i == 1 ? 6 : 5);
        res[i] = (int)((long long)dc[i] * st3[i] * f / ((1LL << bits) * Pow256(n)));
    }
    *out = Pack(deep, res) | (deep ? d & 0xFF000000u : 0);
    return true;
}

// Clamping the range keeps r between 1 and 256, so the divisions are defined. Border 128 with
// range 255 gives t = 256 and weight i = i. With range 0, t is 32,896 and the edge is hard: weight
// 0 up to i = 127, 128 at 128, and 255 from 129.
void RefMaskWeights(int border, int range, unsigned char *weights)
{
    if (border < 0) border = 0;
    if (border > 255) border = 255;
    if (range < 0) range = 0;
    if (range > 255) range = 255;
    int r = range + 1, q = 65536 / r, t = (q + 256) * border / 256;
    for (int i = 0; i < 256; i++) {
        int v = 256 * i / r + 256 - t;
        weights[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

static int Bytes(const MEMIMG *m)
{
    if (m->Paletted) return 1;
    if (m->Kind == 0) return m->Alpha ? 4 : 2;
    if (m->Kind == 1) return 4;
    return m->Kind == 2 ? 1 : 2;
}
static u32 Get(const MEMIMG *m, int x, int y)
{
    const unsigned char *p = m->Pixels + y * m->Pitch + x * Bytes(m);
    switch (Bytes(m)) {
    case 1: return *p;
    case 2: return *(const unsigned short *)p;
    default: return *(const u32 *)p;
    }
}
// The destination must have two or four bytes per pixel; there is no one-byte case.
static void Put(MEMIMG *m, int x, int y, u32 v)
{
    unsigned char *p = m->Pixels + y * m->Pitch + x * Bytes(m);
    if (Bytes(m) == 2) *(unsigned short *)p = (unsigned short)v;
    else *(u32 *)p = v;
}
static int RunClassOf(const MEMIMG *src, u32 raw)
{
    if (src->Paletted) return raw == src->KeyColor ? 0 : 1;
    if (src->Alpha) {
        int a = src->Kind == 0 ? (raw >> 16) & 0xFF : raw >> 24;
        return a == 0 ? 0 : a == 255 ? 1 : 2;
    }
    return raw == (src->Kind == 0 ? src->KeyColor & 0xFFFF : src->KeyColor) ? 0 : 1;
}

void RefPaste(MEMIMG *dest, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *mask,
              const RefDrawState &st, const int *clip)
{
    bool whole = x >= clip[0] && y >= clip[1] && x + src->Width <= clip[2] && y + src->Height <= clip[3];
    // One clipped row or column is enough to leave the run path, and with it the run path's
    // handling of alpha and of the half and full levels.
    RefPath path = transparent && src->RunTableValid && whole ? REF_RUN : REF_PIXEL;
    for (int v = 0; v < src->Height; v++)
        for (int u = 0; u < src->Width; u++) {
            int dx = x + u, dy = y + v;
            if (dx < clip[0] || dx >= clip[2] || dy < clip[1] || dy >= clip[3]) continue;
            u32 raw = Get(src, u, v), out;
            int m = mask ? mask->Pixels[v * mask->Pitch + u] : 0;
            if (RefPixel(st, src, raw, transparent, mask != nullptr, m, Get(dest, dx, dy), path, RunClassOf(src, raw), &out))
                Put(dest, dx, dy, out);
        }
}

// The first visible offset is a straight division; later ones are stepped through because the
// plain rule depends on the column before. Halving has step 32,768: offset 1 hits 2 exactly and
// reads 1, then offset 2 hits 4 and reads 3.
long long RefSample(long long i, long long i0, long long step, bool plain)
{
    long long col = i0 * 65536 / step;
    for (long long k = i0 + 1; k <= i; k++) {
        long long g = k * 65536 / step;
        if (plain && k * 65536 % step == 0 && g >= col + 2) col = g - 1;
        else col = g;
    }
    return col;
}

bool RefStretchIsPlain(const RefDrawState &st, const MEMIMG *src, bool hasMask)
{
    bool tint = (st.Tint & 0xFFFFFF) != 0xFFFFFF;
    if (hasMask || tint || (src->Alpha && !src->Paletted)) return false;
    return st.Kind == 0 || (st.Kind == 1 && st.Level == 255) || (st.Kind == 3 && st.Level == 255);
}

void RefStretch(MEMIMG *dest, const MEMIMG *src, const int *rect, int transparent, const MEMIMG *mask,
                const RefDrawState &st, const int *clip)
{
    int l = rect[0] < rect[2] ? rect[0] : rect[2], r = rect[0] < rect[2] ? rect[2] : rect[0];
    int t = rect[1] < rect[3] ? rect[1] : rect[3], b = rect[1] < rect[3] ? rect[3] : rect[1];
    bool mx = rect[0] > rect[2], my = rect[1] > rect[3];
    if (r == l || b == t) return;
    if (r - l == src->Width && b - t == src->Height && !mx && !my) {
        RefPaste(dest, src, l, t, transparent, mask, st, clip);
        return;
    }
    // Destination pixels per source pixel in 65,536ths. The cast comes before the product, which
    // for a width of 40,000 exceeds a 32-bit int.
    long long stepX = (long long)(r - l) * 65536 / src->Width, stepY = (long long)(b - t) * 65536 / src->Height;
    int cl = l > clip[0] ? l : clip[0], cr = r < clip[2] ? r : clip[2];
    int ct = t > clip[1] ? t : clip[1], cb = b < clip[3] ? b : clip[3];
    bool plain = RefStretchIsPlain(st, src, mask != nullptr);
    for (int y = ct; y < cb; y++) {
        long long row = RefSample(y - t, ct - t, stepY, plain);
        if (my) row = src->Height - 1 - row;
        for (int x = cl; x < cr; x++) {
            // Offsets count from the unclipped edge, but the walk starts at the first visible one,
            // so clipping can change which columns the plain loops read. Mirroring is applied
            // afterwards, to the column found.
            long long col = RefSample(x - l, cl - l, stepX, plain);
            if (mx) col = src->Width - 1 - col;
            u32 raw = Get(src, (int)col, (int)row), out;
            int m = mask ? mask->Pixels[row * mask->Pitch + col] : 0;
            if (RefPixel(st, src, raw, transparent, mask != nullptr, m, Get(dest, x, y), REF_STRETCH, 0, &out))
                Put(dest, x, y, out);
        }
    }
}
