// The 8-bit screen palette: the IDirectDrawPalette of an 8-bit display and the cache of its 256
// entries in DisplayState.ScreenPaletteCache. Callers hold the engine lock.
#pragma once
#include <windows.h>
#include <ddraw.h>

// Creates and attaches the palette on an 8-bit display when there is none (from the built-in
// table); a failed creation ends the process. 0.
int CreateScreenPalette();
int ReleaseScreenPalette();
int DropScreenPalette();
// After a device reset: the palette made again with the kept cache. 0.
int ReapplyScreenPalette();
IDirectDrawPalette *GetScreenPaletteObject();
// The built-in table's entry (red, green, blue), for tests.
void GetBuiltInPaletteEntry(int index, int *red, int *green, int *blue);

// 0 without a palette; -1 for an index outside 0..255; channels clamped to 0..255.
int SetScreenPaletteEntryUnlocked(int index, int red, int green, int blue);
int ApplyScreenPaletteUnlocked();
// 0; -1 for an index outside 0..255. Nothing is written without a palette.
int GetScreenPaletteEntryUnlocked(int index, int *red, int *green, int *blue);
// 0 or -1 (no palette, bad range, or the file is no 8-bit BMP); nothing changes on failure.
int LoadScreenPaletteBmpRangeUnlocked(const char *fileName, int srcIndex, int count, int destIndex);
int LoadScreenPaletteBmpUnlocked(const char *fileName);
// The 256 entries of an 8-bit BMP file through the file layer. 0 or -1.
int ReadBmpPalette(const char *fileName, RGBQUAD *out);
