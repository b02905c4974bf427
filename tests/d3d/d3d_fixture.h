// Test helper: the graph system with the Direct3D back end started on a recording fake object
// and device (formats 565, 1555, 4444, 8888 and X8R8G8B8), torn down after each test.
#pragma once
#include "graphics/graph_fixture.h"

#include "d3d/d3d_services.h"
#include "fake_device.h"
#include "image/color_format.h"

inline DDPIXELFORMAT FakeFormat(int bits, DWORD r, DWORD g, DWORD b, DWORD a)
{
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof(f);
    f.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBBitCount = (DWORD)bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

struct FakeD3DTest : GraphSystemTest {
    FakeD3DDevice Device;
    FakeD3DObject Object;

    void SetUp() override
    {
        GraphSystemTest::SetUp();
        ClearD3DState();
        Device.TextureFormats = {FakeFormat(16, 0xF800, 0x07E0, 0x001F, 0), FakeFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
                                 FakeFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
                                 FakeFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), FakeFormat(32, 0xFF0000, 0xFF00, 0xFF, 0)};
        Object.Device = &Device;
        Object.Desc.deviceGUID = IID_IDirect3DTnLHalDevice;
        Object.Desc.dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
        Object.Desc.dwMaxTextureWidth = 2048;
        Object.Desc.dwMaxTextureHeight = 2048;
    }

    void TearDown() override
    {
        if (D3DState.Object) EndD3DGraphics();
        ClearD3DState();
        GraphSystemTest::TearDown();
    }

    int Start(int bits = 16) { return StartD3DGraphicsWithObject(&Object, nullptr, bits); }
    D3DDeviceSlot *Slot() { return CurrentD3DSlotRecord(); }
    // Index of the first call named n at or after from, -1 when none.
    int Find(const char *n, size_t from = 0, DWORD a = (DWORD)-1)
    {
        for (size_t i = from; i < Device.Calls.size(); i++)
            if (Device.Calls[i].Name == n && (a == (DWORD)-1 || Device.Calls[i].A == a)) return (int)i;
        return -1;
    }
    // The last value written to a render state since the calls were cleared, -1 when none.
    long long LastState(DWORD state)
    {
        long long v = -1;
        for (const FakeCall &c : Device.Calls)
            if (c.Name == "rs" && c.A == state) v = c.B;
        return v;
    }
    long long LastStage(DWORD stage, DWORD type)
    {
        long long v = -1;
        for (const FakeCall &c : Device.Calls)
            if (c.Name == "tss" && c.A == stage && c.B == type) v = c.C;
        return v;
    }
};
