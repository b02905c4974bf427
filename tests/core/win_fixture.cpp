/*
 * Prepares and cleans up tests that start the engine, and offers helpers for child processes and
 * engine steps. SetUp starts a watchdog thread, moves the process into a new directory and clears
 * the engine's state. TearDown shuts down what is still running and stops the watchdog last, so a
 * hang during shutdown also ends the process. Step recording and step counting go through the same
 * recorder setter and mutex, so they are used one at a time. StartChild passes a mode on the
 * command line, which ChildMode reads back in the new process.
 */
#include "win_fixture.h"
#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "core/main_window.h"
#include "core/message_pump.h"
#include "core/startup.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "input/input_device.h"
#include <limits.h>
#include <stdio.h>
#include <mutex>

namespace {
HANDLE WatchdogStop;
// Non-null while a watchdog runs. The limit and the name are written before the thread is created,
// so it reads them without a lock.
HANDLE WatchdogThread;
DWORD WatchdogLimit;
std::string WatchdogWhat;

DWORD WINAPI WatchdogMain(void *)
{
    if (WaitForSingleObject(WatchdogStop, WatchdogLimit) == WAIT_TIMEOUT) {
        fprintf(stderr, "HANG: %s did not finish within %lu ms\n", WatchdogWhat.c_str(),
                (unsigned long)WatchdogLimit);
        // TerminateProcess runs no normal exit code, so the message is flushed first.
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

std::mutex StepsLock;
std::vector<std::string> Steps;
int StepCount;
std::string CountedName;

bool IsPassingStep(const std::string &s)
{
    static const char *const passing[] = {"RefillAllStreamSounds", "PumpNetWorkMessages",
                                          "AdvanceAllHttpTransfers", "RestoreAllTextures",
                                          "StartAllGraphMovies", "HaltAllGraphMovies",
                                          "ReacquireInputDevices"};
    for (const char *p : passing)
        if (s == p) return true;
    return false;
}

void RecordStep(const char *step)
{
    std::lock_guard<std::mutex> g(StepsLock);
    if (!IsPassingStep(step)) Steps.push_back(step);
}

void CountingRecorder(const char *step)
{
    std::lock_guard<std::mutex> g(StepsLock);
    // The passing steps are not filtered out here, so they can be counted though they are never
    // recorded.
    if (CountedName == step) StepCount++;
}
}

void StartWatchdog(DWORD ms, const char *what)
{
    // The old thread must have ended before the values it reads are overwritten.
    StopWatchdog();
    WatchdogLimit = ms;
    WatchdogWhat = what;
    WatchdogStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    WatchdogThread = CreateThread(NULL, 0, WatchdogMain, NULL, 0, NULL);
}

void StopWatchdog()
{
    // Makes a second stop harmless, as when a test stops its watchdog itself and TearDown then
    // stops it again.
    if (!WatchdogThread) return;
    SetEvent(WatchdogStop);
    // The thread still uses the event, so both handles are closed only after it has ended.
    WaitForSingleObject(WatchdogThread, INFINITE);
    CloseHandle(WatchdogThread);
    CloseHandle(WatchdogStop);
    WatchdogThread = WatchdogStop = NULL;
}

std::string Cp932(const char *text)
{
    // Test sources are compiled like the engine's: their literals are code page 932 already.
    return std::string(text);
}

bool Contains(const std::string &text, const char *literal)
{
    return text.find(literal) != std::string::npos;
}

void EngineWindowTest::SetUp()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Generous: it is there to end a true hang, not to time a busy machine.
    StartWatchdog(240000, name.c_str());
    GetCurrentDirectoryA(MAX_PATH, OldDirectory);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char unique[64];
    snprintf(unique, sizeof(unique), "kzwin_%lu_%lu", GetCurrentProcessId(), GetTickCount());
    Directory = std::string(temp) + unique;
    for (char &c : name)
        if (c == '/' || c == '.') c = '_';
    Directory += "_" + name;
    CreateDirectoryA(Directory.c_str(), NULL);
    SetCurrentDirectoryA(Directory.c_str());
    DisposeApiLock();
    ClearEngineState();
}

void EngineWindowTest::TearDown()
{
    SetEngineStepRecorder(nullptr);
    // A test may have ended the engine itself; a window or started COM left over is what calls for
    // a shutdown here.
    if (WndSettings.MainWindow || WndSettings.ComStarted) ShutdownEngine();
    SetPumpUpkeepHook(nullptr);
    SetDesktopColorBitsOverride(0);
    ForceInputStartResult(INT_MIN);
    SetDisplayChangeWaitLimit(0);
    DisposeApiLock();
    ClearEngineState();
    SetCurrentDirectoryA(OldDirectory);
    StopWatchdog();
}

std::string EngineWindowTest::ReadLog() const
{
    std::string path = Directory + "\\Log.txt";
    // Sharing write access lets the log be read while it is still open for writing.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD got;
    while (ReadFile(f, buffer, sizeof(buffer), &got, NULL) && got) text.append(buffer, got);
    CloseHandle(f);
    return text;
}

std::string ChildMode()
{
    const char *line = GetCommandLineA();
    const char *p = strstr(line, "--kz-child=");
    if (!p) return std::string();
    // Skips the 11 characters of "--kz-child=". The mode then runs to a space, a quote or the end,
    // so it cannot contain spaces.
    p += 11;
    const char *end = p;
    while (*end && *end != ' ' && *end != '"') end++;
    return std::string(p, end);
}

HANDLE StartChild(const char *mode, const std::string &directory)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --kz-child=" + mode;
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(exe, line.data(), NULL, NULL, FALSE, 0, NULL, directory.c_str(), &si, &pi))
        return NULL;
    CloseHandle(pi.hThread);
    // The caller owns the process handle and must close it.
    return pi.hProcess;
}

long RunChild(const char *mode, const std::string &directory, DWORD ms)
{
    HANDLE process = StartChild(mode, directory);
    // -998 means the child never started, as distinct from the -999 of a timeout.
    if (!process) return -998;
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) {
        TerminateProcess(process, 9);
        // TerminateProcess does not wait for the process to end, so up to five seconds are allowed
        // for that.
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
        return -999;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // The cast keeps negative exit codes: 0xFFFFFFFF comes back as -1.
    return (long)code;
}

void StartStepRecording()
{
    {
        std::lock_guard<std::mutex> g(StepsLock);
        Steps.clear();
    }
    SetEngineStepRecorder(RecordStep);
}

std::vector<std::string> StopStepRecording()
{
    SetEngineStepRecorder(nullptr);
    std::lock_guard<std::mutex> g(StepsLock);
    // Returns a copy; the recorded steps stay until the next StartStepRecording clears them.
    return Steps;
}

void CountStep(const char *step)
{
    std::lock_guard<std::mutex> g(StepsLock);
    // Name and count change under the lock the recorder takes, so no step is compared with a
    // half-written name.
    CountedName = step;
    StepCount = 0;
    SetEngineStepRecorder(CountingRecorder);
}

int CountedSteps()
{
    std::lock_guard<std::mutex> g(StepsLock);
    return StepCount;
}
