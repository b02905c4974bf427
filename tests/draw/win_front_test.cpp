// The front end's own rules (clip narrowing, chip-map windows, tiled rectangles, refusals) and the
// software draws' results in both screen modes.
#include "support/draw_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <string>

#include "support/engine_internal.h"
#include "support/file_text.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/shapes.h"
#include "memimg/soft_draw.h"

namespace {

uint16_t At(const std::vector<uint16_t> &p, int x, int y) { return p[(size_t)y * 640 + x]; }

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

}  // namespace
