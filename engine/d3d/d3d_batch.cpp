// The vertex batch of a device slot and the graph draws that fill it: at a point, stretched,
// rotated, onto free quads, chip maps, tiled fills and caller-built triangles.
#include "d3d/d3d_services.h"

#include <math.h>
#include <string.h>

#include "ddraw/screen_surfaces.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"

const D3DVertexKindEntry D3DVertexKindTable[3] = {
    {D3D_SHAPE_CAPACITY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, (int)sizeof(ShapeVertex)},
    {D3D_TEXTURED_CAPACITY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, (int)sizeof(TexturedVertex)},
    {D3D_TWO_TEXTURE_CAPACITY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
     (int)sizeof(TwoTextureVertex)},
};

namespace {

// One corner of a quad: screen position, texture coordinates, and the position in the graph
// that the blend graph's coordinates follow.
struct QuadPoint {
    float X, Y, U, V, GX, GY;
};

int Slot() { return D3DState.CurrentSlot & 3; }

D3DDeviceSlot *DrawSlot()
{
    D3DDeviceSlot *s = UsableD3DSlot(Slot());
    return s && s->Device ? s : NULL;
}

GraphRecord *TextureGraph(int handle)
{
    GraphRecord *g = (GraphRecord *)FindEngineHandleRecord(&GraphTable, handle);
    return g && g->Flags.TextureFlag && g->SurfaceDataCount > 0 ? g : NULL;
}

ImageSurfaceRecord *TileImageSurface(const Surface3DRecord *t)
{
    return (ImageSurfaceRecord *)FindEngineHandleRecord(&ImageSurfaceTable, t->ImageSurface);
}

IDirectDrawSurface7 *TileTexture(const Surface3DRecord *t) { return SampledTexture(t->ImageSurface); }

// The first tile of a graph draw with its texture, looked up once at the start of the draw.
struct FirstTile {
    Surface3DRecord *Tile;
    IDirectDrawSurface7 *Texture;
};

// Room for one quad in the slot's triangle list (the slot is usable: the draw checked it), with
// pending blend state applied first; the batch is drawn first when the quad would not fit.
uint8_t *ReserveQuad(int slot, D3DDeviceSlot *s)
{
    if (s->BlendPending || s->TexturePending) ApplyD3DBlendState(slot);
    if (s->PrimitiveType != D3DPT_TRIANGLELIST || s->VertexCount + 6 > D3DVertexKindTable[s->VertexKind].Capacity) {
        FlushD3DVertexBatch(slot);
        s->PrimitiveType = D3DPT_TRIANGLELIST;
    }
    return s->WritePointer;
}

// Writes one vertex of the slot's kind. Every vertex gets the colour: flat shading takes its
// colour from a provoking vertex that differs between drivers.
void WriteVertex(const D3DDeviceSlot *s, uint8_t *at, const QuadPoint &p, unsigned int colour)
{
    if (s->VertexKind == D3D_VERTEX_TWO_TEXTURE) {
        TwoTextureVertex *v = (TwoTextureVertex *)at;
        v->X = p.X;
        v->Y = p.Y;
        v->Diffuse = colour;
        v->U1 = p.GX * D3DState.BlendGraphSize[2];
        v->V1 = p.GY * D3DState.BlendGraphSize[3];
        v->U2 = p.U;
        v->V2 = p.V;
    } else {
        TexturedVertex *v = (TexturedVertex *)at;
        v->X = p.X;
        v->Y = p.Y;
        v->Diffuse = colour;
        v->U = p.U;
        v->V = p.V;
    }
}

// Writes the quad's six vertices at the reserved place and counts them into the batch.
void WriteQuad(D3DDeviceSlot *s, uint8_t *at, const QuadPoint *c)
{
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    unsigned int colour = D3DState.CurrentDiffuseColor;
    if (s->VertexKind == D3D_VERTEX_TEXTURED) {
        // The common kind written without the per-vertex kind test.
        TexturedVertex *v = (TexturedVertex *)at;
        for (int i = 0; i < 6; i++) {
            const QuadPoint &p = c[order[i]];
            v[i].X = p.X;
            v[i].Y = p.Y;
            v[i].Diffuse = colour;
            v[i].U = p.U;
            v[i].V = p.V;
        }
    } else {
        int size = D3DVertexKindTable[s->VertexKind].Size;
        for (int i = 0; i < 6; i++) WriteVertex(s, at + i * size, c[order[i]], colour);
    }
    s->VertexCount += 6;
    s->WritePointer += 6 * D3DVertexKindTable[s->VertexKind].Size;
}

// Makes the texture current and queues its quad (corners top-left, top-right, bottom-left,
// bottom-right) as two triangles.
void QueueQuadWith(IDirectDrawSurface7 *texture, const QuadPoint *c)
{
    // A tile without its texture (a rebuild after a reset failed) has nothing to draw; queued
    // untextured, its vertices would not fit the batch's layout.
    if (!texture) return;
    int slot = Slot();
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device) return;
    if (s->Texture != texture) SetD3DTexture(slot, texture);
    WriteQuad(s, ReserveQuad(slot, s), c);
}

void QueueQuad(const Surface3DRecord *t, const QuadPoint *c) { QueueQuadWith(TileTexture(t), c); }

// A tile drawn unscaled with its corner (0, 0) at (ox, oy), wholly inside the clip: the common
// sprite, its vertices written straight from the tile's corners.
void QueueTileAt(const FirstTile &first, float ox, float oy)
{
    const Surface3DRecord *t = first.Tile;
    IDirectDrawSurface7 *texture = first.Texture;
    if (!texture) return;
    int slot = Slot();
    D3DDeviceSlot *s = &D3DSlots[slot];
    if (s->Texture != texture) SetD3DTexture(slot, texture);
    uint8_t *at = ReserveQuad(slot, s);
    const TexturedVertex *k = t->Corners;
    if (s->VertexKind != D3D_VERTEX_TEXTURED) {
        QuadPoint c[4];
        for (int i = 0; i < 4; i++) c[i] = {ox + k[i].X, oy + k[i].Y, k[i].U, k[i].V, k[i].X, k[i].Y};
        return WriteQuad(s, at, c);
    }
    unsigned int colour = D3DState.CurrentDiffuseColor;
    TexturedVertex *v = (TexturedVertex *)at;
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; i++) {
        const TexturedVertex &c = k[order[i]];
        v[i].X = ox + c.X;
        v[i].Y = oy + c.Y;
        v[i].Diffuse = colour;
        v[i].U = c.U;
        v[i].V = c.V;
    }
    s->VertexCount += 6;
    s->WritePointer += 6 * (int)sizeof(TexturedVertex);
}

void EndDraw()
{
    if (D3DState.DrawToFront) EndFrontD3DScene();
}

// Clamps a quad's corners (an axis-aligned rectangle) to the clip edges, moving the texture
// coordinates with them.
void ClampQuad(QuadPoint *c, float left, float top, float right, float bottom)
{
    float du = (c[1].U - c[0].U) / (c[1].X - c[0].X), dv = (c[2].V - c[0].V) / (c[2].Y - c[0].Y);
    float dgx = (c[1].GX - c[0].GX) / (c[1].X - c[0].X), dgy = (c[2].GY - c[0].GY) / (c[2].Y - c[0].Y);
    for (int i = 0; i < 4; i++) {
        QuadPoint &p = c[i];
        float nx = p.X < left ? left : p.X > right ? right : p.X;
        float ny = p.Y < top ? top : p.Y > bottom ? bottom : p.Y;
        p.U += (nx - p.X) * du;
        p.GX += (nx - p.X) * dgx;
        p.V += (ny - p.Y) * dv;
        p.GY += (ny - p.Y) * dgy;
        p.X = nx;
        p.Y = ny;
    }
}

// Queues every tile of the graph with its corners placed by place(corner, tile, out screen x,
// out screen y); keep(c) may drop a placed quad. -1 at an invalid tile. The first tile comes
// from the start of the draw.
template <class Place, class Keep> int QueueTiles(GraphRecord *g, const FirstTile &first, Place place, Keep keep)
{
    for (int i = 0; i < g->SurfaceDataCount; i++) {
        Surface3DRecord *t = i == 0 ? first.Tile : FindSurface3DRecord(g->SurfaceData[i]);
        if (!t) return -1;
        QuadPoint c[4];
        for (int k = 0; k < 4; k++) {
            const TexturedVertex &v = t->Corners[k];
            c[k] = {0, 0, v.U, v.V, v.X, v.Y};
            place(k, t, &c[k].X, &c[k].Y);
        }
        if (keep(c)) QueueQuadWith(i == 0 ? first.Texture : TileTexture(t), c);
    }
    return 0;
}

bool KeepAll(QuadPoint *) { return true; }

// Shared body of the unrotated draws: every tile of the graph scaled by (sx, sy) from the origin.
int DrawAxisAligned(GraphRecord *g, const FirstTile &first, float ox, float oy, float sx, float sy, int clipped,
                    const float *clip)
{
    return QueueTiles(
        g, first,
        [&](int k, const Surface3DRecord *t, float *x, float *y) {
            *x = ox + t->Corners[k].X * sx;
            *y = oy + t->Corners[k].Y * sy;
        },
        [&](QuadPoint *c) {
            if (!clipped) return true;
            ClampQuad(c, clip[0], clip[1], clip[2], clip[3]);
            // A mirrored or flipped quad runs right to left or bottom to top: only a quad
            // clamped to nothing is dropped.
            return c[1].X != c[0].X && c[2].Y != c[0].Y;
        });
}

// The tests every graph draw starts with; 1 = go on drawing (*first holds the graph's first tile
// and its texture), else the result to return.
int BeginGraphDraw(GraphRecord *g, int flags, int *result, FirstTile *first)
{
    if (!D3DState.Object) return *result = -1, 0;
    if (D3DState.DrawSuppressed) return *result = 0, 0;
    if (!DrawSlot() || !g) return *result = -1, 0;
    Surface3DRecord *tile = FindSurface3DRecord(g->SurfaceData[0]);
    if (!tile) return *result = -1, 0;
    if (!D3DSlots[Slot()].InScene) BeginD3DScene();
    ImageSurfaceRecord *is = TileImageSurface(tile);
    PrepareD3DDrawStateFor(is, tile->ImageSurface, flags);
    first->Tile = tile;
    first->Texture = is ? SampledTexture(tile->ImageSurface) : NULL;
    return 1;
}

// Affine map of graph coordinates onto the triangle (a at (0,0), b at (w,0), c at (0,h)).
struct Affine {
    float Ox, Oy, Ax, Ay, Bx, By;  // p = O + gx * A + gy * B
};
Affine MapOf(float ax, float ay, float bx, float by, float cx, float cy, float w, float h)
{
    return {ax, ay, (bx - ax) / w, (by - ay) / w, (cx - ax) / h, (cy - ay) / h};
}

}  // namespace

void PayOwedZBufferFill(int slot)
{
    if (!ScreenSurfaces.ZBufferFillOwed) return;
    // Outside a scene, as the erase made it; a scene the caller had open is begun again.
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    int inScene = s && s->InScene;
    FlushD3DVertexBatch(slot);
    EndD3DScene(slot);
    PayScreenZBufferFill();
    if (inScene) BeginD3DSceneInSlot(slot);
}

int FlushD3DVertexBatch(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (s->VertexCount > 0 && s->Device && !s->NoDraw) {
        const D3DVertexKindEntry &k = D3DVertexKindTable[s->VertexKind];
        s->Device->DrawPrimitive(s->PrimitiveType, k.Format, s->BufferStart[s->VertexKind], (DWORD)s->VertexCount, 0);
    }
    s->VertexCount = 0;
    s->WritePointer = s->BufferStart[s->VertexKind];
    return 0;
}

void FlushD3DBatchUnlocked() { FlushD3DVertexBatch(Slot()); }

uint8_t *BeginD3DTriangleList(int slot, int count)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device) return NULL;
    if (s->BlendPending || s->TexturePending) ApplyD3DBlendState(slot);
    if (s->PrimitiveType != D3DPT_TRIANGLELIST || s->VertexCount + count > D3DVertexKindTable[s->VertexKind].Capacity) {
        FlushD3DVertexBatch(slot);
        s->PrimitiveType = D3DPT_TRIANGLELIST;
    }
    return s->WritePointer;
}

void *GetD3DQuadVertexBufferUnlocked()
{
    // The program's quads draw with the device's depth test as the last draw left it.
    D3DDeviceSlot *s = UsableD3DSlot(Slot());
    if (s && s->ZEnable) PayOwedZBufferFill(Slot());
    return BeginD3DTriangleList(Slot(), 6);
}

IDirect3DDevice7 *GetD3DDeviceForProgramUnlocked()
{
    IDirect3DDevice7 *device = GetD3DDeviceUnlocked();
    if (!device) return NULL;
    // The program draws with the device on its own, depth-tested or not, as long as it holds
    // it: from now on an erase of the screen fills the Z surface at once.
    ScreenSurfaces.ZBufferFilledAtErase = 1;
    PayOwedZBufferFill(Slot());
    return device;
}

void CommitD3DQuadInSlot(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    // Only what a reservation made room for is counted.
    if (!s || s->PrimitiveType != D3DPT_TRIANGLELIST ||
        s->VertexCount + 6 > D3DVertexKindTable[s->VertexKind].Capacity)
        return;
    s->VertexCount += 6;
    s->WritePointer += 6 * D3DVertexKindTable[s->VertexKind].Size;
}

void CommitD3DQuadUnlocked() { CommitD3DQuadInSlot(Slot()); }

void SetD3DTextureGraphUnlocked(int graph)
{
    GraphRecord *g = TextureGraph(graph);
    Surface3DRecord *t = g ? FindSurface3DRecord(g->SurfaceData[0]) : NULL;
    if (t) SetD3DTexture(Slot(), TileTexture(t));
}

int DrawD3DIndexedGrid(int slot, int columns, const TexturedVertex *vertices, int rows)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s || !s->Device) return -1;
    // The indices are 16-bit: the grid holds at most 65,536 vertices.
    if (columns < 2 || rows < 2 || (long long)columns * rows > 65536) return -1;
    FlushD3DVertexBatch(slot);
    const int MaxIndices = 1000;
    WORD indices[MaxIndices];
    int n = 0;
    DWORD fvf = D3DVertexKindTable[D3D_VERTEX_TEXTURED].Format;
    DWORD total = (DWORD)(columns * rows);
    // A row pair wider than one call holds goes in runs of columns that share their edge column.
    int span = columns <= MaxIndices / 2 ? columns : MaxIndices / 2;
    for (int r = 0; r + 1 < rows; r++)
        for (int from = 0; from + 1 < columns; from += span - 1) {
            int to = from + span < columns ? from + span : columns;
            int need = 2 * (to - from) + (n ? 2 : 0);
            if (n && n + need > MaxIndices) {
                s->Device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, fvf, (void *)vertices, total, indices, (DWORD)n, 0);
                n = 0;
            }
            if (n) {
                // Degenerate join: repeat the last index and the next first one.
                indices[n] = indices[n - 1];
                indices[n + 1] = (WORD)((r + 1) * columns + from);
                n += 2;
            }
            for (int j = from; j < to; j++) {
                indices[n++] = (WORD)((r + 1) * columns + j);
                indices[n++] = (WORD)(r * columns + j);
            }
        }
    if (n) s->Device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, fvf, (void *)vertices, total, indices, (DWORD)n, 0);
    return 0;
}

int G_D3D_RenderGraphAt(float x, float y, int graph, int trans, int integer)
{
    GraphRecord *g = TextureGraph(graph);
    int result;
    FirstTile first;
    // Unscaled, the draw samples only the graph's own texels: a graph all of whose texels are
    // opaque is drawn without the alpha test.
    int opaque = trans && g && GraphTilesOpaque(g) ? D3D_DRAW_OPAQUE : 0;
    if (!BeginGraphDraw(g, (trans ? D3D_DRAW_TRANS : 0) | (integer ? D3D_DRAW_KEEP_ALPHA_KIND : 0) | opaque, &result,
                        &first))
        return result;
    const DrawStateRecord &ds = DrawStateBlock;
    const int *clip = ds.Soft.ClipRect;
    int ix = (int)x, iy = (int)y;
    if (ix >= clip[2] || iy >= clip[3] || ix + g->Width <= clip[0] || iy + g->Height <= clip[1]) {
        EndDraw();
        return 0;
    }
    int inside = ix >= clip[0] && iy >= clip[1] && ix + g->Width <= clip[2] && iy + g->Height <= clip[3];
    float ax = (float)D3DOriginX(), ay = (float)D3DOriginY();
    if (inside && g->SurfaceDataCount == 1) {
        QueueTileAt(first, x - 0.5f + ax, y - 0.5f + ay);
        EndDraw();
        return 0;
    }
    float edges[4] = {ds.DrawClipRectF[0] + ax, ds.DrawClipRectF[1] + ay, ds.DrawClipRectF[2] + ax,
                      ds.DrawClipRectF[3] + ay};
    result = DrawAxisAligned(g, first, x - 0.5f + ax, y - 0.5f + ay, 1.0f, 1.0f, !inside, edges);
    EndDraw();
    return result;
}

int G_D3D_RenderGraphStretched(float x1, float y1, float x2, float y2, int graph, int trans, int integer)
{
    GraphRecord *g = TextureGraph(graph);
    if (g && (x2 == x1 || y2 == y1) && D3DState.Object && !D3DState.DrawSuppressed) return -1;
    int flags = trans ? D3D_DRAW_TRANS : 0;
    if (integer && DrawStateBlock.DrawFilterMode == 0) flags |= D3D_DRAW_KEEP_ALPHA_KIND;
    int result;
    FirstTile first;
    if (!BeginGraphDraw(g, flags, &result, &first)) return result;
    const DrawStateRecord &ds = DrawStateBlock;
    float left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1, top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    const float *cf = ds.DrawClipRectF;
    if (left >= cf[2] || top >= cf[3] || right <= cf[0] || bottom <= cf[1]) {
        EndDraw();
        return 0;
    }
    float ax = (float)D3DOriginX(), ay = (float)D3DOriginY();
    int inside = left >= cf[0] && top >= cf[1] && right <= cf[2] && bottom <= cf[3];
    float edges[4] = {cf[0] - 0.5f + ax, cf[1] - 0.5f + ay, cf[2] - 0.5f + ax, cf[3] - 0.5f + ay};
    result = DrawAxisAligned(g, first, x1 - 0.5f + ax, y1 - 0.5f + ay, (x2 - x1) / g->Width, (y2 - y1) / g->Height, !inside,
                             edges);
    EndDraw();
    return result;
}

int G_D3D_RenderGraphRotated(float x, float y, double scale, double angle, int graph, int flags, int mirror)
{
    GraphRecord *g = TextureGraph(graph);
    if (g && scale == 0.0 && D3DState.Object && !D3DState.DrawSuppressed) return -1;
    int result;
    FirstTile first;
    if (!BeginGraphDraw(g, flags, &result, &first)) return result;
    int w = g->Width, h = g->Height;
    float cx = w / 2.0f, cy = h / 2.0f, shift = -0.5f;
    if (scale == 1.0) {
        int evenW = (w & 1) == 0, evenH = (h & 1) == 0;
        if (evenW && evenH) {
            cx = (float)(w / 2);
            cy = (float)(h / 2);
        } else {
            shift = 0.0f;
            if (evenW) cx -= 0.5f;
            if (evenH) cy -= 0.5f;
        }
    }
    float px = x + shift + D3DOriginX(), py = y + shift + D3DOriginY();
    float sn = (float)sin(angle), cs = (float)cos(angle), sc = (float)scale, mx = mirror ? -1.0f : 1.0f;
    result = QueueTiles(
        g, first,
        [&](int k, const Surface3DRecord *t, float *x, float *y) {
            float dx = (t->Corners[k].X - cx) * sc * mx, dy = (t->Corners[k].Y - cy) * sc;
            *x = px + (angle == 0.0 ? dx : dx * cs - dy * sn);
            *y = py + (angle == 0.0 ? dy : dx * sn + dy * cs);
        },
        KeepAll);
    EndDraw();
    return result;
}

void G_D3D_RenderTileQuad(int tile, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    Surface3DRecord *t = FindSurface3DRecord(tile);
    if (!t) return;
    int slot = Slot();
    D3DDeviceSlot *s = &D3DSlots[slot];
    IDirectDrawSurface7 *texture = TileTexture(t);
    if (!texture) return;
    if (s->Texture != texture) SetD3DTexture(slot, texture);
    if (s->BlendPending || s->TexturePending) ApplyD3DBlendState(slot);
    const TexturedVertex *k = t->Corners;
    float topX = x2 - x1, topY = y2 - y1, botX = x4 - x3, botY = y4 - y3;
    float leftX = x3 - x1, leftY = y3 - y1, rightX = x4 - x2, rightY = y4 - y2;
    if (fabsf(topX - botX) < 1.0f && fabsf(topY - botY) < 1.0f && fabsf(leftX - rightX) < 1.0f &&
        fabsf(leftY - rightY) < 1.0f) {
        QuadPoint c[4] = {{x1, y1, k[0].U, k[0].V, k[0].X, k[0].Y},
                          {x2, y2, k[1].U, k[1].V, k[1].X, k[1].Y},
                          {x3, y3, k[2].U, k[2].V, k[2].X, k[2].Y},
                          {x4, y4, k[3].U, k[3].V, k[3].X, k[3].Y}};
        QueueQuad(t, c);
        return;
    }
    static TexturedVertex grid[64];
    for (int i = 0; i < 8; i++) {
        float f = i / 7.0f;
        float ax = x1 + f * leftX, ay = y1 + f * leftY, bx = x2 + f * rightX, by = y2 + f * rightY;
        for (int j = 0; j < 8; j++) {
            float e = j / 7.0f;
            TexturedVertex &v = grid[i * 8 + j];
            v.X = ax + e * (bx - ax);
            v.Y = ay + e * (by - ay);
            v.Z = 0.0f;
            v.Rhw = 1.0f;
            v.Diffuse = D3DState.CurrentDiffuseColor;
            v.U = k[0].U + e * (k[3].U - k[0].U);
            v.V = k[0].V + f * (k[3].V - k[0].V);
        }
    }
    DrawD3DIndexedGrid(slot, 8, grid, 8);
}

int G_D3D_RenderGraphQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               int graph, int flags)
{
    GraphRecord *g = TextureGraph(graph);
    if (g && D3DState.Object && !D3DState.DrawSuppressed && UsableD3DSlot(Slot()) &&
        CurrentD3DSlotRecord()->BlendTexture)
        return G_D3D_RenderGraphQuad((int)x1, (int)y1, (int)x2, (int)y2, (int)x3, (int)y3, (int)x4, (int)y4, graph, flags);
    int result;
    FirstTile first;
    if (!BeginGraphDraw(g, flags, &result, &first)) return result;
    float ax = (float)D3DOriginX(), ay = (float)D3DOriginY();
    float P[4][2] = {{x1 + ax, y1 + ay}, {x2 + ax, y2 + ay}, {x3 + ax, y3 + ay}, {x4 + ax, y4 + ay}};
    if (g->SurfaceDataCount == 1) {
        G_D3D_RenderTileQuad(g->SurfaceData[0], P[0][0], P[0][1], P[1][0], P[1][1], P[2][0], P[2][1], P[3][0], P[3][1]);
    } else {
        for (int i = 0; i < g->SurfaceDataCount; i++) {
            Surface3DRecord *t = FindSurface3DRecord(g->SurfaceData[i]);
            if (!t) return -1;
            float q[4][2];
            for (int k = 0; k < 4; k++) {
                float fx = t->Corners[k].X / g->Width, fy = t->Corners[k].Y / g->Height;
                for (int a = 0; a < 2; a++) {
                    float top = P[0][a] + (P[1][a] - P[0][a]) * fx, bottom = P[2][a] + (P[3][a] - P[2][a]) * fx;
                    q[k][a] = top + (bottom - top) * fy;
                }
            }
            G_D3D_RenderTileQuad(g->SurfaceData[i], q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1], q[3][0], q[3][1]);
        }
    }
    EndDraw();
    return 0;
}

int G_D3D_RenderGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int flags)
{
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return G_D3D_RenderGraphStretched((float)x1, (float)y1, (float)x4, (float)y4, graph, flags & D3D_DRAW_TRANS, 1);
    GraphRecord *g = TextureGraph(graph);
    if (g && D3DState.Object && !D3DState.DrawSuppressed && UsableD3DSlot(Slot()) && !D3DState.QuadTileMapping &&
        !CurrentD3DSlotRecord()->BlendTexture) {
        // The corners lie on pixel edges, which the device has half a pixel up and left of its
        // pixel centres: the quad then covers the pixels whose centres it encloses, each showing
        // the texel under its centre, as the tile-by-tile mapping below does.
        return G_D3D_RenderGraphQuadFloat(x1 - 0.5f, y1 - 0.5f, x2 - 0.5f, y2 - 0.5f, x3 - 0.5f, y3 - 0.5f, x4 - 0.5f,
                                          y4 - 0.5f, graph, flags);
    }
    if (D3DState.Object && UsableD3DSlot(Slot())) FlushD3DBatchUnlocked();
    int result;
    FirstTile first;
    if (!BeginGraphDraw(g, flags | D3D_DRAW_KEEP_ALPHA_KIND, &result, &first)) return result;
    float ax = (float)D3DOriginX() - 0.5f, ay = (float)D3DOriginY() - 0.5f;
    float w = (float)g->Width, h = (float)g->Height;
    Affine upper = MapOf(x1 + ax, y1 + ay, x2 + ax, y2 + ay, x3 + ax, y3 + ay, w, h);
    // The lower triangle maps (w,0) -> P2, (0,h) -> P3, (w,h) -> P4.
    Affine lower = {x2 + ax + x3 + ax - (x4 + ax), y2 + ay + y3 + ay - (y4 + ay), (x4 - x3) / w, (y4 - y3) / w,
                    (x4 - x2) / h, (y4 - y2) / h};
    result = QueueTiles(
        g, first,
        [&](int k, const Surface3DRecord *t, float *x, float *y) {
            const TexturedVertex &v = t->Corners[k];
            const Affine &m = t->CornerFlags[k] ? upper : lower;
            *x = m.Ox + v.X * m.Ax + v.Y * m.Bx;
            *y = m.Oy + v.X * m.Ay + v.Y * m.By;
        },
        KeepAll);
    EndDraw();
    return result;
}

int G_D3D_RenderChipMap(int x, int y, int columns, int rows, const int *map, int stride, int graphCount,
                        const int *graphs, int trans)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return 0;
    GraphRecord *first = TextureGraph(graphs[0]);
    if (!first || !FindSurface3DRecord(first->SurfaceData[0])) return -1;
    int w = first->Width, h = first->Height;
    // Entries index the graph array: negative ones are skipped, and so are entries past the
    // array's length when the caller gives it.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            int k = map[r * stride + c];
            if (k < 0 || (graphCount > 0 && k >= graphCount)) continue;
            // A place past the int range lies off every screen: such a chip is left out, never
            // wrapped back onto it.
            long long px = x + (long long)c * w, py = y + (long long)r * h;
            if (px != (int)px || py != (int)py) continue;
            G_D3D_RenderGraphAt((float)px, (float)py, graphs[k], trans, 1);
        }
    return 0;
}

int G_D3D_RenderGraphTiledRect(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                               int graph, int trans)
{
    GraphRecord *g = TextureGraph(graph);
    if (!g) return 0;
    int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1, top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    if (scale <= 0.0) scale = 0.0001;
    double w = g->Width, h = g->Height;
    double rw = (double)right - left, rh = (double)bottom - top, diag = sqrt(rw * rw + rh * rh);
    double side = (w < h ? w : h) * scale;
    // A tile under one pixel would need a grid beyond any count: refuse it.
    if (side < 1.0) return -1;
    // The rectangle cut to the clip: the copies are laid out over the whole rectangle, but only
    // those reaching into the cut part are drawn, and the clip for them is the cut part.
    RECT saved;
    QueryDrawClipRectUnlocked(&saved);
    int cl = left > saved.left ? left : (int)saved.left, ct = top > saved.top ? top : (int)saved.top;
    int cr = right < saved.right ? right : (int)saved.right, cb = bottom < saved.bottom ? bottom : (int)saved.bottom;
    if (cr <= cl || cb <= ct) return 0;
    double n = floor(diag / side + 2);
    if (fmod(n, 2.0) == 0.0) n += 1.0;
    long long half = (long long)(n / 2);
    double ux = w * scale * cos(angle), uy = w * scale * sin(angle);
    double vx = h * scale * cos(angle + 1.5707963267948966), vy = h * scale * sin(angle + 1.5707963267948966);
    double cx = ((double)left + right) / 2.0, cy = ((double)top + bottom) / 2.0;
    double sx = fmod((double)scrollX, w) / w, sy = fmod((double)scrollY, h) / h;
    // Copy (i, j) covers the points c + s u + t v with s within i - sx +- 0.5 and t within
    // j - sy +- 0.5 (u and v are at right angles): the cut part's corners give the copies to draw.
    double smin = 1e300, smax = -1e300, tmin = 1e300, tmax = -1e300;
    const double corner[4][2] = {{(double)cl, (double)ct}, {(double)cr, (double)ct}, {(double)cl, (double)cb}, {(double)cr, (double)cb}};
    for (const auto &p : corner) {
        double dx = p[0] - cx, dy = p[1] - cy;
        double s = (dx * ux + dy * uy) / (ux * ux + uy * uy), t = (dx * vx + dy * vy) / (vx * vx + vy * vy);
        smin = s < smin ? s : smin, smax = s > smax ? s : smax, tmin = t < tmin ? t : tmin, tmax = t > tmax ? t : tmax;
    }
    const double slack = 1e-6;
    long long i0 = (long long)ceil(smin - 0.5 + sx - slack), i1 = (long long)floor(smax + 0.5 + sx + slack);
    long long j0 = (long long)ceil(tmin - 0.5 + sy - slack), j1 = (long long)floor(tmax + 0.5 + sy + slack);
    if (i0 < -half) i0 = -half;
    if (i1 > half) i1 = half;
    if (j0 < -half) j0 = -half;
    if (j1 > half) j1 = half;
    SetDrawClipRectUnlocked(cl, ct, cr, cb);
    for (long long j = j0; j <= j1; j++)
        for (long long i = i0; i <= i1; i++) {
            // Pixel edges lie half a pixel up and left of the device's pixel centres.
            double bx = cx + (i - 0.5 - sx) * ux + (j - 0.5 - sy) * vx - 0.5,
                   by = cy + (i - 0.5 - sx) * uy + (j - 0.5 - sy) * vy - 0.5;
            G_D3D_RenderGraphQuadFloat((float)bx, (float)by, (float)(bx + ux), (float)(by + uy), (float)(bx + vx),
                                       (float)(by + vy), (float)(bx + ux + vx), (float)(by + uy + vy), graph,
                                       trans ? D3D_DRAW_TRANS : 0);
        }
    SetDrawClipRectUnlocked(saved.left, saved.top, saved.right, saved.bottom);
    return 0;
}

namespace {

// A vertex of a caller's triangle while it is cut to a tile: the values the device interpolates
// straight across the screen (position, depth, rhw, and texture coordinates and colour channels
// times rhw), in double so that two tiles cutting one edge at their common line find one point.
struct CutVertex {
    double X, Y, Z, Rhw, Uw, Vw, Cw[4];
    const TexturedVertex *Original;  // the caller's vertex when this is one, else null
};

CutVertex CutVertexOf(const TexturedVertex &v)
{
    CutVertex c;
    c.X = v.X, c.Y = v.Y, c.Z = v.Z, c.Rhw = v.Rhw;
    c.Uw = (double)v.U * v.Rhw, c.Vw = (double)v.V * v.Rhw;
    for (int k = 0; k < 4; k++) c.Cw[k] = (double)((v.Diffuse >> (8 * k)) & 0xFF) * v.Rhw;
    c.Original = &v;
    return c;
}

CutVertex CutBetween(const CutVertex &a, const CutVertex &b, double t)
{
    CutVertex c;
    c.X = a.X + (b.X - a.X) * t;
    c.Y = a.Y + (b.Y - a.Y) * t;
    c.Z = a.Z + (b.Z - a.Z) * t;
    c.Rhw = a.Rhw + (b.Rhw - a.Rhw) * t;
    c.Uw = a.Uw + (b.Uw - a.Uw) * t;
    c.Vw = a.Vw + (b.Vw - a.Vw) * t;
    for (int k = 0; k < 4; k++) c.Cw[k] = a.Cw[k] + (b.Cw[k] - a.Cw[k]) * t;
    c.Original = NULL;
    return c;
}

// The part of a graph a tile holds, in the graph's texture coordinates (0..1 over the graph),
// and the map from those coordinates onto the tile's texture.
struct TileSpan {
    double U0, U1, V0, V1;
    double MapU0, MapU, MapV0, MapV;  // texture u = MapU0 + graph u * MapU; v alike
    bool LastColumn, LastRow;
};

TileSpan SpanOf(const Surface3DRecord *t, int w, int h)
{
    TileSpan s;
    const TexturedVertex &a = t->Corners[0], &b = t->Corners[3];
    s.U0 = (double)t->X / w, s.U1 = (double)(t->X + t->Width) / w;
    s.V0 = (double)t->Y / h, s.V1 = (double)(t->Y + t->Height) / h;
    double du = ((double)b.U - a.U) / t->Width, dv = ((double)b.V - a.V) / t->Height;
    s.MapU = du * w, s.MapU0 = a.U - t->X * du;
    s.MapV = dv * h, s.MapV0 = a.V - t->Y * dv;
    s.LastColumn = t->X + t->Width >= w;
    s.LastRow = t->Y + t->Height >= h;
    return s;
}

// The vertex as the device gets it: texture coordinates moved onto the tile's texture, the
// position by the draw screen's place in its surface.
TexturedVertex DeviceVertex(const CutVertex &c, const TileSpan &s, float ox, float oy)
{
    TexturedVertex v;
    double u, w;
    if (c.Original) {
        v = *c.Original;
        u = v.U, w = v.V;
    } else {
        v.X = (float)c.X, v.Y = (float)c.Y, v.Z = (float)c.Z, v.Rhw = (float)c.Rhw;
        u = c.Uw / c.Rhw, w = c.Vw / c.Rhw;
        v.Diffuse = 0;
        for (int k = 0; k < 4; k++) {
            double x = c.Cw[k] / c.Rhw + 0.5;
            v.Diffuse |= (unsigned int)(x < 0.0 ? 0 : x > 255.0 ? 255 : (int)x) << (8 * k);
        }
    }
    v.X += ox;
    v.Y += oy;
    v.U = (float)(s.MapU0 + u * s.MapU);
    v.V = (float)(s.MapV0 + w * s.MapV);
    return v;
}

// Whether a triangle whose texture coordinates do not change along an axis (a single column or
// row of the graph stretched) belongs to this tile: to the one whose span holds the coordinate,
// its start included, its end only for the graph's last tile.
bool OwnsLine(double c, double from, double to, bool last) { return c >= from && (c < to || (last && c <= to)); }

// Cuts one triangle to the tile's span; writes a fan of triangles (at most 5) and returns the
// number of vertices written.
int CutTriangleToTile(const TexturedVertex *tri, const TileSpan &s, float ox, float oy, TexturedVertex *out)
{
    double minU = tri[0].U, maxU = minU, minV = tri[0].V, maxV = minV;
    for (int i = 1; i < 3; i++) {
        minU = tri[i].U < minU ? tri[i].U : minU, maxU = tri[i].U > maxU ? tri[i].U : maxU;
        minV = tri[i].V < minV ? tri[i].V : minV, maxV = tri[i].V > maxV ? tri[i].V : maxV;
    }
    if (maxU < s.U0 || minU > s.U1 || maxV < s.V0 || minV > s.V1) return 0;
    if (minU == maxU && !OwnsLine(minU, s.U0, s.U1, s.LastColumn)) return 0;
    if (minV == maxV && !OwnsLine(minV, s.V0, s.V1, s.LastRow)) return 0;
    CutVertex poly[2][9];
    int n = 3, from = 0;
    for (int i = 0; i < 3; i++) poly[0][i] = CutVertexOf(tri[i]);
    if (minU < s.U0 || maxU > s.U1 || minV < s.V0 || maxV > s.V1) {
        // Planes u >= U0, u <= U1, v >= V0, v <= V1; each distance times rhw runs straight
        // across the screen, so an edge crosses a plane where that product is 0.
        const double edge[4] = {s.U0, s.U1, s.V0, s.V1};
        for (int plane = 0; plane < 4 && n > 0; plane++) {
            double c = edge[plane];
            if (plane == 0 ? minU >= c : plane == 1 ? maxU <= c : plane == 2 ? minV >= c : maxV <= c) continue;
            auto distance = [plane, c](const CutVertex &v) {
                double d = (plane < 2 ? v.Uw : v.Vw) - c * v.Rhw;
                return plane % 2 == 0 ? d : -d;
            };
            const CutVertex *in = poly[from];
            CutVertex *kept = poly[1 - from];
            int m = 0;
            for (int i = 0; i < n; i++) {
                const CutVertex &a = in[i], &b = in[(i + 1) % n];
                double da = distance(a), db = distance(b);
                if (da >= 0.0) kept[m++] = a;
                if ((da >= 0.0) != (db >= 0.0)) {
                    CutVertex v = CutBetween(a, b, da / (da - db));
                    // The crossing lies on the plane exactly.
                    if (plane < 2) v.Uw = c * v.Rhw;
                    else v.Vw = c * v.Rhw;
                    kept[m++] = v;
                }
            }
            n = m;
            from = 1 - from;
        }
    }
    int count = 0;
    for (int i = 2; i < n; i++) {
        out[count++] = DeviceVertex(poly[from][0], s, ox, oy);
        out[count++] = DeviceVertex(poly[from][i - 1], s, ox, oy);
        out[count++] = DeviceVertex(poly[from][i], s, ox, oy);
    }
    return count;
}

}  // namespace

int G_D3D_RenderGraphTriangles(const TexturedVertex *vertices, int triangles, int graph, int trans, int quad, int z)
{
    if (!D3DState.Object) return -1;
    if (D3DState.DrawSuppressed) return 0;
    GraphRecord *g = TextureGraph(graph);
    if (!g || !vertices || triangles <= 0 || !DrawSlot()) return -1;
    // With the quad flag only whole groups of six vertices are drawn.
    if (quad) triangles -= triangles % 2;
    if (triangles <= 0) return 0;
    Surface3DRecord *first = FindSurface3DRecord(g->SurfaceData[0]);
    if (!first) return -1;
    for (int i = 1; i < g->SurfaceDataCount; i++)
        if (!FindSurface3DRecord(g->SurfaceData[i])) return -1;
    int slot = Slot();
    SetD3DBlendGraph(NULL, -1, -1);
    FlushD3DVertexBatch(slot);
    if (z && DrawStateBlock.ZBufferUseFlag) PayOwedZBufferFill(slot);
    BeginD3DScene();
    int flags = (trans ? D3D_DRAW_TRANS : 0) | (z ? D3D_DRAW_Z : 0);
    if (!quad) flags |= D3D_DRAW_GOURAUD | D3D_DRAW_PERSPECTIVE | D3D_DRAW_VERTEX_COLOR | D3D_DRAW_FORCE_BLEND;
    PrepareD3DDrawState(first, flags);
    D3DDeviceSlot *s = &D3DSlots[slot];
    // The caller's vertices lie in draw-screen pixels moved by the target area; a graph draw
    // screen that is a part of a larger surface moves them by its place as well.
    float ox = (float)D3DState.TargetOffsetX, oy = (float)D3DState.TargetOffsetY;
    // The caller's texture coordinates span the graph, 0..1 (with the quad flag every six
    // vertices are the graph's corners top-left, top-right, bottom-left, bottom-right,
    // bottom-left, top-right). Each tile draws the part of every triangle that lies over it, its
    // coordinates moved onto the tile's place in its texture (one rounded up to powers of two,
    // or shared with other graphs).
    static const float cornerU[6] = {0, 1, 0, 1, 0, 1}, cornerV[6] = {0, 0, 1, 1, 1, 0};
    // Room for one call's worth and the pieces of one more cut triangle.
    static TexturedVertex copy[D3D_TEXTURED_CAPACITY + 12];
    const DWORD format = D3DVertexKindTable[D3D_VERTEX_TEXTURED].Format;
    int total = triangles * 3;
    for (int i = 0; i < g->SurfaceDataCount; i++) {
        Surface3DRecord *t = i == 0 ? first : FindSurface3DRecord(g->SurfaceData[i]);
        IDirectDrawSurface7 *texture = TileTexture(t);
        if (!texture) continue;
        if (s->Texture != texture) SetD3DTexture(slot, texture);
        if (s->BlendPending || s->TexturePending) ApplyD3DBlendState(slot);
        TileSpan span = SpanOf(t, g->Width, g->Height);
        int n = 0;
        for (int k = 0; k < total; k += 3) {
            TexturedVertex tri[3];
            for (int j = 0; j < 3; j++) {
                tri[j] = vertices[k + j];
                if (quad) tri[j].U = cornerU[(k + j) % 6], tri[j].V = cornerV[(k + j) % 6];
            }
            if (n + 3 > D3D_TEXTURED_CAPACITY) {
                s->Device->DrawPrimitive(D3DPT_TRIANGLELIST, format, copy, (DWORD)n, 0);
                n = 0;
            }
            n += CutTriangleToTile(tri, span, ox, oy, copy + n);
        }
        if (n) s->Device->DrawPrimitive(D3DPT_TRIANGLELIST, format, copy, (DWORD)n, 0);
    }
    EndDraw();
    return 0;
}
