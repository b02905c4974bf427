// The 2-D draw target and the software draw on DirectDraw surfaces: the destination rectangle
// (and the source rectangle) are locked, directly or through a system-memory work surface, and
// described as memory images in draw coordinates for the software renderer.
#include "ddraw/draw2d.h"

#include <string.h>

#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/mask.h"
#include "graphics/shapes.h"
#include "graphics/surface_2d.h"
#include "image/color_format.h"
#include "memimg/soft_draw.h"
#include "core/window_mode.h"
#include "core/window_state.h"

DrawTargetStateRecord DrawTargetState;
SoftDrawWorkRecord SoftDrawWork;

namespace {

MEMIMG TargetView;

void ZeroSurfaceDesc(DDSURFACEDESC2 *desc)
{
    ZeroMemory(desc, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
}

int SurfaceInVideoMemory(IDirectDrawSurface7 *surface)
{
    if (!surface) return 0;
    DDSCAPS2 caps;
    ZeroMemory(&caps, sizeof(caps));
    if (FAILED(surface->GetCaps(&caps))) return 0;
    return (caps.dwCaps & DDSCAPS_VIDEOMEMORY) ? 1 : 0;
}

// The standard layout the renderer works in on this display.
int StandardKind() { return DisplayState.DisplayColorBits == 16 ? MEMIMG_KIND_16 : MEMIMG_KIND_32; }
const ImageColorFormat *StandardFormat() { return StandardColorFormat(StandardKind(), 0, 0); }
int StandardBytes() { return StandardKind() == MEMIMG_KIND_16 ? 2 : 4; }

int LockRect(IDirectDrawSurface7 *surface, RECT *rect, DDSURFACEDESC2 *desc, DWORD flags)
{
    ZeroSurfaceDesc(desc);
    if (FAILED(surface->Lock(rect, desc, flags, NULL)) || !desc->lpSurface) return -1;
    return 0;
}

// Converts a locked region between a surface's layout and the renderer's standard one.
void ConvertLocked(const ImageColorFormat *screen, void *pixels, int pitch, int width, int height, int toStandard)
{
    const ImageColorFormat *standard = StandardFormat();
    RECT all = {0, 0, width, height};
    TransferPixels(pixels, pitch, toStandard ? standard : screen, pixels, pitch, toStandard ? screen : standard,
                   NULL, 0, NULL, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0);
}

// Whether a rectangle of this size fits on a work surface.
int WorkSurfaceFits(IDirectDrawSurface7 *work, int width, int height)
{
    if (!work) return 0;
    DDSURFACEDESC2 desc;
    ZeroSurfaceDesc(&desc);
    if (FAILED(work->GetSurfaceDesc(&desc))) return 0;
    return width <= (int)desc.dwWidth && height <= (int)desc.dwHeight;
}

// A source rectangle in the standard layout when the display's layout must be converted and the
// rectangle cannot be converted in place on work surface 2 (larger than it, or of another pixel
// size): it lives until the draw ends.
MEMIMG SourceCopy;

void ReleaseSourceCopy()
{
    if (SourceCopy.Marker == MEMIMG_MARKER) FreeMemImg(&SourceCopy);
    memset(&SourceCopy, 0, sizeof(SourceCopy));
}

void UnlockAll()
{
    SoftDrawWorkRecord &w = SoftDrawWork;
    if (w.DestLocked && w.DestLockSurface) w.DestLockSurface->Unlock(&w.DestLockRect);
    if (w.SourceLocked && w.SourceLockSurface) w.SourceLockSurface->Unlock(&w.SourceLockRect);
    w.DestLocked = 0;
    w.SourceLocked = 0;
    ReleaseSourceCopy();
}

void RestoreClip()
{
    SoftDrawWorkRecord &w = SoftDrawWork;
    if (!w.ClipNarrowed) return;
    memcpy(DrawStateBlock.Soft.ClipRect, w.SavedClip, sizeof(w.SavedClip));
    w.ClipNarrowed = 0;
}

// Reads rect of a surface in the screen's layout into SourceCopy in the standard layout.
int CopySourceConverted(IDirectDrawSurface7 *surface, RECT *rect)
{
    ReleaseSourceCopy();
    int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (InitMemImg(&SourceCopy, width, height, -1, 0, StandardKind(), 0, 0, 0) < 0) return -1;
    DDSURFACEDESC2 desc;
    if (LockRect(surface, rect, &desc, DDLOCK_WAIT | DDLOCK_READONLY) != 0) {
        ReleaseSourceCopy();
        return -1;
    }
    RECT all = {0, 0, width, height};
    TransferPixels(SourceCopy.Pixels, SourceCopy.Pitch, StandardFormat(), desc.lpSurface, (int)desc.lPitch,
                   GetScreenColorFormatUnlocked(), NULL, 0, NULL, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0);
    surface->Unlock(rect);
    return 0;
}

// Sets up the working source of a draw from a 2-D surface record.
int PrepareSource(const Surface2DRecord *record, const RECT *srcRect, int convert)
{
    SoftDrawWorkRecord &w = SoftDrawWork;
    ImageSurfaceRecord *s = FindImageSurface(record->ImageSurface);
    if (!s) return -1;
    if (s->MemImgFlag) {
        w.Source = Surface2DRecordMemImg(record, &w.SourceView);
        return w.Source ? 0 : -1;
    }
    if (!s->Surface || !srcRect) return -1;
    RECT r = *srcRect;
    OffsetRect(&r, record->ImageX, record->ImageY);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return -1;
    // Work surface 2 converts in place, which needs the standard layout's pixel size.
    int screenBytes = (GetScreenColorFormatUnlocked()->ColorBitDepth + 7) / 8;
    int inPlace = !convert || screenBytes == StandardBytes();
    w.ThroughWork2 = (!s->Flags.SystemMemoryFlag || convert) && inPlace &&
                     WorkSurfaceFits(ScreenSurfaces.Work2, width, height);
    unsigned char *pixels;
    int pitch;
    if (convert && !w.ThroughWork2) {
        // Read in the screen's layout, the renderer needs the standard one.
        if (CopySourceConverted(s->Surface, &r) != 0) return -1;
        pixels = SourceCopy.Pixels;
        pitch = SourceCopy.Pitch;
    } else {
        DDSURFACEDESC2 desc;
        IDirectDrawSurface7 *lockSurface = s->Surface;
        RECT lockRect = r;
        if (w.ThroughWork2) {
            lockSurface = ScreenSurfaces.Work2;
            SetRect(&lockRect, 0, 0, width, height);
            if (TransferSurfaceRectUnlocked(lockSurface, s->Surface, 0, 0, &r, -1) != 0) return -1;
        }
        if (LockRect(lockSurface, &lockRect, &desc, DDLOCK_WAIT) != 0) return -1;
        w.SourceLocked = 1;
        w.SourceLockSurface = lockSurface;
        w.SourceLockRect = lockRect;
        pixels = (unsigned char *)desc.lpSurface;
        pitch = (int)desc.lPitch;
        if (w.ThroughWork2 && convert) ConvertLocked(GetScreenColorFormatUnlocked(), pixels, pitch, width, height, 1);
    }
    // The view is addressed in the record's own coordinates.
    memset(&w.SourceView, 0, sizeof(w.SourceView));
    w.SourceView.Pixels = pixels - srcRect->left * StandardBytes() - srcRect->top * pitch;
    unsigned key = s->KeyColor;
    unsigned packed = PackColorForFormat(StandardFormat(), (key >> 16) & 255, (key >> 8) & 255, key & 255, 255);
    if (InitMemImg(&w.SourceView, record->Width, record->Height, pitch, packed, StandardKind(), 0, 0, 0) < 0)
        return -1;
    w.Source = &w.SourceView;
    return 0;
}

}  // namespace

int IsSoftScreenMode() { return IsMemImgScreenActiveUnlocked(); }

MEMIMG *SoftDrawDestMemImg()
{
    // While the mask is active the draw goes into the mask screen first.
    MEMIMG *image = DrawStateBlock.MaskActive && QueryMaskMemImgUnlocked() ? QueryMaskMemImgUnlocked()
                                                                          : DrawTargetState.Image;
    return image && image->Marker == MEMIMG_MARKER && HasPixelsMemImg(image) ? image : NULL;
}

MEMIMG *Surface2DRecordMemImg(const Surface2DRecord *record, MEMIMG *view)
{
    if (!record) return NULL;
    ImageSurfaceRecord *s = FindImageSurface(record->ImageSurface);
    if (!s || !s->MemImgFlag || s->Image.Marker != MEMIMG_MARKER || !HasPixelsMemImg(&s->Image)) return NULL;
    if (record->ImageX == 0 && record->ImageY == 0 && record->Width == s->Image.Width &&
        record->Height == s->Image.Height)
        return &s->Image;
    MakeViewMemImg(view, &s->Image, record->ImageX, record->ImageY, record->Width, record->Height);
    return view->Width > 0 && view->Height > 0 ? view : NULL;
}

namespace {

int SoftFillBoxInt(int x1, int y1, int x2, int y2, int colour) { return SoftFillBox(x1, y1, x2, y2, (unsigned)colour); }
int SoftLineInt(int x1, int y1, int x2, int y2, int colour) { return SoftLine(x1, y1, x2, y2, (unsigned)colour); }
int SoftFrameBoxInt(int x1, int y1, int x2, int y2, int colour) { return SoftFrameBox(x1, y1, x2, y2, (unsigned)colour); }
int SoftTriangleInt(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill)
{
    return SoftTriangle(x1, y1, x2, y2, x3, y3, (unsigned)colour, fill);
}
int SoftPixelInt(int x, int y, int colour) { return SoftPixel(x, y, (unsigned)colour); }
int SoftCircleInt(int x, int y, int r, int colour, int fill) { return SoftCircle(x, y, r, (unsigned)colour, fill); }
int SoftEllipseInt(int x, int y, int rx, int ry, int colour, int fill)
{
    return SoftEllipse(x, y, rx, ry, (unsigned)colour, fill);
}

}  // namespace

namespace {

// A texture graph's target: the surface of its first tile's texture at the tile's place in it.
int SelectTextureTarget(GraphRecord *graph)
{
    DrawTargetStateRecord &t = DrawTargetState;
    Surface3DRecord *tile = FindSurface3DRecord(graph->SurfaceData[0]);
    ImageSurfaceRecord *s = tile ? FindImageSurface(tile->ImageSurface) : NULL;
    if (!s) return -1;
    t.Surface = s->Surface;
    t.ZImage = NULL;
    t.OffsetX = tile->U;
    t.OffsetY = tile->V;
    const ImageColorFormat *format = QueryImageSurfaceColorFormat(s->FormatIndex);
    t.Format = format && !IsSameColorFormat(format, GetScreenColorFormatUnlocked()) ? format : NULL;
    OnSurface3DDrawTarget(graph);
    return 0;
}

int SelectGraphTarget(int screen)
{
    DrawTargetStateRecord &t = DrawTargetState;
    GraphRecord *graph = FindGraphRecordUnlocked(screen);
    if (!graph || !graph->Flags.DrawValid) return -1;
    t.Surface = NULL;
    t.OffsetX = t.OffsetY = 0;
    // A graph whose surfaces are not made yet has nothing to draw into.
    if (graph->SurfaceDataCount < 1) return 0;
    if (graph->Flags.TextureFlag) return SelectTextureTarget(graph);
    Surface2DRecord *r = FindSurface2D(graph->SurfaceData[0]);
    ImageSurfaceRecord *s = r ? FindImageSurface(r->ImageSurface) : NULL;
    if (!s) return -1;
    if (s->MemImgFlag) {
        t.Image = Surface2DRecordMemImg(r, &TargetView);
    } else {
        t.Surface = s->Surface;
        t.OffsetX = r->ImageX;
        t.OffsetY = r->ImageY;
    }
    t.ZImage = s->ZImage.Marker == MEMIMG_MARKER && HasPixelsMemImg(&s->ZImage) ? &s->ZImage : NULL;
    return 0;
}

// Copies to the window go through the clipper; drawing straight onto the front must not, so the
// primary holds the clipper only while another screen is the target.
void SwitchPrimaryClipper(int front)
{
    IDirectDrawSurface7 *primary = ScreenSurfaces.Primary;
    if (!primary) return;
    if (!IsWindowedModeUnlocked() && !DdDevice.GdiCompatibleRequested && !WndSettings.MenuInUse) return;
    IDirectDrawClipper *attached = NULL;
    if (SUCCEEDED(primary->GetClipper(&attached)) && attached) attached->Release();
    IDirectDrawClipper *wanted = front ? NULL : DdDevice.Clipper;
    if (attached != wanted) primary->SetClipper(wanted);
}

}  // namespace

int SelectRenderTarget(int screen)
{
    // The 3-D device hands shapes it cannot draw on the new target to the software draws.
    static const D3DSoftShapeOps softShapes = {SoftFillBoxInt, SoftLineInt,   SoftFrameBoxInt, SoftTriangleInt,
                                               SoftPixelInt,   SoftCircleInt, SoftEllipseInt};
    SetD3DSoftShapeOps(&softShapes);
    DrawTargetStateRecord &t = DrawTargetState;
    t.Image = NULL;
    t.Format = NULL;
    int front = screen == DRAW_SCREEN_FRONT;
    if (front || screen == DRAW_SCREEN_BACK) {
        t.Surface = front ? ScreenSurfaces.Primary : ScreenSurfaces.Back;
        t.OffsetX = t.OffsetY = 0;
        if (ScreenSurfaces.MemImgsMade) t.Image = front ? &ScreenSurfaces.FrontMemImg : &ScreenSurfaces.BackMemImg;
        // The front screen has no depth image in either kind of screens.
        MEMIMG *z = &ScreenSurfaces.ZMemImg;
        t.ZImage = !front && z->Marker == MEMIMG_MARKER && HasPixelsMemImg(z) ? z : NULL;
    } else if (SelectGraphTarget(screen) != 0) {
        return -1;
    }
    SwitchPrimaryClipper(front);
    DrawStateBlock.DrawTargetInVideoMemory = SurfaceInVideoMemory(t.Surface);
    return 0;
}

void PrepareSurfaceDraw()
{
    FlushD3DBatchUnlocked();
    if (GetSync3DBeforeDraw2DUnlocked()) EndCurrentD3DScene();
}

int BeginSurfaceSoftDraw(const Surface2DRecord *srcRecord, int plainCopyAllowed, const RECT *srcRect,
                         const RECT *destRect, int rawWriteOk, unsigned int *colourA, unsigned int *colourB)
{
    if (IsSoftScreenMode()) return 0;
    SoftDrawWorkRecord &w = SoftDrawWork;
    w.DestLocked = w.SourceLocked = w.ThroughWork1 = w.ThroughWork2 = 0;
    w.ClipNarrowed = 0;
    w.Source = NULL;
    w.Dest = NULL;
    const DrawStateRecord &ds = DrawStateBlock;
    IDirectDrawSurface7 *destSurface = DrawTargetState.Surface;
    int offsetX = DrawTargetState.OffsetX + ds.DrawTargetArea.left, offsetY = DrawTargetState.OffsetY + ds.DrawTargetArea.top;
    if (ds.MaskActive) {
        // The mask surface lies over the draw screen at its origin; a plain copy there could not
        // be cut to its edges, so masked draws always take the software path.
        destSurface = QueryMaskSurfaceUnlocked();
        offsetX = offsetY = 0;
        plainCopyAllowed = 0;
    }
    ImageSurfaceRecord *src = srcRecord ? FindImageSurface(srcRecord->ImageSurface) : NULL;
    if (srcRecord && !src) return -1;

    int blending = (ds.Soft.BlendKind == BLEND_KIND_ALPHA && ds.Soft.BlendLevel != 255) ||
                   (ds.Soft.BlendKind != BLEND_KIND_NONE && ds.Soft.BlendKind != BLEND_KIND_ALPHA) ||
                   (src && src->Flags.AlphaChFlag) || ds.BlendMaskGraph != -1;
    int tint = (ds.Soft.TintColor & 0xFFFFFF) != 0xFFFFFF;
    int destVideo = !ds.MaskActive && ds.DrawTargetInVideoMemory;

    // A target in a layout of its own (a texture) takes no plain copy from surfaces in the
    // screen's layout, nor the screen-format work surface.
    const ImageColorFormat *destFormat = ds.MaskActive ? NULL : DrawTargetState.Format;
    if (plainCopyAllowed && src && !blending && !tint && !src->MemImgFlag && src->Surface && destSurface && srcRect &&
        destRect && !destFormat && (destVideo ? !src->Flags.SystemMemoryFlag : src->Flags.SystemMemoryFlag)) {
        w.PendingBlt = 1;
        w.BltSource = src->Surface;
        w.BltSourceRect = *srcRect;
        OffsetRect(&w.BltSourceRect, srcRecord->ImageX, srcRecord->ImageY);
        w.BltDest = destSurface;
        w.BltDestRect = *destRect;
        OffsetRect(&w.BltDestRect, offsetX, offsetY);
        return 0;
    }
    w.PendingBlt = 0;
    w.DestConverted = 0;
    w.DestFormat = destFormat ? destFormat : GetScreenColorFormatUnlocked();
    // The display's pixels are converted for the renderer when they are not in its standard
    // layout (RGB555 and the other layouts besides RGB565 and XRGB8888).
    const ImageColorFormat *screen = GetScreenColorFormatUnlocked(), *standard = StandardFormat();
    int screenConvert = screen->ColorBitDepth != standard->ColorBitDepth || screen->RedMask != standard->RedMask ||
                        screen->GreenMask != standard->GreenMask || screen->BlueMask != standard->BlueMask;
    w.Convert = destFormat ? !IsSameColorFormat(destFormat, StandardFormat()) : screenConvert;
    RECT clipped = *destRect;
    RECT clip = {ds.Soft.ClipRect[0], ds.Soft.ClipRect[1], ds.Soft.ClipRect[2], ds.Soft.ClipRect[3]};
    ClipRectToRect(&clipped, &clip);
    if (ds.MaskActive) {
        RECT maskScreen = {0, 0, MaskScreen.Width, MaskScreen.Height};
        ClipRectToRect(&clipped, &maskScreen);
    }
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return -1;
    w.ClippedRect = clipped;

    MEMIMG *ownImage = SoftDrawDestMemImg();
    if (!ds.MaskActive && ownImage) {
        w.Dest = ownImage;
    } else {
        if (!destSurface) return -1;
        int bytes = (w.DestFormat->ColorBitDepth + 7) / 8;
        int width = clipped.right - clipped.left, height = clipped.bottom - clipped.top;
        w.TargetSurface = destSurface;
        w.TargetRect = clipped;
        OffsetRect(&w.TargetRect, offsetX, offsetY);
        // Raw screen values may go straight into a screen surface when nothing works on them:
        // blending and tint read the channels in the standard layout, and another target layout
        // never takes them raw.
        int convertDest = w.Convert && (blending || tint || !rawWriteOk || destFormat);
        // Pixels are converted in place, which needs the standard layout's pixel size (a raw
        // write, such as text on an 8-bit display, converts nothing).
        if (convertDest && bytes != StandardBytes()) return -1;
        w.ThroughWork1 = !destFormat && ((destVideo && blending) || convertDest) &&
                         WorkSurfaceFits(ScreenSurfaces.Work1, width, height);
        DDSURFACEDESC2 desc;
        if (w.ThroughWork1) {
            w.DestLockSurface = ScreenSurfaces.Work1;
            SetRect(&w.DestLockRect, 0, 0, width, height);
            if (TransferSurfaceRectUnlocked(w.DestLockSurface, destSurface, 0, 0, &w.TargetRect, -1) != 0) return -1;
        } else {
            w.DestLockSurface = destSurface;
            w.DestLockRect = w.TargetRect;
        }
        if (LockRect(w.DestLockSurface, &w.DestLockRect, &desc, DDLOCK_WAIT) != 0) return -1;
        w.DestLocked = 1;
        if (convertDest) {
            ConvertLocked(w.DestFormat, desc.lpSurface, (int)desc.lPitch, width, height, 1);
            w.DestConverted = 1;
            if (colourA) ConvertSoftColour(colourA);
            if (colourB) ConvertSoftColour(colourB);
        }
        memset(&w.DestView, 0, sizeof(w.DestView));
        w.DestView.Pixels = (unsigned char *)desc.lpSurface - clipped.left * bytes - clipped.top * (int)desc.lPitch;
        if (InitMemImg(&w.DestView, ds.DrawScreenSize[0], ds.DrawScreenSize[1], (int)desc.lPitch, 0, StandardKind(), 0,
                       0, 0) < 0) {
            UnlockAll();
            return -1;
        }
        w.Dest = &w.DestView;
    }
    if (srcRecord && PrepareSource(srcRecord, srcRect, screenConvert) != 0) {
        UnlockAll();
        return -1;
    }
    // The working view spans the whole draw screen but only the locked rectangle is backed by
    // the lock: nothing may be written outside it.
    if (w.DestLocked) {
        memcpy(w.SavedClip, DrawStateBlock.Soft.ClipRect, sizeof(w.SavedClip));
        int *c = DrawStateBlock.Soft.ClipRect;
        c[0] = clipped.left;
        c[1] = clipped.top;
        c[2] = clipped.right;
        c[3] = clipped.bottom;
        w.ClipNarrowed = 1;
    }
    return 0;
}

int EndSurfaceSoftDraw()
{
    if (IsSoftScreenMode()) return 0;
    SoftDrawWorkRecord &w = SoftDrawWork;
    RestoreClip();
    if (w.DestLocked && w.DestConverted) {
        const MEMIMG &v = w.DestView;
        const RECT &c = w.ClippedRect;
        int bytes = StandardBytes();
        ConvertLocked(w.DestFormat, v.Pixels + c.left * bytes + c.top * v.Pitch, v.Pitch, c.right - c.left, c.bottom - c.top, 0);
    }
    int wasWork1 = w.DestLocked && w.ThroughWork1;
    UnlockAll();
    if (wasWork1) {
        RECT back = {0, 0, w.ClippedRect.right - w.ClippedRect.left, w.ClippedRect.bottom - w.ClippedRect.top};
        TransferSurfaceRectUnlocked(w.TargetSurface, ScreenSurfaces.Work1, w.TargetRect.left, w.TargetRect.top, &back, -1);
    }
    if (w.DestView.Marker == MEMIMG_MARKER) FreeMemImg(&w.DestView);
    if (w.SourceView.Marker == MEMIMG_MARKER) FreeMemImg(&w.SourceView);
    w.ThroughWork1 = w.ThroughWork2 = w.DestConverted = 0;
    return 0;
}

namespace {

// The layout a screen colour value is converted from to suit dest; null when it suits as it is.
const ImageColorFormat *ColourValueFormatFor(const MEMIMG *dest)
{
    if (!dest || dest == &SoftDrawWork.DestView || !dest->ColorFormat) return NULL;
    // Colour values are in the screen images' layout on memory-image screens, else the display's.
    const ImageColorFormat *from = IsSoftScreenMode() && ScreenSurfaces.MemImgsMade
                                       ? ScreenSurfaces.BackMemImg.ColorFormat
                                       : GetScreenColorFormatUnlocked();
    const ImageColorFormat *to = dest->ColorFormat;
    if (!from || (to->ColorBitDepth == from->ColorBitDepth && to->RedMask == from->RedMask &&
                  to->GreenMask == from->GreenMask && to->BlueMask == from->BlueMask))
        return NULL;
    return from;
}

}  // namespace

int SoftTargetConverts(const MEMIMG *dest) { return ColourValueFormatFor(dest) != NULL; }

unsigned int SoftTargetColour(const MEMIMG *dest, unsigned int colour)
{
    const ImageColorFormat *from = ColourValueFormatFor(dest);
    return from ? ConvertPixelValue(dest->ColorFormat, from, colour) : colour;
}

int SoftSourceFits(const MEMIMG *dest, const MEMIMG *src) { return !src || (dest && src->Kind == dest->Kind); }

void ConvertSoftColour(unsigned int *colour)
{
    if (SoftDrawWork.DestLocked && SoftDrawWork.DestConverted)
        *colour = ConvertPixelValue(StandardFormat(), GetScreenColorFormatUnlocked(), *colour);
}

int IssuePendingBlt(int trans)
{
    SoftDrawWorkRecord &w = SoftDrawWork;
    if (!w.PendingBlt) return 0;
    w.PendingBlt = 0;
    DWORD flags = (trans ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY) | DDBLTFAST_WAIT;
    HRESULT hr = w.BltDest->BltFast(w.BltDestRect.left, w.BltDestRect.top, w.BltSource, &w.BltSourceRect, flags);
    return FAILED(hr) ? -1 : 0;
}

namespace {

// The weights read from a blend graph that is not a graph made for blending, for one draw.
MEMIMG BlendMaskScratch;

// Fills the scratch mask from pixels of the given layout, taking each pixel's red channel as a
// graph made for blending holds it.
MEMIMG *FillBlendMaskScratch(const void *pixels, int pitch, const ImageColorFormat *format, int width, int height)
{
    if (InitMemImg(&BlendMaskScratch, width, height, -1, 0, MEMIMG_KIND_MONO8, 0, 0, 0) < 0) return NULL;
    RECT all = {0, 0, width, height};
    TransferPixels(BlendMaskScratch.Pixels, BlendMaskScratch.Pitch, BlendMaskScratch.ColorFormat, pixels, pitch, format,
                   NULL, 0, NULL, 0, 0, &all, 0, 0, 0, 0, 1, 1, 0);
    return &BlendMaskScratch;
}

}  // namespace

MEMIMG *GetBlendMaskMemImg()
{
    ReleaseBlendMaskMemImg();
    int handle = DrawStateBlock.BlendMaskGraph;
    if (handle == -1) return NULL;
    GraphRecord *graph = FindGraphRecordUnlocked(handle);
    if (!graph || graph->Flags.TextureFlag || graph->SurfaceDataCount < 1) return NULL;
    Surface2DRecord *r = FindSurface2D(graph->SurfaceData[0]);
    ImageSurfaceRecord *s = r ? FindImageSurface(r->ImageSurface) : NULL;
    if (!s || r->Width < 1 || r->Height < 1) return NULL;
    if (s->MemImgFlag) {
        MEMIMG &m = s->Image;
        if (m.Marker != MEMIMG_MARKER || !HasPixelsMemImg(&m)) return NULL;
        if (m.Kind == MEMIMG_KIND_MONO8) return &m;
        // Another graph in a memory image: the weights are read from its pixels.
        if ((m.Kind != MEMIMG_KIND_16 && m.Kind != MEMIMG_KIND_32) || m.Paletted || !m.ColorFormat) return NULL;
        int bytes = m.Kind == MEMIMG_KIND_16 ? 2 : 4;
        const unsigned char *corner = m.Pixels + (size_t)r->ImageY * m.Pitch + (size_t)r->ImageX * bytes;
        return FillBlendMaskScratch(corner, m.Pitch, m.ColorFormat, r->Width, r->Height);
    }
    // A graph in a DirectDraw surface: its pixels are read through a lock, as on memory-image
    // screens, so that both screen modes blend alike.
    if (!s->Surface) return NULL;
    RECT rect = {r->ImageX, r->ImageY, r->ImageX + r->Width, r->ImageY + r->Height};
    DDSURFACEDESC2 desc;
    if (LockRect(s->Surface, &rect, &desc, DDLOCK_WAIT | DDLOCK_READONLY) != 0) return NULL;
    MEMIMG *mask = FillBlendMaskScratch(desc.lpSurface, (int)desc.lPitch, GetScreenColorFormatUnlocked(), r->Width,
                                        r->Height);
    s->Surface->Unlock(&rect);
    return mask;
}

void ReleaseBlendMaskMemImg()
{
    if (BlendMaskScratch.Marker == MEMIMG_MARKER) FreeMemImg(&BlendMaskScratch);
    memset(&BlendMaskScratch, 0, sizeof(BlendMaskScratch));
}

int FlushFrontMemImgRect(const RECT *rect)
{
    if (!IsSoftScreenMode() || !ScreenSurfaces.Primary || !rect) return -1;
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    RECT r = *rect;
    RECT screen = {0, 0, width, height};
    ClipRectToRect(&r, &screen);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    RECT moved = r;
    if (IsWindowedModeUnlocked()) {
        POINT corner = {0, 0};
        ClientToScreen(WndSettings.MainWindow, &corner);
        OffsetRect(&moved, corner.x, corner.y);
        // Only the part on the desktop can be locked.
        RECT desktop = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
        desktop.right = desktop.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        desktop.bottom = desktop.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
        RECT before = moved;
        ClipRectToRect(&moved, &desktop);
        if (moved.right <= moved.left || moved.bottom <= moved.top) return 0;
        OffsetRect(&r, moved.left - before.left, moved.top - before.top);
        r.right = r.left + (moved.right - moved.left);
        r.bottom = r.top + (moved.bottom - moved.top);
    }
    DDSURFACEDESC2 desc;
    if (LockRect(ScreenSurfaces.Primary, &moved, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY) != 0) return -1;
    GraphImage target;
    memset(&target, 0, sizeof(target));
    target.Width = r.right - r.left;
    target.Height = r.bottom - r.top;
    target.Pitch = (int)desc.lPitch;
    target.Pixels = desc.lpSurface;
    target.ColorFormat = *GetScreenColorFormatUnlocked();
    BltMemImgToGraphImage(&target, &ScreenSurfaces.FrontMemImg, r.left, r.top, target.Width, target.Height, 0, 0, 0, 0);
    ScreenSurfaces.Primary->Unlock(&moved);
    return 0;
}

int SyncFrontMemImgFromPrimary()
{
    if (!IsSoftScreenMode() || !ScreenSurfaces.FrontMemImgStale || !ScreenSurfaces.Primary) return 0;
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    RECT area = {0, 0, width, height};
    if (IsWindowedModeUnlocked()) {
        POINT corner = {0, 0};
        ClientToScreen(WndSettings.MainWindow, &corner);
        OffsetRect(&area, corner.x, corner.y);
    }
    DDSURFACEDESC2 desc;
    if (LockRect(ScreenSurfaces.Primary, &area, &desc, DDLOCK_WAIT | DDLOCK_READONLY) != 0) return -1;
    MEMIMG &front = ScreenSurfaces.FrontMemImg;
    RECT all = {0, 0, width, height};
    TransferPixels(front.Pixels, front.Pitch, front.ColorFormat, desc.lpSurface, (int)desc.lPitch,
                   GetScreenColorFormatUnlocked(), NULL, 0, NULL, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0);
    ScreenSurfaces.Primary->Unlock(&area);
    ScreenSurfaces.FrontMemImgStale = 0;
    return 0;
}

namespace {

// The draw target as the masked draw sees it: an image over the target's memory image when it has
// one with pixels, else its DirectDraw surface with the draw screen's place in it (the client
// area's corner for the front screen of a window). False when there is neither.
bool MaskTargetOf(MaskDrawTarget *target, GraphImage *image)
{
    memset(target, 0, sizeof(*target));
    const MEMIMG *m = DrawTargetState.Image;
    if (m && m->Marker == MEMIMG_MARKER && HasPixelsMemImg(m) && m->ColorFormat) {
        memset(image, 0, sizeof(*image));
        image->ColorFormat = *m->ColorFormat;
        image->Width = m->Width;
        image->Height = m->Height;
        image->Pitch = m->Pitch;
        image->Pixels = m->Pixels;
        target->Image = image;
        return true;
    }
    if (!DrawTargetState.Surface) return false;
    target->Surface = DrawTargetState.Surface;
    target->Format = DrawTargetState.Format;
    target->OffsetX = DrawTargetState.OffsetX;
    target->OffsetY = DrawTargetState.OffsetY;
    if (target->Surface == ScreenSurfaces.Primary && IsWindowedModeUnlocked()) {
        POINT corner = {0, 0};
        ClientToScreen(WndSettings.MainWindow, &corner);
        target->OffsetX += corner.x;
        target->OffsetY += corner.y;
    }
    return true;
}

int RunMaskPass(int (*pass)(const RECT *, const MaskDrawTarget *), int x1, int y1, int x2, int y2)
{
    RECT rect = {x1, y1, x2, y2};
    MaskDrawTarget target;
    GraphImage image;
    if (MaskTargetOf(&target, &image)) pass(&rect, &target);
    return 0;
}

}  // namespace

int BeginMaskDraw2D(int x1, int y1, int x2, int y2) { return RunMaskPass(BeginMaskedDraw, x1, y1, x2, y2); }
int EndMaskDraw2D(int x1, int y1, int x2, int y2) { return RunMaskPass(EndMaskedDraw, x1, y1, x2, y2); }
