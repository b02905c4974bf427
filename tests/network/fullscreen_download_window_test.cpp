// The download window on the 800 x 600 x 16 full screen, read from the primary surface the
// display shows: the window sits at (240, 240).
#include "download_window_probe.h"
#include "support/screen_fixture.h"

TEST_F(ScreenTest, DownloadWindowOnTheFullScreen)
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    download_window_probe::CheckDownloadWindow(download_window_probe::GrabPrimary, 800, 600);
    WSACleanup();
}

TEST_F(ScreenTest, AnUnsizedDownloadWindowOnTheFullScreen)
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    ASSERT_TRUE(StartFullScreen(800, 600, 16));
    download_window_probe::CheckUnsizedDownloadWindow(download_window_probe::GrabPrimary, 800, 600);
    WSACleanup();
}
