// The capture sound mixer and its WAV file: the mixing rules of one software buffer, the position
// each mix leaves, the WAV header, and a step over the sound system's own software buffers.
#include "movie/capture.h"
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "file/file_access.h"
#include "capture_files.h"
#include <gtest/gtest.h>
#include <objbase.h>
#include <string.h>

namespace {

// A software buffer over samples the test owns.
struct TestBuffer {
    // Entry.SoftwareData points into this vector, so Data must not grow after construction, and a
    // copied TestBuffer would still point at the samples of its source.
    std::vector<unsigned char> Data;
    SoundBufferEntry Entry;

    // Takes interleaved raw sample values: 8-bit ones are unsigned bytes, so a value of 0 is the
    // negative extreme, and 16-bit ones are stored low byte first. -1000 is 0xFC18 and becomes the
    // bytes 0x18, 0xFC.
    TestBuffer(int rate, int bits, int channels, const std::vector<int> &samples, int loop = 0)
    {
        int bytes = bits / 8;
        for (int s : samples) {
            if (bytes == 1) Data.push_back((unsigned char)s);
            else {
                Data.push_back((unsigned char)(s & 0xFF));
                Data.push_back((unsigned char)((s >> 8) & 0xFF));
            }
        }
        // Zeroing also sets Position and Pan to 0, so a test changes only the fields it is about.
        memset(&Entry, 0, sizeof(Entry));
        Entry.Valid = 1;
        Entry.SoftwareData = Data.data();
        Entry.Playing = 1;
        Entry.Loop = loop;
        // 256 is full volume: a 16-bit sample of 1000 comes out as 1000 at 256 and as 500 at 128.
        Entry.Volume = 256;
        // With -1 the playing rate follows Format.nSamplesPerSec; the half-rate tests change
        // nothing else.
        Entry.Frequency = -1;
        Entry.Format.wFormatTag = WAVE_FORMAT_PCM;
        Entry.Format.nChannels = (WORD)channels;
        Entry.Format.nSamplesPerSec = (DWORD)rate;
        Entry.Format.wBitsPerSample = (WORD)bits;
        Entry.Format.nBlockAlign = (WORD)(channels * bytes);
        // Length, like Position, counts sample frames, not bytes or single samples: two values in
        // stereo make a Length of 1.
        Entry.Length = (int)(samples.size() / channels);
    }
};

class CaptureMixTest : public ::testing::Test {
protected:
    // The mixer moves a buffer only while this global is nonzero. TearDown clears it, since it
    // outlives the fixture.
    void SetUp() override { SoundDevice.SoftwareBuffers = 1; }
    void TearDown() override { SoundDevice.SoftwareBuffers = 0; }
    // Adds the entries one after another into a single zeroed stereo buffer. Each entry mixes from
    // its own Position and is left where it stopped, so a second call continues the sound.
    std::vector<short> Mix(std::vector<SoundBufferEntry *> entries, int frames)
    {
        std::vector<short> mix(2 * frames, 0);
        for (auto *e : entries) EXPECT_EQ(0, MixSoundBufferInto(e, frames, mix.data()));
        return mix;
    }
};

TEST_F(CaptureMixTest, FullScaleBuffersClampInsteadOfWrapping)
{
    // Unclamped, 32767 + 32767 = 65534 would wrap to -2 in a short, and the two negative extremes
    // would sum to -65536 and wrap to 0.
    TestBuffer a(44100, 16, 2, {32767, 32767}), b(44100, 16, 2, {32767, 32767});
    TestBuffer c(44100, 16, 2, {-32768, -32768}), d(44100, 16, 2, {-32768, -32768});
    EXPECT_EQ((std::vector<short>{32767, 32767}), Mix({&a.Entry, &b.Entry}, 1));
    EXPECT_EQ((std::vector<short>{-32768, -32768}), Mix({&c.Entry, &d.Entry}, 1));
}

// An 8-bit value v widens to v * 257 - 32768, so 128 gives 128 rather than 0. Volume 255 already
// counts as full, as 32767 * 255 / 256 would give only 32639. Pan lowers one side by |pan| / 256:
// -64 leaves the left channel 1000 * 192 / 256 = 750.
TEST_F(CaptureMixTest, SampleConversionVolumeAndPan)
{
    struct Case {
        int bits, channels, sample, volume, pan;
        short left, right;
    } cases[] = {
        {8, 1, 255, 255, 0, 32767, 32767},     // 8-bit full scale at volume 255
        {8, 1, 0, 256, 0, -32768, -32768},
        {8, 1, 128, 256, 0, 128, 128},
        {16, 1, 1000, 128, 0, 500, 500},       // half volume
        {16, 1, -1, 128, 0, -1, -1},           // arithmetic shift rounds toward minus infinity
        {16, 1, 1000, 256, 128, 1000, 500},    // a positive pan lowers the right channel
        {16, 1, 1000, 256, -64, 750, 1000},
        {16, 1, 1000, 256, 256, 1000, 0},
    };
    for (const Case &c : cases) {
        TestBuffer b(44100, c.bits, c.channels, {c.sample});
        b.Entry.Volume = c.volume;
        b.Entry.Pan = c.pan;
        std::vector<short> mix = Mix({&b.Entry}, 1);
        EXPECT_EQ(c.left, mix[0]) << c.bits << " bit sample " << c.sample << " pan " << c.pan;
        EXPECT_EQ(c.right, mix[1]) << c.bits << " bit sample " << c.sample << " pan " << c.pan;
    }
}

TEST_F(CaptureMixTest, HalfRateInterpolatesAndAdvancesByWhatItUsed)
{
    TestBuffer b(22050, 16, 1, {0, 100, 200, 300, 400});
    // Every second output frame is the midpoint of two source frames: 150 lies between 100 and
    // 200. Four output frames use two source frames, hence Position 2.
    EXPECT_EQ((std::vector<short>{0, 0, 50, 50, 100, 100, 150, 150}), Mix({&b.Entry}, 4));
    EXPECT_EQ(2, b.Entry.Position);

    // An odd count leaves the half step for the next mix: 3 + 3 frames use 3 source frames.
    TestBuffer odd(22050, 16, 1, std::vector<int>(100, 0));
    // Three output frames use one and a half source frames, and Position shows the whole part, 1.
    // If the half were dropped, the second mix would end at 2 instead of 3.
    Mix({&odd.Entry}, 3);
    EXPECT_EQ(1, odd.Entry.Position);
    Mix({&odd.Entry}, 3);
    EXPECT_EQ(3, odd.Entry.Position);
}

TEST_F(CaptureMixTest, HalfRateLoopInterpolatesIntoTheStart)
{
    TestBuffer b(22050, 16, 1, {0, 100}, 1);
    b.Entry.Position = 1;   // odd: the first step interpolates between the last frame and frame 0
    // The steps give the midpoint of 100 and 0, then frame 0 itself, then the midpoint of 0 and
    // 100, which leaves Position at 1 after the wrap.
    EXPECT_EQ((std::vector<short>{50, 50, 0, 0, 50, 50}), Mix({&b.Entry}, 3));
    EXPECT_EQ(1, b.Entry.Position);
    EXPECT_EQ(1, b.Entry.Playing);
}

TEST_F(CaptureMixTest, BufferEndsOrLoopsInsideTheMix)
{
    TestBuffer once(44100, 16, 1, {10, 20, 30});
    once.Entry.Position = 1;
    // Only two frames remain from Position 1. The rest of the mix stays silent, Position rests at
    // Length and Playing is cleared.
    EXPECT_EQ((std::vector<short>{20, 20, 30, 30, 0, 0, 0, 0}), Mix({&once.Entry}, 4));
    EXPECT_EQ(3, once.Entry.Position);
    EXPECT_EQ(0, once.Entry.Playing);

    TestBuffer loop(44100, 16, 1, {10, 20, 30}, 1);
    loop.Entry.Position = 2;
    // Position wraps by the length: (2 + 4) mod 3 = 0, and the loop keeps playing.
    EXPECT_EQ((std::vector<short>{30, 30, 10, 10, 20, 20, 30, 30}), Mix({&loop.Entry}, 4));
    EXPECT_EQ(0, loop.Entry.Position);
    EXPECT_EQ(1, loop.Entry.Playing);
}

TEST_F(CaptureMixTest, UnmixableFormatsAdvanceWithoutSound)
{
    // 48000 Hz gets no rate conversion: the position moves one source frame per output frame and
    // the mix stays zero. A null mix buffer likewise only advances, from 4 to 14.
    TestBuffer b(48000, 16, 1, std::vector<int>(1000, 5000));
    EXPECT_EQ((std::vector<short>(8, 0)), Mix({&b.Entry}, 4));
    EXPECT_EQ(4, b.Entry.Position);
    EXPECT_EQ(0, MixSoundBufferInto(&b.Entry, 10, nullptr));
    EXPECT_EQ(14, b.Entry.Position);
}

TEST_F(CaptureMixTest, EmptyAndInvalidBuffers)
{
    TestBuffer empty(44100, 16, 1, {}, 1);
    EXPECT_EQ(0, MixSoundBufferInto(&empty.Entry, 735, nullptr));   // no modulo by a length of 0
    EXPECT_EQ(0, empty.Entry.Position);
    // At half rate an empty loop has no frame 0 to interpolate into, so it must yield silence
    // without reading the data.
    TestBuffer emptyHalf(22050, 8, 1, {}, 1);
    EXPECT_EQ((std::vector<short>(4, 0)), Mix({&emptyHalf.Entry}, 2));

    TestBuffer invalid(44100, 16, 1, {1});
    // An invalid entry is an error, -1, while an empty one or a mixer switched off returns 0.
    invalid.Entry.Valid = 0;
    EXPECT_EQ(-1, MixSoundBufferInto(&invalid.Entry, 1, nullptr));

    SoundDevice.SoftwareBuffers = 0;
    TestBuffer off(44100, 16, 1, {1, 2, 3});
    EXPECT_EQ(0, MixSoundBufferInto(&off.Entry, 2, nullptr));
    EXPECT_EQ(0, off.Entry.Position);
}

// Ten seconds at 60 steps a second: the sound moves on by exactly ten seconds at either rate.
TEST_F(CaptureMixTest, TenSecondsOfStepsStayInTimeWithTheFrames)
{
    for (int rate : {22050, 44100}) {
        // Twenty seconds of samples, so the sound cannot end during the ten that are mixed. At
        // 22050 Hz a step of 735 frames uses 367.5 source frames; losing the half each time would
        // leave the sound 300 frames behind after 600 steps.
        TestBuffer b(rate, 16, 2, std::vector<int>(2 * rate * 20, 0));
        for (int step = 0; step < 600; step++) ASSERT_EQ(0, MixSoundBufferInto(&b.Entry, 44100 / 60, nullptr));
        EXPECT_EQ(rate * 10, b.Entry.Position) << rate;
    }
}

// ------------------------------------------------------------------ the WAV file and the step

class CaptureWavTest : public ::testing::Test {
protected:
    // Must stay declared before Name, whose initializer uses it; members are initialized in
    // declaration order.
    ScratchFolder Folder{"wav"};
    std::string Name = Folder / "c_sound.wav";

    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        FillStreamOpsTables();
        ClearSoundState();
    }
    // Runs after failed assertions too, so it closes a file a test left open before the folder is
    // deleted. COM is released last, after the sound system that may use DirectSound has ended.
    void TearDown() override
    {
        CloseSoundCaptureFile();
        SetSoundCaptureModeUnlocked(0);
        EndSoundSystem();
        ClearSoundState();
        CoUninitialize();
    }
};

TEST_F(CaptureWavTest, NothingHappensOutsideTheCaptureMode)
{
    EXPECT_EQ(-1, OpenSoundCaptureFile(Name.c_str()));
    EXPECT_EQ(-1, MixCaptureSound(735));
    EXPECT_EQ(-1, CloseSoundCaptureFile());
    EXPECT_FALSE(FileExists(Name));
    EXPECT_FALSE(FileExists(Name + ".part"));
}

TEST_F(CaptureWavTest, HeaderCountsTheFramesWritten)
{
    // Setting the field directly enters the capture mode without starting DirectSound, which only
    // the last test needs.
    SoundDevice.SoftwareBuffers = 1;
    ASSERT_EQ(0, OpenSoundCaptureFile(Name.c_str()));
    // A refused second open leaves the first file usable: the mix and the close below still
    // succeed.
    EXPECT_EQ(-1, OpenSoundCaptureFile(Name.c_str()));
    EXPECT_FALSE(FileExists(Name)) << "the final name appears only with the header";
    ASSERT_EQ(0, MixCaptureSound(735));
    ASSERT_EQ(0, CloseSoundCaptureFile());
    EXPECT_EQ(-1, CloseSoundCaptureFile());
    Bytes wav = ReadWholeFile(Name);
    // 735 stereo frames of 16 bits take 735 * 4 = 2940 bytes after the 46-byte header.
    ASSERT_EQ(46u + 2940u, wav.size());
    EXPECT_FALSE(FileExists(Name + ".part"));
    unsigned char expected[46];
    BuildCaptureWavHeader(expected, 735);
    // This ties the file to the header builder; the next check compares the fields with
    // independent numbers, so an error in the builder itself shows up as well.
    EXPECT_EQ(0, memcmp(expected, wav.data(), 46));
    ExpectCaptureWavHeader(wav, 735);
}

TEST_F(CaptureWavTest, ZeroFramesAndUncreatableFiles)
{
    SoundDevice.SoftwareBuffers = 1;
    ASSERT_EQ(0, OpenSoundCaptureFile(Name.c_str()));
    ASSERT_EQ(0, CloseSoundCaptureFile());
    Bytes wav = ReadWholeFile(Name);
    ASSERT_EQ(46u, wav.size());
    // The RIFF size leaves out its own 8 bytes: 46 - 8 = 38, with a data size of 0.
    EXPECT_EQ(38u, Le32(wav, 4));
    EXPECT_EQ(0u, Le32(wav, 42));

    // Opening does not create missing folders, so the call fails and must leave Open at 0.
    std::string missing = Folder / "no_such_folder\\x_sound.wav";
    EXPECT_EQ(-1, OpenSoundCaptureFile(missing.c_str()));
    EXPECT_EQ(0, SoundCapture.Open);
    EXPECT_EQ(0, MixCaptureSound(10)) << "without a file the buffers still advance";
}

// A sound loaded in the capture mode plays only through the mixer, into the WAV file.
TEST_F(CaptureWavTest, StepMixesThePlayingSoundsIntoTheFile)
{
    ASSERT_EQ(0, StartSoundSystem()) << "DirectSound must start (ALSA null device)";
    // The mode has to be set before the sounds are loaded, so that they become software buffers
    // the mixer can read.
    ASSERT_EQ(0, SetSoundCaptureModeUnlocked(1));
    short pcm[4] = {1000, -1000, 2000, -2000};   // two stereo frames
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    int first = ReadSoundPcmUnlocked(pcm, sizeof(pcm), &format, sizeof(format));
    int second = ReadSoundPcmUnlocked(pcm, sizeof(pcm), &format, sizeof(format));
    ASSERT_NE(-1, first);
    ASSERT_NE(-1, second);
    ASSERT_EQ(0, StartSoundUnlocked(first, SoundPlayBack, 1));
    ASSERT_EQ(0, OpenSoundCaptureFile(Name.c_str()));
    // Only the first sound has been started; the second is loaded but adds nothing to these three
    // frames.
    ASSERT_EQ(0, MixCaptureSound(3));
    EXPECT_EQ(0, IsSoundPlayingUnlocked(first)) << "a two-frame sound ends inside a three-frame step";
    // Starting again plays from the first frame, so the single frame mixed next is 1000 + 1000 =
    // 2000 on the left and -2000 on the right.
    ASSERT_EQ(0, StartSoundUnlocked(first, SoundPlayLoop, 1));
    ASSERT_EQ(0, StartSoundUnlocked(second, SoundPlayBack, 1));
    ASSERT_EQ(0, MixCaptureSound(1));
    ASSERT_EQ(0, CloseSoundCaptureFile());
    Bytes wav = ReadWholeFile(Name);
    // Two mixes of 3 and 1 frames at 4 bytes each make 16 bytes, the 8 samples compared below.
    ASSERT_EQ(46u + 16u, wav.size());
    std::vector<short> samples(8);
    memcpy(samples.data(), wav.data() + 46, 16);
    EXPECT_EQ((std::vector<short>{1000, -1000, 2000, -2000, 0, 0, 2000, -2000}), samples);
}

}   // namespace
