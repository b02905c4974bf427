// Memory streams: a caller's block read like a file.
#include "file/memory_stream.h"
#include "core/api_lock.h"
#include "core/memory.h"
#include "core/text.h"

static MemoryStreamRecord *AsMemoryStream(StreamHandle handle)
{
    return reinterpret_cast<MemoryStreamRecord *>(handle);
}

MemoryStreamRecord *OpenMemoryStreamUnlocked(const void *data, int size)
{
    // A negative size or a missing block would let reads run outside the caller's memory.
    if (size < 0 || (!data && size != 0)) return nullptr;
    MemoryStreamRecord *s =
        (MemoryStreamRecord *)TrackedAllocUnlocked(sizeof(MemoryStreamRecord), "", 0);
    if (!s) return nullptr;
    s->Data = (const unsigned char *)data;
    s->Size = size;
    s->Position = 0;
    s->Eof = 0;
    return s;
}

// 1 when the record is a live block of the tracked allocator of a record's size. The block list
// is searched by address alone: a pointer that no open call returned, or one already closed, is
// never read.
static int IsOpenMemoryStream(const MemoryStreamRecord *stream)
{
    const TrackedBlockHeader *header = TrackedHeaderOf((void *)stream);
    for (TrackedBlockHeader *h = GetTrackedListHead(); h && h != GetTrackedSentinel(); h = h->Next)
        if (h == header) return h->Size == sizeof(MemoryStreamRecord);
    return 0;
}

int CloseMemoryStreamUnlocked(MemoryStreamRecord *stream)
{
    if (!stream) return 0;
    if (!IsOpenMemoryStream(stream)) return -1;
    TrackedFreeUnlocked(stream);
    return 0;
}

int CloseMemoryStreamHandle(StreamHandle handle) { return CloseMemoryStreamUnlocked(AsMemoryStream(handle)); }

int MemoryStreamTell(StreamHandle handle)
{
    MemoryStreamRecord *s = AsMemoryStream(handle);
    return s ? s->Position : -1;
}

int MemoryStreamSeek(StreamHandle handle, int offset, int origin)
{
    MemoryStreamRecord *s = AsMemoryStream(handle);
    if (!s) return -1;
    long long target = offset;
    if (origin == 1) target += s->Position;
    else if (origin == 2) target += s->Size;
    s->Eof = 0;
    if (target > s->Size) target = s->Size;
    if (target < 0) target = 0;
    s->Position = (int)target;
    return 0;
}

int MemoryStreamRead(void *buffer, int size, int count, StreamHandle handle)
{
    MemoryStreamRecord *s = AsMemoryStream(handle);
    if (!s) return 0;
    if (s->Position >= s->Size) {
        s->Eof = 1;
        return 0;
    }
    if (count <= 0) return 0;
    if (size == 0) return count;
    if (size < 0 || !buffer) return 0;
    long long left = s->Size - s->Position;
    long long want = (long long)size * count;
    if (want > left) count = (int)(left / size);
    if (count >= 1) {
        size_t bytes = (size_t)size * (size_t)count;
        CopyBytes(buffer, s->Data + s->Position, bytes);
        s->Position += (int)bytes;
        s->Eof = 0;
        return count;
    }
    // Less than one whole element left: it is delivered as a partial element.
    CopyBytes(buffer, s->Data + s->Position, (size_t)left);
    s->Position = s->Size;
    s->Eof = 0;
    return 1;
}

int MemoryStreamEof(StreamHandle handle)
{
    MemoryStreamRecord *s = AsMemoryStream(handle);
    return s ? s->Eof : -1;
}

int MemoryStreamIsIdle(StreamHandle) { return 1; }

MemoryStreamRecord *OpenMemoryStream(const void *data, int size)
{
    ApiLockScope lock;
    return OpenMemoryStreamUnlocked(data, size);
}

int CloseMemoryStream(MemoryStreamRecord *stream)
{
    ApiLockScope lock;
    return CloseMemoryStreamUnlocked(stream);
}
