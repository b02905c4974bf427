#include "core/screen_log.h"
#include "core/engine_steps.h"

namespace {
struct ScreenLogState {
    int Started;
} Sl;
}

int PrepareScreenLogUnlocked()
{
    NoteEngineStep("PrepareScreenLog");
    return 0;
}

int ReleaseScreenLogUnlocked()
{
    Sl.Started = 0;
    return 0;
}

int IsScreenLogStartedUnlocked() { return Sl.Started; }
