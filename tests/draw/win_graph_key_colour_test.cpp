// A graph's key colour in every screen model and at both screen depths: a graph drawn with trans 1
// leaves its key-coloured pixels out, so the ground shows there, whether it is drawn plainly,
// turned, stretched or as a divided cell, for a bright key and for black, and for a key given to
// the graph after its pixels are in. On a 32-bit screen a
// stored pixel carries bits that are no colour; they must not make a key pixel something else.
// The 32-bit runs need a 32-bit desktop (the deep-screen run gives one).
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/graph_pixels.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

const int Width = 640, Height = 480;
const uint32_t Ground = 0x646464;  // (100, 100, 100), alike at both depths

// The key colour the current file is made for; the file's pixels: a 5-pixel checker of the key
// and (40, 160, 220), with a (200, 40, 40) column at the left so that turns show.
uint32_t FileKey = 0;
uint32_t Checker(int x, int y)
{
    if (x < 3) return 0xC82828;
    return (x / 5 + y / 5) % 2 ? 0x28A0DC : FileKey;
}

struct GraphKeyRun {
    int Model, Bits;
};

class GraphKeyColour : public ::testing::TestWithParam<GraphKeyRun> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzgraphkey"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

bool Shows(uint32_t got, uint32_t want, int bits) { return ChannelDistance(got, want) <= (bits == 16 ? 8 : 0); }

// One draw: where it lands and which file pixel each screen pixel shows.
struct Draw {
    const char *What;
    int X, Y, W, H;
    void (*Source)(int dx, int dy, int *sx, int *sy);
};

void Plain(int dx, int dy, int *sx, int *sy) { *sx = dx, *sy = dy; }
void Turned(int dx, int dy, int *sx, int *sy) { *sx = 39 - dx, *sy = dy; }
void Doubled(int dx, int dy, int *sx, int *sy) { *sx = dx / 2, *sy = dy / 2; }
void LastCell(int dx, int dy, int *sx, int *sy) { *sx = 20 + dx, *sy = 20 + dy; }

const Draw Draws[] = {
    {"a plain draw", 20, 20, 40, 40, Plain},
    {"a turned draw", 100, 20, 40, 40, Turned},
    {"a draw stretched twice", 180, 20, 80, 80, Doubled},
    {"a divided cell", 300, 20, 20, 20, LastCell},
};

TEST_P(GraphKeyColour, KeyPixelsShowTheGround)
{
    const int model = GetParam().Model, bits = GetParam().Bits;
    if (bits != 16 && DesktopColorBits() != bits)
        GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
    ASSERT_TRUE(StartInModel(model, Width, Height, bits));
    ASSERT_EQ(bits, GetScreenColorBits());
    ASSERT_EQ(0, SelectDrawScreen(-2));
    // The file's key colour, and the key the graphs get: the one set before reading, or (the
    // last case) one given to the graphs after their pixels are in.
    struct KeyCase {
        uint32_t File, Key;
        bool Later;
    };
    const KeyCase cases[] = {
        {0xFFFF00, 0xFFFF00, false}, {0x000000, 0x000000, false}, {0xFF00FF, 0xFF00FF, false}, {0xFFFF00, 0x28A0DC, true}};
    for (const KeyCase &kc : cases) {
        const uint32_t key = kc.Key;
        FileKey = kc.File;
        std::string name = "key" + std::to_string(kc.File) + ".bmp";
        ASSERT_TRUE(WriteBmp24(name, 40, 40, Checker));
        ASSERT_EQ(0, SetKeyColor((kc.File >> 16) & 255, (kc.File >> 8) & 255, kc.File & 255));
        int graph = ReadGraphFile(name.c_str());
        ASSERT_NE(-1, graph);
        int cells[4];
        ASSERT_EQ(0, ReadDivGraphFile(name.c_str(), 4, 2, 2, 20, 20, cells));
        if (kc.Later) {
            ASSERT_EQ(0, SetGraphKeyColor(graph, (key >> 16) & 255, (key >> 8) & 255, key & 255));
            ASSERT_EQ(0, SetGraphKeyColor(cells[3], (key >> 16) & 255, (key >> 8) & 255, key & 255));
        }
        SetBlendMode(0, 255);
        PutBoxFilled(0, 0, Width, Height, PackColor(100, 100, 100));
        PutGraph(Draws[0].X, Draws[0].Y, graph, 1);
        PutGraphTurn(Draws[1].X, Draws[1].Y, graph, 1);
        PutGraphStretch(Draws[2].X, Draws[2].Y, Draws[2].X + 80, Draws[2].Y + 80, graph, 1);
        PutGraph(Draws[3].X, Draws[3].Y, cells[3], 1);
        Picture p = ReadDrawScreen();
        ASSERT_EQ(Width, p.Width) << "the back screen could not be read";
        for (const Draw &d : Draws) {
            int wrong = 0, firstX = -1, firstY = -1;
            uint32_t firstGot = 0, firstWant = 0;
            for (int dy = 0; dy < d.H; dy++)
                for (int dx = 0; dx < d.W; dx++) {
                    int sx, sy;
                    d.Source(dx, dy, &sx, &sy);
                    uint32_t drawn = Checker(sx, sy);
                    uint32_t want = drawn == key ? Ground : drawn;
                    uint32_t got = p.At(d.X + dx, d.Y + dy);
                    if (Shows(got, want, bits)) continue;
                    if (!wrong++) firstX = dx, firstY = dy, firstGot = got, firstWant = want;
                }
            EXPECT_EQ(0, wrong) << "key " << std::hex << key << ", " << d.What << ": " << std::dec << wrong
                                << " pixels differ; first at (" << firstX << ", " << firstY << "): " << std::hex
                                << firstGot << " where " << firstWant;
        }
        ReleaseGraphNoLog(graph);
        for (int c : cells) ReleaseGraphNoLog(c);
    }
}

const GraphKeyRun Runs[] = {{MemImg, 16}, {DirectDraw, 16}, {Direct3D, 16}, {MemImg, 32}, {DirectDraw, 32}, {Direct3D, 32}};

INSTANTIATE_TEST_SUITE_P(Models, GraphKeyColour, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<GraphKeyRun> &info) {
                             return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
                         });

}  // namespace
