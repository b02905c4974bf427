// GDI drawing between engine draws, in every screen model: what the engine drew before a device
// context of the draw screen was taken lies under what GDI draws through it, and what it draws
// after the context is given back lies over it. Memory-image screens have no device context to
// give (0), and their draws stay as they were.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <string>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"

namespace {

const int Width = 640, Height = 480;

// How the engine's red is drawn before the GDI green.
enum RedKind { RED_BOX, RED_GRAPH, RED_TRIANGLES };

struct Colours {
    int Red, Green, Blue, Black;
};

Colours ScreenColours()
{
    return {PackColor(255, 0, 0), PackColor(0, 255, 0), PackColor(0, 0, 255), PackColor(0, 0, 0)};
}

void DrawRed(RedKind kind, int redGraph, int left, int top, int right, int bottom)
{
    switch (kind) {
    case RED_BOX: EXPECT_EQ(0, PutBoxFilled(left, top, right, bottom, PackColor(255, 0, 0))); break;
    case RED_GRAPH: EXPECT_EQ(0, PutGraphStretch(left, top, right, bottom, redGraph, 0)); break;
    case RED_TRIANGLES: {
        float l = (float)left, t = (float)top, r = (float)right, b = (float)bottom;
        GraphVertex2D v[6] = {{l, t, 0, 0, 255, 255, 255, 255}, {r, t, 1, 0, 255, 255, 255, 255},
                              {l, b, 0, 1, 255, 255, 255, 255}, {r, t, 1, 0, 255, 255, 255, 255},
                              {r, b, 1, 1, 255, 255, 255, 255}, {l, b, 0, 1, 255, 255, 255, 255}};
        EXPECT_EQ(0, PutGraphTriangles(v, 2, redGraph, 0));
        break;
    }
    }
}

const char *RedName(RedKind k) { return k == RED_BOX ? "a box" : k == RED_GRAPH ? "a stretched graph" : "triangles"; }

class DrawTargetDc : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    int RedGraph = -1;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzdc");
        ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
        ASSERT_TRUE(WriteBmp24("red.bmp", 16, 16, [](int, int) { return 0xFF0000u; }));
        RedGraph = ReadGraphFile("red.bmp");
        ASSERT_NE(-1, RedGraph);
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    // Red over (20, 20)-(120, 100) by the engine, GDI green over (40, 40)-(80, 80) through the
    // draw screen's device context, then the engine's blue over (70, 70)-(110, 90). Returns
    // whether a device context was given.
    bool DrawAround(RedKind kind)
    {
        EXPECT_EQ(0, PutBoxFilled(0, 0, 200, 200, PackColor(0, 0, 0)));
        DrawRed(kind, RedGraph, 20, 20, 120, 100);
        HDC dc = GetDrawTargetDC();
        if (dc) {
            RECT r = {40, 40, 80, 80};
            HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
            EXPECT_NE(0, FillRect(dc, &r, green));
            GdiFlush();
            DeleteObject(green);
            EXPECT_EQ(0, ReleaseDrawTargetDC(dc));
        }
        EXPECT_EQ(0, PutBoxFilled(70, 70, 110, 90, PackColor(0, 0, 255)));
        return dc != 0;
    }
    // The four places of the picture: the red alone, the green alone, the blue over both, and
    // the black around them.
    void ExpectPicture(bool green, const char *what)
    {
        SCOPED_TRACE(what);
        Colours c = ScreenColours();
        EXPECT_EQ(c.Red, GetScreenPixel(30, 30)) << "red only";
        EXPECT_EQ(c.Red, GetScreenPixel(100, 50)) << "red only, right of the GDI square";
        EXPECT_EQ(green ? c.Green : c.Red, GetScreenPixel(50, 50)) << "where GDI drew over the red";
        EXPECT_EQ(green ? c.Green : c.Red, GetScreenPixel(60, 75)) << "where GDI drew, left of the blue";
        EXPECT_EQ(c.Blue, GetScreenPixel(75, 75)) << "the engine's blue over the GDI green";
        EXPECT_EQ(c.Blue, GetScreenPixel(100, 85)) << "the engine's blue over the red";
        EXPECT_EQ(c.Black, GetScreenPixel(10, 10)) << "around";
    }
};

TEST_P(DrawTargetDc, GdiDrawsOverWhatCameBeforeAndUnderWhatComesAfter)
{
    ASSERT_EQ(0, SelectDrawScreen(-2));
    for (RedKind kind : {RED_BOX, RED_GRAPH, RED_TRIANGLES}) {
        bool dc = DrawAround(kind);
        // Memory-image screens have no surface to give a device context of.
        EXPECT_EQ(GetParam() != MemImg, dc);
        ExpectPicture(dc, RedName(kind));
    }
    // Twice in one frame, the second context taken right after the first is given back.
    EXPECT_EQ(0, PutBoxFilled(0, 0, 200, 200, PackColor(0, 0, 0)));
    DrawRed(RED_BOX, RedGraph, 20, 20, 120, 100);
    for (int i = 0; i < 2; i++) {
        HDC dc = GetDrawTargetDC();
        if (GetParam() == MemImg) {
            EXPECT_EQ(nullptr, dc);
            continue;
        }
        ASSERT_NE(nullptr, dc);
        RECT r = {40 + 40 * i, 40, 60 + 40 * i, 60};
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(dc, &r, green);
        DeleteObject(green);
        EXPECT_EQ(0, ReleaseDrawTargetDC(dc));
        DrawRed(RED_BOX, RedGraph, 45 + 40 * i, 45, 50 + 40 * i, 50);
    }
    Colours c = ScreenColours();
    int g = GetParam() == MemImg ? c.Red : c.Green;
    EXPECT_EQ(g, GetScreenPixel(41, 41));
    EXPECT_EQ(c.Red, GetScreenPixel(47, 47)) << "red drawn after the first context";
    EXPECT_EQ(g, GetScreenPixel(81, 41));
    EXPECT_EQ(c.Red, GetScreenPixel(87, 47)) << "red drawn after the second context";
}

TEST_P(DrawTargetDc, DrawableGraphTarget)
{
    // A drawable graph on DirectDraw surfaces has a surface of its own; on Direct3D it is a
    // texture, which gives no device context, and on memory images there is none: there the
    // engine's draws stay as they were.
    int graph = CreateDrawableGraph(200, 200);
    ASSERT_NE(-1, graph);
    ASSERT_EQ(0, SelectDrawScreen(graph));
    bool dc = DrawAround(RED_BOX);
    EXPECT_EQ(GetParam() == DirectDraw, dc);
    // The graph is read where it is put on the back screen: a texture cannot be read directly.
    ASSERT_EQ(0, SelectDrawScreen(-2));
    EXPECT_EQ(0, PutBoxFilled(0, 0, Width, Height, PackColor(0, 0, 0)));
    EXPECT_EQ(0, PutGraph(0, 0, graph, 0));
    ExpectPicture(dc, "a drawable graph");
    EXPECT_EQ(0, ReleaseGraph(graph, 0));
}

TEST_P(DrawTargetDc, SurfaceTransferSeesWhatWasDrawn)
{
    // A copy between the screens' surfaces through GDI or a blit takes what the engine drew
    // before it; memory-image screens do not draw into these surfaces.
    if (GetParam() == MemImg) GTEST_SKIP() << "the back screen is no DirectDraw surface here";
    ASSERT_EQ(0, SelectDrawScreen(-2));
    IDirectDrawSurface7 *back = GetBackSurface(), *work = GetWorkSurface();
    ASSERT_NE(nullptr, back);
    ASSERT_NE(nullptr, work);
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    ASSERT_EQ(DD_OK, work->GetSurfaceDesc(&desc));
    ASSERT_GE((int)desc.dwWidth, 100);
    ASSERT_GE((int)desc.dwHeight, 80);
    Colours c = ScreenColours();
    for (int method : {1, 0}) {
        SCOPED_TRACE(method ? "through GDI" : "by a blit");
        EXPECT_EQ(0, PutBoxFilled(0, 0, Width, Height, PackColor(0, 0, 0)));
        DrawRed(RED_GRAPH, RedGraph, 20, 20, 120, 100);
        RECT from = {20, 20, 120, 100}, whole = {0, 0, 100, 80};
        ASSERT_EQ(0, TransferSurfaceRect(work, back, 0, 0, &from, method));
        ASSERT_EQ(0, TransferSurfaceRect(back, work, 300, 200, &whole, 0));
        EXPECT_EQ(c.Red, GetScreenPixel(305, 205));
        EXPECT_EQ(c.Red, GetScreenPixel(395, 275));
        EXPECT_EQ(c.Black, GetScreenPixel(405, 285));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, DrawTargetDc, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
