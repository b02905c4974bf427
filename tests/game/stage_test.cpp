// The stages against the recording fake with scripted keys and a fixed random seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "fake_engine.h"
#include "game_flow.h"
#include "stage.h"

namespace {

std::unique_ptr<StagePlay> MakeStage(int number)
{
    if (number == 1)
        return std::unique_ptr<StagePlay>(new Stage1);
    if (number == 2)
        return std::unique_ptr<StagePlay>(new Stage2);
    return std::unique_ptr<StagePlay>(new Stage3);
}

class StageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        srand(11);
    }
    // A stage with its assets read and its state at the start of a run.
    StagePlay &Fresh(int number)
    {
        stage = MakeStage(number);
        stage->LoadAssets();
        stage->Reset();
        Fake.calls.clear();
        return *stage;
    }
    void Hold(std::set<int> keys)
    {
        Fake.keyDown = [keys](int code) { return keys.count(code) != 0; };
    }
    std::unique_ptr<StagePlay> stage;
};

TEST_F(StageTest, EachStageReadsItsOwnPicturesInOrder)
{
    struct Case {
        int number, graphs;
        const char *first, *boss, *last;
    } cases[] = {
        {1, 13, "tool/line.bmp", "tool/santa1.bmp", "tool/bakuhatsu2.bmp"},
        {2, 14, "tool/line.bmp", "tool/santa2.bmp", "tool/haikei1.jpg"},
        {3, 15, "tool/haikei2.png", "tool/santa3.bmp", "tool/line.bmp"},
    };
    for (const Case &c : cases) {
        ResetFake();
        MakeStage(c.number)->LoadAssets();
        std::vector<std::string> files;
        for (const FakeCall &call : Fake.calls) {
            if (call.name == "ReadGraphFile")
                files.push_back(call.text);
        }
        ASSERT_EQ(size_t(c.graphs), files.size()) << "stage " << c.number;
        EXPECT_EQ(c.first, files.front());
        EXPECT_EQ(c.boss, files[5]);
        EXPECT_EQ(c.last, files.back());
        EXPECT_EQ(10, Fake.Count("ReadSoundFile"));
    }
}

// Nobody plays: presents pass the line until the life is gone. The frame that finds the life
// gone is still drawn, and Run returns -1 right after it.
TEST_F(StageTest, UnplayedStageIsLostAfterTheFrameThatFindsTheLifeGone)
{
    struct Case {
        int number, life, firstLoss;
    } cases[] = {{1, 100, 5}, {2, 200, 10}, {3, 100, 5}};
    for (const Case &c : cases) {
        ResetFake();
        srand(11);
        StagePlay &s = Fresh(c.number);
        Fake.recordDraws = false;
        int goneAtPump = 0, firstLoss = 0;
        Fake.onPump = [&]() {
            if (!firstLoss && s.life < c.life && s.life > 0)
                firstLoss = c.life - s.life;
            if (!goneAtPump && s.life <= 0 && s.result == 1)
                goneAtPump = Fake.pumps;
        };
        EXPECT_EQ(-1, s.Run()) << "stage " << c.number;
        EXPECT_EQ(c.life, s.rules.lifeStart);
        EXPECT_EQ(goneAtPump, Fake.pumps) << "stage " << c.number;
        EXPECT_EQ(goneAtPump, Fake.presents) << "stage " << c.number;
        if (c.number != 3) {
            EXPECT_EQ(c.firstLoss, firstLoss) << "stage " << c.number;
        }
        EXPECT_EQ(0, s.bossState);
        EXPECT_EQ(1, Fake.Count("HaltSound", {s.music}));
    }
}

// Enough destroyed presents (or, in stage 3, a worn-down gauge) bring the boss; an empty gauge
// kills it, and after the victory the stage returns its win value.
TEST_F(StageTest, BossEntersDiesAndTheStageIsWon)
{
    struct Case {
        int number, win;
        double stopY;
    } cases[] = {{1, 5, 75}, {2, 6, 75}, {3, 7, 145}};
    for (const Case &c : cases) {
        ResetFake();
        StagePlay &s = Fresh(c.number);
        Fake.recordDraws = false;
        int enteredAt = 0, stoppedAt = 0, deathPump = 0;
        Fake.onPump = [&]() {
            if (s.result != 1)
                return;
            if (s.frame == 100) {
                if (c.number == 3)
                    s.bossGauge = 250;
                else
                    s.destroyed = c.number == 1 ? 10 : 12;
            }
            if (s.bossState == 1 && !enteredAt)
                enteredAt = s.frame;
            if (s.bossPhase == 1 && !stoppedAt)
                stoppedAt = s.frame;
            if (stoppedAt && s.frame == stoppedAt + 10 && s.bossState == 1)
                s.bossGauge = 0;
            if (s.bossState == -2 && !deathPump)
                deathPump = Fake.pumps;
        };
        EXPECT_EQ(c.win, s.Run()) << "stage " << c.number;
        EXPECT_EQ(101, enteredAt);
        EXPECT_DOUBLE_EQ(c.stopY, s.bossY);
        // The boss moves in the frame it enters: 155 (or 225) frames of descent.
        EXPECT_EQ(enteredAt + int(c.stopY) + 79, stoppedAt) << "stage " << c.number;
        EXPECT_EQ(-1, s.bossState);
        EXPECT_EQ(1, Fake.Count("StartSound", {s.bossDeathSound, 1, 1}));
        EXPECT_EQ(1, Fake.Count("StartSound", {s.jingleSound, 1, 1}));
        // Death frames, the 24 frames of the big explosion, the victory's 300 frames.
        EXPECT_EQ(deathPump + 29 + 24 + 300, Fake.pumps) << "stage " << c.number;
    }
}

TEST_F(StageTest, ClosedWindowEndsTheRunAtTheNextPump)
{
    StagePlay &s = Fresh(1);
    Fake.closeAtPump = 40;
    EXPECT_EQ(1, s.Run());
    EXPECT_EQ(39, Fake.presents);
}

TEST_F(StageTest, BossShotStunsTheShipAndKindTwoPresentsStunInLaterStages)
{
    struct Case {
        int number, kind, stun;
    } cases[] = {{1, 0, 60}, {2, 0, 10}, {3, 0, 60}, {2, 2, 60}, {3, 2, 60}, {2, 1, 0}, {3, 3, 0}};
    for (const Case &c : cases) {
        ResetFake();
        StagePlay &s = Fresh(c.number);
        if (c.kind) {
            s.presentKind[4] = c.kind;
            s.presentX[4] = s.shipX + 38;
            s.presentY[4] = s.shipY - 38;
        } else {
            s.bossShotActive[0][4] = 1;
            s.bossShotX[0][4] = s.shipX - 24;
            s.bossShotY[0][4] = s.shipY + 24;
        }
        s.CheckHits();
        // The stun counts down once in the same check.
        EXPECT_EQ(c.stun ? c.stun - 1 : 0, s.stun) << "stage " << c.number << " kind " << c.kind;
        if (c.kind) {
            EXPECT_EQ(0, s.presentKind[4]);
            EXPECT_EQ(1, s.destroyed);
            EXPECT_EQ(5, s.explosionTimer[0]);
        } else {
            EXPECT_EQ(0, s.bossShotActive[0][4]);
            EXPECT_EQ(1, Fake.Count("StartSound", {s.hitSound, 1, 1}));
        }
    }
    // A stunned ship takes no input: it does not move, shoot or charge.
    ResetFake();
    StagePlay &s = Fresh(1);
    Hold({0xCB, 0x2C});
    Fake.onPump = [&]() {
        if (Fake.pumps == 1) {
            s.bossShotActive[0][0] = 1;
            s.bossShotX[0][0] = s.shipX;
            s.bossShotY[0][0] = s.shipY;
        }
    };
    // 59 frames: the stun set in the first frame's check runs out in the 60th.
    Fake.closeAtPump = 60;
    s.Run();
    EXPECT_DOUBLE_EQ(400, s.shipX);
    EXPECT_EQ(0, Fake.Count("StartSound", {s.shotSound, 1, 1}));
    EXPECT_EQ(1, s.stun);
}

// Each stage's presents come in the kinds of its table, with the table's chances: stage 1 only
// kind 1, stage 2 kinds 1 and 2 as 2/3 and 1/3, stage 3 kinds 1, 2 and 3 as 1/2, 1/8 and 3/8.
// 120,000 spawns a stage from a fixed seed: one standard error of a share is at most 0.0015, and
// the tolerance of 0.006 is four of them (stage 2 in eighths gave 5/8 and 3/8, 0.04 off).
TEST_F(StageTest, PresentKindsComeWithTheirStagesShares)
{
    struct Case {
        int number;
        double share[3];
    } cases[] = {{1, {1.0, 0.0, 0.0}}, {2, {2.0 / 3, 1.0 / 3, 0.0}}, {3, {0.5, 0.125, 0.375}}};
    const int spawns = 120000;
    for (const Case &c : cases) {
        ResetFake();
        srand(20261215);
        StagePlay &s = Fresh(c.number);
        int count[4] = {0, 0, 0, 0};
        for (int n = 0; n < spawns; n++) {
            s.SpawnPresent();
            int kind = s.presentKind[0];
            ASSERT_TRUE(kind >= 1 && kind <= 3) << "stage " << c.number << " spawn " << n << " kind " << kind;
            count[kind]++;
            s.presentKind[0] = 0;
        }
        for (int k = 0; k < 3; k++) {
            double got = (double)count[k + 1] / spawns;
            EXPECT_NEAR(c.share[k], got, 0.006) << "stage " << c.number << " kind " << k + 1;
            // A kind outside the stage's table never comes.
            if (c.share[k] == 0.0) {
                EXPECT_EQ(0, count[k + 1]) << "stage " << c.number << " kind " << k + 1;
            }
        }
    }
}

TEST_F(StageTest, ShipMovesWithinItsBoundsAndCtrlDoublesTheSpeed)
{
    StagePlay &s = Fresh(1);
    Hold({0xCB, 0xC8});
    for (int i = 0; i < 200; i++)
        s.MovePlayer();
    EXPECT_DOUBLE_EQ(172, s.shipX);  // a step may pass the bound by less than a step
    EXPECT_DOUBLE_EQ(23, s.shipY);
    Hold({0xCD, 0xD0, 0x1D});
    s.MovePlayer();
    EXPECT_EQ(6, s.speed);
    EXPECT_DOUBLE_EQ(178, s.shipX);
    EXPECT_DOUBLE_EQ(29, s.shipY);
    StagePlay &t = Fresh(3);
    Hold({0xC8});
    for (int i = 0; i < 200; i++)
        t.MovePlayer();
    EXPECT_DOUBLE_EQ(122, t.shipY);
}

TEST_F(StageTest, FullShotTablePlaysTheSoundWithoutANewShot)
{
    StagePlay &s = Fresh(1);
    Hold({0x2C});
    for (int i = 0; i < StageShots; i++)
        s.shotActive[i] = 1;
    s.shotX[0] = s.shotY[0] = 7;
    for (s.frame = 1; s.frame <= 45; s.frame++)
        s.FireShot();
    EXPECT_EQ(3, Fake.Count("StartSound", {s.shotSound, 1, 1}));
    EXPECT_DOUBLE_EQ(7, s.shotX[0]);
    s.shotActive[3] = 0;
    s.frame = 60;
    s.FireShot();
    EXPECT_EQ(1, s.shotActive[3]);
    EXPECT_DOUBLE_EQ(442, s.shotY[3]);
}

TEST_F(StageTest, BeamFiresOnlyFromTheFrameAfterTheGaugeFills)
{
    StagePlay &s = Fresh(1);
    Hold({0x2D});
    // Full at the start: fires at once.
    s.ChargeBeam();
    EXPECT_EQ(1, s.beamActive);
    EXPECT_DOUBLE_EQ(0, s.beamGauge);
    EXPECT_DOUBLE_EQ(596, s.beamY);
    // From empty: 601 frames pass 140 without firing, the next one fires.
    s.beamActive = 0;
    Fake.calls.clear();
    for (int i = 0; i < 600; i++)
        s.ChargeBeam();
    EXPECT_LT(s.beamGauge, 140);
    s.ChargeBeam();
    EXPECT_GT(s.beamGauge, 140);
    EXPECT_EQ(0, s.beamActive);
    EXPECT_EQ(1, Fake.Count("StartSound", {s.chargeSound, 1, 1}));
    s.ChargeBeam();
    EXPECT_EQ(1, s.beamActive);
    EXPECT_EQ(1, Fake.Count("StartSound", {s.beamSound, 1, 1}));
    // The beam rises 8 a frame and ends past -300.
    s.beamY = -290;
    s.MoveBeam();
    EXPECT_EQ(1, s.beamActive);
    s.MoveBeam();
    EXPECT_EQ(0, s.beamActive);
}

TEST_F(StageTest, OnePressDropsOneBombAndBombsClearTheField)
{
    StagePlay &s = Fresh(1);
    s.presentKind[2] = 1;
    s.shotActive[9] = 1;
    s.bossShotActive[0][1] = 1;
    s.explosionTimer[5] = 3;
    Hold({0x2E});
    for (int i = 0; i < 5; i++)
        s.UseBomb();
    EXPECT_EQ(2, s.bombs);
    EXPECT_EQ(0, s.presentKind[2] + s.shotActive[9] + s.bossShotActive[0][1] + s.explosionTimer[5]);
    EXPECT_EQ(0, s.destroyed);
    EXPECT_EQ(0, s.flash);  // 3 flash frames counted down by the later calls
    Hold({});
    s.UseBomb();
    Hold({0x2E});
    s.UseBomb();
    s.UseBomb();
    EXPECT_EQ(1, s.bombs);
    EXPECT_EQ(2, s.flash);
    s.bombs = 0;
    Hold({});
    s.UseBomb();
    Hold({0x2E});
    Fake.calls.clear();
    s.UseBomb();
    EXPECT_EQ(0, s.bombs);
    EXPECT_EQ(0, Fake.Count("StartSound", {s.bombSound, 1, 1}));
}

TEST_F(StageTest, ShotsAndTheBeamDestroyPresentsAndWearTheBossDown)
{
    StagePlay &s = Fresh(1);
    s.presentKind[0] = 1;
    s.presentX[0] = 300;
    s.presentY[0] = 200;
    s.shotActive[7] = 1;
    s.shotX[7] = 318;
    s.shotY[7] = 222;
    s.CheckHits();
    EXPECT_EQ(0, s.presentKind[0]);
    EXPECT_EQ(0, s.shotActive[7]);
    EXPECT_EQ(1, s.destroyed);
    EXPECT_EQ(5, s.explosionTimer[0]);
    // A shot on the boss takes 1, the beam 10 once.
    s.StartBoss();
    s.bossY = 75;
    s.shotActive[3] = 1;
    s.shotX[3] = 420;
    s.shotY[3] = 100;
    s.beamActive = 1;
    s.beamCanHit = 1;
    s.beamX = 400;
    s.beamY = 200;
    s.CheckHits();
    s.CheckHits();
    EXPECT_EQ(50 - 10 - 1, s.bossGauge);
    EXPECT_EQ(0, s.beamCanHit);
    EXPECT_EQ(0, s.shotActive[3]);
}

TEST_F(StageTest, StageThreeGaugeFallsBySkyShotsAndBeamsWhileTheBossSwallowsShots)
{
    StagePlay &s = Fresh(3);
    s.shotActive[0] = 1;
    s.shotY[0] = 106;
    s.MoveShots();
    EXPECT_EQ(1, s.shotActive[0]);
    s.MoveShots();
    EXPECT_EQ(0, s.shotActive[0]);
    EXPECT_EQ(498, s.bossGauge);
    // The beam takes 60 once, boss or no boss.
    s.beamActive = 1;
    s.beamCanHit = 1;
    s.beamY = 305;
    s.MoveBeam();
    s.MoveBeam();
    s.MoveBeam();
    EXPECT_EQ(438, s.bossGauge);
    // The boss's body swallows a shot without damage.
    s.StartBoss();
    s.bossY = 145;
    s.shotActive[1] = 1;
    s.shotX[1] = 400;
    s.shotY[1] = 150;
    s.CheckHits();
    EXPECT_EQ(0, s.shotActive[1]);
    EXPECT_EQ(438, s.bossGauge);
    // The gauge is drawn before the boss enters too.
    StagePlay &t = Fresh(3);
    t.DrawFrame();
    EXPECT_EQ(1, Fake.Count("PutGraphRect", {655, 80, 0, 20, 140, 20, t.graphs[GraphGauge], 1, 0}));
    EXPECT_EQ(0, Fake.Count("PutLine"));
    EXPECT_EQ(1, Fake.Count("PutGraphRect", {150, 88, 0, 11, 67, 11, t.graphs[GraphLine], 1, 0}));
}

TEST_F(StageTest, BusyExplosionSlotsGiveNoMoreExplosions)
{
    StagePlay &s = Fresh(1);
    for (int e = 0; e < StageExplosions; e++)
        s.explosionTimer[e] = 6;
    s.presentKind[1] = 1;
    s.presentX[1] = s.shipX;
    s.presentY[1] = s.shipY;
    s.CheckHits();
    EXPECT_EQ(1, s.destroyed);
    for (int e = 0; e < StageExplosions; e++)
        EXPECT_EQ(5, s.explosionTimer[e]);
}

TEST_F(StageTest, BossPatternAndStreams)
{
    StagePlay &s = Fresh(2);
    s.StartBoss();
    int frames = 0;
    while (s.bossPhase == 0 && frames++ < 1000)
        s.MoveBoss();
    EXPECT_EQ(155, frames);
    // Phase 1 fires ten times, on frames that are multiples of 20, from both streams.
    for (s.frame = 1; s.bossPhase == 1 && s.frame < 1000; s.frame++)
        s.BossFire();
    EXPECT_EQ(200, s.frame - 1);
    EXPECT_EQ(2, s.bossPhase);
    EXPECT_EQ(1, s.bossShotActive[0][9]);
    EXPECT_DOUBLE_EQ(370, s.bossShotX[0][0]);
    EXPECT_DOUBLE_EQ(430, s.bossShotX[1][0]);
    EXPECT_DOUBLE_EQ(129, s.bossShotY[1][0]);
    EXPECT_EQ(10, Fake.Count("StartSound", {s.bossShotSound, 1, 1}));
    // Phase 2 moves right at 5 a frame up to 590.
    while (s.bossPhase == 2)
        s.MoveBoss();
    EXPECT_DOUBLE_EQ(590, s.bossX);
    EXPECT_EQ(3, s.bossPhase);
    // A boss shot past the line costs one life.
    s.bossShotY[1][3] = 488;
    s.bossShotActive[1][3] = 1;
    int life = s.life;
    s.MoveBossShots();
    EXPECT_EQ(life - 1, s.life);
}

TEST_F(StageTest, DrawFrameGaugesAndBackgrounds)
{
    StagePlay &s = Fresh(2);
    s.life = 150;
    s.beamGauge = 70.6;
    s.DrawFrame();
    EXPECT_EQ(1, Fake.Count("PutGraphRect", {5, 80, 0, 20, 105, 20, s.graphs[GraphGauge], 1, 0}));
    EXPECT_EQ(1, Fake.Count("PutGraphRect", {655, 550, 0, 0, 70, 20, s.graphs[GraphCharge], 1, 0}));
    EXPECT_EQ(1, Fake.Count("PutGraph", {150, 0, s.graphs[GraphBackground], 1}));
    EXPECT_EQ(1, Fake.Count("PutGraph", {1150, 0, s.graphs[GraphBackground], 1}));
    EXPECT_EQ(1, Fake.Count("PutLine", {150, 500, 650, 500, 0xFF0000}));
    // Bomb icons for 1..bombs.
    EXPECT_EQ(1, Fake.Count("PutGraph", {735, 480, s.graphs[GraphBomb], 1}));
    EXPECT_EQ(0, Fake.Count("PutGraph", {765, 480, s.graphs[GraphBomb], 1}));
    // The copies stay 1,000 apart with no gap: the second one goes round in the very first frame,
    // the one that reaches 1150 goes to -850.
    s.ScrollBackground();
    EXPECT_EQ(151, s.backgroundX[0]);
    EXPECT_EQ(-849, s.backgroundX[1]);
    for (int i = 0; i < 999; i++)
        s.ScrollBackground();
    EXPECT_EQ(-850, s.backgroundX[0]);
    EXPECT_EQ(150, s.backgroundX[1]);
}

} // namespace
