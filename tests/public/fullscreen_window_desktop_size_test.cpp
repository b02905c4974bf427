// A window as large as the desktop (and one just smaller), in every screen model: the start,
// the system's moves of the window and ordinary frames on it leave no error line in the log.
#include <gtest/gtest.h>

#include <string>

#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/file_text.h"
#include "support/screen_models.h"
#include "support/test_sandbox.h"

namespace {

class DesktopSizedWindow : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzdesk"); }
    void TearDown() override
    {
        if (QueryMainWindow()) ShutdownEngine();
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// The lines of the log that say something failed ("...に失敗しました").
std::string FailureLines(const std::string &log)
{
    std::string out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        if (line.find("に失敗しました") != std::string::npos) out += line + "\n";
        start = end + 1;
    }
    return out;
}

TEST_P(DesktopSizedWindow, StartsMovesAndDrawsWithoutAnErrorLine)
{
    int desktopW = GetSystemMetrics(SM_CXSCREEN), desktopH = GetSystemMetrics(SM_CYSCREEN);
    // The desktop's size, and a window just smaller that the system also places partly off it.
    for (int shrink : {0, 16}) {
        SCOPED_TRACE(shrink);
        ASSERT_TRUE(StartInModel(GetParam(), desktopW - shrink, desktopH - shrink));
        HWND window = QueryMainWindow();
        RECT frame;
        GetWindowRect(window, &frame);
        // The window moved by the system as a user would drag it: left, down and back.
        for (POINT to : {POINT{frame.left - 40, frame.top + 30}, POINT{frame.left + 20, frame.top - 10},
                         POINT{frame.left, frame.top}}) {
            SetWindowPos(window, NULL, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            for (int i = 0; i < 3; i++) ProcessMessage();
            SelectDrawScreen(-2);
            EraseDrawScreen();
            PutBox(10, 10, 200, 120, PackColor(255, 0, 0), 1);
            PresentScreen();
            SelectDrawScreen(-4);
            PutBox(20, 20, 100, 60, PackColor(0, 255, 0), 1);
        }
        ShutdownEngine();
        EndTestEngine();
        std::string log = ReadFileText(Sandbox.Directory + "\\Log.txt");
        EXPECT_EQ("", FailureLines(log)) << log;
        DeleteFileA((Sandbox.Directory + "\\Log.txt").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Models, DesktopSizedWindow, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return ModelNames[info.param]; });

}  // namespace
