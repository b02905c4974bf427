// Clocks: elapsed-time arithmetic across the wrap, the microsecond clock's sources and the
// floating-point control word, the local date and time.
#include <gtest/gtest.h>
#include "core/clock.h"
#include "core/window_state.h"
#include <float.h>

namespace {

TEST(ClockTest, ElapsedTimeIsAnUnsignedDifferenceAcrossTheWrap)
{
    const struct {
        unsigned int Now, Start, Span;
        int Reached;
    } cases[] = {
        {100, 0, 100, 1},
        {99, 0, 100, 0},
        {0x80000010u, 0x7FFFFFF0u, 0x20, 1},   // past 2^31
        {0x8000000Fu, 0x7FFFFFF0u, 0x20, 0},
        {5, 0xFFFFFFF0u, 0x15, 1},             // past 2^32
        {4, 0xFFFFFFF0u, 0x15, 0},
        {0xFFFFFFF0u, 0xFFFFFFF0u, 0, 1},
        {0x7FFFFFFFu, 0x80000000u, 1000, 1},   // a clock that went back reads as long past
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Now << " " << c.Start << " " << c.Span);
        EXPECT_EQ(c.Reached, MilliTimeReached(c.Now, c.Start, c.Span));
    }
}

#if defined(__i386__) || defined(__x86_64__)
unsigned short ReadFpuControlWord()
{
    unsigned short cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

void WriteFpuControlWord(unsigned short cw)
{
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

TEST(ClockTest, TheMicrosecondClockLeavesTheFpuControlWordAlone)
{
    unsigned short saved = ReadFpuControlWord();
    // 24-bit precision, as the Direct3D device leaves the processor.
    unsigned short lowered = (unsigned short)((saved & ~0x0300) | 0x0000);
    WriteFpuControlWord(lowered);
    ClearWindowStateBlock();
    ReadMicroClock(0);  // multimedia timer
    EXPECT_EQ(lowered, ReadFpuControlWord());
    Wnd.PerfCounterUsable = 1;
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    Wnd.PerfFrequency = f.QuadPart;
    long long a = ReadMicroClock(0);  // performance counter
    EXPECT_EQ(lowered, ReadFpuControlWord());
    Wnd.Initialised = 1;
    ReadMicroClock(1);  // the CPU counter where usable
    EXPECT_EQ(lowered, ReadFpuControlWord());
    WriteFpuControlWord(saved);
    Sleep(20);
    long long b = ReadMicroClock(0);
    EXPECT_GE(b - a, 15000) << "microseconds from the performance counter";
    EXPECT_LT(b - a, 20000000);
    ClearWindowStateBlock();
}
#endif

TEST(ClockTest, TheMultimediaClockCountsInMicroseconds)
{
    ClearWindowStateBlock();
    long long a = ReadMicroClock(1);  // before start-up: never the CPU counter
    Sleep(30);
    long long b = ReadMicroClock(1);
    EXPECT_EQ(0, a % 1000);
    EXPECT_GE(b - a, 20000);
    EXPECT_LT(b - a, 20000000);
}

TEST(ClockTest, LocalDateAndTimeAreTheSystemsOwn)
{
    DateTimeRecord r;
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    EXPECT_EQ(0, ReadLocalDateTime(&r));
    GetLocalTime(&after);
    EXPECT_TRUE(r.Year == before.wYear || r.Year == after.wYear);
    EXPECT_GE(r.Month, 1);
    EXPECT_LE(r.Month, 12);
    EXPECT_GE(r.Day, 1);
    EXPECT_LE(r.Hour, 23);
    EXPECT_LE(r.Minute, 59);
    EXPECT_LE(r.Second, 59);
}

TEST(ClockTest, WaitsWithoutAWindowStillTakeTheirTime)
{
    ClearWindowStateBlock();
    ReadMilliClock(0);  // the first public call makes the lock
    // Timed by the performance counter: GetTickCount moves in steps of up to 16 ms under Wine, so
    // a full 50 ms wait could read as 39.
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    EXPECT_EQ(0, WaitMilliseconds(50));
    QueryPerformanceCounter(&end);
    double elapsed = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
    EXPECT_GE(elapsed, 45.0);
    EXPECT_LT(elapsed, 20000.0);
}

}  // namespace
