// Uploads into texture graphs copy only what the source image holds.
#include "engine_d3d_helpers.h"

#include <string.h>

#include "support/engine_internal.h"
#include "support/image_at_page_end.h"
#include "d3d/d3d_api.h"
#include "graphics/graph_create.h"
#include "image/graph_image.h"

namespace {

using TextureUploadTest = ScreenTest;

// Pixel (x, y) of a graph as 0x00RRGGBB.
uint32_t GraphPixel(int graph, int x, int y)
{
    GraphImage view;
    memset(&view, 0, sizeof(view));
    const ImageColorFormat *format = nullptr;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g || LockGraphPixelsUnlocked(graph, &view.Pitch, &view.Pixels, &format) < 0) return 0xDEADBEEF;
    view.ColorFormat = *format;
    view.Width = g->Width;
    view.Height = g->Height;
    uint32_t v = ReadGraphImagePixel(&view, x, y) & 0xFFFFFF;
    UnlockGraphPixelsUnlocked(graph);
    return v;
}

TEST_F(TextureUploadTest, ASmallerImageFillsOnlyItsOwnPartOfATextureGraph)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    ApiLockScope lock;
    ImageAtPageEnd small(16, 16, 0x0000F8);
    int graph = CreateGraphHandle(64, 64, 1, 0, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(1, FindGraphRecordUnlocked(graph)->Flags.TextureFlag);
    FillGraphColorUnlocked(graph, 0xF8, 0, 0, 255);
    EXPECT_EQ(0, BltImageToGraphUnlocked(NULL, NULL, NULL, NULL, 0, &small.Image, NULL, 0, 0, graph, 0));
    EXPECT_EQ(0x0000F8u, GraphPixel(graph, 15, 15));
    EXPECT_EQ(0xF80000u, GraphPixel(graph, 16, 0)) << "nothing outside the image is copied";
    EXPECT_EQ(0xF80000u, GraphPixel(graph, 0, 16));
    FillGraphColorUnlocked(graph, 0xF8, 0, 0, 255);
    EXPECT_EQ(0, BltImageToGraphUnlocked(NULL, NULL, NULL, NULL, 0, &small.Image, NULL, 8, 8, graph, 0));
    EXPECT_EQ(0x0000F8u, GraphPixel(graph, 7, 7));
    EXPECT_EQ(0xF80000u, GraphPixel(graph, 8, 0));
    RECT rect = {4, 4, 40, 40};
    FillGraphColorUnlocked(graph, 0xF8, 0, 0, 255);
    EXPECT_EQ(0, BltImageRectToGraphUnlocked(NULL, NULL, NULL, NULL, 0, &small.Image, NULL, &rect, 2, 2, graph, 0));
    EXPECT_EQ(0x0000F8u, GraphPixel(graph, 13, 13));
    EXPECT_EQ(0xF80000u, GraphPixel(graph, 14, 2));
    ReleaseGraphUnlocked(graph, 0);
}

}  // namespace
