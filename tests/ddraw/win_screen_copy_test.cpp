// The draw screen copied into graphs of every storage kind, screens locked for direct access, and
// the restore of every surface. The graphs are made without textures: with Direct3D running a
// texture graph takes the device's capture instead.
#include "support/screen_fixture.h"
#include "screen_copy_scene.h"
#include "support/engine_internal.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "memimg/memimg.h"
#include <stdint.h>
#include <string.h>
#include <vector>

namespace {

const DWORD White565 = 0xFFFF;
const DWORD Red565 = 0xF800;
const DWORD Blue565 = 0x001F;
const DWORD Green565 = 0x07E0;

// The scene: red everywhere, a white box at (10, 10)-(20, 15) and a blue column at x = 30.
const struct {
    RECT Rect;
    DWORD Pixel;
} SceneParts[] = {{{0, 0, 640, 480}, Red565}, {{10, 10, 20, 15}, White565}, {{30, 0, 31, 480}, Blue565}};
void DrawScene(IDirectDrawSurface7 *surface)
{
    for (auto part : SceneParts) FillSurface(surface, &part.Rect, part.Pixel);
}
DWORD Scene(int x, int y)
{
    DWORD pixel = 0;
    for (const auto &part : SceneParts) {
        POINT p = {x, y};
        if (PtInRect(&part.Rect, p)) pixel = part.Pixel;
    }
    return pixel;
}

// The 16-bit pixels of a graph, row by row; empty when it cannot be locked.
std::vector<uint16_t> GraphPixels(int graph, int width, int height)
{
    int pitch = 0;
    void *pixels = nullptr;
    const ImageColorFormat *format = nullptr;
    std::vector<uint16_t> out;
    if (LockGraphPixels(graph, &pitch, &pixels, &format) != 0) return out;
    if (format->ColorBitDepth == 16 && format->PixelByte == 2)
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) out.push_back(((const uint16_t *)((const char *)pixels + y * pitch))[x]);
    UnlockGraphPixels(graph);
    return out;
}

void FillGraph(int graph, int width, int height, uint16_t value)
{
    int pitch = 0;
    void *pixels = nullptr;
    const ImageColorFormat *format = nullptr;
    ASSERT_EQ(0, LockGraphPixels(graph, &pitch, &pixels, &format));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) ((uint16_t *)((char *)pixels + y * pitch))[x] = value;
    UnlockGraphPixels(graph);
}

// Expects the graph to hold the scene seen from (left, top).
void ExpectScene(int graph, int left, int top)
{
    std::vector<uint16_t> got = GraphPixels(graph, 40, 20);
    ASSERT_EQ(40u * 20u, got.size());
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(Scene(x + left, y + top), got[y * 40 + x]) << "expected the scene at " << x << "," << y;
}

}  // namespace

TEST_F(ScreenTest, TheDrawScreenIsCopiedIntoSurfaceAndMemoryImageGraphs)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    DrawScene(GetBackSurface());
    struct Case {
        const char *name;
        int systemMemory;
        int memImg;
    } cases[] = {{"DirectDraw surface", 0, 0}, {"memory image", 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetGraphsInSystemMemory(c.systemMemory);
        int graph = CreateEmptyGraphEx(40, 20, 1);
        ASSERT_NE(-1, graph);
        SetGraphsInSystemMemory(0);
        ASSERT_EQ(0, CopyScreenToGraph(5, 5, 45, 25, graph, 0));
        ExpectScene(graph, 5, 5);

        // A rectangle one pixel off the graph's size, or reaching outside the draw screen,
        // copies nothing.
        FillGraph(graph, 40, 20, (uint16_t)Green565);
        const int refused[][4] = {{5, 5, 46, 25}, {5, 5, 45, 24}, {-1, 0, 39, 20}, {601, 0, 641, 20}, {0, 461, 40, 481}};
        for (const auto &r : refused)
            EXPECT_EQ(-1, CopyScreenToGraph(r[0], r[1], r[2], r[3], graph, 0)) << r[0] << "," << r[1];
        EXPECT_EQ(std::vector<uint16_t>(40 * 20, (uint16_t)Green565), GraphPixels(graph, 40, 20));
        ASSERT_EQ(0, CopyScreenToGraph(600, 460, 640, 480, graph, 0)) << "the bottom-right corner is inside";
        ReleaseGraph(graph, 0);
    }
    EXPECT_EQ(-1, CopyScreenToGraph(0, 0, 40, 20, 0x7FFF0000, 0));
}

TEST_F(ScreenTest, TheFrontScreenOfAWindowIsCopiedFromTheClientArea)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    SetWaitVSync(0);
    DrawScene(GetBackSurface());
    ASSERT_EQ(0, PresentScreen());
    FillSurface(GetBackSurface(), NULL, 0);
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_FRONT));
    int graph = CreateEmptyGraphEx(40, 20, 1);
    ASSERT_EQ(0, CopyScreenToGraph(2, 8, 42, 28, graph, 0));
    ExpectScene(graph, 2, 8);
}

TEST_F(ScreenTest, AMemoryImageDrawScreenIsCopiedIntoASurfaceGraph)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    SetGraphsInSystemMemory(1);
    SetDrawValidGraphs(1);
    int source = CreateEmptyGraphEx(40, 20, 1);
    SetGraphsInSystemMemory(0);
    SetDrawValidGraphs(0);
    ASSERT_EQ(0, SelectDrawScreen(source));
    ASSERT_EQ(0, PutBox(0, 0, 40, 20, PackColor(255, 0, 0), 1));
    ASSERT_EQ(0, PutBox(10, 10, 20, 15, PackColor(255, 255, 255), 1));
    ASSERT_EQ(0, PutBox(30, 0, 31, 20, PackColor(0, 0, 255), 1));
    int graph = CreateEmptyGraphEx(40, 20, 1);
    ASSERT_EQ(0, CopyScreenToGraph(0, 0, 40, 20, graph, 0));
    ExpectScene(graph, 0, 0);
}

TEST_F(ScreenTest, MemoryImageScreensCopyFromTheDrawTargetsImage)
{
    SetUseMemImgScreen(1);
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    ASSERT_EQ(1, IsMemImgScreenActive());
    MEMIMG &back = ScreenSurfaces.BackMemImg;
    for (const auto &part : SceneParts) {
        int rect[4] = {(int)part.Rect.left, (int)part.Rect.top, (int)part.Rect.right, (int)part.Rect.bottom};
        FillRawMemImg(&back, rect, part.Pixel);
    }
    int graph = CreateEmptyGraph(40, 20);
    ASSERT_EQ(0, CopyScreenToGraph(5, 5, 45, 25, graph, 0));
    ExpectScene(graph, 5, 5);
    EXPECT_EQ(-1, CopyScreenToGraph(5, 5, 44, 25, graph, 0));
}

TEST_F(ScreenTest, AScreenLockNestsBlocksDrawingAndEndsWithOneUnlock)
{
    int pitch = 0, pitch2 = 0;
    void *pixels = nullptr, *pixels2 = nullptr;
    const ImageColorFormat *format = nullptr;
    EXPECT_EQ(-1, LockGraphPixels(DRAW_SCREEN_BACK, &pitch, &pixels, &format)) << "nothing to lock before start";
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    FillSurface(GetBackSurface(), NULL, 0);
    EXPECT_EQ(-1, UnlockGraphPixels(DRAW_SCREEN_BACK)) << "not locked";

    ASSERT_EQ(0, LockGraphPixels(DRAW_SCREEN_BACK, &pitch, &pixels, &format));
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(16, format->ColorBitDepth);
    EXPECT_EQ(1, DrawStateBlock.ScreenLockedFlag);
    ((uint16_t *)((char *)pixels + 4 * pitch))[3] = (uint16_t)Blue565;
    EXPECT_EQ(-2, LockGraphPixels(DRAW_SCREEN_BACK, &pitch2, &pixels2, &format));
    EXPECT_EQ(pitch, pitch2);
    EXPECT_EQ(pixels, pixels2);
    // Drawing calls return at once while a screen is locked.
    EXPECT_EQ(0, PutBox(0, 0, 8, 8, PackColor(255, 255, 255), 1));

    // Two screens locked: the flag lasts until the last one is unlocked.
    ASSERT_EQ(0, LockGraphPixels(DRAW_SCREEN_WORK, &pitch2, &pixels2, &format));
    EXPECT_NE(pixels, pixels2);
    EXPECT_EQ(0, UnlockGraphPixels(DRAW_SCREEN_BACK));
    EXPECT_EQ(1, DrawStateBlock.ScreenLockedFlag);
    EXPECT_EQ(0, UnlockGraphPixels(DRAW_SCREEN_WORK));
    EXPECT_EQ(0, DrawStateBlock.ScreenLockedFlag);
    EXPECT_EQ(-1, UnlockGraphPixels(DRAW_SCREEN_BACK)) << "one unlock ended the nested lock";

    EXPECT_EQ((int)Blue565, GetScreenPixel(3, 4)) << "written through the lock";
    EXPECT_EQ(0, GetScreenPixel(1, 1)) << "the box drawn while locked was not drawn";
    ASSERT_EQ(0, LockGraphPixels(DRAW_SCREEN_FRONT, &pitch, &pixels, &format));
    EXPECT_EQ(0, UnlockGraphPixels(DRAW_SCREEN_FRONT));
}

TEST_F(ScreenTest, MemoryImageScreenLocksHandOutTheScreenImages)
{
    SetUseMemImgScreen(1);
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    int pitch = 0;
    void *pixels = nullptr;
    const ImageColorFormat *format = nullptr;
    ASSERT_EQ(0, LockGraphPixels(DRAW_SCREEN_BACK, &pitch, &pixels, &format));
    EXPECT_EQ(ScreenSurfaces.BackMemImg.Pixels, pixels);
    EXPECT_EQ(ScreenSurfaces.BackMemImg.Pitch, pitch);
    EXPECT_EQ(ScreenSurfaces.BackMemImg.ColorFormat, format);
    EXPECT_EQ(0, LockGraphPixels(DRAW_SCREEN_BACK, &pitch, &pixels, &format)) << "nothing is locked or counted";
    EXPECT_EQ(0, DrawStateBlock.ScreenLockedFlag);
    EXPECT_EQ(-1, LockGraphPixels(DRAW_SCREEN_WORK, &pitch, &pixels, &format)) << "no work surface here";
    EXPECT_EQ(0, UnlockGraphPixels(DRAW_SCREEN_BACK));

    // The front image is brought up to the display before it is handed out, and what is
    // written into it reaches the display at the unlock.
    FillRawMemImg(&ScreenSurfaces.BackMemImg, nullptr, Green565);
    ASSERT_EQ(0, PresentByCopy());
    ASSERT_EQ(1, ScreenSurfaces.FrontMemImgStale);
    ASSERT_EQ(0, LockGraphPixels(DRAW_SCREEN_FRONT, &pitch, &pixels, &format));
    EXPECT_EQ(ScreenSurfaces.FrontMemImg.Pixels, pixels);
    EXPECT_EQ(Green565, ((const uint16_t *)pixels)[0]) << "the picture on show";
    ((uint16_t *)((char *)pixels + 7 * pitch))[6] = (uint16_t)Blue565;
    EXPECT_EQ(0, UnlockGraphPixels(DRAW_SCREEN_FRONT));
    POINT corner = ClientCorner();
    EXPECT_EQ(Blue565, ReadSurfacePixel16(GetPrimarySurface(), corner.x + 6, corner.y + 7));
    EXPECT_EQ(Green565, ReadSurfacePixel16(GetPrimarySurface(), corner.x + 5, corner.y + 7));
}

TEST_F(ScreenTest, RestoringEverySurfaceReportsNoLossWhenNoneWasLost)
{
    EXPECT_EQ(-1, RestoreAllSurfaces()) << "no DirectDraw object";
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    int graph = CreateEmptyGraph(16, 16);
    ASSERT_NE(-1, graph);
    ApiLockScope lock;
    EXPECT_EQ(0, RestoreAllSurfaces());
}

namespace {

// The screen models: memory-image screens (the engine without Direct3D), and screens of DirectDraw
// surfaces with Direct3D running, where graphs are DirectDraw surfaces or textures.
enum ScreenModel { MemoryImageScreens, DirectDrawSurfaces, Direct3D };
const char *ModelName(ScreenModel m)
{
    return m == MemoryImageScreens ? "memory-image screens" : m == DirectDrawSurfaces ? "DirectDraw surfaces" : "Direct3D";
}
void ChooseModel(ScreenModel m)
{
    // Both settings outlive the engine: each start sets them.
    SetUseMemImgScreen(m == MemoryImageScreens ? 1 : 0);
    SetNotUseD3D(m == MemoryImageScreens ? 1 : 0);
}

}  // namespace

using namespace screen_copy;

// A drawable graph wider or taller than the screen, as the draw screen, copied into a graph with
// an alpha channel (a memory image unless Direct3D holds it in textures): every screen model
// copies all of it.
TEST_F(ScreenTest, DrawScreensLargerThanTheScreenAreCopiedIntoAlphaGraphsInEveryModel)
{
    for (ScreenModel model : {MemoryImageScreens, DirectDrawSurfaces, Direct3D}) {
        SCOPED_TRACE(ModelName(model));
        ChooseModel(model);
        ASSERT_TRUE(StartWindowed(640, 480, 16));
        ASSERT_EQ(model == MemoryImageScreens ? 1 : 0, IsMemImgScreenActive());
        SetUseTextureGraphs(model == Direct3D ? 1 : 0);
        const int sizes[][2] = {{800, 120}, {120, 600}, {700, 500}};
        for (const auto &size : sizes) {
            int w = size[0], h = size[1];
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            SetDrawValidGraphs(1);
            int source = CreateEmptyGraph(w, h);
            SetDrawValidGraphs(0);
            SetAlphaChannelGraphs(1);
            int graph = CreateEmptyGraph(w, h);
            SetAlphaChannelGraphs(0);
            ASSERT_GT(source, 0);
            ASSERT_GT(graph, 0);
            ExpectSceneCopied(source, graph, w, h);
        }
        EndTestEngine();
    }
}

// With Direct3D running, a 2-D drawable graph as the draw screen copied into a texture graph:
// one wider than the screen lies where the device cannot draw (in system memory), and its copy
// is read from there all the same. Taller-only and narrower ones, and a texture draw screen, beside
// them.
TEST_F(ScreenTest, TwoDDrawScreensOfAnyWidthAreCopiedIntoTextureGraphsOnDirect3D)
{
    ChooseModel(Direct3D);
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    ASSERT_NE(nullptr, GetD3DDevice());
    const int sizes[][2] = {{800, 120}, {641, 8}, {700, 500}, {1001, 777}, {120, 600}, {640, 8}, {300, 200}};
    for (const auto &size : sizes) ExpectDrawScreenCopied(size[0], size[1], 0, 1, 0);
    // Into a texture graph with an alpha channel, and from a wide texture draw screen.
    ExpectDrawScreenCopied(800, 120, 0, 1, 1);
    ExpectDrawScreenCopied(800, 120, 1, 1, 0);
}
