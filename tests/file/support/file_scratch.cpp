/*
 * Names files after the running test, writes, reads back and deletes them, and makes repeatable
 * byte patterns to fill them. Reading a file that cannot be opened gives an empty vector, just as
 * an empty file does, while a failed open for writing fails the test. Callers must delete what
 * they wrote, as nothing here keeps track of it.
 */
#include "support/file_scratch.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>

std::string ScratchName(const char *prefix, const char *ext)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix;
    if (info) {
        name += "_";
        name += info->test_suite_name();
        name += "_";
        name += info->name();
    }
    for (char &c : name)
        if (c == '/' || c == '\\') c = '_';
    return name + "." + ext;
}

void WriteScratchFile(const std::string &name, const void *data, size_t size)
{
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

void WriteScratchFile(const std::string &name, const std::string &bytes)
{
    WriteScratchFile(name, bytes.data(), bytes.size());
}

std::vector<unsigned char> ReadScratchFile(const std::string &name)
{
    std::vector<unsigned char> out;
    FILE *f = fopen(name.c_str(), "rb");
    if (!f) return out;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

void RemoveScratchFile(const std::string &name) { DeleteFileA(name.c_str()); }

std::vector<unsigned char> PatternBytes(size_t size, unsigned int seed)
{
    std::vector<unsigned char> out(size);
    // Adding 1 keeps seed 0 from giving a zero state, which the shifts and xors below would never
    // leave.
    unsigned int x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (unsigned char)(x >> 8);
    }
    return out;
}
