// Filling divided cells from one image with a cell size that does not fit the image: the call is
// refused with -1 and the cells keep what a fitting call put there, in every screen model.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "support/engine_internal.h"
#include "d3d/d3d_api.h"
#include "graphics/graph_table.h"
#include "support/graph_pixels.h"
#include "support/image_at_page_end.h"

namespace div_cells {

// Memory-image screens (the engine without Direct3D); DirectDraw-surface screens, with Direct3D
// running, and 2-D cells (DirectDraw surfaces); the same with texture cells.
enum Model { MemoryImages, SurfaceCells, TextureCells };

inline const char *ModelName(Model m)
{
    return m == MemoryImages ? "memory-image screens" : m == SurfaceCells ? "2-D cells on DirectDraw surfaces" : "texture cells";
}

// The settings a start reads: both outlive the engine.
inline void ChooseModel(Model m)
{
    SetUseMemImgScreen(m == MemoryImages ? 1 : 0);
    SetNotUseD3D(m == MemoryImages ? 1 : 0);
}

// A 32 x 16 picture of four 8-pixel columns in their own colours, each column's last pixel
// column grey: a cell of 8 x 16 at column c shows colour c from its left edge to x = 6.
const uint32_t Palette[4] = {0xF00000, 0x00F000, 0x0000F0, 0xF0F000};
inline uint32_t PictureAt(int x, int) { return x % 8 == 7 ? 0x808080 : Palette[x / 8]; }

inline bool Near16(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > 16 || d < -16) return false;
    }
    return true;
}

// Cell i holds picture column i at its corners.
inline void ExpectCellsHoldThePicture(const int *cells, const char *what)
{
    ApiLockScope lock;
    for (int i = 0; i < 4; i++)
        for (const POINT &p : {POINT{0, 0}, POINT{6, 15}, POINT{7, 0}, POINT{7, 15}}) {
            uint32_t got = GraphPixelRGB(cells[i], p.x, p.y), want = PictureAt(8 * i + p.x, p.y);
            EXPECT_TRUE(Near16(want, got)) << what << ": cell " << i << " at " << p.x << "," << p.y << " holds "
                                           << std::hex << got << ", expected " << want;
        }
}

// Bad grids: the cell's source place past the int range, a huge or negative cell, and a grid one
// pixel wider or taller than the picture, each plain and mirrored.
struct BadGrid {
    const char *Name;
    int Count, XNum, YNum, CellWidth, CellHeight, Turn;
};
const BadGrid BadGrids[] = {
    {"huge cell width", 4, 4, 1, 0x40000000, 16, 0},
    {"huge cell width, mirrored", 4, 4, 1, 0x40000000, 16, 1},
    {"cell width at the int range's end", 4, 4, 1, INT_MAX, 16, 0},
    {"huge cell height", 4, 4, 1, 8, 0x40000000, 0},
    {"huge cell height, two rows", 4, 2, 2, 8, 0x40000000, 0},
    {"negative cell width", 4, 4, 1, -8, 16, 0},
    {"negative cell width, mirrored", 4, 4, 1, -8, 16, 1},
    {"negative cell height", 4, 4, 1, 8, -16, 0},
    {"cells wider than a quarter of the picture", 4, 4, 1, 9, 16, 0},
    {"cells wider than a quarter of the picture, mirrored", 4, 4, 1, 9, 16, 1},
    {"three cells ending one pixel past the picture", 3, 3, 1, 11, 16, 0},
    {"cells one pixel taller than the picture", 4, 4, 1, 8, 17, 0},
    {"a second row ending one pixel past the picture", 4, 2, 2, 8, 9, 0},
    {"three cells ending one pixel past the picture, mirrored", 3, 3, 1, 11, 16, 1},
    // A last row that is not full still takes the rows below the others.
    {"five cells of four to a row: the fifth below the picture", 5, 4, 2, 8, 16, 0},
    {"five cells of four to a row: the fifth below the picture, mirrored", 5, 4, 2, 8, 16, 1},
    {"nine cells of four to a row: a third row past the picture", 9, 4, 3, 8, 6, 0},
};
// Handles enough for the largest bad grid: the copy refuses a grid before it reads a cell's place.
const int CellHandles = 9;

// Four 8 x 16 cells in the chosen model, filled through the public call from a picture that ends
// at an unreadable page and from a DIB section; every bad grid then returns -1, changes no cell
// and reads nothing past the picture.
inline void CheckDividedCellCopies(Model model)
{
    SetUseTextureGraphs(model == TextureCells ? 1 : 0);
    int cells[CellHandles];
    for (int &c : cells) c = CreateEmptyGraph(8, 16);
    for (int c : cells) ASSERT_GT(c, 0);
    {
        ApiLockScope lock;
        int texture = model == TextureCells ? 1 : 0;
        for (int c : cells) ASSERT_EQ(texture, FindGraphRecordUnlocked(c)->Flags.TextureFlag) << "the cell kind";
    }

    ImageAtPageEnd picture(32, 16, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) ((uint32_t *)picture.Image.Pixels)[y * 32 + x] = PictureAt(x, y);
    // The grid that fits ends at the picture's last byte.
    ASSERT_EQ(0, BltBmpToDivGraph(NULL, NULL, NULL, "", 0, &picture.Image, NULL, 4, 4, 1, 8, 16, cells, 0));
    ExpectCellsHoldThePicture(cells, "a fitting grid");
    for (const BadGrid &b : BadGrids) {
        SCOPED_TRACE(b.Name);
        EXPECT_EQ(-1, BltBmpToDivGraph(NULL, NULL, NULL, "", 0, &picture.Image, NULL, b.Count, b.XNum, b.YNum, b.CellWidth,
                                       b.CellHeight, cells, b.Turn));
    }
    ExpectCellsHoldThePicture(cells, "after the bad grids from a picture");
    // One graph filled from a place at the int range's ends: the picture lies wholly outside the
    // cell's rectangle there, so nothing is copied (0 or -1) and nothing past the picture read.
    const int farPlaces[][2] = {{INT_MIN, 0}, {INT_MIN + 1, 0}, {0, INT_MIN}, {INT_MAX, 0}, {INT_MAX - 7, 0}, {0, INT_MAX}};
    for (const auto &at : farPlaces) {
        SCOPED_TRACE(testing::Message() << "one graph from " << at[0] << "," << at[1]);
        int r = BltImageToGraph(NULL, NULL, NULL, "", 0, &picture.Image, NULL, at[0], at[1], cells[1], 0);
        EXPECT_TRUE(r == 0 || r == -1) << r;
    }
    ExpectCellsHoldThePicture(cells, "after the far places");

    // The same picture as a top-down DIB section.
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    ASSERT_NE(nullptr, dib);
    memcpy(bits, picture.Image.Pixels, 32 * 16 * 4);
    const ImageColorFormat *format = &picture.Image.ColorFormat;
    ASSERT_EQ(0, BltDibToDivGraph(format, dib, NULL, "", 4, 4, 1, 8, 16, cells, 0));
    ExpectCellsHoldThePicture(cells, "a fitting grid from a DIB");
    {
        ApiLockScope lock;
        for (int c : cells) FillGraphColorUnlocked(c, 0, 0, 0, 255);
    }
    ASSERT_EQ(0, BltDibToDivGraph(format, dib, NULL, "", 4, 4, 1, 8, 16, cells, 0));
    for (const BadGrid &b : BadGrids) {
        SCOPED_TRACE(b.Name);
        EXPECT_EQ(-1, BltDibToDivGraph(format, dib, NULL, "", b.Count, b.XNum, b.YNum, b.CellWidth, b.CellHeight, cells, b.Turn));
    }
    // A bitmap given without the format of its pixels cannot be read: the one graph is refused;
    // the divided copy fills no cell (texture cells in textures of their own report 0 whatever
    // their transfers gave).
    EXPECT_EQ(-1, BltDibToGraph(NULL, dib, NULL, "", 8, 0, cells[1], 0)) << "a DIB without its format";
    int unformatted = BltDibToDivGraph(NULL, dib, NULL, "", 4, 4, 1, 8, 16, cells, 0);
    EXPECT_TRUE(unformatted == 0 || unformatted == -1) << unformatted;
    for (const auto &at : farPlaces) {
        SCOPED_TRACE(testing::Message() << "one graph from a DIB at " << at[0] << "," << at[1]);
        int r = BltDibToGraph(format, dib, NULL, "", at[0], at[1], cells[2], 0);
        EXPECT_TRUE(r == 0 || r == -1) << r;
    }
    ExpectCellsHoldThePicture(cells, "after the bad grids from a DIB");
    DeleteObject(dib);
    for (int c : cells) ReleaseGraph(c, 0);
    SetUseTextureGraphs(1);
}

}  // namespace div_cells
