// The window's shape made from an image: every non-transparent pixel belongs to the window.
#pragma once
#include "core/window_api.h"
#include <windows.h>

// A new region of the pixels that are not all-zero bytes (1 to 4 bytes per pixel; with any other
// pixel size every pixel counts as transparent and the region is empty). Rows are `pitch` bytes
// apart, top row first. The caller owns the region; null only when the system has none to give.
HRGN BuildRegionFromImageUnlocked(int width, int height, const void *pixels, int pitch,
                                  int bytesPerPixel);
// Shapes the main window after an image file (now, or at window creation); a null name removes
// the shape. 0, or -1 when the file cannot be read as an image.
int ApplyWindowRegionFileUnlocked(const char *name);
