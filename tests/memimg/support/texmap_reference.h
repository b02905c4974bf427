// A slow, plain reading of the texture-mapping pixel rule (triangles and rotated copies), channel
// by channel, and a per-channel model of the saturating add and subtract, for checking the
// specialised loops of the renderer.
#pragma once
#include "memimg/memimg.h"

struct TexRefState {
    int Kind, Level;
    unsigned int Tint;
    bool PalettedSubAtZero;  // a paletted source still subtracts at level 0
};

// Add and subtract written channel by channel, each clamped to its range: s the scaled source
// pixel, d the destination pixel.
unsigned int RefAdd32(unsigned int s, unsigned int d);
unsigned int RefSub32(unsigned int s, unsigned int d);
unsigned int RefAdd565(unsigned int s, unsigned int d);
unsigned int RefSub565(unsigned int s, unsigned int d);

// The destination pixel after drawing texel (col, row) of src over d; false when the pixel is
// not drawn (skipped, or a level that draws nothing). mask: the blend mask, read at (col, row).
bool TexRefPixel(const TexRefState &st, const MEMIMG *src, int col, int row, const MEMIMG *mask, int trans,
                 unsigned int d, unsigned int *out);

#include <functional>
#include <random>

// Draws one texture-mapped picture (triangle, quad, rotation) with the draw state as it stands.
// Fills a source with random pixels that often equal the key or have alpha 0 or 255, and a
// paletted source's palette with random entries.
void FillTexSource(MEMIMG *m, std::mt19937 &rng);

typedef std::function<void(MEMIMG *dst, const MEMIMG *src, const MEMIMG *mask, int trans)> TexDraw;

// Runs draw over random images for every destination depth, source layout (direct, alpha,
// paletted), blend kind, a set of levels, mask, tint and transparency, and checks every
// destination pixel against TexRefPixel at the texel that a plain probe draw puts there (the
// picture must cover each pixel at most once). Reports the first mismatches as test failures.
void CheckTexDrawAgainstReference(const TexDraw &draw, int srcW, int srcH, int dstW, int dstH,
                                  bool palettedSubAtZero, unsigned int seed);

// CRC-32 of a 64 x 64 canvas of depth (0: 16-bit, 1: 32-bit) filled with a fixed pattern after
// draw() with a fixed 32 x 32 source (srcType 0 direct with key pixels, 1 alpha, 2 paletted) and,
// when asked, a fixed mask; the draw state is the caller's.
unsigned int TexCanvasCrc(int depth, int srcType, const TexDraw &draw, int trans, bool mask);

// Golden canvases: for both depths, every one of three shapes (draw's shape index 0-2) under six
// fixed blend settings (copy with key, alpha at 100 over an alpha source, tinted add from a
// paletted source with a mask, full subtract, tinted multiply with a mask, tinted alpha at 77
// with key and mask), each canvas's CRC against expected[depth][shape][setting].
typedef std::function<void(int shape, MEMIMG *dst, const MEMIMG *src, const MEMIMG *mask, int trans)> TexShapeDraw;
void ExpectGoldenCanvases(const TexShapeDraw &draw, const unsigned int (&expected)[2][3][6]);
