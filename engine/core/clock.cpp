/*
 * Reads the clocks and the local time, and builds two blocking waits on top of the millisecond
 * clock and the key state. The waits alternate between pumping messages and short sleeps, and take
 * no lock for their whole length, so other threads can make engine calls in between.
 */
#include "core/clock.h"
#include "core/api_lock.h"
#include "core/message_pump.h"
#include "core/system_info.h"
#include "core/window_state.h"
#include "input/input_device.h"
#include <mmsystem.h>
#include <intrin.h>

int ReadMilliClock(int)
{
    ApiLockScope lock;
    return (int)timeGetTime();
}

// count * 1,000,000 / rate, truncated, without overflow and without the floating-point unit (so
// the caller's precision control neither matters nor changes).
static long long ScaleToMicroseconds(unsigned long long count, unsigned long long rate)
{
    // Whole seconds and the remainder are scaled apart, so the full count is never multiplied by a
    // million before the division: count 7 at rate 2 gives 3,000,000 + 500,000.
    return (long long)((count / rate) * 1000000ull + (count % rate) * 1000000ull / rate);
}

long long ReadMicroClockUnlocked(int useCpuCounter)
{
    // The sources below do not share a starting point, so only readings from the same one can be
    // subtracted.
    long long cycles = QueryCpuCyclesPerSecond();
    if (IsTimeStampCounterUsable() == 1 && useCpuCounter == 1 && Wnd.Initialised && cycles > 0)
        return ScaleToMicroseconds(__rdtsc(), (unsigned long long)cycles);
    if (Wnd.PerfCounterUsable && Wnd.PerfFrequency > 0) {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return ScaleToMicroseconds((unsigned long long)count.QuadPart,
                                   (unsigned long long)Wnd.PerfFrequency);
    }
    return (long long)(unsigned int)timeGetTime() * 1000;
}

long long ReadMicroClock(int useCpuCounter)
{
    ApiLockScope lock;
    return ReadMicroClockUnlocked(useCpuCounter);
}

int ReadLocalDateTimeUnlocked(DateTimeRecord *record)
{
    if (!record) return -1;
    SYSTEMTIME t;
    GetLocalTime(&t);
    record->Year = t.wYear;
    record->Month = t.wMonth;
    record->Day = t.wDay;
    record->Hour = t.wHour;
    record->Minute = t.wMinute;
    record->Second = t.wSecond;
    return 0;
}

int ReadLocalDateTime(DateTimeRecord *record)
{
    ApiLockScope lock;
    return ReadLocalDateTimeUnlocked(record);
}

int MilliTimeReached(unsigned int now, unsigned int start, unsigned int span)
{
    // Unsigned subtraction survives the wrap: start 0xFFFFFFFB and now 5 are 10 apart.
    return now - start >= span;
}

int WaitMillisecondsUnlocked(int ms)
{
    unsigned int start = (unsigned int)ReadMilliClock(0);
    unsigned int span = ms > 0 ? (unsigned int)ms : 0;
    // Even a wait of 0 or less pumps once.
    if (ProcessMessage() != 0) return 0;
    for (;;) {
        if (MilliTimeReached((unsigned int)ReadMilliClock(0), start, span)) return 0;
        Sleep(1);
        if (ProcessMessage() != 0) return 0;
    }
}

int WaitMilliseconds(int ms)
{
    return WaitMillisecondsUnlocked(ms);
}

int WaitAnyKeyUnlocked()
{
    // Without the engine's window no key can come: nothing to wait for.
    if (!WndSettings.MainWindow) return 0;
    // A key already down on entry must not count as the press, so wait until none is.
    for (;;) {
        if (ProcessMessage() != 0) return 0;
        if (FindPressedKey() == 0) break;
        Sleep(1);
    }
    int code;
    for (;;) {
        if (ProcessMessage() != 0) return 0;
        code = FindPressedKey();
        if (code != 0) break;
        Sleep(1);
    }
    // The press has been seen, so an end reported here still returns its code.
    for (;;) {
        if (ProcessMessage() != 0) break;
        if (FindPressedKey() == 0) break;
        Sleep(1);
    }
    return code;
}

int WaitAnyKey()
{
    return WaitAnyKeyUnlocked();
}
