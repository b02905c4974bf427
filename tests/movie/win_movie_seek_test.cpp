// Seeking movies that Wine's splitter may not take to the frame asked for: an MPEG-1 system
// stream beside an MJPEG AVI of the same pictures (red for 1.5 s, then blue), paused and playing,
// in every screen model. A seek either shows the clip's picture at the time the movie reports, or,
// where no frame comes, reports the movie's length as the bare stream gives it; halting and
// releasing the movie afterwards returns, and the movie is gone. Then clips whose frames carry
// their number: paused seeks, playing seeks past either end, and the time at the end.
#include "win_movie_fixture.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <string>

#include "support/engine_internal.h"
#include "graphics/graph_create.h"
#include "movie/graph_movies.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
const uint32_t Red = 0xFF0000, Blue = 0x0000FF;
const int ChangeMs = 1500;
const int FrameMs = 34;

// The clip's colour at a time in ms; 0 within a frame of the change, where either will do.
uint32_t ColourAt(int ms)
{
    if (ms < ChangeMs - FrameMs) return Red;
    if (ms >= ChangeMs) return Blue;
    return 0;
}

bool IsColourAt(uint32_t pixel, int ms)
{
    uint32_t want = ColourAt(ms);
    return want ? NearColour(pixel, want) : NearColour(pixel, Red) || NearColour(pixel, Blue);
}

struct SeekClip {
    ClipKind Kind;
    const char *Name;
    int Mpeg1;
    int Width, Height;
};
const SeekClip SeekClips[] = {{ClipMjpegHalves, "halves.avi", 0, 64, 48}, {ClipMpeg1Halves, "halves.mpg", 1, 64, 48}};
const SeekClip NumberedClips[] = {{ClipNumbered, "numbered.avi", 0, 64, 48},
                                  {ClipNumberedMpeg1, "numbered.mpg", 1, 64, 48},
                                  {ClipNumberedMpeg1, "numbered320.mpg", 1, 320, 240}};
const int64_t NumberedFrameTime = 333333;

// The frame a time in ms asked for names in a clip of 30 frames a second.
int FrameAtMs(int ms) { return (int)((int64_t)ms * 30 / 1000); }

// The real time in ms, to the millisecond.
int NowMs()
{
    LARGE_INTEGER now, rate;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&rate);
    return (int)(now.QuadPart * 1000 / rate.QuadPart);
}
// How far the movie's clock and the real one may disagree on a stretch of time: their steps.
const int ClockSlackMs = 20;

}  // namespace

TEST_F(MovieTest, SeeksShowTheFrameOfTheReportedTimeAndTheMovieIsReleased)
{
    const char *missing = MissingMpeg1Plugin();
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const SeekClip &clip : SeekClips) {
            SCOPED_TRACE(clip.Name);
            if (clip.Mpeg1 && missing) continue;
            ASSERT_TRUE(MakeClip(clip.Kind, clip.Name));
            int end = ClipLengthMs(clip.Name);
            ASSERT_GT(end, 0);
            if (!clip.Mpeg1) {
                EXPECT_EQ(3000, end);
            }
            int graphs = CountGraphs();
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            EXPECT_EQ(1, MovieHandleTable.UsedCount);
            // Paused: a seek, then the frame taken there.
            for (int target : {1800, 2500}) {
                SCOPED_TRACE(testing::Message() << "paused seek to " << target);
                ASSERT_EQ(0, SeekGraphMovie(g, target));
                GraphImage *image = GetGraphMovieImage(g);
                ASSERT_NE(nullptr, image);
                int t = GetGraphMovieTimeMs(g);
                uint32_t pixel = ImagePixel(image, 5, 5);
                bool shown = NearColour(pixel, Red) || NearColour(pixel, Blue);
                if (!clip.Mpeg1) {
                    EXPECT_TRUE(shown && t == target) << t << " " << std::hex << pixel;
                }
                if (shown && t < end) {
                    EXPECT_TRUE(IsColourAt(pixel, t)) << "at " << t << " ms: " << std::hex << pixel;
                    EXPECT_TRUE(NearColour(GraphPixel(g, 5, 5), pixel)) << std::hex << GraphPixel(g, 5, 5);
                } else {
                    // No frame came for the seek (or the end's frame): the movie is at the end
                    // the platform gives the stream.
                    EXPECT_EQ(end, t) << std::hex << pixel;
                }
                EXPECT_EQ(0, QueryGraphMovieState(g));
                EXPECT_EQ(t, GetGraphMovieTimeMs(g)) << "a paused movie keeps its time";
            }
            // Playing from the start again after the paused seeks: the paused picture at 0 is the
            // first half's, no draw of the run shows the second half before its time, and the
            // time never gains on the wall clock. (How many draws show a new picture of the first
            // half depends on the machine's load: on a busy one the run's first frame can come
            // after the first half's time has gone by.)
            ASSERT_EQ(0, SeekGraphMovie(g, 0));
            ASSERT_NE(nullptr, GetGraphMovieImage(g));
            EXPECT_TRUE(NearColour(GraphPixel(g, 5, 5), Red)) << std::hex << GraphPixel(g, 5, 5);
            ASSERT_EQ(0, StartGraphMovie(g));
            DWORD beforeTick = GetTickCount();
            int before = GetGraphMovieTimeMs(g);
            EXPECT_LT(before, ChangeMs) << "the run starts from the start";
            std::string wrong;
            EXPECT_TRUE(DrawUntil(g, [&] {
                int after = GetGraphMovieTimeMs(g);
                DWORD afterTick = GetTickCount();
                uint32_t pixel = GraphPixel(g, 5, 5);
                char line[96];
                if (!NearColour(pixel, Red) && after < ChangeMs - FrameMs) {
                    snprintf(line, sizeof(line), "%06x drawn at %d ms; ", (unsigned)pixel, after);
                    wrong += line;
                }
                if (after - before > (int)(afterTick - beforeTick) + 100) {
                    snprintf(line, sizeof(line), "%d-%d ms in %lu ms of wall time; ", before, after,
                             (unsigned long)(afterTick - beforeTick));
                    wrong += line;
                }
                before = after;
                beforeTick = afterTick;
                return after >= ChangeMs + 300 || QueryGraphMovieState(g) == 0;
            }, EventWaitMs));
            EXPECT_EQ("", wrong);
            ASSERT_EQ(0, SeekGraphMovie(g, 2000));
            int t = GetGraphMovieTimeMs(g);
            EXPECT_EQ(end < 2000 ? end : 2000, t) << "the time right after a seek is the target the stream was given";
            // The movie shows blue, or ends, or both; it must not stay put.
            EXPECT_TRUE(DrawUntil(g, [&] { return QueryGraphMovieState(g) == 0; }, EventWaitMs)) << "the movie did not end";
            if (!clip.Mpeg1) {
                EXPECT_TRUE(NearColour(GraphPixel(g, 5, 5), Blue)) << std::hex << GraphPixel(g, 5, 5);
            }
            EXPECT_GE(GetGraphMovieTimeMs(g), t);
            EXPECT_EQ(0, HaltGraphMovie(g));
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            EXPECT_EQ(0, MovieHandleTable.UsedCount);
            EXPECT_EQ(graphs, CountGraphs());
        }
        Stop();
    }
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
}

// The same seeks on a playing movie that is halted without waiting for anything, the pattern
// that left the release hanging: the release returns whatever the stream was doing.
TEST_F(MovieTest, HaltAndReleaseRightAfterASeekWhilePlayingReturn)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(ClipMpeg1Halves, "halves.mpg"));
        int end = ClipLengthMs("halves.mpg");
        ASSERT_GT(end, 0);
        for (int target : {2000, 2900}) {
            SCOPED_TRACE(target);
            int g = ReadGraphFile("halves.mpg");
            ASSERT_GT(g, 0);
            DWORD started = timeGetTime();
            ASSERT_EQ(0, StartGraphMovie(g));
            EXPECT_TRUE(ShowsTheFirstColour(g, 5, 5, Red, Blue, started, 1500));
            ASSERT_EQ(0, SeekGraphMovie(g, target));
            EXPECT_EQ(end < target ? end : target, GetGraphMovieTimeMs(g));
            for (int i = 0; i < 5; i++) DrawAndPresent(g);
            EXPECT_EQ(0, HaltGraphMovie(g));
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            EXPECT_EQ(0, MovieHandleTable.UsedCount);
        }
        Stop();
    }
}

// Seeks to times before the start, by milliseconds and by frames, paused and playing: the movie
// is at its first picture (red) and time 0, and it plays and is released afterwards.
TEST_F(MovieTest, SeeksBeforeTheStartGoToTheFirstFrame)
{
    const char *missing = MissingMpeg1Plugin();
    struct Seek {
        int ByFrame, Value;
    };
    const Seek seeks[] = {{0, -1}, {0, -1000}, {0, INT_MIN}, {1, -1}, {1, INT_MIN}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const SeekClip &clip : SeekClips) {
            SCOPED_TRACE(clip.Name);
            if (clip.Mpeg1 && missing) continue;
            ASSERT_TRUE(MakeClip(clip.Kind, clip.Name));
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            for (const Seek &seek : seeks) {
                SCOPED_TRACE(testing::Message() << (seek.ByFrame ? "frame " : "ms ") << seek.Value);
                // Paused, away from the start first so that the first picture has to come back.
                ASSERT_EQ(0, SeekGraphMovie(g, 2000));
                ASSERT_NE(nullptr, GetGraphMovieImage(g));
                ASSERT_EQ(0, seek.ByFrame ? SeekGraphMovieFrame(g, seek.Value) : SeekGraphMovie(g, seek.Value));
                GraphImage *image = GrabWithinLimit(g);
                ASSERT_NE(nullptr, image);
                EXPECT_EQ(0, GetGraphMovieTimeMs(g));
                EXPECT_TRUE(NearColour(ImagePixel(image, 5, 5), Red)) << std::hex << ImagePixel(image, 5, 5);
                EXPECT_TRUE(NearColour(GraphPixel(g, 5, 5), Red)) << std::hex << GraphPixel(g, 5, 5);
                EXPECT_EQ(0, QueryGraphMovieState(g));
                // Playing: past the change, then the same seek; the movie runs on from red.
                ASSERT_EQ(0, StartGraphMovie(g));
                ASSERT_EQ(0, SeekGraphMovie(g, 2000));
                DWORD sought = timeGetTime();
                ASSERT_EQ(0, seek.ByFrame ? SeekGraphMovieFrame(g, seek.Value) : SeekGraphMovie(g, seek.Value));
                EXPECT_EQ(0, GetGraphMovieTimeMs(g));
                EXPECT_TRUE(ShowsTheFirstColour(g, 5, 5, Red, Blue, sought, 1500));
                EXPECT_EQ(0, HaltGraphMovie(g));
            }
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            EXPECT_EQ(0, MovieHandleTable.UsedCount);
        }
        Stop();
    }
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
}

// Paused seeks by time and by frame on clips whose frames carry their number, in every screen
// model: the picture taken is the frame the reported time names; a time seek reports the time
// asked and a frame seek the frame asked, wherever the movie has a picture. Wine's MPEG-1 splitter
// lands seeks a few tenths of a second off and gives no picture for the last half second of the
// stream: there the movie reports the time of the last picture it has. Seeks past the end read
// the movie's length, seeks before the start frame 0. One test a clip, so that each stays short
// on a busy machine.
class MoviePausedSeekTest : public MovieTest {
protected:
    void SeeksShowTheFrameAsked(const SeekClip &clip);
};

void MoviePausedSeekTest::SeeksShowTheFrameAsked(const SeekClip &clip)
{
    struct Seek {
        int ByFrame, Value;
    };
    const Seek seeks[] = {{0, 2500}, {0, 3500}, {0, 2000}, {0, 2200}, {0, 500}, {1, 45}, {1, 44}, {1, 100},
                          {1, 119}, {1, 200}, {1, INT_MAX}, {1, -1}, {1, INT_MIN}, {1, 0}, {1, 31}, {0, 3300}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        SCOPED_TRACE(clip.Name);
        ASSERT_TRUE(MakeClip(clip.Kind, clip.Name, clip.Width, clip.Height));
        int length = ClipLengthMs(clip.Name);
        ASSERT_GT(length, 0);
        if (!clip.Mpeg1) {
            EXPECT_EQ(4000, length);
        }
        // The last frame that starts within the movie.
        int lastFrame = (int)(((int64_t)length * 30 - 1) / 1000);
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        EXPECT_EQ(NumberedFrameTime, GetGraphMovieFrameTime(g));
        for (const Seek &seek : seeks) {
            SCOPED_TRACE(testing::Message() << (seek.ByFrame ? "frame " : "ms ") << seek.Value);
            ASSERT_EQ(0, seek.ByFrame ? SeekGraphMovieFrame(g, seek.Value) : SeekGraphMovie(g, seek.Value));
            GraphImage *image = GrabWithinLimit(g);
            ASSERT_NE(nullptr, image);
            int t = GetGraphMovieTimeMs(g), frame = GetGraphMovieFrame(g);
            int shown = FrameOfColour(ImagePixel(image, 5, 5));
            int want = seek.ByFrame ? seek.Value : FrameAtMs(seek.Value);
            printf("%s, %s, %s %d: picture %d, time %d ms, frame %d\n", model.Name, clip.Name,
                   seek.ByFrame ? "frame" : "ms", seek.Value, shown, t, frame);
            if (want > lastFrame) {
                // Past the end: no frame comes there; the movie is at its end and shows its last
                // picture.
                EXPECT_EQ(length, t);
                EXPECT_EQ(lastFrame, frame) << "the frame number stops at the last frame";
                EXPECT_NEAR(lastFrame, shown, clip.Mpeg1 ? 1 : 0);
                continue;
            }
            if (want < 0) want = 0;
            EXPECT_EQ(shown, FrameOfColour(GraphPixel(g, 5, 5))) << "the graph holds the frame taken";
            // The frame asked, and its time.
            EXPECT_EQ(want, frame) << "at " << t << " ms";
            if (!seek.ByFrame && seek.Value >= 0) {
                EXPECT_EQ(seek.Value, t) << "a time seek reports the time asked";
            }
            // The picture is the frame of that time. Wine's MPEG-1 splitter gives some stretches
            // of samples the time of a neighbouring picture: there the picture is a frame off.
            if (!clip.Mpeg1) {
                EXPECT_EQ(want, shown) << "the picture at " << t << " ms";
            } else {
                EXPECT_TRUE(shown >= want - 1 && shown <= want + 1) << "the picture at " << t << " ms: " << shown;
            }
            EXPECT_EQ(0, QueryGraphMovieState(g));
            EXPECT_EQ(t, GetGraphMovieTimeMs(g)) << "a paused movie keeps its time";
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        EXPECT_EQ(0, MovieHandleTable.UsedCount);
        Stop();
    }
}

TEST_F(MoviePausedSeekTest, ShowsTheFrameAskedAvi) { SeeksShowTheFrameAsked(NumberedClips[0]); }

TEST_F(MoviePausedSeekTest, ShowsTheFrameAskedMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    SeeksShowTheFrameAsked(NumberedClips[1]);
}

TEST_F(MoviePausedSeekTest, ShowsTheFrameAskedMpeg1At320x240)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    SeeksShowTheFrameAsked(NumberedClips[2]);
}

// Frame seeks past the end and before the start of a playing movie of one clip: the time stays
// within the movie, the movie ends or plays on from its first frame, and the halt and release
// afterwards return.
class MovieFrameSeekTest : public MovieTest {
protected:
    void PlayingFrameSeeksPastEitherEnd(const SeekClip &clip);
};

void MovieFrameSeekTest::PlayingFrameSeeksPastEitherEnd(const SeekClip &clip)
{
    const int frames[] = {119, 200, -1, INT_MIN};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        SCOPED_TRACE(clip.Name);
        ASSERT_TRUE(MakeClip(clip.Kind, clip.Name, clip.Width, clip.Height));
        int length = ClipLengthMs(clip.Name);
        ASSERT_GT(length, 0);
        for (int frame : frames) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            ASSERT_EQ(0, StartGraphMovie(g));
            EXPECT_TRUE(DrawUntil(g, [&] { return FrameOfColour(GraphPixel(g, 5, 5)) >= 0; }, EventWaitMs));
            // Before a seek to the start the movie plays a second: a seek that left it there, or
            // took it anywhere but the start, would keep a time the movie cannot have reached since.
            if (frame < 0) {
                EXPECT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) >= 1000; }, EventWaitMs));
            }
            int before = FrameOfColour(GraphPixel(g, 5, 5));
            int asked = NowMs();
            ASSERT_EQ(0, SeekGraphMovieFrame(g, frame));
            int t = GetGraphMovieTimeMs(g);
            int passed = NowMs() - asked;
            EXPECT_GE(t, 0);
            EXPECT_LE(t, length);
            // The movie's clock runs no faster than the real one, however slowly the machine runs.
            if (frame < 0) {
                EXPECT_LE(t, passed + ClockSlackMs) << "a seek before the start runs the movie from 0 (" << passed << " ms passed)";
            }
            for (int i = 0; i < 5; i++) {
                DrawAndPresent(g);
                int now = GetGraphMovieTimeMs(g);
                EXPECT_GE(now, 0);
                EXPECT_LE(now, length);
            }
            if (frame < 0) {
                // A busy machine can bring the run's first frame after the first ten frames' time,
                // which are then passed over, and can hold back every frame of the first second
                // after the seek (the picture of before the seek is then still shown): past that
                // second the wait lasts until a picture came after the seek, which must not be
                // ahead of the time that restarted from 0.
                int shown = -1, at = 0;
                EXPECT_TRUE(DrawUntil(g,
                                      [&] {
                                          shown = FrameOfColour(GraphPixel(g, 5, 5));
                                          at = GetGraphMovieTimeMs(g);
                                          return shown < 10 || (at >= 1000 && shown != before);
                                      },
                                      EventWaitMs))
                    << "a seek before the start plays from the first frames";
                if (shown != before)
                    EXPECT_LE(shown, FrameAtMs(at) + 1) << "a seek before the start plays from the first frames (time " << at << " ms)";
            } else {
                EXPECT_TRUE(DrawUntil(g, [&] { return QueryGraphMovieState(g) == 0; }, EventWaitMs))
                    << "a seek past the end ends the movie";
                EXPECT_EQ(length, GetGraphMovieTimeMs(g)) << "the time of the ended movie is its end";
            }
            EXPECT_EQ(0, HaltWithinLimit(g));
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            EXPECT_EQ(0, MovieHandleTable.UsedCount);
        }
        Stop();
    }
}

// One test a clip, so that each stays short on a busy machine.
TEST_F(MovieFrameSeekTest, PlayingPastEitherEndHaltsAndReleasesAvi)
{
    PlayingFrameSeeksPastEitherEnd(NumberedClips[0]);
}

TEST_F(MovieFrameSeekTest, PlayingPastEitherEndHaltsAndReleasesMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    PlayingFrameSeeksPastEitherEnd(NumberedClips[1]);
}

struct PlayClip {
    ClipKind Kind;
    const char *Name;
    int Mpeg1;
};
const PlayClip PlayClips[] = {
    {ClipNumbered, "numbered.avi", 0}, {ClipNumberedSound, "numbered_sound.avi", 0}, {ClipNumberedMpeg1, "numbered.mpg", 1}};

// Played to the end from the start and from a seek, in every screen model: the time never passes
// the movie's length as the bare stream gives it, and once the movie has ended it reads that
// length, also a while later. One test a clip, so that each stays short on a busy machine.
class MovieEndTimeTest : public MovieTest {
protected:
    void TimeStaysWithinTheMovie(const PlayClip &clip);
};

void MovieEndTimeTest::TimeStaysWithinTheMovie(const PlayClip &clip)
{
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        SCOPED_TRACE(clip.Name);
        ASSERT_TRUE(MakeClip(clip.Kind, clip.Name));
        int length = ClipLengthMs(clip.Name);
        ASSERT_GT(length, 0);
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        for (int from : {-1, 1000}) {
            SCOPED_TRACE(testing::Message() << "from " << from);
            if (from >= 0) {
                ASSERT_EQ(0, SeekGraphMovie(g, from));
            }
            ASSERT_EQ(0, StartGraphMovie(g));
            int longest = 0;
            EXPECT_TRUE(DrawUntil(g, [&] {
                int t = GetGraphMovieTimeMs(g);
                if (t > longest) longest = t;
                return QueryGraphMovieState(g) == 0;
            }, EventWaitMs)) << "the movie did not end";
            EXPECT_LE(longest, length);
            EXPECT_EQ(length, GetGraphMovieTimeMs(g)) << "the time at the end";
            for (int i = 0; i < 6; i++) {
                Sleep(50);
                DrawAndPresent(g);
            }
            EXPECT_EQ(length, GetGraphMovieTimeMs(g)) << "the time 300 ms after the end";
            EXPECT_EQ(0, QueryGraphMovieState(g));
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

TEST_F(MovieEndTimeTest, TheTimeStaysWithinTheMovieAndReadsItsLengthAtTheEndAvi)
{
    TimeStaysWithinTheMovie(PlayClips[0]);
}

TEST_F(MovieEndTimeTest, TheTimeStaysWithinTheMovieAndReadsItsLengthAtTheEndAviWithSound)
{
    TimeStaysWithinTheMovie(PlayClips[1]);
}

TEST_F(MovieEndTimeTest, TheTimeStaysWithinTheMovieAndReadsItsLengthAtTheEndMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    TimeStaysWithinTheMovie(PlayClips[2]);
}

// A stream whose state changes stop answering (every call into it held at a gate, the hang guard
// cut to a fifth of a second): the call that meets it returns, logs it, and the movie is refused
// from then on like a closed one; the graph still releases. One case a call that reaches the
// stream, in every screen model.
// A call into a stream that does not come back within the hang guard (a gate holds it, as Wine's
// splitters sometimes hold one on a busy machine): the movie is built again from its file and
// the call's effect holds; a movie that stops answering again is given up like a closed one.
TEST_F(MovieTest, AStreamThatStopsAnsweringIsBuiltAgain)
{
    struct Case {
        const char *Name;
        int Playing;  // the movie runs before the gate closes
        int (*Call)(int graph);
        int State;    // the play state after the call
        int MinMs;    // the least time the movie then reads
        int GivenUp;  // the call's result when the movie stops answering again
        int TakesPicture;  // the call shows the picture of the time (blue at 1500 ms)
    };
    const Case cases[] = {
        {"paused time seek", 0, [](int g) { return SeekGraphMovie(g, 1500); }, 0, 1500, -1, 0},
        {"playing frame seek", 1, [](int g) { return SeekGraphMovieFrame(g, 40); }, 1, 1333, -1, 0},
        {"start", 0, [](int g) { return StartGraphMovie(g); }, 1, 0, -1, 0},
        {"halt", 1, [](int g) { return HaltGraphMovie(g); }, 0, 0, -1, 0},
        // The paused picture's run-up: the stream built again runs up to the picture of the time;
        // where it stops answering again, the movie is given up.
        {"paused picture", 0, [](int g) { return GetGraphMovieImage(g) ? 0 : -1; }, 0, 1500, 0, 1},
    };
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(ClipMjpegAudio, "stuck.avi"));
        for (int again : {0, 1}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << c.Name << (again ? ", stuck again" : ""));
                int g = ReadGraphFile("stuck.avi");
                ASSERT_GT(g, 0);
                GraphImage *image = GrabWithinLimit(g);
                ASSERT_NE(nullptr, image);
                ASSERT_EQ(0, SeekGraphMovie(g, 1500));
                uint32_t shown = ImagePixel(image, 5, 5);
                if (c.Playing) {
                    ASSERT_EQ(0, StartGraphMovie(g));
                }
                HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
                // Every call of the rebuild waits as well when the movie is to stop answering again.
                SetMovieCallGateForTest(gate, 200, again ? 1000 : 1);
                int result = c.Call(g);
                SetMovieCallGateForTest(NULL, 0, 0);
                if (!again) {
                    EXPECT_EQ(0, result);
                    EXPECT_EQ(c.State, QueryGraphMovieState(g));
                    EXPECT_GE(GetGraphMovieTimeMs(g), c.MinMs);
                    uint32_t now = ImagePixel(image, 5, 5);
                    if (c.TakesPicture) {
                        EXPECT_TRUE((now & 0xFF) > 0x80 && ((now >> 16) & 0xFF) < 0x80)
                            << std::hex << now << ": the picture is not the time's (blue)";
                    } else if (!c.Playing) {
                        EXPECT_EQ(shown, now) << "the picture shown stays";
                    }
                    // The movie goes on as usual.
                    EXPECT_EQ(0, SeekGraphMovie(g, 0));
                    EXPECT_EQ(image, GrabWithinLimit(g));
                    // A movie left playing runs on from 0 at once.
                    if (c.State) {
                        EXPECT_LT(GetGraphMovieTimeMs(g), 1000);
                    } else {
                        EXPECT_EQ(0, GetGraphMovieTimeMs(g));
                    }
                    EXPECT_EQ(0, StartGraphMovie(g));
                    EXPECT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) > 200; }, EventWaitMs));
                } else {
                    EXPECT_EQ(c.GivenUp, result);
                    EXPECT_EQ(-1, QueryGraphMovieState(g));
                    EXPECT_EQ(-1, SeekGraphMovie(g, 0));
                    EXPECT_EQ(-1, GetGraphMovieTimeMs(g));
                    EXPECT_EQ(nullptr, GetGraphMovieImage(g));
                }
                EXPECT_EQ(0, ReleaseWithinLimit(g));
                EXPECT_EQ(0, MovieHandleTable.UsedCount);
                // The calls left at the gate go on into the streams let go.
                SetEvent(gate);
                CloseHandle(gate);
            }
        }
        EXPECT_NE(std::string::npos, LogText().find("ムービーのストリームが応答しません"));
        Stop();
    }
}

// The volume the program set outlives a stream that stopped answering and was built again: from a
// halt, a start, a seek and a paused movie's picture (which silences the movie while it runs up
// to its frame), and from a display reset, which builds every movie again too.
TEST_F(MovieTest, AMovieBuiltAgainKeepsItsVolume)
{
    const struct {
        const char *Name;
        int Playing;
        int (*Call)(int graph);
    } cases[] = {
        {"halt", 1, [](int g) { return HaltGraphMovie(g); }},
        {"start", 0, [](int g) { return StartGraphMovie(g); }},
        {"playing seek", 1, [](int g) { return SeekGraphMovie(g, 500); }},
        {"paused picture", 0, [](int g) { return GetGraphMovieImage(g) ? 0 : -1; }},
        {"display reset", 1, [](int) {
             {
                 ApiLockScope lock;
                 SuspendAllMovies();
             }
             return ResetDirectDraw();
         }},
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "sound.avi"));
    for (const auto &c : cases) {
        for (int volume : {3000, 0}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", volume " << volume);
            int g = ReadGraphFile("sound.avi");
            ASSERT_GT(g, 0);
            ASSERT_EQ(0, SeekGraphMovie(g, 1000));
            ASSERT_EQ(0, SetGraphMovieVolume(volume, g));
            if (c.Playing) {
                ASSERT_EQ(0, StartGraphMovie(g));
            }
            HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
            if (strcmp(c.Name, "display reset") != 0) SetMovieCallGateForTest(gate, 200, 1);
            EXPECT_EQ(0, c.Call(g));
            SetMovieCallGateForTest(NULL, 0, 0);
            MovieRecord *m = MovieOfGraph(g);
            ASSERT_NE(nullptr, m);
            ASSERT_NE(nullptr, m->basicAudio);
            long v = 1;
            ASSERT_TRUE(SUCCEEDED(m->basicAudio->get_Volume(&v)));
            EXPECT_EQ(volume - 10000, v);
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            SetEvent(gate);
            CloseHandle(gate);
        }
    }
    EXPECT_NE(std::string::npos, LogText().find("ムービーのストリームが応答しません"));
}
