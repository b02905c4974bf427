// The tracked allocator: every engine allocation goes through it. Engine code passes an empty
// file name and line 0.
#pragma once
#include "core/core_api.h"
#include <stddef.h>
#include <stdint.h>

// The header in front of every tracked block: the fields, then an exact copy of them. A header
// whose fields differ from the copy has been overwritten. 64 bytes on the 32-bit target; on
// 64-bit builds the two links are 8 bytes each and the header grows to 80 bytes.
struct TrackedBlockHeader {
    char FileName[16];             // last 15 characters of the caller's file name, or empty
    uint16_t AllocNumber;          // allocation counter when made or last reallocated
    uint16_t Line;                 // caller's line, cut to 16 bits
    uint32_t Size;                 // data size without the header
    TrackedBlockHeader *Next;      // next older block; the sentinel after the oldest
    TrackedBlockHeader *Previous;  // next newer block; none for the newest
    unsigned char Mirror[16 + 2 + 2 + 4 + 2 * sizeof(void *)];
};

#define TRACKED_HEADER_FIELD_BYTES (16 + 2 + 2 + 4 + 2 * sizeof(void *))
#define TRACKED_HEADER_SIZE sizeof(TrackedBlockHeader)

#if defined(__i386__)
static_assert(sizeof(TrackedBlockHeader) == 64, "TrackedBlockHeader must be 64 bytes");
static_assert(TRACKED_HEADER_FIELD_BYTES == 32, "TrackedBlockHeader fields must be 32 bytes");
#endif
static_assert(offsetof(TrackedBlockHeader, Mirror) == TRACKED_HEADER_FIELD_BYTES,
              "the mirror follows the fields directly");
static_assert(sizeof(TrackedBlockHeader) % 16 == 0 || sizeof(void *) == 4,
              "64-bit data must stay 16-byte aligned");

// Header of a block returned by the allocator.
inline TrackedBlockHeader *TrackedHeaderOf(void *data)
{
    return (TrackedBlockHeader *)((char *)data - TRACKED_HEADER_SIZE);
}

// Allocation: data pointer, or NULL when the heap refuses (the leak report is then written to
// the log). Sizes the 32-bit size field and the totals cannot hold are refused the same way.
void *TrackedAllocUnlocked(size_t size, const char *file, int line);
// Zeroed allocation; NULL as above.
void *TrackedCallocUnlocked(size_t size, const char *file, int line);
// Resize (NULL p allocates). Added bytes are zero. On failure returns NULL and the old block
// stays valid and tracked.
void *TrackedReallocUnlocked(void *p, size_t size, const char *file, int line);
// 0 for NULL, else the heap's non-zero result.
int TrackedFreeUnlocked(void *p);
// Blocks of exactly this size are traced to the log; negative traces all. Returns the previous.
int SetTrackedTraceSizeUnlocked(int size);
// 1 traces every block. Returns the previous value.
int SetTrackedTraceAllUnlocked(int flag);
int QueryTrackedTotalSizeUnlocked();
int QueryTrackedBlockCountUnlocked();
// The leak report "Alloc memory dump": every live block, newest first, and the totals.
void DumpTrackedBlocksUnlocked();
// 0, or -1 after logging the first header that differs from its copy.
int CheckTrackedBlocksUnlocked();
// 1 writes the totals line after every change. Returns the previous value.
int SetTrackedTotalsPrintUnlocked(int flag);
// 1 checks every header on every change. Returns the previous value.
int SetTrackedAutoCheckUnlocked(int flag);

// Internal pieces of the allocator (caller holds the lock).
void LogTrackedBlock(const TrackedBlockHeader *header);
void LogTrackedTotals();
void MirrorTrackedHeader(TrackedBlockHeader *header);
int CheckOneTrackedBlock(const TrackedBlockHeader *header);
// Newest live block (the sentinel when none is live, NULL before the first allocation) and the
// sentinel that ends the list.
TrackedBlockHeader *GetTrackedListHead();
TrackedBlockHeader *GetTrackedSentinel();
