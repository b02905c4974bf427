// Window and start options a program records before start-up, and window queries.
#pragma once
#include "core/window_api.h"
#include <windows.h>

int SetWindowCaptionUnlocked(const char *text);
// 1 lets the engine start while a window of the engine's class exists.
int AllowDoubleStartUnlocked(int flag);
int DisableGraphicsUnlocked(int flag);
int DisableSoundUnlocked(int flag);
int DisableInputUnlocked(int flag);
int ChooseStartPositionUnlocked(int x, int y);
// 1 (default): WM_CLOSE destroys the window; 0: the close is only recorded while running.
int DestroyWindowOnCloseUnlocked(int flag);
// 1 (default): WM_DESTROY posts WM_QUIT; 0: it only sets the quit flag.
int PostQuitOnDestroyUnlocked(int flag);
int EnableBackgroundRunUnlocked(int flag);
int IsClosePostedUnlocked();
// 1 when a close request is pending; `clear` 1 takes it (with the keep-window option on).
int TakeCloseRequestUnlocked(int clear);
int ShowMainWindowUnlocked(int show);
// Null buffer: the newest name's length plus one; else copies it and returns 0; -1 when none.
// Stored names are cut to MAX_PATH bytes with the terminator, so a buffer of MAX_PATH bytes
// always suffices.
int TakeDroppedFileNameUnlocked(char *buffer);
int ClearDroppedFileListUnlocked();
// 1 lets files be dropped on the main window.
int AcceptDroppedFilesUnlocked(int flag);
// The class icon: the icon resource `id` of the program's module (0: 32512).
int ChooseWindowIconUnlocked(int id);
