/*
 * Builds and combines row-vector matrices, does small vector arithmetic, keeps the camera matrices
 * in the shared DrawStateBlock, and generates vertex and index arrays for simple solids. The
 * matrix builders start from an identity or zeroed matrix and fill in the elements that differ.
 * Each camera setter stores its matrix and at once recomputes the combined transform and the
 * billboard axes, which ProjectToScreenUnlocked and BillboardOffset then read, so a matrix written
 * to the block directly needs a call of UpdateCombinedTransform. The mesh builders share one path:
 * AllocMesh sizes the arrays exactly, the Put helpers append to them, and HandOverMesh passes them
 * to the caller.
 */
#include "graphics/maths_3d.h"

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "core/text.h"
#include "d3d/d3d_services.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"

int MakeIdentityMatrix(Matrix4x4 *out)
{
    // The scale, translation and plane rotation builders have no null test of their own: they rely
    // on this -1.
    if (!out) return -1;
    memset(out, 0, sizeof(*out));
    out->M[0] = out->M[5] = out->M[10] = out->M[15] = 1.0f;
    return 0;
}

int MultiplyMatrix(Matrix4x4 *out, const Matrix4x4 *a, const Matrix4x4 *b)
{
    if (!out || !a || !b) return -1;
    // Both inputs are read in full before out is written, so out may be either of them.
    Matrix4x4 r;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) sum += a->M[row * 4 + k] * b->M[k * 4 + col];
            r.M[row * 4 + col] = sum;
        }
    *out = r;
    return 0;
}

int BuildScaleMatrix(Matrix4x4 *out, float sx, float sy, float sz)
{
    if (MakeIdentityMatrix(out)) return -1;
    out->M[0] = sx, out->M[5] = sy, out->M[10] = sz;
    return 0;
}

int BuildTranslationMatrix(Matrix4x4 *out, float x, float y, float z)
{
    if (MakeIdentityMatrix(out)) return -1;
    // Row 3 is the translation because a point is a row vector with w = 1: (a, b, c, 1) comes out
    // as (a + x, b + y, c + z, 1).
    out->M[12] = x, out->M[13] = y, out->M[14] = z;
    return 0;
}

// A rotation in the plane of axes p and q: [pp] = [qq] = cos, [pq] = sin, [qp] = -sin.
static int BuildPlaneRotation(Matrix4x4 *out, int p, int q, float angle)
{
    float s, c;
    SinCosFloat(angle, &s, &c);
    if (MakeIdentityMatrix(out)) return -1;
    // The diagonal element of axis p is p * 4 + p, hence p * 5. For the Z rotation (p = 0, q = 1)
    // the cosines go to elements 0 and 5, the sine to element 1 and its negative to element 4.
    out->M[p * 5] = c, out->M[q * 5] = c;
    out->M[p * 4 + q] = s, out->M[q * 4 + p] = -s;
    return 0;
}

int BuildRotationXMatrix(Matrix4x4 *out, float angle) { return BuildPlaneRotation(out, 1, 2, angle); }
// The axes are passed as (2, 0), not (0, 2), to keep the cyclic order X, Y, Z, X. Swapping them
// would move the minus sign to the other sine and reverse the turn.
int BuildRotationYMatrix(Matrix4x4 *out, float angle) { return BuildPlaneRotation(out, 2, 0, angle); }
int BuildRotationZMatrix(Matrix4x4 *out, float angle) { return BuildPlaneRotation(out, 0, 1, angle); }

// A left-handed projection: w receives the view-space z, and the depth after the divide is q * (1
// - nearZ / z), which is 0 at the near plane and 1 at the far one. With nearZ 1 and farZ 101, q is
// 1.01, and a point at z = 101 gets 1.01 * 101 - 1.01 = 101, divided by w = 101 gives 1.
int BuildPerspectiveMatrix(Matrix4x4 *out, float fov, float nearZ, float farZ)
{
    if (!out) return -1;
    int w, h;
    GetScreenSizeUnlocked(&w, &h);
    float s, c;
    SinCosFloat(fov * 0.5f, &s, &c);
    // Both values are divisors further down, so they are tested before out is cleared. The sine is
    // that of half the angle, so a field of view near a full turn is refused as well as one near
    // 0.
    if (fabsf(farZ - nearZ) < 0.01f || fabsf(s) < 0.01f) return -1;
    float q = farZ / (farZ - nearZ);
    memset(out, 0, sizeof(*out));
    // The vertical scale is the cotangent of half the field of view, and the horizontal one is
    // reduced by the aspect ratio. At 640 x 480 and a right angle, element 5 is 1 and element 0 is
    // 0.75.
    out->M[0] = (c / s) * ((float)h / (float)w);
    out->M[5] = c / s;
    out->M[10] = q;
    out->M[11] = 1.0f;
    out->M[14] = -q * nearZ;
    return 0;
}

// Here x and y are the screen position of the view's centre, not of its corner. With x = 320 and
// width = 640, the projected range -1..1 becomes 0..640. The height enters negatively because
// projected y grows upwards and screen y downwards.
int BuildViewportMatrix(Matrix4x4 *out, float x, float y, float width, float height)
{
    if (!out) return -1;
    memset(out, 0, sizeof(*out));
    out->M[0] = width * 0.5f;
    out->M[5] = height * -0.5f;
    out->M[10] = 1.0f;
    out->M[12] = x;
    out->M[13] = y;
    out->M[15] = 1.0f;
    return 0;
}

int NormalizeVector(Vector3 *out, const Vector3 *v)
{
    if (!out || !v) return -1;
    // A NaN length is refused too: every comparison with NaN is false, so the negated test below
    // catches it.
    float length = sqrtf(DotVector(v, v));
    // A zero (or overflowing) vector has no direction: leave out as it is.
    if (!(length > 0.0f) || !isfinite(length)) return -1;
    float r = 1.0f / length;
    return ScaleVector(out, v, r);
}

// The axes become the columns of the rotation part, and row 3 moves the eye to the origin. For an
// eye at (0, 0, -10), a target at the origin and up (0, 1, 0), the axes are those of the world and
// element 14 is 10, so the eye itself lands on z = 0.
int BuildLookAtMatrix(Matrix4x4 *out, const Vector3 *eye, const Vector3 *target, const Vector3 *up)
{
    if (!out || !eye || !target || !up) return -1;
    Vector3 x, y, z;
    SubtractVector(&z, target, eye);
    // The order of the factors makes the system left-handed: up x forward is right, forward x
    // right is the true up. The given up therefore need not be perpendicular to the view
    // direction.
    CrossVector(&x, up, &z);
    CrossVector(&y, &z, &x);
    // Normalising after both cross products is enough, since lengths do not affect directions. A
    // zero forward or a parallel up leaves x with no length and ends the call before out is
    // touched.
    if (NormalizeVector(&x, &x) || NormalizeVector(&y, &y) || NormalizeVector(&z, &z)) return -1;
    const Vector3 *axis[3] = {&x, &y, &z};
    memset(out, 0, sizeof(*out));
    for (int c = 0; c < 3; c++) {
        out->M[c] = axis[c]->X;
        out->M[4 + c] = axis[c]->Y;
        out->M[8 + c] = axis[c]->Z;
        out->M[12 + c] = -DotVector(axis[c], eye);
    }
    out->M[15] = 1.0f;
    return 0;
}

int BuildLookAtMatrixFromAngles(Matrix4x4 *out, const Vector3 *eye, double yaw, double pitch)
{
    if (!out || !eye) return -1;
    float sy, cy, sp, cp;
    SinCosFloat((float)yaw, &sy, &cy);
    SinCosFloat((float)pitch, &sp, &cp);
    // At yaw 0 and pitch 0 the view runs along +X; yaw turns it towards +Z and a positive pitch
    // raises it towards +Y.
    Vector3 direction = {cy * cp, sp, sy * cp};
    // This up vector is the direction turned a further quarter in pitch, so the two are always
    // perpendicular. Looking straight up or down therefore still gives a valid view, where a fixed
    // up of (0, 1, 0) would be parallel to it.
    Vector3 up = {-cy * sp, cp, -sy * sp};
    Vector3 target;
    AddVector(&target, eye, &direction);
    return BuildLookAtMatrix(out, eye, &target, &up);
}

// Each component depends on its own input component alone, so out may be v; NormalizeVector is
// called that way for the look-at axes.
int ScaleVector(Vector3 *out, const Vector3 *v, float s)
{
    if (!out || !v) return -1;
    out->X = v->X * s, out->Y = v->Y * s, out->Z = v->Z * s;
    return 0;
}

int MultiplyVector(Vector3 *out, const Vector3 *a, const Vector3 *b)
{
    if (!out || !a || !b) return -1;
    out->X = a->X * b->X, out->Y = a->Y * b->Y, out->Z = a->Z * b->Z;
    return 0;
}

int AddVector(Vector3 *out, const Vector3 *a, const Vector3 *b)
{
    if (!out || !a || !b) return -1;
    out->X = a->X + b->X, out->Y = a->Y + b->Y, out->Z = a->Z + b->Z;
    return 0;
}

int SubtractVector(Vector3 *out, const Vector3 *a, const Vector3 *b)
{
    if (!out || !a || !b) return -1;
    out->X = a->X - b->X, out->Y = a->Y - b->Y, out->Z = a->Z - b->Z;
    return 0;
}

// The operands keep their order: the result is a - b, exactly as from SubtractVector.
int SubtractVectorR(Vector3 *out, const Vector3 *a, const Vector3 *b) { return SubtractVector(out, a, b); }

int CrossVector(Vector3 *out, const Vector3 *a, const Vector3 *b)
{
    if (!out || !a || !b) return -1;
    // Each component needs the other two of both inputs, so the result is collected in a local
    // before out, which may be a or b, is written.
    Vector3 r = {a->Y * b->Z - a->Z * b->Y, a->Z * b->X - a->X * b->Z, a->X * b->Y - a->Y * b->X};
    *out = r;
    return 0;
}

int CrossVectorR(Vector3 *out, const Vector3 *a, const Vector3 *b) { return CrossVector(out, a, b); }

// A missing vector gives 0.
float DotVector(const Vector3 *a, const Vector3 *b)
{
    if (!a || !b) return 0.0f;
    return a->X * b->X + a->Y * b->Y + a->Z * b->Z;
}

// out.p = v.p cos + v.q sin, out.q = v.q cos - v.p sin, over the components p and q.
static int RotateInPlane(float *outP, float *outQ, float p, float q, double angle)
{
    float s, c;
    SinCosFloat((float)angle, &s, &c);
    *outP = p * c + q * s;
    *outQ = q * c - p * s;
    return 0;
}

// The components go to RotateInPlane by value, so v may be out; the Y and Z rotations work the
// same way.
int RotateVectorX(Vector3 *out, const Vector3 *v, double angle)
{
    if (!out || !v) return -1;
    return RotateInPlane(&out->Y, &out->Z, v->Y, v->Z, angle);
}

int RotateVectorY(Vector3 *out, const Vector3 *v, double angle)
{
    if (!out || !v) return -1;
    return RotateInPlane(&out->Z, &out->X, v->Z, v->X, angle);
}

int RotateVectorZ(Vector3 *out, const Vector3 *v, double angle)
{
    if (!out || !v) return -1;
    // Y is passed as the first axis, giving x' = x cos - y sin and y' = y cos + x sin, the same
    // turn as BuildRotationZMatrix. A quarter turn takes (1, 0) to (0, 1).
    return RotateInPlane(&out->Y, &out->X, v->Y, v->X, angle);
}

// (v, w) * m: the four columns into r.
static void TransformRow(float r[4], const Vector3 *v, float w, const Matrix4x4 *m)
{
    float in[4] = {v->X, v->Y, v->Z, w};
    for (int c = 0; c < 4; c++) r[c] = in[0] * m->M[c] + in[1] * m->M[4 + c] + in[2] * m->M[8 + c] + in[3] * m->M[12 + c];
}

int TransformVector(Vector3 *out, float *outW, const Vector3 *v, const float *w, const Matrix4x4 *m)
{
    if (!out || !outW || !v || !w || !m) return -1;
    float r[4];
    // The result goes through a local array, so out may be v and outW may be w.
    TransformRow(r, v, *w, m);
    out->X = r[0], out->Y = r[1], out->Z = r[2];
    *outW = r[3];
    return 0;
}

// No divide by w takes place: the fourth component is computed and dropped, so with a perspective
// matrix the result is not yet a screen position.
int TransformPoint(Vector3 *out, const Vector3 *v, const Matrix4x4 *m)
{
    if (!out || !v || !m) return -1;
    float r[4];
    TransformRow(r, v, 1.0f, m);
    out->X = r[0], out->Y = r[1], out->Z = r[2];
    return 0;
}

// ---------------------------------------------------------------- camera state

void UpdateCombinedTransform()
{
    DrawStateRecord &ds = DrawStateBlock;
    // The order is that of a row vector's journey: world, view, projection, viewport. The later
    // products use the combined matrix as both input and output, which MultiplyMatrix allows.
    MultiplyMatrix(&ds.CombinedTransform, &ds.WorldMatrix, &ds.ViewMatrix);
    MultiplyMatrix(&ds.CombinedTransform, &ds.CombinedTransform, &ds.ProjectionMatrix);
    MultiplyMatrix(&ds.CombinedTransform, &ds.CombinedTransform, &ds.ViewportMatrix);
    memset(&ds.BillboardAxes, 0, sizeof(ds.BillboardAxes));
    // The view matrix holds the camera's axes in its columns; transposing its 3 x 3 part puts
    // right, up and forward into rows 0, 1 and 2, in world space. The translation is left out, as
    // these are directions.
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++) ds.BillboardAxes.M[row * 4 + c] = ds.ViewMatrix.M[c * 4 + row];
}

int SetWorldMatrixUnlocked(const Matrix4x4 *m)
{
    if (!m) return -1;
    DrawStateBlock.WorldMatrix = *m;
    UpdateCombinedTransform();
    // The device gets its own copy of the world, view and projection matrices, after the block has
    // been updated; the viewport setter makes no such call.
    if (GraphSettings.D3DInUse) SetD3DWorldTransform(m);
    return 0;
}

int SetViewMatrixUnlocked(const Matrix4x4 *m)
{
    if (!m) return -1;
    DrawStateBlock.ViewMatrix = *m;
    UpdateCombinedTransform();
    if (GraphSettings.D3DInUse) SetD3DViewTransform(m);
    return 0;
}

int SetProjectionMatrixUnlocked(const Matrix4x4 *m)
{
    if (!m) return -1;
    DrawStateBlock.ProjectionMatrix = *m;
    UpdateCombinedTransform();
    if (GraphSettings.D3DInUse) SetD3DProjectionTransform(m);
    return 0;
}

int SetViewportMatrixUnlocked(const Matrix4x4 *m)
{
    if (!m) return -1;
    DrawStateBlock.ViewportMatrix = *m;
    UpdateCombinedTransform();
    return 0;
}

namespace {
int CopyMatrixOut(Matrix4x4 *out, const Matrix4x4 &m)
{
    if (!out) return -1;
    *out = m;
    return 0;
}
}  // namespace

int QueryWorldMatrixUnlocked(Matrix4x4 *out) { return CopyMatrixOut(out, DrawStateBlock.WorldMatrix); }
int QueryViewMatrixUnlocked(Matrix4x4 *out) { return CopyMatrixOut(out, DrawStateBlock.ViewMatrix); }
int QueryProjectionMatrixUnlocked(Matrix4x4 *out) { return CopyMatrixOut(out, DrawStateBlock.ProjectionMatrix); }

int ProjectToScreenUnlocked(const Vector3 *v, float *screenX, float *screenY)
{
    if (!v) return -1;
    Vector3 p;
    float w;
    const float one = 1.0f;
    TransformVector(&p, &w, v, &one, &DrawStateBlock.CombinedTransform);
    // At w <= 0 the point lies behind (or in the plane of) the eye; dividing by it would mirror
    // the point onto the screen.
    if (!(w > 0.0f)) return -1;
    float r = 1.0f / w;
    // A negative depth means the point is in front of the near plane. A point beyond the far plane
    // is still projected.
    if (p.Z * r < 0.0f) return -1;
    // Either coordinate may be left out by passing null, and neither is written when the call
    // returns -1.
    if (screenX) *screenX = p.X * r;
    if (screenY) *screenY = p.Y * r;
    return 0;
}

// Takes the corner's camera-plane offset in X and Y and returns its world position in the same
// vector; the incoming Z is ignored.
void BillboardOffset(Vector3 *offset, const Vector3 *position)
{
    const float *axes = DrawStateBlock.BillboardAxes.M;
    // Both values are saved first because the lines below overwrite them while still needing them.
    float ox = offset->X, oy = offset->Y;
    offset->X = position->X + ox * axes[0] + oy * axes[4];
    offset->Y = position->Y + ox * axes[1] + oy * axes[5];
    offset->Z = position->Z + ox * axes[2] + oy * axes[6];
}

// ---------------------------------------------------------------- meshes

namespace {

const float TwoPi = 6.2831855f;
const float Pi = 3.1415927f;

// A mesh being filled. The counts start at 0 and serve as write positions; the capacity is not
// stored, so the sizes given to AllocMesh must cover everything the builder then puts in. Indices
// stays null for a mesh without an index list.
struct MeshOut {
    MeshVertex *Vertices;
    uint16_t *Indices;
    int VertexCount, IndexCount;
};

// Allocates both arrays; -1 (nothing kept) for a vertex count outside 1..MESH_VERTEX_LIMIT or a
// failed allocation.
int AllocMesh(MeshOut *mesh, long long vertexCount, long long indexCount)
{
    memset(mesh, 0, sizeof(*mesh));
    // At the limit of 65536 vertices the highest index is 65535, the largest value a 16-bit index
    // holds; PutTriangle's casts depend on this.
    if (vertexCount < 1 || vertexCount > MESH_VERTEX_LIMIT) return -1;
    mesh->Vertices = (MeshVertex *)TrackedCallocUnlocked(sizeof(MeshVertex) * (size_t)vertexCount, __FILE__, __LINE__);
    if (indexCount > 0)
        mesh->Indices = (uint16_t *)TrackedCallocUnlocked(sizeof(uint16_t) * (size_t)indexCount, __FILE__, __LINE__);
    // One of the two allocations may have succeeded, so both are given back before the record is
    // cleared.
    if (!mesh->Vertices || (indexCount > 0 && !mesh->Indices)) {
        TrackedFreeUnlocked(mesh->Vertices);
        TrackedFreeUnlocked(mesh->Indices);
        memset(mesh, 0, sizeof(*mesh));
        return -1;
    }
    return 0;
}

int HandOverMesh(const MeshOut &mesh, MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount)
{
    *vertices = mesh.Vertices;
    *vertexCount = mesh.VertexCount;
    // The index outputs are optional because BuildCircleMesh has none; the vertex outputs are
    // required.
    if (indices) *indices = mesh.Indices;
    if (indexCount) *indexCount = mesh.IndexCount;
    return 0;
}

void PutVertex(MeshOut *mesh, float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u,
               float v)
{
    MeshVertex &m = mesh->Vertices[mesh->VertexCount++];
    m.X = x, m.Y = y, m.Z = z;
    m.NX = nx, m.NY = ny, m.NZ = nz;
    m.Diffuse = colour;
    m.U = u, m.V = v;
}

void PutTriangle(MeshOut *mesh, int a, int b, int c)
{
    mesh->Indices[mesh->IndexCount++] = (uint16_t)a;
    mesh->Indices[mesh->IndexCount++] = (uint16_t)b;
    mesh->Indices[mesh->IndexCount++] = (uint16_t)c;
}

// A grid of (n + 1)^2 vertices from corner along across (columns) and down (rows), with two
// triangles per cell.
void PutGrid(MeshOut *mesh, const Vector3 &corner, const Vector3 &across, const Vector3 &down,
             const Vector3 &normal, int n, uint32_t colour)
{
    // Remembering the start lets several grids share one mesh, as the six faces of a box do.
    int base = mesh->VertexCount;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            float fj = (float)j / (float)n, fi = (float)i / (float)n;
            PutVertex(mesh, corner.X + across.X * fj + down.X * fi, corner.Y + across.Y * fj + down.Y * fi,
                      corner.Z + across.Z * fj + down.Z * fi, normal.X, normal.Y, normal.Z, colour, fj, fi);
        }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // m is the cell's top-left vertex. With n = 2 and base 0, the cell in row 1, column 0
            // has m = 3 and gives the triangles (3, 4, 6) and (6, 4, 7). This winding faces the
            // side that across x down points to, so the normal passed in has to agree with that
            // product.
            int m = base + i * (n + 1) + j;
            PutTriangle(mesh, m, m + 1, m + n + 1);
            PutTriangle(mesh, m + n + 1, m + 1, m + n + 2);
        }
}

// Quads between neighbouring meridians (wrapping) of a surface of revolution whose meridian k
// holds the points base + k * points .. + points - 1.
void PutRevolvedQuads(MeshOut *mesh, int base, int meridians, int points)
{
    for (int k = 0; k < meridians; k++) {
        // The remainder joins the last meridian to the first. With 4 meridians of 5 points, k = 3
        // gives a = 15 and b = 0.
        int a = base + k * points, b = base + ((k + 1) % meridians) * points;
        for (int j = 0; j + 1 < points; j++) {
            PutTriangle(mesh, a + j, b + j, a + j + 1);
            PutTriangle(mesh, a + j + 1, b + j, b + j + 1);
        }
    }
}

}  // namespace

int BuildCircleMesh(MeshVertex **vertices, int *vertexCount, float cx, float cy, float cz, float rx, float rz,
                    int count, uint32_t colour)
{
    MeshOut mesh;
    // One centre and count + 1 rim points, without indices: the order is that of a triangle fan. A
    // count of 4 gives 6 vertices.
    if (count < 1 || AllocMesh(&mesh, (long long)count + 2, 0)) return -1;
    PutVertex(&mesh, cx, cy, cz, 0, 1, 0, colour, 0, 0);
    // The loop includes i == count, which repeats the first rim position so that the fan closes.
    for (int i = 0; i <= count; i++) {
        float s, c;
        SinCosFloat(TwoPi * (float)i / (float)count, &s, &c);
        PutVertex(&mesh, cx + rx * c, cy, cz + rz * s, 0, 1, 0, colour, 1, 1);
    }
    return HandOverMesh(mesh, vertices, vertexCount, NULL, NULL);
}

int BuildPlaneMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx, float cy,
                   float z, float width, float height, int count, uint32_t colour)
{
    MeshOut mesh;
    // Widened before multiplying: at a count of 46340, (n + 1)^2 already exceeds an int. The
    // largest count accepted is 255, which gives 256 * 256 = 65536 vertices, exactly the limit.
    long long n = count;
    if (count < 1 || AllocMesh(&mesh, (n + 1) * (n + 1), 6 * n * n)) return -1;
    PutGrid(&mesh, {cx - width / 2, cy + height / 2, z}, {width, 0, 0}, {0, -height, 0}, {0, 0, -1}, count, colour);
    return HandOverMesh(mesh, vertices, vertexCount, indices, indexCount);
}

int BuildBoxMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx, float cy,
                 float cz, float width, float height, float depth, int nx, int ny, int nz, uint32_t colour)
{
    if (nx < 1 || ny < 1 || nz < 1) return -1;
    long long x = nx, y = ny, z = nz;
    // Opposite faces share a subdivision: nx for front and back, ny for bottom and top, nz for
    // right and left, each used in both directions of its face. Faces do not share vertices
    // because their normals differ. With all three at 1 the box has 24 vertices and 36 indices.
    long long vertexTotal = 2 * ((x + 1) * (x + 1) + (y + 1) * (y + 1) + (z + 1) * (z + 1));
    MeshOut mesh;
    if (AllocMesh(&mesh, vertexTotal, 12 * (x * x + y * y + z * z))) return -1;
    float l = cx - width / 2, r = cx + width / 2, t = cy + height / 2, b = cy - height / 2;
    float n = cz - depth / 2, f = cz + depth / 2;
    // In each of the six calls across x down points out of the box, in agreement with the normal;
    // changing one direction alone would turn that face's winding inwards.
    PutGrid(&mesh, {l, t, n}, {width, 0, 0}, {0, -height, 0}, {0, 0, -1}, nx, colour);
    PutGrid(&mesh, {r, t, f}, {-width, 0, 0}, {0, -height, 0}, {0, 0, 1}, nx, colour);
    PutGrid(&mesh, {l, b, n}, {width, 0, 0}, {0, 0, depth}, {0, -1, 0}, ny, colour);
    PutGrid(&mesh, {l, t, f}, {width, 0, 0}, {0, 0, -depth}, {0, 1, 0}, ny, colour);
    PutGrid(&mesh, {r, t, n}, {0, 0, depth}, {0, -height, 0}, {1, 0, 0}, nz, colour);
    PutGrid(&mesh, {l, t, f}, {0, 0, -depth}, {0, -height, 0}, {-1, 0, 0}, nz, colour);
    return HandOverMesh(mesh, vertices, vertexCount, indices, indexCount);
}

int BuildSphereMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx,
                    float cy, float cz, float radius, int count, uint32_t colour)
{
    MeshOut mesh;
    long long n = count;
    // There are count meridians of count + 1 points. The first meridian is not repeated at the
    // end, since PutRevolvedQuads wraps round to it.
    if (count < 1 || AllocMesh(&mesh, n * (n + 1), 6 * n * n)) return -1;
    for (int k = 0; k < count; k++) {
        float sk, ck;
        SinCosFloat(TwoPi * (float)k / (float)count, &sk, &ck);
        for (int j = 0; j <= count; j++) {
            float sj, cj;
            SinCosFloat(Pi * (float)j / (float)count, &sj, &cj);
            // The profile runs from the top (0, radius) to the bottom (0, -radius).
            float nx = sj * ck, ny = cj, nz = sj * sk;
            PutVertex(&mesh, cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz, colour,
                      (float)k / (float)count, (float)j / (float)count);
        }
    }
    // All meridians meet at the poles, so one of the two triangles of each quad there has
    // practically no area. They are kept, which makes the index total exactly 6 * n * n.
    PutRevolvedQuads(&mesh, 0, count, count + 1);
    return HandOverMesh(mesh, vertices, vertexCount, indices, indexCount);
}

int BuildConeMesh(MeshVertex **vertices, int *vertexCount, uint16_t **indices, int *indexCount, float cx, float cy,
                  float cz, float radius, float height, int rings, int segments, uint32_t colour)
{
    if (rings < 1 || segments < 1) return -1;
    long long r = rings, s = segments;
    MeshOut mesh;
    // The side takes rings + 1 points per segment, the apex being repeated for each so that it can
    // carry that segment's normal. The base adds one centre vertex and one triangle per segment,
    // hence the + 1 and the 3.
    if (AllocMesh(&mesh, s * (r + 1) + 1, s * (6 * r + 3))) return -1;
    // The side's outward normal follows the slope: (height, radius) in the meridian's plane.
    Vector3 slope = {height, radius, 0}, unit = {0, 1, 0};
    // For radius 3 and height 4 the normal is (0.8, 0.6). If both are 0, the call leaves unit
    // alone and the upward default stays.
    NormalizeVector(&unit, &slope);
    for (int k = 0; k < segments; k++) {
        float sk, ck;
        SinCosFloat(TwoPi * (float)k / (float)segments, &sk, &ck);
        for (int i = 0; i <= rings; i++) {
            // t runs from the apex at cy + height / 2 (t = 0, radius 0) to the base at cy - height
            // / 2, so the cone is centred on cy at half its height.
            float t = (float)i / (float)rings, pr = radius * t;
            PutVertex(&mesh, cx + pr * ck, cy + height / 2 - height * t, cz + pr * sk, unit.X * ck, unit.Y,
                      unit.X * sk, colour, (float)k / (float)segments, t);
        }
    }
    // Taken before the vertex is added, the count is the index that the centre is about to get.
    int centre = mesh.VertexCount;
    PutVertex(&mesh, cx, cy - height / 2, cz, 0, -1, 0, colour, 0.5f, 1);
    PutRevolvedQuads(&mesh, 0, segments, rings + 1);
    for (int k = 0; k < segments; k++) {
        // The rim is the last point of each meridian, shared with the side. With 2 rings and 3
        // segments, k = 2 gives a = 8 and b = 2, and the centre is 9.
        int a = k * (rings + 1) + rings, b = ((k + 1) % segments) * (rings + 1) + rings;
        PutTriangle(&mesh, centre, b, a);
    }
    return HandOverMesh(mesh, vertices, vertexCount, indices, indexCount);
}
