// Texture coordinates of polygon lists span the graph drawn, whatever its size: u and v from 0 to
// 1 cover the whole graph and nothing more, in every screen model, for 2-D strips, fans and
// lists, for 3-D lists and for a part cut out of a larger graph. Sides that are not powers of two
// matter most: the 3-D device keeps such a graph in a larger texture.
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

namespace {

const uint32_t Background = 0x404040;
// The graph's four quarters, told apart by colour.
const uint32_t Quarters[4] = {0xF02020, 0x20F020, 0x2020F0, 0xF0F020};

// The picture of a w x h graph: its quarters split at w / 2 and h / 2. A cut-out case places that
// picture at (CutX, CutY) of a larger grey one.
int PictureW, PictureH, CutX, CutY;
uint32_t QuarterOf(double x, double y, int w, int h) { return Quarters[(x >= w / 2.0 ? 1 : 0) + (y >= h / 2.0 ? 2 : 0)]; }
uint32_t GraphPixel(int x, int y)
{
    x -= CutX, y -= CutY;
    if (x < 0 || y < 0 || x >= PictureW || y >= PictureH) return 0x808080;
    return QuarterOf(x + 0.5, y + 0.5, PictureW, PictureH);
}

// Within 12 per channel: what a 16-bit screen keeps of a colour.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 12) return false;
    return true;
}

enum ListKind { STRIP, FAN, LIST, LIST_3D };

struct SpanCase {
    const char *What;
    int W, H;     // the graph's size
    int Cut;      // 1: a w x h part cut out at (20, 12) of a graph 40 wider and 30 higher; 2: the
                  // second of two w x h cells side by side, read as a division
    ListKind Kind;
    double X0, Y0, X1, Y1;  // the rectangle drawn (screen pixels; the 3-D list lies at z = 0)
    float U0, U1, V0, V1;   // texture coordinates at its left, right, top and bottom
};

const SpanCase Cases[] = {
    {"48 x 40, strip", 48, 40, 0, STRIP, 20, 20, 220, 120, 0, 1, 0, 1},
    {"48 x 40, fan", 48, 40, 0, FAN, 300, 60, 560, 300, 0, 1, 0, 1},
    {"48 x 40, list", 48, 40, 0, LIST, 40, 200, 280, 420, 0, 1, 0, 1},
    {"48 x 40, 3-D list", 48, 40, 0, LIST_3D, 200, 140, 440, 340, 0, 1, 0, 1},
    {"48 x 40, strip over its right half", 48, 40, 0, STRIP, 100, 100, 400, 300, 0.5f, 1, 0, 1},
    {"48 x 40, fan over its middle", 48, 40, 0, FAN, 100, 100, 400, 300, 0.25f, 0.75f, 0.25f, 0.75f},
    {"100 x 30, strip", 100, 30, 0, STRIP, 30, 50, 610, 250, 0, 1, 0, 1},
    {"100 x 30, fan", 100, 30, 0, FAN, 30, 250, 610, 450, 0, 1, 0, 1},
    {"48 x 40 cut out of 88 x 70, strip", 48, 40, 1, STRIP, 20, 20, 220, 120, 0, 1, 0, 1},
    {"48 x 40 cut out of 88 x 70, fan", 48, 40, 1, FAN, 300, 60, 560, 300, 0, 1, 0, 1},
    {"64 x 64, strip", 64, 64, 0, STRIP, 20, 20, 220, 220, 0, 1, 0, 1},
    {"64 x 64, fan", 64, 64, 0, FAN, 300, 60, 560, 300, 0, 1, 0, 1},
    {"48 x 40, second cell of a division, strip", 48, 40, 2, STRIP, 20, 20, 220, 120, 0, 1, 0, 1},
    {"48 x 40, second cell of a division, 3-D list", 48, 40, 2, LIST_3D, 200, 140, 440, 340, 0, 1, 0, 1},
    {"48 x 40, second cell of a division, fan over its middle", 48, 40, 2, FAN, 100, 100, 400, 300, 0.25f, 0.75f, 0.25f, 0.75f},
    {"600 x 300, strip", 600, 300, 0, STRIP, 20, 20, 620, 460, 0, 1, 0, 1},
    {"600 x 300, 3-D list", 600, 300, 0, LIST_3D, 200, 140, 440, 340, 0, 1, 0, 1},
    {"300 x 600 cut out of 340 x 630, strip", 300, 600, 1, STRIP, 20, 20, 620, 460, 0, 1, 0, 1},
};

// Draws the case's rectangle as two triangles of its kind.
int DrawCase(const SpanCase &k, int graph)
{
    // Corners top-left, top-right, bottom-right, bottom-left.
    const double xs[4] = {k.X0, k.X1, k.X1, k.X0}, ys[4] = {k.Y0, k.Y0, k.Y1, k.Y1};
    const float us[4] = {k.U0, k.U1, k.U1, k.U0}, vs[4] = {k.V0, k.V0, k.V1, k.V1};
    auto v2 = [&](int i) { return GraphVertex2D{(float)xs[i], (float)ys[i], us[i], vs[i], 255, 255, 255, 255}; };
    if (k.Kind == STRIP) {
        GraphVertex2D v[4] = {v2(0), v2(1), v2(3), v2(2)};
        return PutGraphPrimitive(v, 4, 5, graph, 0);
    }
    if (k.Kind == FAN) {
        GraphVertex2D v[4] = {v2(0), v2(1), v2(2), v2(3)};
        return PutGraphPrimitive(v, 4, 6, graph, 0);
    }
    if (k.Kind == LIST) {
        GraphVertex2D v[6] = {v2(0), v2(1), v2(3), v2(1), v2(2), v2(3)};
        return PutGraphTriangles(v, 2, graph, 0);
    }
    // Under the default camera y runs up: the world point (x, 480 - y) lies near screen pixel (x, y).
    auto v3 = [&](int i) { return GraphVertex3D{(float)xs[i], (float)(480 - ys[i]), 0, 255, 255, 255, 255, us[i], vs[i]}; };
    GraphVertex3D v[6] = {v3(0), v3(1), v3(3), v3(1), v3(2), v3(3)};
    return PutGraphTriangles3D(v, 2, graph, 0);
}

class PolygonTextureSpan : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzspan");
        ASSERT_TRUE(StartInModel(GetParam(), 640, 480));
        POINT origin = ClientOrigin();
        ASSERT_TRUE(origin.x != 0 || origin.y != 0) << "the client area starts at the desktop's corner";
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

TEST_P(PolygonTextureSpan, CoordinatesZeroToOneSpanTheWholeGraph)
{
    ASSERT_EQ(0, SetDefaultCamera());
    for (const SpanCase &k : Cases) {
        SCOPED_TRACE(k.What);
        PictureW = k.W, PictureH = k.H;
        CutX = k.Cut == 1 ? 20 : k.Cut == 2 ? k.W : 0, CutY = k.Cut == 1 ? 12 : 0;
        char file[64];
        snprintf(file, sizeof file, "span%dx%d_%d.bmp", k.W, k.H, k.Cut);
        ASSERT_TRUE(WriteBmp24(file, k.W + (k.Cut == 1 ? 40 : k.Cut == 2 ? k.W : 0), k.H + (k.Cut == 1 ? 30 : 0), GraphPixel));
        int cells[2] = {-1, -1};
        if (k.Cut == 2) ASSERT_EQ(0, ReadDivGraphFile(file, 2, 2, 1, k.W, k.H, cells));
        int whole = k.Cut == 2 ? cells[0] : ReadGraphFile(file);
        ASSERT_NE(-1, whole);
        int graph = k.Cut == 1 ? CutOutGraph(CutX, CutY, k.W, k.H, whole) : k.Cut == 2 ? cells[1] : whole;
        ASSERT_NE(-1, graph);
        // A 3-D list is checked where the engine's camera puts its corners.
        SpanCase at = k;
        if (k.Kind == LIST_3D) {
            double *edges[2][2] = {{&at.X0, &at.Y0}, {&at.X1, &at.Y1}};
            for (int i = 0; i < 2; i++) {
                Vector3 p = {(float)(i ? k.X1 : k.X0), (float)(480 - (i ? k.Y1 : k.Y0)), 0};
                float sx = 0, sy = 0;
                ASSERT_EQ(0, ProjectToScreen(&p, &sx, &sy));
                *edges[i][0] = sx, *edges[i][1] = sy;
            }
            ASSERT_LT(at.X0 + 100, at.X1);
            ASSERT_LT(at.Y0 + 100, at.Y1);
        }
        PutBoxFilled(0, 0, 640, 480, PackColor(0x40, 0x40, 0x40));
        ASSERT_EQ(0, DrawCase(k, graph));
        Picture shot = ReadDrawScreen();
        ASSERT_EQ(640, shot.Width);
        ASSERT_EQ(480, shot.Height);

        // Every pixel whose centre lies in the rectangle by more than a pixel and a half shows
        // the graph's colour at its texture coordinates (where that colour stays the same for two
        // pixels around it); every pixel further than that outside shows the background.
        int drawn = 0, missing = 0, outside = 0, wrong = 0;
        std::string first;
        auto expectedAt = [&](double px, double py) {
            double u = k.U0 + (k.U1 - k.U0) * (px - at.X0) / (at.X1 - at.X0);
            double v = k.V0 + (k.V1 - k.V0) * (py - at.Y0) / (at.Y1 - at.Y0);
            return QuarterOf(u * k.W, v * k.H, k.W, k.H);
        };
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                double px = x + 0.5, py = y + 0.5;
                uint32_t got = shot.At(x, y);
                bool isDrawn = !Near(got, Background);
                drawn += isDrawn;
                bool inside = px > at.X0 + 1.5 && px < at.X1 - 1.5 && py > at.Y0 + 1.5 && py < at.Y1 - 1.5;
                bool away = px < at.X0 - 1.5 || px > at.X1 + 1.5 || py < at.Y0 - 1.5 || py > at.Y1 + 1.5;
                if (away && isDrawn) outside++;
                if (!inside) continue;
                if (!isDrawn) {
                    missing++;
                    continue;
                }
                uint32_t want = expectedAt(px, py);
                if (want != expectedAt(px - 2, py) || want != expectedAt(px + 2, py) || want != expectedAt(px, py - 2) ||
                    want != expectedAt(px, py + 2))
                    continue;
                if (!Near(got, want) && wrong++ == 0) {
                    char text[120];
                    snprintf(text, sizeof text, " first (%d, %d) is %06X, expected %06X", x, y, (unsigned)got,
                             (unsigned)want);
                    first = text;
                }
            }
        EXPECT_EQ(0, missing) << "pixels inside the rectangle not drawn (" << drawn << " drawn)";
        EXPECT_EQ(0, outside) << "pixels drawn outside the rectangle";
        EXPECT_EQ(0, wrong) << "pixels of another part of the graph;" << first;
        if (graph != whole) ReleaseGraphNoLog(graph);
        ReleaseGraphNoLog(whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PolygonTextureSpan, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
