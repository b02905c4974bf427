// Movies in graphs under Wine's DirectShow: opening and closing, frames reaching the graph,
// pausing, seeking and replaying after the end with the sound renderer in the graph (patterns
// that hang DirectShow when entered), the frame queries, and the volume.
#include "win_movie_fixture.h"

#include <string.h>

#include "support/engine_internal.h"
#include "core/window_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "ddraw/present.h"
#include "graphics/surface_2d.h"
#include "image/graph_image.h"
#include "movie/graph_movies.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
const uint32_t Red = 0xFF0000, Blue = 0x0000FF, Green = 0x008000, White = 0xFFFFFF;

struct ClipCase {
    ClipKind Kind;
    const char *Name;
    uint32_t First, Second;
};
const ClipCase Clips[] = {
    {ClipMjpeg, "mjpeg.avi", Red, Blue},
    {ClipMjpegAudio, "mjpeg_audio.avi", Red, Blue},
    {ClipRaw, "raw.avi", Green, White},
    {ClipRawAudio, "raw_audio.avi", Green, White},
};

int PlayToEnd(int graph, DWORD ms)
{
    return DrawUntil(graph, [&] { return QueryGraphMovieState(graph) == 0; }, ms);
}
}  // namespace

TEST_F(MovieTest, OpenGivesTheFrameSizeAndReleaseClosesTheMovie)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpeg, "clip.avi", 64, 48));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    int w = 0, h = 0;
    QueryGraphSize(g, &w, &h);
    EXPECT_EQ(64, w);
    EXPECT_EQ(48, h);
    MovieRecord *m = MovieOfGraph(g);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, m->playing) << "a movie opens paused";
    EXPECT_EQ(333333, m->frameTime);
    EXPECT_EQ(20000000, m->stopPosition);
    EXPECT_EQ(1, MovieHandleTable.UsedCount);
    int movie;
    {
        ApiLockScope lock;
        movie = FindGraphRecordUnlocked(g)->Movie;
    }
    EXPECT_EQ(HandleKindMovie, EngineHandleKind(movie));
    EXPECT_EQ(333333, GetGraphMovieFrameTime(g));
    EXPECT_EQ(0, ReleaseGraph(g, 0));
    EXPECT_EQ(0, MovieHandleTable.UsedCount);
    ApiLockScope lock;
    EXPECT_EQ(nullptr, FindMovieRecord(movie)) << "the closed movie's handle is refused";
}

TEST_F(MovieTest, FramesOfEveryClipKindReachTheGraphUntilTheEnd)
{
    ASSERT_TRUE(Start());
    for (const ClipCase &c : Clips) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(MakeClip(c.Kind, c.Name));
        int g = ReadGraphFile(c.Name);
        ASSERT_GT(g, 0);
        DWORD started = timeGetTime();
        ASSERT_EQ(0, StartGraphMovie(g));
        EXPECT_EQ(1, QueryGraphMovieState(g));
        EXPECT_TRUE(ShowsTheFirstColour(g, 10, 10, c.First, c.Second, started, 1000));
        EXPECT_TRUE(DrawUntil(g, [&] { return NearColour(GraphPixel(g, 10, 10), c.Second); }, EventWaitMs))
            << "expected the second colour, got " << std::hex << GraphPixel(g, 10, 10);
        EXPECT_TRUE(PlayToEnd(g, EventWaitMs)) << "the movie did not end";
        EXPECT_TRUE(NearColour(GraphPixel(g, 10, 10), c.Second)) << "the graph keeps the last frame";
        EXPECT_EQ(0, ReleaseGraph(g, 0));
    }
}

TEST_F(MovieTest, SeekAfterTheEndReplaysWithTheSoundRenderer)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "clip.avi"));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    StartGraphMovie(g);
    ASSERT_TRUE(PlayToEnd(g, EventWaitMs));
    // A seek after the end, then a run: hangs unless the stream was stopped at the end.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        DWORD sought = timeGetTime();
        EXPECT_EQ(0, SeekGraphMovie(g, 0));
        EXPECT_EQ(0, GetGraphMovieTimeMs(g)) << "the time right after a seek is its target";
        EXPECT_EQ(0, StartGraphMovie(g));
        EXPECT_TRUE(ShowsTheFirstColour(g, 10, 10, Red, Blue, sought, 1000));
        EXPECT_TRUE(PlayToEnd(g, EventWaitMs));
    }
    EXPECT_EQ(0, ReleaseGraph(g, 0));
}

TEST_F(MovieTest, SeekWhileRunningKeepsRunningAndAPausedMovieStays)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "clip.avi"));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    StartGraphMovie(g);
    DrawUntil(g, [] { return false; }, 300);
    // A seek while running, then a halt: hangs unless the seek stops the stream first.
    EXPECT_EQ(0, SeekGraphMovie(g, 1500));
    EXPECT_EQ(1500, GetGraphMovieTimeMs(g));
    EXPECT_EQ(1, QueryGraphMovieState(g)) << "a seek keeps the run state";
    EXPECT_TRUE(DrawUntil(g, [&] { return NearColour(GraphPixel(g, 10, 10), Blue); }, EventWaitMs));
    EXPECT_EQ(0, HaltGraphMovie(g));
    EXPECT_EQ(0, QueryGraphMovieState(g));
    int t = GetGraphMovieTimeMs(g);
    EXPECT_GE(t, 1500);
    Sleep(300);
    EXPECT_EQ(t, GetGraphMovieTimeMs(g)) << "a halted movie keeps its time";
    // Seeking a paused movie leaves it paused; a frame seek of frame 15 at 30 frames a second.
    EXPECT_EQ(0, SeekGraphMovieFrame(g, 15));
    EXPECT_EQ(500, GetGraphMovieTimeMs(g)) << "frame 15 of 30 a second starts at 500 ms";
    EXPECT_EQ(15, GetGraphMovieFrame(g));
    EXPECT_EQ(0, QueryGraphMovieState(g));
    EXPECT_EQ(0, StartGraphMovie(g));
    EXPECT_TRUE(PlayToEnd(g, EventWaitMs));
    EXPECT_EQ(0, ReleaseGraph(g, 0));
}

TEST_F(MovieTest, FrameImageOfAPausedMovieLeavesItPausedWhereItWas)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "clip.avi"));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    SeekGraphMovie(g, 1400);
    GraphImage *image = GetGraphMovieImage(g);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(64, image->Width);
    EXPECT_TRUE(NearColour(ImagePixel(image, 5, 5), Blue)) << std::hex << ImagePixel(image, 5, 5);
    EXPECT_EQ(0, QueryGraphMovieState(g));
    EXPECT_EQ(1400, GetGraphMovieTimeMs(g));
    // A movie that was playing (an update pending) and is then halted: the forced frame
    // completes that update, and the movie stays paused.
    SeekGraphMovie(g, 0);
    StartGraphMovie(g);
    DrawUntil(g, [] { return false; }, 200);
    HaltGraphMovie(g);
    int t = GetGraphMovieTimeMs(g);
    image = GetGraphMovieImage(g);
    ASSERT_NE(nullptr, image);
    // A frame of the movie no later than the halted time: red in the first second. A busy machine
    // may hold the halt back past the change to blue at 1 s, and the frame last delivered may lag
    // the clock: from there on either frame may be held.
    uint32_t held = ImagePixel(image, 5, 5);
    if (t < 900) EXPECT_TRUE(NearColour(held, Red)) << t;
    else EXPECT_TRUE(NearColour(held, Red) || NearColour(held, Blue)) << t << " " << std::hex << held;
    EXPECT_EQ(t, GetGraphMovieTimeMs(g));
    EXPECT_EQ(0, QueryGraphMovieState(g));
    // At the very end the forced frame meets the end of the stream and still leaves it paused.
    SeekGraphMovie(g, 2000);
    GetGraphMovieImage(g);
    EXPECT_EQ(0, QueryGraphMovieState(g));
    Sleep(200);
    EXPECT_EQ(2000, GetGraphMovieTimeMs(g));
    EXPECT_EQ(0, ReleaseGraph(g, 0));
}

TEST_F(MovieTest, PixelCopyHoldsTheFrameAndIsKeptForOtherGraphs)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipRaw, "clip.avi", 32, 16));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    const uint32_t *copy = (const uint32_t *)GetGraphPixelCopy(g);
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(NearColour(copy[5 * 32 + 7] & 0xFFFFFF, Green)) << std::hex << copy[5 * 32 + 7];
    int plain = CreateEmptyGraph(8, 8);
    ASSERT_GT(plain, 0);
    uint32_t *buffer = (uint32_t *)GetGraphPixelCopy(plain);
    ASSERT_NE(nullptr, buffer);
    buffer[0] = 0x12345678;
    EXPECT_EQ(buffer, GetGraphPixelCopy(plain));
    EXPECT_EQ(0x12345678u, buffer[0]) << "a graph without a movie gets its copy unchanged";
    ReleaseGraph(plain, 0);
    ReleaseGraph(g, 0);
}

TEST_F(MovieTest, VolumeIsClampedIntoTheRendererRange)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "clip.avi"));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    MovieRecord *m = MovieOfGraph(g);
    ASSERT_NE(nullptr, m);
    const struct {
        int Volume;
        long Expected;
    } cases[] = {{12000, 0}, {-5, -10000}, {5000, -5000}, {10000, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(0, SetGraphMovieVolume(c.Volume, g));
        long v = 1;
        ASSERT_TRUE(SUCCEEDED(m->basicAudio->get_Volume(&v)));
        EXPECT_EQ(c.Expected, v) << "volume " << c.Volume;
    }
    ReleaseGraph(g, 0);
}

TEST_F(MovieTest, ReleaseWhileAnUpdateIsPendingEndsCleanly)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "clip.avi"));
    for (int i = 0; i < 3; i++) {
        int g = ReadGraphFile("clip.avi");
        ASSERT_GT(g, 0);
        StartGraphMovie(g);
        MovieRecord *m = MovieOfGraph(g);
        DrawUntil(g, [&] { return m->updatePending == 1; }, EventWaitMs);
        EXPECT_EQ(1, m->updatePending);
        EXPECT_EQ(0, ReleaseGraph(g, 0));
    }
    // The engine's end closes a movie left open: the process then ends normally.
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    StartGraphMovie(g);
    DrawAndPresent(g);
}

TEST_F(MovieTest, TextureGraphsGetTheFrames)
{
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(MakeClip(ClipMjpeg, "clip.avi"));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    StartGraphMovie(g);
    MovieRecord *m = MovieOfGraph(g);
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(DrawUntil(g, [&] { return NearColour(ImagePixel(&m->frameImage, 3, 3), Blue); }, EventWaitMs));
    EXPECT_TRUE(PlayToEnd(g, EventWaitMs));
    ReleaseGraph(g, 0);
}

TEST_F(MovieTest, MovieOptionHalvesTheWidthAndOverlayRequestsFallBack)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipRaw, "clip.avi", 64, 32));
    SetMovieOption(1);
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    int w = 0, h = 0;
    QueryGraphSize(g, &w, &h);
    EXPECT_EQ(32, w);
    EXPECT_EQ(32, h);
    EXPECT_NE(nullptr, GetGraphMovieImage(g)) << "the side-by-side upload takes the frame";
    ReleaseGraph(g, 0);
    SetMovieOption(0);
    g = ReadGraphFileEx("clip.avi", 0, 0, 2);
    ASSERT_GT(g, 0);
    MovieRecord *m = MovieOfGraph(g);
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(2, m->frameMode) << "a 24-bit frame on a 16-bit screen setting";
    EXPECT_EQ(24, m->frameImage.ColorFormat.ColorBitDepth);
    GraphImage *image = GetGraphMovieImage(g);
    ASSERT_NE(nullptr, image);
    EXPECT_TRUE(NearColour(ImagePixel(image, 3, 3), Green));
    EXPECT_TRUE(NearColour(GraphPixel(g, 3, 3), Green)) << "the 24-bit frame is converted into the graph";
    ReleaseGraph(g, 0);
    // An overlay request: without overlay support a mode-2 movie; with it an overlay, or mode 0
    // when the stream refuses a sample on the overlay surface.
    g = ReadGraphFileEx("clip.avi", 0, 0, 1);
    ASSERT_GT(g, 0);
    m = MovieOfGraph(g);
    ASSERT_NE(nullptr, m);
    if (GetOverlayPixelFormat()) EXPECT_TRUE(m->frameMode == 1 || m->frameMode == 0) << m->frameMode;
    else EXPECT_EQ(2, m->frameMode);
    ReleaseGraph(g, 0);
}

TEST_F(MovieTest, PlayMovieFileBlockingReturnsAtTheEnd)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "clip.avi"));
    SelectDrawScreen(-4);
    DWORD start = GetTickCount();
    EXPECT_EQ(0, PlayMovieFileBlocking("clip.avi", 2, 1));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 1500u);
    EXPECT_LT(took, 60000u);
    EXPECT_EQ(-4, QueryDrawScreen()) << "the draw screen is the one selected before";
    EXPECT_EQ(0, MovieHandleTable.UsedCount);
    EXPECT_EQ(0, PlayMovieFileBlocking("missing.avi", 1, 1));
}

TEST_F(MovieTest, RefreshRunsOncePerPresentOrAfter17Ms)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpeg, "clip.avi"));
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    StartGraphMovie(g);
    ASSERT_TRUE(DrawUntil(g, [&] { return MovieOfGraph(g)->timeStamp != -1; }, EventWaitMs));
    MovieRecord *m = MovieOfGraph(g);
    ApiLockScope lock;
    const struct {
        const char *Case;
        int PresentSince;  // a present happened since the last transfer
        int Age;           // ms since the last transfer
        int Refreshes;
    } cases[] = {
        {"same present, 0 ms", 0, 0, 0},
        {"same present, 10 ms", 0, 10, 0},
        {"same present, 18 ms", 0, 18, 1},
        {"a present since, 0 ms", 1, 0, 1},
    };
    for (const auto &c : cases) {
        // The refresh reads the clock itself: a pass the machine held up long enough to move the
        // age across the 17 ms line proves nothing, so it is run again.
        int refreshed = -1;
        for (int attempt = 0; attempt < 200; attempt++) {
            // Attempts held up on a busy machine let the two-second clip run to its end, where
            // nothing refreshes: it is started again from its beginning.
            if (!QueryGraphMovieStateUnlocked(g)) {
                SeekGraphMovieUnlocked(g, 0);
                StartGraphMovieUnlocked(g);
            }
            AbortMovieUpdate(m);
            // A refresh may also hold back the frame it took, whose time has not come (each
            // attempt takes a frame, so attempts the machine held up run the stream ahead).
            m->sampleHeld = 0;
            m->flipStamp = GetFlipCount() - c.PresentSince;
            DWORD before = timeGetTime();
            int32_t stamp = (int32_t)before - c.Age;
            m->timeStamp = stamp;
            EXPECT_EQ(0, RefreshMovieFrame(g, 0));
            DWORD spent = timeGetTime() - before;
            refreshed = m->updatePending == 1 || m->timeStamp != stamp || m->sampleHeld;
            // An attempt that met the end of the clip proves nothing either.
            if (spent < 5 && QueryGraphMovieStateUnlocked(g)) break;
        }
        EXPECT_EQ(c.Refreshes, refreshed) << c.Case;
    }
    ReleaseGraphUnlocked(g, 0);
}

TEST_F(MovieTest, AMovieWhoseGraphCannotBeMadeIsClosed)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpeg, "clip.avi"));
    {
        ApiLockScope lock;
        SetSurface2DLimitForTest(Surface2DTable.UsedCount);
    }
    EXPECT_EQ(-1, ReadGraphFile("clip.avi"));
    {
        ApiLockScope lock;
        SetSurface2DLimitForTest(0);
    }
    EXPECT_EQ(0, MovieHandleTable.UsedCount) << "no graph holds the movie, so it is closed at once";
}

TEST_F(MovieTest, ActivationPausesAndRestartsEveryMovie)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "clip.avi"));
    int playing = ReadGraphFile("clip.avi"), halted = ReadGraphFile("clip.avi");
    ASSERT_GT(playing, 0);
    ASSERT_GT(halted, 0);
    StartGraphMovie(playing);
    HWND window = WndSettings.MainWindow;
    SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(0, QueryGraphMovieState(playing));
    EXPECT_EQ(0, QueryGraphMovieState(halted));
    SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(1, QueryGraphMovieState(playing));
    EXPECT_EQ(1, QueryGraphMovieState(halted)) << "activation also starts a movie the program had halted";
    EXPECT_TRUE(DrawUntil(halted, [&] { return GetGraphMovieTimeMs(halted) > 300; }, EventWaitMs));
    ReleaseGraph(playing, 0);
    ReleaseGraph(halted, 0);
}

// Two movies at once in every screen model: one loops by a seek to its start while it still
// plays near its end, three rounds, each coming back to its first colour; the other is released
// while the first plays on, and the first goes on to its end.
TEST_F(MovieTest, AMovieLoopsWhilePlayingBesideAnotherReleasedMeanwhile)
{
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(ClipMjpegAudio, "loop.avi"));
        ASSERT_TRUE(MakeClip(ClipRaw, "other.avi"));
        int g = ReadGraphFile("loop.avi"), other = ReadGraphFile("other.avi");
        ASSERT_GT(g, 0);
        ASSERT_GT(other, 0);
        ASSERT_EQ(0, StartGraphMovie(g));
        ASSERT_EQ(0, StartGraphMovie(other));
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(round);
            EXPECT_TRUE(DrawUntil(g, [&] { return NearColour(GraphPixel(g, 10, 10), Blue); }, EventWaitMs));
            EXPECT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) >= 1700 || QueryGraphMovieState(g) == 0; },
                                  EventWaitMs));
            // A busy machine can hold one draw past the last 0.3 s: the movie has then ended and
            // is started again from its start.
            bool playing = QueryGraphMovieState(g) == 1;
            EXPECT_EQ(0, SeekGraphMovie(g, 0));
            if (playing) {
                EXPECT_EQ(1, QueryGraphMovieState(g)) << "a seek keeps a playing movie playing";
            } else {
                EXPECT_EQ(0, StartGraphMovie(g));
            }
            EXPECT_LT(GetGraphMovieTimeMs(g), 500);
            // A busy machine can bring the first frame from the start after the red second, which
            // is then passed over: the picture is red, or the time has left the red second.
            EXPECT_TRUE(DrawUntil(g, [&] { return NearColour(GraphPixel(g, 10, 10), Red) || GetGraphMovieTimeMs(g) >= 1000; },
                                  EventWaitMs));
            if (round == 1) {
                DrawAndPresent(other);
                EXPECT_EQ(0, ReleaseWithinLimit(other));
                EXPECT_EQ(1, MovieHandleTable.UsedCount);
            }
        }
        EXPECT_TRUE(PlayToEnd(g, EventWaitMs));
        EXPECT_EQ(2000, GetGraphMovieTimeMs(g));
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        EXPECT_EQ(0, MovieHandleTable.UsedCount);
        Stop();
    }
}

// A clip whose sound lasts only its first 0.3 s, seeked to its edges (start, exact end, past
// either end, by time and by frame) paused and playing in every screen model: a paused movie's
// picture is the first or last colour and its time the edge; each movie is then seeked again
// and released at once.
TEST_F(MovieTest, SeeksToTheEdgesOfAClipWithSoundOnlyAtItsStartThenReleaseAtOnce)
{
    struct Case {
        int ByFrame, Value, AtEnd;
    };
    const Case cases[] = {{0, 0, 0},        {0, -1, 0},      {0, 2000, 1}, {0, INT_MAX, 1},
                          {1, 60, 1},       {1, INT_MAX, 1}, {1, -1, 0},   {1, INT_MIN, 0}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClipWith("-f lavfi -i color=c=red:s=64x48:r=30:d=1 -f lavfi -i color=c=blue:s=64x48:r=30:d=1 "
                                 "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.3 "
                                 "-filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2:a "
                                 "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le -f avi",
                                 "short.avi"));
        for (int playing = 0; playing < 2; playing++) {
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << (playing ? "playing " : "paused ") << (c.ByFrame ? "frame " : "ms ")
                                                << c.Value);
                int g = ReadGraphFile("short.avi");
                ASSERT_GT(g, 0);
                if (playing) {
                    ASSERT_EQ(0, StartGraphMovie(g));
                }
                ASSERT_EQ(0, c.ByFrame ? SeekGraphMovieFrame(g, c.Value) : SeekGraphMovie(g, c.Value));
                if (!playing) {
                    GraphImage *image = GrabWithinLimit(g);
                    ASSERT_NE(nullptr, image);
                    EXPECT_TRUE(NearColour(ImagePixel(image, 5, 5), c.AtEnd ? Blue : Red));
                    EXPECT_EQ(c.AtEnd ? 2000 : 0, GetGraphMovieTimeMs(g));
                    EXPECT_NE(nullptr, GetGraphPixelCopy(g));
                    EXPECT_EQ(0, QueryGraphMovieState(g));
                } else {
                    DrawAndPresent(g);
                    int t = GetGraphMovieTimeMs(g);
                    EXPECT_TRUE(t >= 0 && t <= 2000) << t;
                }
                EXPECT_EQ(0, SeekGraphMovie(g, 1000));
                EXPECT_EQ(0, ReleaseWithinLimit(g));
                EXPECT_EQ(0, MovieHandleTable.UsedCount);
            }
        }
        Stop();
    }
}
