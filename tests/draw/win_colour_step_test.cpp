// Colour arithmetic to the step, in every screen model on a 16-bit screen: a graph drawn with
// full-bright vertex colours or at a full level keeps its texels as they are, and a level's blend
// gives the rule's value to the nearest step of the screen's channels (5 bits red and blue,
// 6 bits green):
//   alpha    ground + (graph - ground) x level / 255
//   add      ground + graph x level / 255, at most full
// with every channel taken as a fraction of its full value. The cases avoid values half way
// between two steps, so that the nearest step is plain, and grounds whose lowest bits the packed
// add would combine.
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

namespace {

const int Width = 640, Height = 480;
const int Full[3] = {31, 63, 31};  // red, green, blue steps of the 16-bit screen

// The fields of a 16-bit screen value, red, green, blue.
void Fields(int value, int f[3])
{
    f[0] = (value >> 11) & 31;
    f[1] = (value >> 5) & 63;
    f[2] = value & 31;
}

// The ways a graph is drawn, each over the 40 x 40 square at (x, y).
enum DrawKind { PLAIN, STRETCHED, QUAD, ROTATED, TRIANGLES_2D, TRIANGLES_3D, BILLBOARD, DRAW_KINDS };
const char *const DrawNames[DRAW_KINDS] = {"PutGraph",          "PutGraphStretch",     "PutGraphQuad",
                                           "PutGraphRotate",    "PutGraphTriangles",   "PutGraphTriangles3D",
                                           "PutBillboard"};

void DrawGraph(DrawKind kind, int graph, int x, int y)
{
    // The graph is 40 x 40; the stretched and turned draws cover the same square.
    float l = (float)x, t = (float)y, r = (float)(x + 40), b = (float)(y + 40);
    switch (kind) {
    case PLAIN: EXPECT_EQ(0, PutGraph(x, y, graph, 0)); break;
    case STRETCHED: EXPECT_EQ(0, PutGraphStretch(x - 4, y - 4, x + 44, y + 44, graph, 0)); break;
    case QUAD: EXPECT_EQ(0, PutGraphQuad(x, y, x + 40, y, x + 40, y + 40, x, y + 40, graph, 0)); break;
    case ROTATED: EXPECT_EQ(0, PutGraphRotate(x + 20, y + 20, 1.0, 3.14159265 / 2, graph, 0, 0)); break;
    case TRIANGLES_2D: {
        GraphVertex2D v[6] = {{l, t, 0, 0, 255, 255, 255, 255}, {r, t, 1, 0, 255, 255, 255, 255},
                              {l, b, 0, 1, 255, 255, 255, 255}, {r, t, 1, 0, 255, 255, 255, 255},
                              {r, b, 1, 1, 255, 255, 255, 255}, {l, b, 0, 1, 255, 255, 255, 255}};
        EXPECT_EQ(0, PutGraphTriangles(v, 2, graph, 0));
        break;
    }
    case TRIANGLES_3D: {
        auto v = [](float px, float py, float u, float w) { return GraphVertex3D{px, py, 0, 255, 255, 255, 255, u, w}; };
        GraphVertex3D q[6] = {v(l, Height - t, 0, 0), v(r, Height - t, 1, 0), v(l, Height - b, 0, 1),
                              v(r, Height - t, 1, 0), v(r, Height - b, 1, 1), v(l, Height - b, 0, 1)};
        EXPECT_EQ(0, PutGraphTriangles3D(q, 2, graph, 0));
        break;
    }
    case BILLBOARD: EXPECT_EQ(0, PutBillboard(l + 20, Height - (t + 20), 0, graph, 0)); break;
    default: break;
    }
}

struct Blend {
    const char *What;
    int Kind, Level;
    int Ground[3];  // 8-bit colour of the ground box
};

// The rule's value of one channel in steps (not rounded): ground and graph in steps.
double RuleSteps(const Blend &b, int ground, int graph, int full)
{
    double g = ground, s = graph, l = b.Level / 255.0;
    switch (b.Kind) {
    case 0: return s;
    case 1: return g + (s - g) * l;
    case 2: return fmin(full, g + s * l);
    }
    return -1;
}

class ColourStep : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzstep");
        ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
        // The selection's camera shows the plane z = 0 pixel for pixel, y upwards.
        ASSERT_EQ(0, SelectDrawScreen(-2));
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    // The graph's texel as the screen holds it: the graph put plainly onto black.
    void PlainTexel(int graph, int f[3])
    {
        EXPECT_EQ(0, SetBlendMode(0, 255));
        EXPECT_EQ(0, PutBoxFilled(0, 0, 60, 60, PackColor(0, 0, 0)));
        EXPECT_EQ(0, PutGraph(10, 10, graph, 0));
        Fields(GetScreenPixel(30, 30), f);
    }
    // Draws the graph in each way over its ground and checks the 20 x 20 middle of the square
    // against the rule.
    void Check(int graph, const Blend &b)
    {
        int texel[3];
        PlainTexel(graph, texel);
        for (int k = 0; k < DRAW_KINDS; k++) {
            int x = 40 + 80 * (k % 7), y = 100;
            EXPECT_EQ(0, SetBlendMode(0, 255));
            EXPECT_EQ(0, PutBoxFilled(x - 10, y - 10, x + 50, y + 50, PackColor(b.Ground[0], b.Ground[1], b.Ground[2])));
            int ground[3];
            Fields(GetScreenPixel(x - 5, y - 5), ground);
            EXPECT_EQ(0, SetBlendMode(b.Kind, b.Level));
            DrawGraph((DrawKind)k, graph, x, y);
            EXPECT_EQ(0, SetBlendMode(0, 255));
            int wrong = 0;
            std::string first;
            for (int py = y + 10; py < y + 30; py++)
                for (int px = x + 10; px < x + 30; px++) {
                    int got[3];
                    Fields(GetScreenPixel(px, py), got);
                    bool ok = true;
                    char text[160];
                    int n = snprintf(text, sizeof text, "(%d, %d): ", px, py);
                    for (int c = 0; c < 3; c++) {
                        double want = RuleSteps(b, ground[c], texel[c], Full[c]);
                        ok = ok && fabs(got[c] - want) < 0.5;
                        n += snprintf(text + n, sizeof text - n, "%d for %.2f ", got[c], want);
                    }
                    if (!ok && wrong++ == 0) first = text;
                }
            EXPECT_EQ(0, wrong) << b.What << ", " << DrawNames[k] << "; first " << first;
        }
    }
};

// A white graph and a coloured one, from 24-bit files.
TEST_P(ColourStep, LevelsAndFullBrightVerticesKeepTheRule)
{
    ASSERT_TRUE(WriteBmp24("white.bmp", 40, 40, [](int, int) { return 0xFFFFFFu; }));
    ASSERT_TRUE(WriteBmp24("colour.bmp", 40, 40, [](int, int) { return 0xF0D030u; }));
    int white = ReadGraphFile("white.bmp"), colour = ReadGraphFile("colour.bmp");
    ASSERT_NE(-1, white);
    ASSERT_NE(-1, colour);
    // Levels whose products land far from half a step for both channel sizes: 96 gives 11.67 and
    // 23.72 steps of white, 64 gives 7.78 and 15.81.
    const Blend blends[] = {
        {"no blend", 0, 255, {0, 0, 0}},
        {"alpha at 255", 1, 255, {0, 0, 0}},
        {"add at 255 over black", 2, 255, {0, 0, 0}},
        {"add at 96 over black", 2, 96, {0, 0, 0}},
        {"add at 64 over dark grey", 2, 64, {64, 64, 64}},
        {"alpha at 96 over black", 1, 96, {0, 0, 0}},
        {"alpha at 64 over grey", 1, 64, {160, 160, 160}},
        {"alpha at 150 over black", 1, 150, {0, 0, 0}},
    };
    for (const Blend &b : blends) {
        SCOPED_TRACE("white");
        Check(white, b);
    }
    // (240, 208, 48): full-bright vertices and plain draws keep it as PutGraph does.
    for (const Blend &b : {blends[0], blends[1]}) {
        SCOPED_TRACE("(240, 208, 48)");
        Check(colour, b);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ColourStep, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
