// Music: Standard MIDI Files under music handles, played through the MCI sequencer on a temporary
// copy (device mode 0) or as DirectMusic segments (device mode 1); and the played music, one piece
// started from a file, an image or a resource that falls back to a sound when it is not MIDI.
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "sound/sound_api.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/message_pump.h"
#include "core/window_state.h"
#include "file/plain_file.h"
#include <dmusici.h>

#define MAX_MUSIC_HANDLES 256
// Five pump passes after a sequencer is closed let its notification arrive and be handled.
#define HALT_PUMP_PASSES 5
// A segment never seen playing counts as ended only this long after its own length has passed
// since its start: a guard against a synthesiser that never reports it playing, which must not
// cut a piece that is slow to start sounding.
#define SEGMENT_END_MARGIN_MS 2000
// A play-and-wait ends at the latest this long after the piece's length.
#define MUSIC_WAIT_MARGIN_MS 2000

struct MusicRecord {
    int Check;
    int Playing;
    int SeenPlaying;
    unsigned char *Data;
    int Size;
    IDirectMusicSegment8 *Segment;
    int StartTime;         // reference time in ms at the start (mode 1)
    DWORD StartTick;       // timeGetTime at the start
    int LengthMs;          // the piece's own length, read from its MIDI data
};

struct MusicState {
    EngineHandleTable Table;
    void *Records[MAX_MUSIC_HANDLES];
    unsigned short Serials[MAX_MUSIC_HANDLES];
    int MidiPlaying;
    int CurrentMidi;
    char TempFileName[FULL_PATH_SIZE];
    MCIDEVICEID Device;
    int NoticeOwed;        // 1 while the open sequencer's play has yet to send its notice
    MCIDEVICEID StaleDevice;
    int StaleNotices;      // notices still to come from closed plays of StaleDevice
    int MciLoop;
    int TempFileExists;
    int PlayedMusic;       // 0 = none
    int PlayedIsSound;
};
static MusicState Music;

static EngineHandleTable *MusicTable()
{
    if (!Music.Table.Records)
        InitEngineHandleTable(&Music.Table, HandleKindMusic, MAX_MUSIC_HANDLES, Music.Records, Music.Serials);
    return &Music.Table;
}

void ResetMusicState()
{
    FillBytes(&Music, 0, sizeof(Music));
    MusicTable();
}

static MusicRecord *FindMusicRecord(int handle)
{
    if (!IsSoundSystemRunning()) return nullptr;
    return (MusicRecord *)FindEngineHandleRecord(MusicTable(), handle);
}

static IDirectMusicPerformance8 *Performance()
{
    return (IDirectMusicPerformance8 *)SoundDevice.Performance;
}

static IDirectMusicLoader8 *Loader()
{
    return (IDirectMusicLoader8 *)SoundDevice.Loader;
}

static int InDirectMusicMode()
{
    return SoundDevice.DeviceMode == 1 && Performance();
}

void DeleteMusicTempFile()
{
    if (Music.TempFileName[0]) DeleteFileA(Music.TempFileName);
    Music.TempFileExists = 0;
}

static int ReferenceMs()
{
    REFERENCE_TIME now = 0;
    if (Performance()) Performance()->GetTime(&now, nullptr);
    return (int)(now * 0.0001);
}

// ---------------------------------------------------------------------------- handles

int AddMusicDataUnlocked()
{
    if (!IsSoundSystemRunning()) return -1;
    EngineHandleTable *table = MusicTable();
    if (table->UsedCount >= MAX_MUSIC_HANDLES)
        return WriteLogUnlocked("ミュージックデータの数が許容量を越えました終了します");
    MusicRecord *record = (MusicRecord *)TrackedCallocUnlocked(sizeof(MusicRecord), "", 0);
    if (!record) return WriteLogUnlocked("メモリ領域の確保に失敗しました in AddMusicData");
    int serial = 0;
    int handle = IssueEngineHandle(table, record, &serial);
    if (handle == -1) {
        TrackedFreeUnlocked(record);
        return -1;
    }
    record->Check = serial;
    return handle;
}

int DeleteMusicUnlocked(int handle)
{
    MusicRecord *record = FindMusicRecord(handle);
    if (!record) return -1;
    if (IsMusicPlayingUnlocked(handle) == 1) HaltMusicUnlocked(handle);
    TrackedFreeUnlocked(record->Data);
    if (record->Segment) {
        if (Performance()) record->Segment->Unload(Performance());
        record->Segment->Release();
    }
    ReleaseEngineHandle(MusicTable(), handle);
    TrackedFreeUnlocked(record);
    if (Music.CurrentMidi == handle) Music.CurrentMidi = 0;
    return 0;
}

int DeleteAllMusicUnlocked()
{
    if (!IsSoundSystemRunning()) return -1;
    for (int slot = 0; slot < MAX_MUSIC_HANDLES; ++slot) {
        int handle = EngineHandleAtSlot(MusicTable(), slot);
        if (handle != -1) DeleteMusicUnlocked(handle);
    }
    if (!Music.PlayedIsSound) Music.PlayedMusic = 0;
    return 0;
}

int SegmentWaitExpired(unsigned int now, unsigned int startTick, int lengthMs)
{
    return now - startTick > (unsigned int)lengthMs + SEGMENT_END_MARGIN_MS;
}

// ---------------------------------------------------------------------------- MIDI length

// Tempo changes remembered from a file; more are ignored (the length then counts them at the last
// tempo seen).
#define MIDI_MAX_TEMPOS 1024
#define MIDI_DEFAULT_TEMPO 500000   // microseconds a quarter note

struct MidiTempo {
    unsigned int Tick;
    unsigned int MicrosPerQuarter;
};

static unsigned int ReadBig(const unsigned char *p, int bytes)
{
    unsigned int value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

// A variable-length quantity at *at, not past end; -1 when it runs over.
static int ReadMidiNumber(const unsigned char *data, int end, int *at, unsigned int *value)
{
    *value = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= end) return -1;
        unsigned char b = data[(*at)++];
        *value = (*value << 7) | (b & 0x7F);
        if (!(b & 0x80)) return 0;
    }
    return -1;
}

// Walks one track: its last tick comes back, tempo changes are added to the list.
static unsigned int ScanMidiTrack(const unsigned char *data, int at, int end, MidiTempo *tempos, int *count)
{
    unsigned int tick = 0;
    unsigned char status = 0;
    while (at < end) {
        unsigned int delta, length;
        if (ReadMidiNumber(data, end, &at, &delta) != 0) break;
        tick += delta;
        if (at >= end) break;
        if (data[at] & 0x80) status = data[at++];
        if (status == 0xFF) {
            if (at >= end) break;
            unsigned char type = data[at++];
            if (ReadMidiNumber(data, end, &at, &length) != 0 || length > (unsigned int)(end - at)) break;
            if (type == 0x51 && length == 3 && *count < MIDI_MAX_TEMPOS) {
                tempos[*count].Tick = tick;
                tempos[*count].MicrosPerQuarter = ReadBig(data + at, 3);
                ++*count;
            }
            at += (int)length;
            if (type == 0x2F) break;
            status = 0;
        } else if (status == 0xF0 || status == 0xF7) {
            if (ReadMidiNumber(data, end, &at, &length) != 0 || length > (unsigned int)(end - at)) break;
            at += (int)length;
            status = 0;
        } else if (status >= 0x80) {
            at += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        } else {
            break;   // data without a status
        }
    }
    return tick;
}

int StandardMidiLengthMs(const unsigned char *data, int size)
{
    if (!data || size < 14 || BytesDiffer(data, "MThd", 4)) return 0;
    unsigned int headerSize = ReadBig(data + 4, 4);
    if (headerSize < 6 || headerSize > (unsigned int)size - 8) return 0;
    unsigned int division = ReadBig(data + 12, 2);
    static MidiTempo tempos[MIDI_MAX_TEMPOS];
    int count = 0;
    unsigned int last = 0;
    long long at = 8 + (long long)headerSize;
    while (at + 8 <= size) {
        unsigned int length = ReadBig(data + at + 4, 4);
        long long body = at + 8, end = body + length;
        if (end > size) end = size;
        if (!BytesDiffer(data + at, "MTrk", 4)) {
            unsigned int tick = ScanMidiTrack(data, (int)body, (int)end, tempos, &count);
            if (tick > last) last = tick;
        }
        at = body + length;
    }
    double ms;
    if (division & 0x8000) {
        // Time-code division: frames a second times ticks a frame.
        int frames = -(signed char)(division >> 8), ticks = division & 0xFF;
        if (frames <= 0 || ticks <= 0) return 0;
        ms = last * 1000.0 / (frames * ticks);
    } else {
        if (division == 0) return 0;
        // Tempo changes of all tracks in tick order (a stable insertion sort: few of them).
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && tempos[j - 1].Tick > tempos[j].Tick; --j) {
                MidiTempo t = tempos[j];
                tempos[j] = tempos[j - 1];
                tempos[j - 1] = t;
            }
        double micros = 0;
        unsigned int tick = 0, tempo = MIDI_DEFAULT_TEMPO;
        for (int i = 0; i < count && tempos[i].Tick < last; ++i) {
            micros += (double)(tempos[i].Tick - tick) * tempo / division;
            tick = tempos[i].Tick;
            tempo = tempos[i].MicrosPerQuarter;
        }
        micros += (double)(last - tick) * tempo / division;
        ms = micros / 1000.0;
    }
    return ms > 0x7FFFFFFF - SEGMENT_END_MARGIN_MS ? 0x7FFFFFFF - SEGMENT_END_MARGIN_MS : (int)ms;
}

int ReadMusicImageUnlocked(const void *image, int size)
{
    if (!image || size <= 0) return -1;
    int handle = AddMusicDataUnlocked();
    if (handle == -1) return -1;
    MusicRecord *record = FindMusicRecord(handle);
    record->Data = (unsigned char *)TrackedAllocUnlocked(size, "", 0);
    if (!record->Data) {
        DeleteMusicUnlocked(handle);
        return WriteLogUnlocked("ミュージックデータを一時的に保存しておくメモリ領域の確保に失敗しました\n");
    }
    CopyBytes(record->Data, image, size);
    record->Size = size;
    record->LengthMs = StandardMidiLengthMs(record->Data, size);
    if (InDirectMusicMode() && Loader()) {
        DMUS_OBJECTDESC desc;
        FillBytes(&desc, 0, sizeof(desc));
        desc.dwSize = sizeof(desc);
        desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
        desc.guidClass = CLSID_DirectMusicSegment;
        desc.pbMemData = record->Data;
        desc.llMemLength = size;
        IDirectMusicSegment8 *segment = nullptr;
        if (FAILED(Loader()->GetObject(&desc, IID_IDirectMusicSegment8, (void **)&segment)) || !segment) {
            DeleteMusicUnlocked(handle);
            return WriteLogUnlocked("ミュージックデータから DirectMusicSegment8 を取得する処理が失敗しました\n");
        }
        record->Segment = segment;
        segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr);
        segment->Download(Performance());
    }
    record->Playing = 0;
    return handle;
}

int LoadMusicMemUnlocked(const char *name)
{
    if (!IsSoundSystemRunning() || !name) return -1;
    void *data;
    int size;
    int loaded = LoadSoundFileBlock(name, &data, &size);
    if (loaded == SOUND_FILE_NOT_OPENED)
        return WriteLogFormat("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", name);
    if (loaded == SOUND_FILE_NO_MEMORY)
        return WriteLogFormat("ミュージックファイル %s を読み込むメモリ領域の確保に失敗しました in LoadMusicMem", name);
    int handle = ReadMusicImageUnlocked(data, size);
    TrackedFreeUnlocked(data);
    return handle;
}

int ReadMusicResourceUnlocked(const char *name, const char *type)
{
    void *data;
    int size;
    if (FindResourceDataUnlocked(name, type, &data, &size) != 0) return -1;
    return ReadMusicImageUnlocked(data, size);
}

// ---------------------------------------------------------------------------- MCI

int QueryMciMusicDevice()
{
    return (int)Music.Device;
}

static HWND NotifyWindow()
{
    return WndSettings.MainWindow;
}

// Notices already queued when a sequencer closes concern plays that are over: the close's own
// notice of the aborted play, or an end not handled yet. The next sequencer opened may get the
// same device id, so such a notice would be taken for the new piece's and end it: they are
// dropped here. Only the thread that owns the window can take its messages. Returns how many
// of the device's notices were dropped.
static int DropQueuedMciNotices(MCIDEVICEID device)
{
    HWND window = NotifyWindow();
    if (!window || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return 0;
    MSG message;
    int dropped = 0;
    while (PeekMessageA(&message, window, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE))
        if ((MCIDEVICEID)message.lParam == device) ++dropped;
    return dropped;
}

// A play sends one notice, at its end or when its sequencer closes. One that was owed and not
// dropped at the close (another thread closed it) arrives later and is passed over then.
static void CloseSequencer()
{
    if (Music.Device) {
        mciSendCommandA(Music.Device, MCI_CLOSE, 0, 0);
        if (DropQueuedMciNotices(Music.Device) == 0 && Music.NoticeOwed) {
            if (Music.StaleDevice != Music.Device) Music.StaleNotices = 0;
            Music.StaleDevice = Music.Device;
            Music.StaleNotices++;
        }
    }
    Music.NoticeOwed = 0;
    Music.Device = 0;
}

// The length of the open sequencer's piece in ms; 0 when it cannot be had.
static int SequencerLengthMs()
{
    MCI_SET_PARMS set;
    FillBytes(&set, 0, sizeof(set));
    set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
    if (!Music.Device || mciSendCommandA(Music.Device, MCI_SET, MCI_SET_TIME_FORMAT, (DWORD_PTR)&set) != 0)
        return 0;
    MCI_STATUS_PARMS status;
    FillBytes(&status, 0, sizeof(status));
    status.dwItem = MCI_STATUS_LENGTH;
    if (mciSendCommandA(Music.Device, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&status) != 0) return 0;
    return (int)status.dwReturn;
}

static int StartMciMusic(MusicRecord *record)
{
    DeleteMusicTempFile();
    HANDLE file = CreateUniqueTempFile(Music.TempFileName);
    if (!file) return -1;
    DWORD wrote = 0;
    WriteFile(file, record->Data, (DWORD)record->Size, &wrote, nullptr);
    CloseHandle(file);
    MCI_OPEN_PARMSA open;
    FillBytes(&open, 0, sizeof(open));
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = Music.TempFileName;
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, (DWORD_PTR)&open) != 0) {
        DeleteMusicTempFile();
        return -1;
    }
    Music.Device = open.wDeviceID;
    MCI_STATUS_PARMS status;
    FillBytes(&status, 0, sizeof(status));
    status.dwItem = MCI_SEQ_STATUS_PORT;
    if (mciSendCommandA(Music.Device, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&status) != 0) {
        CloseSequencer();
        WriteLogUnlocked("ＭＩＤＩ演奏開始処理でエラーが起きました１\n");
        DeleteMusicTempFile();
        return -1;
    }
    if (LOWORD(status.dwReturn) != 0xFFFF) {
        CloseSequencer();
        return WriteLogUnlocked("ＭＩＤＩ演奏開始処理でエラーが起きました２\n");
    }
    MCI_PLAY_PARMS play;
    FillBytes(&play, 0, sizeof(play));
    play.dwCallback = (DWORD_PTR)NotifyWindow();
    if (mciSendCommandA(Music.Device, MCI_PLAY, MCI_NOTIFY, (DWORD_PTR)&play) != 0) {
        CloseSequencer();
        return WriteLogUnlocked("ＭＩＤＩ演奏に失敗しました\n");
    }
    // Without a window to send it to, no notice comes.
    Music.NoticeOwed = play.dwCallback != 0;
    Music.TempFileExists = 1;
    return 0;
}

int MciNotifyMusic(int code, int device)
{
    NoteEngineStep("MciNotifyMusic");
    // The notice of a play whose sequencer was closed by another thread: it may bear the id of
    // the sequencer open now.
    if (Music.StaleNotices > 0 && (MCIDEVICEID)device == Music.StaleDevice) {
        Music.StaleNotices--;
        return 0;
    }
    // A notice about a sequencer closed before (a piece started since) concerns nothing open now.
    if (device != 0 && (MCIDEVICEID)device != Music.Device) return 0;
    // A notice that only says another command took over the notification leaves the piece playing.
    if (code == MCI_NOTIFY_SUPERSEDED) return 0;
    Music.NoticeOwed = 0;
    // Looping music starts again when it reached its end; an aborted or failed play has stopped
    // and ends as music that does not loop.
    if (Music.MciLoop == 1 && Music.Device && code == MCI_NOTIFY_SUCCESSFUL) {
        MCI_PLAY_PARMS play;
        FillBytes(&play, 0, sizeof(play));
        play.dwCallback = (DWORD_PTR)NotifyWindow();
        play.dwFrom = 0;
        // A play that cannot start sends no notice: the music ends here.
        if (mciSendCommandA(Music.Device, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play) == 0) {
            Music.NoticeOwed = play.dwCallback != 0;
            Music.MidiPlaying = 1;
            return 0;
        }
    }
    if (Music.MidiPlaying == 1) {
        CloseSequencer();
        Music.MidiPlaying = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------- start and halt

int StartMusicUnlocked(int handle, int playType)
{
    MusicRecord *record = FindMusicRecord(handle);
    if (!record) return -1;
    if (Music.CurrentMidi && FindMusicRecord(Music.CurrentMidi)) HaltMusicUnlocked(Music.CurrentMidi);
    if (InDirectMusicMode()) {
        if (!record->Segment) return -1;
        record->Segment->SetRepeats(playType == SoundPlayLoop ? DMUS_SEG_REPEAT_INFINITE : 0);
        if (FAILED(Performance()->PlaySegmentEx(record->Segment, nullptr, nullptr, DMUS_SEGF_REFTIME, 0, nullptr,
                                                nullptr, nullptr)))
            return -1;
        record->StartTime = ReferenceMs();
        Music.TempFileExists = 0;
    } else {
        if (StartMciMusic(record) != 0) return -1;
    }
    record->StartTick = timeGetTime();
    Music.MidiPlaying = 1;
    Music.CurrentMidi = handle;
    Music.MciLoop = playType == SoundPlayLoop ? 1 : 0;
    record->Playing = 1;
    record->SeenPlaying = 0;
    if (playType == SoundPlayWait) {
        // A sequencer that never reports the end must not hold the program for ever: the wait
        // ends at the latest a little after the piece's length. A DirectMusic segment is waited
        // for while it plays: the poll itself ends one never seen playing after its length.
        int directMusic = InDirectMusicMode();
        DWORD limit = directMusic ? 0 : (DWORD)(SequencerLengthMs() + MUSIC_WAIT_MARGIN_MS);
        while (ProcessMessageUnlocked() == 0 && IsMusicPlayingUnlocked(handle) == 1 &&
               (directMusic || timeGetTime() - record->StartTick < limit)) {
            if (InDirectMusicMode()) PollMusicPlayStateUnlocked();
            Sleep(1);
        }
        if (Music.TempFileExists) {
            if (!InDirectMusicMode() && Music.MidiPlaying) {
                CloseSequencer();
                Music.MidiPlaying = 0;
            }
            DeleteMusicTempFile();
        }
    }
    return 0;
}

int HaltMusicUnlocked(int handle)
{
    MusicRecord *record = FindMusicRecord(handle);
    if (!record) return -1;
    Music.MciLoop = 0;
    if (InDirectMusicMode()) {
        if (record->Segment) Performance()->StopEx(record->Segment, 0, 0);
    } else {
        if (Music.MidiPlaying == 1) {
            CloseSequencer();
            Music.MidiPlaying = 0;
        }
        for (int i = 0; i < HALT_PUMP_PASSES; ++i) ProcessMessageUnlocked();
    }
    if (Music.TempFileExists) DeleteMusicTempFile();
    record->Playing = 0;
    record->SeenPlaying = 0;
    return 0;
}

int IsMusicPlayingUnlocked(int handle)
{
    MusicRecord *record = FindMusicRecord(handle);
    if (!record) return -1;
    if (InDirectMusicMode()) return record->Playing;
    return Music.MidiPlaying;
}

int PollMusicPlayStateUnlocked()
{
    if (!IsSoundSystemRunning()) return -1;
    if (!InDirectMusicMode()) return 0;
    EngineHandleTable *table = MusicTable();
    for (int slot = 0; slot < table->NextHint; ++slot) {
        MusicRecord *record = (MusicRecord *)table->Records[slot];
        if (!record || !record->Playing || !record->Segment) continue;
        int playing = Performance()->IsPlaying(record->Segment, nullptr) != S_FALSE;
        if (record->SeenPlaying) record->Playing = playing;
        else if (playing) record->SeenPlaying = 1;
        else if (SegmentWaitExpired(timeGetTime(), record->StartTick, record->LengthMs)) record->Playing = 0;
    }
    return 0;
}

static int SegmentPositionMs(MusicRecord *record)
{
    IDirectMusicSegmentState *state = nullptr;
    MUSIC_TIME now = 0;
    REFERENCE_TIME reference = 0;
    if (FAILED(Performance()->GetTime(&reference, &now))) return -1;
    if (FAILED(Performance()->GetSegmentState(&state, now)) || !state) return -1;
    MUSIC_TIME seek = 0;
    state->GetSeek(&seek);
    state->Release();
    return (int)(reference * 0.0001) - record->StartTime;
}

int GetMusicPlayTimeMsUnlocked(int handle)
{
    MusicRecord *record = FindMusicRecord(handle);
    if (!record) return -1;
    if (InDirectMusicMode()) return SegmentPositionMs(record);
    return GetPlayedMusicPositionUnlocked();
}

// ---------------------------------------------------------------------------- played music

static void DeletePlayedMusic()
{
    if (!Music.PlayedMusic) return;
    if (Music.PlayedIsSound) DeleteSoundUnlocked(Music.PlayedMusic, 0);
    else DeleteMusicUnlocked(Music.PlayedMusic);
    Music.PlayedMusic = 0;
    Music.PlayedIsSound = 0;
}

static int PlayAsSound(int sound, int playType)
{
    if (sound == -1) return -1;
    Music.PlayedMusic = sound;
    Music.PlayedIsSound = 1;
    StartSoundUnlocked(sound, playType, 1);
    return 0;
}

int PlayMusicFileUnlocked(const char *name, int playType)
{
    if (!IsSoundSystemRunning()) return -1;
    DeletePlayedMusic();
    int music = LoadMusicMemUnlocked(name);
    if (music == -1) return -1;
    Music.PlayedMusic = music;
    Music.PlayedIsSound = 0;
    if (StartMusicUnlocked(music, playType) == 0) return 0;
    DeletePlayedMusic();
    int saved = SoundHandles.CreateType;
    SoundHandles.CreateType = 2;
    int sound = ReadSoundFileCoreUnlocked(name, 1, -1);
    SoundHandles.CreateType = saved;
    return PlayAsSound(sound, playType);
}

int PlayMusicImageUnlocked(const void *image, int size, int playType)
{
    if (!IsSoundSystemRunning()) return -1;
    DeletePlayedMusic();
    int music = ReadMusicImageUnlocked(image, size);
    if (music != -1) {
        Music.PlayedMusic = music;
        Music.PlayedIsSound = 0;
        StartMusicUnlocked(music, playType);
        return 0;
    }
    return PlayAsSound(ReadSoundImageUnlocked(image, size, 1, -1), playType);
}

int PlayMusicResourceUnlocked(const char *name, const char *type, int playType)
{
    void *data;
    int size;
    if (!IsSoundSystemRunning() || FindResourceDataUnlocked(name, type, &data, &size) != 0) return -1;
    return PlayMusicImageUnlocked(data, size, playType);
}

int SetPlayedMusicVolumeUnlocked(int level)
{
    if (!IsSoundSystemRunning()) return -1;
    if (!Music.PlayedMusic) return 0;
    if (Music.PlayedIsSound) {
        SetSoundVolumeLevelUnlocked(level, Music.PlayedMusic);
    } else if (InDirectMusicMode()) {
        long volume = level >= 255 ? SoundDevice.MasterVolume
                                   : (long)((SoundDevice.MasterVolume + 10000) * (double)level / 256) - 10000;
        Performance()->SetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof(volume));
    }
    return 0;
}

int HaltPlayedMusicUnlocked()
{
    NoteEngineStep("HaltPlayedMusic");
    if (!Music.PlayedMusic) return 0;
    if (Music.PlayedIsSound) HaltSoundUnlocked(Music.PlayedMusic);
    else HaltMusicUnlocked(Music.PlayedMusic);
    DeletePlayedMusic();
    return 0;
}

int IsPlayedMusicPlayingUnlocked()
{
    if (!Music.PlayedMusic) return 0;
    int playing = Music.PlayedIsSound ? IsSoundPlayingUnlocked(Music.PlayedMusic) : IsMusicPlayingUnlocked(Music.PlayedMusic);
    return playing == 1 ? 1 : 0;
}

int GetPlayedMusicPositionUnlocked()
{
    if (!IsSoundSystemRunning() || !Music.PlayedMusic || IsPlayedMusicPlayingUnlocked() != 1) return -1;
    // A sound played as music has its own position.
    if (Music.PlayedIsSound) return GetSoundPositionMsUnlocked(Music.PlayedMusic);
    if (InDirectMusicMode()) {
        MusicRecord *record = FindMusicRecord(Music.PlayedMusic);
        return record ? SegmentPositionMs(record) : -1;
    }
    MCI_SET_PARMS set;
    FillBytes(&set, 0, sizeof(set));
    set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
    if (!Music.Device || mciSendCommandA(Music.Device, MCI_SET, MCI_SET_TIME_FORMAT, (DWORD_PTR)&set) != 0) return -1;
    MCI_STATUS_PARMS status;
    FillBytes(&status, 0, sizeof(status));
    status.dwItem = MCI_STATUS_POSITION;
    if (mciSendCommandA(Music.Device, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&status) != 0) return -1;
    return (int)status.dwReturn;
}
