// Uploads into texture graphs copy only what the source image holds.
#include "engine_d3d_helpers.h"

#include <string.h>

#include "support/engine_internal.h"
#include "support/graph_pixels.h"
#include "d3d/d3d_api.h"
#include "graphics/graph_create.h"
#include "image/graph_image.h"

namespace {

using TextureUploadTest = ScreenTest;

TEST_F(TextureUploadTest, ASmallerImageFillsOnlyItsOwnPartOfATextureGraph)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    // Taken after the engine has started and held to the end of the test, so it covers the
    // Unlocked lookup and release below.
    ApiLockScope lock;
    int graph = CreateGraphHandle(64, 64, 1, 0, 0);
    ASSERT_GT(graph, 0);
    // Without a texture behind the graph the upload check would not exercise texture graphs, so
    // the test stops here.
    ASSERT_EQ(1, FindGraphRecordUnlocked(graph)->Flags.TextureFlag);
    ExpectSmallImageUploadsStayInside(graph);
    ReleaseGraphUnlocked(graph, 0);
}

}  // namespace
