// The thread the calls into the movies' streams are made on, across hangs and engine ends: a call
// held in a stream that stops answering outlives the engine that made it (the gate opened before
// the end, after it, or in the next run), other movies go on meanwhile, and ends and starts leave
// no threads or handles behind by the operating system's account.
#include "win_movie_fixture.h"

#include <limits.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "support/engine_internal.h"
#include "support/process_handles.h"
#include "graphics/graph_create.h"
#include "graphics/graphics_api.h"
#include "movie/graph_movies.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
// The process's threads as the operating system lists them.
int ProcessThreadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL got = Thread32First(snapshot, &entry); got; got = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) count++;
        entry.dwSize = sizeof(entry);
    }
    CloseHandle(snapshot);
    return count;
}

// Seeks a paused movie and runs it on past the time asked for: each step's result is 0 and the
// movie reads the time it was sent to.
::testing::AssertionResult SeekAndRun(int graph, int ms)
{
    if (SeekGraphMovie(graph, ms) != 0) return ::testing::AssertionFailure() << "seek to " << ms << " refused";
    int at = GetGraphMovieTimeMs(graph);
    if (at != ms) return ::testing::AssertionFailure() << "seek to " << ms << " reads " << at;
    if (StartGraphMovie(graph) != 0) return ::testing::AssertionFailure() << "start at " << ms << " refused";
    if (!DrawUntil(graph, [&] { return GetGraphMovieTimeMs(graph) > ms + 100; }, EventWaitMs))
        return ::testing::AssertionFailure() << "the movie started at " << ms << " does not run";
    if (HaltWithinLimit(graph) != 0) return ::testing::AssertionFailure() << "halt after " << ms << " refused";
    if (QueryGraphMovieState(graph) != 0) return ::testing::AssertionFailure() << "halted movie still runs";
    return ::testing::AssertionSuccess();
}
}  // namespace

// A start that meets a stream that stops answering (held at a gate past a guard of a fifth of a
// second) builds the movie again; the other movies seek and run in turn while the call is held;
// the engine ends and starts again, and a movie plays in the new run. The gate opens before the
// end, between the end and the next start, or in the next run while its movie plays.
enum GateOpening { OpenBeforeEnd, OpenBetweenRuns, OpenInNextRun };

class MovieCallThreadTest : public MovieTest {
protected:
    void HeldCallOutlivesTheEngine(GateOpening when);
    void RunsLeaveNoThreadsOrHandles(int hang);
};

void MovieCallThreadTest::HeldCallOutlivesTheEngine(GateOpening when)
{
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        ASSERT_TRUE(MakeClip(ClipMjpegAudio, "held.avi"));
        int g[3];
        for (int &graph : g) {
            graph = ReadGraphFile("held.avi");
            ASSERT_GT(graph, 0);
            ASSERT_NE(nullptr, GrabWithinLimit(graph));
            ASSERT_EQ(0, SeekGraphMovie(graph, 500));
        }
        HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
        SetMovieCallGateForTest(gate, 200, 1);
        EXPECT_EQ(0, StartGraphMovie(g[0]));
        SetMovieCallGateForTest(NULL, 0, 0);
        EXPECT_EQ(1, QueryGraphMovieState(g[0])) << "the movie built again runs";
        // The others, seeking and running in turn while the call is held.
        for (int round = 0; round < 3; round++) {
            for (int i = 1; i < 3; i++) {
                EXPECT_TRUE(SeekAndRun(g[i], 300 * round + 100 * i)) << "movie " << i << ", round " << round;
            }
        }
        EXPECT_TRUE(DrawUntil(g[0], [&] { return GetGraphMovieTimeMs(g[0]) > 700; }, EventWaitMs));
        if (when == OpenBeforeEnd) SetEvent(gate);
        // The engine's end closes the movies with it.
        Stop();
        if (when == OpenBetweenRuns) SetEvent(gate);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        int next = ReadGraphFile("held.avi");
        ASSERT_GT(next, 0);
        ASSERT_NE(nullptr, GrabWithinLimit(next));
        ASSERT_EQ(0, StartGraphMovie(next));
        if (when == OpenInNextRun) SetEvent(gate);
        EXPECT_TRUE(DrawUntil(next, [&] { return GetGraphMovieTimeMs(next) > 300; }, EventWaitMs));
        EXPECT_EQ(0, HaltWithinLimit(next));
        EXPECT_TRUE(SeekAndRun(next, 900));
        EXPECT_EQ(0, ReleaseWithinLimit(next));
        EXPECT_EQ(0, MovieHandleTable.UsedCount);
        CloseHandle(gate);
        Stop();
    }
}

TEST_F(MovieCallThreadTest, ACallHeldInAStreamOutlivesTheEngineThatMadeItOpenedBeforeTheEnd)
{
    HeldCallOutlivesTheEngine(OpenBeforeEnd);
}

TEST_F(MovieCallThreadTest, ACallHeldInAStreamOutlivesTheEngineThatMadeItOpenedBetweenTheRuns)
{
    HeldCallOutlivesTheEngine(OpenBetweenRuns);
}

TEST_F(MovieCallThreadTest, ACallHeldInAStreamOutlivesTheEngineThatMadeItOpenedInTheNextRun)
{
    HeldCallOutlivesTheEngine(OpenInNextRun);
}

// Engine runs that open, play and release movies, the screen model turning with each run: twelve
// runs of one movie each against three runs of four movies each (one run in each screen model), in
// one process. Wine's multimedia stream keeps its filter graph after its last release (each movie
// leaves its graph's handles, and a played one its clock's thread), so the process's counts grow
// with the movies; with the movies the same in both, what twelve runs add past what three add is
// what the runs themselves leave: a thread or a handle left by each run would add nine. In one
// variant a call of each movie stops answering (the gate opened once the engine has ended).
void MovieCallThreadTest::RunsLeaveNoThreadsOrHandles(int hang)
{
    const int Movies = 12, FewRuns = 3;
    const int ThreadSlack = 4, HandleSlack = 6;
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "runs.avi"));
    // The threads and handles after each set of runs: the first set, like the second, takes
    // what the first runs of a process start once.
    int threads[3], handles[3];
    for (int set = 0; set < 3; set++) {
        int runs = set == 2 ? Movies : FewRuns;
        for (int run = 0; run < runs; run++) {
            const ScreenModel &model = ScreenModels[run % 3];
            SCOPED_TRACE(testing::Message() << "set " << set << ", run " << run << ", " << model.Name);
            ASSERT_TRUE(Start(model.Direct3D));
            SetUseTextureGraphs(model.TextureGraphs);
            // Let go after the engine's end.
            HeldGates gates;
            for (int movie = 0; movie < Movies / runs; movie++) {
                int g = ReadGraphFile("runs.avi");
                ASSERT_GT(g, 0);
                ASSERT_NE(nullptr, GrabWithinLimit(g));
                if (hang) SetMovieCallGateForTest(gates.Add(), 200, 1);
                EXPECT_TRUE(SeekAndRun(g, 400));
                SetMovieCallGateForTest(NULL, 0, 0);
                EXPECT_EQ(0, ReleaseWithinLimit(g));
            }
            Stop();
        }
        // A thread let go may still be on its way out: each count is its least within a while.
        threads[set] = INT_MAX;
        handles[set] = INT_MAX;
        DWORD start = GetTickCount();
        do {
            threads[set] = std::min(threads[set], ProcessThreadCount());
            handles[set] = std::min(handles[set], ProcessHandleCount());
            if (set == 2 && threads[2] - threads[1] <= threads[1] - threads[0] + ThreadSlack &&
                handles[2] - handles[1] <= handles[1] - handles[0] + HandleSlack)
                break;
            Sleep(100);
        } while (GetTickCount() - start < (set == 2 ? EventWaitMs : 2000));
        ASSERT_GT(threads[set], 0);
        ASSERT_GT(handles[set], 0);
    }
    int fewThreads = threads[1] - threads[0], manyThreads = threads[2] - threads[1];
    int fewHandles = handles[1] - handles[0], manyHandles = handles[2] - handles[1];
    printf("threads +%d in %d runs, +%d in %d runs; handles +%d, +%d\n", fewThreads, FewRuns,
           manyThreads, Movies, fewHandles, manyHandles);
    EXPECT_LE(manyThreads, fewThreads + ThreadSlack) << "threads added by " << FewRuns << " runs: " << fewThreads;
    EXPECT_LE(manyHandles, fewHandles + HandleSlack) << "handles added by " << FewRuns << " runs: " << fewHandles;
}

TEST_F(MovieCallThreadTest, EngineRunsWithMoviesLeaveNoThreadsOrHandlesBehind) { RunsLeaveNoThreadsOrHandles(0); }

TEST_F(MovieCallThreadTest, EngineRunsWithMoviesAndHeldCallsLeaveNoThreadsOrHandlesBehind)
{
    RunsLeaveNoThreadsOrHandles(1);
}

namespace {
// The apartment a new thread of the program that never started COM is in, as the system tells it:
// CO_E_NOTINITIALIZED for none, S_OK when it would join a multithreaded apartment unasked.
HRESULT ApartmentOfAThreadWithoutCom()
{
    typedef HRESULT(WINAPI * GetApartmentTypeFn)(int *, int *);
    GetApartmentTypeFn get = (GetApartmentTypeFn)GetProcAddress(GetModuleHandleA("ole32.dll"), "CoGetApartmentType");
    if (!get) return E_NOTIMPL;
    struct Ask {
        GetApartmentTypeFn Get;
        HRESULT Result;
    } ask = {get, E_FAIL};
    HANDLE thread = CreateThread(NULL, 0, [](void *p) -> DWORD {
        Ask *a = (Ask *)p;
        int type = -1, qualifier = -1;
        a->Result = a->Get(&type, &qualifier);
        return 0;
    }, &ask, 0, NULL);
    if (!thread) return E_FAIL;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return ask.Result;
}
}  // namespace

// The engine joins COM's multithreaded apartment only for its calls into a movie's streams: once a
// movie is released (DirectShow's own threads are in that apartment while it is open), a program's
// thread that never started COM is in no apartment, as before any movie was opened; so too after
// movies seeked, run and halted many times, and after the engine's end.
TEST_F(MovieCallThreadTest, AThreadThatNeverStartedComIsInNoApartmentBetweenTheEnginesCalls)
{
    ASSERT_NE(E_NOTIMPL, ApartmentOfAThreadWithoutCom()) << "the system cannot tell a thread's apartment";
    for (const ScreenModel &model : ScreenModels) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        SetUseTextureGraphs(model.TextureGraphs);
        EXPECT_EQ(CO_E_NOTINITIALIZED, ApartmentOfAThreadWithoutCom()) << "before any movie";
        ASSERT_TRUE(MakeClip(ClipMjpegAudio, "apartment.avi"));
        int g = ReadGraphFile("apartment.avi");
        ASSERT_GT(g, 0);
        ASSERT_NE(nullptr, GrabWithinLimit(g));
        for (int ms : {500, 300, 900}) EXPECT_TRUE(SeekAndRun(g, ms));
        ASSERT_EQ(0, StartGraphMovie(g));
        EXPECT_EQ(0, ReleaseWithinLimit(g));
        EXPECT_EQ(CO_E_NOTINITIALIZED, ApartmentOfAThreadWithoutCom()) << "the movie released";
        Stop();
        EXPECT_EQ(CO_E_NOTINITIALIZED, ApartmentOfAThreadWithoutCom()) << "the engine ended";
    }
}
