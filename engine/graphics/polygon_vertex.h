// The vertices a program hands to the polygon calls.
#pragma once
#include <stdint.h>

// A 2-D polygon corner: draw-screen pixels, texture coordinates of the graph's texture, and the
// corner's colour (multiplied into the texture; alpha is the level under a blend kind).
struct GraphVertex2D {
    float X, Y;
    float U, V;
    uint8_t Blue, Green, Red, Alpha;
};

// A 3-D polygon corner: world space, carried through the current matrices.
struct GraphVertex3D {
    float X, Y, Z;
    uint8_t Blue, Green, Red, Alpha;
    float U, V;
};

static_assert(sizeof(GraphVertex2D) == 20, "GraphVertex2D is 20 bytes");
static_assert(sizeof(GraphVertex3D) == 24, "GraphVertex3D is 24 bytes");

// Primitive kinds of PutGraphPrimitive and PutGraphPrimitive3D.
#define PRIMITIVE_TRIANGLE_LIST 4
#define PRIMITIVE_TRIANGLE_STRIP 5
#define PRIMITIVE_TRIANGLE_FAN 6
