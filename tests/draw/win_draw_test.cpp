// Drawing on the back screen through the front end: every scene must give the same pixels on
// memory-image screens as on DirectDraw surfaces (the back end's locked working images and the
// software draws), and the front end's own rules are checked on memory-image screens.
#include "support/draw_fixture.h"

#include <math.h>
#include <functional>

#include "support/engine_internal.h"
#include "d3d/d3d_api.h"
#include "ddraw/draw2d.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/shapes.h"
#include "memimg/soft_draw.h"
#include "memimg/tri3d.h"
#include "graphics/graph_table.h"
#include "graphics/mask.h"
#include "graphics/polygon.h"

namespace {

// The argument points at the four handles DrawScenes makes: g[0] is 32 x 32, g[1] is 24 x 40, and
// g[2] and g[3] are 64 x 64. The chip map scene passes the same pointer on as its chip table.
struct Scene {
    const char *Name;
    std::function<void(const int *graphs)> Draw;
};

// Packs at the moment a scene runs, not when the table below is built, so the value comes from the
// engine run that is being drawn on. Like the other Unlocked calls here, it runs under the
// ApiLockScope that DrawScenes holds.
unsigned Colour(int r, int g, int b) { return (unsigned)PackColorUnlocked(r, g, b); }

void Blend(int kind, int level) { SetBlendModeUnlocked(kind, level); }

// DrawScenes clears the picture between scenes but resets no drawing state, so a scene that sets a
// blend kind, a brightness, a blend graph or a mask must put it back before it ends. Otherwise the
// scenes after it would be drawn with it too.
const Scene Scenes[] = {
    {"keyed", [](const int *g) {
         PutGraphUnlocked(10, 10, g[0], 1);
         PutGraphUnlocked(-8, 100, g[0], 1);
         // Runs past two edges at once: the 24 x 40 graph would end at x 644 and y 500 on a 640 x
         // 480 screen.
         PutGraphUnlocked(620, 460, g[1], 0);
     }},
    {"stretched and mirrored", [](const int *g) {
         PutGraphStretchUnlocked(20, 20, 120, 70, g[0], 1);
         // Left is greater than right (300 against 200), which is how this call asks for a
         // mirrored picture.
         PutGraphStretchUnlocked(300, 20, 200, 90, g[1], 1);
         PutGraphStretchFUnlocked(10.5f, 200.7f, 90.2f, 150.1f, g[0], 0);
         PutGraphTurnUnlocked(400, 300, g[0], 1);
     }},
    {"rect", [](const int *g) {
         PutGraphRectUnlocked(10, 10, 16, 0, 16, 16, g[0], 1, 0);
         PutGraphRectUnlocked(100, 10, 4, 4, 20, 12, g[1], 0, 1);
         PutGraphRectStretchUnlocked(200, 200, 300, 260, 8, 8, 16, 16, g[0], 1);
     }},
    {"rotated", [](const int *g) {
         PutGraphRotateUnlocked(100, 100, 1.0, 0.5, g[0], 1, 0);
         PutGraphRotateFUnlocked(300.0f, 200.0f, 2.0, -1.2, g[1], 0, 1);
         PutGraphRotatePivotUnlocked(500, 100, 0, 0, 1.5, 0.0, g[0], 1, 0);
         PutGraphQuadUnlocked(400, 300, 500, 320, 520, 420, 380, 400, g[0], 1);
     }},
    {"chip map window", [](const int *g) {
         // Two chips are passed with this map, so just the entries 0 and 1 name one. The values
         // -1, -7 and 99 lie outside that range on both sides, and both back ends must treat such
         // cells alike.
         static const int map[4 * 3] = {0, 1, -1, 0, 1, 99, 0, 1, -1, 0, 1, -7};
         DrawChipMapUnlocked(10, 10, 4, 3, map, 4, 2, g, 1);
         DrawChipMapWindowUnlocked(4, 3, map, 2, g, 0, -2, 1, 3, 2, 300, 300);
     }},
    {"tiled", [](const int *g) {
         PutGraphTiledRectUnlocked(50, 50, 250, 180, 7, 3, 1.0, 0.0, g[0], 1);
         PutGraphTiledRectUnlocked(300, 200, 500, 400, 0, 0, 0.75, 0.3, g[1], 0);
     }},
    {"shapes", [](const int *) {
         PutLineUnlocked(5, 5, 200, 90, Colour(255, 0, 0));
         PutLineUnlocked(300, 10, 250, 100, Colour(0, 255, 0));
         PutBoxUnlocked(20, 120, 80, 180, Colour(0, 0, 255), 1);
         PutBoxUnlocked(100, 120, 160, 180, Colour(255, 255, 0), 0);
         PutCircleUnlocked(250, 250, 30, Colour(255, 0, 255), 0);
         PutCircleUnlocked(350, 250, 25, Colour(0, 255, 255), 1);
         PutOvalUnlocked(450, 240, 1, 119, Colour(255, 128, 0), 0);
         PutOvalUnlocked(520, 240, 60, 20, Colour(128, 255, 0), 1);
         PutTriangleUnlocked(20, 300, 120, 320, 60, 420, Colour(200, 100, 50), 1);
         PutTriangleUnlocked(150, 300, 250, 330, 180, 440, Colour(50, 100, 200), 0);
         PutPointUnlocked(600, 10, Colour(255, 255, 255));
         PointListEntry points[3] = {{610, 12, Colour(255, 0, 0), 255}, {612, 14, Colour(0, 255, 0), 255},
                                     {614, 16, Colour(0, 0, 255), 255}};
         PutPointListUnlocked(points, 3);
         LineListEntry lines[2] = {{400, 400, 600, 470, Colour(9, 200, 9), 255},
                                   {600, 400, 400, 470, Colour(200, 9, 9), 255}};
         PutLineListUnlocked(lines, 2);
     }},
    {"blend kinds", [](const int *g) {
         // Each kind gets its own band, 90 pixels further down, and its own level: kind 2 starts
         // at y 180 with level 160, kind 4 at y 360 with level 220.
         for (int kind = 0; kind <= 4; kind++) {
             // Laid down before Blend, so the band has a plain ground of its own colour for the
             // blended draws to mix with.
             PutBoxUnlocked(0, kind * 90, 640, kind * 90 + 60, Colour(40 * kind + 30, 128, 200 - 30 * kind), 1);
             Blend(kind, 100 + kind * 30);
             PutGraphUnlocked(10, kind * 90 + 5, g[0], 1);
             PutGraphStretchUnlocked(60, kind * 90 + 5, 140, kind * 90 + 55, g[1], 0);
             PutGraphRotateUnlocked(200, kind * 90 + 30, 1.0, 0.7, g[0], 1, 0);
             PutBoxUnlocked(260, kind * 90 + 10, 320, kind * 90 + 50, Colour(250, 20, 90), 1);
             PutLineUnlocked(330, kind * 90 + 10, 420, kind * 90 + 50, Colour(20, 250, 90));
             PutCircleUnlocked(460, kind * 90 + 30, 20, Colour(90, 20, 250), 1);
             PutTriangleUnlocked(500, kind * 90 + 5, 560, kind * 90 + 25, 520, kind * 90 + 55, Colour(240, 240, 40), 1);
             // Back to plain drawing, so that the next band's ground box, and after the last band
             // the next scene, is not blended.
             Blend(0, 255);
         }
     }},
    {"3-D triangles", [](const int *g) {
         // Two triangles that make up one four-sided patch: the corners (300, 120) and (120, 300)
         // are listed in both, so the shared diagonal is part of what is compared.
         const TexturedVertex v[6] = {
             {100, 100, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {300, 120, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
             {120, 300, 0.5f, 1, 0xFFFFFFFFu, 0, 1}, {300, 120, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
             {120, 300, 0.5f, 1, 0xFFFFFFFFu, 0, 1}, {330, 310, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
         // This call goes straight to the 2-D back end and takes the graph's record, not its
         // handle, hence the lookup.
         Draw2DPolygon3D(v, 2, FindGraphRecordUnlocked(g[0]), 1, 1, 0);
     }},
    {"tinted", [](const int *g) {
         SetBrightnessUnlocked(255, 128, 64);
         PutGraphUnlocked(30, 30, g[0], 1);
         PutGraphStretchUnlocked(100, 30, 200, 130, g[1], 1);
         SetBrightnessUnlocked(255, 255, 255);
     }},
    // An ordinary graph and a graph made for blending as blend graphs.
    {"blend graphs", [](const int *g) {
         for (int i = 0; i < 2; i++) {
             // First pass: g[2] at level 100, drawn from y 20. Second pass: g[3], the one made for
             // blending, at level 160, drawn from y 220.
             SetBlendMaskGraphUnlocked(g[2 + i], 100 + 60 * i, 200);
             PutGraphUnlocked(20, 20 + 200 * i, g[0], 1);
             PutGraphStretchUnlocked(100, 20 + 200 * i, 160, 80 + 200 * i, g[0], 0);
             PutGraphRotateUnlocked(250, 60 + 200 * i, 1.0, 0.4, g[0], 1, 0);
             // The blend graph is still set here, so this draw has an alpha level of 200 and the
             // blend graph in force together.
             SetBlendModeUnlocked(BLEND_KIND_ALPHA, 200);
             PutGraphUnlocked(320, 20 + 200 * i, g[1], 0);
             SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
             SetBlendMaskGraphUnlocked(-1, 0, 0);
         }
     }},
    {"coloured vertices", [](const int *g) {
         // The two triangles share a diagonal but give its ends different colours and alphas:
         // (300, 120) is green at alpha 200 in the first and (40, 90, 200) at 255 in the second.
         // Each triangle must therefore be shaded from its own three corners.
         const GraphVertex2D v[6] = {{100, 100, 0, 0, 255, 0, 0, 255},  {300, 120, 1, 0, 0, 255, 0, 200},
                                     {120, 300, 0, 1, 0, 0, 255, 128},  {300, 120, 1, 0, 40, 90, 200, 255},
                                     {120, 300, 0, 1, 200, 200, 10, 60}, {330, 310, 1, 1, 255, 255, 255, 255}};
         PutGraphTrianglesUnlocked(v, 2, g[0], 1);
         // The next triangle has three things acting on it at once: its corner colours and alphas,
         // the blend level of 180 and the brightness.
         SetBlendModeUnlocked(BLEND_KIND_ALPHA, 180);
         SetBrightnessUnlocked(200, 255, 128);
         const GraphVertex2D w[3] = {{400, 50, 0, 0, 10, 250, 30, 255}, {620, 80, 1, 0, 250, 30, 30, 128},
                                     {450, 400, 0, 1, 30, 30, 250, 64}};
         PutGraphTrianglesUnlocked(w, 1, g[1], 0);
         SetBrightnessUnlocked(255, 255, 255);
         SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
     }},
    {"masked", [](const int *g) {
         StartMaskScreenUnlocked();
         const unsigned char stripes[6] = {0, 255, 0, 0, 0, 255};
         // The 3 and 2 are the pattern's width and height, and their product must match the six
         // bytes of the array.
         MakeMaskAndPaintUnlocked(0, 0, 640, 480, 3, 2, stripes);
         PutGraphUnlocked(10, 10, g[0], 1);
         PutGraphStretchUnlocked(60, 10, 200, 90, g[1], 1);
         PutGraphRotateUnlocked(300, 80, 1.5, 0.8, g[0], 0, 0);
         PutBoxUnlocked(20, 120, 120, 200, Colour(250, 200, 0), 1);
         PutOvalUnlocked(200, 240, 3, 100, Colour(0, 200, 250), 1);
         PutCircleUnlocked(300, 300, 40, Colour(200, 0, 250), 0);
         // The corners are given in reverse, right and bottom before left and top, unlike the
         // calls in the tiled scene.
         PutGraphTiledRectUnlocked(600, 450, 400, 250, 3, 9, 1.0, 0.0, g[1], 1);
         StopMaskScreenUnlocked();
     }},
    // Every edge of the screen crossed, and coordinates at the ends of the int range.
    {"past every edge", [](const int *g) {
         // Of the 32 x 32 graph, 22 columns and 20 rows remain on the screen. The next three calls
         // leave 15 x 10 pixels, 4 columns and 2 rows of theirs.
         PutGraphUnlocked(-10, -12, g[0], 1);
         PutGraphUnlocked(625, 470, g[1], 0);
         PutGraphUnlocked(-20, 300, g[1], 1);
         PutGraphUnlocked(300, -30, g[0], 0);
         PutGraphStretchUnlocked(600, -40, 700, 60, g[0], 1);
         PutGraphRotateUnlocked(0, 479, 2.0, 0.3, g[0], 1, 0);
         PutBoxUnlocked(-50, 200, 30, 260, Colour(10, 250, 10), 1);
         PutCircleUnlocked(639, 240, 50, Colour(250, 10, 10), 1);
         PutOvalUnlocked(320, 0, 100, 30, Colour(10, 10, 250), 0);
         PutOvalUnlocked(320, 479, 2, 60, Colour(250, 250, 10), 1);
         PutTriangleUnlocked(-100, 400, 100, 500, 50, 350, Colour(10, 250, 250), 1);
         // An end at the largest int leaves no room for arithmetic: adding even 1 to it, or taking
         // a negative start from it, overflows. Clipping has to cope with that and still draw the
         // part on the screen.
         PutLineUnlocked(100, 100, 2147483647, 100, Colour(250, 10, 250));
         PutLineUnlocked(100, 110, 100, 2147483647, Colour(250, 10, 250));
         // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
         // putting a minus sign before it would not give an int constant.
         PutLineUnlocked(-2147483647 - 1, 120, 200, 120, Colour(250, 10, 250));
         PutBoxUnlocked(400, 400, 2147483647, 2147483647, Colour(120, 120, 250), 1);
         // The last pixel of the screen, which must be drawn; the point after it lies far to the
         // right and must not be.
         PutPointUnlocked(639, 479, Colour(255, 255, 255));
         PutPointUnlocked(2147483647, 5, Colour(255, 255, 255));
     }},
};

// Draws every scene on a cleared back screen and returns the CRC of each.
std::vector<uint32_t> DrawScenes(std::vector<std::vector<uint16_t>> *frames)
{
    // The last handle stays -1 until the graph is made further down, under a different setting.
    int graphs[4] = {MakeTestGraph(32, 32, 1), MakeTestGraph(24, 40, 2), MakeTestGraph(64, 64, 3), -1};
    {
        // A graph made for blending: its red channel as one weight a pixel.
        ApiLockScope lock;
        // The setting is on just while graphs[3] is made and is turned off again straight after.
        // The braces end the lock's scope before MakeTestGraph is called.
        Set32BitTextureGraphsUnlocked(1);
    }
    graphs[3] = MakeTestGraph(64, 64, 4);
    {
        ApiLockScope lock;
        Set32BitTextureGraphsUnlocked(0);
    }
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    for (int g : graphs) EXPECT_NE(-1, g);
    std::vector<uint32_t> crcs;
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        PutBoxUnlocked(0, 0, 640, 480, Colour(70, 40, 90), 1);
    }
    std::vector<uint16_t> ground = ReadBackScreen();
    crcs.push_back(Crc32(ground.data(), ground.size() * 2));
    // The ground takes index 0 in both lists, so Scenes[n] is found at index n + 1.
    frames->push_back(ground);
    for (const Scene &scene : Scenes) {
        {
            ApiLockScope lock;
            // Each scene starts from the same ground, so its pixels do not depend on the scenes
            // before it.
            EraseDrawScreenUnlocked();
            // Something to blend over.
            PutBoxUnlocked(0, 0, 640, 480, Colour(70, 40, 90), 1);
            scene.Draw(graphs);
        }
        std::vector<uint16_t> pixels = ReadBackScreen();
        crcs.push_back(Crc32(pixels.data(), pixels.size() * 2));
        frames->push_back(pixels);
    }
    return crcs;
}

// Draws all the scenes in one engine run on memory images and in a second run on surfaces. The
// frames are copied into vectors, so the first set outlives Stop and can be compared at the end.
TEST_F(DrawTest, ScenesMatchOnMemoryImagesAndSurfaces)
{
    ASSERT_TRUE(Start(1));
    // Checks that the run really has the screen model it is meant to have. If both runs used the
    // same one, the comparison would pass without proving anything.
    ASSERT_TRUE(IsMemImgScreenActiveUnlocked());
    std::vector<std::vector<uint16_t>> soft, surface;
    std::vector<uint32_t> softCrc = DrawScenes(&soft);
    Stop();
    ASSERT_TRUE(Start(0));
    // The scenes are the 2-D back end's: Direct3D, which the surfaces start with, is switched off
    // (switching it off before the start would give memory-image screens).
    SetNotUseD3D(1);
    SetUseMemImgScreen(0);
    ASSERT_EQ(nullptr, GetD3DDevice());
    ASSERT_FALSE(IsMemImgScreenActiveUnlocked());
    std::vector<uint32_t> surfaceCrc = DrawScenes(&surface);
    // Entry 0 is the ground alone; every scene draws over it.
    ASSERT_EQ(soft.size(), surface.size());
    for (size_t i = 0; i < soft.size(); i++) {
        const char *name = i ? Scenes[i - 1].Name : "ground";
        // Both sizes are settled before the pixel loop, which indexes the two frames together.
        ASSERT_EQ(soft[i].size(), 640u * 480u) << name;
        ASSERT_EQ(surface[i].size(), 640u * 480u) << name;
        if (i) {
            // A scene that drew nothing in either model would match perfectly, so each must differ
            // from the bare ground.
            EXPECT_NE(softCrc[0], softCrc[i]) << name;
        }
        int differ = 0, first = -1;
        for (size_t p = 0; p < soft[i].size(); p++)
            if (soft[i][p] != surface[i][p]) {
                // Kept as an index and turned into a place for the message: 1283 would be reported
                // as (3, 2), since 1283 = 2 x 640 + 3.
                if (first < 0) first = (int)p;
                differ++;
            }
        EXPECT_EQ(softCrc[i], surfaceCrc[i]) << name << ": " << differ << " pixels differ, first at ("
                                             << first % 640 << ", " << first / 640 << ")";
    }
}

}  // namespace

// Chip maps so long that a chip's place lies 2^32 pixels past another's: that chip is far off the
// screen and draws nothing (wrapped into 32 bits it would land on the other); the one placed on
// the screen by the same map still draws. Rows of chips 8192 high, and columns of chips 8192 wide.
void CheckChipsPastTheIntRange(int texture)
{
    SCOPED_TRACE(texture ? "texture chips" : "2-D chips");
    const int wrap = 524288;  // 524288 x 8192 = 2^32
    struct Layout {
        const char *Name;
        int Width, Height, Columns, Rows, X, Y, Near;
    };
    // Near: the map index whose place is (100, 50), given the first chip; Near + wrap gets the
    // second, a chip of the same size with other pixels.
    const Layout layouts[] = {
        {"down the rows", 16, 8192, 1, wrap + 1, 100, 50, 0},
        {"along the columns", 8192, 16, wrap + 4, 1, 100 - 3 * 8192, 50, 3},
    };
    // Down the rows, chip 524288 belongs at y = 50 + 2^32, which cut to 32 bits is 50 again. Along
    // the columns the map starts at x = 100 - 24576 = -24476, so index 3 falls on x = 100 and
    // index 524291, the last one, on 100 + 2^32.
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.Name);
        int chips[2] = {MakeTestGraph(l.Width, l.Height, 4, texture), MakeTestGraph(l.Width, l.Height, 9, texture)};
        int chip = chips[0];
        ASSERT_NE(-1, chips[0]);
        ASSERT_NE(-1, chips[1]);
        // Cells left at -1 hold no chip, so the two set below are the only ones that could draw.
        std::vector<int> map((size_t)l.Columns * l.Rows, -1);
        map[l.Near] = 0;
        map[l.Near + wrap] = 1;
        std::vector<uint16_t> ground = DrawFrame([] {});
        // The reference picture is the near chip put down by an ordinary draw, without a map. A
        // fatal assertion in here leaves just the lambda, not the whole check.
        std::vector<uint16_t> expected = DrawFrame([&] { ASSERT_EQ(0, PutGraphUnlocked(100, 50, chip, 1)); });
        size_t drawn = 0;
        for (size_t i = 0; i < ground.size() && i < expected.size(); i++) drawn += ground[i] != expected[i];
        // On the screen the chip covers 16 x 430 = 6880 pixels in the first layout and 540 x 16 =
        // 8640 in the second. The limit of 4800 leaves room for pixels that come out like the
        // ground, yet fails if the chip is missing.
        ASSERT_GT(drawn, 16u * 300u) << "the near chip draws";
        std::vector<uint16_t> got = DrawFrame([&] {
            EXPECT_EQ(0, DrawChipMapUnlocked(l.X, l.Y, l.Columns, l.Rows, map.data(), l.Columns, 2, chips, 1));
        });
        ASSERT_EQ(640u * 480u, got.size());
        size_t differ = 0, first = got.size();
        // The count is stepped only when a pixel differs, so the test against 0 holds once, at the
        // first such pixel.
        for (size_t i = 0; i < got.size(); i++)
            if (got[i] != expected[i] && differ++ == 0) first = i;
        EXPECT_EQ(0u, differ) << "pixels unlike the near chip alone, first at " << first % 640 << "," << first / 640;
        // The check is called more than once in the same engine run, so each layout gives its
        // large chips back.
        ReleaseGraph(chips[0], 0);
        ReleaseGraph(chips[1], 0);
    }
}

TEST_F(DrawTest, ChipsPlacedPastTheIntRangeDrawNothingInEveryModel)
{
    ASSERT_TRUE(Start(1));
    CheckChipsPastTheIntRange(0);
    Stop();
    ASSERT_TRUE(Start(0));
    CheckChipsPastTheIntRange(0);
    // The skip comes after memory images and surfaces have been checked, so a machine without a
    // 3-D device still tests those two.
    if (!StartDirect3D()) GTEST_SKIP() << "no 3-D device";
    CheckChipsPastTheIntRange(1);
    // Chips that are not textures are checked again, now with the 3-D device running.
    CheckChipsPastTheIntRange(0);
}
