// Cache sizing of fonts, the lead-byte test and the number texts of the number forms.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "font/font.h"
#include "font/font_api.h"

namespace {

// Zero-filled, so a field the test does not set reads as 0 and a refused size can be told from a
// stored one. It must not be copied, since both copies would free F.
struct Record {
    FontRecord *F = (FontRecord *)calloc(1, sizeof(FontRecord));
    ~Record() { free(F); }
};

TEST(FontSizing, TextureAndMemoryCachesFollowTheCellWidth)
{
    struct Case {
        int CellWidth, Requested;
        int TexWidth, TexHeight, TexCount, MemCount;
    };
    // For cell 200, a 512 x 512 texture holds 2 x 2 = 4 cells and 1024 x 512 holds 5 x 2 = 10; in
    // memory 0x50000 / 40,000 = 8 is raised to 20. For cell 8, the 64 x 64 = 4,096 texture cells
    // and the 5,120 in memory are both cut to 2,024.
    const Case cases[] = {
        {40, 0, 512, 512, 144, 204},     // 12 x 12 cells; 0x50000 / 1,600
        {200, 0, 1024, 512, 10, 20},     // doubled until 10 cells fit; at least 20 in memory
        {16, 100, 256, 256, 256, 100},   // (10 + 1) x 16 = 176 -> 256
        {8, 0, 512, 512, 2024, 2024},    // limited to 2,024
        {16, 3000, 1024, 1024, 2024, 2024},
    };
    for (const Case &c : cases) {
        // Both sizing functions write CacheHeight, CacheCount and CellsPerColumn, so each gets its
        // own record.
        Record t, m;
        t.F->CellWidth = m.F->CellWidth = c.CellWidth;
        ASSERT_EQ(0, SizeTextureGlyphCache(t.F, c.Requested));
        EXPECT_EQ(c.TexWidth, t.F->CacheWidth) << "cell " << c.CellWidth;
        EXPECT_EQ(c.TexHeight, t.F->CacheHeight) << "cell " << c.CellWidth;
        EXPECT_EQ(c.TexCount, t.F->CacheCount) << "cell " << c.CellWidth;
        EXPECT_EQ(c.TexHeight / c.CellWidth, t.F->CellsPerColumn);
        ASSERT_EQ(0, SizeMemoryGlyphCache(m.F, c.Requested));
        EXPECT_EQ(c.MemCount, m.F->CacheCount) << "cell " << c.CellWidth;
        EXPECT_EQ(c.CellWidth * c.MemCount, m.F->CacheHeight);
        EXPECT_EQ(m.F->CacheCount, m.F->CellsPerColumn);
    }
}

TEST(FontSizing, MemoryCacheRowsAndBitsFollowTheType)
{
    for (int type = 0; type < 4; ++type) {
        Record r;
        r.F->CellWidth = 24;
        r.F->Type = type;
        ASSERT_EQ(0, SizeMemoryGlyphCache(r.F, 0));
        EXPECT_EQ(type == 0 ? 1 : 8, r.F->BitsPerPixel);
        EXPECT_EQ(type == 0 ? 3 : 24, r.F->RowBytes);
    }
}

TEST(FontSizing, CachesWhoseSizeOverflowsAreRefused)
{
    // 20 cells of 16,384 x 16,384 bytes: past 32 bits and past the stated limit.
    Record huge;
    // 20 x 16,384 x 16,384 is 5,368,709,120, which wraps to 1,073,741,824 in 32 bits: still
    // positive, so a sign check on the product would miss it.
    huge.F->CellWidth = 16384;
    huge.F->Type = 1;
    EXPECT_EQ(-1, SizeMemoryGlyphCache(huge.F, 0));
    EXPECT_EQ(0, huge.F->CacheCount) << "nothing is stored for a refused size";
    // Just inside the limit: 20 cells of 3,200 x 3,200 bytes = 204,800,000.
    Record large;
    large.F->CellWidth = 3200;
    large.F->Type = 1;
    EXPECT_EQ(0, SizeMemoryGlyphCache(large.F, 0));
    Record wide;
    wide.F->CellWidth = 40000;
    EXPECT_EQ(-1, SizeTextureGlyphCache(wide.F, 0));
}

TEST(FontText, LeadBytesFollowTheCharset)
{
    struct Case {
        unsigned char Byte;
        int Charset, Lead;
    };
    // The charset 1 rows stand on both sides of each edge: 0x81, 0x9F, 0xE0 and 0xFC lead, while
    // their outer neighbours 0x80, 0xA0, 0xDF and 0xFD do not. For charset 2 the edge lies between
    // 0x7F and 0x80.
    const Case cases[] = {{0x80, 1, 0}, {0x81, 1, 1}, {0x9F, 1, 1}, {0xA0, 1, 0}, {0xDF, 1, 0}, {0xE0, 1, 1},
                          {0xFC, 1, 1}, {0xFD, 1, 0}, {0x41, 1, 0}, {0x80, 2, 1}, {0xA0, 2, 1}, {0x7F, 2, 0},
                          {0x81, 0, 1}};
    for (const Case &c : cases) {
        char text[2] = {(char)c.Byte, 0};
        EXPECT_EQ(c.Lead, IsLeadByte(text, c.Charset)) << std::hex << (int)c.Byte << " charset " << c.Charset;
    }
}

TEST(FontText, NumberTextsRefuseBadRadicesAndStayBounded)
{
    char text[256];
    EXPECT_EQ(-1, FormatNumberText(text, 5, 1));
    EXPECT_EQ(-1, FormatNumberText(text, 5, 37));
    EXPECT_EQ(-1, FormatNumberText(text, 5, 0));
    ASSERT_EQ(0, FormatNumberText(text, -255, 16));
    EXPECT_STREQ("-ff", text);
    ASSERT_EQ(0, FormatNumberText(text, 35, 36));
    EXPECT_STREQ("z", text);
    // The magnitude 2^31 does not fit an int. In radix 2 it is a 1 and 31 zeros, which with the
    // minus sign makes 33 characters.
    ASSERT_EQ(0, FormatNumberText(text, (int)0x80000000, 2));
    EXPECT_EQ(33u, strlen(text));

    FormatFloatText(text, sizeof(text), 1.75, 1);
    EXPECT_STREQ("1.8", text);
    // A huge value or precision never runs past the buffer.
    char small[80];
    // With no zero byte left in the buffer, a length of 79 shows that the terminator was written
    // in the last place. 1e300 alone has 301 digits before the point.
    memset(small, 'x', sizeof(small));
    FormatFloatText(small, sizeof(small), 1e300, 40);
    EXPECT_EQ(79u, strlen(small));
    FormatFloatText(text, sizeof(text), 3.0, 100000);
    EXPECT_LT(strlen(text), sizeof(text));
    FormatFloatText(text, sizeof(text), 3.0, -5);
    EXPECT_STREQ("3", text);
}

}  // namespace
