// The DirectDraw device: the IDirectDraw7 object, its clipper, the list of display devices, the
// cooperative level and the display mode, and the screen-mode switch that rebuilds the screens
// around them. Everything here runs under the engine lock.
#pragma once
#include <windows.h>
#include <ddraw.h>

#define DISPLAY_DEVICE_MAX 10

// One display device found by the device listing. Programs see this layout through
// GetDisplayDeviceInfo.
struct DisplayDeviceRecord {
    GUID Guid;                  // all zero for the default device
    char DriverName[512];
    char Description[512];
    unsigned int VideoMemoryTotal;
    int TextureCapable;         // DDSCAPS_TEXTURE of the driver's surface caps
    int Valid;                  // 1 when the slot is filled
};

struct DirectDrawDeviceState {
    IDirectDraw7 *DirectDraw;
    IDirectDrawClipper *Clipper;
    DDCAPS Caps;                       // driver caps kept by the overlay probe
    int Ready;                         // 1 once InitDirectDraw has finished
    DWORD CooperativeLevelFlags;
    int DisplayModeChanged;            // 1 while a full-screen mode must be restored
    DWORD LastModeChangeTime;          // timeGetTime of the last switch, 0 before the first
    DisplayDeviceRecord Devices[DISPLAY_DEVICE_MAX];
    int DeviceCount;                   // 0 = not listed yet
    DisplayDeviceRecord *ChosenDevice; // null = the default device
    int OverlayFormatIndex;            // row of the overlay format table, -1 = none
    int Sync3DBeforeDraw2D;
    int MultiThread;                   // adds DDSCL_MULTITHREADED
    int GdiCompatibleRequested;
    int GdiCompatibleEffective;        // -1 after a mode switch: the next set applies again
};
extern DirectDrawDeviceState DdDevice;

// Start and end.
int InitDirectDraw(HWND window);
int EndDirectDraw();
// Rebuilds the screens for the mode; -1 keeps a value. 0, -1 (the previous mode is back) or -2
// (640 x 480 x 16 at the default rate). Without a DirectDraw object it only records.
int SwitchScreenMode(int width, int height, int colorBits, int force, int refreshRate);

int CreateDirectDrawObject(IDirectDraw7 **out);
int CreateClipper(IDirectDraw7 *ddraw, IDirectDrawClipper **out, HWND window);
int ReleaseClipper();
int RecreateClipper();
int ReleaseDirectDrawObject();
int RecreateDirectDrawObject();
int SetCooperativeMode(IDirectDraw7 *ddraw, int desktopWidth, int desktopHeight, int width, int height,
                       int colorBits, int *outColorBits, DWORD *outCoopFlags, int windowed,
                       int *modeChangedFlag, HWND window);
int RestoreDisplayMode();
int LeaveFullScreen();
int ReapplyCooperativeMode();

// Fills of a DirectDraw surface: a colour (a pixel value of the surface's layout), or the
// farthest depth for a Z buffer. A null rect fills the whole surface.
HRESULT ColorFillSurface(IDirectDrawSurface7 *surface, const RECT *rect, DWORD colour);
HRESULT DepthFillSurface(IDirectDrawSurface7 *surface, const RECT *rect);

// Display devices.
int ListDisplayDevices();
int SelectDisplayDeviceUnlocked(int index);
int SetDisplayDevicePointerUnlocked(DisplayDeviceRecord *record);
int GetDisplayDeviceCountUnlocked();
DisplayDeviceRecord *GetDisplayDeviceInfoUnlocked(int index);
int GetDisplayDeviceNameUnlocked(int index, char *buffer);

// Settings.
// 0 when the rate is in force after the switch, else -1; a negative rate is refused unswitched.
int SetRefreshRateUnlocked(int rate);
int SetSync3DBeforeDraw2DUnlocked(int flag);
int GetSync3DBeforeDraw2DUnlocked();
int SetMultiThreadCoopUnlocked(int flag);
int GetMultiThreadCoopUnlocked();
int SetDisplayModeChangedFlag(int value);

// Queries.
const DDPIXELFORMAT *GetOverlayPixelFormatUnlocked();
// Local video memory in bytes, each clamped to INT_MAX; either pointer may be null. 0.
int GetFreeVideoMemoryUnlocked(int *outTotal, int *outFree);
DDCAPS GetDirectDrawCapsUnlocked();
