// The sheet of the divided-graph cell tests: Columns x Rows cells of one pure colour each, red,
// green and blue in turn along the rows and the second row moved by one, so that no two cells that
// touch share a channel. A draw that reaches a neighbour's texels shows as a channel of its own.
#pragma once

#include <stdint.h>

#include <string>

#include "support/bmp_writer.h"

namespace cell_sheet {

const int Columns = 4, Rows = 2, Cells = Columns * Rows;

inline uint32_t CellColour(int cell)
{
    static const uint32_t pure[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    return pure[(cell % Columns + cell / Columns) % 3];
}

template <int W, int H>
uint32_t SheetPixel(int x, int y)
{
    return CellColour(y / H * Columns + x / W);
}

// Writes the sheet of W x H cells as a 24-bit BMP.
template <int W, int H>
bool WriteSheet(const std::string &path)
{
    return WriteBmp24(path, W * Columns, H * Rows, SheetPixel<W, H>);
}

}  // namespace cell_sheet
