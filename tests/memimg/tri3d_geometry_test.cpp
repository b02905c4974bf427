// The 3-D triangles' geometry: placement and coverage, z clipping, refusals, the depth words,
// perspective-correct texturing and golden pictures.
#include "support/tri3d_fixture.h"
#include "support/depth_cut_model.h"
#include <math.h>
#include <zlib.h>

namespace {

// A 1 x 1 texture whose only texel, in a 32-bit destination, adds 1 to blue: every draw of a
// pixel counts in its blue byte.
struct Counter {
    TestImage Tex{1, 1, MEMIMG_KIND_32};
    TestImage Dst;
    Counter(int w, int h) : Dst(w, h, MEMIMG_KIND_32)
    {
        Tex.Set(0, 0, 1);
        memset(Dst.M.Pixels, 0, Dst.Size());
    }
    void Draw(const TexturedVertex &a, const TexturedVertex &b, const TexturedVertex &c)
    {
        TexturedVertex v[3] = {a, b, c};
        RasterTriangle3DMemImg(&Dst.M, NULL, &Tex.M, v, 0, NULL, 0, 0, 0, 0);
    }
    int At(int x, int y) const { return (int)(Dst.Get(x, y) & 0xFF); }
    int Total() const
    {
        int n = 0;
        for (int y = 0; y < Dst.M.Height; y++)
            for (int x = 0; x < Dst.M.Width; x++) n += At(x, y);
        return n;
    }
};

class Tri3dGeometry : public Tri3dTest {
protected:
    void SetUp() override
    {
        Tri3dTest::SetUp();
        SetState(BLEND_KIND_ADD, 255, 0xFFFFFF);
    }
};

}  // namespace

TEST_F(Tri3dGeometry, TrianglesSharingEdgesDrawEachPixelOnce)
{
    // A jittered grid of points over (2, 2)-(58, 58), two triangles per cell, both diagonals.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-2.4f, 2.4f);
    for (int round = 0; round < 20; round++) {
        Counter c(64, 64);
        float px[8][8], py[8][8];
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) {
                bool border = i == 0 || j == 0 || i == 7 || j == 7;
                px[j][i] = 2 + 8 * i + (border ? 0 : jitter(rng));
                py[j][i] = 2 + 8 * j + (border ? 0 : jitter(rng));
            }
        for (int j = 0; j < 7; j++)
            for (int i = 0; i < 7; i++) {
                TexturedVertex a = TriVertex(px[j][i], py[j][i]), b = TriVertex(px[j][i + 1], py[j][i + 1]),
                               d = TriVertex(px[j + 1][i], py[j + 1][i]), e = TriVertex(px[j + 1][i + 1], py[j + 1][i + 1]);
                if ((i + j + round) % 2) c.Draw(a, b, e), c.Draw(a, e, d);
                else c.Draw(a, b, d), c.Draw(b, e, d);
            }
        // Centres inside (2, 2)-(58, 58): pixels 2..57; the border's left and top edges are not drawn.
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                int want = x >= 2 && x < 58 && y >= 2 && y < 58 ? 1 : 0;
                if (c.At(x, y) != want) {
                    ADD_FAILURE() << "round " << round << " pixel (" << x << ", " << y << ") drawn " << c.At(x, y)
                                  << " times, expected " << want;
                    return;
                }
            }
    }
    // A fan around a centre, with corners off the pixel grid.
    Counter c(64, 64);
    const int n = 9;
    for (int k = 0; k < n; k++) {
        float a0 = 6.2831853f * k / n, a1 = 6.2831853f * (k + 1) / n;
        c.Draw(TriVertex(31.3f, 30.7f), TriVertex(31.3f + 25 * cosf(a0), 30.7f + 25 * sinf(a0)),
               TriVertex(31.3f + 25 * cosf(a1), 30.7f + 25 * sinf(a1)));
    }
    int twice = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) twice += c.At(x, y) > 1;
    EXPECT_EQ(twice, 0);
    EXPECT_GT(c.Total(), 1500);
}

TEST_F(Tri3dGeometry, PlacementAndCoverage)
{
    struct {
        const char *what;
        float x0, y0, x1, y1, x2, y2;
        int clip[4];
        int pixels;  // pixels drawn
        int probeX, probeY, probe;  // one pixel and its count
    } cases[] = {
        {"1.0 tall draws nothing", 0, 3, 20, 3, 0, 4, {0, 0, 64, 64}, 0, 1, 3, 0},
        {"1.1 tall draws its covered row", 0, 2.95f, 20, 2.95f, 0, 4.05f, {0, 0, 64, 64}, 10, 0, 3, 1},
        {"1.0 wide draws nothing", 3, 0, 4, 20, 3, 20, {0, 0, 64, 64}, 0, 3, 10, 0},
        {"centres on the top and bottom rows are not drawn", 0, 2.5f, 10, 2.5f, 0, 6.5f, {0, 0, 64, 64}, 16, 0, 2, 0},
        {"the left edge through centres is not drawn", 2.5f, 0, 12, 0, 2.5f, 10, {0, 0, 64, 64}, 45, 2, 5, 0},
        {"the right edge through centres is drawn", 0, 0, 8.5f, 0, 8.5f, 10, {0, 0, 64, 64}, 48, 8, 9, 1},
        {"a span left of the clip starts at its left", 0, 0, 20, 0, 0, 20, {5, 0, 64, 64}, 120, 5, 0, 1},
        {"a triangle wholly outside the clip", 0, 0, 20, 0, 0, 20, {30, 0, 64, 64}, 0, 30, 0, 0},
        {"clip rows", 0, 0, 20, 0, 0, 20, {0, 5, 64, 8}, 3 * 20 - 18 + 3 - 3, 0, 5, 1},
        {"middle vertex right, clip top below it", 10, 0, 30, 10, 10, 40, {0, 20, 64, 64}, 133, 10, 20, 1},
    };
    for (const auto &k : cases) {
        SetClip(k.clip[0], k.clip[1], k.clip[2], k.clip[3]);
        Counter c(64, 64);
        c.Draw(TriVertex(k.x0, k.y0), TriVertex(k.x1, k.y1), TriVertex(k.x2, k.y2));
        EXPECT_EQ(c.Total(), k.pixels) << k.what;
        EXPECT_EQ(c.At(k.probeX, k.probeY), k.probe) << k.what;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (c.At(x, y) && (x < k.clip[0] || x >= k.clip[2] || y < k.clip[1] || y >= k.clip[3]))
                    ADD_FAILURE() << k.what << ": pixel (" << x << ", " << y << ") outside the clip";
    }
}

TEST_F(Tri3dGeometry, TextureCoordinateOneIsOutsideTheTexture)
{
    // u runs 0..1 over x = 0..16 along every row: the pixels whose u reaches 1.0 are skipped.
    TestImage tex(4, 4, MEMIMG_KIND_32), dst(32, 8, MEMIMG_KIND_32);
    Fill(tex, 0x00FF0000);
    memset(dst.M.Pixels, 0, dst.Size());
    SetState(0, 255, 0xFFFFFF);
    TexturedVertex v[3] = {TriVertex(0.5f, -10, 0.5f, 0, 0), TriVertex(16.5f, -10, 0.5f, 1, 0), TriVertex(0.5f, 30, 0.5f, 0, 1)};
    TexturedVertex w[3] = {TriVertex(16.5f, -10, 0.5f, 1, 0), TriVertex(16.5f, 30, 0.5f, 1, 1), TriVertex(0.5f, 30, 0.5f, 0, 1)};
    RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, v, 0, NULL, 0, 0, 0, 0);
    RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, w, 0, NULL, 0, 0, 0, 0);
    EXPECT_EQ(dst.Get(15, 4), 0x00FF0000u);
    EXPECT_EQ(dst.Get(16, 4), 0u) << "u = 1.0 gives the column past the texture";
}

TEST_F(Tri3dGeometry, DepthClipperCutsIntoPieces)
{
    struct {
        const char *what;
        float z[3];
        int count;
    } cases[] = {
        {"one vertex before the near plane", {-0.5f, 0.5f, 0.5f}, 4},
        {"two vertices before the near plane", {-0.5f, -0.5f, 0.5f}, 3},
        {"both planes", {-0.2f, 0.5f, 1.3f}, 5},
        {"beyond the far plane", {1.5f, 0.5f, 0.5f}, 4},
    };
    for (const auto &k : cases) {
        TexturedVertex in[3] = {TriVertex(10, 10, k.z[0], 0, 0, 0xFF0000FF), TriVertex(50, 12, k.z[1], 1, 0, 0x00FF0000),
                                TriVertex(20, 50, k.z[2], 0, 1, 0x8000FF00)};
        TexturedVertex out[7];
        int n = ClipTriangleDepthMemImg(in, out);
        EXPECT_EQ(n, k.count) << k.what;
        for (int i = 0; i < n; i++) {
            EXPECT_GE(out[i].Z, 0.0f) << k.what;
            EXPECT_LE(out[i].Z, 1.0f) << k.what;
        }
    }
    // The cut of (-0.5) to (0.5) lies half way: colour bytes with the 8-bit weight of 0.5.
    TexturedVertex in[3] = {TriVertex(10, 10, -0.5f, 0, 0, 0x000000FF), TriVertex(50, 10, 0.5f, 1, 0, 0x00000001),
                            TriVertex(10, 50, 0.5f, 0, 1, 0x00000001)};
    TexturedVertex out[7];
    ASSERT_EQ(ClipTriangleDepthMemImg(in, out), 4);
    int cut = 0;
    for (int i = 0; i < 4; i++)
        if (out[i].Z == 0.0f) {
            cut++;
            // k = FloatToInt(0.5 x 255) = 127: 255 + (1 - 255) x 127 / 256, shifted with sign.
            EXPECT_EQ(out[i].Diffuse & 0xFF, (unsigned)(((1 - 255) * 127 + 255 * 256) >> 8));
        }
    EXPECT_EQ(cut, 2);
}

TEST_F(Tri3dGeometry, ClippedTrianglesDrawInVertexColourAndTheirOwnDepthWrite)
{
    TestImage tex(4, 4, MEMIMG_KIND_32), dst(64, 64, MEMIMG_KIND_32), zb(64, 64, MEMIMG_KIND_MONO16);
    Fill(tex, 0x00FFFFFF);
    SetState(0, 255, 0xFFFFFF);
    struct {
        const char *what;
        float z0;
        int clipZ, zWrite, clippedZWrite;
        unsigned color;  // expected at (20, 30)
        bool depthWritten;
    } cases[] = {
        {"crossing the near plane: vertex colour", -0.5f, 1, 1, 0, 0x00000000, false},
        {"pieces write depth by clippedZWrite", -0.5f, 1, 0, 1, 0x00000000, true},
        {"clipZ 2 does not clip", -0.5f, 2, 1, 0, 0x00FFFFFF, true},
        {"inside the planes: texture colour", 0.2f, 1, 1, 0, 0x00FFFFFF, true},
    };
    for (const auto &k : cases) {
        Fill(dst, 0x00123456);
        Fill(zb, 0xFFFF);
        TexturedVertex v[3] = {TriVertex(2, 2, k.z0, 0, 0, 0xFF000000), TriVertex(62, 2, 0.5f, 1, 0, 0xFF000000),
                               TriVertex(2, 62, 0.5f, 0, 1, 0xFF000000)};
        RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, v, 0, NULL, k.zWrite, k.clippedZWrite, 0, k.clipZ);
        EXPECT_EQ(dst.Get(20, 30) & 0xFFFFFF, k.color) << k.what;
        EXPECT_EQ(zb.Get(20, 30) != 0xFFFF, k.depthWritten) << k.what;
    }
    // One vertex before the near plane and two beyond the far one: nothing, though part of the
    // triangle lies between.
    Fill(dst, 0x00123456);
    TexturedVertex v[3] = {TriVertex(2, 2, -0.5f), TriVertex(62, 2, 1.5f), TriVertex(2, 62, 1.5f)};
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, v, 0, NULL, 1, 1, 1, 1);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) ASSERT_EQ(dst.Get(x, y), 0x00123456u);
}

TEST_F(Tri3dGeometry, DepthCutsCoverExactlyThePartBetweenThePlanes)
{
    // Corners x, y, z, rhw, off the pixel grid so that no centre lies on an edge. The far cut of
    // the first case lies a third of the way to the far corner in screen space (z 0.5 to 2),
    // whatever that corner's w is: near (26.9, 13.6) and (46.8, 40.4). The renderer once cut at a
    // third of the way in homogeneous space, (35, 15) and (50, 35) on the grid, and drew 164 of
    // 640 pixels beyond z = 1.
    struct {
        const char *what;
        float v[3][4];
    } cases[] = {
        {"far corner at twice the w", {{10.3f, 10.2f, 0.5f, 1}, {40.2f, 50.3f, 0.5f, 1}, {60.1f, 20.4f, 2, 0.5f}}},
        {"far corner at a hundred times the w", {{10.3f, 10.2f, 0.5f, 1}, {40.2f, 50.3f, 0.5f, 1}, {60.1f, 20.4f, 2, 0.01f}}},
        {"two corners beyond the far plane", {{10.3f, 10.2f, 0.5f, 1}, {60.1f, 20.4f, 2, 0.5f}, {40.2f, 50.3f, 1.5f, 0.25f}}},
        {"far corner at ten thousand times the w", {{2, 2, 0.1f, 1}, {62, 2, 0.1f, 1}, {32, 62, 3, 0.0001f}}},
        {"a corner before the near plane", {{10.3f, 10.2f, -0.5f, 1}, {40.2f, 50.3f, 0.5f, 1}, {60.1f, 20.4f, 0.5f, 0.5f}}},
        {"two corners before the near plane", {{10.3f, 10.2f, -0.5f, 0.5f}, {60.1f, 20.4f, -1, 0.25f}, {40.2f, 50.3f, 0.5f, 1}}},
        {"across both planes", {{10.3f, 10.2f, -0.2f, 1}, {60.1f, 20.4f, 1.3f, 0.3f}, {40.2f, 50.3f, 0.5f, 0.7f}}},
        {"wholly beyond the far plane", {{10.3f, 10.2f, 1.5f, 1}, {40.2f, 50.3f, 1.2f, 0.5f}, {60.1f, 20.4f, 2, 0.25f}}},
        {"one corner before, two beyond", {{10.3f, 10.2f, -0.5f, 1}, {40.2f, 50.3f, 1.5f, 0.5f}, {60.1f, 20.4f, 2, 0.25f}}},
    };
    TestImage tex(4, 4, MEMIMG_KIND_32), dst(64, 64, MEMIMG_KIND_32), zb(64, 64, MEMIMG_KIND_MONO16);
    Fill(tex, 0x00FFFFFF);
    SetState(0, 255, 0xFFFFFF);
    for (const auto &k : cases) {
        Fill(dst, 0);
        Fill(zb, 0xFFFF);
        TexturedVertex v[3];
        for (int i = 0; i < 3; i++) v[i] = TriVertex(k.v[i][0], k.v[i][1], k.v[i][2], 0.5f, 0.5f, 0xFFFFFFFF, k.v[i][3]);
        RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, v, 0, NULL, 0, 1, 0, 1);
        DepthCutModel model(v);
        int wrong = 0, drawn = 0, covered = 0, depthOff = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                bool want = model.Covers(x, y), got = dst.Get(x, y) != 0;
                drawn += got, covered += want;
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << k.what << ": pixel (" << x << ", " << y << ") " << (got ? "drawn" : "missing")
                                  << ", depth there " << model.DepthAt(x, y);
                // The pieces write the depth of the triangle's plane (words taken modulo 2^16).
                int off = (int)(short)(unsigned short)((int)zb.Get(x, y) - (int)(model.DepthAt(x, y) * 65536));
                if (got && want && abs(off) > 8 && depthOff++ < 3)
                    ADD_FAILURE() << k.what << ": depth word at (" << x << ", " << y << ") " << zb.Get(x, y)
                                  << ", the plane gives " << model.DepthAt(x, y) * 65536;
            }
        EXPECT_EQ(model.Undecided, 0) << k.what << ": a pixel centre lies on the part's boundary";
        EXPECT_EQ(drawn, covered) << k.what;
    }
}

TEST_F(Tri3dGeometry, DepthWords)
{
    TestImage tex(4, 4, MEMIMG_KIND_32, 0, 0, 1, 0x00FF00FF), dst(32, 32, MEMIMG_KIND_32), zb(32, 32, MEMIMG_KIND_MONO16);
    SetState(0, 255, 0xFFFFFF);
    Fill(dst, 0);
    Fill(zb, 0xFFFF);
    // A near triangle, then one from z = 0.5 to beyond 1.0 over it: no far pixel may win.
    TexturedVertex nearT[3] = {TriVertex(0, 0, 0.25f), TriVertex(32, 0, 0.25f), TriVertex(0, 32, 0.25f)};
    Fill(tex, 0x000000FF);
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, nearT, 0, NULL, 1, 0, 0, 0);
    EXPECT_EQ(zb.Get(5, 5), 0x4000u);
    TexturedVertex farT[3] = {TriVertex(0, 0, 0.5f), TriVertex(32, 0, 1.6f), TriVertex(0, 32, 1.6f)};
    Fill(tex, 0x0000FF00);
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, farT, 0, NULL, 1, 0, 0, 0);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x + y < 30; x++) ASSERT_EQ(dst.Get(x, y), 0x000000FFu) << "(" << x << ", " << y << ")";
    // Where nothing was near, depths at or beyond 1.0 store the farthest word.
    Fill(zb, 0xFFFF);
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, farT, 0, NULL, 1, 0, 0, 0);
    EXPECT_EQ(zb.Get(28, 1), 0xFFFFu);
    EXPECT_LT(zb.Get(1, 1), 0xA000u);

    // A keyed texel still writes its depth; zWrite 0 reads the buffer and leaves it.
    Fill(tex, 0x00FF00FF);
    Fill(zb, 0xFFFF);
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, nearT, 1, NULL, 1, 0, 0, 0);
    EXPECT_EQ(zb.Get(5, 5), 0x4000u);
    EXPECT_EQ(dst.Get(5, 5), 0x0000FF00u);
    Fill(zb, 0x1000);
    Fill(tex, 0x00777777);
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, nearT, 0, NULL, 0, 0, 0, 0);
    EXPECT_EQ(dst.Get(5, 5), 0x0000FF00u) << "a farther pixel fails the test";
    Fill(zb, 0x5000);
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, nearT, 0, NULL, 0, 0, 0, 0);
    EXPECT_EQ(dst.Get(5, 5), 0x00777777u);
    EXPECT_EQ(zb.Get(5, 5), 0x5000u) << "zWrite 0 never changes the buffer";
    // Kind 1 at level 0 writes neither colour nor depth.
    SetState(BLEND_KIND_ALPHA, 0, 0xFFFFFF);
    Fill(zb, 0xFFFF);
    RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, nearT, 0, NULL, 1, 0, 0, 0);
    EXPECT_EQ(zb.Get(5, 5), 0xFFFFu);
}

TEST_F(Tri3dGeometry, RefusedInput)
{
    TestImage tex(8, 8, MEMIMG_KIND_32), tex16(8, 8, MEMIMG_KIND_16), dst(16, 16, MEMIMG_KIND_32),
        pal(16, 16, MEMIMG_KIND_32, 1), alpha(16, 16, MEMIMG_KIND_32, 0, 1), zSmall(15, 16, MEMIMG_KIND_MONO16),
        mask(7, 8, MEMIMG_KIND_MONO8), maskOk(8, 8, MEMIMG_KIND_MONO8);
    Fill(tex, 0x00ABCDEF);
    Fill(tex16, 0x1234);
    Fill(maskOk, 0);
    BlendMaskWeightTable[0] = 255;
    SetState(0, 255, 0xFFFFFF);
    const float nan = NAN, inf = INFINITY;
    struct {
        const char *what;
        MEMIMG *dst, *z;
        const MEMIMG *tex, *mask;
        float x0, u0, rhw0;
        bool draws;
    } cases[] = {
        {"plain", &dst.M, NULL, &tex.M, NULL, 0, 0, 1, true},
        {"x not a number", &dst.M, NULL, &tex.M, NULL, nan, 0, 1, false},
        {"u infinite", &dst.M, NULL, &tex.M, NULL, 0, inf, 1, false},
        {"x beyond the fixed-point range is cut to it", &dst.M, NULL, &tex.M, NULL, -9000, 0, 1, true},
        {"rhw 0", &dst.M, NULL, &tex.M, NULL, 0, 0, 0, false},
        {"texture of another format", &dst.M, NULL, &tex16.M, NULL, 0, 0, 1, false},
        {"paletted destination", &pal.M, NULL, &tex.M, NULL, 0, 0, 1, false},
        {"destination with alpha", &alpha.M, NULL, &tex.M, NULL, 0, 0, 1, false},
        {"Z buffer of another size", &dst.M, &zSmall.M, &tex.M, NULL, 0, 0, 1, false},
        {"mask smaller than the texture", &dst.M, NULL, &tex.M, &mask.M, 0, 0, 1, false},
        {"mask as large as the texture", &dst.M, NULL, &tex.M, &maskOk.M, 0, 0, 1, true},
    };
    for (const auto &k : cases) {
        TestImage &target = k.dst == &pal.M ? pal : k.dst == &alpha.M ? alpha : dst;
        memset(target.M.Pixels, 0, target.Size());
        TexturedVertex v[3] = {TriVertex(k.x0, 0, 0.5f, k.u0, 0, 0xFFFFFFFF, k.rhw0), TriVertex(16, 0, 0.5f, 1, 0),
                               TriVertex(0, 16, 0.5f, 0, 1)};
        RasterTriangle3DMemImg(k.dst, k.z, k.tex, v, 0, k.mask, 1, 1, 0, 0);
        bool drawn = false;
        for (size_t i = 0; i < target.Size(); i++) drawn |= target.M.Pixels[i] != 0;
        EXPECT_EQ(drawn, k.draws) << k.what;
    }
    SetState(5, 255, 0xFFFFFF);
    memset(dst.M.Pixels, 0, dst.Size());
    TexturedVertex v[3] = {TriVertex(0, 0), TriVertex(16, 0), TriVertex(0, 16)};
    RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, v, 0, NULL, 0, 0, 0, 0);
    EXPECT_EQ(dst.Get(2, 2), 0u) << "blend kind 5 draws nothing";
}

TEST_F(Tri3dGeometry, ClipRectanglesTallerThanTheSpanTableOfOld)
{
    TestImage tex(1, 1, MEMIMG_KIND_16), dst(4, 6000, MEMIMG_KIND_16);
    tex.Set(0, 0, 0xFFFF);
    memset(dst.M.Pixels, 0, dst.Size());
    SetState(0, 255, 0xFFFFFF);
    TexturedVertex v[3] = {TriVertex(0, 0), TriVertex(4, 0), TriVertex(0, 8000)};
    TexturedVertex w[3] = {TriVertex(4, 0), TriVertex(4, 8000), TriVertex(0, 8000)};
    RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, v, 0, NULL, 0, 0, 0, 0);
    RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, w, 0, NULL, 0, 0, 0, 0);
    for (int y = 0; y < 6000; y += 7) ASSERT_EQ(dst.Get(1, y), 0xFFFFu) << "row " << y;
    EXPECT_EQ(dst.Get(1, 5999), 0xFFFFu);
}

TEST_F(Tri3dGeometry, PerspectiveTexturingOfATiltedQuad)
{
    // A 32 x 32 checker texture on a square tilted away from the viewer, projected by hand; every
    // pixel's texel is compared with the exact perspective-correct one.
    const int size = 64;
    TestImage tex(32, 32, MEMIMG_KIND_32), dst(size, size, MEMIMG_KIND_32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) tex.Set(x, y, (unsigned)(y * 32 + x));
    SetState(0, 255, 0xFFFFFF);
    Fill(dst, 0xFFFFFFFF);
    // Square corners in eye space (x, y, depth); the projection is x' = 32 + 40 x / depth.
    const double corners[4][3] = {{-1, 1, 1.2}, {1, 1, 1.2}, {1, -0.2, 4.0}, {-1, -0.2, 4.0}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    TexturedVertex q[4];
    for (int i = 0; i < 4; i++) {
        double d = corners[i][2];
        q[i] = TriVertex((float)(32 + 40 * corners[i][0] / d), (float)(60 - 40 * corners[i][1] / d), (float)(d / 5), uv[i][0],
                         uv[i][1], 0xFFFFFFFF, (float)(1 / (20 * d)));
    }
    TexturedVertex t1[3] = {q[0], q[1], q[2]}, t2[3] = {q[0], q[2], q[3]};
    RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, t1, 0, NULL, 0, 0, 0, 0);
    RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, t2, 0, NULL, 0, 0, 0, 0);

    // The exact mapping: invert the projection of the plane through the corners.
    int drawn = 0, off = 0, far = 0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            unsigned got = dst.Get(x, y);
            if (got == 0xFFFFFFFFu) continue;
            drawn++;
            // Pixel centre to a ray, intersected with the plane y_eye = 1 - 1.2 (d - 1.2) / 2.8.
            double sx = (x + 0.5 - 32) / 40, sy = (60 - (y + 0.5)) / 40;
            // y_eye = sy d = 1 - 1.2 (d - 1.2) / 2.8  =>  d = (1 + 1.2 * 1.2 / 2.8) / (sy + 1.2 / 2.8)
            double d = (1 + 1.44 / 2.8) / (sy + 1.2 / 2.8);
            double u = (sx * d + 1) / 2, v = (d - 1.2) / 2.8;
            int tx = (int)floor(u * 32), ty = (int)floor(v * 32);
            int gx = (int)(got % 32), gy = (int)(got / 32);
            if (gx != tx || gy != ty) off++;
            if (abs(gx - tx) > 1 || abs(gy - ty) > 1) far++;
        }
    EXPECT_GT(drawn, 1200);
    EXPECT_EQ(far, 0) << "texels more than one step from the exact mapping";
    EXPECT_LT(off, drawn / 20) << "texels one step off the exact mapping";
}

TEST_F(Tri3dGeometry, TriangleListsOnMemoryImageScreens)
{
    TestImage tex(4, 4, MEMIMG_KIND_32), dst(32, 32, MEMIMG_KIND_32), zb(32, 32, MEMIMG_KIND_MONO16);
    Fill(tex, 0x00FFFFFF);
    SetState(0, 255, 0xFFFFFF);
    TexturedVertex list[6] = {TriVertex(0, 0, 0.5f, 0, 0, 0xFF000080), TriVertex(32, 0, 0.5f, 1, 0, 0xFF000080),
                              TriVertex(0, 32, 0.5f, 0, 1, 0xFF000080), TriVertex(32, 0, 0.5f, 1, 0, 0xFF000080),
                              TriVertex(32, 32, 0.5f, 1, 1, 0xFF000080), TriVertex(0, 32, 0.5f, 0, 1, 0xFF000080)};
    // 2-D lists: texture colour, no depth write.
    Fill(dst, 0);
    Fill(zb, 0xFFFF);
    EXPECT_EQ(DrawTriangleListMemImg(&dst.M, &zb.M, &tex.M, list, 2, 0, 1, 1, NULL), 0);
    EXPECT_EQ(dst.Get(5, 5), 0x00FFFFFFu);
    EXPECT_EQ(dst.Get(28, 28), 0x00FFFFFFu);
    EXPECT_EQ(zb.Get(5, 5), 0xFFFFu);
    // 3-D lists: vertex colour, depth written by the flag.
    Fill(dst, 0);
    EXPECT_EQ(DrawTriangleListMemImg(&dst.M, &zb.M, &tex.M, list, 2, 0, 0, 1, NULL), 0);
    EXPECT_EQ(dst.Get(5, 5), 0x00000080u);  // 255 x 128 / 255
    EXPECT_EQ(zb.Get(5, 5), 0x8000u);
    Fill(zb, 0xFFFF);
    EXPECT_EQ(DrawTriangleListMemImg(&dst.M, &zb.M, &tex.M, list, 2, 0, 0, 0, NULL), 0);
    EXPECT_EQ(zb.Get(5, 5), 0xFFFFu);
    EXPECT_EQ(DrawTriangleListMemImg(NULL, &zb.M, &tex.M, list, 2, 0, 0, 0, NULL), -1);
    EXPECT_EQ(DrawTriangleListMemImg(&dst.M, &zb.M, &tex.M, NULL, 2, 0, 0, 0, NULL), -1);
}

namespace {

// A scene over both depths: textured, keyed, vertex-coloured, blended, depth-tested and cut at
// the near plane; returns the CRC-32 of the colour and the Z canvas.
void DrawScene(int kind, unsigned *colorCrc, unsigned *zCrc)
{
    TestImage tex(16, 16, kind, 0, 0, 1, kind ? 0x00000000u : 0), dst(64, 64, kind), zb(64, 64, MEMIMG_KIND_MONO16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            unsigned v = (x * 16 + y * 7) * 0x010305u;
            if ((x + y) % 5 == 0) v = 0;
            tex.Set(x, y, kind ? v & 0xFFFFFF : (v ^ (v >> 8)) & 0xFFFF);
        }
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) dst.Set(x, y, (unsigned)(x * 3 + y * 5) * (kind ? 0x00010101u : 0x0841u));
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) zb.Set(x, y, 0xFFFF);
    struct Tri {
        float p[3][5];  // x, y, z, u, v
        unsigned diffuse[3];
        int blend, level, trans, vertexColor, clipZ;
    } scene[] = {
        {{{2, 3, 0.5f, 0, 0}, {60, 5, 0.6f, 1, 0}, {10, 61, 0.4f, 0, 1}}, {0xFFFFFFFF, 0xFF80FF80, 0xFFFF8080}, 0, 255, 0, 1, 0},
        {{{50, 2, 0.3f, 0, 0}, {62, 50, 0.3f, 1, 1}, {5, 40, 0.7f, 0, 1}}, {0x80FFFFFF, 0xFF0000FF, 0x40FF0000}, 1, 255, 1, 1, 0},
        {{{30, 30, -0.3f, 0, 0}, {63, 40, 0.5f, 1, 0}, {20, 63, 0.5f, 0, 1}}, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00}, 2, 200, 1, 0, 1},
        {{{0, 40, 0.2f, 0.2f, 0.2f}, {40, 63, 0.2f, 0.9f, 0.3f}, {0, 63, 0.9f, 0.5f, 0.9f}}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 4, 0, 1, 0, 0},
        {{{10, 10, 0.1f, 0, 0}, {30, 12, 0.1f, 1, 0}, {12, 30, 0.1f, 0, 1}}, {0xC0FFFFFF, 0xC0FFFFFF, 0xC0FFFFFF}, 1, 100, 0, 0, 0},
    };
    for (const Tri &t : scene) {
        TexturedVertex v[3];
        for (int i = 0; i < 3; i++)
            v[i] = TriVertex(t.p[i][0], t.p[i][1], t.p[i][2], t.p[i][3], t.p[i][4], t.diffuse[i], 1.0f / (1 + t.p[i][2]));
        MemImgDrawState.BlendKind = t.blend;
        MemImgDrawState.BlendLevel = t.level;
        RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, v, t.trans, NULL, 1, 1, t.vertexColor, t.clipZ);
    }
    *colorCrc = (unsigned)crc32(0, dst.M.Pixels, (unsigned)dst.Size());
    *zCrc = (unsigned)crc32(0, zb.M.Pixels, (unsigned)zb.Size());
}

}  // namespace

TEST_F(Tri3dGeometry, GoldenScenes)
{
    // The colour sums were taken anew when the texel came to be u x width exactly (the divide
    // before kept w with three fraction bits and shrank u by up to an eighth at these w); the
    // depth sums, which that did not touch, are those of old. The colour sums were taken anew
    // again when vertex colours and 16-bit levels came to give the nearest step (a full-bright
    // vertex keeps its texel), and once more when the add and subtract came to clamp each channel
    // to the step.
    const unsigned want[2][2] = {{0x753CF655u, 0xA3E439E9u}, {0x40442AEBu, 0xA3E439E9u}};
    for (int kind = 0; kind < 2; kind++) {
        unsigned color, z;
        DrawScene(kind, &color, &z);
        EXPECT_EQ(color, want[kind][0]) << std::hex << (kind ? "32" : "16") << "-bit colour canvas";
        EXPECT_EQ(z, want[kind][1]) << std::hex << (kind ? "32" : "16") << "-bit Z canvas";
    }
}

namespace {

// Pixels whose centre lies strictly inside a convex polygon (in either winding), worked out in
// double precision; fails when a centre lies within 0.01 pixel of an edge line, where the
// coverage rule of edges would decide.
std::vector<bool> InsidePolygon(const double (*p)[2], int n, int w, int h)
{
    std::vector<bool> in((size_t)w * h, false);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double cx = x + 0.5, cy = y + 0.5;
            int pos = 0, neg = 0;
            for (int i = 0; i < n; i++) {
                const double *a = p[i], *b = p[(i + 1) % n];
                double ex = b[0] - a[0], ey = b[1] - a[1];
                double cross = ex * (cy - a[1]) - ey * (cx - a[0]);
                double dist = cross / sqrt(ex * ex + ey * ey);
                if (fabs(dist) < 0.01) ADD_FAILURE() << "centre (" << cx << ", " << cy << ") on an edge";
                (cross > 0 ? pos : neg)++;
            }
            in[(size_t)y * w + x] = pos == n || neg == n;
        }
    return in;
}

}  // namespace

TEST_F(Tri3dGeometry, TrianglesReachingFarOffScreenAreCutNotDropped)
{
    // Each polygon is worked out by hand: the cut at z = 0 of a corner at z -0.5 and the corners
    // at z 0.5 lies half way (rhw 1, so screen and homogeneous positions agree).
    struct {
        const char *what;
        float v[3][3];  // x, y, z
        int clipZ;
        double poly[4][2];
        int n;
    } cases[] = {
        {"cut at z = 0 to within the fixed-point range",
         {{12000, 20, -0.5f}, {10, 10, 0.5f}, {40, 50, 0.5f}}, 1, {{6005, 15}, {10, 10}, {40, 50}, {6020, 35}}, 4},
        {"cut at z = 0 and still beyond the range",
         {{40000, 20, -0.5f}, {10, 10, 0.5f}, {40, 50, 0.5f}}, 1, {{20005, 15}, {10, 10}, {40, 50}, {20020, 35}}, 4},
        {"no depth cut, a corner 30,000 pixels left",
         {{-30000, 5, 0.5f}, {60, 20, 0.5f}, {10, 60, 0.5f}}, 0, {{-30000, 5}, {60, 20}, {10, 60}}, 3},
        {"corners 20,000 pixels above and below",
         {{30.3f, -20000, 0.5f}, {60.2f, 40.1f, 0.5f}, {5.1f, 20000, 0.5f}}, 0, {{30.3f, -20000}, {60.2f, 40.1f}, {5.1f, 20000}}, 3},
        {"corners at the limit",
         {{-8191, 10.3f, 0.5f}, {60.1f, -8191, 0.5f}, {30.2f, 8191, 0.5f}}, 0, {{-8191, 10.3f}, {60.1f, -8191}, {30.2f, 8191}}, 3},
    };
    TestImage tex(4, 4, MEMIMG_KIND_32), dst(64, 64, MEMIMG_KIND_32);
    Fill(tex, 0x00FFFFFF);
    SetState(0, 255, 0xFFFFFF);
    for (const auto &k : cases) {
        Fill(dst, 0);
        TexturedVertex v[3];
        for (int i = 0; i < 3; i++) v[i] = TriVertex(k.v[i][0], k.v[i][1], k.v[i][2]);
        RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, v, 0, NULL, 0, 0, 0, k.clipZ);
        std::vector<bool> want = InsidePolygon(k.poly, k.n, 64, 64);
        int drawn = 0, bad = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                bool got = dst.Get(x, y) != 0;
                drawn += got;
                if (got != want[(size_t)y * 64 + x] && bad++ < 3)
                    ADD_FAILURE() << k.what << ": pixel (" << x << ", " << y << ") " << (got ? "drawn" : "missing");
            }
        EXPECT_GT(drawn, 200) << k.what;
    }

    // The cut keeps the texture's plane: u = x / 64 and v = y / 64 over a triangle reaching
    // 20,000 pixels left, so pixel (x, y) shows texel (x, y) of a 64 x 64 texture; the pixels
    // with x + y <= 63 are covered (centres on the right edge x + y = 64 are drawn).
    TestImage named(64, 64, MEMIMG_KIND_32);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) named.Set(x, y, (unsigned)(y * 64 + x + 1));
    Fill(dst, 0);
    TexturedVertex t[3] = {TriVertex(-20000, 0, 0.5f, -20000.0f / 64, 0), TriVertex(64, 0, 0.5f, 1, 0), TriVertex(0, 64, 0.5f, 0, 1)};
    RasterTriangle3DMemImg(&dst.M, NULL, &named.M, t, 0, NULL, 0, 0, 0, 0);
    int bad = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            unsigned want = x + y <= 63 ? (unsigned)(y * 64 + x + 1) : 0;
            if (dst.Get(x, y) != want && bad++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") holds " << dst.Get(x, y) << ", want " << want;
        }
}

TEST_F(Tri3dGeometry, HandWorkedQuad)
{
    // Worked by hand from the rules: the square (0.5, 0.5)-(8.5, 8.5) as two triangles, u and v
    // from 0 to 1 across it, z 0.25, over an 8 x 8 texture. Row centres 0.5 and 8.5 lie
    // on the top and bottom corners (not drawn), column centre 0.5 on the left edge (not drawn),
    // 8.5 on the right edge (drawn): rows 1 to 7, columns 1 to 8. Every value is exact in binary: at
    // pixel x the interpolated u is x / 8 and the texel column u x 8 = x exactly, whatever the
    // (common) rhw, so column 8 (u = 1.0) lies outside the texture and keeps its pixel, though
    // its depth word is written. Depth words are 0.25 x 2^24 >> 8 = 0x4000. An rhw of 3, 5 or 6.125
    // makes u x rhw / rhw a quotient whose reciprocal is not exact in binary: u = x / 8 must
    // still land on texel x, not one short (at 6.125 = 49 / 8 a double reciprocal times 49 is
    // below 1).
    for (float rhw : {1.0f, 3.0f, 5.0f, 0.75f, 6.125f}) {
        TestImage tex(8, 8, MEMIMG_KIND_32), dst(10, 10, MEMIMG_KIND_32), zb(10, 10, MEMIMG_KIND_MONO16);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) tex.Set(x, y, (unsigned)(0x100 + y * 8 + x));
        Fill(dst, 7);
        Fill(zb, 0xFFFF);
        SetState(0, 255, 0xFFFFFF);
        TexturedVertex a = TriVertex(0.5f, 0.5f, 0.25f, 0, 0, 0xFFFFFFFFu, rhw),
                       b = TriVertex(8.5f, 0.5f, 0.25f, 1, 0, 0xFFFFFFFFu, rhw),
                       c = TriVertex(0.5f, 8.5f, 0.25f, 0, 1, 0xFFFFFFFFu, rhw),
                       d = TriVertex(8.5f, 8.5f, 0.25f, 1, 1, 0xFFFFFFFFu, rhw);
        TexturedVertex t1[3] = {a, b, c}, t2[3] = {b, d, c};
        RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, t1, 0, NULL, 1, 0, 0, 0);
        RasterTriangle3DMemImg(&dst.M, &zb.M, &tex.M, t2, 0, NULL, 1, 0, 0, 0);
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 10; x++) {
                bool covered = x >= 1 && x <= 8 && y >= 1 && y <= 7;
                unsigned colour = covered && x < 8 ? (unsigned)(0x100 + y * 8 + x) : 7;
                EXPECT_EQ(dst.Get(x, y), colour) << "rhw " << rhw << " (" << x << ", " << y << ")";
                EXPECT_EQ(zb.Get(x, y), covered ? 0x4000u : 0xFFFFu) << "rhw " << rhw << " (" << x << ", " << y << ")";
            }
    }
}
