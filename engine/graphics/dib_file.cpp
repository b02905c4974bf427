#include "graphics/dib_file.h"
#include "core/memory.h"
#include "file/file_access.h"
#include <stdio.h>
#include <string.h>

// Largest file and picture side taken; keeps every size below in 32-bit arithmetic.
#define DIB_FILE_MAX_BYTES (256 * 1024 * 1024)
#define DIB_MAX_SIDE 32768

static uint32_t ReadLe32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The whole file in a tracked block; null when it cannot be read.
static unsigned char *ReadWholeFile(const char *name, int *size)
{
    FileAccessHandle file = FileAccessOpenUnlocked(name, 0);
    if (!file) return NULL;
    unsigned char *data = NULL;
    FileAccessSeekUnlocked(file, 0, SEEK_END);
    int length = FileAccessTellUnlocked(file);
    FileAccessSeekUnlocked(file, 0, SEEK_SET);
    if (length > 0 && length <= DIB_FILE_MAX_BYTES) {
        data = (unsigned char *)TrackedAllocUnlocked((size_t)length, "", 0);
        if (data && FileAccessReadUnlocked(data, length, 1, file) == 0) {
            TrackedFreeUnlocked(data);
            data = NULL;
        }
    }
    FileAccessCloseUnlocked(file);
    *size = length;
    return data;
}

// Checks the headers of an uncompressed BMP held whole in memory; the header, the colour table
// and every row must lie inside the data.
static const BITMAPINFO *CheckBmp(const unsigned char *data, int size, const unsigned char **bits)
{
    if (size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return NULL;
    uint32_t offset = ReadLe32(data + 10);
    const BITMAPINFO *info = (const BITMAPINFO *)(data + 14);
    BITMAPINFOHEADER h;
    memcpy(&h, data + 14, sizeof(h));
    if (h.biSize < 40 || h.biSize > (uint32_t)size - 14) return NULL;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biWidth <= 0 || h.biWidth > DIB_MAX_SIDE || height <= 0 || height > DIB_MAX_SIDE) return NULL;
    if (h.biPlanes != 1) return NULL;
    int bitCount = h.biBitCount;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return NULL;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
        return NULL;
    uint32_t colors = 0;
    if (bitCount <= 8) colors = h.biClrUsed && h.biClrUsed < (1u << bitCount) ? h.biClrUsed : (1u << bitCount);
    uint32_t tableBytes = h.biCompression == BI_BITFIELDS && h.biSize == 40 ? 12 : colors * 4;
    if ((uint64_t)14 + h.biSize + tableBytes > (uint64_t)size) return NULL;
    uint64_t stride = (((uint64_t)h.biWidth * bitCount + 31) / 32) * 4;
    if (offset > (uint32_t)size || stride * height > (uint64_t)size - offset) return NULL;
    *bits = data + offset;
    return info;
}

HBITMAP ReadImageFileAsDIBUnlocked(const char *name, int mirror, const ImageColorFormat *format)
{
    (void)mirror;
    (void)format;
    if (!name) return NULL;
    int size = 0;
    unsigned char *data = ReadWholeFile(name, &size);
    if (!data) return NULL;
    const unsigned char *srcBits = NULL;
    const BITMAPINFO *src = CheckBmp(data, size, &srcBits);
    if (!src) {
        TrackedFreeUnlocked(data);
        return NULL;
    }
    BITMAPINFOHEADER sh;
    memcpy(&sh, &src->bmiHeader, sizeof(sh));
    int width = sh.biWidth;
    int height = sh.biHeight < 0 ? -sh.biHeight : sh.biHeight;
    int palettised = sh.biBitCount == 8;

    // A header with room for a full colour table.
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[256];
    } dst;
    memset(&dst, 0, sizeof(dst));
    dst.Header.biSize = sizeof(BITMAPINFOHEADER);
    dst.Header.biWidth = width;
    dst.Header.biHeight = -height;
    dst.Header.biPlanes = 1;
    dst.Header.biBitCount = palettised ? 8 : 24;
    dst.Header.biCompression = BI_RGB;
    if (palettised) {
        uint32_t colors = sh.biClrUsed && sh.biClrUsed < 256 ? sh.biClrUsed : 256;
        memcpy(dst.Colors, (const unsigned char *)src + sh.biSize, colors * 4);
        dst.Header.biClrUsed = 256;
    }
    void *bits = NULL;
    HBITMAP section = CreateDIBSection(NULL, (BITMAPINFO *)&dst, DIB_RGB_COLORS, &bits, NULL, 0);
    if (section && bits) {
        if (palettised) {
            // Indices are copied as they are: drawing through GDI would fold equal colours.
            int srcStride = ((width * 8 + 31) / 32) * 4;
            int dstStride = (width + 3) & ~3;
            for (int y = 0; y < height; y++) {
                int row = sh.biHeight < 0 ? y : height - 1 - y;
                memcpy((unsigned char *)bits + (size_t)y * dstStride, srcBits + (size_t)row * srcStride,
                       (size_t)width);
            }
        } else {
            HDC dc = CreateCompatibleDC(NULL);
            HGDIOBJ old = SelectObject(dc, section);
            SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, srcBits, src, DIB_RGB_COLORS);
            SelectObject(dc, old);
            DeleteDC(dc);
            GdiFlush();
        }
    } else if (section) {
        DeleteObject(section);
        section = NULL;
    }
    TrackedFreeUnlocked(data);
    return section;
}
