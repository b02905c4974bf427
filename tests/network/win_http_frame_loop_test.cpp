// A multi-MiB download beside the frame loop of a game in a 640 x 480 window, in each screen model
// (memory images, DirectDraw surfaces, Direct3D): a loop of ProcessMessage, the received count
// and PresentScreen, into memory and into a file, and DownloadWithProgressWindow, whose passes
// are counted by the pump's upkeep hook. Every pass takes at most its share of the body, so the
// loop and the window see the count rise; the body arrives byte-exact.
#include "support/bulk_http_server.h"
#include "support/large_body.h"
#include "support/engine_test_frame.h"
#include "support/file_text.h"
#include "support/test_sandbox.h"
#include "core/message_pump.h"
#include "core/window_state.h"
#include "network/http.h"
#include <gtest/gtest.h>
#include <stdio.h>

namespace {
using namespace large_body;

const int kSize = 8 << 20;

// What the upkeep hook sees of the download window's request (slot 0) pass by pass.
Passes WindowPasses;
int WindowLast;
void CountWindowPass()
{
    int received = GetHttpTransferReceivedUnlocked(0);
    if (received < 0) return;
    WindowPasses.Count++;
    if (received - WindowLast > WindowPasses.LongestStep) WindowPasses.LongestStep = received - WindowLast;
    WindowLast = received;
    WindowPasses.Between += received > 0 && received < kSize;
}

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
    }
    void TearDown() override
    {
        SetPumpUpkeepHook(nullptr);
        if (HasFailure()) {
            FILE *f = fopen((Sandbox.Directory + "\\Log.txt").c_str(), "rb");
            char line[512];
            while (f && fgets(line, sizeof(line), f)) printf("log: %s", line);
            if (f) fclose(f);
        }
        EndTestEngine();
        WSACleanup();
        LeaveTestSandbox(&Sandbox);
    }
    TestSandbox Sandbox;
};

void PresentFrame() { PresentScreen(); }
}  // namespace

TEST_P(HttpFrameLoopTest, ALargeDownloadLetsTheFramesRunAndShowsItsProgress)
{
    const ScreenModel &m = GetParam();
    SetScreenMode(640, 480, 16, 60);
    ChangeWindowMode(1);
    SetUseMemImgScreen(m.Kind == MemoryImages);
    ASSERT_EQ(0, InitializeEngine());
    if (m.Kind == DirectDrawSurfaces) {
        SetNotUseD3D(1);
        ASSERT_EQ(0, SetUseDirectDrawScreen(1));
    }
    if (m.Kind == Direct3D && !IsHardware3DInUse()) GTEST_SKIP() << "no Direct3D device here";
    ASSERT_EQ(m.Kind == MemoryImages ? 1 : 0, IsMemImgScreenActive());
    ASSERT_EQ(m.Kind == Direct3D ? 1 : 0, IsHardware3DInUse());
    for (int i = 0; i < 10; i++) ProcessMessage();
    Wnd.Active = 1;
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
        Passes p = RunFrameLoop(slot, kSize, PresentFrame);
        ASSERT_EQ(0, p.Result);
        EXPECT_LE(p.LongestStep, HTTP_BODY_BYTES_PER_PASS) << "in " << p.Count << " passes";
        EXPECT_GT(p.Between, 1) << "frames that saw part of the body, of " << p.Count;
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
    WindowPasses = Passes();
    WindowLast = 0;
    SetPumpUpkeepHook(CountWindowPass);
    void *memory = nullptr;
    int size = 0;
    int result = DownloadWithProgressWindow(server.Url("/shown.bin").c_str(), nullptr, &memory, &size, nullptr);
    SetPumpUpkeepHook(nullptr);
    ASSERT_EQ(0, result);
    EXPECT_LE(WindowPasses.LongestStep, HTTP_BODY_BYTES_PER_PASS) << "in " << WindowPasses.Count << " passes";
    EXPECT_GT(WindowPasses.Between, 1) << "window passes that saw part of the body, of " << WindowPasses.Count;
    ASSERT_EQ(kSize, size);
    ASSERT_NE(nullptr, memory);
    EXPECT_TRUE(std::string((char *)memory, kSize) == body);
    TrackedFree(memory);
    Wnd.Active = 0;
}

INSTANTIATE_TEST_SUITE_P(ScreenModels, HttpFrameLoopTest,
                         ::testing::Values(ScreenModel{"MemoryImages", MemoryImages},
                                           ScreenModel{"DirectDrawSurfaces", DirectDrawSurfaces},
                                           ScreenModel{"Direct3D", Direct3D}),
                         [](const ::testing::TestParamInfo<ScreenModel> &info) { return std::string(info.param.Name); });
