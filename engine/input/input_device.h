// Keyboard, pads and mouse: the input state, its start and end, and what start-up, the end, the
// window procedure, the pump and the waits call. Devices come from DirectInput 7 (else 8); without
// DirectInput pads are read through the WinMM joystick calls and the keyboard and mouse buttons
// through the Win32 key state. Every key is named by its DirectInput key code (0..255).
#pragma once
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>
#include "input/input_api.h"

#define MAX_JOYPADS 8
#define KEY_STATE_SIZE 256
// Input type bit that adds the keyboard to a pad query.
#define INPUT_TYPE_KEYBOARD 0x1000

// One pad in the order found. The vibration fields belong to the pad vibration module.
struct JoypadRecord {
    IDirectInputDevice7A *Device;       // null in WinMM mode
    IDirectInputEffect *ConstantEffect; // null when its creation failed
    IDirectInputEffect *PeriodicEffect;
    HANDLE Event;
    DIJOYSTATE State;                   // axes -1000..1000; a button is down with bit 7 set
    int HasZAndR;                       // WinMM mode: Z axis and rudder both reported
    DWORD LastTick;
    int VibrationOn;
    int VibrationPower;                 // -10000..10000
    int VibrationTime;                  // ms; negative = endless
    int VibrationElapsed;
    DWORD VibrationLastTick;
    int ConstantPlaying;
    int PeriodicPlaying;
};

// The value of DirectInputObject while input runs in WinMM mode.
#define INPUT_WINMM_OBJECT ((IUnknown *)(INT_PTR)-1)

struct InputStateRecord {
    int NoDirectInputSetting;
    int DirectInputVersion;             // 0 = DirectInput 7, 1 = DirectInput 8
    IUnknown *DirectInputObject;        // null = not started; INPUT_WINMM_OBJECT = WinMM mode
    IDirectInputDevice7A *MouseDevice;
    IDirectInputDevice7A *KeyboardDevice;
    HANDLE KeyboardEvent;
    DWORD KeyboardLastTick;
    unsigned char KeyStateBuffer[KEY_STATE_SIZE];
    int KeyboardExclusive;
    int JoypadCount;
    JoypadRecord Joypads[MAX_JOYPADS];
    int Win32KeyboardSetting;
    int F10Flag;
    int SpareInputFlag;
};

extern InputStateRecord InputState;

// Starts input; 0 (also in WinMM mode), 1 when the keyboard's event set-up failed. A keyboard or
// mouse device failure ends the process. 0 at once when already started.
int InitInput();
// Releases every pad, effect, event, the keyboard, the mouse and the DirectInput object; 0.
int EndInput();
// Refreshes the key-state buffer; 1 refreshed, 0 skipped (same millisecond) or failed.
int UpdateKeyboardState();
// Refreshes one pad (index 0..7); 0, or -1 for a bad index or when the pump reports the end.
int UpdateJoypadState(int index);
int ReacquireInputDevices();
void SetF10Flag();
void ClearF10Flag();
void SetSpareInputFlag();
void ClearSpareInputFlag();

int IsKeyDownUnlocked(int code);
int ReadAllKeysUnlocked(char *buffer);
// The first key down (engine key code; the Kanji key ignored), 0x44 while the F10 flag is set,
// -1 while a pad or mouse button is down, else 0. Waits while the window is inactive.
int FindPressedKeyUnlocked();
int CountJoypadsUnlocked();
int ReadJoypadBitsUnlocked(int type);
int ReadJoypadAnalogUnlocked(int *x, int *y, int type);
int ReadJoypadAnalog2Unlocked(int *x, int *y, int type);
int ReadMouseButtonsUnlocked();
int SetKeyboardExclusiveUnlocked(int exclusive);
int FlushKeyboardBufferUnlocked();
int GetJoypadGuidUnlocked(int index, GUID *out);
int SetWin32KeyboardUnlocked(int flag);
int SetUseDirectInputUnlocked(int flag);

// Waits while inactive, then starts input when it is not started and no close was posted; the
// query that runs it then goes on and returns its own value.
void StartInputLazily();

// The millisecond clock of the device refreshes and the vibration timers.
DWORD ReadInputClock();
// Zeroes the input and text-input state (the engine-state reset); releases nothing.
void ClearInputState();

// Test hooks: makes the next starts of input return `result` (INT_MIN: normal behaviour); the
// input clock (null = timeGetTime).
void ForceInputStartResult(int result);
void SetInputClock(DWORD (*clock)());

// Run by the engine core from the pump, the window procedure and the end (defined beside their
// own state).
int TickPadVibration();
int ApplyPadVibration();
int FeedTextEntryUnlocked();
LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ReleaseAllTextEntriesUnlocked();
