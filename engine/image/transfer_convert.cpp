// The per-pixel conversion: any layout to any layout, with alpha plane, key, dither and the
// single-channel options.
#include "image/transfer_internal.h"

namespace {
enum { Red, Green, Blue, Alpha };

const int DitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

inline uint32_t ShiftRight(uint32_t v, unsigned n) { return n >= 32 ? 0 : v >> n; }

// Everything about one channel that the loop needs, worked out before the first pixel.
struct ChannelPlan {
    uint32_t SrcMask;
    unsigned SrcShift;
    uint32_t SrcMax;      // SrcMask >> SrcShift; 0 for a missing channel, which reads as 0
    int Narrow;           // bits dropped (> 0)
    int Widen;            // bits added (> 0)
    uint64_t WidenFactor; // 2^Widen - 1
    unsigned DestShift;
    uint64_t DestMask;
    uint64_t Step;        // one unit of the channel in place
    uint64_t Lost;        // the source bits a narrowing drops (for dithering)
    uint64_t Threshold[16];
};

struct ConvertPlan {
    ChannelPlan Ch[4];
    int WidthStep;
    int AlphaKind;        // 0 plane, 1 source alpha, 2 constant
    uint32_t AlphaConstant;
    int DestHasAlpha;
    uint32_t DestColourMask, DestAlphaMask, DestNoneMask;
    uint32_t KeyColour;   // packed key (key to alpha) or raw key cut to the source width (skip)
    uint32_t SrcPalette[256], PlanePalette[256];
};

void PlanChannel(ChannelPlan &c, uint32_t srcMask, unsigned srcShift, int srcWidth, uint32_t destMask,
                 unsigned destShift, int destWidth, int widthStep)
{
    c.SrcMask = srcMask;
    c.SrcShift = srcShift;
    c.SrcMax = ShiftRight(srcMask, srcShift);
    int d = widthStep ? srcWidth - destWidth : 0;
    d = d > 32 ? 32 : d < -32 ? -32 : d;  // widths beyond 32 bits exist only in malformed formats
    c.Narrow = d > 0 ? d : 0;
    c.Widen = d < 0 ? -d : 0;
    c.WidenFactor = (1ull << c.Widen) - 1;
    c.DestShift = destShift;
    c.DestMask = destMask;
    c.Step = 1ull << destShift;
    c.Lost = ((1ull << c.Narrow) - 1) << srcShift;
    for (int m = 0; m < 16; m++) c.Threshold[m] = (((1ull << c.Narrow) * DitherMatrix[m]) >> 4) << srcShift;
}

// One channel moved to the destination width: narrowing truncates, widening scales so that the
// source maximum becomes the destination maximum.
inline uint64_t ConvertChannel(const ChannelPlan &c, uint32_t pixel)
{
    uint64_t v = ShiftRight(pixel & c.SrcMask, c.SrcShift);
    if (c.Narrow) return v >> c.Narrow;
    if (c.Widen) return c.SrcMax ? (v << c.Widen) + v * c.WidenFactor / c.SrcMax : 0;
    return v;
}

template <int B> inline uint32_t ReadValue(const uint8_t *p, const uint32_t *palette)
{
    return B == 1 ? palette[p[0]] : LoadPixel<B>(p);
}

inline uint32_t ReadPlaneValue(const uint8_t *p, int bytes, const uint32_t *palette)
{
    switch (bytes) {
    case 1: return palette[p[0]];
    case 2: return LoadPixel<2>(p);
    case 3: return LoadPixel<3>(p);
    default: return LoadPixel<4>(p);
    }
}

template <int SB, int DB> void ConvertRows(const TransferJob &j, const ConvertPlan &p)
{
    const uint8_t *plane = j.Plane;
    const int planeBytes = j.PlaneFormat->ColorBitDepth / 8;
    const ptrdiff_t destStep = j.Mirror ? -DB : DB;
    uint64_t carried[4] = {0, 0, 0, 0};
    for (int y = 0; y < j.Height; y++) {
        const uint8_t *s = j.Src + y * j.SrcPitch;
        const uint8_t *a = plane ? plane + y * j.PlanePitch : nullptr;
        uint8_t *d = j.Dest + y * j.DestPitch + (j.Mirror ? (ptrdiff_t)(j.Width - 1) * DB : 0);
        for (int x = 0; x < j.Width; x++, s += SB, d += destStep, a += a ? planeBytes : 0) {
            // The skip key names a raw source value (a palette index for 8-bit sources).
            if (j.SkipKey && LoadPixel<SB>(s) == p.KeyColour) continue;
            const uint32_t value = ReadValue<SB>(s, p.SrcPalette);
            const uint32_t planeValue = a ? ReadPlaneValue(a, planeBytes, p.PlanePalette) : 0;

            uint64_t ch[4];
            ch[Red] = ConvertChannel(p.Ch[Red], value);
            ch[Green] = ConvertChannel(p.Ch[Green], value);
            ch[Blue] = ConvertChannel(p.Ch[Blue], value);
            if (p.AlphaKind == 0) ch[Alpha] = ConvertChannel(p.Ch[Alpha], planeValue);
            else if (p.AlphaKind == 1) ch[Alpha] = ConvertChannel(p.Ch[Alpha], value);
            else ch[Alpha] = p.AlphaConstant;
            if (j.AlphaFromRed && p.DestHasAlpha) ch[Alpha] = ch[Red];
            if (j.ZeroColor) ch[Red] = ch[Green] = ch[Blue] = 0;

            uint64_t out = 0;
            if (p.WidthStep) {
                const int m = ((y & 3) << 2) | (x & 3);
                for (int c = 0; c < 4; c++) {
                    const ChannelPlan &cp = p.Ch[c];
                    uint64_t v = ch[c] << cp.DestShift;
                    if (cp.Narrow) {
                        const uint64_t lost = (c == Alpha && p.AlphaKind == 0 ? planeValue : value) & cp.Lost;
                        if (j.DitherMode == 1) {
                            if (cp.Threshold[m] < lost) v += cp.Step;
                        } else if (j.DitherMode == 2) {
                            carried[c] += lost;
                            if (carried[c] > cp.Lost) v += cp.Step;
                            carried[c] &= cp.Lost;
                        }
                    }
                    // 64-bit in place, so a step past the top channel is seen, not wrapped.
                    out |= v > cp.DestMask ? cp.DestMask : v;
                }
            } else {
                for (int c = 0; c < 4; c++) out |= ch[c] << p.Ch[c].DestShift;
            }
            uint32_t result = (uint32_t)out;
            if (j.KeyToAlpha)
                result = ((result ^ p.KeyColour) & p.DestColourMask) == 0 ? result & ~p.DestAlphaMask
                                                                          : result | p.DestAlphaMask;
            if (DB == 2 || DB == 4) result |= p.DestNoneMask;
            StorePixel<DB>(d, result);
        }
    }
}

template <int SB> void ConvertRowsTo(int destBytes, const TransferJob &j, const ConvertPlan &p)
{
    switch (destBytes) {
    case 1: ConvertRows<SB, 1>(j, p); break;
    case 2: ConvertRows<SB, 2>(j, p); break;
    case 3: ConvertRows<SB, 3>(j, p); break;
    default: ConvertRows<SB, 4>(j, p); break;
    }
}
}

void TransferConvertPerPixel(const TransferJob &j)
{
    const ImageColorFormat &sf = *j.SrcFormat, &df = *j.DestFormat, &pf = *j.PlaneFormat;
    ConvertPlan p;
    p.DestHasAlpha = df.AlphaWidth != 0;
    p.AlphaKind = j.AlphaFromPlane ? 0 : (sf.AlphaWidth != 0 ? 1 : 2);
    p.WidthStep = sf.RedWidth != df.RedWidth || sf.GreenWidth != df.GreenWidth ||
                  (j.AlphaFromPlane && pf.RedWidth != df.AlphaWidth);
    PlanChannel(p.Ch[Red], sf.RedMask, sf.RedShift, sf.RedWidth, df.RedMask, df.RedShift, df.RedWidth, p.WidthStep);
    PlanChannel(p.Ch[Green], sf.GreenMask, sf.GreenShift, sf.GreenWidth, df.GreenMask, df.GreenShift, df.GreenWidth,
                p.WidthStep);
    PlanChannel(p.Ch[Blue], sf.BlueMask, sf.BlueShift, sf.BlueWidth, df.BlueMask, df.BlueShift, df.BlueWidth,
                p.WidthStep);
    if (p.AlphaKind == 0)
        PlanChannel(p.Ch[Alpha], pf.RedMask, pf.RedShift, pf.RedWidth, df.AlphaMask, df.AlphaShift, df.AlphaWidth,
                    p.WidthStep);
    else
        PlanChannel(p.Ch[Alpha], sf.AlphaMask, sf.AlphaShift, sf.AlphaWidth, df.AlphaMask, df.AlphaShift,
                    df.AlphaWidth, p.WidthStep);
    // A source alpha with no destination alpha, or no alpha source at all: a constant (opaque,
    // or nothing without a destination alpha).
    if (p.AlphaKind == 1 && !p.DestHasAlpha) p.AlphaKind = 2;
    p.AlphaConstant = ShiftRight(df.AlphaMask, df.AlphaShift);

    p.DestColourMask = df.RedMask | df.GreenMask | df.BlueMask;
    p.DestAlphaMask = df.AlphaMask;
    p.DestNoneMask = df.NoneMask;
    if (j.KeyToAlpha)
        p.KeyColour = PackColorForFormat(&df, (int)(j.KeyColor >> 16), (int)(j.KeyColor >> 8), (int)j.KeyColor, 255);
    else
        p.KeyColour = sf.ColorBitDepth >= 32 ? j.KeyColor : j.KeyColor & ((1u << sf.ColorBitDepth) - 1u);
    if (sf.ColorBitDepth == 8)
        for (int i = 0; i < 256; i++) p.SrcPalette[i] = PaletteEntryValue(sf.Palette[i]);
    if (j.Plane && pf.ColorBitDepth == 8)
        for (int i = 0; i < 256; i++) p.PlanePalette[i] = PaletteEntryValue(pf.Palette[i]);

    const int destBytes = df.ColorBitDepth / 8;
    switch (sf.ColorBitDepth / 8) {
    case 1: ConvertRowsTo<1>(destBytes, j, p); break;
    case 2: ConvertRowsTo<2>(destBytes, j, p); break;
    case 3: ConvertRowsTo<3>(destBytes, j, p); break;
    default: ConvertRowsTo<4>(destBytes, j, p); break;
    }
}
