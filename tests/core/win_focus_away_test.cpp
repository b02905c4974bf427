// A program's other threads while the focus is away, beyond a plain ProcessMessage loop: a main
// loop that presents or waits for the retrace when the focus goes, the focus coming back while
// another thread is inside an engine call, and a caption set from another thread's call while the
// main thread waits for the lock.
// What goes wrong without care: a wait inside PresentScreen or WaitVerticalBlanks that keeps the
// lock holds every other thread's call; a wait to take the lock back that runs the window's
// activation, and the program's callback, during the other thread's call, where a callback's
// engine call then leaves the main thread waiting on an event nobody sets; a wait for the lock
// that does not answer the messages the lock's holder sends the main window.
#include "win_fixture.h"
#include "core/api_lock.h"
#include "core/engine.h"
#include "core/window_state.h"
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Generous: these free a call that never returns, they time nothing.
const DWORD Deadline = 20000;

HANDLE Deactivated, CallbackEntered;
std::atomic<bool> LockHolderInCall{false};
std::atomic<int> HeldDuringCallback{-1};
std::atomic<int> CallbackEngineCall{-2};
std::atomic<bool> CallEngineFromCallback{false};
std::atomic<bool> CallEngineFromHook{false};
std::atomic<int> HookEngineCall{-2};
// What the activation callback was told last (-1 before any news).
std::atomic<int> LastTold{-1};

// The activation callback of a program that pauses and resumes its game: on activation it asks
// the engine something.
int CALLBACK OnActivation(int active, int)
{
    LastTold = active;
    if (!active) {
        SetEvent(Deactivated);
        return 0;
    }
    if (!CallEngineFromCallback) return 0;
    HeldDuringCallback = LockHolderInCall ? 1 : 0;
    SetEvent(CallbackEntered);
    CallbackEngineCall = IsWindowActive();
    return 0;
}

// The screen models: memory-image screens; DirectDraw-surface screens without Direct3D;
// DirectDraw-surface screens with Direct3D (the start's default).
enum ScreenModel { MemoryImages, Surfaces, Direct3D };
const char *const ModelNames[] = {"memory images", "DirectDraw surfaces", "Direct3D"};

// A program's message hook, which sees each message as it arrives: on activation it asks the
// engine something.
LRESULT CALLBACK HookOnActivation(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && CallEngineFromHook) {
        SetEvent(CallbackEntered);
        HookEngineCall = IsWindowActive();
    }
    return 0;
}

HWND MakeFocusWindow()
{
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "FocusAwayWindow";
        atom = RegisterClassA(&wc);
    }
    HWND w = CreateWindowExA(0, "FocusAwayWindow", "focus away", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 160, 120,
                             NULL, NULL, GetModuleHandleA(NULL), NULL);
    SetForegroundWindow(w);
    SetActiveWindow(w);
    SetFocus(w);
    return w;
}

bool AwaitPumping(HANDLE event, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = ms - (GetTickCount() - start);
        if ((int)left <= 0) return false;
        DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, left, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        if (r != WAIT_OBJECT_0 + 1) return false;
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
}

// Another thread's side of a call in progress (a long load): it takes the lock and waits for the
// main thread to come back for it, setting `entered` (when given) once it has the lock. Whether
// the main thread came.
bool HoldTheEngineForTheMainThread(HANDLE entered = NULL)
{
    EnterApiLock();
    if (entered) SetEvent(entered);
    DWORD start = GetTickCount();
    while (GetApiLockWaiterCount() < 1 && GetTickCount() - start < Deadline) Sleep(1);
    return GetApiLockWaiterCount() >= 1;
}

// On the thread that took the focus: runs `call` on a thread of its own (a program's call while the
// focus is away), waits `firstWait` for it, hands the focus back to `main`, waits for the call's
// end, then tells `done` and closes its own window `mine`.
void CallThenHandTheFocusBack(HWND main, HWND mine, HANDLE done, DWORD firstWait, const std::function<void()> &call)
{
    HANDLE called = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread caller([&] {
        call();
        SetEvent(called);
    });
    AwaitPumping(called, firstWait);
    SetForegroundWindow(main);
    AwaitPumping(called, Deadline);
    caller.join();
    CloseHandle(called);
    SetEvent(done);
    DestroyWindow(mine);
}

// The main thread's side while another thread works on the window: it pumps, and a rescue thread
// frees it should it wait on for good after `rescueAfter` (for an activation that was lost, or a
// hand-off of the lock that never came): the rescue marks the window active, or wakes every thread
// waiting for the lock, until the loop ends. Rescued() ends the rescue and tells whether it ran.
class MainLoop {
public:
    enum Rescue { MakeActive, WakeLockWaiters };
    explicit MainLoop(DWORD rescueAfter, Rescue how = MakeActive)
        : Ended(CreateEventA(NULL, TRUE, FALSE, NULL)), Rescuer([this, rescueAfter, how] {
              if (WaitForSingleObject(Ended, rescueAfter) == WAIT_OBJECT_0) return;
              Ran = true;
              for (int round = 0; round < 400 && WaitForSingleObject(Ended, round ? 50 : 0) != WAIT_OBJECT_0; round++) {
                  if (how == MakeActive)
                      InterlockedExchange(&Wnd.Active, 1);
                  else
                      for (int i = 0; i < API_LOCK_QUEUE_SIZE; i++) SetEvent(ApiLock.Queue[i].Event);
              }
          })
    {
    }
    ~MainLoop()
    {
        Rescued();
        CloseHandle(Ended);
    }
    // ProcessMessage until `done` is set and `ended` holds (by default: the window is active
    // again), at most `limit`, or until ProcessMessage returns non-zero; its last result.
    int PumpUntil(HANDLE done, DWORD limit, const std::function<bool()> &ended = nullptr)
    {
        int result = 0;
        for (DWORD start = GetTickCount(); GetTickCount() - start < limit;) {
            if (WaitForSingleObject(done, 0) == WAIT_OBJECT_0 && (ended ? ended() : IsWindowActive() == 1)) break;
            if ((result = ProcessMessage()) != 0) break;
        }
        return result;
    }
    bool Rescued()
    {
        SetEvent(Ended);
        if (Rescuer.joinable()) Rescuer.join();
        return Ran;
    }

private:
    HANDLE Ended;
    std::atomic<bool> Ran{false};
    std::thread Rescuer;
};

class FocusAwayTest : public EngineWindowTest {
protected:
    void SetUp() override
    {
        EngineWindowTest::SetUp();
        Deactivated = CreateEventA(NULL, FALSE, FALSE, NULL);
        CallbackEntered = CreateEventA(NULL, TRUE, FALSE, NULL);
        LockHolderInCall = false;
        HeldDuringCallback = -1;
        CallbackEngineCall = -2;
        CallEngineFromCallback = false;
        CallEngineFromHook = false;
        HookEngineCall = -2;
    }
    void TearDown() override
    {
        EngineWindowTest::TearDown();
        CloseHandle(Deactivated);
        CloseHandle(CallbackEntered);
    }
    // Window events during another thread's call, each case in one screen model (below).
    void WindowEventsDuringAnotherThreadsCall(ScreenModel model);
    bool StartActive(ScreenModel model = Direct3D)
    {
        SetScreenMode(320, 240, 16, 60);
        ChangeWindowMode(1);
        EnableBackgroundRun(0);
        SetUseMemImgScreen(model == MemoryImages ? 1 : 0);
        if (InitializeEngine() != 0) return false;
        if (model == Surfaces) {
            SetNotUseD3D(1);
            SetUseDirectDrawScreen(1);
        }
        bool wanted = model == MemoryImages ? IsMemImgScreenActive() == 1
                                            : IsMemImgScreenActive() == 0 && (GetD3DDevice() != NULL) == (model == Direct3D);
        if (!wanted) return false;
        SetForegroundWindow(QueryMainWindow());
        DWORD start = GetTickCount();
        while (IsWindowActive() != 1 && GetTickCount() - start < Deadline) {
            ProcessMessage();
            Sleep(1);
        }
        // News of an earlier window (the last engine's, told of its end) is not this one's: a wait
        // for the focus to go would end before it went.
        ResetEvent(Deactivated);
        SetActivateCallback(OnActivation, 0);
        return IsWindowActive() == 1;
    }
    void EndEngine()
    {
        ShutdownEngine();
        DisposeApiLock();
        ClearEngineState();
    }
    // The client area the engine reports, and the mouse position it gives from the area's corner
    // at the window's scale, against the system's account.
    void ExpectTheSystemsClientArea(HWND main, bool size = true)
    {
        RECT client;
        GetClientRect(main, &client);
        POINT corner = {0, 0};
        ClientToScreen(main, &corner);
        int rect[4] = {};
        QueryWindowClientRect(rect);
        EXPECT_EQ(corner.x, rect[0]) << "the client area's left, by the system";
        EXPECT_EQ(corner.y, rect[1]) << "the client area's top, by the system";
        SetCursorPos(corner.x + 5, corner.y + 7);
        POINT cursor;
        GetCursorPos(&cursor);
        int mouse[2] = {-1, -1};
        QueryMousePosition(&mouse[0], &mouse[1]);
        double scale = QueryWindowScale();
        EXPECT_EQ((int)((cursor.x - corner.x) / scale), mouse[0]) << "the mouse position's x, by the system";
        EXPECT_EQ((int)((cursor.y - corner.y) / scale), mouse[1]) << "the mouse position's y, by the system";
        if (!size) return;
        EXPECT_EQ(client.right, rect[2] - rect[0]) << "the client area's width, by the system";
        EXPECT_EQ(client.bottom, rect[3] - rect[1]) << "the client area's height, by the system";
    }
    void RunLoopsWithTheFocusAway();
    void HandTheFocusBackDuringAnotherThreadsCall(bool hook);
    void HandTheFocusBackAmongChanges(bool sizes, int changesBefore, int changesAfter);
};

}  // namespace

// A game's loop spends most of a frame presenting and waiting for the retrace: the focus often
// goes while the main thread is in one of those calls. Another thread's calls go on, and its
// EnableBackgroundRun(1) ends the main thread's wait there as in ProcessMessage. In every screen
// model, since each presents its own way.
TEST_F(FocusAwayTest, AnotherThreadsCallsGoOnWhileTheMainLoopPresentsWithTheFocusAway)
{
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
        RunLoopsWithTheFocusAway();
        if (HasFatalFailure()) return;
        EndEngine();
    }
}

void FocusAwayTest::RunLoopsWithTheFocusAway()
{
    struct Loop {
        const char *name;
        std::function<int()> call;
    } loops[] = {
        {"ProcessMessage", [] { return ProcessMessage(); }},
        {"PresentScreen", [] { return PresentScreen(); }},
        {"WaitVerticalBlanks(1)", [] { return WaitVerticalBlanks(1); }},
    };
    for (const Loop &loop : loops) {
        SCOPED_TRACE(loop.name);
        EnableBackgroundRun(0);
        HWND main = QueryMainWindow();
        SetForegroundWindow(main);
        for (DWORD start = GetTickCount(); IsWindowActive() != 1 && GetTickCount() - start < Deadline;) {
            ProcessMessage();
            Sleep(1);
        }
        ASSERT_EQ(1, IsWindowActive());
        // News from before (the previous model's window told of its end) is not this loop's.
        ResetEvent(Deactivated);
        LastTold = -1;
        HANDLE callsDone = CreateEventA(NULL, TRUE, FALSE, NULL), loopEnded = CreateEventA(NULL, TRUE, FALSE, NULL);
        HANDLE finish = CreateEventA(NULL, TRUE, FALSE, NULL);
        std::atomic<bool> sawDeactivation{false}, rescuedCalls{false}, rescuedLoop{false};
        std::atomic<HWND> mainSeen{NULL};
        std::atomic<int> activeSeen{-2}, toldSeen{-2}, reactivations{0};
        std::thread rescue([&] {
            if (WaitForSingleObject(callsDone, Deadline) != WAIT_OBJECT_0) {
                rescuedCalls = true;
                InterlockedExchange(&Wnd.Active, 1);
            }
            if (WaitForSingleObject(loopEnded, Deadline) != WAIT_OBJECT_0) {
                rescuedLoop = true;
                InterlockedExchange(&Wnd.Active, 1);
            }
        });
        std::thread other([&] {
            HWND mine = MakeFocusWindow();
            // The display's focus events may come late and hand the focus back to the main window
            // after its deactivation was told: the program is then told of the activation, and the
            // focus is taken again. The callback runs under the lock: inside a call of this
            // thread's, its last news and the engine's answer are of one moment.
            for (int attempt = 0; attempt < 5; attempt++) {
                if (attempt > 0) {
                    SetForegroundWindow(mine);
                    SetActiveWindow(mine);
                    SetFocus(mine);
                }
                sawDeactivation = AwaitPumping(Deactivated, Deadline);
                EnterApiLock();
                mainSeen = QueryMainWindow();
                toldSeen = LastTold.load();
                activeSeen = IsWindowActive();
                LeaveApiLock();
                if (toldSeen != 1) break;
                reactivations++;
            }
            EnableBackgroundRun(1);
            SetEvent(callsDone);
            AwaitPumping(finish, Deadline * 3);
            DestroyWindow(mine);
        });
        DWORD start = GetTickCount();
        while (WaitForSingleObject(callsDone, 0) != WAIT_OBJECT_0 && GetTickCount() - start < 3 * Deadline) loop.call();
        SetEvent(loopEnded);
        rescue.join();
        EXPECT_TRUE(sawDeactivation) << "the other window never took the focus";
        EXPECT_FALSE(rescuedCalls) << "the other thread's calls waited for the main thread's wait to end";
        EXPECT_FALSE(rescuedLoop) << "always-run switched on did not end the main thread's wait";
        EXPECT_EQ(main, mainSeen.load());
        EXPECT_EQ(0, toldSeen.load()) << "the focus stayed away (handed back " << reactivations << " times)";
        EXPECT_EQ(toldSeen.load(), activeSeen.load()) << "IsWindowActive against the activation callback's last news";
        SetEvent(finish);
        other.join();
        CloseHandle(callsDone);
        CloseHandle(loopEnded);
        CloseHandle(finish);
    }
}

// The focus comes back while another thread is inside an engine call (a long load; here the
// thread holds the engine lock as such a call does). The main thread, waiting in ProcessMessage to
// take the lock back, must not run the window's activation, and the program's activation
// callback, while that call is still going on; and a callback that makes an engine call must not
// leave the main thread stuck once the other thread's call has ended. Beside it, a program's
// message hook, which runs as the message arrives (during that call): its engine call waits for
// that call's end and must not leave the main thread stuck either.
TEST_F(FocusAwayTest, TheFocusComingBackDuringAnotherThreadsCallIsHandledAfterThatCall)
{
    for (bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "message hook" : "activation callback");
        ASSERT_TRUE(StartActive()) << "the window never had the focus";
        CallEngineFromCallback = !hook;
        CallEngineFromHook = hook;
        if (hook) SetMessageHook(HookOnActivation);
        HandTheFocusBackDuringAnotherThreadsCall(hook);
        if (HasFatalFailure()) return;
        EndEngine();
        ResetEvent(CallbackEntered);
    }
}

void FocusAwayTest::HandTheFocusBackDuringAnotherThreadsCall(bool hook)
{
    HWND main = QueryMainWindow();
    HANDLE handedBack = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::atomic<bool> sawDeactivation{false}, mainQueued{false};
    MainLoop loop(3 * Deadline, MainLoop::WakeLockWaiters);
    std::thread other([&] {
        HWND mine = MakeFocusWindow();
        sawDeactivation = AwaitPumping(Deactivated, Deadline);
        // Inside a call: the lock is held until the call ends. The main thread's wait comes back
        // for the lock after its pause.
        mainQueued = HoldTheEngineForTheMainThread();
        LockHolderInCall = true;
        SetForegroundWindow(main);
        // A callback run now would run during this call; give it the time to show.
        AwaitPumping(CallbackEntered, 2000);
        LockHolderInCall = false;
        LeaveApiLock();
        SetEvent(handedBack);
        DestroyWindow(mine);
    });
    loop.PumpUntil(handedBack, 2 * Deadline);
    EXPECT_FALSE(loop.Rescued()) << "the main thread stayed stuck waiting for the lock after the other call ended";
    other.join();
    EXPECT_TRUE(sawDeactivation);
    EXPECT_TRUE(mainQueued) << "the main thread never came back for the lock";
    if (hook) {
        EXPECT_NE(-2, HookEngineCall.load()) << "the hook's engine call never returned";
    } else {
        EXPECT_EQ(0, HeldDuringCallback.load()) << "the activation callback ran during the other thread's call";
        EXPECT_EQ(1, CallbackEngineCall.load()) << "the callback's engine call";
    }
    EXPECT_EQ(1, IsWindowActive());
    CloseHandle(handedBack);
}

// Not only while the focus is away: a thread inside an engine call that sets the caption (which
// the system sends to the main thread's window) while the main thread waits for the lock in
// an ordinary call. The main thread must answer, or both wait for each other for good (here a
// watchdog of its own ends the process then).
TEST_F(FocusAwayTest, ACaptionSetByAnotherThreadWhileTheMainThreadWaitsForTheLock)
{
    ASSERT_TRUE(StartActive()) << "the window never had the focus";
    EnableBackgroundRun(1);
    StartWatchdog(30000, "a caption set while the main thread waited for the lock");
    HWND main = QueryMainWindow();
    std::atomic<bool> done{false};
    std::atomic<int> captionSet{-2};
    std::thread other([&] {
        HoldTheEngineForTheMainThread();  // a call in progress, as a long load is
        captionSet = SetWindowCaption("set during the main thread's wait");
        LeaveApiLock();
        done = true;
    });
    DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < Deadline) ProcessMessage();
    other.join();
    StopWatchdog();
    EXPECT_EQ(0, captionSet.load());
    char caption[64] = "";
    GetWindowTextA(main, caption, sizeof(caption));
    EXPECT_STREQ("set during the main thread's wait", caption);
}

namespace {

const UINT AskTheEngineMessage = WM_APP + 7;
std::atomic<int> SentHookEngineCall{-2};
HANDLE SentHookEntered;

// A program's message hook that asks the engine something when a message from one of its own
// threads (a network or loader thread telling the window of progress) arrives.
LRESULT CALLBACK HookOnSentMessage(HWND, UINT message, WPARAM, LPARAM)
{
    if (message != AskTheEngineMessage) return 0;
    SetEvent(SentHookEntered);
    SentHookEngineCall = IsWindowActive();
    return 0;
}

}  // namespace

// A thread inside an engine call (a long load), the main thread waiting for the lock in its own
// call, and a third thread sending the main window a message whose hook makes an engine call. The
// hook's call waits for the load's end and takes the lock in the main thread's place in the
// queue; once it gives the lock back, the main thread's own wait must take it, not wait on for a
// hand-off that already happened. Each screen model, with the main thread in a query and in
// PresentScreen.
TEST_F(FocusAwayTest, AHooksEngineCallWhileTheMainThreadWaitsForTheLockLeavesItsWaitFree)
{
    SentHookEntered = CreateEventA(NULL, TRUE, FALSE, NULL);
    struct Call {
        const char *name;
        std::function<int()> call;
    } calls[] = {
        {"IsWindowActive", [] { return IsWindowActive(); }},
        {"PresentScreen", [] { return PresentScreen(); }},
    };
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
        EnableBackgroundRun(1);
        SetMessageHook(HookOnSentMessage);
        HWND main = QueryMainWindow();
        for (const Call &c : calls) {
            SCOPED_TRACE(c.name);
            ResetEvent(SentHookEntered);
            SentHookEngineCall = -2;
            HANDLE inCall = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> mainQueued{false}, hookRan{false};
            MainLoop loop(Deadline, MainLoop::WakeLockWaiters);
            std::thread loader([&] {
                mainQueued = HoldTheEngineForTheMainThread(inCall);  // a call in progress
                std::thread network([&] {
                    DWORD_PTR answer;
                    SendMessageTimeoutA(main, AskTheEngineMessage, 0, 0, SMTO_NORMAL, 3 * Deadline, &answer);
                });
                hookRan = WaitForSingleObject(SentHookEntered, Deadline) == WAIT_OBJECT_0;
                LeaveApiLock();
                network.join();
            });
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inCall, Deadline));
            c.call();
            EXPECT_FALSE(loop.Rescued()) << "the main thread stayed waiting for the lock after the hook's call gave it back";
            loader.join();
            EXPECT_TRUE(mainQueued) << "the main thread never waited for the lock";
            EXPECT_TRUE(hookRan) << "the main thread's wait did not answer the sent message";
            EXPECT_EQ(1, SentHookEngineCall.load()) << "the hook's engine call";
            CloseHandle(inCall);
        }
        SetMessageHook(NULL);
        EndEngine();
    }
    CloseHandle(SentHookEntered);
}

// A program's own thread moves or sizes the main window (it follows something on the desktop)
// while another thread's call holds the lock and the main thread waits for it; the focus comes back
// in the middle of the changes. The activation must not be lost among them, or the window stays
// inactive for good: neither behind a change whose work waits for an active window, nor pushed out
// by many changes. One change or a few before it, and more than the engine keeps; with a change
// after it or none; in every screen model.
TEST_F(FocusAwayTest, TheFocusComingBackAmongManyMovesDuringAnotherThreadsCallIsNotLost)
{
    struct Case {
        const char *change;
        int before, after;
    } cases[] = {{"move", 1, 0}, {"move", 3, 1}, {"move", 20, 1}, {"size", 3, 0}, {"size", 20, 1}};
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.change) + " x" + std::to_string(c.before) + ", then x" + std::to_string(c.after));
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            HandTheFocusBackAmongChanges(c.change[0] == 's', c.before, c.after);
            EndEngine();
            CallbackEngineCall = -2;
            if (HasFatalFailure()) return;
        }
    }
}

void FocusAwayTest::HandTheFocusBackAmongChanges(bool sizes, int changesBefore, int changesAfter)
{
    CallEngineFromCallback = true;
    HWND main = QueryMainWindow();
    HANDLE handedBack = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::atomic<bool> sawDeactivation{false}, mainQueued{false};
    std::thread other([&] {
        HWND mine = MakeFocusWindow();
        sawDeactivation = AwaitPumping(Deactivated, Deadline);
        mainQueued = HoldTheEngineForTheMainThread();  // a call in progress
        RECT r;
        GetWindowRect(main, &r);
        auto change = [&](int i) {
            if (sizes)
                SetWindowPos(main, NULL, 0, 0, r.right - r.left + (i & 7), r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            else
                SetWindowPos(main, NULL, r.left + (i & 7), r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        };
        for (int i = 0; i < changesBefore; i++) change(i + 1);
        SetForegroundWindow(main);
        for (int i = 0; i < changesAfter; i++) change(i);
        LeaveApiLock();
        SetEvent(handedBack);
        DestroyWindow(mine);
    });
    MainLoop loop(2 * Deadline);
    loop.PumpUntil(handedBack, 2 * Deadline);
    EXPECT_FALSE(loop.Rescued()) << "the main thread waited on for an activation that came among the changes";
    other.join();
    CloseHandle(handedBack);
    EXPECT_TRUE(sawDeactivation);
    EXPECT_TRUE(mainQueued) << "the main thread never came back for the lock";
    EXPECT_EQ(main, GetForegroundWindow()) << "the system's account: the focus came back";
    EXPECT_EQ(1, IsWindowActive()) << "the activation that came among the changes";
    EXPECT_EQ(1, CallbackEngineCall.load()) << "the activation callback never ran";
}

namespace {

const UINT DrawNowMessage = WM_APP + 9;
HANDLE HookCallEntered;
std::atomic<bool> HookInCall{false};
std::atomic<int> HookCallResult{-2};
std::function<int()> HookCall;

// A program's message hook that draws (or pumps) when one of its threads asks it to: the call
// waits there for the window to be active again.
LRESULT CALLBACK HookCallingTheEngine(HWND, UINT message, WPARAM, LPARAM)
{
    if (message != DrawNowMessage) return 0;
    HookInCall = true;
    SetEvent(HookCallEntered);
    HookCallResult = HookCall();
    HookInCall = false;
    return 0;
}

}  // namespace

// Only the main thread's outermost wait for the focus gives up the lock. A call made inside
// ProcessMessage (here a message hook's drawing call, which waits for the focus to come back
// before it draws) keeps the lock while it waits: another thread's call must not run in the middle
// of it. The other thread's call runs once the focus is back and the hook's call has ended. Each
// screen model, with the hook drawing and with the hook pumping.
TEST_F(FocusAwayTest, ACallInsideProcessMessageThatWaitsForTheFocusKeepsOtherThreadsOut)
{
    HookCallEntered = CreateEventA(NULL, TRUE, FALSE, NULL);
    struct Call {
        const char *name;
        std::function<int()> call;
    } calls[] = {
        {"PutBox", [] { return PutBox(0, 0, 16, 16, PackColor(255, 255, 255), 1); }},
        {"ProcessMessage", [] { return ProcessMessage(); }},
    };
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (const Call &c : calls) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            HookCall = c.call;
            HookInCall = false;
            HookCallResult = -2;
            ResetEvent(HookCallEntered);
            SetMessageHook(HookCallingTheEngine);
            HWND main = QueryMainWindow();
            HANDLE otherDone = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> sawDeactivation{false}, hookEntered{false};
            std::atomic<int> callDuringHook{-1};
            std::thread other([&] {
                HWND mine = MakeFocusWindow();
                sawDeactivation = AwaitPumping(Deactivated, Deadline);
                PostMessageA(main, DrawNowMessage, 0, 0);
                hookEntered = AwaitPumping(HookCallEntered, Deadline);
                // A call let in by the hook's wait runs now; one kept out waits for the focus.
                CallThenHandTheFocusBack(main, mine, otherDone, 2000, [&] {
                    EnterApiLock();  // another thread's call
                    callDuringHook = HookInCall ? 1 : 0;
                    LeaveApiLock();
                });
            });
            MainLoop loop(2 * Deadline);
            loop.PumpUntil(otherDone, 2 * Deadline);
            EXPECT_FALSE(loop.Rescued()) << "the focus never came back to the main thread";
            other.join();
            EXPECT_TRUE(sawDeactivation) << "the other window never took the focus";
            EXPECT_TRUE(hookEntered) << "the hook never ran";
            EXPECT_EQ(0, callDuringHook.load()) << "another thread's call ran in the middle of the hook's call";
            EXPECT_EQ(0, HookCallResult.load()) << "the hook's call";
            CloseHandle(otherDone);
            SetMessageHook(NULL);
            EndEngine();
        }
    }
    CloseHandle(HookCallEntered);
}

// The program's rule for always-run: switching it on ends any wait for the focus, the wait of a
// call made inside ProcessMessage (which keeps the lock) included. Another thread's
// EnableBackgroundRun(1) while the hook's call waits: the hook's call ends, then the setter's call
// returns, while the focus stays away; another thread's call kept out until then runs after the
// hook's call, and sees the window inactive. Each screen model, with the hook drawing and with the
// hook pumping; with always-run off from the start, and switched on and off before the wait.
TEST_F(FocusAwayTest, AlwaysRunSwitchedOnEndsTheWaitOfACallInsideProcessMessage)
{
    HookCallEntered = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::function<int()> putBox = [] { return PutBox(0, 0, 16, 16, PackColor(255, 255, 255), 1); };
    std::function<int()> pump = [] { return ProcessMessage(); };
    struct Case {
        const char *name;
        std::function<int()> call;
        bool onThenOff;
    } cases[] = {
        {"PutBox", putBox, false},
        {"ProcessMessage", pump, false},
        {"PutBox, always-run on then off before the wait", putBox, true},
    };
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            HookCall = c.call;
            HookInCall = false;
            HookCallResult = -2;
            ResetEvent(HookCallEntered);
            SetMessageHook(HookCallingTheEngine);
            HWND main = QueryMainWindow();
            HANDLE otherDone = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> sawDeactivation{false}, hookEntered{false}, waited{false}, keptOut{false};
            std::atomic<bool> setReturned{false}, hookInCallAtSet{true}, focusAway{false};
            std::atomic<int> callDuringHook{-1}, activeSeen{-1};
            std::thread other([&] {
                if (c.onThenOff) {
                    EnableBackgroundRun(1);
                    EnableBackgroundRun(0);
                }
                HWND mine = MakeFocusWindow();
                sawDeactivation = AwaitPumping(Deactivated, Deadline);
                PostMessageA(main, DrawNowMessage, 0, 0);
                hookEntered = AwaitPumping(HookCallEntered, Deadline);
                HANDLE called = CreateEventA(NULL, TRUE, FALSE, NULL), set = CreateEventA(NULL, TRUE, FALSE, NULL);
                std::thread caller([&] {
                    EnterApiLock();  // another thread's call
                    callDuringHook = HookInCall ? 1 : 0;
                    LeaveApiLock();
                    activeSeen = IsWindowActive();
                    SetEvent(called);
                });
                // A call let in by the hook's wait runs now; a wait that ends by itself ends now.
                keptOut = !AwaitPumping(called, 2000);
                waited = HookInCall.load();
                std::thread setter([&] {
                    EnableBackgroundRun(1);
                    hookInCallAtSet = HookInCall.load();
                    SetEvent(set);
                });
                setReturned = AwaitPumping(set, 3 * Deadline);
                AwaitPumping(called, Deadline);
                focusAway = GetForegroundWindow() != main;
                setter.join();
                caller.join();
                CloseHandle(called);
                CloseHandle(set);
                SetEvent(otherDone);
                DestroyWindow(mine);
            });
            MainLoop loop(2 * Deadline);
            loop.PumpUntil(otherDone, 4 * Deadline, [] { return true; });
            EXPECT_FALSE(loop.Rescued()) << "always-run switched on did not end the hook's wait";
            other.join();
            EXPECT_TRUE(sawDeactivation) << "the other window never took the focus";
            EXPECT_TRUE(hookEntered) << "the hook never ran";
            EXPECT_TRUE(waited) << "the hook's call did not wait for the focus";
            EXPECT_TRUE(keptOut) << "another thread's call ran during the hook's wait";
            EXPECT_TRUE(setReturned) << "EnableBackgroundRun(1) never returned";
            EXPECT_FALSE(hookInCallAtSet) << "EnableBackgroundRun(1) returned before the hook's call ended";
            EXPECT_EQ(0, callDuringHook.load()) << "another thread's call ran in the middle of the hook's call";
            EXPECT_EQ(0, HookCallResult.load()) << "the hook's call";
            EXPECT_TRUE(focusAway) << "the system's account: the focus stayed with the other window";
            EXPECT_EQ(0, activeSeen.load()) << "IsWindowActive after the wait ended";
            EXPECT_EQ(1, IsBackgroundRunEnabled());
            CloseHandle(otherDone);
            SetMessageHook(NULL);
            EndEngine();
            if (HasFatalFailure()) return;
        }
    }
    CloseHandle(HookCallEntered);
}

namespace {

// What the window procedure was sent (WM_ACTIVATE states, as the hook sees them on arrival) and
// what the activation callback was told, in order; both run on the main thread.
std::vector<int> SentActivations, ToldActivations;

LRESULT CALLBACK HookRecordingActivations(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_ACTIVATE) SentActivations.push_back(LOWORD(wParam) != WA_INACTIVE ? 1 : 0);
    return 0;
}

int CALLBACK RecordActivation(int active, int)
{
    ToldActivations.push_back(active);
    if (!active) SetEvent(Deactivated);
    return 0;
}

std::string Joined(const std::vector<int> &states)
{
    std::string s;
    for (int v : states) s += v ? 'A' : 'D';
    return s;
}

}  // namespace

// The focus goes and comes back many times, and the window is moved among those changes, while
// another thread is inside an engine call: up to more changes than the held work has room for.
// Once the call ends the window's client area is where the system says it is (the move is not lost to the
// activations after it), the window is active, and the activation callback was told of changes
// only (never the same state twice running), ending with the active state. Each screen model;
// with few and with many changes after the move.
TEST_F(FocusAwayTest, ManyFocusChangesAndAMoveDuringAnotherThreadsCallAreNotLost)
{
    // A round is the focus taken from the window and given back, by the activation messages the
    // system sends (the display's own focus events come late and out of turn when the focus
    // really goes back and forth this often); the window stays the foreground one throughout.
    struct Case {
        int roundsBefore, roundsAfter;
    } cases[] = {{2, 1}, {3, 30}, {24, 0}, {16, 2}};
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (const Case &c : cases) {
            SCOPED_TRACE("rounds " + std::to_string(c.roundsBefore) + " then " + std::to_string(c.roundsAfter));
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            ToldActivations.clear();
            SentActivations.clear();
            SetActivateCallback(RecordActivation, 0);
            SetMessageHook(HookRecordingActivations);
            HWND main = QueryMainWindow();
            HANDLE handedBack = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> mainQueued{false};
            RECT before = {};
            GetWindowRect(main, &before);
            std::thread other([&] {
                mainQueued = HoldTheEngineForTheMainThread();  // a call in progress
                auto round = [&] {
                    SendMessageA(main, WM_ACTIVATE, WA_INACTIVE, 0);
                    SendMessageA(main, WM_ACTIVATE, WA_ACTIVE, 0);
                };
                for (int i = 0; i < c.roundsBefore; i++) round();
                SetWindowPos(main, NULL, before.left + 37, before.top + 23, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                for (int i = 0; i < c.roundsAfter; i++) round();
                LeaveApiLock();
                SetEvent(handedBack);
            });
            MainLoop loop(2 * Deadline);
            loop.PumpUntil(handedBack, 2 * Deadline);
            EXPECT_FALSE(loop.Rescued()) << "the main thread waited on for an activation it lost";
            other.join();
            CloseHandle(handedBack);
            EXPECT_TRUE(mainQueued) << "the main thread never came back for the lock";
            EXPECT_EQ(main, GetForegroundWindow()) << "the system's account: the window kept the focus";
            EXPECT_EQ(1, IsWindowActive());
            ExpectTheSystemsClientArea(main, false);
            // The window was active before: the callback's first news is the focus going.
            std::string told = "A" + Joined(ToldActivations), sent = Joined(SentActivations);
            EXPECT_EQ(std::string::npos, told.find("AA")) << "active, then told " << told << ", sent " << sent;
            EXPECT_EQ(std::string::npos, told.find("DD")) << "active, then told " << told << ", sent " << sent;
            EXPECT_EQ('A', told.empty() ? '-' : told.back()) << "told " << told << ", sent " << sent;
            SetMessageHook(NULL);
            EndEngine();
            if (HasFatalFailure()) return;
        }
    }
}

// Window events that come while another thread is inside an engine call and the main thread waits
// for the lock: the window minimised and restored, a display change with a size change, always-run
// switched while an activation waits, and a close. Once the call ends the engine's account agrees
// with the system's: the client area where the system has it, the activation state as last told,
// drawing that works. A close waits for the call's end, since the call may go on drawing (a window
// destroyed under it brought Direct3D down at the engine's end), then ends the program. Each screen
// model.
namespace {

std::atomic<int> WindowInTheCall{-1};

// Size messages of more kinds than the held work has room for, each with the window's own client
// size: a kind replaces only one of its own kind, so the list fills and its oldest entries go.
void SendSizesOfManyKinds(HWND main)
{
    RECT client;
    GetClientRect(main, &client);
    for (WPARAM kind = 0; kind < 40; kind++) {
        if (kind == SIZE_MAXIMIZED || kind == SIZE_MINIMIZED) continue;
        SendMessageA(main, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
    }
}

}  // namespace

void FocusAwayTest::WindowEventsDuringAnotherThreadsCall(ScreenModel model)
{
    WindowInTheCall = -1;
    enum Ending { Running, RunningInactive, Closed, CloseAsked };
    struct Case {
        const char *name;
        std::function<void(HWND)> events;
        Ending ending;
        bool everyActivationTold = true;  // fewer activations than the held work has room for
    } cases[] = {
        {"minimise, then restore", [](HWND main) {
             ShowWindow(main, SW_MINIMIZE);
             ShowWindow(main, SW_RESTORE);
         }, Running},
        {"minimise, restore, then more sizes than there is room for", [](HWND main) {
             ShowWindow(main, SW_MINIMIZE);
             ShowWindow(main, SW_RESTORE);
             SendSizesOfManyKinds(main);
         }, Running},
        {"the window scale doubled in the call, then a size change", [](HWND main) {
             SetWindowScale(2.0);
             RECT r;
             GetWindowRect(main, &r);
             SetWindowPos(main, NULL, 0, 0, r.right - r.left + 8, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
         }, Running},
        {"display change, then a size change", [](HWND main) {
             int width = 0, height = 0, bits = 0;
             QueryDesktopMode(&width, &height, &bits);
             SendMessageA(main, WM_DISPLAYCHANGE, bits, MAKELPARAM(width, height));
             RECT r;
             GetWindowRect(main, &r);
             SetWindowPos(main, NULL, 0, 0, r.right - r.left + 8, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
         }, Running},
        {"focus lost, always-run on, off and on", [](HWND main) {
             SendMessageA(main, WM_ACTIVATE, WA_INACTIVE, 0);
             EnableBackgroundRun(1);
             EnableBackgroundRun(0);
             EnableBackgroundRun(1);
         }, RunningInactive},
        {"focus lost, always-run on, focus back, always-run off", [](HWND main) {
             SendMessageA(main, WM_ACTIVATE, WA_INACTIVE, 0);
             EnableBackgroundRun(1);
             SendMessageA(main, WM_ACTIVATE, WA_ACTIVE, 0);
             EnableBackgroundRun(0);
         }, Running},
        {"close, then drawing in the call", [](HWND main) {
             SendMessageA(main, WM_CLOSE, 0, 0);
             WindowInTheCall = IsWindow(main) ? 1 : 0;
             PutBox(0, 0, 16, 16, PackColor(255, 255, 255), 1);
             PresentScreen();
         }, Closed},
        {"close with the window kept on close", [](HWND main) {
             DestroyWindowOnClose(0);
             SendMessageA(main, WM_CLOSE, 0, 0);
         }, CloseAsked},
        {"close, then more sizes than the held work has room for", [](HWND main) {
             SendMessageA(main, WM_CLOSE, 0, 0);
             SendSizesOfManyKinds(main);
             WindowInTheCall = IsWindow(main) ? 1 : 0;
         }, Closed},
        {"focus rounds, a close, then more sizes than there is room for", [](HWND main) {
             for (int i = 0; i < 3; i++) {
                 SendMessageA(main, WM_ACTIVATE, WA_INACTIVE, 0);
                 SendMessageA(main, WM_ACTIVATE, WA_ACTIVE, 0);
             }
             SendMessageA(main, WM_CLOSE, 0, 0);
             SendSizesOfManyKinds(main);
             WindowInTheCall = IsWindow(main) ? 1 : 0;
         }, Closed},
        {"closes of more kinds than the held work has room for", [](HWND main) {
             for (WPARAM kind = 0; kind < 40; kind++) SendMessageA(main, WM_CLOSE, kind, 0);
             WindowInTheCall = IsWindow(main) ? 1 : 0;
         }, Closed},
        {"a move, then more sizes than there is room for", [](HWND main) {
             RECT r;
             GetWindowRect(main, &r);
             SetWindowPos(main, NULL, r.left + 24, r.top + 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
             SendSizesOfManyKinds(main);
         }, Running},
        {"focus rounds past the room with a move and a size among them, then closes of many kinds kept on close",
         [](HWND main) {
             DestroyWindowOnClose(0);
             for (int i = 0; i < 24; i++) {
                 SendMessageA(main, WM_ACTIVATE, WA_INACTIVE, 0);
                 SendMessageA(main, WM_ACTIVATE, WA_ACTIVE, 0);
                 RECT r;
                 GetWindowRect(main, &r);
                 if (i == 5) SetWindowPos(main, NULL, r.left + 24, r.top + 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                 if (i == 11)
                     SetWindowPos(main, NULL, 0, 0, r.right - r.left + 8, r.bottom - r.top + 8,
                                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
             }
             for (WPARAM kind = 0; kind < 40; kind++) SendMessageA(main, WM_CLOSE, kind, 0);
         }, CloseAsked, false},
        {"close kept on close, then more sizes than there is room for", [](HWND main) {
             DestroyWindowOnClose(0);
             SendMessageA(main, WM_CLOSE, 0, 0);
             SendSizesOfManyKinds(main);
         }, CloseAsked},
        {"a move, then display changes of more depths than there is room for", [](HWND main) {
             RECT r;
             GetWindowRect(main, &r);
             SetWindowPos(main, NULL, r.left + 24, r.top + 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
             int width = 0, height = 0, bits = 0;
             QueryDesktopMode(&width, &height, &bits);
             // The desktop's size at depths the engine goes on with (8 and 24 end it).
             for (WPARAM depth = 9; depth < 40; depth++)
                 if (depth != 24) SendMessageA(main, WM_DISPLAYCHANGE, depth, MAKELPARAM(width, height));
         }, Running},
        {"a move and a size in one change", [](HWND main) {
             RECT r;
             GetWindowRect(main, &r);
             SetWindowPos(main, NULL, r.left + 24, r.top + 16, r.right - r.left + 8, r.bottom - r.top + 8,
                          SWP_NOZORDER | SWP_NOACTIVATE);
         }, Running},
    };
    {
        SCOPED_TRACE(ModelNames[model]);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            ToldActivations.clear();
            SentActivations.clear();
            SetActivateCallback(RecordActivation, 0);
            SetMessageHook(HookRecordingActivations);
            HWND main = QueryMainWindow();
            HANDLE handedBack = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> mainQueued{false};
            std::thread other([&] {
                mainQueued = HoldTheEngineForTheMainThread();  // a call in progress
                c.events(main);
                LeaveApiLock();
                SetEvent(handedBack);
            });
            MainLoop loop(2 * Deadline);
            int pumped = loop.PumpUntil(handedBack, 2 * Deadline, [] { return true; });
            // A few more turns take what the events left in the queue.
            for (int i = 0; i < 20 && pumped == 0; i++) pumped = ProcessMessage();
            EXPECT_FALSE(loop.Rescued()) << "the main thread waited on for an activation";
            other.join();
            CloseHandle(handedBack);
            EXPECT_TRUE(mainQueued) << "the main thread never came back for the lock";
            std::string told = Joined(ToldActivations), sent = Joined(SentActivations);
            if (c.ending == Closed) {
                EXPECT_EQ(-1, pumped) << "ProcessMessage after the close";
                EXPECT_FALSE(IsWindow(main)) << "the system's account: the window is gone";
                EXPECT_EQ(1, WindowInTheCall.load()) << "the system's account: the window stayed to the call's end";
            } else {
                if (c.ending == CloseAsked) EXPECT_EQ(1, TakeCloseRequest(1)) << "the close asked for";
                EXPECT_EQ(0, pumped);
                EXPECT_FALSE(IsIconic(main));
                ExpectTheSystemsClientArea(main);
                int active = c.ending == RunningInactive ? 0 : 1;
                EXPECT_EQ(active, IsWindowActive()) << "told " << told;
                // Few events: each activation the system sent is told, in its order.
                if (c.everyActivationTold) EXPECT_EQ(sent, told) << "the activations sent, and those told";
                if (!told.empty()) EXPECT_EQ(active ? 'A' : 'D', told.back()) << "told " << told;
                EXPECT_EQ(0, PutBox(0, 0, 16, 16, PackColor(255, 255, 255), 1)) << "drawing afterwards";
                EXPECT_EQ(c.ending == RunningInactive ? 1 : 0, IsBackgroundRunEnabled());
            }
            SetMessageHook(NULL);
            EndEngine();
            if (HasFatalFailure()) return;
        }
    }
}

// A test a screen model, so that each fits its limit on a busy machine (every case starts the
// engine, and a display change resets DirectDraw).
TEST_F(FocusAwayTest, WindowEventsDuringAnotherThreadsCallAreHandledAfterItInMemoryImages)
{
    WindowEventsDuringAnotherThreadsCall(MemoryImages);
}

TEST_F(FocusAwayTest, WindowEventsDuringAnotherThreadsCallAreHandledAfterItOnSurfaces)
{
    WindowEventsDuringAnotherThreadsCall(Surfaces);
}

TEST_F(FocusAwayTest, WindowEventsDuringAnotherThreadsCallAreHandledAfterItInDirect3D)
{
    WindowEventsDuringAnotherThreadsCall(Direct3D);
}

namespace {

std::atomic<int> HookEndedFocusAway{-1};

// The drawing hook above, noting at its call's end whether the focus was still away by the
// system's account.
LRESULT CALLBACK HookCallingTheEngineNoting(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message != DrawNowMessage) return 0;
    HookInCall = true;
    SetEvent(HookCallEntered);
    HookCallResult = HookCall();
    HookEndedFocusAway = GetForegroundWindow() != window ? 1 : 0;
    HookInCall = false;
    return 0;
}

}  // namespace

// Always-run switched by two of the program's threads while a hook's drawing call waits for the
// focus (a wait that keeps the lock): a switch on ends the wait, also when a switch off follows
// at once or waits beside it, and a switch off made after the switch on returned is the setting
// left; a switch off alone leaves the wait to the focus's return. Each screen model.
TEST_F(FocusAwayTest, AlwaysRunSwitchedOnAndOffByTwoThreadsDuringAHooksWait)
{
    HookCallEntered = CreateEventA(NULL, TRUE, FALSE, NULL);
    // The first call is made; the second once the first has returned, or (both waiting) once a
    // thread waits for the lock: the engine's pump thread may be that one, so which of two
    // waiting calls takes the lock last is not known then.
    struct Case {
        const char *name;
        int first, second;  // -1: no second call
        bool afterReturn;   // the second call once the first returned
        bool waitEnds;      // the hook's wait ends with the focus away
        int left;           // the setting afterwards; -1: either call's
    } cases[] = {
        {"on, then off at once", 1, 0, true, true, 0},
        {"off, and on beside it", 0, 1, false, true, -1},
        {"on, and off beside it", 1, 0, false, true, -1},
        {"off alone", 0, -1, false, false, 0},
        {"on and on", 1, 1, false, true, 1},
    };
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            HookCall = [] { return PutBox(0, 0, 16, 16, PackColor(255, 255, 255), 1); };
            HookInCall = false;
            HookCallResult = -2;
            HookEndedFocusAway = -1;
            ResetEvent(HookCallEntered);
            SetMessageHook(HookCallingTheEngineNoting);
            HWND main = QueryMainWindow();
            HANDLE otherDone = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> sawDeactivation{false}, hookEntered{false}, setsReturned{false}, keptWaiting{false};
            std::thread other([&] {
                HWND mine = MakeFocusWindow();
                sawDeactivation = AwaitPumping(Deactivated, Deadline);
                PostMessageA(main, DrawNowMessage, 0, 0);
                hookEntered = AwaitPumping(HookCallEntered, Deadline);
                HANDLE firstDone = CreateEventA(NULL, TRUE, FALSE, NULL), secondDone = CreateEventA(NULL, TRUE, FALSE, NULL);
                std::thread first([&] {
                    EnableBackgroundRun(c.first);
                    SetEvent(firstDone);
                });
                DWORD start = GetTickCount();
                if (c.afterReturn) AwaitPumping(firstDone, 3 * Deadline);
                while (GetApiLockWaiterCount() < 1 && WaitForSingleObject(firstDone, 0) != WAIT_OBJECT_0 &&
                       GetTickCount() - start < Deadline)
                    Sleep(1);
                std::thread second([&] {
                    if (c.second >= 0) EnableBackgroundRun(c.second);
                    SetEvent(secondDone);
                });
                if (!c.waitEnds) keptWaiting = !AwaitPumping(firstDone, 2000) && HookInCall.load();
                // A wait that ends for always-run ends before the focus comes back.
                if (c.waitEnds) AwaitPumping(firstDone, 3 * Deadline);
                SetForegroundWindow(main);
                bool a = AwaitPumping(firstDone, 3 * Deadline), b = AwaitPumping(secondDone, 3 * Deadline);
                setsReturned = a && b;
                first.join();
                second.join();
                CloseHandle(firstDone);
                CloseHandle(secondDone);
                SetEvent(otherDone);
                DestroyWindow(mine);
            });
            MainLoop loop(3 * Deadline);
            loop.PumpUntil(otherDone, 4 * Deadline, [] { return IsWindowActive() == 1 || IsBackgroundRunEnabled(); });
            EXPECT_FALSE(loop.Rescued()) << "the wait for the focus never ended";
            other.join();
            EXPECT_TRUE(sawDeactivation) << "the other window never took the focus";
            EXPECT_TRUE(hookEntered) << "the hook never ran";
            EXPECT_TRUE(setsReturned) << "an EnableBackgroundRun call never returned";
            EXPECT_EQ(0, HookCallResult.load()) << "the hook's call";
            if (c.waitEnds)
                EXPECT_EQ(1, HookEndedFocusAway.load()) << "the system's account: the hook's call ended with the focus away";
            else {
                EXPECT_TRUE(keptWaiting) << "EnableBackgroundRun(0) ended the hook's wait";
                EXPECT_EQ(0, HookEndedFocusAway.load()) << "the system's account: the hook's call ended with the focus back";
            }
            if (c.left >= 0) EXPECT_EQ(c.left, IsBackgroundRunEnabled()) << "the setting of the last call";
            CloseHandle(otherDone);
            SetMessageHook(NULL);
            EndEngine();
            if (HasFatalFailure()) return;
        }
    }
    CloseHandle(HookCallEntered);
}

// A close sent during another thread's call while the main thread waits for the lock in the
// engine's end call: the window stays to the call's end, then the end call ends the program,
// closing the window whether the program keeps it on close or not. Each screen model.
TEST_F(FocusAwayTest, ACloseHeldWhileTheMainThreadEndsTheEngine)
{
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (int keep : {0, 1}) {
            SCOPED_TRACE(keep ? "kept on close" : "destroyed on close");
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            DestroyWindowOnClose(keep ? 0 : 1);
            HWND main = QueryMainWindow();
            std::atomic<int> windowInTheCall{-1};
            HANDLE inCall = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::thread other([&] {
                EnterApiLock();  // a call in progress
                SetEvent(inCall);
                // The main thread answers the close only inside the end call's wait for the lock.
                SendMessageA(main, WM_CLOSE, 0, 0);
                windowInTheCall = IsWindow(main) ? 1 : 0;
                PutBox(0, 0, 16, 16, PackColor(255, 255, 255), 1);
                LeaveApiLock();
            });
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inCall, Deadline)) << "the other thread's call never began";
            EXPECT_EQ(0, ShutdownEngine());
            other.join();
            CloseHandle(inCall);
            EXPECT_EQ(1, windowInTheCall.load()) << "the system's account: the window stayed to the call's end";
            EXPECT_FALSE(IsWindow(main)) << "the system's account: the window is gone after the end call";
            DisposeApiLock();
            ClearEngineState();
            if (HasFatalFailure()) return;
        }
    }
}

// A program's thread sizes the main window while the focus is away (always-run off), then makes
// an engine call. The size's work (the window fitted to the engine's screen) needs no active
// window: the call returns while the focus is still away, by the system's account, and the client
// area the engine reports is the system's. Also with the size held during another thread's call,
// at window scales other than 1 (the client area is the screen's size times the scale, by the
// system's account, and the engine's record of it is in the system's terms) and with a menu bar
// (the client area begins below it). Each screen model.
TEST_F(FocusAwayTest, ASizeWithTheFocusAwayLeavesOtherThreadsCallsGoing)
{
    struct Case {
        const char *name;
        int wider, taller;
        bool held;  // sent while the program's thread holds the lock
        double scale;
        bool menu;  // a menu bar: the client area is smaller than the window's frame leaves
    } cases[] = {
        {"wider", 8, 0, false, 1.0, false},
        {"taller", 0, 8, false, 1.0, false},
        {"wider, during the thread's call", 8, 0, true, 1.0, false},
        {"taller, at one and a half times the screen", 0, 8, false, 1.5, false},
        {"wider, during the thread's call, at twice the screen", 8, 0, true, 2.0, false},
        {"taller, with a menu bar", 0, 8, false, 1.0, true},
        {"wider, during the thread's call, with a menu bar, at one and a half", 8, 0, true, 1.5, true},
    };
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            HWND main = QueryMainWindow();
            if (c.scale != 1.0) SetWindowScale(c.scale);
            if (c.menu) {
                ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "entry"));
                ASSERT_NE((HMENU)NULL, GetMenu(main)) << "the menu bar is not on the window";
            }
            // The window's own moves and sizes from the above are over before the focus goes.
            for (int i = 0; i < 5; i++) ProcessMessage();
            ASSERT_EQ(1, IsWindowActive());
            HANDLE otherDone = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> sawDeactivation{false}, returnedAway{false};
            std::atomic<int> activeSeen{-2};
            std::thread other([&] {
                HWND mine = MakeFocusWindow();
                sawDeactivation = AwaitPumping(Deactivated, Deadline);
                // A call kept waiting for the focus returns once it is back.
                CallThenHandTheFocusBack(main, mine, otherDone, Deadline, [&] {
                    if (c.held) HoldTheEngineForTheMainThread();  // a call in progress
                    RECT r;
                    GetWindowRect(main, &r);
                    SetWindowPos(main, NULL, 0, 0, r.right - r.left + c.wider, r.bottom - r.top + c.taller,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                    if (c.held) LeaveApiLock();
                    activeSeen = IsWindowActive();
                    returnedAway = GetForegroundWindow() != main;
                });
            });
            MainLoop loop(4 * Deadline);
            loop.PumpUntil(otherDone, 4 * Deadline);
            EXPECT_FALSE(loop.Rescued()) << "the focus never came back to the main thread";
            other.join();
            CloseHandle(otherDone);
            EXPECT_TRUE(sawDeactivation) << "the other window never took the focus";
            EXPECT_TRUE(returnedAway) << "the program's call waited for the focus to come back";
            EXPECT_EQ(0, activeSeen.load()) << "IsWindowActive with the focus away";
            ExpectTheSystemsClientArea(main);
            RECT client;
            GetClientRect(main, &client);
            EXPECT_EQ((int)(320 * c.scale), client.right) << "the client width, screen width times the scale";
            EXPECT_EQ((int)(240 * c.scale), client.bottom) << "the client height, screen height times the scale";
            EndEngine();
            if (HasFatalFailure()) return;
        }
    }
}

// The window moved and sized in one change while no other thread's call holds the lock, by the
// main thread and by another thread (the main thread in its loop): the fit that follows sets the
// size back without a move, and the client area the engine reports is the system's. Each screen
// model.
TEST_F(FocusAwayTest, AMoveAndASizeInOneChangeLeaveTheClientAreaWhereTheSystemHasIt)
{
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (bool byAnotherThread : {false, true}) {
            SCOPED_TRACE(byAnotherThread ? "by another thread" : "by the main thread");
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            HWND main = QueryMainWindow();
            auto change = [main] {
                RECT r;
                GetWindowRect(main, &r);
                SetWindowPos(main, NULL, r.left + 24, r.top + 16, r.right - r.left + 8, r.bottom - r.top + 8,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            };
            if (byAnotherThread) {
                std::atomic<bool> done{false};
                std::thread other([&] {
                    change();
                    done = true;
                });
                for (DWORD start = GetTickCount(); !done && GetTickCount() - start < Deadline;) ProcessMessage();
                other.join();
            } else {
                change();
            }
            ProcessMessage();
            ExpectTheSystemsClientArea(main);
            EndEngine();
            if (HasFatalFailure()) return;
        }
    }
}

namespace {

// The main thread's call made from a message hook: the hook runs in the main loop's pump while
// that waits for the focus, as a program's call made from its window's messages does.
const UINT ScaleNowMessage = WM_APP + 10;
std::function<void()> ScaleCall;

LRESULT CALLBACK HookSettingTheScale(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == ScaleNowMessage && ScaleCall) ScaleCall();
    return 0;
}

}  // namespace

// The program sets the window scale while the focus is away (always-run off), from a hook on the
// main thread, whose pump waits for the focus, or from another of its threads, with the window at
// a start position so that only its size changes; with and without a menu bar (a client area
// smaller than the window). Nothing moved: the size's work needs no active window, and the call
// returns before the focus is handed back (the restyle then makes the window active itself); the
// client area is the screen's size times the scale, where the system has it. Each screen model.
TEST_F(FocusAwayTest, AScaleSetWithTheFocusAwayWaitsForNothingWhenTheWindowStaysPut)
{
    const int startX = 16, startY = 24;
    struct Case {
        const char *name;
        double scale;
        bool menu, byMainThread;
    } cases[] = {
        {"doubled, by the main thread", 2.0, false, true},
        {"one and a half, by the main thread, with a menu bar", 1.5, true, true},
        {"doubled, by another thread", 2.0, false, false},
        {"one and a half, by another thread, with a menu bar", 1.5, true, false},
    };
    for (ScreenModel model : {MemoryImages, Surfaces, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ChooseStartPosition(startX, startY);
            ASSERT_TRUE(StartActive(model)) << "the window never had the focus, or the model did not start";
            HWND main = QueryMainWindow();
            if (c.menu) {
                ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "entry"));
                ProcessMessage();
                ASSERT_NE((HMENU)NULL, GetMenu(main)) << "the menu bar is not on the window";
            }
            RECT before;
            GetWindowRect(main, &before);
            HANDLE called = CreateEventA(NULL, TRUE, FALSE, NULL), otherDone = CreateEventA(NULL, TRUE, FALSE, NULL);
            std::atomic<bool> sawDeactivation{false}, calledBeforeHandBack{false};
            std::atomic<int> result{-2};
            ScaleCall = [&] {
                result = SetWindowScale(c.scale);
                SetEvent(called);
            };
            SetMessageHook(HookSettingTheScale);
            std::thread other([&] {
                HWND mine = MakeFocusWindow();
                sawDeactivation = AwaitPumping(Deactivated, Deadline);
                std::thread program;
                if (c.byMainThread)
                    PostMessageA(main, ScaleNowMessage, 0, 0);
                else
                    program = std::thread(ScaleCall);
                // A call kept waiting for the focus returns once it is back.
                calledBeforeHandBack = AwaitPumping(called, Deadline);
                SetForegroundWindow(main);
                AwaitPumping(called, Deadline);
                if (program.joinable()) program.join();
                SetEvent(otherDone);
                DestroyWindow(mine);
            });
            MainLoop loop(4 * Deadline);
            loop.PumpUntil(otherDone, 4 * Deadline);
            EXPECT_FALSE(loop.Rescued()) << "the focus never came back to the main thread";
            other.join();
            SetMessageHook(NULL);
            ScaleCall = nullptr;
            CloseHandle(called);
            CloseHandle(otherDone);
            EXPECT_TRUE(sawDeactivation) << "the other window never took the focus";
            EXPECT_EQ(0, result.load());
            EXPECT_TRUE(calledBeforeHandBack) << "SetWindowScale waited for the focus to come back";
            RECT after, client;
            GetWindowRect(main, &after);
            GetClientRect(main, &client);
            EXPECT_EQ(before.left, after.left) << "the window moved";
            EXPECT_EQ(before.top, after.top) << "the window moved";
            EXPECT_EQ((int)(320 * c.scale), client.right) << "the client width, screen width times the scale";
            EXPECT_EQ((int)(240 * c.scale), client.bottom) << "the client height, screen height times the scale";
            ExpectTheSystemsClientArea(main);
            EndEngine();
            if (HasFatalFailure()) return;
        }
    }
}

