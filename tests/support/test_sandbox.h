// A window test's sandbox: a watchdog that ends the process when the test hangs, and a fresh
// directory of the test's own (where Log.txt goes) made current for the test's length.
#pragma once
#include <windows.h>
#include <string>

struct TestSandbox {
    std::string Directory;
    char OldDirectory[MAX_PATH];
    HANDLE WatchdogStop = NULL;
    HANDLE Watchdog = NULL;
};

// Starts a 90 s watchdog and enters "<temp>\<prefix>_<pid>_<suite>_<test>".
void EnterTestSandbox(TestSandbox *box, const char *prefix);
// Goes back to the old directory and stops the watchdog.
void LeaveTestSandbox(TestSandbox *box);
