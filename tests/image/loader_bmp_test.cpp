#include "loader_fixture.h"
#include "core/log.h"

namespace {
// A BMP file: 14-byte file header, info header of infoSize bytes (40, or 124 for the V5 form),
// masks, colour table (0x00RRGGBB entries) and data.
Bytes MakeBmp(int width, int height, int bitCount, uint32_t compression, const std::vector<uint32_t> &table,
              const Bytes &data, int infoSize = 40, const std::vector<uint32_t> &masks = {})
{
    Bytes b(14 + infoSize, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 14, (uint32_t)infoSize);
    Put32(b, 18, (uint32_t)width);
    Put32(b, 22, (uint32_t)height);
    Put16(b, 26, 1);
    Put16(b, 28, (uint32_t)bitCount);
    Put32(b, 30, compression);
    // Masks sit inside a longer header, or follow the 40-byte one.
    if (infoSize > 40)
        for (size_t i = 0; i < masks.size(); i++) Put32(b, 14 + 40 + 4 * i, masks[i]);
    else
        for (uint32_t m : masks) {
            size_t at = b.size();
            Put32(b, at, m);
        }
    for (uint32_t c : table) {
        size_t at = b.size();
        Put32(b, at, c);
    }
    Put32(b, 10, (uint32_t)b.size());
    b.insert(b.end(), data.begin(), data.end());
    Put32(b, 2, (uint32_t)b.size());
    return b;
}

// 24-bit rows (blue, green, red per pixel) padded to 4, in the order given.
Bytes Rows24(const std::vector<std::vector<uint32_t>> &rows)
{
    Bytes d;
    for (const auto &row : rows) {
        for (uint32_t c : row) {
            d.push_back((uint8_t)c);
            d.push_back((uint8_t)(c >> 8));
            d.push_back((uint8_t)(c >> 16));
        }
        while (d.size() % 4) d.push_back(0);
    }
    return d;
}

uint32_t Rgb24At(const GraphImage &image, int x, int y)
{
    const uint8_t *p = PixelAt(image, x, y);
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

struct Loaded {
    GraphImage Image;
    int Result;
    explicit Loaded(const Bytes &b) { Result = LoadWith(LoadBmpImage, b, &Image); }
    ~Loaded()
    {
        if (Result == 0) FreeGraphImageUnlocked(&Image);
    }
};

const std::vector<std::vector<uint32_t>> Picture = {
    {0x112233, 0x445566, 0x778899},
    {0xAABBCC, 0xDDEEFF, 0x010203},
};
}

TEST(BmpLoader, TwentyFourBitBottomUpAndTopDownGiveTheSameImage)
{
    // Bottom-up: the file's first row is the picture's last.
    Loaded up(MakeBmp(3, 2, 24, BI_RGB, {}, Rows24({Picture[1], Picture[0]})));
    Loaded down(MakeBmp(3, -2, 24, BI_RGB, {}, Rows24(Picture)));
    for (Loaded *l : {&up, &down}) {
        ASSERT_EQ(l->Result, 0);
        EXPECT_EQ(l->Image.Width, 3);
        EXPECT_EQ(l->Image.Height, 2);
        EXPECT_EQ(l->Image.Pitch, 12);
        EXPECT_EQ(l->Image.ColorFormat.ColorBitDepth, 24);
        EXPECT_EQ(l->Image.ColorFormat.RedMask, 0xFF0000u);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) EXPECT_EQ(Rgb24At(l->Image, x, y), Picture[y][x]) << x << "," << y;
    }
}

TEST(BmpLoader, EightBitReadsTheFullTableAfterTheHeader)
{
    std::vector<uint32_t> table(4);
    table[0] = 0xFF000000u | 0x102030;  // the reserved byte is cleared in the image's palette
    table[1] = 0x405060;
    table[2] = 0x708090;
    table[3] = 0xA0B0C0;
    // The file's table has 4 entries, but 256 are read: the data bytes follow as entries 4 on.
    Bytes data = {0, 1, 2, 3, 3, 2, 1, 0};
    Bytes file = MakeBmp(4, 2, 8, BI_RGB, table, data);
    Put32(file, 46, 4);  // biClrUsed
    Loaded l(file);
    ASSERT_EQ(l.Result, 0);
    EXPECT_EQ(l.Image.ColorFormat.ColorBitDepth, 8);
    EXPECT_EQ(l.Image.ColorFormat.Palette[0].Red, 0x10);
    EXPECT_EQ(l.Image.ColorFormat.Palette[0].Reserved, 0);
    EXPECT_EQ(l.Image.ColorFormat.Palette[3].Blue, 0xC0);
    EXPECT_EQ(l.Image.ColorFormat.Palette[4].Blue, 0) << "data bytes 0,1,2 and 3 read as entry 4";
    EXPECT_EQ(l.Image.ColorFormat.Palette[4].Green, 1);
    EXPECT_EQ(PixelAt(l.Image, 0, 0)[0], 3) << "bottom-up: the last file row first";
    EXPECT_EQ(PixelAt(l.Image, 3, 1)[0], 3);
}

TEST(BmpLoader, FourBitOddWidth)
{
    // Width 5: three bytes a row (padded to 4); the fifth pixel is the high nibble of byte 3.
    Bytes data = {0x12, 0x34, 0x5F, 0x00, 0xAB, 0xCD, 0xEF, 0x00};
    std::vector<uint32_t> table(16, 0x808080);
    Loaded l(MakeBmp(5, -2, 4, BI_RGB, table, data));
    ASSERT_EQ(l.Result, 0);
    EXPECT_EQ(l.Image.Pitch, 8);
    const uint8_t expected[2][5] = {{1, 2, 3, 4, 5}, {0xA, 0xB, 0xC, 0xD, 0xE}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(PixelAt(l.Image, x, y)[0], expected[y][x]) << x << "," << y;
    EXPECT_EQ(l.Image.ColorFormat.Palette[15].Red, 0x80);
    EXPECT_EQ(l.Image.ColorFormat.Palette[16].Red, 0) << "4-bit files fill 16 palette entries";
}

TEST(BmpLoader, Rle8RunsLiteralsDeltasAndShortRows)
{
    // Bottom-up 6x4. Line 0 (image row 3): run of 2 x 7, end of line (rest stays 0).
    // Line 1 (row 2): literal 3 bytes (odd: one pad byte), then a delta (1, 1) to line 2 (row 1)
    // and the end of the bitmap: rows 1 and 0 stay 0.
    Bytes data = {2, 7, 0, 0, 0, 3, 9, 8, 6, 0, 0, 2, 1, 1, 0, 1};
    Loaded l(MakeBmp(6, 4, 8, BI_RLE8, std::vector<uint32_t>(256), data));
    ASSERT_EQ(l.Result, 0);
    EXPECT_EQ(l.Image.Pitch, 8);
    const uint8_t expected[4][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {9, 8, 6, 0, 0, 0}, {7, 7, 0, 0, 0, 0}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(PixelAt(l.Image, x, y)[0], expected[y][x]) << x << "," << y;

    // A delta in the middle of a row moves right and one row on from where the decoder stands;
    // the run after it lands there.
    Bytes delta = {1, 5, 0, 2, 3, 1, 2, 4, 0, 1};
    Loaded d(MakeBmp(8, 2, 8, BI_RLE8, std::vector<uint32_t>(256), delta));
    ASSERT_EQ(d.Result, 0);
    EXPECT_EQ(PixelAt(d.Image, 0, 1)[0], 5);
    EXPECT_EQ(PixelAt(d.Image, 4, 0)[0], 4);
    EXPECT_EQ(PixelAt(d.Image, 5, 0)[0], 4);
    EXPECT_EQ(PixelAt(d.Image, 3, 0)[0], 0);
}

TEST(BmpLoader, RleNeverWritesOrReadsOutside)
{
    // Runs longer than the row, deltas far past the image, a literal that runs off the data,
    // and no end-of-bitmap code.
    Bytes runs = {255, 1, 0, 0, 255, 2, 0, 2, 200, 200, 5, 3};
    Loaded a(MakeBmp(4, 3, 8, BI_RLE8, std::vector<uint32_t>(256), runs));
    ASSERT_EQ(a.Result, 0);
    EXPECT_EQ(PixelAt(a.Image, 3, 2)[0], 1);
    EXPECT_EQ(PixelAt(a.Image, 3, 1)[0], 2);
    Bytes literal = {0, 250, 1, 2, 3};
    Loaded b(MakeBmp(4, 3, 8, BI_RLE8, std::vector<uint32_t>(256), literal));
    ASSERT_EQ(b.Result, 0);
    EXPECT_EQ(PixelAt(b.Image, 0, 2)[0], 1);
    EXPECT_EQ(PixelAt(b.Image, 2, 2)[0], 3);
    EXPECT_EQ(PixelAt(b.Image, 3, 2)[0], 0);
}

TEST(BmpLoader, Rle4NibblesAndLiterals)
{
    // Top row of a bottom-up 8x1: run of 5 alternating 0xA, 0xB; literal of 3 pixels 1,2,3 (two
    // bytes, already even).
    Bytes data = {5, 0xAB, 0, 3, 0x12, 0x30, 0, 1};
    Loaded l(MakeBmp(8, 1, 4, BI_RLE4, std::vector<uint32_t>(16), data));
    ASSERT_EQ(l.Result, 0);
    const uint8_t expected[8] = {0xA, 0xB, 0xA, 0xB, 0xA, 1, 2, 3};
    for (int x = 0; x < 8; x++) EXPECT_EQ(PixelAt(l.Image, x, 0)[0], expected[x]) << x;
}

TEST(BmpLoader, OtherDepthsGoThroughGdiToTwentyFourBits)
{
    // 32-bit BI_RGB, bottom-up 2x2.
    Bytes d32 = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF, 0x70, 0x80, 0x90, 0, 0xA0, 0xB0, 0xC0, 0};
    Loaded a(MakeBmp(2, 2, 32, BI_RGB, {}, d32));
    ASSERT_EQ(a.Result, 0);
    EXPECT_EQ(a.Image.ColorFormat.ColorBitDepth, 24);
    EXPECT_EQ(Rgb24At(a.Image, 0, 0), 0x908070u);
    EXPECT_EQ(Rgb24At(a.Image, 1, 1), 0x605040u);

    // 16-bit 5-6-5 bit fields: pure red, green, blue and white.
    Bytes d16;
    for (uint16_t v : {0xF800, 0x07E0, 0x001F, 0xFFFF}) d16.push_back((uint8_t)v), d16.push_back((uint8_t)(v >> 8));
    Loaded b(MakeBmp(4, -1, 16, BI_BITFIELDS, {}, d16, 40, {0xF800, 0x07E0, 0x001F}));
    ASSERT_EQ(b.Result, 0);
    EXPECT_EQ(b.Image.ColorFormat.ColorBitDepth, 24);
    EXPECT_EQ(Rgb24At(b.Image, 0, 0) & 0xF8F8F8, 0xF80000u);
    EXPECT_EQ(Rgb24At(b.Image, 1, 0) & 0xF8FCF8, 0x00FC00u);
    EXPECT_EQ(Rgb24At(b.Image, 2, 0) & 0xF8F8F8, 0x0000F8u);

    // The same with a 124-byte header: GDI gets a 40-byte header copy, never the longer one.
    Loaded c(MakeBmp(4, -1, 16, BI_BITFIELDS, {}, d16, 124, {0xF800, 0x07E0, 0x001F}));
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(Rgb24At(c.Image, 0, 0) & 0xF8F8F8, 0xF80000u);

    // 1-bit.
    Bytes d1 = {0xA0, 0, 0, 0};
    Loaded e(MakeBmp(3, -1, 1, BI_RGB, {0x000000, 0xFFFFFF}, d1));
    ASSERT_EQ(e.Result, 0);
    EXPECT_EQ(Rgb24At(e.Image, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Rgb24At(e.Image, 1, 0), 0u);
    EXPECT_EQ(Rgb24At(e.Image, 2, 0), 0xFFFFFFu);
}

TEST(BmpLoader, DeclinesWhatItCannotRead)
{
    Bytes good = MakeBmp(3, 2, 24, BI_RGB, {}, Rows24(Picture));
    struct Case {
        const char *Name;
        Bytes File;
    };
    std::vector<Case> cases;
    cases.push_back({"57 bytes", Bytes(good.begin(), good.begin() + 57)});
    Bytes sig = good;
    sig[1] = 'A';
    cases.push_back({"signature", sig});
    cases.push_back({"RLE8 at 4 bits", MakeBmp(4, 1, 4, BI_RLE8, std::vector<uint32_t>(16), {0, 1})});
    cases.push_back({"RLE4 at 8 bits", MakeBmp(4, 1, 8, BI_RLE4, std::vector<uint32_t>(256), {0, 1})});
    Bytes off = good;
    Put32(off, 10, (uint32_t)good.size() + 100);
    cases.push_back({"data offset past the end", off});
    Bytes wide = good;
    Put32(wide, 18, 0x7FFFFFFF);
    cases.push_back({"width", wide});
    Bytes zero = good;
    Put32(zero, 22, 0);
    cases.push_back({"zero height", zero});
    Bytes depth0 = good;
    Put16(depth0, 28, 0);
    cases.push_back({"bit count 0", depth0});
    for (const Case &c : cases) {
        GraphImage image;
        int before = QueryTrackedBlockCount();
        EXPECT_EQ(LoadWith(LoadBmpImage, c.File, &image), -1) << c.Name;
        EXPECT_EQ(QueryTrackedBlockCount(), before) << c.Name;
    }
}

TEST(BmpLoader, ShortDataIsDeclined)
{
    // Two rows promised, one and a half given: declined, on the own path and the GDI path alike.
    Bytes data = Rows24({Picture[1], Picture[0]});
    data.resize(18);
    for (int bottomUp : {1, 0}) {
        Loaded l(MakeBmp(3, bottomUp ? 2 : -2, 24, BI_RGB, {}, data));
        EXPECT_EQ(l.Result, -1) << bottomUp;
    }
    Loaded g(MakeBmp(2, -2, 32, BI_RGB, {}, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(g.Result, -1);
    // Only the last row's padding may be missing.
    data = Rows24({Picture[1], Picture[0]});
    data.resize(21);
    for (int bottomUp : {1, 0}) {
        Loaded l(MakeBmp(3, bottomUp ? 2 : -2, 24, BI_RGB, {}, data));
        ASSERT_EQ(l.Result, 0) << bottomUp;
        int first = bottomUp ? 1 : 0;
        EXPECT_EQ(Rgb24At(l.Image, 0, first), Picture[1][0]);
        EXPECT_EQ(Rgb24At(l.Image, 2, 1 - first), Picture[0][2]);
    }
}

TEST(BmpLoader, RealFilesMatchGdi)
{
    for (const char *name : {"nightshot_iso_100.bmp", "vgl_5674_0098.bmp", "vgl_6434_0018a.bmp", "vgl_6548_0026a.bmp"}) {
        std::string path = std::string(KZ_TESTDATA "/jpeg-testimages/") + name;
        Bytes file = ReadFileBytes(path);
        ASSERT_FALSE(file.empty()) << path;
        Loaded l(file);
        ASSERT_EQ(l.Result, 0) << name;
        // Reference: GDI's own reading of the file, drawn into 24-bit top-down rows.
        HBITMAP ref = (HBITMAP)LoadImageA(NULL, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        ASSERT_NE(ref, nullptr) << name;
        BITMAPINFO bi;
        memset(&bi, 0, sizeof(bi));
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = l.Image.Width;
        bi.bmiHeader.biHeight = -l.Image.Height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        int pitch = (l.Image.Width * 3 + 3) & ~3;
        Bytes rows((size_t)pitch * l.Image.Height);
        HDC dc = GetDC(NULL);
        int got = GetDIBits(dc, ref, 0, l.Image.Height, rows.data(), &bi, DIB_RGB_COLORS);
        ReleaseDC(NULL, dc);
        DeleteObject(ref);
        ASSERT_EQ(got, l.Image.Height) << name;
        int mismatches = 0;
        for (int y = 0; y < l.Image.Height && mismatches < 5; y++)
            for (int x = 0; x < l.Image.Width && mismatches < 5; x++) {
                const uint8_t *r = &rows[(size_t)y * pitch + x * 3];
                uint32_t want = r[0] | (r[1] << 8) | (r[2] << 16);
                uint32_t have = ReadGraphImagePixel(&l.Image, x, y) & 0xFFFFFF;
                if (want != have) {
                    ADD_FAILURE() << name << " (" << x << "," << y << ") expected " << std::hex << want << " got " << have;
                    mismatches++;
                }
            }
    }
}

TEST(BmpLoader, CorruptFilesNeverCrash)
{
    std::vector<uint32_t> table(256);
    for (int i = 0; i < 256; i++) table[i] = (uint32_t)i * 0x010101;
    Bytes rle = {3, 1, 0, 4, 1, 2, 3, 4, 0, 2, 1, 1, 2, 9, 0, 0, 4, 4, 0, 1};
    std::vector<Bytes> samples = {
        MakeBmp(3, 2, 24, BI_RGB, {}, Rows24(Picture)),
        MakeBmp(8, 4, 8, BI_RLE8, table, rle),
        MakeBmp(8, 4, 4, BI_RLE4, std::vector<uint32_t>(table.begin(), table.begin() + 16), rle),
        MakeBmp(5, -2, 4, BI_RGB, std::vector<uint32_t>(table.begin(), table.begin() + 16), Bytes(8, 0x5A)),
        MakeBmp(4, 2, 16, BI_BITFIELDS, {}, Bytes(16, 0x33), 40, {0xF800, 0x07E0, 0x001F}),
    };
    EnableLogFile(0);
    unsigned seed = 1;
    for (const Bytes &s : samples) CorruptionLoop(LoadBmpImage, s, 700, seed++);
    EnableLogFile(1);
}
