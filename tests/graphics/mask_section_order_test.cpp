// Masks from a program's bottom-up DIB sections whose top and bottom rows differ only outside the
// byte the mask takes (the fourth byte of a 32-bit pixel), and from 16-bit sections.
#include "graph_fixture.h"

#include <stdint.h>
#include <string.h>

#include "core/engine.h"
#include "ddraw/display_state.h"
#include "graphics/mask.h"

namespace {

struct MaskSectionOrderTest : GraphSystemTest {
    void SetUp() override
    {
        GraphSystemTest::SetUp();
        DisplayState.MemImgScreenMode = 1;
        DisplayState.DisplayColorBits = 16;
        DisplayState.ScreenModeSettings.RequestedColorBits = 16;
    }
    void TearDown() override
    {
        GraphSystemTest::TearDown();
        ResetDisplayState();
    }
};

// A bottom-up section of 4 x 4 pixels; first(y, x) is the first byte of the picture's pixel, and
// fourth(y) the fourth byte of a 32-bit pixel in the picture's row y.
HBITMAP MakeSection(int bits, uint8_t (*first)(int x, int y), uint8_t (*fourth)(int y))
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = (WORD)bits;
    void *pixels = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &pixels, NULL, 0);
    if (!bitmap) return NULL;
    int bytes = bits / 8, stride = (4 * bits + 31) / 32 * 4;
    for (int y = 0; y < 4; y++) {
        uint8_t *line = (uint8_t *)pixels + (size_t)(3 - y) * stride;
        for (int x = 0; x < 4; x++) {
            memset(line + x * bytes, 0, bytes);
            line[x * bytes] = first(x, y);
            if (bits == 32) line[x * bytes + 3] = fourth(y);
        }
    }
    return bitmap;
}

uint8_t EndsAlike(int x, int y) { return y == 0 || y == 3 ? 200 : (uint8_t)(16 * y + x); }
uint8_t TopMarked(int y) { return y == 0 ? 0x80 : 0; }
uint8_t BottomMarked(int y) { return y == 3 ? 0x80 : 0; }
uint8_t NoMark(int) { return 0; }
uint8_t Rows(int x, int y) { return (uint8_t)(8 * y + 2 * x); }

}  // namespace

TEST_F(MaskSectionOrderTest, RowsComeInThePicturesOrderWhateverTheOtherBytesHold)
{
    struct Case {
        const char *what;
        int bits;
        uint8_t (*first)(int, int);
        uint8_t (*fourth)(int);
    } cases[] = {
        {"32-bit, the top row's fourth bytes set", 32, EndsAlike, TopMarked},
        {"32-bit, the bottom row's fourth bytes set", 32, EndsAlike, BottomMarked},
        {"16-bit rows", 16, Rows, NoMark},
        {"24-bit rows", 24, Rows, NoMark},
    };
    for (const Case &c : cases) {
        HBITMAP bitmap = MakeSection(c.bits, c.first, c.fourth);
        ASSERT_NE(nullptr, bitmap) << c.what;
        int mask = NewMask(4, 4);
        ASSERT_NE(-1, mask);
        ASSERT_EQ(0, PutMaskFromBitmap(bitmap, 0, 0, mask)) << c.what;
        MaskRecord *m = FindMaskRecord(mask);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(c.first(x, y), m->Data[(size_t)y * m->Pitch + x]) << c.what << ": (" << x << ", " << y << ")";
        FreeMask(mask);
        DeleteObject(bitmap);
    }
}
