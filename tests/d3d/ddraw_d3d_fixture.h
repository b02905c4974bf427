// Test helpers for window tests: the recording Direct3D fixture beside a DirectDraw object of its
// own (normal cooperative level, the display's pixel format), on which texture graphs are made;
// and Wine's own device drawing into a 128 x 64 off-screen surface that the test reads back.
#pragma once
#include "d3d_fixture.h"

#include <string.h>

#include "core/memory.h"
#include "graphics/image_surface.h"
#include "image/image_api.h"
#include "memimg/memimg.h"

struct DirectDrawD3DTest : FakeD3DTest {
    IDirectDraw7 *DirectDraw = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(DD_OK, DirectDrawCreateEx(NULL, (void **)&DirectDraw, IID_IDirectDraw7, NULL));
        ASSERT_EQ(DD_OK, DirectDraw->SetCooperativeLevel(NULL, DDSCL_NORMAL));
        FakeD3DTest::SetUp();
        DDSURFACEDESC2 mode = {};
        mode.dwSize = sizeof(mode);
        ASSERT_EQ(DD_OK, DirectDraw->GetDisplayMode(&mode));
        SetDisplayPixelFormatUnlocked(&mode.ddpfPixelFormat);
        SetImageSurfaceDirectDrawForTest(DirectDraw);
    }

    void TearDown() override
    {
        FakeD3DTest::TearDown();
        SetImageSurfaceDirectDrawForTest(nullptr);
        if (DirectDraw) DirectDraw->Release();
    }

    // A texture graph of the size cut into tiles (alphaTest: its key colour becomes clear texels).
    GraphRecord *MakeTextureGraph(int w, int h, int bits = 16, int alphaTest = 0)
    {
        GraphRecord *g = nullptr;
        if (AllocGraphRecord(w, h, 1, &g, 0, 0) < 0 || !g) return nullptr;
        g->Flags.TextureFlag = 1;
        g->Flags.ColorBitDepth = (uint8_t)bits;
        g->Flags.AlphaTestFlag = (uint8_t)alphaTest;
        g->Flags.AlphaChFlag = 0;
        g->Flags.DrawValid = 0;
        return DivideGraphIntoTiles(g) == 0 ? g : nullptr;
    }
};

// Wine's own device on a 16-bit off-screen surface.
struct RealDeviceTest : DirectDrawD3DTest {
    IDirectDrawSurface7 *Target = nullptr;

    void SetUp() override
    {
        DirectDrawD3DTest::SetUp();
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof(desc);
        // The format is named, not taken from the desktop: a test before this one on the same
        // screen may have left a mode of another depth that Wine has not yet put back.
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = 128;
        desc.dwHeight = 64;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        MakeDDPixelFormat(&desc.ddpfPixelFormat, 16, 0xF800, 0x07E0, 0x001F, 0);
        ASSERT_EQ(DD_OK, DirectDraw->CreateSurface(&desc, &Target, NULL));
        DrawStateBlock.Soft.ClipRect[0] = DrawStateBlock.Soft.ClipRect[1] = 0;
        DrawStateBlock.Soft.ClipRect[2] = 128;
        DrawStateBlock.Soft.ClipRect[3] = 64;
        for (int i = 0; i < 4; i++) DrawStateBlock.DrawClipRectF[i] = (float)DrawStateBlock.Soft.ClipRect[i];
        DrawStateBlock.CurrentDrawScreen = DRAW_SCREEN_BACK;
    }
    void TearDown() override
    {
        if (D3DState.Object) EndD3DGraphics();
        if (Target) Target->Release();
        DirectDrawD3DTest::TearDown();
    }
    int StartReal()
    {
        if (StartD3DGraphicsOn(DirectDraw, nullptr, Target, 16, 800, 1) < 0) return -1;
        D3DDeviceSlot *s = Slot();
        s->CurrentTarget = Target;
        D3DState.DrawToFront = 0;
        return SetD3DViewportToRect(DrawStateBlock.Soft.ClipRect);
    }
    void Clear()
    {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        Target->Blt(NULL, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    uint16_t Pixel(int x, int y)
    {
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        if (FAILED(Target->Lock(NULL, &d, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return 0xDEAD;
        uint16_t p = *(uint16_t *)((uint8_t *)d.lpSurface + y * d.lPitch + x * 2);
        Target->Unlock(NULL);
        return p;
    }
    // Pixels set on the device only, in the software renderer's image only, and on both, after
    // draw(image) has put the same shape on the cleared target and on a cleared 16-bit image.
    struct Overlap {
        int OnlyDevice, OnlySoft, Both;
    };
    template <class Draw> Overlap DrawOnBoth(Draw draw)
    {
        Overlap o = {0, 0, 0};
        MEMIMG soft;
        memset(&soft, 0, sizeof(soft));
        if (InitMemImg(&soft, 128, 64, -1, 0, MEMIMG_KIND_16, 0, 0, 0) != 0) return {-1, -1, -1};
        FillRectXYMemImg(&soft, 0, 0, 128, 64, 0);
        Clear();
        RefreshD3DDiffuseColor();
        draw(&soft);
        EndCurrentD3DScene();
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++) {
                int d = Pixel(x, y) != 0, s = ReadPixelMemImg(&soft, x, y) != 0;
                o.OnlyDevice += d && !s;
                o.OnlySoft += s && !d;
                o.Both += d && s;
            }
        FreeMemImg(&soft);
        return o;
    }
    // A 565 image whose every pixel differs from its neighbours.
    static void Pattern(GraphImage *img, int w, int h)
    {
        memset(img, 0, sizeof(*img));
        img->ColorFormat = *StandardColorFormat(0, 0, 0);
        img->Width = w;
        img->Height = h;
        img->Pitch = w * 2;
        img->Pixels = TrackedAlloc((size_t)(w * h * 2), "", 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) ((uint16_t *)img->Pixels)[y * w + x] = (uint16_t)(((x * 2) << 11) | ((y * 4) << 5) | ((x + y) & 31));
    }
};
