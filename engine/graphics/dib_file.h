// Image files read into GDI bitmaps (DIB sections), for the window region and the button bar.
#pragma once
#include <windows.h>

struct ImageColorFormat;

// Reads an image file through the image loaders into a new top-down DIB section in the format's
// layout (24 bits without a format), mirrored left-right when `mirror` is set. The caller owns
// the bitmap. Null when the file cannot be read.
HBITMAP ReadImageFileAsDIBUnlocked(const char *name, int mirror, ImageColorFormat *format);
// The same from a file or (fromMemory 1) an image file held in memory.
HBITMAP CreateDIBGraphUnlocked(const char *name, const void *memory, int memorySize, int fromMemory, int mirror,
                               ImageColorFormat *format);
// The image's DIB section into *bitmap and, when alphaBitmap is not null, its alpha companion's
// (the "_a" file of name, or alphaMemory when fromMemory is 1; null when there is none).
// 0, or -1 when the image's section cannot be made.
int ReadImageAsDIBExUnlocked(const char *name, const void *memory, int memorySize, const void *alphaMemory,
                             int alphaMemorySize, int fromMemory, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                             ImageColorFormat *format);
int ReadImageFileAsDIBWithAlphaUnlocked(const char *name, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                                        ImageColorFormat *format);
