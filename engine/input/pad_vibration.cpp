/*
 * Turns vibration requests into DirectInput force-feedback effects. A start or stop changes the
 * pad's record, and ApplyPadVibration then compares that record with the two playing flags and
 * starts or stops only the effects that differ. TickPadVibration adds up elapsed time and switches
 * a pad off when its time is up. A pad needs CreatePadEffects before it can vibrate, and without
 * DirectInput the apply and tick steps do nothing.
 */
#include "input/pad_vibration.h"
#include "core/log.h"
#include "core/window_state.h"

namespace {
// Both effects drive the X and Y axes.
DWORD EffectAxes[2] = {DIJOFS_X, DIJOFS_Y};
LONG EffectDirection[2] = {0, 0};

// The effect keeps params and envelope as pointers, so both must outlive the CreateEffect or
// SetParameters call that reads them. EffectAxes holds object offsets, so flags must include
// DIEFF_OBJECTOFFSETS.
void FillEffect(DIEFFECT *effect, DWORD flags, DWORD paramSize, void *params, DIENVELOPE *envelope)
{
    ZeroMemory(effect, sizeof(*effect));
    effect->dwSize = sizeof(DIEFFECT);
    effect->dwFlags = flags;
    effect->dwDuration = INFINITE;
    effect->dwSamplePeriod = 0;
    effect->dwGain = DI_FFNOMINALMAX;
    effect->dwTriggerButton = DIEB_NOTRIGGER;
    effect->dwTriggerRepeatInterval = 0;
    effect->cAxes = 2;
    effect->rgdwAxes = EffectAxes;
    effect->rglDirection = EffectDirection;
    effect->lpEnvelope = envelope;
    effect->cbTypeSpecificParams = paramSize;
    effect->lpvTypeSpecificParams = params;
    effect->dwStartDelay = 0;
}

// The pad's index from an input type, when it can vibrate; else -1.
int VibratingPadOfType(int type)
{
    // Pad types count from 1: type 1 gives index 0, and the keyboard bit alone gives -1, which is
    // refused.
    int index = (type & ~INPUT_TYPE_KEYBOARD) - 1;
    if (index < 0 || index >= InputState.JoypadCount) return -1;
    const JoypadRecord *pad = &InputState.Joypads[index];
    return pad->Device && pad->ConstantEffect ? index : -1;
}

int IsDirectInputMode()
{
    return InputState.DirectInputObject && InputState.DirectInputObject != INPUT_WINMM_OBJECT;
}

void StopPad(JoypadRecord *pad)
{
    pad->VibrationOn = 0;
    // With the power back at full, a later start with power -1 runs at 10000, not at the strength
    // used last.
    pad->VibrationPower = DI_FFNOMINALMAX;
    ApplyPadVibration();
}
}

void CreatePadEffects(IDirectInputDevice7A *device, JoypadRecord *pad)
{
    DIENVELOPE envelope;
    ZeroMemory(&envelope, sizeof(envelope));
    envelope.dwSize = sizeof(envelope);
    envelope.dwAttackLevel = 0;
    // DirectInput times are in microseconds: the square wave rises over 0.5 s and has a period of
    // 1.5 s.
    envelope.dwAttackTime = 500000;
    envelope.dwFadeLevel = 0;
    envelope.dwFadeTime = 1000000;
    DIPERIODIC periodic = {DI_FFNOMINALMAX, 0, 0, 1500000};
    DIEFFECT effect;
    FillEffect(&effect, DIEFF_OBJECTOFFSETS | DIEFF_POLAR, sizeof(periodic), &periodic, &envelope);
    if (FAILED(device->CreateEffect(GUID_Square, &effect, &pad->PeriodicEffect, NULL)))
        pad->PeriodicEffect = NULL;
    DICONSTANTFORCE constant = {DI_FFNOMINALMAX};
    FillEffect(&effect, DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, sizeof(constant), &constant, NULL);
    // Without the constant force VibratingPadOfType refuses the pad; a failed square wave only
    // costs the extra effect above half strength.
    if (FAILED(device->CreateEffect(GUID_ConstantForce, &effect, &pad->ConstantEffect, NULL))) {
        pad->ConstantEffect = NULL;
        WriteLogUnlocked("周期的エフェクトの作成に失敗しました。\n");
    }
    pad->VibrationOn = 0;
    pad->VibrationPower = DI_FFNOMINALMAX;
    pad->ConstantPlaying = pad->PeriodicPlaying = 0;
}

void ReleasePadEffects(JoypadRecord *pad)
{
    IDirectInputEffect **effects[2] = {&pad->ConstantEffect, &pad->PeriodicEffect};
    for (IDirectInputEffect **e : effects) {
        if (!*e) continue;
        (*e)->Stop();
        (*e)->Release();
        *e = NULL;
    }
    pad->ConstantPlaying = pad->PeriodicPlaying = 0;
}

int StartPadVibrationUnlocked(int type, int power, int time)
{
    StartInputLazily();
    int index = VibratingPadOfType(type);
    if (index < 0) return 0;
    JoypadRecord *pad = &InputState.Joypads[index];
    int newPower = pad->VibrationPower;
    if (power != -1) {
        // Clamp before scaling so that no argument overflows.
        if (power > 1000) power = 1000;
        if (power < -1000) power = -1000;
        newPower = power * 10;
    }
    // The timer restarts even when the power is unchanged, so repeating a call prolongs the
    // vibration without sending the device anything.
    pad->VibrationLastTick = ReadInputClock();
    pad->VibrationTime = time;
    pad->VibrationElapsed = 0;
    if (pad->VibrationOn && pad->VibrationPower == newPower) return 0;

    DICONSTANTFORCE constant = {newPower};
    DIEFFECT effect;
    FillEffect(&effect, DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, sizeof(constant), &constant, NULL);
    // DIEP_START would start the effect at once, so it is passed only for one already playing;
    // otherwise ApplyPadVibration starts it, and only in an active window.
    DWORD flags = DIEP_TYPESPECIFICPARAMS | (pad->ConstantPlaying ? DIEP_START : 0);
    pad->ConstantEffect->SetParameters(&effect, flags);
    pad->VibrationOn = 1;
    pad->VibrationPower = newPower;
    ApplyPadVibration();
    return 0;
}

int StopPadVibrationUnlocked(int type)
{
    StartInputLazily();
    int index = VibratingPadOfType(type);
    if (index < 0 || !InputState.Joypads[index].VibrationOn) return 0;
    StopPad(&InputState.Joypads[index]);
    return 0;
}

int ApplyPadVibration()
{
    if (!IsDirectInputMode()) return 0;
    int active = Wnd.Active ? 1 : 0;
    for (int i = 0; i < InputState.JoypadCount; i++) {
        JoypadRecord *pad = &InputState.Joypads[i];
        if (!pad->Device) continue;
        // VibrationOn survives while the playing flags are cleared, so the comparisons below
        // restart the effects once the window is active again.
        if (!active) {
            if (pad->ConstantPlaying && pad->ConstantEffect) pad->ConstantEffect->Stop();
            if (pad->PeriodicPlaying && pad->PeriodicEffect) pad->PeriodicEffect->Stop();
            pad->ConstantPlaying = pad->PeriodicPlaying = 0;
            continue;
        }
        if (pad->ConstantEffect && pad->ConstantPlaying != pad->VibrationOn) {
            if (pad->VibrationOn)
                pad->ConstantEffect->Start(1, 0);
            else
                pad->ConstantEffect->Stop();
        }
        pad->ConstantPlaying = pad->VibrationOn;
        // A requested power of 600 is stored as 6000 and adds the square wave; 500 is stored as
        // 5000 and does not.
        int periodic = pad->VibrationOn && pad->VibrationPower > 5000 ? 1 : 0;
        if (pad->PeriodicEffect && pad->PeriodicPlaying != periodic) {
            if (periodic)
                pad->PeriodicEffect->Start(1, 0);
            else
                pad->PeriodicEffect->Stop();
        }
        pad->PeriodicPlaying = periodic;
    }
    return 0;
}

int TickPadVibration()
{
    if (!IsDirectInputMode()) return 0;
    DWORD now = ReadInputClock();
    for (int i = 0; i < InputState.JoypadCount; i++) {
        JoypadRecord *pad = &InputState.Joypads[i];
        // A negative time never runs out. Other times keep counting while the window is inactive.
        if (!pad->VibrationOn || !pad->Device || pad->VibrationTime < 0 || pad->VibrationLastTick == now)
            continue;
        // A clock that steps back counts as no time passed; otherwise going from 200 to 100 would
        // take 100 off the elapsed time.
        if ((int)now < (int)pad->VibrationLastTick) pad->VibrationLastTick = now;
        pad->VibrationElapsed += (int)(now - pad->VibrationLastTick);
        pad->VibrationLastTick = now;
        if (pad->VibrationElapsed >= pad->VibrationTime && pad->ConstantEffect) StopPad(pad);
    }
    // Runs even when no timer ended, because it also carries a change of window activity to the
    // effects.
    ApplyPadVibration();
    return 0;
}
