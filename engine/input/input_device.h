// What start-up, the end, the window procedure, the pump and the waits call in the input
// subsystem. Until DirectInput is built the keyboard is read through the Win32 key state.
#pragma once
#include <windows.h>

// Starts input; 0 (1 when the keyboard event set-up failed); 0 at once when already started.
int InitInput();
// Releases every pad, effect, event, the keyboard, the mouse and the DirectInput object.
int EndInput();
int UpdateKeyboardState();
int TickPadVibration();
int ApplyPadVibration();
int ReacquireInputDevices();
// Feeds queued characters and edit codes to the active text entry.
int FeedTextEntryUnlocked();
// The input-method messages; returns the window-procedure result.
LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ReleaseAllTextEntriesUnlocked();
void SetF10Flag();
void ClearF10Flag();
void SetSpareInputFlag();
void ClearSpareInputFlag();
// The first key down (engine key code; the Kanji key ignored), 0x44 while the F10 flag is set,
// -1 while a mouse button is down, else 0. Waits while the window is inactive.
int FindPressedKey();
int FindPressedKeyUnlocked();
// Test hook: makes the next starts of input return `result` (INT_MIN: normal behaviour).
void ForceInputStartResult(int result);
