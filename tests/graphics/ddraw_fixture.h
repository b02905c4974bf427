// Test helper: the graph system with a DirectDraw object of its own (normal cooperative level,
// the display's pixel format as the screen format). Window tests only: DirectDraw needs the
// display.
#pragma once
#include "graph_fixture.h"

#include <ddraw.h>

#include "ddraw/display_state.h"
#include "graphics/image_surface.h"
#include "graphics/surface_2d.h"

struct DirectDrawGraphTest : GraphSystemTest {
    IDirectDraw7 *DirectDraw = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(DD_OK, DirectDrawCreateEx(NULL, (void **)&DirectDraw, IID_IDirectDraw7, NULL));
        ASSERT_EQ(DD_OK, DirectDraw->SetCooperativeLevel(NULL, DDSCL_NORMAL));
        DDSURFACEDESC2 mode;
        memset(&mode, 0, sizeof(mode));
        mode.dwSize = sizeof(mode);
        ASSERT_EQ(DD_OK, DirectDraw->GetDisplayMode(&mode));
        GraphSystemTest::SetUp();
        SetDisplayPixelFormatUnlocked(&mode.ddpfPixelFormat);
        SetImageSurfaceDirectDrawForTest(DirectDraw);
    }

    void TearDown() override
    {
        GraphSystemTest::TearDown();
        SetImageSurfaceDirectDrawForTest(nullptr);
        SetSurface2DLimitForTest(0);
        if (DirectDraw) DirectDraw->Release();
    }

    static GraphCreateFlags Flags(int texture, int alpha, int bits, int sysmem = 0, int tex32 = 0, int palette = 0)
    {
        GraphCreateFlags f = {};
        f.TextureFlag = (uint8_t)texture;
        f.AlphaChFlag = (uint8_t)alpha;
        f.ColorBitDepth = (uint8_t)bits;
        f.SystemMemoryFlag = (uint8_t)sysmem;
        f.Texture32BitFlag = (uint8_t)tex32;
        f.PaletteFlag = (uint8_t)palette;
        f.AlphaTestFlag = 1;
        return f;
    }
};
