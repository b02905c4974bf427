// The 2-D back end's draws: graphs unscaled, chip maps, rectangles covered with a graph, pixel and
// line lists, clearing and flood fill, on memory-image screens or on DirectDraw surfaces.
#include "ddraw/draw2d.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "core/text.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/display_state.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_load.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/shapes.h"
#include "graphics/surface_2d.h"
#include "memimg/soft_draw.h"
#include "memimg/tri3d.h"

namespace {

// Widens a bounding rectangle (right and bottom exclusive) by one point.
void TakeInPoint(RECT *r, int x, int y)
{
    if (x < r->left) r->left = x;
    if (y < r->top) r->top = y;
    if (RectEdge(x + 1LL) > r->right) r->right = RectEdge(x + 1LL);
    if (RectEdge(y + 1LL) > r->bottom) r->bottom = RectEdge(y + 1LL);
}

// Draws a list into dest. Colours are screen pixel values; through a converting work surface, or
// into an image of another layout, they are converted too, in a copy of the list.
template <class Entry>
void DrawListConverted(MEMIMG *dest, const Entry *list, int count, void (*draw)(MEMIMG *, const Entry *, int))
{
    bool view = dest == &SoftDrawWork.DestView;
    bool convert = view ? SoftDrawWork.DestConverted != 0 : SoftTargetConverts(dest) != 0;
    if (!convert || count <= 0) {
        draw(dest, list, count);
        return;
    }
    std::vector<Entry> copy(list, list + count);
    for (Entry &e : copy) {
        if (view) ConvertSoftColour(&e.Color);
        else e.Color = SoftTargetColour(dest, e.Color);
    }
    draw(dest, copy.data(), count);
}

}  // namespace

int Draw2DGraph(int x, int y, int surface2D, int trans)
{
    if (!GetDirectDrawUnlocked()) return -1;
    Surface2DRecord *record = FindSurface2D(surface2D);
    if (!record) return -1;
    BlendMaskUse blend;
    if (IsSoftScreenMode()) {
        MEMIMG view;
        MEMIMG *src = Surface2DRecordMemImg(record, &view);
        MEMIMG *dest = SoftDrawDestMemImg();
        if (!src || !dest || !SoftSourceFits(dest, src)) return -1;
        PasteMemImg(dest, src, x, y, trans, blend.Mask);
        return 0;
    }
    PrepareSurfaceDraw();
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    RECT dest = {x, y, x + record->Width, y + record->Height};
    ClipRectToRect(&dest, &clip);
    if (dest.right <= dest.left || dest.bottom <= dest.top) return 0;
    RECT source = dest;
    OffsetRect(&source, -x, -y);
    if (BeginSurfaceSoftDraw(record, 1, &source, &dest, 0, NULL, NULL) < 0) return -1;
    if (SoftDrawWork.PendingBlt) return IssuePendingBlt(trans);
    if (!SoftSourceFits(SoftDrawWork.Dest, SoftDrawWork.Source)) {
        EndSurfaceSoftDraw();
        return -1;
    }
    PasteMemImg(SoftDrawWork.Dest, SoftDrawWork.Source, x, y, trans, blend.Mask);
    EndSurfaceSoftDraw();
    return 0;
}

int Draw2DGraphF(float x, float y, int ix, int iy, GraphRecord *graph, int trans, int intCoords)
{
    if (!graph || graph->SurfaceDataCount < 1) return -1;
    FlushD3DBatchUnlocked();
    if (!intCoords) {
        ix = FloatToInt(x);
        iy = FloatToInt(y);
    }
    return Draw2DGraph(ix, iy, graph->SurfaceData[0], trans);
}

int Draw2DChipMap(int x, int y, int columns, int rows, const int *cells, int cellStride, int chipCount,
                  GraphRecord **graphs, int trans)
{
    if (!GetDirectDrawUnlocked()) return -1;
    if (!graphs || !graphs[0] || !cells) return -1;
    int cw = graphs[0]->Width, ch = graphs[0]->Height;
    FlushD3DBatchUnlocked();
    const int *cell = cells;
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < columns; column++, cell++) {
            int index = *cell;
            // Entries outside the chip range, or chips whose handle no longer holds, stay empty.
            if (index < 0 || index >= chipCount || !graphs[index] || graphs[index]->SurfaceDataCount < 1) continue;
            // A place past the int range lies off every screen: such a chip is left out, never
            // wrapped back onto it.
            long long px = x + (long long)column * cw, py = y + (long long)row * ch;
            if (px != (int)px || py != (int)py) continue;
            FlushD3DBatchUnlocked();
            Draw2DGraph((int)px, (int)py, graphs[index]->SurfaceData[0], trans);
        }
        cell += cellStride - columns;
    }
    return 0;
}

int Draw2DGraphRect(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                    GraphRecord *graph, int trans)
{
    if (!GetDirectDrawUnlocked()) return -1;
    if (!graph) return -1;
    FlushD3DBatchUnlocked();
    int W = graph->Width, H = graph->Height;
    // A tile under one pixel would take ever more steps to cover the rectangle: nothing is drawn.
    if (!(scale > 0.0) || W < 1 || H < 1 || W * scale < 1.0 || H * scale < 1.0) return 0;
    if (x2 < x1) { int t = x1; x1 = x2; x2 = t; }
    if (y2 < y1) { int t = y1; y1 = y2; y2 = t; }
    scrollX %= W;
    scrollY %= H;
    double rw = (double)x2 - x1, rh = (double)y2 - y1;
    double diagonal = sqrt(rw * rw + rh * rh);
    long long n = DoubleToInt64(diagonal / ((W < H ? W : H) * scale) + 2);
    if (n % 2 == 0) n++;

    // The tiles are clipped to the rectangle within the caller's clip.
    SavedDrawClip saved;
    SaveDrawClip(&saved);
    NarrowDrawClip(&saved, x1, y1, x2, y2);
    const int *c = DrawStateBlock.Soft.ClipRect;

    float a = (float)angle, s = (float)scale;
    float ca = cosf(a), sa = sinf(a);
    float colX = s * W * ca, colY = s * W * sa;
    float rowX = -s * H * sa, rowY = s * H * ca;
    // The grid of n x n tiles is centred on the rectangle; tile (row, column) has its first corner
    // at start + row * (rowX, rowY) + column * (colX, colY). Its place is worked out in double
    // precision, so that the tiles of a large grid still meet.
    double ox = (double)s * (-(double)scrollX - (double)(W * n / 2)), oy = (double)s * (-(double)scrollY - (double)(H * n / 2));
    double startX = ((double)x1 + x2) * 0.5 + ox * ca - oy * sa;
    double startY = ((double)y1 + y2) * 0.5 + ox * sa + oy * ca;
    if (c[2] > c[0] && c[3] > c[1]) {
        // Only the tiles that reach into the clip are drawn: the clip's corners in grid units
        // (the two steps are at right angles) give the rows and columns, a tile more each way.
        double colLen2 = (double)colX * colX + (double)colY * colY, rowLen2 = (double)rowX * rowX + (double)rowY * rowY;
        double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
        const double corner[4][2] = {{(double)c[0], (double)c[1]}, {(double)c[2], (double)c[1]},
                                     {(double)c[0], (double)c[3]}, {(double)c[2], (double)c[3]}};
        for (const auto &p : corner) {
            double dx = p[0] - startX, dy = p[1] - startY;
            double u = (dx * colX + dy * colY) / colLen2, v = (dx * rowX + dy * rowY) / rowLen2;
            umin = u < umin ? u : umin, umax = u > umax ? u : umax, vmin = v < vmin ? v : vmin, vmax = v > vmax ? v : vmax;
        }
        double last = (double)(n - 1);
        auto first = [&](double v) { return v - 2 < 0 ? 0LL : v - 2 > last ? n : (long long)floor(v - 2); };
        auto end = [&](double v) { return v + 2 < 0 ? 0LL : v + 2 > last ? n : (long long)ceil(v + 2) + 1; };
        long long c0 = first(umin), c1 = end(umax), r0 = first(vmin), r1 = end(vmax);
        // A turned copy's corners are the grid's points, each rounded to the nearest pixel edge
        // once: neighbouring copies share their corners exactly, and so abut with no seam.
        auto gridX = [&](long long row, long long column) {
            return DoubleToInt(floor(startX + row * (double)rowX + column * (double)colX + 0.5));
        };
        auto gridY = [&](long long row, long long column) {
            return DoubleToInt(floor(startY + row * (double)rowY + column * (double)colY + 0.5));
        };
        for (long long row = r0; row < r1; row++) {
            for (long long column = c0; column < c1; column++) {
                float px = (float)(startX + row * (double)rowX + column * (double)colX);
                float py = (float)(startY + row * (double)rowY + column * (double)colY);
                if (a != 0.0f) {
                    SoftQuadGraph(gridX(row, column), gridY(row, column), gridX(row, column + 1), gridY(row, column + 1),
                                  gridX(row + 1, column), gridY(row + 1, column), gridX(row + 1, column + 1),
                                  gridY(row + 1, column + 1), graph, trans);
                } else {
                    float corners[4] = {px, py, px + colX + rowX, py + colY + rowY};
                    SoftStretchGraphF(corners[0], corners[1], corners[2], corners[3], graph, trans, -1);
                }
            }
        }
    }
    RestoreDrawClip(&saved);
    return 0;
}

int Draw2DPixelList(const PixelListEntry *points, int count)
{
    if (!GetDirectDrawUnlocked() || !points || count < 0) return -1;
    if (IsSoftScreenMode()) {
        MEMIMG *dest = SoftDrawDestMemImg();
        if (!dest) return -1;
        DrawListConverted(dest, points, count, PlotPixelListMemImg);
        return 0;
    }
    PrepareSurfaceDraw();
    RECT bound = {1000000, 1000000, -1000000, -1000000};
    for (int i = 0; i < count; i++) TakeInPoint(&bound, points[i].X, points[i].Y);
    if (BeginSurfaceSoftDraw(NULL, 0, NULL, &bound, 0, NULL, NULL) < 0) return -1;
    DrawListConverted(SoftDrawWork.Dest, points, count, PlotPixelListMemImg);
    EndSurfaceSoftDraw();
    return 0;
}

int Draw2DLineList(const LineListEntry *lines, int count)
{
    if (!GetDirectDrawUnlocked() || !lines || count < 0) return -1;
    if (IsSoftScreenMode()) {
        MEMIMG *dest = SoftDrawDestMemImg();
        if (!dest) return -1;
        DrawListConverted(dest, lines, count, StrokeLineListMemImg);
        return 0;
    }
    PrepareSurfaceDraw();
    RECT bound = {1000000, 1000000, -1000000, -1000000};
    for (int i = 0; i < count; i++) {
        TakeInPoint(&bound, lines[i].X1, lines[i].Y1);
        TakeInPoint(&bound, lines[i].X2, lines[i].Y2);
    }
    if (BeginSurfaceSoftDraw(NULL, 0, NULL, &bound, 0, NULL, NULL) < 0) return -1;
    DrawListConverted(SoftDrawWork.Dest, lines, count, StrokeLineListMemImg);
    EndSurfaceSoftDraw();
    return 0;
}

namespace {

// An erase of the front or back screen: the depth image the target draws with (the back screen's,
// none on the front) and, on surfaces, the device's Z surface are filled when a depth-tested draw
// next needs them (PayScreenDepthImageFill, PayScreenZBufferFill); the Z surface at once while
// the program holds the device, whose draws the engine does not see.
void OweScreenDepthFill(const MEMIMG *targetZ, int zBuffer)
{
    if (targetZ == &ScreenSurfaces.ZMemImg) ScreenSurfaces.ZMemImgFillOwed = 1;
    if (zBuffer && ScreenSurfaces.ZBuffer) ScreenSurfaces.ZBufferFillOwed = 1;
    if (ScreenSurfaces.ZBufferFilledAtErase) PayScreenZBufferFill();
}

}  // namespace

int Draw2DClear()
{
    const DrawStateRecord &ds = DrawStateBlock;
    if (ds.ScreenLockedFlag) return 0;
    if (!GetDirectDrawUnlocked()) return -1;
    PrepareSurfaceDraw();
    int screen = ds.CurrentDrawScreen;
    if (IsSoftScreenMode() && (screen == DRAW_SCREEN_FRONT || screen == DRAW_SCREEN_BACK)) {
        MEMIMG *dest = DrawTargetState.Image;
        if (dest && HasPixelsMemImg(dest)) FillRawMemImg(dest, NULL, 0);
        OweScreenDepthFill(DrawTargetState.ZImage, 0);
        return 0;
    }
    if (screen == DRAW_SCREEN_FRONT || screen == DRAW_SCREEN_BACK) {
        int width, height;
        GetScreenSizeUnlocked(&width, &height);
        RECT r = {0, 0, width, height};
        if (screen == DRAW_SCREEN_FRONT && IsWindowedModeUnlocked()) {
            POINT corner = {0, 0};
            ClientToScreen(WndSettings.MainWindow, &corner);
            OffsetRect(&r, corner.x, corner.y);
        }
        if (DrawTargetState.Surface) ColorFillSurface(DrawTargetState.Surface, &r, 0);
        OweScreenDepthFill(DrawTargetState.ZImage, 1);
        return 0;
    }
    GraphRecord *graph = FindGraphRecordUnlocked(screen);
    if (!graph) return -1;
    if (graph->Flags.TextureFlag) return 0;
    Surface2DRecord *record = graph->SurfaceDataCount > 0 ? FindSurface2D(graph->SurfaceData[0]) : NULL;
    ImageSurfaceRecord *s = record ? FindImageSurface(record->ImageSurface) : NULL;
    if (!s) return -1;
    if (s->ZImage.Marker == MEMIMG_MARKER && HasPixelsMemImg(&s->ZImage)) FillRawMemImg(&s->ZImage, NULL, 0xFFFF);
    if (s->MemImgFlag) {
        if (s->Image.Marker == MEMIMG_MARKER) FillRawMemImg(&s->Image, NULL, 0);
    } else {
        if (s->ZSurface) DepthFillSurface(s->ZSurface, NULL);
        if (s->Surface) ColorFillSurface(s->Surface, NULL, 0);
    }
    return 0;
}

namespace {

int FloodFillTarget(int x, int y, unsigned int fillColour, unsigned int borderColour, const RECT *clip)
{
    if (IsSoftScreenMode()) {
        MEMIMG *dest = SoftDrawDestMemImg();
        if (!dest) return -1;
        FloodFillMemImg(dest, x, y, SoftTargetColour(dest, fillColour),
                        borderColour == 0xFFFFFFFFu ? borderColour : SoftTargetColour(dest, borderColour));
        return 0;
    }
    PrepareSurfaceDraw();
    unsigned border = borderColour;
    if (BeginSurfaceSoftDraw(NULL, 0, NULL, clip, 0, &fillColour, borderColour == 0xFFFFFFFFu ? NULL : &border) < 0)
        return -1;
    MEMIMG *dest = SoftDrawWork.Dest;
    FloodFillMemImg(dest, x, y, SoftTargetColour(dest, fillColour),
                    borderColour == 0xFFFFFFFFu ? border : SoftTargetColour(dest, border));
    EndSurfaceSoftDraw();
    return 0;
}

}  // namespace

int FloodFillScreenUnlocked(int x, int y, unsigned int fillColour, unsigned int borderColour)
{
    if (!GetDirectDrawUnlocked()) return -1;
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    // Under an active mask the fill goes through the mask passes like every other draw; without
    // them it would stay in the mask screen's image and never reach the target.
    int masked = DrawStateBlock.MaskActive;
    if (masked) BeginMaskDraw2D(clip.left, clip.top, clip.right, clip.bottom);
    int result = FloodFillTarget(x, y, fillColour, borderColour, &clip);
    if (masked) EndMaskDraw2D(clip.left, clip.top, clip.right, clip.bottom);
    if (result == 0 && IsSoftScreenMode() && DrawStateBlock.CurrentDrawScreen == DRAW_SCREEN_FRONT)
        FlushFrontMemImgRect(&clip);
    return result;
}

int Draw2DPolygon3D(const TexturedVertex *triangles, int count, GraphRecord *graph, int trans, int flat, int useZ)
{
    if (!GetDirectDrawUnlocked()) return -1;
    if (!graph || graph->SurfaceDataCount < 1 || !triangles) return -1;
    Surface2DRecord *record = FindSurface2D(graph->SurfaceData[0]);
    if (!record) return -1;
    BlendMaskUse blend;
    MEMIMG *mask = blend.Mask;
    // The Z buffer takes part only while its use flag is on, as on the device: with it off a 3-D
    // list neither tests nor writes depth.
    MEMIMG *z = useZ && DrawStateBlock.ZBufferUseFlag ? DrawTargetState.ZImage : NULL;
    if (z == &ScreenSurfaces.ZMemImg) PayScreenDepthImageFill();
    // Both screen modes draw with the same options, so that they give the same pixels: flat
    // triangles (billboards) take the texture's colour, the others the vertex colours, and all of
    // them test and write depth as the draw state says, as the device does. The front end has
    // cut them at the depth planes.
    int zWrite = DrawStateBlock.ZWriteFlag, clippedZWrite = 1, vertexColour = flat ? 0 : 1;
    if (IsSoftScreenMode()) {
        MEMIMG view;
        MEMIMG *src = Surface2DRecordMemImg(record, &view);
        MEMIMG *dest = SoftDrawDestMemImg();
        if (!src || !dest || !SoftSourceFits(dest, src)) return -1;
        // Under the mask the draw goes into the mask screen's image, the screen's size, while a
        // graph's depth image has the graph's: both are addressed from the draw screen's origin,
        // so the renderer gets the part they share of each.
        MEMIMG destPart, zPart;
        if (z && (z->Width != dest->Width || z->Height != dest->Height)) {
            int w = z->Width < dest->Width ? z->Width : dest->Width, h = z->Height < dest->Height ? z->Height : dest->Height;
            MakeViewMemImg(&destPart, dest, 0, 0, w, h);
            MakeViewMemImg(&zPart, z, 0, 0, w, h);
            dest = &destPart;
            z = &zPart;
        }
        for (int i = 0; i < count; i++)
            RasterTriangle3DMemImg(dest, z, src, triangles + 3 * i, trans, mask, zWrite, clippedZWrite, vertexColour, 0);
        return 0;
    }
    PrepareSurfaceDraw();
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (int i = 0; i < count * 3; i++) {
        const TexturedVertex &v = triangles[i];
        if (v.X < minX) minX = v.X;
        if (v.Y < minY) minY = v.Y;
        if (v.X > maxX) maxX = v.X;
        if (v.Y > maxY) maxY = v.Y;
    }
    if (count < 1) return -1;
    // Corners far outside (a corner close to the eye's plane) are cut by the renderer; the
    // rectangle to prepare is the part of the target they reach, so it is held within +-10^6.
    const float reach = 1e6f;
    minX = minX < -reach ? -reach : minX > reach ? reach : minX;
    minY = minY < -reach ? -reach : minY > reach ? reach : minY;
    maxX = maxX > reach ? reach : maxX < -reach ? -reach : maxX;
    maxY = maxY > reach ? reach : maxY < -reach ? -reach : maxY;
    // The last row and column a triangle touches are inside the rectangle.
    RECT bound = {FloatToInt(minX) - 1, FloatToInt(minY) - 1, FloatToInt(maxX) + 2, FloatToInt(maxY) + 2};
    RECT source = {0, 0, record->Width, record->Height};
    if (BeginSurfaceSoftDraw(record, 0, &source, &bound, 0, NULL, NULL) < 0) return -1;
    if (!SoftSourceFits(SoftDrawWork.Dest, SoftDrawWork.Source)) {
        EndSurfaceSoftDraw();
        return -1;
    }
    for (int i = 0; i < count; i++)
        RasterTriangle3DMemImg(SoftDrawWork.Dest, z, SoftDrawWork.Source, triangles + 3 * i, trans, mask, zWrite,
                               clippedZWrite, vertexColour, 0);
    EndSurfaceSoftDraw();
    return 0;
}

int BltMemImgToTarget(const MEMIMG *memImg)
{
    if (!memImg || memImg->Marker != MEMIMG_MARKER || !HasPixelsMemImg(memImg)) return -1;
    int width = 0, height = 0;
    if (QueryGraphSizeUnlocked(DrawStateBlock.CurrentDrawScreen, &width, &height) != 0) return -1;
    if (memImg->Width != width || memImg->Height != height) return -1;
    MEMIMG *own = DrawTargetState.Image;
    if (own && own->Marker == MEMIMG_MARKER && HasPixelsMemImg(own)) return CopyRectMemImg(own, memImg, NULL, 0, 0);
    IDirectDrawSurface7 *surface = DrawTargetState.Surface;
    if (!surface) return -1;
    PrepareSurfaceDraw();
    // The target's own place in its surface: the client area for the front screen in a window,
    // the tile's or the record's position for a graph.
    RECT r = {0, 0, width, height};
    OffsetRect(&r, DrawTargetState.OffsetX + DrawStateBlock.DrawTargetArea.left,
               DrawTargetState.OffsetY + DrawStateBlock.DrawTargetArea.top);
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(&r, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL)) || !desc.lpSurface) return -1;
    GraphImage target;
    memset(&target, 0, sizeof(target));
    target.ColorFormat = DrawTargetState.Format ? *DrawTargetState.Format : *GetScreenColorFormatUnlocked();
    target.Width = width;
    target.Height = height;
    target.Pitch = (int)desc.lPitch;
    target.Pixels = desc.lpSurface;
    BltMemImgToGraphImage(&target, memImg, 0, 0, width, height, 0, 0, 0, 0);
    surface->Unlock(&r);
    return 0;
}

int LoadImageFileToMemImg(const char *fileName, MEMIMG *memImg, int format, int keyFromPalette)
{
    if (format == -1) format = GetScreenColorBitsUnlocked() == 32 ? MEMIMG_KIND_32 : MEMIMG_KIND_16;
    if (!fileName || !memImg || (format != MEMIMG_KIND_16 && format != MEMIMG_KIND_32)) return -1;
    GraphImage image, alpha;
    memset(&image, 0, sizeof(image));
    memset(&alpha, 0, sizeof(alpha));
    int read = ReadGraphImageWithAlphaUnlocked(fileName, NULL, 0, 0, NULL, 0, 0, &image, &alpha, 0);
    if (read < 0) return -1;
    const GraphImage *alphaImage = read == 0 ? &alpha : NULL;
    int hasAlpha = alphaImage || image.ColorFormat.AlphaWidth != 0;
    int paletted = keyFromPalette && image.ColorFormat.ColorBitDepth == 8 && !hasAlpha;
    unsigned int key = 0;
    if (!paletted) {
        unsigned int kc = DrawStateBlock.KeyColor;
        key = PackColorForFormat(StandardColorFormat(format, hasAlpha, 0), (kc >> 16) & 255, (kc >> 8) & 255, kc & 255,
                                 255);
    }
    memset(memImg, 0, sizeof(*memImg));
    int result = InitMemImg(memImg, image.Width, image.Height, -1, key, format, paletted, hasAlpha, 1);
    if (result == 0) BltGraphImageToMemImg(&image, alphaImage, memImg, 0, 0, image.Width, image.Height, 0, 0);
    FreeGraphImageUnlocked(&image);
    if (alphaImage) FreeGraphImageUnlocked(&alpha);
    return result < 0 ? -1 : 0;
}
