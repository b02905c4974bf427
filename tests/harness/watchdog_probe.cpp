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
    HANDLE Holding;
    HANDLE Never;
};
}  // namespace

extern "C" __attribute__((noinline)) DWORD WINAPI KzProbeStuckThreadWaits(void *param)
{
    Stuck *stuck = (Stuck *)param;
    const char *probe = getenv("KZ_PROBE");
    if (probe && strcmp(probe, "stderr-lock") == 0) _lock_file(stderr);
    if (probe && strcmp(probe, "heap-lock") == 0) HeapLock(GetProcessHeap());
    SetEvent(stuck->Holding);
    WaitForSingleObject(stuck->Never, INFINITE);
    // Not reached: keeps the wait from being the function's last call.
    return GetLastError();
}

TEST(WatchdogProbe, Hangs)
{
    TestSandbox box;
    EnterTestSandbox(&box, "kzwatchdog");
    Stuck stuck = {CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL)};
    HANDLE thread = CreateThread(NULL, 0, KzProbeStuckThreadWaits, &stuck, 0, NULL);
    WaitForSingleObject(stuck.Holding, INFINITE);
    WaitForSingleObject(thread, INFINITE);
    LeaveTestSandbox(&box);
}
