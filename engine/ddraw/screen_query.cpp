#include "ddraw/screen_query.h"

#include <string.h>

#include "core/log.h"
#include "core/message_pump.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/display_state.h"
#include "ddraw/graph_palette.h"
#include "ddraw/screen_bmp.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/surface_2d.h"
#include "image/color_format.h"
#include "memimg/memimg.h"

// Where the draw screen's pixels are: a DirectDraw surface to lock or a memory image, and the
// place of draw coordinate (0, 0) in it.
struct ScreenSource {
    IDirectDrawSurface7 *Surface;
    MEMIMG *Image;
    int OffsetX, OffsetY;
    // Filled by OpenScreenSource.
    unsigned char *Base;
    int Pitch;
    int Width, Height;  // of what is locked or of the image
    const ImageColorFormat *Format;
    ImageColorFormat PaletteFormat;  // an 8-bit format carrying a palettised image's palette
};

// Finds the draw screen's pixels; -1 for a texture graph or a screen that is not there.
static int FindScreenSource(ScreenSource *src)
{
    memset(src, 0, sizeof(*src));
    int screen = DrawStateBlock.CurrentDrawScreen;
    if (screen == DRAW_SCREEN_FRONT || screen == DRAW_SCREEN_BACK) {
        if (ScreenSurfaces.MemImgsMade) {
            src->Image = screen == DRAW_SCREEN_BACK ? &ScreenSurfaces.BackMemImg : &ScreenSurfaces.FrontMemImg;
        } else {
            src->Surface = screen == DRAW_SCREEN_BACK ? ScreenSurfaces.Back : ScreenSurfaces.Primary;
            src->OffsetX = DrawStateBlock.DrawTargetArea.left;
            src->OffsetY = DrawStateBlock.DrawTargetArea.top;
        }
    } else {
        GraphRecord *graph = FindGraphRecordUnlocked(screen);
        if (!graph || graph->Flags.TextureFlag || graph->SurfaceDataCount < 1) return -1;
        Surface2DRecord *part = FindSurface2D(graph->SurfaceData[0]);
        ImageSurfaceRecord *image = part ? FindImageSurface(part->ImageSurface) : NULL;
        if (!image) return -1;
        if (image->MemImgFlag)
            src->Image = &image->Image;
        else
            src->Surface = image->Surface;
        src->OffsetX = part->ImageX;
        src->OffsetY = part->ImageY;
    }
    if (src->Image) return src->Image->Marker == MEMIMG_MARKER && src->Image->Pixels ? 0 : -1;
    return src->Surface ? 0 : -1;
}

// Locks (read-only unless writable) or points at the pixels; 0 or -1.
static int OpenScreenSource(ScreenSource *src, int writable = 0)
{
    if (src->Image) {
        MEMIMG *m = src->Image;
        src->Base = m->Pixels;
        src->Pitch = m->Pitch;
        src->Width = m->Width;
        src->Height = m->Height;
        src->Format = m->ColorFormat;
        if (m->Paletted) {
            // Index pixels: the format carries the image's own palette for the file and the reader.
            SetPalette8ColorFormat(&src->PaletteFormat);
            int kind = m->Kind == MEMIMG_KIND_32 ? 1 : 0;
            const ImageColorFormat *entryFormat = StandardColorFormat(kind, m->Alpha, 0);
            for (int i = 0; i < 256; i++) {
                unsigned int v = kind ? m->WorkingPalette[i] : ((const uint16_t *)m->WorkingPalette)[i];
                int r, g, b;
                UnpackColorForFormat(entryFormat, v, &r, &g, &b, NULL);
                src->PaletteFormat.Palette[i] = {(uint8_t)b, (uint8_t)g, (uint8_t)r, 0};
            }
            src->Format = &src->PaletteFormat;
        }
        return src->Format ? 0 : -1;
    }
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (src->Surface->Lock(NULL, &desc, DDLOCK_WAIT | (writable ? 0 : DDLOCK_READONLY), NULL) != DD_OK) return -1;
    src->Base = (unsigned char *)desc.lpSurface;
    src->Pitch = (int)desc.lPitch;
    src->Width = (int)desc.dwWidth;
    src->Height = (int)desc.dwHeight;
    src->Format = &DisplayState.ScreenColorFormat;
    return 0;
}

static void CloseScreenSource(ScreenSource *src)
{
    if (src->Surface && src->Base) src->Surface->Unlock(NULL);
    src->Base = NULL;
}

// Every reader of the screen first brings 3-D drawing to an end.
static void SettleDrawing()
{
    WaitUntilActive();
    if (DdDevice.Sync3DBeforeDraw2D) EndCurrentD3DScene();
    FlushD3DBatchUnlocked();
}

static unsigned int LoadPixel(const unsigned char *p, int bytes)
{
    switch (bytes) {
    case 1: return *p;
    case 2: return p[0] | (p[1] << 8);
    case 4: return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
    default: return 0;
    }
}

int GetScreenPixelUnlocked(int x, int y)
{
    if (!DdDevice.DirectDraw) return -1;
    if (x < 0 || y < 0 || x >= DrawStateBlock.DrawScreenSize[0] || y >= DrawStateBlock.DrawScreenSize[1]) return -1;
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    SettleDrawing();
    ScreenSource src;
    if (FindScreenSource(&src) != 0 || OpenScreenSource(&src) != 0) return 0;
    int px = x + src.OffsetX, py = y + src.OffsetY;
    unsigned int value = 0;
    const ImageColorFormat *from = src.Format;
    int bits = from->ColorBitDepth;
    // A window partly off the desktop puts client points outside the primary: nothing is read there.
    int inside = px >= 0 && py >= 0 && px < src.Width && py < src.Height;
    if (inside && (bits == 8 || bits == 16 || bits == 32)) {
        value = LoadPixel(src.Base + (size_t)py * src.Pitch + (size_t)px * (bits / 8), bits / 8);
    }
    ImageColorFormat converted;
    if (inside && bits == 8) {
        // Only a palettised memory image has a palette to look the index up in.
        if (!src.Image || !src.Image->Paletted) {
            CloseScreenSource(&src);
            return 0;
        }
        const ColorPaletteEntry &e = from->Palette[value & 0xFF];
        SetXrgb8888ColorFormat(&converted);
        value = ((unsigned int)e.Red << 16) | ((unsigned int)e.Green << 8) | e.Blue;
        from = &converted;
    }
    CloseScreenSource(&src);
    if (!inside || (bits != 8 && bits != 16 && bits != 32)) return 0;
    const ImageColorFormat *to = &DisplayState.ScreenColorFormat;
    int requested = GetScreenColorBitsUnlocked();
    if (IsMemImgScreenActiveUnlocked() && requested != DisplayState.DisplayColorBits)
        to = StandardColorFormat(requested == 16 ? 0 : 1, 0, 0);
    return (int)ConvertPixelValue(to, from, value);
}

// The one draw-screen lock that LockDrawScreenImage hands out.
static ScreenSource HeldScreenLock;

int LockDrawScreenImage(GraphImage *view)
{
    memset(view, 0, sizeof(*view));
    if (HeldScreenLock.Base || DrawStateBlock.ScreenLockedFlag) return -1;
    SettleDrawing();
    ScreenSource src;
    if (FindScreenSource(&src) != 0 || OpenScreenSource(&src, 1) != 0) return -1;
    int bytes = src.Format->PixelByte;
    int width = DrawStateBlock.DrawScreenSize[0], height = DrawStateBlock.DrawScreenSize[1];
    if (width > src.Width - src.OffsetX) width = src.Width - src.OffsetX;
    if (height > src.Height - src.OffsetY) height = src.Height - src.OffsetY;
    if (width <= 0 || height <= 0 || src.OffsetX < 0 || src.OffsetY < 0) {
        CloseScreenSource(&src);
        return -1;
    }
    HeldScreenLock = src;
    view->ColorFormat = *src.Format;
    view->Width = width;
    view->Height = height;
    view->Pitch = src.Pitch;
    view->Pixels = src.Base + (size_t)src.OffsetY * src.Pitch + (size_t)src.OffsetX * bytes;
    return 0;
}

void UnlockDrawScreenImage() { CloseScreenSource(&HeldScreenLock); }

int SaveScreenRectBmpUnlocked(int x1, int y1, int x2, int y2, const char *fileName)
{
    if (!DdDevice.DirectDraw || !fileName) return -1;
    SettleDrawing();
    const int *clip = DrawStateBlock.Soft.ClipRect;
    RECT r = {x1 > clip[0] ? x1 : clip[0], y1 > clip[1] ? y1 : clip[1], x2 < clip[2] ? x2 : clip[2],
              y2 < clip[3] ? y2 : clip[3]};
    if (r.right <= r.left || r.bottom <= r.top) return -1;
    ScreenSource src;
    if (FindScreenSource(&src) != 0) return -1;
    if (OpenScreenSource(&src) != 0) return WriteLog("作業用サーフェスのロックに失敗しました\n");
    int left = r.left + src.OffsetX, top = r.top + src.OffsetY;
    int width = r.right - r.left, height = r.bottom - r.top;
    int result = -1;
    // The rectangle must lie in what was locked (a window may stand partly off the desktop).
    if (left >= 0 && top >= 0 && left + width <= src.Width && top + height <= src.Height) {
        int bytes = src.Format->PixelByte;
        PALETTEENTRY palette[256];
        const PALETTEENTRY *entries = NULL;
        if (src.Format->ColorBitDepth == 8) {
            if (src.Image) {
                // A palettised memory image is saved with its own palette.
                for (int i = 0; i < 256; i++) {
                    const ColorPaletteEntry &e = src.Format->Palette[i];
                    palette[i] = {e.Red, e.Green, e.Blue, 0};
                }
            } else {
                memcpy(palette, DisplayState.ScreenPaletteCache, sizeof(palette));
            }
            entries = palette;
        }
        result = WriteScreenBmpFile(fileName, src.Base + (size_t)top * src.Pitch + (size_t)left * bytes, src.Pitch,
                                    width, height, src.Format, entries);
    }
    CloseScreenSource(&src);
    return result;
}

// The DirectDraw surface of the draw screen, null when it has none (a texture or memory image).
IDirectDrawSurface7 *GetDrawTargetSurfaceUnlocked()
{
    ScreenSource src;
    if (FindScreenSource(&src) != 0) return NULL;
    return src.Surface;
}

HDC GetDrawTargetDCUnlocked()
{
    if (!DdDevice.DirectDraw || DrawStateBlock.ScreenLockedFlag) return 0;
    IDirectDrawSurface7 *surface = GetDrawTargetSurfaceUnlocked();
    if (!surface) return 0;
    // What the device still queues lies under whatever the program draws through the context:
    // it is drawn now and the scene ended, whatever Sync3DBeforeDraw2D says.
    FlushD3DBatchUnlocked();
    EndCurrentD3DScene();
    HDC dc = 0;
    if (surface->GetDC(&dc) != DD_OK) return 0;
    return dc;
}

int ReleaseDrawTargetDCUnlocked(HDC dc)
{
    if (!DdDevice.DirectDraw) return -1;
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    IDirectDrawSurface7 *surface = GetDrawTargetSurfaceUnlocked();
    if (!surface || surface->ReleaseDC(dc) != DD_OK) return -1;
    return 0;
}

int IsScreenInVideoMemoryUnlocked(int target)
{
    if (!DdDevice.DirectDraw) return -1;
    if (target == DRAW_SCREEN_FRONT) return 1;
    if (target == DRAW_SCREEN_WORK) return 0;
    if (target == DRAW_SCREEN_BACK) return DisplayState.MemImgScreenMode ? 0 : 1;
    Surface2DRecord *part = FindSurface2D(target);
    ImageSurfaceRecord *image = part ? FindImageSurface(part->ImageSurface) : NULL;
    if (!image) return -1;
    return image->Flags.SystemMemoryFlag ? 0 : 1;
}

int IsDrawTargetWindowPrimaryUnlocked()
{
    if (!WndSettings.Windowed || !ScreenSurfaces.Primary) return 0;
    return GetDrawTargetSurfaceUnlocked() == ScreenSurfaces.Primary ? 1 : 0;
}
