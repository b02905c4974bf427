// Glyph encoders fed synthetic GetGlyphOutline buffers: cell codes per font type, grown edges,
// empty and oversized glyphs, and the texture upload pixels.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "font/font.h"

namespace {

// A glyph of the pattern rows ('#' set; grey digits 0-9 and 'g' = 16 for grey glyphs) in the
// layout GetGlyphOutline gives: 1-bit rows padded to 4 bytes, or one byte per pixel padded to 4.
struct SyntheticGlyph {
    std::vector<unsigned char> Bits;
    GlyphBitmap Bitmap;
    SyntheticGlyph(const std::vector<const char *> &rows, int gray)
    {
        int w = (int)strlen(rows[0]), h = (int)rows.size();
        int pitch = gray ? (w + 3) & ~3 : ((w + 31) / 32) * 4;
        Bits.assign((size_t)pitch * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                char c = rows[y][x];
                if (gray) Bits[(size_t)y * pitch + x] = (unsigned char)(c == 'g' ? 16 : c == '.' ? 0 : c - '0');
                else if (c == '#') Bits[(size_t)y * pitch + x / 8] |= (unsigned char)(0x80 >> (x & 7));
            }
        Bitmap = {Bits.data(), pitch, w, h, gray};
    }
};

const std::vector<const char *> MonoRows = {"..#..", ".###.", "##.##", "#...#"};
const std::vector<const char *> GrayRows = {"1g8.", "g.2g", ".9g3"};

// A cell of width x height with guard rows and columns of 0xAA all around.
struct GuardedCell {
    int Width, Height, RowBytes, Pad = 8;
    std::vector<unsigned char> Store;
    GuardedCell(int width, int height, int bitsPerPixel) : Width(width), Height(height)
    {
        RowBytes = (width * bitsPerPixel + 7) / 8 + 2 * Pad;
        Store.assign((size_t)RowBytes * (height + 2 * Pad), 0xAA);
        for (int y = 0; y < height; ++y) memset(Cell() + (size_t)y * RowBytes, 0, (size_t)RowBytes - 2 * Pad);
    }
    unsigned char *Cell() { return Store.data() + (size_t)Pad * RowBytes + Pad; }
    unsigned char At(int x, int y) { return Cell()[(size_t)y * RowBytes + x]; }
    // Every byte outside the cell still holds the guard.
    bool GuardIntact(int cellBytes)
    {
        for (int y = 0; y < Height + 2 * Pad; ++y)
            for (int x = 0; x < RowBytes; ++x) {
                bool inside = y >= Pad && y < Pad + Height && x >= Pad && x < Pad + cellBytes;
                if (!inside && Store[(size_t)y * RowBytes + x] != 0xAA) return false;
            }
        return true;
    }
    unsigned Crc(int cellBytes)
    {
        unsigned crc = 0;
        for (int y = 0; y < Height; ++y) crc = (unsigned)crc32(crc, Cell() + (size_t)y * RowBytes, (unsigned)cellBytes);
        return crc;
    }
};

TEST(GlyphEncode, PlainTypesStoreRowsAndCoverageCodes)
{
    SyntheticGlyph mono(MonoRows, 0);
    GuardedCell c0(16, 16, 1);
    EncodeGlyphToMemoryCell(&mono.Bitmap, 0, 1, c0.Cell(), c0.RowBytes, 16, 16);
    EXPECT_EQ(0x20, c0.At(0, 0)) << "row 0 as GetGlyphOutline gives it";
    EXPECT_EQ(0xD8, c0.At(0, 2));
    EXPECT_TRUE(c0.GuardIntact(2));

    SyntheticGlyph gray(GrayRows, 1);
    GuardedCell c2(16, 16, 8);
    EncodeGlyphToMemoryCell(&gray.Bitmap, 2, 1, c2.Cell(), c2.RowBytes, 16, 16);
    EXPECT_EQ(0, c2.At(0, 0)) << "level 1 stores 0 (invisible)";
    EXPECT_EQ(15, c2.At(1, 0)) << "level 16 stores 15";
    EXPECT_EQ(7, c2.At(2, 0));
    EXPECT_EQ(0, c2.At(1, 1)) << "level 0 stays empty";
    EXPECT_TRUE(c2.GuardIntact(16));
}

TEST(GlyphEncode, EdgesGrowByTheirKernel)
{
    SyntheticGlyph dot({"#"}, 0);
    // Edge size 1: the four side neighbours only; the glyph sits at (e, e).
    GuardedCell c1(8, 8, 8);
    EncodeGlyphToMemoryCell(&dot.Bitmap, 1, 1, c1.Cell(), c1.RowBytes, 8, 8);
    EXPECT_EQ(1, c1.At(1, 1));
    EXPECT_EQ(2, c1.At(0, 1));
    EXPECT_EQ(2, c1.At(1, 2));
    EXPECT_EQ(0, c1.At(0, 0)) << "no diagonal at edge size 1";
    // Edge size 3: the mask's corners are empty, its middle row reaches 3 pixels.
    GuardedCell c3(8, 8, 8);
    EncodeGlyphToMemoryCell(&dot.Bitmap, 1, 3, c3.Cell(), c3.RowBytes, 8, 8);
    EXPECT_EQ(2, c3.At(0, 3));
    EXPECT_EQ(0, c3.At(0, 0));
    EXPECT_EQ(2, c3.At(1, 1));
    // Edge size 5: the whole 11 x 11 square, corners included.
    GuardedCell c5(16, 16, 8);
    EncodeGlyphToMemoryCell(&dot.Bitmap, 1, 5, c5.Cell(), c5.RowBytes, 16, 16);
    EXPECT_EQ(2, c5.At(0, 0));
    EXPECT_EQ(2, c5.At(10, 10));
    EXPECT_EQ(0, c5.At(11, 0));
    EXPECT_EQ(1, c5.At(5, 5));
}

TEST(GlyphEncode, EdgeSizesOneToFiveGiveTheirCellCodes)
{
    struct Case {
        int Type, Edge;
        unsigned Crc;
    };
    const Case cases[] = {
        {1, 1, 0x94560739u}, {1, 2, 0xc2cd15b7u}, {1, 3, 0x40a78cf1u}, {1, 4, 0x81d252d7u}, {1, 5, 0x6837c8bau},
        {3, 1, 0x9344f92cu}, {3, 2, 0x66fac570u}, {3, 3, 0x8b9c890bu}, {3, 4, 0xea46c57au}, {3, 5, 0xfcea4726u},
    };
    SyntheticGlyph mono(MonoRows, 0), gray(GrayRows, 1);
    for (const Case &c : cases) {
        GuardedCell cell(24, 24, 8);
        EncodeGlyphToMemoryCell(c.Type == 1 ? &mono.Bitmap : &gray.Bitmap, c.Type, c.Edge, cell.Cell(), cell.RowBytes,
                                24, 24);
        EXPECT_TRUE(cell.GuardIntact(24)) << "type " << c.Type << " edge " << c.Edge;
        EXPECT_EQ(c.Crc, cell.Crc(24)) << "type " << c.Type << " edge " << c.Edge << ": expected 0x" << std::hex
                                       << c.Crc << " got 0x" << cell.Crc(24);
    }
}

TEST(GlyphEncode, Type3KeepsGlyphLowAndTheStrongestEdgeHigh)
{
    SyntheticGlyph gray({"g8"}, 1);
    GuardedCell cell(8, 8, 8);
    EncodeGlyphToMemoryCell(&gray.Bitmap, 3, 1, cell.Cell(), cell.RowBytes, 8, 8);
    EXPECT_EQ(0xF, cell.At(1, 1) & 0xF);
    EXPECT_EQ(0x7, cell.At(2, 1) & 0xF);
    // (2, 1) is an edge position of the level-16 pixel beside it.
    EXPECT_EQ(0xF0, cell.At(2, 1) & 0xF0);
    EXPECT_EQ(0x70, cell.At(3, 1)) << "only the level-8 pixel reaches (3, 1)";
}

TEST(GlyphEncode, EmptyAndOversizedGlyphsStayInsideTheCell)
{
    // A character the face lacks comes as a zero-sized box: nothing is written.
    GlyphBitmap empty = {nullptr, 0, 0, 0, 0};
    GuardedCell cell(16, 16, 8);
    EncodeGlyphToMemoryCell(&empty, 1, 2, cell.Cell(), cell.RowBytes, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(0, cell.At(x, y));

    // A glyph (with its edge) larger than the cell is cut at the cell's edges.
    std::vector<const char *> big(40, "########################################");
    SyntheticGlyph mono(big, 0);
    for (int type : {0, 1}) {
        for (int edge : {1, 3, 6}) {
            GuardedCell c(16, 16, type == 0 ? 1 : 8);
            EncodeGlyphToMemoryCell(&mono.Bitmap, type, edge, c.Cell(), c.RowBytes, 16, 16);
            EXPECT_TRUE(c.GuardIntact(type == 0 ? 2 : 16)) << "type " << type << " edge " << edge;
        }
    }
    std::vector<const char *> bigGray(40, "gggggggggggggggggggggggggggggggggggggggg");
    SyntheticGlyph gray(bigGray, 1);
    for (int type : {2, 3}) {
        GuardedCell c(16, 16, 8);
        EncodeGlyphToMemoryCell(&gray.Bitmap, type, 2, c.Cell(), c.RowBytes, 16, 16);
        EXPECT_TRUE(c.GuardIntact(16)) << "type " << type;
    }
}

// The upload image of a texture cache in A4R4G4B4.
struct Upload {
    std::vector<uint16_t> Pixels;
    GraphImage Image;
    Upload(int width, int height)
    {
        memset(&Image, 0, sizeof(Image));
        MakeColorFormat(&Image.ColorFormat, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        Pixels.assign((size_t)width * height, 0);
        Image.Width = width;
        Image.Height = height;
        Image.Pitch = width * 2;
        Image.Pixels = Pixels.data();
    }
    uint16_t At(int x, int y) const { return Pixels[(size_t)y * Image.Width + x]; }
};

TEST(GlyphEncode, TextureUploadCarriesCoverageInAlpha)
{
    SyntheticGlyph gray(GrayRows, 1);
    Upload u(16, 16);
    EncodeGlyphToUpload(&gray.Bitmap, 2, 1, &u.Image);
    EXPECT_EQ(0x0FFF, u.At(0, 0)) << "level 1: white, alpha 0";
    EXPECT_EQ(0xFFFF, u.At(1, 0)) << "level 16: opaque white";
    EXPECT_EQ(0x7FFF, u.At(2, 0)) << "level 8: alpha 7";
    EXPECT_EQ(0x0FFF, u.At(3, 0)) << "level 0: white, alpha 0";

    // Edge type 1: glyph in the left half, edge in the right half at the same place.
    SyntheticGlyph dot({"#"}, 0);
    Upload e(16, 10);
    EncodeGlyphToUpload(&dot.Bitmap, 1, 1, &e.Image);
    EXPECT_EQ(0xFFFF, e.At(1, 1));
    EXPECT_EQ(0, e.At(0, 1)) << "the glyph half holds no edge";
    EXPECT_EQ(0xFFFF, e.At(8 + 0, 1));
    EXPECT_EQ(0xFFFF, e.At(8 + 1, 0));
    EXPECT_EQ(0, e.At(8 + 0, 0));

    // Edge type 3: combined edge level (256 - (16 - u)(16 - v)) >> 4 over two neighbours.
    SyntheticGlyph two({"8.8"}, 1);
    Upload t(16, 10);
    EncodeGlyphToUpload(&two.Bitmap, 3, 1, &t.Image);
    int between = (256 - (16 - ((256 - 16 * 8) >> 4)) * (16 - 8)) >> 4;  // 12
    EXPECT_EQ((uint16_t)(0x0FFF | (((unsigned)between << 12) - 1)), t.At(8 + 2, 1));
    EXPECT_EQ(0x7FFF, t.At(1, 1));
}

}  // namespace
