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
    ClipKind Kind;
    const char *Name;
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

// The movie plays to 0.6 s drawn every 16 ms (well before the last second, where an MPEG-1 movie
// drops nothing); then the decoder stalls for 700 ms (21 frames) or 150
// ms (4 frames) of the program's clock while the draws go on, and the draws go on after it until a
// new picture comes. Far behind, the first new picture lies more than 12 frames past the one the
// stall froze; a little behind, it is the next frame or one a draw reaches from there.
void MovieStallTest::DropsOnlyWhenFarBehind(const StallClip &clip)
{
    struct Stall {
        int Ms;
        const char *What;
    };
    const Stall stalls[] = {{700, "far behind"}, {150, "a little behind"}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(clip.Kind, clip.Name, 64, 48));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        for (const Stall &stall : stalls) {
            SCOPED_TRACE(testing::Message() << "a stall of " << stall.Ms << " ms, " << stall.What);
            ASSERT_EQ(0, SeekGraphMovie(g, 0));
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_TRUE(DrawUntilAPictureOfThisRun(g, 2));
            ASSERT_TRUE(DrawUntil(g, [&] {
                Sleep(DrawEveryMs);
                return GetGraphMovieTimeMs(g) >= 600;
            }, EventWaitMs));
            SetMovieCatchUpDelayForTest(30);
            int frozen = Shown(g);
            ASSERT_GE(frozen, 0);
            DWORD since = timeGetTime();
            SetMovieFrameStallForTest(1);
            // Draws through the stall; one at least after the time ran past the drop's bound.
            int draws = 0, drawsFarBehind = 0;
            while (timeGetTime() - since < (DWORD)stall.Ms || (stall.Ms > 500 && drawsFarBehind == 0)) {
                Sleep(DrawEveryMs);
                DrawAndPresent(g);
                draws++;
                if (FramesSince(since) > DropBehindFrames + 2) drawsFarBehind++;
            }
            int behind = FramesSince(since);
            SetMovieFrameStallForTest(0);
            int first = frozen;
            bool came = DrawUntil(g, [&] {
                Sleep(DrawEveryMs);
                first = Shown(g);
                return first != frozen && first >= 0;
            }, EventWaitMs);
            SetMovieCatchUpDelayForTest(0);
            printf("%s, %s, stall of %d ms: %d draws in it, the program's clock ran %d frames; picture %d before it, %d "
                   "first after it\n",
                   model.Name, clip.Name, stall.Ms, draws, behind, frozen, first);
            ASSERT_TRUE(came) << "no new picture came after the stall";
            if (stall.Ms > 500) {
                EXPECT_GT(first, frozen + DropBehindFrames)
                    << "the movie fell " << behind << " frames behind and showed the frames on the way";
            } else if (behind + FramesOfOneDraw < DropBehindFrames) {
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

TEST_F(MovieStallTest, DropsOnlyWhenFarBehindAvi) { DropsOnlyWhenFarBehind({ClipNumbered, "stall.avi"}); }

TEST_F(MovieStallTest, DropsOnlyWhenFarBehindMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    DropsOnlyWhenFarBehind({ClipNumberedMpeg1, "stall.mpg"});
}
