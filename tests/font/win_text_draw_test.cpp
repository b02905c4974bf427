// Glyph caching and text drawing with real GDI glyphs: the cache ring, missing and failing
// glyphs, measuring, strings on a memory-image draw target, text into images, and golden glyphs
// of the installed IPAGothic.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "ddraw/display_state.h"
#include "ddraw/draw2d.h"
#include "ddraw/draw2d_text.h"
#include "font/font_api.h"
#include "font/texture_glyph_cache.h"
#include "font_fixture.h"
#include "graphics/draw_screen.h"
#include "image/graph_image.h"
#include "memimg/memimg.h"

namespace {

// IPAGothic 003.03 (head revision 3.03, Debian fonts-ipafont-gothic 00303): the golden glyph
// pictures below belong to it.
const unsigned PinnedRevision = 0x000307AE;

std::string Character(int i)
{
    // Thirty different kanji of the first JIS level row 0x88 (0x889F...).
    char text[3] = {(char)0x88, (char)(0x9F + i), 0};
    return text;
}

TEST_F(FontTest, CacheRingEvictsTheOldestAndCachesRepeatsApart)
{
    SetGlyphCacheCharCountUnlocked(20);
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, -1, -1);
    FontRecord *f = FindFontRecordUnlocked(font);
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(20, f->CacheCount);
    std::string text;
    for (int i = 0; i < 30; ++i) text += Character(i);
    int count = 0;
    ASSERT_EQ(0, CacheStringGlyphs(font, text.c_str(), -1, NULL, &count));
    EXPECT_EQ(30, count);
    GlyphCode first = {{0x88, 0x9F, 0}}, last = {{0x88, (unsigned char)(0x9F + 29), 0}};
    EXPECT_NE(nullptr, FindCachedGlyph(f, &first));
    EXPECT_EQ(nullptr, FindCachedGlyph(f, &last)) << "one batch never holds more than the cache";
    EXPECT_EQ(0, f->RingPosition);

    // Drawing (or measuring) the string from an empty cache: the first 20 come in one batch,
    // the other ten one by one, evicting the ten oldest.
    ResetTextCache(font);
    EXPECT_GT(MeasureTextWithFontUnlocked(text.c_str(), -1, font, 0), 0);
    EXPECT_EQ(nullptr, FindCachedGlyph(f, &first));
    EXPECT_NE(nullptr, FindCachedGlyph(f, &last));
    GlyphCode eleventh = {{0x88, 0x9F + 10, 0}};
    EXPECT_NE(nullptr, FindCachedGlyph(f, &eleventh));
    EXPECT_EQ(10, f->RingPosition);

    // The same missing character four times takes four slots; the code points at the last.
    ResetTextCache(font);
    ASSERT_EQ(0, CacheStringGlyphs(font, "AAAA", -1, NULL, NULL));
    EXPECT_EQ(4, f->RingPosition);
    GlyphCode a = {{'A', 0, 0}};
    EXPECT_EQ(&f->Glyphs[3], FindCachedGlyph(f, &a));
    EXPECT_EQ(1, f->Glyphs[0].InUse);

    // A lead byte at the very end forms one character with the terminator as its trail.
    ASSERT_EQ(0, CacheStringGlyphs(font, "A\x88", -1, NULL, &count));
    EXPECT_EQ(2, count);
}

// Outline stand-in: 'Q' is a character without a bitmap (advance 7), 'R' fails outright.
DWORD WINAPI FakeOutline(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD size, LPVOID buffer, const MAT2 *m)
{
    if (ch == 'Q') {
        memset(gm, 0, sizeof(*gm));
        gm->gmBlackBoxX = gm->gmBlackBoxY = 1;
        gm->gmCellIncX = 7;
        return 0;
    }
    if (ch == 'R') return GDI_ERROR;
    return GetGlyphOutlineA(dc, ch, format, gm, size, buffer, m);
}

TEST_F(FontTest, MissingAndFailingGlyphsAreEmptyWithoutEndingTheProcess)
{
    SetGlyphOutlineFunctionForTest(FakeOutline);
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 1, -1, 2, 0, -1, -1);
    ASSERT_NE(-1, font);
    FontRecord *f = FindFontRecordUnlocked(font);
    EXPECT_EQ(7 + 4, MeasureTextWithFontUnlocked("Q", -1, font, 0)) << "the advance is kept, with the edge";
    EXPECT_EQ(4, MeasureTextWithFontUnlocked("R", -1, font, 0)) << "a failed glyph has no advance of its own";
    GlyphCode q = {{'Q', 0, 0}};
    EXPECT_EQ(0, FindCachedGlyph(f, &q)->Width);
    EXPECT_NE(std::string::npos, ReadLog().find("GetGlyphOutline 関数が失敗しました"));
    // Nothing of an empty glyph reaches the cache bitmap.
    for (int i = 0; i < f->RowBytes * f->CellWidth * 2; ++i) ASSERT_EQ(0, f->MemoryCache[i]);
}

TEST_F(FontTest, MeasuringFollowsLengthSpacingAndScale)
{
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, -1, -1);
    int advance = MeasureTextWithFontUnlocked("a", -1, font, 0);
    EXPECT_GE(advance, 8);
    int abc = MeasureTextWithFontUnlocked("abc", -1, font, 0);
    EXPECT_EQ(3 * advance, abc) << "IPAGothic is monospaced";
    EXPECT_EQ(abc, MeasureTextWithFontUnlocked("abcdef", 3, font, 0));
    EXPECT_EQ(0, MeasureTextWithFontUnlocked("abcdef", 0, font, 0));
    EXPECT_EQ(0, MeasureTextWithFontUnlocked("", -1, font, 0));
    EXPECT_EQ(0, MeasureTextWithFontUnlocked(NULL, -1, font, 0));
    EXPECT_EQ(-1, MeasureTextWithFontUnlocked("abc", -1, font + 1, 0));
    EXPECT_EQ(abc, MeasureTextWithFontUnlocked("abc", -1, font, 1)) << "vertical text advances the same";
    EXPECT_EQ(abc, MeasureTextScaledWithFontUnlocked(2.0, "abc", -1, font, 0)) << "memory fonts do not scale";
    EXPECT_EQ(abc, MeasureTextWithFontUnlocked("   ", -1, font, 0)) << "spaces advance";
    EXPECT_GT(MeasureTextWithFontUnlocked("漢", -1, font, 0), advance) << "a full-width character";
    SetFontHandleSpacingUnlocked(2, font);
    EXPECT_EQ(abc + 6, MeasureTextWithFontUnlocked("abc", -1, font, 0));
    int size[2];
    EXPECT_EQ(abc + 6, DrawStringCore(0, 0, 0, 0, 1.0, 1.0, "abc", 0, NULL, NULL, 1, font, 0, -1, 1, size));
    EXPECT_EQ(FindFontRecordUnlocked(font)->CellHeight, size[0]);
    EXPECT_EQ(abc + 6, size[1]);
}

// Widths are added in 64 bits and held to the int range: a spacing near the range's ends gives a
// width at the end it passes, never one wrapped to the other sign; a width inside the range is
// the exact sum. The default font's calls, a handle's, vertical and scaled measuring, and text
// into an image alike.
TEST_F(FontTest, WidthsPastTheIntRangeAreHeldAtItsEnds)
{
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, -1, -1);
    int advance = MeasureTextWithFont("a", -1, font, 0);
    int defaultAdvance = MeasureText("a", -1, 0);
    ASSERT_GT(advance, 0);
    ASSERT_GT(defaultAdvance, 0);
    GraphImage image;
    memset(&image, 0, sizeof(image));
    CreateXrgbGraphImageUnlocked(40, 20, &image);
    struct Case {
        int Spacing;
        long long Width;  // of "abc" with a spacing after each character, before holding
    } cases[] = {
        {INT_MAX, 3LL * INT_MAX},
        {INT_MAX / 2, 3LL * (INT_MAX / 2)},
        {INT_MIN, 3LL * INT_MIN},
        {INT_MAX / 3, 3LL * (INT_MAX / 3)},            // just past the range with the advances
        {INT_MAX / 3 - 20, 3LL * (INT_MAX / 3 - 20)},  // just inside it: the exact width
    };
    auto held = [](long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v; };
    for (const Case &c : cases) {
        ASSERT_EQ(0, SetFontHandleSpacing(c.Spacing, font));
        ASSERT_EQ(0, SetTextSpacing(c.Spacing));
        int withFont = held(c.Width + 3LL * advance), withDefault = held(c.Width + 3LL * defaultAdvance);
        EXPECT_EQ(withDefault, MeasureText("abc", -1, 0)) << c.Spacing;
        EXPECT_EQ(withDefault, MeasureText("abc", -1, 1)) << "vertical, " << c.Spacing;
        EXPECT_EQ(withDefault, MeasureTextScaled(1.0, "abc", -1, 0)) << c.Spacing;
        EXPECT_EQ(withFont, MeasureTextWithFont("abc", -1, font, 0)) << c.Spacing;
        EXPECT_EQ(withFont, MeasureTextWithFont("abc", -1, font, 1)) << "vertical, " << c.Spacing;
        int size[2] = {0, 0};
        EXPECT_EQ(withFont, DrawStringToImage(0, 0, "abc", 0xFFFFFF, 0, &image, NULL, font, 0, size)) << c.Spacing;
        EXPECT_EQ(withFont, size[0]) << c.Spacing;
        EXPECT_EQ(withFont, DrawStringToImage(0, 0, "abc", 0xFFFFFF, 0, &image, NULL, font, 1, size)) << c.Spacing;
        EXPECT_EQ(withFont, size[1]) << c.Spacing;
    }
    FreeGraphImageUnlocked(&image);
    SetTextSpacing(0);
}

// A 64 x 32 graph held in a memory image, selected as the draw screen, cleared to black.
struct MemImgTarget {
    int Graph = -1;
    MEMIMG *Image = nullptr;
    explicit MemImgTarget(int width = 64, int height = 32)
    {
        SetGraphsInSystemMemoryUnlocked(1);
        SetDrawValidGraphsUnlocked(1);
        GraphRecord *record = nullptr;
        Graph = AllocGraphRecord(width, height, 0, &record, 0, 0);
        SetGraphsInSystemMemoryUnlocked(0);
        SetDrawValidGraphsUnlocked(0);
        EXPECT_EQ(0, MakeGraphSurface2D(record));
        EXPECT_EQ(0, FillGraphSurface2D(record, 0, 0, 0, 0));
        EXPECT_EQ(0, SelectDrawScreenUnlocked(Graph));
        Image = QueryTextTargetMemImg();
        EXPECT_NE(nullptr, Image);
    }
    unsigned Crc() const
    {
        unsigned crc = 0;
        int bytes = Image->Width * MemImgPixelBytes(Image);
        for (int y = 0; y < Image->Height; ++y) crc = (unsigned)crc32(crc, Image->Pixels + (size_t)y * Image->Pitch, (unsigned)bytes);
        return crc;
    }
    // Pixels that are not black, and their bounding box.
    int Lit(RECT *box = nullptr) const
    {
        int n = 0;
        RECT b = {1000, 1000, -1, -1};
        for (int y = 0; y < Image->Height; ++y)
            for (int x = 0; x < Image->Width; ++x) {
                const unsigned char *p = Image->Pixels + (size_t)y * Image->Pitch + (size_t)x * MemImgPixelBytes(Image);
                uint32_t v = MemImgPixelBytes(Image) == 2 ? *(const uint16_t *)p : *(const uint32_t *)p & 0xFFFFFF;
                if (!v) continue;
                ++n;
                if (x < b.left) b.left = x;
                if (y < b.top) b.top = y;
                if (x > b.right) b.right = x;
                if (y > b.bottom) b.bottom = y;
            }
        if (box) *box = b;
        return n;
    }
};

TEST_F(FontTest, StringsDrawOntoAMemoryImageTarget)
{
    MemImgTarget target;
    uint32_t white = (uint32_t)PackColorUnlocked(255, 255, 255);
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 0, -1, -1, 0, -1, -1);
    ASSERT_EQ(0, PutTextWithFontUnlocked(4, 2, "Ab", white, font, 0, 0));
    RECT box;
    int lit = target.Lit(&box);
    EXPECT_GT(lit, 10);
    EXPECT_GE(box.left, 4);
    EXPECT_LT(box.right, 4 + MeasureTextWithFontUnlocked("Ab", -1, font, 0) + 2);
    EXPECT_GE(box.top, 2);
    EXPECT_LT(box.bottom, 2 + FindFontRecordUnlocked(font)->CellHeight);

    // An empty clip or a locked screen draws nothing and reports success; a bad font fails.
    EXPECT_EQ(-1, PutTextWithFontUnlocked(0, 0, "A", white, font + 1, 0, 0));
    EXPECT_NE(std::string::npos, ReadLog().find("フォントハンドル値が異常です"));
    SetDrawClipRectUnlocked(10, 10, 10, 20);
    EXPECT_EQ(0, PutTextWithFontUnlocked(0, 0, "A", white, font + 1, 0, 0)) << "an empty clip comes first";
    SetDrawClipRectUnlocked(0, 0, 64, 32);

    // Vertical text: the glyphs are turned and stacked in the column. (Blended, scaled and
    // anti-aliased text goes through the text-cache surface: see the screen tests.)
    FillGraphSurface2D(FindGraphRecordUnlocked(target.Graph), 0, 0, 0, 0);
    ASSERT_EQ(0, PutTextWithFontUnlocked(0, 0, "ab", white, font, 0, 1));
    target.Lit(&box);
    EXPECT_LT(box.right, FindFontRecordUnlocked(font)->CellHeight);
    EXPECT_GT(box.bottom, 8) << "the second glyph lies below the first";
}

TEST_F(FontTest, NumberFormsRefuseBadRadices)
{
    MemImgTarget target;
    int font = GetTextFontHandleUnlocked();
    EXPECT_EQ(-1, PutNumberWithFontUnlocked(0, 0, 12, 1, 0xFFFF, font, 0));
    EXPECT_EQ(-1, PutLabelNumberWithFontUnlocked(0, 0, "x", 12, 37, 0xFFFF, font, 0));
    EXPECT_EQ(0, PutNumberUnlocked(0, 0, 255, 16, 0xFFFF, 0));
    EXPECT_EQ(0, PutLabelFloatUnlocked(0, 8, "pi", 3.14159, 2, 0xFFFF, 0));
    EXPECT_GT(target.Lit(), 10);
    // Mask text has no mask screen to go to.
    EXPECT_EQ(-1, PutMaskTextUnlocked(0, 0, 1, "A"));
}

TEST_F(FontTest, TextIntoImagesReportsItsSizeWhateverIsDrawn)
{
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 1, -1, -1, 0, -1, -1);
    int width = MeasureTextWithFontUnlocked("AB", -1, font, 0);
    GraphImage image;
    memset(&image, 0, sizeof(image));
    CreateRgbGraphImageUnlocked(40, 20, &image);
    FillGraphImageUnlocked(&image, 0, 0, 0, 0);
    int size[2];
    EXPECT_EQ(width, DrawStringToImageUnlocked(0, 0, "AB", 0xFFFFFF, 0, &image, NULL, font, 0, size));
    for (int i = 0; i < image.Pitch * image.Height; ++i) ASSERT_EQ(0, ((unsigned char *)image.Pixels)[i]) << "24 bits: nothing drawn";
    FreeGraphImageUnlocked(&image);

    CreateXrgbGraphImageUnlocked(40, 20, &image);
    FillGraphImageUnlocked(&image, 0, 0, 0, 0);
    RECT outside = {100, 100, 200, 200};
    EXPECT_EQ(width, DrawStringToImageUnlocked(0, 0, "AB", 0xFFFFFF, 0xFF0000, &image, &outside, font, 0, size));
    EXPECT_GT(size[1], 0) << "the height counts glyphs that were not drawn";
    EXPECT_EQ(width, DrawStringToImageUnlocked(0, 0, "AB", 0xFFFFFF, 0xFF0000, &image, NULL, font, 0, size));
    int white = 0, edge = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint32_t v = ((uint32_t *)image.Pixels)[y * 40 + x] & 0xFFFFFF;
            white += v == 0xFFFFFF;
            edge += v == 0xFF0000;
        }
    EXPECT_GT(white, 5);
    EXPECT_GT(edge, 5);
    // Vertical: the glyphs stay upright one below the other; the width is the widest glyph.
    int height = DrawStringToImageUnlocked(0, 0, "AB", 0xFFFFFF, 0, &image, NULL, font, 1, size);
    EXPECT_EQ(height, size[1]);
    EXPECT_LE(size[0], FindFontRecordUnlocked(font)->CellWidth);
    // Anti-aliased glyphs blend by their coverage: type 2 reaches 15/16 of the colour, type 3 reads
    // the glyph nibble (full at 15) over the edge nibble.
    for (int type : {2, 3}) {
        int aa = CreateFontToHandleUnlocked(NULL, 16, -1, type, -1, -1, 0, -1, -1);
        FillGraphImageUnlocked(&image, 0, 0, 0, 0);
        EXPECT_GT(DrawStringToImageUnlocked(0, 0, "漢", 0xFFFFFF, 0x0000FF, &image, NULL, aa, 0, NULL), 0);
        int full = 0, partial = 0, top = 0;
        for (int i = 0; i < 40 * 20; ++i) {
            int red = (((uint32_t *)image.Pixels)[i] >> 16) & 0xFF;
            if (red > top) top = red;
            full += red >= 239;
            partial += red > 0 && red < 200;
        }
        EXPECT_EQ(type == 2 ? 239 : 254, top) << "type " << type;
        EXPECT_GT(full, 5) << "type " << type;
        EXPECT_GT(partial, 0) << "type " << type;
    }
    FreeGraphImageUnlocked(&image);
    EXPECT_EQ(-1, DrawStringToImageUnlocked(0, 0, "AB", 0, 0, &image, NULL, font + 1, 0, NULL));
}

TEST_F(FontTest, IpaGothicGlyphsMatchTheirGoldenCache)
{
    int font = CreateFontToHandleUnlocked("ＭＳ ゴシック", 24, -1, 0, 1, -1, 0, -1, -1);
    ASSERT_NE(-1, font);
    unsigned revision = FaceRevision(font);
    if (revision != PinnedRevision) GTEST_SKIP() << "installed face revision 0x" << std::hex << revision;
    struct Case {
        int Type;
        const char *Text;
        unsigned Crc;
    };
    const Case cases[] = {
        {0, "漢字Ag", 0x65fb0317u}, {1, "漢字Ag", 0x4140c9eu}, {2, "漢字Ag", 0x8d3abbe7u}, {3, "漢字Ag", 0xa68d772cu}};
    for (const Case &c : cases) {
        int f = CreateFontToHandleUnlocked("ＭＳ ゴシック", 24, -1, c.Type, 1, -1, 0, -1, -1);
        ASSERT_EQ(0, CacheStringGlyphs(f, c.Text, -1, NULL, NULL));
        EXPECT_EQ(c.Crc, CacheCrc(f)) << "{" << c.Type << ", 0x" << std::hex << CacheCrc(f) << "u}";
        FreeFontHandleUnlocked(f);
    }
}

}  // namespace

namespace {

TEST_F(FontTest, TextureCacheGraphsAreMadeAndWatchedForLoss)
{
    // Without Direct3D the graphs are plain ones; the bookkeeping is the same.
    FontRecord *f = FindFontRecordUnlocked(CreateFontToHandleUnlocked(NULL, 16, -1, 3, -1, -1, 0, -1, -1));
    ASSERT_NE(nullptr, f);
    f->CacheGraph = f->EdgeGraph = -1;
    f->CacheWidth = 64;
    f->CacheHeight = 32;
    int alphaCh = DrawStateBlock.AlphaChSetting, forced = DrawStateBlock.ForcedColorBitDepth;
    ASSERT_EQ(0, BuildTextureGlyphCacheGraphs(f));
    GraphRecord *cache = FindGraphRecordUnlocked(f->CacheGraph), *edge = FindGraphRecordUnlocked(f->EdgeGraph);
    ASSERT_NE(nullptr, cache);
    ASSERT_NE(nullptr, edge);
    EXPECT_EQ(128, cache->Width) << "glyph and edge halves";
    EXPECT_EQ(64, edge->Width);
    EXPECT_EQ(32, edge->Height);
    EXPECT_EQ(alphaCh, DrawStateBlock.AlphaChSetting) << "creation settings put back";
    EXPECT_EQ(forced, DrawStateBlock.ForcedColorBitDepth);
    EXPECT_EQ(0, f->CacheGraphLost);
    ReleaseGraphUnlocked(f->CacheGraph, 0);
    EXPECT_EQ(1, f->CacheGraphLost) << "a lost cache graph is made again before the next draw";
    ReleaseGraphUnlocked(f->EdgeGraph, 0);
    f->CacheGraph = f->EdgeGraph = -1;
}

}  // namespace

namespace {

// An 8-bit palettised display (grey-ramp palette) with a 64 x 32 8-bit surface as the draw target:
// text is written as palette indexes, one byte a pixel, inside its box only.
TEST_F(FontTest, TextOnAnEightBitSurfaceWritesOneByteAPixel)
{
    DDPIXELFORMAT eight = {};
    eight.dwSize = sizeof(eight);
    eight.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    eight.dwRGBBitCount = 8;
    DDSURFACEDESC2 mode = {};
    mode.dwSize = sizeof(mode);
    ASSERT_EQ(DD_OK, DirectDraw->GetDisplayMode(&mode));
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = 64;
    desc.dwHeight = 32;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat = eight;
    IDirectDrawSurface7 *surface = nullptr;
    if (FAILED(DirectDraw->CreateSurface(&desc, &surface, NULL))) GTEST_SKIP() << "no 8-bit surface here";
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, 1, -1, 1, 0, -1, -1);
    ASSERT_NE(-1, font);
    int width = MeasureTextWithFontUnlocked("Ab", -1, font, 0), height = FindFontRecordUnlocked(font)->CellHeight;

    SetDisplayPixelFormatUnlocked(&eight);
    ASSERT_EQ(8, DisplayState.DisplayColorBits);
    for (int i = 0; i < 256; i++) SetScreenPaletteCacheEntryUnlocked(i, i, i, i);
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    surface->Blt(NULL, NULL, NULL, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    DrawTargetStateRecord saved = DrawTargetState;
    DrawTargetState.Surface = surface;
    DrawTargetState.OffsetX = DrawTargetState.OffsetY = 0;
    DrawTargetState.Image = DrawTargetState.ZImage = nullptr;
    DrawStateBlock.DrawTargetInVideoMemory = 0;
    SetRect(&DrawStateBlock.DrawTargetArea, 0, 0, 64, 32);
    DrawStateBlock.DrawScreenSize[0] = 64;
    DrawStateBlock.DrawScreenSize[1] = 32;
    const int clip[4] = {0, 0, 64, 32};
    memcpy(DrawStateBlock.Soft.ClipRect, clip, sizeof(clip));
    EXPECT_EQ(0, Draw2DString(4, 2, "Ab", 200, font, 100, 0));
    DrawTargetState = saved;
    SetDisplayPixelFormatUnlocked(&mode.ddpfPixelFormat);

    ASSERT_EQ(DD_OK, surface->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL));
    int text = 0, edge = 0, other = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            unsigned char v = ((const unsigned char *)desc.lpSurface)[y * desc.lPitch + x];
            bool inside = x >= 4 && x < 4 + width && y >= 2 && y < 2 + height;
            if (v == 200 && inside) text++;
            else if (v == 100 && inside) edge++;
            else if (v) other++;
        }
    surface->Unlock(NULL);
    surface->Release();
    EXPECT_GT(text, 10);
    EXPECT_GT(edge, 10);
    EXPECT_EQ(0, other);
}

// A formatted text cut by its buffer never ends in half a character: the cut lead byte is not
// drawn or measured as a glyph of its own.
TEST_F(FontTest, AFormattedTextIsNotCutInsideACharacter)
{
    std::string text = std::string(1022, 'a') + "\x8A\xBF\x8A\xBF";
    int whole = MeasureText(std::string(1022, 'a').c_str(), -1, 0);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(whole, MeasureTextFormat("%s", text.c_str()));
    EXPECT_EQ(whole, MeasureTextFormatWithFont(GetTextFontHandle(), "%s", text.c_str()));
}

}  // namespace
