// Add and subtract at the edges of the renderer's whole-row steps, through the public draws, in
// the three screen models on 16-bit and 32-bit screens: keyed graphs 1 to 17 pixels wide drawn
// at unaligned x, partly off the screen, cut by a clip rectangle mid-row and turned; divided
// cells, a paletted graph and a drawable graph as sources; a drawable graph as the target.
// Every expected pixel comes from the per-channel rule at the screen's width:
//   add       ground + graph x level / 255, at most full
//   subtract  ground - graph x level / 255, at least 0
// (to the step below on a 32-bit screen, to the nearest step on a 16-bit one; a brightness t
// first takes a channel c to t x c / 255, to the step below). A key pixel, and every pixel the
// draw does not cover, keeps the ground.
// The graph's pixels are read back from the screen: the same call drawn plainly over a colour no
// graph pixel has shows the graph pixel each screen pixel takes, and where the key or the clip
// left the colour (in a keyed draw a key pixel that the plain draw shows counts as left out: no
// other graph pixel has the key's red). Direct3D computes in its hardware's arithmetic and is held within two steps.
#include <gtest/gtest.h>
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <functional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "add_sub_rule.h"

namespace {

using namespace add_sub;

const int Width = 640, Height = 480;
const int Y0 = 100;      // the graphs' top row
const int Rows = 3;      // the graphs' height
const int Margin = 4;    // columns checked beyond each side of a draw
const int KeyR = 255, KeyG = 255, KeyB = 0;  // no graph pixel's red reaches 255
const int BgR = 255, BgG = 0, BgB = 255;     // the colour a plain draw shows uncovered pixels in

// Graph pixels: red at most 200, every fifth or so a key pixel, some channels at their ends.
u32 GraphPixel(int x, int y)
{
    if ((x * 5 + y * 3) % 7 == 2) return (u32)KeyR << 16 | (u32)KeyG << 8 | KeyB;
    u32 r = (u32)((x * 37 + y * 11 + 190) % 201), g = (u32)((x * 71 + y * 53 + 250) & 255), b = (u32)((x * 91 + y * 29 + 5) & 255);
    return r << 16 | g << 8 | b;
}
u32 GroundPixel(int x, int y)
{
    return (u32)((x * 13 + y * 71 + 230) & 255) << 16 | (u32)((x * 59 + y * 5 + 20) & 255) << 8 | (u32)((x * 3 + y * 97 + 200) & 255);
}
// A sheet of two cells side by side, each 17 x Rows.
u32 SheetPixel(int x, int y) { return GraphPixel(x * 3 + 1, y + 2); }
int GraphWidth = 0;  // WriteBmp24 takes a plain function: the width being written

class AddSubEdges : public ::testing::TestWithParam<Screen> {
protected:
    TestSandbox Sandbox;
    bool Deep = false, Started = false;
    int Tolerance = 0, Ground = -1;
    u32 Bg = 0, Key = 0;
    bool Masked = false;  // the mask screen is on
    std::vector<int> Graphs;  // Graphs[w - 1] is w wide
    void SetUp() override
    {
        const Screen &p = GetParam();
        if (p.Model != MemImg && p.Bits == 32 && DesktopColorBits() != 32)
            GTEST_SKIP() << "a window's screens take the desktop's depth: 32-bit runs need a 32-bit desktop";
        EnterEngineTestSandbox(&Sandbox, "kzaddsubedge");
        Started = true;
        ASSERT_TRUE(StartInModel(p.Model, Width, Height, p.Bits));
        Deep = p.Bits == 32;
        Tolerance = p.Model == Direct3D ? 2 : 0;
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ASSERT_EQ(0, SetKeyColor(KeyR, KeyG, KeyB));
        for (int w = 1; w <= 17; w++) {
            std::string name = "g" + std::to_string(w) + ".bmp";
            ASSERT_TRUE(WriteBmp24(name, w, Rows, GraphPixel));
            Graphs.push_back(ReadGraphFile(name.c_str()));
            ASSERT_NE(-1, Graphs.back());
        }
        ASSERT_TRUE(WriteBmp24("ground.bmp", Width, Rows + 2, GroundPixel));
        Ground = ReadGraphFile("ground.bmp");
        ASSERT_NE(-1, Ground);
        ASSERT_EQ(0, PutBoxFilled(0, 0, 4, 4, PackColor(BgR, BgG, BgB)));
        Bg = Read(1, 1);
        ASSERT_EQ(0, PutBoxFilled(0, 0, 4, 4, PackColor(KeyR, KeyG, KeyB)));
        Key = Read(1, 1);
    }
    void TearDown() override
    {
        if (!Started) return;
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    u32 Read(int x, int y) { return (u32)GetScreenPixel(x, y) & (Deep ? 0xFFFFFFu : 0xFFFFu); }
    void ReadRegion(int left, int right, std::vector<u32> *out)
    {
        out->clear();
        for (int y = Y0 - 1; y < Y0 + Rows + 1; y++)
            for (int x = left; x < right; x++) out->push_back(Read(x, y));
    }
    // Runs draw plainly over the background colour, over the ground, and in the blend; compares
    // the screen columns left..right (rows Y0 - 1 to Y0 + Rows) with the rule. Returns the
    // pixels the draw covered.
    int Check(const char *name, int left, int right, bool keyed, const Blend &b, const std::function<void()> &draw)
    {
        left = left < 0 ? 0 : left;
        right = right > Width ? Width : right;
        std::vector<u32> graph, ground, got;
        EXPECT_EQ(0, SetBlendMode(0, 255));
        EXPECT_EQ(0, SetBrightness(255, 255, 255));
        // The background and the ground go on whole, past the mask.
        if (Masked) EXPECT_EQ(0, EnableMask(0));
        EXPECT_EQ(0, PutBoxFilled(0, Y0 - 1, Width, Y0 + Rows + 1, PackColor(BgR, BgG, BgB)));
        if (Masked) EXPECT_EQ(0, EnableMask(1));
        draw();
        ReadRegion(left, right, &graph);
        if (Masked) EXPECT_EQ(0, EnableMask(0));
        EXPECT_EQ(0, PutGraph(0, Y0 - 1, Ground, 0));
        if (Masked) EXPECT_EQ(0, EnableMask(1));
        ReadRegion(left, right, &ground);
        EXPECT_EQ(0, SetBrightness(b.Tint[2], b.Tint[1], b.Tint[0]));
        EXPECT_EQ(0, SetBlendMode(b.Kind, b.Level));
        draw();
        EXPECT_EQ(0, SetBlendMode(0, 255));
        EXPECT_EQ(0, SetBrightness(255, 255, 255));
        ReadRegion(left, right, &got);
        return Compare(name, left, right, keyed, b, graph, ground, got);
    }
    int Compare(const char *name, int left, int right, bool keyed, const Blend &b, const std::vector<u32> &graph,
                const std::vector<u32> &ground, const std::vector<u32> &got)
    {
        int covered = 0, wrong = 0, span = right - left;
        std::string first;
        for (size_t i = 0; i < got.size(); i++) {
            int want[3];
            bool ok = true, drawn = graph[i] != Bg && !(keyed && graph[i] == Key);
            covered += drawn;
            for (int c = 0; c < 3; c++) {
                int d = Chan(Deep, ground[i], c);
                want[c] = drawn ? RuleChannel(Deep, b, c, Chan(Deep, graph[i], c), d) : d;
            }
            // Through the mask, a result in the mask's key colour (black) leaves the ground.
            if (Masked && drawn && want[0] == 0 && want[1] == 0 && want[2] == 0)
                for (int c = 0; c < 3; c++) want[c] = Chan(Deep, ground[i], c);
            for (int c = 0; c < 3; c++) ok = ok && abs(Chan(Deep, got[i], c) - want[c]) <= (drawn ? Tolerance : 0);
            if (!ok && wrong++ == 0) {
                char text[240];
                snprintf(text, sizeof text, "(%d, %d): graph %06X ground %06X gives %06X, want red %d green %d blue %d",
                         left + (int)i % span, Y0 - 1 + (int)i / span, drawn ? graph[i] : 0xFFFFFFFFu, ground[i],
                         got[i], want[2], want[1], want[0]);
                first = text;
            }
        }
        EXPECT_EQ(0, wrong) << name << ", " << (b.Kind == 2 ? "add" : "subtract") << " at " << b.Level << ", brightness "
                            << b.Tint[2] << " " << b.Tint[1] << " " << b.Tint[0] << "; first " << first;
        return covered;
    }
    // As Check, for a draw that makes its own ground: the draw runs three times (plain over the
    // background colour, plain over its ground, in the blend); the second shows the ground.
    int CheckVia(const char *name, int left, int right, bool keyed, const Blend &b, const std::function<void()> &draw)
    {
        std::vector<u32> graph, ground, got;
        EXPECT_EQ(0, SetBlendMode(0, 255));
        EXPECT_EQ(0, PutBoxFilled(0, Y0 - 1, Width, Y0 + Rows + 1, PackColor(BgR, BgG, BgB)));
        draw();
        ReadRegion(left, right, &graph);
        EXPECT_EQ(0, PutBoxFilled(0, Y0 - 1, Width, Y0 + Rows + 1, PackColor(0, 0, 0)));
        draw();
        ReadRegion(left, right, &ground);
        EXPECT_EQ(0, PutBoxFilled(0, Y0 - 1, Width, Y0 + Rows + 1, PackColor(0, 0, 0)));
        EXPECT_EQ(0, SetBlendMode(b.Kind, b.Level));
        draw();
        EXPECT_EQ(0, SetBlendMode(0, 255));
        ReadRegion(left, right, &got);
        return Compare(name, left, right, keyed, b, graph, ground, got);
    }
    void ClipAll() { EXPECT_EQ(0, SetDrawClipRect(0, 0, Width, Height)); }
};

const int Levels[] = {1, 128, 254, 255};
const int Tints[][3] = {{255, 255, 255}, {60, 120, 200}};

// Every width from 1 to 17 at unaligned starts, partly off either side, cut by a clip rectangle
// that ends mid-row, keyed and unkeyed, and turned.
TEST_P(AddSubEdges, RowsOfEveryWidthAndStart)
{
    int covered = 0;
    for (int w = 1; w <= 17; w++) {
        int g = Graphs[w - 1];
        struct Place {
            const char *Name;
            int X, ClipL, ClipR;  // clip columns, 0 and Width for none
            int Trans, Turn;
        } places[] = {
            {"at x 1, keyed", 1, 0, Width, 1, 0},           {"at x 3", 3, 0, Width, 0, 0},
            {"at x 7, keyed", 7, 0, Width, 1, 0},           {"at x -5, keyed", -5, 0, Width, 1, 0},
            {"off the right, keyed", Width - 6, 0, Width, 1, 0},
            {"clipped mid-row, keyed", 40, 42, 51, 1, 0},   {"clipped mid-row", 60, 61, 69, 0, 0},
            {"turned, keyed", 81, 0, Width, 1, 1},          {"turned, clipped", 100, 103, 111, 1, 1},
        };
        for (const Place &p : places) {
            char name[80];
            snprintf(name, sizeof name, "%d wide %s", w, p.Name);
            SCOPED_TRACE(name);
            auto draw = [&] {
                EXPECT_EQ(0, SetDrawClipRect(p.ClipL, 0, p.ClipR, Height));
                int result = p.Turn ? PutGraphTurn(p.X, Y0, g, p.Trans) : PutGraph(p.X, Y0, g, p.Trans);
                // (A draw wholly outside the clip is not asked about here.)
                if (p.X + w > p.ClipL && p.X < p.ClipR) EXPECT_EQ(0, result);
                ClipAll();
            };
            for (int kind = 2; kind <= 3; kind++)
                for (int level : Levels)
                    for (const auto &tn : Tints) {
                        if (tn[0] != 255 && level != 254) continue;
                        covered += Check(name, p.X - Margin, p.X + w + Margin, p.Trans, {kind, level, {tn[0], tn[1], tn[2]}}, draw);
                    }
        }
    }
    EXPECT_GT(covered, 8000);
}

// Divided cells, a paletted graph and a drawable graph as sources, at the row steps' edges.
TEST_P(AddSubEdges, OtherSources)
{
    ASSERT_TRUE(WriteBmp24("sheet.bmp", 34, Rows, SheetPixel));
    int cells[2] = {-1, -1};
    ASSERT_EQ(0, ReadDivGraphFile("sheet.bmp", 2, 2, 1, 17, Rows, cells));
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    for (int i = 0; i < 16; i++) palette.push_back(i == 5 ? (u32)KeyR << 16 | (u32)KeyG << 8 | KeyB : GraphPixel(i * 3, i));
    for (int i = 0; i < 13 * Rows; i++) indices.push_back((uint8_t)((i * 7) % 16));
    ASSERT_TRUE(WriteBmp8("pal.bmp", 13, Rows, palette, indices));
    int pal = ReadGraphFile("pal.bmp");
    ASSERT_NE(-1, pal);
    int drawable = CreateDrawableGraph(15, Rows);
    ASSERT_NE(-1, drawable);
    ASSERT_EQ(0, SelectDrawScreen(drawable));
    ASSERT_EQ(0, PutGraph(0, 0, Graphs[14], 0));
    ASSERT_EQ(0, SelectDrawScreen(-2));
    struct Source {
        const char *Name;
        int Graph, Width, X, Trans;
    } sources[] = {
        {"second cell, keyed", cells[1], 17, 3, 1},   {"first cell", cells[0], 17, 7, 0},
        {"paletted, keyed", pal, 13, 1, 1},            {"paletted", pal, 13, 33, 0},
        {"drawable graph", drawable, 15, 3, 0},        {"drawable graph, keyed", drawable, 15, 61, 1},
    };
    int covered = 0;
    for (const Source &s : sources) {
        for (int clip = 0; clip < 2; clip++) {
            auto draw = [&] {
                if (clip) EXPECT_EQ(0, SetDrawClipRect(s.X + 1, 0, s.X + s.Width - 2, Height));
                EXPECT_EQ(0, PutGraph(s.X, Y0, s.Graph, s.Trans));
                ClipAll();
            };
            std::string name = std::string(s.Name) + (clip ? ", clipped" : "");
            SCOPED_TRACE(name);
            for (int kind = 2; kind <= 3; kind++)
                for (int level : Levels)
                    for (const auto &tn : Tints)
                        covered += Check(name.c_str(), s.X - Margin, s.X + s.Width + Margin, s.Trans, {kind, level, {tn[0], tn[1], tn[2]}}, draw);
        }
    }
    EXPECT_GT(covered, 1000);
}

// With the mask screen on, closed pixels keep the ground in the blend as in the plain draw (whose
// read-back shows the background colour there), and open ones follow the rule, but for results in
// the mask's key colour (black), which leave the ground as well.
TEST_P(AddSubEdges, MaskedRows)
{
    ASSERT_EQ(0, StartMaskScreen());
    const unsigned char stripes[3] = {0, 255, 0};  // every third column closed
    ASSERT_EQ(0, MakeMaskAndPaint(0, 0, Width, Height, 3, 1, stripes));
    Masked = true;
    int covered = 0, span = 0;
    for (int w : {5, 13, 17})
        for (int x : {1, 3, 7}) {
            char name[80];
            snprintf(name, sizeof name, "%d wide at x %d, masked", w, x);
            SCOPED_TRACE(name);
            auto draw = [&] { EXPECT_EQ(0, PutGraph(x, Y0, Graphs[w - 1], (x & 2) ? 1 : 0)); };
            for (int kind = 2; kind <= 3; kind++)
                for (int level : Levels) {
                    covered += Check(name, x - Margin, x + w + Margin, (x & 2) != 0, {kind, level, {255, 255, 255}}, draw);
                    span += w * Rows;
                }
        }
    EXPECT_EQ(0, EnableMask(0));
    EXPECT_EQ(0, StopMaskScreen());
    // Closed columns and key pixels leave out more than a third.
    EXPECT_GT(covered, span / 3);
    EXPECT_LT(covered, span * 2 / 3 + 1);
}

// A drawable graph as the target, with and without an alpha channel: the blended graph is read
// back by drawing the target onto the screen (plainly and keyed, the second honouring the
// target's alpha when it has one), and must show the rule's colour where the graph covers it,
// the ground elsewhere; the same fill gives the ground at every step.
TEST_P(AddSubEdges, DrawableTargets)
{
    const int tw = 24, tx = 200;
    int covered = 0;
    for (int alpha = 0; alpha < 2; alpha++) {
        ASSERT_EQ(0, SetAlphaChannelGraphs(alpha));
        int target = CreateDrawableGraph(tw, Rows + 2);
        ASSERT_EQ(0, SetAlphaChannelGraphs(0));
        ASSERT_NE(-1, target);
        struct Place {
            int Width, X, Trans;
        } places[] = {{13, 3, 1}, {17, 1, 0}, {5, 7, 1}};
        for (const Place &p : places)
            for (int shown = 0; shown < 2; shown++) {
                // (Shown keyed, key pixels an unkeyed draw put in the target would stay away.)
                if (shown && !p.Trans) continue;
                char name[80];
                snprintf(name, sizeof name, "%s drawable target, %d wide at %d%s, shown %s", alpha ? "alpha" : "plain", p.Width,
                         p.X, p.Trans ? " keyed" : "", shown ? "keyed" : "plainly");
                SCOPED_TRACE(name);
                // Each of CheckVia's three runs fills the target (with the background colour,
                // then the ground), draws the graph into it (plainly in the first run, not in
                // the second, in CheckVia's blend in the third) and shows the target.
                int step = 0;
                auto draw = [&] {
                    int kind = 0, level = 0;
                    EXPECT_EQ(0, QueryBlendMode(&kind, &level));
                    EXPECT_EQ(0, SetBlendMode(0, 255));
                    EXPECT_EQ(0, SelectDrawScreen(target));
                    EXPECT_EQ(0, step == 0 ? FillGraphColor(target, BgR, BgG, BgB, 255) : FillGraphColor(target, 90, 140, 200, 255));
                    if (step != 1) {
                        EXPECT_EQ(0, SetBlendMode(kind, level));
                        EXPECT_EQ(0, PutGraph(p.X, 1, Graphs[p.Width - 1], p.Trans));
                        EXPECT_EQ(0, SetBlendMode(0, 255));
                    }
                    EXPECT_EQ(0, SelectDrawScreen(-2));
                    EXPECT_EQ(0, PutGraph(tx, Y0 - 1, target, shown));
                    EXPECT_EQ(0, SetBlendMode(kind, level));
                    step++;
                };
                for (int kind = 2; kind <= 3; kind++)
                    for (int level : Levels) {
                        step = 0;
                        covered += CheckVia(name, tx - Margin, tx + tw + Margin, p.Trans, {kind, level, {255, 255, 255}}, draw);
                    }
            }
    }
    EXPECT_GT(covered, 500);
}

INSTANTIATE_TEST_SUITE_P(Screens, AddSubEdges,
                         ::testing::Values(Screen{MemImg, 16}, Screen{MemImg, 32}, Screen{DirectDraw, 16},
                                           Screen{Direct3D, 16}),
                         ScreenName);
INSTANTIATE_TEST_SUITE_P(Deep, AddSubEdges, ::testing::Values(Screen{DirectDraw, 32}, Screen{Direct3D, 32}), ScreenName);

}  // namespace
