// While a movie plays, the picture a program draws is the frame of the time it reads: clips whose
// frames carry their number (MJPEG AVI and MPEG-1, with and without sound) played by a draw loop
// that holds between its draws, in every screen model. The stream hands over its frames one by
// one however late they are taken; a draw that took one frame a draw fell further behind with
// every draw. The time is read right before and right after each draw, so the check holds however
// long the machine holds up the draw itself.
#include "win_movie_fixture.h"

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string>

#include "support/engine_internal.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
struct PictureClip {
    ClipKind Kind;
    const char *Name;
    int Width, Height;
};

// The frames two pictures may lie apart: the frame shown by a draw is taken for the time the draw
// reads, and the clock of the sound moves on by its own steps.
const int FramesApart = 2;
// A draw that stopped waiting for a frame before it came has waited its budget of 40 ms: by the
// program's clock it took at least that long (less a tick of the system's waits).
const DWORD WaitedOutMs = 35;
}  // namespace

class MoviePictureTest : public MovieTest {
protected:
    void PictureFollowsTheTime(const PictureClip &clip);
};

void MoviePictureTest::PictureFollowsTheTime(const PictureClip &clip)
{
    // A draw loop slower than the movie (150 ms a draw against 33 ms a frame), with seeks while it
    // plays: back to 500 ms from 1.2 s and on to 2.2 s; and one about as fast as the movie.
    struct Loop {
        int HoldMs;
        int Seeks;  // 1: the two seeks while playing
    };
    const Loop loops[] = {{150, 1}, {30, 0}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(clip.Kind, clip.Name, clip.Width, clip.Height));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        for (const Loop &loop : loops) {
            SCOPED_TRACE(testing::Message() << "a draw every " << loop.HoldMs << " ms");
            // The picture of the last loop stays until the first one of this loop comes.
            int stale = FrameOfColour(GraphPixel(g, 5, 5));
            ASSERT_EQ(0, SeekGraphMovie(g, 0));
            ASSERT_EQ(0, StartGraphMovie(g));
            const int seekAt[] = {1200, 1200}, seekTo[] = {500, 2200};
            int seeks = 0, checked = 0, worst = 0, steppedBack = 0;
            // After a drop, the time (frame) read before the draw that dropped: the frame that comes
            // next is no earlier; -1 none.
            int droppedAt = -1;
            for (int draws = 0; QueryGraphMovieState(g) == 1 && draws < 1000; draws++) {
                Sleep(loop.HoldMs);
                int before = GetGraphMovieFrame(g);
                MovieCatchUpCounts counts = GetMovieCatchUpCountsForTest();
                DWORD drawStart = timeGetTime();
                DrawAndPresent(g);
                DWORD drawMs = timeGetTime() - drawStart;
                MovieCatchUpCounts done = GetMovieCatchUpCountsForTest();
                // The engine's count says a draw stopped waiting; the program's clock must say it
                // waited.
                bool cutShort = done.OutOfTime != counts.OutOfTime && drawMs >= WaitedOutMs;
                int picture = FrameOfColour(GraphPixel(g, 5, 5));
                int after = GetGraphMovieFrame(g);
                // The time the draw read lies between the two readings while the clock moves on;
                // one that stepped back during the draw (as the sound's may, under load) is held
                // to the lower of the two. Counted, so that the output shows when it happened.
                if (after < before) steppedBack++;
                int low = after < before ? after : before;
                if (loop.Seeks && seeks < 2 && GetGraphMovieTimeMs(g) >= seekAt[seeks]) {
                    // The picture before the seek stays until the first one from the new place
                    // comes: the draws that still show it are not checked.
                    stale = picture;
                    droppedAt = -1;
                    DWORD seekStart = timeGetTime();
                    ASSERT_EQ(0, SeekGraphMovie(g, seekTo[seeks]));
                    // The clock runs on from the target as soon as the stream runs there: by no more
                    // than the program's clock has since the call began (a busy machine may hold the
                    // program up between the call and the reading).
                    int at = GetGraphMovieTimeMs(g);
                    EXPECT_GE(at, seekTo[seeks]) << "the time right after a seek is before its target";
                    EXPECT_LE(at, seekTo[seeks] + (int)(timeGetTime() - seekStart) + 20)
                        << "the time right after a seek is past its target";
                    seeks++;
                    continue;
                }
                // A movie that fell too far behind (a busy machine) drops the frames up to the
                // time: the picture it had stays until the frame of the time comes, as after a seek.
                if (done.Drops != counts.Drops) {
                    stale = picture;
                    droppedAt = before;
                    continue;
                }
                // Black until the first picture comes.
                if (picture < 0 || picture == stale) continue;
                // The first picture after a drop is the frame of the time it dropped to, or later.
                if (droppedAt >= 0) {
                    EXPECT_GE(picture, droppedAt - FramesApart) << "draw " << draws << ": the first picture after a drop";
                }
                droppedAt = -1;
                // A stream that ended during the draw shows its last picture, also where Wine's
                // MPEG-1 splitter ends it before the movie's time has run out (its last half
                // second of pictures never comes): that picture may be behind, never ahead.
                // A draw that stopped waiting for frames before it reached the time (a machine that
                // decodes more slowly than the movie runs, a busy one) may be behind as well.
                bool ended = QueryGraphMovieState(g) != 1 || cutShort;
                stale = -1;
                checked++;
                int behind = ended ? 0 : low - picture, ahead = picture - after;
                if (behind > worst) worst = behind;
                if (ahead > worst) worst = ahead;
                EXPECT_GE(picture, ended ? 0 : low - FramesApart)
                    << "draw " << draws << ": the picture is behind the time (frames " << before << " before the draw and "
                    << after << " after it)";
                EXPECT_LE(picture, after + FramesApart)
                    << "draw " << draws << ": the picture is ahead of the time (frames " << before << " before the draw and "
                    << after << " after it)";
            }
            EXPECT_EQ(0, QueryGraphMovieState(g)) << "the movie did not end";
            EXPECT_EQ(loop.Seeks ? 2 : 0, seeks);
            // How many draws show a picture of their own depends on how long the machine holds
            // each draw up: at least one does.
            EXPECT_GT(checked, 0);
            printf("%s, %s, a draw every %d ms: %d draws checked, worst %d frames off; the time stepped back during %d draws\n",
                   model.Name, clip.Name, loop.HoldMs, checked, worst, steppedBack);
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

// One test a clip, so that each stays short on a busy machine.
TEST_F(MoviePictureTest, FollowsTheTimeAvi) { PictureFollowsTheTime({ClipNumbered, "numbered.avi", 64, 48}); }

TEST_F(MoviePictureTest, FollowsTheTimeAviWithSound)
{
    PictureFollowsTheTime({ClipNumberedSound, "numbered_sound.avi", 64, 48});
}

TEST_F(MoviePictureTest, FollowsTheTimeMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    PictureFollowsTheTime({ClipNumberedMpeg1, "numbered.mpg", 64, 48});
}

TEST_F(MoviePictureTest, FollowsTheTimeMpeg1WithSoundAt320x240)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    PictureFollowsTheTime({ClipNumberedMpeg1Sound, "numbered_sound.mpg", 320, 240});
}

// A movie started again after it played to its end plays from its start: halted right after the
// start, its time is no more than the time that passed (the clock of the new run) and its picture
// is the frame of that time; played on, no picture is ahead of the time, and it ends again at its
// length. In every screen model, with and without sound (the first run from the start, or from a
// seek to 2 s).
TEST_F(MovieTest, AMovieStartedAgainAfterItsEndPlaysFromItsStartWithTheTime)
{
    struct Case {
        PictureClip Clip;
        int FirstFrom;  // where the first run starts, ms
    };
    const Case cases[] = {{{ClipNumberedSound, "numbered_sound.avi", 64, 48}, 0},
                          {{ClipNumbered, "numbered.avi", 64, 48}, 2000}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.Clip.Name << ", first run from " << c.FirstFrom << " ms");
            ASSERT_TRUE(MakeClip(c.Clip.Kind, c.Clip.Name, c.Clip.Width, c.Clip.Height));
            int g = ReadGraphFile(c.Clip.Name);
            ASSERT_GT(g, 0);
            ASSERT_EQ(0, SeekGraphMovie(g, c.FirstFrom));
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_TRUE(DrawUntil(g, [&] { return QueryGraphMovieState(g) == 0; }, EventWaitMs));
            ASSERT_EQ(4000, GetGraphMovieTimeMs(g));
            DWORD before = timeGetTime();
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_EQ(0, HaltGraphMovie(g));
            int passed = (int)(timeGetTime() - before);
            int at = GetGraphMovieTimeMs(g);
            // The stream's clock and timeGetTime tick apart by a few ms.
            EXPECT_LE(at, passed + 20) << "the time of the new run is the time that passed since its start";
            GraphImage *image = GrabWithinLimit(g);
            ASSERT_NE(nullptr, image);
            EXPECT_EQ(GetGraphMovieFrame(g), FrameOfColour(ImagePixel(image, 5, 5))) << "at " << at << " ms";
            ASSERT_EQ(0, StartGraphMovie(g));
            int shown = 0;
            for (int draws = 0; QueryGraphMovieState(g) == 1 && draws < 1000; draws++) {
                Sleep(30);
                DrawAndPresent(g);
                int picture = FrameOfColour(GraphPixel(g, 5, 5));
                int after = GetGraphMovieFrame(g);
                if (picture < 0) continue;
                shown++;
                EXPECT_LE(picture, after + FramesApart) << "draw " << draws << ": the picture is ahead of the time";
            }
            EXPECT_GT(shown, 0);
            EXPECT_EQ(0, QueryGraphMovieState(g)) << "the movie did not end again";
            EXPECT_EQ(4000, GetGraphMovieTimeMs(g));
            EXPECT_EQ(0, ReleaseWithinLimit(g));
        }
        Stop();
    }
}
