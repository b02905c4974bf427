// Window shapes made from pixels and from image files (no window needed).
#include "core/api_lock.h"
#include "core/main_window.h"
#include "core/window_region.h"
#include "core/window_state.h"
#include "support/bmp_writer.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

namespace {

// The region of rows of runs, built one rectangle at a time.
HRGN RegionOfMask(const char *const *rows, int height)
{
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; rows[y][x]; x++) {
            if (rows[y][x] != '#') continue;
            HRGN one = CreateRectRgn(x, y, x + 1, y + 1);
            CombineRgn(all, all, one, RGN_OR);
            DeleteObject(one);
        }
    return all;
}

std::string TempPath(const char *name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "kzrgn_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

RECT BoxOf(HRGN region)
{
    RECT box = {};
    GetRgnBox(region, &box);
    return box;
}

const char *const Shape[] = {
    "#..##.",
    "......",
    "######",
    ".#.#.#",
};

class WindowRegionTest : public ::testing::Test {
protected:
    void TearDown() override { ApplyWindowRegionFile(NULL); }
};

TEST_F(WindowRegionTest, OpaquePixelsMakeTheShapeForEachPixelSize)
{
    const int width = 6, height = 4;
    HRGN expected = RegionOfMask(Shape, height);
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    for (int bytes = 1; bytes <= 5; bytes++) {
        for (int lit = 0; lit < bytes; lit++) {
            // Only one byte of each opaque pixel is non-zero, and the row padding is not zero:
            // every byte of a pixel counts and nothing past the row's pixels does.
            int pitch = width * bytes + 3;
            std::vector<unsigned char> pixels((size_t)pitch * height, 0);
            for (int y = 0; y < height; y++) {
                for (int pad = width * bytes; pad < pitch; pad++) pixels[(size_t)y * pitch + pad] = 0xFF;
                for (int x = 0; x < width; x++)
                    if (Shape[y][x] == '#') pixels[(size_t)y * pitch + x * bytes + lit] = 0x01;
            }
            HRGN got = BuildRegionFromImage(width, height, pixels.data(), pitch, bytes);
            ASSERT_NE(nullptr, got);
            HRGN want = bytes <= 4 ? expected : empty;
            EXPECT_TRUE(EqualRgn(got, want)) << "bytes per pixel " << bytes << ", non-zero byte " << lit;
            DeleteObject(got);
        }
    }
    DeleteObject(expected);
    DeleteObject(empty);
}

TEST_F(WindowRegionTest, LargeImagesAndNothingToDrawStillGiveARegion)
{
    // More runs than one batch of rectangles: alternate pixels on every row.
    const int width = 1000, height = 30;
    std::vector<unsigned char> pixels((size_t)width * height, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x += 2) pixels[(size_t)y * width + x] = 1;
    HRGN got = BuildRegionFromImage(width, height, pixels.data(), width, 1);
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    int kind = CombineRgn(probe, got, NULL, RGN_COPY);
    EXPECT_EQ(COMPLEXREGION, kind);
    EXPECT_TRUE(PtInRegion(got, 998, 29));
    EXPECT_FALSE(PtInRegion(got, 999, 29));
    DWORD bytes = GetRegionData(got, 0, NULL);
    std::vector<char> data(bytes);
    GetRegionData(got, bytes, (RGNDATA *)data.data());
    // Equal rows merge into one band: one rectangle per column of runs.
    EXPECT_EQ((DWORD)(width / 2), ((RGNDATA *)data.data())->rdh.nCount);
    DeleteObject(probe);
    DeleteObject(got);

    for (const void *p : {(const void *)NULL, (const void *)pixels.data()}) {
        HRGN none = BuildRegionFromImage(p ? 0 : 10, 10, p, 10, 1);
        ASSERT_NE(nullptr, none);
        RECT box = BoxOf(none);
        EXPECT_TRUE(IsRectEmpty(&box));
        DeleteObject(none);
    }
}

uint32_t SquarePixel(int x, int y)
{
    // Non-black only inside the square; a pixel with just its blue byte set counts too.
    if (x >= 3 && x < 7 && y >= 2 && y < 6) return x == 3 ? 0x000001 : 0x804020;
    return 0;
}

TEST_F(WindowRegionTest, A24BitFileGivesTheRegionOfItsSquare)
{
    std::string path = TempPath("square.bmp");
    ASSERT_TRUE(WriteBmp24(path, 10, 9, SquarePixel));
    ASSERT_EQ(0, ApplyWindowRegionFile(path.c_str()));
    EXPECT_EQ(1, HasWindowRegion());
    HRGN square = CreateRectRgn(3, 2, 7, 6);
    EXPECT_TRUE(EqualRgn(WndSettings.WindowRegion, square));
    DeleteObject(square);

    EXPECT_EQ(0, ApplyWindowRegionFile(NULL));
    EXPECT_EQ(0, HasWindowRegion());
    EXPECT_EQ(0, ApplyWindowRegionFile(NULL)) << "no region: nothing to do";
    DeleteFileA(path.c_str());
}

TEST_F(WindowRegionTest, AnIndexedFileIsShapedByItsIndexes)
{
    // An 8-bit picture is read as one: its pixels are palette indexes, and index 0 is the one left
    // out, whatever colours the entries hold (entries 0 and 1 are both black here).
    std::string path = TempPath("indexed.bmp");
    std::vector<uint8_t> indices = {0, 1, 1, 0, 2, 0, 0, 0};
    ASSERT_TRUE(WriteBmp8(path, 4, 2, {0x000000, 0x000000, 0xFFFFFF}, indices));
    ASSERT_EQ(0, ApplyWindowRegionFile(path.c_str()));
    HRGN want = CreateRectRgn(1, 0, 3, 1), below = CreateRectRgn(0, 1, 1, 2);
    CombineRgn(want, want, below, RGN_OR);
    DeleteObject(below);
    EXPECT_TRUE(EqualRgn(WndSettings.WindowRegion, want));
    DeleteObject(want);
    DeleteFileA(path.c_str());
}

TEST_F(WindowRegionTest, FilesThatAreNoImageFailAndKeepTheRegion)
{
    std::string good = TempPath("keep.bmp");
    ASSERT_TRUE(WriteBmp24(good, 10, 9, SquarePixel));
    ASSERT_EQ(0, ApplyWindowRegionFile(good.c_str()));
    HRGN before = WndSettings.WindowRegion;

    std::string bad = TempPath("bad.bmp");
    const std::vector<std::vector<uint8_t>> cases = {
        {}, {'B', 'M'}, std::vector<uint8_t>(100, 0x41),
    };
    for (size_t i = 0; i < cases.size(); i++) {
        ASSERT_TRUE(WriteBytes(bad, cases[i]));
        EXPECT_EQ(-1, ApplyWindowRegionFile(bad.c_str())) << "case " << i;
        EXPECT_EQ(before, WndSettings.WindowRegion) << "case " << i;
    }
    EXPECT_EQ(-1, ApplyWindowRegionFile(TempPath("missing.bmp").c_str()));
    DeleteFileA(bad.c_str());
    DeleteFileA(good.c_str());
}

}
