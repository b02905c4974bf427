// Records and module state of the sound subsystem, and the internal operations its files share:
// sound handles, play buffers, the device, static sounds, stream sounds and music.
#pragma once
#include "sound/sound_converter.h"
#include "core/text.h"
#include "graphics/engine_handle.h"
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#define MAX_SOUND_HANDLES 4096
#define MAX_SOUND_BUFFERS 10
#define MAX_STREAM_INPUTS 3

// Play types of every start call.
enum SoundPlayType {
    SoundPlayWait = 0,
    SoundPlayBack = 1,
    SoundPlayLoop = 3,
};

enum SoundKind {
    SoundKindStatic = 0,
    SoundKindStream = 1,
};

// One play buffer: a DirectSound buffer, or in the software buffer mode memory with its own play
// state (which a capture mixer reads).
struct SoundBufferEntry {
    int Valid;
    IDirectSoundBuffer *DeviceBuffer;
    unsigned char *SoftwareData;
    int Playing;
    int Position;    // sample frames
    int Loop;
    int Pan;         // -256..256
    int Volume;      // 0..256
    int Frequency;   // Hz, -1 = the format's own rate
    int Length;      // sample frames
    WAVEFORMATEX Format;
};

// Loop marks of a stream sound: the buffer offsets at which looping data started again from the
// first input, written ahead of the play cursor and not yet passed by it, oldest first. A short
// loop places many within the buffered data; marks at equal steps (rounds of one length) share a
// run.
struct LoopMarkRun {
    unsigned int First;   // buffer offset of the oldest mark of the run
    unsigned int Step;    // bytes from one mark of the run to the next
    unsigned int Count;
};
#define MAX_LOOP_MARK_RUNS 4

// One input of a stream sound.
struct StreamSoundEntry {
    signed char RepeatCount;   // plays after the first; -1 = forever
    int InputKind;             // 0 decoded WAVE image, 2 encoded bytes in memory, 3 caller's stream
    unsigned char *Data;
    int DataSize;
    StreamSource MemorySource;
    int LoopStart;             // sample frame a repeat starts from
    SoundConverter Converter;
};

struct SoundListNode {
    int Value;
    void *Data;
    SoundListNode *Previous;
    SoundListNode *Next;
};

struct SoundRecord {
    int Check;
    SoundBufferEntry Buffers[MAX_SOUND_BUFFERS];
    WAVEFORMATEX Format;
    int Kind;
    int PlayType;
    DWORD StartTime;
    // Stream sounds.
    int BufferOwner;
    int UserCount;
    int CurrentUser;
    // The sound whose data the buffer holds, kept while that sound is halted and the buffer is
    // free (current user -1): the next sound to take the buffer overwrites that data. -1 for none.
    int BufferFiller;
    int DeletePending;
    int StreamBufferSize;
    int WritePosition;
    int SafeEnd;
    StreamSoundEntry Sources[MAX_STREAM_INPUTS + 1];
    unsigned char SourceOwnsStream[MAX_STREAM_INPUTS + 1];
    int SourceCount;
    int CurrentSource;
    int PlayCount;
    int SourceOffset;
    int TotalLength;
    unsigned int PlayedBytes;
    unsigned int LastCursor;
    unsigned char Prepared;
    unsigned char EndReached;
    unsigned char RanOut;
    unsigned int EndPosition;
    unsigned int CursorAtEnd;
    // While the end is reached: bytes still to play before the end, and the cursor they were
    // counted from.
    unsigned int EndBytesLeft;
    unsigned int EndLastCursor;
    LoopMarkRun MarkRuns[MAX_LOOP_MARK_RUNS];
    int MarkRunCount;
    SoundListNode StreamNode;
    // Static sounds.
    int PcmSize;
    unsigned char *Pcm;
    int NoCopy[MAX_SOUND_BUFFERS];
    int BufferCount;
    int LastUsedBuffer;
};

// ------------------------------------------------------------------ module state

struct SoundHandleState {
    EngineHandleTable Table;
    void *Records[MAX_SOUND_HANDLES];
    unsigned short Serials[MAX_SOUND_HANDLES];
    int CreateType;   // SoundCreateType 0..3
};
extern SoundHandleState SoundHandles;

struct SoundDeviceState {
    IDirectSound *Sound;        // null: the sound system does not run
    IDirectSoundBuffer *Primary;
    IDirectSoundBuffer *Silent;
    int DeviceMode;             // 0 DirectSound, 1 DirectMusic
    IUnknown *Loader;           // IDirectMusicLoader8 (mode 1)
    IUnknown *Performance;      // IDirectMusicPerformance8 (mode 1)
    long MasterVolume;
    int SoftwareBuffers;
    int NamedSound;
    // The stream list: head and tail sentinels.
    SoundListNode StreamHead;
    SoundListNode StreamTail;
};
extern SoundDeviceState SoundDevice;

inline int IsSoundSystemRunning() { return SoundDevice.Sound != nullptr; }

// ------------------------------------------------------------------ handles (sound_record.cpp)

// The record of a valid handle while the system runs, or none.
SoundRecord *FindSoundRecord(int handle);
int AddSoundDataUnlocked(int handle);
int DeleteSoundUnlocked(int handle, int flag);
int DeleteAllSoundsUnlocked(int flag);
int GetSoundFrequencyUnlocked(int handle);
int GetSoundLengthUnlocked(int handle);
int GetSoundLengthMsUnlocked(int handle);
int SetSoundCreateTypeUnlocked(int type);
void ResetSoundHandles();

// Frame and millisecond conversions in 64 bits; 0 for a rate or block of 0.
int FramesToMs(long long frames, int rate);
long long MsToFrames(long long ms, int rate);

// ------------------------------------------------------------------ device (sound_device.cpp)

int SetSoundDeviceModeUnlocked(int mode);
int SetSoundCaptureModeUnlocked(int flag);
int GetDirectSoundObjectUnlocked();
void ResetStreamList();
void LinkStreamSound(SoundRecord *record, int handle);
void UnlinkStreamSound(SoundRecord *record);

// ------------------------------------------------------------------ buffers (sound_buffer.cpp)

int CreateSoundBufferEntry(SoundBufferEntry *entry, const DSBUFFERDESC *desc);
int DuplicateSoundBufferEntry(SoundBufferEntry *source, SoundBufferEntry *entry);
int ReleaseSoundBufferEntry(SoundBufferEntry *entry);
int PlaySoundBufferEntry(SoundBufferEntry *entry, int loop);
int StopSoundBufferEntry(SoundBufferEntry *entry);
int GetSoundBufferEntryStatus(SoundBufferEntry *entry, DWORD *status);
int LockSoundBufferEntry(SoundBufferEntry *entry, int offset, int bytes, void **p1, DWORD *l1, void **p2,
                         DWORD *l2);
int UnlockSoundBufferEntry(SoundBufferEntry *entry, void *p1, DWORD l1, void *p2, DWORD l2);
int SetSoundBufferEntryFrequency(SoundBufferEntry *entry, int hz);
int SetSoundBufferEntryPan(SoundBufferEntry *entry, int pan);
int SetSoundBufferEntryVolume(SoundBufferEntry *entry, int volume);
int GetSoundBufferEntryVolume(SoundBufferEntry *entry, int *volume);
int GetSoundBufferEntryPosition(SoundBufferEntry *entry, DWORD *play, DWORD *write);
int SetSoundBufferEntryPosition(SoundBufferEntry *entry, int bytes);
// 1 when the entry plays, 0 when not, -1 when its status cannot be read.
int IsSoundBufferEntryPlaying(SoundBufferEntry *entry);
int CreateSoundBuffers(const WAVEFORMATEX *format, int bytes, int kind, int count, int handle);
// Software buffer mode conversions (exposed for tests).
int SoftwarePanFromCentibels(int pan);
int SoftwareVolumeFromCentibels(int volume);
int CentibelsFromSoftwareVolume(int volume);

// ------------------------------------------------------------------ static sounds (sound_play.cpp)

int StartSoundUnlocked(int handle, int playType, int topFlag);
int HaltSoundUnlocked(int handle);
int IsSoundPlayingUnlocked(int handle);
int SetSoundPanUnlocked(int pan, int handle);
int SetSoundVolumeDbUnlocked(int volume, int handle);
int SetSoundVolumeLevelUnlocked(int level, int handle);
int SetSoundFrequencyUnlocked(int hz, int handle);
int GetSoundVolumeDbUnlocked(int handle);
int SetSoundPositionUnlocked(int bytes, int handle);
int SetSoundPositionMsUnlocked(int ms, int handle);
int GetSoundPositionUnlocked(int handle);
int GetSoundPositionMsUnlocked(int handle);
int PlayNamedSoundUnlocked(const char *name, int playType);
int IsNamedSoundPlayingUnlocked();
int HaltNamedSoundUnlocked();
int SetNamedSoundVolumeUnlocked(int volume);
// Volume level 0..255 to hundredths of a decibel (0 full, -10,000 silent).
int VolumeLevelToCentibels(int level);

// ------------------------------------------------------------------ loading (sound_load.cpp)

int ReadSoundFileCoreUnlocked(const char *name, int bufferCount, int sharedHandle);
int ReadSoundFileUnlocked(const char *name, int bufferCount, int sharedHandle);
int ReadSoundFileCountedUnlocked(const char *name, int bufferCount);
int ReadSoundImageUnlocked(const void *image, int size, int bufferCount, int sharedHandle);
int ReadSoundImageSharingUnlocked(const void *image, int size, int sharedHandle);
int ReadSoundImageCountedUnlocked(const void *image, int size, int bufferCount);
int ReadSoundPcmUnlocked(const void *pcm, int pcmSize, const void *format, int formatSize);
int ReadSoundResourceUnlocked(const char *name, const char *type, int bufferCount);
int ReadSoundFileImage(const char *name, void **block, int *size);
// The whole file in a tracked block, without a log line: 0, or one of the two failures.
#define SOUND_FILE_NOT_OPENED -1
#define SOUND_FILE_NO_MEMORY -2
int LoadSoundFileBlock(const char *name, void **block, int *size);

// ------------------------------------------------------------------ stream sounds (stream_sound.cpp)

int AddSreamSoundUnlocked(const StreamSource *source, int repeatCount, int handle, int inputKind,
                          int *closeFlag, int sharedHandle);
int AddStreamSoundFileUnlocked(const char *name, int repeatCount, int handle, int inputKind, int sharedHandle);
int AddStreamSoundImageUnlocked(const void *image, int size, int repeatCount, int handle, int inputKind,
                                int sharedHandle);
int ReadIntroLoopSoundFilesUnlocked(const char *file1, const char *file2);
int ReadIntroLoopSoundImagesUnlocked(const void *image1, int size1, const void *image2, int size2);
int ReadStreamSoundFileUnlocked(const char *name);
int PrepareStreamSoundUnlocked(int handle);
int StartStreamSoundUnlocked(int handle, int playType, int topFlag);
int HaltStreamSoundUnlocked(int handle);
int IsStreamSoundPlayingUnlocked(int handle);
int RefillStreamSoundUnlocked(int handle);
int SetStreamSoundPositionUnlocked(int bytes, int handle);
int SetStreamSoundPositionMsUnlocked(int ms, int handle);
int GetStreamSoundPositionUnlocked(int handle);
int GetStreamSoundPositionMsUnlocked(int handle);
int SetSoundLoopPointUnlocked(int frame, int handle);
int SetSoundLoopPointMsUnlocked(int ms, int handle);
int SetSoundLoopTimeMsUnlocked(int ms, int handle);
// The entry a stream sound plays on (its own or its owner's first buffer); -1 when another sound
// holds it and takeOver is 0, or when the owner is gone.
int TakeStreamBuffer(int handle, SoundRecord *record, SoundBufferEntry **entry, int takeOver);
// Releases everything of a stream sound's inputs (converters, copies, owned streams).
void ReleaseStreamInputs(SoundRecord *record);

// ------------------------------------------------------------------ loop marks (stream_loop_marks.cpp)

void ClearLoopMarks(SoundRecord *record);
int CountLoopMarks(const SoundRecord *record);
// A mark at a buffer offset, after every mark kept.
void AddLoopMark(SoundRecord *record, unsigned int offset);
// Forgets the mark written last (the data after it is to be read again); 0 when none is kept.
int DropNewestLoopMark(SoundRecord *record);
// The cursor moved on by moved bytes (less than the buffer) from last: the marks it reached are
// forgotten. 1 with *sinceLatest the bytes from the latest of them to the cursor, 0 when it
// reached none.
int PassLoopMarks(SoundRecord *record, unsigned int last, unsigned int moved, unsigned int *sinceLatest);

// ------------------------------------------------------------------ music (music.cpp)

int AddMusicDataUnlocked();
int DeleteMusicUnlocked(int handle);
int DeleteAllMusicUnlocked();
int LoadMusicMemUnlocked(const char *name);
int ReadMusicImageUnlocked(const void *image, int size);
int ReadMusicResourceUnlocked(const char *name, const char *type);
int StartMusicUnlocked(int handle, int playType);
int HaltMusicUnlocked(int handle);
int IsMusicPlayingUnlocked(int handle);
int GetMusicPlayTimeMsUnlocked(int handle);
int PlayMusicFileUnlocked(const char *name, int playType);
int PlayMusicImageUnlocked(const void *image, int size, int playType);
int PlayMusicResourceUnlocked(const char *name, const char *type, int playType);
int SetPlayedMusicVolumeUnlocked(int level);
int IsPlayedMusicPlayingUnlocked();
int GetPlayedMusicPositionUnlocked();
void DeleteMusicTempFile();
// The length of a Standard MIDI File in ms (its last event under its tempo map); 0 when unknown.
int StandardMidiLengthMs(const unsigned char *data, int size);
// 1 when a DirectMusic segment started at startTick and never seen playing counts as ended at now:
// its own length and a margin have passed.
int SegmentWaitExpired(unsigned int now, unsigned int startTick, int lengthMs);
// The MCI device id of the open sequencer, 0 when none is open.
int QueryMciMusicDevice();
void ResetMusicState();
