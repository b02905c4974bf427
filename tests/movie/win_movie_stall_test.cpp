// A machine whose decoder stalls while the program draws every 16 ms: the draws see no frame come
// within their wait (a test hook holds the frames back from them; the stream decodes on). A movie
// whose time runs more than 12 frames past its picture drops the frames on the way (the stream is
// moved on to the time), so the first picture after the stall is none of the frames it fell behind
// on; a movie only a few frames behind drops nothing, and its pictures go on one by one. Numbered
// clips made by ffmpeg at test time (MJPEG AVI and MPEG-1), in every screen model; the expectations
// come from the frames the pictures carry and the program's own clock.
#include "win_movie_fixture.h"

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string>

#include "support/engine_internal.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
struct StallClip {
    const char *Name;
    const char *Codec;  // ffmpeg's output options
};

const int FramesPerSecond = 30;
const int DrawEveryMs = 16;
// How far behind its time (in frames) a movie may fall before it drops the frames on the way.
const int DropBehindFrames = 12;
// The frames a draw right after the stall may pass over on its way to the time (each frame passed
// over is held 30 ms by the test hook, against the draw's budget of 40 ms), and the one it shows.
const int FramesOfOneDraw = 3;
// The program's clock in frames of the movie since `since`.
int FramesSince(DWORD since) { return (int)((timeGetTime() - since) * FramesPerSecond / 1000); }
int Shown(int graph) { return FrameOfColour(GraphPixel(graph, 5, 5)); }
}  // namespace

class MovieStallTest : public MovieTest {
protected:
    void DropsOnlyWhenFarBehind(const StallClip &clip);
};

// A 6 s clip plays from its start, drawn every 16 ms to 0.6 s; then the decoder stalls while the
// draws go on: until a draw is made with the time (read before it) 14 frames past the picture the
// stall froze, or for 150 ms (4 frames) of the program's clock; the draws go on after it until a new
// picture comes. Far behind, the first new picture lies more than 12 frames past the frozen one; a
// little behind (no draw found the time 12 frames past the picture), it is the next frame or one a
// draw reaches from there. A busy machine that held the program up into the movie's last seconds (where an MPEG-1
// movie drops nothing) gets the run again from the start.
void MovieStallTest::DropsOnlyWhenFarBehind(const StallClip &clip)
{
    struct Stall {
        int Ms;  // 0: until a draw far behind
        const char *What;
    };
    const Stall stalls[] = {{0, "far behind"}, {150, "a little behind"}};
    std::string args = "-f lavfi -i color=c=black:s=64x48:r=30:d=6 "
                       "-vf 'format=rgb24,geq=r=16+32*mod(N\\,8):g=16+32*mod(floor(N/8)\\,8):b=16+32*floor(N/64)' ";
    args += clip.Codec;
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClipWith(args.c_str(), clip.Name));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        ASSERT_EQ(0, SeekGraphMovie(g, 99999));
        int length = GetGraphMovieTimeMs(g);
        for (const Stall &stall : stalls) {
            SCOPED_TRACE(testing::Message() << "a stall of " << stall.Ms << " ms, " << stall.What);
            // The stall ends two seconds before the end at the latest.
            int latestStart = length - 2000 - 1000;
            int startedAt = latestStart + 1;
            for (int tries = 0; tries < 3 && startedAt > latestStart; tries++) {
                ASSERT_EQ(0, SeekGraphMovie(g, 0));
                ASSERT_EQ(0, StartGraphMovie(g));
                ASSERT_TRUE(DrawUntilAPictureOfThisRun(g, 2));
                ASSERT_TRUE(DrawUntil(g, [&] {
                    Sleep(DrawEveryMs);
                    return GetGraphMovieTimeMs(g) >= 600;
                }, EventWaitMs));
                startedAt = GetGraphMovieTimeMs(g);
            }
            if (startedAt > latestStart) {
                printf("%s, %s: the program was held up to %d ms of %d three times; not checked\n", model.Name,
                       clip.Name, startedAt, length);
                ASSERT_EQ(0, HaltWithinLimit(g));
                continue;
            }
            SetMovieCatchUpDelayForTest(30);
            int frozen = Shown(g);
            ASSERT_GE(frozen, 0);
            DWORD since = timeGetTime();
            SetMovieFrameStallForTest(1);
            // Draws through the stall.
            int draws = 0, lag = 0;
            while (stall.Ms ? timeGetTime() - since < (DWORD)stall.Ms : lag < DropBehindFrames + 2) {
                Sleep(DrawEveryMs);
                lag = GetGraphMovieFrame(g) - frozen;
                DrawAndPresent(g);
                draws++;
            }
            int ran = FramesSince(since);
            SetMovieFrameStallForTest(0);
            int first = frozen;
            bool came = DrawUntil(g, [&] {
                Sleep(DrawEveryMs);
                first = Shown(g);
                if (first == frozen) lag = GetGraphMovieFrame(g) - frozen;
                return first != frozen && first >= 0;
            }, EventWaitMs);
            SetMovieCatchUpDelayForTest(0);
            printf("%s, %s, stall of %d ms from %d ms: %d draws in it, the program's clock ran %d frames; picture %d "
                   "before it, %d first after it, the time %d frames past it before the last draw\n",
                   model.Name, clip.Name, stall.Ms, startedAt, draws, ran, frozen, first, lag);
            ASSERT_TRUE(came) << "no new picture came after the stall";
            if (!stall.Ms) {
                EXPECT_GT(first, frozen + DropBehindFrames)
                    << "the movie fell " << lag << " frames behind and showed the frames on the way";
            } else if (lag < DropBehindFrames) {
                EXPECT_LE(first, frozen + FramesOfOneDraw) << "the movie dropped frames when only a few behind";
            } else {
                printf("  the program was held up past the drop's bound: the short stall is not checked\n");
            }
            ASSERT_EQ(0, HaltWithinLimit(g));
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

TEST_F(MovieStallTest, DropsOnlyWhenFarBehindAvi)
{
    DropsOnlyWhenFarBehind({"stall.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -f avi"});
}

TEST_F(MovieStallTest, DropsOnlyWhenFarBehindMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    DropsOnlyWhenFarBehind({"stall.mpg", "-c:v mpeg1video -q:v 2 -f mpeg"});
}
