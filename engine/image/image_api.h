// The public image calls (declarations only; engine.h gathers every group): reading image files
// into GraphImage records, editing them, converting them to and from GDI bitmaps, the program's
// own image loaders, and graphs made from images, image files in memory, DIBs and RGB rows.
// Each takes the engine lock except ReadGraphImagePixel, ReverseGraphImageX and the colour-format
// calls marked "no engine lock".
#pragma once
#include <windows.h>
#include <ddraw.h>
#include <stdint.h>

#include "file/file_api.h"  // StreamSource, which loaders read through

// ======== Colour formats: records and calls
// One palette entry: blue, green, red, 0; read as a little-endian 32-bit value it is 0x00RRGGBB.
struct ColorPaletteEntry {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
    uint8_t Reserved;
};

// The layout of a pixel buffer. For 8-bit (palettised) formats the channel fields describe a
// palette entry taken as a 32-bit value. Plain data: copied whole, owns nothing.
struct ImageColorFormat {
    uint16_t ColorBitDepth;  // 8, 16, 24 or 32
    uint16_t PixelByte;      // ColorBitDepth / 8
    uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;  // 0 = channel absent
    uint8_t RedShift, GreenShift, BlueShift, AlphaShift;  // position of the channel's lowest bit
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
    uint32_t NoneMask;       // bits no channel covers; packing ORs them into every pixel
    ColorPaletteEntry Palette[256];
    uint8_t NoneShift;       // lowest bit of NoneMask (0 when it is 0)
    uint8_t NoneWidth;       // run of one bits of NoneMask from NoneShift up
};
#if defined(__i386__)
static_assert(sizeof(ImageColorFormat) == 1060, "ImageColorFormat is 1,060 bytes");
#endif

// An image in memory. Pixel (x, y) starts at Pixels + y * Pitch + x * PixelByte, rows top row
// first. The pixel buffer comes from the tracked allocator and belongs to whoever holds the record.
struct GraphImage {
    ImageColorFormat ColorFormat;
    int Width;
    int Height;
    int Pitch;     // bytes from one row to the next
    void *Pixels;  // null when the image holds no pixels
};

// ---- Format description (no engine lock) --------------------------------------------------
// A null record is refused: -1, or null, 0 where the result is a record, a flag or a value.
// Fills depth, bytes per pixel, masks, widths, shifts and the none mask from the pixel format's
// RGB bit count and masks; the palette is left alone. 0.
int FillColorFormatFromPixelFormat(const DDPIXELFORMAT *pixelFormat, ImageColorFormat *format);
// The same from a bit count and four masks. 0.
int MakeColorFormat(ImageColorFormat *format, int bitCount, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask);
// Recomputes NoneMask only (0 when the channel widths fill the depth); returns format.
ImageColorFormat *RecalcColorFormatNoneMask(ImageColorFormat *format);
// Fixed layouts; fields not part of the layout are left as they were. Each returns 0.
int SetPalette8ColorFormat(ImageColorFormat *format);  // 8-bit palettised, palette untouched
int SetXrgb8888ColorFormat(ImageColorFormat *format);
int SetArgb8888ColorFormat(ImageColorFormat *format);
int SetRgb888ColorFormat(ImageColorFormat *format);
int SetGray8ColorFormat(ImageColorFormat *format);     // 8-bit with a grey-ramp palette
// Clears the structure, then size 32, DDPF_RGB, the bit count and masks (never DDPF_ALPHAPIXELS). 0.
int MakeDDPixelFormat(DDPIXELFORMAT *pixelFormat, int bitCount, uint32_t redMask, uint32_t greenMask,
                      uint32_t blueMask, uint32_t alphaMask);
// 1 when depth and the four channel masks are equal, else 0.
int IsSameColorFormat(const ImageColorFormat *a, const ImageColorFormat *b);

// ---- Colour packing (no engine lock) ------------------------------------------------------
// A null format gives 0 (UnpackColorForFormat: -1).
// The pixel value of an 8-bit-per-channel colour (low 8 bits of each argument count); alpha only
// when the format has alpha; NoneMask is added in.
uint32_t PackColorForFormat(const ImageColorFormat *format, int red, int green, int blue, int alpha);
// Splits a pixel value into 0..255 channels; every output pointer may be null. 0.
int UnpackColorForFormat(const ImageColorFormat *format, uint32_t value, int *red, int *green,
                         int *blue, int *alpha);
// Converts a pixel value between formats; channels narrow by truncation and widen by shifting.
uint32_t ConvertPixelValue(const ImageColorFormat *destFormat, const ImageColorFormat *srcFormat,
                           uint32_t value);

// ---- Screen colours (engine lock)
// The pixel value of a colour on the current screen; on an 8-bit display the nearest palette index.
int PackColor(int red, int green, int blue);
// The colour of a screen pixel value; -1 for an index outside 0..255 on an 8-bit display.
int UnpackColor(int value, int *red, int *green, int *blue);

// ---- Pixel transfer (no engine lock) ------------------------------------------------------
// Copies srcRect (left, top, right, bottom; right and bottom exclusive) of the source to
// (destX, destY) of the destination, converting between the two layouts. No clipping: the
// rectangle must lie inside both buffers.
//   alphaPixels/alphaPitch/alphaFormat: optional alpha plane of the source's size; its red
//     channel carries the alpha (null pixels or null format: no plane).
//   mirror: rows written right to left from destX + width - 1.
//   keyToAlpha: destination alpha cleared where the colour equals keyColor (0x00RRGGBB), set elsewhere.
//   ditherMode: 0 none, 1 ordered 4x4, 2 carried error; only when channels lose bits.
//   zeroColor: red, green and blue written as 0. alphaFromRed: alpha written is the converted red.
//   skipKey: source pixels equal to keyColor (a raw source value) are not written.
// Returns 0; for an 8-bit to 8-bit index copy the largest index copied; -1 for an empty or null
// rectangle, null pixels or formats, or an 8-bit destination from a non-8-bit source (without
// zero-colour or skip-key).
int TransferPixels(void *destPixels, int destPitch, const ImageColorFormat *destFormat,
                   const void *srcPixels, int srcPitch, const ImageColorFormat *srcFormat,
                   const void *alphaPixels, int alphaPitch, const ImageColorFormat *alphaFormat,
                   int destX, int destY, const RECT *srcRect, int mirror, int keyToAlpha,
                   uint32_t keyColor, int ditherMode, int zeroColor, int alphaFromRed, int skipKey);

// ======== Images
struct StreamSource;
// A loader: 0 when it decoded the data into the image, any other value declines.
typedef int (*ImageLoader)(const StreamSource *source, GraphImage *image);

// ---- Loaders (0, or -1 when null, already registered, not registered or all 10 slots used;
// TryImageLoaders: -1 for a null image or a source without its tell, seek and read calls)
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
// put at the last dot of the file's own name, q.x.bmp: q.x_a.bmp): -1 the image failed, 0 both
// read, 1 only the image.
int ReadGraphImageWithAlpha(const char *fileName, const void *memory, int memorySize, int fromMemory,
                            const void *alphaMemory, int alphaMemorySize, int alphaFromMemory, GraphImage *image,
                            GraphImage *alphaImage, int mirror);

// ---- Editing images (0, -1 for a null image; pixels outside the image are ignored)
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

// ---- DIBs (-1, or a null bitmap, for a null record, info, bits or rows)
int WrapRgbRowsAsDib(BITMAPINFO *info, int width, int height, int sourcePitch, const void *rows, void **bits);
int DibToGraphImage(const BITMAPINFO *info, const void *bits, GraphImage *image, int copyFlag);
int GraphImageToDib(const GraphImage *image, BITMAPINFO *info, void **bits, int copyFlag, int force24);
// A new top-down DIB section holding the DIB's picture (the caller deletes it); 0 on failure. Its
// layout: a 16-bit format, or one above 24 bits for a DIB that is not 24-bit, gives its bit fields;
// another format its depth (a 32-bit one is first changed to 24-bit R8G8B8); no format, 24-bit.
// mirror 1 turns each row right to left; the rows keep their order, for a top-down DIB as for a
// bottom-up one (the picture never comes out upside down).
HBITMAP CreateDibSectionFromBitmapInfo(const BITMAPINFO *info, const void *bits, int mirror,
                                       ImageColorFormat *format);
// A top-down DIB section of an image file (fromMemory 1: of the file's bytes in memory), mirrored
// left-right when asked; 0 on failure. Its layout: a 16-bit format given gives its bit fields
// unless SetDibKeepFormat(v) with v other than 1 or a non-zero SetUploadOption asked otherwise; a
// format above 24 bits gives its bit fields for a picture that is not 24-bit; another format its
// depth (a 32-bit one is first changed to 24-bit R8G8B8). Without a format, or with a 16-bit one
// not kept, an 8-bit picture stays 8-bit with its palette and indexes, any other becomes 24-bit;
// the format given is changed to describe the section.
HBITMAP CreateDIBGraph(const char *fileName, const void *memory, int memorySize, int fromMemory, int mirror,
                       ImageColorFormat *format);
HBITMAP ReadImageFileAsDIB(const char *fileName, int mirror, ImageColorFormat *format);
// The picture's section as CreateDIBGraph makes it and, when asked, its alpha companion's (0 when
// there is none): the file's name with "_a" put at the first dot of the file's own name, never at a
// folder's (q.x.bmp: q_a.x.bmp; d.v2/p.bmp: d.v2/p_a.bmp), or the second memory block. 0, or -1
// when the picture's section cannot be made. Both sections follow the format as the caller gave
// it; the format is then changed to describe the picture's.
int ReadImageFileAsDIBWithAlpha(const char *fileName, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                                ImageColorFormat *format);
// fromMemory 0: as ReadImageFileAsDIBWithAlpha; 1: the same from the two memory blocks; any other
// value is returned unchanged and nothing is read.
int ReadImageAsDIBEx(const char *fileName, const void *memory, int memorySize, const void *alphaMemory,
                     int alphaMemorySize, int fromMemory, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                     ImageColorFormat *format);

// ---- Graphs from images (a handle or -1 for the makers, 0 or -1 for refills)
// A refill (the Remake... calls, MakeGraphFromRGBData and MakeGraphFromRGBData2 given a graph)
// fills the whole graph whatever the clip rectangle: under an empty SetDrawArea it still refills
// it, as an upload is no drawing. Only a locked screen puts a refill off (0, nothing changed).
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
// Refill graphs from image files held in memory: the remake's result, -1 for a bad graph (the
// first handle) or unreadable data; 0 at once while the screen is locked.
int RemakeGraphFromMemFile(const void *data, int size, int graph, const void *alphaData, int alphaSize, int unused,
                           int mirror);
int RemakeDivGraphFromMemFile(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                              int cellHeight, const int *handles, int unused, int mirror, const void *alphaData,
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
// Draws the image at (x, y) on the draw screen. When that is the back screen the image is copied
// straight into its pixels, cut only at the screen's edges: no blending, and neither the clip
// rectangle (SetDrawArea) nor the mask applies. On any other draw screen it is drawn as
// PutGraph(x, y, graph, 0) draws, clip and mask included. 0.
int PutGraphImage(int x, int y, const GraphImage *image);
// The file opened as a graph without texture (a movie file with 24-bit frames when flag is set);
// a handle or -1.
int OpenMovieGraphFile(const char *name, int flag);
