#include "core/message_pump.h"
#include "core/api_lock.h"
#include "core/memory.h"
#include "image/graph_image.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/graphics_device.h"
#include "input/input_device.h"
#include "network/network_pump.h"
#include "sound/sound_system.h"

// A pass ends after this many messages; the pass after it ends after one more.
#define MESSAGES_PER_PASS 5

static void (*UpkeepHook)();
static void SleepPause(DWORD ms) { Sleep(ms); }
static void (*volatile PumpThreadPause)(DWORD) = SleepPause;

void SetPumpThreadPause(void (*pause)(DWORD ms))
{
    PumpThreadPause = pause ? pause : SleepPause;
}

void SetPumpUpkeepHook(void (*hook)())
{
    UpkeepHook = hook;
}

// Takes the next message: a screen-saver request first, then thread messages, then the main
// window's. 0 when there is none.
static int TakeMessage(MSG *msg)
{
    // Each look into the queue is a round trip to the system; an empty queue is seen by the first.
    if (!PeekMessageA(msg, NULL, 0, 0, PM_NOREMOVE)) return 0;
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == SC_SCREENSAVE) {
        if (PeekMessageA(msg, msg->hwnd, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) return 1;
    }
    if (PeekMessageA(msg, (HWND)-1, 0, 0, PM_REMOVE)) return 1;
    return PeekMessageA(msg, WndSettings.MainWindow, 0, 0, PM_REMOVE) ? 1 : 0;
}

// A pause of the inactive wait. With `unlocked` the engine lock is given up for the pause, so
// that other threads' calls (EnableBackgroundRun among them) go on while the window waits.
static void PauseInactive(int unlocked)
{
    if (!unlocked) {
        Sleep(1);
        return;
    }
    int levels = SuspendApiLock();
    Sleep(1);
    ResumeApiLock(levels);
}

// Always-run is on, or another thread's EnableBackgroundRun(1) waits for the lock: either ends a
// wait for the focus.
static int AlwaysRunOn()
{
    return WndSettings.AlwaysRun || WndSettings.AlwaysRunAsked > 0;
}

static void PumpWindowMessages(int mainThread, int unlockedWait)
{
    int count = 0, quiet = 0;
    // Only the main thread waits: another thread's call runs one pass.
    unlockedWait = unlockedWait && mainThread;
    for (;;) {
        if ((Wnd.ClosePosted || Wnd.Active || AlwaysRunOn()) && (quiet || Wnd.QuitFlag)) return;
        quiet = 1;
        if (!Wnd.Active && !AlwaysRunOn()) PauseInactive(unlockedWait);
        for (;;) {
            MSG msg;
            int took = TakeMessage(&msg);
            if (took) {
                if (!Wnd.DialogWindow || !IsDialogMessageA(Wnd.DialogWindow, &msg)) {
                    if (msg.message == WM_ACTIVATEAPP) Wnd.Active = LOWORD(msg.wParam) ? 1 : 0;
                    // A message taken once the program is to end is dropped.
                    if (Wnd.QuitFlag) return;
                    if (msg.message == WM_QUIT) InterlockedExchange(&Wnd.QuitFlag, 1);
                    if (!WndSettings.AcceleratorTable ||
                        !TranslateAcceleratorA(WndSettings.MainWindow, WndSettings.AcceleratorTable,
                                               &msg)) {
                        TranslateMessage(&msg);
                        DispatchMessageA(&msg);
                    }
                }
                // The count is never reset within a call: once it has reached the limit every
                // further message ends its pass, and the quiet flag set at the pass's start
                // then ends the loop.
                if (++count >= MESSAGES_PER_PASS) break;
                quiet = 0;
            }
            for (int i = 0; i < Wnd.PumpedWindowCount; i++) {
                MSG extra;
                if (PeekMessageA(&extra, Wnd.PumpedWindows[i], 0, 0, PM_REMOVE)) {
                    TranslateMessage(&extra);
                    DispatchMessageA(&extra);
                }
            }
            if (!took) break;
        }
        if (!Wnd.Active) {
            PumpNetWorkMessagesUnlocked(1);
            AdvanceAllHttpTransfers();
            RefillAllStreamSoundsUnlocked();
            PauseInactive(unlockedWait);
        }
        if (Wnd.QuitFlag || !mainThread) return;
        // Another thread's call during the pause may have ended the window.
        if (!WndSettings.MainWindow) return;
    }
}

static void RunUpkeep()
{
    RefillAllStreamSoundsUnlocked();
    PollMusicPlayStateUnlocked();
    TickPadVibration();
    PumpNetWorkMessagesUnlocked(1);
    AdvanceAllHttpTransfers();
    Wnd.TextEntryGuard = 1;
    FeedTextEntryUnlocked();
    Wnd.TextEntryGuard = 0;
    if (UpkeepHook) UpkeepHook();
}

static void PumpPass(int mainThread, int unlockedWait)
{
    if (!WndSettings.MainWindow) return;
    if (!WndSettings.UserWindowMode) {
        if (Wnd.ToggleRequest == 1 && WndSettings.ToggleAllowed && mainThread) {
            Wnd.ToggleRequest = 0;
            ChangeWindowModeUnlocked(WndSettings.Windowed ? 0 : 1);
            if (WndSettings.ToggleCallback) WndSettings.ToggleCallback(WndSettings.ToggleUserValue);
        }
        PumpWindowMessages(mainThread, unlockedWait);
        // The lock may have been given up: the window may be gone.
        if (mainThread && WndSettings.MainWindow) {
            if (!WndSettings.MenuAutoHideOff) ShowMenuBarNearTop();
            UpdateKeyboardState();
        }
    }
    RunUpkeep();
    if (mainThread) InterlockedIncrement(&Wnd.MainPumpPasses);
}

// One call of the pump. With `unlockedWait` the main thread's wait for an inactive window gives
// up the engine lock during its pauses; a pump run from inside another pump call (a mode toggle,
// a message's dispatch, the upkeep) keeps it, since that call's work is half done.
static int PumpOnce(int unlockedWait)
{
    if (Wnd.TextEntryGuard) return 0;
    int mainThread = IsMainThread();
    if (mainThread) Wnd.MainPumpDepth++;
    PumpPass(mainThread, unlockedWait && mainThread && Wnd.MainPumpDepth == 1);
    if (mainThread) Wnd.MainPumpDepth--;
    return Wnd.QuitFlag == 1 ? -1 : 0;
}

int ProcessMessageUnlocked() { return PumpOnce(Wnd.UnlockedInactiveWait); }

InactiveWaitScope::InactiveWaitScope()
{
    Owned = IsMainThread();
    Saved = Owned ? Wnd.UnlockedInactiveWait : 0;
    if (Owned) Wnd.UnlockedInactiveWait = QueryApiLockDepth() == 1;
}

InactiveWaitScope::~InactiveWaitScope()
{
    if (Owned) Wnd.UnlockedInactiveWait = Saved;
}

int ProcessMessage()
{
    ApiLockScope lock;
    // A call made from inside another engine call (a callback, a hook) keeps the lock throughout.
    InactiveWaitScope wait;
    return ProcessMessageUnlocked();
}

void WaitUntilActive()
{
    if (Wnd.Painting || Wnd.Active || WndSettings.UserWindowMode) return;
    // Without a window nothing can make it active.
    if (!WndSettings.MainWindow) return;
    if (AlwaysRunOn() && (GetGdiCompatibleScreenUnlocked() || WndSettings.Windowed)) return;
    // Another thread's call may switch always-run on or end the window while the wait has given
    // up the lock, and a wait that keeps the lock ends for a request to switch always-run on:
    // each turn looks again.
    while (ProcessMessageUnlocked() == 0 && !Wnd.Active) {
        if (!WndSettings.MainWindow) return;
        if (AlwaysRunOn() && (GetGdiCompatibleScreenUnlocked() || WndSettings.Windowed)) break;
    }
    RestoreAllGraphsUnlocked();
}

// A turn whose pause saw a pass of the main thread's end takes no pass: that pass did the upkeep,
// and the lock stays with the program. The pump's passes go on as soon as the main thread stops
// pumping for a whole pause (a loop busy elsewhere, a long load).
DWORD WINAPI MessagePumpThread(void *)
{
    LONG seen = Wnd.MainPumpPasses;
    while (Wnd.QuitFlag != 1) {
        LONG passes = Wnd.MainPumpPasses;
        if (passes != seen) {
            seen = passes;
            PumpThreadPause(17);
            continue;
        }
        if (EnterApiLockForPump(&Wnd.QuitFlag) != 0) break;
        int result = ProcessMessageUnlocked();
        LeaveApiLockForPump();
        if (result < 0) break;
        PumpThreadPause(17);
    }
    RemoveThreadFromApiLockQueue();
    InterlockedExchange(&Wnd.PumpThreadEnded, 1);
    return 0;
}

int AddPumpedWindowUnlocked(HWND window)
{
    if (Wnd.PumpedWindowCount >= MAX_PUMPED_WINDOWS) return -1;
    Wnd.PumpedWindows[Wnd.PumpedWindowCount++] = window;
    return 0;
}

int AddPumpedWindow(HWND window)
{
    ApiLockScope lock;
    return AddPumpedWindowUnlocked(window);
}

int RemovePumpedWindowUnlocked(HWND window)
{
    for (int i = 0; i < Wnd.PumpedWindowCount; i++) {
        if (Wnd.PumpedWindows[i] != window) continue;
        for (int j = i + 1; j < Wnd.PumpedWindowCount; j++) Wnd.PumpedWindows[j - 1] = Wnd.PumpedWindows[j];
        Wnd.PumpedWindowCount--;
        Wnd.PumpedWindows[Wnd.PumpedWindowCount] = NULL;
        return 0;
    }
    return -1;
}

int RemovePumpedWindow(HWND window)
{
    ApiLockScope lock;
    return RemovePumpedWindowUnlocked(window);
}

int SetDialogWindowUnlocked(HWND window)
{
    Wnd.DialogWindow = window;
    return 0;
}

int SetDialogWindow(HWND window)
{
    ApiLockScope lock;
    return SetDialogWindowUnlocked(window);
}

int SetActivateCallbackUnlocked(int (*callback)(int active, int userValue), int userValue)
{
    Wnd.OnActivate = callback;
    Wnd.ActivateUserValue = userValue;
    return 0;
}

int SetActivateCallback(int (*callback)(int active, int userValue), int userValue)
{
    ApiLockScope lock;
    return SetActivateCallbackUnlocked(callback, userValue);
}

int DrawInactiveImage(HDC)
{
    if (Wnd.RunState == RUN_STATE_ENDING) return 0;
    if (!Wnd.InactiveImage.Pixels) return -1;
    int alwaysRun = WndSettings.AlwaysRun;
    WndSettings.AlwaysRun = 1;
    int screen = QueryDrawScreenUnlocked();
    int filter = QueryDrawFilterModeUnlocked();
    int vsync = GetWaitVSyncUnlocked();
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    SetDrawFilterModeUnlocked(1);
    SetWaitVSyncUnlocked(0);
    int width, height, bits;
    QueryScreenSizeUnlocked(&width, &height, &bits);
    int saved = CreateEmptyGraphUnlocked(width, height);
    CopyScreenToGraphUnlocked(0, 0, width, height, saved, 0);
    if (Wnd.InactiveImage.Width == width && Wnd.InactiveImage.Height == height)
        PutGraphUnlocked(0, 0, Wnd.InactiveGraph, 0);
    else
        PutGraphStretchUnlocked(0, 0, width, height, Wnd.InactiveGraph, 0);
    PresentByCopyUnlocked();
    PutGraphUnlocked(0, 0, saved, 0);
    ReleaseGraphUnlocked(saved, 0);
    SelectDrawScreenUnlocked(screen);
    SetDrawFilterModeUnlocked(filter);
    SetWaitVSyncUnlocked(vsync);
    WndSettings.AlwaysRun = alwaysRun;
    return 0;
}

void FreeInactiveImageUnlocked()
{
    if (!Wnd.InactiveImage.Pixels) return;
    FreeGraphImageUnlocked(&Wnd.InactiveImage);
    Wnd.InactiveImage.Pixels = NULL;
    ReleaseGraphUnlocked(Wnd.InactiveGraph, 0);
    Wnd.InactiveGraph = 0;
}

int LoadInactiveImage(const char *file, const void *data, int size)
{
    GraphImage image;
    ZeroMemory(&image, sizeof(image));
    if (file) {
        if (ReadGraphImageFileUnlocked(file, &image, 0) != 0) return -1;
    } else {
        if (!data) return 0;
        if (ReadGraphImageMemUnlocked(data, size, &image, 0) != 0) return -1;
    }
    FreeInactiveImageUnlocked();
    Wnd.InactiveImage = image;
    Wnd.InactiveGraph = MakeGraphFromImageDefaultUnlocked(&Wnd.InactiveImage);
    return 0;
}

int LoadInactiveImageFile(const char *file)
{
    ApiLockScope lock;
    return LoadInactiveImage(file, NULL, 0);
}

int LoadInactiveImageMemory(const void *data, int size)
{
    ApiLockScope lock;
    return LoadInactiveImage(NULL, data, size);
}
