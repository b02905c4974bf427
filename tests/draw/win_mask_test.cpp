// Drawing through the mask screen on memory-image screens and on DirectDraw surfaces: an open mask
// changes nothing but the pixels drawn in the key colour, a closed one keeps everything out, and a
// striped one lets the draw through column by column.
#include "support/draw_fixture.h"

#include <functional>
#include <string>

#include "support/engine_internal.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_state.h"
#include "graphics/mask.h"
#include "graphics/polygon.h"
#include "graphics/shapes.h"

namespace {

unsigned Colour(int r, int g, int b) { return (unsigned)PackColorUnlocked(r, g, b); }

// Draws that do not overlap, so each pixel is the work of one draw at most.
void DrawScene(const int *g)
{
    PutGraphUnlocked(10, 10, g[0], 1);
    PutGraphUnlocked(60, 10, g[0], 0);  // its black disc is the mask's key colour
    PutGraphStretchUnlocked(120, 10, 200, 60, g[1], 1);
    PutGraphRotateUnlocked(300, 60, 1.0, 0.5, g[0], 1, 0);
    PutBoxUnlocked(10, 120, 80, 180, Colour(255, 0, 0), 1);
    PutLineUnlocked(100, 120, 200, 200, Colour(0, 255, 0));
    PutCircleUnlocked(260, 160, 30, Colour(0, 0, 255), 1);
    SetBlendModeUnlocked(1, 128);
    PutBoxUnlocked(320, 120, 400, 200, Colour(255, 255, 0), 1);
    PutGraphUnlocked(420, 120, g[1], 1);
    SetBlendModeUnlocked(0, 255);
    PutTriangleUnlocked(20, 300, 120, 320, 60, 420, Colour(200, 100, 50), 1);
    PutGraphQuadUnlocked(400, 300, 500, 320, 520, 420, 380, 400, g[0], 1);
    const GraphVertex2D corners[6] = {
        {540, 200, 0, 0, 255, 255, 255, 255}, {620, 210, 1, 0, 255, 255, 255, 255},
        {550, 280, 0, 1, 255, 255, 255, 255}, {620, 210, 1, 0, 255, 255, 255, 255},
        {550, 280, 0, 1, 255, 255, 255, 255}, {630, 290, 1, 1, 255, 255, 255, 255}};
    PutGraphTrianglesUnlocked(corners, 2, g[1], 1);
    // A tall oval reaches past its y radius; a tiled rectangle given right to left.
    PutOvalUnlocked(634, 240, 1, 119, Colour(255, 128, 0), 0);
    PutGraphTiledRectUnlocked(630, 110, 460, 20, 3, 5, 1.0, 0.0, g[1], 1);
    // Box outlines with their corners given right to left, bottom to top, or only right to left;
    // quads whose largest corner is a pixel drawn.
    PutBoxFrameUnlocked(360, 280, 160, 220, Colour(0, 255, 255));
    PutBoxFrameUnlocked(300, 430, 140, 470, Colour(255, 0, 255));
    PutGraphQuadUnlocked(540, 300, 571, 300, 571, 331, 540, 331, g[0], 0);
    PutGraphQuadFUnlocked(540.0f, 350.0f, 571.0f, 350.0f, 571.0f, 381.0f, 540.0f, 381.0f, g[0], 0);
}

// The ground is drawn with the mask switched off, the scene through it when it is active.
std::vector<uint16_t> DrawFrame(const int *g, bool scene)
{
    {
        ApiLockScope lock;
        int request = IsMaskEnabledUnlocked();
        EnableMaskUnlocked(0);
        EraseDrawScreenUnlocked();
        PutBoxUnlocked(0, 0, 640, 480, Colour(70, 40, 90), 1);
        EnableMaskUnlocked(request);
        if (scene) DrawScene(g);
        // What the 3-D device still holds is drawn before the back screen is read.
        FlushD3DBatchUnlocked();
        EndCurrentD3DScene();
    }
    return ReadBackScreen();
}

// The first pixel that differs, as "x,y", for the failure message.
std::string FirstDifference(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) return std::to_string(i % 640) + "," + std::to_string(i / 640);
    return "none";
}

size_t Differences(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

void CheckMaskedDrawing(int memImg, int texture = 0)
{
    int g[2] = {MakeTestGraph(32, 32, 1, texture), MakeTestGraph(24, 40, 2, texture)};
    ASSERT_NE(-1, g[0]);
    ASSERT_NE(-1, g[1]);
    std::vector<uint16_t> ground = DrawFrame(g, false);
    std::vector<uint16_t> plain = DrawFrame(g, true);
    ASSERT_EQ(640u * 480u, plain.size());
    ASSERT_GT(Differences(ground, plain), 10000u) << "the scene draws";

    // What an open mask gives: every drawn pixel but those of the key colour (black).
    std::vector<uint16_t> open = plain;
    size_t keyed = 0;
    for (size_t i = 0; i < open.size(); i++)
        if (open[i] == 0) open[i] = ground[i], keyed++;
    ASSERT_GT(keyed, 50u) << "some pixels are drawn in the key colour";

    EXPECT_EQ(-1, EnableMask(1)) << "no mask screen yet";
    ASSERT_EQ(0, StartMaskScreen());
    EXPECT_EQ(1, IsMaskEnabled());
    {
        ApiLockScope lock;
        ASSERT_EQ(1, DrawStateBlock.MaskActive);
        EXPECT_EQ(memImg ? 1 : 0, QueryMaskMemImgUnlocked() != nullptr);
        EXPECT_EQ(memImg ? 0 : 1, QueryMaskSurfaceUnlocked() != nullptr);
    }
    std::vector<uint16_t> masked = DrawFrame(g, true);
    EXPECT_EQ(Crc32(open.data(), open.size() * 2), Crc32(masked.data(), masked.size() * 2))
        << Differences(open, masked) << " pixels differ from the unmasked scene, first at "
        << FirstDifference(open, masked);

    ASSERT_EQ(0, ResetMaskScreen(1));
    std::vector<uint16_t> closed = DrawFrame(g, true);
    EXPECT_EQ(0u, Differences(ground, closed)) << "nothing drawn reaches the target";

    // Odd columns closed; after SetMaskReverse(1) the even ones.
    const unsigned char stripes[2] = {0, 255};
    ASSERT_EQ(0, MakeMaskAndPaint(0, 0, 640, 480, 2, 1, stripes));
    for (int reverse = 0; reverse < 2; reverse++) {
        SetMaskReverse(reverse);
        std::vector<uint16_t> striped = DrawFrame(g, true);
        std::vector<uint16_t> expected = open;
        for (size_t i = 0; i < expected.size(); i++)
            if ((int)(i % 640 % 2) != reverse) expected[i] = ground[i];
        EXPECT_EQ(0u, Differences(expected, striped)) << "reverse " << reverse;
    }
    SetMaskReverse(0);

    // A flood fill goes through the mask as well.
    DrawFrame(g, false);
    unsigned blue;
    {
        ApiLockScope lock;
        blue = Colour(0, 0, 255);
    }
    ASSERT_EQ(0, FloodFillScreen(5, 5, (int)blue, -1));
    std::vector<uint16_t> filled = ReadBackScreen();
    std::vector<uint16_t> expected = ground;
    for (size_t i = 0; i < expected.size(); i += 2) expected[i] = (uint16_t)blue;
    EXPECT_EQ(0u, Differences(expected, filled)) << "first at " << FirstDifference(expected, filled);

    // Switched off, the draw reaches the target unmasked again.
    ASSERT_EQ(0, EnableMask(0));
    EXPECT_EQ(0u, Differences(plain, DrawFrame(g, true)));
    EXPECT_EQ(0, StopMaskScreen());
    EXPECT_EQ(-1, ResetMaskScreen(0));
}

TEST_F(DrawTest, MaskScreenOnMemoryImages)
{
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(IsMemImgScreenActiveUnlocked());
    CheckMaskedDrawing(1);
}

TEST_F(DrawTest, MaskScreenOnSurfaces)
{
    ASSERT_TRUE(Start(0));
    ASSERT_FALSE(IsMemImgScreenActiveUnlocked());
    CheckMaskedDrawing(0);
}

// Texture graphs and shapes drawn by the 3-D device into the mask surface.
TEST_F(DrawTest, MaskScreenOnDirect3D)
{
    ASSERT_TRUE(Start(0));
    if (!StartDirect3D()) GTEST_SKIP() << "no 3-D device";
    CheckMaskedDrawing(0, 1);
}

// The same scene with 2-D graphs while Direct3D runs: the device hands them to the software draws,
// whose quads fill their largest corner pixel (the device's own quads leave it out).
TEST_F(DrawTest, MaskScreenOnDirect3DWithTwoDGraphs)
{
    ASSERT_TRUE(Start(0));
    if (!StartDirect3D()) GTEST_SKIP() << "no 3-D device";
    CheckMaskedDrawing(0, 0);
}

// Draws whose bound is easy to get one pixel short, each alone: graphs at fractional places and
// stretched to fractional corners (the device fills the pixel under the far edge), and a chip
// map whose chips differ in size.
struct BoundCase {
    const char *Name;
    std::function<void(const int *g)> Draw;
};
const BoundCase BoundCases[] = {
    {"PutGraphF at (100.6, 100.6)", [](const int *g) { PutGraphFUnlocked(100.6f, 100.6f, g[0], 1); }},
    {"PutGraphF at (300.4, 50.5)", [](const int *g) { PutGraphFUnlocked(300.4f, 50.5f, g[0], 1); }},
    {"PutGraphF at (-0.6, 300.7)", [](const int *g) { PutGraphFUnlocked(-0.6f, 300.7f, g[0], 1); }},
    {"PutGraphF at (615.5, 455.5)", [](const int *g) { PutGraphFUnlocked(615.5f, 455.5f, g[0], 1); }},
    {"PutGraphStretchF (100.5, 100.5)-(200.9, 200.9)",
     [](const int *g) { PutGraphStretchFUnlocked(100.5f, 100.5f, 200.9f, 200.9f, g[0], 1); }},
    {"PutGraphStretchF (120.5, 10.5)-(639.9, 479.9)",
     [](const int *g) { PutGraphStretchFUnlocked(120.5f, 10.5f, 639.9f, 479.9f, g[1], 1); }},
    {"PutGraphStretchF corners reversed (300.9, 300.9)-(200.5, 250.5)",
     [](const int *g) { PutGraphStretchFUnlocked(300.9f, 300.9f, 200.5f, 250.5f, g[0], 1); }},
    {"PutGraphStretchF (10.2, 20.7)-(90.6, 60.3)",
     [](const int *g) { PutGraphStretchFUnlocked(10.2f, 20.7f, 90.6f, 60.3f, g[1], 1); }},
    {"DrawChipMap, larger chips in the last column and row",
     [](const int *g) {
         // 3 x 3 cells at steps of the first chip's 24 x 40; chip 1 (32 x 32) is wider and chip 2
         // (24 x 56) taller than the first.
         const int map[9] = {0, 0, 1, 0, 0, 1, 2, 2, 1};
         const int chips[3] = {g[1], g[0], g[2]};
         DrawChipMapUnlocked(200, 200, 3, 3, map, 3, 3, chips, 1);
     }},
    {"DrawChipMap, a wider chip in the last cell only",
     [](const int *g) {
         const int map[4] = {0, 0, 0, 1};
         const int chips[2] = {g[1], g[0]};
         DrawChipMapUnlocked(400, 300, 2, 2, map, 2, 2, chips, 1);
     }},
};

// Each case through an open mask gives what it gives without the mask, but for the pixels drawn
// in the key colour.
void CheckBoundsThroughAnOpenMask(int texture)
{
    int g[3] = {MakeTestGraph(32, 32, 1, texture), MakeTestGraph(24, 40, 2, texture), MakeTestGraph(24, 56, 3, texture)};
    for (int h : g) ASSERT_NE(-1, h);
    ASSERT_EQ(0, StartMaskScreen());
    for (const BoundCase &c : BoundCases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(0, EnableMask(0));
        std::vector<uint16_t> ground = DrawFrame(g, false);
        std::vector<uint16_t> plain = ::DrawFrame([&] {
            PutBoxUnlocked(0, 0, 640, 480, Colour(70, 40, 90), 1);
            c.Draw(g);
        });
        ASSERT_EQ(0, EnableMask(1));
        std::vector<uint16_t> masked = ::DrawFrame([&] {
            EnableMaskUnlocked(0);
            PutBoxUnlocked(0, 0, 640, 480, Colour(70, 40, 90), 1);
            EnableMaskUnlocked(1);
            ASSERT_EQ(1, DrawStateBlock.MaskActive);
            c.Draw(g);
        });
        ASSERT_EQ(640u * 480u, masked.size());
        ASSERT_GT(Differences(ground, plain), 300u) << "the case draws";
        std::vector<uint16_t> open = plain;
        for (size_t i = 0; i < open.size(); i++)
            if (open[i] == 0) open[i] = ground[i];
        EXPECT_EQ(0u, Differences(open, masked)) << "pixels lost through the open mask, first at "
                                                 << FirstDifference(open, masked);
    }
    EXPECT_EQ(0, StopMaskScreen());
}

TEST_F(DrawTest, DrawsThatReachAPixelPastTheirCornersPassAnOpenMaskOnMemoryImages)
{
    ASSERT_TRUE(Start(1));
    CheckBoundsThroughAnOpenMask(0);
}

TEST_F(DrawTest, DrawsThatReachAPixelPastTheirCornersPassAnOpenMaskOnSurfaces)
{
    ASSERT_TRUE(Start(0));
    CheckBoundsThroughAnOpenMask(0);
}

TEST_F(DrawTest, DrawsThatReachAPixelPastTheirCornersPassAnOpenMaskOnDirect3D)
{
    ASSERT_TRUE(Start(0));
    if (!StartDirect3D()) GTEST_SKIP() << "no 3-D device";
    {
        SCOPED_TRACE("texture graphs");
        CheckBoundsThroughAnOpenMask(1);
    }
    SCOPED_TRACE("2-D graphs");
    CheckBoundsThroughAnOpenMask(0);
}

// The mask screen lives with the screen: a mode switch ends it, and a DirectDraw reset gives it
// back empty.
TEST_F(DrawTest, MaskScreenAcrossResetAndModeSwitch)
{
    ASSERT_TRUE(Start(0));
    ASSERT_EQ(0, StartMaskScreen());
    ASSERT_EQ(0, ResetMaskScreen(1));
    ASSERT_EQ(0, ResetDirectDraw());
    {
        ApiLockScope lock;
        ASSERT_NE(nullptr, MaskScreen.Buffer);
        EXPECT_EQ(0, MaskScreen.Buffer[0]) << "empty after the reset";
        EXPECT_NE(nullptr, QueryMaskSurfaceUnlocked());
        EXPECT_EQ(1, DrawStateBlock.MaskActive);
    }
    int mask = NewMask(4, 4);
    ASSERT_NE(-1, mask);
    ASSERT_EQ(0, SetUseDirectDrawScreen(0));
    ApiLockScope lock;
    EXPECT_EQ(nullptr, MaskScreen.Buffer) << "a mode switch ends the mask screen";
    EXPECT_EQ(0, DrawStateBlock.MaskActive);
    EXPECT_EQ(1, IsMaskEnabledUnlocked()) << "the graph system's start asks for the mask again";
    EXPECT_EQ(-1, FreeMaskUnlocked(mask)) << "and frees the masks";
}

// The window's picture as 16-bit pixels, read from the primary surface over the client area.
std::vector<uint16_t> ReadWindow()
{
    std::vector<uint16_t> pixels;
    ApiLockScope lock;
    IDirectDrawSurface7 *primary = ScreenSurfaces.Primary;
    POINT corner = {0, 0};
    ClientToScreen(WndSettings.MainWindow, &corner);
    RECT r = {corner.x, corner.y, corner.x + 640, corner.y + 480};
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (!primary || FAILED(primary->Lock(&r, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return pixels;
    if (desc.ddpfPixelFormat.dwRGBBitCount == 16)
        for (int y = 0; y < 480; y++) {
            const uint16_t *row = (const uint16_t *)((const char *)desc.lpSurface + y * desc.lPitch);
            pixels.insert(pixels.end(), row, row + 640);
        }
    primary->Unlock(&r);
    return pixels;
}

// A masked draw on the front screen of a window: it lands in the client area, and what the window
// showed stays where the draw leaves pixels out (its key-coloured disc), also right after a
// present, when the front memory image has not yet been read back from the window.
void CheckFrontScreen(int memImg)
{
    int g = MakeTestGraph(32, 32, 1);
    ASSERT_NE(-1, g);
    uint16_t red;
    {
        // Green on the front, then red on the back presented over it.
        ApiLockScope lock;
        SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
        PutBoxUnlocked(0, 0, 640, 480, Colour(0, 255, 0), 1);
        SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
        red = (uint16_t)Colour(255, 0, 0);
        PutBoxUnlocked(0, 0, 640, 480, red, 1);
    }
    ASSERT_EQ(0, PresentScreen());
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_FRONT));
    ASSERT_EQ(0, StartMaskScreen());
    ASSERT_EQ(0, PutGraph(100, 100, g, 1));
    std::vector<uint16_t> window = ReadWindow();
    ASSERT_EQ(640u * 480u, window.size());
    EXPECT_EQ(red, window[116 * 640 + 116]) << "the disc shows the window's red";
    EXPECT_EQ(red, window[99 * 640 + 99]);
    EXPECT_EQ(red, window[132 * 640 + 132]);
    EXPECT_NE(red, window[100 * 640 + 100]) << "the graph is drawn in the client area, mode " << memImg;
    EXPECT_NE(0, window[100 * 640 + 100]);
}

TEST_F(DrawTest, MaskedDrawOnTheFrontScreenOfMemoryImages)
{
    ASSERT_TRUE(Start(1));
    CheckFrontScreen(1);
}

TEST_F(DrawTest, MaskedDrawOnTheFrontScreenOfSurfaces)
{
    ASSERT_TRUE(Start(0));
    CheckFrontScreen(0);
}

// A drawable graph larger than the screen as draw screen: the masked draw reaches the part that
// lies over the mask screen, and nothing is written past the mask screen's edges.
void CheckLargeDrawScreen()
{
    ApiLockScope lock;
    // A 2-D graph: with Direct3D a texture graph of this size would be cut into several tiles.
    SetDrawValidGraphsUnlocked(1);
    int big = CreateEmptyGraphExUnlocked(800, 600, 1);
    SetDrawValidGraphsUnlocked(0);
    ASSERT_NE(-1, big);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(big));
    EnableMaskUnlocked(0);
    PutBoxUnlocked(0, 0, 800, 600, Colour(70, 40, 90), 1);
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    ASSERT_EQ(1, DrawStateBlock.MaskActive);
    unsigned red = Colour(255, 0, 0);
    PutBoxUnlocked(600, 400, 800, 600, red, 1);
    PutLineUnlocked(630, 470, 790, 590, red);
    int pitch = 0;
    void *pixels = NULL;
    const ImageColorFormat *format = NULL;
    ASSERT_EQ(0, LockGraphPixelsUnlocked(big, &pitch, &pixels, &format));
    ASSERT_EQ(16, format->ColorBitDepth);
    auto at = [&](int x, int y) { return ((const uint16_t *)((const char *)pixels + (size_t)y * pitch))[x]; };
    EXPECT_EQ((uint16_t)red, at(600, 400));
    EXPECT_EQ((uint16_t)red, at(639, 479));
    EXPECT_NE((uint16_t)red, at(640, 479)) << "beyond the mask screen nothing is drawn";
    EXPECT_NE((uint16_t)red, at(700, 550));
    UnlockGraphPixelsUnlocked(big);
    StopMaskScreenUnlocked();
}

TEST_F(DrawTest, DrawScreenLargerThanTheMaskScreen)
{
    ASSERT_TRUE(Start(1));
    CheckLargeDrawScreen();
    Stop();
    ASSERT_TRUE(Start(0));
    CheckLargeDrawScreen();
}

// A texture draw screen under a striped mask: the 3-D device draws into the mask surface, and the
// passes convert to and from the texture's own layout. The texture is then shown on the back
// screen and compared with the same draws made without a mask.
// scene 0: the ground alone; 1: the draws; 2: the draws through stripes. alpha 1 makes the draw
// screen a 32-bit texture, which the passes reach by conversion.
std::vector<uint16_t> DrawIntoTexture(int g, int scene, int alpha)
{
    {
        ApiLockScope lock;
        SetAlphaChannelGraphsUnlocked(alpha);
        int target = CreateDrawableGraphUnlocked(64, 48);
        SetAlphaChannelGraphsUnlocked(0);
        EXPECT_EQ(0, SelectDrawScreenUnlocked(target));
        EXPECT_EQ(1, FindGraphRecordUnlocked(target)->Flags.TextureFlag);
        if (alpha) {
            EXPECT_NE(nullptr, DrawTargetState.Format) << "a layout of its own";
        }
        EnableMaskUnlocked(0);
        EraseDrawScreenUnlocked();
        PutBoxUnlocked(0, 0, 64, 48, Colour(70, 40, 90), 1);
        EnableMaskUnlocked(1);
        if (scene == 2) {
            const unsigned char stripes[2] = {0, 255};
            MakeMaskAndPaintUnlocked(0, 0, 64, 48, 2, 1, stripes);
        }
        if (scene) {
            PutGraphUnlocked(8, 6, g, 1);
            PutGraphStretchUnlocked(30, 4, 62, 44, g, 0);
        }
        EnableMaskUnlocked(0);
        SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
        EraseDrawScreenUnlocked();
        PutGraphUnlocked(100, 100, target, 0);
        EnableMaskUnlocked(1);
        FlushD3DBatchUnlocked();
        EndCurrentD3DScene();
    }
    return ReadBackScreen();
}

void CheckTextureDrawScreen(int alpha)
{
    int g = MakeTestGraph(32, 32, 1, 1);
    ASSERT_NE(-1, g);
    ASSERT_EQ(0, StartMaskScreen());
    std::vector<uint16_t> ground = DrawIntoTexture(g, 0, alpha);
    std::vector<uint16_t> open = DrawIntoTexture(g, 1, alpha);
    std::vector<uint16_t> striped = DrawIntoTexture(g, 2, alpha);
    ASSERT_EQ(640u * 480u, striped.size());
    int drawn = 0, wrong = 0;
    for (int y = 100; y < 148; y++)
        for (int x = 100; x < 164; x++) {
            size_t i = (size_t)y * 640 + x;
            uint16_t want = (x - 100) % 2 == 0 && open[i] != 0 ? open[i] : ground[i];
            wrong += striped[i] != want;
            drawn += open[i] != ground[i];
        }
    EXPECT_GT(drawn, 500) << "the draws show in the texture";
    EXPECT_EQ(0, wrong) << "alpha " << alpha;
}

TEST_F(DrawTest, MaskOnATextureDrawScreen)
{
    ASSERT_TRUE(Start(0));
    if (!StartDirect3D()) GTEST_SKIP() << "no 3-D device";
    CheckTextureDrawScreen(0);
    CheckTextureDrawScreen(1);
}

}  // namespace
