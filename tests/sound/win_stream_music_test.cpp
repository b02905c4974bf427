// With the engine started and its window open: the message-pump thread keeps a stream sound
// refilled while the program's thread sleeps, and MM_MCINOTIFY messages posted to the main
// window reach the MIDI music.
#include "core/api_lock.h"
#include "support/engine_internal.h"
#include "core/startup.h"
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "support/sound_media.h"
#include "public/support/screen_models.h"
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

namespace {

// A Standard MIDI File of one note lasting `quarters` quarter notes at one second a quarter.
std::vector<unsigned char> SlowMidi(int quarters)
{
    int ticks = 96 * quarters;
    std::vector<unsigned char> m = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                                    0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 0x3C, 0x40,
                                    (unsigned char)(0x80 | (ticks >> 7)), (unsigned char)(ticks & 0x7F),
                                    0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    return m;
}

}  // namespace

TEST_F(SoundWindowTest, NoticeOfAClosedPlayDoesNotEndTheNextPiece)
{
    // The sequencer here never reports a piece's end; it sends its notice (aborted) when it is
    // closed. A play-and-wait that ends by its own time limit closes the sequencer without a pump
    // pass after it; the next piece opens a sequencer that may get the same device id. That
    // piece must go on playing through later pump passes, whether it loops or not, and whether
    // both are music handles (the first deleted) or the played music.
    StartEngine();
    std::vector<unsigned char> one = SlowMidi(1), two = SlowMidi(2);
    struct Case {
        const char *name;
        bool playedMusic;
        int nextType;
    } cases[] = {
        {"music handles, the next played once", false, 1},
        {"music handles, the next looping", false, 3},
        {"played music, the next played once", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int next = -1;
        if (c.playedMusic) {
            ASSERT_EQ(0, PlayMusicImage(one.data(), (int)one.size(), 0));
            EXPECT_EQ(0, IsPlayedMusicPlaying()) << "the wait ended";
            ASSERT_EQ(0, PlayMusicImage(two.data(), (int)two.size(), c.nextType));
        } else {
            int first = ReadMusicImage(one.data(), (int)one.size());
            ASSERT_NE(-1, first);
            if (StartMusic(first, 0) != 0) GTEST_SKIP() << "this system's sequencer is not on the MIDI mapper";
            EXPECT_EQ(0, IsMusicPlaying(first)) << "the wait ended";
            EXPECT_EQ(0, DeleteMusic(first));
            next = ReadMusicImage(two.data(), (int)two.size());
            ASSERT_NE(-1, next);
            ASSERT_EQ(0, StartMusic(next, c.nextType));
        }
        auto playing = [&]() { return c.playedMusic ? IsPlayedMusicPlaying() : IsMusicPlaying(next); };
        int device;
        {
            ApiLockScope lock;
            device = QueryMciMusicDevice();
        }
        ASSERT_NE(0, device) << "the next piece is on the sequencer";
        for (int i = 0; i < 20; ++i) ProcessMessage();
        EXPECT_EQ(1, playing()) << "ended by a notice of the closed play";
        {
            ApiLockScope lock;
            EXPECT_EQ(device, QueryMciMusicDevice()) << "the sequencer stays open";
        }
        // Its own end still ends it. (A looping piece would play again; here the sequencer's own
        // play is still pending then, and the new play makes it send that play's notice.)
        if (c.nextType != 3) {
            PostMessageA(QueryMainWindow(), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, device);
            for (int i = 0; i < 5; ++i) ProcessMessage();
            EXPECT_EQ(0, playing()) << "after its own end";
        }
        if (c.playedMusic) {
            EXPECT_EQ(0, HaltPlayedMusic());
        } else {
            EXPECT_EQ(0, HaltMusic(next));
            EXPECT_EQ(0, DeleteMusic(next));
        }
    }
}

namespace {

struct FirstPiece {
    std::vector<unsigned char> Midi;
    int PlayType, Count, Started, PlayingAfter, Deleted;
};

// The first pieces, one after another: each played (with play type 0, waited for), then deleted.
// The results are the last piece's, or the first failure's.
DWORD WINAPI PlayAndDelete(void *data)
{
    FirstPiece *piece = (FirstPiece *)data;
    for (int i = 0; i < piece->Count; ++i) {
        int h = ReadMusicImage(piece->Midi.data(), (int)piece->Midi.size());
        piece->Started = h == -1 ? -1 : StartMusic(h, piece->PlayType);
        piece->PlayingAfter = h == -1 ? -1 : IsMusicPlaying(h);
        piece->Deleted = h == -1 ? -1 : DeleteMusic(h);
        if (piece->Started != 0 || piece->Deleted != 0) break;
    }
    return 0;
}

}  // namespace

TEST_F(SoundWindowTest, PieceClosedOnAnotherThreadDoesNotEndTheNextPiece)
{
    // A piece closed on a thread other than the window's, by the end of a play-and-wait (its own
    // time limit: the sequencer here never reports an end) or by a delete while it plays, leaves
    // the sequencer's notice queued for the window, which that thread cannot take. The next
    // piece, started on the window's thread, may get the same device id; it must go on playing
    // through later pump passes, until its own end. Two pieces closed that way before it leave
    // two notices queued. The same delete on the window's thread too.
    StartEngine();
    struct Case {
        const char *name;
        bool otherThread;
        int playType, pieces;
    } cases[] = {
        {"waited for on another thread", true, 0, 1},
        {"two waited for on another thread", true, 0, 2},
        {"deleted while playing on another thread", true, 1, 1},
        {"deleted while playing on the window's thread", false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirstPiece piece = {SlowMidi(1), c.playType, c.pieces, -2, -2, -2};
        if (c.otherThread) {
            HANDLE thread = CreateThread(nullptr, 0, PlayAndDelete, &piece, 0, nullptr);
            ASSERT_NE(nullptr, thread);
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 120000)) << "the first piece ended";
            CloseHandle(thread);
        } else {
            PlayAndDelete(&piece);
        }
        if (piece.Started != 0) GTEST_SKIP() << "this system's sequencer is not on the MIDI mapper";
        EXPECT_EQ(c.playType == 0 ? 0 : 1, piece.PlayingAfter) << "playing after the start call";
        EXPECT_EQ(0, piece.Deleted);
        std::vector<unsigned char> two = SlowMidi(2);
        int next = ReadMusicImage(two.data(), (int)two.size());
        ASSERT_NE(-1, next);
        ASSERT_EQ(0, StartMusic(next, 1));
        int device;
        {
            ApiLockScope lock;
            device = QueryMciMusicDevice();
        }
        ASSERT_NE(0, device);
        for (int i = 0; i < 20; ++i) ProcessMessage();
        EXPECT_EQ(1, IsMusicPlaying(next)) << "ended by a notice of the closed play";
        PostMessageA(QueryMainWindow(), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, device);
        for (int i = 0; i < 5; ++i) ProcessMessage();
        EXPECT_EQ(0, IsMusicPlaying(next)) << "after its own end";
        EXPECT_EQ(0, DeleteMusic(next));
    }
}

TEST_F(SoundWindowTest, LoopPointSetWhilePlayingLoopsFromItInEveryScreenModel)
{
    // The engine started in each screen model, its sounds in the software buffer mode so that the
    // play cursor is moved by hand (under the engine lock, refilled after each move as the pump
    // does). A 4 s WAV read with create type 2 plays with play type 1 or 3 and is given the loop
    // point 88,200 after a second: every frame heard is the one due, the file once, then from the
    // loop point to its end round after round. Frame f has the sample f + 1 (modulo 65,536) in
    // both channels; 44.1 kHz.
    const int rate = 44100, frames = 4 * rate, loopPoint = 88200;
    Bytes pcm;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            int v = (f + 1) & 0xFFFF;
            pcm.push_back((unsigned char)v);
            pcm.push_back((unsigned char)(v >> 8));
        }
    TempFile file("late_loop_point.wav", PcmWav(2, rate, 16, pcm));
    for (int model : {MemImg, DirectDraw, Direct3D})
        for (int playType : {1, 3}) {
            SCOPED_TRACE(testing::Message() << ModelNames[model] << ", play type " << playType);
            ASSERT_TRUE(StartInModel(model, 320, 240));
            ASSERT_EQ(0, SetSoundCaptureMode(1));
            ASSERT_EQ(0, SetSoundCreateType(2));
            int h = ReadSoundFile(file.Name.c_str(), 1, -1);
            ASSERT_NE(-1, h);
            ASSERT_EQ(0, StartSound(h, playType, 1));
            long long heard = 0;
            int next = 0, wrong = 0, wrapTo = 0;
            std::string firstWrong;
            // Moves the cursor on by an eighth of a second at a time, hearing each frame passed.
            auto play = [&](long long count) {
                while (count > 0) {
                    ApiLockScope lock;
                    SoundRecord *record = FindSoundRecord(h);
                    if (!record || IsSoundPlayingUnlocked(h) != 1) return;
                    SoundBufferEntry *entry = &record->Buffers[0];
                    int n = count < rate / 8 ? (int)count : rate / 8;
                    for (int i = 0; i < n; ++i) {
                        const unsigned char *p = entry->SoftwareData + ((entry->Position + i) % entry->Length) * 4;
                        int frame = ((p[0] | (p[1] << 8)) - 1) & 0xFFFF;
                        if (frame != (next & 0xFFFF) && wrong++ == 0)
                            firstWrong = "heard frame " + std::to_string(frame) + " where " + std::to_string(next) +
                                         " was due, after " + std::to_string(heard) + " frames";
                        next = next + 1 < frames ? next + 1 : wrapTo;
                        ++heard;
                    }
                    entry->Position = (entry->Position + n) % entry->Length;
                    count -= n;
                    RefillStreamSoundUnlocked(h);
                }
            };
            play(rate);
            ASSERT_EQ(0, SetSoundLoopPoint(loopPoint, h));
            wrapTo = loopPoint;
            long long rounds = frames + 2LL * (frames - loopPoint);
            play(rounds);
            EXPECT_EQ(rate + rounds, heard) << "it loops on";
            EXPECT_EQ(0, wrong) << firstWrong;
            EXPECT_EQ(1, IsSoundPlaying(h));
            ShutdownEngine();
            DisposeApiLock();
            ClearEngineState();
        }
}
