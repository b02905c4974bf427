// The operating system's account of this process's heaps: the blocks in use in every heap that
// GetProcessHeaps names (the process heap, which the engine's tracked blocks come from, and the C
// runtime's, which the image and sound libraries allocate from). A witness of leaks beside the
// engine's own tracking, which counts what the engine says it allocated and freed: a block whose
// tracking is undone but which is never given back to its heap shows here, not there.
#pragma once
#include <windows.h>

inline long long HeapBlocksInUse()
{
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    if (count > 256) count = 256;
    long long busy = 0;
    for (DWORD i = 0; i < count; i++) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = NULL;
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy++;
        HeapUnlock(heaps[i]);
    }
    return busy;
}
