// The converter core: the decoder order, reading, seeking, sizes, whole decodes, the WAV layout
// both WAV decoders read, the PCM WAV decoder and WAVE images.
#include "sound/sound_converter.h"
#include "core/memory.h"
#include "core/text.h"

#include <limits.h>
#include <string.h>

int OggWordSize = 2;

// Seeks closer than this to the current position are skipped, unless the converter has reached its
// end.
#define CONVERTER_SEEK_SLACK 16
// A corrupt header may claim any byte rate; one decoded block never grows past this.
#define DECODE_BUFFER_LIMIT (4 << 20)

int ReadSourceBytes(const StreamSource *source, void *buffer, int bytes)
{
    if (bytes <= 0) return 0;
    // One-byte elements: plain files count elements and archive members bytes, so both agree.
    int got = source->Ops.Read(buffer, 1, bytes, source->Handle);
    if (got < 0) return 0;
    return got > bytes ? bytes : got;
}

int SeekSource(const StreamSource *source, int offset, int origin)
{
    return source->Ops.Seek(source->Handle, offset, origin);
}

int TellSource(const StreamSource *source)
{
    return source->Ops.Tell(source->Handle);
}

int MeasureSource(const StreamSource *source)
{
    if (SeekSource(source, 0, 2) != 0) return -1;
    int size = TellSource(source);
    SeekSource(source, 0, 0);
    return size;
}

int OneSecondBlock(const WAVEFORMATEX *format)
{
    long long bytes = format->nAvgBytesPerSec;
    int align = format->nBlockAlign ? format->nBlockAlign : 1;
    if (bytes > DECODE_BUFFER_LIMIT) bytes = DECODE_BUFFER_LIMIT;
    bytes -= bytes % align;
    if (bytes < align) bytes = align;
    return (int)bytes;
}

static int ReadChunkHeader(const StreamSource *source, char id[4], unsigned int *size)
{
    unsigned char head[8];
    if (ReadSourceBytes(source, head, 8) != 8) return -1;
    CopyBytes(id, head, 4);
    *size = head[4] | (head[5] << 8) | (head[6] << 16) | ((unsigned int)head[7] << 24);
    return 0;
}

int ParseWaveLayout(SoundConverter *converter, unsigned char **fmt)
{
    const StreamSource *source = &converter->Source;
    *fmt = nullptr;
    int total = MeasureSource(source);
    if (total < 12) return -1;
    unsigned char head[12];
    if (ReadSourceBytes(source, head, 12) != 12) return -1;
    if (BytesDiffer(head, "RIFF", 4) || BytesDiffer(head + 8, "WAVE", 4)) return -1;
    char id[4];
    unsigned int size;
    if (ReadChunkHeader(source, id, &size) != 0 || BytesDiffer(id, "fmt ", 4)) return -1;
    int fmtOffset = TellSource(source);
    // Every size read from the file is unsigned and must fit in what is left of the file.
    if (size < 16 || (long long)size > (long long)total - fmtOffset) return -1;
    unsigned char *block = (unsigned char *)TrackedCallocUnlocked(size < 18 ? 18 : size, "", 0);
    if (!block) return -1;
    if (ReadSourceBytes(source, block, (int)size) != (int)size) {
        TrackedFreeUnlocked(block);
        return -1;
    }
    converter->FmtOffset = fmtOffset;
    converter->FmtSize = (int)size;
    long long next = (long long)fmtOffset + size + (size & 1);
    for (;;) {
        if (next + 8 > total || SeekSource(source, (int)next, 0) != 0 ||
            ReadChunkHeader(source, id, &size) != 0) {
            TrackedFreeUnlocked(block);
            return -1;
        }
        if (!BytesDiffer(id, "data", 4)) break;
        next += 8 + (long long)size + (size & 1);
    }
    converter->DataOffset = (int)(next + 8);
    long long left = (long long)total - converter->DataOffset;
    converter->DataSize = (long long)size > left ? (int)left : (int)size;
    WAVEFORMATEX *wave = (WAVEFORMATEX *)block;
    if (wave->nChannels == 0 || wave->nBlockAlign == 0 || wave->nSamplesPerSec == 0) {
        TrackedFreeUnlocked(block);
        return -1;
    }
    *fmt = block;
    return 0;
}

int OpenPcmWaveConverter(SoundConverter *converter)
{
    unsigned char *fmt;
    if (ParseWaveLayout(converter, &fmt) != 0) return -1;
    WAVEFORMATEX format;
    CopyBytes(&format, fmt, sizeof(format));
    TrackedFreeUnlocked(fmt);
    if (format.wFormatTag != WAVE_FORMAT_PCM) return -1;
    if (converter->FmtSize == 16) format.wBitsPerSample = (WORD)(format.nBlockAlign / format.nChannels * 8);
    // PCM carries no extra bytes, whatever the chunk's tail says.
    format.cbSize = 0;
    converter->OutputFormat = format;
    converter->DecodeBufferSize = OneSecondBlock(&format);
    converter->Decoder = SoundDecoderPcm;
    return 0;
}

int DecodePcmBlock(SoundConverter *converter)
{
    int done = TellSource(&converter->Source) - converter->DataOffset;
    if (done < 0 || done >= converter->DataSize) return -1;
    int want = converter->DataSize - done;
    if (want > converter->DecodeBufferSize) want = converter->DecodeBufferSize;
    int got = ReadSourceBytes(&converter->Source, converter->DecodeBuffer, want);
    // A short file ends the data where its bytes end.
    if (got <= 0) return -1;
    converter->Available = got;
    return 0;
}

int SeekPcmConverter(SoundConverter *converter, int frame)
{
    long long bytes = (long long)frame * converter->OutputFormat.nBlockAlign;
    if (bytes > converter->DataSize) bytes = converter->DataSize;
    if (bytes < 0) bytes = 0;
    SeekSource(&converter->Source, converter->DataOffset + (int)bytes, 0);
    converter->Position = (int)bytes;
    converter->Available = 0;
    converter->ReadOffset = 0;
    return 0;
}

typedef int (*OpenDecoderFunction)(SoundConverter *converter);
static const OpenDecoderFunction DecoderOrder[] = {
    OpenPcmWaveConverter, OpenAcmWaveConverter, OpenOggDecoder, OpenMp3Converter,
};

static void ReleaseDecoderState(SoundConverter *converter)
{
    if (converter->Decoder == SoundDecoderAcm) CloseAcmDecoder(converter);
    else if (converter->Decoder == SoundDecoderOgg) CloseOggDecoder(converter);
}

int OpenSoundConverter(const StreamSource *source, SoundConverter *converter)
{
    FillBytes(converter, 0, sizeof(*converter));
    converter->Source = *source;
    int accepted = 0;
    for (OpenDecoderFunction open : DecoderOrder) {
        FillBytes(&converter->State, 0, sizeof(converter->State));
        converter->Decoder = -1;
        SeekSource(&converter->Source, 0, 0);
        if (open(converter) == 0) {
            accepted = 1;
            break;
        }
    }
    if (!accepted) return -1;
    converter->DecodeBuffer = (unsigned char *)TrackedAllocUnlocked(converter->DecodeBufferSize, "", 0);
    if (!converter->DecodeBuffer) {
        ReleaseDecoderState(converter);
        return -1;
    }
    converter->End = 0;
    converter->Available = 0;
    converter->ReadOffset = 0;
    converter->Position = 0;
    converter->Open = 1;
    return 0;
}

static int DecodeBlock(SoundConverter *converter)
{
    switch (converter->Decoder) {
    case SoundDecoderPcm: return DecodePcmBlock(converter);
    case SoundDecoderAcm: return DecodeAcmBlock(converter);
    case SoundDecoderOgg: return DecodeOggBlock(converter);
    }
    return -1;
}

// Below this many bytes still wanted, a read goes through the decode buffer.
#define DIRECT_DECODE_MIN_BYTES 4096

int ReadSoundConverter(SoundConverter *converter, void *destination, int bytes)
{
    if (!converter->Open) return -1;
    if (converter->End) return 0;
    unsigned char *out = (unsigned char *)destination;
    int copied = 0;
    while (copied < bytes) {
        if (converter->Available <= 0) {
            converter->ReadOffset = 0;
            converter->Available = 0;
            // A large read of a compressed source is decoded straight into the destination:
            // the decode buffer and a copy out of it are only needed for the pieces of small reads.
            int left = bytes - copied;
            if (left >= DIRECT_DECODE_MIN_BYTES &&
                (converter->Decoder == SoundDecoderOgg ||
                 (converter->Decoder == SoundDecoderAcm && left >= converter->DecodeBufferSize))) {
                int made = converter->Decoder == SoundDecoderOgg ? DecodeOggInto(converter, out + copied, left)
                                                                  : DecodeAcmInto(converter, out + copied, left);
                if (made <= 0) {
                    converter->End = 1;
                    break;
                }
                copied += made;
                converter->Position += made;
                continue;
            }
            if (DecodeBlock(converter) != 0) {
                converter->End = 1;
                break;
            }
            continue;
        }
        int n = bytes - copied;
        if (n > converter->Available) n = converter->Available;
        memcpy(out + copied, converter->DecodeBuffer + converter->ReadOffset, n);
        copied += n;
        converter->Position += n;
        converter->ReadOffset += n;
        converter->Available -= n;
    }
    return copied;
}

int SeekSoundConverter(SoundConverter *converter, int frame)
{
    long long target = (long long)frame * converter->OutputFormat.nBlockAlign;
    long long distance = target - converter->Position;
    // Reading has nothing more to give at the end, so a seek back from it by a few bytes (a loop a
    // few frames long, or a loop point just before the end) must still take place.
    if (!converter->End && distance > -CONVERTER_SEEK_SLACK && distance < CONVERTER_SEEK_SLACK) return 0;
    switch (converter->Decoder) {
    case SoundDecoderPcm: SeekPcmConverter(converter, frame); break;
    case SoundDecoderAcm: SeekAcmConverter(converter, frame); break;
    case SoundDecoderOgg: SeekOggSample(converter, frame); break;
    }
    converter->End = 0;
    return 0;
}

int CloseSoundConverter(SoundConverter *converter)
{
    if (!converter->Open) return -1;
    TrackedFreeUnlocked(converter->DecodeBuffer);
    converter->DecodeBuffer = nullptr;
    ReleaseDecoderState(converter);
    converter->Open = 0;
    return 0;
}

int GetSoundConverterFormat(const SoundConverter *converter, WAVEFORMATEX *format)
{
    *format = converter->OutputFormat;
    return 0;
}

int GetSoundConverterDataSize(const SoundConverter *converter)
{
    return converter->DataSize;
}

int GetSoundConverterPcmSize(SoundConverter *converter)
{
    long long bytes = 0;
    switch (converter->Decoder) {
    case SoundDecoderPcm: bytes = converter->DataSize; break;
    case SoundDecoderAcm:
        if (converter->State.Acm.TotalFrames >= 0) {
            bytes = converter->State.Acm.TotalFrames * converter->OutputFormat.nBlockAlign;
        } else {
            DWORD out = 0;
            if (acmStreamSize(converter->State.Acm.MainStream, converter->State.Acm.SourceSize, &out,
                              ACM_STREAMSIZEF_SOURCE) != 0)
                out = 0;
            bytes = out;
        }
        break;
    case SoundDecoderOgg: bytes = GetOggPcmBytes(converter); break;
    }
    return bytes > INT_MAX ? 0 : (int)bytes;
}

// The first block a whole decode allocates. The length an Ogg Vorbis stream announces comes from
// the granule position of its last page, which a damaged or hostile file can set to anything: it
// is believed only up to a generous multiple of the file's own size, and the block grows beyond
// that only as the decoder really produces data.
#define OGG_EXPANSION_GUESS 128
#define WHOLE_DECODE_MIN_BLOCK (64 << 10)
static int FirstDecodeBlock(SoundConverter *converter, int size)
{
    if (converter->Decoder != SoundDecoderOgg) return size;
    long long guess = (long long)ov_raw_total(&converter->State.Ogg.File, -1) * OGG_EXPANSION_GUESS;
    if (guess < WHOLE_DECODE_MIN_BLOCK) guess = WHOLE_DECODE_MIN_BLOCK;
    return guess < size ? (int)guess : size;
}

int DecodeWholeSound(SoundConverter *converter, WAVEFORMATEX *format, void **pcm, int *pcmSize)
{
    int size = GetSoundConverterPcmSize(converter);
    // An empty data chunk gives nothing to play.
    if (size <= 0) return -1;
    int capacity = converter->Decoder == SoundDecoderPcm ? size : FirstDecodeBlock(converter, size);
    unsigned char *block = (unsigned char *)TrackedAllocUnlocked(capacity, "", 0);
    if (!block) return -1;
    SeekSoundConverter(converter, 0);
    int got = 0;
    if (converter->Decoder == SoundDecoderPcm) {
        SeekSource(&converter->Source, converter->DataOffset, 0);
        got = ReadSourceBytes(&converter->Source, block, size);
    } else {
        while (got < size) {
            if (got == capacity) {
                long long grown = (long long)capacity * 2;
                if (grown > size) grown = size;
                void *larger = TrackedReallocUnlocked(block, (size_t)grown, "", 0);
                if (!larger) {
                    TrackedFreeUnlocked(block);
                    return -1;
                }
                block = (unsigned char *)larger;
                capacity = (int)grown;
            }
            int n = ReadSoundConverter(converter, block + got, capacity - got);
            if (n <= 0) break;
            got += n;
        }
    }
    int align = converter->OutputFormat.nBlockAlign ? converter->OutputFormat.nBlockAlign : 1;
    if (got < 0) got = 0;
    got -= got % align;
    if (got <= 0) {
        TrackedFreeUnlocked(block);
        return -1;
    }
    // A decoder that yields less than announced hands out only what it made.
    if (got < capacity) {
        void *smaller = TrackedReallocUnlocked(block, got, "", 0);
        if (smaller) block = (unsigned char *)smaller;
    }
    *format = converter->OutputFormat;
    *pcm = block;
    *pcmSize = got;
    return 0;
}

static void PutLittle32(unsigned char *p, unsigned int value)
{
    p[0] = (unsigned char)value;
    p[1] = (unsigned char)(value >> 8);
    p[2] = (unsigned char)(value >> 16);
    p[3] = (unsigned char)(value >> 24);
}

int BuildWaveImage(void **block, int *size, const void *format, int formatSize, const void *pcm,
                   int pcmSize)
{
    if (formatSize < 0 || pcmSize < 0) return -1;
    long long total = 28LL + formatSize + pcmSize;
    if (total > INT_MAX) return -1;
    unsigned char *image = (unsigned char *)TrackedAllocUnlocked((size_t)total, "", 0);
    if (!image) return -1;
    CopyBytes(image, "RIFF", 4);
    PutLittle32(image + 4, (unsigned int)(total - 8));
    CopyBytes(image + 8, "WAVEfmt ", 8);
    PutLittle32(image + 16, (unsigned int)formatSize);
    CopyBytes(image + 20, format, formatSize);
    CopyBytes(image + 20 + formatSize, "data", 4);
    PutLittle32(image + 24 + formatSize, (unsigned int)pcmSize);
    CopyBytes(image + 28 + formatSize, pcm, pcmSize);
    *block = image;
    *size = (int)total;
    return 0;
}
