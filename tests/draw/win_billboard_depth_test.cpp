// Billboards and the Z buffer, in every screen model: with the Z buffer on, a billboard tests and
// writes depth as a 3-D list does, so whatever lies behind it (a billboard, a wall) stays hidden
// behind it in whatever order the two are drawn, and with Z writes off nothing is written.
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

const int Width = 640, Height = 480;
const uint32_t Blue = 0x1010F8;

// What is drawn: a billboard or a 3-D square of w x h world units, centred on the default
// camera's axis at depth z, in a 16 x 16 graph of one colour.
enum Shape { BILLBOARD, BILLBOARD_TURNED, SQUARE };
struct Draw {
    Shape Kind;
    float W, H, Z;
    int Colour;  // 0 red, 1 green, 2 blue
};

void PutShape(const Draw &d, const int *graphs)
{
    const float cx = Width / 2.0f, cy = Height / 2.0f;
    int graph = graphs[d.Colour];
    switch (d.Kind) {
    case BILLBOARD: EXPECT_EQ(0, PutBillboardScaled(cx, cy, d.Z, d.W / 16, d.H / 16, graph, 0)); break;
    case BILLBOARD_TURNED:
        // A quarter turn of a graph h wide and w high covers the same w x h.
        EXPECT_EQ(0, PutBillboardRotatePivot(cx, cy, d.Z, 8, 8, d.H / 16, d.W / 16, 1.5707963, graph, 0, 0));
        break;
    case SQUARE: PutFacingSquare(graph, Width, Height, d.W, d.H, d.Z); break;
    }
}

// The screen rectangle of a w x h shape at depth z, through the engine's own camera.
RECT ScreenRect(float w, float h, float z) { return FacingSquareRect(Width, Height, w, h, z); }

// Pixels of the rectangle (a pixel and a half inside its edges) that are not the colour, with the
// first of them described.
int PixelsNot(const Picture &p, const RECT &r, uint32_t colour, std::string *first)
{
    int wrong = 0;
    for (int y = r.top + 2; y < r.bottom - 1; y++)
        for (int x = r.left + 2; x < r.right - 1; x++) {
            if (Near(p.At(x, y), colour)) continue;
            if (wrong++ == 0) {
                char text[64];
                snprintf(text, sizeof text, "(%d, %d) is %06X", x, y, (unsigned)p.At(x, y));
                *first = text;
            }
        }
    return wrong;
}

class BillboardDepth : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    int Graphs[3] = {-1, -1, -1};
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzbbz");
        ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
        ASSERT_EQ(0, SelectDrawScreen(-2));
        const char *names[3] = {"red.bmp", "green.bmp", "blue.bmp"};
        ASSERT_TRUE(WriteBmp24(names[0], 16, 16, [](int, int) { return Red; }));
        ASSERT_TRUE(WriteBmp24(names[1], 16, 16, [](int, int) { return Green; }));
        ASSERT_TRUE(WriteBmp24(names[2], 16, 16, [](int, int) { return Blue; }));
        for (int i = 0; i < 3; i++) {
            Graphs[i] = ReadGraphFile(names[i]);
            ASSERT_NE(-1, Graphs[i]);
        }
        ASSERT_EQ(0, SetDefaultCamera());
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    Picture DrawAll(const Draw *draws, int count, bool zWrite)
    {
        EraseDrawScreen();
        EnableZBuffer(1);
        EnableZWrite(zWrite ? 1 : 0);
        for (int i = 0; i < count; i++) PutShape(draws[i], Graphs);
        EnableZWrite(1);
        EnableZBuffer(0);
        return ReadDrawScreen();
    }
};

TEST_P(BillboardDepth, WhatLiesBehindABillboardStaysBehindIt)
{
    const uint32_t colours[3] = {Red, Green, Blue};
    // The near shape is 120 x 100 at z = -100; the far ones reach past it on every side.
    struct Case {
        const char *What;
        Draw Near, Far;
        bool NearFirst;
    } cases[] = {
        {"billboard, then a billboard behind it", {BILLBOARD, 120, 100, -100, 0}, {BILLBOARD, 400, 300, 100, 1}, true},
        {"billboard, then a wall behind it", {BILLBOARD, 120, 100, -100, 0}, {SQUARE, 640, 480, 100, 1}, true},
        {"turned billboard, then a turned one behind it", {BILLBOARD_TURNED, 120, 100, -100, 2},
         {BILLBOARD_TURNED, 400, 300, 100, 1}, true},
        {"billboard, then a billboard just behind it", {BILLBOARD, 120, 100, 40, 0}, {BILLBOARD, 400, 300, 60, 1}, true},
        {"square, then a billboard behind it", {SQUARE, 120, 100, -100, 0}, {BILLBOARD, 400, 300, 100, 1}, true},
        {"billboard behind, then a billboard in front", {BILLBOARD, 120, 100, -100, 0}, {BILLBOARD, 400, 300, 100, 1}, false},
        {"wall behind, then a billboard in front", {BILLBOARD, 120, 100, -100, 2}, {SQUARE, 640, 480, 100, 1}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.What);
        Draw order[2] = {k.NearFirst ? k.Near : k.Far, k.NearFirst ? k.Far : k.Near};
        Picture p = DrawAll(order, 2, true);
        ASSERT_EQ(Width, p.Width);
        RECT nearRect = ScreenRect(k.Near.W, k.Near.H, k.Near.Z);
        ASSERT_GT(nearRect.right - nearRect.left, 60);
        std::string first;
        EXPECT_EQ(0, PixelsNot(p, nearRect, colours[k.Near.Colour], &first)) << "first " << first;
        // Around the near shape the far one shows.
        RECT farRect = ScreenRect(k.Far.W, k.Far.H, k.Far.Z);
        int farShown = 0;
        for (int y = farRect.top + 2; y < farRect.bottom - 1; y++)
            for (int x = farRect.left + 2; x < farRect.right - 1; x++)
                if (x < nearRect.left - 2 || x >= nearRect.right + 2 || y < nearRect.top - 2 || y >= nearRect.bottom + 2)
                    farShown += Near(p.At(x, y), Green);
        EXPECT_GT(farShown, 10000) << "the far shape around the near one";
    }
}

TEST_P(BillboardDepth, TreesInAnyOrder)
{
    // Five billboards in a row of depths, each a little wider and higher than the one before it
    // and centred on the same axis, drawn in three orders: each ring between two of them shows
    // the nearer one, whatever order they came in.
    Draw trees[5];
    for (int i = 0; i < 5; i++) trees[i] = {BILLBOARD, 80.0f + 100 * i, 60.0f + 80 * i, -150.0f + 90 * i, i % 3};
    const uint32_t colours[3] = {Red, Green, Blue};
    const int orders[3][5] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 4, 0, 3, 1}};
    for (const auto &order : orders) {
        Draw list[5];
        for (int i = 0; i < 5; i++) list[i] = trees[order[i]];
        char what[48];
        snprintf(what, sizeof what, "order %d %d %d %d %d", order[0], order[1], order[2], order[3], order[4]);
        SCOPED_TRACE(what);
        Picture p = DrawAll(list, 5, true);
        ASSERT_EQ(Width, p.Width);
        // Each tree's own ring: inside its rectangle and outside the nearer one's.
        for (int i = 0; i < 5; i++) {
            RECT own = ScreenRect(trees[i].W, trees[i].H, trees[i].Z);
            RECT inner = i ? ScreenRect(trees[i - 1].W, trees[i - 1].H, trees[i - 1].Z) : RECT{0, 0, 0, 0};
            if (i) {
                RECT both;
                IntersectRect(&both, &own, &inner);
                ASSERT_TRUE(EqualRect(&both, &inner)) << "tree " << i - 1 << " lies inside tree " << i;
            }
            int wrong = 0, seen = 0;
            for (int y = own.top + 2; y < own.bottom - 1; y++)
                for (int x = own.left + 2; x < own.right - 1; x++) {
                    if (i && x >= inner.left - 2 && x < inner.right + 2 && y >= inner.top - 2 && y < inner.bottom + 2)
                        continue;
                    seen++;
                    wrong += !Near(p.At(x, y), colours[trees[i].Colour]);
                }
            EXPECT_GT(seen, 500) << "tree " << i;
            EXPECT_EQ(0, wrong) << "tree " << i << " of " << seen << " pixels";
        }
    }
}

TEST_P(BillboardDepth, WithoutZWritesABillboardLeavesNoDepth)
{
    // Z writes off: the near billboard (or square) is tested but leaves nothing, so the far one
    // drawn after it covers it, as for 3-D lists.
    for (Shape nearKind : {BILLBOARD, SQUARE}) {
        SCOPED_TRACE(nearKind == BILLBOARD ? "billboard" : "square");
        Draw d[2] = {{nearKind, 120, 100, -100, 0}, {BILLBOARD, 400, 300, 100, 1}};
        Picture p = DrawAll(d, 2, false);
        ASSERT_EQ(Width, p.Width);
        std::string first;
        EXPECT_EQ(0, PixelsNot(p, ScreenRect(120, 100, -100), Green, &first)) << "first " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, BillboardDepth, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
