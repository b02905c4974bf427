// What a program sees around a drop of frames on a machine that decodes slower than the movie runs
// (the frames a draw passes over held up by the test hook): the time read after the draw that
// dropped neither goes back nor runs ahead, a halt, a seek, a loss of activation, a second draw a
// frame or a second movie right after it leave the time and state as a program expects, and the
// movie still ends at its length with its last frame shown. A movie that comes back into the
// draws far behind in its last second drops the frames on the way where its splitter seeks to the
// frame asked (AVI); MPEG-1 ones do not (a seek there ends the stream short of its last frame).
// Numbered clips made by ffmpeg at test time, in every screen model.
#include "win_movie_fixture.h"

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <algorithm>

#include "support/engine_internal.h"
#include "core/window_state.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
struct AttackClip {
    ClipKind Kind;
    const char *Name;
    int Width, Height;
    bool Avi;
};

const AttackClip AviClip = {ClipNumbered, "numbered.avi", 64, 48, true};
const AttackClip AviSoundClip = {ClipNumberedSound, "numbered_sound.avi", 64, 48, true};
const AttackClip Mpeg1Clip = {ClipNumberedMpeg1, "numbered.mpg", 64, 48, false};
const AttackClip Mpeg1SoundClip = {ClipNumberedMpeg1Sound, "numbered_sound.mpg", 320, 240, false};

// A draw every 16 ms, as a program at 60 frames a second makes them.
const int DrawEveryMs = 16;
// The frames a picture may lie ahead of the time read right after its draw.
const int FramesApart = 2;
// How far behind its time (in frames) the engine lets a movie fall before it drops frames.
const int DropBehindFrames = 12;
// The movie's time in ms at its end, as the movie gives it (an MPEG-1 stream may end before the
// clip's four seconds).
int LengthMs(int g) { return (int)(MovieLength(MovieOfGraph(g)) / 10000); }

// The most frames a draw advances the picture without a drop: the frames it passes over (each held
// 30 ms by the test hook, against the draw's budget of 40 ms) and the one it shows.
const int MostAdvancedInADraw = 3;

// What a draw loop to the movie's end saw.
struct ToTheEnd {
    int Draws = 0, TimeWentBack = 0, PictureAhead = 0, LastPicture = -1, WorstLag = 0;
    // The largest step of the picture from one draw to the next; the first picture other than the
    // one before the loop.
    int LargestStep = 0, FirstNew = -1;
};

// Draws the graphs (the first checked) every 16 ms until the first's movie ends.
ToTheEnd DrawToTheEnd(int g, int beside = 0, bool twice = false)
{
    ToTheEnd seen;
    seen.LastPicture = FrameOfColour(GraphPixel(g, 5, 5));
    int previous = GetGraphMovieTimeMs(g);
    for (; QueryGraphMovieState(g) == 1 && seen.Draws < 3000; seen.Draws++) {
        Sleep(DrawEveryMs);
        int before = GetGraphMovieFrame(g), at = GetGraphMovieTimeMs(g);
        if (at < previous) seen.TimeWentBack++;
        EraseDrawScreen();
        if (twice) PutGraphStretch(0, 0, 320, 240, g, 0);
        PutGraph(0, 0, g, 0);
        if (beside) PutGraph(320, 0, beside, 0);
        PresentScreen();
        ProcessMessage();
        previous = GetGraphMovieTimeMs(g);
        int picture = FrameOfColour(GraphPixel(g, 5, 5)), after = GetGraphMovieFrame(g);
        if (picture < 0) continue;
        if (seen.LastPicture >= 0 && picture - seen.LastPicture > seen.LargestStep)
            seen.LargestStep = picture - seen.LastPicture;
        if (seen.FirstNew < 0 && picture != seen.LastPicture) seen.FirstNew = picture;
        seen.LastPicture = picture;
        // The picture from before the loop may be one from before a seek back, until the first
        // frame from there comes (a busy machine may take longer than a draw to bring it).
        if (seen.FirstNew >= 0 && picture > after + FramesApart) seen.PictureAhead++;
        seen.WorstLag = std::max(seen.WorstLag, before - picture);
    }
    return seen;
}
}  // namespace

class SlowAttackTest : public MovieTest {
protected:
    // Seeks to 0, starts the movie and draws until a picture of this run shows, then lets the
    // movie run without draws until its time reaches untilMs.
    void StartAndFallBehind(int g, int untilMs);
    void FarBehindInTheLastSecond(const AttackClip &clip);
    void ActsRightAfterADrop(const AttackClip &clip);
    // Checks the end of a loop: ended at its length, last frame shown, time never back, picture
    // never ahead.
    void ExpectEndedWell(int g, const ToTheEnd &seen);
};

void SlowAttackTest::StartAndFallBehind(int g, int untilMs)
{
    SetMovieCatchUpDelayForTest(0);
    ASSERT_EQ(0, SeekGraphMovie(g, 0));
    ASSERT_EQ(0, StartGraphMovie(g));
    ASSERT_TRUE(DrawUntilAPictureOfThisRun(g, FramesApart));
    while (QueryGraphMovieState(g) == 1 && GetGraphMovieTimeMs(g) < untilMs) Sleep(1);
}

void SlowAttackTest::ExpectEndedWell(int g, const ToTheEnd &seen)
{
    int length = LengthMs(g);
    EXPECT_EQ(0, QueryGraphMovieState(g)) << "the movie did not end";
    EXPECT_EQ(length, GetGraphMovieTimeMs(g));
    // The last frame starts a frame (33 ms) before the end.
    EXPECT_GE(seen.LastPicture, (length - 34) * 30 / 1000 - FramesApart) << "the movie ended short of its last frame";
    EXPECT_EQ(0, seen.TimeWentBack) << "the time went back";
    EXPECT_EQ(0, seen.PictureAhead) << "a picture was ahead of the time";
}

// The program draws nothing until the movie is in its last second (or at its length), then every
// 16 ms. Far behind (some 70 frames), an AVI movie drops the frames on the way: a draw loop that chased them one by
// one at the decoder's pace showed pictures far behind the time through that second and ended
// long after the time reached the end. An MPEG-1 movie does not drop there.
void SlowAttackTest::FarBehindInTheLastSecond(const AttackClip &clip)
{
    // 0: the time already reads the length when the draws begin.
    const int fromEndMs[] = {900, 500, 0};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(clip.Kind, clip.Name, clip.Width, clip.Height));
        int g = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        for (int fromEnd : fromEndMs) {
            SCOPED_TRACE(testing::Message() << "draws from " << fromEnd << " ms before the end");
            // An MPEG-1 movie's pictures that skip frames with no drop of the engine's are tried
            // again, up to three times: on a busy machine the platform's decoder may itself pass
            // over frames it delivers late. A movie that skips frames whenever it is drawn
            // fails every try.
            ToTheEnd seen;
            int passed = 0, drops = 0;
            for (int attempt = 1; attempt <= 3; attempt++) {
                StartAndFallBehind(g, LengthMs(g) - fromEnd);
                SetMovieCatchUpDelayForTest(30);
                MovieCatchUpCounts first = GetMovieCatchUpCountsForTest();
                seen = DrawToTheEnd(g);
                MovieCatchUpCounts last = GetMovieCatchUpCountsForTest();
                SetMovieCatchUpDelayForTest(0);
                passed = last.FramesPassed - first.FramesPassed, drops = last.Drops - first.Drops;
                printf("%s, %s, %d ms before the end, try %d: %d draws, %d frames passed over, %d drops, picture behind "
                       "by at most %d frames, largest step %d\n",
                       model.Name, clip.Name, fromEnd, attempt, seen.Draws, passed, drops, seen.WorstLag, seen.LargestStep);
                if (clip.Avi || drops != 0 || seen.LargestStep <= MostAdvancedInADraw) break;
            }
            ExpectEndedWell(g, seen);
            // A busy machine may hold the program up until the movie is no longer far behind (or
            // has ended): a drop is owed only where a draw found it far behind.
            // Beside the engine's counts, the pictures: a drop skips the frames on the way (a step
            // larger than a draw makes), and none goes on one by one.
            if (clip.Avi && seen.WorstLag > DropBehindFrames) {
                EXPECT_GE(drops, 1) << "no drop: the movie decoded every frame of its last second late";
                EXPECT_GT(seen.LargestStep, MostAdvancedInADraw) << "the pictures went on frame by frame";
                // What is left after the drop is less than a second of frames.
                EXPECT_LE(passed, 32) << "the frames were passed over one by one";
            } else {
                EXPECT_EQ(0, drops) << "an MPEG-1 movie dropped frames in its last second";
                if (!clip.Avi) EXPECT_LE(seen.LargestStep, MostAdvancedInADraw) << "the pictures skipped frames";
            }
        }
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
}

// Right after a draw that dropped frames (the movie left 45 frames behind, then drawn every 16 ms
// with each frame passed over held 30 ms), the program halts, seeks, loses and regains activation, draws the
// movie twice a frame (once stretched) or plays a second slow movie beside it; then draws to the
// end.
void SlowAttackTest::ActsRightAfterADrop(const AttackClip &clip)
{
    enum Act { Nothing, Halt, Seek, Deactivate, Twice, Beside, Acts };
    const char *const names[] = {"nothing", "halt", "seek", "deactivation", "two draws a frame", "a second movie"};
    // The models each act was made in: an act that no model made fails the test.
    int madeIn[Acts] = {};
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(clip.Kind, clip.Name, clip.Width, clip.Height));
        int g = ReadGraphFile(clip.Name), second = ReadGraphFile(clip.Name);
        ASSERT_GT(g, 0);
        ASSERT_GT(second, 0);
        // An act where no draw found the movie far behind before it ended (or an MPEG-1 movie was
        // in its last second: a busy machine held the program up, or its decoder skipped the late
        // frames) is tried again, up to three times; a model where no act was tried fails, and so
        // does an act that no model made.
        int tried = 0, attempts = 0;
        for (int act = Nothing; act <= Beside; act++) {
            SCOPED_TRACE(names[act]);
            attempts++;
            if (act == Beside) {
                ASSERT_EQ(0, SeekGraphMovie(second, 0));
                ASSERT_EQ(0, StartGraphMovie(second));
            }
            StartAndFallBehind(g, 1500);
            SetMovieCatchUpDelayForTest(30);
            MovieCatchUpCounts first = GetMovieCatchUpCountsForTest();
            // A busy machine may not hand the first frame over within a draw's wait: the draws go
            // on every 16 ms until one drops. A draw owes a drop where the time read after it lies
            // before the stretch where the movie drops nothing (the end; an MPEG-1 movie's last
            // second), so that the time the engine read during the draw did too (a busy machine
            // may hold a draw up past the stretch's start), and it left its picture more than the
            // bound behind the time read before it, and so behind the engine's (a busy machine's
            // decoder may skip late frames by itself, and the picture is then not behind).
            int before = 0, after = 0, passedMs = 0;
            DWORD since = 0;
            int draws = 0;
            bool owed = false;
            int noDropFromMs = clip.Avi ? LengthMs(g) - 100 : LengthMs(g) - 1100;
            for (; GetMovieCatchUpCountsForTest().Drops == first.Drops && QueryGraphMovieState(g) == 1 && draws < 30;
                 draws++) {
                Sleep(DrawEveryMs);
                before = GetGraphMovieTimeMs(g);
                since = timeGetTime();
                DrawAndPresent(g);
                after = GetGraphMovieTimeMs(g);
                passedMs = (int)(timeGetTime() - since);
                int picture = FrameOfColour(GraphPixel(g, 5, 5));
                if (after < noDropFromMs && picture >= 0 && before * 30 / 1000 - picture > DropBehindFrames + FramesApart)
                    owed = true;
            }
            bool noDrop = GetMovieCatchUpCountsForTest().Drops == first.Drops;
            if (noDrop && !owed) {
                printf("%s, %s: no draw found the movie far behind before %s (the last at %d ms of %d); not "
                       "tried\n",
                       model.Name, names[act], QueryGraphMovieState(g) != 1 ? "it ended" : "its last second", before,
                       LengthMs(g));
                SetMovieCatchUpDelayForTest(0);
                if (QueryGraphMovieState(second) == 1) {
                    ASSERT_EQ(0, HaltWithinLimit(second));
                }
                if (attempts < 3) act--;
                else attempts = 0;
                continue;
            }
            attempts = 0;
            tried++;
            madeIn[act]++;
            ASSERT_EQ(1, GetMovieCatchUpCountsForTest().Drops - first.Drops)
                << "no draw dropped frames in " << draws << " draws; time " << GetGraphMovieTimeMs(g) << " of "
                << LengthMs(g) << " ms, picture " << FrameOfColour(GraphPixel(g, 5, 5)) << ", waits out of time "
                << GetMovieCatchUpCountsForTest().OutOfTime - first.OutOfTime;
            EXPECT_GE(after, before) << "the drop set the time back";
            // The stream's clock and timeGetTime tick apart by a few ms.
            EXPECT_LE(after, before + passedMs + 20) << "the drop set the time ahead";
            HWND window = WndSettings.MainWindow;
            if (act == Halt || act == Deactivate) {
                if (act == Halt) ASSERT_EQ(0, HaltWithinLimit(g));
                else SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
                EXPECT_EQ(0, QueryGraphMovieState(g));
                int halted = GetGraphMovieTimeMs(g);
                EXPECT_GE(halted, after);
                Sleep(200);
                EXPECT_EQ(halted, GetGraphMovieTimeMs(g)) << "the time ran on while halted";
                GraphImage *image = GrabWithinLimit(g);
                ASSERT_NE(nullptr, image);
                EXPECT_NEAR(GetGraphMovieFrame(g), FrameOfColour(ImagePixel(image, 5, 5)), FramesApart)
                    << "the halted movie's picture is not the frame of its time";
                if (act == Halt) ASSERT_EQ(0, StartGraphMovie(g));
                else SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
                if (halted < LengthMs(g)) {
                    EXPECT_EQ(1, QueryGraphMovieState(g));
                    EXPECT_GE(GetGraphMovieTimeMs(g), halted) << "the time went back over the halt";
                } else {
                    // A busy machine held the program up until the movie's end: halted there, it
                    // ended; the program's start plays it again from its start, the activation
                    // leaves it ended.
                    printf("%s, %s: halted at the movie's end\n", model.Name, names[act]);
                    EXPECT_EQ(act == Halt ? 1 : 0, QueryGraphMovieState(g));
                }
            } else if (act == Seek) {
                ASSERT_EQ(0, SeekGraphMovie(g, 500));
                int at = GetGraphMovieTimeMs(g);
                EXPECT_GE(at, 500);
                EXPECT_LT(at, 500 + (int)(timeGetTime() - since) + 20);
                EXPECT_EQ(1, QueryGraphMovieState(g));
            }
            ToTheEnd seen = DrawToTheEnd(g, act == Beside ? second : 0, act == Twice);
            // Beside the engine's count of the drop, the picture: where nothing moved the movie, the
            // first new one is the frame of the time dropped to, or later (an MPEG-1 seek lands late).
            if ((act == Nothing || act == Twice || act == Beside) && seen.FirstNew >= 0)
                EXPECT_GE(seen.FirstNew, before * 30 / 1000 - FramesApart) << "the first picture after the drop";
            printf("%s, %s, %s after a drop at %d ms: %d draws to the end, picture behind by at most %d frames\n",
                   model.Name, clip.Name, names[act], before, seen.Draws, seen.WorstLag);
            ExpectEndedWell(g, seen);
            if (act == Beside) {
                // The second movie, drawn every loop as well, goes on to its end too.
                ToTheEnd other = DrawToTheEnd(second);
                ExpectEndedWell(second, other);
            }
            SetMovieCatchUpDelayForTest(0);
        }
        printf("%s, %s: %d of 6 acts tried\n", model.Name, clip.Name, tried);
        EXPECT_GT(tried, 0) << "no act was tried: every movie ended before a draw found it far behind";
        EXPECT_EQ(0, ReleaseWithinLimit(second));
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        Stop();
    }
    for (int act = Nothing; act < Acts; act++)
        EXPECT_GT(madeIn[act], 0) << names[act] << " was made in no model: no draw found the movie far behind";
}

TEST_F(SlowAttackTest, FarBehindInTheLastSecondAvi) { FarBehindInTheLastSecond(AviClip); }

TEST_F(SlowAttackTest, FarBehindInTheLastSecondAviWithSound) { FarBehindInTheLastSecond(AviSoundClip); }

TEST_F(SlowAttackTest, FarBehindInTheLastSecondMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    FarBehindInTheLastSecond(Mpeg1Clip);
}

TEST_F(SlowAttackTest, FarBehindInTheLastSecondMpeg1WithSound)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    FarBehindInTheLastSecond(Mpeg1SoundClip);
}

TEST_F(SlowAttackTest, ActsRightAfterADropAviWithSound) { ActsRightAfterADrop(AviSoundClip); }

TEST_F(SlowAttackTest, ActsRightAfterADropMpeg1)
{
    const char *missing = MissingMpeg1Plugin();
    if (missing) GTEST_SKIP() << "MPEG-1 clips not played: the GStreamer plugin " << missing << " is missing";
    ActsRightAfterADrop(Mpeg1Clip);
}
