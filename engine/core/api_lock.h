// The engine lock: one recursive, first-come first-served lock that every public call takes.
#pragma once
#include "core/core_api.h"
#include <windows.h>

#define API_LOCK_QUEUE_SIZE 4096

struct ApiLockQueueEntry {
    DWORD Thread;   // waiting thread id, 0 when the entry is free
    HANDLE Event;   // manual-reset event this entry's thread waits on; made when a thread
                    // first queues in this place, null in places no thread has reached yet
};

struct ApiLockRecord {
    int RecursionCount;
    int Locked;
    DWORD Owner;    // all bits set when free
    ApiLockQueueEntry Queue[API_LOCK_QUEUE_SIZE];
    volatile LONG Initialised;
    int Waiters;
    CRITICAL_SECTION Guard;
};

extern ApiLockRecord ApiLock;

// Returns once the calling thread owns the lock; the owner re-enters at once.
void EnterApiLock();
// Undoes one EnterApiLock of the calling thread, which must own it.
void LeaveApiLock();
// Closes the events and deletes the guard; the next EnterApiLock creates them anew.
void DisposeApiLock();
// Zeroes the record without closing anything (the state reset does this with its block).
void ClearApiLockRecord();

// The levels of the lock the calling thread holds (0 when it does not own it).
int QueryApiLockDepth();
// Gives up the lock for a wait of the calling thread, whatever its depth: the number of levels
// it held, 0 when it did not own the lock (then nothing changes). The next waiter is woken.
int SuspendApiLock();
// Takes the lock again with the levels SuspendApiLock gave up (nothing for 0), waiting in the
// queue like any other call; while it waits, messages other threads send to the calling
// thread's windows are handled (the sender may be the thread that holds the lock).
void ResumeApiLock(int levels);
// 1 while the calling thread is inside a wait for the lock that answers sent messages: a window
// procedure run then runs during another thread's engine call, without the lock.
int IsAwaitingApiLock();

// The pump thread's variant: waits in 1,000 ms slices and gives up once *quitFlag is non-zero.
// Returns 0 when the lock was taken, -1 when the quit flag stopped the attempt.
int EnterApiLockForPump(volatile LONG *quitFlag);
// Releases like LeaveApiLock but without giving up the time slice.
void LeaveApiLockForPump();
// Run when the pump thread ends: removes its queue entry and passes on a hand-off meant for it.
void RemoveThreadFromApiLockQueue();
// Wakes a thread queued for the lock without handing it the lock: a pump thread whose quit flag
// is set then gives up at once instead of at the end of its slice. Nothing when it is not queued.
void WakeApiLockWaiter(DWORD thread);

// Test hook: the length of the pump thread's wait slices (1,000 ms by default).
void SetApiLockPumpSlice(DWORD ms);
// Test hook: how many queue entries may be used (API_LOCK_QUEUE_SIZE by default).
void SetApiLockQueueLimit(int limit);
// Test hook: number of threads waiting in the queue.
int GetApiLockWaiterCount();
// Test hook: the wait the pump thread's variant runs on its event, one call per slice (a
// WaitForSingleObject by default; null puts that back).
typedef DWORD (*ApiLockSliceWait)(HANDLE event, DWORD ms);
void SetApiLockPumpSliceWait(ApiLockSliceWait wait);

// Scope guard of the public-call pattern: no early return can leave the lock held.
struct ApiLockScope {
    ApiLockScope() { EnterApiLock(); }
    ~ApiLockScope() { LeaveApiLock(); }
    ApiLockScope(const ApiLockScope &) = delete;
    ApiLockScope &operator=(const ApiLockScope &) = delete;
};
