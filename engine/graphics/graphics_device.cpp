#include "graphics/graphics_device.h"
#include "core/engine_steps.h"
#include "ddraw/ddraw_startup.h"
#include "image/graph_image.h"

namespace {
int RestoreGraphsFromFiles() { return 0; }

struct GraphicsState {
    HWND Window;
    GraphReloadCallback Reload;
    int DrawScreen;
    int DrawValid;
    int FilterMode;
    int MaskEnabled;
    RECT TargetArea;
    RECT LastClip;
    int NextGraph;
    int Started;
} Gs;
}

int StartGraphicsDevice(HWND mainWindow)
{
    NoteEngineStep("StartGraphicsDevice");
    Gs.Window = mainWindow;
    InitDirectDraw(mainWindow);
    Gs.Started = 1;
    return 0;
}

int StopGraphicsDevice()
{
    NoteEngineStep("StopGraphicsDevice");
    if (Gs.Started) EndDirectDraw();
    Gs.Started = 0;
    return 0;
}

int SetGraphReloadCallbackUnlocked(GraphReloadCallback callback)
{
    NoteEngineStep("SetGraphReloadCallback");
    Gs.Reload = callback ? callback : RestoreGraphsFromFiles;
    return 0;
}

int HasGraphReloadCallbackUnlocked() { return Gs.Reload != nullptr; }

int SelectDrawScreenUnlocked(int screen)
{
    NoteEngineStep(screen == DRAW_SCREEN_BACK    ? "SelectDrawScreen(back)"
                   : screen == DRAW_SCREEN_FRONT ? "SelectDrawScreen(front)"
                                                 : "SelectDrawScreen(graph)");
    Gs.DrawScreen = screen;
    return 0;
}

int QueryDrawScreenUnlocked() { return Gs.DrawScreen; }
int SetDrawValidGraphsUnlocked(int flag) { Gs.DrawValid = flag; return 0; }

int CreateEmptyGraphUnlocked(int, int)
{
    NoteEngineStep("CreateEmptyGraph");
    return ++Gs.NextGraph;
}

int ReleaseGraphUnlocked(int, int)
{
    NoteEngineStep("ReleaseGraph");
    return 0;
}

int QueryScreenSizeUnlocked(int *width, int *height, int *colorBits)
{
    GetScreenSizeUnlocked(width, height);
    *colorBits = GetScreenColorBitsUnlocked();
    return 0;
}

int CopyScreenToGraphUnlocked(int, int, int, int, int, int) { return 0; }
int PutGraphUnlocked(int, int, int, int) { return 0; }
int PutGraphStretchUnlocked(int, int, int, int, int, int) { return 0; }
int QueryDrawFilterModeUnlocked() { return Gs.FilterMode; }
int SetDrawFilterModeUnlocked(int mode) { Gs.FilterMode = mode; return 0; }
int RestoreAllGraphsUnlocked() { return 0; }

int ReadGraphImageFileUnlocked(const char *file, GraphImage *image, int mirror)
{
    return ReadGraphImageUnlocked(file, NULL, 0, 0, 0, mirror, image, NULL, NULL);
}

int ReadGraphImageMemUnlocked(const void *data, int size, GraphImage *image, int mirror)
{
    return ReadGraphImageUnlocked(NULL, data, size, 1, 0, mirror, image, NULL, NULL);
}

int MakeGraphFromImageDefaultUnlocked(GraphImage *)
{
    return ++Gs.NextGraph;
}

int ResetDirectDrawUnlocked()
{
    NoteEngineStep("ResetDirectDraw");
    return 0;
}

int IsMaskEnabledUnlocked() { return Gs.MaskEnabled; }
int EnableMaskUnlocked(int flag) { Gs.MaskEnabled = flag; return 0; }

int SetDrawTargetAreaUnlocked(const RECT *area)
{
    if (area) Gs.TargetArea = *area;
    return 0;
}

int SetDrawClipRectUnlocked(int left, int top, int right, int bottom)
{
    Gs.LastClip.left = left;
    Gs.LastClip.top = top;
    Gs.LastClip.right = right;
    Gs.LastClip.bottom = bottom;
    return 0;
}

int ApplyLastDrawClipRectUnlocked()
{
    return SetDrawClipRectUnlocked(Gs.LastClip.left, Gs.LastClip.top, Gs.LastClip.right,
                                   Gs.LastClip.bottom);
}

void ClearGraphicsState()
{
    ZeroMemory(&Gs, sizeof(Gs));
    ClearDirectDrawState();
}
