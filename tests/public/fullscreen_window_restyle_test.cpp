// A window larger than the desktop, taken to full screen and back to a window, in every screen
// model: its client area begins at the desktop's corner again.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/screen_models.h"
#include "support/test_sandbox.h"

namespace {

class OversizedRoundTrip : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzround"); }
    void TearDown() override
    {
        if (QueryMainWindow()) ShutdownEngine();
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

TEST_P(OversizedRoundTrip, TheClientAreaBeginsAtTheCornerAgain)
{
    // The screen at the desktop's own mode, so that the full-screen switch needs no mode change.
    ASSERT_TRUE(StartInModel(GetParam(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    for (double scale : {4.0, 1.5}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(0, SetWindowScale(scale));
        if (ChangeWindowMode(0) != 0) GTEST_SKIP() << "no full screen here";
        for (int i = 0; i < 5; i++) ProcessMessage();
        ASSERT_EQ(0, ChangeWindowMode(1));
        for (int i = 0; i < 5; i++) ProcessMessage();
        POINT origin = ClientOrigin();
        EXPECT_EQ(0, origin.x);
        EXPECT_EQ(0, origin.y);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, OversizedRoundTrip, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return ModelNames[info.param]; });

}  // namespace
