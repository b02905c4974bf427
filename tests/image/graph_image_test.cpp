/*
 * Checks images held in memory: creating, filling and freeing them, reading and writing pixels,
 * mirroring, clipped copies, and the exchange with Windows DIBs and DIB sections. Pixels live in
 * tracked memory blocks, and several conversions return 1 when they made a new block, which must
 * then be freed, and 0 when the result shares the memory it was given. Many images here have a
 * pitch larger than their pixels need, so that code which takes the row length from the width
 * fails.
 */
#include "loader_fixture.h"

namespace {
// Joins the stored bytes of a pixel, lowest first, so it shows the raw value in the image's own
// format: bytes 0x33, 0x22, 0x11 give 0x112233. ReadGraphImagePixel converts to 8 bits a channel
// instead.
uint32_t Value(const GraphImage &image, int x, int y)
{
    const uint8_t *p = PixelAt(image, x, y);
    uint32_t v = 0;
    for (int i = 0; i < image.ColorFormat.PixelByte; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
}

// Owns an image for the length of a test. It starts cleared, since the destructor also frees
// images that never got pixels or that the test has freed already.
struct Image {
    GraphImage G;
    Image() { memset(&G, 0, sizeof(G)); }
    ~Image() { FreeGraphImageUnlocked(&G); }
};

void Make565(GraphImage *g, int width, int height)
{
    memset(g, 0, sizeof(*g));
    MakeColorFormat(&g->ColorFormat, 16, 0xF800, 0x07E0, 0x001F, 0);
    g->Width = width;
    g->Height = height;
    // Two spare bytes end each row: an image 2 pixels wide has a pitch of 6, not 4.
    g->Pitch = width * 2 + 2;
    // The pixels must come from the tracked allocator because FreeGraphImageUnlocked gives them
    // back to it.
    g->Pixels = TrackedCallocUnlocked((size_t)g->Pitch * height, "", 0);
}
}

TEST(GraphImage, CreateFillAndFree)
{
    Image rgb, argb, bad;
    CreateRgbGraphImageUnlocked(5, 3, &rgb.G);
    // Five pixels of 3 bytes take 15 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(rgb.G.Pitch, 16);
    EXPECT_EQ(rgb.G.ColorFormat.ColorBitDepth, 24);
    ASSERT_NE(rgb.G.Pixels, nullptr);
    // Marks the whole block, padding included, so that a fill running past the last pixel of a row
    // shows.
    memset(rgb.G.Pixels, 0xEE, 16 * 3);
    FillGraphImageUnlocked(&rgb.G, 0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(Value(rgb.G, 4, 2), 0x112233u);
    EXPECT_EQ(((uint8_t *)rgb.G.Pixels)[15], 0xEE) << "row padding is not touched";

    CreateArgbGraphImageUnlocked(3, 2, &argb.G);
    EXPECT_EQ(argb.G.Pitch, 12);
    FillGraphImageUnlocked(&argb.G, 1, 2, 3, 4);
    EXPECT_EQ(Value(argb.G, 2, 1), 0x04010203u);

    // A width or height that is not positive gives 0 and no pixels, and the image can still be
    // freed.
    EXPECT_EQ(CreateXrgbGraphImageUnlocked(-4, 2, &bad.G), 0);
    EXPECT_EQ(bad.G.Pixels, nullptr);
    EXPECT_EQ(CreateXrgbGraphImageUnlocked(4, 0, &bad.G), 0);
    EXPECT_EQ(bad.G.Pixels, nullptr);

    int blocks = QueryTrackedBlockCount();
    FreeGraphImageUnlocked(&rgb.G);
    // Freeing must return exactly one block and clear the record, so that the second free, in the
    // destructor, finds nothing to release.
    EXPECT_EQ(QueryTrackedBlockCount(), blocks - 1);
    EXPECT_EQ(rgb.G.Width, 0);
    EXPECT_EQ(rgb.G.Pixels, nullptr);
}

TEST(GraphImage, PixelsReadAndWrite)
{
    Image g;
    Make565(&g.G, 2, 2);
    SetGraphImagePixelUnlocked(&g.G, 1, 1, 255, 255, 255, 0);
    EXPECT_EQ(Value(g.G, 1, 1), 0xFFFFu);
    // The stored pixel is 0xFFFF, and reading widens it by shifting: 31 becomes 0xF8 and 63
    // becomes 0xFC.
    EXPECT_EQ(ReadGraphImagePixel(&g.G, 1, 1), 0xF8FCF8u);
    int r, gr, b, a;
    SetGraphImagePixelUnlocked(&g.G, 0, 1, 0x80, 0x40, 0x20, 0);
    GetGraphImagePixelUnlocked(&g.G, 0, 1, &r, &gr, &b, &a);
    // Only the bits that 5-6-5 keeps are compared, 5 for red and blue and 6 for green.
    EXPECT_EQ(r & 0xF8, 0x80);
    EXPECT_EQ(gr & 0xFC, 0x40);
    EXPECT_EQ(b & 0xF8, 0x20);

    Image argb;
    CreateArgbGraphImageUnlocked(1, 1, &argb.G);
    SetGraphImagePixelUnlocked(&argb.G, 0, 0, 1, 2, 3, 0x80);
    EXPECT_EQ(ReadGraphImagePixel(&argb.G, 0, 0), 0x80010203u);
    // An image without pixels reads as 0.
    GraphImage empty;
    memset(&empty, 0, sizeof(empty));
    EXPECT_EQ(ReadGraphImagePixel(&empty, 0, 0), 0u);
}

TEST(GraphImage, ReverseX)
{
    Image g;
    CreateRgbGraphImageUnlocked(3, 1, &g.G);
    uint8_t *p = (uint8_t *)g.G.Pixels;
    // Each byte gets its own number, so the result shows both the order of the pixels and the
    // order of the bytes inside them.
    for (int i = 0; i < 9; i++) p[i] = (uint8_t)i;
    EXPECT_EQ(ReverseGraphImageX(&g.G), 0);
    const uint8_t expected[9] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
    EXPECT_EQ(memcmp(p, expected, 9), 0) << "triples move whole; the middle one stays";

    // With one pixel in a row there is nothing to swap, which is still a success.
    Image one;
    CreateArgbGraphImageUnlocked(1, 2, &one.G);
    FillGraphImageUnlocked(&one.G, 9, 9, 9, 9);
    EXPECT_EQ(ReverseGraphImageX(&one.G), 0);
    EXPECT_EQ(Value(one.G, 0, 1), 0x09090909u);
    GraphImage none;
    memset(&none, 0, sizeof(none));
    // A height without pixels behind it must be refused.
    none.Height = 3;
    EXPECT_EQ(ReverseGraphImageX(&none), -1);
}

TEST(GraphImage, CopiesAreClipped)
{
    // Each source pixel has its own colour, (x * 16, y * 16, 7), so a copied pixel tells where it
    // came from. Both images take 4 * 4 * 4 = 64 bytes.
    Image src, dst;
    CreateXrgbGraphImageUnlocked(4, 4, &src.G);
    CreateXrgbGraphImageUnlocked(4, 4, &dst.G);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) SetGraphImagePixelUnlocked(&src.G, x, y, x * 16, y * 16, 7, 0);
    FillGraphImageUnlocked(&dst.G, 0, 0, 0, 0);
    // Hanging over the top-left of the destination: cut to the overlap.
    EXPECT_EQ(BltGraphImageUnlocked(0, 0, 4, 4, -2, -1, &src.G, &dst.G), 0);
    // With the target at (-2, -1), destination (0, 0) takes source (2, 1). The overlap is 2 wide
    // and 3 high, so column 2 and row 3 must stay black. The top byte of each pixel is left out of
    // the comparison.
    EXPECT_EQ(ReadGraphImagePixel(&dst.G, 0, 0) & 0xFFFFFF, ReadGraphImagePixel(&src.G, 2, 1) & 0xFFFFFF);
    EXPECT_EQ(ReadGraphImagePixel(&dst.G, 1, 2) & 0xFFFFFF, ReadGraphImagePixel(&src.G, 3, 3) & 0xFFFFFF);
    EXPECT_EQ(ReadGraphImagePixel(&dst.G, 2, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(ReadGraphImagePixel(&dst.G, 0, 3) & 0xFFFFFF, 0u);
    // Wholly outside: nothing changes.
    Bytes before((uint8_t *)dst.G.Pixels, (uint8_t *)dst.G.Pixels + 64);
    // The first copy starts just past the right edge of the destination; the second takes source
    // columns -8 to -5, which do not exist.
    EXPECT_EQ(BltGraphImageUnlocked(0, 0, 4, 4, 4, 0, &src.G, &dst.G), 0);
    EXPECT_EQ(BltGraphImageUnlocked(-8, 0, 4, 4, 0, 0, &src.G, &dst.G), 0);
    EXPECT_EQ(Bytes((uint8_t *)dst.G.Pixels, (uint8_t *)dst.G.Pixels + 64), before);
}

TEST(GraphImage, RgbRowsAsDib)
{
    BITMAPINFO info;
    void *bits = NULL;
    // Source rows wider than the DIB rows: each row copies its own pixel bytes only.
    Bytes rows(3 * 20, 0xAB);
    ASSERT_EQ(WrapRgbRowsAsDibUnlocked(&info, 3, 3, 20, rows.data(), &bits), 0);
    // A negative height marks a top-down DIB, whose first row in memory is the top one.
    EXPECT_EQ(info.bmiHeader.biHeight, -3);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    const uint8_t *b = (const uint8_t *)bits;
    // Three pixels take 9 bytes of a 12-byte DIB row, so byte 8 is the last pixel byte and byte 9
    // is padding, although the source holds 0xAB there too.
    EXPECT_EQ(b[8], 0xAB);
    EXPECT_EQ(b[9], 0) << "padding stays clear";
    EXPECT_EQ(b[2 * 12 + 8], 0xAB);
    TrackedFreeUnlocked(bits);
    Bytes tight(12, 0x11);
    ASSERT_EQ(WrapRgbRowsAsDibUnlocked(&info, 2, 2, 0, tight.data(), &bits), 0);
    // Two pixels take 6 bytes of an 8-byte DIB row: row 1 starts at byte 8, and bytes 6 and 7 are
    // padding.
    EXPECT_EQ(((uint8_t *)bits)[8], 0x11) << "pitch 0 means width * 3";
    EXPECT_EQ(((uint8_t *)bits)[6], 0);
    TrackedFreeUnlocked(bits);
}

TEST(GraphImage, ToDib)
{
    // A plain BITMAPINFO has room for one colour only, and the 8-bit cases write a whole palette
    // after the header.
    union {
        BITMAPINFO Info;
        uint8_t Space[IMAGE_DIB_INFO_SIZE];
    } u;
    void *bits = NULL;
    Image rgb;
    CreateRgbGraphImageUnlocked(4, 2, &rgb.G);
    FillGraphImageUnlocked(&rgb.G, 1, 2, 3, 0);
    // A 24-bit image already has the layout of a DIB, so its own pixels are handed out and the
    // result is 0. With the first flag set a copy is made, the result is 1 and the caller frees
    // the bits.
    EXPECT_EQ(GraphImageToDibUnlocked(&rgb.G, &u.Info, &bits, 0, 0), 0);
    EXPECT_EQ(bits, rgb.G.Pixels);
    EXPECT_EQ(GraphImageToDibUnlocked(&rgb.G, &u.Info, &bits, 1, 0), 1);
    ASSERT_NE(bits, rgb.G.Pixels);
    EXPECT_EQ(memcmp(bits, rgb.G.Pixels, 24), 0);
    TrackedFreeUnlocked(bits);

    // 8-bit: an 8-bit DIB with the palette; rows repacked when the pitch differs.
    GraphImage pal;
    memset(&pal, 0, sizeof(pal));
    SetPalette8ColorFormat(&pal.ColorFormat);
    pal.ColorFormat.Palette[5].Red = 0x55;
    // The image's rows are 8 bytes apart, but a DIB row for 3 pixels takes 4, so the rows cannot
    // be shared as they are. Byte 8 of the pixels is the start of row 1.
    pal.Width = 3, pal.Height = 2, pal.Pitch = 8;
    pal.Pixels = TrackedCallocUnlocked(16, "", 0);
    ((uint8_t *)pal.Pixels)[8] = 5;
    EXPECT_EQ(GraphImageToDibUnlocked(&pal, &u.Info, &bits, 0, 0), 1);
    EXPECT_EQ(u.Info.bmiHeader.biBitCount, 8);
    EXPECT_EQ(u.Info.bmiColors[5].rgbRed, 0x55);
    EXPECT_EQ(((uint8_t *)bits)[4], 5) << "row 1 starts at 4 in the DIB";
    TrackedFreeUnlocked(bits);

    {
        // The second flag asks for 24 bits. A row then takes 12 bytes, and in each pixel red is
        // the third byte, after blue and green.
        EXPECT_EQ(GraphImageToDibUnlocked(&pal, &u.Info, &bits, 0, 1), 1);
        EXPECT_EQ(u.Info.bmiHeader.biBitCount, 24);
        EXPECT_EQ(((uint8_t *)bits)[12 + 2], 0x55) << "made through the palette";
        TrackedFreeUnlocked(bits);
        Image argb;
        CreateArgbGraphImageUnlocked(2, 1, &argb.G);
        FillGraphImageUnlocked(&argb.G, 9, 8, 7, 6);
        // A 32-bit image is turned into 24 bits even with both flags 0. Alpha is dropped, so the
        // second pixel starts at byte 3 with blue 7 and has red 9 at byte 5.
        EXPECT_EQ(GraphImageToDibUnlocked(&argb.G, &u.Info, &bits, 0, 0), 1);
        EXPECT_EQ(((uint8_t *)bits)[3], 7);
        EXPECT_EQ(((uint8_t *)bits)[5], 9);
        TrackedFreeUnlocked(bits);
    }
    // This image is a plain record without the Image wrapper, so the test must free it itself.
    FreeGraphImageUnlocked(&pal);
}

TEST(GraphImage, FromDib)
{
    union {
        BITMAPINFO Info;
        uint8_t Space[IMAGE_DIB_INFO_SIZE];
    } u;
    memset(&u, 0, sizeof(u));
    BITMAPINFOHEADER &h = u.Info.bmiHeader;
    h.biSize = 40, h.biWidth = 2, h.biHeight = -2, h.biPlanes = 1, h.biBitCount = 16, h.biCompression = BI_RGB;
    uint16_t px[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
    GraphImage g;
    memset(&g, 0, sizeof(g));
    // Top-down 16-bit: an X1R5G5B5 image over the caller's bits.
    EXPECT_EQ(DibToGraphImageUnlocked(&u.Info, px, &g, 0), 0);
    // With result 0 the image only points at the caller's array, so it must not be freed here.
    EXPECT_EQ(g.Pixels, (void *)px);
    EXPECT_EQ(g.ColorFormat.RedMask, 0x7C00u);
    EXPECT_EQ(g.ColorFormat.NoneMask, 0x8000u);
    EXPECT_EQ(ReadGraphImagePixel(&g, 0, 0), 0xF80000u);

    // Bit fields: shifts and widths from the masks; copy flag 1 makes a buffer of its own.
    h.biCompression = BI_BITFIELDS;
    // With BI_BITFIELDS the three channel masks follow the 40-byte header directly, red, green and
    // then blue.
    DWORD *masks = (DWORD *)(u.Space + 40);
    masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
    EXPECT_EQ(DibToGraphImageUnlocked(&u.Info, px, &g, 1), 1);
    EXPECT_NE(g.Pixels, (void *)px);
    EXPECT_EQ(g.ColorFormat.GreenShift, 5);
    EXPECT_EQ(g.ColorFormat.GreenWidth, 6);
    EXPECT_EQ(g.ColorFormat.NoneMask, 0u);
    FreeGraphImageUnlocked(&g);

    // Bottom-up 24-bit and an 8-bit DIB both become 24-bit top-down copies through GDI.
    h.biCompression = BI_RGB, h.biBitCount = 24, h.biHeight = 2;
    // Each row is 6 bytes of pixels and 2 of padding. The DIB is stored from the bottom up, so the
    // image's top row is the one that starts with 7, 8, 9. The result is a copy although the copy
    // flag is 0.
    uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    EXPECT_EQ(DibToGraphImageUnlocked(&u.Info, rows, &g, 0), 1);
    EXPECT_EQ(g.ColorFormat.ColorBitDepth, 24);
    EXPECT_EQ(Value(g, 0, 0), 0x090807u) << "the DIB's last row is the image's first";
    FreeGraphImageUnlocked(&g);
    h.biBitCount = 8, h.biHeight = -1, h.biWidth = 2;
    // The colour table starts where the masks were, so entries 0 to 2 still hold them; entry 3 is
    // free for the colour under test.
    u.Info.bmiColors[3].rgbRed = 0xC0;
    uint8_t idx[4] = {3, 0, 0, 0};
    EXPECT_EQ(DibToGraphImageUnlocked(&u.Info, idx, &g, 0), 1);
    EXPECT_EQ(Value(g, 0, 0), 0xC00000u);
    FreeGraphImageUnlocked(&g);
}

TEST(GraphImage, DibSectionMirrorAndFormat)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = 40, info.bmiHeader.biWidth = 2, info.bmiHeader.biHeight = -1;
    info.bmiHeader.biPlanes = 1, info.bmiHeader.biBitCount = 24;
    uint8_t row[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    // The row holds the pixels (1, 2, 3) and (4, 5, 6). Mirroring swaps them whole and keeps the
    // byte order inside each.
    for (int mirror : {0, 1}) {
        HBITMAP section = CreateDibSectionFromBitmapInfoUnlocked(&info, row, mirror, NULL);
        ASSERT_NE(section, nullptr);
        DIBSECTION ds;
        ASSERT_EQ(GetObjectA(section, sizeof(ds), &ds), (int)sizeof(ds));
        const uint8_t *b = (const uint8_t *)ds.dsBm.bmBits;
        EXPECT_EQ(b[0], mirror ? 4 : 1) << mirror;
        EXPECT_EQ(b[3], mirror ? 1 : 4) << mirror;
        DeleteObject(section);
    }
    ImageColorFormat f;
    memset(&f, 0, sizeof(f));
    SetXrgb8888ColorFormat(&f);
    // The format goes both ways: the call reads the wanted layout from it and may change it.
    HBITMAP s = CreateDibSectionFromBitmapInfoUnlocked(&info, row, 0, &f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(f.ColorBitDepth, 24) << "a 32-bit format for a 24-bit DIB becomes R8G8B8";
    DeleteObject(s);
    MakeColorFormat(&f, 16, 0xF800, 0x07E0, 0x001F, 0);
    s = CreateDibSectionFromBitmapInfoUnlocked(&info, row, 0, &f);
    ASSERT_NE(s, nullptr);
    DIBSECTION ds;
    GetObjectA(s, sizeof(ds), &ds);
    // A 16-bit format is kept, and the section takes its depth from it rather than from the 24-bit
    // source.
    EXPECT_EQ(ds.dsBmih.biBitCount, 16);
    DeleteObject(s);
}

TEST(GraphImage, PalettisedDibSectionGetsTheFormatsColourTable)
{
    // An 8-bit format: the section's colour table is the format's palette, every entry of it.
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[256];
    } given;
    memset(&given, 0, sizeof(given));
    // Four 8-bit pixels fill a row exactly, so the 8 index bytes below are two rows without
    // padding.
    given.Header.biSize = 40, given.Header.biWidth = 4, given.Header.biHeight = -2;
    given.Header.biPlanes = 1, given.Header.biBitCount = 8;
    ImageColorFormat f;
    memset(&f, 0, sizeof(f));
    SetPalette8ColorFormat(&f);
    for (int i = 0; i < 256; i++) {
        // Blue equals the index, so no two entries share a colour and a shifted or shortened table
        // shows. Entry 200 has blue 200, green 1400 mod 256 = 120 and red 55. The source's table
        // gets the same colours.
        f.Palette[i].Blue = (uint8_t)i, f.Palette[i].Green = (uint8_t)(i * 7), f.Palette[i].Red = (uint8_t)(255 - i);
        given.Colors[i].rgbBlue = f.Palette[i].Blue, given.Colors[i].rgbGreen = f.Palette[i].Green;
        given.Colors[i].rgbRed = f.Palette[i].Red;
    }
    const uint8_t idx[8] = {3, 200, 0, 255, 17, 18, 19, 20};
    HBITMAP s = CreateDibSectionFromBitmapInfoUnlocked((BITMAPINFO *)&given, idx, 0, &f);
    ASSERT_NE(s, nullptr);
    // GDI reads a section's colour table through a device context that the section is selected
    // into.
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, s);
    RGBQUAD table[256];
    ASSERT_EQ(GetDIBColorTable(dc, 0, 256, table), 256u);
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(table[i].rgbBlue, f.Palette[i].Blue) << i;
        ASSERT_EQ(table[i].rgbGreen, f.Palette[i].Green) << i;
        ASSERT_EQ(table[i].rgbRed, f.Palette[i].Red) << i;
    }
    // The section has to leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectA(s, sizeof(ds), &ds), (int)sizeof(ds));
    EXPECT_EQ(ds.dsBmih.biBitCount, 8);
    const uint8_t *b = (const uint8_t *)ds.dsBm.bmBits;
    // Source and format have the same colours in the same places, so the indices must come through
    // unchanged.
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 200);
    DeleteObject(s);
}
