// A halt and a start, by the program or by the window losing the focus and getting it back: the
// halted movie shows the frame of the time it keeps, and once started again its picture follows
// the time from there (an MPEG-1 stream moved to the halted time lands up to 1.3 s after it, and
// its picture used to stand still that long). A halt that lands exactly at the length ends the
// movie, so that the program's start plays it again from its start. Clips whose frames carry their
// number, made by ffmpeg at test time, in every screen model; the expectations come from the
// pictures the file holds and the program's own clock.
#include "win_movie_fixture.h"

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string>

#include "support/engine_internal.h"
#include "core/window_state.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
struct HaltClip {
    const char *Name;
    const char *Codec;  // ffmpeg's output options
    int Sound;          // a sound track of the clip's length beside the pictures
    int Mpeg1;          // Wine's MPEG-1 splitter: pictures a frame off, the stream ends early
};

const HaltClip Mpeg1SoundClip = {"halt_snd.mpg", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", 1, 1};
const HaltClip Mpeg1Clip = {"halt.mpg", "-c:v mpeg1video -q:v 2 -an -f mpeg", 0, 1};
const HaltClip M1vClip = {"halt.m1v", "-c:v mpeg1video -q:v 2 -f mpeg1video", 0, 1};
const HaltClip AviSoundClip = {"halt_snd.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le -f avi", 1, 0};
const HaltClip WebmClip = {"halt.webm", "-c:v libvpx -crf 4 -b:v 2M -an -f webm", 0, 0};

const int FramesPerSecond = 30;
// The frame of a time in ms, by the frames' own rate.
int FrameAt(int ms) { return (int)((int64_t)ms * FramesPerSecond / 1000); }
// The frame the graph's picture carries.
int Shown(int graph) { return FrameOfColour(GraphPixel(graph, 5, 5)); }

// A draw the engine says stopped waiting for a frame that did not come in time (a machine too busy
// to decode at the movie's pace) has waited its budget of 40 ms: the program's clock must agree
// (less a tick of the system's waits).
const DWORD WaitedDrawMs = 35;
// How far the picture may lag the time read before its draw while no draw waited out its budget:
// the frame a draw takes is the time's or the one before, the sound's clock moves by steps, and
// Wine's MPEG-1 splitter stamps pictures a frame off.
const int LagFrames = 5;
const int FramesApart = 2;

// Another top-level window of the program takes the focus from the main window, as when the user
// clicks elsewhere; the window that took it.
HWND LoseTheFocus()
{
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, NULL, NULL, NULL, NULL);
    SetForegroundWindow(other);
    SetActiveWindow(other);
    for (int i = 0; i < 5; i++) ProcessMessage();
    return other;
}

// The user comes back to the main window.
void RegainTheFocus(HWND other)
{
    SetForegroundWindow(WndSettings.MainWindow);
    SetActiveWindow(WndSettings.MainWindow);
    DestroyWindow(other);
    for (int i = 0; i < 5; i++) ProcessMessage();
}

// What the draws after a start saw.
struct AfterTheStart {
    int Draws = 0;
    int WorstLag = 0;        // frames the picture lay behind the time read before its draw
    int StoodStill = 0;      // the most frames the time ran past a picture that stood still while
                             // no draw waited out its budget and no frames were dropped
    int StillFrom = -1, StillAt = -1;  // that picture and the time's frame then
    int AfterADrop = -1, DroppedAt = -1;  // the first picture after a drop, and the time's frame
                                          // read before the draw that dropped
};

// Draws every 10 ms while the movie plays on `ms` past `from` (its time), bounded by EventWaitMs
// of the program's clock.
AfterTheStart DrawAfterTheStart(int g, int from, int ms)
{
    AfterTheStart seen;
    int picture = -1, excused = 0;
    DWORD began = GetTickCount();
    while (QueryGraphMovieState(g) == 1 && GetGraphMovieTimeMs(g) < from + ms && GetTickCount() - began < EventWaitMs) {
        Sleep(10);
        int before = GetGraphMovieFrame(g);
        MovieCatchUpCounts counts = GetMovieCatchUpCountsForTest();
        DWORD drawStart = timeGetTime();
        DrawAndPresent(g);
        DWORD drawMs = timeGetTime() - drawStart;
        MovieCatchUpCounts done = GetMovieCatchUpCountsForTest();
        int shown = Shown(g);
        seen.Draws++;
        if (shown < 0) continue;
        if (shown != picture) {
            if (excused == 2 && seen.AfterADrop < 0) seen.AfterADrop = shown;
            picture = shown;
            excused = 0;
        }
        // A picture left behind by a draw that waited out its budget, or by a drop (the picture
        // stays until the frame of the time dropped to comes), is not held to the time.
        if (done.OutOfTime != counts.OutOfTime && drawMs >= WaitedDrawMs && !excused) excused = 1;
        if (done.Drops != counts.Drops) {
            excused = 2;
            seen.DroppedAt = before;
            seen.AfterADrop = -1;
        }
        int lag = before - shown;
        if (lag > seen.WorstLag) seen.WorstLag = lag;
        if (!excused && lag > seen.StoodStill) {
            seen.StoodStill = lag;
            seen.StillFrom = shown;
            seen.StillAt = before;
        }
    }
    return seen;
}
}  // namespace

class MovieHaltTest : public MovieTest {
protected:
    // Makes a clip of the kind and length; false when it could not be made.
    bool MakeHaltClip(const HaltClip &clip, int seconds)
    {
        char args[512];
        std::string sound = clip.Sound ? std::string("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=") +
                                             std::to_string(seconds) + " -map 0:v -map 1:a "
                                       : "";
        snprintf(args, sizeof(args),
                 "-f lavfi -i color=c=black:s=64x48:r=30:d=%d %s"
                 "-vf 'format=rgb24,geq=r=16+32*mod(N\\,8):g=16+32*mod(floor(N/8)\\,8):b=16+32*floor(N/64)' %s",
                 seconds, sound.c_str(), clip.Codec);
        return MakeClipWith(args, clip.Name);
    }
    void PictureFollowsTheTimeAfterAHalt(const HaltClip &clip);
    void AHaltAtTheLengthEndsTheMovie(const HaltClip &clip);
};

// A 6 s clip started, drawn every 10 ms to 1.5 s, halted (by the program, or by the focus going
// to another window), 20 draws (and a pixel copy of the halted movie, which shows the same
// picture), started again (by the program, or by the focus coming back), then drawn every 10 ms
// for 1.2 s of the movie. While halted the picture is the frame of the time kept, and stays; after
// the start no picture stands still while the time runs more than a few frames past it, unless a
// draw waited out its budget for a frame (the engine's count says so, and the program's clock
// agrees) or frames were dropped (and the next picture is the frame of the time dropped to).
// Before, an MPEG-1 movie's picture stood at the halted frame for 1.2-1.5 s with sound, 0.6 s
// without, while every draw returned at once.
void MovieHaltTest::PictureFollowsTheTimeAfterAHalt(const HaltClip &clip)
{
    const char *missing = clip.Mpeg1 ? MissingMpeg1Plugin() : NULL;
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeHaltClip(clip, 6));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        ASSERT_EQ(0, SeekGraphMovie(g, 99999));
        int length = GetGraphMovieTimeMs(g);
        enum Way { ByProgram, ByProgramWithACopy, ByFocus };
        const char *const ways[] = {"the program's halt and start", "the program's halt, a pixel copy, the start",
                                    "the focus lost and regained"};
        for (int way = ByProgram; way <= ByFocus; way++) {
            SCOPED_TRACE(ways[way]);
            bool byFocus = way == ByFocus;
            ASSERT_EQ(0, SeekGraphMovie(g, 0));
            ASSERT_EQ(0, StartGraphMovie(g));
            // A busy machine can leave the movie so far behind that it drops frames (the stream is
            // moved on to the time, and an MPEG-1 stream lands up to 1.3 s after it): a halt before
            // the frame it dropped to came shows the time's frame as after a seek, and the picture
            // after the start waits for the stream's landing again. The drop is counted by the
            // engine; the picture standing still since tells it is still pending.
            int dropPending = 0, pictureAtDrop = -1;
            DWORD began = GetTickCount();
            while (GetGraphMovieTimeMs(g) < 1500 && GetTickCount() - began < EventWaitMs) {
                Sleep(5);
                int drops = GetMovieCatchUpCountsForTest().Drops;
                DrawAndPresent(g);
                if (GetMovieCatchUpCountsForTest().Drops != drops) {
                    dropPending = 1;
                    pictureAtDrop = Shown(g);
                } else if (dropPending && Shown(g) != pictureAtDrop) {
                    dropPending = 0;
                }
            }
            ASSERT_GE(GetGraphMovieTimeMs(g), 1500);
            HWND other = NULL;
            if (byFocus) other = LoseTheFocus();
            else ASSERT_EQ(0, HaltWithinLimit(g));
            ASSERT_EQ(0, QueryGraphMovieState(g));
            int halted = GetGraphMovieTimeMs(g), picture = Shown(g);
            if (halted > length - 1500) {
                // A busy machine held the program up until the movie's last moments.
                printf("%s, %s, %s: halted at %d ms of %d, too near the end; not checked\n", model.Name, clip.Name,
                       ways[way], halted, length);
                if (byFocus) RegainTheFocus(other);
                ASSERT_EQ(0, HaltWithinLimit(g));
                continue;
            }
            // The frame of a time within the ms read (Wine's MPEG-1 splitter: a frame off).
            int slack = clip.Mpeg1 ? 1 : 0;
            EXPECT_TRUE(picture >= FrameAt(halted) - slack && picture <= FrameAt(halted + 1) + slack)
                << "the halted picture " << picture << ", at " << halted << " ms";
            for (int i = 0; i < 20; i++) {
                Sleep(10);
                DrawAndPresent(g);
            }
            if (way == ByProgramWithACopy) {
                const uint32_t *copy = (const uint32_t *)GetGraphPixelCopy(g);
                ASSERT_NE(nullptr, copy);
                EXPECT_EQ(picture, FrameOfColour(copy[5 * 64 + 5] & 0xFFFFFF)) << "the pixel copy of the halted movie";
            }
            EXPECT_EQ(halted, GetGraphMovieTimeMs(g)) << "the time ran on while halted";
            EXPECT_EQ(picture, Shown(g)) << "the picture changed while halted";
            if (byFocus) RegainTheFocus(other);
            else ASSERT_EQ(0, StartGraphMovie(g));
            ASSERT_EQ(1, QueryGraphMovieState(g));
            EXPECT_GE(GetGraphMovieTimeMs(g), halted) << "the time went back over the halt";
            AfterTheStart seen = DrawAfterTheStart(g, halted, 1200);
            printf("%s, %s, %s: halted at %d ms (picture %d); %d draws after the start, picture behind by at most %d "
                   "frames, by %d while no draw waited out its budget and nothing was dropped\n",
                   model.Name, clip.Name, ways[way], halted, picture, seen.Draws, seen.WorstLag,
                   seen.StoodStill);
            EXPECT_GT(seen.Draws, 0);
            if (dropPending) {
                printf("  frames were dropped right before the halt, and the frame dropped to had not come: the picture "
                       "after the start is not held to the time\n");
                seen.StoodStill = 0;
            }
            EXPECT_LE(seen.StoodStill, LagFrames)
                << "picture " << seen.StillFrom << " stood still while the time reached frame " << seen.StillAt
                << ", though no draw waited out its budget and nothing was dropped";
            // Beside the engine's count of a drop, the picture: the first after it is the frame of
            // the time dropped to, or later.
            if (seen.AfterADrop >= 0) {
                EXPECT_GE(seen.AfterADrop, seen.DroppedAt - FramesApart) << "the first picture after a drop";
            }
            ASSERT_EQ(0, HaltWithinLimit(g));
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

TEST_F(MovieHaltTest, ThePictureFollowsTheTimeAfterAHaltMpeg1WithSound)
{
    PictureFollowsTheTimeAfterAHalt(Mpeg1SoundClip);
}
TEST_F(MovieHaltTest, ThePictureFollowsTheTimeAfterAHaltMpeg1) { PictureFollowsTheTimeAfterAHalt(Mpeg1Clip); }
TEST_F(MovieHaltTest, ThePictureFollowsTheTimeAfterAHaltMpeg1VideoAlone) { PictureFollowsTheTimeAfterAHalt(M1vClip); }
TEST_F(MovieHaltTest, ThePictureFollowsTheTimeAfterAHaltAviWithSound) { PictureFollowsTheTimeAfterAHalt(AviSoundClip); }

// A movie whose time has run to its length while nothing drew or asked after it (the time read
// alone), halted there, is at its end: the state 0, the time the length, and the program's start
// plays it again from its start (the time and the first new picture no later than the program's
// clock has run since). Halted by the program, or by the window losing the focus (the activation
// that follows leaves the ended movie ended).
void MovieHaltTest::AHaltAtTheLengthEndsTheMovie(const HaltClip &clip)
{
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeHaltClip(clip, 2));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        // The time the movie reads at its end.
        ASSERT_EQ(0, SeekGraphMovie(g, 99999));
        int length = GetGraphMovieTimeMs(g);
        ASSERT_GT(length, 1500);
        ASSERT_LE(length, 2000);
        for (int byFocus = 0; byFocus < 2; byFocus++) {
            SCOPED_TRACE(byFocus ? "halted by the focus going away" : "halted by the program");
            ASSERT_EQ(0, SeekGraphMovie(g, length - 300));
            ASSERT_EQ(0, StartGraphMovie(g));
            DWORD began = GetTickCount();
            while (GetGraphMovieTimeMs(g) < length && GetTickCount() - began < EventWaitMs) Sleep(5);
            ASSERT_EQ(length, GetGraphMovieTimeMs(g));
            if (byFocus) {
                SendMessageA(WndSettings.MainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
                EXPECT_EQ(0, QueryGraphMovieState(g));
                SendMessageA(WndSettings.MainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
                EXPECT_EQ(0, QueryGraphMovieState(g)) << "the activation ran the movie halted at its end";
            } else {
                ASSERT_EQ(0, HaltWithinLimit(g));
                EXPECT_EQ(0, QueryGraphMovieState(g));
            }
            EXPECT_EQ(length, GetGraphMovieTimeMs(g));
            int stale = Shown(g);
            DWORD started = timeGetTime();
            ASSERT_EQ(0, StartGraphMovie(g));
            EXPECT_EQ(1, QueryGraphMovieState(g)) << "the start did not play the movie again";
            int t = GetGraphMovieTimeMs(g);
            EXPECT_LE(t, (int)(timeGetTime() - started) + 20) << "the start did not go back to the movie's start";
            // Drawn until a picture of this run comes: one no later than the program's clock has
            // run since the start.
            int latest = stale;
            DrawUntil(g, [&] {
                latest = Shown(g);
                return latest != stale || QueryGraphMovieState(g) != 1;
            }, EventWaitMs);
            int ranMs = (int)(timeGetTime() - started);
            if (latest == stale) {
                // A loaded machine may hold the draws up until the movie's time has run to its end
                // again: the movie then ends on its last picture, the one shown before. Its time
                // cannot outrun the program's clock, so that takes the length in real time.
                EXPECT_NE(1, QueryGraphMovieState(g)) << "no picture came after the start";
                EXPECT_GE(ranMs, length - 1000 / FramesPerSecond)
                    << "the movie ended without a new picture before its length had passed since the start";
            }
            EXPECT_LE(latest, FrameAt(ranMs) + 2)
                << "the picture after the start is not one of the movie's start";
            ASSERT_EQ(0, HaltWithinLimit(g));
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

TEST_F(MovieHaltTest, AHaltAtTheLengthEndsTheMovieAviWithSound) { AHaltAtTheLengthEndsTheMovie(AviSoundClip); }
TEST_F(MovieHaltTest, AHaltAtTheLengthEndsTheMovieWebm) { AHaltAtTheLengthEndsTheMovie(WebmClip); }
