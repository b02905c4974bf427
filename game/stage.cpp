// The stage design shared by the three stages; the rules tables hold what differs.
#include <cstdlib>

#include "core/engine.h"
#include "game_flow.h"
#include "stage.h"

// Plays one stage from its start to a win or a loss; a rules table handed to the constructor
// supplies the numbers and switches that differ between stages. Run drives it: it resets the
// state, then each pass tests hits on the positions the last frame left, takes the player's
// actions, moves everything and draws. The steps pass data through the object's public fields,
// mostly fixed slot arrays where zero marks a free slot. LoadAssets has to come before Run,
// because it fills in the picture and sound handles. The field result ends the loop: CheckHits
// sets it to -1 on a loss, RunVictory to the win scene.
const StageRules Stage1Rules = {
    100, 60, {1, 0, 0}, 1, {2, 3, 2.5}, {5, 5, 5}, 0, 10, 0, 50, 0, 75, 3, 1, 60, 0, 1, 1, 0, 24, SceneStory2,
    13,
    {GraphLine, GraphShip, GraphShot, GraphPresent1, GraphBossShot, GraphBoss, GraphGauge, GraphSmallExplosion,
     GraphBackground, GraphBomb, GraphCharge, GraphBeam, GraphBigExplosion},
};

// Life and loss are both double those of stage 1, so 20 missed presents still end the run (200 /
// 10, as 100 / 5). Kind 3 has no share, which matters because its picture is not in this stage's
// read list.
const StageRules Stage2Rules = {
    200, 45, {2, 1, 0}, 3, {2, 3, 2.5}, {10, 10, 10}, 1, 12, 0, 50, 0, 75, 5, 2, 10, 0, 1, 1, 0, 24, SceneStory3,
    14,
    {GraphLine, GraphShip, GraphShot, GraphPresent1, GraphBossShot, GraphBoss, GraphGauge, GraphSmallExplosion,
     GraphPresent2, GraphBomb, GraphCharge, GraphBeam, GraphBigExplosion, GraphBackground},
};

// The boss comes by the gauge here: it starts at 500 and the boss enters at 250, which takes 125
// shots through the top of the field at 2 each, or fewer with beams at 60 each.
const StageRules Stage3Rules = {
    100, 40, {4, 1, 3}, 8, {2, 3, 2.5}, {5, 5, 7}, 1, 0, 250, 500, 1, 145, 5, 1, 60, 1, 0, 0, 1, 124, SceneEnding,
    15,
    {GraphBackground, GraphShip, GraphShot, GraphPresent1, GraphBossShot, GraphBoss, GraphGauge,
     GraphSmallExplosion, GraphPresent2, GraphBomb, GraphCharge, GraphBeam, GraphBigExplosion, GraphPresent3,
     GraphLine},
};

// Stage 2's two streams of boss shots fire 30 pixels left and right of the boss.
static const double StreamOffset[2][2] = {{0, 0}, {-30, 30}};

static void PlayEffect(int sound) { StartSound(sound, 1, 1); }

// Strict box test on centre distances.
static bool Near(double x1, double y1, double x2, double y2, double a, double b)
{
    // A distance equal to the limit misses: with a limit of 39, centres 38 apart on both axes
    // touch and centres 39 apart on either axis do not.
    double dx = x1 - x2, dy = y1 - y2;
    return (dx < 0 ? -dx : dx) < a && (dy < 0 ? -dy : dy) < b;
}

// The table is kept by reference, not copied, so it has to outlive the stage.
StagePlay::StagePlay(const StageRules &stageRules) : rules(stageRules)
{
    // Handles start at -1 so that a picture the stage does not list keeps that mark after loading.
    for (int &g : graphs)
        g = -1;
    music = shotSound = beamSound = bombSound = destroySound = bossShotSound = bossDeathSound = jingleSound =
        chargeSound = hitSound = -1;
    Reset();
    result = 0;
}

void StagePlay::LoadAssets()
{
    // By StageGraph; the boss and the background depend on the stage.
    const char *files[StageGraphCount] = {
        "tool/line.bmp", "tool/jiki.bmp", "tool/jikitama.bmp", "tool/prezent1.bmp", "tool/bosstama.bmp", nullptr,
        "tool/life.png", "tool/bakuhatsu1.bmp", nullptr, "tool/bom.bmp", "tool/charge.bmp", "tool/beam.png",
        "tool/bakuhatsu2.bmp", "tool/prezent2.bmp", "tool/prezent3.bmp",
    };
    // The win scene doubles as the stage's identity here, so changing where a stage leads also
    // changes its boss picture.
    files[GraphBoss] = rules.winScene == SceneStory2 ? "tool/santa1.bmp"
                       : rules.winScene == SceneStory3 ? "tool/santa2.bmp" : "tool/santa3.bmp";
    files[GraphBackground] = rules.scrollingBackground ? "tool/haikei1.jpg" : "tool/haikei2.png";
    // Only the first graphCount entries of graphOrder are read. The count has to match the list:
    // the unset tail of the array is zero, which is GraphLine, and would read that picture again.
    for (int i = 0; i < rules.graphCount; i++)
        graphs[rules.graphOrder[i]] = ReadGraphFile(files[rules.graphOrder[i]]);

    music = ReadSoundFile("tool/bgm.mp3", 3, -1);
    shotSound = ReadSoundFile("tool/shot.wav", 3, -1);
    beamSound = ReadSoundFile("tool/beam.wav", 3, -1);
    bombSound = ReadSoundFile("tool/bom.wav", 3, -1);
    destroySound = ReadSoundFile("tool/jikihit.wav", 3, -1);
    bossShotSound = ReadSoundFile("tool/bshot.wav", 3, -1);
    bossDeathSound = ReadSoundFile("tool/explo.mp3", 3, -1);
    jingleSound = ReadSoundFile("tool/jngl.mp3", 3, -1);
    chargeSound = ReadSoundFile("tool/charge.wav", 3, -1);
    hitSound = ReadSoundFile("tool/hit.wav", 3, -1);
}

void StagePlay::Reset()
{
    // The colours are packed again at each Run. GameMain constructs the stages before it sets the
    // screen mode and starts the engine, so the values from the constructor's call are replaced
    // before play.
    white = PackColor(255, 255, 255);
    red = PackColor(255, 0, 0);
    black = PackColor(0, 0, 0);
    // 1 is neither the loss value nor any stage's win scene, so the loop in Run keeps going. It is
    // also what Run returns when the window closes before a decision.
    result = 1;
    frame = 0;
    shipX = 400;
    shipY = 476;
    stun = 0;
    bossState = 0;
    bossX = bossY = 0;
    bossShotsFired = 0;
    bossPhase = 0;
    life = rules.lifeStart;
    bombs = 3;
    flash = 0;
    bombLatch = 0;
    beamGauge = 140;
    destroyed = 0;
    bossGauge = rules.bossGaugeStart;
    bossExplosion = 0;
    speed = 3;
    beamActive = 0;
    beamCanHit = 0;
    beamX = beamY = 0;
    for (int i = 0; i < StageShots; i++) {
        shotActive[i] = 0;
        shotX[i] = shotY[i] = 0;
    }
    for (int i = 0; i < StagePresents; i++) {
        presentKind[i] = 0;
        presentX[i] = presentY[i] = 0;
        for (int s = 0; s < StageBossStreams; s++) {
            bossShotActive[s][i] = 0;
            bossShotX[s][i] = bossShotY[s][i] = 0;
        }
    }
    for (int i = 0; i < StageExplosions; i++) {
        explosionTimer[i] = 0;
        explosionX[i] = explosionY[i] = 0;
    }
    backgroundX[0] = 150;
    backgroundX[1] = 1150;
}

int StagePlay::Run()
{
    Reset();
    StartSound(music, 3, 1);
    for (;;) {
        if (ProcessMessage() == -1)
            break;
        // Counting starts at 1, and the spawn, shot and boss fire rhythms all hang on this one
        // counter.
        frame++;
        ScrollBackground();
        CheckHits();
        // A stun holds back all four actions, so the beam gauge does not refill during it either.
        // Shots and a beam already in flight move on, as their steps lie outside this test.
        if (stun == 0) {
            MovePlayer();
            FireShot();
            ChargeBeam();
            UseBomb();
        }
        MoveShots();
        if (bossState == 0 || bossState == 1) {
            // The second test drops the match at frame 30: the first present comes at frame 90 in
            // stage 1, 75 in stage 2 and 70 in stage 3. The period has to be above 30, or the
            // remainder 30 never occurs.
            if (frame % rules.spawnPeriod == 30 && frame > 60)
                SpawnPresent();
            FallPresents();
        }
        MoveBeam();
        bool bossDue = rules.bossAfterDestroyed ? destroyed >= rules.bossAfterDestroyed
                                                : bossGauge <= rules.bossEntryGauge;
        // The state test lets the boss enter once per run; the destroyed count and the gauge stay
        // past their limits afterwards. Being ahead of the block below, it has the boss move in
        // its entry frame.
        if (bossDue && bossState == 0)
            StartBoss();
        if (bossState == 1) {
            MoveBoss();
            BossFire();
            MoveBossShots();
        } else if (bossState == -1 && bossExplosion == 0) {
            // Reached when the death explosion has counted down to 0. It plays the whole closing
            // sequence inside this one pass, and the end test below then leaves the loop.
            RunVictory();
        }
        DrawFrame();
        // Tested after the drawing: the frame that found the life gone is still shown.
        if (result == -1 || result == rules.winScene)
            break;
    }
    HaltSound(music);
    return result;
}

void StagePlay::ScrollBackground()
{
    if (!rules.scrollingBackground)
        return;
    // A copy that reaches 1150 goes round to -850. The second copy starts at 1150 itself and passes
    // it in the first frame; going round by the two copies' width keeps the copies 1,000 apart.
    for (int &x : backgroundX) {
        x++;
        if (x >= 1150)
            x -= 2000;
    }
}

void StagePlay::MovePlayer()
{
    speed = IsKeyDown(KeyLeftCtrl) ? 6 : 3;
    // Limits are tested before the step, so a fast step can end a little beyond one: from 473 the
    // ship goes to 479. The four tests are independent, which allows diagonal movement.
    if (IsKeyDown(KeyDown) && shipY < 476)
        shipY += speed;
    if (IsKeyDown(KeyUp) && shipY > rules.shipTop)
        shipY -= speed;
    if (IsKeyDown(KeyLeft) && shipX > 174)
        shipX -= speed;
    if (IsKeyDown(KeyRight) && shipX < 626)
        shipX += speed;
}

void StagePlay::FireShot()
{
    // Holding the key gives one shot every 15 frames; a tap that falls between those frames fires
    // nothing.
    if (!IsKeyDown(KeyZ) || frame % 15 != 0)
        return;
    for (int i = 0; i < StageShots; i++) {
        if (!shotActive[i]) {
            shotActive[i] = 1;
            shotX[i] = shipX;
            shotY[i] = shipY - 34;
            break;
        }
    }
    PlayEffect(shotSound);
}

void StagePlay::MoveShots()
{
    for (int i = 0; i < StageShots; i++) {
        if (!shotActive[i])
            continue;
        shotY[i] -= 5;
        if (rules.gaugeBySkyShots) {
            // Stage 3: a shot that reaches the top of the field wears the boss down.
            if (shotY[i] < 100) {
                // The slot is freed in the same step as the drain, so each shot counts once.
                shotActive[i] = 0;
                bossGauge -= 2;
            }
        } else if (shotY[i] < -30) {
            shotActive[i] = 0;
        }
    }
}

void StagePlay::SpawnPresent()
{
    // With all ten slots taken the loop ends without a spawn, and that present is dropped.
    for (int i = 0; i < StagePresents; i++) {
        if (presentKind[i])
            continue;
        presentX[i] = rand() % 476 + 162;
        presentY[i] = -20;
        // The kind takes its share of the stage's whole: stage 2 rolls thirds, stage 3 eighths.
        int roll = rand() % rules.presentKindWhole, kind = 1;
        // In stage 3, with shares 4, 1 and 3, rolls 0 to 3 give kind 1, roll 4 gives kind 2 and
        // rolls 5 to 7 give kind 3. In stage 1 the only roll is 0, so it is always kind 1.
        if (roll >= rules.presentKindShares[0])
            kind = roll < rules.presentKindShares[0] + rules.presentKindShares[1] ? 2 : 3;
        presentKind[i] = kind;
        return;
    }
}

void StagePlay::FallPresents()
{
    for (int i = 0; i < StagePresents; i++) {
        int kind = presentKind[i];
        if (!kind)
            continue;
        presentY[i] += rules.fallSpeed[kind - 1];
        // A kind 1 present starts at -20 and falls 2 a frame, so it stands at 490 after 255 steps
        // and is lost on the 256th. The life taken here is judged by CheckHits in the next frame.
        if (presentY[i] > 490) {
            presentKind[i] = 0;
            life -= rules.lifeLost[kind - 1];
        }
    }
}

void StagePlay::UseBomb()
{
    if (flash > 0)
        flash--;
    int down = IsKeyDown(KeyC);
    // The latch makes one key press use one bomb; it opens again when this method sees the key up.
    // The flash is set after the countdown above, so it starts at its full 3.
    if (bombs > 0 && down && bombLatch == 0) {
        bombLatch = 1;
        bombs--;
        flash = 3;
        // Presents cleared by a bomb do not count as destroyed.
        for (int i = 0; i < StageShots; i++)
            shotActive[i] = 0;
        for (int i = 0; i < StagePresents; i++) {
            presentKind[i] = 0;
            for (int s = 0; s < StageBossStreams; s++)
                bossShotActive[s][i] = 0;
        }
        for (int i = 0; i < StageExplosions; i++)
            explosionTimer[i] = 0;
        PlayEffect(bombSound);
    }
    if (!down)
        bombLatch = 0;
}

void StagePlay::ChargeBeam()
{
    if (beamGauge < 140) {
        // 600 steps bring an empty gauge to 139.9998, so the 601st passes 140 and sounds the
        // signal, and the next call sets it to exactly 140. The equality test below relies on that
        // assignment.
        beamGauge += 0.233333;
        if (beamGauge >= 140)
            PlayEffect(chargeSound);
    } else if (beamGauge > 140) {
        beamGauge = 140;
    }
    // Only a gauge settled at exactly 140 fires: not in the frame that first passes it.
    if (beamGauge == 140 && IsKeyDown(KeyX)) {
        beamGauge = 0;
        beamActive = 1;
        beamCanHit = 1;
        beamX = shipX;
        // The beam starts below the ship and climbs 8 a frame, leaving after 113 frames at most.
        // That is far less than a recharge, so one set of beam fields is enough.
        beamY = shipY + 120;
        PlayEffect(beamSound);
    }
}

void StagePlay::MoveBeam()
{
    if (!beamActive)
        return;
    beamY -= 8;
    // Stage 3: a beam high in the field takes its share of the boss gauge once, boss or not.
    if (rules.gaugeBySkyShots && beamCanHit && beamY < 300) {
        // The same flag limits the beam to one boss hit in CheckHits for the other stages.
        beamCanHit = 0;
        bossGauge -= 60;
    }
    if (beamY < -300)
        beamActive = 0;
}

void StagePlay::StartBoss()
{
    bossState = 1;
    bossX = 400;
    bossY = -80;
}

void StagePlay::MoveBoss()
{
    // The descent takes 155 frames to a stop at 75 and 225 to one at 145. The phase is still 0
    // meanwhile, an even number, so BossFire stays silent.
    if (bossY < rules.bossStopY) {
        bossY += 1;
        if (bossY >= rules.bossStopY)
            bossPhase = 1;
        return;
    }
    double v = rules.bossSpeed;
    // Odd phases stand and fire, even phases slide: centre, right, centre, left and round again.
    // BossFire ends the odd ones, this switch the even ones. At speed 3 the boss overshoots to
    // 592, and the same 64 steps bring it back to exactly 400.
    switch (bossPhase) {
    case 2:
        if (bossX < 590) bossX += v;
        if (bossX >= 590) bossPhase = 3;
        break;
    case 4:
        if (bossX > 400) bossX -= v;
        if (bossX <= 400) bossPhase = 5;
        break;
    case 6:
        if (bossX > 210) bossX -= v;
        if (bossX <= 210) bossPhase = 7;
        break;
    case 8:
        if (bossX < 400) bossX += v;
        if (bossX >= 400) bossPhase = 1;
        break;
    default:
        break;
    }
}

void StagePlay::BossFire()
{
    if (bossPhase % 2 == 0 || frame % 20 != 0)
        return;
    // A volley counts once however many streams it has, so each stop lasts ten volleys, 20 frames
    // apart.
    bossShotsFired++;
    for (int s = 0; s < rules.bossShotStreams; s++) {
        for (int i = 0; i < StagePresents; i++) {
            if (!bossShotActive[s][i]) {
                bossShotActive[s][i] = 1;
                // The stream count picks the row: one stream uses offset 0, two use -30 and 30.
                bossShotX[s][i] = bossX + StreamOffset[rules.bossShotStreams - 1][s];
                bossShotY[s][i] = bossY + 54;
                break;
            }
        }
    }
    if (bossShotsFired >= 10) {
        bossPhase++;
        bossShotsFired = 0;
    }
    PlayEffect(bossShotSound);
}

void StagePlay::MoveBossShots()
{
    for (int s = 0; s < rules.bossShotStreams; s++) {
        for (int i = 0; i < StagePresents; i++) {
            if (!bossShotActive[s][i])
                continue;
            bossShotY[s][i] += 5;
            if (bossShotY[s][i] > 490) {
                bossShotActive[s][i] = 0;
                life -= 1;
            }
        }
    }
}

// A destroyed present: freed, counted, and shown as an explosion when a slot is free.
void StagePlay::Explode(int i)
{
    presentKind[i] = 0;
    // Presents that the ship touches count as well as those shot or hit by the beam, and the count
    // holds even when no explosion slot is free.
    destroyed++;
    for (int e = 0; e < StageExplosions; e++) {
        if (explosionTimer[e] == 0) {
            explosionTimer[e] = 6;
            explosionX[e] = presentX[i];
            explosionY[e] = presentY[i];
            break;
        }
    }
}

void StagePlay::CheckHits()
{
    for (int i = 0; i < StagePresents; i++) {
        if (presentKind[i] && Near(shipX, shipY, presentX[i], presentY[i], 39, 39)) {
            // The countdown at the end of this method already takes one off, so a stun of 60 costs
            // the player 59 frames of control.
            if (rules.kindTwoStuns && presentKind[i] == 2)
                stun = 60;
            Explode(i);
            PlayEffect(destroySound);
        }
        // The index i also walks the boss shot slots, which works because each stream has as many
        // slots as there are presents.
        for (int s = 0; s < rules.bossShotStreams; s++) {
            if (bossShotActive[s][i] && Near(shipX, shipY, bossShotX[s][i], bossShotY[s][i], 25, 25)) {
                bossShotActive[s][i] = 0;
                stun = rules.bossShotStun;
                PlayEffect(hitSound);
            }
        }
        for (int j = 0; j < StageShots; j++) {
            // The present is tested again for every shot, so once one shot has destroyed it the
            // others fly on.
            if (shotActive[j] && presentKind[i] && Near(shotX[j], shotY[j], presentX[i], presentY[i], 19, 23)) {
                shotActive[j] = 0;
                Explode(i);
                PlayEffect(destroySound);
            }
            // The beam needs one test per present, not one per shot, hence j == 0. It is not used
            // up by presents or boss shots and can clear many in one pass.
            if (j == 0 && beamActive) {
                if (presentKind[i] && Near(beamX, beamY, presentX[i], presentY[i], 125, 230)) {
                    Explode(i);
                    PlayEffect(destroySound);
                }
                for (int s = 0; s < rules.bossShotStreams; s++) {
                    if (bossShotActive[s][i] && Near(beamX, beamY, bossShotX[s][i], bossShotY[s][i], 114, 224))
                        bossShotActive[s][i] = 0;
                }
                // The boss is tested once a frame, hence i == 0. A beam is worth ten shots here: a
                // gauge of 50 takes five beams or fifty shots.
                if (i == 0 && bossState == 1 && beamCanHit && !rules.gaugeBySkyShots &&
                    Near(beamX, beamY, bossX, bossY, 157, 248)) {
                    beamCanHit = 0;
                    bossGauge -= 10;
                }
            }
            if (i == 0 && bossState == 1 && shotActive[j]) {
                double dx = shotX[j] - bossX;
                // The box reaches further below the boss than above: at bossY 145, shots from just
                // over 105 to just under 196 are caught. In stage 3 a shot therefore has to pass
                // beside the boss to reach the drain line at 100.
                if ((dx < 0 ? -dx : dx) < 51 && bossY > shotY[j] - 51 && bossY < shotY[j] + 40) {
                    // Stage 3's boss swallows the shots that hit its body.
                    if (!rules.gaugeBySkyShots)
                        bossGauge -= 1;
                    shotActive[j] = 0;
                }
            }
        }
    }
    for (int e = 0; e < StageExplosions; e++) {
        if (explosionTimer[e] > 0)
            explosionTimer[e]--;
    }
    if (bossExplosion > 0)
        bossExplosion--;
    // -1 is also SceneGameOver, so the scene loop can use the returned value directly.
    if (life <= 0)
        result = -1;
    // KillBoss changes the state at once, so it cannot be entered a second time.
    if (bossGauge <= 0 && bossState == 1)
        KillBoss();
    if (stun > 0)
        stun--;
}

// The boss's death: 30 flashing frames, then the big explosion and the field cleared.
void StagePlay::KillBoss()
{
    bossState = -2;
    // Restarting the counter gives the white flashing in DrawFrame a fixed pattern: frames 1 to 3,
    // 8 to 11, 16 to 19 and 24 to 27. Nothing moves meanwhile, since this loop only draws and
    // pumps messages.
    frame = 0;
    for (int n = 0; n < 30; n++) {
        frame++;
        DrawFrame();
        if (ProcessMessage() == -1)
            break;
    }
    bossState = -1;
    // The countdown in CheckHits has already run this frame, so the full 24 is drawn once before
    // it falls.
    bossExplosion = 24;
    for (int i = 0; i < StagePresents; i++) {
        for (int s = 0; s < StageBossStreams; s++)
            bossShotActive[s][i] = 0;
        if (presentKind[i]) {
            for (int e = 0; e < StageExplosions; e++) {
                if (explosionTimer[e] == 0) {
                    explosionTimer[e] = 6;
                    explosionX[e] = presentX[i];
                    explosionY[e] = presentY[i];
                    break;
                }
            }
            presentKind[i] = 0;
        }
    }
    PlayEffect(bossDeathSound);
}

void StagePlay::RunVictory()
{
    // Set before the loop, so closing the window during the sequence still returns the win scene.
    result = rules.winScene;
    HaltSound(music);
    for (int n = 1; n <= 300; n++) {
        if (n == 30)
            PlayEffect(jingleSound);
        // Only the background, shots and beam move on for these 300 frames; no keys are read and
        // no hits are tested.
        ScrollBackground();
        MoveShots();
        MoveBeam();
        DrawFrame();
        if (ProcessMessage() == -1)
            break;
    }
}

void StagePlay::DrawFrame()
{
    // The order of the calls is the layering: background, gauges, beam, small objects, ship, boss,
    // then the white flashes over everything.
    EraseDrawScreen();
    // The black side panels are the cleared screen itself: what lies under them (the backgrounds,
    // the defence line's end) is kept inside the field by the clip instead of being drawn and then
    // covered. Everything after draws over the whole screen again.
    if (rules.fieldLines)
        SetDrawClipRect(150, 0, 650, 600);
    if (rules.scrollingBackground) {
        PutGraph(backgroundX[0], 0, graphs[GraphBackground], 1);
        PutGraph(backgroundX[1], 0, graphs[GraphBackground], 1);
    } else {
        PutGraph(150, 0, graphs[GraphBackground], 1);
    }
    if (rules.fieldLines) {
        PutLine(150, 500, 650, 500, red);
        SetDrawClipRect(0, 0, 800, 600);
    }
    PutGraphRect(150, 489, 0, 0, 67, 11, graphs[GraphLine], 1, 0);
    if (rules.topLabel)
        PutGraphRect(150, 88, 0, 11, 67, 11, graphs[GraphLine], 1, 0);

    PutGraphRect(5, 80, 0, 0, 140, 20, graphs[GraphGauge], 1, 0);
    // Multiplying before dividing keeps the integer result useful: life 190 of 200 gives a bar 133
    // wide, while dividing first would give 0.
    PutGraphRect(5, 80, 0, 20, life * 140 / rules.lifeStart, 20, graphs[GraphGauge], 1, 0);
    if (bossState == 1 || rules.bossGaugeAlways) {
        PutGraphRect(655, 80, 0, 0, 140, 20, graphs[GraphGauge], 1, 0);
        PutGraphRect(655, 80, 0, 20, bossGauge * 140 / rules.bossGaugeStart, 20, graphs[GraphGauge], 1, 0);
    }
    if (beamGauge < 140)
        PutGraphRect(655, 550, 0, 0, (int)beamGauge, 20, graphs[GraphCharge], 1, 0);
    else
        PutGraphRect(655, 550, 0, 20, 140, 20, graphs[GraphCharge], 1, 0);
    if (beamActive)
        PutGraph((int)beamX - 110, (int)beamY - 215, graphs[GraphBeam], 1);

    static const int presentGraphOf[3] = {GraphPresent1, GraphPresent2, GraphPresent3};
    for (int k = 0; k < StageShots; k++) {
        if (k < StagePresents) {
            // The timer runs down while the picture column runs up: 5 reads from x 48, 1 from x
            // 240.
            if (explosionTimer[k] > 0)
                PutGraphRect((int)explosionX[k] - 24, (int)explosionY[k] - 24, (6 - explosionTimer[k]) * 48, 0, 48,
                             48, graphs[GraphSmallExplosion], 1, 0);
            if (presentKind[k])
                PutGraph((int)presentX[k] - 12, (int)presentY[k] - 12, graphs[presentGraphOf[presentKind[k] - 1]],
                         1);
            for (int s = 0; s < rules.bossShotStreams; s++) {
                if (bossShotActive[s][k])
                    PutGraph((int)bossShotX[s][k] - 5, (int)bossShotY[s][k] - 5, graphs[GraphBossShot], 1);
            }
            // Bombs left are drawn at x 675, 705 and 735; starting at k = 1 makes the number of
            // icons equal the count.
            if (k >= 1 && k <= bombs)
                PutGraph(645 + 30 * k, 480, graphs[GraphBomb], 1);
        }
        if (shotActive[k])
            PutGraph((int)shotX[k] - 4, (int)shotY[k] - 4, graphs[GraphShot], 1);
    }
    PutGraph((int)shipX - 24, (int)shipY - 24, graphs[GraphShip], 1);
    if (bossState == 1 || bossState == -2)
        PutGraph((int)bossX - 48, (int)bossY - 48, graphs[GraphBoss], 1);
    if (bossExplosion > 0)
        PutGraphRect((int)bossX - 48, (int)bossY - 48, (6 - bossExplosion / 4) * 96, 0, 96, 96,
                     graphs[GraphBigExplosion], 1, 0);
    if (flash > 0)
        PutBox(0, 0, 800, 600, white, 1);
    if (bossState == -2 && frame % 8 < 4)
        PutBox(0, 0, 800, 600, white, 1);
    PresentScreen();
}
