// Sound handles: the table of SoundRecords, creation of empty records, deletion, the length and
// frequency queries and the creation-type setting.
#include "sound/sound_record.h"
#include "core/log.h"
#include "core/memory.h"

SoundHandleState SoundHandles;

static EngineHandleTable *Table()
{
    if (!SoundHandles.Table.Records)
        InitEngineHandleTable(&SoundHandles.Table, HandleKindSound, MAX_SOUND_HANDLES, SoundHandles.Records,
                              SoundHandles.Serials);
    return &SoundHandles.Table;
}

void ResetSoundHandles()
{
    InitEngineHandleTable(&SoundHandles.Table, HandleKindSound, MAX_SOUND_HANDLES, SoundHandles.Records,
                          SoundHandles.Serials);
}

SoundRecord *FindSoundRecord(int handle)
{
    if (!IsSoundSystemRunning()) return nullptr;
    return (SoundRecord *)FindEngineHandleRecord(Table(), handle);
}

int FramesToMs(long long frames, int rate)
{
    if (rate <= 0) return 0;
    return (int)(frames * 1000 / rate);
}

long long MsToFrames(long long ms, int rate)
{
    return rate <= 0 ? 0 : ms * rate / 1000;
}

// Puts a fresh record into the slot of a handle the caller has just freed, under that handle's
// check number. The slot must lie in the table and be free.
static int PlaceSoundRecord(int handle, SoundRecord *record)
{
    EngineHandleTable *table = Table();
    if (handle < 0 || EngineHandleKind(handle) != HandleKindSound) return -1;
    int slot = EngineHandleSlot(handle);
    if (slot >= table->Size || table->Records[slot]) return -1;
    table->Records[slot] = record;
    table->Serials[slot] = (unsigned short)EngineHandleSerial(handle);
    table->UsedCount++;
    if (slot >= table->NextHint) table->NextHint = slot + 1;
    return handle;
}

int AddSoundDataUnlocked(int handle)
{
    if (!IsSoundSystemRunning()) return -1;
    EngineHandleTable *table = Table();
    if (handle == -1 && table->UsedCount >= MAX_SOUND_HANDLES)
        return WriteLogUnlocked("サウンドの数が許容量を越えました\n");
    if (handle != -1) {
        // Refused before anything is made: a slot beyond the table or one in use.
        if (handle < 0 || EngineHandleKind(handle) != HandleKindSound ||
            EngineHandleSlot(handle) >= table->Size || table->Records[EngineHandleSlot(handle)])
            return -1;
    }
    SoundRecord *record = (SoundRecord *)TrackedCallocUnlocked(sizeof(SoundRecord), "", 0);
    if (!record) return WriteLogUnlocked("メモリ領域の確保に失敗しました in AddSoundData");
    record->BufferOwner = -1;
    record->CurrentUser = -1;
    record->BufferFiller = -1;
    record->WritePosition = -800;
    record->SafeEnd = -1;
    int result;
    if (handle == -1) {
        int serial = 0;
        result = IssueEngineHandle(table, record, &serial);
        record->Check = serial;
    } else {
        result = PlaceSoundRecord(handle, record);
        record->Check = EngineHandleSerial(handle);
    }
    if (result == -1) TrackedFreeUnlocked(record);
    return result;
}

static void ReleaseStaticSound(SoundRecord *record)
{
    for (int i = 0; i < record->BufferCount && i < MAX_SOUND_BUFFERS; ++i)
        if (record->Buffers[i].Valid) ReleaseSoundBufferEntry(&record->Buffers[i]);
    TrackedFreeUnlocked(record->Pcm);
    record->Pcm = nullptr;
}

int DeleteSoundUnlocked(int handle, int flag)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (record->Kind == SoundKindStream) HaltStreamSoundUnlocked(handle);
    else if (record->Buffers[0].Valid) HaltSoundUnlocked(handle);

    if (record->Kind == SoundKindStatic) {
        ReleaseStaticSound(record);
    } else {
        if (record->BufferOwner != -1) {
            SoundRecord *owner = FindSoundRecord(record->BufferOwner);
            if (owner) {
                owner->UserCount--;
                if (owner->CurrentUser == handle) owner->CurrentUser = -1;
                if (owner->BufferFiller == handle) owner->BufferFiller = -1;
                int ownerHandle = record->BufferOwner;
                record->BufferOwner = -1;
                if (ownerHandle != handle && owner->DeletePending) DeleteSoundUnlocked(ownerHandle, flag);
            }
        }
        if (record->UserCount != 0) {
            record->DeletePending = 1;
            return 0;
        }
        UnlinkStreamSound(record);
        ReleaseStreamInputs(record);
        if (record->Buffers[0].Valid) ReleaseSoundBufferEntry(&record->Buffers[0]);
    }
    // The record may already be gone when this was the pending owner of a shared buffer deleted
    // through its last user above.
    record = (SoundRecord *)ReleaseEngineHandle(Table(), handle);
    if (record) TrackedFreeUnlocked(record);
    return 0;
}

int DeleteAllSoundsUnlocked(int flag)
{
    if (!IsSoundSystemRunning()) return -1;
    EngineHandleTable *table = Table();
    for (int slot = 0; slot < MAX_SOUND_HANDLES; ++slot) {
        int handle = EngineHandleAtSlot(table, slot);
        if (handle != -1) DeleteSoundUnlocked(handle, flag);
    }
    // Owners kept alive for a user in a higher slot went with that user; sweep any left over.
    for (int slot = 0; slot < MAX_SOUND_HANDLES; ++slot) {
        int handle = EngineHandleAtSlot(table, slot);
        if (handle == -1) continue;
        SoundRecord *record = FindSoundRecord(handle);
        if (record) record->UserCount = 0;
        DeleteSoundUnlocked(handle, flag);
    }
    SoundDevice.NamedSound = -1;
    return 0;
}

int GetSoundFrequencyUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    return record ? (int)record->Format.nSamplesPerSec : -1;
}

int GetSoundLengthUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    if (record->Kind == SoundKindStream) return record->TotalLength;
    // An empty record has no format yet: its length is 0.
    if (record->Format.nBlockAlign == 0) return 0;
    return record->PcmSize / record->Format.nBlockAlign;
}

int GetSoundLengthMsUnlocked(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    int frames = GetSoundLengthUnlocked(handle);
    if (frames < 0) return -1;
    return FramesToMs(frames, (int)record->Format.nSamplesPerSec);
}

int SetSoundCreateTypeUnlocked(int type)
{
    // 1 names no input kind a stream sound could open; it is refused like any other value.
    if (type != 0 && type != 2 && type != 3) return -1;
    SoundHandles.CreateType = type;
    return 0;
}
