// The character queue: a ring of 1,025 byte slots that holds at most 1,024 bytes of typed text
// and edit codes.
#pragma once

#define CHAR_QUEUE_SLOTS 1025

// Empties the queue (and the text-input state); returns 0.
int ResetCharQueue();
// Appends one byte; -1 when the queue is full (the byte is dropped, nothing queued changes).
int PushCharQueueUnlocked(int code);
int PushCharQueue(int code);
// 1 when no further byte fits.
int IsCharQueueFullUnlocked();
// The next byte (taken when `take` is non-zero), 0 when the queue is empty.
int PeekCharQueueUnlocked(int take);
int PeekCharQueue(int take);
