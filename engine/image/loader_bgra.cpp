// The engine's raw format: "BGRA", a channel word, width and height, then blue, green, red,
// alpha per pixel with 8- or 16-bit channels.
#include "image/graph_image.h"
#include "core/memory.h"
#include "core/text.h"

// Loads the raw format into a 32-bit ARGB GraphImage. LoadBgraImage checks the 16-byte header and
// the remaining stream length before it allocates, then reads 8-bit pixels in one go or narrows
// 16-bit ones row by row. The image is written only after all reads succeed, and it then holds the
// pixel buffer.
static inline uint32_t Le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

int LoadBgraImage(const StreamSource *source, GraphImage *image)
{
    uint8_t head[16];
    if (!ReadStreamExactly(source, head, sizeof(head)) || head[0] != 'B' || head[1] != 'G' || head[2] != 'R' ||
        head[3] != 'A')
        return -1;
    uint32_t channels = Le32(head + 4);
    if (channels != 0x10101010u && channels != 0x08080808u) return -1;
    // Only width is range-checked here; a bad height is refused through ImageBufferBytes returning
    // 0 or less.
    int width = (int)Le32(head + 8), height = (int)Le32(head + 12);
    if (width <= 0 || width > IMAGE_MAX_SIDE) return -1;
    long long bytes = ImageBufferBytes((long long)width * 4, height);
    if (bytes <= 0) return -1;
    // The file must hold every pixel before their buffer is taken.
    if (StreamBytesLeft(source) < (channels == 0x08080808u ? bytes : 2 * bytes)) return -1;
    uint8_t *pixels = (uint8_t *)TrackedAllocUnlocked((size_t)bytes, "", 0);
    if (!pixels) return -1;
    int ok;
    if (channels == 0x08080808u) {
        ok = ReadStreamExactly(source, pixels, (int)bytes);
    } else {
        // Four channels of two bytes each, so a row of 100 pixels takes 800 bytes.
        int rowBytes = width * 8;
        uint8_t *row = (uint8_t *)TrackedAllocUnlocked((size_t)rowBytes, "", 0);
        ok = row != NULL;
        for (int y = 0; ok && y < height; y++) {
            FillBytes(row, 0, (size_t)rowBytes);
            if (!ReadStreamExactly(source, row, rowBytes)) {
                ok = 0;
                break;
            }
            uint8_t *out = pixels + (size_t)y * width * 4;
            // Keeps the high byte of each little-endian channel: the bytes 34 12 (0x1234) become
            // 0x12.
            for (int i = 0; i < width * 4; i++) out[i] = row[i * 2 + 1];
        }
        if (row) TrackedFreeUnlocked(row);
    }
    if (!ok) {
        TrackedFreeUnlocked(pixels);
        return -1;
    }
    FillBytes(&image->ColorFormat, 0, sizeof(image->ColorFormat));
    SetArgb8888ColorFormat(&image->ColorFormat);
    image->Width = width;
    image->Height = height;
    image->Pitch = width * 4;
    image->Pixels = pixels;
    return 0;
}
