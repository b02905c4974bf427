// The public file calls (declarations only; engine.h gathers every group): files read through the
// replaceable file-operation table (plain files or archive members), the table itself, the archive
// settings, and memory streams. Each takes the engine lock.
#pragma once
#include <stdint.h>

// Value returned by a table's open; 0 means failure. The archive-aware set gives 0xF0000000 ORed
// with an open-file index, the plain set a checked index of its own; callers treat it as opaque.
typedef uintptr_t FileAccessHandle;
// Handle of a stream: a FileAccessHandle for FileStreamOps, a MemoryStreamRecord* for
// MemoryStreamOps.
typedef uintptr_t StreamHandle;

// The nine file operations, in slot order. A program's own table must give all nine.
struct FileAccessTable {
    FileAccessHandle (*Open)(const char *name, int readAhead);          // 0 on failure
    int (*Close)(FileAccessHandle handle);                               // 0 or -1
    int (*Tell)(FileAccessHandle handle);                                // position in bytes
    int (*Seek)(FileAccessHandle handle, int offset, int origin);        // 0 start, 1 current, 2 end
    // Non-zero when anything was read: whole elements for plain files, bytes for archive members.
    int (*Read)(void *buffer, int size, int count, FileAccessHandle handle);
    int (*Eof)(FileAccessHandle handle);                                 // non-zero once at the end
    int (*IsIdle)(FileAccessHandle handle);                              // 1 when no request pending
    int (*SetDir)(const char *path);
    int (*GetDir)(char *buffer);                                         // buffer of 260 bytes
};

// Six stream callbacks in slot order.
struct StreamOps {
    int (*Tell)(StreamHandle handle);
    int (*Seek)(StreamHandle handle, int offset, int origin);
    int (*Read)(void *buffer, int size, int count, StreamHandle handle);
    int (*Eof)(StreamHandle handle);
    int (*IsIdle)(StreamHandle handle);
    int (*Close)(StreamHandle handle);
};

// A copy of one StreamOps followed by the handle the callbacks act on; kept by its maker, who
// ends the stream through Ops.Close.
struct StreamSource {
    StreamOps Ops;
    StreamHandle Handle;
};
#if defined(__i386__)
static_assert(sizeof(StreamSource) == 28, "StreamSource is 28 bytes on i686");
#endif

// ---- Files (a FileAccessHandle of 0 means failure)
FileAccessHandle FileAccessOpen(const char *name);             // 0 on failure
int FileAccessSize(const char *name);                          // bytes, -1 when it cannot open
int FileAccessClose(FileAccessHandle handle);
int FileAccessTell(FileAccessHandle handle);
int FileAccessSeek(FileAccessHandle handle, int offset, int origin);
// Reads size bytes as one element: 1 from a plain file, the bytes read from an archive member.
int FileAccessRead(void *buffer, int size, FileAccessHandle handle);
int FileAccessAtEnd(FileAccessHandle handle);                  // 1 at the end, else 0
// One line without its CR LF; the length, or -1 at the end or when bufferSize < 2.
int FileAccessReadLine(char *buffer, int bufferSize, FileAccessHandle handle);
int FileAccessReadChar(FileAccessHandle handle);               // 0-255, -1 at the end
int InstallFileAccessTable(const FileAccessTable *table);      // none: the default set; -1: an empty slot
int IsDefaultFileAccessTable();
// Archives are read only: the engine opens files inside them (an archive stands for the folder of
// its name, suffix "KZA" unless set) and has no call that makes or writes one.
int SetArchiveUse(int flag);
int SetArchiveSuffix(const char *suffix);
int SetArchiveScrambleKey(const char *key);

// ---- Memory streams: a caller's block read through the six stream callbacks
// The caller's block is neither copied nor freed; it must outlive the stream.
struct MemoryStreamRecord {
    const unsigned char *Data;
    int Size;       // bytes in the block
    int Position;   // always within 0..Size
    int Eof;        // 1 once a read found the position at the end
};

MemoryStreamRecord *OpenMemoryStream(const void *data, int size);
int CloseMemoryStream(MemoryStreamRecord *stream);
