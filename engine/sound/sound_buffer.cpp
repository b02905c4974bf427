// Play buffers under every sound: DirectSound buffers, or in the software buffer mode plain memory
// with its own play state, behind one set of entry operations; and the buffer creation of sounds.
#include "sound/sound_record.h"
#include "core/log.h"
#include "core/memory.h"

#include <math.h>

// Gives sounds one set of buffer operations over two kinds of entry: a DirectSound buffer, or
// plain memory with its play state kept in the entry. CreateSoundBuffers fills a sound's record,
// making the first entry from a description and, for static sounds, duplicating it for the rest.
// An entry must be created before use and released before it is created again; its Valid field
// guards both. Software entries count in sample frames, while callers pass and receive bytes, so
// offsets are converted on the way in and out.
#define STATIC_BUFFER_FLAGS \
    (DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS)
// Second choice for static sounds when the device refuses the full set. Such a buffer has no
// frequency control and does not ask for global focus.
#define REDUCED_BUFFER_FLAGS (DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME)
// Adds the more accurate play cursor to the static flags, which matters for a buffer that is
// refilled while it plays.
#define STREAM_BUFFER_FLAGS (DSBCAPS_GETCURRENTPOSITION2 | STATIC_BUFFER_FLAGS)

// The kind is read from the entry itself, not from the current device mode. A cleared entry also
// looks like a software one, so callers test Valid first.
static int IsSoftwareEntry(const SoundBufferEntry *entry)
{
    return entry->DeviceBuffer == nullptr;
}

// Falls back to 1 when the format gives no block size, so the divisions by this value cannot
// divide by zero.
static int FrameBytes(const SoundBufferEntry *entry)
{
    return entry->Format.nBlockAlign ? entry->Format.nBlockAlign : 1;
}

static int StartSoftwareEntry(SoundBufferEntry *entry, int bytes, const WAVEFORMATEX *format)
{
    if (bytes <= 0) return -1;
    entry->SoftwareData = (unsigned char *)TrackedCallocUnlocked(bytes, "", 0);
    if (!entry->SoftwareData) return -1;
    entry->DeviceBuffer = nullptr;
    entry->Playing = 0;
    entry->Position = 0;
    entry->Loop = 0;
    entry->Pan = 0;
    entry->Volume = 255;
    entry->Frequency = -1;
    entry->Format = *format;
    // Format must be stored before this line, because FrameBytes reads it from the entry. A
    // partial frame at the end is not counted: 10 bytes with 4-byte frames give a Length of 2.
    entry->Length = bytes / FrameBytes(entry);
    entry->Valid = 1;
    return 0;
}

int CreateSoundBufferEntry(SoundBufferEntry *entry, const DSBUFFERDESC *desc)
{
    // An entry in use is refused, since overwriting it would lose the only pointer to its buffer.
    if (entry->Valid || !desc->lpwfxFormat) return -1;
    if (SoundDevice.SoftwareBuffers) return StartSoftwareEntry(entry, (int)desc->dwBufferBytes, desc->lpwfxFormat);
    if (!SoundDevice.Sound) return -1;
    IDirectSoundBuffer *buffer = nullptr;
    if (SoundDevice.Sound->CreateSoundBuffer(desc, &buffer, nullptr) != DS_OK || !buffer) return -1;
    // The entry is cleared only once the device buffer exists, so a refusal leaves it untouched.
    // Length stays 0 for device entries; only the software paths use it.
    FillBytes(entry, 0, sizeof(*entry));
    entry->DeviceBuffer = buffer;
    entry->Format = *desc->lpwfxFormat;
    entry->Valid = 1;
    return 0;
}

int DuplicateSoundBufferEntry(SoundBufferEntry *source, SoundBufferEntry *entry)
{
    if (entry->Valid || !source->Valid) return -1;
    if (IsSoftwareEntry(source)) {
        // The new entry gets memory of its own and no samples are copied, so they must be written
        // to it separately. A DirectSound duplicate shares the sample memory of its source.
        // Volume, pan and position start at their defaults, not at the source's values.
        if (StartSoftwareEntry(entry, source->Length * FrameBytes(source), &source->Format) != 0) return -1;
        entry->Length = source->Length;
        return 0;
    }
    IDirectSoundBuffer *buffer = nullptr;
    if (!SoundDevice.Sound || SoundDevice.Sound->DuplicateSoundBuffer(source->DeviceBuffer, &buffer) != DS_OK ||
        !buffer)
        return -1;
    FillBytes(entry, 0, sizeof(*entry));
    entry->DeviceBuffer = buffer;
    entry->Format = source->Format;
    entry->Valid = 1;
    return 0;
}

int ReleaseSoundBufferEntry(SoundBufferEntry *entry)
{
    if (!entry->Valid) return -1;
    if (entry->DeviceBuffer) entry->DeviceBuffer->Release();
    TrackedFreeUnlocked(entry->SoftwareData);
    // Clearing also resets Valid and both pointers, so a second release returns -1 instead of
    // freeing twice.
    FillBytes(entry, 0, sizeof(*entry));
    return 0;
}

int PlaySoundBufferEntry(SoundBufferEntry *entry, int loop)
{
    if (!entry->Valid) return -1;
    if (IsSoftwareEntry(entry)) {
        // Position is left alone, so playing goes on from where the entry stands. To start from
        // the beginning, set the position first.
        entry->Playing = 1;
        entry->Loop = loop;
        return 0;
    }
    return entry->DeviceBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0) == DS_OK ? 0 : -1;
}

int StopSoundBufferEntry(SoundBufferEntry *entry)
{
    if (!entry->Valid) return -1;
    if (IsSoftwareEntry(entry)) entry->Playing = 0;
    else entry->DeviceBuffer->Stop();
    return 0;
}

int GetSoundBufferEntryStatus(SoundBufferEntry *entry, DWORD *status)
{
    *status = 0;
    if (!entry->Valid) return -1;
    if (IsSoftwareEntry(entry)) {
        *status = entry->Playing ? DSBSTATUS_PLAYING : 0;
        return 0;
    }
    return entry->DeviceBuffer->GetStatus(status) == DS_OK ? 0 : -1;
}

// Has three results: 1 playing, 0 stopped, -1 when the status cannot be read. A bare truth test
// would take -1 for playing.
int IsSoundBufferEntryPlaying(SoundBufferEntry *entry)
{
    DWORD status;
    if (GetSoundBufferEntryStatus(entry, &status) != 0) return -1;
    return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

// Hands out a stretch of the buffer as a ring, in up to two parts, the second starting at the
// beginning of the memory. With 100 frames of 4 bytes, offset 360 and 80 bytes mean frame 90 and
// 20 frames: 40 bytes at the end, then 40 at the start.
int LockSoundBufferEntry(SoundBufferEntry *entry, int offset, int bytes, void **p1, DWORD *l1, void **p2,
                         DWORD *l2)
{
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (!entry->Valid) return -1;
    if (!IsSoftwareEntry(entry))
        return entry->DeviceBuffer->Lock(offset, bytes, p1, l1, p2, l2, 0) == DS_OK ? 0 : -1;
    int align = FrameBytes(entry);
    int first = offset / align, count = bytes / align;
    if (first < 0 || first >= entry->Length || count < 0) return -1;
    // Without this limit a request longer than the buffer would make the wrapped second part run
    // past the end of the memory.
    if (count > entry->Length) count = entry->Length;
    *p1 = entry->SoftwareData + (size_t)first * align;
    if (first + count > entry->Length) {
        *l1 = align * (entry->Length - first);
        *p2 = entry->SoftwareData;
        *l2 = align * (first + count - entry->Length);
    } else {
        *l1 = count * align;
    }
    return 0;
}

int UnlockSoundBufferEntry(SoundBufferEntry *entry, void *p1, DWORD l1, void *p2, DWORD l2)
{
    if (!entry->Valid) return -1;
    // The software lock gave pointers straight into the entry's memory, so the data is already in
    // place.
    if (IsSoftwareEntry(entry)) return 0;
    return entry->DeviceBuffer->Unlock(p1, l1, p2, l2) == DS_OK ? 0 : -1;
}

int SoftwarePanFromCentibels(int pan)
{
    if (pan == 0) return 0;
    if (pan <= -10000) return -256;
    if (pan >= 10000) return 256;
    int magnitude = (int)(256 * 1.0000000001 * pow(10.0, -abs(pan) / 1000.0));
    return pan < 0 ? -magnitude : magnitude;
}

// Maps -10,000..0 to a factor of 0..256, cutting fractions: -1,000 gives 25.6, so 25. The tiny
// extra factor keeps a product that rounding left just under a whole number from being cut to the
// one below.
int SoftwareVolumeFromCentibels(int volume)
{
    if (volume <= -10000) return 0;
    if (volume >= 0) return 256;
    return (int)(256 * 1.0000000001 * pow(10.0, volume / 1000.0));
}

int CentibelsFromSoftwareVolume(int volume)
{
    // Zero has no logarithm, so silence is answered with the lowest value directly. Otherwise 128
    // gives -301, which converts back to 128.
    if (volume <= 0) return -10000;
    if (volume == 256) return 0;
    return (int)(1000 * log10(volume / 256.0));
}

int SetSoundBufferEntryFrequency(SoundBufferEntry *entry, int hz)
{
    if (!entry->Valid) return -1;
    // 0 asks for the sound's own rate, as it does in DirectSound. Software entries store that as
    // -1, the value they also start with.
    if (IsSoftwareEntry(entry)) entry->Frequency = hz == 0 ? -1 : hz;
    else entry->DeviceBuffer->SetFrequency(hz);
    return 0;
}

int SetSoundBufferEntryPan(SoundBufferEntry *entry, int pan)
{
    if (!entry->Valid) return -1;
    if (IsSoftwareEntry(entry)) entry->Pan = SoftwarePanFromCentibels(pan);
    else entry->DeviceBuffer->SetPan(pan);
    return 0;
}

int SetSoundBufferEntryVolume(SoundBufferEntry *entry, int volume)
{
    if (!entry->Valid) return -1;
    if (IsSoftwareEntry(entry)) entry->Volume = SoftwareVolumeFromCentibels(volume);
    else entry->DeviceBuffer->SetVolume(volume);
    return 0;
}

int GetSoundBufferEntryVolume(SoundBufferEntry *entry, int *volume)
{
    *volume = 0;
    if (!entry->Valid) return -1;
    // The value went through whole steps of 0..256 when it was set, so it can come back changed:
    // -1,000 is stored as 25 and read as -1,010.
    if (IsSoftwareEntry(entry)) {
        *volume = CentibelsFromSoftwareVolume(entry->Volume);
        return 0;
    }
    LONG value = 0;
    entry->DeviceBuffer->GetVolume(&value);
    *volume = (int)value;
    return 0;
}

int GetSoundBufferEntryPosition(SoundBufferEntry *entry, DWORD *play, DWORD *write)
{
    *play = *write = 0;
    if (!entry->Valid) return -1;
    // A software entry has a single position, so both cursors get the same value.
    if (IsSoftwareEntry(entry)) {
        *play = *write = (DWORD)(entry->Position * FrameBytes(entry));
        return 0;
    }
    entry->DeviceBuffer->GetCurrentPosition(play, write);
    return 0;
}

int SetSoundBufferEntryPosition(SoundBufferEntry *entry, int bytes)
{
    if (!entry->Valid) return -1;
    // Rounds down to a whole frame: byte 10 with 4-byte frames becomes frame 2 and reads back as
    // byte 8.
    if (IsSoftwareEntry(entry)) entry->Position = bytes / FrameBytes(entry);
    else entry->DeviceBuffer->SetCurrentPosition(bytes);
    return 0;
}

static void DescribeBuffer(DSBUFFERDESC *desc, DWORD flags, int bytes, const WAVEFORMATEX *format)
{
    // Clears the fields not set below, which DirectSound expects to be zero. It also checks dwSize
    // to tell which layout of the structure it was given.
    FillBytes(desc, 0, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
    desc->dwFlags = flags;
    desc->dwBufferBytes = (DWORD)bytes;
    // Only the pointer is kept, so the format must outlive the description. The cast is there
    // because the field is not const.
    desc->lpwfxFormat = (WAVEFORMATEX *)format;
}

// Expects a record whose first entry is free, since an occupied one makes both attempts fail. The
// count applies to static sounds only; a stream sound gets one buffer.
int CreateSoundBuffers(const WAVEFORMATEX *format, int bytes, int kind, int count, int handle)
{
    if (!IsSoundSystemRunning()) return -1;
    SoundRecord *record = FindSoundRecord(handle);
    if (!record || bytes <= 0) return -1;
    WAVEFORMATEX wave = *format;
    DSBUFFERDESC desc;
    if (kind == SoundKindStatic) {
        if (count < 1) count = 1;
        if (count > MAX_SOUND_BUFFERS) count = MAX_SOUND_BUFFERS;
        DescribeBuffer(&desc, STATIC_BUFFER_FLAGS, bytes, &wave);
        if (CreateSoundBufferEntry(&record->Buffers[0], &desc) != 0) {
            DescribeBuffer(&desc, REDUCED_BUFFER_FLAGS, bytes, &wave);
            // A buffer the device refuses fails this sound only; the engine goes on.
            if (CreateSoundBufferEntry(&record->Buffers[0], &desc) != 0)
                return WriteLogUnlocked("DirectSoundBuffer の作成に失敗しました\n");
        }
        int made = 1;
        while (made < count && DuplicateSoundBufferEntry(&record->Buffers[0], &record->Buffers[made]) == 0) ++made;
        record->BufferCount = made;
    } else if (kind == SoundKindStream) {
        DescribeBuffer(&desc, STREAM_BUFFER_FLAGS, bytes, &wave);
        if (CreateSoundBufferEntry(&record->Buffers[0], &desc) != 0)
            return WriteLogUnlocked("ストリーム風サウンドバッファの作成に失敗しました\n");
        record->BufferCount = 1;
        // Linked only after the buffer exists, so a failed creation returns before it reaches this
        // call.
        LinkStreamSound(record, handle);
    } else {
        return -1;
    }
    for (int i = 0; i < MAX_SOUND_BUFFERS; ++i) record->NoCopy[i] = 0;
    // Set last, so a failed creation leaves the record's earlier kind in place.
    record->Kind = kind;
    return 0;
}
