// A recording stand-in for the engine's public calls that the game makes: every call is kept
// with its arguments, keys come from a script, and the pump can close the window on cue.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeCall {
    std::string name;
    std::vector<int> args;
    std::string text;  // a file name, caption, face or drawn text
};

struct FakeEngine {
    std::vector<FakeCall> calls;
    std::map<std::string, int> handles;       // file name -> handle given out
    std::function<bool(int code)> keyDown;    // the keys held at the current pump
    std::function<void()> onPump;             // runs inside every ProcessMessage
    int pumps = 0;                            // ProcessMessage calls so far
    int presents = 0;                         // PresentScreen calls so far
    int closeAtPump = -1;                     // from this pump on ProcessMessage returns -1
    int initResult = 0;                       // what InitializeEngine answers
    int nextHandle = 100;
    bool recordDraws = true;                  // off: draws are counted in presents only

    int Count(const std::string &name) const;
    int Count(const std::string &name, const std::vector<int> &args) const;
    const FakeCall *Last(const std::string &name) const;
    int Handle(const std::string &file) const;  // -1 when never read
};

extern FakeEngine Fake;

// A new fake: no calls, no keys, no hooks.
void ResetFake();
