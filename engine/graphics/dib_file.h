// Image files read into GDI bitmaps (DIB sections), for the window region and the button bar.
#pragma once
#include <windows.h>

struct ImageColorFormat;

// Reads an image file through the file-access table into a new top-down DIB section: 8-bit
// palettised images keep their 8 bits and palette, every other image becomes 24 bits. The caller
// owns the bitmap. Reads uncompressed BMP files (1, 4, 8, 16, 24 and 32 bits, bit fields
// included); `mirror` and `format` are taken for the callers' sake and not used. Null when the
// file cannot be read.
HBITMAP ReadImageFileAsDIBUnlocked(const char *name, int mirror, const ImageColorFormat *format);
