// The tracked allocator: every engine allocation goes through it. Engine code passes an empty
// file name and line 0.
#pragma once
#include <stddef.h>

void *TrackedAlloc(size_t size, const char *file, int line);
void *TrackedAllocUnlocked(size_t size, const char *file, int line);
void *TrackedCalloc(size_t size, const char *file, int line);
void *TrackedCallocUnlocked(size_t size, const char *file, int line);
void *TrackedRealloc(void *p, size_t size, const char *file, int line);
void *TrackedReallocUnlocked(void *p, size_t size, const char *file, int line);
int TrackedFree(void *p);
int TrackedFreeUnlocked(void *p);
int SetTrackedTraceSize(int size);
int SetTrackedTraceSizeUnlocked(int size);
int SetTrackedTraceAll(int flag);
int SetTrackedTraceAllUnlocked(int flag);
int QueryTrackedTotalSize();
int QueryTrackedTotalSizeUnlocked();
int QueryTrackedBlockCount();
int QueryTrackedBlockCountUnlocked();
void DumpTrackedBlocks();
void DumpTrackedBlocksUnlocked();
int CheckTrackedBlocks();
int CheckTrackedBlocksUnlocked();
int SetTrackedTotalsPrint(int flag);
int SetTrackedTotalsPrintUnlocked(int flag);
int SetTrackedAutoCheck(int flag);
int SetTrackedAutoCheckUnlocked(int flag);
