// Checks the conversions from key codes, key states and raw pad positions to virtual keys, pad
// bits and axis values. The tests fill key arrays and a DIJOYSTATE by hand, so they need no window
// or device. A key counts as held when bit 7 of its byte, indexed by DIK code, is set. The define
// must precede dinput.h, which reads it to choose its interface version.
#define DIRECTINPUT_VERSION 0x0800
#include <gtest/gtest.h>
#include "input/key_code_map.h"
#include <windows.h>
#include <dinput.h>
#include <string.h>

TEST(KeyCodeTable, HoldsTheOverridingPairsThenTheRest)
{
    // count points at the total being filled: pairs go to before until the separator entry
    // redirects it to after. Neither total includes the separator or the end entry.
    int before = 0, after = 0, *count = &before;
    const VkDikPair *p = VkToDikTable;
    for (; p->VirtualKey != VK_DIK_END; p++) {
        if (p->VirtualKey == VK_DIK_SEPARATOR) {
            EXPECT_EQ(0, p->KeyCode);
            count = &after;
            continue;
        }
        (*count)++;
    }
    EXPECT_EQ(72, before);
    EXPECT_EQ(27, after);
    EXPECT_EQ(VK_DIK_END, p->KeyCode);
}

TEST(KeyCodeTable, KeyCodesGiveTheirVirtualKeys)
{
    // Two codes may share a virtual key, as both Enter keys do. 0x10044 has DIK_F10's 0x44 in its
    // low byte, so its 0xFFFF shows that a code is not cut to a byte first.
    const struct {
        int Code, VirtualKey;
    } cases[] = {
        {DIK_A, 'A'},          {DIK_Z, 'Z'},         {DIK_0, '0'},          {DIK_1, '1'},
        {DIK_LEFT, VK_LEFT},   {DIK_DOWN, VK_DOWN},  {DIK_RETURN, VK_RETURN},
        {DIK_NUMPADENTER, VK_RETURN}, {DIK_YEN, VK_OEM_5}, {DIK_AT, VK_OEM_3},
        {DIK_NUMPAD7, VK_NUMPAD7}, {DIK_DIVIDE, VK_DIVIDE}, {DIK_F10, VK_F10},
        {DIK_F11, VK_F11},     {DIK_F12, VK_F12},    {DIK_PAUSE, VK_PAUSE},  {DIK_RMENU, VK_RMENU},
        {DIK_KANJI, 0xFFFF},   {0, 0xFFFF},          {0xFF, 0xFFFF},        {-1, 0xFFFF},
        {0x10044, 0xFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.VirtualKey, KeyCodeToVirtualKeyUnlocked(c.Code)) << "code 0x" << std::hex << c.Code;
}

TEST(PadBits, KeyboardKeysMapOntoPadBits)
{
    const struct {
        int Key, Bits;
    } cases[] = {
        {DIK_DOWN, 1},    {DIK_NUMPAD2, 1}, {DIK_LEFT, 2},  {DIK_NUMPAD4, 2},   {DIK_RIGHT, 4},
        {DIK_NUMPAD6, 4}, {DIK_UP, 8},      {DIK_NUMPAD8, 8}, {DIK_Z, 0x10},    {DIK_X, 0x20},
        {DIK_C, 0x40},    {DIK_A, 0x80},    {DIK_S, 0x100}, {DIK_D, 0x200},     {DIK_Q, 0x400},
        {DIK_W, 0x800},   {DIK_ESCAPE, 0x1000}, {DIK_SPACE, 0x2000}, {DIK_E, 0}, {DIK_RETURN, 0},
    };
    unsigned char keys[256];
    for (const auto &c : cases) {
        memset(keys, 0, sizeof(keys));
        keys[c.Key] = 0x80;
        EXPECT_EQ(c.Bits, KeyboardPadBits(keys)) << "key 0x" << std::hex << c.Key;
    }
    memset(keys, 0, sizeof(keys));
    keys[DIK_LEFT] = keys[DIK_RIGHT] = 0x80;
    keys[DIK_Z] = 0x01;  // only bit 7 counts
    EXPECT_EQ(2 | 4, KeyboardPadBits(keys));
}

TEST(PadBits, PadStateGivesDirectionsAndButtons)
{
    DIJOYSTATE s;
    memset(&s, 0, sizeof(s));
    EXPECT_EQ(0, JoypadStateBits(&s));
    s.lX = -1;
    s.lY = 1000;
    EXPECT_EQ(2 | 1, JoypadStateBits(&s));
    s.lX = 5;
    s.lY = -5;
    EXPECT_EQ(4 | 8, JoypadStateBits(&s));
    memset(&s, 0, sizeof(s));
    s.rgbButtons[0] = 0x80;
    // Button n sets bit n + 4, above the four direction bits, so button 23 lands on bit 27.
    s.rgbButtons[23] = 0x80;
    s.rgbButtons[24] = 0x80;  // beyond the 24 buttons the bits hold
    s.rgbButtons[5] = 0x7F;
    EXPECT_EQ(0x10 | (1 << 27), JoypadStateBits(&s));
}

TEST(PadBits, ArrowsOverrideTheAnalogAxesRightAndUpWinning)
{
    unsigned char keys[256] = {0};
    int x = 123, y = -45;
    ApplyKeyboardAnalog(keys, &x, &y);
    EXPECT_EQ(123, x);
    EXPECT_EQ(-45, y);
    keys[DIK_LEFT] = keys[DIK_RIGHT] = 0x80;
    keys[DIK_NUMPAD2] = 0x80;
    ApplyKeyboardAnalog(keys, &x, &y);
    EXPECT_EQ(1000, x);
    EXPECT_EQ(1000, y);
    // DIK_NUMPAD2 is still held, so y = -1000 shows up beating down; with right released, the held
    // left key gives x = -1000.
    keys[DIK_UP] = 0x80;
    keys[DIK_RIGHT] = 0;
    ApplyKeyboardAnalog(keys, &x, &y);
    EXPECT_EQ(-1000, x);
    EXPECT_EQ(-1000, y);
}

TEST(WinMMAxis, RawPositionsScaleWithADeadZone)
{
    // The dead zone is 0x6000 to 0xA000. Outside it values scale and truncate toward zero: 0x3000
    // is half of 0x6000 and gives -500, while raw 1 comes to about -999.96 and gives -999.
    const struct {
        unsigned Raw;
        int Value;
    } cases[] = {
        {0, -1000},     {1, -999},  {0x3000, -500}, {0x5FFF, 0}, {0x6000, 0}, {0x7FFF, 0},
        {0xA000, 0},    {0xA001, 0}, {0xD000, 500}, {0xFFFE, 999}, {0xFFFF, 1000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Value, ScaleWinMMAxis(c.Raw)) << "raw 0x" << std::hex << c.Raw;
}
