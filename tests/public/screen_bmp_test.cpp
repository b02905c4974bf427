// The BMP writer of screen saving: header fields, row padding, channel widening, the 8-bit
// palette, and replacing a file only once the new one is complete.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include "../support/bmp_writer.h"
#include "core/log_capture.h"
#include "ddraw/screen_bmp.h"
#include "image/color_format.h"

// Saves small pixel arrays through WriteScreenBmpFile, reads the file back as raw bytes and
// compares them at fixed BMP offsets. U16 and U32 decode the little-endian header fields without
// bounds checks, so the tests assert the file's size before indexing into it. The fixture supplies
// the source pixel formats and a log capture, and the tests share one output name that is deleted
// after each of them.
static uint32_t U32(const std::vector<uint8_t> &b, size_t at)
{
    // The top byte is cast before its shift because a value of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
static uint16_t U16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b[at] | (b[at + 1] << 8)); }

struct ScreenBmpTest : ::testing::Test {
    LogCapture Log;
    ImageColorFormat Xrgb = {}, Rgb565 = {}, Pal8 = {};
    void SetUp() override
    {
        SetXrgb8888ColorFormat(&Xrgb);
        MakeColorFormat(&Rgb565, 16, 0xF800, 0x07E0, 0x001F, 0);
        SetPalette8ColorFormat(&Pal8);
    }
    // Runs after a failed ASSERT too, so a leftover file cannot reach the next test.
    void TearDown() override { DeleteFileA("shot.bmp"); }
};

TEST_F(ScreenBmpTest, FileSizesAndRowPaddingFollowTheWidth)
{
    // The file size is 54 header bytes plus rowBytes times height, with rows rounded up to a
    // multiple of 4. Width 5 needs 15 bytes, padded to 16, and three rows give 48.
    struct Case {
        int width, height, rowBytes;
        uint32_t fileSize;
    } cases[] = {{1, 1, 4, 58}, {3, 2, 12, 54 + 24}, {4, 1, 12, 66}, {5, 3, 16, 54 + 48}};
    std::vector<uint32_t> pixels(5 * 3, 0x00112233);
    for (const Case &c : cases) {
        ASSERT_EQ(0, WriteScreenBmpFile("shot.bmp", (const unsigned char *)pixels.data(), c.width * 4, c.width,
                                        c.height, &Xrgb, nullptr));
        std::vector<uint8_t> b = ReadBytes("shot.bmp");
        ASSERT_EQ(c.fileSize, b.size()) << "width " << c.width;
        EXPECT_EQ(0x4D42, U16(b, 0));
        EXPECT_EQ(c.fileSize, U32(b, 2));
        EXPECT_EQ(0u, U32(b, 6));
        EXPECT_EQ(54u, U32(b, 10));
        EXPECT_EQ(40u, U32(b, 14));
        EXPECT_EQ((uint32_t)c.width, U32(b, 18));
        EXPECT_EQ((uint32_t)c.height, U32(b, 22));
        EXPECT_EQ(1, U16(b, 26));
        EXPECT_EQ(24, U16(b, 28));
        for (int at = 30; at < 54; at++) EXPECT_EQ(0, b[at]) << "byte " << at;
        EXPECT_EQ(c.rowBytes, BmpRowBytes(c.width, 24));
        // Blue, green, red, then zero padding.
        EXPECT_EQ(0x33, b[54]);
        EXPECT_EQ(0x22, b[55]);
        EXPECT_EQ(0x11, b[56]);
        for (int at = c.width * 3; at < c.rowBytes; at++) EXPECT_EQ(0, b[54 + at]);
    }
}

TEST_F(ScreenBmpTest, RowsAreStoredBottomUpAnd565IsWidened)
{
    // Two rows: white on top, pure red below.
    uint16_t rows[2][2] = {{0xFFFF, 0xFFFF}, {0xF800, 0xF800}};
    ASSERT_EQ(0, WriteScreenBmpFile("shot.bmp", (const unsigned char *)rows, 4, 2, 2, &Rgb565, nullptr));
    std::vector<uint8_t> b = ReadBytes("shot.bmp");
    // Two pixels take 6 bytes, padded to 8, so the second stored row starts at 54 + 8 = 62.
    ASSERT_EQ(54u + 2 * 8, b.size());
    // First stored row is the bottom one (red).
    EXPECT_EQ(0, b[54]);
    EXPECT_EQ(0, b[55]);
    // Widening shifts without filling the low bits: red 31 << 3 is 248, and green 63 << 2 is 252,
    // so white stays below 255.
    EXPECT_EQ(248, b[56]);
    // Then white as 248, 252, 248.
    EXPECT_EQ(248, b[62]);
    EXPECT_EQ(252, b[63]);
    EXPECT_EQ(248, b[64]);
}

TEST_F(ScreenBmpTest, EightBitFilesCarryThePalette)
{
    PALETTEENTRY palette[256] = {};
    palette[7] = {10, 20, 30, 0};
    uint8_t rows[1][3] = {{7, 0, 7}};
    ASSERT_EQ(0, WriteScreenBmpFile("shot.bmp", rows[0], 3, 3, 1, &Pal8, palette));
    std::vector<uint8_t> b = ReadBytes("shot.bmp");
    // Pixels start after 256 palette entries of 4 bytes: 54 + 1024 = 1078. The 3-byte row is
    // padded to 4.
    ASSERT_EQ(1078u + 4, b.size());
    EXPECT_EQ(1078u, U32(b, 10));
    EXPECT_EQ(8, U16(b, 28));
    // PALETTEENTRY holds red first but the file stores blue first, so 10, 20, 30 reads back as 30,
    // 20, 10.
    EXPECT_EQ(30, b[54 + 7 * 4]);
    EXPECT_EQ(20, b[54 + 7 * 4 + 1]);
    EXPECT_EQ(10, b[54 + 7 * 4 + 2]);
    EXPECT_EQ(7, b[1078]);
    EXPECT_EQ(0, b[1079]);
    EXPECT_EQ(7, b[1080]);
    EXPECT_EQ(0, b[1081]);
}

TEST_F(ScreenBmpTest, AFailedSaveKeepsTheOldFile)
{
    uint32_t pixel = 0x00FFFFFF;
    ASSERT_EQ(0, WriteScreenBmpFile("shot.bmp", (const unsigned char *)&pixel, 4, 1, 1, &Xrgb, nullptr));
    // A directory where the temporary file would go makes the new file impossible to create.
    ASSERT_TRUE(CreateDirectoryA("shot.bmp.tmp", nullptr));
    uint32_t wide[4] = {};
    // This image would make a 66-byte file against the old 58, so the size alone shows which one
    // is on disk.
    EXPECT_EQ(-1, WriteScreenBmpFile("shot.bmp", (const unsigned char *)wide, 16, 4, 1, &Xrgb, nullptr));
    // The directory must go before the next save, which needs that name for its temporary file.
    RemoveDirectoryA("shot.bmp.tmp");
    EXPECT_EQ(58u, ReadBytes("shot.bmp").size()) << "the old file is still whole";
    EXPECT_NE(std::string::npos, Log.Read().find("ＢＭＰセーブ用ファイル"));
    // An existing file is replaced by a complete new one.
    EXPECT_EQ(0, WriteScreenBmpFile("shot.bmp", (const unsigned char *)wide, 16, 4, 1, &Xrgb, nullptr));
    EXPECT_EQ(66u, ReadBytes("shot.bmp").size());
    // Other depths write nothing.
    ImageColorFormat rgb24 = {};
    SetRgb888ColorFormat(&rgb24);
    EXPECT_EQ(-1, WriteScreenBmpFile("other.bmp", (const unsigned char *)wide, 16, 1, 1, &rgb24, nullptr));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("other.bmp"));
}
