#include "support/screen_fixture.h"
#include "core/engine.h"
#include "core/window_state.h"
#include "graphics/graphics_device.h"
#include <stdio.h>

namespace {
DWORD WINAPI WatchdogMain(void *stop)
{
    if (WaitForSingleObject((HANDLE)stop, 90000) == WAIT_TIMEOUT) {
        fprintf(stderr, "HANG: the test did not finish within 90 s\n");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}
}  // namespace

void ScreenTest::SetUp()
{
    WatchdogStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    Watchdog = CreateThread(NULL, 0, WatchdogMain, WatchdogStop, 0, NULL);
    GetCurrentDirectoryA(MAX_PATH, OldDirectory);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    char temp[MAX_PATH], name[160];
    GetTempPathA(MAX_PATH, temp);
    snprintf(name, sizeof(name), "kzdd_%lu_%s_%s", GetCurrentProcessId(), info->test_suite_name(), info->name());
    for (char *p = name; *p; p++)
        if (*p == '/') *p = '_';
    Directory = std::string(temp) + name;
    CreateDirectoryA(Directory.c_str(), NULL);
    SetCurrentDirectoryA(Directory.c_str());
    DisposeApiLock();
    ClearEngineState();
}

void ScreenTest::TearDown()
{
    if (WndSettings.MainWindow || WndSettings.ComStarted) ShutdownEngine();
    DisposeApiLock();
    ClearEngineState();
    SetCurrentDirectoryA(OldDirectory);
    SetEvent(WatchdogStop);
    WaitForSingleObject(Watchdog, INFINITE);
    CloseHandle(Watchdog);
    CloseHandle(WatchdogStop);
}

bool ScreenTest::Start(int width, int height, int colorBits, int windowed)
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
