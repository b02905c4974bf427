/*
 * Passes each step name to the installed recorder, if any.
 */
#include "core/engine_steps.h"

static EngineStepRecorder Recorder;

void NoteEngineStep(const char *step)
{
    if (Recorder) Recorder(step);
}

void SetEngineStepRecorder(EngineStepRecorder recorder)
{
    Recorder = recorder;
}
