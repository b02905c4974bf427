// A slow, plain reading of the 3-D triangles' pixel rules, one pixel at a time, for checking the
// specialised span loops.
#pragma once
#include "memimg/memimg.h"

struct TriRefState {
    int Mode;            // 1 texture colour, 2 vertex colour
    int Kind, Level;     // blend kind and level of the draw state
    unsigned int Tint;   // 0x00RRGGBB
};

// The vertex colour of one pixel, each 0..255 (mode 2 only).
struct TriRefShade {
    int B, G, R, A;
};

// Whether a triangle drawn with this state writes anything at all (pixels or depth words).
bool TriRefDraws(const TriRefState &st, const MEMIMG *texture);

// The destination pixel d after one texel (raw: the stored value, an index for a paletted
// texture) is drawn over it; false when the pixel keeps its colour because the texel is skipped.
// weight is the mask weight (read when hasMask).
bool TriRefPixel(const TriRefState &st, const MEMIMG *texture, unsigned int raw, int trans, bool hasMask,
                 int weight, const TriRefShade &shade, unsigned int d, unsigned int *out);

// The saturating add and subtract of whole pixels, channel by channel (s onto d; d minus s).
unsigned int RefAddPixels32(unsigned int s, unsigned int d);
unsigned int RefSubtractPixels32(unsigned int s, unsigned int d);
unsigned int RefAddPixels565(unsigned int s, unsigned int d);
unsigned int RefSubtractPixels565(unsigned int s, unsigned int d);
