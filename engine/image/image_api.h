// The public image calls (declarations only; engine.h gathers every group): reading image files
// into GraphImage records, editing them, converting them to and from GDI bitmaps, the program's
// own image loaders, and graphs made from images, image files in memory, DIBs and RGB rows.
// Each takes the engine lock except ReadGraphImagePixel and ReverseGraphImageX.
#pragma once
#include <windows.h>
#include <stdint.h>

struct GraphImage;
struct ImageColorFormat;
struct StreamSource;
// A loader: 0 when it decoded the data into the image, any other value declines.
typedef int (*ImageLoader)(const StreamSource *source, GraphImage *image);

// ---- Loaders (0, or -1 when null, already registered, not registered or all 10 slots used)
int AddImageLoader(ImageLoader loader);
int RemoveImageLoader(ImageLoader loader);
int TryImageLoaders(const StreamSource *source, GraphImage *image);

// ---- Reading images (0 or -1; a failed read leaves the out image unchanged)
// dibFlag 1 fills *info (a tracked block) and *bits instead of the image.
int ReadGraphImage(const char *fileName, const void *memory, int memorySize, int fromMemory, int dibFlag, int mirror,
                   GraphImage *image, BITMAPINFO **info, void **bits);
int ReadGraphImageEx(const char *fileName, const void *memory, int memorySize, int fromMemory, GraphImage *image,
                     int mirror);
int ReadGraphImageEx2(const char *fileName, const void *memory, int memorySize, int fromMemory, GraphImage *image,
                      int mirror);
int ReadGraphImageFile(const char *fileName, GraphImage *image, int mirror);
int ReadGraphImageMem(const void *memory, int memorySize, GraphImage *image, int mirror);
// The image and its alpha companion (alphaFromMemory 1: the alpha block, else the file with "_a"
// before the extension): -1 the image failed, 0 both read, 1 only the image.
int ReadGraphImageWithAlpha(const char *fileName, const void *memory, int memorySize, int fromMemory,
                            const void *alphaMemory, int alphaMemorySize, int alphaFromMemory, GraphImage *image,
                            GraphImage *alphaImage, int mirror);

// ---- Editing images (0; pixels outside the image are ignored)
int CreateArgbGraphImage(int width, int height, GraphImage *image);
int CreateXrgbGraphImage(int width, int height, GraphImage *image);
int CreateRgbGraphImage(int width, int height, GraphImage *image);
int FreeGraphImage(GraphImage *image);
int FreeGraphImageAlt(GraphImage *image);
int FillGraphImage(GraphImage *image, int r, int g, int b, int a);
int SetGraphImagePixel(GraphImage *image, int x, int y, int r, int g, int b, int a);
int GetGraphImagePixel(const GraphImage *image, int x, int y, int *r, int *g, int *b, int *a);
uint32_t ReadGraphImagePixel(const GraphImage *image, int x, int y);  // 0xAARRGGBB, 0 outside; no lock
int BltGraphImage(int srcX, int srcY, int width, int height, int destX, int destY, const GraphImage *src,
                  GraphImage *dest);
int BltWholeGraphImage(int destX, int destY, const GraphImage *src, GraphImage *dest);
int ReverseGraphImageX(GraphImage *image);  // -1 for a zero width or height; no lock

// ---- DIBs
int WrapRgbRowsAsDib(BITMAPINFO *info, int width, int height, int sourcePitch, const void *rows, void **bits);
int DibToGraphImage(const BITMAPINFO *info, const void *bits, GraphImage *image, int copyFlag);
int GraphImageToDib(const GraphImage *image, BITMAPINFO *info, void **bits, int copyFlag, int force24);
HBITMAP CreateDibSectionFromBitmapInfo(const BITMAPINFO *info, const void *bits, int mirror,
                                       ImageColorFormat *format);
HBITMAP CreateDIBGraph(const char *fileName, const void *memory, int memorySize, int fromMemory, int mirror,
                       ImageColorFormat *format);  // 0 on failure
HBITMAP ReadImageFileAsDIB(const char *fileName, int mirror, ImageColorFormat *format);
int ReadImageFileAsDIBWithAlpha(const char *fileName, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                                ImageColorFormat *format);
int ReadImageAsDIBEx(const char *fileName, const void *memory, int memorySize, const void *alphaMemory,
                     int alphaMemorySize, int fromMemory, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                     ImageColorFormat *format);

// ---- Graphs from images (a handle or -1 for the makers, 0 or -1 for refills)
int MakeGraphForImage(const GraphImage *image, const GraphImage *alphaImage, int textureWanted);
int MakeGraphFromImage(const GraphImage *image, const GraphImage *alphaImage, int textureWanted, int mirror,
                       int mirrorHere);
int MakeGraphFromImageNoAlpha(const GraphImage *image, int textureWanted, int mirror, int mirrorHere);
int MakeGraphFromImageDefault(const GraphImage *image);
int RemakeGraphFromImage(const GraphImage *image, const GraphImage *alphaImage, int graph, int unused, int mirror,
                         int mirrorHere);
int RemakeGraphFromImageNoAlpha(const GraphImage *image, int graph, int unused, int mirror, int mirrorHere);
int RemakeGraphFromImageDefault(const GraphImage *image, int graph);
int CreateDivGraphFromGraphImage(const GraphImage *image, const GraphImage *alphaImage, int count, int xNum, int yNum,
                                 int cellWidth, int cellHeight, int *handles, int textureWanted, int mirror,
                                 int mirrorHere);
int CreateDivGraphFromImageNoAlpha(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                   int cellHeight, int *handles, int textureWanted, int mirror, int mirrorHere);
int CreateDivGraphFromImageDefault(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                   int cellHeight, int *handles);
int RemakeDivGraphFromImage(const GraphImage *image, const GraphImage *alphaImage, int count, int xNum, int yNum,
                            int cellWidth, int cellHeight, const int *handles, int unused, int turn, int mirrorHere);
int RemakeDivGraphFromImageNoAlpha(const GraphImage *image, int count, int xNum, int yNum, int cellWidth,
                                   int cellHeight, const int *handles, int unused, int turn, int mirrorHere);
int CreateKZDivGraph(const GraphImage *image, const GraphImage *alphaImage, int count, int xNum, int yNum,
                     int cellWidth, int cellHeight, int *handles, int textureWanted);
int MakeGraphFromMemFile(const void *data, int size, const void *alphaData, int alphaSize, int textureWanted,
                         int mirror);
int CreateDivGraphFromMemFile(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                              int cellHeight, int *handles, int textureWanted, int mirror, const void *alphaData,
                              int alphaSize);
int MakeGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo,
                            const void *alphaBits, int textureWanted, int mirror);
int RemakeGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, int graph, const BITMAPINFO *alphaInfo,
                              const void *alphaBits, int unused, int mirror);
int CreateDivGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                 int cellWidth, int cellHeight, int *handles, int textureWanted, int mirror,
                                 const BITMAPINFO *alphaInfo, const void *alphaBits);
int RemakeDivGraphFromBitmapInfo(const BITMAPINFO *info, const void *bits, int count, int xNum, int yNum,
                                 int cellWidth, int cellHeight, const int *handles, int unused, int mirror,
                                 const BITMAPINFO *alphaInfo, const void *alphaBits);
// graph -1 makes a new graph from 24-bit rows (pitch 0: width x 3), else refills graph.
int MakeGraphFromRGBData(int width, int height, int pitch, const void *rows, const void *alphaRows, int graph);
int MakeGraphFromRGBData2(int width, int height, int pitch, const void *rows, int graph, const void *alphaRows);
int CreateDivGraphFromRGBData(int width, int height, int pitch, const void *rows, int count, int xNum, int yNum,
                              int cellWidth, int cellHeight, int *handles, const void *alphaRows);
int SetGraphName(int graph, const char *fileName);  // records the name and directory for reloading
int CutOutGraph(int x, int y, int width, int height, int graph);  // shares the graph's surfaces
