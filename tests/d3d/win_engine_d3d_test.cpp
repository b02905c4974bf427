// Direct3D inside the running engine: started on the screens of every screen mode and ended before
// they go, brought back by a DirectDraw reset with the graphs drawable again, and the front screen
// of a window captured into a graph in desktop coordinates.
#include "engine_d3d_helpers.h"
#include "support/bmp_writer.h"

#include <d3d.h>

#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "d3d/d3d_api.h"
#include "ddraw/screen_query.h"
#include "graphics/draw_state.h"

namespace {

using EngineD3DTest = ScreenTest;

TEST_F(EngineD3DTest, DirectThreeDRunsOnTheScreensOfEveryModeAndEndsBeforeThem)
{
    ASSERT_TRUE(WriteBmp24("blocks.bmp", 16, 16, Blocks));
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    EXPECT_EQ(1, IsHardware3DInUse());
    int graph = ReadGraphFile("blocks.bmp");
    ASSERT_NE(-1, graph);
    EXPECT_EQ(1, IsTextureGraph(graph));
    EXPECT_EQ(0, PutGraph(100, 50, graph, 0));
    EXPECT_EQ(0, WrongBlockPixels(100, 50));

    ASSERT_EQ(0, SetScreenMode(800, 600, 16, -1));
    ASSERT_NE(nullptr, GetD3DDevice()) << "started again on the new screens";
    graph = ReadGraphFile("blocks.bmp");
    ASSERT_NE(-1, graph);
    EXPECT_EQ(1, IsTextureGraph(graph));
    SelectDrawScreen(DRAW_SCREEN_BACK);
    EXPECT_EQ(0, PutGraph(780, 580, graph, 0));
    EXPECT_EQ(0, WrongBlockPixels(780, 580)) << "drawn at the far corner of the larger screen";
    EXPECT_EQ(0, PresentScreen());

    ShutdownEngine();
    std::string log = ReadLog();
    EXPECT_EQ(2, CountOf(log, "Direct3D 関連の初期化は正常に終了しました\r\n"));
    EXPECT_EQ(2, CountOf(log, "Direct3D 関連の終了処理は正常に終了しました\r\n")) << "at the switch and at the end";
    size_t end3d = log.rfind("Direct3D 関連の終了処理は正常に終了しました");
    size_t surfaces = log.rfind("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました");
    ASSERT_NE(std::string::npos, end3d);
    ASSERT_NE(std::string::npos, surfaces);
    EXPECT_LT(end3d, surfaces) << "Direct3D ends before the DirectDraw object goes";
}

TEST_F(EngineD3DTest, DirectThreeDStaysOffWhenSwitchedOffOrOnMemoryImageScreens)
{
    struct Case {
        const char *Name;
        int NotUseD3D, MemImg;
    } cases[] = {{"switched off", 1, 0}, {"memory-image screens", 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        SetNotUseD3D(c.NotUseD3D);
        SetUseMemImgScreen(c.MemImg);
        ASSERT_TRUE(StartWindowed(640, 480, 16));
        EXPECT_EQ(nullptr, GetD3DDevice());
        EXPECT_EQ(0, IsHardware3DInUse());
        EXPECT_EQ(0, CountOf(ReadLog(), "Direct3D 関連の初期化を行います"));
        EndTestEngine();
    }
}

TEST_F(EngineD3DTest, AResetRebuildsTheDeviceAndLeavesGraphsAndADrawScreenGraphDrawable)
{
    ASSERT_TRUE(WriteBmp24("blocks.bmp", 16, 16, Blocks));
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    int graph = ReadGraphFile("blocks.bmp");
    int canvas = CreateDrawableGraph(32, 32);
    ASSERT_NE(-1, graph);
    ASSERT_NE(-1, canvas);
    ASSERT_EQ(1, IsTextureGraph(canvas));
    ASSERT_EQ(0, SelectDrawScreen(canvas));
    int objectsReleased = CountOf(ReadLog(), "ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました");

    ASSERT_EQ(0, ResetDirectDraw());
    std::string log = ReadLog();
    EXPECT_EQ(objectsReleased + 1, CountOf(log, "ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました")) << "a new object";
    EXPECT_EQ(1, CountOf(log, "Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました\r\n"));
    EXPECT_EQ(1, CountOf(log, "パス:")) << "the named graph is read again";
    ASSERT_NE(nullptr, GetD3DDevice());
    EXPECT_EQ(canvas, QueryDrawScreen()) << "the draw screen is kept";

    // The reloaded graph drawn into the rebuilt draw-screen graph, that graph drawn to the screen.
    EXPECT_EQ(0, EraseDrawScreen());
    EXPECT_EQ(0, PutGraph(8, 8, graph, 0));
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_BACK));
    EXPECT_EQ(0, PutGraph(200, 100, canvas, 0));
    EXPECT_EQ(0, WrongBlockPixels(208, 108));
    EXPECT_EQ(0, GetScreenPixel(200, 100)) << "the cleared part of the draw-screen graph";
    EXPECT_EQ(0, PresentScreen());
    ShutdownEngine();
    EXPECT_EQ(nullptr, GetD3DDevice());
}

// A 2-D graph in video memory as draw screen is the device's target, also after the mask switch
// that every selection makes once a mask screen exists (with the mask off; with it on, the device
// draws into the mask surface).
TEST_F(EngineD3DTest, ATwoDimensionalGraphDrawScreenIsTheDevicesTarget)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    ASSERT_EQ(0, StartMaskScreen());
    ASSERT_EQ(0, EnableMask(0));
    SetDrawValidGraphs(1);
    int canvas = CreateEmptyGraphEx(64, 32, 1);
    SetDrawValidGraphs(0);
    ASSERT_NE(-1, canvas);
    ASSERT_EQ(0, IsTextureGraph(canvas));
    ASSERT_EQ(0, SelectDrawScreen(canvas));
    IDirectDrawSurface7 *target = nullptr;
    ASSERT_EQ(DD_OK, GetD3DDevice()->GetRenderTarget(&target));
    IDirectDrawSurface7 *graphSurface = nullptr;
    {
        ApiLockScope lock;
        graphSurface = GetDrawTargetSurfaceUnlocked();
    }
    EXPECT_NE(GetBackSurface(), target);
    EXPECT_EQ(graphSurface, target);
    if (target) target->Release();
}

// A part cut out of a drawable graph shares the parent's texture: as draw screen it is drawn on at
// its place in the parent, cut to its own size, and captured from there.
TEST_F(EngineD3DTest, APartCutOutOfAGraphIsDrawnOnAndCapturedAtItsPlace)
{
    ASSERT_TRUE(WriteBmp24("blocks.bmp", 16, 16, Blocks));
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    int blocks = ReadGraphFile("blocks.bmp");
    int parent = CreateDrawableGraph(64, 64);
    ASSERT_NE(-1, blocks);
    ASSERT_EQ(1, IsTextureGraph(parent));
    int part = CutOutGraph(20, 10, 16, 16, parent);
    ASSERT_NE(-1, part);
    ASSERT_EQ(0, SelectDrawScreen(parent));
    EXPECT_EQ(0, EraseDrawScreen());
    ASSERT_EQ(0, SelectDrawScreen(part));
    EXPECT_EQ(0, PutBox(-5, -5, 40, 40, PackColor(255, 255, 255), 1));
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_BACK));
    EXPECT_EQ(0, EraseDrawScreen());
    EXPECT_EQ(0, PutGraph(100, 100, parent, 0));
    int inside = 0, outside = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int lit = GetScreenPixel(100 + x, 100 + y) != 0;
            if (x >= 20 && x < 36 && y >= 10 && y < 26) inside += lit;
            else outside += lit;
        }
    EXPECT_EQ(256, inside) << "the part's 16 x 16 pixels at (20, 10) of the parent";
    EXPECT_EQ(0, outside) << "nothing of the box outside the part";

    // The blocks drawn into the part, captured from it and drawn to the screen.
    int copy = CreateEmptyGraph(16, 16);
    ASSERT_EQ(1, IsTextureGraph(copy));
    ASSERT_EQ(0, SelectDrawScreen(part));
    EXPECT_EQ(0, PutGraph(0, 0, blocks, 0));
    EXPECT_EQ(0, CopyScreenToGraph(0, 0, 16, 16, copy, 1));
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_BACK));
    EXPECT_EQ(0, PutGraph(200, 100, copy, 0));
    EXPECT_EQ(0, WrongBlockPixels(200, 100)) << "the capture reads the part";
    EXPECT_EQ(0, PutGraph(300, 100, parent, 0));
    EXPECT_EQ(0, WrongBlockPixels(320, 110)) << "the blocks at the part's place in the parent";
}

// With a 2-D graph as draw screen the device renders into the graph's surface, and a capture
// reads it from there.
TEST_F(EngineD3DTest, ATwoDimensionalGraphDrawScreenIsCapturedFromTheGraph)
{
    ASSERT_TRUE(WriteBmp24("blocks.bmp", 16, 16, Blocks));
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    int blocks = ReadGraphFile("blocks.bmp");
    ASSERT_NE(-1, blocks);
    SetDrawValidGraphs(1);
    int canvas = CreateEmptyGraphEx(64, 32, 1);
    SetDrawValidGraphs(0);
    ASSERT_NE(-1, canvas);
    ASSERT_EQ(0, IsTextureGraph(canvas));
    int copy = CreateEmptyGraph(16, 16);
    ASSERT_EQ(1, IsTextureGraph(copy));
    ASSERT_EQ(0, SelectDrawScreen(canvas));
    EXPECT_EQ(0, EraseDrawScreen());
    EXPECT_EQ(0, PutGraph(8, 8, blocks, 0));
    EXPECT_EQ(0, CopyScreenToGraph(8, 8, 24, 24, copy, 1));
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_BACK));
    EXPECT_EQ(0, EraseDrawScreen());
    EXPECT_EQ(0, PutGraph(0, 0, copy, 0));
    EXPECT_EQ(0, WrongBlockPixels(0, 0));
}

TEST_F(EngineD3DTest, TheFrontScreenOfAWindowIsCapturedInDesktopCoordinates)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    if (!GetD3DDevice()) GTEST_SKIP() << "no Direct3D device here";
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_FRONT));
    // The blocks put straight onto the display at (100, 50) of the client area.
    POINT corner = ClientCorner();
    for (int y = 0; y < 16; y += 4)
        for (int x = 0; x < 16; x += 4) {
            uint32_t c = Blocks(x, y);
            RECT r = {corner.x + 100 + x, corner.y + 50 + y, corner.x + 104 + x, corner.y + 54 + y};
            FillSurface(GetPrimarySurface(), &r, (DWORD)PackColor((c >> 16) & 255, (c >> 8) & 255, c & 255));
        }
    int desktop = CreateEmptyGraph(16, 16), client = CreateEmptyGraph(16, 16);
    ASSERT_EQ(1, IsTextureGraph(desktop));
    // Flag 0 reads the desktop; flag 1 the draw screen (the client area).
    EXPECT_EQ(0, CopyScreenToGraph(corner.x + 100, corner.y + 50, corner.x + 116, corner.y + 66, desktop, 0));
    EXPECT_EQ(0, CopyScreenToGraph(100, 50, 116, 66, client, 1));
    EXPECT_EQ(-1, CopyScreenToGraph(100, 50, 117, 66, client, 1)) << "wider than the graph";
    int width = GetSystemMetrics(SM_CXSCREEN);
    EXPECT_EQ(-1, CopyScreenToGraph(width + 1, 0, width + 17, 16, desktop, 0)) << "past the desktop";
    std::string log = ReadLog();
    EXPECT_EQ(std::string::npos, log.find("画面取り込みに G_D3D_GetDrawScreenGraphFunction5 を使用します"))
        << "the work-surface copy refuses the desktop";

    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_BACK));
    EXPECT_EQ(0, PutGraph(0, 0, desktop, 0));
    EXPECT_EQ(0, PutGraph(20, 0, client, 0));
    EXPECT_EQ(0, WrongBlockPixels(0, 0));
    EXPECT_EQ(0, WrongBlockPixels(20, 0));
}

}  // namespace
