// A machine that decodes a movie slower than it runs: the frames a draw passes over on its way to
// the movie's time are held up by a test hook (20, 30 and 40 ms each, against 33 ms of movie a
// frame). The program's draw loop must keep its rate (a draw passes over no more than a few
// frames) and the picture must come back to the frame of the time (the movie drops frames rather
// than decode every one of them late). Clips of numbered frames made by ffmpeg at test time, in
// every screen model. Each run prints its draw times and how far the picture was behind the time.
#include "win_movie_fixture.h"

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <algorithm>
#include <string>
#include <vector>

#include "support/engine_internal.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
struct SlowClip {
    const char *Name;
    int Width, Height;
    bool Mpeg1;
};

// Six seconds of 30 frames a second, each frame's number in its colour (see FrameOfColour). The
// colour is worked out on a small picture and scaled up, which keeps a large clip quick to make.
std::string NumberedClipArguments(const SlowClip &clip)
{
    char size[32];
    snprintf(size, sizeof(size), "%dx%d", clip.Width, clip.Height);
    std::string cmd = "-f lavfi -i color=c=black:s=16x16:r=30:d=6";
    cmd += " -vf 'format=rgb24,geq=r=16+32*mod(N\\,8):g=16+32*mod(floor(N/8)\\,8):b=16+32*floor(N/64),scale=";
    cmd += size;
    cmd += ":flags=neighbor'";
    cmd += clip.Mpeg1 ? " -c:v mpeg1video -q:v 2 -f mpeg" : " -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -f avi";
    return cmd;
}

int Median(std::vector<int> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Largest(const std::vector<int> &values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// A draw every 16 ms, as a program at 60 frames a second makes them.
const int DrawEveryMs = 16;
const int HookMs[] = {20, 30, 40};
// A draw that keeps the loop's rate passes over no more than three frames of 20 ms and more.
const int MostPassedInADraw = 3;
// The frames a picture of the time may lie from the time read right before and after its draw.
const int FramesApart = 2;
// A picture that came back to the time is no more than a few frames behind it (a busy machine
// holds up the frames that come after the drop as well).
const int CaughtUpFrames = 8;
// The movie runs six seconds; a movie that catches up does so well before five (the frames of the
// last second are not dropped).
const int CaughtUpBeforeMs = 5000;
}  // namespace

class SlowDecoderTest : public MovieTest {
protected:
    void KeepsItsRateAndCatchesUp(const SlowClip &clip);
    // Seeks to 0, starts the movie and draws until a picture of this run shows.
    void StartFromTheTop(int g);
};

void SlowDecoderTest::StartFromTheTop(int g)
{
    ASSERT_EQ(0, SeekGraphMovie(g, 0));
    ASSERT_EQ(0, StartGraphMovie(g));
    // The picture of the run before stays until one of this run comes.
    ASSERT_TRUE(DrawUntilAPictureOfThisRun(g, FramesApart));
}

void SlowDecoderTest::KeepsItsRateAndCatchesUp(const SlowClip &clip)
{
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClipWith(NumberedClipArguments(clip).c_str(), clip.Name));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        for (int hook : HookMs) {
            SCOPED_TRACE(testing::Message() << "each frame passed over held " << hook << " ms");
            // A draw every 16 ms for two and a half seconds of the movie.
            StartFromTheTop(g);
            SetMovieCatchUpDelayForTest(hook);
            MovieCatchUpCounts first = GetMovieCatchUpCountsForTest();
            std::vector<int> drawMs, lag;
            int mostPassed = 0, until = GetGraphMovieTimeMs(g) + 2500;
            // Beside the engine's count of frames passed over, the pictures themselves: a draw
            // advances the picture by the frames it passed over and the one it shows, unless a
            // drop brought the frame of a time no earlier than the one read before the draw where
            // the picture last changed (a drop follows that draw's frame, or a later draw).
            int previous = FrameOfColour(GraphPixel(g, 5, 5)), changedAt = GetGraphMovieFrame(g), mostAdvanced = 0;
            for (int draws = 0; QueryGraphMovieState(g) == 1 && GetGraphMovieTimeMs(g) < until && draws < 2000;
                 draws++) {
                Sleep(DrawEveryMs);
                int before = GetGraphMovieFrame(g);
                MovieCatchUpCounts counts = GetMovieCatchUpCountsForTest();
                DWORD drawStart = timeGetTime();
                DrawAndPresent(g);
                drawMs.push_back((int)(timeGetTime() - drawStart));
                mostPassed = std::max(mostPassed, GetMovieCatchUpCountsForTest().FramesPassed - counts.FramesPassed);
                int picture = FrameOfColour(GraphPixel(g, 5, 5));
                int after = GetGraphMovieFrame(g);
                if (picture >= 0) lag.push_back(after - picture);
                if (picture >= 0 && previous >= 0 && picture != previous) {
                    int advanced = picture - previous;
                    if (advanced > MostPassedInADraw + 1) {
                        EXPECT_GE(picture, changedAt - FramesApart)
                            << "a draw advanced the picture " << advanced << " frames, from " << previous
                            << ", more than keep the loop's rate and short of a drop's frame of the time";
                    } else if (advanced > mostAdvanced) {
                        mostAdvanced = advanced;
                    }
                }
                if (picture >= 0 && picture != previous) {
                    previous = picture;
                    changedAt = before;
                }
            }
            MovieCatchUpCounts last = GetMovieCatchUpCountsForTest();
            EXPECT_LE(mostPassed, MostPassedInADraw) << "a draw passed over more frames than keep the loop's rate";
            printf("%s, %s, hook %d ms: %d draws, draw time median %d ms, max %d ms; picture behind the time after the draw by a "
                   "median of %d frames, at most %d; at most %d frames passed over in a draw (the picture advanced by "
                   "at most %d without a drop), %d drops\n",
                   model.Name, clip.Name, hook, (int)drawMs.size(), Median(drawMs), Largest(drawMs), Median(lag),
                   Largest(lag), mostPassed, mostAdvanced, last.Drops - first.Drops);

            // The time runs on 2.5 s (75 frames) with no draw; then a draw every 16 ms until the
            // picture is the frame of the time.
            SetMovieCatchUpDelayForTest(0);
            StartFromTheTop(g);
            Sleep(2500);
            SetMovieCatchUpDelayForTest(hook);
            bool caughtUp = false;
            int draws = 0, from = GetGraphMovieFrame(g), dropsBefore = GetMovieCatchUpCountsForTest().Drops;
            // The time (frame) read before the draw that dropped, and the picture it left.
            int droppedAt = -1, leftPicture = -1;
            // Beside the engine's count of frames passed over, the pictures: the loop ends at a drop,
            // so every draw in it before the one that drops advances the picture by the frames it
            // passed over and the one it shows at most. The draw that drops may show the frame of the
            // time dropped to as well (a busy machine's draw waits long enough for it to come).
            previous = FrameOfColour(GraphPixel(g, 5, 5));
            mostAdvanced = 0;
            mostPassed = 0;
            while (!caughtUp && QueryGraphMovieState(g) == 1 && GetGraphMovieTimeMs(g) < CaughtUpBeforeMs) {
                int before = GetGraphMovieFrame(g);
                MovieCatchUpCounts counts = GetMovieCatchUpCountsForTest();
                DrawAndPresent(g);
                mostPassed = std::max(mostPassed, GetMovieCatchUpCountsForTest().FramesPassed - counts.FramesPassed);
                int picture = FrameOfColour(GraphPixel(g, 5, 5));
                int after = GetGraphMovieFrame(g);
                bool dropped = GetMovieCatchUpCountsForTest().Drops > dropsBefore;
                if (picture >= 0 && previous >= 0 && !dropped) mostAdvanced = std::max(mostAdvanced, picture - previous);
                if (picture >= 0) previous = picture;
                caughtUp = picture >= std::min(before, after) - CaughtUpFrames && picture <= after + FramesApart;
                // A drop is how a movie this far behind comes back; how soon the frames after it come
                // is up to the machine (a loaded one holds up an MPEG-1 seek for seconds), so a drop
                // counts as coming back as well.
                if (dropped) {
                    caughtUp = true;
                    droppedAt = before;
                    leftPicture = picture;
                }
                draws++;
                Sleep(DrawEveryMs);
            }
            SetMovieCatchUpDelayForTest(0);
            // Beside the engine's count of drops, the picture: the next one that comes is the frame
            // of the time dropped to, or later.
            if (droppedAt >= 0) {
                int next = leftPicture;
                EXPECT_TRUE(DrawUntil(g, [&] {
                    next = FrameOfColour(GraphPixel(g, 5, 5));
                    return next != leftPicture || QueryGraphMovieState(g) != 1;
                }, EventWaitMs));
                if (next != leftPicture) {
                    EXPECT_GE(next, droppedAt - FramesApart) << "the first picture after the drop";
                }
            }
            EXPECT_TRUE(caughtUp) << "no drop, and the picture never came back within a few frames of the time (75 frames behind "
                                  << "at frame " << from << ")";
            EXPECT_LE(mostPassed, MostPassedInADraw) << "a draw passed over more frames than keep the loop's rate";
            EXPECT_LE(mostAdvanced, MostPassedInADraw + 1) << "a draw advanced the picture more than keep the loop's rate";
            printf("%s, %s, hook %d ms: 75 frames behind at frame %d, %s after %d draws (the picture advanced by at most %d "
                   "in a draw)\n",
                   model.Name, clip.Name, hook, from, caughtUp ? "caught up" : "not caught up", draws, mostAdvanced);
            ASSERT_EQ(0, HaltWithinLimit(g));
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

// One test a clip, so that each stays short on a busy machine.
TEST_F(SlowDecoderTest, KeepsItsRateAndCatchesUpAvi160x120)
{
    KeepsItsRateAndCatchesUp({"slow160.avi", 160, 120, false});
}

TEST_F(SlowDecoderTest, KeepsItsRateAndCatchesUpAvi640x480)
{
    KeepsItsRateAndCatchesUp({"slow640.avi", 640, 480, false});
}

TEST_F(SlowDecoderTest, KeepsItsRateAndCatchesUpMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    KeepsItsRateAndCatchesUp({"slow160.mpg", 160, 120, true});
}
