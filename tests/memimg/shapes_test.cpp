// Pixels, boxes, lines, lists, circles and ellipses. Most checks draw onto a hit-counting
// destination: add colour 1 at level 255 raises blue by one for every write, so each pixel shows
// how often it was drawn.
#include "support/memimg_fixture.h"
#include "support/ellipse_rule.h"
#include <map>
#include <algorithm>
#include <vector>
#include <climits>
#include <cstdlib>
#include <math.h>
#include <set>

namespace {

typedef std::map<std::pair<int, int>, int> Hits;

class Shapes : public MemImgTest {
protected:
    TestImage Img{64, 64, 1};
    void SetUp() override
    {
        MemImgTest::SetUp();
        FillRawMemImg(&Img.M, nullptr, 0);
        SetState(2, 255, 0xFFFFFF);
        SetClip(0, 0, 32, 32);
    }
    Hits Count()
    {
        Hits h;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (Img.Get(x, y)) h[{x, y}] = (int)(Img.Get(x, y) & 0xFF);
        FillRawMemImg(&Img.M, nullptr, 0);
        return h;
    }
    static Hits Once(std::initializer_list<std::pair<int, int>> pts)
    {
        Hits h;
        for (auto p : pts) h[p] = 1;
        return h;
    }
    static int Total(const Hits &h)
    {
        int n = 0;
        for (auto &e : h) n += e.second;
        return n;
    }
};

TEST_F(Shapes, LinePixels)
{
    struct LineCase {
        const char *name;
        int x1, y1, x2, y2;
        Hits want;
    };
    Hits diag31, diag32, vertical;
    for (int i = 0; i < 31; i++) diag31[{i, i}] = 1;
    diag32 = diag31;
    diag32[{31, 31}] = 1;
    for (int y = 0; y < 32; y++) vertical[{5, y}] = 1;
    const LineCase cases[] = {
        {"shallow", 1, 1, 6, 4, Once({{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}})},
        {"shallow reversed", 6, 4, 1, 1, Once({{6, 4}, {5, 4}, {4, 3}, {3, 3}, {2, 2}})},
        {"a point", 2, 2, 2, 2, {}},
        {"one step", 2, 2, 3, 2, Once({{2, 2}})},
        {"diagonal to the clip edge", 0, 0, 31, 31, diag31},
        {"diagonal across the clip", -5, -5, 40, 40, diag32},
        {"outside but overlapping the box", -10, 5, 5, -10, Once({{0, 0}})},
        {"steep through the clip", 5, -30, 6, 60, vertical},
    };
    for (const LineCase &c : cases) {
        StrokeLineMemImg(&Img.M, c.x1, c.y1, c.x2, c.y2, 1);
        EXPECT_EQ(Count(), c.want) << c.name;
    }
    // The list draws the same lines in order.
    const LineListEntry list[2] = {{1, 1, 6, 4, 1, 0}, {2, 2, 3, 2, 1, 0}};
    StrokeLineListMemImg(&Img.M, list, 2);
    Hits both = Once({{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {2, 2}});
    EXPECT_EQ(Count(), both);
    StrokeLineListMemImg(&Img.M, list, 0);
    EXPECT_TRUE(Count().empty());
}

TEST_F(Shapes, LineEndsMovedAcrossTheLeftAndTopEdges)
{
    // An end beyond the left or top edge moves to one pixel outside it, so the line still
    // reaches the edge pixel; a start beyond it moves onto the edge.
    struct LineCase {
        const char *name;
        int x1, y1, x2, y2;
        Hits want;
    };
    const LineCase cases[] = {
        {"end across the left edge", 10, 3, -10, 13,
         Once({{10, 3}, {9, 3}, {8, 3}, {7, 4}, {6, 4}, {5, 5}, {4, 5}, {3, 6}, {2, 6}, {1, 7}, {0, 7}})},
        {"end across the top edge", 3, 10, 13, -10,
         Once({{3, 10}, {3, 9}, {3, 8}, {4, 7}, {4, 6}, {5, 5}, {5, 4}, {6, 3}, {6, 2}, {7, 1}, {7, 0}})},
        {"start across the left edge", -10, 13, 10, 3,
         Once({{0, 8}, {1, 8}, {2, 7}, {3, 7}, {4, 6}, {5, 6}, {6, 5}, {7, 5}, {8, 4}, {9, 4}})},
    };
    for (const LineCase &c : cases) {
        StrokeLineMemImg(&Img.M, c.x1, c.y1, c.x2, c.y2, 1);
        EXPECT_EQ(Count(), c.want) << c.name;
    }
}

TEST_F(Shapes, FramesAndBoxes)
{
    FrameRectMemImg(&Img.M, 2, 2, 6, 5, 1);
    Hits h = Count();
    EXPECT_EQ(h.size(), 10u);
    EXPECT_EQ(Total(h), 10);
    for (auto &e : h) EXPECT_TRUE(e.first.first == 2 || e.first.first == 5 || e.first.second == 2 || e.first.second == 4);
    FrameRectMemImg(&Img.M, 2, 2, 6, 3, 1);
    Hits flat = {{{2, 2}, 2}, {{3, 2}, 2}, {{4, 2}, 2}, {{5, 2}, 1}, {{2, 3}, 1}};
    EXPECT_EQ(Count(), flat);

    const int swapped[4] = {5, 4, 2, 2}, ordered[4] = {2, 2, 5, 4}, empty[4] = {3, 3, 3, 9};
    FillRectMemImg(&Img.M, swapped, 1);
    Hits a = Count();
    FillRectMemImg(&Img.M, ordered, 1);
    EXPECT_EQ(Count(), a);
    EXPECT_EQ(a.size(), 6u);
    FillRectMemImg(&Img.M, empty, 1);
    EXPECT_TRUE(Count().empty());
    FillRectMemImg(&Img.M, nullptr, 1);  // the whole clip rectangle
    EXPECT_EQ(Count().size(), 32u * 32u);
    FillRectXYMemImg(&Img.M, 30, 30, 40, 40, 1);
    EXPECT_EQ(Count().size(), 4u);
}

TEST_F(Shapes, PixelsAndListsAtTheClipEdge)
{
    PlotPixelMemImg(&Img.M, 32, 3, 1);
    PlotPixelMemImg(&Img.M, 3, 32, 1);
    PlotPixelMemImg(&Img.M, 31, 31, 1);
    EXPECT_EQ(Count(), Once({{31, 31}}));
    // The list stores its colours unblended and untinted; a later entry wins.
    SetState(1, 128, 0x808080);
    const PixelListEntry list[4] = {{32, 0, 5, 0}, {0, 32, 5, 0}, {4, 4, 0xAA123456, 9}, {4, 4, 0xBB654321, 9}};
    PlotPixelListMemImg(&Img.M, list, 4);
    EXPECT_EQ(Img.Get(4, 4), 0xBB654321u);
    Img.Set(4, 4, 0);
    EXPECT_TRUE(Count().empty());
    TestImage small(4, 1, 0);
    FillRawMemImg(&small.M, nullptr, 0);
    const PixelListEntry one = {1, 0, 0x1234ABCD, 0};
    PlotPixelListMemImg(&small.M, &one, 1);
    EXPECT_EQ(small.Get(1, 0), 0xABCDu);
    EXPECT_EQ(small.Get(2, 0), 0u);
}

TEST_F(Shapes, PixelRule)
{
    struct RuleCase {
        const char *name;
        int kind, blend, level;
        unsigned tint, color, dest, want;
    } cases[] = {
        {"alpha 128", 1, 1, 128, 0xFFFFFF, 0x00FF0000, 0, 0x007F0000},
        {"alpha keeps the fourth byte", 1, 1, 128, 0xFFFFFF, 0x00FF0000, 0x55000000, 0x557F0000},
        {"alpha 0 draws nothing", 1, 1, 0, 0xFFFFFF, 0x00FF0000, 0x11, 0x11},
        {"tinted copy keeps the colour's fourth byte", 1, 0, 255, 0x808080, 0xAAFFFFFF, 0, 0xAA7F7F7F},
        {"tint before blending", 1, 1, 255, 0x808080, 0x00FFFFFF, 0, 0x007F7F7F},
        {"multiply ignores the level", 1, 4, 0, 0xFFFFFF, 0x00808080, 0x00FFFFFF, 0x007F7F7F},
        {"16-bit multiply", 0, 4, 0, 0xFFFFFF, 0xFFFF, 0x8410, 0x7BEF},
        {"add at 255: green 1 + 1 is 2", 1, 2, 255, 0xFFFFFF, 0x100, 0x100, 0x200},
        {"subtract", 1, 3, 255, 0xFFFFFF, 0x000101, 0x000505, 0x000404},
        {"add at 255: a saturated blue leaves green", 1, 2, 255, 0xFFFFFF, 0x0000C8, 0x000064, 0x0000FF},
        {"16-bit add at 255: green 3 + 5 is 8", 0, 2, 255, 0xFFFFFF, 3 << 5, 5 << 5, 8 << 5},
        {"16-bit subtract at 255: green 2 from 5 is 3", 0, 3, 255, 0xFFFFFF, 2 << 5, 5 << 5, 3 << 5},
        // 31 x 128 / 255 = 15.56: the nearest step.
        {"16-bit alpha through the difference table", 0, 1, 128, 0xFFFFFF, 0xF800, 0, 0x8000},
        {"blend kind 5", 1, 5, 255, 0xFFFFFF, 0x123456, 0x11, 0x11},
        // Below level 255 the add and subtract scale the colour by the level first.
        {"add at 100", 1, 2, 100, 0xFFFFFF, 0x00C86432, 0x00101010, 0x005E3723},
        // (200, 100, 50) at 100 is (78, 39, 19).
        {"subtract at 100", 1, 3, 100, 0xFFFFFF, 0x00C86432, 0x00808080, 0x0032596D},
        // 16-bit fields (25, 50, 6) at 100 are the nearest steps (10, 20, 2) of 9.80, 19.61, 2.35.
        {"16-bit add at 100", 0, 2, 100, 0xFFFFFF, 0xCE46, 0x2104, 0x7386},
        {"16-bit subtract at 100", 0, 3, 100, 0xFFFFFF, 0xCE46, 0xFFFF, 0xAD7D},
        // 16-bit channels are tinted at their own widths, dividing by 256.
        {"16-bit tinted copy", 0, 0, 255, 0x00FF8040, 0xFFFF, 0x1234, 0xF3E7},
        // Tinted (30, 31, 7), then at 128 the nearest steps (15, 16, 4) of 15.06, 15.56, 3.51.
        {"16-bit tinted alpha", 0, 1, 128, 0x00FF8040, 0xFFFF, 0, 0x7A04},
        // Tinted (30, 31, 7), then at 100 the nearest steps (12, 12, 3) of 11.76, 12.16, 2.75.
        {"16-bit tinted add at 100", 0, 2, 100, 0x00FF8040, 0xFFFF, 0x2104, 0x8287},
    };
    for (const RuleCase &c : cases) {
        TestImage m(3, 1, c.kind);
        FillRawMemImg(&m.M, nullptr, c.dest);
        SetState(c.blend, c.level, c.tint);
        PlotPixelMemImg(&m.M, 0, 0, c.color);
        const int box[4] = {1, 0, 2, 1};
        FillRectMemImg(&m.M, box, c.color);
        StrokeLineMemImg(&m.M, 2, 0, 3, 0, c.color);
        for (int x = 0; x < 3; x++) EXPECT_EQ(m.Get(x, 0), c.want) << c.name << " x " << x << std::hex << " got " << m.Get(x, 0);
    }
    // The plain 16-bit box fill stores pairs, then the odd pixel.
    SetState(0, 255, 0xFFFFFF);
    TestImage m(8, 2, 0);
    FillRawMemImg(&m.M, nullptr, 0);
    const int odd[4] = {1, 0, 6, 2};
    FillRectMemImg(&m.M, odd, 0xBEEF);
    for (int x = 0; x < 8; x++) EXPECT_EQ(m.Get(x, 1), x >= 1 && x < 6 ? 0xBEEFu : 0u) << x;
}

TEST_F(Shapes, RefusePalettedAndAlphaImages)
{
    // Shapes write 2- or 4-byte pixels: on a paletted image (1 byte per pixel) they would run
    // past each row, on an alpha image they would store colours where alpha belongs.
    TestImage pal(8, 8, 0, 1), alpha(8, 8, 1, 0, 1);
    for (MEMIMG *m : {&pal.M, &alpha.M}) {
        FillRawMemImg(m, nullptr, 0x5A);
        std::vector<unsigned char> before(m->Pixels, m->Pixels + m->Pitch * m->Height);
        SetState(0, 255, 0xFFFFFF);
        PlotPixelMemImg(m, 1, 1, 0xFFFF);
        FillRectMemImg(m, nullptr, 0xFFFF);
        StrokeLineMemImg(m, 0, 0, 7, 7, 0xFFFF);
        FrameRectMemImg(m, 0, 0, 7, 7, 0xFFFF);
        const PixelListEntry p = {2, 2, 0xFFFF, 0};
        const LineListEntry l = {0, 1, 7, 1, 0xFFFF, 0};
        PlotPixelListMemImg(m, &p, 1);
        StrokeLineListMemImg(m, &l, 1);
        PlotCircleMemImg(m, 4, 4, 3, 0xFFFF, 0);
        PlotCircleMemImg(m, 4, 4, 3, 0xFFFF, 1);
        PlotEllipseMemImg(m, 4, 4, 3, 2, 0xFFFF, 1);
        FloodFillMemImg(m, 1, 1, 0xFFFF, 0xFFFFFFFF);
        std::vector<unsigned char> after(m->Pixels, m->Pixels + m->Pitch * m->Height);
        EXPECT_EQ(before, after) << (m == &pal.M ? "paletted" : "alpha");
    }
}

TEST_F(Shapes, CircleCounts)
{
    PlotCircleMemImg(&Img.M, 11, 11, 5, 1, 0);
    Hits h = Count();
    EXPECT_EQ(h.size(), 28u);
    EXPECT_EQ(Total(h), 28);
    for (int x = 9; x <= 13; x++) EXPECT_EQ(h.count({x, 6}), 1u) << x;
    for (int y = 9; y <= 13; y++) EXPECT_EQ(h.count({6, y}) + h.count({16, y}), 2u) << y;
    for (auto &e : h) EXPECT_TRUE(e.first.first >= 6 && e.first.first <= 16 && e.first.second >= 6);

    PlotCircleMemImg(&Img.M, 11, 11, 3, 1, 0);
    h = Count();
    EXPECT_EQ(h.size(), 16u);
    for (int dx : {-2, 2})
        for (int dy : {-2, 2}) EXPECT_EQ(h[std::make_pair(11 + dx, 11 + dy)], 2);

    const struct {
        int r;
        size_t pixels;
    } fills[] = {{5, 97}, {2, 21}, {1, 5}, {0, 1}};
    for (auto f : fills) {
        PlotCircleMemImg(&Img.M, 11, 11, f.r, 1, 1);
        h = Count();
        EXPECT_EQ(h.size(), f.pixels) << f.r;
        EXPECT_EQ(Total(h), (int)f.pixels) << f.r;  // every pixel once
    }
    PlotCircleMemImg(&Img.M, 11, 11, 5, 1, 1);
    h = Count();
    for (int x = 9; x <= 13; x++) EXPECT_EQ(h.count({x, 6}), 1u);
    EXPECT_EQ(h.count({8, 6}) + h.count({14, 6}), 0u);
    PlotCircleMemImg(&Img.M, 11, 11, 0, 1, 0);
    EXPECT_EQ(Count(), (Hits{{{11, 11}, 4}}));
}

TEST_F(Shapes, EllipseEqualsCircle)
{
    for (int r = 1; r <= 14; r++)
        for (int fill = 0; fill < 2; fill++) {
            PlotCircleMemImg(&Img.M, 15, 15, r, 1, fill);
            Hits c = Count();
            PlotEllipseMemImg(&Img.M, 15, 15, r, r, 1, fill);
            Hits e = Count();
            std::set<std::pair<int, int>> cs, es;
            for (auto &p : c) cs.insert(p.first);
            for (auto &p : e) {
                es.insert(p.first);
                EXPECT_EQ(p.second, 1) << "radius " << r << " fill " << fill << " at " << p.first.first << "," << p.first.second;
            }
            EXPECT_EQ(cs, es) << "radius " << r << " fill " << fill;
        }
}

TEST_F(Shapes, EllipseShapes)
{
    SetClip(0, 0, 64, 64);
    const int cx = 30, cy = 30;
    PlotEllipseMemImg(&Img.M, cx, cy, 1, 6, 1, 0);
    Hits h = Count();
    Hits want;
    for (int y = cy - 8; y <= cy + 8; y++) want[{cx - 1, y}] = want[{cx + 1, y}] = 1;
    want[{cx, cy - 8}] = want[{cx, cy + 8}] = 1;
    EXPECT_EQ(h, want);
    EXPECT_EQ(h.size(), 36u);
    PlotEllipseMemImg(&Img.M, cx, cy, 1, 6, 1, 1);
    h = Count();
    EXPECT_EQ(h.size(), 51u);
    EXPECT_EQ(Total(h), 51);

    PlotEllipseMemImg(&Img.M, cx, cy, 6, 1, 1, 1);
    want.clear();
    for (int x = cx - 6; x <= cx + 6; x++) want[{x, cy}] = 1;
    want[{cx, cy - 1}] = want[{cx, cy + 1}] = 1;
    EXPECT_EQ(Count(), want);
    // ry = 1: the row without its centre, each pixel twice but the ends; the pixels above and
    // below the centre once.
    PlotEllipseMemImg(&Img.M, cx, cy, 6, 1, 1, 0);
    want.clear();
    for (int x = cx - 5; x <= cx + 5; x++)
        if (x != cx) want[{x, cy}] = 2;
    want[{cx - 6, cy}] = want[{cx + 6, cy}] = 1;
    want[{cx, cy - 1}] = want[{cx, cy + 1}] = 1;
    EXPECT_EQ(Count(), want);
    PlotEllipseMemImg(&Img.M, cx, cy, 5, 2, 1, 0);
    h = Count();
    EXPECT_EQ(h[std::make_pair(cx - 4, cy)], 2);
    EXPECT_EQ(h[std::make_pair(cx + 4, cy)], 2);
    PlotEllipseMemImg(&Img.M, cx, cy, -5, -3, 1, 1);
    Hits neg = Count();
    PlotEllipseMemImg(&Img.M, cx, cy, 5, 3, 1, 1);
    EXPECT_EQ(Count(), neg);
    PlotEllipseMemImg(&Img.M, cx, cy, 0, 3, 1, 1);
    PlotEllipseMemImg(&Img.M, cx, cy, 3, 0, 1, 0);
    EXPECT_TRUE(Count().empty());

    // Tall ellipses can reach past their y radius; wide ones reach exactly their radii.
    const struct {
        int rx, ry, reach;
    } reach[] = {{1, 6, 8}, {2, 10, 12}, {4, 10, 11}, {5, 13, 14}, {5, 12, 12}, {12, 5, 5}, {20, 3, 3}};
    for (auto c : reach)
        for (int fill = 0; fill < 2; fill++) {
            PlotEllipseMemImg(&Img.M, cx, cy, c.rx, c.ry, 1, fill);
            int top = 99, left = 99, right = -99;
            for (auto &e : Count()) {
                top = std::min(top, e.first.second);
                left = std::min(left, e.first.first);
                right = std::max(right, e.first.first);
            }
            EXPECT_EQ(cy - top, c.reach) << c.rx << "x" << c.ry << " fill " << fill;
            EXPECT_EQ(cx - left, c.rx) << c.rx << "x" << c.ry;
            EXPECT_EQ(right - cx, c.rx) << c.rx << "x" << c.ry;
        }
    // The reach worked out without drawing is the one the plot shows, for any signs of the radii.
    for (auto c : reach) {
        long long reachX = 0, reachY = 0;
        EllipseReachMemImg(c.rx, -c.ry, &reachX, &reachY);
        EXPECT_EQ(c.rx, reachX) << c.rx << "x" << c.ry;
        EXPECT_EQ(c.reach, reachY) << c.rx << "x" << c.ry;
    }
}

TEST_F(Shapes, EllipseReachMatchesThePlottedRows)
{
    SetClip(0, 0, 64, 64);
    for (int rx = 1; rx <= 14; rx++)
        for (int ry = 1; ry <= 14; ry++) {
            PlotEllipseMemImg(&Img.M, 31, 31, rx, ry, 1, 0);
            int top = 99, bottom = -99, left = 99, right = -99;
            for (auto &e : Count()) {
                top = std::min(top, e.first.second);
                bottom = std::max(bottom, e.first.second);
                left = std::min(left, e.first.first);
                right = std::max(right, e.first.first);
            }
            long long reachX = 0, reachY = 0;
            EllipseReachMemImg(-rx, ry, &reachX, &reachY);
            EXPECT_EQ(31 - left, reachX) << rx << "x" << ry;
            EXPECT_EQ(right - 31, reachX) << rx << "x" << ry;
            EXPECT_EQ(31 - top, reachY) << rx << "x" << ry;
            EXPECT_EQ(bottom - 31, reachY) << rx << "x" << ry;
        }
}

// Ellipses much larger than the clip draw, inside it, exactly what the rule gives: the parts of
// the walk that cannot show (rows past the clip, runs of columns beside it) are not walked one by
// one, and what is skipped changes no pixel. Clips at the ellipse's top and side, across its
// middle and at one end, for flat, thin and round ellipses.
TEST_F(Shapes, EllipsesLargerThanTheClipFollowTheRuleInside)
{
    const struct {
        int rx, ry;
    } radii[] = {{5000, 3}, {3000, 7}, {2000, 40}, {900, 30}, {600, 600}, {3, 3000}, {40, 2000}, {1, 5000}, {37, 41}};
    int trials = 0;
    for (auto rr : radii)
        for (int place = 0; place < 5; place++)
            for (int fill = 0; fill < 2; fill++) {
                const int l = 8, t = 6, r = 56, b = 60;
                SetClip(l, t, r, b);
                long long cx = 31, cy = 31;
                if (place == 1) cx = l - rr.rx + 20;          // the left end inside the clip
                if (place == 2) cx = r + rr.rx - 30;          // the right end inside it
                if (place == 3) cy = b + rr.ry - 10, cx = 20;  // the top rows
                if (place == 4) cx = r - 5 + rr.rx / 2, cy = t + 3;  // a side crossing the clip
                PlotEllipseMemImg(&Img.M, (int)cx, (int)cy, rr.rx, rr.ry, 1, fill);
                Hits drawn = Count();
                Hits want = EllipseByTheRule(cx, cy, rr.rx, rr.ry, fill, l, t, r, b);
                EXPECT_EQ(want, drawn) << rr.rx << "x" << rr.ry << " place " << place << " fill " << fill;
                trials += !want.empty();
            }
    EXPECT_GT(trials, 60) << "most placements show part of the ellipse";
}

// Ellipses whose centre lies hundreds to hundreds of thousands of rows off the clip draw, inside
// it, exactly what the rule gives: the walk starts at the first row that can show, in the state
// the steps would have given it there. Random radii, tall and wide, round to thin, each placed so
// that a random point of its rim (or a point some way beside it) falls inside the clip.
TEST_F(Shapes, EllipsesCentredFarFromTheClipFollowTheRule)
{
    std::mt19937 rng(2024);
    auto rnd = [&](long long lo, long long hi) { return lo + (long long)(rng() % (unsigned)(hi - lo + 1)); };
    const int l = 8, t = 6, r = 56, b = 60;
    int shown = 0, far = 0, placements = 0;
    for (int trial = 0; trial < 480; trial++) {
        long long rx, ry;
        int kind = trial % 4;
        if (kind == 0) rx = rnd(2, 200000), ry = rx + rnd(1, rx / 3 + 1);           // tall, near round
        else if (kind == 1) ry = rnd(2, 200000), rx = ry + rnd(0, ry / 3 + 1);      // wide, near round
        else if (kind == 2) rx = rnd(1, 60000), ry = rx * rnd(2, 4) + rnd(0, 99);   // tall
        else ry = rnd(1, 60000), rx = ry * rnd(2, 4) + rnd(0, 99);                  // wide
        if (trial % 16 == 15) rx = rnd(1, 40), ry = rnd(300, 3000);                 // thin
        if (trial % 16 == 7) ry = rnd(1, 40), rx = rnd(300, 3000);                  // flat
        double angle = rnd(0, 359999) * (3.14159265358979 / 180000.0);
        long long px = rnd(l - 4, r + 3), py = rnd(t - 4, b + 3);
        if (trial % 8 == 3) px += rnd(-200, 200), py += rnd(-200, 200);  // the rim beside the clip
        long long cx = px - (long long)floor(rx * cos(angle) + 0.5), cy = py - (long long)floor(ry * sin(angle) + 0.5);
        int fill = (trial / 4) % 2;
        SetClip(l, t, r, b);
        PlotEllipseMemImg(&Img.M, (int)cx, (int)cy, (int)rx, (int)ry, 1, fill);
        Hits drawn = Count();
        Hits want = EllipseByTheRule(cx, cy, rx, ry, fill, l, t, r, b);
        EXPECT_EQ(want, drawn) << rx << "x" << ry << " at " << cx << "," << cy << " fill " << fill;
        placements++;
        shown += !want.empty();
        far += cy < t - 100 || cy > b + 100;
    }
    EXPECT_EQ(480, placements);
    EXPECT_GT(shown, 360) << "most placements show part of the ellipse";
    EXPECT_GT(far, 300) << "most centres lie far above or below the clip";
    // Every pair of radii up to 40, the centre above or below a band of eight clip rows at every
    // distance from one row to past the reach: the walk starts at each row it can arrive on, and
    // the whole width of the ellipse shows there, so a state one step off shows in the band.
    int bands = 0, mismatches = 0;
    for (int rx = 1; rx <= 40; rx++)
        for (int ry = 1; ry <= 40; ry++) {
            EllipseHits whole = EllipseByTheRule(0, 0, rx, ry, 0, -100, -100, 100, 100);
            long long reach = 0;
            for (const auto &e : whole) reach = std::max<long long>(reach, std::abs(e.first.second));
            for (long long d = 1; d <= reach + 1; d++) {
                int fill = (int)((d + rx + ry) % 2), above = (int)((d + rx) % 2);
                const int bt = 6, bb = 14;
                long long cy = above ? bt - d : bb - 1 + d;
                SetClip(0, bt, 64, bb);
                PlotEllipseMemImg(&Img.M, 32, (int)cy, rx, ry, 1, fill);
                Hits drawn = Count();
                Hits want = EllipseByTheRule(32, cy, rx, ry, fill, 0, bt, 64, bb);
                bands++;
                if (want != drawn && ++mismatches <= 10)
                    ADD_FAILURE() << rx << "x" << ry << " centre " << d << " rows " << (above ? "above" : "below")
                                  << " the band, fill " << fill;
            }
        }
    EXPECT_EQ(0, mismatches) << "of " << bands << " bands";
}

// The reach worked out by arithmetic holds every row and column the walk plots, for small and
// medium radii, while staying near the walk's own reach; an oval of any size gets one at once.
TEST_F(Shapes, EllipseReachBoundHoldsEveryPlottedRow)
{
    std::vector<std::pair<int, int>> radii;
    for (int rx = 1; rx <= 40; rx++)
        for (int ry = 1; ry <= 40; ry++) radii.push_back({rx, ry});
    const int medium[] = {1, 2, 3, 5, 17, 100, 333, 1000, 5000, 20000};
    for (int a : medium)
        for (int b : medium) radii.push_back({a, b});
    for (auto r : radii) {
        long long exactX, exactY, boundX, boundY;
        EllipseReachMemImg(r.first, r.second, &exactX, &exactY);
        EllipseReachBoundMemImg(-r.first, r.second, &boundX, &boundY);
        EXPECT_EQ(exactX, boundX) << r.first << "x" << r.second;
        EXPECT_GE(boundY, exactY) << r.first << "x" << r.second;
        EXPECT_LE(boundY, exactY + exactY / 4 + 3) << r.first << "x" << r.second;
    }
    long long x, y;
    EllipseReachBoundMemImg(1, INT_MAX, &x, &y);
    EXPECT_EQ(1, x);
    EXPECT_GE(y, (long long)INT_MAX);
    EllipseReachBoundMemImg(INT_MAX, 3, &x, &y);
    EXPECT_EQ(INT_MAX, x);
    EXPECT_EQ(3, y);
}

TEST_F(Shapes, RandomShapesStayInsideTheClip)
{
    std::mt19937 rng(99);
    auto rnd = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
    for (int trial = 0; trial < 300; trial++) {
        int l = rnd(0, 30), t = rnd(0, 30), r = rnd(l, 64), b = rnd(t, 64);
        SetClip(l, t, r, b);
        int kind = trial % 6;
        if (kind == 0) StrokeLineMemImg(&Img.M, rnd(-100, 164), rnd(-100, 164), rnd(-100, 164), rnd(-100, 164), 1);
        else if (kind == 1) StrokeLineMemImg(&Img.M, rnd(l - 3, r + 3), rnd(t - 3, b + 3), rnd(-40, 104), rnd(-40, 104), 1);
        else if (kind < 4) PlotCircleMemImg(&Img.M, rnd(-20, 84), rnd(-20, 84), rnd(0, 40), 1, kind == 3);
        else PlotEllipseMemImg(&Img.M, rnd(-20, 84), rnd(-20, 84), rnd(-30, 30), rnd(-30, 30), 1, kind == 5);
        for (auto &e : Count()) {
            int x = e.first.first, y = e.first.second;
            EXPECT_TRUE(x >= l && x < r && y >= t && y < b) << "trial " << trial << " pixel " << x << "," << y;
            if (kind == 3 || kind == 5) {
                EXPECT_EQ(e.second, 1) << "trial " << trial << " fill drew a pixel twice";
            }
        }
    }
}

}  // namespace
