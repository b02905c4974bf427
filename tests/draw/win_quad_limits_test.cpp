// Four-corner and turned draws past the reach of the software renderer's fixed point, through the
// public calls on memory-image screens, on DirectDraw surfaces and on the Direct3D device (with a
// texture graph and with a 2-D graph): corners thousands of pixels off the screen and graphs
// 16,384 texels long still show every block of the graph where an independent model of the draw
// puts it, and leave the rest of the screen alone.
#include "support/draw_fixture.h"

#include <math.h>
#include <stdlib.h>
#include <string>

#include "support/engine_internal.h"
#include "d3d/d3d_services.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"

namespace {

const int Width = 640, Height = 480;

// A graph of uniform blocks BlockW x BlockH texels: block (u / BlockW, v / BlockH) has
// its own colour, every channel one of four levels 60 apart, none black (the cleared screen):
// red by the block's column, green by its row, blue by both in fours, so that neighbours differ
// and the first 16 blocks of a row all differ.
struct Pattern {
    int W, H, BlockW, BlockH;
    uint32_t ColourAt(int u, int v) const
    {
        static const int level[4] = {40, 100, 160, 220};
        int bx = u / BlockW, by = v / BlockH;
        return (uint32_t)level[bx & 3] << 16 | (uint32_t)level[by & 3] << 8 | (uint32_t)level[((bx >> 2) ^ (by >> 2)) & 3];
    }
};

// A 5-6-5 screen pixel shows a block colour when each channel, brought back to 8 bits, lies
// within 20 of it (the levels are 60 apart; a 4- or 5-bit texture of the device loses up to 16).
bool Shows(uint16_t p, uint32_t colour)
{
    int r = (p >> 11) * 255 / 31, g = (p >> 5 & 63) * 255 / 63, b = (p & 31) * 255 / 31;
    return abs(r - (int)(colour >> 16 & 255)) <= 20 && abs(g - (int)(colour >> 8 & 255)) <= 20 &&
           abs(b - (int)(colour & 255)) <= 20;
}

int MakePatternGraph(const Pattern &p, int texture)
{
    std::vector<uint32_t> pixels((size_t)p.W * p.H);
    for (int v = 0; v < p.H; v++)
        for (int u = 0; u < p.W; u++) pixels[(size_t)v * p.W + u] = p.ColourAt(u, v);
    return GraphFromXrgbPixels(p.W, p.H, pixels.data(), texture);
}

// Where a draw puts the graph: corners 0 top-left (texel 0, 0), 1 top-right (w, 0), 2
// bottom-left (0, h), 3 bottom-right (w, h), in screen pixels. The draw is the two affine
// triangles (0, 1, 2) and (1, 2, 3), each mapping its corner points to their texture corners;
// pixel (x, y) shows the texel under the map's value at (x, y) itself.
struct Placement {
    double X[4], Y[4];
};

// The four corners of a graph w x h turned by angle about (cx, cy) at scale; turn mirrors it
// left to right first.
Placement Turned(double cx, double cy, double scale, double angle, int w, int h, int turn)
{
    Placement p;
    const double su[4] = {0, (double)w, 0, (double)w}, sv[4] = {0, 0, (double)h, (double)h};
    double c = cos(angle), s = sin(angle);
    for (int i = 0; i < 4; i++) {
        double dx = (su[i] - w / 2.0) * scale * (turn ? -1 : 1), dy = (sv[i] - h / 2.0) * scale;
        p.X[i] = cx + dx * c - dy * s;
        p.Y[i] = cy + dx * s + dy * c;
    }
    return p;
}

// The affine map of one triangle of the placement: texture (u, v) of screen (x, y).
struct Affine {
    double U0, Ux, Uy, V0, Vx, Vy;
    void At(double x, double y, double *u, double *v) const { *u = U0 + Ux * x + Uy * y, *v = V0 + Vx * x + Vy * y; }
};

Affine MapOf(const double *x, const double *y, const double *u, const double *v)
{
    double d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    Affine m;
    m.Ux = ((u[1] - u[0]) * (y[2] - y[0]) - (u[2] - u[0]) * (y[1] - y[0])) / d;
    m.Uy = ((x[1] - x[0]) * (u[2] - u[0]) - (x[2] - x[0]) * (u[1] - u[0])) / d;
    m.Vx = ((v[1] - v[0]) * (y[2] - y[0]) - (v[2] - v[0]) * (y[1] - y[0])) / d;
    m.Vy = ((x[1] - x[0]) * (v[2] - v[0]) - (x[2] - x[0]) * (v[1] - v[0])) / d;
    m.U0 = u[0] - m.Ux * x[0] - m.Uy * y[0];
    m.V0 = v[0] - m.Vx * x[0] - m.Vy * y[0];
    return m;
}

// What the screen must hold where the model is sure, counted against what was drawn.
struct Verdict {
    int Wrong = 0, Checked = 0, Drawn = 0;
};

// A draw whose graph lies at least 6 pixels across is held pixel by pixel: a pixel at least 2
// pixels from every block boundary (the graph's edges among them) inside the graph shows its
// block's colour, one at least 2 pixels outside keeps the background. A strip thinner than that
// (a graph 16,384 texels long drawn 600 pixels long) is held along its length only: within 3
// pixels of it a pixel is the background or the block's colour, at each place along it where a
// pixel's sampling point lies inside the strip one pixel at least shows the block, and farther
// away the background stays. margin: the 2 pixels above, wider where the draw's own arithmetic
// allows more. sample: where in a pixel the draw samples the map, 0 on the software
// screens, 0.5 right and down on the device (which places everything half a pixel up-left).
Verdict Judge(const std::string &what, const std::vector<uint16_t> &got, const Pattern &pat, const Placement &pl,
              double sample, double margin)
{
    const double u[4] = {0, (double)pat.W, 0, (double)pat.W}, v[4] = {0, 0, (double)pat.H, (double)pat.H};
    double x0[3] = {pl.X[0], pl.X[1], pl.X[2]}, y0[3] = {pl.Y[0], pl.Y[1], pl.Y[2]};
    double x1[3] = {pl.X[1], pl.X[2], pl.X[3]}, y1[3] = {pl.Y[1], pl.Y[2], pl.Y[3]};
    double u0[3] = {u[0], u[1], u[2]}, v0[3] = {v[0], v[1], v[2]}, u1[3] = {u[1], u[2], u[3]}, v1[3] = {v[1], v[2], v[3]};
    const Affine first = MapOf(x0, y0, u0, v0), second = MapOf(x1, y1, u1, v1);
    // The side of the diagonal 1-2 that corner 0 lies on belongs to the first triangle.
    auto side = [&](double x, double y) {
        return (pl.X[2] - pl.X[1]) * (y - pl.Y[1]) - (pl.Y[2] - pl.Y[1]) * (x - pl.X[1]);
    };
    double firstSide = side(pl.X[0], pl.Y[0]);
    // Pixels from (x, y) to the nearest line u = k x step (or the graph's far edge) of the map.
    auto distance = [](double t, double step, double end, double gradient) {
        double k = floor(t / step) * step, d = fabs(t - k);
        d = fmin(d, fabs(k + step - t));
        d = fmin(d, fabs(end - t));
        return d / gradient;
    };
    double sideU = hypot(pl.X[1] - pl.X[0], pl.Y[1] - pl.Y[0]), sideV = hypot(pl.X[2] - pl.X[0], pl.Y[2] - pl.Y[0]);
    // The thin axis: 0 none, 1 v runs across the strip (a wide graph), 2 u does (a tall one).
    int thin = sideV < 6 ? 1 : sideU < 6 ? 2 : 0;
    // For a thin strip, along the screen axis nearest its length: which places saw the block.
    bool alongX = thin == 1 ? fabs(pl.X[1] - pl.X[0]) >= fabs(pl.Y[1] - pl.Y[0])
                            : fabs(pl.X[2] - pl.X[0]) >= fabs(pl.Y[2] - pl.Y[0]);
    std::vector<char> need(thin ? (alongX ? Width : Height) : 0, 0), seen(need.size(), 0);
    Verdict r;
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            uint16_t p = got[(size_t)y * Width + x];
            r.Drawn += p != 0;
            double sx = x + sample, sy = y + sample;
            const Affine &m = side(sx, sy) * firstSide >= 0 ? first : second;
            double tu, tv;
            m.At(sx, sy, &tu, &tv);
            double gu = hypot(m.Ux, m.Uy), gv = hypot(m.Vx, m.Vy);
            // Pixels outside each edge pair (negative inside).
            double outU = fmax(-tu, tu - pat.W) / gu, outV = fmax(-tv, tv - pat.H) / gv;
            bool expectBackground = false, expectBlock = false;
            int along = alongX ? x : y;
            if (!thin) {
                if (fmax(outU, outV) >= margin) expectBackground = true;
                else if (outU < 0 && outV < 0 && distance(tu, pat.BlockW, pat.W, gu) >= margin &&
                         distance(tv, pat.BlockH, pat.H, gv) >= margin)
                    expectBlock = true;
            } else {
                double outAlong = thin == 1 ? outU : outV, across = thin == 1 ? outV : outU;
                if (outAlong >= margin || across >= 3) expectBackground = true;
                else if (outAlong < 0 && (thin == 1 ? distance(tu, pat.BlockW, pat.W, gu) >= margin
                                                    : distance(tv, pat.BlockH, pat.H, gv) >= margin)) {
                    // On the strip's centre line, whichever row or column it picks.
                    if (thin == 1) tv = pat.H / 2.0;
                    else tu = pat.W / 2.0;
                    uint32_t want = pat.ColourAt((int)floor(tu), (int)floor(tv));
                    r.Checked++;
                    need[along] |= across < 0;
                    if (p == 0) continue;
                    if (Shows(p, want)) {
                        seen[along] = 1;
                        continue;
                    }
                    if (r.Wrong++ < 3)
                        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") holds " << p << ", want "
                                      << want << " (texel " << tu << ", " << tv << ") or nothing";
                    continue;
                }
            }
            if (expectBackground) {
                r.Checked++;
                if (p != 0 && r.Wrong++ < 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") holds " << p
                                  << " outside the graph (texel " << tu << ", " << tv << ")";
            } else if (expectBlock) {
                r.Checked++;
                uint32_t want = pat.ColourAt((int)floor(tu), (int)floor(tv));
                if (!Shows(p, want) && r.Wrong++ < 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") holds " << p << ", want " << want
                                  << " (texel " << tu << ", " << tv << ")";
            }
        }
    for (size_t i = 0; i < need.size(); i++)
        if (need[i] && !seen[i] && r.Wrong++ < 3)
            ADD_FAILURE() << what << ": nothing of the graph at " << (alongX ? "x " : "y ") << i;
    return r;
}

// One draw through a public call and where the model puts the graph.
struct DrawCase {
    std::string What;
    std::function<int(int graph)> Draw;
    Placement Where;
    double Margin = 2;
};

Placement Corners(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3)
{
    // Given in the quad calls' order: top-left, top-right, bottom-right, bottom-left.
    return Placement{{x0, x1, x3, x2}, {y0, y1, y3, y2}};
}

DrawCase Quad(const std::string &what, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3)
{
    return {what, [=](int g) { return PutGraphQuadUnlocked(x0, y0, x1, y1, x2, y2, x3, y3, g, 0); },
            Corners(x0, y0, x1, y1, x2, y2, x3, y3)};
}

DrawCase QuadF(const std::string &what, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    return {what + " (float corners)",
            [=](int g) { return PutGraphQuadFUnlocked(x0, y0, x1, y1, x2, y2, x3, y3, g, 0); },
            Corners(x0, y0, x1, y1, x2, y2, x3, y3)};
}

DrawCase Rotate(const std::string &what, int x, int y, double scale, double angle, int turn, const Pattern &p)
{
    return {what + (turn ? " (turned)" : ""),
            [=](int g) { return PutGraphRotateUnlocked(x, y, scale, angle, g, 0, turn); },
            Turned(x, y, scale, angle, p.W, p.H, turn)};
}

struct QuadLimitsTest : DrawTest {
    // model: 0 memory images, 1 surfaces, 2 the Direct3D device (texture and 2-D graphs).
    void RunModel(int model, const std::vector<Pattern> &patterns,
                  const std::function<std::vector<DrawCase>(const Pattern &)> &cases);
    void CheckFarCorners(int model);
    void CheckWidestGraphs(int model);
};

void QuadLimitsTest::RunModel(int model, const std::vector<Pattern> &patterns,
                              const std::function<std::vector<DrawCase>(const Pattern &)> &cases)
{
    ASSERT_TRUE(Start(model == 0));
    if (model == 2 && !StartDirect3D()) GTEST_SKIP() << "no Direct3D device here";
    for (int texture = 0; texture < (model == 2 ? 2 : 1); texture++)
        for (const Pattern &pat : patterns) {
            std::string graphName = std::to_string(pat.W) + "x" + std::to_string(pat.H) + " of blocks " +
                                    std::to_string(pat.BlockW) + "x" + std::to_string(pat.BlockH) +
                                    (model == 2 ? (texture ? " texture graph" : " 2-D graph") : " graph");
            int graph = MakePatternGraph(pat, model == 2 && texture);
            ASSERT_NE(-1, graph) << graphName;
            for (const DrawCase &k : cases(pat)) {
                std::string what = graphName + ", " + k.What;
                int result = -5;
                std::vector<uint16_t> got = DrawFrame([&] { result = k.Draw(graph); });
                EXPECT_EQ(0, result) << what;
                ASSERT_EQ((size_t)Width * Height, got.size()) << what;
                Verdict v = Judge(what, got, pat, k.Where, model == 2 && texture ? 0.5 : 0.0, k.Margin);
                EXPECT_EQ(0, v.Wrong) << what << ": " << v.Wrong << " of " << v.Checked << " pixels held wrong ("
                                      << v.Drawn << " drawn)";
            }
            ApiLockScope lock;
            ReleaseGraphNoLogUnlocked(graph);
        }
}

// 64 x 64 graphs of 8 x 8-texel blocks and of single texels, drawn with corners at the end of the 14.18 range (8,191
// pixels), just past it and far past it, on and partly on the screen; turned about the screen's
// centre at scale 300 (its corners some 13,000 pixels away) at two angles, plainly and mirrored;
// and turned about a centre 20,000 pixels to the right with its left edge on the screen.
void QuadLimitsTest::CheckFarCorners(int model)
{
    RunModel(model, {{64, 64, 8, 8}, {64, 64, 1, 1}}, [](const Pattern &p) {
        std::vector<DrawCase> c = {
            Quad("corners at 8,191", -100, -100, 8191, -100, 8191, 8191, -100, 8191),
            Quad("corners at 8,192", -100, -100, 8192, -100, 8192, 8192, -100, 8192),
            Quad("corners at 9,000", -100, -100, 9000, -100, 9000, 9000, -100, 9000),
            Quad("corners from -9,000 to the screen", -9000, -9000, 700, -9000, 700, 500, -9000, 500),
            Quad("a diamond 9,000 pixels each way", 320, -9000, 9560, 240, 320, 9480, -8920, 240),
            QuadF("corners at 9,000", -100, -100, 9000, -100, 9000, 9000, -100, 9000),
            QuadF("corners from -9,000 to the screen", -9000, -9000, 700, -9000, 700, 500, -9000, 500),
        };
        for (int turn = 0; turn < 2; turn++) {
            c.push_back(Rotate("scale 100 at angle 0.3", 320, 240, 100.0, 0.3, turn, p));
            // Turned and within the 14.18 range, the software draw steps 14.18 gradients (each
            // truncated by up to 2^-18 texel a pixel) from its left-most corner some 4,500
            // pixels away, up to 1.7 pixels at this scale, and a base corner at a negative
            // coordinate moves the map a pixel: 5 pixels of margin.
            if (turn) c.back().Margin = 5;
            c.push_back(Rotate("scale 300 at angle 0.3", 320, 240, 300.0, 0.3, turn, p));
            c.push_back(Rotate("scale 300 at angle 2.0", 320, 240, 300.0, 2.0, turn, p));
            c.push_back(Rotate("centre at x 20,000, scale 590", 20000, 240, 590.0, 0.3, turn, p));
        }
        return c;
    });
}

TEST_F(QuadLimitsTest, FarCornersOnMemoryImageScreens) { CheckFarCorners(0); }
TEST_F(QuadLimitsTest, FarCornersOnDirectDrawSurfaces) { CheckFarCorners(1); }
TEST_F(QuadLimitsTest, FarCornersOnTheDirect3DDevice) { CheckFarCorners(2); }

// Graphs 16,384 texels long (and 12,000, and 8,192 beside them) of bands 1,024 texels long, wide
// and tall: drawn 600 (or 460) pixels long by four corners and by the turned draw, and, those 2
// texels thick, turned at scale 8 across the screen plainly and mirrored, every band lies where
// the model puts it.
void QuadLimitsTest::CheckWidestGraphs(int model)
{
    // The 8,192-long neighbour is 2 texels thick: within the fixed-point range the turned draw
    // steps truncated row steps down from the box's top, and a strip 1 texel thick drawn
    // thinner than a pixel has its one sampled row on the strip's edge (the draw turns about
    // texel (w / 2, h / 2) in whole texels), where those steps decide whether it shows.
    const std::vector<Pattern> graphs = {{16384, 1, 1024, 1}, {16384, 2, 1024, 2}, {12000, 1, 1024, 1},
                                         {8192, 2, 1024, 2},  {1, 16384, 1, 1024}, {2, 12000, 2, 1024}};
    RunModel(model, graphs, [](const Pattern &p) {
        std::vector<DrawCase> c;
        if (p.W > p.H) {
            c.push_back(Quad("drawn 600 x 20", 10, 10, 610, 10, 610, 30, 10, 30));
            c.push_back(QuadF("drawn 600 x 20", 10, 10, 610, 10, 610, 30, 10, 30));
            c.push_back(Rotate("turned to 600 long", 310, 20, 600.0 / p.W, 0.0, 0, p));
            // The software draw turns a graph about texel (w / 2, h / 2) in whole texels, so a
            // graph of odd height sits half a texel off the model's centre: only 2 rows here.
            for (int turn = 0; turn < 2 && p.H == 2; turn++)
                c.push_back(Rotate("turned at scale 8", 310, 240, 8.0, 0.0, turn, p));
        } else {
            c.push_back(Quad("drawn 20 x 460", 10, 10, 30, 10, 30, 470, 10, 470));
            c.push_back(QuadF("drawn 20 x 460", 10, 10, 30, 10, 30, 470, 10, 470));
            c.push_back(Rotate("turned to 460 long", 20, 240, 460.0 / p.H, 0.0, 0, p));
            for (int turn = 0; turn < 2 && p.W == 2; turn++)
                c.push_back(Rotate("turned at scale 8", 320, 240, 8.0, 0.0, turn, p));
        }
        return c;
    });
}

TEST_F(QuadLimitsTest, WidestGraphsOnMemoryImageScreens) { CheckWidestGraphs(0); }
TEST_F(QuadLimitsTest, WidestGraphsOnDirectDrawSurfaces) { CheckWidestGraphs(1); }
TEST_F(QuadLimitsTest, WidestGraphsOnTheDirect3DDevice) { CheckWidestGraphs(2); }

}  // namespace
