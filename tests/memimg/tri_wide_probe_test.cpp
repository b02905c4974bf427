// Sources over 8,192 texels wide drawn one texel to a pixel by the affine triangle and by the
// plain rotated copy, with the places where the source's 8,192-texel pieces meet (and where a
// smaller or larger blend mask ends) on the destination: every pixel must show its own texel by
// the slow reference of the pixel rule, under every blend kind, with and without mask, tint and
// transparency, at both depths and for every source layout; pixels past the source stay alone.
#include "memimg/texmap.h"
#include "core/text.h"
#include "support/memimg_fixture.h"
#include "support/texmap_reference.h"
#include <limits.h>
#include <cmath>
#include <algorithm>
#include <random>
#include <sstream>
#include <string>

namespace {

struct WideCase {
    int W, H;
    int X0, Y0;  // destination column and row of texel (0, 0)
};

class WideSourceProbe : public MemImgTest {
protected:
    // draw(dst, src, mask, trans, x0, y0, &x, &y) places texel (0, 0) near pixel (x0, y0) and
    // says in x, y where it lands; texel (t, r) must then show on pixel (x + t, y + r).
    typedef std::function<void(MEMIMG *dst, const MEMIMG *src, const MEMIMG *mask, int trans, int x0, int y0, int *x, int *y)> Draw;
    void Check(const char *road, const Draw &draw);
};

void WideSourceProbe::Check(const char *road, const Draw &draw)
{
    // Piece edges at texel 8,192 (and 16,384) fall on columns 192, 292 and 284, and on row 2 or 3
    // of a source 16,390 texels high.
    const WideCase cases[] = {{20000, 2, -8000, 0}, {8193, 2, -7900, 0}, {20000, 2, -16100, 0}, {40, 16390, 300, -8190}};
    const int dstW = 640, dstH = 4;
    static const unsigned Tints[] = {0xFFFFFF, 0xAB80C040};
    std::mt19937 rng(99);
    int failures = 0;
    SetClip(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    for (const WideCase &k : cases)
        for (int depth = 0; depth < 2; depth++)
            for (int type = 0; type < 3; type++) {
                TestImage src(k.W, k.H, depth, type == 2, type == 1, 0);
                src.M.KeyColor = type == 2 ? rng() % 256 : depth ? rng() : rng() % 0x10000;
                FillTexSource(&src.M, rng);
                for (int maskKind = 0; maskKind < 4; maskKind++) {
                    // No mask; one the source's size; one ending 100 texels past the first piece
                    // edge on the screen; one larger than the source.
                    int edge = (-k.X0 + 320) / 8192 * 8192 + 100;
                    int mw = maskKind == 1 ? k.W : maskKind == 2 ? edge : k.W + 40, mh = maskKind == 3 ? k.H + 1 : k.H;
                    if (mw > k.W && maskKind == 2) mw = k.W;
                    if (maskKind == 2 && k.Y0 < 0) mh = 8193;
                    TestImage mask(maskKind ? mw : 1, maskKind ? mh : 1, MEMIMG_KIND_MONO8, 0, 0, 0);
                    for (size_t i = 0; i < mask.Size(); i++) mask.M.Pixels[i] = (unsigned char)rng();
                    const MEMIMG *m = maskKind ? &mask.M : nullptr;
                    int limW = maskKind && mw < k.W ? mw : k.W, limH = maskKind && mh < k.H ? mh : k.H;
                    for (int kind = 0; kind <= 5; kind++)
                        for (int level : {128, 255})
                            for (unsigned tint : Tints)
                                for (int trans = 0; trans < 2; trans++) {
                                    if (failures > 4) return;
                                    FillBlendMaskWeightTable((int)(rng() % 128), (int)(rng() % 256));
                                    TestImage dst(dstW, dstH, depth);
                                    for (size_t i = 0; i < dst.Size(); i++) dst.M.Pixels[i] = (unsigned char)rng();
                                    std::vector<unsigned> before((size_t)dstW * dstH);
                                    for (int y = 0; y < dstH; y++)
                                        for (int x = 0; x < dstW; x++) before[(size_t)y * dstW + x] = dst.Get(x, y);
                                    SetState(kind, level, tint);
                                    int at = 0, atY = 0;
                                    draw(&dst.M, &src.M, m, trans, k.X0, k.Y0, &at, &atY);
                                    TexRefState st = {kind, level, tint, true};
                                    for (int y = 0; y < dstH && failures <= 4; y++)
                                        for (int x = 0; x < dstW; x++) {
                                            unsigned d = before[(size_t)y * dstW + x], want = d;
                                            int t = x - at, r = y - atY;
                                            if (t >= 0 && t < limW && r >= 0 && r < limH) TexRefPixel(st, &src.M, t, r, m, trans, d, &want);
                                            unsigned got = dst.Get(x, y);
                                            if (got == want) continue;
                                            std::ostringstream o;
                                            o << road << ": source " << k.W << "x" << k.H << " from column " << k.X0
                                              << ", depth " << depth << " type " << type << " mask " << maskKind
                                              << " (" << mw << "x" << mh << ") kind " << kind << " level " << level
                                              << " tint " << std::hex << tint << std::dec << " trans " << trans
                                              << ": pixel (" << x << ", " << y << ") texel " << t << ", " << r << " expected "
                                              << std::hex << want << " got " << got << " (was " << d << ")";
                                            ADD_FAILURE() << o.str();
                                            if (++failures > 4) break;
                                        }
                                }
                }
            }
    FillBlendMaskWeightTable(0, 0);
}

// One triangle reaching far to the right and down: u and v step exactly one texel a pixel.
TEST_F(WideSourceProbe, TrianglePiecesMeet)
{
    Check("triangle", [](MEMIMG *dst, const MEMIMG *src, const MEMIMG *mask, int trans, int x0, int y0, int *x, int *y) {
        int s = 2 * (src->Width > src->Height ? src->Width : src->Height);
        const MemImgVertex v[3] = {{x0, y0, 0, 0}, {x0 + s, y0, s, 0}, {x0, y0 + s, 0, s}};
        RasterTriangleMemImg(dst, src, v, trans, mask, 0);
        // A corner's pixel centre truncates toward zero: left of (or above) 0 it lands a pixel
        // right (or lower).
        *x = x0 < 0 ? x0 + 1 : x0, *y = y0 < 0 ? y0 + 1 : y0;
    });
}

// The plain rotated copy at angle 0 and scale 1: the centre pixel shows texel (w / 2, h / 2)
// and each pixel away from it the next texel.
TEST_F(WideSourceProbe, RotatedCopyPiecesMeet)
{
    Check("rotated copy", [](MEMIMG *dst, const MEMIMG *src, const MEMIMG *mask, int trans, int x0, int y0, int *x, int *y) {
        PasteRotateMemImg(dst, src, x0 + src->Width / 2, y0 + src->Height / 2, 0.0f, 1.0f, trans, 0, mask);
        *x = x0, *y = y0;
    });
}

}  // namespace

namespace {

class HugeStepProbe : public MemImgTest {};

// A source five million texels wide, one row, of one colour but for a run of red texels around
// 4,500,000 (and the first texel, green): a triangle that puts texel 0 on pixel 0 and texel
// 4,500,000 on pixel 1 (and 9,000,000, past the source, on pixel 2) shows green, red and nothing.
TEST_F(HugeStepProbe, TriangleStepOfMillionsOfTexels)
{
    const int w = 5000000;
    SetClip(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    SetState(0, 255, 0xFFFFFF);
    for (int depth = 0; depth < 2; depth++) {
        TestImage src(w, 1, depth, 0, 0, 0), dst(8, 4, depth);
        const unsigned grey = depth ? 0x808080u : 0x8410u, red = depth ? 0xFF0000u : 0xF800u, green = depth ? 0xFF00u : 0x07E0u;
        for (int x = 0; x < w; x++) src.Set(x, 0, x == 0 ? green : x >= 4499990 && x <= 4500010 ? red : grey);
        memset(dst.M.Pixels, 0, dst.Size());
        const MemImgVertex v[3] = {{0, 0, 0, 0}, {2, 0, 9000000, 0}, {0, 2, 0, 2}};
        RasterTriangleMemImg(&dst.M, &src.M, v, 0, nullptr, 0);
        EXPECT_EQ(green, dst.Get(0, 0)) << "depth " << depth;
        EXPECT_EQ(red, dst.Get(1, 0)) << "depth " << depth << ": pixel 1 shows texel 4,500,000";
        EXPECT_EQ(0u, dst.Get(2, 0)) << "depth " << depth << ": pixel 2 lies past the source";
    }
}

}  // namespace

namespace {

class ClipProbe : public MemImgTest {};

// Random triangles, four-corner shapes and rotated copies with corners, texture coordinates and
// centres anywhere in the int range (and near the screen), sources up to 20,000 texels a side,
// masks smaller and larger, every blend kind: nothing outside the clip rectangle changes.
TEST_F(ClipProbe, NothingOutsideTheClipChanges)
{
    std::mt19937 rng(4242);
    auto anyInt = [&](int nearRange) {
        switch (rng() % 4) {
        case 0: return (int)rng();
        case 1: return (int)(rng() % 200) - 100;
        case 2: return (int)(rng() % (2 * nearRange + 1)) - nearRange;
        default: return (rng() & 1) ? INT_MAX - (int)(rng() % 3) : INT_MIN + (int)(rng() % 3);
        }
    };
    const int sizes[][2] = {{16, 16}, {8193, 3}, {3, 8193}, {20000, 2}, {2, 16390}};
    int failures = 0;
    for (int depth = 0; depth < 2 && failures < 3; depth++)
        for (const auto &sz : sizes) {
            TestImage src(sz[0], sz[1], depth, 0, (rng() & 1), 0);
            FillTexSource(&src.M, rng);
            TestImage mask(sz[0] + (int)(rng() % 5) - 2, sz[1] + (int)(rng() % 3), MEMIMG_KIND_MONO8, 0, 0, 0);
            for (size_t i = 0; i < mask.Size(); i++) mask.M.Pixels[i] = (unsigned char)rng();
            for (int trial = 0; trial < 300 && failures < 3; trial++) {
                TestImage dst(48, 40, depth);
                for (size_t i = 0; i < dst.Size(); i++) dst.M.Pixels[i] = (unsigned char)rng();
                std::vector<unsigned char> before = dst.Bytes();
                int l = (int)(rng() % 20), t = (int)(rng() % 20), r = l + 1 + (int)(rng() % 27), b = t + 1 + (int)(rng() % 19);
                SetClip(l, t, r, b);
                SetState((int)(rng() % 6), (int)(rng() % 256), rng() & 1 ? 0xFFFFFF : 0x80C0A0);
                const MEMIMG *m = rng() & 1 ? &mask.M : nullptr;
                int what = (int)(rng() % 4);
                std::ostringstream o;
                if (what <= 1) {
                    MemImgVertex v[3];
                    for (auto &p : v) p = {anyInt(60), anyInt(60), anyInt(30000), anyInt(30000)};
                    RasterTriangleMemImg(&dst.M, what ? &src.M : nullptr, v, (int)(rng() & 1), m, 0x12345678);
                    o << (what ? "triangle" : "flat triangle");
                    for (auto &p : v) o << " (" << p.X << ", " << p.Y << ", " << p.U << ", " << p.V << ")";
                } else if (what == 2) {
                    int c[8];
                    for (int &x : c) x = anyInt(60);
                    RasterQuadMemImg(&dst.M, &src.M, c, (int)(rng() & 1), m);
                    o << "quad";
                    for (int x : c) o << " " << x;
                } else {
                    int cx = anyInt(60), cy = anyInt(60);
                    float angle = (float)(rng() % 6283) / 1000.0f, scale = (float)std::pow(10.0, (double)(rng() % 1400) / 100.0 - 7.0);
                    int turn = (int)(rng() & 1);
                    PasteRotateMemImg(&dst.M, &src.M, cx, cy, angle, scale, (int)(rng() & 1), turn, m);
                    o << "rotated copy at (" << cx << ", " << cy << ") angle " << angle << " scale " << scale << " turn " << turn;
                }
                std::vector<unsigned char> after = dst.Bytes();
                int bpp = MemImgPixelBytes(&dst.M);
                for (size_t i = 0; i < after.size(); i++) {
                    int x = (int)(i % dst.M.Pitch) / bpp, y = (int)(i / dst.M.Pitch);
                    bool inside = x >= l && x < r && y >= t && y < b && (int)(i % dst.M.Pitch) < 48 * bpp;
                    if (!inside && after[i] != before[i]) {
                        ADD_FAILURE() << o.str() << " source " << sz[0] << "x" << sz[1] << " depth " << depth << ": byte at ("
                                      << x << ", " << y << ") changed, clip " << l << "," << t << "," << r << "," << b;
                        failures++;
                        break;
                    }
                }
            }
        }
    FillBlendMaskWeightTable(0, 0);
}

}  // namespace

namespace {

class RotateRoadProbe : public MemImgTest {};

// The plain rotated copy written out from its rule step by step: 14.18 sines and corners, the
// clipped box widened by 2 and 4, column steps truncated from single precision, the first row and
// the row below the box from 32-bit products scaled in single precision, truncated row steps, and
// only additions inside the box. Texel (col, row) of every drawn pixel, or -1.
std::vector<long long> ModelRotate(int w, int h, int centerX, int centerY, float angle, float scale, const int clip[4],
                                   int dstW, int dstH)
{
    std::vector<long long> out((size_t)dstW * dstH, -1);
    float s, c;
    SinCosFloat(-angle, &s, &c);
    int sinN = (int)(s * 262144.0f), cosN = (int)(c * 262144.0f);
    SinCosFloat(angle, &s, &c);
    int sinA = (int)(s * 262144.0f), cosA = (int)(c * 262144.0f);
    float hw = (float)(unsigned)w * scale * 0.5f, hh = (float)(unsigned)h * scale * 0.5f;
    float chw = (float)cosA * hw, shh = (float)sinA * hh, chh = (float)cosA * hh, shw = (float)sinA * hw;
    const float ox[4] = {-chw + shh, -chw - shh, chw - shh, chw + shh};
    const float oy[4] = {-chh - shw, chh - shw, chh + shw, -chh + shw};
    long long x0 = 1LL << 60, x1 = -x0, y0 = x0, y1 = -x0;
    for (int i = 0; i < 4; i++) {
        long long px = ((long long)(int)ox[i] + (long long)centerX * 262144) / 262144;
        long long py = ((long long)(int)oy[i] + (long long)centerY * 262144) / 262144;
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    long long L = std::max(x0 - 2, (long long)clip[0]), T = std::max(y0 - 2, (long long)clip[1]);
    long long R = std::min(x1 + 4, (long long)clip[2]), B = std::min(y1 + 4, (long long)clip[3]);
    if (L >= R || T >= B) return out;
    double inv = 1.0 / (double)scale;
    float invF = (float)inv;
    int duDx = (int)(float)(inv * (double)cosA), dvDx = (int)(invF * (float)sinN);
    auto at = [&](long long x, long long y, unsigned *u, unsigned *v) {
        int dx = (int)(x - centerX), dy = (int)(y - centerY);
        *u = (unsigned)((int)(invF * (float)(dx * cosN - dy * sinN)) + (w / 2) * 262144);
        *v = (unsigned)((int)(invF * (float)(dx * sinN + dy * cosN)) + (h / 2) * 262144);
    };
    unsigned uTop, vTop, uBelow, vBelow;
    at(L, T, &uTop, &vTop);
    at(L, B, &uBelow, &vBelow);
    long long rows = B - T;
    unsigned duRow = (unsigned)(((long long)(int)uBelow - (int)uTop) / rows), dvRow = (unsigned)(((long long)(int)vBelow - (int)vTop) / rows);
    unsigned u = uTop, v = vTop;
    for (long long y = T; y < B; y++, u += duRow, v += dvRow) {
        unsigned pu = u, pv = v;
        for (long long x = L; x < R; x++, pu += (unsigned)duDx, pv += (unsigned)dvDx)
            if (pu < (unsigned)w << 18 && pv < (unsigned)h << 18)
                out[(size_t)y * dstW + x] = (long long)(pv >> 18) * w + (pu >> 18);
    }
    return out;
}

// Sources of 4,096 to 8,192 texels a side (within the old limits) turned at scale 1 about a point
// far off the destination, so that an end of the source lies on it: the copy draws what its rule
// gives, pixel for pixel.
TEST_F(RotateRoadProbe, InRangeRotationsFollowTheRule)
{
    const int dstW = 512, dstH = 512;
    SetState(0, 255, 0xFFFFFF);
    struct Case {
        int W, H, CX, CY;
        float Angle;
    } cases[] = {{4096, 64, -1148, -1148, 0.7854f}, {8192, 64, -2596, -2640, 0.7854f}, {8192, 64, -3791, 461, -0.05f},
                 {8192, 8, -3791, 51, 0.05f}, {8192, 64, 2596 + 300, 3096, 0.7854f + 3.1416f}, {4096, 64, 1448, 1648, 0.7854f + 3.1416f},
                 {4096, 64, 1448 + 300, 1648 + 100, 0.7854f + 3.1416f}, {6000, 40, -1821, -1865, 0.7854f}};
    for (const Case &k : cases) {
        TestImage src(k.W, k.H, MEMIMG_KIND_32, 0, 0, 0);
        for (int y = 0; y < k.H; y++)
            for (int x = 0; x < k.W; x++) src.Set(x, y, 0x1000000u | (unsigned)(y * k.W + x));
        TestImage dst(dstW, dstH, MEMIMG_KIND_32);
        memset(dst.M.Pixels, 0, dst.Size());
        SetClip(0, 0, dstW, dstH);
        const int clip[4] = {0, 0, dstW, dstH};
        PasteRotateMemImg(&dst.M, &src.M, k.CX, k.CY, k.Angle, 1.0f, 0, 0, nullptr);
        std::vector<long long> want = ModelRotate(k.W, k.H, k.CX, k.CY, k.Angle, 1.0f, clip, dstW, dstH);
        int wrong = 0, drawn = 0;
        for (int y = 0; y < dstH; y++)
            for (int x = 0; x < dstW; x++) {
                long long t = want[(size_t)y * dstW + x];
                unsigned expect = t < 0 ? 0u : 0x1000000u | (unsigned)t, got = dst.Get(x, y);
                drawn += t >= 0;
                if (got != expect && wrong++ < 3)
                    ADD_FAILURE() << k.W << "x" << k.H << " about (" << k.CX << ", " << k.CY << ") at " << k.Angle << ": pixel ("
                                  << x << ", " << y << ") shows " << std::hex << got << ", the rule gives " << expect;
            }
        EXPECT_EQ(0, wrong) << k.W << "x" << k.H << " about (" << k.CX << ", " << k.CY << ") at " << k.Angle << ", "
                            << drawn << " pixels drawn by the rule";
    }
}

}  // namespace
