// The archive-aware set of the file-operation table: any folder of a path may be an archive
// named after it (folder + "." + suffix, "KZA" by default).
#pragma once
#include "file/archive_reader.h"

#define ARCHIVE_MAX_OPEN_FILES 512
#define ARCHIVE_MAX_SLOTS 512
#define ARCHIVE_HANDLE_TAG 0xF0000000u

// An open member: packed members are unpacked whole at open.
struct ArchiveMemberStream {
    ArchiveState *Archive;
    ArchiveFileEntry Entry;
    unsigned char *Unpacked;
    int Eof;
    unsigned int Position;
};

// The nine operations of the set.
FileAccessHandle ArchiveAwareOpen(const char *name, int readAhead);
int ArchiveAwareClose(FileAccessHandle handle);
int ArchiveAwareTell(FileAccessHandle handle);
int ArchiveAwareSeek(FileAccessHandle handle, int offset, int origin);
// Plain files: whole elements; members: bytes.
int ArchiveAwareRead(void *buffer, int size, int count, FileAccessHandle handle);
int ArchiveAwareEof(FileAccessHandle handle);
int ArchiveAwareIsIdle(FileAccessHandle handle);
int ArchiveAwareSetDir(const char *path);
int ArchiveAwareGetDir(char *buffer);

extern const FileAccessTable ArchiveAwareFileAccessSet;

// Member streams.
int OpenArchiveMember(ArchiveMemberStream *stream, ArchiveState *archive, const char *path);
int ReadArchiveMember(ArchiveMemberStream *stream, void *buffer, unsigned int count);
int SeekArchiveMember(ArchiveMemberStream *stream, int offset, int origin);
int TellArchiveMember(ArchiveMemberStream *stream);
int ArchiveMemberEof(ArchiveMemberStream *stream);
int ArchiveMemberSize(ArchiveMemberStream *stream);
int CloseArchiveMember(ArchiveMemberStream *stream);

// The archive cache. A slot index with one more reference, or -1.
int OpenArchiveByPath(int hint, const char *archiveFile);
int ReleaseArchiveSlot(int index);
int CloseUnusedArchives();

// Settings (through SetArchiveSuffix / SetArchiveScrambleKey).
int StoreArchiveSuffix(const char *text);
int StoreArchiveScrambleKey(const char *text);

// The size of a file opened through the archive-aware set whatever table is installed, with the
// whole file read into buffer when it fits; 0 when it cannot be opened.
int LoadWholeFileThroughTable(const char *name, void *buffer, int bufferSize);

// Test hooks: counts of the module state, and the reference count of an archive slot (-1 when
// the slot is free).
int GetOpenArchiveCount();
int GetOpenArchiveFileCount();
int GetArchiveSlotReferences(int index);
