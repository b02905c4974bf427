// The game's scene machine: title menu, story screens, game over and the ending.
#pragma once

class Stage1;
class Stage2;
class Stage3;

// Scene numbers: what the scene field holds between scenes.
enum GameScene {
    SceneQuit = -2,
    SceneGameOver = -1,
    SceneTitle = 0,
    SceneStage1 = 1,
    SceneStage2 = 2,
    SceneStage3 = 3,
    SceneStory1 = 4,
    SceneStory2 = 5,
    SceneStory3 = 6,
    SceneEnding = 7,
};

// DirectInput key codes the game reads.
enum GameKey {
    KeyZ = 0x2C,
    KeyX = 0x2D,
    KeyC = 0x2E,
    KeyLeftCtrl = 0x1D,
    KeyUp = 0xC8,
    KeyDown = 0xD0,
    KeyLeft = 0xCB,
    KeyRight = 0xCD,
};

// Title cursor rows: the start item and the quit item.
const int TitleCursorStart = 442;
const int TitleCursorQuit = 504;

class GameFlow {
public:
    GameFlow();

    void LoadAssets();
    void RunTitleMenu();  // stores the chosen scene itself
    void UpdateTitleCursor();
    void DrawTitleMenu();
    int RunStory1();
    int RunStory2();
    int RunStory3();
    void CheckStory1Skip(int *skipped, int frame);
    void CheckStory2Skip(int *skipped, int frame);
    void CheckStory3Skip(int *skipped, int frame);
    void DrawStory1(int skipped, int frame);
    void DrawStory2(int skipped, int frame);
    void DrawStory3(int skipped, int frame);
    int RunGameOver();
    int RunEnding();

    int scene;
    int cursorY;
    int titleGraph, cursorGraph, gameOverGraph;
    int story1Back, story1Scroll, story2Back, story2Scroll, story3Back;
    int allClearGraph, logoGraph;
    int titleMusic, choiceSound, gameOverSound, storyMusic, endingMusic;
};

// The scene loop of one run: runs the scene in the flow's scene field until the pump reports the
// window closed or the quit scene is chosen.
void RunSceneLoop(GameFlow &bamen, Stage1 &farst, Stage2 &second, Stage3 &thard);

// The whole program: engine start, opening and loading, the scene loop, engine end.
// 0, or -1 when the engine does not start.
int GameMain();
