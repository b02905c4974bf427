// An XRGB GraphImage whose last pixel is the last byte before an inaccessible page, so that any
// read past the image faults.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "image/graph_image.h"

// Owns a block of whole pages plus the inaccessible one and sets the pixels flush against it: 16 x
// 16 pixels take 1024 bytes, so with 4096-byte pages they start at offset 3072.
struct ImageAtPageEnd {
    GraphImage Image;
    void *Block = nullptr;

    ImageAtPageEnd(int width, int height, uint32_t colour)
    {
        GraphImage like;
        CreateXrgbGraphImageUnlocked(1, 1, &like);
        // Copied for its colour format; the size, pitch and pixel pointer are replaced below, as
        // that pointer belongs to like.
        Image = like;
        FreeGraphImageUnlocked(&like);
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        size_t bytes = (size_t)width * height * 4, page = si.dwPageSize;
        size_t span = (bytes + page - 1) / page * page;
        Block = VirtualAlloc(NULL, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect((char *)Block + span, page, PAGE_NOACCESS, &old);
        Image.Width = width;
        Image.Height = height;
        Image.Pitch = width * 4;
        Image.Pixels = (char *)Block + span - bytes;
        for (size_t i = 0; i < bytes / 4; i++) ((uint32_t *)Image.Pixels)[i] = colour;
    }
    // Pixels points into Block, so the block is released whole, not through
    // FreeGraphImageUnlocked.
    ~ImageAtPageEnd() { VirtualFree(Block, 0, MEM_RELEASE); }
    ImageAtPageEnd(const ImageAtPageEnd &) = delete;
    ImageAtPageEnd &operator=(const ImageAtPageEnd &) = delete;
};
