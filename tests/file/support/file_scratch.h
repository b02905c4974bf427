// Helpers of the file tests: scratch files under the current directory, named per test so that
// tests running side by side never share a file.
#pragma once
#include <string>
#include <vector>

// A name unique to the running test: "<prefix>_<suite>_<test>.<ext>".
std::string ScratchName(const char *prefix, const char *ext = "bin");
void WriteScratchFile(const std::string &name, const void *data, size_t size);
void WriteScratchFile(const std::string &name, const std::string &bytes);
std::vector<unsigned char> ReadScratchFile(const std::string &name);
void RemoveScratchFile(const std::string &name);
// Deterministic bytes for content tests.
std::vector<unsigned char> PatternBytes(size_t size, unsigned int seed);
