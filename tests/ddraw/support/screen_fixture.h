// Set-up of the tests that start the engine with DirectDraw: each runs in a fresh
// directory of its own (Log.txt goes there) with the engine state cleared before and after, and
// a watchdog ends the process when a test hangs.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <ddraw.h>
#include <string>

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
