// The tracked allocator: the process heap with a header in front of every block, one list of
// the live blocks (newest first, ending at a static sentinel), running totals, optional tracing
// to the log, header checks and the leak report.
#include "core/memory.h"
#include "core/api_lock.h"
#include "core/log.h"
#include "core/text.h"
#include <windows.h>

namespace {
// State shared by the whole allocator. Being static it starts zeroed, so Head is null until the
// first allocation and points to Sentinel again once the last block is freed; list walks test for
// both ends. TotalSize counts data bytes only, without headers.
struct TrackedState {
    TrackedBlockHeader *Head;
    TrackedBlockHeader Sentinel;
    uint16_t AllocCounter;
    int TotalSize;
    int BlockCount;
    int TraceSize;
    int TraceAll;
    int TotalsPrint;
    int AutoCheck;
} Mem;
}

// The largest data size accepted: the size field is 32 bits and the totals are int, and
// size + header must not wrap.
static const size_t MaxTrackedSize = 0x7FFFFFFF - TRACKED_HEADER_SIZE;

// Must run after the last change to a header's fields, links included. A neighbour whose Next or
// Previous was rewritten needs it too, or the next check reports that neighbour as damaged.
void MirrorTrackedHeader(TrackedBlockHeader *header)
{
    CopyBytes(header->Mirror, header, TRACKED_HEADER_FIELD_BYTES);
}

// Compares only the header fields with their copy. An overrun is noticed when it reaches a header,
// not when it stays inside a block's data.
static int HeaderDamaged(const TrackedBlockHeader *header)
{
    return BytesDiffer(header, header->Mirror, TRACKED_HEADER_FIELD_BYTES);
}

// A negative TraceSize matches every size, otherwise only blocks of exactly that many bytes match.
// TraceAll counts only when it is 1.
static int TraceWanted(uint32_t size)
{
    return Mem.TraceSize < 0 || (uint32_t)Mem.TraceSize == size || Mem.TraceAll == 1;
}

// Leaves Next and Previous alone, which lets the realloc path reuse it on a linked block, and does
// not refresh the mirror; the caller does that once the links are final.
static void FillTrackedHeader(TrackedBlockHeader *header, size_t size, const char *file, int line)
{
    header->Size = (uint32_t)size;
    header->FileName[0] = 0;
    if (file) {
        size_t length = 0;
        while (file[length]) length++;
        // Keeps the end of a long path, its most telling part: "engine/core/memory.cpp" has 22
        // characters, so the copy starts at offset 7 and gives "core/memory.cpp".
        CopyStringBounded(header->FileName, sizeof(header->FileName), length > 15 ? file + length - 15 : file);
    }
    header->Line = (uint16_t)line;
    // The 16-bit counter wraps to 0 after 65535, so in a long run two live blocks can carry the
    // same number.
    header->AllocNumber = Mem.AllocCounter++;
}

// Shows up to 16 data bytes as text and then as hex: the three bytes 41 42 0a give "<AB.> [41 42
// 0a]".
void LogTrackedBlock(const TrackedBlockHeader *header)
{
    char line[FORMAT_BUFFER_SIZE];
    const unsigned char *data = (const unsigned char *)header + TRACKED_HEADER_SIZE;
    uint32_t shown = header->Size < 16 ? header->Size : 16;
    // A damaged size field must not make the dump read past the block: take the smaller of the
    // two copies.
    uint32_t mirrored;
    CopyBytes(&mirrored, header->Mirror + offsetof(TrackedBlockHeader, Size), sizeof(mirrored));
    if (mirrored < shown) shown = mirrored;

    char fileName[16];
    CopyBytes(fileName, header->FileName, sizeof(fileName));
    // A damaged name may have lost its terminator; this bounds the %s below.
    fileName[15] = 0;
    FormatString(line, "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  data:<", (int)header->Size,
                 header->Size * (1.0 / 1024.0), fileName, (int)header->Line, (int)header->AllocNumber);
    size_t at = 0;
    while (line[at]) at++;
    for (uint32_t i = 0; i < shown; i++) line[at++] = (data[i] >= 0x20 && data[i] <= 0x7F) ? (char)data[i] : '.';
    line[at++] = '>';
    line[at++] = ' ';
    line[at++] = '[';
    static const char Hex[] = "0123456789abcdef";
    for (uint32_t i = 0; i < shown; i++) {
        if (i) line[at++] = ' ';
        line[at++] = Hex[data[i] >> 4];
        line[at++] = Hex[data[i] & 15];
    }
    line[at++] = ']';
    line[at++] = '\n';
    line[at] = 0;
    WriteLogUnlocked(line);
}

void LogTrackedTotals()
{
    WriteLogFormat("\tTotal size:%d(%.3fkb)  Alloc num:%d", Mem.TotalSize, Mem.TotalSize * (1.0 / 1024.0),
                   Mem.BlockCount);
}

int CheckOneTrackedBlock(const TrackedBlockHeader *header)
{
    if (!HeaderDamaged(header)) return 0;
    WriteLogUnlocked("以下のメモリ確保情報が破損しました");
    LogTrackedBlock(header);
    return -1;
}

// Stops at the first damaged block, because its Next may be damaged as well.
int CheckTrackedBlocksUnlocked()
{
    for (TrackedBlockHeader *h = Mem.Head; h && h != &Mem.Sentinel; h = h->Next)
        if (CheckOneTrackedBlock(h) < 0) return -1;
    return 0;
}

// The header must still be allocated here, since tracing reads its fields and data.
static void AfterChange(const char *traceWord, const TrackedBlockHeader *header, int check)
{
    if (TraceWanted(header->Size)) {
        WriteLogUnlocked(traceWord);
        LogTrackedBlock(header);
    }
    if (Mem.TotalsPrint == 1) LogTrackedTotals();
    if (check && Mem.AutoCheck == 1) CheckTrackedBlocksUnlocked();
}

// A size of 0 still yields a valid, distinct pointer to a block with no data. Failure logs the
// whole block list and returns NULL with list and totals unchanged.
void *TrackedAllocUnlocked(size_t size, const char *file, int line)
{
    TrackedBlockHeader *header = NULL;
    if (size <= MaxTrackedSize) header = (TrackedBlockHeader *)HeapAlloc(GetProcessHeap(), 0, size + TRACKED_HEADER_SIZE);
    if (!header) {
        DumpTrackedBlocksUnlocked();
        return NULL;
    }
    FillTrackedHeader(header, size, file, line);

    if (!Mem.Head) Mem.Head = &Mem.Sentinel;
    TrackedBlockHeader *old = Mem.Head;
    old->Previous = header;
    header->Next = old;
    header->Previous = NULL;
    Mem.Head = header;
    MirrorTrackedHeader(header);
    // The old head, possibly the sentinel, just had its Previous changed.
    MirrorTrackedHeader(old);

    Mem.TotalSize += (int)size;
    Mem.BlockCount++;
    AfterChange("mem alloc  ", header, 1);
    return (char *)header + TRACKED_HEADER_SIZE;
}

void *TrackedCallocUnlocked(size_t size, const char *file, int line)
{
    void *p = TrackedAllocUnlocked(size, file, line);
    // Clearing comes after the allocation has been traced, so the trace line shows the bytes as
    // the heap delivered them.
    if (p) FillBytes(p, 0, size);
    return p;
}

// Null is accepted and returns 0; otherwise the result is HeapFree's, nonzero on success.
int TrackedFreeUnlocked(void *p)
{
    if (!p) return 0;
    TrackedBlockHeader *header = TrackedHeaderOf(p);
    Mem.TotalSize -= (int)header->Size;
    Mem.BlockCount--;
    // Checked while the block is still linked, so damage to its own header is reported too. That
    // is why AfterChange is told below not to check again.
    if (Mem.AutoCheck == 1) CheckTrackedBlocksUnlocked();

    TrackedBlockHeader *next = header->Next, *previous = header->Previous;
    if (next) next->Previous = previous;
    if (previous) previous->Next = next;
    if (Mem.Head == header) Mem.Head = next;
    if (previous) MirrorTrackedHeader(previous);
    if (next) MirrorTrackedHeader(next);

    AfterChange("mem free  ", header, 0);
    return HeapFree(GetProcessHeap(), 0, header);
}

// Growth is zero-filled by the heap, but a null p takes the plain allocation path, whose bytes are
// not cleared.
void *TrackedReallocUnlocked(void *p, size_t size, const char *file, int line)
{
    if (!p) return TrackedAllocUnlocked(size, file, line);
    TrackedBlockHeader *oldHeader = TrackedHeaderOf(p);
    TrackedBlockHeader *header = NULL;
    if (size <= MaxTrackedSize)
        header = (TrackedBlockHeader *)HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, oldHeader, size + TRACKED_HEADER_SIZE);
    // When HeapReAlloc fails the old block stays valid and linked, so the caller still owns p.
    if (!header) {
        DumpTrackedBlocksUnlocked();
        return NULL;
    }
    // The header moved along with the data, so it still holds the old size and links.
    uint32_t oldSize = header->Size;
    FillTrackedHeader(header, oldSize, file, line);

    // The block may have a new address; both neighbours and Head still refer to the old one.
    if (header->Next) header->Next->Previous = header;
    if (header->Previous) header->Previous->Next = header;
    if (Mem.Head == oldHeader) Mem.Head = header;

    // Shrinking from 100 to 40 bytes adds -60. The block count stays the same.
    Mem.TotalSize += (int)size - (int)oldSize;
    header->Size = (uint32_t)size;
    MirrorTrackedHeader(header);
    if (header->Next) MirrorTrackedHeader(header->Next);
    if (header->Previous) MirrorTrackedHeader(header->Previous);

    AfterChange("mem realloc  ", header, 1);
    return (char *)header + TRACKED_HEADER_SIZE;
}

void DumpTrackedBlocksUnlocked()
{
    WriteLogUnlocked("\n");
    WriteLogUnlocked("Alloc memory dump");
    for (TrackedBlockHeader *h = Mem.Head; h && h != &Mem.Sentinel; h = h->Next) LogTrackedBlock(h);
    LogTrackedTotals();
    WriteLogUnlocked("\n");
}

// Like the setters below, returns the previous value so that a caller can restore it.
int SetTrackedTraceSizeUnlocked(int size)
{
    int old = Mem.TraceSize;
    Mem.TraceSize = size;
    return old;
}

int SetTrackedTraceAllUnlocked(int flag)
{
    int old = Mem.TraceAll;
    Mem.TraceAll = flag;
    return old;
}

int SetTrackedTotalsPrintUnlocked(int flag)
{
    int old = Mem.TotalsPrint;
    Mem.TotalsPrint = flag;
    return old;
}

int SetTrackedAutoCheckUnlocked(int flag)
{
    int old = Mem.AutoCheck;
    Mem.AutoCheck = flag;
    return old;
}

int QueryTrackedTotalSizeUnlocked() { return Mem.TotalSize; }
int QueryTrackedBlockCountUnlocked() { return Mem.BlockCount; }
TrackedBlockHeader *GetTrackedListHead() { return Mem.Head; }
TrackedBlockHeader *GetTrackedSentinel() { return &Mem.Sentinel; }

// The public calls hold the API lock for their whole duration, covering list, totals and log
// output. The Unlocked versions call each other directly and rely on the caller holding it.
void *TrackedAlloc(size_t size, const char *file, int line) { ApiLockScope l; return TrackedAllocUnlocked(size, file, line); }
void *TrackedCalloc(size_t size, const char *file, int line) { ApiLockScope l; return TrackedCallocUnlocked(size, file, line); }
void *TrackedRealloc(void *p, size_t size, const char *file, int line) { ApiLockScope l; return TrackedReallocUnlocked(p, size, file, line); }
int TrackedFree(void *p) { ApiLockScope l; return TrackedFreeUnlocked(p); }
int SetTrackedTraceSize(int size) { ApiLockScope l; return SetTrackedTraceSizeUnlocked(size); }
int SetTrackedTraceAll(int flag) { ApiLockScope l; return SetTrackedTraceAllUnlocked(flag); }
int QueryTrackedTotalSize() { ApiLockScope l; return QueryTrackedTotalSizeUnlocked(); }
int QueryTrackedBlockCount() { ApiLockScope l; return QueryTrackedBlockCountUnlocked(); }
void DumpTrackedBlocks() { ApiLockScope l; DumpTrackedBlocksUnlocked(); }
int CheckTrackedBlocks() { ApiLockScope l; return CheckTrackedBlocksUnlocked(); }
int SetTrackedTotalsPrint(int flag) { ApiLockScope l; return SetTrackedTotalsPrintUnlocked(flag); }
int SetTrackedAutoCheck(int flag) { ApiLockScope l; return SetTrackedAutoCheckUnlocked(flag); }
