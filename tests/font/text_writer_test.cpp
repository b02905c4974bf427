// The string drawer's memory writers on 64 x 32 canvases: every target depth and font type,
// horizontal and turned, transparent or not, clipped at every side.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "font/font.h"
#include "memimg/memimg.h"

namespace {

// A font record with a memory cache of four 16 x 16 cells and no GDI font behind it.
struct FakeFont {
    FontRecord *F;
    std::vector<unsigned char> Cache;
    explicit FakeFont(int type)
    {
        F = (FontRecord *)calloc(1, sizeof(FontRecord));
        F->Type = type;
        F->EdgeSize = 1;
        F->CellWidth = 16;
        F->CellHeight = 16;
        F->CacheCount = 4;
        F->CellsPerColumn = 4;
        F->BitsPerPixel = type == 0 ? 1 : 8;
        F->RowBytes = (16 * F->BitsPerPixel + 7) / 8;
        Cache.assign((size_t)F->RowBytes * 64, 0);
        F->MemoryCache = Cache.data();
        // An asymmetric glyph in cell 0: a frame with a bar and a grey ramp.
        std::vector<unsigned char> bits(12 * 12, 0), mono(4 * 12, 0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 10; ++x) {
                bool on = y == 0 || x == 0 || (y == 6 && x < 7) || (x == 9 && y > 8);
                if (on) mono[(size_t)y * 4 + x / 8] |= (unsigned char)(0x80 >> (x & 7));
                bits[(size_t)y * 12 + x] = on ? (unsigned char)(1 + (x + y) % 16) : 0;
            }
        GlyphBitmap g = {type & FONT_TYPE_ANTIALIAS ? bits.data() : mono.data(), type & FONT_TYPE_ANTIALIAS ? 12 : 4,
                         10, 12, (type & FONT_TYPE_ANTIALIAS) != 0};
        EncodeGlyphToMemoryCell(&g, type, (type & FONT_TYPE_EDGE) ? 1 : 0, F->MemoryCache, F->RowBytes, 16, 16);
    }
    ~FakeFont() { free(F); }
};

struct Canvas {
    MEMIMG M;
    Canvas(int depth, int type)
    {
        memset(&M, 0, sizeof(M));
        int aa = depth == 16 && type >= 2;
        EXPECT_EQ(0, InitMemImg(&M, 64, 32, -1, 0, depth == 32 ? MEMIMG_KIND_32 : MEMIMG_KIND_16, depth == 8, aa, 0));
        FillRawMemImg(&M, nullptr, depth == 8 ? 0x33 : 0x01230123u);
    }
    ~Canvas() { FreeMemImg(&M); }
    unsigned Crc() const
    {
        unsigned crc = 0;
        int bytes = M.Width * MemImgPixelBytes(&M);
        for (int y = 0; y < M.Height; ++y) crc = (unsigned)crc32(crc, M.Pixels + (size_t)y * M.Pitch, (unsigned)bytes);
        return crc;
    }
    uint32_t At(int x, int y) const
    {
        const unsigned char *p = M.Pixels + (size_t)y * M.Pitch + (size_t)x * MemImgPixelBytes(&M);
        switch (MemImgPixelBytes(&M)) {
        case 1: return *p;
        case 2: return *(const uint16_t *)p;
        default: return *(const uint32_t *)p;
        }
    }
};

TextWriteColors ColorsFor(int depth)
{
    if (depth == 8) return {5, 9};
    if (depth == 16) return {0xF800, 0x001F};
    return {0x00FF0000, 0xFF0000FF};
}

// Three boxes: inside, cut at the left and bottom, cut at the right and top (the clip leaves a
// one-pixel border of the canvas alone).
unsigned DrawScene(const FakeFont &font, Canvas &canvas, int depth, int vertical, int transparent)
{
    RECT clip = {1, 1, 63, 31};
    TextWriteColors colors = ColorsFor(depth);
    const int places[3][2] = {{vertical ? 20 : 2, 3}, {vertical ? 6 : -4, 24}, {vertical ? 70 : 58, -5}};
    for (const auto &p : places)
        WriteGlyphToMemImg(font.F, 0, 0, 12, 14, &canvas.M, p[0], p[1], &clip, &colors, transparent, vertical);
    return canvas.Crc();
}

TEST(TextWriter, CanvasesOfEveryDepthTypeAndDirection)
{
    struct Case {
        int Depth, Type, Vertical, Transparent;
        unsigned Crc;
    };
    // Golden values of this writer; the 8-bit anti-aliased rows write nothing.
    const Case cases[] = {
        {8, 0, 0, 1, 0xfe8dbe7du},  {8, 0, 1, 1, 0x2f6690a9u},  {8, 1, 0, 1, 0xe9333535u},  {8, 1, 1, 1, 0xf896ce8bu},
        {8, 1, 0, 0, 0x6d41bcc8u},  {16, 0, 0, 1, 0x93523f60u}, {16, 0, 1, 1, 0x7a3a7dcu},  {16, 1, 0, 1, 0x5799840bu},
        {16, 1, 1, 1, 0xca2fadc0u}, {16, 1, 0, 0, 0x4332c125u}, {16, 2, 0, 1, 0xd55f8f5bu}, {16, 2, 1, 1, 0xeb476f47u},
        {16, 3, 0, 1, 0xf297f729u}, {16, 3, 1, 1, 0x32cddb59u}, {16, 3, 1, 0, 0x711c7cb4u}, {32, 0, 0, 1, 0x57db5388u},
        {32, 0, 1, 1, 0x49b1087eu}, {32, 1, 0, 1, 0x6c089f28u}, {32, 1, 1, 1, 0x95b8f100u}, {32, 1, 0, 0, 0xa1bcc952u},
        {32, 2, 0, 1, 0x6edca312u}, {32, 2, 1, 1, 0xdd7dedcdu}, {32, 3, 0, 1, 0x7c79029eu}, {32, 3, 1, 1, 0xf25200b1u},
        {32, 3, 1, 0, 0xb183a75cu},
    };
    for (const Case &c : cases) {
        FakeFont font(c.Type);
        Canvas canvas(c.Depth, c.Type);
        unsigned got = DrawScene(font, canvas, c.Depth, c.Vertical, c.Transparent);
        EXPECT_EQ(c.Crc, got) << "{" << c.Depth << ", " << c.Type << ", " << c.Vertical << ", " << c.Transparent
                              << ", 0x" << std::hex << got << "u}";
        // The canvas border outside the clip is never written.
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(Canvas(c.Depth, c.Type).At(x, 0), canvas.At(x, 0));
            ASSERT_EQ(Canvas(c.Depth, c.Type).At(x, 31), canvas.At(x, 31));
        }
    }
}

TEST(TextWriter, AntiAliasedTypesWriteNothingOn8BitTargets)
{
    for (int type : {2, 3}) {
        FakeFont font(type);
        Canvas canvas(8, type), blank(8, type);
        DrawScene(font, canvas, 8, 0, 0);
        EXPECT_EQ(blank.Crc(), canvas.Crc()) << "type " << type;
    }
}

TEST(TextWriter, VerticalTextTurnsTheGlyphClockwise)
{
    FakeFont font(0);
    Canvas canvas(32, 0), blank(32, 0);
    RECT clip = {0, 0, 64, 32};
    TextWriteColors colors = ColorsFor(32);
    // The glyph's top row (x 0..9 of row 0) becomes the column left of X, from Y down.
    WriteGlyphToMemImg(font.F, 0, 0, 10, 12, &canvas.M, 30, 4, &clip, &colors, 1, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(0x00FF0000u, canvas.At(29, 4 + i)) << "row 0, pixel " << i;
    // Its left column (x 0 of every row) becomes the top row, running leftwards.
    for (int j = 0; j < 12; ++j) EXPECT_EQ(0x00FF0000u, canvas.At(29 - j, 4)) << "column 0, row " << j;
    EXPECT_EQ(blank.At(30, 4), canvas.At(30, 4));
    EXPECT_EQ(blank.At(29 - 12, 4), canvas.At(29 - 12, 4));
}

TEST(TextWriter, EdgedPixelsTakeTheEdgeColourWithoutItsTopByte)
{
    FakeFont font(1);
    Canvas canvas(32, 1);
    RECT clip = {0, 0, 64, 32};
    TextWriteColors colors = ColorsFor(32);
    WriteGlyphToMemImg(font.F, 0, 0, 12, 14, &canvas.M, 0, 0, &clip, &colors, 1, 0);
    EXPECT_EQ(0x00FF0000u, canvas.At(1, 1)) << "glyph pixel at (e, e)";
    EXPECT_EQ(0x000000FFu, canvas.At(0, 1)) << "edge pixel";
    EXPECT_EQ(0x01230123u, canvas.At(0, 0)) << "untouched corner";
}

TEST(TextWriter, Type3CompositesTextOverItsEdge)
{
    const uint32_t text = 0x00FF8040, edge = 0x00204080;
    EXPECT_EQ(0xFF000000u | text, CoverageColor(0x0F, 3, text, edge));
    EXPECT_EQ(0xF0000000u | edge, CoverageColor(0xF0, 3, text, edge));
    EXPECT_EQ(0u, CoverageColor(0x00, 3, text, edge));
    uint32_t mixed = CoverageColor(0xF8, 3, text, edge);
    EXPECT_EQ(233u, mixed >> 24) << "16 x 8 + 7 x 15";
    // f = 8 x 4096 / 233 = 140: each channel edge + (text - edge) x 140 / 256, rounded down.
    EXPECT_EQ((uint32_t)(0x20 + (0xFF - 0x20) * 140 / 256), (mixed >> 16) & 0xFF);
    EXPECT_EQ((uint32_t)(0x80 + ((0x40 - 0x80) * 140 - 255) / 256), mixed & 0xFF);
    // Type 2: coverage c x 16 in the alpha byte.
    EXPECT_EQ(0xA0000000u | text, CoverageColor(10, 2, text, edge));
}

}  // namespace
