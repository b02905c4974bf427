// The three playable stages: one design, three sets of numbers and rules.
#pragma once

// The pictures of a stage, by use.
enum StageGraph {
    GraphLine, GraphShip, GraphShot, GraphPresent1, GraphBossShot, GraphBoss, GraphGauge, GraphSmallExplosion,
    GraphBackground, GraphBomb, GraphCharge, GraphBeam, GraphBigExplosion, GraphPresent2, GraphPresent3,
    StageGraphCount
};

// What differs between the stages.
struct StageRules {
    int lifeStart;             // also the life gauge's full scale
    int spawnPeriod;           // a present when frame mod period = 30 and frame > 60
    int presentKindShares[3];  // chance of kinds 1..3: share / presentKindWhole
    int presentKindWhole;      // the sum of the shares
    double fallSpeed[3];       // per kind
    int lifeLost[3];           // per kind, when a present passes the line
    int kindTwoStuns;          // touching a present of the second kind stuns the ship
    int bossAfterDestroyed;    // presents destroyed before the boss enters; 0: by the gauge
    int bossEntryGauge;        // with bossAfterDestroyed 0: the boss enters at this gauge or below
    int bossGaugeStart;
    int bossGaugeAlways;       // the boss gauge is drawn before the boss enters too
    double bossStopY;
    double bossSpeed;
    int bossShotStreams;       // 1 (at boss x) or 2 (at boss x - 30 and x + 30)
    int bossShotStun;
    int gaugeBySkyShots;       // shots and beams high in the field drain the boss gauge
    int scrollingBackground;   // two copies scrolling; else one fixed at (150, 0)
    int fieldLines;            // the defence line and the black side panels
    int topLabel;              // the line label's second row at (150, 88)
    double shipTop;
    int winScene;
    int graphCount;
    int graphOrder[StageGraphCount];  // the order in which the stage reads its pictures
};

extern const StageRules Stage1Rules;
extern const StageRules Stage2Rules;
extern const StageRules Stage3Rules;

const int StageShots = 50;
const int StagePresents = 10;
const int StageExplosions = 10;
const int StageBossStreams = 2;

// The play of one stage. Everything is public: a plain record with its frame steps.
class StagePlay {
public:
    explicit StagePlay(const StageRules &rules);

    void LoadAssets();
    int Run();  // the next scene: -1 lost, else the stage's win value
    void ScrollBackground();
    void MovePlayer();
    void FireShot();
    void MoveShots();
    void SpawnPresent();
    void FallPresents();
    void UseBomb();
    void ChargeBeam();
    void MoveBeam();
    void StartBoss();
    void MoveBoss();
    void BossFire();
    void MoveBossShots();
    void CheckHits();
    void RunVictory();
    void DrawFrame();

    void Reset();  // the start of a run: every field below back to its start value

    const StageRules &rules;
    int white, red, black;
    int result;
    int frame;
    int stun;
    int bossState;  // 0 none yet, 1 active, -2 dying, -1 dead
    int bossShotsFired;
    int bossPhase;
    int life;
    int bombs;
    int flash;
    int bombLatch;
    int destroyed;
    int bossGauge;
    int bossExplosion;
    int speed;
    int beamActive;
    int beamCanHit;
    int shotActive[StageShots];
    int graphs[StageGraphCount];  // by StageGraph; -1 when not read
    // Sounds.
    int music, shotSound, beamSound, bombSound, destroySound, bossShotSound, bossDeathSound, jingleSound,
        chargeSound, hitSound;
    int presentKind[StagePresents];  // 0 free
    int bossShotActive[StageBossStreams][StagePresents];
    int explosionTimer[StageExplosions];
    int backgroundX[2];
    double shipX, shipY, bossX, bossY, beamGauge, beamX, beamY;
    double shotX[StageShots], shotY[StageShots];
    double presentX[StagePresents], presentY[StagePresents];
    double bossShotX[StageBossStreams][StagePresents], bossShotY[StageBossStreams][StagePresents];
    double explosionX[StageExplosions], explosionY[StageExplosions];

private:
    void Explode(int present);
    void KillBoss();
};

class Stage1 : public StagePlay {
public:
    Stage1() : StagePlay(Stage1Rules) {}
};

class Stage2 : public StagePlay {
public:
    Stage2() : StagePlay(Stage2Rules) {}
};

class Stage3 : public StagePlay {
public:
    Stage3() : StagePlay(Stage3Rules) {}
};
