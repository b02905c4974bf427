// A graph is drawn whole and alone, in every screen model: texture coordinates 0..1 of polygon
// lists and billboards span the whole graph whatever its size (the 3-D device keeps a graph wider
// or taller than one texture in several); filtered, turned and tiled draws show only the graph's
// own texels (never the padding of a texture rounded up to powers of two); key texels and a
// glyph cell's empty texels stay out of a multiplied draw; a graph's alpha channel blends with
// trans 0 as with trans 1. Each expectation is a rule written here or the same model's plain draw.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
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
#include "colour_match.h"
#include "depth_scene.h"

namespace {

const double Pi = 3.14159265358979323846;

using namespace colour_match;

void Clear(uint32_t colour)
{
    PutBoxFilled(0, 0, 640, 480, PackColor(Channel(colour, 16), Channel(colour, 8), Channel(colour, 0)));
}

class WholeGraphDraws : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzwhole");
        ASSERT_TRUE(StartInModel(GetParam(), 640, 480));
        ASSERT_EQ(0, SetDefaultCamera());
    }
    void TearDown() override
    {
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// ---------------------------------------------------------------- texture coordinates

const uint32_t Background = 0x404040;

// The picture: 10 columns by 4 rows of bands, each its own colour, and optionally a key-coloured
// (black) disc; a cut-out case places it in a grey frame.
int PicW, PicH, FrameX, FrameY, FrameW, FrameH, DiscX, DiscY, DiscR;
// Exact on a 16-bit screen; neighbouring bands differ by three 16-bit steps.
uint32_t BandColour(int column, int row)
{
    return (uint32_t)((16 + 24 * column) << 16 | (64 + 48 * row) << 8 | (232 - 24 * column));
}
uint32_t PictureAt(double x, double y)
{
    double dx = x - DiscX, dy = y - DiscY;
    if (DiscR > 0 && dx * dx + dy * dy < (double)DiscR * DiscR) return Background;  // shows the ground
    int column = (int)(x * 10 / PicW), row = (int)(y * 4 / PicH);
    column = column < 0 ? 0 : column > 9 ? 9 : column;
    row = row < 0 ? 0 : row > 3 ? 3 : row;
    return BandColour(column, row);
}
uint32_t FramedPixel(int x, int y)
{
    x -= FrameX, y -= FrameY;
    if (x < 0 || y < 0 || x >= PicW || y >= PicH) return 0x808080;
    uint32_t c = PictureAt(x + 0.5, y + 0.5);
    return c == Background ? 0 : c;
}

enum SpanKind { STRIP, FAN, LIST_3D, BILLBOARD };

struct SpanCase {
    const char *What;
    int W, H;
    int Cut;       // 1: the graph is cut out of a larger one at (FrameX, FrameY)
    int Disc;      // 1: a key disc of radius 40 whose centre lies at (512, H / 2), across the seam of
                   // a graph wider than 512 pixels
    SpanKind Kind;
    double X0, Y0, X1, Y1;  // the rectangle drawn (a billboard's anchor is its centre)
    float U0, U1, V0, V1;
};

const SpanCase SpanCases[] = {
    {"640 x 480, strip over the screen", 640, 480, 0, 0, STRIP, 0, 0, 640, 480, 0, 1, 0, 1},
    {"640 x 480, 3-D list", 640, 480, 0, 0, LIST_3D, 40, 40, 600, 440, 0, 1, 0, 1},
    {"1500 x 100, strip", 1500, 100, 0, 0, STRIP, 20, 20, 620, 220, 0, 1, 0, 1},
    {"1500 x 100, fan over part of it", 1500, 100, 0, 0, FAN, 20, 240, 620, 460, 0.3f, 0.9f, 0.2f, 1},
    {"700 x 300 keyed, billboard", 700, 300, 0, 1, BILLBOARD, 40, 100, 600, 340, 0, 1, 0, 1},
    {"700 x 300 keyed, 3-D list", 700, 300, 0, 1, LIST_3D, 40, 100, 600, 340, 0, 1, 0, 1},
    {"700 x 200 cut out of 1500 x 300, strip", 700, 200, 1, 0, STRIP, 20, 40, 620, 440, 0, 1, 0, 1},
    {"64 x 40, strip", 64, 40, 0, 0, STRIP, 20, 20, 320, 220, 0, 1, 0, 1},
    {"40 x 64, 3-D list", 40, 64, 0, 0, LIST_3D, 200, 60, 440, 440, 0, 1, 0, 1},
    {"40 x 64, billboard", 40, 64, 0, 0, BILLBOARD, 250, 100, 410, 356, 0, 1, 0, 1},
};

// Draws the case; the rectangle it covers on the screen goes to at (x0, y0, x1, y1).
::testing::AssertionResult DrawSpanCase(const SpanCase &k, int graph, double *at)
{
    const double xs[4] = {k.X0, k.X1, k.X1, k.X0}, ys[4] = {k.Y0, k.Y0, k.Y1, k.Y1};
    const float us[4] = {k.U0, k.U1, k.U1, k.U0}, vs[4] = {k.V0, k.V0, k.V1, k.V1};
    at[0] = k.X0, at[1] = k.Y0, at[2] = k.X1, at[3] = k.Y1;
    int trans = k.Disc;
    if (k.Kind == STRIP || k.Kind == FAN) {
        auto v2 = [&](int i) { return GraphVertex2D{(float)xs[i], (float)ys[i], us[i], vs[i], 255, 255, 255, 255}; };
        GraphVertex2D strip[4] = {v2(0), v2(1), v2(3), v2(2)}, fan[4] = {v2(0), v2(1), v2(2), v2(3)};
        if (PutGraphPrimitive(k.Kind == STRIP ? strip : fan, 4, k.Kind == STRIP ? 5 : 6, graph, trans) != 0)
            return ::testing::AssertionFailure() << "the 2-D list was refused";
        return ::testing::AssertionSuccess();
    }
    // Under the default camera y runs up: the world point (x, 480 - y) lies near screen pixel
    // (x, y); the rectangle is checked where the engine's camera puts its corners.
    for (int i = 0; i < 2; i++) {
        Vector3 p = {(float)(i ? k.X1 : k.X0), (float)(480 - (i ? k.Y1 : k.Y0)), 0};
        float sx = 0, sy = 0;
        if (ProjectToScreen(&p, &sx, &sy) != 0) return ::testing::AssertionFailure() << "corner behind the eye";
        at[2 * i] = sx, at[2 * i + 1] = sy;
    }
    if (k.Kind == LIST_3D) {
        auto v3 = [&](int i) { return GraphVertex3D{(float)xs[i], (float)(480 - ys[i]), 0, 255, 255, 255, 255, us[i], vs[i]}; };
        GraphVertex3D v[6] = {v3(0), v3(1), v3(3), v3(1), v3(2), v3(3)};
        if (PutGraphTriangles3D(v, 2, graph, trans) != 0) return ::testing::AssertionFailure() << "the 3-D list was refused";
        return ::testing::AssertionSuccess();
    }
    double sx = (k.X1 - k.X0) / k.W, sy = (k.Y1 - k.Y0) / k.H;
    if (PutBillboardScaled((float)((k.X0 + k.X1) / 2), (float)(480 - (k.Y0 + k.Y1) / 2), 0, sx, sy, graph, trans) != 0)
        return ::testing::AssertionFailure() << "the billboard was refused";
    return ::testing::AssertionSuccess();
}

TEST_P(WholeGraphDraws, TextureCoordinatesSpanTheWholeGraphWhateverItsSize)
{
    for (const SpanCase &k : SpanCases) {
        SCOPED_TRACE(k.What);
        PicW = k.W, PicH = k.H;
        DiscX = 512, DiscY = k.H / 2, DiscR = k.Disc ? 40 : 0;
        FrameX = k.Cut ? 400 : 0, FrameY = k.Cut ? 50 : 0;
        FrameW = k.Cut ? 1500 : k.W, FrameH = k.Cut ? 300 : k.H;
        char file[64];
        snprintf(file, sizeof file, "whole%dx%d_%d.bmp", k.W, k.H, k.Cut);
        ASSERT_TRUE(WriteBmp24(file, FrameW, FrameH, FramedPixel));
        int whole = ReadGraphFile(file);
        ASSERT_NE(-1, whole);
        int graph = k.Cut ? CutOutGraph(FrameX, FrameY, k.W, k.H, whole) : whole;
        ASSERT_NE(-1, graph);
        Clear(Background);
        double at[4];
        ASSERT_TRUE(DrawSpanCase(k, graph, at));
        ASSERT_GT(at[2] - at[0], 100);
        ASSERT_GT(at[3] - at[1], 100);
        Picture shot = ReadDrawScreen();
        ASSERT_EQ(640, shot.Width);

        // Every pixel whose centre lies inside the rectangle by more than a pixel and a half
        // shows the picture at its texture coordinates, where that stays the same for two pixels
        // around it.
        auto expectedAt = [&](double px, double py) {
            double u = k.U0 + (k.U1 - k.U0) * (px - at[0]) / (at[2] - at[0]);
            double v = k.V0 + (k.V1 - k.V0) * (py - at[1]) / (at[3] - at[1]);
            return PictureAt(u * k.W, v * k.H);
        };
        int checked = 0, wrong = 0;
        std::string first;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                double px = x + 0.5, py = y + 0.5;
                if (!(px > at[0] + 1.5 && px < at[2] - 1.5 && py > at[1] + 1.5 && py < at[3] - 1.5)) continue;
                uint32_t want = expectedAt(px, py);
                if (want != expectedAt(px - 2, py) || want != expectedAt(px + 2, py) || want != expectedAt(px, py - 2) ||
                    want != expectedAt(px, py + 2))
                    continue;
                checked++;
                if (!Near(shot.At(x, y), want) && wrong++ == 0)
                    first = " first (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(shot.At(x, y)) +
                            ", expected " + Hex(want);
            }
        EXPECT_GT(checked, 10000);
        EXPECT_EQ(0, wrong) << "pixels showing another part of the graph or none;" << first;
        if (graph != whole) ReleaseGraphNoLog(graph);
        ReleaseGraphNoLog(whole);
    }
}

// ---------------------------------------------------------------- padding

const uint32_t Light = 0xF8D8C8;   // (248, 216, 200): exact on a 16-bit screen
const uint32_t Ground = 0x284878;

uint32_t LightPixel(int, int) { return Light; }

// The draws of an odd-sized graph that sample at or past its edges: stretched, turned, as a
// general quad, as a 3-D list, as a billboard and tiled at right angles.
struct EdgeDraw {
    const char *What;
    std::function<int(int graph, int w, int h)> Run;
};

const EdgeDraw EdgeDraws[] = {
    {"stretched", [](int g, int w, int h) { return PutGraphStretch(30, 30, 30 + w * 13 / 5, 30 + h * 13 / 5, g, 0); }},
    {"turned 0.5 at scale 2.5", [](int g, int, int) { return PutGraphRotate(320, 240, 2.5, 0.5, g, 0, 0); }},
    {"turned a right angle at scale 3", [](int g, int, int) { return PutGraphRotate(320, 240, 3.0, Pi / 2, g, 0, 0); }},
    {"turned a half turn", [](int g, int, int) { return PutGraphRotate(200, 200, 1.0, Pi, g, 0, 0); }},
    {"a general quad", [](int g, int, int) { return PutGraphQuad(100, 60, 400, 90, 430, 300, 80, 260, g, 0); }},
    {"a 3-D list", [](int g, int, int) {
         GraphVertex3D v[6] = {V3(100, 400, 0, 0, 0), V3(500, 400, 0, 1, 0), V3(100, 150, 0, 0, 1),
                               V3(500, 400, 0, 1, 0), V3(500, 150, 0, 1, 1), V3(100, 150, 0, 0, 1)};
         return PutGraphTriangles3D(v, 2, g, 0);
     }},
    {"a billboard", [](int g, int, int) { return PutBillboardScaled(320, 240, 0, 5.5, 4.5, g, 0); }},
    {"tiled at a right angle", [](int g, int, int) { return PutGraphTiledRect(20, 20, 620, 460, 3, 5, 1.0, Pi / 2, g, 0); }},
    {"tiled at a half turn, scale 0.75", [](int g, int, int) { return PutGraphTiledRect(20, 20, 620, 460, 0, 0, 0.75, Pi, g, 0); }},
    {"tiled at three right angles", [](int g, int, int) { return PutGraphTiledRect(20, 20, 620, 460, 7, 2, 1.0, 3 * Pi / 2, g, 0); }},
    {"tiled at 0.3, scale 2", [](int g, int, int) { return PutGraphTiledRect(20, 20, 620, 460, 0, 0, 2.0, 0.3, g, 0); }},
};

// Each draw of a graph of one light colour, filtered or not, leaves every pixel either the ground
// or that colour: a texel from outside the graph (black padding) would give a darker mix.
void ExpectOnlyTheGraphsColour(int graph, int w, int h, int filter)
{
    for (const EdgeDraw &d : EdgeDraws) {
        SCOPED_TRACE(std::string(d.What) + (filter ? ", filtered" : ", unfiltered"));
        ASSERT_EQ(0, SetDrawFilterMode(filter));
        Clear(Ground);
        ASSERT_EQ(0, d.Run(graph, w, h));
        SetDrawFilterMode(0);
        Picture shot = ReadDrawScreen();
        ASSERT_EQ(640, shot.Width);
        int drawn = 0, other = 0;
        std::string first;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                uint32_t c = shot.At(x, y);
                if (Near(c, Ground, 8)) continue;
                if (Near(c, Light, 8)) {
                    drawn++;
                    continue;
                }
                if (other++ == 0)
                    first = " first (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(c);
            }
        EXPECT_GT(drawn, 300);
        EXPECT_EQ(0, other) << "pixels neither the ground nor the graph;" << first;
    }
}

void ExpectOnlyTheColourOfAGraphOf(int w, int h, int filter)
{
    char file[64];
    snprintf(file, sizeof file, "light%dx%d.bmp", w, h);
    ASSERT_TRUE(WriteBmp24(file, w, h, LightPixel));
    int graph = ReadGraphFile(file);
    ASSERT_NE(-1, graph);
    ExpectOnlyTheGraphsColour(graph, w, h, filter);
    ReleaseGraphNoLog(graph);
}

// Both sides odd; one side a power of two (padding on one side only); the other side. Filtered
// and unfiltered apart, so that each test stays short.
TEST_P(WholeGraphDraws, FilteredDrawsOfA38x23GraphShowOnlyItsTexels) { ExpectOnlyTheColourOfAGraphOf(38, 23, 1); }
TEST_P(WholeGraphDraws, UnfilteredDrawsOfA38x23GraphShowOnlyItsTexels) { ExpectOnlyTheColourOfAGraphOf(38, 23, 0); }
TEST_P(WholeGraphDraws, FilteredDrawsOfA40x64GraphShowOnlyItsTexels) { ExpectOnlyTheColourOfAGraphOf(40, 64, 1); }
TEST_P(WholeGraphDraws, UnfilteredDrawsOfA40x64GraphShowOnlyItsTexels) { ExpectOnlyTheColourOfAGraphOf(40, 64, 0); }
TEST_P(WholeGraphDraws, FilteredDrawsOfA64x37GraphShowOnlyItsTexels) { ExpectOnlyTheColourOfAGraphOf(64, 37, 1); }
TEST_P(WholeGraphDraws, UnfilteredDrawsOfA64x37GraphShowOnlyItsTexels) { ExpectOnlyTheColourOfAGraphOf(64, 37, 0); }

TEST_P(WholeGraphDraws, ADrawnIntoGraphShowsOnlyItsOwnTexels)
{
    // The graph's pixels come from draws into it, not from an image.
    SetDrawValidGraphs(1);
    int graph = CreateEmptyGraph(38, 23);
    SetDrawValidGraphs(0);
    ASSERT_NE(-1, graph);
    ASSERT_EQ(0, SelectDrawScreen(graph));
    PutBoxFilled(0, 0, 38, 23, PackColor(Channel(Light, 16), Channel(Light, 8), Channel(Light, 0)));
    ASSERT_EQ(0, SelectDrawScreen(DrawScreenBack));
    ExpectOnlyTheGraphsColour(graph, 38, 23, 1);
    ExpectOnlyTheGraphsColour(graph, 38, 23, 0);
    ReleaseGraphNoLog(graph);
}

// ---------------------------------------------------------------- multiplied key texels

const uint32_t Paper = 0xE0C8B0;   // (224, 200, 176)
const uint32_t Shade = 0x808080;

// A 32 x 24 shadow: grey inside an ellipse, the key colour (black) around it.
uint32_t ShadowPixel(int x, int y)
{
    double dx = (x + 0.5 - 16) / 15, dy = (y + 0.5 - 12) / 10;
    return dx * dx + dy * dy < 1 ? Shade : 0;
}

// The multiply rule: each channel of the ground times the graph's, over 256.
uint32_t Multiplied(uint32_t ground, uint32_t graph)
{
    uint32_t c = 0;
    for (int shift = 0; shift < 24; shift += 8) c |= (uint32_t)(Channel(ground, shift) * Channel(graph, shift) / 256) << shift;
    return c;
}

// Draws once as a plain copy and once multiplied: where the copy leaves the paper, so does the
// multiplied draw; where the copy shows the graph's colour, the multiplied draw shows the paper
// times that colour. Returns the pixels the copy drew.
int ExpectMultipliedLikeTheCopy(const std::function<int()> &draw, uint32_t colour, bool exactColour)
{
    Clear(Paper);
    SetBlendMode(0, 255);
    EXPECT_EQ(0, draw());
    Picture copy = ReadDrawScreen();
    Clear(Paper);
    SetBlendMode(4, 255);
    EXPECT_EQ(0, draw());
    SetBlendMode(0, 255);
    Picture product = ReadDrawScreen();
    if (copy.Width != 640 || product.Width != 640) {
        ADD_FAILURE() << "the screen could not be read";
        return 0;
    }
    int drawn = 0, spoilt = 0, wrong = 0;
    std::string first;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint32_t c = copy.At(x, y), m = product.At(x, y);
            if (Near(c, Paper, 4)) {
                if (!Near(m, Paper, 4) && spoilt++ == 0)
                    first = " first (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(m);
                continue;
            }
            drawn++;
            if (exactColour && Near(c, colour, 8) && !Near(m, Multiplied(Paper, colour), 16)) wrong++;
        }
    EXPECT_EQ(0, spoilt) << "pixels the copy leaves alone that the multiplied draw changes;" << first;
    EXPECT_EQ(0, wrong) << "pixels not multiplied by the graph's colour";
    return drawn;
}

TEST_P(WholeGraphDraws, KeyTexelsStayOutOfAMultipliedDraw)
{
    ASSERT_TRUE(WriteBmp24("shadow.bmp", 32, 24, ShadowPixel));
    // Graphs made with the alpha test (the default) and without it keep the key differently on
    // the 3-D device: both.
    for (int alphaTest = 1; alphaTest >= 0; alphaTest--) {
        SCOPED_TRACE(alphaTest ? "made with the alpha test" : "made without the alpha test");
        SetAlphaTestGraphs(alphaTest);
        int shadow = ReadGraphFile("shadow.bmp");
        SetAlphaTestGraphs(1);
        ASSERT_NE(-1, shadow);
        const struct {
            const char *What;
            std::function<int()> Draw;
        } draws[] = {
            {"stretched to 88 x 60", [&] { return PutGraphStretch(100, 100, 188, 160, shadow, 1); }},
            {"at a point", [&] { return PutGraph(300, 100, shadow, 1); }},
            {"turned and scaled", [&] { return PutGraphRotate(420, 300, 2.5, 0.4, shadow, 1, 0); }},
            {"as a 2-D list", [&] {
                 GraphVertex2D v[6] = {{50, 250, 0, 0, 255, 255, 255, 255},  {250, 250, 1, 0, 255, 255, 255, 255},
                                       {50, 400, 0, 1, 255, 255, 255, 255},  {250, 250, 1, 0, 255, 255, 255, 255},
                                       {250, 400, 1, 1, 255, 255, 255, 255}, {50, 400, 0, 1, 255, 255, 255, 255}};
                 return PutGraphTriangles(v, 2, shadow, 1);
             }},
        };
        for (const auto &d : draws) {
            SCOPED_TRACE(d.What);
            EXPECT_GT(ExpectMultipliedLikeTheCopy(d.Draw, Shade, true), 200);
        }
        ReleaseGraphNoLog(shadow);
    }
}

TEST_P(WholeGraphDraws, EmptyGlyphTexelsStayOutOfMultipliedText)
{
    const int grey = PackColor(96, 96, 96);
    int font = CreateFontToHandle(NULL, 32, 6, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(-1, font);
    {
        SCOPED_TRACE("unscaled");
        EXPECT_GT(ExpectMultipliedLikeTheCopy([&] { return PutTextWithFont(40, 200, "Mul 影 wq", grey, font, 0, 0); },
                                              0x606060, true),
                  100);
    }
    {
        SCOPED_TRACE("scaled");
        EXPECT_GT(ExpectMultipliedLikeTheCopy(
                      [&] { return PutTextScaledWithFont(40, 300, 2.0, 1.5, "Mul 影 wq", grey, font, 0, 0); }, 0x606060,
                      false),
                  100);
    }
    FreeFontHandle(font);
}

// ---------------------------------------------------------------- alpha with trans 0

// 40 x 20 red in three columns of alpha 0, 128 and 255.
const int AlphaOfColumn[3] = {0, 128, 255};
std::vector<uint8_t> RedRows(bool alpha)
{
    std::vector<uint8_t> rows(40 * 20 * 3);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) {
            uint8_t *p = &rows[(y * 40 + x) * 3];
            if (alpha) p[0] = p[1] = p[2] = (uint8_t)AlphaOfColumn[x * 3 / 40];
            else p[0] = 0, p[1] = 0, p[2] = 255;
        }
    return rows;
}

// Red over white by an alpha: white + (red - white) x alpha / 255.
uint32_t Blended(int alpha)
{
    int gb = 255 - 255 * alpha / 255;
    return 0xFF0000u | (uint32_t)gb << 8 | (uint32_t)gb;
}

TEST_P(WholeGraphDraws, AnAlphaChannelBlendsWithTransZeroAsWithTransOne)
{
    std::vector<uint8_t> colour = RedRows(false), alpha = RedRows(true);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 40;
    info.bmiHeader.biHeight = -20;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    const struct {
        const char *What;
        std::function<int()> Make;
    } makers[] = {
        {"MakeGraphFromRGBData2", [&] { return MakeGraphFromRGBData2(40, 20, 0, colour.data(), -1, alpha.data()); }},
        {"MakeGraphFromRGBData", [&] { return MakeGraphFromRGBData(40, 20, 0, colour.data(), alpha.data(), -1); }},
        {"MakeGraphFromBitmapInfo", [&] { return MakeGraphFromBitmapInfo(&info, colour.data(), &info, alpha.data(), 1, 0); }},
    };
    // Each draw puts the graph's 40 x 20 at (x, y) scaled by s (an upside-down draw mirrors the
    // columns).
    const struct {
        const char *What;
        int X, Y, Scale, Mirrored;
        std::function<int(int graph)> Draw;
    } draws[] = {
        {"PutGraph, trans 0", 20, 20, 1, 0, [](int g) { return PutGraph(20, 20, g, 0); }},
        {"PutGraph, trans 1", 20, 20, 1, 0, [](int g) { return PutGraph(20, 20, g, 1); }},
        {"PutGraphStretch, trans 0", 100, 20, 3, 0, [](int g) { return PutGraphStretch(100, 20, 220, 80, g, 0); }},
        {"PutGraphRotate a half turn, trans 0", 260, 20, 2, 1,
         [](int g) { return PutGraphRotate(300, 40, 2.0, Pi, g, 0, 0); }},
        {"PutGraphTriangles, trans 0", 20, 120, 4, 0, [](int g) {
             GraphVertex2D v[6] = {{20, 120, 0, 0, 255, 255, 255, 255},  {180, 120, 1, 0, 255, 255, 255, 255},
                                   {20, 200, 0, 1, 255, 255, 255, 255},  {180, 120, 1, 0, 255, 255, 255, 255},
                                   {180, 200, 1, 1, 255, 255, 255, 255}, {20, 200, 0, 1, 255, 255, 255, 255}};
             return PutGraphTriangles(v, 2, g, 0);
         }},
    };
    for (const auto &m : makers) {
        SCOPED_TRACE(m.What);
        int graph = m.Make();
        ASSERT_NE(-1, graph);
        for (const auto &d : draws) {
            SCOPED_TRACE(d.What);
            Clear(0xFFFFFF);
            ASSERT_EQ(0, d.Draw(graph));
            Picture shot = ReadDrawScreen();
            ASSERT_EQ(640, shot.Width);
            // The middle of each column band, in the middle row.
            for (int band = 0; band < 3; band++) {
                int gx = (band * 40 + 20) / 3 * d.Scale + d.Scale / 2;
                if (d.Mirrored) gx = 40 * d.Scale - 1 - gx;
                uint32_t got = shot.At(d.X + gx, d.Y + 10 * d.Scale);
                int a = AlphaOfColumn[band];
                EXPECT_TRUE(Near(got, Blended(a), 16)) << "alpha " << a << ": " << Hex(got) << ", expected " << Hex(Blended(a));
            }
        }
        ReleaseGraphNoLog(graph);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, WholeGraphDraws, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
