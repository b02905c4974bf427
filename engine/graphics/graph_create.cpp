/*
 * Makes graphs, fills them with pixels and cuts sheets into cells. A record's TextureFlag sends
 * each step either to the texture functions or to the 2D surface functions. Sources pass down a
 * chain: raw RGB rows are wrapped as DIBs, DIBs become GraphImages, an image gets a graph of its
 * size, and the Blt calls copy the pixels. DrawStateBlock is shared input: calls that change its
 * key colour or drawable setting for a while put the old value back before returning. The makers
 * and Blt calls that test for a locked screen return 0 then and change nothing.
 */
#include "graphics/graph_create.h"

#include <limits.h>
#include <string.h>

#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/message_pump.h"
#include "d3d/d3d_services.h"
#include "ddraw/display_state.h"
#include "file/file_access.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/surface_2d.h"
#include "image/color_format.h"
#include "image/graph_image.h"

namespace {

int HasAlphaBits(const GraphImage *image) { return image->ColorFormat.AlphaWidth != 0; }

// A palette graph needs 8-bit pixels and no alpha from either source; an 8-bit image with a
// separate alpha image is not treated as one.
int IsPaletteImage(const GraphImage *image, const GraphImage *alpha)
{
    return image->ColorFormat.ColorBitDepth == 8 && !HasAlphaBits(image) && !alpha;
}

// A missing alpha image counts as no difference, so callers need no null test for it. The colour
// image must not be null.
int AlphaSizeDiffers(const GraphImage *image, const GraphImage *alpha)
{
    return alpha && (alpha->Width != image->Width || alpha->Height != image->Height);
}

void RecalcNoneMasks(const GraphImage *image, const GraphImage *alpha)
{
    // The images arrive const, yet the recomputed mask is written into them and stays there after
    // the call.
    RecalcColorFormatNoneMask((ImageColorFormat *)&image->ColorFormat);
    if (alpha) RecalcColorFormatNoneMask((ImageColorFormat *)&alpha->ColorFormat);
}

// Mirrors the image and its alpha image in place.
void MirrorImages(const GraphImage *image, const GraphImage *alpha)
{
    // Two calls cancel out, which is how the functions that mirror a caller's image give it back
    // as it was. ReadDibImages calls this once, because it mirrors a copy of its own.
    ReverseGraphImageX((GraphImage *)image);
    if (alpha) ReverseGraphImageX((GraphImage *)alpha);
}

// The key colour of new surfaces from the image's top-left pixel, when that is asked for.
// Returns the saved key colour.
unsigned int TakeKeyColorFromImage(const GraphImage *image)
{
    // The old key is saved and returned even when the flag is off, so callers can put it back
    // without testing the flag. The mask drops the top byte: a pixel of 0xFF00FF00 gives the key
    // 0x00FF00.
    unsigned int saved = DrawStateBlock.KeyColor;
    if (GraphSettings.KeyColorFromImageFlag) DrawStateBlock.KeyColor = ReadGraphImagePixel(image, 0, 0) & 0xFFFFFF;
    return saved;
}

// The grid of a division: the cells that can be made (count clamped to xNum x yNum).
int CellCount(int count, int xNum, int yNum)
{
    // A result above 0 also promises that xNum and yNum are at least 1, which the loops over cells
    // rely on when they divide by xNum. The product is taken in 64 bits, as 65,536 x 65,536 would
    // not fit in an int. A count of 10 on a 3 x 3 grid gives 9.
    if (count < 0 || xNum < 1 || yNum < 1) return 0;
    long long grid = (long long)xNum * yNum;
    return count < grid ? count : (int)grid;
}

// Source x of column c: from the left, or, mirrored, from the image's right edge leftwards.
int CellSourceX(int c, int cellWidth, int imageWidth, int mirror)
{
    // In an image 96 wide with cells of 32, column 0 starts at 0, or mirrored at 96 - 32 = 64;
    // column 2 mirrored starts at 96 - 96 = 0.
    return mirror ? imageWidth - cellWidth * (c + 1) : cellWidth * c;
}

// Where the cut of column c lies and how wide it is. Unmirrored: at cellWidth x c, the cut-out
// clipping it to the picture's right edge (or failing when it starts past that edge). Mirrored:
// the same cell, as the mirrored picture holds it: its pixels mirrored at the mirrored place, so
// that cell c shows the picture's column c also when the grid is narrower or wider than the
// picture, and a cell the unmirrored division cannot make fails here too.
void MirroredCellPlace(int c, int cellWidth, int imageWidth, int mirror, int *x, int *width)
{
    long long left = (long long)cellWidth * c;
    *width = cellWidth;
    // A column that starts at or past the right edge keeps its unmirrored x, so that
    // CutOutGraphUnlocked refuses it. The cap at INT_MAX matters because a larger value, cut to an
    // int, could land back inside the image.
    if (!mirror || left >= imageWidth) {
        *x = left < INT_MAX ? (int)left : INT_MAX;
        return;
    }
    // With an image 100 wide and cells of 32, column 0 covers 0 to 32 and goes to x = 68, 32 wide;
    // column 3 covers 96 to 100 and goes to x = 0, only 4 wide.
    long long right = left + cellWidth < imageWidth ? left + cellWidth : imageWidth;
    *x = (int)(imageWidth - right);
    *width = (int)(right - left);
}

// The source image's size; 0 x 0 when there is none.
void ImageSizeOf(int fromBitmap, HBITMAP bitmap, const GraphImage *image, int *width, int *height)
{
    *width = *height = 0;
    if (!fromBitmap) {
        if (image) *width = image->Width, *height = image->Height;
        return;
    }
    BITMAP bm;
    // When the bitmap cannot be read the size stays 0 x 0, which CellsFitImage refuses for every
    // cell size. A negative bitmap height is turned positive.
    if (!bitmap || !GetObjectA(bitmap, sizeof(bm), &bm)) return;
    *width = bm.bmWidth;
    *height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
}

// Whether the columns and rows that count cells of xNum to a row take, each cellWidth x
// cellHeight, lie inside a width x height image; worked out in 64 bits, so that no cell size
// wraps a cell's place back into the image.
bool CellsFitImage(int cells, int xNum, int cellWidth, int cellHeight, int width, int height)
{
    if (cellWidth < 1 || cellHeight < 1) return false;
    // Five cells, 4 to a row, take 4 columns and (5 + 3) / 4 = 2 rows; three cells take 3 columns
    // and 1 row. A grid that is only partly used may thus be wider or taller than the image. xNum
    // must be at least 1.
    long long columns = cells < xNum ? cells : xNum, rows = ((long long)cells + xNum - 1) / xNum;
    return columns * cellWidth <= width && rows * cellHeight <= height;
}

// Each entry is set to -1 after its release, so the caller's array keeps no handle to a graph that
// is gone.
void ReleaseCells(int *handles, int count)
{
    for (int i = 0; i < count; i++) {
        ReleaseGraphUnlocked(handles[i], 0);
        handles[i] = -1;
    }
}

}  // namespace

// Works in two steps: AllocGraphRecord gives a handle and a record, then the storage is made for
// that record. The result is the handle, -1 when the storage could not be made, or 0 when there is
// neither handle nor record.
int CreateGraphHandle(int width, int height, int textureWanted, int alphaChannel, int paletteImage)
{
    GraphRecord *g = NULL;
    int handle = AllocGraphRecord(width, height, textureWanted, &g, alphaChannel, paletteImage);
    // This 0 is passed on as it is and is no handle, so callers that go on to use the graph test
    // for a value above 0.
    if (handle == 0 && !g) return 0;
    // The flag is read from the record, not from textureWanted, so the storage made here agrees
    // with every later choice that reads the same flag.
    int result = g->Flags.TextureFlag ? DivideGraphIntoTiles(g) : MakeGraphSurface2D(g);
    if (result < 0) {
        WriteLog("グラフィックの作成に失敗しました\n");
        // The record is taken out of the table again; otherwise its handle would name a graph
        // without storage.
        DiscardGraphUnlocked(handle, 0);
        return -1;
    }
    return handle;
}

int CreateEmptyGraphUnlocked(int width, int height)
{
    NoteEngineStep("CreateEmptyGraph");
    return CreateGraphHandle(width, height, 1, DrawStateBlock.AlphaChSetting, 0);
}

int CreateEmptyGraphExUnlocked(int width, int height, int noTexture)
{
    return CreateGraphHandle(width, height, noTexture == 0, DrawStateBlock.AlphaChSetting, 0);
}

int CreateDrawableGraphUnlocked(int width, int height)
{
    int saved = DrawStateBlock.DrawValidSetting;
    // CreateEmptyGraphUnlocked has no argument for this, so the shared setting carries the wish.
    // It is put back whether or not a graph was made, so later graphs follow the caller's own
    // setting.
    DrawStateBlock.DrawValidSetting = 1;
    int handle = CreateEmptyGraphUnlocked(width, height);
    DrawStateBlock.DrawValidSetting = saved;
    return handle;
}

// Makes a graph shaped for the image and copies no pixels. A separate alpha image turns alpha on
// even when the colour image has no alpha bits, and it must have the same size.
int MakeGraphForImageUnlocked(const GraphImage *image, const GraphImage *alpha, int textureWanted)
{
    if (!image || AlphaSizeDiffers(image, alpha)) return -1;
    EndCurrentD3DScene();
    WaitUntilActive();
    return CreateGraphHandle(image->Width, image->Height, textureWanted, HasAlphaBits(image) || alpha != NULL,
                             IsPaletteImage(image, alpha));
}

// mirror says that the picture is wanted mirrored, mirrorHere that this call has to do it; a
// caller that has mirrored its own copy passes 1 and 0. The size check comes before the key colour
// and the pixels are touched, so the early return has nothing to put back.
int MakeGraphFromImageUnlocked(const GraphImage *image, const GraphImage *alpha, int textureWanted, int mirror,
                               int mirrorHere)
{
    if (!image || AlphaSizeDiffers(image, alpha)) return -1;
    RecalcNoneMasks(image, alpha);
    EndCurrentD3DScene();
    // Taken before the mirroring, so that the key is the picture's own top-left pixel and not its
    // top-right one. The key stays in DrawStateBlock through both the making and the upload.
    unsigned int savedKey = TakeKeyColorFromImage(image);
    int here = mirror == 1 && mirrorHere == 1;
    if (here) MirrorImages(image, alpha);
    // A result of 0 or -1 skips the upload but still runs the restoring lines below, and is then
    // returned unchanged.
    int handle = MakeGraphForImageUnlocked(image, alpha, textureWanted);
    if (handle > 0 && BltImageToGraphUnlocked(NULL, NULL, NULL, NULL, 0, image, alpha, 0, 0, handle, 0) < 0) {
        // A graph whose pixels never arrived is no graph.
        ReleaseGraphUnlocked(handle, 0);
        handle = -1;
    }
    DrawStateBlock.KeyColor = savedKey;
    if (here) MirrorImages(image, alpha);
    return handle;
}

int MakeGraphFromImageDefaultUnlocked(const GraphImage *image)
{
    return MakeGraphFromImageUnlocked(image, NULL, 1, 0, 0);
}

// The unnamed int is accepted and not read: the graph keeps the storage it was made with. Image
// and graph must have exactly the same size, since nothing is scaled or clipped here.
int RemakeGraphFromImageUnlocked(const GraphImage *image, const GraphImage *alpha, int graph, int, int mirror,
                                 int mirrorHere)
{
    // The clip rectangle has nothing to do with an upload: only a locked screen stops it.
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (!image) return -1;
    RecalcNoneMasks(image, alpha);
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g || g->Width != image->Width || g->Height != image->Height || AlphaSizeDiffers(image, alpha)) return -1;
    unsigned int savedKey = TakeKeyColorFromImage(image);
    if (GraphSettings.KeyColorFromImageFlag) {
        unsigned int k = DrawStateBlock.KeyColor;
        // The draw state's key serves new surfaces, so a graph that already exists has to be given
        // the key by a call. The shifts split it by bytes: 0xFF8040 becomes 255, 128, 64.
        SetGraphKeyColorUnlocked(graph, (k >> 16) & 0xFF, (k >> 8) & 0xFF, k & 0xFF);
    }
    int here = mirror == 1 && mirrorHere == 1;
    if (here) MirrorImages(image, alpha);
    int result = BltImageToGraphUnlocked(NULL, NULL, NULL, NULL, 0, image, alpha, 0, 0, graph, 0);
    DrawStateBlock.KeyColor = savedKey;
    if (here) MirrorImages(image, alpha);
    return result < 0 ? -1 : 0;
}

// Makes the sheet as one graph, cuts each cell out of it, then drops the sheet's own handle. A
// cell that runs over the right or bottom edge comes out smaller, and one that starts outside the
// image fails the call. After such a failure the cells already cut are released, their entries set
// to -1, and the sheet is released too.
int CreateDivGraphFromGraphImageUnlocked(const GraphImage *image, const GraphImage *alpha, int count, int xNum,
                                         int yNum, int cellWidth, int cellHeight, int *handles, int textureWanted,
                                         int mirror, int mirrorHere)
{
    // Like every maker: nothing is made while a screen is locked.
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (!image || !handles || cellWidth < 1 || cellHeight < 1) return -1;
    int cells = CellCount(count, xNum, yNum);
    int whole = MakeGraphFromImageUnlocked(image, alpha, textureWanted, mirror, mirrorHere);
    if (whole <= 0) return -1;
    for (int i = 0; i < cells; i++) {
        int x, width;
        // Only mirror is tested, because the sheet is mirrored either way, by the call above or
        // earlier by the caller. Cell 5 with 4 cells to a row is column 1, row 1.
        MirroredCellPlace(i % xNum, cellWidth, image->Width, mirror == 1, &x, &width);
        // Worked out in 64 bits and capped below, so a row far under the image is refused by the
        // cut instead of wrapping back into it.
        long long y = (long long)(i / xNum) * cellHeight;
        int cut = CutOutGraphUnlocked(x, y < INT_MAX ? (int)y : INT_MAX, width, cellHeight, whole);
        // 0 counts as a failure too: it is what a cut returns when it did nothing, and it is no
        // handle.
        if (cut <= 0) {
            WriteLog("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
            ReleaseCells(handles, i);
            ReleaseGraphUnlocked(whole, 0);
            return -1;
        }
        handles[i] = cut;
    }
    // Cut out, the cells lie side by side in the sheet's textures: each is moved into a frame of
    // its own edge texels (when that fails, they stay where they are).
    GraphRecord *first = FindGraphRecordUnlocked(handles[0]);
    if (first && first->Flags.TextureFlag && cells > 1) SpaceOutCellTiles(handles, cells);
    // The cells keep the storage alive through the shared image surfaces.
    ReleaseGraphUnlocked(whole, 0);
    return 0;
}

// Refills existing cells in place. Only the first handle is looked up here;
// BltBmpToDivGraphUnlocked checks each of them before it copies pixels. The full grid has to fit
// the image, even when count asks for fewer cells, and its size is taken in 64 bits so that a huge
// grid cannot wrap and pass.
int RemakeDivGraphFromImageUnlocked(const GraphImage *image, const GraphImage *alpha, int count, int xNum, int yNum,
                                    int cellWidth, int cellHeight, const int *handles, int, int turn, int mirrorHere)
{
    if (!image || !handles) return -1;
    RecalcNoneMasks(image, alpha);
    EndCurrentD3DScene();
    if (!FindGraphRecordUnlocked(handles[0])) return -1;
    if (image->Width < (long long)xNum * cellWidth || image->Height < (long long)yNum * cellHeight ||
        AlphaSizeDiffers(image, alpha))
        return -1;
    unsigned int savedKey = TakeKeyColorFromImage(image);
    unsigned int k = DrawStateBlock.KeyColor;
    int cells = CellCount(count, xNum, yNum);
    // Each cell gets the key colour whether or not it came from the image; with the flag off it is
    // the draw state's current key.
    for (int i = 0; i < cells; i++) SetGraphKeyColorUnlocked(handles[i], (k >> 16) & 0xFF, (k >> 8) & 0xFF, k & 0xFF);
    if (mirrorHere == 1) MirrorImages(image, alpha);
    int result = BltBmpToDivGraphUnlocked(NULL, NULL, NULL, NULL, 0, image, alpha, cells, xNum, yNum, cellWidth,
                                          cellHeight, handles, turn);
    DrawStateBlock.KeyColor = savedKey;
    if (mirrorHere == 1) MirrorImages(image, alpha);
    return result;
}

// Makes the cells as graphs of their own, with no sheet to cut them from. The image supplies only
// its size and whether it has alpha or a palette; its pixels are not copied, so the caller has to
// fill the cells afterwards. The whole grid must fit, even when count is smaller.
int CreateKZDivGraphUnlocked(const GraphImage *image, const GraphImage *alpha, int count, int xNum, int yNum,
                             int cellWidth, int cellHeight, int *handles, int textureWanted)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (!image || !handles) return -1;
    EndCurrentD3DScene();
    WaitUntilActive();
    if (AlphaSizeDiffers(image, alpha)) return -1;
    if (cellWidth < 1 || cellHeight < 1 || image->Width < (long long)xNum * cellWidth ||
        image->Height < (long long)yNum * cellHeight)
        return WriteLog("指定のサイズで分割できません in CreateKZDivGraph\n");
    int cells = CellCount(count, xNum, yNum);
    if (cells < 1) return -1;
    // The storage functions take the cells as one list of records, so the records are allocated
    // first and the storage is made for them together. The list is needed only for that and is
    // freed on success and on failure.
    GraphRecord **records = (GraphRecord **)TrackedCallocUnlocked(sizeof(GraphRecord *) * (size_t)cells, __FILE__, __LINE__);
    if (!records) return WriteLog("CreateKZDivGraph 関数内でメモリの確保に失敗しました");
    int alphaChannel = HasAlphaBits(image) || alpha != NULL, palette = IsPaletteImage(image, alpha);
    for (int i = 0; i < cells; i++)
        handles[i] = AllocGraphRecord(cellWidth, cellHeight, textureWanted, &records[i], alphaChannel, palette);
    // The first record speaks for the batch, as all were asked for with the same size and the same
    // texture, alpha and palette wishes.
    int result = records[0]->Flags.TextureFlag
                     ? CreateGraphTextures(records, cells, xNum, yNum, cellWidth, cellHeight)
                     : MakeGraphSurface2DArray(records, cells);
    if (result < 0) {
        WriteLog("グラフィックファイルの格納用グラフィック領域の作成に失敗しました in CreateKZDivGraph Point1");
        ReleaseCells(handles, cells);
    }
    // Cells that share a texture get frames of their own edge texels there (drawable ones are
    // drawn into by the device, which would not fill them again).
    else if (records[0]->Flags.TextureFlag && !records[0]->Flags.DrawValid && cells > 1)
        SpaceOutCellTiles(handles, cells);
    TrackedFreeUnlocked(records);
    return result < 0 ? -1 : 0;
}

// Copies one source into an existing graph from srcX, srcY on. A null name is accepted from
// callers whose pixels come from memory.
int BltImageToGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                            int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage, int srcX,
                            int srcY, int graph, int turn)
{
    if (DrawStateBlock.ScreenLockedFlag == 1) return 0;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    SetGraphNameUnlocked(graph, name);
    // Turn and source place are recorded before the transfer. CutOutGraphUnlocked builds on them,
    // so a cell cut from this graph still knows where its pixels lie in the source.
    g->TurnFlag = turn;
    g->SrcX = srcX;
    g->SrcY = srcY;
    if (g->Flags.TextureFlag)
        return TransferImageToGraphTiles(srcFormat, bitmap, alphaBitmap, srcX, srcY, g, fromBitmap, srcImage, alphaImage);
    return UploadImageToDivGraphs(srcFormat, bitmap, alphaBitmap, srcX, srcY, g, fromBitmap, srcImage, alphaImage);
}

int BltImageRectToGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                                const char *name, int fromBitmap, const GraphImage *srcImage,
                                const GraphImage *alphaImage, const RECT *srcRect, int destX, int destY, int graph,
                                int turn)
{
    if (DrawStateBlock.ScreenLockedFlag == 1) return 0;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g || !srcRect) return -1;
    SetGraphNameUnlocked(graph, name);
    g->SrcX = (uint16_t)srcRect->left;
    g->SrcY = (uint16_t)srcRect->top;
    g->TurnFlag = turn;
    // The transfer gets the whole rectangle and the target place, while the record keeps only the
    // rectangle's corner.
    if (g->Flags.TextureFlag)
        return TransferImageRectToGraphTiles(srcFormat, bitmap, alphaBitmap, srcRect, destX, destY, g, fromBitmap,
                                             srcImage, alphaImage);
    return UploadImageToGraphSurfaces(srcFormat, bitmap, alphaBitmap, srcRect, destX, destY, g, fromBitmap, srcImage,
                                      alphaImage);
}

// Fills existing cells, row by row, from one source. The handles and the grid are checked before a
// record is changed, so a refused call leaves the cells as they were.
int BltBmpToDivGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                             int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage, int count,
                             int xNum, int yNum, int cellWidth, int cellHeight, const int *handles, int turn)
{
    if (DrawStateBlock.ScreenLockedFlag == 1) return 0;
    int cells = CellCount(count, xNum, yNum);
    if (cells < 1 || !handles) return cells < 1 ? 0 : -1;
    // Every handle is checked before the record list is made: a bad one among a huge count of
    // cells fails at once, with no list of that size allocated first.
    for (int i = 0; i < cells; i++)
        if (!FindGraphRecordUnlocked(handles[i])) return -1;
    // A grid that does not fit the image is refused before any cell's source place is changed.
    int imageWidth, imageHeight;
    ImageSizeOf(fromBitmap, bitmap, srcImage, &imageWidth, &imageHeight);
    if (!CellsFitImage(cells, xNum, cellWidth, cellHeight, imageWidth, imageHeight)) return -1;
    // The directory is read once, since all cells come from the same source. Setting the last byte
    // ends the string even when the buffer was filled up to it.
    char dir[MAX_PATH + 1] = "";
    FileAccessGetDir(dir);
    dir[MAX_PATH] = '\0';
    GraphRecord **records = (GraphRecord **)TrackedCallocUnlocked(sizeof(GraphRecord *) * (size_t)cells, __FILE__, __LINE__);
    if (!records) return WriteLog("メモリの確保に失敗しました in BltBmpToDivGraph \n");
    for (int i = 0; i < cells; i++) {
        GraphRecord *g = FindGraphRecordUnlocked(handles[i]);
        if (!g) {
            TrackedFreeUnlocked(records);
            return -1;
        }
        StoreGraphNameAndDir(g, name, dir);
        // With cells of 32 x 48, 4 to a row, in an image 128 wide, cell 5 is column 1, row 1: SrcX
        // is 32 and SrcY 48, or SrcX is 128 - 64 = 64 when turn is 1. The products fit in an int
        // because the grid was checked against the image above.
        g->SrcX = CellSourceX(i % xNum, cellWidth, imageWidth, turn == 1);
        g->SrcY = (i / xNum) * cellHeight;
        g->TurnFlag = turn;
        records[i] = g;
    }
    // One record picks the path for the whole list, so the cells of one call must be all textures
    // or all surfaces.
    int result = records[cells - 1]->Flags.TextureFlag
                     ? TransferImageToDivGraphs(srcFormat, bitmap, alphaBitmap, records, cells, fromBitmap, srcImage, alphaImage)
                     : UploadImageToGraphArray(srcFormat, bitmap, alphaBitmap, records, cells, fromBitmap, srcImage, alphaImage);
    TrackedFreeUnlocked(records);
    return result;
}

// fromBitmap is fixed at 1 and both images are null, so the pixels come from the bitmap handles
// alone.
int BltDibToGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                          int srcX, int srcY, int graph, int turn)
{
    return BltImageToGraphUnlocked(srcFormat, bitmap, alphaBitmap, name, 1, NULL, NULL, srcX, srcY, graph, turn);
}

int BltDibToDivGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                             int count, int xNum, int yNum, int cellWidth, int cellHeight, const int *handles, int turn)
{
    return BltBmpToDivGraphUnlocked(srcFormat, bitmap, alphaBitmap, name, 1, NULL, NULL, count, xNum, yNum, cellWidth,
                                    cellHeight, handles, turn);
}

// Makes a graph that shows a part of the parent and shares its storage, so no pixels are copied
// here. The start must lie inside the parent, while the size is clipped to it: x = 96 and width 32
// in a parent 100 wide give a child 4 wide.
int CutOutGraphUnlocked(int x, int y, int width, int height, int parent)
{
    if (DrawStateBlock.ScreenLockedFlag == 1) return 0;
    GraphRecord *p = FindGraphRecordUnlocked(parent);
    if (!p || x < 0 || x >= p->Width || y < 0 || y >= p->Height || width < 1 || height < 1) return -1;
    // Compared against the room left, so that a huge size cannot overflow.
    if (width > p->Width - x) width = p->Width - x;
    if (height > p->Height - y) height = p->Height - y;
    GraphRecord *child = NULL;
    int handle = AllocGraphRecord(width, height, p->Flags.TextureFlag, &child, p->Flags.AlphaChFlag, p->Flags.PaletteFlag);
    if (handle <= 0) return -1;
    child->Movie = p->Movie;
    memcpy(child->FileName, p->FileName, sizeof(child->FileName));
    memcpy(child->FileDir, p->FileDir, sizeof(child->FileDir));
    // Replaces the flags the new record was given, so the child agrees with the storage it shares
    // even when the draw settings have changed since the parent was made.
    child->Flags = p->Flags;
    child->TurnFlag = p->TurnFlag;
    // The offsets are added up so that a cut from a cut still names its place in the source image:
    // a parent at 64 that is cut at 32 gives 96.
    child->SrcX = p->SrcX + x;
    child->SrcY = p->SrcY + y;
    int result = child->Flags.TextureFlag ? CreateCutOutGraphTiles(child, x, y, width, height, p)
                                          : MakeSharedGraphSurface2D(child, x, y, width, height, p);
    if (result < 0) {
        WriteLog("グラフィックの派生に失敗しました終了します");
        ReleaseGraphUnlocked(handle, 0);
        return -1;
    }
    return handle;
}

int SetGraphKeyColorUnlocked(int graph, int r, int g, int b)
{
    GraphRecord *rec = FindGraphRecordUnlocked(graph);
    if (!rec) return -1;
    return rec->Flags.TextureFlag ? SetGraphTexturesKeyColor(rec, r, g, b) : SetGraphSurface2DKeyColor(rec, r, g, b);
}

int FillGraphColorUnlocked(int graph, int r, int g, int b, int a)
{
    GraphRecord *rec = FindGraphRecordUnlocked(graph);
    if (!rec) return -1;
    return rec->Flags.TextureFlag ? FillGraphTextures(rec, r, g, b, a) : FillGraphSurface2D(rec, r, g, b, a);
}

int LockGraphPixelsUnlocked(int graph, int *pitch, void **pixels, const ImageColorFormat **format)
{
    // Screen numbers are picked out before the table lookup, which knows only graph handles.
    // UnlockGraphPixelsUnlocked makes the same test, so a lock and its unlock reach functions of
    // the same kind.
    if (graph >= DRAW_SCREEN_FRONT && graph <= DRAW_SCREEN_BACK) return LockScreenOrSurface(graph, pitch, pixels, format);
    GraphRecord *rec = FindGraphRecordUnlocked(graph);
    if (!rec) return -1;
    return rec->Flags.TextureFlag ? LockGraphTextures(rec, pitch, pixels, format)
                                  : LockGraphSurfaces(rec, pitch, pixels, format);
}

int UnlockGraphPixelsUnlocked(int graph)
{
    if (graph >= DRAW_SCREEN_FRONT && graph <= DRAW_SCREEN_BACK) return UnlockScreenOrSurface(graph);
    GraphRecord *rec = FindGraphRecordUnlocked(graph);
    if (!rec) return -1;
    return rec->Flags.TextureFlag ? UnlockGraphTextures(rec) : UnlockGraphSurfaces(rec);
}

int SetGraphZBufferUnlocked(int graph, int want)
{
    if (graph == DRAW_SCREEN_FRONT || graph == DRAW_SCREEN_WORK) return -1;
    if (graph == DRAW_SCREEN_BACK) return -2;
    GraphRecord *rec = FindGraphRecordUnlocked(graph);
    if (!rec) return -1;
    return rec->Flags.TextureFlag ? MakeGraphZBuffer(rec, want) : MakeGraphSurface2DZBuffer(rec, want);
}

int GraphColorFormatFromSettings(int textureWanted, int alphaChannel, ImageColorFormat *out)
{
    GraphCreateFlags f = {};
    f.TextureFlag = (uint8_t)(textureWanted != 0);
    f.AlphaChFlag = (uint8_t)alphaChannel;
    f.DrawValid = (uint8_t)DrawStateBlock.DrawValidSetting;
    f.SystemMemoryFlag = (uint8_t)DrawStateBlock.SystemMemorySetting;
    f.AlphaTestFlag = (uint8_t)DrawStateBlock.AlphaTestSetting;
    int bits = DrawStateBlock.ForcedColorBitDepth;
    // A forced depth wins: 16 gives 16 even for a graph with alpha. When it is 0, an alphaChannel
    // of exactly 1 gives 32, and otherwise the depth of the screen is used.
    if (!bits) bits = alphaChannel == 1 ? 32 : GetScreenColorBitsUnlocked();
    f.ColorBitDepth = (uint8_t)bits;
    return QueryGraphColorFormatUnlocked(out, &f);
}

int QueryGraphColorFormatUnlocked(ImageColorFormat *out, const GraphCreateFlags *flags)
{
    // The texture format needs all of these at once: a texture asked for in flags, texture graphs
    // switched on, D3DInUse set, and no memory image as the screen. If one is missing, or flags is
    // null, the screen's graph format is given.
    if (flags && flags->TextureFlag && DrawStateBlock.UseTextureGraphs && GraphSettings.D3DInUse &&
        !IsMemImgScreenInUseUnlocked())
        return CopyTextureColorFormat(out, flags);
    return GetScreenGraphColorFormat(out, flags);
}

// Returns 0 when the blend mask covers the graph, and -1 when there is no mask or it is smaller on
// either side. The sizes need not be equal: a 640 x 480 mask does for a 100 x 100 graph.
int BlendGraphSizeMismatch(GraphRecord *graph)
{
    GraphRecord *mask = FindGraphRecordUnlocked(DrawStateBlock.BlendMaskGraph);
    if (!mask || mask->Width < graph->Width || mask->Height < graph->Height) return -1;
    return 0;
}

// With no separate alpha image, the graph has alpha only when the image's own pixels carry alpha
// bits.
int MakeGraphFromImageNoAlphaUnlocked(const GraphImage *image, int textureWanted, int mirror, int mirrorHere)
{
    return MakeGraphFromImageUnlocked(image, NULL, textureWanted, mirror, mirrorHere);
}

int RemakeGraphFromImageNoAlphaUnlocked(const GraphImage *image, int graph, int ignored, int mirror, int mirrorHere)
{
    return RemakeGraphFromImageUnlocked(image, NULL, graph, ignored, mirror, mirrorHere);
}

int CreateDivGraphFromImageNoAlphaUnlocked(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                           int cellHeight, int *handles, int textureWanted, int mirror,
                                           int mirrorHere)
{
    return CreateDivGraphFromGraphImageUnlocked(image, NULL, count, xNum, yNum, cellWidth, cellHeight, handles,
                                                textureWanted, mirror, mirrorHere);
}

int RemakeDivGraphFromImageNoAlphaUnlocked(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                           int cellHeight, const int *handles, int ignored, int turn,
                                           int mirrorHere)
{
    return RemakeDivGraphFromImageUnlocked(image, NULL, count, xNum, yNum, cellWidth, cellHeight, handles, ignored,
                                           turn, mirrorHere);
}

int RemakeGraphFromImageDefaultUnlocked(const GraphImage *image, int graph)
{
    return RemakeGraphFromImageUnlocked(image, NULL, graph, 0, 0, 0);
}

int CreateDivGraphFromImageDefaultUnlocked(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                           int cellHeight, int *handles)
{
    // The last argument, mirrorHere, has no effect here, because mirroring also needs mirror to be
    // 1 and it is 0.
    return CreateDivGraphFromGraphImageUnlocked(image, NULL, count, xNum, yNum, cellWidth, cellHeight, handles, 1, 0, 1);
}

namespace {

// A DIB and its alpha DIB as images of their own: pixels are copied whenever they would be
// mirrored, so the caller's bits never change.
struct DibImages {
    GraphImage Image, Alpha;
    // An owned flag of 1 means that the pixels were allocated for this struct and FreeDibImages
    // has to free them; 0 means that they are the caller's.
    int ImageOwned, AlphaOwned, HasAlpha;
};

// Swaps borrowed pixels for a copy of Pitch x Height bytes and marks it as owned. Pixels that are
// owned already are left alone, and when the allocation fails the image still points to the old
// ones.
int OwnPixels(GraphImage *image, int *owned)
{
    if (*owned) return 0;
    size_t bytes = (size_t)image->Pitch * (size_t)image->Height;
    void *copy = TrackedAllocUnlocked(bytes, __FILE__, __LINE__);
    if (!copy) return -1;
    memcpy(copy, image->Pixels, bytes);
    image->Pixels = copy;
    *owned = 1;
    return 0;
}

void FreeDibImages(DibImages *d)
{
    if (d->ImageOwned) TrackedFreeUnlocked(d->Image.Pixels);
    if (d->AlphaOwned) TrackedFreeUnlocked(d->Alpha.Pixels);
    // Clearing the struct also clears the owned flags, so a second call would free nothing.
    memset(d, 0, sizeof(*d));
}

int ReadDibImages(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo, const void *alphaBits,
                  int mirror, DibImages *d)
{
    memset(d, 0, sizeof(*d));
    if (!info || !bits) return -1;
    int made = DibToGraphImageUnlocked(info, bits, &d->Image, 0);
    if (made < 0) return -1;
    // A result of 1 means that the pixels are a new allocation; any other result that is not
    // negative leaves them in the caller's bits.
    d->ImageOwned = made == 1;
    if (alphaInfo && alphaBits) {
        made = DibToGraphImageUnlocked(alphaInfo, alphaBits, &d->Alpha, 0);
        // Alpha is optional: when its conversion fails, HasAlpha stays 0 and the colour image is
        // used alone, without an error.
        if (made >= 0) d->HasAlpha = 1, d->AlphaOwned = made == 1;
    }
    if (mirror == 1) {
        // Both copies are made before either image is mirrored, because mirroring works in place.
        // If one copy fails, what the struct owns by then is freed, so the caller of a failed read
        // has nothing to clean up.
        if (OwnPixels(&d->Image, &d->ImageOwned) < 0 || (d->HasAlpha && OwnPixels(&d->Alpha, &d->AlphaOwned) < 0)) {
            FreeDibImages(d);
            return -1;
        }
        MirrorImages(&d->Image, d->HasAlpha ? &d->Alpha : NULL);
    }
    return 0;
}

const GraphImage *DibAlpha(const DibImages &d) { return d.HasAlpha ? &d.Alpha : NULL; }

// A BITMAPINFO with room for what may follow the header.
struct DibInfo {
    // Laid out like BITMAPINFO, whose own declaration has a single colour entry; pointers to this
    // struct are cast to that type.
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
};

// 24-bit rows (and alpha rows) wrapped as top-down DIBs; the bits are the caller's to free.
int WrapRgbData(int width, int height, int stride, const void *data, const void *alphaData, DibInfo *info,
                void **bits, void **alphaBits)
{
    *bits = *alphaBits = NULL;
    if (!data || width < 1 || height < 1) return -1;
    memset(info, 0, sizeof(*info));
    if (WrapRgbRowsAsDibUnlocked((BITMAPINFO *)info, width, height, stride, data, bits) < 0) return -1;
    if (alphaData) {
        DibInfo alphaInfo;
        // The header made for the alpha rows is dropped: width, height and stride are the same as
        // for the colour rows, and the callers pass the one in info for both.
        if (WrapRgbRowsAsDibUnlocked((BITMAPINFO *)&alphaInfo, width, height, stride, alphaData, alphaBits) < 0) {
            // The caller frees nothing after a failure, so the colour rows already wrapped are
            // freed here.
            TrackedFreeUnlocked(*bits);
            *bits = NULL;
            return -1;
        }
    }
    return 0;
}

}  // namespace

int MakeGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo,
                                    const void *alphaBits, int textureWanted, int mirror)
{
    DibImages d;
    if (ReadDibImages(info, bits, alphaInfo, alphaBits, mirror, &d) < 0) return -1;
    // mirrorHere is 0 because ReadDibImages has already mirrored its copy; mirroring again would
    // turn the picture back.
    int handle = MakeGraphFromImageUnlocked(&d.Image, DibAlpha(d), textureWanted, mirror, 0);
    FreeDibImages(&d);
    return handle;
}

int RemakeGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int graph, const BITMAPINFO *alphaInfo,
                                      const void *alphaBits, int ignored, int mirror)
{
    DibImages d;
    if (ReadDibImages(info, bits, alphaInfo, alphaBits, mirror, &d) < 0) return -1;
    int result = RemakeGraphFromImageUnlocked(&d.Image, DibAlpha(d), graph, ignored, mirror, 0);
    FreeDibImages(&d);
    return result;
}

int CreateDivGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                         int cellWidth, int cellHeight, int *handles, int textureWanted, int mirror,
                                         const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    DibImages d;
    if (ReadDibImages(info, bits, alphaInfo, alphaBits, mirror, &d) < 0) return -1;
    // mirror is still passed on although the pixels are mirrored already: the division needs it to
    // place the cells from the right edge.
    int result = CreateDivGraphFromGraphImageUnlocked(&d.Image, DibAlpha(d), count, xNum, yNum, cellWidth, cellHeight,
                                                      handles, textureWanted, mirror, 0);
    FreeDibImages(&d);
    return result;
}

int RemakeDivGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                         int cellWidth, int cellHeight, const int *handles, int ignored, int mirror,
                                         const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    DibImages d;
    if (ReadDibImages(info, bits, alphaInfo, alphaBits, mirror, &d) < 0) return -1;
    // mirror goes in as turn, so that the cells are read from the right edge of the mirrored copy.
    int result = RemakeDivGraphFromImageUnlocked(&d.Image, DibAlpha(d), count, xNum, yNum, cellWidth, cellHeight,
                                                 handles, ignored, mirror, 0);
    FreeDibImages(&d);
    return result < 0 ? -1 : 0;
}

// A graph of -1 asks for a new graph; another value names the graph to refill. The result is the
// new handle, 0 after a refill, or -1.
int MakeGraphFromRGBDataUnlocked(int width, int height, int stride, const void *data, const void *alphaData, int graph)
{
    DibInfo info;
    void *bits, *alphaBits;
    if (WrapRgbData(width, height, stride, data, alphaData, &info, &bits, &alphaBits) < 0) return -1;
    const BITMAPINFO *dib = (const BITMAPINFO *)&info;
    // One header serves both sets of rows. It is passed for alpha only when there are alpha rows,
    // as ReadDibImages takes alpha only with both a header and bits.
    int result = graph == -1 ? MakeGraphFromBitmapInfoUnlocked(dib, bits, alphaBits ? dib : NULL, alphaBits, 1, 0)
                             : RemakeGraphFromBitmapInfoUnlocked(dib, bits, graph, alphaBits ? dib : NULL, alphaBits, 1, 0);
    // The wrapped rows must last until the graph has been filled, and they are freed here whatever
    // the result was.
    TrackedFreeUnlocked(bits);
    TrackedFreeUnlocked(alphaBits);
    if (graph != -1 && result == 0) return 0;
    return result < 0 ? -1 : result;
}

// The last two arguments come in the other order than in MakeGraphFromRGBDataUnlocked: graph
// first, then alphaData.
int MakeGraphFromRGBData2Unlocked(int width, int height, int stride, const void *data, int graph, const void *alphaData)
{
    return MakeGraphFromRGBDataUnlocked(width, height, stride, data, alphaData, graph);
}

// Makes new cells, as textures and unmirrored; there is no refill here as there is for a single
// graph. The result of the division is returned as it came, after the wrapped rows have been
// freed.
int CreateDivGraphFromRGBDataUnlocked(int width, int height, int stride, const void *data, int count, int xNum,
                                      int yNum, int cellWidth, int cellHeight, int *handles, const void *alphaData)
{
    DibInfo info;
    void *bits, *alphaBits;
    if (WrapRgbData(width, height, stride, data, alphaData, &info, &bits, &alphaBits) < 0) return -1;
    const BITMAPINFO *dib = (const BITMAPINFO *)&info;
    int result = CreateDivGraphFromBitmapInfoUnlocked(dib, bits, count, xNum, yNum, cellWidth, cellHeight, handles, 1, 0,
                                                      alphaBits ? dib : NULL, alphaBits);
    TrackedFreeUnlocked(bits);
    TrackedFreeUnlocked(alphaBits);
    return result;
}
