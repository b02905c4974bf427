// The Z buffer under the mask, in every screen model: with the Z buffer on, a 3-D list or a
// billboard drawn behind a nearer one stays hidden behind it whether either of them goes through
// the mask or not, with an open mask and with a striped one.
#include <gtest/gtest.h>
#include <math.h>

#include <stdint.h>
#include <stdio.h>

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

const int Width = 640, Height = 480;
const uint32_t Grey = 0x606060;

// A square of world units w wide at depth z, centred on the default camera's axis.
void PutSquare(int graph, float w, float h, float z) { PutFacingSquare(graph, Width, Height, w, h, z); }

// The near square: 120 x 100 units at z = -100.
const float NearW = 120, NearH = 100, NearZ = -100;

enum FarKind { FAR_SQUARE, FAR_BILLBOARD };

void DrawFar(FarKind kind, int graph)
{
    // Both lie at z = +100, behind the near square; the square reaches past it on every side.
    if (kind == FAR_SQUARE) PutSquare(graph, 640, 480, 100);
    else EXPECT_EQ(0, PutBillboardScaled(Width / 2.0f, Height / 2.0f, 100, 4, 4, graph, 0));
}

class MaskedDepth : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    int RedGraph = -1, GreenGraph = -1;
    RECT NearRect = {0, 0, 0, 0};  // where the near square lies on the screen
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzmaskz");
        ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
        POINT origin = ClientOrigin();
        ASSERT_TRUE(origin.x != 0 || origin.y != 0) << "the client area starts at the desktop's corner";
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ReadRedAndGreenGraphs(&RedGraph, &GreenGraph);
        ASSERT_NE(-1, RedGraph);
        ASSERT_NE(-1, GreenGraph);
        ASSERT_EQ(0, SetDefaultCamera());
        NearRect = FacingSquareRect(Width, Height, NearW, NearH, NearZ);
        ASSERT_GT(NearRect.right - NearRect.left, 100);
        ASSERT_EQ(0, StartMaskScreen());
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    // A grey screen with its Z buffer cleared, the near square, then the far draw, each through
    // the mask or not; the mask open or striped (odd columns closed).
    Picture Draw(FarKind behind, bool nearMasked, bool farMasked, bool striped, bool depth = true)
    {
        EnableMask(0);
        EraseDrawScreen();
        PutBoxFilled(0, 0, Width, Height, PackColor(0x60, 0x60, 0x60));
        const unsigned char stripes[2] = {0, 255};
        EXPECT_EQ(0, ResetMaskScreen(0));
        if (striped) {
            EXPECT_EQ(0, MakeMaskAndPaint(0, 0, Width, Height, 2, 1, stripes));
        }
        EnableZBuffer(depth ? 1 : 0);
        EnableMask(nearMasked ? 1 : 0);
        PutSquare(RedGraph, NearW, NearH, NearZ);
        EnableMask(farMasked ? 1 : 0);
        DrawFar(behind, GreenGraph);
        EnableMask(0);
        EnableZBuffer(0);
        return ReadDrawScreen();
    }
    // Pixels of the near square (a pixel and a half inside its edges) that do not show what
    // reached them: red where the near draw reached, else not red.
    int NearPixelsWrong(const Picture &p, bool nearMasked, bool striped, int *greenCount, std::string *first)
    {
        int wrong = 0;
        *greenCount = 0;
        for (int y = NearRect.top + 2; y < NearRect.bottom - 1; y++)
            for (int x = NearRect.left + 2; x < NearRect.right - 1; x++) {
                bool reached = !(nearMasked && striped && x % 2 == 1);
                uint32_t got = p.At(x, y);
                *greenCount += Near(got, Green);
                if (reached == Near(got, Red)) continue;
                if (wrong++ == 0) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d, %d) is %06X", x, y, (unsigned)got);
                    *first = text;
                }
            }
        return wrong;
    }
};

TEST_P(MaskedDepth, FarDrawsStayBehindTheNearSquare)
{
    // Without the depth test the far draws do cover the near square: the scene tells the two apart.
    for (FarKind behind : {FAR_SQUARE, FAR_BILLBOARD}) {
        Picture p = Draw(behind, false, false, false, false);
        ASSERT_EQ(Width, p.Width);
        int green = 0;
        std::string first;
        NearPixelsWrong(p, false, false, &green, &first);
        EXPECT_GT(green, 1500) << "far kind " << behind << " drawn without the Z buffer";
    }
    struct Case {
        const char *What;
        FarKind Far;
        bool NearMasked, FarMasked, Striped;
    } cases[] = {
        {"square behind, both through an open mask", FAR_SQUARE, true, true, false},
        {"billboard behind, both through an open mask", FAR_BILLBOARD, true, true, false},
        {"square behind, both through stripes", FAR_SQUARE, true, true, true},
        {"billboard behind, both through stripes", FAR_BILLBOARD, true, true, true},
        {"square behind through stripes, the near one unmasked", FAR_SQUARE, false, true, true},
        {"billboard behind through an open mask, the near one unmasked", FAR_BILLBOARD, false, true, false},
        {"square behind unmasked, the near one through stripes", FAR_SQUARE, true, false, true},
        {"nothing masked", FAR_SQUARE, false, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.What);
        Picture p = Draw(k.Far, k.NearMasked, k.FarMasked, k.Striped);
        ASSERT_EQ(Width, p.Width);
        int green = 0;
        std::string first;
        EXPECT_EQ(0, NearPixelsWrong(p, k.NearMasked, k.Striped, &green, &first))
            << "first " << first << "; " << green << " green pixels";
        // Where the behind draw reaches, past the near square, it shows; closed columns keep grey.
        int farShown = 0, closedDrawn = 0;
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) {
                if (x >= NearRect.left - 2 && x < NearRect.right + 2 && y >= NearRect.top - 2 && y < NearRect.bottom + 2)
                    continue;
                uint32_t got = p.At(x, y);
                farShown += Near(got, Green);
                if (k.FarMasked && k.Striped && x % 2 == 1) closedDrawn += !Near(got, Grey);
            }
        if (k.Far == FAR_SQUARE) EXPECT_GT(farShown, 20000) << "the behind square around the near one";
        EXPECT_EQ(0, closedDrawn) << "pixels drawn in closed columns";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, MaskedDepth, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

// What a frame may do between the two 3-D draws: the mask switched on and off, reset, stopped and
// started again, another draw screen picked with the mask on, 2-D draws and text through the mask,
// and a mode change with the mask on. The far square stays hidden behind the near one throughout.
struct Between {
    const char *What;
    void (*Do)(int graph, int drawable);
};

const Between Betweens[] = {
    {"nothing", [](int, int) {}},
    {"the mask switched off and on three times", [](int, int) {
         for (int i = 0; i < 3; i++) EnableMask(0), EnableMask(1);
     }},
    {"the mask reset open", [](int, int) { ResetMaskScreen(0); }},
    {"the mask screen stopped and started again", [](int, int) {
         StopMaskScreen();
         StartMaskScreen();
         ResetMaskScreen(0);
         EnableMask(1);
     }},
    {"a 2-D graph and a box through the mask", [](int graph, int) {
         PutGraph(5, 5, graph, 0);
         PutBoxFilled(30, 5, 40, 15, PackColor(0x60, 0x60, 0x60));
     }},
    {"text through the mask", [](int, int) { PutText(5, 5, "masked text\nline two", PackColor(0x60, 0x60, 0x60), 0); }},
    {"text subtracted through the mask", [](int, int) {
         SetBlendMode(3, 255);
         PutText(5, 5, "subtracted", PackColor(0x10, 0x10, 0x10), 0);
         PutTextVertical(5, 40, "vertical", PackColor(0x10, 0x10, 0x10), 0);
         SetBlendMode(0, 255);
     }},
    {"a drawable graph picked and drawn to with the mask on", [](int graph, int drawable) {
         SelectDrawScreen(drawable);
         PutGraph(0, 0, graph, 0);
         PutText(0, 0, "x", PackColor(0xFF, 0xFF, 0xFF), 0);
         SelectDrawScreen(-2);
     }},
};

class MaskedDepthBetween : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzmaskzb"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

TEST_P(MaskedDepthBetween, TheFarSquareStaysBehindWhateverComesBetween)
{
    ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
    ASSERT_TRUE(WriteBmp24("red.bmp", 16, 16, [](int, int) { return Red; }));
    ASSERT_TRUE(WriteBmp24("green.bmp", 16, 16, [](int, int) { return Green; }));
    for (int modeChange = 0; modeChange < 2; modeChange++) {
        SCOPED_TRACE(modeChange ? "after a mode change with the mask on" : "as started");
        ASSERT_EQ(0, SelectDrawScreen(-2));
        if (!modeChange) ASSERT_EQ(0, StartMaskScreen());
        else {
            EnableMask(1);
            SetScreenMode(Width, Height, 16, 60);
            for (int i = 0; i < 5; i++) ProcessMessage();
            ASSERT_EQ(0, SelectDrawScreen(-2));
        }
        int red = ReadGraphFile("red.bmp"), green = ReadGraphFile("green.bmp"), drawable = CreateDrawableGraph(64, 64);
        ASSERT_NE(-1, red);
        ASSERT_NE(-1, green);
        ASSERT_NE(-1, drawable);
        ASSERT_EQ(0, SetDefaultCamera());
        RECT nearRect = FacingSquareRect(Width, Height, NearW, NearH, NearZ);
        for (const Between &b : Betweens)
            for (int farMasked = 0; farMasked < 2; farMasked++) {
                SCOPED_TRACE(b.What);
                SCOPED_TRACE(farMasked ? "far square masked" : "far square unmasked");
                EnableMask(0);
                EraseDrawScreen();
                ResetMaskScreen(0);
                EnableZBuffer(1);
                EnableMask(1);
                PutSquare(red, NearW, NearH, NearZ);
                b.Do(green, drawable);
                EnableMask(farMasked);
                PutSquare(green, 640, 480, 100);
                EnableMask(0);
                EnableZBuffer(0);
                Picture p = ReadDrawScreen();
                ASSERT_EQ(Width, p.Width);
                int wrong = 0, farShown = 0;
                for (int yy = nearRect.top + 2; yy < nearRect.bottom - 1; yy++)
                    for (int xx = nearRect.left + 2; xx < nearRect.right - 1; xx++)
                        if (!Near(p.At(xx, yy), Red) && wrong++ < 2)
                            ADD_FAILURE() << "(" << xx << ", " << yy << ") is " << std::hex << p.At(xx, yy);
                for (int yy = 100; yy < Height; yy++)
                    for (int xx = 0; xx < Width; xx++)
                        if (xx < nearRect.left - 2 || xx >= nearRect.right + 2 || yy < nearRect.top - 2 || yy >= nearRect.bottom + 2)
                            farShown += Near(p.At(xx, yy), Green);
                EXPECT_EQ(0, wrong) << "near pixels not red";
                EXPECT_GT(farShown, 20000) << "the far square around the near one";
            }
        ReleaseGraph(red, 0);
        ReleaseGraph(green, 0);
        ReleaseGraph(drawable, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, MaskedDepthBetween, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
