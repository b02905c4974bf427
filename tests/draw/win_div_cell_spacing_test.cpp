// The cells of a divided graph show their own texels only, in every screen model: unfiltered and
// filtered, turned by each right angle, as turned graphs, quads, triangles, fans and turned
// tiles. Each cell is one pure colour whose channels its neighbours (left, right, above, below)
// do not have, drawn over black; a pixel with a channel the cell lacks shows a neighbour's texel,
// one darker than the cell a texel from outside it.
// Each draw is also held against the memory-image model's picture of it (the software renderer
// takes each pixel's texel from the cell alone), which it must cover about as much. And a cell
// drawn unscaled, filtered or not, shows its texels exactly as the sheet has them.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "cell_sheet.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/graph_pixels.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "colour_match.h"
#include "depth_scene.h"

namespace {

using namespace colour_match;

using namespace cell_sheet;

const int ScreenW = 640, ScreenH = 480, Box = 80;
const double Pi = 3.14159265358979;


// The same sheet with every other texel of a cell at half strength: a draw that mixes texels
// inside a cell shows.
template <int W, int H>
uint32_t CheckerPixel(int x, int y)
{
    uint32_t c = CellColour(y / H * Columns + x / W);
    return (x + y) % 2 ? c : c & 0x808080;
}

struct CellSize {
    int W, H;
    const char *Name;
    bool (*Write)(const std::string &);
    bool (*WriteChecker)(const std::string &);
    uint32_t (*Checker)(int, int);
};

template <int W, int H>
bool WriteChecker(const std::string &path)
{
    return WriteBmp24(path, W * Columns, H * Rows, CheckerPixel<W, H>);
}

// Cells of 16 x 16 (the sheet fills its texture) and of 20 x 12 (an 80 x 24 sheet).
const CellSize Sizes[] = {{16, 16, "16x16", WriteSheet<16, 16>, WriteChecker<16, 16>, CheckerPixel<16, 16>},
                          {20, 12, "20x12", WriteSheet<20, 12>, WriteChecker<20, 12>, CheckerPixel<20, 12>}};

const int KindCount = 5;
const char *const KindNames[KindCount] = {"turned graph", "quad", "triangles", "fan", "turned tiles"};

// Draws the cell about (cx, cy), turned by the angle, in a Box x Box square.
void DrawCell(int kind, int cx, int cy, double angle, int g, int w, int h)
{
    const float hw = 1.5f * w, hh = 1.5f * h, c = (float)cos(angle), s = (float)sin(angle);
    // The corners top-left, top-right, bottom-right, bottom-left, turned about the middle.
    float x[4], y[4];
    const float ox[4] = {-hw, hw, hw, -hw}, oy[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; i++) x[i] = cx + ox[i] * c - oy[i] * s, y[i] = cy + ox[i] * s + oy[i] * c;
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    auto vertex = [&](int i) { return GraphVertex2D{x[i], y[i], u[i], v[i], 255, 255, 255, 255}; };
    switch (kind) {
    case 0:
        PutGraphRotate(cx, cy, 1.5, angle, g, 0, 0);
        break;
    case 1:
        PutGraphQuad((int)lroundf(x[0]), (int)lroundf(y[0]), (int)lroundf(x[1]), (int)lroundf(y[1]), (int)lroundf(x[2]),
                     (int)lroundf(y[2]), (int)lroundf(x[3]), (int)lroundf(y[3]), g, 0);
        break;
    case 2: {
        GraphVertex2D t[6] = {vertex(0), vertex(1), vertex(3), vertex(1), vertex(2), vertex(3)};
        PutGraphTriangles(t, 2, g, 0);
        break;
    }
    case 3: {
        GraphVertex2D f[4] = {vertex(0), vertex(1), vertex(2), vertex(3)};
        PutGraphPrimitive(f, 4, 6, g, 0);
        break;
    }
    case 4:
        PutGraphTiledRect(cx - 36, cy - 36, cx + 36, cy + 36, 5, 3, 1.0, angle, g, 0);
        break;
    }
}

// Each cell drawn each way, one box each, and per box the pixels of its cell's colour, those
// with a channel the cell lacks and those of its channels but darker (a texel from outside the
// cell that is no colour), and the first of these.
struct BoxCount {
    int Own = 0, Foreign = 0, Darker = 0;
    uint32_t First = 0;
};

std::vector<BoxCount> DrawAndCount(const int *cells, const CellSize &size, int filter, double angle)
{
    SetDrawFilterMode(0);
    SetDrawClipRect(0, 0, ScreenW, ScreenH);
    PutBoxFilled(0, 0, ScreenW, ScreenH, PackColor(0, 0, 0));
    SetDrawFilterMode(filter);
    for (int c = 0; c < Cells; c++)
        for (int kind = 0; kind < KindCount; kind++) {
            int box = c * KindCount + kind;
            int x = box % (ScreenW / Box) * Box, y = box / (ScreenW / Box) * Box;
            SetDrawClipRect(x, y, x + Box, y + Box);
            DrawCell(kind, x + Box / 2, y + Box / 2, angle, cells[c], size.W, size.H);
        }
    SetDrawClipRect(0, 0, ScreenW, ScreenH);
    SetDrawFilterMode(0);
    std::vector<BoxCount> counts(Cells * KindCount);
    Picture p = ReadDrawScreen();
    if (p.Width != ScreenW) return {};
    for (int box = 0; box < Cells * KindCount; box++) {
        int x0 = box % (ScreenW / Box) * Box, y0 = box / (ScreenW / Box) * Box;
        uint32_t own = CellColour(box / KindCount);
        BoxCount &n = counts[box];
        for (int y = y0; y < y0 + Box; y++)
            for (int x = x0; x < x0 + Box; x++) {
                uint32_t v = p.At(x, y);
                if (v & own) n.Own++;
                if ((v & ~own & 0xFFFFFF) && !n.Foreign++) n.First = v;
                else if ((v & own) && ChannelDistance(v, own) > 8 && !n.Darker++ && !n.Foreign) n.First = v;
            }
    }
    return counts;
}

struct Run {
    int Model, Size;
};

class DivCellSpacing : public ::testing::TestWithParam<Run> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzcellgap"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

const int Filters[2] = {0, 1};
const double Angles[4] = {0, Pi / 2, Pi, 3 * Pi / 2};

// All the counts of a model: filter by angle by box.
::testing::AssertionResult CountModel(int model, const CellSize &size, std::vector<BoxCount> (&out)[2][4])
{
    ::testing::AssertionResult started = StartInModel(model, ScreenW, ScreenH);
    if (!started) return started;
    int cells[Cells];
    if (ReadDivGraphFile("sheet.bmp", Cells, Columns, Rows, size.W, size.H, cells) != 0)
        return ::testing::AssertionFailure() << "the sheet could not be divided";
    SelectDrawScreen(-2);
    for (int f = 0; f < 2; f++)
        for (int a = 0; a < 4; a++) {
            out[f][a] = DrawAndCount(cells, size, Filters[f], Angles[a]);
            if (out[f][a].empty()) return ::testing::AssertionFailure() << "the back screen could not be read";
        }
    return ::testing::AssertionSuccess();
}

TEST_P(DivCellSpacing, NoDrawAtAnyAngleShowsANeighboursTexels)
{
    const int model = GetParam().Model;
    const CellSize &size = Sizes[GetParam().Size];
    ASSERT_TRUE(size.Write("sheet.bmp"));
    std::vector<BoxCount> mem[2][4], got[2][4];
    ASSERT_TRUE(CountModel(MemImg, size, mem));
    if (model != MemImg) {
        EndTestEngine();
        ASSERT_TRUE(CountModel(model, size, got));
    } else {
        for (int f = 0; f < 2; f++)
            for (int a = 0; a < 4; a++) got[f][a] = mem[f][a];
    }
    int wrong = 0;
    for (int f = 0; f < 2; f++)
        for (int a = 0; a < 4; a++)
            for (int box = 0; box < Cells * KindCount; box++) {
                const BoxCount &g = got[f][a][box], &m = mem[f][a][box];
                // Pixel centres and edges fall differently in the models: the cover agrees within
                // a fifth and a row of pixels along the longer side.
                int slack = m.Own / 5 + 3 * size.W;
                bool bad = g.Foreign != 0 || g.Darker != 0 || m.Own < 300 || abs(g.Own - m.Own) > slack;
                wrong += bad;
                EXPECT_FALSE(bad) << ModelNames[model] << ", cells of " << size.Name << ", filter mode " << Filters[f]
                                  << ", turned " << a * 90 << " degrees, cell " << box / KindCount << " as "
                                  << KindNames[box % KindCount] << ": " << g.Own << " pixels of its colour (memory images "
                                  << m.Own << "), " << g.Foreign << " with a neighbour's channel, " << g.Darker
                                  << " darker than it (first " << Hex(g.First) << ")";
            }
    EXPECT_EQ(0, wrong);
}

// Drawn unscaled at whole-pixel places, a cell shows the sheet's texels exactly, with filtering
// as without: a pixel centre lies on a texel centre, which the filter takes alone.
TEST_P(DivCellSpacing, AnUnscaledCellShowsItsTexelsExactlyFilteredOrNot)
{
    const int model = GetParam().Model;
    const CellSize &size = Sizes[GetParam().Size];
    ASSERT_TRUE(size.WriteChecker("checker.bmp"));
    ASSERT_TRUE(StartInModel(model, ScreenW, ScreenH));
    int cells[Cells];
    ASSERT_EQ(0, ReadDivGraphFile("checker.bmp", Cells, Columns, Rows, size.W, size.H, cells));
    ASSERT_EQ(0, SelectDrawScreen(-2));
    for (int filter : Filters) {
        PutBoxFilled(0, 0, ScreenW, ScreenH, PackColor(0, 0, 0));
        SetDrawFilterMode(filter);
        for (int c = 0; c < Cells; c++) {
            PutGraph(40 + c * 60, 40, cells[c], 0);
            PutGraphF(40.0f + c * 60, 120.0f, cells[c], 0);
        }
        SetDrawFilterMode(0);
        Picture p = ReadDrawScreen();
        ASSERT_EQ(ScreenW, p.Width);
        int wrong = 0;
        std::string first;
        for (int c = 0; c < Cells; c++)
            for (int row : {40, 120})
                for (int y = 0; y < size.H; y++)
                    for (int x = 0; x < size.W; x++) {
                        uint32_t want = size.Checker(c % Columns * size.W + x, c / Columns * size.H + y);
                        uint32_t v = p.At(40 + c * 60 + x, row + y);
                        if (ChannelDistance(v, want) <= 8) continue;
                        if (!wrong++) first = "cell " + std::to_string(c) + " texel (" + std::to_string(x) + ", " +
                                              std::to_string(y) + "): " + Hex(v) + " where " + Hex(want);
                    }
        EXPECT_EQ(0, wrong) << ModelNames[model] << ", cells of " << size.Name << ", filter mode " << filter << ": "
                            << wrong << " pixels differ from the sheet; first " << first;
    }
}

const Run Runs[] = {{MemImg, 0}, {DirectDraw, 0}, {Direct3D, 0}, {MemImg, 1}, {DirectDraw, 1}, {Direct3D, 1}};

INSTANTIATE_TEST_SUITE_P(Models, DivCellSpacing, ::testing::ValuesIn(Runs), [](const ::testing::TestParamInfo<Run> &info) {
    return std::string(ModelNames[info.param.Model]) + "_" + Sizes[info.param.Size].Name;
});

}  // namespace
