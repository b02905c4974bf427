// Software draws on DirectDraw surfaces of a display whose pixel layout the renderer must convert.
// The engine is told that the display is RGB555: from then on it reads and writes the surfaces'
// 16-bit pixels as 5-5-5 values, as on such a display, and every draw must leave 5-5-5 values.
#include "support/draw_fixture.h"

#include <math.h>
#include <string.h>

#include "support/engine_internal.h"
#include "ddraw/display_state.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/shapes.h"

namespace {

uint16_t At(const std::vector<uint16_t> &p, int x, int y) { return p[(size_t)y * 640 + x]; }

uint16_t Rgb555(int r, int g, int b) { return (uint16_t)((r << 10) | (g << 5) | b); }

// A flat colour tinted on an RGB555 display: the renderer works in 5-6-5 (red and green move up
// one bit, the new lowest green bit repeats the old one), multiplies each channel at its own width
// by the tint's byte / 256, and the result goes back to 5-5-5 (green's lowest bit dropped).
uint16_t Tinted555(uint16_t colour, int tr, int tg, int tb)
{
    int r = (colour >> 10) & 31, g5 = (colour >> 5) & 31, b = colour & 31;
    int g6 = (g5 << 1) | (g5 & 1);
    r = r * tr / 256;
    g6 = g6 * tg / 256;
    b = b * tb / 256;
    return Rgb555(r, g6 >> 1, b);
}

class ConvertingDisplayTest : public DrawTest {
protected:
    // DirectDraw surfaces without Direct3D (every draw is the software renderer's) with the
    // display taken as RGB555.
    bool StartRgb555()
    {
        if (!Start(0)) return false;
        ApiLockScope lock;
        SetUseTextureGraphsUnlocked(0);
        if (IsMemImgScreenActiveUnlocked() || GetScreenColorFormatUnlocked()->ColorBitDepth != 16) return false;
        Saved = *GetScreenPixelFormatUnlocked();
        DDPIXELFORMAT pf = Saved;
        pf.dwRBitMask = 0x7C00;
        pf.dwGBitMask = 0x03E0;
        pf.dwBBitMask = 0x001F;
        SetDisplayPixelFormatUnlocked(&pf);
        Changed = true;
        EraseDrawScreenUnlocked();
        return true;
    }
    void TearDown() override
    {
        if (Changed) {
            ApiLockScope lock;
            SetDisplayPixelFormatUnlocked(&Saved);
        }
        DrawTest::TearDown();
    }
    DDPIXELFORMAT Saved;
    bool Changed = false;
};

// A DirectDraw-surface graph whose four quarters hold the given 5-5-5 values (top left, top
// right, bottom left, bottom right).
int MakeQuarterGraph(int width, int height, const uint16_t quarter[4])
{
    int graph = CreateDrawableGraphUnlocked(width, height);
    if (graph == -1) return -1;
    int pitch = 0;
    void *pixels = NULL;
    const ImageColorFormat *format = NULL;
    if (LockGraphPixelsUnlocked(graph, &pitch, &pixels, &format) < 0) return -1;
    EXPECT_EQ(0x7C00u, format->RedMask) << "the graph holds the display's layout";
    for (int y = 0; y < height; y++) {
        uint16_t *row = (uint16_t *)((char *)pixels + (size_t)y * pitch);
        for (int x = 0; x < width; x++) row[x] = quarter[(y >= height / 2) * 2 + (x >= width / 2)];
    }
    UnlockGraphPixelsUnlocked(graph);
    return graph;
}

TEST_F(ConvertingDisplayTest, StretchedAndRotatedGraphsKeepTheirColoursAtAnySize)
{
    if (!StartRgb555()) GTEST_SKIP() << "no 16-bit DirectDraw surfaces";
    const uint16_t quarter[4] = {Rgb555(31, 0, 0), Rgb555(0, 31, 0), Rgb555(0, 0, 31), Rgb555(20, 9, 27)};
    // Graphs that fit the screen-sized work surface and graphs larger than it in either direction
    // or both; each is drawn at about 70 x 50 pixels.
    struct Case {
        int Width, Height;
    } cases[] = {{64, 48}, {700, 500}, {600, 520}, {660, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        int graph;
        {
            ApiLockScope lock;
            graph = MakeQuarterGraph(c.Width, c.Height, quarter);
        }
        ASSERT_NE(-1, graph);
        double scale = 70.0 / c.Width;
        int w = (int)(c.Width * scale), h = (int)(c.Height * scale);
        {
            ApiLockScope lock;
            EraseDrawScreenUnlocked();
            ASSERT_EQ(0, PutGraphStretchUnlocked(100, 100, 100 + w, 100 + h, graph, 0));
            // Half a turn: the quarters change places.
            ASSERT_EQ(0, PutGraphRotateUnlocked(400, 300, scale, 3.14159265358979323846, graph, 0, 0));
        }
        std::vector<uint16_t> screen = ReadBackScreen();
        ASSERT_EQ(640u * 480u, screen.size());
        for (int q = 0; q < 4; q++) {
            int dx = q % 2 ? w * 3 / 4 : w / 4, dy = q / 2 ? h * 3 / 4 : h / 4;
            EXPECT_EQ(quarter[q], At(screen, 100 + dx, 100 + dy)) << "stretched, quarter " << q;
            EXPECT_EQ(quarter[3 - q], At(screen, 400 - w / 2 + dx, 300 - h / 2 + dy)) << "rotated, quarter " << q;
        }
        EXPECT_EQ(0, At(screen, 99, 99)) << "nothing outside the stretched rectangle";
        ApiLockScope lock;
        ReleaseGraphNoLogUnlocked(graph);
    }
}

TEST_F(ConvertingDisplayTest, TintedShapesAreTintedInTheDisplaysLayout)
{
    if (!StartRgb555()) GTEST_SKIP() << "no 16-bit DirectDraw surfaces";
    const uint16_t colour = Rgb555(25, 21, 17), ground = Rgb555(3, 30, 12);
    const int tr = 200, tg = 100, tb = 50;
    struct Shape {
        const char *Name;
        int (*Draw)(unsigned int colour);
        int X, Y;  // a pixel the shape covers
    } shapes[] = {
        {"box", [](unsigned int c) { return PutBoxUnlocked(100, 100, 140, 130, c, 1); }, 120, 115},
        {"triangle", [](unsigned int c) { return PutTriangleUnlocked(200, 100, 260, 100, 200, 160, c, 1); }, 210, 110},
        {"line", [](unsigned int c) { return PutLineUnlocked(300, 120, 360, 120, c); }, 330, 120},
        {"point", [](unsigned int c) { return PutPointUnlocked(400, 120, c); }, 400, 120},
        {"circle", [](unsigned int c) { return PutCircleUnlocked(500, 120, 20, c, 1); }, 500, 120},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.Name);
        {
            ApiLockScope lock;
            SetBrightnessUnlocked(255, 255, 255);
            PutBoxUnlocked(0, 0, 640, 480, ground, 1);
            SetBrightnessUnlocked(tr, tg, tb);
            ASSERT_EQ(0, s.Draw(colour));
            SetBrightnessUnlocked(255, 255, 255);
        }
        std::vector<uint16_t> screen = ReadBackScreen();
        ASSERT_EQ(640u * 480u, screen.size());
        EXPECT_EQ(Tinted555(colour, tr, tg, tb), At(screen, s.X, s.Y));
        EXPECT_EQ(ground, At(screen, 10, 10)) << "the ground keeps its value";
    }
}

}  // namespace
