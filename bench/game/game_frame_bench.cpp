// The game's own frame cost: stage 1's real frame (its pictures and sounds, its draws, the present)
// in an 800x600 window, run for a fixed number of frames, with the CPU time each thread of the
// process used per frame. Run from the folder holding the game's tool/ folder:
//   game_frame_bench.exe [d3d|nod3d] [frames]
// Prints one line per thread (main, each other thread) and the process total, in microseconds of
// CPU a frame, and the mean frame period in milliseconds.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "core/engine.h"
#include "core/message_pump.h"
#include "core/window_state.h"
#include "ddraw/present.h"
#include "frame_cpu.h"
#include "stage.h"

namespace {

const int WarmUpFrames = 60;
int MeasuredFrames = 600;
long long FirstPresent = -1, LastPresent;

// Runs at every pass of the message pump (a frame may pump more than once): frames are counted by
// presents. Samples once the warm-up frames are presented and after the measured ones, then asks
// the stage to end.
void CountFrame()
{
    long long presented = GetFlipCount();
    if (FirstPresent < 0 && presented >= WarmUpFrames) {
        FirstPresent = presented;
        SampleFrameCpu(true);
    } else if (FirstPresent >= 0 && !LastPresent && presented >= FirstPresent + MeasuredFrames) {
        LastPresent = presented;
        SampleFrameCpu(false);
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
    PrintFrameCpu(useD3D ? "Direct3D on" : "Direct3D off", MeasuredFrames, mainId);
    return 0;
}
