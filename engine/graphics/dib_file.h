// Image files read into GDI bitmaps (DIB sections), for the window region and the button bar.
#pragma once
#include <windows.h>

struct ImageColorFormat;

// Reads an image file through the image loaders into a new top-down DIB section in the format's
// layout (24 bits without a format), mirrored left-right when `mirror` is set. The caller owns
// the bitmap. Null when the file cannot be read.
HBITMAP ReadImageFileAsDIBUnlocked(const char *name, int mirror, ImageColorFormat *format);
