// The platform's floor under the game's frame cost: a bare program with no engine that opens the
// same 800x600 window, sets up DirectDraw the way the engine's window mode does and brings a frame
// to the window every 16.7 ms by a clipped Blt onto the primary surface, with the same CPU figures
// as game_frame_bench. What the game costs beyond this is the engine's and the game's.
//   present_floor_bench.exe [d3d|nod3d] [frames] [sound]
// d3d: primary and back surface made for 3-D, a Z buffer and a Direct3D device on the back
// surface; each frame clears and begins and ends a scene before the copy.
// nod3d: system-memory primary and back surface (the engine's memory-image screens); each frame
// writes the locked back surface before the copy.
// sound: DirectSound open as well, with a short silent buffer looping from start to end (as the
// engine's sound system keeps one), so the platform's sound mixer runs beside the frames.
#include <windows.h>
#include <mmsystem.h>
#include <ddraw.h>
#include <d3d.h>
#include <dsound.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_cpu.h"

namespace {

const int Width = 800, Height = 600;
const int WarmUpFrames = 60;

HWND Window;
IDirectDraw7 *DirectDraw;
IDirectDrawSurface7 *Primary, *Back, *ZBuffer;
IDirect3D7 *Direct3D;
IDirect3DDevice7 *Device;
IDirectSound *Sound;
IDirectSoundBuffer *Silence;

IDirectDrawSurface7 *CreateSurface(DWORD flags, DWORD caps, DDPIXELFORMAT *format)
{
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags;
    desc.dwWidth = Width;
    desc.dwHeight = Height;
    desc.ddsCaps.dwCaps = caps;
    if (format) desc.ddpfPixelFormat = *format;
    IDirectDrawSurface7 *surface = nullptr;
    return SUCCEEDED(DirectDraw->CreateSurface(&desc, &surface, NULL)) ? surface : nullptr;
}

bool StartDirectDraw(bool useD3D)
{
    if (FAILED(DirectDrawCreateEx(NULL, (void **)&DirectDraw, IID_IDirectDraw7, NULL))) return false;
    if (FAILED(DirectDraw->SetCooperativeLevel(Window, DDSCL_NORMAL))) return false;
    DWORD memory = useD3D ? DDSCAPS_3DDEVICE : DDSCAPS_SYSTEMMEMORY;
    Primary = CreateSurface(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | memory, nullptr);
    Back = CreateSurface(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN | memory, nullptr);
    if (!Primary || !Back) return false;
    IDirectDrawClipper *clipper = nullptr;
    if (FAILED(DirectDraw->CreateClipper(0, &clipper, NULL))) return false;
    clipper->SetHWnd(0, Window);
    Primary->SetClipper(clipper);
    clipper->Release();
    if (!useD3D) return true;
    DDPIXELFORMAT z;
    ZeroMemory(&z, sizeof(z));
    z.dwSize = sizeof(z);
    z.dwFlags = DDPF_ZBUFFER;
    z.dwZBufferBitDepth = 16;
    z.dwZBitMask = 0xFFFF;
    ZBuffer = CreateSurface(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_ZBUFFER, &z);
    if (!ZBuffer || FAILED(Back->AddAttachedSurface(ZBuffer))) return false;
    if (FAILED(DirectDraw->QueryInterface(IID_IDirect3D7, (void **)&Direct3D))) return false;
    return SUCCEEDED(Direct3D->CreateDevice(IID_IDirect3DTnLHalDevice, Back, &Device)) ||
           SUCCEEDED(Direct3D->CreateDevice(IID_IDirect3DHALDevice, Back, &Device));
}

bool StartSilence()
{
    if (FAILED(DirectSoundCreate(NULL, &Sound, NULL))) return false;
    Sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY);
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = 400;
    desc.lpwfxFormat = &format;
    if (FAILED(Sound->CreateSoundBuffer(&desc, &Silence, NULL))) return false;
    void *p1, *p2;
    DWORD l1, l2;
    if (FAILED(Silence->Lock(0, 400, &p1, &l1, &p2, &l2, 0))) return false;
    memset(p1, 0, l1);
    if (p2) memset(p2, 0, l2);
    Silence->Unlock(p1, l1, p2, l2);
    return SUCCEEDED(Silence->Play(0, 0, DSBPLAY_LOOPING));
}

void DrawFrame(int frame)
{
    if (Device) {
        Device->BeginScene();
        Device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | (DWORD)(frame & 0xFF), 1.0f, 0);
        Device->EndScene();
        return;
    }
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(Back->Lock(NULL, &desc, DDLOCK_WAIT, NULL))) return;
    unsigned char *row = (unsigned char *)desc.lpSurface;
    for (int y = 0; y < Height; y++, row += desc.lPitch) memset(row, frame & 0xFF, Width * 2);
    Back->Unlock(NULL);
}

void PresentFrame()
{
    POINT corner = {0, 0};
    ClientToScreen(Window, &corner);
    RECT src = {0, 0, Width, Height};
    RECT dest = {corner.x, corner.y, corner.x + Width, corner.y + Height};
    Primary->Blt(&dest, Back, &src, DDBLT_WAIT, NULL);
}

bool PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int main(int argc, char **argv)
{
    bool useD3D = argc < 2 || strcmp(argv[1], "nod3d") != 0;
    int frames = argc >= 3 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 600;
    bool withSound = argc >= 4 && strcmp(argv[3], "sound") == 0;
    timeBeginPeriod(1);
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = "present floor";
    RegisterClassA(&wc);
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame = {0, 0, Width, Height};
    AdjustWindowRect(&frame, style, FALSE);
    Window = CreateWindowA("present floor", "present floor", style, 0, 0, frame.right - frame.left,
                           frame.bottom - frame.top, NULL, NULL, wc.hInstance, NULL);
    ShowWindow(Window, SW_SHOW);
    UpdateWindow(Window);
    if (!Window || !StartDirectDraw(useD3D)) {
        printf("DirectDraw%s did not start\n", useD3D ? " with Direct3D" : "");
        return 1;
    }
    if (withSound && !StartSilence()) {
        printf("DirectSound did not start\n");
        return 1;
    }
    // Frames start on a fixed 60 Hz schedule; a late frame starts at once.
    LARGE_INTEGER freq, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    double tick = freq.QuadPart / 60.0, next = (double)now.QuadPart;
    for (int i = 0; i < WarmUpFrames + frames; i++) {
        if (i == WarmUpFrames) SampleFrameCpu(true);
        if (!PumpMessages()) break;
        DrawFrame(i);
        next += tick;
        for (QueryPerformanceCounter(&now); now.QuadPart < next; QueryPerformanceCounter(&now)) Sleep(1);
        if (now.QuadPart > next + tick) next = (double)now.QuadPart;
        PresentFrame();
    }
    SampleFrameCpu(false);
    char title[80];
    snprintf(title, sizeof(title), "bare DirectDraw, Direct3D %s%s", useD3D ? "on" : "off",
             withSound ? ", silence playing" : "");
    PrintFrameCpu(title, frames, GetCurrentThreadId());
    return 0;
}
