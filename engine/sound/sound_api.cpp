// The public sound calls: each takes the engine lock around its internal counterpart.
#include "sound/sound_api.h"
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "core/api_lock.h"

// Puts the public sound calls behind the engine lock: each one builds a local lock object and
// forwards its arguments, unchanged and in order, to the function of the same name with Unlocked
// appended. Because the lock object is a local, it is destroyed only after the return value has
// been computed, on every way out. No state is kept and nothing is checked here, so bad handles
// and arguments are dealt with under the lock. Each call locks for itself, so two calls in a row
// are not one atomic step.
int AddSoundData(int handle) { ApiLockScope lock; return AddSoundDataUnlocked(handle); }
int DeleteSound(int handle, int flag) { ApiLockScope lock; return DeleteSoundUnlocked(handle, flag); }
int DeleteAllSounds(int flag) { ApiLockScope lock; return DeleteAllSoundsUnlocked(flag); }
int GetSoundFrequency(int handle) { ApiLockScope lock; return GetSoundFrequencyUnlocked(handle); }
int GetSoundLength(int handle) { ApiLockScope lock; return GetSoundLengthUnlocked(handle); }
int GetSoundLengthMs(int handle) { ApiLockScope lock; return GetSoundLengthMsUnlocked(handle); }
int SetSoundCreateType(int type) { ApiLockScope lock; return SetSoundCreateTypeUnlocked(type); }
int ReadSoundFileCore(const char *name, int bufferCount, int sharedHandle) { ApiLockScope lock; return ReadSoundFileCoreUnlocked(name, bufferCount, sharedHandle); }
// The lock object lives through the whole internal call, so a long load can hold up sound calls
// made from other threads.
int ReadSoundFile(const char *name, int bufferCount, int sharedHandle) { ApiLockScope lock; return ReadSoundFileUnlocked(name, bufferCount, sharedHandle); }
int ReadSoundFileCounted(const char *name, int bufferCount) { ApiLockScope lock; return ReadSoundFileCountedUnlocked(name, bufferCount); }
int ReadSoundResource(const char *name, const char *type, int bufferCount) { ApiLockScope lock; return ReadSoundResourceUnlocked(name, type, bufferCount); }
int ReadSoundImage(const void *image, int size, int bufferCount, int sharedHandle) { ApiLockScope lock; return ReadSoundImageUnlocked(image, size, bufferCount, sharedHandle); }
// The last int is a sound handle here but a buffer count in ReadSoundImageCounted. Both take the
// same parameter types, so mixing them up still compiles: a 3 meant as three buffers would be
// taken as handle 3.
int ReadSoundImageSharing(const void *image, int size, int sharedHandle) { ApiLockScope lock; return ReadSoundImageSharingUnlocked(image, size, sharedHandle); }
int ReadSoundImageCounted(const void *image, int size, int bufferCount) { ApiLockScope lock; return ReadSoundImageCountedUnlocked(image, size, bufferCount); }
int ReadSoundPcm(const void *pcm, int pcmSize, const void *format, int formatSize) { ApiLockScope lock; return ReadSoundPcmUnlocked(pcm, pcmSize, format, formatSize); }
// Play type 0 returns only at the end of the sound, so that wait takes place inside this lock
// scope. Types 1 and 3 leave the scope at once.
int StartSound(int handle, int playType, int topFlag) { ApiLockScope lock; return StartSoundUnlocked(handle, playType, topFlag); }
int HaltSound(int handle) { ApiLockScope lock; return HaltSoundUnlocked(handle); }
// The answer holds for the moment it was taken under the lock. The sound may end, or another
// thread may halt it, before the caller acts on it.
int IsSoundPlaying(int handle) { ApiLockScope lock; return IsSoundPlayingUnlocked(handle); }
// In this and the other setters the value comes first and the handle last. Both are ints, so the
// compiler does not notice swapped arguments.
int SetSoundPan(int pan, int handle) { ApiLockScope lock; return SetSoundPanUnlocked(pan, handle); }
// The scale is shifted up by 10,000 to stay non-negative: -6 dB is -600 hundredths, passed as
// 9,400.
int SetSoundVolumeDb(int volume, int handle) { ApiLockScope lock; return SetSoundVolumeDbUnlocked(volume, handle); }
int SetSoundVolumeLevel(int level, int handle) { ApiLockScope lock; return SetSoundVolumeLevelUnlocked(level, handle); }
int GetSoundVolumeDb(int handle) { ApiLockScope lock; return GetSoundVolumeDbUnlocked(handle); }
int SetSoundFrequency(int hz, int handle) { ApiLockScope lock; return SetSoundFrequencyUnlocked(hz, handle); }
int SetSoundPosition(int bytes, int handle) { ApiLockScope lock; return SetSoundPositionUnlocked(bytes, handle); }
int GetSoundPosition(int handle) { ApiLockScope lock; return GetSoundPositionUnlocked(handle); }
// Whole frames keep the position from falling inside a sample. At 44,100 Hz with 4-byte frames,
// 1,001 ms gives 44,144.1 frames, cut to 44,144, which is byte 176,576.
int SetSoundPositionMs(int ms, int handle) { ApiLockScope lock; return SetSoundPositionMsUnlocked(ms, handle); }
int GetSoundPositionMs(int handle) { ApiLockScope lock; return GetSoundPositionMsUnlocked(handle); }
// The calls for the sound played by name take no handle, so the result of this one is not
// something to pass to HaltSound or SetSoundPan; HaltNamedSound and SetNamedSoundVolume serve
// instead.
int PlayNamedSound(const char *name, int playType) { ApiLockScope lock; return PlayNamedSoundUnlocked(name, playType); }
int IsNamedSoundPlaying() { ApiLockScope lock; return IsNamedSoundPlayingUnlocked(); }
int HaltNamedSound() { ApiLockScope lock; return HaltNamedSoundUnlocked(); }
int SetNamedSoundVolume(int volume) { ApiLockScope lock; return SetNamedSoundVolumeUnlocked(volume); }
int AddSreamSound(const StreamSource *source, int repeatCount, int handle, int inputKind, int *closeFlag, int sharedHandle) { ApiLockScope lock; return AddSreamSoundUnlocked(source, repeatCount, handle, inputKind, closeFlag, sharedHandle); }
// To build a stream sound by hand, get an empty handle from AddSoundData(-1), add the inputs to it
// one call at a time, then start it with StartStreamSound. The intro and loop calls below return a
// handle with both inputs in place.
int AddStreamSoundFile(const char *name, int repeatCount, int handle, int inputKind, int sharedHandle) { ApiLockScope lock; return AddStreamSoundFileUnlocked(name, repeatCount, handle, inputKind, sharedHandle); }
int AddStreamSoundImage(const void *image, int size, int repeatCount, int handle, int inputKind, int sharedHandle) { ApiLockScope lock; return AddStreamSoundImageUnlocked(image, size, repeatCount, handle, inputKind, sharedHandle); }
int ReadIntroLoopSoundFiles(const char *file1, const char *file2) { ApiLockScope lock; return ReadIntroLoopSoundFilesUnlocked(file1, file2); }
int ReadIntroLoopSoundImages(const void *image1, int size1, const void *image2, int size2) { ApiLockScope lock; return ReadIntroLoopSoundImagesUnlocked(image1, size1, image2, size2); }
int ReadStreamSoundFile(const char *name) { ApiLockScope lock; return ReadStreamSoundFileUnlocked(name); }
int PrepareStreamSound(int handle) { ApiLockScope lock; return PrepareStreamSoundUnlocked(handle); }
int StartStreamSound(int handle, int playType, int topFlag) { ApiLockScope lock; return StartStreamSoundUnlocked(handle, playType, topFlag); }
int HaltStreamSound(int handle) { ApiLockScope lock; return HaltStreamSoundUnlocked(handle); }
int IsStreamSoundPlaying(int handle) { ApiLockScope lock; return IsStreamSoundPlayingUnlocked(handle); }
// A -1 does not prove that the handle is bad, since it also comes back when there is no room to
// write. Polling code should not drop the sound because of it.
int RefillStreamSound(int handle) { ApiLockScope lock; return RefillStreamSoundUnlocked(handle); }
int RefillAllStreamSounds() { ApiLockScope lock; return RefillAllStreamSoundsUnlocked(); }
// The position runs on across the inputs. If the first input holds 400,000 bytes of PCM, position
// 500,000 lies 100,000 bytes into the second.
int SetStreamSoundPosition(int bytes, int handle) { ApiLockScope lock; return SetStreamSoundPositionUnlocked(bytes, handle); }
int GetStreamSoundPosition(int handle) { ApiLockScope lock; return GetStreamSoundPositionUnlocked(handle); }
int SetStreamSoundPositionMs(int ms, int handle) { ApiLockScope lock; return SetStreamSoundPositionMsUnlocked(ms, handle); }
int GetStreamSoundPositionMs(int handle) { ApiLockScope lock; return GetStreamSoundPositionMsUnlocked(handle); }
int SetSoundLoopPoint(int frame, int handle) { ApiLockScope lock; return SetSoundLoopPointUnlocked(frame, handle); }
// The same point as in SetSoundLoopPoint, given as time: at 44,100 Hz, 500 ms stands for frame
// 22,050.
int SetSoundLoopPointMs(int ms, int handle) { ApiLockScope lock; return SetSoundLoopPointMsUnlocked(ms, handle); }
int SetSoundLoopTimeMs(int ms, int handle) { ApiLockScope lock; return SetSoundLoopTimeMsUnlocked(ms, handle); }
int AddMusicData() { ApiLockScope lock; return AddMusicDataUnlocked(); }
int DeleteMusic(int handle) { ApiLockScope lock; return DeleteMusicUnlocked(handle); }
int DeleteAllMusic() { ApiLockScope lock; return DeleteAllMusicUnlocked(); }
int LoadMusicMem(const char *name) { ApiLockScope lock; return LoadMusicMemUnlocked(name); }
int ReadMusicImage(const void *image, int size) { ApiLockScope lock; return ReadMusicImageUnlocked(image, size); }
int ReadMusicResource(const char *name, const char *type) { ApiLockScope lock; return ReadMusicResourceUnlocked(name, type); }
int StartMusic(int handle, int playType) { ApiLockScope lock; return StartMusicUnlocked(handle, playType); }
int HaltMusic(int handle) { ApiLockScope lock; return HaltMusicUnlocked(handle); }
int IsMusicPlaying(int handle) { ApiLockScope lock; return IsMusicPlayingUnlocked(handle); }
int GetMusicPlayTimeMs(int handle) { ApiLockScope lock; return GetMusicPlayTimeMsUnlocked(handle); }
int PollMusicPlayState() { ApiLockScope lock; return PollMusicPlayStateUnlocked(); }
// The music may end up as MIDI or as a stream sound, and no later call needs to know which: the
// PlayedMusic calls take no handle and cover both.
int PlayMusicFile(const char *name, int playType) { ApiLockScope lock; return PlayMusicFileUnlocked(name, playType); }
int PlayMusicImage(const void *image, int size, int playType) { ApiLockScope lock; return PlayMusicImageUnlocked(image, size, playType); }
int PlayMusicResource(const char *name, const char *type, int playType) { ApiLockScope lock; return PlayMusicResourceUnlocked(name, type, playType); }
int SetPlayedMusicVolume(int level) { ApiLockScope lock; return SetPlayedMusicVolumeUnlocked(level); }
int HaltPlayedMusic() { ApiLockScope lock; return HaltPlayedMusicUnlocked(); }
int IsPlayedMusicPlaying() { ApiLockScope lock; return IsPlayedMusicPlayingUnlocked(); }
// For looping music played as a sound, a later reading can be smaller than an earlier one, so the
// difference of two readings is not a reliable elapsed time.
int GetPlayedMusicPosition() { ApiLockScope lock; return GetPlayedMusicPositionUnlocked(); }
int SetSoundDeviceMode(int mode) { ApiLockScope lock; return SetSoundDeviceModeUnlocked(mode); }
// A change of mode makes every sound handle held by the caller stale, so set the mode before
// loading sounds.
int SetSoundCaptureMode(int flag) { ApiLockScope lock; return SetSoundCaptureModeUnlocked(flag); }
// The lock covers only the fetching of the pointer. Whatever the caller then does with the object
// runs outside this scope.
int GetDirectSoundObject() { ApiLockScope lock; return GetDirectSoundObjectUnlocked(); }
