// Translates between key numberings and packs device state into one pad bit layout: 1 down, 2
// left, 4 right, 8 up, buttons from 0x10 upwards. The virtual-key table is walked by the lookup
// here and by the keyboard refreshes in input_device.cpp; the other functions convert the state
// passed in and keep nothing between calls.
#define DIRECTINPUT_VERSION 0x0800
#include "input/key_code_map.h"
#include <windows.h>
#include <dinput.h>

// Row order matters: UpdateKeyboardState overlays just the rows before the separator on
// DirectInput's data, while UpdateKeyboardFromWin32 uses both halves. VK_RETURN sits in each half,
// so on the Win32 path Enter sets both DIK_RETURN and DIK_NUMPADENTER.
const VkDikPair VkToDikTable[] = {
    {'A', 0x1E}, {'B', 0x30}, {'C', 0x2E}, {'D', 0x20}, {'E', 0x12}, {'F', 0x21}, {'G', 0x22},
    {'H', 0x23}, {'I', 0x17}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'M', 0x32}, {'N', 0x31},
    {'O', 0x18}, {'P', 0x19}, {'Q', 0x10}, {'R', 0x13}, {'S', 0x1F}, {'T', 0x14}, {'U', 0x16},
    {'V', 0x2F}, {'W', 0x11}, {'X', 0x2D}, {'Y', 0x15}, {'Z', 0x2C},
    {'0', 0x0B}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
    {'7', 0x08}, {'8', 0x09}, {'9', 0x0A},
    {VK_LEFT, DIK_LEFT}, {VK_UP, DIK_UP}, {VK_RIGHT, DIK_RIGHT}, {VK_DOWN, DIK_DOWN},
    // Japanese-layout punctuation.
    {VK_OEM_PLUS, DIK_SEMICOLON}, {VK_OEM_1, DIK_COLON}, {VK_OEM_4, DIK_LBRACKET},
    {VK_OEM_6, DIK_RBRACKET}, {VK_OEM_3, DIK_AT}, {VK_OEM_102, DIK_BACKSLASH},
    {VK_OEM_COMMA, DIK_COMMA}, {VK_OEM_MINUS, DIK_MINUS}, {VK_OEM_5, DIK_YEN},
    {VK_OEM_PERIOD, DIK_PERIOD}, {VK_OEM_2, DIK_SLASH},
    {VK_DELETE, DIK_DELETE}, {VK_ESCAPE, DIK_ESCAPE}, {VK_SPACE, DIK_SPACE}, {VK_BACK, DIK_BACK},
    {VK_TAB, DIK_TAB}, {VK_RETURN, DIK_RETURN},
    {VK_NUMPAD0, DIK_NUMPAD0}, {VK_NUMPAD1, DIK_NUMPAD1}, {VK_NUMPAD2, DIK_NUMPAD2},
    {VK_NUMPAD3, DIK_NUMPAD3}, {VK_NUMPAD4, DIK_NUMPAD4}, {VK_NUMPAD5, DIK_NUMPAD5},
    {VK_NUMPAD6, DIK_NUMPAD6}, {VK_NUMPAD7, DIK_NUMPAD7}, {VK_NUMPAD8, DIK_NUMPAD8},
    {VK_NUMPAD9, DIK_NUMPAD9},
    {VK_MULTIPLY, DIK_MULTIPLY}, {VK_ADD, DIK_ADD}, {VK_SUBTRACT, DIK_SUBTRACT},
    {VK_DECIMAL, DIK_DECIMAL}, {VK_DIVIDE, DIK_DIVIDE},
    {VK_DIK_SEPARATOR, 0},
    {VK_RETURN, DIK_NUMPADENTER}, {VK_LSHIFT, DIK_LSHIFT}, {VK_RSHIFT, DIK_RSHIFT},
    {VK_LCONTROL, DIK_LCONTROL}, {VK_RCONTROL, DIK_RCONTROL}, {VK_PRIOR, DIK_PRIOR},
    {VK_NEXT, DIK_NEXT}, {VK_END, DIK_END}, {VK_HOME, DIK_HOME}, {VK_INSERT, DIK_INSERT},
    {VK_LMENU, DIK_LMENU}, {VK_RMENU, DIK_RMENU}, {VK_SCROLL, DIK_SCROLL},
    {VK_CAPITAL, DIK_CAPITAL}, {VK_PAUSE, DIK_PAUSE},
    {VK_F1, DIK_F1}, {VK_F2, DIK_F2}, {VK_F3, DIK_F3}, {VK_F4, DIK_F4}, {VK_F5, DIK_F5},
    {VK_F6, DIK_F6}, {VK_F7, DIK_F7}, {VK_F8, DIK_F8}, {VK_F9, DIK_F9}, {VK_F10, DIK_F10},
    {VK_F11, DIK_F11}, {VK_F12, DIK_F12},
    {VK_DIK_END, VK_DIK_END},
};

int KeyCodeToVirtualKeyUnlocked(int code)
{
    for (const VkDikPair *p = VkToDikTable; p->VirtualKey != VK_DIK_END; p++) {
        // The separator row carries key code 0, so without this skip a lookup of 0 would return
        // the marker.
        if (p->VirtualKey == VK_DIK_SEPARATOR) continue;
        if (p->KeyCode == code) return p->VirtualKey;
    }
    return 0xFFFF;
}

int JoypadStateBits(const DIJOYSTATE *state)
{
    int bits = 0;
    // Any non-zero axis counts as a direction, which relies on the dead zone having flattened
    // small movements to 0. X at -1000 with button 0 down gives 2 | 0x10 = 0x12.
    if (state->lX < 0) bits |= 2;
    if (state->lX > 0) bits |= 4;
    if (state->lY < 0) bits |= 8;
    if (state->lY > 0) bits |= 1;
    for (int i = 0; i < 24; i++)
        if (state->rgbButtons[i] & 0x80) bits |= 1 << (4 + i);
    return bits;
}

static const struct {
    unsigned char Key;
    int Bits;
} KeyboardPadTable[] = {
    {DIK_DOWN, 1}, {DIK_NUMPAD2, 1}, {DIK_LEFT, 2}, {DIK_NUMPAD4, 2}, {DIK_RIGHT, 4},
    {DIK_NUMPAD6, 4}, {DIK_UP, 8}, {DIK_NUMPAD8, 8}, {DIK_Z, 0x10}, {DIK_X, 0x20},
    {DIK_C, 0x40}, {DIK_A, 0x80}, {DIK_S, 0x100}, {DIK_D, 0x200}, {DIK_Q, 0x400},
    {DIK_W, 0x800}, {DIK_ESCAPE, 0x1000}, {DIK_SPACE, 0x2000},
};

int KeyboardPadBits(const unsigned char *keys)
{
    int bits = 0;
    for (const auto &k : KeyboardPadTable)
        if (keys[k.Key] & 0x80) bits |= k.Bits;
    return bits;
}

void ApplyKeyboardAnalog(const unsigned char *keys, int *x, int *y)
{
    // Later tests win: Left with Right gives 1000, Up with Down gives -1000. An axis with no key
    // down keeps the caller's value.
    if ((keys[DIK_LEFT] | keys[DIK_NUMPAD4]) & 0x80) *x = -1000;
    if ((keys[DIK_RIGHT] | keys[DIK_NUMPAD6]) & 0x80) *x = 1000;
    if ((keys[DIK_DOWN] | keys[DIK_NUMPAD2]) & 0x80) *y = 1000;
    if ((keys[DIK_UP] | keys[DIK_NUMPAD8]) & 0x80) *y = -1000;
}

int ScaleWinMMAxis(unsigned int v)
{
    int value = (int)(v & 0xFFFF);
    if (value == 0) return -1000;
    if (value == 0x7FFF) return 0;
    if (value == 0xFFFF) return 1000;
    // 0x3000 gives -0x3000 * 1000 / 0x6000 = -500. 0xFFFF needs its own case above because the
    // last formula would yield 999.
    if (value < 0x6000) return (value - 0x6000) * 1000 / 0x6000;
    if (value <= 0xA000) return 0;
    return (value - 0xA000) * 1000 / 0x6000;
}
