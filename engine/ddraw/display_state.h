// Display state of the DirectDraw back end: the requested screen mode, the screen model and the
// display's colour format and palette. Before DirectDraw runs, the setters only record.
#pragma once
#include "image/color_format.h"

// The requested screen mode; 0 = unset in every field. Readers substitute 640, 480 and 16.
struct ScreenModeSettingsRecord {
    int Width;
    int Height;
    int ColorBits;           // after a mode change: the display's real bit count
    int RefreshRate;         // 0 = the driver's default
    int RequestedColorBits;  // what the program asked for
};

// One entry of the 8-bit screen palette: red, green, blue, flags.
struct ScreenPaletteEntry {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t Flags;
};

struct DisplayStateRecord {
    ScreenModeSettingsRecord ScreenModeSettings;
    int MemImgScreenMode;            // 1 = screens are memory images drawn by the software renderer
    int NotUseD3DFlag;               // 1 = never start Direct3D
    int DisplayColorBits;            // bits of the current display mode; 8 = palettised
    ImageColorFormat ScreenColorFormat;  // the display's format
    ScreenPaletteEntry ScreenPaletteCache[256];
};

extern DisplayStateRecord DisplayState;

// Puts the record back to its start values (everything unset, zero).
void ResetDisplayState();

// Requested colour bits, 16 when unset.
int GetScreenColorBitsUnlocked();
// Screen width and height, 640 and 480 when unset; either pointer may be null. 0.
int GetScreenSizeUnlocked(int *width, int *height);
// -1 keeps a value; colour bits 8, 16 or 32, a non-zero size and a rate not negative, else -1
// (nothing released, nothing switched). 0 when the mode is in force, -1 when the previous one is
// back, -2 for the 640 x 480 x 16 fallback; before start-up only recorded (0).
int SetScreenModeUnlocked(int width, int height, int colorBits, int refreshRate);
// MemImgScreenMode = (flag == 0); with DirectDraw up the screens are made again. 0, or -1 for a
// flag other than 0 and 1 (nothing changed).
int SetUseDirectDrawScreenUnlocked(int flag);
int GetMemImgScreenModeUnlocked();
int GetNotUseD3DUnlocked();
int SetNotUseD3DUnlocked(int flag);
// Pointer to ScreenColorFormat.
ImageColorFormat *GetScreenColorFormatUnlocked();

// Setters of the display side (the mode switch writes these; tests use them too).
// Fills ScreenColorFormat from a pixel format and sets DisplayColorBits to its RGB bit count.
int SetDisplayPixelFormatUnlocked(const DDPIXELFORMAT *pixelFormat);
int SetDisplayColorBitsUnlocked(int bits);
// Stores one palette cache entry with the channels clamped to 0..255 (flags 0); -1 for an
// index outside 0..255.
int SetScreenPaletteCacheEntryUnlocked(int index, int red, int green, int blue);
