// Cells filled from one picture with a cell size that does not fit it, on the full-screen flip
// chain: refused with -1, the cells unchanged, nothing read past the picture.
#include "div_cells_check.h"
#include "support/screen_fixture.h"

TEST_F(ScreenTest, FullScreenDividedCopiesRefuseCellsThatDoNotFitThePicture)
{
    using namespace div_cells;
    for (Model model : {SurfaceCells, TextureCells}) {
        SCOPED_TRACE(ModelName(model));
        ChooseModel(model);
        ASSERT_TRUE(StartFullScreen(800, 600, 16));
        ASSERT_EQ(0, IsMemImgScreenActive());
        CheckDividedCellCopies(model);
        EndTestEngine();
    }
}
