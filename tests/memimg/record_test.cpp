// The memory-image record: layout, initialisation, views, run tables and premultiplied copies.
#include "core/memory.h"
#include "support/memimg_fixture.h"

namespace {

// Checks the bookkeeping of a memory image: how many bytes a row takes, who frees the buffers,
// what a view shares with its parent, and what the run table and premultiplied copy contain.
// Layout and run cases are tables of inputs with expected results, each walked by one loop.
// Ownership is seen only through the tracked block count, compared with a baseline, so nothing
// else may allocate tracked blocks meanwhile. Run tables and premultiplied copies are read after
// RefreshMemImgLookups, once the pixels are set.
struct PitchCase {
    int kind, width, pitchArg, paletted, alpha;
    int pitch, shift, bytes;
};
// With pitchArg -1 the row bytes are rounded up to a multiple of 16: 100 pixels of 2 bytes give
// 200, hence 208. A shift of -1 does not prove that the pitch is no power of two: width 4 (8
// bytes) and width 5 (10 bytes) both get pitch 16, but only the latter gets shift 4.
const PitchCase PitchCases[] = {
    {0, 100, -1, 0, 0, 208, -1, 2}, {0, 128, -1, 0, 0, 256, 8, 2}, {0, 4, -1, 0, 0, 16, -1, 2},
    {0, 5, -1, 0, 0, 16, 4, 2},     {1, 10, 1024, 0, 0, 1024, 10, 4}, {0, 3, -1, 0, 1, 16, 4, 4},
    {1, 3, -1, 1, 1, 16, -1, 1},    {2, 1, -1, 0, 0, 16, -1, 1},      {3, 8, -1, 0, 0, 16, 4, 2},
    {1, 64, -1, 0, 1, 256, 8, 4},   {2, 0, -1, 0, 0, 0, -1, 1},
};

TEST(MemImgRecord, PitchShiftAndPixelBytes)
{
    for (const PitchCase &c : PitchCases) {
        TestImage m;
        ASSERT_EQ(InitMemImg(&m.M, c.width, 2, c.pitchArg, 0, c.kind, c.paletted, c.alpha, 0), 0);
        EXPECT_EQ(m.M.Pitch, c.pitch) << "kind " << c.kind << " width " << c.width;
        EXPECT_EQ(m.M.PitchShift, c.shift) << "kind " << c.kind << " width " << c.width;
        EXPECT_EQ(MemImgPixelBytes(&m.M), c.bytes) << "kind " << c.kind << " width " << c.width;
    }
}

TEST(MemImgRecord, FlagsBuffersAndLifecycle)
{
    int blocks = QueryTrackedBlockCountUnlocked();
    {
        // A paletted image has no alpha; single-channel kinds have neither; kind 2 gets no run
        // table, kind 3 gets one, an alpha image gets a premultiplied copy.
        TestImage pal(4, 4, 1, 1, 1), mono8(4, 4, 2, 1, 1), mono16(4, 4, 3), alpha(4, 4, 0, 0, 1);
        EXPECT_EQ(pal.M.Alpha, 0);
        EXPECT_EQ(mono8.M.Paletted + mono8.M.Alpha, 0);
        EXPECT_EQ(mono8.M.RunTable, nullptr);
        EXPECT_NE(mono16.M.RunTable, nullptr);
        EXPECT_NE(alpha.M.PremulCopy, nullptr);
        EXPECT_EQ(pal.M.WorkingPalette, pal.M.PaletteA);
        EXPECT_EQ(pal.M.SavedPalette, pal.M.PaletteB);
        EXPECT_EQ(pal.M.Marker, MEMIMG_MARKER);
        // A valid record is never initialised twice.
        EXPECT_EQ(InitMemImg(&pal.M, 8, 8, -1, 0, 1, 0, 0, 0), -1);
        // The refused call must leave the record untouched, so the width is still 4, not 8.
        EXPECT_EQ(pal.M.Width, 4);
    }
    EXPECT_EQ(QueryTrackedBlockCountUnlocked(), blocks);

    // Freeing twice frees once; a freed record can be initialised again.
    MEMIMG m;
    // Zeroing matters because a leftover non-null Pixels would be taken for a caller's buffer.
    memset(&m, 0, sizeof m);
    ASSERT_EQ(InitMemImg(&m, 4, 4, -1, 0, 1, 0, 1, 1), 0);
    // The three blocks are the pixels, the run table and the premultiplied copy.
    EXPECT_EQ(QueryTrackedBlockCountUnlocked(), blocks + 3);
    FreeMemImg(&m);
    FreeMemImg(&m);
    EXPECT_EQ(QueryTrackedBlockCountUnlocked(), blocks);
    EXPECT_EQ(m.Marker, 0u);
    ASSERT_EQ(InitMemImg(&m, 2, 2, -1, 0, 0, 0, 0, 0), 0);
    FreeMemImg(&m);

    // A pixel pointer placed beforehand is the caller's buffer and is never freed.
    unsigned char buffer[64];
    memset(&m, 0, sizeof m);
    m.Pixels = buffer;
    // Two rows of pitch 32 fill the 64 bytes of buffer exactly.
    ASSERT_EQ(InitMemImg(&m, 4, 2, 32, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(m.ExternalBuffer, 1);
    FreeMemImg(&m);
    EXPECT_EQ(QueryTrackedBlockCountUnlocked(), blocks);
}

TEST(MemImgRecord, ViewSharesPixelsAndFreesNothing)
{
    int blocks = QueryTrackedBlockCountUnlocked();
    TestImage src(10, 8, 1, 1, 0);
    src.M.PaletteCount = 7;
    MEMIMG view;
    // The nonzero fill proves that each null or zero found below was written by MakeViewMemImg.
    memset(&view, 0xCD, sizeof view);
    MakeViewMemImg(&view, &src.M, 3, 2, 4, 5);
    // Paletted pixels take one byte, so with pitch 16 the view starts at byte 2 * 16 + 3 = 35.
    EXPECT_EQ(view.Pixels, src.M.Pixels + 2 * src.M.Pitch + 3);
    EXPECT_EQ(view.Width, 4);
    EXPECT_EQ(view.Pitch, src.M.Pitch);
    // The view points at its parent's palette, so the parent must outlive it.
    EXPECT_EQ(view.WorkingPalette, src.M.PaletteA);
    EXPECT_EQ(view.PaletteCount, 7);
    EXPECT_EQ(view.RunTableValid, 0);
    EXPECT_EQ(view.RunTable, nullptr);
    EXPECT_EQ(view.PremulCopy, nullptr);
    // A view handed to FreeMemImg must not free its parent's pixels (the pointer is not the start
    // of any block).
    EXPECT_EQ(view.ExternalBuffer, 1);
    FreeMemImg(&view);
    EXPECT_EQ(QueryTrackedBlockCountUnlocked(), blocks + 2);
    src.M.Pixels[0] = 1;  // still ours
}

// Run bytes of single rows.
struct RunCase {
    const char *name;
    int kind, paletted, alpha;
    unsigned key;
    std::vector<unsigned> pixels;
    // Expected bytes for one row. The top two bits give the class (0 skipped, 1 opaque, 2 blended,
    // 3 end of row), the low six the length minus one. Thus 70 key pixels split into 64 (0x3F) and
    // 6 (0x05), then 0xC0.
    std::vector<unsigned char> runs;
};

TEST(MemImgRecord, RunTableBytes)
{
    std::vector<unsigned> keyRow(70, 0x1234), mixed;
    for (int i = 0; i < 66; i++) mixed.push_back(i < 65 ? 5 : 0x12345);
    const RunCase cases[] = {
        {"70 key pixels", 0, 0, 0, 0x1234, keyRow, {0x3F, 0x05, 0xC0}},
        {"alpha row", 1, 0, 1, 0, {0x00000000, 0x00FFFFFF, 0x80000000, 0xFF000000, 0xFF123456, 0xFFFFFFFF},
         {0x01, 0x80, 0x42, 0xC0}},
        {"16-bit alpha row", 0, 0, 1, 0, {0x00FFFF, 0xFF0000, 0x010000, 0x00FFFF}, {0x00, 0x40, 0x80, 0x00, 0xC0}},
        // A 16-bit image compares the 16-bit value with its key.
        {"16-bit key", 0, 0, 0, 0xFFFF0005, {5, 5, 6}, {0x01, 0x40, 0xC0}},
        {"32-bit key", 1, 0, 0, 0x12345, mixed, {0x7F, 0x40, 0x00, 0xC0}},
        {"paletted", 1, 1, 0, 3, {3, 4, 4, 3}, {0x00, 0x41, 0x00, 0xC0}},
    };
    for (const RunCase &c : cases) {
        int w = (int)c.pixels.size();
        TestImage m(w, 2, c.kind, c.paletted, c.alpha, 1, c.key);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < w; x++) m.Set(x, y, c.pixels[x]);
        RefreshMemImgLookups(&m.M);
        EXPECT_EQ(m.M.RunTableValid, 1) << c.name;
        std::vector<unsigned char> want = c.runs;
        // Both rows hold the same pixels, and their runs follow each other without padding.
        want.insert(want.end(), c.runs.begin(), c.runs.end());
        std::vector<unsigned char> got(m.M.RunTable, m.M.RunTable + want.size());
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(MemImgRecord, PremultipliedCopy)
{
    TestImage m32(2, 1, 1, 0, 1), m16(2, 1, 0, 0, 1);
    m32.Set(0, 0, 0x80FF4001);
    m32.Set(1, 0, 0xFF102030);
    m16.Set(0, 0, 0x80FFFF);  // alpha 128, red 31, green 63, blue 31
    m16.Set(1, 0, 0x000841);
    RefreshMemImgLookups(&m32.M);
    RefreshMemImgLookups(&m16.M);
    ASSERT_EQ(m32.M.PremulValid, 1);
    ASSERT_EQ(m16.M.PremulValid, 1);
    const unsigned *p32 = (const unsigned *)m32.M.PremulCopy, *p16 = (const unsigned *)m16.M.PremulCopy;
    // Each colour becomes colour * alpha >> 8, alpha stays: 255 * 128 >> 8 is 127 (0x7F), 64 gives
    // 32, 1 gives 0.
    EXPECT_EQ(p32[0], 0x807F2000u);
    // Even alpha 255 lowers a colour: 16 * 255 >> 8 is 15.
    EXPECT_EQ(p32[1], 0xFF0F1F2Fu);
    EXPECT_EQ(p16[0], 0x80U << 16 | 15 << 11 | 31 << 5 | 15);
    EXPECT_EQ(p16[1], 0u);
}

TEST(MemImgRecord, FillRawClipsToTheImage)
{
    TestImage m16(6, 4, 0), m32(3, 3, 1), m8(5, 2, 2);
    FillRawMemImg(&m16.M, nullptr, 0x12345);
    // Left, top, right, bottom, the last two exclusive; clipping leaves columns 4 and 5 of rows 0
    // and 1.
    const int rect[4] = {4, -3, 9, 2};
    FillRawMemImg(&m16.M, rect, 0xABCD);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(m16.Get(x, y), x >= 4 && y < 2 ? 0xABCDu : 0x2345u) << x << "," << y;
    const int empty[4] = {2, 2, 2, 3};
    FillRawMemImg(&m32.M, nullptr, 0xDEADBEEF);
    FillRawMemImg(&m32.M, empty, 0);
    EXPECT_EQ(m32.Get(2, 2), 0xDEADBEEFu);
    FillRawMemImg(&m8.M, nullptr, 0x1FF);
    EXPECT_EQ(m8.Get(4, 1), 0xFFu);
}

}  // namespace
