// Set-up shared by the benchmarks.
#pragma once
#include <ddraw.h>
#include <string.h>

#include "core/log.h"
#include "ddraw/display_state.h"
#include "graphics/graphics_device.h"
#include "graphics/image_surface.h"
#include "memimg/memimg.h"

// A memory image filled with fixed pseudo-random bytes.
struct BenchNoiseImage {
    MEMIMG M;
    BenchNoiseImage(int w, int h, int kind)
    {
        memset(&M, 0, sizeof M);
        InitMemImg(&M, w, h, -1, 0, kind, 0, 0, 0);
        unsigned v = 12345;
        for (int i = 0; i < M.Pitch * h; i++) v = v * 1103515245 + 12345, M.Pixels[i] = (unsigned char)(v >> 16);
    }
    ~BenchNoiseImage() { FreeMemImg(&M); }
};

// The graph system on a DirectDraw object of the benchmark's own (the log off). Returns the
// object, or null when none could be made; *modeOut, when given, gets the display mode.
inline IDirectDraw7 *StartBenchGraphSystem(DDSURFACEDESC2 *modeOut = nullptr)
{
    EnableLogFile(0);
    IDirectDraw7 *directDraw = nullptr;
    if (DirectDrawCreateEx(NULL, (void **)&directDraw, IID_IDirectDraw7, NULL) != DD_OK) return nullptr;
    directDraw->SetCooperativeLevel(NULL, DDSCL_NORMAL);
    DDSURFACEDESC2 mode;
    memset(&mode, 0, sizeof(mode));
    mode.dwSize = sizeof(mode);
    directDraw->GetDisplayMode(&mode);
    ClearGraphicsState();
    InitGraphSystem();
    SetDisplayPixelFormatUnlocked(&mode.ddpfPixelFormat);
    SetImageSurfaceDirectDrawForTest(directDraw);
    if (modeOut) *modeOut = mode;
    return directDraw;
}
