// The one handle layout of every engine object (graphs, sounds, movies, fonts, surface data,
// masks, network connections, text entries, music), and a table of record pointers that issues,
// checks and frees such handles.
//
//   bits 0-15   slot index in the owning module's table
//   bits 16-26  check number (0..2,047) stored with the slot when the handle was issued
//   bits 27-30  kind
//   bit 31      always 0: every valid handle is positive and -1 never names an object
//
// Each module owns one EngineHandleTable for its kind. Tables do not lock: their callers hold the
// engine lock.
#pragma once

enum HandleKind {
    HandleKindGraph = 1,
    HandleKindSound = 2,
    HandleKindMovie = 3,
    HandleKindFont = 4,
    HandleKindSurface2D = 5,
    HandleKindSurface3D = 6,
    HandleKindImageSurface = 7,
    HandleKindMask = 8,
    HandleKindNetWork = 9,
    HandleKindTextEntry = 10,
    HandleKindMusic = 11,
};

#define HANDLE_SERIAL_MAX 2047
#define HANDLE_SERIAL_MASK 0x07FF0000
#define HANDLE_KIND_MASK 0x78000000
#define HANDLE_SLOT_MASK 0x0000FFFF

inline int MakeEngineHandle(int slot, int serial, int kind) {
    return slot | ((serial | (kind << 11)) << 16);
}
inline int EngineHandleSlot(int handle) { return handle & HANDLE_SLOT_MASK; }
inline int EngineHandleSerial(int handle) { return (handle & HANDLE_SERIAL_MASK) >> 16; }
inline int EngineHandleKind(int handle) { return (handle & HANDLE_KIND_MASK) >> 27; }

// A module's table: record pointers with the serial each slot was issued under, the used count,
// the next-index hint (one past the highest slot in use; Size means "search from slot 0") and the
// module's serial counter.
struct EngineHandleTable {
    int Kind;
    int Size;                  // number of slots (at most 65,536)
    void **Records;            // Size entries, owned by the module (often a static array)
    unsigned short *Serials;   // Size entries
    int UsedCount;
    int NextHint;
    int SerialCounter;
};

// Binds the table to its arrays and zeroes everything (slots, count, hint, serial counter).
void InitEngineHandleTable(EngineHandleTable *table, int kind, int size, void **records,
                           unsigned short *serials);
// Zeroes slots, count, hint and serial counter; the records themselves are the caller's.
void ResetEngineHandleTable(EngineHandleTable *table);

// Acceptance test of every lookup: not negative, the table's kind, slot in range, slot in use,
// serial equal. Returns the slot index, or -1. Inline: every draw call looks up its handles.
inline int CheckEngineHandle(const EngineHandleTable *table, int handle) {
    if (handle < 0) return -1;
    if (EngineHandleKind(handle) != table->Kind) return -1;
    int slot = EngineHandleSlot(handle);
    if (slot >= table->Size) return -1;
    if (!table->Records || table->Records[slot] == nullptr) return -1;
    if (table->Serials[slot] != EngineHandleSerial(handle)) return -1;
    return slot;
}
// The record of an accepted handle, or none.
inline void *FindEngineHandleRecord(const EngineHandleTable *table, int handle) {
    int slot = CheckEngineHandle(table, handle);
    return slot < 0 ? nullptr : table->Records[slot];
}

// Takes a slot for record (the hint unless it equals Size, else the first empty slot from 0),
// issues the next serial (0, 1, ..., 2,047, 0, ...) and returns the new handle; *serialOut gets
// the serial when given. Returns -1 when the table is full.
int IssueEngineHandle(EngineHandleTable *table, void *record, int *serialOut);
// Empties the slot of an accepted handle, updating the count and the hint; returns the record
// that was there (the caller frees it), or none for a refused handle.
void *ReleaseEngineHandle(EngineHandleTable *table, int handle);
// The handle of the record in slot, or -1 when the slot is empty or out of range (for walks).
int EngineHandleAtSlot(const EngineHandleTable *table, int slot);
