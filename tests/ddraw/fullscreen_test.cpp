/*
 * Runs the engine in full screen at 800x600 and 16 bits and checks mode changes, the flip chain,
 * presents and the key colour. The picture tests fill the back screen with a raw 5-6-5 value,
 * present it and read pixels back from the primary surface, so one colour constant serves both
 * ends. The memory-image setting is made before StartFullScreen, and the draw-screen calls ending
 * in Unlocked run inside an ApiLockScope.
 */
#include "support/screen_fixture.h"
#include "support/engine_internal.h"
#include "core/window_state.h"
#include "graphics/graphics_device.h"
#include "ddraw/present.h"
#include "graphics/draw_state.h"

namespace {

const DWORD Red565 = 0xF800;
const DWORD Blue565 = 0x001F;

bool Contains(const std::string &text, const char *literal) { return text.find(literal) != std::string::npos; }

// Walks the flip chain from the primary surface and counts surfaces until the primary comes round
// again: primary, back 1, back 2, primary gives 2. One reference is held between steps, and the
// AddRef on the primary lets the loop release each surface the same way. A failed lookup ends the
// count early, and a chain that does not close stops it at 5.
int CountBackBuffers()
{
    int count = 0;
    IDirectDrawSurface7 *surface = GetPrimarySurface();
    surface->AddRef();
    for (;;) {
        DDSCAPS2 caps;
        ZeroMemory(&caps, sizeof(caps));
        caps.dwCaps = DDSCAPS_FLIP;
        IDirectDrawSurface7 *next = nullptr;
        HRESULT hr = surface->GetAttachedSurface(&caps, &next);
        surface->Release();
        if (FAILED(hr) || !next) break;
        if (next == GetPrimarySurface()) {
            next->Release();
            break;
        }
        count++;
        surface = next;
        if (count > 4) {
            surface->Release();
            break;
        }
    }
    return count;
}

}  // namespace

TEST_F(ScreenTest, FullScreenSetsTheModeWithAFlipChain)
{
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    EXPECT_EQ(1, IsDisplayModeChanged());
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    EXPECT_EQ(16, GetScreenColorBits());
    // 16 MB of video memory is assumed without the Shift key: eight 800x600x16 frames fit.
    EXPECT_EQ(2, CountBackBuffers());
    // The measured period depends on the machine's load (its arithmetic is tested on a scripted
    // clock); here only that it was taken and that the wait threshold follows it.
    int period = GetFramePeriod();
    EXPECT_TRUE(period == -1 || period > 0) << period;
    EXPECT_EQ(WaitThresholdForPeriod(period), Present.Timing.WaitThreshold);

    // Shut down here rather than left to TearDown, because the message is about putting the mode
    // back and the log must be read while the sandbox is still in place.
    ShutdownEngine();
    EXPECT_TRUE(Contains(ReadLog(), "画面モードを元に戻す処理は正常に終了しました"));
}

TEST_F(ScreenTest, AFrameDrawnToTheBackScreenIsFlippedToTheDisplay)
{
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    for (DWORD colour : {Red565, Blue565}) {
        FillSurface(GetBackSurface(), NULL, colour);
        EXPECT_EQ(0, PresentScreen());
        EXPECT_EQ(colour, ReadSurfacePixel16(GetPrimarySurface(), 400, 300));
        EXPECT_EQ(colour, ReadSurfacePixel16(GetPrimarySurface(), 799, 599));
    }
    // Drawing straight to the front screen: the present only waits for a retrace.
    long long flips = GetFlipCount();
    {
        ApiLockScope lock;
        SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
    }
    // Blue is still on show from the loop's last present, so a flip here would turn the pixel read
    // below red.
    FillSurface(GetBackSurface(), NULL, Red565);
    EXPECT_EQ(0, PresentScreen());
    EXPECT_EQ(Blue565, ReadSurfacePixel16(GetPrimarySurface(), 400, 300)) << "nothing was flipped";
    EXPECT_EQ(flips + 1, GetFlipCount());
}

TEST_F(ScreenTest, AnImpossibleModeLeavesThePreviousOneInForce)
{
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    EXPECT_EQ(-1, SetScreenMode(1024, 768, 16, -1)) << "this screen has no 1024x768 mode";
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    EXPECT_EQ(1, IsDisplayModeChanged());
    // The restarted graph system draws to the front screen; frames go to the back one.
    {
        ApiLockScope lock;
        EXPECT_EQ(DRAW_SCREEN_FRONT, QueryDrawScreenUnlocked());
        SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    }
    FillSurface(GetBackSurface(), NULL, Red565);
    EXPECT_EQ(0, PresentScreen());
    EXPECT_EQ(Red565, ReadSurfacePixel16(GetPrimarySurface(), 10, 10));
}

TEST_F(ScreenTest, MemoryImageScreensInFullScreenPresentByCopy)
{
    SetUseMemImgScreen(1);
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    EXPECT_EQ(1, IsMemImgScreenActive());
    // The memory image is filled, not a DirectDraw surface, so red on the primary has to come from
    // the present.
    FillRawMemImg(&ScreenSurfaces.BackMemImg, nullptr, Red565);
    EXPECT_EQ(0, PresentScreen());
    EXPECT_EQ(Red565, ReadSurfacePixel16(GetPrimarySurface(), 400, 300));
}

TEST_F(ScreenTest, TheKeyColourOutlivesASwitchToAndFromAnEightBitScreen)
{
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    SetKeyColor(0, 255, 255);
    SetScreenMode(800, 600, 8, -1);
    // The switch to 8 bits may fail, so the depth actually in force decides whether the test goes
    // on.
    if (GetScreenColorBits() != 8) GTEST_SKIP() << "no 8-bit mode here";
    {
        ApiLockScope lock;
        EXPECT_EQ(0x00FFFFu, DrawStateBlock.KeyColor) << "kept on the 8-bit screen";
    }
    ASSERT_EQ(0, SetScreenMode(800, 600, 16, -1));
    int r = -1, g = -1, b = -1;
    QueryKeyColor(&r, &g, &b);
    EXPECT_EQ(0, r);
    EXPECT_EQ(255, g);
    EXPECT_EQ(255, b);
}
