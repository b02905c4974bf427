/*
 * Checks the matrix, vector, projection and mesh-building functions against results worked out by
 * hand or by a slow reference. The pure maths runs in plain tests, while whatever reads the camera
 * state or allocates tracked memory runs on the graphics fixture through the CameraTest alias.
 * Refusals follow one pattern: outputs are filled with a recognisable value, the call must return
 * -1, and the value must still be there. Meshes that are built belong to the test, which frees
 * them with TrackedFreeUnlocked.
 */
#include "graph_fixture.h"

#include <math.h>
#include <string.h>

#include "graphics/draw_screen.h"
#include "graphics/maths_3d.h"

namespace {

// The device may lower the x87 precision; our build uses SSE2 floats. Compare loosely.
const float Tol = 1e-4f;

Matrix4x4 Filled(float v)
{
    Matrix4x4 m;
    for (float &e : m.M) e = v;
    return m;
}

Matrix4x4 Counting(float start)
{
    Matrix4x4 m;
    for (int i = 0; i < 16; i++) m.M[i] = start + (float)i;
    return m;
}

// The allowance grows with the expected value b: at 1e-4 an element of 99 may be off by 0.01, and
// one of 0 by 0.0001. The 1 added keeps the allowance above zero for zero elements. A tol of 0
// demands exact equality.
bool SameMatrix(const Matrix4x4 &a, const Matrix4x4 &b, float tol = Tol)
{
    for (int i = 0; i < 16; i++)
        if (fabsf(a.M[i] - b.M[i]) > tol * (1.0f + fabsf(b.M[i]))) return false;
    return true;
}

TEST(Maths3D, MultiplyIsRowTimesColumnAndMayWriteOverEitherInput)
{
    // The reference sums in double so that its own rounding stays far below the tolerance. Its
    // first element is row 1 2 3 4 times column -5 -1 3 7, which is 30.
    Matrix4x4 a = Counting(1), b = Counting(-5), want;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double sum = 0;
            for (int k = 0; k < 4; k++) sum += (double)a.M[r * 4 + k] * b.M[k * 4 + c];
            want.M[r * 4 + c] = (float)sum;
        }
    Matrix4x4 out;
    MultiplyMatrix(&out, &a, &b);
    EXPECT_TRUE(SameMatrix(out, want));
    // A product written straight into its output would read elements it had already replaced. Each
    // input is therefore aliased in turn, and further down both at once.
    Matrix4x4 aliasA = a, aliasB = b;
    MultiplyMatrix(&aliasA, &aliasA, &b);
    MultiplyMatrix(&aliasB, &a, &aliasB);
    EXPECT_TRUE(SameMatrix(aliasA, want));
    EXPECT_TRUE(SameMatrix(aliasB, want));
    Matrix4x4 sq = a, sqWant;
    MultiplyMatrix(&sqWant, &a, &a);
    MultiplyMatrix(&sq, &sq, &sq);
    EXPECT_TRUE(SameMatrix(sq, sqWant));
}

TEST(Maths3D, BuildersPutTheirValuesWhereTheLayoutSays)
{
    Matrix4x4 m;
    // The point (1, 2, 3) moved by (3, 4, 5) lands on (4, 6, 8).
    BuildTranslationMatrix(&m, 3, 4, 5);
    Vector3 p = {1, 2, 3}, out;
    TransformPoint(&out, &p, &m);
    EXPECT_FLOAT_EQ(4, out.X);
    EXPECT_FLOAT_EQ(6, out.Y);
    EXPECT_FLOAT_EQ(8, out.Z);
    float w = 0.0f, zero = 0.0f;
    TransformVector(&out, &w, &p, &zero, &m);
    EXPECT_FLOAT_EQ(1, out.X) << "a direction (w 0) is not moved";
    EXPECT_FLOAT_EQ(0, w);

    // Element r * 4 + c is row r, column c, so the X rotation's sine at 6 sits in row 1, column 2,
    // and its negative mirrors it at 9. For Y the signs swap sides of the diagonal: the sine is at
    // 8, below it. A transposed builder would keep both cosines right and fail on the sines.
    struct Case {
        int (*Build)(Matrix4x4 *, float);
        int C0, C1, S, MinusS;  // elements holding cos, cos, sin, -sin
    };
    const Case cases[] = {{BuildRotationXMatrix, 5, 10, 6, 9},
                          {BuildRotationYMatrix, 0, 10, 8, 2},
                          {BuildRotationZMatrix, 0, 5, 1, 4}};
    for (const Case &c : cases) {
        c.Build(&m, 0.5f);
        EXPECT_NEAR(cosf(0.5f), m.M[c.C0], Tol);
        EXPECT_NEAR(cosf(0.5f), m.M[c.C1], Tol);
        EXPECT_NEAR(sinf(0.5f), m.M[c.S], Tol);
        EXPECT_NEAR(-sinf(0.5f), m.M[c.MinusS], Tol);
        EXPECT_FLOAT_EQ(1, m.M[15]);
    }

    // The arguments are the centre and the size. Clip x from -1 to 1 spreads over 0 to 640, while
    // y is flipped: clip y 1 gives 240 - 240 = 0, the top row.
    BuildViewportMatrix(&m, 320, 240, 640, 480);
    Vector3 topLeft = {-1, 1, 0}, bottomRight = {1, -1, 0};
    TransformPoint(&out, &topLeft, &m);
    EXPECT_FLOAT_EQ(0, out.X);
    EXPECT_FLOAT_EQ(0, out.Y);
    TransformPoint(&out, &bottomRight, &m);
    EXPECT_FLOAT_EQ(640, out.X);
    EXPECT_FLOAT_EQ(480, out.Y);
}

TEST(Maths3D, PerspectiveRefusesDegenerateRangesAndUsesTheScreenAspect)
{
    // Both matrices start with the same bytes, so memcmp shows that a refused call wrote no
    // element at all. The first refusal has planes just 0.005 apart, the second a zero angle.
    Matrix4x4 m = Filled(7), untouched = Filled(7);
    EXPECT_EQ(-1, BuildPerspectiveMatrix(&m, 1.0f, 1.0f, 1.005f));
    EXPECT_EQ(0, memcmp(&m, &untouched, sizeof(m)));
    EXPECT_EQ(-1, BuildPerspectiveMatrix(&m, 0.0f, 1.0f, 100.0f));
    EXPECT_EQ(0, memcmp(&m, &untouched, sizeof(m)));
    // The angle is 60 degrees, so M[5] is 1 / tan(30 degrees), about 1.732, and M[0] is 480 / 640
    // of that. With the planes at 10 and 110, M[10] is 110 / 100 = 1.1 and M[14] is -10 * 1.1 =
    // -11. Depth 10 then gives (11 - 11) / 10 = 0 and depth 110 gives (121 - 11) / 110 = 1.
    ASSERT_EQ(0, BuildPerspectiveMatrix(&m, 1.0471976f, 10.0f, 110.0f));
    EXPECT_NEAR(m.M[5] * 0.75f, m.M[0], Tol) << "an unset screen is 640 x 480";
    EXPECT_NEAR(1.0f / tanf(0.5235988f), m.M[5], Tol);
    EXPECT_NEAR(1.1f, m.M[10], Tol);
    EXPECT_FLOAT_EQ(1, m.M[11]);
    EXPECT_NEAR(-11.0f, m.M[14], Tol);
    EXPECT_FLOAT_EQ(0, m.M[15]);
}

TEST(Maths3D, LookAtAndVectorsLeaveTheOutputAloneWhenThereIsNoDirection)
{
    Matrix4x4 m, id;
    MakeIdentityMatrix(&id);
    // An eye at the origin looking along +z with +y up already matches the camera's own axes, so
    // the view matrix has to be the identity.
    Vector3 origin = {0, 0, 0}, ahead = {0, 0, 1}, up = {0, 1, 0};
    ASSERT_EQ(0, BuildLookAtMatrix(&m, &origin, &ahead, &up));
    EXPECT_TRUE(SameMatrix(m, id));

    Matrix4x4 kept = Filled(3), before = Filled(3);
    EXPECT_EQ(-1, BuildLookAtMatrix(&kept, &ahead, &ahead, &up)) << "eye on the target";
    // An up vector parallel to the view has a zero cross product with it, which leaves no sideways
    // axis to normalise.
    Vector3 along = {0, 0, 5};
    EXPECT_EQ(-1, BuildLookAtMatrix(&kept, &origin, &ahead, &along)) << "up along the view";
    EXPECT_EQ(0, memcmp(&kept, &before, sizeof(kept)));
    for (float e : kept.M) EXPECT_FALSE(isnan(e));

    Vector3 v = {9, 9, 9}, zero = {0, 0, 0};
    EXPECT_EQ(-1, NormalizeVector(&v, &zero));
    EXPECT_FLOAT_EQ(9, v.X);
    // The length is 5, hence 0.6 and 0.8.
    Vector3 long3 = {3, 0, 4};
    EXPECT_EQ(0, NormalizeVector(&v, &long3));
    EXPECT_NEAR(0.6f, v.X, Tol);
    EXPECT_NEAR(0.8f, v.Z, Tol);

    // Angles: yaw 0, pitch 0 look along +x.
    ASSERT_EQ(0, BuildLookAtMatrixFromAngles(&m, &origin, 0.0, 0.0));
    // A point one unit along the view must come out at depth 1 in camera space.
    Vector3 px = {1, 0, 0}, seen;
    TransformPoint(&seen, &px, &m);
    EXPECT_NEAR(1.0f, seen.Z, Tol);

    // The 42 differs from the input's x of 1, so a copied x would show up. The angle is in
    // radians.
    Vector3 r = {42, 0, 0}, in = {1, 2, 3};
    RotateVectorX(&r, &in, 1.0);
    EXPECT_FLOAT_EQ(42, r.X) << "RotateVectorX leaves out.x as it was";
    EXPECT_NEAR(2 * cosf(1) + 3 * sinf(1), r.Y, Tol);
    EXPECT_NEAR(3 * cosf(1) - 2 * sinf(1), r.Z, Tol);
    Vector3 c;
    CrossVector(&c, &px, &up);
    EXPECT_FLOAT_EQ(1, c.Z);
    EXPECT_FLOAT_EQ(14, DotVector(&in, &in));
}

using CameraTest = GraphSystemTest;

TEST_F(CameraTest, ProjectionRefusesPointsBehindOrBesideTheEye)
{
    ASSERT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_BACK));
    // d is about 458.4, which puts eyeZ near -415.4.
    float d = 240.0f * 1.9098593f, eyeZ = 43.0f - d;
    float x = -1, y = -1;
    Vector3 centre = {320, 240, 0}, corner = {0, 0, 0};
    ASSERT_EQ(0, ProjectToScreenUnlocked(&centre, &x, &y));
    EXPECT_NEAR(320, x, 0.01);
    EXPECT_NEAR(240, y, 0.01);
    // In the plane z = 0 a world unit is about a pixel; screen y grows downwards.
    ASSERT_EQ(0, ProjectToScreenUnlocked(&corner, &x, &y));
    EXPECT_NEAR(0, x, 0.5);
    EXPECT_NEAR(480, y, 0.5);
    // This point lies 0.1 * d, about 45.8, ahead of the eye and must still project. The call also
    // shows that both outputs may be null.
    Vector3 onNear = {320, 240, eyeZ + 0.1f * d};
    EXPECT_EQ(0, ProjectToScreenUnlocked(&onNear, nullptr, nullptr));
    // At the eye the perspective divide would be by zero. Behind it the divisor is negative and
    // would still yield believable screen coordinates, so the caller has to rely on the -1.
    Vector3 atEye = {100, 100, eyeZ}, behind = {320, 240, eyeZ - 50}, behindOff = {900, -300, eyeZ - 1};
    x = y = 12345;
    EXPECT_EQ(-1, ProjectToScreenUnlocked(&atEye, &x, &y));
    EXPECT_EQ(-1, ProjectToScreenUnlocked(&behind, &x, &y));
    EXPECT_EQ(-1, ProjectToScreenUnlocked(&behindOff, &x, &y));
    EXPECT_EQ(-1, ProjectToScreenUnlocked(nullptr, &x, &y));
    EXPECT_EQ(12345, x);

    // The billboard axes are the camera's right and up in world space.
    Vector3 offset = {2, 3, 99}, at = {10, 20, 30};
    BillboardOffset(&offset, &at);
    EXPECT_NEAR(12, offset.X, Tol);
    EXPECT_NEAR(23, offset.Y, Tol);
    EXPECT_NEAR(30, offset.Z, Tol);
}

TEST_F(CameraTest, MeshBuildersGiveTheirCountsAndRefuseBadOnes)
{
    MeshVertex *v = nullptr;
    uint16_t *ix = nullptr;
    int vc = 0, ic = 0;
    ASSERT_EQ(0, BuildCircleMesh(&v, &vc, 0, 1, 0, 2, 3, 4, 0xFF00FF00));
    // Four segments need 4 + 2 vertices because vertex 5 repeats the place of vertex 1 to close
    // the rim.
    EXPECT_EQ(6, vc);
    EXPECT_NEAR(v[1].X, v[5].X, Tol);
    EXPECT_NEAR(v[1].Z, v[5].Z, Tol);
    EXPECT_EQ(0xFF00FF00u, v[3].Diffuse);
    TrackedFreeUnlocked(v);

    // The builders take different parameters, so each row wraps its call in a lambda without
    // captures, which converts to this plain function pointer.
    struct Case {
        const char *Name;
        int Result, Vertices, Indices;
        int (*Build)(MeshVertex **, int *, uint16_t **, int *);
    };
    // A plane of n divisions has (n + 1) squared vertices and 6 * n * n indices: 3 gives 16 and
    // 54. 255 gives 65536 vertices, the most a 16-bit index can reach, and 256 would need 66049,
    // so it is refused. The box divides each pair of faces by its own count, giving 58 vertices
    // and 168 indices for 1, 2 and 3.
    const Case cases[] = {
        {"plane 3", 0, 16, 54, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildPlaneMesh(a, b, c, d, 0, 0, 1, 4, 4, 3, 0); }},
        {"plane 255", 0, 65536, 6 * 255 * 255, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildPlaneMesh(a, b, c, d, 0, 0, 1, 4, 4, 255, 0); }},
        {"plane 256", -1, 0, 0, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildPlaneMesh(a, b, c, d, 0, 0, 1, 4, 4, 256, 0); }},
        {"plane 0", -1, 0, 0, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildPlaneMesh(a, b, c, d, 0, 0, 1, 4, 4, 0, 0); }},
        {"box 1 2 3", 0, 2 * (4 + 9 + 16), 12 * (1 + 4 + 9), [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildBoxMesh(a, b, c, d, 0, 0, 0, 1, 1, 1, 1, 2, 3, 0); }},
        {"box 0", -1, 0, 0, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildBoxMesh(a, b, c, d, 0, 0, 0, 1, 1, 1, 1, 0, 3, 0); }},
        {"sphere 8", 0, 72, 384, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildSphereMesh(a, b, c, d, 0, 0, 0, 2, 8, 0); }},
        {"sphere huge", -1, 0, 0, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildSphereMesh(a, b, c, d, 0, 0, 0, 2, 1000, 0); }},
        {"cone 2 5", 0, 16, 75, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildConeMesh(a, b, c, d, 0, 0, 0, 1, 2, 2, 5, 0); }},
        {"cone -1", -1, 0, 0, [](MeshVertex **a, int *b, uint16_t **c, int *d) { return BuildConeMesh(a, b, c, d, 0, 0, 0, 1, 2, -1, 5, 0); }},
    };
    for (const Case &c : cases) {
        // Resetting for each row keeps an earlier row's freed pointers and counts from passing as
        // this row's result.
        v = nullptr, ix = nullptr, vc = ic = -7;
        // Taken before the build, so that a refused call which kept an allocation shows up as a
        // changed count.
        int blocks = QueryTrackedBlockCountUnlocked();
        ASSERT_EQ(c.Result, c.Build(&v, &vc, &ix, &ic)) << c.Name;
        if (c.Result != 0) {
            EXPECT_EQ(nullptr, v) << c.Name;
            EXPECT_EQ(blocks, QueryTrackedBlockCountUnlocked()) << c.Name;
            continue;
        }
        EXPECT_EQ(c.Vertices, vc) << c.Name;
        EXPECT_EQ(c.Indices, ic) << c.Name;
        int bad = 0;
        // An index equal to vc is already one past the end. Counting the bad ones gives one
        // message per mesh instead of up to 390150 for the largest plane.
        for (int i = 0; i < ic; i++) bad += ix[i] >= vc;
        EXPECT_EQ(0, bad) << c.Name << ": indices past the vertices";
        TrackedFreeUnlocked(v);
        TrackedFreeUnlocked(ix);
    }
    // Sphere normals are outward unit vectors.
    ASSERT_EQ(0, BuildSphereMesh(&v, &vc, &ix, &ic, 1, 2, 3, 5, 6, 0));
    // With the centre at (1, 2, 3) and radius 5, a vertex's x offset from the centre must equal 5
    // times its normal's x, which also fixes the sign as outward. The top vertex has y 2 + 5 = 7.
    for (int i = 0; i < vc; i++) {
        EXPECT_NEAR(1.0f, v[i].NX * v[i].NX + v[i].NY * v[i].NY + v[i].NZ * v[i].NZ, 1e-3) << i;
        EXPECT_NEAR(v[i].X - 1, 5 * v[i].NX, 1e-3) << i;
    }
    EXPECT_NEAR(7, v[0].Y, Tol) << "the profile starts at the top";
    TrackedFreeUnlocked(v);
    TrackedFreeUnlocked(ix);
}

}  // namespace

TEST_F(CameraTest, MatrixSettersQueriesAndTransformsRefuseMissingPointers)
{
    Matrix4x4 before;
    ASSERT_EQ(0, QueryViewMatrixUnlocked(&before));
    // Setters and queries differ in the constness of their parameter, so they need separate
    // tables.
    int (*const setters[])(const Matrix4x4 *) = {SetWorldMatrixUnlocked, SetViewMatrixUnlocked,
                                                 SetProjectionMatrixUnlocked, SetViewportMatrixUnlocked};
    for (auto set : setters) EXPECT_EQ(-1, set(nullptr));
    int (*const queries[])(Matrix4x4 *) = {QueryWorldMatrixUnlocked, QueryViewMatrixUnlocked,
                                           QueryProjectionMatrixUnlocked};
    for (auto query : queries) EXPECT_EQ(-1, query(nullptr));
    Matrix4x4 after;
    ASSERT_EQ(0, QueryViewMatrixUnlocked(&after));
    // Zero tolerance is right here because the matrix should have been left alone, not recomputed.
    EXPECT_TRUE(SameMatrix(before, after, 0)) << "nothing changed";

    Matrix4x4 m = Counting(1);
    Vector3 v = {1, 2, 3}, out = {7, 7, 7};
    float w = 1, outW = 9;
    EXPECT_EQ(-1, TransformVector(nullptr, &outW, &v, &w, &m));
    EXPECT_EQ(-1, TransformVector(&out, &outW, nullptr, &w, &m));
    EXPECT_EQ(-1, TransformVector(&out, &outW, &v, nullptr, &m));
    EXPECT_EQ(-1, TransformVector(&out, &outW, &v, &w, nullptr));
    EXPECT_EQ(-1, TransformPoint(&out, &v, nullptr));
    EXPECT_EQ(7, out.X);
    EXPECT_EQ(9, outW);
    // The vector output is valid in this call, yet it must stay at 7: the pointers have to be
    // checked before the first result is stored.
    EXPECT_EQ(-1, TransformVector(&out, nullptr, &v, &w, &m)) << "the w output is one of the results";
    EXPECT_EQ(7, out.X) << "nothing written";
}
