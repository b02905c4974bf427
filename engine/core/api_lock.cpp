#include "core/api_lock.h"
#include "core/window_proc.h"
#include "core/window_state.h"

ApiLockRecord ApiLock;

static int QueueLimit = API_LOCK_QUEUE_SIZE;
static DWORD PumpSlice = 1000;

void SetApiLockPumpSlice(DWORD ms)
{
    PumpSlice = ms;
}

static DWORD WaitOnPumpEvent(HANDLE event, DWORD ms) { return WaitForSingleObject(event, ms); }
static ApiLockSliceWait PumpSliceWait = WaitOnPumpEvent;

void SetApiLockPumpSliceWait(ApiLockSliceWait wait) { PumpSliceWait = wait ? wait : WaitOnPumpEvent; }

void SetApiLockQueueLimit(int limit)
{
    if (limit < 1) limit = 1;
    if (limit > API_LOCK_QUEUE_SIZE) limit = API_LOCK_QUEUE_SIZE;
    QueueLimit = limit;
}

int GetApiLockWaiterCount()
{
    if (!ApiLock.Initialised) return 0;
    EnterCriticalSection(&ApiLock.Guard);
    int n = ApiLock.Waiters;
    LeaveCriticalSection(&ApiLock.Guard);
    return n;
}

static void CreateApiLockObjects()
{
    // Runs before the guard exists: the first public call comes from one thread alone.
    if (ApiLock.Initialised) return;
    ApiLock.Initialised = 1;
    // The queue's events are made as threads first queue in each place (TryTakeOrQueue): most
    // runs never have more than a waiter or two, and 4,096 events made and closed with every
    // engine run cost a start more than the rest of its lock work (under Wine each is a round
    // trip to the server).
    for (int i = 0; i < API_LOCK_QUEUE_SIZE; i++) {
        ApiLock.Queue[i].Thread = 0;
        ApiLock.Queue[i].Event = NULL;
    }
    ApiLock.RecursionCount = 0;
    ApiLock.Locked = 0;
    ApiLock.Owner = 0xFFFFFFFF;
    ApiLock.Waiters = 0;
    InitializeCriticalSection(&ApiLock.Guard);
}

// Removes queue entry `index`: later entries move forward with their events, and the removed
// entry's event goes to the entry freed at the end. Guard held.
static void RemoveQueueEntry(int index)
{
    HANDLE ev = ApiLock.Queue[index].Event;
    int last = ApiLock.Waiters - 1;
    for (int i = index; i < last; i++) ApiLock.Queue[i] = ApiLock.Queue[i + 1];
    ApiLock.Queue[last].Thread = 0;
    ApiLock.Queue[last].Event = ev;
    ApiLock.Waiters--;
}

// One attempt to take the lock (guard held). Returns 1 when taken; otherwise 0 with *wait set to
// the event to wait on, or NULL when the queue is full.
static int TryTakeOrQueue(DWORD self, HANDLE *wait)
{
    *wait = NULL;
    if (ApiLock.Locked) {
        if (ApiLock.Owner == self) goto take;
    } else {
        if (ApiLock.Waiters == 0) goto take;
        if (ApiLock.Queue[0].Thread == self) {
            RemoveQueueEntry(0);
            goto take;
        }
    }
    // A thread woken while the lock is still taken (a hand-off passed on by a leaving pump
    // thread) keeps its place: queueing it a second time would leave its first entry at the head
    // with an event nobody waits on, and the next release would wake no one.
    for (int i = 0; i < ApiLock.Waiters; i++) {
        if (ApiLock.Queue[i].Thread == self) {
            *wait = ApiLock.Queue[i].Event;
            return 0;
        }
    }
    if (ApiLock.Waiters >= QueueLimit) return 0;
    {
        ApiLockQueueEntry *entry = &ApiLock.Queue[ApiLock.Waiters];
        // The first thread to queue in this place makes its event, which stays with the queue
        // from then on (events move with their entries). One that cannot be made is waited out
        // like a full queue.
        if (!entry->Event) entry->Event = CreateEventA(NULL, TRUE, FALSE, NULL);
        if (!entry->Event) return 0;
        entry->Thread = self;
        *wait = entry->Event;
        ApiLock.Waiters++;
    }
    return 0;
take:
    ApiLock.RecursionCount++;
    ApiLock.Locked = 1;
    ApiLock.Owner = self;
    return 1;
}

// Levels of sent-message lock waits the calling thread is in (a window procedure run by such a
// wait may run another).
static thread_local int SentMessageWaits;

int IsAwaitingApiLock() { return SentMessageWaits > 0; }

// Waits for the hand-off event. With `sentMessages` the thread's windows get the messages other
// threads send them meanwhile: a thread that holds the lock and sends to a window of this one
// (SetWindowText, SetWindowPos) waits for that message, so this thread must not wait blind. It
// returns after each batch of them: a procedure that made an engine call may have taken and
// given back the lock, and with it this thread's place in the queue, so the caller looks again.
static void AwaitHandOff(HANDLE ev, int sentMessages)
{
    if (!sentMessages) {
        WaitForSingleObject(ev, INFINITE);
        return;
    }
    if (MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0 + 1) return;
    SentMessageWaits++;
    MSG msg;
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    SentMessageWaits--;
}

static void TakeApiLock(int sentMessages)
{
    if (!ApiLock.Initialised) CreateApiLockObjects();
    DWORD self = GetCurrentThreadId();
    for (;;) {
        HANDLE ev;
        EnterCriticalSection(&ApiLock.Guard);
        int taken = TryTakeOrQueue(self, &ev);
        LeaveCriticalSection(&ApiLock.Guard);
        if (taken) return;
        if (ev == NULL) {
            Sleep(1);
            continue;
        }
        AwaitHandOff(ev, sentMessages);
        ResetEvent(ev);
    }
}

// The main thread's waits answer what other threads send its windows; the window work they
// held back runs once the lock is taken.
void EnterApiLock()
{
    int mainThread = IsMainThread();
    TakeApiLock(mainThread);
    if (mainThread) RunHeldWindowMessages();
}

// Release step shared by both variants; returns the event to signal, or NULL.
static HANDLE ReleaseOnce()
{
    HANDLE handoff = NULL;
    EnterCriticalSection(&ApiLock.Guard);
    if (ApiLock.RecursionCount == 1) {
        ApiLock.Locked = 0;
        ApiLock.Owner = 0xFFFFFFFF;
        if (ApiLock.Waiters > 0) handoff = ApiLock.Queue[0].Event;
    }
    ApiLock.RecursionCount--;
    LeaveCriticalSection(&ApiLock.Guard);
    return handoff;
}

void LeaveApiLock()
{
    HANDLE handoff = ReleaseOnce();
    if (handoff) {
        SetEvent(handoff);
        Sleep(0);
    }
}

int QueryApiLockDepth()
{
    if (!ApiLock.Initialised) return 0;
    EnterCriticalSection(&ApiLock.Guard);
    int levels = ApiLock.Locked && ApiLock.Owner == GetCurrentThreadId() ? ApiLock.RecursionCount : 0;
    LeaveCriticalSection(&ApiLock.Guard);
    return levels;
}

int SuspendApiLock()
{
    if (!ApiLock.Initialised) return 0;
    DWORD self = GetCurrentThreadId();
    HANDLE handoff = NULL;
    int levels = 0;
    EnterCriticalSection(&ApiLock.Guard);
    if (ApiLock.Locked && ApiLock.Owner == self) {
        levels = ApiLock.RecursionCount;
        ApiLock.RecursionCount = 0;
        ApiLock.Locked = 0;
        ApiLock.Owner = 0xFFFFFFFF;
        if (ApiLock.Waiters > 0) handoff = ApiLock.Queue[0].Event;
    }
    LeaveCriticalSection(&ApiLock.Guard);
    if (handoff) SetEvent(handoff);
    return levels;
}

void ResumeApiLock(int levels)
{
    if (levels <= 0) return;
    TakeApiLock(1);
    EnterCriticalSection(&ApiLock.Guard);
    ApiLock.RecursionCount += levels - 1;
    LeaveCriticalSection(&ApiLock.Guard);
    if (IsMainThread()) RunHeldWindowMessages();
}

int EnterApiLockForPump(volatile LONG *quitFlag)
{
    if (!ApiLock.Initialised) CreateApiLockObjects();
    DWORD self = GetCurrentThreadId();
    for (;;) {
        if (*quitFlag) return -1;
        HANDLE ev;
        EnterCriticalSection(&ApiLock.Guard);
        int taken = TryTakeOrQueue(self, &ev);
        LeaveCriticalSection(&ApiLock.Guard);
        if (taken) return 0;
        if (ev == NULL) {
            Sleep(1);
            continue;
        }
        DWORD r = PumpSliceWait(ev, 0);
        while (r != WAIT_OBJECT_0 && !*quitFlag) r = PumpSliceWait(ev, PumpSlice);
        ResetEvent(ev);
    }
}

void LeaveApiLockForPump()
{
    HANDLE handoff = ReleaseOnce();
    if (handoff) SetEvent(handoff);
}

void WakeApiLockWaiter(DWORD thread)
{
    if (!ApiLock.Initialised) return;
    HANDLE wake = NULL;
    EnterCriticalSection(&ApiLock.Guard);
    for (int i = 0; i < ApiLock.Waiters; i++) {
        if (ApiLock.Queue[i].Thread == thread) {
            wake = ApiLock.Queue[i].Event;
            break;
        }
    }
    LeaveCriticalSection(&ApiLock.Guard);
    if (wake) SetEvent(wake);
}

void RemoveThreadFromApiLockQueue()
{
    if (!ApiLock.Initialised) return;
    DWORD self = GetCurrentThreadId();
    HANDLE wake = NULL;
    EnterCriticalSection(&ApiLock.Guard);
    for (int i = 0; i < ApiLock.Waiters; i++) {
        if (ApiLock.Queue[i].Thread != self) continue;
        RemoveQueueEntry(i);
        if (i == 0 && ApiLock.Waiters > 0) wake = ApiLock.Queue[0].Event;
        break;
    }
    LeaveCriticalSection(&ApiLock.Guard);
    if (wake) SetEvent(wake);
}

void DisposeApiLock()
{
    if (!ApiLock.Initialised) return;
    ApiLock.Initialised = 0;
    for (int i = 0; i < API_LOCK_QUEUE_SIZE; i++) {
        if (ApiLock.Queue[i].Event) {
            CloseHandle(ApiLock.Queue[i].Event);
            ApiLock.Queue[i].Event = NULL;
        }
        ApiLock.Queue[i].Thread = 0;
    }
    DeleteCriticalSection(&ApiLock.Guard);
    ApiLock.RecursionCount = 0;
    ApiLock.Locked = 0;
    ApiLock.Owner = 0xFFFFFFFF;
    ApiLock.Waiters = 0;
}

void ClearApiLockRecord()
{
    ZeroMemory(&ApiLock, sizeof(ApiLock));
}
