// Four-corner draws and tiled rectangles in the three screen models, against pictures worked
// out here from the corners alone. A quad's corners lie on pixel edges: the graph covers exactly
// the pixels whose centres they enclose, each showing the texel under its centre, and its first
// row lies along the edge from the first corner to the second, whichever way the corners run. The
// copies of a tiled rectangle meet with no seam at any angle, and each shows its first row.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

class QuadCorners : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzquadcorners"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

const uint32_t Red = 0xFF0000;

// The first row red; every other texel its own colour, exact in 5-6-5 and never black.
uint32_t CornerTexel(int x, int y) { return y == 0 ? Red : (uint32_t)(0x40 << 16 | (y * 16) << 8 | (x * 8)); }

uint32_t To565(uint32_t c) { return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31); }

int ChannelDistance(uint32_t a, uint32_t b)
{
    int m = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = abs((int)(a >> shift & 255) - (int)(b >> shift & 255));
        m = d > m ? d : m;
    }
    return m;
}

// Whether a pixel shows the texel expected (black: none). The software models give it exactly in
// 5-6-5. Direct3D keeps textures in its own 16-bit layouts, which can move a channel by a step:
// there the pixel must lie within 24 of the expected texel in every channel, as the model
// agreement allows, and nearer to it than to any other texel of the graph.
bool Agrees(int model, uint32_t got, uint32_t want, int w, int h)
{
    if (model != Direct3D || want == 0 || got == 0) return To565(got) == To565(want);
    int d = ChannelDistance(got, want);
    if (d > 24) return false;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t other = CornerTexel(x, y);
            if (other != want && ChannelDistance(got, other) <= d) return false;
        }
    return true;
}

// A corner order as the linear map that takes the graph's axes onto the screen's: the graph's
// point (u, v) lands at M (u, v), moved so that the picture's top-left lies at the origin.
struct Order {
    const char *Name;
    int M[2][2];
};
const Order Orders[] = {
    {"upright", {{1, 0}, {0, 1}}},
    {"half turn", {{-1, 0}, {0, -1}}},
    {"top-bottom mirror", {{1, 0}, {0, -1}}},
    {"left-right mirror", {{-1, 0}, {0, 1}}},
    {"quarter turn clockwise", {{0, -1}, {1, 0}}},
    {"quarter turn anticlockwise", {{0, 1}, {-1, 0}}},
};

struct Placed {
    int Corners[8];  // PutGraphQuad's corners 1-4: where the graph's top-left, top-right,
                     // bottom-right and bottom-left land
    int Tx, Ty;      // the translation
    int Right, Bottom;
};

Placed Place(const Order &o, int x0, int y0, int w, int h)
{
    const int graph[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    int px[4], py[4], minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
    for (int i = 0; i < 4; i++) {
        px[i] = o.M[0][0] * graph[i][0] + o.M[0][1] * graph[i][1];
        py[i] = o.M[1][0] * graph[i][0] + o.M[1][1] * graph[i][1];
        minX = px[i] < minX ? px[i] : minX, minY = py[i] < minY ? py[i] : minY;
        maxX = px[i] > maxX ? px[i] : maxX, maxY = py[i] > maxY ? py[i] : maxY;
    }
    Placed p;
    p.Tx = x0 - minX, p.Ty = y0 - minY;
    for (int i = 0; i < 4; i++) p.Corners[2 * i] = px[i] + p.Tx, p.Corners[2 * i + 1] = py[i] + p.Ty;
    p.Right = maxX + p.Tx, p.Bottom = maxY + p.Ty;
    return p;
}

// The texel under the centre of pixel (x, y), or black outside the graph: the map is a turn or
// mirror, so its inverse is its transpose.
uint32_t ExpectedAt(const Order &o, const Placed &p, int w, int h, int x, int y)
{
    double dx = x + 0.5 - p.Tx, dy = y + 0.5 - p.Ty;
    double u = o.M[0][0] * dx + o.M[1][0] * dy, v = o.M[0][1] * dx + o.M[1][1] * dy;
    if (u < 0 || v < 0 || u >= w || v >= h) return 0;
    return CornerTexel((int)floor(u), (int)floor(v));
}

TEST_F(QuadCorners, EveryCornerOrderCoversTheEnclosedPixelsWithTheFirstRowOnTheFirstEdge)
{
    const int sizes[][2] = {{16, 16}, {20, 12}};
    for (const auto &size : sizes) {
        char name[32];
        snprintf(name, sizeof(name), "quad%dx%d.bmp", size[0], size[1]);
        ASSERT_TRUE(WriteBmp24(name, size[0], size[1], CornerTexel));
    }
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);
        for (const auto &size : sizes) {
            const int w = size[0], h = size[1];
            char name[32];
            snprintf(name, sizeof(name), "quad%dx%d.bmp", w, h);
            SCOPED_TRACE(name);
            int graph = ReadGraphFile(name);
            ASSERT_NE(-1, graph);
            for (const Order &o : Orders) {
                SCOPED_TRACE(o.Name);
                Placed p = Place(o, 50, 50, w, h);
                const int *c = p.Corners;
                EraseDrawScreen();
                EXPECT_EQ(0, PutGraphQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, 0));
                Picture pic = ReadDrawScreen();
                ASSERT_EQ(640, pic.Width);
                int inside = 0, outside = 0, wrong = 0, firstEdge = 0, firstEdgeRed = 0;
                for (int y = 30; y < 100; y++)
                    for (int x = 30; x < 100; x++) {
                        uint32_t want = ExpectedAt(o, p, w, h, x, y), got = pic.At(x, y);
                        bool in = x >= 50 && y >= 50 && x < p.Right && y < p.Bottom;
                        if (got != 0) ++(in ? inside : outside);
                        if (!Agrees(model, got, want, w, h) && wrong++ < 4)
                            ADD_FAILURE() << "pixel " << x << "," << y << ": expected " << std::hex << want << " got "
                                          << got;
                        // The pixels along the edge from corner 1 to corner 2 show the first row.
                        double dx = x + 0.5 - p.Tx, dy = y + 0.5 - p.Ty;
                        double v = o.M[0][1] * dx + o.M[1][1] * dy, u = o.M[0][0] * dx + o.M[1][0] * dy;
                        if (v > 0 && v < 1 && u > 0 && u < w) {
                            firstEdge++;
                            firstEdgeRed += Agrees(model, got, Red, w, h);
                        }
                    }
                EXPECT_EQ(0, wrong) << "pixels unlike the corner mapping";
                EXPECT_EQ(w * h, inside) << "pixels drawn inside the corners";
                EXPECT_EQ(0, outside) << "pixels drawn outside the corners";
                EXPECT_EQ(w, firstEdge);
                EXPECT_EQ(w, firstEdgeRed) << "red pixels along the first edge";
            }
            ReleaseGraph(graph, 0);
        }
        EndTestEngine();
    }
}

// A tiled rectangle at a set of angles, half turns and three quarter turns among them: no pixel
// of the rectangle stays black, nothing lands outside it, and every copy lying wholly inside shows
// its red first row along the grid line at its top. The grid is n x n copies (n the odd count
// above the diagonal over the copy's side plus two) centred on the rectangle, its axes turned by
// the angle.
TEST_F(QuadCorners, TiledCopiesMeetWithNoSeamAndShowTheirFirstRowAtEveryAngle)
{
    const int side = 16;
    ASSERT_TRUE(WriteBmp24("tile.bmp", side, side, CornerTexel));
    const double pi = 3.14159265358979323846;
    const double angles[] = {0.0, 1.0, 3.0, 3.10, 3.13, pi, 3.15, 3 * pi / 2, 4.0};
    const int L = 100, T = 100, R = 196, B = 196;
    const int n = (int)(sqrt(2.0) * 96 / side + 2) | 1;
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);
        int graph = ReadGraphFile("tile.bmp");
        ASSERT_NE(-1, graph);
        for (double angle : angles) {
            char what[32];
            snprintf(what, sizeof(what), "angle %.4f", angle);
            SCOPED_TRACE(what);
            EraseDrawScreen();
            EXPECT_EQ(0, PutGraphTiledRect(L, T, R, B, 0, 0, 1.0, angle, graph, 0));
            Picture pic = ReadDrawScreen();
            ASSERT_EQ(640, pic.Width);
            int black = 0, outside = 0;
            for (int y = T - 20; y < B + 20; y++)
                for (int x = L - 20; x < R + 20; x++) {
                    bool in = x >= L && x < R && y >= T && y < B;
                    if (in && pic.At(x, y) == 0) black++;
                    if (!in && pic.At(x, y) != 0) outside++;
                }
            EXPECT_EQ(0, black) << "black pixels of " << (R - L) * (B - T);
            EXPECT_EQ(0, outside) << "pixels drawn outside the rectangle";
            // Grid units of a pixel centre: s across the copies, t down them, 0 at the grid's
            // first corner. A red pixel within an eighth of a copy of a line t = j counts for the
            // copy below that line.
            const double ca = cos(angle), sa = sin(angle), cx = (L + R) / 2.0, cy = (T + B) / 2.0;
            std::vector<int> red((size_t)n * n, 0);
            for (int y = T; y < B; y++)
                for (int x = L; x < R; x++) {
                    if (To565(pic.At(x, y)) != To565(Red)) continue;
                    double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                    double s = (dx * ca + dy * sa) / side + n / 2.0, t = (-dx * sa + dy * ca) / side + n / 2.0;
                    long j = lround(t);
                    if (fabs(t - j) > 0.125) continue;
                    long i = (long)floor(s);
                    if (i >= 0 && i < n && j >= 0 && j < n) red[(size_t)j * n + i]++;
                }
            int whole = 0;
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) {
                    bool inRect = true;
                    for (int k = 0; k < 4; k++) {
                        double s = i + (k & 1) - n / 2.0, t = j + (k >> 1) - n / 2.0;
                        double px = cx + side * (s * ca - t * sa), py = cy + side * (s * sa + t * ca);
                        inRect = inRect && px >= L + 1 && px <= R - 1 && py >= T + 1 && py <= B - 1;
                    }
                    if (!inRect) continue;
                    whole++;
                    EXPECT_GE(red[(size_t)j * n + i], side / 2) << "red pixels of the copy in column " << i << ", row " << j;
                }
            EXPECT_GT(whole, 0) << "copies wholly inside the rectangle";
        }
        ReleaseGraph(graph, 0);
        EndTestEngine();
    }
}

}  // namespace
