// The mask screen: its byte buffer and its surface or memory image, the mask request, and the two
// passes around a masked draw (copy the target in, knock the blocked pixels out and copy back).
#include "graphics/mask.h"

#include <string.h>

#include "core/log.h"
#include "core/message_pump.h"
#include "core/memory.h"
#include "core/startup.h"
#include "core/window_mode.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/display_state.h"
#include "ddraw/present.h"
#include "ddraw/screen_query.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/draw_state.h"
#include "graphics/shapes.h"
#include "image/color_format.h"

MaskScreenRecord MaskScreen;

namespace {

typedef unsigned char u8;
typedef unsigned int u32;

void ZeroDesc(DDSURFACEDESC2 *desc)
{
    ZeroMemory(desc, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
}

void ApplySurfaceKey(IDirectDrawSurface7 *surface, u32 colour)
{
    // The key is a colour: bits of a packed pixel that are no colour (the fourth byte of a
    // 32-bit one) would make it match no pixel.
    DDPIXELFORMAT pf;
    ZeroMemory(&pf, sizeof(pf));
    pf.dwSize = sizeof(pf);
    if (SUCCEEDED(surface->GetPixelFormat(&pf)) && (pf.dwFlags & DDPF_RGB) && pf.dwRGBBitCount > 8)
        colour &= pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask;
    DDCOLORKEY key = {colour, colour};
    surface->SetColorKey(DDCKEY_SRCBLT, &key);
}

// The copy back leaves out the pixels whose value is the key. A drawn pixel is left out when its
// colour is the key's: bits that carry no colour (the fourth byte of a 32-bit pixel, which the
// renderer sets in every pixel it packs) take no part, so such a pixel is made the key itself
// first. colourBits: the pixel format's red, green and blue bits.
void SettleKeyColour(u8 *pixels, int pitch, int bytes, int width, int height, u32 colourBits, u32 key)
{
    u32 whole = bytes == 4 ? 0xFFFFFFFFu : bytes == 2 ? 0xFFFFu : 0;
    if (!whole || (colourBits & whole) == whole) return;
    key &= whole;
    for (int y = 0; y < height; y++) {
        u8 *row = pixels + (ptrdiff_t)y * pitch;
        for (int x = 0; x < width; x++) {
            u32 v = 0;
            memcpy(&v, row + x * bytes, (size_t)bytes);
            if (v != key && ((v ^ key) & colourBits) == 0) memcpy(row + x * bytes, &key, (size_t)bytes);
        }
    }
}

// Knock-out of one block. Four mask bytes are looked at together: a group with nothing blocked
// is passed over at once, which is the common case of a mostly open or mostly closed mask.
template <int Bytes, bool Reverse>
void KnockOut(u8 *pixels, int pitch, const u8 *mask, int maskPitch, int width, int height, u32 key)
{
    const unsigned short key16 = (unsigned short)key;
    for (int y = 0; y < height; y++) {
        u8 *p = pixels + (ptrdiff_t)y * pitch;
        const u8 *m = mask + (ptrdiff_t)y * maskPitch;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            u32 four;
            memcpy(&four, m + x, 4);
            // Reverse blocks on a zero byte: the group has one when the classic zero-byte test fires.
            bool any = Reverse ? ((four - 0x01010101u) & ~four & 0x80808080u) != 0 : four != 0;
            if (!any) continue;
            for (int k = x; k < x + 4; k++) {
                if ((m[k] == 0) != Reverse) continue;
                if (Bytes == 1) p[k] = (u8)key;
                else if (Bytes == 2) memcpy(p + k * 2, &key16, 2);
                else memcpy(p + k * 4, &key, 4);
            }
        }
        for (; x < width; x++) {
            if ((m[x] == 0) != Reverse) continue;
            if (Bytes == 1) p[x] = (u8)key;
            else if (Bytes == 2) memcpy(p + x * 2, &key16, 2);
            else memcpy(p + x * 4, &key, 4);
        }
    }
}

typedef void (*KnockOutFn)(u8 *, int, const u8 *, int, int, int, u32);
const KnockOutFn KnockOutTable[3][2] = {
    {KnockOut<1, false>, KnockOut<1, true>},
    {KnockOut<2, false>, KnockOut<2, true>},
    {KnockOut<4, false>, KnockOut<4, true>},
};

// Clips a draw rectangle to the clip rectangle and to the mask screen; false when nothing is left.
bool ClipToMaskScreen(RECT *r)
{
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    RECT screen = {0, 0, MaskScreen.Width, MaskScreen.Height};
    ClipRectToRect(r, &clip);
    ClipRectToRect(r, &screen);
    return r->right > r->left && r->bottom > r->top;
}

// Narrows r further so that r moved by the target's offset lies inside the target surface.
bool ClipToTargetSurface(RECT *r, const MaskDrawTarget *t)
{
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    if (FAILED(t->Surface->GetSurfaceDesc(&desc))) return false;
    RECT inside = {-t->OffsetX, -t->OffsetY, (LONG)desc.dwWidth - t->OffsetX, (LONG)desc.dwHeight - t->OffsetY};
    ClipRectToRect(r, &inside);
    return r->right > r->left && r->bottom > r->top;
}

// The common start of both passes: the rectangle clipped, the 3-D scene ended. False: nothing to do.
bool PrepareMaskPass(const RECT *rect, const MaskDrawTarget *target, RECT *out)
{
    if (!MaskScreenExists() || !rect || !target || !MaskScreen.Buffer) return false;
    FlushD3DBatchUnlocked();
    EndCurrentD3DScene();
    *out = *rect;
    if (!ClipToMaskScreen(out)) return false;
    if (!IsMemImgScreenActiveUnlocked() && !target->Image) {
        if (!target->Surface) return false;
        if (!ClipToTargetSurface(out, target)) return false;
    }
    return true;
}

int LockMaskSurface(RECT *r, DDSURFACEDESC2 *desc, DWORD flags)
{
    ZeroDesc(desc);
    if (FAILED(MaskScreen.Surface->Lock(r, desc, flags | DDLOCK_WAIT, NULL)) || !desc->lpSurface) return -1;
    return 0;
}

// Transfers a rectangle between an image in memory (draw coordinates) and locked screen-format
// pixels whose first byte is the rectangle's top-left corner.
void TransferWithImage(GraphImage *image, void *locked, int lockedPitch, const RECT &r, int toImage)
{
    const ImageColorFormat *screen = GetScreenColorFormatUnlocked();
    if (toImage) {
        RECT src = {0, 0, r.right - r.left, r.bottom - r.top};
        TransferPixels(image->Pixels, image->Pitch, &image->ColorFormat, locked, lockedPitch, screen, NULL, 0, NULL,
                       r.left, r.top, &src, 0, 0, MaskScreen.KeyColor, 0, 0, 0, 1);
    } else {
        TransferPixels(locked, lockedPitch, screen, image->Pixels, image->Pitch, &image->ColorFormat, NULL, 0, NULL, 0,
                       0, &r, 0, 0, 0, 0, 0, 0, 0);
    }
}

bool ImageHolds(const GraphImage *image, const RECT &r)
{
    return image->Pixels && r.left >= 0 && r.top >= 0 && r.right <= image->Width && r.bottom <= image->Height;
}

// A surface target in another layout than the mask surface's, locked over r and described as an
// image in draw coordinates, so that the passes convert on the way in and out.
bool LockTargetAsImage(const MaskDrawTarget *t, const RECT &r, DWORD flags, GraphImage *image, RECT *locked)
{
    *locked = r;
    OffsetRect(locked, t->OffsetX, t->OffsetY);
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    if (FAILED(t->Surface->Lock(locked, &desc, flags | DDLOCK_WAIT, NULL)) || !desc.lpSurface) return false;
    memset(image, 0, sizeof(*image));
    image->ColorFormat = *t->Format;
    image->Pitch = (int)desc.lPitch;
    image->Pixels = (u8 *)desc.lpSurface - (ptrdiff_t)r.left * t->Format->PixelByte - (ptrdiff_t)r.top * desc.lPitch;
    image->Width = r.right;
    image->Height = r.bottom;
    return true;
}

// The image side of the two passes on DirectDraw screens: target pixels into the mask surface,
// and the open, non-key pixels of the mask surface back into the target.
void CopyImageIntoMask(GraphImage *image, RECT r)
{
    if (!ImageHolds(image, r)) return;
    DDSURFACEDESC2 desc;
    if (LockMaskSurface(&r, &desc, DDLOCK_WRITEONLY) != 0) return;
    TransferWithImage(image, desc.lpSurface, (int)desc.lPitch, r, 0);
    MaskScreen.Surface->Unlock(&r);
}

void CopyMaskIntoImage(GraphImage *image, RECT r)
{
    if (!ImageHolds(image, r)) return;
    int width = r.right - r.left, height = r.bottom - r.top;
    // Reading video memory through a lock is slow: the rectangle is read from the system-memory
    // work surface instead when it fits there.
    IDirectDrawSurface7 *from = MaskScreen.Surface;
    RECT fromRect = r;
    IDirectDrawSurface7 *work = ScreenSurfaces.Work1;
    if (DrawStateBlock.MaskSurfaceInVideoMemory && work) {
        DDSURFACEDESC2 w;
        ZeroDesc(&w);
        if (SUCCEEDED(work->GetSurfaceDesc(&w)) && width <= (int)w.dwWidth && height <= (int)w.dwHeight &&
            TransferSurfaceRectUnlocked(work, MaskScreen.Surface, 0, 0, &r, -1) == 0) {
            from = work;
            SetRect(&fromRect, 0, 0, width, height);
        }
    }
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    if (FAILED(from->Lock(&fromRect, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL)) || !desc.lpSurface) return;
    TransferWithImage(image, desc.lpSurface, (int)desc.lPitch, r, 1);
    from->Unlock(&fromRect);
}

// Runs one of the two image copies on the target: its image, or its surface locked as an image
// when it is in another layout; false for a surface of the mask surface's own layout.
bool CopyThroughImage(void (*copy)(GraphImage *, RECT), const MaskDrawTarget *t, const RECT &r, DWORD lockFlags)
{
    if (t->Image) {
        copy(t->Image, r);
        return true;
    }
    if (!t->Format) return false;
    GraphImage image;
    RECT locked;
    if (LockTargetAsImage(t, r, lockFlags, &image, &locked)) {
        copy(&image, r);
        t->Surface->Unlock(&locked);
    }
    return true;
}

void ReleaseMaskSurface()
{
    if (!MaskScreen.Surface) return;
    SetD3DMaskSurface(NULL);
    MaskScreen.Surface->Release();
    MaskScreen.Surface = NULL;
}

}  // namespace

int KnockOutMaskedPixels(void *pixels, int pitch, int bytesPerPixel, const unsigned char *mask, int maskPitch,
                         int width, int height, int reverse, unsigned int key)
{
    int index = bytesPerPixel == 1 ? 0 : bytesPerPixel == 2 ? 1 : bytesPerPixel == 4 ? 2 : -1;
    if (index < 0 || !pixels || !mask) return -1;
    if (width <= 0 || height <= 0) return 0;
    KnockOutTable[index][reverse ? 1 : 0]((u8 *)pixels, pitch, mask, maskPitch, width, height, key);
    return 0;
}

int MaskScreenExists()
{
    if (IsMemImgScreenActiveUnlocked()) return MaskScreen.ImageMade && HasPixelsMemImg(&MaskScreen.Image);
    return MaskScreen.Surface != NULL;
}

int OpenMaskScreen(int makeBuffer, int makeSurface)
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    if (makeBuffer && !MaskScreen.Buffer) {
        int pitch = (width + 3) / 4 * 4;
        MaskScreen.Buffer = (u8 *)TrackedCallocUnlocked((size_t)pitch * (size_t)height, "", 0);
        if (!MaskScreen.Buffer) {
            WriteLog("マスクスクリーン用メモリの確保に失敗しました\n");
        } else {
            MaskScreen.Pitch = pitch;
            MaskScreen.Width = width;
            MaskScreen.Height = height;
        }
    }
    if (!makeSurface) return 0;
    if (IsMemImgScreenActiveUnlocked()) {
        if (MaskScreen.ImageMade) return 0;
        if (InitScreenMemImg(&MaskScreen.Image, width, height, -1) != 0)
            AbortEngine("マスク用 MEMIMG の作成に失敗しました");
        MaskScreen.Image.KeyColor = MaskScreen.KeyColor;
        MaskScreen.ImageMade = 1;
        DrawStateBlock.MaskSurfaceInVideoMemory = 0;
        return 0;
    }
    if (MaskScreen.Surface) return 0;
    IDirectDraw7 *dd = GetDirectDrawUnlocked();
    if (!dd) AbortEngine("マスク用サーフェスの作成に失敗しました");
    DDSURFACEDESC2 desc;
    ZeroDesc(&desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    // Direct3D draws into it while the mask is requested, unless the screens are software ones.
    desc.ddsCaps.dwCaps =
        DDSCAPS_OFFSCREENPLAIN | (GetMemImgScreenModeUnlocked() ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_3DDEVICE);
    if (FAILED(dd->CreateSurface(&desc, &MaskScreen.Surface, NULL)) || !MaskScreen.Surface)
        AbortEngine("マスク用サーフェスの作成に失敗しました");
    ApplySurfaceKey(MaskScreen.Surface, MaskScreen.KeyColor);
    DDSCAPS2 caps;
    ZeroMemory(&caps, sizeof(caps));
    MaskScreen.Surface->GetCaps(&caps);
    DrawStateBlock.MaskSurfaceInVideoMemory = (caps.dwCaps & DDSCAPS_VIDEOMEMORY) ? 1 : 0;
    SetD3DMaskSurface(MaskScreen.Surface);
    return 0;
}

int CloseMaskScreen()
{
    if (MaskScreen.Buffer) TrackedFreeUnlocked(MaskScreen.Buffer);
    MaskScreen.Buffer = NULL;
    MaskScreen.Pitch = MaskScreen.Width = MaskScreen.Height = 0;
    ReleaseMaskSurface();
    if (MaskScreen.ImageMade) FreeMemImg(&MaskScreen.Image);
    MaskScreen.ImageMade = 0;
    return 0;
}

int StartMaskScreenUnlocked()
{
    // The mask screen is made in the screen's size and on its surfaces: none before the start.
    if (!DrawStateBlock.GraphSystemStarted) return -1;
    WaitUntilActive();
    OpenMaskScreen(1, 1);
    MaskScreen.Started = 1;
    if (DrawStateBlock.MaskRequest) {
        DrawStateBlock.MaskActive = 1;
        EnableMaskUnlocked(1);
    } else {
        DrawStateBlock.MaskActive = 0;
    }
    return 0;
}

int EndMaskScreen()
{
    if (DrawStateBlock.MaskRequest) EnableMaskUnlocked(0);
    CloseMaskScreen();
    MaskScreen.Started = 0;
    DrawStateBlock.MaskActive = 0;
    return 0;
}

int StopMaskScreenUnlocked()
{
    WaitUntilActive();
    return EndMaskScreen();
}

int EnableMaskUnlocked(int flag)
{
    if (!MaskScreen.Buffer) return -1;
    DrawStateRecord &ds = DrawStateBlock;
    ds.MaskRequest = flag;
    ds.MaskActive = flag && MaskScreen.Started ? 1 : 0;
    RECT area = {0, 0, ds.DrawScreenSize[0], ds.DrawScreenSize[1]};
    if (IsDrawTargetWindowPrimaryUnlocked() && !ds.MaskRequest &&
        (!GetMemImgScreenModeUnlocked() || DisplayState.DisplayColorBits == 8)) {
        int client[4];
        QueryWindowClientRectUnlocked(client);
        SetRect(&area, client[0], client[1], client[2], client[3]);
    }
    ds.DrawTargetArea = area;
    SelectD3DScreenTarget(ds.MaskRequest);
    return 0;
}

int IsMaskEnabledUnlocked() { return DrawStateBlock.MaskRequest; }
int IsMaskEnabled2Unlocked() { return DrawStateBlock.MaskRequest; }
int IsMaskScreenStartedUnlocked() { return MaskScreen.Started; }

int ResetMaskScreenUnlocked(int flag)
{
    if (!MaskScreen.Buffer) return -1;
    WaitUntilActive();
    memset(MaskScreen.Buffer, flag ? 255 : 0, (size_t)MaskScreen.Pitch * (size_t)MaskScreen.Height);
    return 0;
}

int SetMaskKeyColorUnlocked(unsigned int colour)
{
    if (!MaskScreenExists() || colour == MaskScreen.KeyColor) return 0;
    if (IsMemImgScreenActiveUnlocked())
        MaskScreen.Image.KeyColor = colour;
    else
        ApplySurfaceKey(MaskScreen.Surface, colour);
    MaskScreen.KeyColor = colour;
    return 0;
}

int SetMaskReverseUnlocked(int flag)
{
    MaskScreen.Reverse = flag;
    return 0;
}

IDirectDrawSurface7 *QueryMaskSurfaceUnlocked() { return MaskScreen.Surface; }

MEMIMG *QueryMaskMemImgUnlocked() { return MaskScreen.ImageMade ? &MaskScreen.Image : NULL; }

int QueryMaskScreenImageUnlocked(GraphImage *image)
{
    if (!image || !MaskScreen.Buffer) return -1;
    memset(image, 0, sizeof(*image));
    SetPalette8ColorFormat(&image->ColorFormat);
    image->Width = MaskScreen.Width;
    image->Height = MaskScreen.Height;
    image->Pitch = MaskScreen.Pitch;
    image->Pixels = MaskScreen.Buffer;
    return 0;
}

int BeginMaskedDraw(const RECT *rect, const MaskDrawTarget *target)
{
    RECT r;
    if (!PrepareMaskPass(rect, target, &r)) return 0;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (IsMemImgScreenActiveUnlocked()) {
        if (target->Image)
            BltGraphImageToMemImg(target->Image, NULL, &MaskScreen.Image, r.left, r.top, width, height, r.left, r.top);
        return 0;
    }
    if (CopyThroughImage(CopyImageIntoMask, target, r, DDLOCK_READONLY)) return 0;
    RECT src = r;
    OffsetRect(&src, target->OffsetX, target->OffsetY);
    MaskScreen.Surface->BltFast(r.left, r.top, target->Surface, &src, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
    return 0;
}

int EndMaskedDraw(const RECT *rect, const MaskDrawTarget *target)
{
    if (!DrawStateBlock.MaskActive) return 0;
    RECT r;
    if (!PrepareMaskPass(rect, target, &r)) return 0;
    int width = r.right - r.left, height = r.bottom - r.top;
    const u8 *mask = MaskScreen.Buffer + (size_t)r.top * MaskScreen.Pitch + r.left;
    u32 key = MaskScreen.KeyColor;
    if (IsMemImgScreenActiveUnlocked()) {
        MEMIMG &m = MaskScreen.Image;
        int bytes = MemImgPixelBytes(&m);
        u8 *at = m.Pixels + (size_t)r.top * m.Pitch + (size_t)r.left * bytes;
        KnockOutMaskedPixels(at, m.Pitch, bytes, mask, MaskScreen.Pitch, width, height, MaskScreen.Reverse, key);
        const ImageColorFormat *f = m.ColorFormat;
        SettleKeyColour(at, m.Pitch, bytes, width, height, f->RedMask | f->GreenMask | f->BlueMask, key);
        InvalidateMemImgLookups(&m);
        if (target->Image) BltMemImgToGraphImage(target->Image, &m, r.left, r.top, width, height, r.left, r.top, key, 1);
        return 0;
    }
    DDSURFACEDESC2 desc;
    // Read as well as written: the key pixels are found by their colour.
    if (LockMaskSurface(&r, &desc, 0) != 0) return 0;
    int bytes = (int)(desc.ddpfPixelFormat.dwRGBBitCount / 8);
    KnockOutMaskedPixels(desc.lpSurface, (int)desc.lPitch, bytes, mask, MaskScreen.Pitch, width, height,
                         MaskScreen.Reverse, key);
    const DDPIXELFORMAT &pf = desc.ddpfPixelFormat;
    SettleKeyColour((u8 *)desc.lpSurface, (int)desc.lPitch, bytes, width, height,
                    pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask, key);
    MaskScreen.Surface->Unlock(&r);
    // A target in another layout is written through a lock that keeps the pixels the copy skips
    // (not write-only).
    if (CopyThroughImage(CopyMaskIntoImage, target, r, 0)) return 0;
    target->Surface->BltFast(r.left + target->OffsetX, r.top + target->OffsetY, MaskScreen.Surface, &r,
                             DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
    return 0;
}

void ClearMaskState()
{
    memset(&MaskScreen, 0, sizeof(MaskScreen));
}
