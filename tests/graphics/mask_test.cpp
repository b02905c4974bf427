// Masks and the mask screen without a window: the mask screen is a memory image here (memory-image
// screens on a 16-bit display), so everything but the DirectDraw passes runs in memory.
#include "graph_fixture.h"

#include <stdint.h>
#include <string.h>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "ddraw/display_state.h"
#include "graphics/mask.h"
#include "image/color_format.h"
#include "support/bmp_writer.h"

namespace {

// Runs each test with 16-bit memory-image screens. The mask screen is not started here, so a test
// that touches its pixels must call StartMaskScreenUnlocked first.
struct MaskTest : GraphSystemTest {
    void SetUp() override
    {
        // The base clears the graphics state and starts the graph system, so the display fields
        // are set after it.
        GraphSystemTest::SetUp();
        DisplayState.MemImgScreenMode = 1;
        DisplayState.DisplayColorBits = 16;
        DisplayState.ScreenModeSettings.RequestedColorBits = 16;
    }
    void TearDown() override
    {
        // The graph system ends while the display settings of the test still hold; they are reset
        // afterwards.
        GraphSystemTest::TearDown();
        ResetDisplayState();
    }
    // Reads the screen's bytes directly, with no clipping and no bounds check. Rows lie Pitch
    // bytes apart, so the address must not be worked out from the width.
    static uint8_t At(int x, int y) { return MaskScreen.Buffer[(size_t)y * MaskScreen.Pitch + x]; }
    static void Put(int x, int y, uint8_t v) { MaskScreen.Buffer[(size_t)y * MaskScreen.Pitch + x] = v; }
    // Makes a mask filled from packed bytes, width to a row without padding. The checks are EXPECT
    // because an ASSERT can't be used in a function that returns a value.
    int MaskOf(int width, int height, const std::vector<uint8_t> &bytes)
    {
        int mask = NewMaskUnlocked(width, height);
        EXPECT_NE(-1, mask);
        EXPECT_EQ(0, PutMaskDataUnlocked(width, height, bytes.data(), mask));
        return mask;
    }
    std::string File(const char *name) const { return Log->Directory + "\\" + name; }
};

// The slow rule the knock-out loops must match.
void KnockOutReference(uint8_t *pixels, int pitch, int bytes, const uint8_t *mask, int maskPitch, int width,
                       int height, int reverse, uint32_t key)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // A nonzero mask byte blocks the pixel, and reverse swaps the meaning.
            bool blocked = reverse ? mask[y * maskPitch + x] == 0 : mask[y * maskPitch + x] != 0;
            // Copies the low bytes of the key, as the platform is little-endian: 0xA5C3E1F0 gives
            // F0 for one byte and 0xE1F0 for two.
            if (blocked) memcpy(pixels + y * pitch + x * bytes, &key, bytes);
        }
}

TEST(MaskKnockOut, EveryPixelSizeWithAndWithoutReverseMatchesTheSlowRule)
{
    // The fixed seed gives the same pixels and masks on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Widths below, at and just past multiples of four, combined with four starting columns, reach
    // the loops' unaligned starts and short tails.
    const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 31, 33};
    for (int bytes : {1, 2, 4})
        for (int reverse = 0; reverse < 2; reverse++)
            for (int width : widths)
                for (int left = 0; left < 4; left++) {
                    // The furthest pixel used is 3 + 33 = 36 from the row's start, which is 144
                    // bytes of 196 in the picture and 36 of 44 in the mask. The rest is margin.
                    const int height = 5, pitch = 48 * 4 + 4, maskPitch = 44;
                    std::vector<uint8_t> pixels(pitch * height), mask(maskPitch * height);
                    for (auto &p : pixels) p = (uint8_t)random();
                    // Runs of open and closed bytes, so whole groups of four are skipped as well.
                    for (size_t i = 0; i < mask.size(); i++) mask[i] = (i / 3 + random() % 2) % 3 == 0 ? 0 : (uint8_t)(1 + random() % 255);
                    std::vector<uint8_t> expected = pixels;
                    // Four different bytes, so that a key written with the wrong size or byte
                    // order shows.
                    const uint32_t key = 0xA5C3E1F0u;
                    KnockOutReference(expected.data() + left * bytes, pitch, bytes, mask.data() + left, maskPitch, width,
                                      height, reverse, key);
                    ASSERT_EQ(0, KnockOutMaskedPixels(pixels.data() + left * bytes, pitch, bytes, mask.data() + left,
                                                      maskPitch, width, height, reverse, key));
                    // Compares whole buffers, margins included, so a write to the left or right of
                    // the rectangle fails as well.
                    ASSERT_EQ(expected, pixels) << "bytes " << bytes << " reverse " << reverse << " width " << width
                                                << " left " << left;
                }
    uint8_t pixel[3] = {};
    uint8_t byte = 1;
    EXPECT_EQ(-1, KnockOutMaskedPixels(pixel, 3, 3, &byte, 1, 1, 1, 0, 0)) << "3 bytes per pixel";
}

TEST_F(MaskTest, HandlesFollowTheEngineLayoutAndTheTableHoldsFiveHundredTwelve)
{
    int first = NewMaskUnlocked(3, 2);
    EXPECT_EQ(0x40000000, first) << "slot 0, check 0, kind 8";
    int w = 0, h = 0;
    EXPECT_EQ(0, QueryMaskSizeUnlocked(&w, &h, first));
    EXPECT_EQ(3, w);
    EXPECT_EQ(2, h);
    // Rows are padded: three pixels take a pitch of 4.
    EXPECT_EQ(4, FindMaskRecord(first)->Pitch);
    EXPECT_EQ(-1, QueryMaskSizeUnlocked(NULL, &h, first));
    // The first mask holds slot 0, so this loop fills the remaining 511.
    for (int i = 1; i < MASK_TABLE_SIZE; i++) ASSERT_NE(-1, NewMaskUnlocked(1, 1)) << i;
    EXPECT_EQ(-1, NewMaskUnlocked(1, 1)) << "the 513th";
    EXPECT_EQ(0, FreeMaskUnlocked(first));
    EXPECT_EQ(-1, FreeMaskUnlocked(first)) << "stale";
    EXPECT_EQ(-1, QueryMaskSizeUnlocked(&w, &h, first));
    // In turn: negative, no mask kind, a graph's kind, and a mask handle whose slot 600 lies past
    // the table's 512.
    const int bad[] = {-1, 0, 0x08000000, 0x40000000 | 600};
    for (int handle : bad) EXPECT_EQ(-1, FreeMaskUnlocked(handle)) << handle;
    EXPECT_EQ(0, FreeAllMasksUnlocked());
    EXPECT_NE(-1, NewMaskUnlocked(1, 1)) << "all slots free again";
}

TEST_F(MaskTest, MasksWithoutAreaAreRefused)
{
    // The last pair has positive sides but an area far beyond 32 bits, and must be refused like
    // the empty ones.
    const int sizes[][2] = {{0, 4}, {4, 0}, {-3, 2}, {2, -1}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (auto &s : sizes) EXPECT_EQ(-1, NewMaskUnlocked(s[0], s[1])) << s[0] << " x " << s[1];
    uint8_t byte = 255;
    EXPECT_EQ(-1, MakeMaskAndPaintUnlocked(0, 0, 10, 10, 0, 1, &byte)) << "no division by a zero width";
    EXPECT_EQ(-1, MakeMaskAndPaintUnlocked(0, 0, 10, 10, 1, 0, &byte));
}

TEST_F(MaskTest, MaskDataIsBoundByTheMaskNotByTheClip)
{
    int mask = NewMaskUnlocked(5, 3);
    std::vector<uint8_t> bytes(15);
    for (int i = 0; i < 15; i++) bytes[i] = (uint8_t)(i + 1);
    // The size passed must equal the mask's own; a narrower block is refused and not copied in
    // part.
    EXPECT_EQ(-1, PutMaskDataUnlocked(4, 3, bytes.data(), mask));
    EXPECT_EQ(-1, PutMaskDataUnlocked(5, 3, bytes.data(), mask + 1));
    // This clip leaves a single pixel. All 15 bytes must arrive all the same, since a mask's data
    // is not a drawing on the screen.
    SetDrawClipRectUnlocked(2, 1, 3, 2);
    ASSERT_EQ(0, PutMaskDataUnlocked(5, 3, bytes.data(), mask));
    MaskRecord *m = FindMaskRecord(mask);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(y * 5 + x + 1, m->Data[y * m->Pitch + x]) << x << "," << y;
}

TEST_F(MaskTest, TheRequestNeedsTheMaskScreenAndStartingActivatesIt)
{
    EXPECT_EQ(-1, EnableMaskUnlocked(0)) << "no mask screen yet";
    // The request and its effect are kept apart: this query returns the request, which is on from
    // the graph system's start, while MaskActive stays 0 until there is a mask screen.
    EXPECT_EQ(1, IsMaskEnabledUnlocked()) << "nothing stored";
    EXPECT_EQ(-1, ResetMaskScreenUnlocked(1));
    EXPECT_EQ(0, DrawStateBlock.MaskActive);
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    ASSERT_NE(nullptr, QueryMaskMemImgUnlocked());
    EXPECT_EQ(nullptr, QueryMaskSurfaceUnlocked()) << "memory-image screens";
    EXPECT_EQ(1, DrawStateBlock.MaskActive) << "the request of the graph system's start";
    EXPECT_EQ(640, MaskScreen.Width);
    EXPECT_EQ(0, At(639, 479));
    // The argument picks the fill: 1 closes the whole screen with 255, and 0 opens it with 0.
    EXPECT_EQ(0, ResetMaskScreenUnlocked(1));
    EXPECT_EQ(255, At(639, 479));
    EXPECT_EQ(0, EnableMaskUnlocked(0));
    EXPECT_EQ(0, DrawStateBlock.MaskActive);
    EXPECT_EQ(0, EnableMaskUnlocked(1));
    EXPECT_EQ(1, DrawStateBlock.MaskActive);
    EXPECT_EQ(0, StopMaskScreenUnlocked());
    EXPECT_EQ(0, IsMaskEnabledUnlocked()) << "stopping clears the request";
    EXPECT_EQ(nullptr, MaskScreen.Buffer);
    // The first start activated the mask because the request was still on. Stopping has cleared
    // it, so this start gives a screen whose mask is inactive.
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    EXPECT_EQ(0, DrawStateBlock.MaskActive) << "inactive until enabled again";
}

TEST_F(MaskTest, StartingBeforeTheGraphSystemIsRefused)
{
    // Without memory-image screens the mask screen is a DirectDraw surface, which does not exist
    // before the start: the call must refuse, not end the program.
    EndGraphSystem();
    // Set after the graph system has ended, so that the start below takes the path that needs a
    // DirectDraw surface.
    DisplayState.MemImgScreenMode = 0;
    EXPECT_EQ(-1, StartMaskScreenUnlocked());
    EXPECT_EQ(0, IsMaskScreenStartedUnlocked());
    EXPECT_EQ(nullptr, MaskScreen.Buffer) << "nothing made";
    ASSERT_EQ(0, InitGraphSystem());  // for the fixture's end
}

TEST_F(MaskTest, AKeyColourSetWithoutAMaskScreenIsNotKept)
{
    // With no mask screen the colour has nowhere to go and is dropped, so the image made next
    // starts with key 0. Set again after the start, it reaches both the image and MaskScreen.
    SetMaskKeyColorUnlocked(0x1234);
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    EXPECT_EQ(0u, QueryMaskMemImgUnlocked()->KeyColor);
    SetMaskKeyColorUnlocked(0x1234);
    EXPECT_EQ(0x1234u, QueryMaskMemImgUnlocked()->KeyColor);
    EXPECT_EQ(0x1234u, MaskScreen.KeyColor);
}

// Ground fills the screen and Byte the mask; Expected is the result inside the clip. For AND, 0x3C
// with 0x0F gives 0x0C; for OR, 0x30 with 0x0F gives 0x3F. The unknown modes 3 and -1 leave the
// ground as it was, though the call still returns 0.
struct PaintCase {
    int Mode;
    uint8_t Ground, Byte, Expected;
};

TEST_F(MaskTest, PaintModesCombineTheMaskIntoTheClippedScreen)
{
    const PaintCase cases[] = {
        {MASK_MODE_AND, 0x3C, 0x0F, 0x0C}, {MASK_MODE_OR, 0x30, 0x0F, 0x3F},
        {MASK_MODE_COPY, 0x30, 0x0F, 0x0F}, {3, 0x30, 0x0F, 0x30}, {-1, 0x30, 0x0F, 0x30},
    };
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    int mask = MaskOf(4, 3, std::vector<uint8_t>(12, 0));
    for (const PaintCase &c : cases) {
        memset(FindMaskRecord(mask)->Data, c.Byte, FindMaskRecord(mask)->Pitch * 3);
        memset(MaskScreen.Buffer, c.Ground, (size_t)MaskScreen.Pitch * MaskScreen.Height);
        // The mask covers x 10 to 13 and y 20 to 22, so a clip that starts at 11 cuts off its
        // first column. The points checked below are that column, two inside corners, and the
        // pixels just right of and just below the mask.
        SetDrawClipRectUnlocked(11, 0, 640, 480);
        ASSERT_EQ(0, PaintMaskAtUnlocked(10, 20, mask, c.Mode));
        EXPECT_EQ(c.Ground, At(10, 20)) << "clipped off, mode " << c.Mode;
        EXPECT_EQ(c.Expected, At(11, 20)) << c.Mode;
        EXPECT_EQ(c.Expected, At(13, 22)) << c.Mode;
        EXPECT_EQ(c.Ground, At(14, 22)) << c.Mode;
        EXPECT_EQ(c.Ground, At(13, 23)) << c.Mode;
    }
    EXPECT_EQ(-1, PaintMaskAtUnlocked(0, 0, mask + 1, 2));
}

TEST_F(MaskTest, ADrawScreenLargerThanTheMaskScreenCannotWritePastIt)
{
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    SetDrawValidGraphsUnlocked(1);
    int big = AllocGraphRecord(800, 600, 0, nullptr, 0, 0);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(big));
    // The clip now follows the 800 x 600 draw screen and reaches past the 640 x 480 mask screen,
    // so clipping to it alone would not keep the writes below inside the buffer.
    ASSERT_EQ(800, DrawStateBlock.Soft.ClipRect[2]);
    int mask = MaskOf(20, 20, std::vector<uint8_t>(400, 7));
    // Just 10 x 10 of the mask's 20 x 20 pixels fit here.
    ASSERT_EQ(0, PaintMaskAtUnlocked(630, 470, mask, MASK_MODE_COPY));
    ASSERT_EQ(0, PaintMaskOnScreenUnlocked(630, 0, 800, 3, mask));
    std::vector<uint8_t> line(300, 9);
    // 40 of the 300 bytes fit before the right edge.
    ASSERT_EQ(0, PutMaskScreenBytesUnlocked(600, 5, 300, 1, line.data(), MASK_MODE_COPY));
    EXPECT_EQ(7, At(639, 479));
    EXPECT_EQ(7, At(639, 2));
    EXPECT_EQ(9, At(639, 5));
    // A row running on would have wrapped into the start of the next row.
    for (int y : {3, 6, 471})
        for (int x = 0; x < 20; x++) EXPECT_EQ(0, At(x, y)) << x << "," << y;
}

TEST_F(MaskTest, TilingRepeatsTheMaskFromTheRectanglesCorner)
{
    struct Tile {
        int X1, Y1, X2, Y2, ClipLeft, ClipTop;
    };
    // The tiles cover a plain rectangle, a clip that cuts into it, a corner off the screen, and a
    // long strip whose clip starts at an odd distance from its corner.
    const Tile tiles[] = {{1, 1, 6, 6, 0, 0}, {1, 1, 6, 6, 2, 3}, {-3, -5, 4, 3, 0, 0}, {5, 7, 630, 9, 100, 0}};
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    // Values 1 to 6 by rows, so a screen byte tells which mask pixel it came from.
    int mask = MaskOf(2, 3, {1, 2, 3, 4, 5, 6});
    for (const Tile &t : tiles) {
        ResetMaskScreenUnlocked(0);
        SetDrawClipRectUnlocked(t.ClipLeft, t.ClipTop, 640, 480);
        ASSERT_EQ(0, PaintMaskOnScreenUnlocked(t.X1, t.Y1, t.X2, t.Y2, mask));
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 640; x++) {
                bool inside = x >= t.X1 && x < t.X2 && y >= t.Y1 && y < t.Y2 && x >= t.ClipLeft && y >= t.ClipTop;
                // The pattern counts from the rectangle's corner, even where that corner is
                // clipped or off the screen. For the corner (-3, -5), screen pixel (0, 0) is 3 % 2
                // = 1 across and 5 % 3 = 2 down, so it holds 1 + 1 + 4 = 6. Outside pixels never
                // reach the remainders, so these are not taken of negative numbers.
                int expected = inside ? 1 + ((x - t.X1) % 2) + 2 * ((y - t.Y1) % 3) : 0;
                ASSERT_EQ(expected, At(x, y)) << "(" << x << "," << y << ") of " << t.X1 << "," << t.Y1;
            }
    }
    ResetMaskScreenUnlocked(0);
    SetDrawClipRectUnlocked(0, 0, 640, 480);
    // Unlike the alpha fill of a graph's rectangle, reversed corners are not swapped here: the
    // call succeeds and paints nothing, as with the empty width on the next line.
    EXPECT_EQ(0, PaintMaskOnScreenUnlocked(6, 6, 1, 1, mask)) << "reversed corners";
    EXPECT_EQ(0, PaintMaskOnScreenUnlocked(1, 1, 1, 6, mask));
    EXPECT_EQ(0, At(3, 3));
    EXPECT_EQ(-1, PaintMaskOnScreenUnlocked(0, 0, 4, 4, mask + 1));
    // The 2 x 2 mask repeats across 5 x 5 pixels, so (4, 4) falls on its first byte, 9, and (3, 4)
    // on its second, 0.
    ASSERT_EQ(0, MakeMaskAndPaintUnlocked(0, 0, 5, 5, 2, 2, std::vector<uint8_t>{9, 0, 0, 9}.data()));
    EXPECT_EQ(9, At(4, 4));
    EXPECT_EQ(0, At(3, 4));
    // The mask made at the top holds slot 0, so slot 1 is the lowest one a leftover temporary mask
    // could occupy.
    EXPECT_EQ(1, EngineHandleSlot(NewMaskUnlocked(1, 1))) << "the temporary mask's slot is free again";
}

TEST_F(MaskTest, ScreenBytesCopyOnlyTheNonZeroOnesInModeZero)
{
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    ResetMaskScreenUnlocked(1);
    const uint8_t bytes[6] = {0, 5, 0, 6, 7, 0};
    // At x = -1 the first column is cut off, so the rows put 5, 0 and 7, 0 at x 0 and 1. The third
    // screen column is not reached.
    ASSERT_EQ(0, PutMaskScreenBytesUnlocked(-1, 0, 3, 2, bytes, 0));
    EXPECT_EQ(5, At(0, 0));
    EXPECT_EQ(255, At(1, 0)) << "a zero byte leaves the screen";
    EXPECT_EQ(255, At(2, 0)) << "outside the block";
    EXPECT_EQ(7, At(0, 1));
    ASSERT_EQ(0, PutMaskScreenBytesUnlocked(-1, 0, 3, 2, bytes, 2));
    EXPECT_EQ(5, At(0, 0));
    // Mode 2 copies zero bytes too, so the 255 that mode 0 left here is overwritten.
    EXPECT_EQ(0, At(1, 0));
    // Into the program's own buffer, clipped to the clip rectangle.
    uint8_t buffer[4 * 4] = {};
    SetDrawClipRectUnlocked(0, 0, 2, 2);
    // With the clip ending at 2, just the block's first byte, a 0, lands at (1, 1). The 5 next to
    // it would fall on x = 2 and is cut off.
    ASSERT_EQ(0, PutMaskBytesUnlocked(1, 1, buffer, 4, 3, 2, bytes, 2));
    EXPECT_EQ(0, buffer[1 * 4 + 1]);
    EXPECT_EQ(0, buffer[1 * 4 + 2]) << "clipped";
    // From the corner, the clip keeps two columns of both rows: 0, 5 and 6, 7.
    ASSERT_EQ(0, PutMaskBytesUnlocked(0, 0, buffer, 4, 3, 2, bytes, 2));
    EXPECT_EQ(5, buffer[1]);
    EXPECT_EQ(7, buffer[4 + 1]);
}

TEST_F(MaskTest, ReadingTheScreenNeedsTheClippedSize)
{
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) Put(x, y, (uint8_t)(10 * y + x));
    int five = NewMaskUnlocked(5, 5), three = NewMaskUnlocked(3, 3);
    // The 5 x 5 rectangle loses two columns and two rows off the screen. The mask must have the
    // size that is left, 3 x 3, and not the size asked for.
    EXPECT_EQ(-1, ReadMaskFromScreenUnlocked(-2, -2, 3, 3, five)) << "clipped to 3 x 3";
    SetDrawClipRectUnlocked(100, 100, 200, 200);
    ASSERT_EQ(0, ReadMaskFromScreenUnlocked(-2, -2, 3, 3, three)) << "the clip rectangle plays no part";
    MaskRecord *m = FindMaskRecord(three);
    // Mask pixel (1, 2) is screen pixel (1, 2), because the clipped rectangle starts at the
    // screen's corner: 10 * 2 + 1 = 21.
    EXPECT_EQ(21, m->Data[2 * m->Pitch + 1]);
    EXPECT_EQ(-1, ReadMaskFromScreenUnlocked(700, 0, 710, 5, three)) << "nothing left";
    EXPECT_EQ(-1, ReadMaskFromScreenUnlocked(0, 0, 3, 3, three + 1));
}

// A top-down DIB section of the bit depth; pixel (x, y) has first byte 16 * y + x + 1 and the
// others 0xEE.
HBITMAP MakeSection(int bits, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so memory row y is the picture's row y.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = (WORD)bits;
    void *pixels = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &pixels, NULL, 0);
    // Below 8 bits a pixel has no byte of its own to fill, so the section is returned as it was
    // made.
    if (!bitmap || bits < 8) return bitmap;
    // DIB rows are padded to four bytes: 6 pixels of 24 bits take 18 bytes and the row 20.
    int bytes = bits / 8, row = (width * bits + 31) / 32 * 4;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *p = (uint8_t *)pixels + y * row + x * bytes;
            memset(p, 0xEE, bytes);
            p[0] = (uint8_t)(16 * y + x + 1);
        }
    return bitmap;
}

TEST_F(MaskTest, BitmapsGiveTheFirstByteOfEachPixelWhenTheyHoldTheRectangle)
{
    int mask = NewMaskUnlocked(3, 2);
    MaskRecord *m = FindMaskRecord(mask);
    for (int bits : {8, 16, 24, 32}) {
        HBITMAP bitmap = MakeSection(bits, 6, 4);
        ASSERT_NE(nullptr, bitmap);
        // The mask is 3 x 2, so it takes x 2 to 4 and y 1 to 2. Its first pixel is (2, 1) with 19
        // and its last (4, 2) with 37. A byte other than a pixel's first would read 0xEE.
        ASSERT_EQ(0, PutMaskFromBitmapUnlocked(bitmap, 2, 1, mask)) << bits;
        EXPECT_EQ(16 * 1 + 2 + 1, m->Data[0]) << bits;
        EXPECT_EQ(16 * 2 + 4 + 1, m->Data[m->Pitch + 2]) << bits;
        // 3 + 3 and 2 + 2 meet the 6 x 4 bitmap exactly. One more column or row, as in the next
        // two calls, is refused, and nothing is clipped to fit.
        EXPECT_EQ(0, PutMaskFromBitmapUnlocked(bitmap, 3, 2, mask)) << "exactly to the corner";
        EXPECT_EQ(-1, PutMaskFromBitmapUnlocked(bitmap, 4, 0, mask)) << "too far right";
        EXPECT_EQ(-1, PutMaskFromBitmapUnlocked(bitmap, 0, 3, mask)) << "too far down";
        EXPECT_EQ(-1, PutMaskFromBitmapUnlocked(bitmap, -1, 0, mask));
        DeleteObject(bitmap);
    }
    HBITMAP mono = MakeSection(1, 64, 4);
    EXPECT_EQ(-1, PutMaskFromBitmapUnlocked(mono, 0, 0, mask)) << "1 bit per pixel";
    DeleteObject(mono);
    HDC screen = GetDC(NULL);
    // This makes a device-dependent bitmap, which has no pixel memory that a program can read
    // directly.
    HBITMAP device = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(NULL, screen);
    EXPECT_EQ(-1, PutMaskFromBitmapUnlocked(device, 0, 0, mask)) << "no DIB section";
    DeleteObject(device);
    EXPECT_EQ(-1, PutMaskFromBitmapUnlocked(NULL, 0, 0, mask));
}

// A different value for each pixel of the 8 x 6 file, 0 to 47, in the low byte, which is the blue
// one.
uint32_t Stripes(int x, int y) { return (uint32_t)((y * 8 + x) & 0xFF); }

// A program's own DIB section, bottom-up (positive height, CreateDIBSection's default) or
// top-down, of `bits` per pixel: the picture's row y (from the top) holds 255 in its first byte
// at y == 0 (and at the last row too with sameEnds) and 16 * y + x elsewhere. An 8-bit section
// has a grey palette, so that the system's account of a pixel's colour gives its index.
HBITMAP MakeProgramSection(int bits, int width, int height, bool bottomUp, bool sameEnds = false)
{
    // BITMAPINFO has room for a single palette entry, so the header is followed here by all 256
    // that an 8-bit section reads.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[256];
    } info = {};
    info.h.biSize = sizeof(info.h);
    info.h.biWidth = width;
    info.h.biHeight = bottomUp ? height : -height;
    info.h.biPlanes = 1;
    info.h.biBitCount = (WORD)bits;
    for (int i = 0; i < 256; i++) info.colors[i] = {(BYTE)i, (BYTE)i, (BYTE)i, 0};
    if (bits == 8) info.h.biClrUsed = 256;
    void *pixels = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &pixels, NULL, 0);
    if (!bitmap) return NULL;
    int bytes = bits / 8, row = (width * bits + 31) / 32 * 4;
    for (int y = 0; y < height; y++) {
        // Memory row of the picture's row y.
        uint8_t *line = (uint8_t *)pixels + (size_t)(bottomUp ? height - 1 - y : y) * row;
        for (int x = 0; x < width; x++) {
            // In a 4 x 4 section row 1 holds 16 to 19 and row 2 holds 32 to 35. With sameEnds,
            // rows 0 and 3 are both 255, and a flipped picture shows in the middle rows alone.
            uint8_t v = y == 0 || (sameEnds && y == height - 1) ? 255 : (uint8_t)(16 * y + x);
            memset(line + x * bytes, 0, bytes);
            line[x * bytes] = v;  // the blue byte of a 24- or 32-bit pixel
        }
    }
    return bitmap;
}

// The picture's first byte of pixel (x, y) as the system draws it: the blue of its colour.
int SystemFirstByte(HBITMAP bitmap, int x, int y)
{
    // GDI counts y from the picture's top whichever way the rows are stored, so this answer does
    // not depend on the code under test. It fits 8-bit grey, 24-bit and 32-bit sections, where
    // blue equals the first byte; a 16-bit pixel has fewer than 8 bits of blue.
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF c = GetPixel(dc, x, y);
    // The bitmap must leave the DC before the DC is deleted, and before the caller deletes the
    // bitmap or selects it again.
    SelectObject(dc, old);
    DeleteDC(dc);
    return GetBValue(c);
}

TEST_F(MaskTest, ABitmapsRowsAreTakenInThePicturesOwnOrder)
{
    struct Case {
        int bits;
        bool bottomUp;
        int x, y;       // where the mask is taken from
        bool sameEnds;  // the top and bottom rows alike: the rows between tell the order
    } cases[] = {
        {8, true, 0, 0, false},  {8, false, 0, 0, false}, {24, true, 0, 0, false}, {32, true, 0, 0, false},
        {24, false, 0, 0, false}, {8, true, 1, 1, false},  {32, true, 2, 1, false}, {24, true, 0, 1, true},
        {8, false, 1, 0, true},  {32, true, 0, 0, true},
    };
    for (const Case &c : cases) {
        HBITMAP bitmap = MakeProgramSection(c.bits, 4, 4, c.bottomUp, c.sameEnds);
        ASSERT_NE(nullptr, bitmap);
        // 2 x 3 from a 4 x 4 picture leaves room to start at x 0 to 2 and y 0 or 1, which the
        // cases keep to.
        int mask = NewMask(2, 3);
        ASSERT_NE(-1, mask);
        ASSERT_EQ(0, PutMaskFromBitmap(bitmap, c.x, c.y, mask));
        MaskRecord *m = FindMaskRecord(mask);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 2; x++)
                EXPECT_EQ(SystemFirstByte(bitmap, c.x + x, c.y + y), m->Data[(size_t)y * m->Pitch + x])
                    << c.bits << "-bit " << (c.bottomUp ? "bottom-up" : "top-down") << " from (" << c.x << ", "
                    << c.y << ")" << (c.sameEnds ? ", top and bottom rows alike" : "") << ": mask pixel (" << x
                    << ", " << y << ")";
        // A check against the known contents, independent of GetPixel. It holds just for masks
        // taken from the picture's corner.
        if (c.x == 0 && c.y == 0) {
            EXPECT_EQ(255, m->Data[0]) << "the picture's top row is 255";
        }
        FreeMask(mask);
        DeleteObject(bitmap);
    }
}

TEST_F(MaskTest, MaskFilesAndDividedMaskFiles)
{
    ASSERT_TRUE(WriteBmp24(File("m24.bmp"), 8, 6, Stripes));

    int m24 = ReadMaskFileUnlocked(File("m24.bmp").c_str());
    ASSERT_NE(-1, m24);
    int w, h;
    QueryMaskSizeUnlocked(&w, &h, m24);
    EXPECT_EQ(8, w);
    EXPECT_EQ(6, h);
    // The index uses 8 as the pitch, which suits a mask eight pixels wide. The value is 4 * 8 + 5
    // = 37.
    EXPECT_EQ(Stripes(5, 4) & 0xFF, FindMaskRecord(m24)->Data[4 * 8 + 5]) << "the blue byte";
    EXPECT_EQ(-1, ReadMaskFileUnlocked(File("missing.bmp").c_str()));

    int handles[6];
    // Five cells of 2 x 3 pixels from a grid three across and two down; the count may be less than
    // the grid holds. Cell 4 is in column 1 of row 1, so it starts at pixel (2, 3), whose value is
    // 26.
    ASSERT_EQ(0, ReadDivMaskFileUnlocked(File("m24.bmp").c_str(), 5, 3, 2, 2, 3, handles));
    MaskRecord *cell4 = FindMaskRecord(handles[4]);
    ASSERT_NE(nullptr, cell4);
    EXPECT_EQ(Stripes(2, 3), cell4->Data[0]) << "second row, second column";
    // Refused in turn for more cells than the 3 x 2 grid has, for two cells of 5 pixels across a
    // width of 8, for two cells of 4 pixels down a height of 6, and for a count of zero.
    const int refused[][5] = {{7, 3, 2, 2, 3}, {4, 2, 2, 5, 3}, {2, 1, 2, 2, 4}, {0, 1, 1, 1, 1}};
    for (auto &r : refused) {
        for (int &handle : handles) handle = 77;
        EXPECT_EQ(-1, ReadDivMaskFileUnlocked(File("m24.bmp").c_str(), r[0], r[1], r[2], r[3], r[4], handles))
            << r[0] << " cells " << r[1] << "x" << r[2];
        for (int i = 0; i < r[0]; i++) EXPECT_EQ(0, handles[i]) << "every handle 0";
    }
    EXPECT_EQ(-1, ReadDivMaskFileUnlocked(File("m24.bmp").c_str(), 2, 2, 1, 1, 1, NULL));
}

// The two passes on memory-image screens: the target is copied in, the draw goes into the mask
// screen's image, and only the open, non-key pixels come back.
TEST_F(MaskTest, MaskedPassesLetDrawingThroughOnlyWhereTheMaskIsOpen)
{
    ASSERT_EQ(0, StartMaskScreenUnlocked());
    MEMIMG *image = QueryMaskMemImgUnlocked();
    ASSERT_EQ(MEMIMG_KIND_16, image->Kind);
    std::vector<uint16_t> pixels(640 * 480, 0x1234);
    GraphImage target = {};
    // The target takes the mask image's own colour format, so pixels pass between the two without
    // conversion.
    target.ColorFormat = *image->ColorFormat;
    target.Width = 640;
    target.Height = 480;
    target.Pitch = 640 * 2;
    target.Pixels = pixels.data();
    MaskDrawTarget t = {};
    t.Image = &target;
    // Closes every third pixel of row 10; the rest of the screen stays open.
    for (int x = 0; x < 640; x++) Put(x, 10, (uint8_t)(x % 3 == 0 ? 200 : 0));
    for (int reverse = 0; reverse < 2; reverse++) {
        // The pass before has written into the target, so it is refilled for the reversed one.
        std::fill(pixels.begin(), pixels.end(), 0x1234);
        SetMaskReverseUnlocked(reverse);
        // Reaches past both sides of the 640-pixel screen, so both passes have to clip it.
        RECT rect = {-5, 10, 700, 11};
        BeginMaskedDraw(&rect, &t);
        EXPECT_EQ(0x1234, ((uint16_t *)image->Pixels)[10 * image->Pitch / 2 + 7]) << "the target copied in";
        int row[4] = {0, 10, 640, 11};
        // Draws over the whole row, closed pixels included: the drawing itself is not masked, and
        // EndMaskedDraw decides what comes back.
        FillRawMemImg(image, row, 0xBEEF);
        ((uint16_t *)image->Pixels)[10 * image->Pitch / 2 + 1] = 0;  // a drawn pixel of the key colour
        EndMaskedDraw(&rect, &t);
        for (int x = 0; x < 640; x++) {
            // Pixel 1 is open without reverse but was given the key colour 0, so it keeps the
            // target's 0x1234. With reverse it is closed anyway.
            bool open = (x % 3 != 0) != (reverse == 1);
            uint16_t expected = open && x != 1 ? 0xBEEF : 0x1234;
            ASSERT_EQ(expected, pixels[10 * 640 + x]) << x << " reverse " << reverse;
        }
        EXPECT_EQ(0x1234, pixels[11 * 640]) << "outside the rectangle";
    }
}

}  // namespace
