// Shared helpers of the capture tests: a scratch folder, whole-file reads and little-endian fields.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include <windows.h>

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
