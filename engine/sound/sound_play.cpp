// Playing static sounds: starts on the buffers in turn, halts, pan, volume, frequency, positions,
// and the sound played by name. Stream sounds pass on to their own operations.
#include "sound/sound_record.h"
#include "core/message_pump.h"

#include <math.h>

// Controls sounds by handle. Each call looks the record up afresh and gives -1 for a handle that
// is not found; starting, halting and position calls pass streams on, while pan, volume and
// frequency go to the valid buffers of either kind. A static sound has several buffers, and
// LastUsedBuffer, moved on by each start, lets repeated starts overlap. The sound played by name
// is one more handle, kept in SoundDevice.NamedSound and driven through the same functions.
static int IsStream(const SoundRecord *record)
{
    return record->Kind == SoundKindStream;
}

// Starts the buffer after the last used one, wrapping round: with 3 buffers and LastUsedBuffer 2,
// buffer 0 is next. topFlag nonzero plays from the beginning; 0 goes on from the cursor of the
// buffer used last.
int StartSoundUnlocked(int handle, int playType, int topFlag)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (IsStream(record)) return StartStreamSoundUnlocked(handle, playType, topFlag);
    if (record->BufferCount < 1) return -1;
    DWORD cursor = 0, write;
    SoundBufferEntry *last = &record->Buffers[record->LastUsedBuffer];
    // Read before LastUsedBuffer moves on, as the new buffer may have to begin at this place.
    if (last->Valid) GetSoundBufferEntryPosition(last, &cursor, &write);
    int next = record->LastUsedBuffer + 1;
    if (next >= record->BufferCount) next = 0;
    record->LastUsedBuffer = next;
    SoundBufferEntry *entry = &record->Buffers[next];
    int playing = IsSoundBufferEntryPlaying(entry);
    if (playing < 0) return -1;
    if (playing) {
        // The turn has come round to a buffer that still plays. Without topFlag it plays on and
        // the call counts as done; with topFlag it is cut off and restarted.
        if (!topFlag) return 0;
        StopSoundBufferEntry(entry);
    }
    SetSoundBufferEntryPosition(entry, topFlag ? 0 : (int)cursor);
    if (PlaySoundBufferEntry(entry, playType == SoundPlayLoop) != 0) return -1;
    record->StartTime = timeGetTime();
    // Nothing moves a software buffer's position while the program waits here, so a wait there
    // would never end.
    if (playType == SoundPlayWait && !SoundDevice.SoftwareBuffers) {
        int quit = ProcessMessageUnlocked();
        // The handle is looked up again each round, so a sound deleted while messages are handled
        // yields -1 and ends the wait. The test covers the whole sound, so an earlier start still
        // playing on another buffer prolongs the wait.
        while (quit == 0 && IsSoundPlayingUnlocked(handle) == 1) {
            Sleep(1);
            quit = ProcessMessageUnlocked();
        }
    }
    return 0;
}

int HaltSoundUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (IsStream(record)) return HaltStreamSoundUnlocked(handle);
    for (int i = 0; i < record->BufferCount; ++i) {
        int playing = IsSoundBufferEntryPlaying(&record->Buffers[i]);
        if (playing < 0) return -1;
        if (playing) StopSoundBufferEntry(&record->Buffers[i]);
    }
    return 0;
}

// Gives 1 as soon as one buffer plays. For a static sound a buffer whose state cannot be read
// counts as not playing.
int IsSoundPlayingUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (IsStream(record)) return IsStreamSoundPlayingUnlocked(handle);
    for (int i = 0; i < record->BufferCount; ++i)
        if (IsSoundBufferEntryPlaying(&record->Buffers[i]) == 1) return 1;
    return 0;
}

typedef int (*EntrySetter)(SoundBufferEntry *entry, int value);

// Buffers that are not valid are skipped and the setters' results are dropped, so -1 here means
// only that the handle was not found.
static int ApplyToBuffers(int handle, EntrySetter set, int value)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    for (int i = 0; i < record->BufferCount; ++i)
        if (record->Buffers[i].Valid) set(&record->Buffers[i], value);
    return 0;
}

static int Clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

int SetSoundPanUnlocked(int pan, int handle)
{
    return ApplyToBuffers(handle, SetSoundBufferEntryPan, Clamp(pan, -10000, 10000));
}

// Takes 0 to 10000 and shifts it to DirectSound's scale of hundredths of a decibel, where 0 is
// full volume: 10000 becomes 0 and 8000 becomes -2000, or -20 dB.
int SetSoundVolumeDbUnlocked(int volume, int handle)
{
    return ApplyToBuffers(handle, SetSoundBufferEntryVolume, Clamp(volume - 10000, -10000, 0));
}

// Maps 0 to 255 logarithmically: 255 gives 0, 128 gives -299 (about -3 dB) and 1 gives -2406.
// Level 0 is answered beforehand because its logarithm is not finite.
int VolumeLevelToCentibels(int level)
{
    if (level > 255) level = 255;
    if (level <= 0) return -10000;
    int v = (int)(1000 * log10(level / 255.0));
    return v < -10000 ? -10000 : v;
}

int SetSoundVolumeLevelUnlocked(int level, int handle)
{
    return ApplyToBuffers(handle, SetSoundBufferEntryVolume, VolumeLevelToCentibels(level));
}

int SetSoundFrequencyUnlocked(int hz, int handle)
{
    return ApplyToBuffers(handle, SetSoundBufferEntryFrequency, hz == -1 ? DSBFREQUENCY_ORIGINAL : hz);
}

// Undoes the shift of SetSoundVolumeDbUnlocked, so -2000 reads back as 8000. Buffer 0 stands for
// the whole sound; for a stream, TakeStreamBuffer supplies the entry.
int GetSoundVolumeDbUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    SoundBufferEntry *entry = &record->Buffers[0];
    if (IsStream(record) && TakeStreamBuffer(handle, record, &entry, 0) != 0) return -1;
    int volume;
    if (GetSoundBufferEntryVolume(entry, &volume) != 0) return -1;
    return volume + 10000;
}

// Moves the first buffer that is not playing, and fails when each one plays. With a single buffer,
// a following start without topFlag begins at this place.
int SetSoundPositionUnlocked(int bytes, int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (IsStream(record)) return SetStreamSoundPositionUnlocked(bytes, handle);
    for (int i = 0; i < record->BufferCount; ++i) {
        int playing = IsSoundBufferEntryPlaying(&record->Buffers[i]);
        if (playing < 0) return -1;
        if (!playing) {
            SetSoundBufferEntryPosition(&record->Buffers[i], bytes);
            return 0;
        }
    }
    return -1;
}

int SetSoundPositionMsUnlocked(int ms, int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (IsStream(record)) return SetStreamSoundPositionMsUnlocked(ms, handle);
    // Going through whole frames keeps the byte position on a frame boundary. At 44100 Hz with
    // 4-byte frames, 1500 ms is 66150 frames, or 264600 bytes.
    long long bytes = MsToFrames(ms, (int)record->Format.nSamplesPerSec) * record->Format.nBlockAlign;
    if (bytes < 0 || bytes > 0x7FFFFFFF) return -1;
    return SetSoundPositionUnlocked((int)bytes, handle);
}

int GetSoundPositionUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (IsStream(record)) return GetStreamSoundPositionUnlocked(handle);
    if (!record->Buffers[0].Valid) return 0;
    DWORD play, write;
    GetSoundBufferEntryPosition(&record->Buffers[0], &play, &write);
    return (int)play;
}

int GetSoundPositionMsUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (IsStream(record)) return GetStreamSoundPositionMsUnlocked(handle);
    SoundBufferEntry *entry = &record->Buffers[record->LastUsedBuffer];
    // An empty record has an nBlockAlign of 0, which would divide by zero below.
    if (!entry->Valid || record->Format.nBlockAlign == 0) return 0;
    DWORD play, write;
    GetSoundBufferEntryPosition(entry, &play, &write);
    return FramesToMs(play / record->Format.nBlockAlign, (int)record->Format.nSamplesPerSec);
}

int PlayNamedSoundUnlocked(const char *name, int playType)
{
    if (!IsSoundSystemRunning()) return -1;
    // The previous sound goes first, so a failed load leaves no named sound and NamedSound at -1.
    if (SoundDevice.NamedSound != -1) DeleteSoundUnlocked(SoundDevice.NamedSound, 0);
    SoundDevice.NamedSound = ReadSoundFileCoreUnlocked(name, 1, -1);
    if (SoundDevice.NamedSound == -1) return -1;
    StartSoundUnlocked(SoundDevice.NamedSound, playType, 1);
    return 0;
}

int IsNamedSoundPlayingUnlocked()
{
    if (!IsSoundSystemRunning()) return -1;
    if (SoundDevice.NamedSound == -1) return 0;
    int playing = IsSoundPlayingUnlocked(SoundDevice.NamedSound);
    // A handle that no longer leads to a sound is reported as not playing; -1 is left to mean that
    // the sound system is not running.
    return playing < 0 ? 0 : playing;
}

int HaltNamedSoundUnlocked()
{
    if (!IsSoundSystemRunning()) return -1;
    if (SoundDevice.NamedSound == -1) return 0;
    return HaltSoundUnlocked(SoundDevice.NamedSound);
}

// The volume uses the 0 to 10000 scale of SetSoundVolumeDbUnlocked. It applies to the current
// named sound only, as the next one played gets new buffers.
int SetNamedSoundVolumeUnlocked(int volume)
{
    if (!IsSoundSystemRunning()) return -1;
    if (SoundDevice.NamedSound == -1) return 0;
    return SetSoundVolumeDbUnlocked(volume, SoundDevice.NamedSound);
}
