// Triangles at the limits of the software renderer, through the public calls on memory-image
// screens, on DirectDraw surfaces and, for the 3-D lists, on the Direct3D device: lists cut at
// the far and near planes cover exactly the part between them, the far edge of the widest sources
// stays outside, and the float calls take coordinates far beyond the int range.
#include "support/draw_fixture.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <array>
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

namespace {

// One screen-space corner of a textured triangle: x, y, z, rhw, u, v.
struct TexCorner {
    double X, Y, Z, Rhw, U, V;
};

// What the pixel centres of a screen triangle show of a graph, worked out in double precision:
// the covered pixels by the pixel-centre rule, and at each the perspective-correct u and v
// (u x rhw, v x rhw and rhw affine in screen space, u their quotient).
struct TextureModel {
    TexCorner C[3];
    explicit TextureModel(const TexCorner *c) { C[0] = c[0], C[1] = c[1], C[2] = c[2]; }
    // 1 covered, 0 not, -1 a centre within 0.001 of an edge.
    int Covers(int px, int py) const
    {
        TexturedVertex v[3];
        for (int i = 0; i < 3; i++) v[i] = TexturedVertex{(float)C[i].X, (float)C[i].Y, 0.5f, 1.0f, 0, 0, 0};
        DepthCutModel m(v, false);
        bool c = m.Covers(px, py);
        return m.Undecided ? -1 : c;
    }
    void At(int px, int py, double *u, double *v) const
    {
        double x = px + 0.5, y = py + 0.5;
        double d = (C[1].X - C[0].X) * (C[2].Y - C[0].Y) - (C[2].X - C[0].X) * (C[1].Y - C[0].Y);
        double b1 = ((x - C[0].X) * (C[2].Y - C[0].Y) - (C[2].X - C[0].X) * (y - C[0].Y)) / d;
        double b2 = ((C[1].X - C[0].X) * (y - C[0].Y) - (x - C[0].X) * (C[1].Y - C[0].Y)) / d;
        double b[3] = {1 - b1 - b2, b1, b2}, w = 0, uw = 0, vw = 0;
        for (int i = 0; i < 3; i++) w += b[i] * C[i].Rhw, uw += b[i] * C[i].U * C[i].Rhw, vw += b[i] * C[i].V * C[i].Rhw;
        *u = uw / w, *v = vw / w;
    }
};

// A graph of columns columns and 2 rows whose column i has red i x (256 / columns), green full.
int ColumnGraph(int columns, int texture)
{
    std::vector<uint32_t> pixels((size_t)columns * 2);
    for (int y = 0; y < 2; y++)
        for (int i = 0; i < columns; i++) pixels[(size_t)y * columns + i] = (uint32_t)(i * (256 / columns)) << 16 | 0xFF00;
    return GraphFromXrgbPixels(columns, 2, pixels.data(), texture);
}

// The column whose red lies nearest the pixel's 5-bit red on the 8-bit scale.
int ColumnOf(uint16_t pixel, int columns) { return (int)floor((pixel >> 11) * 255.0 / 31 / (256 / columns) + 0.5); }

// Draws the triangles through the 3-D call, each from its own corners and w, and compares the
// covered pixels and the column each shows with the model. device: Direct3D, whose fill rule
// places edges up to a pixel differently and whose sampling may take a neighbour's column.
void ExpectTexturedAsModelled(const char *what, const std::vector<std::array<TexCorner, 3>> &tris, int graph,
                              int columns, int device)
{
    int result = 0;
    std::vector<uint16_t> got = DrawFrame([&] {
        for (const auto &t : tris) {
            CutCase k = {what, {}};
            for (int i = 0; i < 3; i++)
                k.V[i][0] = (float)t[i].X, k.V[i][1] = (float)t[i].Y, k.V[i][2] = (float)t[i].Z, k.V[i][3] = (float)t[i].Rhw;
            GraphVertex3D v[3];
            PlaceCorners(k, v);
            for (int i = 0; i < 3; i++) v[i].U = (float)t[i].U, v[i].V = (float)t[i].V;
            result |= PutGraphTriangles3DUnlocked(v, 1, graph, 0);
        }
    });
    EXPECT_EQ(0, result) << what;
    ASSERT_EQ((size_t)Width * Height, got.size());
    std::vector<signed char> cover((size_t)Width * Height, 0);
    std::vector<double> col((size_t)Width * Height, -1);
    for (const auto &t : tris) {
        TextureModel m(t.data());
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) {
                int c = m.Covers(x, y);
                if (c == 0) continue;
                size_t i = (size_t)y * Width + x;
                cover[i] = (signed char)(cover[i] == 1 ? 1 : c);
                double u, v;
                m.At(x, y, &u, &v);
                col[i] = u * columns;
            }
    }
    auto covered = [&](int x, int y) { return x >= 0 && y >= 0 && x < Width && y < Height && cover[(size_t)y * Width + x] == 1; };
    int missing = 0, extra = 0, wrongColumn = 0;
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            size_t i = (size_t)y * Width + x;
            if (cover[i] == -1) continue;
            bool drawn = got[i] != 0, want = cover[i] == 1;
            bool nearEdge = false;
            if (device)
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) nearEdge = nearEdge || covered(x + dx, y + dy) != want;
            if (drawn != want) {
                if (!nearEdge) (drawn ? extra : missing)++;
                continue;
            }
            if (!drawn || nearEdge) continue;
            double c = col[i];
            if (c < 0 || c >= columns) continue;  // outside the graph: drawn or not, by the edge rule
            int g = ColumnOf(got[i], columns), w = (int)floor(c);
            // A centre close to a column's edge may fall either way: the interpolants are 6.26
            // fixed point stepped per pixel, which leaves a far corner at a thousandth of the
            // near one's 1/w some 19 bits, so u x width may miss by a few hundredths. The device
            // may also sample half a pixel away.
            double slack = device ? 0.6 : 0.05;
            if (g != w && !(fabs(c - floor(c + 0.5)) < slack && abs(g - w) == 1)) {
                if (wrongColumn++ < 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") shows column " << g << ", model " << c;
            }
        }
    EXPECT_EQ(0, missing) << what << ": pixels missing";
    EXPECT_EQ(0, extra) << what << ": pixels drawn outside";
    EXPECT_EQ(0, wrongColumn) << what << ": pixels of the wrong column";
}

struct TriangleTextureTest : TriangleLimitsTest {
    void CheckNearTheEye(int memImg, int device = 0);
    void CheckOneW(int memImg, int device = 0);
};

// One triangle with its first corner close to the eye (1/w far above 32), u across the graph.
void TriangleTextureTest::CheckNearTheEye(int memImg, int device)
{
    ASSERT_TRUE(Start(memImg));
    if (device && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    int graph = ColumnGraph(16, device);
    ASSERT_NE(-1, graph);
    for (double w : {0.04, 0.03, 0.02, 0.001}) {
        std::string what = "first corner at w " + std::to_string(w);
        std::vector<std::array<TexCorner, 3>> tris = {
            {TexCorner{20.3, 20.2, 0.5, 1 / w, 0.02, 0.5}, TexCorner{600.4, 40.3, 0.5, 1, 0.98, 0.5},
             TexCorner{300.2, 450.1, 0.5, 1, 0.5, 0.5}}};
        ExpectTexturedAsModelled(what.c_str(), tris, graph, 16, device);
    }
    // Another triangle, the near corner at the bottom and u running the other way.
    std::vector<std::array<TexCorner, 3>> other = {
        {TexCorner{600.4, 30.3, 0.5, 1, 0.01, 0.5}, TexCorner{40.2, 60.1, 0.5, 2, 0.99, 0.5},
         TexCorner{320.1, 470.2, 0.5, 1 / 0.005, 0.3, 0.5}}};
    ExpectTexturedAsModelled("near corner at the bottom", other, graph, 16, device);
}

TEST_F(TriangleTextureTest, NearTheEyeOnMemoryImageScreens) { CheckNearTheEye(1); }
TEST_F(TriangleTextureTest, NearTheEyeOnDirectDrawSurfaces) { CheckNearTheEye(0); }
TEST_F(TriangleTextureTest, NearTheEyeOnTheDirect3DDevice) { CheckNearTheEye(0, 1); }

// A 320 x 64 rectangle at one w for every corner, u 0..1 across a 16-column graph, and a
// narrower one: the columns are u x width at any w.
void TriangleTextureTest::CheckOneW(int memImg, int device)
{
    ASSERT_TRUE(Start(memImg));
    if (device && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    // The device maps u over the power-of-two texture that holds a graph, so there the second
    // graph is 8 columns wide; the software renderers take a width of 5.
    for (int columns : {16, device ? 8 : 5}) {
        int graph = ColumnGraph(columns, device);
        ASSERT_NE(-1, graph);
        for (double w : {0.001, 0.124, 0.2, 1.0, 3.7, 1000.0, 10000.0}) {
            std::string what = std::to_string(columns) + " columns at w " + std::to_string(w);
            double r = 1 / w, x0 = 100.25, x1 = 420.25, y0 = 100.25, y1 = 164.25;
            std::vector<std::array<TexCorner, 3>> tris = {
                {TexCorner{x0, y0, 0.5, r, 0, 0}, TexCorner{x1, y0, 0.5, r, 1, 0}, TexCorner{x0, y1, 0.5, r, 0, 1}},
                {TexCorner{x1, y0, 0.5, r, 1, 0}, TexCorner{x1, y1, 0.5, r, 1, 1}, TexCorner{x0, y1, 0.5, r, 0, 1}}};
            ExpectTexturedAsModelled(what.c_str(), tris, graph, columns, device);
        }
        ApiLockScope lock;
        ReleaseGraphNoLogUnlocked(graph);
    }
}

TEST_F(TriangleTextureTest, OneWOnMemoryImageScreens) { CheckOneW(1); }
TEST_F(TriangleTextureTest, OneWOnDirectDrawSurfaces) { CheckOneW(0); }
TEST_F(TriangleTextureTest, OneWOnTheDirect3DDevice) { CheckOneW(0, 1); }

}  // namespace

namespace {

struct TriangleListTest : TriangleLimitsTest {
    void CheckFarCorner(int memImg, int device = 0);
    void CheckFarCornerCamera(int memImg, int device = 0);
    void CheckWideBand(int memImg);
    void CheckDepthFlag(int memImg, int device = 0);
};

// A 2-D list of an ordinary triangle and one whose corner lies millions of pixels away: both are
// drawn, each covering what the pixel-centre rule gives.
void TriangleListTest::CheckFarCorner(int memImg, int device)
{
    ASSERT_TRUE(Start(memImg));
    if (device && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    int graph = PlainGraph(4, 4, 0xFFFFFF, device);
    ASSERT_NE(-1, graph);
    // The second triangle; its last corner is the far one. On surfaces the rectangle the list
    // reaches is held within the screen's reach on each axis: a corner past the int range on y
    // alone needs the hold on y.
    struct Case {
        const char *What;
        float Second[3][2];
    } cases[] = {{"a corner at y 2,000,000", {{300.1f, 100.4f}, {500.2f, 120.3f}, {400.3f, 2e6f}}},
                 {"a corner at x -3,000,000", {{300.1f, 100.4f}, {500.2f, 120.3f}, {-3e6f, 300.7f}}},
                 {"a corner at y 2,200,000,000", {{100.5f, 100.5f}, {300.5f, 100.5f}, {200.0f, 2.2e9f}}},
                 {"a corner at y -2,200,000,000", {{300.5f, 400.5f}, {100.5f, 400.5f}, {200.0f, -2.2e9f}}}};
    for (const Case &k : cases) {
        // The device rasterises a corner 3,000,000 pixels away with edges a few pixels from
        // where they lie; it is held to the other cases only.
        if (device && k.Second[2][0] < -1e6f) continue;
        const float c[6][2] = {{30.3f, 30.2f}, {200.4f, 40.1f}, {100.2f, 200.3f}, {k.Second[0][0], k.Second[0][1]},
                               {k.Second[1][0], k.Second[1][1]}, {k.Second[2][0], k.Second[2][1]}};
        GraphVertex2D v[6];
        for (int i = 0; i < 6; i++) v[i] = GraphVertex2D{c[i][0], c[i][1], 0.5f, 0.5f, 255, 255, 255, 255};
        int result = -5;
        std::vector<uint16_t> got = DrawFrame([&] { result = PutGraphTrianglesUnlocked(v, 2, graph, 0); });
        EXPECT_EQ(0, result) << k.What;
        ASSERT_EQ((size_t)Width * Height, got.size());
        std::vector<std::array<TexCorner, 3>> tris(2);
        for (int t = 0; t < 2; t++)
            for (int i = 0; i < 3; i++) tris[t][i] = TexCorner{c[3 * t + i][0], c[3 * t + i][1], 0, 1, 0.5, 0.5};
        int missing = 0, extra = 0, drawnCount = 0;
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) {
                int want = 0;
                for (auto &t : tris) {
                    int cv = TextureModel(t.data()).Covers(x, y);
                    want = want == -1 || cv == -1 ? -1 : want | cv;
                }
                if (want == -1) continue;
                bool drawn = At(got, x, y) != 0;
                drawnCount += drawn;
                if (drawn == (want == 1)) continue;
                if (device) {
                    bool beside = false;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) {
                            int xx = x + dx, yy = y + dy, o = 0;
                            if (xx < 0 || yy < 0 || xx >= Width || yy >= Height) continue;
                            for (auto &t : tris) o |= TextureModel(t.data()).Covers(xx, yy) == 1;
                            beside = beside || o != want;
                        }
                    if (beside) continue;
                }
                (drawn ? extra : missing)++;
            }
        EXPECT_EQ(0, missing) << k.What << " (" << drawnCount << " drawn)";
        EXPECT_EQ(0, extra) << k.What;
    }
}

TEST_F(TriangleListTest, FarCornerOnMemoryImageScreens) { CheckFarCorner(1); }
TEST_F(TriangleListTest, FarCornerOnDirectDrawSurfaces) { CheckFarCorner(0); }
TEST_F(TriangleListTest, FarCornerOnTheDirect3DDevice) { CheckFarCorner(0, 1); }

// A world triangle seen through a perspective camera (field of view 1.0, planes at 0.01 and 100,
// the viewport the whole screen) with a corner behind the eye: cut at the near plane, its corners
// there land a million pixels away and more, one case past the int range, and the part before the
// eye is drawn as a model in double precision puts it. The model cuts the triangle at the planes
// in view space (a screen-space cut cannot serve: a corner behind the eye projects to the wrong
// side), projects what is left and fills it by the pixel-centre rule; beside them, a triangle
// whose cut corners stay within some 300,000 pixels.
void TriangleListTest::CheckFarCornerCamera(int memImg, int device)
{
    ASSERT_TRUE(Start(memImg));
    if (device && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    int graph = PlainGraph(4, 4, 0xFFFFFF, device);
    ASSERT_NE(-1, graph);
    const double fov = 1.0, nearZ = 0.01, farZ = 100;
    struct Case {
        const char *What;
        double P[3][3];  // view-space corners (the world and view matrices are identities)
    } cases[] = {
        {"cut corners near x 2,000,000", {{-1, -0.5, 2}, {1.5, -0.3, 3}, {60, 0.4, -1}}},
        {"cut corners near y 1,100,000", {{-0.8, 1.0, 2.5}, {0.9, 0.6, 2}, {-0.5, -50, -2}}},
        {"two corners behind the eye, cut at x 1,000,000 and -1,300,000", {{0.2, -0.3, 1.5}, {40, 1, -1}, {-40, -2, -0.5}}},
        {"cut corners past the int range", {{-1, -0.5, 2}, {1.5, -0.3, 3}, {1e6, 0.4, -1}}},
        {"cut corners near x 280,000", {{-1, -0.5, 2}, {1.5, -0.3, 3}, {10, 0.4, -1}}},
    };
    // The camera's own projection: the vertical field of view over the screen's height, the
    // horizontal one by its aspect ratio, y up in view space and down on the screen.
    double focal = 1.0 / tan(fov / 2);
    auto project = [&](const double *p, double *sx, double *sy) {
        *sx = Width / 2.0 + Width / 2.0 * (p[0] * focal * Height / Width) / p[2];
        *sy = Height / 2.0 - Height / 2.0 * (p[1] * focal) / p[2];
    };
    for (const Case &k : cases) {
        // The part between the planes, cut in view space, then on the screen.
        std::vector<std::array<double, 3>> poly;
        for (int i = 0; i < 3; i++) poly.push_back({k.P[i][0], k.P[i][1], k.P[i][2]});
        for (int plane = 0; plane < 2; plane++) {
            std::vector<std::array<double, 3>> out;
            auto inside = [&](const std::array<double, 3> &p) { return plane ? p[2] <= farZ : p[2] >= nearZ; };
            double level = plane ? farZ : nearZ;
            for (size_t i = 0; i < poly.size(); i++) {
                const auto &a = poly[i], &b = poly[(i + 1) % poly.size()];
                if (inside(a)) out.push_back(a);
                if (inside(a) != inside(b)) {
                    double t = (level - a[2]) / (b[2] - a[2]);
                    out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, level});
                }
            }
            poly = out;
        }
        ASSERT_GE(poly.size(), 3u) << k.What;
        std::vector<double> sx(poly.size()), sy(poly.size());
        double reach = 0;
        for (size_t i = 0; i < poly.size(); i++) {
            project(poly[i].data(), &sx[i], &sy[i]);
            reach = fmax(reach, fmax(fabs(sx[i]), fabs(sy[i])));
        }
        // 1 covered, 0 not, -1 a centre within 0.01 of the part's outline.
        auto covers = [&](int px, int py) {
            double xc = px + 0.5, yc = py + 0.5, top = 1e300, bottom = -1e300, left = 1e300, right = -1e300;
            for (size_t i = 0; i < sy.size(); i++) top = fmin(top, sy[i]), bottom = fmax(bottom, sy[i]);
            if (fabs(yc - top) < 0.01 || fabs(yc - bottom) < 0.01) return -1;
            if (yc <= top || yc >= bottom) return 0;
            for (size_t i = 0, n = sx.size(); i < n; i++) {
                size_t j = (i + 1) % n;
                if ((sy[i] <= yc) == (sy[j] <= yc)) continue;
                double x = sx[i] + (sx[j] - sx[i]) * (yc - sy[i]) / (sy[j] - sy[i]);
                left = fmin(left, x), right = fmax(right, x);
            }
            if (fabs(xc - left) < 0.01 || fabs(xc - right) < 0.01) return -1;
            return xc > left && xc <= right ? 1 : 0;
        };
        std::vector<signed char> want((size_t)Width * Height);
        int wantCount = 0;
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) wantCount += (want[(size_t)y * Width + x] = (signed char)covers(x, y)) == 1;
        ASSERT_GT(wantCount, 5000) << k.What << ": the model's part should reach well into the screen";
        int result = -5;
        std::vector<uint16_t> got = DrawFrame([&] {
            Matrix4x4 id, projection, viewport;
            MakeIdentityMatrix(&id);
            BuildPerspectiveMatrix(&projection, (float)fov, (float)nearZ, (float)farZ);
            BuildViewportMatrix(&viewport, Width / 2.0f, Height / 2.0f, (float)Width, (float)Height);
            SetWorldMatrixUnlocked(&id);
            SetViewMatrixUnlocked(&id);
            SetProjectionMatrixUnlocked(&projection);
            SetViewportMatrixUnlocked(&viewport);
            GraphVertex3D v[3];
            for (int i = 0; i < 3; i++)
                v[i] = GraphVertex3D{(float)k.P[i][0], (float)k.P[i][1], (float)k.P[i][2], 255, 255, 255, 255, 0.5f, 0.5f};
            result = PutGraphTriangles3DUnlocked(v, 1, graph, 0);
        });
        EXPECT_EQ(0, result) << k.What;
        ASSERT_EQ((size_t)Width * Height, got.size());
        auto wanted = [&](int x, int y) { return x >= 0 && y >= 0 && x < Width && y < Height && want[(size_t)y * Width + x] == 1; };
        int missing = 0, extra = 0, drawnCount = 0;
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) {
                int w = want[(size_t)y * Width + x];
                bool drawn = At(got, x, y) != 0;
                drawnCount += drawn;
                if (w == -1 || drawn == (w == 1)) continue;
                if (device) {
                    bool beside = false;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) beside = beside || wanted(x + dx, y + dy) != (w == 1);
                    if (beside) continue;
                }
                if (missing + extra < 3)
                    ADD_FAILURE() << k.What << ": pixel (" << x << ", " << y << ") " << (drawn ? "drawn" : "missing");
                (drawn ? extra : missing)++;
            }
        EXPECT_EQ(0, missing) << k.What << " (" << drawnCount << " drawn, " << wantCount << " in the model, cut corners reach "
                              << reach << ")";
        EXPECT_EQ(0, extra) << k.What;
    }
}

TEST_F(TriangleListTest, FarCornerCameraOnMemoryImageScreens) { CheckFarCornerCamera(1); }
TEST_F(TriangleListTest, FarCornerCameraOnDirectDrawSurfaces) { CheckFarCornerCamera(0); }
TEST_F(TriangleListTest, FarCornerCameraOnTheDirect3DDevice) { CheckFarCornerCamera(0, 1); }

// A band of 2-D triangles 600 pixels wide with u from -1 to 2 over a w x 1 graph (w up to
// 16,384) whose texel c holds the 16-bit value c + 1: only the pixels with u in [0, 1) are drawn, each with texel
// floor(u x w).
void TriangleListTest::CheckWideBand(int memImg)
{
    ASSERT_TRUE(Start(memImg));
    for (int w : {4096, 8192, 16384}) {
        std::vector<uint32_t> pixels((size_t)w);
        for (int c = 0; c < w; c++) {
            uint32_t p = (uint32_t)c + 1;
            // Each channel the smallest 8-bit value at or above its place on the 8-bit scale:
            // it comes back to the same 5 or 6 bits whether the screen's format shifts, rounds
            // or scales down.
            uint32_t r = ((p >> 11 & 31) * 255 + 30) / 31, g = ((p >> 5 & 63) * 255 + 62) / 63, b = ((p & 31) * 255 + 30) / 31;
            pixels[c] = r << 16 | g << 8 | b;
        }
        int graph = GraphFromXrgbPixels(w, 1, pixels.data(), 0);
        // A graph wider than 8,192 may be refused when it is made; one that is made is drawn right.
        if (graph == -1 && w > 8192) continue;
        ASSERT_NE(-1, graph) << w;
        const float x0 = 10, x1 = 610, y0 = 10, y1 = 14;
        GraphVertex2D v[6] = {{x0, y0, -1, 0.5f, 255, 255, 255, 255}, {x1, y0, 2, 0.5f, 255, 255, 255, 255},
                              {x0, y1, -1, 0.5f, 255, 255, 255, 255}, {x1, y0, 2, 0.5f, 255, 255, 255, 255},
                              {x1, y1, 2, 0.5f, 255, 255, 255, 255}, {x0, y1, -1, 0.5f, 255, 255, 255, 255}};
        int result = -5;
        std::vector<uint16_t> got = DrawFrame([&] { result = PutGraphTrianglesUnlocked(v, 2, graph, 0); });
        EXPECT_EQ(0, result) << w;
        ASSERT_EQ((size_t)Width * Height, got.size());
        int wrong = 0, drawn = 0;
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) {
                uint16_t p = At(got, x, y);
                drawn += p != 0;
                double u = -1 + 3 * (x + 0.5 - x0) / (x1 - x0);
                bool inside = y >= 10 && y < 14 && x >= 10 && x < 610 && u >= 0 && u < 1;
                double c = u * w;
                if (inside && fabs(c - floor(c + 0.5)) < 0.01) continue;
                // The list is drawn in vertex colour: white corners leave each texel as it is.
                int q = (int)floor(c) + 1, r = q >> 11 & 31, g = q >> 5 & 63, b = q & 31;
                uint16_t want = inside ? (uint16_t)(r << 11 | g << 5 | b) : 0;
                if (p != want && wrong++ < 3)
                    ADD_FAILURE() << w << ": pixel (" << x << ", " << y << ") holds " << p << ", want " << want;
            }
        EXPECT_EQ(0, wrong) << w << " (" << drawn << " drawn)";
        ApiLockScope lock;
        ReleaseGraphNoLogUnlocked(graph);
    }
}

TEST_F(TriangleListTest, WideBandOnMemoryImageScreens) { CheckWideBand(1); }
TEST_F(TriangleListTest, WideBandOnDirectDrawSurfaces) { CheckWideBand(0); }

// A red 3-D triangle at z 0.2 and a green one at z 0.8 over it. With the Z buffer off (the
// default) the later draw covers the earlier whatever the depth; with it on, the nearer stays.
void TriangleListTest::CheckDepthFlag(int memImg, int device)
{
    ASSERT_TRUE(Start(memImg));
    if (device && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    int red = PlainGraph(4, 4, 0xFF0000, device), green = PlainGraph(4, 4, 0x00FF00, device);
    ASSERT_NE(-1, red);
    ASSERT_NE(-1, green);
    struct Case {
        const char *What;
        int ZBuffer;
        float FirstZ, SecondZ;
        bool FirstRed;
        bool WantRed;
    } cases[] = {
        {"Z buffer off, far drawn over near", 0, 0.2f, 0.8f, true, false},
        {"Z buffer off, near drawn over far", 0, 0.8f, 0.2f, false, true},
        {"Z buffer on, far drawn after near", 1, 0.2f, 0.8f, true, true},
        {"Z buffer on, near drawn after far", 1, 0.8f, 0.2f, false, true},
    };
    for (const Case &k : cases) {
        int result = 0;
        std::vector<uint16_t> got = DrawFrame([&] {
            EnableZBufferUnlocked(k.ZBuffer);
            for (int pass = 0; pass < 2; pass++) {
                float z = pass ? k.SecondZ : k.FirstZ;
                bool isRed = pass == 0 ? k.FirstRed : !k.FirstRed;
                CutCase c = {k.What, {{50.5f, 50.5f, z, 1}, {250.5f, 60.5f, z, 1}, {120.5f, 220.5f, z, 1}}};
                GraphVertex3D v[3];
                PlaceCorners(c, v);
                result |= PutGraphTriangles3DUnlocked(v, 1, isRed ? red : green, 0);
            }
            EnableZBufferUnlocked(0);
        });
        EXPECT_EQ(0, result) << k.What;
        ASSERT_EQ((size_t)Width * Height, got.size());
        uint16_t p = At(got, 130, 100);
        bool isRed = (p >> 11) > 16 && ((p >> 5) & 63) < 8, isGreen = (p >> 11) < 4 && ((p >> 5) & 63) > 32;
        EXPECT_TRUE(k.WantRed ? isRed : isGreen) << k.What << ": pixel (130, 100) holds " << p;
    }
}

TEST_F(TriangleListTest, DepthFlagOnMemoryImageScreens) { CheckDepthFlag(1); }
TEST_F(TriangleListTest, DepthFlagOnDirectDrawSurfaces) { CheckDepthFlag(0); }
TEST_F(TriangleListTest, DepthFlagOnTheDirect3DDevice) { CheckDepthFlag(0, 1); }

}  // namespace
