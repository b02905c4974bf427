// Shared set-up of the tests that start the engine with its window: each test runs in a fresh
// directory of its own (where Log.txt goes), under a watchdog that ends the process when the
// test hangs, with the engine's state reset before and after.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

class EngineWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The text of Log.txt in the test's directory (code page 932 bytes).
    std::string ReadLog() const;
    std::string Directory;

private:
    char OldDirectory[MAX_PATH];
};

// Ends the process with a message when not stopped within `ms`; one at a time.
void StartWatchdog(DWORD ms, const char *what);
void StopWatchdog();

// The log's bytes of a literal (the test sources are compiled to code page 932 like the engine).
std::string Cp932(const char *text);
bool Contains(const std::string &text, const char *literal);

// Runs this test executable again as a child with "--kz-child=<mode>" in `directory`; waits at
// most `ms`. Returns the exit code, or -999 when it did not end in time (it is then killed).
long RunChild(const char *mode, const std::string &directory, DWORD ms);
// Starts a child without waiting; its process handle.
HANDLE StartChild(const char *mode, const std::string &directory);
// The child mode named on the command line, empty when none.
std::string ChildMode();

// Records the engine's start and end steps, leaving out the upkeep and activation steps that
// come and go with the window's messages.
void StartStepRecording();
std::vector<std::string> StopStepRecording();
// Counts how often one step was noted since the last reset.
void CountStep(const char *step);
int CountedSteps();
