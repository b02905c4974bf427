/*
 * Copies or converts one rectangle of pixels between two image buffers, choosing the most specific
 * route that can honour the options. TransferPixels checks the arguments, drops options that lose
 * to others, and fills a TransferJob whose pointers already address the first pixel. It then tries
 * an index copy, a same-layout copy, a key-to-alpha rewrite and the fixed rows, and falls back to
 * the per-pixel conversion. The early routes ignore some options, so the tests before each one
 * must stay in step with what it handles. The only state kept between calls is the choice of
 * paired form.
 */
#include "image/transfer_internal.h"
#include "core/cpu.h"

namespace {
int PairedFormOverride = -1;

int SupportedDepth(int depth) { return depth == 8 || depth == 16 || depth == 24 || depth == 32; }

// Shifting a 32-bit value by 32 is undefined, so full depth has its own case; depth 16 gives
// 0xFFFF.
uint32_t LowBits(int depth) { return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u; }

// Palette indexes copied unchanged; returns the largest index copied.
int CopyIndexes(const TransferJob &j)
{
    int largest = 0;
    for (int y = 0; y < j.Height; y++) {
        const uint8_t *s = j.Src + y * j.SrcPitch;
        uint8_t *d = j.Dest + y * j.DestPitch;
        uint8_t rowMax = 0;
        // The maximum is taken before the row is copied, because an overlapping destination may
        // overwrite the source.
        for (int x = 0; x < j.Width; x++) rowMax = s[x] > rowMax ? s[x] : rowMax;
        if (!j.Mirror) {
            memmove(d, s, (size_t)j.Width);
        } else {
            for (int x = 0; x < j.Width; x++) d[j.Width - 1 - x] = s[x];
        }
        if (rowMax > largest) largest = rowMax;
    }
    return largest;
}

// Same layout: rows copied, mirrored, or copied without the pixels equal to the key.
template <int B> void CopySameLayout(const TransferJob &j)
{
    // The key is a raw pixel value cut to the pixel's width: at 16 bits 0x12345678 compares as
    // 0x5678.
    const uint32_t key = j.KeyColor & LowBits(B * 8);
    for (int y = 0; y < j.Height; y++) {
        const uint8_t *s = j.Src + y * j.SrcPitch;
        uint8_t *d = j.Dest + y * j.DestPitch;
        if (j.Mirror) {
            uint8_t *m = d + (ptrdiff_t)(j.Width - 1) * B;
            for (int x = 0; x < j.Width; x++) StorePixel<B>(m - (ptrdiff_t)x * B, LoadPixel<B>(s + (ptrdiff_t)x * B));
        } else if (j.SkipKey) {
            for (int x = 0; x < j.Width; x++) {
                uint32_t v = LoadPixel<B>(s + (ptrdiff_t)x * B);
                // A pixel equal to the key leaves the destination pixel as it was.
                if (v != key) StorePixel<B>(d + (ptrdiff_t)x * B, v);
            }
        } else {
            memmove(d, s, (size_t)j.Width * B);  // the buffers may be one
        }
    }
}

// Key to alpha without other changes: only the colour bits decide, at every depth.
template <int B> void KeyToAlphaInPlace(const TransferJob &j)
{
    const ImageColorFormat &df = *j.DestFormat;
    const uint32_t colour = df.RedMask | df.GreenMask | df.BlueMask;
    const uint32_t alpha = df.AlphaMask;
    // Packed in the destination's layout so that it compares directly with pixels; its alpha bits
    // drop out under the colour mask.
    const uint32_t key = PackColorForFormat(&df, (int)(j.KeyColor >> 16), (int)(j.KeyColor >> 8), (int)j.KeyColor, 255);
    const ptrdiff_t step = j.Mirror ? -B : B;
    for (int y = 0; y < j.Height; y++) {
        const uint8_t *s = j.Src + y * j.SrcPitch;
        uint8_t *d = j.Dest + y * j.DestPitch + (j.Mirror ? (ptrdiff_t)(j.Width - 1) * B : 0);
        for (int x = 0; x < j.Width; x++, s += B, d += step) {
            uint32_t v = LoadPixel<B>(s);
            // At 32 bits, bits in neither a colour nor the alpha mask come out set; at other
            // depths they keep the source's value.
            if (B == 4) v |= ~colour;
            // With colour mask 0xFFFFFF, alpha mask 0xFF000000 and key colour 0xFF00FF, 0x12FF00FF
            // becomes 0x00FF00FF and 0x1200FF00 becomes 0xFF00FF00.
            v = ((v ^ key) & colour) == 0 ? v & ~alpha : v | alpha;
            StorePixel<B>(d, v);
        }
    }
}

typedef void (*RowsFn)(const TransferJob &);
// Both tables are indexed by bytes per pixel minus one, so the depth must have passed
// SupportedDepth first.
const RowsFn SameLayoutFns[4] = {CopySameLayout<1>, CopySameLayout<2>, CopySameLayout<3>, CopySameLayout<4>};
const RowsFn KeyToAlphaFns[4] = {KeyToAlphaInPlace<1>, KeyToAlphaInPlace<2>, KeyToAlphaInPlace<3>, KeyToAlphaInPlace<4>};
}

int TransferUsesPairedForm()
{
    if (PairedFormOverride >= 0) return PairedFormOverride;
    // The processor is asked once, on the first call without an override; the override is looked
    // at on every call and can change later.
    static const int mmx = CheckMMXSupport();
    return mmx;
}

void SetTransferPairedFormOverride(int form) { PairedFormOverride = form < 0 ? -1 : (form ? 1 : 0); }

// Returns -1 when the request is refused, the largest index copied for a plain 8-bit copy, and 0
// otherwise. The rectangle and destination point are used as given, so the caller must have
// clipped them to both buffers.
int TransferPixels(void *destPixels, int destPitch, const ImageColorFormat *destFormat, const void *srcPixels,
                   int srcPitch, const ImageColorFormat *srcFormat, const void *alphaPixels, int alphaPitch,
                   const ImageColorFormat *alphaFormat, int destX, int destY, const RECT *srcRect, int mirror,
                   int keyToAlpha, uint32_t keyColor, int ditherMode, int zeroColor, int alphaFromRed, int skipKey)
{
    if (!destPixels || !destFormat || !srcPixels || !srcFormat || !srcRect) return -1;
    // Work on copies of the formats; a missing plane format is an all-zero one, and then there
    // is no plane to read.
    const ImageColorFormat df = *destFormat, sf = *srcFormat;
    ImageColorFormat pf;
    memset(&pf, 0, sizeof(pf));
    if (alphaFormat) pf = *alphaFormat;
    const int hasPlane = alphaPixels != nullptr && alphaFormat != nullptr;

    const int destAlpha = df.AlphaWidth != 0;
    const int alphaSource = destAlpha && (hasPlane || sf.AlphaWidth != 0);
    const int alphaFromPlane = destAlpha && hasPlane && sf.AlphaWidth == 0;
    // Key to alpha applies only when the destination has alpha and nothing else supplies it. A
    // 24-bit source into a format with alpha keeps the key; adding a plane drops it.
    if (alphaSource || !destAlpha || alphaFromRed) keyToAlpha = 0;
    if (alphaSource || mirror) skipKey = 0;

    // Inverted rectangles count as empty.
    const int width = srcRect->right - srcRect->left, height = srcRect->bottom - srcRect->top;
    if (width <= 0 || height <= 0) return -1;

    const int destDepth = df.ColorBitDepth, srcDepth = sf.ColorBitDepth;
    // An 8-bit destination takes indexes, and no route looks up the nearest palette entry, so a
    // deeper source is refused here.
    if (destDepth == 8 && !zeroColor && !skipKey && srcDepth != 8) return -1;
    // Depths other than 8, 16, 24 and 32 are neither read nor written.
    if (!SupportedDepth(destDepth) || !SupportedDepth(srcDepth)) return 0;

    const int destBytes = destDepth / 8, srcBytes = srcDepth / 8;
    TransferJob j;
    // Widened before multiplying, so that with 64-bit pointers row 40000 at pitch 65536 does not
    // overflow int.
    j.Dest = (uint8_t *)destPixels + (ptrdiff_t)destY * destPitch + (ptrdiff_t)destX * destBytes;
    j.DestPitch = destPitch;
    j.Src = (const uint8_t *)srcPixels + (ptrdiff_t)srcRect->top * srcPitch + (ptrdiff_t)srcRect->left * srcBytes;
    j.SrcPitch = srcPitch;
    j.Plane = nullptr;
    j.PlanePitch = alphaPitch;
    // The plane is read only when it supplies the alpha (the source's own alpha wins over it).
    if (alphaFromPlane && SupportedDepth(pf.ColorBitDepth))
        j.Plane = (const uint8_t *)alphaPixels + (ptrdiff_t)srcRect->top * alphaPitch +
                  (ptrdiff_t)srcRect->left * (pf.ColorBitDepth / 8);
    j.Width = width;
    j.Height = height;
    // The job points at the local format copies and is valid only during this call.
    j.DestFormat = &df;
    j.SrcFormat = &sf;
    j.PlaneFormat = &pf;
    j.Mirror = mirror;
    j.KeyToAlpha = keyToAlpha;
    j.DitherMode = ditherMode;
    j.ZeroColor = zeroColor;
    j.AlphaFromRed = alphaFromRed;
    j.SkipKey = skipKey;
    // Stays set when the plane's depth is unsupported and Plane is null; the per-pixel conversion
    // then reads plane values as 0.
    j.AlphaFromPlane = alphaFromPlane;
    j.KeyColor = keyColor;

    if (destDepth == 8 && !zeroColor && !skipKey) return CopyIndexes(j);

    const int sameColours = destDepth == srcDepth && df.RedMask == sf.RedMask && df.GreenMask == sf.GreenMask &&
                            df.BlueMask == sf.BlueMask;
    // Mirror and skipKey need no test, since CopySameLayout handles both.
    if (!keyToAlpha && !alphaFromPlane && !zeroColor && !alphaFromRed && sameColours && df.AlphaMask == sf.AlphaMask) {
        SameLayoutFns[destBytes - 1](j);
        return 0;
    }
    // Neither route below looks at SkipKey.
    if (!skipKey) {
        if (destAlpha && keyToAlpha && !zeroColor && !alphaFromRed && sameColours) {
            KeyToAlphaFns[destBytes - 1](j);
            return 0;
        }
        // The fixed rows truncate and walk left to right, so dithering and mirroring must be off.
        if (ditherMode == 0 && !zeroColor && !alphaFromRed && !mirror && !hasPlane && TransferFixedRows(j) == 0)
            return 0;
    }
    TransferConvertPerPixel(j);
    return 0;
}
