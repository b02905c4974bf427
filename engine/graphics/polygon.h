// Polygons and billboards: graphs drawn as free 2-D triangles, as 3-D triangles carried through
// the current matrices and clipped at the near and far planes, and as camera-facing billboards.
// The front end builds one pre-transformed triangle list per call and hands it to the Direct3D
// back end (texture graphs) or to the 2-D back end's polygon routine. Callers hold the engine lock.
#pragma once
#include "graphics/polygon_vertex.h"

struct GraphRecord;
struct TexturedVertex;

// The most vertices one call takes (the most the Direct3D device draws in one primitive call).
#define POLYGON_VERTEX_LIMIT 65535

// Results: 0, or -1 for a bad graph handle, a vertex count the kind refuses, an unknown kind, a
// missing vertex list or a failed allocation; 0 without drawing while a screen is locked or the
// clip is empty; otherwise the back end's result.
int PutGraphPrimitiveUnlocked(const GraphVertex2D *vertices, int count, int kind, int graph, int trans);
int PutGraphTrianglesUnlocked(const GraphVertex2D *vertices, int triangleCount, int graph, int trans);
int PutGraphPrimitive3DUnlocked(const GraphVertex3D *vertices, int count, int kind, int graph, int trans);
int PutGraphTriangles3DUnlocked(const GraphVertex3D *vertices, int triangleCount, int graph, int trans);
int PutBillboardUnlocked(float x, float y, float z, int graph, int trans);
int PutBillboardScaledUnlocked(float x, float y, float z, double scaleX, double scaleY, int graph, int trans);
int PutBillboardRotateUnlocked(float x, float y, float z, double scale, double angle, int graph, int trans, int turn);
int PutBillboardRotatePivotUnlocked(float x, float y, float z, float cx, float cy, double scaleX, double scaleY,
                                    double angle, int graph, int trans, int turn);

// ---- Steps, open to the tests

// The triangles a primitive of count vertices makes: kind 4 needs a multiple of 3, kinds 5 and 6
// at least 3 vertices. -1 for a count the kind refuses, a negative count, more than
// POLYGON_VERTEX_LIMIT vertices or an unknown kind.
int PrimitiveTriangleCount(int kind, int count);
// The three vertex indices of triangle index of the primitive, in the order they are drawn.
void PrimitiveTriangleCorners(int kind, int index, int corners[3]);

// Depth classes of a screen-space triangle against z = 0 and z = 1 (tested in clip space, so a
// corner behind the eye counts as outside).
enum TriangleDepthClass { TRIANGLE_DEPTH_INSIDE, TRIANGLE_DEPTH_CROSSING, TRIANGLE_DEPTH_OUTSIDE };
// OUTSIDE only when all three corners lie beyond the same plane.
TriangleDepthClass ClassifyTriangleDepth(const TexturedVertex *a, const TexturedVertex *b, const TexturedVertex *c);
// Writes the triangle's visible part to out as whole triangles (room for 9 vertices): itself when
// inside, none when outside, up to three cut from it when crossing. Returns the vertices written.
int ClipTriangleToList(const TexturedVertex *a, const TexturedVertex *b, const TexturedVertex *c,
                       TexturedVertex *out);

// The back ends a finished list goes to; tests put a recorder in their place (null restores the
// Direct3D and 2-D routines).
struct PolygonBackEnd {
    int (*TextureDraw)(const TexturedVertex *list, int triangles, int graph, int trans, int quad, int z);
    int (*SoftDraw)(const TexturedVertex *list, int triangles, GraphRecord *graph, int trans, int quad, int z);
};
void SetPolygonBackEndForTest(const PolygonBackEnd *backEnd);
