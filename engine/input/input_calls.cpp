// The public input calls: each takes the engine lock around its internal operation.
#include "input/input_api.h"
#include "input/char_queue.h"
#include "input/ime.h"
#include "input/input_device.h"
#include "input/key_code_map.h"
#include "input/pad_vibration.h"
#include "input/text_entry.h"
#include "core/api_lock.h"

// Gives callers locked access to keys, pads, the mouse, the character queue, the IME, wrapped
// drawing and text entries. Each call builds a lock object on its stack, hands its arguments on as
// they are and returns the inner function's result, so checks and error values are decided there.
// The result is computed before the lock object is destroyed. Engine code that is already inside
// an operation uses the Unlocked forms directly, as ime.cpp does.
int IsKeyDown(int code)
{
    // The object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the call below.
    ApiLockScope lock;
    return IsKeyDownUnlocked(code);
}

int ReadAllKeys(char *buffer)
{
    ApiLockScope lock;
    return ReadAllKeysUnlocked(buffer);
}

int FindPressedKey()
{
    ApiLockScope lock;
    return FindPressedKeyUnlocked();
}

int SetKeyboardExclusive(int exclusive)
{
    ApiLockScope lock;
    return SetKeyboardExclusiveUnlocked(exclusive);
}

int FlushKeyboardBuffer()
{
    ApiLockScope lock;
    return FlushKeyboardBufferUnlocked();
}

int KeyCodeToVirtualKey(int code)
{
    ApiLockScope lock;
    return KeyCodeToVirtualKeyUnlocked(code);
}

int SetWin32Keyboard(int flag)
{
    ApiLockScope lock;
    return SetWin32KeyboardUnlocked(flag);
}

int SetUseDirectInput(int flag)
{
    ApiLockScope lock;
    return SetUseDirectInputUnlocked(flag);
}

int CountJoypads()
{
    ApiLockScope lock;
    return CountJoypadsUnlocked();
}

int ReadJoypadBits(int type)
{
    ApiLockScope lock;
    return ReadJoypadBitsUnlocked(type);
}

int ReadJoypadAnalog(int *x, int *y, int type)
{
    ApiLockScope lock;
    return ReadJoypadAnalogUnlocked(x, y, type);
}

int ReadJoypadAnalog2(int *x, int *y, int type)
{
    ApiLockScope lock;
    return ReadJoypadAnalog2Unlocked(x, y, type);
}

int GetJoypadGuid(int index, GUID *out)
{
    ApiLockScope lock;
    return GetJoypadGuidUnlocked(index, out);
}

int StartPadVibration(int type, int power, int time)
{
    ApiLockScope lock;
    return StartPadVibrationUnlocked(type, power, time);
}

int StopPadVibration(int type)
{
    ApiLockScope lock;
    return StopPadVibrationUnlocked(type);
}

int ReadMouseButtons()
{
    ApiLockScope lock;
    return ReadMouseButtonsUnlocked();
}

// Takes a single byte, so a double-byte character needs two calls, lead byte first. Each call is
// its own lock period, and the second can return -1 after the first byte has gone in.
int PushCharQueue(int code)
{
    ApiLockScope lock;
    return PushCharQueueUnlocked(code);
}

int ClearCharQueue()
{
    ApiLockScope lock;
    // The message pump runs inside this call, while the lock object is still alive.
    return ClearCharQueueUnlocked();
}

// A byte with bit 7 set comes back negative: 0x82 gives -126.
int PeekCharQueue(int take)
{
    ApiLockScope lock;
    return PeekCharQueueUnlocked(take);
}

int WaitCharQueueByte(int take)
{
    ApiLockScope lock;
    // The lock object lives through the whole wait, since the pumping loop runs inside this call.
    return WaitCharQueueByteUnlocked(take);
}

int PopCharQueue(char *buffer, int take)
{
    ApiLockScope lock;
    return PopCharQueueUnlocked(buffer, take);
}

int WaitPopCharQueue(char *buffer, int take)
{
    ApiLockScope lock;
    return WaitPopCharQueueUnlocked(buffer, take);
}

int IsEditCode(int code)
{
    ApiLockScope lock;
    return IsEditCodeUnlocked(code);
}

// A perPage below 1 counts as 1. The candidate page is the one holding the selection: with
// selection 7 and perPage 5 it starts at candidate 5.
int RenderImeComposition(int x, int y, int perPage)
{
    ApiLockScope lock;
    return RenderImeCompositionUnlocked(x, y, perPage);
}

int ToggleImeInput(int enable)
{
    ApiLockScope lock;
    return ToggleImeInputUnlocked(enable);
}

int CharCountToByteCount(const char *text, int count)
{
    ApiLockScope lock;
    return CharCountToByteCountUnlocked(text, count);
}

int ByteCountToCharCount(const char *text, int count)
{
    ApiLockScope lock;
    return ByteCountToCharCountUnlocked(text, count);
}

// The whole text is redrawn for each line, shifted left. In an area from 0 to 100, a 250-wide text
// at x 60 leaves 210 hidden, so the next lines start at -40, -140 and -240.
int DrawWrappedText(int x, int y, int lineHeight, const char *text, int color)
{
    ApiLockScope lock;
    return DrawWrappedTextUnlocked(x, y, lineHeight, text, color);
}

// A start right of the area moves down first: in an area from 0 to 100, x1 250 becomes 50, two
// lines lower.
int DrawWrappedBox(int x1, int y1, int x2, int y2, int lineHeight, int color, int fill)
{
    ApiLockScope lock;
    return DrawWrappedBoxUnlocked(x1, y1, x2, y2, lineHeight, color, fill);
}

int ImeModeName(char *buffer)
{
    ApiLockScope lock;
    return ImeModeNameUnlocked(buffer);
}

// Colours are stored as given, so they must already be in the packed form that PackColorUnlocked
// produces.
int SetTextEntryColors(int c1, int c2, int c3, int c4, int c5, int c6, int c7)
{
    ApiLockScope lock;
    return SetTextEntryColorsUnlocked(c1, c2, c3, c4, c5, c6, c7);
}

// Returns 0 even when the IME is closed and nothing is drawn.
int DrawImeModeName(int x, int y)
{
    ApiLockScope lock;
    return DrawImeModeNameUnlocked(x, y);
}

int ReleaseAllTextEntries()
{
    ApiLockScope lock;
    return ReleaseAllTextEntriesUnlocked();
}

int CreateTextEntry(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly)
{
    ApiLockScope lock;
    return CreateTextEntryUnlocked(maxLength, cancelAllowed, singleByteOnly, numbersOnly);
}

int ReleaseTextEntry(int handle)
{
    ApiLockScope lock;
    return ReleaseTextEntryUnlocked(handle);
}

int FocusTextEntry(int handle)
{
    ApiLockScope lock;
    return FocusTextEntryUnlocked(handle);
}

int QueryTextEntryState(int handle)
{
    ApiLockScope lock;
    return QueryTextEntryStateUnlocked(handle);
}

int FeedTextEntry()
{
    ApiLockScope lock;
    return FeedTextEntryUnlocked();
}

int RenderTextEntry(int x, int y, int handle)
{
    ApiLockScope lock;
    return RenderTextEntryUnlocked(x, y, handle);
}

int SetCursorBlinkInterval(int ms)
{
    ApiLockScope lock;
    return SetCursorBlinkIntervalUnlocked(ms);
}

// Either value of `on` also shows the cursor and restarts its period.
int SetCursorBlink(int on)
{
    ApiLockScope lock;
    return SetCursorBlinkUnlocked(on);
}

int StoreTextEntryString(const char *text, int handle)
{
    ApiLockScope lock;
    return StoreTextEntryStringUnlocked(text, handle);
}

int StoreTextEntryNumber(int number, int handle)
{
    ApiLockScope lock;
    return StoreTextEntryNumberUnlocked(number, handle);
}

int FetchTextEntryString(char *buffer, int handle)
{
    ApiLockScope lock;
    return FetchTextEntryStringUnlocked(buffer, handle);
}

int FetchTextEntryNumber(int handle)
{
    ApiLockScope lock;
    return FetchTextEntryNumberUnlocked(handle);
}
