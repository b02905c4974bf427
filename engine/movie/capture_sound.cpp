// The capture sound mixer: in the sound capture mode every sound buffer is memory that only this
// mixer advances, once per capture step, into a 16-bit stereo 44,100 Hz WAV file.
#include "movie/capture.h"
#include "sound/sound_record.h"
#include "core/log.h"
#include "core/memory.h"

#include <string.h>
#include <stdio.h>

SoundCaptureState SoundCapture = {0, INVALID_HANDLE_VALUE, 0, 0, "", ""};

// A 22,050 Hz buffer's step phase is its position's parity (an even position starts with a plain
// step), except after a mix that ended between the two steps of a source frame: an odd frame
// count per step would otherwise drop or repeat half a frame each time. Those buffers are kept
// here with the position the mix left and the phase to go on with.
struct HalfStepCarry {
    const SoundBufferEntry *Entry;
    int Position;
    int Phase;
};
#define MAX_HALF_STEP_CARRIES 256
static HalfStepCarry HalfStepCarries[MAX_HALF_STEP_CARRIES];

static void PutLe32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static void PutLe16(unsigned char *p, int v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void BuildCaptureWavHeader(unsigned char *h, int frames)
{
    uint32_t data = 4u * (uint32_t)frames;
    memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 38 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 18);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, 2);
    PutLe32(h + 24, CAPTURE_SOUND_RATE);
    PutLe32(h + 28, CAPTURE_SOUND_RATE * 4);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    PutLe16(h + 36, 0);
    memcpy(h + 38, "data", 4);
    PutLe32(h + 42, data);
}

static int WriteAll(HANDLE file, const void *data, DWORD bytes)
{
    DWORD done = 0;
    return WriteFile(file, data, bytes, &done, nullptr) && done == bytes ? 0 : -1;
}

// Closes the open file and deletes its work copy: what a failed write leaves.
static void DropSoundCaptureFile()
{
    CloseHandle(SoundCapture.File);
    DeleteFileA(SoundCapture.WorkName);
    SoundCapture.File = INVALID_HANDLE_VALUE;
    SoundCapture.Open = 0;
    SoundCapture.Failed = 1;
}

int OpenSoundCaptureFile(const char *name)
{
    if (!SoundDevice.SoftwareBuffers || SoundCapture.Open) return -1;
    size_t length = strlen(name);
    if (length >= sizeof(SoundCapture.FinalName)) return WriteLog("サウンドキャプチャ保存用のファイルが開けませんでした。\n");
    memcpy(SoundCapture.FinalName, name, length + 1);
    snprintf(SoundCapture.WorkName, sizeof(SoundCapture.WorkName), "%s.part", name);
    HANDLE file = CreateFileA(SoundCapture.WorkName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return WriteLog("サウンドキャプチャ保存用のファイルが開けませんでした。\n");
    unsigned char zeros[CAPTURE_SOUND_HEADER_BYTES] = {0};
    memset(HalfStepCarries, 0, sizeof(HalfStepCarries));
    SoundCapture.File = file;
    SoundCapture.Open = 1;
    SoundCapture.FramesWritten = 0;
    SoundCapture.Failed = 0;
    if (WriteAll(file, zeros, sizeof(zeros)) != 0) {
        DropSoundCaptureFile();
        return WriteLog("サウンドキャプチャ保存用のファイルが開けませんでした。\n");
    }
    return 0;
}

int CloseSoundCaptureFile()
{
    if (!SoundCapture.Open) return -1;
    unsigned char header[CAPTURE_SOUND_HEADER_BYTES];
    BuildCaptureWavHeader(header, SoundCapture.FramesWritten);
    if (SetFilePointer(SoundCapture.File, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        WriteAll(SoundCapture.File, header, sizeof(header)) != 0) {
        DropSoundCaptureFile();
        return -1;
    }
    CloseHandle(SoundCapture.File);
    SoundCapture.File = INVALID_HANDLE_VALUE;
    SoundCapture.Open = 0;
    if (!MoveFileExA(SoundCapture.WorkName, SoundCapture.FinalName, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(SoundCapture.WorkName);
        SoundCapture.Failed = 1;
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------------ mixing one buffer

struct MixFrame {
    int Left;
    int Right;
};

static int Clamp16(int v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

static int ReadSample(const unsigned char *p, int bits)
{
    if (bits == 8) return p[0] * 257 - 32768;
    return (short)(p[0] | (p[1] << 8));
}

static MixFrame ReadFrame(const SoundBufferEntry *entry, int position)
{
    const unsigned char *p = entry->SoftwareData + (size_t)position * entry->Format.nBlockAlign;
    int bits = entry->Format.wBitsPerSample;
    MixFrame f;
    f.Left = ReadSample(p, bits);
    f.Right = entry->Format.nChannels == 2 ? ReadSample(p + bits / 8, bits) : f.Left;
    return f;
}

static MixFrame Midway(MixFrame a, MixFrame b)
{
    MixFrame m = {a.Left + (b.Left - a.Left) / 2, a.Right + (b.Right - a.Right) / 2};
    return m;
}

static void AddFrame(const SoundBufferEntry *entry, MixFrame f, short *out)
{
    if (entry->Volume != 255) {
        f.Left = (f.Left * entry->Volume) >> 8;
        f.Right = (f.Right * entry->Volume) >> 8;
    }
    if (entry->Pan > 0) f.Right = ((256 - entry->Pan) * f.Right) >> 8;
    if (entry->Pan < 0) f.Left = ((256 + entry->Pan) * f.Left) >> 8;
    out[0] = (short)Clamp16(out[0] + f.Left);
    out[1] = (short)Clamp16(out[1] + f.Right);
}

static int IsMixableFormat(const WAVEFORMATEX &f)
{
    return (f.wBitsPerSample == 16 || f.wBitsPerSample == 8) && (f.nChannels == 2 || f.nChannels == 1) &&
           f.nBlockAlign >= f.nChannels * f.wBitsPerSample / 8;
}

// Mixes n frames of a 44,100 Hz buffer from position p; the source frames used.
static int MixFullRate(const SoundBufferEntry *entry, int frames, int p, short *mix)
{
    int used = 0;
    for (int i = 0; i < frames; i++) {
        if (p >= entry->Length) {
            if (!entry->Loop) break;
            p = 0;
        }
        if (mix) AddFrame(entry, ReadFrame(entry, p), mix + 2 * i);
        p++;
        used++;
    }
    return used;
}

// Mixes n frames of a 22,050 Hz buffer from position p, alternating a plain step with an
// interpolated step that moves on by one source frame; *phase gives the first step (1:
// interpolated) and takes the next. The source frames used.
static int MixHalfRate(const SoundBufferEntry *entry, int frames, int p, short *mix, int *phase)
{
    int used = 0;
    int interpolate = *phase;
    for (int i = 0; i < frames; i++) {
        if (p >= entry->Length) {
            if (!entry->Loop) break;
            p = 0;
        }
        if (!interpolate) {
            if (mix) AddFrame(entry, ReadFrame(entry, p), mix + 2 * i);
        } else {
            int next = p + 1;
            if (next >= entry->Length) {
                if (!entry->Loop) {
                    // A last frame that does not loop ends the buffer here.
                    if (mix) AddFrame(entry, ReadFrame(entry, p), mix + 2 * i);
                    used++;
                    break;
                }
                next = 0;
            }
            if (mix) AddFrame(entry, Midway(ReadFrame(entry, p), ReadFrame(entry, next)), mix + 2 * i);
            p++;
            used++;
        }
        interpolate ^= 1;
    }
    *phase = interpolate;
    return used;
}

static HalfStepCarry *FindHalfStepCarry(const SoundBufferEntry *entry)
{
    for (HalfStepCarry &c : HalfStepCarries)
        if (c.Entry == entry) return &c;
    return nullptr;
}

static int TakeHalfStepPhase(const SoundBufferEntry *entry, int position)
{
    HalfStepCarry *c = FindHalfStepCarry(entry);
    if (!c) return position & 1;
    c->Entry = nullptr;
    return c->Position == position ? c->Phase : (position & 1);
}

static void KeepHalfStepPhase(const SoundBufferEntry *entry, int position, int phase)
{
    if (phase == (position & 1)) return;
    HalfStepCarry *c = FindHalfStepCarry(nullptr);
    if (!c) return;   // table full: the buffer falls back to its parity
    c->Entry = entry;
    c->Position = position;
    c->Phase = phase;
}

int MixSoundBufferInto(SoundBufferEntry *entry, int frames, short *mix)
{
    if (!entry->Valid) return -1;
    if (!SoundDevice.SoftwareBuffers) return 0;
    if (frames <= 0) return 0;
    int rate = (int)entry->Format.nSamplesPerSec;
    int mixable = IsMixableFormat(entry->Format) && entry->SoftwareData && entry->Length > 0;
    int position = entry->Position;
    if (position < 0 || position > entry->Length) position = 0;
    // The advance is what the mix used, so an odd frame count at 22,050 Hz carries its half frame
    // into the next step instead of dropping it.
    int consumed = frames;
    int phase = -1;
    if (mixable && rate == 22050) {
        phase = TakeHalfStepPhase(entry, position);
        consumed = MixHalfRate(entry, frames, position, mix, &phase);
    }
    else if (mixable && rate == CAPTURE_SOUND_RATE)
        consumed = MixFullRate(entry, frames, position, mix);
    else if (IsMixableFormat(entry->Format) && rate == 22050)
        consumed = (frames + (position & 1)) >> 1;
    long long next = (long long)position + consumed;
    if (next < entry->Length) {
        entry->Position = (int)next;
    } else if (entry->Loop && entry->Length > 0) {
        entry->Position = (int)(next % entry->Length);
    } else {
        entry->Position = entry->Length;
        entry->Playing = 0;
    }
    if (phase >= 0 && entry->Playing) KeepHalfStepPhase(entry, entry->Position, phase);
    return 0;
}

// ------------------------------------------------------------------ the step

static void MixRecord(SoundRecord *record, int frames, short *mix)
{
    if (record->Kind == SoundKindStatic) {
        for (int i = 0; i < MAX_SOUND_BUFFERS; i++) {
            SoundBufferEntry *e = &record->Buffers[i];
            if (e->Valid && e->Playing) MixSoundBufferInto(e, frames, mix);
        }
    } else if (record->Kind == SoundKindStream) {
        SoundBufferEntry *e = &record->Buffers[0];
        if (e->Valid && e->Playing) MixSoundBufferInto(e, frames, mix);
    }
}

int MixCaptureSound(int frames)
{
    if (!SoundDevice.SoftwareBuffers) return -1;
    if (frames < 0) return -1;
    short *mix = nullptr;
    size_t bytes = (size_t)frames * 4;
    if (SoundCapture.Open && frames > 0) {
        mix = (short *)TrackedCallocUnlocked(bytes, __FILE__, __LINE__);
        if (!mix) {
            DropSoundCaptureFile();
            return -1;
        }
    }
    int seen = 0;
    const EngineHandleTable &table = SoundHandles.Table;
    for (int i = 0; i < table.Size && seen < table.UsedCount; i++) {
        SoundRecord *record = (SoundRecord *)table.Records[i];
        if (!record) continue;
        seen++;
        MixRecord(record, frames, mix);
    }
    if (!SoundCapture.Open) return 0;
    int result = 0;
    if (mix && WriteAll(SoundCapture.File, mix, (DWORD)bytes) != 0) {
        DropSoundCaptureFile();
        result = -1;
    } else {
        SoundCapture.FramesWritten += frames;
    }
    TrackedFreeUnlocked(mix);
    return result;
}
