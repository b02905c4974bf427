// Window options on a live window: dropped names within their buffer, drop acceptance, the
// window's shape from a file, and the close refused while the system keys are blocked.
#include "win_fixture.h"
#include "core/api_lock.h"
#include "support/engine_internal.h"
#include "core/window_state.h"
#include "support/bmp_writer.h"
#include <shellapi.h>
#include <shlobj.h>

namespace {

LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    ApiLockScope lock;
    return SendMessageA(WndSettings.MainWindow, message, wParam, lParam);
}

HDROP MakeDrop(const std::string &name)
{
    HGLOBAL g = GlobalAlloc(GHND, sizeof(DROPFILES) + name.size() + 2);
    DROPFILES *df = (DROPFILES *)GlobalLock(g);
    df->pFiles = sizeof(DROPFILES);
    memcpy(df + 1, name.c_str(), name.size() + 1);
    GlobalUnlock(g);
    return (HDROP)g;
}

uint32_t Square(int x, int y) { return x >= 10 && x < 30 && y >= 5 && y < 25 ? 0x00FF00 : 0; }

using WindowOptionsTest = EngineWindowTest;

TEST_F(WindowOptionsTest, DroppedNamesLongerThanAPathBufferAreLeftOut)
{
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    AcceptDroppedFiles(1);
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    AcceptDroppedFiles(0);
    EXPECT_FALSE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

    // Cut short, a longer name would name another file: it is left out with a log line. A name
    // that just fits a path buffer is kept whole.
    std::string tooLong = "C:\\" + std::string(400, 'x');
    Send(WM_DROPFILES, (WPARAM)MakeDrop(tooLong), 0);
    EXPECT_EQ(0, CountDroppedFiles());
    EXPECT_NE(std::string::npos, ReadLog().find("ドロップされたファイル名が長すぎるため無視しました")) << ReadLog();
    std::string fits = "C:\\" + std::string(MAX_PATH - 1 - 3, 'y');
    Send(WM_DROPFILES, (WPARAM)MakeDrop(fits), 0);
    ASSERT_EQ(1, CountDroppedFiles());
    EXPECT_EQ(MAX_PATH, TakeDroppedFileName(NULL));
    char buffer[MAX_PATH + 32];
    memset(buffer, 0x7E, sizeof(buffer));
    ASSERT_EQ(0, TakeDroppedFileName(buffer));
    EXPECT_EQ(fits, std::string(buffer));
    for (size_t i = MAX_PATH; i < sizeof(buffer); i++) ASSERT_EQ(0x7E, buffer[i]) << i;
}

TEST_F(WindowOptionsTest, AFileShapesTheWindowAndTheKeyBlockRefusesClose)
{
    std::string file = Directory + "\\shape.bmp";
    ASSERT_TRUE(WriteBmp24(file, 40, 30, Square));
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    ASSERT_EQ(0, ApplyWindowRegionFile("shape.bmp"));
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(SIMPLEREGION, GetWindowRgn(window, probe));
    RECT box;
    GetRgnBox(probe, &box);
    EXPECT_EQ(10, box.left);
    EXPECT_EQ(5, box.top);
    EXPECT_EQ(30, box.right);
    EXPECT_EQ(25, box.bottom);
    ASSERT_EQ(0, ApplyWindowRegionFile(NULL));
    EXPECT_EQ(ERROR, GetWindowRgn(window, probe)) << "the window's shape is removed";
    DeleteObject(probe);

    EnableSystemKeyBlock(1, NULL);
    Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, TakeCloseRequest(0));
    EnableSystemKeyBlock(0, NULL);
}


TEST_F(WindowOptionsTest, TheKeyBlockSetBeforeStartUpTakesEffect)
{
    // Recorded before the window exists: it survives the window's creation and refuses close.
    EnableSystemKeyBlock(1, NULL);
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    HWND window = QueryMainWindow();
    EXPECT_EQ(1, WndSettings.SystemKeyBlock);
    Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, TakeCloseRequest(0));
    EnableSystemKeyBlock(0, NULL);
}
}
