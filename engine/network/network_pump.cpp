#include "network/network_pump.h"
#include "core/engine_steps.h"

HttpTransferTableRecord HttpTransferTable;

void ClearHttpTransferTable()
{
    NoteEngineStep("ClearHttpTransferTable");
    ZeroMemory(&HttpTransferTable, sizeof(HttpTransferTable));
}

int FreeAllHttpTransfersUnlocked()
{
    NoteEngineStep("FreeAllHttpTransfers");
    return 0;
}

int NetWorkCleanup()
{
    NoteEngineStep("NetWorkCleanup");
    return 0;
}

int PumpNetWorkMessagesUnlocked(int)
{
    NoteEngineStep("PumpNetWorkMessages");
    return 0;
}

int AdvanceAllHttpTransfers()
{
    NoteEngineStep("AdvanceAllHttpTransfers");
    return 0;
}

int AdvanceHttpTransfer(int slot)
{
    if (slot < 0 || slot >= HTTP_TRANSFER_SLOTS || !HttpTransferTable.Slots[slot]) return -1;
    return 0;
}

LRESULT DispatchSocketEvent(WPARAM, LPARAM)
{
    NoteEngineStep("DispatchSocketEvent");
    return 0;
}
