// The screen's depth buffer is filled only for frames that test depth on it, in every screen model:
// an erase leaves the fill to the first depth-tested draw after it, so a frame of 2-D draws (or of
// 3-D lists with the Z buffer off) fills nothing, and a frame that tests depth fills once per erase
// however many lists it draws. The picture is that of a filled buffer: a far ground drawn with
// depth after a frame that left a nearer ground's depth shows whole.
#include <gtest/gtest.h>
#include <windows.h>
#include <d3d.h>

#include <string.h>

#include "core/engine.h"
#include "core/engine_steps.h"
#include "depth_scene.h"
#include "memimg/tri3d.h"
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

// A program draws on the device itself, with the depth test the device has: through the quad
// vertex buffer (the test as the last 3-D list left it on) or with the device it was handed. After
// an erase its far quad meets a filled Z surface, not the nearer ground of the frame before.
struct FarQuad {
    TexturedVertex V[6];
    FarQuad()
    {
        const float x[6] = {100, 500, 100, 500, 100, 500}, y[6] = {100, 100, 400, 400, 400, 100};
        const float u[6] = {0, 1, 0, 1, 0, 1}, v[6] = {0, 0, 1, 1, 1, 0};
        for (int i = 0; i < 6; i++) V[i] = {x[i], y[i], 0.999f, 1.0f, 0xFFFFFFFFu, u[i], v[i]};
    }
};

int DrawnIn(const Picture &p, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom && y < p.Height; y++)
        for (int x = left; x < right && x < p.Width; x++) n += p.At(x, y) != 0;
    return n;
}

void DrawWithDevice(IDirect3DDevice7 *device, int tex)
{
    PutGraph(0, 0, tex, 0);  // the engine's scene open and its texture stages set
    FarQuad q;
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, q.V, 6, 0);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
}

TEST_F(ScreenDepthFill, AProgramsOwnDrawsOnTheDeviceAfterAnEraseMeetAFilledZSurface)
{
    ASSERT_TRUE(WriteBmp24("tex.bmp", 64, 64, TexturePixel) && WriteBmp24("ground.bmp", 64, 64, GroundPixel));
    enum { VertexBuffer, DeviceTaken, DeviceKept };
    const char *names[] = {"quads through the vertex buffer", "the device taken after the erase",
                           "the device kept from before the erases"};
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        for (int how : {VertexBuffer, DeviceTaken, DeviceKept}) {
            SCOPED_TRACE(::testing::Message() << ModelNames[model] << ", " << names[how]);
            ASSERT_TRUE(StartInModel(model, 640, 480));
            SelectDrawScreen(-2);
            int tex = ReadGraphFile("tex.bmp"), ground = ReadGraphFile("ground.bmp");
            ASSERT_NE(-1, tex);
            ASSERT_NE(-1, ground);
            IDirect3DDevice7 *kept = how == DeviceKept ? GetD3DDevice() : nullptr;
            EraseDrawScreen();
            DepthGround(ground, 0.5f);
            PresentScreen();
            EraseDrawScreen();
            if (model != Direct3D) {
                // Without the device there is nothing of the program's own to draw.
                EXPECT_EQ(nullptr, GetD3DQuadVertexBuffer());
                EXPECT_EQ(nullptr, GetD3DDevice());
                EndTestEngine();
                continue;
            }
            if (how == VertexBuffer) {
                SetD3DTextureGraph(tex);
                void *buffer = GetD3DQuadVertexBuffer();
                ASSERT_NE(nullptr, buffer);
                memcpy(buffer, FarQuad().V, sizeof(FarQuad().V));
                CommitD3DQuad();
                FlushD3DBatch();
            } else {
                IDirect3DDevice7 *device = how == DeviceKept ? kept : GetD3DDevice();
                ASSERT_NE(nullptr, device);
                DrawWithDevice(device, tex);
            }
            Picture p = ReadDrawScreen();
            EXPECT_EQ(400 * 300, DrawnIn(p, 100, 100, 500, 400)) << "the quad was tested against the last frame's depth";
            EndTestEngine();
        }
    }
}

// The depth buffers of new screens start filled: a depth-tested draw before the first erase shows
// what it shows without the test, at either screen size.
TEST_F(ScreenDepthFill, ADepthTestedDrawBeforeTheFirstEraseMeetsAFilledBuffer)
{
    ASSERT_TRUE(WriteBmp24("ground.bmp", 64, 64, GroundPixel));
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        for (int width : {640, 800}) {
            SCOPED_TRACE(::testing::Message() << ModelNames[model] << ", " << width);
            ASSERT_TRUE(StartInModel(model, width, width * 3 / 4));
            SelectDrawScreen(-2);
            int ground = ReadGraphFile("ground.bmp");
            ASSERT_NE(-1, ground);
            DepthGround(ground, 0);
            Picture tested = ReadDrawScreen();
            EraseDrawScreen();
            SetSceneCamera();
            DrawGround(ground, 0);
            SetDefaultCamera();
            Picture plain = ReadDrawScreen();
            EXPECT_GT(Drawn(plain), 10000);
            EXPECT_EQ(0, DiffCount(plain, tested)) << "the ground was tested against an unfilled buffer";
            EndTestEngine();
        }
    }
}

// A graph's Z buffer starts filled as well: a depth-tested draw on a graph before its first erase
// shows what it shows on an erased one, whether the buffer is the graph's first or one made again.
TEST_F(ScreenDepthFill, ADepthTestedDrawOnAGraphBeforeItsFirstEraseMeetsAFilledBuffer)
{
    ASSERT_TRUE(WriteBmp24("ground.bmp", 64, 64, GroundPixel));
    const struct {
        int Width, Height, Remade;
    } cases[] = {{640, 480, 0}, {320, 240, 1}};
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        int ground = ReadGraphFile("ground.bmp");
        ASSERT_NE(-1, ground);
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.Width << "x" << c.Height << (c.Remade ? ", made again" : ""));
            // The first graph is drawn on as it comes, the second after an erase.
            Picture pictures[2];
            for (int erased = 0; erased < 2; erased++) {
                int graph = CreateDrawableGraph(c.Width, c.Height);
                ASSERT_NE(-1, graph);
                ASSERT_EQ(0, SetGraphZBuffer(graph, 1));
                SelectDrawScreen(graph);
                if (c.Remade) {
                    ASSERT_EQ(0, SetGraphZBuffer(graph, 0));
                    ASSERT_EQ(0, SetGraphZBuffer(graph, 1));
                }
                if (erased) EraseDrawScreen();
                DepthGround(ground, 0);
                SelectDrawScreen(-2);
                EraseDrawScreen();
                PutGraph(0, 0, graph, 0);
                pictures[erased] = ReadDrawScreen();
                ReleaseGraph(graph, 0);
            }
            EXPECT_GT(Drawn(pictures[1]), c.Width * c.Height / 4);
            // Where the ground shows on the erased graph it shows on the other (whose pixels
            // elsewhere hold what the graph came with).
            int missing = 0;
            for (size_t i = 0; i < pictures[1].Pixels.size() && pictures[0].Pixels.size() == pictures[1].Pixels.size(); i++)
                missing += pictures[1].Pixels[i] != 0 && pictures[0].Pixels[i] != pictures[1].Pixels[i];
            EXPECT_EQ(pictures[1].Pixels.size(), pictures[0].Pixels.size());
            EXPECT_EQ(0, missing) << "the ground was tested against an unfilled buffer";
        }
        EndTestEngine();
    }
}

}  // namespace
