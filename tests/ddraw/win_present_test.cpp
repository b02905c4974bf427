// A direct copy present draws the on-screen log like every present, and restoring every graph
// also restores the lost screens.
#include "support/screen_fixture.h"
#include "support/engine_internal.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/screen_surfaces.h"
#include "support/screen_models.h"
#include <mmsystem.h>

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

// A window's presents keep to the display's rate in every screen model: the timed wait holds each
// one until the next retrace (Wine's driver wait returns at once, so the engine's own look at the
// display does the holding). Sixty presents take at least sixty of the display's frames, by the
// system's refresh rate and clock; a busy machine can only make them slower.
TEST_F(ScreenTest, WindowPresentsKeepToTheDisplaysRateInEveryModel)
{
    DEVMODEA mode;
    ZeroMemory(&mode, sizeof(mode));
    mode.dmSize = sizeof(mode);
    ASSERT_TRUE(EnumDisplaySettingsA(NULL, ENUM_CURRENT_SETTINGS, &mode));
    int hz = mode.dmDisplayFrequency > 1 ? (int)mode.dmDisplayFrequency : 60;
    for (const NamedScreenModel &m : EveryScreenModel) {
        SCOPED_TRACE(m.Name);
        EndTestEngine();
        ChooseScreenModel(m.Kind);
        ASSERT_TRUE(StartWindowed(640, 480, 16));
        ASSERT_TRUE(SettleScreenModel(m.Kind));
        ASSERT_EQ(1, GetWaitVSync());
        const int presents = 60;
        ASSERT_EQ(0, PresentScreen());
        DWORD start = timeGetTime();
        for (int i = 0; i < presents; i++) {
            PutBox(i, 0, i + 10, 10, 0xFFFFFF, 1);
            ASSERT_EQ(0, PresentScreen());
        }
        DWORD took = timeGetTime() - start;
        // A frame's length less 1 ms for the clock's reading of each wait's end.
        EXPECT_GE(took, (DWORD)(presents * (1000 / hz - 1))) << presents << " presents at " << hz << " Hz";
    }
}
