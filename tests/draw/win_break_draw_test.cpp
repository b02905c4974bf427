// Draws an ordinary program makes, tried in every screen model against rules written here: a
// floor of several texture tiles seen under a tilted camera, a real 32-bit PNG with an alpha
// channel drawn with trans 0 in the draws that the plain-copy tests leave out, keyed graphs
// multiplied in quads, tiles, billboards and 3-D lists, GDI drawing between queued draws, read-
// backs right after a draw, billboards of every kind under the Z buffer, and colour levels that
// subtract or scale by the vertex colour (to the nearest step of the 16-bit screen).
#include <gtest/gtest.h>
#include <windows.h>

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

const int Width = 640, Height = 480;
const double Pi = 3.14159265358979323846;

using namespace colour_match;

std::string At(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

int Pack(uint32_t c) { return PackColor(Channel(c, 16), Channel(c, 8), Channel(c, 0)); }

class BreakDraws : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzbrk");
        ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
        ASSERT_EQ(0, SelectDrawScreen(-2));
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

// ---------------------------------------------------------------- a floor of several tiles

// 10 columns by 4 rows of bands, each its own colour (exact on a 16-bit screen).
const int FloorW = 700, FloorH = 400;
uint32_t FloorBand(int column, int row)
{
    return (uint32_t)((16 + 24 * column) << 16 | (64 + 48 * row) << 8 | (232 - 24 * column));
}
uint32_t FloorPixel(int x, int y) { return FloorBand(x * 10 / FloorW, y * 4 / FloorH); }

// A 7 x 4 floor at y = 0 seen from above and in front (depth_scene.h's camera), u along x and v
// from the far edge to the near one, drawn as a 3-D list, a 3-D strip or a 3-D fan. Each band is
// looked for at nine points about its middle (a quarter of a band apart), through the engine's
// own projection.
TEST_P(BreakDraws, AFloorOfSeveralTilesUnderATiltedCameraShowsEveryBandInPlace)
{
    ASSERT_TRUE(WriteBmp24("floor.bmp", FloorW, FloorH, FloorPixel));
    int floor = ReadGraphFile("floor.bmp");
    ASSERT_NE(-1, floor);
    SetSceneCamera();
    auto world = [](double u, double v) { return Vector3{(float)(-3.5 + 7 * u), 0.0f, (float)(3.0 - 4 * v)}; };
    auto vertex = [&](double u, double v) {
        Vector3 p = world(u, v);
        return GraphVertex3D{p.X, p.Y, p.Z, 255, 255, 255, 255, (float)u, (float)v};
    };
    for (int kind : {4, 5, 6}) {
        SCOPED_TRACE(kind == 4 ? "list" : kind == 5 ? "strip" : "fan");
        PutBoxFilled(0, 0, Width, Height, PackColor(40, 40, 40));
        GraphVertex3D list[6] = {vertex(0, 0), vertex(1, 0), vertex(0, 1), vertex(1, 0), vertex(1, 1), vertex(0, 1)};
        GraphVertex3D strip[4] = {vertex(0, 0), vertex(1, 0), vertex(0, 1), vertex(1, 1)};
        GraphVertex3D fan[4] = {vertex(0, 0), vertex(1, 0), vertex(1, 1), vertex(0, 1)};
        ASSERT_EQ(0, PutGraphPrimitive3D(kind == 4 ? list : kind == 5 ? strip : fan, kind == 4 ? 6 : 4, kind, floor, 0));
        Picture shot = ReadDrawScreen();
        ASSERT_EQ(Width, shot.Width);
        int checked = 0, wrong = 0;
        std::string first;
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 10; column++)
                for (int i = -1; i <= 1; i++)
                    for (int j = -1; j <= 1; j++) {
                        double u = (column + 0.5 + 0.25 * i) / 10, v = (row + 0.5 + 0.25 * j) / 4;
                        Vector3 p = world(u, v);
                        float sx = 0, sy = 0;
                        ASSERT_EQ(0, ProjectToScreen(&p, &sx, &sy));
                        int x = (int)floorf(sx), y = (int)floorf(sy);
                        ASSERT_TRUE(x > 0 && y > 0 && x < Width - 1 && y < Height - 1) << At(x, y) << " off the screen";
                        checked++;
                        uint32_t got = shot.At(x, y), want = FloorBand(column, row);
                        if (!Near(got, want) && wrong++ == 0)
                            first = "band " + std::to_string(column) + ", " + std::to_string(row) + " at " + At(x, y) +
                                    " is " + Hex(got) + ", expected " + Hex(want);
                    }
        EXPECT_EQ(360, checked);
        EXPECT_EQ(0, wrong) << "points of the floor showing another band; first " << first;
    }
    ReleaseGraphNoLog(floor);
}

// ---------------------------------------------------------------- tiles at right angles

// A 40 x 24 graph of four colours by the parity of the column and row: a copy one pixel off
// shows the other colours.
const uint32_t Parity[4] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F800};
uint32_t ParityPixel(int x, int y) { return Parity[x % 2 + 2 * (y % 2)]; }

// PutGraphTiledRect at right angles about the rectangle's centre (320, 240): the pixel whose
// centre lies d from it shows texel (d turned back by the angle / scale + half the graph) of a
// copy, each coordinate taken modulo the graph's side (a pixel centre falls on no texel edge
// for these sizes and scales). Every pixel a pixel inside the rectangle, in every model.
TEST_P(BreakDraws, TiledCopiesAtRightAnglesShowEachTexelWhereTheRulePutsIt)
{
    ASSERT_TRUE(WriteBmp24("parity.bmp", 40, 24, ParityPixel));
    int graph = ReadGraphFile("parity.bmp");
    ASSERT_NE(-1, graph);
    const int L = 100, T = 80, R = 540, B = 400;
    for (int quarter = 0; quarter < 4; quarter++)
        for (double scale : {1.0, 2.0}) {
            double angle = quarter * Pi / 2;
            SCOPED_TRACE("angle " + std::to_string(quarter) + " right angles, scale " + std::to_string(scale));
            PutBoxFilled(0, 0, Width, Height, PackColor(0, 0, 0));
            ASSERT_EQ(0, PutGraphTiledRect(L, T, R, B, 0, 0, scale, angle, graph, 0));
            Picture shot = ReadDrawScreen();
            ASSERT_EQ(Width, shot.Width);
            const int ca = quarter == 0 ? 1 : quarter == 2 ? -1 : 0, sa = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
            int wrong = 0;
            std::string first;
            for (int y = T + 1; y < B - 1; y++)
                for (int x = L + 1; x < R - 1; x++) {
                    double dx = x + 0.5 - 320, dy = y + 0.5 - 240;
                    double u = (dx * ca + dy * sa) / scale + 20, v = (-dx * sa + dy * ca) / scale + 12;
                    int tx = ((int)floor(u) % 40 + 40) % 40, ty = ((int)floor(v) % 24 + 24) % 24;
                    uint32_t want = ParityPixel(tx, ty), got = shot.At(x, y);
                    if (!Near(got, want) && wrong++ == 0)
                        first = At(x, y) + " is " + Hex(got) + ", expected " + Hex(want) + " of texel " + At(tx, ty);
                }
            EXPECT_EQ(0, wrong) << "pixels showing another texel; first " << first;
        }
    ReleaseGraphNoLog(graph);
}

// ---------------------------------------------------------------- a real PNG with alpha, trans 0

// An RGBA PNG (8 bits a channel) whose data is stored uncompressed; pixel gives 0xAARRGGBB.
bool WriteRgbaPng(const std::string &path, int w, int h, uint32_t (*pixel)(int x, int y))
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t c = pixel(x, y);
            raw.push_back((uint8_t)(c >> 16)), raw.push_back((uint8_t)(c >> 8)), raw.push_back((uint8_t)c);
            raw.push_back((uint8_t)(c >> 24));
        }
    }
    return WriteStoredPng(path, w, h, 6, raw);
}

const int AlphaBands[3] = {0, 128, 255};
// 40 x 20 red in three columns of alpha 0, 128 and 255.
uint32_t AlphaRed(int x, int) { return (uint32_t)AlphaBands[x * 3 / 40] << 24 | 0xFF0000u; }
// Red over white by an alpha: white + (red - white) x alpha / 255.
uint32_t OverWhite(int alpha)
{
    int gb = 255 - alpha;
    return 0xFF0000u | (uint32_t)gb << 8 | (uint32_t)gb;
}

// Each draw puts the 40 x 20 picture onto the 120 x 60 rectangle at (100, 100), unturned (the
// 3-D draws through the selection camera, which shows the plane z = 0 pixel for pixel, y up).
TEST_P(BreakDraws, APngsAlphaBlendsWithTransZeroInEveryKindOfDraw)
{
    ASSERT_TRUE(WriteRgbaPng("red.png", 40, 20, AlphaRed));
    int graph = ReadGraphFile("red.png");
    ASSERT_NE(-1, graph);
    const float l = 100, t = 100, r = 220, b = 160;
    const struct {
        const char *What;
        std::function<int()> Draw;
    } draws[] = {
        {"PutGraphQuad", [&] { return PutGraphQuad(100, 100, 220, 100, 220, 160, 100, 160, graph, 0); }},
        {"PutGraphRotate at a full turn", [&] { return PutGraphRotate(160, 130, 3.0, 2 * Pi, graph, 0, 0); }},
        {"PutGraphTiledRect", [&] { return PutGraphTiledRect(100, 100, 220, 160, 0, 0, 3.0, 0.0, graph, 0); }},
        {"PutGraphRectStretch", [&] { return PutGraphRectStretch(100, 100, 220, 160, 0, 0, 40, 20, graph, 0); }},
        {"PutGraphPrimitive fan", [&] {
             GraphVertex2D v[4] = {{l, t, 0, 0, 255, 255, 255, 255}, {r, t, 1, 0, 255, 255, 255, 255},
                                   {r, b, 1, 1, 255, 255, 255, 255}, {l, b, 0, 1, 255, 255, 255, 255}};
             return PutGraphPrimitive(v, 4, 6, graph, 0);
         }},
        {"PutGraphTriangles3D", [&] {
             auto v = [](float x, float y, float u, float w) { return GraphVertex3D{x, Height - y, 0, 255, 255, 255, 255, u, w}; };
             GraphVertex3D q[6] = {v(l, t, 0, 0), v(r, t, 1, 0), v(l, b, 0, 1), v(r, t, 1, 0), v(r, b, 1, 1), v(l, b, 0, 1)};
             return PutGraphTriangles3D(q, 2, graph, 0);
         }},
        {"PutBillboardScaled", [&] { return PutBillboardScaled(160, Height - 130.0f, 0, 3.0, 3.0, graph, 0); }},
    };
    for (const auto &d : draws) {
        SCOPED_TRACE(d.What);
        PutBoxFilled(0, 0, Width, Height, PackColor(255, 255, 255));
        ASSERT_EQ(0, d.Draw());
        Picture shot = ReadDrawScreen();
        ASSERT_EQ(Width, shot.Width);
        for (int band = 0; band < 3; band++) {
            uint32_t got = shot.At(100 + 20 + 40 * band, 130);
            EXPECT_TRUE(Near(got, OverWhite(AlphaBands[band]), 16))
                << "alpha " << AlphaBands[band] << ": " << Hex(got) << ", expected " << Hex(OverWhite(AlphaBands[band]));
        }
    }
    ReleaseGraphNoLog(graph);
}

// ---------------------------------------------------------------- multiplied key texels

const uint32_t Paper = 0xE0C8B0, Shade = 0x808080;
uint32_t ShadowPixel(int x, int y)
{
    double dx = (x + 0.5 - 16) / 15, dy = (y + 0.5 - 12) / 10;
    return dx * dx + dy * dy < 1 ? Shade : 0;
}

// Draws once as a plain copy and once multiplied: where the copy leaves the paper, so does the
// multiplied draw. Counts the pixels the copy drew and those the multiplied draw spoils more
// than a pixel from any the copy drew (a filtered edge may differ by its last pixel: fringe).
void CompareMultipliedWithTheCopy(const std::function<int()> &draw, int *drawn, int *spoilt, int *fringe,
                                  std::string *first)
{
    PutBoxFilled(0, 0, Width, Height, Pack(Paper));
    SetBlendMode(0, 255);
    EXPECT_EQ(0, draw());
    Picture copy = ReadDrawScreen();
    PutBoxFilled(0, 0, Width, Height, Pack(Paper));
    SetBlendMode(4, 255);
    EXPECT_EQ(0, draw());
    SetBlendMode(0, 255);
    Picture product = ReadDrawScreen();
    *drawn = *spoilt = *fringe = 0;
    if (copy.Width != Width || product.Width != Width) return;
    auto copied = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < Width && y < Height && !Near(copy.At(x, y), Paper, 4);
    };
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            if (copied(x, y)) {
                ++*drawn;
                continue;
            }
            if (Near(product.At(x, y), Paper, 4)) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) edge = edge || copied(x + dx, y + dy);
            if (edge) ++*fringe;
            else if ((*spoilt)++ == 0) *first = At(x, y) + " is " + Hex(product.At(x, y));
        }
}

TEST_P(BreakDraws, KeyTexelsStayOutOfMultipliedQuadsTilesBillboardsAnd3DLists)
{
    ASSERT_TRUE(WriteBmp24("shadow.bmp", 32, 24, ShadowPixel));
    int shadow = ReadGraphFile("shadow.bmp");
    ASSERT_NE(-1, shadow);
    const struct {
        const char *What;
        std::function<int()> Draw;
    } draws[] = {
        {"a general quad", [&] { return PutGraphQuad(100, 80, 300, 100, 320, 240, 90, 220, shadow, 1); }},
        {"tiled at 0.4, scale 2", [&] { return PutGraphTiledRect(40, 40, 600, 440, 0, 0, 2.0, 0.4, shadow, 1); }},
        {"a billboard", [&] { return PutBillboardScaled(320, 240, 0, 5.0, 5.0, shadow, 1); }},
        {"a turned billboard", [&] { return PutBillboardRotate(320, 240, 0, 4.0, 0.7, shadow, 1, 0); }},
        {"a 3-D list", [&] {
             GraphVertex3D v[6] = {V3(100, 400, 0, 0, 0), V3(500, 400, 0, 1, 0), V3(100, 150, 0, 0, 1),
                                   V3(500, 400, 0, 1, 0), V3(500, 150, 0, 1, 1), V3(100, 150, 0, 0, 1)};
             return PutGraphTriangles3D(v, 2, shadow, 1);
         }},
        {"stretched, filtered", [&] {
             SetDrawFilterMode(1);
             int result = PutGraphStretch(100, 100, 420, 340, shadow, 1);
             SetDrawFilterMode(0);
             return result;
         }},
        {"a chip map", [&] {
             const int map[4] = {0, 0, 0, 0};
             return DrawChipMap(100, 100, 2, 2, map, 2, 1, &shadow, 1);
         }},
    };
    for (const auto &d : draws) {
        SCOPED_TRACE(d.What);
        std::string first;
        int drawn = 0, spoilt = 0, fringe = 0;
        CompareMultipliedWithTheCopy(d.Draw, &drawn, &spoilt, &fringe, &first);
        if (fringe) printf("%s: %d pixels next to the copy's outline differ\n", d.What, fringe);
        EXPECT_GT(drawn, 200);
        EXPECT_EQ(0, spoilt) << "pixels the copy leaves alone that the multiplied draw changes; first " << first;
    }
    ReleaseGraphNoLog(shadow);
}

uint32_t BlackKeyedShadows(int x, int y) { return ShadowPixel(x % 32, y); }
uint32_t MagentaKeyedShadows(int x, int y) { return ShadowPixel(x % 32, y) == Shade ? Shade : 0xFF00FF; }

// A filtered multiply of a keyed graph, with the key black and with another key: the graph's
// grey darkens the paper by its own level and no more, keeping its hue (a key texel's colour
// mixed into the edge would darken or tint it), and nothing falls where the copy leaves the
// paper. Whole graphs and a divided graph's cell, stretched, turned and as a quad.
TEST_P(BreakDraws, FilteredMultipliesOfKeyedGraphsOnlyDarkenThePaper)
{
    const uint32_t keys[2] = {0x000000, 0xFF00FF};
    for (uint32_t key : keys) {
        SCOPED_TRACE("key " + Hex(key));
        // Two shadows side by side, their key texels in the key colour.
        ASSERT_TRUE(WriteBmp24("keyed.bmp", 64, 24, key ? MagentaKeyedShadows : BlackKeyedShadows));
        SetKeyColor(Channel(key, 16), Channel(key, 8), Channel(key, 0));
        int whole = ReadGraphFile("keyed.bmp"), cells[2] = {-1, -1};
        ASSERT_NE(-1, whole);
        ASSERT_EQ(0, ReadDivGraphFile("keyed.bmp", 2, 2, 1, 32, 24, cells));
        const struct {
            const char *What;
            std::function<int()> Draw;
        } draws[] = {
            {"a whole graph stretched", [&] { return PutGraphStretch(100, 100, 420, 340, whole, 1); }},
            {"a whole graph turned", [&] { return PutGraphRotate(320, 240, 4.0, 0.5, whole, 1, 0); }},
            {"a cell stretched", [&] { return PutGraphStretch(100, 100, 420, 340, cells[1], 1); }},
            {"a cell as a quad", [&] { return PutGraphQuad(100, 80, 300, 100, 320, 240, 90, 220, cells[0], 1); }},
        };
        for (const auto &d : draws) {
            SCOPED_TRACE(d.What);
            auto filtered = [&] {
                SetDrawFilterMode(1);
                int result = d.Draw();
                SetDrawFilterMode(0);
                return result;
            };
            std::string first;
            int drawn = 0, spoilt = 0, fringe = 0;
            CompareMultipliedWithTheCopy(filtered, &drawn, &spoilt, &fringe, &first);
            EXPECT_GT(drawn, 200);
            EXPECT_EQ(0, spoilt) << "pixels the copy leaves alone that the multiplied draw changes; first " << first;
            // Each multiplied pixel is the paper scaled alike in every channel, by the graph's
            // grey at most: (224, 200, 176) times 128 / 256.
            Picture product = ReadDrawScreen();
            int tinted = 0, darker = 0;
            std::string tint, dark;
            for (int y = 0; y < Height; y++)
                for (int x = 0; x < Width; x++) {
                    uint32_t v = product.At(x, y);
                    double kr = Channel(v, 16) / 224.0, kg = Channel(v, 8) / 200.0, kb = Channel(v, 0) / 176.0;
                    double high = fmax(kr, fmax(kg, kb)), low = fmin(kr, fmin(kg, kb));
                    if (high - low > 0.15 && !tinted++) tint = At(x, y) + " is " + Hex(v);
                    if (low < 0.5 - 0.06 && !darker++) dark = At(x, y) + " is " + Hex(v);
                }
            EXPECT_EQ(0, tinted) << "multiplied pixels that change the paper's hue; first " << tint;
            EXPECT_EQ(0, darker) << "multiplied pixels darker than the graph's grey makes them; first " << dark;
        }
        SetKeyColor(0, 0, 0);
        ReleaseGraphNoLog(whole);
        for (int c : cells) ReleaseGraphNoLog(c);
    }
}

// The other filtered blends of a keyed graph, and the graph's texels written again: on grey
// paper a grey disc keyed out of black or magenta is drawn stretched and filtered, copied,
// alpha-blended and added. Every pixel lies between the paper and what the disc makes of it,
// grey in every channel (a key texel's colour mixed into the edge would darken or tint it).
// Then the graph's (or the cell's) picture is read again with a darker disc and drawn again:
// the middle shows the new disc, and the edge stays clean. Drawn with trans 0, the key texels
// beside the disc keep the key colour.
uint32_t DiscPixel(int x, int y, uint32_t disc, uint32_t key)
{
    double dx = (x % 32 + 0.5 - 16) / 15, dy = (y + 0.5 - 12) / 10;
    return dx * dx + dy * dy < 1 ? disc : key;
}

TEST_P(BreakDraws, FilteredBlendsOfKeyedGraphsKeepTheKeyOutOfTheEdgeAfterTheirTexelsChange)
{
    const uint32_t keys[2] = {0x000000, 0xFF00FF}, discs[2] = {0x808080, 0x404040};
    // Blend mode, paper, and the pixel a fully covering disc of grey level d makes.
    const struct {
        const char *What;
        int Mode, Paper;
        int (*Full)(int paper, int d);
    } blends[] = {
        {"copied", 0, 0xC8, [](int, int d) { return d; }},
        {"alpha-blended", 1, 0xC8, [](int, int d) { return d; }},
        {"added", 2, 0x30, [](int paper, int d) { return paper + d; }},
    };
    for (uint32_t key : keys) {
        SCOPED_TRACE("key " + Hex(key));
        SetKeyColor(Channel(key, 16), Channel(key, 8), Channel(key, 0));
        auto write = [&](uint32_t disc) {
            static uint32_t d, k;
            d = disc, k = key;
            return WriteBmp24("disc.bmp", 64, 24, [](int x, int y) { return DiscPixel(x, y, d, k); });
        };
        ASSERT_TRUE(write(discs[0]));
        int whole = ReadGraphFile("disc.bmp"), cells[2] = {-1, -1};
        ASSERT_NE(-1, whole);
        ASSERT_EQ(0, ReadDivGraphFile("disc.bmp", 2, 2, 1, 32, 24, cells));
        const struct {
            const char *What;
            int Graph, MiddleX;  // the disc's middle lies at (MiddleX, 220)
            std::function<int()> Reread;
        } graphs[] = {
            {"a whole graph", whole, 180, [&] { return RereadGraphFile("disc.bmp", whole, 0) == whole ? 0 : -1; }},
            {"a cell", cells[1], 260, [&] { return RereadDivGraphFile("disc.bmp", 2, 2, 1, 32, 24, cells, 0); }},
        };
        for (const auto &g : graphs) {
            SCOPED_TRACE(g.What);
            for (const auto &b : blends) {
                SCOPED_TRACE(b.What);
                for (int round = 0; round < 2; round++) {
                    SCOPED_TRACE(round ? "after the texels were read again" : "first draw");
                    uint32_t disc = discs[round];
                    if (round) {
                        ASSERT_TRUE(write(disc));
                        ASSERT_EQ(0, g.Reread());
                    }
                    PutBoxFilled(0, 0, Width, Height, PackColor(b.Paper, b.Paper, b.Paper));
                    SetBlendMode(b.Mode, 255);
                    SetDrawFilterMode(1);
                    EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, g.Graph, 1));
                    SetDrawFilterMode(0);
                    SetBlendMode(0, 255);
                    Picture shot = ReadDrawScreen();
                    ASSERT_EQ(Width, shot.Width);
                    int d = Channel(disc, 0), full = b.Full(b.Paper, d);
                    int low = b.Paper < full ? b.Paper : full, high = b.Paper < full ? full : b.Paper;
                    int middle = Channel(shot.At(g.MiddleX, 220), 8);
                    EXPECT_NEAR(full, middle, 8) << "the disc's middle is " << Hex(shot.At(g.MiddleX, 220));
                    int wrong = 0;
                    std::string first;
                    for (int y = 90; y < 350; y++)
                        for (int x = 90; x < 430; x++) {
                            uint32_t v = shot.At(x, y);
                            int r = Channel(v, 16), gr = Channel(v, 8), bl = Channel(v, 0);
                            int most = r > gr ? (r > bl ? r : bl) : (gr > bl ? gr : bl);
                            int least = r < gr ? (r < bl ? r : bl) : (gr < bl ? gr : bl);
                            if ((most - least > 12 || least < low - 10 || most > high + 10) && !wrong++)
                                first = At(x, y) + " is " + Hex(v);
                        }
                    EXPECT_EQ(0, wrong) << "pixels off the grey between " << low << " and " << high << "; first "
                                        << first;
                }
                // Drawn with trans 0 the key texels show their own colour, those beside the
                // disc too: the middle of the key texel right of the first disc's middle row.
                if (g.Graph == whole && key) {
                    PutBoxFilled(0, 0, Width, Height, PackColor(b.Paper, b.Paper, b.Paper));
                    SetBlendMode(b.Mode, 255);
                    SetDrawFilterMode(1);
                    EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, g.Graph, 0));
                    SetDrawFilterMode(0);
                    SetBlendMode(0, 255);
                    Picture shot = ReadDrawScreen();
                    ASSERT_EQ(Width, shot.Width);
                    uint32_t v = shot.At(257, 225);
                    EXPECT_GT(Channel(v, 16) - Channel(v, 8), 48) << "the key texel drawn with trans 0 is " << Hex(v);
                }
                // The next blend starts from the first picture again.
                ASSERT_TRUE(write(discs[0]));
                ASSERT_EQ(0, g.Reread());
            }
        }
        SetKeyColor(0, 0, 0);
        ReleaseGraphNoLog(whole);
        for (int c : cells) ReleaseGraphNoLog(c);
    }
}

// ---------------------------------------------------------------- GDI between queued draws

// A red box, green GDI over its left part, a blue box over its right part, GDI yellow over the
// blue's middle, then a white engine box at the far right: each lies over what came before it.
TEST_P(BreakDraws, GdiAndEngineDrawsKeepTheirOrderThroughSeveralContexts)
{
    PutBoxFilled(0, 0, Width, Height, PackColor(0, 0, 0));
    PutBoxFilled(100, 100, 500, 300, PackColor(255, 0, 0));
    // The box reads back at once, queued or not.
    EXPECT_EQ(PackColor(255, 0, 0), GetScreenPixel(300, 200)) << "GetScreenPixel right after the box";
    auto gdi = [](int l, int t, int r, int b, COLORREF c) {
        HDC dc = GetDrawTargetDC();
        if (!dc) return false;
        RECT rc = {l, t, r, b};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        EXPECT_EQ(0, ReleaseDrawTargetDC(dc));
        return true;
    };
    bool hasDc = gdi(100, 100, 250, 300, RGB(0, 255, 0));
    if (GetParam() != MemImg) {
        EXPECT_TRUE(hasDc) << "no device context of the back screen";
    }
    PutBoxFilled(350, 100, 500, 300, PackColor(0, 0, 255));
    gdi(400, 150, 450, 250, RGB(255, 255, 0));
    PutBoxFilled(480, 100, 500, 300, PackColor(255, 255, 255));
    Picture shot = ReadDrawScreen();
    ASSERT_EQ(Width, shot.Width);
    const struct {
        int X, Y;
        uint32_t Want;
    } points[] = {
        {300, 200, 0xFF0000}, {150, 200, (uint32_t)(hasDc ? 0x00FF00 : 0xFF0000)}, {370, 200, 0x0000FF},
        {425, 200, (uint32_t)(hasDc ? 0xFFFF00 : 0x0000FF)}, {490, 200, 0xFFFFFF}, {50, 50, 0},
    };
    for (const auto &p : points)
        EXPECT_TRUE(Near(shot.At(p.X, p.Y), p.Want)) << At(p.X, p.Y) << " is " << Hex(shot.At(p.X, p.Y)) << ", expected " << Hex(p.Want);
}

// ---------------------------------------------------------------- billboards of every kind under Z

// A near red billboard of each kind and a far green one (and a far blue 3-D wall), drawn in
// either order: the near one's middle stays red.
TEST_P(BreakDraws, EveryKindOfBillboardHidesWhatLiesBehindItWhicheverComesFirst)
{
    ASSERT_TRUE(WriteBmp24("red.bmp", 16, 16, [](int, int) { return 0xF81000u; }));
    ASSERT_TRUE(WriteBmp24("green.bmp", 16, 16, [](int, int) { return 0x10F810u; }));
    ASSERT_TRUE(WriteBmp24("blue.bmp", 16, 16, [](int, int) { return 0x1010F8u; }));
    int red = ReadGraphFile("red.bmp"), green = ReadGraphFile("green.bmp"), blue = ReadGraphFile("blue.bmp");
    ASSERT_NE(-1, red);
    ASSERT_NE(-1, green);
    ASSERT_NE(-1, blue);
    const float cx = Width / 2.0f, cy = Height / 2.0f, nearZ = -80, farZ = 120;
    const struct {
        const char *What;
        std::function<int(int graph, float z, double scale)> Put;
    } kinds[] = {
        {"PutBillboard", [&](int g, float z, double s) { return PutBillboardScaled(cx, cy, z, s, s, g, 0); }},
        {"PutBillboardRotate", [&](int g, float z, double s) { return PutBillboardRotate(cx, cy, z, s, 0.3, g, 0, 0); }},
        {"PutBillboardRotatePivot", [&](int g, float z, double s) {
             return PutBillboardRotatePivot(cx, cy, z, 8, 8, s, s, 0.0, g, 0, 1);
         }},
        {"PutBillboard unscaled", [&](int g, float z, double) { return PutBillboard(cx, cy, z, g, 0); }},
    };
    for (const auto &k : kinds)
        for (int order = 0; order < 2; order++) {
            SCOPED_TRACE(std::string(k.What) + (order ? ", far first" : ", near first"));
            EraseDrawScreen();
            EnableZBuffer(1);
            auto nearOne = [&] { EXPECT_EQ(0, k.Put(red, nearZ, 6.0)); };
            auto farOnes = [&] {
                EXPECT_EQ(0, k.Put(green, farZ, 12.0));
                GraphVertex3D v[6] = {V3(cx - 200, cy - 150, farZ + 50, 0, 0), V3(cx + 200, cy - 150, farZ + 50, 1, 0),
                                      V3(cx - 200, cy + 150, farZ + 50, 0, 1), V3(cx + 200, cy - 150, farZ + 50, 1, 0),
                                      V3(cx + 200, cy + 150, farZ + 50, 1, 1), V3(cx - 200, cy + 150, farZ + 50, 0, 1)};
                EXPECT_EQ(0, PutGraphTriangles3D(v, 2, blue, 0));
            };
            if (order) farOnes(), nearOne();
            else nearOne(), farOnes();
            EnableZBuffer(0);
            Picture shot = ReadDrawScreen();
            ASSERT_EQ(Width, shot.Width);
            // The middle 5 x 5 of the near billboard (a 16 x 16 graph at least 6 times over).
            Vector3 centre = {cx, cy, nearZ};
            float sx = 0, sy = 0;
            ASSERT_EQ(0, ProjectToScreen(&centre, &sx, &sy));
            int wrong = 0;
            std::string first;
            for (int y = (int)sy - 2; y <= (int)sy + 2; y++)
                for (int x = (int)sx - 2; x <= (int)sx + 2; x++)
                    if (!Near(shot.At(x, y), 0xF81000) && wrong++ == 0) first = At(x, y) + " is " + Hex(shot.At(x, y));
            EXPECT_EQ(0, wrong) << "pixels of the near billboard's middle not red; first " << first;
        }
}

// ---------------------------------------------------------------- levels to the step

const int Full[3] = {31, 63, 31};
void Fields(int value, int f[3])
{
    f[0] = (value >> 11) & 31;
    f[1] = (value >> 5) & 63;
    f[2] = value & 31;
}

// A white 40 x 40 graph drawn plainly through vertices of colour 96 (2-D and 3-D lists): each
// field is the step nearest to full x 96 / 255 (11.67 and 23.72 steps), as Direct3D's modulation
// gives; a dark graph through white vertices, and added at a level over itself.
// One difference is the device's own: Direct3D writes an added result to a 16-bit screen by
// dropping its low bits, so a field of an added level may be the step below the nearest (the dark
// graph's 6.67 steps of green give 6); the cases where that shows are counted, and must show it.
void CheckLevelCases(int model)
{
    // The selection's camera shows the plane z = 0 pixel for pixel, y upwards.
    ASSERT_EQ(0, SelectDrawScreen(-2));
    ASSERT_TRUE(WriteBmp24("white.bmp", 40, 40, [](int, int) { return 0xFFFFFFu; }));
    ASSERT_TRUE(WriteBmp24("dark.bmp", 40, 40, [](int, int) { return 0x101010u; }));
    int white = ReadGraphFile("white.bmp"), dark = ReadGraphFile("dark.bmp");
    ASSERT_NE(-1, white);
    ASSERT_NE(-1, dark);
    auto tri2 = [](float x, float y, int c) {
        unsigned char k = (unsigned char)c;
        std::vector<GraphVertex2D> v = {{x, y, 0, 0, k, k, k, 255},           {x + 40, y, 1, 0, k, k, k, 255},
                                        {x, y + 40, 0, 1, k, k, k, 255},      {x + 40, y, 1, 0, k, k, k, 255},
                                        {x + 40, y + 40, 1, 1, k, k, k, 255}, {x, y + 40, 0, 1, k, k, k, 255}};
        return v;
    };
    auto tri3 = [](float x, float y, int c) {
        unsigned char k = (unsigned char)c;
        auto v = [&](float px, float py, float u, float w) { return GraphVertex3D{px, Height - py, 0, k, k, k, 255, u, w}; };
        std::vector<GraphVertex3D> q = {v(x, y, 0, 0),      v(x + 40, y, 1, 0), v(x, y + 40, 0, 1),
                                        v(x + 40, y, 1, 0), v(x + 40, y + 40, 1, 1), v(x, y + 40, 0, 1)};
        return q;
    };
    struct Case {
        const char *What;
        int Graph, Kind, Level, Ground, Vertex;  // Ground 255 white or 0 black
        double Want[3];                        // steps
        std::function<int(int g, int x, int y, int vertex)> Draw;
    };
    auto plain = [](int g, int x, int y, int) { return PutGraph(x, y, g, 0); };
    auto quad = [](int g, int x, int y, int) { return PutGraphQuad(x, y, x + 40, y, x + 40, y + 40, x, y + 40, g, 0); };
    auto list2 = [&](int g, int x, int y, int c) { return PutGraphTriangles(tri2((float)x, (float)y, c).data(), 2, g, 0); };
    auto list3 = [&](int g, int x, int y, int c) { return PutGraphTriangles3D(tri3((float)x, (float)y, c).data(), 2, g, 0); };
    const double mod[3] = {31 * 96 / 255.0, 63 * 96 / 255.0, 31 * 96 / 255.0};
    // (16, 16, 16) added to itself at 170: 3.33 and 6.67 steps.
    const double darkAdd[3] = {2 + 2 * 170 / 255.0, 4 + 4 * 170 / 255.0, 2 + 2 * 170 / 255.0};
    const Case cases[] = {
        {"vertex colour 96, PutGraphTriangles", white, 0, 255, 0, 96, {mod[0], mod[1], mod[2]}, list2},
        {"vertex colour 96, PutGraphTriangles3D", white, 0, 255, 0, 96, {mod[0], mod[1], mod[2]}, list3},
        {"(16, 16, 16), white vertices, PutGraphTriangles3D", dark, 0, 255, 0, 255, {2, 4, 2}, list3},
        {"(16, 16, 16), white vertices, PutGraphTriangles", dark, 0, 255, 0, 255, {2, 4, 2}, list2},
        {"(16, 16, 16) added at 170 over itself, PutGraphQuad", dark, 2, 170, 16, 255, {darkAdd[0], darkAdd[1], darkAdd[2]}, quad},
        {"(16, 16, 16) added at 170 over itself, PutGraph", dark, 2, 170, 16, 255, {darkAdd[0], darkAdd[1], darkAdd[2]}, plain},
    };
    int index = 0, truncatedCases = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.What);
        int x = 40 + 80 * (index % 7), y = 60 + 80 * (index / 7);
        index++;
        SetBlendMode(0, 255);
        PutBoxFilled(x - 10, y - 10, x + 50, y + 50, PackColor(k.Ground, k.Ground, k.Ground));
        SetBlendMode(k.Kind, k.Level);
        EXPECT_EQ(0, k.Draw(k.Graph, x, y, k.Vertex));
        SetBlendMode(0, 255);
        const bool deviceTruncates = model == Direct3D && k.Kind == 2;
        int wrong = 0, truncated = 0;
        std::string first;
        for (int py = y + 10; py < y + 30; py++)
            for (int px = x + 10; px < x + 30; px++) {
                int got[3];
                Fields(GetScreenPixel(px, py), got);
                bool ok = true, low = false;
                for (int c = 0; c < 3; c++) {
                    bool nearest = fabs(got[c] - k.Want[c]) < 0.5;
                    bool below = deviceTruncates && !nearest && got[c] == (int)floor(k.Want[c]);
                    low = low || below;
                    ok = ok && (nearest || below);
                }
                truncated += ok && low;
                if (!ok && wrong++ == 0) {
                    char text[160];
                    snprintf(text, sizeof text, "%s: %d %d %d for %.2f %.2f %.2f", At(px, py).c_str(), got[0], got[1], got[2],
                             k.Want[0], k.Want[1], k.Want[2]);
                    first = text;
                }
            }
        EXPECT_EQ(0, wrong) << "first " << first;
        truncatedCases += truncated > 0;
    }
    // The device's truncation shows in the two added cases of the dark graph and nowhere else.
    EXPECT_EQ(model == Direct3D ? 2 : 0, truncatedCases) << "cases a step below the nearest on Direct3D";
}

TEST_P(BreakDraws, VertexColoursAndLevelsOfADarkGraphGiveTheRuleToTheStep) { CheckLevelCases(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Models, BreakDraws, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
