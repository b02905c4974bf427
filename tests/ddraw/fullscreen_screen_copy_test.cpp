// With Direct3D on the full-screen flip chain, a 2-D drawable graph as the draw screen copied into
// a texture graph: one wider than the 800-pixel screen (in system memory, where the device cannot
// draw) is read from its own surface like the narrower ones.
#include "support/screen_fixture.h"
#include "screen_copy_scene.h"

using namespace screen_copy;

TEST_F(ScreenTest, FullScreenTwoDDrawScreensOfAnyWidthAreCopiedIntoTextureGraphsOnDirect3D)
{
    SetUseMemImgScreen(0);
    SetNotUseD3D(0);
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    ASSERT_NE(nullptr, GetD3DDevice());
    const int sizes[][2] = {{960, 120}, {801, 8}, {800, 8}, {120, 700}};
    for (const auto &size : sizes) ExpectDrawScreenCopied(size[0], size[1], 0, 1, 0);
}
