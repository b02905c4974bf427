// Screen saving: rows of screen pixels written as an uncompressed bottom-up BMP file. Callers
// hold the engine lock.
#pragma once
#include <windows.h>

struct ImageColorFormat;

// Bytes of one BMP row of width pixels at bitCount bits, padded to a multiple of 4.
int BmpRowBytes(int width, int bitCount);

// Writes width x height pixels starting at topRow (rows pitch bytes apart, top first) in format
// to fileName. A 16- or 32-bit source gives a 24-bit file; an 8-bit one an 8-bit file with the
// 256 palette entries (red, green, blue of each; null: black). Other depths give -1. The file
// is written under a temporary name and takes the place of an existing one only once complete;
// 0, or -1 (logged) when memory, the creation or a write fails.
int WriteScreenBmpFile(const char *fileName, const unsigned char *topRow, int pitch, int width, int height,
                       const ImageColorFormat *format, const PALETTEENTRY *palette);
