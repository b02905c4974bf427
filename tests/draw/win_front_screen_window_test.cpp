// Drawing on the front screen of a window shows in the window at once, read back through GDI from
// the window itself, in every screen model.
#include "support/draw_fixture.h"

#include "support/engine_internal.h"
#include "graphics/draw_state.h"
#include "core/window_state.h"

namespace {

struct Model {
    const char *Name;
    int MemImg, NotUseD3D;
};
const Model Models[] = {{"memory-image screens", 1, 0}, {"DirectDraw surfaces", 0, 1}, {"Direct3D", 0, 0}};

// The window's client pixel at (x, y) as GDI reads it.
COLORREF WindowPixel(int x, int y)
{
    HDC dc = GetDC(WndSettings.MainWindow);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(WndSettings.MainWindow, dc);
    return c;
}

// Red (16-bit screens keep the top five bits) and nothing else.
bool IsRed(COLORREF c) { return GetRValue(c) >= 0xF8 && GetGValue(c) == 0 && GetBValue(c) == 0; }

using FrontScreenWindowTest = DrawTest;

TEST_F(FrontScreenWindowTest, ShapesDrawnOnTheFrontScreenShowInTheWindowAtOnce)
{
    struct Draw {
        const char *Name;
        int X, Y;  // a pixel inside what is drawn
        void (*Run)(int colour);
    } draws[] = {
        {"filled box", 30, 20, [](int c) { PutBox(10, 10, 60, 40, c, 1); }},
        {"framed box", 100, 10, [](int c) { PutBox(100, 10, 150, 40, c, 0); }},
        {"line", 220, 30, [](int c) { PutLine(200, 30, 260, 30, c); }},
        {"filled circle", 320, 30, [](int c) { PutCircle(320, 30, 12, c, 1); }},
        {"graph", 410, 20, [](int) {
             int graph = CreateEmptyGraph(32, 32);
             FillGraphColor(graph, 255, 0, 0, 255);
             SelectDrawScreen(DRAW_SCREEN_FRONT);
             PutGraph(400, 10, graph, 0);
             ReleaseGraph(graph, 0);
         }},
    };
    for (const Model &m : Models) {
        SCOPED_TRACE(m.Name);
        SetNotUseD3D(m.NotUseD3D);
        ASSERT_TRUE(Start(m.MemImg));
        // Direct3D switched off before the start gives memory-image screens; the surfaces come
        // with the switch back to DirectDraw screens after it.
        if (m.NotUseD3D) SetUseMemImgScreen(0);
        ASSERT_EQ(m.MemImg, IsMemImgScreenActive());
        SelectDrawScreen(DRAW_SCREEN_FRONT);
        EraseDrawScreen();
        int red = PackColor(255, 0, 0);
        for (const Draw &d : draws) {
            SCOPED_TRACE(d.Name);
            EXPECT_FALSE(IsRed(WindowPixel(d.X, d.Y))) << "black before";
            // On a busy machine Wine may take the window's X configuration late and make its
            // surface anew, losing what it showed: the draw is made again after a pump pass, a
            // few times at most. A draw that never reaches the window fails every time.
            bool shown = false;
            for (int attempt = 0; attempt < 5 && !shown; attempt++) {
                if (attempt) ProcessMessage();
                d.Run(red);
                shown = IsRed(WindowPixel(d.X, d.Y));
            }
            EXPECT_TRUE(shown) << std::hex << WindowPixel(d.X, d.Y);
        }
        Stop();
    }
}

}  // namespace
