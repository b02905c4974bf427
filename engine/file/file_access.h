// File access: the installed table of file operations, its dispatchers, the stream tables that
// loaders read through, and the file layer's start and end (the public calls are in file_api.h).
#pragma once
#include "file/file_api.h"
#include <stdint.h>

// The two stream tables; filled at start-up by FillStreamOpsTables.
extern StreamOps FileStreamOps;
extern StreamOps MemoryStreamOps;
void FillStreamOpsTables();

// The installed table (module state; before start-up the default set).
extern FileAccessTable InstalledFileAccessTable;

// Dispatchers: no lock, no checks; each jumps through the installed table's slot. The third
// argument of the open is spare and not used.
FileAccessHandle FileAccessOpenUnlocked(const char *name, int readAhead, int spare = 0);
int FileAccessCloseUnlocked(StreamHandle handle);
int FileAccessTellUnlocked(StreamHandle handle);
int FileAccessSeekUnlocked(StreamHandle handle, int offset, int origin);
int FileAccessReadUnlocked(void *buffer, int size, int count, StreamHandle handle);
int FileAccessEof(StreamHandle handle);
int FileAccessIsIdle(StreamHandle handle);
int FileAccessSetDir(const char *path);
int FileAccessGetDir(char *buffer);

// Table control. With no table the default set of the archive-use setting is installed; a table
// with an empty slot is refused with -1.
int InstallFileAccessTableUnlocked(const FileAccessTable *table);
int IsDefaultFileAccessTableUnlocked();
int SetArchiveUseUnlocked(int flag);
int GetArchiveUseUnlocked();
int SetArchiveSuffixUnlocked(const char *suffix);
int SetArchiveScrambleKeyUnlocked(const char *key);

// Start-up and end of the file layer (run by InitializeEngine / ShutdownEngine under the lock).
// ClearArchiveState zero-fills the archive module state (suffix and key back to none).
int ClearArchiveState();
// Keeps the current directory, asked through the installed table's slot 8, as the start-up
// directory; RestoreStartupDirectoryUnlocked makes it current again through slot 7.
int RememberStartupDirectoryUnlocked();
int RestoreStartupDirectoryUnlocked();
const char *GetStartupDirectory();   // 260-byte text, empty before start-up
// Closes the cached archives that no open file still uses.
int EndArchives();

// Internal forms of the public calls.
int FileAccessSizeUnlocked(const char *name);
int FileAccessReadLineUnlocked(char *buffer, int bufferSize, FileAccessHandle handle);
int FileAccessReadCharUnlocked(FileAccessHandle handle);
int FileAccessAtEndUnlocked(FileAccessHandle handle);
