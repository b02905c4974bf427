// Colour formats: the description of every pixel buffer's layout, the cached standard formats,
// colour packing for a format and for the screen, and the rectangle transfer between formats.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <ddraw.h>

// One palette entry: blue, green, red, 0; read as a little-endian 32-bit value it is 0x00RRGGBB.
struct ColorPaletteEntry {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
    uint8_t Reserved;
};

// The layout of a pixel buffer. For 8-bit (palettised) formats the channel fields describe a
// palette entry taken as a 32-bit value. Plain data: copied whole, owns nothing.
struct ImageColorFormat {
    uint16_t ColorBitDepth;  // 8, 16, 24 or 32
    uint16_t PixelByte;      // ColorBitDepth / 8
    uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;  // 0 = channel absent
    uint8_t RedShift, GreenShift, BlueShift, AlphaShift;  // position of the channel's lowest bit
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
    uint32_t NoneMask;       // bits no channel covers; packing ORs them into every pixel
    ColorPaletteEntry Palette[256];
    uint8_t NoneShift;       // lowest bit of NoneMask (0 when it is 0)
    uint8_t NoneWidth;       // run of one bits of NoneMask from NoneShift up
};
#if defined(__i386__)
static_assert(sizeof(ImageColorFormat) == 1060, "ImageColorFormat is 1,060 bytes");
#endif

// An image in memory. Pixel (x, y) starts at Pixels + y * Pitch + x * PixelByte, rows top row
// first. The pixel buffer comes from the tracked allocator and belongs to whoever holds the record.
struct GraphImage {
    ImageColorFormat ColorFormat;
    int Width;
    int Height;
    int Pitch;     // bytes from one row to the next
    void *Pixels;  // null when the image holds no pixels
};

struct GraphCreateFlags;

// ---- Format description (no engine lock) --------------------------------------------------
// Fills depth, bytes per pixel, masks, widths, shifts and the none mask from the pixel format's
// RGB bit count and masks; the palette is left alone. 0.
int FillColorFormatFromPixelFormat(const DDPIXELFORMAT *pixelFormat, ImageColorFormat *format);
// The same from a bit count and four masks. 0.
int MakeColorFormat(ImageColorFormat *format, int bitCount, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask);
// Recomputes NoneMask only (0 when the channel widths fill the depth); returns format.
ImageColorFormat *RecalcColorFormatNoneMask(ImageColorFormat *format);
// Fixed layouts; fields not part of the layout are left as they were. Each returns 0.
int SetPalette8ColorFormat(ImageColorFormat *format);  // 8-bit palettised, palette untouched
int SetXrgb8888ColorFormat(ImageColorFormat *format);
int SetArgb8888ColorFormat(ImageColorFormat *format);
int SetRgb888ColorFormat(ImageColorFormat *format);
int SetGray8ColorFormat(ImageColorFormat *format);     // 8-bit with a grey-ramp palette
// Clears the structure, then size 32, DDPF_RGB, the bit count and masks (never DDPF_ALPHAPIXELS). 0.
int MakeDDPixelFormat(DDPIXELFORMAT *pixelFormat, int bitCount, uint32_t redMask, uint32_t greenMask,
                      uint32_t blueMask, uint32_t alphaMask);
// 1 when depth and the four channel masks are equal, else 0.
int IsSameColorFormat(const ImageColorFormat *a, const ImageColorFormat *b);

// Cached standard formats, built on first request and never changed: kind 0 16-bit 5-6-5,
// 1 32-bit 8-8-8(-8), 2 8-bit single channel, 3 16-bit single channel; null for other kinds.
const ImageColorFormat *StandardColorFormat(int kind, int alpha, int palette);
const DDPIXELFORMAT *StandardDDPixelFormat(int kind, int alpha, int palette);

// ---- Colour packing (no engine lock) ------------------------------------------------------
// The pixel value of an 8-bit-per-channel colour (low 8 bits of each argument count); alpha only
// when the format has alpha; NoneMask is added in.
uint32_t PackColorForFormat(const ImageColorFormat *format, int red, int green, int blue, int alpha);
// Splits a pixel value into 0..255 channels; every output pointer may be null. 0.
int UnpackColorForFormat(const ImageColorFormat *format, uint32_t value, int *red, int *green,
                         int *blue, int *alpha);
// Converts a pixel value between formats; channels narrow by truncation and widen by shifting.
uint32_t ConvertPixelValue(const ImageColorFormat *destFormat, const ImageColorFormat *srcFormat,
                           uint32_t value);

// ---- Screen colours (engine lock) ---------------------------------------------------------
// The pixel value of a colour on the current screen; on an 8-bit display the nearest palette index.
int PackColor(int red, int green, int blue);
int PackColorUnlocked(int red, int green, int blue);
// The colour of a screen pixel value; -1 for an index outside 0..255 on an 8-bit display.
int UnpackColor(int value, int *red, int *green, int *blue);
int UnpackColorUnlocked(int value, int *red, int *green, int *blue);
// Fills the format that graphs get on the current screen (24-bit R8G8B8 on an 8-bit display);
// a null format does nothing. The creation flags are not looked at. 0. Caller holds the lock.
int GetScreenGraphColorFormat(ImageColorFormat *format, const GraphCreateFlags *flags = nullptr);

// ---- Pixel transfer (no engine lock) ------------------------------------------------------
// Copies srcRect (left, top, right, bottom; right and bottom exclusive) of the source to
// (destX, destY) of the destination, converting between the two layouts. No clipping: the
// rectangle must lie inside both buffers.
//   alphaPixels/alphaPitch/alphaFormat: optional alpha plane of the source's size; its red
//     channel carries the alpha (null pixels or null format: no plane).
//   mirror: rows written right to left from destX + width - 1.
//   keyToAlpha: destination alpha cleared where the colour equals keyColor (0x00RRGGBB), set elsewhere.
//   ditherMode: 0 none, 1 ordered 4x4, 2 carried error; only when channels lose bits.
//   zeroColor: red, green and blue written as 0. alphaFromRed: alpha written is the converted red.
//   skipKey: source pixels equal to keyColor (a raw source value) are not written.
// Returns 0; for an 8-bit to 8-bit index copy the largest index copied; -1 for an empty
// rectangle or an 8-bit destination from a non-8-bit source (without zero-colour or skip-key).
int TransferPixels(void *destPixels, int destPitch, const ImageColorFormat *destFormat,
                   const void *srcPixels, int srcPitch, const ImageColorFormat *srcFormat,
                   const void *alphaPixels, int alphaPitch, const ImageColorFormat *alphaFormat,
                   int destX, int destY, const RECT *srcRect, int mirror, int keyToAlpha,
                   uint32_t keyColor, int ditherMode, int zeroColor, int alphaFromRed, int skipKey);
