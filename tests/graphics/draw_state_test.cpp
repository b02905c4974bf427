/*
 * Checks the drawing settings that the graph system keeps in shared state, such as blend,
 * brightness, clip, key colour and blend mask. The tests mostly call the Unlocked setters, then
 * read the result through the matching query or straight from DrawStateBlock and GraphSettings,
 * which shows whether a value was clamped, ignored or stored inverted. They start from a running
 * graph system with the 640 x 480 front screen selected; some restart it with EndGraphSystem and
 * InitGraphSystem to tell settings that are reset from those that survive. The last two tests
 * follow the settings into the software renderer and through the public calls that take the API
 * lock.
 */
#include "graph_fixture.h"

#include "core/api_lock.h"
#include "core/window_state.h"
#include "graphics/graphics_api.h"
#include "memimg/memimg.h"

#include <string.h>

namespace {

using DrawStateTest = GraphSystemTest;

RECT Clip()
{
    RECT r;
    QueryDrawClipRectUnlocked(&r);
    return r;
}

TEST_F(DrawStateTest, GraphSystemStartGivesTheResetValues)
{
    // The blend values start at -9, so a query that wrote nothing could not pass for the expected
    // 0.
    int kind = -9, level = -9, r = 0, g = 0, b = 0;
    QueryBlendModeUnlocked(&kind, &level);
    EXPECT_EQ(0, kind);
    EXPECT_EQ(0, level);
    QueryBrightnessUnlocked(&r, &g, &b);
    EXPECT_EQ(255, r);
    EXPECT_EQ(255, g);
    EXPECT_EQ(255, b);
    EXPECT_EQ(0, QueryDrawFilterModeUnlocked());
    EXPECT_EQ(1, IsMaskEnabledUnlocked());
    EXPECT_EQ(1, QueryAlphaTestGraphsUnlocked());
    EXPECT_EQ(0, QueryDrawValidGraphsUnlocked());
    EXPECT_EQ(DRAW_SCREEN_FRONT, QueryDrawScreenUnlocked());
    EXPECT_EQ(-1, DrawStateBlock.BlendMaskGraph);
    EXPECT_EQ(1, DrawStateBlock.ZWriteFlag);
    EXPECT_EQ(1, DrawStateBlock.UseTextureGraphs);
    EXPECT_EQ(0, GraphSettings.D3DInUse) << "no Direct3D object here";
    RECT c = Clip();
    EXPECT_EQ(0, c.left);
    EXPECT_EQ(0, c.top);
    EXPECT_EQ(640, c.right);
    EXPECT_EQ(480, c.bottom);
    EXPECT_EQ(640.0f, DrawStateBlock.DrawClipRectF[2]);
    EXPECT_EQ(0, DrawStateBlock.DrawClipEmpty);

    // Settings changed now are gone after the next start; a second start does nothing.
    SetBlendModeUnlocked(2, 100);
    SetAlphaTestGraphsUnlocked(0);
    // The system is already running, so this call must leave blend kind 2 alone; only the stop and
    // start below bring the reset values back.
    InitGraphSystem();
    EXPECT_EQ(2, DrawStateBlock.Soft.BlendKind);
    EndGraphSystem();
    InitGraphSystem();
    EXPECT_EQ(0, DrawStateBlock.Soft.BlendKind);
    EXPECT_EQ(1, QueryAlphaTestGraphsUnlocked());
}

TEST_F(DrawStateTest, BrightnessAndBlendAreClampedAndBadKindsRefused)
{
    SetBrightnessUnlocked(255, 128, 0);
    SetBrightnessUnlocked(255, 0, 128);
    // The tint packs red in bits 16 to 23, green in 8 to 15 and blue in the low byte: 255, 0, 128
    // gives 0xFF0080.
    EXPECT_EQ(0xFF0080u, DrawStateBlock.Soft.TintColor);
    SetBrightnessUnlocked(300, -5, 128);
    EXPECT_EQ(0xFF0080u, DrawStateBlock.Soft.TintColor);
    // The clamped colour equals the one already set, so a different colour goes in first;
    // otherwise a setter that ignored out-of-range input would pass too.
    SetBrightnessUnlocked(1, 2, 3);
    SetBrightnessUnlocked(300, -5, 128);
    EXPECT_EQ(0xFF0080u, DrawStateBlock.Soft.TintColor);
    // The top byte, 0x12, is dropped and the rest becomes the tint, whose red byte 0x34 is read
    // back further down.
    SetBrightnessPacked(0x12345678);
    EXPECT_EQ(0x345678u, DrawStateBlock.Soft.TintColor);

    int kind = 0, level = 0;
    EXPECT_EQ(0, SetBlendModeUnlocked(1, 300));
    QueryBlendModeUnlocked(&kind, &level);
    EXPECT_EQ(1, kind);
    EXPECT_EQ(255, level);
    EXPECT_EQ(0, SetBlendModeUnlocked(6, -4));
    QueryBlendModeUnlocked(nullptr, &level);
    EXPECT_EQ(0, level);
    // Kind 6 was accepted just above and 7 is the first value past it. A refused kind must leave
    // the 6 in place.
    for (int bad : {7, -1, 100}) {
        EXPECT_EQ(-1, SetBlendModeUnlocked(bad, 50)) << bad;
        QueryBlendModeUnlocked(&kind, nullptr);
        EXPECT_EQ(6, kind) << bad;
    }
    int r = 0;
    EXPECT_EQ(0, QueryBrightnessUnlocked(&r, nullptr, nullptr));
    EXPECT_EQ(0x34, r);
    EXPECT_EQ(0, QueryKeyColorUnlocked(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, QueryScreenSizeUnlocked(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, QueryDrawClipRectUnlocked(nullptr));
}

TEST_F(DrawStateTest, ClipIsOrderedAndClampedToTheDrawScreen)
{
    struct Case {
        int In[4];
        int Want[4];
        int Empty;
    };
    // The first case has its corners swapped and is put in order. The fourth lies wholly outside
    // 640 x 480, so both corners clamp to 640,480 and the clip is empty.
    const Case cases[] = {
        {{100, 80, 10, 20}, {10, 20, 100, 80}, 0},
        {{-50, 0, 1000, 480}, {0, 0, 640, 480}, 0},
        {{30, 30, 30, 200}, {30, 30, 30, 200}, 1},
        {{700, 500, 900, 600}, {640, 480, 640, 480}, 1},
        {{5, 6, 7, 8}, {5, 6, 7, 8}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(0, SetDrawClipRectUnlocked(c.In[0], c.In[1], c.In[2], c.In[3]));
        RECT r = Clip();
        int got[4] = {(int)r.left, (int)r.top, (int)r.right, (int)r.bottom};
        EXPECT_EQ(0, memcmp(got, c.Want, sizeof(got)))
            << c.In[0] << "," << c.In[1] << "," << c.In[2] << "," << c.In[3] << " gave " << got[0] << ","
            << got[1] << "," << got[2] << "," << got[3];
        EXPECT_EQ(c.Empty, DrawStateBlock.DrawClipEmpty);
        EXPECT_EQ((float)c.Want[3], DrawStateBlock.DrawClipRectF[3]);
        EXPECT_EQ(c.In[0], GraphSettings.RequestedClipRect[0]) << "the request is kept as given";
    }

    // On a graph the graph's size bounds the clip.
    SetDrawValidGraphsUnlocked(1);
    // The graph has to be made while drawable graphs are switched on, or SelectDrawScreenUnlocked
    // refuses it.
    int graph = MakeGraph(256, 128);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(graph));
    SetDrawClipRectUnlocked(-10, -10, 1000, 1000);
    RECT r = Clip();
    EXPECT_EQ(256, r.right);
    EXPECT_EQ(128, r.bottom);
    // A released draw-screen graph: nothing but the request changes.
    DrawStateBlock.CurrentDrawScreen = graph;
    TrackedFreeUnlocked(ReleaseEngineHandle(&GraphTable, graph));  // emptied behind the table's back
    EXPECT_EQ(0, SetDrawClipRectUnlocked(1, 2, 3, 4));
    EXPECT_EQ(256, Clip().right);
    EXPECT_EQ(3, GraphSettings.RequestedClipRect[2]);
}

// In window mode the front screen's clip keeps to the part of the window on the desktop; it
// narrows the program's clip and never widens it.
TEST_F(DrawStateTest, FrontScreenClipKeepsToTheDesktop)
{
    struct Case {
        RECT Client;
        int In[4];
        int Want[4];
    };
    // The expected clip is the request cut to the visible part of the client area, in client
    // coordinates. With the client's left at -100, the first 100 columns are off the desktop, so
    // the clip starts at 100. With the client at 800,600 on a 1024 x 768 desktop, 224 columns and
    // 168 rows remain. A client starting at 1100 is past the right edge, so no width is left.
    const Case cases[] = {
        {{-100, -50, 540, 430}, {10, 0, 640, 480}, {100, 50, 640, 480}},
        {{-100, -50, 540, 430}, {200, 60, 300, 70}, {200, 60, 300, 70}},
        {{800, 600, 1440, 1080}, {0, 0, 640, 480}, {0, 0, 224, 168}},
        {{1100, 0, 1740, 480}, {0, 0, 640, 480}, {0, 0, 0, 480}},
    };
    // The window state is global and written directly below, so it is saved here and put back
    // after the loop. The loop uses EXPECT, so a failing case still reaches the restore.
    int savedWindowed = WndSettings.Windowed;
    RECT savedClient = Wnd.ClientRect;
    int savedW = Wnd.DesktopWidth, savedH = Wnd.DesktopHeight;
    WndSettings.Windowed = 1;
    Wnd.DesktopWidth = 1024;
    Wnd.DesktopHeight = 768;
    ASSERT_EQ(DRAW_SCREEN_FRONT, QueryDrawScreenUnlocked());
    for (const Case &c : cases) {
        Wnd.ClientRect = c.Client;
        SetDrawClipRectUnlocked(c.In[0], c.In[1], c.In[2], c.In[3]);
        RECT r = Clip();
        int got[4] = {(int)r.left, (int)r.top, (int)r.right, (int)r.bottom};
        EXPECT_EQ(0, memcmp(got, c.Want, sizeof(got)))
            << "client " << c.Client.left << "," << c.Client.top << " gave " << got[0] << "," << got[1] << ","
            << got[2] << "," << got[3];
    }
    WndSettings.Windowed = savedWindowed;
    Wnd.ClientRect = savedClient;
    Wnd.DesktopWidth = savedW;
    Wnd.DesktopHeight = savedH;
}

TEST_F(DrawStateTest, LockedScreenStopsBlendAndClipButNotBrightness)
{
    SetScreenLockedFlag(1);
    // While the screen is locked these setters still return 0, so only the values read after
    // unlocking show that the calls had no effect.
    EXPECT_EQ(0, SetBlendModeUnlocked(2, 40));
    EXPECT_EQ(0, SetDrawClipRectUnlocked(1, 1, 2, 2));
    EXPECT_EQ(0, SetDrawFilterModeUnlocked(1));
    SetBrightnessUnlocked(10, 20, 30);
    SetScreenLockedFlag(0);
    EXPECT_EQ(0, DrawStateBlock.Soft.BlendKind);
    EXPECT_EQ(640, Clip().right);
    EXPECT_EQ(0, QueryDrawFilterModeUnlocked());
    EXPECT_EQ(0x0A141Eu, DrawStateBlock.Soft.TintColor);
}

TEST_F(DrawStateTest, KeyColourAndStoredSettings)
{
    int r = 0, g = 0, b = 0;
    SetKeyColorUnlocked(0x1FF, 2, 3);
    EXPECT_EQ(0, QueryKeyColorUnlocked(&r, &g, &b));
    EXPECT_EQ(0xFF, r);
    EXPECT_EQ(2, g);
    EXPECT_EQ(3, b);
    // In an 8-bit mode the setter is ignored and the query returns -1, so the stored key colour is
    // read directly once the mode is put back.
    SetScreenModeUnlocked(640, 480, 8, 0);
    SetKeyColorUnlocked(9, 9, 9);
    EXPECT_EQ(-1, QueryKeyColorUnlocked(&r, &g, &b));
    SetScreenModeUnlocked(0, 0, 0, 0);
    EXPECT_EQ(0xFF0203u, DrawStateBlock.KeyColor) << "an 8-bit screen changes nothing";

    SetGraphsInVideoMemoryUnlocked(1);
    EXPECT_EQ(0, QueryGraphsInSystemMemoryUnlocked());
    EXPECT_EQ(1, QueryGraphsInVideoMemoryUnlocked());
    // The value 2 does not count as true here: it selects system memory, as the two queries show.
    SetGraphsInVideoMemoryUnlocked(2);
    EXPECT_EQ(1, QueryGraphsInSystemMemoryUnlocked());
    EXPECT_EQ(0, QueryGraphsInVideoMemoryUnlocked());
    // This setting and the line setting below are stored inverted: keeping the format clears
    // DibConvertFlag, and disabling lines sets D3DLinesOffFlag.
    SetDibKeepFormatUnlocked(1);
    EXPECT_EQ(0, GraphSettings.DibConvertFlag);
    EnableD3DLinesUnlocked(0);
    EXPECT_EQ(1, GraphSettings.D3DLinesOffFlag);
    InitGraphSystem();
    EndGraphSystem();
    InitGraphSystem();
    EXPECT_EQ(1, GraphSettings.D3DLinesOffFlag) << "kept across the reset";
    // The line setting survives a restart, so it has to be switched back on by hand.
    EnableD3DLinesUnlocked(1);
    // Refusing textures before DirectDraw exists runs without Direct3D.
    SetUseTextureGraphsUnlocked(0);
    EXPECT_EQ(1, GetNotUseD3DUnlocked());
    SetUseTextureGraphsUnlocked(1);
    EXPECT_EQ(0, GetNotUseD3DUnlocked());
    EXPECT_EQ(0, IsHardware3DInUseUnlocked());
}

TEST_F(DrawStateTest, BlendMaskGraphMustBeAValidGraph)
{
    int mask = MakeGraph();
    EXPECT_EQ(-1, SetBlendMaskGraphUnlocked(0x10000000, 1, 2));
    EXPECT_EQ(-1, SetBlendMaskGraphUnlocked(mask + 0x10000, 1, 2)) << "wrong check number";
    EXPECT_EQ(-1, DrawStateBlock.BlendMaskGraph);
    EXPECT_EQ(0, SetBlendMaskGraphUnlocked(mask, 300, -1));
    EXPECT_EQ(mask, DrawStateBlock.BlendMaskGraph);
    EXPECT_EQ(255, DrawStateBlock.BlendMaskParams[0]);
    EXPECT_EQ(0, DrawStateBlock.BlendMaskParams[1]);
    // Passing -1 is a valid request that removes the mask, unlike the bad handles above, which are
    // refused and change nothing.
    EXPECT_EQ(0, SetBlendMaskGraphUnlocked(-1, 0, 0));
    EXPECT_EQ(-1, DrawStateBlock.BlendMaskGraph);
}

// The software renderer reads the draw state itself: a setter changes the next draw.
TEST_F(DrawStateTest, SettersChangeWhatAMemoryImageDrawDoes)
{
    MEMIMG image;
    memset(&image, 0, sizeof(image));
    ASSERT_EQ(0, InitMemImg(&image, 4, 4, -1, 0, MEMIMG_KIND_32, 0, 0, 0)) ;
    // The top byte is masked off so that the comparisons cover only the colour channels.
    auto pixel = [&](int x, int y) { return ReadPixelMemImg(&image, x, y) & 0xFFFFFF; };

    FillRawMemImg(&image, nullptr, 0);
    SetDrawClipRectUnlocked(1, 1, 3, 3);
    FillRectMemImg(&image, nullptr, 0xFFFFFF);
    EXPECT_EQ(0u, pixel(0, 0)) << "outside the clip";
    EXPECT_EQ(0xFFFFFFu, pixel(1, 1));
    EXPECT_EQ(0u, pixel(3, 3));

    // The image is cleared before each part, so pixels left by the previous draw cannot satisfy
    // the next check.
    FillRawMemImg(&image, nullptr, 0);
    SetDrawClipRectUnlocked(0, 0, 640, 480);
    SetBrightnessUnlocked(0, 255, 0);
    FillRectMemImg(&image, nullptr, 0xFFFFFF);
    EXPECT_EQ(0u, pixel(2, 2) & 0xFF00FF) << std::hex << pixel(2, 2);
    // Green may fall a little short of 255, which leaves room for rounding when the tint is
    // applied.
    EXPECT_GE((pixel(2, 2) >> 8) & 0xFF, 0xF0u) << std::hex << pixel(2, 2);

    // Full brightness must return before the blend checks, or the green tint would keep the last
    // fill from reaching white.
    SetBrightnessUnlocked(255, 255, 255);
    FillRawMemImg(&image, nullptr, 0);
    SetBlendModeUnlocked(BLEND_KIND_ALPHA, 0);
    FillRectMemImg(&image, nullptr, 0xFFFFFF);
    EXPECT_EQ(0u, pixel(2, 2)) << "alpha blend at level 0 leaves the image";
    SetBlendModeUnlocked(BLEND_KIND_ALPHA, 255);
    FillRectMemImg(&image, nullptr, 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, pixel(2, 2));
    FreeMemImg(&image);
}

TEST_F(DrawStateTest, PublicCallsWaitForTheLockHeldByAnotherThread)
{
    struct Worker {
        static DWORD WINAPI Run(void *)
        {
            SetBlendMode(BLEND_KIND_ADD, 99);
            return 0;
        }
    };
    EnterApiLock();
    HANDLE thread = CreateThread(NULL, 0, Worker::Run, NULL, 0, NULL);
    ASSERT_NE((HANDLE)NULL, thread);
    // The worker should be blocked on the lock. A slow thread start also ends in a timeout, so a
    // busy machine cannot make this check fail.
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(thread, 150));
    EXPECT_EQ(0, DrawStateBlock.Soft.BlendKind) << "the call must not run while the lock is held";
    // The lock must be released before the long wait, because the worker cannot finish while this
    // thread holds it.
    LeaveApiLock();
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, 60000)) << "the bound only stops a hang";
    CloseHandle(thread);
    int kind = 0, level = 0;
    QueryBlendMode(&kind, &level);
    EXPECT_EQ(BLEND_KIND_ADD, kind);
    EXPECT_EQ(99, level);
}

}  // namespace
