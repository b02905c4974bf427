// 4 x 4 float matrices and three-float vectors of the engine's 3-D drawing.
#pragma once

// Element index = row * 4 + column. Points are row vectors multiplied on the left (v' = v * M),
// so the translation sits in elements 12-14 and column 3 gives the homogeneous w; A * B applies
// A first. This is the layout the Direct3D 7 device takes unchanged.
struct Matrix4x4 {
    float M[16];
};

struct Vector3 {
    float X, Y, Z;
};

#if defined(__i386__)
static_assert(sizeof(Matrix4x4) == 64, "Matrix4x4 is 16 floats");
static_assert(sizeof(Vector3) == 12, "Vector3 is 3 floats");
#endif
