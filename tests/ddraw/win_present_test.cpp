// A direct copy present draws the on-screen log like every present, and restoring every graph
// also restores the lost screens.
#include "support/screen_fixture.h"
#include "support/engine_internal.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/screen_surfaces.h"

namespace {

int LitPixels(IDirectDrawSurface7 *surface, int width, int height)
{
    int lit = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) lit += ReadSurfacePixel16(surface, x, y) != 0;
    return lit;
}

TEST_F(ScreenTest, ADirectCopyPresentDrawsTheScreenLog)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    FillSurface(GetBackSurface(), NULL, 0);
    ShowScreenLog(1);
    PrintToScreenLog("MMMMMMMM");
    EXPECT_EQ(0, PresentByCopy());
    EXPECT_GT(LitPixels(GetBackSurface(), 160, 24), 0) << "the log was drawn before the copy";
    ShowScreenLog(0);
    FillSurface(GetBackSurface(), NULL, 0);
    EXPECT_EQ(0, PresentByCopy());
    EXPECT_EQ(0, LitPixels(GetBackSurface(), 160, 24));
}

TEST_F(ScreenTest, RestoringEveryGraphRestoresTheLostScreensFirst)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    // A display mode set and restored behind the engine's back loses its surfaces where the
    // platform does so; elsewhere there is nothing to restore.
    IDirectDraw7 *dd = GetDirectDraw();
    dd->SetDisplayMode(800, 600, 16, 0, 0);
    dd->RestoreDisplayMode();
    if (GetBackSurface()->IsLost() != DDERR_SURFACELOST && GetPrimarySurface()->IsLost() != DDERR_SURFACELOST)
        GTEST_SKIP() << "the platform lost no surface";
    EXPECT_EQ(0, PresentByCopy()) << "a copy onto a lost surface shows a black frame; the loop goes on";
    EXPECT_EQ(0, RestoreAllGraphs());
    EXPECT_EQ(DD_OK, GetPrimarySurface()->IsLost());
    EXPECT_EQ(DD_OK, GetBackSurface()->IsLost());
}

}  // namespace
