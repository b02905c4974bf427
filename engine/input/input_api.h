// The public calls of the input and text-input group. Key codes are DirectInput key codes
// (0..255), the DIK_ constants of <dinput.h> (DIK_LEFT, DIK_Z, DIK_ESCAPE, ...), which engine.h
// does not include: a program includes <dinput.h> for them. `type` is a pad number 1..8, or'ed
// with 0x1000 to add the keyboard; `handle` is a text-entry handle.
// Input that was not started (DisableInput(1) before InitializeEngine) starts at the first key or
// pad query (IsKeyDown, ReadAllKeys, FindPressedKey, CountJoypads, ReadJoypadBits,
// ReadJoypadAnalog, ReadJoypadAnalog2, the vibration calls); that first query already reads the
// devices and gives their state as any later one does (ReadAllKeys fills the buffer, the analog
// reads give the axes), not the start's result.
#pragma once
#include <windows.h>

// 1 while the key is down, else 0; starts input on first use.
int IsKeyDown(int code);
// 256 bytes, 1 per key that is down; 0.
int ReadAllKeys(char *buffer);
// The first key down (the Kanji key skipped), 0x44 while the F10 flag is set, -1 while a pad or
// mouse button is down, else 0.
int FindPressedKey();
// 1 = exclusive keyboard, else shared; 0, or -1 when the keyboard cannot be acquired again.
int SetKeyboardExclusive(int exclusive);
int FlushKeyboardBuffer();
// The Windows virtual key of a key code, or 0xFFFF.
int KeyCodeToVirtualKey(int code);
// 1 = read the keyboard through the Win32 key state; 0.
int SetWin32Keyboard(int flag);
// 0 = no DirectInput at the next input start (WinMM pads, Win32 keys); 0.
int SetUseDirectInput(int flag);
int CountJoypads();
// Down 1, left 2, right 4, up 8, buttons 0..23 in bits 4..27; keyboard mapped with 0x1000.
int ReadJoypadBits(int type);
// X and Y, -1000..1000 (either pointer may be null); arrows and keypad override with 0x1000.
int ReadJoypadAnalog(int *x, int *y, int type);
// Z and Z-rotation axes of a pad.
int ReadJoypadAnalog2(int *x, int *y, int type);
// Instance GUID of pad `index` (from 0); 0 or -1.
int GetJoypadGuid(int index, GUID *out);
// Power -1000..1000 (-1 keeps), time in ms (negative: endless); 0.
int StartPadVibration(int type, int power, int time);
int StopPadVibration(int type);
// Eight DirectInput buttons as bits, or left 1, right 2, middle 4.
int ReadMouseButtons();

// 0, or -1 when the character queue is full.
int PushCharQueue(int code);
// Pumps, then empties the queue; 0.
int ClearCharQueue();
// The next byte, sign-extended (taken when `take`); 0 when empty.
int PeekCharQueue(int take);
int WaitCharQueueByte(int take);
// The next whole character into buffer[2]: 0, 1 or 2 bytes.
int PopCharQueue(char *buffer, int take);
int WaitPopCharQueue(char *buffer, int take);
// 1 for the edit codes 0x10 and 0x1C..0x1F.
int IsEditCode(int code);
// Draws the IME composition and candidates; -1 when the IME is not enabled or not open.
int RenderImeComposition(int x, int y, int perPage);
int ToggleImeInput(int enable);
int CharCountToByteCount(const char *text, int count);
int ByteCountToCharCount(const char *text, int count);
// Text and boxes that wrap at the right edge of the draw area; 0.
int DrawWrappedText(int x, int y, int lineHeight, const char *text, int color);
int DrawWrappedBox(int x1, int y1, int x2, int y2, int lineHeight, int color, int fill);
// Blocking prompts (no lock held while waiting): 1 ended, 2 cancelled, -1 when no entry could be
// made. The buffer gets the text only when the prompt ended with Enter; a cancelled prompt leaves
// it as it was.
int PromptTextAt(int x, int y, int maxLength, char *buffer, int cancelAllowed, int singleByteOnly,
                 int numbersOnly);
int PromptStringAt(int x, int y, int maxLength, char *buffer, int cancelAllowed);
int PromptSingleByteStringAt(int x, int y, int maxLength, char *buffer, int cancelAllowed);
// The number typed; minimum - 1 on failure, maximum + 1 when cancelled.
int PromptNumberAt(int x, int y, int maximum, int minimum, int cancelAllowed);
// Name of the IME conversion mode; -1 while the IME is closed.
int ImeModeName(char *buffer);
// Seven colours (-1 keeps one): entry text, cursor and candidates, composition background,
// composition cursor, underlines, selection, mode name; 0.
int SetTextEntryColors(int c1, int c2, int c3, int c4, int c5, int c6, int c7);
int DrawImeModeName(int x, int y);
int ReleaseAllTextEntries();
// Text entries. Typed characters wait in the engine's character queue and go to the entry named
// by FocusTextEntry; Enter ends the entry, Esc cancels it when cancelAllowed. CreateTextEntry
// empties the queue, so nothing typed before it reaches the entry; what is typed after it and
// before the focus stays queued and reaches the entry once it is focused (at the next
// ProcessMessage). A character typed into a full entry makes room by dropping characters from the
// end of the text, so with the cursor at the end it replaces the last character.
// A new text entry (maximum length in bytes), or -1; enables the IME and empties the queue.
int CreateTextEntry(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly);
int ReleaseTextEntry(int handle);
// Makes the entry the one that takes the keys, running again (state 0) if it had ended.
int FocusTextEntry(int handle);
// 0 running, 1 ended, 2 cancelled, -1 bad handle. A cancelled entry keeps its text:
// FetchTextEntryString still gives what was typed.
int QueryTextEntryState(int handle);
// Hands the queued characters to the focused entry. ProcessMessage does this on every call, so a
// program that calls ProcessMessage each frame need not call it.
int FeedTextEntry();
int RenderTextEntry(int x, int y, int handle);
// Default 500 ms.
int SetCursorBlinkInterval(int ms);
int SetCursorBlink(int on);
int StoreTextEntryString(const char *text, int handle);
int StoreTextEntryNumber(int number, int handle);
// The buffer holds the entry's maximum length + 1 bytes.
int FetchTextEntryString(char *buffer, int handle);
int FetchTextEntryNumber(int handle);
