// Stream sounds in the software buffer mode, where the play cursor is moved by hand: fill
// amounts, intro and loop, repeats, the end, positions, shared buffers, loop points; and a
// streamed Ogg Vorbis file playing through to its end on the device.
#include "sound_fixture.h"

#include <windows.h>
#include <string.h>

namespace {

// 16-bit mono PCM whose every sample tells its input and frame: base + frame % span.
Bytes TaggedPcm(int frames, int base, int span = 16000)
{
    Bytes b;
    for (int i = 0; i < frames; ++i) {
        int v = base + i % span;
        b.push_back((unsigned char)v);
        b.push_back((unsigned char)(v >> 8));
    }
    return b;
}

int SampleAt(const SoundBufferEntry *e, int byteOffset)
{
    const unsigned char *p = e->SoftwareData + byteOffset;
    return (short)(p[0] | (p[1] << 8));
}

class StreamTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        ASSERT_EQ(0, SetSoundCaptureMode(1));
    }
    // A stream sound of one or more memory images, not yet prepared.
    int NewStream(const std::vector<Bytes> &inputs, const std::vector<int> &repeats, int kind = 2, int shared = -1)
    {
        int h = AddSoundData(-1);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (AddStreamSoundImage(inputs[i].data(), (int)inputs[i].size(), repeats[i], h, kind, shared) != 0)
                return -1;
        return h;
    }
    SoundRecord *Record(int h) { return FindSoundRecord(h); }
    SoundBufferEntry *Entry(int h) { return &Record(h)->Buffers[0]; }
};

}  // namespace

TEST_F(StreamTest, RefillAmountsFollowTheCursor)
{
    // 44.1 kHz stereo: A = 176,400, B = 1,058,400, first fill 705,600, an eighth 22,048.
    Bytes pcm = SinePcm16(44100 * 12, 2, 44100);
    ASSERT_EQ(0, SetSoundCreateType(2));
    int h = Load(PcmWav(2, 44100, 16, pcm));
    ASSERT_NE(-1, h);
    SoundRecord *r = Record(h);
    SoundBufferEntry *e = Entry(h);
    EXPECT_EQ(SoundKindStream, r->Kind);
    EXPECT_EQ(1058400, r->StreamBufferSize);
    EXPECT_EQ(705600, r->WritePosition);
    EXPECT_EQ(0, r->SafeEnd);
    EXPECT_EQ(705600, r->SourceOffset);
    EXPECT_EQ(0, memcmp(e->SoftwareData, pcm.data(), 705600)) << "the first four seconds";
    ASSERT_EQ(0, StartSound(h, 1, 0));
    ASSERT_EQ(1, e->Playing);
    struct Step {
        int cursor;     // bytes
        int result;
        int written;    // bytes the refill adds
    } steps[] = {
        {705600 - 441000, 0, 88200},   // 2.5 s ahead: up to three seconds
        {794000 - 564480, 0, 22048},   // more than three seconds ahead: an eighth
        {50000, -1, 0},                // inside the span after the write position
    };
    for (Step &s : steps) {
        int before = r->WritePosition;
        e->Position = s.cursor / 4;
        EXPECT_EQ(s.result, RefillStreamSound(h)) << s.cursor;
        EXPECT_EQ(s.written, r->WritePosition - before) << s.cursor;
        EXPECT_EQ((r->WritePosition - 705600 + 1058400) % 1058400, r->SafeEnd) << s.cursor;
    }
    EXPECT_EQ(0, memcmp(e->SoftwareData, pcm.data(), r->WritePosition)) << "data in order";
}

TEST_F(StreamTest, IntroPlaysOnceThenTheLoopRepeats)
{
    // 8 kHz mono: the first fill of four seconds holds the intro and the loop twice.
    Bytes intro = PcmWav(1, 8000, 16, TaggedPcm(8000, 0));
    Bytes loop = PcmWav(1, 8000, 16, TaggedPcm(12000, 16384));
    int h = ReadIntroLoopSoundImages(intro.data(), (int)intro.size(), loop.data(), (int)loop.size());
    ASSERT_NE(-1, h);
    SoundBufferEntry *e = Entry(h);
    EXPECT_EQ(20000, GetSoundLength(h));
    EXPECT_EQ(0, SampleAt(e, 0));
    EXPECT_EQ(7999, SampleAt(e, 15998));
    EXPECT_EQ(16384, SampleAt(e, 16000));
    EXPECT_EQ(16384 + 11999, SampleAt(e, 16000 + 23998));
    EXPECT_EQ(16384, SampleAt(e, 40000)) << "the loop again, not the intro";
    EXPECT_EQ(1, Record(h)->CurrentSource);
    EXPECT_EQ(0, Record(h)->RanOut);
}

TEST_F(StreamTest, RepeatsThenEndsOrLoopsWithAMark)
{
    Bytes second = PcmWav(1, 8000, 16, TaggedPcm(8000, 100));
    // Play type 1: three plays, then silence and a stop once the cursor passes the end.
    int h = NewStream({second}, {2});
    ASSERT_NE(-1, h);
    ASSERT_EQ(0, StartSound(h, 1, 1));
    SoundRecord *r = Record(h);
    SoundBufferEntry *e = Entry(h);
    EXPECT_EQ(1, r->EndReached);
    EXPECT_EQ(1, r->RanOut);
    EXPECT_EQ(48000u, r->EndPosition);
    EXPECT_EQ(100 + 7999, SampleAt(e, 47998));
    EXPECT_EQ(0, SampleAt(e, 48000)) << "silence after the end";
    EXPECT_EQ(0, SampleAt(e, 63998));
    e->Position = 20000;
    EXPECT_EQ(0, RefillStreamSound(h));
    EXPECT_EQ(1, IsSoundPlaying(h)) << "the cursor has not passed the end yet";
    e->Position = 25000;
    EXPECT_EQ(0, RefillStreamSound(h));
    EXPECT_EQ(0, IsSoundPlaying(h)) << "stopped past the end";
    // Play type 3: after the third play a mark, and the input again from its start.
    int l = NewStream({second}, {2});
    ASSERT_EQ(0, StartSound(l, 3, 1));
    r = Record(l);
    e = Entry(l);
    EXPECT_EQ(0, r->EndReached);
    EXPECT_EQ(1, r->MarkPending);
    EXPECT_EQ(48000u, r->MarkPosition);
    EXPECT_EQ(100, SampleAt(e, 48000));
    // The played bytes restart when the cursor passes the mark.
    e->Position = 30000;
    RefillStreamSound(l);
    EXPECT_EQ(12000u, r->PlayedBytes);
}

static DWORD WINAPI StartLooping(void *handle)
{
    return (DWORD)StartStreamSoundUnlocked((int)(intptr_t)handle, 3, 1);
}

TEST_F(StreamTest, EmptyInputThatLoopsEndsAfterADryPass)
{
    Bytes empty = PcmWav(1, 8000, 16, Bytes());
    int h = NewStream({empty}, {-1});
    ASSERT_NE(-1, h);
    HANDLE thread = CreateThread(nullptr, 0, StartLooping, (void *)(intptr_t)h, 0, nullptr);
    if (WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the refill spun over an empty input";
        ExitProcess(3);
    }
    CloseHandle(thread);
    EXPECT_EQ(1, Record(h)->EndReached);
    EXPECT_EQ(0, SampleAt(Entry(h), 0));
}

TEST_F(StreamTest, PositionsWalkPcmAndRestartAPlayingSound)
{
    Bytes a = TaggedPcm(8000, 0), b = TaggedPcm(80000, 16384, 10000);
    int h = NewStream({PcmWav(1, 8000, 16, a), PcmWav(1, 8000, 16, b)}, {0, 0});
    ASSERT_NE(-1, h);
    EXPECT_EQ(-1, SetStreamSoundPosition(16000 + 160000, h)) << "past the last input";
    ASSERT_EQ(0, StartSound(h, 1, 1));
    SoundBufferEntry *e = Entry(h);
    e->Position = 12345;
    ASSERT_EQ(0, SetStreamSoundPosition(16000 + 40000, h));
    EXPECT_EQ(1, IsSoundPlaying(h)) << "it goes on playing";
    EXPECT_EQ(0, e->Position) << "from the start of the refilled buffer";
    EXPECT_EQ(16384 + 20000 % 10000, SampleAt(e, 0)) << "the new place, not stale audio";
    EXPECT_EQ(1, Record(h)->CurrentSource);
    EXPECT_EQ(16000 + 40000 + 64000, GetStreamSoundPosition(h));
    ASSERT_EQ(0, SetStreamSoundPositionMs(500, h));
    EXPECT_EQ(4000, SampleAt(e, 0)) << "half a second into the first input";
    // Compressed inputs are walked by their PCM as well.
    Bytes ogg = EncodeOgg(SinePcm16(16000, 1, 8000), 1, 8000);
    int o = NewStream({ogg}, {0});
    ASSERT_NE(-1, o);
    EXPECT_EQ(16000, GetSoundLength(o));
    EXPECT_EQ(0, SetStreamSoundPositionMs(1000, o));
    EXPECT_EQ(16000, GetStreamSoundPosition(o));
    EXPECT_EQ(-1, SetStreamSoundPositionMs(2000, o));
}

TEST_F(StreamTest, InputsAreRefusedWithTheirLogLines)
{
    Bytes mono = PcmWav(1, 8000, 16, TaggedPcm(8000, 0));
    Bytes stereo = PcmWav(2, 8000, 16, SinePcm16(8000, 2, 8000));
    int h = NewStream({mono, mono, mono}, {0, 0, 0});
    ASSERT_NE(-1, h);
    EXPECT_EQ(-1, AddStreamSoundImage(mono.data(), (int)mono.size(), 0, h, 2, -1));
    EXPECT_TRUE(LogHas("ストリーム風サウンドの制御データ領域がいっぱいです"));
    int s = NewStream({mono}, {0});
    EXPECT_EQ(-1, AddStreamSoundImage(stereo.data(), (int)stereo.size(), 0, s, 2, -1));
    EXPECT_TRUE(LogHas("フォーマットの違う音声データは同時に使うことは出来ません"));
    ASSERT_EQ(0, StartSound(s, 3, 1));
    EXPECT_EQ(-1, AddStreamSoundImage(mono.data(), (int)mono.size(), 0, s, 2, -1));
    EXPECT_TRUE(LogHas("既に再生中のストリームサウンドデータにデータを追加しようとしました"));
    int fixed = Load(mono);
    EXPECT_EQ(-1, AddStreamSoundImage(mono.data(), (int)mono.size(), 0, fixed, 2, -1));
    EXPECT_TRUE(LogHas("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound"));
    EXPECT_EQ(-1, AddStreamSoundImage(mono.data(), (int)mono.size(), 0, AddSoundData(-1), 1, -1))
        << "no input kind 1";
}

TEST_F(StreamTest, SharedBufferPassesBetweenSounds)
{
    Bytes a = PcmWav(1, 8000, 16, TaggedPcm(8000, 0)), b = PcmWav(1, 8000, 16, TaggedPcm(8000, 16384));
    int owner = NewStream({a}, {0});
    int user = NewStream({b}, {0}, 2, owner);
    ASSERT_NE(-1, owner);
    ASSERT_NE(-1, user);
    EXPECT_EQ(owner, Record(user)->BufferOwner);
    EXPECT_EQ(1, Record(owner)->UserCount);
    EXPECT_FALSE(Record(user)->Buffers[0].Valid) << "no buffer of its own";
    ASSERT_EQ(0, StartSound(owner, 3, 1));
    ASSERT_EQ(0, StartSound(user, 3, 1));
    EXPECT_EQ(0, IsSoundPlaying(owner)) << "the second start takes the buffer over";
    EXPECT_EQ(1, IsSoundPlaying(user));
    EXPECT_EQ(16384, SampleAt(Entry(owner), 0));
    EXPECT_EQ(0, HaltSound(user));
    EXPECT_EQ(-1, Record(owner)->CurrentUser) << "halting the user frees the buffer";
    EXPECT_EQ(0, DeleteSound(owner, 0));
    EXPECT_NE(nullptr, Record(owner)) << "kept while a user lives";
    EXPECT_EQ(1, Record(owner)->DeletePending);
    EXPECT_EQ(0, DeleteSound(user, 0));
    EXPECT_EQ(nullptr, Record(owner)) << "gone with its last user";
    EXPECT_EQ(0, SoundHandles.Table.UsedCount);
}

TEST_F(StreamTest, LoopPointTurnsAStaticSoundIntoAStream)
{
    int h = Load(PcmWav(1, 8000, 16, TaggedPcm(8000, 0)));
    ASSERT_NE(-1, h);
    EXPECT_EQ(-1, SetSoundLoopPoint(8000, h)) << "past the end";
    ASSERT_EQ(0, SetSoundLoopPoint(6000, h));
    SoundRecord *r = Record(h);
    ASSERT_NE(nullptr, r) << "the handle stays valid";
    EXPECT_EQ(SoundKindStream, r->Kind);
    EXPECT_EQ(1, r->SourceCount);
    EXPECT_EQ(-1, r->Sources[0].RepeatCount);
    ASSERT_EQ(0, StartSound(h, 1, 1));
    SoundBufferEntry *e = Entry(h);
    EXPECT_EQ(7999, SampleAt(e, 15998));
    EXPECT_EQ(6000, SampleAt(e, 16000)) << "the repeat starts at the loop point";
    EXPECT_EQ(6000, SampleAt(e, 16000 + 4000));
    EXPECT_EQ(0, SetSoundLoopPointMs(250, h));
    EXPECT_EQ(2000, r->Sources[0].LoopStart);
    Bytes two = PcmWav(1, 8000, 16, TaggedPcm(800, 0));
    int pair = NewStream({two, two}, {0, 0});
    EXPECT_EQ(-1, SetSoundLoopPoint(10, pair));
    EXPECT_TRUE(LogHas("二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません"));
}

TEST_F(SoundTest, StreamedOggPlaysThroughToItsEnd)
{
    // On the device (the null device's cursor runs faster than real time), refilled by hand as the
    // pump's upkeep would.
    TempFile file("stream_end.ogg", EncodeOgg(SinePcm16(44100 * 2, 2, 44100), 2, 44100));
    int h = ReadStreamSoundFile(file.Name.c_str());
    ASSERT_NE(-1, h);
    EXPECT_EQ(2, FindSoundRecord(h)->Sources[0].InputKind) << "encoded bytes kept in memory";
    EXPECT_EQ(88200, GetSoundLength(h));
    ASSERT_EQ(0, StartSound(h, 1, 1));
    DWORD start = GetTickCount();
    int last = 0, advanced = 0;
    while (IsSoundPlaying(h) == 1 && GetTickCount() - start < 10000) {
        RefillAllStreamSounds();
        int ms = GetStreamSoundPositionMs(h);
        if (ms > last) advanced++, last = ms;
        Sleep(5);
    }
    EXPECT_EQ(0, IsSoundPlaying(h)) << "the stream stopped by itself";
    EXPECT_GT(advanced, 2);
    EXPECT_GE(last, 1500);
    EXPECT_LE(last, 2000);
}
