// Polygons and billboards drawn by the real back ends on memory-image screens, on DirectDraw
// surfaces and, for texture graphs, on the Direct3D device: a polygon and a billboard of the graph's own size show the graph as a plain copy does,
// nothing outside their rectangle changes, and a striped mask lets them through column by column.
#include "support/draw_fixture.h"

#include <stdlib.h>

#include "support/engine_internal.h"
#include "d3d/d3d_services.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/polygon.h"

namespace {

const int Width = 640;

uint16_t At(const std::vector<uint16_t> &p, int x, int y) { return p[(size_t)y * Width + x]; }

// Two 5-6-5 pixels alike within one step of each channel (the vertex-colour rule of the
// memory-image renderer scales white by 255 / 256).
bool Alike(uint16_t a, uint16_t b)
{
    const int shift[3] = {11, 5, 0}, mask[3] = {31, 63, 31};
    for (int c = 0; c < 3; c++)
        if (abs((a >> shift[c] & mask[c]) - (b >> shift[c] & mask[c])) > 1) return false;
    return true;
}

// Pixels of the rectangle unlike the reference, and pixels outside it that changed from blank.
struct Comparison {
    int Inside, Outside;
};
Comparison Compare(const std::vector<uint16_t> &reference, const std::vector<uint16_t> &drawn, const RECT &r)
{
    Comparison c = {0, 0};
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < Width; x++) {
            POINT p = {x, y};
            if (PtInRect(&r, p)) c.Inside += !Alike(At(reference, x, y), At(drawn, x, y));
            else c.Outside += At(drawn, x, y) != 0;
        }
    return c;
}

// A polygon and a billboard of the graph's size show it as a plain copy does, alone and through a
// striped mask.
struct PolygonDrawTest : DrawTest {
    void Check(int memImg, int device = 0);
};

// device 1: Direct3D runs on the surfaces and the graph is a texture graph.
void PolygonDrawTest::Check(int memImg, int device)
{
    ASSERT_TRUE(Start(memImg));
    if (device && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    int graph = MakeTestGraph(32, 32, 1, device);
    ASSERT_NE(-1, graph);
    {
        ApiLockScope lock;
        ASSERT_EQ(device, (int)FindGraphRecordUnlocked(graph)->Flags.TextureFlag);
    }
    // The device samples texel centres at pixel centres when corners lie half a pixel up and left.
    const float shift = device ? -0.5f : 0.0f;
    std::vector<uint16_t> copy = DrawFrame([&] { PutGraphUnlocked(100, 60, graph, 1); });
    RECT area = {100, 60, 132, 92};
    ASSERT_EQ(0, Compare(copy, copy, area).Outside);
    ASSERT_NE(0, At(copy, 101, 61));
    ASSERT_EQ(0, At(copy, 116, 76)) << "the key-coloured middle is left out";

    // A strip of two triangles over the same square, texture corners 0..1, white corners.
    GraphVertex2D quad[4] = {{100, 60, 0, 0}, {132, 60, 1, 0}, {100, 92, 0, 1}, {132, 92, 1, 1}};
    for (GraphVertex2D &v : quad) v.X += shift, v.Y += shift, v.Blue = v.Green = v.Red = v.Alpha = 255;
    int result = -5;
    std::vector<uint16_t> polygon = DrawFrame([&] { result = PutGraphPrimitiveUnlocked(quad, 4, 5, graph, 1); });
    EXPECT_EQ(0, result);
    Comparison p = Compare(copy, polygon, area);
    EXPECT_EQ(0, p.Outside) << "nothing outside the polygon";
    // The rasterisers may sample the neighbouring texel along one row or column.
    EXPECT_LE(p.Inside, 64) << "the polygon shows the graph";

    EXPECT_EQ(0, At(polygon, 116, 76)) << "the key colour stays transparent";

    // A billboard under a camera that shows z = 0 one pixel to a world unit with +y up: centred
    // on the anchor, upright.
    std::vector<uint16_t> billboard = DrawFrame([&] {
        Matrix4x4 id, flip;
        MakeIdentityMatrix(&id);
        BuildScaleMatrix(&flip, 1, -1, 1);
        flip.M[13] = 480;
        SetWorldMatrixUnlocked(&id);
        SetViewMatrixUnlocked(&id);
        SetProjectionMatrixUnlocked(&id);
        SetViewportMatrixUnlocked(&flip);
        result = PutBillboardUnlocked(116 + shift, 480 - 76 - shift, 0.5f, graph, 1);
    });
    EXPECT_EQ(0, result);
    Comparison b = Compare(copy, billboard, area);
    EXPECT_EQ(0, b.Outside) << "nothing outside the billboard";
    EXPECT_LE(b.Inside, 64) << "the billboard shows the graph";

    // Through a mask that closes the odd columns, each pixel of an even column is drawn as
    // before and the odd columns stay blank.
    const unsigned char stripes[2] = {0, 255};
    ASSERT_EQ(0, StartMaskScreen());
    ASSERT_EQ(0, MakeMaskAndPaint(0, 0, 640, 480, 2, 1, stripes));
    std::vector<uint16_t> maskedPolygon = DrawFrame([&] { result = PutGraphPrimitiveUnlocked(quad, 4, 5, graph, 1); });
    EXPECT_EQ(0, result);
    std::vector<uint16_t> maskedBillboard = DrawFrame([&] { result = PutBillboardUnlocked(116 + shift, 480 - 76 - shift, 0.5f, graph, 1); });
    EXPECT_EQ(0, result);
    ASSERT_EQ(0, StopMaskScreen());
    int maskWrong = 0;
    for (int y = 50; y < 100; y++)
        for (int x = 90; x < 140; x++) {
            maskWrong += At(maskedPolygon, x, y) != (x % 2 ? 0 : At(polygon, x, y));
            maskWrong += At(maskedBillboard, x, y) != (x % 2 ? 0 : At(billboard, x, y));
        }
    EXPECT_EQ(0, maskWrong) << "the mask lets the polygon and the billboard through column by column";

    // In front of the near plane nothing is drawn at all.
    std::vector<uint16_t> hidden = DrawFrame([&] { result = PutBillboardUnlocked(116, 480 - 76, -0.5f, graph, 1); });
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, Compare(hidden, hidden, RECT{0, 0, 0, 0}).Outside);
}

TEST_F(PolygonDrawTest, OnMemoryImageScreens) { Check(1); }
TEST_F(PolygonDrawTest, OnDirectDrawSurfaces) { Check(0); }
TEST_F(PolygonDrawTest, OnTheDirect3DDevice) { Check(0, 1); }

}  // namespace
