// The Ogg Vorbis decoder: vorbisfile reading the converter's StreamSource through callbacks.
#include "sound/sound_converter.h"
#include "core/memory.h"
#include "core/text.h"

// Negative ov_read results (a hole or a damaged page) read on this many times, then end the data.
#define OGG_READ_RETRIES 16
#define OGG_BLOCK_BYTES 4096

static size_t OggStreamRead(void *buffer, size_t size, size_t count, void *data)
{
    StreamSource *source = (StreamSource *)data;
    if (!source) return (size_t)-1;
    int got = source->Ops.Read(buffer, (int)size, (int)count, source->Handle);
    return got < 0 ? 0 : (size_t)got;
}

static int OggStreamSeek(void *data, ogg_int64_t offset, int whence)
{
    StreamSource *source = (StreamSource *)data;
    if (!source) return -1;
    return source->Ops.Seek(source->Handle, (int)offset, whence);
}

// The source belongs to the converter's owner: nothing is closed here.
static int OggStreamClose(void *data)
{
    return data ? 0 : -1;
}

static long OggStreamTell(void *data)
{
    StreamSource *source = (StreamSource *)data;
    if (!source) return -1;
    return source->Ops.Tell(source->Handle);
}

// ------------------------------------------------------------------ the stream's real length

// The length vorbisfile reports is the granule position of the last page, which a damaged or
// hostile file can set to anything. The last page can add at most half a long block per packet
// it completes to the granule of the page before; a claim beyond that is not believed, and the
// frames are counted by decoding from the page before to the end.
#define OGG_TAIL_BYTES (3 * 65536)
#define OGG_PAGE_HEADER 27

struct OggTailPage {
    long long Granule;
    int Serial;
    int Packets;   // packets that end on the page
};

static unsigned int Little32(const unsigned char *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
}

// Length of a well-formed page header and body at p (at most left bytes), 0 when none is there.
static int OggPageLength(const unsigned char *p, int left)
{
    if (left < OGG_PAGE_HEADER || p[0] != 'O' || p[1] != 'g' || p[2] != 'g' || p[3] != 'S' || p[4] != 0) return 0;
    int segments = p[26];
    if (left < OGG_PAGE_HEADER + segments) return 0;
    int length = OGG_PAGE_HEADER + segments;
    for (int i = 0; i < segments; ++i) length += p[OGG_PAGE_HEADER + i];
    return length <= left ? length : 0;
}

// The last page of the tail and the last page before it that carries a granule position, of
// the same stream: 0 when found (previous->Granule -1 when no such page lies in the tail).
static int FindLastOggPages(const unsigned char *tail, int size, OggTailPage *last, OggTailPage *previous)
{
    // The first place from which whole pages run to the end of the tail.
    int start = -1;
    for (int at = 0; at + OGG_PAGE_HEADER <= size && start < 0; ++at) {
        int walk = at, length;
        while ((length = OggPageLength(tail + walk, size - walk)) > 0) walk += length;
        if (walk == size && walk > at) start = at;
    }
    if (start < 0) return -1;
    OggTailPage pages[2] = {{-1, 0, 0}, {-1, 0, 0}};
    int count = 0;
    for (int at = start, length; (length = OggPageLength(tail + at, size - at)) > 0; at += length) {
        OggTailPage page;
        page.Granule = (long long)((unsigned long long)Little32(tail + at + 6) |
                                   ((unsigned long long)Little32(tail + at + 10) << 32));
        page.Serial = (int)Little32(tail + at + 14);
        page.Packets = 0;
        for (int i = 0; i < tail[at + 26]; ++i)
            if (tail[at + OGG_PAGE_HEADER + i] < 255) ++page.Packets;
        if (count > 0 && pages[1].Granule != -1) pages[0] = pages[1];
        pages[1] = page;
        ++count;
    }
    *last = pages[1];
    *previous = pages[0].Serial == pages[1].Serial ? pages[0] : OggTailPage{-1, 0, 0};
    return 0;
}

static int OpenOggFile(SoundConverter *converter)
{
    ov_callbacks callbacks = {OggStreamRead, OggStreamSeek, OggStreamClose, OggStreamTell};
    if (ov_open_callbacks(&converter->Source, &converter->State.Ogg.File, nullptr, 0, callbacks) != 0) return -1;
    converter->State.Ogg.Open = 1;
    return 0;
}

// Puts the stream at an output frame. vorbisfile seeks by the granule positions and refuses a
// frame past the length they claim, and after a raw seek it may find no granule to go on from: a
// file whose granules claim nothing, or less than it holds, is opened again from its start and
// the frames before the place are decoded and dropped.
static void SeekOggFrame(SoundConverter *converter, long long frame)
{
    OggDecoderState *ogg = &converter->State.Ogg;
    if (!ogg->Open) return;
    if (frame < 0) frame = 0;
    if (ov_pcm_seek(&ogg->File, frame) == 0) return;
    ov_clear(&ogg->File);
    ogg->Open = 0;
    SeekSource(&converter->Source, 0, 0);
    if (OpenOggFile(converter) != 0) return;
    char block[OGG_BLOCK_BYTES];
    long long skip = frame * converter->OutputFormat.nBlockAlign;
    int bitstream = 0, failures = 0;
    while (skip > 0) {
        int want = skip < (long long)sizeof(block) ? (int)skip : (int)sizeof(block);
        long got = ov_read(&ogg->File, block, want, 0, ogg->WordSize, ogg->WordSize != 1, &bitstream);
        if (got == 0) break;
        if (got < 0) {
            if (++failures >= OGG_READ_RETRIES) break;
            continue;
        }
        skip -= got;
    }
}

// Frames decoded from output frame `from` to the end, plus from; the stream is left at frame 0.
static long long CountOggFramesFrom(SoundConverter *converter, int channels, long long from)
{
    OggVorbis_File *file = &converter->State.Ogg.File;
    if (from < 0 || ov_pcm_seek(file, from) != 0) {
        from = 0;
        SeekOggFrame(converter, 0);
        if (!converter->State.Ogg.Open) return 0;
    }
    char block[4096];
    long long bytes = 0;
    int bitstream = 0, failures = 0;
    for (;;) {
        long got = ov_read(file, block, sizeof(block), 0, 2, 1, &bitstream);
        if (got == 0) break;
        if (got < 0) {
            if (++failures >= OGG_READ_RETRIES) break;
            continue;
        }
        bytes += got;
    }
    SeekOggFrame(converter, 0);
    return from + bytes / (2 * channels);
}

static long long CheckedOggFrames(SoundConverter *converter, vorbis_info *info)
{
    OggVorbis_File *file = &converter->State.Ogg.File;
    long long claimed = ov_pcm_total(file, -1);
    if (ov_streams(file) != 1) return claimed;
    // A claim of nothing or less (a last granule of 0, or granules that run backwards) says
    // nothing of what the stream holds: every frame is counted.
    if (claimed <= 0) return CountOggFramesFrom(converter, info->channels, 0);
    // vorbisfile reads on from where it left the source: the source is put back there.
    const StreamSource *source = &converter->Source;
    int saved = TellSource(source);
    int size = MeasureSource(source);
    int from = size > OGG_TAIL_BYTES ? size - OGG_TAIL_BYTES : 0;
    unsigned char *tail = size > 0 ? (unsigned char *)TrackedAllocUnlocked(size - from, "", 0) : nullptr;
    int found = -1;
    OggTailPage last, previous;
    if (tail) {
        SeekSource(source, from, 0);
        int got = ReadSourceBytes(source, tail, size - from);
        if (got == size - from) found = FindLastOggPages(tail, got, &last, &previous);
        TrackedFreeUnlocked(tail);
    }
    SeekSource(source, saved, 0);
    if (found != 0) return claimed;
    long long most = (long long)last.Packets * (vorbis_info_blocksize(info, 1) / 2);
    if (previous.Granule >= 0 && last.Granule >= previous.Granule && last.Granule - previous.Granule <= most)
        return claimed;
    // The output frame at which the page before ends: granules count from the stream's start.
    long long begin = last.Granule - claimed;
    long long start = previous.Granule >= 0 ? previous.Granule - begin : 0;
    return CountOggFramesFrom(converter, info->channels, start);
}

int OpenOggDecoder(SoundConverter *converter)
{
    OggDecoderState *ogg = &converter->State.Ogg;
    if (OpenOggFile(converter) != 0) return -1;
    vorbis_info *info = ov_info(&ogg->File, -1);
    if (!info || info->channels <= 0 || info->rate <= 0) {
        CloseOggDecoder(converter);
        return -1;
    }
    ogg->WordSize = OggWordSize;
    WAVEFORMATEX *out = &converter->OutputFormat;
    FillBytes(out, 0, sizeof(*out));
    out->wFormatTag = WAVE_FORMAT_PCM;
    out->nChannels = (WORD)info->channels;
    out->nSamplesPerSec = (DWORD)info->rate;
    out->nBlockAlign = (WORD)(info->channels * ogg->WordSize);
    out->nAvgBytesPerSec = out->nBlockAlign * out->nSamplesPerSec;
    out->wBitsPerSample = (WORD)(ogg->WordSize * 8);
    converter->DecodeBufferSize = OGG_BLOCK_BYTES;
    converter->Decoder = SoundDecoderOgg;
    ogg->TotalFrames = CheckedOggFrames(converter, info);
    return 0;
}

int DecodeOggInto(SoundConverter *converter, unsigned char *out, int bytes)
{
    OggDecoderState *ogg = &converter->State.Ogg;
    if (!ogg->Open) return 0;
    int bitstream = 0;
    for (int attempt = 0; attempt < OGG_READ_RETRIES; ++attempt) {
        long got = ov_read(&ogg->File, (char *)out, bytes, 0, ogg->WordSize, ogg->WordSize != 1, &bitstream);
        if (got == 0) return 0;
        if (got > 0) return (int)got;
    }
    return 0;
}

int DecodeOggBlock(SoundConverter *converter)
{
    int got = DecodeOggInto(converter, converter->DecodeBuffer, converter->DecodeBufferSize);
    if (got <= 0) return -1;
    converter->Available = got;
    return 0;
}

int SeekOggSample(SoundConverter *converter, int frame)
{
    SeekOggFrame(converter, frame);
    converter->Available = 0;
    converter->ReadOffset = 0;
    converter->Position = (int)((long long)frame * converter->OutputFormat.nBlockAlign);
    return 0;
}

int GetOggPcmBytes(SoundConverter *converter)
{
    OggDecoderState *ogg = &converter->State.Ogg;
    long long frames = ogg->TotalFrames;
    if (frames <= 0) return 0;
    long long bytes = frames * converter->OutputFormat.nBlockAlign;
    return bytes > 0x7FFFFFFF ? 0 : (int)bytes;
}

int CloseOggDecoder(SoundConverter *converter)
{
    OggDecoderState *ogg = &converter->State.Ogg;
    if (ogg->Open) ov_clear(&ogg->File);
    ogg->Open = 0;
    return 0;
}
