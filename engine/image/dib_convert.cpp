// Conversions between GraphImages and GDI device-independent bitmaps.
#include "image/graph_image.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include <limits.h>

// Rounds a row up to the 4-byte boundary DIB rows need: 30 bytes become 32, and 32 stay 32. The
// argument is 64-bit so that a caller can multiply the width without overflow before the rounding.
static int Pad4(long long bytes) { return (int)((bytes + 3) & ~3LL); }

// Writes the header and one colour entry, so info must have room for a whole BITMAPINFO. A
// positive height is passed in and stored negated, which makes the DIB top-down, with its first
// row in memory at the top of the picture.
static void ClearDibHeader(BITMAPINFO *info, int width, int height, int bitCount)
{
    FillBytes(info, 0, sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD));
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = -height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = (WORD)bitCount;
    info->bmiHeader.biCompression = BI_RGB;
}

static int AbsHeight(const BITMAPINFO *info)
{
    LONG h = info->bmiHeader.biHeight;
    // LONG_MIN has no positive counterpart, so it is reported as 0, the same as an empty picture.
    return h < 0 ? (h == LONG_MIN ? 0 : (int)-h) : (int)h;
}

// Copies 24-bit rows into a new padded buffer and fills info to describe it. On success the caller
// owns *bits, a tracked allocation; on failure *bits is NULL if bits itself was given.
int WrapRgbRowsAsDibUnlocked(BITMAPINFO *info, int width, int height, int sourcePitch, const void *rows, void **bits)
{
    if (!bits) return -1;
    *bits = NULL;
    if (!info || !rows) return -1;
    // A pitch of 0 stands for rows packed without padding.
    if (sourcePitch == 0) sourcePitch = width * 3;
    // For width 5 the pixels take 15 bytes and the row 16. Zeroed memory keeps the odd byte at 0
    // when rows are copied one by one.
    long long rowSize = Pad4((long long)width * 3);
    long long bytes = width > 0 ? ImageBufferBytes(rowSize, height) : -1;
    *bits = bytes > 0 ? TrackedCallocUnlocked((size_t)bytes, "", 0) : NULL;
    if (!*bits) return -1;
    uint8_t *dest = (uint8_t *)*bits;
    const uint8_t *src = (const uint8_t *)rows;
    // Equal row lengths allow a single copy, padding included, so the source must hold its last
    // row in full length too.
    if (sourcePitch == rowSize) {
        CopyBytes(dest, src, (size_t)bytes);
    } else {
        // Each destination row takes at most its own pixel bytes, whatever the source pitch.
        size_t copy = (size_t)(sourcePitch < width * 3 ? sourcePitch : width * 3);
        // With a negative pitch, rows points at the top row and the following ones lie at lower
        // addresses. The minimum taken above would be negative, so the pixel length is used
        // instead.
        if (sourcePitch < 0) copy = (size_t)width * 3;
        for (int y = 0; y < height; y++) CopyBytes(dest + (size_t)y * rowSize, src + (ptrdiff_t)y * sourcePitch, copy);
    }
    ClearDibHeader(info, width, height, 24);
    return 0;
}

// Copies the palette indexes of an 8-bit DIB into an 8-bit section row by row (mirrored when
// asked). GDI would match each pixel's colour against the section's table and turn an index into
// the first entry of the same colour; a copy keeps every index as it is.
static void CopyIndexesIntoSection(const BITMAPINFO *info, const void *bits, void *sectionBits, int mirror)
{
    // The section is written top row first with the width and height of info, so it must be
    // top-down and of the same size.
    const BITMAPINFOHEADER &given = info->bmiHeader;
    int width = given.biWidth, height = AbsHeight(info);
    size_t rowSize = (size_t)Pad4(width);
    // GDI may hold back drawing calls in a batch; they must be finished before the section's
    // memory is touched directly.
    GdiFlush();
    for (int y = 0; y < height; y++) {
        // A bottom-up DIB holds its top row last.
        const uint8_t *s = (const uint8_t *)bits + rowSize * (size_t)(given.biHeight < 0 ? y : height - 1 - y);
        uint8_t *d = (uint8_t *)sectionBits + rowSize * (size_t)y;
        if (!mirror) {
            CopyBytes(d, s, (size_t)width);
        } else {
            // For width 4, the destination pixels 0, 1, 2, 3 take source pixels 3, 2, 1, 0. The
            // padding bytes are left alone.
            for (int x = 0; x < width; x++) d[x] = s[width - 1 - x];
        }
    }
}

// Creates a bitmap laid out as section describes and fills it with the picture that info and bits
// describe. The caller owns the returned bitmap and releases it with DeleteObject; NULL means
// nothing was created.
HBITMAP CreateDibSectionWithHeaderUnlocked(const BITMAPINFO *section, const BITMAPINFO *info, const void *bits,
                                           int mirror, int copyIndexes)
{
    if (!section || !info || !bits) return NULL;
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc) return NULL;
    const BITMAPINFOHEADER &given = info->bmiHeader;
    int height = AbsHeight(info);
    void *sectionBits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, section, DIB_RGB_COLORS, &sectionBits, NULL, 0);
    // The bitmap and its memory are both needed, so a bitmap without bits is deleted again.
    if (!bitmap || !sectionBits) {
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(dc);
        return NULL;
    }
    // Indexes can be copied only when both sides are uncompressed 8-bit; any other pair is drawn
    // by GDI, which converts the colours.
    if (copyIndexes && section->bmiHeader.biBitCount == 8 && given.biBitCount == 8 && given.biCompression == BI_RGB) {
        CopyIndexesIntoSection(info, bits, sectionBits, mirror);
        DeleteDC(dc);
        return bitmap;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    if (mirror) {
        // The destination height is taken without its sign: a top-down DIB's negative height
        // would turn the picture upside down about the section's top row, leaving one row in it.
        StretchDIBits(dc, 0, 0, given.biWidth, height, given.biWidth - 1, 0, -given.biWidth, height, bits, info,
                      DIB_RGB_COLORS, SRCCOPY);
    } else {
        SetDIBitsToDevice(dc, 0, 0, given.biWidth, height, 0, 0, 0, height, bits, info, DIB_RGB_COLORS);
    }
    // The bitmap must be selected out of the device context before the caller can delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

// Picks the section's layout from the wanted format, or plain 24-bit when format is NULL, and lets
// GDI convert the pixels into it. The format is also an output: it may be changed to match the
// section really made, so read it again after the call.
HBITMAP CreateDibSectionFromBitmapInfoUnlocked(const BITMAPINFO *info, const void *bits, int mirror,
                                               ImageColorFormat *format)
{
    if (!info) return NULL;
    const BITMAPINFOHEADER &given = info->bmiHeader;
    // The masks of a bit-field section, or the colour table of a palettised one, follow the header.
    DibSectionHeader section;
    FillBytes(&section, 0, sizeof(section));
    section.Header.biSize = sizeof(BITMAPINFOHEADER);
    section.Header.biWidth = given.biWidth;
    // The section is top-down whichever way the source DIB is stored.
    section.Header.biHeight = -AbsHeight(info);
    section.Header.biPlanes = 1;
    // 16-bit sections need masks, because BI_RGB would mean 5-5-5 and a 5-6-5 format would be
    // misread. Deeper formats than 24 bits get masks too, unless the source has 24 bits.
    if (format && (format->ColorBitDepth == 16 || (format->ColorBitDepth > 24 && given.biBitCount != 24))) {
        SetDibSectionMasks(&section, format);
    } else if (format) {
        // Reached with depth 32 only for a 24-bit source: the format is cut down to 24-bit R8G8B8,
        // and the section follows it.
        if (format->ColorBitDepth == 32) SetRgb888ColorFormat(format);
        SetDibSectionPlain(&section, format);
    } else {
        section.Header.biCompression = BI_RGB;
        section.Header.biBitCount = 24;
    }
    return CreateDibSectionWithHeaderUnlocked((const BITMAPINFO *)&section, info, bits, mirror, 0);
}

// Fills in only the compression, masks and bit count; the size and the other header fields remain
// the caller's task.
void SetDibSectionMasks(DibSectionHeader *section, const ImageColorFormat *format)
{
    section->Header.biCompression = BI_BITFIELDS;
    section->Masks[0] = format->RedMask;
    section->Masks[1] = format->GreenMask;
    section->Masks[2] = format->BlueMask;
    section->Header.biBitCount = format->ColorBitDepth;
}

void SetDibSectionPlain(DibSectionHeader *section, const ImageColorFormat *format)
{
    section->Header.biCompression = BI_RGB;
    section->Header.biBitCount = format->ColorBitDepth;
    // A palettised section reads its colour table from here: give it the format's palette.
    if (format->ColorBitDepth <= 8) {
        // Depth 8 gives 1 << 8 = 256 entries. The same count goes into biClrUsed and the copy, so
        // GDI reads just the entries that were written.
        int count = format->ColorBitDepth > 0 ? 1 << format->ColorBitDepth : 0;
        section->Header.biClrUsed = (DWORD)count;
        CopyBytes(section->Colors, format->Palette, (size_t)count * sizeof(RGBQUAD));
    }
}

// A zero mask gives shift 32 and width 0 here. Otherwise the lowest run of ones counts: 0x7C00
// gives shift 10 and width 5.
static void ChannelFromMask(uint32_t mask, uint8_t *shift, uint8_t *width)
{
    if (!mask) {
        *shift = 32;
        *width = 0;
        return;
    }
    int s = 0;
    while (!(mask & (1u << s))) s++;
    int w = 0;
    while (s + w < 32 && (mask & (1u << (s + w)))) w++;
    *shift = (uint8_t)s;
    *width = (uint8_t)w;
}

// Draws any DIB GDI understands into a new 24-bit top-down copy.
int DrawDibToRgbImageUnlocked(const BITMAPINFO *info, const void *bits, int width, int height, GraphImage *image)
{
    // A failed context is not returned on at once: bitmap then stays NULL, and the check below
    // logs and cleans up for both cases.
    HDC dc = CreateCompatibleDC(NULL);
    BITMAPINFO section;
    ClearDibHeader(&section, width, height, 24);
    void *sectionBits = NULL;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, NULL, 0) : NULL;
    if (!bitmap || !sectionBits) {
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
        return WriteLogUnlocked("ＤＩＢの作成に失敗しました3\n");
    }
    BITMAP shape;
    // The row length is asked from the bitmap itself, since the copy further down must match the
    // section's real memory layout.
    if (GetObjectA(bitmap, sizeof(shape), &shape) != (int)sizeof(shape) || shape.bmWidthBytes <= 0) {
        DeleteObject(bitmap);
        DeleteDC(dc);
        return WriteLogUnlocked("ＤＩＢの作成に失敗しました3\n");
    }
    int pitch = Pad4(shape.bmWidthBytes);
    int rows = shape.bmHeight < 0 ? -shape.bmHeight : shape.bmHeight;
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits, info, DIB_RGB_COLORS);
    SelectObject(dc, old);
    DeleteDC(dc);
    // A size of 0 or less is treated like a failed allocation, so the copy never starts with a bad
    // length.
    long long bytes = ImageBufferBytes(pitch, rows);
    void *pixels = bytes > 0 ? TrackedAllocUnlocked((size_t)bytes, "", 0) : NULL;
    if (!pixels) {
        DeleteObject(bitmap);
        return WriteLogUnlocked("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    }
    // The drawing above may still be waiting in GDI's batch; without the flush the copy could read
    // the section before the picture is in it.
    GdiFlush();
    CopyBytes(pixels, sectionBits, (size_t)bytes);
    DeleteObject(bitmap);
    // Clears the fields SetRgb888ColorFormat does not write, such as the palette and the none
    // shift and width.
    FillBytes(&image->ColorFormat, 0, sizeof(image->ColorFormat));
    SetRgb888ColorFormat(&image->ColorFormat);
    image->Width = width;
    image->Height = rows;
    image->Pitch = pitch;
    // The image now holds its own tracked allocation, independent of the bitmap deleted above.
    image->Pixels = pixels;
    return 0;
}

// Turns the 0 of a successful draw into 1, the result that tells the caller of
// DibToGraphImageUnlocked that the pixels are newly allocated.
static int DibToRgbThroughGdi(const BITMAPINFO *info, const void *bits, GraphImage *image)
{
    return DrawDibToRgbImageUnlocked(info, bits, info->bmiHeader.biWidth, AbsHeight(info), image) == 0 ? 1 : -1;
}

// Returns -1 on failure, 1 when image->Pixels is a new allocation the caller must free, and
// otherwise copyFlag itself, with Pixels pointing into bits. In that last case bits must outlive
// the image. A result of 1 can come back for any copyFlag, so ownership has to be decided by the
// result and not by the argument.
int DibToGraphImageUnlocked(const BITMAPINFO *info, const void *bits, GraphImage *image, int copyFlag)
{
    if (!info || !bits || !image) return -1;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    // Also refuses the LONG_MIN height, which AbsHeight reports as 0. Nothing in the image has
    // been changed at this point.
    if (h.biWidth <= 0 || h.biWidth > IMAGE_MAX_SIDE || AbsHeight(info) <= 0) return -1;
    image->Width = h.biWidth;
    image->Height = AbsHeight(info);
    // A 32-bit BI_RGB DIB takes the 8-8-8 layout with its top byte unused, as GDI reads it.
    int direct = h.biHeight < 0 && (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32) &&
                 (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS);
    // Bottom-up, palettised and compressed DIBs cannot be described by a plain pitch and masks in
    // top-down order, so GDI redraws them as 24-bit. Here copyFlag has no effect.
    if (!direct) return DibToRgbThroughGdi(info, bits, image);

    ImageColorFormat &f = image->ColorFormat;
    f.ColorBitDepth = h.biBitCount;
    f.PixelByte = (uint16_t)(h.biBitCount / 8);
    image->Pitch = Pad4((long long)image->Width * f.PixelByte);
    if (h.biCompression == BI_BITFIELDS) {
        // With BI_BITFIELDS the three colour masks lie straight after the 40-byte header, in the
        // order red, green, blue.
        const DWORD *masks = (const DWORD *)((const uint8_t *)info + sizeof(BITMAPINFOHEADER));
        f.RedMask = masks[0];
        f.GreenMask = masks[1];
        f.BlueMask = masks[2];
        ChannelFromMask(f.RedMask, &f.RedShift, &f.RedWidth);
        ChannelFromMask(f.GreenMask, &f.GreenShift, &f.GreenWidth);
        ChannelFromMask(f.BlueMask, &f.BlueShift, &f.BlueWidth);
    } else if (h.biBitCount == 16) {
        // A 16-bit BI_RGB DIB is 5-5-5 by definition, with its top bit unused.
        f.RedMask = 0x7C00, f.RedShift = 10, f.RedWidth = 5;
        f.GreenMask = 0x03E0, f.GreenShift = 5, f.GreenWidth = 5;
        f.BlueMask = 0x001F, f.BlueShift = 0, f.BlueWidth = 5;
    } else {
        f.RedMask = 0xFF0000, f.RedShift = 16, f.RedWidth = 8;
        f.GreenMask = 0xFF00, f.GreenShift = 8, f.GreenWidth = 8;
        f.BlueMask = 0xFF, f.BlueShift = 0, f.BlueWidth = 8;
    }
    f.AlphaWidth = 0, f.AlphaShift = 0, f.AlphaMask = 0;
    // Has to follow the channel setup, because it reads the depth, widths and masks. For 5-5-5 it
    // yields 0x8000, for 32-bit 8-8-8 it yields 0xFF000000.
    RecalcColorFormatNoneMask(&f);
    if (copyFlag == 1) {
        long long bytes = ImageBufferBytes(image->Pitch, image->Height);
        void *pixels = bytes > 0 ? TrackedAllocUnlocked((size_t)bytes, "", 0) : NULL;
        if (!pixels) return -1;
        CopyBytes(pixels, bits, (size_t)bytes);
        image->Pixels = pixels;
        return 1;
    }
    // No copy: the const is cast away only to fit the field, and the image shares the caller's
    // memory.
    image->Pixels = (void *)bits;
    return copyFlag;
}

// The counterpart of DibToGraphImageUnlocked, with the same results: 1 means *bits is a new
// allocation to free, copyFlag means it is the image's own memory, and -1 leaves *bits NULL. An
// 8-bit image stays palettised unless force24 is set; then info must have room for the full
// palette after the header.
int GraphImageToDibUnlocked(const GraphImage *image, BITMAPINFO *info, void **bits, int copyFlag, int force24)
{
    if (!bits) return -1;
    *bits = NULL;
    if (!image || !info || !image->Pixels || image->Width <= 0 || image->Height <= 0) return -1;
    const ImageColorFormat &f = image->ColorFormat;
    if (f.ColorBitDepth == 8 && !force24) {
        ClearDibHeader(info, image->Width, image->Height, 8);
        CopyBytes(info->bmiColors, f.Palette, sizeof(f.Palette));
        int rowSize = Pad4(image->Width);
        // A DIB has no field for a pitch, so the pixels can be shared only when the image's rows
        // already have the padded length. With width 10 the pitch must be 12; otherwise the rows
        // are copied even though no copy was asked for.
        if (copyFlag != 1 && rowSize == image->Pitch) {
            *bits = image->Pixels;
            return copyFlag;
        }
        // The palette must be copied after ClearDibHeader, which zeroes the first colour entry,
        // and the rows are repacked to the padded length.
        long long bytes = ImageBufferBytes(rowSize, image->Height);
        uint8_t *dest = bytes > 0 ? (uint8_t *)TrackedCallocUnlocked((size_t)bytes, "", 0) : NULL;
        if (!dest) return -1;
        for (int y = 0; y < image->Height; y++)
            CopyBytes(dest + (size_t)y * rowSize, (const uint8_t *)image->Pixels + (ptrdiff_t)y * image->Pitch,
                      (size_t)image->Width);
        *bits = dest;
        return 1;
    }

    ClearDibHeader(info, image->Width, image->Height, 24);
    int rowSize = Pad4((long long)image->Width * 3);
    long long bytes = ImageBufferBytes(rowSize, image->Height);
    if (bytes <= 0) return -1;
    // The depth alone is not enough: a 24-bit image with red and blue swapped has to go through
    // the conversion below.
    if (f.ColorBitDepth == 24 && f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF) {
        if (copyFlag != 1 && rowSize == image->Pitch) {
            *bits = image->Pixels;
            return copyFlag;
        }
        // Same layout: the rows are copied as they are.
        uint8_t *dest = (uint8_t *)TrackedCallocUnlocked((size_t)bytes, "", 0);
        if (!dest) return -1;
        for (int y = 0; y < image->Height; y++)
            CopyBytes(dest + (size_t)y * rowSize, (const uint8_t *)image->Pixels + (ptrdiff_t)y * image->Pitch,
                      (size_t)image->Width * 3);
        *bits = dest;
        return 1;
    }
    // Every other layout is converted into a zeroed buffer, so the padding at the end of each row
    // stays 0.
    uint8_t *dest = (uint8_t *)TrackedCallocUnlocked((size_t)bytes, "", 0);
    if (!dest) return -1;
    ImageColorFormat rgb;
    FillBytes(&rgb, 0, sizeof(rgb));
    SetRgb888ColorFormat(&rgb);
    RECT rect = {0, 0, image->Width, image->Height};
    if (TransferPixels(dest, rowSize, &rgb, image->Pixels, image->Pitch, &f, NULL, 0, NULL, 0, 0, &rect, 0, 0, 0, 0, 0,
                       0, 0) < 0) {
        // A conversion that did not happen must not hand out a blank picture as a success.
        TrackedFreeUnlocked(dest);
        return -1;
    }
    *bits = dest;
    return 1;
}
