// The recording fake: the game's classes link against these definitions in place of the engine.
#include "fake_engine.h"

#include "core/engine.h"

// These engine calls do no real work: they note their name, integer arguments and text in the one
// global Fake and return a canned result. A test sets up Fake first, with its key script, pump
// hook, closing point and start result, runs game code, then asks Count, Last and Handle what
// happened. State carries over between tests until ResetFake is called.
FakeEngine Fake;

void ResetFake()
{
    // Assigning a fresh object brings back the defaults, so handles start at 100 again and hooks
    // are dropped. Pointers obtained from Last are invalid afterwards.
    Fake = FakeEngine();
}

int FakeEngine::Count(const std::string &name) const
{
    int n = 0;
    for (const FakeCall &c : calls)
        n += c.name == name;
    return n;
}

// The whole argument list must match in length, order and value.
int FakeEngine::Count(const std::string &name, const std::vector<int> &args) const
{
    int n = 0;
    for (const FakeCall &c : calls)
        n += c.name == name && c.args == args;
    return n;
}

// The pointer leads into the calls vector, so use it before another call is recorded, which may
// move the elements.
const FakeCall *FakeEngine::Last(const std::string &name) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->name == name)
            return &*it;
    }
    return nullptr;
}

int FakeEngine::Handle(const std::string &file) const
{
    auto it = handles.find(file);
    return it == handles.end() ? -1 : it->second;
}

static void Record(const char *name, std::vector<int> args, const char *text = "")
{
    // A null text is stored as an empty string, since std::string cannot be built from a null
    // pointer.
    Fake.calls.push_back(FakeCall{name, std::move(args), text ? text : ""});
}

static void RecordDraw(const char *name, std::vector<int> args, const char *text = "")
{
    if (Fake.recordDraws)
        Record(name, std::move(args), text);
}

static int Load(const char *kind, const char *file)
{
    // Reading the same file twice gives two handles, for instance 100 and 101, and the map keeps
    // the later one.
    int h = Fake.nextHandle++;
    Fake.handles[file] = h;
    Record(kind, {h}, file);
    return h;
}

int InitializeEngine() { Record("InitializeEngine", {}); return Fake.initResult; }
int ShutdownEngine() { Record("ShutdownEngine", {}); return 0; }

int ProcessMessage()
{
    Fake.pumps++;
    // The hook runs after the count goes up and before the closing test, so it may set closeAtPump
    // to end this very pump. With closeAtPump at 3, two pumps return 0 and the third and later
    // ones -1.
    if (Fake.onPump)
        Fake.onPump();
    return Fake.closeAtPump >= 0 && Fake.pumps >= Fake.closeAtPump ? -1 : 0;
}

int ChangeWindowMode(int windowed) { Record("ChangeWindowMode", {windowed}); return 0; }
int SetWindowCaption(const char *text) { Record("SetWindowCaption", {}, text); return 0; }
int WaitMilliseconds(int ms) { Record("WaitMilliseconds", {ms}); return 0; }
int WaitAnyKey() { Record("WaitAnyKey", {}); return 0; }
// Colours come back as a recognisable 0xRRGGBB value.
int PackColor(int red, int green, int blue) { return red << 16 | green << 8 | blue; }
int ReadGraphFile(const char *name) { return Load("ReadGraphFile", name); }
int EraseDrawScreen() { RecordDraw("EraseDrawScreen", {}); return 0; }
int PutGraph(int x, int y, int graph, int trans) { RecordDraw("PutGraph", {x, y, graph, trans}); return 0; }
int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turn)
{
    RecordDraw("PutGraphRect", {x, y, srcX, srcY, width, height, graph, trans, turn});
    return 0;
}
int PutLine(int x1, int y1, int x2, int y2, int colour) { RecordDraw("PutLine", {x1, y1, x2, y2, colour}); return 0; }
int PutBox(int x1, int y1, int x2, int y2, int colour, int fill)
{
    RecordDraw("PutBox", {x1, y1, x2, y2, colour, fill});
    return 0;
}
int PutText(int x, int y, const char *text, int colour, int edge)
{
    RecordDraw("PutText", {x, y, colour, edge}, text);
    return 0;
}
int SetBrightness(int r, int g, int b) { RecordDraw("SetBrightness", {r, g, b}); return 0; }
int SetDrawClipRect(int left, int top, int right, int bottom)
{
    RecordDraw("SetDrawClipRect", {left, top, right, bottom});
    return 0;
}
int SelectDrawScreen(int screen) { Record("SelectDrawScreen", {screen}); return 0; }
int SetKeyColor(int r, int g, int b) { Record("SetKeyColor", {r, g, b}); return 0; }
int SetScreenMode(int width, int height, int colorBits, int refreshRate)
{
    Record("SetScreenMode", {width, height, colorBits, refreshRate});
    return 0;
}
// Counted outside RecordDraw, so presents stays right when draw recording is off.
int PresentScreen() { Fake.presents++; RecordDraw("PresentScreen", {}); return 0; }
int SetTextSize(int size) { RecordDraw("SetTextSize", {size}); return 0; }
int SetTextFace(const char *face, int charsetIndex) { RecordDraw("SetTextFace", {charsetIndex}, face); return 0; }
int ReadSoundFile(const char *name, int bufferCount, int sharedHandle)
{
    int h = Load("ReadSoundFile", name);
    // Load has just pushed its record with the handle alone; this widens that record to the full
    // arguments.
    Fake.calls.back().args = {h, bufferCount, sharedHandle};
    return h;
}
int StartSound(int handle, int playType, int topFlag) { Record("StartSound", {handle, playType, topFlag}); return 0; }
int HaltSound(int handle) { Record("HaltSound", {handle}); return 0; }
// Without a key script every key reads as up; the test also avoids calling an empty std::function,
// which would throw.
int IsKeyDown(int code) { return Fake.keyDown && Fake.keyDown(code) ? 1 : 0; }
