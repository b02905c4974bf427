// The public calls that make, load, fill and restore graphs: the lock around each internal call.
#include "core/api_lock.h"
#include "graphics/graph_create.h"
#include "graphics/graph_load.h"
#include "graphics/graphics_api.h"
#include "graphics/graphics_device.h"

// Takes the engine lock for calls that create graphs, read them from files or resources, copy
// pixels into them and restore them. Each wrapper holds one ApiLockScope for its whole body and
// hands its arguments on in the same order, with no check or default added; handles, 0 and
// negative results come back unchanged. Work made of several internal steps, such as making a
// sheet and cutting it into cells, is therefore a single step to other locked calls.
int CreateEmptyGraph(int width, int height) { ApiLockScope lock; return CreateEmptyGraphUnlocked(width, height); }
// A noTexture of 0 asks for texture storage, another value for a plain surface. As in
// CreateEmptyGraph, alpha follows the current alpha channel setting.
int CreateEmptyGraphEx(int width, int height, int noTexture)
{
    ApiLockScope lock;
    return CreateEmptyGraphExUnlocked(width, height, noTexture);
}
// The drawable setting is changed and put back inside this one locked call, so other locked calls
// do not meet the temporary value.
int CreateDrawableGraph(int width, int height) { ApiLockScope lock; return CreateDrawableGraphUnlocked(width, height); }
int ReadGraphFile(const char *name) { ApiLockScope lock; return ReadGraphFileUnlocked(name); }
int ReadGraphFileEx(const char *name, int textureWanted, int mirror, int movieOption)
{
    ApiLockScope lock;
    return ReadGraphFileExUnlocked(name, textureWanted, mirror, movieOption);
}
int ReadGraphFileTx(const char *name, int noTexture) { ApiLockScope lock; return ReadGraphFileTxUnlocked(name, noTexture); }
int ReadGraphFile32(const char *name) { ApiLockScope lock; return ReadGraphFile32Unlocked(name); }
int ReadGraphFileMirrored(const char *name) { ApiLockScope lock; return ReadGraphFileMirroredUnlocked(name); }
int ReadGraphFileMirroredTx(const char *name, int noTexture)
{
    ApiLockScope lock;
    return ReadGraphFileMirroredTxUnlocked(name, noTexture);
}
int ReadGraphFileNoTexture(const char *name) { ApiLockScope lock; return ReadGraphFileNoTextureUnlocked(name); }
int PutGraphFile(int x, int y, const char *name, int transFlag)
{
    ApiLockScope lock;
    return PutGraphFileUnlocked(x, y, name, transFlag);
}
// The count, the grid and the cell size are five ints in a row, so the compiler cannot notice two
// that are swapped. The division calls in this file keep the same order: count, xNum, yNum,
// cellWidth, cellHeight, handles.
int ReadDivGraphFileEx(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles,
                       int textureWanted, int mirror)
{
    ApiLockScope lock;
    return ReadDivGraphFileExUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, textureWanted, mirror);
}
int ReadDivGraphFile(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles)
{
    ApiLockScope lock;
    return ReadDivGraphFileUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles);
}
int ReadDivGraphFileTx(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles,
                       int noTexture)
{
    ApiLockScope lock;
    return ReadDivGraphFileTxUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, noTexture);
}
int ReadDivGraphFileMirrored(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                             int *handles)
{
    ApiLockScope lock;
    return ReadDivGraphFileMirroredUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles);
}
int ReadDivGraphFileMirroredTx(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles, int noTexture)
{
    ApiLockScope lock;
    return ReadDivGraphFileMirroredTxUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, noTexture);
}
int RereadGraphFile(const char *name, int graph, int mirror)
{
    ApiLockScope lock;
    return RereadGraphFileUnlocked(name, graph, mirror);
}
int RereadGraphFileMirrored(const char *name, int graph) { ApiLockScope lock; return RereadGraphFileMirroredUnlocked(name, graph); }
int RereadDivGraphFile(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                       int *handles, int mirror)
{
    ApiLockScope lock;
    return RereadDivGraphFileUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, mirror);
}
int RereadDivGraphFileMirrored(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles)
{
    ApiLockScope lock;
    return RereadDivGraphFileMirroredUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles);
}
int MakeGraphFromResFile(const char *resName, const char *resType)
{
    ApiLockScope lock;
    return MakeGraphFromResFileUnlocked(resName, resType);
}
int CreateDivGraphFromResFile(const char *resName, const char *resType, int count, int xNum, int yNum,
                              int cellWidth, int cellHeight, int *handles)
{
    ApiLockScope lock;
    return CreateDivGraphFromResFileUnlocked(resName, resType, count, xNum, yNum, cellWidth, cellHeight, handles);
}
// Two kinds of source share this call: with fromBitmap 0 the pixels come from image and
// alphaImage, otherwise from the two bitmap handles. It returns 0 without copying while a screen
// is locked, and -1 when graph names no record.
int BltImageToGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                    int fromBitmap, const GraphImage *image, const GraphImage *alphaImage, int srcX, int srcY,
                    int graph, int turn)
{
    ApiLockScope lock;
    return BltImageToGraphUnlocked(srcFormat, bitmap, alphaBitmap, name, fromBitmap, image, alphaImage, srcX, srcY,
                                   graph, turn);
}
// The rectangle is required: a null srcRect gives -1, as a refused graph handle does. Its left and
// top are recorded as the graph's source place; destX and destY only steer the copy.
int BltImageRectToGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                        int fromBitmap, const GraphImage *image, const GraphImage *alphaImage, const RECT *srcRect,
                        int destX, int destY, int graph, int turn)
{
    ApiLockScope lock;
    return BltImageRectToGraphUnlocked(srcFormat, bitmap, alphaBitmap, name, fromBitmap, image, alphaImage, srcRect,
                                       destX, destY, graph, turn);
}
// With no cells to fill the result is 0, even for a null handles array; with cells to fill a null
// array gives -1. A count above the grid is cut down, so 12 cells on a 3 x 3 grid use the first
// nine handles.
int BltBmpToDivGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                     int fromBitmap, const GraphImage *image, const GraphImage *alphaImage, int count, int xNum,
                     int yNum, int cellWidth, int cellHeight, int *handles, int turn)
{
    ApiLockScope lock;
    return BltBmpToDivGraphUnlocked(srcFormat, bitmap, alphaBitmap, name, fromBitmap, image, alphaImage, count, xNum,
                                    yNum, cellWidth, cellHeight, handles, turn);
}
int BltDibToGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name, int srcX,
                  int srcY, int graph, int turn)
{
    ApiLockScope lock;
    return BltDibToGraphUnlocked(srcFormat, bitmap, alphaBitmap, name, srcX, srcY, graph, turn);
}
// The image size is read from the bitmap itself. A null bitmap counts as 0 x 0, so no grid fits it
// and the call gives -1.
int BltDibToDivGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                     int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles, int turn)
{
    ApiLockScope lock;
    return BltDibToDivGraphUnlocked(srcFormat, bitmap, alphaBitmap, name, count, xNum, yNum, cellWidth, cellHeight,
                                    handles, turn);
}
int SetGraphKeyColor(int graph, int r, int g, int b) { ApiLockScope lock; return SetGraphKeyColorUnlocked(graph, r, g, b); }
int FillGraphColor(int graph, int r, int g, int b, int a)
{
    ApiLockScope lock;
    return FillGraphColorUnlocked(graph, r, g, b, a);
}
// The engine lock is held only for the call, but the pixels stay locked after it returns, until
// UnlockGraphPixels is called.
int LockGraphPixels(int graph, int *pitch, void **pixels, const ImageColorFormat **format)
{
    ApiLockScope lock;
    return LockGraphPixelsUnlocked(graph, pitch, pixels, format);
}
// Needs the same number that was given to LockGraphPixels, because the screen, texture or surface
// path is picked from it again.
int UnlockGraphPixels(int graph) { ApiLockScope lock; return UnlockGraphPixelsUnlocked(graph); }
// Screens are refused with two codes: -1 for the front and work screens, -2 for the back screen. A
// test for -1 alone misses the back screen.
int SetGraphZBuffer(int graph, int want) { ApiLockScope lock; return SetGraphZBufferUnlocked(graph, want); }
// A null flags is accepted and gives the format of the screen's graphs instead of a texture
// format.
int QueryGraphColorFormat(ImageColorFormat *out, const GraphCreateFlags *flags)
{
    ApiLockScope lock;
    return QueryGraphColorFormatUnlocked(out, flags);
}
int RestoreGraphSurfaces(int graph) { ApiLockScope lock; return RestoreGraphSurfacesUnlocked(graph); }
// One lock spans the whole restore, so no other locked call runs while only some graphs are back.
int RestoreAllGraphs() { ApiLockScope lock; return RestoreAllGraphsUnlocked(); }
int RestoreAfterSurfaceLoss() { ApiLockScope lock; return RestoreAfterSurfaceLossUnlocked(); }
int ResetDirectDraw() { ApiLockScope lock; return ResetDirectDrawUnlocked(); }
