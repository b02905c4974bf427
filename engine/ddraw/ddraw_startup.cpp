#include "ddraw/ddraw_startup.h"
#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "core/window_mode.h"

namespace {
struct DirectDrawFlags {
    int WaitVSync;
    int DisplayModeChanged;
    int GdiCompatible;
    int Started;
} Flags;
}

int SetScreenMode(int width, int height, int colorBits, int refreshRate)
{
    ApiLockScope lock;
    return SetScreenModeUnlocked(width, height, colorBits, refreshRate);
}

int SetUseDirectDrawScreen(int use)
{
    ApiLockScope lock;
    return SetUseDirectDrawScreenUnlocked(use);
}

int SetWaitVSyncUnlocked(int flag)
{
    NoteEngineStep("SetWaitVSync");
    Flags.WaitVSync = flag;
    return 0;
}

int GetWaitVSyncUnlocked() { return Flags.WaitVSync; }
int IsDisplayModeChangedUnlocked() { return Flags.DisplayModeChanged; }
int GetGdiCompatibleScreenUnlocked() { return Flags.GdiCompatible; }
int SetGdiCompatibleScreenUnlocked(int flag) { Flags.GdiCompatible = flag; return 0; }
IDirectDraw7 *GetDirectDrawUnlocked() { return nullptr; }

int InitDirectDraw(HWND)
{
    NoteEngineStep("InitDirectDraw");
    Flags.Started = 1;
    SwitchScreenMode(-1, -1, -1, 1, -1);
    return 0;
}

int EndDirectDraw()
{
    NoteEngineStep("EndDirectDraw");
    Flags.Started = 0;
    return 0;
}

int SwitchScreenMode(int width, int height, int colorBits, int, int refreshRate)
{
    ScreenModeSettingsRecord &mode = DisplayState.ScreenModeSettings;
    if (width != -1) mode.Width = width;
    if (height != -1) mode.Height = height;
    if (colorBits != -1) mode.ColorBits = colorBits;
    if (refreshRate != -1) mode.RefreshRate = refreshRate;
    if (Flags.Started) RestyleMainWindow();
    return 0;
}

int PresentByCopyUnlocked() { return 0; }
int RestoreAllSurfaces() { return 0; }
int RereadDisplayFormatUnlocked() { return 0; }

void ClearDirectDrawState()
{
    ZeroMemory(&Flags, sizeof(Flags));
    ResetDisplayState();
}
