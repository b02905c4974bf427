// Least form of the tracked allocator until it lands: the process heap with running totals.
#include "core/memory.h"
#include "core/api_lock.h"
#include <windows.h>

static int TotalSize, BlockCount;

void *TrackedAllocUnlocked(size_t size, const char *, int)
{
    if (size > 0x7FFFFFF0u) return NULL;
    size_t *p = (size_t *)HeapAlloc(GetProcessHeap(), 0, size + 8);
    if (!p) return NULL;
    p[0] = size;
    TotalSize += (int)size;
    BlockCount++;
    return (char *)p + 8;
}

void *TrackedCallocUnlocked(size_t size, const char *file, int line)
{
    void *p = TrackedAllocUnlocked(size, file, line);
    if (p) ZeroMemory(p, size);
    return p;
}

int TrackedFreeUnlocked(void *p)
{
    if (!p) return 0;
    size_t *h = (size_t *)((char *)p - 8);
    TotalSize -= (int)h[0];
    BlockCount--;
    return HeapFree(GetProcessHeap(), 0, h);
}

void *TrackedReallocUnlocked(void *p, size_t size, const char *file, int line)
{
    if (!p) return TrackedAllocUnlocked(size, file, line);
    if (size > 0x7FFFFFF0u) return NULL;
    size_t *h = (size_t *)((char *)p - 8);
    size_t old = h[0];
    size_t *n = (size_t *)HeapReAlloc(GetProcessHeap(), 0, h, size + 8);
    if (!n) return NULL;
    n[0] = size;
    TotalSize += (int)size - (int)old;
    return (char *)n + 8;
}

int SetTrackedTraceSizeUnlocked(int) { return 0; }
int SetTrackedTraceAllUnlocked(int) { return 0; }
int QueryTrackedTotalSizeUnlocked() { return TotalSize; }
int QueryTrackedBlockCountUnlocked() { return BlockCount; }
void DumpTrackedBlocksUnlocked() {}
int CheckTrackedBlocksUnlocked() { return 0; }
int SetTrackedTotalsPrintUnlocked(int) { return 0; }
int SetTrackedAutoCheckUnlocked(int) { return 0; }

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
