// The Audio Compression Manager decoders: compressed WAV and MP3 (after a scan of its frames).
// The whole compressed data is held in memory and converted in chunks; a second ACM stream, the
// pre-roll stream, creeps towards the loop start so that a loop back needs little decoding.
#include "sound/sound_converter.h"
#include "core/memory.h"
#include "core/text.h"
#include <string.h>

// Source bytes per conversion when the source block is smaller.
#define ACM_CHUNK_BYTES 2048
// The pre-roll stream stops this far before the loop start.
#define PREROLL_LEAD_BYTES 10240

int CloseAcmDecoder(SoundConverter *converter)
{
    AcmDecoderState *acm = &converter->State.Acm;
    if (acm->MainStream) acmStreamClose(acm->MainStream, 0);
    if (acm->PrerollStream) acmStreamClose(acm->PrerollStream, 0);
    TrackedFreeUnlocked(acm->SourceFormat);
    TrackedFreeUnlocked(acm->PrerollBlock);
    TrackedFreeUnlocked(acm->SourceData);
    FillBytes(acm, 0, sizeof(*acm));
    return 0;
}

static int OpenOneAcmStream(SoundConverter *converter, HACMSTREAM *stream)
{
    *stream = nullptr;
    MMRESULT r = acmStreamOpen(stream, nullptr, converter->State.Acm.SourceFormat,
                               &converter->OutputFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (r != 0) *stream = nullptr;
    return r == 0 ? 0 : -1;
}

// Suggests the PCM output for the source format, reads the data part into memory and opens both
// streams. On failure everything made so far is released.
static int StartAcmDecoding(SoundConverter *converter)
{
    AcmDecoderState *acm = &converter->State.Acm;
    WAVEFORMATEX out;
    FillBytes(&out, 0, sizeof(out));
    out.wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, acm->SourceFormat, &out, sizeof(WAVEFORMATEX),
                         ACM_FORMATSUGGESTF_WFORMATTAG) != 0 ||
        out.nChannels == 0 || out.nBlockAlign == 0 || out.nAvgBytesPerSec == 0) {
        CloseAcmDecoder(converter);
        return -1;
    }
    out.cbSize = 0;
    converter->OutputFormat = out;
    if (converter->DataSize <= 0) {
        CloseAcmDecoder(converter);
        return -1;
    }
    acm->SourceData = (unsigned char *)TrackedAllocUnlocked(converter->DataSize, "", 0);
    if (!acm->SourceData) {
        CloseAcmDecoder(converter);
        return -1;
    }
    SeekSource(&converter->Source, converter->DataOffset, 0);
    acm->SourceSize = ReadSourceBytes(&converter->Source, acm->SourceData, converter->DataSize);
    SeekSource(&converter->Source, converter->DataOffset, 0);
    int blockBytes = OneSecondBlock(&out);
    acm->PrerollBlock = (unsigned char *)TrackedAllocUnlocked(blockBytes, "", 0);
    if (acm->SourceSize <= 0 || !acm->PrerollBlock || OpenOneAcmStream(converter, &acm->MainStream) != 0 ||
        OpenOneAcmStream(converter, &acm->PrerollStream) != 0) {
        CloseAcmDecoder(converter);
        return -1;
    }
    // With block-aligned conversion a chunk smaller than one source block would convert nothing.
    acm->ChunkBytes = ACM_CHUNK_BYTES;
    if (acm->SourceFormat->nBlockAlign > ACM_CHUNK_BYTES) acm->ChunkBytes = acm->SourceFormat->nBlockAlign;
    acm->TotalFrames = -1;
    acm->OutputLimit = -1;
    converter->DecodeBufferSize = blockBytes;
    converter->Decoder = SoundDecoderAcm;
    return 0;
}

int OpenAcmWaveConverter(SoundConverter *converter)
{
    unsigned char *fmt;
    if (ParseWaveLayout(converter, &fmt) != 0) return -1;
    WAVEFORMATEX *wave = (WAVEFORMATEX *)fmt;
    int size = converter->FmtSize;
    if (size == 16 && wave->wFormatTag == WAVE_FORMAT_PCM) {
        wave->wBitsPerSample = (WORD)(wave->nBlockAlign / wave->nChannels * 8);
        wave->cbSize = 0;
    }
    // The extra bytes the format claims must be inside the chunk.
    if (size < 18) wave->cbSize = 0;
    else if (wave->cbSize > size - 18) wave->cbSize = (WORD)(size - 18);
    converter->State.Acm.SourceFormat = wave;
    return StartAcmDecoding(converter);
}

// Converts one chunk; the lengths used come back. 0, or -1 when the header cannot be prepared or
// the conversion fails.
static int ConvertAcmChunk(HACMSTREAM stream, unsigned char *source, int sourceBytes,
                           unsigned char *output, int outputBytes, DWORD flags, int *sourceUsed,
                           int *outputUsed)
{
    ACMSTREAMHEADER header;
    FillBytes(&header, 0, sizeof(header));
    header.cbStruct = sizeof(header);
    header.pbSrc = source;
    header.cbSrcLength = sourceBytes;
    header.pbDst = output;
    header.cbDstLength = outputBytes;
    *sourceUsed = 0;
    *outputUsed = 0;
    if (acmStreamPrepareHeader(stream, &header, 0) != 0) return -1;
    MMRESULT r = acmStreamConvert(stream, &header, flags);
    if (r == 0) {
        *sourceUsed = (int)header.cbSrcLengthUsed;
        *outputUsed = (int)header.cbDstLengthUsed;
        if (*sourceUsed > sourceBytes) *sourceUsed = sourceBytes;
        if (*outputUsed > outputBytes) *outputUsed = outputBytes;
    }
    acmStreamUnprepareHeader(stream, &header, 0);
    return r == 0 ? 0 : -1;
}

static DWORD ChunkFlags(int offset, int length, int total)
{
    return ACM_STREAMCONVERTF_BLOCKALIGN | (offset + length >= total ? ACM_STREAMCONVERTF_END : 0);
}

static int ReopenPrerollStream(SoundConverter *converter)
{
    AcmDecoderState *acm = &converter->State.Acm;
    if (acm->PrerollStream) acmStreamClose(acm->PrerollStream, 0);
    acm->PrerollBytes = 0;
    acm->PrerollOffset = 0;
    return OpenOneAcmStream(converter, &acm->PrerollStream);
}

// Converts chunks on the main stream into out (room bytes) until one gives output that is not
// trimmed away: its place in out and its length come back. 0, or -1 at the end of the data.
static int ConvertMainStream(SoundConverter *converter, unsigned char *out, int room, int *from, int *count)
{
    AcmDecoderState *acm = &converter->State.Acm;
    *from = *count = 0;
    // A codec may take source bytes without giving output yet (a frame split over two chunks);
    // only a chunk that takes nothing and gives nothing ends the data.
    for (;;) {
        if (acm->MainOffset >= acm->SourceSize) return -1;
        if (acm->OutputLimit >= 0 && acm->MainMade >= acm->TrimFront + acm->OutputLimit) return -1;
        int length = acm->SourceSize - acm->MainOffset;
        if (length > acm->ChunkBytes) length = acm->ChunkBytes;
        int used, made;
        if (ConvertAcmChunk(acm->MainStream, acm->SourceData + acm->MainOffset, length, out, room,
                            ChunkFlags(acm->MainOffset, length, acm->SourceSize), &used, &made) != 0)
            return -1;
        acm->MainOffset += used;
        long long begin = acm->MainMade;
        acm->MainMade += made;
        if (made > 0) {
            // Only the part between the trimmed front and the end of the real data is handed out.
            long long start = begin < acm->TrimFront ? acm->TrimFront - begin : 0;
            long long end = made;
            if (acm->OutputLimit >= 0 && begin + made > acm->TrimFront + acm->OutputLimit)
                end = acm->TrimFront + acm->OutputLimit - begin;
            if (end > start) {
                *from = (int)start;
                *count = (int)(end - start);
                return 0;
            }
            continue;
        }
        if (used == 0) {
            acm->MainOffset = acm->SourceSize;
            return -1;
        }
    }
}

// The loop start as raw output of an ACM stream, the trimmed front included.
static long long RawLoopStart(const SoundConverter *converter)
{
    return converter->LoopStart > 0 ? (long long)converter->LoopStart + converter->State.Acm.TrimFront : 0;
}

// One step of the pre-roll stream towards the loop start; -1 when its conversion fails.
static int AdvancePreroll(SoundConverter *converter)
{
    AcmDecoderState *acm = &converter->State.Acm;
    long long loop = RawLoopStart(converter);
    if (acm->PrerollBytes == loop) return 0;
    if (acm->PrerollBytes > loop) ReopenPrerollStream(converter);
    if (acm->PrerollStream && acm->PrerollBytes < loop - PREROLL_LEAD_BYTES && acm->PrerollOffset < acm->SourceSize) {
        int length = acm->SourceSize - acm->PrerollOffset;
        if (length > acm->ChunkBytes) length = acm->ChunkBytes;
        int room = converter->DecodeBufferSize;
        if (acm->PrerollBytes + room > loop) room = (int)(loop - acm->PrerollBytes);
        int used, made;
        if (ConvertAcmChunk(acm->PrerollStream, acm->SourceData + acm->PrerollOffset, length, acm->PrerollBlock,
                            room, ChunkFlags(acm->PrerollOffset, length, acm->SourceSize), &used, &made) != 0)
            return -1;
        acm->PrerollBytes += made;
        acm->PrerollOffset += used;
    }
    return 0;
}

int DecodeAcmBlock(SoundConverter *converter)
{
    int from, made;
    if (AdvancePreroll(converter) != 0 ||
        ConvertMainStream(converter, converter->DecodeBuffer, converter->DecodeBufferSize, &from, &made) != 0)
        return -1;
    converter->ReadOffset = from;
    converter->Available = made;
    return 0;
}

int DecodeAcmInto(SoundConverter *converter, unsigned char *out, int bytes)
{
    int from, made;
    if (bytes < converter->DecodeBufferSize || AdvancePreroll(converter) != 0 ||
        ConvertMainStream(converter, out, converter->DecodeBufferSize, &from, &made) != 0)
        return 0;
    if (from > 0) memmove(out, out + from, made);
    return made;
}

int SeekAcmConverter(SoundConverter *converter, int frame)
{
    AcmDecoderState *acm = &converter->State.Acm;
    // Before the first frame there is nothing: a negative frame is the start.
    if (frame < 0) frame = 0;
    long long target = (long long)frame * converter->OutputFormat.nBlockAlign;
    long long position = converter->Position;
    if (target < position) {
        // Where the pre-roll stream stands, in output bytes after the trimmed front.
        long long preroll = acm->PrerollBytes - acm->TrimFront;
        if (preroll < 0) preroll = 0;
        if (target >= preroll && acm->PrerollStream) {
            HACMSTREAM old = acm->MainStream;
            acm->MainStream = acm->PrerollStream;
            acm->PrerollStream = nullptr;
            if (old) acmStreamClose(old, 0);
            acm->MainOffset = acm->PrerollOffset;
            acm->MainMade = acm->PrerollBytes;
            converter->Position = (int)preroll;
            ReopenPrerollStream(converter);
        } else {
            if (acm->MainStream) acmStreamClose(acm->MainStream, 0);
            OpenOneAcmStream(converter, &acm->MainStream);
            SeekSource(&converter->Source, converter->DataOffset, 0);
            acm->MainOffset = 0;
            acm->MainMade = 0;
            converter->Position = 0;
        }
        converter->Available = 0;
        converter->ReadOffset = 0;
        position = converter->Position;
    }
    while (position + converter->Available < target) {
        converter->Position += converter->Available;
        position = converter->Position;
        converter->Available = 0;
        converter->ReadOffset = 0;
        if (!acm->MainStream || DecodeAcmBlock(converter) != 0) {
            converter->Available = 0;
            converter->End = 1;
            return 0;
        }
    }
    int skip = (int)(target - position);
    converter->ReadOffset += skip;
    converter->Available -= skip;
    converter->Position = (int)target;
    return 0;
}

// ------------------------------------------------------------------------------------ MP3

// kbit/s by [MPEG-2][layer - 1][index]; index 0 (free format) and 15 are refused before lookup.
static const short Mp3BitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
static const int Mp3SampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

int ParseMp3FrameHeader(const unsigned char header[4], Mp3FrameInfo *info)
{
    if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) return -2;
    int mpeg1 = (header[1] >> 3) & 1;
    int layerBits = (header[1] >> 1) & 3;
    if (layerBits == 0) return -1;
    int layer = 4 - layerBits;
    int rateIndex = header[2] >> 4;
    // Free format (index 0) has no frame length the scan could step by.
    if (rateIndex == 0 || rateIndex == 15) return -1;
    int sampleIndex = (header[2] >> 2) & 3;
    if (sampleIndex == 3) return -1;
    int bitRate = Mp3BitRates[mpeg1 ? 0 : 1][layer - 1][rateIndex];
    int sampleRate = Mp3SampleRates[mpeg1 ? 0 : 1][sampleIndex];
    int padding = (header[2] >> 1) & 1;
    info->Mpeg1 = mpeg1;
    info->Layer = layer;
    info->BitRate = bitRate;
    info->SampleRate = sampleRate;
    info->Padding = padding;
    info->Channels = (header[3] & 0xC0) == 0xC0 ? 1 : 2;
    if (layer == 1) {
        info->FrameLength = (12000 * bitRate / sampleRate + padding) * 4;
        info->Samples = 384;
    } else if (layer == 2 || mpeg1) {
        info->FrameLength = 144000 * bitRate / sampleRate + padding;
        info->Samples = 1152;
    } else {
        info->FrameLength = 72000 * bitRate / sampleRate + padding;
        info->Samples = 576;
    }
    if (info->FrameLength <= 1) return -1;
    return 0;
}

// The byte after an ID3v2 tag (its footer included), or 0 without a tag.
static long long Id3TagEnd(const StreamSource *source)
{
    unsigned char head[10];
    if (ReadSourceBytes(source, head, 10) != 10 || BytesDiffer(head, "ID3", 3)) return 0;
    long long skip = (((long long)head[6] * 128 + head[7]) * 128 + head[8]) * 128 + head[9] + 10;
    if (head[3] == 4 && (head[5] & 0x10)) skip += 10;
    return skip;
}

// Reads bytes from the current position until a sync word; the header's offset comes back in
// *at and its four bytes in header. -1 when the source runs out.
static int FindMp3Sync(const StreamSource *source, unsigned char header[4], long long *at)
{
    unsigned char b;
    for (;;) {
        if (ReadSourceBytes(source, &b, 1) != 1) return -1;
        if (b != 0xFF) continue;
        unsigned char second;
        if (ReadSourceBytes(source, &second, 1) != 1) return -1;
        if ((second & 0xF0) != 0xF0) continue;
        header[0] = b;
        header[1] = second;
        if (ReadSourceBytes(source, header + 2, 2) != 2) return -1;
        *at = TellSource(source) - 4;
        return 0;
    }
}

// The decoder's own delay in samples (the synthesis filter bank), which encoders count on.
#define MP3_DECODER_DELAY 529

struct Mp3EncoderTag {
    int HasLame;   // 1 when a LAME tag gave the delay and padding
    int Delay;     // samples the encoder added in front
    int Padding;   // samples it added behind
};

static unsigned int BigEndian32(const unsigned char *p)
{
    return ((unsigned int)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Reads the Xing or Info header in the frame at the given offset and the LAME tag behind it:
// 0 when the frame is such a header frame (the tag fields filled when present), -1 when it is
// an ordinary audio frame.
static int ReadMp3EncoderTag(const StreamSource *source, long long at, const Mp3FrameInfo *info,
                             Mp3EncoderTag *tag)
{
    tag->HasLame = tag->Delay = tag->Padding = 0;
    if (info->Layer != 3) return -1;
    unsigned char frame[2048];
    int length = info->FrameLength < (int)sizeof(frame) ? info->FrameLength : (int)sizeof(frame);
    SeekSource(source, (int)at, 0);
    if (ReadSourceBytes(source, frame, length) != length) return -1;
    // The header sits behind the side information (and the CRC when the frame has one).
    int sideInfo = info->Mpeg1 ? (info->Channels == 1 ? 17 : 32) : (info->Channels == 1 ? 9 : 17);
    int x = 4 + ((frame[1] & 1) ? 0 : 2) + sideInfo;
    if (x + 8 > length || (BytesDiffer(frame + x, "Xing", 4) && BytesDiffer(frame + x, "Info", 4))) return -1;
    unsigned int flags = BigEndian32(frame + x + 4);
    int lame = x + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    if (lame + 24 <= length && (!BytesDiffer(frame + lame, "LAME", 4) || !BytesDiffer(frame + lame, "Lavc", 4) ||
                                !BytesDiffer(frame + lame, "Lavf", 4))) {
        tag->HasLame = 1;
        tag->Delay = (frame[lame + 21] << 4) | (frame[lame + 22] >> 4);
        tag->Padding = ((frame[lame + 22] & 0x0F) << 8) | frame[lame + 23];
    }
    return 0;
}

int OpenMp3Converter(SoundConverter *converter)
{
    const StreamSource *source = &converter->Source;
    int size = MeasureSource(source);
    if (size <= 0) return -1;
    long long skip = Id3TagEnd(source);
    long long tail = size;
    if (size > 128) {
        unsigned char tag[3];
        SeekSource(source, size - 128, 0);
        tail = ReadSourceBytes(source, tag, 3) == 3 && !BytesDiffer(tag, "TAG", 3) ? 128 : 0;
    }
    long long limit = (long long)size - tail;
    if (skip >= size) return -1;
    SeekSource(source, (int)skip, 0);
    long long first = -1, end = 0, frames = 0;
    Mp3FrameInfo info, firstInfo;
    unsigned char header[4];
    long long at;
    while (FindMp3Sync(source, header, &at) == 0) {
        if (ParseMp3FrameHeader(header, &info) != 0) return -1;
        if (first < 0) {
            first = at;
            firstInfo = info;
        }
        frames += info.Samples;
        end = at + info.FrameLength;
        if (end >= limit || end >= size) break;
        SeekSource(source, (int)end, 0);
    }
    if (first < 0) return -1;
    if (end > size) end = size;
    // An encoder's Xing or Info frame in front holds no audio: it is skipped, and the encoder
    // delay and padding of a LAME tag inside it are trimmed from the output.
    Mp3EncoderTag tag;
    if (ReadMp3EncoderTag(source, first, &firstInfo, &tag) == 0 && first + firstInfo.FrameLength < end) {
        first += firstInfo.FrameLength;
        frames -= firstInfo.Samples;
        unsigned char next[4];
        SeekSource(source, (int)first, 0);
        if (ReadSourceBytes(source, next, 4) != 4 || ParseMp3FrameHeader(next, &firstInfo) != 0) return -1;
    } else {
        tag.HasLame = 0;
    }
    MPEGLAYER3WAVEFORMAT *mp3 = (MPEGLAYER3WAVEFORMAT *)TrackedCallocUnlocked(sizeof(MPEGLAYER3WAVEFORMAT), "", 0);
    if (!mp3) return -1;
    mp3->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3->wfx.nChannels = (WORD)firstInfo.Channels;
    mp3->wfx.nSamplesPerSec = firstInfo.SampleRate;
    mp3->wfx.nAvgBytesPerSec = firstInfo.BitRate * 1000 / 8;
    mp3->wfx.nBlockAlign = 1;
    mp3->wfx.wBitsPerSample = 0;
    mp3->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3->wID = MPEGLAYER3_ID_MPEG;
    mp3->fdwFlags = firstInfo.Padding;
    mp3->nBlockSize = (WORD)firstInfo.FrameLength;
    mp3->nFramesPerBlock = 1;
    mp3->nCodecDelay = 700;
    converter->State.Acm.SourceFormat = &mp3->wfx;
    converter->DataOffset = (int)first;
    converter->DataSize = (int)(end - first);
    if (StartAcmDecoding(converter) != 0) return -1;
    AcmDecoderState *acm = &converter->State.Acm;
    acm->TotalFrames = frames;
    // The decoder's own delay pushes the last samples out of its output: an encoder that pads
    // the end by less than that (or not at all) leaves fewer samples than it declared.
    long long real = frames - tag.Delay - (tag.Padding > MP3_DECODER_DELAY ? tag.Padding : MP3_DECODER_DELAY);
    if (tag.HasLame && real > 0) {
        int align = converter->OutputFormat.nBlockAlign;
        acm->TrimFront = (tag.Delay + MP3_DECODER_DELAY) * align;
        acm->OutputLimit = real * align;
        acm->TotalFrames = real;
    }
    return 0;
}
