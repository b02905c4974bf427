// Drawing an image or an image file in one call: PutGraphImage copies straight into the back
// screen (no blending, clipped) or draws through a graph made for the moment on any other draw
// screen; PutGraphFile loads, draws and releases. Both screen kinds.
#include "support/draw_fixture.h"

#include <string.h>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"

namespace {

uint16_t At(const std::vector<uint16_t> &p, int x, int y) { return p[(size_t)y * 640 + x]; }
uint16_t To565(uint32_t c) { return (uint16_t)(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F)); }

// 3 x 2 colours exact in 5-6-5, black (the key colour) among them.
const uint32_t Colours[2][3] = {{0xF80000, 0x00FC00, 0x0000F8}, {0x000000, 0xF8FCF8, 0x808080}};
uint32_t Colour(int x, int y) { return Colours[y][x]; }
const uint32_t Background = 0x4080C0;

struct PutImageTest : DrawTest, ::testing::WithParamInterface<int> {
    uint32_t Pixels[6];
    GraphImage Image;

    void StartScreens()
    {
        ASSERT_TRUE(Start(GetParam()));
        if (!GetParam()) {
            // The colours are exact on the 2-D back end's 5-6-5 surfaces, not in the device's
            // 1-5-5-5 textures: Direct3D, which the surfaces start with, is switched off.
            SetNotUseD3D(1);
            SetUseMemImgScreen(0);
        }
        memset(&Image, 0, sizeof(Image));
        SetXrgb8888ColorFormat(&Image.ColorFormat);
        for (int i = 0; i < 6; i++) Pixels[i] = Colour(i % 3, i / 3);
        Image.Width = 3;
        Image.Height = 2;
        Image.Pitch = 12;
        Image.Pixels = Pixels;
        ASSERT_EQ(0, PutBox(0, 0, 640, 480, PackColor(0x40, 0x80, 0xC0), 1));
    }
};

}  // namespace

TEST_P(PutImageTest, ImageGoesStraightIntoTheBackScreenClipped)
{
    StartScreens();
    int graphs = CountGraphs();
    // A blend mode does not touch the straight copy, and black is copied like any colour.
    ASSERT_EQ(0, SetBlendMode(1, 64));
    EXPECT_EQ(0, PutGraphImage(100, 50, &Image));
    EXPECT_EQ(0, PutGraphImage(-1, -1, &Image));
    EXPECT_EQ(0, PutGraphImage(638, 479, &Image));
    SetBlendMode(0, 255);
    EXPECT_EQ(graphs, CountGraphs());
    std::vector<uint16_t> back = ReadBackScreen();
    ASSERT_EQ(640u * 480u, back.size());
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(To565(Colour(x, y)), At(back, 100 + x, 50 + y)) << x << "," << y;
    EXPECT_EQ(To565(Background), At(back, 103, 50));
    EXPECT_EQ(To565(Colour(1, 1)), At(back, 0, 0));
    EXPECT_EQ(To565(Colour(2, 1)), At(back, 1, 0));
    EXPECT_EQ(To565(Colour(0, 0)), At(back, 638, 479));
    EXPECT_EQ(To565(Colour(1, 0)), At(back, 639, 479));
    EXPECT_EQ(To565(Background), At(back, 637, 479));
}

TEST_P(PutImageTest, OnADrawableGraphTheImageIsDrawnThroughATemporaryGraph)
{
    StartScreens();
    int target = CreateDrawableGraph(8, 8);
    ASSERT_NE(-1, target);
    ASSERT_EQ(0, SelectDrawScreen(target));
    int graphs = CountGraphs();
    EXPECT_EQ(0, PutGraphImage(2, 3, &Image));
    EXPECT_EQ(graphs, CountGraphs());
    ASSERT_EQ(0, SelectDrawScreen(-2));
    GraphImage view;
    memset(&view, 0, sizeof(view));
    const ImageColorFormat *format = nullptr;
    ASSERT_EQ(0, LockGraphPixels(target, &view.Pitch, &view.Pixels, &format));
    view.ColorFormat = *format;
    view.Width = view.Height = 8;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(Colour(x, y), ReadGraphImagePixel(&view, 2 + x, 3 + y) & 0xFFFFFF) << x << "," << y;
    UnlockGraphPixels(target);
}

TEST_P(PutImageTest, FilesAreLoadedDrawnAndReleased)
{
    StartScreens();
    ASSERT_TRUE(WriteBmp24("pic.bmp", 3, 2, Colour));
    int graphs = CountGraphs();
    EXPECT_EQ(0, PutGraphFile(20, 30, "pic.bmp", 0));
    EXPECT_EQ(0, PutGraphFile(40, 30, "pic.bmp", 1));
    EXPECT_EQ(-1, PutGraphFile(60, 30, "missing.bmp", 0));
    EXPECT_EQ(graphs, CountGraphs());
    std::vector<uint16_t> back = ReadBackScreen();
    ASSERT_EQ(640u * 480u, back.size());
    EXPECT_EQ(To565(Colour(2, 0)), At(back, 22, 30));
    EXPECT_EQ(To565(Colour(0, 1)), At(back, 20, 31));      // black drawn without transparency
    EXPECT_EQ(To565(Colour(2, 1)), At(back, 42, 31));
    EXPECT_EQ(To565(Background), At(back, 40, 31));        // and skipped with it
    EXPECT_EQ(To565(Background), At(back, 60, 30));
}

INSTANTIATE_TEST_SUITE_P(Screens, PutImageTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param ? "MemoryImage" : "DirectDraw";
                         });
