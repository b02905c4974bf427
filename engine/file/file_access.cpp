// The file-operation table, its dispatchers, the stream tables and the public file calls.
#include "file/file_access.h"
#include "file/memory_stream.h"
#include "file/plain_file.h"
#include "file/archive_access.h"
#include "core/api_lock.h"
#include "core/text.h"

// Before start-up the table holds the archive-aware set.
FileAccessTable InstalledFileAccessTable = {
    ArchiveAwareOpen, ArchiveAwareClose, ArchiveAwareTell, ArchiveAwareSeek, ArchiveAwareRead,
    ArchiveAwareEof, ArchiveAwareIsIdle, ArchiveAwareSetDir, ArchiveAwareGetDir,
};
StreamOps FileStreamOps;
StreamOps MemoryStreamOps;

namespace {
int ArchiveUse = 1;
char StartupDirectory[FULL_PATH_SIZE];
}

// The default set of an archive-use setting.
static const FileAccessTable *DefaultFileAccessSet(int archiveUse)
{
    return archiveUse ? &ArchiveAwareFileAccessSet : &PlainFileAccessSet;
}

void FillStreamOpsTables()
{
    FileStreamOps.Tell = FileAccessTellUnlocked;
    FileStreamOps.Seek = FileAccessSeekUnlocked;
    FileStreamOps.Read = FileAccessReadUnlocked;
    FileStreamOps.Eof = FileAccessEof;
    FileStreamOps.IsIdle = FileAccessIsIdle;
    FileStreamOps.Close = FileAccessCloseUnlocked;

    MemoryStreamOps.Tell = MemoryStreamTell;
    MemoryStreamOps.Seek = MemoryStreamSeek;
    MemoryStreamOps.Read = MemoryStreamRead;
    MemoryStreamOps.Eof = MemoryStreamEof;
    MemoryStreamOps.IsIdle = MemoryStreamIsIdle;
    MemoryStreamOps.Close = CloseMemoryStreamHandle;
}

// ---------------------------------------------------------------- dispatchers

FileAccessHandle FileAccessOpenUnlocked(const char *name, int readAhead, int)
{
    return InstalledFileAccessTable.Open(name, readAhead);
}
int FileAccessCloseUnlocked(StreamHandle handle) { return InstalledFileAccessTable.Close(handle); }
int FileAccessTellUnlocked(StreamHandle handle) { return InstalledFileAccessTable.Tell(handle); }
int FileAccessSeekUnlocked(StreamHandle handle, int offset, int origin)
{
    return InstalledFileAccessTable.Seek(handle, offset, origin);
}
int FileAccessReadUnlocked(void *buffer, int size, int count, StreamHandle handle)
{
    return InstalledFileAccessTable.Read(buffer, size, count, handle);
}
int FileAccessEof(StreamHandle handle) { return InstalledFileAccessTable.Eof(handle); }
int FileAccessIsIdle(StreamHandle handle) { return InstalledFileAccessTable.IsIdle(handle); }
int FileAccessSetDir(const char *path) { return InstalledFileAccessTable.SetDir(path); }
int FileAccessGetDir(char *buffer) { return InstalledFileAccessTable.GetDir(buffer); }

// ---------------------------------------------------------------- table control

int InstallFileAccessTableUnlocked(const FileAccessTable *table)
{
    // The dispatchers jump through every slot unchecked (the log and the end of the engine use
    // slots 7 and 8), so a table with an empty slot is refused and the installed one kept.
    if (table && (!table->Open || !table->Close || !table->Tell || !table->Seek || !table->Read ||
                  !table->Eof || !table->IsIdle || !table->SetDir || !table->GetDir))
        return -1;
    InstalledFileAccessTable = table ? *table : *DefaultFileAccessSet(ArchiveUse);
    return 0;
}

static int HoldsDefaultSet(int archiveUse)
{
    const FileAccessTable *d = DefaultFileAccessSet(archiveUse);
    const FileAccessTable &t = InstalledFileAccessTable;
    // The idle-check slot is not compared.
    return t.Open == d->Open && t.Close == d->Close && t.Tell == d->Tell && t.Seek == d->Seek &&
           t.Read == d->Read && t.Eof == d->Eof && t.SetDir == d->SetDir &&
           t.GetDir == d->GetDir;
}

int IsDefaultFileAccessTableUnlocked() { return HoldsDefaultSet(ArchiveUse); }

int SetArchiveUseUnlocked(int flag)
{
    int use = flag != 0;
    if (use == ArchiveUse) return 0;
    int wasDefault = HoldsDefaultSet(ArchiveUse);
    ArchiveUse = use;
    if (wasDefault) InstallFileAccessTableUnlocked(nullptr);
    return 0;
}

int GetArchiveUseUnlocked() { return ArchiveUse; }

// ---------------------------------------------------------------- start-up directory

int RememberStartupDirectoryUnlocked()
{
    char buffer[FULL_PATH_SIZE] = {0};
    FileAccessGetDir(buffer);
    buffer[FULL_PATH_SIZE - 1] = 0;
    CopyStringBounded(StartupDirectory, sizeof(StartupDirectory), buffer);
    return 0;
}

int RestoreStartupDirectoryUnlocked()
{
    if (StartupDirectory[0] == 0) return -1;
    FileAccessSetDir(StartupDirectory);
    return 0;
}

const char *GetStartupDirectory() { return StartupDirectory; }

// ---------------------------------------------------------------- public calls (internal forms)

int FileAccessSizeUnlocked(const char *name)
{
    FileAccessHandle h = FileAccessOpenUnlocked(name, 0);
    if (h == 0) return -1;
    FileAccessSeekUnlocked(h, 0, 2);
    int size = FileAccessTellUnlocked(h);
    FileAccessCloseUnlocked(h);
    return size;
}

int FileAccessAtEndUnlocked(FileAccessHandle handle)
{
    int here = FileAccessTellUnlocked(handle);
    FileAccessSeekUnlocked(handle, 0, 2);
    int end = FileAccessTellUnlocked(handle);
    FileAccessSeekUnlocked(handle, here, 0);
    return here == end ? 1 : 0;
}

int FileAccessReadCharUnlocked(FileAccessHandle handle)
{
    if (FileAccessEof(handle)) return -1;
    unsigned char c = 0;
    // A read that delivers nothing is the end too: the byte would be stale.
    if (FileAccessReadUnlocked(&c, 1, 1, handle) <= 0) return -1;
    return c;
}

int FileAccessReadLineUnlocked(char *buffer, int bufferSize, FileAccessHandle handle)
{
    // Room for at least one byte and the terminator, or no line can ever make progress.
    if (!buffer || bufferSize < 2) return -1;
    if (FileAccessEof(handle)) return -1;
    int start = FileAccessTellUnlocked(handle);
    // Read byte-wise so that the count is the bytes read from any set (elements of one byte).
    int n = FileAccessReadUnlocked(buffer, 1, bufferSize - 1, handle);
    if (n <= 0) return -1;
    if (n > bufferSize - 1) n = bufferSize - 1;
    int i = 0;
    while (i < n) {
        unsigned char c = (unsigned char)buffer[i];
        if (c == 0) break;
        if (IsDoubleByteLead(c)) {
            if (i + 2 > n) {
                // The pair is cut by the end of this read. Leave it for the next call, unless it
                // is the first byte of the line: then the next call would read the same single
                // byte again, so take it as it is (a lone lead byte at the end of the file).
                if (i > 0) FileAccessSeekUnlocked(handle, start + i, 0);
                else i = 1;
                break;
            }
            i += 2;
            continue;
        }
        if (c == 0x0D) {
            if (i + 1 < n && buffer[i + 1] == 0x0A) {
                FileAccessSeekUnlocked(handle, start + i + 2, 0);
                break;
            }
            // A CR in the last byte of a full buffer: look at the next byte, so that a CR LF cut
            // by the buffer still ends the line (and the next line does not start empty).
            if (i + 1 == n && n == bufferSize - 1) {
                unsigned char next = 0;
                if (FileAccessReadUnlocked(&next, 1, 1, handle) > 0 && next == 0x0A) {
                    FileAccessSeekUnlocked(handle, start + i + 2, 0);
                    break;
                }
                FileAccessSeekUnlocked(handle, start + n, 0);
            }
        }
        i++;
    }
    buffer[i] = 0;
    return i;
}

// ---------------------------------------------------------------- public calls

FileAccessHandle FileAccessOpen(const char *name)
{
    ApiLockScope lock;
    return FileAccessOpenUnlocked(name, 0);
}

int FileAccessSize(const char *name)
{
    ApiLockScope lock;
    return FileAccessSizeUnlocked(name);
}

int FileAccessClose(FileAccessHandle handle)
{
    ApiLockScope lock;
    return FileAccessCloseUnlocked(handle);
}

int FileAccessTell(FileAccessHandle handle)
{
    ApiLockScope lock;
    return FileAccessTellUnlocked(handle);
}

int FileAccessSeek(FileAccessHandle handle, int offset, int origin)
{
    ApiLockScope lock;
    return FileAccessSeekUnlocked(handle, offset, origin);
}

int FileAccessRead(void *buffer, int size, FileAccessHandle handle)
{
    ApiLockScope lock;
    return FileAccessReadUnlocked(buffer, size, 1, handle);
}

int FileAccessAtEnd(FileAccessHandle handle)
{
    ApiLockScope lock;
    return FileAccessAtEndUnlocked(handle);
}

int FileAccessReadLine(char *buffer, int bufferSize, FileAccessHandle handle)
{
    ApiLockScope lock;
    return FileAccessReadLineUnlocked(buffer, bufferSize, handle);
}

int FileAccessReadChar(FileAccessHandle handle)
{
    ApiLockScope lock;
    return FileAccessReadCharUnlocked(handle);
}

int InstallFileAccessTable(const FileAccessTable *table)
{
    ApiLockScope lock;
    return InstallFileAccessTableUnlocked(table);
}

int IsDefaultFileAccessTable()
{
    ApiLockScope lock;
    return IsDefaultFileAccessTableUnlocked();
}

int SetArchiveUse(int flag)
{
    ApiLockScope lock;
    return SetArchiveUseUnlocked(flag);
}

int SetArchiveSuffix(const char *suffix)
{
    ApiLockScope lock;
    return SetArchiveSuffixUnlocked(suffix);
}

int SetArchiveScrambleKey(const char *key)
{
    ApiLockScope lock;
    return SetArchiveScrambleKeyUnlocked(key);
}
