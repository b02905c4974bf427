// The game's made pictures and sounds (scripts/make-assets.sh, run by the build into the run
// directory's tool/) read through the engine's own loaders: every picture with its size and clean
// key-colour edges, every sound (PCM, 8-bit, IMA ADPCM and MP3) with the engine started.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/api_lock.h"
#include "core/engine.h"
#include "core/startup.h"

namespace {

class GameAssetsTest : public ::testing::Test {
protected:
    char OldDirectory[MAX_PATH] = "";

    void SetUp() override
    {
        GetCurrentDirectoryA(MAX_PATH, OldDirectory);
        if (!SetCurrentDirectoryA(KZ_GAME_ASSETS) || GetFileAttributesA("tool\\title.jpg") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "no made assets in " << KZ_GAME_ASSETS << "/tool (ImageMagick, sox or lame missing)";
    }

    void TearDown() override { SetCurrentDirectoryA(OldDirectory); }
};

struct Picture {
    const char *file;
    int width, height;
    int key;  // 0 opaque (no key colour at all), 1 magenta, 2 dark blue
};

const Picture Pictures[] = {
    {"tool/title.jpg", 800, 600, 0},         {"tool/carsol.bmp", 40, 40, 2},
    {"tool/gameover.jpg", 800, 600, 0},      {"tool/stage1.jpg", 800, 600, 0},
    {"tool/stage1_story.bmp", 800, 1900, 2}, {"tool/stage2.jpg", 800, 600, 0},
    {"tool/stage2_story.bmp", 800, 1900, 2}, {"tool/stage3.jpg", 800, 600, 0},
    {"tool/allclear.jpg", 800, 600, 0},      {"tool/logo.bmp", 224, 144, 0},
    {"tool/line.bmp", 67, 22, 0},            {"tool/jiki.bmp", 48, 48, 1},
    {"tool/jikitama.bmp", 8, 8, 1},          {"tool/prezent1.bmp", 24, 24, 1},
    {"tool/prezent2.bmp", 24, 24, 1},        {"tool/prezent3.bmp", 24, 24, 1},
    {"tool/bosstama.bmp", 10, 10, 1},        {"tool/santa1.bmp", 96, 96, 1},
    {"tool/santa2.bmp", 96, 96, 1},          {"tool/santa3.bmp", 96, 96, 1},
    {"tool/life.png", 140, 40, 0},           {"tool/bakuhatsu1.bmp", 288, 48, 1},
    {"tool/haikei1.jpg", 1000, 600, 0},      {"tool/bom.bmp", 24, 24, 1},
    {"tool/charge.bmp", 140, 40, 0},         {"tool/beam.png", 220, 430, 1},
    {"tool/bakuhatsu2.bmp", 672, 96, 1},     {"tool/haikei2.png", 500, 600, 0},
};

int Distance(int a, int b) { return a > b ? a - b : b - a; }

TEST_F(GameAssetsTest, EveryPictureReadsWithItsSizeAndNoFringeAroundTheKey)
{
    for (const Picture &p : Pictures) {
        GraphImage image = {};
        ASSERT_EQ(0, ReadGraphImageFile(p.file, &image, 0)) << p.file;
        EXPECT_EQ(p.width, image.Width) << p.file;
        EXPECT_EQ(p.height, image.Height) << p.file;
        // Under R5G6B5 a colour within 8 levels of the key is transparent too: every pixel is the
        // key exactly or clearly apart from it.
        const int keys[3][3] = {{255, 0, 255}, {255, 0, 255}, {0, 0, 128}};
        const int *key = keys[p.key];
        int exactKey = 0, nearKey = 0;
        for (int y = 0; y < image.Height; y++) {
            for (int x = 0; x < image.Width; x++) {
                int r, g, b, a;
                GetGraphImagePixel(&image, x, y, &r, &g, &b, &a);
                int d = Distance(r, key[0]) + Distance(g, key[1]) + Distance(b, key[2]);
                exactKey += d == 0;
                nearKey += d != 0 && Distance(r, key[0]) < 8 && Distance(g, key[1]) < 8 && Distance(b, key[2]) < 8;
            }
        }
        EXPECT_EQ(0, nearKey) << p.file;
        if (p.key)
            EXPECT_GT(exactKey, 0) << p.file;
        else
            EXPECT_EQ(0, exactKey) << p.file << ": an opaque picture holds the key colour";
        FreeGraphImage(&image);
    }
}

TEST_F(GameAssetsTest, EverySoundReadsWithTheEngineStarted)
{
    DisposeApiLock();
    ClearEngineState();
    SetScreenMode(320, 240, 16, 60);
    ChangeWindowMode(1);
    ASSERT_EQ(0, InitializeEngine());
    const char *sounds[] = {"tool/loop10.mp3", "tool/se1.wav", "tool/explo.mp3", "tool/loop7.mp3", "tool/bgm.mp3",
                            "tool/shot.wav", "tool/beam.wav", "tool/bom.wav", "tool/jikihit.wav", "tool/bshot.wav",
                            "tool/jngl.mp3", "tool/charge.wav", "tool/hit.wav"};
    for (const char *file : sounds)
        EXPECT_NE(-1, ReadSoundFile(file, 3, -1)) << file;
    ShutdownEngine();
    DisposeApiLock();
    ClearEngineState();
}

} // namespace
