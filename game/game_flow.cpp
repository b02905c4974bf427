// Title menu, story screens, game over and the ending with its credits.
#include "core/engine.h"
#include "game_flow.h"

// Music loops from the top; effects play in the background; the menu's choice waits for its end.
static void PlayMusic(int sound) { StartSound(sound, 3, 1); }
static void PlayEffect(int sound) { StartSound(sound, 1, 1); }

GameFlow::GameFlow()
    : scene(SceneTitle), cursorY(TitleCursorStart), titleGraph(-1), cursorGraph(-1), gameOverGraph(-1),
      story1Back(-1), story1Scroll(-1), story2Back(-1), story2Scroll(-1), story3Back(-1), allClearGraph(-1),
      logoGraph(-1), titleMusic(-1), choiceSound(-1), gameOverSound(-1), storyMusic(-1), endingMusic(-1)
{
}

void GameFlow::LoadAssets()
{
    // The menu and story pictures are keyed on dark blue; every other picture on magenta.
    SetKeyColor(0, 0, 128);
    titleGraph = ReadGraphFile("tool/title.jpg");
    cursorGraph = ReadGraphFile("tool/carsol.bmp");
    gameOverGraph = ReadGraphFile("tool/gameover.jpg");
    story1Back = ReadGraphFile("tool/stage1.jpg");
    story1Scroll = ReadGraphFile("tool/stage1_story.bmp");
    story2Back = ReadGraphFile("tool/stage2.jpg");
    story2Scroll = ReadGraphFile("tool/stage2_story.bmp");
    story3Back = ReadGraphFile("tool/stage3.jpg");
    allClearGraph = ReadGraphFile("tool/allclear.jpg");
    logoGraph = ReadGraphFile("tool/logo.bmp");
    SetKeyColor(255, 0, 255);
    titleMusic = ReadSoundFile("tool/loop10.mp3", 3, -1);
    choiceSound = ReadSoundFile("tool/se1.wav", 3, -1);
    gameOverSound = ReadSoundFile("tool/explo.mp3", 3, -1);
    storyMusic = ReadSoundFile("tool/loop7.mp3", 3, -1);
    endingMusic = ReadSoundFile("tool/bgm.mp3", 3, -1);
}

// ---------------------------------------------------------------- title

void GameFlow::RunTitleMenu()
{
    PlayMusic(titleMusic);
    while (scene == SceneTitle) {
        if (ProcessMessage() == -1)
            break;
        UpdateTitleCursor();
        DrawTitleMenu();
    }
    HaltSound(titleMusic);
}

void GameFlow::UpdateTitleCursor()
{
    // Both keys act on the row shown at the start of the frame, so a move and a choice in one
    // frame choose the item that was shown.
    if (cursorY == TitleCursorStart) {
        if (IsKeyDown(KeyDown))
            cursorY = TitleCursorQuit;
        if (IsKeyDown(KeyZ)) {
            scene = SceneStory1;
            StartSound(choiceSound, 0, 1);
        }
    } else if (cursorY == TitleCursorQuit) {
        if (IsKeyDown(KeyUp))
            cursorY = TitleCursorStart;
        if (IsKeyDown(KeyZ)) {
            scene = SceneQuit;
            StartSound(choiceSound, 0, 1);
        }
    }
}

void GameFlow::DrawTitleMenu()
{
    EraseDrawScreen();
    PutGraph(0, 0, titleGraph, 0);
    PutGraph(290, cursorY, cursorGraph, 1);
    PresentScreen();
}

// ---------------------------------------------------------------- story screens

// One story screen: frames up to the limit, each with the skip check, the drawing and the pump.
typedef void (GameFlow::*StorySkipCheck)(int *skipped, int frame);
typedef void (GameFlow::*StoryDraw)(int skipped, int frame);

static int RunStoryScreen(GameFlow &flow, int frames, StorySkipCheck check, StoryDraw draw, int next)
{
    PlayMusic(flow.storyMusic);
    int skipped = 0;
    for (int f = 0; f < frames; f++) {
        (flow.*check)(&skipped, f);
        (flow.*draw)(skipped, f);
        if (ProcessMessage() == -1 || skipped)
            break;
    }
    HaltSound(flow.storyMusic);
    return next;
}

// Z skips a story: the background alone is shown for a second.
static void CheckStorySkip(GameFlow &flow, StoryDraw draw, int *skipped, int frame)
{
    if (!IsKeyDown(KeyZ))
        return;
    *skipped = 1;
    (flow.*draw)(1, frame);
    WaitMilliseconds(1000);
}

// A story picture over its background: the scroll rises one pixel a frame unless skipped.
static void DrawScrollStory(int back, int scroll, int skipped, int frame)
{
    EraseDrawScreen();
    PutGraph(0, 0, back, 0);
    if (!skipped)
        PutGraph(0, 600 - frame, scroll, 1);
    PresentScreen();
}

int GameFlow::RunStory1()
{
    return RunStoryScreen(*this, 2500, &GameFlow::CheckStory1Skip, &GameFlow::DrawStory1, SceneStage1);
}

int GameFlow::RunStory2()
{
    return RunStoryScreen(*this, 2080, &GameFlow::CheckStory2Skip, &GameFlow::DrawStory2, SceneStage2);
}

int GameFlow::RunStory3()
{
    return RunStoryScreen(*this, 900, &GameFlow::CheckStory3Skip, &GameFlow::DrawStory3, SceneStage3);
}

void GameFlow::CheckStory1Skip(int *skipped, int frame) { CheckStorySkip(*this, &GameFlow::DrawStory1, skipped, frame); }
void GameFlow::CheckStory2Skip(int *skipped, int frame) { CheckStorySkip(*this, &GameFlow::DrawStory2, skipped, frame); }
void GameFlow::CheckStory3Skip(int *skipped, int frame) { CheckStorySkip(*this, &GameFlow::DrawStory3, skipped, frame); }

void GameFlow::DrawStory1(int skipped, int frame) { DrawScrollStory(story1Back, story1Scroll, skipped, frame); }
void GameFlow::DrawStory2(int skipped, int frame) { DrawScrollStory(story2Back, story2Scroll, skipped, frame); }

void GameFlow::DrawStory3(int skipped, int frame)
{
    int black = PackColor(0, 0, 0);
    SetTextFace("HGS創英角ﾎﾟｯﾌﾟ体", -1);
    SetTextSize(30);
    EraseDrawScreen();
    PutGraph(0, 0, story3Back, 0);
    if (!skipped) {
        PutText(65, 600 - frame, "第3話、「ストーリー思いつきませんでした><」", black, 0);
        PutText(65, 700 - frame, "明日の平和を守るため、今こそ立ち上がれ", black, 0);
        PutText(65, 750 - frame, "ゾルミナ！", black, 0);
    }
    PresentScreen();
}

// ---------------------------------------------------------------- game over and ending

int GameFlow::RunGameOver()
{
    PlayEffect(gameOverSound);
    for (int i = 0; i < 180; i++) {
        EraseDrawScreen();
        PutGraph(0, 0, gameOverGraph, 0);
        PresentScreen();
        if (ProcessMessage() == -1)
            break;
    }
    return SceneTitle;
}

namespace {

// What one faded screen of the ending shows, drawn at the current brightness.
struct EndingScreen {
    int kind;  // 0 epilogue text, 1 a credit, 2 the logo
    const char *role;
    const char *name;
};

const char *const EpilogueLines[5] = {
    "こうしてサンタ達の野望は打ち砕かれた",
    "ありがとう、ゾルミナ",
    "よくやったぞ、ゾルミナ",
    "子供たちの笑顔を守った英雄、ゾルミナ",
    "メリークリスマス、ゾルミナ",
};

const char *const CreditedPersons[2] = {"雪村 カイト", "柊 ミナ"};

} // namespace

// Fades one ending screen in (level 0..254) or out; -1 when the window was closed.
static int FadeEndingScreen(GameFlow &flow, const EndingScreen &screen, int fadeIn, int white, int black)
{
    for (int n = 0; n < 128; n++) {
        int i = fadeIn ? n : 127 - n;
        EraseDrawScreen();
        SetBrightness(2 * i, 2 * i, 2 * i);
        if (screen.kind == 0) {
            SetTextSize(30);
            for (int k = 0; k < 5; k++)
                PutText(120, 180 + 50 * k, EpilogueLines[k], white, 0);
        } else if (screen.kind == 1) {
            SetTextSize(48);
            PutText(188, 190, screen.role, white, 0);
            PutText(437, 370, screen.name, white, 0);
        } else {
            PutBox(0, 0, 800, 600, black, 1);
            PutGraph(288, 228, flow.logoGraph, 1);
        }
        PresentScreen();
        if (ProcessMessage() == -1)
            return -1;
    }
    return 0;
}

int GameFlow::RunEnding()
{
    int white = PackColor(255, 255, 255);
    int black = PackColor(0, 0, 0);
    SetTextFace("HGS創英角ｺﾞｼｯｸUB", -1);
    PlayMusic(endingMusic);

    static const char *const roles[6] = {"企画", "プログラム", "グラフィック", "ドッター", "シナリオ", "その他"};
    static const int person[6] = {0, 0, 1, 1, 0, 1};
    EndingScreen screens[8];
    screens[0] = EndingScreen{0, nullptr, nullptr};
    for (int r = 0; r < 6; r++)
        screens[1 + r] = EndingScreen{1, roles[r], CreditedPersons[person[r]]};
    screens[7] = EndingScreen{2, nullptr, nullptr};
    static const int holdMs[8] = {3000, 2000, 2000, 2000, 2000, 2000, 2000, 3000};

    for (int s = 0; s < 8; s++) {
        if (FadeEndingScreen(*this, screens[s], 1, white, black) == -1)
            break;
        WaitMilliseconds(holdMs[s]);
        if (screens[s].kind == 2)
            WaitAnyKey();
        if (FadeEndingScreen(*this, screens[s], 0, white, black) == -1)
            break;
    }

    HaltSound(endingMusic);
    WaitMilliseconds(1000);
    EraseDrawScreen();
    SetBrightness(255, 255, 255);
    PutGraph(0, 0, allClearGraph, 0);
    PresentScreen();
    WaitMilliseconds(6000);
    return SceneTitle;
}
