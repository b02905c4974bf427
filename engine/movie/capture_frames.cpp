// The capture of frames: each step of a capture mixes 1/rate of a second of sound and every
// frameInterval-th step saves a picture; the end joins pictures and sound into "%s.avi".
#include "movie/capture.h"
#include "core/log.h"
#include "core/memory.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/screen_bmp.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "image/color_format.h"

#include <stdio.h>
#include <string.h>

AviCaptureState AviCapture = {0, 0, 0, 0, 0, 0, -1, "", ""};

// The graph the screen is copied into: a DirectDraw surface of the capture size, made with
// texture graphs and system-memory graphs off; the program's settings are put back.
static int MakeCaptureGraph()
{
    DrawStateRecord &ds = DrawStateBlock;
    int textures = ds.UseTextureGraphs, systemMemory = ds.SystemMemorySetting;
    ds.UseTextureGraphs = 0;
    ds.SystemMemorySetting = 0;
    int graph = CreateEmptyGraphUnlocked(AviCapture.CaptureWidth, AviCapture.CaptureHeight);
    ds.UseTextureGraphs = textures;
    ds.SystemMemorySetting = systemMemory;
    return graph;
}

int WriteCapturePictureFile(const char *name, const unsigned char *pixels, int pitch, int width, int height,
                            const ImageColorFormat *format, const ScreenPaletteEntry *palette)
{
    if (format->ColorBitDepth != 8) return WriteScreenBmpFile(name, pixels, pitch, width, height, format, NULL);
    if (!palette || width <= 0 || height <= 0) return -1;
    uint32_t *rgb = (uint32_t *)TrackedAllocUnlocked((size_t)width * height * 4, __FILE__, __LINE__);
    if (!rgb) return WriteLog("グラフィック保存用メモリの確保に失敗しました\n");
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const ScreenPaletteEntry &e = palette[pixels[(size_t)y * pitch + x]];
            rgb[(size_t)y * width + x] = ((uint32_t)e.Red << 16) | ((uint32_t)e.Green << 8) | e.Blue;
        }
    ImageColorFormat xrgb;
    SetXrgb8888ColorFormat(&xrgb);
    int result = WriteScreenBmpFile(name, (const unsigned char *)rgb, width * 4, width, height, &xrgb, NULL);
    TrackedFreeUnlocked(rgb);
    return result;
}

// Saves picture number `picture` of the running capture as "%s_image%06d.bmp": the front screen
// scaled into the capture graph, written from the graph's own pixels. The draw screen is not
// switched for it, so the program's draw screen, clip rectangle and camera stay as they are.
// 0, or -1 when no picture was written (the movie then shows that frame black).
static int SaveCapturePicture(int picture)
{
    AviCaptureState &c = AviCapture;
    if (!GetDirectDrawUnlocked()) return -1;
    if (!FindGraphRecordUnlocked(c.CaptureGraph)) {
        c.CaptureGraph = MakeCaptureGraph();
        if (!FindGraphRecordUnlocked(c.CaptureGraph)) return -1;
    }
    int width = 0, height = 0;
    GetScreenSizeUnlocked(&width, &height);
    RECT source = {0, 0, width, height};
    RECT dest = {0, 0, c.CaptureWidth, c.CaptureHeight};
    if (TransferScreenRectUnlocked(&source, &dest, DRAW_SCREEN_FRONT, c.CaptureGraph) != 0) return -1;
    char name[MAX_PATH + 32];
    snprintf(name, sizeof(name), "%s_image%06d.bmp", c.BasePath, picture);
    int pitch = 0;
    void *pixels = NULL;
    const ImageColorFormat *format = NULL;
    if (LockGraphPixelsUnlocked(c.CaptureGraph, &pitch, &pixels, &format) != 0) return -1;
    int result = WriteCapturePictureFile(name, (const unsigned char *)pixels, pitch, c.CaptureWidth, c.CaptureHeight,
                                         format, DisplayState.ScreenPaletteCache);
    UnlockGraphPixelsUnlocked(c.CaptureGraph);
    return result;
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
    int width = AviCapture.CaptureWidth, height = AviCapture.CaptureHeight;
    int frames = AviCapture.StepCount / AviCapture.FrameInterval;
    int fps = AviCapture.FrameRate / AviCapture.FrameInterval;
    // A long capture passes the plain file's 4 GiB and goes to the OpenDML writer.
    switch (ChooseCaptureAviWriter(width, height, frames, fps)) {
    case CAPTURE_AVI_PLAIN:
        if (WriteCaptureAvi(AviCapture.BasePath, width, height, frames, fps) != 0) result = -1;
        break;
    case CAPTURE_AVI_OPENDML:
        if (WriteCaptureAviOpenDml(AviCapture.BasePath, width, height, frames, fps) != 0) result = -1;
        break;
    default:
        result = -1;
        break;
    }
    EndCaptureState();
    return result;
}
