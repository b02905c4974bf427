// Archive-aware file access: files are looked up in the archive that stands for the highest
// folder of their path that has one, else opened as plain files.
#include "file/archive_access.h"
#include "file/plain_file.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include <string.h>

// Serves open files through one module-wide handle table, where a handle stands for either an
// archive member or a plain file. Opening makes a full path, tries its folders from the top down,
// and takes a reference on the cached archive of the first folder that has one; the member is then
// read by a stream that points into that archive's state. Closing gives the reference back, yet
// the archive stays open in the cache until unused ones are swept out. Nothing here takes a lock,
// so callers must keep these calls from overlapping.
#define ARCHIVE_SUFFIX_SIZE 64

// The initialiser is positional, so the functions must stand in the order in which FileAccessTable
// declares its members.
const FileAccessTable ArchiveAwareFileAccessSet = {
    ArchiveAwareOpen, ArchiveAwareClose, ArchiveAwareTell, ArchiveAwareSeek, ArchiveAwareRead,
    ArchiveAwareEof, ArchiveAwareIsIdle, ArchiveAwareSetDir, ArchiveAwareGetDir,
};

namespace {
// One cached archive. Slots are allocated one by one, so the address of State stays the same for
// the streams that point at it, whatever happens to other slots.
struct ArchiveSlot {
    // Open members that use the archive. At zero the archive stays open for reuse until
    // CloseUnusedArchives frees it.
    int References;
    ArchiveState State;
    char ArchiveFile[FULL_PATH_SIZE];
};

// What a handle stands for. Slot and Stream hold data only when Member is 1, Plain only when it is
// 0.
struct ArchiveFileRecord {
    int Member;              // 1 for an archive member, 0 for a plain file
    FileAccessHandle Plain;
    int Slot;
    ArchiveMemberStream Stream;
};

struct ArchiveModuleState {
    ArchiveSlot *Slots[ARCHIVE_MAX_SLOTS];
    ArchiveFileRecord *Files[ARCHIVE_MAX_OPEN_FILES];
    char Suffix[ARCHIVE_SUFFIX_SIZE];
    int SuffixLength;
    // Tells a stored key from no key; without it OpenArchiveByPath passes a null key string.
    int KeySet;
    char Key[ARCHIVE_KEY_SIZE + 1];
    int OpenArchives;
    int OpenFiles;
    // The last archive FindArchiveForPath found by its folder walk, kept so that the next file of
    // the same folder skips the walk. A LastFolderLength of 0 means that nothing is remembered.
    int LastSlot;
    char LastArchiveFile[FULL_PATH_SIZE];
    int LastFolderLength;
} Archives;
}

// Forgets the state without closing or freeing what it points to, so it belongs before the first
// open or after the last close.
int ClearArchiveState()
{
    FillBytes(&Archives, 0, sizeof(Archives));
    return 0;
}

// ---------------------------------------------------------------- settings

int StoreArchiveSuffix(const char *text)
{
    // Takes 1 to 63 characters, leaving room for the zero byte. Null, empty or longer text clears
    // the suffix, and MakeArchiveFileName then falls back to its default.
    size_t n = text ? strlen(text) : 0;
    if (n < 1 || n > ARCHIVE_SUFFIX_SIZE - 1) {
        Archives.Suffix[0] = 0;
        Archives.SuffixLength = 0;
        return 0;
    }
    memcpy(Archives.Suffix, text, n + 1);
    Archives.SuffixLength = (int)n;
    return 0;
}

// Keeps at most the first 12 bytes, as many as MakeArchiveKey reads. Archives already in the cache
// keep the key they were opened with; a new one counts only for later opens.
int StoreArchiveScrambleKey(const char *text)
{
    if (!text) {
        Archives.KeySet = 0;
        Archives.Key[0] = 0;
        return 0;
    }
    int n = 0;
    while (n < ARCHIVE_KEY_SIZE && text[n]) {
        Archives.Key[n] = text[n];
        n++;
    }
    Archives.Key[n] = 0;
    Archives.KeySet = 1;
    return 0;
}

int SetArchiveSuffixUnlocked(const char *suffix) { return StoreArchiveSuffix(suffix); }
int SetArchiveScrambleKeyUnlocked(const char *key) { return StoreArchiveScrambleKey(key); }

// ---------------------------------------------------------------- the archive cache

int CloseUnusedArchives()
{
    // Only archives without open members go. One with references must stay, because its streams
    // hold a pointer to the slot's State.
    for (int i = 0; i < ARCHIVE_MAX_SLOTS; i++) {
        ArchiveSlot *slot = Archives.Slots[i];
        if (!slot || slot->References > 0) continue;
        CloseAndClearArchive(&slot->State);
        TrackedFreeUnlocked(slot);
        Archives.Slots[i] = nullptr;
        Archives.OpenArchives--;
    }
    return 0;
}

int EndArchives() { return CloseUnusedArchives(); }

// Returns the slot of the named archive with one more reference, opening the file if it is not
// cached. The caller owes one ReleaseArchiveSlot for each success.
int OpenArchiveByPath(int hint, const char *archiveFile)
{
    // The hint may be out of date: the slot could have been freed and given to another archive
    // since. The name comparison decides, and a wrong hint just falls through to the search.
    if (hint >= 0 && hint < ARCHIVE_MAX_SLOTS && Archives.Slots[hint] &&
        strcmp(Archives.Slots[hint]->ArchiveFile, archiveFile) == 0) {
        Archives.Slots[hint]->References++;
        return hint;
    }
    int freeSlot = -1;
    // Counting the occupied slots seen lets the search stop early. With 3 archives in slots 0, 1
    // and 5 it ends after slot 5, having noted slot 4 as free.
    for (int i = 0, seen = 0; i < ARCHIVE_MAX_SLOTS && seen < Archives.OpenArchives; i++) {
        ArchiveSlot *slot = Archives.Slots[i];
        if (!slot) {
            freeSlot = i;
            continue;
        }
        seen++;
        if (strcmp(slot->ArchiveFile, archiveFile) == 0) {
            slot->References++;
            return i;
        }
    }
    // A full cache is swept only now, when room is needed. If every archive still has open
    // members, the open fails.
    if (Archives.OpenArchives >= ARCHIVE_MAX_SLOTS) {
        CloseUnusedArchives();
        if (Archives.OpenArchives >= ARCHIVE_MAX_SLOTS) return -1;
        freeSlot = -1;
    }
    // The search sees only gaps that lie before the last occupied slot, and a sweep makes its
    // result stale, so a free slot may still have to be found from the start.
    if (freeSlot < 0 || Archives.Slots[freeSlot]) {
        freeSlot = -1;
        for (int i = 0; i < ARCHIVE_MAX_SLOTS && freeSlot < 0; i++)
            if (!Archives.Slots[i]) freeSlot = i;
        if (freeSlot < 0) return -1;
    }
    // The archive is opened into a local state first, so a folder without an archive, the common
    // case in the path walk, costs neither a slot nor an allocation.
    ArchiveState state;
    InitArchiveState(&state);
    if (OpenArchiveFile(&state, archiveFile, Archives.KeySet ? Archives.Key : nullptr) != 0)
        return -1;
    ArchiveSlot *slot = (ArchiveSlot *)TrackedCallocUnlocked(sizeof(ArchiveSlot), "", 0);
    if (!slot) {
        CloseArchive(&state);
        return -1;
    }
    // The copy hands the open file and directory block over to the slot; the local state must not
    // be closed after this.
    slot->State = state;
    CopyStringBounded(slot->ArchiveFile, sizeof(slot->ArchiveFile), archiveFile);
    slot->References = 1;
    Archives.Slots[freeSlot] = slot;
    Archives.OpenArchives++;
    return freeSlot;
}

// Drops one reference and leaves the archive open. A free slot or one already at zero gives -1, so
// the count cannot go negative.
int ReleaseArchiveSlot(int index)
{
    if (index < 0 || index >= ARCHIVE_MAX_SLOTS || !Archives.Slots[index] ||
        Archives.Slots[index]->References <= 0)
        return -1;
    Archives.Slots[index]->References--;
    return 0;
}

// ---------------------------------------------------------------- member streams

int OpenArchiveMember(ArchiveMemberStream *stream, ArchiveState *archive, const char *path)
{
    // The entry is found before the stream is touched, so a missing member leaves the stream as it
    // was.
    ArchiveFileEntry entry;
    if (FindArchiveEntry(path, archive, &entry) != 0) return -1;
    FillBytes(stream, 0, sizeof(*stream));
    // The stream borrows the archive, so the caller must hold its slot reference until the stream
    // is closed.
    stream->Archive = archive;
    stream->Entry = entry;
    if (entry.Packed) {
        // The head is checked before a buffer of the member's declared size is taken.
        if (CheckArchiveMemberHead(archive, &entry) != 0) {
            FillBytes(stream, 0, sizeof(*stream));
            return -1;
        }
        // An empty member still gets one byte, so that a null buffer can only mean a failed
        // allocation.
        unsigned char *buffer = (unsigned char *)TrackedAllocUnlocked(entry.Size ? entry.Size : 1, "", 0);
        if (!buffer || UnpackArchiveMember(archive, &entry, buffer) != 0) {
            if (buffer) TrackedFreeUnlocked(buffer);
            FillBytes(stream, 0, sizeof(*stream));
            return -1;
        }
        stream->Unpacked = buffer;
    }
    return 0;
}

int ReadArchiveMember(ArchiveMemberStream *stream, void *buffer, unsigned int count)
{
    // End of file is set by a read that starts at the end, not by the one that reaches it. For a
    // 10-byte member, reading 10 returns 10 with Eof still 0; the next read returns 0 and sets it.
    if (stream->Eof) return 0;
    unsigned int size = stream->Entry.Size;
    if (stream->Position >= size) {
        stream->Eof = 1;
        return 0;
    }
    // The position is below the size here, so the subtraction cannot wrap.
    if (count > size - stream->Position) count = size - stream->Position;
    // The count is returned as an int, so one call delivers no more than an int can hold.
    if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
    if (count == 0) return 0;
    if (stream->Unpacked) {
        memcpy(buffer, stream->Unpacked + stream->Position, count);
    } else if (ReadArchiveStoredBytes(stream->Archive, &stream->Entry, stream->Position, buffer, count) != 0) {
        return 0;  // nothing delivered: the position stays
    }
    stream->Position += count;
    stream->Eof = 0;
    return (int)count;
}

int SeekArchiveMember(ArchiveMemberStream *stream, int offset, int origin)
{
    // Worked out in 64 bits and then clamped to the member, so no seek fails. In a 100-byte member
    // at position 40, an offset of -60 from the current position gives -20 and lands on 0.
    long long target = offset;
    if (origin == 1) target += stream->Position;
    else if (origin == 2) target += stream->Entry.Size;
    if (target < 0) target = 0;
    if (target > stream->Entry.Size) target = stream->Entry.Size;
    stream->Position = (unsigned int)target;
    stream->Eof = 0;
    return 0;
}

int TellArchiveMember(ArchiveMemberStream *stream) { return (int)stream->Position; }
int ArchiveMemberEof(ArchiveMemberStream *stream) { return stream->Eof ? -1 : 0; }
int ArchiveMemberSize(ArchiveMemberStream *stream) { return (int)stream->Entry.Size; }

int CloseArchiveMember(ArchiveMemberStream *stream)
{
    // Only packed members own a buffer. The archive is left alone; its reference is given back
    // separately by ReleaseArchiveSlot.
    if (stream->Unpacked) TrackedFreeUnlocked(stream->Unpacked);
    FillBytes(stream, 0, sizeof(*stream));
    return 0;
}

// ---------------------------------------------------------------- the set's operations

static ArchiveFileRecord *LookupArchiveFile(FileAccessHandle handle)
{
    // A handle is the tag in the top four bits and the table index in the lower 28: index 3 gives
    // 0xF0000003. Zero fails the tag test, so the value for a failed open is never taken for a
    // file.
    if ((unsigned long long)handle > 0xFFFFFFFFull || (handle & 0xF0000000u) != ARCHIVE_HANDLE_TAG)
        return nullptr;
    uintptr_t index = handle & 0x0FFFFFFFu;
    if (index >= ARCHIVE_MAX_OPEN_FILES) return nullptr;
    return Archives.Files[index];
}

// The archive file that stands for a folder path: folder + "." + suffix. 0, or -1 when it does
// not fit (such a file cannot exist).
static int MakeArchiveFileName(const char *folder, size_t folderLength, char *out)
{
    const char *suffix = Archives.SuffixLength ? Archives.Suffix : "KZA";
    size_t n = strlen(suffix);
    // The length counts the dot and the suffix, and one byte is kept for the terminator.
    if (folderLength + 1 + n > FULL_PATH_SIZE - 1) return -1;
    memcpy(out, folder, folderLength);
    out[folderLength] = '.';
    memcpy(out + folderLength + 1, suffix, n + 1);
    return 0;
}

// Finds the archive for a full path: the slot with one reference taken, and the member path
// within it; -1 when no folder of the path has an archive.
static int FindArchiveForPath(const char *full, const char **memberPath)
{
    int last = Archives.LastFolderLength;
    // The separator test keeps a remembered C:\data from matching C:\database\x.txt, whose first
    // characters are the same.
    if (last > 0 && strncmp(full, Archives.LastArchiveFile, (size_t)last) == 0 && full[last] == '\\') {
        int slot = OpenArchiveByPath(Archives.LastSlot, Archives.LastArchiveFile);
        if (slot < 0) return -1;
        *memberPath = full + last + 1;
        return slot;
    }
    const unsigned char *p = (const unsigned char *)full;
    for (;;) {
        const unsigned char *start = p;
        while (*p && *p != '\\' && *p != '/') p += (IsDoubleByteLead(*p) && p[1]) ? 2 : 1;
        if (!*p) return -1;  // the file's own name: no archive on the way
        // An empty component, as at the start of \\server\share, ends the search, and the file is
        // opened as a plain one.
        if (p == start) return -1;
        size_t folderLength = (size_t)(p - (const unsigned char *)full);
        char archiveFile[FULL_PATH_SIZE];
        if (MakeArchiveFileName(full, folderLength, archiveFile) != 0) return -1;
        // Folders are tried from the top, so for C:\a\b\c.txt the archive of C:\a is tried before
        // that of C:\a\b, and the first that opens wins.
        int slot = OpenArchiveByPath(-1, archiveFile);
        if (slot >= 0) {
            CopyString(Archives.LastArchiveFile, archiveFile);
            Archives.LastSlot = slot;
            Archives.LastFolderLength = (int)folderLength;
            *memberPath = (const char *)p + 1;
            return slot;
        }
        p++;
    }
}

// Returns a tagged handle, or 0 on failure. Each failure after the record is stored must free it
// and clear its table entry, or the entry would stay taken for good.
FileAccessHandle ArchiveAwareOpen(const char *name, int readAhead)
{
    if (!name) return 0;
    if (Archives.OpenFiles >= ARCHIVE_MAX_OPEN_FILES) {
        WriteLogUnlocked("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int index = 0;
    while (index < ARCHIVE_MAX_OPEN_FILES && Archives.Files[index]) index++;
    if (index == ARCHIVE_MAX_OPEN_FILES) {
        WriteLogUnlocked("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    ArchiveFileRecord *record =
        (ArchiveFileRecord *)TrackedCallocUnlocked(sizeof(ArchiveFileRecord), "", 0);
    if (!record) {
        WriteLogUnlocked("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    Archives.Files[index] = record;
    record->Member = 1;

    // A name that gives no full path (an empty component, or too long) is no archive member: it
    // is opened as given.
    char full[FULL_PATH_SIZE];
    const char *memberPath = nullptr;
    int slot = -1;
    // The full path serves only the archive search; a plain file is opened by the name as the
    // caller gave it.
    if (MakeFullPath(name, full) == 0) slot = FindArchiveForPath(full, &memberPath);

    if (slot >= 0) {
        if (OpenArchiveMember(&record->Stream, &Archives.Slots[slot]->State, memberPath) != 0) {
            // The archive stands for the folder: no plain file is tried.
            ReleaseArchiveSlot(slot);
            TrackedFreeUnlocked(record);
            Archives.Files[index] = nullptr;
            return 0;
        }
        record->Slot = slot;
    } else {
        FileAccessHandle plain = OpenPlainFile(name, readAhead);
        if (!plain) {
            TrackedFreeUnlocked(record);
            Archives.Files[index] = nullptr;
            return 0;
        }
        record->Member = 0;
        record->Plain = plain;
    }
    // Counted only once the file is really open, so the failure paths above have no count to undo.
    Archives.OpenFiles++;
    return (FileAccessHandle)(ARCHIVE_HANDLE_TAG | (unsigned int)index);
}

int ArchiveAwareClose(FileAccessHandle handle)
{
    ArchiveFileRecord *r = LookupArchiveFile(handle);
    if (!r) return -1;
    if (r->Member) {
        // Releasing first is harmless: it does not close the archive, and closing the stream frees
        // only the stream's own buffer.
        ReleaseArchiveSlot(r->Slot);
        CloseArchiveMember(&r->Stream);
    } else {
        ClosePlainFile(r->Plain);
    }
    TrackedFreeUnlocked(r);
    Archives.Files[handle & 0x0FFFFFFFu] = nullptr;
    Archives.OpenFiles--;
    return 0;
}

int ArchiveAwareTell(FileAccessHandle handle)
{
    ArchiveFileRecord *r = LookupArchiveFile(handle);
    if (!r) return -1;
    return r->Member ? TellArchiveMember(&r->Stream) : TellPlainFile(r->Plain);
}

int ArchiveAwareSeek(FileAccessHandle handle, int offset, int origin)
{
    ArchiveFileRecord *r = LookupArchiveFile(handle);
    if (!r) return -1;
    return r->Member ? SeekArchiveMember(&r->Stream, offset, origin)
                     : SeekPlainFile(r->Plain, offset, origin);
}

int ArchiveAwareRead(void *buffer, int size, int count, FileAccessHandle handle)
{
    // An unknown handle reads nothing: callers test the count against 0 only.
    ArchiveFileRecord *r = LookupArchiveFile(handle);
    if (!r) return 0;
    if (!r->Member) return ReadPlainFile(buffer, size, count, r->Plain);
    if (size <= 0 || count <= 0 || !buffer) return 0;
    // Multiplied in 64 bits and capped, as two large ints would overflow. The result is a byte
    // count: size 4 and count 10 return 40 when 40 bytes remain, not 10.
    unsigned long long bytes = (unsigned long long)size * (unsigned long long)count;
    if (bytes > 0x7FFFFFFFull) bytes = 0x7FFFFFFFull;
    return ReadArchiveMember(&r->Stream, buffer, (unsigned int)bytes);
}

int ArchiveAwareEof(FileAccessHandle handle)
{
    ArchiveFileRecord *r = LookupArchiveFile(handle);
    if (!r) return -1;
    return r->Member ? ArchiveMemberEof(&r->Stream) : PlainFileEof(r->Plain);
}

int ArchiveAwareIsIdle(FileAccessHandle) { return 1; }

int ArchiveAwareSetDir(const char *path)
{
    // The result is 0 even when the directory could not be changed.
    SetCurrentDirectoryA(path);
    return 0;
}

int ArchiveAwareGetDir(char *buffer)
{
    // The buffer must hold 256 bytes. On success the call returns the length without the
    // terminator, and for a longer path the size it needs, so 256 or more means that it did not
    // fit; failure and overlong paths both give an empty string.
    DWORD n = GetCurrentDirectoryA(256, buffer);
    if (n == 0 || n >= 256) buffer[0] = 0;
    return 0;
}

int LoadWholeFileThroughTable(const char *name, void *buffer, int bufferSize)
{
    FileAccessHandle h = ArchiveAwareOpen(name, 0);
    if (!h) return 0;
    // The size is found by seeking to the end and asking for the position, which works alike for
    // members and plain files.
    ArchiveAwareSeek(h, 0, 2);
    int size = ArchiveAwareTell(h);
    ArchiveAwareSeek(h, 0, 0);
    // A buffer that is too small is left untouched while the size is still returned, so a caller
    // can ask with a null buffer, allocate, and call again. An empty file returns 0, just like one
    // that cannot be opened.
    if (buffer && size > 0 && size <= bufferSize) ArchiveAwareRead(buffer, size, 1, h);
    ArchiveAwareClose(h);
    return size;
}

int GetOpenArchiveCount() { return Archives.OpenArchives; }
int GetOpenArchiveFileCount() { return Archives.OpenFiles; }
int GetArchiveSlotReferences(int index)
{
    if (index < 0 || index >= ARCHIVE_MAX_SLOTS || !Archives.Slots[index]) return -1;
    return Archives.Slots[index]->References;
}
