// A screen mode asked for again where the screens' colour bits differ from the desktop's (a
// 16-bit screen in a window on a 32-bit desktop, or 32 bits on a 16-bit one), in each screen
// model: the mode in force, as QueryScreenSize gives it, and -1 for every value release nothing
// and keep the bits; a change releases every graph and font.
#include "public/support/screen_models.h"

#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"

#include <vector>

namespace {

class ScreenModeDepthKeepTest : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzkeepd"); }
    void TearDown() override
    {
        if (QueryMainWindow()) ShutdownEngine();
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

}  // namespace

TEST_P(ScreenModeDepthKeepTest, TheModeInForceKeepsGraphsAndFontsWhereTheDesktopsBitsDiffer)
{
    // The desktop's own bits, and the screens' that differ from them: memory-image screens take
    // the bits asked for, surface screens in a window the desktop's.
    const int own = DesktopColorBits() == 16 ? 16 : 32, other = own == 16 ? 32 : 16;
    ASSERT_TRUE(StartInModel(GetParam(), 320, 240, other));
    int first = 0;
    QueryScreenSize(NULL, NULL, &first);
    ASSERT_EQ(GetParam() == MemImg ? other : own, first) << "the screens' bits as the program sees them";
    struct Case {
        const char *what;
        int width, height, bits, rate;
        bool releases;
        int bitsAfter, widthAfter;
    };
    std::vector<Case> cases = {
        {"the mode in force", 320, 240, first, 60, false, first, 320},
        {"every value kept", -1, -1, -1, -1, false, first, 320},
        {"every value kept but the same rate", -1, -1, -1, 60, false, first, 320},
    };
    if (first != own) {
        cases.push_back({"the desktop's bits", 320, 240, own, 60, true, own, 320});
        cases.push_back({"those bits again", -1, -1, own, -1, false, own, 320});
        cases.push_back({"the first bits back", -1, -1, first, -1, true, first, 320});
        cases.push_back({"every value kept again", -1, -1, -1, -1, false, first, 320});
    }
    cases.push_back({"a larger size", 400, 300, -1, -1, true, first, 400});
    cases.push_back({"that mode again", 400, 300, first, 60, false, first, 400});
    for (const Case &c : cases) {
        int graph = CreateEmptyGraph(8, 8), graphLost = -1, fontLost = -1;
        int font = CreateFontToHandle(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
        ASSERT_NE(-1, graph) << c.what;
        ASSERT_NE(-1, font) << c.what;
        SetGraphLostNotify(graph, &graphLost);
        SetFontLostNotify(font, &fontLost);
        int result = SetScreenMode(c.width, c.height, c.bits, c.rate);
        if (!c.releases) EXPECT_EQ(0, result) << c.what;
        int width = 0, height = 0, bits = 0;
        QueryScreenSize(&width, &height, &bits);
        EXPECT_EQ(c.bitsAfter, bits) << c.what;
        EXPECT_EQ(c.widthAfter, width) << c.what;
        int graphWidth = 0, graphHeight = 0;
        EXPECT_EQ(c.releases ? -1 : 0, QueryGraphSize(graph, &graphWidth, &graphHeight)) << c.what;
        EXPECT_EQ(c.releases ? 0 : 1, IsValidFontHandle(font)) << c.what;
        EXPECT_EQ(c.releases ? 1 : 0, graphLost) << c.what;
        EXPECT_EQ(c.releases ? 1 : 0, fontLost) << c.what;
        if (graphLost == 0) ReleaseGraph(graph, 0);
        if (fontLost == 0) FreeFontHandle(font);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ScreenModeDepthKeepTest, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return ModelNames[info.param]; });
