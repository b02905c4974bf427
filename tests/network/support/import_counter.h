// Counts a program's calls of a system function, by the import table the system loader filled:
// the entry of the function in the test program's own imports (the engine is linked into it) is
// pointed at a counting stand-in that calls the system's function. An account of the calls the
// engine made to the system, kept outside the engine.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <string.h>

namespace import_counter {

// The import table entry of dll!function in the program's own module; none when not imported.
inline void **FindImport(const char *dll, const char *function)
{
    unsigned char *base = (unsigned char *)GetModuleHandleA(NULL);
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return NULL;
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); d->Name; d++) {
        if (_stricmp((const char *)(base + d->Name), dll) != 0) continue;
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            IMAGE_IMPORT_BY_NAME *byName = (IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
            if (strcmp((const char *)byName->Name, function) == 0) return (void **)&slots->u1.Function;
        }
    }
    return NULL;
}

// Points the entry at replacement; the entry's previous value.
inline void *Swap(void **entry, void *replacement)
{
    DWORD old;
    VirtualProtect(entry, sizeof(void *), PAGE_READWRITE, &old);
    void *previous = *entry;
    *entry = replacement;
    VirtualProtect(entry, sizeof(void *), old, &old);
    return previous;
}

// send: the calls on one socket (the one watched), and those of them that gave exactly four
// bytes (a framed chunk's length alone).
struct Sends {
    static inline SOCKET Watched = INVALID_SOCKET;
    static inline volatile long Count = 0, FourBytes = 0;
    static inline int(WSAAPI *Real)(SOCKET, const char *, int, int) = NULL;
    static void Reset() { FourBytes = 0; }
    static int WSAAPI Counting(SOCKET s, const char *data, int length, int flags)
    {
        if (s == Watched) {
            InterlockedIncrement(&Count);
            if (length == 4) InterlockedIncrement(&FourBytes);
        }
        return Real(s, data, length, flags);
    }
};

// PeekMessageA: the looks at one window's queue, and those of them that found it empty (a pump
// that takes what waits ends with one).
struct QueueLooks {
    static inline HWND Watched = NULL;
    static inline volatile long Count = 0, Empty = 0;
    static inline BOOL(WINAPI *Real)(MSG *, HWND, UINT, UINT, UINT) = NULL;
    static void Reset() { Empty = 0; }
    static BOOL WINAPI Counting(MSG *msg, HWND window, UINT first, UINT last, UINT remove)
    {
        BOOL found = Real(msg, window, first, last, remove);
        if (window == Watched && Watched) {
            InterlockedIncrement(&Count);
            if (!found) InterlockedIncrement(&Empty);
        }
        return found;
    }
};

// memmove of the C runtime: the calls of one thread (the one watched) and the bytes they moved.
struct Moves {
    static inline DWORD Watched = 0;
    static inline volatile long Count = 0;
    static inline unsigned long long Bytes = 0;
    static inline void *(__cdecl *Real)(void *, const void *, size_t) = NULL;
    static void Reset() { Bytes = 0; }
    static void *__cdecl Counting(void *to, const void *from, size_t n)
    {
        if (Watched && GetCurrentThreadId() == Watched) {
            InterlockedIncrement(&Count);
            Bytes += n;
        }
        return Real(to, from, n);
    }
};

// HeapFree: the frees of blocks of at least Large bytes, each after a call of Before while the
// block is still the process's (a look at the process's memory at its fullest, say).
struct LargeFrees {
    static inline SIZE_T Large = 64 * 1024;
    static inline void (*Before)() = NULL;
    static inline volatile long Count = 0;
    static inline BOOL(WINAPI *Real)(HANDLE, DWORD, LPVOID) = NULL;
    static void Reset() {}
    static BOOL WINAPI Counting(HANDLE heap, DWORD flags, LPVOID block)
    {
        void (*before)() = Before;
        if (block && before && HeapSize(heap, 0, block) >= Large) {
            InterlockedIncrement(&Count);
            before();
        }
        return Real(heap, flags, block);
    }
};

// Counts while it lives; false from Installed when the program does not import the function.
template <class Counter>
struct Counting {
    void **Entry;
    Counting(const char *dll, const char *function)
    {
        Entry = FindImport(dll, function);
        Counter::Count = 0;
        Counter::Reset();
        if (Entry) Counter::Real = (decltype(Counter::Real))Swap(Entry, (void *)&Counter::Counting);
    }
    ~Counting()
    {
        if (Entry) Swap(Entry, (void *)Counter::Real);
    }
    bool Installed() const { return Entry != NULL; }
};

}  // namespace import_counter
