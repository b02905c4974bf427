#include <gtest/gtest.h>
#include "ddraw/present.h"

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
