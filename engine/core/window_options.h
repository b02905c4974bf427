// Window and start options a program records before start-up, and window queries.
#pragma once
#include <windows.h>

int SetWindowCaption(const char *text);
int SetWindowCaptionDuplicate(const char *text);
int SetWindowCaptionUnlocked(const char *text);
// 1 lets the engine start while a window of the engine's class exists.
int AllowDoubleStart(int flag);
int AllowDoubleStartUnlocked(int flag);
int DisableGraphics(int flag);
int DisableGraphicsUnlocked(int flag);
int IsGraphicsDisabled();
int DisableSound(int flag);
int DisableSoundUnlocked(int flag);
int DisableInput(int flag);
int DisableInputUnlocked(int flag);
int ChooseStartPosition(int x, int y);
int ChooseStartPositionUnlocked(int x, int y);
// 1 (default): WM_CLOSE destroys the window; 0: the close is only recorded while running.
int DestroyWindowOnClose(int flag);
int DestroyWindowOnCloseUnlocked(int flag);
// 1 (default): WM_DESTROY posts WM_QUIT; 0: it only sets the quit flag.
int PostQuitOnDestroy(int flag);
int PostQuitOnDestroyUnlocked(int flag);
int EnableBackgroundRun(int flag);
int EnableBackgroundRunUnlocked(int flag);
int IsBackgroundRunEnabled();
int IsWindowActive();
int IsAppActive();
HWND QueryMainWindow();
int IsClosePosted();
int IsClosePostedUnlocked();
// 1 when a close request is pending; `clear` 1 takes it (with the keep-window option on).
int TakeCloseRequest(int clear);
int TakeCloseRequestUnlocked(int clear);
int ShowMainWindow(int show);
int ShowMainWindowUnlocked(int show);
// The desktop metrics measured at window creation; each pointer may be null.
int QueryDesktopMode(int *width, int *height, int *colorBits);
int SetMessageHook(LRESULT(CALLBACK *hook)(HWND, UINT, WPARAM, LPARAM));
int CountDroppedFiles();
// Null buffer: the newest name's length plus one; else copies it and returns 0; -1 when none.
// Stored names are cut to MAX_PATH bytes with the terminator, so a buffer of MAX_PATH bytes
// always suffices.
int TakeDroppedFileName(char *buffer);
int TakeDroppedFileNameUnlocked(char *buffer);
int ClearDroppedFileList();
int ClearDroppedFileListUnlocked();
// 1 lets files be dropped on the main window.
int AcceptDroppedFiles(int flag);
int AcceptDroppedFilesUnlocked(int flag);
// The program's module instance.
HINSTANCE QueryMainInstance();
// The last setting given to the cursor rules (1 shown, 0 hidden).
int QueryCursorVisibility();
// Records the inverse of the flag; nothing reads it.
int SetInertWindowOption(int flag);
// The class icon: the icon resource `id` of the program's module (0: 32512).
int ChooseWindowIcon(int id);
int ChooseWindowIconUnlocked(int id);
