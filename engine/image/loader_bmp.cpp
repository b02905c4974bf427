// BMP loader: 4-, 8- and 24-bit uncompressed, RLE8 and RLE4 decoded here; every other kind is
// drawn by GDI into a 24-bit copy. Every size, offset and run read from the file is checked.
#include "image/graph_image.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include <limits.h>

namespace {
// Turns a BMP stream into a GraphImage. LoadBmpImage validates the headers, builds a private
// header copy with its colour table, loads the pixel data into a zeroed buffer and then picks one
// of three routes. Run-length and 4-bit data are expanded to one palette index per byte, plain 8-
// and 24-bit rows are copied or taken over as they are, and the rest goes to DecodeThroughGdi.
// BmpJob carries the sizes and buffers between these steps, and OutRow hides the row direction
// from the decoders.
inline uint32_t Le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
inline uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The most ever stored is the 44 bytes read first plus 1020 more colour table bytes, 1064 in all,
// which fits.
const int HeaderCopySize = 1068;

// Data is the file's pixel data and Out the decoded rows, Pitch bytes apart. Out and Pitch start
// empty and are set only on the routes that decode here.
struct BmpJob {
    int Width, Height;  // height positive
    int BottomUp;
    const uint8_t *Data;
    int DataSize;
    uint8_t *Out;
    int Pitch;
};

// Output row of a decoding line: bottom-up files fill from the last row upwards.
inline uint8_t *OutRow(const BmpJob &j, int line) { return j.Out + (size_t)(j.BottomUp ? j.Height - 1 - line : line) * j.Pitch; }

// Run-length data: writes stay inside the image, reads inside the data; a file whose data ends
// without the end-of-bitmap code keeps what was decoded.
void DecodeRle(const BmpJob &j, int fourBit)
{
    int x = 0, line = 0, at = 0;
    const uint8_t *d = j.Data;
    while (at + 1 < j.DataSize && line < j.Height) {
        int n = d[at], v = d[at + 1];
        at += 2;
        if (n > 0) {
            uint8_t *row = OutRow(j, line);
            // A run repeats one value, or alternates two nibbles at 4 bits: n = 3 with v = 0x5A
            // writes 5, 10, 5. Pixels beyond the row's right edge are dropped.
            for (int i = 0; i < n && x < j.Width; i++, x++) row[x] = (uint8_t)(fourBit ? ((i & 1) ? v & 15 : v >> 4) : v);
            continue;
        }
        if (v == 0) {
            x = 0;
            line++;
        } else if (v == 1) {
            return;
        } else if (v == 2) {
            if (at + 1 >= j.DataSize) return;
            x += d[at];
            // A jump may carry line past the last row; the loop condition then ends decoding
            // before OutRow is used with it.
            line += d[at + 1];
            at += 2;
        } else {
            int bytes = fourBit ? (v + 1) / 2 : v;
            uint8_t *row = OutRow(j, line);
            for (int i = 0; i < v; i++, x++) {
                int index = fourBit ? i / 2 : i;
                if (at + index >= j.DataSize) return;
                int value = fourBit ? ((i & 1) ? d[at + index] & 15 : d[at + index] >> 4) : d[at + index];
                if (x < j.Width) row[x] = (uint8_t)value;
            }
            // Literal pixels are padded to an even byte count. Five 4-bit pixels fill 3 bytes, so
            // at moves on by 4.
            at += (bytes + 1) & ~1;
        }
    }
}

void CopyPalette(ImageColorFormat *f, const uint8_t *table, int entries)
{
    // Clearing first leaves the entries after a 16-colour table at zero.
    FillBytes(&f->Palette, 0, sizeof(f->Palette));
    for (int i = 0; i < entries; i++) {
        f->Palette[i].Blue = table[i * 4];
        f->Palette[i].Green = table[i * 4 + 1];
        f->Palette[i].Red = table[i * 4 + 2];
        f->Palette[i].Reserved = 0;
    }
}

void SetPaletteFormat(GraphImage *image, const uint8_t *table, int entries)
{
    FillBytes(&image->ColorFormat, 0, sizeof(image->ColorFormat));
    SetPalette8ColorFormat(&image->ColorFormat);
    CopyPalette(&image->ColorFormat, table, entries);
}

void SetRgbFormat(GraphImage *image)
{
    FillBytes(&image->ColorFormat, 0, sizeof(image->ColorFormat));
    SetRgb888ColorFormat(&image->ColorFormat);
}

// Rounds up to a multiple of 4, so 13 becomes 16 and 16 stays 16.
int Pad4(long long bytes) { return (int)((bytes + 3) & ~3LL); }

// Every other kind: GDI draws the file's data into a 24-bit top-down section.
int DecodeThroughGdi(const BmpJob &j, const BITMAPINFO *header, GraphImage *image)
{
    if (ImageBufferBytes(Pad4((long long)j.Width * 3), j.Height) <= 0) return -1;
    return DrawDibToRgbImageUnlocked(header, j.Data, j.Width, j.Height, image);
}
}

int LoadBmpImage(const StreamSource *source, GraphImage *image)
{
    // Measured before anything is read, so it can be compared with offBits, which counts from the
    // start of the file.
    int fileSize = StreamBytesLeft(source);
    uint8_t fileHeader[14], info[44];
    if (!ReadStreamExactly(source, fileHeader, sizeof(fileHeader)) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return -1;
    if (!ReadStreamExactly(source, info, sizeof(info))) return -1;
    uint32_t offBits = Le32(fileHeader + 10);
    int32_t width = (int32_t)Le32(info + 4), rawHeight = (int32_t)Le32(info + 8);
    int bitCount = Le16(info + 14);
    uint32_t compression = Le32(info + 16);
    // Bounding rawHeight on both sides first also makes the negation below safe from overflow.
    if (width <= 0 || width > IMAGE_MAX_SIDE || rawHeight == 0 || rawHeight < -IMAGE_MAX_SIDE ||
        rawHeight > IMAGE_MAX_SIDE)
        return -1;
    // Run-length data only at the depth it is defined for.
    if ((compression == BI_RLE8 && bitCount != 8) || (compression == BI_RLE4 && bitCount != 4)) return -1;
    if (bitCount == 0 || bitCount > 32) return -1;
    int height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Rows are padded to 32 bits: 10 pixels at 4 bits are 40 bits, which gives 8 bytes.
    long long rowSize = (((long long)width * bitCount + 31) / 32) * 4;
    long long need = ImageBufferBytes(rowSize, height);
    if (need <= 0) return -1;

    // The header copy always has room for the header and a full colour table, so GDI never reads
    // past it whatever the header says.
    uint8_t *headerCopy = (uint8_t *)TrackedCallocUnlocked(HeaderCopySize, "", 0);
    if (!headerCopy) return -1;
    CopyBytes(headerCopy, info, sizeof(info));
    if (bitCount <= 8) {
        // The first 4-byte entry already came in with info, so an 8-bit table has 1020 bytes left
        // and a 4-bit one 60.
        int tableRest = (1 << bitCount) * 4 - 4;
        if (!ReadStreamAvailable(source, headerCopy + sizeof(info), tableRest)) {
            TrackedFreeUnlocked(headerCopy);
            return -1;
        }
    } else if (bitCount == 16 || bitCount == 32 || compression == BI_BITFIELDS) {
        // With the 4 bytes already in info, these complete three 32-bit colour masks.
        if (!ReadStreamAvailable(source, headerCopy + sizeof(info), 8)) {
            TrackedFreeUnlocked(headerCopy);
            return -1;
        }
    }
    BITMAPINFOHEADER *h = (BITMAPINFOHEADER *)headerCopy;
    // GDI finds the table or masks by biSize, so it must match the offset used for table below.
    h->biSize = sizeof(BITMAPINFOHEADER);
    // A count too large for the depth, such as 300 at 8 bits, becomes 0, which GDI takes as the
    // full table.
    h->biClrUsed = bitCount <= 8 && h->biClrUsed <= (DWORD)(1 << bitCount) ? h->biClrUsed : 0;
    h->biClrImportant = 0;

    if (offBits < sizeof(fileHeader) || (long long)offBits >= fileSize) {
        TrackedFreeUnlocked(headerCopy);
        return -1;
    }
    source->Ops.Seek(source->Handle, (int)offBits, 0);
    int dataSize = fileSize - (int)offBits;
    // Uncompressed data must hold every row; only the last row's padding may be missing (it then
    // reads as zero). Run-length data stands for any amount of pixels.
    int packed = compression == BI_RLE8 || compression == BI_RLE4;
    // For 3 by 2 pixels at 24 bits, rowSize is 12 and the last row needs 9, so 21 bytes are
    // enough.
    if (!packed && dataSize < (height - 1) * rowSize + ((long long)width * bitCount + 7) / 8) {
        TrackedFreeUnlocked(headerCopy);
        return -1;
    }
    // At least need bytes for unpacked data, since the top-down route below hands this very buffer
    // to the image.
    long long bufferSize = dataSize > need || packed ? dataSize : need;
    uint8_t *data = (uint8_t *)TrackedCallocUnlocked((size_t)bufferSize, "", 0);
    if (!data || !ReadStreamAvailable(source, data, dataSize)) {
        if (data) TrackedFreeUnlocked(data);
        TrackedFreeUnlocked(headerCopy);
        return -1;
    }
    if (compression != BI_RGB && compression != BI_BITFIELDS) h->biSizeImage = (DWORD)dataSize;

    BmpJob job = {width, height, rawHeight > 0, data, dataSize, NULL, 0};
    const uint8_t *table = headerCopy + sizeof(BITMAPINFOHEADER);
    int result = 0;
    if (compression == BI_RLE8 || compression == BI_RLE4 || (compression == BI_RGB && bitCount == 4)) {
        job.Pitch = Pad4(width);
        // Zeroed because run-length codes can skip pixels, which then keep index 0.
        job.Out = (uint8_t *)TrackedCallocUnlocked((size_t)job.Pitch * height, "", 0);
        if (!job.Out) {
            result = -1;
        } else {
            if (compression == BI_RGB) {
                for (int line = 0; line < height; line++) {
                    const uint8_t *src = data + (size_t)line * rowSize;
                    uint8_t *row = OutRow(job, line);
                    for (int x = 0; x < width; x++) row[x] = (uint8_t)((x & 1) ? src[x / 2] & 15 : src[x / 2] >> 4);
                }
            } else {
                DecodeRle(job, compression == BI_RLE4);
            }
            SetPaletteFormat(image, table, bitCount == 8 ? 256 : 16);
            image->Pixels = job.Out;
            image->Pitch = job.Pitch;
        }
        TrackedFreeUnlocked(data);
    } else if (compression == BI_RGB && (bitCount == 8 || bitCount == 24)) {
        job.Pitch = (int)rowSize;
        if (job.BottomUp) {
            job.Out = (uint8_t *)TrackedAllocUnlocked((size_t)need, "", 0);
            if (job.Out) {
                for (int line = 0; line < height; line++) CopyBytes(OutRow(job, line), data + (size_t)line * rowSize, (size_t)rowSize);
            } else {
                result = -1;
            }
            TrackedFreeUnlocked(data);
        } else {
            // Ownership passes to the image here, so data must not be freed on this path.
            job.Out = data;
        }
        if (job.Out) {
            if (bitCount == 8) SetPaletteFormat(image, table, 256);
            else SetRgbFormat(image);
            image->Pixels = job.Out;
            image->Pitch = job.Pitch;
        }
    } else {
        // The GDI route fills the image itself, so data is only an input and is freed whatever the
        // result.
        result = DecodeThroughGdi(job, (const BITMAPINFO *)headerCopy, image);
        TrackedFreeUnlocked(data);
    }
    TrackedFreeUnlocked(headerCopy);
    if (result != 0) return -1;
    // Reached only on success, and shared by all three routes.
    image->Width = width;
    image->Height = height;
    return 0;
}
