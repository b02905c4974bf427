// Graph textures and draws with a real DirectDraw object: the recording device for the batch
// streams, and Wine's HAL device on a 16-bit off-screen 3-D surface for pixels read back.
#include "ddraw_d3d_fixture.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/memory.h"
#include "ddraw/display_state.h"
#include "graphics/image_surface.h"
#include "memimg/memimg.h"

namespace {

class BatchStreamTest : public DirectDrawD3DTest {
protected:
    // Clips draws to the whole 640 x 480 screen, in both the integer and the float rectangle.
    static void ClipToTheFullScreen()
    {
        int *clip = DrawStateBlock.Soft.ClipRect;
        clip[0] = clip[1] = 0, clip[2] = 640, clip[3] = 480;
        for (int i = 0; i < 4; i++) DrawStateBlock.DrawClipRectF[i] = (float)clip[i];
    }
};

TEST_F(BatchStreamTest, SameTextureDrawsShareOneDrawPrimitive)
{
    ASSERT_EQ(0, Start());
    Slot()->CurrentTarget = Slot()->DefaultTarget;
    D3DState.DrawToFront = 0;
    ClipToTheFullScreen();
    GraphRecord *g = MakeTextureGraph(16, 8);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(1, g->SurfaceDataCount);
    RefreshD3DDiffuseColor();
    Device.Calls.clear();
    Device.DrawnVertices.clear();
    for (int i = 0; i < 390; i++) ASSERT_EQ(0, G_D3D_RenderGraphAt(10.0f, 20.0f, g->Handle, 0, 1));
    EXPECT_EQ(0, Device.Count("draw"));
    EXPECT_EQ(1, Device.Count("begin"));
    ASSERT_EQ(0, G_D3D_RenderGraphAt(10.0f, 20.0f, g->Handle, 0, 1));
    ASSERT_EQ(1, Device.Count("draw"));
    int d = Find("draw");
    EXPECT_EQ(2340u, Device.Calls[d].C);
    EXPECT_EQ((DWORD)D3DPT_TRIANGLELIST, Device.Calls[d].A);
    EXPECT_EQ((DWORD)0x144, Device.Calls[d].B);
    // The quad: top-left, top-right, bottom-left, bottom-right, bottom-left, top-right, half a
    // pixel up and left, texture coordinates over the 16 x 8 tile of a 32 x 32 texture.
    const TexturedVertex *v = (const TexturedVertex *)Device.DrawnVertices[0].data();
    struct Corner {
        float X, Y, U, V;
    } want[6] = {{9.5f, 19.5f, 0, 0},        {25.5f, 19.5f, 0.5f, 0},   {9.5f, 27.5f, 0, 0.25f},
                 {25.5f, 27.5f, 0.5f, 0.25f}, {9.5f, 27.5f, 0, 0.25f}, {25.5f, 19.5f, 0.5f, 0}};
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(want[i].X, v[i].X) << i;
        EXPECT_FLOAT_EQ(want[i].Y, v[i].Y) << i;
        EXPECT_FLOAT_EQ(want[i].U, v[i].U) << i;
        EXPECT_FLOAT_EQ(want[i].V, v[i].V) << i;
        EXPECT_EQ(0xFFFFFFFFu, v[i].Diffuse) << i;
        EXPECT_FLOAT_EQ(1.0f, v[i].Rhw) << i;
    }
    // Half outside the clip on the left: clamped, with u cut by the same part.
    Device.DrawnVertices.clear();
    FlushD3DBatchUnlocked();
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, G_D3D_RenderGraphAt(-8.0f, 0.0f, g->Handle, 0, 1));
    ASSERT_EQ(0, G_D3D_RenderGraphAt(700.0f, 0.0f, g->Handle, 0, 1)) << "wholly outside draws nothing";
    FlushD3DBatchUnlocked();
    ASSERT_EQ(1u, Device.DrawnVertices.size());
    ASSERT_EQ(6u * sizeof(TexturedVertex), Device.DrawnVertices[0].size());
    v = (const TexturedVertex *)Device.DrawnVertices[0].data();
    EXPECT_FLOAT_EQ(0.0f, v[0].X);
    EXPECT_FLOAT_EQ(8.5f / 32.0f, v[0].U);
    EXPECT_FLOAT_EQ(7.5f, v[1].X);

    // Caller triangles with the quad flag: whole groups of six only.
    TexturedVertex tri[9] = {};
    Device.Calls.clear();
    ASSERT_EQ(0, G_D3D_RenderGraphTriangles(tri, 3, g->Handle, 0, 1, 0));
    int t = Find("draw");
    ASSERT_NE(-1, t);
    EXPECT_EQ(6u, Device.Calls[t].C);
    EXPECT_EQ(-1, G_D3D_RenderGraphTriangles(tri, 1, -5, 0, 0, 0)) << "bad graph";
    // 400 quads: more than one copy holds; the rest follows in a second call, mapped alike.
    std::vector<TexturedVertex> quads(2400);
    Device.Calls.clear();
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, G_D3D_RenderGraphTriangles(quads.data(), 800, g->Handle, 0, 1, 0));
    ASSERT_EQ(2u, Device.DrawnVertices.size());
    EXPECT_EQ(2340u * sizeof(TexturedVertex), Device.DrawnVertices[0].size());
    EXPECT_EQ(60u * sizeof(TexturedVertex), Device.DrawnVertices[1].size());
    const TexturedVertex *rest = (const TexturedVertex *)Device.DrawnVertices[1].data();
    EXPECT_FLOAT_EQ(0.5f, rest[1].U) << "top-right corner of the 16 x 8 tile";
    EXPECT_FLOAT_EQ(0.25f, rest[2].V) << "bottom-left corner";
    ReleaseGraphUnlocked(g->Handle, 0);
}

TEST_F(BatchStreamTest, GraphsTooLargeForSixtyFourTilesAreRefused)
{
    ASSERT_EQ(0, Start());
    D3DState.FixedTextureSize = 32;
    GraphRecord *g = nullptr;
    ASSERT_NE(-1, AllocGraphRecord(32 * 9, 32 * 8, 1, &g, 0, 0));
    g->Flags.TextureFlag = 1;
    g->Flags.ColorBitDepth = 16;
    EXPECT_EQ(-1, DivideGraphIntoTiles(g));
    EXPECT_EQ(0, D3DState.Surface3DCount) << "no tile is made";
    EXPECT_NE(std::string::npos, ReadLog().find("エラー：画像の分割数が最大数の 64 を超えました"));
    g->Width = 32 * 8;
    EXPECT_EQ(0, DivideGraphIntoTiles(g));
    EXPECT_EQ(64, g->SurfaceDataCount);
    // Removing the last record moves the used end back; a middle one leaves it.
    int end = D3DState.Surface3DUsedEnd;
    EXPECT_EQ(0, RemoveSurface3DData(g->SurfaceData[10]));
    EXPECT_EQ(end, D3DState.Surface3DUsedEnd);
    EXPECT_EQ(-1, RemoveSurface3DData(g->SurfaceData[10])) << "a stale handle";
    EXPECT_EQ(0, RemoveSurface3DData(g->SurfaceData[63]));
    EXPECT_EQ(end - 1, D3DState.Surface3DUsedEnd);
    g->SurfaceDataCount = 0;
    EXPECT_EQ(0, RemoveAllSurface3DData());
    EXPECT_EQ(0, D3DState.Surface3DUsedEnd);
}

TEST_F(BatchStreamTest, StretchedRotatedAndQuadDrawsPlaceTheirCorners)
{
    ASSERT_EQ(0, Start());
    Slot()->CurrentTarget = Slot()->DefaultTarget;
    D3DState.DrawToFront = 0;
    ClipToTheFullScreen();
    GraphRecord *g = MakeTextureGraph(16, 8);
    ASSERT_NE(nullptr, g);
    RefreshD3DDiffuseColor();
    struct Case {
        const char *Name;
        int Kind;  // 0 stretched, 1 rotated, 2 quad
        float A[8];
        float Want[4][2];  // top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        {"stretched twice", 0, {10, 20, 42, 36}, {{9.5f, 19.5f}, {41.5f, 19.5f}, {9.5f, 35.5f}, {41.5f, 35.5f}}},
        {"rotated a quarter turn", 1, {50, 50, 1.0f, 1.5707963267948966f}, {{53.5f, 41.5f}, {53.5f, 57.5f}, {45.5f, 41.5f}, {45.5f, 57.5f}}},
        {"rotated at scale 2, unturned", 1, {50, 50, 2.0f, 0}, {{33.5f, 41.5f}, {65.5f, 41.5f}, {33.5f, 57.5f}, {65.5f, 57.5f}}},
        // The quad's corners lie on pixel edges, half a pixel up and left of the device's pixel
        // centres, as the stretched copy's do.
        {"parallelogram quad", 2, {10, 10, 30, 12, 8, 30, 28, 32}, {{9.5f, 9.5f}, {29.5f, 11.5f}, {7.5f, 29.5f}, {27.5f, 31.5f}}},
    };
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    for (const Case &c : cases) {
        FlushD3DBatchUnlocked();
        Device.DrawnVertices.clear();
        int r = c.Kind == 0 ? G_D3D_RenderGraphStretched(c.A[0], c.A[1], c.A[2], c.A[3], g->Handle, 0, 1)
              : c.Kind == 1 ? G_D3D_RenderGraphRotated(c.A[0], c.A[1], c.A[2], c.A[3], g->Handle, 0, 0)
                            : G_D3D_RenderGraphQuad((int)c.A[0], (int)c.A[1], (int)c.A[2], (int)c.A[3], (int)c.A[4],
                                                    (int)c.A[5], (int)c.A[6], (int)c.A[7], g->Handle, 0);
        ASSERT_EQ(0, r) << c.Name;
        FlushD3DBatchUnlocked();
        ASSERT_EQ(1u, Device.DrawnVertices.size()) << c.Name;
        ASSERT_EQ(6u * sizeof(TexturedVertex), Device.DrawnVertices[0].size()) << c.Name;
        const TexturedVertex *v = (const TexturedVertex *)Device.DrawnVertices[0].data();
        for (int i = 0; i < 6; i++) {
            EXPECT_NEAR(c.Want[order[i]][0], v[i].X, 1e-4) << c.Name << " vertex " << i;
            EXPECT_NEAR(c.Want[order[i]][1], v[i].Y, 1e-4) << c.Name << " vertex " << i;
        }
    }
    EXPECT_EQ(-1, G_D3D_RenderGraphStretched(10, 10, 10, 30, g->Handle, 0, 1)) << "zero width";
    EXPECT_EQ(-1, G_D3D_RenderGraphRotated(10, 10, 0.0, 0.0, g->Handle, 0, 0)) << "scale 0";
    // A quad that is no parallelogram becomes an 8 x 8 grid in one indexed call.
    Device.Calls.clear();
    ASSERT_EQ(0, G_D3D_RenderGraphQuad(10, 10, 60, 10, 20, 40, 40, 40, g->Handle, 0));
    int d = Find("drawidx");
    ASSERT_NE(-1, d);
    EXPECT_EQ(64u, Device.Calls[d].B);
    EXPECT_EQ(7u * 16u + 6u * 2u, Device.Calls[d].C);
    ReleaseGraphUnlocked(g->Handle, 0);
}

// Mirrored and flipped draws half outside the clip are clamped like the others, with their texture
// coordinates running the other way.
TEST_F(BatchStreamTest, MirroredAndFlippedDrawsHalfOutsideTheClipAreClampedNotDropped)
{
    ASSERT_EQ(0, Start());
    Slot()->CurrentTarget = Slot()->DefaultTarget;
    D3DState.DrawToFront = 0;
    ClipToTheFullScreen();
    GraphRecord *g = MakeTextureGraph(16, 8);  // a 16 x 8 tile of a 32 x 32 texture
    ASSERT_NE(nullptr, g);
    RefreshD3DDiffuseColor();
    struct Case {
        const char *Name;
        int Quad;
        int A[4];
        float Want[4][4];  // x, y, u, v of top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        // Drawn from x 8 back to -8: the part left of the clip edge (-0.5) is cut, so u stops at 8/32.
        {"mirrored", 0, {8, 20, -8, 28},
         {{7.5f, 19.5f, 0, 0}, {-0.5f, 19.5f, 0.25f, 0}, {7.5f, 27.5f, 0, 0.25f}, {-0.5f, 27.5f, 0.25f, 0.25f}}},
        {"flipped", 0, {10, 4, 26, -4},
         {{9.5f, 3.5f, 0, 0}, {25.5f, 3.5f, 0.5f, 0}, {9.5f, -0.5f, 0, 0.125f}, {25.5f, -0.5f, 0.5f, 0.125f}}},
        {"reversed axis-aligned quad", 1, {8, 20, -8, 28},
         {{7.5f, 19.5f, 0, 0}, {-0.5f, 19.5f, 0.25f, 0}, {7.5f, 27.5f, 0, 0.25f}, {-0.5f, 27.5f, 0.25f, 0.25f}}},
    };
    static const int order[6] = {0, 1, 2, 3, 2, 1};
    for (const Case &c : cases) {
        FlushD3DBatchUnlocked();
        Device.DrawnVertices.clear();
        const int *a = c.A;
        int r = c.Quad ? G_D3D_RenderGraphQuad(a[0], a[1], a[2], a[1], a[0], a[3], a[2], a[3], g->Handle, 0)
                       : G_D3D_RenderGraphStretched((float)a[0], (float)a[1], (float)a[2], (float)a[3], g->Handle, 0, 1);
        ASSERT_EQ(0, r) << c.Name;
        FlushD3DBatchUnlocked();
        ASSERT_EQ(1u, Device.DrawnVertices.size()) << c.Name;
        ASSERT_EQ(6u * sizeof(TexturedVertex), Device.DrawnVertices[0].size()) << c.Name;
        const TexturedVertex *v = (const TexturedVertex *)Device.DrawnVertices[0].data();
        for (int i = 0; i < 6; i++) {
            const float *w = c.Want[order[i]];
            EXPECT_NEAR(w[0], v[i].X, 1e-4) << c.Name << " vertex " << i;
            EXPECT_NEAR(w[1], v[i].Y, 1e-4) << c.Name << " vertex " << i;
            EXPECT_NEAR(w[2], v[i].U, 1e-6) << c.Name << " vertex " << i;
            EXPECT_NEAR(w[3], v[i].V, 1e-6) << c.Name << " vertex " << i;
        }
    }
    ReleaseGraphUnlocked(g->Handle, 0);
}

// A graph whose tile has lost its texture (a rebuild after a reset failed) draws nothing; a graph
// wholly outside the clip on the front screen ends the scene it began.
TEST_F(BatchStreamTest, TilesWithoutATextureAndDrawsWhollyOutsideLeaveNothingBehind)
{
    ASSERT_EQ(0, Start());
    Slot()->CurrentTarget = Slot()->DefaultTarget;
    ClipToTheFullScreen();
    RefreshD3DDiffuseColor();
    GraphRecord *g = MakeTextureGraph(16, 8);
    ASSERT_NE(nullptr, g);
    D3DState.DrawToFront = 1;
    for (int outside = 0; outside < 2; outside++) {
        ASSERT_EQ(0, outside ? G_D3D_RenderGraphStretched(700, 0, 716, 8, g->Handle, 0, 1)
                             : G_D3D_RenderGraphAt(700.0f, 0.0f, g->Handle, 0, 1));
        EXPECT_EQ(0, Slot()->InScene) << (outside ? "stretched" : "at a point") << ": the scene is ended";
    }
    D3DState.DrawToFront = 0;
    Surface3DRecord *t = FindSurface3DRecord(g->SurfaceData[0]);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, ReleaseImageSurfaceObjects(t->ImageSurface));
    Device.Calls.clear();
    for (int i = 0; i < 400; i++) {
        ASSERT_EQ(0, G_D3D_RenderGraphAt(10.0f, 10.0f, g->Handle, 0, 1));
        ASSERT_EQ(0, G_D3D_RenderGraphQuadFloat(0, 0, 30, 2, 4, 20, 40, 30, g->Handle, 0));
    }
    EXPECT_EQ(0, Slot()->VertexCount);
    FlushD3DBatchUnlocked();
    EXPECT_EQ(0, Device.Count("draw"));
    EXPECT_EQ(0, Device.Count("drawidx"));
    ReleaseGraphUnlocked(g->Handle, 0);
}

// The triangles of a strip list, degenerate ones left out, each as its sorted corners.
std::set<std::vector<int>> StripTriangles(const std::vector<std::vector<WORD>> &strips)
{
    std::set<std::vector<int>> out;
    for (const std::vector<WORD> &s : strips)
        for (size_t i = 2; i < s.size(); i++) {
            std::vector<int> t = {s[i - 2], s[i - 1], s[i]};
            std::sort(t.begin(), t.end());
            if (t[0] != t[1] && t[1] != t[2]) out.insert(t);
        }
    return out;
}

TEST_F(BatchStreamTest, IndexedGridsOfAnyWidthDrawEveryCellInCallsOfAThousandIndices)
{
    ASSERT_EQ(0, Start());
    int slot = D3DState.CurrentSlot;
    struct Case {
        int Columns, Rows;
    } cases[] = {{8, 8}, {600, 2}, {1200, 3}, {501, 4}};
    for (const Case &c : cases) {
        std::vector<TexturedVertex> v((size_t)c.Columns * c.Rows);
        Device.Calls.clear();
        Device.DrawnIndices.clear();
        ASSERT_EQ(0, DrawD3DIndexedGrid(slot, c.Columns, v.data(), c.Rows)) << c.Columns;
        // Every cell of the grid is two triangles, the cell's corners split along one diagonal.
        std::set<std::vector<int>> want;
        for (int r = 0; r + 1 < c.Rows; r++)
            for (int j = 0; j + 1 < c.Columns; j++) {
                int a = r * c.Columns + j, b = a + 1, d = a + c.Columns, e = d + 1;
                std::vector<int> t1 = {a, d, e}, t2 = {a, b, e};
                std::sort(t1.begin(), t1.end());
                std::sort(t2.begin(), t2.end());
                want.insert(t1), want.insert(t2);
            }
        EXPECT_EQ(want, StripTriangles(Device.DrawnIndices)) << c.Columns << " x " << c.Rows;
        for (const std::vector<WORD> &s : Device.DrawnIndices) EXPECT_LE(s.size(), 1000u) << c.Columns;
    }
    std::vector<TexturedVertex> v(2);
    EXPECT_EQ(-1, DrawD3DIndexedGrid(slot, 1, v.data(), 2)) << "one column";
    EXPECT_EQ(-1, DrawD3DIndexedGrid(slot, 70000, v.data(), 2)) << "past 16-bit indices";
}

// A tiled fill far larger than the clip draws only the copies that reach into the clip, where the
// whole rectangle's layout puts them, and leaves the clip as it was.
TEST_F(BatchStreamTest, ATiledFillDrawsOnlyTheCopiesInsideTheClip)
{
    ASSERT_EQ(0, Start());
    Slot()->CurrentTarget = Slot()->DefaultTarget;
    D3DState.DrawToFront = 0;
    DrawStateBlock.DrawScreenSize[0] = 640;
    DrawStateBlock.DrawScreenSize[1] = 480;
    SetDrawClipRectUnlocked(0, 0, 64, 64);
    RefreshD3DDiffuseColor();
    GraphRecord *g = MakeTextureGraph(16, 16);
    ASSERT_NE(nullptr, g);
    FlushD3DBatchUnlocked();
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, G_D3D_RenderGraphTiledRect(0, 0, 8000, 8000, 0, 0, 1.0, 0.0, g->Handle, 0));
    FlushD3DBatchUnlocked();
    // Copies lie at 4000 + (i - 0.5) * 16 on both axes, pixel edges half a pixel up and left of
    // the device's pixel centres: those reaching into 0..64 start at -8.5, 7.5, 23.5, 39.5 and
    // 55.5 (counted in half pixels below).
    size_t vertices = 0;
    std::set<std::pair<int, int>> corners;
    for (const std::vector<uint8_t> &d : Device.DrawnVertices) {
        const TexturedVertex *v = (const TexturedVertex *)d.data();
        for (size_t i = 0; i < d.size() / sizeof(TexturedVertex); i += 6)
            corners.insert({(int)lround(v[i].X * 2), (int)lround(v[i].Y * 2)});
        vertices += d.size() / sizeof(TexturedVertex);
    }
    EXPECT_EQ(25u * 6u, vertices);
    std::set<std::pair<int, int>> want;
    for (int y = -17; y < 128; y += 32)
        for (int x = -17; x < 128; x += 32) want.insert({x, y});
    EXPECT_EQ(want, corners);
    RECT after;
    QueryDrawClipRectUnlocked(&after);
    EXPECT_EQ(0, after.left);
    EXPECT_EQ(64, after.right);
    ReleaseGraphUnlocked(g->Handle, 0);
}

// A set of graphs whose tiles cannot all be made fails as a whole and leaves no tile and no
// texture of it behind, in the shared-texture form and the divided form.
TEST_F(BatchStreamTest, TileSetsThatCannotBeMadeFailWholeAndLeaveNothing)
{
    ASSERT_EQ(0, Start());
    auto cells = [](int n, int w, int h, std::vector<GraphRecord *> *out) {
        out->assign(n, nullptr);
        for (int i = 0; i < n; i++) {
            ASSERT_NE(-1, AllocGraphRecord(w, h, 1, &(*out)[i], 0, 0));
            (*out)[i]->Flags.TextureFlag = 1;
            (*out)[i]->Flags.ColorBitDepth = 16;
        }
    };
    struct Case {
        const char *Name;
        unsigned int Fixed;
        int Count, Width, Height, Room;
    } cases[] = {
        {"four cells in one shared texture, room for two", 0, 4, 16, 16, 2},
        {"three divided cells of two tiles, room for three", 32, 3, 64, 32, 3},
    };
    for (const Case &c : cases) {
        D3DState.FixedTextureSize = c.Fixed;
        std::vector<GraphRecord *> g;
        cells(c.Count, c.Width, c.Height, &g);
        int records = D3DState.Surface3DCount, images = ImageSurfaceTable.UsedCount;
        // The table is made to look nearly full.
        D3DState.Surface3DCount = SURFACE3D_TABLE_SIZE - c.Room;
        EXPECT_EQ(-1, CreateGraphTextures(g.data(), c.Count, c.Count, 1, c.Width, c.Height)) << c.Name;
        EXPECT_EQ(SURFACE3D_TABLE_SIZE - c.Room, D3DState.Surface3DCount) << c.Name << ": no record is left";
        D3DState.Surface3DCount = records;
        EXPECT_EQ(images, ImageSurfaceTable.UsedCount) << c.Name << ": no texture is left";
        for (GraphRecord *r : g) EXPECT_EQ(0, r->SurfaceDataCount) << c.Name;
        // With room the same set is made.
        EXPECT_EQ(0, CreateGraphTextures(g.data(), c.Count, c.Count, 1, c.Width, c.Height)) << c.Name;
        for (GraphRecord *r : g) EXPECT_LE(1, r->SurfaceDataCount) << c.Name;
        for (GraphRecord *r : g) ReleaseGraphUnlocked(r->Handle, 0);
    }
    EXPECT_NE(std::string::npos, ReadLog().find("３Ｄグラフィックの数が許容量を越えました。"));
}

// Locking a graph of several tiles twice locks each tile twice: one unlock leaves every tile
// locked, the second unlocks them all.
TEST_F(BatchStreamTest, ANestedLockOfATiledGraphHoldsEveryTile)
{
    ASSERT_EQ(0, Start());
    D3DState.FixedTextureSize = 32;
    GraphRecord *g = MakeTextureGraph(96, 32);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(3, g->SurfaceDataCount);
    auto locks = [&]() {
        std::vector<int> out;
        for (int i = 0; i < g->SurfaceDataCount; i++)
            out.push_back(FindImageSurface(FindSurface3DRecord(g->SurfaceData[i])->ImageSurface)->LockCount);
        return out;
    };
    int pitch = 0;
    void *pixels = nullptr;
    ASSERT_EQ(0, LockGraphTextures(g, &pitch, &pixels, nullptr));
    void *first = pixels;
    EXPECT_EQ(-2, LockGraphTextures(g, &pitch, &pixels, nullptr));
    EXPECT_EQ(first, pixels);
    EXPECT_EQ(std::vector<int>({2, 2, 2}), locks());
    UnlockGraphTextures(g);
    EXPECT_EQ(std::vector<int>({1, 1, 1}), locks());
    UnlockGraphTextures(g);
    EXPECT_EQ(std::vector<int>({0, 0, 0}), locks());
    ReleaseGraphUnlocked(g->Handle, 0);
}

// A texture that cannot be locked is filled through a system-memory copy that the device loads at
// the tile's place; a refused load fails the upload; a tile without its texture refuses it.
TEST_F(BatchStreamTest, UploadsGoThroughATemporaryTextureWhenTheTileCannotBeLocked)
{
    ASSERT_EQ(0, Start());
    GraphRecord *g = MakeTextureGraph(16, 8);
    ASSERT_NE(nullptr, g);
    Surface3DRecord *t = FindSurface3DRecord(g->SurfaceData[0]);
    ImageSurfaceRecord *is = FindImageSurface(t->ImageSurface);
    ASSERT_NE(nullptr, is);
    GraphImage img;
    RealDeviceTest::Pattern(&img, 16, 8);
    // The texture held locked elsewhere refuses the upload's own lock.
    DDSURFACEDESC2 held = {};
    held.dwSize = sizeof(held);
    ASSERT_EQ(DD_OK, is->Surface->Lock(NULL, &held, DDLOCK_WAIT, NULL));
    DDSURFACEDESC2 again = {};
    again.dwSize = sizeof(again);
    if (SUCCEEDED(is->Surface->Lock(NULL, &again, DDLOCK_WAIT, NULL))) {
        is->Surface->Unlock(NULL);
        is->Surface->Unlock(NULL);
        TrackedFree(img.Pixels);
        GTEST_SKIP() << "a surface locks twice here";
    }
    Device.Calls.clear();
    ASSERT_EQ(0, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
    int load = Find("load");
    ASSERT_NE(-1, load);
    EXPECT_EQ(is->Surface, Device.Calls[load].P) << "into the tile's texture";
    // The 16 x 8 tile lies in a texture of at least 32 x 32: its last column and row are repeated
    // into the padding beside them and travel with it.
    EXPECT_EQ(17u, Device.Calls[load].C) << "the tile's width and the repeated column";
    ASSERT_EQ(17u * 9u, Device.LoadedPixels.size());
    const uint16_t *source = (const uint16_t *)img.Pixels;
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 17; x++)
            ASSERT_EQ(source[(y < 8 ? y : 7) * 16 + (x < 16 ? x : 15)], Device.LoadedPixels[y * 17 + x])
                << "the pixels, converted to 565, at " << x << ", " << y;
    Device.LoadFails = 1;
    EXPECT_EQ(-1, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
    EXPECT_NE(std::string::npos,
              ReadLog().find("作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました"));
    Device.LoadFails = 0;
    is->Surface->Unlock(NULL);
    ASSERT_EQ(0, ReleaseImageSurfaceObjects(t->ImageSurface));
    EXPECT_EQ(-1, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
    TrackedFree(img.Pixels);
    ReleaseGraphUnlocked(g->Handle, 0);
}

TEST_F(RealDeviceTest, UploadedTilesDrawPixelExactAndSurviveAReset)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    GraphRecord *g = MakeTextureGraph(40, 20);
    ASSERT_NE(nullptr, g);
    GraphImage img;
    Pattern(&img, 40, 20);
    ASSERT_EQ(0, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
    for (int cycle = 0; cycle < 2; cycle++) {
        Clear();
        RefreshD3DDiffuseColor();
        ASSERT_EQ(0, G_D3D_RenderGraphAt(5.0f, 7.0f, g->Handle, 0, 1)) << cycle;
        EndCurrentD3DScene();
        int wrong = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 40; x++) wrong += Pixel(5 + x, 7 + y) != ((uint16_t *)img.Pixels)[y * 40 + x];
        EXPECT_EQ(0, wrong) << "cycle " << cycle;
        EXPECT_EQ(0, Pixel(4, 7)) << "nothing left of the graph";
        EXPECT_EQ(0, Pixel(45, 7)) << "nothing right of the graph";
        // Release for a reset, come back, reload the pixels, draw again.
        ASSERT_EQ(0, ReleaseDirect3D());
        EXPECT_EQ(nullptr, GetD3DDeviceUnlocked());
        ASSERT_EQ(0, RestoreD3DAfterReset());
        ASSERT_NE(nullptr, GetD3DDeviceUnlocked());
        // The second time the pixels come back as a movie frame.
        ASSERT_EQ(0, TransferMovieFrameToTextures(&img, 0, g));
    }
    EXPECT_EQ(-1, TransferMovieFrameToTextures(nullptr, 0, g));
    TrackedFree(img.Pixels);
    ReleaseGraphUnlocked(g->Handle, 0);
}

// Wine's device on a 32-bit off-screen 3-D surface, as on a 32-bit screen: the device is chosen
// for that depth and a 32-bit texture graph is drawn pixel-exact.
TEST_F(RealDeviceTest, ThirtyTwoBitTargetsGetTheirDeviceAndDrawExactly)
{
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = 128;  // the fixture's clip
    desc.dwHeight = 64;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    MakeDDPixelFormat(&desc.ddpfPixelFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    IDirectDrawSurface7 *target32 = nullptr;
    if (FAILED(DirectDraw->CreateSurface(&desc, &target32, NULL))) GTEST_SKIP() << "no 32-bit 3-D surface here";
    if (StartD3DGraphicsOn(DirectDraw, nullptr, target32, 32, 800, 1) < 0) {
        target32->Release();
        GTEST_SKIP() << "no Direct3D device here";
    }
    Slot()->CurrentTarget = target32;
    D3DState.DrawToFront = 0;
    ASSERT_EQ(0, SetD3DViewportToRect(DrawStateBlock.Soft.ClipRect));
    GraphRecord *g = MakeTextureGraph(16, 8, 32);
    ASSERT_NE(nullptr, g);
    GraphImage img;
    memset(&img, 0, sizeof(img));
    img.ColorFormat = *StandardColorFormat(1, 0, 0);
    img.Width = 16;
    img.Height = 8;
    img.Pitch = 16 * 4;
    uint32_t pixels[16 * 8];
    for (int i = 0; i < 16 * 8; i++) pixels[i] = (uint32_t)(i * 0x020301) & 0xFFFFFF;
    img.Pixels = pixels;
    ASSERT_EQ(0, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    target32->Blt(NULL, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    RefreshD3DDiffuseColor();
    ASSERT_EQ(0, G_D3D_RenderGraphAt(3.0f, 5.0f, g->Handle, 0, 1));
    EndCurrentD3DScene();
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof(d);
    ASSERT_EQ(DD_OK, target32->Lock(NULL, &d, DDLOCK_WAIT | DDLOCK_READONLY, NULL));
    int wrong = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            wrong += (((uint32_t *)((uint8_t *)d.lpSurface + (y + 5) * d.lPitch))[x + 3] & 0xFFFFFF) != pixels[y * 16 + x];
    uint32_t left = ((uint32_t *)((uint8_t *)d.lpSurface + 5 * d.lPitch))[2] & 0xFFFFFF;
    target32->Unlock(NULL);
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(0u, left) << "nothing left of the graph";
    ReleaseGraphUnlocked(g->Handle, 0);
    EndD3DGraphics();
    target32->Release();
}

// The pixels a shape drew on the device, and the ones the software renderer draws for it.
struct ShapeCase {
    const char *Name;
    int Circle, X, Y, Rx, Ry, Fill;
};

TEST_F(RealDeviceTest, CirclesAndOvalsCoverTheSoftwareRenderersPixels)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    const ShapeCase cases[] = {
        {"filled circle", 1, 60, 30, 20, 20, 1},
        {"filled circle past the right edge", 1, 120, 30, 15, 15, 1},
        {"circle outline", 1, 60, 30, 20, 20, 0},
        {"filled oval, wide", 0, 60, 30, 40, 12, 1},
        {"filled oval, tall", 0, 60, 30, 9, 25, 1},
        {"oval outline", 0, 60, 30, 30, 10, 0},
    };
    for (const ShapeCase &c : cases) {
        Overlap o = DrawOnBoth([&](MEMIMG *soft) {
            if (c.Circle) {
                EXPECT_EQ(0, G_D3D_DrawCircle(c.X, c.Y, c.Rx, 0xFFFF, c.Fill)) << c.Name;
                PlotCircleMemImg(soft, c.X, c.Y, c.Rx, 0xFFFF, c.Fill);
            } else {
                EXPECT_EQ(0, G_D3D_RenderOval(c.X, c.Y, c.Rx, c.Ry, 0xFFFF, c.Fill)) << c.Name;
                PlotEllipseMemImg(soft, c.X, c.Y, c.Rx, c.Ry, 0xFFFF, c.Fill);
            }
        });
        EXPECT_GT(o.Both, 0) << c.Name;
        EXPECT_EQ(0, o.OnlyDevice) << c.Name;
        EXPECT_EQ(0, o.OnlySoft) << c.Name;
    }
}

// Lines and box outlines drawn by the device are the software renderer's pixels: the end pixel
// is left out and the outline's corners are drawn once. The vertices lie on pixel edges (no
// half-pixel shift), where Wine's line rule drops the first pixel of a line going up and draws
// nothing of a one-pixel outline: those pixels may be missing on the device, no other.
TEST_F(RealDeviceTest, LinesAndOutlinesCoverTheSoftwareRenderersPixels)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    const struct {
        const char *Name;
        int Frame, X1, Y1, X2, Y2, MayMiss;
    } cases[] = {
        {"horizontal, rightwards", 0, 10, 20, 90, 20, 0}, {"horizontal, leftwards", 0, 90, 21, 10, 21, 0},
        {"vertical, downwards", 0, 30, 5, 30, 60, 0},     {"vertical, upwards", 0, 31, 60, 31, 5, 1},
        {"diagonal", 0, 10, 5, 60, 55, 0},                {"diagonal, up and left", 0, 70, 60, 20, 10, 0},
        {"outline", 1, 10, 10, 100, 50, 0},               {"outline, corners swapped", 1, 100, 50, 10, 10, 0},
        {"outline past the right edge", 1, 100, 10, 140, 40, 0}, {"outline of one pixel", 1, 40, 30, 41, 31, 1},
    };
    for (const auto &c : cases) {
        Overlap o = DrawOnBoth([&](MEMIMG *soft) {
            if (c.Frame) {
                EXPECT_EQ(0, G_D3D_RenderBoxFrame(c.X1, c.Y1, c.X2, c.Y2, 0xFFFF)) << c.Name;
                int l = c.X1 < c.X2 ? c.X1 : c.X2, t = c.Y1 < c.Y2 ? c.Y1 : c.Y2;
                int r = c.X1 < c.X2 ? c.X2 : c.X1, b = c.Y1 < c.Y2 ? c.Y2 : c.Y1;
                FrameRectMemImg(soft, l, t, r, b, 0xFFFF);
            } else {
                EXPECT_EQ(0, G_D3D_RenderLine(c.X1, c.Y1, c.X2, c.Y2, 0xFFFF)) << c.Name;
                StrokeLineMemImg(soft, c.X1, c.Y1, c.X2, c.Y2, 0xFFFF);
            }
        });
        if (!c.Frame) {
            EXPECT_EQ(0, Pixel(c.X2, c.Y2)) << c.Name << ": the end pixel";
        }
        EXPECT_EQ(0, o.OnlyDevice) << c.Name;
        EXPECT_LE(o.OnlySoft, c.MayMiss) << c.Name;
        EXPECT_GT(o.Both + o.OnlySoft, 0) << c.Name << ": nothing to compare";
    }
}

TEST_F(RealDeviceTest, BackScreenCaptureReadsBackWhatWasDrawn)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    DrawStateBlock.DrawScreenSize[0] = 128;
    DrawStateBlock.DrawScreenSize[1] = 64;
    GraphRecord *g = MakeTextureGraph(40, 20);
    GraphRecord *copy = MakeTextureGraph(40, 20);
    ASSERT_NE(nullptr, g);
    ASSERT_NE(nullptr, copy);
    GraphImage img;
    Pattern(&img, 40, 20);
    ASSERT_EQ(0, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
    Clear();
    RefreshD3DDiffuseColor();
    ASSERT_EQ(0, G_D3D_RenderGraphAt(30.0f, 10.0f, g->Handle, 0, 1));
    EXPECT_EQ(-1, CaptureScreenToGraph(30, 10, 71, 30, copy->Handle, 1)) << "wider than the graph";
    EXPECT_EQ(-1, QueryD3DCaptureMethodUnlocked(0));
    ASSERT_EQ(0, CaptureScreenToGraph(30, 10, 70, 30, copy->Handle, 1));
    int method = QueryD3DCaptureMethodUnlocked(0);
    EXPECT_NE(-1, method);
    EXPECT_NE(std::string::npos, ReadLog().find("画面取り込みに G_D3D_GetDrawScreenGraphFunction"));
    // Draw the copy below the original and compare it with the pattern.
    Clear();
    ASSERT_EQ(0, G_D3D_RenderGraphAt(3.0f, 40.0f, copy->Handle, 0, 1));
    EndCurrentD3DScene();
    int wrong = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) wrong += Pixel(3 + x, 40 + y) != ((uint16_t *)img.Pixels)[y * 40 + x];
    EXPECT_EQ(0, wrong);
    // The next capture of the same kind starts with the same method.
    ASSERT_EQ(0, CaptureScreenToGraph(3, 40, 43, 60, copy->Handle, 1));
    EXPECT_EQ(method, QueryD3DCaptureMethodUnlocked(0));
    TrackedFree(img.Pixels);
    ReleaseGraphUnlocked(g->Handle, 0);
    ReleaseGraphUnlocked(copy->Handle, 0);
}

// A draw-screen texture in a format other than the screen's (8888 on a 16-bit screen) is captured
// by the locked copy as what it holds.
TEST_F(RealDeviceTest, ADrawScreenTextureOfAnotherFormatIsCapturedAsItsOwnPixels)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    if (GetScreenColorFormatUnlocked()->ColorBitDepth != 16) GTEST_SKIP() << "needs a 16-bit screen";
    GraphRecord *src = nullptr;
    ASSERT_NE(-1, AllocGraphRecord(32, 16, 1, &src, 0, 0));
    src->Flags.TextureFlag = 1;
    src->Flags.DrawValid = 1;
    src->Flags.AlphaChFlag = 1;
    src->Flags.ColorBitDepth = 16;
    ASSERT_EQ(0, DivideGraphIntoTiles(src));
    ASSERT_EQ(32, QueryTextureColorFormatOfFlagsUnlocked(&src->Flags)->ColorBitDepth) << "an 8888 texture";
    GraphRecord *copy = MakeTextureGraph(32, 16);
    ASSERT_NE(nullptr, copy);
    GraphImage img;
    Pattern(&img, 32, 16);
    ASSERT_EQ(0, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, src, 0, &img, nullptr));
    DrawStateBlock.CurrentDrawScreen = src->Handle;
    DrawStateBlock.DrawScreenSize[0] = 32;
    DrawStateBlock.DrawScreenSize[1] = 16;
    ASSERT_EQ(0, SetD3DDrawTarget(src->Handle));
    ASSERT_EQ(0, CaptureScreenToGraph(0, 0, 32, 16, copy->Handle, 1));
    EXPECT_EQ(0, QueryD3DCaptureMethodUnlocked(0)) << "the work-surface copy took it";
    int pitch = 0;
    void *pixels = nullptr;
    ASSERT_EQ(0, LockGraphTextures(copy, &pitch, &pixels, nullptr));
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            wrong += ((uint16_t *)((uint8_t *)pixels + y * pitch))[x] != ((uint16_t *)img.Pixels)[y * 32 + x];
    UnlockGraphTextures(copy);
    EXPECT_EQ(0, wrong) << "of 512";
    DrawStateBlock.CurrentDrawScreen = DRAW_SCREEN_BACK;
    SetD3DDrawTarget(DRAW_SCREEN_BACK);
    TrackedFree(img.Pixels);
    ReleaseGraphUnlocked(src->Handle, 0);
    ReleaseGraphUnlocked(copy->Handle, 0);
}

TEST_F(RealDeviceTest, AHalfTurnDrawsTheGraphUpsideDownWithinATolerance)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    GraphRecord *g = MakeTextureGraph(40, 20);
    ASSERT_NE(nullptr, g);
    GraphImage img;
    Pattern(&img, 40, 20);
    ASSERT_EQ(0, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
    Clear();
    RefreshD3DDiffuseColor();
    ASSERT_EQ(0, G_D3D_RenderGraphRotated(64.0f, 32.0f, 1.0, 3.14159265358979, g->Handle, 0, 0));
    EndCurrentD3DScene();
    // Centre (20, 10) lands on (63.5, 31.5): texel (x, y) shows at (83 - x, 41 - y).
    int wrong = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) wrong += Pixel(83 - x, 41 - y) != ((uint16_t *)img.Pixels)[y * 40 + x];
    EXPECT_LE(wrong, 40) << "at most one row or column of 800 pixels may sample its neighbour";
    EXPECT_EQ(0, Pixel(42, 31)) << "nothing left of the turned graph";
    EXPECT_EQ(0, Pixel(85, 31)) << "nothing right of the turned graph";
    TrackedFree(img.Pixels);
    ReleaseGraphUnlocked(g->Handle, 0);
}

TEST_F(RealDeviceTest, AnAlphaBlendedBoxMixesWithWhatIsBelow)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0xF800;  // red
    Target->Blt(NULL, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    DrawStateBlock.Soft.BlendKind = 1;
    DrawStateBlock.Soft.BlendLevel = 128;
    RefreshD3DDiffuseColor();
    ASSERT_EQ(0, G_D3D_RenderBox(10, 10, 30, 20, 0xFFFF));
    EndCurrentD3DScene();
    DrawStateBlock.Soft.BlendKind = 0;
    DrawStateBlock.Soft.BlendLevel = 255;
    uint16_t p = Pixel(20, 15);
    int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    EXPECT_EQ(31, r);
    EXPECT_NEAR(32, g, 2) << "half of white's green";
    EXPECT_NEAR(16, b, 2) << "half of white's blue";
    EXPECT_EQ(0xF800, Pixel(9, 15)) << "left of the box";
    EXPECT_EQ(0xF800, Pixel(30, 15)) << "the right edge is exclusive";
    EXPECT_EQ(0xF800, Pixel(20, 20)) << "the bottom edge is exclusive";
}

// A keyed draw of a graph whose every texel is opaque leaves the alpha test out; a clear texel,
// whether uploaded with the graph, by a later upload of a part, or written through a lock,
// brings it back, and the clear texel shows what was below. The keyed picture is the unkeyed
// one with the clear texels left out.
TEST_F(RealDeviceTest, KeyedDrawsTestAlphaOnlyWhereATexelIsClear)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    const unsigned int savedKey = DrawStateBlock.KeyColor;
    DrawStateBlock.KeyColor = 0x0000FF;
    const uint16_t Blue = 0x001F;
    enum Clearing { NONE, IN_UPLOAD, PART_UPLOAD, LOCK_WRITE };
    struct Case {
        const char *name;
        int width;  // 1100: tiles of 1024, 64 and 32 columns
        Clearing how;
        int x, y;   // the clear texel
    } cases[] = {
        {"all opaque", 40, NONE, 0, 0},
        {"key texel uploaded at the last pixel", 40, IN_UPLOAD, 39, 19},
        {"key texel uploaded at the first pixel", 40, IN_UPLOAD, 0, 0},
        {"key texel put by a part upload", 40, PART_UPLOAD, 7, 3},
        {"texel cleared through a lock", 40, LOCK_WRITE, 20, 10},
        {"tiled, all opaque", 1100, NONE, 0, 0},
        {"tiled, key texel put into the second tile", 1100, PART_UPLOAD, 1050, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GraphRecord *g = MakeTextureGraph(c.width, 20, 16, 1);
        ASSERT_NE(nullptr, g);
        ASSERT_EQ(c.width > 1024, g->SurfaceDataCount > 1);
        GraphImage img;
        Pattern(&img, c.width, 20);
        if (c.how == IN_UPLOAD) ((uint16_t *)img.Pixels)[c.y * c.width + c.x] = Blue;
        ASSERT_EQ(0, TransferImageToGraphTiles(&img.ColorFormat, nullptr, nullptr, 0, 0, g, 0, &img, nullptr));
        if (c.how == PART_UPLOAD) {
            GraphImage dot;
            Pattern(&dot, 1, 1);
            *(uint16_t *)dot.Pixels = Blue;
            RECT one = {0, 0, 1, 1};
            ASSERT_EQ(0, TransferImageRectToGraphTiles(&dot.ColorFormat, nullptr, nullptr, &one, c.x, c.y, g, 0, &dot,
                                                       nullptr));
            TrackedFree(dot.Pixels);
        } else if (c.how == LOCK_WRITE) {
            int pitch = 0;
            void *pixels = nullptr;
            ASSERT_EQ(0, LockGraphTextures(g, &pitch, &pixels, nullptr));
            ((uint16_t *)((uint8_t *)pixels + c.y * pitch))[c.x] &= 0x7FFF;  // the A1R5G5B5 alpha bit
            UnlockGraphTextures(g);
        }
        // The graph at (5, 7), keyed and unkeyed, read back with the alpha test the draw left set.
        auto draw = [&](int trans, DWORD *alphaTest) {
            Clear();
            RefreshD3DDiffuseColor();
            EXPECT_EQ(0, G_D3D_RenderGraphAt(5.0f, 7.0f, g->Handle, trans, 1));
            FlushD3DBatchUnlocked();
            *alphaTest = 2;
            Slot()->Device->GetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, alphaTest);
            EndCurrentD3DScene();
            std::vector<uint16_t> px;
            for (int y = 0; y < 20; y++)
                for (int x = 0; x < 118; x++) px.push_back(Pixel(5 + x, 7 + y));
            return px;
        };
        DWORD plainTest = 2, keyedTest = 2;
        std::vector<uint16_t> plain = draw(0, &plainTest), keyed = draw(1, &keyedTest);
        EXPECT_EQ(0u, plainTest);
        EXPECT_EQ(c.how == NONE ? 0u : 1u, keyedTest);
        int wrong = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 118 && x < c.width; x++) {
                bool clear = c.how != NONE && x == c.x && y == c.y;
                uint16_t want = clear ? 0 : plain[y * 118 + x];
                if (keyed[y * 118 + x] != want && wrong++ == 0)
                    ADD_FAILURE() << "texel " << x << "," << y << " drew " << std::hex << keyed[y * 118 + x] << ", want "
                                  << want;
            }
        TrackedFree(img.Pixels);
        ReleaseGraphUnlocked(g->Handle, 0);
    }
    DrawStateBlock.KeyColor = savedKey;
}

// Through a blend graph the keyed draw of an all-opaque graph cuts the same pixels as the keyed
// draw of the same graph with one clear texel (which keeps the alpha test): at border level 0
// the hard edge still drops the blend graph's clear texels (ALPHAREF 1 for a graph with the alpha
// test), at another level or with a soft edge nothing changes either.
TEST_F(RealDeviceTest, KeyedDrawsThroughABlendGraphCutTheSamePixelsWhetherOrNotATexelIsClear)
{
    if (StartReal() < 0) GTEST_SKIP() << "no Direct3D device here";
    const unsigned int savedKey = DrawStateBlock.KeyColor;
    DrawStateBlock.KeyColor = 0x0000FF;
    const uint16_t Blue = 0x001F;
    const int W = 40, H = 20, KeyX = 33, KeyY = 15;
    // The blend graph: clear (key) texels in the left quarter, opaque elsewhere.
    GraphRecord *blend = MakeTextureGraph(W, H, 16, 1);
    ASSERT_NE(nullptr, blend);
    GraphImage mask;
    Pattern(&mask, W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W / 4; x++) ((uint16_t *)mask.Pixels)[y * W + x] = Blue;
    ASSERT_EQ(0, TransferImageToGraphTiles(&mask.ColorFormat, nullptr, nullptr, 0, 0, blend, 0, &mask, nullptr));
    // The drawn graphs: all opaque, and the same with one key texel.
    GraphRecord *graphs[2];
    GraphImage img[2];
    for (int k = 0; k < 2; k++) {
        graphs[k] = MakeTextureGraph(W, H, 16, 1);
        ASSERT_NE(nullptr, graphs[k]);
        Pattern(&img[k], W, H);
        if (k == 1) ((uint16_t *)img[k].Pixels)[KeyY * W + KeyX] = Blue;
        ASSERT_EQ(0, TransferImageToGraphTiles(&img[k].ColorFormat, nullptr, nullptr, 0, 0, graphs[k], 0, &img[k], nullptr));
    }
    struct Case {
        const char *name;
        int level, range;
    } cases[] = {
        {"hard edge at level 0", 0, 0},
        {"hard edge at level 0, range 1", 0, 1},
        {"hard edge at level 128", 128, 0},
        {"soft edge at level 0", 0, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> px[2];
        DWORD ref[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            Clear();
            RefreshD3DDiffuseColor();
            ASSERT_EQ(0, SetD3DBlendGraph(blend, c.level, c.range));
            EXPECT_EQ(0, G_D3D_RenderGraphAt(5.0f, 7.0f, graphs[k]->Handle, 1, 1));
            FlushD3DBatchUnlocked();
            Slot()->Device->GetRenderState(D3DRENDERSTATE_ALPHAREF, &ref[k]);
            EndCurrentD3DScene();
            SetD3DBlendGraph(nullptr, c.level, c.range);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) px[k].push_back(Pixel(5 + x, 7 + y));
        }
        if (c.range <= 1) {
            EXPECT_EQ(c.level == 0 ? 1u : (DWORD)c.level, ref[0]) << "the graph has the alpha test";
            EXPECT_EQ(ref[1], ref[0]);
            // The blend graph's clear texels leave the target as it was.
            for (int y = 0; y < H; y++) EXPECT_EQ(0, px[0][y * W]) << "row " << y;
        }
        int wrong = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (x == KeyX && y == KeyY) continue;
                if (px[0][y * W + x] != px[1][y * W + x] && wrong++ == 0)
                    ADD_FAILURE() << "texel " << x << "," << y << " drew " << std::hex << px[0][y * W + x]
                                  << " for the opaque graph, " << px[1][y * W + x] << " with a clear texel";
            }
        EXPECT_EQ(0, wrong);
        EXPECT_NE(0, px[0][(H / 2) * W + W / 2]) << "the opaque part of the blend graph shows the graph";
    }
    for (int k = 0; k < 2; k++) {
        TrackedFree(img[k].Pixels);
        ReleaseGraphUnlocked(graphs[k]->Handle, 0);
    }
    TrackedFree(mask.Pixels);
    ReleaseGraphUnlocked(blend->Handle, 0);
    DrawStateBlock.KeyColor = savedKey;
}

}  // namespace
