// The archive format: header, directory tables, names, scrambling and LZ unpacking.
#pragma once
#include "file/file_access.h"

#define ARCHIVE_HEADER_SIZE 24
#define ARCHIVE_KEY_SIZE 12
#define ARCHIVE_DIR_ENTRY_SIZE 16
#define ARCHIVE_FOLDER_ATTRIBUTE 0x10u
#define ARCHIVE_NOT_PACKED 0xFFFFFFFFu
#define ARCHIVE_NO_ENTRY 0xFFFFFFFFu
#define ARCHIVE_NAME_SIZE 1024
#define ARCHIVE_LZ_HEAD_SIZE 9
// Most bytes one packed byte can stand for: the longest copy item, 4 bytes, gives 8,195.
#define ARCHIVE_LZ_MAX_EXPANSION 2049

// The unscrambled 24-byte head of an archive file (little-endian on disk).
struct ArchiveHeader {
    char Signature[2];           // "KZ"
    unsigned short Version;      // 0 to 3
    unsigned int BlockSize;      // length of the directory block
    unsigned int DataAreaOffset; // member data offsets count from here
    unsigned int BlockOffset;    // file offset of the directory block
    unsigned int FileTableOffset;    // within the block
    unsigned int FolderTableOffset;  // within the block
};

// Bytes of one file entry in the given version: 40 in versions 0 and 1, 44 in 2 and 3.
unsigned int ArchiveFileEntrySize(unsigned int version);

// The lookup form of one path component: upper-cased, zero-padded to whole 4-byte words.
struct ArchiveNameKey {
    unsigned char Name[ARCHIVE_NAME_SIZE];
    unsigned short Sum;        // byte sum of the name, wrapping at 16 bits
    unsigned short WordCount;  // padded length / 4
};

// The 12 key bytes of a key string (none or empty: the built-in fill).
void MakeArchiveKey(const char *keyString, unsigned char *key);
// The fallback key, tried when the made key does not give the signature.
void MakeFallbackArchiveKey(unsigned char *key);
// Exclusive-or of every byte with key[(file offset) mod 12]; applying it twice restores.
void XorArchiveData(void *bytes, size_t count, unsigned int fileOffset, const unsigned char *key);
// Reads count bytes of an archive file (a plain-set handle) at offset (-1: the current position)
// and unscrambles them. 0, or -1 when the bytes could not all be read.
int ReadArchiveBytes(FileAccessHandle file, void *buffer, unsigned int count, long long offset,
                     const unsigned char *key);
// Decodes a 24-byte header. 0 when the signature and version are acceptable, else -1.
int DecodeArchiveHeader(const unsigned char *bytes, ArchiveHeader *out);
// The key of one path component, which ends at a zero byte or a backslash. 0, or -1 when the
// name does not fit the key (out is then an empty name that matches nothing stored).
int NormaliseArchiveName(const char *name, ArchiveNameKey *out, int *length);

// Unpacks LZ data of packedSize bytes (head included) into dest of destSize bytes. With no
// destination the result is the unpacked size from the head. Otherwise the result is the unpacked
// size when the data unpack to exactly that many bytes within both buffers, and -1 when they are
// damaged: truncated, a copy reaching before the start of the output, or output beyond the head's
// size or the destination.
long long UnpackArchiveLz(const unsigned char *packed, size_t packedSize, unsigned char *dest,
                          size_t destSize);

// Little-endian readers of stored fields.
inline unsigned int ReadLe32(const unsigned char *p)
{
    return (unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) |
           ((unsigned int)p[3] << 24);
}
inline unsigned short ReadLe16(const unsigned char *p)
{
    return (unsigned short)(p[0] | (p[1] << 8));
}
