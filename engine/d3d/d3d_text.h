// Text on the Direct3D back end: strings in fonts whose glyph cache is a texture. Fonts with a
// memory cache are handed to the 2-D back end.
#pragma once
#include <stdint.h>

// 0 or -1.
int G_D3D_RenderText(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour, int vertical);
int G_D3D_RenderTextScaled(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour, int font,
                           uint32_t edgeColour, int vertical);
