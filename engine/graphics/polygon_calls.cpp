// The public polygon and billboard calls: each is the lock around its internal call.
#include "core/api_lock.h"
#include "graphics/graphics_api.h"
#include "graphics/polygon.h"

// Entry points a program calls to draw textured polygons and billboards. Each constructs a scope
// object, so the lock lasts until the function returns, after the Unlocked call has produced its
// result. Arguments and results pass through unchanged, and no checks are made here, so a refused
// count or bad graph handle comes back as the internal call's -1. Code already running under the
// engine lock uses the Unlocked forms directly.
int PutGraphPrimitive(const GraphVertex2D *vertices, int count, int kind, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphPrimitiveUnlocked(vertices, count, kind, graph, trans);
}
int PutGraphTriangles(const GraphVertex2D *vertices, int triangleCount, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphTrianglesUnlocked(vertices, triangleCount, graph, trans);
}
int PutGraphPrimitive3D(const GraphVertex3D *vertices, int count, int kind, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphPrimitive3DUnlocked(vertices, count, kind, graph, trans);
}
// The argument goes on as a triangle count, with no conversion to vertices here; the primitive
// calls pass a vertex count and a kind instead.
int PutGraphTriangles3D(const GraphVertex3D *vertices, int triangleCount, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphTriangles3DUnlocked(vertices, triangleCount, graph, trans);
}
int PutBillboard(float x, float y, float z, int graph, int trans)
{
    ApiLockScope lock;
    return PutBillboardUnlocked(x, y, z, graph, trans);
}
int PutBillboardScaled(float x, float y, float z, double scaleX, double scaleY, int graph, int trans)
{
    ApiLockScope lock;
    return PutBillboardScaledUnlocked(x, y, z, scaleX, scaleY, graph, trans);
}
int PutBillboardRotate(float x, float y, float z, double scale, double angle, int graph, int trans, int turn)
{
    ApiLockScope lock;
    return PutBillboardRotateUnlocked(x, y, z, scale, angle, graph, trans, turn);
}
int PutBillboardRotatePivot(float x, float y, float z, float cx, float cy, double scaleX, double scaleY, double angle,
                            int graph, int trans, int turn)
{
    ApiLockScope lock;
    return PutBillboardRotatePivotUnlocked(x, y, z, cx, cy, scaleX, scaleY, angle, graph, trans, turn);
}
