/*
 * Keeps the pixel storage of graphs on 2D surfaces: records in one handle table, each naming a
 * rectangle of an image surface and its place in a graph. Making a graph adds a record with a new
 * surface or with a reference to an existing one, and deleting the record drops that reference.
 * Uploads clip the source, then write through GDI, a memory image or a DirectDraw lock. The end of
 * the file copies the draw screen into a graph and locks screens or surfaces for direct access. A
 * screen lock sets the flag in DrawStateBlock that makes uploads return without writing.
 */
#include "graphics/surface_2d.h"

#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "memimg/memimg.h"
#include "graphics/shapes.h"
#include "image/color_format.h"
#include "image/graph_image.h"

namespace {
// Storage handed to Surface2DTable: RecordSlots holds the record pointers and RecordSerials the
// serials, both indexed by slot.
void *RecordSlots[SURFACE_2D_TABLE_SIZE];
unsigned short RecordSerials[SURFACE_2D_TABLE_SIZE];
// AddSurface2D refuses new records once UsedCount reaches this. It equals the table size unless
// SetSurface2DLimitForTest changes it.
int RecordLimit = SURFACE_2D_TABLE_SIZE;

// Null when the handle does not resolve to a record; callers must test it before use.
Surface2DRecord *Find(int handle) { return (Surface2DRecord *)FindEngineHandleRecord(&Surface2DTable, handle); }

// Runs op over the graph's records; the OR of the results, -1 at once for a bad handle.
template <class Op> int ForEachRecord(GraphRecord *graph, Op op)
{
    int result = 0;
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        // The record is looked up again on each pass, so a stale handle stops the loop here.
        // Records before it have already been processed and are not undone.
        Surface2DRecord *r = Find(graph->SurfaceData[i]);
        if (!r) return -1;
        // A result of -1 has all bits set, so one failure makes the total -1 whatever the others
        // return, and the remaining records still run. A graph with no records gives 0.
        result |= op(graph->SurfaceData[i], r);
    }
    return result;
}

// Runs op on every record in the table.
template <class Op> int ForEveryRecord(Op op)
{
    int result = 0;
    // The bound is read again on each pass and the record pointer is fetched just before op, then
    // not touched again. That lets op delete the record it is given, as DeleteAllSurface2D does.
    for (int slot = 0; slot < Surface2DTable.NextHint && slot < SURFACE_2D_TABLE_SIZE; slot++) {
        int handle = EngineHandleAtSlot(&Surface2DTable, slot);
        if (handle != -1) result |= op(handle, (Surface2DRecord *)Surface2DTable.Records[slot]);
    }
    return result;
}

// A GraphImage over the bits of a DIB section (rows top first, each a multiple of 4 bytes).
int ImageOverDib(HBITMAP bitmap, const ImageColorFormat *format, GraphImage *image)
{
    DIBSECTION ds;
    memset(image, 0, sizeof(*image));
    // GetObjectA fills a whole DIBSECTION only for a DIB section. A device-dependent bitmap gives
    // a smaller size and is refused, since its bits cannot be read through a pointer.
    if (!bitmap || !format || GetObjectA(bitmap, sizeof(ds), &ds) != sizeof(ds) || !ds.dsBm.bmBits) return -1;
    image->ColorFormat = *format;
    image->Width = ds.dsBm.bmWidth;
    image->Height = ds.dsBm.bmHeight;
    // Rounds the row up to whole 32-bit units. A 24-bit row 5 pixels wide has 120 bits: (120 + 31)
    // / 32 = 4 units, so 16 bytes rather than 15.
    image->Pitch = ((ds.dsBm.bmWidth * ds.dsBm.bmBitsPixel + 31) / 32) * 4;
    image->Pixels = ds.dsBm.bmBits;
    return 0;
}

// The GDI path of an 8-bit display: the colour source blitted through the surface's DC.
int UploadThroughGdi(ImageSurfaceRecord *s, HBITMAP bitmap, int fromBitmap, const GraphImage *srcImage,
                     const RECT *src, int destX, int destY)
{
    // Either the caller's bitmap or a temporary DIB section made below from srcImage; the
    // comparison at the end tells them apart.
    HBITMAP section = bitmap;
    if (!fromBitmap) {
        // Room for a header and a full 256-entry palette, so that a paletted image's colours fit
        // behind the header.
        BITMAPINFO *info = (BITMAPINFO *)TrackedCallocUnlocked(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), __FILE__, __LINE__);
        void *bits = NULL;
        int made = info ? GraphImageToDibUnlocked(srcImage, info, &bits, 0, 0) : -1;
        if (made < 0) {
            TrackedFreeUnlocked(info);
            return WriteLog("GraphImage を BMP に変換する処理が失敗しました");
        }
        // A result of 1 from the conversion means bits holds a new buffer that must be freed here;
        // otherwise the image's own pixels already suit the header and stay with their owner.
        section = CreateDibSectionFromBitmapInfoUnlocked(info, made == 1 ? bits : srcImage->Pixels, 0, NULL);
        if (made == 1) TrackedFreeUnlocked(bits);
        TrackedFreeUnlocked(info);
        if (!section) return WriteLog("ＢＭＰデータからＢＭＰハンドルを作成する処理が失敗しました");
    }
    int result = -1;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    HDC surfaceDc = NULL;
    if (memory && s->Surface && SUCCEEDED(s->Surface->GetDC(&surfaceDc))) {
        HGDIOBJ old = SelectObject(memory, section);
        BitBlt(surfaceDc, destX, destY, src->right - src->left, src->bottom - src->top, memory, src->left, src->top, SRCCOPY);
        // The old object goes back before DeleteDC and DeleteObject, because GDI does not delete a
        // bitmap that is still selected into a DC.
        SelectObject(memory, old);
        s->Surface->ReleaseDC(surfaceDc);
        result = 0;
    }
    if (memory) DeleteDC(memory);
    // Only the temporary section is deleted; a bitmap passed in stays with the caller.
    if (section != bitmap) DeleteObject(section);
    return result;
}

}  // namespace

EngineHandleTable Surface2DTable = {HandleKindSurface2D, SURFACE_2D_TABLE_SIZE, RecordSlots, RecordSerials, 0, 0, 0};

// Sets the table up afresh over the same static arrays. It does not go through DeleteSurface2D, so
// no image surface reference is dropped and no lost flag is raised here.
void ResetSurface2DTable()
{
    InitEngineHandleTable(&Surface2DTable, HandleKindSurface2D, SURFACE_2D_TABLE_SIZE, RecordSlots, RecordSerials);
}

// Zero or a negative limit restores the full table size.
void SetSurface2DLimitForTest(int limit) { RecordLimit = limit > 0 ? limit : SURFACE_2D_TABLE_SIZE; }

Surface2DRecord *FindSurface2D(int handle) { return Find(handle); }

// Adds a record for one rectangle of a graph and returns its handle. With shareRecord -1 it
// creates an image surface of the given size; otherwise it takes a reference on the surface of
// that record. The record owns one reference either way, which DeleteSurface2D gives back.
int AddSurface2D(int width, int height, int xInGraph, int yInGraph, int ownerGraph, int shareRecord, int xInImage,
                 int yInImage, const GraphCreateFlags *flags)
{
    if (!ImageSurfaceDirectDraw()) return WriteLog("ＫＺライブラリが初期化されていません\n");
    if (Surface2DTable.UsedCount >= RecordLimit) return WriteLog("２Ｄグラフィックの量が許容量を越えました\n");
    // Sizes and places are kept in 16 bits.
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || xInGraph < 0 || yInGraph < 0 ||
        xInGraph > 0xFFFF || yInGraph > 0xFFFF)
        return -1;
    Surface2DRecord *r = (Surface2DRecord *)TrackedCallocUnlocked(sizeof(Surface2DRecord), __FILE__, __LINE__);
    int surface = -1;
    if (r) {
        if (shareRecord != -1) {
            // A record that shares a surface must lie inside it.
            Surface2DRecord *shared = Find(shareRecord);
            // The bounds are tested by subtraction after the offsets are known to be non-negative,
            // so a large width cannot overflow a sum. In a surface 64 wide, an xInImage of 40
            // allows a width of at most 24. The reference is taken last, once every other test has
            // passed, so a refusal leaves the count alone.
            ImageSurfaceRecord *s = shared ? FindImageSurface(shared->ImageSurface) : NULL;
            if (s && width > 0 && height > 0 && xInImage >= 0 && yInImage >= 0 && width <= s->Width - xInImage &&
                height <= s->Height - yInImage && AddImageSurfaceRef(shared->ImageSurface) > 0)
                surface = shared->ImageSurface;
        } else {
            surface = AddImageSurface(1, width, height, DrawStateBlock.KeyColor, flags);
        }
    }
    // Reached when the record could not be allocated as well as when no surface was obtained,
    // since surface stays -1 in both cases.
    if (surface == -1) {
        TrackedFreeUnlocked(r);
        return WriteLog("メモリの確保に失敗しました in AddSurface2D \n");
    }
    r->GraphX = (uint16_t)xInGraph, r->GraphY = (uint16_t)yInGraph;
    r->ImageX = (uint16_t)xInImage, r->ImageY = (uint16_t)yInImage;
    r->Width = (uint16_t)width, r->Height = (uint16_t)height;
    r->OwnerGraph = (uint32_t)ownerGraph;
    r->ImageSurface = surface;
    int serial = 0;
    int handle = IssueEngineHandle(&Surface2DTable, r, &serial);
    r->Serial = (uint32_t)serial;
    return handle;
}

// Registers an int that DeleteSurface2D sets to 1 when the record goes away, and clears it now.
// Only the pointer is kept, so the int must outlive the record or be unregistered by passing null.
// An unknown handle is ignored and also returns 0.
int SetSurface2DLostFlag(int handle, int *flag)
{
    Surface2DRecord *r = Find(handle);
    if (!r) return 0;
    r->LostFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

// Takes the handle out of the table first, then drops the record's surface reference. The surface
// itself is freed only when the count reaches 0, so cut-outs and their source may be deleted in
// any order. An unknown handle returns 0, which makes a second delete harmless to the result.
int DeleteSurface2D(int handle)
{
    Surface2DRecord *r = (Surface2DRecord *)ReleaseEngineHandle(&Surface2DTable, handle);
    if (!r) return 0;
    if (DropImageSurfaceRef(r->ImageSurface) == 0) FreeImageSurface(r->ImageSurface);
    if (r->LostFlag) *r->LostFlag = 1;
    TrackedFreeUnlocked(r);
    return 0;
}

int DeleteGraphSurface2D(GraphRecord *graph)
{
    // Without DirectDraw the handles are just forgotten: the count is cleared, but no record is
    // deleted.
    if (!ImageSurfaceDirectDraw()) {
        graph->SurfaceDataCount = 0;
        return -1;
    }
    int result = 0;
    for (int i = 0; i < graph->SurfaceDataCount; i++) result |= DeleteSurface2D(graph->SurfaceData[i]);
    graph->SurfaceDataCount = 0;
    return result;
}

int DeleteAllSurface2D()
{
    if (!ImageSurfaceDirectDraw()) return -1;
    ForEveryRecord([](int handle, Surface2DRecord *) { return DeleteSurface2D(handle); });
    return 0;
}

int DeleteAllSurface2DIfReady() { return DeleteAllSurface2D(); }

// Gives the graph a single record covering its whole size. On failure the count is still 1 and the
// stored handle is -1.
int MakeGraphSurface2D(GraphRecord *graph)
{
    if (!ImageSurfaceDirectDraw()) return -1;
    int handle = AddSurface2D(graph->Width, graph->Height, 0, 0, graph->Handle, -1, 0, 0, &graph->Flags);
    graph->SurfaceData[0] = handle;
    graph->SurfaceDataCount = 1;
    return handle == -1 ? -1 : 0;
}

// Stops at the first failure. Graphs before it keep the surfaces they were given, so undoing them
// is left to the caller.
int MakeGraphSurface2DArray(GraphRecord **graphs, int count)
{
    for (int i = 0; i < count; i++)
        if (MakeGraphSurface2D(graphs[i]) < 0) return -1;
    return 0;
}

// Makes the graph a cut-out of source that shares its pixels: drawing into or uploading to one
// changes the other where they overlap.
int MakeSharedGraphSurface2D(GraphRecord *graph, int x, int y, int width, int height, GraphRecord *source)
{
    if (!ImageSurfaceDirectDraw() || !source || source->SurfaceDataCount < 1) return -1;
    Surface2DRecord *first = Find(source->SurfaceData[0]);
    if (!first) return -1;
    // x and y count from the source's own corner, so its place in the surface is added. If the
    // source is itself a cut-out at ImageX 32, an x of 8 gives 40 in the shared surface.
    int handle = AddSurface2D(width, height, 0, 0, graph->Handle, source->SurfaceData[0], first->ImageX + x,
                              first->ImageY + y, &graph->Flags);
    graph->SurfaceData[0] = handle;
    graph->SurfaceDataCount = 1;
    return handle == -1 ? -1 : 0;
}

int RestoreGraphSurface2D(GraphRecord *graph)
{
    if (!ImageSurfaceDirectDraw()) return -1;
    return ForEachRecord(graph, [](int, Surface2DRecord *r) { return RestoreImageSurface(r->ImageSurface); });
}

int RestoreAllSurface2D()
{
    if (!ImageSurfaceDirectDraw()) return -1;
    return ForEveryRecord([](int, Surface2DRecord *r) { return RestoreImageSurface(r->ImageSurface); });
}

// Releases the surface objects but keeps the records and their handles, so
// RebuildAllSurface2DSurfaces can later build surfaces for the same records.
int DropAllSurface2DSurfaces()
{
    if (!ImageSurfaceDirectDraw()) return -1;
    ForEveryRecord([](int, Surface2DRecord *r) { return ReleaseImageSurfaceObjects(r->ImageSurface); });
    return 0;
}

int RebuildAllSurface2DSurfaces()
{
    if (!ImageSurfaceDirectDraw()) return -1;
    ForEveryRecord([](int, Surface2DRecord *r) {
        // The surface is built before its colour key is applied, because the key is set on the
        // surface object that this call provides.
        BuildImageSurface(r->ImageSurface);
        return ApplyImageSurfaceColorKey(r->ImageSurface);
    });
    return 0;
}

int FillGraphSurface2D(GraphRecord *graph, int r, int g, int b, int a)
{
    if (!ImageSurfaceDirectDraw()) return -1;
    // Direct3D work already under way is ended and flushed before the pixels change, so drawing
    // requested before the fill is not left waiting until after it.
    EndCurrentD3DScene();
    FlushD3DBatchUnlocked();
    return ForEachRecord(graph, [&](int, Surface2DRecord *rec) { return FillImageSurface(rec->ImageSurface, r, g, b, a); });
}

int SetGraphSurface2DKeyColor(GraphRecord *graph, int r, int g, int b)
{
    // Packs the key as 0xRRGGBB, keeping the low 8 bits of each channel: 255, 0, 255 gives
    // 0xFF00FF, and a channel of 256 becomes 0.
    unsigned int key = (unsigned int)(((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF));
    return ForEachRecord(graph, [&](int, Surface2DRecord *rec) {
        ImageSurfaceRecord *s = FindImageSurface(rec->ImageSurface);
        if (!s) return -1;
        // The key is stored in the image surface, not in the record, so it changes for all graphs
        // that share the surface.
        s->KeyColor = key;
        return ApplyImageSurfaceColorKey(rec->ImageSurface);
    });
}

int MakeGraphSurface2DZBuffer(GraphRecord *graph, int setting)
{
    Surface2DRecord *r = graph->SurfaceDataCount > 0 ? Find(graph->SurfaceData[0]) : NULL;
    if (!r) return -1;
    return MakeZBuffer(r->ImageSurface, setting);
}

// Copies srcRect of a bitmap or image to (destX, destY) in the record's image surface. The
// destination counts from the surface's corner, not the record's, so callers add ImageX and ImageY
// themselves. Clipping is against the whole surface; keeping inside a cut-out is the caller's job,
// done through the size of srcRect.
int UploadImageToSurface(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const RECT *srcRect,
                         int destX, int destY, int surface2D, int fromBitmap, const GraphImage *srcImage,
                         const GraphImage *alphaImage, int option)
{
    if (!ImageSurfaceDirectDraw()) return -1;
    // While a screen is locked through LockScreen nothing is uploaded, yet the result is 0, so
    // success does not prove that pixels were written.
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    Surface2DRecord *rec = Find(surface2D);
    ImageSurfaceRecord *s = rec ? FindImageSurface(rec->ImageSurface) : NULL;
    if (!s || !srcRect) return -1;

    GraphImage colour, alpha;
    const GraphImage *src = srcImage, *srcAlpha = alphaImage;
    if (fromBitmap) {
        if (ImageOverDib(bitmap, srcFormat, &colour) < 0) return -1;
        src = &colour;
        // A missing or unsuitable alpha bitmap is not an error; the upload goes on with colour
        // only.
        srcAlpha = ImageOverDib(alphaBitmap, srcFormat, &alpha) == 0 ? &alpha : NULL;
    }
    if (!src || !src->Pixels) return -1;
    RECT r = *srcRect;
    // Trims the source rectangle and moves the destination to match. When nothing is left to copy
    // the upload counts as done and returns 0.
    if (ClipTransfer(&r, src->Width, src->Height, &destX, &destY, s->Width, s->Height) < 0) return 0;
    // The alpha image must cover the colour rectangle.
    if (srcAlpha && (!srcAlpha->Pixels || srcAlpha->Width < r.right || srcAlpha->Height < r.bottom)) srcAlpha = NULL;
    int w = r.right - r.left, h = r.bottom - r.top;

    if (DisplayState.DisplayColorBits == 8 && !s->MemImgFlag) {
        if (UploadThroughGdi(s, bitmap, fromBitmap, src, &r, destX, destY) < 0) return -1;
        // Each path applies the colour key again after its pixels have been written.
        ApplyImageSurfaceColorKey(rec->ImageSurface);
        return 0;
    }
    if (s->MemImgFlag) {
        if (!HasPixelsMemImg(&s->Image)) return -1;
        BltGraphImageToMemImg(src, srcAlpha, &s->Image, r.left, r.top, w, h, destX, destY);
        ApplyImageSurfaceColorKey(rec->ImageSurface);
        return 0;
    }
    if (!s->Surface) return -1;
    // DirectDraw returns a pointer to the corner of the locked rectangle, so the transfers below
    // write at 0, 0 and must not add destX and destY again. These transfers pass no alpha image;
    // srcAlpha is used only by the memory image path above.
    RECT lockRect = {destX, destY, destX + w, destY + h};
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(s->Surface->Lock(&lockRect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL)))
        return WriteLog("２Ｄサーフェスのロックに失敗しました");
    const ImageColorFormat *screen = GetScreenColorFormatUnlocked();
    if (fromBitmap)
        TransferPixels(desc.lpSurface, (int)desc.lPitch, screen, src->Pixels, src->Pitch, &src->ColorFormat, NULL, 0, NULL,
                       0, 0, &r, 0, 0, 0, QueryUploadOptionUnlocked(), 0, 0, 0);
    else
        TransferPixels(desc.lpSurface, (int)desc.lPitch, screen, src->Pixels, src->Pitch, &src->ColorFormat, NULL, 0, NULL,
                       0, 0, &r, 0, 0, 0, 0, 0, option, 0);
    s->Surface->Unlock(&lockRect);
    ApplyImageSurfaceColorKey(rec->ImageSurface);
    return 0;
}

int UploadImageToSurface2D(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, int x, int y,
                           int surface2D, int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage,
                           int option)
{
    Surface2DRecord *r = Find(surface2D);
    if (!r) return -1;
    // The source rectangle has the record's size and starts at (x, y): x 10 with Width 64 gives 10
    // to 74. RectEdge does the sum in 64 bits, so an x near INT_MAX is held at the limit instead
    // of wrapping to a negative right edge.
    RECT src = {x, y, RectEdge((long long)x + r->Width), RectEdge((long long)y + r->Height)};
    return UploadImageToSurface(srcFormat, bitmap, alphaBitmap, &src, r->ImageX, r->ImageY, surface2D, fromBitmap,
                                srcImage, alphaImage, option);
}

// Places srcRect at (x, y) in graph coordinates and splits it over the graph's records. Each
// record receives only its overlap with the placed rectangle, and the first failure ends the
// upload with earlier parts already written.
int UploadImageToGraphSurfaces(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                               const RECT *srcRect, int x, int y, GraphRecord *graph, int fromBitmap,
                               const GraphImage *srcImage, const GraphImage *alphaImage)
{
    if (graph->SurfaceDataCount < 1) return -1;
    int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface2DRecord *r = Find(graph->SurfaceData[i]);
        if (!r) return -1;
        // The overlap in graph coordinates. With x 10 and w 20, a record at GraphX 16 and Width 16
        // gives left 16 and right 30. The part then runs from 6 to 20 past srcRect->left, and is
        // written at the record's ImageX + 0.
        int left = x > r->GraphX ? x : r->GraphX, top = y > r->GraphY ? y : r->GraphY;
        int right = x + w < r->GraphX + r->Width ? x + w : r->GraphX + r->Width;
        int bottom = y + h < r->GraphY + r->Height ? y + h : r->GraphY + r->Height;
        if (right <= left || bottom <= top) continue;
        RECT part = {srcRect->left + (left - x), srcRect->top + (top - y), srcRect->left + (right - x),
                     srcRect->top + (bottom - y)};
        if (UploadImageToSurface(srcFormat, bitmap, alphaBitmap, &part, r->ImageX + (left - r->GraphX),
                                 r->ImageY + (top - r->GraphY), graph->SurfaceData[i], fromBitmap, srcImage,
                                 alphaImage, 0) < 0)
            return -1;
    }
    return 0;
}

int UploadImageToDivGraphs(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, int x, int y,
                           GraphRecord *graph, int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage)
{
    // A graph without storage cannot take pixels.
    if (graph->SurfaceDataCount < 1) return -1;
    // ForEachRecord returns 0 for a graph with no records, which is why the count is tested first.
    // Unlike UploadImageToGraphSurfaces, a failed record does not stop those after it; the failure
    // still shows in the combined result.
    return ForEachRecord(graph, [&](int handle, Surface2DRecord *r) {
        return UploadImageToSurface2D(srcFormat, bitmap, alphaBitmap, x + r->GraphX, y + r->GraphY, handle, fromBitmap,
                                      srcImage, alphaImage, graph->Texture32BitSetting);
    });
}

int UploadImageToGraphArray(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                            GraphRecord **graphs, int count, int fromBitmap, const GraphImage *srcImage,
                            const GraphImage *alphaImage)
{
    for (int i = 0; i < count; i++)
        if (UploadImageToDivGraphs(srcFormat, bitmap, alphaBitmap, graphs[i]->SrcX, graphs[i]->SrcY, graphs[i],
                                   fromBitmap, srcImage, alphaImage) < 0)
            return -1;
    return 0;
}

// ORs value into the format's bits that no colour channel covers. It can set bits but not clear
// them. The rectangle may have its corners in either order, but it is not clipped, so it must lie
// inside the pixels. Formats without such bits, or not 2 or 4 bytes per pixel, are left alone with
// a result of 0.
int OrAlphaIntoRect(const RECT *rect, void *pixels, int pitch, const ImageColorFormat *format, unsigned int value)
{
    if (!rect || !pixels || !format || !format->NoneMask) return 0;
    if (format->PixelByte != 2 && format->PixelByte != 4) return 0;
    int left = rect->left < rect->right ? rect->left : rect->right, right = rect->left < rect->right ? rect->right : rect->left;
    int top = rect->top < rect->bottom ? rect->top : rect->bottom, bottom = rect->top < rect->bottom ? rect->bottom : rect->top;
    // Shifting a 32-bit value by 32 is undefined in C++, so a full-width field gets its mask
    // directly.
    unsigned int fieldMask = format->NoneWidth >= 32 ? 0xFFFFFFFFu : (1u << format->NoneWidth) - 1;
    // The value is cut to the field before it is moved. With NoneWidth 1, NoneShift 15 and
    // NoneMask 0x8000, 255 becomes 1 and then 0x8000; with 8, 24 and 0xFF000000 it becomes
    // 0xFF000000.
    unsigned int bits = ((value & fieldMask) << format->NoneShift) & format->NoneMask;
    for (int y = top; y < bottom; y++) {
        unsigned char *row = (unsigned char *)pixels + (ptrdiff_t)y * pitch;
        for (int x = left; x < right; x++) {
            if (format->PixelByte == 4) ((uint32_t *)row)[x] |= bits;
            else ((uint16_t *)row)[x] |= (uint16_t)bits;
        }
    }
    return 0;
}

namespace {

// Locks rect of a DirectDraw surface; the pixel pointer at the rectangle's corner, or null.
void *LockSurfaceRect(IDirectDrawSurface7 *surface, RECT *rect, int *pitch, DWORD flags)
{
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(rect, &desc, flags, NULL)) || !desc.lpSurface) return NULL;
    *pitch = (int)desc.lPitch;
    return desc.lpSurface;
}

// Sets the bits no channel covers to 255 over a width x height block at pixels.
void OrAlphaIntoBlock(void *pixels, int pitch, int width, int height, const ImageColorFormat *format)
{
    // The block starts at 0, 0 because pixels already points at its corner, as LockSurfaceRect
    // returns it.
    RECT block = {0, 0, width, height};
    OrAlphaIntoRect(&block, pixels, pitch, format, 255);
}

// The draw screen's surface rectangle (draw coordinates moved to the surface) into a graph
// surface at dest: a plain blit, then the bits no channel covers set.
int CopySurfaceToSurface(IDirectDrawSurface7 *target, RECT *src, IDirectDrawSurface7 *graph, RECT *dest)
{
    // Blt would scale if the rectangles differed in size; CopyScreenToGraphSurface passes two of
    // equal size, so this is a one-to-one copy.
    if (FAILED(graph->Blt(dest, target, src, DDBLT_WAIT, NULL))) return -1;
    const ImageColorFormat *screen = GetScreenColorFormatUnlocked();
    if (!screen->NoneMask) return 0;
    int pitch = 0;
    // Locked without DDLOCK_WRITEONLY because the OR below reads each pixel before writing it.
    void *pixels = LockSurfaceRect(graph, dest, &pitch, DDLOCK_WAIT);
    if (!pixels) return -1;
    OrAlphaIntoBlock(pixels, pitch, dest->right - dest->left, dest->bottom - dest->top, screen);
    graph->Unlock(dest);
    return 0;
}

// A memory-image draw screen into a graph surface, converted to the screen's format.
int CopyMemImgToSurface(const MEMIMG *target, const RECT *src, IDirectDrawSurface7 *graph, RECT *dest)
{
    int pitch = 0;
    void *pixels = LockSurfaceRect(graph, dest, &pitch, DDLOCK_WAIT);
    if (!pixels) return -1;
    const ImageColorFormat *screen = GetScreenColorFormatUnlocked();
    TransferPixels(pixels, pitch, screen, target->Pixels, target->Pitch, target->ColorFormat, NULL, 0, NULL, 0, 0, src,
                   0, 0, 0, 0, 0, 0, 0);
    OrAlphaIntoBlock(pixels, pitch, dest->right - dest->left, dest->bottom - dest->top, screen);
    graph->Unlock(dest);
    return 0;
}

// The draw screen's surface into a graph's memory image, through work surface 1 (system memory,
// so the lock is cheap even when the draw screen is in video memory). The work surface has the
// screen's size; a larger rectangle (a drawable graph wider or taller than the screen) passes
// through it in blocks.
int CopySurfaceToMemImg(IDirectDrawSurface7 *target, RECT *src, MEMIMG *graph)
{
    int width = src->right - src->left, height = src->bottom - src->top;
    IDirectDrawSurface7 *work = ScreenSurfaces.Work1;
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (!work || FAILED(work->GetSurfaceDesc(&desc)) || desc.dwWidth < 1 || desc.dwHeight < 1) return -1;
    int blockWidth = (int)desc.dwWidth, blockHeight = (int)desc.dwHeight;
    const ImageColorFormat *screen = GetScreenColorFormatUnlocked();
    // Done before the loop because the transfers write the graph's pixels directly, and anything
    // derived from the old ones would no longer match.
    InvalidateMemImgLookups(graph);
    for (int y = 0; y < height; y += blockHeight)
        for (int x = 0; x < width; x += blockWidth) {
            // The last block in each direction is cut to what remains: a width of 1000 through a
            // 640-wide work surface goes as 640 and then 360.
            int w = width - x < blockWidth ? width - x : blockWidth, h = height - y < blockHeight ? height - y : blockHeight;
            RECT part = {src->left + x, src->top + y, src->left + x + w, src->top + y + h};
            // Every block passes through the work surface's top-left corner, overwriting what it
            // held, so a block must be read out before the next is copied in.
            if (TransferSurfaceRectUnlocked(work, target, 0, 0, &part, -1) != 0) return -1;
            RECT block = {0, 0, w, h};
            int pitch = 0;
            void *pixels = LockSurfaceRect(work, &block, &pitch, DDLOCK_WAIT);
            if (!pixels) return -1;
            TransferPixels(graph->Pixels, graph->Pitch, graph->ColorFormat, pixels, pitch, screen, NULL, 0, NULL, x, y,
                           &block, 0, 0, 0, 0, 0, 0, 0);
            work->Unlock(&block);
        }
    OrAlphaIntoBlock(graph->Pixels, graph->Pitch, width, height, graph->ColorFormat);
    return 0;
}

}  // namespace

// Copies a rectangle of the current draw screen into a graph of exactly the same size; nothing is
// scaled or clipped, and a rectangle reaching outside the draw screen is refused. Screen and graph
// may each be a surface or a memory image, and the branches at the end pick the copy for each
// pairing. Only the graph's first record is filled.
int CopyScreenToGraphSurface(int x1, int y1, int x2, int y2, GraphRecord *graph)
{
    if (!ImageSurfaceDirectDraw() || !graph) return -1;
    if (GetSync3DBeforeDraw2DUnlocked()) EndCurrentD3DScene();
    int width = x2 - x1, height = y2 - y1;
    if (width <= 0 || height <= 0 || width != graph->Width || height != graph->Height) return -1;
    if (x1 < 0 || y1 < 0 || x2 > DrawStateBlock.DrawScreenSize[0] || y2 > DrawStateBlock.DrawScreenSize[1]) return -1;
    Surface2DRecord *record = graph->SurfaceDataCount > 0 ? Find(graph->SurfaceData[0]) : NULL;
    ImageSurfaceRecord *surface = record ? FindImageSurface(record->ImageSurface) : NULL;
    if (!surface) return -1;
    // The graph's rectangle in its image surface (a cut-out lies inside its parent's surface).
    RECT dest = {record->ImageX, record->ImageY, record->ImageX + width, record->ImageY + height};
    MEMIMG destView;
    MEMIMG *destImage = surface->MemImgFlag ? Surface2DRecordMemImg(record, &destView) : NULL;
    if (surface->MemImgFlag ? !destImage : !surface->Surface) return -1;

    const DrawTargetStateRecord &t = DrawTargetState;
    int rect[4] = {x1, y1, x2, y2};
    if (IsMemImgScreenActiveUnlocked()) {
        // The front image may lag behind the display, so it is refreshed before being read.
        if (DrawStateBlock.CurrentDrawScreen == DRAW_SCREEN_FRONT) SyncFrontMemImgFromPrimary();
        if (!t.Image || !destImage) return -1;
        return CopyRectMemImg(destImage, t.Image, rect, 0, 0) < 0 ? -1 : 0;
    }
    // Must come before t.Surface and t.Image are examined below; t is a reference, so it shows the
    // state as this call leaves it.
    PrepareSurfaceDraw();
    // Draw coordinates on the front screen of a window lie at the client area's corner.
    RECT src = {x1, y1, x2, y2};
    // Only a surface target needs the shift. With OffsetX 0 and a DrawTargetArea.left of 100, an
    // x1 of 20 is read from 120. A memory image is read at the draw coordinates as they are.
    if (t.Surface) OffsetRect(&src, t.OffsetX + DrawStateBlock.DrawTargetArea.left, t.OffsetY + DrawStateBlock.DrawTargetArea.top);
    if (t.Surface && !destImage) return CopySurfaceToSurface(t.Surface, &src, surface->Surface, &dest);
    if (t.Surface) return CopySurfaceToMemImg(t.Surface, &src, destImage);
    if (!t.Image) return -1;
    if (!destImage) return CopyMemImgToSurface(t.Image, &src, surface->Surface, &dest);
    return CopyRectMemImg(destImage, t.Image, rect, 0, 0) < 0 ? -1 : 0;
}

namespace {

// The lock record of a screen (front, work surface 1, back) while it is locked for direct access.
struct ScreenLockRecord {
    int Locked;
    int Pitch;
    void *Pixels;
};
ScreenLockRecord ScreenLocks[3];
// How many entries of ScreenLocks are locked. ScreenLockedFlag is cleared only when this returns
// to 0, so unlocking one screen does not re-enable uploads while another is still locked.
int LockedScreenCount;

int IsScreenValue(int target) { return target == DRAW_SCREEN_FRONT || target == DRAW_SCREEN_WORK || target == DRAW_SCREEN_BACK; }
// The back screen is index 0 and the others follow by their distance from it. Call it only with a
// value that IsScreenValue accepts; another one would index outside the array.
ScreenLockRecord &ScreenLockOf(int target) { return ScreenLocks[DRAW_SCREEN_BACK - target]; }

IDirectDrawSurface7 *ScreenLockSurface(int target)
{
    if (target == DRAW_SCREEN_FRONT) return ScreenSurfaces.Primary;
    if (target == DRAW_SCREEN_WORK) return ScreenSurfaces.Work1;
    return ScreenSurfaces.Back;
}

// Memory-image screens: the front or back image handed out as it is; nothing is locked.
int PointAtScreenMemImg(int target, int *pitch, void **pixels, const ImageColorFormat **format)
{
    if (target == DRAW_SCREEN_WORK) return -1;
    MEMIMG *m = target == DRAW_SCREEN_FRONT ? &ScreenSurfaces.FrontMemImg : &ScreenSurfaces.BackMemImg;
    if (m->Marker != MEMIMG_MARKER) return -1;
    // The front image may be older than the display (a present went straight to it); what is
    // handed out, and written back at the unlock, is the picture on show.
    if (target == DRAW_SCREEN_FRONT) SyncFrontMemImgFromPrimary();
    // Each output is written only if its own pointer is given, while LockScreen's surface path
    // fills pitch and pixels only when both are present.
    if (pitch) *pitch = m->Pitch;
    if (pixels) *pixels = m->Pixels;
    if (format) *format = m->ColorFormat;
    return 0;
}

// Returns 0 for a new lock and -2 when the screen is already locked, handing out the same pitch
// and pixels again. Nested locks are not counted, so the first UnlockScreen ends the lock for
// every holder.
int LockScreen(int target, int *pitch, void **pixels, const ImageColorFormat **format)
{
    if (IsMemImgScreenActiveUnlocked()) return PointAtScreenMemImg(target, pitch, pixels, format);
    ScreenLockRecord &lock = ScreenLockOf(target);
    if (format) *format = GetScreenColorFormatUnlocked();
    if (lock.Locked) {
        if (pitch && pixels) *pitch = lock.Pitch, *pixels = lock.Pixels;
        return -2;
    }
    IDirectDrawSurface7 *surface = ScreenLockSurface(target);
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (!surface || FAILED(surface->Lock(NULL, &desc, DDLOCK_WAIT, NULL)))
        return WriteLog("グラフィックのロックに失敗しました\n");
    lock.Pitch = (int)desc.lPitch;
    lock.Pixels = desc.lpSurface;
    if (pitch && pixels) *pitch = lock.Pitch, *pixels = lock.Pixels;
    lock.Locked = 1;
    LockedScreenCount++;
    // Set only for a real surface lock; the memory image path above returns earlier and does not
    // hold back uploads.
    DrawStateBlock.ScreenLockedFlag = 1;
    return 0;
}

int UnlockScreen(int target)
{
    if (IsMemImgScreenActiveUnlocked()) {
        // The caller may have written anywhere in the front image, so all of it goes to the
        // display. The back image needs nothing, as the pixels were changed in place.
        if (target == DRAW_SCREEN_FRONT) {
            int width = 0, height = 0;
            GetScreenSizeUnlocked(&width, &height);
            RECT all = {0, 0, width, height};
            FlushFrontMemImgRect(&all);
        }
        return 0;
    }
    ScreenLockRecord &lock = ScreenLockOf(target);
    if (!lock.Locked) return -1;
    IDirectDrawSurface7 *surface = ScreenLockSurface(target);
    if (surface) surface->Unlock(NULL);
    lock = ScreenLockRecord{0, 0, NULL};
    if (--LockedScreenCount <= 0) {
        LockedScreenCount = 0;
        DrawStateBlock.ScreenLockedFlag = 0;
    }
    return 0;
}

}  // namespace

// Forgets the lock records without calling Unlock on any surface. The flag is cleared only if
// locks were counted here.
void ResetScreenLocks()
{
    memset(ScreenLocks, 0, sizeof(ScreenLocks));
    if (LockedScreenCount) DrawStateBlock.ScreenLockedFlag = 0;
    LockedScreenCount = 0;
}

int LockScreenOrSurface(int target, int *pitch, void **pixels, const ImageColorFormat **format)
{
    if (!ImageSurfaceDirectDraw()) return -1;
    if (IsScreenValue(target)) return LockScreen(target, pitch, pixels, format);
    Surface2DRecord *r = Find(target);
    if (!r) return -1;
    // The record's own rectangle: a cut-out's pixels start at its place in the shared surface.
    RECT rect = {r->ImageX, r->ImageY, r->ImageX + r->Width, r->ImageY + r->Height};
    return LockImageSurface(r->ImageSurface, pitch, pixels, 0, &rect, format);
}

// Rebuilds the rectangle from the same record fields as the lock did, since DirectDraw expects an
// unlock to name the rectangle that was locked.
int UnlockScreenOrSurface(int target)
{
    if (IsScreenValue(target)) return ImageSurfaceDirectDraw() ? UnlockScreen(target) : -1;
    Surface2DRecord *r = Find(target);
    if (!r) return -1;
    RECT rect = {r->ImageX, r->ImageY, r->ImageX + r->Width, r->ImageY + r->Height};
    return UnlockImageSurface(r->ImageSurface, &rect);
}

// Locks every surface of the graph, but pitch and pixels describe only the first; the others are
// locked with null outputs. The result is -2 if any of them was already locked, and otherwise that
// of the first lock.
int LockGraphSurfaces(GraphRecord *graph, int *pitch, void **pixels, const ImageColorFormat **format)
{
    if (!graph || graph->SurfaceDataCount < 1) return -1;
    int first = LockScreenOrSurface(graph->SurfaceData[0], pitch, pixels, format);
    if (first == -1) return -1;
    int nested = 0;
    for (int i = 1; i < graph->SurfaceDataCount; i++) {
        int result = LockScreenOrSurface(graph->SurfaceData[i], NULL, NULL, format);
        if (result == -1) {
            // A failure part way releases the surfaces locked so far, last one first, so the
            // caller has nothing to unlock after -1.
            for (int j = i - 1; j >= 0; j--) UnlockScreenOrSurface(graph->SurfaceData[j]);
            return -1;
        }
        nested |= result == -2;
    }
    return nested ? -2 : first;
}

// Tries every surface and ignores individual failures; a null graph is accepted, and the result is
// 0 in each case.
int UnlockGraphSurfaces(GraphRecord *graph)
{
    if (!graph) return 0;
    for (int i = 0; i < graph->SurfaceDataCount; i++) UnlockScreenOrSurface(graph->SurfaceData[i]);
    return 0;
}
