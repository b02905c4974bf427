// One ordinary scene of every drawing family drawn in the three screen models, in a window where
// the system puts it (its client area away from the desktop's corner), on the back and on the
// front screen: memory-image screens and DirectDraw surfaces give the same pixels, Direct3D the
// same picture within the tolerance stated below. Each entry of the scene table is drawn alone on
// a cleared screen, then all of them together.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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

// The graphs of the scene, loaded from ordinary BMP files in each model.
struct SceneGraphs {
    int Sprite;    // 48 x 40, a black (key colour) disc in the middle
    int Texture;   // 64 x 64, for the cube and the quads
    int Ground;    // 64 x 64 checkers
    int Target;    // a drawable 96 x 96 graph with a Z buffer, or -1
};

uint32_t SpritePixel(int x, int y)
{
    int dx = x - 24, dy = y - 20;
    if (dx * dx + dy * dy < 100) return 0;
    return (uint32_t)((x * 5 + 20) << 16 | (y * 6 + 10) << 8 | (((x ^ y) & 8) ? 0xF0 : 0x40));
}

// Ground and cube with the Z buffer on: cube first, ground last, so that only a depth test keeps
// the cube above the ground.
void DrawDepthScene(const SceneGraphs &g)
{
    SetSceneCamera();
    EnableZBuffer(1);
    DrawCube(g.Texture);
    DrawGround(g.Ground);
    EnableZBuffer(0);
}

struct SceneDraw {
    const char *Name;
    // 1: needs the screen's Z buffer, which the back screen has; the front screen of a window has
    // none in any model, so the entry is drawn on the back screen only.
    int Depth;
    void (*Run)(const SceneGraphs &g);
};

const SceneDraw SceneDraws[] = {
    {"sprites", 0, [](const SceneGraphs &g) {
         PutGraph(20, 20, g.Sprite, 1);
         PutGraph(80, 20, g.Sprite, 0);
         PutGraphF(140.5f, 20.25f, g.Sprite, 1);
         PutGraphTurn(200, 20, g.Sprite, 1);
     }},
    {"stretched sprites", 0, [](const SceneGraphs &g) {
         PutGraphStretch(20, 80, 130, 150, g.Sprite, 1);
         PutGraphStretch(250, 150, 150, 80, g.Sprite, 1);
     }},
    {"turned and scaled sprites", 0, [](const SceneGraphs &g) {
         PutGraphRotate(340, 110, 1.5, 0.6, g.Sprite, 1, 0);
         PutGraphRotate(450, 110, 0.75, -1.2, g.Sprite, 1, 1);
         PutGraphRotate(560, 110, 2.0, 0.0, g.Sprite, 0, 0);
     }},
    {"quads", 0, [](const SceneGraphs &g) {
         PutGraphQuad(30, 200, 170, 215, 150, 330, 20, 300, g.Texture, 0);
         PutGraphQuad(200, 200, 330, 200, 330, 300, 200, 300, g.Sprite, 1);
     }},
    {"triangle pairs", 0, [](const SceneGraphs &g) {
         // Two triangles covering (100, 100)-(200, 200), and a pair tinted through its corners;
         // texture coordinates 0..1 span the graph (other sizes: win_polygon_texture_span_test).
         GraphVertex2D v[6] = {{100, 100, 0, 0, 255, 255, 255, 255}, {200, 100, 1, 0, 255, 255, 255, 255},
                               {100, 200, 0, 1, 255, 255, 255, 255}, {200, 100, 1, 0, 255, 255, 255, 255},
                               {200, 200, 1, 1, 255, 255, 255, 255}, {100, 200, 0, 1, 255, 255, 255, 255}};
         PutGraphTriangles(v, 2, g.Texture, 0);
         for (GraphVertex2D &p : v) p.X += 260.5f, p.Y += 150.5f, p.Blue = 128;
         PutGraphTriangles(v, 2, g.Texture, 1);
     }},
    {"3-D ground quad", 0, [](const SceneGraphs &g) {
         SetSceneCamera();
         DrawGround(g.Ground);
     }},
    {"billboards", 0, [](const SceneGraphs &g) {
         SetDefaultCamera();
         PutBillboard(320, 240, 0, g.Sprite, 0);
         PutBillboard(150, 380, 100, g.Sprite, 1);
         PutBillboardScaled(520, 380, -50, 1.5, 0.8, g.Sprite, 1);
     }},
    {"textured cube on the ground, Z buffer on", 1, DrawDepthScene},
    {"cube drawn into a graph with a Z buffer", 0, [](const SceneGraphs &g) {
         int screen = QueryDrawScreen();
         SelectDrawScreen(g.Target);
         EraseDrawScreen();
         DrawDepthScene(g);
         SelectDrawScreen(screen);
         PutGraph(400, 300, g.Target, 0);
     }},
    {"shapes", 0, [](const SceneGraphs &) {
         PutBox(20, 20, 120, 90, PackColor(200, 40, 40), 1);
         PutBox(140, 20, 240, 90, PackColor(40, 200, 40), 0);
         PutLine(260, 20, 380, 95, PackColor(255, 255, 0));
         PutLine(260, 95, 380, 20, PackColor(0, 255, 255));
         PutCircle(450, 60, 40, PackColor(80, 80, 255), 1);
         PutCircle(560, 60, 40, PackColor(255, 80, 255), 0);
         PutOval(100, 200, 80, 40, PackColor(255, 160, 0), 1);
         PutTriangle(250, 150, 380, 260, 200, 250, PackColor(255, 255, 255), 1);
         PutTriangle(420, 150, 600, 200, 470, 280, PackColor(0, 160, 255), 0);
     }},
    {"text", 0, [](const SceneGraphs &) {
         PutText(20, 300, "Merry Christmas 2026", PackColor(255, 255, 255), 0);
         PutText(20, 340, "Silent night, holy night", PackColor(255, 220, 0), PackColor(200, 0, 0));
     }},
    {"blends", 0, [](const SceneGraphs &g) {
         // Over a grey strip along the bottom.
         PutBox(0, 380, 640, 480, PackColor(90, 90, 90), 1);
         SetBlendMode(1, 128);
         PutGraph(20, 385, g.Sprite, 1);
         PutBox(80, 385, 160, 425, PackColor(255, 0, 0), 1);
         PutCircle(200, 405, 20, PackColor(0, 0, 255), 1);
         SetBlendMode(2, 160);
         PutGraph(240, 385, g.Sprite, 1);
         PutBox(300, 385, 380, 425, PackColor(0, 120, 0), 1);
         SetBlendMode(3, 200);
         PutGraph(20, 432, g.Sprite, 1);
         PutBox(80, 432, 160, 472, PackColor(60, 60, 0), 1);
         SetBlendMode(0, 255);
         SetBrightness(255, 128, 64);
         PutGraph(240, 432, g.Sprite, 1);
         SetBrightness(255, 255, 255);
     }},
};


// The pictures of one model: for each screen (back, front) the table's entries and then the
// whole scene.
struct ModelPictures {
    POINT Origin;
    std::vector<Picture> Screens[2];
};

const int Screens[2] = {-2, -4};
const char *const ScreenNames[2] = {"back screen", "front screen"};
const size_t EntryCount = sizeof(SceneDraws) / sizeof(SceneDraws[0]);

void ResetDrawState()
{
    SetBlendMode(0, 255);
    SetBrightness(255, 255, 255);
    EnableZBuffer(0);
    SetDefaultCamera();
}

bool WriteSceneFiles()
{
    return WriteBmp24("sprite.bmp", 48, 40, SpritePixel) && WriteBmp24("texture.bmp", 64, 64, TexturePixel) &&
           WriteBmp24("ground.bmp", 64, 64, GroundPixel);
}

// Draws every entry (and the whole scene) on both screens of a model started here.
::testing::AssertionResult DrawModel(int model, ModelPictures *out)
{
    ::testing::AssertionResult started = StartInModel(model, 640, 480);
    if (!started) return started;
    out->Origin = ClientOrigin();
    SceneGraphs g;
    g.Sprite = ReadGraphFile("sprite.bmp");
    g.Texture = ReadGraphFile("texture.bmp");
    g.Ground = ReadGraphFile("ground.bmp");
    g.Target = CreateDrawableGraph(96, 96);
    if (g.Sprite == -1 || g.Texture == -1 || g.Ground == -1 || g.Target == -1)
        return ::testing::AssertionFailure() << "a scene graph could not be made";
    if (SetGraphZBuffer(g.Target, 1) != 0) return ::testing::AssertionFailure() << "the graph's Z buffer was refused";
    for (int s = 0; s < 2; s++) {
        SelectDrawScreen(Screens[s]);
        for (size_t i = 0; i <= EntryCount; i++) {
            ResetDrawState();
            EraseDrawScreen();
            for (size_t k = 0; k < EntryCount; k++) {
                const SceneDraw &d = SceneDraws[k];
                if ((i == EntryCount || i == k) && !(d.Depth && Screens[s] == -4)) {
                    d.Run(g);
                    ResetDrawState();
                }
            }
            out->Screens[s].push_back(ReadDrawScreen());
            ProcessMessage();
        }
    }
    return ::testing::AssertionSuccess();
}

int ChannelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255));
        if (d > worst) worst = d;
    }
    return worst;
}

// Pixels of a that no pixel of b within reach of it matches within tolerance per channel.
int PixelsWithoutNeighbour(const Picture &a, const Picture &b, int reach, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.Height; y++)
        for (int x = 0; x < a.Width; x++) {
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; dy++)
                for (int dx = -reach; dx <= reach && !found; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= b.Width || ny >= b.Height) continue;
                    found = ChannelDistance(a.At(x, y), b.At(nx, ny)) <= tolerance;
                }
            if (!found) count++;
        }
    return count;
}

int DrawnPixels(const Picture &p)
{
    int n = 0;
    for (uint32_t v : p.Pixels) n += v != 0;
    return n;
}

std::string Describe(const Picture &a, const Picture &b)
{
    int count = 0, minX = a.Width, minY = a.Height, maxX = -1, maxY = -1;
    for (int y = 0; y < a.Height; y++)
        for (int x = 0; x < a.Width; x++)
            if (a.At(x, y) != b.At(x, y)) {
                count++;
                if (x < minX) minX = x;
                if (y < minY) minY = y;
                if (x > maxX) maxX = x;
                if (y > maxY) maxY = y;
            }
    char text[160];
    snprintf(text, sizeof(text), "%d pixels differ, within (%d,%d)-(%d,%d)", count, minX, minY, maxX, maxY);
    return text;
}

class ModelAgreement : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzagree"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// Direct3D places pixel centres at half-pixel positions where the software renderer takes
// whole ones, so edges move by up to one pixel and texel boundaries by half a texel, which is up
// to two pixels for the textures the scene stretches (64 texels over 140 pixels); it also rounds
// its blend and texture arithmetic its own way. A Direct3D pixel agrees when one of the
// memory-image pixels within D3DReach of it has every channel within D3DChannelTolerance, and the
// other way round; a picture may hold D3DStrayShare of its drawn pixels (and D3DStrayFloor) that
// do not agree.
const int D3DReach = 2;
const int D3DChannelTolerance = 24;
const double D3DStrayShare = 0.01;
const int D3DStrayFloor = 40;

TEST_F(ModelAgreement, EveryDrawingFamilyGivesTheSamePictureInTheThreeModels)
{
    ASSERT_TRUE(WriteSceneFiles());
    ModelPictures pictures[3];
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(DrawModel(model, &pictures[model]));
        // The system's place for the window: its client area is away from the desktop's corner,
        // so a draw placed by the window's position shows.
        EXPECT_GT(pictures[model].Origin.x, 0);
        EXPECT_GT(pictures[model].Origin.y, 0);
        EndTestEngine();
    }
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(ScreenNames[s]);
        for (size_t i = 0; i <= EntryCount; i++) {
            SCOPED_TRACE(i == EntryCount ? "the whole scene" : SceneDraws[i].Name);
            if (i < EntryCount && SceneDraws[i].Depth && Screens[s] == -4) continue;
            const Picture &mem = pictures[MemImg].Screens[s][i], &dd = pictures[DirectDraw].Screens[s][i],
                          &d3d = pictures[Direct3D].Screens[s][i];
            ASSERT_EQ(640, mem.Width);
            ASSERT_EQ(480, mem.Height);
            ASSERT_EQ(mem.Width, dd.Width);
            ASSERT_EQ(mem.Height, dd.Height);
            ASSERT_EQ(mem.Width, d3d.Width);
            ASSERT_EQ(mem.Height, d3d.Height);
            int drawn = DrawnPixels(mem);
            EXPECT_GT(drawn, 0) << "nothing drawn on memory-image screens";
            EXPECT_TRUE(mem.Pixels == dd.Pixels) << "DirectDraw surfaces against memory images: " << Describe(dd, mem);
            int limit = (int)(drawn * D3DStrayShare) + D3DStrayFloor;
            int stray = PixelsWithoutNeighbour(d3d, mem, D3DReach, D3DChannelTolerance);
            int missing = PixelsWithoutNeighbour(mem, d3d, D3DReach, D3DChannelTolerance);
            EXPECT_LE(stray, limit) << "Direct3D pixels unlike the memory images (" << drawn << " drawn): "
                                    << Describe(d3d, mem);
            EXPECT_LE(missing, limit) << "memory-image pixels Direct3D lacks (" << drawn << " drawn)";
            printf("%s, %s: %d drawn, Direct3D %d stray, %d missing (limit %d)\n", ScreenNames[s],
                   i == EntryCount ? "whole scene" : SceneDraws[i].Name, drawn, stray, missing, limit);
        }
    }
}

}  // namespace
