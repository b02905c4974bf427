// TGA loader: image types 1 and 2 (uncompressed) and 9 and 10 (run-length), with 16-, 24- or
// 32-bit pixels or colour-map entries, any orientation; the TGA 2.0 footer is recognised.
#include "image/graph_image.h"
#include "core/memory.h"
#include "core/text.h"

namespace {
inline uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

// Run-length packets into count values of size bytes; stops at the last value and at the end of
// the data. Returns the values produced.
int DecodeTgaRuns(const uint8_t *data, int dataSize, uint8_t *out, int count, int size)
{
    // Here produced counts whole values and at counts input bytes; the output offset is produced
    // times size.
    int produced = 0, at = 0;
    while (produced < count && at < dataSize) {
        int h = data[at++];
        // The low seven bits hold the length less one, the top bit the kind: 0x82 repeats the one
        // value that follows three times, 0x02 copies three values as stored.
        int run = (h & 0x7F) + 1;
        // A packet may claim more values than the picture has left; cutting it here keeps writes
        // inside out.
        if (run > count - produced) run = count - produced;
        if (h >= 0x80) {
            if (at + size > dataSize) break;
            for (int i = 0; i < run; i++, produced++) CopyBytes(out + (size_t)produced * size, data + at, (size_t)size);
            at += size;
        } else {
            // The input is tested before each value, so a packet cut short still yields the values
            // that are complete.
            for (int i = 0; i < run && at + size <= dataSize; i++, produced++, at += size)
                CopyBytes(out + (size_t)produced * size, data + at, (size_t)size);
        }
    }
    return produced;
}
}

int LoadTgaImage(const StreamSource *source, GraphImage *image)
{
    // Equals the full file size only because the chain rewinds the stream before calling; the data
    // end below is worked out from it.
    int fileSize = StreamBytesLeft(source);
    uint8_t footer[26], h[18];
    int footerPresent = 0;
    if (fileSize >= 26) {
        source->Ops.Seek(source->Handle, -26, 2);
        // The signature sits at byte 8 of the footer. A footer whose first four bytes are not zero
        // is not counted, and its bytes then stay within the data range.
        footerPresent = ReadStreamExactly(source, footer, 26) && PrefixDiffers((const char *)footer + 8, "TRUEVISION-XFILE", 16) == 0 &&
                        Le32(footer) == 0;
    }
    // The footer test leaves the position near the end of the file.
    source->Ops.Seek(source->Handle, 0, 0);
    if (!ReadStreamExactly(source, h, sizeof(h))) return -1;
    int idLength = h[0], mapType = h[1], type = h[2];
    int mapFirst = Le16(h + 3), mapLength = Le16(h + 5), mapEntryBits = h[7];
    int width = Le16(h + 12), height = Le16(h + 14), depth = h[16], descriptor = h[17];
    int mapped = type == 1 || type == 9;
    // A colour-mapped picture is expanded to the format of its map entries; the indices themselves
    // are not kept.
    int outBits = mapped ? mapEntryBits : depth;
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    if (Le16(h + 8) || Le16(h + 10)) return -1;
    // With sides of at most 4095 and 4 bytes a pixel the buffer stays below 67,076,101 bytes, so
    // the int products further down cannot overflow.
    if (width >= 4096 || height >= 4096 || width == 0 || height == 0) return -1;
    if (outBits != 16 && outBits != 24 && outBits != 32) return -1;
    // Colour-mapped pixels are single bytes, and the map must lie inside 256 entries.
    if (mapped && (depth != 8 || mapFirst + mapLength > 256 || mapLength == 0)) return -1;
    int bytes = outBits / 8, count = width * height;

    FillBytes(&image->ColorFormat, 0, sizeof(image->ColorFormat));
    ImageColorFormat &f = image->ColorFormat;
    f.ColorBitDepth = (uint16_t)outBits;
    f.PixelByte = (uint16_t)bytes;
    if (outBits == 16) {
        f.RedMask = 0x7C00, f.RedShift = 10, f.RedWidth = 5;
        f.GreenMask = 0x03E0, f.GreenShift = 5, f.GreenWidth = 5;
        f.BlueMask = 0x001F, f.BlueShift = 0, f.BlueWidth = 5;
        // The top bit of a 16-bit pixel is described as unused, not as alpha.
        f.NoneMask = 0x8000, f.NoneShift = 15, f.NoneWidth = 1;
    } else {
        f.RedMask = 0xFF0000, f.RedShift = 16, f.RedWidth = 8;
        f.GreenMask = 0xFF00, f.GreenShift = 8, f.GreenWidth = 8;
        f.BlueMask = 0xFF, f.BlueShift = 0, f.BlueWidth = 8;
        if (outBits == 32) f.AlphaMask = 0xFF000000u, f.AlphaShift = 24, f.AlphaWidth = 8;
    }

    // Zeroed because the data may end early: pixels that were not delivered stay zero.
    uint8_t *decoded = (uint8_t *)TrackedCallocUnlocked((size_t)count * bytes, "", 0);
    if (!decoded) return -1;
    int skip = idLength;
    // A true-colour file may still carry a colour map, which is stepped over. Entry bits round up
    // to whole bytes, so 15 bits take 2.
    if (!mapped && mapType == 1) skip += mapLength * ((mapEntryBits + 7) / 8);
    source->Ops.Seek(source->Handle, 18 + skip, 0);
    int dataEnd = fileSize - (footerPresent ? 26 : 0);
    int ok = 1;
    if (mapped) {
        // Room for all 256 entries whatever the map's length, so any index byte stays inside the
        // buffer; entries the map does not supply are zero.
        uint8_t *palette = (uint8_t *)TrackedCallocUnlocked((size_t)256 * bytes, "", 0);
        uint8_t *indices = (uint8_t *)TrackedCallocUnlocked((size_t)count, "", 0);
        ok = palette && indices &&
             ReadStreamAvailable(source, palette + (size_t)mapFirst * bytes, mapLength * bytes) > 0;
        if (ok) {
            if (type == 1) {
                ok = ReadStreamAvailable(source, indices, count) > 0;
            } else {
                // What remains for packets after the 18-byte header, the skipped bytes and the
                // map, with a recognised footer left out.
                int left = dataEnd - 18 - skip - mapLength * bytes;
                uint8_t *data = left > 0 ? (uint8_t *)TrackedCallocUnlocked((size_t)left, "", 0) : NULL;
                ok = data && ReadStreamAvailable(source, data, left) > 0;
                // The count returned is not checked: indices the packets do not reach stay 0 and
                // take the colour of entry 0.
                if (ok) DecodeTgaRuns(data, left, indices, count, 1);
                if (data) TrackedFreeUnlocked(data);
            }
        }
        if (ok)
            for (int i = 0; i < count; i++) CopyBytes(decoded + (size_t)i * bytes, palette + (size_t)indices[i] * bytes, (size_t)bytes);
        if (palette) TrackedFreeUnlocked(palette);
        if (indices) TrackedFreeUnlocked(indices);
    } else if (type == 2) {
        ok = ReadStreamAvailable(source, decoded, count * bytes) > 0;
    } else {
        int left = dataEnd - 18 - skip;
        uint8_t *data = left > 0 ? (uint8_t *)TrackedCallocUnlocked((size_t)left, "", 0) : NULL;
        ok = data && ReadStreamAvailable(source, data, left) > 0;
        if (ok) DecodeTgaRuns(data, left, decoded, count, bytes);
        if (data) TrackedFreeUnlocked(data);
    }
    if (!ok) {
        TrackedFreeUnlocked(decoded);
        return -1;
    }

    // A clear 0x20 bit means the bottom row is stored first: in a picture 4 rows high, stored row
    // 0 lands in row 3.
    int bottomUp = !(descriptor & 0x20), rightToLeft = (descriptor & 0x10) != 0;
    uint8_t *pixels = decoded;
    if (bottomUp || rightToLeft) {
        // Reordering needs a second buffer; a picture already stored from the top left keeps the
        // decoded one.
        pixels = (uint8_t *)TrackedAllocUnlocked((size_t)count * bytes, "", 0);
        if (!pixels) {
            TrackedFreeUnlocked(decoded);
            return -1;
        }
        for (int y = 0; y < height; y++) {
            const uint8_t *src = decoded + (size_t)y * width * bytes;
            uint8_t *dst = pixels + (size_t)(bottomUp ? height - 1 - y : y) * width * bytes;
            for (int x = 0; x < width; x++)
                CopyBytes(dst + (size_t)(rightToLeft ? width - 1 - x : x) * bytes, src + (size_t)x * bytes, (size_t)bytes);
        }
        TrackedFreeUnlocked(decoded);
    }
    image->Width = width;
    image->Height = height;
    image->Pitch = width * bytes;
    image->Pixels = pixels;
    return 0;
}
