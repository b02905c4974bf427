// Polygons and billboards up to the back end: kind conversion, refused counts, vertex colours,
// the target-area shift, depth clipping and the billboard corners, read from the list each call
// hands to a recording back end.
#include "graph_fixture.h"

#include <limits.h>
#include <math.h>
#include <vector>

#include "core/engine.h"
#include "graphics/draw_screen.h"
#include "graphics/polygon.h"
#include "memimg/tri3d.h"

namespace {

struct Recorded {
    std::vector<TexturedVertex> List;
    int Trans, Quad, Z, Texture;
};
std::vector<Recorded> Calls;

int RecordTexture(const TexturedVertex *list, int triangles, int, int trans, int quad, int z)
{
    Calls.push_back({std::vector<TexturedVertex>(list, list + 3 * triangles), trans, quad, z, 1});
    return 0;
}
int RecordSoft(const TexturedVertex *list, int triangles, GraphRecord *, int trans, int quad, int z)
{
    Calls.push_back({std::vector<TexturedVertex>(list, list + 3 * triangles), trans, quad, z, 0});
    return 0;
}

TexturedVertex Screen(float x, float y, float z, float rhw = 1.0f, unsigned int colour = 0xFFFFFFFF)
{
    TexturedVertex v = {x, y, z, rhw, colour, 0.0f, 0.0f};
    return v;
}

struct PolygonTest : GraphSystemTest {
    int Graph = -1;
    void SetUp() override
    {
        GraphSystemTest::SetUp();
        Calls.clear();
        PolygonBackEnd recorder = {RecordTexture, RecordSoft};
        SetPolygonBackEndForTest(&recorder);
        Graph = MakeGraph(64, 32);
        ASSERT_NE(-1, Graph);
    }
    void TearDown() override
    {
        SetPolygonBackEndForTest(nullptr);
        GraphSystemTest::TearDown();
    }
    // World space is screen space: x, y in pixels, z the depth itself, w 1.
    void IdentityCamera()
    {
        Matrix4x4 id;
        MakeIdentityMatrix(&id);
        SetWorldMatrixUnlocked(&id);
        SetViewMatrixUnlocked(&id);
        SetProjectionMatrixUnlocked(&id);
        SetViewportMatrixUnlocked(&id);
    }
};

TEST(PolygonKinds, CountsAndCornerOrderOfListsStripsAndFans)
{
    struct Case {
        int Kind, Count, Triangles;
        int Corners[3][3];
    } cases[] = {
        {4, -3, -1, {}},
        {4, 2, -1, {}},
        {4, 3, 1, {{0, 1, 2}}},
        {4, 4, -1, {}},
        {4, 5, -1, {}},
        {4, 6, 2, {{0, 1, 2}, {3, 4, 5}}},
        {5, -3, -1, {}},
        {5, 2, -1, {}},
        {5, 3, 1, {{0, 1, 2}}},
        {5, 4, 2, {{0, 1, 2}, {3, 2, 1}}},
        {5, 5, 3, {{0, 1, 2}, {3, 2, 1}, {4, 2, 3}}},
        {6, -3, -1, {}},
        {6, 2, -1, {}},
        {6, 3, 1, {{0, 1, 2}}},
        {6, 4, 2, {{0, 1, 2}, {3, 0, 2}}},
        {6, 5, 3, {{0, 1, 2}, {3, 0, 2}, {4, 0, 3}}},
        {3, 6, -1, {}},
        {7, 6, -1, {}},
        {4, 0, 0, {}},
        {4, POLYGON_VERTEX_LIMIT, POLYGON_VERTEX_LIMIT / 3, {}},
        {5, POLYGON_VERTEX_LIMIT + 1, -1, {}},
        {4, INT_MAX - 1, -1, {}},
        {6, INT_MIN, -1, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.Triangles, PrimitiveTriangleCount(c.Kind, c.Count)) << "kind " << c.Kind << " count " << c.Count;
        for (int t = 0; t < c.Triangles && t < 3 && c.Count <= 6; t++) {
            int k[3];
            PrimitiveTriangleCorners(c.Kind, t, k);
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(c.Corners[t][j], k[j]) << "kind " << c.Kind << " count " << c.Count << " triangle " << t;
        }
    }
}

// Every corner the clip leaves lies between the planes, and the pieces are whole triangles.
void ExpectBetweenPlanes(const TexturedVertex *v, int n, const char *name)
{
    EXPECT_EQ(0, n % 3) << name;
    for (int i = 0; i < n; i++) {
        EXPECT_GE(v[i].Z, 0.0f) << name << " vertex " << i;
        EXPECT_LE(v[i].Z, 1.0f) << name << " vertex " << i;
        EXPECT_GT(v[i].Rhw, 0.0f) << name << " vertex " << i;
    }
}

TEST(PolygonClip, TrianglesAgainstTheNearAndFarPlanes)
{
    struct Case {
        const char *Name;
        TexturedVertex V[3];
        TriangleDepthClass Class;
        int Vertices;  // what the clip writes
    } cases[] = {
        {"inside", {Screen(0, 0, 0.2f), Screen(10, 0, 0.5f), Screen(0, 10, 1.0f)}, TRIANGLE_DEPTH_INSIDE, 3},
        {"in front of the near plane", {Screen(0, 0, -0.2f), Screen(10, 0, -0.5f), Screen(0, 10, -1)}, TRIANGLE_DEPTH_OUTSIDE, 0},
        {"beyond the far plane", {Screen(0, 0, 1.2f), Screen(10, 0, 3), Screen(0, 10, 1.01f)}, TRIANGLE_DEPTH_OUTSIDE, 0},
        // w = -1 for all three: behind the eye, whatever z / w says.
        {"behind the eye", {Screen(0, 0, 2, -1), Screen(10, 0, 3, -1), Screen(0, 10, 1.5f, -0.5f)}, TRIANGLE_DEPTH_OUTSIDE, 0},
        {"one corner across the near plane", {Screen(0, 0, -1), Screen(10, 0, 0.5f), Screen(0, 10, 0.5f)}, TRIANGLE_DEPTH_CROSSING, 6},
        {"two corners across the near plane", {Screen(0, 0, -1), Screen(10, 0, -1), Screen(0, 10, 0.5f)}, TRIANGLE_DEPTH_CROSSING, 3},
        {"one corner across the far plane", {Screen(0, 0, 2), Screen(10, 0, 0.5f), Screen(0, 10, 0.5f)}, TRIANGLE_DEPTH_CROSSING, 6},
        {"across both planes", {Screen(0, 0, -1), Screen(10, 0, 2), Screen(0, 10, 0.5f)}, TRIANGLE_DEPTH_CROSSING, 9},
        // Three corners outside, but not beyond the same plane: the middle still shows.
        {"corners beyond different planes", {Screen(0, 0, -1), Screen(10, 0, 2), Screen(0, 10, 3)}, TRIANGLE_DEPTH_CROSSING, 6},
        {"behind the eye and in front", {Screen(0, 0, 2, -1), Screen(10, 0, 0.5f), Screen(0, 10, 0.5f)}, TRIANGLE_DEPTH_CROSSING, 6},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.Class, ClassifyTriangleDepth(&c.V[0], &c.V[1], &c.V[2])) << c.Name;
        TexturedVertex out[9];
        int n = ClipTriangleToList(&c.V[0], &c.V[1], &c.V[2], out);
        EXPECT_EQ(c.Vertices, n) << c.Name;
        ExpectBetweenPlanes(out, n, c.Name);
    }
}

TEST(PolygonClip, CutCornersTakeTheirColourAndPlaceFromTheEdge)
{
    // Red 0 in front of the near plane, red 255 behind it: the cut is half way.
    TexturedVertex a = Screen(0, 0, -1, 1, 0xFF000000), b = Screen(20, 0, 1, 1, 0xFFFF0000),
                   c = Screen(20, 20, 1, 1, 0xFFFF0000);
    TexturedVertex out[9];
    ASSERT_EQ(6, ClipTriangleToList(&a, &b, &c, out));
    int onPlane = 0;
    for (int i = 0; i < 6; i++) {
        const TexturedVertex &v = out[i];
        if (v.Z != 0.0f) continue;
        onPlane++;
        EXPECT_NEAR(10.0f, v.X, 1e-3f);
        int red = (int)((v.Diffuse >> 16) & 0xFF);
        EXPECT_GE(red, 125);
        EXPECT_LE(red, 128);
        EXPECT_EQ(0xFFu, v.Diffuse >> 24);
    }
    EXPECT_GE(onPlane, 2) << "the two cut corners lie on the near plane";
}

TEST_F(PolygonTest, KindsCountsAndRefusals)
{
    GraphVertex2D v[5] = {};
    for (int i = 0; i < 5; i++) v[i].X = (float)(10 * i), v[i].Y = (float)(i * i), v[i].Alpha = 255;
    EXPECT_EQ(-1, PutGraphPrimitiveUnlocked(v, 4, 4, Graph, 1)) << "4 vertices are no list";
    EXPECT_EQ(-1, PutGraphPrimitiveUnlocked(v, -3, 5, Graph, 1));
    EXPECT_EQ(-1, PutGraphPrimitiveUnlocked(v, 2, 6, Graph, 1));
    EXPECT_EQ(-1, PutGraphPrimitiveUnlocked(v, 3, 7, Graph, 1));
    EXPECT_EQ(-1, PutGraphPrimitiveUnlocked(nullptr, 3, 4, Graph, 1));
    EXPECT_EQ(-1, PutGraphPrimitiveUnlocked(v, 3, 4, 0x7FFF1234, 1));
    EXPECT_EQ(-1, PutGraphTrianglesUnlocked(v, -1, Graph, 1));
    // Far past the limit, and a count whose times three wraps round to a small one.
    EXPECT_EQ(-1, PutGraphTrianglesUnlocked(v, 0x55555556, Graph, 1));
    EXPECT_EQ(-1, PutGraphPrimitiveUnlocked(v, INT_MAX, 6, Graph, 1));
    EXPECT_EQ(-1, PutGraphTriangles3DUnlocked(nullptr, 0x40000001, Graph, 1));
    EXPECT_EQ(0, PutGraphTrianglesUnlocked(v, 0, Graph, 1)) << "no triangle draws nothing";
    EXPECT_TRUE(Calls.empty());

    ASSERT_EQ(0, PutGraphPrimitiveUnlocked(v, 4, 5, Graph, 1));
    ASSERT_EQ(0, PutGraphPrimitiveUnlocked(v, 4, 6, Graph, 0));
    ASSERT_EQ(2u, Calls.size());
    const int strip[6] = {0, 1, 2, 3, 2, 1}, fan[6] = {0, 1, 2, 3, 0, 2};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v[strip[i]].X, Calls[0].List[i].X) << "strip " << i;
        EXPECT_EQ(v[fan[i]].X, Calls[1].List[i].X) << "fan " << i;
    }
    EXPECT_EQ(1, Calls[0].Trans);
    EXPECT_EQ(0, Calls[0].Quad);
    EXPECT_EQ(0, Calls[0].Z);
    EXPECT_EQ(0, Calls[0].Texture);
    EXPECT_EQ(0.0f, Calls[0].List[0].Z);
    EXPECT_EQ(1.0f, Calls[0].List[0].Rhw);

    // Nothing is drawn while the clip is empty or a screen is locked.
    Calls.clear();
    DrawStateBlock.DrawClipEmpty = 1;
    EXPECT_EQ(0, PutGraphPrimitiveUnlocked(v, 3, 4, 0x7FFF1234, 1));
    EXPECT_EQ(0, PutGraphTrianglesUnlocked(v, -1, Graph, 1));
    EXPECT_EQ(0, PutBillboardUnlocked(0, 0, 0, Graph, 1));
    DrawStateBlock.DrawClipEmpty = 0;
    DrawStateBlock.ScreenLockedFlag = 1;
    EXPECT_EQ(0, PutGraphPrimitive3DUnlocked(nullptr, 3, 4, Graph, 1));
    DrawStateBlock.ScreenLockedFlag = 0;
    EXPECT_TRUE(Calls.empty());
}

TEST_F(PolygonTest, VertexColoursTakeTheTintAndTheLevel)
{
    GraphVertex2D v[3] = {};
    for (GraphVertex2D &c : v) c.Blue = 200, c.Green = 100, c.Red = 255, c.Alpha = 128;
    struct Case {
        int Kind, Level, R, G, B;
        unsigned int Want;
    } cases[] = {
        {1, 128, 255, 255, 255, 0x40FF64C8u},  // alpha 128 x 128 / 255 = 64
        {0, 128, 255, 255, 255, 0x80FF64C8u},  // no blend: the vertex alpha itself
        {1, 255, 128, 0, 255, 0x808000C8u},    // the tint multiplies each channel
    };
    for (const Case &c : cases) {
        Calls.clear();
        SetBlendModeUnlocked(c.Kind, c.Level);
        SetBrightnessUnlocked(c.R, c.G, c.B);
        ASSERT_EQ(0, PutGraphTrianglesUnlocked(v, 1, Graph, 0));
        ASSERT_EQ(1u, Calls.size());
        EXPECT_EQ(c.Want, Calls[0].List[2].Diffuse) << "kind " << c.Kind << " level " << c.Level;
    }
}

// The device draws into the whole output surface: its lists (texture graphs) are moved by the
// target area's corner. The software renderer draws into the draw screen itself: its lists stay
// in draw-screen coordinates.
TEST_F(PolygonTest, TheTargetAreasOriginMovesTheDevicesListsOnly)
{
    IdentityCamera();
    RECT area = {100, 50, 740, 530};
    SetDrawTargetAreaUnlocked(&area);
    GraphVertex2D flat[3] = {{1, 2}, {30, 2}, {1, 40}};
    GraphVertex3D deep[3] = {{1, 2, 0.5f}, {30, 2, 0.5f}, {1, 40, 0.5f}};
    GraphRecord *record = FindGraphRecordUnlocked(Graph);
    ASSERT_NE(nullptr, record);
    for (int texture : {0, 1}) {
        SCOPED_TRACE(texture);
        record->Flags.TextureFlag = (uint8_t)texture;
        Calls.clear();
        ASSERT_EQ(0, PutGraphTrianglesUnlocked(flat, 1, Graph, 0));
        ASSERT_EQ(0, PutGraphTriangles3DUnlocked(deep, 1, Graph, 0));
        ASSERT_EQ(2u, Calls.size());
        float dx = texture ? 100.0f : 0.0f, dy = texture ? 50.0f : 0.0f;
        for (const Recorded &r : Calls) {
            EXPECT_EQ(texture, r.Texture);
            EXPECT_FLOAT_EQ(1.0f + dx, r.List[0].X);
            EXPECT_FLOAT_EQ(2.0f + dy, r.List[0].Y);
            EXPECT_FLOAT_EQ(40.0f + dy, r.List[2].Y);
        }
        EXPECT_EQ(1, Calls[1].Z) << "3-D triangles use the Z buffer";
    }
    record->Flags.TextureFlag = 0;
}

// A list of one triangle of each clip class comes out as the sum of their clips, in order.
TEST_F(PolygonTest, AMixedListDrawsOnlyWhatLiesBetweenThePlanes)
{
    IdentityCamera();
    GraphVertex3D v[] = {
        {0, 0, 0.5f}, {10, 0, 0.5f}, {0, 10, 0.5f},   // inside
        {0, 0, -1}, {10, 0, -2}, {0, 10, -0.5f},      // in front of the near plane
        {0, 0, -1}, {10, 0, 0.5f}, {0, 10, 0.5f},     // across the near plane
        {0, 0, -1}, {10, 0, 2}, {0, 10, 0.5f},        // across both
        {0, 0, -1}, {10, 0, 2}, {0, 10, 3},           // corners beyond different planes
        {0, 0, 2}, {10, 0, 2}, {0, 10, 5},            // beyond the far plane
    };
    ASSERT_EQ(0, PutGraphTriangles3DUnlocked(v, 6, Graph, 1));
    ASSERT_EQ(1u, Calls.size());
    EXPECT_EQ((3u + 0u + 6u + 9u + 6u + 0u), Calls[0].List.size());
    ExpectBetweenPlanes(Calls[0].List.data(), (int)Calls[0].List.size(), "mixed list");
    EXPECT_EQ(1, Calls[0].Trans);

    // All behind: the call succeeds and nothing reaches the back end.
    Calls.clear();
    EXPECT_EQ(0, PutGraphTriangles3DUnlocked(v + 3, 1, Graph, 1));
    EXPECT_TRUE(Calls.empty());
}

// Where the corner (cx, cy) of a billboard at the anchor lands: the camera looks along +z with
// +y up, so the camera plane's offsets are world x and y.
void ExpectCorner(const TexturedVertex &v, float ax, float ay, float cx, float cy, const char *name)
{
    Vector3 p = {ax + cx, ay + cy, 0.0f};
    float x = 0, y = 0;
    ASSERT_EQ(0, ProjectToScreenUnlocked(&p, &x, &y)) << name;
    EXPECT_NEAR(x, v.X, 0.01f) << name;
    EXPECT_NEAR(y, v.Y, 0.01f) << name;
}

TEST_F(PolygonTest, BillboardsFaceTheCameraWithTheirCornersInOrder)
{
    SetDefaultCameraUnlocked();
    ASSERT_EQ(0, PutBillboardUnlocked(320, 240, 0, Graph, 1));
    ASSERT_EQ(1u, Calls.size());
    const Recorded &r = Calls[0];
    ASSERT_EQ(6u, r.List.size());
    EXPECT_EQ(1, r.Quad) << "the back end fills the tile's corners";
    EXPECT_EQ(1, r.Z);
    // (c0, c1, c2), (c3, c2, c1) over 64 x 32 world units around the anchor; c0 is the graph's
    // top-left corner, up on the screen.
    const TexturedVertex &c0 = r.List[0], &c1 = r.List[1], &c2 = r.List[2], &c3 = r.List[3];
    ExpectCorner(c0, 320, 240, -32, 16, "c0");
    ExpectCorner(c1, 320, 240, 32, 16, "c1");
    ExpectCorner(c2, 320, 240, -32, -16, "c2");
    ExpectCorner(c3, 320, 240, 32, -16, "c3");
    EXPECT_LT(c0.Y, c2.Y) << "upright on the screen";
    EXPECT_EQ(c2.X, r.List[4].X);
    EXPECT_EQ(c1.Y, r.List[5].Y);
    EXPECT_EQ(0.0f, c0.U);
    EXPECT_EQ(0.0f, c0.V);
    EXPECT_EQ(1.0f, c3.U);
    EXPECT_EQ(1.0f, c3.V);

    struct Case {
        const char *Name;
        float Corners[4][2];  // c0..c3 in world units from the anchor
    } cases[] = {
        {"mirrored", {{32, 16}, {-32, 16}, {32, -16}, {-32, -16}}},
        {"scaled 2 x 0.5", {{-64, 8}, {64, 8}, {-64, -8}, {64, -8}}},
        {"a quarter turn", {{-16, -32}, {-16, 32}, {16, -32}, {16, 32}}},
        // The pivot (8, 4) lies on the anchor; the first corners are the ones at -scaleY x cy.
        {"pivot", {{-8, -4}, {56, -4}, {-8, 28}, {56, 28}}},
        {"pivot mirrored", {{56, -4}, {-8, -4}, {56, 28}, {-8, 28}}},
    };
    Calls.clear();
    ASSERT_EQ(0, PutBillboardRotateUnlocked(320, 240, 0, 1.0, 0.0, Graph, 1, 1));
    ASSERT_EQ(0, PutBillboardScaledUnlocked(320, 240, 0, 2.0, 0.5, Graph, 1));
    ASSERT_EQ(0, PutBillboardRotateUnlocked(320, 240, 0, 1.0, 1.5707963267948966, Graph, 1, 0));
    ASSERT_EQ(0, PutBillboardRotatePivotUnlocked(320, 240, 0, 8, 4, 1.0, 1.0, 0.0, Graph, 1, 0));
    ASSERT_EQ(0, PutBillboardRotatePivotUnlocked(320, 240, 0, 8, 4, 1.0, 1.0, 0.0, Graph, 1, 1));
    ASSERT_EQ(5u, Calls.size());
    for (size_t i = 0; i < 5; i++) {
        const std::vector<TexturedVertex> &v = Calls[i].List;
        const int corner[4] = {0, 1, 2, 3};
        for (int k : corner) ExpectCorner(v[k], 320, 240, cases[i].Corners[k][0], cases[i].Corners[k][1], cases[i].Name);
    }
}

TEST_F(PolygonTest, BillboardsAreCutAtTheNearPlaneAndDroppedBehindTheEye)
{
    SetDefaultCameraUnlocked();
    // The default camera's eye stands at z = -d.
    float d = (float)(240 * 1.9098593171027438);
    ASSERT_EQ(0, PutBillboardUnlocked(320, 240, -d - 50, Graph, 0));
    EXPECT_TRUE(Calls.empty()) << "a billboard behind the eye draws nothing";
    // A tall billboard tipped by the world matrix: its top lies beyond the far plane, its bottom
    // behind the eye, and the middle band between them is drawn as plain triangles.
    Matrix4x4 tilt, world;
    BuildRotationXMatrix(&tilt, 1.2f);
    MakeIdentityMatrix(&world);
    SetWorldMatrixUnlocked(&tilt);
    ASSERT_EQ(0, PutBillboardScaledUnlocked(0, 0, 0, 1.0, 100.0, Graph, 0));
    SetWorldMatrixUnlocked(&world);
    ASSERT_EQ(1u, Calls.size());
    // The device gets the pieces' own texture corners; the software renderer draws them like a
    // whole billboard, without depth writes.
    EXPECT_EQ(Calls[0].Texture ? 0 : 1, Calls[0].Quad);
    EXPECT_EQ(1, Calls[0].Z);
    EXPECT_LT(0u, Calls[0].List.size());
    ExpectBetweenPlanes(Calls[0].List.data(), (int)Calls[0].List.size(), "tipped billboard");
}

}  // namespace

namespace {

// The public calls are the lock around the calls above: a bad graph is refused by each.
TEST_F(PolygonTest, PublicCallsRefuseABadGraph)
{
    const int bad = 0x7FFF1234;
    GraphVertex2D flat[3] = {};
    GraphVertex3D deep[3] = {};
    struct Case {
        const char *Name;
        int Got;
    } cases[] = {
        {"PutGraphPrimitive", PutGraphPrimitive(flat, 3, 4, bad, 1)},
        {"PutGraphTriangles", PutGraphTriangles(flat, 1, bad, 1)},
        {"PutGraphPrimitive3D", PutGraphPrimitive3D(deep, 3, 6, bad, 1)},
        {"PutGraphTriangles3D", PutGraphTriangles3D(deep, 1, bad, 1)},
        {"PutBillboard", PutBillboard(0, 0, 0, bad, 1)},
        {"PutBillboardScaled", PutBillboardScaled(0, 0, 0, 1.0, 1.0, bad, 1)},
        {"PutBillboardRotate", PutBillboardRotate(0, 0, 0, 1.0, 0.5, bad, 1, 0)},
        {"PutBillboardRotatePivot", PutBillboardRotatePivot(0, 0, 0, 1, 1, 1.0, 1.0, 0.5, bad, 1, 1)},
    };
    for (const Case &c : cases) EXPECT_EQ(-1, c.Got) << c.Name;
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(0, PutGraphTriangles(flat, 1, Graph, 0));
    EXPECT_EQ(1u, Calls.size());
}

}  // namespace
