// The archive reader: opens one archive and finds and loads its members.
#pragma once
#include "file/archive_format.h"

// One decoded file entry of an archive's directory.
struct ArchiveFileEntry {
    unsigned int Offset;       // of the entry within the directory block
    unsigned int NameOffset;
    unsigned int Attributes;
    unsigned int DataOffset;   // file: from the data area; folder: its folder entry
    unsigned int Size;         // unpacked length
    unsigned int PackedSize;   // ARCHIVE_NOT_PACKED when stored as it is
    int Packed;
};

// Every table offset below is checked against the block before use, and every member range
// against the archive's size.
struct ArchiveState {
    ArchiveHeader Header;
    FileAccessHandle File;          // file mode: the archive file (plain set); 0 otherwise
    const unsigned char *Image;     // memory modes: the archive's bytes
    unsigned char *OwnedImage;      // the engine's copy read whole from a file
    unsigned char *Block;           // the unscrambled directory block
    int OwnsBlock;
    unsigned int CurrentFolder;     // offset of the current folder entry in the folder table
    unsigned char Key[ARCHIVE_KEY_SIZE];
    int MemoryFlag;                 // 1 when the whole archive is in memory
    int ImageScrambled;             // 1 when the memory image is still stored scrambled
    unsigned int ImageSize;
    unsigned int ArchiveSize;       // bytes of the archive, in every mode
    int IsOpen;
};

int InitArchiveState(ArchiveState *state);
// Keeps the header and directory in memory and reads members from the file on demand.
int OpenArchiveFile(ArchiveState *state, const char *name, const char *keyString);
// Reads the whole archive file into memory.
int OpenArchiveFileToMemory(ArchiveState *state, const char *name, const char *keyString);
// Reads an archive held by the caller, who keeps it unchanged (it is never written) for as long
// as the state is open.
int OpenArchiveImage(ArchiveState *state, const void *image, unsigned int size,
                     const char *keyString);
int CloseArchive(ArchiveState *state);
int CloseAndClearArchive(ArchiveState *state);
// The unscrambled archive in memory (whole-file mode), else none.
const unsigned char *GetArchiveMemoryImage(ArchiveState *state);

// Moves the current folder into its sub-folder of that name: 0, or -1.
int MatchArchiveName(ArchiveState *state, const ArchiveNameKey *key);
int WalkArchivePath(ArchiveState *state, const char *path, int restoreOnFailure,
                    ArchiveNameKey *lastKey);
int ChangeArchiveDir(ArchiveState *state, const char *path);
// "\FOLDER\SUB" of the current folder ("" at the root): 0 when it fits buffer, else the size
// needed (its length + 1).
int GetArchiveCurrentDir(ArchiveState *state, char *buffer, int bufferSize);
// The file entry a path names: 0 with *entry filled, or -1. The current folder is unchanged.
int FindArchiveEntry(const char *path, ArchiveState *state, ArchiveFileEntry *entry);
// 0 when loaded; the member's size when the buffer is missing or too small; -1 when not found or
// its data are damaged.
long long LoadArchiveMember(ArchiveState *state, const char *path, void *buffer,
                            long long bufferSize);
int GetArchiveMemberRange(ArchiveState *state, const char *path, unsigned int *offset,
                          unsigned int *size);

// Internal steps shared with the archive-aware file access.
// The member's stored bytes (packed data or plain bytes), unscrambled, copied to dest: count
// bytes from offset within the stored data. 0, or -1 when they cannot be read.
int ReadArchiveStoredBytes(ArchiveState *state, const ArchiveFileEntry *entry, unsigned int offset,
                           void *dest, unsigned int count);
// Unpacks a packed member whole into dest (entry->Size bytes): 0, or -1.
int UnpackArchiveMember(ArchiveState *state, const ArchiveFileEntry *entry, unsigned char *dest);
// 0 when a packed member's head agrees with its entry and its packed bytes can yield its size,
// so that a buffer of that size may be allotted; else -1. Reads only the head.
int CheckArchiveMemberHead(ArchiveState *state, const ArchiveFileEntry *entry);
