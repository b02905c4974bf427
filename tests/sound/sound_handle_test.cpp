// Sound handles and records: the table's limit and slot reuse, records placed under a given
// handle, empty records, lengths, the creation type, and calls made while the system is down.
#include "sound_fixture.h"

// Drives the sound handle table through the engine's calls and reads SoundHandles beside them to
// check its counters. A handle carries its slot in the low 16 bits, an 11-bit check number above
// that and the kind, 2 for sounds, from bit 27. AddSoundData picks the slot itself for -1 and
// otherwise takes the slot of the handle given. Tests that compare slots or check numbers count
// from 0, so they rely on an empty table and a fresh counter.
TEST_F(SoundTest, HandlesFillTheTableAndReuseFreedSlots)
{
    std::vector<int> handles;
    for (int i = 0; i < MAX_SOUND_HANDLES; ++i) {
        int h = AddSoundData(-1);
        ASSERT_NE(-1, h) << "sound " << i;
        ASSERT_EQ(i, h & 0xFFFF);
        // Sound 2,048 gets check number 0 again, so two live handles can share a number and differ
        // only in slot.
        ASSERT_EQ(i % 2048, (h >> 16) & 0x7FF) << "check numbers count up and wrap";
        ASSERT_EQ(2, (h >> 27) & 0xF);
        handles.push_back(h);
    }
    EXPECT_EQ(-1, AddSoundData(-1)) << "the 4,097th sound";
    EXPECT_TRUE(LogHas("サウンドの数が許容量を越えました"));
    // A freed slot in the middle is found by the lowest-free search; the old handle stays dead.
    EXPECT_EQ(0, DeleteSound(handles[100], 0));
    int again = AddSoundData(-1);
    EXPECT_EQ(100, again & 0xFFFF);
    // Slot and kind match the deleted sound's, so only the new check number makes the old handle
    // fail.
    EXPECT_NE(again, handles[100]);
    EXPECT_EQ(-1, GetSoundLength(handles[100]));
    EXPECT_EQ(0, GetSoundLength(again));
    // Deleting the highest lowers the next slot; the next creation takes exactly that slot.
    EXPECT_EQ(0, DeleteSound(handles[4095], 0));
    // NextHint stands one past the highest slot in use: with 0 to 4094 taken it falls to 4095.
    EXPECT_EQ(4095, SoundHandles.Table.NextHint);
    EXPECT_EQ(4095, AddSoundData(-1) & 0xFFFF);
    EXPECT_EQ(0, DeleteAllSounds(0));
    EXPECT_EQ(0, SoundHandles.Table.UsedCount);
    EXPECT_EQ(0, SoundHandles.Table.NextHint);
}

TEST_F(SoundTest, CheckNumbersWrapAfter2047)
{
    int last = -1;
    // Of the 2,049 creations the first 2,048 use up numbers 0 to 2047 and the last gets 0,
    // although every sound is deleted at once.
    for (int i = 0; i <= 2048; ++i) {
        last = AddSoundData(-1);
        ASSERT_NE(-1, last);
        DeleteSound(last, 0);
    }
    EXPECT_EQ(0, (last >> 16) & 0x7FF);
}

TEST_F(SoundTest, RecordUnderAGivenHandle)
{
    int a = AddSoundData(-1), b = AddSoundData(-1);
    ASSERT_EQ(0, DeleteSound(a, 0));
    struct Case {
        const char *name;
        int handle;
        int result;
    } cases[] = {
        {"slot in use", b, -1},
        {"slot beyond the table", (2 << 27) | (5 << 16) | 5000, -1},
        {"another kind", (1 << 27) | (a & 0x07FFFFFF & ~(0xF << 27)), -1},
        {"negative", -5, -1},
        {"the freed slot", a, a},
    };
    // The order matters: the four refusals must leave the slot of a free for the last case. The
    // handle of another kind differs from a only in its kind, 1 for 2.
    for (Case &c : cases) EXPECT_EQ(c.result, AddSoundData(c.handle)) << c.name;
    EXPECT_EQ(0, GetSoundLength(a)) << "the placed record answers under the old handle";
    int c = AddSoundData(-1);
    EXPECT_NE(a & 0xFFFF, c & 0xFFFF) << "a later creation does not take the placed slot";
}

TEST_F(SoundTest, EmptyRecordsAnswerZero)
{
    int h = AddSoundData(-1);
    EXPECT_EQ(0, GetSoundLength(h));
    EXPECT_EQ(0, GetSoundLengthMs(h));
    EXPECT_EQ(0, GetSoundFrequency(h));
    EXPECT_EQ(0, GetSoundPositionMs(h));
    EXPECT_EQ(0, IsSoundPlaying(h));
    EXPECT_EQ(-1, StartSound(h, 1, 1)) << "nothing to play";
}

TEST_F(SoundTest, LengthsTruncateAndDoNotOverflow)
{
    WAVEFORMATEX mono = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    Bytes pcm(22049 * 2, 0);
    int h = ReadSoundPcm(pcm.data(), (int)pcm.size(), &mono, 18);
    ASSERT_NE(-1, h);
    EXPECT_EQ(22049, GetSoundLength(h));
    EXPECT_EQ(999, GetSoundLengthMs(h));
    EXPECT_EQ(22050, GetSoundFrequency(h));
    // 50 s of 48 kHz stereo: frames × 1000 no longer fits 32 bits.
    WAVEFORMATEX stereo = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    Bytes longPcm((size_t)48000 * 50 * 4, 0);
    int l = ReadSoundPcm(longPcm.data(), (int)longPcm.size(), &stereo, 18);
    ASSERT_NE(-1, l);
    EXPECT_EQ(48000 * 50, GetSoundLength(l));
    // 2,400,000 × 1000 is 2,400,000,000, past the signed limit of 2,147,483,647; the 45,000 ms set
    // below passes it too.
    EXPECT_EQ(50000, GetSoundLengthMs(l));
    EXPECT_EQ(0, SetSoundPositionMs(45000, l));
    EXPECT_EQ(45000, GetSoundPositionMs(l));
}

TEST_F(SoundTest, CreateTypeSetter)
{
    struct Case {
        int type, result, after;
    } cases[] = {{2, 0, 2}, {3, 0, 3}, {1, -1, 3}, {4, -1, 3}, {-1, -1, 3}, {0, 0, 0}};
    // The cases share one setting, so a refused type must leave the value from before: 3 stays
    // through 1, 4 and -1.
    for (Case &c : cases) {
        EXPECT_EQ(c.result, SetSoundCreateType(c.type)) << c.type;
        EXPECT_EQ(c.after, SoundHandles.CreateType) << c.type;
    }
}

TEST_F(SoundTest, CallsFailWhileTheSystemIsDown)
{
    int h = AddSoundData(-1);
    ASSERT_EQ(0, EndSoundSystem());
    EXPECT_EQ(-1, EndSoundSystem());
    EXPECT_EQ(-1, AddSoundData(-1));
    EXPECT_EQ(-1, GetSoundLength(h));
    EXPECT_EQ(-1, DeleteAllSounds(0));
    EXPECT_EQ(-1, IsNamedSoundPlaying());
    EXPECT_EQ(-1, HaltNamedSound());
    EXPECT_EQ(0, IsPlayedMusicPlaying());
    EXPECT_EQ(0, HaltPlayedMusic());
    EXPECT_EQ(-1, RefillAllStreamSounds());
    EXPECT_EQ(0, GetDirectSoundObject());
    // Leaves 2 behind, so that the 0 after the restart can only come from the reset.
    EXPECT_EQ(0, SetSoundCreateType(2)) << "the setting needs no device";
    ASSERT_EQ(0, StartSoundSystem());
    EXPECT_EQ(0, SoundHandles.CreateType) << "every start resets the creation type";
    EXPECT_NE(0, GetDirectSoundObject());
    EXPECT_EQ(-1, StartSoundSystem()) << "already running";
}
