// Palettes of palettised memory-image graphs through the public calls.
#include <gtest/gtest.h>

#include "../graphics/ddraw_fixture.h"
#include "support/engine_internal.h"
#include "../support/paletted_image.h"
#include "ddraw/display_state.h"
#include "ddraw/graph_palette.h"
#include "image/graph_image.h"
#include "memimg/memimg.h"

static uint32_t RedUpGreenDown(int i) { return ((uint32_t)(i * 30 & 0xFF) << 16) | ((uint32_t)(255 - i * 30 & 0xFF) << 8) | 8; }

struct GraphPaletteTest : DirectDrawGraphTest {
    // An 8-bit 4 x 2 image using entries 0..7 (red 30 a step), made into a graph of its own.
    int MakePalettedGraph()
    {
        GraphImage image;
        unsigned char pixels[8];
        MakePalettedImage(&image, pixels, RedUpGreenDown);
        SetGraphsInSystemMemory(1);
        return MakeGraphFromImage(&image, nullptr, 0, 0, 0);
    }
};

TEST_F(GraphPaletteTest, EntriesAreReadSetAndReset)
{
    int graph = MakePalettedGraph();
    ASSERT_NE(-1, graph) << ReadLog();
    if (!FindPalettedGraphImage(graph)) GTEST_SKIP() << "graphs are not palettised memory images here";
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(0, GetGraphPalette(graph, 6, &r, &g, &b));
    // The 5-6-5 or 8-8-8 table keeps the top bits of each channel.
    EXPECT_NEAR(180, r, 7);
    EXPECT_NEAR(75, g, 7);
    ASSERT_EQ(0, SetGraphPalette(graph, 6, PackColor(0, 0, 255)));
    ASSERT_EQ(0, GetGraphPalette(graph, 6, &r, &g, &b));
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, g);
    EXPECT_GE(b, 248);
    ASSERT_EQ(0, GetGraphOriginalPalette(graph, 6, &r, &g, &b));
    EXPECT_NEAR(180, r, 7);
    ASSERT_EQ(0, ResetGraphPalette(graph));
    ASSERT_EQ(0, GetGraphPalette(graph, 6, &r, &g, &b));
    EXPECT_NEAR(180, r, 7);
    EXPECT_EQ(-1, GetGraphPalette(graph, 256, &r, &g, &b));
    EXPECT_EQ(-1, SetGraphPalette(graph, -1, 0));
}

TEST_F(GraphPaletteTest, GraphsWithoutAPaletteAndBadHandlesAreRefused)
{
    int plain = CreateEmptyGraph(8, 8);
    int r, g, b;
    for (int graph : {plain, 0x7FFF0000, -1}) {
        EXPECT_EQ(-1, GetGraphPalette(graph, 0, &r, &g, &b)) << graph;
        EXPECT_EQ(-1, GetGraphOriginalPalette(graph, 0, &r, &g, &b));
        EXPECT_EQ(-1, SetGraphPalette(graph, 0, 0));
        EXPECT_EQ(-1, ResetGraphPalette(graph));
    }
}

// The transparent index of a palettised graph is the first entry holding the key colour, read in
// the table's own entry size (16-bit entries for a 16-bit graph).
TEST_F(GraphPaletteTest, TheKeyColourPicksItsPaletteIndex)
{
    struct Case {
        int index;  // where the key colour sits; -1 nowhere
    } cases[] = {{3}, {6}, {1}, {-1}};
    for (const Case &c : cases) {
        static int keyAt;
        keyAt = c.index;
        uint32_t (*colour)(int) = [](int i) -> uint32_t { return i == keyAt ? 0xFF00FF : RedUpGreenDown(i); };
        GraphImage image;
        unsigned char pixels[8];
        MakePalettedImage(&image, pixels, colour);
        SetGraphsInSystemMemory(1);
        ASSERT_EQ(0, SetKeyColor(255, 0, 255));
        int graph = MakeGraphFromImage(&image, nullptr, 0, 0, 0);
        ASSERT_NE(-1, graph) << ReadLog();
        MEMIMG *m = FindPalettedGraphImage(graph);
        if (!m) GTEST_SKIP() << "graphs are not palettised memory images here";
        EXPECT_EQ(MEMIMG_KIND_16, m->Kind);
        EXPECT_EQ((unsigned)(c.index < 0 ? 0 : c.index), m->KeyColor) << "key colour at " << c.index;
        ReleaseGraph(graph, 0);
    }
}
