// Whole-file decodes of 60 seconds of 44.1 kHz stereo through the sound converter, Ogg Vorbis
// and MP3, in MB/s of PCM produced, beside the same codecs called directly on the same files: a
// bare ov_read loop for the Ogg file and a bare Audio Compression Manager stream for the MP3 (so
// the converter's own cost can be read off as the ratio). The MP3 is a tone encoded by the
// installed lame; without lame it is silent frames.
#include <benchmark/benchmark.h>
#include "sound/sound_converter.h"
#include "file/memory_stream.h"
#include "core/memory.h"
#include "../tests/sound/support/sound_media.h"
#include <string.h>
#include <vector>

namespace {

const int Seconds = 60;

struct Media {
    Bytes Ogg;
    Bytes Mp3;
};

const Media &GetMedia()
{
    static Media media = [] {
        Media m;
        m.Ogg = EncodeOgg(SinePcm16(44100 * Seconds, 2, 44100, 523.25), 2, 44100);
        m.Mp3 = EncodeMp3WithLame(SinePcm16(44100 * Seconds, 2, 44100, 523.25), 2, 44100);
        if (m.Mp3.empty()) m.Mp3 = SilentMp3(44100 * Seconds / 1152);
        return m;
    }();
    return media;
}

void DecodeWhole(benchmark::State &state, const Bytes &file)
{
    FillStreamOpsTables();
    long long produced = 0;
    for (auto _ : state) {
        MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(file.data(), (int)file.size());
        StreamSource source = {MemoryStreamOps, (StreamHandle)stream};
        SoundConverter converter;
        if (OpenSoundConverter(&source, &converter) != 0) {
            state.SkipWithError("the converter refused the file");
            CloseMemoryStreamUnlocked(stream);
            break;
        }
        WAVEFORMATEX format;
        void *pcm = nullptr;
        int size = 0;
        if (DecodeWholeSound(&converter, &format, &pcm, &size) == 0) {
            produced += size;
            TrackedFreeUnlocked(pcm);
        }
        CloseSoundConverter(&converter);
        CloseMemoryStreamUnlocked(stream);
    }
    state.SetBytesProcessed(produced);
}

void BM_ConverterOggWhole(benchmark::State &state) { DecodeWhole(state, GetMedia().Ogg); }
void BM_ConverterMp3Whole(benchmark::State &state) { DecodeWhole(state, GetMedia().Mp3); }

struct MemoryFile {
    const Bytes *Data;
    size_t Position;
};

size_t MemoryRead(void *buffer, size_t size, size_t count, void *source)
{
    MemoryFile *f = (MemoryFile *)source;
    size_t want = size * count, left = f->Data->size() - f->Position;
    if (want > left) want = left;
    memcpy(buffer, f->Data->data() + f->Position, want);
    f->Position += want;
    return size ? want / size : 0;
}

int MemorySeek(void *source, ogg_int64_t offset, int whence)
{
    MemoryFile *f = (MemoryFile *)source;
    long long base = whence == SEEK_CUR ? (long long)f->Position : whence == SEEK_END ? (long long)f->Data->size() : 0;
    long long target = base + offset;
    if (target < 0 || target > (long long)f->Data->size()) return -1;
    f->Position = (size_t)target;
    return 0;
}

long MemoryTell(void *source) { return (long)((MemoryFile *)source)->Position; }

// Opens the decoder on a file in memory; on refusal the benchmark is skipped with an error.
bool OpenOggInMemory(benchmark::State &state, MemoryFile *memory, OggVorbis_File *vf)
{
    ov_callbacks callbacks = {MemoryRead, MemorySeek, nullptr, MemoryTell};
    if (ov_open_callbacks(memory, vf, nullptr, 0, callbacks) == 0) return true;
    state.SkipWithError("vorbisfile refused the file");
    return false;
}

// The bare decoder, writing its output either into one small buffer (the decoder alone) or into
// a block of the decoded size allocated for each decode, as a whole decode must: the second shows
// what producing that much new memory costs on the platform.
void BareOvRead(benchmark::State &state, bool intoBlock)
{
    const Bytes &file = GetMedia().Ogg;
    long long produced = 0;
    static char buffer[4096];
    for (auto _ : state) {
        MemoryFile memory = {&file, 0};
        OggVorbis_File vf;
        if (!OpenOggInMemory(state, &memory, &vf)) break;
        size_t size = intoBlock ? (size_t)ov_pcm_total(&vf, -1) * vf.vi->channels * 2 : 0;
        char *block = intoBlock ? (char *)HeapAlloc(GetProcessHeap(), 0, size) : nullptr;
        size_t at = 0;
        int bitstream;
        long got;
        while ((got = ov_read(&vf, block ? block + at : buffer, block ? (int)(size - at) : (int)sizeof(buffer), 0, 2, 1,
                              &bitstream)) != 0) {
            if (got < 0) continue;
            produced += got;
            if (block) at += got;
            if (block && at >= size) break;
        }
        if (block) HeapFree(GetProcessHeap(), 0, block);
        ov_clear(&vf);
    }
    state.SetBytesProcessed(produced);
}

void BM_BareOvReadOgg(benchmark::State &state) { BareOvRead(state, false); }
void BM_BareOvReadOggIntoBlock(benchmark::State &state) { BareOvRead(state, true); }

// No decoding at all: a fresh block of the Ogg file's decoded size is allocated, written once
// from start to end and freed. This is the platform's floor for producing that much new memory;
// a whole decode costs about the bare decoder plus this.
void BM_FreshBlockFill(benchmark::State &state)
{
    const Bytes &file = GetMedia().Ogg;
    MemoryFile memory = {&file, 0};
    OggVorbis_File vf;
    if (!OpenOggInMemory(state, &memory, &vf)) return;
    size_t size = (size_t)ov_pcm_total(&vf, -1) * vf.vi->channels * 2;
    ov_clear(&vf);
    long long produced = 0;
    for (auto _ : state) {
        char *block = (char *)HeapAlloc(GetProcessHeap(), 0, size);
        if (!block) {
            state.SkipWithError("no block");
            break;
        }
        memset(block, 0x5A, size);
        benchmark::DoNotOptimize(block[size - 1]);
        HeapFree(GetProcessHeap(), 0, block);
        produced += (long long)size;
    }
    state.SetBytesProcessed(produced);
}

// The MP3's frames handed straight to an ACM stream in the chunks the converter uses, into a
// block of the decoded size allocated for each decode (as the converter's whole decode does): the
// codec's own cost with the memory every whole decode needs.
void BM_BareAcmMp3(benchmark::State &state)
{
    const Bytes &file = GetMedia().Mp3;
    FillStreamOpsTables();
    // The converter's scan finds the frames and the format; only the decoding is timed.
    MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(file.data(), (int)file.size());
    StreamSource source = {MemoryStreamOps, (StreamHandle)stream};
    SoundConverter scan;
    if (OpenSoundConverter(&source, &scan) != 0) {
        state.SkipWithError("the converter refused the file");
        CloseMemoryStreamUnlocked(stream);
        return;
    }
    const unsigned char *data = file.data() + scan.DataOffset;
    int dataSize = scan.DataSize;
    WAVEFORMATEX *format = scan.State.Acm.SourceFormat;
    WAVEFORMATEX output = scan.OutputFormat;
    size_t outSize = (size_t)GetSoundConverterPcmSize(&scan) + 2 * output.nAvgBytesPerSec;
    long long produced = 0;
    for (auto _ : state) {
        unsigned char *out = (unsigned char *)HeapAlloc(GetProcessHeap(), 0, outSize);
        HACMSTREAM acm = nullptr;
        if (acmStreamOpen(&acm, nullptr, format, &output, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
            state.SkipWithError("no ACM stream");
            HeapFree(GetProcessHeap(), 0, out);
            break;
        }
        int offset = 0;
        size_t made = 0;
        while (offset < dataSize && made + output.nAvgBytesPerSec <= outSize) {
            ACMSTREAMHEADER header = {};
            header.cbStruct = sizeof(header);
            header.pbSrc = (unsigned char *)data + offset;
            header.cbSrcLength = dataSize - offset < 2048 ? dataSize - offset : 2048;
            header.pbDst = out + made;
            header.cbDstLength = output.nAvgBytesPerSec;
            acmStreamPrepareHeader(acm, &header, 0);
            acmStreamConvert(acm, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
            acmStreamUnprepareHeader(acm, &header, 0);
            if (header.cbSrcLengthUsed == 0 && header.cbDstLengthUsed == 0) break;
            offset += header.cbSrcLengthUsed;
            made += header.cbDstLengthUsed;
        }
        produced += made;
        acmStreamClose(acm, 0);
        HeapFree(GetProcessHeap(), 0, out);
    }
    CloseSoundConverter(&scan);
    CloseMemoryStreamUnlocked(stream);
    state.SetBytesProcessed(produced);
}

}  // namespace

BENCHMARK(BM_ConverterOggWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOvReadOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOvReadOggIntoBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshBlockFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterMp3Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareAcmMp3)->Unit(benchmark::kMillisecond);
