// What a screen-mode call releases while the engine runs, in each screen model: a call that
// changes nothing and a refused one release nothing; a change releases every graph and font.
#include "public/support/screen_models.h"

#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"

namespace {

// The parameter is the screen model, which also indexes ModelNames for the test's name.
class ScreenModeKeepTest : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzkeep"); }
    void TearDown() override
    {
        // A test that fails to start has no main window and so no engine to shut down; the sandbox
        // is left last, after the engine is done with it.
        if (QueryMainWindow()) ShutdownEngine();
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// A graph of one colour and a font, each with its lost flag.
struct Held {
    // The engine keeps the addresses of both lost flags and writes to them when it releases the
    // graph or font, so the object must outlive them or free them itself.
    int Graph = -1, Font = -1, GraphLost = -1, FontLost = -1;
    Held()
    {
        Graph = CreateEmptyGraph(8, 8);
        FillGraphColor(Graph, 200, 40, 80, 255);
        Font = CreateFontToHandle(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
        SetGraphLostNotify(Graph, &GraphLost);
        SetFontLostNotify(Font, &FontLost);
    }
    ~Held()
    {
        // 0 means registered and not yet lost. After a mode change the flag is 1 and the handle is
        // already dead, so it is not released again.
        if (GraphLost == 0) ReleaseGraph(Graph, 0);
        if (FontLost == 0) FreeFontHandle(Font);
    }
};

// Whether the graph still draws its colour: the screen under it reads as a box of that colour
// drawn beside it.
::testing::AssertionResult DrawsItsColour(int graph)
{
    SelectDrawScreen(DrawScreenBack);
    EraseDrawScreen();
    if (PutGraph(10, 10, graph, 0) != 0) return ::testing::AssertionFailure() << "PutGraph refused the graph";
    PutBox(40, 10, 48, 18, PackColor(200, 40, 80), 1);
    // Both points lie inside their 8 by 8 squares. Two pixels read from the screen are compared,
    // because a 16-bit screen can round the colour 200, 40, 80.
    int drawn = GetScreenPixel(13, 13), box = GetScreenPixel(43, 13);
    // The box must also differ from the empty background at (100, 100); otherwise two drawings
    // that left no trace would compare equal.
    if (drawn != box || box == GetScreenPixel(100, 100))
        return ::testing::AssertionFailure() << "graph pixel " << drawn << ", box pixel " << box;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_P(ScreenModeKeepTest, OnlyAChangeOfModeReleasesGraphsAndFonts)
{
    ASSERT_TRUE(StartInModel(GetParam(), 320, 240));
    // A case without a width is a SetRefreshRate call of its rate.
    const int RateOnly = -100;
    // The rows run in order on one engine, and -1 keeps a value. "another rate" leaves 75 in
    // force, which is what makes the following SetRefreshRate of 60 a change; likewise height 200
    // is undone by the last row.
    struct Case {
        const char *what;
        int width, height, bits, rate;
        int result;
        bool releases;
    } cases[] = {
        {"the mode in force", 320, 240, 16, 60, 0, false},
        {"every value kept but the same rate", -1, -1, -1, 60, 0, false},
        {"every value kept", -1, -1, -1, -1, 0, false},
        {"width 0", 0, 240, 16, 60, -1, false},
        {"height 0", 320, 0, 16, 60, -1, false},
        {"24 bits", 320, 240, 24, 60, -1, false},
        {"a negative rate", -1, -1, -1, -5, -1, false},
        {"SetRefreshRate of the rate in force", RateOnly, 0, 0, 60, 0, false},
        {"SetRefreshRate(-1)", RateOnly, 0, 0, -1, -1, false},
        {"another rate", 320, 240, 16, 75, 0, true},
        {"SetRefreshRate of the first rate", RateOnly, 0, 0, 60, 0, true},
        {"another size", 320, 200, 16, 60, 0, true},
        {"the first size again", 320, 240, -1, -1, 0, true},
    };
    for (const Case &c : cases) {
        // Made anew for each row, since a releasing row destroys the graph and font.
        Held held;
        ASSERT_NE(-1, held.Graph) << c.what;
        ASSERT_NE(-1, held.Font) << c.what;
        // Counted with the held graph included, so a release must give a smaller number and a kept
        // mode the same one.
        int graphs = CountGraphs();
        int result = c.width == RateOnly ? SetRefreshRate(c.rate) : SetScreenMode(c.width, c.height, c.bits, c.rate);
        EXPECT_EQ(c.result, result) << c.what;
        int width = 0, height = 0;
        if (c.releases) {
            EXPECT_EQ(-1, QueryGraphSize(held.Graph, &width, &height)) << c.what;
            EXPECT_EQ(0, IsValidFontHandle(held.Font)) << c.what;
            EXPECT_LT(CountGraphs(), graphs) << c.what;
            EXPECT_EQ(1, held.GraphLost) << c.what;
            EXPECT_EQ(1, held.FontLost) << c.what;
        } else {
            EXPECT_EQ(0, QueryGraphSize(held.Graph, &width, &height)) << c.what;
            EXPECT_EQ(8, width) << c.what;
            EXPECT_TRUE(DrawsItsColour(held.Graph)) << c.what;
            EXPECT_EQ(1, IsValidFontHandle(held.Font)) << c.what;
            EXPECT_EQ(0, PutTextWithFont(0, 0, "a", PackColor(255, 255, 255), held.Font, 0, 0)) << c.what;
            EXPECT_EQ(graphs, CountGraphs()) << c.what;
            EXPECT_EQ(0, held.GraphLost) << c.what;
            EXPECT_EQ(0, held.FontLost) << c.what;
        }
        int screenWidth = 0, screenHeight = 0, bits = 0;
        QueryScreenSize(&screenWidth, &screenHeight, &bits);
        EXPECT_EQ(320, screenWidth) << c.what;
        // Refused sizes must leave the old mode: "height 0" still reads 240, and 200 is expected
        // in just the row that sets it.
        EXPECT_EQ(c.height == 200 ? 200 : 240, screenHeight) << c.what;
        EXPECT_EQ(16, bits) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ScreenModeKeepTest, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return ModelNames[info.param]; });
