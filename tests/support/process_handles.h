// The process's handles as the operating system counts them, for tests whose expectation is what
// the engine leaves open or makes.
#pragma once
#include <windows.h>

// GetProcessHandleCount, or where that gives none (Wine counts none) the process's entries of the
// system's handle list; -1 when neither can be read.
int ProcessHandleCount();
