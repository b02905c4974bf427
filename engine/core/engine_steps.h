// A recorder of the subsystem entry points that start-up and end run, in call order. Each entry
// point notes its name; nothing is kept unless a recorder is installed (tests install one).
#pragma once

typedef void (*EngineStepRecorder)(const char *step);

void NoteEngineStep(const char *step);
// Installs the recorder (null removes it).
void SetEngineStepRecorder(EngineStepRecorder recorder);
