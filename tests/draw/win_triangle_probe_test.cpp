// Triangles and four-corner draws whose edges run a very long way above and below the screen:
// each row of the screen must be filled between the edges' true positions at that row, however
// far the corners are and however shallow the edges' slope, on memory-image screens, on
// DirectDraw surfaces and on the Direct3D device with a 2-D graph.
#include "support/draw_fixture.h"

#include <math.h>
#include <stdlib.h>
#include <string>

#include "support/engine_internal.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/shapes.h"

namespace {

const int Width = 640, Height = 480;

// A convex outline of corners (X, Y) in pixels; a pixel counts as covered when its own
// coordinates lie inside the outline (the corners name pixel centres, as the pixels do).
struct Outline {
    int Count;
    double X[4], Y[4];
    // Left and right ends of the outline on row y; false when the row misses it.
    bool Span(double y, double *l, double *r) const
    {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < Count; i++) {
            int j = (i + 1) % Count;
            double y0 = Y[i], y1 = Y[j];
            if ((y < y0 && y < y1) || (y > y0 && y > y1) || y0 == y1) continue;
            double x = X[i] + (X[j] - X[i]) * (y - y0) / (y1 - y0);
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
        *l = lo, *r = hi;
        return lo <= hi;
    }
};

// Counts pixels drawn where the outline is not, or missing where it is, leaving out every pixel
// within margin pixels (along its row) of an edge.
int WrongPixels(const std::string &what, const std::vector<uint16_t> &got, const Outline &o, double margin)
{
    int wrong = 0;
    for (int y = 0; y < Height; y++) {
        double l, r;
        bool on = o.Span(y, &l, &r);
        for (int x = 0; x < Width; x++) {
            bool drawn = got[(size_t)y * Width + x] != 0;
            bool inside = on && x > l + margin && x < r - margin;
            bool outside = !on || x < l - margin || x > r + margin;
            if ((drawn && outside) || (!drawn && inside)) {
                if (wrong++ < 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") " << (drawn ? "drawn" : "missing")
                                  << ", the row runs from " << l << " to " << r;
            }
        }
    }
    return wrong;
}

struct TriangleProbeTest : DrawTest {
    void CheckLongEdges(int model);
};

struct LongCase {
    const char *What;
    int Count;
    int X[4], Y[4];
};

// model: 0 memory images, 1 surfaces, 2 the Direct3D device. Flat triangles (PutTriangle) and
// four-corner draws of a plain 2-D graph (PutGraphQuad, PutGraphQuadF) whose corners lie up to a
// thousand million pixels above and below the screen, so that the edges cross the screen at a slope of a
// few pixels in a thousand million rows.
void TriangleProbeTest::CheckLongEdges(int model)
{
    ASSERT_TRUE(Start(model == 0));
    if (model == 2 && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    std::vector<uint32_t> white(16, 0xFFFFFF);
    int graph = GraphFromXrgbPixels(4, 4, white.data(), 0);
    ASSERT_NE(-1, graph);
    const std::vector<LongCase> triangles = {
        // The left edge upright at x 100, the right one from 100 to 500: at the screen it
        // lies near x 300.
        {"wedge from far above to far below", 3, {100, 500, 100}, {-1000000000, 1000000000, 1000000000}},
        // The middle corner on the screen: the right side turns there.
        {"middle corner on the screen", 3, {320, 600, 320}, {-1000000000, 240, 1000000000}},
        // The middle corner far below: the rows reached run down the first right edge.
        {"middle corner far below", 3, {50, 50, 600}, {-1000000000, 900000000, 1000000000}},
        // A thinner sweep: at the screen the right edge lies some 40 pixels right of the left.
        {"shallow sweep of 80 pixels", 3, {200, 280, 200}, {-100000000, 100000000, 100000000}},
    };
    const std::vector<LongCase> quads = {
        // Corners top-left, top-right, bottom-right, bottom-left.
        {"trapezoid from far above to far below", 4, {100, 101, 500, 100}, {-1000000000, -1000000000, 1000000000, 1000000000}},
        {"slanted band", 4, {0, 40, 640, 600}, {-2000000000, -2000000000, 2000000000, 2000000000}},
    };
    unsigned white16 = (unsigned)PackColorUnlocked(255, 255, 255);
    for (int kind = 0; kind < 3; kind++)
        for (const LongCase &k : kind ? quads : triangles) {
            std::string what = std::string(kind == 2 ? "PutGraphQuadF, " : kind ? "PutGraphQuad, " : "PutTriangle, ") + k.What;
            int result = -5;
            std::vector<uint16_t> got = DrawFrame([&] {
                if (kind == 2)
                    result = PutGraphQuadFUnlocked((float)k.X[0], (float)k.Y[0], (float)k.X[1], (float)k.Y[1], (float)k.X[2],
                                                   (float)k.Y[2], (float)k.X[3], (float)k.Y[3], graph, 0);
                else if (kind)
                    result = PutGraphQuadUnlocked(k.X[0], k.Y[0], k.X[1], k.Y[1], k.X[2], k.Y[2], k.X[3], k.Y[3], graph, 0);
                else
                    result = PutTriangleUnlocked(k.X[0], k.Y[0], k.X[1], k.Y[1], k.X[2], k.Y[2], white16, 1);
            });
            EXPECT_EQ(0, result) << what;
            ASSERT_EQ((size_t)Width * Height, got.size()) << what;
            Outline o = {k.Count, {}, {}};
            for (int i = 0; i < k.Count; i++) o.X[i] = k.X[i], o.Y[i] = k.Y[i];
            EXPECT_EQ(0, WrongPixels(what, got, o, 2.0)) << what;
        }
    ApiLockScope lock;
    ReleaseGraphNoLogUnlocked(graph);
}

TEST_F(TriangleProbeTest, LongEdgesOnMemoryImageScreens) { CheckLongEdges(0); }
TEST_F(TriangleProbeTest, LongEdgesOnDirectDrawSurfaces) { CheckLongEdges(1); }
TEST_F(TriangleProbeTest, LongEdgesOnTheDirect3DDevice) { CheckLongEdges(2); }

}  // namespace

namespace {

struct TurnedScaleProbeTest : DrawTest {
    void CheckHugeScales(int model);
};

// A 64 x 64 graph of one colour turned about the screen's centre at scales from ten thousand to
// ten million, plainly and mirrored: the graph then reaches hundreds of thousands to hundreds of
// millions of pixels past every side of the screen, so every pixel of the screen
// shows it.
void TurnedScaleProbeTest::CheckHugeScales(int model)
{
    ASSERT_TRUE(Start(model == 0));
    if (model == 2 && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    std::vector<uint32_t> pixels(64 * 64, 0x40C080);
    int graph = GraphFromXrgbPixels(64, 64, pixels.data(), 0);
    ASSERT_NE(-1, graph);
    for (int turn = 0; turn < 2; turn++)
        for (double scale : {1e4, 1e5, 1e6, 1e7})
            for (double angle : {0.3, 2.0}) {
                std::string what = "scale " + std::to_string(scale) + " at angle " + std::to_string(angle) +
                                   (turn ? ", turned" : "");
                int result = -5;
                std::vector<uint16_t> got = DrawFrame([&] { result = PutGraphRotateUnlocked(320, 240, scale, angle, graph, 0, turn); });
                EXPECT_EQ(0, result) << what;
                ASSERT_EQ((size_t)Width * Height, got.size()) << what;
                int missing = 0;
                for (int y = 0; y < Height; y++)
                    for (int x = 0; x < Width; x++)
                        if (got[(size_t)y * Width + x] == 0 && missing++ < 2)
                            ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") missing";
                EXPECT_EQ(0, missing) << what << ": pixels of the screen left empty";
            }
    ApiLockScope lock;
    ReleaseGraphNoLogUnlocked(graph);
}

TEST_F(TurnedScaleProbeTest, HugeScalesOnMemoryImageScreens) { CheckHugeScales(0); }
TEST_F(TurnedScaleProbeTest, HugeScalesOnDirectDrawSurfaces) { CheckHugeScales(1); }
TEST_F(TurnedScaleProbeTest, HugeScalesOnTheDirect3DDevice) { CheckHugeScales(2); }

}  // namespace

namespace {

struct TinyScaleProbeTest : DrawTest {
    void CheckTinyScales(int model);
};

// A graph 20,000 texels wide and 4 high, grey but for red columns 9,990 to 10,010, turned at
// scales of 1/5,000 to 1/15,000 about the screen's centre: the centre pixel samples texel
// (w / 2, h / 2), column 10,000, so it shows red; pixels a few steps away show grey or nothing.
void TinyScaleProbeTest::CheckTinyScales(int model)
{
    ASSERT_TRUE(Start(model == 0));
    if (model == 2 && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    const int w = 20000, h = 4;
    std::vector<uint32_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = x >= 9990 && x <= 10010 ? 0xFF0000 : 0x808080;
    int graph = GraphFromXrgbPixels(w, h, pixels.data(), 0);
    ASSERT_NE(-1, graph);
    for (double inverse : {5000.0, 8000.0, 9000.0, 15000.0})
        for (double angle : {0.0, 0.5}) {
            std::string what = "scale 1/" + std::to_string((int)inverse) + " at angle " + std::to_string(angle);
            int result = -5;
            std::vector<uint16_t> got = DrawFrame([&] { result = PutGraphRotateUnlocked(320, 240, 1.0 / inverse, angle, graph, 0, 0); });
            EXPECT_EQ(0, result) << what;
            ASSERT_EQ((size_t)Width * Height, got.size()) << what;
            uint16_t c = got[(size_t)240 * Width + 320];
            EXPECT_EQ(0xF800, c) << what << ": the centre pixel shows " << std::hex << c;
            int away = 0;
            for (int y = 0; y < Height; y++)
                for (int x = 0; x < Width; x++) away += (abs(x - 320) > 8 || abs(y - 240) > 8) && got[(size_t)y * Width + x] != 0;
            EXPECT_EQ(0, away) << what << ": pixels drawn far from the centre";
        }
    ApiLockScope lock;
    ReleaseGraphNoLogUnlocked(graph);
}

TEST_F(TinyScaleProbeTest, WideGraphAtTinyScalesOnMemoryImageScreens) { CheckTinyScales(0); }
TEST_F(TinyScaleProbeTest, WideGraphAtTinyScalesOnDirectDrawSurfaces) { CheckTinyScales(1); }
TEST_F(TinyScaleProbeTest, WideGraphAtTinyScalesOnTheDirect3DDevice) { CheckTinyScales(2); }

}  // namespace
