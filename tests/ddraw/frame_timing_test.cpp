#include <gtest/gtest.h>
#include "ddraw/present.h"
#include "core/log_capture.h"

#include <initializer_list>
#include <vector>

TEST(FrameTiming, TheWaitThresholdIsTwoThirdsOfAFrameLessFourThirdsOfAMillisecond)
{
    struct Case {
        int Period, Threshold;
    } cases[] = {{16, 9}, {17, 10}, {14, 8}, {33, 20}, {2, 0}, {1, 0}, {-1, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(c.Threshold, WaitThresholdForPeriod(c.Period)) << "period " << c.Period;
}

TEST(FrameTiming, TheFramePeriodIsTheFirstTimeThatRepeatsInARound)
{
    struct Case {
        int Times[4];
        int Period;
    } cases[] = {
        {{33, 17, 17, 16}, 17},  // a first frame stretched by the start of the measurement
        {{16, 17, 16, 17}, 16},  // the earliest value with a repeat wins
        {{17, 16, 18, 16}, 16},
        {{15, 16, 17, 18}, -1},  // nothing repeats: unknown
        {{0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Period, FindRepeatedFrameTime(c.Times))
            << c.Times[0] << " " << c.Times[1] << " " << c.Times[2] << " " << c.Times[3];
}

TEST(FrameTiming, AWaitIsEarlyOnlyWithinTheThresholdAfterTheLastOne)
{
    struct Case {
        DWORD Now, Last;
        int Threshold, Early;
    } cases[] = {
        {1005, 1000, 9, 1},
        {1009, 1000, 9, 0},
        {1000, 1000, 9, 1},
        {1005, 1000, -1, 0},
        // A millisecond clock past 2^31 with the last wait still at 0 is late, not 24 days early.
        {0x80000005u, 0, 9, 0},
        {3, 0xFFFFFFFEu, 9, 1},  // the clock wrapped between two presents
        {1000, 1005, 9, 0},      // a clock that reads before the last wait
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Early, TimedWaitIsEarly(c.Now, c.Last, c.Threshold)) << c.Now << " " << c.Last << " " << c.Threshold;
}

namespace {
// Where a busy machine took the thread away from the display during a frame's wait for the
// blank: not at all, right at the blank (the blank that ends the frame was seen late), or in the
// middle of the wait (a retrace may have gone by unseen, but the blank was seen at once).
enum Away { NotAway = 0, AwayAtBlank = 1, AwayInside = 2 };

// A retrace whose frames last the scripted times, on a clock that only moves at a blank.
struct ScriptedDisplay {
    static const int *Frames;
    static const int *AwayKinds;
    static int Count, Next, Blanks;
    static DWORD Clock;
    static DWORD Now() { return Clock; }
    static BlankWaitSeen Leave() { return {true, true, true, true}; }
    static BlankWaitSeen NextBlank()
    {
        Blanks++;
        int i = Next < Count ? Next : Count - 1;
        Clock += (DWORD)Frames[i];
        Next++;
        int away = AwayKinds ? AwayKinds[i] : NotAway;
        return {true, away == NotAway, true, away != AwayAtBlank};
    }
    static int Measure(const int *frames, int count, int *times, const int *away = nullptr, bool *judged = nullptr)
    {
        Frames = frames, AwayKinds = away, Count = count, Next = 0, Blanks = 0, Clock = 0x7FFFFFF0u;
        FrameClock clock = {Now, Leave, NextBlank};
        bool ignored[4];
        return MeasureFramePeriodWith(&clock, times, judged ? judged : ignored);
    }
};
const int *ScriptedDisplay::Frames;
const int *ScriptedDisplay::AwayKinds;
int ScriptedDisplay::Count, ScriptedDisplay::Next, ScriptedDisplay::Blanks;
DWORD ScriptedDisplay::Clock;
}  // namespace

TEST(FrameTiming, TheMeasurementTimesFourFramesARoundUntilATimeRepeats)
{
    int times[4];
    // Four synchronising blanks, then one round of four frames.
    const int steady[] = {5, 17, 17, 17, 17, 17, 17, 17};
    EXPECT_EQ(17, ScriptedDisplay::Measure(steady, 8, times));
    EXPECT_EQ(8, ScriptedDisplay::Blanks);
    // A loaded machine stretches frames; the first round without a repeat is followed by another.
    const int loaded[] = {5, 5, 5, 5, 40, 17, 25, 33, 18, 16, 16, 20};
    EXPECT_EQ(16, ScriptedDisplay::Measure(loaded, 12, times));
    EXPECT_EQ(12, ScriptedDisplay::Blanks);
    EXPECT_EQ(18, times[0]);
    EXPECT_EQ(20, times[3]);
    // Nothing ever repeats: five rounds, then unknown.
    int rising[24];
    for (int i = 0; i < 24; i++) rising[i] = 10 + i;
    EXPECT_EQ(-1, ScriptedDisplay::Measure(rising, 24, times));
    EXPECT_EQ(24, ScriptedDisplay::Blanks);
    EXPECT_EQ(30, times[0]);
}

TEST(FrameTiming, FramesDuringWhichTheDisplayWentUnwatchedDoNotCount)
{
    int times[4];
    // The first round's two long frames repeat, but the thread missed a retrace in each: the
    // next round's watched frames give the period.
    const int frames[] = {5, 5, 5, 5, 34, 34, 17, 18, 17, 17, 16, 16};
    const int unwatched[] = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(17, ScriptedDisplay::Measure(frames, 12, times, unwatched));
    EXPECT_EQ(12, ScriptedDisplay::Blanks);
    // A repeat between a watched and an unwatched frame does not count either.
    const int mixed[] = {5, 5, 5, 5, 17, 34, 34, 18, 16, 17, 20, 16};
    const int mixedUnwatched[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(16, ScriptedDisplay::Measure(mixed, 12, times, mixedUnwatched));
    // Never watched: unknown after every round allowed, not the repeated time.
    const int busy[] = {5, 5, 5, 5, 34};
    const int allUnwatched[] = {1, 1, 1, 1, 1};
    EXPECT_EQ(-1, ScriptedDisplay::Measure(busy, 5, times, allUnwatched));
    EXPECT_EQ(4 + 4 * FRAME_ROUNDS_AT_MOST, ScriptedDisplay::Blanks);
}

// A script of rounds: four synchronising blanks, then rounds of four frames, each round given as
// its four times and where the thread was away in each (Away).
struct ScriptedRounds {
    std::vector<int> Frames;
    std::vector<int> AwayKinds;
    ScriptedRounds() : Frames(4, 5), AwayKinds(4, NotAway) {}
    void Add(std::initializer_list<int> times, std::initializer_list<int> away, int count = 1)
    {
        for (int i = 0; i < count; i++) {
            Frames.insert(Frames.end(), times);
            AwayKinds.insert(AwayKinds.end(), away);
        }
    }
    int Measure(int *times, bool *judged = nullptr)
    {
        return ScriptedDisplay::Measure(Frames.data(), (int)Frames.size(), times, AwayKinds.data(), judged);
    }
};

TEST(FrameTiming, ABusyMachineKeepsMeasuringWhileItsRoundsLoseFrames)
{
    int times[4];
    // Rounds as a start-up at load 30 logged them: times that repeat, but in frames the thread
    // could not watch (a long frame holds a retrace it missed). Six such rounds, then a watched
    // one: the period is the watched round's, not unknown after the fifth round.
    ScriptedRounds busy;
    busy.Add({17, 17, 17, 50}, {1, 0, 1, 1}, 3);
    busy.Add({17, 16, 34, 16}, {0, 1, 1, 1}, 3);
    busy.Add({17, 16, 18, 16}, {0, 0, 0, 0});
    EXPECT_EQ(16, busy.Measure(times));
    EXPECT_EQ(4 + 7 * 4, ScriptedDisplay::Blanks);
    EXPECT_EQ(17, times[0]);

    // A quiet machine is held to five rounds: five watched rounds without a repeat end it, even
    // with busy rounds between them. (The first round after a busy one starts where a wait was
    // not watched: it is a busy round too.)
    ScriptedRounds quiet;
    quiet.Add({15, 16, 17, 18}, {0, 0, 0, 0}, 2);
    quiet.Add({17, 17, 17, 50}, {1, 1, 1, 1}, 4);
    quiet.Add({15, 16, 17, 18}, {0, 0, 0, 0}, 4);
    quiet.Add({17, 17, 17, 17}, {0, 0, 0, 0});
    EXPECT_EQ(-1, quiet.Measure(times));
    EXPECT_EQ(4 + 10 * 4, ScriptedDisplay::Blanks);

    // A round with one frame unwatched is a busy round too; its watched frames still count.
    ScriptedRounds oneLost;
    oneLost.Add({15, 16, 17, 18}, {0, 0, 0, 0}, 4);
    oneLost.Add({20, 16, 21, 22}, {0, 0, 0, 1}, 2);
    oneLost.Add({17, 16, 16, 18}, {0, 0, 1, 0});
    oneLost.Add({17, 16, 17, 18}, {0, 0, 0, 0});
    EXPECT_EQ(17, oneLost.Measure(times));
    EXPECT_EQ(4 + 8 * 4, ScriptedDisplay::Blanks);
}

// A busy machine (other programs' busy loops on every core) takes the thread away for a moment
// in many frames, most often in the middle of a wait for the blank: the frames whose own waits
// held no absence and whose blanks were seen at once count, whatever went on in the waits beside
// them. Rounds like a loaded start-up's, where each round's long last frame holds an absence and
// so does the wait before it: the two frames alike after them give the period. The same with
// times that never repeat still finds none, and the start-up log names that beside the times
// judged, not beside frames thrown out.
TEST(FrameTiming, ABusyMachineAwayInTheMiddleOfItsWaitsStillFindsThePeriod)
{
    struct Case {
        std::initializer_list<int> First, Rest;
        int Period, Blanks;
        const char *Log;
    } cases[] = {
        {{16, 17, 18, 50}, {17, 17, 17, 50}, 17, 4 + 2 * 4,
         "１フレーム当たりの時間は 17 msecです\r\n\tTri00:17 msec\r\n\tTri01:17 msec\r\n"},
        {{16, 17, 18, 50}, {15, 16, 17, 50}, -1, 4 + FRAME_ROUNDS_AT_MOST * 4,
         "１フレームの時間を正常に取得できませんでした\r\n\tTri00:15 msec\r\n\tTri01:16 msec\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Period);
        ScriptedRounds busy;
        busy.Add(c.First, {NotAway, NotAway, AwayInside, AwayInside});
        busy.Add(c.Rest, {NotAway, NotAway, AwayInside, AwayInside}, FRAME_ROUNDS_AT_MOST - 1);
        int times[4];
        bool judged[4];
        LogCapture log;
        int period = busy.Measure(times, judged);
        LogFramePeriod(period, times, judged);
        EXPECT_EQ(c.Period, period);
        EXPECT_EQ(c.Blanks, ScriptedDisplay::Blanks);
        EXPECT_EQ(c.Log, log.Read());
    }
}

namespace {
// A display of the given frame length on a microsecond clock, 625 lines a frame of which the last
// 25 are the blank, polled by a thread that each call to the display costs 4 us. A busy machine
// takes the thread away for AwayUs at the first poll that finds the scan line at AwayLine or
// below the blank, in the frames numbered in [AwayFrom, AwayTo) other than the one it comes back
// in.
struct PolledDisplay {
    static long long Clock, FrameUs, AwayUs, AwayFrom, AwayTo, LastAwayFrame;
    static DWORD AwayLine;
    static BlankPoller Poller;
    static DWORD Line() { return (DWORD)(Clock % FrameUs * 625 / FrameUs); }
    static void Poll()
    {
        Clock += 4;
        long long frame = Clock / FrameUs;
        if (frame >= AwayFrom && frame < AwayTo && frame > LastAwayFrame && Line() >= AwayLine && Line() < 600) {
            Clock += AwayUs;
            LastAwayFrame = Clock / FrameUs;  // nor again in the frame it comes back in
        }
    }
    static DWORD Now() { return (DWORD)(Clock / 1000); }
    static bool InBlank()
    {
        Poll();
        return Line() >= 600;
    }
    static DWORD ScanLine()
    {
        Poll();
        return Line();
    }
    static BlankWaitSeen Leave() { return LeaveBlankWith(&Poller, 50); }
    static BlankWaitSeen NextBlank() { return WaitNextBlankWith(&Poller, 50); }
    static int Measure(long long frameUs, long long awayUs, DWORD awayLine, long long awayFrom, long long awayTo)
    {
        FrameUs = frameUs, AwayUs = awayUs, AwayLine = awayLine, AwayFrom = awayFrom, AwayTo = awayTo;
        LastAwayFrame = -1;
        Clock = 1000000007;
        Poller = {{Now, InBlank, ScanLine}, 0};
        StartBlankPolls(&Poller);
        FrameClock clock = {Now, Leave, NextBlank};
        int times[4];
        bool judged[4];
        return MeasureFramePeriodWith(&clock, times, judged);
    }
};
long long PolledDisplay::Clock, PolledDisplay::FrameUs, PolledDisplay::AwayUs, PolledDisplay::AwayFrom,
    PolledDisplay::AwayTo, PolledDisplay::LastAwayFrame;
DWORD PolledDisplay::AwayLine;
BlankPoller PolledDisplay::Poller;
}  // namespace

TEST(FrameTiming, AThreadKeptFromTheDisplayDoesNotMeasureTwoFramesAsOne)
{
    const long long busyForever = 1LL << 40;
    struct Case {
        long long FrameUs, AwayUs;
        DWORD AwayLine;
        long long AwayFrom, AwayTo;
        int Low, High;  // the period found, or -1 for unknown
    } cases[] = {
        // A quiet machine finds the display's frame, at 60 and at 30 Hz.
        {16667, 0, 0, 0, 0, 16, 17},
        {33333, 0, 0, 0, 0, 33, 33},
        // Short absences that hide no retrace cost nothing.
        {16667, 1500, 300, 0, busyForever, 16, 17},
        // Away across every blank, longer than a frame (the old measurement found 33 or 34)
        // or shorter than one (the scan line wrapped between two polls): never a multiple.
        {16667, 20000, 590, 0, busyForever, -1, -1},
        {16667, 20000, 300, 0, busyForever, -1, -1},  // no wrap seen: a later line of the next frame
        {16667, 10000, 590, 0, busyForever, -1, -1},
        {16667, 6000, 595, 0, busyForever, -1, -1},
        {16667, 2000, 590, 0, busyForever, -1, -1},  // too short a gap to count, but a wrap
        {33333, 40000, 590, 0, busyForever, -1, -1},
        // Busy while the measurement starts, quiet later: the display's own frame. (Frames are
        // counted from the clock's zero; at 60 Hz the measurement starts near frame 60000.)
        {16667, 20000, 590, 0, 60000 + 14, 16, 17},
        {16667, 10000, 590, 0, 60000 + 16, 16, 17},
    };
    for (const Case &c : cases) {
        int period = PolledDisplay::Measure(c.FrameUs, c.AwayUs, c.AwayLine, c.AwayFrom, c.AwayTo);
        EXPECT_GE(period, c.Low) << c.FrameUs << " us frames, away " << c.AwayUs << " us to frame " << c.AwayTo;
        EXPECT_LE(period, c.High) << c.FrameUs << " us frames, away " << c.AwayUs << " us to frame " << c.AwayTo;
    }
}

namespace {
// A 60 Hz display on a microsecond clock: 625 lines a frame, the last 25 of them the blank. The
// driver's retrace wait either returns at once (as under Wine), blocks until the next blank
// begins, or wakes the caller only after that blank is over (a wait whose thread was preempted).
enum DriverWait { ReturnsAtOnce, BlocksToTheBlank, WakesAfterTheBlank };
struct PacedDisplay {
    static const long long FrameUs = 16667;
    static const int Lines = 625, VisibleLines = 600;
    static long long Clock;
    static DriverWait Driver;
    static long long Reads;  // reads of the display's blank status or position
    static double ReadsPerFrame;  // of the last MeanFramePeriod
    static long long IntoFrame() { return Clock % FrameUs; }
    static DWORD Now() { return (DWORD)(Clock / 1000); }
    static void Sleep(DWORD ms) { Clock += ms == 0 ? 20 : ms * 1000 + 60; }
    static DWORD ScanLine() { return (DWORD)(IntoFrame() * Lines / FrameUs); }
    static bool InBlank() { return ScanLine() >= (DWORD)VisibleLines; }
    static bool CountedInBlank()
    {
        Reads++;
        return InBlank();
    }
    // As GetScanLine: the blank, or the line outside it. Each read is counted.
    static bool Position(DWORD *line)
    {
        Reads++;
        *line = ScanLine();
        if (*line < (DWORD)VisibleLines) return false;
        *line = 0;
        return true;
    }
    static void WaitForBlank()
    {
        if (Driver == ReturnsAtOnce) {
            Clock += 5;
            return;
        }
        long long blankStart = FrameUs * VisibleLines / Lines + 1;
        long long next = Clock - IntoFrame() + blankStart;
        if (next <= Clock) next += FrameUs;
        Clock = next + (Driver == WakesAfterTheBlank ? 800 : 0);
    }
    // Mean time between the ends of the timed waits of a loop whose frames take workUs before
    // their present, in milliseconds.
    static double MeanFramePeriod(DriverWait driver, int framePeriod, long long workUs)
    {
        Driver = driver;
        Clock = 5000000;
        VSyncTimingRecord timing = {framePeriod, WaitThresholdForPeriod(framePeriod), Now()};
        RetraceWaitOps ops = {Now, Sleep, CountedInBlank, Position, WaitForBlank};
        const int frames = 240;
        long long start = 0;
        for (int i = 0; i < frames + 10; i++) {
            if (i == 10) start = Clock, Reads = 0;  // the first frames find the display's phase
            Clock += workUs;
            WaitVSyncTimedWith(&ops, &timing);
        }
        ReadsPerFrame = (double)Reads / frames;
        return (Clock - start) / 1000.0 / frames;
    }
};
long long PacedDisplay::Clock;
DriverWait PacedDisplay::Driver;
long long PacedDisplay::Reads;
double PacedDisplay::ReadsPerFrame;
}  // namespace

TEST(FrameTiming, TheTimedWaitHoldsTheProgramToTheDisplaysFrameRate)
{
    struct Case {
        DriverWait Driver;
        int FramePeriod;
        long long WorkUs;
        double Low, High;  // mean frame period, ms
        double Reads;      // most reads of the display a frame
    } cases[] = {
        // A frame's work shorter than the threshold, or between it and the frame period, still
        // presents once a retrace (60 Hz) whether or not the driver's wait blocks.
        {ReturnsAtOnce, 16, 3000, 16.5, 16.8, 7},
        {ReturnsAtOnce, 17, 3000, 16.5, 16.8, 6},
        {ReturnsAtOnce, 16, 12000, 16.5, 16.8, 8},
        {BlocksToTheBlank, 16, 3000, 16.5, 16.8, 3},
        {BlocksToTheBlank, 16, 12000, 16.5, 16.8, 4},
        // A driver that waited but woke the thread after the blank costs no extra frame.
        {WakesAfterTheBlank, 16, 3000, 16.5, 16.8, 3},
        // A frame slower than the display waits for the retrace after it: two frames.
        {ReturnsAtOnce, 16, 25000, 33.2, 33.5, 13},
        {BlocksToTheBlank, 16, 25000, 33.2, 33.5, 4},
        // A period the measurement could not find (a loaded machine) still waits for the retrace.
        {ReturnsAtOnce, -1, 3000, 16.5, 16.8, 19},
        {ReturnsAtOnce, -1, 25000, 33.2, 33.5, 13},
    };
    for (const Case &c : cases) {
        double mean = PacedDisplay::MeanFramePeriod(c.Driver, c.FramePeriod, c.WorkUs);
        EXPECT_GE(mean, c.Low) << "driver " << c.Driver << " period " << c.FramePeriod << " work " << c.WorkUs;
        EXPECT_LE(mean, c.High) << "driver " << c.Driver << " period " << c.FramePeriod << " work " << c.WorkUs;
        // Each look at the display is one read: the line before the driver's wait, the one after
        // it, and one a 1 ms step from 2 ms before the frame's end (a blank status and a scan line
        // read apart, as each costs Wine three round trips to its server, were nearly twice as many).
        EXPECT_LE(PacedDisplay::ReadsPerFrame, c.Reads)
            << "driver " << c.Driver << " period " << c.FramePeriod << " work " << c.WorkUs;
    }
}

namespace {
// A display that is never in its blank and whose driver wait returns at once, on a clock that
// sleeps advance; it counts the milliseconds slept.
struct LateDisplay {
    static DWORD Clock;
    static unsigned long long Slept;
    static DWORD Now() { return Clock; }
    static void Sleep(DWORD ms)
    {
        Slept += ms;
        Clock += ms == 0 ? 0 : ms;
    }
    static bool InBlank() { return false; }
    static bool Position(DWORD *line)
    {
        *line = 100;
        return false;
    }
    static void WaitForBlank() {}
};
DWORD LateDisplay::Clock;
unsigned long long LateDisplay::Slept;
}  // namespace

TEST(FrameTiming, ALateTimedWaitSleepsAtMostAboutOneFrame)
{
    // However long ago the last wait ended (half the clock's range or more reads as a time before
    // it), a late wait only waits for the next retrace: at most a frame of 1 ms sleeps.
    struct Case {
        DWORD Now, Last;
        int Period;
    } cases[] = {
        {0x80000010u, 0, 16},          {0x80000000u, 0, 17}, {0xFFFFFFF0u, 5, 16},
        {0x7FFFFFFFu, 0, 16},          {5000, 1000, 16},     {0x80000010u, 0, -1},
        {10, 0xFFFFFFF0u, 16},  // a wait across the clock's wrap, 32 ms after the last
    };
    for (const Case &c : cases) {
        LateDisplay::Clock = c.Now;
        LateDisplay::Slept = 0;
        VSyncTimingRecord timing = {c.Period, WaitThresholdForPeriod(c.Period), c.Last};
        RetraceWaitOps ops = {LateDisplay::Now, LateDisplay::Sleep, LateDisplay::InBlank, LateDisplay::Position,
                              LateDisplay::WaitForBlank};
        WaitVSyncTimedWith(&ops, &timing);
        int frame = c.Period > 0 ? c.Period : 25;
        EXPECT_LE(LateDisplay::Slept, (unsigned long long)frame + 1) << std::hex << c.Now << " " << c.Last;
        EXPECT_EQ(LateDisplay::Clock, timing.LastWaitEnd);
    }
}

namespace {
// A display of any rate on a microsecond clock, polled every 50 us (625 lines a frame, the last 25
// the blank), whose measuring thread is taken away for exactly one frame right after every other
// wait for the blank: after the wait's last poll, before the clock is read at the frame's end.
struct AwayAfterWaitDisplay {
    static long long Clock, FrameUs;
    static int Waits;
    static BlankPoller Poller;
    static DWORD Line() { return (DWORD)(Clock % FrameUs * 625 / FrameUs); }
    static DWORD Now() { return (DWORD)((Clock += 50) / 1000); }
    static bool InBlank() { return (Clock += 50, Line() >= 600); }
    static DWORD ScanLine() { return (Clock += 50, Line()); }
    static BlankWaitSeen Leave() { return LeaveBlankWith(&Poller, 50); }
    static BlankWaitSeen Wait()
    {
        BlankWaitSeen watched = WaitNextBlankWith(&Poller, 50);
        if (++Waits % 2 == 0) Clock += FrameUs;
        return watched;
    }
};
long long AwayAfterWaitDisplay::Clock, AwayAfterWaitDisplay::FrameUs;
int AwayAfterWaitDisplay::Waits;
BlankPoller AwayAfterWaitDisplay::Poller = {{Now, InBlank, ScanLine}, 0};
}  // namespace

TEST(FrameTiming, AThreadKeptAwayRightAfterAWaitDoesNotTimeTwoFramesAsOne)
{
    typedef AwayAfterWaitDisplay D;
    for (int hz : {50, 60, 75, 144})
        for (int firstWait : {0, 1}) {
            D::FrameUs = 1000000 / hz, D::Clock = 1000000000LL, D::Waits = firstWait;
            StartBlankPolls(&D::Poller);
            FrameClock clock = {D::Now, D::Leave, D::Wait};
            int times[4];
            bool judged[4];
            int period = MeasureFramePeriodWith(&clock, times, judged);
            // Every frame either holds the thread's absence or follows it: none can be timed.
            EXPECT_EQ(-1, period) << hz << " Hz, first wait " << firstWait << ": " << times[0] << " " << times[1]
                                  << " " << times[2] << " " << times[3];
        }
}
