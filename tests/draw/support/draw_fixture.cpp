/*
 * Starts and ends the engine round a drawing test, makes graphs from computed pixels and reads the
 * back screen as 16-bit values. A test calls Start, then StartDirect3D if it wants the device, and
 * draws through DrawFrame, which ends in ReadBackScreen. The reading follows the engine's shared
 * ScreenSurfaces: the memory image when those were made, otherwise the DirectDraw back surface.
 * StartedD3D records whether Direct3D was brought up here and so has to be ended by Stop before
 * the engine.
 */
#include "support/draw_fixture.h"
#include "support/engine_test_frame.h"

#include <stdio.h>
#include <string.h>

#include "support/engine_internal.h"
#include "core/window_state.h"
#include "core/window_mode.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/graphics_device.h"

void DrawTest::SetUp()
{
    EnterEngineTestSandbox(&Sandbox, "kzdraw");
    Directory = Sandbox.Directory;
}

void DrawTest::Stop()
{
    if (StartedD3D) {
        // Direct3D was started here, so it is ended here, after the graphs on its textures.
        ApiLockScope lock;
        ReleaseAllGraphsUnlocked(0);
        EndD3DGraphics();
        GraphSettings.D3DInUse = 0;
        // Cleared so that the Stop in TearDown, after a test's own Stop, does not end Direct3D
        // twice.
        StartedD3D = false;
    }
    EndTestEngine();
}

void DrawTest::TearDown()
{
    Stop();
    LeaveTestSandbox(&Sandbox);
}

bool DrawTest::Start(int memImg)
{
    // ReadBackScreen returns pixels for 16-bit screens only; at another depth it gives an empty
    // vector.
    SetScreenMode(640, 480, 16, 60);
    ChangeWindowMode(1);
    SetUseMemImgScreen(memImg);
    if (InitializeEngine() != 0) return false;
    for (int i = 0; i < 10; i++) ProcessMessage();
    ApiLockScope lock;
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    return true;
}

bool DrawTest::StartDirect3D()
{
    ApiLockScope lock;
    if (!D3DState.Object) {
        SetD3DScreenSurfaces(ScreenSurfaces.Primary, ScreenSurfaces.Back, IsWindowedModeUnlocked());
        if (StartD3DGraphics() < 0) return false;
        StartedD3D = true;
    }
    // Done for a device that already existed too, so the back screen is the draw screen either
    // way.
    GraphSettings.D3DInUse = 1;
    RefreshD3DDiffuseColor();
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    return true;
}

std::vector<uint16_t> DrawFrame(const std::function<void()> &draw)
{
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        draw();
        FlushD3DBatchUnlocked();
        EndCurrentD3DScene();
    }
    return ReadBackScreen();
}

std::vector<uint16_t> ReadBackScreen()
{
    std::vector<uint16_t> pixels;
    ApiLockScope lock;
    if (ScreenSurfaces.MemImgsMade) {
        const MEMIMG &m = ScreenSurfaces.BackMemImg;
        if (m.Kind != MEMIMG_KIND_16) return pixels;
        for (int y = 0; y < m.Height; y++) {
            // Rows lie Pitch bytes apart, which need not be Width x 2, so each is copied
            // separately and any padding is left out.
            const uint16_t *row = (const uint16_t *)(m.Pixels + (size_t)y * m.Pitch);
            pixels.insert(pixels.end(), row, row + m.Width);
        }
        return pixels;
    }
    IDirectDrawSurface7 *back = ScreenSurfaces.Back;
    if (!back) return pixels;
    // What the 3-D device still holds is drawn first.
    FlushD3DBatchUnlocked();
    EndCurrentD3DScene();
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(back->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return pixels;
    if (desc.ddpfPixelFormat.dwRGBBitCount == 16) {
        for (DWORD y = 0; y < desc.dwHeight; y++) {
            const uint16_t *row = (const uint16_t *)((const char *)desc.lpSurface + y * desc.lPitch);
            pixels.insert(pixels.end(), row, row + desc.dwWidth);
        }
    }
    back->Unlock(NULL);
    return pixels;
}

uint32_t Crc32(const void *data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < size; i++) {
        crc ^= p[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

int GraphFromXrgbPixels(int width, int height, uint32_t *pixels, int texture)
{
    GraphImage image;
    memset(&image, 0, sizeof(image));
    SetXrgb8888ColorFormat(&image.ColorFormat);
    image.Width = width;
    image.Height = height;
    image.Pitch = width * 4;
    image.Pixels = pixels;
    ApiLockScope lock;
    return MakeGraphFromImageUnlocked(&image, NULL, texture, 0, 0);
}

int MakeTestGraph(int width, int height, int seed, int texture)
{
    std::vector<uint32_t> pixels((size_t)width * height);
    // The disc's radius is a quarter of the shorter side; below 4 pixels it is 0 and no disc is
    // drawn.
    int cx = width / 2, cy = height / 2, r = (width < height ? width : height) / 4;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The ramp runs from 0 to 255 across the width, then the seed shifts it and the mask
            // wraps it: 255 + 40 becomes 39. A width of 1 divides by 1 instead of 0.
            uint32_t red = (x * 255 / (width > 1 ? width - 1 : 1) + seed * 40) & 255;
            uint32_t green = (y * 255 / (height > 1 ? height - 1 : 1) + seed * 90) & 255;
            uint32_t blue = ((x ^ y) * 16 + seed * 70) & 255;
            // Setting bit 3 of blue keeps pixels outside the disc from being black, so the key
            // colour appears in the disc alone. The bit survives in a five-bit channel, as 8 >> 3
            // = 1.
            uint32_t v = (red << 16) | (green << 8) | (blue | 8);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) v = 0;
            pixels[(size_t)y * width + x] = v;
        }
    return GraphFromXrgbPixels(width, height, pixels.data(), texture);
}
