// A program's other threads while its window waits for the focus: a window of another thread
// takes the focus, the main thread's ProcessMessage waits for it to come back, and the other
// thread's engine calls must go on meanwhile.
#include "win_fixture.h"
#include "core/engine.h"
#include "core/window_state.h"
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Generous: these end a call that never returns, they time nothing.
const DWORD Deadline = 60000;

HANDLE Deactivated, Reactivated;
int CALLBACK NoteActivation(int active, int)
{
    SetEvent(active ? Reactivated : Deactivated);
    return 0;
}

// A plain window of the calling thread, shown and given the focus.
HWND MakeFocusWindow()
{
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "FocusTakerWindow";
        atom = RegisterClassA(&wc);
    }
    HWND w = CreateWindowExA(0, "FocusTakerWindow", "focus taker", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 160,
                             120, NULL, NULL, GetModuleHandleA(NULL), NULL);
    SetForegroundWindow(w);
    SetActiveWindow(w);
    SetFocus(w);
    return w;
}

// Waits for `event` while handling the calling thread's window messages.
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

// How the focus taker ends the main thread's wait once its own calls are done.
enum class Ending { AlwaysRunOn, FocusBack };

struct FocusTaker {
    Ending How;
    HWND Main = NULL;
    HANDLE CallsDone = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE Ended = CreateEventA(NULL, TRUE, FALSE, NULL);     // the wait's end is asked for
    HANDLE Finish = CreateEventA(NULL, TRUE, FALSE, NULL);    // the main thread has checked
    std::atomic<bool> SawDeactivation{false};
    std::atomic<bool> MainWasWaiting{false};
    std::atomic<int> ActiveSeen{-2};
    std::atomic<HWND> MainSeen{NULL};
    std::atomic<int> CaptionSet{-2};
    const char *Caption = "caption set while away";
    std::atomic<bool> *MainInCall = nullptr;

    ~FocusTaker()
    {
        CloseHandle(CallsDone);
        CloseHandle(Ended);
        CloseHandle(Finish);
    }

    void Run()
    {
        HWND mine = MakeFocusWindow();
        SawDeactivation = AwaitPumping(Deactivated, Deadline);
        if (SawDeactivation) {
            // The calls a focus-taking thread makes before it hands the focus back.
            MainSeen = QueryMainWindow();
            ActiveSeen = IsWindowActive();
            // A call that sends to the main window, which the waiting main thread must answer.
            CaptionSet = SetWindowCaption(Caption);
            MainWasWaiting = MainInCall->load();
        }
        SetEvent(CallsDone);
        if (How == Ending::AlwaysRunOn) {
            EnableBackgroundRun(1);
            SetEvent(Ended);
            AwaitPumping(Finish, Deadline);
            SetForegroundWindow(Main);
        } else {
            SetForegroundWindow(Main);
            SetEvent(Ended);
            AwaitPumping(Finish, Deadline);
        }
        DestroyWindow(mine);
    }
};

class FocusWaitTest : public EngineWindowTest {
protected:
    void SetUp() override
    {
        EngineWindowTest::SetUp();
        Deactivated = CreateEventA(NULL, FALSE, FALSE, NULL);
        Reactivated = CreateEventA(NULL, FALSE, FALSE, NULL);
    }
    void TearDown() override
    {
        EngineWindowTest::TearDown();
        CloseHandle(Deactivated);
        CloseHandle(Reactivated);
    }

    // Starts a window with always-run off and pumps until it has the focus.
    bool StartActive()
    {
        SetScreenMode(320, 240, 16, 60);
        ChangeWindowMode(1);
        EnableBackgroundRun(0);
        if (InitializeEngine() != 0) return false;
        SetForegroundWindow(QueryMainWindow());
        DWORD start = GetTickCount();
        while (IsWindowActive() != 1 && GetTickCount() - start < Deadline) {
            ProcessMessage();
            Sleep(1);
        }
        SetActivateCallback(NoteActivation, 0);
        return IsWindowActive() == 1;
    }

    // The main thread pumps as a program's loop does until the focus taker has asked for the
    // wait's end. A rescue frees a main thread whose wait held the taker's calls (a call that
    // never came back), so that the test reports it instead of hanging.
    void RunWhileFocusIsAway(FocusTaker &taker)
    {
        std::atomic<bool> inCall{false};
        std::atomic<bool> rescued{false};
        taker.MainInCall = &inCall;
        taker.Main = QueryMainWindow();
        std::thread rescue([&] {
            if (WaitForSingleObject(taker.CallsDone, Deadline) == WAIT_OBJECT_0) return;
            rescued = true;
            InterlockedExchange(&Wnd.Active, 1);
        });
        std::thread other([&] { taker.Run(); });
        DWORD start = GetTickCount();
        while (WaitForSingleObject(taker.Ended, 0) != WAIT_OBJECT_0 && GetTickCount() - start < 2 * Deadline) {
            inCall = true;
            ProcessMessage();
            inCall = false;
        }
        rescue.join();
        EXPECT_TRUE(taker.SawDeactivation) << "the other window never took the focus";
        EXPECT_FALSE(rescued) << "the other thread's calls waited for the main thread's wait to end";
        EXPECT_TRUE(taker.MainWasWaiting) << "the calls did not run during the main thread's wait";
        EXPECT_EQ(taker.Main, taker.MainSeen.load());
        EXPECT_EQ(0, taker.ActiveSeen.load()) << "IsWindowActive during the wait";
        EXPECT_EQ(0, taker.CaptionSet.load()) << "SetWindowCaption during the wait";
        char caption[64] = "";
        GetWindowTextA(taker.Main, caption, sizeof(caption));
        EXPECT_STREQ(taker.Caption, caption) << "the window's caption as the system has it";
        Checks(taker);
        SetEvent(taker.Finish);
        other.join();
    }
    std::function<void(FocusTaker &)> Checks = [](FocusTaker &) {};
};

}  // namespace

TEST_F(FocusWaitTest, AlwaysRunSwitchedOnByAnotherThreadEndsTheWaitWhileTheWindowIsInactive)
{
    ASSERT_TRUE(StartActive()) << "the window never had the focus";
    FocusTaker taker{Ending::AlwaysRunOn};
    Checks = [](FocusTaker &) {
        // The loop ended with the other window still holding the focus: always-run ended the wait.
        EXPECT_EQ(0, IsWindowActive());
        EXPECT_EQ(1, IsBackgroundRunEnabled());
        EXPECT_EQ(0, ProcessMessage()) << "an inactive window with always-run on does not wait";
    };
    RunWhileFocusIsAway(taker);
}

TEST_F(FocusWaitTest, AThreadThatTookTheFocusQueriesTheEngineAndHandsTheFocusBack)
{
    ASSERT_TRUE(StartActive()) << "the window never had the focus";
    FocusTaker taker{Ending::FocusBack};
    Checks = [](FocusTaker &) {
        EXPECT_EQ(1, IsWindowActive()) << "the wait ended with the focus back";
        EXPECT_EQ(0, IsBackgroundRunEnabled());
    };
    RunWhileFocusIsAway(taker);
}
