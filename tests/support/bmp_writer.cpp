/*
 * Writes small BMP and PNG images for tests without an image library, and reads and writes whole
 * files. Each image is put together in a byte vector, headers first, and goes to disk in a single
 * write at the end. BMP numbers are little-endian and PNG numbers big-endian, so each format has
 * its own append helpers.
 */
#include "bmp_writer.h"
#include <stdio.h>

static void Put16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

static void Put32(std::vector<uint8_t> &b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write; it
    // can also report an error in flushing buffered data.
    return fclose(f) == 0 && ok;
}

// A file that cannot be opened gives the same empty result as an empty file.
std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

static std::vector<uint8_t> Headers(int width, int height, int bits, int colors, size_t imageSize)
{
    std::vector<uint8_t> b;
    // Pixels start after the 14-byte file header, the 40-byte info header and four bytes per
    // palette colour: 54 without a palette, 1078 with 256 colours.
    uint32_t offset = 14 + 40 + colors * 4;
    b.push_back('B');
    b.push_back('M');
    Put32(b, offset + (uint32_t)imageSize);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, (uint32_t)width);
    Put32(b, (uint32_t)height);
    Put16(b, 1);
    Put16(b, (uint32_t)bits);
    Put32(b, 0);
    Put32(b, (uint32_t)imageSize);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, (uint32_t)colors);
    Put32(b, 0);
    return b;
}

bool WriteBmp24(const std::string &path, int width, int height, uint32_t (*pixel)(int x, int y))
{
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, so the stride is
    // 16.
    int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> b = Headers(width, height, 24, 0, (size_t)stride * height);
    // A positive height means the bottom row is stored first, while pixel gets y counted from the
    // top.
    for (int row = height - 1; row >= 0; row--) {
        for (int x = 0; x < width; x++) {
            // Colours are 0xRRGGBB and land as blue, green, red; the top byte is ignored.
            uint32_t c = pixel(x, row);
            b.push_back((uint8_t)c);
            b.push_back((uint8_t)(c >> 8));
            b.push_back((uint8_t)(c >> 16));
        }
        for (int pad = width * 3; pad < stride; pad++) b.push_back(0);
    }
    return WriteBytes(path, b);
}

bool WriteBmp8(const std::string &path, int width, int height, const std::vector<uint32_t> &palette,
               const std::vector<uint8_t> &indices)
{
    int stride = (width + 3) & ~3;
    std::vector<uint8_t> b = Headers(width, height, 8, (int)palette.size(), (size_t)stride * height);
    for (uint32_t c : palette) Put32(b, c);
    for (int row = height - 1; row >= 0; row--) {
        // Indices run from the top row down and must number at least width * height.
        for (int x = 0; x < width; x++) b.push_back(indices[(size_t)row * width + x]);
        for (int pad = width; pad < stride; pad++) b.push_back(0);
    }
    return WriteBytes(path, b);
}

namespace {
void PutBig32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8) v.push_back((uint8_t)(x >> s));
}

uint32_t PngCrc(const uint8_t *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void PngChunk(std::vector<uint8_t> &file, const char *type, const std::vector<uint8_t> &data)
{
    PutBig32(file, (uint32_t)data.size());
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the start taken after it.
    PutBig32(file, PngCrc(&file[start], file.size() - start));
}
}  // namespace

// The rows go in unchanged, so each must already begin with its PNG filter byte.
bool WriteStoredPng(const std::string &path, int width, int height, int colourType, const std::vector<uint8_t> &rows,
                    const std::vector<uint32_t> &palette)
{
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // Stored deflate blocks hold at most 65535 bytes: 70000 bytes make blocks of 65535 and 4465,
    // the second marked final. Empty input still gets the one final block that the stream needs.
    do {
        size_t n = rows.size() - at > 65535 ? 65535 : rows.size() - at;
        z.push_back(at + n == rows.size() ? 1 : 0);
        // The length is followed by its complement, which decoders check.
        z.push_back((uint8_t)n), z.push_back((uint8_t)(n >> 8)), z.push_back((uint8_t)~n), z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), rows.begin() + at, rows.begin() + at + n);
        at += n;
    } while (at < rows.size());
    // Adler-32 of the uncompressed rows, which closes the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t c : rows) a = (a + c) % 65521, b = (b + a) % 65521;
    PutBig32(z, b << 16 | a);
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header, plte;
    PutBig32(header, (uint32_t)width), PutBig32(header, (uint32_t)height);
    // Bit depth 8, the colour type, then standard compression, standard filtering and no
    // interlacing.
    header.push_back(8), header.push_back((uint8_t)colourType), header.push_back(0), header.push_back(0),
        header.push_back(0);
    PngChunk(file, "IHDR", header);
    // PLTE has to stand before IDAT, with three bytes a colour in red, green, blue order.
    if (!palette.empty()) {
        for (uint32_t c : palette) plte.push_back((uint8_t)(c >> 16)), plte.push_back((uint8_t)(c >> 8)), plte.push_back((uint8_t)c);
        PngChunk(file, "PLTE", plte);
    }
    PngChunk(file, "IDAT", z);
    PngChunk(file, "IEND", {});
    return WriteBytes(path, file);
}
