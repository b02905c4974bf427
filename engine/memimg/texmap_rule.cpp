// Per-draw choices shared by the triangles and the rotated copies.
#include "memimg/texmap_rule.h"

namespace texmap_rule {

// Clamps the level before the choice, so a level of -5 acts as 0 and one of 300 as 255. src is
// read without a null check, so callers pass a real source.
int ChooseTexLoop(const MEMIMG *src, int trans, bool mask, bool palettedSubAtZero, TexChoice *out)
{
    int kind = MemImgDrawState.BlendKind, level = MemImgDrawState.BlendLevel;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    int op;
    switch (kind) {
    case BLEND_KIND_NONE: op = TEX_COPY; break;
    case BLEND_KIND_ALPHA:
        if (level == 0) return -1;
        // An alpha blend at full level replaces the destination, so it takes the plain copy loop.
        op = level == 255 ? TEX_COPY : TEX_LEVEL;
        break;
    case BLEND_KIND_ADD:
        if (level == 0) return -1;
        op = TEX_ADD;
        break;
    case BLEND_KIND_SUB:
        if (level == 0 && !(src->Paletted && palettedSubAtZero)) return -1;
        op = TEX_SUB;
        break;
    case BLEND_KIND_MUL: op = TEX_MUL; break;
    default: return -1;
    }
    out->Layout = SourceLayout(src);
    out->Op = op;
    out->Mask = mask ? 1 : 0;
    // Only the low 24 bits decide: a white tint changes nothing and selects the untinted loop.
    out->Tint = (MemImgDrawState.TintColor & 0xFFFFFF) != 0xFFFFFF;
    out->Trans = trans ? 1 : 0;
    out->Level = level;
    return 0;
}

int CheckTexImages(const MEMIMG *dst, const MEMIMG *src, const MEMIMG *mask)
{
    if (!dst || dst->Marker != MEMIMG_MARKER || !dst->Pixels) return -1;
    if (dst->Paletted || dst->Alpha) return -1;
    if (dst->Kind != MEMIMG_KIND_16 && dst->Kind != MEMIMG_KIND_32) return -1;
    // No source means a flat fill, which ends the checks here, mask included.
    if (!src) return 0;
    if (src->Marker != MEMIMG_MARKER || !src->Pixels || src->Kind != dst->Kind) return -1;
    if (src->Paletted && !src->WorkingPalette) return -1;
    if (src->Width < 1 || src->Height < 1) return -1;
    if (mask && (mask->Marker != MEMIMG_MARKER || !mask->Pixels)) return -1;
    return 0;
}

// 8,192 texels shift to 2^31, which fits unsigned 32 bits; 16,384 would wrap to 0, so such sources
// need the wide path.
void TexLimits(const MEMIMG *src, const MEMIMG *mask, unsigned int *limU, unsigned int *limV)
{
    int w = src->Width, h = src->Height;
    if (mask) {
        if (mask->Width < w) w = mask->Width;
        if (mask->Height < h) h = mask->Height;
        // A negative size would turn into a huge unsigned limit and let every position through.
        if (w < 0) w = 0;
        if (h < 0) h = 0;
    }
    *limU = (unsigned int)w << 18;
    *limV = (unsigned int)h << 18;
}

bool InsideRun(u32 start, u32 step, u32 limit, int count, int *first, int *last)
{
    int s = (int)start, d = (int)step;
    // Positions change linearly, so if the first and last fit in 32 bits, those between do too.
    long long end = (long long)s + (long long)(count - 1) * d;
    if (end < -2147483648LL || end > 2147483647LL) return false;
    // Along a run that does not wrap, inside means 0 <= s + i * d < limit: one interval of i.
    // Every quotient below has a dividend and divisor within unsigned 32 bits.
    const u32 lim = limit;
    u32 lo, hi;
    if (d == 0) {
        lo = 0, hi = s >= 0 && (u32)s < lim ? (u32)count : 0;
    } else if (d > 0) {
        u32 e = (u32)d;
        // Rounds up to the first position at or above 0: start -5, step 2 gives 6 / 2 = 3,
        // position 1. With limit 10, hi is 14 / 2 + 1 = 8, as position 9 at i = 7 is the last
        // inside.
        lo = s >= 0 ? 0 : (0u - (u32)s + e - 1) / e;
        hi = s < 0 || (u32)s < lim ? (lim - 1 - (u32)s) / e + 1 : 0;
    } else {
        u32 e = 0u - (u32)d;
        // Start 12, step -3, limit 10 gives 5 / 3 = 1, position 9; hi is 12 / 3 + 1 = 5, as i = 4
        // lands on 0.
        lo = s < 0 || (u32)s < lim ? 0 : ((u32)s - lim + e) / e;
        hi = s >= 0 ? (u32)s / e + 1 : 0;
    }
    // An empty run comes out with *last equal to *first.
    if (hi > (u32)count) hi = (u32)count;
    *first = lo < (u32)count ? (int)lo : count;
    *last = hi > lo ? (int)hi : *first;
    return true;
}

}  // namespace texmap_rule
