/*
 * Keeps one started flag for the sound system and notes the start, end, halt, refill and notify
 * calls as engine steps.
 */
#include "sound/sound_system.h"
#include "core/engine_steps.h"
#include <windows.h>

namespace {
struct SoundState {
    // Static storage makes this 0 until StartSoundSystem sets it.
    int Started;
} Ss;
}

int StartSoundSystem()
{
    NoteEngineStep("StartSoundSystem");
    Ss.Started = 1;
    return 0;
}

int EndSoundSystem()
{
    NoteEngineStep("EndSoundSystem");
    Ss.Started = 0;
    return 0;
}

int HaltPlayedMusicUnlocked()
{
    NoteEngineStep("HaltPlayedMusic");
    return 0;
}

int RefillAllStreamSoundsUnlocked()
{
    NoteEngineStep("RefillAllStreamSounds");
    return 0;
}

int PollMusicPlayStateUnlocked() { return 0; }

int MciNotifyMusic()
{
    NoteEngineStep("MciNotifyMusic");
    return 0;
}

void ClearSoundState()
{
    // Clears the started flag as EndSoundSystem does, but notes no step.
    ZeroMemory(&Ss, sizeof(Ss));
}
