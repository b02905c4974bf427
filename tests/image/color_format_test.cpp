/*
 * Checks how colour-format records are filled: the depth, the bytes per pixel, each channel's
 * mask, shift and width, and the none mask, which for a format built from masks holds the bits
 * that no channel claims. Tables of cases go through ExpectFormat, which compares a record with an
 * Expected value. The mask cases run twice, once straight from the masks and once through a
 * DDPIXELFORMAT, and both ways must agree. The later tests cover the setters of fixed layouts, the
 * recomputing of the none mask, the comparison of two formats and the shared standard formats.
 */
#include <gtest/gtest.h>
#include "image/color_format.h"
#include <string.h>

namespace {
// The arrays run red, green, blue, alpha. A negative noneShift means that neither the shift nor
// the width of the none bits is checked.
struct Expected {
    int depth, bytes;
    int widths[4], shifts[4];
    uint32_t masks[4];
    uint32_t none;
    int noneShift, noneWidth;
};

void ExpectFormat(const ImageColorFormat &f, const Expected &e, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(f.ColorBitDepth, e.depth);
    EXPECT_EQ(f.PixelByte, e.bytes);
    const int widths[4] = {f.RedWidth, f.GreenWidth, f.BlueWidth, f.AlphaWidth};
    const int shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
    const uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
    // The channel number in a failure message is 0 for red, 1 for green, 2 for blue and 3 for
    // alpha.
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(widths[c], e.widths[c]) << "channel " << c;
        EXPECT_EQ(shifts[c], e.shifts[c]) << "channel " << c;
        EXPECT_EQ(masks[c], e.masks[c]) << "channel " << c;
    }
    EXPECT_EQ(f.NoneMask, e.none);
    if (e.noneShift >= 0) {
        EXPECT_EQ(f.NoneShift, e.noneShift);
        EXPECT_EQ(f.NoneWidth, e.noneWidth);
    }
}
}

TEST(ColourFormat, RecordSizeAndLayout)
{
    // The palette fills bytes 32 to 1055, 256 entries of 4 bytes, which leaves 4 bytes from
    // NoneShift to the end of the record.
    EXPECT_EQ(offsetof(ImageColorFormat, NoneMask), 28u);
    EXPECT_EQ(offsetof(ImageColorFormat, Palette), 32u);
    EXPECT_EQ(offsetof(ImageColorFormat, NoneShift), 1056u);
    EXPECT_EQ(sizeof(ImageColorFormat), 1060u);
}

TEST(ColourFormat, BuiltFromMasks)
{
    // Width and shift come from where a mask's bits lie: 0x7E0 is bits 5 to 10, so shift 5 and
    // width 6. The none mask is what the channels leave of the depth: 5-5-5 covers 0x7FFF of 16
    // bits, which leaves 0x8000, shift 15 and width 1.
    struct Case {
        const char *name;
        int bits;
        uint32_t r, g, b, a;
        Expected e;
    } cases[] = {
        {"565", 16, 0xF800, 0x7E0, 0x1F, 0, {16, 2, {5, 6, 5, 0}, {11, 5, 0, 0}, {0xF800, 0x7E0, 0x1F, 0}, 0, 0, 0}},
        {"555", 16, 0x7C00, 0x3E0, 0x1F, 0, {16, 2, {5, 5, 5, 0}, {10, 5, 0, 0}, {0x7C00, 0x3E0, 0x1F, 0}, 0x8000, 15, 1}},
        {"x888", 32, 0xFF0000, 0xFF00, 0xFF, 0,
         {32, 4, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000u, 24, 8}},
        // Only the lowest run of a mask counts for width and shift.
        {"split mask", 16, 0x0F0F, 0, 0, 0, {16, 2, {4, 0, 0, 0}, {0, 0, 0, 0}, {0x0F0F, 0, 0, 0}, 0xF0F0, 4, 4}},
        // A zero-mask format (a header without masks) analyses without faults.
        {"zero masks", 32, 0, 0, 0, 0, {32, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0xFFFFFFFFu, 0, 32}},
        {"top bit", 32, 0x80000000u, 0, 0, 0,
         {32, 4, {1, 0, 0, 0}, {31, 0, 0, 0}, {0x80000000u, 0, 0, 0}, 0x7FFFFFFF, 0, 31}},
    };
    for (const Case &c : cases) {
        ImageColorFormat f;
        // Filling with 0xAB first makes a field that MakeColorFormat forgets to write show up, and
        // gives the palette a value to keep.
        memset(&f, 0xAB, sizeof(f));
        EXPECT_EQ(MakeColorFormat(&f, c.bits, c.r, c.g, c.b, c.a), 0);
        ExpectFormat(f, c.e, c.name);
        EXPECT_EQ(f.Palette[5].Red, 0xAB) << "palette untouched";

        // The same masks, taken through a DirectDraw pixel format, must give the same record.
        DDPIXELFORMAT pf;
        MakeDDPixelFormat(&pf, c.bits, c.r, c.g, c.b, c.a);
        ImageColorFormat g;
        memset(&g, 0, sizeof(g));
        EXPECT_EQ(FillColorFormatFromPixelFormat(&pf, &g), 0);
        ExpectFormat(g, c.e, c.name);
    }
    // A DirectDraw 1-5-5-5 format.
    DDPIXELFORMAT pf;
    // The flags stay 0 here, without DDPF_ALPHAPIXELS, and the alpha mask still counts. With it
    // all 16 bits are claimed, so the none mask is 0.
    memset(&pf, 0, sizeof(pf));
    pf.dwRGBBitCount = 16;
    pf.dwRBitMask = 0x7C00;
    pf.dwGBitMask = 0x3E0;
    pf.dwBBitMask = 0x1F;
    pf.dwRGBAlphaBitMask = 0x8000;
    ImageColorFormat f;
    FillColorFormatFromPixelFormat(&pf, &f);
    ExpectFormat(f, {16, 2, {5, 5, 5, 1}, {10, 5, 0, 15}, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0, 0, 0}, "1555");
}

TEST(ColourFormat, FixedLayouts)
{
    // One record passes through all the setters in turn, so the order matters: a none shift or
    // width that a setter leaves alone still shows the value from before. The 7 and 9 set here
    // survive the 8-bit palette setter.
    ImageColorFormat f;
    memset(&f, 0, sizeof(f));
    f.NoneShift = 7;
    f.NoneWidth = 9;
    SetPalette8ColorFormat(&f);
    ExpectFormat(f, {8, 1, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000u, 7, 9}, "pal8");
    SetXrgb8888ColorFormat(&f);
    ExpectFormat(f, {32, 4, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000u, 24, 8}, "xrgb");
    // The A8R8G8B8 setter must leave this 3 alone; the width of 8 expected with it remains from
    // the X8R8G8B8 setter.
    f.NoneShift = 3;
    SetArgb8888ColorFormat(&f);
    ExpectFormat(f, {32, 4, {8, 8, 8, 8}, {16, 8, 0, 24}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0, 3, 8}, "argb");
    SetRgb888ColorFormat(&f);
    ExpectFormat(f, {24, 3, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0, -1, 0}, "rgb");
    EXPECT_EQ(f.Palette[200].Red, 0) << "only the grey setter writes the palette";
    SetGray8ColorFormat(&f);
    ExpectFormat(f, {8, 1, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000u, -1, 0}, "gray");
    // Entry 200 holds 200, or 0xC8, in its three colour bytes and 0 in the fourth, so the four
    // bytes read as one number give 0x00C8C8C8.
    uint32_t entry;
    memcpy(&entry, &f.Palette[200], 4);
    EXPECT_EQ(entry, 0x00C8C8C8u);
}

TEST(ColourFormat, RecalcNoneMaskAndSameness)
{
    ImageColorFormat f;
    MakeColorFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0);
    // A wrong none mask is planted so that only a real recalculation from the depth and the
    // channel masks can pass.
    f.NoneMask = 0;
    EXPECT_EQ(RecalcColorFormatNoneMask(&f), &f);
    EXPECT_EQ(f.NoneMask, 0x8000u);
    MakeColorFormat(&f, 16, 0xF800, 0x7E0, 0x1F, 0);
    f.NoneMask = 0x1234;
    RecalcColorFormatNoneMask(&f);
    EXPECT_EQ(f.NoneMask, 0u);
    // Removing the alpha of A8R8G8B8 gives the X8 none mask; shift and width keep their values.
    SetArgb8888ColorFormat(&f);
    f.AlphaMask = 0;
    f.AlphaWidth = 0;
    RecalcColorFormatNoneMask(&f);
    EXPECT_EQ(f.NoneMask, 0xFF000000u);
    // The width is still the 0 that the 5-6-5 build above stored, although the new none mask has 8
    // bits.
    EXPECT_EQ(f.NoneWidth, 0);

    ImageColorFormat a, b;
    memset(&a, 0, sizeof(a));
    memset(&b, 0, sizeof(b));
    SetPalette8ColorFormat(&a);
    SetGray8ColorFormat(&b);
    EXPECT_EQ(IsSameColorFormat(&a, &b), 1) << "palettes are not compared";
    // These two share depth and colour masks and differ in the top byte, which is alpha in one and
    // none bits in the other.
    SetXrgb8888ColorFormat(&a);
    SetArgb8888ColorFormat(&b);
    EXPECT_EQ(IsSameColorFormat(&a, &b), 0);
    SetRgb888ColorFormat(&b);
    EXPECT_EQ(IsSameColorFormat(&a, &b), 0) << "depth differs";
}

TEST(ColourFormat, StandardFormats)
{
    // The palette flag cuts depth and pixel size to 8 bits and 1 byte but leaves the channel masks
    // as they were. Kind 0 with alpha puts an 8-bit alpha just above the 16 colour bits, at
    // 0xFF0000, which leaves 0xFF000000 as none bits.
    struct Case {
        int kind, alpha, palette;
        Expected e;
    } cases[] = {
        {0, 0, 0, {16, 2, {5, 6, 5, 0}, {11, 5, 0, 0}, {0xF800, 0x7E0, 0x1F, 0}, 0, 0, 0}},
        {0, 1, 0, {32, 4, {5, 6, 5, 8}, {11, 5, 0, 16}, {0xF800, 0x7E0, 0x1F, 0xFF0000}, 0xFF000000u, 24, 8}},
        {0, 0, 1, {8, 1, {5, 6, 5, 0}, {11, 5, 0, 0}, {0xF800, 0x7E0, 0x1F, 0}, 0, 0, 0}},
        {0, 1, 1, {8, 1, {5, 6, 5, 8}, {11, 5, 0, 16}, {0xF800, 0x7E0, 0x1F, 0xFF0000}, 0, 0, 0}},
        {1, 0, 0, {32, 4, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000u, 24, 8}},
        {1, 1, 0, {32, 4, {8, 8, 8, 8}, {16, 8, 0, 24}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0, 0, 0}},
        {1, 0, 1, {8, 1, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 0, 0}},
        {2, 1, 1, {8, 1, {8, 8, 8, 8}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0}},
        {3, 0, 0, {16, 2, {16, 16, 16, 16}, {0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const ImageColorFormat *f = StandardColorFormat(c.kind, c.alpha, c.palette);
        ASSERT_NE(f, nullptr);
        ExpectFormat(*f, c.e, "standard");
        // Asking again must return the same pointer, not just an equal record.
        EXPECT_EQ(StandardColorFormat(c.kind, c.alpha, c.palette), f) << "cached";
    }
    EXPECT_EQ(StandardColorFormat(2, 0, 0), StandardColorFormat(2, 1, 1)) << "flags ignored for kind 2";
    EXPECT_EQ(StandardColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(StandardColorFormat(-1, 0, 0), nullptr);
    EXPECT_EQ(StandardDDPixelFormat(4, 0, 0), nullptr);

    const DDPIXELFORMAT *pf = StandardDDPixelFormat(1, 1, 0);
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(StandardDDPixelFormat(1, 1, 0), pf);
    EXPECT_EQ(pf->dwSize, 32u);
    EXPECT_EQ(pf->dwFlags, 0x40u) << "never DDPF_ALPHAPIXELS";
    EXPECT_EQ(pf->dwRGBBitCount, 32u);
    EXPECT_EQ(pf->dwRBitMask, 0xFF0000u);
    EXPECT_EQ(pf->dwGBitMask, 0xFF00u);
    EXPECT_EQ(pf->dwBBitMask, 0xFFu);
    EXPECT_EQ(pf->dwRGBAlphaBitMask, 0xFF000000u);
    const DDPIXELFORMAT *single = StandardDDPixelFormat(3, 0, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->dwSize, 0u);
    EXPECT_EQ(single->dwRGBBitCount, 16u);
    EXPECT_EQ(single->dwRGBAlphaBitMask, 0xFFFFu);
}
