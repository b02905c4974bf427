// Copies of a rectangle of the draw screen into a texture graph. Drivers refuse different
// routes, so five methods are tried in a fixed order and the one that worked last is tried first
// next time, apart for graphs with and without alpha.
#include "d3d/d3d_services.h"

#include <string.h>

#include "core/log.h"
#include "ddraw/draw2d.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "image/color_format.h"

namespace {

// What every method shares: the source surface, its limits and origin, and the rectangle.
struct CaptureJob {
    IDirectDrawSurface7 *Source;
    int Left, Top, Right, Bottom;
    int LimitW, LimitH, OriginX, OriginY;
    GraphRecord *Graph;
    int Flag;
};

// A tile's share of the capture: the screen rectangle it reads and where it writes.
struct TilePart {
    Surface3DRecord *Tile;
    ImageSurfaceRecord *Image;
    RECT Screen;  // in source-surface coordinates
    int U, V, W, H;
};

int FrontInWindow(const CaptureJob &j)
{
    return j.Flag == 0 && D3DState.WindowMode && DrawStateBlock.CurrentDrawScreen == DRAW_SCREEN_FRONT;
}

int Accepts(const CaptureJob &j)
{
    return j.Source && j.Left >= 0 && j.Left < j.Right && j.Top >= 0 && j.Top < j.Bottom && j.Left <= j.LimitW &&
           j.Top <= j.LimitH && j.Graph->Width >= j.Right - j.Left && j.Graph->Height >= j.Bottom - j.Top;
}

// The part of tile i; 0 = skip it, 1 = use it, -1 = an invalid tile.
int PartOf(const CaptureJob &j, int i, TilePart *p)
{
    p->Tile = FindSurface3DRecord(j.Graph->SurfaceData[i]);
    p->Image = p->Tile ? FindImageSurface(p->Tile->ImageSurface) : NULL;
    if (!p->Image) return -1;
    int x = j.Left + p->Tile->X, y = j.Top + p->Tile->Y;
    if (x >= j.LimitW || y >= j.LimitH) return 0;
    int w = p->Tile->Width, h = p->Tile->Height;
    if (x + w > j.LimitW) w = j.LimitW - x;
    if (y + h > j.LimitH) h = j.LimitH - y;
    // Only the captured rectangle: a tile reaching past it keeps its other pixels.
    if (x + w > j.Right) w = j.Right - x;
    if (y + h > j.Bottom) h = j.Bottom - y;
    if (w <= 0 || h <= 0) return 0;
    p->Screen = {x + j.OriginX, y + j.OriginY, x + j.OriginX + w, y + j.OriginY + h};
    p->U = p->Tile->U;
    p->V = p->Tile->V;
    p->W = w;
    p->H = h;
    return 1;
}

const ImageColorFormat *TextureFormatOf(const ImageSurfaceRecord *is) { return QueryTextureKindColorFormatUnlocked(is->FormatIndex); }

// Walks the tiles; each gets body(part), whose -1 ends the walk.
template <class Body> int ForEachPart(const CaptureJob &j, Body body)
{
    for (int i = 0; i < j.Graph->SurfaceDataCount; i++) {
        TilePart p;
        int use = PartOf(j, i, &p);
        if (use < 0) return -1;
        if (!use) continue;
        p.Image->WriteCount++;
        if (body(p) < 0) return -1;
        ExtendTextureEdgesInPlace(p.Tile->ImageSurface, {p.U, p.V, p.U + p.W, p.V + p.H});
        RefillTileFrame(p.Tile);
        ApplyImageSurfaceColorKey(p.Tile->ImageSurface);
    }
    return 0;
}

int Function1(const CaptureJob &j)
{
    return ForEachPart(j, [&](TilePart &p) {
        RECT src = p.Screen;
        HRESULT hr = p.Image->Surface->BltFast(p.U, p.V, j.Source, &src, DDBLTFAST_NOCOLORKEY);
        if (FAILED(hr)) return WriteLogFormat("Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:%d", (int)hr);
        return 0;
    });
}

int Function2(const CaptureJob &j)
{
    HDC src = NULL;
    HRESULT hr = j.Source->GetDC(&src);
    if (FAILED(hr))
        return WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction2  ＤＣ取得に失敗しました  GetDC ReturnValue:%d", (int)hr);
    int result = ForEachPart(j, [&](TilePart &p) {
        HDC dst = NULL;
        HRESULT h = p.Image->Surface->GetDC(&dst);
        if (FAILED(h))
            return WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC ReturnValue:%d",
                                  (int)h);
        int ok = BitBlt(dst, p.U, p.V, p.W, p.H, src, p.Screen.left, p.Screen.top, SRCCOPY);
        DWORD error = ok ? 0 : GetLastError();
        h = p.Image->Surface->ReleaseDC(dst);
        if (!ok)
            return WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:%x",
                                  (unsigned)error);
        if (FAILED(h))
            return WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC ReturnValue:%d",
                                  (int)h);
        return 0;
    });
    j.Source->ReleaseDC(src);
    return result;
}

// Functions 3 and 4: a system-memory working texture filled by BitBlt, then moved into the tile
// either by a locked conversion (3) or by the device's Load (4).
int ViaWorkingTexture(const CaptureJob &j, int method)
{
    const char *name = method == 3 ? "Function3" : "Function4";
    HDC src = NULL;
    HRESULT hr = j.Source->GetDC(&src);
    if (FAILED(hr))
        return WriteLogFormat("Error  G_D3D_GetDrawScreenGraph%s 　ＤＣ取得に失敗しました  GetDC  ReturnValue:%d", name, (int)hr);
    int result = ForEachPart(j, [&](TilePart &p) {
        DDSURFACEDESC2 desc;
        memset(&desc, 0, sizeof(desc));
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = p.Image->Width;
        desc.dwHeight = p.Image->Height;
        desc.ddpfPixelFormat = *QueryTextureFormatEntryUnlocked(p.Image->FormatIndex);
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
        IDirectDrawSurface7 *work = NULL;
        IDirectDraw7 *dd = ImageSurfaceDirectDraw();
        HRESULT h = dd ? dd->CreateSurface(&desc, &work, NULL) : E_FAIL;
        if (FAILED(h))
            return WriteLogFormat("Error  G_D3D_GetDrawScreenGraph%s 　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:%d",
                                  name, (int)h);
        HDC dst = NULL;
        h = work->GetDC(&dst);
        if (FAILED(h)) {
            work->Release();
            return WriteLogFormat("Error  G_D3D_GetDrawScreenGraph%s 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:%d",
                                  name, (int)h);
        }
        int ok = BitBlt(dst, p.U, p.V, p.W, p.H, src, p.Screen.left, p.Screen.top, SRCCOPY);
        DWORD error = ok ? 0 : GetLastError();
        h = work->ReleaseDC(dst);
        if (!ok || FAILED(h)) {
            work->Release();
            if (!ok)
                return WriteLogFormat("Error  G_D3D_GetDrawScreenGraph%s 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:%x",
                                      name, (unsigned)error);
            return WriteLogFormat("Error  G_D3D_GetDrawScreenGraph%s 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:%d",
                                  name, (int)h);
        }
        // Only the tile's rectangle travels: cells sharing the texture keep their pixels.
        RECT cell = {p.U, p.V, p.U + p.W, p.V + p.H};
        int r = 0;
        if (method == 3) {
            DDSURFACEDESC2 a, b;
            memset(&a, 0, sizeof(a));
            a.dwSize = sizeof(a);
            b = a;
            h = p.Image->Surface->Lock(NULL, &a, DDLOCK_WAIT, NULL);
            if (FAILED(h)) {
                r = WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction3 　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d",
                                   (int)h);
            } else {
                h = work->Lock(NULL, &b, DDLOCK_WAIT, NULL);
                if (FAILED(h)) {
                    r = WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d",
                                       (int)h);
                } else {
                    const ImageColorFormat *f = TextureFormatOf(p.Image);
                    TransferPixels(a.lpSurface, (int)a.lPitch, f, b.lpSurface, (int)b.lPitch, f, NULL, 0, NULL, p.U, p.V,
                                   &cell, 0, f->AlphaMask != 0, p.Image->KeyColor, DrawStateBlock.UploadOption, 0, 0, 0);
                    work->Unlock(NULL);
                }
                p.Image->Surface->Unlock(NULL);
            }
        } else {
            IDirect3DDevice7 *dev = GetD3DDeviceUnlocked();
            POINT at = {p.U, p.V};
            h = dev ? dev->Load(p.Image->Surface, &at, work, &cell, 0) : E_FAIL;
            for (int tries = 1; h == DDERR_SURFACEBUSY && tries < 10; tries++) {
                p.Image->Surface->Restore();
                Sleep(1);
                h = dev->Load(p.Image->Surface, &at, work, &cell, 0);
            }
            if (FAILED(h)) {
                WriteLogFormat("hr:%d  W:%d  H:%d  FullMode:%d  Point x:%d y:%d   Rect top:%d bottom:%d left:%d right:%d", (int)h,
                               p.Image->Width, p.Image->Height, !D3DState.WindowMode, p.U, p.V, (int)cell.top,
                               (int)cell.bottom, (int)cell.left, (int)cell.right);
                const GraphCreateFlags &fl = j.Graph->Flags;
                WriteLogFormat("AlphaCh:%d  AlphaTest:%d  ColorBitDepth:%d", fl.AlphaChFlag, fl.AlphaTestFlag, fl.ColorBitDepth);
                r = WriteLogFormat("ScreenColor:%d  SizeX:%d  SizeY:%d  DrawPointX:%d  DrawPointY:%d  WndRect.left:%d  WndRect.top:%d  left:%d  top:%d",
                                   D3DState.ScreenBits, j.LimitW, j.LimitH, p.Tile->X, p.Tile->Y, j.OriginX, j.OriginY,
                                   j.Left, j.Top);
            }
        }
        work->Release();
        return r;
    });
    j.Source->ReleaseDC(src);
    return result;
}

int Function3(const CaptureJob &j) { return ViaWorkingTexture(j, 3); }
int Function4(const CaptureJob &j) { return ViaWorkingTexture(j, 4); }

// The colour format of a surface's pixels; -1 when it cannot be told.
int SourceColorFormat(IDirectDrawSurface7 *surface, ImageColorFormat *out)
{
    DDPIXELFORMAT pf;
    memset(&pf, 0, sizeof(pf));
    pf.dwSize = sizeof(pf);
    if (FAILED(surface->GetPixelFormat(&pf)) || !(pf.dwFlags & DDPF_RGB)) return -1;
    memset(out, 0, sizeof(*out));
    FillColorFormatFromPixelFormat(&pf, out);
    if (pf.dwFlags & DDPF_ALPHAPIXELS)
        MakeColorFormat(out, (int)pf.dwRGBBitCount, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask, pf.dwRGBAlphaBitMask);
    return 0;
}

int Function5(const CaptureJob &j)
{
    if (FrontInWindow(j)) return -1;
    // The source is read in place over the captured rectangle (with its origin).
    RECT area = {j.Left + j.OriginX, j.Top + j.OriginY, j.Right + j.OriginX, j.Bottom + j.OriginY};
    DDSURFACEDESC2 s;
    memset(&s, 0, sizeof(s));
    s.dwSize = sizeof(s);
    HRESULT hr = j.Source->Lock(&area, &s, DDLOCK_WAIT | DDLOCK_READONLY, NULL);
    if (FAILED(hr))
        return WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction5 　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d",
                              (int)hr);
    // The pixels are read as what they are: a draw-screen texture or graph need not be in the
    // screen's format.
    ImageColorFormat source;
    if (SourceColorFormat(j.Source, &source) < 0) {
        j.Source->Unlock(&area);
        return -1;
    }
    int result = ForEachPart(j, [&](TilePart &p) {
        RECT dest = {p.U, p.V, p.U + p.W, p.V + p.H};
        DDSURFACEDESC2 d;
        memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        HRESULT h = p.Image->Surface->Lock(&dest, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL);
        if (FAILED(h))
            return WriteLogFormat("Error  G_D3D_GetDrawScreenGraphFunction5 　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%d",
                                  (int)h);
        const ImageColorFormat *f = TextureFormatOf(p.Image);
        RECT src = {p.Screen.left - area.left, p.Screen.top - area.top, p.Screen.right - area.left, p.Screen.bottom - area.top};
        TransferPixels(d.lpSurface, (int)d.lPitch, f, s.lpSurface, (int)s.lPitch, &source, NULL, 0, NULL, 0, 0, &src, 0,
                       f->AlphaMask != 0, p.Image->KeyColor, DrawStateBlock.UploadOption, 0, 0, 0);
        p.Image->Surface->Unlock(&dest);
        return 0;
    });
    j.Source->Unlock(&area);
    return result;
}

typedef int (*CaptureFunction)(const CaptureJob &job);
struct CaptureMethod {
    CaptureFunction Run;
    const char *Name;
};
const CaptureMethod ScreenCaptureFunctionTable[] = {
    {Function5, "G_D3D_GetDrawScreenGraphFunction5"}, {Function1, "G_D3D_GetDrawScreenGraphFunction1"},
    {Function3, "G_D3D_GetDrawScreenGraphFunction3"}, {Function2, "G_D3D_GetDrawScreenGraphFunction2"},
    {Function4, "G_D3D_GetDrawScreenGraphFunction4"}, {NULL, NULL},
};

// Runs one method after its own acceptance test.
int RunMethod(int index, const CaptureJob &j) { return Accepts(j) ? ScreenCaptureFunctionTable[index].Run(j) : -1; }

}  // namespace

int CaptureScreenToGraph(int left, int top, int right, int bottom, int graph, int flag)
{
    // A 2-D graph as the draw screen is read where the 2-D draws put its pixels, also when the
    // device cannot render there (one wider than the screen lies in system memory) and so has
    // its own draws suppressed; a graph in a memory image has no surface to read.
    GraphRecord *screen = FindGraphRecordUnlocked(DrawStateBlock.CurrentDrawScreen);
    int twoDScreen = screen && !screen->Flags.TextureFlag;
    if (D3DState.DrawSuppressed && !twoDScreen) return 0;
    if (!D3DState.Object) return -1;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    Surface3DRecord *first = g && g->SurfaceDataCount > 0 ? FindSurface3DRecord(g->SurfaceData[0]) : NULL;
    ImageSurfaceRecord *is = first ? FindImageSurface(first->ImageSurface) : NULL;
    if (!is) return -1;
    FlushD3DBatchUnlocked();
    EndCurrentD3DScene();
    CaptureJob j;
    // The surface the draws of the draw screen land in: a screen, a texture or a 2-D graph's
    // surface, with the draw screen's place in it (a part cut out of a graph).
    int offsetX, offsetY;
    j.Source = D3DDrawScreenSurface(&offsetX, &offsetY);
    if (twoDScreen) {
        j.Source = DrawTargetState.Surface;
        offsetX = DrawTargetState.OffsetX;
        offsetY = DrawTargetState.OffsetY;
    }
    j.Left = left, j.Top = top, j.Right = right, j.Bottom = bottom;
    j.Graph = g;
    j.Flag = flag;
    if (FrontInWindow(j)) {
        j.LimitW = GetSystemMetrics(SM_CXSCREEN);
        j.LimitH = GetSystemMetrics(SM_CYSCREEN);
        j.OriginX = j.OriginY = 0;
    } else {
        j.LimitW = DrawStateBlock.DrawScreenSize[0];
        j.LimitH = DrawStateBlock.DrawScreenSize[1];
        j.OriginX = DrawStateBlock.DrawTargetArea.left + offsetX;
        j.OriginY = DrawStateBlock.DrawTargetArea.top + offsetY;
    }
    int &last = D3DState.LastCaptureMethod[(is->Flags.AlphaChFlag || is->Flags.AlphaTestFlag) ? 1 : 0];
    if (last >= 0) {
        int result = RunMethod(last, j);
        if (result >= 0) return result;
    }
    int result = -1;
    for (int i = 0; ScreenCaptureFunctionTable[i].Run; i++) {
        result = RunMethod(i, j);
        if (result == 0) {
            if (last != i) WriteLogFormat("画面取り込みに %s を使用します\n", ScreenCaptureFunctionTable[i].Name);
            last = i;
            return 0;
        }
    }
    last = -1;
    return result;
}

int QueryD3DCaptureMethodUnlocked(int alpha) { return D3DState.LastCaptureMethod[alpha ? 1 : 0]; }
