// Known results of the copies, refusals, and the mended faults around them.
#include "support/memimg_fixture.h"

namespace {

class CopyEdge : public MemImgTest {};

// One source pixel over one destination pixel with the current state (per-pixel path).
unsigned PasteOne(int kind, unsigned s, unsigned d, int transparent = 0, int alpha = 0)
{
    TestImage src(1, 1, kind, 0, alpha), dst(1, 1, kind);
    src.Set(0, 0, s);
    dst.Set(0, 0, d);
    PasteMemImg(&dst.M, &src.M, 0, 0, transparent, nullptr);
    return dst.Get(0, 0);
}
unsigned StretchOne(int kind, unsigned s, unsigned d)
{
    TestImage src(1, 1, kind), dst(2, 1, kind);
    src.Set(0, 0, s);
    dst.Set(0, 0, d);
    const int r[4] = {0, 0, 2, 1};
    PasteStretchMemImg(&dst.M, &src.M, r, 0, nullptr);
    return dst.Get(0, 0);
}

TEST_F(CopyEdge, KnownPixels)
{
    struct Known {
        const char *name;
        int blend, level, mmx;
        unsigned tint;
        int kind, alpha, trans;
        unsigned s, d, want;
    } cases[] = {
        {"alpha 128 half-sum", 1, 128, 0, 0xFFFFFF, 1, 0, 0, 0x00010101, 0x00010101, 0},
        {"alpha 128 half-sum clears the fourth byte", 1, 128, 0, 0xFFFFFF, 1, 0, 0, 0xFF808080, 0xFF000000, 0x00404040},
        {"alpha 255 is the copy", 1, 255, 0, 0xFFFFFF, 1, 0, 0, 0xAB123456, 0, 0xAB123456},
        {"alpha 0 draws nothing", 1, 0, 0, 0xFFFFFF, 1, 0, 0, 0xFFFFFF, 0x10, 0x10},
        {"alpha source 255 with transparency copies", 0, 255, 0, 0xFFFFFF, 1, 1, 1, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"alpha source 255 without transparency blends", 0, 255, 0, 0xFFFFFF, 1, 1, 0, 0xFFFFFFFF, 0, 0x00FEFEFE},
        {"alpha source 0 with transparency skips", 0, 255, 0, 0xFFFFFF, 1, 1, 1, 0x00FFFFFF, 0x55, 0x55},
        {"multiply draws alpha 0 black", 4, 0, 0, 0xFFFFFF, 1, 1, 1, 0x00FFFFFF, 0x11FFFFFF, 0x11000000},
        {"multiply ignores the level", 4, 0, 0, 0xFFFFFF, 1, 0, 0, 0x00808080, 0x00FFFFFF, 0x007F7F7F},
        {"add 255: green 1 + 1 is 2", 2, 255, 0, 0xFFFFFF, 1, 0, 0, 0x100, 0x100, 0x200},
        {"add 255 of white over black is white", 2, 255, 0, 0xFFFFFF, 1, 0, 0, 0xFFFFFF, 0, 0xFFFFFF},
        {"16-bit add 255 of white over black is white", 2, 255, 0, 0xFFFFFF, 0, 0, 0, 0xFFFF, 0, 0xFFFF},
        {"16-bit add 96 of white over black: 11.67 and 23.72 steps", 2, 96, 0, 0xFFFFFF, 0, 0, 0, 0xFFFF, 0,
         12u << 11 | 24u << 5 | 12u},
        {"16-bit alpha 96 of white over black: 11.67 and 23.72 steps", 1, 96, 0, 0xFFFFFF, 0, 0, 0, 0xFFFF, 0,
         12u << 11 | 24u << 5 | 12u},
        {"16-bit alpha 128 of white over black: 15.56 and 31.63 steps", 1, 128, 0, 0xFFFFFF, 0, 0, 0, 0xFFFF, 0,
         16u << 11 | 32u << 5 | 16u},
        {"add 255 paired is exact", 2, 255, 1, 0xFFFFFF, 1, 0, 0, 0x100, 0x100, 0x200},
        {"add 254: green 1 scales to 0, the destination stays", 2, 254, 0, 0xFFFFFF, 1, 0, 0, 0x100, 0x100, 0x100},
        {"add 255: a saturated blue leaves green", 2, 255, 0, 0xFFFFFF, 1, 0, 0, 100, 200, 0xFF},
        {"16-bit add 255: green 3 + 5 is 8", 2, 255, 0, 0xFFFFFF, 0, 0, 0, 3u << 5, 5u << 5, 8u << 5},
        {"16-bit subtract 255: green 2 from 5 is 3", 3, 255, 0, 0xFFFFFF, 0, 0, 0, 2u << 5, 5u << 5, 3u << 5},
        {"subtract 255: green and red 1 from 2 are 1", 3, 255, 0, 0xFFFFFF, 1, 0, 0, 0x010101, 0x020202, 0x010101},
        {"16-bit alpha level 2 leaves the destination", 1, 2, 0, 0xFFFFFF, 0, 0, 0, 0xFFFF, 0x1234, 0x1234},
        {"16-bit alpha level 253 gives the source", 1, 253, 0, 0xFFFFFF, 0, 0, 0, 0xF81F, 0x07E0, 0xF81F},
        {"black tint", 0, 255, 0, 0x000000, 1, 0, 0, 0x00FFFFFF, 0x00123456, 0},
        {"tint top byte ignored", 0, 255, 0, 0x12FFFFFF, 1, 0, 0, 0xAA123456, 0, 0xAA123456},
        {"16-bit key is a 16-bit value", 0, 255, 0, 0xFFFFFF, 0, 0, 1, 0x0007, 0x1111, 0x1111},
    };
    for (const Known &k : cases) {
        SetState(k.blend, k.level, k.tint);
        MemImgMmxFlag = k.mmx;
        unsigned got;
        if (k.kind == 0 && k.trans) {  // key 0xFFFF0007 on a 16-bit source
            TestImage src(1, 1, 0, 0, 0, 1, 0xFFFF0007), dst(1, 1, 0);
            src.Set(0, 0, k.s);
            dst.Set(0, 0, k.d);
            PasteMemImg(&dst.M, &src.M, 0, 0, 1, nullptr);
            got = dst.Get(0, 0);
        } else {
            got = PasteOne(k.kind, k.s, k.d, k.trans, k.alpha);
        }
        EXPECT_EQ(got, k.want) << k.name << ": expected " << std::hex << k.want << " got " << got;
    }
    // The 16-bit full-level add on a row: red saturates, black on black stays black.
    SetState(2, 255, 0xFFFFFF);
    TestImage src(3, 1, 0), dst(3, 1, 0);
    for (int x = 0; x < 3; x++) src.Set(x, 0, x == 1 ? 0 : 0x8000), dst.Set(x, 0, x == 1 ? 0 : 0x8000);
    PasteMemImg(&dst.M, &src.M, 0, 0, 0, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 0xF800u);
    EXPECT_EQ(dst.Get(1, 0), 0u);
    EXPECT_EQ(dst.Get(2, 0), 0xF800u);
}

TEST_F(CopyEdge, StretchedKnownPixels)
{
    SetState(1, 128, 0xFFFFFF);
    EXPECT_EQ(StretchOne(1, 0x00010101, 0x00010101), 0x00010101u);  // no half-sum
    SetState(1, 100, 0xFFFFFF);
    EXPECT_EQ(StretchOne(0, 0xFFFF, 0), 0x632Cu);  // the nearest steps: red 12.16, green 24.71, blue 12.16
    SetState(2, 255, 0xFFFFFF);
    EXPECT_EQ(StretchOne(1, 0x100, 0x100), 0x200u);  // green 1 + 1
    SetState(3, 255, 0xFFFFFF);
    MemImgMmxFlag = 1;
    EXPECT_EQ(StretchOne(1, 0x01010101, 0x02020202), 0x01010101u);  // all four bytes
    MemImgMmxFlag = 0;
    // Each colour byte 2 - 1; the fourth byte is cleared.
    EXPECT_EQ(StretchOne(1, 0x01010101, 0x02020202), 0x00010101u);
    SetState(1, 255, 0x808080);
    unsigned tinted = StretchOne(1, 0xAAFFFFFF, 0x11000000);
    SetState(0, 0, 0x808080);
    EXPECT_EQ(StretchOne(1, 0xAAFFFFFF, 0x11000000), tinted);
    EXPECT_EQ(tinted, 0x11808080u);
}

TEST_F(CopyEdge, RefusedRequestsDrawNothing)
{
    TestImage src16(4, 4, 0), src32(4, 4, 1), mono8(4, 4, 2), mono16(4, 4, 3), pal(4, 4, 1, 1), alpha(4, 4, 1, 0, 1);
    FillRawMemImg(&src16.M, nullptr, 0x1234);
    FillRawMemImg(&src32.M, nullptr, 0x123456);
    TestImage small(3, 4, 2), wide(8, 8, 2);
    FillRawMemImg(&wide.M, nullptr, 0);
    FillBlendMaskWeightTable(0, 0);  // every weight 255
    TestImage dst16(6, 6, 0), dst32(6, 6, 1);
    struct Refusal {
        const char *name;
        MEMIMG *dest;
        const MEMIMG *src, *mask;
        int kind;
    } cases[] = {
        {"paletted destination", &pal.M, &src32.M, nullptr, 0},
        {"alpha destination", &alpha.M, &src32.M, nullptr, 0},
        {"kinds differ", &src16.M, &src32.M, nullptr, 0},
        {"single-channel source", &mono8.M, &mono8.M, nullptr, 0},
        {"16-bit single channel", &mono16.M, &mono16.M, nullptr, 0},
        {"blend kind 5", &src16.M, &src16.M, nullptr, 5},
        // The mask is read at source coordinates: one smaller than the source, or not a mask,
        // is refused rather than read past its end.
        {"mask smaller than the source", &dst16.M, &src16.M, &small.M, 0},
        {"mask of another kind", &dst32.M, &src32.M, &src16.M, 0},
    };
    for (const Refusal &r : cases) {
        SetState(r.kind, 255, 0xFFFFFF);
        MEMIMG *dest = r.dest;
        std::vector<unsigned char> before(dest->Pixels, dest->Pixels + dest->Pitch * dest->Height);
        PasteMemImg(dest, r.src, 0, 0, 0, r.mask);
        const int rect[4] = {6, 0, 0, 6};
        PasteStretchMemImg(dest, r.src, rect, 0, r.mask);
        std::vector<unsigned char> after(dest->Pixels, dest->Pixels + dest->Pitch * dest->Height);
        EXPECT_EQ(before, after) << r.name;
    }
    // All-zero weights leave the destination as it was; a large enough mask is accepted.
    FillBlendMaskWeightTable(255, 0);
    SetState(0, 255, 0xFFFFFF);
    FillRawMemImg(&dst32.M, nullptr, 0x00ABCDEF);
    PasteMemImg(&dst32.M, &src32.M, 1, 1, 0, &wide.M);
    EXPECT_EQ(dst32.Get(2, 2), 0x00ABCDEFu);
    FillBlendMaskWeightTable(0, 0);
    PasteMemImg(&dst32.M, &src32.M, 1, 1, 0, &wide.M);
    EXPECT_EQ(dst32.Get(2, 2), 0x00123456u & 0xFFFFFF);
}

TEST_F(CopyEdge, DestinationIsClippedToItsOwnSize)
{
    // The destination is a view inside a larger image; a clip rectangle wider than the view
    // must not let a copy spill into the parent around it.
    TestImage parent(20, 20, 1), src(8, 8, 1);
    FillRawMemImg(&parent.M, nullptr, 0x11111111);
    FillRawMemImg(&src.M, nullptr, 0x00222222);
    MEMIMG view;
    MakeViewMemImg(&view, &parent.M, 6, 6, 8, 8);
    SetClip(-100, -100, 1000, 1000);
    PasteMemImg(&view, &src.M, 4, -4, 0, nullptr);
    const int rect[4] = {-3, 5, 12, 14};
    PasteStretchMemImg(&view, &src.M, rect, 0, nullptr);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            bool inside = x >= 6 && x < 14 && y >= 6 && y < 14;
            if (!inside) {
                EXPECT_EQ(parent.Get(x, y), 0x11111111u) << x << "," << y;
            }
        }
    EXPECT_EQ(parent.Get(10, 6), 0x00222222u);
    EXPECT_EQ(parent.Get(6, 13), 0x00222222u);
}

TEST_F(CopyEdge, DrawingMarksTheRunTableStale)
{
    // Draw onto an image whose run table is valid, then use it as a source: the run table no
    // longer describes it, so the copy must go by its pixels.
    TestImage a(4, 1, 1, 0, 0, 1, 0), b(4, 1, 1), out(4, 1, 1);
    FillRawMemImg(&a.M, nullptr, 0);
    RefreshMemImgLookups(&a.M);
    ASSERT_EQ(a.M.RunTableValid, 1);
    FillRawMemImg(&b.M, nullptr, 0x00FF0000);
    PasteMemImg(&a.M, &b.M, 2, 0, 0, nullptr);
    EXPECT_EQ(a.M.RunTableValid, 0);
    FillRawMemImg(&out.M, nullptr, 0x77);
    PasteMemImg(&out.M, &a.M, 0, 0, 1, nullptr);
    EXPECT_EQ(out.Get(1, 0), 0x77u);
    EXPECT_EQ(out.Get(2, 0), 0x00FF0000u);
    // A stretched copy, a raw fill and the shapes mark it too.
    for (int step = 0; step < 3; step++) {
        RefreshMemImgLookups(&a.M);
        const int r[4] = {4, 0, 0, 1};
        if (step == 0) PasteStretchMemImg(&a.M, &b.M, r, 0, nullptr);
        if (step == 1) FillRawMemImg(&a.M, nullptr, 1);
        if (step == 2) PlotPixelMemImg(&a.M, 0, 0, 5);
        EXPECT_EQ(a.M.RunTableValid, 0) << step;
    }
}

TEST_F(CopyEdge, StretchedEqualsUnscaledAtOneToOne)
{
    std::mt19937 rng(7);
    TestImage src(100, 100, 0, 0, 0, 1, 0x1F), a(100, 100, 0), b(100, 100, 0);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) src.Set(x, y, rng() % 3 ? rng() & 0xFFFF : 0x1F);
    RefreshMemImgLookups(&src.M);
    FillRawMemImg(&a.M, nullptr, 0x4444);
    FillRawMemImg(&b.M, nullptr, 0x4444);
    const int r[4] = {0, 0, 100, 100};
    PasteStretchMemImg(&a.M, &src.M, r, 1, nullptr);
    PasteMemImg(&b.M, &src.M, 0, 0, 1, nullptr);
    int differ = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) differ += a.Get(x, y) != b.Get(x, y);
    EXPECT_EQ(differ, 0);
    const int m[4] = {100, 0, 0, 100};
    PasteStretchMemImg(&a.M, &src.M, m, 0, nullptr);
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 100; x += 7) EXPECT_EQ(a.Get(x, y), src.Get(99 - x, y));
}

}  // namespace

namespace {

class CopyLookups : public MemImgTest {};

TEST_F(CopyLookups, DrawingThroughAViewMarksTheParentStale)
{
    // The parent's run table says "all key"; red drawn into it through a view must show in a
    // keyed copy of the parent afterwards.
    TestImage parent(16, 4, 1, 0, 0, 1, 0), red(4, 2, 1), out(16, 4, 1);
    FillRawMemImg(&parent.M, nullptr, 0);
    RefreshMemImgLookups(&parent.M);
    FillRawMemImg(&red.M, nullptr, 0x00FF0000);
    MEMIMG view;
    MakeViewMemImg(&view, &parent.M, 4, 1, 8, 2);
    PasteMemImg(&view, &red.M, 2, 0, 0, nullptr);
    FillRawMemImg(&out.M, nullptr, 0x77);
    PasteMemImg(&out.M, &parent.M, 0, 0, 1, nullptr);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 16; x++) {
            bool drawn = x >= 6 && x < 10 && y >= 1 && y < 3;
            EXPECT_EQ(out.Get(x, y), drawn ? 0x00FF0000u : 0x77u) << x << "," << y;
        }
}

TEST_F(CopyLookups, ADrawnImageKeepsItsRunPath)
{
    // A 16-bit level blend reads the difference table on the run path and the interpolation
    // table on the per-pixel path; at level 200 green tells them apart (49 against 50). After
    // drawing on the source, the next keyed copy takes the run path again with its tables
    // rebuilt from the drawn pixels.
    TestImage src(8, 1, 0, 0, 0, 1, 0x1F), pen(2, 1, 0), dst(8, 1, 0);
    FillRawMemImg(&src.M, nullptr, 0xFFFF);
    src.Set(0, 0, 0x1F);
    RefreshMemImgLookups(&src.M);
    FillRawMemImg(&pen.M, nullptr, 0x1F);  // the key, drawn over pixels 3 and 4
    PasteMemImg(&src.M, &pen.M, 3, 0, 0, nullptr);
    SetState(1, 200, 0xFFFFFF);
    FillRawMemImg(&dst.M, nullptr, 0);
    PasteMemImg(&dst.M, &src.M, 0, 0, 1, nullptr);
    EXPECT_EQ(src.M.RunTableValid, 1);
    // d + BlendDiffTable[200][s - d] per channel: 31 * 200 / 255 = 24, 63 * 200 / 255 = 49.
    const unsigned blended = (24u << 11) | (49u << 5) | 24u;
    const unsigned want[8] = {0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF};
    for (int x = 0; x < 8; x++) EXPECT_EQ(dst.Get(x, 0), want[x] ? blended : 0u) << x;
}

TEST_F(CopyLookups, MultiplyDrawsClearAlphaPixelsBlackOnEveryPath)
{
    // Alpha 0 under multiply turns the destination black, whether the whole source is drawn
    // (run path) or one column is clipped away (per-pixel path).
    for (int kind = 0; kind < 2; kind++) {
        TestImage src(6, 2, kind, 0, 1, 1, 0);
        for (int x = 0; x < 6; x++)
            for (int y = 0; y < 2; y++) {
                unsigned alpha = x < 3 ? 0 : 255;
                src.Set(x, y, kind ? (alpha << 24) | 0x808080 : (alpha << 16) | 0x8410);
            }
        RefreshMemImgLookups(&src.M);
        SetState(4, 255, 0xFFFFFF);
        unsigned white = kind ? 0x00FFFFFF : 0xFFFF;
        for (int clip = 0; clip < 2; clip++) {
            TestImage dst(6, 2, kind);
            FillRawMemImg(&dst.M, nullptr, white);
            SetClip(clip, 0, 6, 2);
            PasteMemImg(&dst.M, &src.M, 0, 0, 1, nullptr);
            for (int x = clip; x < 3; x++) EXPECT_EQ(dst.Get(x, 0), 0u) << "kind " << kind << " clip " << clip << " x " << x;
            EXPECT_NE(dst.Get(4, 1), 0u) << "kind " << kind << " clip " << clip;
        }
    }
}

}  // namespace

TEST_F(CopyEdge, RowsOfEveryLengthAndPlacement)
{
    // Plain and keyed copies of one row, every length up to 200 pixels at every placement within
    // 32 bytes: each source pixel lands at its place, keyed pixels and the pixels around the row
    // keep the destination's own values. The keyed source has clear runs at both ends and one
    // in the middle, so the copy's opaque stretches start and end everywhere.
    for (int kind = 0; kind < 2; kind++) {
        const unsigned key = kind ? 0x00ABCDEFu : 0xF81Fu, mask = kind ? 0xFFFFFFFFu : 0xFFFFu;
        for (int w = 1; w <= 200; w++) {
            TestImage src(w, 1, kind, 0, 0, 1, key), dst(w + 24, 1, kind);
            for (int x = 0; x < w; x++) src.Set(x, 0, (unsigned)(x * 2654435761u + 1) & mask & ~1u);
            for (int x = 0; x < w; x += 1 + w / 3) src.Set(x, 0, key);
            if (w > 2) src.Set(w - 1, 0, key);
            RefreshMemImgLookups(&src.M);
            for (int trans = 0; trans < 2; trans++)
                for (int at = 0; at < 16; at++) {
                    for (int x = 0; x < w + 24; x++) dst.Set(x, 0, (unsigned)(0x5A5A5A5Bu ^ x) & mask);
                    PasteMemImg(&dst.M, &src.M, at, 0, trans, nullptr);
                    for (int x = 0; x < w + 24; x++) {
                        unsigned own = (unsigned)(0x5A5A5A5Bu ^ x) & mask, want = own;
                        if (x >= at && x < at + w && !(trans && src.Get(x - at, 0) == key)) want = src.Get(x - at, 0);
                        if (dst.Get(x, 0) != want) {
                            ADD_FAILURE() << (kind ? 32 : 16) << "-bit, " << w << " pixels at " << at << ", trans " << trans
                                          << ": pixel " << x << " holds " << std::hex << dst.Get(x, 0) << ", want " << want;
                            return;
                        }
                    }
                }
        }
    }
}
