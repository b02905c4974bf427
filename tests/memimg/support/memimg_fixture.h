// Helpers shared by the memory-image tests: images filled from a seeded generator and the draw
// state set and restored around each test.
#pragma once
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include <gtest/gtest.h>
#include <string.h>
#include <random>
#include <vector>

// A MEMIMG that frees itself.
struct TestImage {
    MEMIMG M;
    TestImage() { memset(&M, 0, sizeof M); }
    TestImage(int w, int h, int kind, int paletted = 0, int alpha = 0, int makeAux = 1, unsigned key = 0)
    {
        memset(&M, 0, sizeof M);
        EXPECT_EQ(InitMemImg(&M, w, h, -1, key, kind, paletted, alpha, makeAux), 0);
    }
    ~TestImage() { FreeMemImg(&M); }
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;
    MEMIMG *operator&() { return &M; }
    size_t Size() const { return (size_t)M.Pitch * M.Height; }
    std::vector<unsigned char> Bytes() const { return std::vector<unsigned char>(M.Pixels, M.Pixels + Size()); }
    void SetBytes(const std::vector<unsigned char> &b) { memcpy(M.Pixels, b.data(), b.size()); }
    unsigned Get(int x, int y) const { return ReadPixelMemImg(&M, x, y); }
    void Set(int x, int y, unsigned v)
    {
        unsigned char *p = M.Pixels + y * M.Pitch + x * MemImgPixelBytes(&M);
        int b = MemImgPixelBytes(&M);
        if (b == 1) *p = (unsigned char)v;
        else if (b == 2) *(unsigned short *)p = (unsigned short)v;
        else *(unsigned *)p = v;
    }
};

// Saves the renderer's draw state and tables before a test and puts them back after it.
class MemImgTest : public ::testing::Test {
protected:
    SoftDrawState Saved;
    int SavedMmx;
    void SetUp() override
    {
        BuildBlendTables();
        Saved = MemImgDrawState;
        SavedMmx = MemImgMmxFlag;
        SetState(0, 255, 0xFFFFFF);
        SetClip(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    }
    void TearDown() override
    {
        MemImgDrawState = Saved;
        MemImgMmxFlag = SavedMmx;
    }
    static void SetState(int kind, int level, unsigned tint)
    {
        MemImgDrawState.BlendKind = kind;
        MemImgDrawState.BlendLevel = level;
        MemImgDrawState.TintColor = tint;
    }
    static void SetClip(int l, int t, int r, int b)
    {
        MemImgDrawState.ClipRect[0] = l, MemImgDrawState.ClipRect[1] = t;
        MemImgDrawState.ClipRect[2] = r, MemImgDrawState.ClipRect[3] = b;
    }
};
