// The scene flow against the recording fake: title menu keys, story skips and limits, game over,
// the ending, and one whole run from the title through the three stages back to the title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "fake_engine.h"
#include "game_flow.h"
#include "stage.h"

namespace {

std::function<bool(int)> Hold(std::set<int> keys)
{
    return [keys](int code) { return keys.count(code) != 0; };
}

class GameFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        srand(7);
        flow.LoadAssets();
    }
    GameFlow flow;
};

TEST_F(GameFlowTest, LoadsEveryAssetWithItsKeyColour)
{
    ASSERT_EQ(10, Fake.Count("ReadGraphFile"));
    ASSERT_EQ(5, Fake.Count("ReadSoundFile"));
    // The menu and story pictures are read under the dark-blue key, magenta before and after.
    EXPECT_EQ("SetKeyColor", Fake.calls[0].name);
    EXPECT_EQ((std::vector<int>{0, 0, 128}), Fake.calls[0].args);
    EXPECT_EQ("tool/title.jpg", Fake.calls[1].text);
    EXPECT_EQ("tool/logo.bmp", Fake.calls[10].text);
    EXPECT_EQ((std::vector<int>{255, 0, 255}), Fake.calls[11].args);
    const FakeCall *sound = Fake.Last("ReadSoundFile");
    EXPECT_EQ("tool/bgm.mp3", sound->text);
    EXPECT_EQ(3, sound->args[1]);
    EXPECT_EQ(-1, sound->args[2]);
}

TEST_F(GameFlowTest, TitleKeysActOnTheRowShownAtTheFrameStart)
{
    struct Case {
        int cursor;
        std::set<int> keys;
        int scene, cursorAfter;
    } cases[] = {
        {442, {0x2C, 0xD0}, 4, 504},  // Z with down on the start item still starts
        {442, {0x2C}, 4, 442},
        {504, {0x2C, 0xC8}, -2, 442}, // Z with up on the quit item still quits
        {504, {0x2C}, -2, 504},
    };
    for (const Case &c : cases) {
        ResetFake();
        flow.scene = 0;
        flow.cursorY = c.cursor;
        Fake.keyDown = Hold(c.keys);
        flow.RunTitleMenu();
        EXPECT_EQ(c.scene, flow.scene) << "cursor " << c.cursor;
        EXPECT_EQ(c.cursorAfter, flow.cursorY) << "cursor " << c.cursor;
        EXPECT_EQ(1, Fake.pumps);
        // The choice waits for its sound; the title music plays looped and stops.
        EXPECT_EQ(1, Fake.Count("StartSound", {flow.choiceSound, 0, 1}));
        EXPECT_EQ(1, Fake.Count("StartSound", {flow.titleMusic, 3, 1}));
        EXPECT_EQ(1, Fake.Count("HaltSound", {flow.titleMusic}));
        EXPECT_EQ(1, Fake.Count("PutGraph", {290, c.cursorAfter, flow.cursorGraph, 1}));
    }
}

TEST_F(GameFlowTest, CursorMovesWithoutChoosingAndTheClosedWindowLeavesTheTitle)
{
    // Down for two frames, then nothing: the cursor stays on quit; the pump ends the menu.
    Fake.keyDown = [](int code) { return code == 0xD0 && Fake.pumps <= 2; };
    Fake.closeAtPump = 6;
    flow.RunTitleMenu();
    EXPECT_EQ(0, flow.scene);
    EXPECT_EQ(504, flow.cursorY);
    EXPECT_EQ(5, Fake.Count("PresentScreen"));
    EXPECT_EQ(0, Fake.Count("StartSound", {flow.choiceSound, 0, 1}));
}

TEST_F(GameFlowTest, HeldZSkipsAStoryAtItsFirstFrame)
{
    Fake.keyDown = Hold({0x2C});
    EXPECT_EQ(1, flow.RunStory1());
    EXPECT_EQ(1, Fake.pumps);
    EXPECT_EQ(1, Fake.Count("WaitMilliseconds", {1000}));
    // The skipped form shows the background only: no scroll.
    EXPECT_EQ(2, Fake.Count("PutGraph", {0, 0, flow.story1Back, 0}));
    EXPECT_EQ(0, Fake.Count("PutGraph", {0, 600, flow.story1Scroll, 1}));
    EXPECT_EQ(1, Fake.Count("StartSound", {flow.storyMusic, 3, 1}));
    EXPECT_EQ(1, Fake.Count("HaltSound", {flow.storyMusic}));
}

TEST_F(GameFlowTest, StoriesRunToTheirFrameLimits)
{
    struct Case {
        int (GameFlow::*run)();
        int frames, next;
    } cases[] = {
        {&GameFlow::RunStory1, 2500, 1},
        {&GameFlow::RunStory2, 2080, 2},
        {&GameFlow::RunStory3, 900, 3},
    };
    for (const Case &c : cases) {
        ResetFake();
        EXPECT_EQ(c.next, (flow.*c.run)());
        EXPECT_EQ(c.frames, Fake.pumps) << "story before stage " << c.next;
        EXPECT_EQ(c.frames, Fake.presents);
        EXPECT_EQ(0, Fake.Count("WaitMilliseconds"));
    }
    // The first and last frames of the scrolls and of story 3's lines.
    ResetFake();
    flow.RunStory2();
    EXPECT_EQ(1, Fake.Count("PutGraph", {0, 600, flow.story2Scroll, 1}));
    EXPECT_EQ(1, Fake.Count("PutGraph", {0, 600 - 2079, flow.story2Scroll, 1}));
    ResetFake();
    flow.RunStory3();
    const FakeCall *last = Fake.Last("PutText");
    ASSERT_NE(nullptr, last);
    EXPECT_EQ((std::vector<int>{65, 750 - 899, 0, 0}), last->args);
    EXPECT_EQ(900, Fake.Count("SetTextSize", {30}));
}

TEST_F(GameFlowTest, GameOverShowsItsPictureAndEndsEarlyWhenClosed)
{
    EXPECT_EQ(0, flow.RunGameOver());
    EXPECT_EQ(180, Fake.Count("PutGraph", {0, 0, flow.gameOverGraph, 0}));
    EXPECT_EQ(1, Fake.Count("StartSound", {flow.gameOverSound, 1, 1}));
    ResetFake();
    Fake.closeAtPump = 3;
    EXPECT_EQ(0, flow.RunGameOver());
    EXPECT_EQ(3, Fake.presents);
}

TEST_F(GameFlowTest, EndingFadesItsScreensAndShowsTheAllClearPicture)
{
    EXPECT_EQ(0, flow.RunEnding());
    // Epilogue, six credits and the logo, each faded in and out over 128 frames.
    EXPECT_EQ(8 * 256 + 1, Fake.presents);
    EXPECT_EQ(1, Fake.Count("WaitAnyKey"));
    EXPECT_EQ(2, Fake.Count("WaitMilliseconds", {3000}));
    EXPECT_EQ(6, Fake.Count("WaitMilliseconds", {2000}));
    EXPECT_EQ(1, Fake.Count("WaitMilliseconds", {6000}));
    EXPECT_EQ(1, Fake.Count("PutGraph", {0, 0, flow.allClearGraph, 0}));
    EXPECT_EQ(256, Fake.Count("PutGraph", {288, 228, flow.logoGraph, 1}));
    EXPECT_EQ(1, Fake.Count("HaltSound", {flow.endingMusic}));
    int roles = 0;
    for (const FakeCall &c : Fake.calls)
        roles += c.name == "PutText" && c.args[0] == 188 && c.args[1] == 190;
    EXPECT_EQ(6 * 256, roles);
}

TEST(GameMainTest, EngineThatDoesNotStartEndsTheProgram)
{
    ResetFake();
    Fake.initResult = -1;
    EXPECT_EQ(-1, GameMain());
    EXPECT_EQ(0, Fake.presents);
    EXPECT_EQ(0, Fake.Count("ReadGraphFile"));
}

TEST(GameMainTest, ClosedDuringTheOpeningStillLoadsThenLeaves)
{
    ResetFake();
    Fake.closeAtPump = 10;
    EXPECT_EQ(0, GameMain());
    EXPECT_EQ(1 + 10 + 13 + 14 + 15, Fake.Count("ReadGraphFile"));
    EXPECT_EQ(5 + 3 * 10, Fake.Count("ReadSoundFile"));
    EXPECT_EQ(1, Fake.Count("ShutdownEngine"));
    EXPECT_EQ(1, Fake.Count("SetScreenMode", {800, 600, 16, 60}));
    EXPECT_EQ(1, Fake.Count("ChangeWindowMode", {1}));
    // No scene ran: the title music never started.
    EXPECT_EQ(0, Fake.Count("StartSound"));
}

// One whole run: Z at the title, held Z through the stories, the stages won by pushing their
// state along from the pump, the ending, and the title again with the cursor on start.
TEST(SceneLoopTest, TitleThroughThreeStagesAndTheEndingBackToTheTitle)
{
    ResetFake();
    srand(3);
    GameFlow bamen;
    Stage1 farst;
    Stage2 second;
    Stage3 thard;
    bamen.LoadAssets();
    farst.LoadAssets();
    second.LoadAssets();
    thard.LoadAssets();
    Fake.recordDraws = false;

    std::vector<int> scenes{bamen.scene};
    bool titleAgain = false;
    Fake.keyDown = [&](int code) { return code == 0x2C && !titleAgain; };
    Fake.onPump = [&]() {
        if (bamen.scene != scenes.back())
            scenes.push_back(bamen.scene);
        StagePlay *stages[] = {&farst, &second, &thard};
        for (StagePlay *s : stages) {
            if (s->result != 1 || s->frame < 70)
                continue;
            if (s->bossState == 0)
                s->destroyed = 20;
            if (s == &thard && s->bossState <= 1)
                s->bossGauge = s->bossState == 1 ? 0 : 250;
            else if (s->bossState == 1)
                s->bossGauge = 0;
        }
        if (!titleAgain && scenes.size() > 2 && bamen.scene == 0) {
            titleAgain = true;
            Fake.recordDraws = true;
            Fake.closeAtPump = Fake.pumps + 3;
        }
    };
    RunSceneLoop(bamen, farst, second, thard);
    EXPECT_EQ((std::vector<int>{0, 4, 1, 5, 2, 6, 3, 7, 0}), scenes);
    EXPECT_EQ(5, farst.result);
    EXPECT_EQ(6, second.result);
    EXPECT_EQ(7, thard.result);
    EXPECT_EQ(442, bamen.cursorY);
    EXPECT_GE(Fake.Count("PutGraph", {290, 442, bamen.cursorGraph, 1}), 1);
}

// Every stage lost goes to the game over and back to the title.
TEST(SceneLoopTest, LostStageGoesThroughGameOverToTheTitle)
{
    ResetFake();
    srand(5);
    GameFlow bamen;
    Stage1 farst;
    Stage2 second;
    Stage3 thard;
    Fake.recordDraws = false;
    bamen.scene = 1;
    std::vector<int> scenes{bamen.scene};
    Fake.onPump = [&]() {
        if (bamen.scene != scenes.back())
            scenes.push_back(bamen.scene);
        if (farst.result == 1 && farst.frame == 5)
            farst.life = 0;
        if (bamen.scene == 0)
            Fake.closeAtPump = Fake.pumps;
    };
    RunSceneLoop(bamen, farst, second, thard);
    EXPECT_EQ((std::vector<int>{1, -1, 0}), scenes);
    EXPECT_EQ(-1, farst.result);
}

} // namespace
