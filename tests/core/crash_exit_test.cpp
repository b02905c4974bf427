// The test environment: a program that crashes ends at once with a failure, rather than waiting
// in a debugger until the test's time runs out.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

int CrashIfAsked()
{
    if (!strstr(GetCommandLineA(), "--kz-crash-child")) return 0;
    volatile int *nowhere = nullptr;
    *nowhere = 1;
    return 1;
}
const int CrashChecked = CrashIfAsked();

TEST(CrashExit, ACrashingProgramEndsAtOnceWithAFailure)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --kz-crash-child --gtest_filter=None";
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(exe, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    CloseHandle(pi.hThread);
    DWORD waited = WaitForSingleObject(pi.hProcess, 60000);  // the bound only stops a hang
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
    EXPECT_EQ(WAIT_OBJECT_0, waited) << "the crashed program did not end";
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_NE(0u, code);
    EXPECT_NE(STILL_ACTIVE, code);
    CloseHandle(pi.hProcess);
}

}  // namespace
