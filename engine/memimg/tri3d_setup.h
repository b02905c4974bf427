// What the scan conversion of a 3-D triangle hands to its span loops.
#pragma once
#include "memimg/pixel_rule.h"
#include "memimg/tri3d.h"

// Interpolants, in the order the loops keep them. The first four serve every loop; the vertex
// colour follows in the vertex-colour loops.
enum { TRI_W, TRI_U, TRI_V, TRI_Z, TRI_B, TRI_G, TRI_R, TRI_A, TRI_COUNT };
#define TRI_TEXTURE_INTERPOLANTS (TRI_Z + 1)

// Fraction bits of each interpolant.
#define TRI_W_BITS 26     // rhw, u x rhw, v x rhw
#define TRI_Z_BITS 24     // depth
#define TRI_COLOR_BITS 14 // vertex colour bytes

// One interpolant in fixed point: its value at x = 0 on the centre line of the current row, and
// its steps per pixel and per row. Held unsigned: the arithmetic wraps in 32 bits.
struct TriangleInterp {
    unsigned int Row, StepX, StepY;
};

// One row of the triangle: first pixel and pixel count (0: nothing on the row).
struct TriangleSpan {
    int X, Width;
};

struct TriangleSetup {
    int Rows;                   // spans filled
    const TriangleSpan *Spans;  // Spans[k] is the row k below the first
    TriangleInterp I[TRI_COUNT];
    unsigned char *DstRow;      // destination row of the first span
    ptrdiff_t DstPitch;
    unsigned char *ZRow;        // Z-buffer row of the first span; null: no depth test
    ptrdiff_t ZPitch;
    int ZWrite;
    const unsigned char *Tex;
    ptrdiff_t TexPitch;
    unsigned int TexW, TexH;
    const unsigned char *Mask;  // blend mask at texel positions, or null
    ptrdiff_t MaskPitch;
    memimg_rule::RuleCtx Ctx;   // level and tint rows, mask weights, key, palette
};

typedef void (*TriangleSpanFn)(const TriangleSetup &);

// The span loop for the draw state and the triangle's options, or null when the triangle draws
// nothing (a blend kind above 4, a level that draws nothing, a format other than 16 or 32 bits).
// trans is passed through a pointer: it is cleared where no texel can match the key.
TriangleSpanFn ChooseTriangleLoop(const MEMIMG *texture, int vertexColor, int *trans, bool mask);
// The two halves of the loop tables: texture colour (tint and level of the draw state) and
// vertex colour. kindOp: 0 copy, 1 level blend, 2 add, 3 subtract, 4 multiply.
TriangleSpanFn TextureColorLoop(int layout, int kindOp, bool mask, bool tint, bool trans);
TriangleSpanFn VertexColorLoop(int layout, int kindOp, bool mask, bool trans);
