// Test helpers for the image loaders: run a loader over bytes held in memory, read files, write
// little-endian fields, and a corruption loop that must never crash.
#pragma once
#include "core/memory.h"
#include "file/memory_stream.h"
#include "image/graph_image.h"
#include "support/heap_account.h"
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A memory stream over the bytes, as the chain would hand it to a loader.
struct MemorySource {
    MemoryStreamRecord *Record;
    StreamSource Source;
    explicit MemorySource(const Bytes &bytes)
    {
        FillStreamOpsTables();
        Record = OpenMemoryStreamUnlocked(bytes.empty() ? (const void *)"" : bytes.data(), (int)bytes.size());
        Source.Ops = MemoryStreamOps;
        Source.Handle = (StreamHandle)Record;
    }
    ~MemorySource()
    {
        if (Record) CloseMemoryStreamUnlocked(Record);
    }
};

// Runs one loader; on acceptance the image owns its pixels (free with FreeGraphImageUnlocked).
inline int LoadWith(ImageLoader loader, const Bytes &bytes, GraphImage *image)
{
    memset(image, 0, sizeof(*image));
    MemorySource m(bytes);
    if (!m.Record) return -2;
    return loader(&m.Source, image);
}

inline Bytes ReadFileBytes(const std::string &path)
{
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) b.insert(b.end(), chunk, chunk + n);
    fclose(f);
    return b;
}

inline void Put16(Bytes &b, size_t at, uint32_t v)
{
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

inline void Put32(Bytes &b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

inline const uint8_t *PixelAt(const GraphImage &image, int x, int y)
{
    return (const uint8_t *)image.Pixels + (size_t)y * image.Pitch + (size_t)x * image.ColorFormat.PixelByte;
}

// Bytes of one pixel as hex, for messages.
inline std::string PixelHex(const GraphImage &image, int x, int y)
{
    std::string s;
    char b[4];
    for (int i = 0; i < image.ColorFormat.PixelByte; i++) {
        snprintf(b, sizeof(b), "%02x", PixelAt(image, x, y)[i]);
        s += b;
    }
    return s;
}

// Deterministic corruption loop: flips, overwrites, truncates and extends copies of the sample
// (fixed seed). The loader must never crash; whatever it accepts must describe a buffer it owns
// (touched end to end here), and everything it allocated must be given back: to the engine's
// tracking after each round, and to the heaps by the operating system's account after them all
// (a block lost each round, or every other round, adds more than a third of the rounds to it).
inline void CorruptionLoop(ImageLoader loader, const Bytes &sample, int rounds, unsigned seed)
{
    unsigned state = seed;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int blocks = QueryTrackedBlockCount();
    long long heapBlocks = HeapBlocksInUse();
    for (int r = 0; r < rounds; r++) {
        Bytes b = sample;
        int edits = 1 + (int)(next() % 8);
        for (int e = 0; e < edits && !b.empty(); e++) {
            size_t at = next() % b.size();
            switch (next() % 6) {
            case 0: b[at] ^= (uint8_t)(1u << (next() % 8)); break;
            case 1: b[at] = (uint8_t)next(); break;
            case 2: b[at] = (next() & 1) ? 0xFF : 0x00; break;
            case 3: b.resize(at); break;
            case 4: b.insert(b.begin() + at, (size_t)(next() % 64), (uint8_t)next()); break;
            default:
                // Header fields are where sizes live: hit the first 64 bytes more often.
                b[next() % (b.size() < 64 ? b.size() : 64)] = (uint8_t)next();
                break;
            }
        }
        GraphImage image;
        if (LoadWith(loader, b, &image) == 0) {
            ASSERT_NE(image.Pixels, nullptr) << "round " << r;
            ASSERT_GT(image.Width, 0) << "round " << r;
            ASSERT_GT(image.Height, 0) << "round " << r;
            ASSERT_GE(image.Pitch, image.Width * image.ColorFormat.PixelByte) << "round " << r;
            // Touch the whole buffer: a short one would fault here or in the checker.
            volatile uint8_t sum = 0;
            const uint8_t *p = (const uint8_t *)image.Pixels;
            size_t size = (size_t)image.Pitch * (image.Height - 1) + (size_t)image.Width * image.ColorFormat.PixelByte;
            for (size_t i = 0; i < size; i += 61) sum = sum + p[i];
            sum = sum + p[size - 1];
            FreeGraphImageUnlocked(&image);
        }
        ASSERT_EQ(QueryTrackedBlockCount(), blocks) << "round " << r << " leaked";
    }
    long long grew = HeapBlocksInUse() - heapBlocks;
    EXPECT_LT(grew, rounds / 3) << "the heaps hold " << grew << " more blocks in use after " << rounds
                                << " rounds that each gave back what they took";
}
