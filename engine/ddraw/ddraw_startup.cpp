/*
 * Wraps the DirectDraw back end for programs. Each public call holds the engine lock for its own
 * scope and returns what its Unlocked counterpart gives, so argument checks and state changes
 * happen in the counterpart. One flag is turned round on the way; the other arguments pass through
 * as given. Code that already holds the lock uses the Unlocked functions directly, and the two
 * functions ahead of the public calls are on that side: they take no lock themselves.
 */
#include "ddraw/ddraw_startup.h"
#include "core/message_pump.h"
#include "core/api_lock.h"
#include "graphics/surface_2d.h"

int RestoreAllSurfaces()
{
    if (!DdDevice.DirectDraw) return -1;
    // Nothing from this step reaches the return value, which speaks for the 2-D surfaces alone.
    RestoreLostMainSurfaces();
    // Only lost graph surfaces ask for a reload; the screens are redrawn by the program anyway.
    return RestoreAllSurface2D();
}

int RereadDisplayFormatUnlocked() { return ReadDisplayColorFormat(); }

// ---------------------------------------------------------------- public calls

int SetScreenMode(int width, int height, int colorBits, int refreshRate)
{
    // The scope object lives until the result is ready, so the lock covers the whole switch and no
    // other locked call can run while the screens are being rebuilt.
    ApiLockScope lock;
    return SetScreenModeUnlocked(width, height, colorBits, refreshRate);
}

int SetRefreshRate(int rate)
{
    ApiLockScope lock;
    return SetRefreshRateUnlocked(rate);
}

int SetUseDirectDrawScreen(int flag)
{
    ApiLockScope lock;
    return SetUseDirectDrawScreenUnlocked(flag);
}

int SetUseMemImgScreen(int flag)
{
    // Flag 1 goes on as 0, which selects memory-image screens; flag 0 goes on as 1; flag 2 goes on
    // as 2 and comes back as -1.
    ApiLockScope lock;
    // The inverse of 0 or 1; any other flag is refused as it is.
    return SetUseDirectDrawScreenUnlocked(flag == 0 || flag == 1 ? 1 - flag : flag);
}

int SetGdiCompatibleScreen(int flag)
{
    ApiLockScope lock;
    return SetGdiCompatibleScreenUnlocked(flag);
}

int SetWaitVSync(int flag)
{
    ApiLockScope lock;
    return SetWaitVSyncUnlocked(flag);
}

int SetSync3DBeforeDraw2D(int flag)
{
    ApiLockScope lock;
    return SetSync3DBeforeDraw2DUnlocked(flag);
}

int SetNotUseD3D(int flag)
{
    ApiLockScope lock;
    return SetNotUseD3DUnlocked(flag);
}

int SetMultiThreadCoop(int flag)
{
    ApiLockScope lock;
    return SetMultiThreadCoopUnlocked(flag);
}

int SelectDisplayDevice(int index)
{
    ApiLockScope lock;
    return SelectDisplayDeviceUnlocked(index);
}

int SetDisplayDevicePointer(DisplayDeviceRecord *record)
{
    ApiLockScope lock;
    return SetDisplayDevicePointerUnlocked(record);
}

int GetScreenSize(int *width, int *height)
{
    ApiLockScope lock;
    return GetScreenSizeUnlocked(width, height);
}

// Gives the same value as GetScreenColorBits: the depth the program asked for, 16 when unset,
// which can differ from the display's real bit count.
int GetScreenBitDepth()
{
    ApiLockScope lock;
    return GetScreenColorBitsUnlocked();
}

int GetScreenColorBits()
{
    ApiLockScope lock;
    return GetScreenColorBitsUnlocked();
}

const DDPIXELFORMAT *GetScreenPixelFormat()
{
    ApiLockScope lock;
    return GetScreenPixelFormatUnlocked();
}

const DDPIXELFORMAT *GetOverlayPixelFormat()
{
    ApiLockScope lock;
    return GetOverlayPixelFormatUnlocked();
}

// The caps are returned by value, so the caller's copy is complete before the lock is released.
DDCAPS GetDirectDrawCaps()
{
    ApiLockScope lock;
    return GetDirectDrawCapsUnlocked();
}

int GetFreeVideoMemory(int *total, int *free)
{
    ApiLockScope lock;
    return GetFreeVideoMemoryUnlocked(total, free);
}

// The lock ends with the return and does not cover what the caller then does with the pointer; the
// same holds for the surface getters below.
IDirectDraw7 *GetDirectDraw()
{
    ApiLockScope lock;
    return GetDirectDrawUnlocked();
}

IDirectDrawSurface7 *GetPrimarySurface()
{
    ApiLockScope lock;
    return GetPrimarySurfaceUnlocked();
}

IDirectDrawSurface7 *GetBackSurface()
{
    ApiLockScope lock;
    return GetBackSurfaceUnlocked();
}

IDirectDrawSurface7 *GetWorkSurface()
{
    ApiLockScope lock;
    return GetWorkSurfaceUnlocked();
}

int IsDisplayModeChanged()
{
    ApiLockScope lock;
    return IsDisplayModeChangedUnlocked();
}

int GetMemImgScreenMode()
{
    ApiLockScope lock;
    return GetMemImgScreenModeUnlocked();
}

int IsMemImgScreenActive()
{
    ApiLockScope lock;
    return IsMemImgScreenActiveUnlocked();
}

int GetGdiCompatibleScreen()
{
    ApiLockScope lock;
    return GetGdiCompatibleScreenUnlocked();
}

int GetNotUseD3D()
{
    ApiLockScope lock;
    return GetNotUseD3DUnlocked();
}

int GetWaitVSync()
{
    ApiLockScope lock;
    return GetWaitVSyncUnlocked();
}

int GetFramePeriod()
{
    ApiLockScope lock;
    return GetFramePeriodUnlocked();
}

int GetDisplayDeviceCount()
{
    ApiLockScope lock;
    return GetDisplayDeviceCountUnlocked();
}

DisplayDeviceRecord *GetDisplayDeviceInfo(int index)
{
    ApiLockScope lock;
    return GetDisplayDeviceInfoUnlocked(index);
}

int GetDisplayDeviceName(int index, char *buffer)
{
    ApiLockScope lock;
    return GetDisplayDeviceNameUnlocked(index, buffer);
}

int PresentScreen()
{
    ApiLockScope lock;
    // Declared after the lock and so destroyed before it: the wait scope begins and ends with the
    // lock held.
    InactiveWaitScope wait;
    return PresentScreenUnlocked();
}

// Unlike PresentScreen, this takes the lock alone, with no InactiveWaitScope.
int PresentByCopy()
{
    ApiLockScope lock;
    return PresentByCopyUnlocked();
}

int WaitVerticalBlanks(int count)
{
    ApiLockScope lock;
    InactiveWaitScope wait;
    return WaitVerticalBlanksUnlocked(count);
}

int TransferSurfaceRect(IDirectDrawSurface7 *dest, IDirectDrawSurface7 *src, int x, int y, RECT *srcRect,
                        int method)
{
    ApiLockScope lock;
    return TransferSurfaceRectUnlocked(dest, src, x, y, srcRect, method);
}

// Source comes before destination here, for the rectangles and the screens alike, the reverse of
// TransferSurfaceRect.
int TransferScreenRect(RECT *srcRect, RECT *destRect, int srcScreen, int destScreen)
{
    ApiLockScope lock;
    return TransferScreenRectUnlocked(srcRect, destRect, srcScreen, destScreen);
}
