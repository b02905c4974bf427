// Texture glyph caches in the running engine: with Direct3D up, fonts keep their glyphs in cache
// graphs and the glyphs are drawn as graph draws through the device, horizontally, scaled and
// turned; subtraction runs as its three passes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "d3d/d3d_services.h"
#include "ddraw/screen_surfaces.h"
#include "engine_screen_fixture.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/shapes.h"

namespace {

// Each test starts a 640 by 480 screen in 16-bit colour, draws text while holding the API lock,
// then copies the back surface into a vector and judges it pixel by pixel. A pixel counts as lit
// when it differs from the flat grey ground, so the ground has to be painted after the screen
// starts and before the text. The drawing lock is released before ReadDrawnBack takes its own for
// the flush and the copy. Where Direct3D is not in use the tests skip instead of failing.
const int W = 640, H = 480;

void Ground66();

struct TextureTextTest : EngineScreenTest {
    bool Start() { return StartScreen(W, H, 16, 1, 0); }
    // Starts the engine and makes a 24-pixel texture-cached font over a grey ground: the font, -1
    // when Direct3D does not run with the screens, -2 on any other failure.
    int StartWithTextureFont()
    {
        if (!Start()) return -2;
        ApiLockScope lock;
        if (!GraphSettings.D3DInUse) return -1;
        // Set before the font is made; the check below confirms that the new font took the setting
        // up.
        SetTextureGlyphCacheUnlocked(1);
        int font = CreateFontToHandleUnlocked(NULL, 24, -1, 0, -1, -1, 0, -1, -1);
        if (IsFontTextureCachedUnlocked(font) != 1) return -2;
        Ground66();
        return font;
    }
};

// The back screen's pixels once the device has drawn everything queued.
std::vector<uint16_t> ReadDrawnBack()
{
    ApiLockScope lock;
    // Queued draws must be flushed and the scene ended before the surface is locked, or the copy
    // could miss text still waiting in the batch.
    FlushD3DBatchUnlocked();
    EndCurrentD3DScene();
    std::vector<uint16_t> pixels;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    IDirectDrawSurface7 *back = ScreenSurfaces.Back;
    // A missing or unlockable surface gives an empty vector, so callers assert a size of W * H
    // before they index it.
    if (!back || FAILED(back->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return pixels;
    for (int y = 0; y < H; y++) {
        // The pitch is in bytes and may exceed the 1280 bytes of visible pixels, so the row
        // address is worked out on a char pointer.
        const uint16_t *row = (const uint16_t *)((const char *)desc.lpSurface + y * desc.lPitch);
        pixels.insert(pixels.end(), row, row + W);
    }
    back->Unlock(NULL);
    return pixels;
}

// 66 keeps 8 in five bits and 16 in six, and 8 << 11 | 16 << 5 | 8 is 0x4208.
const uint16_t Ground = 0x4208;  // PackColor(66, 66, 66) in 5-6-5

void Ground66()
{
    EraseDrawScreenUnlocked();
    PutBoxFilledUnlocked(0, 0, W, H, PackColorUnlocked(66, 66, 66));
}

// Pixels of a rectangle that are not the ground, and their bounding box.
int Lit(const std::vector<uint16_t> &p, RECT area, RECT *box = nullptr)
{
    int n = 0;
    // The box starts inside out so that the first lit pixel sets all four sides; with nothing lit
    // it stays that way. Its right and bottom are the last lit pixels themselves, unlike those of
    // the area, which are exclusive.
    RECT b = {W, H, -1, -1};
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            if (p[(size_t)y * W + x] == Ground) continue;
            n++;
            if (x < b.left) b.left = x;
            if (y < b.top) b.top = y;
            if (x > b.right) b.right = x;
            if (y > b.bottom) b.bottom = y;
        }
    if (box) *box = b;
    return n;
}

TEST_F(TextureTextTest, GlyphsFromTextureCachesLandWhereMemoryGlyphsDo)
{
    ASSERT_TRUE(Start());
    std::vector<uint16_t> memory, texture;
    int cell = 0, width = 0;
    // Pass 0 draws from memory glyphs and pass 1 from texture caches; the number serves as both
    // the cache setting and the answer expected from IsFontTextureCachedUnlocked.
    for (int pass = 0; pass < 2; pass++) {
        {
            ApiLockScope lock;
            if (!GraphSettings.D3DInUse) GTEST_SKIP() << "Direct3D does not run with the screens here";
            SetTextureGlyphCacheUnlocked(pass);
            int plain = CreateFontToHandleUnlocked(NULL, 20, -1, 0, -1, -1, 0, -1, -1);
            int edged = CreateFontToHandleUnlocked(NULL, 20, -1, 1, -1, 2, 0, -1, -1);
            ASSERT_EQ(pass, IsFontTextureCachedUnlocked(plain));
            ASSERT_EQ(pass, IsFontTextureCachedUnlocked(edged));
            cell = FindFontRecordUnlocked(plain)->CellHeight;
            width = MeasureTextWithFontUnlocked("Big 大", -1, plain, 0);
            // Repainting the ground wipes the text of the pass before, so each copy holds its own
            // pass alone.
            Ground66();
            uint32_t yellow = (uint32_t)PackColorUnlocked(255, 240, 40), blue = (uint32_t)PackColorUnlocked(20, 40, 255);
            EXPECT_EQ(0, PutTextWithFontUnlocked(8, 4, "Text 漢字", yellow, plain, 0, 0));
            EXPECT_EQ(0, PutTextWithFontUnlocked(8, 44, "Edge 縁", yellow, edged, blue, 0));
            EXPECT_EQ(0, PutTextWithFontUnlocked(600, 100, "縦書き", yellow, plain, 0, 1));
            EXPECT_EQ(0, PutTextScaledWithFontUnlocked(8, 200, 2.0, 2.0, "Big 大", yellow, plain, 0, 0));
            EXPECT_EQ(0, PutTextScaledWithFontUnlocked(520, 100, 1.5, 1.5, "縦書", yellow, edged, blue, 1));
        }
        (pass ? texture : memory) = ReadDrawnBack();
    }
    ASSERT_EQ((size_t)W * H, memory.size());
    ASSERT_EQ(memory.size(), texture.size());

    // Unscaled horizontal text: the same pixels lit.
    RECT line = {0, 0, 400, 40};
    int differ = 0;
    // Counts the places lit in just one of the two pictures; the colours of pixels lit in both are
    // not compared.
    for (int y = line.top; y < line.bottom; y++)
        for (int x = line.left; x < line.right; x++)
            differ += (memory[(size_t)y * W + x] == Ground) != (texture[(size_t)y * W + x] == Ground);
    // Without this floor two blank pictures would agree perfectly and pass.
    EXPECT_GT(Lit(texture, line), 40);
    EXPECT_LE(differ, Lit(memory, line) / 20) << "lit pixels that differ from the memory glyphs";

    // Edged, turned and scaled text: the same regions lit as by the memory glyphs (the device
    // samples scaled glyphs its own way, so the counts agree within a margin).
    struct Region {
        const char *Name;
        RECT Area;
        int PercentMargin;
    };
    // The last region spans the full width, so both vertical texts, which start at y 100, must end
    // above y 190 or their pixels would break the right-edge check at the end.
    const Region regions[] = {{"edged", {0, 40, 400, 80}, 5},
                              {"vertical", {560, 90, W, H}, 5},
                              {"scaled vertical edged", {500, 90, 560, H}, 20},
                              {"scaled", {0, 190, W, 300}, 20}};
    for (const Region &r : regions) {
        int m = Lit(memory, r.Area), t = Lit(texture, r.Area);
        EXPECT_GT(m, 40) << r.Name;
        // Multiplying both sides avoids rounding: with 200 memory pixels and a margin of 5, a
        // difference of 10 passes and 11 fails.
        EXPECT_LE(abs(t - m) * 100, m * r.PercentMargin) << r.Name << ": memory " << m << ", texture " << t;
    }
    RECT box;
    ASSERT_GT(Lit(texture, regions[1].Area, &box), 0);
    EXPECT_GE(box.left, 600 - 1) << "vertical text stays in its column";
    EXPECT_LT(box.right, 600 + cell + 1);
    ASSERT_GT(Lit(texture, regions[3].Area, &box), 0);
    // The text starts at x 8 at double width, with 2 pixels of slack: a measured width of 50 would
    // allow lit pixels up to x 110.
    EXPECT_LE(box.right, 8 + 2 * width + 2);
}

TEST_F(TextureTextTest, SubtractedTextDarkensOnlyUnderItsGlyphs)
{
    int font = StartWithTextureFont();
    if (font == -1) GTEST_SKIP() << "Direct3D does not run with the screens here";
    ASSERT_GE(font, 0);
    {
        ApiLockScope lock;
        SetBlendModeUnlocked(BLEND_KIND_SUB, 255);
        EXPECT_EQ(0, PutTextWithFontUnlocked(10, 10, "MMMM", PackColorUnlocked(255, 255, 255), font, 0, 0));
        // Blending is put back before the read, and the tint check after it shows that the
        // subtraction passes left no colour change behind.
        SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
        EXPECT_EQ(0xFFFFFFu, DrawStateBlock.Soft.TintColor & 0xFFFFFF) << "the brightness is back";
    }
    std::vector<uint16_t> p = ReadDrawnBack();
    ASSERT_EQ((size_t)W * H, p.size());
    int dark = 0, other = 0;
    for (size_t i = 0; i < p.size(); i++) {
        // Taking 255 from 66 stops at zero, so glyph pixels must be exactly black. An in-between
        // shade, even at a glyph's edge, lands in other and fails the test.
        if (p[i] == Ground) continue;
        if (p[i] == 0) dark++;
        else other++;
    }
    EXPECT_GT(dark, 50) << "white taken from grey leaves black";
    EXPECT_EQ(0, other) << "the two inverting boxes leave the rest as it was";
}

TEST_F(TextureTextTest, NothingIsDrawnWhileTheDeviceIsHeldBack)
{
    int font = StartWithTextureFont();
    if (font == -1) GTEST_SKIP() << "Direct3D does not run with the screens here";
    ASSERT_GE(font, 0);
    {
        ApiLockScope lock;
        D3DState.DrawSuppressed = 1;
        // EXPECT rather than ASSERT, so the flag is cleared even when this check fails, and
        // ReadDrawnBack then flushes with the device no longer held back.
        EXPECT_EQ(-1, PutTextWithFontUnlocked(10, 10, "MMMM", PackColorUnlocked(255, 255, 255), font, 0, 0));
        D3DState.DrawSuppressed = 0;
    }
    std::vector<uint16_t> p = ReadDrawnBack();
    ASSERT_EQ((size_t)W * H, p.size());
    RECT all = {0, 0, W, H};
    EXPECT_EQ(0, Lit(p, all));
}

// Outline stand-in: '|' is a solid bar 8 pixels wide and three cells tall, taller than any cell.
int TallBarHeight = 0;
// Has the signature of GetGlyphOutlineA so it can take its place; other characters and formats go
// on to the real function. TallBarHeight must be set before it is called.
DWORD WINAPI TallBarOutline(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD size, LPVOID buffer, const MAT2 *m)
{
    if (ch != '|' || format != GGO_BITMAP) return GetGlyphOutlineA(dc, ch, format, gm, size, buffer, m);
    memset(gm, 0, sizeof(*gm));
    gm->gmBlackBoxX = 8;
    gm->gmBlackBoxY = (UINT)TallBarHeight;
    gm->gmCellIncX = 8;
    DWORD need = 4u * (DWORD)TallBarHeight;  // rows of one DWORD each
    // A null or too small buffer is left alone and still gets the needed size, which lets a caller
    // ask first and allocate after. For a 24-pixel cell that is 72 rows, or 288 bytes.
    if (buffer && size >= need) {
        memset(buffer, 0, need);
        // One 0xFF byte sets the 8 pixels of a row; the other three bytes are padding.
        for (int y = 0; y < TallBarHeight; y++) ((unsigned char *)buffer)[y * 4] = 0xFF;
    }
    return need;
}

TEST_F(TextureTextTest, AGlyphTallerThanItsCellStaysInsideIt)
{
    int font = StartWithTextureFont();
    if (font == -1) GTEST_SKIP() << "Direct3D does not run with the screens here";
    ASSERT_GE(font, 0);
    int cell = 0, cacheGraph = -1;
    {
        ApiLockScope lock;
        FontRecord *f = FindFontRecordUnlocked(font);
        ASSERT_GE(f->CellsPerColumn, 2) << "slot 1 lies below slot 0";
        // The width also stands for the height in the checks below, so the test relies on square
        // cells.
        cell = f->CellWidth;
        cacheGraph = f->CacheGraph;
        TallBarHeight = 3 * cell;
        SetGlyphOutlineFunctionForTest(TallBarOutline);
        ResetTextCache(font);
        GlyphCode bar = {{'|', 0, 0}};
        GlyphEntry *e = CacheGlyphs(font, 1, &bar);
        SetGlyphOutlineFunctionForTest(NULL);
        ASSERT_TRUE(e != NULL);
        EXPECT_EQ(0, e->Slot);
        EXPECT_EQ(cell, e->Height) << "the box is held to the cell";
        // The whole cache graph, glyph cells in their places, over the grey ground.
        ASSERT_EQ(0, PutGraphUnlocked(0, 0, cacheGraph, 1));
    }
    std::vector<uint16_t> p = ReadDrawnBack();
    ASSERT_EQ((size_t)W * H, p.size());
    // The second rectangle covers the two cell heights the bar would spill into if it were not
    // cut.
    RECT slot0 = {0, 0, cell, cell}, below = {0, cell, cell, 3 * cell};
    EXPECT_EQ(8 * cell, Lit(p, slot0)) << "the bar fills its cell's 8 columns";
    EXPECT_EQ(0, Lit(p, below)) << "nothing of the bar reaches the cells below";
}

}  // namespace
