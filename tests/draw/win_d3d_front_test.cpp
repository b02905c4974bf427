// The front end on the Direct3D device: texture graphs drawn through the front-end calls give the
// pixels the software renderer gives for the same scene, and 2-D draws onto a texture graph made
// the draw screen land in its texture.
#include "support/draw_fixture.h"

#include <stdlib.h>

#include "support/engine_internal.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/shapes.h"

namespace {

unsigned Colour(int r, int g, int b) { return (unsigned)PackColorUnlocked(r, g, b); }

struct D3DScene {
    const char *Name;
    void (*Draw)(const int *g);
    int Slack;      // a channel may differ by this much
    RECT Covered;   // when not empty: the two back ends tile this rectangle each in its own way, so
                    // only its coverage is compared (and everything outside it)
};

const D3DScene Scenes[] = {
    {"plain, keyed and clipped", [](const int *g) {
         PutGraphUnlocked(10, 10, g[0], 1);
         PutGraphUnlocked(-8, 300, g[1], 1);
         PutGraphUnlocked(620, 470, g[0], 0);
         PutGraphFUnlocked(200.0f, 20.0f, g[0], 0);
     }, 1, {}},
    {"mirrored", [](const int *g) { PutGraphTurnUnlocked(50, 60, g[1], 1); }, 1, {}},
    {"part of a graph", [](const int *g) { PutGraphRectUnlocked(100, 100, 4, 6, 16, 20, g[0], 1, 0); }, 1, {}},
    {"chip map", [](const int *g) {
         static const int map[6] = {0, 1, -1, 1, 0, 0};
         int chips[2] = {g[0], g[2]};
         DrawChipMapUnlocked(300, 50, 3, 2, map, 3, 2, chips, 1);
     }, 1, {}},
    {"subtraction", [](const int *g) {
         SetBlendModeUnlocked(BLEND_KIND_SUB, 255);
         PutGraphUnlocked(40, 40, g[0], 1);
         SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
     }, 2, {}},
    {"addition", [](const int *g) {
         SetBlendModeUnlocked(BLEND_KIND_ADD, 255);
         PutGraphUnlocked(40, 40, g[1], 1);
         SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
     }, 1, {}},
    {"half alpha", [](const int *g) {
         SetBlendModeUnlocked(BLEND_KIND_ALPHA, 128);
         PutGraphUnlocked(40, 40, g[0], 1);
         SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
     }, 2, {}},
    {"stretched twice", [](const int *g) { PutGraphStretchUnlocked(400, 200, 464, 264, g[0], 1); }, 1, {}},
    {"tiled", [](const int *g) { PutGraphTiledRectUnlocked(20, 200, 220, 330, 5, 7, 1.0, 0.0, g[0], 0); }, 1, {20, 200, 220, 330}},
};

// Pixels whose channels differ by more than slack (16-bit textures with a one-bit alpha keep five
// bits of green, which the display widens, so green may be one off everywhere).
int Compare(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, int slack)
{
    int wrong = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (a[i] == b[i]) continue;
        int d[3] = {abs((a[i] >> 11) - (b[i] >> 11)), abs(((a[i] >> 5) & 63) - ((b[i] >> 5) & 63)),
                    abs((a[i] & 31) - (b[i] & 31))};
        wrong += d[0] > slack || d[1] > slack || d[2] > slack;
    }
    return wrong;
}

struct D3DFrontTest : DrawTest {
    // Every scene over a cleared, coloured back screen; texture 1 uses texture graphs.
    std::vector<std::vector<uint16_t>> DrawScenes(int texture)
    {
        int g[3] = {MakeTestGraph(32, 32, 1, texture), MakeTestGraph(24, 40, 2, texture),
                    MakeTestGraph(32, 32, 3, texture)};
        std::vector<std::vector<uint16_t>> frames;
        for (int i = 0; i < 3; i++) {
            GraphRecord *r;
            {
                ApiLockScope lock;
                r = FindGraphRecordUnlocked(g[i]);
            }
            EXPECT_TRUE(r && r->Flags.TextureFlag == texture) << i;
        }
        for (const D3DScene &scene : Scenes) {
            {
                ApiLockScope lock;
                EraseDrawScreenUnlocked();
                PutBoxUnlocked(0, 0, 640, 480, Colour(70, 40, 90), 1);
                scene.Draw(g);
                FlushD3DBatchUnlocked();
                EndCurrentD3DScene();
            }
            frames.push_back(ReadBackScreen());
        }
        return frames;
    }
};

TEST_F(D3DFrontTest, TextureGraphsGiveTheSoftwareRenderersPixels)
{
    ASSERT_TRUE(Start(1));
    std::vector<std::vector<uint16_t>> soft = DrawScenes(0);
    Stop();
    ASSERT_TRUE(Start(0));
    if (!StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    std::vector<std::vector<uint16_t>> device = DrawScenes(1);
    ASSERT_EQ(soft.size(), device.size());
    for (size_t i = 0; i < soft.size(); i++) {
        const D3DScene &scene = Scenes[i];
        ASSERT_EQ(640u * 480u, device[i].size()) << scene.Name;
        if (IsRectEmpty(&scene.Covered)) {
            EXPECT_EQ(0, Compare(soft[i], device[i], scene.Slack)) << scene.Name;
            continue;
        }
        int outside = 0, uncovered = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                POINT p = {x, y};
                size_t k = (size_t)y * 640 + x;
                if (!PtInRect(&scene.Covered, p))
                    outside += soft[i][k] != device[i][k];
                else
                    uncovered += device[i][k] == soft[i][0];
            }
        EXPECT_EQ(0, outside) << scene.Name;
        EXPECT_EQ(0, uncovered) << scene.Name;
    }
}

// Draws a non-texture graph onto a 64 x 48 drawable graph (plain and stretched) and onto a part
// cut out of it, then that graph onto the back screen at (100, 100); returns the back screen.
std::vector<uint16_t> DrawThroughDrawableGraph(int expectTexture)
{
    int g = MakeTestGraph(32, 32, 1, 0);
    EXPECT_NE(-1, g);
    {
        ApiLockScope lock;
        int target = CreateDrawableGraphUnlocked(64, 48);
        GraphRecord *r = FindGraphRecordUnlocked(target);
        EXPECT_TRUE(r && r->Flags.TextureFlag == expectTexture);
        EXPECT_EQ(0, SelectDrawScreenUnlocked(target));
        if (expectTexture && r) {
            // The 2-D target is the first tile's texture at the tile's place in it.
            Surface3DRecord *tile = FindSurface3DRecord(r->SurfaceData[0]);
            ImageSurfaceRecord *s = tile ? FindImageSurface(tile->ImageSurface) : NULL;
            EXPECT_TRUE(s && s->Surface && DrawTargetState.Surface == s->Surface);
            if (tile) {
                EXPECT_EQ(tile->U, DrawTargetState.OffsetX);
                EXPECT_EQ(tile->V, DrawTargetState.OffsetY);
            }
        }
        EraseDrawScreenUnlocked();
        EXPECT_EQ(0, PutGraphUnlocked(8, 6, g, 1));
        EXPECT_EQ(0, PutGraphUnlocked(50, 30, g, 0)) << "clipped at the graph's edges";
        EXPECT_EQ(0, PutGraphStretchUnlocked(40, 0, 56, 16, g, 0));
        // A part cut out of the graph is a draw screen at its place in the graph's texture; a
        // draw there keeps to the part.
        int part = CutOutGraphUnlocked(20, 10, 24, 20, target);
        EXPECT_EQ(0, SelectDrawScreenUnlocked(part));
        if (expectTexture) {
            EXPECT_EQ(20, DrawTargetState.OffsetX);
            EXPECT_EQ(10, DrawTargetState.OffsetY);
        }
        EXPECT_EQ(0, PutGraphStretchUnlocked(-4, -2, 28, 30, g, 0));
        EXPECT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_BACK));
        EraseDrawScreenUnlocked();
        EXPECT_EQ(0, PutGraphUnlocked(100, 100, target, 0));
        FlushD3DBatchUnlocked();
        EndCurrentD3DScene();
    }
    return ReadBackScreen();
}

TEST_F(D3DFrontTest, TwoDDrawsLandInATextureDrawScreen)
{
    ASSERT_TRUE(Start(1));
    std::vector<uint16_t> soft = DrawThroughDrawableGraph(0);
    Stop();
    ASSERT_TRUE(Start(0));
    if (!StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    std::vector<uint16_t> device = DrawThroughDrawableGraph(1);
    ASSERT_EQ(soft.size(), device.size());
    ASSERT_EQ(640u * 480u, soft.size());
    int wrong = 0, drawn = 0;
    for (int y = 100; y < 148; y++)
        for (int x = 100; x < 164; x++) {
            wrong += soft[(size_t)y * 640 + x] != device[(size_t)y * 640 + x];
            drawn += device[(size_t)y * 640 + x] != 0;
        }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(drawn, 1000) << "the texture holds the 2-D draws";
    EXPECT_EQ(0, Compare(soft, device, 0)) << "nothing outside the graph";
}

TEST_F(D3DFrontTest, ATextureDrawScreenInAnotherPixelSizeRefusesTwoDDraws)
{
    ASSERT_TRUE(Start(0));
    if (!StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    int g = MakeTestGraph(32, 32, 1, 0);
    ApiLockScope lock;
    // An alpha draw screen is a 32-bit texture on this 16-bit display.
    SetAlphaChannelGraphsUnlocked(1);
    int target = CreateDrawableGraphUnlocked(64, 64);
    SetAlphaChannelGraphsUnlocked(0);
    GraphRecord *r = FindGraphRecordUnlocked(target);
    ASSERT_TRUE(r && r->Flags.TextureFlag);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(target));
    if (!DrawTargetState.Format || DrawTargetState.Format->PixelByte == 2) GTEST_SKIP() << "a 16-bit texture";
    EXPECT_EQ(-1, PutGraphStretchUnlocked(0, 0, 64, 64, g, 0));
    EXPECT_EQ(-1, PutGraphUnlocked(0, 0, g, 0));
    MEMIMG m;
    memset(&m, 0, sizeof(m));
    ASSERT_EQ(0, InitMemImg(&m, 64, 64, -1, 0, MEMIMG_KIND_16, 0, 0, 0));
    FillRawMemImg(&m, NULL, 0xF800);
    EXPECT_EQ(0, BltMemImgToTarget(&m)) << "a copy converts into the texture's layout";
    FreeMemImg(&m);
    int pitch;
    void *pixels;
    const ImageColorFormat *format;
    Surface3DRecord *tile = FindSurface3DRecord(r->SurfaceData[0]);
    ASSERT_NE(nullptr, tile);
    ASSERT_EQ(0, LockImageSurface(tile->ImageSurface, &pitch, &pixels, 0, NULL, &format));
    uint32_t v = ((const uint32_t *)((const char *)pixels + (size_t)(tile->V + 5) * pitch))[tile->U + 5];
    UnlockImageSurface(tile->ImageSurface, NULL);
    EXPECT_EQ(0xF80000u, v & 0xFFFFFF);
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
}

}  // namespace
