// A keyed graph multiplied with the screen under the Z buffer, in every screen model and at both
// screen depths: its key texels change no colour, yet with Z writes on they write their depth
// like its other texels. So a farther billboard drawn after a near one stays out of the near
// one's key disc, which keeps the paper; drawn before it, the far one shows through the disc.
// The 32-bit runs need a 32-bit desktop (the deep-screen run gives one).
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"
#include "multiplied_key.h"
#include "depth_squares.h"

namespace {

using namespace multiplied_key;

using depth_squares::FacingSquareRect;
using depth_squares::Near;

const int Width = 640, Height = 480;
// Every channel a multiple of eight, so that a 16-bit screen or texture holds it as it is (the
// paper and the near colour too).
const uint32_t FarColour = 0x60E0C0;

// The near shape: 128 world units square at z = -100; the far one 400 x 300 at z = 100.
const float NearSize = 128, NearZ = -100, FarW = 400, FarH = 300, FarZ = 100;

enum NearKind { BILLBOARD, LIST_3D };

struct Case {
    const char *What;
    NearKind Kind;
    bool NearFirst, Filtered, Tinted;
    bool Cell;  // the near graph is the second cell of a divided sheet
};

struct Run {
    int Model, Bits;
};

class MultipliedKeyDepth : public ::testing::TestWithParam<Run> {
protected:
    TestSandbox Sandbox;
    int NearGraph = -1, CellGraph = -1, FarGraph = -1;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzmkd"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    void PutNear(const Case &k)
    {
        const int graph = k.Cell ? CellGraph : NearGraph;
        const float cx = Width / 2.0f, cy = Height / 2.0f, h = NearSize / 2;
        if (k.Kind == BILLBOARD) {
            EXPECT_EQ(0, PutBillboardScaled(cx, cy, NearZ, NearSize / Side, NearSize / Side, graph, 1));
            return;
        }
        auto v = [&](float x, float y, float u, float t) { return GraphVertex3D{x, y, NearZ, 255, 255, 255, 255, u, t}; };
        GraphVertex3D q[6] = {v(cx - h, cy + h, 0, 0), v(cx + h, cy + h, 1, 0), v(cx - h, cy - h, 0, 1),
                              v(cx + h, cy + h, 1, 0), v(cx + h, cy - h, 1, 1), v(cx - h, cy - h, 0, 1)};
        EXPECT_EQ(0, PutGraphTriangles3D(q, 2, graph, 1));
    }
    void PutFar()
    {
        EXPECT_EQ(0, PutBillboardScaled(Width / 2.0f, Height / 2.0f, FarZ, FarW / 16, FarH / 16, FarGraph, 1));
    }
};

TEST_P(MultipliedKeyDepth, TheKeyDiscWritesDepthAndNoColour)
{
    const int model = GetParam().Model, bits = GetParam().Bits;
    if (bits != 16 && DesktopColorBits() != bits)
        GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
    ASSERT_TRUE(WriteBmp24("near.bmp", Side, Side, NearPixel));
    ASSERT_TRUE(WriteBmp24("far.bmp", 16, 16, [](int, int) { return FarColour; }));
    // A sheet of two cells: white, then the near graph.
    ASSERT_TRUE(WriteBmp24("sheet.bmp", 2 * Side, Side, [](int x, int y) {
        return x < Side ? 0xFFFFFFu : NearPixel(x - Side, y);
    }));
    ASSERT_TRUE(StartInModel(model, Width, Height, bits));
    ASSERT_EQ(bits, GetScreenColorBits());
    ASSERT_EQ(0, SelectDrawScreen(-2));
    NearGraph = ReadGraphFile("near.bmp");
    FarGraph = ReadGraphFile("far.bmp");
    ASSERT_NE(-1, NearGraph);
    ASSERT_NE(-1, FarGraph);
    int cells[2] = {-1, -1};
    ASSERT_EQ(0, ReadDivGraphFile("sheet.bmp", 2, 2, 1, Side, Side, cells));
    CellGraph = cells[1];
    ASSERT_NE(-1, CellGraph);
    ASSERT_EQ(0, SetDefaultCamera());

    const RECT nearRect = FacingSquareRect(Width, Height, NearSize, NearSize, NearZ);
    const RECT farRect = FacingSquareRect(Width, Height, FarW, FarH, FarZ);
    const int nearPx = nearRect.right - nearRect.left;
    ASSERT_GT(nearPx, 64);
    RECT both;
    IntersectRect(&both, &nearRect, &farRect);
    ASSERT_TRUE(EqualRect(&both, &nearRect)) << "the near shape lies inside the far one";
    const double texel = (double)nearPx / Side, cx = (nearRect.left + nearRect.right) / 2.0,
                 cy = (nearRect.top + nearRect.bottom) / 2.0, radius = DiscRadius * texel;
    // Pixels this far from an edge of the picture are left out: the models place pixel centres
    // half a pixel apart, and a filter mixes a texel into its neighbours.
    const double margin = texel + 2;
    const uint32_t tint = 0xFFA050;  // SetBrightness(255, 160, 80)

    const Case cases[] = {
        {"near billboard, then a far one behind it", BILLBOARD, true, false, false, false},
        {"near billboard filtered, then a far one behind it", BILLBOARD, true, true, false, false},
        {"near billboard tinted, then a far one behind it", BILLBOARD, true, false, true, false},
        {"near billboard of a sheet's cell filtered, then a far one behind it", BILLBOARD, true, true, false, true},
        {"near 3-D list, then a far billboard behind it", LIST_3D, true, false, false, false},
        {"near 3-D list filtered and tinted, then a far billboard behind it", LIST_3D, true, true, true, false},
        {"near 3-D list of a sheet's cell, then a far billboard behind it", LIST_3D, true, false, false, true},
        {"far billboard, then a near billboard in front of it", BILLBOARD, false, false, false, false},
        {"far billboard, then a near 3-D list in front of it", LIST_3D, false, true, false, false},
    };
    for (const Case &k : cases) {
        std::string label = std::string(ModelNames[model]) + " " + std::to_string(bits) + " bits, " + k.What;
        SCOPED_TRACE(label);
        SetBlendMode(0, 255);
        SetBrightness(255, 255, 255);
        SetDrawFilterMode(0);
        EraseDrawScreen();
        PutBoxFilled(0, 0, Width, Height, PackColor(Paper >> 16, Paper >> 8 & 0xFF, Paper & 0xFF));
        EnableZBuffer(1);
        EnableZWrite(1);
        SetBlendMode(4, 255);
        SetDrawFilterMode(k.Filtered ? 1 : 0);
        if (k.Tinted) SetBrightness(tint >> 16, tint >> 8 & 0xFF, tint & 0xFF);
        if (k.NearFirst) PutNear(k);
        // The far one is drawn untinted.
        SetBrightness(255, 255, 255);
        PutFar();
        if (k.Tinted) SetBrightness(tint >> 16, tint >> 8 & 0xFF, tint & 0xFF);
        if (!k.NearFirst) PutNear(k);
        EnableZBuffer(0);
        SetBlendMode(0, 255);
        SetBrightness(255, 255, 255);
        SetDrawFilterMode(0);
        Picture p = ReadDrawScreen();
        ASSERT_EQ(Width, p.Width);

        const uint32_t farOnPaper = Times(Paper, FarColour);
        // The disc keeps what lay under the near shape when it was drawn; the near shape's other
        // pixels are that times its colour, and round it the far one shows.
        const uint32_t under = k.NearFirst ? Paper : farOnPaper, discWant = under;
        const uint32_t nearOnPaper = Times(under, Times(NearColour, k.Tinted ? tint : 0xFFFFFF));
        int disc = 0, discWrong = 0, ring = 0, ringWrong = 0, round = 0, roundWrong = 0;
        std::string first;
        auto note = [&](const char *where, int x, int y, uint32_t got, uint32_t want) {
            if (!first.empty()) return;
            char text[96];
            snprintf(text, sizeof text, "%s (%d, %d) is %06X where %06X", where, x, y, (unsigned)got, (unsigned)want);
            first = text;
        };
        for (int y = farRect.top + 2; y < farRect.bottom - 1; y++)
            for (int x = farRect.left + 2; x < farRect.right - 1; x++) {
                uint32_t got = p.At(x, y);
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = sqrt(dx * dx + dy * dy);
                bool inNear = x >= nearRect.left - 2 && x < nearRect.right + 2 && y >= nearRect.top - 2 &&
                              y < nearRect.bottom + 2;
                bool deepInNear = x >= nearRect.left + margin && x < nearRect.right - margin &&
                                  y >= nearRect.top + margin && y < nearRect.bottom - margin;
                if (!inNear) {
                    round++;
                    if (!Near(got, farOnPaper)) roundWrong++, note("round", x, y, got, farOnPaper);
                } else if (d < radius - margin) {
                    disc++;
                    if (!Near(got, discWant)) discWrong++, note("disc", x, y, got, discWant);
                } else if (d > radius + margin && deepInNear) {
                    ring++;
                    if (!Near(got, nearOnPaper)) ringWrong++, note("near", x, y, got, nearOnPaper);
                }
            }
        EXPECT_GT(disc, 500);
        EXPECT_GT(ring, 1000);
        EXPECT_GT(round, 10000);
        EXPECT_EQ(0, discWrong) << "of " << disc << " pixels of the key disc; first " << first;
        EXPECT_EQ(0, ringWrong) << "of " << ring << " pixels of the near shape; first " << first;
        EXPECT_EQ(0, roundWrong) << "of " << round << " pixels round it; first " << first;
    }
}

const Run Runs[] = {{MemImg, 16}, {DirectDraw, 16}, {Direct3D, 16}, {MemImg, 32}, {DirectDraw, 32}, {Direct3D, 32}};

INSTANTIATE_TEST_SUITE_P(Models, MultipliedKeyDepth, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<Run> &info) {
                             return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
                         });

}  // namespace
