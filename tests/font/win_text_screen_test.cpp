// Text on the screens of a started engine: the same scenes drawn on memory-image screens and on
// DirectDraw surfaces, text on the front screen, the blend mask over text, and the default font
// and the on-screen log across a screen-mode switch.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/engine_internal.h"
#include "core/screen_log.h"
#include "core/startup.h"
#include "core/window_state.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "ddraw/screen_surfaces.h"
#include "engine_screen_fixture.h"
#include "font/font.h"
#include "graphics/draw_front.h"
#include "graphics/graph_create.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/mask.h"
#include "graphics/shapes.h"
#include "graphics/surface_2d.h"

namespace {

// Every pixel vector in these tests is packed row by row and indexed as y * ScreenW + x, so a full
// picture holds 640 * 480 = 307200 entries. The tests check that size before indexing, because a
// refused lock gives an empty vector.
const int ScreenW = 640, ScreenH = 480;

// The engine in a 640 x 480 x 16 window.
struct TextScreenTest : EngineScreenTest {
    // memImg 1 asks for memory-image screens, 0 for DirectDraw surfaces. The depth of 16 is what
    // lets the readers below treat each pixel as one uint16_t.
    bool Start(int memImg) { return StartScreen(ScreenW, ScreenH, 16, 1, memImg); }
};

// 16-bit pixels of a surface rectangle (empty when the lock is refused).
std::vector<uint16_t> ReadSurface(IDirectDrawSurface7 *surface, RECT r)
{
    std::vector<uint16_t> pixels;
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    // A lock with a rectangle returns a pointer to that rectangle's top-left pixel, so the rows
    // below count from 0 and not from r.top.
    if (!surface || FAILED(surface->Lock(&r, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return pixels;
    for (int y = 0; y < r.bottom - r.top; y++) {
        // lPitch is in bytes and may be larger than the row's pixels, hence the step through a
        // char pointer; only the rectangle's own pixels are copied, without the padding.
        const uint16_t *row = (const uint16_t *)((const char *)desc.lpSurface + y * desc.lPitch);
        pixels.insert(pixels.end(), row, row + (r.right - r.left));
    }
    surface->Unlock(&r);
    return pixels;
}

// The back screen as 16-bit pixels, from its memory image or its surface.
std::vector<uint16_t> ReadBack()
{
    ApiLockScope lock;
    // The started engine has one of the two screen models. Both branches give the same packed
    // layout, so pictures from either can be compared entry by entry.
    if (ScreenSurfaces.MemImgsMade) {
        const MEMIMG &m = ScreenSurfaces.BackMemImg;
        std::vector<uint16_t> pixels;
        for (int y = 0; y < m.Height; y++) {
            const uint16_t *row = (const uint16_t *)(m.Pixels + (size_t)y * m.Pitch);
            pixels.insert(pixels.end(), row, row + m.Width);
        }
        return pixels;
    }
    RECT all = {0, 0, ScreenW, ScreenH};
    return ReadSurface(ScreenSurfaces.Back, all);
}

// The window's client area on the display.
std::vector<uint16_t> ReadClientArea()
{
    ApiLockScope lock;
    POINT corner = {0, 0};
    // The primary surface covers the whole display, so the client corner (0, 0) has to become
    // display coordinates before it can place the rectangle to lock.
    ClientToScreen(WndSettings.MainWindow, &corner);
    RECT r = {corner.x, corner.y, corner.x + ScreenW, corner.y + ScreenH};
    return ReadSurface(ScreenSurfaces.Primary, r);
}

// Pixels of a band of rows that differ from the ground colour.
int LitInRows(const std::vector<uint16_t> &p, int top, int bottom, uint16_t ground)
{
    // Counts rows top to bottom - 1 over the full screen width. There is no bounds check: p must
    // hold at least bottom * ScreenW pixels, which the callers make sure of first.
    int n = 0;
    for (int y = top; y < bottom; y++)
        for (int x = 0; x < ScreenW; x++) n += p[(size_t)y * ScreenW + x] != ground;
    return n;
}

// Type and Edge go to font creation, BlendKind and BlendLevel to the blend mode set around the
// draw. A Scale above 0 picks the scaled call, anything else the plain one.
struct Scene {
    const char *Name;
    int Type, Edge;
    int BlendKind, BlendLevel;
    double Scale;  // 0: unscaled
    int Vertical;
    const char *Text;
};
// One row of 40 pixels (or a column for vertical text) per scene.
const Scene Scenes[] = {
    {"plain", 0, -1, BLEND_KIND_NONE, 255, 0, 0, "Text 漢字"},
    {"edged", 1, 2, BLEND_KIND_NONE, 255, 0, 0, "Edge 縁"},
    {"alpha half", 0, -1, BLEND_KIND_ALPHA, 128, 0, 0, "Half 半"},
    {"added", 1, -1, BLEND_KIND_ADD, 200, 0, 0, "Add 加"},
    {"anti-aliased", 3, 1, BLEND_KIND_NONE, 255, 0, 0, "Smooth 滑"},
    {"scaled", 0, -1, BLEND_KIND_NONE, 255, 1.5, 0, "Big 大"},
    {"vertical", 1, -1, BLEND_KIND_NONE, 255, 0, 1, "縦書き"},
};
const int SceneCount = sizeof(Scenes) / sizeof(Scenes[0]);
// The grey 66, 66, 66 that DrawScenes paints: 66 >> 3 = 8 for red and blue, 66 >> 2 = 16 for
// green, so 8 << 11 | 16 << 5 | 8 = 0x4208. Change both together, or every pixel counts as lit.
const uint16_t Ground = 0x4208;  // dark grey in 5-6-5

// Draws every scene on a grey back screen; each must report success.
void DrawScenes()
{
    ApiLockScope lock;
    EraseDrawScreenUnlocked();
    // Painted grey over the erased screen, so the blended scenes mix with a ground that is not
    // zero and dark pixels still differ from it.
    PutBoxFilledUnlocked(0, 0, ScreenW, ScreenH, PackColorUnlocked(66, 66, 66));
    for (int i = 0; i < SceneCount; i++) {
        const Scene &s = Scenes[i];
        int font = CreateFontToHandleUnlocked(NULL, 20, -1, s.Type, -1, s.Edge, 0, -1, -1);
        // A fatal assertion leaves only the function it stands in, and that function must return
        // void. A failure here ends the drawing, but the calling test goes on to compare what was
        // drawn.
        ASSERT_NE(-1, font) << s.Name;
        SetBlendModeUnlocked(s.BlendKind, s.BlendLevel);
        uint32_t yellow = (uint32_t)PackColorUnlocked(255, 240, 40), blue = (uint32_t)PackColorUnlocked(20, 40, 255);
        // Horizontal scene i starts 4 pixels into its band, so the scaled scene (i = 5) lies at y
        // = 204 in rows 200 to 239. The vertical text starts at y = 200 as well and is kept apart
        // by its column at x = 600.
        int x = s.Vertical ? 600 : 8, y = s.Vertical ? 200 : 4 + 40 * i;
        int result = s.Scale > 0 ? PutTextScaledWithFontUnlocked(x, y, s.Scale, s.Scale, s.Text, yellow, font, blue,
                                                                  s.Vertical)
                                 : PutTextWithFontUnlocked(x, y, s.Text, yellow, font, blue, s.Vertical);
        EXPECT_EQ(0, result) << s.Name;
        SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
        FreeFontHandleUnlocked(font);
    }
}

TEST_F(TextScreenTest, TextOnDirectDrawSurfacesMatchesMemoryImageScreens)
{
    ASSERT_TRUE(Start(1));
    DrawScenes();
    // A copy of the pixels, so the first picture is still there after Stop when the second engine
    // run has drawn its own.
    std::vector<uint16_t> memImg = ReadBack();
    Stop();
    ASSERT_TRUE(Start(0));
    // Makes sure the second run really draws on surfaces; otherwise the memory-image model would
    // be compared with itself and always match.
    ASSERT_FALSE(ScreenSurfaces.MemImgsMade);
    DrawScenes();
    std::vector<uint16_t> surfaces = ReadBack();
    ASSERT_EQ((size_t)ScreenW * ScreenH, memImg.size());
    ASSERT_EQ(memImg.size(), surfaces.size());
    // No scene reaches the top-left pixel (the texts start at x = 8), so it shows the bare ground
    // and confirms the constant before anything is counted against it.
    EXPECT_EQ(Ground, memImg[0]);
    for (int i = 0; i < SceneCount; i++) {
        const Scene &s = Scenes[i];
        int top = s.Vertical ? 200 : 40 * i, bottom = s.Vertical ? ScreenH : 40 * (i + 1);
        if (s.Vertical) {
            // The column is counted from x = 590, ten pixels left of where the text starts. Only
            // its presence is checked here; the comparison of the whole pictures at the end covers
            // its pixels.
            int lit = 0;
            for (int y = top; y < bottom; y++)
                for (int x = 590; x < ScreenW; x++) lit += surfaces[(size_t)y * ScreenW + x] != Ground;
            EXPECT_GT(lit, 40) << s.Name;
            continue;
        }
        // Two empty bands would also compare equal, so each scene must first have left something
        // on the screen.
        EXPECT_GT(LitInRows(surfaces, top, bottom, Ground), 40) << s.Name;
        int differ = 0;
        // Stops at column 590, because the vertical text shares rows 200 and below with the scaled
        // scene. Counting band by band lets a failure name its scene.
        for (int y = top; y < bottom; y++)
            for (int x = 0; x < 590; x++) differ += memImg[(size_t)y * ScreenW + x] != surfaces[(size_t)y * ScreenW + x];
        EXPECT_EQ(0, differ) << s.Name << ": pixels that differ between the screen models";
    }
    EXPECT_EQ(memImg, surfaces);
    // The draw state is as it was: brightness, clip.
    ApiLockScope lock;
    // The low 24 bits of the tint are the three colour channels, all full when no brightness
    // change is left behind; the top byte is left out of the check.
    EXPECT_EQ(0xFFFFFFu, DrawStateBlock.Soft.TintColor & 0xFFFFFF);
    RECT clip;
    QueryDrawClipRectUnlocked(&clip);
    RECT whole = {0, 0, ScreenW, ScreenH};
    EXPECT_TRUE(EqualRect(&whole, &clip));
}

TEST_F(TextScreenTest, TextOnSurfacesStaysInsideTheClip)
{
    ASSERT_TRUE(Start(0));
    {
        ApiLockScope lock;
        EraseDrawScreenUnlocked();
        // Left and top belong to the clip, right and bottom do not: columns 20 to 59 and rows 10
        // to 29, 800 pixels. The texts below start at (0, 0), outside it, and run on past its
        // right side.
        SetDrawClipRectUnlocked(20, 10, 60, 30);
        uint32_t white = (uint32_t)PackColorUnlocked(255, 255, 255);
        int font = CreateFontToHandleUnlocked(NULL, 32, -1, 1, -1, 2, 0, -1, -1);
        // The same text is drawn plain, blended and scaled, as these take different drawing paths.
        // Text and edge are both white, so a stray pixel of either shows up on the black screen.
        EXPECT_EQ(0, PutTextWithFontUnlocked(0, 0, "WWWWWW", white, font, white, 0));
        SetBlendModeUnlocked(BLEND_KIND_ALPHA, 200);
        EXPECT_EQ(0, PutTextWithFontUnlocked(0, 0, "WWWWWW", white, font, white, 0));
        SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
        EXPECT_EQ(0, PutTextScaledWithFontUnlocked(0, 0, 2.0, 2.0, "WWWWWW", white, font, white, 0));
        // A text wholly outside the clip locks nothing and draws nothing.
        EXPECT_EQ(-1, PutTextWithFontUnlocked(200, 200, "W", white, font, white, 0));
        SetDrawClipRectUnlocked(0, 0, ScreenW, ScreenH);
    }
    std::vector<uint16_t> p = ReadBack();
    ASSERT_EQ((size_t)ScreenW * ScreenH, p.size());
    int inside = 0, outside = 0;
    for (int y = 0; y < ScreenH; y++)
        for (int x = 0; x < ScreenW; x++) {
            bool in = x >= 20 && x < 60 && y >= 10 && y < 30;
            (in ? inside : outside) += p[(size_t)y * ScreenW + x] != 0;
        }
    // Without this, a draw that put nothing on the screen would pass the check for stray pixels.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(0, outside);
}

TEST_F(TextScreenTest, ScaledTextShowsOnlyItsOwnPartOfTheTextCache)
{
    // A long text leaves its glyphs in the font's text-cache surface; a short one drawn after it
    // must not bring them along.
    for (int memImg = 0; memImg < 2; memImg++) {
        ASSERT_TRUE(Start(memImg));
        int shortWidth = 0, height = 0;
        {
            ApiLockScope lock;
            uint32_t white = (uint32_t)PackColorUnlocked(255, 255, 255);
            int font = CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, -1, -1);
            EXPECT_EQ(0, PutTextScaledWithFontUnlocked(0, 100, 0.5, 0.5, "MMMMMMMMMMMMMMMMMMMM", white, font, 0, 0));
            // Takes the long text off the screen only. Its glyphs stay in the font's text-cache
            // surface, which is the state the next draw has to cope with.
            EraseDrawScreenUnlocked();
            EXPECT_EQ(0, PutTextScaledWithFontUnlocked(0, 0, 0.5, 0.5, "M", white, font, 0, 0));
            // Measured unscaled, while the text is drawn at 0.5; the check below halves both
            // sizes.
            shortWidth = MeasureTextWithFontUnlocked("M", -1, font, 0);
            height = FindFontRecordUnlocked(font)->CellHeight;
        }
        std::vector<uint16_t> p = ReadBack();
        ASSERT_EQ((size_t)ScreenW * ScreenH, p.size());
        int lit = 0, beyond = 0;
        for (int y = 0; y < ScreenH; y++)
            for (int x = 0; x < ScreenW; x++) {
                // One extra pixel each way allows for rounding: a width of 8 would accept columns
                // 0 to 4. Anything lit past that comes from more than the single M.
                if (!p[(size_t)y * ScreenW + x]) continue;
                (x < shortWidth / 2 + 1 && y < height / 2 + 1 ? lit : beyond)++;
            }
        EXPECT_GT(lit, 3) << "memImg " << memImg;
        EXPECT_EQ(0, beyond) << "memImg " << memImg;
        Stop();
    }
}

TEST_F(TextScreenTest, TextOnTheFrontScreenReachesTheDisplay)
{
    for (int memImg = 0; memImg < 2; memImg++) {
        ASSERT_TRUE(Start(memImg));
        {
            ApiLockScope lock;
            SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
            EraseDrawScreenUnlocked();
            // A present made the front image stale: the text goes over what the display shows.
            ScreenSurfaces.FrontMemImgStale = memImg;
            uint32_t white = (uint32_t)PackColorUnlocked(255, 255, 255);
            int font = CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, -1, -1);
            EXPECT_EQ(0, PutTextWithFontUnlocked(10, 10, "Front 前", white, font, 0, 0));
            // Drawing on the front screen must have brought the image up to date and dropped the
            // flag. With surfaces the flag was set to 0 above, so only the memory-image run tests
            // this.
            EXPECT_EQ(0, ScreenSurfaces.FrontMemImgStale);
        }
        // Read from the display itself, so text that reached only the front image would not count.
        std::vector<uint16_t> shown = ReadClientArea();
        ASSERT_EQ((size_t)ScreenW * ScreenH, shown.size()) << "memImg " << memImg;
        EXPECT_GT(LitInRows(shown, 10, 40, 0), 40) << "memImg " << memImg;
        // A 16-pixel font drawn at y = 10 ends well above row 40, so everything from there down
        // must still be black.
        EXPECT_EQ(0, LitInRows(shown, 40, ScreenH, 0)) << "memImg " << memImg;
        Stop();
    }
}

TEST_F(TextScreenTest, BlendMaskWeighsTextOnBothScreenModels)
{
    // The blend graph lines up with the text-cache surface the text is copied from: weight 0 over
    // its first 20 columns, full weight beyond, so every text loses its first 20 columns.
    for (int memImg = 0; memImg < 2; memImg++) {
        ASSERT_TRUE(Start(memImg));
        {
            ApiLockScope lock;
            EraseDrawScreenUnlocked();
            // Made as a 2-D graph even while Direct3D runs: texture graphs give no blend mask here.
            DrawStateBlock.Texture32BitSetting = 1;
            // The setting is kept and put back once the mask graph is made, so the rest of the run
            // works with the value it started with.
            int textures = DrawStateBlock.UseTextureGraphs;
            SetUseTextureGraphsUnlocked(0);
            SetGraphsInSystemMemoryUnlocked(1);
            int mask = CreateEmptyGraphExUnlocked(ScreenW, ScreenH, 1);  // no texture, also with Direct3D
            SetGraphsInSystemMemoryUnlocked(0);
            SetUseTextureGraphsUnlocked(textures);
            DrawStateBlock.Texture32BitSetting = 0;
            ASSERT_NE(-1, mask);
            SetBlendMaskGraphUnlocked(mask, 128, 255);
            MEMIMG *weights = GetBlendMaskMemImg();
            ASSERT_NE(nullptr, weights);
            // The loop below writes one byte a pixel, which is right only for this kind of image.
            ASSERT_EQ(MEMIMG_KIND_MONO8, weights->Kind);
            for (int y = 0; y < weights->Height; y++)
                for (int x = 0; x < weights->Width; x++) weights->Pixels[(size_t)y * weights->Pitch + x] = x < 20 ? 0 : 255;
            // The weights were written straight into the pixels, so whatever lookups the image
            // holds must be dropped before the mask is used.
            InvalidateMemImgLookups(weights);
            uint32_t white = (uint32_t)PackColorUnlocked(255, 255, 255);
            int font = CreateFontToHandleUnlocked(NULL, 24, -1, 0, -1, -1, 0, -1, -1);
            SetBlendModeUnlocked(BLEND_KIND_ALPHA, 254);
            EXPECT_EQ(0, PutTextWithFontUnlocked(100, 0, "MMMM", white, font, 0, 0));
            SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
            SetBlendMaskGraphUnlocked(-1, 0, 0);
        }
        std::vector<uint16_t> p = ReadBack();
        ASSERT_EQ((size_t)ScreenW * ScreenH, p.size());
        int hidden = 0, shown = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < ScreenW; x++) (x < 120 ? hidden : shown) += p[(size_t)y * ScreenW + x] != 0;
        EXPECT_EQ(0, hidden) << "memImg " << memImg;
        EXPECT_GT(shown, 50) << "memImg " << memImg;
        Stop();
    }
}

TEST_F(TextScreenTest, TextThroughTheMaskScreenAndTextIntoIt)
{
    // Odd columns closed by the mask: text reaches only the even ones, on both screen models and
    // on the direct and the text-cache paths; mask text writes the mask bytes under its glyphs.
    for (int memImg = 0; memImg < 2; memImg++) {
        ASSERT_TRUE(Start(memImg));
        ASSERT_EQ(0, StartMaskScreen());
        // Repeated as a 2 x 1 pattern over the screen: even columns get 0 and let drawing through,
        // odd columns get 255 and stop it.
        const unsigned char stripes[2] = {0, 255};
        ASSERT_EQ(0, MakeMaskAndPaint(0, 0, ScreenW, ScreenH, 2, 1, stripes));
        // Declared outside the lock scopes because the mask-text block further down uses the same
        // font.
        int font = -1;
        {
            ApiLockScope lock;
            ASSERT_EQ(1, DrawStateBlock.MaskActive);
            uint32_t white = (uint32_t)PackColorUnlocked(255, 255, 255);
            font = CreateFontToHandleUnlocked(NULL, 24, -1, 0, -1, -1, 0, -1, -1);
            EXPECT_EQ(0, PutTextWithFontUnlocked(10, 10, "WWWW", white, font, 0, 0));
            SetBlendModeUnlocked(BLEND_KIND_ALPHA, 200);
            // The blend mode sends this text through the text cache, the plain one above is drawn
            // directly. It lies 50 rows lower, so the two can be counted apart.
            EXPECT_EQ(0, PutTextWithFontUnlocked(10, 60, "WWWW", white, font, 0, 0));
            SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
        }
        std::vector<uint16_t> p = ReadBack();
        ASSERT_EQ((size_t)ScreenW * ScreenH, p.size());
        for (int band = 0; band < 2; band++) {
            int even = 0, odd = 0;
            // Band 0 is rows 10 to 49, band 1 rows 60 to 99, each starting at its text's y.
            for (int y = 10 + 50 * band; y < 50 + 50 * band; y++)
                for (int x = 0; x < ScreenW; x++) (x % 2 ? odd : even) += p[(size_t)y * ScreenW + x] != 0;
            EXPECT_GT(even, 50) << "memImg " << memImg << " band " << band;
            EXPECT_EQ(0, odd) << "memImg " << memImg << " band " << band;
        }

        {
            ApiLockScope lock;
            // Sets the whole mask to 0, removing the stripes, so that any other byte found
            // afterwards was written by the mask text.
            ASSERT_EQ(0, ResetMaskScreenUnlocked(0));
            EXPECT_GT(PutMaskTextWithFontUnlocked(100, 100, 1, font, "WW"), 0);
            int set = 0, stray = 0;
            RECT box = {100, 100, 100 + MeasureTextWithFontUnlocked("WW", -1, font, 0),
                        100 + FindFontRecordUnlocked(font)->CellHeight};
            for (int y = 0; y < MaskScreen.Height; y++)
                for (int x = 0; x < MaskScreen.Width; x++) {
                    unsigned char v = MaskScreen.Buffer[(size_t)y * MaskScreen.Pitch + x];
                    POINT pt = {x, y};
                    // Only a full 255 inside the text's box counts as set. A byte of any other
                    // value, or one outside the box, is stray.
                    if (v == 255 && PtInRect(&box, pt)) set++;
                    else if (v) stray++;
                }
            EXPECT_GT(set, 50) << "memImg " << memImg;
            EXPECT_EQ(0, stray) << "memImg " << memImg;
            // Cleared again under the glyphs.
            EXPECT_GT(PutMaskTextWithFontUnlocked(100, 100, 0, font, "WW"), 0);
            int left = 0;
            for (int y = box.top; y < box.bottom; y++)
                for (int x = box.left; x < box.right; x++) left += MaskScreen.Buffer[(size_t)y * MaskScreen.Pitch + x] != 0;
            EXPECT_EQ(0, left) << "memImg " << memImg;
            StopMaskScreenUnlocked();
            EXPECT_EQ(-1, PutMaskTextWithFontUnlocked(0, 0, 1, font, "W")) << "no mask screen";
        }
        Stop();
    }
}

TEST_F(TextScreenTest, ScreenModeSwitchKeepsTheDefaultFontSizeAndStartsTheLog)
{
    ASSERT_TRUE(Start(0));
    ApiLockScope lock;
    int startType = FindFontRecordUnlocked(GetTextFontHandleUnlocked())->Type;
    ASSERT_EQ(0, SetTextSizeUnlocked(28));
    ASSERT_EQ(0, SetTextThicknessUnlocked(3));
    // Flipping the lowest bit always gives a style other than the starting one. The switch is
    // expected to drop it, whereas size and thickness are kept.
    ASSERT_EQ(0, SetTextRenderStyleUnlocked(startType ^ 1));
    // The log is ended first, so finding it started after the switch shows that the switch itself
    // started it.
    ReleaseScreenLogUnlocked();
    ASSERT_EQ(0, IsScreenLogStartedUnlocked());
    int program = CreateFontToHandleUnlocked(NULL, 12, -1, 0, -1, -1, 0, -1, -1);

    ASSERT_EQ(0, SetScreenModeUnlocked(800, 600, 16, -1));
    int size = 0, thickness = 0;
    // The default font's handle is asked for anew after each switch, not remembered from before
    // it, as the switch ends fonts.
    ASSERT_EQ(0, GetFontInfoUnlocked(NULL, &size, &thickness, GetTextFontHandleUnlocked()));
    EXPECT_EQ(28, size);
    EXPECT_EQ(3, thickness);
    EXPECT_EQ(startType, FindFontRecordUnlocked(GetTextFontHandleUnlocked())->Type) << "the render style is back";
    EXPECT_EQ(0, IsValidFontHandleUnlocked(program)) << "program fonts end with the graph system";
    EXPECT_EQ(1, IsScreenLogStartedUnlocked());
    // The log's font has to be usable too, although the switch has ended the program's font.
    EXPECT_EQ(1, IsValidFontHandleUnlocked(ScreenLogFontUnlocked()));
    // Text draws in the new mode with the kept size.
    EXPECT_EQ(0, PutTextUnlocked(0, 0, "A", PackColorUnlocked(255, 255, 255), 0));

    // A switch of screen model is a forced switch and keeps them too.
    ASSERT_EQ(0, SetUseDirectDrawScreenUnlocked(0));
    ASSERT_EQ(0, GetFontInfoUnlocked(NULL, &size, &thickness, GetTextFontHandleUnlocked()));
    EXPECT_EQ(28, size);
    EXPECT_EQ(3, thickness);
}

}  // namespace
