/*
 * Counts the handles this process holds, first by asking for the number directly and, when that
 * gives nothing, by tallying its entries in the system-wide handle table; -1 means neither way
 * worked.
 */
#include "support/process_handles.h"

int ProcessHandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return (int)count;
    struct HandleEntry {
        ULONG OwnerPid;
        BYTE ObjectType, HandleFlags;
        USHORT HandleValue;
        PVOID ObjectPointer;
        ULONG AccessMask;
    };
    struct HandleList {
        ULONG Count;
        // The entries run on past this one element, Count of them in the same allocation.
        HandleEntry Handles[1];
    };
    typedef LONG(WINAPI * QueryFn)(ULONG, PVOID, ULONG, PULONG);
    QueryFn query = (QueryFn)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (!query) return -1;
    const ULONG SystemHandleInformation = 16;
    const LONG LengthMismatch = (LONG)0xC0000004;
    for (ULONG size = 1 << 16; size <= (1u << 28); size *= 2) {
        HandleList *list = (HandleList *)HeapAlloc(GetProcessHeap(), 0, size);
        if (!list) return -1;
        ULONG needed = 0;
        LONG status = query(SystemHandleInformation, list, size, &needed);
        // The table did not fit: try again with twice the room, from 64 KiB up to 256 MiB.
        if (status == LengthMismatch) {
            HeapFree(GetProcessHeap(), 0, list);
            continue;
        }
        int mine = -1;
        // A negative status is a failure and leaves the result at -1.
        if (status >= 0) {
            mine = 0;
            for (ULONG i = 0; i < list->Count; i++)
                if (list->Handles[i].OwnerPid == GetCurrentProcessId()) mine++;
        }
        HeapFree(GetProcessHeap(), 0, list);
        return mine;
    }
    return -1;
}
