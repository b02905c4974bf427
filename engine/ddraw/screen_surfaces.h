// The screens every back end draws into: the DirectDraw primary, back, Z-buffer and work
// surfaces, or with memory-image screens the screen MEMIMGs over system-memory surfaces; and the
// display's colour format read after every mode change.
#pragma once
#include <windows.h>
#include <ddraw.h>
#include "memimg/memimg.h"

// Pixel layouts of the display.
#define SCREEN_LAYOUT_RGB565 0
#define SCREEN_LAYOUT_RGB555 1
#define SCREEN_LAYOUT_XRGB8888 2
#define SCREEN_LAYOUT_OTHER 3

struct ScreenSurfaceSet {
    IDirectDrawSurface7 *Primary;
    IDirectDrawSurface7 *Back;
    IDirectDrawSurface7 *ZBuffer;
    IDirectDrawSurface7 *Work1;
    IDirectDrawSurface7 *Work2;
    MEMIMG FrontMemImg;
    MEMIMG BackMemImg;
    MEMIMG ZMemImg;        // the software renderer's depth image of the screen (both kinds of screens)
    int MemImgsMade;       // the screen MEMIMGs exist (memory-image screens on a non-8-bit display)
    int BackIsView;        // BackMemImg lies over the locked back surface
    int FrontMemImgStale;  // the primary holds what the front MEMIMG does not
    // An erase of the screen leaves its depth buffers to be filled (to the far plane) when a
    // depth-tested draw next needs them: frames that never test depth fill neither.
    int ZMemImgFillOwed;   // ZMemImg
    int ZBufferFillOwed;   // the device's Z surface
    int ZBufferFilledAtErase;  // the program holds the device (it draws on its own): no fill is left owed
};
extern ScreenSurfaceSet ScreenSurfaces;

// Memory-image screens are in use: the setting is on and the display is not 8-bit.
int IsMemImgScreenActiveUnlocked();

int CreateOutputSurfaces();
int DestroyOutputSurfaces();
int ReadDisplayColorFormat();
int RestoreLostMainSurfaces();
// Format -1: 32-bit unless the requested colour bits are 16 (then RGB565).
int InitScreenMemImg(MEMIMG *image, int width, int height, int format);
int InitZBufferMemImg(MEMIMG *image, int width, int height);
// Fill the screen's depth image or Z surface to the far plane when an erase left that owed.
void PayScreenDepthImageFill();
void PayScreenZBufferFill();
int ClearScreenSurfaces();
struct ImageColorFormat;
int LogColorFormat(const ImageColorFormat *format);
// Locks the whole back surface and makes BackMemImg over it; fatal on failure.
void LockBackSurfaceView();

IDirectDrawSurface7 *GetPrimarySurfaceUnlocked();
IDirectDrawSurface7 *GetBackSurfaceUnlocked();
IDirectDrawSurface7 *GetWorkSurfaceUnlocked();
const DDPIXELFORMAT *GetScreenPixelFormatUnlocked();
int GetScreenPixelLayoutUnlocked();
