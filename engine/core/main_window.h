// The main window: its creation at start-up and its teardown at the end.
#pragma once
#include <windows.h>

#define MAIN_WINDOW_CLASS "K480516Z"

// Resets the window state (settings kept), refuses a second instance, creates the window, and
// last starts the pump thread. 0, or -1 with the quit flag set.
int CreateMainWindow();
// Undoes CreateMainWindow and waits (bounded) for the pump thread to end; returns 0.
int DestroyMainWindow();
// The desktop's colour depth (planes times bits per pixel of the screen).
int ReadDesktopColorBits();
// Test hook: makes ReadDesktopColorBits report `bits` (0 restores the real reading).
void SetDesktopColorBitsOverride(int bits);
// The engine's window region: the engine keeps `region`, the window is given a copy. Null
// removes it. Returns 0.
int SetWindowRegionUnlocked(HRGN region);
// WM_CREATE: gives the window a copy of the engine's region, when one is set.
void ApplyWindowRegionToWindow(HWND window);
// The input method of a window on or off (through the system's switch, where it has one).
void EnableIme(HWND window, BOOL enable);
