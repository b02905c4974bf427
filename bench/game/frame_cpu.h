// CPU time a frame for every thread of this process: sampled once before and once after a run
// of frames, then printed one line a thread plus the process total, in microseconds a frame and
// as a share of one core.
#pragma once

// Records the CPU time every thread of the process has used so far, and the process total,
// as the start (start true) or the end of the measured frames. The wall clock is read with it.
void SampleFrameCpu(bool start);
// Prints the figures of the frames between the two samples; mainId marks the main thread.
void PrintFrameCpu(const char *title, int frames, unsigned long mainId);
