// Stream sounds in the software buffer mode, where the play cursor is moved by hand: fill
// amounts, intro and loop, repeats, the end, positions, shared buffers, loop points; and a
// streamed Ogg Vorbis file playing through to its end on the device.
#include "sound_fixture.h"

#include <windows.h>
#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <string>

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
    EXPECT_EQ(1, CountLoopMarks(r));
    EXPECT_EQ(48000u, r->MarkRuns[0].First);
    EXPECT_EQ(100, SampleAt(e, 48000));
    // The played bytes restart when the cursor passes the mark.
    e->Position = 30000;
    RefillStreamSound(l);
    EXPECT_EQ(12000u, r->PlayedBytes);
}

TEST_F(StreamTest, StartAfterTheEndPlaysFromTheTopAgain)
{
    // One input of 8,000 frames (16,000 bytes), ended inside the first fill; then started again
    // with top flag 0 after each stop, as an ordinary caller may.
    int h = NewStream({PcmWav(1, 8000, 16, TaggedPcm(8000, 100))}, {0});
    ASSERT_NE(-1, h);
    SoundRecord *r = Record(h);
    SoundBufferEntry *e = Entry(h);
    for (int round = 0; round < 7; ++round) {
        ASSERT_EQ(0, StartSound(h, 1, round == 0 ? 1 : 0)) << round;
        EXPECT_EQ(1, IsSoundPlaying(h)) << round;
        EXPECT_EQ(0, e->Position) << "from the top, round " << round;
        EXPECT_EQ(100, SampleAt(e, 0)) << round;
        EXPECT_EQ(100 + 7999, SampleAt(e, 15998)) << round;
        EXPECT_EQ(0, SampleAt(e, 16000)) << "silence after the end, round " << round;
        e->Position = 4000;
        RefillStreamSound(h);
        EXPECT_LE(r->CurrentSource, r->SourceCount) << round;
        e->Position = 9000;
        RefillStreamSound(h);
        EXPECT_EQ(0, IsSoundPlaying(h)) << "stopped past the end, round " << round;
        EXPECT_LE(r->CurrentSource, r->SourceCount) << round;
    }
}

TEST_F(StreamTest, EndStopsWhereverItLandsInTheBuffer)
{
    // 8 kHz mono 16-bit: B = 96,000 bytes. The cursor is moved as the pump would see it: 17 ms a
    // pass at 3.6 times real time, 980 bytes. Every sample is non-zero, silence is 0, so the
    // samples the cursor passes over show what was heard: all of the data in order, then only
    // silence, and the stop within one pass of the end.
    const int size = 96000, step = 980;
    std::vector<int> lengths;
    for (int bytes = 2000; bytes < 2 * size; bytes += 1994) lengths.push_back(bytes);
    for (int back = 2; back <= step; back += 2) {
        if (back % 6 == 0) lengths.push_back(size - back);   // the end in the last pass before the first wrap
        lengths.push_back(2 * size - back);                    // and, at every phase, before the second
    }
    int failures = 0;
    for (int bytes : lengths) {
        int frames = bytes / 2;
        int h = NewStream({PcmWav(1, 8000, 16, TaggedPcm(frames, 1))}, {0});
        ASSERT_NE(-1, h);
        ASSERT_EQ(0, StartSound(h, 1, 1));
        SoundBufferEntry *e = Entry(h);
        int cursor = 0, heard = 0, wrong = 0;
        long long passed = 0;
        while (IsSoundPlaying(h) == 1 && passed < bytes + 2LL * size) {
            for (int at = 0; at < step; at += 2) {
                int sample = SampleAt(e, (cursor + at) % size);
                if (sample == 0) continue;
                if (sample != 1 + heard % 16000) ++wrong;
                ++heard;
            }
            cursor = (cursor + step) % size;
            passed += step;
            e->Position = cursor / 2;
            RefillStreamSound(h);
        }
        bool ok = IsSoundPlaying(h) == 0 && heard == frames && wrong == 0 && passed >= bytes &&
                  passed < bytes + step;
        if (!ok && ++failures <= 5)
            ADD_FAILURE() << bytes << " bytes: playing " << IsSoundPlaying(h) << ", heard " << heard << " of "
                          << frames << " (" << wrong << " out of order), stopped after " << passed;
        DeleteSound(h, 0);
    }
    EXPECT_EQ(0, failures) << "of " << lengths.size() << " lengths";
}

TEST_F(StreamTest, SoundThatLostTheSharedBufferFillsItAgainOnResume)
{
    // Tags: the owner's samples are below 16,000, the user's from 16,384.
    Bytes a = PcmWav(1, 8000, 16, TaggedPcm(80000, 0)), b = PcmWav(1, 8000, 16, TaggedPcm(80000, 16384));
    int owner = NewStream({a}, {0});
    int user = NewStream({b}, {0}, 2, owner);
    ASSERT_NE(-1, owner);
    ASSERT_NE(-1, user);
    SoundBufferEntry *e = Entry(owner);
    struct Case {
        int first, second;
        bool secondIsOwner;
    } cases[] = {{owner, user, false}, {user, owner, true}};
    for (const Case &c : cases) {
        ASSERT_EQ(0, StartSound(c.first, 1, 1));
        e->Position = 3000;
        RefillStreamSound(c.first);
        ASSERT_EQ(0, StartSound(c.second, 1, 1));
        EXPECT_EQ(0, IsSoundPlaying(c.first)) << "taken over";
        // The first sound resumes with top flag 0: what the buffer holds ahead must be its own.
        ASSERT_EQ(0, StartSound(c.first, 1, 0));
        EXPECT_EQ(1, IsSoundPlaying(c.first));
        EXPECT_EQ(0, IsSoundPlaying(c.second));
        int cursor = e->Position * 2, foreign = 0;
        for (int at = 0; at < 4 * 16000; at += 2) {
            int sample = SampleAt(e, (cursor + at) % 96000);
            bool mine = c.secondIsOwner ? sample >= 16384 : sample < 16384;
            if (!mine) ++foreign;
        }
        EXPECT_EQ(0, foreign) << "samples of the other sound ahead of the cursor, second is owner "
                              << c.secondIsOwner;
        HaltSound(c.first);
    }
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
    if (WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) {  // only a refill that never ends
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
    while (IsSoundPlaying(h) == 1 && GetTickCount() - start < 60000) {  // the bound only stops a hang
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

namespace {

// Two tones, 441 Hz and 630 Hz at 44.1 kHz: periods of 100 and 70 samples, together 700, so a
// length of whole 700-sample periods loops without a seam, and a shift of the decoded signal
// against its source shows as a large difference.
Bytes TwoTonePcm(int frames)
{
    Bytes b;
    for (int i = 0; i < frames; ++i) {
        int v = (int)(7000 * sin(2 * 3.14159265358979 * i / 100.0) + 5000 * sin(2 * 3.14159265358979 * i / 70.0));
        for (int c = 0; c < 2; ++c) {
            b.push_back((unsigned char)v);
            b.push_back((unsigned char)(v >> 8));
        }
    }
    return b;
}

short Left(const unsigned char *pcm, long long frame)
{
    return (short)(pcm[frame * 4] | (pcm[frame * 4 + 1] << 8));
}

// RMS of the difference between two stretches of stereo PCM (left channel), over their RMS.
double RelativeError(const unsigned char *a, const unsigned char *b, int frames)
{
    double diff = 0, power = 0;
    for (int i = 0; i < frames; ++i) {
        double d = Left(a, i) - Left(b, i);
        diff += d * d;
        power += (double)Left(b, i) * Left(b, i);
    }
    return power > 0 ? sqrt(diff / power) : 1.0;
}

}  // namespace

TEST_F(StreamTest, LameTaggedMp3DecodesToItsSourceAndLoopsWithoutAGap)
{
    const int frames = 52500;   // 75 periods of 700 samples, 1.19 s
    Bytes source = TwoTonePcm(frames);
    Bytes mp3 = EncodeMp3WithLame(source, 2, 44100);
    if (mp3.empty()) GTEST_SKIP() << "lame could not be run";
    {
        MemoryConverter m(mp3);
        ASSERT_EQ(0, m.Result);
        EXPECT_EQ(frames * 4, GetSoundConverterPcmSize(&m.Converter)) << "the announced length";
        Bytes pcm = m.DecodeAll();
        ASSERT_EQ((size_t)frames * 4, pcm.size()) << "decoded to exactly the source's length";
        // Sample for sample in place: no delay in front (away from the edges, which the encoder's
        // filters smear).
        EXPECT_LT(RelativeError(pcm.data() + 4 * 2000, source.data() + 4 * 2000, frames - 4000), 0.1);
        // The seam: the end runs on into the start as the source does.
        Bytes seam(pcm.end() - 4 * 700, pcm.end());
        seam.insert(seam.end(), pcm.begin(), pcm.begin() + 4 * 700);
        Bytes expected(source.end() - 4 * 700, source.end());
        expected.insert(expected.end(), source.begin(), source.begin() + 4 * 700);
        EXPECT_LT(RelativeError(seam.data(), expected.data(), 1400), 0.25);
        // A seek before the first frame is the start: the next read gives the first samples again.
        unsigned char again[400];
        SeekSoundConverter(&m.Converter, 5000);
        SeekSoundConverter(&m.Converter, -100);
        EXPECT_EQ(0, m.Converter.Position);
        EXPECT_GE(m.Converter.ReadOffset, 0);
        ASSERT_EQ((int)sizeof(again), ReadSoundConverter(&m.Converter, again, sizeof(again)));
        EXPECT_EQ(0, memcmp(again, pcm.data(), sizeof(again)));
    }
    // Looping as a stream: the second round follows the first without a gap, the same samples.
    int h = NewStream({mp3}, {0});
    ASSERT_NE(-1, h);
    EXPECT_EQ(frames, GetSoundLength(h));
    ASSERT_EQ(0, StartSound(h, 3, 1));
    const unsigned char *buffer = Entry(h)->SoftwareData;
    // The first fill holds three rounds and more; a mark stands where each began.
    SoundRecord *r = Record(h);
    ASSERT_EQ(3, CountLoopMarks(r));
    EXPECT_EQ(1, r->MarkRunCount) << "each round exactly the source's length";
    EXPECT_EQ(1u * frames * 4, r->MarkRuns[0].First);
    EXPECT_EQ(1u * frames * 4, r->MarkRuns[0].Step);
    EXPECT_EQ(0, memcmp(buffer + frames * 4, buffer, 4 * 4000)) << "the second round starts as the first";
    EXPECT_EQ(0, memcmp(buffer + 2 * frames * 4, buffer, 4 * 4000)) << "and so does the third";
}

namespace {

unsigned int OggCrc(const unsigned char *data, size_t size)
{
    unsigned int crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= (unsigned int)data[i] << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The file with the granule position of a page counted from the end (0 the last page) replaced,
// and that page's checksum redone.
Bytes WithPageGranule(Bytes file, int fromEnd, unsigned long long granule)
{
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= file.size();) {
        if (memcmp(&file[at], "OggS", 4) != 0) break;
        size_t length = 27 + file[at + 26];
        for (int i = 0; i < file[at + 26]; ++i) length += file[at + 27 + i];
        pages.push_back(at);
        at += length;
    }
    size_t page = pages[pages.size() - 1 - fromEnd];
    size_t length = 27 + file[page + 26];
    for (int i = 0; i < file[page + 26]; ++i) length += file[page + 27 + i];
    for (int i = 0; i < 8; ++i) file[page + 6 + i] = (unsigned char)(granule >> (8 * i));
    for (int i = 0; i < 4; ++i) file[page + 22 + i] = 0;
    unsigned int crc = OggCrc(&file[page], length);
    for (int i = 0; i < 4; ++i) file[page + 22 + i] = (unsigned char)(crc >> (8 * i));
    return file;
}

Bytes WithLastGranule(Bytes file, unsigned long long granule)
{
    return WithPageGranule(file, 0, granule);
}

}  // namespace

TEST_F(SoundTest, OggClaimingAHugeLengthCostsOnlyItsRealData)
{
    // Several audio pages, so that the length comes from the last page's granule alone.
    Bytes honest = EncodeOgg(SinePcm16(22050 * 16, 1, 22050, 1234.5), 1, 22050);
    Bytes lying = WithLastGranule(honest, 0x3FFFFF00ull);
    int real = Load(honest);
    ASSERT_NE(-1, real);
    int realFrames = GetSoundLength(real);
    // Every tracked allocation logs the running total (an int: 2 GB more would turn it negative);
    // the largest shows the peak of the load.
    SetTrackedTotalsPrint(1);
    Log->Restart();
    int h = Load(lying);
    SetTrackedTotalsPrint(0);
    ASSERT_NE(-1, h) << "the real data loads";
    EXPECT_GE(GetSoundLength(h), realFrames);
    EXPECT_LE(GetSoundLength(h), realFrames + 4096) << "no more than the decoder produced";
    std::string log = Log->Read();
    long long peak = 0, lowest = 0;
    for (size_t at = log.find("Total size:"); at != std::string::npos; at = log.find("Total size:", at + 1)) {
        peak = std::max(peak, atoll(log.c_str() + at + 11));
        lowest = std::min(lowest, atoll(log.c_str() + at + 11));
    }
    EXPECT_GT(peak, 0);
    EXPECT_EQ(0, lowest) << "a total past 2 GB";
    EXPECT_LT(peak, 4 << 20) << "the claimed 2 GB were never allocated";
}

namespace {

// 16-bit PCM whose every frame tells its number: base + (first + frame) % span in each channel.
Bytes TaggedFrames(int frames, int channels, int base, int span = 16000, int first = 0)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            int v = base + (first + i) % span;
            b.push_back((unsigned char)v);
            b.push_back((unsigned char)(v >> 8));
        }
    return b;
}

// Plays a stream sound in the software buffer mode as the pump would see it: the cursor moves by
// an eighth of a second a pass (or the frames given) and the sound is refilled after each move.
// The first channel of every frame the cursor passes is handed to the listener.
struct CursorDriver {
    int Handle;
    SoundBufferEntry *Entry;
    int Channels, FramesInBuffer, Step;

    CursorDriver(int handle, SoundBufferEntry *entry, int rate, int channels, int step = 0)
        : Handle(handle), Entry(entry), Channels(channels), FramesInBuffer(entry->Length),
          Step(step > 0 ? step : rate / 8) {}

    int SampleAtFrame(int frame) const { return SampleAt(Entry, (frame % FramesInBuffer) * 2 * Channels); }

    // Moves on by frames (or until the sound stops); each passed sample goes to heard.
    template <typename Listener> void Play(long long frames, Listener heard)
    {
        while (frames > 0 && IsSoundPlaying(Handle) == 1) {
            int n = frames < Step ? (int)frames : Step;
            int cursor = Entry->Position;
            for (int i = 0; i < n; ++i) heard(SampleAtFrame(cursor + i));
            Entry->Position = (cursor + n) % FramesInBuffer;
            frames -= n;
            RefillStreamSound(Handle);
        }
    }
};

// Listens to a sound whose frame f has the sample f + 1 (modulo 65,536, read as unsigned 16 bits),
// as TaggedFrames(frames, channels, 1, 65536) makes it, and checks that every frame heard is the
// one due: Next, which after the last of Frames frames comes round to WrapTo (0, or a loop point).
// Counts the frames heard and the wrong ones, and keeps a line on the first wrong one.
struct HeardFrames {
    int Frames, WrapTo;
    int Next = 0, Wrong = 0;
    long long Heard = 0;
    std::string FirstWrong;

    explicit HeardFrames(int frames, int wrapTo = 0) : Frames(frames), WrapTo(wrapTo) {}

    void Hear(int sample)
    {
        int frame = (sample - 1) & 0xFFFF;
        if (frame != (Next & 0xFFFF) && Wrong++ == 0)
            FirstWrong = "heard frame " + std::to_string(frame) + " where " + std::to_string(Next) +
                         " was due, after " + std::to_string(Heard) + " frames";
        Next = Next + 1 < Frames ? Next + 1 : WrapTo;
        ++Heard;
    }
};

}  // namespace

TEST_F(StreamTest, HaltedStreamResumesWhereItStoppedUntilItsEndIsPlayed)
{
    // Halted after the end of the data was written but before it was played, then started with
    // top flag 0: it goes on from the halted place and plays the rest to its end.
    struct Case {
        int rate, channels, frames, pausedAt;
    } cases[] = {
        {8000, 1, 16000, 8000},       // 2 s, ended in the first fill, halted at 1 s
        {8000, 1, 80000, 64000},      // 10 s, halted at 8 s (the end was written at about 7 s)
        {44100, 2, 88200, 49392},     // 2 s of 44.1 kHz stereo, halted at 1.12 s
        {22050, 2, 220500, 160000},   // 10 s of 22.05 kHz stereo, halted at 7.26 s
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.frames
                                        << " frames, halted at " << c.pausedAt);
        int h = NewStream({PcmWav(c.channels, c.rate, 16, TaggedFrames(c.frames, c.channels, 1))}, {0});
        ASSERT_NE(-1, h);
        ASSERT_EQ(0, StartSound(h, 1, 1));
        CursorDriver drive(h, Entry(h), c.rate, c.channels);
        int heard = 0, wrong = 0;
        auto listen = [&](int sample) {
            if (sample == 0) return;   // the silence after the end
            if (sample != 1 + heard % 16000) ++wrong;
            ++heard;
        };
        drive.Play(c.pausedAt, listen);
        ASSERT_EQ(c.pausedAt, heard);
        ASSERT_EQ(1, Record(h)->EndReached) << "the end is written, not yet played";
        ASSERT_EQ(0, HaltSound(h));
        int ms = GetSoundPositionMs(h);
        EXPECT_EQ((int)((long long)c.pausedAt * 1000 / c.rate), ms);
        ASSERT_EQ(0, StartSound(h, 1, 0));
        EXPECT_EQ(1, IsSoundPlaying(h));
        EXPECT_EQ(ms, GetSoundPositionMs(h)) << "the played time goes on";
        EXPECT_EQ(1 + c.pausedAt % 16000, drive.SampleAtFrame(Entry(h)->Position)) << "the next frame to hear";
        drive.Play((long long)c.frames * 2, listen);
        EXPECT_EQ(0, IsSoundPlaying(h)) << "stopped at its end";
        EXPECT_EQ(c.frames, heard) << "every frame heard once";
        EXPECT_EQ(0, wrong) << "in order";
        // Played to its end, it starts again from the top.
        ASSERT_EQ(0, StartSound(h, 1, 0));
        EXPECT_EQ(1, drive.SampleAtFrame(Entry(h)->Position));
        DeleteSound(h, 0);
    }
}

TEST_F(StreamTest, SoundThatLostTheSharedBufferResumesWhereItWasHeard)
{
    // 8 kHz mono; the owner's samples count from 1, the other sound's from 16,384. The first sound
    // is heard up to a frame, the second takes the buffer over, and the first resumes with top
    // flag 0: the next frame heard is the one after the last it was heard at, and the rest follows
    // in order to its end.
    // A span of 15,000 frames: the four seconds of the first fill are not a whole number of spans.
    Bytes a = PcmWav(1, 8000, 16, TaggedFrames(80000, 1, 1, 15000));
    Bytes b = PcmWav(1, 8000, 16, TaggedFrames(80000, 1, 16384));
    Bytes intro = PcmWav(1, 8000, 16, TaggedFrames(4000, 1, 1, 15000));
    Bytes rest = PcmWav(1, 8000, 16, TaggedFrames(76000, 1, 1, 15000, 4000));
    Bytes quarter = PcmWav(1, 8000, 16, TaggedFrames(20000, 1, 1, 20000));
    struct Case {
        const char *name;
        bool firstIsOwner;
        std::vector<Bytes> inputs;   // of the first sound, 80,000 frames in all
        std::vector<int> repeats;
        int span;                    // the first sound's frame k has the sample 1 + k % span
        int heardUpTo;               // frames
    } cases[] = {
        {"owner loses", true, {a}, {0}, 15000, 3000},
        {"user loses", false, {a}, {0}, 15000, 3000},
        {"owner loses after the buffer wrapped", true, {a}, {0}, 15000, 60000},
        {"back across the end of the first input", false, {intro, rest}, {0, 0}, 15000, 2000},
        {"back across a repeat", true, {quarter}, {3}, 20000, 38000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int owner, user, one, two;
        if (c.firstIsOwner) {
            owner = one = NewStream(c.inputs, c.repeats);
            user = two = NewStream({b}, {0}, 2, owner);
        } else {
            owner = two = NewStream({b}, {0});
            user = one = NewStream(c.inputs, c.repeats, 2, owner);
        }
        ASSERT_NE(-1, owner);
        ASSERT_NE(-1, user);
        SoundBufferEntry *e = Entry(owner);
        CursorDriver drive(one, e, 8000, 1);
        int heard = 0, wrong = 0;
        auto listen = [&](int sample) {
            if (sample == 0) return;
            if (sample != 1 + heard % c.span) ++wrong;
            ++heard;
        };
        ASSERT_EQ(0, StartSound(one, 1, 1));
        drive.Play(c.heardUpTo, listen);
        ASSERT_EQ(c.heardUpTo, heard);
        ASSERT_EQ(0, StartSound(two, 1, 1));
        EXPECT_EQ(0, IsSoundPlaying(one)) << "taken over";
        CursorDriver other(two, e, 8000, 1);
        other.Play(5000, [](int) {});
        ASSERT_EQ(0, StartSound(one, 1, 0));
        EXPECT_EQ(1, IsSoundPlaying(one));
        EXPECT_EQ(1 + c.heardUpTo % c.span, drive.SampleAtFrame(e->Position)) << "the next frame to hear";
        drive.Play(200000, listen);
        EXPECT_EQ(0, IsSoundPlaying(one)) << "stopped at its end";
        EXPECT_EQ(80000, heard) << "every frame heard once";
        EXPECT_EQ(0, wrong) << "in order";
        DeleteSound(user, 0);
        DeleteSound(owner, 0);
    }
}

TEST_F(StreamTest, HaltedSoundResumesWithItsOwnSamplesAfterAnotherUsedTheSharedBuffer)
{
    // Three 8 kHz mono sounds of 60,000 frames on one buffer; sound k's frame f has the sample
    // 1 + 10,000 k + f % 10,000. Each step starts one sound (from the top the first time, else
    // resuming), hears some frames and halts it; then every sound resumes in turn and plays to its
    // end. Every sound must hear its own frames, each once and in order, whoever used the buffer
    // while it was halted.
    const int frames = 60000, span = 10000, rest = 1 << 20;
    enum { Owner, User, Second };
    struct Step {
        int sound, heard;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"halted user, then the owner", {{User, 5000}, {Owner, 3000}, {User, rest}, {Owner, rest}}},
        {"halted owner, then a user", {{Owner, 5000}, {User, 3000}, {Owner, rest}, {User, rest}}},
        {"halted user, then another user", {{User, 5000}, {Second, 3000}, {User, rest}, {Second, rest}}},
        {"halted user, the owner halted and resumed",
         {{User, 7000}, {Owner, 1000}, {Owner, 2000}, {User, 4000}, {Owner, rest}, {User, rest}}},
        {"a chain of three",
         {{User, 5000},
          {Second, 3000},
          {Owner, 2000},
          {User, 7000},
          {Owner, 4000},
          {Second, frames - 3000 - 1000},   // its end written, not yet heard
          {User, rest},
          {Owner, rest},
          {Second, rest}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int handles[3];
        handles[Owner] = NewStream({PcmWav(1, 8000, 16, TaggedFrames(frames, 1, 1, span))}, {0});
        ASSERT_NE(-1, handles[Owner]);
        for (int k : {User, Second}) {
            handles[k] = NewStream({PcmWav(1, 8000, 16, TaggedFrames(frames, 1, 1 + span * k, span))}, {0}, 2,
                                   handles[Owner]);
            ASSERT_NE(-1, handles[k]);
        }
        SoundBufferEntry *e = Entry(handles[Owner]);
        int heard[3] = {0, 0, 0}, wrong[3] = {0, 0, 0}, foreign[3] = {0, 0, 0};
        bool started[3] = {false, false, false};
        for (const Step &s : c.steps) {
            int h = handles[s.sound];
            ASSERT_EQ(0, StartSound(h, 1, started[s.sound] ? 0 : 1));
            started[s.sound] = true;
            ASSERT_EQ(1, IsSoundPlaying(h));
            CursorDriver drive(h, e, 8000, 1);
            EXPECT_EQ(1 + span * s.sound + heard[s.sound] % span, drive.SampleAtFrame(e->Position))
                << "the next frame of sound " << s.sound;
            drive.Play(s.heard, [&](int sample) {
                if (sample == 0) return;   // the silence after the end
                if ((sample - 1) / span != s.sound) ++foreign[s.sound];
                if (sample != 1 + span * s.sound + heard[s.sound] % span) ++wrong[s.sound];
                ++heard[s.sound];
            });
            if (s.heard == rest) EXPECT_EQ(0, IsSoundPlaying(h)) << "sound " << s.sound << " played to its end";
            else ASSERT_EQ(0, HaltSound(h));
        }
        for (int k = 0; k < 3; ++k) {
            if (!started[k]) continue;
            EXPECT_EQ(frames, heard[k]) << "sound " << k << " heard whole";
            EXPECT_EQ(0, foreign[k]) << "samples of another sound heard as sound " << k;
            EXPECT_EQ(0, wrong[k]) << "sound " << k << " out of order";
        }
        DeleteSound(handles[Second], 0);
        DeleteSound(handles[User], 0);
        DeleteSound(handles[Owner], 0);
    }
}

namespace {

// Frames vorbisfile itself decodes from an Ogg Vorbis image, read to its end.
struct OggMemory {
    const Bytes *Data;
    size_t At;
};

// The 16-bit PCM vorbisfile itself decodes from an Ogg Vorbis image, read to its end; channels
// comes back too (0 when vorbisfile cannot open it).
Bytes PcmVorbisfileDecodes(const Bytes &file, int *channels = nullptr)
{
    OggMemory memory = {&file, 0};
    ov_callbacks callbacks = {
        [](void *to, size_t size, size_t count, void *from) -> size_t {
            OggMemory *m = (OggMemory *)from;
            size_t n = std::min(size * count, m->Data->size() - m->At);
            memcpy(to, m->Data->data() + m->At, n);
            m->At += n;
            return size ? n / size : 0;
        },
        [](void *from, ogg_int64_t offset, int whence) -> int {
            OggMemory *m = (OggMemory *)from;
            long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)m->At : (long long)m->Data->size();
            m->At = (size_t)(base + offset);
            return 0;
        },
        nullptr,
        [](void *from) -> long { return (long)((OggMemory *)from)->At; }};
    OggVorbis_File vf;
    Bytes pcm;
    if (channels) *channels = 0;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) return pcm;
    if (channels) *channels = ov_info(&vf, -1)->channels;
    char block[4096];
    int stream = 0;
    for (long got; (got = ov_read(&vf, block, sizeof(block), 0, 2, 1, &stream)) != 0;)
        if (got > 0) pcm.insert(pcm.end(), block, block + got);
    ov_clear(&vf);
    return pcm;
}

long long FramesVorbisfileDecodes(const Bytes &file)
{
    int channels = 0;
    Bytes pcm = PcmVorbisfileDecodes(file, &channels);
    return channels ? (long long)pcm.size() / (2 * channels) : -1;
}

}  // namespace

TEST_F(StreamTest, OggClaimingMoreThanItHoldsGivesWhatItHolds)
{
    // The last page claims 0x3FFFFF00 frames (beyond 2 GB of PCM for 16-bit stereo); the file holds
    // its 2 s of source and the encoder's tail, which its true last granule would have cut.
    struct Case {
        int rate, channels, seconds;
        unsigned long long granule;
    } cases[] = {
        {44100, 2, 2, 0x3FFFFF00ull},
        {22050, 1, 16, 0x3FFFFF00ull},
        {44100, 2, 2, 0x7FFFFFFFFFull},
        {44100, 2, 3, 10000000},   // a claim that a 32-bit size can hold, still too long
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, claim " << c.granule);
        Bytes source = SinePcm16(c.rate * c.seconds, c.channels, c.rate, 1234.5);
        Bytes honest = EncodeOgg(source, c.channels, c.rate);
        Bytes lying = WithLastGranule(honest, c.granule);
        long long holds = FramesVorbisfileDecodes(lying);
        ASSERT_GE(holds, (long long)c.rate * c.seconds);
        ASSERT_LT(holds, (long long)c.rate * c.seconds + 4096);
        // Loaded whole: exactly what the file holds, the source in front.
        ASSERT_EQ(0, SetSoundCreateType(0));
        int fixed = Load(lying);
        if (fixed == -1) {
            ADD_FAILURE() << "the real data does not load";
            continue;
        }
        EXPECT_EQ(holds, GetSoundLength(fixed));
        int real = Load(honest);
        ASSERT_NE(-1, real);
        SoundRecord *r = Record(fixed);
        ASSERT_EQ(0, memcmp(r->Pcm, Record(real)->Pcm, Record(real)->PcmSize)) << "the same audio";
        // As a stream sound: the same length, and the same data written before the end.
        ASSERT_EQ(0, SetSoundCreateType(2));
        int h = Load(lying);
        ASSERT_NE(-1, h);
        EXPECT_EQ(holds, GetSoundLength(h));
        ASSERT_EQ(0, StartSound(h, 1, 1));
        const unsigned char *buffer = Entry(h)->SoftwareData;
        int first = std::min(r->PcmSize, Record(h)->StreamBufferSize * 2 / 3);
        EXPECT_EQ(0, memcmp(buffer, r->Pcm, first)) << "the first fill";
        if (r->PcmSize < Record(h)->StreamBufferSize * 2 / 3) {
            EXPECT_EQ(1, Record(h)->EndReached);
            EXPECT_EQ((unsigned int)r->PcmSize, Record(h)->EndPosition) << "the end where the data ends";
        }
        ASSERT_EQ(0, SetSoundCreateType(0));
        DeleteSound(h, 0);
        DeleteSound(fixed, 0);
        DeleteSound(real, 0);
    }
}

TEST_F(StreamTest, OggWhoseGranulesLieLoadsAndPlaysWhatItHolds)
{
    // Granule positions that cannot be the stream's length: 0 or all ones on the last page, or a
    // huge one on the page before it. vorbisfile still decodes such files; the engine must load
    // them with the frames they hold, counted by decoding, and play those frames: loaded whole and
    // streamed, from a memory image and from a file.
    struct Source {
        int rate, channels, seconds;
        float quality;
    } sources[] = {
        {44100, 2, 2, 0.1f},
        {22050, 1, 3, 0.1f},
        {44100, 2, 2, -0.1f},   // the lowest quality: few pages
        {8000, 1, 1, -0.1f},
    };
    struct Lie {
        const char *name;
        int fromEnd;
        unsigned long long granule;
    } lies[] = {
        {"last granule 0", 0, 0},
        {"last granule all ones", 0, ~0ull},
        {"huge granule before the last page", 1, 0x7FFFFFFFFFFFull},
    };
    struct Path {
        const char *name;
        int kind;   // creation type
        bool file;
    } paths[] = {
        {"whole, from memory", 0, false},
        {"whole, from a file", 0, true},
        {"streamed from memory", 2, false},
        {"streamed from a file", 3, true},
    };
    for (const Source &src : sources) {
        Bytes honest = EncodeOgg(SinePcm16(src.rate * src.seconds, src.channels, src.rate, 987.5), src.channels,
                                 src.rate, src.quality);
        ASSERT_FALSE(honest.empty());
        for (const Lie &lie : lies) {
            SCOPED_TRACE(testing::Message() << src.rate << " Hz, " << src.channels << " channels, quality "
                                            << src.quality << ", " << lie.name);
            Bytes lying = WithPageGranule(honest, lie.fromEnd, lie.granule);
            int channels = 0;
            Bytes expected = PcmVorbisfileDecodes(lying, &channels);
            ASSERT_EQ(src.channels, channels) << "vorbisfile opens the file";
            long long holds = (long long)expected.size() / (2 * channels);
            ASSERT_GT(holds, (long long)src.rate * src.seconds * 9 / 10) << "vorbisfile decodes the file";
            TempFile file("lying_granule.ogg", lying);
            for (const Path &path : paths) {
                SCOPED_TRACE(path.name);
                ASSERT_EQ(0, SetSoundCreateType(path.kind));
                int h = path.file ? ReadSoundFile(file.Name.c_str(), 1, -1) : Load(lying);
                ASSERT_EQ(0, SetSoundCreateType(0));
                if (h == -1) {
                    ADD_FAILURE() << "refused";
                    continue;
                }
                EXPECT_EQ(holds, GetSoundLength(h));
                SoundRecord *r = Record(h);
                if (path.kind == 0) {
                    ASSERT_EQ(expected.size(), (size_t)r->PcmSize);
                    EXPECT_EQ(0, memcmp(r->Pcm, expected.data(), expected.size())) << "the decoded samples";
                } else {
                    // Played through with the cursor moved by hand: the first channel of every
                    // frame heard, then silence until the stop.
                    ASSERT_EQ(0, StartSound(h, 1, 1));
                    CursorDriver drive(h, Entry(h), src.rate, channels);
                    std::vector<int> heard;
                    drive.Play(holds + 4LL * src.rate, [&](int sample) { heard.push_back(sample); });
                    EXPECT_EQ(0, IsSoundPlaying(h)) << "stopped at its end";
                    ASSERT_GE((long long)heard.size(), holds);
                    long long wrong = 0, loud = 0;
                    for (long long f = 0; f < holds; ++f) {
                        const unsigned char *p = &expected[(size_t)f * 2 * channels];
                        if (heard[(size_t)f] != (short)(p[0] | (p[1] << 8))) ++wrong;
                    }
                    for (size_t f = (size_t)holds; f < heard.size(); ++f)
                        if (heard[f] != 0) ++loud;
                    EXPECT_EQ(0, wrong) << "frames heard unlike vorbisfile's";
                    EXPECT_EQ(0, loud) << "sound after the end";
                }
                DeleteSound(h, 0);
            }
        }
    }
}

namespace {

// Offset of the LAME-style tag in the Info frame at the start of an MP3 (MPEG-1 stereo, no CRC),
// 0 when there is none.
size_t EncoderTagAt(const Bytes &mp3)
{
    const size_t info = 4 + 32;
    if (mp3.size() < info + 8 + 24 || (memcmp(&mp3[info], "Info", 4) != 0 && memcmp(&mp3[info], "Xing", 4) != 0))
        return 0;
    unsigned int flags = mp3[info + 7];
    return info + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
}

void SetDelayAndPadding(Bytes &mp3, size_t tag, int delay, int padding)
{
    mp3[tag + 21] = (unsigned char)(delay >> 4);
    mp3[tag + 22] = (unsigned char)(((delay & 15) << 4) | (padding >> 8));
    mp3[tag + 23] = (unsigned char)padding;
}

// Silent MPEG-1 Layer III stereo frames behind an Info frame whose tag, as some encoders write it,
// says delay 0 and padding 0.
Bytes SilentMp3WithZeroTag(int frames)
{
    Mp3Options options;
    Bytes info = Mp3Header(1, 3, options.BitRateIndex, options.SampleRateIndex, 0, 0);
    info.resize(Mp3FrameBytes(options), 0);
    memcpy(&info[4 + 32], "Info", 4);
    memcpy(&info[4 + 32 + 8], "Lavc", 4);
    Bytes out = info;
    Bytes audio = SilentMp3(frames, options);
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

}  // namespace

TEST_F(StreamTest, Mp3WhoseTagSaysNoDelayOrPaddingPlaysTheLengthItReports)
{
    // An encoder that declares no delay and no padding: the decoder's own delay of 529 samples still
    // comes first, so the file gives 1,152 samples a frame less those 529 (ffmpeg decodes 60,527
    // frames of 53 such frames). The length, the static decode and the stream's end agree on it.
    struct Case {
        const char *name;
        Bytes mp3;
        long long frames;   // the frames the file gives
    };
    std::vector<Case> cases;
    cases.push_back({"53 silent frames", SilentMp3WithZeroTag(53), 53 * 1152 - 529});
    cases.push_back({"20 silent frames", SilentMp3WithZeroTag(20), 20 * 1152 - 529});
    const int source = 52500;
    Bytes lame = EncodeMp3WithLame(TwoTonePcm(source), 2, 44100);
    size_t tag = lame.empty() ? 0 : EncoderTagAt(lame);
    if (tag) {
        // lame's own tag: its delay and padding with the source make up the frames it wrote.
        int delay = (lame[tag + 21] << 4) | (lame[tag + 22] >> 4);
        int padding = ((lame[tag + 22] & 15) << 8) | lame[tag + 23];
        SetDelayAndPadding(lame, tag, 0, 0);
        cases.push_back({"lame's file with its tag zeroed", lame, (long long)source + delay + padding - 529});
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, SetSoundCreateType(0));
        int fixed = Load(c.mp3);
        ASSERT_NE(-1, fixed);
        EXPECT_EQ(c.frames, GetSoundLength(fixed)) << "decoded whole";
        ASSERT_EQ(0, SetSoundCreateType(2));
        int h = Load(c.mp3);
        ASSERT_EQ(0, SetSoundCreateType(0));
        ASSERT_NE(-1, h);
        EXPECT_EQ(c.frames, GetSoundLength(h)) << "the stream's length";
        ASSERT_EQ(0, StartSound(h, 1, 1));
        EXPECT_EQ(1, Record(h)->EndReached) << "ended inside the first fill";
        EXPECT_EQ((unsigned int)(c.frames * 4), Record(h)->EndPosition) << "the stream's data ends there";
        SoundRecord *r = Record(fixed);
        EXPECT_EQ(0, memcmp(Entry(h)->SoftwareData, r->Pcm, r->PcmSize)) << "the same samples";
        DeleteSound(h, 0);
        DeleteSound(fixed, 0);
    }
    if (!tag) GTEST_SKIP() << "lame could not be run: only the hand-made files were checked";
}

namespace {

// A stream that says it holds 2 GB: more than one block of the allocator can hold.
int HugeTell(StreamHandle) { return 0x7FFFFFF0; }
int HugeSeek(StreamHandle, int, int) { return 0; }
int HugeRead(void *, int, int, StreamHandle) { return 0; }
int HugeEof(StreamHandle) { return 0; }
int HugeIdle(StreamHandle) { return 1; }
int HugeClose(StreamHandle) { return 0; }

}  // namespace

TEST_F(StreamTest, EncodedInputThatCannotBeCopiedLogsTheReadFailure)
{
    StreamSource huge = {{HugeTell, HugeSeek, HugeRead, HugeEof, HugeIdle, HugeClose}, (StreamHandle)1};
    // As the first input and as a second one behind a readable input.
    Bytes wav = PcmWav(1, 8000, 16, TaggedPcm(800, 0));
    int empty = AddSoundData(-1);
    int withOne = NewStream({wav}, {0});
    for (int h : {empty, withOne}) {
        ASSERT_NE(-1, h);
        Log->Restart();
        int closeFlag = 5;
        EXPECT_EQ(-1, AddSreamSound(&huge, 0, h, 2, &closeFlag, -1));
        EXPECT_TRUE(LogHas("ストリームの読み込みに必要なメモリの確保に失敗しました"));
        EXPECT_TRUE(LogHas("音声データの読み込みに失敗しました"));
        EXPECT_EQ(h == empty ? 0 : 1, Record(h)->SourceCount) << "the inputs it had";
    }
}

namespace {

// The file with every page's granule position replaced by what change makes of it (page index,
// page count, old granule), each changed page's checksum redone.
template <typename Change> Bytes WithGranules(Bytes file, Change change)
{
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= file.size();) {
        if (memcmp(&file[at], "OggS", 4) != 0) break;
        size_t length = 27 + file[at + 26];
        for (int i = 0; i < file[at + 26]; ++i) length += file[at + 27 + i];
        pages.push_back(at);
        at += length;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        size_t page = pages[i];
        unsigned long long old = 0;
        for (int b = 0; b < 8; ++b) old |= (unsigned long long)file[page + 6 + b] << (8 * b);
        unsigned long long granule = change(i, pages.size(), old);
        if (granule == old) continue;
        size_t length = 27 + file[page + 26];
        for (int s = 0; s < file[page + 26]; ++s) length += file[page + 27 + s];
        for (int b = 0; b < 8; ++b) file[page + 6 + b] = (unsigned char)(granule >> (8 * b));
        for (int b = 0; b < 4; ++b) file[page + 22 + b] = 0;
        unsigned int crc = OggCrc(&file[page], length);
        for (int b = 0; b < 4; ++b) file[page + 22 + b] = (unsigned char)(crc >> (8 * b));
    }
    return file;
}

short FirstChannel(const Bytes &pcm, int channels, long long frame)
{
    const unsigned char *p = &pcm[(size_t)frame * 2 * channels];
    return (short)(p[0] | (p[1] << 8));
}

}  // namespace

TEST_F(StreamTest, OggWithLyingGranulesLoopsOverWhatItHolds)
{
    // Granules that say nothing true of the length, streamed (from memory, and from a file read
    // while playing) and played with the cursor moved by hand: once, looping (play type 3), from
    // a loop point, and from a place set before the start. What is heard must be vorbisfile's own
    // decode of the file: whole (or from the place), then again from the top (or from the loop
    // point) for as long as it loops; decoded whole, the sound holds the same frames. Six seconds,
    // mono and stereo: the first fill, made at the load before the loop point is set, ends before
    // the data does.
    for (int sourceChannels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << sourceChannels << " channels");
        Bytes honest = EncodeOgg(SinePcm16(8000 * 6, sourceChannels, 8000, 987.5), sourceChannels, 8000, -0.1f);
        ASSERT_FALSE(honest.empty());
        struct Lie {
            const char *name;
            Bytes file;
        } lies[] = {
            {"honest granules", honest},
            {"last granule 0", WithPageGranule(honest, 0, 0)},
            {"every granule all ones",
             WithGranules(honest, [](size_t, size_t, unsigned long long) { return ~0ull; })},
            {"every audio granule all ones",
             WithGranules(honest, [](size_t, size_t, unsigned long long g) { return g ? ~0ull : 0; })},
            {"huge granule in the middle",
             WithGranules(honest, [](size_t i, size_t n, unsigned long long g) {
                 return i == n / 2 ? 0x7FFFFFFFFFFFull : g;
             })},
            {"first audio granule huge, last 0",
             WithGranules(honest, [](size_t i, size_t n, unsigned long long g) {
                 return i + 1 == n ? 0 : (g != 0 && i <= 3 ? 0x7FFFFFFFull : g);
             })},
        };
        for (const Lie &lie : lies) {
            SCOPED_TRACE(lie.name);
            int channels = 0;
            Bytes expected = PcmVorbisfileDecodes(lie.file, &channels);
            long long holds = channels ? (long long)expected.size() / (2 * channels) : 0;
            TempFile file("lying_granules.ogg", lie.file);
            if (holds > 0) {
                // Decoded whole, the same frames.
                int whole = Load(lie.file);
                ASSERT_NE(-1, whole) << "decoded whole";
                ASSERT_EQ(expected.size(), (size_t)Record(whole)->PcmSize);
                EXPECT_EQ(0, memcmp(Record(whole)->Pcm, expected.data(), expected.size())) << "decoded whole";
                DeleteSound(whole, 0);
            }
            // -1: once, then from a loop point on; -2: once, from one second in.
            const int playTypes[] = {1, 3, -1, -2};
            for (int run = 0; run < 8; ++run) {
                int playType = playTypes[run % 4];
                bool fromFile = run >= 4;
                SCOPED_TRACE(testing::Message() << "play type " << playType << (fromFile ? ", from a file" : ""));
                ASSERT_EQ(0, SetSoundCreateType(fromFile ? 3 : 2));
                int h = fromFile ? ReadSoundFile(file.Name.c_str(), 1, -1) : Load(lie.file);
                ASSERT_EQ(0, SetSoundCreateType(0));
                if (channels == 0 || holds == 0) {
                    EXPECT_EQ(-1, h) << "vorbisfile cannot open it or finds nothing in it";
                    if (h != -1) DeleteSound(h, 0);
                    break;
                }
                ASSERT_NE(-1, h) << "vorbisfile decodes " << holds << " frames";
                EXPECT_EQ(holds, GetSoundLength(h));
                long long loop = playType == -1 ? holds / 3 : 0, from = playType == -2 ? 8000 : 0;
                if (playType == -1) {
                    ASSERT_EQ(0, SetSoundLoopPoint((int)loop, h));
                }
                if (playType == -2) {
                    ASSERT_EQ(0, SetStreamSoundPositionMs(1000, h));
                }
                ASSERT_EQ(0, StartSound(h, playType < 0 ? 1 : playType, playType == -2 ? 0 : 1));
                bool once = playType == 1 || playType == -2;
                CursorDriver drive(h, Entry(h), 8000, channels);
                std::vector<int> heard;
                long long span = once ? holds + 3 * 8000 : 2 * holds + holds / 2;
                drive.Play(span, [&](int sample) { heard.push_back(sample); });
                long long wrong = 0, firstWrong = -1;
                for (long long f = 0; f < (long long)heard.size(); ++f) {
                    int want;
                    if (f < holds - from) {
                        want = FirstChannel(expected, channels, from + f);
                    } else if (once) {
                        want = 0;
                    } else {
                        want = FirstChannel(expected, channels, loop + (f - holds) % (holds - loop));
                    }
                    if (heard[(size_t)f] != want && wrong++ == 0) firstWrong = f;
                }
                if (once) {
                    EXPECT_EQ(0, IsSoundPlaying(h)) << "stopped at its end";
                    EXPECT_GE((long long)heard.size(), holds - from) << "heard to its end";
                    EXPECT_LE((long long)heard.size(), holds - from + 8000 / 8) << "stopped within a pass of its end";
                } else {
                    EXPECT_EQ(span, (long long)heard.size()) << "still looping";
                }
                EXPECT_EQ(0, wrong) << "frames heard unlike vorbisfile's decode, the first at " << firstWrong << " of "
                                    << holds;
                DeleteSound(h, 0);
            }
        }
    }
}

TEST_F(StreamTest, OggWithoutAudioIsRefusedWholeAndEndsWhenStreamed)
{
    // An Ogg Vorbis file of its headers and no frame, with its granules as written and with the
    // claims of nothing counted by decoding. Like a WAV file of no data it is refused as a whole
    // sound, leaving nothing behind; streamed, it is a sound of no frames whose looping play
    // ends after one dry pass instead of spinning.
    Bytes bare = EncodeOgg(Bytes(), 1, 8000);
    ASSERT_FALSE(bare.empty());
    int channels = 0;
    ASSERT_TRUE(PcmVorbisfileDecodes(bare, &channels).empty());
    ASSERT_EQ(1, channels) << "vorbisfile opens it";
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"granules as written", bare},
        {"last granule 0", WithPageGranule(bare, 0, 0)},
        {"every granule all ones", WithGranules(bare, [](size_t, size_t, unsigned long long) { return ~0ull; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-1, Load(c.file)) << "whole";
        EXPECT_EQ(0, SoundHandles.Table.UsedCount) << "nothing is left behind";
        ASSERT_EQ(0, SetSoundCreateType(2));
        int h = Load(c.file);
        ASSERT_EQ(0, SetSoundCreateType(0));
        ASSERT_NE(-1, h) << "streamed";
        EXPECT_EQ(0, GetSoundLength(h));
        HANDLE thread = CreateThread(nullptr, 0, StartLooping, (void *)(intptr_t)h, 0, nullptr);
        if (WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) {   // only a refill that never ends
            ADD_FAILURE() << "the refill spun over an Ogg file without audio";
            ExitProcess(3);
        }
        CloseHandle(thread);
        EXPECT_EQ(1, Record(h)->EndReached);
        EXPECT_EQ(0, SampleAt(Entry(h), 0));
        DeleteSound(h, 0);
    }
}

TEST_F(StreamTest, SharedBufferUsersKeepTheirOwnPlacesThroughHaltsSeeksLoopsAndDeletes)
{
    // Four 8 kHz mono sounds of 60,000 frames on one buffer (an owner and three users); sound k's
    // frame f has the sample 1 + 8,000 k + f % 8,000. Steps start, hear, halt, set places and
    // loop points, and delete, in orders where a sound's data may still lie in the buffer when
    // another takes it. A model of each sound's next frame (a loop point or play type 3 going back
    // after the last frame) says what every heard frame must be, and the played time at each
    // halt and resume (the frames into the current round; not checked past a loop point).
    const int frames = 60000, span = 8000;
    enum Op { Start, StartTop, StartLoop, Hear, Halt, SetPlace, LoopPoint, Delete, Query, Load };
    struct Step {
        Op op;
        int sound, n;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"a halted user set to a new place while another plays",
         {{Start, 1}, {Hear, 1, 5000}, {Halt, 1}, {Start, 0}, {Hear, 0, 3000}, {SetPlace, 1, 20000},
          {Hear, 0, 2000}, {Start, 1}, {Hear, 1, 50000}, {Start, 0}, {Hear, 0, 60000}}},
        {"a halted user set to a new place, then another plays",
         {{Start, 1}, {Hear, 1, 5000}, {Halt, 1}, {SetPlace, 1, 30000}, {Start, 2}, {Hear, 2, 3000},
          {Halt, 2}, {Start, 1}, {Hear, 1, 40000}, {Start, 2}, {Hear, 2, 60000}}},
        {"a loop point, halted just past the jump back",
         {{LoopPoint, 1, 40000}, {Start, 1}, {Hear, 1, 61000}, {Halt, 1}, {Start, 2}, {Hear, 2, 3000},
          {Halt, 2}, {Start, 1}, {Hear, 1, 45000}, {Halt, 1}, {Start, 0}, {Hear, 0, 4000}, {Start, 1},
          {Hear, 1, 10000}}},
        {"play type 3, halted just past the start of the next round",
         {{StartLoop, 1}, {Hear, 1, 61500}, {Halt, 1}, {Start, 0}, {Hear, 0, 3000}, {StartLoop, 1},
          {Hear, 1, 65000}}},
        {"the halted filler deleted while another plays",
         {{Start, 1}, {Hear, 1, 5000}, {Halt, 1}, {Start, 2}, {Hear, 2, 3000}, {Delete, 1},
          {Hear, 2, 3000}, {Halt, 2}, {Start, 0}, {Hear, 0, 5000}, {Start, 2}, {Hear, 2, 60000}}},
        {"a halted user deleted while the buffer is free",
         {{Start, 1}, {Hear, 1, 5000}, {Halt, 1}, {Start, 2}, {Hear, 2, 3000}, {Halt, 2}, {Delete, 1},
          {Start, 2}, {Hear, 2, 4000}, {Halt, 2}, {Start, 3}, {Hear, 3, 3000}, {Halt, 3}, {Start, 2},
          {Hear, 2, 60000}}},
        {"the owner deleted while a user it halted waits",
         {{Start, 1}, {Hear, 1, 5000}, {Halt, 1}, {Start, 0}, {Hear, 0, 3000}, {Halt, 0}, {Delete, 0},
          {Start, 1}, {Hear, 1, 60000}}},
        {"queries of idle sounds between the plays",
         {{Start, 1}, {Hear, 1, 5000}, {Halt, 1}, {Query, 2}, {Query, 0}, {Start, 1}, {Hear, 1, 3000},
          {Halt, 1}, {Query, 3}, {Start, 3}, {Hear, 3, 2000}, {Halt, 3}, {Query, 1}, {Start, 1},
          {Hear, 1, 60000}}},
        {"started again while it plays",
         {{Start, 1}, {Hear, 1, 5000}, {Start, 1}, {Hear, 1, 3000}, {StartTop, 1}, {Hear, 1, 7000},
          {Halt, 1}, {Start, 2}, {Hear, 2, 1000}, {Start, 1}, {Hear, 1, 4000}, {StartTop, 1},
          {Hear, 1, 60000}}},
        {"a user loaded (and so prepared) while another is halted",
         {{Start, 1}, {Hear, 1, 5000}, {Halt, 1}, {Load, 3}, {Start, 1}, {Hear, 1, 3000}, {Halt, 1},
          {Start, 3}, {Hear, 3, 2000}, {Halt, 3}, {Load, 2}, {Start, 3}, {Hear, 3, 60000}, {Start, 1},
          {Hear, 1, 60000}, {Start, 2}, {Hear, 2, 60000}}},
        {"four in rotation, twice round",
         {{Start, 0}, {Hear, 0, 4000}, {Halt, 0}, {Start, 1}, {Hear, 1, 4000}, {Halt, 1}, {Start, 2},
          {Hear, 2, 4000}, {Halt, 2}, {Start, 3}, {Hear, 3, 4000}, {Halt, 3}, {Start, 0}, {Hear, 0, 9000},
          {Halt, 0}, {Start, 1}, {Hear, 1, 9000}, {Halt, 1}, {Start, 2}, {Hear, 2, 9000}, {Halt, 2},
          {Start, 3}, {Hear, 3, 9000}, {Halt, 3}, {Start, 0}, {Hear, 0, 60000}, {Start, 1},
          {Hear, 1, 60000}, {Start, 2}, {Hear, 2, 60000}, {Start, 3}, {Hear, 3, 60000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int handles[4];
        Bytes images[4];
        for (int k = 0; k < 4; ++k) images[k] = PcmWav(1, 8000, 16, TaggedFrames(frames, 1, 1 + span * k, span));
        handles[0] = NewStream({images[0]}, {0});
        ASSERT_NE(-1, handles[0]);
        for (int k = 1; k < 4; ++k) {
            // A sound the case loads later (through the loader, which prepares it) is made then.
            bool later = false;
            for (const Step &s : c.steps) later = later || (s.op == Load && s.sound == k);
            handles[k] = later ? -1 : NewStream({images[k]}, {0}, 2, handles[0]);
            if (!later) {
                ASSERT_NE(-1, handles[k]);
            }
        }
        SoundBufferEntry *e = Entry(handles[0]);
        struct Model {
            int next = 0, loop = -1;
            bool looping = false, ended = false, started = false, deleted = false;
            int heard = 0, wrong = 0;
        } model[4];
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            int h = handles[s.sound];
            Model &m = model[s.sound];
            switch (s.op) {
            case Start:
            case StartTop:
            case StartLoop: {
                bool top = s.op == StartTop || !m.started;
                bool loop = s.op == StartLoop;
                ASSERT_EQ(0, StartSound(h, loop ? 3 : 1, top ? 1 : 0));
                if (top || m.ended) m.next = 0;
                if (m.loop < 0) {
                    EXPECT_EQ(m.next * 1000 / 8000, GetSoundPositionMs(h)) << "played time at the start";
                }
                m.ended = false;
                m.started = true;
                m.looping = loop;
                ASSERT_EQ(1, IsSoundPlaying(h));
                break;
            }
            case Hear: {
                CursorDriver drive(h, e, 8000, 1);
                drive.Play(s.n, [&](int sample) {
                    if (m.ended) {
                        if (sample != 0) ++m.wrong;
                        return;
                    }
                    if (sample != 1 + span * s.sound + m.next % span) ++m.wrong;
                    ++m.heard;
                    if (++m.next == frames) {
                        if (m.loop >= 0) m.next = m.loop;
                        else if (m.looping) m.next = 0;
                        else m.ended = true;
                    }
                });
                if (m.ended) EXPECT_EQ(0, IsSoundPlaying(h)) << "sound " << s.sound << " played to its end";
                else EXPECT_EQ(1, IsSoundPlaying(h)) << "sound " << s.sound << " plays on";
                break;
            }
            case Halt:
                ASSERT_EQ(0, HaltSound(h));
                // Read from the record: a query through the public calls would take the buffer
                // the halt let go, and hide the order in which another sound takes it.
                if (m.loop < 0) {
                    EXPECT_EQ((unsigned int)m.next * 2, Record(h)->PlayedBytes) << "played time at the halt";
                }
                break;
            case SetPlace:
                ASSERT_EQ(0, SetStreamSoundPosition(2 * s.n, h));
                m.next = s.n;
                break;
            case LoopPoint:
                ASSERT_EQ(0, SetSoundLoopPoint(s.n, h));
                m.loop = s.n;
                break;
            case Delete:
                ASSERT_EQ(0, DeleteSound(h, 0));
                m.deleted = true;
                break;
            case Query:
                EXPECT_EQ(0, IsSoundPlaying(h));
                EXPECT_EQ(0, HaltSound(h));
                break;
            case Load:
                ASSERT_EQ(0, SetSoundCreateType(2));
                handles[s.sound] = ReadSoundImage(images[s.sound].data(), (int)images[s.sound].size(), 1, handles[0]);
                ASSERT_EQ(0, SetSoundCreateType(0));
                ASSERT_NE(-1, handles[s.sound]);
                ASSERT_EQ(handles[0], Record(handles[s.sound])->BufferOwner) << "on the shared buffer";
                break;
            }
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(0, model[k].wrong) << "frames of sound " << k << " heard out of place (of "
                                         << model[k].heard << ")";
        }
        for (int k = 3; k >= 0; --k)
            if (!model[k].deleted && handles[k] != -1) DeleteSound(handles[k], 0);
        EXPECT_EQ(0, SoundHandles.Table.UsedCount) << "every sound gone";
    }
}

TEST_F(StreamTest, ShortLoopResumesAfterItsLastHeardFrameWhateverRestartsLieAhead)
{
    // A looping sound shorter than the data written ahead of the cursor (the first fill alone
    // holds two to six restarts of it) shares a buffer with another sound. It is heard up to a
    // frame, halted or taken over, the other sound plays, and it resumes with play type 3 and
    // top flag 0: the next frame heard must be the one after the last heard, and the frames after
    // it follow in order round after round. Its frame f has the sample f + 1 (read as unsigned
    // 16 bits); the other sound's samples are 50,001 and up.
    struct Case {
        const char *name;
        int rate, channels, frames;
        bool loopIsOwner, halted;
        int heardBefore;   // frames heard before it lets the buffer go
    } cases[] = {
        {"owner halted", 22050, 1, 40000, true, true, 3000},
        {"owner taken over", 22050, 1, 40000, true, false, 3000},
        {"user halted", 22050, 1, 40000, false, true, 3000},
        {"user taken over", 22050, 1, 40000, false, false, 3000},
        {"owner halted in its second round", 22050, 1, 40000, true, true, 50000},
        {"user taken over in its third round", 22050, 1, 40000, false, false, 91000},
        {"owner taken over in its fifth round, the buffer wrapped", 22050, 1, 40000, true, false, 171000},
        {"44.1 kHz stereo, owner halted", 44100, 2, 50000, true, true, 7000},
        {"8 kHz, user taken over in its fourth round", 8000, 1, 5000, false, false, 17500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes loop = PcmWav(c.channels, c.rate, 16, TaggedFrames(c.frames, c.channels, 1, 65536));
        Bytes other = PcmWav(c.channels, c.rate, 16, TaggedFrames(12000, c.channels, 50001, 65536));
        int owner = NewStream({c.loopIsOwner ? loop : other}, {0});
        ASSERT_NE(-1, owner);
        int user = NewStream({c.loopIsOwner ? other : loop}, {0}, 2, owner);
        ASSERT_NE(-1, user);
        int looping = c.loopIsOwner ? owner : user, second = c.loopIsOwner ? user : owner;
        SoundBufferEntry *e = Entry(owner);
        HeardFrames heard(c.frames);
        auto listen = [&](int sample) { heard.Hear(sample); };
        ASSERT_EQ(0, StartSound(looping, 3, 1));
        CursorDriver drive(looping, e, c.rate, c.channels);
        drive.Play(c.heardBefore, listen);
        ASSERT_EQ(c.heardBefore, heard.Heard);
        ASSERT_EQ(0, heard.Wrong) << heard.FirstWrong;
        if (c.halted) {
            ASSERT_EQ(0, HaltSound(looping));
        }
        ASSERT_EQ(0, StartSound(second, 1, 1));
        EXPECT_EQ(0, IsSoundPlaying(looping)) << "the other sound has the buffer";
        CursorDriver(second, e, c.rate, c.channels).Play(2000, [](int) {});
        ASSERT_EQ(0, StartSound(looping, 3, 0));
        ASSERT_EQ(1, IsSoundPlaying(looping));
        EXPECT_EQ(heard.Next + 1, drive.SampleAtFrame(e->Position) & 0xFFFF) << "the next frame heard";
        EXPECT_EQ(heard.Next * 1000LL / c.rate, GetSoundPositionMs(looping)) << "the time into the round";
        drive.Play(3LL * c.frames + 1234, listen);
        EXPECT_EQ(0, heard.Wrong) << heard.FirstWrong;
        EXPECT_EQ(c.heardBefore + 3LL * c.frames + 1234, heard.Heard);
        EXPECT_EQ(1, IsSoundPlaying(looping)) << "it loops on";
        DeleteSound(user, 0);
        DeleteSound(owner, 0);
    }
}

TEST_F(StreamTest, PlayedTimeOfALoopGoesBackToZeroEveryRound)
{
    // Loops of 22,050 Hz mono (a buffer of 132,300 frames) played with play type 3, by the stream
    // calls and as the played music. The cursor moves on by a count of frames a pass (an eighth
    // of a second, or a tenth, which lands on the start of the buffer at every wrap) and after
    // each pass the position read must be the time into the current round of the frames moved
    // over: (frames % length) x 1000 / rate, for ten rounds and more (thirty seconds of a loop
    // shorter than a pass).
    const int rate = 22050;
    struct Case {
        const char *name;
        double seconds;
        bool music;
        int step;
    } cases[] = {
        {"3 s", 3, false, 2756},
        {"5 s", 5, false, 2756},
        {"5 s, passes of a tenth", 5, false, 2205},
        {"10 s", 10, false, 2756},
        {"0.7 s", 0.7, false, 2205},
        {"0.05 s, rounds shorter than a pass", 0.05, false, 2756},
        {"3 s music", 3, true, 2756},
        {"5 s music, passes of a tenth", 5, true, 2205},
        {"12 s music", 12, true, 2205},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int length = (int)(c.seconds * rate);
        Bytes wav = PcmWav(1, rate, 16, TaggedFrames(length, 1, 1, 30000));
        int h = -1;
        if (c.music) {
            TempFile file("looped_music.wav", wav);
            ASSERT_EQ(0, PlayMusicFile(file.Name.c_str(), 3));
            for (int slot = 0; slot < MAX_SOUND_HANDLES && h == -1; ++slot) h = EngineHandleAtSlot(&SoundHandles.Table, slot);
        } else {
            h = NewStream({wav}, {0});
            ASSERT_NE(-1, h);
            ASSERT_EQ(0, StartStreamSound(h, 3, 1));
        }
        ASSERT_NE(nullptr, Record(h));
        ASSERT_EQ(SoundKindStream, Record(h)->Kind);
        ASSERT_EQ(1, IsSoundPlaying(h));
        auto position = [&]() { return c.music ? GetPlayedMusicPosition() : GetStreamSoundPositionMs(h); };
        EXPECT_EQ(0, position());
        CursorDriver drive(h, Entry(h), rate, 1, c.step);
        long long moved = 0, rounds = std::max(10LL, 30LL * rate / length);
        int wrong = 0, backs = 0, last = 0;
        std::string firstWrong;
        while (moved < rounds * length + length / 2) {
            drive.Play(c.step, [](int) {});
            moved += c.step;
            int expected = (int)((moved % length) * 1000 / rate);
            int got = position();
            if (got != expected && wrong++ == 0)
                firstWrong = std::to_string(got) + " ms where " + std::to_string(expected) + " was due, " +
                             std::to_string(moved) + " frames in";
            if (got < last) ++backs;
            last = got;
        }
        EXPECT_EQ(0, wrong) << firstWrong;
        if (c.step < length) {
            EXPECT_EQ(moved / length, backs) << "back to 0 once a round";
        }
        if (c.music) EXPECT_EQ(0, HaltPlayedMusic());
        else DeleteSound(h, 0);
        EXPECT_EQ(0, SoundHandles.Table.UsedCount);
    }
}

TEST_F(StreamTest, LoopOfAFewBytesPlaysOnRoundAfterRound)
{
    // A looping stream sound whose round (or loop section, after a loop point) is shorter than
    // sixteen bytes: each time it starts over the input is read again from the start of the round,
    // so the frames heard keep coming in order round after round, and the sound keeps playing.
    // Frame f of the input has the sample f + 1 in every channel; 22,050 Hz.
    struct Case {
        const char *name;
        int channels, frames, loopPoint;   // loopPoint -1: the whole input is the round
    } cases[] = {
        {"one frame", 1, 1, -1},
        {"three frames", 1, 3, -1},
        {"seven frames (fourteen bytes)", 1, 7, -1},
        {"stereo, three frames", 2, 3, -1},
        {"eight frames (sixteen bytes)", 1, 8, -1},
        {"loop point two frames before the end", 1, 40000, 39998},
        {"stereo, loop point one frame before the end", 2, 20000, 19999},
        {"loop point eight frames before the end", 1, 40000, 39992},
    };
    const int rate = 22050;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int h = NewStream({PcmWav(c.channels, rate, 16, TaggedFrames(c.frames, c.channels, 1, 65536))}, {0});
        ASSERT_NE(-1, h);
        if (c.loopPoint >= 0) {
            ASSERT_EQ(0, SetSoundLoopPoint(c.loopPoint, h));
        }
        HeardFrames heard(c.frames, c.loopPoint >= 0 ? c.loopPoint : 0);
        ASSERT_EQ(0, StartSound(h, 3, 1));
        const long long total = c.frames + 3LL * rate;
        CursorDriver(h, Entry(h), rate, c.channels).Play(total, [&](int sample) { heard.Hear(sample); });
        EXPECT_EQ(total, heard.Heard) << "still playing";
        EXPECT_EQ(0, heard.Wrong) << heard.FirstWrong;
        EXPECT_EQ(1, IsSoundPlaying(h));
        DeleteSound(h, 0);
    }
}

TEST_F(StreamTest, LoopSoughtWhilePlayingKeepsItsFramesAndTimeThroughATakeover)
{
    // A looping sound on a shared buffer is sought while it plays, plays on for three rounds and
    // more, is taken over for 2,000 frames and resumed with play type 3 and top flag 0. Every
    // frame heard must follow the one before (after the seek, from the frame sought to), and after
    // each pass the position read must be the time into the round of the frame due at the cursor.
    // Loops shorter than the data written ahead, as long as the first fill (88,200 frames), as long
    // as the buffer (132,300) and a frame shorter; 22,050 Hz mono, frame f has the sample f + 1
    // (modulo 65,536).
    const int rate = 22050;
    for (int frames : {7000, 44100, 88200, 132300, 132299})
        for (int seekTo : {100, 5000, 6990})
            for (bool loopIsOwner : {true, false}) {
                SCOPED_TRACE(std::to_string(frames) + " frames, sought to " + std::to_string(seekTo) +
                             (loopIsOwner ? ", owner" : ", user"));
                Bytes loop = PcmWav(1, rate, 16, TaggedFrames(frames, 1, 1, 65536));
                Bytes other = PcmWav(1, rate, 16, TaggedFrames(12000, 1, 50001, 65536));
                int owner = NewStream({loopIsOwner ? loop : other}, {0});
                ASSERT_NE(-1, owner);
                int user = NewStream({loopIsOwner ? other : loop}, {0}, 2, owner);
                ASSERT_NE(-1, user);
                int looping = loopIsOwner ? owner : user, second = loopIsOwner ? user : owner;
                SoundBufferEntry *e = Entry(owner);
                HeardFrames heard(frames);
                int wrongTime = 0;
                std::string firstWrongTime;
                CursorDriver drive(looping, e, rate, 1);
                auto play = [&](long long count) {
                    while (count > 0) {
                        long long n = std::min(count, (long long)rate / 8);
                        drive.Play(n, [&](int sample) { heard.Hear(sample); });
                        count -= n;
                        int due = (int)(heard.Next * 1000LL / rate), got = GetSoundPositionMs(looping);
                        if (got != due && wrongTime++ == 0)
                            firstWrongTime = std::to_string(got) + " ms where " + std::to_string(due) +
                                             " was due, after " + std::to_string(heard.Heard) + " frames";
                    }
                };
                ASSERT_EQ(0, StartSound(looping, 3, 1));
                play(3000);
                ASSERT_EQ(0, SetStreamSoundPosition(seekTo * 2, looping));
                heard.Next = seekTo;
                play(3LL * frames + seekTo);
                ASSERT_EQ(0, StartSound(second, 1, 1));
                CursorDriver(second, e, rate, 1).Play(2000, [](int) {});
                ASSERT_EQ(0, StartSound(looping, 3, 0));
                play(4LL * frames + 777);
                EXPECT_EQ(3000 + 7LL * frames + seekTo + 777, heard.Heard) << "it loops on";
                EXPECT_EQ(0, heard.Wrong) << heard.FirstWrong;
                EXPECT_EQ(0, wrongTime) << firstWrongTime;
                DeleteSound(user, 0);
                DeleteSound(owner, 0);
            }
}

TEST_F(StreamTest, LoopPointSetWhilePlayingTakesEffectAtTheNextUnheardEnd)
{
    // A stream sound read from a WAV file with create type 2 is started and given a loop point
    // while it plays (or before its start). Every frame heard must be the one due: the file from
    // its first frame to its last once, then from the loop point to the last, round after round,
    // with play type 1 as with 3, and the sound keeps playing. The end of the first play may
    // already be written ahead of the cursor when the loop point comes (the buffer is filled four
    // seconds ahead), followed by silence or by a new round from frame 0. Frame f has the sample
    // f + 1 (modulo 65,536) in every channel.
    struct Case {
        const char *name;
        int rate, channels, frames;
        int playType;
        long long setAt;   // frames heard before the loop point is set; -1: before the start
        int loopPoint;
    } cases[] = {
        {"4 s, 44.1 kHz stereo, play type 1, set at 1 s", 44100, 2, 176400, 1, 44100, 88200},
        {"4 s, 44.1 kHz stereo, play type 3, set at 1 s", 44100, 2, 176400, 3, 44100, 88200},
        {"4 s, play type 1, set 0.1 s before the end", 44100, 2, 176400, 1, 172000, 88200},
        {"4 s, play type 3, set in the second round", 44100, 2, 176400, 3, 200000, 1000},
        {"3.5 s, play type 1, set before the start (the end is in the first fill)", 44100, 2, 154350, 1, -1, 88200},
        {"4 s, play type 1, set before the start", 44100, 2, 176400, 1, -1, 88200},
        {"10 s, play type 1, set at 1 s (the end is not written yet)", 44100, 2, 441000, 1, 44100, 88200},
        {"1 s of 22.05 kHz mono, play type 3, several rounds ahead", 22050, 1, 22050, 3, 30000, 11025},
        {"1 s of 22.05 kHz mono, play type 1, set at 0.5 s", 22050, 1, 22050, 1, 11025, 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("loop_point_late.wav", PcmWav(c.channels, c.rate, 16, TaggedFrames(c.frames, c.channels, 1, 65536)));
        ASSERT_EQ(0, SetSoundCreateType(2));
        int h = ReadSoundFile(file.Name.c_str(), 1, -1);
        ASSERT_EQ(0, SetSoundCreateType(0));
        ASSERT_NE(-1, h);
        ASSERT_EQ(SoundKindStream, Record(h)->Kind);
        HeardFrames heard(c.frames, c.loopPoint);
        auto listen = [&](int sample) { heard.Hear(sample); };
        if (c.setAt < 0) ASSERT_EQ(0, SetSoundLoopPoint(c.loopPoint, h));
        ASSERT_EQ(0, StartSound(h, c.playType, 1));
        CursorDriver drive(h, Entry(h), c.rate, c.channels);
        // Before the loop point the frames run on from the first, also into a second round.
        if (c.setAt >= 0) {
            heard.WrapTo = 0;
            drive.Play(c.setAt, listen);
            ASSERT_EQ(c.setAt, heard.Heard);
            ASSERT_EQ(0, heard.Wrong) << heard.FirstWrong;
            ASSERT_EQ(0, SetSoundLoopPoint(c.loopPoint, h));
            heard.WrapTo = c.loopPoint;
        }
        long long rounds = c.frames + 3LL * (c.frames - c.loopPoint) + 777;
        drive.Play(rounds, listen);
        EXPECT_EQ((c.setAt > 0 ? c.setAt : 0) + rounds, heard.Heard) << "it loops on";
        EXPECT_EQ(0, heard.Wrong) << heard.FirstWrong;
        EXPECT_EQ(1, IsSoundPlaying(h));
        DeleteSound(h, 0);
    }
}

TEST_F(StreamTest, LoopPointGivenAtTheEdgesOrTwiceWhilePlayingLoopsFromTheLastOneGiven)
{
    // As above, for loop points at the edges: at the frame due at the cursor, at frame 0, at the
    // last frame, past the end (refused, the sound plays on as before), given twice while playing
    // (the second rules from its next unheard end), and for a file shorter than its buffer.
    struct Case {
        const char *name;
        int rate, channels, frames, playType;
        long long setAt;
        int loopPoint;
        long long secondAt;   // -1: no second loop point
        int second;
    } cases[] = {
        {"at the frame due at the cursor", 44100, 2, 176400, 1, 88200, 88200, -1, 0},
        {"at frame 0", 44100, 2, 176400, 1, 150000, 0, -1, 0},
        {"at the last frame", 44100, 2, 176400, 1, 150000, 176399, -1, 0},
        {"twice, the second after the first end was rewritten", 44100, 2, 176400, 1, 44100, 88200, 100000, 10000},
        {"twice, the second later than the first", 44100, 2, 176400, 1, 44100, 10000, 100000, 150000},
        {"twice, play type 3", 44100, 2, 176400, 3, 44100, 88200, 100000, 10000},
        {"a short file, play type 1", 22050, 1, 2205, 1, 1000, 500, -1, 0},
        {"a short file, play type 1, twice", 22050, 1, 2205, 1, 1000, 500, 1500, 2000},
        {"a short file, play type 3, twice", 22050, 1, 2205, 3, 5000, 500, 9000, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("loop_point_edges.wav", PcmWav(c.channels, c.rate, 16, TaggedFrames(c.frames, c.channels, 1, 65536)));
        ASSERT_EQ(0, SetSoundCreateType(2));
        int h = ReadSoundFile(file.Name.c_str(), 1, -1);
        ASSERT_EQ(0, SetSoundCreateType(0));
        ASSERT_NE(-1, h);
        HeardFrames heard(c.frames, 0);
        auto listen = [&](int sample) { heard.Hear(sample); };
        ASSERT_EQ(0, StartSound(h, c.playType, 1));
        CursorDriver drive(h, Entry(h), c.rate, c.channels);
        drive.Play(c.setAt, listen);
        ASSERT_EQ(0, heard.Wrong) << heard.FirstWrong;
        ASSERT_EQ(-1, SetSoundLoopPoint(c.frames, h)) << "past the end";
        ASSERT_EQ(0, SetSoundLoopPoint(c.loopPoint, h));
        heard.WrapTo = c.loopPoint;
        long long played = c.setAt;
        if (c.secondAt >= 0) {
            drive.Play(c.secondAt - c.setAt, listen);
            ASSERT_EQ(0, heard.Wrong) << heard.FirstWrong;
            ASSERT_EQ(0, SetSoundLoopPoint(c.second, h));
            heard.WrapTo = c.second;
            played = c.secondAt;
        }
        long long rounds = 2LL * c.frames + 777;
        drive.Play(rounds, listen);
        EXPECT_EQ(played + rounds, heard.Heard) << "it loops on";
        EXPECT_EQ(0, heard.Wrong) << heard.FirstWrong;
        EXPECT_EQ(1, IsSoundPlaying(h));
        DeleteSound(h, 0);
    }
}

TEST_F(StreamTest, LoopPointGivenToAnOggStreamOrWhileHaltedLoopsFromIt)
{
    // An Ogg Vorbis stream sound (its frames compared with the same file decoded whole) and a WAV
    // one halted before the loop point is given and resumed after it: the first play runs to the
    // last frame, then every round runs from the loop point.
    const int rate = 22050;
    Bytes pcm = SinePcm16(rate * 3, 1, rate);
    for (int i = 0; i < rate * 3; ++i) { pcm[2 * i] = (unsigned char)(i * 7); pcm[2 * i + 1] = (unsigned char)(i >> 5); }
    TempFile ogg("loop_point_ogg.ogg", EncodeOgg(pcm, 1, rate));
    TempFile wav("loop_point_halt.wav", PcmWav(1, rate, 16, TaggedFrames(rate * 3, 1, 1, 65536)));
    for (bool isOgg : {true, false}) {
        SCOPED_TRACE(isOgg ? "ogg" : "halted wav");
        const char *name = isOgg ? ogg.Name.c_str() : wav.Name.c_str();
        int whole = ReadSoundFile(name, 1, -1);
        ASSERT_NE(-1, whole);
        const unsigned char *p = Record(whole)->Pcm;
        int frames = Record(whole)->PcmSize / 2;
        std::vector<int> due;
        for (int f = 0; f < frames; ++f) due.push_back((short)(p[2 * f] | (p[2 * f + 1] << 8)));
        DeleteSound(whole, 0);
        ASSERT_EQ(0, SetSoundCreateType(2));
        int h = ReadSoundFile(name, 1, -1);
        ASSERT_EQ(0, SetSoundCreateType(0));
        ASSERT_NE(-1, h);
        ASSERT_EQ(frames, GetSoundLength(h));
        int next = 0, wrap = 0, wrong = 0;
        long long heard = 0;
        std::string first;
        auto listen = [&](int sample) {
            if (sample != due[next] && wrong++ == 0)
                first = "frame " + std::to_string(next) + " was due, after " + std::to_string(heard) + ", heard sample " + std::to_string(sample) + " where " + std::to_string(due[next]);
            next = next + 1 < frames ? next + 1 : wrap;
            ++heard;
        };
        ASSERT_EQ(0, StartSound(h, 1, 1));
        CursorDriver drive(h, Entry(h), rate, 1);
        drive.Play(rate, listen);
        if (!isOgg) ASSERT_EQ(0, HaltSound(h));
        ASSERT_EQ(0, SetSoundLoopPoint(rate / 2, h));
        wrap = rate / 2;
        drive.Play(rate / 4, listen);
        ASSERT_EQ(0, SetSoundLoopPoint(rate / 3, h));
        wrap = rate / 3;
        if (!isOgg) ASSERT_EQ(0, StartSound(h, 1, 0));
        drive.Play(3LL * frames, listen);
        EXPECT_EQ((isOgg ? rate + rate / 4 : rate) + 3LL * frames, heard) << "it loops on";
        EXPECT_EQ(0, wrong) << first;
        EXPECT_EQ(1, IsSoundPlaying(h));
        DeleteSound(h, 0);
    }
}
