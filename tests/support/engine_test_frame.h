// For tests that start the engine: the sandbox entered with the engine lock and state cleared,
// and the engine ended (when it runs) and cleared again so that it can start anew. Inline, so
// that test programs on a stand-in engine, which share the sandbox, do not link the engine.
#pragma once
#include "support/engine_internal.h"
#include "core/window_state.h"
#include "support/test_sandbox.h"
#include <stdio.h>

inline void EndTestEngine()
{
    if (WndSettings.MainWindow || WndSettings.ComStarted) ShutdownEngine();
    DisposeApiLock();
    ClearEngineState();
}

inline void EnterEngineTestSandbox(TestSandbox *box, const char *prefix)
{
    EnterTestSandbox(box, prefix);
    DisposeApiLock();
    ClearEngineState();
}

// Prints the sandbox's Log.txt into the test's output, a line at a time: what a failing test's
// engine said about itself.
inline void PrintSandboxLog(const TestSandbox &box)
{
    FILE *f = fopen((box.Directory + "\\Log.txt").c_str(), "rb");
    if (!f) return;
    char line[512];
    while (fgets(line, sizeof(line), f)) printf("log: %s", line);
    fclose(f);
}
