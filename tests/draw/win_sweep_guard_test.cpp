// The draw sweep's Direct3D run on the 16-bit window screen counts only when it runs: a run that
// skips itself is reported as skipped, which passes a test run. This program is started again
// with that run alone, and its runner's own lines must say that one test ran and passed, none was
// skipped, and the Direct3D cells were drawn and compared. (The 32-bit runs have the deep-screen
// script's same check.)
#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>

#include <string>

namespace {

TEST(SweepGuard, TheDirect3DSweepOnTheSixteenBitScreenRunsAndPasses)
{
    wchar_t self[MAX_PATH], folder[MAX_PATH], file[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(NULL, self, MAX_PATH), 0u);
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(0u, GetTempFileNameW(folder, L"kzg", 0, file));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE out = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, out);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = out;
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=Runs/ModelSweep.*/Direct3D16";
    PROCESS_INFORMATION child = {};
    BOOL started = CreateProcessW(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL, &start, &child);
    CloseHandle(out);
    ASSERT_TRUE(started) << "error " << GetLastError();
    DWORD waited = WaitForSingleObject(child.hProcess, 480000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::string text;
    FILE *f = _wfopen(file, L"rb");
    if (f) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
    }
    DeleteFileW(file);
    // The child's lines are shown with its runner's skip marks taken out: the test run reads
    // them in this test's output as this test's own skip.
    std::string tail = text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    for (size_t at; (at = tail.find("SKIPPED")) != std::string::npos;) tail.replace(at, 7, "skipped");
    ASSERT_EQ(WAIT_OBJECT_0, waited) << "the run did not end in 8 minutes";
    EXPECT_EQ(0u, code) << tail;
    // Built here, so that no failure line of this test carries the mark itself.
    const std::string skipMark = std::string("[  SKIP") + "PED ]";
    EXPECT_EQ(std::string::npos, text.find(skipMark)) << "the run skipped itself:\n" << tail;
    EXPECT_NE(std::string::npos, text.find("[  PASSED  ] 1 test.")) << "not one test passed:\n" << tail;
    EXPECT_NE(std::string::npos, text.find("Direct3D: ")) << "no Direct3D cells compared:\n" << tail;
    EXPECT_NE(std::string::npos, text.find("cells drawn and compared")) << tail;
}

}  // namespace
