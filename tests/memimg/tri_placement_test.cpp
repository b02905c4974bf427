// Where the affine triangle puts its pixels and which texel each shows, checked against a model
// written here from the rules of the set-up and the walk (not from the renderer), and against
// pictures worked out by hand; also vertices at the coordinate limits and far off-screen, and
// sources of the largest size on every road that draws them.
#include "memimg/texmap.h"
#include "support/memimg_fixture.h"
#include <math.h>
#include <functional>
#include <string>

namespace {

typedef std::function<void(int x, int y, int col, int row)> PixelSink;

long long Whole(long long fix) { return fix / 262144; }  // toward zero

// The rules, step by step: 14.18 corners at pixel centres, the X and Y orders by three
// compare-and-swaps, gradients from the X order, the edges from the Y order, the walk with both
// span ends drawn and each row's texture position taken afresh from the base point. Edge
// positions are kept in 64 bits (a difference of two corners can exceed 32); texture positions
// wrap in 32 bits. Beyond 14.18 (a corner outside -8192..8191, a texture coordinate outside
// -8192..8192 or a source over 8,192 texels a side) the texture positions are 64-bit: each row
// starts at floor of the exact affine position, steps by the exact gradient truncated toward zero,
// and nothing wraps. Calls sink for every pixel whose texel lies inside srcW x srcH.
void ModelTriangle(const MemImgVertex *in, int srcW, int srcH, const int clip[4], const PixelSink &sink)
{
    long long X[3], Y[3];
    for (int i = 0; i < 3; i++) X[i] = (long long)in[i].X * 262144 + 131072, Y[i] = (long long)in[i].Y * 262144 + 131072;
    auto order = [](const long long *key, int *o) {
        o[0] = 0, o[1] = 1, o[2] = 2;
        const int p[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (auto &s : p)
            if (key[o[s[0]]] > key[o[s[1]]]) std::swap(o[s[0]], o[s[1]]);
    };
    int xo[3], yo[3];
    order(X, xo);
    order(Y, yo);
    const MemImgVertex &A = in[xo[0]], &B = in[xo[1]], &C = in[xo[2]];
    int dx1 = B.X - A.X, dx2 = C.X - A.X, dy1 = B.Y - A.Y, dy2 = C.Y - A.Y;
    int du1 = B.U - A.U, du2 = C.U - A.U, dv1 = B.V - A.V, dv2 = C.V - A.V;
    int det = dy1 * dx2 - dy2 * dx1;
    if (det == 0) return;
    // Truncated toward zero, then taken modulo 2^32 like the texture positions it steps.
    auto grad = [det](int num) { return (unsigned)(long long)((double)num * 262144.0 / det); };
    unsigned dudx = grad(dy1 * du2 - dy2 * du1), dudy = grad(du1 * dx2 - dx1 * du2);
    unsigned dvdx = grad(dy1 * dv2 - dy2 * dv1), dvdy = grad(dv1 * dx2 - dv2 * dx1);
    long long baseX = Whole(X[xo[0]]), baseY = Whole(Y[xo[0]]);
    unsigned U0 = (unsigned)A.U * 262144u, V0 = (unsigned)A.V * 262144u;
    bool wide = srcW > 8192 || srcH > 8192;
    for (int i = 0; i < 3; i++)
        wide = wide || in[i].X < -8192 || in[i].X > 8191 || in[i].Y < -8192 || in[i].Y > 8191 || in[i].U < -8192 ||
               in[i].U > 8192 || in[i].V < -8192 || in[i].V > 8192;
    const double fdet = det;
    const double gux = ((double)dy1 * du2 - (double)dy2 * du1) * 262144.0 / fdet;
    const double guy = ((double)du1 * dx2 - (double)dx1 * du2) * 262144.0 / fdet;
    const double gvx = ((double)dy1 * dv2 - (double)dy2 * dv1) * 262144.0 / fdet;
    const double gvy = ((double)dv1 * dx2 - (double)dv2 * dx1) * 262144.0 / fdet;

    struct Edge {
        long long x, y, rows, step;
    };
    auto edge = [](long long xs, long long ys, long long xe, long long ye) {
        Edge e = {xs, ys, (ye - ys) / 262144, 0};
        if (e.rows) e.step = (xe - xs) / e.rows;
        return e;
    };
    int t = yo[0], m = yo[1], b = yo[2];
    Edge L[2], R[2];
    int nl = 1, nr = 1;
    if (Y[t] == Y[m]) {
        int right = X[m] > X[t] ? m : t, left = right == m ? t : m;
        L[0] = edge(X[left], Y[left], X[b], Y[b]);
        R[0] = edge(X[right], Y[right], X[b], Y[b]);
    } else if (Y[m] == Y[b]) {
        int left = X[m] > X[b] ? b : m, right = left == b ? m : b;
        L[0] = edge(X[t], Y[t], X[left], Y[left]);
        R[0] = edge(X[t], Y[t], X[right], Y[right]);
    } else {
        double sM = (double)(X[m] - X[t]) / ((double)(Y[m] - Y[t]) / 262144.0);
        double sB = (double)(X[b] - X[t]) / ((double)(Y[b] - Y[t]) / 262144.0);
        if (sB > sM) {
            L[0] = edge(X[t], Y[t], X[m], Y[m]), L[1] = edge(X[m], Y[m], X[b], Y[b]), nl = 2;
            R[0] = edge(X[t], Y[t], X[b], Y[b]);
        } else {
            L[0] = edge(X[t], Y[t], X[b], Y[b]);
            R[0] = edge(X[t], Y[t], X[m], Y[m]), R[1] = edge(X[m] + 1, Y[m], X[b], Y[b]), nr = 2;
        }
    }
    for (int i = 0; i < nl; i++)
        if (!L[i].rows) return;
    for (int i = 0; i < nr; i++)
        if (!R[i].rows) return;

    int il = 0, ir = 0;
    long long xl = L[0].x, xr = R[0].x, y = Whole(L[0].y), rowsL = L[0].rows, rowsR = R[0].rows;
    for (;;) {
        long long x = Whole(xl), n = Whole(xr) - x + 1;
        if (x < clip[0]) n -= clip[0] - x, x = clip[0];
        unsigned u = U0 + (unsigned)(x - baseX) * dudx + (unsigned)(y - baseY) * dudy;
        unsigned v = V0 + (unsigned)(x - baseX) * dvdx + (unsigned)(y - baseY) * dvdy;
        if (wide && !(y < clip[1] || y >= clip[3] || x >= clip[2] || n <= 0)) {
            long long wu = (long long)floor(A.U * 262144.0 + (double)(x - baseX) * gux + (double)(y - baseY) * guy);
            long long wv = (long long)floor(A.V * 262144.0 + (double)(x - baseX) * gvx + (double)(y - baseY) * gvy);
            for (; n > 0 && x < clip[2]; n--, x++, wu += (long long)gux, wv += (long long)gvx)
                if (wu >= 0 && wu < srcW * 262144LL && wv >= 0 && wv < srcH * 262144LL)
                    sink((int)x, (int)y, (int)(wu >> 18), (int)(wv >> 18));
        } else if (!(y < clip[1] || y >= clip[3] || x >= clip[2] || n <= 0)) {
            for (; n > 0 && x < clip[2]; n--, x++, u += dudx, v += dvdx)
                if (u < (unsigned)srcW * 262144u && v < (unsigned)srcH * 262144u)
                    sink((int)x, (int)y, (int)(u >> 18), (int)(v >> 18));
        }
        xl += L[il].step, xr += R[ir].step, y++;
        if (--rowsL == 0) {
            if (++il == nl) break;
            xl = L[il].x, y = Whole(L[il].y), rowsL = L[il].rows;
        }
        if (--rowsR == 0) {
            if (++ir == nr) break;
            xr = R[ir].x, rowsR = R[ir].rows;
        }
    }
}

// A 32-bit source whose texel (c, r) holds r * w + c + 1, so a pixel names its texel; 0 marks an
// undrawn destination pixel.
struct NamedSource {
    TestImage Src;
    NamedSource(int w, int h) : Src(w, h, MEMIMG_KIND_32)
    {
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++) Src.Set(c, r, (unsigned)(r * w + c + 1));
    }
    unsigned Name(int c, int r) const { return (unsigned)(r * Src.M.Width + c + 1); }
};

class TrianglePlacement : public MemImgTest {
protected:
    // Draws the triangles (a copy, transparency off) and compares every destination pixel with
    // the model. Returns the number of pixels drawn.
    static int CheckAgainstModel(const MemImgVertex *tris, int count, NamedSource &src, int dstW, int dstH,
                                 const int clip[4], const std::string &what)
    {
        TestImage dst(dstW, dstH, MEMIMG_KIND_32);
        memset(dst.M.Pixels, 0, dst.Size());
        std::vector<unsigned> want((size_t)dstW * dstH, 0);
        int cl[4] = {std::max(clip[0], 0), std::max(clip[1], 0), std::min(clip[2], dstW), std::min(clip[3], dstH)};
        SetClip(clip[0], clip[1], clip[2], clip[3]);
        for (int i = 0; i < count; i++) {
            RasterTriangleMemImg(&dst.M, &src.Src.M, tris + 3 * i, 0, nullptr, 0);
            ModelTriangle(tris + 3 * i, src.Src.M.Width, src.Src.M.Height, cl,
                          [&](int x, int y, int c, int r) { want[(size_t)y * dstW + x] = src.Name(c, r); });
        }
        int drawn = 0, bad = 0;
        for (int y = 0; y < dstH; y++)
            for (int x = 0; x < dstW; x++) {
                unsigned got = dst.Get(x, y), w = want[(size_t)y * dstW + x];
                drawn += got != 0;
                if (got != w && bad++ < 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") holds " << got << ", the rules give " << w;
            }
        return drawn;
    }
};

}  // namespace

TEST_F(TrianglePlacement, RandomTrianglesMatchTheRules)
{
    NamedSource src(48, 40);
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> pos(-30, 90), tex(-10, 60), clipLo(-5, 20), clipHi(40, 70);
    int total = 0;
    for (int round = 0; round < 400; round++) {
        MemImgVertex v[3];
        for (auto &p : v) p = {pos(rng), pos(rng), tex(rng), tex(rng)};
        // Every fourth triangle has a flat top or bottom, or shares a column, to reach those cases.
        if (round % 4 == 1) v[1].Y = v[0].Y;
        if (round % 4 == 2) v[2].Y = v[1].Y;
        if (round % 4 == 3) v[2].X = v[0].X;
        int clip[4] = {clipLo(rng), clipLo(rng), clipHi(rng), clipHi(rng)};
        total += CheckAgainstModel(v, 1, src, 64, 64, clip, "round " + std::to_string(round));
        if (HasFailure()) return;
    }
    EXPECT_GT(total, 50000) << "the triangles draw something";
}

TEST_F(TrianglePlacement, VerticesAtTheLimitsAndFarOffScreen)
{
    NamedSource src(64, 64);
    const int all[4] = {0, 0, 1 << 30, 1 << 30};
    struct {
        const char *what;
        MemImgVertex v[3];
        bool draws;
    } cases[] = {
        {"corners at -8192 and 8191", {{-8192, -8192, 0, 0}, {8191, 10, 63, 10}, {5, 8191, 5, 63}}, true},
        {"a corner thousands of pixels left", {{-6000, 20, 0, 20}, {40, 2, 63, 0}, {50, 60, 60, 63}}, true},
        {"thousands of pixels above and below", {{10, -7000, 0, 0}, {60, 30, 63, 30}, {20, 7000, 10, 63}}, true},
        {"a sliver from far off-screen", {{-8000, -8000, 0, 0}, {60, 62, 63, 63}, {62, 59, 63, 60}}, true},
        {"texture coordinates at the limits", {{-8192, 0, -8192, 0}, {8191, 0, 8191, 0}, {0, 63, 0, 63}}, true},
        {"wholly off-screen", {{-8000, -8000, 0, 0}, {-7000, -8000, 63, 0}, {-8000, -7000, 0, 63}}, false},
    };
    for (const auto &k : cases) {
        int drawn = CheckAgainstModel(k.v, 1, src, 64, 64, all, k.what);
        EXPECT_EQ(drawn > 0, k.draws) << k.what;
    }
    // One step beyond the 14.18 range the triangle is still drawn, by the same walk in 64 bits.
    const struct {
        const char *what;
        MemImgVertex v[3];
    } beyond[] = {
        {"x at -8193", {{-8193, 0, 0, 0}, {40, 0, 63, 0}, {0, 40, 0, 63}}},
        {"y at 8192", {{0, 8192, 0, 0}, {40, 0, 63, 0}, {0, 40, 0, 63}}},
        {"u at 8193", {{0, 0, 8193, 0}, {40, 0, 63, 0}, {0, 40, 0, 63}}},
        {"v at -8193", {{0, 0, 0, -8193}, {40, 0, 63, 0}, {0, 40, 0, 63}}},
        {"x at -8193 and y at 8192", {{-8193, 2, 0, 0}, {60, 8192, 63, 63}, {60, 3, 63, 0}}},
    };
    for (const auto &k : beyond) EXPECT_GT(CheckAgainstModel(k.v, 1, src, 64, 64, all, k.what), 0) << k.what;
}

TEST_F(TrianglePlacement, SourcesOfTheLargestSizeOnEveryRoad)
{
    // 8,192 texels wide: the far corners carry u = 8,192, the source's far edge.
    NamedSource src(8192, 3);
    const int all[4] = {0, 0, 1 << 30, 1 << 30};
    // The four-corner shape as the quad road and the graph quad pass it: corners 0-3 get
    // (0, 0), (w, 0), (0, h), (w, h).
    const int c[8] = {-8100, 2, 40, 2, -8100, 9, 40, 9};
    const MemImgVertex quad[6] = {{c[0], c[1], 0, 0},    {c[2], c[3], 8192, 0}, {c[4], c[5], 0, 3},
                                  {c[2], c[3], 8192, 0}, {c[4], c[5], 0, 3},    {c[6], c[7], 8192, 3}};
    EXPECT_GT(CheckAgainstModel(quad, 2, src, 64, 16, all, "quad of an 8,192-wide source"), 200);

    TestImage viaQuad(64, 16, MEMIMG_KIND_32), viaTriangles(64, 16, MEMIMG_KIND_32);
    memset(viaQuad.M.Pixels, 0, viaQuad.Size());
    memset(viaTriangles.M.Pixels, 0, viaTriangles.Size());
    RasterQuadMemImg(&viaQuad.M, &src.Src.M, c, 0, nullptr);
    RasterTrianglePairMemImg(&viaTriangles.M, &src.Src.M, quad, quad + 3, 0, nullptr);
    EXPECT_EQ(viaQuad.Bytes(), viaTriangles.Bytes()) << "the quad road is the pair of triangles";
    EXPECT_NE(viaQuad.Get(20, 5), 0u);

    // The turned road, angle 0 and scale 1: mirrored, so the source's right end (its last
    // columns) lands at the left of the picture. Centre 4090: corners at x = 8186 and -6.
    TestImage turned(32, 8, MEMIMG_KIND_32), plain(32, 8, MEMIMG_KIND_32);
    memset(turned.M.Pixels, 0, turned.Size());
    memset(plain.M.Pixels, 0, plain.Size());
    PasteRotateMemImg(&turned.M, &src.Src.M, 4090, 4, 0.0f, 1.0f, 0, 1, nullptr);
    PasteRotateMemImg(&plain.M, &src.Src.M, 4090, 4, 0.0f, 1.0f, 0, 0, nullptr);
    // Unturned: pixel x shows column x - 4090 + 4096 (x from 0: column 6 onwards), rows 3-5.
    EXPECT_EQ(plain.Get(0, 3), src.Name(6, 0));
    EXPECT_EQ(plain.Get(31, 5), src.Name(37, 2));
    // Turned: the corners (8186, 2), (-6, 2), (8186, 5), (-6, 5) (half height 1.5 from row 4,
    // truncated) with u = 0 on the right, so the columns run down from 8,192 at x = -6.
    const int q[8] = {8186, 2, -6, 2, 8186, 5, -6, 5};
    TestImage want(32, 8, MEMIMG_KIND_32);
    memset(want.M.Pixels, 0, want.Size());
    const MemImgVertex t1[3] = {{q[0], q[1], 0, 0}, {q[2], q[3], 8192, 0}, {q[4], q[5], 0, 3}};
    const MemImgVertex t2[3] = {{q[2], q[3], 8192, 0}, {q[4], q[5], 0, 3}, {q[6], q[7], 8192, 3}};
    for (const MemImgVertex *t : {t1, t2})
        ModelTriangle(t, 8192, 3, all, [&](int x, int y, int col, int row) {
            if (x < 32 && y < 8) want.Set(x, y, src.Name(col, row));
        });
    EXPECT_EQ(turned.Bytes(), want.Bytes()) << "the turned road of an 8,192-wide source";
    EXPECT_NE(turned.Get(10, 4), 0u);
    EXPECT_GT(turned.Get(0, 4), turned.Get(10, 4)) << "mirrored: columns fall to the right";
}

TEST_F(TrianglePlacement, TheFarEdgeOfTheWidestSourcesLiesOutside)
{
    // (0, 0) texel 0, (1, 0) texel w, (0, 1) texel 0 along u (a w x 1 source) or v (1 x w): row 0
    // draws columns 0 and 1, and pixel (1, 0) maps to u (or v) = w, outside the source, so it
    // stays blank. In 14.18 w is 2^30 for 4,096 texels and 2^31 for 8,192.
    for (int w : {4096, 8192})
        for (int axis = 0; axis < 2; axis++) {
            NamedSource src(axis ? 1 : w, axis ? w : 1);
            const MemImgVertex v[3] = {{0, 0, 0, 0}, {1, 0, axis ? 0 : w, axis ? w : 0}, {0, 1, 0, 0}};
            TestImage dst(4, 4, MEMIMG_KIND_32);
            memset(dst.M.Pixels, 0, dst.Size());
            RasterTriangleMemImg(&dst.M, &src.Src.M, v, 0, nullptr, 0);
            std::string what = std::to_string(w) + (axis ? " along v" : " along u");
            EXPECT_EQ(dst.Get(0, 0), src.Name(0, 0)) << what;
            EXPECT_EQ(dst.Get(1, 0), 0u) << what << ": the far edge shows texel " << dst.Get(1, 0) - 1;
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    if (y > 0 || x > 1) {
                        EXPECT_EQ(dst.Get(x, y), 0u) << what << " (" << x << ", " << y << ")";
                    }
            const int all[4] = {0, 0, 1 << 30, 1 << 30};
            CheckAgainstModel(v, 1, src, 4, 4, all, what);
        }
}

TEST_F(TrianglePlacement, HandWorkedPicture)
{
    // Worked by hand from the rules on an 8 x 8 canvas of '.':
    // - A flat-top triangle (1, 1), (6, 1), (1, 5) with u 0, 10, 0 and v 0, 0, 4 over an 8 x 4
    //   source: right edge from x 6.5 stepping -1.25 a row, so rows 1-4 end at columns 6, 5, 4
    //   and 2; texel (2 (x - 1), y - 1), and u >= 8 (columns 5 and 6 of row 1, column 5 of
    //   row 2) lies outside the source and leaves the pixel alone.
    // - A flat triangle (-3, 5), (3, 5), (-3, 8): the left corner's whole part is -2 (toward
    //   zero); the right edge runs 3.5, 1.5, -0.5, so rows 5-7 end at columns 3, 1 and 0 (the
    //   whole part of -0.5 is 0), clipped to start at column 0; row 8 is the bottom row.
    const char *source = "abcdefghijklmnopqrstuvwxyzABCDEF";  // texel (c, r) = source[8 r + c]
    TestImage src(8, 4, MEMIMG_KIND_32), dst(8, 8, MEMIMG_KIND_32);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 8; c++) src.Set(c, r, (unsigned char)source[8 * r + c]);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) dst.Set(x, y, '.');
    const MemImgVertex textured[3] = {{1, 1, 0, 0}, {6, 1, 10, 0}, {1, 5, 0, 4}};
    const MemImgVertex flat[3] = {{-3, 5, 0, 0}, {3, 5, 0, 0}, {-3, 8, 0, 0}};
    RasterTriangleMemImg(&dst.M, &src.M, textured, 0, nullptr, 0);
    RasterTriangleMemImg(&dst.M, nullptr, flat, 0, nullptr, 'X');
    const char *want[8] = {"........", ".aceg...", ".ikmo...", ".qsuw...", ".yA.....", "XXXX....", "XX......", "X......."};
    for (int y = 0; y < 8; y++) {
        std::string row;
        for (int x = 0; x < 8; x++) row += (char)dst.Get(x, y);
        EXPECT_EQ(row, want[y]) << "row " << y;
    }
}

TEST(SetUpConversions, TruncateInRangeAndSaturateBeyond)
{
    const double nan = NAN, inf = INFINITY;
    struct {
        double in;
        int out;
    } cases[] = {
        {0.9, 0},           {-0.9, 0},          {123456.7, 123456},   {-123456.7, -123456},
        {2147483646.9, 2147483646}, {2147483647.0, 2147483647}, {3.0e9, 2147483647}, {inf, 2147483647},
        {-2147483648.0, -2147483647 - 1}, {-3.0e9, -2147483647 - 1}, {-inf, -2147483647 - 1}, {nan, 0},
    };
    for (const auto &k : cases) EXPECT_EQ(SaturateToInt(k.in), k.out) << k.in;
}

namespace {

// The geometry a far-reaching triangle must show, worked in double from its corners: a pixel
// (x, y) lies inside when the point (x, y) does (the walk takes rows and columns at the corners'
// own coordinates), and shows floor of the affine texture position there, the map moved a pixel
// right or down when the base corner (the left-most) lies at a negative coordinate (its whole
// part is taken toward zero). Pixels within 1.5 of an edge or 0.01 texel of a texel's border are
// not judged. Returns the number of pixels judged inside; counts mismatches in *bad.
int CheckGeometry(const TestImage &dst, const MemImgVertex *v, const NamedSource &src, int *bad, const std::string &what)
{
    int a = 0;
    for (int i = 1; i < 3; i++)
        if ((long long)v[i].X * 2 < (long long)v[a].X * 2 || (v[i].X == v[a].X && false)) a = i;
    // The renderer's X order takes the first of equal corners; the tests give distinct x.
    const double shiftX = v[a].X < 0 ? 1 : 0, shiftY = v[a].Y < 0 ? 1 : 0;
    const double x0 = v[0].X, y0 = v[0].Y, x1 = v[1].X, y1 = v[1].Y, x2 = v[2].X, y2 = v[2].Y;
    const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    auto edgeDist = [](double ax, double ay, double bx, double by, double px, double py) {
        double ex = bx - ax, ey = by - ay;
        return ((px - ax) * ey - (py - ay) * ex) / sqrt(ex * ex + ey * ey);
    };
    int inside = 0;
    for (int y = 0; y < dst.M.Height; y++)
        for (int x = 0; x < dst.M.Width; x++) {
            double d0 = edgeDist(x0, y0, x1, y1, x, y), d1 = edgeDist(x1, y1, x2, y2, x, y), d2 = edgeDist(x2, y2, x0, y0, x, y);
            if (det > 0) d0 = -d0, d1 = -d1, d2 = -d2;
            double m = fmin(d0, fmin(d1, d2));
            unsigned got = dst.Get(x, y);
            if (m < -1.5) {
                if (got != 0 && (*bad)++ < 5) ADD_FAILURE() << what << ": (" << x << ", " << y << ") outside holds " << got;
                continue;
            }
            if (m < 1.5) continue;
            inside++;
            // Barycentric weights at the texture sample point.
            double sx = x - shiftX, sy = y - shiftY;
            double l1 = ((sx - x0) * (y2 - y0) - (x2 - x0) * (sy - y0)) / det;
            double l2 = ((x1 - x0) * (sy - y0) - (sx - x0) * (y1 - y0)) / det;
            double u = v[0].U + l1 * (v[1].U - v[0].U) + l2 * (v[2].U - v[0].U);
            double t = v[0].V + l1 * (v[1].V - v[0].V) + l2 * (v[2].V - v[0].V);
            if (fabs(u - floor(u + 0.5)) < 0.01 || fabs(t - floor(t + 0.5)) < 0.01) continue;
            int c = (int)floor(u), r = (int)floor(t);
            unsigned want = c >= 0 && r >= 0 && c < src.Src.M.Width && r < src.Src.M.Height ? src.Name(c, r) : 0;
            if (got != want && (*bad)++ < 5)
                ADD_FAILURE() << what << ": (" << x << ", " << y << ") holds " << got << ", texel " << c << ", " << r << " gives " << want;
        }
    return inside;
}

}  // namespace

TEST_F(TrianglePlacement, CornersFarBeyondTheRangeAndTheWidestSourcesKeepTheirGeometry)
{
    // Corners up to the int range's ends over a 64 x 48 destination, sources of 64 x 64 and of
    // more than 8,192 texels a side (drawn in pieces); each triangle also with its corners
    // turned the other way round.
    NamedSource small(64, 64), wide(16384, 2), tall(2, 16384), mid(12000, 3);
    const struct {
        const char *what;
        NamedSource *src;
        MemImgVertex v[3];
    } cases[] = {
        {"corners a thousand million out", &small, {{-1000000000, -1000000000, 0, 0}, {1000000000, 20, 64, 0}, {30, 1000000000, 0, 64}}},
        {"corners at the int range's ends", &small, {{INT_MIN, 0, 0, 0}, {INT_MAX, 1, 64, 0}, {20, INT_MAX, 32, 64}}},
        {"a corner 9,000 out", &small, {{-9000, -9000, 0, 0}, {70, 5, 64, 30}, {10, 60, 20, 64}}},
        {"texture coordinates beyond 14.18", &small, {{-5, -5, -20000, 0}, {70, 0, 20064, 10}, {0, 60, 32, 64}}},
        {"16,384 columns over 64 pixels", &wide, {{0, -1, 0, 0}, {64, -1, 16384, 0}, {0, 100, 0, 2}}},
        {"16,384 rows over 48 pixels", &tall, {{-1, 0, 0, 0}, {100, 0, 2, 0}, {-1, 48, 0, 16384}}},
        {"12,000 columns from far off", &mid, {{-30000, -10, 0, 0}, {70, -10, 12000, 0}, {70, 60, 12000, 3}}},
    };
    for (const auto &k : cases)
        for (int turn = 0; turn < 2; turn++) {
            MemImgVertex v[3] = {k.v[0], turn ? k.v[2] : k.v[1], turn ? k.v[1] : k.v[2]};
            TestImage dst(64, 48, MEMIMG_KIND_32);
            memset(dst.M.Pixels, 0, dst.Size());
            RasterTriangleMemImg(&dst.M, &k.src->Src.M, v, 0, nullptr, 0);
            int bad = 0;
            std::string what = std::string(k.what) + (turn ? ", turned" : "");
            EXPECT_GT(CheckGeometry(dst, v, *k.src, &bad, what), 500) << what;
            EXPECT_EQ(bad, 0) << what;
        }
}

TEST_F(TrianglePlacement, TheWidestSourcesOnTheQuadAndRotatedRoads)
{
    // A 16,384 x 2 source over 64 of a 72 x 8 destination: the quad puts column 256 x under
    // pixel x (column 64, at u = 16,384, lies past the source's far edge and stays blank); the rotated copy at scale 1/256 (no turn) puts column 8,192 + 256 (x - 32) there,
    // from the centre, on row 4 alone (row v = 1 + 256 (y - 4) of the source).
    NamedSource src(16384, 2);
    TestImage quad(72, 8, MEMIMG_KIND_32), rot(72, 8, MEMIMG_KIND_32);
    memset(quad.M.Pixels, 0, quad.Size());
    memset(rot.M.Pixels, 0, rot.Size());
    const int corners[8] = {0, 0, 64, 0, 0, 8, 64, 8};
    RasterQuadMemImg(&quad.M, &src.Src.M, corners, 0, nullptr);
    PasteRotateMemImg(&rot.M, &src.Src.M, 32, 4, 0.0f, 1.0f / 256.0f, 0, 0, nullptr);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 72; x++) {
            EXPECT_EQ(quad.Get(x, y), x < 64 ? src.Name(256 * x, y / 4) : 0u) << "quad (" << x << ", " << y << ")";
            int col = 8192 + 256 * (x - 32);
            EXPECT_EQ(rot.Get(x, y), y == 4 && col >= 0 && col < 16384 ? src.Name(col, 1) : 0u)
                << "rotated (" << x << ", " << y << ")";
        }
}
