// The cells of a divided graph show their own texels only when drawn filtered: cells of one
// sheet side by side in one texture, drawn under filter mode 1 stretched, turned, as quads, as
// triangles and tiled, in every screen model (the software renderer takes the nearest texel in
// every mode). Each cell is one pure colour whose channels its neighbours (left, right,
// above, below) do not have, drawn over black: a pixel with a channel the cell lacks shows a
// neighbour's texel.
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
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

using namespace cell_sheet;

const int ScreenW = 640, ScreenH = 480, Box = 80;


struct CellSize {
    int W, H;
    const char *Name;
    bool (*Write)(const std::string &);
};

// Cells of 16 x 16 (the sheet fills its texture) and of 20 x 12 (an 80 x 24 sheet in a texture
// with room past it).
const CellSize Sizes[] = {{16, 16, "16x16", WriteSheet<16, 16>}, {20, 12, "20x12", WriteSheet<20, 12>}};

// The ways a cell is drawn, each about the middle (cx, cy) of a Box x Box square.
const int DrawCount = 6;
const char *const DrawNames[DrawCount] = {"stretched", "turned", "turned a right angle", "quad", "triangles",
                                          "tiled and turned"};

void DrawCell(int way, int cx, int cy, int g, int w, int h)
{
    const double pi = 3.14159265358979;
    switch (way) {
    case 0:
        PutGraphStretch(cx - 3 * w / 2, cy - 3 * h / 2, cx + 3 * w / 2, cy + 3 * h / 2, g, 0);
        break;
    case 1:
        PutGraphRotate(cx, cy, 2.5, 0.6, g, 0, 0);
        break;
    case 2:
        PutGraphRotate(cx, cy, 2.25, pi / 2, g, 0, 1);
        break;
    case 3:
        PutGraphQuad(cx - 14, cy - 26, cx + 30, cy - 18, cx + 22, cy + 28, cx - 30, cy + 20, g, 0);
        break;
    case 4: {
        const float l = cx - 33.0f, r = cx + 33.0f, t = cy - 25.0f, b = cy + 25.0f;
        GraphVertex2D v[6] = {{l, t, 0, 0, 255, 255, 255, 255}, {r, t + 6, 1, 0, 255, 255, 255, 255},
                              {l, b, 0, 1, 255, 255, 255, 255}, {r, t + 6, 1, 0, 255, 255, 255, 255},
                              {r, b, 1, 1, 255, 255, 255, 255}, {l, b, 0, 1, 255, 255, 255, 255}};
        PutGraphTriangles(v, 2, g, 0);
        break;
    }
    case 5:
        PutGraphTiledRect(cx - 34, cy - 34, cx + 34, cy + 34, 3, 2, 1.5, pi / 2, g, 0);
        break;
    }
}

struct DivRun {
    int Model, Size;
};

class DivCellFilter : public ::testing::TestWithParam<DivRun> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzdivcell"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

TEST_P(DivCellFilter, EveryDrawOfACellShowsOnlyItsOwnTexels)
{
    const int model = GetParam().Model;
    const CellSize &size = Sizes[GetParam().Size];
    ASSERT_TRUE(size.Write("sheet.bmp"));
    ASSERT_TRUE(StartInModel(model, ScreenW, ScreenH));
    int cells[Cells];
    ASSERT_EQ(0, ReadDivGraphFile("sheet.bmp", Cells, Columns, Rows, size.W, size.H, cells));
    ASSERT_EQ(0, SelectDrawScreen(-2));
    int wrongDraws = 0;
    {
        const int filter = 1;
        // Each cell drawn each way in a box of its own: the screen's 48 boxes hold the 8 cells'
        // 6 draws, clipped to their boxes.
        SetDrawFilterMode(0);
        PutBoxFilled(0, 0, ScreenW, ScreenH, PackColor(0, 0, 0));
        SetDrawFilterMode(filter);
        for (int c = 0; c < Cells; c++)
            for (int way = 0; way < DrawCount; way++) {
                int box = c * DrawCount + way;
                int x = box % (ScreenW / Box) * Box, y = box / (ScreenW / Box) * Box;
                SetDrawClipRect(x, y, x + Box, y + Box);
                DrawCell(way, x + Box / 2, y + Box / 2, cells[c], size.W, size.H);
            }
        SetDrawClipRect(0, 0, ScreenW, ScreenH);
        SetDrawFilterMode(0);
        Picture p = ReadDrawScreen();
        ASSERT_EQ(ScreenW, p.Width) << "the back screen could not be read";
        for (int c = 0; c < Cells; c++)
            for (int way = 0; way < DrawCount; way++) {
                int box = c * DrawCount + way;
                int x0 = box % (ScreenW / Box) * Box, y0 = box / (ScreenW / Box) * Box;
                uint32_t own = CellColour(c);
                int foreign = 0, drawn = 0;
                uint32_t first = 0;
                for (int y = y0; y < y0 + Box; y++)
                    for (int x = x0; x < x0 + Box; x++) {
                        uint32_t v = p.At(x, y);
                        if (v & own) drawn++;
                        if (v & ~own & 0xFFFFFF) {
                            if (!foreign++) first = v;
                        }
                    }
                bool bad = foreign != 0 || drawn < 300;
                wrongDraws += bad;
                EXPECT_FALSE(bad) << ModelNames[model] << ", cells of " << size.Name << ", filter mode " << filter
                                  << ", cell " << c << " " << DrawNames[way] << ": " << drawn << " pixels of its colour "
                                  << std::hex << own << ", " << std::dec << foreign
                                  << " with a neighbour's channel (first " << std::hex << first << ")";
            }
    }
    EXPECT_EQ(0, wrongDraws);
}

const DivRun Runs[] = {{MemImg, 0}, {DirectDraw, 0}, {Direct3D, 0}, {MemImg, 1}, {DirectDraw, 1}, {Direct3D, 1}};

INSTANTIATE_TEST_SUITE_P(Models, DivCellFilter, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<DivRun> &info) {
                             return std::string(ModelNames[info.param.Model]) + "_" + Sizes[info.param.Size].Name;
                         });

}  // namespace
