// The block of system keys while the window is active, with its optional message-hook library.
#pragma once
#include "core/window_api.h"
#include <windows.h>

#define DEFAULT_HOOK_LIBRARY_NAME "Pelmix.dll"
#define HOOK_LIBRARY_EXPORT "SetPelmixDll"

// 1 blocks the system keys while the window is active; `library` names the message-hook library
// (null: "Pelmix.dll"). The library is only ever loaded from the program's own folder: any
// folder part of the name is ignored. Returns 0.
int EnableSystemKeyBlockUnlocked(int flag, const char *library);
// WM_ACTIVATE while the block is on: applies or lifts it for the new active state.
void ApplySystemKeyBlockOnActivate(int active);
// Removes the hook and unloads the library (window end).
void ReleaseSystemKeyHook();
// The absolute path the library is loaded from: the program's folder and the file part of the
// stored name. 0, or -1 when it does not fit in `size` bytes.
int BuildHookLibraryPath(char *path, size_t size);
