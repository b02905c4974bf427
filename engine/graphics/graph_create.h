// Making graphs and filling them: empty graphs, graphs from in-memory images, copies into
// existing graphs, divided graphs and cut-outs, and the small per-graph operations. Callers
// hold the engine lock.
#pragma once
#include <windows.h>

struct GraphImage;
struct GraphRecord;
struct GraphCreateFlags;
struct ImageColorFormat;

// A graph with storage; 0 while a screen is locked; -1 (logged) when the storage fails.
int CreateGraphHandle(int width, int height, int textureWanted, int alphaChannel, int paletteImage);
int CreateEmptyGraphUnlocked(int width, int height);
int CreateEmptyGraphExUnlocked(int width, int height, int noTexture);
int CreateDrawableGraphUnlocked(int width, int height);
// An empty graph of the image's size, with alpha when the image has alpha bits or alpha is
// given; -1 when the alpha image's size differs.
int MakeGraphForImageUnlocked(const GraphImage *image, const GraphImage *alpha, int textureWanted);

// mirror and mirrorHere both 1: the images are mirrored in place for the call and back after.
int MakeGraphFromImageUnlocked(const GraphImage *image, const GraphImage *alpha, int textureWanted, int mirror,
                               int mirrorHere);
int MakeGraphFromImageDefaultUnlocked(const GraphImage *image);
// Refills a graph of exactly the image's size; 0 or -1.
int RemakeGraphFromImageUnlocked(const GraphImage *image, const GraphImage *alpha, int graph, int ignored, int mirror,
                                 int mirrorHere);
// count cells (at most xNum x yNum) row by row into handles; 0 or -1 (nothing left made).
int CreateDivGraphFromGraphImageUnlocked(const GraphImage *image, const GraphImage *alpha, int count, int xNum,
                                         int yNum, int cellWidth, int cellHeight, int *handles, int textureWanted,
                                         int mirror, int mirrorHere);
int RemakeDivGraphFromImageUnlocked(const GraphImage *image, const GraphImage *alpha, int count, int xNum, int yNum,
                                    int cellWidth, int cellHeight, const int *handles, int ignored, int turn,
                                    int mirrorHere);
// Empty cells of the image's grid; 0 or -1.
int CreateKZDivGraphUnlocked(const GraphImage *image, const GraphImage *alpha, int count, int xNum, int yNum,
                             int cellWidth, int cellHeight, int *handles, int textureWanted);

// Copies into existing graphs (name: recorded for reloading, none for no name); 0 or -1.
int BltImageToGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                            int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage, int srcX,
                            int srcY, int graph, int turn);
int BltImageRectToGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                                const char *name, int fromBitmap, const GraphImage *srcImage,
                                const GraphImage *alphaImage, const RECT *srcRect, int destX, int destY, int graph,
                                int turn);
int BltBmpToDivGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                             int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage, int count,
                             int xNum, int yNum, int cellWidth, int cellHeight, const int *handles, int turn);
int BltDibToGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                          int srcX, int srcY, int graph, int turn);
int BltDibToDivGraphUnlocked(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                             int count, int xNum, int yNum, int cellWidth, int cellHeight, const int *handles, int turn);

// A graph showing (x, y, width, height) of parent, sharing its storage; handle or -1.
int CutOutGraphUnlocked(int x, int y, int width, int height, int parent);

int SetGraphKeyColorUnlocked(int graph, int r, int g, int b);
int FillGraphColorUnlocked(int graph, int r, int g, int b, int a);
// 0, -2 nested, -1; screens -4, -3, -2 are not graphs here and give -1.
int LockGraphPixelsUnlocked(int graph, int *pitch, void **pixels, const ImageColorFormat **format);
int UnlockGraphPixelsUnlocked(int graph);
// -1 for -4 and -3, -2 for the back screen, else the back end's result.
int SetGraphZBufferUnlocked(int graph, int want);
// The format a graph made now would get (texture wish, alpha channel and the current settings).
int GraphColorFormatFromSettings(int textureWanted, int alphaChannel, ImageColorFormat *out);
int QueryGraphColorFormatUnlocked(ImageColorFormat *out, const GraphCreateFlags *flags);
// -1 when the blend-mask graph is not a valid graph or is smaller than graph, else 0.
int BlendGraphSizeMismatch(GraphRecord *graph);

// The makers without an alpha image, and the defaults.
int MakeGraphFromImageNoAlphaUnlocked(const GraphImage *image, int textureWanted, int mirror, int mirrorHere);
int RemakeGraphFromImageNoAlphaUnlocked(const GraphImage *image, int graph, int ignored, int mirror, int mirrorHere);
int CreateDivGraphFromImageNoAlphaUnlocked(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                           int cellHeight, int *handles, int textureWanted, int mirror,
                                           int mirrorHere);
int RemakeDivGraphFromImageNoAlphaUnlocked(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                           int cellHeight, const int *handles, int ignored, int turn,
                                           int mirrorHere);
int RemakeGraphFromImageDefaultUnlocked(const GraphImage *image, int graph);
int CreateDivGraphFromImageDefaultUnlocked(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                           int cellHeight, int *handles);

// The same makers over DIBs. An alpha DIB counts only when both its info and bits are given;
// mirroring never changes the caller's bits. Failures give -1.
int MakeGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo,
                                    const void *alphaBits, int textureWanted, int mirror);
int RemakeGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int graph, const BITMAPINFO *alphaInfo,
                                      const void *alphaBits, int ignored, int mirror);
int CreateDivGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                         int cellWidth, int cellHeight, int *handles, int textureWanted, int mirror,
                                         const BITMAPINFO *alphaInfo, const void *alphaBits);
int RemakeDivGraphFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                         int cellWidth, int cellHeight, const int *handles, int ignored, int mirror,
                                         const BITMAPINFO *alphaInfo, const void *alphaBits);

// Rows of width x 3 bytes (blue, green, red) stride bytes apart (0: width x 3). graph -1 makes
// a new graph (its handle), else refills graph (0); -1 on failure.
int MakeGraphFromRGBDataUnlocked(int width, int height, int stride, const void *data, const void *alphaData, int graph);
int MakeGraphFromRGBData2Unlocked(int width, int height, int stride, const void *data, int graph, const void *alphaData);
int CreateDivGraphFromRGBDataUnlocked(int width, int height, int stride, const void *data, int count, int xNum,
                                      int yNum, int cellWidth, int cellHeight, int *handles, const void *alphaData);
