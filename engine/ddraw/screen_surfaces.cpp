/*
 * Makes, clears, restores and destroys the surfaces and memory images behind the front, back, work
 * and depth screens, all kept in ScreenSurfaces. ReadDisplayColorFormat has to run first, because
 * the display's bit depth and masks it records decide the back view, the size estimate for back
 * buffers and the pixel kind of that view. CreateOutputSurfaces then builds either memory-image
 * screens or device surfaces, and DestroyOutputSurfaces undoes both kinds. Depth buffers are
 * created without contents: a flag records the fill they are owed, and the two Pay functions carry
 * it out when called. A surface or image that cannot be created ends the process, so the code
 * after a creation uses the result unchecked.
 */
#include "ddraw/screen_surfaces.h"
#include "ddraw/screen_palette.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/system_info.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "graphics/surface_2d.h"
#include "image/color_format.h"
#include <string.h>

// Zeroed means nothing has been made. A null Primary is what lets CreateOutputSurfaces go ahead,
// and MemImgsMade tells which kind of screens the set holds.
ScreenSurfaceSet ScreenSurfaces = {};

namespace {

// The display mode's pixel format as last read by ReadDisplayColorFormat; all zero before that,
// which makes BackViewPossible answer false for any real colour depth.
DDPIXELFORMAT ScreenPixelFormat;
int ScreenPixelLayout = SCREEN_LAYOUT_OTHER;

// DirectDraw rejects a description whose dwSize is not set, so descriptions here start from this.
void ZeroDesc(DDSURFACEDESC2 *desc)
{
    ZeroMemory(desc, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
}

// Nulling the pointer makes a second call harmless, which lets DestroyOutputSurfaces run on a
// partly filled set.
void ReleaseSurface(IDirectDrawSurface7 **surface)
{
    if (*surface) (*surface)->Release();
    *surface = nullptr;
}

// Creates a surface or ends the process with the message.
IDirectDrawSurface7 *CreateOrAbort(DDSURFACEDESC2 *desc, const char *message)
{
    IDirectDrawSurface7 *surface = nullptr;
    // Needs a live DirectDraw object; CreateOutputSurfaces checks for it before any path leads
    // here.
    if (FAILED(DdDevice.DirectDraw->CreateSurface(desc, &surface, NULL)) || !surface) AbortEngine(message);
    return surface;
}

// The description names no pixel format, so DirectDraw gives the surface the display's own format.
IDirectDrawSurface7 *CreateScreenSizedSurface(DWORD caps, const char *message)
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = caps;
    return CreateOrAbort(&desc, message);
}

// With backBuffers at 0 the count flag stays off and a single surface is made. A non-zero count
// needs the flip and complex bits in caps as well. No width or height is given, since a primary
// takes its size from the display mode.
IDirectDrawSurface7 *CreatePrimarySurface(DWORD caps, DWORD backBuffers)
{
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = caps;
    if (backBuffers) {
        desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc.dwBackBufferCount = backBuffers;
    }
    return CreateOrAbort(&desc, "プライマリサーフェスの作成に失敗しました");
}

void FillBlack(IDirectDrawSurface7 *surface, const RECT *rect) { ColorFillSurface(surface, rect, 0); }

// The caps are zeroed first, so a null surface or a failed query reads as SYSTEMMEMORY.
const char *MemoryPlace(IDirectDrawSurface7 *surface)
{
    DDSCAPS2 caps;
    ZeroMemory(&caps, sizeof(caps));
    if (surface) surface->GetCaps(&caps);
    return (caps.dwCaps & DDSCAPS_VIDEOMEMORY) ? "VIDEOMEMORY" : "SYSTEMMEMORY";
}

// The back MEMIMG may lie over the locked back surface when its format is the display's own.
bool BackViewPossible()
{
    // The program draws in the requested depth, so a 16-bit request on a 32-bit display cannot
    // share the surface's pixels and gets an image of its own. The masks are compared too: a
    // 16-bit display laid out as 5-5-5 is refused, because only 5-6-5 passes.
    int requested = DisplayState.ScreenModeSettings.RequestedColorBits;
    const DDPIXELFORMAT &pf = ScreenPixelFormat;
    if (requested != (int)pf.dwRGBBitCount) return false;
    if (pf.dwRGBBitCount == 32)
        return pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 && pf.dwBBitMask == 0xFF;
    if (pf.dwRGBBitCount == 16)
        return pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 && pf.dwBBitMask == 0x001F;
    return false;
}

// Builds the screens that are drawn in system memory. The front image is separate from the primary
// surface, while the back image either lies over the locked back surface or has its own pixels.
void CreateMemImgScreens()
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    ScreenSurfaces.Primary = CreatePrimarySurface(DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY, 0);
    ScreenSurfaces.Back = CreateScreenSizedSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY,
                                                   "バックサーフェスの作成に失敗しました");
    // The fill is a blit and has to come before LockBackSurfaceView, which leaves the surface
    // locked.
    FillBlack(ScreenSurfaces.Back, NULL);
    if (InitScreenMemImg(&ScreenSurfaces.FrontMemImg, width, height, -1) != 0)
        AbortEngine("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
    // Page locking keeps the system memory of both surfaces from being paged out while the
    // hardware copies from or to it.
    ScreenSurfaces.Back->PageLock(0);
    ScreenSurfaces.Primary->PageLock(0);
    ScreenSurfaces.BackIsView = 0;
    if (BackViewPossible()) {
        LockBackSurfaceView();
    } else if (InitScreenMemImg(&ScreenSurfaces.BackMemImg, width, height, -1) != 0) {
        AbortEngine("バックサーフェス用の MEMIMG の作成に失敗しました\n");
    }
    if (InitZBufferMemImg(&ScreenSurfaces.ZMemImg, width, height) != 0)
        AbortEngine("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
}

// Builds the screens as DirectDraw surfaces: a plain back surface in a window, a flipping chain in
// full screen. Work surfaces, the Z buffer and a depth image follow in both cases.
void CreateSurfaceScreens()
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    // These surfaces take the display's format, so the requested depth is replaced by the actual
    // one. InitScreenMemImg reads it when asked for the default format.
    s.RequestedColorBits = s.ColorBits;
    if (WndSettings.Windowed) {
        ScreenSurfaces.Primary = CreatePrimarySurface(DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE, 0);
        ScreenSurfaces.Back = CreateScreenSizedSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE,
                                                       "バックサーフェスの作成に失敗しました");
        FillBlack(ScreenSurfaces.Back, NULL);
    } else {
        // Two back buffers when video memory holds eight frames and at least 8 MB.
        unsigned long long total = QuerySystemInfo()->TotalVideoMemory;
        // The leading 8ull makes the product 64-bit. At 640x480 in 32 bits eight frames take
        // 9,830,400 bytes, more than the 8,388,608 floor, so the frames decide; in 16 bits they
        // take 4,915,200 and the floor decides.
        unsigned long long frames = 8ull * (unsigned)width * (unsigned)height * (unsigned)(s.ColorBits / 8);
        DWORD backBuffers = (total >= 0x800000ull && total >= frames) ? 2 : 1;
        ScreenSurfaces.Primary = CreatePrimarySurface(
            DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE, backBuffers);
        DDSCAPS2 caps;
        ZeroMemory(&caps, sizeof(caps));
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        // GetAttachedSurface adds a reference to the surface it returns, so Back is released on
        // its own in DestroyOutputSurfaces although it belongs to the primary's chain.
        if (FAILED(ScreenSurfaces.Primary->GetAttachedSurface(&caps, &ScreenSurfaces.Back)) ||
            !ScreenSurfaces.Back)
            AbortEngine("バックバッファのポインタ取得に失敗しました");
        // Flip exchanges the memory under the surfaces, so Back stands for another buffer after
        // each turn. Three turns cover the longest chain made here, the front and two back
        // buffers; with one back buffer a surface is simply cleared twice.
        for (int i = 0; i < 3; i++) {
            FillBlack(ScreenSurfaces.Back, NULL);
            ScreenSurfaces.Primary->Flip(NULL, DDFLIP_WAIT);
        }
    }
    // Pixel value 0 is the source key of both work surfaces, so a keyed blit from them leaves the
    // target untouched where the work surface is black.
    DDCOLORKEY key = {0, 0};
    ScreenSurfaces.Work1 = CreateScreenSizedSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY,
                                                    "作業用サーフェスの作成に失敗しました");
    ScreenSurfaces.Work1->SetColorKey(DDCKEY_SRCBLT, &key);
    ScreenSurfaces.Work2 = CreateScreenSizedSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY,
                                                    "作業用サーフェス２の作成に失敗しました");
    ScreenSurfaces.Work2->SetColorKey(DDCKEY_SRCBLT, &key);

    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    // Unlike the colour surfaces, a Z buffer needs its pixel format spelled out: 16 bits, all of
    // them depth. Its size equals the back surface's, which it is attached to.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
    desc.ddpfPixelFormat.dwZBufferBitDepth = 16;
    desc.ddpfPixelFormat.dwZBitMask = 0xFFFF;
    // A driver without a video-memory Z buffer (Wine's, for one) may still place it itself.
    if (FAILED(DdDevice.DirectDraw->CreateSurface(&desc, &ScreenSurfaces.ZBuffer, NULL))) {
        ScreenSurfaces.ZBuffer = nullptr;
        desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
        ScreenSurfaces.ZBuffer = CreateOrAbort(&desc, "Ｚバッファの作成に失敗しました");
    }
    // Attaching is what lets a device rendering to Back find its depth. It also adds a reference
    // to the Z buffer, which DeleteAttachedSurface gives back.
    ScreenSurfaces.Back->AddAttachedSurface(ScreenSurfaces.ZBuffer);
    // The software renderer cannot read the device's Z surface: its 3-D lists on the surfaces
    // test and write a depth image of the screen's size, as on memory-image screens.
    if (InitZBufferMemImg(&ScreenSurfaces.ZMemImg, width, height) != 0)
        AbortEngine("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
}

}  // namespace

// An 8-bit display never uses memory-image screens, even when the mode asks for them; they are
// made only in 16 or 32 bits.
int IsMemImgScreenActiveUnlocked()
{
    return DisplayState.MemImgScreenMode && DisplayState.DisplayColorBits != 8 ? 1 : 0;
}

int InitScreenMemImg(MEMIMG *image, int width, int height, int format)
{
    memset(image, 0, sizeof(*image));
    // A format of -1 follows the requested depth: 16 gives the 16-bit kind, and any other value
    // gives the 32-bit kind.
    if (format == -1) format = DisplayState.ScreenModeSettings.RequestedColorBits == 16 ? MEMIMG_KIND_16 : MEMIMG_KIND_32;
    return InitMemImg(image, width, height, -1, 0, format, 0, 0, 0);
}

int InitZBufferMemImg(MEMIMG *image, int width, int height)
{
    // The memory-image record layout rounds the pitch of 2-byte pixels up to 16 bytes and keeps
    // its log2 when that is a power of two, which is what a Z buffer wants.
    memset(image, 0, sizeof(*image));
    return InitMemImg(image, width, height, -1, 0, MEMIMG_KIND_MONO16, 0, 0, 0);
}

// The flag is cleared before the image is checked, so a debt on a missing image is dropped rather
// than retried. The fill value 0xFFFF is the greatest 16-bit depth.
void PayScreenDepthImageFill()
{
    if (!ScreenSurfaces.ZMemImgFillOwed) return;
    ScreenSurfaces.ZMemImgFillOwed = 0;
    MEMIMG *z = &ScreenSurfaces.ZMemImg;
    if (z->Marker != MEMIMG_MARKER || !HasPixelsMemImg(z)) return;
    NoteEngineStep("FillScreenDepthImage");
    FillRawMemImg(z, NULL, 0xFFFF);
}

// The same debt for the device's Z buffer. On memory-image screens no such buffer exists, and the
// call only clears the flag.
void PayScreenZBufferFill()
{
    if (!ScreenSurfaces.ZBufferFillOwed) return;
    ScreenSurfaces.ZBufferFillOwed = 0;
    if (!ScreenSurfaces.ZBuffer) return;
    NoteEngineStep("FillScreenZBuffer");
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    RECT all = {0, 0, width, height};
    DepthFillSurface(ScreenSurfaces.ZBuffer, &all);
}

// Locks the back surface and lays BackMemImg over its pixels. The lock is still held on return;
// BackIsView records that, and DestroyOutputSurfaces ends it. The surface must not be locked
// already when this is called.
void LockBackSurfaceView()
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    if (FAILED(ScreenSurfaces.Back->Lock(NULL, &desc, DDLOCK_WAIT, NULL)) || !desc.lpSurface)
        AbortEngine("バックサーフェスのロックに失敗しました");
    MEMIMG *view = &ScreenSurfaces.BackMemImg;
    // An image left from an earlier call is freed first, since a new lock may return another
    // address or pitch.
    if (view->Marker == MEMIMG_MARKER) FreeMemImg(view);
    memset(view, 0, sizeof(*view));
    view->Pixels = (unsigned char *)desc.lpSurface;
    int kind = ScreenPixelFormat.dwRGBBitCount == 32 ? MEMIMG_KIND_32 : MEMIMG_KIND_16;
    // The surface's own pitch is passed, because its rows may be longer than width times pixel
    // size; a computed pitch would shift each following row.
    InitMemImg(view, width, height, (int)desc.lPitch, 0, kind, 0, 0, 0);
    ScreenSurfaces.BackIsView = 1;
}

int CreateOutputSurfaces()
{
    // A second call without DestroyOutputSurfaces between is refused, as it would overwrite
    // pointers that still hold references.
    if (!DdDevice.DirectDraw || ScreenSurfaces.Primary) return -1;
    WriteLogUnlocked("出力画面用の DirectDrawSurface を作成します\n");
    IndentLogUnlocked();
    // The kind is stored once here, so destruction follows what was really made even if the
    // display settings have changed since.
    ScreenSurfaces.MemImgsMade = IsMemImgScreenActiveUnlocked();
    ScreenSurfaces.FrontMemImgStale = 0;
    // New depth buffers hold no depth yet: the first depth-tested draw fills them, as after an erase.
    ScreenSurfaces.ZMemImgFillOwed = ScreenSurfaces.ZBufferFillOwed = 1;
    ResetScreenLocks();
    if (ScreenSurfaces.MemImgsMade)
        CreateMemImgScreens();
    else
        CreateSurfaceScreens();
    WriteLogUnlocked("各スクリーンメモリの配置位置\n");
    IndentLogUnlocked();
    if (ScreenSurfaces.MemImgsMade) {
        WriteLogUnlocked("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
        WriteLogUnlocked("BaskBuffer : SYSTEMMEMORY( MEMIMG ) ");
    } else {
        PrintToLog("PrimaryBuffer : %s  ", MemoryPlace(ScreenSurfaces.Primary));
        PrintToLog("BaskBuffer : %s  ", MemoryPlace(ScreenSurfaces.Back));
    }
    WriteLogUnlocked("\n");
    OutdentLogUnlocked();
    OutdentLogUnlocked();
    WriteLogUnlocked("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
    CreateScreenPalette();
    return 0;
}

// Takes the set down in dependency order: palette, back lock, depth, then the colour surfaces and
// images. Returns -1 only without a DirectDraw object; members that were never made are skipped.
int DestroyOutputSurfaces()
{
    if (!DdDevice.DirectDraw) return -1;
    ReleaseScreenPalette();
    // A lock held for the back view has to end before the surface is released.
    if (ScreenSurfaces.Back && ScreenSurfaces.BackIsView) ScreenSurfaces.Back->Unlock(NULL);
    ScreenSurfaces.BackIsView = 0;
    // The mask surface may hold the back surface's depth surface.
    ReturnD3DMaskDepth();
    if (ScreenSurfaces.ZBuffer) {
        // The Z buffer is detached while Back still exists, which drops the reference the
        // attachment held; the release after it drops the creator's own.
        if (ScreenSurfaces.Back) ScreenSurfaces.Back->DeleteAttachedSurface(0, ScreenSurfaces.ZBuffer);
        ReleaseSurface(&ScreenSurfaces.ZBuffer);
    }
    if (ScreenSurfaces.Primary) {
        WriteLogUnlocked("メインサーフェスを破棄をします... 完了しました\n");
        ScreenSurfaces.Primary->SetClipper(NULL);
        ReleaseSurface(&ScreenSurfaces.Back);
        ReleaseSurface(&ScreenSurfaces.Primary);
    }
    ReleaseSurface(&ScreenSurfaces.Work1);
    ReleaseSurface(&ScreenSurfaces.Work2);
    if (ScreenSurfaces.MemImgsMade) {
        FreeMemImg(&ScreenSurfaces.FrontMemImg);
        FreeMemImg(&ScreenSurfaces.BackMemImg);
        memset(&ScreenSurfaces.FrontMemImg, 0, sizeof(MEMIMG));
        memset(&ScreenSurfaces.BackMemImg, 0, sizeof(MEMIMG));
        ScreenSurfaces.MemImgsMade = 0;
    }
    // Both kinds of screens have the depth image.
    if (ScreenSurfaces.ZMemImg.Marker == MEMIMG_MARKER) FreeMemImg(&ScreenSurfaces.ZMemImg);
    memset(&ScreenSurfaces.ZMemImg, 0, sizeof(MEMIMG));
    ScreenSurfaces.ZMemImgFillOwed = ScreenSurfaces.ZBufferFillOwed = 0;
    // The device goes with the surfaces: a program takes the new one again.
    ScreenSurfaces.ZBufferFilledAtErase = 0;
    return 0;
}

// Records the display mode's format, passes it on and classifies it. Run it again after a mode
// change, since the surfaces and the back view are built from these values.
int ReadDisplayColorFormat()
{
    if (!DdDevice.DirectDraw) return 0;
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    DdDevice.DirectDraw->GetDisplayMode(&desc);
    ScreenPixelFormat = desc.ddpfPixelFormat;
    SetDisplayPixelFormatUnlocked(&ScreenPixelFormat);
    const DDPIXELFORMAT &pf = ScreenPixelFormat;
    WriteLogUnlocked("カラー情報\n");
    IndentLogUnlocked();
    WriteLogFormat("A:%08x  B:%08x  G:%08x  B:%08x", (unsigned)pf.dwRGBAlphaBitMask, (unsigned)pf.dwRBitMask,
                   (unsigned)pf.dwGBitMask, (unsigned)pf.dwBBitMask);
    OutdentLogUnlocked();
    DisplayState.ScreenModeSettings.ColorBits = (int)pf.dwRGBBitCount;
    // The layout is chosen by the masks alone, not by the bit count. An 8-bit palette mode has no
    // colour masks and ends as SCREEN_LAYOUT_OTHER.
    if (pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 && pf.dwBBitMask == 0x001F)
        ScreenPixelLayout = SCREEN_LAYOUT_RGB565;
    else if (pf.dwRBitMask == 0x7C00 && pf.dwGBitMask == 0x03E0 && pf.dwBBitMask == 0x001F)
        ScreenPixelLayout = SCREEN_LAYOUT_RGB555;
    else if (pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0x00FF00 && pf.dwBBitMask == 0x0000FF)
        ScreenPixelLayout = SCREEN_LAYOUT_XRGB8888;
    else
        ScreenPixelLayout = SCREEN_LAYOUT_OTHER;
    return 0;
}

// Restore gives a lost surface its memory back but not its picture, so the contents must be drawn
// again. While a screen is locked nothing is attempted and 0 is returned; a failed Restore is not
// reported either.
int RestoreLostMainSurfaces()
{
    if (!DdDevice.DirectDraw) return -1;
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    IDirectDrawSurface7 *surfaces[3] = {ScreenSurfaces.Primary, ScreenSurfaces.Back, ScreenSurfaces.ZBuffer};
    for (IDirectDrawSurface7 *surface : surfaces)
        if (surface && surface->IsLost() == DDERR_SURFACELOST) surface->Restore();
    return 0;
}

int ClearScreenSurfaces()
{
    if (!ScreenSurfaces.Primary) return 0;
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    // The primary surface spans the whole desktop, so only the client rectangle is blackened and
    // other windows keep their pixels.
    RECT client = Wnd.ClientRect;
    if (FAILED(ColorFillSurface(ScreenSurfaces.Primary, &client, 0)))
        AbortEngine("プライマリサーフェスの画像情報初期化に失敗しました");
    RECT screen = {0, 0, width, height};
    if (WndSettings.Windowed) {
        if (ScreenSurfaces.Back) FillBlack(ScreenSurfaces.Back, &screen);
    } else {
        struct Filler {
            static HRESULT WINAPI Fill(IDirectDrawSurface7 *surface, DDSURFACEDESC2 *, void *rect)
            {
                FillBlack(surface, (RECT *)rect);
                // EnumAttachedSurfaces adds a reference to each surface it hands to the callback;
                // without this release the chain would never be freed.
                surface->Release();
                return DDENUMRET_OK;
            }
        };
        ScreenSurfaces.Primary->EnumAttachedSurfaces(&screen, Filler::Fill);
    }
    return 0;
}

int LogColorFormat(const ImageColorFormat *f)
{
    WriteLogFormat("ColorBitDepth:%d", f->ColorBitDepth);
    WriteLogFormat("PixelByte:%d", f->PixelByte);
    WriteLogFormat("RW:%d  GW:%d  BW:%d  AW:%d", f->RedWidth, f->GreenWidth, f->BlueWidth, f->AlphaWidth);
    WriteLogFormat("RL:%d  GL:%d  BL:%d  AL:%d", f->RedShift, f->GreenShift, f->BlueShift, f->AlphaShift);
    WriteLogFormat("RM:%08x  GM:%08x  BM:%08x  AM:%08x", f->RedMask, f->GreenMask, f->BlueMask, f->AlphaMask);
    WriteLogFormat("NM:%08x", f->NoneMask);
    return 0;
}

// The surface getters add no reference: the set stays the owner, and the pointers are null before
// creation and no longer valid after DestroyOutputSurfaces.
IDirectDrawSurface7 *GetPrimarySurfaceUnlocked() { return ScreenSurfaces.Primary; }
IDirectDrawSurface7 *GetBackSurfaceUnlocked() { return ScreenSurfaces.Back; }
IDirectDrawSurface7 *GetWorkSurfaceUnlocked() { return ScreenSurfaces.Work1; }
// Points at the record itself, not a copy, so its contents change with the next
// ReadDisplayColorFormat.
const DDPIXELFORMAT *GetScreenPixelFormatUnlocked() { return &ScreenPixelFormat; }
int GetScreenPixelLayoutUnlocked() { return ScreenPixelLayout; }
