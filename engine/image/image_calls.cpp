// The public image calls: the lock around each internal call.
#include "core/api_lock.h"
#include "graphics/dib_file.h"
#include "graphics/graph_create.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_device.h"
#include "image/graph_image.h"
#include "image/image_api.h"

// Serialises the image routines for callers outside the engine: a function builds an ApiLockScope,
// calls the Unlocked routine behind it and hands back that routine's result unchanged. The return
// expression is evaluated before the scope object is destroyed, so the whole inner call runs under
// the lock. Pointers, sizes and handles go on as the caller gave them, null and zero included, and
// checking them is left to the inner call. Only the ReadGraphImageEx pair, which fills in fixed
// arguments, and ReadGraphImageWithAlpha, which normalises a flag, do more than forward.
int AddImageLoader(ImageLoader loader) { ApiLockScope lock; return AddImageLoaderUnlocked(loader); }
// Adding, removing and trying loaders share one lock, so a removal on another thread waits until a
// running TryImageLoaders call has returned.
int RemoveImageLoader(ImageLoader loader) { ApiLockScope lock; return RemoveImageLoaderUnlocked(loader); }
// The lock stays held while the loaders run. LoadBmpImage and LoadBgraImage have this same
// signature, take no lock of their own and call Unlocked memory helpers, so they count on a lock
// taken further out, as it is here.
int TryImageLoaders(const StreamSource *source, GraphImage *image)
{
    ApiLockScope lock;
    return TryImageLoadersUnlocked(source, image);
}

// The fullest form of the read call: it alone lets the caller choose dibFlag and receive info and
// bits. The ReadGraphImageEx pair ends in the same inner routine with those three arguments fixed.
int ReadGraphImage(const char *fileName, const void *memory, int memorySize, int fromMemory, int dibFlag, int mirror,
                   GraphImage *image, BITMAPINFO **info, void **bits)
{
    ApiLockScope lock;
    return ReadGraphImageUnlocked(fileName, memory, memorySize, fromMemory, dibFlag, mirror, image, info, bits);
}
// The argument order differs from ReadGraphImage: image comes before mirror here and after it
// there.
int ReadGraphImageEx(const char *fileName, const void *memory, int memorySize, int fromMemory, GraphImage *image,
                     int mirror)
{
    ApiLockScope lock;
    // Goes straight to the Unlocked routine rather than through ReadGraphImage, which would build
    // a second lock scope inside this one. The 0 is dibFlag, and the two NULLs mean that no info
    // or bits pointer is handed on.
    return ReadGraphImageUnlocked(fileName, memory, memorySize, fromMemory, 0, mirror, image, NULL, NULL);
}
int ReadGraphImageEx2(const char *fileName, const void *memory, int memorySize, int fromMemory, GraphImage *image,
                      int mirror)
{
    // No ApiLockScope here, because ReadGraphImageEx builds one itself. Adding one would take the
    // lock twice for a single call.
    return ReadGraphImageEx(fileName, memory, memorySize, fromMemory, image, mirror);
}
// The lock is held for the whole read, so a slow file keeps other threads waiting in their own
// image calls until it is done.
int ReadGraphImageFile(const char *fileName, GraphImage *image, int mirror)
{
    ApiLockScope lock;
    return ReadGraphImageFileUnlocked(fileName, image, mirror);
}
// The caller's memory block is read under the lock, but the lock does not protect it from code
// that writes to it directly. The caller has to keep it unchanged until the call returns.
int ReadGraphImageMem(const void *memory, int memorySize, GraphImage *image, int mirror)
{
    ApiLockScope lock;
    return ReadGraphImageMemUnlocked(memory, memorySize, image, mirror);
}
// Colour and alpha each have their own memory pointer, size and flag, so the two sources are
// described separately. There is one fileName for both.
int ReadGraphImageWithAlpha(const char *fileName, const void *memory, int memorySize, int fromMemory,
                            const void *alphaMemory, int alphaMemorySize, int alphaFromMemory, GraphImage *image,
                            GraphImage *alphaImage, int mirror)
{
    ApiLockScope lock;
    // Reduces alphaFromMemory to exactly 0 or 1, so a caller's 4 or -1 arrives as 1. fromMemory
    // gets no such treatment and reaches the inner call with its original value.
    return ReadGraphImageWithAlphaUnlocked(fileName, memory, memorySize, fromMemory, alphaMemory, alphaMemorySize,
                                           alphaFromMemory ? 1 : 0, image, alphaImage, mirror);
}

// The three create calls take the same arguments and differ only in the inner routine they pick,
// so the pixel layout is chosen by function name and not by a parameter.
int CreateArgbGraphImage(int width, int height, GraphImage *image)
{
    ApiLockScope lock;
    return CreateArgbGraphImageUnlocked(width, height, image);
}
int CreateXrgbGraphImage(int width, int height, GraphImage *image)
{
    ApiLockScope lock;
    return CreateXrgbGraphImageUnlocked(width, height, image);
}
int CreateRgbGraphImage(int width, int height, GraphImage *image)
{
    ApiLockScope lock;
    return CreateRgbGraphImageUnlocked(width, height, image);
}
// Taking the lock keeps a free from overlapping a fill, blit or pixel call made through this layer
// on another thread. It does not stop such a call from arriving afterwards with the same pointer,
// so callers must order that themselves.
int FreeGraphImage(GraphImage *image) { ApiLockScope lock; return FreeGraphImageUnlocked(image); }
int FreeGraphImageAlt(GraphImage *image) { ApiLockScope lock; return FreeGraphImageAltUnlocked(image); }
// One lock covers the entire fill, so another thread's blit through this layer sees the image
// either before the fill or after it, not halfway.
int FillGraphImage(GraphImage *image, int r, int g, int b, int a)
{
    ApiLockScope lock;
    return FillGraphImageUnlocked(image, r, g, b, a);
}
// The lock is taken once per pixel. Setting each pixel of a 640 by 480 image this way takes and
// releases it 307,200 times, and other threads can get in between any two of those calls.
int SetGraphImagePixel(GraphImage *image, int x, int y, int r, int g, int b, int a)
{
    ApiLockScope lock;
    return SetGraphImagePixelUnlocked(image, x, y, r, g, b, a);
}
// The image is const and the channels come back through the four pointers, which are passed on
// untested. The int result is the inner call's own status and not a colour.
int GetGraphImagePixel(const GraphImage *image, int x, int y, int *r, int *g, int *b, int *a)
{
    ApiLockScope lock;
    return GetGraphImagePixelUnlocked(image, x, y, r, g, b, a);
}
// The order is source position, size, destination position, then source image before destination
// image. The const on src lets the compiler catch many swapped image arguments, though not when
// both are plain non-const pointers.
int BltGraphImage(int srcX, int srcY, int width, int height, int destX, int destY, const GraphImage *src,
                  GraphImage *dest)
{
    ApiLockScope lock;
    return BltGraphImageUnlocked(srcX, srcY, width, height, destX, destY, src, dest);
}
// Has no source position or size arguments, unlike BltGraphImage; the destination position comes
// first.
int BltWholeGraphImage(int destX, int destY, const GraphImage *src, GraphImage *dest)
{
    ApiLockScope lock;
    return BltWholeGraphImageUnlocked(destX, destY, src, dest);
}

// bits is a pointer to a pointer, so the inner call can hand an address back to the caller. Any
// use of that address after the return happens outside the lock.
int WrapRgbRowsAsDib(BITMAPINFO *info, int width, int height, int sourcePitch, const void *rows, void **bits)
{
    ApiLockScope lock;
    return WrapRgbRowsAsDibUnlocked(info, width, height, sourcePitch, rows, bits);
}
// The opposite direction to GraphImageToDib. Here bits is a plain input pointer, while there it is
// an output, hence the extra level of indirection.
int DibToGraphImage(const BITMAPINFO *info, const void *bits, GraphImage *image, int copyFlag)
{
    ApiLockScope lock;
    return DibToGraphImageUnlocked(info, bits, image, copyFlag);
}
int GraphImageToDib(const GraphImage *image, BITMAPINFO *info, void **bits, int copyFlag, int force24)
{
    ApiLockScope lock;
    return GraphImageToDibUnlocked(image, info, bits, copyFlag, force24);
}
// Returns a raw GDI handle. The lock ends with this call, so whatever the caller then does with
// the bitmap is not serialised against the engine.
HBITMAP CreateDibSectionFromBitmapInfo(const BITMAPINFO *info, const void *bits, int mirror, ImageColorFormat *format)
{
    ApiLockScope lock;
    return CreateDibSectionFromBitmapInfoUnlocked(info, bits, mirror, format);
}
HBITMAP CreateDIBGraph(const char *fileName, const void *memory, int memorySize, int fromMemory, int mirror,
                       ImageColorFormat *format)
{
    ApiLockScope lock;
    return CreateDIBGraphUnlocked(fileName, memory, memorySize, fromMemory, mirror, format);
}
HBITMAP ReadImageFileAsDIB(const char *fileName, int mirror, ImageColorFormat *format)
{
    ApiLockScope lock;
    return ReadImageFileAsDIBUnlocked(fileName, mirror, format);
}
// Both bitmaps come back through pointers, which leaves the return value free for a status.
// ReadImageFileAsDIB returns its single HBITMAP directly instead.
int ReadImageFileAsDIBWithAlpha(const char *fileName, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                                ImageColorFormat *format)
{
    ApiLockScope lock;
    return ReadImageFileAsDIBWithAlphaUnlocked(fileName, bitmap, alphaBitmap, mirror, format);
}
// A single fromMemory flag is passed for colour and alpha together, where ReadGraphImageWithAlpha
// takes one for each.
int ReadImageAsDIBEx(const char *fileName, const void *memory, int memorySize, const void *alphaMemory,
                     int alphaMemorySize, int fromMemory, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                     ImageColorFormat *format)
{
    ApiLockScope lock;
    return ReadImageAsDIBExUnlocked(fileName, memory, memorySize, alphaMemory, alphaMemorySize, fromMemory, bitmap,
                                    alphaBitmap, mirror, format);
}

int MakeGraphForImage(const GraphImage *image, const GraphImage *alphaImage, int textureWanted)
{
    ApiLockScope lock;
    return MakeGraphForImageUnlocked(image, alphaImage, textureWanted);
}
// mirror and mirrorHere are neighbouring ints, so swapping them compiles without a word. Both are
// forwarded in the order given.
int MakeGraphFromImage(const GraphImage *image, const GraphImage *alphaImage, int textureWanted, int mirror,
                       int mirrorHere)
{
    ApiLockScope lock;
    return MakeGraphFromImageUnlocked(image, alphaImage, textureWanted, mirror, mirrorHere);
}
int MakeGraphFromImageNoAlpha(const GraphImage *image, int textureWanted, int mirror, int mirrorHere)
{
    ApiLockScope lock;
    return MakeGraphFromImageNoAlphaUnlocked(image, textureWanted, mirror, mirrorHere);
}
int MakeGraphFromImageDefault(const GraphImage *image)
{
    ApiLockScope lock;
    return MakeGraphFromImageDefaultUnlocked(image);
}
// The parameter called unused is still handed to the inner routine, so it cannot be dropped here
// alone. It sits where MakeGraphFromImage has no argument at all, between the handle and mirror.
int RemakeGraphFromImage(const GraphImage *image, const GraphImage *alphaImage, int graph, int unused, int mirror,
                         int mirrorHere)
{
    ApiLockScope lock;
    return RemakeGraphFromImageUnlocked(image, alphaImage, graph, unused, mirror, mirrorHere);
}
int RemakeGraphFromImageNoAlpha(const GraphImage *image, int graph, int unused, int mirror, int mirrorHere)
{
    ApiLockScope lock;
    return RemakeGraphFromImageNoAlphaUnlocked(image, graph, unused, mirror, mirrorHere);
}
int RemakeGraphFromImageDefault(const GraphImage *image, int graph)
{
    ApiLockScope lock;
    return RemakeGraphFromImageDefaultUnlocked(image, graph);
}
// handles is writable here, so the inner call can store the new handles in the caller's array. In
// the remake counterparts it is const, because there the array is an input.
int CreateDivGraphFromGraphImage(const GraphImage *image, const GraphImage *alphaImage, int count, int xNum, int yNum,
                                 int cellWidth, int cellHeight, int *handles, int textureWanted, int mirror,
                                 int mirrorHere)
{
    ApiLockScope lock;
    return CreateDivGraphFromGraphImageUnlocked(image, alphaImage, count, xNum, yNum, cellWidth, cellHeight, handles,
                                                textureWanted, mirror, mirrorHere);
}
int CreateDivGraphFromImageNoAlpha(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                   int cellHeight, int *handles, int textureWanted, int mirror, int mirrorHere)
{
    ApiLockScope lock;
    return CreateDivGraphFromImageNoAlphaUnlocked(image, count, xNum, yNum, cellWidth, cellHeight, handles,
                                                  textureWanted, mirror, mirrorHere);
}
int CreateDivGraphFromImageDefault(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                   int cellHeight, int *handles)
{
    ApiLockScope lock;
    return CreateDivGraphFromImageDefaultUnlocked(image, count, xNum, yNum, cellWidth, cellHeight, handles);
}
// turn occupies the position that mirror has in CreateDivGraphFromGraphImage, just before
// mirrorHere.
int RemakeDivGraphFromImage(const GraphImage *image, const GraphImage *alphaImage, int count, int xNum, int yNum,
                            int cellWidth, int cellHeight, const int *handles, int unused, int turn, int mirrorHere)
{
    ApiLockScope lock;
    return RemakeDivGraphFromImageUnlocked(image, alphaImage, count, xNum, yNum, cellWidth, cellHeight, handles,
                                           unused, turn, mirrorHere);
}
int RemakeDivGraphFromImageNoAlpha(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                   int cellHeight, const int *handles, int unused, int turn, int mirrorHere)
{
    ApiLockScope lock;
    return RemakeDivGraphFromImageNoAlphaUnlocked(image, count, xNum, yNum, cellWidth, cellHeight, handles, unused,
                                                  turn, mirrorHere);
}
// Takes the same leading arguments as CreateDivGraphFromGraphImage but ends at textureWanted, so
// the caller has no mirror setting to give.
int CreateKZDivGraph(const GraphImage *image, const GraphImage *alphaImage, int count, int xNum, int yNum,
                     int cellWidth, int cellHeight, int *handles, int textureWanted)
{
    ApiLockScope lock;
    return CreateKZDivGraphUnlocked(image, alphaImage, count, xNum, yNum, cellWidth, cellHeight, handles,
                                    textureWanted);
}
// The alpha block follows the colour block directly. In CreateDivGraphFromMemFile and
// RemakeDivGraphFromMemFile it comes last, after mirror, so argument lists cannot be copied from
// one to the other.
int MakeGraphFromMemFile(const void *data, int size, const void *alphaData, int alphaSize, int textureWanted,
                         int mirror)
{
    ApiLockScope lock;
    return MakeGraphFromMemFileUnlocked(data, size, alphaData, alphaSize, textureWanted, mirror);
}
int CreateDivGraphFromMemFile(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                              int cellHeight, int *handles, int textureWanted, int mirror, const void *alphaData,
                              int alphaSize)
{
    ApiLockScope lock;
    return CreateDivGraphFromMemFileUnlocked(data, size, count, xNum, yNum, cellWidth, cellHeight, handles,
                                             textureWanted, mirror, alphaData, alphaSize);
}
// The handle to remake stands between the colour size and the alpha pointer.
int RemakeGraphFromMemFile(const void *data, int size, int graph, const void *alphaData, int alphaSize, int unused,
                           int mirror)
{
    ApiLockScope lock;
    return RemakeGraphFromMemFileUnlocked(data, size, graph, alphaData, alphaSize, unused, mirror);
}
int RemakeDivGraphFromMemFile(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                              int cellHeight, const int *handles, int unused, int mirror, const void *alphaData,
                              int alphaSize)
{
    ApiLockScope lock;
    return RemakeDivGraphFromMemFileUnlocked(data, size, count, xNum, yNum, cellWidth, cellHeight, handles, unused,
                                             mirror, alphaData, alphaSize);
}
int MakeGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo,
                            const void *alphaBits, int textureWanted, int mirror)
{
    ApiLockScope lock;
    return MakeGraphFromBitmapInfoUnlocked(info, bits, alphaInfo, alphaBits, textureWanted, mirror);
}
int RemakeGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, int graph, const BITMAPINFO *alphaInfo,
                              const void *alphaBits, int unused, int mirror)
{
    ApiLockScope lock;
    return RemakeGraphFromBitmapInfoUnlocked(info, bits, graph, alphaInfo, alphaBits, unused, mirror);
}
// As with the memory file calls, the divided form moves the alpha pair to the end, whereas
// MakeGraphFromBitmapInfo has it right after bits.
int CreateDivGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                 int cellWidth, int cellHeight, int *handles, int textureWanted, int mirror,
                                 const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    ApiLockScope lock;
    return CreateDivGraphFromBitmapInfoUnlocked(info, bits, count, xNum, yNum, cellWidth, cellHeight, handles,
                                                textureWanted, mirror, alphaInfo, alphaBits);
}
int RemakeDivGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                 int cellWidth, int cellHeight, const int *handles, int unused, int mirror,
                                 const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    ApiLockScope lock;
    return RemakeDivGraphFromBitmapInfoUnlocked(info, bits, count, xNum, yNum, cellWidth, cellHeight, handles, unused,
                                                mirror, alphaInfo, alphaBits);
}
// alphaRows comes before graph here, and MakeGraphFromRGBData2 has them the other way round. The
// types usually expose a mix-up, but a literal 0 converts to either one and compiles in both
// places.
int MakeGraphFromRGBData(int width, int height, int pitch, const void *rows, const void *alphaRows, int graph)
{
    ApiLockScope lock;
    return MakeGraphFromRGBDataUnlocked(width, height, pitch, rows, alphaRows, graph);
}
int MakeGraphFromRGBData2(int width, int height, int pitch, const void *rows, int graph, const void *alphaRows)
{
    ApiLockScope lock;
    return MakeGraphFromRGBData2Unlocked(width, height, pitch, rows, graph, alphaRows);
}
// Describes the source by width, height and pitch instead of a GraphImage, then goes on with the
// same count, grid and cell arguments as the other divided calls.
int CreateDivGraphFromRGBData(int width, int height, int pitch, const void *rows, int count, int xNum, int yNum,
                              int cellWidth, int cellHeight, int *handles, const void *alphaRows)
{
    ApiLockScope lock;
    return CreateDivGraphFromRGBDataUnlocked(width, height, pitch, rows, count, xNum, yNum, cellWidth, cellHeight,
                                             handles, alphaRows);
}
int SetGraphName(int graph, const char *fileName) { ApiLockScope lock; return SetGraphNameUnlocked(graph, fileName); }
int CutOutGraph(int x, int y, int width, int height, int graph)
{
    ApiLockScope lock;
    return CutOutGraphUnlocked(x, y, width, height, graph);
}
// Takes only a position and an image, with no graph handle, unlike CutOutGraph, whose last
// argument is one.
int PutGraphImage(int x, int y, const GraphImage *image) { ApiLockScope lock; return PutGraphImageUnlocked(x, y, image); }
int OpenMovieGraphFile(const char *name, int flag) { ApiLockScope lock; return OpenMovieGraphFileUnlocked(name, flag); }
