// The decoder chain over memory sources: which WAV layouts open, MPEG frame headers and the MP3
// scan, decoded lengths of every format, reads and seeks, WAVE images, and damaged files.
#include "sound_fixture.h"

#include <windows.h>
#include <string.h>

// Builds whole sound files in memory, opens them through MemoryConverter and compares what comes
// out with lengths and bytes known beforehand. The constructor does the opening, so a test looks
// at Result first and reads the Converter's fields or decodes only when it is 0. Seeks are given
// in frames, while Position and the values returned by reads count decoded bytes, hence the
// factors of 2 and 4 in the expectations. The frame header parser and the WAVE image builder are
// also called directly. Each test makes its own inputs, so the order of the tests does not matter.
static Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Overwrites four bytes at the offset, lowest byte first, as RIFF stores its sizes. The file is
// taken by value, so the caller's copy stays intact for the other cases. The offset must leave
// four bytes in the file, because nothing checks it.
static Bytes WithSize(Bytes file, size_t at, unsigned int value)
{
    for (int i = 0; i < 4; ++i) file[at + i] = (unsigned char)(value >> (8 * i));
    return file;
}

TEST(SoundConverterWav, AcceptsAndRefusesLayouts)
{
    Bytes fmt = FmtBody(1, 1, 22050, 44100, 2, 16, false);
    Bytes data = Zeros(400);
    // With a 16-byte fmt body the fmt size lies at offset 16 (12 bytes of RIFF header, 4 of chunk
    // name) and the size of the next chunk at 40 (12 + 8 + 16 + 4). The WithSize cases below rely
    // on both offsets.
    Bytes plain = RiffWave({{"fmt ", fmt}, {"data", data}});
    // The extensible layout of the same PCM: 16 valid bits, front centre, the PCM sub-format GUID.
    Bytes extensibleExtra = {16, 0, 4, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The body tagged 0xFFFE describes the same samples as the plain one, so only the layout can
    // be the reason for its refusal.
    Bytes extensible = FmtBody(0xFFFE, 1, 22050, 44100, 2, 16, true, extensibleExtra);
    struct Case {
        const char *name;
        Bytes file;
        int result;      // OpenSoundConverter
        int dataSize;    // when opened
    } cases[] = {
        {"plain PCM", plain, 0, 400},
        {"odd chunk skipped with its pad byte", RiffWave({{"fmt ", fmt}, {"junk", Zeros(3)}, {"data", data}}), 0, 400},
        {"LIST before fmt refused", RiffWave({{"LIST", Zeros(4)}, {"fmt ", fmt}, {"data", data}}), -1, 0},
        {"fmt shorter than 16 refused", RiffWave({{"fmt ", Bytes(fmt.begin(), fmt.begin() + 14)}, {"data", data}}), -1, 0},
        {"fmt size past the end refused", WithSize(plain, 16, 0x7FFFFFF0), -1, 0},
        {"zero channels refused", RiffWave({{"fmt ", FmtBody(1, 0, 22050, 44100, 2, 16, false)}, {"data", data}}), -1, 0},
        {"zero block align refused", RiffWave({{"fmt ", FmtBody(1, 1, 22050, 44100, 0, 16, false)}, {"data", data}}), -1, 0},
        {"no data chunk refused", RiffWave({{"fmt ", fmt}, {"junk", Zeros(8)}}), -1, 0},
        {"skipped chunk past the end refused", WithSize(RiffWave({{"fmt ", fmt}, {"junk", Zeros(8)}, {"data", data}}), 40, 0xFFFFFFF0u), -1, 0},
        {"data past the end clamped", WithSize(plain, 40, 100000), 0, 400},
        {"not RIFF refused", Bytes(plain.begin() + 4, plain.end()), -1, 0},
        {"extensible PCM refused", RiffWave({{"fmt ", extensible}, {"data", data}}), -1, 0},
    };
    for (Case &c : cases) {
        // A new converter for each case; it is closed at the end of the loop body, whether or not
        // the file opened.
        MemoryConverter m(c.file);
        EXPECT_EQ(c.result, m.Result) << c.name;
        if (m.Result == 0) {
            EXPECT_EQ(SoundDecoderPcm, m.Converter.Decoder) << c.name;
            EXPECT_EQ(c.dataSize, m.Converter.DataSize) << c.name;
            // PCM passes through unchanged, so the decoded length equals the data size. For the
            // clamped case this shows that the 400 bytes present are used, not the 100000 claimed.
            EXPECT_EQ(c.dataSize, (int)m.DecodeAll().size()) << c.name;
        }
    }
}

// The bits come from the block align: 2 bytes over 2 channels is 1 byte, so 8 bits, whatever the
// header says.
TEST(SoundConverterWav, SixteenByteFmtTakesBitsFromBlockAlign)
{
    // 2 channels, block align 2, saying 16 bits: each sample is one byte.
    MemoryConverter m(RiffWave({{"fmt ", FmtBody(1, 2, 8000, 16000, 2, 16, false)}, {"data", Zeros(64)}}));
    ASSERT_EQ(0, m.Result);
    EXPECT_EQ(8, m.Converter.OutputFormat.wBitsPerSample);
    EXPECT_EQ(0, m.Converter.OutputFormat.cbSize);
}

TEST(SoundConverterWav, EmptyDataChunkDecodesToNothing)
{
    MemoryConverter m(PcmWav(1, 22050, 16, Bytes()));
    ASSERT_EQ(0, m.Result);
    EXPECT_TRUE(m.DecodeAll().empty());
}

TEST(SoundConverterWav, ReadsInPiecesAndSkipsNearSeeks)
{
    // 5000 stereo frames of 16 bits are 20000 bytes, 4 bytes a frame.
    Bytes pcm = SinePcm16(5000, 2, 22050);
    MemoryConverter m(PcmWav(2, 22050, 16, pcm));
    ASSERT_EQ(0, m.Result);
    // Frame 3 of a 4-byte frame is 12 bytes away: nearer than 16, nothing moves.
    SeekSoundConverter(&m.Converter, 3);
    EXPECT_EQ(0, m.Converter.Position);
    Bytes got(pcm.size() + 100);
    int total = 0;
    // 777 is no multiple of the 4-byte frame, so the pieces do not line up with frames; the total
    // and the bytes must still match.
    for (int n; (n = ReadSoundConverter(&m.Converter, got.data() + total, 777)) > 0;) total += n;
    EXPECT_EQ((int)pcm.size(), total);
    EXPECT_EQ(0, memcmp(pcm.data(), got.data(), pcm.size()));
    EXPECT_EQ(0, ReadSoundConverter(&m.Converter, got.data(), 10)) << "the end stays the end";
    // From the end a seek three frames back (12 bytes) takes place: nothing is left to read there.
    SeekSoundConverter(&m.Converter, 4997);
    // 100 bytes are asked for, but frame 4997 begins at byte 19988 of 20000, so 12 are left.
    EXPECT_EQ(12, ReadSoundConverter(&m.Converter, got.data(), 100));
    EXPECT_EQ(0, memcmp(pcm.data() + 4997 * 4, got.data(), 12));
    SeekSoundConverter(&m.Converter, 1000);
    unsigned char four[4];
    EXPECT_EQ(4, ReadSoundConverter(&m.Converter, four, 4));
    EXPECT_EQ(0, memcmp(four, pcm.data() + 4000, 4));
}

// Results tell two failures apart: -2 when the sync bits are missing, -1 when they are there but a
// field cannot be used. In the no-sync rows, 0xEB lacks the last of the twelve sync bits and 0x7F
// the first.
TEST(SoundConverterMp3, FrameHeaderTable)
{
    // Lengths are rounded down: 144 * 128000 / 44100 = 417.96 gives 417, and the padding bit makes
    // it 418. Layer 1 counts in 4-byte slots: 12 * 32000 / 44100 = 8.7 gives 8 slots, 32 bytes.
    struct Case {
        Bytes header;
        int result, length, samples, rate, channels;
    } cases[] = {
        {Mp3Header(1, 3, 9, 0, 0, 0), 0, 417, 1152, 44100, 2},
        {Mp3Header(1, 3, 9, 1, 0, 1), 0, 384, 1152, 48000, 1},
        {Mp3Header(1, 3, 9, 0, 1, 0), 0, 418, 1152, 44100, 2},
        {Mp3Header(0, 3, 8, 0, 0, 0), 0, 208, 576, 22050, 2},
        {Mp3Header(1, 2, 8, 1, 0, 0), 0, 384, 1152, 48000, 2},
        {Mp3Header(1, 1, 1, 0, 0, 0), 0, 32, 384, 44100, 2},
        {Mp3Header(0, 2, 8, 2, 0, 0), 0, 576, 1152, 16000, 2},
        {Mp3Header(1, 3, 0, 0, 0, 0), -1, 0, 0, 0, 0},    // free format
        {Mp3Header(1, 3, 15, 0, 0, 0), -1, 0, 0, 0, 0},   // bad bit rate
        {Mp3Header(1, 3, 9, 3, 0, 0), -1, 0, 0, 0, 0},    // bad sample rate
        {Bytes{0xFF, 0xF9, 0x90, 0x00}, -1, 0, 0, 0, 0},  // layer 0
        {Bytes{0xFF, 0xEB, 0x90, 0x00}, -2, 0, 0, 0, 0},  // no sync
        {Bytes{0x7F, 0xFB, 0x90, 0x00}, -2, 0, 0, 0, 0},
    };
    int i = 0;
    for (Case &c : cases) {
        Mp3FrameInfo info;
        EXPECT_EQ(c.result, ParseMp3FrameHeader(c.header.data(), &info)) << "case " << i;
        // The info fields are compared only after a success; for refused headers the zeros in the
        // table are mere fillers.
        if (c.result == 0) {
            EXPECT_EQ(c.length, info.FrameLength) << "case " << i;
            EXPECT_EQ(c.samples, info.Samples) << "case " << i;
            EXPECT_EQ(c.rate, info.SampleRate) << "case " << i;
            EXPECT_EQ(c.channels, info.Channels) << "case " << i;
        }
        ++i;
    }
}

TEST(SoundConverterMp3, ScanSkipsTagsAndCountsFrames)
{
    struct Case {
        const char *name;
        Mp3Options options;
        int frames;
    };
    // The tag bodies are longer than 127 bytes, so their size does not fit in one of ID3v2's
    // seven-bit size bytes: 300 is stored as 2 and 44 (2 * 128 + 44).
    Mp3Options id3v3, id3v4, id3v1, mono2;
    id3v3.Id3Version = 3, id3v3.Id3Body = 300;
    id3v4.Id3Version = 4, id3v4.Id3Body = 301;
    id3v1.Id3v1 = 1;
    mono2.Mpeg1 = 0, mono2.BitRateIndex = 8, mono2.Mono = 1;
    Case cases[] = {
        {"bare", Mp3Options(), 40},
        {"ID3v2.3 in front", id3v3, 40},
        {"ID3v2.4 with a footer", id3v4, 40},
        {"TAG behind", id3v1, 40},
        {"MPEG-2 mono", mono2, 60},
    };
    for (Case &c : cases) {
        MemoryConverter m(SilentMp3(c.frames, c.options));
        ASSERT_EQ(0, m.Result) << c.name;
        EXPECT_EQ(SoundDecoderAcm, m.Converter.Decoder) << c.name;
        int samples = c.options.Mpeg1 ? 1152 : 576;
        int channels = c.options.Mono ? 1 : 2;
        // DataSize counts the MPEG frames alone, so a tag in front or behind must not add to it.
        EXPECT_EQ(c.frames * Mp3FrameBytes(c.options), m.Converter.DataSize) << c.name;
        // The size follows from the frame count: 40 stereo frames of 1152 samples give 40 * 1152 *
        // 2 * 2 = 184320 bytes, and 60 mono frames of 576 give 69120.
        EXPECT_EQ(c.frames * samples * channels * 2, GetSoundConverterPcmSize(&m.Converter)) << c.name;
        Bytes pcm = m.DecodeAll();
        EXPECT_GT(pcm.size(), 0u) << c.name;
        // The computed size is an upper bound here, since the codec may deliver less than the
        // frames nominally hold.
        EXPECT_LE(pcm.size(), (size_t)(c.frames * samples * channels * 2)) << c.name;
    }
}

TEST(SoundConverterMp3, RefusesFreeFormatAndBrokenFrames)
{
    Bytes free = SilentMp3(10);
    // The third header byte holds the bit-rate index in its upper four bits; the lower four are
    // kept, so nothing else in the header changes.
    free[2] &= 0x0F;   // bit-rate index 0
    MemoryConverter a(free);
    EXPECT_EQ(-1, a.Result);
    Bytes broken = SilentMp3(10);
    // Frames are 417 bytes long, so this is byte 2 of the frame at 1251. The three frames before
    // it are good: the open must scan beyond the first header to refuse the file.
    broken[417 * 3 + 2] |= 0xF0;  // the fourth frame has bit-rate index 15
    MemoryConverter b(broken);
    EXPECT_EQ(-1, b.Result);
}

TEST(SoundConverterDecode, LengthsOfEveryFormat)
{
    Bytes sine = SinePcm16(22050, 1, 22050);
    struct Case {
        const char *name;
        Bytes file;
        int decoder;
        // Unlike MP3, these formats must decode to exactly this size: 22050 mono samples of 2
        // bytes are 44100, and the ADPCM files are whole blocks times the frames in a block.
        int bytes;   // exact PCM size
    } cases[] = {
        {"PCM WAV", PcmWav(1, 22050, 16, sine), SoundDecoderPcm, 44100},
        {"IMA ADPCM", ImaAdpcmWav(12, 22050), SoundDecoderAcm, 12 * IMA_FRAMES_PER_BLOCK * 2},
        {"MS ADPCM", MsAdpcmWav(12, 22050), SoundDecoderAcm, 12 * MS_FRAMES_PER_BLOCK * 2},
        {"Ogg Vorbis", EncodeOgg(sine, 1, 22050), SoundDecoderOgg, 44100},
    };
    for (Case &c : cases) {
        MemoryConverter m(c.file);
        ASSERT_EQ(0, m.Result) << c.name;
        EXPECT_EQ(c.decoder, m.Converter.Decoder) << c.name;
        EXPECT_EQ(c.bytes, GetSoundConverterPcmSize(&m.Converter)) << c.name;
        EXPECT_EQ((size_t)c.bytes, m.DecodeAll().size()) << c.name;
    }
}

TEST(SoundConverterDecode, OggSeekLandsOnTheSameSamples)
{
    Bytes sine = SinePcm16(44100, 2, 44100, 1000.0);
    MemoryConverter whole(EncodeOgg(sine, 2, 44100));
    Bytes all = whole.DecodeAll();
    // Also covers a failed open or decode of the first file, as DecodeAll then returns no bytes.
    ASSERT_EQ(sine.size(), all.size());
    MemoryConverter m(EncodeOgg(sine, 2, 44100));
    ASSERT_EQ(0, m.Result);
    SeekSoundConverter(&m.Converter, 30000);
    EXPECT_EQ(30000 * 4, m.Converter.Position);
    Bytes part(4000);
    ASSERT_EQ(4000, ReadSoundConverter(&m.Converter, part.data(), 4000));
    // Compared with the full decode, not with the sine, because Vorbis is lossy and only its own
    // output can match byte for byte.
    EXPECT_EQ(0, memcmp(part.data(), all.data() + 30000 * 4, 4000));
}

TEST(SoundConverterDecode, AcmSeekBackAndForth)
{
    Bytes file = ImaAdpcmWav(40, 22050);
    MemoryConverter m(file);
    ASSERT_EQ(0, m.Result);
    // LoopStart is in decoded bytes: frame 5000 of 16-bit mono is byte 10000, where the seek back
    // below lands.
    m.Converter.LoopStart = 5000 * 2;
    unsigned char buffer[2000];
    ASSERT_EQ(2000, ReadSoundConverter(&m.Converter, buffer, 2000));
    SeekSoundConverter(&m.Converter, 15000);
    EXPECT_EQ(30000, m.Converter.Position);
    SeekSoundConverter(&m.Converter, 5000);
    EXPECT_EQ(10000, m.Converter.Position);
    // Counting starts at the 10000 bytes before the seek target, so the sum reaches the full
    // length only if the backward seek really resumed there.
    int total = 10000;
    for (int n; (n = ReadSoundConverter(&m.Converter, buffer, sizeof(buffer))) > 0;) total += n;
    EXPECT_EQ(40 * IMA_FRAMES_PER_BLOCK * 2, total);
}

TEST(SoundConverterImage, BuildWaveImageLayout)
{
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    Bytes pcm = SinePcm16(500, 1, 22050);
    void *image;
    int size;
    ASSERT_EQ(0, BuildWaveImage(&image, &size, &format, 18, pcm.data(), 1000));
    // 12 bytes of RIFF header, 8 + 18 for fmt, 8 for the data header and 1000 of samples make
    // 1046. The RIFF size leaves out its own first 8 bytes, giving 1038, and "data" begins at 12 +
    // 8 + 18 = 38.
    EXPECT_EQ(1046, size);
    const unsigned char *b = (const unsigned char *)image;
    EXPECT_EQ(0, memcmp(b, "RIFF", 4));
    EXPECT_EQ(1038u, b[4] | (b[5] << 8) | (b[6] << 16) | ((unsigned)b[7] << 24));
    EXPECT_EQ(0, memcmp(b + 8, "WAVEfmt ", 8));
    EXPECT_EQ(18, b[16]);
    EXPECT_EQ(0, memcmp(b + 38, "data", 4));
    // The converter works on its own copy of the bytes, so the image, which the caller has to
    // free, can go before decoding.
    MemoryConverter m(Bytes(b, b + size));
    TrackedFreeUnlocked(image);
    ASSERT_EQ(0, m.Result);
    EXPECT_EQ(pcm, m.DecodeAll());
}

// Damaged files: random bytes changed, files cut short. Nothing may crash or hang; each format
// gets the same fixed number of damaged copies, so the work done does not depend on the machine.
TEST(SoundConverterDamage, MutatedFilesNeverCrash)
{
    Bytes sine = SinePcm16(4000, 1, 22050);
    struct Source {
        const char *name;
        Bytes file;
    } sources[] = {
        {"PCM WAV", PcmWav(1, 22050, 16, sine)},
        {"IMA ADPCM", ImaAdpcmWav(6, 22050)},
        {"MS ADPCM", MsAdpcmWav(6, 22050)},
        {"MP3", SilentMp3(12)},
        {"Ogg Vorbis", EncodeOgg(sine, 1, 22050)},
    };
    // A fixed seed gives the same damage on every run, so a failure can be repeated. Adding or
    // removing a call of next() changes all the copies that follow.
    unsigned int seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (Source &s : sources) {
        const int DamagedCopies = 100;
        int rounds = 0;
        for (int copy = 0; copy < DamagedCopies; ++copy) {
            Bytes file = s.file;
            int changes = 1 + next() % 6;
            for (int i = 0; i < changes; ++i) {
                // About half the changes fall in the first 64 bytes, where the headers are; spread
                // evenly over the file, they would mostly hit sample data. The check below is for
                // files shorter than 64 bytes.
                size_t at = (next() & 1) ? next() % 64 : next() % file.size();
                if (at < file.size()) file[at] = (unsigned char)next();
            }
            // About one copy in four is also cut, to anything from 0 bytes to one less than its
            // length, so an empty file can occur.
            if (next() % 4 == 0) file.resize(next() % file.size());
            MemoryConverter m(file);
            // Refusal, a failed decode and any output are all accepted; what counts is that the
            // calls return.
            if (m.Result == 0) m.DecodeAll();
            ++rounds;
        }
        EXPECT_EQ(DamagedCopies, rounds) << s.name;
    }
}
