// Clocks, the local date and time, and the two waits that keep the message pump running.
#pragma once
#include "core/core_api.h"

// Microseconds: the time-stamp counter (flag 1, once started), the performance counter or the
// multimedia timer. Leaves the caller's floating-point control word as it was.
long long ReadMicroClockUnlocked(int useCpuCounter);
int ReadLocalDateTimeUnlocked(DateTimeRecord *record);
// Waits while pumping messages; returns early (0) when the pump reports the end. No lock.
int WaitMillisecondsUnlocked(int ms);
// Waits for a key press (after any held key is released) and its release; returns the key's
// code, or 0 when the pump reported the end first. No lock.
int WaitAnyKeyUnlocked();
// 1 when `now` has reached `start + span` on the wrapping millisecond clock.
int MilliTimeReached(unsigned int now, unsigned int start, unsigned int span);
