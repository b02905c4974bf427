#include "graphics/graphics_device.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/message_pump.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/present.h"
#include "ddraw/render_target.h"
#include "ddraw/screen_palette.h"
#include "ddraw/screen_surfaces.h"
#include "font/font.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/mask.h"
#include "graphics/surface_2d.h"
#include "image/graph_image.h"
#include "movie/graph_movies.h"

namespace {
HWND GraphicsWindow;

// The DirectDraw and Direct3D side of a reset: everything made on the DirectDraw object goes,
// the object itself too unless the screen is kept GDI-compatible, and all of it is made again
// with the graphs' surfaces rebuilt empty. Input keeps running: its devices do not depend on
// DirectDraw, and the window procedure re-acquires them after a reset.
void RebuildDisplaySide()
{
    ReleaseDirect3D();
    CloseMaskScreen();
    DestroyOutputSurfaces();
    DropAllSurface2DSurfaces();
    ReleaseClipper();
    if (!GetGdiCompatibleScreenUnlocked()) {
        // Making the object again also applies the cooperative mode, rebuilds the 2-D surfaces
        // and makes the clipper.
        ReleaseDirectDrawObject();
        RecreateDirectDrawObject();
    } else {
        ReapplyCooperativeMode();
        RebuildAllSurface2DSurfaces();
        RecreateClipper();
    }
    CreateOutputSurfaces();
    ReapplyScreenPalette();
    SelectRenderTarget(DrawStateBlock.CurrentDrawScreen);
    SetD3DScreenSurfaces(GetPrimarySurfaceUnlocked(), GetBackSurfaceUnlocked(), WndSettings.Windowed);
    RestoreD3DAfterReset();
    EraseDrawScreenUnlocked();
    PresentScreenUnlocked();
}

}  // namespace

int StartGraphicsDevice(HWND mainWindow)
{
    NoteEngineStep("StartGraphicsDevice");
    GraphicsWindow = mainWindow;
    InitDirectDraw(mainWindow);
    // The screen-mode switch of the DirectDraw start runs the graph system's start; this one
    // only acts when it has not.
    InitGraphSystem();
    return 0;
}

int StopGraphicsDevice()
{
    NoteEngineStep("StopGraphicsDevice");
    EndGraphSystem();
    EndMovieCallThread();
    // 2-D records that belong to no graph (font caches) go with the graphs, before DirectDraw.
    DeleteAllSurface2DIfReady();
    EndDirectDraw();
    GraphicsWindow = NULL;
    return 0;
}

HWND QueryGraphicsWindowUnlocked() { return GraphicsWindow; }

int InitGraphSystem()
{
    if (DrawStateBlock.GraphSystemStarted) return 0;
    WriteLog("グラフィック管理系の初期化を行います\n");
    IndentLogUnlocked();
    ResetDrawStateDefaults();
    // Nothing of the last run's graphs is left: delete the 2-D records (font caches too), then
    // start every table afresh.
    DeleteAllSurface2DIfReady();
    ResetGraphTable();
    ResetImageSurfaceTable();
    ResetSurface2DTable();
    ResetMaskTable();
    DrawStateBlock.GraphSystemStarted = 1;
    GraphSettings.D3DInUse = ResetSurface3DTable() != -1;
    WriteLog(GraphSettings.D3DInUse ? "３Ｄグラフィック描画機能を使用します\n" : "３Ｄグラフィック描画機能は使用しません\n");
    DrawStateBlock.CurrentDrawScreen = DRAW_SCREEN_BACK;
    SelectDrawScreenQuiet(DRAW_SCREEN_FRONT);
    int width = 0, height = 0;
    QueryGraphSizeUnlocked(DrawStateBlock.CurrentDrawScreen, &width, &height);
    SetDrawClipRectUnlocked(0, 0, width, height);
    DrawStateBlock.ScreenLockedFlag = 0;
    ResetFontModuleState();
    SetDefaultFontSettings();
    InitFontSystemUnlocked();
    OutdentLogUnlocked();
    WriteLog("グラフィック管理系の初期化は正常に終了しました\n");
    return 0;
}

int EndGraphSystem()
{
    if (!DrawStateBlock.GraphSystemStarted) return 0;
    EndMaskScreen();
    FreeAllMasksUnlocked();
    ReleaseAllGraphsUnlocked(0);
    EndFontSystem();
    DrawStateBlock.GraphSystemStarted = 0;
    // Direct3D draws for the graph system only; the next start decides again. Until then nothing
    // may reach the device (a screen-mode switch ends it and moves the window before the restart,
    // and the move sets the draw clip again).
    GraphSettings.D3DInUse = 0;
    WriteLog("グラフィック管理系の終了処理は正常に終了しました\n");
    return 0;
}

int SetGraphReloadCallbackUnlocked(GraphReloadCallback callback)
{
    NoteEngineStep("SetGraphReloadCallback");
    GraphSettings.ReloadCallback = callback ? callback : RestoreGraphsFromFiles;
    return 0;
}

int CopyScreenToGraphUnlocked(int x1, int y1, int x2, int y2, int graph, int flag)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    WaitUntilActive();
    EndCurrentD3DScene();
    GraphRecord *rec = FindGraphRecordUnlocked(graph);
    if (!rec) return -1;
    return rec->Flags.TextureFlag ? CaptureScreenToGraph(x1, y1, x2, y2, graph, flag)
                                  : CopyScreenToGraphSurface(x1, y1, x2, y2, rec);
}

int RestoreAllGraphsUnlocked()
{
    if (!DrawStateBlock.GraphSystemStarted || DrawStateBlock.ScreenLockedFlag == 1) return 0;
    // The screens first, then the graphs.
    RestoreLostMainSurfaces();
    for (int slot = 0; slot < GraphTable.NextHint && slot < GRAPH_TABLE_SIZE; slot++) {
        int handle = EngineHandleAtSlot(&GraphTable, slot);
        if (handle != -1) RestoreGraphSurfacesUnlocked(handle);
    }
    return 0;
}

int ReadGraphImageFileUnlocked(const char *file, GraphImage *image, int mirror)
{
    return ReadGraphImageUnlocked(file, NULL, 0, 0, 0, mirror, image, NULL, NULL);
}

int ReadGraphImageMemUnlocked(const void *data, int size, GraphImage *image, int mirror)
{
    return ReadGraphImageUnlocked(NULL, data, size, 1, 0, mirror, image, NULL, NULL);
}

int ResetDirectDrawUnlocked()
{
    NoteEngineStep("ResetDirectDraw");
    if (!DrawStateBlock.GraphSystemStarted) return 0;
    if (GetDirectDrawUnlocked()) {
        RebuildDisplaySide();
    } else {
        // Graphs on a DirectDraw object of their own (no screens): only their surfaces.
        CloseMaskScreen();
        DropAllSurface2DSurfaces();
        RebuildAllSurface2DSurfaces();
        SelectRenderTarget(DrawStateBlock.CurrentDrawScreen);
    }
    RestoreAfterSurfaceLossUnlocked();
    ResumeAllMovies();
    // A started mask screen comes back empty.
    if (MaskScreen.Started) {
        OpenMaskScreen(1, 1);
        if (DrawStateBlock.MaskRequest) EnableMaskUnlocked(1);
    }
    return 0;
}

void ClearGraphicsState()
{
    GraphicsWindow = NULL;
    ClearDrawState();
    ResetGraphTable();
    ResetImageSurfaceTable();
    ResetSurface2DTable();
    ResetFontModuleState();
    ClearMaskState();
    ClearDirectDrawState();
}
