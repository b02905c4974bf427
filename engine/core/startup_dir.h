// The start-up directory: the current directory when the engine started. Start-up stores it;
// the log writes into it and the end makes it current again. Empty until start-up stores it.
#pragma once

#define STARTUP_DIRECTORY_SIZE 260

// Stores the directory (NULL or "" clears it). Returns 0, or -1 when the path does not fit in
// STARTUP_DIRECTORY_SIZE bytes (the stored directory is then left as it was).
int SetStartupDirectoryUnlocked(const char *directory);
// The stored directory; never NULL.
const char *GetStartupDirectory();
