#include "image/color_format.h"
#include "core/api_lock.h"
#include "ddraw/display_state.h"
#include <string.h>

// Shifts written out for counts of 32 and more, which C++ leaves undefined.
static inline uint32_t ShiftRight(uint32_t v, unsigned n) { return n >= 32 ? 0 : v >> n; }
static inline uint32_t ShiftLeft(uint32_t v, unsigned n) { return n >= 32 ? 0 : v << n; }

// One 8-bit value cut to a channel of `width` bits. A channel wider than 8 bits gets 0.
static inline uint32_t PackChannel(int value, unsigned width, unsigned shift)
{
    if (width == 0 || width > 8) return 0;
    return ShiftLeft(((uint32_t)value & 0xFFu) >> (8 - width), shift);
}

uint32_t PackColorForFormat(const ImageColorFormat *f, int red, int green, int blue, int alpha)
{
    if (!f) return 0;
    // A sum, not an OR: channels that share bits (the single-channel formats) add up.
    uint32_t v = PackChannel(red, f->RedWidth, f->RedShift) + PackChannel(green, f->GreenWidth, f->GreenShift) +
                 PackChannel(blue, f->BlueWidth, f->BlueShift);
    if (f->AlphaWidth != 0) v += PackChannel(alpha, f->AlphaWidth, f->AlphaShift);
    return v + f->NoneMask;
}

// A channel scaled to 0..255; a channel of width 0 reads as 0.
static inline int UnpackChannel(uint32_t value, uint32_t mask, unsigned shift, unsigned width)
{
    if (width == 0) return 0;
    uint64_t v = ShiftRight(value & mask, shift);
    uint64_t max = width >= 32 ? 0xFFFFFFFFull : (1ull << width) - 1;
    return (int)(v * 255u / max);
}

int UnpackColorForFormat(const ImageColorFormat *f, uint32_t value, int *red, int *green, int *blue, int *alpha)
{
    if (!f) return -1;
    if (red) *red = UnpackChannel(value, f->RedMask, f->RedShift, f->RedWidth);
    if (green) *green = UnpackChannel(value, f->GreenMask, f->GreenShift, f->GreenWidth);
    if (blue) *blue = UnpackChannel(value, f->BlueMask, f->BlueShift, f->BlueWidth);
    if (alpha) *alpha = UnpackChannel(value, f->AlphaMask, f->AlphaShift, f->AlphaWidth);
    return 0;
}

// Moves one channel between widths: narrowing drops low bits, widening shifts in zeros.
static inline uint32_t ConvertChannel(uint32_t value, uint32_t srcMask, unsigned srcShift, int srcWidth,
                                      int destWidth, unsigned destShift)
{
    uint32_t v = ShiftRight(value & srcMask, srcShift);
    int d = srcWidth - destWidth;
    if (d > 0) v = ShiftRight(v, (unsigned)d);
    else if (d < 0) v = ShiftLeft(v, (unsigned)-d);
    return ShiftLeft(v, destShift);
}

uint32_t ConvertPixelValue(const ImageColorFormat *dest, const ImageColorFormat *src, uint32_t value)
{
    if (!dest || !src) return 0;
    uint32_t v = ConvertChannel(value, src->RedMask, src->RedShift, src->RedWidth, dest->RedWidth, dest->RedShift) |
                 ConvertChannel(value, src->GreenMask, src->GreenShift, src->GreenWidth, dest->GreenWidth, dest->GreenShift) |
                 ConvertChannel(value, src->BlueMask, src->BlueShift, src->BlueWidth, dest->BlueWidth, dest->BlueShift);
    if (src->AlphaWidth != 0) {
        // A destination without alpha has width 0, so the source alpha is shifted out entirely.
        v |= ConvertChannel(value, src->AlphaMask, src->AlphaShift, src->AlphaWidth, dest->AlphaWidth, dest->AlphaShift);
    } else {
        v |= dest->AlphaMask;  // opaque (nothing without a destination alpha)
    }
    return v | dest->NoneMask;
}

// ---- screen colours ---------------------------------------------------------------------------

static int RequestedStandardKind()
{
    return DisplayState.ScreenModeSettings.RequestedColorBits == 16 ? 0 : 1;
}

// The format screen pixel values are read in (also the one graphs get): the memory-image screens'
// standard format when those are on and the display differs from the request, else the display's.
static const ImageColorFormat *ScreenReadFormat()
{
    if (DisplayState.MemImgScreenMode == 1 &&
        DisplayState.DisplayColorBits != DisplayState.ScreenModeSettings.RequestedColorBits)
        return StandardColorFormat(RequestedStandardKind(), 0, 0);
    return &DisplayState.ScreenColorFormat;
}

int PackColorUnlocked(int red, int green, int blue)
{
    if (DisplayState.DisplayColorBits == 8) {
        // Nearest palette entry; the lowest index wins a tie. 64-bit distances: the arguments
        // are measured as given, so far-out values must not overflow.
        long long best = 0xFFFFFF;
        int bestIndex = 0;
        for (int i = 0; i < 256; i++) {
            const ScreenPaletteEntry &e = DisplayState.ScreenPaletteCache[i];
            long long dr = (long long)e.Red - red, dg = (long long)e.Green - green, db = (long long)e.Blue - blue;
            long long dist = dr * dr + dg * dg + db * db;
            if (dist < best) {
                best = dist;
                bestIndex = i;
            }
        }
        return bestIndex;
    }
    const ImageColorFormat *f = DisplayState.MemImgScreenMode == 1 ? StandardColorFormat(RequestedStandardKind(), 0, 0)
                                                                   : &DisplayState.ScreenColorFormat;
    uint32_t v = PackChannel(red, f->RedWidth, f->RedShift) + PackChannel(green, f->GreenWidth, f->GreenShift) +
                 PackChannel(blue, f->BlueWidth, f->BlueShift) + f->NoneMask;
    return (int)v;
}

int PackColor(int red, int green, int blue)
{
    ApiLockScope lock;
    return PackColorUnlocked(red, green, blue);
}

int UnpackColorUnlocked(int value, int *red, int *green, int *blue)
{
    if (DisplayState.DisplayColorBits == 8) {
        if (value < 0 || value > 255) return -1;
        const ScreenPaletteEntry &e = DisplayState.ScreenPaletteCache[value];
        if (red) *red = e.Red;
        if (green) *green = e.Green;
        if (blue) *blue = e.Blue;
        return 0;
    }
    return UnpackColorForFormat(ScreenReadFormat(), (uint32_t)value, red, green, blue, nullptr);
}

int UnpackColor(int value, int *red, int *green, int *blue)
{
    ApiLockScope lock;
    return UnpackColorUnlocked(value, red, green, blue);
}

int GetScreenGraphColorFormat(ImageColorFormat *format, const GraphCreateFlags *)
{
    if (!format) return 0;
    if (DisplayState.DisplayColorBits == 8) return SetRgb888ColorFormat(format);
    *format = *ScreenReadFormat();
    return 0;
}
