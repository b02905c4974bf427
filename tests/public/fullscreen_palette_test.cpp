// The screen palette of a 256-colour full screen loaded from a bitmap's colour table: ranges
// that do not fit into 256 entries are refused, whatever their size.
#include <limits.h>

#include <vector>

#include "support/bmp_writer.h"
#include "support/screen_fixture.h"

namespace {

TEST_F(ScreenTest, PaletteRangesFromABitmapStayInsideTheTable)
{
    if (!StartFullScreen(800, 600, 8) || GetScreenColorBits() != 8) GTEST_SKIP() << "no 8-bit full screen here";
    std::vector<uint32_t> palette(256);
    for (int i = 0; i < 256; i++) palette[i] = (uint32_t)(i << 16 | (255 - i) << 8 | 0x40);
    ASSERT_TRUE(WriteBmp8("pal.bmp", 1, 1, palette, {0}));
    struct Range {
        int Src, Count, Dest, Result;
    };
    const Range ranges[] = {{1, INT_MAX, 1, -1},   {INT_MAX, 1, 0, -1},     {0, 1, INT_MAX, -1},
                            {250, 10, 0, -1},      {0, 10, 250, -1},        {INT_MIN, 1, 0, -1},
                            {0, INT_MIN, 0, -1},   {257, 0, 0, -1},         {256, 0, 256, 0},
                            {255, 1, 254, 0},      {0, 256, 0, 0}};
    for (const Range &r : ranges)
        EXPECT_EQ(r.Result, LoadScreenPaletteBmpRange("pal.bmp", r.Src, r.Count, r.Dest))
            << r.Src << ", " << r.Count << ", " << r.Dest;
    int red = -1, green = -1, blue = -1;
    ASSERT_EQ(0, LoadScreenPaletteBmpRange("pal.bmp", 200, 1, 7));
    ASSERT_EQ(0, GetScreenPaletteEntry(7, &red, &green, &blue));
    EXPECT_EQ(200, red);
    EXPECT_EQ(55, green);
    EXPECT_EQ(0x40, blue);
}

}  // namespace
