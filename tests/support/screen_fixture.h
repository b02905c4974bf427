// Set-up of the tests that start the engine with DirectDraw: each runs in a fresh directory of its
// own (Log.txt goes there) with the engine state cleared before and after, and a watchdog ends
// the process when a test hangs. Header only: every test program links this folder's sources,
// the game's too, which has a stand-in engine.
#pragma once
#include "support/file_text.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <ddraw.h>
#include <stdio.h>
#include <string>

#include "support/engine_internal.h"
#include "core/window_state.h"
#include "graphics/graphics_device.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the engine in a window (or full screen) of the given screen mode with the back
    // screen as the draw screen; false when it did not start.
    bool StartWindowed(int width, int height, int colorBits) { return Start(width, height, colorBits, 1); }
    bool StartFullScreen(int width, int height, int colorBits) { return Start(width, height, colorBits, 0); }
    bool Start(int width, int height, int colorBits, int windowed);
    std::string ReadLog() const;
    std::string Directory;

private:
    TestSandbox Sandbox;
};

// Colour-fills the surface (all of it when rect is null) with a raw pixel value.
void FillSurface(IDirectDrawSurface7 *surface, RECT *rect, DWORD value);
// Reads one 16-bit pixel of a surface; 0xFFFFFFFF when the lock is refused.
DWORD ReadSurfacePixel16(IDirectDrawSurface7 *surface, int x, int y);
// The top-left corner of the main window's client area on the desktop.
POINT ClientCorner();

inline void ScreenTest::SetUp()
{
    EnterEngineTestSandbox(&Sandbox, "kzdd");
    Directory = Sandbox.Directory;
}

inline void ScreenTest::TearDown()
{
    EndTestEngine();
    LeaveTestSandbox(&Sandbox);
}

inline bool ScreenTest::Start(int width, int height, int colorBits, int windowed)
{
    SetScreenMode(width, height, colorBits, 60);
    ChangeWindowMode(windowed);
    if (InitializeEngine() != 0) return false;
    for (int i = 0; i < 20; i++) ProcessMessage();
    // Frames are drawn to the back screen and presented.
    ApiLockScope lock;
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    return true;
}

inline std::string ScreenTest::ReadLog() const
{
    return ReadFileText(Directory + "\\Log.txt");
}

inline void FillSurface(IDirectDrawSurface7 *surface, RECT *rect, DWORD value)
{
    DDBLTFX fx;
    ZeroMemory(&fx, sizeof(fx));
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = value;
    surface->Blt(rect, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

inline DWORD ReadSurfacePixel16(IDirectDrawSurface7 *surface, int x, int y)
{
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return 0xFFFFFFFF;
    DWORD value = ((const WORD *)((const char *)desc.lpSurface + y * desc.lPitch))[x];
    surface->Unlock(NULL);
    return value;
}

inline POINT ClientCorner()
{
    POINT p = {0, 0};
    ClientToScreen(WndSettings.MainWindow, &p);
    return p;
}
