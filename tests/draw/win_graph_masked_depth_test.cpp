// The Z buffer of a drawable graph under the mask, in every screen model: a graph given a Z
// buffer of its own (SetGraphZBuffer) and picked as the draw screen keeps a far square or billboard
// behind a near square whether the draws go through the mask or not, with an open mask and with
// a striped one, at sizes below, at and above the screen's; the back screen does the same.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"
#include "depth_squares.h"

namespace {

using namespace depth_squares;

const int ScreenW = 640, ScreenH = 480;
const uint32_t Grey = 0x606060;

// The draw screen: the back screen (width 0) or a drawable graph of this size with a Z buffer.
struct Target {
    const char *What;
    int W, H;
};

enum FarKind { FAR_SQUARE, FAR_BILLBOARD };

class GraphMaskedDepth : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    int RedGraph = -1, GreenGraph = -1;
    int W = ScreenW, H = ScreenH;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzgmz");
        ASSERT_TRUE(StartInModel(GetParam(), ScreenW, ScreenH));
        ReadRedAndGreenGraphs(&RedGraph, &GreenGraph);
        ASSERT_NE(-1, RedGraph);
        ASSERT_NE(-1, GreenGraph);
        ASSERT_EQ(0, StartMaskScreen());
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    void PutSquare(int graph, float w, float h, float z) { PutFacingSquare(graph, W, H, w, h, z); }
    // Where a w x h square at depth z lies on the draw screen, through the engine's own camera.
    RECT ScreenRect(float w, float h, float z) { return FacingSquareRect(W, H, w, h, z); }
};

TEST_P(GraphMaskedDepth, TheFarDrawStaysBehindTheNearSquare)
{
    const Target targets[] = {
        {"the back screen", 0, 0},
        {"a 256 x 256 graph", 256, 256},
        {"a 300 x 200 graph", 300, 200},
        {"a graph of the screen's size", ScreenW, ScreenH},
        {"a 700 x 520 graph", 700, 520},
    };
    struct Case {
        const char *What;
        FarKind Far;
        bool NearMasked, FarMasked, Striped;
    } cases[] = {
        {"both through an open mask", FAR_SQUARE, true, true, false},
        {"a billboard behind, both through an open mask", FAR_BILLBOARD, true, true, false},
        {"both through stripes", FAR_SQUARE, true, true, true},
        {"the near one unmasked, the far one through an open mask", FAR_SQUARE, false, true, false},
        {"the near one through stripes, the far one unmasked", FAR_SQUARE, true, false, true},
        {"nothing masked", FAR_SQUARE, false, false, false},
    };
    for (const Target &t : targets) {
        SCOPED_TRACE(t.What);
        int graph = -2;
        if (t.W) {
            graph = CreateDrawableGraph(t.W, t.H);
            ASSERT_NE(-1, graph);
            ASSERT_EQ(0, SetGraphZBuffer(graph, 1));
        }
        W = t.W ? t.W : ScreenW;
        H = t.H ? t.H : ScreenH;
        ASSERT_EQ(0, SelectDrawScreen(graph));
        ASSERT_EQ(0, SetDefaultCamera());
        RECT nearRect = ScreenRect(100, 80, -60);
        ASSERT_GT(nearRect.right - nearRect.left, 60);
        for (const Case &k : cases) {
            SCOPED_TRACE(k.What);
            EnableMask(0);
            EraseDrawScreen();
            PutBoxFilled(0, 0, W, H, PackColor(0x60, 0x60, 0x60));
            EXPECT_EQ(0, ResetMaskScreen(0));
            const unsigned char stripes[2] = {0, 255};
            if (k.Striped) EXPECT_EQ(0, MakeMaskAndPaint(0, 0, ScreenW, ScreenH, 2, 1, stripes));
            EnableZBuffer(1);
            EnableMask(k.NearMasked ? 1 : 0);
            PutSquare(RedGraph, 100, 80, -60);
            EnableMask(k.FarMasked ? 1 : 0);
            if (k.Far == FAR_SQUARE) PutSquare(GreenGraph, W * 1.5f, H * 1.5f, 100);
            else EXPECT_EQ(0, PutBillboardScaled(W / 2.0f, H / 2.0f, 100, W / 10.0, H / 10.0, GreenGraph, 0));
            EnableMask(0);
            EnableZBuffer(0);
            // A graph is read where it is put on the back screen (a texture cannot be read
            // directly), as far as the screen reaches.
            if (graph != -2) {
                ASSERT_EQ(0, SelectDrawScreen(-2));
                EXPECT_EQ(0, PutBoxFilled(0, 0, ScreenW, ScreenH, PackColor(0, 0, 0)));
                EXPECT_EQ(0, PutGraph(0, 0, graph, 0));
            }
            Picture p = ReadDrawScreen();
            if (graph != -2) {
                ASSERT_EQ(0, SelectDrawScreen(graph));
                ASSERT_EQ(0, SetDefaultCamera());
            }
            ASSERT_EQ(ScreenW, p.Width);
            int wrong = 0, green = 0, farShown = 0, closedDrawn = 0;
            std::string first;
            for (int y = nearRect.top + 2; y < nearRect.bottom - 1; y++)
                for (int x = nearRect.left + 2; x < nearRect.right - 1; x++) {
                    // Stripes close the odd columns of the mask screen (draw-screen columns).
                    bool reached = !(k.NearMasked && k.Striped && x % 2 == 1);
                    uint32_t got = p.At(x, y);
                    green += Near(got, Green);
                    if (reached == Near(got, Red)) continue;
                    if (wrong++ == 0) {
                        char text[64];
                        snprintf(text, sizeof text, "(%d, %d) is %06X", x, y, (unsigned)got);
                        first = text;
                    }
                }
            // Around the near square, within the mask screen, the far draw shows where it reached.
            int reachW = W < ScreenW ? W : ScreenW, reachH = H < ScreenH ? H : ScreenH;
            for (int y = 0; y < reachH; y++)
                for (int x = 0; x < reachW; x++) {
                    if (x >= nearRect.left - 2 && x < nearRect.right + 2 && y >= nearRect.top - 2 && y < nearRect.bottom + 2)
                        continue;
                    uint32_t got = p.At(x, y);
                    farShown += Near(got, Green);
                    if (k.FarMasked && k.Striped && x % 2 == 1) closedDrawn += !Near(got, Grey);
                }
            EXPECT_EQ(0, wrong) << "near pixels; first " << first << "; " << green << " green";
            EXPECT_GT(farShown, reachW * reachH / 8) << "the far draw around the near square";
            EXPECT_EQ(0, closedDrawn) << "pixels drawn in closed columns";
        }
        ASSERT_EQ(0, SelectDrawScreen(-2));
        if (graph != -2) EXPECT_EQ(0, ReleaseGraph(graph, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, GraphMaskedDepth, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
