// The capture of frames: each step of a capture mixes 1/rate of a second of sound and every
// frameInterval-th step saves a picture; the end joins pictures and sound into "%s.avi".
#include "movie/capture.h"
#include "ddraw/display_state.h"
#include "graphics/graph_table.h"

#include <stdio.h>
#include <string.h>

AviCaptureState AviCapture = {0, 0, 0, 0, 0, 0, -1, "", ""};

// Saves picture number `picture` of the running capture as "%s_image%06d.bmp". The screen copy
// into a graph of the capture size and its BMP saving belong to the screen-saving calls; until
// they exist no picture file is made, and the movie shows those frames black.
static int SaveCapturePicture(int picture)
{
    (void)picture;
    return -1;
}

int ChooseCaptureFrameRate(int requested)
{
    if (requested < 1) requested = 1;
    if (CAPTURE_SOUND_RATE % requested == 0) return requested;
    for (int distance = 1;; distance++) {
        int lower = requested - distance, upper = requested + distance;
        if (lower >= 1 && CAPTURE_SOUND_RATE % lower == 0) return lower;
        if (upper <= CAPTURE_SOUND_RATE && CAPTURE_SOUND_RATE % upper == 0) return upper;
    }
}

int BeginAviCapture(const char *folder, double scale, int frameInterval, int frameRate)
{
    if (AviCapture.Active) return -1;
    if (!folder || frameRate < 1 || frameInterval < 1) return -1;
    int rate = ChooseCaptureFrameRate(frameRate);
    // A picture interval longer than a second of steps would make the movie's rate 0.
    if (frameInterval > rate) return -1;
    char current[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof(current), current);
    if (length == 0 || length >= sizeof(current)) return -1;
    char base[MAX_PATH];
    int written = snprintf(base, sizeof(base), "%s\\%s\\%s", current, folder, folder);
    // The longest capture file name adds "_image000000.bmp" to the base path.
    if (written < 0 || written + 16 >= (int)sizeof(base) || strlen(folder) >= sizeof(AviCapture.FolderName))
        return -1;

    int width = 0, height = 0;
    GetScreenSizeUnlocked(&width, &height);
    if (scale != 1.0) {
        width = (int)(width * scale);
        height = (int)(height * scale);
    }
    if (width < 1 || height < 1) return -1;

    AviCapture.Active = 1;
    AviCapture.StepCount = 0;
    AviCapture.FrameRate = rate;
    AviCapture.FrameInterval = frameInterval;
    AviCapture.CaptureWidth = width;
    AviCapture.CaptureHeight = height;
    AviCapture.CaptureGraph = -1;
    strcpy(AviCapture.FolderName, folder);
    strcpy(AviCapture.BasePath, base);
    CreateDirectoryA(folder, nullptr);
    char sound[MAX_PATH + 16];
    snprintf(sound, sizeof(sound), "%s_sound.wav", base);
    // Without the sound capture mode no WAV file is made and the movie is silent.
    OpenSoundCaptureFile(sound);
    return 0;
}

static void EndCaptureState()
{
    if (AviCapture.CaptureGraph != -1 && FindGraphRecordUnlocked(AviCapture.CaptureGraph))
        ReleaseGraphUnlocked(AviCapture.CaptureGraph, 0);
    AviCapture.CaptureGraph = -1;
    AviCapture.Active = 0;
}

int SaveScreenSequenceBmp()
{
    if (!AviCapture.Active) return -1;
    if (AviCapture.StepCount % AviCapture.FrameInterval == 0)
        SaveCapturePicture(AviCapture.StepCount / AviCapture.FrameInterval);
    MixCaptureSound(CAPTURE_SOUND_RATE / AviCapture.FrameRate);
    if (SoundCapture.Failed) {
        // The sound could not be written: the capture ends here, leaving no WAV file.
        EndCaptureState();
        return -1;
    }
    AviCapture.StepCount++;
    return 0;
}

int EndAviCapture()
{
    if (!AviCapture.Active) return -1;
    int result = 0;
    // A WAV file dropped after a failed write, or a header that cannot be written, fails the capture.
    if (SoundCapture.Open) CloseSoundCaptureFile();
    if (SoundCapture.Failed) result = -1;
    if (WriteCaptureAvi(AviCapture.BasePath, AviCapture.CaptureWidth, AviCapture.CaptureHeight,
                        AviCapture.StepCount / AviCapture.FrameInterval,
                        AviCapture.FrameRate / AviCapture.FrameInterval) != 0)
        result = -1;
    EndCaptureState();
    return result;
}
