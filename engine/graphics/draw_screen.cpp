#include "graphics/draw_screen.h"

#include "core/engine_steps.h"
#include "core/message_pump.h"
#include "core/window_mode.h"
#include "d3d/d3d_services.h"
#include "ddraw/display_state.h"
#include "ddraw/render_target.h"
#include "graphics/draw_state.h"
#include "graphics/mask.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_device.h"
#include "graphics/maths_3d.h"

namespace {

// 60 degrees.
const float CameraFieldOfView = 1.0471976f;

// The camera every draw screen starts with: looking along +z at the screen's centre from eyeZ,
// with one draw-screen pixel per unit at the distance d.
void InstallDefaultCamera(int width, int height, float d, float eyeZ)
{
    Matrix4x4 m;
    MakeIdentityMatrix(&m);
    SetWorldMatrixUnlocked(&m);
    float cx = (float)width / 2, cy = (float)height / 2;
    BuildViewportMatrix(&m, cx, cy, (float)width, (float)height);
    SetViewportMatrixUnlocked(&m);
    Vector3 eye = {cx, cy, eyeZ}, target = {cx, cy, eyeZ + 1.0f}, up = {0.0f, 1.0f, 0.0f};
    if (BuildLookAtMatrix(&m, &eye, &target, &up) == 0) SetViewMatrixUnlocked(&m);
    if (BuildPerspectiveMatrix(&m, CameraFieldOfView, 0.1f * d, d + 1000.0f) == 0) SetProjectionMatrixUnlocked(&m);
}

// A selection places the eye 43 units nearer than the default camera does.
void InstallSelectionCamera(int width, int height)
{
    float d = (float)(height / 2) * 1.9098593f;
    InstallDefaultCamera(width, height, d, 43.0f - d);
}

// Both back ends are told; the selection stands when one that is in use accepts it.
int TellBackEnds(int screen)
{
    int d3d = GraphSettings.D3DInUse ? SetD3DDrawTarget(screen) : -1;
    int soft = SelectRenderTarget(screen);
    return d3d == 0 || soft == 0 ? 0 : -1;
}

int SelectDrawScreenCore(int screen, int nested)
{
    DrawStateRecord &ds = DrawStateBlock;
    if (!ds.GraphSystemStarted) return -1;
    if (ds.ScreenLockedFlag) return 0;
    WaitUntilActive();
    int maskRequest = ds.MaskRequest;
    EnableMaskUnlocked(0);
    int slot = screen & 0xFFFF;
    if (slot < GRAPH_TABLE_SIZE && !GraphTable.Records[slot]) {
        EnableMaskUnlocked(maskRequest);
        return -1;
    }

    int previous = ds.CurrentDrawScreen;
    int oldWidth = ds.DrawScreenSize[0], oldHeight = ds.DrawScreenSize[1];
    ds.CurrentDrawScreen = screen;
    RECT area = {0, 0, 0, 0};
    if ((!IsMaskScreenStartedUnlocked() || !ds.MaskRequest) && screen == DRAW_SCREEN_FRONT && IsWindowedModeUnlocked() &&
        (!IsMemImgScreenInUseUnlocked() || DisplayState.DisplayColorBits == 8)) {
        int client[4];
        QueryWindowClientRectUnlocked(client);
        SetRect(&area, client[0], client[1], client[2], client[3]);
    }
    ds.DrawTargetArea = area;

    int width = 0, height = 0;
    if (TellBackEnds(screen) != 0 || QueryGraphSizeUnlocked(screen, &width, &height) != 0) {
        // The previous screen is selected again, once; when it is refused as well (its graph
        // was released), the back screen, which is always there, so no draw reaches freed
        // surfaces.
        if (!nested && SelectDrawScreenCore(previous, 1) != 0) {
            ds.CurrentDrawScreen = DRAW_SCREEN_BACK;
            TellBackEnds(DRAW_SCREEN_BACK);
            QueryGraphSizeUnlocked(DRAW_SCREEN_BACK, &width, &height);
            ds.DrawScreenSize[0] = width, ds.DrawScreenSize[1] = height;
            SetDrawClipRectUnlocked(0, 0, width, height);
            InstallSelectionCamera(width, height);
        }
        EnableMaskUnlocked(maskRequest);
        return -1;
    }

    ds.DrawScreenSize[0] = width;
    ds.DrawScreenSize[1] = height;
    // The size of the previous screen is the one recorded at its selection, so a graph released
    // meanwhile is never read.
    if (width == oldWidth && height == oldHeight) {
        const int *c = ds.Soft.ClipRect;
        SetDrawClipRectUnlocked(c[0], c[1], c[2], c[3]);
    } else {
        SetDrawClipRectUnlocked(0, 0, width, height);
    }
    InstallSelectionCamera(width, height);
    EnableMaskUnlocked(maskRequest);
    return 0;
}

}  // namespace

int SelectDrawScreenUnlocked(int screen)
{
    NoteEngineStep(screen == DRAW_SCREEN_BACK    ? "SelectDrawScreen(back)"
                   : screen == DRAW_SCREEN_FRONT ? "SelectDrawScreen(front)"
                                                 : "SelectDrawScreen(graph)");
    return SelectDrawScreenCore(screen, 0);
}

int SelectDrawScreenQuiet(int screen) { return SelectDrawScreenCore(screen, 0); }

int SetDefaultCameraUnlocked()
{
    int width = DrawStateBlock.DrawScreenSize[0], height = DrawStateBlock.DrawScreenSize[1];
    float d = (float)((height / 2) * 1.9098593171027438);
    InstallDefaultCamera(width, height, d, -d);
    return 0;
}

int QueryGraphSizeUnlocked(int screen, int *width, int *height)
{
    int w, h;
    if (screen == DRAW_SCREEN_FRONT || screen == DRAW_SCREEN_BACK) {
        GetScreenSizeUnlocked(&w, &h);
    } else {
        GraphRecord *graph = FindGraphRecordUnlocked(screen);
        if (!graph) return -1;
        w = graph->Width, h = graph->Height;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}
