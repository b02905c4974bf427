// Triangles at the limits of the software renderer, through the public calls on memory-image
// screens, on DirectDraw surfaces and, for the 3-D lists, on the Direct3D device: lists cut at
// the far and near planes cover exactly the part between them, the far edge of the widest sources
// stays outside, and the float calls take coordinates far beyond the int range.
#include "support/draw_fixture.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string>

#include "support/depth_cut_model.h"
#include "support/engine_internal.h"
#include "d3d/d3d_services.h"
#include "font/font.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/polygon.h"
#include "image/image_api.h"

namespace {

const int Width = 640, Height = 480;

uint16_t At(const std::vector<uint16_t> &p, int x, int y) { return p[(size_t)y * Width + x]; }

// A graph of one 32-bit colour (texture 1: a texture graph while Direct3D is in use).
int PlainGraph(int width, int height, uint32_t colour, int texture = 0)
{
    std::vector<uint32_t> pixels((size_t)width * height, colour);
    return GraphFromXrgbPixels(width, height, pixels.data(), texture);
}

struct TriangleLimitsTest : DrawTest {
    void CheckDepthCuts(int memImg, int device = 0);
    void CheckWidestSources(int memImg);
    void CheckFloatCoordinates(int memImg);
};

// Screen-space corners x, y, z, rhw of one triangle.
struct CutCase {
    const char *What;
    float V[3][4];
};

// The 3-D call's vertices and camera that give the screen corners: world (x w, y w, z w) under
// identity matrices but a projection whose w column is solved so that each corner gets its own w.
void PlaceCorners(const CutCase &k, GraphVertex3D *out)
{
    double a[3][3], w[3];
    for (int i = 0; i < 3; i++) {
        w[i] = 1.0 / k.V[i][3];
        a[i][0] = k.V[i][0] * w[i], a[i][1] = k.V[i][1] * w[i], a[i][2] = 1.0;
        out[i] = GraphVertex3D{(float)a[i][0], (float)a[i][1], (float)(k.V[i][2] * w[i]), 255, 255, 255, 255, 0.5f, 0.5f};
    }
    // w = p x + q y + r over the homogeneous x and y, by Cramer's rule.
    auto det3 = [](double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    double d = det3(a), col[3];
    for (int c = 0; c < 3; c++) {
        double m[3][3];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) m[i][j] = j == c ? w[i] : a[i][j];
        col[c] = det3(m) / d;
    }
    Matrix4x4 id, projection;
    MakeIdentityMatrix(&id);
    projection = id;
    projection.M[3] = (float)col[0], projection.M[7] = (float)col[1], projection.M[15] = (float)col[2];
    SetWorldMatrixUnlocked(&id);
    SetViewMatrixUnlocked(&id);
    SetProjectionMatrixUnlocked(&projection);
    SetViewportMatrixUnlocked(&id);
}

// device 1: Direct3D on the surfaces with a texture graph. The device's own fill rule places
// edges up to a pixel differently, so there a pixel may differ from the model only beside one
// the model decides the other way.
void TriangleLimitsTest::CheckDepthCuts(int memImg, int device)
{
    ASSERT_TRUE(Start(memImg));
    if (device && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    int graph = PlainGraph(4, 4, 0xFFFFFF, device);
    ASSERT_NE(-1, graph);
    const CutCase cases[] = {
        {"far corner at twice the w", {{10.3f, 10.2f, 0.5f, 1}, {40.2f, 50.3f, 0.5f, 1}, {60.1f, 20.4f, 2, 0.5f}}},
        {"far corner at a hundred times the w", {{10.3f, 10.2f, 0.5f, 1}, {40.2f, 50.3f, 0.5f, 1}, {60.1f, 20.4f, 2, 0.01f}}},
        {"two corners beyond the far plane", {{10.3f, 10.2f, 0.5f, 1}, {60.1f, 20.4f, 2, 0.5f}, {40.2f, 50.3f, 1.5f, 0.25f}}},
        {"a corner before the near plane", {{10.3f, 10.2f, -0.5f, 1}, {40.2f, 50.3f, 0.5f, 1}, {60.1f, 20.4f, 0.5f, 0.5f}}},
    };
    for (const CutCase &k : cases) {
        int result = -5;
        std::vector<uint16_t> got = DrawFrame([&] {
            GraphVertex3D v[3];
            PlaceCorners(k, v);
            result = PutGraphTriangles3DUnlocked(v, 1, graph, 0);
        });
        EXPECT_EQ(0, result) << k.What;
        ASSERT_EQ((size_t)Width * Height, got.size());
        TexturedVertex corners[3];
        for (int i = 0; i < 3; i++) {
            const float *c = k.V[i];
            corners[i] = TexturedVertex{c[0], c[1], c[2], c[3], 0xFFFFFFFF, 0.5f, 0.5f};
        }
        DepthCutModel model(corners, false);
        std::vector<char> want((size_t)Width * Height, 0);
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 80; x++) want[(size_t)y * Width + x] = model.Covers(x, y);
        EXPECT_EQ(0, model.Undecided) << k.What << ": a pixel centre lies on the part's boundary";
        auto wanted = [&](int x, int y) { return x >= 0 && y >= 0 && x < Width && y < Height && want[(size_t)y * Width + x]; };
        int wrong = 0;
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) {
                bool drawn = At(got, x, y) != 0, w = wanted(x, y);
                if (drawn == w) continue;
                if (device) {
                    bool beside = false;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) beside = beside || wanted(x + dx, y + dy) != w;
                    if (beside) continue;
                }
                if (wrong++ < 3)
                    ADD_FAILURE() << k.What << ": pixel (" << x << ", " << y << ") " << (drawn ? "drawn" : "missing")
                                  << ", depth there " << model.DepthAt(x, y);
            }
    }
}

TEST_F(TriangleLimitsTest, DepthCutsOnMemoryImageScreens) { CheckDepthCuts(1); }
TEST_F(TriangleLimitsTest, DepthCutsOnDirectDrawSurfaces) { CheckDepthCuts(0); }
TEST_F(TriangleLimitsTest, DepthCutsOnTheDirect3DDevice) { CheckDepthCuts(0, 1); }

// A four-corner draw of a w x 1 graph over the pixels (10, 10)-(11, 11), and of a 1 x w graph
// turned so that its v runs along x: only pixel (10, 10) shows the graph; pixel (11, 10) maps to
// u (or v) = w, outside the graph, for w = 4,096 and 8,192 (2^30 and 2^31 in 14.18).
void TriangleLimitsTest::CheckWidestSources(int memImg)
{
    ASSERT_TRUE(Start(memImg));
    for (int w : {4096, 8192})
        for (int axis = 0; axis < 2; axis++) {
            std::string what = std::to_string(w) + (axis ? " along v" : " along u");
            int graph = PlainGraph(axis ? 1 : w, axis ? w : 1, 0xFFFFFF);
            ASSERT_NE(-1, graph) << what;
            int result = -5;
            std::vector<uint16_t> got = DrawFrame([&] {
                if (axis) result = PutGraphQuadUnlocked(10, 10, 10, 11, 11, 11, 11, 10, graph, 0);
                else result = PutGraphQuadUnlocked(10, 10, 11, 10, 11, 11, 10, 11, graph, 0);
            });
            EXPECT_EQ(0, result) << what;
            ASSERT_EQ((size_t)Width * Height, got.size());
            EXPECT_NE(0, At(got, 10, 10)) << what;
            int others = 0;
            for (int y = 0; y < Height; y++)
                for (int x = 0; x < Width; x++) others += (x != 10 || y != 10) && At(got, x, y) != 0;
            EXPECT_EQ(0, others) << what << ": pixel (11, 10) holds " << At(got, 11, 10);
            ApiLockScope lock;
            ReleaseGraphNoLogUnlocked(graph);
        }
}

TEST_F(TriangleLimitsTest, WidestSourcesOnMemoryImageScreens) { CheckWidestSources(1); }
TEST_F(TriangleLimitsTest, WidestSourcesOnDirectDrawSurfaces) { CheckWidestSources(0); }

// The float draws take coordinates beyond the int range as the nearest int limit and a value
// that is not a number as 0: each draws what the int call with those numbers draws.
void TriangleLimitsTest::CheckFloatCoordinates(int memImg)
{
    ASSERT_TRUE(Start(memImg));
    int graph = PlainGraph(16, 8, 0x80FF40);
    ASSERT_NE(-1, graph);
    struct Pair {
        const char *What;
        int (*Float)(int graph);
        int (*Int)(int graph);
    } pairs[] = {
        {"stretched to the right end", [](int g) { return PutGraphStretchFUnlocked(100, 10, 1e30f, 40, g, 0); },
         [](int g) { return PutGraphStretchUnlocked(100, 10, INT_MAX, 40, g, 0); }},
        {"stretched to the left end", [](int g) { return PutGraphStretchFUnlocked(300, 10, -1e30f, 40, g, 0); },
         [](int g) { return PutGraphStretchUnlocked(300, 10, INT_MIN, 40, g, 0); }},
        {"stretched from not a number", [](int g) { return PutGraphStretchFUnlocked(NAN, 10, 40, NAN, g, 0); },
         [](int g) { return PutGraphStretchUnlocked(0, 10, 40, 0, g, 0); }},
        {"four corners at both ends", [](int g) { return PutGraphQuadFUnlocked(10, 10, 1e30f, 10, 1e30f, -1e30f, 10, 40, g, 0); },
         [](int g) { return PutGraphQuadUnlocked(10, 10, INT_MAX, 10, INT_MAX, INT_MIN, 10, 40, g, 0); }},
        {"four corners from not a number", [](int g) { return PutGraphQuadFUnlocked(NAN, 10, 40, NAN, 40, 40, 5, 40, g, 0); },
         [](int g) { return PutGraphQuadUnlocked(0, 10, 40, 0, 40, 40, 5, 40, g, 0); }},
        {"rotated far away", [](int g) { return PutGraphRotateFUnlocked(1e30f, -1e30f, 1.0, 0.3, g, 0, 0); },
         [](int g) { return PutGraphRotateUnlocked(INT_MAX, INT_MIN, 1.0, 0.3, g, 0, 0); }},
        {"rotated at not a number", [](int g) { return PutGraphRotateFUnlocked(NAN, 50, 1.0, 0.3, g, 0, 0); },
         [](int g) { return PutGraphRotateUnlocked(0, 50, 1.0, 0.3, g, 0, 0); }},
        {"drawn at not a number", [](int g) { return PutGraphFUnlocked(NAN, 10, g, 0); },
         [](int g) { return PutGraphUnlocked(0, 10, g, 0); }},
        {"drawn at both ends", [](int g) { return PutGraphFUnlocked(1e30f, -1e30f, g, 0); },
         [](int g) { return PutGraphUnlocked(INT_MAX, INT_MIN, g, 0); }},
        {"rotated by a huge scale", [](int g) { return PutGraphRotateFUnlocked(100, 50, 1e30, 0.3, g, 0, 0); },
         [](int g) { return PutGraphRotateUnlocked(100, 50, 1e30, 0.3, g, 0, 0); }},
        // The int pivot call loses nothing at the int range's top: the pivot 127 pixels before
        // the place puts the graph at 127.
        {"pivoted at the int range's top", [](int g) { return PutGraphRotatePivotUnlocked(INT_MAX, INT_MAX, 2147483520, 2147483520, 1.0, 0.0, g, 0, 0); },
         [](int g) { return PutGraphUnlocked(127, 127, g, 0); }},
        {"pivoted and turned at the top", [](int g) { return PutGraphRotatePivotUnlocked(INT_MAX, 20, 2147483520, 0, 1.0, 0.0, g, 0, 1); },
         [](int g) { return PutGraphTurnUnlocked(127, 20, g, 0); }},
        // A part stretched over more than the int range: its far edge ends at the int range.
        {"part stretched past the int range", [](int g) { return PutGraphRectStretchUnlocked(-10, 10, INT_MAX, 40, 0, 0, 16, 8, g, 0); },
         [](int g) { return PutGraphStretchUnlocked(-10, 10, INT_MAX - 10, 40, g, 0); }},
        {"part stretched past the int range, mirrored", [](int g) { return PutGraphRectStretchUnlocked(INT_MAX, 10, -10, 40, 0, 0, 16, 8, g, 0); },
         [](int g) { return PutGraphStretchUnlocked(INT_MAX, 10, 0, 40, g, 0); }},
        // Tiles of a huge scale cover the whole rectangle with the first tile's corner pixel.
        {"tiles of a huge scale, turned", [](int g) { return PutGraphTiledRectUnlocked(10, 10, 200, 100, 0, 0, 1e30, 0.5, g, 0); },
         [](int g) { return PutGraphTiledRectUnlocked(10, 10, 200, 100, 0, 0, 1e12, 0.5, g, 0); }},
    };
    for (const Pair &p : pairs) {
        int floatResult = -5, intResult = -5;
        std::vector<uint16_t> viaFloat = DrawFrame([&] { floatResult = p.Float(graph); });
        std::vector<uint16_t> viaInt = DrawFrame([&] { intResult = p.Int(graph); });
        EXPECT_EQ(intResult, floatResult) << p.What;
        int drawn = 0, differ = 0;
        for (size_t i = 0; i < viaInt.size() && i < viaFloat.size(); i++)
            drawn += viaInt[i] != 0, differ += viaInt[i] != viaFloat[i];
        EXPECT_EQ(viaInt.size(), viaFloat.size()) << p.What;
        EXPECT_EQ(0, differ) << p.What << " (the int call draws " << drawn << " pixels)";
    }
    // Text at a scale past the int range is stretched to the int range's end: any two such
    // scales draw alike.
    int font = -1;
    {
        ApiLockScope lock;
        font = CreateFontToHandleUnlocked(NULL, 20, -1, 0, -1, -1, 0, -1, -1);
    }
    ASSERT_NE(-1, font);
    for (double small : {3e9, 1e12}) {
        int hugeResult = -5, smallResult = -5;
        std::vector<uint16_t> huge = DrawFrame([&] { hugeResult = PutTextScaledWithFontUnlocked(-5, 20, 1e30, 1e30, "A", 0xFFFFFF, font, 0, 0); });
        std::vector<uint16_t> less = DrawFrame([&] { smallResult = PutTextScaledWithFontUnlocked(-5, 20, small, small, "A", 0xFFFFFF, font, 0, 0); });
        EXPECT_EQ(smallResult, hugeResult) << small;
        EXPECT_TRUE(huge == less) << small;
    }
    ApiLockScope lock;
    FreeFontHandleUnlocked(font);
}

TEST_F(TriangleLimitsTest, FloatCoordinatesOnMemoryImageScreens) { CheckFloatCoordinates(1); }
TEST_F(TriangleLimitsTest, FloatCoordinatesOnDirectDrawSurfaces) { CheckFloatCoordinates(0); }

}  // namespace
