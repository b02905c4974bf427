// Drawing rules that every screen model keeps alike, through the public calls with the window
// where the system puts it: a graph's key colour set after loading (also of a cut-out and after a
// reread) leaves that colour out of the next transparent draw; the two triangles of a quad or a
// turned sprite blend their shared diagonal once; texture coordinates beyond 0..1 draw nothing.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/screen_models.h"
#include "support/test_sandbox.h"

namespace {

const int Width = 640, Height = 480;

// The draw screen as 0x00RRGGBB values, row by row, read back through a saved BMP file.
struct Shot {
    std::vector<uint32_t> Pixels;
    uint32_t At(int x, int y) const { return Pixels[(size_t)y * Width + x]; }
};

bool TakeShot(Shot *shot)
{
    if (SaveScreenRectBmp(0, 0, Width, Height, "shot.bmp") != 0) return false;
    std::vector<uint8_t> b = ReadBytes("shot.bmp");
    if (b.size() < 54) return false;
    auto u32 = [&](size_t at) { return (uint32_t)b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; };
    uint32_t offset = u32(10);
    int w = (int)u32(18), h = (int)u32(22);
    int bits = b[28] | b[29] << 8;
    if (w != Width || (h != Height && h != -Height) || bits != 24) return false;
    size_t pitch = ((size_t)Width * 3 + 3) & ~(size_t)3;
    if (b.size() < offset + pitch * Height) return false;
    shot->Pixels.assign((size_t)Width * Height, 0);
    for (int y = 0; y < Height; y++) {
        const uint8_t *row = &b[offset + pitch * (size_t)(h > 0 ? Height - 1 - y : y)];
        for (int x = 0; x < Width; x++)
            shot->Pixels[(size_t)y * Width + x] = row[3 * x] | row[3 * x + 1] << 8 | (uint32_t)row[3 * x + 2] << 16;
    }
    return true;
}

// Colours as a 16-bit screen keeps them: the same within a step of every channel.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > 12 || d < -12) return false;
    }
    return true;
}

const uint32_t Grey = 0x808080;
int GreyPixel() { return PackColor(0x80, 0x80, 0x80); }

class ModelDrawRules : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzrules");
        ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
        // The rules are placed in the window's own pixels: the window must not sit at the
        // desktop's corner, where a placement by the desktop would go unseen.
        POINT origin = ClientOrigin();
        ASSERT_TRUE(origin.x != 0 || origin.y != 0) << "the client area starts at the desktop's corner";
        ASSERT_EQ(0, SelectDrawScreen(-2));
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    // Grey screen, draw(), the picture.
    Shot Draw(const std::function<void()> &draw)
    {
        SetBlendMode(0, 255);
        PutBoxFilled(0, 0, Width, Height, GreyPixel());
        draw();
        SetBlendMode(0, 255);
        Shot shot;
        EXPECT_TRUE(TakeShot(&shot));
        if (shot.Pixels.empty()) shot.Pixels.assign((size_t)Width * Height, 0);
        return shot;
    }
};

// ---------------------------------------------------------------- key colours

// A 32 x 32 picture: green left half, blue right half, a red square in the middle.
const uint32_t Green = 0x00FF00, Blue = 0x0000FF, Red = 0xFF0000;
uint32_t KeyPicture(int x, int y) { return x >= 12 && x < 20 && y >= 12 && y < 20 ? Red : x < 16 ? Green : Blue; }
// The same with a yellow square in the middle: the picture a reread brings.
uint32_t KeyPictureReread(int x, int y) { return x >= 12 && x < 20 && y >= 12 && y < 20 ? 0xFFFF00 : KeyPicture(x, y); }

// The middle 16 x 16 of the first picture: the cut-out's.
uint32_t KeyPictureMiddle(int x, int y) { return KeyPicture(x + 8, y + 8); }

// Whether the draw at (x0, y0) of a size x size picture left out the pixels of colour leftOut
// (they show the grey under them) and drew the others: "", or what is wrong.
std::string CheckKeyed(const Shot &shot, int x0, int y0, uint32_t (*picture)(int, int), uint32_t leftOut,
                       int size = 32)
{
    int wrong = 0;
    std::string first;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            uint32_t want = picture(x, y) == leftOut ? Grey : picture(x, y), got = shot.At(x0 + x, y0 + y);
            if (Near(want, got)) continue;
            if (wrong++ == 0) {
                char text[120];
                snprintf(text, sizeof text, "(%d, %d) is %06X, expected %06X", x, y, (unsigned)got, (unsigned)want);
                first = text;
            }
        }
    return wrong ? std::to_string(wrong) + " pixels wrong, first " + first : "";
}

TEST_P(ModelDrawRules, KeyColourSetAfterLoadingIsLeftOut)
{
    ASSERT_TRUE(WriteBmp24("keyed.bmp", 32, 32, KeyPicture));
    ASSERT_TRUE(WriteBmp24("reread.bmp", 32, 32, KeyPictureReread));
    int graph = ReadGraphFile("keyed.bmp");
    ASSERT_NE(-1, graph);
    int middle = CutOutGraph(8, 8, 16, 16, graph);
    ASSERT_NE(-1, middle);

    ASSERT_EQ(0, SetGraphKeyColor(graph, 0, 255, 0));
    Shot shot = Draw([&] {
        PutGraph(10, 10, graph, 1);
        PutGraph(60, 10, graph, 0);
        PutGraph(110, 10, middle, 1);
        PutGraphStretch(160, 10, 192, 42, graph, 1);
    });
    EXPECT_EQ("", CheckKeyed(shot, 10, 10, KeyPicture, Green)) << "green set as the key after loading";
    EXPECT_EQ("", CheckKeyed(shot, 60, 10, KeyPicture, 0xFFFFFFFF)) << "an opaque draw keeps green";
    EXPECT_EQ("", CheckKeyed(shot, 110, 10, KeyPictureMiddle, Green, 16)) << "the cut-out shares the key";
    EXPECT_EQ("", CheckKeyed(shot, 160, 10, KeyPicture, Green)) << "a stretched draw";

    // A second key: the old one is drawn again, the new one left out.
    ASSERT_EQ(0, SetGraphKeyColor(graph, 0, 0, 255));
    shot = Draw([&] {
        PutGraph(10, 10, graph, 1);
        PutGraph(110, 10, middle, 1);
    });
    EXPECT_EQ("", CheckKeyed(shot, 10, 10, KeyPicture, Blue)) << "blue as the second key";
    EXPECT_EQ("", CheckKeyed(shot, 110, 10, KeyPictureMiddle, Blue, 16)) << "the cut-out after the second key";

    // The graph keeps its key through a reread of another picture.
    ASSERT_EQ(0, SetGraphKeyColor(graph, 0, 255, 0));
    ASSERT_EQ(graph, RereadGraphFile("reread.bmp", graph, 0));
    shot = Draw([&] { PutGraph(10, 10, graph, 1); });
    EXPECT_EQ("", CheckKeyed(shot, 10, 10, KeyPictureReread, Green)) << "after the reread";
    // The key set after a reread holds too.
    ASSERT_EQ(0, SetGraphKeyColor(graph, 255, 255, 0));
    shot = Draw([&] { PutGraph(10, 10, graph, 1); });
    EXPECT_EQ("", CheckKeyed(shot, 10, 10, KeyPictureReread, 0xFFFF00)) << "yellow set after the reread";
}

// ---------------------------------------------------------------- shared diagonals

// A convex four-corner shape, corners in order around it.
struct Shape {
    double X[4], Y[4];
    // +1 inside by more than margin pixels, -1 outside by more than margin, 0 near an edge.
    int Side(double px, double py, double margin) const
    {
        double area = 0;
        for (int i = 0; i < 4; i++) area += X[i] * Y[(i + 1) % 4] - X[(i + 1) % 4] * Y[i];
        double sign = area > 0 ? 1 : -1, least = 1e300;
        for (int i = 0; i < 4; i++) {
            double ex = X[(i + 1) % 4] - X[i], ey = Y[(i + 1) % 4] - Y[i];
            double d = sign * (ex * (py - Y[i]) - ey * (px - X[i])) / sqrt(ex * ex + ey * ey);
            least = d < least ? d : least;
        }
        return least > margin ? 1 : least < -margin ? -1 : 0;
    }
};

struct SeamCase {
    const char *What;
    Shape Corners;                // where the draw lies, for the check
    std::function<void(int)> Put;  // draws the graph
};

// A turned sprite's corners: the graph's w x h scaled and turned about (cx, cy).
Shape Turned(double cx, double cy, double w, double h, double scale, double angle)
{
    Shape s;
    const double ox[4] = {-1, 1, 1, -1}, oy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++) {
        double x = ox[i] * w * scale / 2, y = oy[i] * h * scale / 2;
        s.X[i] = cx + x * cos(angle) - y * sin(angle);
        s.Y[i] = cy + x * sin(angle) + y * cos(angle);
    }
    return s;
}

Shape Corners(const double (&c)[8])
{
    Shape s;
    for (int i = 0; i < 4; i++) s.X[i] = c[2 * i], s.Y[i] = c[2 * i + 1];
    return s;
}

SeamCase QuadCase(const char *what, const double (&c)[8])
{
    return SeamCase{what, Corners(c), [c](int g) {
                        PutGraphQuad((int)c[0], (int)c[1], (int)c[2], (int)c[3], (int)c[4], (int)c[5], (int)c[6],
                                     (int)c[7], g, 0);
                    }};
}

TEST_P(ModelDrawRules, TranslucentQuadsBlendTheirDiagonalOnce)
{
    // A one-colour graph from a file: every pixel it covers once shows one colour.
    ASSERT_TRUE(WriteBmp24("plain.bmp", 16, 12, [](int, int) { return (uint32_t)0x2040D0; }));
    int graph = ReadGraphFile("plain.bmp");
    ASSERT_NE(-1, graph);
    const SeamCase cases[] = {
        QuadCase("an upright quad", {100, 80, 260, 80, 260, 200, 100, 200}),
        QuadCase("a tall narrow quad", {300, 40, 307, 40, 307, 440, 300, 440}),
        QuadCase("a wide flat quad", {20, 300, 620, 300, 620, 330, 20, 330}),
        QuadCase("a turned quad", {320, 60, 470, 140, 400, 270, 250, 190}),
        QuadCase("a square at 45 degrees", {200, 250, 300, 350, 200, 450, 100, 350}),
        QuadCase("a quad at -45 degrees", {400, 350, 500, 250, 600, 350, 500, 450}),
        {"a sprite turned by half a radian", Turned(320, 240, 16, 12, 4.0, 0.5),
         [](int g) { PutGraphRotate(320, 240, 4.0, 0.5, g, 0, 1); }},
        {"a mirrored sprite, not turned", Turned(320, 240, 16, 12, 6.0, 0.0),
         [](int g) { PutGraphRotate(320, 240, 6.0, 0.0, g, 0, 1); }},
        {"a large sprite turned by 2 radians", Turned(300, 260, 16, 12, 20.0, 2.0),
         [](int g) { PutGraphRotate(300, 260, 20.0, 2.0, g, 0, 1); }},
        {"a sprite turned without mirroring", Turned(320, 240, 16, 12, 4.0, 0.5),
         [](int g) { PutGraphRotate(320, 240, 4.0, 0.5, g, 0, 0); }},
    };
    struct Blend {
        const char *What;
        int Kind, Level;
    } blends[] = {{"alpha 128", 1, 128}, {"add 100", 2, 100}};
    for (const Blend &b : blends) {
        // The colour of a pixel drawn once: a box of the graph's colour under the same blend.
        Shot once = Draw([&] {
            SetBlendMode(b.Kind, b.Level);
            PutBoxFilled(0, 0, 8, 8, PackColor(0x20, 0x40, 0xD0));
        });
        uint32_t onceColour = once.At(4, 4);
        ASSERT_FALSE(Near(onceColour, Grey)) << b.What;
        for (const SeamCase &k : cases) {
            Shot shot = Draw([&] {
                SetBlendMode(b.Kind, b.Level);
                k.Put(graph);
            });
            int twice = 0, holes = 0, outside = 0, drawn = 0;
            for (int y = 0; y < Height; y++)
                for (int x = 0; x < Width; x++) {
                    uint32_t got = shot.At(x, y);
                    bool isGrey = Near(got, Grey), isOnce = Near(got, onceColour);
                    int side = k.Corners.Side(x + 0.5, y + 0.5, 1.5);
                    drawn += !isGrey;
                    if (!isGrey && !isOnce) twice++;
                    if (side > 0 && !isOnce) holes++;
                    if (side < 0 && !isGrey) outside++;
                }
            EXPECT_EQ(0, twice) << b.What << ", " << k.What << ": pixels blended more than once (" << drawn
                                << " drawn)";
            EXPECT_EQ(0, holes) << b.What << ", " << k.What << ": pixels inside not drawn once";
            EXPECT_EQ(0, outside) << b.What << ", " << k.What << ": pixels drawn outside";
        }
    }
}

// ---------------------------------------------------------------- texture coordinates

// A ground plane under the default camera with u and v from 0 to 4 across it (and a 2-D square
// of the same): only the part with u and v in 0..1 is drawn, in every model.
TEST_P(ModelDrawRules, TextureCoordinatesBeyondOneDrawNothing)
{
    ASSERT_TRUE(WriteBmp24("ground.bmp", 16, 16, [](int x, int y) { return (uint32_t)((x + y) % 2 ? 0xC03020 : 0xD04030); }));
    int graph = ReadGraphFile("ground.bmp");
    ASSERT_NE(-1, graph);
    ASSERT_EQ(0, SetDefaultCamera());

    struct Case {
        const char *What;
        bool Ground;
        float U0, U1, V0, V1;  // texture coordinates at the near-left and far-right corners
    } cases[] = {
        {"a square, u and v 0 to 4", false, 0, 4, 0, 4},
        {"a square, u -1 to 1, v 0 to 2", false, -1, 1, 0, 2},
        {"the ground, u and v 0 to 4", true, 0, 4, 0, 4},
        {"the ground, u 0 to 1, v -3 to 1", true, 0, 1, -3, 1},
    };
    for (const Case &k : cases) {
        // Corners in the order near-left, near-right, far-right, far-left (the square: top-left,
        // top-right, bottom-right, bottom-left) and where u, v in 0..1 ends on each side.
        const double x0 = 120, x1 = 520, z0 = -100, z1 = 700, groundY = 400;
        const double sx0 = 100, sx1 = 420, sy0 = 80, sy1 = 400;
        auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
        // The part of the coordinates' range that lies in 0..1, as fractions of the side.
        double ua = (0 - k.U0) / (k.U1 - k.U0), ub = (1 - k.U0) / (k.U1 - k.U0);
        double va = (0 - k.V0) / (k.V1 - k.V0), vb = (1 - k.V0) / (k.V1 - k.V0);
        Shape part;
        const double fu[4] = {ua, ub, ub, ua}, fv[4] = {va, va, vb, vb};
        GraphVertex2D square[6];
        GraphVertex3D ground[6];
        const float cu[4] = {k.U0, k.U1, k.U1, k.U0}, cv[4] = {k.V0, k.V0, k.V1, k.V1};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int j = 0; j < 6; j++) {
            int i = order[j];
            double fx = i == 1 || i == 2 ? 1 : 0, fy = i >= 2 ? 1 : 0;
            square[j] = GraphVertex2D{(float)lerp(sx0, sx1, fx), (float)lerp(sy0, sy1, fy), cu[i], cv[i], 255, 255, 255, 255};
            ground[j] = GraphVertex3D{(float)lerp(x0, x1, fx), (float)groundY, (float)lerp(z0, z1, fy), 255, 255, 255, 255,
                                      cu[i], cv[i]};
        }
        for (int i = 0; i < 4; i++) {
            if (!k.Ground) {
                part.X[i] = lerp(sx0, sx1, fu[i]);
                part.Y[i] = lerp(sy0, sy1, fv[i]);
                continue;
            }
            // The ground's part projected by the engine's own camera maths.
            Vector3 p = {(float)lerp(x0, x1, fu[i]), (float)groundY, (float)lerp(z0, z1, fv[i])};
            float px = 0, py = 0;
            ASSERT_EQ(0, ProjectToScreen(&p, &px, &py)) << k.What;
            part.X[i] = px, part.Y[i] = py;
        }
        int result = -5;
        Shot shot = Draw([&] {
            result = k.Ground ? PutGraphTriangles3D(ground, 2, graph, 0) : PutGraphTriangles(square, 2, graph, 0);
        });
        EXPECT_EQ(0, result) << k.What;
        int missing = 0, extra = 0, drawn = 0;
        for (int y = 0; y < Height; y++)
            for (int x = 0; x < Width; x++) {
                bool isDrawn = !Near(shot.At(x, y), Grey);
                int side = part.Side(x + 0.5, y + 0.5, 1.5);
                drawn += isDrawn;
                missing += side > 0 && !isDrawn;
                extra += side < 0 && isDrawn;
            }
        EXPECT_EQ(0, missing) << k.What << " (" << drawn << " drawn)";
        EXPECT_EQ(0, extra) << k.What << ": drawn where u or v lies outside 0..1 (" << drawn << " drawn)";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelDrawRules, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
