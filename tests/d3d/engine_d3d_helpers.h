// Helpers of the tests that run Direct3D inside the started engine: a 16 x 16 picture of 4 x 4
// blocks and its check on the draw screen, log line counts, the texture flag of a graph.
#pragma once
#include "support/screen_fixture.h"

#include <stdint.h>
#include <string>

#include "support/engine_internal.h"
#include "graphics/graph_table.h"

static const uint32_t BlockColours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00, 0x00FFFF};

// 4 x 4 blocks of six colours that survive every 16-bit texture format unchanged.
inline uint32_t Blocks(int x, int y) { return BlockColours[(x / 4 + (y / 4) * 2) % 6]; }

inline int CountOf(const std::string &text, const char *line)
{
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
    return n;
}

inline int IsTextureGraph(int graph)
{
    ApiLockScope lock;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    return g ? g->Flags.TextureFlag : -1;
}

// Pixels of a 16 x 16 block of the draw screen at (x, y) that differ from the blocks (the
// unused top byte of a 32-bit screen is not compared).
inline int WrongBlockPixels(int x, int y)
{
    unsigned int mask = GetScreenColorBits() == 32 ? 0xFFFFFFu : 0xFFFFu;
    int wrong = 0;
    for (int dy = 0; dy < 16; dy++)
        for (int dx = 0; dx < 16; dx++) {
            uint32_t c = Blocks(dx, dy);
            unsigned int want = (unsigned int)PackColor((c >> 16) & 255, (c >> 8) & 255, c & 255);
            wrong += ((unsigned int)GetScreenPixel(x + dx, y + dy) & mask) != (want & mask);
        }
    return wrong;
}
