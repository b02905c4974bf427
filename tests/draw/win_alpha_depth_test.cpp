// Depth from a graph with an alpha channel under the Z buffer, in every screen model and blend
// kind: a pixel a 3-D draw covers writes its depth when it passes the depth test, whatever its
// texel's alpha, so a farther square drawn afterwards stays out of the whole near shape, its clear
// texels (alpha 0) as much as its half-clear and opaque ones; with Z writes off the near shape
// writes none and the far square covers it all. The near shape is a 3-D list or a billboard of a
// graph made from rows in memory or read from a file with its alpha companion. The 32-bit runs
// need a 32-bit desktop (the deep-screen run gives one).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"
#include "depth_squares.h"

namespace {

using depth_squares::FacingSquareRect;
using depth_squares::Near;

const int Width = 640, Height = 480;
// Every channel a multiple of eight, so that a 16-bit screen or texture holds it as it is.
const uint32_t Paper = 0xC8B8A0, NearColour = 0xF0A060, FarColour = 0x2050E0;
// The near graph: Side x Side texels in three columns of alpha 0, 128 and 255.
const int Side = 48;
const int AlphaOfBand[3] = {0, 128, 255};
int BandOf(int x) { return x * 3 / Side; }

// The near shape: NearSize world units square at z = -100; the far one 400 x 300 at z = 100.
const float NearSize = 144, NearZ = -100, FarW = 400, FarH = 300, FarZ = 100;

enum Shape { LIST_3D, BILLBOARD };
enum Source { ROWS, FILE_WITH_ALPHA };

struct Case {
    const char *What;
    int Kind, Level, Trans;
    bool Filtered;
    bool ZWrite;  // the near shape drawn with Z writes on
};

const Case Cases[] = {
    {"copy, trans 1", 0, 255, 1, false, true},
    {"copy, trans 0", 0, 255, 0, false, true},
    {"copy filtered", 0, 255, 1, true, true},
    {"alpha blend at 160", 1, 160, 1, false, true},
    {"add", 2, 255, 1, false, true},
    {"add at 128, trans 0", 2, 128, 0, false, true},
    {"subtract", 3, 255, 1, false, true},
    {"multiply", 4, 255, 1, false, true},
    {"multiply, trans 0", 4, 255, 0, false, true},
    {"multiply filtered", 4, 255, 1, true, true},
    {"copy, Z writes off", 0, 255, 1, false, false},
    {"multiply, Z writes off", 4, 255, 1, false, false},
};

struct Run {
    int Model, Bits;
};

class AlphaDepth : public ::testing::TestWithParam<Run> {
protected:
    TestSandbox Sandbox;
    int FarGraph = -1;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzalphz");
        const int bits = GetParam().Bits;
        if (bits != 16 && DesktopColorBits() != bits)
            GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
        ASSERT_TRUE(WriteBmp24("far.bmp", 16, 16, [](int, int) { return FarColour; }));
        ASSERT_TRUE(WriteBmp24("near.bmp", Side, Side, [](int, int) { return NearColour; }));
        ASSERT_TRUE(WriteBmp24("near_a.bmp", Side, Side, [](int x, int) {
            uint32_t a = (uint32_t)AlphaOfBand[BandOf(x)];
            return a << 16 | a << 8 | a;
        }));
        ASSERT_TRUE(StartInModel(GetParam().Model, Width, Height, bits));
        ASSERT_EQ(bits, GetScreenColorBits());
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ASSERT_EQ(0, SetDefaultCamera());
        FarGraph = ReadGraphFile("far.bmp");
        ASSERT_NE(-1, FarGraph);
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    int MakeNear(Source source)
    {
        if (source == FILE_WITH_ALPHA) return ReadGraphFile("near.bmp");
        std::vector<uint8_t> rows((size_t)Side * Side * 3), alpha(rows.size());
        for (int y = 0; y < Side; y++)
            for (int x = 0; x < Side; x++) {
                uint8_t *p = &rows[((size_t)y * Side + x) * 3], *a = &alpha[((size_t)y * Side + x) * 3];
                p[0] = NearColour & 0xFF, p[1] = NearColour >> 8 & 0xFF, p[2] = NearColour >> 16 & 0xFF;
                a[0] = a[1] = a[2] = (uint8_t)AlphaOfBand[BandOf(x)];
            }
        return MakeGraphFromRGBData2(Side, Side, 0, rows.data(), -1, alpha.data());
    }
    // The near shape, texel column 0 on its left.
    void PutNear(Shape shape, int graph, int trans)
    {
        const float cx = Width / 2.0f, cy = Height / 2.0f, h = NearSize / 2;
        if (shape == BILLBOARD) {
            EXPECT_EQ(0, PutBillboardScaled(cx, cy, NearZ, NearSize / Side, NearSize / Side, graph, trans));
            return;
        }
        auto v = [&](float x, float y, float u, float t) { return GraphVertex3D{x, y, NearZ, 255, 255, 255, 255, u, t}; };
        GraphVertex3D q[6] = {v(cx - h, cy + h, 0, 0), v(cx + h, cy + h, 1, 0), v(cx - h, cy - h, 0, 1),
                              v(cx + h, cy + h, 1, 0), v(cx + h, cy - h, 1, 1), v(cx - h, cy - h, 0, 1)};
        EXPECT_EQ(0, PutGraphTriangles3D(q, 2, graph, trans));
    }
};

TEST_P(AlphaDepth, EveryTexelOfTheNearShapeKeepsTheFarSquareOutWithZWritesOn)
{
    const RECT nearRect = FacingSquareRect(Width, Height, NearSize, NearSize, NearZ);
    const RECT farRect = FacingSquareRect(Width, Height, FarW, FarH, FarZ);
    const int nearPx = nearRect.right - nearRect.left;
    ASSERT_GT(nearPx, 96);
    RECT both;
    IntersectRect(&both, &nearRect, &farRect);
    ASSERT_TRUE(EqualRect(&both, &nearRect)) << "the near shape lies inside the far one";
    // Pixels this near an edge of a band are left out: the models place pixel centres half a
    // pixel apart, and a filter mixes a texel into its neighbours.
    const double texel = (double)nearPx / Side, margin = texel + 2;

    for (Source source : {ROWS, FILE_WITH_ALPHA}) {
        int nearGraph = MakeNear(source);
        ASSERT_NE(-1, nearGraph);
        for (Shape shape : {LIST_3D, BILLBOARD}) {
            uint32_t multiplied[3] = {};
            for (const Case &k : Cases) {
                std::string label = std::string(ModelNames[GetParam().Model]) + " " + std::to_string(GetParam().Bits) +
                                    " bits, " +
                                    (source == ROWS ? "rows in memory" : "a file with its alpha file") + ", " +
                                    (shape == LIST_3D ? "3-D list" : "billboard") + ", " + k.What;
                SCOPED_TRACE(label);
                SetBlendMode(0, 255);
                SetDrawFilterMode(0);
                EnableZBuffer(0);
                EraseDrawScreen();
                PutBoxFilled(0, 0, Width, Height, PackColor(Paper >> 16, Paper >> 8 & 0xFF, Paper & 0xFF));
                EnableZBuffer(1);
                EnableZWrite(k.ZWrite ? 1 : 0);
                SetBlendMode(k.Kind, k.Level);
                SetDrawFilterMode(k.Filtered ? 1 : 0);
                PutNear(shape, nearGraph, k.Trans);
                SetBlendMode(0, 255);
                SetDrawFilterMode(0);
                EnableZWrite(1);
                Picture nearDrawn = ReadDrawScreen();
                ASSERT_EQ(Width, nearDrawn.Width);
                // Depth written or not, a multiplied draw gives each band the same colour (each
                // model its own arithmetic of multiplying by a texel's alpha).
                if (k.Kind == 4 && !k.Filtered && k.Trans) {
                    for (int b = 0; b < 3; b++) {
                        const int x = nearRect.left + (int)((b + 0.5) * nearPx / 3), y = (nearRect.top + nearRect.bottom) / 2;
                        if (k.ZWrite) {
                            multiplied[b] = nearDrawn.At(x, y);
                            continue;
                        }
                        const uint32_t got = nearDrawn.At(x, y);
                        for (int shift : {16, 8, 0})
                            EXPECT_NEAR((int)(multiplied[b] >> shift & 0xFF), (int)(got >> shift & 0xFF), 4)
                                << "alpha " << AlphaOfBand[b] << " with Z writes off is " << std::hex << got
                                << ", with them on " << multiplied[b];
                    }
                }
                EXPECT_EQ(0, PutBillboardScaled(Width / 2.0f, Height / 2.0f, FarZ, FarW / 16, FarH / 16, FarGraph, 0));
                EnableZBuffer(0);
                Picture farDrawn = ReadDrawScreen();
                ASSERT_EQ(Width, farDrawn.Width);

                // Inside the near shape every pixel stays as the near draw left it (with Z writes
                // off, every one shows the far square); round it the far square shows.
                int inBand[3] = {}, wrongInBand[3] = {}, round = 0, roundWrong = 0;
                std::string first;
                auto note = [&](const char *where, int x, int y, uint32_t got, uint32_t want) {
                    if (!first.empty()) return;
                    char text[112];
                    snprintf(text, sizeof text, "%s (%d, %d) is %06X where %06X", where, x, y, (unsigned)got, (unsigned)want);
                    first = text;
                };
                for (int y = farRect.top + 2; y < farRect.bottom - 1; y++)
                    for (int x = farRect.left + 2; x < farRect.right - 1; x++) {
                        uint32_t got = farDrawn.At(x, y);
                        bool inNear = x >= nearRect.left - 2 && x < nearRect.right + 2 && y >= nearRect.top - 2 &&
                                      y < nearRect.bottom + 2;
                        if (!inNear) {
                            round++;
                            if (!Near(got, FarColour)) roundWrong++, note("round", x, y, got, FarColour);
                            continue;
                        }
                        if (y < nearRect.top + margin || y >= nearRect.bottom - margin) continue;
                        double u = (x + 0.5 - nearRect.left) / texel;
                        int band = BandOf((int)u);
                        if (u < 0 || u >= Side || u - band * Side / 3.0 < margin / texel ||
                            (band + 1) * Side / 3.0 - u < margin / texel)
                            continue;
                        inBand[band]++;
                        uint32_t want = k.ZWrite ? nearDrawn.At(x, y) : FarColour;
                        bool ok = k.ZWrite ? got == want : Near(got, want);
                        if (!ok) {
                            wrongInBand[band]++;
                            char where[32];
                            snprintf(where, sizeof where, "alpha %d", AlphaOfBand[band]);
                            note(where, x, y, got, want);
                        }
                    }
                EXPECT_GT(round, 10000);
                for (int b = 0; b < 3; b++) {
                    EXPECT_GT(inBand[b], 500) << "alpha " << AlphaOfBand[b];
                    EXPECT_EQ(0, wrongInBand[b]) << "of " << inBand[b] << " pixels of alpha " << AlphaOfBand[b]
                                                 << " the far square reached; first " << first;
                }
                EXPECT_EQ(0, roundWrong) << "of " << round << " pixels round the near shape; first " << first;
            }
        }
        ReleaseGraphNoLog(nearGraph);
    }
}

// Faint and nearly opaque texels under a multiplied draw with Z writes on: each band of the
// graph (alpha 4 to 255) multiplies the screen by the same colour as the same draw with Z writes
// off, tinted or not, as a 3-D list and as a billboard; none of these texels is clear, so none
// leaves the paper as it was. (On Direct3D an 8-bit alpha below 4 is faded part of the way.)
TEST_P(AlphaDepth, FaintTexelsMultiplyAsWithZWritesOff)
{
    const int Alphas[8] = {4, 5, 8, 16, 128, 250, 254, 255};
    const int W = 64, H = 16;
    const uint32_t Dark = 0x406080;
    std::vector<uint8_t> rows((size_t)W * H * 3), alpha(rows.size());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t *p = &rows[((size_t)y * W + x) * 3], *a = &alpha[((size_t)y * W + x) * 3];
            p[0] = Dark & 0xFF, p[1] = Dark >> 8 & 0xFF, p[2] = Dark >> 16 & 0xFF;
            a[0] = a[1] = a[2] = (uint8_t)Alphas[x / 8];
        }
    int graph = MakeGraphFromRGBData2(W, H, 0, rows.data(), -1, alpha.data());
    ASSERT_NE(-1, graph);
    const struct {
        const char *What;
        int Tint;
    } tints[] = {{"untinted", 0xFFFFFF}, {"tinted", 0xC0FF80}};
    for (const auto &t : tints) {
        for (Shape shape : {LIST_3D, BILLBOARD}) {
            SCOPED_TRACE(std::string(t.What) + (shape == BILLBOARD ? ", billboard" : ", 3-D list"));
            uint32_t got[2][8] = {};
            for (int z = 0; z < 2; z++) {
                SetBlendMode(0, 255);
                SetBrightness(255, 255, 255);
                EnableZBuffer(0);
                PutBoxFilled(0, 0, Width, Height, PackColor(Paper >> 16, Paper >> 8 & 0xFF, Paper & 0xFF));
                EnableZBuffer(1);
                EnableZWrite(z);
                SetBlendMode(4, 255);
                SetBrightness(t.Tint >> 16, t.Tint >> 8 & 0xFF, t.Tint & 0xFF);
                const float cx = Width / 2.0f, cy = Height / 2.0f, hw = W * 4 / 2.0f, hh = H * 4 / 2.0f;
                if (shape == BILLBOARD) {
                    EXPECT_EQ(0, PutBillboardScaled(cx, cy, NearZ, 4, 4, graph, 1));
                } else {
                    auto v = [&](float x, float y, float u, float s) {
                        return GraphVertex3D{x, y, NearZ, (uint8_t)(t.Tint >> 16), (uint8_t)(t.Tint >> 8 & 0xFF), (uint8_t)(t.Tint & 0xFF), 255, u, s};
                    };
                    GraphVertex3D q[6] = {v(cx - hw, cy + hh, 0, 0), v(cx + hw, cy + hh, 1, 0), v(cx - hw, cy - hh, 0, 1),
                                          v(cx + hw, cy + hh, 1, 0), v(cx + hw, cy - hh, 1, 1), v(cx - hw, cy - hh, 0, 1)};
                    EXPECT_EQ(0, PutGraphTriangles3D(q, 2, graph, 1));
                }
                SetBlendMode(0, 255);
                SetBrightness(255, 255, 255);
                EnableZWrite(1);
                EnableZBuffer(0);
                Picture drawn = ReadDrawScreen();
                ASSERT_EQ(Width, drawn.Width);
                const RECT r = FacingSquareRect(Width, Height, W * 4, H * 4, NearZ);
                for (int b = 0; b < 8; b++)
                    got[z][b] = drawn.At(r.left + (int)((b + 0.5) * (r.right - r.left) / 8), (r.top + r.bottom) / 2);
            }
            for (int b = 0; b < 8; b++) {
                EXPECT_NE(got[0][b] & 0xF0F0F0, Paper & 0xF0F0F0) << "alpha " << Alphas[b] << " left the paper";
                for (int shift : {16, 8, 0})
                    EXPECT_NEAR((int)(got[0][b] >> shift & 0xFF), (int)(got[1][b] >> shift & 0xFF), 4)
                        << "alpha " << Alphas[b] << " with Z writes off is " << std::hex << got[0][b] << ", with them on "
                        << got[1][b];
            }
        }
    }
    // Ordinary 2-D draws right after such a draw keep nothing of its stages: the graph drawn
    // plainly (blended by its alpha) and added shows the colours worked out here.
    const struct {
        const char *What;
        int Kind;
    } after[] = {{"plain", 0}, {"add", 2}};
    for (const auto &d : after) {
        SCOPED_TRACE(std::string(d.What) + " draw after a multiplied one with Z writes on");
        SetBlendMode(0, 255);
        EnableZBuffer(0);
        PutBoxFilled(0, 0, Width, Height, PackColor(Paper >> 16, Paper >> 8 & 0xFF, Paper & 0xFF));
        EnableZBuffer(1);
        EnableZWrite(1);
        SetBlendMode(4, 255);
        EXPECT_EQ(0, PutBillboardScaled(Width / 2.0f, Height / 2.0f, NearZ, 4, 4, graph, 1));
        EnableZBuffer(0);
        SetBlendMode(d.Kind, 255);
        EXPECT_EQ(0, PutGraph(8, 8, graph, 1));
        SetBlendMode(0, 255);
        Picture drawn = ReadDrawScreen();
        ASSERT_EQ(Width, drawn.Width);
        for (int b = 0; b < 8; b++) {
            const uint32_t got = drawn.At(8 + b * 8 + 4, 8 + H / 2);
            for (int shift : {16, 8, 0}) {
                const int paper = Paper >> shift & 0xFF, dark = Dark >> shift & 0xFF, a = Alphas[b];
                const int want = d.Kind == 0 ? (paper * (255 - a) + dark * a) / 255 : std::min(255, paper + dark * a / 255);
                EXPECT_NEAR(want, (int)(got >> shift & 0xFF), 10) << "alpha " << a << " gives " << std::hex << got;
            }
        }
    }
    ReleaseGraphNoLog(graph);
}

const Run Runs[] = {{MemImg, 16}, {DirectDraw, 16}, {Direct3D, 16}, {MemImg, 32}, {DirectDraw, 32}, {Direct3D, 32}};

INSTANTIATE_TEST_SUITE_P(Models, AlphaDepth, ::testing::ValuesIn(Runs), [](const ::testing::TestParamInfo<Run> &info) {
    return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
});

}  // namespace
