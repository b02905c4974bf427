/*
 * Stores the drawing settings shared by the software renderer and the Direct3D back end, and tells
 * Direct3D about changes it must act on. A setter typically drops a request that changes nothing,
 * writes the value into DrawStateBlock, then calls the d3d services when D3DInUse is set. The
 * software renderer needs no such call, because MemImgDrawState refers to the Soft part of the
 * same block. While ScreenLockedFlag is set, the filter, blend, blend mask and clip setters return
 * 0 without storing anything. The clip depends on the current draw screen, so that screen must be
 * recorded before the clip is set.
 */
#include "graphics/draw_state.h"

#include <string.h>

#include "core/message_pump.h"
#include "core/log.h"
#include "core/window_mode.h"
#include "core/window_options.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/graph_table.h"

namespace {

// Before the graph system first starts, the software renderer draws plainly over the whole
// destination.
DrawStateRecord InitialDrawState()
{
    DrawStateRecord ds;
    memset(&ds, 0, sizeof(ds));
    ds.CurrentDrawScreen = DRAW_SCREEN_FRONT;
    ds.Soft.ClipRect[2] = 0x7FFFFFFF;
    ds.Soft.ClipRect[3] = 0x7FFFFFFF;
    ds.Soft.BlendKind = BLEND_KIND_NONE;
    ds.Soft.BlendLevel = 255;
    ds.Soft.TintColor = 0xFFFFFF;
    ds.ZWriteFlag = 1;
    // The memset leaves 0 here, which does not mean "no mask"; only -1 does, so it is written
    // explicitly.
    ds.BlendMaskGraph = -1;
    ds.MaskRequest = 1;
    ds.UseTextureGraphs = 1;
    ds.AlphaTestSetting = 1;
    return ds;
}

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Writes the channels of a 0x00RRGGBB colour; null pointers are skipped.
int SplitColor(unsigned int colour, int *r, int *g, int *b)
{
    if (r) *r = (int)((colour >> 16) & 0xFF);
    if (g) *g = (int)((colour >> 8) & 0xFF);
    if (b) *b = (int)(colour & 0xFF);
    return 0;
}

}  // namespace

DrawStateRecord DrawStateBlock = InitialDrawState();
GraphSystemSettingsRecord GraphSettings;
// The software renderer's view of the draw state is the draw state itself.
SoftDrawState &MemImgDrawState = DrawStateBlock.Soft;

// Clears both records, then writes back three saved values and the defaults that are not zero.
// GraphSystemStarted is cleared as well, so SelectDrawScreenUnlocked returns -1 until it is set
// again. The matrices stay all zero until a camera is installed.
void ResetDrawStateDefaults()
{
    // Must be read before the two memsets, which wipe the records holding these values.
    int locked = DrawStateBlock.ScreenLockedFlag;
    int linesOff = GraphSettings.D3DLinesOffFlag;
    GraphReloadCallback reload = GraphSettings.ReloadCallback;
    memset(&DrawStateBlock, 0, sizeof(DrawStateBlock));
    memset(&GraphSettings, 0, sizeof(GraphSettings));
    DrawStateBlock.ScreenLockedFlag = locked;
    GraphSettings.D3DLinesOffFlag = linesOff;
    GraphSettings.ReloadCallback = reload;

    DrawStateBlock.CurrentDrawScreen = DRAW_SCREEN_FRONT;
    DrawStateBlock.BlendMaskGraph = -1;
    DrawStateBlock.ZWriteFlag = 1;
    DrawStateBlock.UseTextureGraphs = 1;
    DrawStateBlock.AlphaTestSetting = 1;
    DrawStateBlock.MaskRequest = 1;
    DrawStateBlock.Soft.BlendKind = BLEND_KIND_NONE;
    DrawStateBlock.Soft.TintColor = 0xFFFFFF;
    GetScreenSizeUnlocked(&DrawStateBlock.DrawScreenSize[0], &DrawStateBlock.DrawScreenSize[1]);
    // Left and top are already 0 from the memset, so the clip covers the whole screen. The float
    // copy below is made from these integers and has to follow them.
    DrawStateBlock.Soft.ClipRect[2] = DrawStateBlock.DrawScreenSize[0];
    DrawStateBlock.Soft.ClipRect[3] = DrawStateBlock.DrawScreenSize[1];
    for (int i = 0; i < 4; i++) DrawStateBlock.DrawClipRectF[i] = (float)DrawStateBlock.Soft.ClipRect[i];
    RefreshD3DDiffuseColor();
}

// Unlike ResetDrawStateDefaults, this keeps nothing: the screen lock, the lines setting and the
// reload callback are dropped too, and the clip goes back to the unbounded one.
void ClearDrawState()
{
    DrawStateBlock = InitialDrawState();
    memset(&GraphSettings, 0, sizeof(GraphSettings));
}

// With Direct3D not in use the mode is only recorded here.
int SetDrawFilterModeUnlocked(int mode)
{
    if (DrawStateBlock.ScreenLockedFlag || mode == DrawStateBlock.DrawFilterMode) return 0;
    DrawStateBlock.DrawFilterMode = mode;
    if (GraphSettings.D3DInUse) SetD3DFilterMode(mode);
    return 0;
}

int SetBlendModeUnlocked(int kind, int level)
{
    // The lock is tested first, so a bad kind gives 0 rather than -1 while a screen is locked.
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    // The kind indexes seven-entry blend tables in the back ends.
    if (kind < 0 || kind >= BLEND_KIND_COUNT) return -1;
    // The raw level is compared with the clamped one in the block. A repeated request for level
    // 300 therefore never matches the stored 255 and runs through again, with the same result.
    if (kind == DrawStateBlock.Soft.BlendKind && level == DrawStateBlock.Soft.BlendLevel) return 0;
    WaitUntilActive();
    DrawStateBlock.Soft.BlendKind = kind;
    DrawStateBlock.Soft.BlendLevel = Clamp255(level);
    RefreshD3DDiffuseForBlend(kind, DrawStateBlock.Soft.BlendLevel);
    return 0;
}

int SetBlendMaskGraphUnlocked(int graph, int borderLevel, int borderRange)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (graph == DrawStateBlock.BlendMaskGraph && borderLevel == DrawStateBlock.BlendMaskParams[0] &&
        borderRange == DrawStateBlock.BlendMaskParams[1])
        return 0;
    // Stays NULL when graph is -1, and that NULL is what SetD3DBlendGraph receives when the mask
    // is cleared. The lookup comes before any write, so an invalid handle leaves the previous mask
    // in force.
    GraphRecord *record = NULL;
    if (graph != -1) {
        record = FindGraphRecordUnlocked(graph);
        if (!record) return -1;
    }
    DrawStateBlock.BlendMaskGraph = graph;
    WaitUntilActive();
    DrawStateBlock.BlendMaskParams[0] = Clamp255(borderLevel);
    DrawStateBlock.BlendMaskParams[1] = Clamp255(borderRange);
    if (GraphSettings.D3DInUse)
        SetD3DBlendGraph(record, DrawStateBlock.BlendMaskParams[0], DrawStateBlock.BlendMaskParams[1]);
    // Filled whether or not Direct3D is in use, from the clamped parameters.
    FillBlendMaskWeightTable(DrawStateBlock.BlendMaskParams[0], DrawStateBlock.BlendMaskParams[1]);
    return 0;
}

int SetBrightnessUnlocked(int r, int g, int b)
{
    unsigned int tint = DrawStateBlock.Soft.TintColor;
    if ((int)((tint >> 16) & 0xFF) == r && (int)((tint >> 8) & 0xFF) == g && (int)(tint & 0xFF) == b)
        return 0;
    // Clamping each channel before packing keeps it from spilling into its neighbour: (300, 128,
    // -5) becomes 255, 128, 0 and is stored as 0xFF8000.
    DrawStateBlock.Soft.TintColor = (unsigned int)(Clamp255(r) * 65536 + Clamp255(g) * 256 + Clamp255(b));
    if (GraphSettings.D3DInUse) RefreshD3DDiffuseColor();
    return 0;
}

int SetBrightnessPacked(unsigned int colour)
{
    // Drops the top byte before the comparison, so 0xFF102030 and 0x00102030 count as the same
    // tint.
    colour &= 0xFFFFFF;
    if (colour == DrawStateBlock.Soft.TintColor) return 0;
    DrawStateBlock.Soft.TintColor = colour;
    RefreshD3DDiffuseColor();
    return 0;
}

// Works in steps: record the request, find the drawable size of the current screen, order the
// corners, clamp them, store the integer and float copies, then set the device viewport.
int SetDrawClipRectUnlocked(int left, int top, int right, int bottom)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    WaitUntilActive();
    // The request is kept as passed, before any narrowing, so that ApplyLastDrawClipRectUnlocked
    // can work out a fresh clip from it once the window has moved. Keeping the narrowed result
    // instead would make the clip shrink with each move.
    int *requested = GraphSettings.RequestedClipRect;
    requested[0] = left, requested[1] = top, requested[2] = right, requested[3] = bottom;

    int w, h;
    const char *label;
    int screen = DrawStateBlock.CurrentDrawScreen;
    if (screen == DRAW_SCREEN_FRONT || screen == DRAW_SCREEN_BACK) {
        GetScreenSizeUnlocked(&w, &h);
        label = screen == DRAW_SCREEN_FRONT ? "Front Buffer" : "Back Buffer";
        if (screen == DRAW_SCREEN_FRONT && IsWindowedModeUnlocked()) {
            // Only the part of the window that lies on the desktop can be drawn; the program's
            // clip is narrowed to it, never widened.
            int client[4], desktopW = 0, desktopH = 0;
            QueryWindowClientRectUnlocked(client);
            QueryDesktopMode(&desktopW, &desktopH, NULL);
            if (client[0] < 0 && left < -client[0]) left = -client[0];
            if (client[1] < 0 && top < -client[1]) top = -client[1];
            // Example: a 640 wide client area starting at x 1500 on a 1920 wide desktop gives 2140
            // >= 1920, so w becomes 420. A desktop size left at 0 skips the step.
            if (desktopW > 0 && client[0] + w >= desktopW) w = desktopW - client[0];
            if (desktopH > 0 && client[1] + h >= desktopH) h = desktopH - client[1];
            // A window starting beyond the desktop edge gives a negative size, such as 1920 - 2000
            // = -80. Zero makes the clamp below produce an empty clip instead of negative
            // coordinates.
            if (w < 0) w = 0;
            if (h < 0) h = 0;
        }
    } else {
        GraphRecord *graph = FindGraphRecordUnlocked(screen);
        // Without a record there is no size to clamp to. The earlier clip stays in force, though
        // the new request has been recorded.
        if (!graph) return 0;
        w = graph->Width, h = graph->Height;
        label = "Image Buffer";
    }

    if (right < left) { int t = left; left = right; right = t; }
    if (bottom < top) { int t = top; top = bottom; bottom = t; }
    int rect[4] = {left, top, right, bottom};
    const int bounds[4] = {0, 0, w, h};
    for (int i = 0; i < 4; i++) {
        // Even indexes are x values, limited by w in bounds[2]; odd ones are y values, limited by
        // h in bounds[3].
        int limit = bounds[i & 1 ? 3 : 2];
        rect[i] = rect[i] < 0 ? 0 : rect[i] > limit ? limit : rect[i];
    }
    for (int i = 0; i < 4; i++) {
        DrawStateBlock.Soft.ClipRect[i] = rect[i];
        DrawStateBlock.DrawClipRectF[i] = (float)rect[i];
    }
    // Clamping can empty a clip that had an area: 650 to 700 on a 640 wide screen becomes 640 to
    // 640. The device viewport is then left as it was, and DrawClipEmpty is what stops the
    // drawing.
    if (rect[0] == rect[2] || rect[1] == rect[3]) {
        DrawStateBlock.DrawClipEmpty = 1;
        return 0;
    }
    DrawStateBlock.DrawClipEmpty = 0;
    // A refused viewport is only logged; the clip is already stored and the call still returns 0.
    if (GraphSettings.D3DInUse && SetD3DViewportToRect(rect) < 0)
        WriteLogFormat("ビューポートの設定に失敗しました %s", label);
    return 0;
}

int ApplyLastDrawClipRectUnlocked()
{
    const int *r = GraphSettings.RequestedClipRect;
    return SetDrawClipRectUnlocked(r[0], r[1], r[2], r[3]);
}

int SetUseTextureGraphsUnlocked(int flag)
{
    // The flag is stored at any time, but the Direct3D choice below changes only while no
    // DirectDraw object exists.
    DrawStateBlock.UseTextureGraphs = flag;
    // Refusing textures before start-up runs the engine without Direct3D.
    if (!GetDirectDrawUnlocked()) SetNotUseD3DUnlocked(flag == 0);
    return 0;
}

int SetScreenLockedFlag(int flag)
{
    DrawStateBlock.ScreenLockedFlag = flag;
    return 0;
}

int SetKeyColorUnlocked(int r, int g, int b)
{
    if (GetScreenColorBitsUnlocked() == 8) return 0;
    // Channels are masked, not clamped as in SetBrightnessUnlocked: 256 becomes 0, not 255. On an
    // 8-bit screen the key colour is left unchanged.
    DrawStateBlock.KeyColor = (unsigned int)((r & 0xFF) * 65536 + (g & 0xFF) * 256 + (b & 0xFF));
    return 0;
}

int EnableZBufferUnlocked(int flag)
{
    // Flags are compared as raw numbers, so going from 1 to 2 counts as a change and is passed on.
    if (flag == DrawStateBlock.ZBufferUseFlag) return 0;
    DrawStateBlock.ZBufferUseFlag = flag;
    if (GraphSettings.D3DInUse) NotifyD3DZBufferUse(flag);
    return 0;
}

int EnableZWriteUnlocked(int flag)
{
    if (flag == DrawStateBlock.ZWriteFlag) return 0;
    DrawStateBlock.ZWriteFlag = flag;
    if (GraphSettings.D3DInUse) NotifyD3DZBufferWrite(flag);
    return 0;
}

int SetKeyColorFromImageUnlocked(int flag) { GraphSettings.KeyColorFromImageFlag = flag; return 0; }
// This and the similar one-line setters store the value without a lock check or a back-end call.
int SetAlphaTestGraphsUnlocked(int flag) { DrawStateBlock.AlphaTestSetting = flag; return 0; }
int SetDrawValidGraphsUnlocked(int flag) { DrawStateBlock.DrawValidSetting = flag; return 0; }
int SetAlphaChannelGraphsUnlocked(int flag) { DrawStateBlock.AlphaChSetting = flag; return 0; }
int SetGraphsInSystemMemoryUnlocked(int flag) { DrawStateBlock.SystemMemorySetting = flag; return 0; }
int Set32BitTextureGraphsUnlocked(int flag) { DrawStateBlock.Texture32BitSetting = flag; return 0; }
int SetForcedColorBitDepthUnlocked(int bits) { DrawStateBlock.ForcedColorBitDepth = bits; return 0; }
int SetUploadOptionUnlocked(int value) { DrawStateBlock.UploadOption = value; return 0; }
// Shares SystemMemorySetting with SetGraphsInSystemMemoryUnlocked in inverted form: 1 stores 0,
// any other value stores 1. The later of the two calls wins.
int SetGraphsInVideoMemoryUnlocked(int flag) { DrawStateBlock.SystemMemorySetting = flag != 1; return 0; }
int SetDibKeepFormatUnlocked(int flag) { GraphSettings.DibConvertFlag = flag != 1; return 0; }
// Stored inverted, so a zero-filled record means lines are on.
int EnableD3DLinesUnlocked(int flag) { GraphSettings.D3DLinesOffFlag = flag == 0; return 0; }

int SetDrawTargetAreaUnlocked(const RECT *area)
{
    // A null area keeps the current one.
    if (area) DrawStateBlock.DrawTargetArea = *area;
    return 0;
}

int QueryDrawFilterModeUnlocked() { return DrawStateBlock.DrawFilterMode; }
int QueryAlphaTestGraphsUnlocked() { return DrawStateBlock.AlphaTestSetting; }
int QueryDrawValidGraphsUnlocked() { return DrawStateBlock.DrawValidSetting; }
int QueryAlphaChannelGraphsUnlocked() { return DrawStateBlock.AlphaChSetting; }
int QueryGraphsInSystemMemoryUnlocked() { return DrawStateBlock.SystemMemorySetting; }
int Query32BitTextureGraphsUnlocked() { return DrawStateBlock.Texture32BitSetting; }
int QueryForcedColorBitDepthUnlocked() { return DrawStateBlock.ForcedColorBitDepth; }
int QueryUploadOptionUnlocked() { return DrawStateBlock.UploadOption; }
int QueryDrawScreenUnlocked() { return DrawStateBlock.CurrentDrawScreen; }
int QueryGraphsInVideoMemoryUnlocked() { return DrawStateBlock.SystemMemorySetting != 1; }

int QueryBlendModeUnlocked(int *kind, int *level)
{
    if (kind) *kind = DrawStateBlock.Soft.BlendKind;
    if (level) *level = DrawStateBlock.Soft.BlendLevel;
    return 0;
}

int QueryBrightnessUnlocked(int *r, int *g, int *b)
{
    return SplitColor(DrawStateBlock.Soft.TintColor, r, g, b);
}

// Returns the clip in force, already ordered and clamped, not the request. Handing it back to
// SetDrawClipRectUnlocked makes the narrowed rectangle the new recorded request.
int QueryDrawClipRectUnlocked(RECT *out)
{
    if (!out) return 0;
    out->left = DrawStateBlock.Soft.ClipRect[0];
    out->top = DrawStateBlock.Soft.ClipRect[1];
    out->right = DrawStateBlock.Soft.ClipRect[2];
    out->bottom = DrawStateBlock.Soft.ClipRect[3];
    return 0;
}

int QueryKeyColorUnlocked(int *r, int *g, int *b)
{
    // On this path the outputs are not written, so callers must check the result before using
    // them.
    if (GetScreenColorBitsUnlocked() == 8) return -1;
    return SplitColor(DrawStateBlock.KeyColor, r, g, b);
}

int QueryScreenSizeUnlocked(int *width, int *height, int *bits)
{
    GetScreenSizeUnlocked(width, height);
    if (bits) *bits = GetScreenColorBitsUnlocked();
    return 0;
}

int IsHardware3DInUseUnlocked()
{
    // Both flags must equal exactly 1; another nonzero value counts as off. The memory-image
    // setting alone rules hardware out here, without the 8-bit exception made in
    // IsMemImgScreenInUseUnlocked.
    return DrawStateBlock.UseTextureGraphs == 1 && GraphSettings.D3DInUse == 1 && !GetMemImgScreenModeUnlocked() &&
           GetD3DDeviceUnlocked() != NULL;
}

// Keeps the low 16 bits: 0x00030012 gives slot 18. The result can reach 65535, so it needs a check
// against the table size before it is used as an index.
int HandleSlotIndex(int handle) { return handle & 0xFFFF; }

int IsMemImgScreenInUseUnlocked()
{
    return GetMemImgScreenModeUnlocked() && DisplayState.DisplayColorBits != 8;
}
int HasGraphReloadCallbackUnlocked() { return GraphSettings.ReloadCallback != NULL; }
