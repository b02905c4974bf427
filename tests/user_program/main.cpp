// A small program of one's own on the engine, built from outside the engine's folders the way the
// README shows: a picture with alpha moving across the window, Japanese text, formatted text in a
// font of its own and a sound, for 60 frames; then the engine is shut down, which frees the rest.
// It reads star.png and bell.wav from the folder it runs in. Exit status 0 when everything loaded
// and the engine ended cleanly; what failed is said on stderr, and why in the engine's Log.txt, in
// the folder the program runs in (when the engine could write it there), or that the call came
// before the engine started (when the engine loads nothing and logs nothing).
#include "core/engine.h"

#include <stdio.h>

// The folder the program runs in, named as the engine names it: under Wine its Unix path (Wine's
// kernel32 gives it) of the folder itself, as pwd -P shows it (Wine starts in the folder as the
// shell's PWD names it, through links: the final path of a handle to the folder is its own), else
// the Windows path.
static void CurrentFolder(char *out, int size)
{
    WCHAR folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    typedef char *(CDECL * UnixName)(const WCHAR *);
    UnixName unixName = (UnixName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    // Asked for by name, as the engine does: older Windows has no such call.
    typedef DWORD(WINAPI * FinalName)(HANDLE, WCHAR *, DWORD, DWORD);
    FinalName finalName =
        (FinalName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW");
    HANDLE self = unixName && finalName
                      ? CreateFileW(L".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL)
                      : INVALID_HANDLE_VALUE;
    if (self != INVALID_HANDLE_VALUE) {
        WCHAR final[MAX_PATH];
        DWORD length = finalName(self, final, MAX_PATH, 0);
        CloseHandle(self);
        if (length > 0 && length < MAX_PATH) lstrcpyW(folder, final);
    }
    char *name = unixName ? unixName(folder) : NULL;
    if (name) {
        snprintf(out, size, "%s", name);
        HeapFree(GetProcessHeap(), 0, name);
        return;
    }
    if (!GetCurrentDirectoryA(size, out)) snprintf(out, size, "?");
}

// When the program started, as the file times count.
static FILETIME ProgramStart;

// 1 when the folder the program runs in holds a Log.txt written since the program started (the
// engine could write its log there), else 0: there is none, or only an old one.
static int LogWrittenThisRun()
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA("Log.txt", GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    ULARGE_INTEGER written, start;
    written.LowPart = data.ftLastWriteTime.dwLowDateTime;
    written.HighPart = data.ftLastWriteTime.dwHighDateTime;
    start.LowPart = ProgramStart.dwLowDateTime;
    start.HighPart = ProgramStart.dwHighDateTime;
    // Two seconds of slack (in 100 ns units): a file system may stamp a write a little early.
    return written.QuadPart + 20000000ull >= start.QuadPart;
}

// A load's handle, and whether the engine had started when the load was asked for (QueryMainWindow
// has no window before the start). Both are taken in one statement, so that a load moved before
// InitializeEngine is still named as such when its failure is reported after the start.
struct Load {
    int Handle, Started;
};
static Load Loaded(int handle)
{
    Load load = {handle, QueryMainWindow() != NULL};
    return load;
}

// What failed, on stderr, with where the reason is: that the call came before the engine started
// (beforeStart); the engine's log and how to read it (its text is code page 932); or, once, that
// there is no log to look in.
static void SayFailed(const char *what, int beforeStart)
{
    static int toldNoLog = 0;
    char folder[MAX_PATH * 4];
    CurrentFolder(folder, sizeof(folder));
    if (beforeStart) {
        fprintf(stderr, "app: %s: it was asked for before the engine started (InitializeEngine), when the engine "
                        "reads and makes nothing and keeps no log\n", what);
    } else if (!LogWrittenThisRun()) {
        if (toldNoLog) {
            fprintf(stderr, "app: %s\n", what);
        } else {
            fprintf(stderr, "app: %s (why is not known: the engine could not write its log, Log.txt, in the "
                            "folder the program runs in, %s)\n", what, folder);
        }
        toldNoLog = 1;
    } else {
        fprintf(stderr, "app: %s (why: see Log.txt in the folder the program runs in, %s; "
                        "iconv -f CP932 -t UTF-8 Log.txt shows it)\n", what, folder);
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    GetSystemTimeAsFileTime(&ProgramStart);
    SetWindowCaption("はじめてのプログラム");
    ChangeWindowMode(1);
    if (InitializeEngine() == -1) {
        SayFailed("the engine did not start", 0);
        return 1;
    }
    SelectDrawScreen(DrawScreenBack);
    Load star = Loaded(ReadGraphFile("star.png"));
    Load bell = Loaded(ReadSoundFile("bell.wav", 3, -1));
    Load font = Loaded(CreateFontToHandle(NULL, 24, -1, -1, -1, -1, 0, -1, -1));
    if (star.Handle == -1) SayFailed("star.png could not be read", !star.Started);
    // Without a sound device no sound loads, whatever the file: the log's line says which it was.
    if (bell.Handle == -1) SayFailed("bell.wav could not be read, or there is no sound device", !bell.Started);
    if (font.Handle == -1) SayFailed("the font could not be made", !font.Started);
    if (star.Handle == -1 || bell.Handle == -1 || font.Handle == -1) {
        ShutdownEngine();
        return 2;
    }
    StartSound(bell.Handle, 1, 1);
    int white = PackColor(255, 255, 255);
    for (int frame = 0; frame < 60 && ProcessMessage() == 0; frame++) {
        EraseDrawScreen();
        PutGraph(frame * 8, 200, star.Handle, 1);
        PutText(20, 20, "メリークリスマス", white, 0);
        PutFormatTextWithFont(20, 60, white, font.Handle, "フレーム %d", frame);
        PresentScreen();
    }
    if (ShutdownEngine() != 0) {
        SayFailed("the engine did not end cleanly", 0);
        return 3;
    }
    return 0;
}
