// Shared helpers of the capture tests: a scratch folder, whole-file reads and little-endian fields.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>

typedef std::vector<unsigned char> Bytes;

// A fresh folder under the temporary folder, removed with its files at the end of the scope.
struct ScratchFolder {
    std::string Path;
    explicit ScratchFolder(const char *tag)
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof(temp), temp);
        static int serial = 0;
        Path = std::string(temp) + "cap_" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(serial++);
        CreateDirectoryA(Path.c_str(), nullptr);
    }
    ~ScratchFolder() { RemoveTree(Path); }
    // Removes a folder with its files and the files of its folders.
    static void RemoveTree(const std::string &Path)
    {
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((Path + "\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = found.cFileName;
                if (n != "." && n != "..") {
                    std::string full = Path + "\\" + n;
                    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
                    else DeleteFileA(full.c_str());
                }
            } while (FindNextFileA(h, &found));
            FindClose(h);
        }
        RemoveDirectoryA(Path.c_str());
    }
    std::string operator/(const std::string &name) const { return Path + "\\" + name; }
};

inline bool FileExists(const std::string &name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline Bytes ReadWholeFile(const std::string &name)
{
    Bytes data;
    FILE *f = fopen(name.c_str(), "rb");
    if (!f) return data;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}

inline bool WriteWholeFile(const std::string &name, const Bytes &data)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (!f) return false;
    size_t n = data.empty() ? 0 : fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return n == data.size();
}

inline uint32_t Le32(const Bytes &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
inline uint16_t Le16(const Bytes &b, size_t at) { return (uint16_t)(b[at] | (b[at + 1] << 8)); }
inline uint64_t Le64(const Bytes &b, size_t at) { return Le32(b, at) | ((uint64_t)Le32(b, at + 4) << 32); }
inline std::string Tag(const Bytes &b, size_t at) { return std::string((const char *)&b[at], 4); }

// Checks the 46-byte header of a capture WAV file of n sample frames (16-bit stereo, 44,100 Hz)
// and that the file holds just those frames.
inline void ExpectCaptureWavHeader(const Bytes &wav, uint32_t n)
{
    ASSERT_EQ(46 + 4 * n, wav.size());
    struct Field {
        size_t at;
        uint32_t value;
        int bytes;
    } fields[] = {{4, 38 + 4 * n, 4}, {16, 18, 4}, {20, 1, 2}, {22, 2, 2}, {24, 44100, 4}, {28, 176400, 4},
                  {32, 4, 2}, {34, 16, 2}, {36, 0, 2}, {42, 4 * n, 4}};
    for (const Field &f : fields) EXPECT_EQ(f.value, f.bytes == 4 ? Le32(wav, f.at) : Le16(wav, f.at)) << "offset " << f.at;
    EXPECT_EQ("RIFF", Tag(wav, 0));
    EXPECT_EQ("WAVE", Tag(wav, 8));
    EXPECT_EQ("fmt ", Tag(wav, 12));
    EXPECT_EQ("data", Tag(wav, 38));
}

// Checks a single-RIFF capture movie field by field: the headers for frames of w x h pictures at
// fps frames a second; frame i's chunks holding sound bytes [i*A, (i+1)*A) and pictures[i] (the
// pixel bytes of picture i); and the "idx1" index, each entry resolving to its chunk.
inline void ExpectCaptureMovie(const Bytes &avi, int w, int h, int frames, int fps, const Bytes &sound,
                               const std::vector<Bytes> &pictures)
{
    const uint32_t A = 176400 / fps, V = (uint32_t)((w * 3 + 3) / 4 * 4 * h), stride = A + V + 16;
    ASSERT_EQ(2048u + frames * stride + 8 + 32 * frames, avi.size());
    EXPECT_EQ("RIFF", Tag(avi, 0));
    EXPECT_EQ(avi.size() - 8, Le32(avi, 4));
    EXPECT_EQ("AVI ", Tag(avi, 8));
    struct Field {
        size_t at;
        uint32_t value;
    } fields[] = {
        {16, 294}, {28, 56}, {32, 1000000u / fps}, {36, 0}, {44, 0x810}, {48, (uint32_t)frames}, {56, 2},
        {64, (uint32_t)w}, {68, (uint32_t)h},
        {92, 116}, {104, 56}, {128, 10000}, {132, fps * 10000u}, {140, (uint32_t)frames}, {144, V},
        {168, 40}, {172, 40}, {176, (uint32_t)w}, {180, (uint32_t)h}, {186, 24}, {188, 0}, {192, V},
        {216, 94}, {228, 56}, {252, 4}, {256, 176400}, {264, frames * (44100u / fps)}, {268, A}, {276, 4},
        {292, 18}, {300, 44100}, {304, 176400}, {318, 1714}, {2040, 4 + frames * stride},
    };
    for (const Field &f : fields) EXPECT_EQ(f.value, Le32(avi, f.at)) << "offset " << f.at;
    EXPECT_EQ("vids", Tag(avi, 108));
    EXPECT_EQ("DIB ", Tag(avi, 112)) << "the video handler";
    EXPECT_EQ("auds", Tag(avi, 232));
    EXPECT_EQ(0u, Le32(avi, 236)) << "the sound handler";
    EXPECT_EQ(w, Le16(avi, 160));
    EXPECT_EQ(h, Le16(avi, 162));
    EXPECT_EQ(1, Le16(avi, 296));
    EXPECT_EQ(2, Le16(avi, 298));
    EXPECT_EQ(4, Le16(avi, 308));
    EXPECT_EQ(16, Le16(avi, 310));
    EXPECT_EQ("JUNK", Tag(avi, 314));
    EXPECT_EQ("movi", Tag(avi, 2044));

    ASSERT_GE(sound.size(), (size_t)frames * A);
    ASSERT_GE(pictures.size(), (size_t)frames);
    for (int i = 0; i < frames; i++) {
        size_t at = 2048 + i * stride;
        EXPECT_EQ("01wb", Tag(avi, at));
        EXPECT_EQ(A, Le32(avi, at + 4));
        EXPECT_EQ(0, memcmp(&avi[at + 8], &sound[i * A], A)) << "sound of frame " << i;
        EXPECT_EQ("00db", Tag(avi, at + 8 + A));
        EXPECT_EQ(V, Le32(avi, at + 12 + A));
        ASSERT_EQ(V, pictures[i].size());
        EXPECT_EQ(0, memcmp(&avi[at + 16 + A], pictures[i].data(), V)) << "picture " << i;
    }
    size_t idx = 2048 + frames * stride;
    EXPECT_EQ("idx1", Tag(avi, idx));
    EXPECT_EQ(32u * frames, Le32(avi, idx + 4));
    for (int i = 0; i < frames; i++) {
        size_t e = idx + 8 + 32 * i;
        EXPECT_EQ("01wb", Tag(avi, e));
        EXPECT_EQ(0x10u, Le32(avi, e + 4));
        EXPECT_EQ(4 + i * stride, Le32(avi, e + 8));
        EXPECT_EQ(A, Le32(avi, e + 12));
        EXPECT_EQ("00db", Tag(avi, e + 16));
        EXPECT_EQ(0x10u, Le32(avi, e + 20));
        EXPECT_EQ(12 + A + i * stride, Le32(avi, e + 24));
        EXPECT_EQ(V, Le32(avi, e + 28));
        // The index offsets count from the "movi" code at 2,044.
        EXPECT_EQ("01wb", Tag(avi, 2044 + Le32(avi, e + 8)));
        EXPECT_EQ("00db", Tag(avi, 2044 + Le32(avi, e + 24)));
    }
}
