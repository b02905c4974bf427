// Small helpers of the pixel transfer tests: formats from masks and one-call transfers.
#pragma once
#include "image/color_format.h"
#include <string.h>
#include <vector>

inline ImageColorFormat FormatOf(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    ImageColorFormat f;
    memset(&f, 0, sizeof(f));
    MakeColorFormat(&f, bits, r, g, b, a);
    return f;
}

struct TransferOptions {
    int Mirror = 0, KeyToAlpha = 0;
    uint32_t Key = 0;
    int Dither = 0, ZeroColor = 0, AlphaFromRed = 0, SkipKey = 0;
    const void *Plane = nullptr;
    int PlanePitch = 0;
    const ImageColorFormat *PlaneFormat = nullptr;
};

// A tightly packed image of `width` x `height` pixels in a format.
struct TestImage {
    ImageColorFormat Format;
    int Width, Height, Pitch;
    std::vector<uint8_t> Bytes;

    TestImage(const ImageColorFormat &f, int w, int h, uint8_t fill = 0xCD)
        : Format(f), Width(w), Height(h), Pitch(w * (f.ColorBitDepth / 8)), Bytes((size_t)Pitch * h, fill) {}
    int PixelBytes() const { return Format.ColorBitDepth / 8; }
    uint32_t Get(int x, int y) const
    {
        uint32_t v = 0;
        memcpy(&v, &Bytes[(size_t)y * Pitch + (size_t)x * PixelBytes()], PixelBytes());
        return v;
    }
    void Set(int x, int y, uint32_t v) { memcpy(&Bytes[(size_t)y * Pitch + (size_t)x * PixelBytes()], &v, PixelBytes()); }
};

// Transfers the whole source to (0, 0) of the destination.
inline int TransferWhole(TestImage &dest, const TestImage &src, const TransferOptions &o = TransferOptions())
{
    RECT r = {0, 0, src.Width, src.Height};
    return TransferPixels(dest.Bytes.data(), dest.Pitch, &dest.Format, src.Bytes.data(), src.Pitch, &src.Format,
                          o.Plane, o.PlanePitch, o.PlaneFormat, 0, 0, &r, o.Mirror, o.KeyToAlpha, o.Key, o.Dither,
                          o.ZeroColor, o.AlphaFromRed, o.SkipKey);
}

// One source pixel through the transfer; the destination pixel starts as `before`.
inline uint32_t TransferOne(const ImageColorFormat &dest, const ImageColorFormat &src, uint32_t value,
                            const TransferOptions &o = TransferOptions(), uint32_t before = 0xCDCDCDCDu)
{
    TestImage s(src, 1, 1), d(dest, 1, 1);
    s.Set(0, 0, value);
    d.Set(0, 0, before);
    TransferWhole(d, s, o);
    return d.Get(0, 0);
}
