// A keyed graph multiplied with the screen, in every screen model and at both screen depths:
// the multiply ignores the level, so SetBlendMode(4, 128) darkens as much as level 255, filtered
// or not, stretched in 2-D or as a billboard with or without depth written; and a multiplied
// billboard that wrote depth leaves no state behind for the plain, alpha or multiplied draws
// after it. The key disc always keeps what lay under it.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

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

using depth_squares::Near;

const int Width = 640, Height = 480;
const int Scale = 4;
// Where the measured 2-D draws go: a square of Side * Scale pixels.
const int Left = 40, Top = 40;

// What goes before the measured draw.
enum Before { NOTHING, MUL_DEPTH_BILLBOARD };
// The measured draw: the graph stretched in 2-D at (Left, Top), or a billboard with Z on.
enum Draw { STRETCH, BILLBOARD_Z_WRITE, BILLBOARD_NO_Z_WRITE };

struct Case {
    const char *What;
    Before First;
    Draw How;
    int Kind, Level;
    bool Filtered;
};

// The graph drawn over r on the paper: its key disc keeps the paper, the rest round it is ringWant.
void ExpectDisc(const Picture &p, RECT r, uint32_t ringWant)
{
    const int px = r.right - r.left;
    ASSERT_GT(px, 64);
    const double texel = (double)px / Side, cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0,
                 radius = DiscRadius * texel, margin = texel + 2;
    int disc = 0, discWrong = 0, ring = 0, ringWrong = 0;
    std::string first;
    for (int y = r.top + (int)margin; y < r.bottom - margin; y++)
        for (int x = r.left + (int)margin; x < r.right - margin; x++) {
            uint32_t got = p.At(x, y);
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = sqrt(dx * dx + dy * dy);
            uint32_t want;
            if (d < radius - margin) {
                disc++, want = Paper;
                if (Near(got, want)) continue;
                discWrong++;
            } else if (d > radius + margin) {
                ring++, want = ringWant;
                if (Near(got, want)) continue;
                ringWrong++;
            } else {
                continue;
            }
            if (first.empty()) {
                char text[96];
                snprintf(text, sizeof text, "(%d, %d) is %06X where %06X", x, y, (unsigned)got, (unsigned)want);
                first = text;
            }
        }
    EXPECT_GT(disc, 300);
    EXPECT_GT(ring, 1000);
    EXPECT_EQ(0, discWrong) << "of " << disc << " pixels of the key disc; first " << first;
    EXPECT_EQ(0, ringWrong) << "of " << ring << " pixels round it; first " << first;
}

struct Run {
    int Model, Bits;
};

class MultipliedKeyLevel : public ::testing::TestWithParam<Run> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzmkl"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

TEST_P(MultipliedKeyLevel, TheLevelIsIgnoredAndNoStateStays)
{
    const int model = GetParam().Model, bits = GetParam().Bits;
    if (bits != 16 && DesktopColorBits() != bits)
        GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
    ASSERT_TRUE(WriteBmp24("near.bmp", Side, Side, NearPixel));
    ASSERT_TRUE(StartInModel(model, Width, Height, bits));
    ASSERT_EQ(0, SelectDrawScreen(-2));
    const int graph = ReadGraphFile("near.bmp");
    ASSERT_NE(-1, graph);
    ASSERT_EQ(0, SetDefaultCamera());

    const Case cases[] = {
        {"stretched, multiplied at level 128", NOTHING, STRETCH, 4, 128, false},
        {"stretched filtered, multiplied at level 128", NOTHING, STRETCH, 4, 128, true},
        {"stretched filtered, multiplied at level 60", NOTHING, STRETCH, 4, 60, true},
        {"billboard filtered, multiplied at level 128 with depth written", NOTHING, BILLBOARD_Z_WRITE, 4, 128, true},
        {"billboard filtered, multiplied at level 128 without depth written", NOTHING, BILLBOARD_NO_Z_WRITE, 4, 128,
         true},
        {"billboard, multiplied at level 100 without depth written", NOTHING, BILLBOARD_NO_Z_WRITE, 4, 100, false},
        {"a multiplied depth billboard, then a plain stretch", MUL_DEPTH_BILLBOARD, STRETCH, 0, 255, false},
        {"a multiplied depth billboard, then a plain filtered stretch", MUL_DEPTH_BILLBOARD, STRETCH, 0, 255, true},
        {"a multiplied depth billboard, then an alpha stretch", MUL_DEPTH_BILLBOARD, STRETCH, 1, 255, false},
        {"a multiplied depth billboard, then a multiplied filtered stretch", MUL_DEPTH_BILLBOARD, STRETCH, 4, 255,
         true},
        {"a multiplied depth billboard, then a plain billboard with depth", MUL_DEPTH_BILLBOARD, BILLBOARD_Z_WRITE, 0,
         255, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(ModelNames[model]) + " " + std::to_string(bits) + " bits, " + k.What);
        SetBlendMode(0, 255);
        SetDrawFilterMode(0);
        EnableZBuffer(0);
        EraseDrawScreen();
        PutBoxFilled(0, 0, Width, Height, PackColor(Paper >> 16, Paper >> 8 & 0xFF, Paper & 0xFF));
        if (k.First == MUL_DEPTH_BILLBOARD) {
            // Far off to the right, away from the measured square.
            EnableZBuffer(1);
            EnableZWrite(1);
            SetBlendMode(4, 255);
            SetDrawFilterMode(1);
            EXPECT_EQ(0, PutBillboardScaled(Width - 100.0f, Height - 100.0f, 0, 2, 2, graph, 1));
            EnableZBuffer(0);
            SetDrawFilterMode(0);
        }
        SetBlendMode(k.Kind, k.Level);
        SetDrawFilterMode(k.Filtered ? 1 : 0);
        RECT r = {Left, Top, Left + Side * Scale, Top + Side * Scale};
        if (k.How == STRETCH) {
            EXPECT_EQ(0, PutGraphStretch(r.left, r.top, r.right, r.bottom, graph, 1));
        } else {
            EnableZBuffer(1);
            EnableZWrite(k.How == BILLBOARD_Z_WRITE);
            const float size = 128;
            r = depth_squares::FacingSquareRect(Width, Height, size, size, 0);
            EXPECT_EQ(0, PutBillboardScaled(Width / 2.0f, Height / 2.0f, 0, size / Side, size / Side, graph, 1));
            EnableZBuffer(0);
            EnableZWrite(1);
        }
        SetBlendMode(0, 255);
        SetDrawFilterMode(0);
        Picture p = ReadDrawScreen();
        ASSERT_EQ(Width, p.Width);

        ExpectDisc(p, r, k.Kind == 4 ? Times(Paper, NearColour) : NearColour);
    }
}

// After filtered keyed draws (plain, added, multiplied with depth written), the display rebuilt
// by a reset or by screen modes, another size and back: the object a rebuild replaced is held by
// nothing of the engine's, and the same draws of the graph (restored from its file after the reset,
// read again after a screen mode, which releases every graph) show the same pictures again.
TEST_P(MultipliedKeyLevel, FilteredKeyedDrawsAfterRebuiltDisplays)
{
    const int model = GetParam().Model, bits = GetParam().Bits;
    if (bits != 16 && DesktopColorBits() != bits)
        GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
    ASSERT_TRUE(WriteBmp24("near.bmp", Side, Side, NearPixel));
    ASSERT_TRUE(StartInModel(model, Width, Height, bits));
    int graph = ReadGraphFile("near.bmp");
    ASSERT_NE(-1, graph);
    const char *rounds[] = {"first", "after a reset", "after another screen size", "after the first size again"};
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(std::string(ModelNames[model]) + " " + std::to_string(bits) + " bits, " + rounds[round]);
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ASSERT_EQ(0, SetDefaultCamera());
        int w = 0, h = 0;
        GetScreenSize(&w, &h);
        const uint32_t paper = PackColor(Paper >> 16, Paper >> 8 & 0xFF, Paper & 0xFF);
        const RECT r = {Left, Top, Left + Side * Scale, Top + Side * Scale};
        // Filtered copy.
        EnableZBuffer(0);
        PutBoxFilled(0, 0, w, h, paper);
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraphStretch(r.left, r.top, r.right, r.bottom, graph, 1));
        SetDrawFilterMode(0);
        ExpectDisc(ReadDrawScreen(), r, NearColour);
        // Filtered add onto black: the ring is the graph's colour, the disc black.
        PutBoxFilled(0, 0, w, h, 0);
        SetBlendMode(2, 255);
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraphStretch(r.left, r.top, r.right, r.bottom, graph, 1));
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        {
            Picture p = ReadDrawScreen();
            EXPECT_TRUE(Near(p.At(r.left + 8, r.top + 8), NearColour)) << std::hex << p.At(r.left + 8, r.top + 8);
            const int c = (r.left + r.right) / 2;
            EXPECT_TRUE(Near(p.At(c, c - Left + Top), 0)) << std::hex << p.At(c, c - Left + Top);
        }
        // Filtered multiply with depth written, as a billboard in the middle.
        PutBoxFilled(0, 0, w, h, paper);
        EnableZBuffer(1);
        EnableZWrite(1);
        SetBlendMode(4, 255);
        SetDrawFilterMode(1);
        const float size = 128;
        EXPECT_EQ(0, PutBillboardScaled(w / 2.0f, h / 2.0f, 0, size / Side, size / Side, graph, 1));
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        EnableZBuffer(0);
        ExpectDisc(ReadDrawScreen(), depth_squares::FacingSquareRect(w, h, size, size, 0), Times(Paper, NearColour));
        if (round == 3) break;

        IDirectDraw7 *old = GetDirectDraw();
        if (old) old->AddRef();
        const int rebuilt = round == 0   ? ResetDirectDraw()
                            : round == 1 ? SetScreenMode(800, 600, bits, 60)
                                         : SetScreenMode(Width, Height, bits, 60);
        ASSERT_EQ(0, rebuilt);
        for (int i = 0; i < 5; i++) ProcessMessage();
        if (old) {
            bool same = GetDirectDraw() == old;
            ULONG left = old->Release();
            if (!same) {
                EXPECT_EQ(0u, left) << "references to the replaced DirectDraw object";
            }
        }
        // A screen mode releases every graph.
        if (round > 0) graph = ReadGraphFile("near.bmp");
        ASSERT_NE(-1, graph);
    }
}

const Run Runs[] = {{MemImg, 16}, {DirectDraw, 16}, {Direct3D, 16}, {MemImg, 32}, {DirectDraw, 32}, {Direct3D, 32}};

INSTANTIATE_TEST_SUITE_P(Models, MultipliedKeyLevel, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<Run> &info) {
                             return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
                         });

}  // namespace
