// Four-corner, tiled and turned draws at their edges, through the public calls in the three screen
// models: crossed and folded corner orders, quads of no area, quads off the screen or far past it,
// graphs one texel wide, a clip rectangle, blend modes. Each draw keeps within the box its corners
// (or its rectangle) span and within the clip, covers what it must cover, and the two software
// models give the same picture, on the back screen and in a drawable graph.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <functional>
#include <map>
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

// Runs a table of extreme draws and judges each by the picture it leaves, not by its return value.
// A case pairs a draw call with two boxes, one the pixels must stay inside and one they must fill,
// and the test repeats the table for each model, target and blend. Pictures from the memory-image
// run are kept under a text key and compared pixel by pixel with those of the DirectDraw run, so
// that model has to come first. The fixture ends the engine before leaving the sandbox, also when
// a failed assertion returns early from the test.
class QuadEdgeCases : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzquadedge"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

uint32_t White(int, int) { return 0xFFFFFF; }
// Every channel is at least 0x40, so a drawn texel can't be mistaken for the erased black. Red
// follows x and blue follows y: at x = 15, 180 is 0xB4, and with 0x40 set it gives 0xF4.
uint32_t Blocks(int x, int y) { return 0x404040 | (uint32_t)(x * 12) << 16 | (uint32_t)(y * 12); }

// Right and bottom are exclusive, so the clip is 200 x 160 pixels and a quad starting at x = 300
// must draw nothing.
const int ClipL = 100, ClipT = 80, ClipR = 300, ClipB = 240;

struct Box {
    int L, T, R, B;  // right and bottom exclusive; empty when L >= R or T >= B
};
// As Allowed this forbids any pixel at all; as Covered it makes no demand, so the case checks only
// where pixels may land.
const Box Nothing = {0, 0, 0, 0};
const Box Clip = {ClipL, ClipT, ClipR, ClipB};

struct Graphs {
    int One, Pattern, Row, Column;  // 1 x 1 white, 16 x 16 blocks, 16 x 1 and 1 x 16 white
};

// What is more than a label: it forms part of the picture key, so it must be unique in the table,
// and the test looks for "screen's corner" in it.
struct Case {
    const char *What;
    // Runs after the test has set the clip and blend mode, so a case can replace them, as the one
    // at the screen's corner does with the clip.
    std::function<int(const Graphs &)> Draw;
    Box Allowed;  // where the draw may leave pixels (widened by one pixel; clipped to the clip)
    Box Covered;  // what it must leave non-black
};

// Finite as a float but far beyond the range of int, and the product of two such corners, 1e40, no
// longer fits a float.
const float Huge = 1e20f;

// Boxes are worked out by hand from the geometry. A 16 x 16 graph turned about its centre reaches
// 8 * sqrt(2), about 11.3 pixels, hence the 12 around the centre, and 24 at scale 2. The turned
// quad over the clip is a diamond centred on (200, 160) with half-diagonals 300 and 260; the
// clip's corner (100, 80) gives 100/300 + 80/260, about 0.64, which is below 1, so the whole clip
// must be covered. At the ends of int the quad's width, 4294967294, does not fit an int; that case
// asks only that nothing leaves the clip.
const Case Cases[] = {
    {"a point", [](const Graphs &g) { return PutGraphQuad(150, 150, 150, 150, 150, 150, 150, 150, g.Pattern, 0); },
     Nothing, Nothing},
    {"a line there and back", [](const Graphs &g) { return PutGraphQuad(120, 100, 200, 100, 200, 100, 120, 100, g.Pattern, 0); },
     Nothing, Nothing},
    {"corners on a diagonal", [](const Graphs &g) { return PutGraphQuad(110, 110, 150, 150, 190, 190, 130, 130, g.Pattern, 0); },
     Nothing, Nothing},
    {"a bow tie", [](const Graphs &g) { return PutGraphQuad(120, 100, 200, 180, 200, 100, 120, 180, g.Pattern, 0); },
     {120, 100, 200, 180}, Nothing},
    {"a dart", [](const Graphs &g) { return PutGraphQuad(120, 100, 200, 140, 120, 180, 150, 140, g.Pattern, 0); },
     {120, 100, 200, 180}, Nothing},
    {"wholly off the screen", [](const Graphs &g) { return PutGraphQuad(-500, -500, -400, -500, -400, -400, -500, -400, g.Pattern, 0); },
     Nothing, Nothing},
    {"wholly outside the clip", [](const Graphs &g) { return PutGraphQuad(400, 300, 500, 300, 500, 400, 400, 400, g.Pattern, 0); },
     Nothing, Nothing},
    {"right of the clip, touching it", [](const Graphs &g) { return PutGraphQuad(300, 100, 340, 100, 340, 140, 300, 140, g.One, 0); },
     Nothing, Nothing},
    {"over the clip", [](const Graphs &g) { return PutGraphQuad(50, 50, 350, 50, 350, 300, 50, 300, g.One, 0); }, Clip, Clip},
    {"over the clip, turned", [](const Graphs &g) { return PutGraphQuad(200, -100, 500, 160, 200, 420, -100, 160, g.One, 0); },
     Clip, Clip},
    {"a million pixels out", [](const Graphs &g) { return PutGraphQuad(-1000000, -1000000, 1000000, -1000000, 1000000, 1000000, -1000000, 1000000, g.One, 0); },
     Clip, Clip},
    {"a billion pixels out", [](const Graphs &g) { return PutGraphQuad(-1000000000, -1000000000, 1000000000, -1000000000, 1000000000, 1000000000, -1000000000, 1000000000, g.One, 0); },
     Clip, Nothing},
    {"at the ends of int", [](const Graphs &g) { return PutGraphQuad(-2147483647, -2147483647, 2147483647, -2147483647, 2147483647, 2147483647, -2147483647, 2147483647, g.Pattern, 0); },
     Clip, Nothing},
    {"float corners 1e20 out", [](const Graphs &g) { return PutGraphQuadF(-Huge, -Huge, Huge, -Huge, Huge, Huge, -Huge, Huge, g.Pattern, 0); },
     Clip, Nothing},
    {"a corner not a number", [](const Graphs &g) { return PutGraphQuadF(NAN, 100, 200, 100, 200, 200, 100, 200, g.Pattern, 0); },
     {100, 100, 200, 200}, Nothing},
    {"one texel", [](const Graphs &g) { return PutGraphQuad(150, 150, 151, 150, 151, 151, 150, 151, g.One, 0); },
     {150, 150, 151, 151}, {150, 150, 151, 151}},
    {"a row along the clip's top", [](const Graphs &g) { return PutGraphQuad(100, 80, 300, 80, 300, 81, 100, 81, g.Row, 0); },
     {100, 80, 300, 81}, {100, 80, 300, 81}},
    {"a column along the clip's left, keyed", [](const Graphs &g) { return PutGraphQuad(100, 80, 101, 80, 101, 240, 100, 240, g.Column, 1); },
     {100, 80, 101, 240}, {100, 80, 101, 240}},
    {"a column stretched across", [](const Graphs &g) { return PutGraphQuad(120, 100, 280, 100, 280, 200, 120, 200, g.Column, 0); },
     {120, 100, 280, 200}, {120, 100, 280, 200}},
    {"a quad crossing the clip's corner", [](const Graphs &g) { return PutGraphQuad(280, 220, 330, 220, 330, 260, 280, 260, g.Pattern, 0); },
     {280, 220, 330, 260}, {280, 220, 300, 240}},
    {"tiled at scale 0.7", [](const Graphs &g) { return PutGraphTiledRect(110, 90, 290, 230, 0, 0, 0.7, 0.0, g.Pattern, 0); },
     {110, 90, 290, 230}, {110, 90, 290, 230}},
    {"tiled at scale 1.5 with an offset", [](const Graphs &g) { return PutGraphTiledRect(110, 90, 290, 230, 5, 3, 1.5, 0.0, g.Pattern, 0); },
     {110, 90, 290, 230}, {110, 90, 290, 230}},
    {"tiled at scale 0.25", [](const Graphs &g) { return PutGraphTiledRect(110, 90, 290, 230, 0, 0, 0.25, 0.0, g.Pattern, 0); },
     {110, 90, 290, 230}, {110, 90, 290, 230}},
    {"tiled at scale -1", [](const Graphs &g) { return PutGraphTiledRect(110, 90, 290, 230, 0, 0, -1.0, 0.0, g.Pattern, 0); },
     {110, 90, 290, 230}, Nothing},
    {"tiled past the clip", [](const Graphs &g) { return PutGraphTiledRect(50, 50, 350, 300, 0, 0, 1.0, 0.3, g.Pattern, 0); },
     Clip, Clip},
    {"tiled with a 1 x 1 graph", [](const Graphs &g) { return PutGraphTiledRect(110, 90, 290, 230, 0, 0, 1.0, 0.5, g.One, 0); },
     {110, 90, 290, 230}, {110, 90, 290, 230}},
    {"tiled with a row graph at scale 0.5", [](const Graphs &g) { return PutGraphTiledRect(110, 90, 290, 230, 0, 0, 0.5, 0.0, g.Row, 0); },
     {110, 90, 290, 230}, Nothing},
    {"turned over the clip's corner", [](const Graphs &g) { return PutGraphRotate(102, 82, 1.0, 0.4, g.Pattern, 0, 0); },
     {102 - 12, 82 - 12, 102 + 12, 82 + 12}, {100, 80, 106, 86}},
    {"turned and mirrored over the clip's corner", [](const Graphs &g) { return PutGraphRotate(298, 238, 1.0, 0.4, g.Pattern, 0, 1); },
     {298 - 12, 238 - 12, 298 + 12, 238 + 12}, {294, 234, 300, 240}},
    {"turned and mirrored at the screen's corner", [](const Graphs &g) { SetDrawClipRect(0, 0, 640, 480); return PutGraphRotate(1, 1, 2.0, 2.0, g.Pattern, 1, 1); },
     {1 - 24, 1 - 24, 1 + 24, 1 + 24}, {0, 0, 4, 4}},
    {"a 1 x 1 graph turned", [](const Graphs &g) { return PutGraphRotate(200, 160, 3.0, 0.7, g.One, 0, 1); },
     {197, 157, 203, 163}, {199, 159, 201, 161}},
    {"a row graph turned a quarter", [](const Graphs &g) { return PutGraphRotate(200, 160, 1.0, 1.5707963267948966, g.Row, 0, 1); },
     {198, 150, 202, 170}, Nothing},
};

struct Blend {
    const char *What;
    int Kind, Level;
};
// Over black each of these must leave a drawn pixel non-zero, since coverage is tested as "not
// black". Alpha 128 roughly halves a colour, so the darkest channel of Blocks, 0x40, still ends
// near 0x20.
const Blend Blends[] = {{"no blend", 0, 255}, {"alpha 128", 1, 128}, {"added", 2, 255}};

TEST_F(QuadEdgeCases, DrawsKeepInsideTheirBoxAndTheClipAndCoverWhatTheyMust)
{
    ASSERT_TRUE(WriteBmp24("one.bmp", 1, 1, White));
    ASSERT_TRUE(WriteBmp24("pattern.bmp", 16, 16, Blocks));
    ASSERT_TRUE(WriteBmp24("row.bmp", 16, 1, White));
    ASSERT_TRUE(WriteBmp24("column.bmp", 1, 16, White));
    // Lives outside the model loop because the pictures must outlast the engine run that made
    // them.
    std::map<std::string, Picture> software;
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);
        // The order of the files must match the order of the fields in Graphs.
        Graphs g = {ReadGraphFile("one.bmp"), ReadGraphFile("pattern.bmp"), ReadGraphFile("row.bmp"),
                    ReadGraphFile("column.bmp")};
        ASSERT_NE(-1, g.One);
        ASSERT_NE(-1, g.Pattern);
        ASSERT_NE(-1, g.Row);
        ASSERT_NE(-1, g.Column);
        // The same size as the screen, so the table's coordinates and the clip mean the same on
        // both targets.
        int drawable = CreateDrawableGraph(640, 480);
        ASSERT_NE(-1, drawable);
        for (int target : {-2, drawable})
        for (const Blend &blend : Blends) {
            SCOPED_TRACE(target == -2 ? "back screen" : "drawable graph");
            SCOPED_TRACE(blend.What);
            for (const Case &c : Cases) {
                SCOPED_TRACE(c.What);
                // Selected again for every case, because reading back a drawable graph leaves the
                // back screen selected.
                ASSERT_EQ(0, SelectDrawScreen(target));
                SetBlendMode(0, 255);
                // The erase is done with the full clip and no blend, so that the whole target
                // starts black; the case's own clip and blend follow it.
                SetDrawClipRect(0, 0, 640, 480);
                EraseDrawScreen();
                SetDrawClipRect(ClipL, ClipT, ClipR, ClipB);
                SetBlendMode(blend.Kind, blend.Level);
                c.Draw(g);
                // Both are reset before the graph is copied to the back screen. With the clip
                // still on, stray pixels outside it would be cut from the copy and go unnoticed,
                // and with alpha still on the picture would be blended twice.
                SetBlendMode(0, 255);
                SetDrawClipRect(0, 0, 640, 480);
                if (target != -2) {
                    // The graph is read back through the back screen.
                    SelectDrawScreen(-2);
                    EraseDrawScreen();
                    PutGraph(0, 0, drawable, 0);
                }
                Picture pic = ReadDrawScreen();
                ASSERT_EQ(640, pic.Width);
                // Picks out the one case that opens the clip to the whole screen. Its box, widened
                // to -24..26, does not meet the usual clip, which starts at 100, so intersecting
                // them would forbid every pixel.
                bool clipped = strstr(c.What, "screen's corner") == nullptr;
                Box a = c.Allowed;
                // One pixel of slack for rounding at the edges. The box 280..330 by 220..260
                // becomes 279..331 by 219..261, and the clip then cuts it to 279..300 by 219..240:
                // the slack never reaches past the clip.
                a.L -= 1, a.T -= 1, a.R += 1, a.B += 1;
                if (clipped) {
                    a.L = a.L > ClipL ? a.L : ClipL, a.T = a.T > ClipT ? a.T : ClipT;
                    a.R = a.R < ClipR ? a.R : ClipR, a.B = a.B < ClipB ? a.B : ClipB;
                }
                // Tests the box from the table, since widening turns Nothing into -1..1, which
                // would admit pixel (0, 0) where no clip is applied.
                if (c.Allowed.L >= c.Allowed.R) a = Nothing;
                int outside = 0, uncovered = 0;
                for (int y = 0; y < 480; y++)
                    for (int x = 0; x < 640; x++) {
                        uint32_t p = pic.At(x, y);
                        bool allowed = x >= a.L && x < a.R && y >= a.T && y < a.B;
                        // Covered is neither widened nor clipped here, so its entries must already
                        // lie within the clip in force.
                        bool covered = x >= c.Covered.L && x < c.Covered.R && y >= c.Covered.T && y < c.Covered.B;
                        // The counter moves only for a bad pixel; the first three are reported one
                        // by one and the rest only in the total.
                        if (p != 0 && !allowed && outside++ < 3)
                            ADD_FAILURE() << "pixel " << x << "," << y << " drawn: " << std::hex << p;
                        if (p == 0 && covered && uncovered++ < 3)
                            ADD_FAILURE() << "pixel " << x << "," << y << " left black";
                    }
                EXPECT_EQ(0, outside) << "pixels outside the box";
                EXPECT_EQ(0, uncovered) << "pixels left black";
                // The target enters as 1 or 0 rather than by its handle, which need not be the
                // same in each engine run. A key reads like "1alpha 128 / a bow tie".
                std::string key = std::to_string(target == -2) + std::string(blend.What) + " / " + c.What;
                // Direct3D pictures are neither stored nor compared; the box checks above are
                // their whole test.
                if (model == MemImg) software[key] = pic;
                else if (model == DirectDraw) {
                    const Picture &m = software[key];
                    int differ = 0;
                    for (int y = 0; y < 480 && m.Width == 640; y++)
                        for (int x = 0; x < 640; x++)
                            if (m.At(x, y) != pic.At(x, y) && differ++ < 3)
                                ADD_FAILURE() << "pixel " << x << "," << y << ": memory image " << std::hex
                                              << m.At(x, y) << ", surface " << pic.At(x, y);
                    EXPECT_EQ(0, differ) << "pixels unlike the memory-image picture";
                }
            }
        }
        EndTestEngine();
    }
}

}  // namespace
