// Static sound loading: a file, a file image in memory, raw PCM or a resource decoded whole into
// the play buffers of a new sound (or, with another SoundCreateType, handed to a stream sound).
#include "sound/sound_record.h"
#include "core/log.h"
#include "core/memory.h"
#include "file/memory_stream.h"

// Turns a sound given as a file name, an image in memory, raw PCM or a resource into a new handle,
// or -1. With SoundHandles.CreateType at 0, these inputs become one memory image that
// ReadSoundImageUnlocked decodes and copies into the sound's buffers; with another value the work
// goes to the stream functions, and a named file is then not read here. The handle is made before
// the decoding or stream opening that needs it, so failures after that point delete it again.
// Loading needs a running sound system.
int LoadSoundFileBlock(const char *name, void **block, int *size)
{
    FileAccessHandle file = FileAccessOpenUnlocked(name, 0, 0);
    if (!file) return SOUND_FILE_NOT_OPENED;
    FileAccessSeekUnlocked(file, 0, 2);
    int bytes = FileAccessTellUnlocked(file);
    FileAccessSeekUnlocked(file, 0, 0);
    void *data = bytes > 0 ? TrackedAllocUnlocked(bytes, "", 0) : nullptr;
    if (!data) {
        FileAccessCloseUnlocked(file);
        return SOUND_FILE_NO_MEMORY;
    }
    // A file shorter than it claimed keeps only what was read.
    int got = FileAccessReadUnlocked(data, 1, bytes, file);
    FileAccessCloseUnlocked(file);
    if (got <= 0) {
        TrackedFreeUnlocked(data);
        return SOUND_FILE_NOT_OPENED;
    }
    *block = data;
    *size = got < bytes ? got : bytes;
    return 0;
}

// Turns the block reader's result codes into one log line each, so that LoadSoundFileBlock itself
// stays silent. On 0 the caller owns *block and must free it; on failure neither output is set.
int ReadSoundFileImage(const char *name, void **block, int *size)
{
    int result = LoadSoundFileBlock(name, block, size);
    if (result == SOUND_FILE_NOT_OPENED) return WriteLogFormat("右記のファイルのオープンに失敗しました：%s", name);
    if (result == SOUND_FILE_NO_MEMORY)
        return WriteLogFormat("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", name);
    return 0;
}

// A bufferCount above the limit is lowered here, because ReadSoundImageUnlocked refuses such a
// count instead of lowering it. sharedHandle matters only on the stream route; a static load
// passes -1 on.
int ReadSoundFileCoreUnlocked(const char *name, int bufferCount, int sharedHandle)
{
    if (!name) return -1;
    // The file is not looked at: the reason is the sound device (none found, DirectSound did not
    // start, or the program switched sound off before the start).
    if (!IsSoundSystemRunning())
        return WriteLogFormat("サウンドデバイスが使えないため右記の音声ファイルを読み込めません"
                              "（デバイスがないか、DirectSound の初期化に失敗したか、サウンドを使わない設定です）：%s",
                              name);
    if (bufferCount > MAX_SOUND_BUFFERS) bufferCount = MAX_SOUND_BUFFERS;
    if (SoundHandles.CreateType != 0) {
        int handle = AddSoundDataUnlocked(-1);
        if (handle == -1) return -1;
        // The stream is attached to a handle that already exists, so when it fails the empty
        // record has to be deleted or its slot would stay taken.
        if (AddStreamSoundFileUnlocked(name, 0, handle, SoundHandles.CreateType, sharedHandle) != 0) {
            DeleteSoundUnlocked(handle, 0);
            return -1;
        }
        PrepareStreamSoundUnlocked(handle);
        return handle;
    }
    void *image;
    int size;
    if (ReadSoundFileImage(name, &image, &size) != 0)
        return WriteLogFormat("右記の音声ファイルのロードに失敗しました_1：%s", name);
    int handle = ReadSoundImageUnlocked(image, size, bufferCount, -1);
    // The image can go whether or not the load worked: CreateType is 0 on this path, so the sound
    // keeps its own decoded PCM and nothing of the image.
    TrackedFreeUnlocked(image);
    if (handle == -1) return WriteLogFormat("右記の音声ファイルのロードに失敗しました_2：%s", name);
    return handle;
}

int ReadSoundFileUnlocked(const char *name, int bufferCount, int sharedHandle)
{
    return ReadSoundFileCoreUnlocked(name, bufferCount, sharedHandle);
}

int ReadSoundFileCountedUnlocked(const char *name, int bufferCount)
{
    return ReadSoundFileCoreUnlocked(name, bufferCount, -1);
}

// Decodes a file image whole; 0 with the format, PCM and size, or -1 after its log line.
static int DecodeSoundImage(const void *image, int size, WAVEFORMATEX *format, void **pcm, int *pcmSize)
{
    MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(image, size);
    if (!stream) return WriteLogUnlocked("音声ファイルのＰＣＭへの変換に失敗しました");
    // The source only points at the memory stream and the converter reads through it, so the
    // stream has to outlive the converter. That sets the order below: close the converter, free
    // it, then close the stream.
    StreamSource source = {MemoryStreamOps, (StreamHandle)stream};
    SoundConverter *converter = (SoundConverter *)TrackedAllocUnlocked(sizeof(SoundConverter), "", 0);
    if (!converter || OpenSoundConverter(&source, converter) != 0) {
        TrackedFreeUnlocked(converter);
        CloseMemoryStreamUnlocked(stream);
        return WriteLogUnlocked("音声ファイルのＰＣＭへの変換に失敗しました");
    }
    int result = DecodeWholeSound(converter, format, pcm, pcmSize);
    CloseSoundConverter(converter);
    TrackedFreeUnlocked(converter);
    CloseMemoryStreamUnlocked(stream);
    if (result != 0) return WriteLogUnlocked("音声ファイルを格納するメモリ領域の確保に失敗しました");
    return 0;
}

// Central loader for images, which the file, PCM and resource routes end in. The caller keeps
// ownership of image. bufferCount is how many starts can sound at once; below 1 it becomes 1,
// above MAX_SOUND_BUFFERS the call fails. sharedHandle is used only when CreateType selects a
// stream.
int ReadSoundImageUnlocked(const void *image, int size, int bufferCount, int sharedHandle)
{
    if (!IsSoundSystemRunning() || bufferCount > MAX_SOUND_BUFFERS || !image || size <= 0) return -1;
    if (bufferCount < 1) bufferCount = 1;
    int handle = AddSoundDataUnlocked(-1);
    if (handle == -1) return -1;
    if (SoundHandles.CreateType != 0) {
        if (AddStreamSoundImageUnlocked(image, size, 0, handle, SoundHandles.CreateType, sharedHandle) != 0) {
            DeleteSoundUnlocked(handle, 0);
            return -1;
        }
        PrepareStreamSoundUnlocked(handle);
        return handle;
    }
    WAVEFORMATEX format;
    void *pcm;
    int pcmSize;
    if (DecodeSoundImage(image, size, &format, &pcm, &pcmSize) != 0) {
        DeleteSoundUnlocked(handle, 0);
        return -1;
    }
    if (CreateSoundBuffers(&format, pcmSize, SoundKindStatic, bufferCount, handle) != 0) {
        // The record does not hold the PCM yet, so deleting the handle would not free it; it is
        // freed here first.
        TrackedFreeUnlocked(pcm);
        DeleteSoundUnlocked(handle, 0);
        return -1;
    }
    SoundRecord *record = FindSoundRecord(handle);
    record->Format = format;
    // From here the record owns the PCM. A later failure must only delete the handle, since a
    // separate free would release the block twice.
    record->Pcm = (unsigned char *)pcm;
    record->PcmSize = pcmSize;
    for (int i = 0; i < record->BufferCount; ++i) {
        // Entries marked NoCopy are not filled by this loop.
        if (record->NoCopy[i] == 1) continue;
        void *p1, *p2;
        DWORD l1, l2;
        if (LockSoundBufferEntry(&record->Buffers[i], 0, pcmSize, &p1, &l1, &p2, &l2) != 0) {
            WriteLogUnlocked("サウンドデータの転送に失敗しました_1");
            DeleteSoundUnlocked(handle, 0);
            return -1;
        }
        CopyBytes(p1, pcm, l1);
        // A lock can hand back the range in two pieces, and the second continues where the first
        // ended. With 1000 bytes locked as 600 and 400, this copy starts at pcm + 600.
        if (p2) CopyBytes(p2, (unsigned char *)pcm + l1, l2);
        UnlockSoundBufferEntry(&record->Buffers[i], p1, l1, p2, l2);
    }
    return handle;
}

int ReadSoundImageSharingUnlocked(const void *image, int size, int sharedHandle)
{
    return ReadSoundImageUnlocked(image, size, 1, sharedHandle);
}

int ReadSoundImageCountedUnlocked(const void *image, int size, int bufferCount)
{
    return ReadSoundImageUnlocked(image, size, bufferCount, -1);
}

// Wraps the samples in a wave image so that raw PCM takes the same path as a file. The format must
// have at least 16 bytes, the size of the basic PCM fields of a wave format.
int ReadSoundPcmUnlocked(const void *pcm, int pcmSize, const void *format, int formatSize)
{
    if (!pcm || !format || pcmSize <= 0 || formatSize < 16) return -1;
    void *image;
    int size;
    if (BuildWaveImage(&image, &size, format, formatSize, pcm, pcmSize) != 0) return -1;
    int handle = ReadSoundImageUnlocked(image, size, 1, -1);
    TrackedFreeUnlocked(image);
    return handle;
}

int ReadSoundResourceUnlocked(const char *name, const char *type, int bufferCount)
{
    void *data;
    int size;
    if (FindResourceDataUnlocked(name, type, &data, &size) != 0) return -1;
    // The resource data is handed on in place and not freed here.
    return ReadSoundImageUnlocked(data, size, bufferCount, -1);
}
