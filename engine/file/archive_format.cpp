// The archive format: key making, scrambling, header decoding, names and LZ unpacking.
#include "file/archive_format.h"
#include "file/plain_file.h"
#include "core/text.h"
#include <string.h>

// Constants of the format, shared with every archive writer: changing any of them makes stored
// archives unreadable.
static const unsigned char ArchiveKeyFill = 0xAA;
// Used for all 12 bytes as it stands; unlike the fill of a made key it does not go through
// TransformKeyByte.
static const unsigned char ArchiveFallbackKeyByte = 0xB7;

// For n from 1 to 7. The shift works on an int, and the cast drops what passes bit 7: 0x81 by 1
// gives 0x102 | 0x01, cut to 0x03.
static inline unsigned char RotateLeft(unsigned char b, int n)
{
    return (unsigned char)((b << n) | (b >> (8 - n)));
}
static inline unsigned char SwapHalves(unsigned char b) { return RotateLeft(b, 4); }

// The fixed per-position step applied to the filled key.
static unsigned char TransformKeyByte(int position, unsigned char b)
{
    // Each result is cast back to a byte because ~ and ^ work on ints. The default case serves
    // position 11, the last of the key.
    switch (position) {
    case 0: return (unsigned char)~b;
    case 1: return SwapHalves(b);
    case 2: return RotateLeft(b, 3);
    case 3: return (unsigned char)(b ^ 0x5A);
    case 4: return (unsigned char)~SwapHalves(b);
    case 5: return (unsigned char)(RotateLeft(b, 1) ^ 0x3C);
    case 6: return RotateLeft(b, 5);
    case 7: return (unsigned char)(~b ^ 0x96);
    case 8: return (unsigned char)(SwapHalves(b) ^ 0xC3);
    case 9: return (unsigned char)~RotateLeft(b, 2);
    case 10: return (unsigned char)(RotateLeft(b, 7) ^ 0x69);
    default: return (unsigned char)(~RotateLeft(b, 6) ^ 0x1F);
    }
}

// Repeats the string over 12 bytes, then changes each byte by its position. For "AB" the fill is
// ABABABABABAB; key[0] is ~0x41 = 0xBE and key[1] is 0x42 with its halves swapped, 0x24.
void MakeArchiveKey(const char *keyString, unsigned char *key)
{
    size_t length = 0;
    if (keyString)
        while (length < ARCHIVE_KEY_SIZE && keyString[length]) length++;
    for (int i = 0; i < ARCHIVE_KEY_SIZE; i++) {
        // An empty string has nothing to repeat: it counts as no key.
        unsigned char fill = length ? (unsigned char)keyString[i % length] : ArchiveKeyFill;
        key[i] = TransformKeyByte(i, fill);
    }
}

void MakeFallbackArchiveKey(unsigned char *key)
{
    for (int i = 0; i < ARCHIVE_KEY_SIZE; i++) key[i] = ArchiveFallbackKeyByte;
}

// The key runs with the absolute file offset, so any part of an archive can be unscrambled alone
// as long as its true offset is given. With offset 30 and 50 bytes, k starts at 6: six bytes reach
// offset 36, three whole groups take 36 more, and the last 8 use key[0] to key[7].
void XorArchiveData(void *bytes, size_t count, unsigned int fileOffset, const unsigned char *key)
{
    unsigned char *p = (unsigned char *)bytes;
    unsigned int k = fileOffset % ARCHIVE_KEY_SIZE;
    // Up to the next whole group of 12, then whole groups, then the rest.
    while (count && k != 0) {
        *p++ ^= key[k];
        k = (k + 1) % ARCHIVE_KEY_SIZE;
        count--;
    }
    unsigned int words[3];
    // Copying through word arrays lets the data start at any address without misaligned access.
    memcpy(words, key, ARCHIVE_KEY_SIZE);
    while (count >= ARCHIVE_KEY_SIZE) {
        unsigned int v[3];
        memcpy(v, p, ARCHIVE_KEY_SIZE);
        v[0] ^= words[0];
        v[1] ^= words[1];
        v[2] ^= words[2];
        memcpy(p, v, ARCHIVE_KEY_SIZE);
        p += ARCHIVE_KEY_SIZE;
        count -= ARCHIVE_KEY_SIZE;
    }
    for (size_t i = 0; i < count; i++) p[i] ^= key[i];
}

int ReadArchiveBytes(FileAccessHandle file, void *buffer, unsigned int count, long long offset,
                     const unsigned char *key)
{
    if (count == 0) return 0;
    if (offset >= 0) {
        // Plain files seek with an int, so larger offsets are refused before the cast could change
        // them.
        if (offset > 0x7FFFFFFFll || SeekPlainFile(file, (int)offset, 0) != 0) return -1;
    }
    // The position is taken before the read moves it, since the unscrambling needs the offset of
    // the first byte.
    int at = TellPlainFile(file);
    if (at < 0 || count > 0x7FFFFFFFu) return -1;
    // Read as a single element of count bytes, so a short read returns something other than 1 and
    // counts as a failure.
    if (ReadPlainFile(buffer, (int)count, 1, file) != 1) return -1;
    XorArchiveData(buffer, count, (unsigned int)at, key);
    return 0;
}

unsigned int ArchiveFileEntrySize(unsigned int version) { return version >= 2 ? 44 : 40; }

// Fills every field even when it then rejects the header, so the caller must test the result
// before using them.
int DecodeArchiveHeader(const unsigned char *b, ArchiveHeader *out)
{
    out->Signature[0] = (char)b[0];
    out->Signature[1] = (char)b[1];
    out->Version = ReadLe16(b + 2);
    out->BlockSize = ReadLe32(b + 4);
    out->DataAreaOffset = ReadLe32(b + 8);
    out->BlockOffset = ReadLe32(b + 12);
    out->FileTableOffset = ReadLe32(b + 16);
    out->FolderTableOffset = ReadLe32(b + 20);
    if (b[0] != 'K' || b[1] != 'Z' || out->Version > 3) return -1;
    return 0;
}

int NormaliseArchiveName(const char *name, ArchiveNameKey *out, int *length)
{
    const unsigned char *s = (const unsigned char *)(name ? name : "");
    unsigned int n = 0, sum = 0;
    int fits = 1;
    while (*s && *s != '\\') {
        unsigned char c = *s;
        // Double-byte characters are taken whole and kept unchanged: a trail byte can have the
        // value of a backslash or a lower-case letter, and must neither end the name nor be
        // upper-cased.
        int take = (IsDoubleByteLead(c) && s[1]) ? 2 : 1;
        // The padding always adds at least one zero byte.
        if (n + take > ARCHIVE_NAME_SIZE - 1) {
            fits = 0;
            break;
        }
        if (take == 2) {
            out->Name[n++] = c;
            out->Name[n++] = s[1];
            sum += c + s[1];
        } else {
            if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
            out->Name[n++] = c;
            sum += c;
        }
        s += take;
    }
    if (!fits) {
        out->Name[0] = 0;
        out->Sum = 0;
        out->WordCount = 0;  // no stored name has zero words
        if (length) *length = 0;
        return -1;
    }
    // Rounds up past the name, so a length that is a multiple of 4 gains a whole zero word: 3
    // bytes pad to 4, 4 and 5 bytes to 8. The longest name, 1,023 bytes, fills the 1,024 exactly.
    // For "a.txt" the key is A.TXT with sum 367 and 2 words.
    unsigned int padded = 4 * ((n + 4) / 4);
    for (unsigned int i = n; i < padded; i++) out->Name[i] = 0;
    out->Sum = (unsigned short)sum;
    out->WordCount = (unsigned short)(padded / 4);
    if (length) *length = (int)n;
    return 0;
}

long long UnpackArchiveLz(const unsigned char *packed, size_t packedSize, unsigned char *dest,
                          size_t destSize)
{
    if (!packed || packedSize < ARCHIVE_LZ_HEAD_SIZE) return -1;
    unsigned int unpacked = ReadLe32(packed);
    unsigned int total = ReadLe32(packed + 4);
    unsigned char marker = packed[8];
    // A size query trusts only that the head is present; the limits below apply when there is
    // output to write.
    if (!dest) return unpacked;
    if (total < ARCHIVE_LZ_HEAD_SIZE || total > packedSize || unpacked > destSize) return -1;

    const unsigned char *in = packed + ARCHIVE_LZ_HEAD_SIZE;
    const unsigned char *end = packed + total;
    // Stays at or below unpacked, which was checked against destSize, so each write needs testing
    // against unpacked alone.
    size_t out = 0;
    while (in < end) {
        unsigned char c = *in++;
        if (c != marker) {
            if (out >= unpacked) return -1;
            dest[out++] = c;
            continue;
        }
        if (in >= end) return -1;
        c = *in++;
        // A doubled marker stands for one literal byte of the marker's value.
        if (c == marker) {
            if (out >= unpacked) return -1;
            dest[out++] = marker;
            continue;
        }
        // The marker's own value is taken by the literal case, so codes from it upwards are stored
        // one higher. With marker 5, a stored 10 means code 9: length 1 + 4 = 5 and two distance
        // bytes.
        unsigned int code = c < marker ? c : c - 1u;
        size_t length = code >> 3;
        // The code holds five length bits; this flag adds eight more, for a longest copy of 8,191
        // + 4 = 8,195 bytes.
        if (code & 4) {
            if (in >= end) return -1;
            length |= (size_t)*in++ << 5;
        }
        length += 4;
        // Two low bits of 3 carry no distance; writers never emit it.
        unsigned int distanceBytes = (code & 3) + 1;
        if (distanceBytes > 3 || (size_t)(end - in) < distanceBytes) return -1;
        size_t distance = in[0];
        if (distanceBytes > 1) distance |= (size_t)in[1] << 8;
        if (distanceBytes > 2) distance |= (size_t)in[2] << 16;
        in += distanceBytes;
        // Distances are stored one lower: the bytes 0x10, 0x01 give 0x110 + 1 = 273.
        distance += 1;
        if (distance > out || length > unpacked - out) return -1;
        unsigned char *d = dest + out;
        const unsigned char *s = d - distance;
        if (distance >= length) {
            memcpy(d, s, length);
        } else {
            // The copy repeats the last distance bytes: copy in doubling chunks, each from the
            // copy's start, so that no chunk overlaps the bytes it reads.
            size_t done = 0;
            // With distance 3 and length 10 the chunks are 3, 6 and 1 bytes.
            while (done < length) {
                size_t n = distance + done;
                if (n > length - done) n = length - done;
                memcpy(d + done, s, n);
                done += n;
            }
        }
        out += length;
    }
    // Input that ends early without breaking an item is caught here, by its short output.
    if (out != unpacked) return -1;
    return unpacked;
}
