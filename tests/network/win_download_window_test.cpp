// The download window on the engine's own screens in a 640 x 480 window: its picture read from
// the front memory image of memory-image screens, and from the primary surface (what the
// desktop shows) over DirectDraw surfaces.
#include "download_window_probe.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include <stdio.h>

namespace {
class DownloadWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzdw");
        WSADATA data;
        WSAStartup(0x0202, &data);
    }
    void TearDown() override
    {
        if (HasFailure()) PrintSandboxLog(Sandbox);
        EndTestEngine();
        WSACleanup();
        LeaveTestSandbox(&Sandbox);
    }
    bool Start(int memImg)
    {
        SetScreenMode(640, 480, 16, 60);
        ChangeWindowMode(1);
        SetUseMemImgScreen(memImg);
        if (InitializeEngine() != 0) return false;
        for (int i = 0; i < 10; i++) ProcessMessage();
        return true;
    }
    TestSandbox Sandbox;
};
}

TEST_F(DownloadWindowTest, PictureOnTheFrontMemoryImage)
{
    ASSERT_TRUE(Start(1));
    download_window_probe::CheckDownloadWindow(download_window_probe::GrabFrontMemImg, 640, 480);
}

TEST_F(DownloadWindowTest, PictureOnThePrimarySurfaceOfAWindow)
{
    ASSERT_TRUE(Start(0));
    download_window_probe::CheckDownloadWindow(download_window_probe::GrabPrimary, 640, 480);
}

TEST_F(DownloadWindowTest, AnUnsizedDownloadOnTheFrontMemoryImage)
{
    ASSERT_TRUE(Start(1));
    download_window_probe::CheckUnsizedDownloadWindow(download_window_probe::GrabFrontMemImg, 640, 480);
}

TEST_F(DownloadWindowTest, AnUnsizedDownloadOnThePrimarySurfaceOfAWindow)
{
    ASSERT_TRUE(Start(0));
    download_window_probe::CheckUnsizedDownloadWindow(download_window_probe::GrabPrimary, 640, 480);
}
