// Plain files: direct reads through the system, or a read-ahead thread per file.
#include "file/plain_file.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"

// Reads files either directly or through one read-ahead thread for each file opened in mode 1,
// behind a table of callbacks. An open puts a record in a slot of Plain and returns a handle made
// from slot and serial; the other handle calls turn it back into the record through
// LookupPlainFile. A mode 1 seek or read waits until the thread is idle, writes its arguments into
// ReadAheadState, then posts a command; two events pass that state between the sides. Position and
// Eof are kept on the calling side, so telling the position needs no answer from the thread.
const FileAccessTable PlainFileAccessSet = {
    OpenPlainFile, ClosePlainFile, TellPlainFile, SeekPlainFile, ReadPlainFile,
    PlainFileEof, PlainFileIsIdle, PlainSetCurrentDir, PlainGetCurrentDir,
};

// Open records live in a table; a handle carries the slot and a check number, so a handle from
// outside is looked up, never dereferenced, and a second close of the same handle finds nothing.
#define PLAIN_FILE_SLOTS 4096
#define PLAIN_HANDLE_TAG 0x10000000u

namespace {
struct PlainFileTable {
    PlainFileRecord *Records[PLAIN_FILE_SLOTS];
    unsigned short Serials[PLAIN_FILE_SLOTS];
    unsigned int NextSerial;
} Plain;
}

static FileAccessHandle MakePlainHandle(int slot)
{
    // Bits 0 to 11 hold the slot, 12 to 23 the serial, and the tag sits above: slot 5 with serial
    // 3 gives 0x10003005. The tag also keeps a handle from being 0, the failure value of an open.
    return (FileAccessHandle)(PLAIN_HANDLE_TAG | ((uintptr_t)Plain.Serials[slot] << 12) |
                              (uintptr_t)slot);
}

PlainFileRecord *LookupPlainFile(FileAccessHandle handle)
{
    if ((unsigned long long)handle > 0xFFFFFFFFull || (handle & 0xFF000000u) != PLAIN_HANDLE_TAG)
        return nullptr;
    unsigned int slot = (unsigned int)(handle & 0xFFF);
    unsigned int serial = (unsigned int)((handle >> 12) & 0xFFF);
    // An empty slot means the file was closed; a differing serial means the slot was taken again
    // since.
    if (!Plain.Records[slot] || Plain.Serials[slot] != serial) return nullptr;
    return Plain.Records[slot];
}

static int TakePlainSlot(PlainFileRecord *record)
{
    for (int i = 0; i < PLAIN_FILE_SLOTS; i++) {
        if (Plain.Records[i]) continue;
        Plain.NextSerial = Plain.NextSerial % 0xFFF + 1;  // 1..4095, never 0
        Plain.Serials[i] = (unsigned short)Plain.NextSerial;
        Plain.Records[i] = record;
        return i;
    }
    return -1;
}

static void ReleasePlainSlot(FileAccessHandle handle)
{
    Plain.Records[handle & 0xFFF] = nullptr;
}

// ---------------------------------------------------------------- the read-ahead thread

// Reads into dest at the file's current pointer; the bytes actually read.
static DWORD ReadSome(HANDLE file, void *dest, DWORD count)
{
    DWORD got = 0;
    if (!ReadFile(file, dest, count, &got, nullptr)) return 0;
    return got;
}

static void SetFilePointerTo(HANDLE file, unsigned int offset)
{
    LARGE_INTEGER target;
    target.QuadPart = offset;
    SetFilePointerEx(file, target, nullptr, FILE_BEGIN);
}

static void ServeReadCommand(ReadAheadState *s)
{
    unsigned char *dest = s->ReadDestination;
    unsigned int want = s->ReadCount;
    unsigned int delivered = 0;
    // Buffer[0] stands for the file byte at BufferOffset, so the buffer serves a read only when
    // the read starts exactly there. With 100 bytes buffered, a read of 150 takes those 100 and
    // fetches 50 from the file.
    if (s->BufferFill > 0 && s->BufferOffset == s->ReadPosition) {
        unsigned int n = want < s->BufferFill ? want : s->BufferFill;
        CopyBytes(dest, s->Buffer, n);
        dest += n;
        s->ReadPosition += n;
        s->BufferOffset += n;
        want -= n;
        s->BufferFill -= n;
        delivered += n;
        if (s->BufferFill > 0) CopyBytes(s->Buffer, s->Buffer + n, s->BufferFill);
    }
    if (want > 0) {
        DWORD got = 0;
        if (s->File) {
            SetFilePointerTo(s->File, s->ReadPosition);
            got = ReadSome(s->File, dest, want);
        }
        delivered += got;
        s->BufferOffset = s->ReadPosition + got;
        s->BufferFill = 0;
    }
    s->ReadDelivered = delivered;
}

static void RefillReadAheadBuffer(ReadAheadState *s)
{
    if (!s->File || s->BufferFill >= READ_AHEAD_BUFFER_SIZE) return;
    // Reading goes on behind the bytes already held; at the end of the file nothing is added and
    // the next timeout tries again.
    SetFilePointerTo(s->File, s->BufferOffset + s->BufferFill);
    s->BufferFill += ReadSome(s->File, s->Buffer + s->BufferFill,
                              READ_AHEAD_BUFFER_SIZE - s->BufferFill);
}

static DWORD WINAPI ReadAheadThread(LPVOID parameter)
{
    ReadAheadState *s = (ReadAheadState *)parameter;
    for (;;) {
        while (WaitForSingleObject(s->RequestEvent, 100) == WAIT_TIMEOUT) RefillReadAheadBuffer(s);
        // The request is cleared before serving: once the done event is set the next command may
        // be posted, and a later reset would wipe it out.
        ResetEvent(s->RequestEvent);
        ResetEvent(s->DoneEvent);
        switch (s->Command) {
        case ReadAheadOpen: {
            // Share mode 0 keeps others from opening the file while the thread has it, which is
            // why OpenPlainFile closes its test handle before posting the open.
            HANDLE f = CreateFileA(s->FileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f == INVALID_HANDLE_VALUE) {
                s->OpenFailed = 1;
                s->Ended = 1;
                SetEvent(s->DoneEvent);
                return 0;
            }
            s->File = f;
            s->BufferOffset = 0;
            s->BufferFill = 0;
            SetEvent(s->DoneEvent);
            break;
        }
        case ReadAheadClose:
            if (s->File) CloseHandle(s->File);
            s->File = nullptr;
            s->BufferFill = 0;
            SetEvent(s->DoneEvent);
            break;
        case ReadAheadRead:
            ServeReadCommand(s);
            SetEvent(s->DoneEvent);
            break;
        case ReadAheadSeek:
            if (s->File) SetFilePointerTo(s->File, s->SeekTarget);
            // Bytes read ahead are dropped even if the target lies among them; refilling starts at
            // the target.
            s->BufferOffset = s->SeekTarget;
            s->BufferFill = 0;
            SetEvent(s->DoneEvent);
            break;
        case ReadAheadEnd:
            if (s->File) CloseHandle(s->File);
            s->File = nullptr;
            // Nothing of the state is touched once the done event is set: the closer frees it.
            s->Ended = 1;
            SetEvent(s->DoneEvent);
            return 0;
        default:
            SetEvent(s->DoneEvent);
            break;
        }
    }
}

// Engine side of the protocol: a command and its arguments are written only while the thread is
// idle, so every poster first waits here (a seek returns before it is served).
static void WaitReadAheadIdle(ReadAheadState *s) { WaitForSingleObject(s->DoneEvent, INFINITE); }

static void PostReadAheadCommand(ReadAheadState *s, int command, int wait)
{
    WaitReadAheadIdle(s);
    s->Command = command;
    // The done event is cleared before the request is set. In the other order the thread could
    // finish in between, and its signal would be lost to the reset.
    ResetEvent(s->DoneEvent);
    SetEvent(s->RequestEvent);
    if (wait) WaitForSingleObject(s->DoneEvent, INFINITE);
}

// The thread must have ended or never started, since its state goes away here. The slot is left to
// the caller.
static void FreeReadAheadRecord(PlainFileRecord *r)
{
    ReadAheadState *s = r->ReadAhead;
    if (s) {
        if (s->Thread) CloseHandle(s->Thread);
        if (s->RequestEvent) CloseHandle(s->RequestEvent);
        if (s->DoneEvent) CloseHandle(s->DoneEvent);
        TrackedFreeUnlocked(s);
    }
    TrackedFreeUnlocked(r);
}

// ---------------------------------------------------------------- the plain set

FileAccessHandle OpenPlainFile(const char *name, int mode)
{
    if (!name) return 0;
    PlainFileRecord *r = (PlainFileRecord *)TrackedCallocUnlocked(sizeof(PlainFileRecord), "", 0);
    if (!r) return 0;
    r->Mode = mode == 1 ? 1 : 0;
    HANDLE f = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        TrackedFreeUnlocked(r);
        return 0;
    }
    r->Size = GetFileSize(f, nullptr);
    // Once taken, the slot points to r, so each later failure has to clear it as well as free the
    // record.
    int slot = TakePlainSlot(r);
    if (slot < 0) {
        CloseHandle(f);
        TrackedFreeUnlocked(r);
        return 0;
    }
    if (r->Mode == 0) {
        r->File = f;
        return MakePlainHandle(slot);
    }

    // Read-ahead: the first open only tested the name and took the size.
    CloseHandle(f);
    ReadAheadState *s = (ReadAheadState *)TrackedCallocUnlocked(sizeof(ReadAheadState), "", 0);
    if (!s || CopyStringBounded(s->FileName, sizeof(s->FileName), name) != 0) {
        // A name cut to the field would name another file.
        if (s) TrackedFreeUnlocked(s);
        TrackedFreeUnlocked(r);
        Plain.Records[slot] = nullptr;
        return 0;
    }
    r->ReadAhead = s;
    s->RequestEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // It starts signalled because the first post waits for an idle thread and would otherwise
    // block for ever.
    s->DoneEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (s->RequestEvent && s->DoneEvent)
        s->Thread = CreateThread(nullptr, 0, ReadAheadThread, s, 0, &s->ThreadId);
    if (!s->Thread) {
        FreeReadAheadRecord(r);
        Plain.Records[slot] = nullptr;
        WriteLogUnlocked("ファイルアクセス専用スレッドの作成に失敗しました\n");
        return 0;
    }
    PostReadAheadCommand(s, ReadAheadOpen, 1);
    if (s->OpenFailed) {
        // The thread signals done before it returns, so its state may be freed only after it has
        // ended.
        WaitForSingleObject(s->Thread, INFINITE);
        FreeReadAheadRecord(r);
        Plain.Records[slot] = nullptr;
        WriteLogUnlocked("ファイルのオープンに失敗しました\n");
        return 0;
    }
    return MakePlainHandle(slot);
}

int ClosePlainFile(FileAccessHandle handle)
{
    PlainFileRecord *r = LookupPlainFile(handle);
    if (!r) return -1;
    ReleasePlainSlot(handle);
    int result = 0;
    if (r->Mode == 0) {
        result = CloseHandle(r->File) ? 0 : -1;
        TrackedFreeUnlocked(r);
        return result;
    }
    ReadAheadState *s = r->ReadAhead;
    PostReadAheadCommand(s, ReadAheadEnd, 1);
    // The thread has left its loop once the end is done; wait for it to be gone before freeing.
    WaitForSingleObject(s->Thread, INFINITE);
    FreeReadAheadRecord(r);
    return 0;
}

int TellPlainFile(FileAccessHandle handle)
{
    PlainFileRecord *r = LookupPlainFile(handle);
    if (!r) return -1;
    return (int)r->Position;
}

int SeekPlainFile(FileAccessHandle handle, int offset, int origin)
{
    PlainFileRecord *r = LookupPlainFile(handle);
    if (!r) return -1;
    long long target = offset;
    // An origin other than 1 or 2 counts from the start. With Size 100, offset -10 and origin 2
    // give 90; a target past the end is accepted, and a later read reports the end.
    if (origin == 1) target += r->Position;
    else if (origin == 2) target += r->Size;
    // Positions are 32-bit and never negative; the system refuses a negative target as well.
    if (target < 0 || target > 0xFFFFFFFFll) return -1;
    if (r->Mode == 0) {
        LARGE_INTEGER t;
        t.QuadPart = target;
        if (!SetFilePointerEx(r->File, t, nullptr, FILE_BEGIN)) return -1;
    } else {
        // An earlier seek may still be in service and using SeekTarget, so the wait comes before
        // the write.
        WaitReadAheadIdle(r->ReadAhead);
        r->ReadAhead->SeekTarget = (unsigned int)target;
        PostReadAheadCommand(r->ReadAhead, ReadAheadSeek, 0);
    }
    r->Position = (unsigned int)target;
    r->Eof = 0;
    return 0;
}

int ReadPlainFile(void *buffer, int size, int count, FileAccessHandle handle)
{
    PlainFileRecord *r = LookupPlainFile(handle);
    if (!r || size == 0) return 0;
    if (size < 0 || count < 0 || !buffer) return 0;
    if (r->Position >= r->Size) {
        r->Eof = 1;
        return 0;
    }
    // Whole elements only, computed in 64 bits: size × count cannot wrap.
    unsigned long long left = r->Size - r->Position;
    // With size 4, count 10 and 10 bytes left, count becomes 2 and 8 bytes are read; the next such
    // call finds 2 bytes, gets count 0 and sets Eof.
    if ((unsigned long long)size * (unsigned long long)count > left)
        count = (int)(left / (unsigned long long)size);
    if (count == 0) {
        r->Eof = 1;
        return 0;
    }
    DWORD bytes = (DWORD)size * (DWORD)count;  // at most the bytes left, so it fits
    DWORD got = 0;
    if (r->Mode == 0) {
        if (!ReadFile(r->File, buffer, bytes, &got, nullptr)) got = 0;
    } else {
        ReadAheadState *s = r->ReadAhead;
        WaitReadAheadIdle(s);
        s->ReadDestination = (unsigned char *)buffer;
        s->ReadPosition = r->Position;
        s->ReadCount = bytes;
        s->ReadDelivered = 0;
        // The thread writes straight into the caller's buffer, so the read has to be finished
        // before this call returns.
        PostReadAheadCommand(s, ReadAheadRead, 1);
        got = s->ReadDelivered;
        if (got > bytes) got = bytes;
    }
    // Only what was delivered moves the position, so it stays where the system's pointer is.
    r->Position += got;
    // A short read of 10 bytes with size 4 returns 2, though Position has moved by 10.
    return (int)(got / (DWORD)size);
}

int PlainFileEof(FileAccessHandle handle)
{
    PlainFileRecord *r = LookupPlainFile(handle);
    if (!r) return -1;
    return r->Eof ? -1 : 0;
}

int PlainFileIsIdle(FileAccessHandle handle)
{
    PlainFileRecord *r = LookupPlainFile(handle);
    if (!r || r->Mode == 0) return 1;
    // A zero timeout just polls. Refilling leaves the done event set, so it does not count as
    // busy.
    return WaitForSingleObject(r->ReadAhead->DoneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int PlainFileSize(FileAccessHandle handle)
{
    PlainFileRecord *r = LookupPlainFile(handle);
    return r ? (int)r->Size : -1;
}

// Nonzero means success here, and the change is process-wide: MakeFullPath follows it unless an
// override is set.
int PlainSetCurrentDir(const char *path) { return SetCurrentDirectoryA(path); }

int PlainGetCurrentDir(char *buffer) { return (int)GetCurrentDirectoryA(FULL_PATH_SIZE, buffer); }
