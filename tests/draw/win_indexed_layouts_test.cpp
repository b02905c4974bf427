// Indexed picture files in the less common layouts (4 and 1 bits a pixel, run-length coded 8-bit,
// short palettes, rows stored top first, indexes past the palette) made into masks, DIB sections
// and graphs through the public calls in every screen model. Index 0 is black and every other
// entry has blue in it, so that a mask blocks the same pixels whether it takes indexes or blue.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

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

// The fixture only sets up the sandbox; the test starts an engine itself, once for each screen
// model, after its files are written.
class IndexedLayouts : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzidxlayout"); }
    void TearDown() override
    {
        // The test ends the engine after each model, so this call matters when a failed ASSERT
        // leaves it halfway through one.
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// A width of 9 makes every depth pad its rows: 9 bits spill into a second byte, 36 bits take 5
// bytes and 9 bytes are no multiple of 4.
const int W = 9, H = 4;
// Written 0xRRGGBB. Each channel is 0 or 0xF8, whose low three bits are clear, so a cut to five
// bits loses nothing and pixels can be compared for equality.
const uint32_t Colours[] = {0x000000, 0x0000F8, 0xF800F8};

struct Layout {
    const char *Name;
    int Bits, Compression, PaletteCount;  // PaletteCount 0: the full 2^Bits entries
    bool TopDown;
    int Levels;     // indexes 0 .. Levels - 1 used
    int PastIndex;  // an index beyond the palette put at (0, 0) of the file; 0 none
};

const Layout Layouts[] = {
    {"four.bmp", 4, BI_RGB, 0, false, 3, 0},
    {"one.bmp", 1, BI_RGB, 0, false, 2, 0},
    {"short.bmp", 8, BI_RGB, 3, false, 3, 0},
    {"topdown.bmp", 8, BI_RGB, 0, true, 3, 0},
    {"rle.bmp", 8, BI_RLE8, 0, false, 3, 0},
    {"rleshort.bmp", 8, BI_RLE8, 3, false, 3, 0},
    {"past.bmp", 8, BI_RGB, 3, false, 3, 7},
    {"fourshort.bmp", 4, BI_RGB, 3, false, 3, 0},
};

// Both the file writer and the checks take their indexes from here, with y counted from the
// picture's top. With three levels row 0 begins 0, 1, 2 and row 1 begins 2, 0, 1.
int IndexAt(const Layout &l, int x, int y)
{
    // This is the picture's top left pixel, so in a file stored bottom row first it lies in the
    // last stored row.
    if (l.PastIndex && x == 0 && y == 0) return l.PastIndex;
    return (x + 2 * y) % l.Levels;
}

void Put16(std::vector<uint8_t> &b, int v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); }
// Low half first, as the file format wants it. A negative value keeps its two's complement: -4
// becomes FC FF FF FF.
void Put32(std::vector<uint8_t> &b, int v) { Put16(b, v & 0xFFFF), Put16(b, (v >> 16) & 0xFFFF); }

// The pixels are built before the headers, because the headers carry their size.
std::vector<uint8_t> FileOf(const Layout &l)
{
    int entries = l.PaletteCount ? l.PaletteCount : 1 << l.Bits;
    std::vector<uint8_t> pixels;
    for (int row = 0; row < H; row++) {
        // Row 0 of the file is the picture's bottom row (y = 3) unless the layout is top-down.
        int y = l.TopDown ? row : H - 1 - row;
        if (l.Compression == BI_RLE8) {
            // Every pixel is a run of length 1, a count and then an index; the pair 0, 0 ends the
            // row. Runs need no padding to 4 bytes.
            for (int x = 0; x < W; x++) pixels.push_back(1), pixels.push_back((uint8_t)IndexAt(l, x, y));
            pixels.push_back(0), pixels.push_back(0);
            continue;
        }
        // Rows are padded to 4 bytes: at 4 bits, (36 + 31) / 32 * 4 gives 8 bytes.
        std::vector<uint8_t> line((size_t)((W * l.Bits + 31) / 32 * 4), 0);
        for (int x = 0; x < W; x++) {
            int bit = x * l.Bits;
            // The leftmost pixel takes the highest bits of its byte: at 4 bits, x = 0 shifts by 4
            // and x = 1 by 0.
            line[bit / 8] |= (uint8_t)(IndexAt(l, x, y) << (8 - l.Bits - bit % 8));
        }
        pixels.insert(pixels.end(), line.begin(), line.end());
    }
    // The pair 0, 1 ends the whole run-length coded picture.
    if (l.Compression == BI_RLE8) pixels.push_back(0), pixels.push_back(1);
    std::vector<uint8_t> b;
    // The pixels follow the two headers and the palette: 3 entries put them at 66, 256 entries at
    // 1078.
    int offset = 14 + 40 + entries * 4;
    b.push_back('B'), b.push_back('M');
    Put32(b, offset + (int)pixels.size()), Put32(b, 0), Put32(b, offset);
    // A negative height marks the rows as stored top first.
    Put32(b, 40), Put32(b, W), Put32(b, l.TopDown ? -H : H), Put16(b, 1), Put16(b, l.Bits);
    Put32(b, l.Compression), Put32(b, (int)pixels.size()), Put32(b, 2835), Put32(b, 2835);
    Put32(b, l.PaletteCount), Put32(b, 0);
    for (int i = 0; i < entries; i++) {
        uint32_t c = i < 3 ? Colours[i] : 0x0000F8;
        // Palette entries are stored blue, green, red and a zero byte.
        b.push_back((uint8_t)c), b.push_back((uint8_t)(c >> 8)), b.push_back((uint8_t)(c >> 16)), b.push_back(0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

const uint32_t Ground = 0x00F800, Drawn = 0xF80000;

TEST_F(IndexedLayouts, MasksSectionsAndGraphsOfEveryLayoutHoldThePicture)
{
    for (const Layout &l : Layouts) ASSERT_TRUE(WriteBytes(l.Name, FileOf(l)));
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ASSERT_EQ(0, StartMaskScreen());
        for (const Layout &l : Layouts) {
            SCOPED_TRACE(l.Name);
            // The mask: drawing reaches the pixels of index 0 only.
            int mask = ReadMaskFile(l.Name);
            ASSERT_NE(-1, mask);
            int mw = 0, mh = 0;
            ASSERT_EQ(0, QueryMaskSize(&mw, &mh, mask));
            EXPECT_EQ(W, mw);
            EXPECT_EQ(H, mh);
            // The mask is off here so that the ground colour covers the whole screen, whatever the
            // previous layout left in the mask.
            EnableMask(0);
            PutBoxFilled(0, 0, 640, 480, PackColor(0, 0xF8, 0));
            EnableMask(1);
            ResetMaskScreen(0);
            EXPECT_EQ(0, PaintMaskAt(50, 50, mask, 2));
            PutBoxFilled(40, 40, 80, 80, PackColor(0xF8, 0, 0));
            EnableMask(0);
            Picture p = ReadDrawScreen();
            ASSERT_EQ(640, p.Width);
            int wrong = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    uint32_t want = IndexAt(l, x, y) ? Ground : Drawn;
                    // Every wrong pixel is counted, but only the first three are reported one by
                    // one.
                    if (p.At(50 + x, 50 + y) != want && wrong++ < 3)
                        ADD_FAILURE() << "mask at " << x << "," << y << " index " << IndexAt(l, x, y) << ": " << std::hex
                                      << p.At(50 + x, 50 + y);
                }
            EXPECT_EQ(0, wrong) << "mask pixels";
            FreeMask(mask);

            // The graph shows the palette's colours (the index past the palette is not judged).
            int graph = ReadGraphFile(l.Name);
            ASSERT_NE(-1, graph);
            EraseDrawScreen();
            PutGraph(100, 100, graph, 0);
            p = ReadDrawScreen();
            wrong = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    int i = IndexAt(l, x, y);
                    // Colours has three entries, so the index 7 of past.bmp must not be looked up
                    // in it.
                    if (i > 2) continue;
                    if (p.At(100 + x, 100 + y) != Colours[i] && wrong++ < 3)
                        ADD_FAILURE() << "graph at " << x << "," << y << " index " << i << ": " << std::hex
                                      << p.At(100 + x, 100 + y);
                }
            EXPECT_EQ(0, wrong) << "graph pixels";
            ReleaseGraph(graph, 0);

            // An 8-bit file's DIB section keeps its indexes, top row first.
            if (l.Bits == 8) {
                HBITMAP bitmap = CreateDIBGraph(l.Name, NULL, 0, 0, 0, NULL);
                ASSERT_TRUE(bitmap != NULL);
                DIBSECTION d;
                memset(&d, 0, sizeof(d));
                // GetObject fills a whole DIBSECTION only for a real DIB section; for another
                // bitmap it returns a smaller size.
                ASSERT_EQ((int)sizeof(d), GetObjectA(bitmap, sizeof(d), &d));
                EXPECT_EQ(8, d.dsBm.bmBitsPixel);
                // Run-length coded files must come out decoded too.
                EXPECT_EQ((DWORD)BI_RGB, d.dsBmih.biCompression);
                // GDI may batch its drawing, so it is flushed before the bits are read directly.
                GdiFlush();
                const uint8_t *bits = (const uint8_t *)d.dsBm.bmBits;
                ASSERT_TRUE(bits != NULL);
                // Section rows are padded to 4 bytes, so 9 pixels take 12.
                int pitch = (W + 3) & ~3;
                wrong = 0;
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++)
                        if (bits[(size_t)y * pitch + x] != IndexAt(l, x, y) && wrong++ < 3)
                            ADD_FAILURE() << "section at " << x << "," << y << ": " << (int)bits[(size_t)y * pitch + x]
                                          << ", want " << IndexAt(l, x, y);
                EXPECT_EQ(0, wrong) << "section indexes";
                DeleteObject(bitmap);
            }
        }
        EndTestEngine();
    }
}

}  // namespace
