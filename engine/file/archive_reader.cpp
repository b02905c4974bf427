// The archive reader. Every offset, size and count taken from an archive is checked against the
// directory block or the archive's size before it is used: a damaged archive gives failures,
// never a read outside its data.
#include "file/archive_reader.h"
#include "file/plain_file.h"
#include "core/memory.h"
#include "core/text.h"
#include <string.h>

// Opens an archive from a file, from a file loaded whole, or from the caller's memory, and finds
// and delivers its members. Opening settles the key by the signature, checks the layout and leaves
// the directory block unscrambled in memory; lookups then run on that block alone, from folder
// entry to file entries to names. A found entry's data offset and sizes drive the reads, which
// unscramble on the way out where needed. The state's current folder is the start of relative
// paths and is moved during a lookup, so one state must not be used by two calls at once.
#define ARCHIVE_MAX_DIR_LEVELS 200
// Longest current-directory text that GetArchiveCurrentDir builds, without its terminator.
#define ARCHIVE_MAX_DIR_TEXT 255

namespace {
// A 16-byte folder record, decoded. Its links are byte offsets, not indexes.
struct FolderEntry {
    unsigned int Offset;  // in the folder table
    // Offset in the file table of the entry that carries this folder's name; GetArchiveCurrentDir
    // reads names through it.
    unsigned int OwnEntry;
    unsigned int Parent;
    unsigned int Count;
    // Offset in the file table of the folder's first entry; the other Count - 1 follow it without
    // gaps.
    unsigned int First;
};
}

// ---------------------------------------------------------------- checked directory access

static int FolderAt(const ArchiveState *s, unsigned int offset, FolderEntry *out)
{
    // Added in 64 bits, so a huge stored offset cannot wrap round to a small one and pass the
    // check.
    unsigned long long at = (unsigned long long)s->Header.FolderTableOffset + offset;
    if (at + ARCHIVE_DIR_ENTRY_SIZE > s->Header.BlockSize) return -1;
    const unsigned char *p = s->Block + at;
    out->Offset = offset;
    out->OwnEntry = ReadLe32(p);
    out->Parent = ReadLe32(p + 4);
    out->Count = ReadLe32(p + 8);
    out->First = ReadLe32(p + 12);
    return 0;
}

// The folder at offset 0 counts as the root whatever its parent field says, which gives the climb
// to the root a sure end there.
static int IsRootFolder(const FolderEntry &f) { return f.Offset == 0 || f.Parent == ARCHIVE_NO_ENTRY; }

// The stored name of a name-table entry: its bytes and word count, or none when out of the block.
static const unsigned char *NameAt(const ArchiveState *s, unsigned int offset, unsigned int *words,
                                   unsigned int *sum)
{
    unsigned long long at = offset;
    // The two 16-bit counts must lie in the block before they are read; the words they announce
    // are checked afterwards.
    if (at + 4 > s->Header.BlockSize) return nullptr;
    const unsigned char *p = s->Block + at;
    *words = ReadLe16(p);
    *sum = ReadLe16(p + 2);
    if (at + 4 + 4ull * *words > s->Header.BlockSize) return nullptr;
    return p + 4;
}

static int FileEntryAt(const ArchiveState *s, unsigned long long offset, ArchiveFileEntry *out)
{
    // The entry size depends on the version, so the bounds check covers the packed-size field only
    // where it exists.
    unsigned int size = ArchiveFileEntrySize(s->Header.Version);
    unsigned long long at = (unsigned long long)s->Header.FileTableOffset + offset;
    if (at + size > s->Header.BlockSize) return -1;
    const unsigned char *p = s->Block + at;
    out->Offset = (unsigned int)offset;
    out->NameOffset = ReadLe32(p);
    out->Attributes = ReadLe32(p + 4);
    out->DataOffset = ReadLe32(p + 32);
    out->Size = ReadLe32(p + 36);
    // Versions 0 and 1 have no packed size. They get the not-packed mark, so that later code need
    // not look at the version.
    out->PackedSize = s->Header.Version >= 2 ? ReadLe32(p + 40) : ARCHIVE_NOT_PACKED;
    out->Packed = out->PackedSize != ARCHIVE_NOT_PACKED;
    return 0;
}

static int EntryMatches(const ArchiveState *s, const ArchiveFileEntry &e, const ArchiveNameKey *key)
{
    unsigned int words, sum;
    const unsigned char *name = NameAt(s, e.NameOffset, &words, &sum);
    // Word count and sum weed out nearly all other names cheaply. The equal word count also bounds
    // the comparison: a key has at most 256 words, so it stays within the 1,024 bytes of
    // key->Name.
    if (!name || words != key->WordCount || sum != key->Sum) return 0;
    return memcmp(name, key->Name, 4u * words) == 0;
}

// The stored range of a file member lies within the archive.
static int MemberRangeValid(const ArchiveState *s, const ArchiveFileEntry &e)
{
    // A packed member takes up its packed size in the archive; its Size is the length after
    // unpacking and may well reach beyond the archive's end.
    unsigned long long stored = e.Packed ? e.PackedSize : e.Size;
    if (e.Packed && e.PackedSize < ARCHIVE_LZ_HEAD_SIZE) return 0;
    unsigned long long start = (unsigned long long)s->Header.DataAreaOffset + e.DataOffset;
    return start + stored <= s->ArchiveSize;
}

// Looks for an entry of the folder by name; folders or files only. 0 with out filled, or -1.
static int FindInFolder(const ArchiveState *s, const FolderEntry &folder, const ArchiveNameKey *key,
                        int wantFolder, ArchiveFileEntry *out)
{
    unsigned int size = ArchiveFileEntrySize(s->Header.Version);
    for (unsigned long long i = 0; i < folder.Count; i++) {
        ArchiveFileEntry e;
        // The first entry outside the block ends the search, so a damaged Count cannot keep it
        // running. The 64-bit index keeps i * size from wrapping.
        if (FileEntryAt(s, folder.First + i * size, &e) != 0) return -1;
        int isFolder = (e.Attributes & ARCHIVE_FOLDER_ATTRIBUTE) != 0;
        // Folders and files are told apart before the names are compared, so a folder and a file
        // of the same name do not hide each other. Among equals the first one wins.
        if (isFolder != wantFolder || !EntryMatches(s, e, key)) continue;
        *out = e;
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------- opening and closing

int InitArchiveState(ArchiveState *state)
{
    FillBytes(state, 0, sizeof(*state));
    return 0;
}

// Unscrambles a copy of the stored head with the key of the string, or else the fallback key;
// the key that gave the signature is left in key.
static int CheckArchiveHeader(const unsigned char *stored, const char *keyString, unsigned char *key,
                              ArchiveHeader *header)
{
    unsigned char b[ARCHIVE_HEADER_SIZE];
    MakeArchiveKey(keyString, key);
    memcpy(b, stored, sizeof(b));
    XorArchiveData(b, sizeof(b), 0, key);
    // Once the signature appears, the made key is final: a version that is not accepted then fails
    // without a try of the fallback key.
    if (b[0] == 'K' && b[1] == 'Z') return DecodeArchiveHeader(b, header);
    MakeFallbackArchiveKey(key);
    // Taken afresh from the stored bytes, as the first try has changed the copy.
    memcpy(b, stored, sizeof(b));
    XorArchiveData(b, sizeof(b), 0, key);
    return DecodeArchiveHeader(b, header);
}

// The header's areas lie within the archive and the root folder entry within the block.
static int CheckArchiveLayout(const ArchiveHeader &h, unsigned int archiveSize)
{
    if ((unsigned long long)h.BlockOffset + h.BlockSize > archiveSize) return -1;
    if (h.DataAreaOffset > archiveSize) return -1;
    if (h.FileTableOffset > h.BlockSize) return -1;
    // The root folder entry must fit whole, because every path starts from it or climbs back to
    // it.
    if ((unsigned long long)h.FolderTableOffset + ARCHIVE_DIR_ENTRY_SIZE > h.BlockSize) return -1;
    return 0;
}

// Keeps the file open and holds only the directory in memory; member bytes are read on demand. The
// state must have been through InitArchiveState, as IsOpen is tested first. Work goes on in a
// local state, so a failure leaves the caller's as it was.
int OpenArchiveFile(ArchiveState *state, const char *name, const char *keyString)
{
    if (state->IsOpen) return -1;
    FileAccessHandle file = OpenPlainFile(name, 0);
    if (!file) return -1;
    ArchiveState s;
    InitArchiveState(&s);
    unsigned char stored[ARCHIVE_HEADER_SIZE];
    s.ArchiveSize = (unsigned int)PlainFileSize(file);
    // The order matters: the size is known to cover a header before it is read, and the header is
    // decoded before its layout is checked.
    if (s.ArchiveSize < ARCHIVE_HEADER_SIZE || ReadPlainFile(stored, sizeof(stored), 1, file) != 1 ||
        CheckArchiveHeader(stored, keyString, s.Key, &s.Header) != 0 ||
        CheckArchiveLayout(s.Header, s.ArchiveSize) != 0) {
        ClosePlainFile(file);
        return -1;
    }
    // An empty directory block still asks for one byte, so that null means only a failed
    // allocation.
    s.Block = (unsigned char *)TrackedAllocUnlocked(s.Header.BlockSize ? s.Header.BlockSize : 1, "", 0);
    if (!s.Block || ReadArchiveBytes(file, s.Block, s.Header.BlockSize, s.Header.BlockOffset, s.Key) != 0) {
        if (s.Block) TrackedFreeUnlocked(s.Block);
        ClosePlainFile(file);
        return -1;
    }
    s.OwnsBlock = 1;
    s.File = file;
    s.IsOpen = 1;
    *state = s;
    return 0;
}

// Loads the whole archive and unscrambles it once, so that later member reads are plain copies and
// the file need not stay open.
int OpenArchiveFileToMemory(ArchiveState *state, const char *name, const char *keyString)
{
    if (state->IsOpen) return -1;
    FileAccessHandle file = OpenPlainFile(name, 0);
    if (!file) return -1;
    ArchiveState s;
    InitArchiveState(&s);
    int size = PlainFileSize(file);
    if (size < ARCHIVE_HEADER_SIZE) {
        ClosePlainFile(file);
        return -1;
    }
    unsigned char *image = (unsigned char *)TrackedAllocUnlocked((size_t)(unsigned int)size, "", 0);
    int read = image ? ReadPlainFile(image, size, 1, file) : 0;
    ClosePlainFile(file);
    if (read != 1 || CheckArchiveHeader(image, keyString, s.Key, &s.Header) != 0 ||
        CheckArchiveLayout(s.Header, (unsigned int)size) != 0) {
        if (image) TrackedFreeUnlocked(image);
        return -1;
    }
    // Comes after the header check, which works on its own copy and settles the key. Offset 0 fits
    // because the image starts where the file does.
    XorArchiveData(image, (size_t)size, 0, s.Key);
    s.Image = image;
    s.OwnedImage = image;
    // The block lies inside the image, so OwnsBlock stays 0; otherwise CloseArchive would free a
    // pointer that was never allocated.
    s.Block = image + s.Header.BlockOffset;
    s.ImageSize = s.ArchiveSize = (unsigned int)size;
    s.MemoryFlag = 1;
    s.IsOpen = 1;
    *state = s;
    return 0;
}

// Uses the caller's memory as the archive. The state keeps a pointer to it, so the memory must
// stay valid and unchanged until the archive is closed.
int OpenArchiveImage(ArchiveState *state, const void *image, unsigned int size, const char *keyString)
{
    if (state->IsOpen || !image || size < ARCHIVE_HEADER_SIZE) return -1;
    ArchiveState s;
    InitArchiveState(&s);
    const unsigned char *bytes = (const unsigned char *)image;
    if (CheckArchiveHeader(bytes, keyString, s.Key, &s.Header) != 0 ||
        CheckArchiveLayout(s.Header, size) != 0)
        return -1;
    // The caller's bytes stay as they are (they may be read-only): only the directory is copied
    // and unscrambled; member bytes are unscrambled as they are copied out.
    s.Block = (unsigned char *)TrackedAllocUnlocked(s.Header.BlockSize ? s.Header.BlockSize : 1, "", 0);
    if (!s.Block) return -1;
    memcpy(s.Block, bytes + s.Header.BlockOffset, s.Header.BlockSize);
    // The copy starts at BlockOffset in the archive, and the key has to run from there rather than
    // from 0.
    XorArchiveData(s.Block, s.Header.BlockSize, s.Header.BlockOffset, s.Key);
    s.OwnsBlock = 1;
    s.Image = bytes;
    // Tells ReadArchiveStoredBytes to unscramble what it copies, and UnpackArchiveMember not to
    // unpack straight from the image.
    s.ImageScrambled = 1;
    s.ImageSize = s.ArchiveSize = size;
    s.MemoryFlag = 1;
    s.IsOpen = 1;
    *state = s;
    return 0;
}

int CloseArchive(ArchiveState *state)
{
    // Closing leaves a cleared state, so a second close does nothing.
    if (!state->IsOpen) return 0;
    if (state->File) ClosePlainFile(state->File);
    if (state->OwnsBlock && state->Block) TrackedFreeUnlocked(state->Block);
    // Set only for an image the reader allocated itself; a caller's image is reached through Image
    // alone and is not freed.
    if (state->OwnedImage) TrackedFreeUnlocked(state->OwnedImage);
    InitArchiveState(state);
    return 0;
}

int CloseAndClearArchive(ArchiveState *state)
{
    CloseArchive(state);
    // Also clears a state that was not open, where CloseArchive returns without touching it.
    InitArchiveState(state);
    return 0;
}

const unsigned char *GetArchiveMemoryImage(ArchiveState *state)
{
    // The engine's own copy, or the caller's image as the caller gave it.
    return state->IsOpen && state->MemoryFlag ? state->Image : nullptr;
}

// ---------------------------------------------------------------- folders and paths

int MatchArchiveName(ArchiveState *state, const ArchiveNameKey *key)
{
    // Steps into one subfolder of the current folder. CurrentFolder changes only after the
    // target's folder entry has proved readable, so a failure leaves it in place.
    if (!state->IsOpen) return -1;
    FolderEntry current;
    ArchiveFileEntry e;
    if (FolderAt(state, state->CurrentFolder, &current) != 0 ||
        FindInFolder(state, current, key, 1, &e) != 0)
        return -1;
    // A folder entry's data offset names its folder entry.
    FolderEntry target;
    if (FolderAt(state, e.DataOffset, &target) != 0) return -1;
    state->CurrentFolder = e.DataOffset;
    return 0;
}

// Moves the current folder along a path, one component at a time. From anywhere, "\a\b" goes to
// the root through its empty first component, then into a and b; "a\b" starts at the current
// folder.
int WalkArchivePath(ArchiveState *state, const char *path, int restoreOnFailure,
                    ArchiveNameKey *lastKey)
{
    if (!state->IsOpen || !path) return -1;
    unsigned int before = state->CurrentFolder;
    ArchiveNameKey key;
    // The single dot, the single backslash and the double dot are special only as the whole path.
    // Inside a longer path dots are looked up like other names.
    if (path[0] == '.' && path[1] == 0) return 0;
    if (path[0] == '\\' && path[1] == 0) {
        state->CurrentFolder = 0;
        return 0;
    }
    if (path[0] == '.' && path[1] == '.' && path[2] == 0) {
        FolderEntry f;
        // The root has no parent to go to, so ".." fails there and the folder stays.
        if (FolderAt(state, state->CurrentFolder, &f) != 0 || IsRootFolder(f)) return -1;
        FolderEntry parent;
        if (FolderAt(state, f.Parent, &parent) != 0) return -1;
        state->CurrentFolder = f.Parent;
        return 0;
    }
    const unsigned char *p = (const unsigned char *)path;
    int result = 0;
    for (;;) {
        // One component, up to a backslash that is not a trail byte, or the end.
        const unsigned char *start = p;
        while (*p && *p != '\\') p += (IsDoubleByteLead(*p) && p[1]) ? 2 : 1;
        int endedBySeparator = *p == '\\';
        if (p == start) {
            if (!endedBySeparator) break;  // a backslash at the very end
            state->CurrentFolder = 0;      // an empty component goes back to the root
        } else {
            NormaliseArchiveName((const char *)start, &key, nullptr);
            // Stored before the match, so after a failure the caller has the key of the component
            // that was not found.
            if (lastKey) *lastKey = key;
            if (MatchArchiveName(state, &key) != 0) {
                result = -1;
                break;
            }
        }
        if (!endedBySeparator) break;
        p++;
    }
    // Without the restore, a path that fails halfway leaves the current folder at the last
    // component that matched.
    if (result != 0 && restoreOnFailure) state->CurrentFolder = before;
    return result;
}

int ChangeArchiveDir(ArchiveState *state, const char *path)
{
    return WalkArchivePath(state, path, 1, nullptr);
}

// Climbs from the current folder to the root, collecting entries, then writes the names in
// reverse. The result is 0 when the text was copied, the buffer size it needs when it does not
// fit, or -1 on failure. Folder BC within A gives "\A\BC": 5 bytes, so a null or short buffer
// returns 6. The root gives an empty text.
int GetArchiveCurrentDir(ArchiveState *state, char *buffer, int bufferSize)
{
    if (!state->IsOpen) return -1;
    unsigned int chain[ARCHIVE_MAX_DIR_LEVELS];
    int levels = 0;
    FolderEntry f;
    if (FolderAt(state, state->CurrentFolder, &f) != 0) return -1;
    while (!IsRootFolder(f)) {
        // Also ends the climb when a damaged archive's parent offsets form a ring.
        if (levels == ARCHIVE_MAX_DIR_LEVELS) return -1;  // deeper than the reader follows
        chain[levels++] = f.OwnEntry;
        if (FolderAt(state, f.Parent, &f) != 0) return -1;
    }
    char text[ARCHIVE_MAX_DIR_TEXT + 1];
    int length = 0;
    for (int i = levels - 1; i >= 0; i--) {
        ArchiveFileEntry e;
        unsigned int words, sum;
        const unsigned char *name = nullptr;
        if (FileEntryAt(state, chain[i], &e) == 0) name = NameAt(state, e.NameOffset, &words, &sum);
        if (!name) return -1;
        // The stored name follows the entry's two counts; it is zero-padded within its words.
        unsigned int n = 0;
        while (n < 4 * words && name[n]) n++;
        // Checked before the separator and name are written, which keeps the last byte of text
        // free for the terminator.
        if (length + 1 + (int)n > ARCHIVE_MAX_DIR_TEXT) return -1;
        text[length++] = '\\';
        memcpy(text + length, name, n);
        length += (int)n;
    }
    text[length] = 0;
    if (buffer && bufferSize > length) {
        memcpy(buffer, text, (size_t)length + 1);
        return 0;
    }
    return length + 1;
}

// Finds a file entry by a path relative to the current folder, or from the root with a leading
// backslash. The current folder is the same after the call, found or not.
int FindArchiveEntry(const char *path, ArchiveState *state, ArchiveFileEntry *entry)
{
    if (!state->IsOpen || !path) return -1;
    // The folder part runs up to and including the last backslash that is not a trail byte.
    const unsigned char *p = (const unsigned char *)path;
    const unsigned char *name = p;
    for (const unsigned char *q = p; *q;) {
        if (*q == '\\') {
            name = q + 1;
            q++;
        } else {
            q += (IsDoubleByteLead(*q) && q[1]) ? 2 : 1;
        }
    }
    // A path that is empty or ends in a backslash names no file.
    if (!*name) return -1;
    unsigned int before = state->CurrentFolder;
    int result = -1;
    if (name != p) {
        // The trailing backslash stays in the folder part: "\x.bmp" gives "\", which the walk
        // takes as the root, where an empty string would leave it in the current folder.
        size_t folderLength = (size_t)(name - p);
        char *folder = (char *)TrackedAllocUnlocked(folderLength + 1, "", 0);
        if (!folder) return -1;
        memcpy(folder, path, folderLength);
        folder[folderLength] = 0;
        int walked = WalkArchivePath(state, folder, 1, nullptr);
        TrackedFreeUnlocked(folder);
        // The walk has already put the folder back, so returning here skips nothing.
        if (walked != 0) return -1;
    }
    ArchiveNameKey key;
    FolderEntry current;
    ArchiveFileEntry e;
    // The range check comes last, so an entry whose data would run past the archive is reported as
    // not found and its offsets never reach a reader.
    if (NormaliseArchiveName((const char *)name, &key, nullptr) == 0 &&
        FolderAt(state, state->CurrentFolder, &current) == 0 &&
        FindInFolder(state, current, &key, 0, &e) == 0 && MemberRangeValid(state, e)) {
        *entry = e;
        result = 0;
    }
    state->CurrentFolder = before;
    return result;
}

// ---------------------------------------------------------------- member data

int ReadArchiveStoredBytes(ArchiveState *state, const ArchiveFileEntry *entry, unsigned int offset,
                           void *dest, unsigned int count)
{
    // The check is against the archive, not the member, so callers must keep offset + count within
    // the member's stored bytes, as ReadArchiveMember does by clipping to Size.
    unsigned long long at = (unsigned long long)state->Header.DataAreaOffset + entry->DataOffset + offset;
    if (at + count > state->ArchiveSize) return -1;
    if (count == 0) return 0;
    if (state->MemoryFlag) {
        memcpy(dest, state->Image + at, count);
        // Works on the copy in dest; at is the offset in the archive and so gives the right place
        // in the key.
        if (state->ImageScrambled) XorArchiveData(dest, count, (unsigned int)at, state->Key);
        return 0;
    }
    return ReadArchiveBytes(state->File, dest, count, (long long)at, state->Key);
}

// Lets a caller refuse a damaged member before allocating its declared size. With a packed size of
// 13, four bytes follow the head, so a declared size above 4 * 2,049 = 8,196 is rejected without
// reading anything.
int CheckArchiveMemberHead(ArchiveState *state, const ArchiveFileEntry *entry)
{
    if (!entry->Packed || entry->PackedSize < ARCHIVE_LZ_HEAD_SIZE) return -1;
    // No packed data yields more than the longest copy item gives for its bytes.
    if ((unsigned long long)entry->Size >
        (unsigned long long)(entry->PackedSize - ARCHIVE_LZ_HEAD_SIZE) * ARCHIVE_LZ_MAX_EXPANSION)
        return -1;
    unsigned char head[ARCHIVE_LZ_HEAD_SIZE];
    if (ReadArchiveStoredBytes(state, entry, 0, head, sizeof head) != 0) return -1;
    // Both head sizes must repeat those of the directory entry.
    return ReadLe32(head) == entry->Size && ReadLe32(head + 4) == entry->PackedSize ? 0 : -1;
}

// Unpacks a whole member into dest, which must hold entry->Size bytes. On failure dest may already
// be partly written, so its contents must not be used.
int UnpackArchiveMember(ArchiveState *state, const ArchiveFileEntry *entry, unsigned char *dest)
{
    if (!entry->Packed || entry->PackedSize < ARCHIVE_LZ_HEAD_SIZE) return -1;
    const unsigned char *packed;
    unsigned char *temporary = nullptr;
    // An unscrambled image can be unpacked where it lies. A file or a scrambled image needs its
    // packed bytes gathered and unscrambled in a temporary buffer first.
    if (state->MemoryFlag && !state->ImageScrambled) {
        unsigned long long at = (unsigned long long)state->Header.DataAreaOffset + entry->DataOffset;
        if (at + entry->PackedSize > state->ArchiveSize) return -1;
        packed = state->Image + at;
    } else {
        temporary = (unsigned char *)TrackedAllocUnlocked(entry->PackedSize, "", 0);
        if (!temporary) return -1;
        if (ReadArchiveStoredBytes(state, entry, 0, temporary, entry->PackedSize) != 0) {
            TrackedFreeUnlocked(temporary);
            return -1;
        }
        packed = temporary;
    }
    // The head must agree with the entry: its sizes are those the caller allotted.
    int result = -1;
    if (ReadLe32(packed) == entry->Size && ReadLe32(packed + 4) == entry->PackedSize &&
        UnpackArchiveLz(packed, entry->PackedSize, dest, entry->Size) == (long long)entry->Size)
        result = 0;
    if (temporary) TrackedFreeUnlocked(temporary);
    return result;
}

// Returns the member's size when the buffer is missing or too small, 0 when the member was loaded,
// and -1 on failure. A first call with a null buffer thus gives the size to allocate.
long long LoadArchiveMember(ArchiveState *state, const char *path, void *buffer, long long bufferSize)
{
    ArchiveFileEntry e;
    if (FindArchiveEntry(path, state, &e) != 0) return -1;
    if (!buffer || bufferSize <= 0 || bufferSize < (long long)e.Size) return e.Size;
    if (e.Packed) return UnpackArchiveMember(state, &e, (unsigned char *)buffer) == 0 ? 0 : -1;
    return ReadArchiveStoredBytes(state, &e, 0, buffer, e.Size) == 0 ? 0 : -1;
}

int GetArchiveMemberRange(ArchiveState *state, const char *path, unsigned int *offset,
                          unsigned int *size)
{
    ArchiveFileEntry e;
    if (FindArchiveEntry(path, state, &e) != 0) return -1;
    // Counts from the start of the archive. The sum cannot wrap, because FindArchiveEntry accepts
    // only members that lie within the 32-bit archive size.
    if (offset) *offset = state->Header.DataAreaOffset + e.DataOffset;
    if (size) *size = e.Size;
    return 0;
}
