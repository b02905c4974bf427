// The sound device: DirectSound reached directly (device mode 0) or through the DirectMusic
// performance (device mode 1), the silent looping buffer, the device log, the end, and the
// device-mode and software-buffer-mode switches.
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "movie/capture.h"
#include <dmusici.h>

// Brings the sound device up and down and holds its one shared state, SoundDevice.
// StartSoundSystem picks StartDirectMusic or StartDirectSound by DeviceMode; both must leave an
// interface in SoundDevice.Sound, and that pointer being non-null is what the other functions take
// as "running". The silent buffer, the stream list and the capability log follow once it exists.
// EndSoundSystem deletes sounds and music first and releases the interfaces after them. Streaming
// sounds hang on a doubly linked list kept between two fixed end nodes inside SoundDevice.
SoundDeviceState SoundDevice = {nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, -1, {}, {}};

#define SILENT_BUFFER_BYTES 400

// Makes the list empty by pointing the two end nodes at each other. It does not visit records that
// are still linked: their nodes would keep old neighbours, and LinkStreamSound would then take
// them for linked and skip them.
void ResetStreamList()
{
    SoundDevice.StreamHead = SoundListNode{-1, nullptr, nullptr, &SoundDevice.StreamTail};
    SoundDevice.StreamTail = SoundListNode{-1, nullptr, &SoundDevice.StreamHead, nullptr};
}

void LinkStreamSound(SoundRecord *record, int handle)
{
    // A null Next in the head means the end nodes were never joined, since an empty list has the
    // tail there. Joining them here lets a record be linked before the device has started.
    if (!SoundDevice.StreamHead.Next) ResetStreamList();
    SoundListNode *node = &record->StreamNode;
    // A linked node has both neighbours, because the end nodes count as neighbours too, so linking
    // a record twice changes nothing.
    if (node->Next || node->Previous) return;
    SoundListNode *head = &SoundDevice.StreamHead;
    node->Value = handle;
    node->Data = record;
    node->Previous = head;
    node->Next = head->Next;
    // The old first node must be redirected before head->Next is overwritten, or it could no
    // longer be reached through the head. In an empty list that old first node is the tail, so no
    // special case is needed.
    head->Next->Previous = node;
    head->Next = node;
}

void UnlinkStreamSound(SoundRecord *record)
{
    SoundListNode *node = &record->StreamNode;
    if (!node->Next || !node->Previous) return;
    node->Previous->Next = node->Next;
    node->Next->Previous = node->Previous;
    // Clearing both pointers marks the record as unlinked, which makes a second unlink do nothing
    // and lets LinkStreamSound accept the record again.
    node->Next = node->Previous = nullptr;
}

// Takes the pointer by reference so that the caller's own variable becomes null; releasing the
// same field again then does nothing.
template <class T> static void ReleaseInterface(T *&p)
{
    if (p) p->Release();
    p = nullptr;
}

static IDirectMusicPerformance8 *Performance()
{
    return (IDirectMusicPerformance8 *)SoundDevice.Performance;
}

static void ReleaseMusicObjects()
{
    IDirectMusicPerformance8 *performance = Performance();
    if (performance) {
        // The performance has to be closed down before its last reference goes. SoundDevice.Sound
        // is left alone here and must be released separately.
        performance->CloseDown();
        performance->Release();
    }
    SoundDevice.Performance = nullptr;
    ReleaseInterface(SoundDevice.Loader);
}

static int StartDirectSound();

// Device mode 1: the DirectMusic performance makes the DirectSound interface through InitAudio.
static int StartDirectMusic()
{
    WriteLogUnlocked("DirectSound8 の初期化を行います\n");
    IDirectMusicLoader8 *loader = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                (void **)&loader))) {
        WriteLogUnlocked("DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        WriteLogUnlocked("前バージョンでの初期化処理に移ります\n");
        // The fallback also changes the stored mode, so that EndSoundSystem later takes the branch
        // that fits the device really started.
        SoundDevice.DeviceMode = 0;
        return StartDirectSound();
    }
    SoundDevice.Loader = loader;
    IDirectMusicPerformance8 *performance = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                IID_IDirectMusicPerformance8, (void **)&performance))) {
        ReleaseMusicObjects();
        // The log call's result serves as the return value here and in the other failure paths.
        // StartSoundSystem also checks SoundDevice.Sound, which is null on these paths, so the
        // start fails whatever the log call returns.
        return WriteLogUnlocked("DirectMusicPerformance オブジェクトの作成に失敗しました\n");
    }
    SoundDevice.Performance = performance;
    IDirectMusic *music = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic,
                                (void **)&music))) {
        ReleaseMusicObjects();
        return WriteLogUnlocked("DirectMusic オブジェクトの取得に失敗しました\n");
    }
    IDirectMusic8 *music8 = nullptr;
    if (FAILED(music->QueryInterface(IID_IDirectMusic8, (void **)&music8))) {
        music->Release();
        ReleaseMusicObjects();
        return WriteLogUnlocked("DirectMusic8 オブジェクトの取得に失敗しました\n");
    }
    for (DWORD index = 0;; ++index) {
        DMUS_PORTCAPS caps;
        FillBytes(&caps, 0, sizeof(caps));
        caps.dwSize = sizeof(caps);
        // Past the last port EnumPort gives S_FALSE, which is a success code; a FAILED test would
        // never end this loop.
        if (music8->EnumPort(index, &caps) != S_OK) break;
        char name[256];
        // The conversion returns 0 when the description does not fit in 256 bytes, and the buffer
        // may then lack a terminator, so the name is emptied.
        if (!WideCharToMultiByte(CP_ACP, 0, caps.wszDescription, -1, name, sizeof(name), nullptr, nullptr))
            name[0] = 0;
        name[sizeof(name) - 1] = 0;
        WriteLogFormat("%s  Device%d:%s ", caps.dwClass == DMUS_PC_OUTPUTCLASS ? "出力ポート" : "入力ポート",
                       (int)index, name);
    }
    music8->Release();
    music->Release();

    DMUS_AUDIOPARAMS params;
    FillBytes(&params, 0, sizeof(params));
    params.dwSize = sizeof(params);
    params.fInitNow = TRUE;
    params.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
    params.dwFeatures = DMUS_AUDIOF_ALL;
    params.dwSampleRate = 44100;
    SoundDevice.Sound = nullptr;
    // A null pointer passed in asks InitAudio to create the DirectSound object and hand it back.
    // The reference received is kept in SoundDevice.Sound until EndSoundSystem releases it.
    IDirectSound *sound = nullptr;
    if (FAILED(performance->InitAudio(nullptr, &sound, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64,
                                      DMUS_AUDIOF_ALL, &params)) ||
        !sound) {
        if (sound) sound->Release();
        ReleaseMusicObjects();
        return WriteLogUnlocked("DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
    }
    SoundDevice.Sound = sound;
    long volume = 0;
    if (FAILED(performance->GetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof(volume)))) volume = 0;
    SoundDevice.MasterVolume = volume;
    return 0;
}

static void ReleaseDirectSound()
{
    ReleaseInterface(SoundDevice.Primary);
    ReleaseInterface(SoundDevice.Sound);
}

static int StartDirectSound()
{
    WriteLogUnlocked("DirectSound の初期化を行います\n");
    WriteLogUnlocked("DirectSound インターフェースの取得を行います....  ");
    IDirectSound *sound = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&sound)) ||
        !sound) {
        SoundDevice.Sound = nullptr;
        return WriteLogUnlocked("DirectSoundインターフェースの作成に失敗しました\n");
    }
    SoundDevice.Sound = sound;
    WriteLogUnlocked("成功\n");
    WriteLogUnlocked("引き続きインターフェースの初期化処理...  ");
    // An object made through CoCreateInstance must be initialised before other calls on it;
    // nullptr selects the default device.
    if (FAILED(sound->Initialize(nullptr))) {
        ReleaseDirectSound();
        return WriteLogUnlocked("初期化に失敗しました\n");
    }
    WriteLogUnlocked("成功\n");
    // Priority level is what permits the SetFormat call on the primary buffer below.
    if (FAILED(sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY))) {
        ReleaseDirectSound();
        return WriteLogUnlocked("DirectSoundの協調レベルの設定に失敗しました\n");
    }
    DSBUFFERDESC desc;
    // A primary buffer must be described with zero size and no format, which the zero fill
    // provides; its format is set afterwards.
    FillBytes(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(sound->CreateSoundBuffer(&desc, &SoundDevice.Primary, nullptr))) {
        SoundDevice.Primary = nullptr;
        ReleaseDirectSound();
        return WriteLogUnlocked("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    }
    DSCAPS caps;
    FillBytes(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    sound->GetCaps(&caps);
    WAVEFORMATEX format;
    FillBytes(&format, 0, sizeof(format));
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
    // The rate is the device's maximum, capped at 44100. With 16-bit stereo that gives a block of
    // 16 / 8 * 2 = 4 bytes and 4 * 44100 = 176400 bytes per second.
    format.nSamplesPerSec = caps.dwMaxSecondarySampleRate > 44100 ? 44100 : caps.dwMaxSecondarySampleRate;
    format.nBlockAlign = (WORD)(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    // A refused format is only logged: the device stays usable with the format it had, and the
    // start still succeeds.
    if (FAILED(SoundDevice.Primary->SetFormat(&format)))
        WriteLogUnlocked("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    return 0;
}

// Loops 400 zero bytes, which is 100 frames of 4 bytes or about 2.3 ms, for as long as the device
// runs. Any failure is logged and leaves SoundDevice.Silent null without stopping the start.
static void StartSilentBuffer()
{
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC desc;
    FillBytes(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    // Global focus keeps the buffer playing while another application's window is in front.
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = SILENT_BUFFER_BYTES;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer *buffer = nullptr;
    if (FAILED(SoundDevice.Sound->CreateSoundBuffer(&desc, &buffer, nullptr)) || !buffer) {
        WriteLogUnlocked("無音バッファの作成に失敗しました");
        return;
    }
    void *p1, *p2;
    DWORD l1, l2;
    if (FAILED(buffer->Lock(0, SILENT_BUFFER_BYTES, &p1, &l1, &p2, &l2, 0))) {
        WriteLogUnlocked("無音バッファのロックに失敗しました");
        buffer->Release();
        return;
    }
    FillBytes(p1, 0, l1);
    // The second region is null unless the locked range wraps round the buffer's end. Zero is
    // silence for 16-bit samples.
    if (p2) FillBytes(p2, 0, l2);
    buffer->Unlock(p1, l1, p2, l2);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    SoundDevice.Silent = buffer;
}

static BOOL CALLBACK LogDirectSoundDevice(GUID *, const char *description, const char *module, void *)
{
    WriteLogFormat("モジュール名:%15s  ドライバ記述:%s ", module ? module : "", description ? description : "");
    // TRUE asks for the next device; FALSE would end the enumeration.
    return TRUE;
}

static const char *CapsFlag(DWORD flags, DWORD bit)
{
    return (flags & bit) ? "OK" : "NO";
}

// Two log indents are opened here, one for the whole report and one for the device list. Each
// early return closes both, or all later log lines would stay shifted.
static void LogDeviceCaps()
{
    IndentLogUnlocked();
    DSCAPS caps;
    FillBytes(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    SoundDevice.Sound->GetCaps(&caps);
    WriteLogUnlocked("DirectSound デバイスを列挙します\n");
    IndentLogUnlocked();
    HMODULE library = LoadLibraryA("DSOUND.DLL");
    if (!library) {
        WriteLogUnlocked("DSOUND.DLL のロードに失敗しました\n");
        OutdentLogUnlocked();
        OutdentLogUnlocked();
        return;
    }
    typedef HRESULT(WINAPI * EnumerateFunction)(LPDSENUMCALLBACKA, void *);
    // The function pointer is valid only while the library is loaded, so FreeLibrary waits until
    // the enumeration is over.
    EnumerateFunction enumerate = (EnumerateFunction)(void *)GetProcAddress(library, "DirectSoundEnumerateA");
    if (!enumerate) {
        FreeLibrary(library);
        WriteLogUnlocked("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        OutdentLogUnlocked();
        OutdentLogUnlocked();
        return;
    }
    enumerate(LogDirectSoundDevice, nullptr);
    OutdentLogUnlocked();
    WriteLogFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                   caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
    WriteLogFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB ", caps.dwTotalHwMemBytes / 1024.0,
                   caps.dwFreeHwMemBytes / 1024.0);
    WriteLogUnlocked("利用可能サンプリング精度\n");
    WriteLogFormat(" プライマリ １６bit = %s  ８bit = %s ", CapsFlag(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                   CapsFlag(caps.dwFlags, DSCAPS_PRIMARY8BIT));
    WriteLogFormat(" セカンダリ １６bit = %s  ８bit = %s ", CapsFlag(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                   CapsFlag(caps.dwFlags, DSCAPS_SECONDARY8BIT));
    WriteLogUnlocked("利用可能チャンネル\n");
    WriteLogFormat(" プライマリ MONO = %s  STEREO = %s ", CapsFlag(caps.dwFlags, DSCAPS_PRIMARYMONO),
                   CapsFlag(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
    WriteLogFormat(" セカンダリ MONO = %s  STEREO = %s ", CapsFlag(caps.dwFlags, DSCAPS_SECONDARYMONO),
                   CapsFlag(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
    OutdentLogUnlocked();
    FreeLibrary(library);
}

int StartSoundSystem()
{
    NoteEngineStep("StartSoundSystem");
    // A running device is refused rather than restarted, which would overwrite interfaces still
    // held.
    if (SoundDevice.Sound) return -1;
    int result = SoundDevice.DeviceMode == 1 ? StartDirectMusic() : StartDirectSound();
    if (result != 0 || !SoundDevice.Sound) return -1;
    StartSilentBuffer();
    SoundHandles.CreateType = 0;
    OggWordSize = 2;
    ResetStreamList();
    LogDeviceCaps();
    WriteLogUnlocked("DirectSound の初期化は正常に終了しました\n");
    DeleteAllSoundsUnlocked(0);
    return 0;
}

int EndSoundSystem()
{
    NoteEngineStep("EndSoundSystem");
    CloseSoundCaptureFile();
    if (!SoundDevice.Sound) return -1;
    // Sounds and music go while the device still exists, before the interfaces below are released.
    DeleteAllSoundsUnlocked(0);
    DeleteAllMusicUnlocked();
    DeleteMusicTempFile();
    if (SoundDevice.DeviceMode == 1) {
        IDirectMusicPerformance8 *performance = Performance();
        if (performance) performance->Stop(nullptr, nullptr, 0, 0);
        ReleaseMusicObjects();
    } else {
        SoundDevice.NamedSound = -1;
    }
    // Primary is set only by StartDirectSound, so it may be null here after a DirectMusic start.
    if (SoundDevice.Primary) SoundDevice.Primary->Stop();
    ReleaseInterface(SoundDevice.Primary);
    if (SoundDevice.Silent) SoundDevice.Silent->Stop();
    ReleaseInterface(SoundDevice.Silent);
    ReleaseInterface(SoundDevice.Sound);
    WriteLogUnlocked("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

int SetSoundDeviceModeUnlocked(int mode)
{
    // Only the two device kinds exist; any other value is refused and nothing changes.
    if (mode != 0 && mode != 1) return -1;
    if (mode == SoundDevice.DeviceMode) return 0;
    SoundDevice.DeviceMode = mode;
    // Without a running device the mode is merely stored and takes effect at the next
    // StartSoundSystem.
    if (!SoundDevice.Sound) return 0;
    EndSoundSystem();
    return StartSoundSystem();
}

int SetSoundCaptureModeUnlocked(int flag)
{
    if (flag != SoundDevice.SoftwareBuffers) {
        // Existing sounds are deleted before the flag changes, so none made under the old setting
        // outlives it. Setting the same value again keeps them.
        DeleteAllSoundsUnlocked(0);
        SoundDevice.SoftwareBuffers = flag;
    }
    return 0;
}

int GetDirectSoundObjectUnlocked()
{
    return (int)(intptr_t)SoundDevice.Sound;
}

// Overwrites the pointers without releasing anything, so a running device must be ended first. The
// fresh state has unjoined end nodes, which is why the list is reset straight after.
void ClearSoundState()
{
    SoundDevice = SoundDeviceState{nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, -1, {}, {}};
    ResetStreamList();
    ResetSoundHandles();
    SoundHandles.CreateType = 0;
    ResetMusicState();
}
