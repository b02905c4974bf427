#include <gtest/gtest.h>
#include "core/api_lock.h"
#include "support/process_handles.h"
#include <windows.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Polls until the lock's queue holds n waiters; false after 60 s. The bound only stops a hang: a
// busy machine may hold a new thread back for seconds before it queues.
bool WaitForWaiters(int n)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
        if (GetApiLockWaiterCount() == n) return true;
        Sleep(1);
    }
    return GetApiLockWaiterCount() == n;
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
    // Bounded: a lost hand-off would leave the other thread waiting for ever. The bound only
    // stops that hang; a busy machine may hold the threads back for seconds.
    DWORD start = GetTickCount();
    while (!otherGot && GetTickCount() - start < 60000) Sleep(1);
    if (!otherGot) {
        ADD_FAILURE() << "the next waiter never got the lock";
        fflush(stdout);
        ExitProcess(1);
    }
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

}  // namespace
