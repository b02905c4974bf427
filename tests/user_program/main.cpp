// A small program of one's own on the engine, built from outside the engine's folders the way the
// README shows: a picture with alpha moving across the window, Japanese text, formatted text in a
// font of its own and a sound, for 60 frames; then the engine is shut down, which frees the rest.
// It reads star.png and bell.wav from the folder it runs in. Exit status 0 when everything loaded
// and the engine ended cleanly; what failed is said on stderr, and why in the engine's Log.txt, in
// the folder the program runs in.
#include "core/engine.h"

#include <stdio.h>

// The folder the program runs in as the shell that started it names it: under Wine its Unix path
// (Wine's kernel32 gives it), else the Windows path.
static void CurrentFolder(char *out, int size)
{
    WCHAR folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    typedef char *(CDECL * UnixName)(const WCHAR *);
    UnixName unixName = (UnixName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    char *name = unixName ? unixName(folder) : NULL;
    if (name) {
        snprintf(out, size, "%s", name);
        HeapFree(GetProcessHeap(), 0, name);
        return;
    }
    if (!GetCurrentDirectoryA(size, out)) snprintf(out, size, "?");
}

// What failed, on stderr, with where the engine's log says why and how to read it (its text is
// code page 932).
static void SayFailed(const char *what)
{
    char folder[MAX_PATH * 4];
    CurrentFolder(folder, sizeof(folder));
    fprintf(stderr, "app: %s (why: see Log.txt in the folder the program runs in, %s; "
                    "iconv -f CP932 -t UTF-8 Log.txt shows it)\n", what, folder);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    SetWindowCaption("はじめてのプログラム");
    ChangeWindowMode(1);
    if (InitializeEngine() == -1) {
        SayFailed("the engine did not start");
        return 1;
    }
    SelectDrawScreen(DrawScreenBack);
    int star = ReadGraphFile("star.png");
    int bell = ReadSoundFile("bell.wav", 3, -1);
    int font = CreateFontToHandle(NULL, 24, -1, -1, -1, -1, 0, -1, -1);
    if (star == -1) SayFailed("star.png could not be read");
    // Without a sound device no sound loads, whatever the file: the log's line says which it was.
    if (bell == -1) SayFailed("bell.wav could not be read, or there is no sound device");
    if (font == -1) SayFailed("the font could not be made");
    if (star == -1 || bell == -1 || font == -1) {
        ShutdownEngine();
        return 2;
    }
    StartSound(bell, 1, 1);
    int white = PackColor(255, 255, 255);
    for (int frame = 0; frame < 60 && ProcessMessage() == 0; frame++) {
        EraseDrawScreen();
        PutGraph(frame * 8, 200, star, 1);
        PutText(20, 20, "メリークリスマス", white, 0);
        PutFormatTextWithFont(20, 60, white, font, "フレーム %d", frame);
        PresentScreen();
    }
    if (ShutdownEngine() != 0) {
        SayFailed("the engine did not end cleanly");
        return 3;
    }
    return 0;
}
