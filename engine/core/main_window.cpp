#include "core/main_window.h"
#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/menu_bar.h"
#include "core/button_bar.h"
#include "core/message_pump.h"
#include "core/mouse_cursor.h"
#include "core/random.h"
#include "core/system_info.h"
#include "core/system_key_block.h"
#include "core/text.h"
#include "core/window_mode.h"
#include "core/window_options.h"
#include "core/window_proc.h"
#include "core/window_state.h"
#include "ddraw/ddraw_startup.h"
#include "input/input_device.h"
#include <float.h>
#include <mmsystem.h>

// How long the end waits for the window to take its close and for the pump thread to end. The
// thread gives up its wait for the lock within 1,000 ms of the quit flag.
#define CLOSE_WAIT_LIMIT_MS 2000
#define PUMP_THREAD_WAIT_LIMIT_MS 5000

static int DesktopBitsOverride;

void SetDesktopColorBitsOverride(int bits)
{
    DesktopBitsOverride = bits;
}

int ReadDesktopColorBits()
{
    if (DesktopBitsOverride) return DesktopBitsOverride;
    HDC dc = GetDC(NULL);
    int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(NULL, dc);
    return bits;
}

// The window's own copy of the engine's region: the system deletes it with the window or when
// another region replaces it, so the engine never deletes what it handed over.
static void ApplyRegionCopy(HWND window, HRGN region, BOOL redraw)
{
    HRGN copy = NULL;
    if (region) {
        copy = CreateRectRgn(0, 0, 0, 0);
        if (copy && CombineRgn(copy, region, NULL, RGN_COPY) == ERROR) {
            DeleteObject(copy);
            copy = NULL;
        }
        if (!copy) return;
    }
    if (!SetWindowRgn(window, copy, redraw)) {
        if (copy) DeleteObject(copy);
        return;
    }
    Wnd.RegionApplied = copy != NULL;
}

void ApplyWindowRegionToWindow(HWND window)
{
    ApplyRegionCopy(window, WndSettings.WindowRegion, FALSE);
}

int SetWindowRegionUnlocked(HRGN region)
{
    if (WndSettings.WindowRegion && WndSettings.WindowRegion != region)
        DeleteObject(WndSettings.WindowRegion);
    WndSettings.WindowRegion = region;
    if (WndSettings.MainWindow && !WndSettings.UserWindowMode)
        ApplyRegionCopy(WndSettings.MainWindow, region, TRUE);
    return 0;
}

// The input method editor of the main window on or off (the system's switch, where it has one).
void EnableIme(HWND window, BOOL enable)
{
    typedef BOOL(WINAPI * EnableImeProc)(HWND, BOOL);
    static EnableImeProc proc =
        (EnableImeProc)(void *)GetProcAddress(GetModuleHandleA("user32.dll"), "WINNLSEnableIME");
    if (proc) proc(window, enable);
}

static void LogMemoryStatus()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    GlobalMemoryStatusEx(&status);
    double total = (double)status.ullTotalPhys / 1048576.0;
    double free = (double)status.ullAvailPhys / 1048576.0;
    WriteLogFormat("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total, free);
    char text[FORMAT_BUFFER_SIZE];
    FormatString(text, "%.2fMB\n", free);
    OutputDebugStringA(text);
    // The record's fields are 32-bit: more memory than they hold reads as their largest value.
    QuerySystemInfo()->FreePhysicalMemory = SaturateMemoryBytes(status.ullAvailPhys);
    QuerySystemInfo()->TotalPhysicalMemory = SaturateMemoryBytes(status.ullTotalPhys);
}

// Picks the clock source: the multimedia timer when it changes more often than the performance
// counter within up to 1,000 ms.
static void ChooseClockSource(UINT minimumPeriod)
{
    WriteLogUnlocked("タイマーの精度を検査します\n");
    DWORD lastTime = timeGetTime();
    DWORD startTime = lastTime;
    LARGE_INTEGER lastCount;
    QueryPerformanceCounter(&lastCount);
    int timeChanges = 0, counterChanges = 0;
    if (ProcessMessageUnlocked() == 0) {
        while (timeChanges < 60 && counterChanges < 60) {
            LARGE_INTEGER count;
            QueryPerformanceCounter(&count);
            if (count.QuadPart != lastCount.QuadPart) {
                counterChanges++;
                lastCount = count;
            }
            DWORD now = timeGetTime();
            if (now != lastTime) {
                timeChanges++;
                lastTime = now;
            }
            if (now - startTime >= 1000) break;
            if (ProcessMessageUnlocked() != 0) break;
        }
    }
    WriteLogFormat("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                   timeChanges, counterChanges);
    if (timeChanges > counterChanges) {
        WriteLogFormat("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ", (int)minimumPeriod);
        Wnd.PerfCounterUsable = 0;
    } else {
        WriteLogFormat("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                       (double)Wnd.PerfFrequency * 0.001);
    }
}

static int RegisterMainWindowClass()
{
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = Wnd.Instance;
    int icon = WndSettings.ClassIconId ? WndSettings.ClassIconId : 32512;
    wc.hIcon = LoadIconA(Wnd.Instance, MAKEINTRESOURCEA(icon));
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = MAIN_WINDOW_CLASS;
    return RegisterClassA(&wc) ? 0 : -1;
}

static HWND CreateWindowForMode(int screenWidth, int screenHeight)
{
    DWORD style, exStyle;
    if (WndSettings.Windowed) {
        WriteLogUnlocked("ウインドウモード起動用のウインドウを作成します\n");
        ComputeWindowStyle(1, &style, &exStyle);
        Wnd.CursorSetting = 1;
        double scale = WndSettings.WindowScale > 0.0 ? WndSettings.WindowScale : 1.0;
        int x, y, width, height;
        PlaceWindowForClient((int)(screenWidth * scale), (int)(screenHeight * scale), style, exStyle, &x, &y,
                             &width, &height);
        return CreateWindowExA(exStyle, MAIN_WINDOW_CLASS, WndSettings.Caption, style, x, y, width,
                               height, NULL, WndSettings.MenuInUse ? WndSettings.Menu : NULL,
                               Wnd.Instance, NULL);
    }
    WriteLogUnlocked("フルスクリーンモード用のウインドウを作成します\n");
    ComputeWindowStyle(0, &style, &exStyle);
    Wnd.CursorSetting = 0;
    return CreateWindowExA(exStyle, MAIN_WINDOW_CLASS, WndSettings.Caption, style, 0, 0, screenWidth,
                           screenHeight, NULL, NULL, Wnd.Instance, NULL);
}

int CreateMainWindow()
{
    NoteEngineStep("CreateMainWindow");
    ResetWindowState();
    ResetLogLineStateUnlocked();
    if (WndSettings.MenuInUse) RebuildMenuEntryRecords();
    Wnd.Instance = GetModuleHandleA(NULL);
    Wnd.MainThreadId = GetCurrentThreadId();

    WriteLogUnlocked("ソフトの二重起動検査... ");
    if (FindWindowA(MAIN_WINDOW_CLASS, NULL)) {
        if (!WndSettings.AllowDoubleStart) {
            WriteLogUnlocked("二重起動されています、ソフトを終了します\n");
            InterlockedExchange(&Wnd.QuitFlag, 1);
            return -1;
        }
        WriteLogUnlocked("二重起動されていますが続行します\n");
    } else {
        WriteLogUnlocked("二重起動はされていませんでした\n");
    }
    LogMemoryStatus();

    Wnd.DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
    Wnd.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
    {
        HDC dc = GetDC(NULL);
        Wnd.DesktopColorBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
        ReleaseDC(NULL, dc);
    }
    int screenWidth, screenHeight;
    GetScreenSizeUnlocked(&screenWidth, &screenHeight);
    WriteLogUnlocked("ソフトの実行優先レベルを上げました\n");

    HWND window;
    if (WndSettings.UserWindowMode) {
        window = WndSettings.MainWindow;
        Wnd.OldWindowProc =
            (WNDPROC)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)MainWindowProc);
    } else {
        Wnd.Creating = 1;
        WriteLogUnlocked("ウインドウクラスを登録します... ");
        if (RegisterMainWindowClass() != 0) {
            WriteLogUnlocked("ウインドウクラスの登録に失敗しました\n");
            InterlockedExchange(&Wnd.QuitFlag, 1);
            return -1;
        }
        WriteLogUnlocked("登録に成功しました\n");
        if (WndSettings.Caption[0] == 0) CopyStringBounded(WndSettings.Caption, WINDOW_CAPTION_SIZE, "KzLib");
        window = CreateWindowForMode(screenWidth, screenHeight);
        if (!window) {
            WriteLogUnlocked("ウインドウの作成に失敗しました\n");
            // No window of the class is left, so a later start may register it again.
            UnregisterClassA(MAIN_WINDOW_CLASS, Wnd.Instance);
            InterlockedExchange(&Wnd.QuitFlag, 1);
            return -1;
        }
        WndSettings.MainWindow = window;
        Wnd.MenuAttached = GetMenu(window) != NULL;
        if (WndSettings.Hidden) {
            ShowWindow(window, SW_HIDE);
        } else {
            ShowWindow(window, SW_SHOW);
            UpdateWindow(window);
        }
    }

    Wnd.ClosePosted = 0;
    Wnd.WindowDestroyed = 0;
    Wnd.Active = 1;
    if (!WndSettings.Windowed) {
        WriteLogUnlocked("カーソルを不可視にしました\n");
        while (ShowCursor(FALSE) >= 0) {
        }
    }
    WriteLogUnlocked("ＩＭＥを無効にしました\n");
    EnableIme(window, FALSE);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, NULL, SPIF_SENDCHANGE);
    if (WndSettings.Windowed) {
        RECT r;
        GetClientRect(window, &r);
        POINT p = {0, 0};
        ClientToScreen(window, &p);
        SetRect(&Wnd.ClientRect, p.x, p.y, p.x + r.right, p.y + r.bottom);
    }
    Wnd.CharSetKind = GetOEMCP() == 949 ? 2 : 1;
    UpdateCursorVisibilityUnlocked(Wnd.CursorSetting);
    Wnd.RunState = RUN_STATE_RUNNING;

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    Wnd.PerfFrequency = frequency.QuadPart;
    Wnd.PerfCounterUsable = frequency.QuadPart != 0;
    TIMECAPS caps;
    UINT minimumPeriod = 1;
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) minimumPeriod = caps.wPeriodMin;
    timeBeginPeriod(minimumPeriod);
    if (Wnd.PerfCounterUsable) ChooseClockSource(minimumPeriod);

    SeedRandomGenerator(timeGetTime());

    if (!WndSettings.UserWindowMode) {
        if (!WndSettings.Hidden) BringWindowToTop(window);
        // Messages are handled as they come for 200 ms: between passes the thread waits for the
        // next one (a few milliseconds at most, for the pump's upkeep) rather than polling.
        DWORD start = timeGetTime();
        for (;;) {
            ProcessMessageUnlocked();
            DWORD spent = timeGetTime() - start;
            if (spent >= 200) break;
            DWORD wait = 200 - spent < 5 ? 200 - spent : 5;
            MsgWaitForMultipleObjectsEx(0, NULL, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        if (!WndSettings.Hidden) FitMainWindow();
        Wnd.Creating = 0;
    }

    InterlockedExchange(&Wnd.PumpThreadEnded, 0);
    DWORD id = 0;
    Wnd.PumpThread = CreateThread(NULL, 0, MessagePumpThread, NULL, 0, &id);
    if (!Wnd.PumpThread) {
        WriteLogUnlocked("ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\n");
    } else {
        Wnd.PumpThreadId = id;
    }
    return 0;
}

// Takes the WM_QUIT that a destroyed window leaves behind, so that the next start-up's pump does
// not end the new engine at once.
static void DropPendingQuit()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

int DestroyMainWindow()
{
    HWND window = WndSettings.MainWindow;
    if (!window) return 0;
    int mainThread = IsMainThread();

    EnableIme(window, TRUE);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, NULL, SPIF_SENDCHANGE);
    // The setting too, so that the cursor messages still pumped below do not hide it again.
    Wnd.CursorSetting = 1;
    while (ShowCursor(TRUE) < 0) {
    }
    Wnd.CursorShown = 1;
    ReleaseSystemKeyHook();
    // The window holds only a copy of the region; the engine's own is deleted here.
    if (WndSettings.WindowRegion) {
        DeleteObject(WndSettings.WindowRegion);
        WndSettings.WindowRegion = NULL;
    }
    EndMenuBar();
    EndButtonBar();

    if (WndSettings.UserWindowMode) {
        if (Wnd.OldWindowProc) SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)Wnd.OldWindowProc);
        InterlockedExchange(&Wnd.QuitFlag, 1);
    } else {
        if (!Wnd.ClosePosted) {
            Wnd.ClosePosted = 1;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        if (mainThread) {
            DWORD start = timeGetTime();
            while (ProcessMessageUnlocked() == 0 && timeGetTime() - start < CLOSE_WAIT_LIMIT_MS) {
            }
            // The pump drops messages once the quit flag is set, so a window whose close was
            // never taken is destroyed here; the class can then be unregistered.
            if (IsWindow(window)) DestroyWindow(window);
            DropPendingQuit();
            UnregisterClassA(MAIN_WINDOW_CLASS, Wnd.Instance);
        }
        InterlockedExchange(&Wnd.QuitFlag, 1);
    }

    ReleaseAllTextEntriesUnlocked();
    FreeInactiveImageUnlocked();
    ClearDroppedFileListUnlocked();

    if (Wnd.PumpThread) {
        // The pump thread itself (a fatal exit inside one of its passes) must not wait for its
        // own end.
        if (GetCurrentThreadId() != Wnd.PumpThreadId) {
            // The quit flag is set; a pump thread queued for the lock would only see it at the
            // end of its wait slice.
            WakeApiLockWaiter(Wnd.PumpThreadId);
            DWORD start = timeGetTime();
            while (!Wnd.PumpThreadEnded && timeGetTime() - start < PUMP_THREAD_WAIT_LIMIT_MS) Sleep(1);
        }
        CloseHandle(Wnd.PumpThread);
        Wnd.PumpThread = NULL;
    }

    WndSettings.MainWindow = NULL;
#if defined(__i386__)
    _controlfp(_PC_64, _MCW_PC);
#endif
    return 0;
}
