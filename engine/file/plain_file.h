// Plain files (the plain set of the file-operation table), the read-ahead thread, the full-path
// builders and temporary files.
#pragma once
#include "file/file_access.h"
#include <windows.h>

#define READ_AHEAD_BUFFER_SIZE 131072
#define PLAIN_FILE_NAME_SIZE 260

enum ReadAheadCommand {
    ReadAheadOpen = 0,
    ReadAheadClose = 1,
    ReadAheadRead = 2,
    ReadAheadSeek = 3,
    ReadAheadEnd = 4,
};

// Shared between the engine and a file's read-ahead thread through the command fields and two
// manual-reset events; the thread alone touches its file handle and the buffer fields.
struct ReadAheadState {
    DWORD ThreadId;
    HANDLE Thread;
    HANDLE File;            // the thread's own open file, none while closed
    HANDLE RequestEvent;    // set by the engine when a command is posted
    HANDLE DoneEvent;       // set by the thread when a command is served: signalled = idle
    volatile LONG Command;
    volatile LONG Ended;
    volatile LONG OpenFailed;
    char FileName[PLAIN_FILE_NAME_SIZE];
    unsigned char *ReadDestination;
    unsigned int ReadPosition;
    unsigned int ReadCount;
    unsigned int ReadDelivered;  // bytes the last read command put into the destination
    unsigned int SeekTarget;
    unsigned char Buffer[READ_AHEAD_BUFFER_SIZE];
    unsigned int BufferOffset;
    unsigned int BufferFill;
};

struct PlainFileRecord {
    HANDLE File;            // direct mode; none in read-ahead mode
    int Mode;               // 0 direct, 1 read-ahead
    int Eof;
    unsigned int Position;
    unsigned int Size;
    ReadAheadState *ReadAhead;  // read-ahead mode only
};

// The plain set. Handles are checked against the set's table of open records: an unknown, stale
// or already closed handle gives the failure result.
FileAccessHandle OpenPlainFile(const char *name, int mode);   // mode 1 read-ahead; 0 on failure
int ClosePlainFile(FileAccessHandle handle);
int TellPlainFile(FileAccessHandle handle);
int SeekPlainFile(FileAccessHandle handle, int offset, int origin);
int ReadPlainFile(void *buffer, int size, int count, FileAccessHandle handle);
int PlainFileEof(FileAccessHandle handle);     // -1 once a read found the end, else 0
int PlainFileIsIdle(FileAccessHandle handle);
int PlainSetCurrentDir(const char *path);
int PlainGetCurrentDir(char *buffer);          // buffer of 260 bytes
// The record of an open plain-set handle, or none.
PlainFileRecord *LookupPlainFile(FileAccessHandle handle);
// Size taken at open, or -1 for an unknown handle.
int PlainFileSize(FileAccessHandle handle);

extern const FileAccessTable PlainFileAccessSet;

// Full paths. Both return 0, or -1 on an empty component or when the result would not fit
// (the destination holds 260 bytes). MakeFullPath upper-cases (a to z) and starts from the
// process's current directory; MakeFullPathFromDir keeps the case and starts from the given
// directory, or the table's current directory when none is given.
int MakeFullPath(const char *source, char *dest);
int MakeFullPathFromDir(const char *source, char *dest, const char *directory);
// The same with an explicit base directory and letter-case choice.
int MakeFullPathWithBase(const char *source, char *dest, const char *base, int upperCase);
// Test hook: a base directory MakeFullPath uses in place of the process's current directory
// (none: the current directory again).
void SetFullPathBaseOverride(const char *base);

// A new empty file with the prefix "tmp" in the temporary folder, open for writing; its full name
// goes into name (260 bytes) when given. 0 on failure.
HANDLE CreateUniqueTempFile(char *name);

#define FULL_PATH_SIZE 260
