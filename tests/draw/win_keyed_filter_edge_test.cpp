// Filtered transparent draws of keyed graphs after the graph's texels change in the ways a program
// changes them (a lock, a capture of the screen into the graph, a new key colour, the display
// rebuilt), in every screen model with 16- and 32-bit textures: the drawn edge never takes the key
// colour, and the middle always shows the texels as they are now.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>
#include <tuple>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "colour_match.h"
#include "depth_scene.h"

namespace {

using namespace colour_match;

const int Width = 640, Height = 480;
const uint32_t Magenta = 0xFF00FF, Cyan = 0x00FFFF;

// A grey disc on the key colour, 32 x 24 texels.
uint32_t DiscLevel = 0x80, DiscKey = Magenta;
uint32_t DiscPixel(int x, int y)
{
    double dx = (x + 0.5 - 16) / 15, dy = (y + 0.5 - 12) / 10;
    return dx * dx + dy * dy < 1 ? DiscLevel * 0x010101 : DiscKey;
}
bool WriteDisc(const char *name, int level, uint32_t key)
{
    DiscLevel = (uint32_t)level, DiscKey = key;
    return WriteBmp24(name, 32, 24, DiscPixel);
}

class KeyedFilterEdges : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzkfe");
        Set32BitTextureGraphs(std::get<1>(GetParam()) == 32);
        ASSERT_TRUE(StartInModel(std::get<0>(GetParam()), Width, Height));
        ASSERT_EQ(0, SelectDrawScreen(-2));
        SetKeyColor(0xFF, 0x00, 0xFF);
    }
    void TearDown() override
    {
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// Draws the graph stretched ten times over grey paper of level 0xC8, alpha-blended and filtered
// with trans 1, and checks that the disc's middle has the level, that the drawing's corners (key
// texels) show the paper, and that every pixel about the drawing is a grey between the disc's
// level and the paper's (a key texel's colour mixed into the edge tints it).
void ExpectCleanDisc(int graph, int level)
{
    const int paper = 0xC8;
    PutBoxFilled(0, 0, Width, Height, PackColor(paper, paper, paper));
    SetBlendMode(1, 255);
    SetDrawFilterMode(1);
    EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, graph, 1));
    SetDrawFilterMode(0);
    SetBlendMode(0, 255);
    Picture shot = ReadDrawScreen();
    ASSERT_GE(shot.Width, Width);
    uint32_t middle = shot.At(260, 220);
    EXPECT_NEAR(level, Channel(middle, 8), 8) << "the disc's middle is " << Hex(middle);
    for (int corner : {0, 1}) {
        uint32_t v = corner ? shot.At(416, 336) : shot.At(103, 103);
        EXPECT_NEAR(paper, Channel(v, 8), 8) << "the drawing's corner " << corner << " is " << Hex(v);
    }
    int wrong = 0;
    std::string first;
    for (int y = 90; y < 350; y++)
        for (int x = 90; x < 430; x++) {
            uint32_t v = shot.At(x, y);
            int r = Channel(v, 16), g = Channel(v, 8), b = Channel(v, 0);
            int most = r > g ? (r > b ? r : b) : (g > b ? g : b), least = r < g ? (r < b ? r : b) : (g < b ? g : b);
            if ((most - least > 12 || least < level - 10 || most > paper + 10) && !wrong++)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(v);
        }
    EXPECT_EQ(0, wrong) << "pixels off the grey between " << level << " and " << paper << "; first " << first;
}

// Rewrites the graph's disc texels (colour near grey 0x80) through a lock with grey 0x40, the
// other bits of each texel (its alpha) kept.
void DarkenDiscByLock(int graph)
{
    int pitch = 0;
    void *pixels = NULL;
    const ImageColorFormat *f = NULL;
    ASSERT_EQ(0, LockGraphPixels(graph, &pitch, &pixels, &f));
    ASSERT_TRUE(f && pixels);
    ASSERT_TRUE(f->PixelByte == 2 || f->PixelByte == 4) << "pixel bytes " << f->PixelByte;
    auto channel = [](uint32_t v, uint32_t mask, int shift, int width) {
        return width ? (int)(((v & mask) >> shift) * 255 / ((1u << width) - 1)) : 0;
    };
    auto pack = [](int level, uint32_t mask, int shift, int width) {
        return ((uint32_t)(level * ((1u << width) - 1) / 255) << shift) & mask;
    };
    const uint32_t colour = f->RedMask | f->GreenMask | f->BlueMask;
    int changed = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 32; x++) {
            uint8_t *p = (uint8_t *)pixels + (size_t)y * pitch + (size_t)x * f->PixelByte;
            uint32_t v = f->PixelByte == 2 ? *(uint16_t *)p : *(uint32_t *)p;
            int r = channel(v, f->RedMask, f->RedShift, f->RedWidth);
            int g = channel(v, f->GreenMask, f->GreenShift, f->GreenWidth);
            int b = channel(v, f->BlueMask, f->BlueShift, f->BlueWidth);
            if (abs(r - 0x80) > 12 || abs(g - 0x80) > 12 || abs(b - 0x80) > 12) continue;
            v = (v & ~colour) | pack(0x40, f->RedMask, f->RedShift, f->RedWidth) |
                pack(0x40, f->GreenMask, f->GreenShift, f->GreenWidth) |
                pack(0x40, f->BlueMask, f->BlueShift, f->BlueWidth);
            if (f->PixelByte == 2) *(uint16_t *)p = (uint16_t)v;
            else *(uint32_t *)p = v;
            changed++;
        }
    EXPECT_EQ(0, UnlockGraphPixels(graph));
    EXPECT_GT(changed, 300) << "disc texels found under the lock";
}

// Draws into the 32-wide drawable graph as a program does: the key colour over the whole graph,
// then the disc of the picture file (keyed with the same colour) with trans 1, in the middle rows.
void DrawDiscInto(int target, const char *file, uint32_t key, int height = 24)
{
    int disc = ReadGraphFile(file);
    ASSERT_NE(-1, disc) << file;
    ASSERT_EQ(0, SelectDrawScreen(target));
    PutBoxFilled(0, 0, 32, height, PackColor((key >> 16) & 255, (key >> 8) & 255, key & 255));
    EXPECT_EQ(0, PutGraph(0, (height - 24) / 2, disc, 1));
    ASSERT_EQ(0, SelectDrawScreen(-2));
    ReleaseGraphNoLog(disc);
}

// The references the DirectDraw object has, as the object gives them (0 without one).
ULONG DirectDrawReferences()
{
    IDirectDraw7 *dd = GetDirectDraw();
    if (!dd) return 0;
    dd->AddRef();
    return dd->Release();
}

// The same graph drawn filtered before and after each change of its texels: through a lock, by a
// capture of the screen into it, by a new key colour of the graph (the old key's texels now show,
// the new key's are left out), and after the display was rebuilt and the graph read again.
TEST_P(KeyedFilterEdges, TheEdgeStaysCleanAfterEachChangeOfTheTexels)
{
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
    ASSERT_TRUE(WriteDisc("dark.bmp", 0x30, Magenta));
    int graph = ReadGraphFile("disc.bmp");
    ASSERT_NE(-1, graph);
    {
        SCOPED_TRACE("first draw");
        ExpectCleanDisc(graph, 0x80);
    }
    {
        SCOPED_TRACE("after a lock wrote the disc darker");
        DarkenDiscByLock(graph);
        ExpectCleanDisc(graph, 0x40);
    }
    {
        SCOPED_TRACE("after a capture of a darker disc");
        int dark = ReadGraphFile("dark.bmp");
        ASSERT_NE(-1, dark);
        ASSERT_EQ(0, PutGraph(0, 0, dark, 0));
        ASSERT_EQ(0, CopyScreenToGraph(0, 0, 32, 24, graph, 0));
        ReleaseGraphNoLog(dark);
        ExpectCleanDisc(graph, 0x30);
    }
    {
        SCOPED_TRACE("after the display was rebuilt and the graph read again");
        ASSERT_EQ(0, ResetDirectDraw());
        ASSERT_EQ(graph, RereadGraphFile("disc.bmp", graph, 0));
        ExpectCleanDisc(graph, 0x80);
        ASSERT_EQ(0, ResetDirectDraw());
        ASSERT_EQ(graph, RereadGraphFile("dark.bmp", graph, 0));
        ExpectCleanDisc(graph, 0x30);
    }
    {
        SCOPED_TRACE("after the graph's key became cyan on a cyan-keyed picture");
        ASSERT_TRUE(WriteDisc("cyan.bmp", 0x80, Cyan));
        ASSERT_EQ(0, SetGraphKeyColor(graph, 0x00, 0xFF, 0xFF));
        ASSERT_EQ(graph, RereadGraphFile("cyan.bmp", graph, 0));
        ExpectCleanDisc(graph, 0x80);
    }
    ReleaseGraphNoLog(graph);
}

// A released keyed graph's handle taken again by a graph of another picture: its filtered draw
// shows the new picture, with a clean edge.
TEST_P(KeyedFilterEdges, AGraphMadeAfterAReleaseShowsItsOwnTexels)
{
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
    ASSERT_TRUE(WriteDisc("dark.bmp", 0x30, Magenta));
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        int graph = ReadGraphFile(round % 2 ? "dark.bmp" : "disc.bmp");
        ASSERT_NE(-1, graph);
        ExpectCleanDisc(graph, round % 2 ? 0x30 : 0x80);
        ReleaseGraphNoLog(graph);
    }
}

// The display rebuilt after filtered copies and adds of keyed graphs and of a drawable graph: the
// DirectDraw object the reset replaced is held by nothing of the engine's any more (its reference
// count, as the object itself gives it, falls to the one this test took), and the graphs read (or
// drawn into) again draw cleanly.
TEST_P(KeyedFilterEdges, ARebuiltDisplayLeavesNothingOnTheObjectItReplaced)
{
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
    int graphs[2] = {ReadGraphFile("disc.bmp"), ReadGraphFile("disc.bmp")};
    ASSERT_NE(-1, graphs[0]);
    ASSERT_NE(-1, graphs[1]);
    int drawable = CreateDrawableGraph(32, 24);
    ASSERT_NE(-1, drawable);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE("reset " + std::to_string(round + 1));
        ExpectCleanDisc(graphs[0], 0x80);
        // The surfaces of a drawable graph are made again empty: it is drawn into after each reset.
        DrawDiscInto(drawable, "disc.bmp", Magenta);
        ExpectCleanDisc(drawable, 0x80);
        // The second graph added: its companion is of the other kind.
        SetBlendMode(2, 255);
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, graphs[1], 1));
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        IDirectDraw7 *old = GetDirectDraw();
        if (old) old->AddRef();
        ASSERT_EQ(0, ResetDirectDraw());
        if (old) {
            bool same = GetDirectDraw() == old;
            ULONG left = old->Release();
            if (!same) EXPECT_EQ(0u, left) << "references to the replaced DirectDraw object";
        }
        for (int g : graphs) ASSERT_EQ(g, RereadGraphFile("disc.bmp", g, 0));
        ExpectCleanDisc(graphs[1], 0x80);
    }
    DrawDiscInto(drawable, "disc.bmp", Magenta);
    ExpectCleanDisc(drawable, 0x80);
    ReleaseGraphNoLog(drawable);
    for (int g : graphs) ReleaseGraphNoLog(g);
}

// A keyed graph wider than a texture tile (700 x 300): a grey band across the whole graph on the
// key colour, its edges along the rows crossing the tiles' seams, drawn filtered and stretched
// by one and a half: the band's middle is grey, and every pixel is a grey between the band's and
// the paper's.
uint32_t WideBand(int, int y) { return y >= 100 && y < 200 ? 0x808080 : Magenta; }

TEST_P(KeyedFilterEdges, AKeyedGraphOfSeveralTilesHasCleanEdgesAcrossTheSeams)
{
    ASSERT_TRUE(WriteBmp24("wide.bmp", 700, 300, WideBand));
    int graph = ReadGraphFile("wide.bmp");
    ASSERT_NE(-1, graph);
    const int paper = 0xC8;
    PutBoxFilled(0, 0, Width, Height, PackColor(paper, paper, paper));
    SetBlendMode(1, 255);
    SetDrawFilterMode(1);
    EXPECT_EQ(0, PutGraphStretch(-200, 0, 850, 450, graph, 1));
    SetDrawFilterMode(0);
    SetBlendMode(0, 255);
    Picture shot = ReadDrawScreen();
    ASSERT_EQ(Width, shot.Width);
    EXPECT_NEAR(0x80, Channel(shot.At(320, 225), 8), 8) << "the band's middle is " << Hex(shot.At(320, 225));
    int wrong = 0;
    std::string first;
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            uint32_t v = shot.At(x, y);
            int r = Channel(v, 16), g = Channel(v, 8), b = Channel(v, 0);
            int most = r > g ? (r > b ? r : b) : (g > b ? g : b), least = r < g ? (r < b ? r : b) : (g < b ? g : b);
            if ((most - least > 12 || least < 0x80 - 10 || most > paper + 10) && !wrong++)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(v);
        }
    EXPECT_EQ(0, wrong) << "pixels off the grey; first " << first;
    ReleaseGraphNoLog(graph);
}

// Divided cells share their texels: one cell darkened through a lock after both were drawn
// filtered shows its new disc, the other its old one, both with clean edges. Then the key colour
// changes after those draws: a graph read with the new key and the old cells draw cleanly.
uint32_t TwoDiscs(int x, int y) { return DiscPixel(x % 32, y); }

TEST_P(KeyedFilterEdges, CellsAndANewKeyColourKeepTheirOwnTexelsAndCleanEdges)
{
    DiscLevel = 0x80, DiscKey = Magenta;
    ASSERT_TRUE(WriteBmp24("two.bmp", 64, 24, TwoDiscs));
    int cells[2] = {-1, -1};
    ASSERT_EQ(0, ReadDivGraphFile("two.bmp", 2, 2, 1, 32, 24, cells));
    for (int c : cells) ExpectCleanDisc(c, 0x80);
    {
        SCOPED_TRACE("the first cell darkened through a lock");
        DarkenDiscByLock(cells[0]);
        ExpectCleanDisc(cells[0], 0x40);
        ExpectCleanDisc(cells[1], 0x80);
    }
    {
        SCOPED_TRACE("the key colour now cyan");
        SetKeyColor(0x00, 0xFF, 0xFF);
        ASSERT_TRUE(WriteDisc("cyan.bmp", 0x60, Cyan));
        int cyan = ReadGraphFile("cyan.bmp");
        ASSERT_NE(-1, cyan);
        ExpectCleanDisc(cyan, 0x60);
        ExpectCleanDisc(cells[1], 0x80);
        ReleaseGraphNoLog(cyan);
    }
    for (int c : cells) ReleaseGraphNoLog(c);
}

// The screen mode changed while the program runs, after filtered draws of a keyed graph and of a
// drawable graph (the graphs go with the old mode): nothing is left on a replaced DirectDraw
// object, and a graph read in the new mode draws cleanly.
TEST_P(KeyedFilterEdges, AScreenModeChangeAfterFilteredDrawsKeepsTheEdgeClean)
{
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
    int graph = ReadGraphFile("disc.bmp");
    ASSERT_NE(-1, graph);
    ExpectCleanDisc(graph, 0x80);
    int drawable = CreateDrawableGraph(32, 24);
    ASSERT_NE(-1, drawable);
    DrawDiscInto(drawable, "disc.bmp", Magenta);
    ExpectCleanDisc(drawable, 0x80);
    IDirectDraw7 *old = GetDirectDraw();
    if (old) old->AddRef();
    ASSERT_EQ(0, SetScreenMode(800, 600, 16, 60));
    for (int i = 0; i < 5; i++) ProcessMessage();
    if (old) {
        bool same = GetDirectDraw() == old;
        ULONG left = old->Release();
        if (!same) EXPECT_EQ(0u, left) << "references to the replaced DirectDraw object";
    }
    SetKeyColor(0xFF, 0x00, 0xFF);
    ASSERT_EQ(0, SelectDrawScreen(-2));
    graph = ReadGraphFile("disc.bmp");
    ASSERT_NE(-1, graph);
    ExpectCleanDisc(graph, 0x80);
    ReleaseGraphNoLog(graph);
}

// The engine ended after filtered copies and adds of keyed graphs, twice over: each time the
// DirectDraw object is held by nothing of the engine's afterwards.
TEST_P(KeyedFilterEdges, TheEndLeavesNothingOnTheDirectDrawObject)
{
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        if (run) {
            ASSERT_TRUE(StartInModel(std::get<0>(GetParam()), Width, Height));
            ASSERT_EQ(0, SelectDrawScreen(-2));
            SetKeyColor(0xFF, 0x00, 0xFF);
        }
        int graphs[2] = {ReadGraphFile("disc.bmp"), ReadGraphFile("disc.bmp")};
        ASSERT_NE(-1, graphs[0]);
        ASSERT_NE(-1, graphs[1]);
        ExpectCleanDisc(graphs[0], 0x80);
        SetBlendMode(2, 255);
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, graphs[1], 1));
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        IDirectDraw7 *dd = GetDirectDraw();
        if (dd) dd->AddRef();
        EndTestEngine();
        if (dd) EXPECT_EQ(0u, dd->Release()) << "references to the DirectDraw object after the end";
    }
}

// A drawable graph drawn into (the key colour around a disc) and then drawn filtered with trans 1:
// only the disc's own pixels show.
TEST_P(KeyedFilterEdges, ADrawableGraphDrawnFilteredLeavesItsKeyColourOut)
{
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
    int disc = ReadGraphFile("disc.bmp");
    ASSERT_NE(-1, disc);
    int target = CreateDrawableGraph(32, 24);
    ASSERT_NE(-1, target);
    ASSERT_EQ(0, SelectDrawScreen(target));
    PutBoxFilled(0, 0, 32, 24, PackColor(0xFF, 0, 0xFF));
    ASSERT_EQ(0, PutGraph(0, 0, disc, 1));
    ASSERT_EQ(0, SelectDrawScreen(-2));
    ExpectCleanDisc(target, 0x80);
    ReleaseGraphNoLog(target);
    ReleaseGraphNoLog(disc);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<int, int>> &info)
{
    return std::string(ModelNames[std::get<0>(info.param)]) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Models, KeyedFilterEdges,
                         ::testing::Combine(::testing::Values(MemImg, DirectDraw, Direct3D), ::testing::Values(16, 32)),
                         Name);

// A drawable graph's texture takes the screen's depth: these runs go by the screen's, 16 or 32 bits
// (the 32-bit runs need a 32-bit desktop; the deep-screen run gives one).
class KeyedDrawableFilter : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzkdf");
        const int bits = std::get<1>(GetParam());
        if (bits != 16 && DesktopColorBits() != bits)
            GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
        ASSERT_TRUE(StartInModel(std::get<0>(GetParam()), Width, Height, bits));
        ASSERT_EQ(bits, GetScreenColorBits());
        ASSERT_EQ(0, SelectDrawScreen(-2));
    }
    void TearDown() override
    {
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    // Magenta-keyed discs of levels 0x80 and 0x30, a 64 x 32 drawable graph and its left and right
    // halves cut out, the graph filled with the key colour and the draw screen left on it.
    struct Halves {
        int Disc = -1, Dark = -1, Whole = -1, Parts[2] = {-1, -1};
    };
    void MakeHalves(Halves *h)
    {
        SetKeyColor(0xFF, 0x00, 0xFF);
        ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
        ASSERT_TRUE(WriteDisc("dark.bmp", 0x30, Magenta));
        h->Disc = ReadGraphFile("disc.bmp"), h->Dark = ReadGraphFile("dark.bmp");
        ASSERT_NE(-1, h->Disc);
        ASSERT_NE(-1, h->Dark);
        h->Whole = CreateDrawableGraph(64, 32);
        ASSERT_NE(-1, h->Whole);
        h->Parts[0] = CutOutGraph(0, 0, 32, 32, h->Whole), h->Parts[1] = CutOutGraph(32, 0, 32, 32, h->Whole);
        ASSERT_NE(-1, h->Parts[0]);
        ASSERT_NE(-1, h->Parts[1]);
        ASSERT_EQ(0, SelectDrawScreen(h->Whole));
        PutBoxFilled(0, 0, 64, 32, PackColor(0xFF, 0, 0xFF));
    }
    static void ReleaseHalves(const Halves &h)
    {
        for (int g : {h.Parts[0], h.Parts[1], h.Whole, h.Disc, h.Dark}) ReleaseGraphNoLog(g);
    }
};

// A cyan-keyed 32 x 32 drawable graph (its texture no larger than its picture, so nothing fills a
// margin after a draw into it) drawn into, drawn filtered, then drawn into again with a darker
// disc: each filtered draw shows the picture drawn last with a clean edge, an added filtered draw
// on black adds no key colour (every pixel a grey no brighter than the disc). Then a disc on
// magenta drawn into it and drawn filtered while the graph is cyan-keyed, and drawn filtered
// once more after the graph's key became magenta: clean. The released graph leaves nothing on
// the DirectDraw object.
TEST_P(KeyedDrawableFilter, EachDrawIntoTheGraphShowsInItsNextFilteredDrawWithoutTheKeyColour)
{
    const int bits = std::get<1>(GetParam());
    SetKeyColor(0x00, 0xFF, 0xFF);
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Cyan));
    ASSERT_TRUE(WriteDisc("dark.bmp", 0x30, Cyan));
    const ULONG references = DirectDrawReferences();
    int target = CreateDrawableGraph(32, 32);
    ASSERT_NE(-1, target);
    {
        int pitch = 0;
        void *pixels = NULL;
        const ImageColorFormat *f = NULL;
        ASSERT_EQ(0, LockGraphPixels(target, &pitch, &pixels, &f));
        const int bytes = f ? f->PixelByte : 0;
        EXPECT_EQ(0, UnlockGraphPixels(target));
        EXPECT_EQ(bits / 8, bytes) << "bytes of the drawable graph's pixels";
    }
    {
        SCOPED_TRACE("drawn into once");
        DrawDiscInto(target, "disc.bmp", Cyan, 32);
        ExpectCleanDisc(target, 0x80);
    }
    {
        SCOPED_TRACE("drawn into again");
        DrawDiscInto(target, "dark.bmp", Cyan, 32);
        ExpectCleanDisc(target, 0x30);
    }
    {
        SCOPED_TRACE("added on black");
        PutBoxFilled(0, 0, Width, Height, PackColor(0, 0, 0));
        SetBlendMode(2, 255);
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, target, 1));
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        Picture shot = ReadDrawScreen();
        ASSERT_GE(shot.Width, Width);
        EXPECT_NEAR(0x30, Channel(shot.At(260, 220), 8), 8) << "the disc's middle is " << Hex(shot.At(260, 220));
        EXPECT_GE(8, Channel(shot.At(103, 103), 8)) << "the drawing's corner is " << Hex(shot.At(103, 103));
        int wrong = 0;
        std::string first;
        for (int y = 90; y < 350; y++)
            for (int x = 90; x < 430; x++) {
                uint32_t v = shot.At(x, y);
                int r = Channel(v, 16), g = Channel(v, 8), b = Channel(v, 0);
                int most = r > g ? (r > b ? r : b) : (g > b ? g : b), least = r < g ? (r < b ? r : b) : (g < b ? g : b);
                if ((most - least > 12 || most > 0x30 + 10) && !wrong++)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(v);
            }
        EXPECT_EQ(0, wrong) << "pixels off the grey up to the disc's; first " << first;
    }
    {
        SCOPED_TRACE("after the graph's key became magenta");
        ASSERT_TRUE(WriteDisc("magenta.bmp", 0x60, Magenta));
        DrawDiscInto(target, "magenta.bmp", Magenta, 32);
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, target, 1));
        SetDrawFilterMode(0);
        ASSERT_EQ(0, SetGraphKeyColor(target, 0xFF, 0x00, 0xFF));
        ExpectCleanDisc(target, 0x60);
    }
    ReleaseGraphNoLog(target);
    EXPECT_EQ(references, DirectDrawReferences()) << "references to the DirectDraw object after the release";
}

// Draws the graph filtered with trans 1 in a blend kind over grey paper and checks that the middle
// of the drawing has the level the blend gives the disc over the paper and that every pixel on the
// screen is a grey between the two (a key texel's colour mixed into an edge tints it).
struct BlendDraw {
    const char *What;
    int Kind, Paper;
    int (*Middle)(int level, int paper);
    int Rotated;  // 1: turned and rotated about its middle instead of stretched
};

const BlendDraw BlendDraws[] = {
    {"alpha blend", 1, 0xC8, [](int level, int) { return level; }, 0},
    {"alpha blend, turned and rotated", 1, 0xC8, [](int level, int) { return level; }, 1},
    {"multiply", 4, 0xC8, [](int level, int paper) { return level * paper / 255; }, 0},
    {"multiply, turned and rotated", 4, 0xC8, [](int level, int paper) { return level * paper / 255; }, 1},
    {"subtract", 3, 0xC8, [](int level, int paper) { return paper - level; }, 0},
    {"add", 2, 0x20, [](int level, int paper) { return paper + level; }, 1},
};

void ExpectCleanBlend(int graph, int level, const BlendDraw &d)
{
    SCOPED_TRACE(d.What);
    PutBoxFilled(0, 0, Width, Height, PackColor(d.Paper, d.Paper, d.Paper));
    SetBlendMode(d.Kind, 255);
    SetDrawFilterMode(1);
    if (d.Rotated) EXPECT_EQ(0, PutGraphRotate(320, 240, 9.0, 0.6, graph, 1, 1));
    else EXPECT_EQ(0, PutGraphStretch(100, 100, 420, 340, graph, 1));
    SetDrawFilterMode(0);
    SetBlendMode(0, 255);
    Picture shot = ReadDrawScreen();
    ASSERT_GE(shot.Width, Width);
    const int middle = d.Middle(level, d.Paper);
    uint32_t at = d.Rotated ? shot.At(320, 240) : shot.At(260, 220);
    EXPECT_NEAR(middle, Channel(at, 8), 10) << "the disc's middle is " << Hex(at);
    const int low = middle < d.Paper ? middle : d.Paper, high = middle < d.Paper ? d.Paper : middle;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            uint32_t v = shot.At(x, y);
            int r = Channel(v, 16), g = Channel(v, 8), b = Channel(v, 0);
            int most = r > g ? (r > b ? r : b) : (g > b ? g : b), least = r < g ? (r < b ? r : b) : (g < b ? g : b);
            if ((most - least > 12 || least < low - 10 || most > high + 10) && !wrong++)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(v);
        }
    EXPECT_EQ(0, wrong) << "pixels off the grey between " << low << " and " << high << "; first " << first;
}

// Two discs drawn side by side into a 64 x 32 drawable graph, and a cut-out of each half: each
// cut-out drawn filtered in every blend kind, stretched or turned and rotated, shows its own disc
// without the key colour; then a draw into one cut-out (the other disc) shows in both the cut-out
// and the whole graph's next filtered draws, and a draw into the whole graph in the cut-out's.
// Many such graphs released leave nothing on the DirectDraw object.
TEST_P(KeyedDrawableFilter, CutOutsOfADrawableGraphDrawnFilteredInEveryKindShowTheirTexelsNow)
{
    SetKeyColor(0xFF, 0x00, 0xFF);
    ASSERT_TRUE(WriteDisc("disc.bmp", 0x80, Magenta));
    ASSERT_TRUE(WriteDisc("dark.bmp", 0x30, Magenta));
    int disc = ReadGraphFile("disc.bmp"), dark = ReadGraphFile("dark.bmp");
    ASSERT_NE(-1, disc);
    ASSERT_NE(-1, dark);
    const ULONG references = DirectDrawReferences();
    auto drawInto = [&](int target, int width, int left, int right) {
        ASSERT_EQ(0, SelectDrawScreen(target));
        PutBoxFilled(0, 0, width, 32, PackColor(0xFF, 0, 0xFF));
        if (left >= 0) {
            EXPECT_EQ(0, PutGraph(0, 4, left, 1));
        }
        if (right >= 0) {
            EXPECT_EQ(0, PutGraph(32, 4, right, 1));
        }
        ASSERT_EQ(0, SelectDrawScreen(-2));
    };
    int whole = CreateDrawableGraph(64, 32);
    ASSERT_NE(-1, whole);
    drawInto(whole, 64, disc, dark);
    int parts[2] = {CutOutGraph(0, 0, 32, 32, whole), CutOutGraph(32, 0, 32, 32, whole)};
    ASSERT_NE(-1, parts[0]);
    ASSERT_NE(-1, parts[1]);
    for (const BlendDraw &d : BlendDraws) {
        ExpectCleanBlend(parts[0], 0x80, d);
        ExpectCleanBlend(parts[1], 0x30, d);
    }
    {
        SCOPED_TRACE("the dark disc drawn into the first cut-out");
        drawInto(parts[0], 32, dark, -1);
        ExpectCleanBlend(parts[0], 0x30, BlendDraws[0]);
        ExpectCleanBlend(parts[1], 0x30, BlendDraws[2]);
        PutBoxFilled(0, 0, Width, Height, PackColor(0xC8, 0xC8, 0xC8));
        SetBlendMode(1, 255);
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraphStretch(0, 100, 640, 420, whole, 1));
        SetDrawFilterMode(0);
        SetBlendMode(0, 255);
        Picture shot = ReadDrawScreen();
        for (int x : {160, 480})
            EXPECT_NEAR(0x30, Channel(shot.At(x, 260), 8), 10) << "the whole graph at x " << x << " is " << Hex(shot.At(x, 260));
    }
    {
        SCOPED_TRACE("the discs drawn into the whole graph the other way round");
        drawInto(whole, 64, dark, disc);
        ExpectCleanBlend(parts[0], 0x30, BlendDraws[3]);
        ExpectCleanBlend(parts[1], 0x80, BlendDraws[1]);
    }
    ReleaseGraphNoLog(parts[0]);
    {
        SCOPED_TRACE("the first cut-out released");
        ExpectCleanBlend(parts[1], 0x80, BlendDraws[4]);
    }
    ReleaseGraphNoLog(parts[1]);
    ReleaseGraphNoLog(whole);
    for (int round = 0; round < 12; round++) {
        int g = CreateDrawableGraph(32, 32);
        ASSERT_NE(-1, g);
        drawInto(g, 32, round % 2 ? dark : disc, -1);
        int part = CutOutGraph(0, 0, 32, 32, g);
        ASSERT_NE(-1, part);
        ExpectCleanBlend(part, round % 2 ? 0x30 : 0x80, BlendDraws[round % 6]);
        ReleaseGraphNoLog(round % 3 ? part : g);
        ReleaseGraphNoLog(round % 3 ? g : part);
    }
    EXPECT_EQ(references, DirectDrawReferences()) << "references to the DirectDraw object after the releases";
    ReleaseGraphNoLog(disc);
    ReleaseGraphNoLog(dark);
}

// A drawable graph drawn from while it is the draw screen: its left cut-out drawn filtered with
// trans 1 into its right half right after a draw into the left half, the left disc changing from
// round to round (darker, then lighter again, copied stretched the second time): the right half
// then shows the left half's disc as it is now, with a clean edge.
TEST_P(KeyedDrawableFilter, ACutOutDrawnIntoItsOwnGraphShowsTheTexelsDrawnJustBefore)
{
    Halves h;
    ASSERT_NO_FATAL_FAILURE(MakeHalves(&h));
    const int disc = h.Disc, dark = h.Dark, whole = h.Whole, *parts = h.Parts;
    EXPECT_EQ(0, PutGraph(0, 4, disc, 1));
    ASSERT_EQ(0, SelectDrawScreen(-2));
    ExpectCleanDisc(parts[0], 0x80);
    const struct {
        int Source, Level, Stretched;
    } rounds[] = {{dark, 0x30, 0}, {disc, 0x80, 1}};
    for (const auto &r : rounds) {
        SCOPED_TRACE("the left disc of level " + std::to_string(r.Level));
        ASSERT_EQ(0, SelectDrawScreen(whole));
        PutBoxFilled(0, 0, 32, 32, PackColor(0xFF, 0, 0xFF));
        EXPECT_EQ(0, PutGraph(0, 4, r.Source, 1));
        PutBoxFilled(32, 0, 64, 32, PackColor(0xFF, 0, 0xFF));
        SetDrawFilterMode(1);
        if (r.Stretched) EXPECT_EQ(0, PutGraphStretch(32, 0, 64, 32, parts[0], 1));
        else EXPECT_EQ(0, PutGraph(32, 0, parts[0], 1));
        SetDrawFilterMode(0);
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ExpectCleanDisc(parts[1], r.Level);
        ExpectCleanDisc(parts[0], r.Level);
    }
    ReleaseHalves(h);
}

// Several rounds in one frame without a flip, the graph staying the draw screen: a disc drawn
// into the left half, the left cut-out drawn filtered into the right half, then another disc on
// the left and the cut-out again, and at last the right cut-out drawn back into the left: each
// filtered draw shows the texels drawn just before it.
TEST_P(KeyedDrawableFilter, SeveralCopiesWithinTheGraphInOneSessionEachShowTheTexelsDrawnJustBefore)
{
    Halves h;
    ASSERT_NO_FATAL_FAILURE(MakeHalves(&h));
    const int disc = h.Disc, dark = h.Dark, whole = h.Whole, *parts = h.Parts;
    SetDrawFilterMode(1);
    for (int source : {disc, dark}) {
        SetDrawFilterMode(0);
        PutBoxFilled(0, 0, 32, 32, PackColor(0xFF, 0, 0xFF));
        EXPECT_EQ(0, PutGraph(0, 4, source, 1));
        PutBoxFilled(32, 0, 64, 32, PackColor(0xFF, 0, 0xFF));
        SetDrawFilterMode(1);
        EXPECT_EQ(0, PutGraph(32, 0, parts[0], 1));
    }
    SetDrawFilterMode(0);
    PutBoxFilled(0, 0, 32, 32, PackColor(0xFF, 0, 0xFF));
    SetDrawFilterMode(1);
    EXPECT_EQ(0, PutGraph(0, 0, parts[1], 1));
    SetDrawFilterMode(0);
    ASSERT_EQ(0, SelectDrawScreen(-2));
    ExpectCleanDisc(parts[1], 0x30);
    ExpectCleanDisc(parts[0], 0x30);
    ReleaseHalves(h);
}

INSTANTIATE_TEST_SUITE_P(Models, KeyedDrawableFilter,
                         ::testing::Combine(::testing::Values(MemImg, DirectDraw, Direct3D), ::testing::Values(16, 32)),
                         Name);

}  // namespace
