// The window scale after start-up, in every screen model: a window whose client area would begin
// above or left of the desktop is moved so that it begins at 0, 0, also for a scale so large that
// the system could not place the window where the engine asked.
#include <gtest/gtest.h>

#include <math.h>

#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/screen_models.h"
#include "support/test_sandbox.h"

namespace {

class WindowScale : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzscale");
        ASSERT_TRUE(StartInModel(GetParam(), 640, 480));
    }
    void TearDown() override
    {
        if (QueryMainWindow()) ShutdownEngine();
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

TEST_P(WindowScale, AClientAreaThatWouldBeginOffTheDesktopBeginsAtItsCorner)
{
    // 4 gives a window larger than the desktop, centred off its top left corner; the others give
    // sizes past any the system takes.
    for (double scale : {4.0, 1e30, 2147483648.0, (double)INFINITY}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(0, SetWindowScale(scale));
        POINT origin = ClientOrigin();
        EXPECT_EQ(0, origin.x);
        EXPECT_EQ(0, origin.y);
        int rect[4] = {-1, -1, -1, -1};
        QueryWindowClientRect(rect);
        EXPECT_EQ(0, rect[0]);
        EXPECT_EQ(0, rect[1]);
        // Back to the screen's size, centred on the desktop.
        EXPECT_EQ(0, SetWindowScale(1.0));
        RECT client;
        GetClientRect(QueryMainWindow(), &client);
        EXPECT_EQ(640, client.right);
        EXPECT_EQ(480, client.bottom);
        origin = ClientOrigin();
        EXPECT_GE(origin.x, 0);
        EXPECT_GE(origin.y, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, WindowScale, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return ModelNames[info.param]; });

}  // namespace
