// DDS loader: the top-level surface of uncompressed DirectDraw surface files, by masks or by a
// Direct3D format number in the FourCC field.
#include "image/graph_image.h"
#include "core/memory.h"
#include "core/text.h"

namespace {
inline uint32_t Le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

struct DdsFourCCFormat {
    int32_t FourCC;
    uint8_t BitCount;
    uint32_t Red, Green, Blue, Alpha;
};

const DdsFourCCFormat DdsFourCCFormatTable[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {27, 8, 0xE0, 0x1C, 0x03, 0},
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00},
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {-1, 0, 0, 0, 0, 0},
};

// Offsets in the 124-byte header.
enum { Flags = 4, Height = 8, Width = 12, PitchOrLinearSize = 16, PixelFlags = 76, FourCC = 80, RgbBitCount = 84,
       RMask = 88, GMask = 92, BMask = 96, AMask = 100 };
const uint32_t PitchFlag = 0x8, FourCCFlag = 0x4, RgbFlag = 0x40;
}

// One channel of an 8-bit pixel scaled to 0..255 (0 for a missing channel).
static uint32_t Widen8(uint32_t v, uint32_t mask, int shift, int bits)
{
    if (!mask || !bits) return 0;
    uint32_t max = (1u << bits) - 1;
    return (((v & mask) >> shift) * 255 + max / 2) / max;
}

static void WidenDdsPixels8(const uint8_t *src, int pitch, int width, int height, const ImageColorFormat &f,
                            uint8_t *out)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t v = src[(size_t)y * pitch + x];
            uint32_t a = f.AlphaMask ? Widen8(v, f.AlphaMask, f.AlphaShift, f.AlphaWidth) : 255;
            uint32_t p = Widen8(v, f.BlueMask, f.BlueShift, f.BlueWidth) | Widen8(v, f.GreenMask, f.GreenShift, f.GreenWidth) << 8 |
                         Widen8(v, f.RedMask, f.RedShift, f.RedWidth) << 16 | a << 24;
            uint8_t *o = out + ((size_t)y * width + x) * 4;
            o[0] = (uint8_t)p, o[1] = (uint8_t)(p >> 8), o[2] = (uint8_t)(p >> 16), o[3] = (uint8_t)(p >> 24);
        }
}

int LoadDdsImage(const StreamSource *source, GraphImage *image)
{
    uint8_t magic[4], h[124];
    if (!ReadStreamExactly(source, magic, 4) || magic[0] != 'D' || magic[1] != 'D' || magic[2] != 'S') return -1;
    if (!ReadStreamExactly(source, h, sizeof(h))) return -1;
    uint32_t pixelFlags = Le32(h + PixelFlags);
    const DdsFourCCFormat *found = NULL;
    if (pixelFlags == FourCCFlag) {
        for (const DdsFourCCFormat *e = DdsFourCCFormatTable; e->FourCC != -1; e++)
            if ((uint32_t)e->FourCC == Le32(h + FourCC)) found = e;
    }
    ImageColorFormat format;
    FillBytes(&format, 0, sizeof(format));
    int bitCount;
    if (pixelFlags & RgbFlag) {
        bitCount = (int)Le32(h + RgbBitCount);
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return -1;
        MakeColorFormat(&format, bitCount, Le32(h + RMask), Le32(h + GMask), Le32(h + BMask), Le32(h + AMask));
    } else if (found) {
        bitCount = found->BitCount;
        MakeColorFormat(&format, bitCount, found->Red, found->Green, found->Blue, found->Alpha);
    } else {
        return -1;
    }
    int width = (int)Le32(h + Width), height = (int)Le32(h + Height);
    if (width <= 0 || width > IMAGE_MAX_SIDE) return -1;
    long long rowBytes = (long long)width * (bitCount / 8);
    long long pitch = (Le32(h + Flags) & PitchFlag) ? (long long)Le32(h + PitchOrLinearSize)
                                                    : (long long)(Le32(h + RgbBitCount) / 8) * width;
    // A header without a pitch or a bit count: rows of the chosen layout, unpadded.
    if (pitch == 0) pitch = rowBytes;
    // Pitch must hold a row of pixels of the chosen layout.
    if (pitch < rowBytes) return -1;
    long long bytes = ImageBufferBytes(pitch, height);
    if (bytes <= 0) return -1;
    // The file must hold every row before their buffer is taken; the last row's padding may be
    // missing (it reads as zero).
    if (StreamBytesLeft(source) < bytes - pitch + rowBytes) return -1;
    uint8_t *pixels = (uint8_t *)TrackedCallocUnlocked((size_t)bytes, "", 0);
    if (!pixels) return -1;
    if (!ReadStreamAvailable(source, pixels, (int)bytes)) {
        TrackedFreeUnlocked(pixels);
        return -1;
    }
    // 8-bit images of the engine are palette indices: an 8-bit colour layout (R3G3B2 and the
    // like) is widened into 32-bit pixels, each channel scaled to 8 bits.
    if (bitCount == 8) {
        uint8_t *wide = (uint8_t *)TrackedAllocUnlocked((size_t)width * 4 * (size_t)height, "", 0);
        if (!wide) {
            TrackedFreeUnlocked(pixels);
            return -1;
        }
        WidenDdsPixels8(pixels, (int)pitch, width, height, format, wide);
        TrackedFreeUnlocked(pixels);
        pixels = wide;
        pitch = (long long)width * 4;
        int alpha = format.AlphaMask != 0;
        FillBytes(&format, 0, sizeof(format));
        if (alpha) SetArgb8888ColorFormat(&format);
        else SetXrgb8888ColorFormat(&format);
    }
    image->ColorFormat = format;
    image->Width = width;
    image->Height = height;
    image->Pitch = (int)pitch;
    image->Pixels = pixels;
    return 0;
}
