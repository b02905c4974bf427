// Music: the handle table, MIDI through the MCI sequencer (which under Wine opens and "plays"
// without a synthesiser), notifications, bounded waits, DirectMusic segments, and the played
// music falling back to a stream sound.
#include "sound_fixture.h"

#include <windows.h>
#include <dmusici.h>

namespace {

// A format-0 Standard MIDI File: one note of 96 ticks (half a second at the default tempo).
Bytes TinyMidi()
{
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                   0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    return Bytes(bytes, bytes + sizeof(bytes));
}

}  // namespace

TEST_F(SoundTest, MusicHandlesStopAt256)
{
    Bytes midi = TinyMidi();
    std::vector<int> handles;
    for (int i = 0; i < 256; ++i) {
        int h = ReadMusicImage(midi.data(), (int)midi.size());
        ASSERT_NE(-1, h) << i;
        EXPECT_EQ(11, (h >> 27) & 0xF);
        handles.push_back(h);
    }
    EXPECT_EQ(-1, AddMusicData());
    EXPECT_TRUE(LogHas("ミュージックデータの数が許容量を越えました終了します"));
    EXPECT_EQ(0, DeleteMusic(handles[7]));
    EXPECT_EQ(-1, DeleteMusic(handles[7]));
    EXPECT_EQ(7, AddMusicData() & 0xFFFF);
    EXPECT_EQ(0, DeleteAllMusic());
    EXPECT_EQ(-1, IsMusicPlaying(handles[0]));
    EXPECT_EQ(-1, LoadMusicMem("no_such_music.mid"));
    EXPECT_TRUE(LogHas("ミュージックファイル no_such_music.mid の読み込みに失敗しました in LoadMusicMem"));
}

TEST_F(SoundTest, SequencerMusicFollowsItsNotifications)
{
    Bytes midi = TinyMidi();
    int h = ReadMusicImage(midi.data(), (int)midi.size());
    ASSERT_NE(-1, h);
    int started = StartMusic(h, 3);
    if (started != 0) {
        // A system whose sequencer is not on the MIDI mapper refuses with the second error line.
        EXPECT_TRUE(LogHas("ＭＩＤＩ演奏開始処理でエラーが起きました"));
        return;
    }
    int device = QueryMciMusicDevice();
    EXPECT_NE(0, device);
    EXPECT_EQ(1, IsMusicPlaying(h));
    // Looping music starts again after a successful end, and only for its own device.
    EXPECT_EQ(0, MciNotifyMusic(MCI_NOTIFY_SUPERSEDED, device));
    EXPECT_EQ(1, IsMusicPlaying(h)) << "a superseded notice: the piece plays on";
    EXPECT_EQ(0, MciNotifyMusic(MCI_NOTIFY_SUCCESSFUL, device));
    EXPECT_EQ(1, IsMusicPlaying(h));
    EXPECT_EQ(device, QueryMciMusicDevice()) << "replayed on the same sequencer";
    EXPECT_EQ(0, MciNotifyMusic(MCI_NOTIFY_SUCCESSFUL, device + 100));
    EXPECT_EQ(1, IsMusicPlaying(h)) << "a notice about another device changes nothing";
    // An aborted or failed play of looping music has stopped: the music ends, the sequencer closes.
    for (int code : {MCI_NOTIFY_ABORTED, MCI_NOTIFY_FAILURE}) {
        ASSERT_EQ(0, StartMusic(h, 3));
        int looping = QueryMciMusicDevice();
        EXPECT_EQ(0, MciNotifyMusic(code, looping)) << code;
        EXPECT_EQ(0, IsMusicPlaying(h)) << code;
        EXPECT_EQ(0, QueryMciMusicDevice()) << code;
        EXPECT_EQ(0, MciNotifyMusic(MCI_NOTIFY_SUCCESSFUL, looping)) << "a later notice of the closed device";
        EXPECT_EQ(0, IsMusicPlaying(h)) << code;
    }
    ASSERT_EQ(0, StartMusic(h, 3));
    device = QueryMciMusicDevice();
    EXPECT_EQ(0, HaltMusic(h));
    EXPECT_EQ(0, IsMusicPlaying(h));
    EXPECT_EQ(0, MciNotifyMusic(MCI_NOTIFY_ABORTED, device)) << "the close's own notice";
    EXPECT_EQ(0, IsMusicPlaying(h));
    // Music that does not loop closes the sequencer at its end.
    ASSERT_EQ(0, StartMusic(h, 1));
    EXPECT_EQ(0, MciNotifyMusic(MCI_NOTIFY_SUCCESSFUL, QueryMciMusicDevice()));
    EXPECT_EQ(0, IsMusicPlaying(h));
    EXPECT_EQ(0, QueryMciMusicDevice());
    // Waiting play ends even though no notification ever comes (there is no window to send it
    // to): it lasts at least the half-second piece, then closes the sequencer. The upper bound
    // only stops a hang.
    DWORD start = GetTickCount();
    EXPECT_EQ(0, StartMusic(h, 0));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 450u) << "returned before the piece could have ended";
    EXPECT_LT(took, 60000u) << "hung waiting for a notification";
    EXPECT_EQ(0, IsMusicPlaying(h));
    EXPECT_EQ(0, QueryMciMusicDevice()) << "the end of the wait closes the sequencer";
    EXPECT_EQ(-1, GetMusicPlayTimeMs(h)) << "no played music plays";
}

TEST_F(SoundTest, PlayedMusicFallsBackToAStreamSound)
{
    TempFile file("played_music.wav", PcmWav(1, 22050, 16, SinePcm16(22050 * 3, 1, 22050)));
    ASSERT_EQ(0, PlayMusicFile(file.Name.c_str(), 3));
    EXPECT_EQ(1, IsPlayedMusicPlaying());
    EXPECT_EQ(0, SoundHandles.CreateType) << "the creation type is put back";
    // The one sound alive is the played music, a stream sound keeping the file's bytes.
    SoundRecord *r = nullptr;
    for (int slot = 0; slot < MAX_SOUND_HANDLES && !r; ++slot)
        r = FindSoundRecord(EngineHandleAtSlot(&SoundHandles.Table, slot));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(SoundKindStream, r->Kind);
    EXPECT_EQ(2, r->Sources[0].InputKind);
    Sleep(50);
    RefillAllStreamSounds();
    int position = GetPlayedMusicPosition();
    EXPECT_GE(position, 0) << "the position comes from the sound";
    EXPECT_LE(position, 3000);
    EXPECT_EQ(0, SetPlayedMusicVolume(128));
    EXPECT_EQ(10000 - 299, GetSoundVolumeDb(EngineHandleAtSlot(&SoundHandles.Table, 0)));
    EXPECT_EQ(0, HaltPlayedMusic());
    EXPECT_EQ(0, IsPlayedMusicPlaying());
    EXPECT_EQ(-1, GetPlayedMusicPosition());
    EXPECT_EQ(0, SoundHandles.Table.UsedCount) << "the played sound is deleted";
    EXPECT_EQ(-1, PlayMusicFile("no_such_music.mid", 1));
    EXPECT_EQ(0, IsPlayedMusicPlaying());
}

TEST_F(SoundTest, DirectMusicSegmentsWithBoundedWaits)
{
    int before = AddSoundData(-1);
    EXPECT_EQ(-1, SetSoundDeviceMode(2)) << "no such device mode";
    ASSERT_EQ(0, SetSoundDeviceMode(1));
    EXPECT_EQ(-1, GetSoundLength(before)) << "the restart deleted every sound";
    if (SoundDevice.DeviceMode != 1) {
        EXPECT_TRUE(LogHas("前バージョンでの初期化処理に移ります"));
        return;
    }
    EXPECT_NE(0, GetDirectSoundObject());
    Bytes midi = TinyMidi();
    int h = ReadMusicImage(midi.data(), (int)midi.size());
    ASSERT_NE(-1, h);
    ASSERT_EQ(0, StartMusic(h, 1));
    EXPECT_EQ(0, PollMusicPlayState());
    EXPECT_EQ(1, IsMusicPlaying(h)) << "not taken for ended before it was seen playing";
    EXPECT_EQ(0, HaltMusic(h));
    EXPECT_EQ(0, IsMusicPlaying(h));
    DWORD start = GetTickCount();
    EXPECT_EQ(0, StartMusic(h, 0));
    EXPECT_LT(GetTickCount() - start, 60000u) << "hung waiting for the segment";
    // The played music's volume is the performance's master volume.
    ASSERT_EQ(0, PlayMusicImage(midi.data(), (int)midi.size(), 1));
    EXPECT_EQ(0, SetPlayedMusicVolume(128));
    long volume = 1;
    ((IDirectMusicPerformance8 *)SoundDevice.Performance)->GetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof(volume));
    EXPECT_EQ((SoundDevice.MasterVolume + 10000) * 128 / 256 - 10000, volume);
    EXPECT_EQ(0, HaltPlayedMusic());
    EXPECT_EQ(0, SetSoundDeviceMode(0));
    EXPECT_EQ(0, SoundDevice.DeviceMode);
}

TEST(MusicLength, StandardMidiFilesUnderTheirTempoMaps)
{
    auto track = [](std::initializer_list<unsigned char> events) {
        Bytes t = {'M', 'T', 'r', 'k', 0, 0, 0, (unsigned char)events.size()};
        t.insert(t.end(), events.begin(), events.end());
        return t;
    };
    auto file = [](int tracks, unsigned char divisionHigh, unsigned char divisionLow, std::vector<Bytes> bodies) {
        Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, (unsigned char)(tracks > 1), 0, (unsigned char)tracks,
                   divisionHigh, divisionLow};
        for (Bytes &b : bodies) f.insert(f.end(), b.begin(), b.end());
        return f;
    };
    struct Case {
        const char *name;
        Bytes midi;
        int ms;
    } cases[] = {
        // 96 ticks a quarter at the default 500,000 us a quarter: 96 ticks = 500 ms.
        {"default tempo", file(1, 0, 96, {track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})}), 500},
        // A tempo of 1 s a quarter from the start; the note ends at 192 ticks with running status.
        {"tempo and running status",
         file(1, 0, 96, {track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 0x3C, 0x40, 0x81, 0x40, 0x3C,
                                0x00, 0x00, 0xFF, 0x2F, 0x00})}),
         2000},
        // Format 1: the tempo track halves the tempo after one quarter; the note track lasts 4 quarters:
        // 500 ms + 3 × 250 ms.
        {"tempo map of another track",
         file(2, 0, 96, {track({0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00}),
                         track({0x00, 0x90, 0x3C, 0x40, 0x83, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})}),
         1250},
        // Time-code division: 25 frames of 40 ticks, 1,000 ticks a second; 500 ticks.
        {"time code", file(1, 0xE7, 40, {track({0x83, 0x74, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})}), 500},
        {"not MIDI", Bytes(40, 'x'), 0},
    };
    for (Case &c : cases) EXPECT_EQ(c.ms, StandardMidiLengthMs(c.midi.data(), (int)c.midi.size())) << c.name;
    // A segment never seen playing is not taken for ended after 2 s when the piece lasts 10 s; it is
    // once its length and the margin have passed.
    EXPECT_EQ(0, SegmentWaitExpired(1000 + 2500, 1000, 10000));
    EXPECT_EQ(0, SegmentWaitExpired(1000 + 11000, 1000, 10000));
    EXPECT_EQ(1, SegmentWaitExpired(1000 + 12001, 1000, 10000));
    EXPECT_EQ(1, SegmentWaitExpired(0xFFFFFF00u + 12200, 0xFFFFFF00u, 10000)) << "across the clock's wrap";
}

TEST_F(SoundTest, DirectMusicPlayAndWaitLastsWhileThePiecePlays)
{
    ASSERT_EQ(0, SetSoundDeviceMode(1));
    if (SoundDevice.DeviceMode != 1) GTEST_SKIP() << "DirectMusic is not available";
    // Under Wine the synthesiser never reports a segment playing, so the engine takes a piece for
    // ended only after its own length and a margin: the wait must last as long and return only once
    // the piece no longer plays. A piece of 96 ticks at the default tempo (0.5 s) and one with a
    // tempo of 1 s a quarter (1 s).
    Bytes half = TinyMidi();
    Bytes slow = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 19,
                  0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40,
                  0x00, 0xFF, 0x2F, 0x00};
    for (const Bytes *midi : {&half, &slow}) {
        int h = ReadMusicImage(midi->data(), (int)midi->size());
        ASSERT_NE(-1, h);
        ASSERT_EQ(0, StartMusic(h, 0));
        EXPECT_EQ(0, IsMusicPlaying(h)) << "returned while the piece still plays, " << midi->size() << " bytes";
        // The played music waits the same way.
        ASSERT_EQ(0, PlayMusicImage(midi->data(), (int)midi->size(), 0));
        EXPECT_EQ(0, IsPlayedMusicPlaying()) << midi->size() << " bytes";
        EXPECT_EQ(0, HaltPlayedMusic());
        EXPECT_EQ(0, DeleteMusic(h));
    }
    EXPECT_EQ(0, SetSoundDeviceMode(0));
}
