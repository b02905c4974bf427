// A graph's key colour whatever the graph was made from, in every screen model and at both screen
// depths: a PNG, a paletted PNG, a JPEG, an 8-bit BMP holding the key at two palette entries, rows
// in memory, a drawable graph drawn into, a copy of the screen, a cut-out, a graph larger than the
// screen; a key given to a graph after it was drawn, a key set for new graphs after a graph was
// made, the surfaces made again (ResetDirectDraw) and a screen-mode change. Each graph is drawn with
// trans 1, plainly and turned, over a grey ground: a key pixel shows the ground, any other pixel
// its own colour. The 32-bit runs need a 32-bit desktop (the deep-screen run gives one).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_test_frame.h"
#include "support/graph_pixels.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

#include <jpeglib.h>

namespace {

const uint32_t Ground = 0x646464;  // (100, 100, 100), alike at both depths
const int Side = 40;               // the pictures' size

// The picture every source holds: an 8-pixel column of Edge at the left (so that a turn shows),
// then an 8-pixel checker of On and Key.
struct Colours {
    uint32_t Edge, On, Key;
};
const Colours Bright = {0xC82828, 0x28A0DC, 0xFF00FF};
// Greys come through a JPEG unchanged in 8 x 8 blocks at full quality.
const Colours Greys = {0x404040, 0xC8C8C8, 0x808080};

uint32_t PatternOf(const Colours &c, int x, int y)
{
    if (x < 8) return c.Edge;
    return (x / 8 + y / 8) % 2 ? c.On : c.Key;
}

Colours Current = Bright;
uint32_t CurrentPixel(int x, int y) { return PatternOf(Current, x, y); }

// A PNG of 8-bit samples stored without compression: colour type 2 (RGB) or 3 (a palette of the
// picture's three colours).
bool WritePng(const std::string &path, int colourType)
{
    const uint32_t palette[3] = {Current.Edge, Current.On, Current.Key};
    std::vector<uint8_t> raw;
    for (int y = 0; y < Side; y++) {
        raw.push_back(0);
        for (int x = 0; x < Side; x++) {
            uint32_t c = CurrentPixel(x, y);
            if (colourType == 3) {
                raw.push_back((uint8_t)(c == palette[0] ? 0 : c == palette[1] ? 1 : 2));
                continue;
            }
            raw.push_back((uint8_t)(c >> 16)), raw.push_back((uint8_t)(c >> 8)), raw.push_back((uint8_t)c);
        }
    }
    std::vector<uint32_t> plte;
    if (colourType == 3) plte.assign(palette, palette + 3);
    return WriteStoredPng(path, Side, Side, colourType, raw, plte);
}

bool WriteJpeg(const std::string &path)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = NULL;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = Side;
    c.image_height = Side;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(Side * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < Side; x++) {
            uint32_t p = CurrentPixel(x, (int)c.next_scanline);
            row[x * 3] = (JSAMPLE)(p >> 16), row[x * 3 + 1] = (JSAMPLE)(p >> 8), row[x * 3 + 2] = (JSAMPLE)p;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return WriteBytes(path, bytes);
}

// 24-bit rows (blue, green, red) of a width x height picture.
std::vector<uint8_t> RgbRows(int width, int height, uint32_t (*pixel)(int x, int y))
{
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t p = pixel(x, y);
            rows.push_back((uint8_t)p), rows.push_back((uint8_t)(p >> 8)), rows.push_back((uint8_t)(p >> 16));
        }
    return rows;
}

// The picture in 8 x 8 boxes of its colours at (x0, y0) of the draw screen.
void PaintPicture(int x0, int y0)
{
    SetBlendMode(0, 255);
    for (int y = 0; y < Side; y += 8)
        for (int x = 0; x < Side; x += 8) {
            uint32_t c = PatternOf(Bright, x, y);
            PutBoxFilled(x0 + x, y0 + y, x0 + x + 8, y0 + y + 8, PackColor((c >> 16) & 255, (c >> 8) & 255, c & 255));
        }
}

// A colour drawn over the ground at an alpha level.
uint32_t Mix(uint32_t c, int level)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (c >> shift) & 255, g = (Ground >> shift) & 255;
        out |= (uint32_t)((a * level + g * (255 - level)) / 255) << shift;
    }
    return out;
}

void SetKey(uint32_t key) { ASSERT_EQ(0, SetKeyColor((key >> 16) & 255, (key >> 8) & 255, key & 255)); }
int SetGraphKey(int graph, uint32_t key) { return SetGraphKeyColor(graph, (key >> 16) & 255, (key >> 8) & 255, key & 255); }

struct KeyRun {
    int Model, Bits;
};

class GraphKeySources : public ::testing::TestWithParam<KeyRun> {
protected:
    TestSandbox Sandbox;
    int Width = 640, Height = 480;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzkeysrc"); }
    void TearDown() override
    {
        if (HasFailure()) PrintSandboxLog(Sandbox);
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }

    void ClearGround()
    {
        SetBlendMode(0, 255);
        PutBoxFilled(0, 0, Width, Height, PackColor(100, 100, 100));
    }

    // Draws the graph with trans 1 at (20, 20) and turned beside it, then compares both with the
    // picture: pixel(sx, sy) of the graph's w x h picture, key the colour that must show the ground.
    // level: the alpha-blend level of the draws (255 copies).
    void ExpectKeyed(const char *what, int graph, int w, int h, uint32_t (*pixel)(int, int), uint32_t key,
                     int level = 255)
    {
        ClearGround();
        SetBlendMode(level == 255 ? 0 : 1, level);
        ASSERT_EQ(0, PutGraph(20, 20, graph, 1)) << what;
        ASSERT_EQ(0, PutGraphTurn(40 + w, 20, graph, 1)) << what;
        SetBlendMode(0, 255);
        ExpectDrawn(what, 20, 20, w, h, pixel, key, false, level);
        ExpectDrawn(what, 40 + w, 20, w, h, pixel, key, true, level);
    }

    void ExpectDrawn(const char *what, int x0, int y0, int w, int h, uint32_t (*pixel)(int, int), uint32_t key,
                     bool turned, int level = 255)
    {
        const int bits = GetParam().Bits;
        Picture p = ReadDrawScreen();
        ASSERT_EQ(Width, p.Width) << "the back screen could not be read";
        int wrong = 0, firstX = -1, firstY = -1;
        uint32_t firstGot = 0, firstWant = 0;
        for (int dy = 0; dy < h && y0 + dy < Height; dy++)
            for (int dx = 0; dx < w && x0 + dx < Width; dx++) {
                if (x0 + dx < 0 || y0 + dy < 0) continue;
                uint32_t drawn = pixel(turned ? w - 1 - dx : dx, dy);
                uint32_t want = drawn == key ? Ground : Mix(drawn, level);
                uint32_t got = p.At(x0 + dx, y0 + dy);
                if (ChannelDistance(got, want) <= (bits == 16 ? 8 : 0) + (level == 255 ? 0 : 4)) continue;
                if (!wrong++) firstX = dx, firstY = dy, firstGot = got, firstWant = want;
            }
        EXPECT_EQ(0, wrong) << what << (turned ? ", turned" : ", plain") << ": " << wrong
                            << " pixels differ; first at (" << firstX << ", " << firstY << "): " << std::hex
                            << firstGot << " where " << firstWant;
    }
};

uint32_t BrightPixel(int x, int y) { return PatternOf(Bright, x, y); }
uint32_t GreyPixel(int x, int y) { return PatternOf(Greys, x, y); }
int CutX = 8, CutY = 16;
uint32_t CutPixel(int x, int y) { return BrightPixel(CutX + x, CutY + y); }
// A picture larger than the screen, drawn 30 pixels left of and 20 above its corner.
const int BigW = 700, BigH = 520;
uint32_t BigPixel(int x, int y) { return BrightPixel(x % Side, y % Side); }

TEST_P(GraphKeySources, KeyPixelsShowTheGroundWhateverTheGraphWasMadeFrom)
{
    const int model = GetParam().Model, bits = GetParam().Bits;
    if (bits != 16 && DesktopColorBits() != bits)
        GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
    ASSERT_TRUE(StartInModel(model, Width, Height, bits));
    ASSERT_EQ(bits, GetScreenColorBits());
    ASSERT_EQ(0, SelectDrawScreen(-2));
    SetKey(Bright.Key);

    // Files of each kind.
    Current = Bright;
    ASSERT_TRUE(WritePng("rgb.png", 2));
    ASSERT_TRUE(WritePng("palette.png", 3));
    // The key at two palette entries, both in use.
    std::vector<uint8_t> indices;
    for (int y = 0; y < Side; y++)
        for (int x = 0; x < Side; x++) {
            uint32_t c = BrightPixel(x, y);
            indices.push_back(c == Bright.Edge ? 0 : c == Bright.On ? 1 : (y / 8) % 2 ? 2 : 3);
        }
    ASSERT_TRUE(WriteBmp8("twokeys.bmp", Side, Side, {Bright.Edge, Bright.On, Bright.Key, Bright.Key}, indices));
    ASSERT_TRUE(WriteBmp24("picture.bmp", Side, Side, BrightPixel));
    Current = Greys;
    ASSERT_TRUE(WriteJpeg("greys.jpg"));

    struct FileCase {
        const char *Name;
        uint32_t (*Pixel)(int, int);
        uint32_t Key;
    } files[] = {{"rgb.png", BrightPixel, Bright.Key},
                 {"palette.png", BrightPixel, Bright.Key},
                 {"twokeys.bmp", BrightPixel, Bright.Key},
                 {"greys.jpg", GreyPixel, Greys.Key}};
    for (const FileCase &f : files) {
        SetKey(f.Key);
        int graph = ReadGraphFile(f.Name);
        ASSERT_NE(-1, graph) << f.Name;
        ExpectKeyed(f.Name, graph, Side, Side, f.Pixel, f.Key);
        ReleaseGraphNoLog(graph);
    }
    SetKey(Bright.Key);

    {
        std::vector<uint8_t> rows = RgbRows(Side, Side, BrightPixel);
        int graph = MakeGraphFromRGBData(Side, Side, 0, rows.data(), NULL, -1);
        ASSERT_NE(-1, graph);
        ExpectKeyed("a graph from rows in memory", graph, Side, Side, BrightPixel, Bright.Key);
        ReleaseGraphNoLog(graph);
    }

    {
        int graph = ReadGraphFile("picture.bmp");
        ASSERT_NE(-1, graph);
        ExpectKeyed("a draw blended at half", graph, Side, Side, BrightPixel, Bright.Key, 128);
        ReleaseGraphNoLog(graph);
    }

    // The key taken from the picture's first pixel (its edge colour), for a file and for rows.
    {
        SetKey(0x000000);
        ASSERT_EQ(0, SetKeyColorFromImage(1));
        int graph = ReadGraphFile("picture.bmp");
        std::vector<uint8_t> rows = RgbRows(Side, Side, BrightPixel);
        int fromRows = MakeGraphFromRGBData(Side, Side, 0, rows.data(), NULL, -1);
        ASSERT_EQ(0, SetKeyColorFromImage(0));
        SetKey(Bright.Key);
        ASSERT_NE(-1, graph);
        ASSERT_NE(-1, fromRows);
        ExpectKeyed("a file keyed by its first pixel", graph, Side, Side, BrightPixel, Bright.Edge);
        ExpectKeyed("rows keyed by their first pixel", fromRows, Side, Side, BrightPixel, Bright.Edge);
        ReleaseGraphNoLog(graph);
        ReleaseGraphNoLog(fromRows);
    }

    // A drawable graph drawn into with boxes of the picture's colours, then drawn keyed.
    {
        int graph = CreateDrawableGraph(Side, Side);
        ASSERT_NE(-1, graph);
        ASSERT_EQ(0, SelectDrawScreen(graph));
        PaintPicture(0, 0);
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ExpectKeyed("a drawable graph drawn into", graph, Side, Side, BrightPixel, Bright.Key);
        ReleaseGraphNoLog(graph);
    }

    // A copy of the back screen, where the picture was drawn (as a graph, or in boxes), into a
    // graph (an empty one, or a drawable one).
    for (int drawable = 0; drawable < 2; drawable++) {
        int graph = drawable ? CreateDrawableGraph(Side, Side) : CreateEmptyGraph(Side, Side);
        ASSERT_NE(-1, graph);
        int picture = ReadGraphFile("picture.bmp");
        ASSERT_NE(-1, picture);
        ClearGround();
        if (drawable) PaintPicture(200, 200);
        else PutGraph(200, 200, picture, 0);
        ASSERT_EQ(0, CopyScreenToGraph(200, 200, 200 + Side, 200 + Side, graph, 1));
        ExpectKeyed(drawable ? "a screen copy (of boxes) in a drawable graph" : "a screen copy (of a graph) in an empty graph",
                    graph, Side, Side, BrightPixel, Bright.Key);
        ReleaseGraphNoLog(graph);
        ReleaseGraphNoLog(picture);
    }

    // A cut-out of a file graph.
    {
        int graph = ReadGraphFile("picture.bmp");
        ASSERT_NE(-1, graph);
        int cut = CutOutGraph(CutX, CutY, 24, 16, graph);
        ASSERT_NE(-1, cut);
        ExpectKeyed("a cut-out", cut, 24, 16, CutPixel, Bright.Key);
        ReleaseGraphNoLog(cut);
        ReleaseGraphNoLog(graph);
    }

    // A graph larger than the screen, partly off it.
    {
        std::vector<uint8_t> rows = RgbRows(BigW, BigH, BigPixel);
        int graph = MakeGraphFromRGBData(BigW, BigH, 0, rows.data(), NULL, -1);
        ASSERT_NE(-1, graph);
        ClearGround();
        ASSERT_EQ(0, PutGraph(-30, -20, graph, 1));
        ExpectDrawn("a graph larger than the screen", -30, -20, BigW, BigH, BigPixel, Bright.Key, false);
        ReleaseGraphNoLog(graph);
    }

    // Keys changed after the graph was drawn: a new key for new graphs leaves it as it was; its own
    // new key is taken by its next draw, and by its cells' and cut-outs' draws.
    {
        int graph = ReadGraphFile("picture.bmp");
        ASSERT_NE(-1, graph);
        int cut = CutOutGraph(CutX, CutY, 24, 16, graph);
        ASSERT_NE(-1, cut);
        int cells[4];
        ASSERT_EQ(0, ReadDivGraphFile("picture.bmp", 4, 2, 2, 20, 20, cells));
        ExpectKeyed("a graph before its key changed", graph, Side, Side, BrightPixel, Bright.Key);
        ExpectKeyed("a cell before its key changed", cells[3], 20, 20,
                    [](int x, int y) { return BrightPixel(20 + x, 20 + y); }, Bright.Key);
        SetKey(Bright.On);
        ExpectKeyed("a graph after the key for new graphs changed", graph, Side, Side, BrightPixel, Bright.Key);
        SetKey(Bright.Key);
        ASSERT_EQ(0, SetGraphKey(graph, Bright.On));
        ASSERT_EQ(0, SetGraphKey(cells[3], Bright.On));
        ExpectKeyed("a graph given a new key after a draw", graph, Side, Side, BrightPixel, Bright.On);
        ExpectKeyed("a cell given a new key after a draw", cells[3], 20, 20,
                    [](int x, int y) { return BrightPixel(20 + x, 20 + y); }, Bright.On);
        ExpectKeyed("the cut-out of a graph given a new key", cut, 24, 16, CutPixel, Bright.On);
        ASSERT_EQ(0, SetGraphKey(graph, Bright.Key));
        ExpectKeyed("a graph given its first key back", graph, Side, Side, BrightPixel, Bright.Key);
        ReleaseGraphNoLog(cut);
        ReleaseGraphNoLog(graph);
        for (int c : cells) ReleaseGraphNoLog(c);
    }

    // The surfaces made again: graphs come back from their files with the keys they had.
    {
        int graph = ReadGraphFile("picture.bmp");
        int own = ReadGraphFile("picture.bmp");
        ASSERT_NE(-1, graph);
        ASSERT_NE(-1, own);
        ASSERT_EQ(0, SetGraphKey(own, Bright.On));
        ExpectKeyed("a graph before the reset", graph, Side, Side, BrightPixel, Bright.Key);
        ASSERT_EQ(0, ResetDirectDraw());
        for (int i = 0; i < 3; i++) ProcessMessage();
        ExpectKeyed("a graph after the reset", graph, Side, Side, BrightPixel, Bright.Key);
        ExpectKeyed("a graph with its own key after the reset", own, Side, Side, BrightPixel, Bright.On);
        ReleaseGraphNoLog(graph);
        ReleaseGraphNoLog(own);
    }

    // Another screen size: graphs are made anew on the new screens.
    {
        ASSERT_EQ(0, SetScreenMode(800, 600, bits, 60));
        for (int i = 0; i < 5; i++) ProcessMessage();
        ASSERT_EQ(bits, GetScreenColorBits());
        ASSERT_EQ(model == MemImg, IsMemImgScreenActive() == 1);
        ASSERT_EQ(model == Direct3D, IsHardware3DInUse() == 1);
        Width = 800, Height = 600;
        ASSERT_EQ(0, SelectDrawScreen(-2));
        SetKey(Bright.Key);
        int graph = ReadGraphFile("picture.bmp");
        ASSERT_NE(-1, graph);
        ExpectKeyed("a graph on screens of another size", graph, Side, Side, BrightPixel, Bright.Key);
        SetKey(Bright.On);
        int swapped = ReadGraphFile("picture.bmp");
        ASSERT_NE(-1, swapped);
        ExpectKeyed("a graph keyed with another colour on screens of another size", swapped, Side, Side,
                    BrightPixel, Bright.On);
        ReleaseGraphNoLog(graph);
        ReleaseGraphNoLog(swapped);
    }
}

const KeyRun Runs[] = {{MemImg, 16}, {DirectDraw, 16}, {Direct3D, 16}, {MemImg, 32}, {DirectDraw, 32}, {Direct3D, 32}};

INSTANTIATE_TEST_SUITE_P(Models, GraphKeySources, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<KeyRun> &info) {
                             return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
                         });

}  // namespace
