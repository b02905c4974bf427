#include "input/key_code_map.h"
#include <windows.h>

// Keys whose codes carry the extended bit (0x80); their scan codes alone would name the
// keypad or another key.
static const struct {
    int Code;
    int VirtualKey;
} ExtendedKeys[] = {
    {0x9C, VK_RETURN}, {0x9D, VK_RCONTROL}, {0xB5, VK_DIVIDE}, {0xB7, VK_SNAPSHOT},
    {0xB8, VK_RMENU},  {0xC5, VK_PAUSE},    {0xC7, VK_HOME},   {0xC8, VK_UP},
    {0xC9, VK_PRIOR},  {0xCB, VK_LEFT},     {0xCD, VK_RIGHT},  {0xCF, VK_END},
    {0xD0, VK_DOWN},   {0xD1, VK_NEXT},     {0xD2, VK_INSERT}, {0xD3, VK_DELETE},
    {0xDB, VK_LWIN},   {0xDC, VK_RWIN},     {0xDD, VK_APPS},
};

int KeyCodeToVirtualKeyUnlocked(int code)
{
    code &= 0xFF;
    for (const auto &k : ExtendedKeys)
        if (k.Code == code) return k.VirtualKey;
    if (code & 0x80) return 0xFFFF;
    UINT vk = MapVirtualKeyA((UINT)code, MAPVK_VSC_TO_VK);
    return vk ? (int)vk : 0xFFFF;
}
