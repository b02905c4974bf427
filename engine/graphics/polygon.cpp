// Polygons and billboards (see polygon.h).
#include "graphics/polygon.h"

#include <math.h>

#include "core/memory.h"
#include "core/message_pump.h"
#include "d3d/d3d_services.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "memimg/tri3d.h"
#include "movie/graph_movies.h"

namespace {

const PolygonBackEnd DefaultBackEnd = {G_D3D_RenderGraphTriangles, Draw2DPolygon3D};
PolygonBackEnd BackEnd = DefaultBackEnd;

// The common start of every polygon call. Returns the graph's record, or null with *result set:
// 0 while nothing may be drawn, -1 for a bad handle.
GraphRecord *PolygonGraph(int graph, int *result)
{
    const DrawStateRecord &ds = DrawStateBlock;
    *result = 0;
    if (ds.ScreenLockedFlag || ds.DrawClipEmpty) return NULL;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) *result = -1;
    return g;
}

// The pre-draw wait and the graph's movie frame, once the arguments have passed.
void PrepareGraph(GraphRecord *g, int graph)
{
    WaitUntilActive();
    if (g->Movie != -1) RefreshMovieFrame(graph, 0);
}

int Mul255(int a, int b) { return a * b / 255; }

// A vertex colour under the tint and, with a blend kind, the level.
unsigned int VertexDiffuse(int blue, int green, int red, int alpha)
{
    const SoftDrawState &s = DrawStateBlock.Soft;
    unsigned int tint = s.TintColor;
    int level = s.BlendKind != BLEND_KIND_NONE ? s.BlendLevel : 255;
    return (unsigned int)Mul255((int)(tint & 0xFF), blue) | (unsigned int)Mul255((int)((tint >> 8) & 0xFF), green) << 8 |
           (unsigned int)Mul255((int)((tint >> 16) & 0xFF), red) << 16 | (unsigned int)Mul255(level, alpha) << 24;
}

// Where a graph's lists place the draw screen's origin. The device draws into the whole output
// surface, so its lists (texture graphs) are moved by the target area's corner (the client area
// on the desktop for the front screen of a window); the software renderer draws into the draw
// screen itself, so its lists stay in draw-screen coordinates, the same in every screen model.
POINT ListOrigin(const GraphRecord *g)
{
    const RECT &area = DrawStateBlock.DrawTargetArea;
    POINT origin = {0, 0};
    if (g->Flags.TextureFlag) origin.x = area.left, origin.y = area.top;
    return origin;
}

// The world-to-screen matrix of the 3-D calls: the combined transform, moved to the list's origin.
void ScreenTransform(const GraphRecord *g, Matrix4x4 *m)
{
    *m = DrawStateBlock.CombinedTransform;
    POINT origin = ListOrigin(g);
    if (origin.x != 0 || origin.y != 0) {
        Matrix4x4 move;
        BuildTranslationMatrix(&move, (float)origin.x, (float)origin.y, 0.0f);
        MultiplyMatrix(m, m, &move);
    }
}

// A world point in screen space: x, y in pixels, z 0 near to 1 far, rhw = 1 / w.
void ProjectPoint(const Matrix4x4 *m, const Vector3 *p, TexturedVertex *out)
{
    Vector3 t;
    float one = 1.0f, w;
    TransformVector(&t, &w, p, &one, m);
    // A corner on the eye's plane is taken as just behind it, so that w stays invertible.
    if (w == 0.0f) w = -1e-30f;
    float rhw = 1.0f / w;
    out->X = t.X * rhw;
    out->Y = t.Y * rhw;
    out->Z = t.Z * rhw;
    out->Rhw = rhw;
}

// Bit 0: beyond the near plane, bit 1: beyond the far plane, tested in clip space.
int DepthOutcode(const TexturedVertex *v)
{
    float w = 1.0f / v->Rhw, z = v->Z * w;
    return (z < 0.0f ? 1 : 0) | (z > w ? 2 : 0);
}

// The rectangle a list covers, widened by one pixel, in draw-screen pixels (dx, dy taken off).
void ListBounds(const TexturedVertex *v, int n, int dx, int dy, RECT *r)
{
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (int i = 0; i < n; i++) {
        if (v[i].X < minX) minX = v[i].X;
        if (v[i].Y < minY) minY = v[i].Y;
        if (v[i].X > maxX) maxX = v[i].X;
        if (v[i].Y > maxY) maxY = v[i].Y;
    }
    // Far-away corners are held at the starting bounds so that the truncation stays defined.
    minX = minX < -1e8f ? -1e8f : minX;
    minY = minY < -1e8f ? -1e8f : minY;
    maxX = maxX > 1e8f ? 1e8f : maxX;
    maxY = maxY > 1e8f ? 1e8f : maxY;
    SetRect(r, (int)(minX - 1.0f) - dx, (int)(minY - 1.0f) - dy, (int)(maxX + 1.0f) - dx, (int)(maxY + 1.0f) - dy);
}

TexturedVertex *AllocVertices(int count)
{
    return (TexturedVertex *)TrackedAllocUnlocked(sizeof(TexturedVertex) * (size_t)count, __FILE__, __LINE__);
}

// Whether a corner's texture coordinates lie outside 0..1.
bool OutsideTexture(const TexturedVertex &v) { return !(v.U >= 0.0f && v.U <= 1.0f && v.V >= 0.0f && v.V <= 1.0f); }

// The point at t on the way from a to b. The device interpolates x, y, z and rhw straight across
// the screen and the texture coordinates and colours in perspective (each times rhw straight).
TexturedVertex ScreenLerp(const TexturedVertex &a, const TexturedVertex &b, float t)
{
    TexturedVertex v;
    v.X = a.X + (b.X - a.X) * t;
    v.Y = a.Y + (b.Y - a.Y) * t;
    v.Z = a.Z + (b.Z - a.Z) * t;
    v.Rhw = a.Rhw + (b.Rhw - a.Rhw) * t;
    float wa = a.Rhw / v.Rhw, wb = b.Rhw / v.Rhw;
    v.U = (a.U * wa) + (b.U * wb - a.U * wa) * t;
    v.V = (a.V * wa) + (b.V * wb - a.V * wa) * t;
    v.Diffuse = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = (float)((a.Diffuse >> shift) & 0xFF) * wa, cb = (float)((b.Diffuse >> shift) & 0xFF) * wb;
        float c = ca + (cb - ca) * t + 0.5f;
        v.Diffuse |= (unsigned int)(c < 0.0f ? 0 : c > 255.0f ? 255 : (int)c) << shift;
    }
    return v;
}

// The part of a triangle whose texture coordinates lie in 0..1, as a list of triangles (a fan,
// up to 5 of them); returns the vertex count. The software renderer draws no pixel outside the
// texture; the device would stretch its edge texels over them, so the device gets only this part.
int ClipTriangleToTexture(const TexturedVertex *tri, TexturedVertex *out)
{
    TexturedVertex poly[2][8];
    int n = 3, from = 0;
    for (int i = 0; i < 3; i++) poly[0][i] = tri[i];
    for (int plane = 0; plane < 4 && n > 0; plane++) {
        // Inside: u >= 0, u <= 1, v >= 0, v <= 1; the distance times rhw runs straight across the
        // screen, so the crossing is found where that product is 0.
        auto distance = [plane](const TexturedVertex &v) {
            float c = plane < 2 ? v.U : v.V;
            return (plane % 2 == 0 ? c : 1.0f - c) * v.Rhw;
        };
        const TexturedVertex *in = poly[from];
        TexturedVertex *kept = poly[1 - from];
        int m = 0;
        for (int i = 0; i < n; i++) {
            const TexturedVertex &a = in[i], &b = in[(i + 1) % n];
            float da = distance(a), db = distance(b);
            if (da >= 0.0f) kept[m++] = a;
            if ((da >= 0.0f) != (db >= 0.0f)) {
                TexturedVertex v = ScreenLerp(a, b, da / (da - db));
                // The crossing lies on the plane exactly.
                if (plane < 2) v.U = plane == 0 ? 0.0f : 1.0f;
                else v.V = plane == 2 ? 0.0f : 1.0f;
                kept[m++] = v;
            }
        }
        n = m;
        from = 1 - from;
    }
    int count = 0;
    for (int i = 2; i < n; i++) {
        out[count++] = poly[from][0];
        out[count++] = poly[from][i - 1];
        out[count++] = poly[from][i];
    }
    return count;
}

// The end of every polygon call: the mask pass, the front sync, the back end, and back. quad asks
// the device to take the graph's corners as texture coordinates (a whole billboard); flat asks the
// software renderer for the texture's colour under the draw state's tint and level (every
// billboard, cut or whole); z marks 3-D lists, which test and write depth.
int DrawPolygonList(GraphRecord *g, const TexturedVertex *list, int triangles, int trans, int quad, int flat, int z,
                    const RECT *rect)
{
    if (triangles < 1) return 0;
    BeginFrontDraw(rect);
    int result;
    if (g->Flags.TextureFlag) {
        // A list reaching outside the texture is drawn as its part inside it (a whole billboard
        // takes its tile's corners, which lie inside).
        TexturedVertex *inside = NULL;
        bool outside = false;
        for (int i = 0; i < triangles * 3 && !quad && !outside; i++) outside = OutsideTexture(list[i]);
        if (outside) {
            inside = AllocVertices(triangles * 15);
            if (!inside) {
                EndFrontDraw(rect);
                return -1;
            }
            int n = 0;
            for (int t = 0; t < triangles; t++) n += ClipTriangleToTexture(list + 3 * t, inside + n);
            list = inside;
            triangles = n / 3;
        }
        int subtract = DrawStateBlock.Soft.BlendKind == BLEND_KIND_SUB;
        if (subtract) BlendBoxBeforeDraw(rect);
        result = triangles > 0 ? BackEnd.TextureDraw(list, triangles, g->Handle, trans, quad, z) : 0;
        if (subtract) BlendBoxAfterDraw(rect);
        if (inside) TrackedFreeUnlocked(inside);
    } else {
        result = BackEnd.SoftDraw(list, triangles, g, trans, flat, z);
    }
    EndFrontDraw(rect);
    return result;
}

// A count refused before it is multiplied: 0 while nothing may be drawn, else -1.
int PolygonCountRefused(int graph)
{
    int result;
    return PolygonGraph(graph, &result) ? -1 : result;
}

// The common start of the primitive calls: the graph, the triangle count, and the screen-space
// list of count vertices to fill. Null with *result set when the call ends here.
GraphRecord *StartPrimitive(const void *vertices, int count, int kind, int graph, int *triangles,
                            TexturedVertex **points, int *result)
{
    GraphRecord *g = PolygonGraph(graph, result);
    if (!g) return NULL;
    *triangles = PrimitiveTriangleCount(kind, count);
    *result = -1;
    if (*triangles < 0 || (count > 0 && !vertices)) return NULL;
    PrepareGraph(g, graph);
    *result = 0;
    if (*triangles == 0) return NULL;
    *points = AllocVertices(count);
    *result = -1;
    return *points ? g : NULL;
}

// A billboard of four corners given as offsets in the camera plane from the anchor: c0 top-left,
// c1 top-right, c2 bottom-left, c3 bottom-right of the graph.
int DrawBillboard(float x, float y, float z, const float corners[4][2], int graph, int trans)
{
    int result;
    GraphRecord *g = PolygonGraph(graph, &result);
    if (!g) return result;
    PrepareGraph(g, graph);
    const DrawStateRecord &ds = DrawStateBlock;
    Matrix4x4 m;
    ScreenTransform(g, &m);
    POINT origin = ListOrigin(g);
    Vector3 anchor = {x, y, z};
    // Texture coordinates span the graph in every model; the device's back end moves them onto
    // its tiles (a whole billboard gets the graph's corners there).
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    TexturedVertex c[4];
    for (int i = 0; i < 4; i++) {
        Vector3 p = {corners[i][0], corners[i][1], 0.0f};
        BillboardOffset(&p, &anchor);
        ProjectPoint(&m, &p, &c[i]);
        c[i].Diffuse = (ds.Soft.TintColor & 0xFFFFFF) | (unsigned int)ds.Soft.BlendLevel << 24;
        c[i].U = uv[i][0];
        c[i].V = uv[i][1];
    }
    TexturedVertex list[18];
    int n = ClipTriangleToList(&c[0], &c[1], &c[2], list);
    n += ClipTriangleToList(&c[3], &c[2], &c[1], list + n);
    int whole = ClassifyTriangleDepth(&c[0], &c[1], &c[2]) == TRIANGLE_DEPTH_INSIDE &&
                ClassifyTriangleDepth(&c[3], &c[2], &c[1]) == TRIANGLE_DEPTH_INSIDE;
    RECT rect = {0, 0, 0, 0};
    if (NeedsDrawBounds(g->Flags.TextureFlag)) ListBounds(list, n, origin.x, origin.y, &rect);
    // A cut billboard is a plain triangle list with its own texture corners for the device; the
    // software renderer draws its pieces like a whole one.
    return DrawPolygonList(g, list, n / 3, trans, whole, 1, 1, &rect);
}

void RotateCorners(float corners[4][2], double angle)
{
    float c = cosf((float)angle), s = sinf((float)angle);
    for (int i = 0; i < 4; i++) {
        float x = corners[i][0], y = corners[i][1];
        corners[i][0] = x * c - y * s;
        corners[i][1] = x * s + y * c;
    }
}

}  // namespace

void SetPolygonBackEndForTest(const PolygonBackEnd *backEnd) { BackEnd = backEnd ? *backEnd : DefaultBackEnd; }

int PrimitiveTriangleCount(int kind, int count)
{
    if (count < 0 || count > POLYGON_VERTEX_LIMIT) return -1;
    switch (kind) {
    case PRIMITIVE_TRIANGLE_LIST: return count % 3 == 0 ? count / 3 : -1;
    case PRIMITIVE_TRIANGLE_STRIP:
    case PRIMITIVE_TRIANGLE_FAN: return count >= 3 ? count - 2 : -1;
    }
    return -1;
}

void PrimitiveTriangleCorners(int kind, int index, int corners[3])
{
    int i = index;
    if (kind == PRIMITIVE_TRIANGLE_LIST) {
        corners[0] = 3 * i, corners[1] = 3 * i + 1, corners[2] = 3 * i + 2;
    } else if (i == 0) {
        corners[0] = 0, corners[1] = 1, corners[2] = 2;
    } else if (kind == PRIMITIVE_TRIANGLE_FAN) {
        corners[0] = i + 2, corners[1] = 0, corners[2] = i + 1;
    } else if (i & 1) {
        // A strip turns its winding at every step; the odd triangles are put back.
        corners[0] = i + 2, corners[1] = i + 1, corners[2] = i;
    } else {
        corners[0] = i + 2, corners[1] = i, corners[2] = i + 1;
    }
}

TriangleDepthClass ClassifyTriangleDepth(const TexturedVertex *a, const TexturedVertex *b, const TexturedVertex *c)
{
    int ca = DepthOutcode(a), cb = DepthOutcode(b), cc = DepthOutcode(c);
    if ((ca | cb | cc) == 0) return TRIANGLE_DEPTH_INSIDE;
    // Only corners beyond one and the same plane hide the whole triangle: a triangle with corners
    // beyond both planes still passes between them.
    if ((ca & cb & cc) != 0) return TRIANGLE_DEPTH_OUTSIDE;
    return TRIANGLE_DEPTH_CROSSING;
}

int ClipTriangleToList(const TexturedVertex *a, const TexturedVertex *b, const TexturedVertex *c, TexturedVertex *out)
{
    switch (ClassifyTriangleDepth(a, b, c)) {
    case TRIANGLE_DEPTH_INSIDE:
        out[0] = *a, out[1] = *b, out[2] = *c;
        return 3;
    case TRIANGLE_DEPTH_OUTSIDE: return 0;
    case TRIANGLE_DEPTH_CROSSING: break;
    }
    TexturedVertex corners[3] = {*a, *b, *c}, poly[7];
    int n = ClipTriangleDepthMemImg(corners, poly);
    int m = 0;
    // A fan keeping the polygon's winding: (p0, p1, p2), then (pi, p0, pi-1).
    for (int i = 2; i < n; i++) {
        const int first[3] = {0, 1, 2}, next[3] = {i, 0, i - 1};
        for (int j = 0; j < 3; j++) out[m++] = poly[i == 2 ? first[j] : next[j]];
    }
    return m;
}

int PutGraphPrimitiveUnlocked(const GraphVertex2D *vertices, int count, int kind, int graph, int trans)
{
    int result, triangles;
    TexturedVertex *points;
    GraphRecord *g = StartPrimitive(vertices, count, kind, graph, &triangles, &points, &result);
    if (!g) return result;
    for (int i = 0; i < count; i++) {
        const GraphVertex2D &s = vertices[i];
        TexturedVertex &d = points[i];
        d.X = s.X, d.Y = s.Y, d.Z = 0.0f, d.Rhw = 1.0f;
        d.Diffuse = VertexDiffuse(s.Blue, s.Green, s.Red, s.Alpha);
        d.U = s.U, d.V = s.V;
    }
    RECT rect = {0, 0, 0, 0};
    if (NeedsDrawBounds(g->Flags.TextureFlag)) ListBounds(points, count, 0, 0, &rect);
    POINT origin = ListOrigin(g);
    if (origin.x != 0 || origin.y != 0)
        for (int i = 0; i < count; i++) points[i].X += (float)origin.x, points[i].Y += (float)origin.y;
    TexturedVertex *list = points;
    if (kind != PRIMITIVE_TRIANGLE_LIST) {
        list = AllocVertices(triangles * 3);
        if (!list) {
            TrackedFreeUnlocked(points);
            return -1;
        }
        for (int t = 0; t < triangles; t++) {
            int k[3];
            PrimitiveTriangleCorners(kind, t, k);
            for (int j = 0; j < 3; j++) list[3 * t + j] = points[k[j]];
        }
    }
    result = DrawPolygonList(g, list, triangles, trans, 0, 0, 0, &rect);
    if (list != points) TrackedFreeUnlocked(list);
    TrackedFreeUnlocked(points);
    return result;
}

int PutGraphTrianglesUnlocked(const GraphVertex2D *vertices, int triangleCount, int graph, int trans)
{
    // Checked before multiplying, so that a huge count cannot wrap into a small one.
    if (triangleCount < 0 || triangleCount > POLYGON_VERTEX_LIMIT / 3) return PolygonCountRefused(graph);
    return PutGraphPrimitiveUnlocked(vertices, triangleCount * 3, PRIMITIVE_TRIANGLE_LIST, graph, trans);
}

int PutGraphPrimitive3DUnlocked(const GraphVertex3D *vertices, int count, int kind, int graph, int trans)
{
    int result, triangles;
    TexturedVertex *points;
    GraphRecord *g = StartPrimitive(vertices, count, kind, graph, &triangles, &points, &result);
    if (!g) return result;
    Matrix4x4 m;
    ScreenTransform(g, &m);
    POINT origin = ListOrigin(g);
    for (int i = 0; i < count; i++) {
        const GraphVertex3D &s = vertices[i];
        Vector3 p = {s.X, s.Y, s.Z};
        ProjectPoint(&m, &p, &points[i]);
        points[i].Diffuse = VertexDiffuse(s.Blue, s.Green, s.Red, s.Alpha);
        points[i].U = s.U, points[i].V = s.V;
    }
    // The output list is sized for what each triangle can become: itself, or up to three pieces.
    int room = 0;
    for (int t = 0; t < triangles; t++) {
        int k[3];
        PrimitiveTriangleCorners(kind, t, k);
        TriangleDepthClass c = ClassifyTriangleDepth(&points[k[0]], &points[k[1]], &points[k[2]]);
        room += c == TRIANGLE_DEPTH_INSIDE ? 3 : c == TRIANGLE_DEPTH_CROSSING ? 9 : 0;
    }
    TexturedVertex *list = room > 0 ? AllocVertices(room) : NULL;
    if (room > 0 && !list) {
        TrackedFreeUnlocked(points);
        return -1;
    }
    int n = 0;
    for (int t = 0; t < triangles && list; t++) {
        int k[3];
        PrimitiveTriangleCorners(kind, t, k);
        n += ClipTriangleToList(&points[k[0]], &points[k[1]], &points[k[2]], list + n);
    }
    RECT rect = {0, 0, 0, 0};
    if (n > 0 && NeedsDrawBounds(g->Flags.TextureFlag))
        ListBounds(list, n, origin.x, origin.y, &rect);
    result = DrawPolygonList(g, list, n / 3, trans, 0, 0, 1, &rect);
    TrackedFreeUnlocked(list);
    TrackedFreeUnlocked(points);
    return result;
}

int PutGraphTriangles3DUnlocked(const GraphVertex3D *vertices, int triangleCount, int graph, int trans)
{
    if (triangleCount < 0 || triangleCount > POLYGON_VERTEX_LIMIT / 3) return PolygonCountRefused(graph);
    return PutGraphPrimitive3DUnlocked(vertices, triangleCount * 3, PRIMITIVE_TRIANGLE_LIST, graph, trans);
}

int PutBillboardUnlocked(float x, float y, float z, int graph, int trans)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    float a = g ? g->Width / 2.0f : 0.0f, b = g ? g->Height / 2.0f : 0.0f;
    const float corners[4][2] = {{-a, b}, {a, b}, {-a, -b}, {a, -b}};
    return DrawBillboard(x, y, z, corners, graph, trans);
}

int PutBillboardScaledUnlocked(float x, float y, float z, double scaleX, double scaleY, int graph, int trans)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    float a = g ? (float)(g->Width * scaleX / 2) : 0.0f, b = g ? (float)(g->Height * scaleY / 2) : 0.0f;
    const float corners[4][2] = {{-a, b}, {a, b}, {-a, -b}, {a, -b}};
    return DrawBillboard(x, y, z, corners, graph, trans);
}

int PutBillboardRotateUnlocked(float x, float y, float z, double scale, double angle, int graph, int trans, int turn)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    float a = g ? (float)(scale * g->Width / 2) : 0.0f, b = g ? (float)(scale * g->Height / 2) : 0.0f;
    if (turn) a = -a;
    float corners[4][2] = {{-a, b}, {a, b}, {-a, -b}, {a, -b}};
    RotateCorners(corners, angle);
    return DrawBillboard(x, y, z, corners, graph, trans);
}

int PutBillboardRotatePivotUnlocked(float x, float y, float z, float cx, float cy, double scaleX, double scaleY,
                                    double angle, int graph, int trans, int turn)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    float w = g ? (float)g->Width : 0.0f, h = g ? (float)g->Height : 0.0f;
    float sx = (float)scaleX, sy = (float)scaleY;
    float left = -sx * cx, right = sx * (w - cx), top = -sy * cy, bottom = sy * (h - cy);
    if (turn) {
        float t = left;
        left = right, right = t;
    }
    // The pivot lies on the anchor; the first two corners are the ones at -scaleY x cy.
    float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    RotateCorners(corners, angle);
    return DrawBillboard(x, y, z, corners, graph, trans);
}
