// Colour formats: the cached standard formats and the screen's colour packing (the records and
// the lock-free format, packing and transfer calls are public, in image_api.h).
#pragma once
#include "image/image_api.h"
#include <stdint.h>
#include <windows.h>
#include <ddraw.h>

struct GraphCreateFlags;

// Cached standard formats, built on first request and never changed: kind 0 16-bit 5-6-5,
// 1 32-bit 8-8-8(-8), 2 8-bit single channel, 3 16-bit single channel; null for other kinds.
const ImageColorFormat *StandardColorFormat(int kind, int alpha, int palette);
const DDPIXELFORMAT *StandardDDPixelFormat(int kind, int alpha, int palette);

// ---- Screen colours (engine lock) ---------------------------------------------------------
// The pixel value of a colour on the current screen; on an 8-bit display the nearest palette index.
int PackColorUnlocked(int red, int green, int blue);
// The colour of a screen pixel value; -1 for an index outside 0..255 on an 8-bit display.
int UnpackColorUnlocked(int value, int *red, int *green, int *blue);
// Fills the format that graphs get on the current screen (24-bit R8G8B8 on an 8-bit display);
// a null format does nothing. The creation flags are not looked at. 0. Caller holds the lock.
int GetScreenGraphColorFormat(ImageColorFormat *format, const GraphCreateFlags *flags = nullptr);
