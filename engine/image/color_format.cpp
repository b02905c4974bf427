/*
 * Builds ImageColorFormat records from channel bit masks and keeps a cache of standard layouts.
 * Formats given as masks pass through FillFromMasks, which derives each channel's shift and width
 * and the bits no channel covers; the fixed 8-8-8 layouts are written out directly instead. The
 * Standard... functions fill a cache entry on its first request and then hand out pointers into
 * that one static store, so callers share the records and must not write to them. Functions that
 * fill a caller's record return -1 for a null pointer and 0 otherwise.
 */
#include "image/color_format.h"
#include <string.h>

// Lowest run of one bits: its position and length. A zero mask gives 0 and 0.
static void AnalyseMask(uint32_t mask, uint8_t *shift, uint8_t *width)
{
    // A zero mask has to leave here: the search below stops only at a one bit and would otherwise
    // run past bit 31.
    if (mask == 0) {
        *shift = 0;
        *width = 0;
        return;
    }
    // For 0x7E0 the search stops at s = 5, then six one bits are counted, giving shift 5 and width
    // 6. Ones above the first gap are ignored.
    int s = 0;
    while (!(mask & (1u << s))) s++;
    // The s + w < 32 test comes first so that a mask reaching bit 31, such as 0xFF000000, ends at
    // width 8 without a shift by 32.
    int w = 0;
    while (s + w < 32 && (mask & (1u << (s + w)))) w++;
    *shift = (uint8_t)s;
    *width = (uint8_t)w;
}

// The low `depth` bits; all 32 for depth 32 (a shift by 32 is not defined in C++).
static uint32_t LowBits(int depth)
{
    if (depth >= 32) return 0xFFFFFFFFu;
    // A depth of 0 or less has no bits, and a negative shift count would be undefined.
    if (depth <= 0) return 0;
    return (1u << depth) - 1u;
}

// Derives everything but the palette, which keeps what the caller had in it.
static void FillFromMasks(ImageColorFormat *f, int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    f->ColorBitDepth = (uint16_t)depth;
    f->PixelByte = (uint16_t)(depth / 8);
    f->RedMask = r;
    f->GreenMask = g;
    f->BlueMask = b;
    f->AlphaMask = a;
    AnalyseMask(r, &f->RedShift, &f->RedWidth);
    AnalyseMask(g, &f->GreenShift, &f->GreenWidth);
    AnalyseMask(b, &f->BlueShift, &f->BlueWidth);
    AnalyseMask(a, &f->AlphaShift, &f->AlphaWidth);
    // With depth 32 and 8-8-8 masks without alpha this leaves 0xFF000000, so NoneShift is 24 and
    // NoneWidth 8. With depth 16 and 5-6-5 every bit is covered and all three become 0.
    f->NoneMask = LowBits(depth) & ~(r | g | b | a);
    AnalyseMask(f->NoneMask, &f->NoneShift, &f->NoneWidth);
}

// Only the low 8 bits of the bit count are used. The masks are taken as they stand, without
// looking at dwFlags.
int FillColorFormatFromPixelFormat(const DDPIXELFORMAT *pf, ImageColorFormat *format)
{
    if (!pf || !format) return -1;
    FillFromMasks(format, (int)(pf->dwRGBBitCount & 0xFF), pf->dwRBitMask, pf->dwGBitMask,
                  pf->dwBBitMask, pf->dwRGBAlphaBitMask);
    return 0;
}

int MakeColorFormat(ImageColorFormat *format, int bitCount, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask)
{
    if (!format) return -1;
    FillFromMasks(format, bitCount, redMask, greenMask, blueMask, alphaMask);
    return 0;
}

// Needs the widths, masks and depth to be set already. It updates NoneMask alone; NoneShift and
// NoneWidth keep their old values. Returns its argument, so the call can be chained.
ImageColorFormat *RecalcColorFormatNoneMask(ImageColorFormat *f)
{
    if (!f) return NULL;
    int sum = f->RedWidth + f->GreenWidth + f->BlueWidth + f->AlphaWidth;
    // Widths that add up to the depth mean no spare bits: 8 + 8 + 8 for depth 24. A 5-5-5 format
    // of depth 16 adds up to 15, and the mask becomes 0xFFFF & ~0x7FFF = 0x8000.
    if (sum == f->ColorBitDepth)
        f->NoneMask = 0;
    else
        f->NoneMask = LowBits(f->ColorBitDepth) & ~(f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask);
    return f;
}

// The 8-8-8 colour channels shared by every fixed layout.
static void SetRgbChannels888(ImageColorFormat *f, int depth)
{
    // NoneMask, NoneShift, NoneWidth and the palette are not written here; each caller sets what
    // its layout needs afterwards.
    f->ColorBitDepth = (uint16_t)depth;
    f->PixelByte = (uint16_t)(depth / 8);
    f->RedWidth = f->GreenWidth = f->BlueWidth = 8;
    f->RedShift = 16;
    f->GreenShift = 8;
    f->BlueShift = 0;
    f->RedMask = 0xFF0000;
    f->GreenMask = 0xFF00;
    f->BlueMask = 0xFF;
    f->AlphaWidth = 0;
    f->AlphaShift = 0;
    f->AlphaMask = 0;
}

// The pixel is one byte, while the channel masks keep the 8-8-8 layout. The palette is left to the
// caller.
int SetPalette8ColorFormat(ImageColorFormat *f)
{
    if (!f) return -1;
    SetRgbChannels888(f, 8);
    f->NoneMask = 0xFF000000u;
    return 0;
}

int SetXrgb8888ColorFormat(ImageColorFormat *f)
{
    if (!f) return -1;
    SetRgbChannels888(f, 32);
    f->NoneMask = 0xFF000000u;
    f->NoneShift = 24;
    f->NoneWidth = 8;
    return 0;
}

int SetArgb8888ColorFormat(ImageColorFormat *f)
{
    if (!f) return -1;
    SetRgbChannels888(f, 32);
    // Overwrites the zero alpha that SetRgbChannels888 has just written, so this has to come after
    // it.
    f->AlphaWidth = 8;
    f->AlphaShift = 24;
    f->AlphaMask = 0xFF000000u;
    f->NoneMask = 0;
    return 0;
}

int SetRgb888ColorFormat(ImageColorFormat *f)
{
    if (!f) return -1;
    SetRgbChannels888(f, 24);
    f->NoneMask = 0;
    return 0;
}

int SetGray8ColorFormat(ImageColorFormat *f)
{
    if (!f) return -1;
    SetPalette8ColorFormat(f);
    // Each index becomes its own grey level: index 128 gives red, green and blue 128. This makes a
    // pixel byte readable directly as brightness.
    for (int i = 0; i < 256; i++) {
        f->Palette[i].Blue = f->Palette[i].Green = f->Palette[i].Red = (uint8_t)i;
        f->Palette[i].Reserved = 0;
    }
    return 0;
}

int MakeDDPixelFormat(DDPIXELFORMAT *pf, int bitCount, uint32_t redMask, uint32_t greenMask,
                      uint32_t blueMask, uint32_t alphaMask)
{
    if (!pf) return -1;
    // Clearing first leaves the fields not set below, the FourCC among them, at 0.
    memset(pf, 0, sizeof(*pf));
    pf->dwSize = sizeof(DDPIXELFORMAT);
    pf->dwFlags = DDPF_RGB;
    pf->dwRGBBitCount = (DWORD)bitCount;
    pf->dwRBitMask = redMask;
    pf->dwGBitMask = greenMask;
    pf->dwBBitMask = blueMask;
    pf->dwRGBAlphaBitMask = alphaMask;
    return 0;
}

// Compares depth and masks only. Two 8-bit formats with different palettes therefore count as the
// same, and a null on either side counts as different.
int IsSameColorFormat(const ImageColorFormat *a, const ImageColorFormat *b)
{
    if (!a || !b) return 0;
    return a->ColorBitDepth == b->ColorBitDepth && a->RedMask == b->RedMask &&
                   a->GreenMask == b->GreenMask && a->BlueMask == b->BlueMask &&
                   a->AlphaMask == b->AlphaMask
               ? 1
               : 0;
}

// ---- standard formats ------------------------------------------------------------------------

namespace {
// Bit count and masks of kinds 0 and 1, indexed [kind][alpha][palette].
struct StandardLayout {
    // The palette variants change only the bit count to 8 and keep the masks of their neighbour.
    // In kind 0 with alpha the pixel is 32 bits wide: colour in the low 16 bits, alpha in bits 16
    // to 23.
    int Bits;
    uint32_t Red, Green, Blue, Alpha;
};
const StandardLayout StandardLayouts[2][2][2] = {
    {{{16, 0xF800, 0x7E0, 0x1F, 0}, {8, 0xF800, 0x7E0, 0x1F, 0}},
     {{32, 0xF800, 0x7E0, 0x1F, 0xFF0000}, {8, 0xF800, 0x7E0, 0x1F, 0xFF0000}}},
    {{{32, 0xFF0000, 0xFF00, 0xFF, 0}, {8, 0xFF0000, 0xFF00, 0xFF, 0}},
     {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, {8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}}},
};

// Static storage starts out zeroed, so every Built flag begins as not built, and fields the
// builders skip, such as the palettes, stay 0.
struct StandardCache {
    int FormatBuilt[2][2][2];
    ImageColorFormat Formats[2][2][2];
    int SingleBuilt[2];
    ImageColorFormat Single[2];  // kinds 2 and 3
    int PixelFormatBuilt[2][2][2];
    DDPIXELFORMAT PixelFormats[2][2][2];
    int SinglePixelFormatBuilt[2];
    DDPIXELFORMAT SinglePixelFormats[2];
} Standard;
}

const ImageColorFormat *StandardColorFormat(int kind, int alpha, int palette)
{
    if (kind == 0 || kind == 1) {
        // Any non-zero argument must become exactly 1, since both are used as array indexes.
        int a = alpha ? 1 : 0, p = palette ? 1 : 0;
        if (!Standard.FormatBuilt[kind][a][p]) {
            Standard.FormatBuilt[kind][a][p] = 1;
            const StandardLayout &l = StandardLayouts[kind][a][p];
            MakeColorFormat(&Standard.Formats[kind][a][p], l.Bits, l.Red, l.Green, l.Blue, l.Alpha);
        }
        return &Standard.Formats[kind][a][p];
    }
    if (kind == 2 || kind == 3) {
        int i = kind - 2;
        if (!Standard.SingleBuilt[i]) {
            Standard.SingleBuilt[i] = 1;
            ImageColorFormat *f = &Standard.Single[i];
            int bits = kind == 2 ? 8 : 16;
            uint32_t mask = kind == 2 ? 0xFFu : 0xFFFFu;
            f->ColorBitDepth = (uint16_t)bits;
            f->PixelByte = (uint16_t)(bits / 8);
            // All four channels cover the same bits, so reading any one of them gives the whole
            // value. The alpha and palette arguments play no part for these kinds.
            f->RedWidth = f->GreenWidth = f->BlueWidth = f->AlphaWidth = (uint8_t)bits;
            f->RedShift = f->GreenShift = f->BlueShift = f->AlphaShift = 0;
            f->RedMask = f->GreenMask = f->BlueMask = f->AlphaMask = mask;
            f->NoneMask = 0;
        }
        return &Standard.Single[i];
    }
    return nullptr;
}

// Uses the same layout table and index rules as StandardColorFormat, so both describe the same
// pixels for the same arguments. The pointer likewise leads into the shared cache.
const DDPIXELFORMAT *StandardDDPixelFormat(int kind, int alpha, int palette)
{
    if (kind == 0 || kind == 1) {
        int a = alpha ? 1 : 0, p = palette ? 1 : 0;
        if (!Standard.PixelFormatBuilt[kind][a][p]) {
            Standard.PixelFormatBuilt[kind][a][p] = 1;
            const StandardLayout &l = StandardLayouts[kind][a][p];
            MakeDDPixelFormat(&Standard.PixelFormats[kind][a][p], l.Bits, l.Red, l.Green, l.Blue, l.Alpha);
        }
        return &Standard.PixelFormats[kind][a][p];
    }
    if (kind == 2 || kind == 3) {
        int i = kind - 2;
        if (!Standard.SinglePixelFormatBuilt[i]) {
            Standard.SinglePixelFormatBuilt[i] = 1;
            DDPIXELFORMAT *pf = &Standard.SinglePixelFormats[i];
            memset(pf, 0, sizeof(*pf));  // size, flags and FourCC stay 0
            DWORD mask = kind == 2 ? 0xFFu : 0xFFFFu;
            pf->dwRGBBitCount = kind == 2 ? 8 : 16;
            pf->dwRBitMask = pf->dwGBitMask = pf->dwBBitMask = pf->dwRGBAlphaBitMask = mask;
        }
        return &Standard.SinglePixelFormats[i];
    }
    return nullptr;
}
