// Memory streams: a caller's block read through the six stream callbacks (MemoryStreamOps).
#pragma once
#include "file/file_api.h"
#include "file/file_access.h"

// A new record over the block (position 0), or none when memory runs out or the block is unusable
// (negative size, or no data with a non-zero size).
MemoryStreamRecord *OpenMemoryStreamUnlocked(const void *data, int size);
// Frees the record, not the block; 0. A record that is not open (closed already, or never made
// by the open call) is refused with -1 and nothing is freed.
int CloseMemoryStreamUnlocked(MemoryStreamRecord *stream);

// The MemoryStreamOps slots; the handle is a MemoryStreamRecord*.
int MemoryStreamTell(StreamHandle handle);
int MemoryStreamSeek(StreamHandle handle, int offset, int origin);
int MemoryStreamRead(void *buffer, int size, int count, StreamHandle handle);
int MemoryStreamEof(StreamHandle handle);
int MemoryStreamIsIdle(StreamHandle handle);
int CloseMemoryStreamHandle(StreamHandle handle);
