// The AVI writers: the layout of a single-RIFF movie with its "idx1" index, and the OpenDML
// layout of several RIFF parts, checked byte by byte over small captures (the part limit lowered
// so that a few frames split the movie).
#include "movie/capture.h"
#include "file/file_access.h"
#include "capture_files.h"
#include <gtest/gtest.h>
#include <string.h>

namespace {

// A capture's inputs: w x h pictures numbered 0.. and a WAV file of known samples.
class AviWriterTest : public ::testing::Test {
protected:
    // Must stay declared before Base, since members are initialised in declaration order and Base
    // builds its path from this folder.
    ScratchFolder Folder{"avi"};
    std::string Base = Folder / "cap";

    void SetUp() override
    {
        InstallFileAccessTableUnlocked(nullptr);
        FillStreamOpsTables();
    }
    // The part limit is set outside the fixture object, so a test that lowers it would change how
    // later tests split their movies. This puts it back to 1 GiB, even after a failed ASSERT.
    void TearDown() override { SetCaptureAviPartLimit(1073741824); }

    // Rounds a row of 3-byte pixels up to a multiple of 4: width 2 gives 6, stored as 8; width 33
    // gives 99, stored as 100.
    static uint32_t RowBytes(int w) { return (uint32_t)((w * 3 + 3) / 4 * 4); }

    // Picture k: a 54-byte header (its contents are not read) and pixel bytes k*16 + index.
    Bytes MakePicture(int k, int w, int h)
    {
        Bytes b(54 + RowBytes(w) * h);
        b[0] = 'B';
        b[1] = 'M';
        // For 2x2 pictures of 16 pixel bytes, picture 0 holds 0..15, picture 1 holds 16..31 and so
        // on, so a frame in the wrong place fails the comparison.
        for (size_t i = 54; i < b.size(); i++) b[i] = (unsigned char)(k * 16 + i - 54);
        char name[32];
        snprintf(name, sizeof(name), "_image%06d.bmp", k);
        EXPECT_TRUE(WriteWholeFile(Base + name, b));
        // Only the pixel bytes go back to the test, because those are what the movie's picture
        // chunks are compared with.
        return Bytes(b.begin() + 54, b.end());
    }

    // A WAV of the given sound bytes after a 46-byte header.
    Bytes MakeSound(size_t bytes)
    {
        Bytes b(46 + bytes, 0);
        // The pattern repeats after 256 bytes, which does not divide a frame's 2,940, so sound
        // taken from a neighbouring frame does not match.
        for (size_t i = 0; i < bytes; i++) b[46 + i] = (unsigned char)(i * 7 + 3);
        EXPECT_TRUE(WriteWholeFile(Base + "_sound.wav", b));
        return Bytes(b.begin() + 46, b.end());
    }
};

TEST_F(AviWriterTest, NoFramesGiveTheBareHeaderAndIndex)
{
    ASSERT_EQ(0, WriteCaptureAvi(Base.c_str(), 2, 2, 0, 60));
    Bytes avi = ReadWholeFile(Base + ".avi");
    // 2,048 bytes up to the first frame's place, then an index chunk of 8 header bytes and no
    // entries. The RIFF size below leaves out its own 8 bytes, giving 2,048.
    ASSERT_EQ(2056u, avi.size());
    EXPECT_EQ("RIFF", Tag(avi, 0));
    EXPECT_EQ(2048u, Le32(avi, 4));
    EXPECT_EQ("LIST", Tag(avi, 2036));
    // The list size counts the "movi" tag alone, as no chunk follows it.
    EXPECT_EQ(4u, Le32(avi, 2040));
    EXPECT_EQ("movi", Tag(avi, 2044));
    EXPECT_EQ("idx1", Tag(avi, 2048));
    EXPECT_EQ(0u, Le32(avi, 2052));
    EXPECT_FALSE(FileExists(Base + ".avi.part"));
}

TEST_F(AviWriterTest, FramesHeadersAndIndexOfASmallCapture)
{
    const int w = 2, h = 2, frames = 3, fps = 60;
    // A is one frame's sound, 735 sample frames of 4 bytes at 60 frames a second; V is two padded
    // rows of 8 bytes. The stride adds an 8-byte chunk header for each of the two, giving 2,972.
    const uint32_t A = 2940, V = 16, stride = A + V + 16;
    Bytes sound = MakeSound(A * frames);
    std::vector<Bytes> pictures;
    for (int k = 0; k < frames; k++) pictures.push_back(MakePicture(k, w, h));
    ASSERT_EQ(0, WriteCaptureAvi(Base.c_str(), w, h, frames, fps));
    Bytes avi = ReadWholeFile(Base + ".avi");
    // The index takes 32 bytes a frame, one 16-byte entry for the sound chunk and one for the
    // picture: 2,048 + 8,916 + 8 + 96 = 11,068.
    ASSERT_EQ(2048u + frames * stride + 8 + 32 * frames, avi.size());
    ExpectCaptureMovie(avi, w, h, frames, fps, sound, pictures);
}

TEST_F(AviWriterTest, MissingInputsBecomeSilenceAndBlackAndRowsArePadded)
{
    // Width 33: rows of 99 bytes padded to 100; no WAV and no pictures at all.
    ASSERT_EQ(0, WriteCaptureAvi(Base.c_str(), 33, 2, 1, 30));
    Bytes avi = ReadWholeFile(Base + ".avi");
    const uint32_t A = 5880, V = 200;
    ASSERT_EQ(2048u + (A + V + 16) + 8 + 32, avi.size());
    EXPECT_EQ(V, Le32(avi, 192));
    // The size field of the picture chunk: past the sound chunk's 8-byte header and its A bytes,
    // then past the picture's own 4-byte tag.
    EXPECT_EQ(V, Le32(avi, 2048 + 12 + A));
    // Runs over the sound and the pixels of the one frame, stepping over the 8 header bytes of the
    // picture chunk between them, which are not zero.
    for (size_t i = 2056; i < 2048 + A + V + 16; i++)
        if (i < 2056 + A || i >= 2064 + A) {
            ASSERT_EQ(0, avi[i]) << "byte " << i;
        }
}

TEST_F(AviWriterTest, FailuresLeaveNoMovieUnderItsName)
{
    std::string missing = Folder / "no_such_folder\\cap";
    EXPECT_EQ(-1, WriteCaptureAvi(missing.c_str(), 2, 2, 1, 60));
    EXPECT_EQ(-1, WriteCaptureAvi(Base.c_str(), 2, 2, 1, 0)) << "no frame rate";
    EXPECT_EQ(-1, WriteCaptureAviOpenDml(Base.c_str(), 0, 2, 1, 60));
    // A folder in the movie's place: the finished file cannot take its name and is removed.
    ASSERT_TRUE(CreateDirectoryA((Base + ".avi").c_str(), nullptr));
    EXPECT_EQ(-1, WriteCaptureAvi(Base.c_str(), 2, 2, 1, 60));
    EXPECT_FALSE(FileExists(Base + ".avi.part"));
}

TEST_F(AviWriterTest, OpenDmlWithOnePartIsThePlainMovie)
{
    MakeSound(2940 * 2);
    MakePicture(0, 2, 2);
    MakePicture(1, 2, 2);
    ASSERT_EQ(0, WriteCaptureAvi(Base.c_str(), 2, 2, 2, 60));
    // Read before the second writer runs, because both write to the same name.
    Bytes plain = ReadWholeFile(Base + ".avi");
    ASSERT_EQ(0, WriteCaptureAviOpenDml(Base.c_str(), 2, 2, 2, 60));
    EXPECT_EQ(plain, ReadWholeFile(Base + ".avi"));
}

// Seven frames with room for three a part: parts of 3, 3 and 1 frames.
TEST_F(AviWriterTest, OpenDmlSplitsIntoAviAndAvixParts)
{
    const int w = 2, h = 2, frames = 7, fps = 60;
    const uint32_t A = 2940, V = 16, stride = A + V + 16;
    Bytes sound = MakeSound(A * frames);
    std::vector<Bytes> pictures;
    for (int k = 0; k < frames; k++) pictures.push_back(MakePicture(k, w, h));
    // Three frames of sound and pixels take 8,868 bytes and the limit is 8,873; a fourth would
    // bring them to 11,824, so it starts a new part.
    SetCaptureAviPartLimit(3 * (A + V) + 5);
    ASSERT_EQ(0, WriteCaptureAviOpenDml(Base.c_str(), w, h, frames, fps));
    Bytes avi = ReadWholeFile(Base + ".avi");
    const int counts[3] = {3, 3, 1};

    EXPECT_EQ("AVI ", Tag(avi, 8));
    // The header list's size, counted from offset 20: 20 + 4,658 = 4,678, where the JUNK chunk
    // begins. That chunk's 1,446 bytes then end at 6,132, leaving 8 bytes of list header before
    // "movi" at 6,140.
    EXPECT_EQ(4658u, Le32(avi, 16));
    // Both this main header field and the "dmlh" one at 4,430 give the frames of the whole movie,
    // 7, and not the 3 of the first part.
    EXPECT_EQ((uint32_t)frames, Le32(avi, 48));
    EXPECT_EQ(2164u, Le32(avi, 92));
    EXPECT_EQ(0u, Le32(avi, 112)) << "no video handler";
    EXPECT_EQ(1u, Le32(avi, 2284)) << "sound handler 1";
    EXPECT_EQ(2142u, Le32(avi, 2264));
    EXPECT_EQ("odml", Tag(avi, 4418));
    EXPECT_EQ("dmlh", Tag(avi, 4422));
    EXPECT_EQ(248u, Le32(avi, 4426));
    EXPECT_EQ((uint32_t)frames, Le32(avi, 4430));
    EXPECT_EQ("JUNK", Tag(avi, 4678));
    EXPECT_EQ(1446u, Le32(avi, 4682));
    EXPECT_EQ("movi", Tag(avi, 6140));

    // Walk the parts: each RIFF's size reaches the next one, the last ends the file.
    size_t riff = 0;
    // Counts on across the parts, since the sound and picture inputs are numbered through the
    // whole movie while j restarts in each part.
    int picture = 0;
    for (int p = 0; p < 3; p++) {
        ASSERT_LT(riff + 12, avi.size());
        EXPECT_EQ("RIFF", Tag(avi, riff));
        EXPECT_EQ(p == 0 ? "AVI " : "AVIX", Tag(avi, riff + 8));
        // Later parts have no stream headers: 12 bytes of RIFF header, a JUNK chunk of 8 + 1,224
        // and 8 bytes of list header put "movi" at 1,252.
        size_t movi = p == 0 ? 6140 : riff + 1252;
        if (p > 0) {
            EXPECT_EQ("JUNK", Tag(avi, riff + 12));
            EXPECT_EQ(1224u, Le32(avi, riff + 16));
        }
        EXPECT_EQ("movi", Tag(avi, movi));
        // The list holds the tag and the frames only; the two standard indexes come after it and
        // are not counted.
        EXPECT_EQ(4 + counts[p] * stride, Le32(avi, movi - 4));
        size_t first = movi + 4;
        for (int j = 0; j < counts[p]; j++, picture++) {
            size_t at = first + j * stride;
            ASSERT_EQ("01wb", Tag(avi, at));
            EXPECT_EQ(0, memcmp(&avi[at + 8], &sound[picture * A], A)) << "sound " << picture;
            ASSERT_EQ("00db", Tag(avi, at + 8 + A));
            EXPECT_EQ(0, memcmp(&avi[at + 16 + A], pictures[picture].data(), V)) << "picture " << picture;
        }
        // The super index entries point at the part's standard indexes.
        const char *ids[2] = {"00db", "01wb"};
        const char *chunks[2] = {"ix00", "ix01"};
        size_t superAt[2] = {212, 2362};
        for (int s = 0; s < 2; s++) {
            if (p == 0) {
                EXPECT_EQ("indx", Tag(avi, superAt[s]));
                // With its 8-byte chunk header the super index fills 2,048 bytes: 32 before the
                // entries, then room for 126 entries of 16 bytes.
                EXPECT_EQ(2040u, Le32(avi, superAt[s] + 4));
                EXPECT_EQ(4, Le16(avi, superAt[s] + 8));
                // Index type 0 marks an index of indexes; the standard indexes checked below carry
                // 1, an index of chunks.
                EXPECT_EQ(0, avi[superAt[s] + 11]);
                EXPECT_EQ(3u, Le32(avi, superAt[s] + 12));
                EXPECT_EQ(ids[s], Tag(avi, superAt[s] + 16));
            }
            // The super indexes lie in the first part's headers and gain one entry a part: an
            // 8-byte file offset, a size and a duration. Part 1 of the video stream is at 212 + 32
            // + 16 = 260.
            size_t entry = superAt[s] + 32 + 16 * p;
            uint64_t ix = Le64(avi, entry);
            ASSERT_LT(ix + 32, avi.size());
            // This size includes the index chunk's own 8-byte header, while the chunk's size field
            // below does not: 56 against 48 for three frames.
            EXPECT_EQ(32u + 8 * counts[p], Le32(avi, entry + 8));
            EXPECT_EQ((uint32_t)counts[p], Le32(avi, entry + 12));
            EXPECT_EQ(chunks[s], Tag(avi, ix));
            EXPECT_EQ(24u + 8 * counts[p], Le32(avi, ix + 4));
            EXPECT_EQ(2, Le16(avi, ix + 8));
            EXPECT_EQ(1, avi[ix + 11]);
            EXPECT_EQ((uint32_t)counts[p], Le32(avi, ix + 12));
            EXPECT_EQ(ids[s], Tag(avi, ix + 16));
            uint64_t base = Le64(avi, ix + 20);
            EXPECT_EQ(ids[s], Tag(avi, base));
            for (int j = 0; j < counts[p]; j++) {
                uint32_t off = Le32(avi, ix + 32 + 8 * j), size = Le32(avi, ix + 36 + 8 * j);
                EXPECT_EQ(s == 0 ? V : A, size);
                // Entry offsets count from the index's base and point at the chunk's data, so its
                // tag lies 8 bytes before and its size 4 bytes before.
                EXPECT_EQ(ids[s], Tag(avi, base + off - 8));
                EXPECT_EQ(size, Le32(avi, base + off - 4));
            }
        }
        size_t after = first + counts[p] * stride + 2 * (32 + 8 * counts[p]);
        if (p == 0) {
            EXPECT_EQ("idx1", Tag(avi, after));
            EXPECT_EQ(32u * counts[0], Le32(avi, after + 4));
            // The old index covers the first part only. This reads the offset in the second entry
            // of its third frame, which counts from the "movi" tag and points at the chunk's
            // header, not at its data.
            EXPECT_EQ("00db", Tag(avi, 6140 + Le32(avi, after + 8 + 32 * 2 + 24)));
            after += 8 + 32 * counts[0];
        }
        EXPECT_EQ(after - riff - 8, Le32(avi, riff + 4)) << "RIFF size of part " << p;
        riff = after;
    }
    EXPECT_EQ(avi.size(), riff);
    // Super index entries past the three parts in use must be zero.
    for (size_t at = 212 + 32 + 16 * 3; at < 212 + 2048; at++) ASSERT_EQ(0, avi[at]) << at;
}

TEST_F(AviWriterTest, OpenDmlRefusesMoreThan120Parts)
{
    // A frame is larger than this limit, yet a part still takes one, so the number of frames is
    // the number of parts.
    SetCaptureAviPartLimit(1);
    EXPECT_EQ(-1, WriteCaptureAviOpenDml(Base.c_str(), 2, 2, 121, 60));
    EXPECT_FALSE(FileExists(Base + ".avi"));
    EXPECT_EQ(0, WriteCaptureAviOpenDml(Base.c_str(), 2, 2, 120, 60));
}

}   // namespace

// ------------------------------------------------------------------ read back by Windows

#include <vfw.h>

namespace {

// Windows' own AVI reader (avifil32, loaded at run time) opens the plain and the OpenDML movie
// and finds in each its two streams, the frame count and the sound length in sample frames.
TEST_F(AviWriterTest, WindowsAviReaderSeesBothStreams)
{
    // The functions are looked up at run time, so the test program needs no import library for
    // them and can skip the test where the DLL is absent.
    HMODULE avifil = LoadLibraryA("avifil32.dll");
    if (!avifil) GTEST_SKIP() << "avifil32 is not available";
    auto init = (void(WINAPI *)())GetProcAddress(avifil, "AVIFileInit");
    auto exitFn = (void(WINAPI *)())GetProcAddress(avifil, "AVIFileExit");
    auto open = (HRESULT(WINAPI *)(PAVIFILE *, LPCSTR, UINT, LPCLSID))GetProcAddress(avifil, "AVIFileOpenA");
    auto info = (HRESULT(WINAPI *)(PAVIFILE, AVIFILEINFOA *, LONG))GetProcAddress(avifil, "AVIFileInfoA");
    auto getStream = (HRESULT(WINAPI *)(PAVIFILE, PAVISTREAM *, DWORD, LONG))GetProcAddress(avifil, "AVIFileGetStream");
    auto streamLength = (LONG(WINAPI *)(PAVISTREAM))GetProcAddress(avifil, "AVIStreamLength");
    auto releaseStream = (ULONG(WINAPI *)(PAVISTREAM))GetProcAddress(avifil, "AVIStreamRelease");
    auto releaseFile = (ULONG(WINAPI *)(PAVIFILE))GetProcAddress(avifil, "AVIFileRelease");
    ASSERT_TRUE(init && exitFn && open && info && getStream && streamLength && releaseStream && releaseFile);

    MakeSound(2940 * 7);
    for (int k = 0; k < 7; k++) MakePicture(k, 2, 2);
    init();
    // The plain movie of 4 frames, then an OpenDML movie of 7 frames in three parts.
    for (int frames : {4, 7}) {
        if (frames == 4) ASSERT_EQ(0, WriteCaptureAvi(Base.c_str(), 2, 2, frames, 60));
        // Exactly three frames of sound and pixels, with no byte to spare, so a part filled to the
        // limit is covered too.
        SetCaptureAviPartLimit(3 * (2940 + 16));
        if (frames == 7) ASSERT_EQ(0, WriteCaptureAviOpenDml(Base.c_str(), 2, 2, frames, 60));
        PAVIFILE file = nullptr;
        ASSERT_EQ(S_OK, open(&file, (Base + ".avi").c_str(), OF_READ, nullptr));
        AVIFILEINFOA fi = {};
        ASSERT_EQ(S_OK, info(file, &fi, sizeof(fi)));
        EXPECT_EQ(2u, fi.dwStreams);
        EXPECT_EQ((DWORD)frames, fi.dwLength);
        EXPECT_EQ(2u, fi.dwWidth);
        PAVISTREAM video = nullptr, audio = nullptr;
        ASSERT_EQ(S_OK, getStream(file, &video, streamtypeVIDEO, 0));
        ASSERT_EQ(S_OK, getStream(file, &audio, streamtypeAUDIO, 0));
        EXPECT_EQ(frames, streamLength(video)) << frames;
        // 735 sample frames a picture at 60 pictures a second: 2,940 for the plain movie and 5,145
        // for the split one, which the reader reaches only by following the later parts.
        EXPECT_EQ(frames * 735, streamLength(audio)) << frames;
        releaseStream(video);
        releaseStream(audio);
        // The file is let go before the next round writes a movie under the same name.
        releaseFile(file);
    }
    exitFn();
    FreeLibrary(avifil);
}

}   // namespace
