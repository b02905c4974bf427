// Add and subtract to the step, through the public draws, in the three screen models, on 16-bit
// and 32-bit screens. Every expected pixel comes from the rule, per channel at the screen's
// width (5, 6 and 5 bits on a 16-bit screen, 8 bits on a 32-bit one):
//   add       ground + graph x level / 255, at most full
//   subtract  ground - graph x level / 255, at least 0
// The scaled graph is taken to the step below on a 32-bit screen and to the nearest step on a
// 16-bit one, whose steps are 8 or 4 of 255. A brightness first scales the graph: graphs by
// t x c / 255, shapes by t x c / 256, each at the channel's width, both taken to the step below.
// Triangle draws carry the brightness in their vertex colours: graph x brightness / 255 x
// level / 255 in one product, to the nearest step at both depths. At level 255 without
// brightness the graph is added or subtracted as it is.
// The graph and ground pixels are read back from the screen: the graph drawn plainly by the same
// call gives the graph pixel each screen pixel takes, the ground drawn plainly gives the ground.
// Direct3D computes in its hardware's arithmetic (the diffuse colour and the blend stage): it is
// held to the rule within two steps.
#include <gtest/gtest.h>
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <functional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "add_sub_rule.h"

namespace {

using namespace add_sub;

const int Width = 640, Height = 480;
const int X0 = 100, Y0 = 100;  // the square every case draws in
const int Side = 16;           // the graph's side; the stretched and tiled draws cover twice that

u32 GraphPixel(int x, int y)
{
    return (u32)((x * 37 + y * 11) & 255) << 16 | (u32)((x * 7 + y * 53 + 100) & 255) << 8 | (u32)((x * 91 + y * 29 + 50) & 255);
}
u32 GroundPixel(int x, int y)
{
    return (u32)((x * 13 + y * 71 + 30) & 255) << 16 | (u32)((x * 59 + y * 5) & 255) << 8 | (u32)((x * 3 + y * 97 + 200) & 255);
}

struct Draw {
    const char *Name;
    bool Vertex;  // a triangle draw
    int Span;    // the side of the square it covers
    int Lo, Hi;  // the part of the square checked (turned and cornered draws: inside the edges)
    std::function<void()> Run;
};

class AddSubRule : public ::testing::TestWithParam<Screen> {
protected:
    TestSandbox Sandbox;
    bool Deep = false, Started = false;
    int Graph = -1, Ground = -1, Odd = -1;
    int Tolerance = 0;
    void SetUp() override
    {
        const Screen &p = GetParam();
        if (p.Model != MemImg && p.Bits == 32 && DesktopColorBits() != 32)
            GTEST_SKIP() << "a window's screens take the desktop's depth: 32-bit runs need a 32-bit desktop";
        EnterEngineTestSandbox(&Sandbox, "kzaddsub");
        Started = true;
        ASSERT_TRUE(StartInModel(p.Model, Width, Height, p.Bits));
        Deep = p.Bits == 32;
        Tolerance = p.Model == Direct3D ? 2 : 0;
        // The 3-D draws: the plane z = 0 pixel for pixel, y upwards.
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ASSERT_TRUE(WriteBmp24("graph.bmp", Side, Side, GraphPixel));
        ASSERT_TRUE(WriteBmp24("ground.bmp", 2 * Side, 2 * Side, GroundPixel));
        // 13 wide: rows that whole-row steps of 4 and 8 pixels do not cover.
        ASSERT_TRUE(WriteBmp24("odd.bmp", 13, 13, GraphPixel));
        Odd = ReadGraphFile("odd.bmp");
        Graph = ReadGraphFile("graph.bmp");
        Ground = ReadGraphFile("ground.bmp");
        ASSERT_NE(-1, Odd);
        ASSERT_NE(-1, Graph);
        ASSERT_NE(-1, Ground);
    }
    void TearDown() override
    {
        if (!Started) return;
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    u32 Read(int x, int y) { return (u32)GetScreenPixel(x, y) & (Deep ? 0xFFFFFFu : 0xFFFFu); }
    void ReadSquare(int span, std::vector<u32> *out)
    {
        out->resize(span * span);
        for (int y = 0; y < span; y++)
            for (int x = 0; x < span; x++) (*out)[y * span + x] = Read(X0 + x, Y0 + y);
    }
    // Whether got is the rule's value for the pixel, channel by channel within the tolerance.
    bool Agrees(const Blend &b, u32 graph, u32 ground, u32 got, char *text, size_t size)
    {
        bool ok = true;
        int want[3];
        for (int i = 0; i < 3; i++) {
            want[i] = RuleChannel(Deep, b, i, Chan(Deep, graph, i), Chan(Deep, ground, i));
            ok = ok && abs(Chan(Deep, got, i) - want[i]) <= Tolerance;
        }
        if (!ok)
            snprintf(text, size, "graph %06X ground %06X gives %06X, the rule (%d, %d, %d) red, green, blue", graph, ground,
                     got, want[2], want[1], want[0]);
        return ok;
    }
    // Draws the case over the ground and compares the pixels the plain draw covers (the checked
    // part of the square; with onlyLit, only those the plain draw changed from black) with the
    // rule; returns the pixels compared.
    int Check(const Draw &w, const Blend &b, bool onlyLit = false)
    {
        std::vector<u32> graph, ground, got;
        EXPECT_EQ(0, SetBlendMode(0, 255));
        EXPECT_EQ(0, SetBrightness(255, 255, 255));
        EXPECT_EQ(0, PutBoxFilled(X0 - 8, Y0 - 8, X0 + 2 * Side + 8, Y0 + 2 * Side + 8, PackColor(0, 0, 0)));
        w.Run();
        ReadSquare(w.Span, &graph);
        EXPECT_EQ(0, PutGraph(X0, Y0, Ground, 0));
        ReadSquare(w.Span, &ground);
        EXPECT_EQ(0, SetBrightness(b.Tint[2], b.Tint[1], b.Tint[0]));
        EXPECT_EQ(0, SetBlendMode(b.Kind, b.Level));
        w.Run();
        EXPECT_EQ(0, SetBlendMode(0, 255));
        EXPECT_EQ(0, SetBrightness(255, 255, 255));
        ReadSquare(w.Span, &got);
        int wrong = 0, compared = 0;
        char first[240] = "", text[200];
        for (int y = w.Lo; y < w.Hi; y++)
            for (int x = w.Lo; x < w.Hi; x++) {
                int i = y * w.Span + x;
                if (onlyLit && graph[i] == 0) {
                    wrong += got[i] != ground[i];
                    continue;
                }
                compared++;
                if (!Agrees(b, graph[i], ground[i], got[i], text, sizeof text) && wrong++ == 0)
                    snprintf(first, sizeof first, "(%d, %d): %s", x, y, text);
            }
        EXPECT_EQ(0, wrong) << w.Name << ", " << (b.Kind == 2 ? "add" : "subtract") << " at " << b.Level
                            << ", brightness " << b.Tint[2] << " " << b.Tint[1] << " " << b.Tint[0] << "; first " << first;
        return compared;
    }
};

const int Levels[] = {1, 37, 96, 128, 200, 254, 255};
const int Tints[][3] = {{255, 255, 255}, {60, 120, 200}};

// Every kind of graph draw, add and subtract at levels across the range, with and without a
// brightness.
TEST_P(AddSubRule, GraphDrawsFollowTheRule)
{
    const int s = Side;
    const float l = (float)X0, t = (float)Y0, r = (float)(X0 + s), bt = (float)(Y0 + s);
    const Draw draws[] = {
        {"PutGraph", false, s, 0, s, [&] { EXPECT_EQ(0, PutGraph(X0, Y0, Graph, 0)); }},
        {"PutGraph, 13 wide", false, s, 0, 13, [&] { EXPECT_EQ(0, PutGraph(X0, Y0, Odd, 0)); }},
        {"PutGraphStretch", false, 2 * s, 0, 2 * s, [&] { EXPECT_EQ(0, PutGraphStretch(X0, Y0, X0 + 2 * s, Y0 + 2 * s, Graph, 0)); }},
        {"PutGraphRotate", false, s, 1, s - 1,
         [&] { EXPECT_EQ(0, PutGraphRotate(X0 + s / 2, Y0 + s / 2, 1.0, 3.14159265358979 / 2, Graph, 0, 0)); }},
        {"PutGraphQuad", false, s, 1, s - 1, [&] { EXPECT_EQ(0, PutGraphQuad(X0, Y0, X0 + s, Y0, X0 + s, Y0 + s, X0, Y0 + s, Graph, 0)); }},
        {"PutGraphTriangles", true, s, 1, s - 1,
         [&] {
             GraphVertex2D v[6] = {{l, t, 0, 0, 255, 255, 255, 255}, {r, t, 1, 0, 255, 255, 255, 255},
                                   {l, bt, 0, 1, 255, 255, 255, 255}, {r, t, 1, 0, 255, 255, 255, 255},
                                   {r, bt, 1, 1, 255, 255, 255, 255}, {l, bt, 0, 1, 255, 255, 255, 255}};
             EXPECT_EQ(0, PutGraphTriangles(v, 2, Graph, 0));
         }},
        {"PutGraphTriangles3D", true, s, 1, s - 1,
         [&] {
             auto v = [](float px, float py, float u, float w) { return GraphVertex3D{px, py, 0, 255, 255, 255, 255, u, w}; };
             GraphVertex3D q[6] = {v(l, Height - t, 0, 0), v(r, Height - t, 1, 0), v(l, Height - bt, 0, 1),
                                   v(r, Height - t, 1, 0), v(r, Height - bt, 1, 1), v(l, Height - bt, 0, 1)};
             EXPECT_EQ(0, PutGraphTriangles3D(q, 2, Graph, 0));
         }},
        {"PutGraphTiledRect", false, 2 * s, 1, 2 * s - 1,
         [&] { EXPECT_EQ(0, PutGraphTiledRect(X0, Y0, X0 + 2 * s, Y0 + 2 * s, 3, 5, 1.0, 0.0, Graph, 0)); }},
    };
    int compared = 0;
    for (const Draw &w : draws)
        for (int kind = 2; kind <= 3; kind++)
            for (int level : Levels)
                for (const auto &tn : Tints) compared += Check(w, {kind, level, {tn[0], tn[1], tn[2]}, false, w.Vertex});
    EXPECT_GT(compared, 20000);
}

// Shapes: a flat colour over the ground in boxes, circles, lines, outlines and points.
TEST_P(AddSubRule, ShapesFollowTheRule)
{
    const int s = 2 * Side;
    const int colours[][3] = {{255, 255, 255}, {200, 100, 50}, {7, 250, 129}};
    int compared = 0;
    for (const auto &c : colours) {
        int colour = PackColor(c[0], c[1], c[2]);
        const Draw draws[] = {
            {"PutBoxFilled", false, s, 0, s, [&] { EXPECT_EQ(0, PutBoxFilled(X0, Y0, X0 + s, Y0 + s, colour)); }},
            {"PutCircle, filled", false, s, 0, s, [&] { EXPECT_EQ(0, PutCircle(X0 + s / 2, Y0 + s / 2, 14, colour, 1)); }},
            {"PutLine", false, s, 0, s, [&] { EXPECT_EQ(0, PutLine(X0 + 1, Y0 + 2, X0 + s - 3, Y0 + s - 9, colour)); }},
            {"PutBox, outline", false, s, 0, s, [&] { EXPECT_EQ(0, PutBox(X0 + 3, Y0 + 3, X0 + s - 3, Y0 + s - 3, colour, 0)); }},
            {"PutPoint", false, s, 0, s,
             [&] {
                 for (int i = 0; i < 12; i++) EXPECT_EQ(0, PutPoint(X0 + 2 + 2 * i, Y0 + 3 + i, colour));
             }},
        };
        for (const Draw &w : draws)
            for (int kind = 2; kind <= 3; kind++)
                for (int level : Levels)
                    for (const auto &tn : Tints) compared += Check(w, {kind, level, {tn[0], tn[1], tn[2]}, true, false}, true);
    }
    EXPECT_GT(compared, 20000);
}

INSTANTIATE_TEST_SUITE_P(Screens, AddSubRule,
                         ::testing::Values(Screen{MemImg, 16}, Screen{MemImg, 32}, Screen{DirectDraw, 16},
                                           Screen{Direct3D, 16}),
                         ScreenName);
// On a 32-bit desktop (the deep-screen run of the draw sweep).
INSTANTIATE_TEST_SUITE_P(Deep, AddSubRule, ::testing::Values(Screen{DirectDraw, 32}, Screen{Direct3D, 32}), ScreenName);

}  // namespace
