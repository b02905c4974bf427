// The Ogg Vorbis decoder: vorbisfile reading the converter's StreamSource through callbacks.
#include "sound/sound_converter.h"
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

int OpenOggDecoder(SoundConverter *converter)
{
    OggDecoderState *ogg = &converter->State.Ogg;
    ov_callbacks callbacks = {OggStreamRead, OggStreamSeek, OggStreamClose, OggStreamTell};
    if (ov_open_callbacks(&converter->Source, &ogg->File, nullptr, 0, callbacks) != 0) return -1;
    ogg->Open = 1;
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
    return 0;
}

int DecodeOggInto(SoundConverter *converter, unsigned char *out, int bytes)
{
    OggDecoderState *ogg = &converter->State.Ogg;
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
    ov_pcm_seek(&converter->State.Ogg.File, frame < 0 ? 0 : frame);
    converter->Available = 0;
    converter->ReadOffset = 0;
    converter->Position = (int)((long long)frame * converter->OutputFormat.nBlockAlign);
    return 0;
}

int GetOggPcmBytes(SoundConverter *converter)
{
    OggDecoderState *ogg = &converter->State.Ogg;
    ogg_int64_t frames = ov_pcm_total(&ogg->File, -1);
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
