// The three screen models the window tests run in, and the engine started in one of them.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include "core/engine.h"

enum Model { MemImg, DirectDraw, Direct3D };
const char *const ModelNames[] = {"MemImg", "DirectDraw", "Direct3D"};

// Starts the engine windowed at width x height in the model: memory-image screens, DirectDraw
// surfaces (Direct3D switched off after the start; before it the engine would take memory-image
// screens) or Direct3D, and checks that the model took. The screen has 16 colour bits unless asked.
inline ::testing::AssertionResult StartInModel(int model, int width, int height, int colorBits = 16)
{
    SetScreenMode(width, height, colorBits, 60);
    ChangeWindowMode(1);
    SetUseMemImgScreen(model == MemImg);
    if (InitializeEngine() != 0) return ::testing::AssertionFailure() << "the engine did not start";
    if (model == DirectDraw) {
        SetNotUseD3D(1);
        SetUseMemImgScreen(0);
    }
    for (int i = 0; i < 5; i++) ProcessMessage();
    if ((model == MemImg) != (IsMemImgScreenActive() == 1) || (model == Direct3D) != (IsHardware3DInUse() == 1))
        return ::testing::AssertionFailure() << ModelNames[model] << " is not the screen model in use";
    return ::testing::AssertionSuccess();
}

// The desktop's colour bits: a window's screens take them, but for memory-image screens.
inline int DesktopColorBits()
{
    HDC desktop = GetDC(NULL);
    int bits = GetDeviceCaps(desktop, BITSPIXEL) * GetDeviceCaps(desktop, PLANES);
    ReleaseDC(NULL, desktop);
    return bits;
}

// Where the main window's client area begins on the desktop, as the system has it.
inline POINT ClientOrigin()
{
    POINT p = {0, 0};
    ClientToScreen(QueryMainWindow(), &p);
    return p;
}
