// Mirrored divisions through the public calls, in every screen model: cell c of a row shows column c
// of the picture mirrored, also when the grid is narrower than the picture, and a mirrored division
// makes the cells the unmirrored one makes (each mirrored) and fails where that one fails.
#include <gtest/gtest.h>

#include <stdint.h>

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

class MirroredDivision : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzmirdiv"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// Columns 8 pixels wide, each in a colour of its own with a white left edge and a cyan top row,
// so that a mirrored cell shows its edge on the right.
const uint32_t ColumnColours[5] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F800, 0xF800F8};
uint32_t Columns(int x, int y) { return x % 8 == 0 ? 0xF8F8F8 : y == 0 ? 0x00F8F8 : ColumnColours[x / 8 % 5]; }

// Colours as a 16-bit screen and 16-bit textures keep them: the same within a step of every channel.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > 12 || d < -12) return false;
    }
    return true;
}

// The cells drawn side by side at (10 + 12 c, 10), and the pixels among them that do not show the
// picture's (first + c)-th 8-pixel column mirrored, clipped to width pixels.
int WrongCells(const int *cells, int count, int width, int first = 0)
{
    EraseDrawScreen();
    for (int c = 0; c < count; c++) EXPECT_EQ(0, PutGraph(10 + 12 * c, 10, cells[c], 0)) << "cell " << c;
    Picture p = ReadDrawScreen();
    if (p.Width != 640) return -1;
    int wrong = 0;
    for (int c = 0; c < count; c++) {
        int w = 0, h = 0;
        EXPECT_EQ(0, QueryGraphSize(cells[c], &w, &h));
        EXPECT_EQ(c == count - 1 ? width : 8, w) << "cell " << c;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < w; x++) {
                // The cell is the picture's part [8 (first + c), + w) read right to left.
                uint32_t want = Columns(8 * (first + c) + w - 1 - x, y), got = p.At(10 + 12 * c + x, 10 + y);
                if (!Near(want, got) && wrong++ < 4)
                    ADD_FAILURE() << "cell " << c << " (" << x << ", " << y << ") is " << std::hex << got << ", expected "
                                  << want;
            }
    }
    return wrong;
}

TEST_F(MirroredDivision, CellsShowThePicturesColumnsInOrderAndFailAsUnmirroredOnesInEveryModel)
{
    ASSERT_TRUE(WriteBmp24("cols40.bmp", 40, 8, Columns));
    ASSERT_TRUE(WriteBmp24("cols36.bmp", 36, 8, Columns));
    ASSERT_TRUE(WriteBmp24("cols32.bmp", 32, 8, Columns));
    struct Case {
        const char *Name;
        const char *File;
        int Count, XNum;
        int Result;     // of the mirrored load, the same as the unmirrored load's
        int LastWidth;  // of the last cell
    } cases[] = {
        {"grid as wide as the picture", "cols32.bmp", 4, 4, 0, 8},
        {"grid 8 pixels narrower than the picture", "cols40.bmp", 4, 4, 0, 8},
        {"grid one cell wider than the picture", "cols32.bmp", 5, 5, -1, 0},
        {"four cells of a grid one cell wider than the picture", "cols32.bmp", 4, 5, 0, 8},
        {"last cell half over the picture's edge", "cols36.bmp", 5, 5, 0, 4},
    };
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        ASSERT_EQ(0, SelectDrawScreen(-2));
        for (const Case &k : cases) {
            SCOPED_TRACE(k.Name);
            int before = CountGraphs();
            int plain[8], mirrored[8];
            EXPECT_EQ(k.Result, ReadDivGraphFile(k.File, k.Count, k.XNum, 1, 8, 8, plain)) << "unmirrored";
            EXPECT_EQ(k.Result, ReadDivGraphFileMirrored(k.File, k.Count, k.XNum, 1, 8, 8, mirrored));
            if (k.Result == 0) {
                EXPECT_EQ(0, WrongCells(mirrored, k.Count, k.LastWidth));
                for (int c = 0; c < k.Count; c++) ReleaseGraph(plain[c], 0), ReleaseGraph(mirrored[c], 0);
            }
            EXPECT_EQ(before, CountGraphs()) << "a failed division leaves no graph behind";
        }
        EndTestEngine();
    }
}

// The cells of a turned copy from a mirrored picture, and of a mirrored division from a picture in
// memory: the same order.
TEST_F(MirroredDivision, TurnedCopiesAndMirroredImageDivisionsKeepTheColumnsInOrderInEveryModel)
{
    ASSERT_TRUE(WriteBmp24("cols40.bmp", 40, 8, Columns));
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        ASSERT_EQ(0, SelectDrawScreen(-2));
        // The copy takes a mirrored picture and records that it is one (turn 1).
        ImageColorFormat rgb;
        ASSERT_EQ(0, SetRgb888ColorFormat(&rgb));
        HBITMAP bitmap = CreateDIBGraph("cols40.bmp", NULL, 0, 0, 1, &rgb);
        ASSERT_NE((HBITMAP)NULL, bitmap);
        int cells[4];
        for (int &c : cells) ASSERT_NE(-1, c = CreateEmptyGraph(8, 8));
        ASSERT_EQ(0, BltDibToDivGraph(&rgb, bitmap, NULL, NULL, 4, 4, 1, 8, 8, cells, 1));
        DeleteObject(bitmap);
        EXPECT_EQ(0, WrongCells(cells, 4, 8)) << "turned copy";

        GraphImage image;
        ASSERT_EQ(0, ReadGraphImageFile("cols40.bmp", &image, 0));
        int divided[3];
        // Mirrored here and back (mirror and mirrorHere 1): the caller's image is left as it was.
        ASSERT_EQ(0, CreateDivGraphFromImageNoAlpha(&image, 3, 3, 1, 8, 8, divided, 1, 1, 1));
        EXPECT_EQ(0, WrongCells(divided, 3, 8)) << "mirrored division of an image in memory";
        FreeGraphImage(&image);
        EndTestEngine();
    }
}

}  // namespace
