// Rotated and scaled copies: placement against a plain reading of the fixed-point set-up, the
// worked placements (angle 0, quarter turns, odd widths, the turned road's corners), clipping
// and refusals, every loop against the reference rule, and golden CRCs.
#include "core/text.h"
#include "memimg/texmap.h"
#include "support/memimg_fixture.h"
#include "support/texmap_reference.h"
#include <math.h>

namespace {

// Where a destination pixel samples the source, read straight from the set-up: the box, the row
// starts and the steps in the single-precision arithmetic the set-up prescribes. -1: the pixel
// is not drawn.
struct RefMap {
    int W, H;
    std::vector<int> Texel;  // per destination pixel: column + row * source width, or -1
};
RefMap ReferencePlacement(int dstW, int dstH, int w, int h, int cx, int cy, float angle, float scale)
{
    RefMap m{dstW, dstH, std::vector<int>(dstW * dstH, -1)};
    float s, c;
    SinCosFloat(-angle, &s, &c);
    int sinN = FloatToInt(s * 262144.0f), cosN = FloatToInt(c * 262144.0f);
    SinCosFloat(angle, &s, &c);
    int sinA = FloatToInt(s * 262144.0f), cosA = FloatToInt(c * 262144.0f);
    float hw = (float)w * scale * 0.5f, hh = (float)h * scale * 0.5f;
    float a = (float)cosA * hw, b = (float)sinA * hh, cc = (float)cosA * hh, d = (float)sinA * hw;
    float xs[4] = {-a + b, -a - b, a - b, a + b}, ys[4] = {-cc - d, cc - d, cc + d, -cc + d};
    int minX = 1 << 30, maxX = -(1 << 30), minY = 1 << 30, maxY = -(1 << 30);
    for (int i = 0; i < 4; i++) {
        int x = (FloatToInt(xs[i]) + cx * 262144) / 262144, y = (FloatToInt(ys[i]) + cy * 262144) / 262144;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    int left = std::max(minX - 2, 0), top = std::max(minY - 2, 0);
    int right = std::min(maxX + 4, dstW), bottom = std::min(maxY + 4, dstH);
    if (left >= right || top >= bottom) return m;
    double inv = 1.0 / scale;
    float invF = (float)inv;
    int duDx = FloatToInt((float)(inv * cosA)), dvDx = FloatToInt(invF * (float)sinN);
    auto U = [&](int x, int y) { return FloatToInt(invF * (float)((x - cx) * cosN - (y - cy) * sinN)) + (w / 2) * 262144; };
    auto V = [&](int x, int y) { return FloatToInt(invF * (float)((x - cx) * sinN + (y - cy) * cosN)) + (h / 2) * 262144; };
    int rows = bottom - top;
    int duRow = (U(left, bottom) - U(left, top)) / rows, dvRow = (V(left, bottom) - V(left, top)) / rows;
    for (int r = 0; r < rows; r++)
        for (int k = 0; k < right - left; k++) {
            unsigned u = (unsigned)(U(left, top) + r * duRow + k * duDx), v = (unsigned)(V(left, top) + r * dvRow + k * dvDx);
            if (u < (unsigned)w * 262144u && v < (unsigned)h * 262144u)
                m.Texel[(top + r) * dstW + left + k] = (int)(u >> 18) + (int)(v >> 18) * w;
        }
    return m;
}

class TexMapRotate : public MemImgTest {
protected:
    // Draws a source of 1 + texel index onto a zero canvas; -1 where nothing is drawn.
    static std::vector<int> Placement(int dstW, int dstH, int w, int h, int cx, int cy, float angle, float scale, int turn = 0)
    {
        TestImage dst(dstW, dstH, MEMIMG_KIND_32), src(w, h, MEMIMG_KIND_32);
        memset(dst.M.Pixels, 0, dst.Size());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) src.Set(x, y, 1 + x + y * w);
        PasteRotateMemImg(&dst, &src, cx, cy, angle, scale, 0, turn, nullptr);
        std::vector<int> out(dstW * dstH);
        for (int y = 0; y < dstH; y++)
            for (int x = 0; x < dstW; x++) out[y * dstW + x] = (int)dst.Get(x, y) - 1;
        return out;
    }
};

TEST_F(TexMapRotate, PlacementFollowsTheFixedPointSetUp)
{
    struct Case {
        int W, H, Cx, Cy;
        float Angle, Scale;
    } cases[] = {
        {16, 12, 20, 20, 0.0f, 1.0f},       {16, 12, 20, 20, 0.0f, 1.1f},     {15, 9, 21, 19, 0.5235988f, 1.0f},
        {15, 9, 21, 19, 0.5235988f, 1.5f},  {16, 16, 20, 20, 1.5707964f, 1.0f}, {16, 16, 20, 20, 3.1415927f, 1.0f},
        {10, 20, 18, 22, -2.0f, 0.7f},      {12, 12, 20, 20, 0.3f, -1.0f},     {9, 7, 3, 38, 0.8f, 2.0f},
    };
    for (const Case &c : cases) {
        RefMap want = ReferencePlacement(40, 40, c.W, c.H, c.Cx, c.Cy, c.Angle, c.Scale);
        std::vector<int> got = Placement(40, 40, c.W, c.H, c.Cx, c.Cy, c.Angle, c.Scale);
        int drawn = 0, bad = 0;
        for (int i = 0; i < 40 * 40; i++) {
            drawn += want.Texel[i] >= 0;
            if (got[i] != want.Texel[i] && bad++ < 3)
                ADD_FAILURE() << c.W << "x" << c.H << " angle " << c.Angle << " scale " << c.Scale << " at " << i % 40 << ","
                              << i / 40 << ": expected texel " << want.Texel[i] << " got " << got[i];
        }
        EXPECT_GT(drawn, c.W * c.H / 3);
    }
}

TEST_F(TexMapRotate, WorkedPlacements)
{
    // Angle 0, scale 1: pixel (i, j) lands on (cx - w / 2 + i, cy - h / 2 + j); a 5-wide source
    // covers cx - 2 to cx + 2.
    std::vector<int> p = Placement(20, 20, 5, 4, 10, 10, 0.0f, 1.0f);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            bool in = x >= 8 && x <= 12 && y >= 8 && y <= 11;
            EXPECT_EQ(p[y * 20 + x], in ? (x - 8) + 5 * (y - 8) : -1) << x << "," << y;
        }
    // A quarter turn clockwise: destination (cx + dx, cy + dy) shows (w / 2 + dy, h / 2 - dx).
    p = Placement(20, 20, 6, 6, 10, 10, 1.5707964f, 1.0f);
    for (int dy = -3; dy <= 2; dy++)
        for (int dx = -2; dx <= 3; dx++) EXPECT_EQ(p[(10 + dy) * 20 + 10 + dx], (3 + dy) + 6 * (3 - dx)) << dx << "," << dy;
    EXPECT_EQ(p[(10 - 3) * 20 + 10 - 3], -1);
    // Scale 1.1 covers more pixels than 1.0.
    int at1 = 0, at11 = 0;
    for (int v : Placement(40, 40, 16, 16, 20, 20, 0.0f, 1.0f)) at1 += v >= 0;
    for (int v : Placement(40, 40, 16, 16, 20, 20, 0.0f, 1.1f)) at11 += v >= 0;
    EXPECT_EQ(at1, 256);
    EXPECT_GT(at11, 256);
}

TEST_F(TexMapRotate, AngleZeroAtScaleOneEqualsTheUnscaledCopy)
{
    struct Setting {
        int Depth, Type, Kind, Level, Trans;
        unsigned Tint;
    } settings[] = {
        {1, 0, 0, 255, 1, 0xFFFFFF}, {0, 0, 0, 255, 1, 0xFFFFFF}, {1, 1, 0, 255, 1, 0xFFFFFF}, {0, 1, 1, 100, 0, 0xFFFFFF},
        {1, 2, 4, 255, 1, 0x80C0FF}, {0, 2, 2, 100, 0, 0xFFFFFF}, {1, 0, 1, 60, 0, 0x4080C0},
    };
    for (const Setting &s : settings) {
        SetState(s.Kind, s.Level, s.Tint);
        unsigned a = TexCanvasCrc(s.Depth, s.Type,
                                  [](MEMIMG *d, const MEMIMG *src, const MEMIMG *m, int trans) {
                                      PasteRotateMemImg(d, src, 30, 27, 0.0f, 1.0f, trans, 0, m);
                                  },
                                  s.Trans, false);
        unsigned b = TexCanvasCrc(s.Depth, s.Type,
                                  [](MEMIMG *d, const MEMIMG *src, const MEMIMG *m, int trans) {
                                      PasteMemImg(d, src, 30 - 16, 27 - 16, trans, m);
                                  },
                                  s.Trans, false);
        EXPECT_EQ(a, b) << "depth " << s.Depth << " type " << s.Type << " kind " << s.Kind;
    }
}

TEST_F(TexMapRotate, TurnedRoadDrawsTheMirroredQuad)
{
    // A 5 x 4 source at (10, 10): corners (12, 8), (7, 8), (12, 12), (7, 12); at (-10, 10) the
    // x values truncate toward zero: -7, -12, -7, -12.
    struct Case {
        int Cx;
        int Corners[8];
    } cases[] = {{10, {12, 8, 7, 8, 12, 12, 7, 12}}, {-10, {-7, 8, -12, 8, -7, 12, -12, 12}}};
    for (const Case &c : cases) {
        TestImage a(24, 24, MEMIMG_KIND_32), b(24, 24, MEMIMG_KIND_32), src(5, 4, MEMIMG_KIND_32);
        memset(a.M.Pixels, 0, a.Size());
        memset(b.M.Pixels, 0, b.Size());
        for (int i = 0; i < 20; i++) src.Set(i % 5, i / 5, 1 + i);
        PasteRotateMemImg(&a, &src, c.Cx, 10, 0.0f, 1.0f, 0, 1, nullptr);
        RasterQuadMemImg(&b, &src, c.Corners, 0, nullptr);
        EXPECT_EQ(a.Bytes(), b.Bytes()) << "centre " << c.Cx;
        if (c.Cx > 0) {
            EXPECT_EQ(a.Get(12, 9), 1u + 0 + 5 * 1) << "source column 0 on the right";
            EXPECT_EQ(a.Get(8, 9), 1u + 4 + 5 * 1);
        }
    }
}

TEST_F(TexMapRotate, ClippingAndRefusals)
{
    TestImage dst(32, 32, MEMIMG_KIND_32), src(8, 8, MEMIMG_KIND_32), src16(8, 8, MEMIMG_KIND_16);
    for (int i = 0; i < 64; i++) src.Set(i % 8, i / 8, 0x00112233 + i);
    struct Case {
        const char *What;
        int Cx, Cy;
        float Angle, Scale;
        int Kind;
        bool Clip;
    } cases[] = {
        {"box outside the clip", 4, 4, 0.2f, 1.0f, 0, true},
        {"centre far right of the destination", 9000, 4, 0.2f, 1.0f, 0, false},
        {"scale 0", 10, 10, 0.2f, 0.0f, 0, false},
        {"scale not a number", 10, 10, 0.2f, NAN, 0, false},
        {"angle infinite", 10, 10, INFINITY, 1.0f, 0, false},
        {"blend kind 5", 10, 10, 0.2f, 1.0f, 5, false},
    };
    for (const Case &c : cases) {
        memset(dst.M.Pixels, 0, dst.Size());
        SetState(c.Kind, 255, 0xFFFFFF);
        SetClip(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
        if (c.Clip) SetClip(20, 20, 32, 32);
        PasteRotateMemImg(&dst, &src, c.Cx, c.Cy, c.Angle, c.Scale, 0, 0, nullptr);
        EXPECT_EQ(dst.Bytes(), std::vector<unsigned char>(dst.Size(), 0)) << c.What;
    }
    SetState(0, 255, 0xFFFFFF);
    SetClip(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    memset(dst.M.Pixels, 0, dst.Size());
    PasteRotateMemImg(&dst, &src16, 10, 10, 0.2f, 1.0f, 0, 0, nullptr);
    EXPECT_EQ(dst.Bytes(), std::vector<unsigned char>(dst.Size(), 0)) << "formats differ";
    // A scale whose steps do not fit 14.18 in 32 bits (1/100,000: 100,000 texels a pixel) still
    // puts the source's centre texel (4, 4) on the centre pixel, and nothing else on the screen.
    memset(dst.M.Pixels, 0, dst.Size());
    PasteRotateMemImg(&dst, &src, 10, 10, 0.2f, 1e-5f, 0, 0, nullptr);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(dst.Get(x, y), x == 10 && y == 10 ? 0x00112233u + 4 * 8 + 4 : 0u) << "scale 1e-5: (" << x << ", " << y << ")";
    // Corners beyond 14.18 (scale 3,000 puts them some 12,000 pixels out) still draw: every
    // pixel shows one of the four texels around the centre, by the sign of its source offset.
    memset(dst.M.Pixels, 0, dst.Size());
    PasteRotateMemImg(&dst, &src, 10, 10, 0.2f, 3000.0f, 0, 0, nullptr);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            double du = ((x - 10) * cos(0.2) + (y - 10) * sin(0.2)) / 3000.0, dv = (-(x - 10) * sin(0.2) + (y - 10) * cos(0.2)) / 3000.0;
            if (fabs(du) < 1e-3 || fabs(dv) < 1e-3) continue;
            unsigned col = du < 0 ? 3 : 4, row = dv < 0 ? 3 : 4;
            ASSERT_EQ(dst.Get(x, y), 0x00112233u + row * 8 + col) << "corners beyond 14.18: (" << x << ", " << y << ")";
        }
    // A clip rectangle reaching past the destination is cut to it: a large picture at the
    // corner draws only inside.
    TestImage big(48, 48, MEMIMG_KIND_32);
    memset(big.M.Pixels, 0, big.Size());
    MEMIMG view;
    memset(&view, 0, sizeof view);
    MakeViewMemImg(&view, &big.M, 16, 16, 16, 16);
    PasteRotateMemImg(&view, &src, 0, 0, 0.7f, 6.0f, 0, 0, nullptr);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 48; x++)
            if (x < 16 || x >= 32 || y < 16 || y >= 32) {
                ASSERT_EQ(big.Get(x, y), 0u) << x << "," << y;
            }
    EXPECT_NE(big.Get(16, 16), 0u);
}

TEST_F(TexMapRotate, TallSourcesAndSmallMasks)
{
    // More rows than the historical 4,915-row tables: the last row still lands.
    TestImage tall(2, 6000, MEMIMG_KIND_16), dst(4, 6004, MEMIMG_KIND_16);
    memset(dst.M.Pixels, 0, dst.Size());
    for (int y = 0; y < 6000; y++) tall.Set(0, y, 1 + y % 60000), tall.Set(1, y, 1);
    PasteRotateMemImg(&dst, &tall, 2, 3002, 0.0f, 1.0f, 0, 0, nullptr);
    EXPECT_EQ(dst.Get(1, 2), 1u);
    EXPECT_EQ(dst.Get(1, 6001), 6000u);
    // A mask narrower and shorter than the source: source pixels outside it are not drawn.
    TestImage src(8, 8, MEMIMG_KIND_32), mask(5, 6, MEMIMG_KIND_MONO8), out(16, 16, MEMIMG_KIND_32);
    memset(out.M.Pixels, 0, out.Size());
    memset(mask.M.Pixels, 0xFF, mask.Size());
    for (int i = 0; i < 64; i++) src.Set(i % 8, i / 8, 0x00808080);
    FillBlendMaskWeightTable(0, 0);
    PasteRotateMemImg(&out, &src, 8, 8, 0.0f, 1.0f, 0, 0, &mask.M);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(out.Get(4 + x, 4 + y), x < 5 && y < 6 ? 0x007F7F7Fu : 0u) << x << "," << y;
}

TEST_F(TexMapRotate, EveryLoopMatchesTheReferenceRule)
{
    CheckTexDrawAgainstReference(
        [](MEMIMG *d, const MEMIMG *s, const MEMIMG *m, int trans) { PasteRotateMemImg(d, s, 22, 20, 0.45f, 1.2f, trans, 0, m); },
        30, 26, 48, 44, false, 11);
}

TEST_F(TexMapRotate, GoldenCanvases)
{
    static const struct {
        int Cx, Cy;
        float Angle, Scale;
        int Turn;
    } places[3] = {{32, 30, 0.5235988f, 1.0f, 0}, {20, 44, -1.1f, 1.5f, 0}, {34, 28, 2.5f, 0.8f, 1}};
    // The turned place is a pair of triangles that draws its diagonal once: under a blend (the
    // settings after the first) its pixels are blended once.
    static const unsigned expected[2][3][6] = {
        {{0xDADBD9D6, 0x0A4A3911, 0x1825C8A3, 0xFE08BCCB, 0x85968468, 0xDC589331},
         {0xCD858F0A, 0xDE2E34E2, 0xE544A89B, 0xE75BF64A, 0xA11A5FFD, 0x8FE687BD},
         {0x135FF813, 0x46FADDC9, 0x1E12471F, 0x609E1FAC, 0xC2806E51, 0x9AB8FF97}},
        {{0x0A8940FA, 0x8F2B54A5, 0x32B5C7E8, 0x176D79DC, 0x3A5CAC34, 0xA8A143DF},
         {0xEC751F84, 0xFF314F30, 0x9BC3D096, 0x0E7DBD0B, 0x485A63CE, 0xDFC414DF},
         {0x992B10D7, 0x800695A4, 0x88D407F2, 0x7A0BF137, 0x9CBEB0FB, 0x24D815A1}}};
    ExpectGoldenCanvases(
        [](int p, MEMIMG *d, const MEMIMG *src, const MEMIMG *m, int trans) {
            PasteRotateMemImg(d, src, places[p].Cx, places[p].Cy, places[p].Angle, places[p].Scale, trans, places[p].Turn, m);
        },
        expected);
}

}  // namespace
