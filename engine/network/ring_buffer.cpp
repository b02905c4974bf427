// The growable byte ring of framed connections. Wrapped data moves in two copies; a ring only
// grows, geometrically, so a stream of small appends to a stalled peer costs linear time.
#include "network/network.h"
#include "core/log.h"
#include "core/memory.h"
#include <limits.h>
#include <string.h>

// An append that ends exactly at the block's end leaves writePos equal to capacity. Moving it to 0
// keeps the contiguous run, capacity minus position, above zero in an allocated ring.
static void WrapRingPositions(RingBuffer *ring)
{
    if (ring->readPos == ring->capacity) ring->readPos = 0;
    if (ring->writePos == ring->capacity) ring->writePos = 0;
}

int ReserveRingBuffer(RingBuffer *ring, int needed)
{
    WrapRingPositions(ring);
    if (needed < 0) return -1;
    long long want = (long long)ring->count + needed;
    if (want <= ring->capacity) return 0;
    // With capacity 5000, count 4900 and needed 200, want is 5100 and the margin gives 6100, so
    // doubling wins and the block becomes 10000 bytes.
    long long size = want + 1000;
    if (size < (long long)ring->capacity * 2) size = (long long)ring->capacity * 2;
    // A want that still fits an int is capped at INT_MAX; a larger one keeps its size, so nothing
    // is allocated and the failure branch runs.
    if (size > INT_MAX) size = want <= INT_MAX ? INT_MAX : size;
    unsigned char *block =
        size <= INT_MAX ? (unsigned char *)TrackedAllocUnlocked((size_t)size, "", 0) : NULL;
    // Failure discards the queued bytes too: the ring is left empty with capacity 0.
    if (!block) {
        TrackedFreeUnlocked(ring->data);
        memset(ring, 0, sizeof(*ring));
        WriteLogFormat("リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
                       size > INT_MAX ? INT_MAX : (int)size);
        return -1;
    }
    if (ring->count > 0) {
        // Capacity 10, readPos 8 and count 5 copy 2 bytes from the end, then 3 from the start.
        int first = ring->capacity - ring->readPos;
        if (first >= ring->count) {
            memcpy(block, ring->data + ring->readPos, (size_t)ring->count);
        } else {
            memcpy(block, ring->data + ring->readPos, (size_t)first);
            memcpy(block + first, ring->data, (size_t)(ring->count - first));
        }
    }
    TrackedFreeUnlocked(ring->data);
    ring->data = block;
    ring->capacity = (int)size;
    ring->readPos = 0;
    ring->writePos = ring->count;
    return 0;
}

int AppendRingBuffer(RingBuffer *ring, const void *source, int length)
{
    WrapRingPositions(ring);
    if (ReserveRingBuffer(ring, length) < 0)
        return WriteLogFormat("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", length);
    if (length == 0) return 0;
    const unsigned char *bytes = (const unsigned char *)source;
    int first = ring->capacity - ring->writePos;
    if (length > first) {
        memcpy(ring->data + ring->writePos, bytes, (size_t)first);
        memcpy(ring->data, bytes + first, (size_t)(length - first));
        ring->writePos = length - first;
    } else {
        memcpy(ring->data + ring->writePos, bytes, (size_t)length);
        ring->writePos += length;
    }
    ring->count += length;
    return 0;
}

int ReadRingBuffer(RingBuffer *ring, int length, void *destination, int peek)
{
    // A read is all or nothing: too few queued bytes give -1 and leave the ring untouched.
    if (length < 0 || ring->count < length) return -1;
    WrapRingPositions(ring);
    // An empty ring may have capacity 0, so this return also keeps the modulo below from dividing
    // by zero.
    if (length == 0) return 0;
    unsigned char *out = (unsigned char *)destination;
    int first = ring->capacity - ring->readPos;
    if (length > first) {
        memcpy(out, ring->data + ring->readPos, (size_t)first);
        memcpy(out + first, ring->data, (size_t)(length - first));
    } else {
        memcpy(out, ring->data + ring->readPos, (size_t)length);
    }
    if (!peek) {
        ring->readPos = (int)(((long long)ring->readPos + length) % ring->capacity);
        ring->count -= length;
    }
    return 0;
}

int FreeRingBuffer(RingBuffer *ring)
{
    TrackedFreeUnlocked(ring->data);
    // The zeroed ring is a valid empty one; a later append allocates a new block.
    memset(ring, 0, sizeof(*ring));
    return 0;
}
