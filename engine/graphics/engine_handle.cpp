/*
 * Hands out and takes back slots in a table of record pointers. The hint gives the next slot
 * without a search until it reaches Size; from then on, holes left by earlier releases are looked
 * for. A released slot keeps its old serial, but its null record makes the check refuse the old
 * handle, and the next issue there stores a new serial.
 */
#include "graphics/engine_handle.h"

#include <string.h>

void InitEngineHandleTable(EngineHandleTable *table, int kind, int size, void **records,
                           unsigned short *serials) {
    table->Kind = kind;
    table->Size = size;
    table->Records = records;
    table->Serials = serials;
    ResetEngineHandleTable(table);
}

void ResetEngineHandleTable(EngineHandleTable *table) {
    if (table->Records) memset(table->Records, 0, sizeof(void *) * (size_t)table->Size);
    if (table->Serials) memset(table->Serials, 0, sizeof(unsigned short) * (size_t)table->Size);
    table->UsedCount = 0;
    table->NextHint = 0;
    table->SerialCounter = 0;
}

int IssueEngineHandle(EngineHandleTable *table, void *record, int *serialOut) {
    if (!record || table->UsedCount >= table->Size) return -1;
    int slot = table->NextHint;
    if (slot >= table->Size) {
        for (slot = 0; slot < table->Size && table->Records[slot]; ++slot) {
        }
        if (slot >= table->Size) return -1;
    }
    int serial = table->SerialCounter;
    table->SerialCounter = serial + 1 > HANDLE_SERIAL_MAX ? 0 : serial + 1;
    table->Records[slot] = record;
    table->Serials[slot] = (unsigned short)serial;
    table->UsedCount++;
    // A slot found by the search lies below the hint, which then stays at Size.
    if (slot == table->NextHint) table->NextHint++;
    if (serialOut) *serialOut = serial;
    return MakeEngineHandle(slot, serial, table->Kind);
}

void *ReleaseEngineHandle(EngineHandleTable *table, int handle) {
    int slot = CheckEngineHandle(table, handle);
    if (slot < 0) return NULL;
    void *record = table->Records[slot];
    table->Records[slot] = NULL;
    table->UsedCount--;
    // Only freeing the highest used slot moves the hint. With slots 0 to 4 in use, freeing 3
    // leaves the hint at 5; freeing 4 then walks down past the empty 3 to slot 2 and sets the hint
    // to 3.
    if (slot == table->NextHint - 1) {
        if (table->UsedCount == 0) {
            table->NextHint = 0;
        } else {
            int top = slot - 1;
            while (top >= 0 && !table->Records[top]) --top;
            table->NextHint = top + 1;
        }
    }
    return record;
}

int EngineHandleAtSlot(const EngineHandleTable *table, int slot) {
    if (slot < 0 || slot >= table->Size || !table->Records[slot]) return -1;
    return MakeEngineHandle(slot, table->Serials[slot], table->Kind);
}
