// A program written against the engine includes engine.h alone: one call of each group compiles,
// links and answers before the engine has started.
#include <gtest/gtest.h>

#include "core/engine.h"

TEST(PublicHeader, OneCallOfEachGroupAnswersBeforeStart)
{
    // Graphs and drawing: no graph exists and a bad handle is refused.
    EXPECT_EQ(0, CountGraphs());
    EXPECT_EQ(-1, ReleaseGraph(0x7FFF0000, 0));
    // Screen: the unset mode.
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(0, QueryScreenSize(&w, &h, &bits));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    // Images.
    GraphImage image = {};
    ASSERT_EQ(0, CreateXrgbGraphImage(2, 2, &image));
    EXPECT_EQ(0, FillGraphImage(&image, 10, 20, 30, 255));
    EXPECT_EQ(0x0A141Eu, ReadGraphImagePixel(&image, 1, 1) & 0xFFFFFF);
    EXPECT_EQ(0, FreeGraphImage(&image));
    // Fonts, input, sound, network.
    EXPECT_EQ(0, IsValidFontHandle(0x7FFF0000));
    EXPECT_EQ(1, IsLeadByte("\x82\xa0", 0));
    EXPECT_EQ(0, IsKeyDown(-1));
    EXPECT_EQ(-1, GetNetWorkDataLength(0x7FFF0000));
}
