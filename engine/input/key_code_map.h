// Engine key codes (the DirectInput key numbering) beside Windows virtual keys, the keyboard's
// share of the pad bits, and the WinMM axis scale.
#pragma once
#include <stdint.h>

struct VkDikPair {
    uint16_t VirtualKey;
    uint16_t KeyCode;
};

// The pairs before the separator are those whose Win32 state overrides DirectInput's on the main
// thread; the separator is {0xFFFE, 0} and the end {0xFFFF, 0xFFFF}.
#define VK_DIK_SEPARATOR 0xFFFE
#define VK_DIK_END 0xFFFF
extern const VkDikPair VkToDikTable[];

// The virtual-key code of an engine key code, or 0xFFFF when the key has none.
int KeyCodeToVirtualKeyUnlocked(int code);

// Pad bits of a pad state: left 2, right 4, up 8, down 1, buttons 0..23 in bits 4..27.
struct DIJOYSTATE;
int JoypadStateBits(const DIJOYSTATE *state);
// Pad bits of the keyboard keys held in a 256-byte key-state buffer (bit 7 = down).
int KeyboardPadBits(const unsigned char *keys);
// Overrides x and y with the arrows and keypad keys that are down (right and up win).
void ApplyKeyboardAnalog(const unsigned char *keys, int *x, int *y);
// A raw WinMM joystick position 0..0xFFFF on the -1000..1000 scale with its dead zone.
int ScaleWinMMAxis(unsigned int v);
