// Pad vibration through two force-feedback effects per pad: a constant force that carries the
// strength and a square wave that joins it above half strength. Effects play only while the main
// window is active; the timers run from every pump pass.
#pragma once
#include "input/input_device.h"

// Makes the pad's two effects (square wave, then constant force) and sets its vibration state to
// off at full power. A pad without the constant force has no vibration.
void CreatePadEffects(IDirectInputDevice7A *device, JoypadRecord *pad);
// Stops and releases both effects.
void ReleasePadEffects(JoypadRecord *pad);

// Power -1000..1000 (-1 keeps the current), time in ms (negative: endless); 0.
int StartPadVibrationUnlocked(int type, int power, int time);
int StopPadVibrationUnlocked(int type);
// Brings the effects in line with the vibration state and the window's activity; 0.
int ApplyPadVibration();
// Ends vibrations whose time is up, then applies; 0.
int TickPadVibration();
