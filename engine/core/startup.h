// Start-up and end of the engine, the fatal exit and the state reset.
#pragma once
#include "core/core_api.h"

// Runs the start-up sequence; 0 started, -1 failed (also at once while the engine runs).
int InitializeEngineUnlocked();
// Runs the end sequence and disposes of the lock; returns 0.
int ShutdownEngineUnlocked();
// Zeroes the engine's state blocks (the lock's record with them); runs without the lock.
int ClearEngineStateUnlocked();
// Logs the message and a line end, runs the end sequence, disposes of the lock and ends the
// process with exit code -1.
[[noreturn]] void AbortEngine(const char *message);
[[noreturn]] void AbortEngineFormat(const char *format, ...);
// The two stream tables filled at start-up, for the image readers and the sound decoders.
struct StreamOps;
StreamOps *QueryFileStreamOps();
StreamOps *QueryMemoryStreamOps();
// 0, or -1 when COM was already started by the engine or does not start.
int StartCom();
// 0, or -1 when COM was not started.
int EndCom();
