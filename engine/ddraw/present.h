// Bringing the back screen to the display once a frame, the timed vertical-retrace wait that
// paces it, and the two measurements each mode switch makes: the surface transfer speed test
// and the frame period.
#pragma once
#include <windows.h>
#include <ddraw.h>

struct VSyncTimingRecord {
    int FramePeriod;    // ms, -1 when unknown
    int WaitThreshold;  // ms, -1 when the period is unknown
    DWORD LastWaitEnd;  // timeGetTime at the end of the last timed wait
};

struct PresentState {
    int WaitVSync;
    VSyncTimingRecord Timing;
    long long FlipCounter;
    int TransferByBitBlt;  // 1 = GDI BitBlt, 0 = BltFast
};
extern PresentState Present;

int PresentScreenUnlocked();
int PresentByCopyUnlocked();
void WaitVSyncTimed();
int WaitVerticalBlanksUnlocked(int count);
int TransferSurfaceRectUnlocked(IDirectDrawSurface7 *dest, IDirectDrawSurface7 *src, int x, int y,
                                const RECT *srcRect, int method);
int TransferScreenRectUnlocked(RECT *srcRect, RECT *destRect, int srcScreen, int destScreen);

int SetWaitVSyncUnlocked(int flag);
int GetWaitVSyncUnlocked();
int GetFramePeriodUnlocked();

void ResetFlipCount();
void StepFlipCount();
long long GetFlipCount();

// Steps of the mode switch.
void RunTransferSpeedTest();
void MeasureFramePeriod();
// The wait threshold for a frame period: (2 * period - 4) / 3, -1 for an unknown period.
int WaitThresholdForPeriod(int period);
// Picks the repeated time of a round of four frame times; -1 when none repeats. With watched,
// only the times it marks true take part.
int FindRepeatedFrameTime(const int *times, const bool *watched = nullptr);
// What one retrace wait of the frame-period measurement saw of the display. A gap is the time
// from one poll of the display to the next; the first gap of a wait runs from the last poll
// before it (in the wait before). A long gap may hide a retrace.
struct BlankWaitSeen {
    bool Reached;   // the wait ended at what it waited for, not at its limit
    bool Watched;   // every gap in it was short, and no retrace went by unseen between two polls
    bool FirstGap;  // its first gap was short: a clock read just before the wait was on time
    bool LastGap;   // the gap before its last poll was short: what ended it was seen at once
};
// The clock and the two retrace waits the frame-period measurement runs on.
struct FrameClock {
    DWORD (*Now)();
    BlankWaitSeen (*LeaveBlank)();
    BlankWaitSeen (*WaitNextBlank)();
};
// The display's clock and retrace status, polled by the waits of the measurement.
struct BlankPollOps {
    DWORD (*Now)();
    bool (*InBlank)();
    DWORD (*ScanLine)();
};
struct BlankPoller {
    BlankPollOps Ops;
    DWORD LastPoll;  // clock at the last poll; a long gap since then may hide a retrace
};
// Marks now as the last poll (before the first wait of a measurement).
void StartBlankPolls(BlankPoller *poller);
// Polls until the blank is over (not Reached when limit ms ran out first).
BlankWaitSeen LeaveBlankWith(BlankPoller *poller, DWORD limit);
// Polls until the blank begins or the scan line wraps below its first value; a wrap below the
// line polled before, but not below the first, is a retrace gone by unseen.
BlankWaitSeen WaitNextBlankWith(BlankPoller *poller, DWORD limit);
// Rounds of the frame-period measurement in all, whatever the machine's load.
#define FRAME_ROUNDS_AT_MOST 20
// Synchronises with the retrace, then times rounds of four frames until a time repeats among the
// frames of a round that were judged sound (at most five rounds whose frames all were, and at most
// FRAME_ROUNDS_AT_MOST rounds); the period, or -1. times and judged get the last round's four
// times and which of them were judged.
int MeasureFramePeriodWith(const FrameClock *clock, int *times, bool *judged);
// Logs the measurement's result: the period, or that none was found, then the judged times.
void LogFramePeriod(int period, const int *times, const bool *judged);
// Whether a timed wait that starts at now comes early: less than threshold ms after last. A
// now before last counts as late; threshold -1 is never early.
int TimedWaitIsEarly(DWORD now, DWORD last, int threshold);
// The clock, the sleep and the display's retrace calls the timed wait runs on.
struct RetraceWaitOps {
    DWORD (*Now)();
    void (*Sleep)(DWORD ms);
    bool (*InBlank)();
    // One read of where the display is: true while it is in the blank, else false with the scan
    // line in *line.
    bool (*Position)(DWORD *line);
    void (*WaitForBlank)();  // the driver's block until the next blank begins
};
// The timed wait on the given clock and display, reading and updating timing.
void WaitVSyncTimedWith(const RetraceWaitOps *ops, VSyncTimingRecord *timing);
