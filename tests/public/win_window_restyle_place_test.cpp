// Where the restyled window goes, in every screen model: a start position the program chose is kept
// (also one off the desktop, and for a window larger than the desktop), and a client area that
// would begin above or left of the desktop begins at the desktop's corner, also when only one of
// its edges is off the desktop.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/screen_models.h"
#include "support/test_sandbox.h"

namespace {

class WindowPlace : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void Start()
    {
        ASSERT_TRUE(StartInModel(GetParam(), 640, 480));
    }
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzplace"); }
    void TearDown() override
    {
        if (QueryMainWindow()) ShutdownEngine();
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

POINT WindowCorner()
{
    RECT r;
    GetWindowRect(QueryMainWindow(), &r);
    POINT p = {r.left, r.top};
    return p;
}

TEST_P(WindowPlace, AStartPositionIsKeptForEveryScale)
{
    // On the desktop and off it; the window larger than the desktop at 4.
    const struct {
        int x, y;
    } starts[] = {{100, 60}, {-50, -40}};
    for (const auto &start : starts) {
        SCOPED_TRACE(start.x);
        ChooseStartPosition(start.x, start.y);
        ASSERT_NO_FATAL_FAILURE(Start());
        for (double scale : {4.0, 1.0, 2.5}) {
            SCOPED_TRACE(scale);
            EXPECT_EQ(0, SetWindowScale(scale));
            POINT corner = WindowCorner();
            EXPECT_EQ(start.x, corner.x);
            EXPECT_EQ(start.y, corner.y);
        }
        ShutdownEngine();
        EndTestEngine();
    }
}

// The first scale (in hundredths) at which the window, centred on the desktop, is taller than the
// desktop but not wider, worked out from the system's frame for the window's style.
double ScaleTallerThanTheDesktop()
{
    HWND window = QueryMainWindow();
    DWORD style = (DWORD)GetWindowLongPtrA(window, GWL_STYLE);
    DWORD exStyle = (DWORD)GetWindowLongPtrA(window, GWL_EXSTYLE);
    int desktopWidth = GetSystemMetrics(SM_CXSCREEN), desktopHeight = GetSystemMetrics(SM_CYSCREEN);
    for (int hundredths = 100; hundredths < 400; hundredths++) {
        double scale = hundredths / 100.0;
        RECT r = {0, 0, (LONG)(640 * scale), (LONG)(480 * scale)};
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
        int w = r.right - r.left, h = r.bottom - r.top;
        if (w <= desktopWidth && (desktopHeight - h) / 2 < 0) return scale;
    }
    return 0;
}

TEST_P(WindowPlace, AClientAreaOffTheDesktopAtOneEdgeBeginsAtTheCorner)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    double scale = ScaleTallerThanTheDesktop();
    ASSERT_GT(scale, 0);
    SCOPED_TRACE(scale);
    EXPECT_EQ(0, SetWindowScale(scale));
    // Moved by minus its left and minus its top: the client area begins at 0, 0.
    POINT origin = ClientOrigin();
    EXPECT_EQ(0, origin.x);
    EXPECT_EQ(0, origin.y);
    int rect[4] = {-1, -1, -1, -1};
    QueryWindowClientRect(rect);
    EXPECT_EQ(0, rect[0]);
    EXPECT_EQ(0, rect[1]);
}

INSTANTIATE_TEST_SUITE_P(Models, WindowPlace, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return ModelNames[info.param]; });

}  // namespace
