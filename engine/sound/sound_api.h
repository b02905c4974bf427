// The public sound calls: sound handles and static sounds, the sound played by name, stream
// sounds, music and the device settings. Every call takes the engine lock. Unless a line says
// otherwise a call returns 0 (or the handle or value asked for), and -1 for a bad handle, a bad
// argument, or while the sound system does not run. Play types: 0 wait until the end, 1 back
// (return at once), 3 loop.
#pragma once
#include "file/file_api.h"

// Sound handles.
int AddSoundData(int handle);                           // empty sound; -1 = a new slot
int DeleteSound(int handle, int flag);                  // flag has no effect
int DeleteAllSounds(int flag);
int GetSoundFrequency(int handle);                      // Hz
int GetSoundLength(int handle);                         // sample frames
int GetSoundLengthMs(int handle);
int SetSoundCreateType(int type);                       // 0 decoded whole, 2 encoded in memory, 3 from the file
// Loading: a handle or -1.
int ReadSoundFileCore(const char *name, int bufferCount, int sharedHandle);  // more than 10 buffers: 10
int ReadSoundFile(const char *name, int bufferCount, int sharedHandle);
int ReadSoundFileCounted(const char *name, int bufferCount);
int ReadSoundResource(const char *name, const char *type, int bufferCount);
int ReadSoundImage(const void *image, int size, int bufferCount, int sharedHandle);  // more than 10: -1
int ReadSoundImageSharing(const void *image, int size, int sharedHandle);
int ReadSoundImageCounted(const void *image, int size, int bufferCount);
int ReadSoundPcm(const void *pcm, int pcmSize, const void *format, int formatSize);
// Playing.
int StartSound(int handle, int playType, int topFlag);  // top flag 1: from the beginning
int HaltSound(int handle);
int IsSoundPlaying(int handle);                         // 1 or 0
int SetSoundPan(int pan, int handle);                   // -10,000..10,000
int SetSoundVolumeDb(int volume, int handle);           // 0..10,000 (hundredths of a dB + 10,000)
int SetSoundVolumeLevel(int level, int handle);         // 0..255
int GetSoundVolumeDb(int handle);
int SetSoundFrequency(int hz, int handle);              // -1 = the sound's own rate
// Positions of a static sound. A sound of several buffers plays them in turn, each start taking
// the next one (the first start of a sound takes its second buffer); the position calls do not
// all read the same buffer:
// - SetSoundPosition: the first buffer, in order, that is not playing gets the position; -1 when
//   every buffer plays.
// - GetSoundPosition: the play cursor in bytes of the sound's first buffer, whichever buffer is
//   playing (so 0 while the first start of a sound of two or more buffers plays its second).
// - SetSoundPositionMs: as SetSoundPosition at the start of the sample frame the time falls in
//   (whole frames: ms x rate / 1000, rounded down, times the frame's bytes); -1 for a negative time.
// - GetSoundPositionMs: the play cursor of the buffer started last, in milliseconds.
// A stream sound's position is its own over its inputs (see SetStreamSoundPosition), its times in
// whole frames too.
int SetSoundPosition(int bytes, int handle);
int GetSoundPosition(int handle);
int SetSoundPositionMs(int ms, int handle);
int GetSoundPositionMs(int handle);
// The sound played by name.
int PlayNamedSound(const char *name, int playType);
int IsNamedSoundPlaying();
int HaltNamedSound();
int SetNamedSoundVolume(int volume);

// Stream sounds. AddSreamSound adds an input to an empty sound (AddSoundData) or to a stream
// sound; a loaded static sound (one with buffers of its own, from ReadSoundFile and the like) is
// refused with -1 and the log line "ストリーム風サウンドではないサウンドデータが渡されました in
// AddSreamSound", and stays as it was.
int AddSreamSound(const StreamSource *source, int repeatCount, int handle, int inputKind, int *closeFlag,
                  int sharedHandle);
int AddStreamSoundFile(const char *name, int repeatCount, int handle, int inputKind, int sharedHandle);
int AddStreamSoundImage(const void *image, int size, int repeatCount, int handle, int inputKind, int sharedHandle);
int ReadIntroLoopSoundFiles(const char *file1, const char *file2);       // handle: file 1 once, file 2 for ever
int ReadIntroLoopSoundImages(const void *image1, int size1, const void *image2, int size2);
int ReadStreamSoundFile(const char *name);                                // handle
int PrepareStreamSound(int handle);
int StartStreamSound(int handle, int playType, int topFlag);
int HaltStreamSound(int handle);
int IsStreamSoundPlaying(int handle);
int RefillStreamSound(int handle);                      // -1 also when nothing may be written now
int RefillAllStreamSounds();
int SetStreamSoundPosition(int bytes, int handle);      // PCM bytes over the inputs
int GetStreamSoundPosition(int handle);
int SetStreamSoundPositionMs(int ms, int handle);
int GetStreamSoundPositionMs(int handle);               // played time, at most the length
int SetSoundLoopPoint(int frame, int handle);
int SetSoundLoopPointMs(int ms, int handle);
int SetSoundLoopTimeMs(int ms, int handle);

// Music (MIDI) and the played music.
int AddMusicData();
int DeleteMusic(int handle);
int DeleteAllMusic();
int LoadMusicMem(const char *name);
int ReadMusicImage(const void *image, int size);
int ReadMusicResource(const char *name, const char *type);
int StartMusic(int handle, int playType);
int HaltMusic(int handle);
int IsMusicPlaying(int handle);
int GetMusicPlayTimeMs(int handle);
int PollMusicPlayState();
int PlayMusicFile(const char *name, int playType);      // MIDI, or else the file as a stream sound
int PlayMusicImage(const void *image, int size, int playType);
int PlayMusicResource(const char *name, const char *type, int playType);
int SetPlayedMusicVolume(int level);                    // 0..255
int HaltPlayedMusic();
int IsPlayedMusicPlaying();
// ms; -1 while nothing plays. Music played as a sound (an Ogg or WAV file, looping or not) gives
// the time played since the sound last started from its beginning: looping music goes back to 0
// each time it starts over. MIDI music gives the sequencer's position.
int GetPlayedMusicPosition();

// Device.
int SetSoundDeviceMode(int mode);                       // 0 DirectSound, 1 DirectMusic
int SetSoundCaptureMode(int flag);                      // software buffers; deletes every sound on a change
int GetDirectSoundObject();                             // the IDirectSound pointer as an int, 0 when not running
