// A window test's sandbox: a watchdog that ends the process when the test hangs, and a fresh
// directory of the test's own (where Log.txt goes) made current for the test's length.
//
// At the limit the watchdog writes "HANG: the test did not finish within 480 s" to stderr, then
// the stack of each of the program's other threads, a frame a line (module!function+offset where
// dbghelp or the program's symbol table knows the function), and ends the program with exit code 3.
#pragma once
#include <windows.h>
#include <string>

struct TestSandbox {
    std::string Directory;
    char OldDirectory[MAX_PATH];
    HANDLE WatchdogStop = NULL;
    HANDLE Watchdog = NULL;
    DWORD WatchdogMs = 0;
    DWORD WatchdogId = 0;
    DWORD TestThreadId = 0;
    // The thread that writes the stacks when the watchdog sets DumpGo.
    HANDLE Dumper = NULL;
    HANDLE DumpGo = NULL;
    HANDLE WatchdogReady = NULL;
};

// Starts a 480 s watchdog (KZ_WATCHDOG_MS, in milliseconds, sets another limit) and enters
// "<temp>\<prefix>_<pid>_<suite>_<test>".
void EnterTestSandbox(TestSandbox *box, const char *prefix);
// Goes back to the old directory and stops the watchdog.
void LeaveTestSandbox(TestSandbox *box);
