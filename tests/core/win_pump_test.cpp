// The message pump and its thread, window modes, waits and the mouse, with the engine's window.
#include "win_fixture.h"
#include "core/api_lock.h"
#include "support/engine_internal.h"
#include "core/engine_steps.h"
#include "graphics/graphics_device.h"
#include "core/window_proc.h"
#include "core/window_state.h"
#include <string.h>
#include <atomic>
#include <thread>

namespace {

const UINT WM_TEST_COUNTED = WM_APP + 1;
std::atomic<int> CountedMessages{0};

LRESULT CALLBACK CountingHook(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == WM_TEST_COUNTED) CountedMessages++;
    return 0;
}

// Posts `message` to the main window after `ms`, from another thread.
std::thread PostLater(DWORD ms, UINT message, WPARAM wParam)
{
    HWND window = WndSettings.MainWindow;
    return std::thread([=] {
        Sleep(ms);
        PostMessageA(window, message, wParam, 0);
    });
}

void SetActive(int active)
{
    ApiLockScope lock;
    InterlockedExchange(&Wnd.Active, active);
}

// Lets the queue run dry so that counts start from a quiet window.
void Drain()
{
    for (int i = 0; i < 20; i++) {
        ProcessMessage();
        Sleep(5);
    }
}

// Counts the main thread's PeekMessageA calls: the program's import of it is pointed at a
// counter for as long as the object lives.
struct PeekCounter {
    static std::atomic<int> Calls;
    static DWORD Thread;
    static BOOL WINAPI Counted(MSG *msg, HWND window, UINT first, UINT last, UINT remove)
    {
        if (GetCurrentThreadId() == Thread) Calls++;
        return Original(msg, window, first, last, remove);
    }
    static decltype(&PeekMessageA) Original;
    void **Slot = nullptr;
    PeekCounter()
    {
        Thread = GetCurrentThreadId();
        Calls = 0;
        BYTE *base = (BYTE *)GetModuleHandleA(NULL);
        IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
        IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); d->Name; d++) {
            if (lstrcmpiA((const char *)(base + d->Name), "user32.dll") != 0) continue;
            IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
            IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
            for (; names->u1.AddressOfData; names++, slots++) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                IMAGE_IMPORT_BY_NAME *n = (IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
                if (strcmp((const char *)n->Name, "PeekMessageA") == 0) Slot = (void **)&slots->u1.Function;
            }
        }
        if (Slot) Swap((void *)&Counted);
    }
    ~PeekCounter()
    {
        if (Slot) Swap((void *)Original);
    }
    void Swap(void *to)
    {
        DWORD old;
        VirtualProtect(Slot, sizeof(void *), PAGE_READWRITE, &old);
        if (to == (void *)&Counted) Original = (decltype(&PeekMessageA))*Slot;
        *Slot = to;
        VirtualProtect(Slot, sizeof(void *), old, &old);
    }
};
std::atomic<int> PeekCounter::Calls{0};
DWORD PeekCounter::Thread;
decltype(&PeekMessageA) PeekCounter::Original;

class PumpTest : public EngineWindowTest {
protected:
    void StartWindowed(double scale = 1.0)
    {
        SetScreenMode(320, 240, 16, 60);
        SetWindowScale(scale);
        ChangeWindowMode(1);
        ASSERT_EQ(0, InitializeEngine());
        Drain();
    }
};

TEST_F(PumpTest, TenQueuedMessagesAreHandledAsSixThenFour)
{
    StartWindowed();
    SetMessageHook(CountingHook);
    CountedMessages = 0;
    for (int i = 0; i < 10; i++) PostMessageA(QueryMainWindow(), WM_TEST_COUNTED, i, 0);
    EXPECT_EQ(0, ProcessMessage());
    EXPECT_EQ(6, CountedMessages.load());
    EXPECT_EQ(0, ProcessMessage());
    EXPECT_EQ(10, CountedMessages.load());
    SetMessageHook(nullptr);
}

TEST_F(PumpTest, AQuietPassLooksIntoTheQueueOnceAndAPostedMessageIsStillTaken)
{
    // Every look into the queue is a round trip to the system: a pass over an empty queue makes
    // one; a message posted to the window or to the thread is still taken and handled.
    StartWindowed();
    SetMessageHook(CountingHook);
    CountedMessages = 0;
    {
        PeekCounter peeks;
        ASSERT_NE(nullptr, peeks.Slot) << "the program imports PeekMessageA";
        for (int i = 0; i < 10; i++) EXPECT_EQ(0, ProcessMessage());
        // A message the system sends meanwhile costs a few more looks; three a pass is too many.
        EXPECT_GE(PeekCounter::Calls.load(), 10);
        EXPECT_LT(PeekCounter::Calls.load(), 20) << "one look per quiet pass";
        PostMessageA(QueryMainWindow(), WM_TEST_COUNTED, 0, 0);
        PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
        EXPECT_EQ(0, ProcessMessage());
        EXPECT_EQ(1, CountedMessages.load());
        PeekCounter::Calls = 0;
        EXPECT_EQ(0, ProcessMessage());
        EXPECT_LT(PeekCounter::Calls.load(), 3) << "both messages were taken by the pass before";
    }
    SetMessageHook(nullptr);
}

// Counts what reaches the window procedure, by message.
std::atomic<int> SeenTimer{0}, SeenPaint{0}, SeenSent{0};
const UINT WM_TEST_SENT = WM_APP + 2;
LRESULT CALLBACK KindCountingHook(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == WM_TIMER) SeenTimer++;
    if (message == WM_PAINT) SeenPaint++;
    if (message == WM_TEST_SENT) SeenSent++;
    return 0;
}

TEST_F(PumpTest, APassHandlesWhatTheSystemMakesOrSendsWhenNothingIsPosted)
{
    // A timer that is due, a damaged client area and a message sent from another thread are in
    // no posted queue: the system makes or delivers them only inside a look into the queue, and
    // a pass that finds nothing posted handles them. Whatever the system posted meanwhile comes
    // first, at most six messages a pass, so a few passes are allowed.
    StartWindowed();
    HWND window = QueryMainWindow();
    struct Case {
        const char *name;
        std::atomic<int> *seen;
        void (*make)(HWND);
    } cases[] = {
        {"a due timer", &SeenTimer,
         [](HWND w) {
             SetTimer(w, 77, USER_TIMER_MINIMUM, NULL);
             Sleep(50);  // past its due time however long the sleep takes
         }},
        {"a damaged client area", &SeenPaint, [](HWND w) { InvalidateRect(w, NULL, FALSE); }},
        {"a message sent from another thread", &SeenSent,
         [](HWND w) { std::thread([w] { SendNotifyMessageA(w, WM_TEST_SENT, 0, 0); }).join(); }},
    };
    SetMessageHook(KindCountingHook);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        *c.seen = 0;
        c.make(window);
        int passes = 0;
        while (passes < 10 && c.seen->load() == 0) {
            EXPECT_EQ(0, ProcessMessage());
            passes++;
        }
        EXPECT_GE(c.seen->load(), 1) << "after " << passes << " passes";
        KillTimer(window, 77);
    }
    SetMessageHook(nullptr);
}

TEST_F(PumpTest, AfterWmQuitEveryCallReturnsMinusOneAndLaterMessagesAreDropped)
{
    StartWindowed();
    SetMessageHook(CountingHook);
    CountedMessages = 0;
    PostQuitMessage(0);
    PostMessageA(QueryMainWindow(), WM_TEST_COUNTED, 0, 0);
    EXPECT_EQ(-1, ProcessMessage());
    for (int i = 0; i < 3; i++) EXPECT_EQ(-1, ProcessMessage());
    EXPECT_EQ(0, CountedMessages.load()) << "a message taken after the quit is not dispatched";
    SetMessageHook(nullptr);
}

// Counts the main thread's upkeep passes and makes the window active again on the tenth, so the
// blocked call must have run that many passes before it can return.
std::atomic<int> InactiveUpkeeps;
void ActivateOnTheTenthUpkeep(const char *step)
{
    if (strcmp(step, "AdvanceAllHttpTransfers") != 0 || !IsMainThread()) return;
    if (++InactiveUpkeeps == 10) PostMessageA(WndSettings.MainWindow, WM_ACTIVATEAPP, 1, 0);
}

// Counts the pump passes of the thread named in OtherThread (the upkeep hook ends each pass).
std::atomic<DWORD> OtherThread;
std::atomic<int> OtherThreadPasses;
void CountOtherThreadPasses()
{
    if (GetCurrentThreadId() == OtherThread) OtherThreadPasses++;
}

TEST_F(PumpTest, WhileInactiveTheCallBlocksAndTheUpkeepGoesOn)
{
    StartWindowed();
    PostMessageA(QueryMainWindow(), WM_ACTIVATEAPP, 0, 0);
    InactiveUpkeeps = 0;
    SetEngineStepRecorder(ActivateOnTheTenthUpkeep);
    EXPECT_EQ(0, ProcessMessage());
    SetEngineStepRecorder(nullptr);
    EXPECT_GE(InactiveUpkeeps.load(), 10) << "returned before the window was active again";
    EXPECT_EQ(1, IsWindowActive());

    // Another thread runs one pass and returns even while inactive.
    SetActive(0);
    OtherThreadPasses = 0;
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetPumpUpkeepHook(CountOtherThreadPasses);
    std::thread other([done] {
        OtherThread = GetCurrentThreadId();
        ProcessMessage();
        SetEvent(done);
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 60000)) << "the other thread blocked while inactive";
    InterlockedExchange(&Wnd.Active, 1);  // frees a call that blocked; no lock: it may hold it
    other.join();
    SetPumpUpkeepHook(nullptr);
    CloseHandle(done);
    EXPECT_EQ(1, OtherThreadPasses.load()) << "one pass";
}

// The pump thread's turns held by the test: each pause signals PumpPaused and waits for
// PumpResume, so the test decides whether the main thread pumps during a pause. Passes of the pump
// thread are counted from the first held pause on.
HANDLE PumpPaused, PumpResume;
std::atomic<int> HeldPumpTurns, PumpThreadPassesSeen, PumpThreadsInHeldPause;
std::atomic<bool> PumpPausesReleased;
void HeldPumpPause(DWORD)
{
    if (PumpPausesReleased) {
        Sleep(1);
        return;
    }
    PumpThreadsInHeldPause++;
    HeldPumpTurns++;
    SetEvent(PumpPaused);
    WaitForSingleObject(PumpResume, 60000);
    PumpThreadsInHeldPause--;
}
void CountPumpThreadPasses()
{
    if (GetCurrentThreadId() == Wnd.PumpThreadId && HeldPumpTurns > 0) PumpThreadPassesSeen++;
}

// The pump thread does the upkeep for a main thread that does not pump: a pause during which the
// main thread ended a pump pass is followed by no pass of its own (the lock stays free for the
// program), one without is followed by a pass, as before.
TEST_F(PumpTest, ThePumpThreadPassesOnlyAfterAPauseWithoutAMainThreadPass)
{
    StartWindowed();
    struct Case {
        int pumpEvery;  // the main thread pumps during every n-th pause; 0: never
        int passes;     // the pump thread's passes after ten pauses
    } cases[] = {{1, 0}, {0, 10}, {2, 5}, {3, 7}};
    // Kept to the end: a pump thread released from a held pause may still be about to wait.
    PumpPaused = CreateEventA(NULL, FALSE, FALSE, NULL);
    PumpResume = CreateEventA(NULL, FALSE, FALSE, NULL);
    for (const Case &c : cases) {
        HeldPumpTurns = 0;
        PumpThreadPassesSeen = 0;
        PumpPausesReleased = false;
        SetPumpUpkeepHook(CountPumpThreadPasses);
        SetPumpThreadPause(HeldPumpPause);
        bool held = true;
        for (int turn = 1; turn <= 10 && held; turn++) {
            held = WaitForSingleObject(PumpPaused, 60000) == WAIT_OBJECT_0;
            if (held && c.pumpEvery && turn % c.pumpEvery == 0) EXPECT_EQ(0, ProcessMessage());
            SetEvent(PumpResume);
        }
        // The eleventh pause comes after the tenth turn's pass, if it took one.
        held = held && WaitForSingleObject(PumpPaused, 60000) == WAIT_OBJECT_0;
        int passes = PumpThreadPassesSeen;
        PumpPausesReleased = true;
        SetPumpThreadPause(nullptr);
        SetEvent(PumpResume);
        SetPumpUpkeepHook(nullptr);
        // The next case starts once the pump thread has taken the resume and left the held pause.
        for (DWORD start = GetTickCount(); PumpThreadsInHeldPause > 0 && GetTickCount() - start < 60000;) Sleep(1);
        ResetEvent(PumpPaused);
        EXPECT_TRUE(held) << "the pump thread stopped pausing";
        EXPECT_EQ(c.passes, passes) << "the main thread pumping in every " << c.pumpEvery << "th pause";
    }
    // The end waits for the pump thread, which leaves its pauses before the events go.
    ShutdownEngine();
    CloseHandle(PumpPaused);
    CloseHandle(PumpResume);
}

TEST_F(PumpTest, WaitUntilActiveReturnsAtOnceOnlyWhereAlwaysRunAllowsIt)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    StartWindowed();
    EnableBackgroundRun(1);
    SetActive(0);
    // The tenth pass of a wait activates the window, so a wait that should not be ends anyway.
    InactiveUpkeeps = 0;
    SetEngineStepRecorder(ActivateOnTheTenthUpkeep);
    {
        ApiLockScope lock;
        WaitUntilActive();
    }
    SetEngineStepRecorder(nullptr);
    EXPECT_EQ(0, InactiveUpkeeps.load()) << "window mode with always-run draws while inactive";
    EXPECT_EQ(0, IsWindowActive());

    SetDisplayChangeWaitLimit(100);
    ChangeWindowMode(0);
    SetActive(0);
    InactiveUpkeeps = 0;
    SetEngineStepRecorder(ActivateOnTheTenthUpkeep);
    {
        ApiLockScope lock;
        WaitUntilActive();
    }
    SetEngineStepRecorder(nullptr);
    EXPECT_GE(InactiveUpkeeps.load(), 10) << "full screen waits for the activation";
    EXPECT_EQ(1, IsWindowActive());
}

// Stands in for the pump thread's wait on its lock event, one call per slice. It notes the
// longest slice asked for and the slices begun with the quit flag set. Armed, it sets the quit
// flag during the next slice, which then either runs out (the slice's whole time passing) or
// waits until the lock is handed over.
enum class QuitInSlice { Off, ThenRunOut, ThenAwaitHandOff };
std::atomic<QuitInSlice> QuitDuringNextSlice{QuitInSlice::Off};
std::atomic<int> LongestPumpSlice, PumpSlicesAfterQuit, HandOffsAfterQuit;

DWORD ScriptedPumpSlice(HANDLE event, DWORD ms)
{
    if (ms > (DWORD)LongestPumpSlice.load()) LongestPumpSlice = (int)ms;
    if (ms == 0) return WaitForSingleObject(event, 0);
    if (Wnd.QuitFlag) PumpSlicesAfterQuit++;
    QuitInSlice script = QuitDuringNextSlice.exchange(QuitInSlice::Off);
    if (script == QuitInSlice::Off) return WaitForSingleObject(event, ms);
    InterlockedExchange(&Wnd.QuitFlag, 1);
    if (script == QuitInSlice::ThenRunOut) return WAIT_TIMEOUT;
    DWORD r = WaitForSingleObject(event, INFINITE);
    if (r == WAIT_OBJECT_0) HandOffsAfterQuit++;
    return r;
}

class PumpQuitTest : public PumpTest {
protected:
    void SetUp() override
    {
        PumpTest::SetUp();
        QuitDuringNextSlice = QuitInSlice::Off;
        LongestPumpSlice = 0;
        PumpSlicesAfterQuit = 0;
        HandOffsAfterQuit = 0;
        SetApiLockPumpSliceWait(ScriptedPumpSlice);
    }
    void TearDown() override
    {
        // A test that stopped early may still hold the lock the other thread waits for.
        while (ApiLock.Locked && ApiLock.Owner == GetCurrentThreadId()) LeaveApiLock();
        if (other.joinable()) other.join();
        if (got) CloseHandle(got);
        SetApiLockPumpSliceWait(nullptr);
        PumpTest::TearDown();
    }
    // Takes the lock and queues first the pump thread, then another thread that signals `got`
    // once it has the lock.
    void QueueThePumpThreadAndAnother()
    {
        StartWindowed();
        EnterApiLock();
        ASSERT_TRUE(WaitForWaiters(1)) << "the pump thread queues for the lock";
        got = CreateEventA(NULL, TRUE, FALSE, NULL);
        HANDLE signal = got;
        other = std::thread([signal] {
            EnterApiLock();
            SetEvent(signal);
            LeaveApiLock();
        });
        ASSERT_TRUE(WaitForWaiters(2));
    }
    // Polls until `count` threads wait for the lock; the bound only stops a hang.
    static bool WaitForWaiters(int count)
    {
        DWORD start = GetTickCount();
        while (GetApiLockWaiterCount() < count && GetTickCount() - start < HangLimitMs) Sleep(1);
        return GetApiLockWaiterCount() == count;
    }
    static bool WaitForPumpThreadEnd()
    {
        DWORD start = GetTickCount();
        while (!Wnd.PumpThreadEnded && GetTickCount() - start < HangLimitMs) Sleep(1);
        return Wnd.PumpThreadEnded == 1;
    }
    static constexpr DWORD HangLimitMs = 60000;
    HANDLE got = NULL;
    std::thread other;
};

TEST_F(PumpQuitTest, ThePumpThreadStopsWithinASecondOfQuitEvenWithoutTheLock)
{
    QueueThePumpThreadAndAnother();
    // The quit comes while the pump thread waits and the lock stays taken: the slice in which it
    // came is the last one, and no slice is longer than a second.
    QuitDuringNextSlice = QuitInSlice::ThenRunOut;
    EXPECT_TRUE(WaitForPumpThreadEnd()) << "hung waiting for the lock";
    EXPECT_EQ(QuitInSlice::Off, QuitDuringNextSlice.load()) << "the quit came during a slice";
    EXPECT_EQ(0, PumpSlicesAfterQuit.load()) << "a slice begun after the quit";
    EXPECT_GT(LongestPumpSlice.load(), 0);
    EXPECT_LE(LongestPumpSlice.load(), 1000);
    EXPECT_EQ(1, GetApiLockWaiterCount()) << "its queue entry is gone; the other thread still waits";
    LeaveApiLock();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(got, HangLimitMs)) << "the other thread got the lock";
}

TEST_F(PumpQuitTest, APumpThreadHandedTheLockAfterQuitPassesItOn)
{
    QueueThePumpThreadAndAnother();
    QuitDuringNextSlice = QuitInSlice::ThenAwaitHandOff;
    DWORD start = GetTickCount();
    while (!Wnd.QuitFlag && GetTickCount() - start < HangLimitMs) Sleep(1);
    ASSERT_EQ(1, Wnd.QuitFlag);
    // The release hands the lock to the head of the queue: the pump thread, which leaves.
    LeaveApiLock();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(got, HangLimitMs)) << "the hand-off was passed on";
    EXPECT_TRUE(WaitForPumpThreadEnd());
    EXPECT_EQ(1, HandOffsAfterQuit.load()) << "the pump thread was the one handed the lock";
    EXPECT_EQ(0, PumpSlicesAfterQuit.load());
    other.join();
    EXPECT_EQ(0, GetApiLockWaiterCount());
}

// The end does not leave the pump thread to notice the quit at the end of its wait slice: with
// slices that never end, a pump thread queued for the lock still ends within the end's wait.
TEST_F(PumpTest, TheEndWakesThePumpThreadQueuedForTheLock)
{
    StartWindowed();
    SetApiLockPumpSlice(INFINITE);
    EnterApiLock();
    DWORD start = GetTickCount();
    while (GetApiLockWaiterCount() < 1 && GetTickCount() - start < 60000) Sleep(1);
    ASSERT_EQ(1, GetApiLockWaiterCount()) << "the pump thread queues for the lock";
    // The end as the public call runs it, with the lock already held.
    ShutdownEngineUnlocked();
    EXPECT_EQ(1, Wnd.PumpThreadEnded) << "the pump thread ended before the end returned";
    LeaveApiLock();
    SetApiLockPumpSlice(1000);
}

int PumpedSeen;

LRESULT CALLBACK PumpedProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_TEST_COUNTED) PumpedSeen++;
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(PumpTest, PumpedWindowsGetTheirMessages)
{
    StartWindowed();
    PumpedSeen = 0;
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = PumpedProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "KzPumpedTest";
    RegisterClassA(&wc);
    HWND extra = CreateWindowA("KzPumpedTest", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, wc.hInstance, NULL);
    ASSERT_TRUE(extra);
    EXPECT_EQ(0, AddPumpedWindow(extra));
    PostMessageA(extra, WM_TEST_COUNTED, 0, 0);
    ProcessMessage();
    EXPECT_EQ(1, PumpedSeen);
    EXPECT_EQ(0, RemovePumpedWindow(extra));
    EXPECT_EQ(-1, RemovePumpedWindow(extra));
    for (int i = 0; i < 100; i++) ASSERT_EQ(0, AddPumpedWindow(extra));
    EXPECT_EQ(-1, AddPumpedWindow(extra));
    for (int i = 0; i < 100; i++) ASSERT_EQ(0, RemovePumpedWindow(extra));
    DestroyWindow(extra);
    UnregisterClassA("KzPumpedTest", wc.hInstance);
}

TEST_F(PumpTest, TheModeSwitchEndsWithoutADisplayChange)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    StartWindowed();
    // The display keeps its mode: no display change is due, so nothing is waited for however
    // long the wait may be.
    SetDisplayChangeWaitLimit(200000);
    DWORD start = GetTickCount();
    EXPECT_EQ(0, ChangeWindowMode(0));
    DWORD elapsed = GetTickCount() - start;
    EXPECT_LT(elapsed, 200000u) << "waited for a display change that was not due";
    EXPECT_EQ(0, IsWindowedMode());
    HWND window = QueryMainWindow();
    DWORD style = (DWORD)GetWindowLongA(window, GWL_STYLE) & ~(DWORD)(WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE);
    EXPECT_EQ(0x80000000u, style);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(320, r.right - r.left);
    EXPECT_DOUBLE_EQ(1.0, QueryWindowScale());
    SetDisplayChangeWaitLimit(60000);
    start = GetTickCount();
    EXPECT_EQ(0, ChangeWindowMode(0)) << "the current mode returns at once";
    EXPECT_LT(GetTickCount() - start, 60000u) << "not the 60 s display-change wait";
    EXPECT_EQ(-1, ChooseWindowStyle(7));
    EXPECT_EQ(-1, ChooseWindowStyle(-1));
}

TEST_F(PumpTest, AClientAreaAboveTheDesktopIsMovedToTheTop)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    SetScreenMode(640, 800, 16, 60);
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    int rect[4];
    QueryWindowClientRect(rect);
    EXPECT_EQ(0, rect[1]);
    EXPECT_EQ(800, rect[3] - rect[1]);
    EXPECT_GE(rect[0], 0);
}

TEST_F(PumpTest, MousePositionReadsThroughTheScaleAndMovesWithoutIt)
{
    StartWindowed(2.0);
    int rect[4];
    QueryWindowClientRect(rect);
    SetCursorPos(rect[0] + 100, rect[1] + 41);
    int x = -1, y = -1;
    QueryMousePosition(&x, &y);
    EXPECT_EQ(50, x);
    EXPECT_EQ(20, y);

    // The move adds only the client area's corner: no scale, no button bar.
    const double scales[] = {1.0, 1.5, 2.0};
    const int points[][2] = {{0, 0}, {1, 1}, {3, 7}, {100, 51}, {319, 239}, {320, 240}};
    for (double scale : scales) {
        SetWindowScale(scale);
        for (const auto &p : points) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " at " << p[0] << "," << p[1]);
            MoveMousePosition(p[0], p[1]);
            POINT c;
            GetCursorPos(&c);
            EXPECT_EQ(Wnd.ClientRect.left + p[0], c.x);
            EXPECT_EQ(Wnd.ClientRect.top + p[1], c.y);
        }
    }
    // A program that wants a screen position at scale 2 doubles it itself.
    SetWindowScale(2.0);
    MoveMousePosition(2 * 37, 2 * 21);
    QueryMousePosition(&x, &y);
    EXPECT_EQ(37, x);
    EXPECT_EQ(21, y);
    SetWindowScale(1.0);
    // Out of range positions are clamped to the screen, its width and height included.
    const int clamps[][4] = {{-5, 10000, 0, 240}, {400, -3, 320, 0}, {-1, -1, 0, 0}};
    for (const auto &c : clamps) {
        MoveMousePosition(c[0], c[1]);
        QueryMousePosition(&x, &y);
        EXPECT_EQ(c[2], x);
        EXPECT_EQ(c[3], y);
    }
    QueryMousePosition(NULL, NULL);
}

TEST_F(PumpTest, InFullScreenTheMouseIsInScreenPixels)
{
    // The window's part only: a real display mode needs a display of its own (full screen, or a
    // window larger than this desktop).
    DisableGraphics(1);
    SetScreenMode(800, 600, 16, 60);
    ASSERT_EQ(0, InitializeEngine());
    MoveMousePosition(-5, 10000);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(0, p.x);
    EXPECT_EQ(600, p.y);
    int x, y;
    QueryMousePosition(&x, &y);
    EXPECT_EQ(0, x);
    EXPECT_EQ(600, y);
    EXPECT_DOUBLE_EQ(1.0, QueryWindowScale());
}

TEST_F(PumpTest, WaitMillisecondsPumpsAndEndsOnTime)
{
    StartWindowed();
    SetMessageHook(CountingHook);
    CountedMessages = 0;
    PostMessageA(QueryMainWindow(), WM_TEST_COUNTED, 0, 0);
    DWORD start = GetTickCount();
    EXPECT_EQ(0, WaitMilliseconds(0));
    EXPECT_EQ(0, WaitMilliseconds(-50));
    EXPECT_LT(GetTickCount() - start, 60000u);
    EXPECT_EQ(1, CountedMessages.load()) << "even a zero wait pumps once";

    start = GetTickCount();
    EXPECT_EQ(0, WaitMilliseconds(120));
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 100u);
    EXPECT_LT(elapsed, 60000u);

    // The end of the program ends the wait.
    std::thread quit = PostLater(100, WM_CLOSE, 0);
    start = GetTickCount();
    EXPECT_EQ(0, WaitMilliseconds(200000));
    quit.join();
    EXPECT_LT(GetTickCount() - start, 200000u) << "the close ended the wait early";
    EXPECT_EQ(-1, ProcessMessage());
    SetMessageHook(nullptr);
}

// Plays the key script from the main thread's upkeep: one change of the held key every third
// pass, so the waiting loop sees each state at least once whatever the machine's load.
std::atomic<int> KeyScriptPasses, KeyScriptSteps;
void KeyScriptHook()
{
    if (!IsMainThread()) return;
    int pass = ++KeyScriptPasses;
    if (pass % 3 != 0 || KeyScriptSteps >= 3) return;
    int step = ++KeyScriptSteps;  // 1: release, 2: press, 3: release
    PostMessageA(QueryMainWindow(), WM_KZ_F10_FLAG, step == 2 ? 1 : 0, 0);
}

TEST_F(PumpTest, WaitAnyKeyWaitsForAReleaseThenAPressAndItsRelease)
{
    StartWindowed();
    // The F10 flag message stands in for a key: it makes the pressed-key query report 0x44.
    SendMessageA(QueryMainWindow(), WM_KZ_F10_FLAG, 1, 0);
    KeyScriptPasses = 0;
    KeyScriptSteps = 0;
    SetPumpUpkeepHook(KeyScriptHook);
    EXPECT_EQ(0x44, WaitAnyKey());
    SetPumpUpkeepHook(nullptr);
    EXPECT_EQ(3, KeyScriptSteps.load()) << "the held key was released, pressed and released again";
    EXPECT_EQ(0, FindPressedKey());
}

}  // namespace

namespace {

// A 4 x 2 24-bit BMP file in memory.
std::vector<unsigned char> TinyBmp()
{
    const int width = 4, height = 2, pitch = 12;
    std::vector<unsigned char> file(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + pitch * height);
    BITMAPFILEHEADER *fh = (BITMAPFILEHEADER *)file.data();
    BITMAPINFOHEADER *ih = (BITMAPINFOHEADER *)(file.data() + sizeof(BITMAPFILEHEADER));
    fh->bfType = 0x4D42;
    fh->bfSize = (DWORD)file.size();
    fh->bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    ih->biSize = sizeof(BITMAPINFOHEADER);
    ih->biWidth = width;
    ih->biHeight = height;
    ih->biPlanes = 1;
    ih->biBitCount = 24;
    for (size_t i = fh->bfOffBits; i < file.size(); i++) file[i] = (unsigned char)(i * 7);
    return file;
}

TEST_F(PumpTest, ThePictureShownWhileInactiveIsLoadedAndDrawnWithoutChangingTheDrawState)
{
    StartWindowed();
    EXPECT_EQ(0, LoadInactiveImageMemory(NULL, 0));
    EXPECT_EQ(-1, LoadInactiveImageFile("no such picture.bmp"));
    {
        ApiLockScope lock;
        EXPECT_EQ(-1, DrawInactiveImage(NULL)) << "nothing loaded";
    }
    std::vector<unsigned char> bmp = TinyBmp();
    ASSERT_EQ(0, LoadInactiveImageMemory(bmp.data(), (int)bmp.size()));
    EXPECT_EQ(-1, LoadInactiveImageFile("no such picture.bmp"));
    {
        ApiLockScope lock;
        EXPECT_EQ(4, Wnd.InactiveImage.Width) << "a failed load keeps the picture";
        int screen = QueryDrawScreenUnlocked(), filter = QueryDrawFilterModeUnlocked();
        int vsync = GetWaitVSyncUnlocked();
        EXPECT_EQ(0, DrawInactiveImage(NULL));
        EXPECT_EQ(screen, QueryDrawScreenUnlocked());
        EXPECT_EQ(filter, QueryDrawFilterModeUnlocked());
        EXPECT_EQ(vsync, GetWaitVSyncUnlocked());
        EXPECT_EQ(0, WndSettings.AlwaysRun);
    }
    ASSERT_EQ(0, LoadInactiveImageMemory(bmp.data(), (int)bmp.size()));
    ShutdownEngine();
    EXPECT_EQ(0, QueryTrackedBlockCount()) << "the pictures' pixels were freed";
}

}  // namespace

namespace {

// The cursor's display count is 0 or more while it is shown.
bool CursorShowing()
{
    int count = ShowCursor(FALSE) + 1;
    ShowCursor(TRUE);
    return count >= 0;
}

TEST_F(PumpTest, TheCursorFollowsItsSettingAndComesBackAtTheEnd)
{
    StartWindowed();
    EXPECT_TRUE(CursorShowing()) << "shown in window mode";
    EXPECT_EQ(0, UpdateCursorVisibility(0));
    EXPECT_FALSE(CursorShowing());
    EXPECT_EQ(0, UpdateCursorVisibility(0));
    EXPECT_FALSE(CursorShowing()) << "a repeated setting changes nothing";
    EXPECT_EQ(0, UpdateCursorVisibility(1));
    EXPECT_TRUE(CursorShowing());
    UpdateCursorVisibility(0);
    ShutdownEngine();
    EXPECT_TRUE(CursorShowing()) << "the end shows the cursor again";
}

}  // namespace
