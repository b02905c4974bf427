// Test helper: writes small uncompressed BMP and PNG files.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// A bottom-up 24-bit BMP of width x height; pixel(x, y) gives 0x00RRGGBB, y from the top.
bool WriteBmp24(const std::string &path, int width, int height, uint32_t (*pixel)(int x, int y));
// A bottom-up 8-bit BMP with the given palette (0x00RRGGBB entries) and indices, rows top first.
bool WriteBmp8(const std::string &path, int width, int height, const std::vector<uint32_t> &palette,
               const std::vector<uint8_t> &indices);
// A PNG of 8-bit samples, its data in stored (uncompressed) deflate blocks: colour type 2 (RGB), 3
// (palette: 0x00RRGGBB entries) or 6 (RGBA). rows holds each row's filter byte and samples.
bool WriteStoredPng(const std::string &path, int width, int height, int colourType, const std::vector<uint8_t> &rows,
                    const std::vector<uint32_t> &palette = {});
// Writes raw bytes to a file.
bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
// A whole file's bytes (empty when it cannot be read).
std::vector<uint8_t> ReadBytes(const std::string &path);
