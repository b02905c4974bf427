/*
 * Starts, reads and ends keyboard, mouse and pad input, keeping its state in the global
 * InputState. InitInput tries DirectInput 7, then 8, then the WinMM and Win32 calls, and
 * DirectInputObject records the outcome. The key and pad state queries call StartInputLazily,
 * refresh through UpdateKeyboardState or UpdateJoypadState and then decode the stored state; mouse
 * buttons are read directly and not stored. A refresh is skipped within the same clock millisecond
 * unless the DirectInput device's event is set. EndInput has to run before ClearInputState, which
 * just overwrites the pointers.
 */
#include "input/input_device.h"
#include "input/input_api.h"
#include "input/key_code_map.h"
#include "input/pad_vibration.h"
#include "input/char_queue.h"
#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/message_pump.h"
#include "core/startup.h"
#include "core/window_options.h"
#include "core/window_state.h"
#include <limits.h>
#include <mmsystem.h>

InputStateRecord InputState;

namespace {
// INT_MIN means no forced result; any other value, 0 included, makes InitInput return it at once
// without touching a device.
int ForcedStartResult = INT_MIN;
DWORD (*InputClock)();

// DirectInput's cooperative levels as the engine uses them.
const DWORD SharedLevel = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
const DWORD ExclusiveLevel = DISCL_EXCLUSIVE | DISCL_FOREGROUND;
}

void ForceInputStartResult(int result) { ForcedStartResult = result; }
void SetInputClock(DWORD (*clock)()) { InputClock = clock; }
DWORD ReadInputClock() { return InputClock ? InputClock() : timeGetTime(); }

void ClearInputState()
{
    ZeroMemory(&InputState, sizeof(InputState));
    ClearTextInputState();
}

static int IsDirectInputRunning()
{
    // The WinMM marker is the address -1, not an object, so a non-null test alone is not enough
    // before calling through the pointer.
    return InputState.DirectInputObject && InputState.DirectInputObject != INPUT_WINMM_OBJECT;
}

// Creates a device of the running DirectInput object; null on failure.
static IDirectInputDevice7A *CreateInputDevice(REFGUID guid)
{
    IDirectInputDevice7A *device = NULL;
    HRESULT hr;
    if (InputState.DirectInputVersion == 1) {
        IDirectInput8A *di = (IDirectInput8A *)InputState.DirectInputObject;
        IDirectInputDevice8A *d8 = NULL;
        hr = di->CreateDevice(guid, &d8, NULL);
        // The version 8 device interface begins with the same methods in the same order as version
        // 7, so the rest of the code can use one pointer type for both.
        device = (IDirectInputDevice7A *)d8;
    } else {
        IDirectInput7A *di = (IDirectInput7A *)InputState.DirectInputObject;
        hr = di->CreateDeviceEx(guid, IID_IDirectInputDevice7A, (void **)&device, NULL);
    }
    return SUCCEEDED(hr) ? device : NULL;
}

static void ReleaseDevice(IDirectInputDevice7A **device)
{
    if (!*device) return;
    (*device)->Unacquire();
    (*device)->Release();
    *device = NULL;
}

static void ReleaseDirectInputObject()
{
    if (IsDirectInputRunning()) InputState.DirectInputObject->Release();
    InputState.DirectInputObject = NULL;
}

// A fatal device failure: releases what was made and ends the process.
[[noreturn]] static void AbortDeviceSetUp(const char *message)
{
    if (InputState.KeyboardDevice) InputState.KeyboardDevice->Release();
    InputState.KeyboardDevice = NULL;
    if (InputState.KeyboardEvent) CloseHandle(InputState.KeyboardEvent);
    InputState.KeyboardEvent = NULL;
    if (InputState.MouseDevice) InputState.MouseDevice->Release();
    InputState.MouseDevice = NULL;
    ReleaseDirectInputObject();
    AbortEngine(message);
}

static int SetRangeProperty(IDirectInputDevice7A *device, DWORD offset, const GUID &property,
                            int isDeadZone)
{
    // A dead zone is a single DWORD while a range needs a minimum and a maximum, hence two
    // structures. The offset refers to the DIJOYSTATE layout, so the device's data format must be
    // set first.
    if (isDeadZone) {
        DIPROPDWORD p;
        ZeroMemory(&p, sizeof(p));
        p.diph.dwSize = sizeof(p);
        p.diph.dwHeaderSize = sizeof(p.diph);
        p.diph.dwObj = offset;
        p.diph.dwHow = DIPH_BYOFFSET;
        // DirectInput counts dead zones in ten-thousandths of the travel from the centre, so 2500
        // makes the inner quarter of the stick read as 0.
        p.dwData = 2500;
        return SUCCEEDED(device->SetProperty(property, &p.diph)) ? 0 : -1;
    }
    DIPROPRANGE p;
    ZeroMemory(&p, sizeof(p));
    p.diph.dwSize = sizeof(p);
    p.diph.dwHeaderSize = sizeof(p.diph);
    p.diph.dwObj = offset;
    p.diph.dwHow = DIPH_BYOFFSET;
    p.lMin = -1000;
    p.lMax = 1000;
    return SUCCEEDED(device->SetProperty(property, &p.diph)) ? 0 : -1;
}

// Enumeration callback that sets one pad up completely before counting it. A device that fails a
// required step is released and enumeration goes on; JoypadCount has not moved, so the next device
// reuses the slot.
static BOOL CALLBACK OnJoypadFound(const DIDEVICEINSTANCEA *instance, void *)
{
    WriteLogUnlocked("入力装置を見つけました\n");
    JoypadRecord *pad = &InputState.Joypads[InputState.JoypadCount];
    IDirectInputDevice7A *device = CreateInputDevice(instance->guidInstance);
    if (!device) {
        WriteLogUnlocked("入力装置の取得に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    DIDEVICEINSTANCEA info;
    ZeroMemory(&info, sizeof(info));
    info.dwSize = sizeof(info);
    device->GetDeviceInfo(&info);
    IndentLogUnlocked();
    WriteLogFormat("デバイスの登録名:%s", info.tszInstanceName);
    WriteLogFormat("デバイスの製品登録名:%s", info.tszProductName);
    OutdentLogUnlocked();

    const char *failure = NULL;
    // Format, cooperative level and these properties can be set just while the device is not
    // acquired, so all of this comes before Acquire. The first failure skips the remaining steps
    // and its text is logged below.
    if (FAILED(device->SetDataFormat(&c_dfDIJoystick)))
        failure = "ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n";
    else if (FAILED(device->SetCooperativeLevel(WndSettings.MainWindow, ExclusiveLevel)))
        failure = "ジョイパッドデバイスの協調レベルの設定に失敗しました\n";
    else if (SetRangeProperty(device, DIJOFS_X, DIPROP_RANGE, 0) < 0)
        failure = "ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n";
    else if (SetRangeProperty(device, DIJOFS_Y, DIPROP_RANGE, 0) < 0)
        failure = "ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n";
    if (!failure) {
        // Results for Z and RZ are ignored here and below: a pad without these axes is still
        // accepted, while X and Y are required.
        SetRangeProperty(device, DIJOFS_Z, DIPROP_RANGE, 0);
        SetRangeProperty(device, DIJOFS_RZ, DIPROP_RANGE, 0);
        if (SetRangeProperty(device, DIJOFS_X, DIPROP_DEADZONE, 1) < 0)
            failure = "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n";
        else if (SetRangeProperty(device, DIJOFS_Y, DIPROP_DEADZONE, 1) < 0)
            failure = "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n";
    }
    if (failure) {
        WriteLogUnlocked(failure);
        device->Release();
        return DIENUM_CONTINUE;
    }
    SetRangeProperty(device, DIJOFS_Z, DIPROP_DEADZONE, 1);
    SetRangeProperty(device, DIJOFS_RZ, DIPROP_DEADZONE, 1);

    // Cleared before CreatePadEffects receives the record; clearing it afterwards would wipe
    // whatever that call stored.
    ZeroMemory(pad, sizeof(*pad));
    CreatePadEffects(device, pad);

    // A manual-reset event stays set through the zero-timeout tests in UpdateJoypadState until
    // TakeEvent resets it.
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    HRESULT hr = event ? device->SetEventNotification(event) : E_FAIL;
    // DI_POLLEDDEVICE is a success code: the device needs polling to report changes, which is why
    // UpdateJoypadState calls Poll before reading.
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        WriteLogUnlocked("ジョイパッドイベントのセットアップが失敗しました\n");
        ReleasePadEffects(pad);
        device->Release();
        if (event) CloseHandle(event);
        ZeroMemory(pad, sizeof(*pad));
        return DIENUM_CONTINUE;
    }
    device->Acquire();
    pad->Device = device;
    pad->Event = event;
    ZeroMemory(&pad->State, sizeof(pad->State));
    // Counted last, so the indexes below JoypadCount name fully set-up pads. The eighth pad stops
    // the enumeration, which keeps the slot taken at the top inside the array.
    InputState.JoypadCount++;
    WriteLogUnlocked("ジョイパッドの追加は正常に終了しました\n");
    return InputState.JoypadCount < MAX_JOYPADS ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Initialises a DirectInput object just obtained; on success it becomes the engine's, else it
// is released. 0 or -1.
template <typename Interface>
static int TakeDirectInputObject(Interface *object, DWORD version, int versionIndex)
{
    WriteLogUnlocked("成功\n");
    IndentLogUnlocked();
    WriteLogUnlocked("引き続き初期化処理... ");
    // CoCreateInstance returns an uninitialised DirectInput object, so Initialize must succeed
    // before devices can be created from it.
    if (SUCCEEDED(object->Initialize(GetModuleHandleA(NULL), version))) {
        WriteLogUnlocked("初期化成功\n");
        OutdentLogUnlocked();
        InputState.DirectInputObject = object;
        InputState.DirectInputVersion = versionIndex;
        return 0;
    }
    WriteLogUnlocked("初期化に失敗。");
    OutdentLogUnlocked();
    object->Release();
    return -1;
}

// Gets the DirectInput 7 object, else the DirectInput 8 object; 0 or -1.
static int CreateDirectInputObject()
{
    WriteLogUnlocked("DirectInput7 の取得中... ");
    IDirectInput7A *di7 = NULL;
    HRESULT hr = CoCreateInstance(CLSID_DirectInput, NULL, CLSCTX_INPROC_SERVER, IID_IDirectInput7A,
                                  (void **)&di7);
    if (FAILED(hr)) {
        WriteLogUnlocked("取得に失敗。\n");
        WriteLogFormat("エラーコード 0x%x\n", (unsigned)hr);
    } else if (TakeDirectInputObject(di7, 0x700, 0) == 0) {
        return 0;
    }
    WriteLogUnlocked("DirectInput8 の取得を試みます...");
    IDirectInput8A *di8 = NULL;
    hr = CoCreateInstance(CLSID_DirectInput8, NULL, CLSCTX_INPROC_SERVER, IID_IDirectInput8A,
                          (void **)&di8);
    if (FAILED(hr)) {
        WriteLogUnlocked("取得に失敗。");
        return -1;
    }
    return TakeDirectInputObject(di8, 0x800, 1);
}

// The device is not acquired here: the first read in ReadMouseButtonsUnlocked fails and acquires
// it then.
static void SetUpMouse()
{
    WriteLogUnlocked("マウスデバイスの初期化... ");
    InputState.MouseDevice = CreateInputDevice(GUID_SysMouse);
    if (!InputState.MouseDevice) AbortDeviceSetUp("マウスデバイスの取得に失敗しました");
    if (FAILED(InputState.MouseDevice->SetDataFormat(&c_dfDIMouse2)))
        AbortDeviceSetUp("マウスデバイスのデータ形式の設定に失敗しました");
    if (FAILED(InputState.MouseDevice->SetCooperativeLevel(WndSettings.MainWindow, SharedLevel)))
        AbortDeviceSetUp("マウスデバイスの協調レベルの設定に失敗しました");
    WriteLogUnlocked("初期化成功\n");
    InputState.KeyboardLastTick = ReadInputClock();
}

// 0, or 1 when the keyboard's event notification could not be set up.
static int SetUpKeyboard()
{
    WriteLogUnlocked("キーボードデバイスの初期化... ");
    IDirectInputDevice7A *keyboard = CreateInputDevice(GUID_SysKeyboard);
    InputState.KeyboardDevice = keyboard;
    if (!keyboard) AbortDeviceSetUp("キーボードデバイスの取得に失敗しました");
    if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard)))
        AbortDeviceSetUp("キーボードデバイスのデータ形式の設定に失敗しました");
    InputState.KeyboardExclusive = 0;
    if (FAILED(keyboard->SetCooperativeLevel(WndSettings.MainWindow, SharedLevel)))
        AbortDeviceSetUp("キーボードデバイスの協調レベルの設定に失敗しました");
    DIPROPDWORD size;
    ZeroMemory(&size, sizeof(size));
    size.diph.dwSize = sizeof(size);
    size.diph.dwHeaderSize = sizeof(size.diph);
    size.diph.dwHow = DIPH_DEVICE;
    // A device has no event buffer until a size is set, and FlushKeyboardBufferUnlocked reads from
    // that buffer. Failure is only logged because key state comes from GetDeviceState, which does
    // not use it.
    size.dwData = 100;
    if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph)))
        WriteLogUnlocked("キーボードのプロパティ設定に失敗しました\n");
    InputState.KeyboardEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    HRESULT hr = InputState.KeyboardEvent ? keyboard->SetEventNotification(InputState.KeyboardEvent)
                                          : E_FAIL;
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        WriteLogUnlocked("キーボードイベントのセットアップが失敗しました\n");
        if (InputState.KeyboardEvent) CloseHandle(InputState.KeyboardEvent);
        InputState.KeyboardEvent = NULL;
        // The keyboard device is kept but not acquired. Without an event, UpdateKeyboardState goes
        // by the clock alone and acquires the device when its first read fails.
        return 1;
    }
    if (FAILED(keyboard->Acquire()) && FAILED(keyboard->Acquire()))
        AbortDeviceSetUp("キーボードデバイスの取得に失敗しました");
    WriteLogUnlocked("初期化成功\n");
    InputState.KeyboardLastTick = ReadInputClock();
    return 0;
}

static int StartWinMMInput()
{
    IndentLogUnlocked();
    int count = 0;
    // Pad index and WinMM joystick id are the same number, so counting stops at the first id that
    // fails; a pad behind a gap is not found.
    for (UINT id = 0; id < MAX_JOYPADS; id++) {
        JOYCAPSA caps;
        ZeroMemory(&caps, sizeof(caps));
        if (joyGetDevCapsA(id, &caps, sizeof(caps)) != JOYERR_NOERROR) break;
        InputState.Joypads[id].HasZAndR =
            (caps.wCaps & (JOYCAPS_HASZ | JOYCAPS_HASR)) == (JOYCAPS_HASZ | JOYCAPS_HASR);
        count++;
    }
    InputState.JoypadCount = count;
    WriteLogFormat("パッドの数は %d 個です\n", count);
    OutdentLogUnlocked();
    InputState.DirectInputObject = INPUT_WINMM_OBJECT;
    WriteLogUnlocked("入力関連の初期化をしました\n");
    return 0;
}

int InitInput()
{
    NoteEngineStep("InitInput");
    if (ForcedStartResult != INT_MIN) return ForcedStartResult;
    if (InputState.DirectInputObject) return 0;
    int noDirectInput = InputState.NoDirectInputSetting;
    int win32Keyboard = InputState.Win32KeyboardSetting;
    // Only the device state starts afresh: the character queue, the IME state and the text
    // entries live on across a (lazy) input start.
    ZeroMemory(&InputState, sizeof(InputState));
    InputState.NoDirectInputSetting = noDirectInput;
    InputState.Win32KeyboardSetting = win32Keyboard;

    if (!InputState.NoDirectInputSetting) {
        WriteLogUnlocked("DirectInput関係初期化処理\n");
        IndentLogUnlocked();
        if (CreateDirectInputObject() < 0) {
            WriteLogUnlocked("DirectInput を使用しません。\n");
            OutdentLogUnlocked();
            InputState.DirectInputObject = NULL;
            // The keyboard and pad refreshes choose their path by this flag, so it must be set for
            // them to use Win32 and WinMM. It survives the wipe above, so a later start goes
            // straight to WinMM.
            InputState.NoDirectInputSetting = 1;
        } else {
            if (WndSettings.MainWindow) BringWindowToTop(WndSettings.MainWindow);
            ProcessMessageUnlocked();
            WriteLogUnlocked("ジョイパッドの初期化... \n");
            InputState.JoypadCount = 0;
            if (InputState.DirectInputVersion == 1)
                ((IDirectInput8A *)InputState.DirectInputObject)
                    ->EnumDevices(DI8DEVCLASS_GAMECTRL, OnJoypadFound, NULL, DIEDFL_ATTACHEDONLY);
            else
                ((IDirectInput7A *)InputState.DirectInputObject)
                    ->EnumDevices(DIDEVTYPE_JOYSTICK, OnJoypadFound, NULL, DIEDFL_ATTACHEDONLY);
            WriteLogUnlocked("ジョイパッドの初期化は正常に終了しました\n");
            SetUpMouse();
            // With the Win32 setting no keyboard device is made and UpdateKeyboardState uses
            // GetKeyboardState. A return of 1 leaves DirectInputObject set: pads and mouse stay in
            // place, and another InitInput returns 0.
            if (!InputState.Win32KeyboardSetting && SetUpKeyboard()) {
                OutdentLogUnlocked();
                return 1;
            }
            OutdentLogUnlocked();
            WriteLogUnlocked("DirectInput 関連の初期化は正常に終了しました\n");
            return 0;
        }
    }
    return StartWinMMInput();
}

int EndInput()
{
    NoteEngineStep("EndInput");
    if (!InputState.DirectInputObject) return 0;
    if (InputState.DirectInputObject == INPUT_WINMM_OBJECT) {
        WriteLogUnlocked("入力関連の終了処理... 完了\n");
        InputState.DirectInputObject = NULL;
        return 0;
    }
    WriteLogUnlocked("DirectInput 関連の終了処理... 完了\n");
    for (int i = 0; i < InputState.JoypadCount; i++) {
        JoypadRecord *pad = &InputState.Joypads[i];
        if (pad->Device) {
            // The event can be detached only while the device is unacquired, and its handle is
            // closed only after the device is released. Effects belong to the device, so they go
            // before it.
            pad->Device->Unacquire();
            pad->Device->SetEventNotification(NULL);
        }
        ReleasePadEffects(pad);
        if (pad->Device) pad->Device->Release();
        pad->Device = NULL;
        if (pad->Event) CloseHandle(pad->Event);
        pad->Event = NULL;
    }
    if (InputState.KeyboardDevice) {
        ReleaseDevice(&InputState.KeyboardDevice);
        if (InputState.KeyboardEvent) CloseHandle(InputState.KeyboardEvent);
        InputState.KeyboardEvent = NULL;
    }
    ReleaseDevice(&InputState.MouseDevice);
    ReleaseDirectInputObject();
    return 0;
}

// 1 when the event is set, resetting it.
static int TakeEvent(HANDLE event)
{
    if (!event || WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return 0;
    ResetEvent(event);
    return 1;
}

static int UpdateKeyboardFromWin32()
{
    DWORD now = ReadInputClock();
    if (now == InputState.KeyboardLastTick) return 0;
    InputState.KeyboardLastTick = now;
    BYTE win32[256];
    GetKeyboardState(win32);
    // Clearing first makes key codes with no table row read as up. For 'A', win32[0x41] lands in
    // entry 0x1E.
    ZeroMemory(InputState.KeyStateBuffer, sizeof(InputState.KeyStateBuffer));
    for (const VkDikPair *p = VkToDikTable; p->VirtualKey != VK_DIK_END; p++)
        if (p->VirtualKey != VK_DIK_SEPARATOR)
            InputState.KeyStateBuffer[p->KeyCode] = win32[p->VirtualKey];
    return 1;
}

int UpdateKeyboardState()
{
    IDirectInputDevice7A *keyboard = InputState.KeyboardDevice;
    if (InputState.NoDirectInputSetting || InputState.Win32KeyboardSetting || !keyboard)
        return UpdateKeyboardFromWin32();
    DWORD now = ReadInputClock();
    // A set event overrides the clock check, so a key change within the same millisecond is still
    // picked up.
    if (now == InputState.KeyboardLastTick &&
        !(InputState.KeyboardEvent && WaitForSingleObject(InputState.KeyboardEvent, 0) == WAIT_OBJECT_0))
        return 0;
    // A read fails when access to the device was lost, so it is acquired and read once more. If
    // that fails too, KeyboardLastTick stays unstamped and the next call can try again.
    if (FAILED(keyboard->GetDeviceState(KEY_STATE_SIZE, InputState.KeyStateBuffer))) {
        if (FAILED(keyboard->Acquire())) return 0;
        if (FAILED(keyboard->GetDeviceState(KEY_STATE_SIZE, InputState.KeyStateBuffer))) return 0;
    }
    InputState.KeyboardLastTick = now;
    TakeEvent(InputState.KeyboardEvent);
    // GetKeyboardState reads the calling thread's own key state: only the main thread's is the
    // window's.
    if (!InputState.KeyboardExclusive && IsMainThread()) {
        BYTE win32[256];
        GetKeyboardState(win32);
        // Stops at the separator, so Shift, Ctrl, Alt, the function keys and the rest of the
        // second half keep DirectInput's values. The first half is overwritten, not merged: a key
        // DirectInput saw down reads as up if the window's key state has it up.
        for (const VkDikPair *p = VkToDikTable; p->VirtualKey != VK_DIK_SEPARATOR; p++)
            InputState.KeyStateBuffer[p->KeyCode] = win32[p->VirtualKey];
    }
    return 1;
}

int UpdateJoypadState(int index)
{
    // The limit is the array size, not JoypadCount: in DirectInput mode an unused slot has a null
    // Device and returns 0.
    if (index < 0 || index >= MAX_JOYPADS) return -1;
    JoypadRecord *pad = &InputState.Joypads[index];
    DWORD now = ReadInputClock();
    if (InputState.NoDirectInputSetting) {
        if (now == pad->LastTick) return 0;
        pad->LastTick = now;
        JOYINFOEX info;
        ZeroMemory(&info, sizeof(info));
        info.dwSize = sizeof(info);
        info.dwFlags = JOY_RETURNALL;
        // A failed WinMM read centres the axes and lifts the buttons, unlike the DirectInput path,
        // which keeps the last state.
        if (joyGetPosEx((UINT)index, &info) != JOYERR_NOERROR) {
            ZeroMemory(&pad->State, sizeof(pad->State));
            return 0;
        }
        pad->State.lX = ScaleWinMMAxis(info.dwXpos);
        pad->State.lY = ScaleWinMMAxis(info.dwYpos);
        pad->State.lZ = pad->HasZAndR ? ScaleWinMMAxis(info.dwZpos) : 0;
        pad->State.lRz = pad->HasZAndR ? ScaleWinMMAxis(info.dwRpos) : 0;
        // A dwButtons value of 5 sets buttons 0 and 2 to 0x80, DirectInput's own format, so
        // JoypadStateBits can decode both modes.
        for (int j = 0; j < 24; j++) pad->State.rgbButtons[j] = (info.dwButtons >> j) & 1 ? 0x80 : 0;
        return 0;
    }
    if (!pad->Device) return 0;
    if (now == pad->LastTick &&
        !(pad->Event && WaitForSingleObject(pad->Event, 0) == WAIT_OBJECT_0))
        return 0;
    // Stamped before the read, so a failing pad is tried again just when the clock moves or its
    // event is set, unlike the keyboard.
    pad->LastTick = now;
    pad->Device->Poll();
    // A failed read keeps the last state, so read into a copy.
    DIJOYSTATE state;
    if (SUCCEEDED(pad->Device->GetDeviceState(sizeof(state), &state))) {
        pad->State = state;
    } else {
        if (ProcessMessageUnlocked() != 0) return -1;
        if (SUCCEEDED(pad->Device->Acquire())) {
            if (ProcessMessageUnlocked() != 0) return -1;
            if (SUCCEEDED(pad->Device->GetDeviceState(sizeof(state), &state))) pad->State = state;
        }
    }
    TakeEvent(pad->Event);
    return 0;
}

void StartInputLazily()
{
    WaitUntilActive();
    // Tested after the wait, because a close may have been posted during it. InitInput's result is
    // not used, so callers go on with whatever state is stored.
    if (InputState.DirectInputObject || IsClosePostedUnlocked()) return;
    InitInput();
    // The start stamped the keyboard with this millisecond: the query's own refresh must read.
    InputState.KeyboardLastTick = ReadInputClock() - 1;
}

int IsKeyDownUnlocked(int code)
{
    StartInputLazily();
    UpdateKeyboardState();
    // Key codes are bytes: anything else names no key.
    if (code < 0 || code >= KEY_STATE_SIZE) return 0;
    // In bytes from GetKeyboardState bit 0 holds the toggle state of keys such as Caps Lock, so
    // the byte must be masked, not tested for non-zero.
    return (InputState.KeyStateBuffer[code] & 0x80) ? 1 : 0;
}

int ReadAllKeysUnlocked(char *buffer)
{
    StartInputLazily();
    UpdateKeyboardState();
    // A null buffer still refreshes the stored state; any other must hold KEY_STATE_SIZE bytes.
    if (!buffer) return 0;
    for (int i = 0; i < KEY_STATE_SIZE; i++) buffer[i] = (InputState.KeyStateBuffer[i] & 0x80) ? 1 : 0;
    return 0;
}

int CountJoypadsUnlocked()
{
    StartInputLazily();
    return InputState.JoypadCount;
}

// The pad index of an input type, or -1 when it names no pad found.
static int PadIndexOfType(int type)
{
    // 0x1002 drops the keyboard bit and gives index 1; 0x1000 alone gives -1, so just the keyboard
    // is read.
    int index = (type & ~INPUT_TYPE_KEYBOARD) - 1;
    return index >= 0 && index < InputState.JoypadCount ? index : -1;
}

int ReadJoypadBitsUnlocked(int type)
{
    StartInputLazily();
    int bits = 0;
    int index = PadIndexOfType(type);
    if (index >= 0) {
        UpdateJoypadState(index);
        bits = JoypadStateBits(&InputState.Joypads[index].State);
    }
    if (type & INPUT_TYPE_KEYBOARD) {
        UpdateKeyboardState();
        // Both sources share one bit layout: pad right (4) with the Down key (1) gives 5.
        bits |= KeyboardPadBits(InputState.KeyStateBuffer);
    }
    return bits;
}

int ReadJoypadAnalogUnlocked(int *x, int *y, int type)
{
    int dummyX, dummyY;
    if (!x) x = &dummyX;
    if (!y) y = &dummyY;
    *x = *y = 0;
    StartInputLazily();
    int index = PadIndexOfType(type);
    if (index >= 0) {
        UpdateJoypadState(index);
        *x = InputState.Joypads[index].State.lX;
        *y = InputState.Joypads[index].State.lY;
    }
    if (type & INPUT_TYPE_KEYBOARD) {
        UpdateKeyboardState();
        ApplyKeyboardAnalog(InputState.KeyStateBuffer, x, y);
    }
    return 0;
}

int ReadJoypadAnalog2Unlocked(int *x, int *y, int type)
{
    int dummyX, dummyY;
    if (!x) x = &dummyX;
    if (!y) y = &dummyY;
    *x = *y = 0;
    StartInputLazily();
    int index = PadIndexOfType(type);
    if (index >= 0) {
        // The second axis pair comes from Z and Rz. The keyboard bit may be set in the type but
        // adds nothing here.
        UpdateJoypadState(index);
        *x = InputState.Joypads[index].State.lZ;
        *y = InputState.Joypads[index].State.lRz;
    }
    return 0;
}

int FindPressedKeyUnlocked()
{
    StartInputLazily();
    UpdateKeyboardState();
    // The lowest code wins: with A (0x1E) and S (0x1F) both down the result is 0x1E.
    for (int code = 0; code < KEY_STATE_SIZE; code++)
        if (code != DIK_KANJI && (InputState.KeyStateBuffer[code] & 0x80)) return code;
    if (InputState.F10Flag) return DIK_F10;
    for (int n = 1; n <= InputState.JoypadCount; n++)
        if (ReadJoypadBitsUnlocked(n)) return -1;
    if (ReadMouseButtonsUnlocked()) return -1;
    return 0;
}

int ReadMouseButtonsUnlocked()
{
    IDirectInputDevice7A *mouse = InputState.MouseDevice;
    if (IsDirectInputRunning() && mouse) {
        DIMOUSESTATE2 state;
        if (FAILED(mouse->GetDeviceState(sizeof(state), &state))) {
            if (FAILED(mouse->Acquire())) return 0;
            if (FAILED(mouse->GetDeviceState(sizeof(state), &state))) return 0;
        }
        int bits = 0;
        // Buttons 0, 1 and 2 are left, right and middle, so left with middle gives 1 | 4 = 5. The
        // Win32 branch below builds the same bits for its three buttons.
        for (int i = 0; i < 8; i++)
            if (state.rgbButtons[i] & 0x80) bits |= 1 << i;
        return bits;
    }
    BYTE win32[256];
    GetKeyboardState(win32);
    int bits = 0;
    if (win32[VK_LBUTTON] & 0x80) bits |= 1;
    if (win32[VK_RBUTTON] & 0x80) bits |= 2;
    if (win32[VK_MBUTTON] & 0x80) bits |= 4;
    return bits;
}

int SetKeyboardExclusiveUnlocked(int exclusive)
{
    IDirectInputDevice7A *keyboard = InputState.KeyboardDevice;
    if (!keyboard || exclusive == InputState.KeyboardExclusive) return 0;
    // DirectInput refuses a new cooperative level while the device is acquired.
    keyboard->Unacquire();
    keyboard->SetCooperativeLevel(WndSettings.MainWindow, exclusive == 1 ? ExclusiveLevel : SharedLevel);
    if (FAILED(keyboard->Acquire()) && FAILED(keyboard->Acquire()))
        return WriteLogUnlocked("キーボードデバイスの取得に失敗しました");
    // While this is non-zero UpdateKeyboardState no longer overlays the Win32 key state.
    InputState.KeyboardExclusive = exclusive;
    return 0;
}

int FlushKeyboardBufferUnlocked()
{
    IDirectInputDevice7A *keyboard = InputState.KeyboardDevice;
    if (!keyboard) return 0;
    DIDEVICEOBJECTDATA data[5];
    // Version 8 records end with an extra field that version 7 does not have, and the size passed
    // must match the interface. The array uses the larger type, so it has room for either.
    DWORD itemSize = InputState.DirectInputVersion == 1 ? sizeof(DIDEVICEOBJECTDATA)
                                                         : sizeof(DIDEVICEOBJECTDATA_DX3);
    for (;;) {
        // GetDeviceData overwrites count with the number read, so it is set again on each pass.
        // Twelve events are taken as 5, 5 and 2, and the short batch ends the loop.
        DWORD count = 5;
        if (FAILED(keyboard->GetDeviceData(itemSize, data, &count, 0)) || count != 5) break;
    }
    return 0;
}

int GetJoypadGuidUnlocked(int index, GUID *out)
{
    if (index < 0 || index >= InputState.JoypadCount || !InputState.Joypads[index].Device || !out)
        return -1;
    DIDEVICEINSTANCEA info;
    ZeroMemory(&info, sizeof(info));
    info.dwSize = sizeof(info);
    if (FAILED(InputState.Joypads[index].Device->GetDeviceInfo(&info))) return -1;
    *out = info.guidInstance;
    return 0;
}

int SetWin32KeyboardUnlocked(int flag)
{
    // UpdateKeyboardState sees a change at its next call, but the device is made only in
    // InitInput: clearing the flag after a start without one keeps the Win32 path in use.
    InputState.Win32KeyboardSetting = flag;
    return 0;
}

int SetUseDirectInputUnlocked(int flag)
{
    // The stored setting is the inverse of the argument: 0 forbids DirectInput, anything else
    // allows it.
    InputState.NoDirectInputSetting = flag == 0 ? 1 : 0;
    return 0;
}

int ReacquireInputDevices()
{
    NoteEngineStep("ReacquireInputDevices");
    if (!IsDirectInputRunning()) return 0;
    for (int i = 0; i < InputState.JoypadCount; i++) {
        IDirectInputDevice7A *device = InputState.Joypads[i].Device;
        if (!device) continue;
        // Acquire results are ignored because the refreshes acquire again after a failed read. The
        // mouse is left out; its own read does the same.
        device->Unacquire();
        device->Acquire();
    }
    if (InputState.KeyboardDevice) {
        InputState.KeyboardDevice->Unacquire();
        InputState.KeyboardDevice->Acquire();
    }
    return 0;
}

void SetF10Flag() { InputState.F10Flag = 1; }
void ClearF10Flag() { InputState.F10Flag = 0; }
void SetSpareInputFlag() { InputState.SpareInputFlag = 1; }
void ClearSpareInputFlag() { InputState.SpareInputFlag = 0; }
