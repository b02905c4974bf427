/*
 * Measures the CPU time that the process and up to 256 of its threads spend over a run of frames,
 * and prints it per frame. SampleFrameCpu stores a start and an end reading in file-wide
 * variables, and PrintFrameCpu subtracts one from the other. Both samples must therefore be taken
 * before printing, and the frame count must be above zero because it is a divisor.
 */
#include "frame_cpu.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>

namespace {

struct ThreadTime {
    DWORD id;
    unsigned long long start, end;  // 100 ns units of user + kernel time
};
ThreadTime Threads[256];
int ThreadCount;
unsigned long long ProcessStart, ProcessEnd;
LARGE_INTEGER StartClock, EndClock;

unsigned long long FileTimeValue(const FILETIME &t)
{
    return ((unsigned long long)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

unsigned long long ThreadCpu(DWORD id)
{
    HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    // A thread that can't be opened, for instance because it has just ended, reads as 0.
    if (!h) return 0;
    FILETIME c, e, k, u;
    unsigned long long v = GetThreadTimes(h, &c, &e, &k, &u) ? FileTimeValue(k) + FileTimeValue(u) : 0;
    CloseHandle(h);
    return v;
}

unsigned long long ProcessCpu()
{
    FILETIME c, e, k, u;
    return GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u) ? FileTimeValue(k) + FileTimeValue(u) : 0;
}

void SampleThreads(bool start)
{
    // The snapshot covers the threads of the whole system whatever process id is passed, hence the
    // owner check below.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        if (entry.th32OwnerProcessID != self) continue;
        int i = 0;
        while (i < ThreadCount && Threads[i].id != entry.th32ThreadID) i++;
        // A thread first seen in the end sample keeps start 0, so all its time counts as used
        // during the run.
        if (i == ThreadCount) {
            if (ThreadCount == 256) continue;
            Threads[ThreadCount++] = {entry.th32ThreadID, 0, 0};
        }
        (start ? Threads[i].start : Threads[i].end) = ThreadCpu(entry.th32ThreadID);
    }
    CloseHandle(snap);
}

}  // namespace

void SampleFrameCpu(bool start)
{
    if (start) {
        SampleThreads(true);
        ProcessStart = ProcessCpu();
        QueryPerformanceCounter(&StartClock);
    } else {
        // Mirrors the start order, so both thread walks fall outside the wall-clock and process
        // intervals.
        QueryPerformanceCounter(&EndClock);
        ProcessEnd = ProcessCpu();
        SampleThreads(false);
    }
}

void PrintFrameCpu(const char *title, int frames, unsigned long mainId)
{
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    double seconds = (double)(EndClock.QuadPart - StartClock.QuadPart) / freq.QuadPart;
    printf("%s, %d frames, frame period %.2f ms\n", title, frames, seconds * 1000.0 / frames);
    unsigned long long threadsTotal = 0;
    for (int i = 0; i < ThreadCount; i++) {
        // A thread gone by the end sample still has end 0; the test makes that 0 instead of a huge
        // wrapped difference.
        unsigned long long used = Threads[i].end >= Threads[i].start ? Threads[i].end - Threads[i].start : 0;
        threadsTotal += used;
        if (used == 0 && Threads[i].id != mainId) continue;
        // With used = 30,000,000 (3 s) over 600 frames in 10 s, this prints 5000.0 us a frame and
        // 30.0% of a core.
        printf("  thread %-6lu %s %8.1f us a frame (%5.1f%% of a core)\n", (unsigned long)Threads[i].id,
               Threads[i].id == mainId ? "main " : "other", used / 10.0 / frames, used / 1e7 / seconds * 100.0);
    }
    unsigned long long process = ProcessEnd - ProcessStart;
    printf("  Windows threads %8.1f us a frame (%5.1f%% of a core)\n", threadsTotal / 10.0 / frames,
           threadsTotal / 1e7 / seconds * 100.0);
    printf("  process total   %8.1f us a frame (%5.1f%% of a core)\n", process / 10.0 / frames,
           process / 1e7 / seconds * 100.0);
}
