// Sequences of public calls that a program can get wrong, in every screen model: handles used
// after their release and released twice, a draw screen released (and the parent of a cut-out
// draw screen), handles released inside a timer that the pump runs, calls from a second thread
// while the screen mode is switched and DirectDraw is reset, and calls made from inside a prompt.
// A released handle is refused with -1 and nothing crashes, hangs or leaves blocks behind.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "input/text_entry.h"
#include "support/engine_test_frame.h"
#include "support/file_text.h"
#include "support/screen_models.h"
#include "support/test_sandbox.h"

namespace {

class CallSequence : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    int BlocksBefore = 0;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzseq");
        BlocksBefore = QueryTrackedBlockCount();
        ASSERT_TRUE(StartInModel(GetParam(), 640, 480));
        SelectDrawScreen(-2);
    }
    void TearDown() override
    {
        // What the sequence made is gone with the engine: the report holds no more blocks.
        if (QueryMainWindow()) ShutdownEngine();
        EXPECT_LE(QueryTrackedBlockCount(), BlocksBefore) << "blocks left behind";
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// The colour of the back screen at (x, y), as the screen reads it.
int BackPixel(int x, int y)
{
    SelectDrawScreen(-2);
    return GetScreenPixel(x, y);
}

// Draws of every kind on whatever is the draw screen; none may reach a released graph.
void DrawEverything(int graph)
{
    int white = PackColor(255, 255, 255);
    PutBoxFilled(0, 0, 32, 32, white);
    PutLine(0, 0, 40, 40, white);
    PutCircle(20, 20, 10, white, 1);
    PutPoint(3, 3, white);
    PutText(0, 0, "abc", white, 0);
    PutGraph(0, 0, graph, 0);
    PutGraphStretch(0, 0, 50, 50, graph, 1);
    EraseDrawScreen();
    PutBox(1, 1, 20, 20, white, 0);
}

TEST_P(CallSequence, ReleasedHandlesAreRefusedAndSecondReleasesFail)
{
    int graph = CreateEmptyGraph(16, 16);
    ASSERT_NE(-1, graph);
    EXPECT_EQ(0, ReleaseGraph(graph, 0));
    EXPECT_EQ(-1, ReleaseGraph(graph, 0));
    EXPECT_EQ(-1, ReleaseGraphNoLog(graph));
    int width = 0, height = 0;
    EXPECT_EQ(-1, QueryGraphSize(graph, &width, &height));
    EXPECT_EQ(-1, PutGraph(0, 0, graph, 0));
    EXPECT_EQ(-1, FillGraphColor(graph, 1, 2, 3, 4));
    EXPECT_EQ(-1, SelectDrawScreen(graph));
    // A graph made in the freed slot does not answer to the old handle.
    int again = CreateEmptyGraph(8, 8);
    ASSERT_NE(-1, again);
    EXPECT_NE(graph, again);
    EXPECT_EQ(-1, QueryGraphSize(graph, &width, &height));
    EXPECT_EQ(-1, ReleaseGraph(graph, 0));
    EXPECT_EQ(0, QueryGraphSize(again, &width, &height));
    EXPECT_EQ(8, width);

    int font = CreateFontToHandle(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(-1, font);
    EXPECT_EQ(0, FreeFontHandle(font));
    EXPECT_EQ(-1, FreeFontHandle(font));
    EXPECT_EQ(0, IsValidFontHandle(font));
    EXPECT_EQ(-1, PutTextWithFont(0, 0, "a", 0, font, 0, 0));

    int mask = NewMask(8, 8);
    ASSERT_NE(-1, mask);
    EXPECT_EQ(0, FreeMask(mask));
    EXPECT_EQ(-1, FreeMask(mask));
    EXPECT_EQ(-1, PaintMaskAt(0, 0, mask, 0));

    int entry = CreateTextEntry(8, 0, 0, 0);
    ASSERT_NE(-1, entry);
    EXPECT_EQ(0, ReleaseTextEntry(entry));
    EXPECT_EQ(-1, ReleaseTextEntry(entry));
    EXPECT_EQ(-1, QueryTextEntryState(entry));
    EXPECT_EQ(-1, FocusTextEntry(entry));
    EXPECT_EQ(0, ReleaseGraph(again, 0));
}

TEST_P(CallSequence, ReleasedDrawScreenIsNotDrawnOn)
{
    int source = CreateDrawableGraph(16, 16);
    int screen = CreateDrawableGraph(64, 64);
    ASSERT_NE(-1, screen);
    ASSERT_EQ(0, SelectDrawScreen(screen));
    EXPECT_EQ(0, ReleaseGraph(screen, 0));
    DrawEverything(source);
    // A new graph in the released slot is not drawn on through the old selection.
    int fresh = CreateDrawableGraph(64, 64);
    ASSERT_NE(-1, fresh);
    FillGraphColor(fresh, 0, 0, 0, 255);
    DrawEverything(source);
    const unsigned *pixels = (const unsigned *)GetGraphPixelCopy(fresh);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(0u, pixels[5 * 64 + 5] & 0xFFFFFF);
    // The back screen is drawn on again once selected.
    ASSERT_EQ(0, SelectDrawScreen(-2));
    SetDrawClipRect(0, 0, 640, 480);
    PutBoxFilled(100, 100, 110, 110, PackColor(255, 255, 255));
    EXPECT_EQ(PackColor(255, 255, 255), BackPixel(105, 105));
}

TEST_P(CallSequence, CutOutDrawScreenOutlivesItsParent)
{
    int parent = CreateDrawableGraph(64, 64);
    ASSERT_NE(-1, parent);
    int child = CutOutGraph(16, 16, 32, 32, parent);
    ASSERT_NE(-1, child);
    ASSERT_EQ(0, SelectDrawScreen(child));
    EXPECT_EQ(0, ReleaseGraph(parent, 0));
    DrawEverything(parent);
    EXPECT_EQ(0, PutBoxFilled(0, 0, 8, 8, PackColor(255, 255, 255)));
    EXPECT_EQ(0, ReleaseGraph(child, 0));
    DrawEverything(child);

    // The other way round: the parent is the draw screen and its cut-out goes first.
    parent = CreateDrawableGraph(64, 64);
    child = CutOutGraph(0, 0, 32, 32, parent);
    ASSERT_EQ(0, SelectDrawScreen(parent));
    EXPECT_EQ(0, ReleaseGraph(child, 0));
    EXPECT_EQ(0, PutBoxFilled(0, 0, 8, 8, PackColor(255, 255, 255)));
    EXPECT_EQ(0, ReleaseGraph(parent, 0));
    DrawEverything(child);
    SelectDrawScreen(-2);
}

// What the timer releases, and whether it ran.
struct TimerWork {
    std::vector<int> Graphs;
    int Font = -1, Entry = -1, Mask = -1;
    bool All = false;
    volatile int Ticks = 0;
} Work;

void CALLBACK ReleaseOnTick(HWND window, UINT, UINT_PTR id, DWORD)
{
    if (Work.Ticks++ != 0) return;
    KillTimer(window, id);
    for (int graph : Work.Graphs) ReleaseGraph(graph, 0);
    FreeFontHandle(Work.Font);
    ReleaseTextEntry(Work.Entry);
    FreeMask(Work.Mask);
    if (Work.All) {
        ReleaseAllGraphs(0);
        ReleaseAllTextEntries();
        FreeAllMasks();
    }
}

// Pumps until the timer has run (or the program ends).
void PumpUntilTick()
{
    while (!Work.Ticks && ProcessMessage() == 0) {
    }
}

TEST_P(CallSequence, HandlesReleasedInsideTheMessagePump)
{
    for (bool all : {false, true}) {
        Work = TimerWork();
        Work.All = all;
        int screen = CreateDrawableGraph(32, 32), source = CreateEmptyGraph(16, 16);
        Work.Graphs = {screen, source};
        Work.Font = CreateFontToHandle(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
        Work.Entry = CreateTextEntry(8, 0, 0, 0);
        Work.Mask = NewMask(8, 8);
        FocusTextEntry(Work.Entry);
        ASSERT_EQ(0, SelectDrawScreen(screen));
        SetTimer(QueryMainWindow(), 7, USER_TIMER_MINIMUM, ReleaseOnTick);
        PumpUntilTick();
        ASSERT_EQ(1, Work.Ticks);
        EXPECT_EQ(-1, PutGraph(0, 0, source, 0));
        EXPECT_EQ(-1, QueryTextEntryState(Work.Entry));
        EXPECT_EQ(-1, FreeFontHandle(Work.Font));
        EXPECT_EQ(-1, FreeMask(Work.Mask));
        DrawEverything(source);
        RenderTextEntry(0, 0, Work.Entry);
        FeedTextEntry();
        EXPECT_EQ(0, ProcessMessage());
        SelectDrawScreen(-2);
    }
}

// The second thread's work: graphs made, drawn and released, draws and queries, until told to stop.
struct ThreadWork {
    volatile LONG Stop = 0;
    volatile LONG Rounds = 0;
    volatile LONG Wrong = 0;
};

DWORD WINAPI DrawAlongside(void *arg)
{
    ThreadWork *work = (ThreadWork *)arg;
    while (!work->Stop) {
        int graph = CreateEmptyGraph(8, 8);
        PutGraph(0, 0, graph, 0);
        PutBoxFilled(0, 0, 16, 16, 0);
        int width = 0, height = 0;
        int got = QueryGraphSize(graph, &width, &height);
        // A graph the switch released in between is refused; one still there has its size.
        if (got == 0 && (width != 8 || height != 8)) InterlockedIncrement(&work->Wrong);
        PutText(0, 0, "a", 0, 0);
        ReleaseGraph(graph, 0);
        InterlockedIncrement(&work->Rounds);
    }
    return 0;
}

TEST_P(CallSequence, SecondThreadDuringModeSwitchAndReset)
{
    ThreadWork work;
    HANDLE thread = CreateThread(NULL, 0, DrawAlongside, &work, 0, NULL);
    ASSERT_NE(nullptr, thread);
    // Each step waits for rounds of the thread before and after it.
    auto rounds = [&](int n) {
        LONG until = work.Rounds + n;
        while (work.Rounds < until) ProcessMessage();
    };
    rounds(3);
    EXPECT_EQ(0, SetScreenMode(800, 600, 16, 60));
    rounds(3);
    EXPECT_EQ(0, ResetDirectDraw());
    rounds(3);
    EXPECT_EQ(0, SetScreenMode(640, 480, 16, 60));
    rounds(3);
    work.Stop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(0, work.Wrong);
}

// The timer's work inside a prompt: draws, graphs released, the draw screen and clip changed and
// a prompt inside the prompt (cancelled by Esc), then the outer prompt's entry released or Enter
// typed. The inner prompt starts at tick StartAt: at tick 1 the outer prompt has surely taken the
// keys already, so the keys must come back to it when the inner one ends. A key is typed only
// while some entry other than the outer one has the keys (Esc) or, after the inner prompt, while
// any entry has them (Enter): a key on every tick would keep a queue-clearing pump busy for as
// long as the ticks outpace it. A prompt that could never end has its entries released after many
// ticks, so it fails instead of hanging.
struct PromptWork {
    int Step = 0;
    int StartAt = 0;
    int Inner = 0;
    int OuterEntry = -1;
    bool InInner = false;
    bool ReleaseEntries = false;
} Prompting;

void CALLBACK WorkInsidePrompt(HWND, UINT, UINT_PTR, DWORD)
{
    int step = Prompting.Step++;
    if (step == 1000) ReleaseAllTextEntries();
    if (step < Prompting.StartAt) return;
    int active = QueryActiveTextEntry();
    if (step == Prompting.StartAt) {
        Prompting.OuterEntry = active;
        int graph = CreateEmptyGraph(16, 16);
        DrawEverything(graph);
        ReleaseGraph(graph, 0);
        ReleaseAllGraphs(0);
        SelectDrawScreen(-4);
        SetDrawClipRect(0, 0, 0, 0);
        char inner[32];
        Prompting.InInner = true;
        Prompting.Inner = PromptStringAt(0, 0, 16, inner, 1);
        Prompting.InInner = false;
        if (Prompting.ReleaseEntries) ReleaseAllTextEntries();
    } else if (Prompting.InInner) {
        if (active != -1 && active != Prompting.OuterEntry) PushCharQueue(0x1B);
    } else if (active != -1) {
        PushCharQueue('\r');
    }
}

TEST_P(CallSequence, CallsFromInsideAPrompt)
{
    for (int startAt : {0, 1})
        for (bool releaseEntries : {false, true}) {
            Prompting = PromptWork();
            Prompting.StartAt = startAt;
            Prompting.ReleaseEntries = releaseEntries;
            SetTimer(QueryMainWindow(), 9, USER_TIMER_MINIMUM, WorkInsidePrompt);
            char buffer[32] = "unchanged";
            // Not cancellable: an Esc meant for the inner prompt that comes while the outer one
            // still has the keys (the inner entry is being made) changes nothing.
            int state = PromptStringAt(10, 10, 16, buffer, 0);
            KillTimer(QueryMainWindow(), 9);
            ClearCharQueue();
            SCOPED_TRACE(testing::Message() << "inner prompt at tick " << startAt << ", entries released "
                                            << releaseEntries);
            // Ended with Enter, or refused once its entry is gone; the inner one was cancelled.
            EXPECT_EQ(releaseEntries ? -1 : 1, state);
            EXPECT_EQ(2, Prompting.Inner);
            EXPECT_LT(Prompting.Step, 1000);
            // The prompt put back the draw screen and the whole clip.
            EXPECT_EQ(-2, QueryDrawScreen());
            RECT clip;
            ASSERT_EQ(0, QueryDrawClipRect(&clip));
            EXPECT_EQ(640, clip.right - clip.left);
            EXPECT_EQ(480, clip.bottom - clip.top);
        }
}

// Cells handed to graphs that do not exist: refused silently (no log line), however many cells
// the division asks for, with a graph or not.
TEST_P(CallSequence, DivisionIntoBadHandlesFailsSilently)
{
    std::vector<int> handles(64, 0);
    int graph = CreateEmptyGraph(8, 8);
    handles[1] = graph;
    GraphImage image = {};
    ASSERT_EQ(0, CreateXrgbGraphImage(16, 16, &image));
    for (int count : {INT_MAX, 0x10000000, 4}) {
        EXPECT_EQ(-1, BltDibToDivGraph(NULL, NULL, NULL, "", count, INT_MAX, INT_MAX, 8, 8, handles.data(), 0)) << count;
        EXPECT_EQ(-1, BltBmpToDivGraph(NULL, NULL, NULL, "", 0, &image, NULL, count, count, 2, 8, 8, handles.data(), 0))
            << count;
    }
    FreeGraphImage(&image);
    ReleaseGraph(graph, 0);
    std::string log = ReadFileText(Sandbox.Directory + "\\Log.txt");
    EXPECT_EQ(std::string::npos, log.find("BltBmpToDivGraph")) << log;
}

INSTANTIATE_TEST_SUITE_P(Models, CallSequence, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return ModelNames[info.param]; });

}  // namespace
