// The capture steps: the frame rate chosen for a request, the refusals of BeginAviCapture, the
// sound mixed per step, and the movie joined at the end.
#include "movie/capture.h"
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "file/file_access.h"
#include "ddraw/display_state.h"
#include "capture_files.h"
#include <gtest/gtest.h>
#include <string.h>

namespace {

TEST(CaptureFrameRate, NearestDivisorOf44100)
{
    struct Case {
        int requested, chosen;
    } cases[] = {{60, 60}, {24, 25}, {23, 21}, {59, 60}, {61, 60}, {30, 30}, {1, 1}, {0, 1}, {44100, 44100}};
    for (const Case &c : cases) EXPECT_EQ(c.chosen, ChooseCaptureFrameRate(c.requested)) << c.requested;
}

// Runs in a scratch folder made current, so the capture folder lands inside it.
class CaptureStepTest : public ::testing::Test {
protected:
    ScratchFolder Folder{"steps"};
    char Previous[MAX_PATH] = {0};

    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof(Previous), Previous);
        SetCurrentDirectoryA(Folder.Path.c_str());
        InstallFileAccessTableUnlocked(nullptr);
        FillStreamOpsTables();
        ClearSoundState();
        SoundDevice.SoftwareBuffers = 1;
    }
    void TearDown() override
    {
        EndAviCapture();
        CloseSoundCaptureFile();
        ClearSoundState();
        SetCurrentDirectoryA(Previous);
        std::string inner = Folder / "cap";
        ScratchFolder::RemoveTree(inner);
    }
};

TEST_F(CaptureStepTest, BeginRefusesBadRequestsAndASecondCapture)
{
    EXPECT_EQ(-1, SaveScreenSequenceBmp());
    EXPECT_EQ(-1, EndAviCapture());
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 0, 60));
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 1, 0));
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 61, 60)) << "an interval past the rate gives a movie rate of 0";
    EXPECT_EQ(-1, BeginAviCapture(std::string(300, 'x').c_str(), 1.0, 1, 60));
    EXPECT_EQ(0, AviCapture.Active);
    ASSERT_EQ(0, BeginAviCapture("cap", 1.0, 1, 24));
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 1, 24));
    EXPECT_EQ(25, AviCapture.FrameRate);
    EXPECT_EQ(Folder.Path + "\\cap\\cap", AviCapture.BasePath);
    int w = 0, h = 0;
    GetScreenSizeUnlocked(&w, &h);
    EXPECT_EQ(w, AviCapture.CaptureWidth);
    EXPECT_EQ(h, AviCapture.CaptureHeight);
    ASSERT_EQ(0, EndAviCapture());
    ASSERT_EQ(0, BeginAviCapture("cap", 0.5, 1, 60));
    EXPECT_EQ(w / 2, AviCapture.CaptureWidth);
    EXPECT_EQ(h / 2, AviCapture.CaptureHeight);
}

// Interval 3 over 10 steps at 60 a second: 3 frames at 20 a second, sound of every step mixed.
TEST_F(CaptureStepTest, StepsMixSoundAndTheEndJoinsTheMovie)
{
    ASSERT_EQ(0, BeginAviCapture("cap", 1.0, 3, 60));
    for (int i = 0; i < 10; i++) ASSERT_EQ(0, SaveScreenSequenceBmp());
    EXPECT_EQ(10, AviCapture.StepCount);
    EXPECT_EQ(7350, SoundCapture.FramesWritten);
    int w = AviCapture.CaptureWidth, h = AviCapture.CaptureHeight;
    ASSERT_EQ(0, EndAviCapture());
    EXPECT_EQ(0, AviCapture.Active);
    Bytes wav = ReadWholeFile(Folder / "cap\\cap_sound.wav");
    EXPECT_EQ(46u + 4 * 7350, wav.size());
    Bytes avi = ReadWholeFile(Folder / "cap\\cap.avi");
    const uint32_t A = 176400 / 20, V = (uint32_t)((w * 3 + 3) / 4 * 4 * h);
    ASSERT_EQ(2048u + 3 * (A + V + 16) + 8 + 3 * 32, avi.size());
    EXPECT_EQ(3u, Le32(avi, 48));
    EXPECT_EQ(50000u, Le32(avi, 32));
    EXPECT_EQ(3u * 2205, Le32(avi, 264)) << "sound length in sample frames";
}

}   // namespace
