// Graph makers while a screen is locked, and the modes of the DIB reader.
#include "ddraw_fixture.h"
#include "div_cells_check.h"
#include "support/screen_fixture.h"

#include <string.h>
#include <string>
#include <vector>

#include "graphics/dib_file.h"
#include "graphics/graph_create.h"
#include "graphics/graph_load.h"
#include "image/graph_image.h"
#include "support/bmp_writer.h"

namespace {

uint32_t Grey(int, int) { return 0x808080; }

// Bmp holds the bytes of a 32 x 16 bitmap file, written and read back for each test, as input for
// the calls that take files from memory.
struct GraphMakersTest : DirectDrawGraphTest {
    std::vector<uint8_t> Bmp;

    void SetUp() override
    {
        DirectDrawGraphTest::SetUp();
        std::string path = Log->Directory + "\\grid.bmp";
        ASSERT_TRUE(WriteBmp24(path, 32, 16, Grey));
        Bmp = ReadBytes(path);
        ASSERT_FALSE(Bmp.empty());
    }
};

}  // namespace

TEST_F(GraphMakersTest, DividedMakersOnALockedScreenMakeNothingAndReturnZero)
{
    GraphImage image;
    ASSERT_EQ(0, CreateXrgbGraphImageUnlocked(32, 16, &image));
    FillGraphImageUnlocked(&image, 0x80, 0x80, 0x80, 255);
    std::vector<uint8_t> rgb(32 * 16 * 3, 0x80);
    struct Maker {
        const char *Name;
        // The lambdas below capture nothing, which lets them convert to this plain pointer.
        // Whatever a maker needs, the fixture's Bmp included, therefore comes in as a parameter.
        int (*Make)(GraphMakersTest *t, GraphImage *image, const uint8_t *rgb, int *handles);
    };
    // Each maker is asked for 4 cells of 8 x 16 in one row, which together cover the 32 x 16
    // picture exactly.
    const Maker makers[] = {
        {"from a GraphImage",
         [](GraphMakersTest *, GraphImage *image, const uint8_t *, int *h) {
             return CreateDivGraphFromGraphImageUnlocked(image, NULL, 4, 4, 1, 8, 16, h, 0, 0, 0);
         }},
        {"default",
         [](GraphMakersTest *, GraphImage *image, const uint8_t *, int *h) {
             return CreateDivGraphFromImageDefaultUnlocked(image, 4, 4, 1, 8, 16, h);
         }},
        {"from a memory file",
         [](GraphMakersTest *t, GraphImage *, const uint8_t *, int *h) {
             return CreateDivGraphFromMemFileUnlocked(t->Bmp.data(), (int)t->Bmp.size(), 4, 4, 1, 8, 16, h, 0, 0, NULL, 0);
         }},
        {"from RGB data",
         [](GraphMakersTest *, GraphImage *, const uint8_t *rgb, int *h) {
             return CreateDivGraphFromRGBDataUnlocked(32, 16, 0, rgb, 4, 4, 1, 8, 16, h, NULL);
         }},
    };
    for (const Maker &m : makers) {
        // A locked screen gives 0 just as success does, so the return value cannot show that
        // nothing was made. The preset 7 and the graph count can.
        int handles[4] = {7, 7, 7, 7};
        SetScreenLockedFlag(1);
        EXPECT_EQ(0, m.Make(this, &image, rgb.data(), handles)) << m.Name;
        SetScreenLockedFlag(0);
        EXPECT_EQ(7, handles[0]) << m.Name;
        EXPECT_EQ(0, CountGraphsUnlocked()) << m.Name;
        // Unlocked, the same call makes the cells.
        ASSERT_EQ(0, m.Make(this, &image, rgb.data(), handles)) << m.Name;
        EXPECT_EQ(4, CountGraphsUnlocked()) << m.Name;
        // The next maker again expects a count of 0 while locked and 4 afterwards, so these cells
        // have to go.
        ReleaseAllGraphsUnlocked(0);
    }
    FreeGraphImageUnlocked(&image);
}

TEST_F(GraphMakersTest, TheDibReaderReadsFilesAndMemoryAndHandsOtherModesBack)
{
    // A mode that the reader does not handle comes back as the return value, and both bitmap
    // handles stay as they were. A result of -1 in this loop is therefore the mode itself.
    for (int mode : {2, -1, 7}) {
        HBITMAP out = (HBITMAP)0x1234, alpha = (HBITMAP)0x5678;
        EXPECT_EQ(mode, ReadImageAsDIBExUnlocked(NULL, Bmp.data(), (int)Bmp.size(), Bmp.data(), (int)Bmp.size(), mode,
                                                 &out, &alpha, 0, NULL));
        EXPECT_EQ((HBITMAP)0x1234, out) << "nothing made";
        EXPECT_EQ((HBITMAP)0x5678, alpha);
    }
    HBITMAP out = NULL, alpha = (HBITMAP)0x5678;
    // The alpha pointer is given but its size is 0. The picture is read, and the alpha handle is
    // set to NULL instead of keeping its old value.
    ASSERT_EQ(0, ReadImageAsDIBExUnlocked(NULL, Bmp.data(), (int)Bmp.size(), Bmp.data(), 0, 1, &out, &alpha, 0, NULL));
    EXPECT_NE(nullptr, out);
    EXPECT_EQ(nullptr, alpha) << "an alpha block without a size is not read";
    // The caller owns the bitmaps it gets back. This one is deleted before the next call
    // overwrites the handle.
    DeleteObject(out);
    ASSERT_EQ(0, ReadImageAsDIBExUnlocked(NULL, Bmp.data(), (int)Bmp.size(), Bmp.data(), (int)Bmp.size(), 1, &out,
                                          &alpha, 0, NULL));
    EXPECT_NE(nullptr, out);
    EXPECT_NE(nullptr, alpha);
    DeleteObject(out);
    DeleteObject(alpha);
}

// Cells filled from one picture with a cell size that does not fit it, through the public calls
// in every screen model of a window: refused with -1, the cells unchanged, nothing read past the
// picture.
TEST_F(ScreenTest, DividedCopiesRefuseCellsThatDoNotFitThePictureInEveryModel)
{
    using namespace div_cells;
    for (Model model : {MemoryImages, SurfaceCells, TextureCells}) {
        SCOPED_TRACE(ModelName(model));
        ChooseModel(model);
        ASSERT_TRUE(StartWindowed(640, 480, 16));
        // Only the memory-image model draws into memory and has no Direct3D device. The two checks
        // make sure that the model asked for is the one running.
        ASSERT_EQ(model == MemoryImages ? 1 : 0, IsMemImgScreenActive());
        ASSERT_EQ(model != MemoryImages, GetD3DDevice() != nullptr);
        CheckDividedCellCopies(model);
        // The model is chosen before the window starts, so the engine is ended in each pass before
        // the next choice.
        EndTestEngine();
    }
    // The loop ends with TextureCells chosen, so SurfaceCells is set again at the end.
    ChooseModel(SurfaceCells);
}
