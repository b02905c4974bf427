// The ends of movies, in every screen model, on clips whose frames carry their number: a movie
// ends at its length in every format the platform plays (also MP4, whose last pictures start
// past it), an ended movie stays ended when the window loses and regains the focus, a seek to or
// past the end of a playing movie shows the last frame, the frame number stops at the last frame,
// and a halted movie shows the frame of the time it keeps. Last, random sequences of the public
// calls on a short clip of each format, checked after every step against a small model of the
// state, the time and the picture.
#include "win_movie_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "support/engine_internal.h"
#include "core/window_state.h"
#include "movie/graph_movies.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
// A clip of frames at 30 a second that carry their number in their colour (see FrameOfColour).
struct NumberedClip {
    const char *Name;
    const char *Codec;  // ffmpeg's output options
    int Sound;          // a sound track beside the pictures
    int Mpeg1;          // needs the MPEG-1 plugins; the splitter lands a frame off and ends early
    int Width, Height;
    // Frames a picture may carry past the frame of its time: Wine's MP4 reader times its pictures
    // two frames late, so the frame shown at a time is up to two after the time's.
    int PictureLead;
};

const NumberedClip AviClip = {"mjpeg.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -f avi", 0, 0, 64, 48};
const NumberedClip AviSoundClip = {"mjpeg_snd.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le -f avi", 1, 0,
                                   64, 48};
const NumberedClip Mp4Clip = {"h264.mp4", "-c:v libx264 -crf 12 -pix_fmt yuv420p -an -f mp4", 0, 0, 64, 48, 2};
const NumberedClip Mp4SoundClip = {"h264_snd.mp4", "-c:v libx264 -crf 12 -pix_fmt yuv420p -c:a aac -f mp4", 1, 0, 64, 48, 2};
const NumberedClip Mpeg1Clip = {"mpeg1.mpg", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", 1, 1, 64, 48};
const NumberedClip MovClip = {"mjpeg.mov", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -an -f mov", 0, 0, 64, 48};
const NumberedClip OgvClip = {"theora.ogv", "-c:v libtheora -q:v 10 -an -f ogg", 0, 0, 64, 48};
const NumberedClip WebmClip = {"vp8.webm", "-c:v libvpx -crf 4 -b:v 2M -an -f webm", 0, 0, 64, 48};

// The frames two pictures of a playing movie may lie apart: the frame shown by a draw is taken for
// the time the draw read, and the sound's clock moves by its own steps.
const int FramesApart = 2;
const int FramesPerSecond = 30;
}  // namespace

class MovieEndTest : public MovieTest {
protected:
    // Makes a clip of `seconds` seconds in the test's directory.
    bool MakeNumbered(const NumberedClip &clip, int seconds)
    {
        char args[512];
        snprintf(args, sizeof(args),
                 "-f lavfi -i color=c=black:s=%dx%d:r=30:d=%d %s"
                 "-vf 'format=rgb24,geq=r=16+32*mod(N\\,8):g=16+32*mod(floor(N/8)\\,8):b=16+32*floor(N/64)' %s",
                 clip.Width, clip.Height, seconds,
                 clip.Sound ? (std::string("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=") +
                               std::to_string(seconds) + " -map 0:v -map 1:a ")
                                  .c_str()
                            : "",
                 clip.Codec);
        return MakeClipWith(args, clip.Name);
    }
    // The movie's length in ms as the bare stream gives it, and the last frame in it: the last
    // whose first half lies within the length (frame n starts at n / 30 s and lasts 1 / 30 s).
    int LengthMs(const NumberedClip &clip) { return ClipLengthMs(clip.Name); }
    static int LastFrame(int lengthMs) { return (int)(((int64_t)lengthMs * FramesPerSecond - 501) / 1000); }
    // Makes a clip of `seconds` seconds and gives its movie's length in ms as the bare stream gives
    // it; 0 when the platform cannot play the clip here (the reason printed), or when it could not
    // be made or measured (a failure).
    int MakeAndMeasure(const NumberedClip &clip, int seconds)
    {
        std::string why = Unplayable(clip);
        if (!why.empty()) {
            printf("%s skipped: %s\n", clip.Name, why.c_str());
            return 0;
        }
        if (!MakeNumbered(clip, seconds)) {
            ADD_FAILURE() << clip.Name << " could not be made";
            return 0;
        }
        int length = LengthMs(clip);
        if (length <= 0) ADD_FAILURE() << clip.Name << " gives no length";
        return length > 0 ? length : 0;
    }
    // Skips a clip the platform cannot play here (the MPEG-1 plugins missing); "" when it plays.
    static std::string Unplayable(const NumberedClip &clip)
    {
        const char *missing = clip.Mpeg1 ? MissingMpeg1Plugin() : NULL;
        return missing ? std::string("the GStreamer plugin ") + missing + " is missing" : "";
    }
};

namespace {
// The frame the graph's picture carries.
int Shown(int graph) { return FrameOfColour(GraphPixel(graph, 5, 5)); }

// Plays a movie by draws every 30 ms until it ends (bounded by EventWaitMs of real time, far
// beyond what the clip takes on a busy machine); whether it ended.
bool PlayByDraws(int graph)
{
    return DrawUntil(graph, [&] {
        Sleep(25);
        return QueryGraphMovieState(graph) == 0;
    }, EventWaitMs);
}

DWORD WINAPI PlayBlockingThread(void *name) { return (DWORD)PlayMovieFileBlocking((const char *)name, 1, 1); }

// PlayMovieFileBlocking(name, 1, 1) on a thread of its own: whether it returned within the limit.
// One that does not return leaves the engine lock taken: the test program then ends, failed.
bool PlayBlockingReturns(const char *name)
{
    HANDLE thread = CreateThread(NULL, 0, PlayBlockingThread, (void *)name, 0, NULL);
    if (!thread) return false;
    if (WaitForSingleObject(thread, EventWaitMs) != WAIT_OBJECT_0) {
        fprintf(stderr, "PlayMovieFileBlocking(%s) did not return within %lu ms\n", name, (unsigned long)EventWaitMs);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
    return true;
}
}  // namespace

// Played to its end by a draw loop, every format the README lists (MP4 with and without sound
// among them, whose last pictures start past the length) ends in every screen model: the state 0,
// the time the length the bare stream gives, the frame number the last frame that starts within
// it, the picture the file's last frame; and PlayMovieFileBlocking returns.
TEST_F(MovieEndTest, EveryFormatEndsAtItsLengthWithItsLastFrame)
{
    const NumberedClip clips[] = {Mp4Clip, Mp4SoundClip, AviClip, WebmClip};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const NumberedClip &clip : clips) {
            SCOPED_TRACE(clip.Name);
            int length = MakeAndMeasure(clip, 2);
            if (length <= 0) continue;
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            ASSERT_EQ(0, StartGraphMovie(g));
            EXPECT_TRUE(PlayByDraws(g)) << "the movie did not end; its time reads " << GetGraphMovieTimeMs(g);
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(LastFrame(length), GetGraphMovieFrame(g));
            // The picture is the file's last frame (Wine's MP4 reader stamps its pictures two
            // frames later than the end it reports, so there that frame starts past the length).
            EXPECT_EQ(2 * FramesPerSecond - 1, Shown(g));
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            EXPECT_TRUE(PlayBlockingReturns(clip.Name));
            EXPECT_EQ(0, MovieHandleTable.UsedCount);
        }
        Stop();
    }
}

namespace {
// Another top-level window of the program takes the focus and gives it back to the main window, as
// the system does when the user clicks elsewhere and comes back.
void LoseAndRegainTheFocus()
{
    HWND main = WndSettings.MainWindow;
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, NULL, NULL, NULL, NULL);
    SetForegroundWindow(other);
    SetActiveWindow(other);
    for (int i = 0; i < 5; i++) ProcessMessage();
    SetForegroundWindow(main);
    SetActiveWindow(main);
    DestroyWindow(other);
    for (int i = 0; i < 5; i++) ProcessMessage();
}

void ActivationMessages()
{
    SendMessageA(WndSettings.MainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageA(WndSettings.MainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
}
}  // namespace

// A movie played to its end stays ended when the window loses the focus and gets it back (by
// another window, or by the activation messages alone): the state 0, the time its length, the
// last frame shown, also after draws. A halted movie beside it runs again on the activation, and
// the program's own start of the ended movie plays it again from its start.
TEST_F(MovieEndTest, AnEndedMovieStaysEndedWhenTheWindowIsActivatedAgain)
{
    struct Case {
        const NumberedClip *Clip;
        void (*Refocus)();
        const char *How;
    };
    const Case cases[] = {{&AviSoundClip, LoseAndRegainTheFocus, "another window took the focus"},
                          {&Mpeg1Clip, ActivationMessages, "WM_ACTIVATE inactive, then active"}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.Clip->Name << ", " << c.How);
            int length = MakeAndMeasure(*c.Clip, 2);
            if (length <= 0) continue;
            int g = ReadGraphFile(c.Clip->Name), halted = ReadGraphFile(c.Clip->Name);
            ASSERT_GT(g, 0);
            ASSERT_GT(halted, 0);
            ASSERT_EQ(0, SeekGraphMovie(halted, 500));
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_TRUE(PlayByDraws(g));
            ASSERT_EQ(length, GetGraphMovieTimeMs(g));
            int last = Shown(g);
            ASSERT_GE(last, 0);
            c.Refocus();
            EXPECT_EQ(0, QueryGraphMovieState(g)) << "the ended movie runs again";
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(1, QueryGraphMovieState(halted)) << "activation starts a halted movie";
            for (int i = 0; i < 10; i++) {
                Sleep(20);
                DrawAndPresent(g);
            }
            EXPECT_EQ(0, QueryGraphMovieState(g));
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(LastFrame(length), GetGraphMovieFrame(g));
            EXPECT_EQ(last, Shown(g)) << "the last frame stays";
            // The program's own start plays it again from its start.
            DWORD before = timeGetTime();
            ASSERT_EQ(0, StartGraphMovie(g));
            EXPECT_EQ(1, QueryGraphMovieState(g));
            EXPECT_LE(GetGraphMovieTimeMs(g), (int)(timeGetTime() - before) + 20);
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            EXPECT_EQ(0, ReleaseWithinLimit(halted));
        }
        Stop();
    }
}

// A seek to or past the end of a playing movie (by time and by frame) ends it at once with its
// last frame shown: the state 0, the time its length, the frame number and the picture the last
// frame, and so they stay over later draws.
TEST_F(MovieEndTest, ASeekToOrPastTheEndOfAPlayingMovieShowsTheLastFrame)
{
    struct Seek {
        int ByFrame, Value;  // Value -1: the length itself (ms) or the frame count (frames)
    };
    const Seek seeks[] = {{0, 99999}, {0, -1}, {1, -1}, {1, 200}};
    const NumberedClip clips[] = {AviClip, AviSoundClip};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const NumberedClip &clip : clips) {
            SCOPED_TRACE(clip.Name);
            int length = MakeAndMeasure(clip, 3);
            if (length <= 0) continue;
            int last = LastFrame(length);
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            for (const Seek &seek : seeks) {
                int value = seek.Value >= 0 ? seek.Value : seek.ByFrame ? last + 1 : length;
                SCOPED_TRACE(testing::Message() << (seek.ByFrame ? "frame " : "ms ") << value);
                ASSERT_EQ(0, SeekGraphMovie(g, 0));
                ASSERT_EQ(0, StartGraphMovie(g));
                ASSERT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) >= 1000; }, EventWaitMs));
                ASSERT_EQ(0, seek.ByFrame ? SeekGraphMovieFrame(g, value) : SeekGraphMovie(g, value));
                EXPECT_EQ(0, QueryGraphMovieState(g));
                EXPECT_EQ(length, GetGraphMovieTimeMs(g));
                EXPECT_EQ(last, GetGraphMovieFrame(g));
                EXPECT_NEAR(last, Shown(g), clip.Mpeg1 ? 1 : 0) << "the picture is the last frame";
                for (int i = 0; i < 5; i++) DrawAndPresent(g);
                EXPECT_NEAR(last, Shown(g), clip.Mpeg1 ? 1 : 0);
                EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            }
            EXPECT_EQ(0, ReleaseWithinLimit(g));
        }
        Stop();
    }
}

// Calls into a movie's streams held at a gate (a stand-in for Wine's graphs that now and then never
// come back on a busy machine, with a short hang guard), each call of a public call in turn, on
// numbered clips whose pictures tell their frame from outside the engine. One test a clip or a
// place, so that each fits the test's limit on a busy machine.
class MovieHangTest : public MovieEndTest {
protected:
    // A case: a graph of the clip just opened, its volume set to 3000, made ready by prepare(g);
    // then call(g), with `held` calls into the streams held from the call-th on. Each case that
    // reached the held calls is checked by check(g, result). In every screen model, for call = 0,
    // 1, ... until the call makes fewer calls; at least `least` cases each.
    struct Clip {
        int Length, Last;  // the movie's length in ms, its last frame
        int Call;          // the first call held
    };
    template <typename Prepare, typename Call, typename Check>
    void EachCallHeld(const NumberedClip &clip, int held, int least, Prepare prepare, Call call, Check check);
    void SeekPastTheEndHeld(const NumberedClip &clip, int held);
    void PausedPictureHeld(int target);
};

namespace {
// The volume the sound renderer of a graph's movie has, or 1 when it tells none.
long RendererVolume(int graph)
{
    MovieRecord *m = MovieOfGraph(graph);
    long volume = 1;
    if (!m || !m->basicAudio || FAILED(m->basicAudio->get_Volume(&volume))) return 1;
    return volume;
}

const int SetVolume = 3000, SetVolumeAsRendererVolume = 3000 - 10000;
}  // namespace

template <typename Prepare, typename Call, typename Check>
void MovieHangTest::EachCallHeld(const NumberedClip &clip, int held, int least, Prepare prepare, Call call, Check check)
{
    std::string why = Unplayable(clip);
    if (!why.empty()) GTEST_SKIP() << clip.Name << ": " << why;
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        Clip c = {MakeAndMeasure(clip, 3), 0, 0};
        ASSERT_GT(c.Length, 0);
        c.Last = LastFrame(c.Length);
        HeldGates gates;
        int cases = 0;
        for (;; c.Call++) {
            SCOPED_TRACE(testing::Message() << "calls from " << c.Call << " on held: " << held);
            ASSERT_LT(c.Call, 100) << "the call makes no end of calls";
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            ASSERT_EQ(0, SetGraphMovieVolume(SetVolume, g));
            prepare(g, c);
            if (HasFatalFailure()) return;
            SetMovieCallGateForTest(gates.Add(), 200, held, c.Call);
            int result = call(g, c);
            int reached = MovieCallsBeforeGateForTest() == 0;
            SetMovieCallGateForTest(NULL, 0, 0);
            if (reached) {
                cases++;
                check(g, result, c);
                if (HasFatalFailure()) return;
            }
            EXPECT_EQ(0, ReleaseWithinLimit(g));
            EXPECT_EQ(0, MovieHandleTable.UsedCount);
            if (!reached) break;
        }
        EXPECT_GE(cases, least) << "the call made fewer calls than it does";
        Stop();
    }
}

// A stream that stops answering at one of the calls a seek to or past the end of a playing movie
// makes into it is built again, and the movie still ends showing its last frame, with the volume
// the program set: by time (to the length, or past it) on a movie just started, by frame on one
// that shows an early frame.
// MPEG-1 as well, whose run-up to the last picture starts further back (sought past its length
// in whole ms, which falls short of an MPEG-1 movie's own). With two calls held in a row (the
// stream stops answering again while it is built again, at the build or in the run-up), the movie
// either ends showing its last frame or is given up like a closed one, and is never left
// answering with a picture that is not the last frame.
void MovieHangTest::SeekPastTheEndHeld(const NumberedClip &clip, int held)
{
    EachCallHeld(clip, held, 8,
        [&](int g, const Clip &c) {
            ASSERT_EQ(0, StartGraphMovie(g));
            if (c.Call % 2) {
                ASSERT_TRUE(DrawUntil(g, [&] { return Shown(g) >= 0 && Shown(g) < c.Last - 10; }, EventWaitMs));
            }
        },
        [&](int g, const Clip &c) {
            if (c.Call % 2) return SeekGraphMovieFrame(g, c.Last + 1 + c.Call);
            return SeekGraphMovie(g, clip.Mpeg1 || c.Call % 4 ? c.Length + 1000 : c.Length);
        },
        [&](int g, int result, const Clip &c) {
            if (held > 1 && result != 0) {
                EXPECT_EQ(-1, result);
                EXPECT_EQ(-1, QueryGraphMovieState(g));
                EXPECT_EQ(-1, GetGraphMovieTimeMs(g));
                EXPECT_EQ(-1, SeekGraphMovie(g, 0));
                EXPECT_EQ(nullptr, GetGraphMovieImage(g));
                return;
            }
            EXPECT_EQ(0, result);
            EXPECT_EQ(0, QueryGraphMovieState(g));
            EXPECT_EQ(c.Length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(c.Last, GetGraphMovieFrame(g));
            EXPECT_EQ(c.Last, Shown(g)) << "the movie answers, and its picture is not the last frame";
            DrawAndPresent(g);
            EXPECT_EQ(c.Last, Shown(g)) << "drawn";
            GraphImage *image = GrabWithinLimit(g);
            ASSERT_NE(nullptr, image);
            EXPECT_EQ(c.Last, FrameOfColour(ImagePixel(image, 5, 5)));
            if (clip.Sound) {
                EXPECT_EQ(SetVolumeAsRendererVolume, RendererVolume(g));
            }
        });
}

TEST_F(MovieHangTest, ASeekPastTheEndShowsTheLastFrameWhereTheStreamStopsAnsweringAvi) { SeekPastTheEndHeld(AviClip, 1); }

TEST_F(MovieHangTest, ASeekPastTheEndShowsTheLastFrameWhereTheStreamStopsAnsweringAviWithSound)
{
    SeekPastTheEndHeld(AviSoundClip, 1);
}

TEST_F(MovieHangTest, ASeekPastTheEndShowsTheLastFrameWhereTheStreamStopsAnsweringMpeg1)
{
    SeekPastTheEndHeld(Mpeg1Clip, 1);
}

TEST_F(MovieHangTest, ASeekPastTheEndWhereTheRebuildStopsAnsweringTooEndsOrGivesUpAvi) { SeekPastTheEndHeld(AviClip, 2); }

TEST_F(MovieHangTest, ASeekPastTheEndWhereTheRebuildStopsAnsweringTooEndsOrGivesUpAviWithSound)
{
    SeekPastTheEndHeld(AviSoundClip, 2);
}

// A stream that stops answering at any one call of a paused movie's picture (each call held in
// turn: the run-up to the frame, the seek back to the time once the frame is taken) is built
// again, and the picture is the frame of the movie's time: in the middle of a movie, and past its
// end (a movie moved there while halted shows its last frame). The movie answers on, at its time,
// with the volume the program set.
void MovieHangTest::PausedPictureHeld(int target)
{
    int ms = 0;
    EachCallHeld(AviSoundClip, 1, 8,
        [&](int g, const Clip &c) {
            // An earlier frame shown first: a picture left from before the call shows.
            ASSERT_EQ(0, SeekGraphMovieFrame(g, 10));
            GraphImage *image = GrabWithinLimit(g);
            ASSERT_NE(nullptr, image);
            ASSERT_EQ(10, FrameOfColour(ImagePixel(image, 5, 5)));
            ASSERT_EQ(0, SeekGraphMovieFrame(g, target < 0 ? c.Last + 3 : target));
            ms = GetGraphMovieTimeMs(g);
        },
        [&](int g, const Clip &) { return GrabWithinLimit(g) ? 0 : -1; },
        [&](int g, int result, const Clip &c) {
            int frame = target >= 0 && target < c.Last ? target : c.Last;
            GraphImage *image = GetGraphMovieImage(g);
            ASSERT_EQ(0, result);
            ASSERT_NE(nullptr, image);
            EXPECT_EQ(frame, FrameOfColour(ImagePixel(image, 5, 5))) << "the picture is not the time's";
            EXPECT_EQ(0, QueryGraphMovieState(g)) << "the movie no longer answers";
            EXPECT_EQ(ms, GetGraphMovieTimeMs(g));
            EXPECT_EQ(frame, GetGraphMovieFrame(g));
            DrawAndPresent(g);
            EXPECT_EQ(frame, Shown(g));
            EXPECT_EQ(SetVolumeAsRendererVolume, RendererVolume(g));
        });
}

TEST_F(MovieHangTest, APausedPictureShowsTheFrameOfItsTimeWhereTheStreamStopsAnswering) { PausedPictureHeld(45); }

TEST_F(MovieHangTest, APausedPicturePastTheEndShowsTheLastFrameWhereTheStreamStopsAnswering) { PausedPictureHeld(-1); }

// A stream that stops answering at any one call of a halt of a playing movie (each call held in
// turn) is built again: the halted movie shows the frame of the time it keeps, answers on at that
// time, and keeps the volume the program set; started again, it plays on to its last frame.
TEST_F(MovieHangTest, AHaltShowsTheFrameOfItsTimeWhereTheStreamStopsAnswering)
{
    EachCallHeld(AviSoundClip, 1, 2,
        [&](int g, const Clip &c) {
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_TRUE(DrawUntil(g, [&] { return Shown(g) >= 0 && Shown(g) < c.Last - 30; }, EventWaitMs));
        },
        [&](int g, const Clip &) { return HaltGraphMovie(g); },
        [&](int g, int result, const Clip &c) {
            EXPECT_EQ(0, result);
            EXPECT_EQ(0, QueryGraphMovieState(g)) << "the movie no longer answers";
            int frame = GetGraphMovieFrame(g), ms = GetGraphMovieTimeMs(g);
            EXPECT_LT(frame, c.Last);
            DrawAndPresent(g);
            EXPECT_EQ(frame, Shown(g)) << "halted at " << ms << " ms";
            GraphImage *image = GrabWithinLimit(g);
            ASSERT_NE(nullptr, image);
            EXPECT_EQ(frame, FrameOfColour(ImagePixel(image, 5, 5)));
            EXPECT_EQ(ms, GetGraphMovieTimeMs(g));
            EXPECT_EQ(SetVolumeAsRendererVolume, RendererVolume(g));
            EXPECT_EQ(0, StartGraphMovie(g));
            EXPECT_TRUE(PlayByDraws(g));
            EXPECT_EQ(c.Last, Shown(g));
        });
}

// A movie moved into its last moments while halted and started there ends showing its last frame,
// also where no frame comes before the stream's end (Wine's MPEG-1 splitter lands such a seek past
// the end it reports): the state 0, the time its length, the picture the last frame.
TEST_F(MovieEndTest, AMovieStartedInItsLastMomentsEndsShowingItsLastFrame)
{
    const NumberedClip clips[] = {Mpeg1Clip, AviClip, Mp4Clip};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const NumberedClip &clip : clips) {
            SCOPED_TRACE(clip.Name);
            int length = MakeAndMeasure(clip, 2);
            if (length <= 0) continue;
            int last = LastFrame(length);
            for (int back : {24, 2}) {
                SCOPED_TRACE(testing::Message() << "started " << back << " frames before the last");
                // A new graph each time: no picture of an earlier play.
                int g = ReadGraphFile(clip.Name);
                ASSERT_GT(g, 0);
                ASSERT_EQ(0, SeekGraphMovieFrame(g, last - back));
                ASSERT_EQ(0, StartGraphMovie(g));
                EXPECT_TRUE(PlayByDraws(g));
                EXPECT_EQ(length, GetGraphMovieTimeMs(g));
                EXPECT_EQ(last, GetGraphMovieFrame(g));
                // Wine's MPEG-1 splitter lands a frame off, and the MP4 reader's last pictures
                // start past the length.
                int shown = Shown(g);
                EXPECT_LE(last - (clip.Mpeg1 ? 1 : 0), shown);
                EXPECT_GE(last + (clip.Mpeg1 ? 1 : 0) + clip.PictureLead, shown);
                EXPECT_EQ(0, ReleaseWithinLimit(g));
            }
        }
        Stop();
    }
}

// An MPEG-1 movie with sound (3 s in the file; Wine's splitter ends the stream at 2.43 s, a
// fraction of a ms into picture 73), started from 467 ms and moved past its end while playing
// (by ms, and by frame), ends on its last frame: the run-up to its end picture meets a stretch of
// pictures the splitter stamps a frame early (two pictures stamped alike), where the sliver that
// closes the stream holds picture 74 and the picture stamped as the last frame is 73. In every
// screen model.
TEST_F(MovieEndTest, AnMpeg1MovieMovedPastItsEndShowsItsLastFrame)
{
    std::string why = Unplayable(Mpeg1Clip);
    if (!why.empty()) GTEST_SKIP() << why;
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeNumbered(Mpeg1Clip, 3));
        for (int byFrame = 0; byFrame < 2; byFrame++) {
            SCOPED_TRACE(byFrame ? "a frame seek to 200" : "a seek to 99999 ms");
            int g = ReadGraphFile(Mpeg1Clip.Name);
            ASSERT_GT(g, 0);
            int length = (int)(MovieLength(MovieOfGraph(g)) / 10000), last = LastFrame(length);
            ASSERT_LT(last, 3 * FramesPerSecond);
            ASSERT_EQ(0, SeekGraphMovie(g, 467));
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) >= 1800; }, EventWaitMs));
            ASSERT_EQ(0, byFrame ? SeekGraphMovieFrame(g, 200) : SeekGraphMovie(g, 99999));
            EXPECT_EQ(0, QueryGraphMovieState(g));
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(last, GetGraphMovieFrame(g));
            int shown = Shown(g);
            printf("%s, %s: %d ms long, last frame %d, picture %d\n", model.Name, byFrame ? "frame seek" : "ms seek",
                   length, last, shown);
            EXPECT_EQ(last, shown) << "the picture at the end is not the last frame";
            EXPECT_EQ(0, ReleaseWithinLimit(g));
        }
        Stop();
    }
}

// A movie with sound played to its end by draws, from its start, from 467 ms and from 1,000 ms,
// shows its last frame: the last frame of the file that the bare stream's length holds (Wine's
// MPEG-1 splitter ends a 3 s stream at 2.43 s, a fraction of a ms into the picture after its last
// frame, and after some seeks that sliver holds a picture two frames past it). The time reads the
// length, the frame number the last frame, and the picture stays over later draws. A test a clip
// (MPEG-1, and an MJPEG AVI whose end is exact), each in every screen model.
class MoviePlayedToItsEndTest : public MovieEndTest {
protected:
    void ShowsTheLastFrameFromEveryStart(const NumberedClip &clip);
};

void MoviePlayedToItsEndTest::ShowsTheLastFrameFromEveryStart(const NumberedClip &clip)
{
    std::string why = Unplayable(clip);
    if (!why.empty()) GTEST_SKIP() << clip.Name << ": " << why;
    const int seconds = 3, fileFrames = seconds * FramesPerSecond;
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeNumbered(clip, seconds));
        int length = LengthMs(clip), last = LastFrame(length);
        ASSERT_GT(length, 0);
        ASSERT_LT(last, fileFrames) << "the length holds more frames than the file";
        for (int from : {0, 467, 1000}) {
            SCOPED_TRACE(testing::Message() << "started from " << from << " ms");
            // A new graph each time: no picture of an earlier play.
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            ASSERT_EQ(0, SeekGraphMovie(g, from));
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_TRUE(PlayByDraws(g)) << "the movie did not end; its time reads " << GetGraphMovieTimeMs(g);
            int shown = Shown(g);
            printf("%s, %s from %d ms: %d ms long, last frame %d, picture %d\n", model.Name, clip.Name, from, length,
                   last, shown);
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(last, GetGraphMovieFrame(g));
            EXPECT_EQ(last, shown) << "the picture of the ended movie";
            for (int i = 0; i < 5; i++) DrawAndPresent(g);
            EXPECT_EQ(last, Shown(g)) << "after draws";
            EXPECT_EQ(0, ReleaseWithinLimit(g));
        }
        Stop();
    }
}

TEST_F(MoviePlayedToItsEndTest, ShowsTheLastFrameFromEveryStartMpeg1) { ShowsTheLastFrameFromEveryStart(Mpeg1Clip); }
TEST_F(MoviePlayedToItsEndTest, ShowsTheLastFrameFromEveryStartAvi) { ShowsTheLastFrameFromEveryStart(AviSoundClip); }

// The frame number at the end, by playing there and by frame seeks to the frame count and past
// it, is the last frame, which the picture shows (a 2 s and a 3 s clip of each container); and a
// playing movie halted shows the frame of the time it keeps, before any frame query. A test a
// container, as one for all four runs near the window tests' limit on a busy machine.
class MovieFrameNumberTest : public MovieEndTest {
protected:
    void StopsAtTheLastFrame(const NumberedClip &clip);
};

void MovieFrameNumberTest::StopsAtTheLastFrame(const NumberedClip &clip)
{
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        {
            for (int seconds : {2, 3}) {
                SCOPED_TRACE(testing::Message() << clip.Name << ", " << seconds << " s");
                int length = MakeAndMeasure(clip, seconds);
                if (length <= 0) continue;
                int last = LastFrame(length);
                int g = ReadGraphFile(clip.Name);
                ASSERT_GT(g, 0);
                // Halted while playing, at two times: the picture is the frame of the time read.
                ASSERT_EQ(0, StartGraphMovie(g));
                for (int at : {400, 1300}) {
                    ASSERT_TRUE(DrawUntil(g, [&] {
                        Sleep(25);
                        return GetGraphMovieTimeMs(g) >= at;
                    }, EventWaitMs));
                    ASSERT_EQ(0, HaltGraphMovie(g));
                    int frame = GetGraphMovieFrame(g), t = GetGraphMovieTimeMs(g);
                    // WebM stamps its frames in whole ms, up to half a ms off the 1/30 s grid the
                    // frame number counts by; the picture is still the frame of the number.
                    EXPECT_EQ(frame, Shown(g)) << "halted at " << t << " ms";
                    int shown = Shown(g);
                    DrawAndPresent(g);
                    EXPECT_EQ(shown, Shown(g));
                    ASSERT_EQ(0, StartGraphMovie(g));
                }
                ASSERT_TRUE(PlayByDraws(g));
                EXPECT_EQ(last, GetGraphMovieFrame(g)) << "at the end";
                EXPECT_EQ(last, Shown(g));
                for (int frame : {last + 1, last + 21}) {
                    SCOPED_TRACE(testing::Message() << "frame seek to " << frame);
                    ASSERT_EQ(0, SeekGraphMovieFrame(g, frame));
                    EXPECT_EQ(last, GetGraphMovieFrame(g));
                    ASSERT_NE(nullptr, GrabWithinLimit(g));
                    EXPECT_EQ(last, Shown(g));
                    EXPECT_EQ(length, GetGraphMovieTimeMs(g));
                }
                EXPECT_EQ(0, ReleaseWithinLimit(g));
            }
        }
        Stop();
    }
}

TEST_F(MovieFrameNumberTest, StopsAtTheLastFrameAndAHaltShowsTheFrameOfItsTimeAvi) { StopsAtTheLastFrame(AviClip); }
TEST_F(MovieFrameNumberTest, StopsAtTheLastFrameAndAHaltShowsTheFrameOfItsTimeMov) { StopsAtTheLastFrame(MovClip); }
TEST_F(MovieFrameNumberTest, StopsAtTheLastFrameAndAHaltShowsTheFrameOfItsTimeOgv) { StopsAtTheLastFrame(OgvClip); }
TEST_F(MovieFrameNumberTest, StopsAtTheLastFrameAndAHaltShowsTheFrameOfItsTimeWebm) { StopsAtTheLastFrame(WebmClip); }

namespace {
// The generator of the random sequences (xorshift32): a seed gives the same sequence everywhere.
struct SequenceRandom {
    uint32_t State;
    uint32_t Next()
    {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
    int Below(int n) { return (int)(Next() % (uint32_t)n); }
};

// The seed of the sequences: KZ_MOVIE_SEQUENCE_SEED when set (to replay a printed one), else the
// test's own.
uint32_t SequenceSeed(uint32_t fixed)
{
    char text[32];
    DWORD n = GetEnvironmentVariableA("KZ_MOVIE_SEQUENCE_SEED", text, sizeof(text));
    if (n > 0 && n < sizeof(text)) return (uint32_t)strtoul(text, NULL, 10);
    return fixed;
}

enum SequenceStep {
    StepStart, StepHalt, StepSeekMs, StepSeekFrame, StepDraw, StepGrab, StepPlayToEnd, StepRestart, StepRefocus,
    StepRelease, StepKinds
};
const char *const StepNames[] = {"start", "halt", "seek ms", "seek frame", "draw", "grab", "play to end",
                                 "restart", "refocus", "release"};
const int StepsPerRun = 14;

// What the state, the time and the picture of the movie must be.
struct MovieModel {
    int Playing;  // 1 playing (or ended on its own since), 0 halted or at its end
    int Ended;    // at its end: time its length, last frame
    int TimeMs;   // the time while not playing; the least it can read while playing
    int Picture;  // the frame the graph shows; -1 not known (a new graph)
    int Stale;    // a picture from before a start or a move of a playing movie, which the draws
                  // may show until the first frame from there comes; -1 none
};
}  // namespace

// Each clip runs the sequences of every fixed seed, a test each (among them seeds that found
// faults: 424242 a WebM frame seek showing the frame before, 8675309 an MPEG-1 video stream's
// frame number past its last frame).
class MovieSequenceTest : public MovieEndTest, public testing::WithParamInterface<uint32_t> {
protected:
    void RandomSequences(const NumberedClip &clip);
};

// Runs random sequences of the public calls on a 3 s clip in each screen model and checks the
// model after every step. A failing check prints the seed, the clip, the model and the steps so
// far; KZ_MOVIE_SEQUENCE_SEED=seed replays it.
void MovieSequenceTest::RandomSequences(const NumberedClip &clip)
{
    std::string why = Unplayable(clip);
    if (!why.empty()) GTEST_SKIP() << clip.Name << ": " << why;
    uint32_t seed = SequenceSeed(GetParam());
    printf("%s: seed %lu (KZ_MOVIE_SEQUENCE_SEED=%lu replays it)\n", clip.Name, (unsigned long)seed,
           (unsigned long)seed);
    fflush(stdout);
    SequenceRandom random = {seed};
    for (const ScreenModel &model : ScreenModels) {
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeNumbered(clip, 3));
        const int fileFrames = 3 * FramesPerSecond;
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        // The movie's length as the engine took it from the stream (a second measurement of the
        // same clip can differ by a ms or two: an MPEG-1 video stream's end wobbles).
        int64_t lengthUnits = MovieLength(MovieOfGraph(g));
        ASSERT_GT(lengthUnits, 0);
        int length = (int)(lengthUnits / 10000);
        int64_t frameTime = GetGraphMovieFrameTime(g);
        // The last frame of the movie: the last whose first half lies within its length. Frame n
        // starts at n frame times and n units of 100 ns (n / 60 s where the stream gives no frame
        // time). An MP4 movie's length falls on the start of a frame, which those whole units put
        // past it; an MPEG-1 video stream's reported end a ms past its last frame counts no frame
        // more.
        int last = 0;
        if (frameTime > 0) {
            while ((last + 1) * (frameTime + 1) + frameTime / 2 < lengthUnits) last++;
        } else {
            while ((last + 1) * 10000000LL / 60 + 10000000LL / 120 < lengthUnits) last++;
        }
        ASSERT_LT(last, fileFrames) << "the movie's length holds more frames than the file";
        // Wine's MPEG-1 splitter lands a frame off, and ends its stream up to a second early.
        int slack = clip.Mpeg1 ? 1 : 0, earlyEnd = clip.Mpeg1 ? 40 : 0, lead = clip.PictureLead;
        MovieModel want = {0, 0, 0, -1, -1};
        std::string steps;
        bool failed = false;
        auto check = [&](bool ok, const std::string &what) {
            if (ok || failed) return;
            failed = true;
            char head[160];
            snprintf(head, sizeof(head), "seed %lu, %s, %s, %d ms long, last frame %d: ", (unsigned long)seed,
                     clip.Name, model.Name, length, last);
            ADD_FAILURE() << head << what << "\n  model: playing " << want.Playing << ", ended " << want.Ended << ", time "
                          << want.TimeMs << ", picture " << want.Picture << "\n  steps:" << steps;
        };
        // The picture of a movie at its end: the last frame; where Wine's MPEG-1 splitter ends its
        // stream early (a bare stream's length also counts a frame it does not have) or lands a
        // frame off, the frames around it.
        auto endPicture = [&](int shown) { return shown >= last - earlyEnd - slack && shown <= last + slack + lead; };
        auto frameAt = [&](int ms) {
            int f = (int)((int64_t)ms * FramesPerSecond / 1000);
            return f > last ? last : f;
        };
        // The checks after a step: draws tells that the step drew a playing movie (the picture
        // follows the time then), before the frame read before those draws.
        auto verify = [&](bool draws, int before, bool caughtUp) {
            int state = QueryGraphMovieState(g);
            int t = GetGraphMovieTimeMs(g), frame = GetGraphMovieFrame(g), shown = Shown(g);
            char line[200];
            snprintf(line, sizeof(line), " -> state %d, %d ms, frame %d, picture %d", state, t, frame, shown);
            steps += line;
            if (want.Playing && state == 0) {
                // Ended on its own meanwhile.
                check(t == length, "a movie that stopped by itself is not at its end");
                check(frame == last, "the frame number at the end is not the last frame");
                check(endPicture(shown),
                      "the picture at the end is not the last frame");
                want = {0, 1, length, shown, -1};
                return;
            }
            check(state == want.Playing, "the state");
            check(frame >= 0 && frame <= last && frame < fileFrames, "the frame number lies outside the movie");
            if (want.Playing) {
                check(t >= want.TimeMs && t <= length, "the time of the playing movie");
                want.TimeMs = t;
                if (draws && shown >= 0 && shown == want.Stale) {
                    want.Picture = shown;
                } else if (draws && shown >= 0) {
                    want.Stale = -1;
                    check(shown <= frame + FramesApart + lead, "the picture is ahead of the time");
                    check(!caughtUp || shown >= before - FramesApart, "the picture is behind the time");
                    want.Picture = shown;
                } else if (!draws) {
                    check(want.Picture < 0 || shown == want.Picture, "the picture changed without a draw");
                }
                return;
            }
            check(t == want.TimeMs, "the time of a movie that does not play");
            check(frame == frameAt(t) || (frame == frameAt(t) + 1 && frame <= last), "the frame number is not the time's");
            check(want.Picture < 0 || abs(shown - want.Picture) <= 0, "the picture changed");
        };
        // After a step that took the frame of a movie that does not play: the picture is the frame
        // of the time, which Wine's MPEG-1 splitter may move to the frame it has.
        auto pictureOfTheTime = [&]() {
            int t = GetGraphMovieTimeMs(g), shown = Shown(g), frame = GetGraphMovieFrame(g);
            if (clip.Mpeg1 && t <= want.TimeMs && t >= want.TimeMs - 1000) want.TimeMs = t;
            if (want.Ended) {
                check(endPicture(shown), "the picture at the end is not the last frame");
            } else {
                check(shown - frame <= slack + lead && frame - shown <= slack, "the picture is not the frame of the time");
            }
            want.Picture = shown;
        };
        for (int step = 0; step < StepsPerRun && !failed; step++) {
            int kind = random.Below(StepKinds);
            char line[96];
            snprintf(line, sizeof(line), "\n    %d. %s", step + 1, StepNames[kind]);
            steps += line;
            bool draws = false;
            int before = GetGraphMovieFrame(g), pictureBeforeLast = Shown(g);
            MovieCatchUpCounts counts = GetMovieCatchUpCountsForTest();
            // The longest draw (or grab) of the step by the program's clock, and the picture
            // before the step's last one.
            DWORD longestMs = 0;
            auto timed = [&](auto call) {
                pictureBeforeLast = Shown(g);
                DWORD began = timeGetTime();
                call();
                DWORD took = timeGetTime() - began;
                if (took > longestMs) longestMs = took;
            };
            switch (kind) {
            case StepStart:
            case StepRestart: {
                if (kind == StepRestart) {
                    check(SeekGraphMovie(g, 0) == 0, "the seek failed");
                    want.Ended = 0;
                    want.TimeMs = 0;
                }
                check(StartGraphMovie(g) == 0, "the start failed");
                if (want.Ended) want.TimeMs = 0;
                want.Playing = 1;
                want.Ended = 0;
                want.Stale = Shown(g);
                break;
            }
            case StepHalt:
                check(HaltGraphMovie(g) == 0, "the halt failed");
                if (want.Playing) {
                    want.Playing = 0;
                    want.TimeMs = GetGraphMovieTimeMs(g);
                    check(QueryGraphMovieState(g) == 0, "the halted movie plays");
                    if (want.TimeMs == length) {
                        // The movie ended before the halt came.
                        want.Ended = 1;
                        want.Picture = Shown(g);
                        check(endPicture(want.Picture),
                              "the picture at the end is not the last frame");
                    } else {
                        pictureOfTheTime();
                    }
                }
                break;
            case StepSeekMs:
            case StepSeekFrame: {
                // Before the start, inside, at the end or past it.
                int where = random.Below(4), ms = 0, value = 0;
                int64_t units = 0;
                if (kind == StepSeekMs) {
                    value = where == 0 ? -1 - random.Below(1000)
                            : where == 1 ? random.Below(length)
                            : where == 2 ? (int)((lengthUnits + 9999) / 10000)
                                         : length + 1 + random.Below(100000);
                    units = (int64_t)value * 10000;
                } else {
                    value = where == 0 ? -1 - random.Below(100)
                            : where == 1 ? random.Below(last + 1)
                            : where == 2 ? last + 1
                                         : last + 2 + random.Below(1000);
                    units = (int64_t)value * (frameTime + 1);
                }
                snprintf(line, sizeof(line), " %d", value);
                steps += line;
                check((kind == StepSeekMs ? SeekGraphMovie(g, value) : SeekGraphMovieFrame(g, value)) == 0,
                      "the seek failed");
                ms = units <= 0 ? 0 : (int)(units / 10000);
                // A frame seek past the last frame is the end.
                if (units >= lengthUnits || (kind == StepSeekFrame && value > last)) {
                    // At its end; a playing movie shows its last frame.
                    bool wasPlaying = want.Playing;
                    want = {0, 1, length, want.Picture, -1};
                    if (wasPlaying) pictureOfTheTime();
                } else {
                    want.Ended = 0;
                    want.TimeMs = ms;
                    if (want.Playing) want.Stale = Shown(g);
                }
                break;
            }
            case StepDraw:
                for (int i = 0; i < 4; i++) {
                    Sleep(25);
                    timed([&] { DrawAndPresent(g); });
                }
                draws = want.Playing;
                break;
            case StepGrab:
                timed([&] { check(GrabWithinLimit(g) != nullptr, "no frame image"); });
                if (!want.Playing) pictureOfTheTime();
                else draws = true;
                break;
            case StepPlayToEnd:
                if (!want.Playing) {
                    check(StartGraphMovie(g) == 0, "the start failed");
                    if (want.Ended) want.TimeMs = 0;
                }
                want.Playing = 1;
                want.Ended = 0;
                check(PlayByDraws(g), "the movie did not end");
                break;
            case StepRefocus:
                if (random.Below(2)) {
                    steps += " (another window)";
                    LoseAndRegainTheFocus();
                } else {
                    steps += " (WM_ACTIVATE)";
                    ActivationMessages();
                }
                // Halted and started again, or at its end and left there.
                if (!want.Ended) {
                    want.Playing = 1;
                    want.Picture = -1;
                    want.Stale = Shown(g);
                    // The halt may put an MPEG-1 movie back to the start of the frame it has.
                    if (clip.Mpeg1) want.TimeMs = want.TimeMs > 1000 ? want.TimeMs - 1000 : 0;
                }
                break;
            case StepRelease:
                check(ReleaseWithinLimit(g) == 0, "the release failed");
                check(MovieHandleTable.UsedCount == 0, "the movie was not closed");
                g = ReadGraphFile(clip.Name);
                check(g > 0, "the clip did not open again");
                want = {0, 0, 0, -1, -1};
                break;
            }
            if (g <= 0) break;
            // A busy machine can decode slower than the movie runs: a draw then shows what came
            // within its budget, or drops the frames on the way (the next draw shows the time's).
            // Where neither happened, the draws reached the frame of the time. The engine's counts
            // say which; the program's clock must agree that a draw waited out its budget of 40 ms,
            // and a drop leaves the picture as it was until the frame of the time comes.
            MovieCatchUpCounts after = GetMovieCatchUpCountsForTest();
            bool waitedOut = after.OutOfTime != counts.OutOfTime && longestMs >= 35;
            bool dropped = after.Drops != counts.Drops && Shown(g) == pictureBeforeLast;
            verify(draws, before, !waitedOut && !dropped);
        }
        printf("%s, %s:%s\n", clip.Name, model.Name, steps.c_str());
        if (g > 0) {
            EXPECT_EQ(0, ReleaseWithinLimit(g));
        }
        Stop();
    }
}

TEST_P(MovieSequenceTest, Avi) { RandomSequences(AviClip); }
TEST_P(MovieSequenceTest, AviWithSound) { RandomSequences(AviSoundClip); }
TEST_P(MovieSequenceTest, RawAvi)
{
    RandomSequences({"raw.avi", "-c:v rawvideo -pix_fmt bgr24 -f avi", 0, 0, 64, 48});
}
TEST_P(MovieSequenceTest, RawAviWithSound)
{
    RandomSequences({"raw_snd.avi", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -f avi", 1, 0, 64, 48});
}
TEST_P(MovieSequenceTest, Mpeg1) { RandomSequences(Mpeg1Clip); }
TEST_P(MovieSequenceTest, Mpeg1VideoAlone)
{
    RandomSequences({"mpeg1.m1v", "-c:v mpeg1video -q:v 2 -f mpeg1video", 0, 1, 64, 48});
}
TEST_P(MovieSequenceTest, QuickTimeMjpeg) { RandomSequences(MovClip); }
TEST_P(MovieSequenceTest, OggTheora) { RandomSequences(OgvClip); }
TEST_P(MovieSequenceTest, WebmVp8) { RandomSequences(WebmClip); }
TEST_P(MovieSequenceTest, Mp4H264) { RandomSequences(Mp4SoundClip); }
TEST_P(MovieSequenceTest, Avi640x480)
{
    RandomSequences({"big.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le -f avi", 1, 0, 640, 480});
}
INSTANTIATE_TEST_SUITE_P(Seed, MovieSequenceTest, testing::Values(424242u, 8675309u),
                         [](const testing::TestParamInfo<uint32_t> &info) { return std::to_string(info.param); });

namespace {
// What the window procedure does to the movies around a display change, less the closing start:
// every movie suspended, the display side built again (the graphs' surfaces come back empty) and
// the movies resumed.
void ResetTheDisplay()
{
    {
        ApiLockScope lock;
        SuspendAllMovies();
    }
    ResetDirectDraw();
}

void StartEveryMovie()
{
    ApiLockScope lock;
    StartAllGraphMovies();
}

// Waits until the stream clock of a playing movie has run past its length by `past` (100 ns),
// reading the clock alone; whether it did within EventWaitMs.
bool ClockRunsPastTheLength(int graph, int64_t past)
{
    DWORD began = GetTickCount();
    while (GetTickCount() - began < EventWaitMs) {
        MovieRecord *m = MovieOfGraph(graph);
        STREAM_TIME clock = 0;
        if (!m || !m->multiMediaStream || FAILED(m->multiMediaStream->GetTime(&clock))) return false;
        if (m->baseTime + clock > MovieLength(m) + past) return true;
        Sleep(20);
    }
    return false;
}
}  // namespace

// A movie at its end across a display reset stays ended and shows its last frame after the reset,
// however it got there: played there by draws, moved past it while playing, or playing on with
// its time at the length while nothing drew or asked after it (the reset is the first to meet
// it). Beside it, a halted movie shows the frame of its time again. The closing start of every
// movie then leaves the ended movie ended and runs the halted one; the program's own start plays
// the ended movie from its start.
class MovieDisplayResetTest : public MovieEndTest {
protected:
    void EndAcrossADisplayReset(const NumberedClip &clip);
};

void MovieDisplayResetTest::EndAcrossADisplayReset(const NumberedClip &clip)
{
    std::string why = Unplayable(clip);
    if (!why.empty()) GTEST_SKIP() << clip.Name << ": " << why;
    enum How { PlayedByDraws, SeekPastTheEnd, TimeRanToItsLengthUndrawn };
    const struct {
        How Way;
        const char *What;
    } ways[] = {{PlayedByDraws, "played to its end by draws"},
                {SeekPastTheEnd, "moved past its end while playing"},
                {TimeRanToItsLengthUndrawn, "its time ran to its length with no draw or query"}};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        {
            ASSERT_TRUE(MakeNumbered(clip, 2));
            int length = LengthMs(clip), last = LastFrame(length);
            ASSERT_GT(length, 0);
            // Wine's MPEG-1 splitter lands a frame off; the MP4 reader's last picture starts at
            // the length; a WebM frame is stamped in whole ms, off the 1/30 s grid.
            int slack = clip.Mpeg1 || strstr(clip.Name, ".mp4") || strstr(clip.Name, ".webm") ? 1 : 0;
            for (const auto &way : ways) {
                SCOPED_TRACE(testing::Message() << clip.Name << ", " << way.What);
                int g = ReadGraphFile(clip.Name), halted = ReadGraphFile(clip.Name);
                ASSERT_GT(g, 0);
                ASSERT_GT(halted, 0);
                ASSERT_EQ(0, SeekGraphMovie(halted, 1000));
                ASSERT_EQ(0, StartGraphMovie(g));
                if (way.Way == PlayedByDraws) {
                    ASSERT_TRUE(PlayByDraws(g));
                } else if (way.Way == SeekPastTheEnd) {
                    ASSERT_EQ(0, SeekGraphMovie(g, length + 5000));
                } else {
                    // No draw or state query learns of the end: the stream's clock is read alone,
                    // until it has run past the length by more than the stream's own end takes.
                    ASSERT_TRUE(ClockRunsPastTheLength(g, 4000000));
                    ASSERT_EQ(length, GetGraphMovieTimeMs(g));
                }
                ResetTheDisplay();
                // Before any call after the reset: its stream, at its end, may end itself at once.
                MovieRecord *m = MovieOfGraph(g);
                ASSERT_NE(nullptr, m);
                EXPECT_TRUE(!m->playing && m->ended) << "the reset left the movie playing at its end";
                EXPECT_EQ(0, QueryGraphMovieState(g)) << "the movie plays again after the reset";
                EXPECT_EQ(length, GetGraphMovieTimeMs(g));
                EXPECT_EQ(last, GetGraphMovieFrame(g));
                EXPECT_EQ(0, QueryGraphMovieState(halted));
                int haltedAt = GetGraphMovieFrame(halted);
                EXPECT_NEAR(30, haltedAt, clip.Mpeg1 ? 30 : 0);
                DrawAndPresent(halted);
                EXPECT_NEAR(haltedAt, Shown(halted), slack) << "the halted movie's picture after the reset";
                for (int i = 0; i < 3; i++) {
                    Sleep(20);
                    DrawAndPresent(g);
                }
                EXPECT_NEAR(last, Shown(g), slack) << "the ended movie's picture after the reset";
                StartEveryMovie();
                EXPECT_EQ(0, QueryGraphMovieState(g)) << "the closing start runs the ended movie";
                EXPECT_EQ(length, GetGraphMovieTimeMs(g));
                EXPECT_EQ(1, QueryGraphMovieState(halted));
                DWORD before = timeGetTime();
                ASSERT_EQ(0, StartGraphMovie(g));
                EXPECT_EQ(1, QueryGraphMovieState(g));
                EXPECT_LE(GetGraphMovieTimeMs(g), (int)(timeGetTime() - before) + 20);
                EXPECT_EQ(0, ReleaseWithinLimit(g));
                EXPECT_EQ(0, ReleaseWithinLimit(halted));
            }
        }
        Stop();
    }
}

TEST_F(MovieDisplayResetTest, AMovieAtItsEndStaysThereShowingItsLastFrameAvi) { EndAcrossADisplayReset(AviSoundClip); }
TEST_F(MovieDisplayResetTest, AMovieAtItsEndStaysThereShowingItsLastFrameMpeg1) { EndAcrossADisplayReset(Mpeg1Clip); }
TEST_F(MovieDisplayResetTest, AMovieAtItsEndStaysThereShowingItsLastFrameMp4) { EndAcrossADisplayReset(Mp4Clip); }
TEST_F(MovieDisplayResetTest, AMovieAtItsEndStaysThereShowingItsLastFrameWebm) { EndAcrossADisplayReset(WebmClip); }

class MovieAfterTheEndTest : public MovieEndTest {
protected:
    void CallsAfterTheEnd(const NumberedClip &clip);
};

// The calls a program makes on a movie about its end, on a 2 s clip in each screen model, beside
// a second graph of the same file: a seek to the end while halted and the window's activation
// leave it ended, a grab shows the last frame; a frame seek far past the end of a playing movie
// ends it with its last frame, and a volume change leaves it there; a seek back inside and two
// starts play it from there; seeks before the start put it at 0; a halt as the time reaches the
// length leaves it ended with its last frame, which a stretched draw into a drawable graph
// carries; halted in its last moments and started again, it plays to its end; and the blocking
// player returns on the clip.
void MovieAfterTheEndTest::CallsAfterTheEnd(const NumberedClip &clip)
{
    std::string why = Unplayable(clip);
    if (!why.empty()) GTEST_SKIP() << clip.Name << ": " << why;
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeNumbered(clip, 2));
        int length = LengthMs(clip), last = LastFrame(length);
        ASSERT_GT(length, 0);
        int slack = clip.Mpeg1 || strstr(clip.Name, ".mp4") ? 1 : 0;
        // The picture of the movie at its end: the last frame, a frame off; an MP4 movie played to its
        // end shows the file's last picture, whose start lies past the length.
        auto atTheEnd = [&](int shown) {
            return ::testing::AssertionResult(shown >= last - slack && shown <= last + slack + clip.PictureLead)
                   << "picture " << shown << ", last frame " << last;
        };
        int g = ReadGraphFile(clip.Name), other = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        ASSERT_GT(other, 0);
        ASSERT_EQ(0, SeekGraphMovie(other, 1000));
        ASSERT_EQ(0, SeekGraphMovie(g, 99999));
        ActivationMessages();
        EXPECT_EQ(0, QueryGraphMovieState(g));
        EXPECT_EQ(length, GetGraphMovieTimeMs(g));
        EXPECT_EQ(1, QueryGraphMovieState(other));
        ASSERT_EQ(0, HaltGraphMovie(other));
        ASSERT_NE(nullptr, GrabWithinLimit(g));
        EXPECT_TRUE(atTheEnd(Shown(g))) << "the grab of a movie moved to its end while halted";
        ASSERT_EQ(0, StartGraphMovie(g));
        ASSERT_EQ(0, SeekGraphMovieFrame(g, 2000000000));
        EXPECT_EQ(0, QueryGraphMovieState(g));
        EXPECT_EQ(last, GetGraphMovieFrame(g));
        EXPECT_EQ(length, GetGraphMovieTimeMs(g));
        EXPECT_TRUE(atTheEnd(Shown(g))) << "a frame seek far past the end";
        ASSERT_EQ(0, SetGraphMovieVolume(5000, g));
        EXPECT_EQ(0, QueryGraphMovieState(g));
        EXPECT_EQ(length, GetGraphMovieTimeMs(g));
        ASSERT_EQ(0, SeekGraphMovie(g, 500));
        EXPECT_EQ(0, QueryGraphMovieState(g));
        EXPECT_EQ(500, GetGraphMovieTimeMs(g));
        EXPECT_EQ(15, GetGraphMovieFrame(g));
        DWORD before = timeGetTime();
        ASSERT_EQ(0, StartGraphMovie(g));
        ASSERT_EQ(0, StartGraphMovie(g));
        int t = GetGraphMovieTimeMs(g);
        EXPECT_GE(t, 500) << "a second start rewound the movie";
        EXPECT_LE(t, 500 + (int)(timeGetTime() - before) + 20);
        EXPECT_EQ(1, QueryGraphMovieState(g));
        ASSERT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) >= 900; }, EventWaitMs));
        ASSERT_EQ(0, HaltGraphMovie(g));
        EXPECT_NEAR(GetGraphMovieFrame(g), Shown(g), 1 + slack + clip.PictureLead);
        for (int before : {-1, -2000000000}) {
            ASSERT_EQ(0, SeekGraphMovieFrame(g, before));
            EXPECT_EQ(0, GetGraphMovieFrame(g));
            EXPECT_EQ(0, GetGraphMovieTimeMs(g));
            ASSERT_EQ(0, SeekGraphMovie(g, before));
            EXPECT_EQ(0, GetGraphMovieTimeMs(g));
        }
        ASSERT_EQ(0, SeekGraphMovie(g, 2000000000));
        EXPECT_EQ(length, GetGraphMovieTimeMs(g));
        EXPECT_EQ(last, GetGraphMovieFrame(g));
        EXPECT_EQ(0, QueryGraphMovieState(other));
        // Halted as its time reaches the length.
        ASSERT_EQ(0, SeekGraphMovie(g, length - 300));
        ASSERT_EQ(0, StartGraphMovie(g));
        ASSERT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) >= length; }, EventWaitMs));
        ASSERT_EQ(0, HaltGraphMovie(g));
        EXPECT_EQ(0, QueryGraphMovieState(g));
        EXPECT_EQ(length, GetGraphMovieTimeMs(g));
        EXPECT_EQ(last, GetGraphMovieFrame(g));
        EXPECT_TRUE(atTheEnd(Shown(g))) << "halted at the end";
        int canvas = CreateDrawableGraph(128, 96);
        ASSERT_GT(canvas, 0);
        SelectDrawScreen(canvas);
        PutGraphStretch(0, 0, 128, 96, g, 0);
        SelectDrawScreen(DrawScreenBack);
        EXPECT_TRUE(atTheEnd(FrameOfColour(GraphPixel(canvas, 60, 40)))) << "drawn stretched into a graph";
        ReleaseGraph(canvas, 0);
        // Halted in its last moments and started again.
        ASSERT_EQ(0, StartGraphMovie(g));
        EXPECT_EQ(1, QueryGraphMovieState(g));
        ASSERT_EQ(0, SeekGraphMovie(g, length - 400));
        ASSERT_TRUE(DrawUntil(g, [&] { return GetGraphMovieTimeMs(g) >= length - 300; }, EventWaitMs));
        ASSERT_EQ(0, HaltGraphMovie(g));
        ASSERT_EQ(0, StartGraphMovie(g));
        EXPECT_TRUE(PlayByDraws(g));
        EXPECT_EQ(length, GetGraphMovieTimeMs(g));
        EXPECT_TRUE(atTheEnd(Shown(g)));
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        EXPECT_EQ(0, ReleaseWithinLimit(other));
        EXPECT_TRUE(PlayBlockingReturns(clip.Name));
        EXPECT_EQ(0, MovieHandleTable.UsedCount);
        Stop();
    }
}

TEST_F(MovieAfterTheEndTest, Avi) { CallsAfterTheEnd(AviClip); }
TEST_F(MovieAfterTheEndTest, AviWithSound) { CallsAfterTheEnd(AviSoundClip); }
TEST_F(MovieAfterTheEndTest, Mpeg1) { CallsAfterTheEnd(Mpeg1Clip); }
TEST_F(MovieAfterTheEndTest, QuickTimeMjpeg) { CallsAfterTheEnd(MovClip); }
TEST_F(MovieAfterTheEndTest, OggTheora) { CallsAfterTheEnd(OgvClip); }
TEST_F(MovieAfterTheEndTest, WebmVp8) { CallsAfterTheEnd(WebmClip); }
TEST_F(MovieAfterTheEndTest, Mp4H264) { CallsAfterTheEnd(Mp4Clip); }
TEST_F(MovieAfterTheEndTest, Mp4H264WithSound) { CallsAfterTheEnd(Mp4SoundClip); }

// A halted movie moved to a frame keeps its time when its picture is taken, and shows that frame:
// also where the frame the stream brings starts a fraction of a ms after the time (WebM stamps its
// frames in whole ms, so frame 3k+2 starts after the frame count's start of it, and the frame
// before ends short of it). Frames 3k+1 (stamped before their count's start) and an MJPEG AVI
// (stamped exactly) beside them.
TEST_F(MovieEndTest, AHaltedMovieKeepsItsTimeWhenItsPictureIsTaken)
{
    const NumberedClip clips[] = {WebmClip, AviClip};
    const int frames[] = {2, 20, 47, 19, 46};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        for (const NumberedClip &clip : clips) {
            ASSERT_TRUE(MakeNumbered(clip, 2));
            for (int frame : frames) {
                SCOPED_TRACE(testing::Message() << clip.Name << ", frame " << frame);
                int g = ReadGraphFile(clip.Name);
                ASSERT_GT(g, 0);
                ASSERT_EQ(0, SeekGraphMovieFrame(g, frame));
                int t = GetGraphMovieTimeMs(g);
                EXPECT_EQ(frame * 1000 / FramesPerSecond, t);
                ASSERT_NE(nullptr, GrabWithinLimit(g));
                EXPECT_EQ(t, GetGraphMovieTimeMs(g)) << "the grab moved the halted movie";
                EXPECT_EQ(frame, GetGraphMovieFrame(g));
                EXPECT_EQ(frame, Shown(g));
                DrawAndPresent(g);
                EXPECT_EQ(frame, Shown(g));
                EXPECT_EQ(t, GetGraphMovieTimeMs(g));
                EXPECT_EQ(0, ReleaseWithinLimit(g));
            }
        }
        Stop();
    }
}

namespace {
// The frame the pixel copy of a graph (GetGraphPixelCopy) carries at (5, 5); -1 without a copy.
int PixelCopyFrame(int graph)
{
    const uint32_t *copy = (const uint32_t *)GetGraphPixelCopy(graph);
    int width = 0, height = 0;
    if (!copy || QueryGraphSize(graph, &width, &height) < 0) return -1;
    return FrameOfColour(copy[5 * width + 5] & 0xFFFFFF);
}
}  // namespace

// A halted movie moved to each of its first 12 frames by frame, and to every 100 ms up to 600 (the
// start of every third frame) by ms, shows the frame it was moved to in its pixel copy and on its graph,
// and reads it as its frame number and that frame's start as its time. A WebM movie stamps its
// frames in whole ms: every third frame starts exactly on a whole ms after a frame stamped late,
// which then seemed to reach past it. A test a clip (WebM, and an MJPEG AVI stamped exactly).
class MovieHaltedFrameTest : public MovieEndTest {
protected:
    void EveryFrameShowsItself(const NumberedClip &clip);
};

void MovieHaltedFrameTest::EveryFrameShowsItself(const NumberedClip &clip)
{
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeNumbered(clip, 2));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        int wrong = 0;
        int seeks = 0;
        for (int byMs = 0; byMs < 2; byMs++) {
            for (int n = 1; n <= (byMs ? 18 : 12); n++) {
                if (byMs && n % 3) continue;
                seeks++;
                int ms = n * 1000 / FramesPerSecond;
                SCOPED_TRACE(testing::Message() << (byMs ? "seek to " : "frame seek to ") << (byMs ? ms : n));
                ASSERT_EQ(0, byMs ? SeekGraphMovie(g, ms) : SeekGraphMovieFrame(g, n));
                int copied = PixelCopyFrame(g);
                EXPECT_EQ(n, copied) << "the pixel copy";
                EXPECT_EQ(n, Shown(g)) << "the graph";
                EXPECT_EQ(n, GetGraphMovieFrame(g));
                EXPECT_EQ(ms, GetGraphMovieTimeMs(g));
                if (copied != n) wrong++;
            }
        }
        printf("%s, %s: %d of %d halted seeks showed another frame\n", model.Name, clip.Name, wrong, seeks);
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

TEST_F(MovieHaltedFrameTest, EveryFrameShowsItselfWebm) { EveryFrameShowsItself(WebmClip); }
TEST_F(MovieHaltedFrameTest, EveryFrameShowsItselfAvi) { EveryFrameShowsItself(AviClip); }

// The frame number never passes the frames the file holds: an MPEG-1 video stream (.m1v) reports
// an end a ms or so past its last frame's (3,001 ms for 90 frames), where frame 90 used to be
// counted. Moved past its end while halted, played to its end, and moved to the frame count, the
// movie reads the last frame of the file (the frame of the time read at the end, by the rule that
// the last frame is the last whose first half lies within the length); the frame seek to the count
// ends the movie. A .m1v clip of 3 s and one of 2 s, and an MJPEG AVI of 3 s whose end is exact; a
// test each, in every screen model.
class MovieLastFrameTest : public MovieEndTest {
protected:
    void StaysWithinTheFramesOfTheFile(const NumberedClip &clip, int seconds);
};

void MovieLastFrameTest::StaysWithinTheFramesOfTheFile(const NumberedClip &clip, int seconds)
{
    std::string why = Unplayable(clip);
    if (!why.empty()) GTEST_SKIP() << clip.Name << ": " << why;
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        {
            ASSERT_TRUE(MakeNumbered(clip, seconds));
            int frames = seconds * FramesPerSecond;
            int g = ReadGraphFile(clip.Name);
            ASSERT_GT(g, 0);
            ASSERT_EQ(0, SeekGraphMovie(g, 99999));
            int length = GetGraphMovieTimeMs(g), last = LastFrame(length);
            printf("%s, %s of %d s: %d ms at its end, frame %d\n", model.Name, clip.Name, seconds, length,
                   GetGraphMovieFrame(g));
            EXPECT_LT(last, frames) << "the length holds more frames than the file";
            EXPECT_EQ(last, GetGraphMovieFrame(g)) << "moved past the end while halted";
            EXPECT_LT(GetGraphMovieFrame(g), frames);
            ASSERT_EQ(0, SeekGraphMovie(g, length - 500));
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_TRUE(PlayByDraws(g));
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(last, GetGraphMovieFrame(g)) << "played to the end";
            EXPECT_LT(GetGraphMovieFrame(g), frames);
            ASSERT_EQ(0, SeekGraphMovie(g, 0));
            ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_EQ(0, SeekGraphMovieFrame(g, frames));
            EXPECT_EQ(0, QueryGraphMovieState(g)) << "the frame seek to the count did not end the movie";
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            EXPECT_EQ(last, GetGraphMovieFrame(g));
            EXPECT_EQ(0, ReleaseWithinLimit(g));
        }
        Stop();
    }
}

namespace {
const NumberedClip M1vClip = {"alone.m1v", "-c:v mpeg1video -q:v 2 -f mpeg1video", 0, 1, 64, 48};
}  // namespace

TEST_F(MovieLastFrameTest, StaysWithinTheFramesOfTheFileMpeg1VideoAlone3s) { StaysWithinTheFramesOfTheFile(M1vClip, 3); }
TEST_F(MovieLastFrameTest, StaysWithinTheFramesOfTheFileMpeg1VideoAlone2s) { StaysWithinTheFramesOfTheFile(M1vClip, 2); }
TEST_F(MovieLastFrameTest, StaysWithinTheFramesOfTheFileAvi3s) { StaysWithinTheFramesOfTheFile(AviClip, 3); }
