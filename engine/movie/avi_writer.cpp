// The AVI writers of a capture: the WAV file and the numbered BMP files of a capture joined into
// one uncompressed movie, either one RIFF with an "idx1" index or, past one part's size, an
// OpenDML file of an "AVI " RIFF and "AVIX" RIFFs with super and standard indexes.
#include "movie/capture.h"
#include "file/file_access.h"
#include "core/memory.h"

#include <stdio.h>
#include <string.h>

// Turns a capture's sound and pictures into an uncompressed movie in one of two layouts that share
// the same chunk and frame code. ChooseCaptureAviWriter picks the layout from sizes worked out
// beforehand; a writer then fills a MovieJob and hands WriteMovie the body for its layout. Within
// a movie every frame takes the same number of bytes, so list sizes and frame offsets are
// computed, and only the RIFF sizes and super index offsets are patched in later. A write failure
// sticks in AviOut and ends with the work file deleted. The two size limits are shared state, read
// anew by each call.
#define AVI_HEADER_BYTES 2048
#define ODML_HEADER_BYTES 6144
#define ODML_EXTENSION_HEADER_BYTES 1256
// Bounded by SUPER_INDEX_BYTES: a 32-byte index header and 120 entries of 16 bytes take 1952 of
// the 2048 bytes.
#define ODML_MAX_PARTS 120
#define SUPER_INDEX_BYTES 2048
// A 14-byte file header and a 40-byte info header; a 24-bit BMP normally has no palette before its
// pixels.
#define BMP_PIXEL_OFFSET 54
#define AVIIF_KEYFRAME_FLAG 0x10

// Counts sound and picture bytes only, so a part's file space runs somewhat past it by its headers
// and indexes.
static int64_t CaptureAviPartLimit = 1073741824;
// Largest plain movie: its RIFF size field (the file less 8 bytes) and every offset in it are
// 32-bit.
static int64_t CaptureAviPlainLimit = 0xFFFFFFFFll + 8;

// Returns the old limit so that a caller can restore it. The value is not range-checked here;
// SplitOpenDmlParts turns a zero, negative or too small limit into one frame per part.
int64_t SetCaptureAviPartLimit(int64_t bytes)
{
    int64_t previous = CaptureAviPartLimit;
    CaptureAviPartLimit = bytes;
    return previous;
}

int64_t SetCaptureAviPlainLimit(int64_t bytes)
{
    int64_t previous = CaptureAviPlainLimit;
    // A value outside the 32-bit range selects the largest limit instead of being refused, so
    // passing 0 resets it.
    CaptureAviPlainLimit = bytes > 0 && bytes <= 0xFFFFFFFFll + 8 ? bytes : 0xFFFFFFFFll + 8;
    return previous;
}

// Bytes of one movie frame's sound and picture (without their chunk headers).
static void FrameBytes(int width, int height, int fps, uint64_t *a, uint64_t *v)
{
    *a = 176400 / (uint32_t)fps;
    *v = (((uint64_t)width * 3 + 3) / 4 * 4) * (uint64_t)height;
}

// Guards the divisions by fps and keeps the size arithmetic free of negative values. Zero frames
// is accepted and gives a movie with headers and an empty index.
static int ValidMovieArguments(int width, int height, int frames, int fps)
{
    return width > 0 && height > 0 && frames >= 0 && fps > 0 && fps <= CAPTURE_SOUND_RATE;
}

// Exact size of the file PutPlainMovie would write, or -1 for bad arguments. One frame of 320x240
// at 30 fps has 5880 sound and 230400 picture bytes, so the file takes 2048 + 236296 + 8 + 32 =
// 238384 bytes.
int64_t PlainCaptureAviBytes(int width, int height, int frames, int fps)
{
    if (!ValidMovieArguments(width, height, frames, fps)) return -1;
    uint64_t a, v;
    FrameBytes(width, height, fps, &a, &v);
    // Header and "movi" list, the frames (two chunks of 8-byte headers), "idx1" of 32 bytes a frame.
    return (int64_t)(AVI_HEADER_BYTES + (uint64_t)frames * (a + v + 16) + 8 + 32 * (uint64_t)frames);
}

// Frames in one OpenDML part and the number of parts.
static void SplitOpenDmlParts(int width, int height, int frames, int fps, int64_t *perPart, int64_t *count)
{
    uint64_t a, v;
    FrameBytes(width, height, fps, &a, &v);
    *perPart = CaptureAviPartLimit / (int64_t)(a + v);
    // A frame larger than the limit still needs a part of its own, and a zero here would be
    // divided by below. With the default limit and 236280 bytes a frame, a part holds 4544 frames,
    // so 10000 frames make 3 parts.
    if (*perPart < 1) *perPart = 1;
    *count = frames / *perPart + (frames % *perPart ? 1 : 0);
}

// Prefers the plain layout while it fits, then OpenDML, and returns -1 when neither can hold the
// movie or the arguments are bad.
int ChooseCaptureAviWriter(int width, int height, int frames, int fps)
{
    int64_t plain = PlainCaptureAviBytes(width, height, frames, fps);
    if (plain < 0) return -1;
    if (plain <= CaptureAviPlainLimit) return CAPTURE_AVI_PLAIN;
    // An OpenDML part indexes its frames with 32-bit offsets, and the super indexes hold 120
    // parts.
    uint64_t a, v;
    FrameBytes(width, height, fps, &a, &v);
    int64_t perPart, count;
    // The 64 bytes a frame below are 16 of chunk headers, 32 of "idx1" and 16 of standard index
    // entries. The other 64 are the three index headers (32 + 32 + 8) less the 8 bytes a RIFF size
    // leaves out, so the test asks whether the first part's RIFF size fits 32 bits.
    SplitOpenDmlParts(width, height, frames, fps, &perPart, &count);
    // Per frame: two chunk headers, an "idx1" entry and two standard-index entries.
    if ((uint64_t)perPart * (a + v + 64) > 0xFFFFFFFFull - ODML_HEADER_BYTES - 64) return -1;
    return count <= ODML_MAX_PARTS ? CAPTURE_AVI_OPENDML : -1;
}

// ------------------------------------------------------------------ output

// The movie being written: a buffered sequential writer that remembers the first failure.
struct AviOut {
    HANDLE File;
    int Failed;
    // Counts bytes still in Buffer too, so it runs ahead of the real file pointer by Pending.
    uint64_t Position;   // file position of the next byte
    DWORD Pending;
    unsigned char Buffer[16384];
};

// After a failure the buffered bytes are dropped but Pending still returns to 0, so later Put
// calls keep within Buffer while nothing more reaches the disk.
static void Flush(AviOut *out)
{
    if (!out->Pending) return;
    DWORD done = 0;
    // A short write counts as a failure even when WriteFile reports success, since every later
    // offset would be off.
    if (!out->Failed && (!WriteFile(out->File, out->Buffer, out->Pending, &done, nullptr) || done != out->Pending))
        out->Failed = 1;
    out->Pending = 0;
}

static void Put(AviOut *out, const void *data, size_t bytes)
{
    out->Position += bytes;
    // Flushing first keeps the bytes in order when the block below goes straight to the file. Any
    // block that large finds the buffer already empty after this line.
    if (out->Pending + bytes > sizeof(out->Buffer)) Flush(out);
    // Blocks of 16384 bytes or more, as most pictures are, skip the copy through the buffer.
    if (bytes >= sizeof(out->Buffer)) {
        DWORD done = 0;
        if (!out->Failed && (!WriteFile(out->File, data, (DWORD)bytes, &done, nullptr) || done != bytes))
            out->Failed = 1;
        return;
    }
    memcpy(out->Buffer + out->Pending, data, bytes);
    out->Pending += (DWORD)bytes;
}

// Stores the low byte first by shifting, so the result does not depend on the machine's byte order
// or on the alignment of p.
static void SetLe32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

static void SetLe16(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void SetLe64(unsigned char *p, uint64_t v)
{
    SetLe32(p, (uint32_t)v);
    SetLe32(p + 4, (uint32_t)(v >> 32));
}

static void SetTag(unsigned char *p, const char *tag) { memcpy(p, tag, 4); }

// The size excludes the 8 bytes of tag and size themselves, as RIFF chunks require.
static void SetChunk(unsigned char *p, const char *tag, uint32_t size)
{
    SetTag(p, tag);
    SetLe32(p + 4, size);
}

static void Put32(AviOut *out, uint32_t v)
{
    unsigned char b[4];
    SetLe32(b, v);
    Put(out, b, 4);
}

static void PutChunkHeader(AviOut *out, const char *tag, uint32_t size)
{
    unsigned char b[8];
    SetChunk(b, tag, size);
    Put(out, b, 8);
}

// Writes value at an earlier file position, then returns to the end.
static void Patch(AviOut *out, uint64_t position, const void *value, DWORD bytes)
{
    // The target may still sit in the buffer, and pending bytes would otherwise land at the
    // patched position. After the flush the end of the file equals Position, which is why a patch
    // leaves Position alone.
    Flush(out);
    if (out->Failed) return;
    LONG high = (LONG)(position >> 32);
    DWORD done = 0;
    // 0xFFFFFFFF is also a valid low half of a position past 4 GB, so only GetLastError tells it
    // from a failed seek.
    if (SetFilePointer(out->File, (LONG)(uint32_t)position, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        out->Failed = 1;
        return;
    }
    if (!WriteFile(out->File, value, bytes, &done, nullptr) || done != bytes) out->Failed = 1;
    high = 0;
    SetFilePointer(out->File, 0, &high, FILE_END);
}

static void Patch32(AviOut *out, uint64_t position, uint32_t v)
{
    unsigned char b[4];
    SetLe32(b, v);
    Patch(out, position, b, 4);
}

// ------------------------------------------------------------------ inputs

struct CaptureInputs {
    const char *Base;
    StreamHandle Sound;          // 0: no WAV file, every frame gets silence
    unsigned char *SoundBytes;   // A bytes
    unsigned char *Picture;      // V bytes
    uint32_t A;
    uint32_t V;
    // Number of the next BMP file, counted from 0.
    int NextPicture;
};

// Returns -1 only when a frame buffer cannot be allocated; a missing sound file is no error.
// CloseInputs is to be called in either case.
static int OpenInputs(CaptureInputs *in, const char *base, int width, int height, int fps)
{
    // Clearing first lets CloseInputs run after an early return, with a zero handle and null
    // pointers for whatever was not opened.
    memset(in, 0, sizeof(*in));
    in->Base = base;
    // BMP rows are padded to 4 bytes: a width of 5 gives 15 bytes of pixels and a row of 16.
    uint32_t row = ((uint32_t)width * 3 + 3) / 4 * 4;
    in->V = row * (uint32_t)height;
    in->A = 176400 / (uint32_t)fps;
    in->SoundBytes = (unsigned char *)TrackedAllocUnlocked(in->A ? in->A : 1, __FILE__, __LINE__);
    in->Picture = (unsigned char *)TrackedAllocUnlocked(in->V ? in->V : 1, __FILE__, __LINE__);
    if (!in->SoundBytes || !in->Picture) return -1;
    char name[MAX_PATH + 32];
    snprintf(name, sizeof(name), "%s_sound.wav", base);
    in->Sound = FileAccessOpenUnlocked(name, 0, 1);
    // The samples start after the WAV header. If they cannot be reached the file is dropped and
    // the movie is silent, so header bytes are not played as sound.
    if (in->Sound && FileAccessSeekUnlocked(in->Sound, CAPTURE_SOUND_HEADER_BYTES, SEEK_SET) != 0) {
        FileAccessCloseUnlocked(in->Sound);
        in->Sound = 0;
    }
    return 0;
}

static void CloseInputs(CaptureInputs *in)
{
    if (in->Sound) FileAccessCloseUnlocked(in->Sound);
    TrackedFreeUnlocked(in->SoundBytes);
    TrackedFreeUnlocked(in->Picture);
}

// One frame of the "movi" list: its sound, then its picture. What is missing stays silent or black.
static void PutFrame(AviOut *out, CaptureInputs *in)
{
    // Cleared for each frame, as the buffer still holds the previous frame's sound and would
    // repeat it where the WAV file has ended.
    memset(in->SoundBytes, 0, in->A);
    if (in->Sound && in->A) FileAccessReadUnlocked(in->SoundBytes, (int)in->A, 1, in->Sound);
    PutChunkHeader(out, "01wb", in->A);
    Put(out, in->SoundBytes, in->A);

    memset(in->Picture, 0, in->V);
    char name[MAX_PATH + 32];
    // The number advances even when the file is missing, so a gap in the pictures does not shift
    // later ones against the sound. Sound is read on from the last position, so frames must be
    // written in order.
    snprintf(name, sizeof(name), "%s_image%06d.bmp", in->Base, in->NextPicture++);
    StreamHandle picture = FileAccessOpenUnlocked(name, 0, 1);
    if (picture) {
        if (FileAccessSeekUnlocked(picture, BMP_PIXEL_OFFSET, SEEK_SET) == 0 && in->V)
            FileAccessReadUnlocked(in->Picture, (int)in->V, 1, picture);
        FileAccessCloseUnlocked(picture);
    }
    // The full V bytes are written whatever was read, because the "movi" size and the index
    // offsets count on frames of equal length.
    PutChunkHeader(out, "00db", in->V);
    Put(out, in->Picture, in->V);
}

// ------------------------------------------------------------------ headers

static void FillMainHeader(unsigned char *p, int width, int height, int frames, int fps)
{
    // Microseconds a frame, rounded down: 33333 at 30 fps. Fields not set here stay zero, so the
    // caller must pass a cleared header.
    SetLe32(p + 0, 1000000 / (uint32_t)fps);
    SetLe32(p + 12, 0x810);   // AVIF_HASINDEX | AVIF_TRUSTCKTYPE
    SetLe32(p + 16, (uint32_t)frames);
    SetLe32(p + 24, 2);
    SetLe32(p + 32, (uint32_t)width);
    SetLe32(p + 36, (uint32_t)height);
}

static void FillVideoHeaders(unsigned char *strh, unsigned char *strf, int width, int height, int frames, int fps,
                             uint32_t v, int dibHandler)
{
    SetTag(strh, "vids");
    // "DIB " padded with a space as four-character codes are: Wine's AVI splitter (GStreamer's
    // demuxer) takes an uncompressed stream's handler as its codec and knows no "DIB" ended by a
    // zero byte, so a movie with that handler does not open there.
    if (dibHandler) SetTag(strh + 4, "DIB ");
    // Scale and rate; their quotient is the frame rate, 300000 / 10000 = 30.
    SetLe32(strh + 20, 10000);
    SetLe32(strh + 24, (uint32_t)fps * 10000);
    SetLe32(strh + 32, (uint32_t)frames);
    SetLe32(strh + 36, v);
    SetLe16(strh + 52, (uint32_t)width);
    SetLe16(strh + 54, (uint32_t)height);

    SetLe32(strf + 0, 40);
    SetLe32(strf + 4, (uint32_t)width);
    SetLe32(strf + 8, (uint32_t)height);
    SetLe16(strf + 12, 1);
    // 24 bits a pixel. The compression field after it is left zero, which means uncompressed RGB,
    // and the positive height means rows run bottom up, as they do in ordinary BMP files.
    SetLe16(strf + 14, 24);
    SetLe32(strf + 20, v);
}

static void FillAudioHeaders(unsigned char *strh, unsigned char *strf, int frames, int fps, uint32_t a,
                             uint32_t handler)
{
    SetTag(strh, "auds");
    SetLe32(strh + 4, handler);
    // The stream's unit is a 4-byte block of two 16-bit samples, so 176400 / 4 gives 44100 blocks
    // a second, and the length further down is counted in blocks too.
    SetLe32(strh + 20, 4);
    SetLe32(strh + 24, 176400);
    SetLe32(strh + 32, (uint32_t)frames * (uint32_t)(CAPTURE_SOUND_RATE / fps));
    SetLe32(strh + 36, a);
    SetLe32(strh + 44, 4);

    SetLe16(strf + 0, 1);
    SetLe16(strf + 2, 2);
    SetLe32(strf + 4, CAPTURE_SOUND_RATE);
    SetLe32(strf + 8, 176400);
    SetLe16(strf + 12, 4);
    SetLe16(strf + 14, 16);
}

// The "idx1" chunk of n frames, offsets counted from the "movi" code.
static void PutIdx1(AviOut *out, int frames, uint32_t a, uint32_t v)
{
    PutChunkHeader(out, "idx1", 32u * (uint32_t)frames);
    uint32_t stride = a + v + 16;
    for (int i = 0; i < frames; i++) {
        unsigned char e[32];
        SetTag(e, "01wb");
        SetLe32(e + 4, AVIIF_KEYFRAME_FLAG);
        // The first chunk follows the 4-byte "movi" code, hence offset 4. With 5880 sound and
        // 230400 picture bytes, frame 0 has its sound at 4 and its picture at 5892, and frame 1
        // has its sound at 236300.
        SetLe32(e + 8, 4 + (uint32_t)i * stride);
        SetLe32(e + 12, a);
        SetTag(e + 16, "00db");
        SetLe32(e + 20, AVIIF_KEYFRAME_FLAG);
        SetLe32(e + 24, 12 + a + (uint32_t)i * stride);
        SetLe32(e + 28, v);
        Put(out, e, sizeof(e));
    }
}

// ------------------------------------------------------------------ the file

static int CreateMovie(AviOut *out, const char *base, char *finalName, char *workName)
{
    // The sizes here must match the arrays in WriteMovie, since only pointers arrive.
    snprintf(finalName, MAX_PATH + 32, "%s.avi", base);
    snprintf(workName, MAX_PATH + 40, "%s.avi.part", base);
    // Writing under a work name leaves an earlier movie of the same name untouched until the new
    // one is complete.
    out->File = CreateFileA(workName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    out->Failed = 0;
    out->Position = 0;
    out->Pending = 0;
    return out->File == INVALID_HANDLE_VALUE ? -1 : 0;
}

// Closes the movie and gives it its final name when everything was written; else deletes it.
static int FinishMovie(AviOut *out, int failed, const char *finalName, const char *workName)
{
    Flush(out);
    failed |= out->Failed;
    // The handle was opened without sharing, so it must be closed before the file can be renamed
    // or deleted.
    if (!CloseHandle(out->File)) failed = 1;
    if (!failed && MoveFileExA(workName, finalName, MOVEFILE_REPLACE_EXISTING)) return 0;
    DeleteFileA(workName);
    return -1;
}

// Frames is set before writing starts because the first header needs it; the file positions are
// filled in as each part is written and read back by the final patches.
struct OdmlPart {
    int Frames;
    uint64_t RiffSizeAt;
    uint64_t StandardIndexAt[2];   // "ix00", "ix01"
};

struct MovieJob {
    int Width, Height, Frames, Fps;
    // Borrowed from the caller, which keeps the array alive until WriteMovie returns. The body
    // writes to it even though the job itself is const.
    OdmlPart *Parts;   // OpenDML only
    int PartCount;
};
// A body returns nothing; it reports failure through out->Failed, which FinishMovie reads.
typedef void (*MovieBody)(AviOut *out, CaptureInputs *in, const MovieJob *job);

// Creates the movie under its work name, runs body over the opened inputs and gives the movie
// its name when all went well.
static int WriteMovie(const char *base, const MovieJob *job, MovieBody body)
{
    char finalName[MAX_PATH + 32], workName[MAX_PATH + 40];
    AviOut *out = (AviOut *)TrackedAllocUnlocked(sizeof(AviOut), __FILE__, __LINE__);
    if (!out) return -1;
    if (CreateMovie(out, base, finalName, workName) != 0) {
        TrackedFreeUnlocked(out);
        return -1;
    }
    CaptureInputs in;
    int failed = OpenInputs(&in, base, job->Width, job->Height, job->Fps);
    if (!failed) body(out, &in, job);
    CloseInputs(&in);
    int result = FinishMovie(out, failed, finalName, workName);
    TrackedFreeUnlocked(out);
    return result;
}

// The chunks fill the header exactly: "hdrl" ends at 314, the "JUNK" chunk of 8 + 1714 bytes ends
// at 2036, and the 12-byte "movi" list head ends at 2048, where the first frame begins. Changing
// one size means adjusting the padding and the offsets after it.
static void PutPlainMovie(AviOut *out, CaptureInputs *inputs, const MovieJob *job)
{
    const CaptureInputs &in = *inputs;
    int width = job->Width, height = job->Height, frames = job->Frames, fps = job->Fps;
    uint32_t stride = in.A + in.V + 16;
    unsigned char h[AVI_HEADER_BYTES] = {0};
    SetChunk(h + 0, "RIFF", 0);
    SetTag(h + 8, "AVI ");
    SetChunk(h + 12, "LIST", 294);
    SetTag(h + 20, "hdrl");
    SetChunk(h + 24, "avih", 56);
    FillMainHeader(h + 32, width, height, frames, fps);
    SetChunk(h + 88, "LIST", 116);
    SetTag(h + 96, "strl");
    SetChunk(h + 100, "strh", 56);
    SetChunk(h + 164, "strf", 40);
    FillVideoHeaders(h + 108, h + 172, width, height, frames, fps, in.V, 1);
    SetChunk(h + 212, "LIST", 94);
    SetTag(h + 220, "strl");
    SetChunk(h + 224, "strh", 56);
    SetChunk(h + 288, "strf", 18);
    FillAudioHeaders(h + 232, h + 296, frames, fps, in.A, 0);
    SetChunk(h + 314, "JUNK", 1714);
    SetChunk(h + 2036, "LIST", 4 + (uint32_t)frames * stride);
    SetTag(h + 2044, "movi");
    Put(out, h, sizeof(h));
    for (int i = 0; i < frames && !out->Failed; i++) PutFrame(out, inputs);
    PutIdx1(out, frames, in.A, in.V);
    // The RIFF size covers everything after its own 8 bytes and is known only now that the index
    // has been put.
    Patch32(out, 4, (uint32_t)(out->Position - 8));
}

int WriteCaptureAvi(const char *base, int width, int height, int frames, int fps)
{
    // A movie past the plain file's limit would wrap its sizes and offsets: refused before any
    // byte is written.
    if (ChooseCaptureAviWriter(width, height, frames, fps) != CAPTURE_AVI_PLAIN) return -1;
    MovieJob job = {width, height, frames, fps, nullptr, 0};
    return WriteMovie(base, &job, PutPlainMovie);
}

// ------------------------------------------------------------------ OpenDML

static void FillSuperIndex(unsigned char *p, const char *chunkId, const OdmlPart *parts, int count)
{
    SetChunk(p, "indx", SUPER_INDEX_BYTES - 8);
    SetLe16(p + 8, 4);
    SetLe32(p + 12, (uint32_t)count);
    SetTag(p + 16, chunkId);
    for (int i = 0; i < count; i++) {
        unsigned char *e = p + 32 + 16 * i;
        // Placeholder offset, replaced by PutOdmlMovie once the part's standard index has a
        // position.
        SetLe64(e, ~(uint64_t)0);
        // Whole size of the standard index chunk, its 8-byte chunk header included: 32 bytes and 8
        // for each frame.
        SetLe32(e + 8, 32 + 8 * (uint32_t)parts[i].Frames);
        SetLe32(e + 12, (uint32_t)parts[i].Frames);
    }
}

// A standard index of one part: "ix00" over the pictures or "ix01" over the sound.
static void PutStandardIndex(AviOut *out, int video, int frames, uint64_t firstFrameAt, uint32_t a, uint32_t v)
{
    unsigned char h[32] = {0};
    SetChunk(h, video ? "ix00" : "ix01", 24 + 8 * (uint32_t)frames);
    SetLe16(h + 8, 2);
    h[11] = 1;   // AVI_INDEX_OF_CHUNKS
    SetLe32(h + 12, (uint32_t)frames);
    SetTag(h + 16, video ? "00db" : "01wb");
    // The 64-bit base is the first chunk header of the stream, and the entries are 32-bit offsets
    // from it, which lets a part lie beyond 4 GB. With the first frame at 6144 and 5880 sound
    // bytes, the picture base is 12032.
    SetLe64(h + 20, video ? firstFrameAt + a + 8 : firstFrameAt);
    Put(out, h, sizeof(h));
    uint32_t stride = a + v + 16;
    for (int j = 0; j < frames; j++) {
        unsigned char e[8];
        // Points at the chunk's data, 8 bytes past its header, unlike "idx1", whose offsets point
        // at the header.
        SetLe32(e, 8 + (uint32_t)j * stride);
        SetLe32(e + 4, video ? v : a);
        Put(out, e, sizeof(e));
    }
}

static void PutOdmlFirstHeader(AviOut *out, int width, int height, int frames, int fps, const CaptureInputs *in,
                               const OdmlPart *parts, int count)
{
    // Zeroed memory is needed because the fill functions set only some of the fields.
    unsigned char *h = (unsigned char *)TrackedCallocUnlocked(ODML_HEADER_BYTES, __FILE__, __LINE__);
    if (!h) {
        out->Failed = 1;
        return;
    }
    SetChunk(h + 0, "RIFF", 0);
    SetTag(h + 8, "AVI ");
    SetChunk(h + 12, "LIST", 4658);
    SetTag(h + 20, "hdrl");
    SetChunk(h + 24, "avih", 56);
    FillMainHeader(h + 32, width, height, frames, fps);
    SetChunk(h + 88, "LIST", 2164);
    SetTag(h + 96, "strl");
    SetChunk(h + 100, "strh", 56);
    SetChunk(h + 164, "strf", 40);
    FillVideoHeaders(h + 108, h + 172, width, height, frames, fps, in->V, 0);
    // Placed at 212, so its first entry lies at 244; the sound index at 2362 has its first entry
    // at 2394. PutOdmlMovie patches those fixed positions, so they must move together with this
    // layout.
    FillSuperIndex(h + 212, "00db", parts, count);
    SetChunk(h + 2260, "LIST", 2142);
    SetTag(h + 2268, "strl");
    SetChunk(h + 2272, "strh", 56);
    SetChunk(h + 2336, "strf", 18);
    FillAudioHeaders(h + 2280, h + 2344, frames, fps, in->A, 1);
    FillSuperIndex(h + 2362, "01wb", parts, count);
    SetChunk(h + 4410, "LIST", 260);
    SetTag(h + 4418, "odml");
    SetChunk(h + 4422, "dmlh", 248);
    // Frame count of the whole movie, whereas the "movi" list below covers the first part only.
    SetLe32(h + 4430, (uint32_t)frames);
    SetChunk(h + 4678, "JUNK", 1446);
    SetChunk(h + 6132, "LIST", 4 + (uint32_t)parts[0].Frames * (in->A + in->V + 16));
    SetTag(h + 6140, "movi");
    Put(out, h, ODML_HEADER_BYTES);
    TrackedFreeUnlocked(h);
}

static void PutOdmlMovie(AviOut *out, CaptureInputs *inputs, const MovieJob *job)
{
    const CaptureInputs &in = *inputs;
    int width = job->Width, height = job->Height, frames = job->Frames, fps = job->Fps;
    OdmlPart *parts = job->Parts;
    int count = job->PartCount;
    uint32_t stride = in.A + in.V + 16;
    PutOdmlFirstHeader(out, width, height, frames, fps, &in, parts, count);
    parts[0].RiffSizeAt = 4;
    for (int p = 0; p < count && !out->Failed; p++) {
        OdmlPart *part = &parts[p];
        if (p > 0) {
            unsigned char h[ODML_EXTENSION_HEADER_BYTES] = {0};
            // Taken before the header is put, while Position is still the start of this RIFF.
            part->RiffSizeAt = out->Position + 4;
            SetChunk(h, "RIFF", 0);
            SetTag(h + 8, "AVIX");
            SetChunk(h + 12, "JUNK", 1224);
            SetChunk(h + 1244, "LIST", 4 + (uint32_t)part->Frames * stride);
            SetTag(h + 1252, "movi");
            Put(out, h, sizeof(h));
        }
        uint64_t firstFrameAt = out->Position;
        for (int i = 0; i < part->Frames && !out->Failed; i++) PutFrame(out, inputs);
        // The standard indexes follow the "movi" list and are not counted in its size, though the
        // RIFF size includes them.
        part->StandardIndexAt[0] = out->Position;
        PutStandardIndex(out, 1, part->Frames, firstFrameAt, in.A, in.V);
        part->StandardIndexAt[1] = out->Position;
        PutStandardIndex(out, 0, part->Frames, firstFrameAt, in.A, in.V);
        // Only the first RIFF gets an "idx1", and it covers just that part's frames.
        if (p == 0) PutIdx1(out, part->Frames, in.A, in.V);
        // Position less the end of the size field gives the RIFF size: for the first part,
        // Position - 8. Patch returns to the end of the file, so the next part is appended there.
        Patch32(out, part->RiffSizeAt, (uint32_t)(out->Position - (part->RiffSizeAt + 4)));
    }
    // Every index position is known by now. If writing stopped early, Failed is set and these
    // patches do nothing.
    for (int p = 0; p < count; p++) {
        unsigned char at[8];
        SetLe64(at, parts[p].StandardIndexAt[0]);
        Patch(out, 244 + 16 * (uint64_t)p, at, 8);
        SetLe64(at, parts[p].StandardIndexAt[1]);
        Patch(out, 2394 + 16 * (uint64_t)p, at, 8);
    }
}

// Writes the split layout only when the frames need more than one part; otherwise the plain writer
// takes over, with its own size limit.
int WriteCaptureAviOpenDml(const char *base, int width, int height, int frames, int fps)
{
    if (!ValidMovieArguments(width, height, frames, fps)) return -1;
    int64_t perPart, count;
    SplitOpenDmlParts(width, height, frames, fps, &perPart, &count);
    if (count <= 1) return WriteCaptureAvi(base, width, height, frames, fps);
    // The super indexes hold 120 entries; a longer movie would overrun them.
    if (count > ODML_MAX_PARTS) return -1;

    OdmlPart parts[ODML_MAX_PARTS];
    memset(parts, 0, sizeof(parts));
    int left = frames;
    for (int p = 0; p < count; p++) {
        // Full parts come first and the last takes the rest: 10000 frames at 4544 a part become
        // 4544, 4544 and 912. The cast is sound because perPart is then no larger than left.
        parts[p].Frames = left < perPart ? left : (int)perPart;
        left -= parts[p].Frames;
    }

    MovieJob job = {width, height, frames, fps, parts, (int)count};
    return WriteMovie(base, &job, PutOdmlMovie);
}
