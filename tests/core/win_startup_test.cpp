// Start-up and end of the engine, the main window and its window procedure, under Wine in Xvfb.
#include "win_fixture.h"
#include "support/bmp_writer.h"
#include "core/api_lock.h"
#include "support/process_handles.h"
#include "support/screen_models.h"
#include "core/engine_steps.h"
#include "support/engine_internal.h"
#include "core/main_window.h"
#include "core/memory.h"
#include "core/window_proc.h"
#include "core/window_state.h"
#include "font/font.h"
#include "input/char_queue.h"
#include "input/input_device.h"
#include <limits.h>
#include <stdlib.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <algorithm>
#include <functional>

namespace {

// ---------------------------------------------------------------- child processes

void ChildAbortOnPumpThread()
{
    if (GetCurrentThreadId() == Wnd.PumpThreadId) AbortEngine("ポンプスレッドで中止します");
}

uint32_t StripPixel(int x, int) { return x < 16 ? 0x00C00000 : 0x0000C000; }

// Holds a window of the engine's class until the file "release" appears or the test process
// that started it (named in KZ_HOLDER_PARENT) ends; no time limit, since the test may take long on
// a busy machine, and a holder outliving its test would refuse the next test's start.
int ChildHoldWindow()
{
    char parentId[32] = "";
    GetEnvironmentVariableA("KZ_HOLDER_PARENT", parentId, sizeof(parentId));
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)strtoul(parentId, NULL, 10));
    if (!parent) return 9;
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = MAIN_WINDOW_CLASS;
    if (!RegisterClassA(&wc)) return 2;
    HWND w = CreateWindowA(MAIN_WINDOW_CLASS, "holder", WS_OVERLAPPED, 0, 0, 50, 50, NULL, NULL,
                           wc.hInstance, NULL);
    if (!w) return 3;
    HANDLE ready = CreateFileA("ready", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    CloseHandle(ready);
    while (GetFileAttributesA("release") == INVALID_FILE_ATTRIBUTES) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (MsgWaitForMultipleObjects(1, &parent, FALSE, 10, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    }
    DestroyWindow(w);
    CloseHandle(parent);
    return 0;
}

int RunChildMode(const std::string &mode)
{
    if (mode == "hold-window") return ChildHoldWindow();
    if (mode == "abort-before-start") AbortEngine("開始前に中止します");
    ChangeWindowMode(1);
    bool bars = mode == "abort-on-pump-thread-with-bars";
    if (bars && AddMenuEntryUnderName(NULL, "Bar") != 0) return 7;
    if (InitializeEngine() != 0) return 4;
    if (bars && (!WriteBmp24("strip.bmp", 32, 16, StripPixel) || CreateButtonBar("strip.bmp", 2) != 0)) return 8;
    if (mode == "abort-after-start") AbortEngine("開始後に中止します");
    if (mode == "abort-on-pump-thread" || bars) {
        SetPumpUpkeepHook(ChildAbortOnPumpThread);
        // The pump thread's first pass ends the process; the limit only ends a child whose pump
        // thread never ran (a busy machine may hold it back for many seconds).
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 120000) {
            if (ProcessMessage() != 0) break;
            Sleep(20);
        }
        return 5;
    }
    return 6;
}

int RunChildModeIfAsked()
{
    std::string mode = ChildMode();
    if (mode.empty()) return 0;
    ExitProcess((UINT)RunChildMode(mode));
}

const int ChildModeHandled = RunChildModeIfAsked();

// A window of the engine's class held by another process while it lives.
struct WindowHolder {
    HANDLE Process = NULL;
    std::string Directory;
    explicit WindowHolder(const std::string &dir) : Directory(dir + "\\holder")
    {
        CreateDirectoryA(Directory.c_str(), NULL);
        SetEnvironmentVariableA("KZ_HOLDER_PARENT", std::to_string(GetCurrentProcessId()).c_str());
        Process = StartChild("hold-window", Directory);
        // Until the window is up or the child has ended; the bound only stops a hang, since a busy
        // machine may take seconds to start a process.
        std::string ready = Directory + "\\ready";
        DWORD start = GetTickCount();
        while (Process && GetFileAttributesA(ready.c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetTickCount() - start < 60000 && WaitForSingleObject(Process, 10) == WAIT_TIMEOUT) {
        }
    }
    ~WindowHolder()
    {
        std::string release = Directory + "\\release";
        CloseHandle(CreateFileA(release.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
        if (Process) {
            WaitForSingleObject(Process, 60000);
            CloseHandle(Process);
        }
    }
};

// ---------------------------------------------------------------- helpers

LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    ApiLockScope lock;
    return SendMessageA(WndSettings.MainWindow, message, wParam, lParam);
}

// A drop of `names` as the shell hands it over.
HDROP MakeDrop(const std::vector<std::string> &names)
{
    size_t size = sizeof(DROPFILES) + 1;
    for (const auto &n : names) size += n.size() + 1;
    HGLOBAL g = GlobalAlloc(GHND, size);
    DROPFILES *df = (DROPFILES *)GlobalLock(g);
    df->pFiles = sizeof(DROPFILES);
    df->fWide = FALSE;
    char *p = (char *)(df + 1);
    for (const auto &n : names) {
        memcpy(p, n.c_str(), n.size() + 1);
        p += n.size() + 1;
    }
    *p = 0;
    GlobalUnlock(g);
    return (HDROP)g;
}

bool ClassRegistered()
{
    WNDCLASSA wc;
    return GetClassInfoA(GetModuleHandleA(NULL), MAIN_WINDOW_CLASS, &wc) != FALSE;
}

int ToggleCalls;
int CountToggle(int) { return ++ToggleCalls; }

using Steps = std::vector<std::string>;

Steps Join(std::initializer_list<Steps> parts)
{
    Steps all;
    for (const Steps &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::string> WithoutPaintSteps(const std::vector<std::string> &steps)
{
    std::vector<std::string> out;
    for (const auto &s : steps)
        if (s.compare(0, 16, "SelectDrawScreen") != 0 && s != "SetWaitVSync") out.push_back(s);
    return out;
}

// ---------------------------------------------------------------- tests

using StartupTest = EngineWindowTest;

TEST_F(StartupTest, StartAndEndRunTheirStepsInOrderAndLeaveNothingBehind)
{
    ChangeWindowMode(1);
    StartStepRecording();
    ASSERT_EQ(0, InitializeEngine());
    std::vector<std::string> start = StopStepRecording();
    // With Direct3D running the fonts keep their glyphs in graphs of their own: the default font's
    // cache (made by the graph system's start) and the on-screen log's (an edged font: a cache
    // graph and its cut-out edge graph), both made by the first mode switch.
    int textureFonts;
    {
        ApiLockScope lock;
        textureFonts = IsFontTextureCachedUnlocked(GetTextFontHandleUnlocked());
    }
    ASSERT_NE(-1, textureFonts) << "the default font exists";
    const Steps expectedStart = Join({
        {"SetGraphReloadCallback", "StartCom", "CreateMainWindow", "ClearHttpTransferTable", "InitInput",
         "StartSoundSystem", "StartGraphicsDevice", "InitDirectDraw"},
        textureFonts ? Steps{"CreateEmptyGraph", "CreateEmptyGraph"} : Steps{},
        {"SelectDrawScreen(back)", "SelectDrawScreen(front)", "ResetCharQueue", "SetWaitVSync", "PrepareScreenLog",
         "SelectDrawScreen(back)", "SelectDrawScreen(front)", "CreateEmptyGraph", "SelectDrawScreen(graph)",
         "SelectDrawScreen(front)", "ReleaseGraph"}});
    EXPECT_EQ(expectedStart, start);
    HWND window = QueryMainWindow();
    ASSERT_TRUE(IsWindow(window));
    char cls[64] = {0};
    GetClassNameA(window, cls, sizeof(cls));
    EXPECT_STREQ(MAIN_WINDOW_CLASS, cls);
    char caption[64] = {0};
    GetWindowTextA(window, caption, sizeof(caption));
    EXPECT_STREQ("KzLib", caption);
    BOOL saver = TRUE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0);
    EXPECT_FALSE(saver) << "the screen saver is off while the engine runs";

    StartStepRecording();
    EXPECT_EQ(0, ShutdownEngine());
    std::vector<std::string> end = WithoutPaintSteps(StopStepRecording());
    // The end makes no graph: the log font's two graphs go with it, the default font's with all
    // graphs, and the release of the fonts does not touch them again.
    const Steps expectedEnd = Join({
        textureFonts ? Steps{"ReleaseGraph", "ReleaseGraph"} : Steps{},
        {"FreeAllHttpTransfers", "NetWorkCleanup", "HaltPlayedMusic", "StopGraphicsDevice"},
        textureFonts ? Steps{"ReleaseGraph"} : Steps{},
        {"EndDirectDraw", "EndInput", "EndSoundSystem", "DestroyMainWindow", "ReleaseAllTextEntries", "EndCom",
         "DumpTrackedBlocks"}});
    EXPECT_EQ(expectedEnd, end);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ClassRegistered());
    EXPECT_EQ(1, Wnd.PumpThreadEnded);
    EXPECT_EQ(0, QueryTrackedBlockCount());
    saver = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0);
    EXPECT_TRUE(saver);
    std::string log = ReadLog();
    EXPECT_TRUE(Contains(log, "二重起動はされていませんでした\r\n"));
    EXPECT_TRUE(Contains(log, "ＣＯＭを終了... 完了\r\n"));
    EXPECT_TRUE(Contains(log, "Alloc num:0")) << log;
}

// A program's first call makes the engine's lock, and so does its first call after the end of a
// run: neither makes an event for every place of the lock's queue (4,096 of them), in any screen
// model, by the system's count of the process's handles.
TEST_F(StartupTest, TheFirstCallOfARunAndTheFirstAfterItsEndMakeTheLockWithFewHandles)
{
    for (const NamedScreenModel &m : EveryScreenModel) {
        SCOPED_TRACE(m.Name);
        DisposeApiLock();
        ClearEngineState();
        int before = ProcessHandleCount();
        ASSERT_GT(before, 0);
        SetScreenMode(640, 480, 16, 60);
        int made = ProcessHandleCount();
        // A few handles of the system's own may come and go meanwhile; 4,096 events may not.
        EXPECT_LT(made, before + 64) << "handles before the first call " << before << ", after it " << made;
        ChangeWindowMode(1);
        ChooseScreenModel(m.Kind);
        ASSERT_EQ(0, InitializeEngine());
        ASSERT_TRUE(SettleScreenModel(m.Kind));
        for (int i = 0; i < 5; i++) {
            PresentScreen();
            ProcessMessage();
        }
        ASSERT_EQ(0, ShutdownEngine());
        int ended = ProcessHandleCount();
        SetScreenMode(640, 480, 16, 60);
        int again = ProcessHandleCount();
        EXPECT_LT(again, ended + 64) << "handles after the end " << ended << ", after the next call " << again;
    }
}

struct FailureCase {
    const char *Name;
    std::function<void(const std::string &dir)> Prepare;
    const char *LogLine;
};

TEST_F(StartupTest, FailedStartsReturnMinusOneWithTheirLogLine)
{
    const FailureCase cases[] = {
        {"input start fails", [](const std::string &) { ForceInputStartResult(-1); },
         "ウインドウが破棄されようとしています\r\n"},
        {"24-bit desktop in window mode", [](const std::string &) { SetDesktopColorBitsOverride(24); },
         "ＫＺライブラリは２４ビットカラーモードに対応していません\r\n"},
        {"COM does not start",
         [](const std::string &) { CoInitializeEx(NULL, COINIT_MULTITHREADED); },
         "ＣＯＭの初期化に失敗しました\r\n"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ChangeWindowMode(1);
        c.Prepare(Directory);
        DWORD start = GetTickCount();
        EXPECT_EQ(-1, InitializeEngine());
        EXPECT_LT(GetTickCount() - start, 60000u) << "hung";
        EXPECT_EQ(nullptr, WndSettings.MainWindow);
        EXPECT_EQ(nullptr, FindWindowA(MAIN_WINDOW_CLASS, NULL));
        EXPECT_EQ(0, WndSettings.ComStarted);
        EXPECT_TRUE(Contains(ReadLog(), c.LogLine)) << ReadLog();
        if (strstr(c.Name, "COM")) CoUninitialize();
        ForceInputStartResult(INT_MIN);
        SetDesktopColorBitsOverride(0);
        ShutdownEngine();
        ClearEngineState();
    }
}

TEST_F(StartupTest, DesktopDepthOf24IsAcceptedInFullScreen)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    SetDesktopColorBitsOverride(24);
    ASSERT_EQ(0, InitializeEngine());
    EXPECT_FALSE(Contains(ReadLog(), "ＫＺライブラリは２４ビットカラーモードに対応していません"));
}

TEST_F(StartupTest, ASecondInstanceIsRefusedUnlessAllowed)
{
    WindowHolder holder(Directory);
    ASSERT_NE(nullptr, FindWindowA(MAIN_WINDOW_CLASS, NULL));
    ChangeWindowMode(1);
    EXPECT_EQ(-1, InitializeEngine());
    EXPECT_TRUE(Contains(ReadLog(), "二重起動されています、ソフトを終了します\r\n"));
    EXPECT_EQ(nullptr, WndSettings.MainWindow);
    EXPECT_EQ(1, Wnd.QuitFlag);

    AllowDoubleStart(1);
    ASSERT_EQ(0, InitializeEngine());
    EXPECT_TRUE(Contains(ReadLog(), "二重起動されていますが続行します\r\n"));
    EXPECT_TRUE(IsWindow(WndSettings.MainWindow));
    ShutdownEngine();
}

TEST_F(StartupTest, ASecondStartWhileRunningLeavesTheEngineAndItsLogAlone)
{
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    std::string before = ReadLog();
    ASSERT_TRUE(Contains(before, "ＣＯＭの初期化... 成功しました\r\n"));
    DWORD start = GetTickCount();
    EXPECT_EQ(-1, InitializeEngine());
    EXPECT_LT(GetTickCount() - start, 60000u);
    EXPECT_EQ(window, QueryMainWindow());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, ProcessMessage());
    EXPECT_EQ(0, Wnd.PumpThreadEnded);
    std::string after = ReadLog();
    EXPECT_EQ(0u, after.find(before)) << "the log of the running engine was rewritten";
    EXPECT_FALSE(Contains(after, "ウインドウが破棄されようとしています"));
}

TEST_F(StartupTest, WithTheQuitFlagAlreadySetTheEndStillDestroysTheWindow)
{
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    PostQuitMessage(0);
    EXPECT_EQ(-1, ProcessMessage());
    EXPECT_EQ(-1, ProcessMessage());
    ShutdownEngine();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ClassRegistered());
    // A later start is not refused as a second instance, nor ended by a left-over quit.
    ClearEngineState();
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    EXPECT_EQ(0, ProcessMessage());
    ShutdownEngine();
}

TEST_F(StartupTest, EndWithoutAnyStartDoesNotHang)
{
    DWORD start = GetTickCount();
    EXPECT_EQ(0, ShutdownEngine());
    SetDesktopColorBitsOverride(24);
    ChangeWindowMode(1);
    EXPECT_EQ(-1, InitializeEngine());
    EXPECT_EQ(0, ShutdownEngine());
    EXPECT_LT(GetTickCount() - start, 60000u);
}

TEST_F(StartupTest, ASecondEndAfterTheEndReturnsZero)
{
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    EXPECT_EQ(0, ShutdownEngine());
    // Between the two ends a program offers a table with empty slots (the second end makes the
    // start-up directory current through it); the table is refused and the end runs as before.
    FileAccessTable empty = {};
    EXPECT_EQ(-1, InstallFileAccessTable(&empty));
    EXPECT_EQ(0, ShutdownEngine());
    EXPECT_EQ(0, ShutdownEngine());
    EXPECT_EQ(nullptr, WndSettings.MainWindow);
}

struct AbortCase {
    const char *Mode;
    const char *Message;  // expected in Log.txt, or null when no log file is open yet
    bool Ended;           // the end sequence's window lines are expected
};

TEST_F(StartupTest, AbortEngineEndsTheProcessWithMinusOne)
{
    const AbortCase cases[] = {
        {"abort-before-start", nullptr, false},
        {"abort-after-start", "開始後に中止します\r\n", true},
        {"abort-on-pump-thread", "ポンプスレッドで中止します\r\n", true},
        // The end on the pump thread must not wait on the main thread's windows.
        {"abort-on-pump-thread-with-bars", "ポンプスレッドで中止します\r\n", true},
    };
    for (const AbortCase &c : cases) {
        SCOPED_TRACE(c.Mode);
        std::string dir = Directory + "\\" + c.Mode;
        CreateDirectoryA(dir.c_str(), NULL);
        // -999 is a child that never ended: the end hung.
        EXPECT_EQ(-1, RunChild(c.Mode, dir, 150000)) << "the end did not hang";
        if (!c.Message) continue;
        std::string saved = Directory;
        Directory = dir;
        std::string log = ReadLog();
        Directory = saved;
        EXPECT_TRUE(Contains(log, c.Message)) << log;
        EXPECT_TRUE(Contains(log, "Alloc memory dump")) << "the end sequence ran";
        if (c.Ended) {
            EXPECT_TRUE(Contains(log, "ＣＯＭを終了... 完了"));
        }
    }
}

TEST_F(StartupTest, SettingsMadeBeforeStartSurviveWindowCreation)
{
    SetWindowCaption("雪夜のテスト");
    ChooseWindowStyle(5);
    SetWindowResizable(1);
    AllowWindowModeToggle(1, nullptr, 0);
    SetWindowScale(1.5);
    ChooseStartPosition(10, 20);
    SetScreenMode(320, 240, 16, 60);
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    char caption[64] = {0};
    GetWindowTextA(window, caption, sizeof(caption));
    EXPECT_EQ(Cp932("雪夜のテスト"), caption);
    DWORD style = (DWORD)GetWindowLongA(window, GWL_STYLE) & ~(DWORD)(WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    EXPECT_EQ(0x80C80000u | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_VISIBLE, style);
    EXPECT_EQ(0x00000100u, (DWORD)GetWindowLongA(window, GWL_EXSTYLE) & 0x1FF);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(10, r.left);
    EXPECT_EQ(20, r.top);
    GetClientRect(window, &r);
    EXPECT_EQ(480, r.right);
    EXPECT_EQ(360, r.bottom);
    EXPECT_DOUBLE_EQ(1.5, QueryWindowScale());
    EXPECT_EQ(1, IsWindowResizable());
    EXPECT_EQ(1, IsWindowedMode());
}

TEST_F(StartupTest, ClientSizeIsTheScreenSizeTimesTheScale)
{
    const struct {
        int Width, Height;
        double Scale;
        int ClientWidth, ClientHeight;
    } cases[] = {
        {320, 240, 1.0, 320, 240},
        {320, 240, 2.0, 640, 480},
        {333, 222, 1.25, 416, 277},
        {640, 480, 0.0, 640, 480},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Scale);
        SetScreenMode(c.Width, c.Height, 16, 60);
        SetWindowScale(c.Scale);
        ChangeWindowMode(1);
        ASSERT_EQ(0, InitializeEngine());
        RECT r;
        GetClientRect(QueryMainWindow(), &r);
        EXPECT_EQ(c.ClientWidth, r.right);
        EXPECT_EQ(c.ClientHeight, r.bottom);
        int rect[4];
        QueryWindowClientRect(rect);
        EXPECT_EQ(c.ClientWidth, rect[2] - rect[0]);
        EXPECT_EQ(c.ClientHeight, rect[3] - rect[1]);
        ShutdownEngine();
    }
}

TEST_F(StartupTest, TheWindowGetsACopyOfTheRegionSoNothingIsDeletedTwice)
{
    HRGN region = CreateRectRgn(0, 0, 100, 50);
    {
        ApiLockScope lock;
        SetWindowRegionUnlocked(region);
    }
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(SIMPLEREGION, GetWindowRgn(window, probe));
    RECT box;
    GetRgnBox(probe, &box);
    EXPECT_EQ(100, box.right);
    EXPECT_EQ(50, box.bottom);
    DeleteObject(probe);
    // The system deletes the window's region when it is replaced; the engine's stays.
    {
        ApiLockScope lock;
        SetWindowRgn(window, NULL, FALSE);
    }
    EXPECT_EQ((DWORD)OBJ_REGION, GetObjectType(region));
    ShutdownEngine();
    EXPECT_EQ(nullptr, WndSettings.WindowRegion);
}

TEST_F(StartupTest, WindowProcedureHandlesItsMessages)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    SetDisplayChangeWaitLimit(100);
    AllowWindowModeToggle(1, CountToggle, 7);
    DestroyWindowOnClose(0);
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    ToggleCalls = 0;

    EXPECT_EQ(1, Send(WM_SYSCOMMAND, SC_SCREENSAVE, 0)) << "screen saver refused";

    // Alt+Enter: swallowed, and the next pump call switches the mode.
    EXPECT_EQ(0, Send(WM_SYSCHAR, '\r', 1 << 29));
    EXPECT_EQ(1, IsWindowedMode());
    ProcessMessage();
    EXPECT_EQ(0, IsWindowedMode());
    EXPECT_EQ(1, ToggleCalls);
    Send(WM_SYSCHAR, '\r', 1 << 29);
    ProcessMessage();
    EXPECT_EQ(1, IsWindowedMode());
    AllowWindowModeToggle(0, nullptr, 0);
    Send(WM_SYSCHAR, '\r', 1 << 29);
    EXPECT_EQ(0, Wnd.ToggleRequest) << "left to the default handling";

    // The close is only recorded while the program keeps the window.
    EXPECT_EQ(0, Send(WM_CLOSE, 0, 0));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(1, TakeCloseRequest(0));
    EXPECT_EQ(1, TakeCloseRequest(1));
    EXPECT_EQ(0, TakeCloseRequest(0));

    // Wheel: one notch per message whatever the delta.
    TakeWheelDelta();
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 360), 0);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-1), 0);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-240), 0);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), 0);
    EXPECT_EQ(-1, TakeWheelDelta());
    EXPECT_EQ(0, TakeWheelDelta());

    // Characters and edit keys reach the character queue.
    ResetCharQueue();
    Send(WM_CHAR, 'a', 0);
    Send(WM_KEYDOWN, VK_LEFT, 0);
    Send(WM_KEYDOWN, 'Q', 0);
    Send(WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ('a', PeekCharQueue(1));
    EXPECT_EQ(0x1D, PeekCharQueue(1));
    EXPECT_EQ(0x10, PeekCharQueue(1));
    EXPECT_EQ(0, PeekCharQueue(1));

    // The F10 flag message.
    Send(WM_KZ_F10_FLAG, 1, 0);
    EXPECT_EQ(0x44, FindPressedKey());
    Send(WM_KZ_F10_FLAG, 0, 0);
    EXPECT_NE(0x44, FindPressedKey());

    // Dropped files: in order, at most 1,000.
    Send(WM_DROPFILES, (WPARAM)MakeDrop({"C:\\a.txt", "C:\\folder\\second.bmp"}), 0);
    EXPECT_EQ(2, CountDroppedFiles());
    EXPECT_EQ((int)strlen("C:\\folder\\second.bmp") + 1, TakeDroppedFileName(NULL));
    char name[MAX_PATH];
    EXPECT_EQ(0, TakeDroppedFileName(name));
    EXPECT_STREQ("C:\\folder\\second.bmp", name);
    std::vector<std::string> many;
    for (int i = 0; i < 1200; i++) many.push_back("C:\\f" + std::to_string(i));
    Send(WM_DROPFILES, (WPARAM)MakeDrop(many), 0);
    EXPECT_EQ(1000, CountDroppedFiles());
    EXPECT_EQ(0, TakeDroppedFileName(name));
    EXPECT_STREQ("C:\\f997", name);
}

int ActivateCalls[2];
int ActivateValue;
int CountActivate(int active, int value)
{
    ActivateCalls[active ? 1 : 0]++;
    ActivateValue = value;
    return 0;
}

// Records every step, the activation ones included.
std::vector<std::string> AllSteps;
void RecordAll(const char *step) { AllSteps.push_back(step); }

bool Has(const std::vector<std::string> &steps, const char *step)
{
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

TEST_F(StartupTest, ActivationDragAndDisplayChangesReachTheirHandlers)
{
    SetScreenMode(320, 240, 16, 60);
    SetWindowResizable(1);
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();

    // Activation: the callback, movies and input follow the active flag.
    SetActivateCallback(CountActivate, 9);
    AllSteps.clear();
    SetEngineStepRecorder(RecordAll);
    Send(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(0, IsWindowActive());
    EXPECT_TRUE(Has(AllSteps, "HaltAllGraphMovies"));
    AllSteps.clear();
    Send(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(1, IsWindowActive());
    EXPECT_TRUE(Has(AllSteps, "RestoreAllTextures"));
    EXPECT_TRUE(Has(AllSteps, "StartAllGraphMovies"));
    EXPECT_TRUE(Has(AllSteps, "ReacquireInputDevices"));
    EXPECT_EQ(1, ActivateCalls[0]);
    EXPECT_EQ(1, ActivateCalls[1]);
    EXPECT_EQ(9, ActivateValue);

    // Dragging the frame keeps the screen's proportion; the scale follows the width.
    RECT w, c;
    GetWindowRect(window, &w);
    GetClientRect(window, &c);
    int fw = (w.right - w.left) - c.right, fh = (w.bottom - w.top) - c.bottom;
    const struct {
        WPARAM Edge;
        int ClientWidth, ClientHeight;  // proposed
        int Width, Height;              // result
        double Scale;
    } drags[] = {
        {WMSZ_RIGHT, 400, 100, 400, 300, 1.25},
        {WMSZ_BOTTOM, 100, 360, 480, 360, 1.5},
        {WMSZ_BOTTOMRIGHT, 400, 600, 800, 600, 2.5},
        {WMSZ_BOTTOMRIGHT, 800, 300, 800, 600, 2.5},
    };
    for (const auto &d : drags) {
        SCOPED_TRACE(d.Edge);
        RECT r = {100, 50, 100 + fw + d.ClientWidth, 50 + fh + d.ClientHeight};
        Send(WM_SIZING, d.Edge, (LPARAM)&r);
        EXPECT_EQ(d.Width, r.right - r.left - fw);
        EXPECT_EQ(d.Height, r.bottom - r.top - fh);
        EXPECT_DOUBLE_EQ(d.Scale, WndSettings.WindowScale);
    }

    // A display change the engine can follow rebuilds the surfaces; one it cannot closes.
    AllSteps.clear();
    Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    EXPECT_TRUE(Has(AllSteps, "ResetDirectDraw"));
    EXPECT_EQ(1, Wnd.DisplayChanged);
    EXPECT_EQ(0, IsClosePosted());
    SetEngineStepRecorder(nullptr);
    Send(WM_DISPLAYCHANGE, 24, MAKELPARAM(1024, 768));
    Send(WM_DISPLAYCHANGE, 16, MAKELPARAM(300, 200));
    EXPECT_EQ(1, IsClosePosted());
    EXPECT_TRUE(Contains(ReadLog(), "またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\r\n"));
    DWORD start = GetTickCount();
    while (ProcessMessage() == 0 && GetTickCount() - start < 60000) {
    }
    EXPECT_FALSE(IsWindow(window)) << "the posted close ended the window";
}

TEST_F(StartupTest, AFullScreenWindowCannotBeDragged)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    SetScreenMode(320, 240, 16, 60);
    ASSERT_EQ(0, InitializeEngine());
    RECT now;
    GetWindowRect(QueryMainWindow(), &now);
    RECT r = {now.left + 50, now.top + 40, now.right + 50, now.bottom + 40};
    Send(WM_MOVING, WMSZ_LEFT, (LPARAM)&r);
    EXPECT_EQ(now.left, r.left);
    EXPECT_EQ(now.top, r.top);
    EXPECT_EQ(now.right, r.right);
}

TEST_F(StartupTest, ACharacterIntoAFullQueueIsRefused)
{
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    ResetCharQueue();
    for (int i = 0; i < 1024; i++) ASSERT_EQ(0, PushCharQueue('0' + i % 10)) << i;
    EXPECT_EQ(-1, PushCharQueue('X'));
    Send(WM_CHAR, 'Y', 0);
    Send(WM_KEYDOWN, VK_RIGHT, 0);
    for (int i = 0; i < 1024; i++) ASSERT_EQ('0' + i % 10, PeekCharQueue(1)) << i;
    EXPECT_EQ(0, PeekCharQueue(1)) << "nothing queued past the limit";
    EXPECT_EQ(0, PushCharQueue('Z'));
    EXPECT_EQ('Z', PeekCharQueue(1));
}

}  // namespace
