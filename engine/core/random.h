// The engine's random numbers: MT19937 with the 1998 initialiser, 624 tempered outputs a block.
#pragma once
#include "core/core_api.h"

int SetRandomSeedUnlocked(unsigned int seed);
// A value from 0 to max inclusive (v * (max + 1) / 2^32 of the next output v).
int GetRandomUpToUnlocked(int max);

void SeedRandomGenerator(unsigned int seed);
unsigned int NextRandomValue();
void RegenerateRandomBlock();
// The two-words-at-a-time form; gives the same state and outputs as the plain form.
void RegenerateRandomBlockMMX();
// Test hook: -1 picks the form from the processor at each seeding (the default), 0 forces the
// plain form, 1 the paired form.
void SetRandomFormOverride(int form);
