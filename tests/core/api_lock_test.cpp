#include <gtest/gtest.h>
#include "core/api_lock.h"
#include "support/process_handles.h"
#include <windows.h>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every wait of these tests is bounded: a lost hand-off leaves a thread waiting for ever, and the
// test then fails instead of hanging. The bound only stops that hang; a busy machine may hold a
// new thread back for seconds before it queues.
const DWORD HangBound = 60000;

// Polls until the condition holds; false when it still does not after HangBound.
template <typename F> bool WaitUntil(F condition)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= HangBound) return condition();
        Sleep(1);
    }
    return true;
}

// Polls until the lock's queue holds n waiters.
bool WaitForWaiters(int n)
{
    return WaitUntil([n] { return GetApiLockWaiterCount() == n; });
}

// Fails the test and ends the process, whose threads may be waiting for ever, unless ok.
void Require(bool ok, const char *what)
{
    if (ok) return;
    ADD_FAILURE() << what;
    fflush(stdout);
    ExitProcess(1);
}

struct Recorder {
    std::mutex m;
    std::vector<int> order;
    void Add(int who) { std::lock_guard<std::mutex> g(m); order.push_back(who); }
};

class ApiLockTest : public ::testing::Test {
protected:
    void TearDown() override { SetApiLockQueueLimit(API_LOCK_QUEUE_SIZE); }
};

TEST_F(ApiLockTest, OnlyTheLastOfNestedLeavesFreesTheLock)
{
    std::atomic<int> got{0};
    EnterApiLock();
    EnterApiLock();
    EnterApiLock();
    std::thread b([&] { EnterApiLock(); got = 1; LeaveApiLock(); });
    ASSERT_TRUE(WaitForWaiters(1));
    LeaveApiLock();
    LeaveApiLock();
    Sleep(50);
    EXPECT_EQ(got.load(), 0) << "the lock was handed on before the third leave";
    LeaveApiLock();
    b.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_EQ(GetApiLockWaiterCount(), 0);
}

TEST_F(ApiLockTest, ReleasingOwnerQueuesBehindAWaiter)
{
    Recorder rec;
    EnterApiLock();
    std::thread b([&] { EnterApiLock(); rec.Add(2); LeaveApiLock(); });
    ASSERT_TRUE(WaitForWaiters(1));
    LeaveApiLock();
    EnterApiLock();  // the lock is free but B waits: we queue behind it
    rec.Add(1);
    LeaveApiLock();
    b.join();
    ASSERT_EQ(rec.order.size(), 2u);
    EXPECT_EQ(rec.order[0], 2) << "the waiting thread must get the lock first";
    EXPECT_EQ(rec.order[1], 1);
}

TEST_F(ApiLockTest, WaitersAreServedInArrivalOrder)
{
    Recorder rec;
    EnterApiLock();
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++) {
        threads.emplace_back([&, i] { EnterApiLock(); rec.Add(i); LeaveApiLock(); });
        ASSERT_TRUE(WaitForWaiters(i + 1));
    }
    LeaveApiLock();
    for (auto &t : threads) t.join();
    EXPECT_EQ(rec.order, (std::vector<int>{0, 1, 2}));
}

TEST_F(ApiLockTest, FullQueueIsWaitedOutThenJoined)
{
    SetApiLockQueueLimit(2);
    Recorder rec;
    EnterApiLock();
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; i++) {
        threads.emplace_back([&, i] { EnterApiLock(); rec.Add(i); Sleep(20); LeaveApiLock(); });
        ASSERT_TRUE(WaitForWaiters(i + 1));
    }
    threads.emplace_back([&] { EnterApiLock(); rec.Add(2); LeaveApiLock(); });
    Sleep(50);
    EXPECT_EQ(GetApiLockWaiterCount(), 2) << "a thread joined a full queue";
    LeaveApiLock();
    for (auto &t : threads) t.join();
    ASSERT_EQ(rec.order.size(), 3u);
    EXPECT_EQ(rec.order[2], 2) << "the thread that found the queue full must come last";
    EXPECT_EQ(GetApiLockWaiterCount(), 0);
}

TEST_F(ApiLockTest, PumpVariantGivesUpOnQuitAndPassesTheHandOff)
{
    volatile LONG quit = 0;
    std::atomic<int> pumpResult{99}, otherGot{0};
    EnterApiLock();
    std::thread pump([&] {
        pumpResult = EnterApiLockForPump(&quit);
        if (pumpResult == 0) LeaveApiLockForPump();
        RemoveThreadFromApiLockQueue();
    });
    ASSERT_TRUE(WaitForWaiters(1));
    std::thread other([&] { EnterApiLock(); otherGot = 1; LeaveApiLock(); });
    ASSERT_TRUE(WaitForWaiters(2));
    quit = 1;
    pump.join();  // gives up within one 1,000 ms slice
    EXPECT_EQ(pumpResult.load(), -1);
    EXPECT_EQ(GetApiLockWaiterCount(), 1) << "the pump thread's entry must leave the queue";
    LeaveApiLock();
    other.join();
    EXPECT_EQ(otherGot.load(), 1);
}

TEST_F(ApiLockTest, PumpRemovalAsHeadSignalsTheNextWaiter)
{
    // The pump thread heads the queue when the lock is handed to it, but the quit flag is set:
    // it gives up without taking the lock and removes itself from the queue, as the ending pump
    // thread does. The hand-off must pass to the next waiter, or that waiter would wait for ever.
    volatile LONG quit = 0;
    std::atomic<int> pumpResult{1}, otherGot{0};
    EnterApiLock();
    std::thread pump([&] {
        int r = EnterApiLockForPump(&quit);
        if (r == 0) LeaveApiLockForPump();
        else RemoveThreadFromApiLockQueue();
        pumpResult = r;
    });
    ASSERT_TRUE(WaitForWaiters(1));
    std::thread other([&] { EnterApiLock(); otherGot = 1; LeaveApiLock(); });
    ASSERT_TRUE(WaitForWaiters(2));
    InterlockedExchange(&quit, 1);
    LeaveApiLock();
    // A lost hand-off would leave the other thread waiting for ever.
    Require(WaitUntil([&] { return otherGot.load() != 0; }), "the next waiter never got the lock");
    pump.join();
    other.join();
    EXPECT_EQ(pumpResult.load(), -1) << "the pump thread gave up on the quit flag";
    EXPECT_EQ(GetApiLockWaiterCount(), 0);
}

TEST_F(ApiLockTest, DisposedLockIsCreatedAgainByTheNextEnter)
{
    EnterApiLock();
    LeaveApiLock();
    DisposeApiLock();
    EXPECT_EQ(ApiLock.Initialised, 0);
    EXPECT_EQ(ApiLock.Queue[0].Event, (HANDLE)NULL);
    std::atomic<int> got{0};
    EnterApiLock();
    std::thread b([&] { EnterApiLock(); got = 1; LeaveApiLock(); });
    ASSERT_TRUE(WaitForWaiters(1));
    LeaveApiLock();
    b.join();
    EXPECT_EQ(got.load(), 1);
}

TEST_F(ApiLockTest, LeaveWithoutWaitersSignalsNothing)
{
    EnterApiLock();
    LeaveApiLock();
    EXPECT_EQ(ApiLock.Locked, 0);
    EXPECT_EQ(ApiLock.Owner, 0xFFFFFFFFu);
    EXPECT_EQ(ApiLock.RecursionCount, 0);
    // No event of the queue may be left signalled (places no thread has reached have none).
    for (int i = 0; i < 8; i++) {
        if (ApiLock.Queue[i].Event)
            EXPECT_EQ(WaitForSingleObject(ApiLock.Queue[i].Event, 0), (DWORD)WAIT_TIMEOUT) << "place " << i;
    }
}

// A lock made anew holds an event only for each place in its queue that a thread has reached:
// the system counts no more handles after the first enter than before it, and one more for each
// waiter that queues further than any before. The waiters are still served in arrival order,
// also when the places are reached a second time.
TEST_F(ApiLockTest, TheQueueMakesAnEventOnlyForEachPlaceAThreadReaches)
{
    DisposeApiLock();
    int before = ProcessHandleCount();
    ASSERT_GT(before, 0);
    EnterApiLock();
    LeaveApiLock();
    int made = ProcessHandleCount();
    // A few handles of the system's own may come and go meanwhile; 4,096 events may not.
    EXPECT_LT(made, before + 16) << "handles before the first enter " << before << ", after " << made;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "places reached the first time" : "the same places again");
        Recorder rec;
        EnterApiLock();
        std::vector<std::thread> threads;
        for (int i = 0; i < 5; i++) {
            threads.emplace_back([&, i] { EnterApiLock(); rec.Add(i); LeaveApiLock(); });
            ASSERT_TRUE(WaitForWaiters(i + 1));
        }
        // Five events, and the five threads' own handles.
        int queued = ProcessHandleCount();
        EXPECT_LT(queued, made + 5 + 5 + 16) << "handles with five waiters queued " << queued << ", before " << made;
        for (int i = 0; i < 5; i++) EXPECT_NE((HANDLE)NULL, ApiLock.Queue[i].Event) << "place " << i;
        EXPECT_EQ((HANDLE)NULL, ApiLock.Queue[5].Event) << "a place no thread reached";
        LeaveApiLock();
        for (auto &t : threads) t.join();
        EXPECT_EQ(rec.order, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(GetApiLockWaiterCount(), 0);
    }
    DisposeApiLock();
    EXPECT_LT(ProcessHandleCount(), before + 16) << "the disposal closes the events made";
}

// Threads that each make one locked call and note when they got the lock.
struct Callers {
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    DWORD ids[64] = {};

    void Note(int who)
    {
        std::lock_guard<std::mutex> g(m);
        order.push_back(who);
    }
    // Starts caller `who` and returns once it waits in the queue as its `waiters`-th entry.
    void Queue(int who, int waiters)
    {
        threads.emplace_back([this, who] {
            ids[who] = GetCurrentThreadId();
            EnterApiLock();
            Note(who);
            LeaveApiLock();
            done++;
        });
        Require(WaitForWaiters(waiters), "a caller never queued");
    }
    void Finish()
    {
        Require(WaitUntil([&] { return done.load() == (int)threads.size(); }),
                "a queued caller never got the lock: a hand-off was lost");
        for (auto &t : threads) t.join();
        threads.clear();
    }
};

// The pump thread's attempt, in the queue until its quit flag is set and it is woken.
struct PumpCaller {
    volatile LONG quit = 0;
    std::atomic<DWORD> id{0};
    std::atomic<int> result{99};
    std::atomic<int> ended{0};
    std::thread thread;

    void Queue(int waiters)
    {
        thread = std::thread([this] {
            id = GetCurrentThreadId();
            int r = EnterApiLockForPump(&quit);
            if (r == 0) LeaveApiLockForPump();
            RemoveThreadFromApiLockQueue();
            result = r;
            ended = 1;
        });
        Require(WaitForWaiters(waiters), "the pump thread never queued");
    }
    void Stop()
    {
        InterlockedExchange(&quit, 1);
        WakeApiLockWaiter(id);
        Require(WaitUntil([&] { return ended.load() != 0; }), "the woken pump thread never gave up");
        thread.join();
    }
};

// Each engine run makes the lock anew, from a thread other than the main one, and has many threads
// contend for it: the queue fills places made in the run, loses the pump thread's entry from its
// middle (while a waiter ahead of it is woken without the lock), then grows past every place
// reached before, and the main thread gives the lock up for a wait and takes it back behind them.
// Each run's threads get the lock in arrival order and each gets it, no event is left signalled,
// and the process's handles do not grow from run to run, nor stay after the lock's disposal.
TEST(ApiLockQueuePlaces, ContendingThreadsAcrossRunsAreServedInOrderAndLeaveNoEvents)
{
    const int Early = 4, Behind = 3, Later = 24;
    const int Total = Early + Behind + Later;
    DisposeApiLock();
    int before = ProcessHandleCount();
    ASSERT_GT(before, 0);
    int firstRun = -1;
    for (int run = 0; run < 4; run++) {
        SCOPED_TRACE(testing::Message() << "engine run " << run);
        std::thread([] {
            EnterApiLock();
            LeaveApiLock();
        }).join();
        EnterApiLock();
        EnterApiLock();
        Callers c;
        PumpCaller pump;
        for (int i = 0; i < Early; i++) c.Queue(i, i + 1);
        pump.Queue(Early + 1);
        for (int i = Early; i < Early + Behind; i++) c.Queue(i, i + 2);
        // Woken without the lock, a waiter must wait on in its place.
        WakeApiLockWaiter(c.ids[1]);
        pump.Stop();
        EXPECT_EQ(-1, pump.result.load());
        Require(WaitForWaiters(Early + Behind), "the pump thread's entry stayed in the queue");
        for (int i = Early + Behind; i < Total; i++) c.Queue(i, i + 1);
        // The main thread gives up both its levels for a wait and takes them back behind everyone.
        ASSERT_EQ(2, SuspendApiLock());
        std::atomic<int> resumed{0};
        std::thread watchdog([&] {
            if (!WaitUntil([&] { return resumed.load() != 0; })) {
                printf("the resumed main thread never got the lock back: a hand-off was lost\n");
                fflush(stdout);
                ExitProcess(1);
            }
        });
        ResumeApiLock(2);
        resumed = 1;
        watchdog.join();
        c.Note(Total);
        EXPECT_EQ(2, QueryApiLockDepth());
        LeaveApiLock();
        LeaveApiLock();
        c.Finish();
        std::vector<int> expected;
        for (int i = 0; i <= Total; i++) expected.push_back(i);
        EXPECT_EQ(expected, c.order);
        EXPECT_EQ(0, GetApiLockWaiterCount());
        for (int i = 0; i < API_LOCK_QUEUE_SIZE; i++) {
            if (!ApiLock.Queue[i].Event) continue;
            EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(ApiLock.Queue[i].Event, 0)) << "place " << i;
        }
        int after = ProcessHandleCount();
        // One event for each of the places reached (the resumed main thread's included); a few
        // handles of the system's own may come and go meanwhile.
        EXPECT_LT(after, before + Total + 1 + 16) << "handles before the first run " << before << ", after this run " << after;
        if (firstRun < 0) firstRun = after;
        else EXPECT_LT(after, firstRun + 16) << "handles after the first run " << firstRun << ", after this one " << after;
        DisposeApiLock();
    }
    int ended = ProcessHandleCount();
    EXPECT_LT(ended, before + 16) << "handles before the runs " << before << ", after the last disposal " << ended;
}

// Many threads at once, and the pump thread's variant among them, take and give back the lock
// over and over, so that places are reached for the first time while others are handed off: every
// call gets the lock, no two hold it at once (a count raised in two steps with a yield between
// loses no step), and the queue holds no more events than it has places that threads can reach.
TEST(ApiLockQueuePlaces, ThreadsContendingAtOnceEachGetTheLockAloneAndMakeAnEventPerPlaceAtMost)
{
    const int Threads = 32, Rounds = 100;
    DisposeApiLock();
    int before = ProcessHandleCount();
    ASSERT_GT(before, 0);
    long count = 0;  // raised only under the lock
    std::atomic<int> done{0}, wrongDepth{0}, pumpTurns{0};
    volatile LONG quit = 0;
    std::atomic<DWORD> pumpId{0};
    std::atomic<int> pumpEnded{0};
    EnterApiLock();
    std::thread pump([&] {
        pumpId = GetCurrentThreadId();
        while (EnterApiLockForPump(&quit) == 0) {
            long v = count;
            Sleep(0);
            count = v + 1;
            pumpTurns++;
            LeaveApiLockForPump();
            Sleep(0);
        }
        RemoveThreadFromApiLockQueue();
        pumpEnded = 1;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; i++) {
                EnterApiLock();
                EnterApiLock();
                if (QueryApiLockDepth() != 2) wrongDepth++;
                long v = count;
                if ((i + t) % 4 == 0) Sleep(0);
                count = v + 1;
                LeaveApiLock();
                LeaveApiLock();
            }
            done++;
        });
    }
    LeaveApiLock();
    Require(WaitUntil([&] { return done.load() == Threads; }), "a contending thread never got the lock: a hand-off was lost");
    for (auto &t : threads) t.join();
    InterlockedExchange(&quit, 1);
    WakeApiLockWaiter(pumpId);
    Require(WaitUntil([&] { return pumpEnded.load() != 0; }), "the pump thread never ended");
    pump.join();
    EnterApiLock();
    EXPECT_EQ((long)Threads * Rounds + pumpTurns.load(), count) << "two threads held the lock at once";
    LeaveApiLock();
    EXPECT_EQ(0, wrongDepth.load());
    EXPECT_EQ(0, GetApiLockWaiterCount());
    // At most one event per thread that can wait (the pump thread's and the main thread's
    // included), however many hand-offs there were.
    int after = ProcessHandleCount();
    EXPECT_LT(after, before + Threads + 2 + 16) << "handles before " << before << ", after " << after;
    DisposeApiLock();
    int ended = ProcessHandleCount();
    EXPECT_LT(ended, before + 16) << "handles before " << before << ", after the disposal " << ended;
}

}  // namespace
