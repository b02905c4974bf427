#include "input/input_device.h"
#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "core/message_pump.h"
#include <limits.h>

namespace {
struct InputState {
    int Started;
    int F10Flag;
    int SpareFlag;
} Is;
int ForcedStartResult = INT_MIN;
}

void ForceInputStartResult(int result)
{
    ForcedStartResult = result;
}

int InitInput()
{
    NoteEngineStep("InitInput");
    if (ForcedStartResult != INT_MIN) return ForcedStartResult;
    if (Is.Started) return 0;
    Is.Started = 1;
    return 0;
}

int EndInput()
{
    NoteEngineStep("EndInput");
    Is.Started = 0;
    return 0;
}

int UpdateKeyboardState() { return 0; }
int TickPadVibration() { return 0; }
int ApplyPadVibration() { return 0; }

int ReacquireInputDevices()
{
    NoteEngineStep("ReacquireInputDevices");
    return 0;
}

int FeedTextEntryUnlocked() { return 0; }

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

int ReleaseAllTextEntriesUnlocked()
{
    NoteEngineStep("ReleaseAllTextEntries");
    return 0;
}

void SetF10Flag() { Is.F10Flag = 1; }
void ClearF10Flag() { Is.F10Flag = 0; }
void SetSpareInputFlag() { Is.SpareFlag = 1; }
void ClearSpareInputFlag() { Is.SpareFlag = 0; }

int FindPressedKeyUnlocked()
{
    WaitUntilActive();
    if (Is.F10Flag) return 0x44;
    for (int vk = 1; vk < 0xFF; vk++) {
        if (vk == VK_KANJI) continue;
        if (!(GetAsyncKeyState(vk) & 0x8000)) continue;
        if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON || vk == VK_XBUTTON1 ||
            vk == VK_XBUTTON2)
            return -1;
        // The engine's key codes are the keyboard's scan codes.
        int code = (int)MapVirtualKeyA(vk, 0);
        if (code) return code;
    }
    return 0;
}

int FindPressedKey()
{
    ApiLockScope lock;
    return FindPressedKeyUnlocked();
}
