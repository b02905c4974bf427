// Test helper: an 8-bit palettised 4 x 2 image over the caller's pixels, indexes 0..7 row by row,
// with the palette the callback gives (0x00RRGGBB per index).
#pragma once
#include "image/color_format.h"

inline void MakePalettedImage(GraphImage *image, unsigned char (&pixels)[8], uint32_t (*colour)(int index))
{
    *image = GraphImage{};
    SetPalette8ColorFormat(&image->ColorFormat);
    for (int i = 0; i < 256; i++) {
        uint32_t c = colour(i);
        image->ColorFormat.Palette[i] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), 0};
    }
    for (int i = 0; i < 8; i++) pixels[i] = (unsigned char)i;
    image->Width = 4;
    image->Height = 2;
    image->Pitch = 4;
    image->Pixels = pixels;
}
