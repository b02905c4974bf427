// The affine triangle: which pixels a triangle covers, which texel each shows, clipping and
// refusals, every specialised loop against the slow reference of the pixel rule, and golden
// CRCs of whole canvases.
#include "memimg/texmap.h"
#include "memimg/packed_pixels.h"
#include "support/memimg_fixture.h"
#include "support/texmap_reference.h"
#include <algorithm>
#include <sstream>
#include <string>

namespace {

class TexMapTriangle : public MemImgTest {
protected:
    // A 32-bit canvas of zeros; a triangle (pair: the pair of triangles v[0..2] and v[3..5])
    // drawn by add at level 255 from a source of ones counts how often each pixel is drawn.
    static std::string Coverage(const MemImgVertex *v, int w = 24, int h = 24, bool pair = false)
    {
        TestImage dst(w, h, MEMIMG_KIND_32), src(64, 64, MEMIMG_KIND_32);
        memset(dst.M.Pixels, 0, dst.Size());
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) src.Set(x, y, 1);
        SoftDrawState saved = MemImgDrawState;
        SetState(BLEND_KIND_ADD, 255, 0xFFFFFF);
        if (pair) RasterTrianglePairMemImg(&dst, &src, v, v + 3, 0, nullptr);
        else RasterTriangleMemImg(&dst, &src, v, 0, nullptr, 0);
        MemImgDrawState = saved;
        std::string out;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) out += (char)('0' + (dst.Get(x, y) & 0xFF));
            out += '\n';
        }
        return out;
    }
    static int Count(const std::string &s, char c) { return (int)std::count(s.begin(), s.end(), c); }
    // Rows of a coverage picture that hold any drawn pixel.
    static void RowsAndColumns(const std::string &cov, int w, int *top, int *bottom, int *left, int *right)
    {
        *top = *left = 1 << 30, *bottom = *right = -1;
        for (size_t i = 0; i < cov.size(); i++) {
            if (cov[i] == '\n' || cov[i] == '0') continue;
            int x = (int)(i % (w + 1)), y = (int)(i / (w + 1));
            *top = std::min(*top, y), *bottom = std::max(*bottom, y);
            *left = std::min(*left, x), *right = std::max(*right, x);
        }
    }
};

TEST_F(TexMapTriangle, DegenerateTrianglesDrawNothing)
{
    const MemImgVertex cases[][3] = {
        {{2, 2, 0, 0}, {6, 6, 0, 0}, {10, 10, 0, 0}},  // collinear
        {{2, 2, 0, 0}, {2, 2, 0, 0}, {10, 5, 0, 0}},   // two coincide
        {{2, 5, 0, 0}, {8, 5, 0, 0}, {14, 5, 0, 0}},   // one row
    };
    for (const auto &v : cases) EXPECT_EQ(Count(Coverage(v), '0'), 24 * 24);
}

TEST_F(TexMapTriangle, TopRowIsDrawnBottomRowIsNot)
{
    // Pointed top: one pixel on the apex row. Flat bottom at row 10: nothing on row 10.
    const MemImgVertex v[3] = {{8, 2, 0, 0}, {2, 10, 0, 0}, {14, 10, 0, 0}};
    std::string cov = Coverage(v);
    int top, bottom, left, right;
    RowsAndColumns(cov, 24, &top, &bottom, &left, &right);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 9);
    EXPECT_EQ(cov.substr(2 * 25, 24), "000000001000000000000000");
}

TEST_F(TexMapTriangle, QuadTrianglesShareTheirDiagonal)
{
    const MemImgVertex a[3] = {{2, 2, 0, 0}, {12, 2, 10, 0}, {2, 12, 0, 10}};
    const MemImgVertex b[3] = {{12, 2, 10, 0}, {2, 12, 0, 10}, {12, 12, 10, 10}};
    std::string ca = Coverage(a), cb = Coverage(b);
    std::string sum = ca;
    for (size_t i = 0; i < sum.size(); i++)
        if (sum[i] != '\n') sum[i] = (char)(ca[i] + cb[i] - '0');
    int top, bottom, left, right;
    RowsAndColumns(sum, 24, &top, &bottom, &left, &right);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 11);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 12);
    EXPECT_EQ(Count(sum, '1'), 11 * 10 - 10);
    EXPECT_EQ(Count(sum, '2'), 10) << sum;  // one pixel of the diagonal per row, drawn by both
}

TEST_F(TexMapTriangle, PairsDrawTheirSharedEdgeOnce)
{
    // Four-corner shapes as the quad road passes them (corners top-left, top-right, bottom-left,
    // bottom-right; the shared edge from the second to the third): the pair covers what its two
    // triangles cover, each pixel once.
    const int quads[][8] = {
        {2, 2, 12, 2, 2, 12, 12, 12},       // upright: the edge falls to the left
        {3, 1, 30, 9, 1, 20, 27, 29},       // turned
        {16, 1, 30, 16, 2, 16, 16, 31},     // 45 degrees: the edge is a row
        {1, 16, 16, 1, 16, 31, 31, 16},     // -45 degrees: the edge is a column
        {5, 0, 8, 0, 5, 31, 8, 31},         // tall and narrow
        {0, 3, 31, 4, 0, 6, 31, 8},         // wide and flat
        {-6, -4, 40, 2, -3, 36, 38, 30},    // beyond the canvas on every side
        {20, 2, 6, 5, 28, 25, 9, 29},       // mirrored
        {2, 5, 30, -3, 2, 20, 30, 20},      // a corner above: the first takes up row 5 twice
        {4, 2, 28, -3, 2, 12, 32, 26},      // a corner above: both take up a row twice
    };
    for (const auto &q : quads) {
        const MemImgVertex v[6] = {{q[0], q[1], 0, 0}, {q[2], q[3], 10, 0}, {q[4], q[5], 0, 10},
                                   {q[2], q[3], 10, 0}, {q[4], q[5], 0, 10}, {q[6], q[7], 10, 10}};
        std::string a = Coverage(v, 32, 32), b = Coverage(v + 3, 32, 32), both = Coverage(v, 32, 32, true);
        std::string want = a;
        for (size_t i = 0; i < want.size(); i++)
            if (want[i] != '\n') want[i] = a[i] != '0' || b[i] != '0' ? '1' : '0';
        EXPECT_EQ(want, both) << q[0] << "," << q[1] << " " << q[2] << "," << q[3] << " " << q[4] << "," << q[5] << " "
                              << q[6] << "," << q[7];
    }
}

TEST_F(TexMapTriangle, OrderAndWindingDoNotChangeCoverage)
{
    const MemImgVertex base[3] = {{3, 1, 0, 0}, {20, 7, 0, 0}, {7, 19, 0, 0}};
    std::string want = Coverage(base);
    int idx[3] = {0, 1, 2};
    do {
        const MemImgVertex v[3] = {base[idx[0]], base[idx[1]], base[idx[2]]};
        EXPECT_EQ(Coverage(v), want) << idx[0] << idx[1] << idx[2];
    } while (std::next_permutation(idx, idx + 3));
}

// Texel index of every destination pixel after a plain draw of a source holding 1 + index.
class TexMapTriangleTexels : public MemImgTest {
protected:
    TestImage Src{16, 16, MEMIMG_KIND_32}, Dst{24, 24, MEMIMG_KIND_32};
    void SetUp() override
    {
        MemImgTest::SetUp();
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) Src.Set(x, y, 1 + x + 16 * y);
        memset(Dst.M.Pixels, 0, Dst.Size());
    }
    // -1: not drawn; else column + 16 * row of the texel shown.
    int Texel(int x, int y) { return (int)Dst.Get(x, y) - 1; }
};

TEST_F(TexMapTriangleTexels, OutsideTheSourceLeavesPixelsAlone)
{
    // u runs from -4 to 20 across a source 16 wide: only columns with 0 <= u < 16 are drawn.
    const MemImgVertex v[3] = {{0, 0, -4, 0}, {24, 0, 20, 0}, {0, 20, -4, 20}};
    RasterTriangleMemImg(&Dst, &Src, v, 0, nullptr, 0);
    for (int x = 0; x < 24; x++) {
        int t = Texel(x, 1);
        if (x < 4 || x >= 20) EXPECT_EQ(t, -1) << x;
        else EXPECT_EQ(t, (x - 4) + 16) << x;
    }
    EXPECT_EQ(Texel(4, 15), 16 * 15);
    EXPECT_EQ(Texel(4, 16), -1) << "row 16 lies below the source";
    EXPECT_EQ(Texel(5, 16), -1) << "row 16 lies below the source";
}

TEST_F(TexMapTriangleTexels, ClippingMovesNoTexel)
{
    const MemImgVertex v[3] = {{1, 1, 0, 0}, {22, 3, 15, 2}, {4, 21, 1, 15}};
    RasterTriangleMemImg(&Dst, &Src, v, 0, nullptr, 0);
    std::vector<unsigned char> whole = Dst.Bytes();
    memset(Dst.M.Pixels, 0, Dst.Size());
    SetClip(7, 5, 18, 30);
    RasterTriangleMemImg(&Dst, &Src, v, 0, nullptr, 0);
    int drawn = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            unsigned unclipped = *(unsigned *)&whole[y * Dst.M.Pitch + 4 * x];
            bool inside = x >= 7 && x < 18 && y >= 5;
            EXPECT_EQ(Dst.Get(x, y), inside ? unclipped : 0u) << x << "," << y;
            drawn += inside && unclipped;
        }
    EXPECT_GT(drawn, 50);
}

TEST_F(TexMapTriangleTexels, NegativeCoordinatesTruncateTowardZero)
{
    // A left-most vertex at column -3 puts the base point on column -2, so column 0 shows u = 2;
    // a top vertex at row -3 starts the walk at row -2 (row 0 shows v = 2).
    const MemImgVertex v[3] = {{-3, -3, 0, 0}, {13, -3, 16, 0}, {-3, 13, 0, 16}};
    RasterTriangleMemImg(&Dst, &Src, v, 0, nullptr, 0);
    EXPECT_EQ(Texel(0, 0), 2 + 16 * 2);
    EXPECT_EQ(Texel(5, 3), 7 + 16 * 5);
}

TEST_F(TexMapTriangleTexels, ClipRectangleIsKeptInsideTheDestination)
{
    // A view of the middle of a larger image, with a clip rectangle far larger than the view:
    // nothing outside the view may change.
    TestImage big(40, 40, MEMIMG_KIND_32);
    memset(big.M.Pixels, 0, big.Size());
    MEMIMG view;
    memset(&view, 0, sizeof view);
    MakeViewMemImg(&view, &big.M, 10, 10, 12, 12);
    const MemImgVertex v[3] = {{-100, -100, 0, 0}, {8000, -100, 1, 0}, {-100, 8000, 0, 1}};
    RasterTriangleMemImg(&view, &Src, v, 0, nullptr, 0);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++) {
            bool inView = x >= 10 && x < 22 && y >= 10 && y < 22;
            if (!inView) {
                ASSERT_EQ(big.Get(x, y), 0u) << x << "," << y;
            }
        }
    EXPECT_EQ(big.Get(10, 10), 1u);
    EXPECT_EQ(big.Get(21, 21), 1u);
}

TEST_F(TexMapTriangleTexels, RefusalsDrawNothing)
{
    const MemImgVertex ok[3] = {{1, 1, 0, 0}, {20, 1, 15, 0}, {1, 20, 0, 15}};
    TestImage src16(16, 16, MEMIMG_KIND_16), palettedDst(24, 24, MEMIMG_KIND_32, 1), alphaDst(24, 24, MEMIMG_KIND_32, 0, 1);
    struct Case {
        const char *What;
        MEMIMG *D;
        const MEMIMG *S;
        const MemImgVertex *V;
        int Kind, Level;
    } cases[] = {
        {"formats differ", &Dst, &src16, ok, 0, 255},
        {"blend kind 5", &Dst, &Src, ok, 5, 255},
        {"alpha at level 0", &Dst, &Src, ok, 1, 0},
        {"add at level 0", &Dst, &Src, ok, 2, 0},
        {"subtract at level 0", &Dst, &Src, ok, 3, 0},
    };
    for (const Case &c : cases) {
        SetState(c.Kind, c.Level, 0xFFFFFF);
        RasterTriangleMemImg(c.D, c.S, c.V, 0, nullptr, 0);
        EXPECT_EQ(Dst.Bytes(), std::vector<unsigned char>(Dst.Size(), 0)) << c.What;
    }
    SetState(0, 255, 0xFFFFFF);
    std::vector<unsigned char> before = palettedDst.Bytes();
    RasterTriangleMemImg(&palettedDst, nullptr, ok, 0, nullptr, 7);
    EXPECT_EQ(palettedDst.Bytes(), before) << "paletted destination";
    before = alphaDst.Bytes();
    RasterTriangleMemImg(&alphaDst, nullptr, ok, 0, nullptr, 7);
    EXPECT_EQ(alphaDst.Bytes(), before) << "destination with alpha";
}

TEST_F(TexMapTriangleTexels, SteepGradientsWrapWithoutHarm)
{
    // A texture step far beyond 32 bits per pixel: positions wrap, stay defined, and only
    // texels inside the source are read.
    const MemImgVertex v[3] = {{0, 0, 0, 0}, {1, 0, 8191, 0}, {0, 20, 0, 8191}};
    RasterTriangleMemImg(&Dst, &Src, v, 0, nullptr, 0);
    EXPECT_EQ(Texel(0, 0), 0);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) EXPECT_LT(Texel(x, y), 256) << x << "," << y;
}

TEST_F(TexMapTriangleTexels, SixteenBitKeyMatchesOnlyTheWholeValue)
{
    TestImage src(4, 4, MEMIMG_KIND_16), dst(8, 8, MEMIMG_KIND_16);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) src.Set(x, y, 0x1234);
    const MemImgVertex v[3] = {{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}};
    const unsigned keys[] = {0x1234, 0x11234};
    const unsigned expected[] = {0, 0x1234};
    for (int i = 0; i < 2; i++) {
        memset(dst.M.Pixels, 0, dst.Size());
        src.M.KeyColor = keys[i];
        RasterTriangleMemImg(&dst, &src, v, 1, nullptr, 0);
        EXPECT_EQ(dst.Get(1, 1), expected[i]) << "key " << std::hex << keys[i];
    }
}

TEST_F(TexMapTriangleTexels, FlatTriangleBlendsItsColour)
{
    TestImage dst(24, 24, MEMIMG_KIND_16);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) dst.Set(x, y, 0x0841);
    const MemImgVertex v[3] = {{2, 2, 999, 999}, {20, 2, 0, 0}, {2, 20, 0, 0}};
    RasterTriangleMemImg(&dst, nullptr, v, 1, nullptr, 0xF800);
    EXPECT_EQ(dst.Get(3, 3), 0xF800u);
    EXPECT_EQ(dst.Get(20, 20), 0x0841u);
    SetState(BLEND_KIND_ADD, 255, 0xFFFFFF);
    RasterTriangleMemImg(&dst, nullptr, v, 1, nullptr, 0x0020);
    EXPECT_EQ(dst.Get(3, 3), AddPixels565(0x0020, 0xF800));
}

TEST_F(TexMapTriangle, EveryLoopMatchesTheReferenceRule)
{
    // Texels partly outside the 36 x 36 source; every pixel is covered at most once.
    const MemImgVertex v[3] = {{1, 2, -3, 1}, {45, 9, 40, 4}, {7, 44, 2, 41}};
    CheckTexDrawAgainstReference(
        [&](MEMIMG *d, const MEMIMG *s, const MEMIMG *m, int trans) { RasterTriangleMemImg(d, s, v, trans, m, 0); },
        36, 36, 48, 48, true, 7);
}

// Whole canvases at both depths over a table of triangles and blend settings.
TEST_F(TexMapTriangle, GoldenCanvases)
{
    static const MemImgVertex tris[3][3] = {
        {{3, 2, 0, 0}, {60, 12, 31, 0}, {10, 58, 0, 31}},     // general, texture stretched
        {{-6, 40, 0, 32}, {30, -5, 16, -4}, {70, 70, 36, 30}},  // clipped on three sides
        {{50, 5, 31, 31}, {5, 20, 0, 0}, {40, 60, 2, 30}},     // texture mirrored and sheared
    };
    static const unsigned expected[2][3][6] = {
        {{0x86F97E09, 0xD507C315, 0x4BAE9698, 0x4F8CBED3, 0x776A4743, 0xD764A035},
         {0x8DD888E1, 0x445C1CA4, 0x95C07C32, 0x9D2DB46C, 0xADE6797C, 0x17736699},
         {0x9835818A, 0x2F7D7852, 0xB8B53F8E, 0xCD81B7A7, 0xB08ED678, 0xFA883B4C}},
        {{0x26A74500, 0x7B18E8CD, 0xDC8B6BEE, 0x9EEA0E68, 0x61D91FA9, 0x3F9268AE},
         {0x105AFEFB, 0xDD3B8412, 0xABA08A05, 0xE0920D87, 0x1F657B0F, 0x67A4B500},
         {0x6B09D6EA, 0xADFB9D9D, 0x36FF0175, 0xA165E8FB, 0xCDB6166A, 0xDF0E74C8}}};
    ExpectGoldenCanvases(
        [](int t, MEMIMG *d, const MEMIMG *src, const MEMIMG *m, int trans) { RasterTriangleMemImg(d, src, tris[t], trans, m, 0); },
        expected);
}

}  // namespace
