// A four-corner draw with a corner above the screen, added over black: every pixel it covers is
// added once, in every screen model. A triangle of the quad whose top corner lies above row 0 and
// whose middle corner lies on its left side takes up the middle corner's row a second time; the
// pixels there must not be added again.
#include <gtest/gtest.h>

#include <stdint.h>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

class QuadBlendOnce : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzquadonce"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// Grey 0x40 in every channel: exact in 5-6-5, and one add of it over black stays far below two.
const uint32_t Grey = 0x404040;

struct QuadCase {
    const char *Name;
    int C[8];  // corners 1 to 4 of PutGraphQuad: top-left, top-right, bottom-right, bottom-left
};

TEST_F(QuadBlendOnce, CornersAboveTheScreenAddEveryPixelOnceInEveryModel)
{
    ASSERT_TRUE(WriteBmp24("grey.bmp", 16, 16, [](int, int) -> uint32_t { return Grey; }));
    const QuadCase cases[] = {
        // The first triangle's left side turns at the top-left corner (row 5).
        {"top-right corner at row -3", {2, 5, 30, -3, 30, 20, 2, 20}},
        // Both triangles' left sides turn below row 0 (rows 2 and 12), and the picture is larger.
        {"top-right corner at row -3, both triangles turning", {4, 2, 28, -3, 32, 26, 2, 12}},
        {"top-right corner at row -40, larger", {10, 30, 120, -40, 130, 90, 6, 70}},
    };
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);  // the back screen
        int graph = ReadGraphFile("grey.bmp");
        ASSERT_NE(-1, graph);
        for (const QuadCase &c : cases) {
            SCOPED_TRACE(c.Name);
            for (int useFloat = 0; useFloat < 2; useFloat++) {
                SCOPED_TRACE(useFloat ? "PutGraphQuadF" : "PutGraphQuad");
                EraseDrawScreen();
                SetBlendMode(2, 255);  // add
                const int *q = c.C;
                if (useFloat)
                    PutGraphQuadF((float)q[0], (float)q[1], (float)q[2], (float)q[3], (float)q[4], (float)q[5],
                                  (float)q[6], (float)q[7], graph, 0);
                else
                    PutGraphQuad(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], graph, 0);
                SetBlendMode(0, 255);
                Picture p = ReadDrawScreen();
                ASSERT_EQ(640, p.Width);
                int drawn = 0, twice = 0;
                for (int y = 0; y < 160; y++)
                    for (int x = 0; x < 160; x++) {
                        uint32_t v = p.At(x, y);
                        if (v == 0) continue;
                        drawn++;
                        // Each channel of one add is 0x40; two adds give 0x80.
                        if ((v >> 16 & 255) > 0x60 || (v >> 8 & 255) > 0x60 || (v & 255) > 0x60) {
                            if (twice++ < 4) ADD_FAILURE() << "pixel " << x << "," << y << " added twice: " << std::hex << v;
                        }
                    }
                EXPECT_GT(drawn, 100);
                EXPECT_EQ(0, twice);
            }
        }
        ReleaseGraph(graph, 0);
        EndTestEngine();
    }
}

}  // namespace
