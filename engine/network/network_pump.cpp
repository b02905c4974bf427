/*
 * Holds a fixed table of HTTP transfer pointers in which null marks an empty slot.
 */
#include "network/network_pump.h"
#include "core/engine_steps.h"

static void *HttpTransferSlots[HTTP_TRANSFER_SLOTS];

void ClearHttpTransferTable()
{
    NoteEngineStep("ClearHttpTransferTable");
    ZeroMemory(HttpTransferSlots, sizeof(HttpTransferSlots));
}

int FreeAllHttpTransfersUnlocked()
{
    NoteEngineStep("FreeAllHttpTransfers");
    return 0;
}

int AdvanceAllHttpTransfers()
{
    NoteEngineStep("AdvanceAllHttpTransfers");
    return 0;
}

int AdvanceHttpTransfer(int slot)
{
    // The range test must come first: slot 100 would read past the table's end.
    if (slot < 0 || slot >= HTTP_TRANSFER_SLOTS || !HttpTransferSlots[slot]) return -1;
    return 0;
}
