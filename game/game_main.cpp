// The program: window set-up, engine start, the logo while everything loads, the scene loop.
#include <cstdlib>
#include <ctime>

#include "core/engine.h"
#include "game_flow.h"
#include "stage.h"

// One frame of the opening fade: the logo over black at the given level.
static void DrawOpeningFrame(int level, int logo, int black)
{
    EraseDrawScreen();
    SetBrightness(level, level, level);
    PutBox(0, 0, 800, 600, black, 1);
    PutGraph(288, 228, logo, 1);
    PresentScreen();
    ProcessMessage();
}

void RunSceneLoop(GameFlow &bamen, Stage1 &farst, Stage2 &second, Stage3 &thard)
{
    while (ProcessMessage() != -1) {
        switch (bamen.scene) {
        case SceneTitle: bamen.RunTitleMenu(); break;
        case SceneStory1: bamen.scene = bamen.RunStory1(); break;
        case SceneStage1: bamen.scene = farst.Run(); break;
        case SceneStory2: bamen.scene = bamen.RunStory2(); break;
        case SceneStage2: bamen.scene = second.Run(); break;
        case SceneStory3: bamen.scene = bamen.RunStory3(); break;
        case SceneStage3: bamen.scene = thard.Run(); break;
        case SceneEnding: bamen.scene = bamen.RunEnding(); break;
        case SceneGameOver: bamen.scene = bamen.RunGameOver(); break;
        default: break;
        }
        if (bamen.scene == SceneQuit)
            break;
    }
}

int GameMain()
{
    GameFlow bamen;
    Stage1 farst;
    Stage2 second;
    Stage3 thard;

    SetWindowCaption("ゾルミナ外伝 ―雪夜の逆襲！―");
    SetScreenMode(800, 600, 16, 60);
    ChangeWindowMode(1);
    if (InitializeEngine() == -1)
        return -1;
    SelectDrawScreen(DrawScreenBack);
    SetKeyColor(255, 0, 255);
    srand((unsigned)time(nullptr));

    // The opening: the logo fades in while nothing else is loaded yet, then every asset loads.
    int logo = ReadGraphFile("tool/logo.bmp");
    int black = PackColor(0, 0, 0);
    for (int i = 0; i < 128; i++)
        DrawOpeningFrame(2 * i, logo, black);
    bamen.LoadAssets();
    farst.LoadAssets();
    second.LoadAssets();
    thard.LoadAssets();
    for (int i = 127; i >= 0; i--)
        DrawOpeningFrame(2 * i, logo, black);
    EraseDrawScreen();
    SetBrightness(255, 255, 255);
    PresentScreen();

    RunSceneLoop(bamen, farst, second, thard);
    ShutdownEngine();
    return 0;
}
