// 4 x 4 float matrices and three-float vectors of the engine's 3-D drawing, the camera matrices
// of the draw state, and the mesh builders. The pure operations take no lock.
#pragma once
#include "graphics/maths_api.h"
#include <stdint.h>

// The vertex of the mesh builders.
struct MeshVertex {
    float X, Y, Z;
    float NX, NY, NZ;
    uint32_t Diffuse;
    float U, V;
};

static_assert(sizeof(MeshVertex) == 36, "MeshVertex is 36 bytes");

// Meshes hold at most this many vertices (their indices are 16-bit).
#define MESH_VERTEX_LIMIT 65536

// Camera matrices of the draw state (caller holds the engine lock); 0.
int SetWorldMatrixUnlocked(const Matrix4x4 *m);
int SetViewMatrixUnlocked(const Matrix4x4 *m);
int SetProjectionMatrixUnlocked(const Matrix4x4 *m);
int SetViewportMatrixUnlocked(const Matrix4x4 *m);
int QueryWorldMatrixUnlocked(Matrix4x4 *out);
int QueryViewMatrixUnlocked(Matrix4x4 *out);
int QueryProjectionMatrixUnlocked(Matrix4x4 *out);
// Recomputes the combined transform and the billboard axes from the four matrices.
void UpdateCombinedTransform();
// The point in draw-screen pixels; -1 for a missing point and for a point behind the eye or at
// w <= 0.
int ProjectToScreenUnlocked(const Vector3 *v, float *screenX, float *screenY);
// offset = position + offset.X * right + offset.Y * up of the camera.
void BillboardOffset(Vector3 *offset, const Vector3 *position);

// Mesh builders: arrays from the tracked allocator, owned by the caller. 0, or -1 for a count
// below 1, more than MESH_VERTEX_LIMIT vertices or a failed allocation (nothing is returned).
int BuildCircleMesh(MeshVertex **vertices, int *vertexCount, float cx, float cy, float cz, float rx, float rz,
                    int count, uint32_t colour);
int BuildPlaneMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx, float cy,
                   float z, float width, float height, int count, uint32_t colour);
int BuildBoxMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx, float cy,
                 float cz, float width, float height, float depth, int nx, int ny, int nz, uint32_t colour);
int BuildSphereMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx,
                    float cy, float cz, float radius, int count, uint32_t colour);
int BuildConeMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx, float cy,
                  float cz, float radius, float height, int rings, int segments, uint32_t colour);
