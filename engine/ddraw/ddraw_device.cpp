/*
 * Owns the DirectDraw 7 object, its clipper and the cooperative level, and carries out screen mode
 * changes for the window and for full screen. Nearly everything shares the global DdDevice, while
 * the mode itself lives in DisplayState.ScreenModeSettings. InitDirectDraw makes the object and
 * forces a first SwitchScreenMode; the public setters then funnel through that same function,
 * which tears down graphs, 3D and output surfaces, applies the mode and builds them again.
 * DdDevice.Ready tells the first switch, which keeps the object, from later ones, which replace
 * it. A display device has to be chosen before the object is made, because CreateDirectDrawObject
 * reads the choice.
 */
#include "ddraw/ddraw_device.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/main_window.h"
#include "core/message_pump.h"
#include "core/screen_log.h"
#include "core/startup.h"
#include "core/system_info.h"
#include "core/text.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/display_state.h"
#include "ddraw/present.h"
#include "ddraw/screen_surfaces.h"
#include "font/font.h"
#include "graphics/graphics_device.h"
#include "graphics/surface_2d.h"
#include "memimg/blend_state.h"
#include <limits.h>
#include <mmsystem.h>
#include <string.h>

// Shared by every function here. Pointers in it are owned references, except ChosenDevice, which
// points into Devices or at a record handed in by a caller.
DirectDrawDeviceState DdDevice = {};

namespace {

// Name is only for the log line; Format is handed to CreateSurface when probing and to callers of
// GetOverlayPixelFormatUnlocked.
struct OverlayFormatRow {
    const char *Name;
    DDPIXELFORMAT Format;
};

// Row order is the order of preference, because the probe stops at the first row that works, and
// OverlayFormatIndex is an index into it. In the RGB rows the masks give the layout: 0x7C00,
// 0x03E0 and 0x001F are five bits each, while 0x07E0 in the last row gives green six. Changing the
// number of rows means changing the loop bound in ProbeOverlayFormat too.
const OverlayFormatRow OverlayFormatTable[4] = {
    {" UYVY", {sizeof(DDPIXELFORMAT), DDPF_FOURCC, MAKEFOURCC('U', 'Y', 'V', 'Y'), {0}, {0}, {0}, {0}, {0}}},
    {" YUY2", {sizeof(DDPIXELFORMAT), DDPF_FOURCC, MAKEFOURCC('Y', 'U', 'Y', '2'), {0}, {0}, {0}, {0}, {0}}},
    {" 16-bit RGB 5:5:5 ", {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {16}, {0x7C00}, {0x03E0}, {0x001F}, {0}}},
    {" 16-bit RGB 5:6:5 ", {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {16}, {0xF800}, {0x07E0}, {0x001F}, {0}}},
};

// Results of SetCooperativeLevel that leave the window in full-screen exclusive mode anyway.
bool IsFullScreenCoopAccepted(HRESULT hr)
{
    // The last three codes are failures by SUCCEEDED, so callers must use this test for full
    // screen rather than the usual macros.
    return hr == DD_OK || hr == DDERR_EXCLUSIVEMODEALREADYSET || hr == DDERR_HWNDALREADYSET ||
           hr == DDERR_HWNDSUBCLASSED;
}

HWND MainWindow() { return WndSettings.MainWindow; }

// Builds the flags from the window mode and the MultiThread setting at the moment of the call, so
// a change of either takes effect only when the cooperative level is next set.
DWORD CoopFlags(int windowed)
{
    DWORD flags = windowed ? DDSCL_NORMAL : (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    if (DdDevice.MultiThread) flags |= DDSCL_MULTITHREADED;
    return flags;
}

unsigned int ClampToUnsigned(DWORD v) { return (unsigned int)v; }

// Values above INT_MAX would turn negative in a plain cast: 3 GB, 3221225472, comes back as
// 2147483647.
int ClampToInt(DWORD v) { return v > (DWORD)INT_MAX ? INT_MAX : (int)v; }

// Takes the address of the pointer so that it can be nulled after the release; a second call then
// finds nothing to release.
void ReleaseObject(IUnknown **object)
{
    if (*object) (*object)->Release();
    *object = nullptr;
}

void ReleaseDirectDrawHandle()
{
    if (DdDevice.DirectDraw) DdDevice.DirectDraw->Release();
    DdDevice.DirectDraw = nullptr;
}

// Writes the card's details to the log and also fills the shared system information record. The
// driver is only asked when Shift is held down; otherwise the record gets fixed values.
void LogVideoCard(IDirectDraw7 *ddraw)
{
    SystemInfoRecord *info = QuerySystemInfo();
    WriteLogUnlocked("ビデオカードの情報\n");
    IndentLogUnlocked();
    // The high bit of GetKeyState means the key is down; the low bit, which is masked off, is only
    // the toggle state.
    if (GetKeyState(VK_SHIFT) & 0x8000) {
        DDDEVICEIDENTIFIER2 id;
        ZeroMemory(&id, sizeof(id));
        ddraw->GetDeviceIdentifier(&id, 0);
        // The driver version is 64 bits holding four 16-bit numbers, highest first: a high part of
        // 0x00060005 prints as 6.5, followed by the two halves of the low part.
        DWORD hi = id.liDriverVersion.HighPart, lo = id.liDriverVersion.LowPart;
        PrintToLog("ビデオカードドライバ:%s バージョン:%u.%u.%u.%u ", id.szDriver, (unsigned)HIWORD(hi),
                   (unsigned)LOWORD(hi), (unsigned)HIWORD(lo), (unsigned)LOWORD(lo));
        PrintToLog("ドライバ記述:%s \n", id.szDescription);
        CopyStringBounded(info->DisplayDriverName, SYSTEM_INFO_TEXT_SIZE, id.szDriver);
        CopyStringBounded(info->DisplayDriverDescription, SYSTEM_INFO_TEXT_SIZE, id.szDescription);
        DDSCAPS2 caps;
        ZeroMemory(&caps, sizeof(caps));
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD total = 0, free = 0;
        ddraw->GetAvailableVidMem(&caps, &total, &free);
        WriteLogFormat("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB", total / 1048576.0, free / 1048576.0);
        info->FreeVideoMemory = ClampToUnsigned(free);
        info->TotalVideoMemory = ClampToUnsigned(total);
    } else {
        info->DisplayDriverName[0] = 0;
        info->DisplayDriverDescription[0] = 0;
        info->FreeVideoMemory = 0;
        // 16 x 1048576 bytes, that is 16 MB, stands in for a total that was not asked for. The
        // free amount stays 0 on this path.
        info->TotalVideoMemory = 16777216;
    }
    OutdentLogUnlocked();
}

// The version-1 interface's caps decide whether overlays are worth probing; the first row of
// the table the driver makes in video memory is the overlay format.
void ProbeOverlayFormat()
{
    // Set before anything can fail, so an early return leaves "no overlay" and not the index of an
    // earlier probe.
    DdDevice.OverlayFormatIndex = -1;
    IDirectDraw *dd1 = nullptr;
    if (FAILED(DdDevice.DirectDraw->QueryInterface(IID_IDirectDraw, (void **)&dd1)) || !dd1) return;
    ZeroMemory(&DdDevice.Caps, sizeof(DdDevice.Caps));
    DdDevice.Caps.dwSize = sizeof(DdDevice.Caps);
    int found = -1;
    // Stretch factors are given in thousandths, so 1000 means original size and 2000 means double.
    if (SUCCEEDED(dd1->GetCaps(&DdDevice.Caps, NULL)) &&
        (DdDevice.Caps.dwMinOverlayStretch < 1000 || DdDevice.Caps.dwMaxOverlayStretch < 2000)) {
        // Each row is tried by really making a small overlay with that format. The loop condition
        // ends the search at the first success, so a later row is used only when those before it
        // were refused.
        for (int row = 0; row < 4 && found < 0; row++) {
            DDSURFACEDESC desc;
            ZeroMemory(&desc, sizeof(desc));
            desc.dwSize = sizeof(desc);
            desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
            desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
            desc.dwWidth = 16;
            desc.dwHeight = 16;
            desc.ddpfPixelFormat = OverlayFormatTable[row].Format;
            IDirectDrawSurface *surface = nullptr;
            if (SUCCEEDED(dd1->CreateSurface(&desc, &surface, NULL)) && surface) {
                DDSCAPS caps = {0};
                surface->GetCaps(&caps);
                // The surface is asked where it actually ended up; one placed in system memory
                // does not count, and the next row is tried.
                if (!(caps.dwCaps & DDSCAPS_SYSTEMMEMORY)) found = row;
                surface->Release();
            }
        }
    }
    // The probe surfaces are gone by now; only the row number is kept, with -1 for none.
    DdDevice.OverlayFormatIndex = found;
    if (found >= 0)
        WriteLogFormat("オーバーレイサーフェスを使用します　　　%s", OverlayFormatTable[found].Name);
    else
        WriteLogUnlocked("オーバーレイサーフェスは使用しません\n");
    // QueryInterface added a reference of its own, so this release leaves DdDevice.DirectDraw
    // alive.
    dd1->Release();
}

void ReadDesktopSize(int *width, int *height)
{
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
}

// Fills the unset parts of the mode with 640 x 480 x 16.
void DefaultUnsetMode(ScreenModeSettingsRecord *s)
{
    // Zero means unset for each value separately: a record of 800 x 0 x 0 becomes 800 x 480 x 16.
    // The refresh rate is left alone, since zero is a valid value there.
    if (!s->Width) s->Width = 640;
    if (!s->Height) s->Height = 480;
    if (!s->ColorBits) s->ColorBits = 16;
}

void SetFallbackMode(ScreenModeSettingsRecord *s)
{
    s->Width = 640;
    s->Height = 480;
    s->ColorBits = 16;
    s->RefreshRate = 0;
}

// Full-screen display mode of a running engine: the requested mode (at the requested rate, then
// the driver's default), the previous mode, then 640 x 480 x 16. Returns 0, -1 or -2.
int SetFullScreenDisplayMode(const ScreenModeSettingsRecord &old)
{
    // A reference to the live settings, not a copy: each fallback below writes the mode it is
    // about to try, so the record follows the mode in force.
    ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    IDirectDraw7 *dd = DdDevice.DirectDraw;
    int result = 0;
    WriteLogUnlocked("画面解像度を変更します... ");
    HRESULT hr = dd->SetDisplayMode(s.Width, s.Height, s.ColorBits, s.RefreshRate, 0);
    if (FAILED(hr)) {
        // Zero asks for the driver's default rate. It is recorded as well, which is how
        // SetRefreshRateUnlocked later sees that the rate was not taken.
        s.RefreshRate = 0;
        hr = dd->SetDisplayMode(s.Width, s.Height, s.ColorBits, 0, 0);
    }
    if (FAILED(hr)) {
        s.Width = old.Width;
        s.Height = old.Height;
        s.ColorBits = old.ColorBits;
        s.RefreshRate = old.RefreshRate;
        result = -1;
        hr = dd->SetDisplayMode(s.Width, s.Height, s.ColorBits, 0, 0);
    }
    if (FAILED(hr)) {
        SetFallbackMode(&s);
        result = -2;
        hr = dd->SetDisplayMode(640, 480, 16, 0, 0);
    }
    if (FAILED(hr)) AbortEngine("予期せぬ画面モード変更不能現象が起きました2\n");
    DdDevice.DisplayModeChanged = 1;
    WriteLogUnlocked("成功しました\n");
    return result;
}

// Every switch after start-up throws the object away and makes a new one for the mode.
int SwitchWithNewObject(const ScreenModeSettingsRecord &old)
{
    HWND window = MainWindow();
    WriteLogUnlocked("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    DeleteAllSurface2D();
    DdDevice.DirectDraw->SetCooperativeLevel(window, DDSCL_NORMAL);
    DdDevice.CooperativeLevelFlags = DDSCL_NORMAL;
    // The clipper belongs to the object it was made by: it goes with it and is made again.
    ReleaseClipper();
    ReleaseDirectDrawHandle();
    WriteLogUnlocked("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    IDirectDraw7 *dd = nullptr;
    if (CreateDirectDrawObject(&dd) != 0) AbortEngine("DirectDrawオブジェクトの作成に失敗しました");
    DdDevice.DirectDraw = dd;
    int windowed = WndSettings.Windowed;
    DWORD flags = CoopFlags(windowed);
    HRESULT hr = dd->SetCooperativeLevel(window, flags);
    // In a window only DD_OK will do; the tolerated codes apply to full screen alone.
    bool ok = windowed ? hr == DD_OK : IsFullScreenCoopAccepted(hr);
    if (!ok) AbortEngine("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
    DdDevice.CooperativeLevelFlags = flags;
    // The new object has changed no mode yet. SetFullScreenDisplayMode sets the flag again when it
    // succeeds, and in a window it stays 0.
    DdDevice.DisplayModeChanged = 0;
    int result = windowed ? 0 : SetFullScreenDisplayMode(old);
    if (DdDevice.Clipper == nullptr && CreateClipper(dd, &DdDevice.Clipper, window) != 0)
        AbortEngine("クリッパーオブジェクトの作成失敗しました");
    return result;
}

// The switch inside InitDirectDraw keeps the object made there and checks the desktop.
int SwitchWithFirstObject(const ScreenModeSettingsRecord &old)
{
    ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    HWND window = MainWindow();
    int windowed = WndSettings.Windowed;
    if (!windowed) RestyleMainWindow();
    int desktopWidth, desktopHeight;
    ReadDesktopSize(&desktopWidth, &desktopHeight);
    DefaultUnsetMode(&s);
    int result = 0;
    // Passing the address of s.ColorBits lets a window take over the desktop's depth: 16 asked for
    // on a 32-bit desktop leaves 32 in the settings.
    if (SetCooperativeMode(DdDevice.DirectDraw, desktopWidth, desktopHeight, s.Width, s.Height,
                           s.ColorBits, &s.ColorBits, &DdDevice.CooperativeLevelFlags, windowed,
                           &DdDevice.DisplayModeChanged, window) == 0)
        return 0;
    result = -1;
    // Restores the whole record, including a refresh rate that the failed attempt may have set to
    // 0.
    s = old;
    DefaultUnsetMode(&s);
    if (!windowed) RestyleMainWindow();
    bool retried = false;
    // The retry is skipped when the old mode was complete and had no refresh rate. If
    // DefaultUnsetMode had to fill in a value, or a rate was set, the old mode is tried.
    if (!(old.Width == s.Width && old.Height == s.Height && old.ColorBits == s.ColorBits &&
          old.RefreshRate == 0)) {
        retried = SetCooperativeMode(DdDevice.DirectDraw, desktopWidth, desktopHeight, s.Width, s.Height,
                                     s.ColorBits, &s.ColorBits, &DdDevice.CooperativeLevelFlags,
                                     windowed, &DdDevice.DisplayModeChanged, window) == 0;
    }
    if (retried) return result;
    result = -2;
    SetFallbackMode(&s);
    if (windowed) RestyleMainWindow();
    if (SetCooperativeMode(DdDevice.DirectDraw, desktopWidth, desktopHeight, s.Width, s.Height, s.ColorBits,
                           &s.ColorBits, &DdDevice.CooperativeLevelFlags, windowed,
                           &DdDevice.DisplayModeChanged, window) != 0)
        AbortEngine("予期せぬ画面モード変更不能現象が起きました\n");
    return result;
}

void ClearScreenForStart()
{
    // The back screen is cleared and shown, then the front screen becomes the draw screen.
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    // The screens exist either as memory images or as DirectDraw surfaces, and each kind has its
    // own fill.
    if (ScreenSurfaces.MemImgsMade) {
        FillRawMemImg(&ScreenSurfaces.BackMemImg, nullptr, 0);
    } else if (ScreenSurfaces.Back) {
        ColorFillSurface(ScreenSurfaces.Back, NULL, 0);
    }
    PresentByCopyUnlocked();
    SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
    if (ScreenSurfaces.MemImgsMade) FillRawMemImg(&ScreenSurfaces.FrontMemImg, nullptr, 0);
}

// Passed through the enumeration as an untyped pointer, so the callback can reach the table
// without using the global.
struct DeviceListContext {
    DisplayDeviceRecord *Records;
};

// Called once for each display device. It makes a temporary DirectDraw object on the device just
// to read its identity and caps into the next unused record. It returns TRUE even on failure,
// because FALSE would stop the enumeration and hide the devices after it.
BOOL WINAPI OnDisplayDeviceFound(GUID *guid, LPSTR description, LPSTR name, LPVOID context, HMONITOR)
{
    (void)description;
    (void)name;
    DeviceListContext *list = (DeviceListContext *)context;
    // Balanced by one CoUninitialize on every way out, always after the object has been released.
    CoInitialize(NULL);
    IDirectDraw7 *dd = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectDraw7, NULL, CLSCTX_ALL, IID_IDirectDraw7, (void **)&dd)) || !dd) {
        CoUninitialize();
        return TRUE;
    }
    if (FAILED(dd->Initialize(guid))) {
        dd->Release();
        CoUninitialize();
        return TRUE;
    }
    DisplayDeviceRecord *record = nullptr;
    for (int i = 0; i < DISPLAY_DEVICE_MAX; i++) {
        // The first record not marked valid is taken, so records fill from the front without gaps,
        // which the count in ListDisplayDevices relies on. When the table is full the device is
        // passed over.
        if (list->Records[i].Valid != 1) {
            record = &list->Records[i];
            break;
        }
    }
    if (record) {
        DDDEVICEIDENTIFIER2 id;
        ZeroMemory(&id, sizeof(id));
        dd->GetDeviceIdentifier(&id, 0);
        // The primary display is reported with a null GUID pointer, which must not be
        // dereferenced; its record holds zeros.
        if (guid)
            record->Guid = *guid;
        else
            ZeroMemory(&record->Guid, sizeof(record->Guid));
        CopyStringBounded(record->DriverName, sizeof(record->DriverName), id.szDriver);
        CopyStringBounded(record->Description, sizeof(record->Description), id.szDescription);
        DDCAPS caps;
        ZeroMemory(&caps, sizeof(caps));
        caps.dwSize = sizeof(caps);
        dd->GetCaps(&caps, NULL);
        record->VideoMemoryTotal = ClampToUnsigned(caps.dwVidMemTotal);
        record->TextureCapable = (caps.ddsCaps.dwCaps & DDSCAPS_TEXTURE) ? 1 : 0;
        // Set after the fields are filled, since this mark is what makes the record count as used.
        record->Valid = 1;
        PrintToLog("ドライバドライバ:%s ", record->DriverName);
        PrintToLog("ドライバ記述:%s ", record->Description);
        PrintToLog("３Ｄ機能の有無:%s ", record->TextureCapable ? "あり" : "なし");
        PrintToLog("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB ", caps.dwVidMemTotal / 1048576.0,
                   caps.dwVidMemFree / 1048576.0);
        WriteLogUnlocked("\n");
    }
    dd->Release();
    CoUninitialize();
    return TRUE;
}

// Lists the devices on first need. A listing that found none leaves the count at 0, so the next
// call tries again.
int EnsureDevicesListed()
{
    if (DdDevice.DeviceCount == 0) ListDisplayDevices();
    return DdDevice.DeviceCount;
}

}  // namespace

// Makes the object through COM and then initialises it, which an object made this way needs before
// other calls. The calling thread must already have COM initialised, as this function does not do
// it. The output pointer is written only on success, and the caller then owns the reference.
int CreateDirectDrawObject(IDirectDraw7 **out)
{
    WriteLogUnlocked("DirectDraw オブジェクトの取得を行います....  ");
    IDirectDraw7 *dd = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectDraw7, NULL, CLSCTX_ALL, IID_IDirectDraw7, (void **)&dd)) || !dd)
        return WriteLogUnlocked("オブジェクトの取得に失敗しました\n");
    WriteLogUnlocked("成功\n");
    WriteLogUnlocked("引き続き初期化処理... ");
    // With no chosen device a null GUID selects the active display driver.
    GUID *guid = DdDevice.ChosenDevice ? &DdDevice.ChosenDevice->Guid : NULL;
    if (FAILED(dd->Initialize(guid))) {
        dd->Release();
        return WriteLogUnlocked("DirectDrawオブジェクトの初期化に失敗しました\n");
    }
    WriteLogUnlocked("初期化に成功しました\n");
    LogVideoCard(dd);
    *out = dd;
    return 0;
}

// Tying the clipper to the window makes its clip list follow the window's visible area. The output
// pointer is overwritten without releasing what it held, so any earlier clipper has to be released
// first.
int CreateClipper(IDirectDraw7 *ddraw, IDirectDrawClipper **out, HWND window)
{
    IDirectDrawClipper *clipper = nullptr;
    if (FAILED(ddraw->CreateClipper(0, &clipper, NULL)) || !clipper)
        return WriteLogUnlocked("ＤｉｒｅｃｔＤｒａｗＣｌｉｐｐｅｒオブジェクトの作成に失敗しました\n");
    clipper->SetHWnd(0, window);
    *out = clipper;
    return 0;
}

int ReleaseClipper()
{
    ReleaseObject((IUnknown **)&DdDevice.Clipper);
    return 0;
}

// Meant to follow ReleaseClipper. A missing DirectDraw object is treated like a failed creation
// and ends the engine.
int RecreateClipper()
{
    if (!DdDevice.DirectDraw || CreateClipper(DdDevice.DirectDraw, &DdDevice.Clipper, MainWindow()) != 0)
        AbortEngine("クリッパーオブジェクトの作成失敗しました");
    return 0;
}

// Applies a window or a full-screen mode to an existing object. Returns -1 for a 24-bit depth or a
// display mode the driver refuses, so the caller can try another; a window larger than the desktop
// or a refused cooperative level ends the engine. The refresh rate is not a parameter: it is read
// from DisplayState and may be changed there.
int SetCooperativeMode(IDirectDraw7 *ddraw, int desktopWidth, int desktopHeight, int width, int height,
                       int colorBits, int *outColorBits, DWORD *outCoopFlags, int windowed,
                       int *modeChangedFlag, HWND window)
{
    PrintToLog("画面モードの変更処理を開始します %u x %u  %u bit ", (unsigned)width, (unsigned)height,
               (unsigned)colorBits);
    IndentLogUnlocked();
    if (DdDevice.MultiThread) WriteLogUnlocked("協調レベルはマルチスレッド対応にします\n");
    DWORD flags = CoopFlags(windowed);
    if (windowed) {
        WriteLogUnlocked("ウインドウモードにします\n");
        // One side too large is enough: 1280 x 720 on a desktop of 1024 x 768 stops here because
        // of the width.
        if (width > desktopWidth || height > desktopHeight)
            AbortEngine("デスクトップ画面のサイズが足りません、ソフトを終了します");
        // The desktop's own mode has to be back before its colour depth is read below, or the
        // depth would be that of the full-screen mode.
        if (modeChangedFlag && *modeChangedFlag == 1) {
            WriteLogUnlocked("フルスクリーンモードから抜けます\n");
            ddraw->RestoreDisplayMode();
            *modeChangedFlag = 0;
        }
        int bits = ReadDesktopColorBits();
        if (bits == 24) {
            OutdentLogUnlocked();
            return -1;
        }
        // A window cannot choose its depth, so the colorBits asked for is ignored and the
        // desktop's is reported back.
        if (outColorBits) *outColorBits = bits;
        if (FAILED(ddraw->SetCooperativeLevel(window, flags)))
            AbortEngine("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        if (outCoopFlags) *outCoopFlags = flags;
    } else {
        // Refused before the cooperative level or the display is touched.
        if (colorBits == 24) {
            OutdentLogUnlocked();
            return -1;
        }
        WriteLogUnlocked("画面解像度を変更します... ");
        // Exclusive level comes first: DirectDraw lets only the exclusive owner of the display
        // change to any mode it likes.
        if (!IsFullScreenCoopAccepted(ddraw->SetCooperativeLevel(window, flags)))
            AbortEngine("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        if (outCoopFlags) *outCoopFlags = flags;
        ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
        HRESULT hr = ddraw->SetDisplayMode(width, height, colorBits, s.RefreshRate, 0);
        if (FAILED(hr)) {
            // The rate is dropped from the shared settings even if the second attempt fails too;
            // callers that need it back restore it from their own copy.
            s.RefreshRate = 0;
            hr = ddraw->SetDisplayMode(width, height, colorBits, 0, 0);
        }
        if (FAILED(hr)) {
            WriteLogUnlocked("画面モードの変更に失敗しました\n");
            OutdentLogUnlocked();
            return -1;
        }
        if (outColorBits) *outColorBits = colorBits;
        if (modeChangedFlag) *modeChangedFlag = 1;
        WriteLogUnlocked("成功しました\n");
    }
    OutdentLogUnlocked();
    WriteLogUnlocked("画面モードの変更は正常に終了しました \n");
    return 0;
}

// Goes by the flags last applied and not by the current window setting, so it still undoes full
// screen if the setting has changed since. The object must still exist, which is why EndDirectDraw
// calls this before releasing it.
int RestoreDisplayMode()
{
    if (!DdDevice.DirectDraw) return -1;
    if (DdDevice.CooperativeLevelFlags & DDSCL_FULLSCREEN) {
        DdDevice.DirectDraw->SetCooperativeLevel(MainWindow(), DDSCL_NORMAL);
        DdDevice.DirectDraw->RestoreDisplayMode();
    }
    DdDevice.DisplayModeChanged = 0;
    WriteLogUnlocked("画面モードを元に戻す処理は正常に終了しました\n");
    return 0;
}

// Acts only when a full-screen mode was really set, and clears the mark, so a second call does
// nothing.
int LeaveFullScreen()
{
    if (DdDevice.DirectDraw && !WndSettings.Windowed && DdDevice.DisplayModeChanged) {
        DdDevice.DirectDraw->SetCooperativeLevel(MainWindow(), DDSCL_NORMAL);
        DdDevice.DirectDraw->RestoreDisplayMode();
        DdDevice.DisplayModeChanged = 0;
    }
    return 0;
}

int ReapplyCooperativeMode()
{
    if (!DdDevice.DirectDraw) return 0;
    const ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    int desktopWidth, desktopHeight;
    ReadDesktopSize(&desktopWidth, &desktopHeight);
    // NULL in place of the colour depth output keeps the desktop's depth out of the settings. The
    // refresh rate in them can still be set to 0 by the call.
    SetCooperativeMode(DdDevice.DirectDraw, desktopWidth, desktopHeight, s.Width, s.Height, s.ColorBits,
                       NULL, &DdDevice.CooperativeLevelFlags, WndSettings.Windowed,
                       &DdDevice.DisplayModeChanged, MainWindow());
    return 0;
}

// Gives up the object while the engine keeps running; RecreateDirectDrawObject is the counterpart.
// Surfaces and clipper go before the object that made them, and full screen is left while there is
// still an object to do it with.
int ReleaseDirectDrawObject()
{
    WriteLogUnlocked("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    if (!DdDevice.DirectDraw) return WriteLogUnlocked("既に解放されています\n"), 0;
    DropAllSurface2DSurfaces();
    LeaveFullScreen();
    ReleaseClipper();
    ReleaseDirectDrawHandle();
    WriteLogUnlocked("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    return 0;
}

int RecreateDirectDrawObject()
{
    if (DdDevice.DirectDraw) return 0;
    IDirectDraw7 *dd = nullptr;
    if (CreateDirectDrawObject(&dd) != 0) AbortEngine("DirectDraw オブジェクトの作成処理時にエラーが発生しました");
    // Stored first, because the calls below take the object from DdDevice. The cooperative level
    // must then be set before surfaces can be made.
    DdDevice.DirectDraw = dd;
    ReapplyCooperativeMode();
    RebuildAllSurface2DSurfaces();
    RecreateClipper();
    return 0;
}

// The colour is a raw pixel value in the surface's own format, not a common RGB value: 0xF800 is
// pure red on a 5:6:5 surface. A null rectangle fills the whole surface, and the wait flag makes
// the call retry while the blitter is busy.
HRESULT ColorFillSurface(IDirectDrawSurface7 *surface, const RECT *rect, DWORD colour)
{
    DDBLTFX fx;
    ZeroMemory(&fx, sizeof(fx));
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = colour;
    return surface->Blt(const_cast<RECT *>(rect), NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

HRESULT DepthFillSurface(IDirectDrawSurface7 *surface, const RECT *rect)
{
    DDBLTFX fx;
    ZeroMemory(&fx, sizeof(fx));
    fx.dwSize = sizeof(fx);
    // The largest 16-bit value.
    fx.dwFillDepth = 0xFFFF;
    return surface->Blt(const_cast<RECT *>(rect), NULL, NULL, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
}

// The window parameter is not used; the main window comes from WndSettings. Returns -1 without
// touching anything if an object already exists.
int InitDirectDraw(HWND)
{
    NoteEngineStep("InitDirectDraw");
    if (DdDevice.DirectDraw) return -1;
    WriteLogUnlocked("DirectDraw 関連の初期化を行います\n");
    IndentLogUnlocked();
    IDirectDraw7 *dd = nullptr;
    if (CreateDirectDrawObject(&dd) != 0) AbortEngine("DirectDrawオブジェクトの作成に失敗しました");
    DdDevice.DirectDraw = dd;
    if (CreateClipper(dd, &DdDevice.Clipper, MainWindow()) != 0)
        AbortEngine("DirectDrawClipperオブジェクトの作成時にエラーが発生しました");
    ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    DefaultUnsetMode(&s);
    // Saved before the switch, because in a window the switch replaces ColorBits with the
    // desktop's depth and the depth asked for would be lost.
    s.RequestedColorBits = s.ColorBits;
    // Every -1 keeps the value in the settings. Force is needed, since an unchanged mode would
    // otherwise return before any screen is made.
    SwitchScreenMode(-1, -1, -1, 1, -1);
    if (!WndSettings.WindowRegion) ClearScreenForStart();
    DdDevice.Sync3DBeforeDraw2D = 1;
    MemImgMmxFlag = IsMmxAvailableUnlocked() ? 1 : 0;
    ProbeOverlayFormat();
    OutdentLogUnlocked();
    WriteLogUnlocked("DirectDraw 関連の初期化は正常に終了しました\n");
    BuildBlendTables();
    // Set last: until now SwitchScreenMode has to take the path that keeps the object made above.
    DdDevice.Ready = 1;
    return 0;
}

// Takes things down from users to owner: graphs and 3D first, then output surfaces and clipper,
// then the display mode, and the object at the end. Without an object it returns 0 at once, so a
// repeated call is harmless.
int EndDirectDraw()
{
    NoteEngineStep("EndDirectDraw");
    if (!DdDevice.DirectDraw) return 0;
    WriteLogUnlocked("DirectDraw 関連の終了処理をおこないます\n");
    IndentLogUnlocked();
    EndGraphSystem();
    DeleteAllSurface2D();
    EndD3DGraphics();
    DestroyOutputSurfaces();
    ReleaseClipper();
    RestoreDisplayMode();
    WriteLogUnlocked("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    ReleaseDirectDrawHandle();
    WriteLogUnlocked("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    OutdentLogUnlocked();
    WriteLogUnlocked("DirectDraw 関連の終了処理は正常に終了しました\n");
    DdDevice.Ready = 0;
    return 0;
}

// The one path for changing mode. A value of -1 keeps the current one, and force runs the switch
// even when nothing differs. Returns 0 for the mode asked for, -1 after falling back to the old
// mode and -2 after falling back to 640 x 480 x 16.
int SwitchScreenMode(int width, int height, int colorBits, int force, int refreshRate)
{
    ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    if (width == -1) width = s.Width;
    if (height == -1) height = s.Height;
    if (colorBits == -1) colorBits = s.ColorBits;
    if (refreshRate == -1) refreshRate = s.RefreshRate;
    // The graph system's restart resets the draw state; the key colour outlives a switch.
    unsigned int savedKey = DrawStateBlock.KeyColor;
    if (!force && width == s.Width && height == s.Height && colorBits == s.ColorBits &&
        refreshRate == s.RefreshRate)
        return 0;
    // Copied before the settings are overwritten, as the fallbacks need the mode to go back to.
    ScreenModeSettingsRecord old = s;
    s.Width = width;
    s.Height = height;
    s.ColorBits = colorBits;
    s.RefreshRate = refreshRate;
    // Before start-up the values are only recorded; InitDirectDraw applies them later.
    if (!DdDevice.DirectDraw) return 0;

    WriteLogUnlocked("画面モード変更処理を開始します\n");
    IndentLogUnlocked();
    // The graph system's restart remakes the default font at its start size and thickness.
    int fontSize = -1, fontThickness = -1;
    int keepFont = GetFontInfoUnlocked(NULL, &fontSize, &fontThickness, GetTextFontHandleUnlocked()) == 0;
    // Matches neither 0 nor 1, so the next SetGdiCompatibleScreenUnlocked cannot return early as
    // already in effect.
    DdDevice.GdiCompatibleEffective = -1;
    DWORD now = timeGetTime();
    DWORD elapsed = now - DdDevice.LastModeChangeTime;
    // Keeps switches at least about two seconds apart: 500 ms after the last one it sleeps 1560
    // ms, starting 2060 ms after it. A time of 0 means no switch yet. The unsigned subtraction
    // stays right when the timer wraps: a last time of 4294967196 and a present time of 100 give
    // 200.
    if (DdDevice.LastModeChangeTime != 0 && elapsed < 2000)
        Sleep(2060 - elapsed);
    else
        Sleep(60);
    DdDevice.LastModeChangeTime = timeGetTime();

    // Everything made on the old mode goes before the mode changes, users before the surfaces they
    // draw to; the rebuilding below runs in the opposite direction.
    ReleaseAllGraphsUnlocked(0);
    EndGraphSystem();
    EndD3DGraphics();
    DestroyOutputSurfaces();
    int result = DdDevice.Ready ? SwitchWithNewObject(old) : SwitchWithFirstObject(old);
    ReadDisplayColorFormat();
    if (WndSettings.Windowed) RestyleMainWindow();
    CreateOutputSurfaces();
    // Direct3D is attached to the primary and back surfaces, so it starts after they are made, and
    // not at all when the screens are memory images.
    if (!GetNotUseD3DUnlocked() && !IsMemImgScreenActiveUnlocked()) {
        SetD3DScreenSurfaces(GetPrimarySurfaceUnlocked(), GetBackSurfaceUnlocked(), WndSettings.Windowed);
        StartD3DGraphics();
    }
    InitGraphSystem();
    if (keepFont) SetTextSizeThicknessUnlocked(NULL, fontSize, fontThickness);
    StartScreenLog();
    if (!IsMemImgScreenActiveUnlocked()) RunTransferSpeedTest();
    PrintToLog("スキャンラインの数:%d\n", GetSystemMetrics(SM_CYSCREEN));
    MeasureFramePeriod();
    // The first switch has no earlier key colour worth keeping, so the one left by the graph
    // system's start stands.
    if (DdDevice.Ready)
        DrawStateBlock.KeyColor = savedKey;  // as it was, also on an 8-bit screen
    OutdentLogUnlocked();
    WriteLogUnlocked("画面モード変更処理は正常に終了しました\n");
    ProcessMessageUnlocked();
    ResetFlipCount();
    return result;
}

// Checks and refuses everything it can before the first release, since from there on the graphs
// are lost. The result is judged by comparing the settings after the switch with the values asked
// for.
int SetScreenModeUnlocked(int width, int height, int colorBits, int refreshRate)
{
    ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    // The colour bits in force are those the screens were made for, as QueryScreenSize gives them:
    // the display's own may differ (a 16-bit screen in a window on a 32-bit desktop). 0 while no
    // mode was asked for or made.
    int bitsInForce = s.RequestedColorBits;
    if (width == -1) width = s.Width;
    if (height == -1) height = s.Height;
    if (colorBits == -1) colorBits = bitsInForce ? bitsInForce : s.ColorBits;
    if (refreshRate == -1) refreshRate = s.RefreshRate;
    // Refused arguments release nothing: the screens and graphs stay as they are.
    if (width < 1 || height < 1 || (colorBits != 8 && colorBits != 16 && colorBits != 32) || refreshRate < 0)
        return -1;
    // The mode in force asked for again changes nothing, and loses nothing.
    if (width == s.Width && height == s.Height && colorBits == bitsInForce && refreshRate == s.RefreshRate)
        return 0;
    // A running window must fit on the desktop: the screen surfaces could not be made.
    if (DdDevice.DirectDraw && WndSettings.Windowed) {
        int desktopWidth, desktopHeight;
        ReadDesktopSize(&desktopWidth, &desktopHeight);
        if (width > desktopWidth || height > desktopHeight) return -1;
    }
    ReleaseAllGraphsUnlocked(0);
    // Kept to recognise a fallback afterwards; SwitchScreenMode makes its own copy for going back.
    ScreenModeSettingsRecord old = s;
    s.RequestedColorBits = colorBits;
    // A change of the mode in force remakes the screens even where the display's own values stay
    // (other colour bits than the display's): they are made for the bits asked for.
    if (!DdDevice.DirectDraw) {
        SwitchScreenMode(width, height, colorBits, 1, refreshRate);
        return 0;
    }
    SwitchScreenMode(width, height, colorBits, 1, refreshRate);
    if (s.Width == width && s.Height == height && s.ColorBits == colorBits && s.RefreshRate == refreshRate)
        return 0;
    // Checked before the 640 x 480 x 16 test, so falling back to an old mode that was itself 640 x
    // 480 x 16 counts as -1 and not -2.
    if (s.Width == old.Width && s.Height == old.Height && s.ColorBits == old.ColorBits &&
        s.RefreshRate == old.RefreshRate)
        return -1;
    if (s.Width == 640 && s.Height == 480 && s.ColorBits == 16 && s.RefreshRate == 0) return -2;
    return -1;
}

int SetRefreshRateUnlocked(int rate)
{
    // A rate counts hertz (0 = the driver's default): a negative one, -1 included, is refused
    // before a graph is released or the mode switched.
    if (rate < 0) return -1;
    // The rate in force asked for again changes nothing, and loses nothing.
    if (rate == DisplayState.ScreenModeSettings.RefreshRate) return 0;
    ReleaseAllGraphsUnlocked(0);
    SwitchScreenMode(-1, -1, -1, 0, rate);
    // The settings tell the outcome: a refused rate was replaced there by 0 or by the old mode's
    // rate. In a window no display mode is set, so the rate is simply recorded.
    return DisplayState.ScreenModeSettings.RefreshRate == rate ? 0 : -1;
}

int SetUseDirectDrawScreenUnlocked(int flag)
{
    // Every flag taken switches the mode (two seconds after the last switch): others are refused.
    if (flag != 0 && flag != 1) return -1;
    // The stored setting is the reverse of the flag: 1 asks for DirectDraw screens and so turns
    // memory images off.
    DisplayState.MemImgScreenMode = flag == 0 ? 1 : 0;
    if (DdDevice.DirectDraw) {
        int screen = QueryDrawScreenUnlocked();
        ReleaseAllGraphsUnlocked(0);
        SwitchScreenMode(-1, -1, -1, 1, -1);
        // Only the front and back screens still exist after the switch; any graph that was the
        // draw screen has been released.
        if (screen == DRAW_SCREEN_FRONT || screen == DRAW_SCREEN_BACK) SelectDrawScreenUnlocked(screen);
    }
    return 0;
}

int SetGdiCompatibleScreenUnlocked(int flag)
{
    // A menu in use forces the compatible state whatever the flag says, so the requested and
    // effective values can differ.
    int effective = (flag == 1 || WndSettings.MenuInUse) ? 1 : 0;
    if (effective == DdDevice.GdiCompatibleEffective) return 0;
    DdDevice.GdiCompatibleRequested = flag;
    // Without an object only the request is kept, and the effective value stays as it was.
    if (!DdDevice.DirectDraw) return 0;
    // Brings the surface GDI draws to onto the display, so that what GDI draws there can be seen.
    if (effective == 1) DdDevice.DirectDraw->FlipToGDISurface();
    int screen = QueryDrawScreenUnlocked();
    int clip[4];
    memcpy(clip, DrawStateBlock.Soft.ClipRect, sizeof(clip));
    // Both screens are selected in turn and then the one that was current, so each selection runs
    // again. The clip rectangle saved above is put back afterwards, so the caller keeps its own.
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
    SelectDrawScreenUnlocked(screen);
    SetDrawClipRectUnlocked(clip[0], clip[1], clip[2], clip[3]);
    DdDevice.GdiCompatibleEffective = effective;
    return 0;
}

int GetGdiCompatibleScreenUnlocked() { return DdDevice.GdiCompatibleRequested; }
int IsDisplayModeChangedUnlocked() { return DdDevice.DisplayModeChanged; }
IDirectDraw7 *GetDirectDrawUnlocked() { return DdDevice.DirectDraw; }

int SetSync3DBeforeDraw2DUnlocked(int flag)
{
    DdDevice.Sync3DBeforeDraw2D = flag;
    return 0;
}

int GetSync3DBeforeDraw2DUnlocked() { return DdDevice.Sync3DBeforeDraw2D; }

// Does not touch the current cooperative level; CoopFlags picks the value up the next time one is
// set.
int SetMultiThreadCoopUnlocked(int flag)
{
    DdDevice.MultiThread = flag;
    return 0;
}

int GetMultiThreadCoopUnlocked() { return DdDevice.MultiThread; }

int SetDisplayModeChangedFlag(int value)
{
    DdDevice.DisplayModeChanged = value;
    return 1;
}

// Rebuilds the device table from scratch. Pointers obtained earlier still point into it but may
// then describe other devices.
int ListDisplayDevices()
{
    WriteLogUnlocked("DirectDraw デバイスを列挙します\n");
    IndentLogUnlocked();
    ZeroMemory(DdDevice.Devices, sizeof(DdDevice.Devices));
    DdDevice.DeviceCount = 0;
    // The choice may point into the table just wiped, so a device has to be selected again after a
    // new listing.
    DdDevice.ChosenDevice = nullptr;
    HMODULE library = LoadLibraryA("DDRAW.DLL");
    if (!library) {
        WriteLogUnlocked("DDRAW.DLL のロードに失敗しました\n");
        return OutdentLogUnlocked(), -1;
    }
    // The function is looked up at run time, so a missing DLL or entry point gives -1 and not a
    // program that fails to load.
    typedef HRESULT(WINAPI * EnumerateFunction)(LPDDENUMCALLBACKEXA, LPVOID, DWORD);
    EnumerateFunction enumerate = (EnumerateFunction)(void *)GetProcAddress(library, "DirectDrawEnumerateExA");
    if (!enumerate) {
        FreeLibrary(library);
        WriteLogUnlocked("DirectDraw デバイスの列挙用関数のポインタ取得に失敗しました\n");
        return OutdentLogUnlocked(), -1;
    }
    DeviceListContext context = {DdDevice.Devices};
    // The flag adds secondary devices that are attached to the desktop. The callback has run for
    // each device by the time this returns, so the count below is complete.
    enumerate(OnDisplayDeviceFound, &context, DDENUM_ATTACHEDSECONDARYDEVICES);
    int count = 0;
    while (count < DISPLAY_DEVICE_MAX && DdDevice.Devices[count].Valid == 1) count++;
    DdDevice.DeviceCount = count;
    FreeLibrary(library);
    OutdentLogUnlocked();
    return 0;
}

int SelectDisplayDeviceUnlocked(int index)
{
    // The bound comes from a listing done on first need. It runs before the choice is stored,
    // because listing clears the choice.
    if (index < 0 || index >= EnsureDevicesListed()) return -1;
    DdDevice.ChosenDevice = &DdDevice.Devices[index];
    return 0;
}

// Keeps the pointer and not a copy, so the record must stay valid until the object is made, and
// again for each later switch, which makes a new one. Null goes back to the default device.
int SetDisplayDevicePointerUnlocked(DisplayDeviceRecord *record)
{
    DdDevice.ChosenDevice = record;
    return 0;
}

int GetDisplayDeviceCountUnlocked() { return EnsureDevicesListed(); }

// Hands out a pointer into the table, not a copy; null for an index out of range.
DisplayDeviceRecord *GetDisplayDeviceInfoUnlocked(int index)
{
    if (index < 0 || index >= EnsureDevicesListed()) return nullptr;
    return &DdDevice.Devices[index];
}

// The buffer must have room for a whole Description field, since that size is the bound of the
// copy. An index out of range gives an empty string, and the return value is 0 either way.
int GetDisplayDeviceNameUnlocked(int index, char *buffer)
{
    DisplayDeviceRecord *record = GetDisplayDeviceInfoUnlocked(index);
    if (buffer) {
        if (record)
            CopyStringBounded(buffer, sizeof(record->Description), record->Description);
        else
            buffer[0] = 0;
    }
    return 0;
}

// Null means no overlay: either the screen is under 640 x 400 or the probe found no format.
// Otherwise the pointer is to the constant table, so it stays valid and must not be freed.
const DDPIXELFORMAT *GetOverlayPixelFormatUnlocked()
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    if (width < 640 || height < 400 || DdDevice.OverlayFormatIndex < 0) return nullptr;
    return &OverlayFormatTable[DdDevice.OverlayFormatIndex].Format;
}

// Amounts are in bytes and capped at INT_MAX. Without an object both are 0, and either output may
// be null.
int GetFreeVideoMemoryUnlocked(int *outTotal, int *outFree)
{
    DWORD total = 0, free = 0;
    if (DdDevice.DirectDraw) {
        DDSCAPS2 caps;
        ZeroMemory(&caps, sizeof(caps));
        // Counts only memory on the card itself, leaving out system memory reached through AGP.
        caps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        DdDevice.DirectDraw->GetAvailableVidMem(&caps, &total, &free);
    }
    if (outTotal) *outTotal = ClampToInt(total);
    if (outFree) *outFree = ClampToInt(free);
    return 0;
}

DDCAPS GetDirectDrawCapsUnlocked() { return DdDevice.Caps; }

// Only forgets the state: no interface is released and no mode restored, so EndDirectDraw has to
// come first while an object exists.
void ClearDirectDrawState()
{
    // The device list survives: its records may be held by the program.
    DdDevice.DirectDraw = nullptr;
    DdDevice.Clipper = nullptr;
    ZeroMemory(&DdDevice.Caps, sizeof(DdDevice.Caps));
    DdDevice.Ready = 0;
    DdDevice.CooperativeLevelFlags = 0;
    DdDevice.DisplayModeChanged = 0;
    DdDevice.LastModeChangeTime = 0;
    DdDevice.OverlayFormatIndex = -1;
    DdDevice.Sync3DBeforeDraw2D = 0;
    DdDevice.MultiThread = 0;
    DdDevice.GdiCompatibleRequested = 0;
    DdDevice.GdiCompatibleEffective = 0;
    ZeroMemory(&ScreenSurfaces, sizeof(ScreenSurfaces));
    ZeroMemory(&Present, sizeof(Present));
    ResetDisplayState();
}
