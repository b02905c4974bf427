// Texture mapping of the software renderer: affine textured and flat triangles, four-corner
// shapes and rotated or scaled copies of memory images. None of these calls takes the engine
// lock; callers hold it. They draw under the draw state (blend kind, level, tint, clip
// rectangle), report nothing and leave every pixel they do not draw untouched.
#pragma once
#include "core/text.h"
#include "memimg/memimg.h"

// Float-to-int conversion of the renderers' set-up: truncation toward zero inside the int range,
// the nearest limit beyond it, and 0 for a value that is not a number.
inline int SaturateToInt(double v) { return DoubleToInt(v); }

// One corner of a triangle: destination pixel (X, Y) shows source texel (U, V).
struct MemImgVertex {
    int X, Y, U, V;
};
#if defined(__i386__)
static_assert(sizeof(MemImgVertex) == 16, "MemImgVertex is four ints");
#endif

// Draws the triangle of three vertices into dst, textured affinely from src, or, with no src,
// filled with colour (a raw pixel value of dst's format). trans: skip src's key colour (alpha
// sources: texels of alpha 0). blendMask: per-texel weights read at the texel's position, or
// none. Draws nothing when src's format differs from dst's, when dst is paletted or has alpha,
// or when x or y lies outside -8192..8191 or u or v outside -8192..8192 (8,192 is the far edge
// of the widest source).
void RasterTriangleMemImg(MEMIMG *dst, const MEMIMG *src, const MemImgVertex *vertices, int trans,
                          const MEMIMG *blendMask, unsigned int colour);

// Draws two triangles as RasterTriangleMemImg does, textured from src, that share an edge: the
// first's corners 1 and 2 are the second's 0 and 1. The pixels the two cover are drawn once each
// (those along the shared edge by the first), as a pair of the 3-D lists draws them.
void RasterTrianglePairMemImg(MEMIMG *dst, const MEMIMG *src, const MemImgVertex *first, const MemImgVertex *second,
                              int trans, const MEMIMG *blendMask);

// Draws src as the four-corner shape whose corners 0-3 (x, y pairs) receive src's top-left,
// top-right, bottom-left and bottom-right corners, as a pair of affine triangles sharing the
// diagonal from corner 1 to corner 2.
void RasterQuadMemImg(MEMIMG *dst, const MEMIMG *src, const int *corners, int trans,
                      const MEMIMG *blendMask);

// Draws src onto the four-corner shape whose corners 0-3 (x, y pairs on pixel edges) receive
// src's top-left, top-right, bottom-left and bottom-right corners: every pixel whose centre lies
// inside the shape shows the texel under its centre, through the affine maps of the triangles of
// corners 0, 1, 2 and 1, 2, 3. A centre on an edge is drawn by the side to its right (below a
// level edge), so the diagonal, and an edge shared with a neighbouring shape, is drawn once.
void MapQuadMemImg(MEMIMG *dst, const MEMIMG *src, const int *corners, int trans, const MEMIMG *blendMask);

// Draws src scaled and rotated (angle in radians, clockwise on screen) so that its centre lands
// on (centerX, centerY). turn: mirror left to right and draw as a four-corner shape. blendMask is
// read in source coordinates; source pixels outside it are not drawn. Draws nothing when the
// formats differ, dst is paletted or has alpha, or the placement does not fit 14.18 fixed point.
// The box PasteRotateMemImg draws in for a srcWidth x srcHeight source, before the clip:
// (left, top, right, bottom), right and bottom exclusive. False when it draws nothing.
bool RotateCopyBox(int srcWidth, int srcHeight, int centerX, int centerY, float angle, float scale, long long *box);

void PasteRotateMemImg(MEMIMG *dst, const MEMIMG *src, int centerX, int centerY, float angle,
                       float scale, int trans, int turn, const MEMIMG *blendMask);
