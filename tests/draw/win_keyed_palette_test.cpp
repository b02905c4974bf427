// An 8-bit picture whose palette holds the key colour at more than one index: a transparent draw
// leaves out every pixel of the key colour, whatever its index, in every screen model, for the key
// colour the graph was made with and for one given to the graph afterwards.
#include <gtest/gtest.h>

#include <stdint.h>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

class KeyedPalette : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzkeypal"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

const int W = 16, H = 6;

struct Case {
    const char *Name;
    int KeyAtLoad[3];   // the key colour set before the graph is read
    int KeyLater[3];    // given to the graph after it is read; -1: none
    uint32_t Key;       // the key colour in force when drawing
};

// Indexes 0..7 in turn along each row, shifted by the row; the key colours sit at two indexes each
// (black at 0 and 5, magenta at 2 and 7), the other entries are plain colours.
const uint32_t Palette[8] = {0x000000, 0xE02020, 0xFF00FF, 0x20E020, 0xE0E020, 0x000000, 0x20E0E0, 0xFF00FF};
uint8_t IndexAt(int x, int y) { return (uint8_t)((x + y) % 8); }

TEST_F(KeyedPalette, TransparentDrawsLeaveOutTheKeyColourAtEveryIndexInEveryModel)
{
    std::vector<uint32_t> palette(256, 0x808080);
    for (int i = 0; i < 8; i++) palette[i] = Palette[i];
    std::vector<uint8_t> indexes;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) indexes.push_back(IndexAt(x, y));
    ASSERT_TRUE(WriteBmp8("keyed.bmp", W, H, palette, indexes));
    const Case cases[] = {
        {"black key at load", {0, 0, 0}, {-1}, 0x000000},
        {"magenta key at load", {255, 0, 255}, {-1}, 0xFF00FF},
        {"magenta key given to the graph later", {0, 0, 0}, {255, 0, 255}, 0xFF00FF},
    };
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);  // the back screen
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Name);
            SetKeyColor(c.KeyAtLoad[0], c.KeyAtLoad[1], c.KeyAtLoad[2]);
            int graph = ReadGraphFile("keyed.bmp");
            ASSERT_NE(-1, graph);
            if (c.KeyLater[0] >= 0) ASSERT_EQ(0, SetGraphKeyColor(graph, c.KeyLater[0], c.KeyLater[1], c.KeyLater[2]));
            EraseDrawScreen();
            PutBox(0, 0, 200, 100, PackColor(0, 0, 255), 1);
            PutGraph(10, 10, graph, 1);
            PutGraphStretch(40, 10, 40 + 2 * W, 10 + 2 * H, graph, 1);
            Picture p = ReadDrawScreen();
            ASSERT_EQ(640, p.Width);
            // The blue box as the screen holds it.
            const uint32_t back = p.At(5, 5);
            int wrong = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    bool keyed = Palette[IndexAt(x, y)] == c.Key;
                    // (x, y) of the graph drawn as it is, and the top-left pixel of its double.
                    uint32_t seen[2] = {p.At(10 + x, 10 + y), p.At(40 + 2 * x, 10 + 2 * y)};
                    for (uint32_t v : seen)
                        if ((v == back) != keyed && wrong++ < 8)
                            ADD_FAILURE() << "pixel " << x << "," << y << " (index " << (int)IndexAt(x, y) << ") "
                                          << (keyed ? "drawn" : "left out") << ": " << std::hex << v;
                }
            EXPECT_EQ(0, wrong);
            ReleaseGraph(graph, 0);
        }
        EndTestEngine();
    }
}

}  // namespace
