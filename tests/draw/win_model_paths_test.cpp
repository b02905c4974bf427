// Memory-image screens and DirectDraw surfaces give the same pixels for polygons and depth along
// the paths a program takes besides the first frame: the window moved by the program, a clip
// rectangle, the Z buffer and Z writes switched within a frame, a drawable graph's Z buffer
// switched and the graph remade at another size, a mask screen, and screens of other sizes.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "ddraw/screen_query.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

struct Pic : Picture {
    std::string Name;
};

Pic Read(const char *name)
{
    Pic p;
    static_cast<Picture &>(p) = ReadDrawScreen();
    p.Name = name;
    return p;
}


void Flat(int tex)
{
    GraphVertex2D v[6] = {{100, 100, 0, 0, 255, 255, 255, 255}, {200, 100, 1, 0, 255, 255, 255, 255},
                          {100, 200, 0, 1, 255, 255, 255, 255}, {200, 100, 1, 0, 255, 255, 255, 255},
                          {200, 200, 1, 1, 255, 255, 255, 255}, {100, 200, 0, 1, 255, 255, 255, 255}};
    PutGraphTriangles(v, 2, tex, 0);
    SetDefaultCamera();
    PutBillboard(320, 240, 0, tex, 0);
}

void Depth(int tex, int ground)
{
    SetSceneCamera();
    EnableZBuffer(1);
    DrawCube(tex);
    DrawGround(ground, 0);
    EnableZBuffer(0);
    SetDefaultCamera();
}

void Pump()
{
    for (int i = 0; i < 8; i++) ProcessMessage();
}


struct Pictures {
    std::vector<Pic> Pics;
};

void MaskedScene(int tex)
{
    StartMaskScreen();
    ResetMaskScreen(0);
    static unsigned char bytes[64 * 64];
    for (int i = 0; i < 64 * 64; i++) bytes[i] = ((i / 64 + i % 64) % 3) ? 255 : 0;
    PutMaskScreenBytes(120, 120, 64, 64, bytes, 0);
    EnableMask(1);
    PutBox(0, 0, 640, 480, PackColor(40, 40, 90), 1);
    Flat(tex);
    SetSceneCamera();
    EnableZBuffer(1);
    DrawCube(tex);
    EnableZBuffer(0);
    SetDefaultCamera();
    EnableMask(0);
    StopMaskScreen();
}

// Switching the screen's size restarts the graph system, which releases every graph.
void ChangeSize(int model, int width, int height)
{
    SetScreenMode(width, height, 16, 60);
    Pump();
    if (model == DirectDraw) {
        SetNotUseD3D(1);
        SetUseMemImgScreen(0);
        Pump();
    }
}

void DrawPaths(int model, Pictures *out)
{
    int tex = ReadGraphFile("tex.bmp"), ground = ReadGraphFile("ground.bmp");
    // The program moves the window; the front screen follows it.
    SetWindowPos(QueryMainWindow(), NULL, 260, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    SelectDrawScreen(-4);
    EraseDrawScreen();
    Flat(tex);
    SetSceneCamera();
    DrawGround(ground, 0);
    SetDefaultCamera();
    out->Pics.push_back(Read("front screen of a moved window"));
    EraseDrawScreen();
    MaskedScene(tex);
    out->Pics.push_back(Read("front screen under a mask"));
    SelectDrawScreen(-2);
    EraseDrawScreen();
    SetDrawClipRect(150, 90, 470, 380);
    Depth(tex, ground);
    SetDrawClipRect(0, 0, 640, 480);
    out->Pics.push_back(Read("depth within a clip rectangle"));
    // Ground with depth, cube without (over it), a higher ground tested but not written, the
    // cube again tested and written.
    EraseDrawScreen();
    SetSceneCamera();
    EnableZBuffer(1);
    DrawGround(ground, 0);
    EnableZBuffer(0);
    DrawCube(tex);
    EnableZBuffer(1);
    EnableZWrite(0);
    DrawGround(ground, 0.5f);
    EnableZWrite(1);
    DrawCube(tex);
    EnableZBuffer(0);
    SetDefaultCamera();
    out->Pics.push_back(Read("Z buffer and Z writes switched within a frame"));
    EraseDrawScreen();
    MaskedScene(tex);
    out->Pics.push_back(Read("back screen under a mask"));
    int t = CreateDrawableGraph(96, 96);
    SetGraphZBuffer(t, 1);
    SelectDrawScreen(t);
    EraseDrawScreen();
    Depth(tex, ground);
    SetGraphZBuffer(t, 0);
    SetGraphZBuffer(t, 1);
    EraseDrawScreen();
    Depth(tex, ground);
    SelectDrawScreen(-2);
    EraseDrawScreen();
    PutGraph(300, 10, t, 0);
    ReleaseGraph(t, 0);
    t = CreateDrawableGraph(200, 120);
    SetGraphZBuffer(t, 1);
    SelectDrawScreen(t);
    EraseDrawScreen();
    Depth(tex, ground);
    Flat(tex);
    SelectDrawScreen(-2);
    PutGraph(10, 10, t, 0);
    ReleaseGraph(t, 0);
    out->Pics.push_back(Read("graph with a Z buffer switched and remade"));
    const int sizes[2][2] = {{800, 600}, {320, 240}};
    for (const auto &s : sizes) {
        ChangeSize(model, s[0], s[1]);
        tex = ReadGraphFile("tex.bmp"), ground = ReadGraphFile("ground.bmp");
        SelectDrawScreen(-2);
        EraseDrawScreen();
        Depth(tex, ground);
        Flat(tex);
        out->Pics.push_back(Read(s[0] == 800 ? "back screen at 800x600" : "back screen at 320x240"));
        SelectDrawScreen(-4);
        EraseDrawScreen();
        Flat(tex);
        out->Pics.push_back(Read(s[0] == 800 ? "front screen at 800x600" : "front screen at 320x240"));
    }
}

int Drawn(const Pic &p)
{
    int n = 0;
    for (uint32_t v : p.Pixels) n += v != 0;
    return n;
}

class ModelPaths : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzpaths"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

TEST_F(ModelPaths, MemoryImagesAndSurfacesAgreeAfterMovesSwitchesAndSizeChanges)
{
    ASSERT_TRUE(WriteBmp24("tex.bmp", 64, 64, TexturePixel) && WriteBmp24("ground.bmp", 64, 64, GroundPixel));
    Pictures runs[2];
    for (int model : {MemImg, DirectDraw}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        DrawPaths(model, &runs[model]);
        EndTestEngine();
    }
    ASSERT_EQ(runs[0].Pics.size(), runs[1].Pics.size());
    for (size_t i = 0; i < runs[0].Pics.size(); i++) {
        const Pic &a = runs[0].Pics[i], &b = runs[1].Pics[i];
        SCOPED_TRACE(a.Name);
        ASSERT_EQ(a.Width, b.Width);
        ASSERT_EQ(a.Height, b.Height);
        EXPECT_GT(Drawn(a), 1000) << "nothing drawn on memory-image screens";
        int differ = 0;
        for (size_t k = 0; k < a.Pixels.size(); k++) differ += a.Pixels[k] != b.Pixels[k];
        EXPECT_EQ(0, differ) << "pixels of DirectDraw surfaces unlike memory images";
    }
}

// Keyed draws of a graph that loaded without a key texel and then got some: a picture read again
// into it, a key colour the picture holds, and the cells of one picture of which one holds key
// texels. Every model leaves out the same pixels, also after a reset has made the screens anew
// and read the graphs again from their files.
uint32_t OpaquePixel(int x, int y)
{
    if (x >= 5 && x < 10 && y >= 5 && y < 10) return 0x00FF00;
    return (uint32_t)((x * 6 + 10) << 16 | (y * 8 + 20) << 8 | 0x80);
}
uint32_t HoledPixel(int x, int y) { return x >= 30 && x < 36 && y >= 16 && y < 20 ? 0 : OpaquePixel(x, y); }
uint32_t StripPixel(int x, int y) { return x < 40 ? HoledPixel(x, y) : OpaquePixel(x - 40, y); }

TEST_F(ModelPaths, KeyedDrawsLeaveOutTheSamePixelsAfterTheGraphGetsKeyTexels)
{
    ASSERT_TRUE(WriteBmp24("opaque.bmp", 40, 24, OpaquePixel) && WriteBmp24("holed.bmp", 40, 24, HoledPixel) &&
                WriteBmp24("strip.bmp", 80, 24, StripPixel));
    struct Case {
        const char *name;
        int x, y;   // where it is drawn
        int holes;  // the pixels left out
    } cases[] = {
        {"loaded without a key texel", 10, 10, 0},
        {"a picture with key texels read again into it", 60, 10, 24},
        {"a key colour the picture holds set on it", 110, 10, 25},
        {"the cell with key texels of a divided picture", 10, 50, 24},
        {"the cell without of the same picture", 60, 50, 0},
    };
    Picture pictures[2][3];
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 320, 240));
        int plain = ReadGraphFile("opaque.bmp"), reread = ReadGraphFile("opaque.bmp"),
            rekeyed = ReadGraphFile("opaque.bmp"), cells[2] = {-1, -1};
        ASSERT_NE(-1, plain);
        ASSERT_NE(-1, reread);
        ASSERT_NE(-1, rekeyed);
        ASSERT_EQ(0, ReadDivGraphFile("strip.bmp", 2, 2, 1, 40, 24, cells));
        SelectDrawScreen(-2);
        EraseDrawScreen();
        // Drawn once before the change, as a frame of the game would.
        for (int g : {plain, reread, rekeyed, cells[0], cells[1]}) PutGraph(200, 200, g, 1);
        ASSERT_EQ(reread, RereadGraphFile("holed.bmp", reread, 0));
        ASSERT_EQ(0, SetGraphKeyColor(rekeyed, 0, 255, 0));
        const int graphs[] = {plain, reread, rekeyed, cells[0], cells[1]};
        // Drawn, then again after the screens were made anew and the graphs read again from
        // their files.
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round ? "after a reset" : "before a reset");
            if (round) {
                ASSERT_EQ(0, ResetDirectDraw());
                SelectDrawScreen(-2);
            }
            EraseDrawScreen();
            for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) PutGraph(cases[i].x, cases[i].y, graphs[i], 1);
            pictures[round][model] = ReadDrawScreen();
            ASSERT_EQ(320, pictures[round][model].Width);
            for (const Case &c : cases) {
                SCOPED_TRACE(c.name);
                int holes = 0;
                for (int y = 0; y < 24; y++)
                    for (int x = 0; x < 40; x++) holes += pictures[round][model].At(c.x + x, c.y + y) == 0;
                EXPECT_EQ(c.holes, holes);
            }
        }
        EndTestEngine();
    }
    for (int round = 0; round < 2; round++)
        for (int model : {DirectDraw, Direct3D}) {
            SCOPED_TRACE(ModelNames[model]);
            int differ = 0;
            for (int y = 0; y < 240; y++)
                for (int x = 0; x < 320; x++)
                    differ += (pictures[round][model].At(x, y) == 0) != (pictures[round][MemImg].At(x, y) == 0);
            EXPECT_EQ(0, differ) << "pixels left out here and not in memory images, or the other way round"
                                 << (round ? ", after a reset" : "");
        }
}

}  // namespace
