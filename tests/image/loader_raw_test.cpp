/*
 * Tests the BGRA, TGA and DDS loaders on files assembled in memory. Each format has a builder that
 * writes header fields at fixed offsets and appends the pixels, so a test can alter one field and
 * know which bytes should come out. Successful loads go into an owner object that frees the image
 * at the end of its scope, and pixels are then compared raw or as converted colours. The tests
 * that expect -1 change a header or shorten the data, and the last one passes valid files to the
 * corruption loop.
 */
#include "loader_fixture.h"

namespace {
// Loads on construction and frees on destruction, but only if the load gave 0. Check Result before
// using Image.
struct Loaded {
    GraphImage Image;
    int Result;
    Loaded(ImageLoader loader, const Bytes &b) { Result = LoadWith(loader, b, &Image); }
    ~Loaded()
    {
        if (Result == 0) FreeGraphImageUnlocked(&Image);
    }
};

// Returns the stored bytes as one little-endian number without applying colour masks: bytes 5, 6,
// 7, 8 give 0x08070605. ReadGraphImagePixel, in contrast, converts the pixel to 8-bit channels.
uint32_t PixelValue(const GraphImage &image, int x, int y)
{
    const uint8_t *p = PixelAt(image, x, y);
    uint32_t v = 0;
    for (int i = 0; i < image.ColorFormat.PixelByte; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
}

// A 16-byte header followed by the pixels. The channels word has one byte per channel holding its
// width in bits, so 0x08080808 means four 8-bit channels. Nothing checks that pixels fits the
// size, which lets tests build short files.
Bytes BgraFile(uint32_t channels, int width, int height, const Bytes &pixels)
{
    Bytes b = {'B', 'G', 'R', 'A'};
    Put32(b, 4, channels);
    Put32(b, 8, (uint32_t)width);
    Put32(b, 12, (uint32_t)height);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// TGA: header, optional image ID and colour map, data, optional 26-byte footer.
Bytes TgaFile(int type, int width, int height, int depth, int descriptor, const Bytes &data, const Bytes &map = {},
              int mapFirst = 0, int mapLength = 0, int mapBits = 0, bool footer = false, int idLength = 0)
{
    Bytes b(18, 0);
    b[0] = (uint8_t)idLength;
    // The colour map flag follows from whether map has bytes; mapFirst, mapLength and mapBits are
    // written as given, so a test can make them disagree with the map.
    b[1] = map.empty() ? 0 : 1;
    b[2] = (uint8_t)type;
    Put16(b, 3, (uint32_t)mapFirst);
    Put16(b, 5, (uint32_t)mapLength);
    b[7] = (uint8_t)mapBits;
    Put16(b, 12, (uint32_t)width);
    Put16(b, 14, (uint32_t)height);
    b[16] = (uint8_t)depth;
    b[17] = (uint8_t)descriptor;
    // The order is fixed by the format: the ID comes right after the 18-byte header, and map and
    // data move back by its length.
    b.insert(b.end(), (size_t)idLength, 'i');
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), data.begin(), data.end());
    if (footer) {
        // Eight zero bytes stand for the footer's two offsets; with the 18 signature bytes they
        // make 26.
        Bytes f(8, 0);
        const char *sig = "TRUEVISION-XFILE.";
        f.insert(f.end(), sig, sig + 18);  // with the terminating 0
        b.insert(b.end(), f.begin(), f.end());
    }
    return b;
}

// 2x2 24-bit picture in file order (blue, green, red): rows A then B.
const Bytes RowA = {1, 2, 3, 4, 5, 6}, RowB = {7, 8, 9, 10, 11, 12};

Bytes DdsFile(uint32_t flags, uint32_t pixelFlags, uint32_t fourCC, uint32_t bitCount, uint32_t r, uint32_t g,
              uint32_t bl, uint32_t a, int width, int height, uint32_t pitch, const Bytes &pixels)
{
    Bytes b = {'D', 'D', 'S', ' '};
    // Four magic bytes plus the 124-byte header. Fields not set below stay zero.
    b.resize(128, 0);
    Put32(b, 4, 124);
    Put32(b, 8, flags);
    Put32(b, 12, (uint32_t)height);
    Put32(b, 16, (uint32_t)width);
    Put32(b, 20, pitch);
    // Start of the pixel format block, which holds its own size of 32, then flags, FourCC, bit
    // count and the four masks.
    Put32(b, 76, 32);
    Put32(b, 80, pixelFlags);
    Put32(b, 84, fourCC);
    Put32(b, 88, bitCount);
    Put32(b, 92, r);
    Put32(b, 96, g);
    Put32(b, 100, bl);
    Put32(b, 104, a);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}
}

TEST(BgraLoader, EightAndSixteenBitChannels)
{
    Loaded a(LoadBgraImage, BgraFile(0x08080808, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(a.Result, 0);
    EXPECT_EQ(a.Image.Pitch, 8);
    EXPECT_EQ(a.Image.ColorFormat.AlphaMask, 0xFF000000u);
    EXPECT_EQ(PixelValue(a.Image, 1, 0), 0x08070605u);

    // 16-bit channels keep their high bytes: blue 0x1234 gives 0x12.
    Bytes wide;
    // Each value is stored low byte first, so the high byte that must survive is the second of
    // each pair.
    for (uint16_t v : {0x1234, 0x5678, 0x9ABC, 0xDEF0}) wide.push_back((uint8_t)v), wide.push_back((uint8_t)(v >> 8));
    Loaded b(LoadBgraImage, BgraFile(0x10101010, 1, 1, wide));
    ASSERT_EQ(b.Result, 0);
    EXPECT_EQ(PixelValue(b.Image, 0, 0), 0xDE9A5612u);

    // A file that cannot hold its pixels is declined, at both channel widths.
    Loaded c(LoadBgraImage, BgraFile(0x08080808, 2, 2, {1, 2, 3, 4, 5}));
    EXPECT_EQ(c.Result, -1);
    // Two pixels of eight bytes need 16, so 15 is one byte short.
    Loaded d(LoadBgraImage, BgraFile(0x10101010, 1, 2, Bytes(15, 1)));
    EXPECT_EQ(d.Result, -1);
}

TEST(BgraLoader, Declines)
{
    // In turn: mixed channel widths, zero width, negative height, a huge size, no pixels, and a
    // wrong magic. In the huge case 0x40000000 * 4 is 2^32, which becomes 0 in 32-bit arithmetic,
    // so a size computed that way would seem to fit.
    for (const Bytes &b : {BgraFile(0x08081008, 1, 1, Bytes(4, 1)), BgraFile(0x08080808, 0, 1, Bytes(4, 1)),
                           BgraFile(0x08080808, 1, -3, Bytes(4, 1)), BgraFile(0x08080808, 0x40000000, 0x40000000, Bytes(4, 1)),
                           BgraFile(0x08080808, 1, 1, {}), Bytes({'B', 'G', 'R', 'X'})}) {
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadBgraImage, b, &image), -1);
    }
}

TEST(TgaLoader, OrientationsAndDepths)
{
    struct Case {
        // Bit 0x20 means the rows run from the top, bit 0x10 that pixels run from right to left.
        // With neither, the file's second row, starting 7, 8, 9, is the top of the image.
        int Descriptor;
        Bytes FirstRowLeft;  // the image's top-left pixel's bytes
        Bytes TopRight;
    } cases[] = {
        {0x00, {7, 8, 9}, {10, 11, 12}},  // bottom-up: the file's last row first
        {0x20, {1, 2, 3}, {4, 5, 6}},     // top-down: file order
        {0x30, {4, 5, 6}, {1, 2, 3}},     // top-down, right to left
        {0x10, {10, 11, 12}, {7, 8, 9}},  // bottom-up, right to left
    };
    Bytes data = RowA;
    data.insert(data.end(), RowB.begin(), RowB.end());
    for (const Case &c : cases) {
        Loaded l(LoadTgaImage, TgaFile(2, 2, 2, 24, c.Descriptor, data));
        ASSERT_EQ(l.Result, 0) << c.Descriptor;
        EXPECT_EQ(l.Image.Pitch, 6);
        EXPECT_EQ(Bytes(PixelAt(l.Image, 0, 0), PixelAt(l.Image, 0, 0) + 3), c.FirstRowLeft) << c.Descriptor;
        EXPECT_EQ(Bytes(PixelAt(l.Image, 1, 0), PixelAt(l.Image, 1, 0) + 3), c.TopRight) << c.Descriptor;
    }

    // 16 bits: five bits a colour, the attribute bit not part of any channel.
    Loaded s(LoadTgaImage, TgaFile(2, 1, 1, 16, 0x20, {0x1F, 0xFC}));
    ASSERT_EQ(s.Result, 0);
    EXPECT_EQ(s.Image.ColorFormat.NoneMask, 0x8000u);
    EXPECT_EQ(s.Image.ColorFormat.AlphaWidth, 0);
    EXPECT_EQ(ReadGraphImagePixel(&s.Image, 0, 0), 0xF800F8u);
    // 32 bits keep alpha.
    Loaded t(LoadTgaImage, TgaFile(2, 1, 1, 32, 0x28, {1, 2, 3, 0x80}));
    ASSERT_EQ(t.Result, 0);
    EXPECT_EQ(ReadGraphImagePixel(&t.Image, 0, 0), 0x80030201u);
}

TEST(TgaLoader, RunLengthWithAndWithoutFooterAndClamping)
{
    // 3x2, top-down: a run of 4 and a raw packet of 2 end exactly at 6 pixels.
    Bytes packets = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    for (bool footer : {false, true}) {
        Loaded l(LoadTgaImage, TgaFile(10, 3, 2, 24, 0x20, packets, {}, 0, 0, 0, footer));
        ASSERT_EQ(l.Result, 0) << footer;
        EXPECT_EQ(PixelValue(l.Image, 0, 1), 0x030201u);
        EXPECT_EQ(PixelValue(l.Image, 1, 1), 0x060504u);
        EXPECT_EQ(PixelValue(l.Image, 2, 1), 0x090807u);
    }
    // A last packet that overshoots stops at the last pixel; data that ends early leaves zeros.
    Loaded over(LoadTgaImage, TgaFile(10, 2, 1, 24, 0x20, {0xFF, 1, 2, 3}));
    ASSERT_EQ(over.Result, 0);
    EXPECT_EQ(PixelValue(over.Image, 1, 0), 0x030201u);
    // 0x02 announces three raw pixels but only the first has data.
    Loaded shortRun(LoadTgaImage, TgaFile(10, 3, 1, 24, 0x20, {0x02, 1, 2, 3}));
    ASSERT_EQ(shortRun.Result, 0);
    EXPECT_EQ(PixelValue(shortRun.Image, 0, 0), 0x030201u);
    EXPECT_EQ(PixelValue(shortRun.Image, 2, 0), 0u);
}

TEST(TgaLoader, ColourMapped)
{
    // Map entries 2..3 (first index 2); indices beyond the map read as zero entries.
    Bytes map = {10, 20, 30, 40, 50, 60};
    // The three ID bytes before the map must be skipped, or the entries would be read from the
    // wrong place. Index 2 is the map's first entry, 10, 20, 30, read back as 0x1E140A; index 0
    // lies below the map.
    Loaded a(LoadTgaImage, TgaFile(1, 3, 1, 8, 0x20, {2, 3, 0}, map, 2, 2, 24, false, 3));
    ASSERT_EQ(a.Result, 0);
    EXPECT_EQ(a.Image.ColorFormat.ColorBitDepth, 24);
    EXPECT_EQ(PixelValue(a.Image, 0, 0), 0x1E140Au);
    EXPECT_EQ(PixelValue(a.Image, 1, 0), 0x3C3228u);
    EXPECT_EQ(PixelValue(a.Image, 2, 0), 0u);
    // The same map with run-length packets: 0x82 repeats index 3 three times.
    Loaded b(LoadTgaImage, TgaFile(9, 3, 1, 8, 0x20, {0x82, 3}, map, 2, 2, 24));
    ASSERT_EQ(b.Result, 0);
    EXPECT_EQ(PixelValue(b.Image, 2, 0), 0x3C3228u);
}

TEST(TgaLoader, Declines)
{
    Bytes map(6, 1);
    struct Case {
        const char *Name;
        Bytes File;
    } cases[] = {
        {"grey", TgaFile(3, 1, 1, 8, 0x20, {1})},
        {"type 11", TgaFile(11, 1, 1, 8, 0x20, {1})},
        {"type 5", TgaFile(5, 1, 1, 24, 0x20, {1, 2, 3})},
        {"width 4096", TgaFile(2, 4096, 1, 24, 0x20, Bytes(3 * 4096, 1))},
        {"8-bit true colour", TgaFile(2, 1, 1, 8, 0x20, {1})},
        {"map past entry 255", TgaFile(1, 1, 1, 8, 0x20, {0}, map, 255, 2, 24)},
        {"16-bit indices", TgaFile(1, 1, 1, 16, 0x20, {0, 0}, map, 0, 2, 24)},
        {"no data", TgaFile(2, 2, 2, 24, 0x20, {})},
        {"header only", Bytes(17, 0)},
    };
    for (const Case &c : cases) {
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadTgaImage, c.File, &image), -1) << c.Name;
    }
    Bytes origin = TgaFile(2, 1, 1, 24, 0x20, {1, 2, 3});
    // Offset 8 is the horizontal origin; an image placed anywhere but at 0 is declined.
    Put16(origin, 8, 10);
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadTgaImage, origin, &image), -1);
    // 4095 is the widest accepted. Both this file and the 4096 one carry all their pixels, so only
    // the width decides.
    Loaded edge(LoadTgaImage, TgaFile(2, 4095, 1, 24, 0x20, Bytes(3 * 4095, 1)));
    EXPECT_EQ(edge.Result, 0);
}

TEST(DdsLoader, MasksFourCCAndPitch)
{
    // DDPF_RGB with the header's masks, no pitch flag: pitch = bytes * width.
    Loaded a(LoadDdsImage, DdsFile(0, 0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0, 2, 1, 0, {0xFF, 0xFF, 0x1F, 0x00}));
    ASSERT_EQ(a.Result, 0);
    EXPECT_EQ(a.Image.Pitch, 4);
    // 0xFFFF in 5-6-5 bits gives F8, FC, F8: values are shifted up and the low bits left zero.
    EXPECT_EQ(ReadGraphImagePixel(&a.Image, 0, 0), 0xF8FCF8u);
    EXPECT_EQ(ReadGraphImagePixel(&a.Image, 1, 0), 0x0000F8u);

    // FourCC 21 (A8R8G8B8) with a padded pitch.
    Bytes px = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE};
    // Each row has 4 pixel bytes and 4 of padding, so the second pixel is at offset 8. The file's
    // pitch is kept in the image.
    Loaded b(LoadDdsImage, DdsFile(0x8, 0x4, 21, 0, 0, 0, 0, 0, 1, 2, 8, px));
    ASSERT_EQ(b.Result, 0);
    EXPECT_EQ(b.Image.Pitch, 8);
    EXPECT_EQ(b.Image.ColorFormat.AlphaMask, 0xFF000000u);
    EXPECT_EQ(PixelValue(b.Image, 0, 1), 0x08070605u);

    // Pixel data shorter than the rows is declined; only the last row's padding may be missing.
    Loaded c(LoadDdsImage, DdsFile(0, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 2, 2, 0, {1, 2, 3, 4}));
    EXPECT_EQ(c.Result, -1);
    Bytes unpadded = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 5, 6, 7, 8};
    // The smallest accepted size here is one full pitch of 8 plus a last row of 4, which is 12
    // bytes.
    Loaded e(LoadDdsImage, DdsFile(0x8, 0x4, 21, 0, 0, 0, 0, 0, 1, 2, 8, unpadded));
    ASSERT_EQ(e.Result, 0);
    EXPECT_EQ(PixelValue(e.Image, 0, 1), 0x08070605u);

    // 8-bit colour layouts are widened to 32-bit pixels: R3G3B2 by its FourCC, and masks given
    // in the header (here with no blue).
    Loaded r(LoadDdsImage, DdsFile(0x8, 0x4, 27, 0, 0, 0, 0, 0, 3, 1, 4, {0xE0, 0x1F, 0x49, 0}));
    ASSERT_EQ(r.Result, 0);
    EXPECT_EQ(r.Image.ColorFormat.ColorBitDepth, 32);
    EXPECT_EQ(r.Image.Pitch, 12);
    // The top byte is masked off because this layout has no alpha to compare.
    EXPECT_EQ(PixelValue(r.Image, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(PixelValue(r.Image, 1, 0) & 0xFFFFFF, 0x00FFFFu);
    EXPECT_EQ(PixelValue(r.Image, 2, 0) & 0xFFFFFF, 0x494955u);
    // 0x41 has red 01, green 00 and alpha 0001, giving 0x55, 0 and 0x11. Blue has no mask and
    // stays 0.
    Loaded m(LoadDdsImage, DdsFile(0, 0x41, 0, 8, 0xC0, 0x30, 0, 0x0F, 2, 1, 0, {0xFF, 0x41}));
    ASSERT_EQ(m.Result, 0);
    EXPECT_EQ(m.Image.ColorFormat.AlphaMask, 0xFF000000u);
    EXPECT_EQ(PixelValue(m.Image, 0, 0), 0xFFFFFF00u);
    EXPECT_EQ(PixelValue(m.Image, 1, 0), 0x11550000u);
}

TEST(DdsLoader, Declines)
{
    struct Case {
        const char *Name;
        Bytes File;
    } cases[] = {
        {"DXT1", DdsFile(0, 0x4, 0x31545844, 0, 0, 0, 0, 0, 4, 4, 0, Bytes(8, 0))},
        {"pitch shorter than a row", DdsFile(0x8, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 4, 1, 8, Bytes(16, 0))},
        {"odd bit count", DdsFile(0, 0x40, 0, 12, 0xF00, 0xF0, 0xF, 0, 4, 1, 0, Bytes(8, 0))},
        {"huge", DdsFile(0, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 30000, 30000, 0, Bytes(8, 0))},
        {"no pixels", DdsFile(0, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 1, 1, 0, {})},
        {"magic", Bytes({'D', 'D', 'X', ' '})},
    };
    // Among these cases, a pitch of 8 is below the 16 bytes of four 32-bit pixels, and 30000 *
    // 30000 * 4 is 3.6 billion, beyond a signed 32-bit size.
    for (const Case &c : cases) {
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadDdsImage, c.File, &image), -1) << c.Name;
    }
}

TEST(RawLoaders, CorruptFilesNeverCrash)
{
    Bytes rle = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    Bytes map = {10, 20, 30, 40, 50, 60};
    CorruptionLoop(LoadBgraImage, BgraFile(0x10101010, 2, 2, Bytes(32, 0x41)), 800, 11);
    CorruptionLoop(LoadTgaImage, TgaFile(10, 3, 2, 24, 0x00, rle, {}, 0, 0, 0, true), 800, 12);
    // The packets hold a run of three and three raw indices, exactly the 3 * 2 pixels, so the file
    // is valid before it is damaged.
    CorruptionLoop(LoadTgaImage, TgaFile(9, 3, 2, 8, 0x30, {0x82, 3, 0x02, 2, 3, 2}, map, 2, 2, 24), 800, 13);
    CorruptionLoop(LoadDdsImage, DdsFile(0x8, 0x4, 25, 0, 0, 0, 0, 0, 3, 2, 8, Bytes(16, 0x55)), 800, 14);
}
