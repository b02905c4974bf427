// The front end's own rules (clip narrowing, chip-map windows, tiled rectangles, refusals) and the
// software draws' results in both screen modes.
#include "support/draw_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <limits.h>
#include <math.h>
#include <algorithm>
#include <functional>
#include <string>

#include "support/ellipse_rule.h"
#include "support/engine_internal.h"
#include "support/file_text.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/shapes.h"
#include "memimg/soft_draw.h"

namespace {

uint16_t At(const std::vector<uint16_t> &p, int x, int y) { return p[(size_t)y * 640 + x]; }
// Screen pixels lit in white where the step model lights none, or dark where it lights one.
int PixelsOffTheModel(const std::vector<uint16_t> &frame, const EllipseHits &want)
{
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) wrong += (At(frame, x, y) == 0xFFFF) != (want.count({x, y}) > 0);
    return wrong;
}

// Pixels that differ between two frames, outside the rectangle (or anywhere for a null one).
int ChangedOutside(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, const RECT *inside)
{
    int n = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            POINT p = {x, y};
            if (inside && PtInRect(inside, p)) continue;
            if (At(a, x, y) != At(b, x, y)) n++;
        }
    return n;
}

struct FrontTest : DrawTest {
    int Graph = -1, Other = -1;
    void StartWith(int memImg)
    {
        ASSERT_TRUE(Start(memImg));
        Graph = MakeTestGraph(32, 32, 1);
        Other = MakeTestGraph(24, 40, 2);
        ASSERT_NE(-1, Graph);
        ASSERT_NE(-1, Other);
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
    }
};

TEST_F(FrontTest, RefusalsAndEmptyClip)
{
    StartWith(1);
    std::vector<uint16_t> before = ReadBackScreen();
    {
        ApiLockScope lock;
        SetDrawClipRectUnlocked(10, 10, 10, 50);
        EXPECT_EQ(0, PutGraphUnlocked(10, 10, Graph, 0));
        EXPECT_EQ(0, PutGraphUnlocked(10, 10, 12345, 0));
        SetDrawClipRectUnlocked(0, 0, 640, 480);
        EXPECT_EQ(-1, PutGraphUnlocked(10, 10, 12345, 0));
        RECT clip;
        QueryDrawClipRectUnlocked(&clip);
        EXPECT_EQ(-1, PutGraphRectUnlocked(10, 10, 0, 0, 8, 8, 12345, 1, 1));
        RECT after;
        QueryDrawClipRectUnlocked(&after);
        EXPECT_TRUE(EqualRect(&clip, &after));
        EXPECT_EQ(0, PutCircleUnlocked(100, 100, -1, 0xFFFF, 1));
        EXPECT_EQ(0, PutOvalUnlocked(100, 100, 5, -1, 0xFFFF, 1));
        // A blend graph smaller than the graph drawn is refused.
        SetBlendMaskGraphUnlocked(Other, 128, 128);
        EXPECT_EQ(-1, PutGraphUnlocked(50, 50, Graph, 0));
        SetBlendMaskGraphUnlocked(-1, 0, 0);
        // Tiles under one pixel and scales of 0 or below draw nothing.
        EXPECT_EQ(0, PutGraphTiledRectUnlocked(0, 0, 640, 480, 0, 0, 0.0, 0.0, Graph, 0));
        EXPECT_EQ(0, PutGraphTiledRectUnlocked(0, 0, 640, 480, 0, 0, -2.0, 0.3, Graph, 0));
        EXPECT_EQ(0, PutGraphTiledRectUnlocked(0, 0, 640, 480, 0, 0, 1e-6, 0.0, Graph, 0));
    }
    EXPECT_EQ(0, ChangedOutside(before, ReadBackScreen(), NULL));
}

TEST_F(FrontTest, StretchMirrorsAndRectDrawsOnlyItsPart)
{
    StartWith(1);
    std::vector<uint16_t> straight, mirrored;
    {
        ApiLockScope lock;
        PutGraphStretchUnlocked(0, 0, 64, 50, Graph, 0);
    }
    straight = ReadBackScreen();
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        PutGraphStretchUnlocked(64, 0, 0, 50, Graph, 0);
    }
    mirrored = ReadBackScreen();
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 64; x += 3) EXPECT_EQ(At(straight, x, y), At(mirrored, 63 - x, y)) << x << "," << y;

    std::vector<uint16_t> whole, part;
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        PutGraphUnlocked(10 - 16, 10, Graph, 0);
    }
    whole = ReadBackScreen();
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        EXPECT_EQ(0, PutGraphRectUnlocked(10, 10, 16, 0, 16, 16, Graph, 1, 0));
    }
    part = ReadBackScreen();
    RECT inside = {10, 10, 26, 26};
    std::vector<uint16_t> blank(640 * 480, 0);
    EXPECT_EQ(0, ChangedOutside(blank, part, &inside));
    for (int y = 10; y < 26; y++)
        for (int x = 10; x < 26; x++) {
            uint16_t w = At(whole, x, y);
            // Key-coloured pixels were skipped; every other one shows the same pixel of the graph.
            if (w) {
                EXPECT_EQ(w, At(part, x, y)) << x << "," << y;
            }
        }
}

TEST_F(FrontTest, PivotAtZeroIsAPlainDraw)
{
    StartWith(1);
    {
        ApiLockScope lock;
        PutGraphUnlocked(40, 30, Graph, 1);
    }
    std::vector<uint16_t> plain = ReadBackScreen();
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        PutGraphRotatePivotUnlocked(50, 45, 10, 15, 1.0, 0.0, Graph, 1, 0);
    }
    EXPECT_EQ(0, ChangedOutside(plain, ReadBackScreen(), NULL));
}

TEST_F(FrontTest, ChipMapWindowAndStrayEntries)
{
    StartWith(1);
    const int chips[2] = {Graph, Graph};
    // Cells of 32 x 32; 99 and -7 lie outside the two chips and stay empty.
    const int map[3 * 2] = {0, 99, 1, -7, 0, -1};
    {
        ApiLockScope lock;
        EXPECT_EQ(0, DrawChipMapUnlocked(0, 0, 3, 2, map, 3, 2, chips, 0));
    }
    std::vector<uint16_t> frame = ReadBackScreen();
    EXPECT_NE(0, At(frame, 1, 1));    // cell (0, 0)
    EXPECT_EQ(0, At(frame, 33, 1));   // cell (1, 0): 99
    EXPECT_NE(0, At(frame, 65, 1));   // cell (2, 0)
    EXPECT_EQ(0, At(frame, 1, 33));   // cell (0, 1): -7
    EXPECT_EQ(0, At(frame, 65, 33));  // cell (2, 1): -1

    // A window two cells left of the map: its first column lands two chip widths right of x.
    const int one[1] = {0};
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        EXPECT_EQ(0, DrawChipMapWindowUnlocked(1, 1, one, 1, chips, 0, -2, 0, 3, 1, 100, 200));
    }
    frame = ReadBackScreen();
    EXPECT_EQ(0, At(frame, 101, 201));
    EXPECT_EQ(0, At(frame, 133, 201));
    EXPECT_NE(0, At(frame, 165, 201));
}

TEST_F(FrontTest, TiledRectKeepsToTheCallersClip)
{
    StartWith(1);
    std::vector<uint16_t> before = ReadBackScreen();
    {
        ApiLockScope lock;
        SetDrawClipRectUnlocked(100, 120, 200, 220);
        EXPECT_EQ(0, PutGraphTiledRectUnlocked(0, 0, 640, 480, 5, 5, 1.0, 0.4, Graph, 0));
        RECT clip;
        QueryDrawClipRectUnlocked(&clip);
        RECT expected = {100, 120, 200, 220};
        EXPECT_TRUE(EqualRect(&clip, &expected));
    }
    std::vector<uint16_t> after = ReadBackScreen();
    RECT inside = {100, 120, 200, 220};
    EXPECT_EQ(0, ChangedOutside(before, after, &inside));
    EXPECT_NE(0, ChangedOutside(before, after, NULL));
}

// On surfaces the working view spans the screen while only the locked rectangle is backed: the
// draw is clipped to that rectangle, and the clip comes back afterwards.
TEST_F(FrontTest, SurfaceDrawKeepsToTheLockedRectangle)
{
    StartWith(0);
    ApiLockScope lock;
    RECT dest = {50, 60, 70, 90};
    ASSERT_EQ(0, BeginSurfaceSoftDraw(NULL, 0, NULL, &dest, 1, NULL, NULL));
    const int *c = DrawStateBlock.Soft.ClipRect;
    EXPECT_EQ(50, c[0]);
    EXPECT_EQ(60, c[1]);
    EXPECT_EQ(70, c[2]);
    EXPECT_EQ(90, c[3]);
    EndSurfaceSoftDraw();
    RECT clip;
    QueryDrawClipRectUnlocked(&clip);
    RECT whole = {0, 0, 640, 480};
    EXPECT_TRUE(EqualRect(&clip, &whole));
    EXPECT_EQ(0, c[0]);
    EXPECT_EQ(480, c[3]);
}

struct ModeCase {
    int MemImg;
    int OutsidePixel;  // SoftPixel outside the clip
};

TEST_F(FrontTest, DegenerateShapesInBothModes)
{
    const ModeCase cases[] = {{1, 0}, {0, -1}};
    for (const ModeCase &m : cases) {
        StartWith(m.MemImg);
        std::vector<uint16_t> before = ReadBackScreen();
        {
            ApiLockScope lock;
            SetDrawClipRectUnlocked(0, 0, 100, 100);
            EXPECT_EQ(m.OutsidePixel, SoftPixel(200, 200, 0xFFFF)) << m.MemImg;
            EXPECT_EQ(0, SoftLine(3, 3, 3, 3, 0xFFFF)) << m.MemImg;
            EXPECT_EQ(0, PutLineUnlocked(0, 0, 0, 0, 0xFFFF)) << m.MemImg;
            EXPECT_EQ(0, SoftEllipse(50, 50, 0, 10, 0xFFFF, 1)) << m.MemImg;
            EXPECT_EQ(0, SoftFrameBox(2, 2, 3, 3, 0xFFFF)) << m.MemImg;
            SetDrawClipRectUnlocked(0, 0, 640, 480);
        }
        std::vector<uint16_t> after = ReadBackScreen();
        EXPECT_EQ(0, ChangedOutside(before, after, NULL)) << m.MemImg;
        Stop();
    }
}

// The largest tracked-memory total the log shows after the given offset of its text.
int LargestLoggedTotal(const std::string &log, size_t from)
{
    int largest = -1;
    for (size_t at = log.find("Total size:", from); at != std::string::npos; at = log.find("Total size:", at + 1))
        largest = std::max(largest, atoi(log.c_str() + at + 11));
    return largest;
}

// A large oval on DirectDraw surfaces is sized for its lock without memory that grows with the
// oval: the tracked totals logged during the draw stay where they were.
TEST_F(FrontTest, LargeOvalsOnSurfacesTakeNoMemoryOfTheirSize)
{
    StartWith(0);
    // The 2-D back end's surfaces: Direct3D, which they start with, is switched off.
    SetNotUseD3D(1);
    SetUseMemImgScreen(0);
    ASSERT_FALSE(IsMemImgScreenActiveUnlocked());
    size_t from;
    int before;
    {
        ApiLockScope lock;
        from = ReadFileText(Directory + "\\Log.txt").size();
        before = QueryTrackedTotalSizeUnlocked();
        SetTrackedTotalsPrintUnlocked(1);
        // One small block logs the totals as they stand.
        TrackedFreeUnlocked(TrackedAllocUnlocked(16, "", 0));
        EXPECT_EQ(0, PutOvalUnlocked(320, 240, 1000, 1001, 0xFFFF, 0));
        EXPECT_EQ(0, PutOvalUnlocked(320, 240, 3, 3000, 0xFFFF, 0));
        SetTrackedTotalsPrintUnlocked(0);
    }
    int largest = LargestLoggedTotal(ReadFileText(Directory + "\\Log.txt"), from);
    EXPECT_GE(largest, before) << "the totals are logged";
    EXPECT_LT(largest, before + 64 * 1024) << "before the draws " << before;
    // The thin oval reaches the top and bottom rows of the screen.
    std::vector<uint16_t> after = ReadBackScreen();
    ASSERT_EQ(640u * 480u, after.size());
    EXPECT_EQ(0xFFFF, At(after, 317, 0));
    EXPECT_EQ(0xFFFF, At(after, 323, 479));
}

// A null list or a negative count is refused alike on memory-image screens and on surfaces, and
// nothing is drawn.
TEST_F(FrontTest, BadPointAndLineListsAreRefusedInBothModes)
{
    for (int memImg = 1; memImg >= 0; memImg--) {
        StartWith(memImg);
        std::vector<uint16_t> before = ReadBackScreen();
        PointListEntry point = {5, 5, 0xFFFF, 255};
        LineListEntry line = {5, 5, 50, 50, 0xFFFF, 255};
        struct Case {
            const char *Name;
            int Result, Expected;
        } cases[] = {
            {"PutPointList(NULL, 3)", PutPointList(NULL, 3), -1},
            {"PutPointList(NULL, 0)", PutPointList(NULL, 0), -1},
            {"PutPointList(list, -1)", PutPointList(&point, -1), -1},
            {"PutLineList(NULL, 2)", PutLineList(NULL, 2), -1},
            {"PutLineList(list, -5)", PutLineList(&line, -5), -1},
        };
        for (const Case &c : cases) EXPECT_EQ(c.Expected, c.Result) << c.Name << ", mode " << memImg;
        EXPECT_EQ(0, ChangedOutside(before, ReadBackScreen(), NULL)) << memImg;
        Stop();
    }
}

// The three screen models: memory-image screens, DirectDraw surfaces with the 2-D back end, and
// Direct3D (false when this machine has no device).
enum Model { MEMIMG_SCREENS, SURFACES, DIRECT3D };
const char *const ModelNames[] = {"memory images", "surfaces", "Direct3D"};

struct ModelTest : FrontTest {
    bool StartModel(Model m)
    {
        if (!Start(m == MEMIMG_SCREENS)) return false;
        if (m == SURFACES) {
            SetNotUseD3D(1);
            SetUseMemImgScreen(0);
            if (IsMemImgScreenActiveUnlocked()) return false;
        }
        if (m == DIRECT3D && !StartDirect3D()) return false;
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        return true;
    }
    static void Finish()
    {
        ApiLockScope lock;
        FlushD3DBatchUnlocked();
        EndCurrentD3DScene();
    }
    static void Erase()
    {
        ApiLockScope lock;
        SetDrawClipRectUnlocked(0, 0, 640, 480);
        EraseDrawScreenUnlocked();
    }
    // The back screen after `draw` on an erased screen, the batch flushed.
    template <class Draw> static std::vector<uint16_t> FrameOf(Draw draw)
    {
        Erase();
        draw();
        Finish();
        return ReadBackScreen();
    }
};

// Ovals of any size the call takes cost the rows and columns they show: a thin or flat oval
// through the screen's centre is drawn as the stepping rule gives it, on every screen model.
TEST_F(ModelTest, ThinAndFlatOvalsOfAnySizeAreDrawnAtOnce)
{
    // The pixels the rule lights on the screen, worked through by hand: a thin oval stays at its x
    // radius for billions of rows; a flat one (y radius 3) walks its rows 1 and 2 across the
    // screen and reaches row 3 only at its last steps, next to the centre column.
    auto columns = [](int lo, int hi, int fill) {
        return [=](int x, int) { return fill ? x >= lo && x <= hi : x == lo || x == hi; };
    };
    std::function<bool(int, int)> flatFill = [](int x, int y) {
        return (y >= 238 && y <= 242) || ((y == 237 || y == 243) && x >= 319 && x <= 321);
    };
    std::function<bool(int, int)> flatOutline = [](int x, int y) {
        bool centre = x >= 319 && x <= 321;
        return ((y == 238 || y == 242) && !centre) || ((y == 237 || y == 243) && centre);
    };
    struct Case {
        int Rx, Ry, Fill;
        std::function<bool(int, int)> Lit;
    } cases[] = {
        {1, 1000000000, 0, columns(319, 321, 0)},
        {3, 1000000, 1, columns(317, 323, 1)},
        {3, 1000000, 0, columns(317, 323, 0)},
        {3, INT_MAX, 1, columns(317, 323, 1)},
        {1000000, 3, 1, flatFill},
        {1000000, 3, 0, flatOutline},
        {100000, 3, 1, flatFill},
        {INT_MAX, 3, 1, flatFill},
    };
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        for (const Case &c : cases) {
            Erase();
            EXPECT_EQ(0, PutOval(320, 240, c.Rx, c.Ry, 0xFFFF, c.Fill))
                << ModelNames[m] << " " << c.Rx << "x" << c.Ry << " fill " << c.Fill;
            Finish();
            std::vector<uint16_t> frame = ReadBackScreen();
            ASSERT_EQ(640u * 480u, frame.size());
            int wrong = 0;
            for (int y = 0; y < 480; y++)
                for (int x = 0; x < 640; x++) {
                    wrong += (At(frame, x, y) == 0xFFFF) != c.Lit(x, y);
                }
            EXPECT_EQ(0, wrong) << ModelNames[m] << " " << c.Rx << "x" << c.Ry << " fill " << c.Fill;
        }
        Stop();
    }
}

// Whether (x, y) from the centre lies inside the ellipse of radii rx, ry (or on it).
bool InsideEllipse(double x, double y, double rx, double ry)
{
    double u = x / rx, v = y / ry;
    return u * u + v * v <= 1.0;
}

// Ovals centred up to billions of pixels off the screen cost the rows they show: their rims cross
// the screen at many slopes, with the centre far above, below, left or right, outline and filled.
// Two of moderate size are held to the step model pixel for pixel; the huge ones, which no step
// model reaches, to the ellipse's equation: an outline's pixels lie within two pixels of the rim
// (across and along), the rim is drawn wherever it crosses the screen, and a fill lights every
// pixel two pixels inside the rim and none two pixels outside it.
TEST_F(ModelTest, OvalsCentredFarOffTheScreenCostTheRowsTheyShow)
{
    struct Case {
        int Rx, Ry;
        double Degrees;  // the rim's point at this angle lies on the screen's centre
        int Fill;
        bool Modelled;
    } cases[] = {
        {250000000, 300000000, -80, 0, false},  {250000000, 300000000, 80, 1, false},
        {1000000000, 2000000000, -45, 0, false}, {1000000000, 2000000000, 135, 1, false},
        {900000000, 200000000, 60, 0, false},   {900000000, 200000000, -60, 1, false},
        {2000000000, 1500000000, 0, 0, false},  {2000000000, 1500000000, 180, 1, false},
        {2147483000, INT_MAX, 89.99, 0, false}, {INT_MAX, 700000000, -30, 1, false},
        {150000, 200000, -70, 0, true},         {200000, 120000, 110, 1, true},
    };
    struct Placed {
        int Cx, Cy, Rx, Ry, Fill;
        bool Modelled;
        size_t MinLit;  // the least a modelled placement shows
    };
    std::vector<Placed> placed;
    for (const Case &c : cases) {
        double a = c.Degrees * 3.14159265358979 / 180;
        placed.push_back({320 - (int)floor(c.Rx * cos(a) + 0.5), 240 - (int)floor(c.Ry * sin(a) + 0.5), c.Rx, c.Ry,
                          c.Fill, c.Modelled, 400});
    }
    // The rim's top reaching row 240, and a wide oval's rim touching row 0, from far below and above.
    for (int fill = 0; fill < 2; fill++) {
        placed.push_back({320, 300000000 + 240, 250000000, 300000000, fill, false, 0});
        placed.push_back({320, -200000000, 900000000, 200000000, fill, false, 0});
    }
    // Centres a few rows above or below the screen, flat, thin and round: the walk starts at the
    // screen's first or last row in the state its steps give there, held to the step model. Small
    // ones too, whose walk arrives on the screen's edge row within its first few steps.
    const int nearOff[][6] = {
        {200, -1, 3000, 25, 0, 400}, {410, 482, 3000, 25, 1, 400}, {320, -3, 20, 3000, 0, 400},
        {100, 484, 20, 3000, 1, 400}, {320, -5, 400, 400, 1, 400}, {320, 481, 400, 400, 0, 400},
        {330, -2, 7, 900, 1, 400},    {300, 486, 1500, 90, 0, 400}, {50, -1, 2, 1, 0, 1},
        {60, 481, 2, 2, 0, 1},        {70, 480, 3, 1, 1, 1},        {80, -2, 3, 2, 1, 1},
        {90, -2, 3, 3, 0, 1},         {100, 482, 3, 3, 1, 1},       {110, 482, 3, 4, 0, 1},
        {120, -4, 3, 5, 0, 1},        {130, -1, 4, 1, 0, 1},        {140, -1, 4, 2, 1, 1},
    };
    for (const auto &n : nearOff) placed.push_back({n[0], n[1], n[2], n[3], n[4], true, (size_t)n[5]});
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        for (const Placed &p : placed) {
            std::string name = std::string(ModelNames[m]) + " " + std::to_string(p.Rx) + "x" + std::to_string(p.Ry) +
                               " at " + std::to_string(p.Cx) + "," + std::to_string(p.Cy) + " fill " +
                               std::to_string(p.Fill);
            Erase();
            EXPECT_EQ(0, PutOval(p.Cx, p.Cy, p.Rx, p.Ry, 0xFFFF, p.Fill)) << name;
            Finish();
            std::vector<uint16_t> frame = ReadBackScreen();
            ASSERT_EQ(640u * 480u, frame.size());
            if (p.Modelled) {
                EllipseHits want = EllipseByTheRule(p.Cx, p.Cy, p.Rx, p.Ry, p.Fill, 0, 0, 640, 480);
                EXPECT_EQ(0, PixelsOffTheModel(frame, want)) << name;
                EXPECT_GE(want.size(), p.MinLit) << name;
                continue;
            }
            auto lit = [&](int x, int y) {
                return x >= 0 && x < 640 && y >= 0 && y < 480 && At(frame, x, y) == 0xFFFF;
            };
            int wrong = 0, crossings = 0, litCount = 0;
            for (int y = 0; y < 480; y++)
                for (int x = 0; x < 640; x++) {
                    double ax = fabs((double)x - p.Cx), ay = fabs((double)y - p.Cy);
                    bool surelyInside = InsideEllipse(ax + 2, ay + 2, p.Rx, p.Ry);
                    bool surelyOutside = !InsideEllipse(std::max(ax - 2, 0.0), std::max(ay - 2, 0.0), p.Rx, p.Ry);
                    litCount += lit(x, y);
                    if (p.Fill) {
                        wrong += (surelyInside && !lit(x, y)) || (surelyOutside && lit(x, y));
                        continue;
                    }
                    wrong += lit(x, y) && (surelyInside || surelyOutside);
                    // The rim passes through this pixel: a lit pixel lies within two of it.
                    bool crossed = InsideEllipse(std::max(ax - 0.5, 0.0), std::max(ay - 0.5, 0.0), p.Rx, p.Ry) &&
                                   !InsideEllipse(ax + 0.5, ay + 0.5, p.Rx, p.Ry);
                    if (!crossed) continue;
                    crossings++;
                    bool found = false;
                    for (int j = -2; j <= 2 && !found; j++)
                        for (int i = -2; i <= 2 && !found; i++) found = lit(x + i, y + j);
                    wrong += !found;
                }
            EXPECT_EQ(0, wrong) << name;
            // Every case's rim crosses the screen.
            if (!p.Fill) {
                EXPECT_GT(crossings, 0) << name;
            }
            EXPECT_GT(litCount, 0) << name;
        }
        Stop();
    }
}

// A tall oval reaches past its y radius by its stepping (radii 1 and 6 span 8 rows each way), so
// one centred just below or above the screen still shows its tip there, as the rule gives it, on
// every screen model; also through a narrower clip, whose last column and row the tip reaches.
TEST_F(ModelTest, ATallOvalsTipPastItsYRadiusIsDrawn)
{
    struct Case {
        int Cx, Cy, Rx, Ry, Fill;
        int Clip[4];
        size_t Lit;  // 0: as many as the rule gives
    } cases[] = {
        {320, 486, 1, 6, 1, {0, 0, 640, 480}, 6},          // rows 478 and 479, three columns
        {320, 486, 1, 6, 0, {0, 0, 640, 480}, 0},
        {320, -7, 1, 6, 1, {0, 0, 640, 480}, 6},           // rows 0 and 1
        {299, 306, 5, 13, 1, {100, 50, 300, 300}, 0},      // the tip in the clip's last column and row
    };
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        for (const Case &c : cases) {
            std::string name = std::string(ModelNames[m]) + " " + std::to_string(c.Rx) + "x" + std::to_string(c.Ry) +
                               " at " + std::to_string(c.Cx) + "," + std::to_string(c.Cy) + " fill " +
                               std::to_string(c.Fill);
            Erase();
            EXPECT_EQ(0, SetDrawClipRect(c.Clip[0], c.Clip[1], c.Clip[2], c.Clip[3])) << name;
            EXPECT_EQ(0, PutOval(c.Cx, c.Cy, c.Rx, c.Ry, 0xFFFF, c.Fill)) << name;
            Finish();
            std::vector<uint16_t> frame = ReadBackScreen();
            ASSERT_EQ(640u * 480u, frame.size());
            EllipseHits want = EllipseByTheRule(c.Cx, c.Cy, c.Rx, c.Ry, c.Fill, c.Clip[0], c.Clip[1], c.Clip[2], c.Clip[3]);
            if (c.Lit) {
                EXPECT_EQ(c.Lit, want.size()) << name;
            }
            EXPECT_FALSE(want.empty()) << name;
            EXPECT_EQ(0, PixelsOffTheModel(frame, want)) << name << ", " << want.size() << " pixels wanted";
        }
        Stop();
    }
}

// Thin ovals whose tips alone cross the screen, from centres tens of thousands of rows off it:
// the step model takes about ry * ry / rx steps for them, so what it gives was worked out once by
// running it natively and is kept here. 2x70000 filled from row 70480: every screen row is the
// three columns 319..321 (1,440 pixels). 9x966738 outlined from row -966462: columns 283 and 289
// on every screen row (960 pixels).
TEST_F(ModelTest, ThinOvalsFarOffTheScreenShowTheirTipsAsTheStepModelGives)
{
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        {
            Erase();
            EXPECT_EQ(0, PutOval(320, 70480, 2, 70000, 0xFFFF, 1)) << ModelNames[m];
            Finish();
            std::vector<uint16_t> frame = ReadBackScreen();
            ASSERT_EQ(640u * 480u, frame.size());
            int wrong = 0, lit = 0;
            for (int y = 0; y < 480; y++)
                for (int x = 0; x < 640; x++) {
                    bool on = At(frame, x, y) == 0xFFFF;
                    lit += on;
                    wrong += on != (x >= 319 && x <= 321);
                }
            EXPECT_EQ(0, wrong) << ModelNames[m] << " 2x70000 fill";
            EXPECT_EQ(1440, lit) << ModelNames[m] << " 2x70000 fill";
        }
        {
            Erase();
            EXPECT_EQ(0, PutOval(286, -966462, 9, 966738, 0xFFFF, 0)) << ModelNames[m];
            Finish();
            std::vector<uint16_t> frame = ReadBackScreen();
            ASSERT_EQ(640u * 480u, frame.size());
            int badRows = 0, lit = 0;
            for (int y = 0; y < 480; y++) {
                std::vector<int> xs;
                for (int x = 0; x < 640; x++)
                    if (At(frame, x, y) == 0xFFFF) xs.push_back(x);
                lit += (int)xs.size();
                badRows += !(xs.size() == 2 && xs[0] == 283 && xs[1] == 289);
            }
            EXPECT_EQ(0, badRows) << ModelNames[m] << " 9x966738 outline";
            EXPECT_EQ(960, lit) << ModelNames[m] << " 9x966738 outline";
        }
        Stop();
    }
}

// Ovals at the ends of their range, held to the step model on every screen model: the smallest
// radii through a one-pixel clip on and beside their pixels, centres at the int range's ends,
// and a tall oval's tip alone reaching a one-pixel clip. On surfaces a bound wholly off the clip
// is refused with -1 (last column 1 marks those cases).
TEST_F(ModelTest, OvalsAtTheEndsOfTheirRangeAreDrawnAsTheStepModelGives)
{
    struct Case {
        int Cx, Cy, Rx, Ry, Fill;
        int Clip[4];
        int OffOnSurfaces;
    } cases[] = {
        {320, 240, 1, 1, 0, {321, 240, 322, 241}}, {320, 240, 1, 1, 1, {320, 240, 321, 241}},
        {320, 240, 1, 1, 0, {320, 241, 321, 242}}, {320, 240, 2, 1, 1, {322, 240, 323, 241}},
        {INT_MAX, 240, 5, 5, 1, {0, 0, 640, 480}, 1}, {-INT_MAX, 240, 5, 5, 0, {0, 0, 640, 480}, 1},
        {320, INT_MAX, 3, 7, 1, {0, 0, 640, 480}, 1}, {320, -INT_MAX, 7, 3, 0, {0, 0, 640, 480}, 1},
        {299, 306, 5, 13, 0, {299, 306 - 14, 300, 306 - 13}}, {299, 306, 5, 13, 1, {299, 306 + 14, 300, 306 + 15}},
        {300, 300, 1, 6, 1, {300, 307, 301, 308}},  {300, 300, 1, 6, 0, {300, 293, 301, 294}},
    };
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        for (const Case &c : cases) {
            std::string name = std::string(ModelNames[m]) + " " + std::to_string(c.Rx) + "x" + std::to_string(c.Ry) +
                               " at " + std::to_string(c.Cx) + "," + std::to_string(c.Cy) + " fill " +
                               std::to_string(c.Fill) + " clip row " + std::to_string(c.Clip[1]);
            Erase();
            EXPECT_EQ(0, SetDrawClipRect(c.Clip[0], c.Clip[1], c.Clip[2], c.Clip[3])) << name;
            EXPECT_EQ(m == SURFACES && c.OffOnSurfaces ? -1 : 0, PutOval(c.Cx, c.Cy, c.Rx, c.Ry, 0xFFFF, c.Fill)) << name;
            Finish();
            std::vector<uint16_t> frame = ReadBackScreen();
            ASSERT_EQ(640u * 480u, frame.size());
            EllipseHits want = EllipseByTheRule(c.Cx, c.Cy, c.Rx, c.Ry, c.Fill, c.Clip[0], c.Clip[1], c.Clip[2], c.Clip[3]);
            EXPECT_EQ(0, PixelsOffTheModel(frame, want)) << name << ", " << want.size() << " pixels wanted";
        }
        Stop();
    }
}

// A part wider or higher than the int range ends where the range does: the graph's part from
// its source corner is drawn, clipped to the graph.
TEST_F(ModelTest, AHugePartOfAGraphDrawsTheGraphFromItsSourceCorner)
{
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        int g = MakeTestGraph(64, 16, 3, m == DIRECT3D);
        ASSERT_NE(-1, g);
        struct Case {
            int SrcX, Width, Height;
            int ExpectedWidth;  // the same part with a size inside the graph
        } cases[] = {{0, INT_MAX, 16, 64}, {0, 64, INT_MAX, 64}, {0, INT_MAX, INT_MAX, 64}, {16, INT_MAX, INT_MAX, 48}};
        for (const Case &c : cases) {
            std::vector<uint16_t> expected =
                FrameOf([&] { EXPECT_EQ(0, PutGraphRect(100, 100, c.SrcX, 0, c.ExpectedWidth, 16, g, 0, 0)); });
            std::vector<uint16_t> frame =
                FrameOf([&] { EXPECT_EQ(0, PutGraphRect(100, 100, c.SrcX, 0, c.Width, c.Height, g, 0, 0)); });
            RECT part = {100, 100, 100 + c.ExpectedWidth, 116};
            EXPECT_NE(0, ChangedOutside(std::vector<uint16_t>(frame.size(), 0), expected, NULL)) << "the part draws";
            EXPECT_EQ(0, ChangedOutside(expected, frame, NULL))
                << ModelNames[m] << " source " << c.SrcX << " size " << c.Width << "x" << c.Height;
            EXPECT_EQ(0, ChangedOutside(std::vector<uint16_t>(frame.size(), 0), frame, &part)) << ModelNames[m];
        }
        Stop();
    }
}

// A chip-map window of any size is cut to the map: nothing past the map is read, and the window
// draws as the one that ends at the map's edge.
TEST_F(ModelTest, AHugeChipMapWindowIsCutToTheMap)
{
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        const int chips[2] = {MakeTestGraph(32, 32, 1, m == DIRECT3D), MakeTestGraph(32, 32, 2, m == DIRECT3D)};
        // A map of 4 x 3 cells on the heap, so that a read past its end is caught.
        std::vector<int> map = {0, 1, -1, 1, 1, 0, 0, 1, -1, -1, 1, 0};
        struct Case {
            int X, Y, Width, Height;    // the window asked for
            int CutWidth, CutHeight;    // the same window ending at the map's edge
        } cases[] = {{1, 1, INT_MAX, 2, 3, 2}, {1, 1, 3, INT_MAX, 3, 2}, {1, 1, INT_MAX, INT_MAX, 3, 2},
                     {-2, 0, INT_MAX, 2, 6, 2}, {0, -1, 2, INT_MAX, 2, 4}};
        for (const Case &c : cases) {
            std::vector<uint16_t> expected = FrameOf([&] {
                EXPECT_EQ(0, DrawChipMapWindow(4, 3, map.data(), 2, chips, 0, c.X, c.Y, c.CutWidth, c.CutHeight, 50, 60));
            });
            std::vector<uint16_t> frame = FrameOf([&] {
                EXPECT_EQ(0, DrawChipMapWindow(4, 3, map.data(), 2, chips, 0, c.X, c.Y, c.Width, c.Height, 50, 60));
            });
            EXPECT_NE(0, ChangedOutside(std::vector<uint16_t>(frame.size(), 0), expected, NULL)) << "the window draws";
            EXPECT_EQ(0, ChangedOutside(expected, frame, NULL))
                << ModelNames[m] << " window " << c.X << "," << c.Y << " " << c.Width << "x" << c.Height;
        }
        Stop();
    }
}

// A tiled rectangle draws only the copies that reach into the clip: the picture is that of the
// copies drawn one by one at the places of the grid (n x n copies centred on the rectangle, n
// the odd count above the diagonal over a copy's side plus two, shifted back by the offset), for
// a small rectangle and for one the size of the int range.
TEST_F(ModelTest, ATiledRectangleOfAnySizeIsItsCopiesInTheClip)
{
    struct Case {
        int Left, Top, Right, Bottom, OffsetX, OffsetY;
        double Scale;
    } cases[] = {
        {20, 30, 300, 250, 5, 7, 1.0},
        {300, 250, 20, 30, 5, 7, 2.0},
        {0, 0, INT_MAX - 1, INT_MAX - 1, 0, 0, 1.0},
        {-INT_MAX + 1, 10, INT_MAX - 1, 400, 9, 3, 1.0},
    };
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        const int W = 32, H = 32;
        int g = MakeTestGraph(W, H, 1, m == DIRECT3D);
        ASSERT_NE(-1, g);
        for (const Case &c : cases) {
            std::vector<uint16_t> frame = FrameOf([&] {
                EXPECT_EQ(0, PutGraphTiledRect(c.Left, c.Top, c.Right, c.Bottom, c.OffsetX, c.OffsetY, c.Scale, 0.0, g, 0));
            });
            // The 3-D device lays its copies out its own way: its result is all that is checked.
            if (m == DIRECT3D) continue;
            long long l = std::min(c.Left, c.Right), r = std::max(c.Left, c.Right);
            long long t = std::min(c.Top, c.Bottom), b = std::max(c.Top, c.Bottom);
            double diagonal = sqrt((double)(r - l) * (r - l) + (double)(b - t) * (b - t));
            long long n = (long long)(diagonal / (W * c.Scale) + 2);
            if (n % 2 == 0) n++;
            double x0 = (l + r) / 2.0 + c.Scale * (-(c.OffsetX % W) - (double)(W * n / 2));
            double y0 = (t + b) / 2.0 + c.Scale * (-(c.OffsetY % H) - (double)(H * n / 2));
            double side = W * c.Scale;
            std::vector<uint16_t> expected = FrameOf([&] {
                ApiLockScope lock;
                SetDrawClipRectUnlocked((int)std::max(l, 0LL), (int)std::max(t, 0LL), (int)std::min(r, 640LL),
                                        (int)std::min(b, 480LL));
                long long k0 = (long long)floor(-x0 / side) - 1, j0 = (long long)floor(-y0 / side) - 1;
                for (long long j = std::max(j0, 0LL); j < n && y0 + j * side < 480; j++)
                    for (long long k = std::max(k0, 0LL); k < n && x0 + k * side < 640; k++) {
                        float px = (float)(x0 + k * side), py = (float)(y0 + j * side);
                        PutGraphStretchFUnlocked(px, py, px + (float)side, py + (float)side, g, 0);
                    }
            });
            EXPECT_NE(0, ChangedOutside(std::vector<uint16_t>(frame.size(), 0), expected, NULL)) << "the copies draw";
            EXPECT_EQ(0, ChangedOutside(expected, frame, NULL))
                << ModelNames[m] << " " << c.Left << "," << c.Top << "," << c.Right << "," << c.Bottom;
        }
        Stop();
    }
}

}  // namespace

namespace {

// The circle as its stepping rule reads, one step at a time: the outline's points and the
// fill's rows (each row takes its first span), cut to the 640 x 480 screen.
std::vector<char> SteppedCircle(int cx, int cy, long long r, int fill)
{
    std::vector<char> lit(640 * 480, 0);
    auto put = [&](long long x, long long y) {
        if (x >= 0 && x < 640 && y >= 0 && y < 480) lit[(size_t)y * 640 + x] = 1;
    };
    std::vector<char> done(480, 0);
    auto span = [&](long long y, long long x1, long long x2) {
        if (y < 0 || y >= 480 || done[y] || x2 < 0 || x1 > 639) return;
        done[y] = 1;
        for (long long x = std::max(x1, 0LL); x <= std::min(x2, 639LL); x++) put(x, y);
    };
    long long x = 0, y = r, d = 3 - 2 * r;
    auto advance = [&] {
        if (d >= 0) d += 4 * (x - y) + 10, y--;
        else d += 4 * x + 6;
    };
    if (!fill) {
        put(cx - r, cy), put(cx + r, cy), put(cx, cy + r), put(cx, cy - r);
        for (advance(), x = 1; y >= x; advance(), x++) {
            put(cx - x, cy + y), put(cx + x, cy + y), put(cx - x, cy - y), put(cx + x, cy - y);
            put(cx - y, cy + x), put(cx + y, cy + x), put(cx - y, cy - x), put(cx + y, cy - x);
        }
        return lit;
    }
    span(cy, cx - r, cx + r);
    if (d >= 0) span(cy + y, cx - x, cx + x), span(cy - y, cx - x, cx + x);
    for (advance(), x = 1; y >= x; advance(), x++) {
        span(cy + x, cx - y, cx + y), span(cy - x, cx - y, cx + y);
        if (d >= 0) span(cy + y, cx - x, cx + x), span(cy - y, cx - x, cx + x);
    }
    return lit;
}

}  // namespace

// Circles of any radius the call takes cost the rows and columns they show: the pixels on the
// screen are the stepping rule's, whether the circle is small and partly off the screen or so
// large that only a piece of its edge (or of its inside) crosses the screen. On the 3-D device
// only the result is checked: the device draws its own circles.
TEST_F(ModelTest, CirclesOfAnyRadiusDrawTheStepRulesPixelsAtOnce)
{
    struct Case {
        int Cx, Cy, R;
    } cases[] = {
        // Stepped through by the model.
        {320, 240, 5}, {2, 3, 1}, {-20, 100, 60}, {600, 470, 45}, {320, -150, 200},
        {-700, 240, 1000}, {320, 1500, 1300}, {900, -500, 1100},
        // By membership: centre on the screen, far above, far to the left, far up and left.
        {320, 240, 1000000}, {320, 240, 1000000000}, {320, 240, INT_MAX},
        {320, 340 - 1000000, 1000000}, {320, 340 - 1000000000, 1000000000}, {320, 340 - INT_MAX, INT_MAX},
        {420 - 1000000000, 240, 1000000000}, {420 - INT_MAX, 100, INT_MAX},
        {-30000, 300 - 1000000000, 1000000000}, {-1000000, 300 - INT_MAX, INT_MAX},
    };
    for (Model m : {MEMIMG_SCREENS, SURFACES, DIRECT3D}) {
        if (!StartModel(m)) {
            ASSERT_EQ(DIRECT3D, m) << ModelNames[m];
            continue;
        }
        for (const Case &c : cases)
            for (int fill = 0; fill < 2; fill++) {
                Erase();
                EXPECT_EQ(0, fill ? PutCircleFilled(c.Cx, c.Cy, c.R, 0xFFFF) : PutCircle(c.Cx, c.Cy, c.R, 0xFFFF, 0))
                    << ModelNames[m] << " (" << c.Cx << ", " << c.Cy << ") radius " << c.R << " fill " << fill;
                Finish();
                if (m == DIRECT3D) continue;
                std::vector<char> want;
                if (c.R <= 2000) {
                    want = SteppedCircle(c.Cx, c.Cy, c.R, fill);
                } else {
                    want.assign(640 * 480, 0);
                    for (int y = 0; y < 480; y++)
                        for (int x = 0; x < 640; x++) {
                            long long a = (long long)x - c.Cx, b = (long long)y - c.Cy;
                            want[(size_t)y * 640 + x] = fill ? InCircleFill(a, b, c.R) : OnCircleOutline(a, b, c.R);
                        }
                }
                std::vector<uint16_t> frame = ReadBackScreen();
                ASSERT_EQ(640u * 480u, frame.size());
                int wrong = 0, lit = 0;
                for (size_t i = 0; i < frame.size(); i++) {
                    wrong += (frame[i] == 0xFFFF) != (want[i] != 0);
                    lit += want[i] != 0;
                }
                EXPECT_EQ(0, wrong) << ModelNames[m] << " (" << c.Cx << ", " << c.Cy << ") radius " << c.R
                                    << " fill " << fill << ", " << lit << " pixels wanted";
            }
        Stop();
    }
}
