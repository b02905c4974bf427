// Whole-file decodes of 60 seconds of 44.1 kHz stereo through the sound converter, Ogg Vorbis
// and MP3, in MB/s of PCM produced, beside a bare ov_read loop over the same Ogg file (so the
// converter's own cost can be read off as the difference).
#include <benchmark/benchmark.h>
#include "sound/sound_converter.h"
#include "file/memory_stream.h"
#include "core/memory.h"
#include "../tests/sound/support/sound_media.h"
#include <string.h>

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
        m.Mp3 = SilentMp3(44100 * Seconds / 1152);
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

void BM_BareOvReadOgg(benchmark::State &state)
{
    const Bytes &file = GetMedia().Ogg;
    long long produced = 0;
    static char buffer[4096];
    for (auto _ : state) {
        MemoryFile memory = {&file, 0};
        OggVorbis_File vf;
        ov_callbacks callbacks = {MemoryRead, MemorySeek, nullptr, MemoryTell};
        if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("vorbisfile refused the file");
            break;
        }
        int bitstream;
        long got;
        while ((got = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &bitstream)) != 0)
            if (got > 0) produced += got;
        ov_clear(&vf);
    }
    state.SetBytesProcessed(produced);
}

}  // namespace

BENCHMARK(BM_ConverterOggWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOvReadOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterMp3Whole)->Unit(benchmark::kMillisecond);
