// The stage frame with the engine and the game's own pictures, in every screen model: the game's
// DrawFrame gives, pixel for pixel, the frame of the stage's design order (both background copies
// whole, the defence line, the black side panels over x 0..150 and 650..800, then what lies on
// top), with a background copy meeting the field's edges and a beam reaching into a side panel.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/engine.h"
#include "draw/depth_scene.h"
#include "stage.h"
#include "support/engine_test_frame.h"
#include "public/support/screen_models.h"
#include "support/test_sandbox.h"

namespace {

class StageFrameTest : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        if (GetFileAttributesA(KZ_GAME_ASSETS "\\tool\\haikei1.jpg") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "no made assets in " << KZ_GAME_ASSETS << "/tool (ImageMagick, sox or lame missing)";
        EnterEngineTestSandbox(&Sandbox, "kzstage");
    }
    void TearDown() override
    {
        if (Sandbox.Directory.empty()) return;
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

struct FrameCase {
    int background[2];  // the two copies' x; a copy is 1,000 wide
    double beamX;       // the beam is 220 wide around it
};

// Copies at the field's left edge, one column into it, ending at its right edge and one column
// short of or past it; beams over the left and the right panel's edge.
const FrameCase Cases[] = {
    {{150, 1150}, 174}, {{151, -849}, 626}, {{649, -351}, 174},
    {{-350, 650}, 626}, {{-351, 649}, 174}, {{1149, 149}, 626},
};

int PixelsDiffering(const Picture &a, const Picture &b)
{
    int n = 0;
    for (size_t i = 0; i < a.Pixels.size() && i < b.Pixels.size(); i++) n += a.Pixels[i] != b.Pixels[i];
    return n;
}

TEST_F(StageFrameTest, DrawFrameGivesTheDesignOrderPictureInEveryModel)
{
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 800, 600));
        ASSERT_TRUE(SetCurrentDirectoryA(KZ_GAME_ASSETS));
        SelectDrawScreen(-2);
        SetKeyColor(255, 0, 255);
        Stage1 stage;
        stage.LoadAssets();
        const int background = stage.graphs[GraphBackground], line = stage.graphs[GraphLine],
                  beam = stage.graphs[GraphBeam];
        ASSERT_NE(-1, background);
        ASSERT_NE(-1, line);
        ASSERT_NE(-1, beam);
        // Only the backgrounds, the line label and the beam are drawn: the other graphs are no
        // graphs, which draw nothing.
        for (int &g : stage.graphs) {
            if (g != background && g != line && g != beam) g = -1;
        }
        stage.beamActive = 1;
        stage.beamY = 300;
        for (const FrameCase &c : Cases) {
            SCOPED_TRACE(testing::Message() << "backgrounds at " << c.background[0] << ", " << c.background[1]
                                            << ", beam at " << c.beamX);
            stage.backgroundX[0] = c.background[0];
            stage.backgroundX[1] = c.background[1];
            stage.beamX = c.beamX;
            stage.DrawFrame();
            Picture game = ReadDrawScreen();

            SetDrawClipRect(0, 0, 800, 600);
            EraseDrawScreen();
            PutGraph(c.background[0], 0, background, 1);
            PutGraph(c.background[1], 0, background, 1);
            PutLine(150, 500, 650, 500, PackColor(255, 0, 0));
            PutBox(0, 0, 150, 600, PackColor(0, 0, 0), 1);
            PutBox(650, 0, 800, 600, PackColor(0, 0, 0), 1);
            PutGraphRect(150, 489, 0, 0, 67, 11, line, 1, 0);
            PutGraph((int)c.beamX - 110, 300 - 215, beam, 1);
            Picture design = ReadDrawScreen();
            ProcessMessage();

            ASSERT_EQ(800, design.Width);
            ASSERT_EQ(600, design.Height);
            ASSERT_EQ(design.Width, game.Width);
            ASSERT_EQ(design.Height, game.Height);
            // The case shows what it is for: the field's edge columns hold the background, and
            // the beam shows in a side panel.
            int beamInPanel = 0;
            for (int y = 85; y < 515; y++) {
                EXPECT_NE(0u, design.At(150, y)) << "y " << y;
                EXPECT_NE(0u, design.At(649, y)) << "y " << y;
                beamInPanel += design.At(c.beamX < 400 ? 140 : 659, y) != 0;
            }
            EXPECT_GT(beamInPanel, 0);
            EXPECT_EQ(0, PixelsDiffering(game, design));
        }
        EndTestEngine();
    }
}

}  // namespace
