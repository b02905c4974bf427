// The character queue: a ring of 1,025 byte slots that holds at most 1,024 bytes of typed text
// and edit codes, read byte-wise or a whole character at a time; and the text-input state it is
// reset with.
#pragma once

#include "input/input_api.h"

#define CHAR_QUEUE_SLOTS 1025

// Edit codes that editing keys put into the queue.
#define EDIT_CODE_DELETE 0x10
#define EDIT_CODE_RIGHT 0x1C
#define EDIT_CODE_LEFT 0x1D
#define EDIT_CODE_UP 0x1E
#define EDIT_CODE_DOWN 0x1F

// Empties the queue and the whole text-input state (IME, text entries), sets the default colours
// and the cursor blink; returns 0.
int ResetCharQueue();
// Zeroes the queue, the IME state and the text entries without freeing anything (the
// engine-state reset between runs, when nothing they held is alive any more).
void ClearTextInputState();
// Appends one byte; -1 when the queue is full (the byte is dropped, nothing queued changes).
int PushCharQueueUnlocked(int code);
// The character of a WM_CHAR: one byte, or a double-byte character that came in one message
// (lead byte in bits 0-7, trail byte in bits 8-15, as an ANSI window gets it under Wine), whose
// two bytes go in together or not at all. 0, or -1 when the queue has no room for it.
int PushTypedCharUnlocked(WPARAM wParam);
// 1 when no further byte fits.
int IsCharQueueFullUnlocked();
// The next byte as a signed value (taken when `take` is non-zero), 0 when the queue is empty.
int PeekCharQueueUnlocked(int take);
// The next whole character into buffer[0..1]: 0 (none, or a lead byte still waiting for its
// trail byte), 1 or 2 bytes. With take 0 nothing is removed.
int PopCharQueueUnlocked(char *buffer, int take);
// Pumps so that pending characters arrive, then empties the queue; 0.
int ClearCharQueueUnlocked();
// Pumps until a byte (or a character) is there; 0 when the pump reports the end.
int WaitCharQueueByteUnlocked(int take);
int WaitPopCharQueueUnlocked(char *buffer, int take);
// 1 for the five edit codes.
int IsEditCodeUnlocked(int code);
// Bytes of the first n characters / characters in the first n bytes (two-byte aware).
int CharCountToByteCountUnlocked(const char *text, int n);
int ByteCountToCharCountUnlocked(const char *text, int n);
// The lead-byte test under the engine's character set (code page 932 ranges, or any byte with
// bit 7 set under code page 949).
int IsTextLeadByte(unsigned char c);
