// The public screen calls of the DirectDraw back end (declarations only; engine.h gathers every
// group). Each takes the engine lock.
#pragma once
#include <windows.h>
#include <ddraw.h>

struct DisplayDeviceRecord;

// Screen mode; -1 keeps a value. 0 = in force, -1 = the previous mode is back, -2 = 640 x 480 x 16.
// Colour bits must be 8, 16 or 32, the size non-zero and the rate not negative: refused arguments
// give -1 and release nothing. The mode in force asked for again (or -1 for every value) gives 0
// and releases nothing. Before start-up only recorded (0). A change while running makes the
// screens again and releases every graph and font handle (CountGraphs drops to the engine's own, IsValidFontHandle gives 0, the flags of
// SetGraphLostNotify and SetFontLostNotify become 1; the default font comes back): the program
// loads its graphs and makes its fonts again. A display that takes not even 640 x 480 x 16 ends
// the process, the log's last line "予期せぬ画面モード変更不能現象が起きました2".
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
// 0 when the refresh rate is in force afterwards, else -1 (also for a negative rate, which
// releases nothing). The rate in force asked for again releases nothing; another rate switches
// the mode and releases what SetScreenMode's change does.
int SetRefreshRate(int rate);
// The screen models, picked before InitializeEngine:
// - Nothing set: DirectDraw-surface screens with Direct3D started on them; graphs are textures
//   (IsHardware3DInUse() 1). Where no Direct3D device can be made, the same screens without it.
// - SetUseMemImgScreen(1) (or SetUseDirectDrawScreen(0)): memory-image screens, drawn by the
//   engine's software renderer, without Direct3D (IsMemImgScreenActive() 1; on an 8-bit display
//   the setting is ignored and the screens are DirectDraw surfaces).
// - SetNotUseD3D(1), or SetUseTextureGraphs(0): the start then switches memory-image screens on
//   as well, so these give the memory-image model, not DirectDraw surfaces without Direct3D.
// - DirectDraw-surface screens without Direct3D: after InitializeEngine, SetNotUseD3D(1) and then
//   SetUseDirectDrawScreen(1), which makes the screens again (every graph is released) without
//   starting Direct3D.
// 1 = DirectDraw-surface screens, 0 = memory-image screens; SetUseMemImgScreen is the inverse.
// With the engine running the screens are made again and every graph is released. 0, or -1 for
// any other flag.
int SetUseDirectDrawScreen(int flag);
int SetUseMemImgScreen(int flag);
int SetGdiCompatibleScreen(int flag);
// 1 (the setting at start) = PresentScreen waits for the display's vertical retrace, which paces a
// frame loop at the display's rate; 0 = it returns at once.
int SetWaitVSync(int flag);
int SetSync3DBeforeDraw2D(int flag);
// 1 = no Direct3D: read by the start (which then picks memory-image screens, see above) and by
// the next screen switch. Any value other than 0 is kept as 1 (GetNotUseD3D gives 0 or 1). 0.
int SetNotUseD3D(int flag);
int SetMultiThreadCoop(int flag);
// 0, or -1 for an index outside the listed devices.
int SelectDisplayDevice(int index);
int SetDisplayDevicePointer(DisplayDeviceRecord *record);
int ScreenOptionStub(int value);  // accepted and ignored; 0

// Screen size (640 x 480 when unset); either pointer may be null. 0.
int GetScreenSize(int *width, int *height);
int GetScreenBitDepth();
int GetScreenColorBits();
const DDPIXELFORMAT *GetScreenPixelFormat();
const DDPIXELFORMAT *GetOverlayPixelFormat();
DDCAPS GetDirectDrawCaps();
// Local video memory in bytes (each clamped to INT_MAX); either pointer may be null. 0.
int GetFreeVideoMemory(int *total, int *free);
IDirectDraw7 *GetDirectDraw();
IDirectDrawSurface7 *GetPrimarySurface();
IDirectDrawSurface7 *GetBackSurface();
IDirectDrawSurface7 *GetWorkSurface();
int IsDisplayModeChanged();
int GetMemImgScreenMode();
int IsMemImgScreenActive();
int GetGdiCompatibleScreen();
int GetNotUseD3D();
int GetWaitVSync();
// Frame period in ms measured at the last mode switch (the time between retraces that PresentScreen
// waits for), -1 when unknown.
int GetFramePeriod();
int GetDisplayDeviceCount();
DisplayDeviceRecord *GetDisplayDeviceInfo(int index);
// Copies the device's description into buffer (empty for a bad index). 0.
int GetDisplayDeviceName(int index, char *buffer);

// Brings the back screen to the display (flip in full screen, copy in a window), waiting for the
// vertical retrace first while SetWaitVSync is 1, as it is from the start. 0 or -1.
int PresentScreen();
// Copies the back screen to the window's client area (or the display). 0 or -1.
int PresentByCopy();
// Waits for `count` vertical retraces while pumping messages; -1 when the program is to end.
int WaitVerticalBlanks(int count);
// Copies srcRect of src to (x, y) of dest: method 1 GDI, 0 BltFast, -1 the faster one; what
// Direct3D still queues is drawn first. 0 or -1.
int TransferSurfaceRect(IDirectDrawSurface7 *dest, IDirectDrawSurface7 *src, int x, int y, RECT *srcRect,
                        int method);
// Copies (stretching) a rectangle between the front and back screens and graphs, DirectDraw
// surfaces and memory images alike. 0 or -1.
int TransferScreenRect(RECT *srcRect, RECT *destRect, int srcScreen, int destScreen);

// ---- The 8-bit screen palette (only on an 8-bit display; without one the calls do nothing)
// Channels are clamped to 0..255; -1 for an index outside 0..255. ApplyScreenPalette shows the
// entries set.
int SetScreenPaletteEntry(int index, int r, int g, int b);
int ApplyScreenPalette();
int GetScreenPaletteEntry(int index, int *r, int *g, int *b);  // -1 for an index outside 0..255
// Entries from an 8-bit BMP file; 0, or -1 (nothing changed) for a bad range or file.
int LoadScreenPaletteBmp(const char *fileName);
int LoadScreenPaletteBmpRange(const char *fileName, int srcIndex, int count, int destIndex);

// ---- Reading the draw screen
// The pixel's value in the screen format; -1 without DirectDraw or outside the draw screen, 0
// while a screen is locked.
int GetScreenPixel(int x, int y);
// The rectangle (clipped to the draw clip) saved as a 24-bit BMP, 8-bit on a palettised screen
// or graph; an existing file is replaced only by a complete new one. 0 or -1.
int SaveScreenRectBmp(int x1, int y1, int x2, int y2, const char *fileName);
// Fills the area around (x, y) bounded by borderColour with fillColour. 0 or -1.
int FloodFillScreen(int x, int y, int fillColour, int borderColour);
// A device context of the draw screen's surface for GDI drawing, given back by
// ReleaseDrawTargetDC; 0 without a DirectDraw surface to draw on (memory-image screens, texture
// graphs). The engine's draws made before it lie under what GDI draws, those made after the
// release over it: Direct3D's queued draws are drawn and its scene ended first.
HDC GetDrawTargetDC();
int ReleaseDrawTargetDC(HDC dc);
int IsScreenInVideoMemory(int target);  // DrawScreenFront, DrawScreenWork, DrawScreenBack or a 2-D surface: 1, 0 or -1
int IsDrawTargetWindowPrimary();
IDirectDrawSurface7 *GetDrawTargetSurface();
struct ImageColorFormat;
const ImageColorFormat *GetScreenColorFormat();
