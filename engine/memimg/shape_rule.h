// The pixel rule of the flat-colour shapes: the colour is tinted once per call (dividing by
// 256), then every written pixel is combined with it by the blend kind. The combination is
// chosen once per call as a span routine; outlines draw spans of one pixel.
#pragma once
#include "memimg/memimg.h"

struct ShapeDraw;
typedef void (*ShapeSpanFn)(const ShapeDraw &s, unsigned char *p, int count);

struct ShapeDraw {
    MEMIMG *Image;
    int Clip[4];            // the draw state's clip rectangle inside the image
    int Bytes;              // 2 or 4
    unsigned int Color;     // tinted colour, stored as it is by the plain forms
    unsigned int Scaled;    // level-scaled channels of the add and subtract
    int Channel[3];         // tinted blue, green, red at their own widths
    int Level;
    const int *DiffL;       // BlendDiffTable row of the level, at its entry 255
    ShapeSpanFn Span;
    int Plain;              // 1 when the span stores the colour without reading the destination
};

// Prepares a draw on image with the current draw state. Returns 0, or -1 when nothing is to be
// drawn (no image, a paletted, alpha or single-channel image, an empty clip rectangle, a blend
// kind outside 0-4, or level 0 for kinds 1-3). Marks the image's lookup structures stale.
int BeginShapeDraw(ShapeDraw *s, MEMIMG *image, unsigned int color);

inline unsigned char *ShapePixelAddress(const ShapeDraw &s, int x, int y)
{
    return s.Image->Pixels + (ptrdiff_t)y * s.Image->Pitch + (ptrdiff_t)x * s.Bytes;
}
// One pixel, when inside the clip rectangle.
inline void ShapePlot(const ShapeDraw &s, long long x, long long y)
{
    if (x >= s.Clip[0] && x < s.Clip[2] && y >= s.Clip[1] && y < s.Clip[3])
        s.Span(s, ShapePixelAddress(s, (int)x, (int)y), 1);
}
// Pixels x1..x2 (inclusive) of row y, cut to the clip rectangle; the row must be inside it.
inline void ShapeSpan(const ShapeDraw &s, int y, long long x1, long long x2)
{
    if (x1 < s.Clip[0]) x1 = s.Clip[0];
    if (x2 > s.Clip[2] - 1) x2 = s.Clip[2] - 1;
    if (x1 <= x2) s.Span(s, ShapePixelAddress(s, (int)x1, y), (int)(x2 - x1 + 1));
}
