// Reading the draw screen through the public calls: pixel values at the corners, rectangles
// saved as BMP files, the palette calls on a screen without a palette, device contexts and memory
// placement.
#include "support/screen_fixture.h"
#include "support/engine_internal.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/draw_state.h"
#include "memimg/memimg.h"
#include "../support/bmp_writer.h"
#include "../support/paletted_image.h"
#include <stdio.h>
#include <vector>

namespace {
const DWORD White565 = 0xFFFF;
const DWORD Red565 = 0xF800;
const DWORD Blue565 = 0x001F;

// The scene: red everywhere, a white box at (10, 10)-(20, 15) and a blue column at x = 30.
void DrawScene(IDirectDrawSurface7 *back)
{
    FillSurface(back, NULL, Red565);
    RECT box = {10, 10, 20, 15};
    FillSurface(back, &box, White565);
    RECT column = {30, 0, 31, 480};
    FillSurface(back, &column, Blue565);
}
uint32_t SceneAsSaved(int x, int y)
{
    if (x >= 10 && x < 20 && y >= 10 && y < 15) return 0xF8FCF8;  // 5-6-5 white widened
    if (x == 30) return 0x0000F8;
    return 0xF80000;
}
uint32_t RedRisingBlueFalling(int i) { return ((uint32_t)(i * 8 & 0xFF) << 16) | (uint32_t)(255 - i); }
uint32_t SceneFrom5(int x, int y) { return SceneAsSaved(x + 5, y + 5); }
}  // namespace

TEST_F(ScreenTest, ReadsAreRefusedBeforeStart)
{
    EXPECT_EQ(-1, GetScreenPixel(0, 0));
    EXPECT_EQ(-1, SaveScreenRectBmp(0, 0, 1, 1, "none.bmp"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("none.bmp"));
    EXPECT_EQ(-1, IsScreenInVideoMemory(DRAW_SCREEN_FRONT));
    EXPECT_EQ(nullptr, GetDrawTargetDC());
}

TEST_F(ScreenTest, ScreenPixelsAtTheCornersAndOutside)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    IDirectDrawSurface7 *back = GetBackSurface();
    FillSurface(back, NULL, 0);
    struct Corner {
        int x, y;
        DWORD value;
    } corners[] = {{0, 0, Red565}, {639, 0, Blue565}, {0, 479, White565}, {639, 479, 0x07E0}};
    for (const Corner &c : corners) {
        RECT r = {c.x, c.y, c.x + 1, c.y + 1};
        FillSurface(back, &r, c.value);
    }
    for (const Corner &c : corners) EXPECT_EQ((int)c.value, GetScreenPixel(c.x, c.y)) << c.x << "," << c.y;
    const int outside[][2] = {{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {100000, 5}};
    for (const auto &p : outside) EXPECT_EQ(-1, GetScreenPixel(p[0], p[1])) << p[0] << "," << p[1];
}

TEST_F(ScreenTest, MemoryImageScreensAnswerInTheRequestedFormat)
{
    SetUseMemImgScreen(1);
    ASSERT_TRUE(StartWindowed(640, 480, 32));
    ASSERT_EQ(1, ScreenSurfaces.MemImgsMade);
    FillRawMemImg(&ScreenSurfaces.BackMemImg, nullptr, 0x00123456);
    int rect[4] = {639, 479, 640, 480};
    FillRawMemImg(&ScreenSurfaces.BackMemImg, rect, 0x00FF8000);
    // The same value PackColor gives for the colour on this screen.
    EXPECT_EQ(PackColor(0x12, 0x34, 0x56), GetScreenPixel(0, 0));
    EXPECT_EQ(PackColor(0xFF, 0x80, 0x00), GetScreenPixel(639, 479));
    // Saved from the memory image: its 32-bit bytes as they are.
    ASSERT_EQ(0, SaveScreenRectBmp(638, 478, 640, 480, "corner.bmp"));
    std::vector<uint8_t> b = ReadBytes("corner.bmp");
    ASSERT_EQ(54u + 2 * 8, b.size());
    EXPECT_EQ(0x56, b[54]);      // bottom-left pixel of the rectangle: (638, 479)
    EXPECT_EQ(0x00, b[54 + 3]);  // (639, 479): blue 0x00, green 0x80, red 0xFF
    EXPECT_EQ(0x80, b[54 + 4]);
    EXPECT_EQ(0xFF, b[54 + 5]);
}

TEST_F(ScreenTest, ASavedRectangleHoldsTheDrawnScene)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    DrawScene(GetBackSurface());
    ASSERT_EQ(0, SaveScreenRectBmp(5, 5, 45, 25, "scene.bmp"));
    ASSERT_TRUE(WriteBmp24("expected.bmp", 40, 20, SceneFrom5));
    std::vector<uint8_t> saved = ReadBytes("scene.bmp"), expected = ReadBytes("expected.bmp");
    ASSERT_EQ(54u + 20 * 120, saved.size());
    ASSERT_EQ(expected.size(), saved.size());
    // The header fields BMP writers are free to fill (image size, resolution) are left out.
    for (size_t i = 54; i < saved.size(); i++) ASSERT_EQ(expected[i], saved[i]) << "byte " << i;

    // A rectangle partly outside the clip is saved clipped; one wholly outside writes nothing.
    SetDrawClipRect(10, 10, 100, 100);
    ASSERT_EQ(0, SaveScreenRectBmp(0, 0, 13, 12, "clipped.bmp"));
    std::vector<uint8_t> clipped = ReadBytes("clipped.bmp");
    ASSERT_EQ(54u + 2 * 12, clipped.size());
    EXPECT_EQ(248, clipped[54]);
    EXPECT_EQ(252, clipped[55]);
    EXPECT_EQ(248, clipped[56]);
    EXPECT_EQ(-1, SaveScreenRectBmp(200, 200, 300, 300, "outside.bmp"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("outside.bmp"));
    // The same name again: the old file is replaced.
    ASSERT_EQ(0, SaveScreenRectBmp(10, 10, 11, 11, "scene.bmp"));
    EXPECT_EQ(58u, ReadBytes("scene.bmp").size());
}

TEST_F(ScreenTest, APalettisedGraphIsSavedWithItsOwnPalette)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    GraphImage image;
    unsigned char pixels[8];
    MakePalettedImage(&image, pixels, RedRisingBlueFalling);
    SetGraphsInSystemMemory(1);
    SetDrawValidGraphs(1);
    int graph = MakeGraphFromImage(&image, nullptr, 0, 0, 0);
    ASSERT_NE(-1, graph);
    if (SelectDrawScreen(graph) != 0) GTEST_SKIP() << "a palettised graph is not a draw screen here";
    int r, g, b;
    if (GetGraphPalette(graph, 3, &r, &g, &b) != 0) GTEST_SKIP() << "the graph is not palettised here";
    ASSERT_EQ(0, SaveScreenRectBmp(0, 0, 4, 2, "graph.bmp"));
    std::vector<uint8_t> saved = ReadBytes("graph.bmp");
    ASSERT_EQ(1078u + 2 * 4, saved.size());
    EXPECT_EQ(8, saved[28]);
    // Entry 3 from the graph's palette (blue, green, red), not the screen's.
    EXPECT_EQ(b, saved[54 + 3 * 4]);
    EXPECT_EQ(g, saved[54 + 3 * 4 + 1]);
    EXPECT_EQ(r, saved[54 + 3 * 4 + 2]);
    EXPECT_NEAR(24, r, 8) << "entry 3 is red 24, blue 252 before 5-6-5";
    EXPECT_GE(b, 244);
    EXPECT_EQ(4, saved[1078]);  // bottom row first: indexes 4..7
    EXPECT_EQ(0, saved[1082]);
    // The pixel read gives the palette's colour in the screen format.
    int pixel = GetScreenPixel(3, 0);
    EXPECT_EQ(PackColor(r, g, b), pixel);
}

TEST_F(ScreenTest, PaletteCallsWithoutAnEightBitScreen)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    int r = -5, g = -5, b = -5;
    EXPECT_EQ(0, SetScreenPaletteEntry(3, 300, 0, 0));
    EXPECT_EQ(0, ApplyScreenPalette());
    EXPECT_EQ(0, GetScreenPaletteEntry(3, &r, &g, &b));
    EXPECT_EQ(-5, r) << "nothing is written without a palette";
    EXPECT_EQ(-1, GetScreenPaletteEntry(256, &r, &g, &b));
    EXPECT_EQ(-1, GetScreenPaletteEntry(-1, &r, &g, &b));
    std::vector<uint32_t> palette(256, 0x102030);
    ASSERT_TRUE(WriteBmp8("pal.bmp", 1, 1, palette, {0}));
    EXPECT_EQ(-1, LoadScreenPaletteBmpRange("pal.bmp", 250, 10, 0));
    EXPECT_EQ(-1, LoadScreenPaletteBmp("pal.bmp"));
}

TEST_F(ScreenTest, DeviceContextsAndMemoryPlacement)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    EXPECT_EQ(1, IsScreenInVideoMemory(DRAW_SCREEN_FRONT));
    EXPECT_EQ(0, IsScreenInVideoMemory(DRAW_SCREEN_WORK));
    EXPECT_EQ(1, IsScreenInVideoMemory(DRAW_SCREEN_BACK));
    EXPECT_EQ(-1, IsScreenInVideoMemory(0x7FFF0000));
    EXPECT_EQ(GetBackSurface(), GetDrawTargetSurface());
    EXPECT_EQ(0, IsDrawTargetWindowPrimary());
    HDC dc = GetDrawTargetDC();
    ASSERT_NE(nullptr, dc);
    RECT r = {0, 0, 4, 4};
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EXPECT_EQ(0, ReleaseDrawTargetDC(dc));
    EXPECT_EQ((int)Blue565, GetScreenPixel(1, 1));
    SelectDrawScreen(DRAW_SCREEN_FRONT);
    EXPECT_EQ(1, IsDrawTargetWindowPrimary());
    EXPECT_EQ(GetPrimarySurface(), GetDrawTargetSurface());
}
