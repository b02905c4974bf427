// The mask's key colour in every screen model and at both screen depths: through an open mask a
// drawn pixel reaches the screen unless its colour is the mask's key colour, and a blocked part
// of the mask keeps everything out. On a 32-bit screen a packed colour carries bits that are no
// colour (its fourth byte); they do not make black, or any key, something else. The 32-bit runs
// need a 32-bit desktop (the deep-screen run gives one).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/graph_pixels.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

const int Width = 640, Height = 480;
const uint32_t Ground = 0x646464;  // (100, 100, 100), alike at both depths

// A 40 x 40 graph: black left half, (200, 40, 40) right half, so that a graph draw puts key and
// non-key pixels side by side.
uint32_t HalfBlack(int x, int) { return x < 20 ? 0 : 0xC82828; }

struct MaskKeyRun {
    int Model, Bits;
};

class MaskKeyColour : public ::testing::TestWithParam<MaskKeyRun> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzmaskkey"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// One drawn rectangle and what the rule says its pixels show.
struct Region {
    const char *What;
    int X1, Y1, X2, Y2;
    uint32_t Drawn;   // the colour drawn there, 0x00RRGGBB
    bool Reaches;     // whether it reaches the screen (else the ground stays)
};

// Whether the screen holds the colour: exactly the ground, or the drawn colour as the screen's
// depth keeps it (a 16-bit screen drops the low bits).
bool Shows(uint32_t got, uint32_t want, int bits) { return ChannelDistance(got, want) <= (bits == 16 ? 8 : 0); }

// Draws the regions (boxes, and the half-black graph where asked) through the mask with the key
// given (-1: the key the engine starts with) and checks every pixel of each.
void DrawAndCheck(int bits, int key, const std::vector<Region> &regions, int graph, const char *label)
{
    EnableMask(0);
    PutBoxFilled(0, 0, Width, Height, PackColor(100, 100, 100));
    // Open everywhere but a band across the screen's middle.
    ResetMaskScreen(0);
    unsigned char shut[16 * 16];
    for (unsigned char &b : shut) b = 255;
    ASSERT_EQ(0, MakeMaskAndPaint(0, 220, Width, 260, 16, 16, shut));
    if (key != -1) {
        ASSERT_EQ(0, SetMaskKeyColor(key));
    }
    ASSERT_EQ(0, EnableMask(1));
    for (const Region &r : regions) {
        if (graph != -1 && r.Drawn == 0xFFFFFFFF)
            PutGraph(r.X1, r.Y1, graph, 0);
        else
            PutBoxFilled(r.X1, r.Y1, r.X2, r.Y2, PackColor((r.Drawn >> 16) & 255, (r.Drawn >> 8) & 255, r.Drawn & 255));
    }
    EnableMask(0);
    Picture p = ReadDrawScreen();
    ASSERT_EQ(Width, p.Width) << "the back screen could not be read";
    for (const Region &r : regions) {
        int wrong = 0, firstX = -1, firstY = -1;
        uint32_t firstGot = 0, firstWant = 0;
        for (int y = r.Y1; y < r.Y2; y++)
            for (int x = r.X1; x < r.X2; x++) {
                uint32_t drawn = r.Drawn == 0xFFFFFFFF ? HalfBlack(x - r.X1, 0) : r.Drawn;
                bool blocked = y >= 220 && y < 260;
                bool isKey = key == -1 ? drawn == 0 : drawn == 0x0000FF;
                uint32_t want = r.Reaches && !blocked && !isKey ? drawn : Ground;
                uint32_t got = p.At(x, y);
                if (Shows(got, want, bits)) continue;
                if (!wrong++) firstX = x, firstY = y, firstGot = got, firstWant = want;
            }
        EXPECT_EQ(0, wrong) << label << ", " << r.What << ": " << wrong << " pixels differ from the rule; first at ("
                            << firstX << ", " << firstY << "): " << std::hex << firstGot << " where " << firstWant;
    }
}

TEST_P(MaskKeyColour, OnlyTheKeyColourAndTheBlockedPartKeepTheGround)
{
    const int model = GetParam().Model, bits = GetParam().Bits;
    if (bits != 16 && DesktopColorBits() != bits)
        GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
    ASSERT_TRUE(WriteBmp24("half.bmp", 40, 40, HalfBlack));
    ASSERT_TRUE(StartInModel(model, Width, Height, bits));
    ASSERT_EQ(bits, GetScreenColorBits());
    int graph = ReadGraphFile("half.bmp");
    ASSERT_NE(-1, graph);
    ASSERT_EQ(0, StartMaskScreen());
    ASSERT_EQ(0, SelectDrawScreen(-2));
    // Black, the key the engine starts with; the darkest colours next to it; a box half across
    // the shut band; the graph with its black half (0xFFFFFFFF stands for the graph).
    const std::vector<Region> regions = {
        {"a black box", 20, 20, 120, 100, 0x000000, false},
        {"a (8, 8, 8) box", 140, 20, 240, 100, 0x080808, true},
        {"a (0, 0, 8) box", 260, 20, 360, 100, 0x000008, true},
        {"a blue box", 380, 20, 480, 100, 0x0000FF, true},
        {"a red box across the shut band", 20, 200, 120, 280, 0xFF0000, true},
        {"a black box across the shut band", 140, 200, 240, 280, 0x000000, false},
        {"the half-black graph", 300, 120, 340, 160, 0xFFFFFFFF, true},
    };
    DrawAndCheck(bits, -1, regions, graph, "key black");
    // Another key: blue is held back and black now reaches the screen.
    std::vector<Region> blueKey = regions;
    for (Region &r : blueKey) r.Reaches = true;
    DrawAndCheck(bits, PackColor(0, 0, 255), blueKey, graph, "key blue");
}

const MaskKeyRun Runs[] = {{MemImg, 16}, {DirectDraw, 16}, {Direct3D, 16}, {MemImg, 32}, {DirectDraw, 32}, {Direct3D, 32}};

INSTANTIATE_TEST_SUITE_P(Models, MaskKeyColour, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<MaskKeyRun> &info) {
                             return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
                         });

}  // namespace
