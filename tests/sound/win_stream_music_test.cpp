// With the engine started and its window open: the message-pump thread keeps a stream sound
// refilled while the program's thread sleeps, and MM_MCINOTIFY messages posted to the main
// window reach the MIDI music.
#include "core/api_lock.h"
#include "support/engine_internal.h"
#include "core/startup.h"
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "support/sound_media.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string>

namespace {

HANDLE HangStop, HangThread;

DWORD WINAPI HangWatch(void *)
{
    if (WaitForSingleObject(HangStop, 240000) == WAIT_TIMEOUT) {
        fprintf(stderr, "HANG: a sound window test did not finish within 240 s\n");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

class SoundWindowTest : public ::testing::Test {
protected:
    char OldDirectory[MAX_PATH];
    std::string Directory;

    void SetUp() override
    {
        HangStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HangThread = CreateThread(nullptr, 0, HangWatch, nullptr, 0, nullptr);
        GetCurrentDirectoryA(MAX_PATH, OldDirectory);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        Directory = std::string(temp) + "kzsound_" + std::to_string(GetCurrentProcessId()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(Directory.c_str(), nullptr);
        SetCurrentDirectoryA(Directory.c_str());
        DisposeApiLock();
        ClearEngineState();
    }

    void StartEngine()
    {
        SetScreenMode(320, 240, 16, 60);
        SetWindowScale(1.0);
        ChangeWindowMode(1);
        ASSERT_EQ(0, InitializeEngine());
        for (int i = 0; i < 20; ++i) {
            ProcessMessage();
            Sleep(5);
        }
        ASSERT_NE(0, GetDirectSoundObject()) << "sound started with the engine";
    }

    void TearDown() override
    {
        if (GetDirectSoundObject() || QueryMainWindow()) ShutdownEngine();
        DisposeApiLock();
        ClearEngineState();
        SetCurrentDirectoryA(OldDirectory);
        SetEvent(HangStop);
        WaitForSingleObject(HangThread, INFINITE);
        CloseHandle(HangThread);
        CloseHandle(HangStop);
    }
};

}  // namespace

TEST_F(SoundWindowTest, PumpThreadRefillsWhileTheProgramSleeps)
{
    StartEngine();
    TempFile file("pumped.ogg", EncodeOgg(SinePcm16(44100 * 12, 2, 44100), 2, 44100));
    int h = ReadStreamSoundFile(file.Name.c_str());
    ASSERT_NE(-1, h);
    int firstFill = 705600;
    ASSERT_EQ(0, StartSound(h, 1, 1));
    // The program's thread makes no engine call meanwhile: it only looks, under the lock, until
    // the pump thread has refilled past the first fill and half a second has played. The bound
    // only stops a pump thread that never refills (a busy machine may hold it back long).
    int read = 0, position = 0;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
        Sleep(50);
        ApiLockScope lock;
        read = FindSoundRecord(h)->SourceOffset;
        position = GetStreamSoundPositionMsUnlocked(h);
        if (read > firstFill && position > 500) break;
    }
    EXPECT_GT(read, firstFill) << "refilled by the pump thread";
    EXPECT_GT(position, 500) << "the played time advanced";
    EXPECT_EQ(0, HaltSound(h));
}

TEST_F(SoundWindowTest, PostedMciNotificationsReachTheMusic)
{
    StartEngine();
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                   0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    int h = ReadMusicImage(bytes, sizeof(bytes));
    ASSERT_NE(-1, h);
    if (StartMusic(h, 1) != 0) GTEST_SKIP() << "this system's sequencer is not on the MIDI mapper";
    EXPECT_EQ(1, IsMusicPlaying(h));
    int device;
    {
        ApiLockScope lock;
        device = QueryMciMusicDevice();
    }
    PostMessageA(QueryMainWindow(), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, device + 100);
    for (int i = 0; i < 5; ++i) ProcessMessage();
    EXPECT_EQ(1, IsMusicPlaying(h)) << "another device's notice";
    PostMessageA(QueryMainWindow(), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, device);
    for (int i = 0; i < 5; ++i) ProcessMessage();
    EXPECT_EQ(0, IsMusicPlaying(h)) << "the end closes music that does not loop";
}
