// Temporary files handed to system players.
#include "file/plain_file.h"
#include "core/text.h"

HANDLE CreateUniqueTempFile(char *name)
{
    char folder[256 + 2];
    DWORD n = GetTempPathA(256, folder);
    if (n == 0 || n >= 256) return 0;
    // Does the folder end in a backslash of its own (not the trail byte of a two-byte character)?
    int endsInSeparator = 0;
    for (DWORD i = 0; i < n; i++) {
        endsInSeparator = folder[i] == '\\';
        if (IsDoubleByteLead((unsigned char)folder[i]) && i + 1 < n) i++;
    }
    if (!endsInSeparator) {
        folder[n] = '\\';
        folder[n + 1] = 0;
    }
    char made[MAX_PATH + 1];
    if (!GetTempFileNameA(folder, "tmp", 0, made)) return 0;
    char full[FULL_PATH_SIZE];
    if (MakeFullPathFromDir(made, full, nullptr) != 0) {
        DeleteFileA(made);
        return 0;
    }
    // The system made the file; make it again ourselves, for writing and shared with nobody.
    DeleteFileA(made);
    HANDLE f = CreateFileA(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    if (name) CopyStringBounded(name, FULL_PATH_SIZE, full);
    return f;
}
