#include "core/startup_dir.h"
#include "core/text.h"

static char StartupDirectory[STARTUP_DIRECTORY_SIZE];

int SetStartupDirectoryUnlocked(const char *directory)
{
    char copy[STARTUP_DIRECTORY_SIZE];
    if (!directory) directory = "";
    // A cut path would name another folder: keep the old one rather than store it.
    if (CopyStringBounded(copy, sizeof(copy), directory) < 0) return -1;
    CopyString(StartupDirectory, copy);
    return 0;
}

const char *GetStartupDirectory() { return StartupDirectory; }
