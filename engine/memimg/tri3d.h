// Triangles of pre-transformed, lit 3-D vertices drawn into memory images: z clipping,
// perspective-correct texturing, vertex colour and a 16-bit Z buffer. None of these calls takes
// the engine lock; callers hold it (the span table is shared and the calls are not reentrant).
#pragma once
#include "memimg/memimg.h"

// The pre-transformed vertex of the 3-D lists, shared with the Direct3D back end: 28 bytes.
struct TexturedVertex {
    float X, Y;            // screen position, pixels, y downwards
    float Z;               // depth: 0 near, 1 far
    float Rhw;             // reciprocal of the homogeneous w
    unsigned int Diffuse;  // 0xAARRGGBB: bytes blue, green, red, alpha in memory
    float U, V;            // 0..1 spans the texture
};
static_assert(sizeof(TexturedVertex) == 28, "TexturedVertex is 28 bytes");

// Draws one triangle (three vertices one after the other) into dst (16- or 32-bit, neither
// paletted nor with alpha), textured from texture (dst's format; may be paletted or have alpha).
// zBuffer: 16-bit depth words of dst's size, or null for no depth test. trans: skip the
// texture's transparent texels. blendMask: one weight byte per texel, at least the texture's
// size, or null. zWrite: store the depth of pixels that pass. clippedZWrite: the zWrite of the
// pieces of a clipped triangle. vertexColor 0: texture colour with the draw state's level and
// tint; other: texture colour times the vertex colour, vertex alpha as the level. clipZ exactly
// 1: clip against z = 0 and z = 1 (the pieces are drawn with vertex colour). Uses the draw
// state's clip rectangle, blend kind, level and tint. A triangle (or piece of the z clipping)
// reaching beyond +-8,191 pixels is cut to that guard band and drawn in pieces. Draws nothing for
// refused input (formats, sizes, vertices that are not finite, rhw not above 0).
void RasterTriangle3DMemImg(MEMIMG *dst, MEMIMG *zBuffer, const MEMIMG *texture, const TexturedVertex *vertices,
                            int trans, const MEMIMG *blendMask, int zWrite, int clippedZWrite, int vertexColor,
                            int clipZ);

// A triangle list on a memory-image screen: triangleCount triangles of three vertices each.
// is2D 1: texture colour, no depth write; else vertex colour with zWriteFlag as the depth-write
// flag (pieces of clipped triangles write depth). No z clipping. Returns 0, or -1 for a missing
// image or vertex list.
int DrawTriangleListMemImg(MEMIMG *dst, MEMIMG *zBuffer, const MEMIMG *texture, const TexturedVertex *vertices,
                           int triangleCount, int trans, int is2D, int zWriteFlag, const MEMIMG *blendMask);

// The z clipper on its own: cuts a triangle that crosses z = 0 or z = 1 into a convex polygon of
// screen-space vertices written to out (room for 7). Returns the vertex count (3 to 5), or 0 when
// the clipping leaves nothing.
int ClipTriangleDepthMemImg(const TexturedVertex *vertices, TexturedVertex *out);
