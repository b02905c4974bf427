// The main window procedure.
#pragma once
#include <windows.h>

// Messages that set the input flags of the input subsystem.
#define WM_KZ_F10_FLAG 0x046F
#define WM_KZ_SPARE_INPUT_FLAG 0x0470
// Socket events of the network subsystem.
#define WM_KZ_SOCKET_EVENT 0x0505

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window work held back while the main thread waited for the lock (activation, moves,
// sizes, display changes), in arrival order. The main thread runs it once it holds the lock.
void RunHeldWindowMessages();
