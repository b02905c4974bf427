// Text on the 2-D back end: strings in fonts whose glyph cache is memory, written by the string
// drawer straight into the draw target's memory image or through the font's text-cache surface.
// Fonts with a texture cache are handed to the Direct3D back end.
#pragma once
#include <stdint.h>

struct MEMIMG;

// 0, or -1 for a bad font or when there is nothing to draw into.
int Draw2DString(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour, int option);
int Draw2DStringScaled(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour, int font,
                       uint32_t edgeColour, int option);
// The memory image text is drawn into: the draw target's own memory image (a graph held in a
// memory image, or a screen's when memory-image screens are in use); none when the target is a
// DirectDraw surface.
MEMIMG *QueryTextTargetMemImg();
