// The capture writer: the software sound mixer and its WAV file, the frame steps that save the
// screen as numbered BMP files, and the AVI writers that join them. Internal to the engine; no
// public call starts a capture. Callers hold the engine lock.
#pragma once
#include <stdint.h>
#include <windows.h>

struct SoundBufferEntry;
struct ImageColorFormat;
struct ScreenPaletteEntry;

// ------------------------------------------------------------------ sound (capture_sound.cpp)

struct SoundCaptureState {
    int Open;              // 1 while the capture WAV file is open
    HANDLE File;
    int FramesWritten;     // sample frames of 4 bytes (int16 left, int16 right)
    int Failed;            // 1 once a write failed and the file was dropped (until the next open)
    char FinalName[MAX_PATH];
    char WorkName[MAX_PATH + 8];   // the file is written here and renamed once its header is in
};
extern SoundCaptureState SoundCapture;

#define CAPTURE_SOUND_RATE 44100
#define CAPTURE_SOUND_HEADER_BYTES 46

// Reserves the 46-byte header of a new capture WAV file; -1 when the sound capture mode is off,
// a file is already open or the file cannot be created (logged).
int OpenSoundCaptureFile(const char *name);
// Mixes the next n sample frames of every playing software buffer and appends them to the open
// file (or only advances the buffers when none is open); -1 when the capture mode is off or a
// write fails (the file is then dropped).
int MixCaptureSound(int frames);
// Fills in the header and closes the file; -1 when none is open or the header cannot be written.
int CloseSoundCaptureFile();
// Mixes n frames of one software buffer into mix (16-bit stereo, 44,100 Hz; null: advance only)
// and advances it by the source frames the mix used; -1 for an entry that is not valid.
int MixSoundBufferInto(SoundBufferEntry *entry, int frames, short *mix);
// Builds the 46-byte header of a capture WAV file of the given sample frames.
void BuildCaptureWavHeader(unsigned char *header, int frames);

// ------------------------------------------------------------------ AVI files (avi_writer.cpp)

// Joins "%s_sound.wav" and "%s_image%06d.bmp" of base into "%s.avi": frames at fps frames a
// second of w x h pictures. Missing sound or pictures become zeros. The movie is written under a
// work name and renamed once complete; 0, or -1 when the file cannot be created or written.
int WriteCaptureAvi(const char *base, int width, int height, int frames, int fps);
// The same as an OpenDML AVI of several RIFF parts (at most 120) when the frames exceed one part.
int WriteCaptureAviOpenDml(const char *base, int width, int height, int frames, int fps);
// Bytes of sound and picture data one OpenDML part may hold (1 GiB; tests lower it); returns
// the previous limit.
int64_t SetCaptureAviPartLimit(int64_t bytes);
// Size in bytes of the plain movie of a capture (-1 for arguments no movie takes).
int64_t PlainCaptureAviBytes(int width, int height, int frames, int fps);
// The writer a capture's movie needs: the plain one while the file stays within its 32-bit
// sizes, else the OpenDML one; -1 when neither can hold it (or the arguments are bad).
#define CAPTURE_AVI_PLAIN 0
#define CAPTURE_AVI_OPENDML 1
int ChooseCaptureAviWriter(int width, int height, int frames, int fps);
// Largest plain movie in bytes (2^32 + 7; tests lower it); returns the previous limit.
int64_t SetCaptureAviPlainLimit(int64_t bytes);

// ------------------------------------------------------------------ frame steps (capture_frames.cpp)

struct AviCaptureState {
    int Active;
    int FrameRate;
    int FrameInterval;
    int StepCount;
    int CaptureWidth;
    int CaptureHeight;
    int CaptureGraph;
    char FolderName[MAX_PATH];
    char BasePath[MAX_PATH];
};
extern AviCaptureState AviCapture;

// Writes a picture of a capture as a 24-bit BMP file: width x height pixels from the top row
// (rows pitch bytes apart) in format; 8-bit pixels are palette indexes looked up in palette, so
// that every picture has the layout the movie is joined from. 0, or -1 (logged).
int WriteCapturePictureFile(const char *name, const unsigned char *pixels, int pitch, int width, int height,
                            const ImageColorFormat *format, const ScreenPaletteEntry *palette);
// The divisor of 44,100 nearest the requested rate (the lower one at equal distance).
int ChooseCaptureFrameRate(int requested);
int BeginAviCapture(const char *folder, double scale, int frameInterval, int frameRate);
int SaveScreenSequenceBmp();
int EndAviCapture();
