// Images in memory (GraphImage), their conversions to and from GDI bitmaps, and the chain of
// image loaders every picture read goes through. Internal calls: the caller holds the engine
// lock wherever tracked memory is allocated or freed.
#pragma once
#include "image/color_format.h"
#include "file/file_access.h"
#include <windows.h>

// ---- GraphImage operations ----------------------------------------------------------------
// New image of the layout with Pitch = width * bytes padded to 4; pixels not cleared. 0 (a failed
// allocation, or a size that is not positive or too large, leaves Pixels null).
int CreateArgbGraphImageUnlocked(int width, int height, GraphImage *image);
int CreateXrgbGraphImageUnlocked(int width, int height, GraphImage *image);
int CreateRgbGraphImageUnlocked(int width, int height, GraphImage *image);
// Frees the pixels and clears the record. 0.
int FreeGraphImageUnlocked(GraphImage *image);
int FreeGraphImageAltUnlocked(GraphImage *image);
// Every pixel (2, 3 or 4 bytes; 1-byte images are left alone) takes the packed colour. 0.
int FillGraphImageUnlocked(GraphImage *image, int red, int green, int blue, int alpha);
// One pixel; points outside the image are ignored. 0.
int SetGraphImagePixelUnlocked(GraphImage *image, int x, int y, int red, int green, int blue, int alpha);
// Channels of one pixel (0..255); a 1-byte image reports its palette entry (alpha 0). 0.
int GetGraphImagePixelUnlocked(const GraphImage *image, int x, int y, int *red, int *green, int *blue,
                               int *alpha);
// The pixel as 0xAARRGGBB with each channel at the top of its byte; a 1-byte image gives its
// palette entry; 0 without pixels or outside the image. No lock.
uint32_t ReadGraphImagePixel(const GraphImage *image, int x, int y);
// Clipped copy with format conversion. 0.
int BltGraphImageUnlocked(int srcX, int srcY, int width, int height, int destX, int destY,
                          const GraphImage *src, GraphImage *dest);
int BltWholeGraphImageUnlocked(int destX, int destY, const GraphImage *src, GraphImage *dest);
// Mirrors every row in place; -1 for a zero width or height, else 0. No lock.
int ReverseGraphImageX(GraphImage *image);

// ---- DIB conversion -----------------------------------------------------------------------
// 24-bit rows (blue, green, red) copied into a new cleared top-down DIB; the bits go to *bits.
// sourcePitch 0 means width * 3. 0, or -1 when the buffer cannot be allocated.
int WrapRgbRowsAsDibUnlocked(BITMAPINFO *info, int width, int height, int sourcePitch, const void *rows,
                             void **bits);
// A new top-down DIB section holding the DIB's picture (mirrored left-right when asked), in the
// format's layout (24-bit without a format); a 32-bit format is changed to R8G8B8 for a 24-bit DIB.
HBITMAP CreateDibSectionFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int mirror,
                                               ImageColorFormat *format);

// The header of a new DIB section with room for what follows it: three masks or 256 colours.
struct DibSectionHeader {
    BITMAPINFOHEADER Header;
    union {
        DWORD Masks[3];
        RGBQUAD Colors[256];
    };
};
// Bit fields of the format's depth with its red, green and blue masks.
void SetDibSectionMasks(DibSectionHeader *section, const ImageColorFormat *format);
// No compression at the format's depth; a format of 8 bits or fewer gives its palette.
void SetDibSectionPlain(DibSectionHeader *section, const ImageColorFormat *format);
// A new DIB section of the given header holding the DIB's picture, mirrored left-right when
// asked; drawn through GDI, which matches colours. With copyIndexes, an uncompressed 8-bit DIB
// going into an 8-bit section (of the DIB's own colour table) keeps its palette indexes as they
// are. Null when the section cannot be made.
HBITMAP CreateDibSectionWithHeaderUnlocked(const BITMAPINFO *section, const BITMAPINFO *info, const void *bits,
                                           int mirror, int copyIndexes);
// -1 on failure; 1 when the image got a new buffer; otherwise copyFlag (0) and the image's
// Pixels are the DIB's own bits.
int DibToGraphImageUnlocked(const BITMAPINFO *info, const void *bits, GraphImage *image, int copyFlag);
// info must hold 1,064 bytes. -1 on failure; 1 when *bits is a new buffer (the caller frees it);
// otherwise copyFlag (0) and *bits are the image's own Pixels.
int GraphImageToDibUnlocked(const GraphImage *image, BITMAPINFO *info, void **bits, int copyFlag, int force24);

// Size of the BITMAPINFO block the image reader hands out: header and 256 palette entries, with
// room to spare.
#define IMAGE_DIB_INFO_SIZE 1068

// ---- Loader chain -------------------------------------------------------------------------
// 0 when the loader decoded the data (the image then owns a new tracked pixel buffer); any other
// value declines after releasing all it allocated.
typedef int (*ImageLoader)(const StreamSource *source, GraphImage *image);

#define USER_IMAGE_LOADER_SLOTS 10

// -1 when the loader is null, already registered or all slots are taken; else 0.
int AddImageLoaderUnlocked(ImageLoader loader);
// The engine-state reset: no loader of the program is registered any more.
void ClearImageLoaderRegistry();
// -1 when the loader is not registered; else 0.
int RemoveImageLoaderUnlocked(ImageLoader loader);
// The user loaders in slot order, then the built-in ones, each from offset 0. 0 or -1.
int TryImageLoadersUnlocked(const StreamSource *source, GraphImage *image);
// Reads an image from a file or a memory block through the chain. mirror exactly 1 mirrors it.
// dibFlag 0: *image receives the record. Otherwise *info receives a new 1,068-byte tracked block
// and *bits the DIB's bits (both the caller's). 0 or -1.
int ReadGraphImageUnlocked(const char *fileName, const void *memory, int memorySize, int fromMemory,
                           int dibFlag, int mirror, GraphImage *image, BITMAPINFO **info, void **bits);
// Empties the registry (the engine-state reset).
void ClearImageLoadersUnlocked();

// The built-in loaders, in chain order.
int LoadBmpImage(const StreamSource *source, GraphImage *image);
int LoadJpegImage(const StreamSource *source, GraphImage *image);
int LoadPngImage(const StreamSource *source, GraphImage *image);
int LoadBgraImage(const StreamSource *source, GraphImage *image);
int LoadTgaImage(const StreamSource *source, GraphImage *image);
int LoadDdsImage(const StreamSource *source, GraphImage *image);

// ---- Helpers shared by the loaders ----------------------------------------------------------
// Largest pixel buffer a loader makes (256 MiB, 8,192 x 8,192 at 32 bits), and the largest
// width or height it accepts. Uncompressed data must also be in the file before its buffer is
// taken; the limit bounds what a small packed file (PNG, JPEG, RLE) can ask for.
#define IMAGE_MAX_BYTES 0x10000000LL
#define IMAGE_MAX_SIDE 32768
// Bytes from the current position to the end (the position is kept); 0 when unknown.
int StreamBytesLeft(const StreamSource *source);
// Reads exactly size bytes as one element: 1, or 0 when fewer bytes are left or nothing was read.
int ReadStreamExactly(const StreamSource *source, void *buffer, int size);
// Reads up to size bytes into a buffer the caller has cleared: the number of bytes that were
// there to read (0 when nothing was read).
int ReadStreamAvailable(const StreamSource *source, void *buffer, int size);
// width * height * bytesPerPixel (or a given pitch * height) when both sides are in range and the
// product fits IMAGE_MAX_BYTES; else -1.
// Lets GDI draw a DIB into a top-down 24-bit section and takes its pixels as an R8G8B8 image
// of width x height; 0, or -1 (logged) when the section or the pixel memory cannot be had.
int DrawDibToRgbImageUnlocked(const BITMAPINFO *info, const void *bits, int width, int height, GraphImage *image);
long long ImageBufferBytes(long long pitch, long long height);
