// Shapes on the 3-D device: the batched vertex streams on the recording device.
#include "d3d_fixture.h"

#include <set>
#include <utility>

#include "memimg/memimg.h"
#include "support/ellipse_rule.h"

namespace {

// Draws boxes, lines, points, ovals and circles through the G_D3D calls and checks what reaches
// the recording device. Boxes wait in the slot's shape buffer, so that buffer is read directly;
// ovals, circles and lists are judged from the recorded draw calls and their vertex bytes. For
// round shapes DrawnPixels turns that recording back into a pixel set, which must equal the one
// built by a slow step-by-step model or, for huge radii, by a membership test on each clip pixel.
// Recorded calls and vertex data are matched by position, so both are cleared before each such
// draw.
int SoftCalls;
// The comma operator counts the call and then yields 7, a result the device paths here do not
// give, so a 7 coming back from G_D3D_RenderBox shows that the installed function ran and its
// result was passed on.
int CountingFillBox(int, int, int, int, int) { return ++SoftCalls, 7; }

// Returns an int instead of asserting, because GoogleTest's fatal assertions work only in
// functions returning void; callers wrap it in ASSERT_EQ. The display format must be set before
// drawing, since the shape colours are 16-bit values read through it: 0xF800 becomes the vertex
// colour 0xFFFF0000. The clip's right and bottom are exclusive, so the defaults leave columns 10
// to 199 and rows 10 to 149.
struct ShapeStreamTest : FakeD3DTest {
    // Starts drawing to the back screen of a 16-bit R5G6B5 display, clipped to (10, 10, right,
    // bottom).
    int StartOnBackScreenClipped(int right = 200, int bottom = 150)
    {
        if (Start() != 0) return -1;
        D3DState.DrawToFront = 0;
        DDPIXELFORMAT screen = FakeFormat(16, 0xF800, 0x07E0, 0x001F, 0);
        SetDisplayPixelFormatUnlocked(&screen);
        int *clip = DrawStateBlock.Soft.ClipRect;
        clip[0] = 10, clip[1] = 10, clip[2] = right, clip[3] = bottom;
        RefreshD3DDiffuseColor();
        return 0;
    }
};

TEST_F(ShapeStreamTest, BoxesLinesAndPointsJoinTheBatch)
{
    ASSERT_EQ(0, StartOnBackScreenClipped(100, 80));
    // Corners in any order give the same clipped rectangle.
    ASSERT_EQ(0, G_D3D_RenderBox(50, 60, 0, 20, 0xF800));
    // Left edge 0 is cut to the clip's 10, so both boxes end up as 10..50 by 20..60. The box
    // outside also returns 0 but adds nothing, which leaves two boxes of six vertices, 12 in all.
    ASSERT_EQ(0, G_D3D_RenderBox(0, 60, 50, 20, 0xF800));
    EXPECT_EQ(0, G_D3D_RenderBox(200, 200, 300, 300, 0xF800)) << "wholly outside";
    EXPECT_EQ(12, Slot()->VertexCount);
    // This points into the live batch buffer, not a copy. After the line below forces the boxes
    // out, the same pointer shows the line's vertices, because the buffer is filled again from its
    // start.
    const ShapeVertex *v = Slot()->ShapeBuffer;
    for (int q = 0; q < 2; q++) {
        // Two triangles make the box: top-left, top-right, bottom-left, then bottom-right,
        // bottom-left, top-right.
        const float want[6][2] = {{10, 20}, {50, 20}, {10, 60}, {50, 60}, {10, 60}, {50, 20}};
        for (int i = 0; i < 6; i++) {
            EXPECT_FLOAT_EQ(want[i][0], v[q * 6 + i].X) << q << "/" << i;
            EXPECT_FLOAT_EQ(want[i][1], v[q * 6 + i].Y) << q << "/" << i;
            EXPECT_EQ(0xFFFF0000u, v[q * 6 + i].Diffuse) << q << "/" << i;
        }
    }
    // A line is another primitive: the boxes are drawn first.
    Device.Calls.clear();
    // Start and end coincide, so leaving out the end pixel leaves nothing. The call succeeds and
    // returns before the change of primitive would push out the waiting boxes.
    EXPECT_EQ(0, G_D3D_RenderLine(5, 5, 5, 5, 0xFFFF)) << "a one-pixel line draws nothing";
    EXPECT_EQ(0, Device.Count("draw"));
    ASSERT_EQ(0, G_D3D_RenderLine(20, 30, 40, 30, 0x001F));
    ASSERT_EQ(1, Device.Count("draw"));
    EXPECT_EQ(12u, Device.Calls[Find("draw")].C);
    // The line runs from x = 20 to 40, and its last vertex is pulled back by a tenth of a pixel to
    // 39.9.
    EXPECT_FLOAT_EQ(39.9f, v[1].X) << "the end pixel is left out";
    EXPECT_EQ(0xFF0000FFu, v[1].Diffuse);
    // Ovals with a zero radius are refused.
    EXPECT_EQ(-1, G_D3D_RenderOval(30, 30, 0, 5, 0xFFFF, 1));
    // A system-memory draw target hands single shapes to the software ones.
    D3DSoftShapeOps ops = {};
    // The other entries stay null from the empty initializer, which is why the line call below
    // returns -1 while the box call succeeds.
    ops.FillBox = CountingFillBox;
    SetD3DSoftShapeOps(&ops);
    D3DState.DrawSuppressed = 1;
    EXPECT_EQ(7, G_D3D_RenderBox(0, 0, 5, 5, 0));
    EXPECT_EQ(-1, G_D3D_RenderLine(0, 0, 5, 5, 0)) << "no software line installed";
    EXPECT_EQ(1, SoftCalls);
    D3DState.DrawSuppressed = 0;
    // The table is a local of this test, so it is taken out of use before it goes out of scope.
    SetD3DSoftShapeOps(nullptr);
}

}  // namespace

namespace {

TEST_F(ShapeStreamTest, ListsTakeTheirColourAndLevelFromEachEntryAThousandVerticesACall)
{
    ASSERT_EQ(0, Start());
    D3DState.DrawToFront = 0;
    DDPIXELFORMAT screen = FakeFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    SetDisplayPixelFormatUnlocked(&screen);
    std::vector<LineListEntry> lines(600);
    // Each line has two vertices, so 600 lines make 1200: a full call of 1000 and a second of 200.
    // The mask keeps the level within a byte once i passes 255.
    for (int i = 0; i < 600; i++) lines[i] = {i, 0, i, 10, 0x07E0, i & 0xFF};
    Device.Calls.clear();
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, G_D3D_RenderLineList((const int *)lines.data(), 600));
    ASSERT_EQ(2, Device.Count("draw"));
    EXPECT_EQ(1000u, Device.Calls[Find("draw")].C);
    EXPECT_EQ((DWORD)D3DPT_LINELIST, Device.Calls[Find("draw")].A);
    const ShapeVertex *v = (const ShapeVertex *)Device.DrawnVertices[1].data();
    EXPECT_EQ(200u * sizeof(ShapeVertex), Device.DrawnVertices[1].size());
    EXPECT_EQ(((unsigned)(500 & 0xFF) << 24) | 0x00FF00u, v[0].Diffuse);
    EXPECT_FLOAT_EQ(500.0f, v[0].X);
    std::vector<PixelListEntry> points(3);
    for (int i = 0; i < 3; i++) points[i] = {i, i, 0x001F, 128};
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, G_D3D_RenderPointList((const int *)points.data(), 3));
    ASSERT_EQ(1u, Device.DrawnVertices.size());
    v = (const ShapeVertex *)Device.DrawnVertices[0].data();
    EXPECT_EQ(0x800000FFu, v[2].Diffuse);
}

}  // namespace

namespace {

// The pixels the recorded draws cover: points, and rows drawn as lines from their left end to
// one past their right end; rowDraws counts the rows drawn.
std::set<std::pair<int, int>> DrawnPixels(const FakeD3DDevice &d, int *rowDraws)
{
    std::set<std::pair<int, int>> px;
    *rowDraws = 0;
    // Counts draw calls only. The device keeps one vertex block per draw, so other recorded calls
    // are skipped without advancing k, and clearing just one of the two lists would pair calls
    // with the wrong vertices.
    size_t k = 0;
    for (const FakeCall &c : d.Calls) {
        if (c.Name != "draw") continue;
        const std::vector<uint8_t> &bytes = d.DrawnVertices[k++];
        const ShapeVertex *v = (const ShapeVertex *)bytes.data();
        size_t n = bytes.size() / sizeof(ShapeVertex);
        if (c.A == D3DPT_POINTLIST) {
            for (size_t i = 0; i < n; i++) px.insert({(int)v[i].X, (int)v[i].Y});
        } else if (c.A == D3DPT_LINELIST) {
            // The right end is exclusive, and a row is counted even if it covers no pixel, so an
            // empty row also upsets the check that each row is drawn once.
            for (size_t i = 0; i + 1 < n; i += 2, ++*rowDraws)
                for (int x = (int)v[i].X; x < (int)v[i + 1].X; x++) px.insert({x, (int)v[i].Y});
        }
    }
    return px;
}

// The oval as its stepping rule reads, one step at a time, with every point and row cut to the
// clip rectangle.
std::set<std::pair<int, int>> ReferenceOval(int cx, int cy, long long a, long long b, int fill, const int *clip)
{
    std::set<std::pair<int, int>> px;
    auto put = [&](long long x, long long y) {
        if (x >= clip[0] && x < clip[2] && y >= clip[1] && y < clip[3]) px.insert({(int)x, (int)y});
    };
    auto row = [&](long long y, long long l, long long r) {
        for (long long x = l; x <= r; x++) put(x, y);
    };
    auto plot = [&](long long x, long long y) {
        if (fill) {
            row(cy + y, cx - x, cx + x);
            row(cy - y, cx - x, cx + x);
        } else {
            put(cx + x, cy + y), put(cx - x, cy + y), put(cx + x, cy - y), put(cx - x, cy - y);
        }
    };
    // K is the larger radius squared over the smaller, and acc grows by the smaller radius until
    // it reaches K, when the slower axis moves one pixel. For radii 37 and 90, K is 8100 / 37 =
    // 218: the sixth addition gives 222, x drops by one and 4 is carried over. With equal radii K
    // equals the radius, so every addition moves.
    long long x = a, y = 0, acc = 0, d = 3 - 2 * a, e = 3 - 4 * a, K = a < b ? b * b / a : a * a / b;
    auto step = [&]() {
        // Set exactly when x or y changed, so a step that only updates the error terms plots
        // nothing.
        int mark = 0;
        if (a < b) {
            if (d < 0) {
                y++, d += 2 + 4 * y, e += 4 * y, mark = 1;
            } else if (e < 0) {
                acc += a;
                if (acc >= K) x--, acc -= K;
                y++;
                long long t = 4 * (y - x);
                d += 2 + t, e += 2 + t, mark = 1;
            } else {
                acc += a;
                if (acc >= K) mark = 1, x--, acc -= K;
                d -= 4 * x, e += 2 - 4 * x;
            }
        } else if (d < 0) {
            acc += b;
            if (acc >= K) mark = 1, y++, acc -= K;
            d += 2 + 4 * y, e += 4 * y;
        } else {
            x--;
            if (e < 0) {
                acc += b;
                if (acc >= K) y++, acc -= K;
                long long t = 4 * (y - x);
                d += 2 + t, e += 2 + t;
            } else {
                d -= 4 * x, e += 2 - 4 * x;
            }
            mark = 1;
        }
        return mark;
    };
    if (fill) row(cy, cx - a, cx + a);
    else put(cx + a, cy), put(cx - a, cy);
    int mark = step();
    // x falls by at most one a step, so the loop ends at 0. That last position is left to the code
    // below, where the outline needs only its top and bottom points.
    while (x > 0) {
        if (mark) plot(x, y);
        mark = step();
    }
    if (fill) row(cy - y, cx - x, cx + x), row(cy + y, cx - x, cx + x);
    else put(cx + x, cy - y), put(cx - x, cy + y);
    return px;
}

// Declared ahead of its definition because the table of giant ovals below already calls it.
std::set<std::pair<int, int>> MemberCircle(int cx, int cy, long long r, int fill, const int *clip);

TEST_F(ShapeStreamTest, OvalsOfAnyShapeDrawTheSteppedPixelsAndGiantOnesOnlyTheirVisibleRows)
{
    ASSERT_EQ(0, StartOnBackScreenClipped());
    int *clip = DrawStateBlock.Soft.ClipRect;
    struct Case {
        int Cx, Cy, Rx, Ry;
    } stepped[] = {{100, 80, 1, 300}, {100, 80, 300, 1}, {30, 140, 2, 150}, {190, 20, 150, 2},
                   {100, 80, 37, 90}, {100, 80, -90, 37}, {15, 80, 60, 60},  {100, 80, 5, 3}};
    for (const Case &c : stepped)
        for (int fill = 0; fill < 2; fill++) {
            Device.Calls.clear();
            Device.DrawnVertices.clear();
            // The recording is read without a flush, so an oval must have issued all its points
            // and rows by the time it returns. The radius of -90 among the cases counts as 90,
            // hence the absolute values given to the model.
            ASSERT_EQ(0, G_D3D_RenderOval(c.Cx, c.Cy, c.Rx, c.Ry, 0xFFFF, fill));
            int rows = 0;
            std::set<std::pair<int, int>> got = DrawnPixels(Device, &rows);
            std::set<std::pair<int, int>> want = ReferenceOval(c.Cx, c.Cy, llabs(c.Rx), llabs(c.Ry), fill, clip);
            EXPECT_EQ(want, got) << c.Rx << " x " << c.Ry << (fill ? " filled" : " outline");
            if (fill) {
                // A row drawn twice would vanish in the pixel set, so the number of rows drawn is
                // compared with the number of different y values.
                std::set<int> distinct;
                for (const auto &p : got) distinct.insert(p.second);
                EXPECT_EQ((int)distinct.size(), rows) << c.Rx << " x " << c.Ry << ": each row once";
            }
        }
    // Radii whose stepping would run for hours: only the clip's rows are drawn, each once.
    auto band = [&](int y0, int y1, int x0, int x1) {
        // Both ends are inclusive here, unlike the clip: 10 to 149 covers every clip row.
        std::set<std::pair<int, int>> s;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) s.insert({x, y});
        return s;
    };
    struct Giant {
        const char *Name;
        int Cx, Cy, Rx, Ry, Fill;
        std::set<std::pair<int, int>> Want;
    } giants[] = {
        {"a thin tall oval, stepped", 100, 80, 1, 40000, 1, band(10, 149, 99, 101)},
        {"a thin tall oval", 100, 80, 1, 1000000000, 1, band(10, 149, 99, 101)},
        {"its outline", 100, 80, 1, 1000000000, 0, [&] {
             auto s = band(10, 149, 99, 99);
             for (const auto &p : band(10, 149, 101, 101)) s.insert(p);
             return s;
         }()},
        {"a thin wide oval", 100, 80, 1000000000, 1, 1, [&] {
             auto s = band(80, 80, 10, 199);
             s.insert({100, 79}), s.insert({100, 81});
             return s;
         }()},
        // Equal radii step as the circle of that radius does.
        {"the top of a huge round oval", 100, 1000000100, 1000000000, 1000000000, 1,
         MemberCircle(100, 1000000100, 1000000000, 1, clip)},
    };
    for (const Giant &g : giants) {
        Device.Calls.clear();
        Device.DrawnVertices.clear();
        ASSERT_EQ(0, G_D3D_RenderOval(g.Cx, g.Cy, g.Rx, g.Ry, 0xFFFF, g.Fill)) << g.Name;
        int rows = 0;
        EXPECT_EQ(g.Want, DrawnPixels(Device, &rows)) << g.Name;
        if (g.Fill) {
            // The clip has 150 - 10 = 140 rows, so a higher count means rows were repeated or
            // drawn outside it.
            EXPECT_LE(rows, 140) << g.Name;
        }
    }
}

// The circle as its stepping rule reads, one step at a time, with every point and row cut to
// the clip rectangle.
std::set<std::pair<int, int>> ReferenceCircle(int cx, int cy, long long r, int fill, const int *clip)
{
    std::set<std::pair<int, int>> px;
    // Rows already drawn; the first width wins and later requests for the same y are ignored.
    std::set<long long> done;
    auto put = [&](long long x, long long y) {
        if (x >= clip[0] && x < clip[2] && y >= clip[1] && y < clip[3]) px.insert({(int)x, (int)y});
    };
    auto row = [&](long long y, long long l, long long rt) {
        if (y < clip[1] || y >= clip[3] || rt < clip[0] || l >= clip[2] || !done.insert(y).second) return;
        for (long long x = l; x <= rt; x++) put(x, y);
    };
    // Walks one eighth of the circle and mirrors it. Radius 5 starts with d = -7 and gives
    // half-widths 5, 5, 5, 4, 3 and 2 for rows 0 to 5 from the centre. Radius 0 gives the centre
    // pixel alone, whereas ovals refuse a zero radius.
    for (long long x = 0, y = r, d = 3 - 2 * r; x <= y; x++) {
        if (fill) {
            row(cy + x, cx - y, cx + y), row(cy - x, cx - y, cx + y);
            // The rows at distance y wait until y is about to shrink, because only then has x
            // reached its widest for them.
            if (d >= 0) row(cy + y, cx - x, cx + x), row(cy - y, cx - x, cx + x);
        } else if (x == 0) {
            put(cx + r, cy), put(cx - r, cy), put(cx, cy + r), put(cx, cy - r);
        } else {
            put(cx + x, cy + y), put(cx - x, cy + y), put(cx + x, cy - y), put(cx - x, cy - y);
            put(cx + y, cy + x), put(cx - y, cy + x), put(cx + y, cy - x), put(cx - y, cy - x);
        }
        // The new d uses y before it is decremented, so the order within this statement matters.
        if (d < 0) d += 4 * x + 6;
        else d += 4 * (x - y) + 10, y--;
    }
    return px;
}

std::set<std::pair<int, int>> MemberCircle(int cx, int cy, long long r, int fill, const int *clip)
{
    std::set<std::pair<int, int>> px;
    for (int y = clip[1]; y < clip[3]; y++)
        for (int x = clip[0]; x < clip[2]; x++) {
            // Widened before subtracting: with the centre at 150 - INT_MAX, column 199 is INT_MAX
            // + 49 away, which an int cannot hold.
            long long a = llabs((long long)x - cx), b = llabs((long long)y - cy);
            bool in = fill ? InCircleFill(a, b, r) : OnCircleOutline(a, b, r);
            if (in) px.insert({x, y});
        }
    return px;
}

TEST_F(ShapeStreamTest, CirclesOfAnyRadiusDrawTheSteppedPixelsAndGiantOnesOnlyTheirVisibleRows)
{
    ASSERT_EQ(0, StartOnBackScreenClipped());
    int *clip = DrawStateBlock.Soft.ClipRect;
    // Centres may lie well outside the clip while an arc still crosses it: (-600, 80) with radius
    // 700 reaches x = 100, and (100, 900) with radius 830 has its top at y = 70.
    struct Case {
        int Cx, Cy, R;
    } cases[] = {
        // Stepped through by the model.
        {100, 80, 0}, {100, 80, 1}, {100, 80, 5}, {15, 20, 40}, {190, 145, 70}, {100, -100, 220},
        {-600, 80, 700}, {100, 900, 830},
        // By membership: centre inside the clip, far above it, far to its left, far up and left.
        {100, 80, 1000000}, {100, 80, 1000000000}, {100, 80, INT_MAX},
        {100, 100 - 1000000000, 1000000000}, {100, 100 - INT_MAX, INT_MAX},
        {150 - 1000000000, 80, 1000000000}, {150 - INT_MAX, 30, INT_MAX},
        {-50000, 120 - 1000000000, 1000000000}, {-2000000, 120 - INT_MAX, INT_MAX},
    };
    for (const Case &c : cases)
        for (int fill = 0; fill < 2; fill++) {
            Device.Calls.clear();
            Device.DrawnVertices.clear();
            ASSERT_EQ(0, G_D3D_DrawCircle(c.Cx, c.Cy, c.R, 0xFFFF, fill)) << c.R;
            int rows = 0;
            std::set<std::pair<int, int>> got = DrawnPixels(Device, &rows);
            // The model's work grows with the radius, while the membership test costs one check
            // per clip pixel whatever the radius, so the huge circles use the latter.
            std::set<std::pair<int, int>> want =
                c.R <= 2000 ? ReferenceCircle(c.Cx, c.Cy, c.R, fill, clip) : MemberCircle(c.Cx, c.Cy, c.R, fill, clip);
            EXPECT_EQ(want, got) << "(" << c.Cx << ", " << c.Cy << ") radius " << c.R << (fill ? " filled" : " outline");
            if (fill) {
                std::set<int> distinct;
                for (const auto &p : got) distinct.insert(p.second);
                EXPECT_EQ((int)distinct.size(), rows) << c.R << ": each row once";
            }
        }
}

}  // namespace
