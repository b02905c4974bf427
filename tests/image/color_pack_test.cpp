/*
 * Checks the packing of 8-bit channel values into a pixel, the unpacking of a pixel, and the
 * direct conversion of a pixel from one format to another. The first tests name their formats,
 * built by Masks or taken from the standard set. The ScreenColour tests use PackColor and
 * UnpackColor, which take no format: the display state decides between a palette search, the
 * display's own format and a standard one. That state is shared by the whole program, so the
 * fixture resets it before and after each test.
 */
#include <gtest/gtest.h>
#include "image/color_format.h"
#include "ddraw/display_state.h"
#include <string.h>

namespace {
// Clears the record first because MakeColorFormat leaves the palette as it finds it.
ImageColorFormat Masks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    ImageColorFormat f;
    memset(&f, 0, sizeof(f));
    MakeColorFormat(&f, bits, r, g, b, a);
    return f;
}
// These are built before main runs, and the case tables below keep pointers to them.
const ImageColorFormat F565 = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
const ImageColorFormat F555 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0);
const ImageColorFormat X888 = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ImageColorFormat A888 = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
const ImageColorFormat A4444 = Masks(16, 0xF00, 0xF0, 0xF, 0xF000);
const ImageColorFormat Zero = Masks(32, 0, 0, 0, 0);
// One channel takes all 32 bits. Its mask and shifts reach the limit of a 32-bit number, where a
// C++ shift by 32 is undefined, so the code under test has to treat it apart.
const ImageColorFormat Wide = Masks(32, 0xFFFFFFFFu, 0, 0, 0);
}

TEST(ColourPack, PackForFormat)
{
    // Packing drops low bits: in 5-6-5, 200, 100, 50 become 25, 25, 6, and 0xC800 + 0x320 + 6 is
    // 0xCB26. None bits are written as ones, hence the 0xFF on top of X8R8G8B8. The 8-bit
    // single-channel format has all four masks at 0xFF, so its channels add up: 1 + 2 + 3 + 4 is
    // 10.
    struct Case {
        const char *name;
        const ImageColorFormat *f;
        int r, g, b, a;
        uint32_t expected;
    } cases[] = {
        {"565 truncates", &F565, 200, 100, 50, 99, 0xCB26},
        {"x888 none bits", &X888, 255, 0, 0, 0, 0xFFFF0000u},
        {"a888 alpha", &A888, 255, 0, 0, 0x80, 0x80FF0000u},
        {"x1555 none bit", &F555, 255, 255, 255, 0, 0xFFFF},
        {"only low 8 bits count", &X888, 256, 0x1FF, -1, 0, 0xFF00FFFFu},
        {"alpha ignored without channel", &F565, 0, 0, 0, 255, 0},
        {"8-bit single channel sums", StandardColorFormat(2, 0, 0), 1, 2, 3, 4, 10},
        {"16-bit single channel packs 0", StandardColorFormat(3, 0, 0), 255, 255, 255, 255, 0},
        {"zero masks give the none bits", &Zero, 255, 255, 255, 255, 0xFFFFFFFFu},
        {"32-bit wide channel packs 0", &Wide, 255, 255, 255, 255, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(PackColorForFormat(c.f, c.r, c.g, c.b, c.a), c.expected) << c.name;
}

TEST(ColourPack, UnpackForFormat)
{
    // Unpacking scales a channel to 0..255 and rounds down: red 25 of 31 gives 25 * 255 / 31 =
    // 205, green 25 of 63 gives 101 and blue 6 of 31 gives 49. So the full value of a channel
    // reads as 255, but a packed colour need not come back exactly: 200, 100, 50 returns as 205,
    // 101, 49.
    struct Case {
        const char *name;
        const ImageColorFormat *f;
        uint32_t value;
        int r, g, b, a;
    } cases[] = {
        {"565 scales", &F565, 0xCB26, 205, 101, 49, 0},
        {"565 white", &F565, 0xFFFF, 255, 255, 255, 0},
        {"4444", &A4444, 0x8F71, 255, 119, 17, 136},
        {"x888 ignores top", &X888, 0x12345678, 0x34, 0x56, 0x78, 0},
        // Channels of width 0 (a header with zero masks) read as 0.
        {"zero masks", &Zero, 0xFFFFFFFFu, 0, 0, 0, 0},
        {"32-bit wide channel", &Wide, 0xFFFFFFFFu, 255, 0, 0, 0},
        {"16-bit single channel", StandardColorFormat(3, 0, 0), 0x8000, 127, 127, 127, 127},
    };
    for (const Case &c : cases) {
        // Starting from -1 shows an output that was not written, even where 0 is expected.
        int r = -1, g = -1, b = -1, a = -1;
        EXPECT_EQ(UnpackColorForFormat(c.f, c.value, &r, &g, &b, &a), 0);
        EXPECT_EQ(r, c.r) << c.name;
        EXPECT_EQ(g, c.g) << c.name;
        EXPECT_EQ(b, c.b) << c.name;
        EXPECT_EQ(a, c.a) << c.name;
    }
    // A caller that wants one channel passes null for the others.
    int g = -1;
    EXPECT_EQ(UnpackColorForFormat(&F565, 0x7E0, nullptr, &g, nullptr, nullptr), 0);
    EXPECT_EQ(g, 255);
}

TEST(ColourPack, ConvertPixelValue)
{
    ImageColorFormat a1555 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
    // Conversion shifts where unpacking scales: 5-6-5 white widens to 0xF8, 0xFC, 0xF8, not to 255
    // each. Narrowing keeps the top bits, so alpha 0x80 gives 1 in a 1-bit channel and 0x7F gives
    // 0. A source without alpha counts as opaque. White from 5-5-5 to 5-6-5 turns green 31 into
    // 62, which gives 0xFFDF.
    struct Case {
        const char *name;
        const ImageColorFormat *dest, *src;
        uint32_t value, expected;
    } cases[] = {
        {"565 to x888 shifts", &X888, &F565, 0xFFFF, 0xFFF8FCF8u},
        {"565 to a888 opaque", &A888, &F565, 0xFFFF, 0xFFF8FCF8u},
        {"a888 to 565 drops alpha", &F565, &A888, 0x80FFFFFFu, 0xFFFF},
        {"a888 to 1555", &a1555, &A888, 0x80FF0080u, 0x8000 | 0x7C00 | 0x10},
        {"a888 to 1555 low alpha", &a1555, &A888, 0x7FFF0080u, 0x7C00 | 0x10},
        {"555 to 565", &F565, &F555, 0x7FFF, 0xFFDF},
        {"zero-mask source", &X888, &Zero, 0x12345678, 0xFF000000u},
        // A 32-bit channel narrowed to nothing: the shift by 32 is taken as clearing everything.
        {"wide channel into none", &Zero, &Wide, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"wide channel into 565", &F565, &Wide, 0xFFFFFFFFu, 0xF800},
    };
    for (const Case &c : cases) EXPECT_EQ(ConvertPixelValue(c.dest, c.src, c.value), c.expected) << c.name;
}

// Every lossless pair of layouts keeps the colour through a round trip.
TEST(ColourPack, RoundTripsWhereLossless)
{
    ImageColorFormat rgb = Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
    // Red and blue change places here, so that channels have to move in both directions.
    ImageColorFormat abgr = Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
    const ImageColorFormat *wide[] = {&X888, &A888, &rgb, &abgr};
    for (const ImageColorFormat *a : wide)
        for (const ImageColorFormat *b : wide)
            for (uint32_t v : {0x00000000u, 0x00123456u, 0x00FFFFFFu, 0x0080FF01u}) {
                // The value starts with its none and alpha bits set, as a conversion writes them
                // for a source without alpha. Only the low 24 bits are compared.
                uint32_t back = ConvertPixelValue(a, b, ConvertPixelValue(b, a, v | a->NoneMask | a->AlphaMask));
                EXPECT_EQ(back & 0xFFFFFF & ~a->NoneMask, (v | a->NoneMask) & 0xFFFFFF & ~a->NoneMask)
                    << std::hex << v << " via " << b->ColorBitDepth;
            }
    // 16-bit colours survive a trip through 8-8-8 (widened by shifting, narrowed by truncation).
    for (uint32_t v = 0; v < 0x10000; v += 7) {
        // Widening appends zeros that narrowing cuts off again: 31 becomes 248 and then 31. The
        // 5-5-5 result below has bit 15 set whatever the input, as that is its none bit.
        EXPECT_EQ(ConvertPixelValue(&F565, &X888, ConvertPixelValue(&X888, &F565, v)), v);
        EXPECT_EQ(ConvertPixelValue(&F555, &A888, ConvertPixelValue(&A888, &F555, v)), v | 0x8000);
    }
}

class ScreenColour : public ::testing::Test {
protected:
    void SetUp() override { ResetDisplayState(); }
    void TearDown() override { ResetDisplayState(); }
    // Gives the display a format without alpha, so bits outside the three masks are none bits.
    void SetDisplay(int bits, uint32_t r, uint32_t g, uint32_t b)
    {
        DDPIXELFORMAT pf;
        MakeDDPixelFormat(&pf, bits, r, g, b, 0);
        SetDisplayPixelFormatUnlocked(&pf);
    }
};

TEST_F(ScreenColour, PaletteSearch)
{
    // On an 8-bit screen PackColor returns the index of the nearest palette entry. For (250, 0,
    // 20), entry 40 at (255, 0, 17) is nearest, with a squared distance of 25 + 9 = 34.
    SetDisplayColorBitsUnlocked(8);
    for (int i = 0; i < 256; i++) SetScreenPaletteCacheEntryUnlocked(i, 255, i, 255);
    SetScreenPaletteCacheEntryUnlocked(3, 0, 0, 0);
    SetScreenPaletteCacheEntryUnlocked(9, 0, 0, 0);
    SetScreenPaletteCacheEntryUnlocked(40, 300, -5, 17);  // clamped to (255, 0, 17)
    EXPECT_EQ(PackColor(0, 0, 0), 3) << "the lower of two equal entries";
    EXPECT_EQ(PackColor(250, 0, 20), 40);
    EXPECT_EQ(PackColor(255, 100, 255), 100);
    EXPECT_EQ(PackColor(255, 101, 250), 101);
    // Far-out arguments are measured as they are, without overflowing.
    EXPECT_EQ(PackColor(2000000000, 0, 2000000000), 0);
    // Valid indices are 0 to 255; the first one past them is refused.
    EXPECT_EQ(SetScreenPaletteCacheEntryUnlocked(256, 0, 0, 0), -1);

    int r = -1, g = -1, b = -1;
    EXPECT_EQ(UnpackColor(40, &r, &g, &b), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 17);
    // A failed lookup must leave the caller's values alone, so they get a mark that no colour has.
    r = g = b = -7;
    EXPECT_EQ(UnpackColor(256, &r, &g, &b), -1);
    EXPECT_EQ(UnpackColor(-1, &r, &g, &b), -1);
    EXPECT_EQ(r, -7);
    EXPECT_EQ(g, -7);
    EXPECT_EQ(b, -7);
}

TEST_F(ScreenColour, FormatChoice)
{
    int r, g, b;
    // DirectDraw screens: the display's format.
    SetDisplay(16, 0x7C00, 0x3E0, 0x1F);
    EXPECT_EQ(PackColor(255, 255, 255), 0xFFFF);
    // The channels are cut to 5 bits, 200 to 25, 100 to 12 and 50 to 6, and the none bit 0x8000 is
    // set.
    EXPECT_EQ(PackColor(200, 100, 50), 0x8000 | (25 << 10) | (12 << 5) | 6);
    UnpackColor(0x7C00, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);

    // Memory-image screens with unset colour bits pack in the 32-bit standard format.
    SetUseDirectDrawScreenUnlocked(0);
    // PackColor returns an int, so a pixel with its top bit set is negative and the expected value
    // needs the cast.
    EXPECT_EQ(PackColor(255, 0, 0), (int)0xFFFF0000u);
    // Requested 16: the 5-6-5 standard format.
    SetScreenModeUnlocked(640, 480, 16, 60);
    EXPECT_EQ(PackColor(255, 0, 0), 0xF800);
    // Unpacking reads the display's format when its bits equal the request ...
    UnpackColor(0x7C00, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    ImageColorFormat f;
    GetScreenGraphColorFormat(&f);
    EXPECT_EQ(f.RedMask, 0x7C00u);
    // ... and the standard format when they differ.
    SetDisplay(32, 0xFF0000, 0xFF00, 0xFF);
    UnpackColor(0x7C00, &r, &g, &b);
    // Read as 5-6-5, 0x7C00 has red 15 and green 32: 15 * 255 / 31 is 123 and 32 * 255 / 63 is
    // 129. The display's old 5-5-5 format gave pure red for the same value.
    EXPECT_EQ(r, 123);
    EXPECT_EQ(g, 129);
    EXPECT_EQ(b, 0);
    GetScreenGraphColorFormat(&f);
    EXPECT_EQ(f.RedMask, 0xF800u);
    EXPECT_EQ(GetScreenGraphColorFormat(nullptr), 0);
}

TEST_F(ScreenColour, GraphFormatOnEightBitDisplay)
{
    ImageColorFormat f;
    memset(&f, 0, sizeof(f));
    // A mark in the palette shows that the call fills in the masks and sizes only.
    f.Palette[7].Green = 0x55;
    SetDisplayColorBitsUnlocked(8);
    EXPECT_EQ(GetScreenGraphColorFormat(&f), 0);
    EXPECT_EQ(f.ColorBitDepth, 24);
    EXPECT_EQ(f.PixelByte, 3);
    EXPECT_EQ(f.RedMask, 0xFF0000u);
    EXPECT_EQ(f.Palette[7].Green, 0x55) << "palette left as it was";
}

TEST_F(ScreenColour, ScreenSettingsDefaults)
{
    // Nothing is set before these reads, so they see what ResetDisplayState left in SetUp.
    int w = 0, h = 0;
    GetScreenSizeUnlocked(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(GetScreenColorBitsUnlocked(), 16);
    SetScreenModeUnlocked(800, 600, 32, 60);
    GetScreenSizeUnlocked(&w, nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(GetScreenColorBitsUnlocked(), 32);
    // This mode is the opposite of the DirectDraw setting: 0 while DirectDraw is used, and 1 once
    // it is switched off.
    EXPECT_EQ(GetMemImgScreenModeUnlocked(), 0);
    SetUseDirectDrawScreenUnlocked(0);
    EXPECT_EQ(GetMemImgScreenModeUnlocked(), 1);
}
