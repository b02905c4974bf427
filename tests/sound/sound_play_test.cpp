// Static sounds: loading every format, buffer counts, the turn order of buffers, the software
// buffer mode's conversions and locks, volume settings, bad formats and waiting play.
#include "sound_fixture.h"

#include <windows.h>

// Loads sounds from files, memory images and raw PCM, plays them, and checks the outcome both
// through the calls and in the engine's record, looked up here by handle. Tests of the software
// buffer mode switch it on before they load, because a change of mode deletes every sound. In that
// mode nothing moves a buffer's cursor, so the test writes Position itself. The waiting and named
// sound tests play on the device instead.
static SoundRecord *Record(int handle) { return FindSoundRecord(handle); }

TEST_F(SoundTest, LoadsEveryFormatWithItsLength)
{
    Bytes sine = SinePcm16(11025, 2, 22050);
    struct Case {
        const char *name;
        Bytes file;
        int frames;       // 0: at most maxFrames
        int maxFrames;
    } cases[] = {
        {"PCM WAV", PcmWav(2, 22050, 16, sine), 11025, 0},
        {"IMA ADPCM", ImaAdpcmWav(8, 22050), 8 * IMA_FRAMES_PER_BLOCK, 0},
        {"MS ADPCM", MsAdpcmWav(8, 22050), 8 * MS_FRAMES_PER_BLOCK, 0},
        {"Ogg Vorbis", EncodeOgg(sine, 2, 22050), 11025, 0},
        {"MP3", SilentMp3(20), 0, 20 * 1152},
    };
    for (Case &c : cases) {
        int h = Load(c.file, 3);
        ASSERT_NE(-1, h) << c.name;
        // Only the MP3 has frames 0: its 20 frames hold at most 20 × 1,152 = 23,040 samples per
        // channel, and the decoder may give fewer.
        if (c.frames) EXPECT_EQ(c.frames, GetSoundLength(h)) << c.name;
        else {
            EXPECT_GT(GetSoundLength(h), 0) << c.name;
            EXPECT_LE(GetSoundLength(h), c.maxFrames) << c.name;
        }
        SoundRecord *r = Record(h);
        EXPECT_EQ(3, r->BufferCount) << c.name << ": one buffer and two duplicates";
        // Whatever the input format, the record keeps decoded PCM: 11,025 frames of 16-bit stereo
        // make 44,100 bytes.
        EXPECT_EQ(r->PcmSize, GetSoundLength(h) * r->Format.nBlockAlign) << c.name;
    }
}

TEST_F(SoundTest, BufferCountsAreClampedOrRefused)
{
    Bytes wav = PcmWav(1, 22050, 16, SinePcm16(2000, 1, 22050));
    TempFile file("sound_counts.wav", wav);
    int h = ReadSoundFileCore(file.Name.c_str(), 12, -1);
    ASSERT_NE(-1, h);
    EXPECT_EQ(10, Record(h)->BufferCount);
    // The two loaders treat the same count differently: the file loader cuts 12 down to 10, the
    // image loader refuses it.
    EXPECT_EQ(-1, ReadSoundImage(wav.data(), (int)wav.size(), 12, -1));
    int one = ReadSoundImage(wav.data(), (int)wav.size(), 0, -1);
    ASSERT_NE(-1, one);
    EXPECT_EQ(1, Record(one)->BufferCount) << "fewer than one buffer means one";
}

TEST_F(SoundTest, MissingFileLogsBothLines)
{
    EXPECT_EQ(-1, ReadSoundFile("no_such_sound.wav", 1, -1));
    EXPECT_TRUE(LogHas("右記のファイルのオープンに失敗しました：no_such_sound.wav"));
    EXPECT_TRUE(LogHas("右記の音声ファイルのロードに失敗しました_1：no_such_sound.wav"));
}

TEST_F(SoundTest, UnplayableFilesFailWithoutEndingTheProgram)
{
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"empty data chunk", PcmWav(1, 22050, 16, Bytes())},
        {"smaller than the device's smallest buffer", PcmWav(1, 22050, 16, Bytes(2, 0))},
        {"no decoder", Bytes(500, 0x11)},
    };
    for (Case &c : cases) {
        EXPECT_EQ(-1, Load(c.file)) << c.name;
        // A load that fails must give back its slot. The count can be compared with 0 because no
        // sound has been kept yet.
        EXPECT_EQ(0, SoundHandles.Table.UsedCount) << c.name << ": nothing is left behind";
    }
    int h = Load(PcmWav(1, 22050, 16, SinePcm16(100, 1, 22050)));
    EXPECT_NE(-1, h) << "the engine goes on";
    WAVEFORMATEX mono = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    int empty = AddSoundData(-1);
    // Buffers are made for a record that already exists and has none, so one empty record serves
    // both refusals. The 2 bytes below are a single mono frame, the size that also fails as a WAV
    // file.
    EXPECT_EQ(-1, CreateSoundBuffers(&mono, 1000, 7, 1, empty)) << "no such buffer kind";
    EXPECT_EQ(-1, CreateSoundBuffers(&mono, 2, SoundKindStatic, 1, empty));
    EXPECT_EQ(-1, CreateSoundBuffers(&mono, 1000, SoundKindStatic, 1, h)) << "a sound with buffers";
}

TEST_F(SoundTest, ReadSoundPcmWrapsRawData)
{
    WAVEFORMATEX mono = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    Bytes pcm = SinePcm16(500, 1, 22050);
    int h = ReadSoundPcm(pcm.data(), 1000, &mono, 18);
    ASSERT_NE(-1, h);
    EXPECT_EQ(500, GetSoundLength(h));
    EXPECT_EQ(1, Record(h)->BufferCount);
}

TEST_F(SoundTest, SoftwareBuffersTakeTurns)
{
    ASSERT_EQ(0, SetSoundCaptureMode(1));
    int h = Load(PcmWav(1, 22050, 16, SinePcm16(1000, 1, 22050)), 3);
    ASSERT_NE(-1, h);
    SoundRecord *r = Record(h);
    for (int i = 0; i < 3; ++i) ASSERT_NE(nullptr, r->Buffers[i].SoftwareData) << "own memory each";
    EXPECT_EQ(0, memcmp(r->Buffers[2].SoftwareData, r->Pcm, r->PcmSize)) << "every buffer gets its copy";
    int order[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, StartSound(h, 1, 1));
        order[i] = r->LastUsedBuffer;
        // Marks each buffer with its own place: buffer 1 gets 100, buffer 2 gets 101 and buffer 0
        // gets 102. The checks below use the marks to tell a restarted buffer from one left alone.
        r->Buffers[order[i]].Position = 100 + i;
    }
    EXPECT_EQ(1, order[0]);
    EXPECT_EQ(2, order[1]);
    EXPECT_EQ(0, order[2]);
    // A fourth start from the top restarts buffer 1 from the beginning.
    ASSERT_EQ(0, StartSound(h, 1, 1));
    EXPECT_EQ(1, r->LastUsedBuffer);
    EXPECT_EQ(0, r->Buffers[1].Position);
    // Without the top flag a start on a buffer that still plays changes nothing.
    ASSERT_EQ(0, StartSound(h, 1, 0));
    // The turn has come to buffer 2, which still plays and so keeps its 101.
    EXPECT_EQ(101, r->Buffers[2].Position);
    EXPECT_EQ(1, IsSoundPlaying(h));
    EXPECT_EQ(0, HaltSound(h));
    EXPECT_EQ(0, IsSoundPlaying(h));
    // A start without the top flag goes on from where the last started buffer is.
    r->Buffers[2].Position = 250;
    ASSERT_EQ(0, StartSound(h, 1, 0));
    EXPECT_EQ(0, r->LastUsedBuffer);
    // The turn passes from buffer 2 to buffer 0, which takes over the place 250 instead of its
    // own.
    EXPECT_EQ(250, r->Buffers[0].Position);
    // Waiting play would never end: nothing moves a software buffer here.
    EXPECT_EQ(0, HaltSound(h));
    DWORD start = GetTickCount();
    EXPECT_EQ(0, StartSound(h, 0, 1));
    EXPECT_LT(GetTickCount() - start, 60000u);
    // Switching the mode deletes every sound.
    EXPECT_EQ(0, SetSoundCaptureMode(0));
    EXPECT_EQ(-1, GetSoundLength(h));
}

TEST_F(SoundTest, SoftwareConversionsAndLocks)
{
    struct {
        int centibels, volume;
    } volumes[] = {{-10000, 0}, {0, 256}, {-1000, 25}, {-3000, 0}, {-500, 80}};
    // The values follow 256 × 10^(centibels / 1000), cut to a whole number: -1000 gives 25.6 and
    // so 25, -3000 gives 0.256 and so 0.
    for (auto &v : volumes) EXPECT_EQ(v.volume, SoftwareVolumeFromCentibels(v.centibels)) << v.centibels;
    struct {
        int centibels, pan;
    } pans[] = {{0, 0}, {-10000, -256}, {10000, 256}, {1000, 25}, {-1000, -25}};
    // Pan is linear, centibels × 256 / 10000 cut toward zero: 1000 gives 25 and -1000 gives -25,
    // not -26.
    for (auto &p : pans) EXPECT_EQ(p.pan, SoftwarePanFromCentibels(p.centibels)) << p.centibels;
    EXPECT_EQ(-10000, CentibelsFromSoftwareVolume(0));
    EXPECT_EQ(0, CentibelsFromSoftwareVolume(256));
    // The way back does not return the exact start: -1000 became 25, and 1000 × log10(25 / 256) is
    // -1010.
    EXPECT_EQ(-1010, CentibelsFromSoftwareVolume(25));

    ASSERT_EQ(0, SetSoundCaptureMode(1));
    WAVEFORMATEX mono = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    Bytes pcm(2000, 0);
    int h = ReadSoundPcm(pcm.data(), 2000, &mono, 18);
    ASSERT_NE(-1, h);
    SoundBufferEntry *e = &Record(h)->Buffers[0];
    // Length counts frames, 2,000 bytes / 2, while the lock below takes its offset and size in
    // bytes.
    EXPECT_EQ(1000, e->Length);
    EXPECT_EQ(255, e->Volume);
    EXPECT_EQ(-1, e->Frequency);
    void *p1, *p2;
    DWORD l1, l2;
    // Asks for frames 980 to 1,079 of a ring of 1,000, so the span comes back in two parts. A
    // writer has to fill both, 200 bytes together.
    ASSERT_EQ(0, LockSoundBufferEntry(e, 980 * 2, 100 * 2, &p1, &l1, &p2, &l2));
    EXPECT_EQ(e->SoftwareData + 1960, p1);
    EXPECT_EQ(40u, l1) << "20 frames at the end";
    EXPECT_EQ(e->SoftwareData, p2);
    EXPECT_EQ(160u, l2) << "80 frames at the start";
    EXPECT_EQ(0, SetSoundPan(1000, h));
    EXPECT_EQ(25, e->Pan);
    EXPECT_EQ(0, SetSoundFrequency(-1, h));
    EXPECT_EQ(-1, e->Frequency);
    EXPECT_EQ(0, SetSoundFrequency(11025, h));
    EXPECT_EQ(11025, e->Frequency);
}

TEST_F(SoundTest, VolumeLevelsAndDecibels)
{
    struct {
        int level, centibels;
    } levels[] = {{255, 0}, {300, 0}, {128, -299}, {1, -2406}, {0, -10000}, {-5, -10000}};
    // Levels are held to 0 to 255, so 300 counts as 255 and -5 as 0. Between them the result is
    // 1000 × log10(level / 255), which for 128 is -299.
    for (auto &l : levels) EXPECT_EQ(l.centibels, VolumeLevelToCentibels(l.level)) << l.level;
    int h = Load(PcmWav(1, 22050, 16, SinePcm16(1000, 1, 22050)), 2);
    ASSERT_NE(-1, h);
    struct {
        int set, get;
    } decibels[] = {{10000, 10000}, {12000, 10000}, {5000, 5000}, {-3, 0}};
    // This scale runs from 0 for silence to 10000 for full volume, and values outside are held to
    // its ends. It is the centibel value plus 10000, so level 128 reads back as 9701 below.
    for (auto &d : decibels) {
        EXPECT_EQ(0, SetSoundVolumeDb(d.set, h));
        EXPECT_EQ(d.get, GetSoundVolumeDb(h)) << d.set;
    }
    EXPECT_EQ(0, SetSoundVolumeLevel(128, h));
    EXPECT_EQ(10000 - 299, GetSoundVolumeDb(h));
}

TEST_F(SoundTest, WaitingPlayLastsAboutTheSound)
{
    // Half a second; the null device's cursor runs faster than real time, so only the bounds
    // that hold on any device are checked: it waits, it ends, it has stopped.
    int h = Load(PcmWav(1, 22050, 16, SinePcm16(11025, 1, 22050)));
    ASSERT_NE(-1, h);
    DWORD start = GetTickCount();
    // Play type 0 keeps StartSound from returning until the sound has ended, so the time taken is
    // that of the play itself.
    ASSERT_EQ(0, StartSound(h, 0, 1));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 60u);
    EXPECT_LT(took, 60000u);
    EXPECT_EQ(0, IsSoundPlaying(h));
}

TEST_F(SoundTest, NamedSoundReplacesItself)
{
    // With no named sound yet, asking, halting and setting the volume all succeed with 0.
    EXPECT_EQ(0, IsNamedSoundPlaying());
    EXPECT_EQ(0, HaltNamedSound());
    EXPECT_EQ(0, SetNamedSoundVolume(5000));
    TempFile file("sound_named.wav", PcmWav(1, 22050, 16, SinePcm16(22050, 1, 22050)));
    // Play type 3 loops, so this one-second sound cannot end by itself before the checks and the
    // second play.
    ASSERT_EQ(0, PlayNamedSound(file.Name.c_str(), 3));
    int first = SoundDevice.NamedSound;
    EXPECT_EQ(1, IsNamedSoundPlaying());
    ASSERT_EQ(0, PlayNamedSound(file.Name.c_str(), 1));
    EXPECT_EQ(-1, GetSoundLength(first)) << "the previous named sound is deleted";
    EXPECT_EQ(0, HaltNamedSound());
    EXPECT_EQ(0, IsNamedSoundPlaying());
    EXPECT_EQ(-1, PlayNamedSound("missing.wav", 1));
    EXPECT_EQ(0, IsNamedSoundPlaying());
}
