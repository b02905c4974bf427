// The Z buffer under the mask across what a frame may do between two 3-D draws, in every screen
// model: the mask switched on and off, reset, stopped and started again, another draw screen
// picked with the mask on, 2-D draws and text through the mask, a mode change with the mask on.
// A square drawn behind a nearer one through the mask or past it stays hidden behind it.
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

namespace {

const int Width = 640, Height = 480;
const uint32_t Red = 0xF81000, Green = 0x10F810, Grey = 0x606060;

// The comparison runs per channel and ignores the top byte. A tolerance of 12 absorbs the low bits
// a 16-bit screen drops: 0xF8 read back as 0xFF is 7 away and passes. Red and Green lie 232 apart
// in two channels, so they can't be confused.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 12) return false;
    return true;
}

// A square of world units w wide at depth z, centred on the default camera's axis.
void PutSquare(int graph, float w, float h, float z)
{
    const float cx = Width / 2.0f, cy = Height / 2.0f;
    auto v = [&](float x, float y, float u, float t) { return GraphVertex3D{x, y, z, 255, 255, 255, 255, u, t}; };
    // Two triangles share the diagonal from the right top to the left bottom. World y grows
    // upwards, so the corners at cy + h / 2 take the picture's top row, t = 0.
    GraphVertex3D q[6] = {v(cx - w / 2, cy + h / 2, 0, 0), v(cx + w / 2, cy + h / 2, 1, 0), v(cx - w / 2, cy - h / 2, 0, 1),
                          v(cx + w / 2, cy + h / 2, 1, 0), v(cx + w / 2, cy - h / 2, 1, 1), v(cx - w / 2, cy - h / 2, 0, 1)};
    EXPECT_EQ(0, PutGraphTriangles3D(q, 2, graph, 0));
}

const float NearW = 120, NearH = 100, NearZ = -100;

// Do is a plain function pointer, so the table's lambdas can't capture and get both graphs as
// arguments. A step must leave the back screen selected, the Z buffer on and the blend mode at 0,
// because the far square is drawn straight after it; the mask's on/off state is set anew by the
// test.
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
         // The 16 x 16 green graph ends at row 20, above row 100, where the count of far pixels
         // starts.
         PutGraph(5, 5, graph, 0);
         PutBoxFilled(30, 5, 40, 15, PackColor(0x60, 0x60, 0x60));
     }},
    {"text through the mask", [](int, int) { PutText(5, 5, "masked text\nline two", PackColor(0x60, 0x60, 0x60), 0); }},
    {"text subtracted through the mask", [](int, int) {
         SetBlendMode(3, 255);
         PutText(5, 5, "subtracted", PackColor(0x10, 0x10, 0x10), 0);
         PutTextVertical(5, 40, "vertical", PackColor(0x10, 0x10, 0x10), 0);
         // Without this the far square would be drawn with blend mode 3 too.
         SetBlendMode(0, 255);
     }},
    {"a drawable graph picked and drawn to with the mask on", [](int graph, int drawable) {
         SelectDrawScreen(drawable);
         PutGraph(0, 0, graph, 0);
         PutText(0, 0, "x", PackColor(0xFF, 0xFF, 0xFF), 0);
         // The far square and the read-back both use the selected screen, so the back screen has
         // to be picked again.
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
    // Both passes share one engine run: the second relies on the mask screen that the first one
    // started.
    for (int modeChange = 0; modeChange < 2; modeChange++) {
        SCOPED_TRACE(modeChange ? "after a mode change with the mask on" : "as started");
        ASSERT_EQ(0, SelectDrawScreen(-2));
        if (!modeChange) ASSERT_EQ(0, StartMaskScreen());
        else {
            EnableMask(1);
            SetScreenMode(Width, Height, 16, 60);
            // Gives the window messages that follow the mode change a chance to be handled before
            // drawing goes on.
            for (int i = 0; i < 5; i++) ProcessMessage();
            ASSERT_EQ(0, SelectDrawScreen(-2));
        }
        // Loaded anew in each pass, since the graphs are released at the end of the pass.
        int red = ReadGraphFile("red.bmp"), green = ReadGraphFile("green.bmp"), drawable = CreateDrawableGraph(64, 64);
        ASSERT_NE(-1, red);
        ASSERT_NE(-1, green);
        ASSERT_NE(-1, drawable);
        ASSERT_EQ(0, SetDefaultCamera());
        float x[2], y[2];
        for (int i = 0; i < 2; i++) {
            // Opposite corners of the near square: (260, 190, -100) for i = 0 and (380, 290, -100)
            // for i = 1.
            Vector3 p = {Width / 2.0f + (i ? NearW : -NearW) / 2, Height / 2.0f + (i ? NearH : -NearH) / 2, NearZ};
            ASSERT_EQ(0, ProjectToScreen(&p, &x[i], &y[i]));
        }
        RECT nearRect;
        // World y and screen y may run in opposite directions, so the smaller and larger values
        // are sorted out here.
        SetRect(&nearRect, (int)fminf(x[0], x[1]), (int)fminf(y[0], y[1]), (int)fmaxf(x[0], x[1]), (int)fmaxf(y[0], y[1]));
        for (const Between &b : Betweens)
            for (int farMasked = 0; farMasked < 2; farMasked++) {
                SCOPED_TRACE(b.What);
                SCOPED_TRACE(farMasked ? "far square masked" : "far square unmasked");
                // The mask goes off before the erase so that it can't hold back any pixels; the
                // second pass arrives here with it still on.
                EnableMask(0);
                EraseDrawScreen();
                ResetMaskScreen(0);
                EnableZBuffer(1);
                EnableMask(1);
                PutSquare(red, NearW, NearH, NearZ);
                b.Do(green, drawable);
                // Overrides whatever mask state the step left.
                EnableMask(farMasked);
                // Larger and drawn last, this square would cover the near one if the depth test
                // failed.
                PutSquare(green, 640, 480, 100);
                EnableMask(0);
                EnableZBuffer(0);
                Picture p = ReadDrawScreen();
                ASSERT_EQ(Width, p.Width);
                int wrong = 0, farShown = 0;
                // The inset keeps edge pixels, which the models may round differently, out of the
                // check. Every wrong pixel is counted, but just the first two of a run are
                // printed.
                for (int yy = nearRect.top + 2; yy < nearRect.bottom - 1; yy++)
                    for (int xx = nearRect.left + 2; xx < nearRect.right - 1; xx++)
                        if (!Near(p.At(xx, yy), Red) && wrong++ < 2)
                            ADD_FAILURE() << "(" << xx << ", " << yy << ") is " << std::hex << p.At(xx, yy);
                // Counts green outside the near square with a two-pixel margin, from row 100 down
                // to keep clear of the green graph that a step draws at the top.
                for (int yy = 100; yy < Height; yy++)
                    for (int xx = 0; xx < Width; xx++)
                        if (xx < nearRect.left - 2 || xx >= nearRect.right + 2 || yy < nearRect.top - 2 || yy >= nearRect.bottom + 2)
                            farShown += Near(p.At(xx, yy), Green);
                EXPECT_EQ(0, wrong) << "near pixels not red";
                // Guards against an empty success: a far square that was never drawn would also
                // leave the near one red.
                EXPECT_GT(farShown, 20000) << "the far square around the near one";
            }
        ReleaseGraph(red, 0);
        ReleaseGraph(green, 0);
        ReleaseGraph(drawable, 0);
    }
}

// The parameter doubles as the index into ModelNames, which gives each test instance its readable
// suffix.
INSTANTIATE_TEST_SUITE_P(Models, MaskedDepthBetween, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
