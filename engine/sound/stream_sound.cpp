// Stream sounds: one looping buffer of six seconds refilled ahead of the play cursor from up to
// three inputs played one after another, each repeating a number of times or forever from a loop
// point. Refills run after every message-pump pass; several stream sounds of one format may share
// one buffer, one of them playing on it at a time.
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/message_pump.h"
#include "file/memory_stream.h"

// The part of the buffer locked while it is filled.
struct StreamLockRegion {
    int WriteOffset;
    unsigned char *Pointer1;
    unsigned char *Pointer2;
    int Length1;
    int Length2;
    int Done1;
    int Done2;
    int Left1;
    int Left2;
};

#define FIRST_FILL_WRITE_POSITION -800
// Refills aim at this much data ahead of the cursor, in 1/128 s.
#define STREAM_AHEAD_UNITS 384

static int Average(const SoundRecord *record) { return (int)record->Format.nAvgBytesPerSec; }
static int Align(const SoundRecord *record) { return record->Format.nBlockAlign ? record->Format.nBlockAlign : 1; }
static int EighthSecond(const SoundRecord *record)
{
    int g = Align(record);
    return g * ((Average(record) / 8) / g);
}

static SoundRecord *FindStreamRecord(int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    return record && record->Kind == SoundKindStream ? record : nullptr;
}

static int CurrentCursor(SoundBufferEntry *entry)
{
    DWORD play = 0, write = 0;
    GetSoundBufferEntryPosition(entry, &play, &write);
    return (int)play;
}

// ---------------------------------------------------------------------------- inputs

static void ReleaseStreamInput(StreamSoundEntry *entry, int ownsStream)
{
    if (entry->Converter.Open) {
        StreamSource source = entry->Converter.Source;
        CloseSoundConverter(&entry->Converter);
        if (ownsStream && entry->InputKind == 3) source.Ops.Close(source.Handle);
    }
    if (entry->MemorySource.Handle) entry->MemorySource.Ops.Close(entry->MemorySource.Handle);
    TrackedFreeUnlocked(entry->Data);
    FillBytes(entry, 0, sizeof(*entry));
}

void ReleaseStreamInputs(SoundRecord *record)
{
    for (int i = 0; i < record->SourceCount && i <= MAX_STREAM_INPUTS; ++i)
        ReleaseStreamInput(&record->Sources[i], record->SourceOwnsStream[i]);
    record->SourceCount = 0;
}

static int ReadStreamSourceImage(const StreamSource *source, unsigned char **block, int *size)
{
    int bytes = MeasureSource(source);
    if (bytes < 0) bytes = 0;
    unsigned char *data = (unsigned char *)TrackedAllocUnlocked(bytes > 0 ? bytes : 1, "", 0);
    if (!data) return WriteLogUnlocked("ストリームの読み込みに必要なメモリの確保に失敗しました");
    *block = data;
    *size = ReadSourceBytes(source, data, bytes);
    return 0;
}

// Opens the entry's converter over a memory stream of its own data.
static int OpenMemoryInput(StreamSoundEntry *entry)
{
    MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(entry->Data, entry->DataSize);
    if (!stream) return -1;
    entry->MemorySource.Ops = MemoryStreamOps;
    entry->MemorySource.Handle = (StreamHandle)stream;
    if (OpenSoundConverter(&entry->MemorySource, &entry->Converter) != 0) {
        CloseMemoryStreamUnlocked(stream);
        entry->MemorySource.Handle = 0;
        return -1;
    }
    return 0;
}

// Kind 0: the whole source decoded now and held as a WAVE image.
static int OpenDecodedInput(const StreamSource *source, StreamSoundEntry *entry)
{
    unsigned char *encoded = nullptr;
    int encodedSize = 0;
    if (ReadStreamSourceImage(source, &encoded, &encodedSize) != 0) return -1;
    MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(encoded, encodedSize);
    SoundConverter *converter = (SoundConverter *)TrackedAllocUnlocked(sizeof(SoundConverter), "", 0);
    StreamSource memory = {MemoryStreamOps, (StreamHandle)stream};
    if (!stream || !converter || OpenSoundConverter(&memory, converter) != 0) {
        TrackedFreeUnlocked(converter);
        CloseMemoryStreamUnlocked(stream);
        TrackedFreeUnlocked(encoded);
        return WriteLogUnlocked("音声データのオープンに失敗しました");
    }
    WAVEFORMATEX format;
    void *pcm;
    int pcmSize;
    int decoded = DecodeWholeSound(converter, &format, &pcm, &pcmSize);
    CloseSoundConverter(converter);
    TrackedFreeUnlocked(converter);
    CloseMemoryStreamUnlocked(stream);
    TrackedFreeUnlocked(encoded);
    if (decoded != 0) return WriteLogUnlocked("音声データの変換に失敗しました");
    void *image;
    int imageSize;
    int built = BuildWaveImage(&image, &imageSize, &format, sizeof(WAVEFORMATEX), pcm, pcmSize);
    TrackedFreeUnlocked(pcm);
    if (built != 0) return WriteLogUnlocked("音声データの変換に失敗しました");
    entry->Data = (unsigned char *)image;
    entry->DataSize = imageSize;
    if (OpenMemoryInput(entry) != 0) {
        TrackedFreeUnlocked(entry->Data);
        entry->Data = nullptr;
        return WriteLogUnlocked("音声データのオープンに失敗しました");
    }
    return 0;
}

static int SumPcmFrames(SoundRecord *record)
{
    long long frames = 0;
    for (int i = 0; i < record->SourceCount; ++i)
        frames += GetSoundConverterPcmSize(&record->Sources[i].Converter) / Align(record);
    return frames > 0x7FFFFFFF ? 0x7FFFFFFF : (int)frames;
}

int AddSreamSoundUnlocked(const StreamSource *source, int repeatCount, int handle, int inputKind,
                          int *closeFlag, int sharedHandle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record || !source) return -1;
    if (closeFlag) *closeFlag = 0;
    if (record->SourceCount > 0) {
        if (record->Kind != SoundKindStream)
            return WriteLogUnlocked("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        SoundBufferEntry *entry;
        if (TakeStreamBuffer(handle, record, &entry, 0) == 0 && IsSoundBufferEntryPlaying(entry) == 1)
            return WriteLogUnlocked("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
        if (record->SourceCount >= MAX_STREAM_INPUTS)
            return WriteLogUnlocked("ストリーム風サウンドの制御データ領域がいっぱいです\n");
    } else if (record->Kind != SoundKindStatic || record->BufferCount != 0) {
        // A loaded static sound cannot take inputs: it has buffers of its own already.
        return WriteLogUnlocked("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
    }
    StreamSoundEntry *entry = &record->Sources[record->SourceCount];
    FillBytes(entry, 0, sizeof(*entry));
    entry->InputKind = inputKind;
    SeekSource(source, 0, 0);
    int closeNow = 0;
    if (inputKind == 3) {
        if (OpenSoundConverter(source, &entry->Converter) != 0)
            return WriteLogUnlocked("音声データのオープンに失敗しました");
    } else if (inputKind == 2) {
        if (ReadStreamSourceImage(source, &entry->Data, &entry->DataSize) != 0) {
            FillBytes(entry, 0, sizeof(*entry));
            return WriteLogUnlocked("音声データの読み込みに失敗しました");
        }
        if (OpenMemoryInput(entry) != 0) {
            TrackedFreeUnlocked(entry->Data);
            FillBytes(entry, 0, sizeof(*entry));
            return WriteLogUnlocked("音声データのオープンに失敗しました");
        }
        closeNow = 1;
    } else if (inputKind == 0) {
        if (OpenDecodedInput(source, entry) != 0) {
            FillBytes(entry, 0, sizeof(*entry));
            return -1;
        }
        closeNow = 1;
    } else {
        // No other kind has a decoder: an input that could not be read is refused at once.
        FillBytes(entry, 0, sizeof(*entry));
        return -1;
    }
    WAVEFORMATEX format = entry->Converter.OutputFormat;
    if (record->SourceCount > 0) {
        if (BytesDiffer(&format, &record->Format, sizeof(WAVEFORMATEX))) {
            ReleaseStreamInput(entry, 0);
            return WriteLogUnlocked("フォーマットの違う音声データは同時に使うことは出来ません");
        }
    } else {
        record->Format = format;
        long long bufferBytes = 6LL * format.nAvgBytesPerSec;
        SoundRecord *owner = sharedHandle != -1 && sharedHandle != handle ? FindSoundRecord(sharedHandle) : nullptr;
        if (owner && owner->Kind == SoundKindStream && owner->BufferOwner == -1 && owner->Buffers[0].Valid &&
            !BytesDiffer(&owner->Format, &format, sizeof(WAVEFORMATEX))) {
            record->Kind = SoundKindStream;
            record->BufferCount = 1;
            LinkStreamSound(record, handle);
            record->BufferOwner = sharedHandle;
            owner->UserCount++;
            record->StreamBufferSize = owner->StreamBufferSize;
        } else {
            if (bufferBytes <= 0 || bufferBytes > 0x7FFFFFFF ||
                CreateSoundBuffers(&format, (int)bufferBytes, SoundKindStream, 1, handle) != 0) {
                ReleaseStreamInput(entry, 0);
                return -1;
            }
            record->StreamBufferSize = (int)bufferBytes;
            record->BufferOwner = -1;
        }
        record->UserCount = 0;
        record->CurrentUser = -1;
        record->BufferFiller = -1;
        record->DeletePending = 0;
    }
    entry->RepeatCount = (signed char)repeatCount;
    record->SourceOwnsStream[record->SourceCount] = 0;
    record->SourceCount++;
    record->TotalLength = SumPcmFrames(record);
    if (closeFlag) *closeFlag = closeNow;
    return 0;
}

int AddStreamSoundFileUnlocked(const char *name, int repeatCount, int handle, int inputKind, int sharedHandle)
{
    if (!FindSoundRecord(handle) || !name) return -1;
    FileAccessHandle file = FileAccessOpenUnlocked(name, 0, 0);
    if (!file) return WriteLogFormat("右記のＷＡＶファイルのロードに失敗しました：%s ", name);
    StreamSource source = {FileStreamOps, (StreamHandle)file};
    int closeFlag = 0;
    if (AddSreamSoundUnlocked(&source, repeatCount, handle, inputKind, &closeFlag, sharedHandle) != 0) {
        FileAccessCloseUnlocked(file);
        return WriteLogFormat("右記のＷＡＶファイルのセットアップに失敗しました：%s ", name);
    }
    if (closeFlag == 1) FileAccessCloseUnlocked(file);
    SoundRecord *record = FindSoundRecord(handle);
    record->SourceOwnsStream[record->SourceCount - 1] = 1;
    return 0;
}

int AddStreamSoundImageUnlocked(const void *image, int size, int repeatCount, int handle, int inputKind,
                                int sharedHandle)
{
    if (!FindSoundRecord(handle)) return -1;
    MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(image, size);
    if (!stream) return WriteLogUnlocked("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    StreamSource source = {MemoryStreamOps, (StreamHandle)stream};
    // The caller's image is never read after the call: a decoding input keeps its own copy.
    if (inputKind == 3) inputKind = 2;
    int closeFlag = 0;
    int result = AddSreamSoundUnlocked(&source, repeatCount, handle, inputKind, &closeFlag, sharedHandle);
    CloseMemoryStreamUnlocked(stream);
    if (result != 0) return WriteLogUnlocked("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return 0;
}

int ReadIntroLoopSoundFilesUnlocked(const char *file1, const char *file2)
{
    int handle = AddSoundDataUnlocked(-1);
    if (handle == -1) return -1;
    int kind = SoundHandles.CreateType;
    if (AddStreamSoundFileUnlocked(file1, 0, handle, kind, -1) != 0 ||
        AddStreamSoundFileUnlocked(file2, -1, handle, kind, -1) != 0 || PrepareStreamSoundUnlocked(handle) != 0) {
        DeleteSoundUnlocked(handle, 0);
        return -1;
    }
    return handle;
}

int ReadIntroLoopSoundImagesUnlocked(const void *image1, int size1, const void *image2, int size2)
{
    int handle = AddSoundDataUnlocked(-1);
    if (handle == -1) return -1;
    int kind = SoundHandles.CreateType;
    if (AddStreamSoundImageUnlocked(image1, size1, 0, handle, kind, -1) != 0 ||
        AddStreamSoundImageUnlocked(image2, size2, -1, handle, kind, -1) != 0 ||
        PrepareStreamSoundUnlocked(handle) != 0) {
        DeleteSoundUnlocked(handle, 0);
        return -1;
    }
    return handle;
}

static int EndsWithWav(const char *name)
{
    int length = 0;
    while (name[length]) ++length;
    if (length < 3) return 0;
    const char *tail = name + length - 3;
    return (tail[0] | 0x20) == 'w' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'v';
}

int ReadStreamSoundFileUnlocked(const char *name)
{
    if (!IsSoundSystemRunning() || !name) return -1;
    int saved = SoundHandles.CreateType;
    SoundHandles.CreateType = EndsWithWav(name) ? 3 : 2;
    int handle = ReadSoundFileCoreUnlocked(name, 1, -1);
    SoundHandles.CreateType = saved;
    return handle;
}

// ---------------------------------------------------------------------------- the buffer

// Moves the reading place back by bytes that were read but not heard: back through the current
// play of the input, the plays before it and the inputs before it, and across every loop mark the
// cursor has not reached yet (a loop shorter than the data written ahead restarts more than once
// in it).
static void RewindStreamReading(SoundRecord *record, long long bytes)
{
    int align = Align(record);
    bytes -= bytes % align;
    while (bytes > 0 && record->CurrentSource < record->SourceCount) {
        StreamSoundEntry *input = &record->Sources[record->CurrentSource];
        long long start = record->PlayCount > 0 ? (long long)align * input->LoopStart : 0;
        long long inPlay = record->SourceOffset - start;
        if (inPlay >= bytes) {
            record->SourceOffset -= (int)bytes;
            return;
        }
        bytes -= inPlay > 0 ? inPlay : 0;
        if (record->PlayCount > 0) {
            record->PlayCount--;
        } else if (record->CurrentSource > 0) {
            record->CurrentSource--;
            int repeat = record->Sources[record->CurrentSource].RepeatCount;
            record->PlayCount = repeat > 0 ? repeat : 0;
        } else if (DropNewestLoopMark(record)) {
            // Back into the round before the mark, which ended with the last input.
            record->CurrentSource = record->SourceCount - 1;
            int repeat = record->Sources[record->CurrentSource].RepeatCount;
            record->PlayCount = repeat > 0 ? repeat : 0;
        } else {
            record->SourceOffset = 0;
            return;
        }
        record->SourceOffset = GetSoundConverterPcmSize(&record->Sources[record->CurrentSource].Converter);
    }
}

// A sound about to lose its buffer goes back to what the cursor has reached: the data written
// ahead of the cursor is not heard. After the end was written only the data before the end
// counts; once the cursor is past the end the sound has played to its end.
static void RewindToCursor(SoundRecord *record, int cursor)
{
    if (record->WritePosition == FIRST_FILL_WRITE_POSITION || record->StreamBufferSize <= 0) return;
    long long size = record->StreamBufferSize;
    long long ahead;
    if (record->EndReached) {
        long long moved = (((long long)(unsigned int)cursor % size) + size - record->EndLastCursor % size) % size;
        if (moved >= record->EndBytesLeft) {
            record->EndReached = 0;
            record->EndBytesLeft = 0;
            return;
        }
        ahead = record->EndBytesLeft - moved;
        record->EndReached = 0;
        record->EndBytesLeft = 0;
        record->RanOut = 0;
        // Reading stood past the last input: it goes back to the end of the last play of it.
        if (record->CurrentSource >= record->SourceCount && record->SourceCount > 0) {
            record->CurrentSource = record->SourceCount - 1;
            int repeat = record->Sources[record->CurrentSource].RepeatCount;
            record->PlayCount = repeat > 0 ? repeat : 0;
            record->SourceOffset = GetSoundConverterPcmSize(&record->Sources[record->CurrentSource].Converter);
        }
    } else {
        ahead = ((long long)record->WritePosition - cursor + size) % size;
    }
    RewindStreamReading(record, ahead);
}

int TakeStreamBuffer(int handle, SoundRecord *record, SoundBufferEntry **entry, int takeOver)
{
    if (record->Kind != SoundKindStream) {
        *entry = &record->Buffers[0];
        return 0;
    }
    SoundRecord *holder = record;
    if (record->BufferOwner != -1) {
        holder = FindSoundRecord(record->BufferOwner);
        if (!holder) return -1;
    }
    *entry = &holder->Buffers[0];
    if (holder->CurrentUser != -1 && holder->CurrentUser != handle) {
        if (!takeOver) return -1;
        HaltStreamSoundUnlocked(holder->CurrentUser);
    }
    // The buffer now fills with this sound's data. The sound whose data it held (the one taken
    // over, or a user halted since, which let the buffer go) must fill it again before it is
    // heard, from the place it was heard up to, not from where reading had got to: the cursor
    // still stands where that sound stopped.
    if (holder->BufferFiller != -1 && holder->BufferFiller != handle) {
        SoundRecord *lost = FindStreamRecord(holder->BufferFiller);
        if (lost) {
            if (lost->Prepared) RewindToCursor(lost, CurrentCursor(*entry));
            lost->Prepared = 0;
        }
    }
    holder->BufferFiller = handle;
    holder->CurrentUser = handle;
    return 0;
}

static void UpdateStreamPlayPosition(int handle, SoundRecord *record, int cursor)
{
    SoundBufferEntry *entry;
    if (!record->Prepared || TakeStreamBuffer(handle, record, &entry, 0) != 0) return;
    unsigned int now = cursor == -1 ? (unsigned int)CurrentCursor(entry) : (unsigned int)cursor;
    unsigned int last = record->LastCursor;
    if (now == last) return;
    unsigned int size = (unsigned int)record->StreamBufferSize;
    unsigned int moved = now > last ? now - last : size - last + now;
    // The played time restarts at the latest loop mark the cursor reached, however many it passed.
    unsigned int sinceMark;
    if (PassLoopMarks(record, last, moved, &sinceMark)) record->PlayedBytes = sinceMark;
    else record->PlayedBytes += moved;
    record->LastCursor = now;
}

static void LockRegion(StreamLockRegion *region, SoundBufferEntry *entry, int offset, int bytes, int *ok)
{
    FillBytes(region, 0, sizeof(*region));
    region->WriteOffset = offset;
    void *p1, *p2;
    DWORD l1, l2;
    *ok = LockSoundBufferEntry(entry, offset, bytes, &p1, &l1, &p2, &l2) == 0;
    if (!*ok) return;
    region->Pointer1 = (unsigned char *)p1;
    region->Pointer2 = (unsigned char *)p2;
    region->Length1 = region->Left1 = (int)l1;
    region->Length2 = region->Left2 = p2 ? (int)l2 : 0;
}

static void UnlockRegion(StreamLockRegion *region, SoundBufferEntry *entry)
{
    UnlockSoundBufferEntry(entry, region->Pointer1, region->Length1, region->Pointer2, region->Length2);
}

// The place of the next byte to write into the region, as the offset in the buffer.
static int RegionReached(const StreamLockRegion *region)
{
    if (region->Left1 == 0 && region->Length2 > 0) return region->Length2 - region->Left2;
    return region->WriteOffset + region->Length1 - region->Left1;
}

typedef int (*RegionWriter)(unsigned char *at, int bytes, void *context);

static int WriteIntoRegion(StreamLockRegion *region, int bytes, RegionWriter write, void *context)
{
    int total = 0;
    while (bytes > 0) {
        unsigned char *at;
        int room;
        int *done, *left;
        if (region->Left1 > 0) {
            at = region->Pointer1 + region->Done1;
            done = &region->Done1;
            left = &region->Left1;
        } else if (region->Left2 > 0) {
            at = region->Pointer2 + region->Done2;
            done = &region->Done2;
            left = &region->Left2;
        } else {
            break;
        }
        room = *left < bytes ? *left : bytes;
        int wrote = write(at, room, context);
        if (wrote <= 0) break;
        *done += wrote;
        *left -= wrote;
        bytes -= wrote;
        total += wrote;
    }
    return total;
}

static int WriteFromConverter(unsigned char *at, int bytes, void *context)
{
    return ReadSoundConverter((SoundConverter *)context, at, bytes);
}

static int WriteSilence(unsigned char *at, int bytes, void *context)
{
    FillBytes(at, *(int *)context, bytes);
    return bytes;
}

static int FillStreamRegionFromConverter(StreamLockRegion *region, SoundConverter *converter, int bytes)
{
    return WriteIntoRegion(region, bytes, WriteFromConverter, converter);
}

static void FillStreamRegionWithSilence(SoundRecord *record, StreamLockRegion *region, int bytes)
{
    int value = record->Format.wBitsPerSample == 8 ? 0x7F : 0;
    WriteIntoRegion(region, bytes, WriteSilence, &value);
}

// The last input has ended and the sound does not loop: silence follows the data for the rest of
// the locked range, and the refill stops the buffer once the cursor passes the end.
static int WriteStreamEnd(SoundRecord *record, StreamLockRegion *region, int cursor)
{
    record->RanOut = 1;
    record->EndReached = 1;
    record->EndPosition = (unsigned int)RegionReached(region);
    record->CursorAtEnd = (unsigned int)cursor;
    unsigned int size = (unsigned int)record->StreamBufferSize;
    record->EndBytesLeft = (record->EndPosition + size - record->CursorAtEnd % size) % size;
    record->EndLastCursor = record->CursorAtEnd;
    FillStreamRegionWithSilence(record, region, region->Left1 + region->Left2);
    return -1;
}

static int AdvanceStreamSource(SoundRecord *record, StreamLockRegion *region, int cursor)
{
    if (record->CurrentSource >= record->SourceCount) return WriteStreamEnd(record, region, cursor);
    record->PlayCount++;
    int repeat = record->Sources[record->CurrentSource].RepeatCount;
    if (record->PlayCount > repeat && repeat != -1) {
        record->PlayCount = 0;
        record->CurrentSource++;
    }
    if (record->CurrentSource >= record->SourceCount) {
        if (record->PlayType != SoundPlayLoop) return WriteStreamEnd(record, region, cursor);
        record->RanOut = 1;
        record->CurrentSource = 0;
        AddLoopMark(record, (unsigned int)RegionReached(region));
    }
    StreamSoundEntry *input = &record->Sources[record->CurrentSource];
    record->SourceOffset = record->PlayCount > 0 ? Align(record) * input->LoopStart : 0;
    SeekSoundConverter(&input->Converter, record->SourceOffset / Align(record));
    return 0;
}

// Inside the span from the write position to the safe end nothing may be written: the cursor
// would be inside the data written last.
static int CursorInsideSpan(int write, int safe, int cursor)
{
    if (write < safe) return write < cursor && cursor < safe;
    return cursor > write || cursor < safe;
}

static void AdvanceWritePosition(SoundRecord *record, int bytes)
{
    int size = record->StreamBufferSize;
    record->WritePosition = (int)(((long long)record->WritePosition + bytes) % size);
    int safe = record->WritePosition - 4 * Average(record);
    if (safe < 0) safe += size;
    record->SafeEnd = safe;
}

int RefillStreamSoundUnlocked(int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record) return -1;
    SoundBufferEntry *entry;
    if (!record->Prepared || TakeStreamBuffer(handle, record, &entry, 0) != 0) return 0;
    int average = Average(record), align = Align(record), eighth = EighthSecond(record);
    if (average <= 0 || record->StreamBufferSize <= 0) return -1;
    UpdateStreamPlayPosition(handle, record, -1);
    int write = record->WritePosition, safe = record->SafeEnd;
    if (record->EndReached) {
        // The stop is decided by the bytes played since the end was written, counted pass by
        // pass, so an end anywhere in the buffer is caught whatever the cursor skips between
        // two passes.
        int cursor = CurrentCursor(entry);
        unsigned int size = (unsigned int)record->StreamBufferSize;
        unsigned int moved = ((unsigned int)cursor % size + size - record->EndLastCursor % size) % size;
        record->EndLastCursor = (unsigned int)cursor;
        if (moved >= record->EndBytesLeft) {
            record->EndBytesLeft = 0;
            StopSoundBufferEntry(entry);
            record->EndReached = 0;
            return 0;
        }
        record->EndBytesLeft -= moved;
        if (CursorInsideSpan(write, safe, cursor)) return -1;
        StreamLockRegion region;
        int ok;
        LockRegion(&region, entry, write, eighth, &ok);
        if (!ok) return -1;
        FillStreamRegionWithSilence(record, &region, eighth);
        UnlockRegion(&region, entry);
        AdvanceWritePosition(record, eighth);
        return 0;
    }
    int size, offset, cursor, first = 0;
    int playing = IsSoundBufferEntryPlaying(entry);
    if (playing != 1) {
        if (write != FIRST_FILL_WRITE_POSITION) return 0;
        first = 1;
        size = align * ((4 * average) / align);
        offset = 0;
        cursor = 0;
    } else {
        cursor = CurrentCursor(entry);
        if (CursorInsideSpan(write, safe, cursor)) return -1;
        long long w = write, p = cursor;
        if (write < safe) {
            w += record->StreamBufferSize;
            if (p < write) p += record->StreamBufferSize;
        }
        unsigned long long ahead = (unsigned long long)(w - p);
        unsigned long long units = ahead * 128 / (unsigned long long)average;
        if (units >= STREAM_AHEAD_UNITS) size = eighth;
        else size = align * (int)((((STREAM_AHEAD_UNITS - units) * (unsigned long long)average) / 128) / align);
        offset = write;
    }
    if (size <= 0) return 0;
    StreamLockRegion region;
    int ok;
    LockRegion(&region, entry, offset, size, &ok);
    if (!ok) return -1;
    int wanted = size;
    // An input that gives nothing (empty, or failing at once) could be advanced past for ever
    // with repeats or looping; a whole round of inputs without a byte ends the stream.
    int dryAdvances = 0;
    while (wanted > 0 && !record->EndReached) {
        if (record->CurrentSource >= record->SourceCount) {
            WriteStreamEnd(record, &region, cursor);
            break;
        }
        SoundConverter *converter = &record->Sources[record->CurrentSource].Converter;
        int n = FillStreamRegionFromConverter(&region, converter, wanted);
        if (n > 0) {
            wanted -= n;
            record->SourceOffset += n;
            dryAdvances = 0;
            continue;
        }
        if (region.Left1 + region.Left2 == 0) break;
        if (++dryAdvances > record->SourceCount + 1) {
            WriteStreamEnd(record, &region, cursor);
            break;
        }
        if (AdvanceStreamSource(record, &region, cursor) != 0) break;
    }
    UnlockRegion(&region, entry);
    if (first) {
        record->SafeEnd = 0;
        record->WritePosition = 4 * average;
    } else {
        AdvanceWritePosition(record, size);
    }
    return 0;
}

int RefillAllStreamSoundsUnlocked()
{
    NoteEngineStep("RefillAllStreamSounds");
    if (!IsSoundSystemRunning()) return -1;
    if (!SoundDevice.StreamHead.Next) ResetStreamList();
    for (SoundListNode *node = SoundDevice.StreamHead.Next; node && node != &SoundDevice.StreamTail;) {
        SoundListNode *next = node->Next;
        RefillStreamSoundUnlocked(node->Value);
        node = next;
    }
    return 0;
}

// ---------------------------------------------------------------------------- playing

int PrepareStreamSoundUnlocked(int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record) return -1;
    SoundBufferEntry *entry;
    if (TakeStreamBuffer(handle, record, &entry, 0) != 0) return 0;
    if (IsSoundBufferEntryPlaying(entry) == 1 || record->Prepared) return 0;
    SetSoundBufferEntryPosition(entry, 0);
    // The cursor starts again at 0: the played-bytes count must not take that for a wrap.
    record->LastCursor = 0;
    record->WritePosition = FIRST_FILL_WRITE_POSITION;
    record->SafeEnd = -1;
    record->EndReached = 0;
    // Marks of data written before are gone with it.
    ClearLoopMarks(record);
    if (record->CurrentSource < record->SourceCount)
        SeekSoundConverter(&record->Sources[record->CurrentSource].Converter, record->SourceOffset / Align(record));
    record->Prepared = 1;
    RefillStreamSoundUnlocked(handle);
    return 0;
}

static void ResetStreamPosition(SoundRecord *record)
{
    record->RanOut = 0;
    ClearLoopMarks(record);
    record->Prepared = 0;
    record->CurrentSource = 0;
    record->PlayCount = 0;
    record->SourceOffset = 0;
    record->PlayedBytes = 0;
}

int StartStreamSoundUnlocked(int handle, int playType, int topFlag)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record || record->SourceCount == 0) return -1;
    SoundBufferEntry *entry;
    if (TakeStreamBuffer(handle, record, &entry, 1) != 0) return -1;
    if (!topFlag && IsSoundBufferEntryPlaying(entry) == 1) return 0;
    HaltStreamSoundUnlocked(handle);
    if (((playType ^ record->PlayType) & 2) && record->RanOut) ResetStreamPosition(record);
    // A sound that played to its end has no input left to read: it starts again from the top.
    // While the end is still ahead of the cursor (written, not yet heard) it resumes.
    if (record->CurrentSource >= record->SourceCount && !record->EndReached) ResetStreamPosition(record);
    if (topFlag) {
        record->RanOut = 0;
        // A sound whose buffer must be filled again (it lost a shared buffer) and whose reading
        // has moved on starts from the top as well, though nothing of it was heard yet.
        int movedOn = record->CurrentSource != 0 || record->SourceOffset != 0 || record->PlayCount != 0;
        if (record->PlayedBytes != 0 || (!record->Prepared && movedOn)) ResetStreamPosition(record);
    }
    record->PlayType = playType;
    PrepareStreamSoundUnlocked(handle);
    if (PlaySoundBufferEntry(entry, 1) != 0) return -1;
    record->StartTime = timeGetTime();
    if (playType == SoundPlayWait && !SoundDevice.SoftwareBuffers) {
        // The refill runs here as well, so that the wait also ends where no pump upkeep runs.
        while (ProcessMessageUnlocked() == 0 && IsSoundPlayingUnlocked(handle) == 1) {
            RefillStreamSoundUnlocked(handle);
            Sleep(1);
        }
    }
    return 0;
}

int HaltStreamSoundUnlocked(int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record) return -1;
    UpdateStreamPlayPosition(handle, record, -1);
    SoundBufferEntry *entry;
    if (TakeStreamBuffer(handle, record, &entry, 0) != 0) return 0;
    if (record->BufferOwner != -1) {
        SoundRecord *owner = FindSoundRecord(record->BufferOwner);
        if (owner) owner->CurrentUser = -1;
    }
    int playing = IsSoundBufferEntryPlaying(entry);
    if (playing < 0) return -1;
    if (playing) StopSoundBufferEntry(entry);
    return 0;
}

int IsStreamSoundPlayingUnlocked(int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record) return -1;
    SoundBufferEntry *entry;
    if (TakeStreamBuffer(handle, record, &entry, 0) != 0) return 0;
    return IsSoundBufferEntryPlaying(entry) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------- positions

int SetStreamSoundPositionUnlocked(int bytes, int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record || bytes < 0) return -1;
    // Walked in PCM bytes of each input, whatever its encoding.
    int rest = bytes, found = -1;
    for (int i = 0; i < record->SourceCount; ++i) {
        int size = GetSoundConverterPcmSize(&record->Sources[i].Converter);
        if (rest < size) {
            found = i;
            break;
        }
        rest -= size;
    }
    if (found < 0) return -1;
    rest -= rest % Align(record);
    SoundBufferEntry *entry;
    int wasPlaying = TakeStreamBuffer(handle, record, &entry, 0) == 0 && IsSoundBufferEntryPlaying(entry) == 1;
    if (wasPlaying) StopSoundBufferEntry(entry);
    record->CurrentSource = found;
    record->PlayCount = 0;
    ClearLoopMarks(record);
    record->RanOut = 0;
    record->PlayedBytes = (unsigned int)(bytes - bytes % Align(record));
    if (record->PlayedBytes == 0) record->PlayedBytes = 1;
    record->SourceOffset = rest;
    record->Prepared = 0;
    // A sound that plays goes on from the new place at once, not from the stale buffer.
    if (wasPlaying) {
        PrepareStreamSoundUnlocked(handle);
        PlaySoundBufferEntry(entry, 1);
        record->StartTime = timeGetTime();
    }
    return 0;
}

int SetStreamSoundPositionMsUnlocked(int ms, int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record || ms < 0) return -1;
    long long bytes = MsToFrames(ms, (int)record->Format.nSamplesPerSec) * Align(record);
    if (bytes > 0x7FFFFFFF) return -1;
    return SetStreamSoundPositionUnlocked((int)bytes, handle);
}

int GetStreamSoundPositionUnlocked(int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record) return -1;
    long long bytes = record->SourceOffset;
    for (int i = 0; i < record->CurrentSource && i < record->SourceCount; ++i)
        bytes += GetSoundConverterPcmSize(&record->Sources[i].Converter);
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes;
}

int GetStreamSoundPositionMsUnlocked(int handle)
{
    SoundRecord *record = FindStreamRecord(handle);
    if (!record) return -1;
    UpdateStreamPlayPosition(handle, record, -1);
    int average = Average(record);
    if (average <= 0) return 0;
    long long ms = (long long)record->PlayedBytes * 1000 / average;
    int length = GetSoundLengthMsUnlocked(handle);
    return ms > length ? length : (int)ms;
}

// ---------------------------------------------------------------------------- loop points

// A static sound becomes a stream sound with one decoded input under the same handle.
static int RebuildAsStreamSound(int handle, SoundRecord *record)
{
    void *image;
    int size;
    if (BuildWaveImage(&image, &size, &record->Format, sizeof(WAVEFORMATEX), record->Pcm, record->PcmSize) != 0)
        return -1;
    HaltSoundUnlocked(handle);
    DeleteSoundUnlocked(handle, 0);
    MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(image, size);
    StreamSource source = {MemoryStreamOps, (StreamHandle)stream};
    int closeFlag = 0;
    int result = -1;
    if (stream && AddSoundDataUnlocked(handle) == handle)
        result = AddSreamSoundUnlocked(&source, 0, handle, 0, &closeFlag, -1);
    CloseMemoryStreamUnlocked(stream);
    TrackedFreeUnlocked(image);
    if (result != 0) {
        DeleteSoundUnlocked(handle, 0);
        return WriteLogUnlocked("ストリームサウンドハンドルの作成に失敗しました\n");
    }
    return 0;
}

// The reading place and what it leans on, kept while a rewind is only looked at.
struct StreamReadingState {
    int CurrentSource, PlayCount, SourceOffset;
    unsigned char EndReached, RanOut;
    unsigned int EndBytesLeft;
    LoopMarkRun MarkRuns[MAX_LOOP_MARK_RUNS];
    int MarkRunCount;
};

static void SaveStreamReading(const SoundRecord *record, StreamReadingState *state)
{
    state->CurrentSource = record->CurrentSource;
    state->PlayCount = record->PlayCount;
    state->SourceOffset = record->SourceOffset;
    state->EndReached = record->EndReached;
    state->RanOut = record->RanOut;
    state->EndBytesLeft = record->EndBytesLeft;
    for (int i = 0; i < MAX_LOOP_MARK_RUNS; ++i) state->MarkRuns[i] = record->MarkRuns[i];
    state->MarkRunCount = record->MarkRunCount;
}

static void RestoreStreamReading(SoundRecord *record, const StreamReadingState *state)
{
    record->CurrentSource = state->CurrentSource;
    record->PlayCount = state->PlayCount;
    record->SourceOffset = state->SourceOffset;
    record->EndReached = state->EndReached;
    record->RanOut = state->RanOut;
    record->EndBytesLeft = state->EndBytesLeft;
    for (int i = 0; i < MAX_LOOP_MARK_RUNS; ++i) record->MarkRuns[i] = state->MarkRuns[i];
    record->MarkRunCount = state->MarkRunCount;
}

// A loop point given to a sound whose buffer already holds data ahead of the cursor: the end of
// the play the cursor is in may be written there already, followed by the silence of the end or
// by a new round from the first frame, neither of which the new loop point asked for. When that
// end has not been heard yet, the data after it is written again, as the next play from the loop
// point. An end the device has already taken in (between its play and write cursors) stays; the
// loop then goes on from the write cursor.
// The data ahead of the cursor was written with the loop start and repeat count given before
// (oldStart, oldRepeat): the way back to the cursor counts its plays with them.
static void RewriteUnheardEnd(int handle, SoundRecord *record, int oldStart, int oldRepeat)
{
    SoundBufferEntry *entry;
    if (!record->Prepared || record->WritePosition == FIRST_FILL_WRITE_POSITION || record->StreamBufferSize <= 0)
        return;
    if (TakeStreamBuffer(handle, record, &entry, 0) != 0) return;
    UpdateStreamPlayPosition(handle, record, -1);
    int size = record->StreamBufferSize, align = Align(record);
    DWORD play = 0, write = 0;
    GetSoundBufferEntryPosition(entry, &play, &write);
    int cursor = (int)(play % (DWORD)size);
    int taken = IsSoundBufferEntryPlaying(entry) == 1 ? (int)(((long long)write % size - cursor + size) % size) : 0;
    long long ahead = ((long long)record->WritePosition - cursor + size) % size;
    StreamReadingState saved;
    SaveStreamReading(record, &saved);
    StreamSoundEntry *given = &record->Sources[0];
    int newStart = given->LoopStart, newRepeat = given->RepeatCount;
    given->LoopStart = oldStart;
    given->RepeatCount = oldRepeat;
    RewindToCursor(record, cursor);
    given->LoopStart = newStart;
    given->RepeatCount = newRepeat;
    if (record->CurrentSource >= record->SourceCount) {
        // Played to its end already: the refill stops it.
        RestoreStreamReading(record, &saved);
        return;
    }
    StreamSoundEntry *input = &record->Sources[record->CurrentSource];
    long long rest = (long long)GetSoundConverterPcmSize(&input->Converter) - record->SourceOffset;
    if (rest < 0) rest = 0;
    if (rest > ahead) {
        // The end of this play is not written yet: it will be read with the loop point.
        RestoreStreamReading(record, &saved);
        return;
    }
    long long from = rest;
    if (from < taken) from = taken - taken % align;
    record->EndReached = 0;
    record->EndBytesLeft = 0;
    record->RanOut = 0;
    // The next play: a repeat from the loop point (the repeat count is -1 now).
    record->PlayCount++;
    record->SourceOffset = align * input->LoopStart;
    SeekSoundConverter(&input->Converter, input->LoopStart);
    record->WritePosition = (int)((cursor + from) % size);
    int safe = record->WritePosition - 4 * Average(record);
    record->SafeEnd = safe < 0 ? safe + size : safe;
    RefillStreamSoundUnlocked(handle);
}

int SetSoundLoopPointUnlocked(int frame, int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    int length = GetSoundLengthUnlocked(handle);
    if (frame < 0 || frame >= length) return -1;
    if (record->Kind == SoundKindStatic) {
        if (!record->Pcm || RebuildAsStreamSound(handle, record) != 0) return -1;
        record = FindSoundRecord(handle);
        if (!record) return -1;
    }
    if (record->SourceCount > 1)
        return WriteLogUnlocked("二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
    if (record->SourceCount < 1) return -1;
    StreamSoundEntry *input = &record->Sources[0];
    int oldStart = input->LoopStart, oldRepeat = input->RepeatCount;
    input->LoopStart = frame;
    input->Converter.LoopStart = frame * (input->Converter.OutputFormat.nBlockAlign);
    input->RepeatCount = -1;
    RewriteUnheardEnd(handle, record, oldStart, oldRepeat);
    return 0;
}

int SetSoundLoopPointMsUnlocked(int ms, int handle)
{
    SoundRecord *record = FindSoundRecord(handle);
    if (!record) return -1;
    unsigned long long frames = (unsigned long long)(unsigned int)ms * record->Format.nSamplesPerSec / 1000;
    SetSoundLoopPointUnlocked(frames > 0x7FFFFFFF ? -1 : (int)frames, handle);
    return 0;
}

int SetSoundLoopTimeMsUnlocked(int ms, int handle)
{
    return SetSoundLoopPointMsUnlocked(ms, handle);
}
