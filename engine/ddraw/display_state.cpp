/*
 * Holds the one DisplayState record and its plain accessors. Setters store values without touching
 * DirectDraw, and getters put defaults in place of zero fields as they read, so the record itself
 * still shows what is unset.
 */
#include "ddraw/display_state.h"
#include <string.h>

DisplayStateRecord DisplayState;

void ResetDisplayState() { memset(&DisplayState, 0, sizeof(DisplayState)); }

int GetScreenColorBitsUnlocked()
{
    int bits = DisplayState.ScreenModeSettings.RequestedColorBits;
    return bits ? bits : 16;
}

int GetScreenSizeUnlocked(int *width, int *height)
{
    const ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    // Each side falls back by itself: a stored 800 x 0 reads as 800 x 480.
    if (width) *width = s.Width ? s.Width : 640;
    if (height) *height = s.Height ? s.Height : 480;
    return 0;
}

int GetMemImgScreenModeUnlocked() { return DisplayState.MemImgScreenMode; }
int GetNotUseD3DUnlocked() { return DisplayState.NotUseD3DFlag; }

int SetNotUseD3DUnlocked(int flag)
{
    DisplayState.NotUseD3DFlag = flag ? 1 : 0;
    return 0;
}

ImageColorFormat *GetScreenColorFormatUnlocked() { return &DisplayState.ScreenColorFormat; }

// Keeps the colour format and bit count in step; SetDisplayColorBitsUnlocked changes the count
// alone. The pointer is read unchecked, so it must not be null.
int SetDisplayPixelFormatUnlocked(const DDPIXELFORMAT *pixelFormat)
{
    FillColorFormatFromPixelFormat(pixelFormat, &DisplayState.ScreenColorFormat);
    DisplayState.DisplayColorBits = (int)pixelFormat->dwRGBBitCount;
    return 0;
}

int SetDisplayColorBitsUnlocked(int bits)
{
    DisplayState.DisplayColorBits = bits;
    return 0;
}

// Clamps before narrowing: 300 becomes 255, where a bare cast would wrap to 44.
static uint8_t ClampByte(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

int SetScreenPaletteCacheEntryUnlocked(int index, int red, int green, int blue)
{
    if (index < 0 || index > 255) return -1;
    ScreenPaletteEntry &e = DisplayState.ScreenPaletteCache[index];
    e.Red = ClampByte(red);
    e.Green = ClampByte(green);
    e.Blue = ClampByte(blue);
    e.Flags = 0;
    return 0;
}
