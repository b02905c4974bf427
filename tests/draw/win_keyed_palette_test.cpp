// An 8-bit picture whose palette holds the key colour at more than one index: a transparent draw
// leaves out every pixel of the key colour, whatever its index, in every screen model, for the key
// colour the graph was made with and for one given to the graph afterwards.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

class KeyedPalette : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzkeypal"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

const int W = 16, H = 6;

struct Case {
    const char *Name;
    int KeyAtLoad[3];   // the key colour set before the graph is read
    int KeyLater[3];    // given to the graph after it is read; -1: none
    uint32_t Key;       // the key colour in force when drawing
};

// Indexes 0..7 in turn along each row, shifted by the row; the key colours sit at two indexes each
// (black at 0 and 5, magenta at 2 and 7), the other entries are plain colours.
const uint32_t Palette[8] = {0x000000, 0xE02020, 0xFF00FF, 0x20E020, 0xE0E020, 0x000000, 0x20E0E0, 0xFF00FF};
uint8_t IndexAt(int x, int y) { return (uint8_t)((x + y) % 8); }

TEST_F(KeyedPalette, TransparentDrawsLeaveOutTheKeyColourAtEveryIndexInEveryModel)
{
    std::vector<uint32_t> palette(256, 0x808080);
    for (int i = 0; i < 8; i++) palette[i] = Palette[i];
    std::vector<uint8_t> indexes;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) indexes.push_back(IndexAt(x, y));
    ASSERT_TRUE(WriteBmp8("keyed.bmp", W, H, palette, indexes));
    const Case cases[] = {
        {"black key at load", {0, 0, 0}, {-1}, 0x000000},
        {"magenta key at load", {255, 0, 255}, {-1}, 0xFF00FF},
        {"magenta key given to the graph later", {0, 0, 0}, {255, 0, 255}, 0xFF00FF},
    };
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);  // the back screen
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Name);
            SetKeyColor(c.KeyAtLoad[0], c.KeyAtLoad[1], c.KeyAtLoad[2]);
            int graph = ReadGraphFile("keyed.bmp");
            ASSERT_NE(-1, graph);
            if (c.KeyLater[0] >= 0) ASSERT_EQ(0, SetGraphKeyColor(graph, c.KeyLater[0], c.KeyLater[1], c.KeyLater[2]));
            EraseDrawScreen();
            PutBox(0, 0, 200, 100, PackColor(0, 0, 255), 1);
            PutGraph(10, 10, graph, 1);
            PutGraphStretch(40, 10, 40 + 2 * W, 10 + 2 * H, graph, 1);
            Picture p = ReadDrawScreen();
            ASSERT_EQ(640, p.Width);
            // The blue box as the screen holds it.
            const uint32_t back = p.At(5, 5);
            int wrong = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    bool keyed = Palette[IndexAt(x, y)] == c.Key;
                    // (x, y) of the graph drawn as it is, and the top-left pixel of its double.
                    uint32_t seen[2] = {p.At(10 + x, 10 + y), p.At(40 + 2 * x, 10 + 2 * y)};
                    for (uint32_t v : seen)
                        if ((v == back) != keyed && wrong++ < 8)
                            ADD_FAILURE() << "pixel " << x << "," << y << " (index " << (int)IndexAt(x, y) << ") "
                                          << (keyed ? "drawn" : "left out") << ": " << std::hex << v;
                }
            EXPECT_EQ(0, wrong);
            ReleaseGraph(graph, 0);
        }
        EndTestEngine();
    }
}

// An 8-bit image of the test's palette over the caller's indexes.
void MakeIndexedImage(GraphImage *image, std::vector<uint8_t> &pixels, int w, int h, uint8_t (*index)(int x, int y))
{
    *image = GraphImage{};
    SetPalette8ColorFormat(&image->ColorFormat);
    for (int i = 0; i < 256; i++) {
        uint32_t c = i < 8 ? Palette[i] : 0x808080;
        image->ColorFormat.Palette[i] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), 0};
    }
    pixels.resize((size_t)w * h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = index(x, y);
    }
    image->Width = w, image->Height = h, image->Pitch = w, image->Pixels = pixels.data();
}

// Pixels of the graph drawn transparently at (10, 10) whose being left out disagrees with their
// palette colour being the key.
int WronglyKeyed(uint32_t key, uint8_t (*index)(int x, int y))
{
    Picture p = ReadDrawScreen();
    if (p.Width != 640) return -1;
    const uint32_t back = p.At(5, 5);
    int wrong = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            if ((p.At(10 + x, 10 + y) == back) != (Palette[index(x, y)] == key)) wrong++;
        }
    }
    return wrong;
}

// A later upload into part of the graph writes only low indexes; the pixels of the first upload
// still hold the key colour's higher index. Keying afterwards leaves out both indexes.
TEST_F(KeyedPalette, KeyGivenAfterAPartialUploadLeavesOutEveryIndexOfItInEveryModel)
{
    struct Upload {
        const char *Name;
        int Part[2];   // width and height of the later upload of indexes x + y at (0, 0)
        int Key[3];    // given to the graph afterwards
        uint32_t Colour;
    };
    const Upload cases[] = {
        {"indexes 0 and 1, black key (0 and 5)", {2, 1}, {0, 0, 0}, 0x000000},
        {"indexes 0 to 3, magenta key (2 and 7)", {3, 2}, {255, 0, 255}, 0xFF00FF},
    };
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);
        for (const Upload &c : cases) {
            SCOPED_TRACE(c.Name);
            // A key colour held once by the palette while the graph is made and filled.
            SetKeyColor(0x20, 0xE0, 0x20);
            GraphImage whole, part;
            std::vector<uint8_t> wholePixels, partPixels;
            MakeIndexedImage(&whole, wholePixels, W, H, IndexAt);
            MakeIndexedImage(&part, partPixels, c.Part[0], c.Part[1], [](int x, int y) { return (uint8_t)(x + y); });
            int graph = MakeGraphFromImage(&whole, NULL, 0, 0, 0);
            ASSERT_NE(-1, graph);
            const RECT all = {0, 0, c.Part[0], c.Part[1]};
            ASSERT_EQ(0, BltImageRectToGraph(NULL, NULL, NULL, NULL, 0, &part, NULL, &all, 0, 0, graph, 0));
            ASSERT_EQ(0, SetGraphKeyColor(graph, c.Key[0], c.Key[1], c.Key[2]));
            EraseDrawScreen();
            PutBox(0, 0, 200, 100, PackColor(0, 0, 255), 1);
            PutGraph(10, 10, graph, 1);
            // The later upload wrote the same indexes as the first at those places.
            EXPECT_EQ(0, WronglyKeyed(c.Colour, IndexAt));
            ReleaseGraph(graph, 0);
        }
        EndTestEngine();
    }
}

// The key colour sits at two entries but the pixels use only one of them: the graph keys that
// index and keeps its palette, which the palette calls read and change.
TEST_F(KeyedPalette, AKeyColourAtOneIndexInUseKeepsThePalette)
{
    // Indexes 0..7 without 5: black only at index 0 in the pixels, at 0 and 5 in the palette.
    uint8_t (*without5)(int, int) = [](int x, int y) { return (uint8_t)((x + y) % 8 == 5 ? 6 : (x + y) % 8); };
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);
        SetKeyColor(0, 0, 0);
        GraphImage image;
        std::vector<uint8_t> pixels;
        MakeIndexedImage(&image, pixels, W, H, without5);
        int graph = MakeGraphFromImage(&image, NULL, 0, 0, 0);
        ASSERT_NE(-1, graph);
        EraseDrawScreen();
        PutBox(0, 0, 200, 100, PackColor(0, 0, 255), 1);
        PutGraph(10, 10, graph, 1);
        EXPECT_EQ(0, WronglyKeyed(0x000000, without5));
        // Only memory-image graphs hold a palette the calls reach.
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(model == MemImg ? 0 : -1, GetGraphPalette(graph, 1, &r, &g, &b));
        if (model == MemImg) {
            // 0xE0 through a 5-6-5 entry.
            EXPECT_GE(r, 0xE0);
            EXPECT_LE(r, 0xE7);
        }
        ReleaseGraph(graph, 0);
        EndTestEngine();
    }
}

// Heap blocks of the size a graph's pixels of width x height indexes take (with the allocator's
// head), filled with every index in turn and freed again: the next graph of that size is likely
// to get one of them, bytes that are no picture.
void DirtyTheHeap(int width, int height)
{
    const size_t size = (size_t)(width + 15) / 16 * 16 * height + 64;
    void *blocks[24];
    for (int i = 0; i < 24; i++) {
        uint8_t *b = (uint8_t *)HeapAlloc(GetProcessHeap(), 0, size);
        if (b)
            for (size_t j = 0; j < size; j++) b[j] = (uint8_t)(j * 7 + i);
        blocks[i] = b;
    }
    for (void *b : blocks)
        if (b) HeapFree(GetProcessHeap(), 0, b);
}

// Graphs in memory images (SetGraphsInSystemMemory) of a picture of indexes 1 and 2 whose palette
// holds the black key at every other entry. A new graph is keyed before its pixels are uploaded:
// what its memory holds then is no picture and must not decide whether the key colour sits at
// more than one index in use, which would turn the graph into a direct one without its palette.
TEST_F(KeyedPalette, GraphsMadeOverUsedMemoryKeepTheirPaletteInEveryModel)
{
    struct Size {
        int W, H;
    } sizes[] = {{64, 64}, {24, 40}};
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        SelectDrawScreen(-2);
        ASSERT_EQ(0, SetGraphsInSystemMemory(1));
        SetKeyColor(0, 0, 0);
        for (const Size &z : sizes) {
            SCOPED_TRACE(std::to_string(z.W) + " x " + std::to_string(z.H));
            // 8-pixel squares of index 1 (reddish) and 2 (greenish); every other entry black.
            GraphImage image = GraphImage{};
            SetPalette8ColorFormat(&image.ColorFormat);
            image.ColorFormat.Palette[1] = {0x20, 0x20, 0xE0, 0};
            image.ColorFormat.Palette[2] = {0x20, 0xE0, 0x20, 0};
            std::vector<uint8_t> pixels((size_t)z.W * z.H);
            for (int y = 0; y < z.H; y++)
                for (int x = 0; x < z.W; x++) pixels[(size_t)y * z.W + x] = (uint8_t)(1 + (x / 8 + y / 8) % 2);
            image.Width = z.W, image.Height = z.H, image.Pitch = z.W, image.Pixels = pixels.data();
            std::vector<int> graphs;
            int kept = 0;
            for (int i = 0; i < 100; i++) {
                DirtyTheHeap(z.W, z.H);
                int graph = MakeGraphFromImage(&image, NULL, 0, 0, 0);
                ASSERT_NE(-1, graph);
                graphs.push_back(graph);
                int r = -1, g = -1, b = -1;
                kept += GetGraphPalette(graph, 1, &r, &g, &b) == 0 && r >= 0xE0 && g < 0x28;
            }
            EXPECT_EQ(100, kept) << "graphs that kept their palette";
            // The last one drawn transparently: no pixel of it is the key colour.
            EraseDrawScreen();
            PutBox(0, 0, 200, 100, PackColor(0, 0, 255), 1);
            PutGraph(10, 10, graphs.back(), 1);
            Picture p = ReadDrawScreen();
            ASSERT_EQ(640, p.Width);
            int wrong = 0;
            for (int y = 0; y < z.H; y++)
                for (int x = 0; x < z.W; x++) {
                    uint32_t v = p.At(10 + x, 10 + y), want = (x / 8 + y / 8) % 2 ? 0x20E020 : 0xE02020;
                    wrong += (v >> 16) / 0x40 != (want >> 16) / 0x40 || (v >> 8 & 0xFF) / 0x40 != (want >> 8 & 0xFF) / 0x40;
                }
            EXPECT_EQ(0, wrong) << "pixels not drawn in the picture's colour";
            for (int graph : graphs) ReleaseGraph(graph, 0);
        }
        EndTestEngine();
    }
}

}  // namespace
