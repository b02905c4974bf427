// Archive-aware file access: settings and the archive module state.
#include "file/file_access.h"
#include "core/text.h"
#include <string.h>

#define ARCHIVE_SUFFIX_SIZE 64
#define ARCHIVE_KEY_LENGTH 12

namespace {
struct ArchiveModuleState {
    char Suffix[ARCHIVE_SUFFIX_SIZE];
    int SuffixLength;
    int KeySet;
    char Key[ARCHIVE_KEY_LENGTH + 1];
} Archives;
}

int ClearArchiveState()
{
    FillBytes(&Archives, 0, sizeof(Archives));
    return 0;
}

int EndArchives() { return 0; }

int SetArchiveSuffixUnlocked(const char *suffix)
{
    int n = suffix ? (int)strlen(suffix) : 0;
    if (n < 1 || n > ARCHIVE_SUFFIX_SIZE - 1) {
        Archives.Suffix[0] = 0;
        Archives.SuffixLength = 0;
        return 0;
    }
    CopyBytes(Archives.Suffix, suffix, (size_t)n + 1);
    Archives.SuffixLength = n;
    return 0;
}

int SetArchiveScrambleKeyUnlocked(const char *key)
{
    if (!key) {
        Archives.KeySet = 0;
        Archives.Key[0] = 0;
        return 0;
    }
    int n = 0;
    while (n < ARCHIVE_KEY_LENGTH && key[n]) {
        Archives.Key[n] = key[n];
        n++;
    }
    Archives.Key[n] = 0;
    Archives.KeySet = 1;
    return 0;
}
