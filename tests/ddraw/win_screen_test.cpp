#include "support/screen_fixture.h"
#include "support/engine_internal.h"
#include "core/window_state.h"
#include "font/font.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_device.h"
#include <limits.h>
#include <mmsystem.h>
#include <string.h>

namespace {

const DWORD Red565 = 0xF800;
const DWORD Green565 = 0x07E0;

bool Contains(const std::string &text, const char *literal) { return text.find(literal) != std::string::npos; }

SIZE SurfaceSize(IDirectDrawSurface7 *surface)
{
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    surface->GetSurfaceDesc(&desc);
    SIZE size = {(LONG)desc.dwWidth, (LONG)desc.dwHeight};
    return size;
}

// Pixel of the primary surface (the display) at a point of the client area.
DWORD ReadClientPixel(int x, int y)
{
    POINT corner = ClientCorner();
    return ReadSurfacePixel16(GetPrimarySurface(), corner.x + x, corner.y + y);
}

// Graphs that the engine's fonts hold as glyph caches (with Direct3D running); a program's graphs
// are the rest.
int FontCacheGraphs()
{
    ApiLockScope lock;
    int count = 0;
    for (int slot = 0; slot < FONT_TABLE_SIZE; slot++) {
        FontRecord *font = FindFontRecordUnlocked(EngineHandleAtSlot(&FontTable, slot));
        if (!font) continue;
        if (FindGraphRecordUnlocked(font->CacheGraph)) count++;
        if (FindGraphRecordUnlocked(font->EdgeGraph)) count++;
    }
    return count;
}

}  // namespace

TEST_F(ScreenTest, StartMakesTheScreensAndMeasuresASixtyHertzFrame)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    ASSERT_NE(nullptr, GetDirectDraw());
    ASSERT_NE(nullptr, GetPrimarySurface());
    ASSERT_NE(nullptr, GetBackSurface());
    ASSERT_NE(nullptr, GetWorkSurface());
    ASSERT_NE(nullptr, ScreenSurfaces.ZBuffer);
    SIZE back = SurfaceSize(GetBackSurface());
    EXPECT_EQ(640, back.cx);
    EXPECT_EQ(480, back.cy);
    EXPECT_EQ(0, IsMemImgScreenActive());
    EXPECT_EQ(16, GetScreenColorBits());
    // The measured period depends on the machine's load (its arithmetic is tested on a scripted
    // clock); here only that it was taken and that the wait threshold follows it.
    int period = GetFramePeriod();
    EXPECT_TRUE(period == -1 || period > 0) << period;
    EXPECT_EQ(WaitThresholdForPeriod(period), Present.Timing.WaitThreshold);
    EXPECT_EQ(1, GetWaitVSync());
    std::string log = ReadLog();
    // A busy machine may keep the measurement from finding the period: the log says which.
    if (period >= 0)
        EXPECT_TRUE(Contains(log, ("１フレーム当たりの時間は " + std::to_string(period) + " msecです").c_str())) << log;
    else
        EXPECT_TRUE(Contains(log, "１フレームの時間を正常に取得できませんでした")) << log;
    EXPECT_TRUE(Contains(log, "サーフェス間転送には "));
    EXPECT_TRUE(Contains(log, "DirectDraw 関連の初期化は正常に終了しました\r\n"));

    ShutdownEngine();
    EXPECT_EQ(nullptr, GetDirectDraw());
    EXPECT_TRUE(Contains(ReadLog(), "DirectDraw 関連の終了処理は正常に終了しました\r\n"));
}

TEST_F(ScreenTest, AFrameDrawnToTheBackScreenReachesTheWindow)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    FillSurface(GetBackSurface(), NULL, Red565);
    RECT box = {100, 50, 200, 150};
    FillSurface(GetBackSurface(), &box, Green565);
    long long flips = GetFlipCount();
    EXPECT_EQ(0, PresentScreen());
    EXPECT_EQ(flips + 1, GetFlipCount());
    EXPECT_EQ(Red565, ReadClientPixel(5, 5));
    EXPECT_EQ(Red565, ReadClientPixel(639, 479));
    EXPECT_EQ(Green565, ReadClientPixel(150, 100));
    EXPECT_EQ(Red565, ReadClientPixel(200, 150)) << "right and bottom edges are exclusive";
}

TEST_F(ScreenTest, APresentIsPacedByTheRetrace)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    PresentScreen();
    DWORD start = timeGetTime();
    for (int i = 0; i < 10; i++) PresentScreen();
    DWORD elapsed = timeGetTime() - start;
    // Each present sleeps until two thirds of a frame have passed since the previous one's wait
    // ended (a little before it returned, so the first interval may fall short by its copy).
    // How much longer they take depends on the machine's load: that a present holds the program
    // to the display's frame and no longer is shown on a scripted clock (FrameTiming); here the
    // upper bound only stops a hang.
    // On a busy machine the period may go unmeasured (threshold -1): then there is no threshold
    // to hold to, and each present waits for the retrace instead.
    if (Present.Timing.WaitThreshold > 0) EXPECT_GE(elapsed, 9u * (DWORD)Present.Timing.WaitThreshold);
    EXPECT_LT(elapsed, 60000u) << "hung";
}

TEST_F(ScreenTest, MemoryImageScreensPresentThroughTheBackSurface)
{
    struct Case {
        int RequestedBits;
        int BackIsView;
        int Kind;
        unsigned int Pixel;
    } cases[] = {
        {16, 1, MEMIMG_KIND_16, Green565},        // the display's own format: a view on the surface
        {32, 0, MEMIMG_KIND_32, 0x0000FF00u},     // another format: its own buffer, converted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.RequestedBits);
        SetUseMemImgScreen(1);
        ASSERT_TRUE(StartWindowed(640, 480, c.RequestedBits));
        EXPECT_EQ(1, IsMemImgScreenActive());
        EXPECT_EQ(1, ScreenSurfaces.MemImgsMade);
        EXPECT_EQ(nullptr, ScreenSurfaces.Work1) << "no work surfaces with memory-image screens";
        EXPECT_EQ(c.BackIsView, ScreenSurfaces.BackIsView);
        EXPECT_EQ(c.Kind, ScreenSurfaces.BackMemImg.Kind);
        EXPECT_EQ(MEMIMG_MARKER, ScreenSurfaces.ZMemImg.Marker);
        EXPECT_EQ(MEMIMG_KIND_MONO16, ScreenSurfaces.ZMemImg.Kind);
        FillRawMemImg(&ScreenSurfaces.BackMemImg, nullptr, c.Pixel);
        EXPECT_EQ(0, PresentByCopy());
        EXPECT_EQ(Green565, ReadClientPixel(320, 240));
        EXPECT_EQ(1, ScreenSurfaces.FrontMemImgStale);
        // The view is made again over the surface locked anew after the present.
        EXPECT_EQ(c.BackIsView, ScreenSurfaces.BackIsView);
        EXPECT_NE(nullptr, ScreenSurfaces.BackMemImg.Pixels);
        FillRawMemImg(&ScreenSurfaces.BackMemImg, nullptr, 0);
        EXPECT_EQ(0, PresentScreen());
        EXPECT_EQ(0u, ReadClientPixel(320, 240));
        ShutdownEngine();
        DisposeApiLock();
        ClearEngineState();
    }
}

TEST_F(ScreenTest, ModeChangesInAWindowAndRefusedArgumentsKeepTheMode)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    EXPECT_EQ(0, SetScreenMode(640, 480, 16, 60)) << "the mode in force";
    DWORD switched = DdDevice.LastModeChangeTime;
    int graph;
    {
        ApiLockScope lock;
        graph = CreateEmptyGraphUnlocked(32, 32);
    }
    ASSERT_NE(-1, graph);
    int graphs = CountGraphs();
    SetKeyColor(0, 255, 255);
    struct Refusal {
        int Width, Height, Bits, Rate;
    } refusals[] = {{800, 600, 24, -1}, {0, 600, 16, -1}, {800, 0, 16, -1}, {800, 600, 15, -1}, {-2, 480, 16, -1},
                    {640, -2, 16, -1}, {800, 600, 16, -2}, {800, 600, 16, INT_MIN},
                    // larger than the desktop can hold in a window
                    {GetSystemMetrics(SM_CXSCREEN) + 1, 480, 16, -1}, {640, GetSystemMetrics(SM_CYSCREEN) + 1, 16, -1}};
    for (const Refusal &r : refusals) {
        EXPECT_EQ(-1, SetScreenMode(r.Width, r.Height, r.Bits, r.Rate))
            << r.Width << "x" << r.Height << "x" << r.Bits << " at " << r.Rate;
    }
    // A rate counts hertz; the screen model is 0 or 1.
    for (int bad : {-1, -2, INT_MIN}) EXPECT_EQ(-1, SetRefreshRate(bad)) << bad;
    for (int bad : {-1, 2, INT_MIN, INT_MAX}) {
        EXPECT_EQ(-1, SetUseDirectDrawScreen(bad)) << bad;
        EXPECT_EQ(-1, SetUseMemImgScreen(bad)) << bad;
    }
    EXPECT_EQ(switched, DdDevice.LastModeChangeTime) << "a refusal switches nothing";
    EXPECT_EQ(graphs, CountGraphs()) << "a refusal releases no graph";
    EXPECT_EQ(60, DisplayState.ScreenModeSettings.RefreshRate);
    EXPECT_EQ(0, GetMemImgScreenMode());
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);

    IDirectDraw7 *before = GetDirectDraw();
    // The last switch counts as made right now, however long the steps above took on a busy
    // machine: this one must wait until two seconds have passed since.
    DWORD start = timeGetTime();
    DdDevice.LastModeChangeTime = start;
    EXPECT_EQ(0, SetScreenMode(800, 600, 16, -1));
    DWORD elapsed = timeGetTime() - start;
    EXPECT_GE(elapsed, 2000u) << "a second switch within two seconds waits for them to pass";
    GetScreenSize(&w, &h);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    ASSERT_NE(nullptr, GetDirectDraw());
    (void)before;
    SIZE back = SurfaceSize(GetBackSurface());
    EXPECT_EQ(800, back.cx);
    EXPECT_EQ(600, back.cy);
    RECT client;
    GetClientRect(WndSettings.MainWindow, &client);
    EXPECT_EQ(800, client.right);
    EXPECT_EQ(600, client.bottom);
    EXPECT_EQ(0, GetFlipCount()) << "the count starts again at each switch";
    EXPECT_EQ(FontCacheGraphs(), CountGraphs()) << "a switch releases every graph; the restarted fonts make their caches";
    int r = -1, g = -1, b = -1;
    QueryKeyColor(&r, &g, &b);
    EXPECT_EQ(0, r);
    EXPECT_EQ(255, g);
    EXPECT_EQ(255, b) << "the key colour outlives the switch";

    // The new object presents like the first one.
    // The restarted graph system draws to the front screen; frames go to the back one.
    {
        ApiLockScope lock;
        EXPECT_EQ(DRAW_SCREEN_FRONT, QueryDrawScreenUnlocked());
        SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    }
    FillSurface(GetBackSurface(), NULL, Red565);
    EXPECT_EQ(0, PresentScreen());
    EXPECT_EQ(Red565, ReadClientPixel(799, 599));
}

TEST_F(ScreenTest, WaitVerticalBlanksWaitsForRetracesAndNeverForever)
{
    EXPECT_EQ(-1, WaitVerticalBlanks(1)) << "no DirectDraw object before start";
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    int period = GetFramePeriod();
    DWORD start = timeGetTime();
    EXPECT_EQ(0, WaitVerticalBlanks(2));
    DWORD elapsed = timeGetTime() - start;
    // Each blank is waited for after leaving the current one: at least a frame in all. (How much
    // longer depends on the machine's load; a wait that never ends is caught by the watchdog.)
    if (period > 0) EXPECT_GE(elapsed, (DWORD)period);
    EXPECT_EQ(0, WaitVerticalBlanks(0));
    EXPECT_EQ(0, WaitVerticalBlanks(-3));
}

TEST_F(ScreenTest, ThePresentCopyIsClippedToTheDesktop)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    // Part of the client area hangs past the desktop's right and bottom edges.
    int desktopW = GetSystemMetrics(SM_CXSCREEN), desktopH = GetSystemMetrics(SM_CYSCREEN);
    SetWindowPos(WndSettings.MainWindow, NULL, desktopW - 300, desktopH - 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    for (int i = 0; i < 20; i++) ProcessMessage();
    POINT corner = ClientCorner();
    ASSERT_GT(corner.x + 640, desktopW);
    FillSurface(GetBackSurface(), NULL, Red565);
    EXPECT_EQ(0, PresentByCopy()) << "the visible part is copied";
    EXPECT_EQ(Red565, ReadSurfacePixel16(GetPrimarySurface(), corner.x + 2, corner.y + 2));
    EXPECT_EQ(Red565, ReadSurfacePixel16(GetPrimarySurface(), desktopW - 1, desktopH - 1));
}

TEST_F(ScreenTest, DisplayDevicesAreListedAndABadIndexIsRefused)
{
    ASSERT_TRUE(StartWindowed(640, 480, 16));
    int count = GetDisplayDeviceCount();
    ASSERT_GE(count, 1);
    EXPECT_EQ(-1, SelectDisplayDevice(-1));
    EXPECT_EQ(-1, SelectDisplayDevice(count));
    EXPECT_EQ(nullptr, GetDisplayDeviceInfo(count));
    EXPECT_EQ(nullptr, GetDisplayDeviceInfo(-1));
    DisplayDeviceRecord *first = GetDisplayDeviceInfo(0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->Valid);
    static char name[512];
    EXPECT_EQ(0, GetDisplayDeviceName(0, name));
    EXPECT_STREQ(first->Description, name);
    EXPECT_EQ(0, GetDisplayDeviceName(count, name));
    EXPECT_STREQ("", name);
    EXPECT_EQ(0, SelectDisplayDevice(0));
    EXPECT_EQ(0, SetScreenMode(800, 600, 16, -1)) << "the chosen device makes the new object";
    EXPECT_NE(nullptr, GetDirectDraw());
#if defined(__i386__)
    EXPECT_EQ(1052u, sizeof(DisplayDeviceRecord));
#endif
}

// A mode switch whose new DirectDraw object cannot be made ends the process with its log line
// (the object is tested rather than used while null).
TEST_F(ScreenTest, AnObjectThatCannotBeMadeEndsTheProcess)
{
    if (strstr(GetCommandLineA(), "--kz-abort-child")) {
        // Nothing else keeps COM up, so that without it no DirectDraw object can be made.
        DisableSound(1);
        DisableInput(1);
        ASSERT_TRUE(StartWindowed(640, 480, 16));
        for (int i = 0; i < 8; i++) CoUninitialize();
        SetScreenMode(800, 600, 16, -1);
        ExitProcess(7);  // not reached
    }
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    std::string line = std::string("\"") + exe + "\" --gtest_filter=ScreenTest.AnObjectThatCannotBeMadeEndsTheProcess --kz-abort-child";
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(exe, &line[0], NULL, NULL, FALSE, 0, NULL, Directory.c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, waited);
    EXPECT_EQ(0xFFFFFFFFu, code);
    // The child ran in its own directory below ours (the fixture makes one per process).
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((Directory + "\\..\\kzdd_*_ScreenTest_AnObjectThatCannotBeMadeEndsTheProcess").c_str(), &found);
    std::string log;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string path = Directory + "\\..\\" + found.cFileName + "\\Log.txt";
            FILE *f = fopen(path.c_str(), "rb");
            if (!f) continue;
            char buffer[4096];
            size_t got;
            std::string text;
            while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, got);
            fclose(f);
            if (Contains(text, "DirectDrawオブジェクトの作成に失敗しました")) log = text;
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    EXPECT_TRUE(Contains(log, "DirectDrawオブジェクトの作成に失敗しました\r\n"));
}
