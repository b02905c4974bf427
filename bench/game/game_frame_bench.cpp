// The game's own frame cost: stage 1's real frame (its pictures and sounds, its draws, the present)
// in an 800x600 window, run for a fixed number of frames, with the CPU time each thread of the
// process used per frame. Run from the folder holding the game's tool/ folder:
//   game_frame_bench.exe [d3d|nod3d] [frames]
// Prints one line per thread (main, each other thread) and the process total, in microseconds of
// CPU a frame, and the mean frame period in milliseconds.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "core/engine.h"
#include "core/message_pump.h"
#include "core/window_state.h"
#include "ddraw/present.h"
#include "stage.h"

namespace {

const int WarmUpFrames = 60;
int MeasuredFrames = 600;
long long FirstPresent = -1, LastPresent;
LARGE_INTEGER StartClock, EndClock;

struct ThreadTime {
    DWORD id;
    unsigned long long start, end;  // 100 ns units of user + kernel time
};
ThreadTime Threads[256];
int ThreadCount;
unsigned long long ProcessStart, ProcessEnd;

unsigned long long FileTimeValue(const FILETIME &t)
{
    return ((unsigned long long)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

unsigned long long ThreadCpu(DWORD id)
{
    HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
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

// Reads every thread of this process; `start` chooses which time of the record it fills.
void SampleThreads(bool start)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        if (entry.th32OwnerProcessID != self) continue;
        int i = 0;
        while (i < ThreadCount && Threads[i].id != entry.th32ThreadID) i++;
        if (i == ThreadCount) {
            if (ThreadCount == 256) continue;
            Threads[ThreadCount++] = {entry.th32ThreadID, 0, 0};
        }
        (start ? Threads[i].start : Threads[i].end) = ThreadCpu(entry.th32ThreadID);
    }
    CloseHandle(snap);
}

// Runs at every pass of the message pump (a frame may pump more than once): frames are counted by
// presents. Samples once the warm-up frames are presented and after the measured ones, then asks
// the stage to end.
void CountFrame()
{
    long long presented = GetFlipCount();
    if (FirstPresent < 0 && presented >= WarmUpFrames) {
        FirstPresent = presented;
        SampleThreads(true);
        ProcessStart = ProcessCpu();
        QueryPerformanceCounter(&StartClock);
    } else if (FirstPresent >= 0 && !LastPresent && presented >= FirstPresent + MeasuredFrames) {
        LastPresent = presented;
        QueryPerformanceCounter(&EndClock);
        ProcessEnd = ProcessCpu();
        SampleThreads(false);
        InterlockedExchange(&Wnd.QuitFlag, 1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int useD3D = argc < 2 || strcmp(argv[1], "nod3d") != 0;
    if (argc >= 3) MeasuredFrames = atoi(argv[2]) > 0 ? atoi(argv[2]) : MeasuredFrames;

    SetWindowCaption("frame cost");
    SetScreenMode(800, 600, 16, 60);
    ChangeWindowMode(1);
    SetNotUseD3D(useD3D ? 0 : 1);
    if (InitializeEngine() == -1) {
        printf("the engine did not start\n");
        return 1;
    }
    SelectDrawScreen(-2);
    SetKeyColor(255, 0, 255);
    {
        Stage1 stage;
        stage.LoadAssets();
        SetPumpUpkeepHook(CountFrame);
        stage.Run();
        SetPumpUpkeepHook(nullptr);
    }
    DWORD mainId = GetCurrentThreadId();
    int measured = LastPresent > 0;
    ShutdownEngine();
    if (!measured) {
        printf("the stage ended after %lld presents, before the measurement did\n", GetFlipCount());
        return 1;
    }
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    double seconds = (double)(EndClock.QuadPart - StartClock.QuadPart) / freq.QuadPart;
    printf("Direct3D %s, %d frames, frame period %.2f ms\n", useD3D ? "on" : "off", MeasuredFrames,
           seconds * 1000.0 / MeasuredFrames);
    unsigned long long threadsTotal = 0;
    for (int i = 0; i < ThreadCount; i++) {
        unsigned long long used = Threads[i].end >= Threads[i].start ? Threads[i].end - Threads[i].start : 0;
        threadsTotal += used;
        if (used == 0 && Threads[i].id != mainId) continue;
        printf("  thread %-6lu %s %8.1f us a frame (%5.1f%% of a core)\n", (unsigned long)Threads[i].id,
               Threads[i].id == mainId ? "main " : "other", used / 10.0 / MeasuredFrames,
               used / 1e7 / seconds * 100.0);
    }
    unsigned long long process = ProcessEnd - ProcessStart;
    printf("  Windows threads %8.1f us a frame (%5.1f%% of a core)\n", threadsTotal / 10.0 / MeasuredFrames,
           threadsTotal / 1e7 / seconds * 100.0);
    printf("  process total   %8.1f us a frame (%5.1f%% of a core)\n", process / 10.0 / MeasuredFrames,
           process / 1e7 / seconds * 100.0);
    return 0;
}
