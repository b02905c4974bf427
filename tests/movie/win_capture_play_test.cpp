// The engine's own capture played back by the engine: 300 pictures at 60 a second with sound,
// each step's screen carrying its number in its colour, joined into the uncompressed movie and
// opened with ReadGraphFile in every screen model.
#include "win_movie_fixture.h"

#include <mmsystem.h>
#include <string>
#include <vector>

#include "support/engine_internal.h"
#include "core/api_lock.h"
#include "movie/capture.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
const int Steps = 300, Fps = 60;

// The colour that carries step s (see FrameOfColour) as 0x00RRGGBB; every channel a multiple of
// 8, which a 16-bit screen keeps.
uint32_t StepColour(int s)
{
    return (uint32_t)(16 + 32 * (s % 8)) << 16 | (uint32_t)(16 + 32 * (s / 8 % 8)) << 8 | (uint32_t)(16 + 32 * (s / 64));
}

struct Model {
    const char *Name;
    int Direct3D, TextureGraphs;
};
const Model Models[] = {{"memory-image screens", 0, 0}, {"DirectDraw surfaces", 1, 0}, {"Direct3D textures", 1, 1}};
}  // namespace

TEST_F(MovieTest, TheEnginesOwnCapturePlaysInEveryScreenModel)
{
    // The capture: a 640 x 480 window scaled to 160 x 120, a stereo tone playing throughout.
    SetSoundCaptureMode(1);
    ASSERT_TRUE(Start(1));
    SetWaitVSync(0);
    std::vector<short> tone;
    for (int i = 0; i < 44100 * 6; i++) tone.push_back((short)((i * 97) % 20000 - 10000)), tone.push_back((short)(-i % 9000));
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 44100 * 4;
    int sound = ReadSoundPcm(tone.data(), (int)(tone.size() * 2), &f, sizeof(f));
    ASSERT_NE(-1, sound);
    {
        ApiLockScope lock;
        ASSERT_EQ(0, BeginAviCapture("cap", 0.25, 1, Fps));
        ASSERT_EQ(160, AviCapture.CaptureWidth);
        ASSERT_EQ(120, AviCapture.CaptureHeight);
        ASSERT_EQ(0, StartSound(sound, 1, 1));
        for (int s = 0; s < Steps; s++) {
            uint32_t c = StepColour(s);
            PutBox(0, 0, 640, 480, PackColor(c >> 16, (c >> 8) & 0xFF, c & 0xFF), 1);
            PresentScreen();
            ASSERT_EQ(0, SaveScreenSequenceBmp());
        }
        ASSERT_EQ(0, EndAviCapture());
    }
    Stop();
    SetSoundCaptureMode(0);

    for (const Model &model : Models) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        int g = ReadGraphFile("cap\\cap.avi");
        ASSERT_GT(g, 0) << LogText();
        int w = 0, h = 0;
        EXPECT_EQ(0, QueryGraphSize(g, &w, &h));
        EXPECT_EQ(160, w);
        EXPECT_EQ(120, h);
        // Paused frame seeks: the first, second, middle and last pictures of the capture.
        for (int frame : {0, 1, 150, Steps - 1}) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            ASSERT_EQ(0, SeekGraphMovieFrame(g, frame));
            GraphImage *image = GetGraphMovieImage(g);
            ASSERT_NE(nullptr, image);
            EXPECT_EQ(frame, FrameOfColour(ImagePixel(image, 80, 60)));
            EXPECT_EQ(frame, FrameOfColour(GraphPixel(g, 80, 60)));
            EXPECT_EQ(frame, GetGraphMovieFrame(g));
        }
        // Played from its start with its sound to the end: the pictures come in order, up to the
        // last.
        ASSERT_EQ(0, SeekGraphMovieFrame(g, 0));
        ASSERT_NE(nullptr, GetGraphMovieImage(g));
        ASSERT_EQ(0, FrameOfColour(GraphPixel(g, 80, 60)));
        ASSERT_EQ(0, StartGraphMovie(g));
        int last = 0, backwards = 0;
        std::string seen;
        EXPECT_TRUE(DrawUntil(g, [&] {
            int shown = FrameOfColour(GraphPixel(g, 80, 60));
            seen += " " + std::to_string(shown);
            if (shown >= 0 && shown < last) backwards++;
            if (shown > last) last = shown;
            return QueryGraphMovieState(g) == 0;
        }, EventWaitMs)) << "the movie ends";
        DrawAndPresent(g);
        EXPECT_EQ(Steps - 1, FrameOfColour(GraphPixel(g, 80, 60))) << "the last picture stays at the end";
        EXPECT_EQ(0, backwards) << "the pictures shown:" << seen;
        EXPECT_EQ(0, HaltGraphMovie(g));
        EXPECT_EQ(0, ReleaseGraph(g, 0));
        EXPECT_EQ(0, MovieHandleTable.UsedCount);
        Stop();
    }
}
