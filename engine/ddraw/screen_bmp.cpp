/*
 * Saves a top-down block of screen pixels as a bottom-up BMP. The writer checks the format, builds
 * the info block and a complete pixel buffer in memory, and lets one of two row fillers turn the
 * rows upside down. It then writes file header, info block and pixels in that order to a temporary
 * file, which is moved over the requested name. Once both buffers exist, every path runs down to
 * the shared frees at the end.
 */
#include "ddraw/screen_bmp.h"

#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "image/color_format.h"

// Adding 3 and clearing the low two bits rounds up: 5 pixels at 24 bits are 15 bytes, giving 16; 3
// pixels at 8 bits give 4.
int BmpRowBytes(int width, int bitCount) { return ((width * bitCount / 8) + 3) & ~3; }

// One channel of a 16-bit pixel widened to the top of its byte (31 -> 248, 63 -> 252).
static inline unsigned char WideChannel(unsigned int pixel, unsigned int mask, int shift, int width)
{
    if (!width) return 0;
    unsigned int v = (pixel & mask) >> shift;
    // A narrow channel is shifted up and its low bits stay 0, so a 5-bit 16 gives 128; a channel
    // wider than 8 bits keeps its top 8.
    return (unsigned char)(width >= 8 ? v >> (width - 8) : v << (8 - width));
}

static void FillRows24(unsigned char *out, int rowBytes, const unsigned char *topRow, int pitch, int width, int height,
                       const ImageColorFormat *f)
{
    for (int y = 0; y < height; y++) {
        // Output row 0 takes the last source row: with height 3, y = 0 reads row 2. The source
        // steps by pitch and the output by rowBytes, as the two row lengths can differ.
        const unsigned char *src = topRow + (size_t)(height - 1 - y) * pitch;
        unsigned char *dst = out + (size_t)y * rowBytes;
        for (int x = 0; x < width; x++, dst += 3) {
            if (f->ColorBitDepth == 32) {
                // The first three bytes are copied in memory order and the fourth is dropped; the
                // masks of the format play no part at 32 bits.
                dst[0] = src[x * 4];
                dst[1] = src[x * 4 + 1];
                dst[2] = src[x * 4 + 2];
            } else {
                unsigned int p = src[x * 2] | (src[x * 2 + 1] << 8);
                dst[0] = WideChannel(p, f->BlueMask, f->BlueShift, f->BlueWidth);
                dst[1] = WideChannel(p, f->GreenMask, f->GreenShift, f->GreenWidth);
                dst[2] = WideChannel(p, f->RedMask, f->RedShift, f->RedWidth);
            }
        }
    }
}

static void FillRows8(unsigned char *out, int rowBytes, const unsigned char *topRow, int pitch, int width, int height)
{
    // Copies only width index bytes, so the padding keeps the zeros the caller put there.
    for (int y = 0; y < height; y++) memcpy(out + (size_t)y * rowBytes, topRow + (size_t)(height - 1 - y) * pitch, width);
}

// Writes the whole block; 0, or -1 when the system wrote less.
static int WriteAll(HANDLE file, const void *data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, NULL) && written == size ? 0 : -1;
}

int WriteScreenBmpFile(const char *fileName, const unsigned char *topRow, int pitch, int width, int height,
                       const ImageColorFormat *format, const PALETTEENTRY *palette)
{
    if (!fileName || !topRow || !format || width <= 0 || height <= 0) return -1;
    int bits = format->ColorBitDepth;
    if (bits != 8 && bits != 16 && bits != 32) return -1;
    int outBits = bits == 8 ? 8 : 24;
    int rowBytes = BmpRowBytes(width, outBits);
    long long pixelBytes = (long long)rowBytes * height;
    // 1078 is the largest header part: 14 bytes of file header, 40 of info header and 1024 of
    // colour table. The limit keeps the file size within a signed 32-bit number, so the DWORD
    // casts below lose nothing.
    if (pixelBytes > 0x7FFFFFFFLL - 1078) return WriteLog("グラフィック保存用メモリの確保に失敗しました\n");
    int infoBytes = sizeof(BITMAPINFOHEADER) + (outBits == 8 ? 256 * sizeof(RGBQUAD) : 0);

    BITMAPINFO *info = (BITMAPINFO *)TrackedAllocUnlocked(infoBytes, __FILE__, __LINE__);
    if (!info) return WriteLog("BITMAPINFO構造体用メモリの確保に失敗しました\n");
    unsigned char *pixels = (unsigned char *)TrackedAllocUnlocked((size_t)pixelBytes, __FILE__, __LINE__);
    if (!pixels) {
        TrackedFreeUnlocked(info);
        return WriteLog("グラフィック保存用メモリの確保に失敗しました\n");
    }
    memset(info, 0, infoBytes);
    // Zeroing gives the row padding a fixed value, since the row fillers write pixels only.
    memset(pixels, 0, (size_t)pixelBytes);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = (WORD)outBits;
    info->bmiHeader.biCompression = BI_RGB;
    if (outBits == 8) {
        // With a null palette the loop never runs, and the zeroed colour table stays black.
        for (int i = 0; palette && i < 256; i++) {
            info->bmiColors[i].rgbBlue = palette[i].peBlue;
            info->bmiColors[i].rgbGreen = palette[i].peGreen;
            info->bmiColors[i].rgbRed = palette[i].peRed;
        }
        FillRows8(pixels, rowBytes, topRow, pitch, width, height);
    } else {
        FillRows24(pixels, rowBytes, topRow, pitch, width, height, format);
    }

    BITMAPFILEHEADER head = {};
    head.bfType = 0x4D42;
    // The pixels start at 14 + 1064 = 1078 for an 8-bit file and at 14 + 40 = 54 for a 24-bit one.
    head.bfOffBits = sizeof(BITMAPFILEHEADER) + infoBytes;
    head.bfSize = head.bfOffBits + (DWORD)pixelBytes;

    // The new picture goes under a temporary name first, so a failed write never costs the old file.
    char temp[MAX_PATH + 8];
    int result = -1;
    // Leaves room for the four characters of the suffix and the terminator.
    if (strlen(fileName) + 5 < sizeof(temp)) {
        CopyStringBounded(temp, sizeof(temp), fileName);
        strcat(temp, ".tmp");
        // CREATE_NEW fails on an existing file, so a leftover temporary file has to go first.
        DeleteFileA(temp);
        HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            WriteLog("ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
        } else {
            int ok = WriteAll(file, &head, sizeof(head)) == 0 && WriteAll(file, info, infoBytes) == 0 &&
                     WriteAll(file, pixels, (DWORD)pixelBytes) == 0;
            // CloseHandle stands first so that it runs even after a failed write. The file was
            // opened without sharing, so it must be closed before the move or the delete.
            ok = CloseHandle(file) && ok;
            if (ok && MoveFileExA(temp, fileName, MOVEFILE_REPLACE_EXISTING)) {
                result = 0;
            } else {
                DeleteFileA(temp);
                WriteLog("ＢＭＰセーブ用ファイルの書き込みに失敗しました\n");
            }
        }
    } else {
        WriteLog("ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    }
    TrackedFreeUnlocked(pixels);
    TrackedFreeUnlocked(info);
    return result;
}
