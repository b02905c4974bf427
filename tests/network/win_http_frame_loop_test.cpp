// A multi-MiB download beside the frame loop of a game in a 640 x 480 window, in each screen model
// (memory images, DirectDraw surfaces, Direct3D): a loop of ProcessMessage, the received count
// and PresentScreen, into memory and into a file, and DownloadWithProgressWindow. Every pump pass
// (counted by the engine's step notes: a retrace wait or an inactive window runs passes of its
// own) takes at most its share of the body, so the loop and the window see the count rise; the
// body arrives byte-exact.
#include "support/bulk_http_server.h"
#include "support/import_counter.h"
#include "support/large_body.h"
#include "support/engine_test_frame.h"
#include "support/file_text.h"
#include "support/test_sandbox.h"
#include "core/window_state.h"
#include "network/http.h"
#include "network/network.h"
#include <gtest/gtest.h>
#define PSAPI_VERSION 2
#include <psapi.h>
#include <stdio.h>
#include <string.h>

namespace {
using namespace large_body;

const int kSize = 8 << 20;

enum Model { MemoryImages, DirectDrawSurfaces, Direct3D };
struct ScreenModel {
    const char *Name;
    Model Kind;
};

class HttpFrameLoopTest : public ::testing::TestWithParam<ScreenModel> {
protected:
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzhf");
        WSADATA data;
        WSAStartup(0x0202, &data);
        StartInScreenModel(GetParam().Kind);
    }
    void TearDown() override
    {
        SetEngineStepRecorder(nullptr);
        if (HasFailure()) PrintSandboxLog(Sandbox);
        EndTestEngine();
        WSACleanup();
        LeaveTestSandbox(&Sandbox);
    }
    // Starts the engine in a 640 x 480 window in the given screen model, with the window active
    // and the back screen as the draw screen; skips the test where there is no Direct3D device.
    void StartInScreenModel(Model kind)
    {
        SetScreenMode(640, 480, 16, 60);
        ChangeWindowMode(1);
        SetUseMemImgScreen(kind == MemoryImages);
        ASSERT_EQ(0, InitializeEngine());
        if (kind == DirectDrawSurfaces) {
            SetNotUseD3D(1);
            ASSERT_EQ(0, SetUseDirectDrawScreen(1));
        }
        if (kind == Direct3D && !IsHardware3DInUse()) GTEST_SKIP() << "no Direct3D device here";
        ASSERT_EQ(kind == MemoryImages ? 1 : 0, IsMemImgScreenActive());
        ASSERT_EQ(kind == Direct3D ? 1 : 0, IsHardware3DInUse());
        for (int i = 0; i < 10; i++) ProcessMessage();
        // Frames are drawn on the back screen and presented.
        ASSERT_EQ(0, SelectDrawScreen(-2));
        Wnd.Active = 1;
    }
    TestSandbox Sandbox;
};

void PresentFrame() { PresentScreen(); }
}  // namespace

TEST_P(HttpFrameLoopTest, ALargeDownloadLetsTheFramesRunAndShowsItsProgress)
{
    const std::string body = Noise(kSize);

    for (int toMemory = 1; toMemory >= 0; toMemory--) {
        SCOPED_TRACE(toMemory ? "frame loop into memory" : "frame loop into a file");
        BulkHttpServer server;
        server.Response = Wire(body, Sized);
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/big.bin").c_str(), "", toMemory ? &memory : nullptr, nullptr);
        ASSERT_GE(slot, 0);
        // Bytes wait on the connection whenever a pass reads.
        ASSERT_TRUE(server.WaitFilled());
        PassWatch::Start(slot, kSize);
        Passes frames;
        long emptyLooks = 0;
        {
            import_counter::Counting<import_counter::QueueLooks> peeks("user32.dll", "PeekMessageA");
            ASSERT_TRUE(peeks.Installed());
            import_counter::QueueLooks::Watched = NetWork.hiddenWindow;
            frames = RunFrameLoop(slot, kSize, PresentFrame);
            import_counter::QueueLooks::Watched = NULL;
            emptyLooks = import_counter::QueueLooks::Empty;
        }
        Passes walks = PassWatch::Stop();
        ASSERT_EQ(0, frames.Result);
        EXPECT_LE(walks.LongestStep, HTTP_BODY_BYTES_PER_PASS) << "in " << walks.Count << " passes";
        // A pass pumps the network's messages for the read event, its upkeep and the request's
        // step, not once a read. By the system's account, each pump takes what waits in the
        // socket window's queue until it finds it empty.
        EXPECT_LE(walks.Pumps, 3 * walks.Count + 3) << "pumps in " << walks.Count << " passes";
        EXPECT_LE(emptyLooks, 3 * walks.Count + 3) << "looks that found the queue empty in " << walks.Count << " passes";
        EXPECT_GT(walks.Between, 1) << "passes that saw part of the body, of " << walks.Count;
        EXPECT_GT(frames.Between, 1) << "frames that saw part of the body, of " << frames.Count;
        EXPECT_EQ(kSize, GetHttpTransferReceived(slot));
        if (toMemory) {
            ASSERT_NE(nullptr, memory);
            EXPECT_TRUE(std::string((char *)memory, kSize) == body);
            TrackedFree(memory);
        } else {
            EXPECT_TRUE(ReadFileText("big.bin") == body);
        }
        FreeHttpTransfer(slot);
    }

    SCOPED_TRACE("the download window");
    BulkHttpServer server;
    server.Response = Wire(body, Sized);
    server.Start();
    PassWatch::Start(0, kSize);   // the window's request takes the first free slot
    void *memory = nullptr;
    int size = 0;
    int result = DownloadWithProgressWindow(server.Url("/shown.bin").c_str(), nullptr, &memory, &size, nullptr);
    Passes walks = PassWatch::Stop();
    ASSERT_EQ(0, result);
    EXPECT_LE(walks.LongestStep, HTTP_BODY_BYTES_PER_PASS) << "in " << walks.Count << " passes";
    EXPECT_GT(walks.Between, 1) << "window passes that saw part of the body, of " << walks.Count;
    ASSERT_EQ(kSize, size);
    ASSERT_NE(nullptr, memory);
    EXPECT_TRUE(std::string((char *)memory, kSize) == body);
    TrackedFree(memory);
    Wnd.Active = 0;
}

namespace {
// The memory the system has given the process pages for (its working set), in bytes.
size_t WorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof(counters));
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.WorkingSetSize : 0;
}

// Walks whose working set growth is not counted: the first frames' drawing may still make
// memory of its own.
const int kWarmUpWalks = 4;

// What each walk over the transfers (counted as PassWatch counts them) saw of a memory body's
// block, sampled under the engine lock as the walk begins: the bytes moved into a larger block
// since the walk before, the moves of the caller's pointer, whether the block at the caller's
// pointer held every byte received so far (its last 4 KiB are compared with the body), and, by the
// system's account, how far the process's working set rose above what it was as the walk before
// began: looked at as each walk begins and before each free of a large block (a block given
// back in the pass that filled its successor hides the rise from a look at the walks alone). A
// pass writes the bytes it receives and the bytes it moves into pages no byte touched before, and
// nothing else of the body.
struct BlockWatch {
    static inline void **Memory;
    static inline const std::string *Body;
    static inline int Slot;
    static inline void *Last;
    static inline long long LastMoved;
    static inline int PointerMoves, FirstSize, LongestMove, Unfilled, MovesBefore;
    static inline int Walks, GrowthAt;
    static inline size_t LastSet, LargestGrowth;
    static inline volatile size_t Fullest;   // the most seen since the walk before began
    static void Note(const char *step)
    {
        PassWatch::Note(step);
        if (strcmp(step, "AdvanceAllHttpTransfers") == 0) Sample();
    }
    static void Sample()
    {
        HttpTransferRecord *record = Http.transfers[Slot];
        if (!record) return;
        size_t set = WorkingSet(), fullest = set > Fullest ? set : Fullest;
        if (++Walks > kWarmUpWalks && fullest > LastSet && fullest - LastSet > LargestGrowth) {
            LargestGrowth = fullest - LastSet;
            GrowthAt = record->received;
        }
        LastSet = Fullest = set;
        if (record->bytesMoved - LastMoved > LongestMove) LongestMove = (int)(record->bytesMoved - LastMoved);
        LastMoved = record->bytesMoved;
        void *block = *Memory;
        if (block != Last) {
            if (Last) PointerMoves++;
            else FirstSize = (int)TrackedHeaderOf(block)->Size;
            Last = block;
        }
        int received = record->received;
        if (!block || received <= 0) return;
        int from = received > 4096 ? received - 4096 : 0;
        if ((int)TrackedHeaderOf(block)->Size < received ||
            memcmp((char *)block + from, Body->data() + from, (size_t)(received - from)) != 0)
            Unfilled++;
    }
    static void Start(int slot, void **memory, const std::string *body)
    {
        ApiLockScope lock;
        Slot = slot, Memory = memory, Body = body;
        Last = *memory;
        FirstSize = Last ? (int)TrackedHeaderOf(Last)->Size : 0;
        LastMoved = Http.transfers[slot]->bytesMoved;
        MovesBefore = Http.transfers[slot]->blockMoves;
        PointerMoves = LongestMove = Unfilled = 0;
        Walks = GrowthAt = 0;
        LargestGrowth = 0;
        LastSet = Fullest = WorkingSet();
        import_counter::LargeFrees::Before = BeforeFree;
        SetEngineStepRecorder(Note);
    }
    static void Stop()
    {
        ApiLockScope lock;
        Sample();
        SetEngineStepRecorder(nullptr);
        import_counter::LargeFrees::Before = NULL;
    }
    static void BeforeFree()
    {
        size_t set = WorkingSet();
        if (set > Fullest) Fullest = set;
    }
};

void DrawAndPresentFrame()
{
    EraseDrawScreen();
    PutBoxFilled(10, 10, 200, 120, 0xFFFF);
    PresentScreen();
}
}  // namespace

// A 12 MiB body into memory beside a frame loop (erase, a filled box, present). A sized body's
// block is made once at its size and never moves. A body without a size, ended by the close or
// chunked, grows into larger blocks, but no pass moves more than its share of what came before
// (a block that doubled in one pass copied the whole body under the engine lock: 100-300 ms
// frames at 16 MiB), and the caller's pointer holds every byte received after every pass. The
// system's account of the process witnesses the engine's count of bytes moved: after the first
// frames, no pass grows the working set by much more than the bytes a pass may take and move.
TEST_P(HttpFrameLoopTest, AMemoryBodyGrowsWithoutAPassThatCopiesItWhole)
{
    const int size = 12 << 20;
    const std::string body = Noise(size);
    struct Case {
        const char *Name;
        Framing How;
    } cases[] = {{"sized", Sized}, {"without a size", Unsized}, {"chunked", Chunked}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        BulkHttpServer server;
        server.Response = Wire(body, c.How, 1 << 20);
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/grow.bin").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(slot, 0);
        ASSERT_TRUE(server.WaitFilled());
        Passes frames, walks;
        {
            import_counter::Counting<import_counter::LargeFrees> frees("kernel32.dll", "HeapFree");
            ASSERT_TRUE(frees.Installed());
            PassWatch::Start(slot, size);
            BlockWatch::Start(slot, &memory, &body);
            frames = RunFrameLoop(slot, size, DrawAndPresentFrame);
            BlockWatch::Stop();
            walks = PassWatch::Stop();
        }
        ASSERT_EQ(0, frames.Result);
        EXPECT_LE(walks.LongestStep, HTTP_BODY_BYTES_PER_PASS) << "in " << walks.Count << " passes";
        EXPECT_EQ(0, BlockWatch::Unfilled) << "passes after which the caller's block lacked bytes received";
        EXPECT_LT(BlockWatch::LargestGrowth, (size_t)(HTTP_BODY_BYTES_PER_PASS + HTTP_BODY_MOVE_PER_PASS + (2 << 20)))
            << "bytes the working set grew by in one pass, by the system's account (at " << BlockWatch::GrowthAt
            << " bytes received, in " << BlockWatch::Walks << " passes)";
        if (c.How == Sized) {
            EXPECT_EQ(size, BlockWatch::FirstSize) << "the block as first made";
            EXPECT_EQ(0, BlockWatch::PointerMoves);
            EXPECT_EQ(0, Http.transfers[slot]->blockMoves);
            EXPECT_EQ(0, Http.transfers[slot]->bytesMoved);
        } else {
            // 16 KiB doubled up to 16 MiB: ten moves; an eleventh into 32 MiB when the passes
            // after 8 MiB found few bytes waiting. The caller's pointer follows each.
            int moves = Http.transfers[slot]->blockMoves;
            EXPECT_GE(moves, 10);
            EXPECT_LE(moves, 11);
            EXPECT_EQ(moves - BlockWatch::MovesBefore, BlockWatch::PointerMoves);
            EXPECT_LE(BlockWatch::LongestMove, HTTP_BODY_MOVE_PER_PASS) << "bytes one pass moved";
        }
        EXPECT_EQ(size, GetHttpTransferReceived(slot));
        ASSERT_NE(nullptr, memory);
        EXPECT_TRUE(memcmp(memory, body.data(), (size_t)size) == 0);
        TrackedFree(memory);
        FreeHttpTransfer(slot);
    }
    Wnd.Active = 0;
}

INSTANTIATE_TEST_SUITE_P(ScreenModels, HttpFrameLoopTest,
                         ::testing::Values(ScreenModel{"MemoryImages", MemoryImages},
                                           ScreenModel{"DirectDrawSurfaces", DirectDrawSurfaces},
                                           ScreenModel{"Direct3D", Direct3D}),
                         [](const ::testing::TestParamInfo<ScreenModel> &info) { return std::string(info.param.Name); });
