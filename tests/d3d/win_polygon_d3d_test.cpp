// Polygons and billboards of texture graphs on the Direct3D back end: the one list a call makes
// reaches the recording device in one DrawPrimitive, and Wine's HAL device on a 16-bit off-screen
// surface shows a polygon and a billboard of the graph's size pixel for pixel.
#include "ddraw_d3d_fixture.h"

#include <string.h>

#include "core/memory.h"
#include "graphics/draw_screen.h"
#include "graphics/polygon.h"

namespace {

struct PolygonD3DTest : RealDeviceTest {
    GraphImage Image = {};

    void TearDown() override
    {
        if (Image.Pixels) TrackedFree(Image.Pixels);
        RealDeviceTest::TearDown();
    }
    // A 40 x 20 texture graph of the pattern.
    GraphRecord *MakePatternGraph()
    {
        GraphRecord *g = MakeTextureGraph(40, 20);
        if (!g) return nullptr;
        Pattern(&Image, 40, 20);
        if (TransferImageToGraphTiles(&Image.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &Image, nullptr) != 0) return nullptr;
        return g;
    }
    void StartFake()
    {
        ASSERT_EQ(0, Start());
        Slot()->CurrentTarget = Slot()->DefaultTarget;
        D3DState.DrawToFront = 0;
    }
    // Pixels of the 40 x 20 rectangle at (x, y) unlike the pattern, and pixels around it drawn.
    void ExpectPattern(int x0, int y0, const char *name)
    {
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        ASSERT_EQ(DD_OK, Target->Lock(NULL, &d, DDLOCK_WAIT | DDLOCK_READONLY, NULL));
        int wrong = 0, outside = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++) {
                uint16_t p = *(uint16_t *)((uint8_t *)d.lpSurface + y * d.lPitch + x * 2);
                if (x >= x0 && x < x0 + 40 && y >= y0 && y < y0 + 20)
                    wrong += p != ((uint16_t *)Image.Pixels)[(y - y0) * 40 + (x - x0)];
                else
                    outside += p != 0;
            }
        Target->Unlock(NULL);
        EXPECT_LE(wrong, 40) << name << ": at most a row or column may sample its neighbour";
        EXPECT_EQ(0, outside) << name;
    }
    // World space shows one pixel to a unit at z = 0.5 with +y up on a 64-row target.
    static void FlatCamera()
    {
        Matrix4x4 id, flip;
        MakeIdentityMatrix(&id);
        BuildScaleMatrix(&flip, 1, -1, 1);
        flip.M[13] = 64;
        SetWorldMatrixUnlocked(&id);
        SetViewMatrixUnlocked(&id);
        SetProjectionMatrixUnlocked(&id);
        SetViewportMatrixUnlocked(&flip);
    }
};

TEST_F(PolygonD3DTest, OneListReachesTheDeviceInOneDraw)
{
    StartFake();
    GraphRecord *g = MakePatternGraph();
    ASSERT_NE(nullptr, g);
    FlatCamera();
    GraphVertex3D strip[5] = {};
    for (int i = 0; i < 5; i++) strip[i] = {(float)(10 * i), (float)(i & 1) * 10, 0.5f, 10, 20, 30, 255, 0, 0};
    strip[4].Z = -1.0f;  // the last triangle crosses the near plane
    Device.Calls.clear();
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, PutGraphPrimitive3DUnlocked(strip, 5, 5, g->Handle, 0));
    ASSERT_EQ(1, Device.Count("draw"));
    ASSERT_EQ(1u, Device.DrawnVertices.size());
    size_t n = Device.DrawnVertices[0].size() / sizeof(TexturedVertex);
    EXPECT_EQ(0u, n % 3);
    EXPECT_GT(n, 6u) << "two whole triangles and the pieces of the third";
    const TexturedVertex *v = (const TexturedVertex *)Device.DrawnVertices[0].data();
    EXPECT_EQ(0xFF1E140Au, v[0].Diffuse);
    for (size_t i = 0; i < n; i++) {
        EXPECT_GE(v[i].Z, 0.0f) << i;
        EXPECT_LE(v[i].Z, 1.0f) << i;
    }

    // A billboard: one draw per tile of the graph (here 32 + 8 columns wide), each of the part of
    // the two triangles over it, with texture coordinates inside the tile's corners; the first
    // reaches the first tile's top-left corner, the last the last tile's bottom-right one.
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, PutBillboardUnlocked(50, 30, 0.5f, g->Handle, 0));
    ASSERT_EQ((size_t)g->SurfaceDataCount, Device.DrawnVertices.size());
    bool firstCorner = false, lastCorner = false;
    for (int i = 0; i < g->SurfaceDataCount; i++) {
        Surface3DRecord *tile = FindSurface3DRecord(g->SurfaceData[i]);
        ASSERT_NE(nullptr, tile);
        const TexturedVertex *c = tile->Corners;
        size_t count = Device.DrawnVertices[i].size() / sizeof(TexturedVertex);
        EXPECT_EQ(0u, count % 3);
        v = (const TexturedVertex *)Device.DrawnVertices[i].data();
        for (size_t k = 0; k < count; k++) {
            EXPECT_GE(v[k].U, c[0].U - 1e-6f) << i << ", " << k;
            EXPECT_LE(v[k].U, c[3].U + 1e-6f) << i << ", " << k;
            EXPECT_GE(v[k].V, c[0].V - 1e-6f) << i << ", " << k;
            EXPECT_LE(v[k].V, c[3].V + 1e-6f) << i << ", " << k;
            if (i == 0 && v[k].U == c[0].U && v[k].V == c[0].V) firstCorner = true;
            if (i == g->SurfaceDataCount - 1 && v[k].U == c[3].U && v[k].V == c[3].V) lastCorner = true;
        }
    }
    EXPECT_TRUE(firstCorner);
    EXPECT_TRUE(lastCorner);

    // Subtraction is drawn as invert, add, invert: three draws, and the caller's blend mode back.
    SetBlendModeUnlocked(BLEND_KIND_SUB, 100);
    FlushD3DBatchUnlocked();
    Device.DrawnVertices.clear();
    GraphVertex2D flat[3] = {{1, 1}, {30, 1}, {1, 20}};
    ASSERT_EQ(0, PutGraphTrianglesUnlocked(flat, 1, g->Handle, 0));
    FlushD3DBatchUnlocked();
    EXPECT_EQ(3u, Device.DrawnVertices.size());
    int kind = -1, level = -1;
    QueryBlendModeUnlocked(&kind, &level);
    EXPECT_EQ(BLEND_KIND_SUB, kind);
    EXPECT_EQ(100, level);
    ReleaseGraphUnlocked(g->Handle, 0);
}

TEST_F(PolygonD3DTest, APolygonAndABillboardShowTheGraphPixelForPixel)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    GraphRecord *g = MakePatternGraph();
    ASSERT_NE(nullptr, g);
    // Corners half a pixel up and left, as the graph draws place them.
    const float x0 = 30 - 0.5f, y0 = 20 - 0.5f;
    // A fan round the top-left corner: top-left, top-right, bottom-right, bottom-left; texture
    // coordinates 0..1 span the graph.
    GraphVertex2D quad[4] = {{x0, y0, 0, 0}, {x0 + 40, y0, 1, 0}, {x0 + 40, y0 + 20, 1, 1}, {x0, y0 + 20, 0, 1}};
    for (int i = 0; i < 4; i++) quad[i].Blue = quad[i].Green = quad[i].Red = quad[i].Alpha = 255;
    Clear();
    RefreshD3DDiffuseColor();
    ASSERT_EQ(0, PutGraphPrimitiveUnlocked(quad, 4, 6, g->Handle, 0));
    EndCurrentD3DScene();
    ExpectPattern(30, 20, "fan of two triangles");

    FlatCamera();
    Clear();
    ASSERT_EQ(0, PutBillboardUnlocked(x0 + 20, 64 - (y0 + 10), 0.5f, g->Handle, 0));
    EndCurrentD3DScene();
    ExpectPattern(30, 20, "billboard");
    ReleaseGraphUnlocked(g->Handle, 0);
}

}  // namespace
