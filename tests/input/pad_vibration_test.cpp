// Pad vibration against fake force-feedback effects and a fake clock: no pad exists on the test
// machines, so the pad records are filled by hand as pad set-up would leave them.
#include <gtest/gtest.h>
#include "core/window_state.h"
#include "input/input_api.h"
#include "input/input_device.h"
#include "input/pad_vibration.h"
#include <string>
#include <vector>

namespace {
// Stands in for a DirectInput effect and records the set, start and stop calls in order, so a test
// can tell a parameter change from a restart. AddRef and Release count nothing, because the
// fixture owns the effects as members and a release must not destroy them.
struct FakeEffect : IDirectInputEffect {
    std::vector<std::string> Calls;
    LONG Magnitude = 0;
    DWORD LastFlags = 0;
    STDMETHOD(QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) override { return DI_OK; }
    STDMETHOD(GetEffectGuid)(LPGUID) override { return DI_OK; }
    STDMETHOD(GetParameters)(LPDIEFFECT, DWORD) override { return DI_OK; }
    STDMETHOD(SetParameters)(LPCDIEFFECT effect, DWORD flags) override
    {
        LastFlags = flags;
        // The cast presumes constant-force parameters, so Magnitude is meaningful only for the
        // Constant effect. The value is copied out here, so later checks do not depend on the
        // caller's structure.
        Magnitude = ((const DICONSTANTFORCE *)effect->lpvTypeSpecificParams)->lMagnitude;
        Calls.push_back("set");
        return DI_OK;
    }
    STDMETHOD(Start)(DWORD, DWORD) override { Calls.push_back("start"); return DI_OK; }
    STDMETHOD(Stop)() override { Calls.push_back("stop"); return DI_OK; }
    STDMETHOD(GetEffectStatus)(LPDWORD) override { return DI_OK; }
    STDMETHOD(Download)() override { return DI_OK; }
    STDMETHOD(Unload)() override { return DI_OK; }
    STDMETHOD(Escape)(LPDIEFFESCAPE) override { return DI_OK; }
    // Joins the recorded calls with commas and empties the record, so the next Take shows only
    // what happened since this one.
    std::string Take()
    {
        std::string s;
        for (auto &c : Calls) s += (s.empty() ? "" : ",") + c;
        Calls.clear();
        return s;
    }
};

DWORD Now;
DWORD FakeClock() { return Now; }

// Drives the vibration code through the global InputState and Wnd, with time moving only when a
// test changes Now. Changing Now does nothing by itself: elapsed time is counted when
// TickPadVibration runs.
class PadVibrationTest : public ::testing::Test {
protected:
    FakeEffect Constant, Periodic;
    void SetUp() override
    {
        ClearInputState();
        SetInputClock(FakeClock);
        Now = 1000;
        // Input "started" with one force-feedback pad and one without; the interfaces are never
        // called by the vibration code except the effects.
        InputState.DirectInputObject = (IUnknown *)&Constant;
        InputState.JoypadCount = 2;
        for (int i = 0; i < 2; i++) {
            InputState.Joypads[i].Device = (IDirectInputDevice7A *)&Constant;
            InputState.Joypads[i].VibrationPower = 10000;
        }
        InputState.Joypads[0].ConstantEffect = &Constant;
        InputState.Joypads[0].PeriodicEffect = &Periodic;
        Wnd.Active = 1;
    }
    void TearDown() override
    {
        // InputState is global and outlives the fixture, so its pointers to the member effects
        // must go before those are destroyed.
        ClearInputState();
        SetInputClock(nullptr);
        Wnd.Active = 0;
    }
    // The record behind pad number 1 in the calls below: pad numbers start at 1, records at 0.
    JoypadRecord &Pad() { return InputState.Joypads[0]; }
};

TEST_F(PadVibrationTest, PowerScalesAndClampsAndTheSquareWaveJoinsAboveHalf)
{
    // Power is multiplied by ten and limited to -10000..10000: 400 stores 4000, and 2000 would be
    // 20000 but stores 10000. The largest int must also end at 10000, although ten times it does
    // not fit in an int. The periodic effect needs a stored power above 5000, so 500 leaves it
    // off, and so does any negative power.
    const struct {
        int Power, Stored, Periodic;
    } cases[] = {
        {1000, 10000, 1}, {2000, 10000, 1}, {-1500, -10000, 0}, {400, 4000, 0},
        {600, 6000, 1},   {500, 5000, 0},   {0x7FFFFFFF, 10000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Power);
        EXPECT_EQ(0, StartPadVibration(1, c.Power, -1));
        EXPECT_EQ(c.Stored, Pad().VibrationPower);
        EXPECT_EQ(c.Stored, Constant.Magnitude);
        EXPECT_EQ(1, Pad().ConstantPlaying);
        EXPECT_EQ(c.Periodic, Pad().PeriodicPlaying);
        EXPECT_EQ(0, StopPadVibration(1));
        EXPECT_EQ(0, Pad().ConstantPlaying);
        EXPECT_EQ(0, Pad().PeriodicPlaying);
        EXPECT_EQ(10000, Pad().VibrationPower) << "a stop restores full power";
    }
}

TEST_F(PadVibrationTest, RestartingWithTheSamePowerOnlyRestartsTheTimer)
{
    StartPadVibration(1, 300, 100);
    EXPECT_EQ("set,start", Constant.Take());
    EXPECT_EQ(DIEP_TYPESPECIFICPARAMS, Constant.LastFlags);
    Now += 60;
    TickPadVibration();
    StartPadVibration(1, 300, 100);
    EXPECT_EQ("", Constant.Take()) << "no new parameters";
    // The 60 ms counted by the tick are dropped, so the repeated call gets its full 100 ms.
    EXPECT_EQ(0, Pad().VibrationElapsed);
    StartPadVibration(1, 700, 100);
    EXPECT_EQ("set", Constant.Take()) << "a playing effect takes the new strength without a stop";
    // DIEP_START makes SetParameters restart the effect itself, which is why no separate start is
    // recorded. The periodic effect starts only now, as the stored power rises from 3000 to 7000.
    EXPECT_EQ(DIEP_TYPESPECIFICPARAMS | DIEP_START, Constant.LastFlags);
    EXPECT_EQ("start", Periodic.Take());
    StartPadVibration(1, -1, 100);
    EXPECT_EQ(7000, Pad().VibrationPower) << "-1 keeps the power";
}

TEST_F(PadVibrationTest, TimersEndVibrationsAndEndlessOnesRun)
{
    StartPadVibration(1, 300, 50);
    // One millisecond short of the limit keeps the pad running; reaching exactly 50 ends it.
    Now += 49;
    TickPadVibration();
    EXPECT_EQ(1, Pad().VibrationOn);
    Now += 1;
    TickPadVibration();
    EXPECT_EQ(0, Pad().VibrationOn);
    EXPECT_EQ(0, Pad().ConstantPlaying);

    StartPadVibration(1, 300, 0);
    TickPadVibration();
    EXPECT_EQ(1, Pad().VibrationOn) << "time 0 waits for the clock to move";
    Now += 1;
    TickPadVibration();
    EXPECT_EQ(0, Pad().VibrationOn);

    StartPadVibration(1, 300, -1);
    Now += 100000;
    TickPadVibration();
    EXPECT_EQ(1, Pad().VibrationOn) << "negative time is endless";

    // The clock wrapping past 0x7FFFFFFF restarts the count from there.
    StartPadVibration(1, 400, 20);
    Now = 0x7FFFFFF0u;
    Pad().VibrationLastTick = Now;
    // This is 21 ms after the last tick, already more than the 20 ms limit, yet the pad must stay
    // on because the step across the boundary is not counted. The next 20 ms are counted in full
    // and end it.
    Now = 0x80000005u;
    TickPadVibration();
    EXPECT_EQ(1, Pad().VibrationOn);
    Now += 20;
    TickPadVibration();
    EXPECT_EQ(0, Pad().VibrationOn);
}

TEST_F(PadVibrationTest, AnInactiveWindowSilencesThePadUntilActiveAgain)
{
    StartPadVibration(1, 800, 1000);
    Constant.Take();
    Periodic.Take();
    Wnd.Active = 0;
    // Stops the effects but keeps VibrationOn and the stored power, so the later call with an
    // active window needs only start, without setting parameters again.
    ApplyPadVibration();
    EXPECT_EQ("stop", Constant.Take());
    EXPECT_EQ("stop", Periodic.Take());
    EXPECT_EQ(1, Pad().VibrationOn) << "the state stays";
    Now += 300;
    TickPadVibration();
    EXPECT_EQ("", Constant.Take());
    Wnd.Active = 1;
    ApplyPadVibration();
    EXPECT_EQ("start", Constant.Take());
    EXPECT_EQ("start", Periodic.Take());
    // With the 300 ms ticked while inactive, this reaches the limit of 1000.
    Now += 700;
    TickPadVibration();
    EXPECT_EQ(0, Pad().VibrationOn) << "the timer ran on while inactive";
}

TEST_F(PadVibrationTest, PadsWithoutForceFeedbackOrOutsideTheRangeAreIgnored)
{
    // Pad 2 exists but has no effects, 3 and 9 lie beyond the two pads, and 0x1000 is the keyboard
    // bit with no pad number. Each call still returns 0.
    for (int type : {0, 2, 3, 9, 0x1000, -5}) {
        EXPECT_EQ(0, StartPadVibration(type, 1000, -1)) << type;
        EXPECT_EQ(0, StopPadVibration(type)) << type;
    }
    EXPECT_EQ(0, InputState.Joypads[1].VibrationOn);
    EXPECT_EQ("", Constant.Take());
    EXPECT_EQ(0, StartPadVibration(0x1001, 1000, -1)) << "the keyboard bit is ignored";
    EXPECT_EQ(1, Pad().VibrationOn);

    // WinMM mode: nothing is applied or timed.
    StopPadVibration(1);
    Constant.Take();
    InputState.DirectInputObject = INPUT_WINMM_OBJECT;
    Pad().VibrationOn = 1;
    // With time 0 and a clock that has moved, a tick in DirectInput mode would end this vibration,
    // so VibrationOn staying 1 shows that the WinMM marker stops the timing too.
    Pad().VibrationTime = 0;
    Now += 5;
    EXPECT_EQ(0, TickPadVibration());
    EXPECT_EQ(1, Pad().VibrationOn);
    EXPECT_EQ("", Constant.Take());
    InputState.DirectInputObject = (IUnknown *)&Constant;
}
}  // namespace
