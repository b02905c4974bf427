#include "support/test_sandbox.h"

#include <gtest/gtest.h>
#include <stdio.h>

namespace {
DWORD WINAPI WatchdogMain(void *stop)
{
    if (WaitForSingleObject((HANDLE)stop, 480000) == WAIT_TIMEOUT) {
        fprintf(stderr, "HANG: the test did not finish within 480 s\n");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}
}  // namespace

void EnterTestSandbox(TestSandbox *box, const char *prefix)
{
    box->WatchdogStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    box->Watchdog = CreateThread(NULL, 0, WatchdogMain, box->WatchdogStop, 0, NULL);
    GetCurrentDirectoryA(MAX_PATH, box->OldDirectory);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    char temp[MAX_PATH], name[160];
    GetTempPathA(MAX_PATH, temp);
    snprintf(name, sizeof(name), "%s_%lu_%s_%s", prefix, GetCurrentProcessId(), info->test_suite_name(),
             info->name());
    for (char *p = name; *p; p++)
        if (*p == '/') *p = '_';
    box->Directory = std::string(temp) + name;
    CreateDirectoryA(box->Directory.c_str(), NULL);
    SetCurrentDirectoryA(box->Directory.c_str());
}

void LeaveTestSandbox(TestSandbox *box)
{
    SetCurrentDirectoryA(box->OldDirectory);
    SetEvent(box->WatchdogStop);
    WaitForSingleObject(box->Watchdog, INFINITE);
    CloseHandle(box->Watchdog);
    CloseHandle(box->WatchdogStop);
}
