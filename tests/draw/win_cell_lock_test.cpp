// Locks of graphs that share their storage with others (cells of a divided graph, cut-outs of one
// graph): each lock, nested or alone, hands out the graph's own pixels in every screen model.
#include "support/draw_fixture.h"

#include <string.h>

#include "support/engine_internal.h"
#include "graphics/draw_state.h"
#include "image/graph_image.h"
#include "support/graph_pixels.h"

namespace {

struct Model {
    const char *Name;
    int MemImg, NotUseD3D;
};
const Model Models[] = {{"memory-image screens", 1, 0}, {"DirectDraw surfaces", 0, 1}, {"Direct3D", 0, 0}};

// How the graphs are made: cells of CreateKZDivGraph (xNum x yNum cells of 16 x 16) or two
// 16 x 16 cut-outs side by side of one 32 x 16 graph.
struct Layout {
    const char *Name;
    int XNum, YNum;  // 0: cut-outs
    int A, B;        // the two graphs locked, by cell number
};
const Layout Layouts[] = {
    {"two cells in a row", 2, 1, 0, 1},
    {"the first and the last of 2 x 2 cells", 2, 2, 0, 3},
    {"two cut-outs of one graph", 0, 0, 0, 1},
};

// Makes the graphs of a layout into cells[]; the cut-outs' parent goes to *parent.
bool MakeCells(const Layout &l, int *cells, int *parent)
{
    *parent = -1;
    if (!l.XNum) {
        *parent = CreateEmptyGraph(32, 16);
        if (*parent == -1) return false;
        cells[0] = CutOutGraph(0, 0, 16, 16, *parent);
        cells[1] = CutOutGraph(16, 0, 16, 16, *parent);
        return cells[0] > 0 && cells[1] > 0;
    }
    static uint32_t pixels[32 * 32];
    GraphImage image;
    memset(&image, 0, sizeof(image));
    SetXrgb8888ColorFormat(&image.ColorFormat);
    image.Width = 16 * l.XNum;
    image.Height = 16 * l.YNum;
    image.Pitch = image.Width * 4;
    image.Pixels = pixels;
    return CreateKZDivGraph(&image, NULL, l.XNum * l.YNum, l.XNum, l.YNum, 16, 16, cells, 1) == 0;
}

// The colour graph shows at (x, y) when drawn at the back screen's origin.
uint32_t Shown(int graph, int x, int y)
{
    SelectDrawScreen(DRAW_SCREEN_BACK);
    EraseDrawScreen();
    PutGraph(0, 0, graph, 0);
    return (uint32_t)GetScreenPixel(x, y) & 0xFFFF;
}

uint32_t Packed(uint32_t rgb) { return (uint32_t)PackColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255) & 0xFFFF; }

using CellLockTest = DrawTest;

TEST_F(CellLockTest, EachGraphSharingAStorageIsLockedAtItsOwnPlace)
{
    const uint32_t red = 0xFF0000, blue = 0x0000FF, yellow = 0xFFFF00, white = 0xFFFFFF;
    for (const Model &m : Models) {
        SCOPED_TRACE(m.Name);
        SetNotUseD3D(m.NotUseD3D);
        ASSERT_TRUE(Start(m.MemImg));
        // Direct3D switched off before the start gives memory-image screens; the surfaces come
        // with the switch back to DirectDraw screens after it.
        if (m.NotUseD3D) SetUseMemImgScreen(0);
        ASSERT_EQ(m.MemImg, IsMemImgScreenActive());
        for (const Layout &l : Layouts) {
            SCOPED_TRACE(l.Name);
            int cells[4] = {-1, -1, -1, -1}, parent = -1;
            ASSERT_TRUE(MakeCells(l, cells, &parent));
            int a = cells[l.A], b = cells[l.B];
            for (int c : cells)
                if (c > 0) FillGraphColor(c, 0, 0, 0, 255);

            // Nested: A first, then B; each pointer writes its own graph.
            int pitchA = 0, pitchB = 0;
            void *pixelsA = nullptr, *pixelsB = nullptr;
            const ImageColorFormat *format = nullptr;
            ASSERT_EQ(0, LockGraphPixels(a, &pitchA, &pixelsA, &format));
            int nested = LockGraphPixels(b, &pitchB, &pixelsB, &format);
            ASSERT_TRUE(nested == 0 || nested == -2) << nested;
            WriteLockedGraphPixel(pitchA, pixelsA, format, 0, 0, red);
            WriteLockedGraphPixel(pitchA, pixelsA, format, 15, 15, red);
            WriteLockedGraphPixel(pitchB, pixelsB, format, 0, 0, blue);
            WriteLockedGraphPixel(pitchB, pixelsB, format, 15, 15, yellow);
            UnlockGraphPixels(b);
            UnlockGraphPixels(a);
            EXPECT_EQ(Packed(red), Shown(a, 0, 0)) << "B's write must not land in A";
            EXPECT_EQ(Packed(red), Shown(a, 15, 15));
            EXPECT_EQ(Packed(blue), Shown(b, 0, 0));
            EXPECT_EQ(Packed(yellow), Shown(b, 15, 15));

            // B alone.
            ASSERT_EQ(0, LockGraphPixels(b, &pitchB, &pixelsB, &format));
            WriteLockedGraphPixel(pitchB, pixelsB, format, 5, 5, white);
            UnlockGraphPixels(b);
            EXPECT_EQ(Packed(white), Shown(b, 5, 5));
            EXPECT_EQ(0u, Shown(a, 5, 5)) << "A keeps its black";
            EXPECT_EQ(Packed(red), Shown(a, 0, 0));

            for (int c : cells)
                if (c > 0) ReleaseGraph(c, 0);
            if (parent != -1) ReleaseGraph(parent, 0);
        }
        Stop();
    }
}

}  // namespace
