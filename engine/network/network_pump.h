// What start-up, the end, the message pump and the window procedure call in the network
// subsystem.
#pragma once
#include <windows.h>

#define HTTP_TRANSFER_SLOTS 100

// Start-up clears the whole HTTP transfer table to zero bytes.
void ClearHttpTransferTable();
int FreeAllHttpTransfersUnlocked();
// Closes every connection, the hidden network window and WinSock.
int NetWorkCleanup();
// Closes failed or lost connections (flag 1), then handles the pending socket messages.
int PumpNetWorkMessagesUnlocked(int closeLost);
// One step of every HTTP transfer.
int AdvanceAllHttpTransfers();
// One step of one transfer; -1 for an empty slot.
int AdvanceHttpTransfer(int slot);
// Socket message 0x505: the result is the window procedure's.
LRESULT DispatchSocketEvent(WPARAM wParam, LPARAM lParam);
