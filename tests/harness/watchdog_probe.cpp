// A GoogleTest program whose one test hangs inside the window tests' sandbox (tests/support/
// test_sandbox.cpp), for the harness's own test of the sandbox's watchdog: the test's thread waits
// for a second thread that waits for ever in KzProbeStuckThreadWaits. Before it waits, the second
// thread holds what the environment variable KZ_PROBE names:
//   (unset)        nothing
//   stderr-lock    the C runtime's lock of stderr (as a thread stuck inside fprintf(stderr) does)
//   heap-lock      the process heap's lock
#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/test_sandbox.h"

namespace {
struct Stuck {
    HANDLE Started;  // the thread runs its own code (its start, which holds the loader's lock, is over)
    HANDLE Go;
    HANDLE Holding;
    HANDLE Never;
};
}  // namespace

extern "C" __attribute__((noinline)) DWORD WINAPI KzProbeStuckThreadWaits(void *param)
{
    Stuck *stuck = (Stuck *)param;
    const char *probe = getenv("KZ_PROBE");
    SetEvent(stuck->Started);
    WaitForSingleObject(stuck->Go, INFINITE);
    if (probe && strcmp(probe, "stderr-lock") == 0) _lock_file(stderr);
    if (probe && strcmp(probe, "heap-lock") == 0) HeapLock(GetProcessHeap());
    SetEvent(stuck->Holding);
    WaitForSingleObject(stuck->Never, INFINITE);
    // Not reached: keeps the wait from being the function's last call.
    return GetLastError();
}

// The second thread is started before the watchdog is, so that the watchdog's few seconds do not
// run out while a busy machine still starts it: a thread that is starting holds the loader's lock,
// which the stacks need.
TEST(WatchdogProbe, Hangs)
{
    TestSandbox box;
    Stuck stuck = {CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL),
                   CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL)};
    HANDLE thread = CreateThread(NULL, 0, KzProbeStuckThreadWaits, &stuck, 0, NULL);
    WaitForSingleObject(stuck.Started, INFINITE);
    EnterTestSandbox(&box, "kzwatchdog");
    SetEvent(stuck.Go);
    WaitForSingleObject(stuck.Holding, INFINITE);
    WaitForSingleObject(thread, INFINITE);
    LeaveTestSandbox(&box);
}
