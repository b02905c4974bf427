// Test media made in memory: RIFF WAVE files of any layout, silent IMA and MS ADPCM data, silent
// MPEG audio frames, and Ogg Vorbis encoded with libvorbisenc. Nothing third-party is stored.
#pragma once
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

struct RiffChunk {
    std::string Id;   // four characters
    Bytes Data;
};

// "RIFF" size "WAVE" and the chunks in order, each padded to an even size.
Bytes RiffWave(const std::vector<RiffChunk> &chunks);
// A fmt chunk body: WAVEFORMATEX fields, then extra bytes (with cbSize) when withExtra.
Bytes FmtBody(int tag, int channels, int rate, int avgBytes, int blockAlign, int bits, bool withCbSize,
              const Bytes &extra = Bytes());
// A plain PCM WAV with a 16-byte fmt chunk.
Bytes PcmWav(int channels, int rate, int bits, const Bytes &pcm);
// 16-bit PCM of a sine, frames × channels samples.
Bytes SinePcm16(int frames, int channels, int rate, double hz = 440.0);

// Silent ADPCM WAVs of whole 256-byte mono blocks; frames per block 505 (IMA) and 500 (MS).
Bytes ImaAdpcmWav(int blocks, int rate);
Bytes MsAdpcmWav(int blocks, int rate);
#define IMA_FRAMES_PER_BLOCK 505
#define MS_FRAMES_PER_BLOCK 500

// One MPEG audio frame header.
Bytes Mp3Header(int mpeg1, int layer, int bitRateIndex, int sampleRateIndex, int padding, int mono);
// Silent Layer III frames (all side information zero), with an optional ID3v2 tag in front (of
// tagBody bytes, version 3 or 4 with a footer) and an optional 128-byte "TAG" block behind.
struct Mp3Options {
    int Mpeg1 = 1;
    int BitRateIndex = 9;      // 128 kbit/s (MPEG-1), 64 kbit/s (MPEG-2)
    int SampleRateIndex = 0;   // 44.1 / 22.05 kHz
    int Mono = 0;
    int Id3Version = 0;        // 0 none, 3, or 4 with a footer
    int Id3Body = 0;
    int Id3v1 = 0;
};
Bytes SilentMp3(int frames, const Mp3Options &options = Mp3Options());
// Frame length of a Layer III frame without padding at the options' rate.
int Mp3FrameBytes(const Mp3Options &options);

// Ogg Vorbis of 16-bit PCM at a vorbisenc quality (-0.1 to 1).
Bytes EncodeOgg(const Bytes &pcm16, int channels, int rate, float quality = 0.1f);

// MP3 of 16-bit PCM encoded by the installed lame (constant 128 kbit/s, with its Info frame and
// LAME tag); empty when lame cannot be run.
Bytes EncodeMp3WithLame(const Bytes &pcm16, int channels, int rate);

// Writes a file under the current directory and removes it again at the end of the scope.
struct TempFile {
    std::string Name;
    TempFile(const std::string &name, const Bytes &bytes);
    ~TempFile();
};
