// The screen's depth buffer is filled only for frames that test depth on it, in every screen model:
// an erase leaves the fill to the first depth-tested draw after it, so a frame of 2-D draws (or of
// 3-D lists with the Z buffer off) fills nothing, and a frame that tests depth fills once per erase
// however many lists it draws. The picture is that of a filled buffer: a far ground drawn with
// depth after a frame that left a nearer ground's depth shows whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include "core/engine.h"
#include "core/engine_steps.h"
#include "depth_scene.h"
#include "public/support/screen_models.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"

namespace {

volatile LONG DepthFills;

void CountDepthFills(const char *step)
{
    if (!strcmp(step, "FillScreenDepthImage") || !strcmp(step, "FillScreenZBuffer")) InterlockedIncrement(&DepthFills);
}

class ScreenDepthFill : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzdepthfill"); }
    void TearDown() override
    {
        SetEngineStepRecorder(nullptr);
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

void DepthGround(int ground, float y)
{
    SetSceneCamera();
    EnableZBuffer(1);
    DrawGround(ground, y);
    EnableZBuffer(0);
    SetDefaultCamera();
}

int DiffCount(const Picture &a, const Picture &b)
{
    if (a.Width != b.Width || a.Height != b.Height) return -1;
    int n = 0;
    for (size_t i = 0; i < a.Pixels.size(); i++) n += a.Pixels[i] != b.Pixels[i];
    return n;
}

int Drawn(const Picture &p)
{
    int n = 0;
    for (uint32_t v : p.Pixels) n += v != 0;
    return n;
}

TEST_F(ScreenDepthFill, OnlyFramesThatTestDepthFillTheScreenDepthBufferOncePerErase)
{
    ASSERT_TRUE(WriteBmp24("tex.bmp", 64, 64, TexturePixel) && WriteBmp24("ground.bmp", 64, 64, GroundPixel));
    struct Case {
        const char *name;
        void (*draw)(int tex, int ground);  // after the frame's erase
        int fills;                          // per frame
    } cases[] = {
        {"2-D draws", [](int tex, int) { PutGraph(10, 10, tex, 1); PutBox(100, 100, 200, 150, 0xFF8040, 1); }, 0},
        {"3-D lists with the Z buffer off",
         [](int tex, int ground) {
             SetSceneCamera();
             DrawGround(ground, 0);
             DrawCube(tex);
             SetDefaultCamera();
         },
         0},
        {"the Z buffer on around 2-D draws",
         [](int tex, int) {
             EnableZBuffer(1);
             PutGraph(10, 10, tex, 1);
             EnableZBuffer(0);
         },
         0},
        {"two depth-tested lists with a 2-D draw between",
         [](int tex, int ground) {
             SetSceneCamera();
             EnableZBuffer(1);
             DrawGround(ground, 0);
             PutGraph(10, 10, tex, 1);
             DrawCube(tex);
             EnableZBuffer(0);
             SetDefaultCamera();
         },
         1},
        {"a second erase before another depth-tested list",
         [](int tex, int ground) {
             DepthGround(ground, 0.5f);
             EraseDrawScreen();
             DepthGround(ground, 0);
             PutGraph(10, 10, tex, 1);
         },
         2},
    };
    const int frames = 4;
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);
        int tex = ReadGraphFile("tex.bmp"), ground = ReadGraphFile("ground.bmp");
        ASSERT_NE(-1, tex);
        ASSERT_NE(-1, ground);
        SetEngineStepRecorder(CountDepthFills);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            DepthFills = 0;
            for (int f = 0; f < frames; f++) {
                EraseDrawScreen();
                c.draw(tex, ground);
                PresentScreen();
            }
            EXPECT_EQ(c.fills * frames, DepthFills);
        }
        SetEngineStepRecorder(nullptr);
        // A ground raised towards the camera leaves nearer depth over the screen; the next frame's
        // ground at 0, tested against a filled buffer, is the ground drawn without the test.
        EraseDrawScreen();
        SetSceneCamera();
        DrawGround(ground, 0);
        SetDefaultCamera();
        Picture plain = ReadDrawScreen();
        PresentScreen();
        EraseDrawScreen();
        DepthGround(ground, 0.5f);
        PresentScreen();
        EraseDrawScreen();
        DepthGround(ground, 0);
        Picture tested = ReadDrawScreen();
        PresentScreen();
        EXPECT_GT(Drawn(plain), 10000);
        EXPECT_EQ(0, DiffCount(plain, tested)) << "the far ground was tested against the last frame's depth";
        EndTestEngine();
    }
}

}  // namespace
