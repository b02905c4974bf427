// The memory writers of the string drawer: one glyph box of a memory cache written into a memory
// image, per target layout and font type, horizontally or turned clockwise for vertical text.
#include "font/font.h"

#include "memimg/memimg.h"

namespace {

// Stored code of cache pixel (i, j) of the box.
struct CacheReader {
    const unsigned char *Origin;  // first row of the box
    int RowBytes;
    int SrcX;
    int OneBit;
    inline unsigned Code(int i, int j) const
    {
        const unsigned char *row = Origin + (size_t)j * RowBytes;
        int x = SrcX + i;
        if (OneBit) return (row[x >> 3] >> (7 - (x & 7))) & 1;
        return row[x];
    }
};

// Pixel value of a stored code; false where the glyph does not cover.
struct RulePlain {  // type 0
    static bool Value(unsigned c, const TextWriteColors &k, uint32_t mask, uint32_t *out)
    {
        (void)mask;
        if (!c) return false;
        *out = k.Text;
        return true;
    }
};
struct RuleEdged {  // type 1
    static bool Value(unsigned c, const TextWriteColors &k, uint32_t mask, uint32_t *out)
    {
        if (c == 1) *out = k.Text;
        else if (c == 2) *out = k.Edge & mask;
        else return false;
        return true;
    }
};
template <int AlphaShift, uint32_t ColorMask>
struct RuleCoverage {  // type 2
    static bool Value(unsigned c, const TextWriteColors &k, uint32_t, uint32_t *out)
    {
        if (!c) return false;
        *out = (k.Text & ColorMask) | ((c * 16) << AlphaShift);
        return true;
    }
};

// Type 3: the text composited over its edge, alpha carrying the combined coverage.
template <int Deep>
struct RuleCoverageEdged {
    static uint32_t Mix(uint32_t text, uint32_t edge, int shift, int width, int f)
    {
        int mask = (1 << width) - 1;
        int t = (int)(text >> shift) & mask, e = (int)(edge >> shift) & mask;
        int v = e + (((t - e) * f) >> 8);
        return (uint32_t)(v & mask) << shift;
    }
    static bool Value(unsigned c, const TextWriteColors &k, uint32_t, uint32_t *out)
    {
        int g = c & 15, e = (c >> 4) & 15;
        const int alphaShift = Deep ? 24 : 16;
        const uint32_t colorMask = Deep ? 0xFFFFFFu : 0xFFFFu;
        if (g == 15) {
            *out = (k.Text & colorMask) | (255u << alphaShift);
            return true;
        }
        if (g == 0) {
            if (!e) return false;
            *out = (k.Edge & colorMask) | ((uint32_t)(e * 16) << alphaShift);
            return true;
        }
        int a = 16 * g + (15 - g) * e;
        int f = (g * 4096) / a;
        uint32_t v;
        if (Deep)
            v = Mix(k.Text, k.Edge, 16, 8, f) | Mix(k.Text, k.Edge, 8, 8, f) | Mix(k.Text, k.Edge, 0, 8, f);
        else
            v = Mix(k.Text, k.Edge, 11, 5, f) | Mix(k.Text, k.Edge, 5, 6, f) | Mix(k.Text, k.Edge, 0, 5, f);
        *out = v | ((uint32_t)a << alphaShift);
        return true;
    }
};

template <typename Pixel, typename Rule, bool Transparent>
void WriteBox(const CacheReader &src, int i0, int i1, int j0, int j1, unsigned char *origin, long stepI, long stepJ,
              const TextWriteColors &k, uint32_t edgeMask)
{
    for (int j = j0; j < j1; ++j) {
        unsigned char *p = origin + j * stepJ + i0 * stepI;
        for (int i = i0; i < i1; ++i, p += stepI) {
            uint32_t v;
            if (Rule::Value(src.Code(i, j), k, edgeMask, &v)) *(Pixel *)p = (Pixel)v;
            else if (!Transparent) *(Pixel *)p = 0;
        }
    }
}

typedef void (*BoxWriter)(const CacheReader &, int, int, int, int, unsigned char *, long, long,
                          const TextWriteColors &, uint32_t);

template <typename Pixel, typename Rule>
BoxWriter PickTransparency(int transparent)
{
    return transparent ? WriteBox<Pixel, Rule, true> : WriteBox<Pixel, Rule, false>;
}

// The writer of the target layout and font type, with the pixel size it writes; none for a pair
// that draws nothing (anti-aliased text on 8-bit targets, single-channel targets).
BoxWriter PickWriter(const MEMIMG *target, int type, int transparent, int *pixelBytes, uint32_t *edgeMask)
{
    *edgeMask = 0xFFFFFFFFu;
    if (target->Paletted) {
        *pixelBytes = 1;
        if (type == 0) return PickTransparency<uint8_t, RulePlain>(transparent);
        if (type == 1) return PickTransparency<uint8_t, RuleEdged>(transparent);
        return NULL;
    }
    if (target->Kind == MEMIMG_KIND_16) {
        *pixelBytes = type < 2 ? 2 : 4;
        switch (type) {
        case 0: return PickTransparency<uint16_t, RulePlain>(transparent);
        case 1: return PickTransparency<uint16_t, RuleEdged>(transparent);
        case 2: return PickTransparency<uint32_t, RuleCoverage<16, 0xFFFFu>>(transparent);
        case 3: return PickTransparency<uint32_t, RuleCoverageEdged<0>>(transparent);
        }
        return NULL;
    }
    if (target->Kind == MEMIMG_KIND_32) {
        *pixelBytes = 4;
        *edgeMask = 0x00FFFFFFu;
        switch (type) {
        case 0: return PickTransparency<uint32_t, RulePlain>(transparent);
        case 1: return PickTransparency<uint32_t, RuleEdged>(transparent);
        case 2: return PickTransparency<uint32_t, RuleCoverage<24, 0xFFFFFFu>>(transparent);
        case 3: return PickTransparency<uint32_t, RuleCoverageEdged<1>>(transparent);
        }
    }
    return NULL;
}

}  // namespace

uint32_t CoverageColor(unsigned code, int type, uint32_t textRgb, uint32_t edgeRgb)
{
    TextWriteColors k = {textRgb & 0xFFFFFFu, edgeRgb & 0xFFFFFFu};
    uint32_t v;
    bool covered = type == 3 ? RuleCoverageEdged<1>::Value(code, k, 0, &v)
                             : RuleCoverage<24, 0xFFFFFFu>::Value(code, k, 0, &v);
    return covered ? v : 0;
}

namespace {

inline int Max(int a, int b) { return a > b ? a : b; }
inline int Min(int a, int b) { return a < b ? a : b; }

}  // namespace

void WriteGlyphToMemImg(const FontRecord *font, int srcX, int srcY, int width, int height, MEMIMG *target, int destX,
                        int destY, const RECT *clip, const TextWriteColors *colors, int transparent, int vertical)
{
    if (!font || !font->MemoryCache || !target || target->Marker != MEMIMG_MARKER || !target->Pixels) return;
    if (width <= 0 || height <= 0) return;
    int pixelBytes;
    uint32_t edgeMask;
    BoxWriter writer = PickWriter(target, font->Type, transparent, &pixelBytes, &edgeMask);
    // A target whose pixels are of another size than the writer's is left alone.
    if (!writer || MemImgPixelBytes(target) != pixelBytes) return;

    int c[4] = {0, 0, target->Width, target->Height};
    if (clip) {
        c[0] = Max(c[0], (int)clip->left), c[1] = Max(c[1], (int)clip->top);
        c[2] = Min(c[2], (int)clip->right), c[3] = Min(c[3], (int)clip->bottom);
    }
    if (c[0] >= c[2] || c[1] >= c[3]) return;

    // Source pixel (i, j) goes to origin + i * stepI + j * stepJ.
    int i0, i1, j0, j1;
    long stepI, stepJ;
    unsigned char *origin;
    if (!vertical) {
        i0 = Max(0, c[0] - destX), i1 = Min(width, c[2] - destX);
        j0 = Max(0, c[1] - destY), j1 = Min(height, c[3] - destY);
        stepI = pixelBytes, stepJ = target->Pitch;
        origin = target->Pixels + (long)destY * target->Pitch + (long)destX * pixelBytes;
    } else {
        // Turned clockwise: pixel (i, j) goes to (destX - 1 - j, destY + i).
        i0 = Max(0, c[1] - destY), i1 = Min(width, c[3] - destY);
        j0 = Max(0, destX - c[2]), j1 = Min(height, destX - c[0]);
        stepI = target->Pitch, stepJ = -(long)pixelBytes;
        origin = target->Pixels + (long)destY * target->Pitch + (long)(destX - 1) * pixelBytes;
    }
    if (i0 >= i1 || j0 >= j1) return;
    CacheReader src = {font->MemoryCache + (size_t)srcY * font->RowBytes, font->RowBytes, srcX, font->BitsPerPixel == 1};
    writer(src, i0, i1, j0, j1, origin, stepI, stepJ, *colors, edgeMask);
    InvalidateMemImgLookups(target);
}
