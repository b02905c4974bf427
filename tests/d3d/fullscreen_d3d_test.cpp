// Direct3D on the full-screen flip chain of the 800 x 600 x 16 display. (Under this machine's
// 32-bit Wine the display takes no other full-screen mode: 32 and 8 bits are refused.)
#include "engine_d3d_helpers.h"
#include "support/bmp_writer.h"

#include "support/engine_internal.h"
#include "d3d/d3d_api.h"
#include "graphics/draw_state.h"

namespace {

using FullScreenD3DTest = ScreenTest;

TEST_F(FullScreenD3DTest, GraphsAreDrawnOnTheFlipChainAndFlippedToTheDisplay)
{
    ASSERT_TRUE(WriteBmp24("blocks.bmp", 16, 16, Blocks));
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    ASSERT_NE(nullptr, GetD3DDevice()) << ReadLog();
    EXPECT_EQ(1, CountOf(ReadLog(), "３Ｄデバイスの作成に成功しました\r\n"));
    int graph = ReadGraphFile("blocks.bmp");
    ASSERT_NE(-1, graph);
    EXPECT_EQ(1, IsTextureGraph(graph));
    EXPECT_EQ(0, PutGraph(0, 0, graph, 0));
    EXPECT_EQ(0, PutGraph(784, 584, graph, 0));
    EXPECT_EQ(0, WrongBlockPixels(0, 0));
    EXPECT_EQ(0, WrongBlockPixels(784, 584));
    // Flipped to the display, the picture is on the front screen; a second frame flips back.
    EXPECT_EQ(0, PresentScreen());
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_FRONT));
    EXPECT_EQ(0, WrongBlockPixels(784, 584));
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_BACK));
    EXPECT_EQ(0, EraseDrawScreen());
    EXPECT_EQ(0, PutGraph(400, 300, graph, 0));
    EXPECT_EQ(0, WrongBlockPixels(400, 300)) << "the device draws on the next back buffer";
    EXPECT_EQ(0, PresentScreen());
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_FRONT));
    EXPECT_EQ(0, WrongBlockPixels(400, 300));
}

}  // namespace
