// Direct3D start, device slots, scenes, viewport, render targets and the orderly end, release and
// re-creation around a DirectDraw reset.
#include "d3d/d3d_services.h"

#include <string.h>

#include "core/log.h"
#include "core/window_mode.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/display_state.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/maths_3d.h"
#include "graphics/surface_2d.h"

D3DModuleState D3DState;
D3DDeviceSlot D3DSlots[D3D_SLOT_COUNT];

namespace {

template <class T> void ReleaseCom(T *&p)
{
    if (p) p->Release();
    p = NULL;
}

struct DevicePick {
    int ScreenBits;
    int Found;
};

HRESULT CALLBACK PickD3DDeviceCallback(char *, char *, D3DDEVICEDESC7 *desc, void *context)
{
    DevicePick *pick = (DevicePick *)context;
    int tnl = IsEqualGUID(desc->deviceGUID, IID_IDirect3DTnLHalDevice);
    int hal = IsEqualGUID(desc->deviceGUID, IID_IDirect3DHALDevice);
    DWORD depthBit = pick->ScreenBits == 16 ? DDBD_16 : pick->ScreenBits == 32 ? DDBD_32 : 0;
    if (!(tnl || hal) || !depthBit || !(desc->dwDeviceRenderBitDepth & depthBit)) return D3DENUMRET_OK;
    D3DState.ChosenDeviceDesc = *desc;
    pick->Found = 1;
    return tnl ? D3DENUMRET_CANCEL : D3DENUMRET_OK;
}

HRESULT CALLBACK PickZBufferFormatCallback(DDPIXELFORMAT *format, void *context)
{
    if (format->dwFlags == DDPF_ZBUFFER && format->dwZBufferBitDepth == 16) {
        D3DState.ZBufferPixelFormat = *format;
        *(int *)context = 1;
        return D3DENUMRET_CANCEL;
    }
    return D3DENUMRET_OK;
}

void ReleaseObject()
{
    ReleaseCom(D3DState.Object);
}

// Unbinds the slot's texture: flush, texture pending, blend pending when one was bound.
void UnbindSlotTexture(D3DDeviceSlot *s, int slot)
{
    FlushD3DVertexBatch(slot);
    s->TexturePending = 1;
    if (s->Texture) s->BlendPending = 1;
    s->Texture = NULL;
}

void LogTextureFormats()
{
    IndentLog();
    WriteLogFormat("テクスチャ最大幅:%u 最小幅:%u ", D3DState.MaxTextureSize, D3DState.MinTextureSize);
    DWORD caps = D3DState.ChosenDeviceDesc.dpcTriCaps.dwTextureCaps;
    WriteLogFormat("描画制限: D_D3DPTEXTURECAPS_POW2 = %d  D_D3DPTEXTURECAPS_SQUAREONLY = %d ",
                   (caps & D3DPTEXTURECAPS_POW2) ? 1 : 0, (caps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0);
    WriteLog("テクスチャピクセルフォーマット\n");
    WriteLog("\t通常グラフィック用\n");
    for (int kind = 0; kind < 2; kind++) {
        const ImageColorFormat *f = QueryTextureKindColorFormatUnlocked(kind);
        if (!f) continue;
        WriteLogFormat("\t\t BIT:%u  RED:%u  GREEN:%u  BLUE:%u ", f->ColorBitDepth, f->RedWidth, f->GreenWidth,
                       f->BlueWidth);
        WriteLogFormat("\t\t RED:%06x GREEN:%06x BLUE:%06x \n", f->RedMask, f->GreenMask, f->BlueMask);
    }
    WriteLog("\tアルファチャンネル付きグラフィック用\n");
    for (int kind = 2; kind < 4; kind++) {
        const ImageColorFormat *f = QueryTextureKindColorFormatUnlocked(kind);
        if (!f) continue;
        WriteLogFormat("\t\t BIT:%u  ALPHA:%u  RED:%u  GREEN:%u  BLUE:%u ", f->ColorBitDepth, f->AlphaWidth,
                       f->RedWidth, f->GreenWidth, f->BlueWidth);
        WriteLogFormat("\t\t ALPHA:%08x RED:%08x GREEN:%08x BLUE:%08x \n", f->AlphaMask, f->RedMask, f->GreenMask,
                       f->BlueMask);
    }
    OutdentLog();
}

// Clears everything but the device slots.
void ClearModuleState()
{
    memset(&D3DState, 0, sizeof(D3DState));
    memset(Surface3DTable, 0, sizeof(Surface3DTable));
    D3DState.LastCaptureMethod[0] = D3DState.LastCaptureMethod[1] = -1;
}

// The surface the device renders to for a one-surface graph, with the graph's place in it: a
// texture tile's that may be drawn on, or a 2-D graph's video-memory surface; null when there is
// none. *systemMemory is set when the graph is a 2-D one the device cannot reach (system memory or
// a memory image).
IDirectDrawSurface7 *GraphTargetSurface(const GraphRecord *g, int *systemMemory, int *offsetX, int *offsetY)
{
    *systemMemory = 0;
    *offsetX = *offsetY = 0;
    if (g->Flags.TextureFlag) {
        Surface3DRecord *t = FindSurface3DRecord(g->SurfaceData[0]);
        ImageSurfaceRecord *is = t ? FindImageSurface(t->ImageSurface) : NULL;
        if (!is || !is->Flags.DrawValid) return NULL;
        *offsetX = t->U;
        *offsetY = t->V;
        return is->Surface;
    }
    Surface2DRecord *r = FindSurface2D(g->SurfaceData[0]);
    ImageSurfaceRecord *is = r ? FindImageSurface(r->ImageSurface) : NULL;
    if (!is) return NULL;
    if (is->MemImgFlag || !is->Surface || is->Flags.SystemMemoryFlag) {
        *systemMemory = 1;
        return NULL;
    }
    *offsetX = r->ImageX;
    *offsetY = r->ImageY;
    return is->Surface;
}

// The depth surface attached to the draw target (the back surface, or a graph's surface given a
// Z buffer of its own) moves to the mask surface (see SelectD3DScreenTarget); nothing when the
// target has none or the move is refused. The target is held until its depth comes back, so that
// a graph released meanwhile still has a surface to take it.
void LendTargetDepthToMask(IDirectDrawSurface7 *target)
{
    if (D3DState.MaskDepth && D3DState.MaskDepthOwner == target) return;
    ReturnD3DMaskDepth();
    IDirectDrawSurface7 *mask = D3DState.MaskSurface;
    if (!target || !mask) return;
    DDSCAPS2 caps;
    ZeroMemory(&caps, sizeof(caps));
    caps.dwCaps = DDSCAPS_ZBUFFER;
    IDirectDrawSurface7 *z = NULL;
    if (FAILED(target->GetAttachedSurface(&caps, &z)) || !z) return;
    // The reference GetAttachedSurface added holds the surface across the move.
    if (SUCCEEDED(target->DeleteAttachedSurface(0, z))) {
        if (SUCCEEDED(mask->AddAttachedSurface(z))) {
            D3DState.MaskDepth = z;
            D3DState.MaskDepthOwner = target;
            target->AddRef();
        } else {
            target->AddAttachedSurface(z);
        }
    }
    z->Release();
}

// The surface the current draw screen renders into for the Direct3D side.
IDirectDrawSurface7 *DrawTargetSurface() { return D3DDrawScreenSurface(NULL, NULL); }

int SetTransformOfSlot(int slot, D3DTRANSFORMSTATETYPE type, const Matrix4x4 *m)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device || !m) return -1;
    FlushD3DVertexBatch(slot);
    D3DMATRIX d;
    memcpy(&d, m, sizeof(d));
    s->Device->SetTransform(type, &d);
    return 0;
}

}  // namespace

IDirectDrawSurface7 *D3DDrawScreenSurface(int *offsetX, int *offsetY)
{
    int ox = 0, oy = 0;
    IDirectDrawSurface7 *surface = NULL;
    int screen = DrawStateBlock.CurrentDrawScreen;
    if (screen == DRAW_SCREEN_FRONT) {
        surface = D3DState.PrimarySurface;
    } else if (screen != DRAW_SCREEN_BACK && screen != 0) {
        GraphRecord *g = FindGraphRecordUnlocked(screen);
        int systemMemory;
        if (g && g->SurfaceDataCount == 1) surface = GraphTargetSurface(g, &systemMemory, &ox, &oy);
    }
    if (!surface) surface = D3DState.BackSurface, ox = oy = 0;
    if (offsetX) *offsetX = ox;
    if (offsetY) *offsetY = oy;
    return surface;
}

void ClearD3DState()
{
    ClearModuleState();
    memset(D3DSlots, 0, sizeof(D3DSlots));
}

void SetD3DMaskSurface(IDirectDrawSurface7 *surface)
{
    if (surface != D3DState.MaskSurface) ReturnD3DMaskDepth();
    D3DState.MaskSurface = surface;
}

void ReturnD3DMaskDepth()
{
    IDirectDrawSurface7 *z = D3DState.MaskDepth, *owner = D3DState.MaskDepthOwner;
    if (!z) return;
    D3DState.MaskDepth = NULL;
    D3DState.MaskDepthOwner = NULL;
    FlushD3DVertexBatch(D3DState.CurrentSlot & 3);
    // Held across the move: the attachment that keeps it goes first.
    z->AddRef();
    if (D3DState.MaskSurface) D3DState.MaskSurface->DeleteAttachedSurface(0, z);
    if (owner) {
        owner->AddAttachedSurface(z);
        owner->Release();
    }
    z->Release();
}

void SetD3DScreenSurfaces(IDirectDrawSurface7 *primary, IDirectDrawSurface7 *back, int windowMode)
{
    D3DState.PrimarySurface = primary;
    D3DState.BackSurface = back;
    D3DState.WindowMode = windowMode;
}

int StartD3DGraphics()
{
    IDirectDraw7 *dd = GetDirectDrawUnlocked();
    if (!dd) return -1;
    int width = 0;
    GetScreenSizeUnlocked(&width, NULL);
    return StartD3DGraphicsOn(dd, D3DState.PrimarySurface, D3DState.BackSurface, DisplayState.DisplayColorBits,
                              width, D3DState.WindowMode);
}

int StartD3DGraphicsOn(IDirectDraw7 *ddraw, IDirectDrawSurface7 *primary, IDirectDrawSurface7 *back, int screenBits,
                       int screenWidth, int windowMode)
{
    if (D3DState.Object) return -1;
    WriteLog("Direct3D 関連の初期化を行います\n");
    ClearModuleState();
    D3DState.PrimarySurface = primary;
    D3DState.BackSurface = back;
    D3DState.ScreenWidth = screenWidth;
    D3DState.WindowMode = windowMode;
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    IDirect3D7 *object = NULL;
    if (!ddraw || FAILED(ddraw->QueryInterface(IID_IDirect3D7, (void **)&object))) {
        return WriteLog("Direct3Dオブジェクトの作成に失敗しました\n");
    }
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");
    return StartD3DGraphicsWithObject(object, back, screenBits);
}

int StartD3DGraphicsWithObject(IDirect3D7 *object, IDirectDrawSurface7 *back, int screenBits)
{
    if (D3DState.Object || !object) return -1;
    D3DState.Object = object;
    D3DState.ScreenBits = screenBits;
    DevicePick pick = {screenBits, 0};
    if (FAILED(object->EnumDevices(PickD3DDeviceCallback, &pick)) || !pick.Found) {
        WriteLog("現在の画面モードで使用できる描画デバイスが見つかりませんでした\n");
        ReleaseObject();
        return -1;
    }
    int zFound = 0;
    if (FAILED(object->EnumZBufferFormats(IID_IDirect3DHALDevice, PickZBufferFormatCallback, &zFound)) || !zFound) {
        WriteLog("使用可能なＺバッファが見つかりませんでした\n");
        ReleaseAllD3DDeviceSlots();
        ReleaseObject();
        return -1;
    }
    int slot = CreateD3DDeviceSlot(back);
    if (slot < 0) {
        ReleaseObject();
        return -1;
    }
    D3DState.CurrentSlot = slot;
    IDirect3DDevice7 *device = D3DSlots[slot].Device;
    HRESULT hr = S_OK;
    for (int stage = 3; stage >= 0; stage--) hr = device->SetTextureStageState(stage, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    if (FAILED(hr)) {
        ReleaseAllD3DDeviceSlots();
        ReleaseObject();
        return -1;
    }
    if (FillTextureFormatTable(device) < 0) {
        WriteLog("使用可能なテクスチャフォーマットが見つかりませんでした\n");
        ReleaseAllD3DDeviceSlots();
        ReleaseObject();
        return -1;
    }
    const D3DDEVICEDESC7 &d = D3DState.ChosenDeviceDesc;
    unsigned int minSize = d.dwMinTextureWidth < d.dwMinTextureHeight ? d.dwMinTextureWidth : d.dwMinTextureHeight;
    unsigned int maxSize = d.dwMaxTextureWidth < d.dwMaxTextureHeight ? d.dwMaxTextureWidth : d.dwMaxTextureHeight;
    D3DState.MinTextureSize = minSize ? minSize : 32;
    D3DState.MaxTextureSize = maxSize ? maxSize : 256;
    D3DState.LastCaptureMethod[0] = D3DState.LastCaptureMethod[1] = -1;
    D3DState.DrawSuppressed = 0;
    D3DState.QuadTileMapping = 0;
    D3DState.DrawToFront = 1;
    LogTextureFormats();
    WriteLog("Direct3D 関連の初期化は正常に終了しました\n");
    D3DState.Started = 1;
    return 0;
}

int CreateD3DDeviceSlot(IDirectDrawSurface7 *surface)
{
    if (!D3DState.Object) return -1;
    int index = 0;
    while (index < D3D_SLOT_COUNT && D3DSlots[index].Used) index++;
    if (index == D3D_SLOT_COUNT) return -1;
    D3DDeviceSlot *s = &D3DSlots[index];
    memset(s, 0, sizeof(*s));
    WriteLog("３Ｄデバイスを作成します... ");
    if (FAILED(D3DState.Object->CreateDevice(D3DState.ChosenDeviceDesc.deviceGUID, surface, &s->Device))) {
        s->Device = NULL;
        return WriteLog("３Ｄデバイスの作成に失敗しました\n");
    }
    for (int i = 0; i < D3D_SHAPE_CAPACITY; i++) s->ShapeBuffer[i].Rhw = 1.0f;
    for (int i = 0; i < D3D_TEXTURED_CAPACITY; i++) s->TexturedBuffer[i].Rhw = 1.0f;
    for (int i = 0; i < D3D_TWO_TEXTURE_CAPACITY; i++) {
        s->TwoTextureBuffer[i].Rhw = 1.0f;
        s->TwoTextureBuffer[i].Specular = 0xFFFFFFFF;
    }
    s->BufferStart[0] = (uint8_t *)s->ShapeBuffer;
    s->BufferStart[1] = (uint8_t *)s->TexturedBuffer;
    s->BufferStart[2] = (uint8_t *)s->TwoTextureBuffer;
    IDirect3DDevice7 *dev = s->Device;
    for (int stage = 0; stage < 4; stage++) {
        dev->SetTextureStageState(stage, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        dev->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTFG_POINT);
        dev->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTFN_POINT);
    }
    dev->SetRenderState(D3DRENDERSTATE_COLORKEYBLENDENABLE, 0);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0);
    dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
    dev->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
    for (int i = 0; i < 4; i++) {
        D3DStageRecord &st = s->Stages[i];
        st.AlphaArg1 = D3DTA_TEXTURE;
        st.AlphaArg2 = D3DTA_DIFFUSE;
        st.AlphaOp = D3DTOP_DISABLE;
        st.ColorArg1 = D3DTA_TEXTURE;
        st.ColorArg2 = D3DTA_DIFFUSE;
        st.ColorOp = D3DTOP_DISABLE;
    }
    s->ZEnable = 1;
    s->ZWriteEnable = 1;
    s->ShadeMode = 1;
    s->Addressing = 3;
    s->BlendBorderLevel = -1;
    s->DefaultTarget = surface;
    s->VertexKind = D3D_VERTEX_TEXTURED;
    s->WritePointer = s->BufferStart[D3D_VERTEX_TEXTURED];
    s->Used = 1;
    ResetD3DDeviceStates(index);
    WriteLog("３Ｄデバイスの作成に成功しました\n");
    return index;
}

void ResetD3DDeviceStates(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device) return;
    s->ForceAll = 1;
    D3DVIEWPORT7 vp = s->Viewport;
    SetD3DViewport(slot, &vp);
    SetD3DColorKeyEnable(slot, s->ColorKeyEnable);
    SetD3DColorKeyEnable(slot, 0);
    ApplyD3DStageDefaults(slot);
    SetD3DFilter(slot, s->Filter);
    ApplyD3DBlendState(slot);
    SetD3DZEnable(slot, s->ZEnable);
    SetD3DZWriteEnable(slot, s->ZWriteEnable);
    SetD3DPerspective(slot, s->Perspective);
    SetD3DShadeMode(slot, s->ShadeMode);
    s->ForceAll = 0;
}

int EndD3DGraphics()
{
    if (!D3DState.Object) {
        // Released for a reset and never restored: the tile records and the slots would
        // otherwise outlive Direct3D (and a later start would find the slots taken).
        if (D3DState.Started) {
            ForgetAllSurface3DData();
            memset(D3DSlots, 0, sizeof(D3DSlots));
            D3DState.Started = 0;
        }
        return -1;
    }
    WriteLog("Direct3D 関連の終了処理を行います\n");
    int slot = D3DState.CurrentSlot & 0xFFFF;
    EndD3DScene(slot);
    D3DState.DrawToFront = 0;
    if (D3DSlots[slot & 3].Used) UnbindSlotTexture(&D3DSlots[slot & 3], slot & 3);
    RemoveAllSurface3DData();
    ReleaseAllD3DDeviceSlots();
    ReleaseObject();
    WriteLog("Direct3D 関連の終了処理は正常に終了しました\n");
    D3DState.Started = 0;
    return 0;
}

int ReleaseAllD3DDeviceSlots()
{
    for (int i = 0; i < D3D_SLOT_COUNT; i++) ReleaseD3DDeviceSlot(i);
    return 0;
}

int ReleaseD3DDeviceSlot(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    ReleaseCom(s->Device);
    memset(s, 0, sizeof(*s));
    WriteLog("３Ｄデバイスの削除は正常に終了しました\n");
    return 0;
}

int ReleaseDirect3D()
{
    if (!D3DState.Started) return -1;
    DeleteD3DDevice(D3DState.CurrentSlot & 3);
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します\n");
    if (D3DState.Object) {
        ReleaseObject();
        WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました\n");
    } else {
        WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています\n");
    }
    return 0;
}

int DeleteD3DDevice(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (!s->Device) return 0;
    EndD3DScene(slot);
    for (int i = 0; i < D3DState.Surface3DUsedEnd; i++) {
        if (Surface3DTable[i]) ReleaseImageSurfaceObjects(Surface3DTable[i]->ImageSurface);
    }
    // The key-cleared companions go with the textures: each holds the DirectDraw object it was
    // made on, which a reset replaces; the next filtered draw makes them on the new one.
    DropAllKeyClearedTextures();
    s->Texture = NULL;
    s->BlendTexture = NULL;
    for (int i = 0; i < 4; i++) s->Stages[i].Texture = NULL;
    ReleaseCom(s->Device);
    WriteLog("Ｄｉｒｅｃｔ３Ｄデバイスを削除しました\n");
    return 0;
}

int RestoreD3DAfterReset()
{
    if (!D3DState.Started) return 0;
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    if (D3DState.Object) return WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されています\n"), 0;
    IDirectDraw7 *dd = GetDirectDrawUnlocked();
    if (!dd) dd = ImageSurfaceDirectDraw();
    if (!dd || FAILED(dd->QueryInterface(IID_IDirect3D7, (void **)&D3DState.Object))) {
        D3DState.Object = NULL;
        return WriteLog("Direct3Dオブジェクトの作成に失敗しました\n");
    }
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました\n");
    D3DDeviceSlot *s = CurrentD3DSlotRecord();
    if (D3DState.BackSurface) s->DefaultTarget = D3DState.BackSurface;
    s->CurrentTarget = DrawTargetSurface();
    int slot = D3DState.CurrentSlot & 3;
    if (RecreateD3DDevice(slot) == 0) {
        // A graph draw screen's texture is only made again with the tiles, after the target was
        // set: the draw screen is selected once more, and its viewport with it.
        s->ForceAll = 1;
        SetD3DDrawTarget(DrawStateBlock.CurrentDrawScreen);
        SetD3DViewportToRect(DrawStateBlock.Soft.ClipRect);
        s->ForceAll = 0;
    }
    return 0;
}

int RecreateD3DDevice(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (s->Device) return 0;
    WriteLog("３Ｄデバイスを作成します... ");
    if (FAILED(D3DState.Object->CreateDevice(D3DState.ChosenDeviceDesc.deviceGUID, s->DefaultTarget, &s->Device))) {
        s->Device = NULL;
        return WriteLog("３Ｄデバイスの作成に失敗しました\n");
    }
    s->Device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
    WriteLog("３Ｄデバイスの作成に成功しました\n");
    s->ForceAll = 1;
    if (s->CurrentTarget && s->CurrentTarget != s->DefaultTarget) {
        IDirectDrawSurface7 *target = s->CurrentTarget;
        s->CurrentTarget = NULL;
        SetD3DRenderTarget(slot, target);
    }
    s->Texture = NULL;
    s->VertexCount = 0;
    s->WritePointer = s->BufferStart[s->VertexKind];
    SetD3DBlendMode(slot, s->AlphaTest, s->AlphaChannel, s->BlendMode);
    s->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    SetD3DFilter(slot, s->Filter);
    SetD3DColorKeyEnable(slot, s->ColorKeyEnable);
    SetD3DViewportToRect(DrawStateBlock.Soft.ClipRect);
    ResetD3DDeviceStates(slot);
    s->ForceAll = 1;
    ApplyD3DBlendState(slot);
    for (int i = 0; i < D3DState.Surface3DUsedEnd; i++) {
        Surface3DRecord *t = Surface3DTable[i];
        if (!t) continue;
        BuildImageSurface(t->ImageSurface);
        ApplyImageSurfaceColorKey(t->ImageSurface);
    }
    s->ForceAll = 0;
    return 0;
}

void BeginD3DScene() { BeginD3DSceneInSlot(D3DState.CurrentSlot & 3); }

int BeginD3DSceneInSlot(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device) return -1;
    if (!s->InScene) s->Device->BeginScene();
    s->InScene = 1;
    return 0;
}

int EndD3DScene(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (s->InScene) {
        FlushD3DVertexBatch(slot);
        if (s->Device) s->Device->EndScene();
        s->InScene = 0;
    }
    return 0;
}

int EndCurrentD3DScene() { return EndD3DScene(D3DState.CurrentSlot & 3); }

int EndFrontD3DScene()
{
    EndCurrentD3DScene();
    if (!D3DState.DrawToFront || !D3DState.WindowMode || !D3DState.PrimarySurface) return 0;
    // A window's primary surface is shared with the desktop: some drivers (Wine's among them)
    // bring it to the screen only when it is unlocked or blitted to, never after the device
    // rendered into it. An empty lock of the client area makes the draw show at once.
    int client[4];
    QueryWindowClientRectUnlocked(client);
    RECT area = {client[0], client[1], client[2], client[3]};
    RECT desktop = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!IntersectRect(&area, &area, &desktop)) return 0;
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(D3DState.PrimarySurface->Lock(&area, &desc, DDLOCK_WAIT, NULL))) return -1;
    D3DState.PrimarySurface->Unlock(&area);
    return 0;
}

int SetD3DViewport(int slot, const D3DVIEWPORT7 *viewport)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device || !s->CurrentTarget) return -1;
    const D3DVIEWPORT7 &c = s->Viewport;
    if (!s->ForceAll && c.dwX == viewport->dwX && c.dwY == viewport->dwY && c.dwWidth == viewport->dwWidth &&
        c.dwHeight == viewport->dwHeight)
        return 0;
    FlushD3DVertexBatch(slot);
    D3DVIEWPORT7 vp = *viewport;
    HRESULT hr = s->Device->SetViewport(&vp);
    s->Viewport = *viewport;
    if (FAILED(hr)) return WriteLog("ビューポートのセットに失敗しました\n");
    return 0;
}

int SetD3DViewportToRect(const int *rect)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return 0;
    if (rect[2] - rect[0] == 0 || rect[3] - rect[1] == 0) return -1;
    D3DVIEWPORT7 vp;
    vp.dwX = (DWORD)(rect[0] + D3DOriginX());
    vp.dwY = (DWORD)(rect[1] + D3DOriginY());
    vp.dwWidth = (DWORD)(rect[2] - rect[0]);
    vp.dwHeight = (DWORD)(rect[3] - rect[1]);
    vp.dvMinZ = 0.0f;
    vp.dvMaxZ = 1.0f;
    return SetD3DViewport(D3DState.CurrentSlot & 3, &vp);
}

int SelectD3DScreenTarget(int maskFlag)
{
    if (!D3DState.Object) return -1;
    int slot = D3DState.CurrentSlot & 3;
    FlushD3DVertexBatch(slot);
    int ox, oy;
    IDirectDrawSurface7 *target = D3DDrawScreenSurface(&ox, &oy);
    // The device tests the depth surface attached to its render target, and a depth surface
    // is attached to one surface at a time: while the device draws the draw screen into the mask
    // surface, the draw screen's depth surface (the back surface's, or a graph's own) goes over
    // to the mask surface, so that masked and unmasked 3-D draws test and write the same depth.
    if (maskFlag && target != D3DState.PrimarySurface) LendTargetDepthToMask(target);
    else ReturnD3DMaskDepth();
    SetD3DRenderTarget(slot, maskFlag ? D3DState.MaskSurface : target);
    // The mask surface lies over the draw screen at its origin.
    D3DState.TargetOffsetX = maskFlag ? 0 : ox;
    D3DState.TargetOffsetY = maskFlag ? 0 : oy;
    const int *clip = DrawStateBlock.Soft.ClipRect;
    if (maskFlag && target == D3DState.PrimarySurface && D3DState.WindowMode) {
        D3DState.DrawSuppressed = 0;
        D3DVIEWPORT7 vp = {(DWORD)clip[0], (DWORD)clip[1], (DWORD)(clip[2] - clip[0]), (DWORD)(clip[3] - clip[1]),
                           0.0f, 1.0f};
        return SetD3DViewport(slot, &vp) < 0 ? -1 : 0;
    }
    return SetD3DViewportToRect(clip);
}

int SetD3DRenderTarget(int slot, IDirectDrawSurface7 *surface)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device) return -1;
    if (surface == s->CurrentTarget && !s->ForceAll) return 0;
    if (surface) {
        FlushD3DVertexBatch(slot);
        s->Device->SetRenderTarget(surface, 0);
        s->CurrentTarget = surface;
    } else if (s->CurrentTarget) {
        FlushD3DVertexBatch(slot);
        s->Device->SetRenderTarget(s->DefaultTarget, 0);
        s->CurrentTarget = s->DefaultTarget;
    }
    return 0;
}

int SetD3DDrawTarget(int screen)
{
    if (!D3DState.Object) return 0;
    int oldSlot = D3DState.CurrentSlot & 3;
    D3DDeviceSlot *s = UsableD3DSlot(oldSlot);
    if (!s || !s->Device) return -1;
    FlushD3DVertexBatch(oldSlot);
    EndD3DScene(oldSlot);
    if (s->CurrentTarget || s->ForceAll) {
        FlushD3DVertexBatch(oldSlot);
        s->Device->SetRenderTarget(s->DefaultTarget, 0);
        s->CurrentTarget = s->DefaultTarget;
    }
    UnbindSlotTexture(s, oldSlot);
    // A texture graph drawn into gets the padding after its picture filled from its edges, now
    // that it may be drawn from. The device's draws into it count as a write: what was made
    // from its texels before (a key-cleared companion) is made again.
    if (D3DState.TargetImageSurface) {
        ImageSurfaceRecord *was = FindImageSurface(D3DState.TargetImageSurface);
        if (was) was->WriteCount++;
        if (was) ExtendTextureEdgesInPlace(D3DState.TargetImageSurface, {0, 0, was->PictureWidth, was->PictureHeight});
        D3DState.TargetImageSurface = 0;
    }
    D3DState.TargetOffsetX = D3DState.TargetOffsetY = 0;
    if (screen == DRAW_SCREEN_FRONT) {
        SetD3DRenderTarget(oldSlot, D3DState.PrimarySurface);
        D3DState.DrawToFront = 1;
    } else if (screen == DRAW_SCREEN_BACK) {
        SetD3DRenderTarget(oldSlot, D3DState.BackSurface);
        D3DState.DrawToFront = 0;
    } else {
        GraphRecord *g = FindGraphRecordUnlocked(screen);
        if (!g) return -1;
        // A graph of several tiles cannot be one render target: refuse it so that draws do not
        // silently land on the screen.
        if (g->SurfaceDataCount != 1) return -1;
        int systemMemory, ox, oy;
        IDirectDrawSurface7 *surface = GraphTargetSurface(g, &systemMemory, &ox, &oy);
        if (!surface) {
            // The device cannot render into a 2-D graph in system memory: its draws are skipped.
            if (systemMemory) D3DState.DrawSuppressed = 1;
            return -1;
        }
        SetD3DRenderTarget(oldSlot, surface);
        if (g->Flags.TextureFlag) D3DState.TargetImageSurface = FindSurface3DRecord(g->SurfaceData[0])->ImageSurface;
        // A part cut out of a graph draws at its place in the parent's surface.
        D3DState.TargetOffsetX = ox;
        D3DState.TargetOffsetY = oy;
        D3DState.DrawToFront = 0;
    }
    D3DState.DrawSuppressed = 0;
    int newSlot = D3DState.CurrentSlot & 3;
    if (newSlot != oldSlot) CopyD3DSlotStates(oldSlot, newSlot);
    return 0;
}

int ClearD3DDrawTargetGraph()
{
    if (!D3DState.Object) return -1;
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    int slot = D3DState.CurrentSlot & 3;
    FlushD3DVertexBatch(slot);
    EndD3DScene(slot);
    GraphRecord *g = FindGraphRecordUnlocked(DrawStateBlock.CurrentDrawScreen);
    if (!g || !g->Flags.TextureFlag) return 0;
    Surface3DRecord *t = g->SurfaceDataCount > 0 ? FindSurface3DRecord(g->SurfaceData[0]) : NULL;
    ImageSurfaceRecord *is = t ? FindImageSurface(t->ImageSurface) : NULL;
    if (!is) return -1;
    is->WriteCount++;
    RECT r = {0, 0, is->Width, is->Height};
    if (is->ZSurface) DepthFillSurface(is->ZSurface, &r);
    if (is->Surface) ColorFillSurface(is->Surface, &r, 0);
    return 0;
}

IDirect3DDevice7 *GetD3DDeviceUnlocked() { return GetD3DDeviceOfSlot(D3DState.CurrentSlot & 3); }

IDirect3DDevice7 *GetD3DDeviceOfSlot(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    return s ? s->Device : NULL;
}

int SetD3DWorldTransformInSlot(int slot, const Matrix4x4 *m) { return SetTransformOfSlot(slot, D3DTRANSFORMSTATE_WORLD, m); }
int SetD3DViewTransformInSlot(int slot, const Matrix4x4 *m) { return SetTransformOfSlot(slot, D3DTRANSFORMSTATE_VIEW, m); }
int SetD3DProjectionTransformInSlot(int slot, const Matrix4x4 *m)
{
    return SetTransformOfSlot(slot, D3DTRANSFORMSTATE_PROJECTION, m);
}
int SetD3DWorldTransform(const Matrix4x4 *m) { return SetD3DWorldTransformInSlot(D3DState.CurrentSlot & 3, m); }
int SetD3DViewTransform(const Matrix4x4 *m) { return SetD3DViewTransformInSlot(D3DState.CurrentSlot & 3, m); }
int SetD3DProjectionTransform(const Matrix4x4 *m) { return SetD3DProjectionTransformInSlot(D3DState.CurrentSlot & 3, m); }

int NotifyD3DZBufferUse(int) { return 0; }
int NotifyD3DZBufferWrite(int) { return 0; }
