#include "graphics/image_surface.h"

#include <stdint.h>
#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "image/color_format.h"

namespace {
void *SurfaceSlots[IMAGE_SURFACE_TABLE_SIZE];
unsigned short SurfaceSerials[IMAGE_SURFACE_TABLE_SIZE];
IDirectDraw7 *TestDirectDraw;

template <class T> void ReleaseCom(T *&p)
{
    if (p) p->Release();
    p = NULL;
}

ImageSurfaceRecord *Find(int handle) { return (ImageSurfaceRecord *)FindEngineHandleRecord(&ImageSurfaceTable, handle); }

int IsTexture(const ImageSurfaceRecord *s) { return s->Flags.TextureFlag != 0; }

// The colour format of the surface's pixels.
const ImageColorFormat *SurfaceColorFormat(const ImageSurfaceRecord *s)
{
    if (IsTexture(s)) return QueryTextureKindColorFormatUnlocked(s->FormatIndex);
    if (s->MemImgFlag) return s->Image.ColorFormat;
    return GetScreenColorFormatUnlocked();
}

void InitSurfaceDesc(DDSURFACEDESC2 *desc, const ImageSurfaceRecord *s)
{
    memset(desc, 0, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc->dwWidth = s->Width;
    desc->dwHeight = s->Height;
}

int BuildTexture(IDirectDraw7 *dd, ImageSurfaceRecord *s)
{
    s->FormatIndex = SelectTexturePixelFormatUnlocked(&s->Flags);
    const DDPIXELFORMAT *pixelFormat = QueryTextureFormatEntryUnlocked(s->FormatIndex);
    DDSURFACEDESC2 desc;
    InitSurfaceDesc(&desc, s);
    HRESULT hr = E_FAIL;
    if (pixelFormat) {
        desc.dwFlags |= DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
        desc.ddpfPixelFormat = *pixelFormat;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (s->Flags.DrawValid ? DDSCAPS_3DDEVICE : 0);
        // A drawable texture is not managed.
        desc.ddsCaps.dwCaps2 = s->Flags.DrawValid ? 0 : DDSCAPS2_TEXTUREMANAGE;
        hr = dd->CreateSurface(&desc, &s->Surface, NULL);
    }
    if (FAILED(hr)) {
        s->Surface = NULL;
        WriteLog("テクスチャサーフェスの作成に失敗しました\n");
        return WriteLogFormat("DrawValid:%d  AlphaChFlag%d  AlphaTestFlag:%d  ColorBitDepth:%d", s->Flags.DrawValid,
                              s->Flags.AlphaChFlag, s->Flags.AlphaTestFlag, s->Flags.ColorBitDepth);
    }
    ColorFillSurface(s->Surface, NULL, 0);
    return 0;
}

int BuildMemImg(ImageSurfaceRecord *s)
{
    const GraphCreateFlags &f = s->Flags;
    int result;
    memset(&s->Image, 0, sizeof(s->Image));
    if (f.Texture32BitFlag == 1) {
        result = InitMemImg(&s->Image, s->Width, s->Height, -1, 0, MEMIMG_KIND_MONO8, 0, 0, 0);
    } else {
        int deep = f.ColorBitDepth != 16;
        s->FormatIndex = (deep ? SURFACE_FORMAT_MEMIMG32 : SURFACE_FORMAT_MEMIMG16) + (f.AlphaChFlag != 0);
        unsigned int key = 0xFFFF;
        if (f.PaletteFlag != 1) {
            unsigned int kc = DrawStateBlock.KeyColor;
            key = PackColorForFormat(StandardColorFormat(deep ? 1 : 0, f.AlphaChFlag, 0), (kc >> 16) & 0xFF,
                                     (kc >> 8) & 0xFF, kc & 0xFF, 255);
        }
        result = InitMemImg(&s->Image, s->Width, s->Height, -1, key, deep ? MEMIMG_KIND_32 : MEMIMG_KIND_16,
                            f.PaletteFlag, f.AlphaChFlag, 0);
    }
    if (result < 0) return WriteLog("メモリイメージの作成に失敗しました\n");
    return 0;
}

int BuildPlainSurface(IDirectDraw7 *dd, ImageSurfaceRecord *s)
{
    s->FormatIndex = SURFACE_FORMAT_SCREEN;
    int screenWidth;
    GetScreenSizeUnlocked(&screenWidth, NULL);
    DDSURFACEDESC2 desc;
    InitSurfaceDesc(&desc, s);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    if (s->Flags.SystemMemoryFlag || s->Width > screenWidth || GetMemImgScreenModeUnlocked())
        desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
    else
        desc.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE;
    if (FAILED(dd->CreateSurface(&desc, &s->Surface, NULL))) {
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        if (FAILED(dd->CreateSurface(&desc, &s->Surface, NULL))) {
            s->Surface = NULL;
            return WriteLog("標準サーフェスの作成に失敗しました\n");
        }
    }
    DDSCAPS2 caps;
    memset(&caps, 0, sizeof(caps));
    s->Surface->GetCaps(&caps);
    s->Flags.SystemMemoryFlag = (caps.dwCaps & DDSCAPS_VIDEOMEMORY) == 0;
    s->Flags.DrawValid = 1;
    return 0;
}

void ReleaseZ(ImageSurfaceRecord *s)
{
    if (s->ZImage.Marker == MEMIMG_MARKER) FreeMemImg(&s->ZImage);
    memset(&s->ZImage, 0, sizeof(s->ZImage));
    if (s->MemImgFlag) return;
    if (s->ZSurface) {
        // A depth surface lent to the mask surface comes back before it goes.
        if (D3DState.MaskDepth == s->ZSurface) ReturnD3DMaskDepth();
        if (s->Surface) s->Surface->DeleteAttachedSurface(0, s->ZSurface);
        ReleaseCom(s->ZSurface);
    }
}

// A palette entry of a paletted image: 16-bit values packed at the table's start for kind 0.
unsigned int PaletteValue(const MEMIMG &m, int i)
{
    return m.Kind == MEMIMG_KIND_32 ? m.WorkingPalette[i] & 0xFFFFFF : ((const uint16_t *)m.WorkingPalette)[i];
}

// Turns a paletted image into a direct one of its kind, each pixel its palette entry's colour,
// keyed with (r, g, b). The image stays as it was when the new buffer
// cannot be had.
void ExpandPalettedMemImg(ImageSurfaceRecord *s, int r, int g, int b)
{
    MEMIMG old = s->Image;
    int deep = old.Kind == MEMIMG_KIND_32;
    // Paletted images carry no alpha: the entries and the direct pixels share one format.
    const ImageColorFormat *to = StandardColorFormat(deep, 0, 0);
    unsigned int colours[256];
    for (int i = 0; i < 256; i++) {
        int cr = 0, cg = 0, cb = 0;
        UnpackColorForFormat(to, PaletteValue(old, i), &cr, &cg, &cb, NULL);
        colours[i] = PackColorForFormat(to, cr, cg, cb, 255);
    }
    memset(&s->Image, 0, sizeof(s->Image));
    if (InitMemImg(&s->Image, old.Width, old.Height, -1, PackColorForFormat(to, r, g, b, 255), old.Kind, 0, 0, 0) != 0) {
        s->Image = old;
        // The copy's palette pointers lead into the record itself: they are set back.
        s->Image.WorkingPalette = s->Image.PaletteA;
        s->Image.SavedPalette = s->Image.PaletteB;
        return;
    }
    MEMIMG &m = s->Image;
    for (int y = 0; y < m.Height; y++) {
        const unsigned char *src = old.Pixels + (size_t)y * old.Pitch;
        unsigned char *dst = m.Pixels + (size_t)y * m.Pitch;
        for (int x = 0; x < m.Width; x++) {
            if (deep) ((uint32_t *)dst)[x] = colours[src[x]];
            else ((uint16_t *)dst)[x] = (uint16_t)colours[src[x]];
        }
    }
    FreeMemImg(&old);
    InvalidateMemImgLookups(&m);
}

// How many different indexes marked in isKey the image's pixels hold, counted up to 2.
int KeyIndexesInUse(const MEMIMG &m, const unsigned char *isKey)
{
    int seen = -1;
    for (int y = 0; m.Pixels && y < m.Height; y++) {
        const unsigned char *row = m.Pixels + (size_t)y * m.Pitch;
        for (int x = 0; x < m.Width; x++) {
            if (!isKey[row[x]] || row[x] == seen) continue;
            if (seen >= 0) return 2;
            seen = row[x];
        }
    }
    return seen >= 0 ? 1 : 0;
}

// A memory image keys the raw value of the record's key colour in its own format; a paletted one
// the first palette index of that value (index 0 when none is). A paletted image whose pixels
// use more than one index of the key colour could not leave out every pixel of that colour by one
// index: it becomes a direct image of its kind, as a DirectDraw surface or a texture would hold
// it. The run tables the transparent copies read are built again from the new key.
void KeyMemImg(ImageSurfaceRecord *s, int r, int g, int b)
{
    MEMIMG &m = s->Image;
    if (m.Marker != MEMIMG_MARKER || (m.Kind != MEMIMG_KIND_16 && m.Kind != MEMIMG_KIND_32)) return;
    int deep = m.Kind == MEMIMG_KIND_32;
    unsigned int key = PackColorForFormat(StandardColorFormat(deep, s->Flags.AlphaChFlag, 0), r, g, b, 255);
    if (m.Paletted) {
        unsigned int want = deep ? key & 0xFFFFFF : key & 0xFFFF;
        int first = -1, matches = 0;
        unsigned char isKey[256] = {0};
        for (int i = 0; m.WorkingPalette && i < 256; i++) {
            if (PaletteValue(m, i) != want) continue;
            if (first < 0) first = i;
            isKey[i] = 1;
            matches++;
        }
        // The pixels tell which of those entries are in use: the palette count an upload leaves
        // names only the indexes that upload wrote, not those of earlier uploads to other parts.
        // An image nothing was uploaded to yet (no palette entry written) holds no picture: its
        // pixels are not read.
        if (matches > 1 && s->LockCount == 0 && m.PaletteCount > 0 && KeyIndexesInUse(m, isKey) > 1) {
            ExpandPalettedMemImg(s, r, g, b);
            return;
        }
        key = first < 0 ? 0 : (unsigned int)first;
    }
    if (key == m.KeyColor) return;
    m.KeyColor = key;
    InvalidateMemImgLookups(&m);
}

int HasZ(const ImageSurfaceRecord *s) { return s->MemImgFlag ? HasPixelsMemImg(&s->ZImage) : s->ZSurface != NULL; }

}  // namespace

EngineHandleTable ImageSurfaceTable = {HandleKindImageSurface, IMAGE_SURFACE_TABLE_SIZE, SurfaceSlots, SurfaceSerials, 0, 0, 0};

void ResetImageSurfaceTable()
{
    InitEngineHandleTable(&ImageSurfaceTable, HandleKindImageSurface, IMAGE_SURFACE_TABLE_SIZE, SurfaceSlots,
                          SurfaceSerials);
}

void SetImageSurfaceDirectDrawForTest(IDirectDraw7 *ddraw) { TestDirectDraw = ddraw; }

IDirectDraw7 *ImageSurfaceDirectDraw() { return TestDirectDraw ? TestDirectDraw : GetDirectDrawUnlocked(); }

int AddImageSurface(int refCount, int width, int height, unsigned int keyColor, const GraphCreateFlags *flags)
{
    if (ImageSurfaceTable.UsedCount >= IMAGE_SURFACE_TABLE_SIZE)
        return WriteLog("サーフェスのデータ数が許容量を越えました。\n");
    // The record keeps 16-bit sizes.
    if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF) return -1;
    ImageSurfaceRecord *s = (ImageSurfaceRecord *)TrackedCallocUnlocked(sizeof(ImageSurfaceRecord), __FILE__, __LINE__);
    if (!s) return WriteLog("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
    s->Flags = *flags;
    s->Width = (uint16_t)width;
    s->Height = (uint16_t)height;
    s->RefCount = refCount;
    s->KeyColor = keyColor;

    GraphCreateFlags &f = s->Flags;
    if (f.TextureFlag) {
        f.SystemMemoryFlag = 0;
        if (f.DrawValid == 1 || f.AlphaChFlag == 1) f.AlphaTestFlag = 0;
    } else {
        if (f.AlphaChFlag == 1 || f.Texture32BitFlag == 1) f.SystemMemoryFlag = 1;
        f.DrawValid = 1;
        f.AlphaTestFlag = 0;
    }
    s->MemImgFlag = f.SystemMemoryFlag == 1 || IsMemImgScreenInUseUnlocked();

    int serial = 0;
    int handle = IssueEngineHandle(&ImageSurfaceTable, s, &serial);
    s->Serial = serial;
    if (BuildImageSurface(handle) < 0) {
        FreeImageSurface(handle);
        return -1;
    }
    ApplyImageSurfaceColorKey(handle);
    return handle;
}

int BuildImageSurface(int handle)
{
    IDirectDraw7 *dd = ImageSurfaceDirectDraw();
    ImageSurfaceRecord *s = Find(handle);
    if (!dd || !s) return -1;
    if (s->Surface) return 0;
    // A memory image that still holds its pixels is kept as it is.
    if (s->MemImgFlag && s->Image.Marker == MEMIMG_MARKER) return 0;
    s->WriteCount++;
    int result;
    if (IsTexture(s)) result = BuildTexture(dd, s);
    else if (s->MemImgFlag) result = BuildMemImg(s);
    else result = BuildPlainSurface(dd, s);
    if (result < 0) {
        ReleaseCom(s->Surface);
        if (s->MemImgFlag) FreeMemImg(&s->Image);
        memset(&s->Image, 0, sizeof(s->Image));
        return -1;
    }
    // A rebuilt surface gets the Z buffer its kept setting asks for.
    if (s->ZBufferSetting) MakeZBuffer(handle, s->ZBufferSetting);
    return 0;
}

ImageSurfaceRecord *FindImageSurface(int handle) { return Find(handle); }

int AddImageSurfaceRef(int handle)
{
    ImageSurfaceRecord *s = Find(handle);
    return s ? ++s->RefCount : -1;
}

int DropImageSurfaceRef(int handle)
{
    ImageSurfaceRecord *s = Find(handle);
    return s ? --s->RefCount : -1;
}

int SetImageSurfaceLostNotify(int handle, int *flag)
{
    ImageSurfaceRecord *s = Find(handle);
    if (!s) return -1;
    s->LostFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int MakeZBuffer(int handle, int want)
{
    IDirectDraw7 *dd = ImageSurfaceDirectDraw();
    ImageSurfaceRecord *s = Find(handle);
    if (!dd || !s) return -1;
    // An existing Z buffer serves every non-zero setting: no second one is made.
    if ((want != 0) == (HasZ(s) != 0)) {
        s->ZBufferSetting = want;
        return 0;
    }
    if (!s->Flags.DrawValid) return -1;
    if (want == 0) {
        ReleaseZ(s);
        s->ZBufferSetting = 0;
        return 0;
    }
    // A memory image, and a DirectDraw surface the software renderer draws into, have a depth
    // image of their size: the renderer cannot read the device's Z surface.
    if (s->MemImgFlag || !IsTexture(s)) {
        if (s->ZImage.Marker == MEMIMG_MARKER) FreeMemImg(&s->ZImage);
        memset(&s->ZImage, 0, sizeof(s->ZImage));
        if (InitMemImg(&s->ZImage, s->Width, s->Height, -1, 0, MEMIMG_KIND_MONO16, 0, 0, 0) < 0) {
            memset(&s->ZImage, 0, sizeof(s->ZImage));
            return WriteLog("Ｚバッファの作成に失敗しました");
        }
        // A new depth image starts as after an erase: every depth-tested draw passes until one is drawn.
        FillRawMemImg(&s->ZImage, NULL, 0xFFFF);
    }
    if (!s->MemImgFlag) {
        const DDPIXELFORMAT *zFormat = QueryZBufferPixelFormatUnlocked();
        DDSURFACEDESC2 desc;
        InitSurfaceDesc(&desc, s);
        if (IsTexture(s)) {
            // Masked 3-D draws into a texture render into the mask surface, the screen's size,
            // with this depth surface lent to it: the device tests no depth surface smaller than
            // its render target, so it is made at least the screen's size.
            int screenW = 0, screenH = 0;
            GetScreenSizeUnlocked(&screenW, &screenH);
            if ((int)desc.dwWidth < screenW) desc.dwWidth = (DWORD)screenW;
            if ((int)desc.dwHeight < screenH) desc.dwHeight = (DWORD)screenH;
        }
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface7 *z = NULL;
        if (zFormat) desc.ddpfPixelFormat = *zFormat;
        if (!zFormat || FAILED(dd->CreateSurface(&desc, &z, NULL)) || !z) {
            ReleaseZ(s);
            return WriteLog("Ｚバッファの作成に失敗しました");
        }
        if (FAILED(s->Surface->AddAttachedSurface(z))) {
            z->Release();
            ReleaseZ(s);
            return WriteLog("Ｚバッファの作成に失敗しました");
        }
        s->ZSurface = z;
        DepthFillSurface(z, NULL);
    }
    s->ZBufferSetting = want;
    return 0;
}

int ApplyImageSurfaceColorKey(int handle)
{
    ImageSurfaceRecord *s = Find(handle);
    if (!s) return -1;
    unsigned int kc = s->KeyColor;
    int r = (kc >> 16) & 0xFF, g = (kc >> 8) & 0xFF, b = kc & 0xFF;
    if (s->MemImgFlag) {
        KeyMemImg(s, r, g, b);
        return 0;
    }
    if (!s->Surface) return 0;
    DDCOLORKEY key;
    if (IsTexture(s)) {
        const ImageColorFormat *format = QueryTextureKindColorFormatUnlocked(s->FormatIndex);
        if (!format) return WriteLog("テクスチャサーフェスのカラーキーの設定に失敗しました\n");
        key.dwColorSpaceLowValue = PackColorForFormat(format, r, g, b, 255) | format->AlphaMask | format->NoneMask;
        key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
        if (FAILED(s->Surface->SetColorKey(DDCKEY_SRCBLT, &key)))
            return WriteLog("テクスチャサーフェスのカラーキーの設定に失敗しました\n");
        return 0;
    }
    DWORD colour = s->Flags.ColorBitDepth == 8 ? 0 : (DWORD)PackColorUnlocked(r, g, b);
    // The key is a colour: a blit compares only the pixels' colour bits with it, so the bits of
    // a packed value that are no colour (the fourth byte of a 32-bit one) would make it match no
    // pixel.
    DDPIXELFORMAT pf;
    memset(&pf, 0, sizeof(pf));
    pf.dwSize = sizeof(pf);
    if (SUCCEEDED(s->Surface->GetPixelFormat(&pf)) && (pf.dwFlags & DDPF_RGB) && pf.dwRGBBitCount > 8)
        colour &= pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask;
    key.dwColorSpaceLowValue = colour;
    key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
    if (FAILED(s->Surface->SetColorKey(DDCKEY_SRCBLT, &key)))
        return WriteLog("標準サーフェスのカラーキーの設定に失敗しました\n");
    return 0;
}

int RestoreImageSurface(int handle)
{
    ImageSurfaceRecord *s = Find(handle);
    if (!s) return -1;
    if (!s->Surface || s->Surface->IsLost() != DDERR_SURFACELOST) return 0;
    s->WriteCount++;
    s->Surface->Restore();
    return -1;
}

int LockImageSurface(int handle, int *pitch, void **pixels, int writeOnly, const RECT *rect,
                     const ImageColorFormat **format)
{
    ImageSurfaceRecord *s = Find(handle);
    if (!s) return -1;
    if (format) *format = SurfaceColorFormat(s);
    // Every lock may write: what was known of the pixels holds no longer.
    s->WriteCount++;
    // Only rectangles inside the surface can be locked.
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right > s->Width || rect->bottom > s->Height ||
                 rect->left > rect->right || rect->top > rect->bottom))
        return -1;
    // The whole surface is locked once; every lock, nested ones too, gets its own rectangle's
    // place in it, so records sharing the surface never write through each other's pointer.
    int result = 0;
    if (s->LockCount) {
        result = -2;
    } else if (s->MemImgFlag) {
        if (!HasPixelsMemImg(&s->Image)) return -1;
        s->LockPitch = s->Image.Pitch;
        s->LockBase = s->Image.Pixels;
    } else {
        if (!s->Surface) return -1;
        DDSURFACEDESC2 desc;
        memset(&desc, 0, sizeof(desc));
        desc.dwSize = sizeof(desc);
        if (FAILED(s->Surface->Lock(NULL, &desc, DDLOCK_WAIT | (writeOnly == 1 ? DDLOCK_WRITEONLY : 0), NULL)))
            return WriteLog("グラフィックのロックに失敗しました");
        s->LockPitch = (int)desc.lPitch;
        s->LockBase = desc.lpSurface;
    }
    unsigned char *pointer = (unsigned char *)s->LockBase;
    if (rect) {
        // The image's own pixel size: 1 for 8-bit and paletted images, 4 for 16-bit with alpha.
        int bytes = s->MemImgFlag ? MemImgPixelBytes(&s->Image) : SurfaceColorFormat(s)->PixelByte;
        pointer += (size_t)rect->top * s->LockPitch + (size_t)rect->left * bytes;
    } else if (result == -2) {
        // A nested lock without a rectangle continues the first one.
        pointer = (unsigned char *)s->LockPointer;
    }
    if (s->LockCount++ == 0) s->LockPointer = pointer;
    if (pitch && pixels) *pitch = s->LockPitch, *pixels = pointer;
    return result;
}

int UnlockImageSurface(int handle, const RECT *)
{
    ImageSurfaceRecord *s = Find(handle);
    if (!s || !s->LockCount) return -1;
    if (--s->LockCount == 0 && !s->MemImgFlag && s->Surface) s->Surface->Unlock(NULL);
    return 0;
}

int FillImageSurface(int handle, int r, int g, int b, int a)
{
    ImageSurfaceRecord *s = Find(handle);
    if (!ImageSurfaceDirectDraw() || !s) return -1;
    const ImageColorFormat *format = SurfaceColorFormat(s);
    if (!format) return -1;
    unsigned int value = PackColorForFormat(format, r, g, b, a);
    s->WriteCount++;
    if (s->MemImgFlag) {
        if (!HasPixelsMemImg(&s->Image)) return -1;
        FillRawMemImg(&s->Image, NULL, value);
        return 0;
    }
    if (!s->Surface) return -1;
    ColorFillSurface(s->Surface, NULL, value);
    return 0;
}

int ReleaseImageSurfaceObjects(int handle)
{
    ImageSurfaceRecord *s = Find(handle);
    if (!s) return -1;
    s->WriteCount++;
    ReleaseZ(s);
    if (s->MemImgFlag) {
        FreeMemImg(&s->Image);
        memset(&s->Image, 0, sizeof(s->Image));
    }
    ReleaseCom(s->Surface);
    // A lock does not outlive the surface it was on.
    s->LockCount = 0;
    s->LockPitch = 0;
    s->LockPointer = NULL;
    s->LockBase = NULL;
    return 0;
}

int FreeImageSurface(int handle)
{
    if (ReleaseImageSurfaceObjects(handle) < 0) return -1;
    ImageSurfaceRecord *s = (ImageSurfaceRecord *)ReleaseEngineHandle(&ImageSurfaceTable, handle);
    if (s->LostFlag) *s->LostFlag = 1;
    TrackedFreeUnlocked(s);
    return 0;
}

const ImageColorFormat *QueryImageSurfaceColorFormat(int formatIndex)
{
    if (formatIndex < 0 || formatIndex > SURFACE_FORMAT_MEMIMG32_ALPHA) return NULL;
    if (formatIndex < SURFACE_FORMAT_SCREEN) return QueryTextureKindColorFormatUnlocked(formatIndex);
    if (formatIndex == SURFACE_FORMAT_SCREEN) return GetScreenColorFormatUnlocked();
    int i = formatIndex - SURFACE_FORMAT_MEMIMG16;
    return StandardColorFormat(i / 2, i % 2, 0);
}

const DDPIXELFORMAT *QueryImageSurfacePixelFormat(int formatIndex)
{
    static DDPIXELFORMAT screen;
    if (formatIndex < 0 || formatIndex > SURFACE_FORMAT_MEMIMG32_ALPHA) return NULL;
    if (formatIndex < SURFACE_FORMAT_SCREEN) return QueryTextureFormatEntryUnlocked(formatIndex);
    if (formatIndex == SURFACE_FORMAT_SCREEN) {
        const ImageColorFormat *f = GetScreenColorFormatUnlocked();
        MakeDDPixelFormat(&screen, f->ColorBitDepth, f->RedMask, f->GreenMask, f->BlueMask, f->AlphaMask);
        return &screen;
    }
    int i = formatIndex - SURFACE_FORMAT_MEMIMG16;
    return StandardDDPixelFormat(i / 2, i % 2, 0);
}
