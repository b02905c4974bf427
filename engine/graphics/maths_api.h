// The public 3-D maths calls (declarations only; graphics_api.h gathers them into the graph
// group): 4 x 4 float matrices and three-float vectors. None takes the engine lock.
#pragma once

struct tagRECT;  // RECT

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

// Builders and operations: 0 unless said, -1 (nothing written) when a pointer is null. out may be
// an input of MultiplyMatrix.
int MakeIdentityMatrix(Matrix4x4 *out);
int MultiplyMatrix(Matrix4x4 *out, const Matrix4x4 *a, const Matrix4x4 *b);
int BuildScaleMatrix(Matrix4x4 *out, float sx, float sy, float sz);
int BuildTranslationMatrix(Matrix4x4 *out, float x, float y, float z);
int BuildRotationXMatrix(Matrix4x4 *out, float angle);
int BuildRotationYMatrix(Matrix4x4 *out, float angle);
int BuildRotationZMatrix(Matrix4x4 *out, float angle);
// -1 (out untouched) when far and near are closer than 0.01 or the field of view is about 0.
// The aspect ratio is that of the requested screen size (640 x 480 unset).
int BuildPerspectiveMatrix(Matrix4x4 *out, float fov, float nearZ, float farZ);
int BuildViewportMatrix(Matrix4x4 *out, float x, float y, float width, float height);
// -1 (out untouched) when eye and target coincide or up is parallel to the view direction.
int BuildLookAtMatrix(Matrix4x4 *out, const Vector3 *eye, const Vector3 *target, const Vector3 *up);
int BuildLookAtMatrixFromAngles(Matrix4x4 *out, const Vector3 *eye, double yaw, double pitch);
// -1 (out untouched) for the zero vector.
int NormalizeVector(Vector3 *out, const Vector3 *v);
int ScaleVector(Vector3 *out, const Vector3 *v, float s);
int MultiplyVector(Vector3 *out, const Vector3 *a, const Vector3 *b);
int AddVector(Vector3 *out, const Vector3 *a, const Vector3 *b);
int SubtractVector(Vector3 *out, const Vector3 *a, const Vector3 *b);
int SubtractVectorR(Vector3 *out, const Vector3 *a, const Vector3 *b);
int CrossVector(Vector3 *out, const Vector3 *a, const Vector3 *b);
int CrossVectorR(Vector3 *out, const Vector3 *a, const Vector3 *b);
float DotVector(const Vector3 *a, const Vector3 *b);  // 0 when either is null
// Each rotates in one plane and leaves the third component of out unwritten.
int RotateVectorX(Vector3 *out, const Vector3 *v, double angle);
int RotateVectorY(Vector3 *out, const Vector3 *v, double angle);
int RotateVectorZ(Vector3 *out, const Vector3 *v, double angle);
// (v, 1) * m without the fourth column.
int TransformPoint(Vector3 *out, const Vector3 *v, const Matrix4x4 *m);
// (v, *w) * m; *outW gets the fourth column. Every pointer is required, outW too (TransformPoint
// is the form without it): -1, nothing written, when one is null.
int TransformVector(Vector3 *out, float *outW, const Vector3 *v, const float *w, const Matrix4x4 *m);

// Clips a into b in place (right below left and bottom above top are first raised to them); a
// rectangle outside b collapses onto b's nearest edge. 0, or -1 when either is null.
int ClipRectToRect(tagRECT *a, const tagRECT *b);
