/*
 * Starts and ends the engine around each test and reads results back from the log and from
 * surfaces. SetUp enters the sandbox whose directory ReadLog later looks in, Start configures and
 * runs the engine, and TearDown ends the engine before leaving the sandbox. FillSurface and
 * ReadSurfacePixel16 use DirectDraw itself, past the engine's drawing calls.
 */
#include "support/screen_fixture.h"
#include "support/engine_test_frame.h"
#include "support/engine_internal.h"
#include "core/window_state.h"
#include "graphics/graphics_device.h"
#include <stdio.h>


void ScreenTest::SetUp()
{
    EnterEngineTestSandbox(&Sandbox, "kzdd");
    Directory = Sandbox.Directory;
}

void ScreenTest::TearDown()
{
    EndTestEngine();
    LeaveTestSandbox(&Sandbox);
}

bool ScreenTest::Start(int width, int height, int colorBits, int windowed)
{
    // The mode and the window choice are set before InitializeEngine so that the engine starts
    // with them.
    SetScreenMode(width, height, colorBits, 60);
    ChangeWindowMode(windowed);
    if (InitializeEngine() != 0) return false;
    for (int i = 0; i < 20; i++) ProcessMessage();
    // Frames are drawn to the back screen and presented.
    ApiLockScope lock;
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    return true;
}

std::string ScreenTest::ReadLog() const
{
    std::string text;
    FILE *f = fopen((Directory + "\\Log.txt").c_str(), "rb");
    if (!f) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, got);
    fclose(f);
    return text;
}

void FillSurface(IDirectDrawSurface7 *surface, RECT *rect, DWORD value)
{
    DDBLTFX fx;
    ZeroMemory(&fx, sizeof(fx));
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = value;
    surface->Blt(rect, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

DWORD ReadSurfacePixel16(IDirectDrawSurface7 *surface, int x, int y)
{
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return 0xFFFFFFFF;
    // The pitch is in bytes, so the row is found before the cast to 16-bit pixels: with a pitch of
    // 1280, pixel (3, 4) is at byte 5126.
    DWORD value = ((const WORD *)((const char *)desc.lpSurface + y * desc.lPitch))[x];
    surface->Unlock(NULL);
    return value;
}

POINT ClientCorner()
{
    POINT p = {0, 0};
    ClientToScreen(WndSettings.MainWindow, &p);
    return p;
}
