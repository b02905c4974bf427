// The decoder chain: a SoundConverter turns the bytes behind a StreamSource into little-endian
// PCM through the first of four decoders that accepts them (PCM WAV, compressed WAV through the
// Audio Compression Manager, Ogg Vorbis through vorbisfile, MP3 through the Audio Compression
// Manager), and builds WAVE file images in memory.
#pragma once
#include "file/file_access.h"
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <vorbis/vorbisfile.h>

enum SoundDecoderKind {
    SoundDecoderPcm = 0,
    SoundDecoderAcm = 1,
    SoundDecoderOgg = 2,
};

// State of the ACM decoders (compressed WAV and MP3).
struct AcmDecoderState {
    WAVEFORMATEX *SourceFormat;   // at least 18 bytes, with its extra bytes behind it
    HACMSTREAM MainStream;
    HACMSTREAM PrerollStream;
    unsigned char *SourceData;    // the whole data part
    int SourceSize;
    int MainOffset;               // source bytes converted by the main stream
    long long TotalFrames;        // output sample frames, -1 when not counted
    int PrerollOffset;            // source bytes converted by the pre-roll stream
    int PrerollBytes;             // output bytes the pre-roll stream has made
    unsigned char *PrerollBlock;  // one second of output
    int ChunkBytes;               // source bytes per conversion (at least one source block)
    // Gapless MP3: the main stream's raw output is cut to [TrimFront, TrimFront + OutputLimit)
    // (encoder and decoder delay in front, encoder padding behind); OutputLimit -1 = no cut.
    long long MainMade;           // raw output bytes of the main stream since it was opened
    int TrimFront;
    long long OutputLimit;
};

struct OggDecoderState {
    int Open;
    OggVorbis_File File;
    int WordSize;                 // bytes per output sample
    long long TotalFrames;        // frames the stream really holds (the claimed length, checked)
};

struct SoundConverter {
    int Open;
    int End;
    int Decoder;                  // SoundDecoderKind
    StreamSource Source;
    int FmtOffset;
    int FmtSize;
    int DataOffset;
    int DataSize;
    WAVEFORMATEX OutputFormat;
    union {
        AcmDecoderState Acm;
        OggDecoderState Ogg;
    } State;
    unsigned char *DecodeBuffer;
    int DecodeBufferSize;
    int Available;
    int ReadOffset;
    int Position;                 // output bytes handed out or skipped since the data start
    int LoopStart;                // output byte offset a stream sound loops back to
};

// Opens a converter over the source (copied in); 0, or -1 when no decoder accepts it.
int OpenSoundConverter(const StreamSource *source, SoundConverter *converter);
// Bytes copied (fewer at the end, 0 once the end was reached), -1 when not open.
int ReadSoundConverter(SoundConverter *converter, void *destination, int bytes);
// Moves to a sample frame (nearer than 16 bytes: nothing done); 0.
int SeekSoundConverter(SoundConverter *converter, int frame);
// 0, or -1 when not open. The source stream stays open.
int CloseSoundConverter(SoundConverter *converter);
int GetSoundConverterFormat(const SoundConverter *converter, WAVEFORMATEX *format);
// Bytes of PCM the whole source yields (an estimate for compressed WAV without a frame count).
int GetSoundConverterPcmSize(SoundConverter *converter);
// The data size of the source as the decoder counts it (compressed bytes for MP3, 0 for Ogg).
int GetSoundConverterDataSize(const SoundConverter *converter);
// Decodes the whole source into a new tracked block; 0 or -1. The size handed out is what the
// decoder really produced, in whole blocks.
int DecodeWholeSound(SoundConverter *converter, WAVEFORMATEX *format, void **pcm, int *pcmSize);

// Decoder parts (each tried on a converter whose source is at offset 0; 0 accepts, -1 passes on).
int OpenPcmWaveConverter(SoundConverter *converter);
int OpenAcmWaveConverter(SoundConverter *converter);
int OpenOggDecoder(SoundConverter *converter);
int OpenMp3Converter(SoundConverter *converter);
int CloseAcmDecoder(SoundConverter *converter);
int CloseOggDecoder(SoundConverter *converter);
// One block of output into the decode buffer: 0, or -1 at the end.
int DecodePcmBlock(SoundConverter *converter);
int DecodeAcmBlock(SoundConverter *converter);
int DecodeOggBlock(SoundConverter *converter);
// Decode straight into the caller's memory (at most bytes, at least one decode block of room for
// the ACM decoders): the bytes made, 0 at the end. Neither touches the decode buffer.
int DecodeOggInto(SoundConverter *converter, unsigned char *out, int bytes);
int DecodeAcmInto(SoundConverter *converter, unsigned char *out, int bytes);
int SeekPcmConverter(SoundConverter *converter, int frame);
int SeekAcmConverter(SoundConverter *converter, int frame);
int SeekOggSample(SoundConverter *converter, int frame);
int GetOggPcmBytes(SoundConverter *converter);

// The RIFF WAVE layout both WAV decoders read: sets the fmt and data offsets and sizes (clamped to
// the source) and hands out the fmt chunk as a tracked block of at least 18 zero-padded bytes.
// 0, or -1 for a layout the engine refuses.
int ParseWaveLayout(SoundConverter *converter, unsigned char **fmt);
// One second of a format in whole blocks, kept within a sane bound.
int OneSecondBlock(const WAVEFORMATEX *format);

// Shared by the ACM decoders: opens both streams from the converter's source format and the data
// already in memory; 0 or -1 (what was made is released).
int OpenAcmStreams(SoundConverter *converter);

// The parsed fields of one MPEG audio frame header.
struct Mp3FrameInfo {
    int Mpeg1;          // 1 MPEG-1, 0 MPEG-2 (low sampling frequencies)
    int Layer;          // 1..3
    int BitRate;        // kbit/s
    int SampleRate;     // Hz
    int Padding;        // 0 or 1
    int Channels;       // 1 or 2
    int FrameLength;    // bytes, header included
    int Samples;        // sample frames in the frame
};
// 0 parsed, -1 a field the engine refuses (free format included), -2 not a frame header.
int ParseMp3FrameHeader(const unsigned char header[4], Mp3FrameInfo *info);

// RIFF WAVE image: "RIFF", size, "WAVE", "fmt ", n, format, "data", m, PCM. 0 or -1.
int BuildWaveImage(void **block, int *size, const void *format, int formatSize, const void *pcm,
                   int pcmSize);

// Stream helpers the decoders share (bytes, whatever element counting the stream uses).
int ReadSourceBytes(const StreamSource *source, void *buffer, int bytes);
int SeekSource(const StreamSource *source, int offset, int origin);
int TellSource(const StreamSource *source);
// Size of the source by seeking to its end (the position is left at 0); -1 when unknown.
int MeasureSource(const StreamSource *source);

// The word size of decoded Ogg Vorbis (bytes per sample; the device start sets 2).
extern int OggWordSize;
