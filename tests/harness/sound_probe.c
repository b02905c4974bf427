/* Prints what DirectSound plays on in the test run's prefixes, for the test harness's own tests:
 *   device: NAME     for each device DirectSound lists
 *   ratio: R         seconds of sound the play cursor of a looping buffer covered, per second of
 *                    the performance counter, over about a second (1.0 for a device that keeps
 *                    real time; a busy machine can only make it smaller)
 * Ends with 0, or 1 when DirectSound cannot play. */
#define COBJMACROS
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <stdio.h>

static BOOL CALLBACK ListDevice(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context)
{
    (void)guid;
    (void)module;
    (void)context;
    printf("device: %s\n", description);
    return TRUE;
}

int main(void)
{
    DirectSoundEnumerateA(ListDevice, NULL);
    LPDIRECTSOUND sound;
    if (FAILED(DirectSoundCreate(NULL, &sound, NULL))) {
        printf("no DirectSound\n");
        return 1;
    }
    IDirectSound_SetCooperativeLevel(sound, GetDesktopWindow(), DSSCL_PRIORITY);
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc = {sizeof(desc)};
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = 44100 * 4; /* 4 s, more than the time measured: the cursor wraps at most once */
    desc.lpwfxFormat = &format;
    LPDIRECTSOUNDBUFFER buffer;
    if (FAILED(IDirectSound_CreateSoundBuffer(sound, &desc, &buffer, NULL))) {
        printf("no sound buffer\n");
        return 1;
    }
    IDirectSoundBuffer_Play(buffer, 0, 0, DSBPLAY_LOOPING);
    /* From the first move of the cursor on: the start of playing takes its own time. */
    DWORD first = 0, play, write;
    for (int i = 0; i < 2000 && first == 0; i++) {
        IDirectSoundBuffer_GetCurrentPosition(buffer, &first, &write);
        Sleep(1);
    }
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Sleep(1000);
    IDirectSoundBuffer_GetCurrentPosition(buffer, &play, &write);
    QueryPerformanceCounter(&now);
    DWORD bytes = (play + desc.dwBufferBytes - first) % desc.dwBufferBytes;
    double sound_s = bytes / 44100.0, wall_s = (double)(now.QuadPart - start.QuadPart) / frequency.QuadPart;
    printf("ratio: %.2f (%.3f s of sound in %.3f s)\n", sound_s / wall_s, sound_s, wall_s);
    IDirectSoundBuffer_Stop(buffer);
    IDirectSoundBuffer_Release(buffer);
    IDirectSound_Release(sound);
    return 0;
}
