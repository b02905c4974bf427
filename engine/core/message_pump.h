// The message pump, the pump thread and what the pump serves: extra pumped windows, a dialog
// window, the picture shown while inactive and the activation callback.
#pragma once
#include "core/window_api.h"
#include <windows.h>

// One call of the pump: -1 once the program is to end (quit flag set), else 0.
int ProcessMessageUnlocked();
// Run first by every drawing call: pumps while the window is inactive, then restores surfaces.
// Its wait may give up the lock (see InactiveWaitScope): callers look at the state again after it.
void WaitUntilActive();
// Held by a public call that waits for an inactive window at the lock's first level on the main
// thread (ProcessMessage, PresentScreen, WaitVerticalBlanks): its inactive waits give up the lock
// while they pause, so that other threads' calls go on, and take it back before looking again.
// Nothing on another thread, inside another call, or for a pump run inside a message's dispatch.
struct InactiveWaitScope {
    int Saved;
    int Owned;
    InactiveWaitScope();
    ~InactiveWaitScope();
    InactiveWaitScope(const InactiveWaitScope &) = delete;
    InactiveWaitScope &operator=(const InactiveWaitScope &) = delete;
};
// The engine's second thread: one pump pass under the lock every 17 ms until the quit flag.
DWORD WINAPI MessagePumpThread(void *);
// 0; -1 when 100 windows are listed.
int AddPumpedWindowUnlocked(HWND window);
// 0; -1 when the window is not listed.
int RemovePumpedWindowUnlocked(HWND window);
// Messages go through the dialog-message test of this window first; null for none.
int SetDialogWindowUnlocked(HWND window);
// Called with (active flag, user value) on every activation change.
int SetActivateCallbackUnlocked(int (*callback)(int active, int userValue), int userValue);
// Draws the picture shown while inactive; 0 drawn (or nothing to do while ending), -1 when none
// is loaded.
int DrawInactiveImage(HDC dc);
// The picture shown while inactive, from a file or a memory block: 0, or -1 when the image
// cannot be read (the old picture stays). A null block changes nothing and gives 0.
int LoadInactiveImage(const char *file, const void *data, int size);
// Frees the picture shown while inactive.
void FreeInactiveImageUnlocked();

// Test hook: run at the end of every pump upkeep, on whichever thread pumps (null removes it).
void SetPumpUpkeepHook(void (*hook)());
// The pump thread's pause between two turns (Sleep by default; null puts Sleep back): a test's
// stand-in decides what happens on the main thread meanwhile.
void SetPumpThreadPause(void (*pause)(DWORD ms));
