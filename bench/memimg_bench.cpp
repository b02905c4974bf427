// Software renderer copies: sprites of 32, 64 and 256 pixels square onto an 800 x 600 target at
// 16 and 32 bits, in megapixels per second, beside a memcpy of the same rows as the bound.
#include <benchmark/benchmark.h>
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include <string.h>
#include <vector>

namespace {

enum { COPY, KEY, SOURCE_ALPHA, LEVEL_ALPHA, ADD, MULTIPLY, STRETCH2, MEMCPY };
const char *const OpNames[] = {"copy", "key", "source_alpha", "level_alpha", "add", "multiply", "stretch_x2", "memcpy"};

struct Image {
    MEMIMG M;
    Image(int w, int h, int kind, int alpha, unsigned key)
    {
        memset(&M, 0, sizeof M);
        InitMemImg(&M, w, h, -1, key, kind, 0, alpha, 1);
        unsigned v = 12345;
        for (int i = 0; i < M.Pitch * h; i++) v = v * 1103515245 + 12345, M.Pixels[i] = (unsigned char)(v >> 16);
    }
    ~Image() { FreeMemImg(&M); }
};

void BM_MemImgCopy(benchmark::State &state)
{
    int bits = (int)state.range(0), size = (int)state.range(1), op = (int)state.range(2);
    int kind = bits == 16 ? 0 : 1;
    BuildBlendTables();
    MemImgMmxFlag = 1;
    SoftDrawState saved = MemImgDrawState;
    MemImgDrawState.ClipRect[0] = MemImgDrawState.ClipRect[1] = 0;
    MemImgDrawState.ClipRect[2] = 800, MemImgDrawState.ClipRect[3] = 600;
    MemImgDrawState.TintColor = 0xFFFFFF;
    MemImgDrawState.BlendKind = op == LEVEL_ALPHA ? 1 : op == ADD ? 2 : op == MULTIPLY ? 4 : 0;
    MemImgDrawState.BlendLevel = op == LEVEL_ALPHA ? 100 : 255;
    Image target(800, 600, kind, 0, 0), sprite(size, size, kind, op == SOURCE_ALPHA, 0);
    if (op == KEY) {
        // A quarter of the pixels are the key, in runs.
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size / 4; x++) {
                unsigned char *p = sprite.M.Pixels + y * sprite.M.Pitch + ((x * 7 + y) % size) * (bits / 8);
                memset(p, 0, bits / 8);
            }
        RefreshMemImgLookups(&sprite.M);
    }
    int span = op == STRETCH2 ? 2 * size : size;
    int across = 800 / span > 0 ? 800 / span : 1, down = 600 / span > 0 ? 600 / span : 1;
    long long pixels = 0;
    for (auto _ : state) {
        for (int ty = 0; ty < down; ty++)
            for (int tx = 0; tx < across; tx++) {
                int x = tx * span, y = ty * span;
                if (op == MEMCPY) {
                    int rows = size < 600 ? size : 600;
                    for (int r = 0; r < rows; r++)
                        memcpy(target.M.Pixels + (y + r) * target.M.Pitch + x * (bits / 8),
                               sprite.M.Pixels + r * sprite.M.Pitch, (size_t)size * (bits / 8));
                } else if (op == STRETCH2) {
                    const int rect[4] = {x, y, x + span, y + span};
                    PasteStretchMemImg(&target.M, &sprite.M, rect, 0, nullptr);
                } else {
                    PasteMemImg(&target.M, &sprite.M, x, y, op == KEY || op == SOURCE_ALPHA, nullptr);
                }
                int w = span < 800 - x ? span : 800 - x, h = span < 600 - y ? span : 600 - y;
                pixels += (long long)w * h;
            }
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
    state.SetLabel(OpNames[op]);
    MemImgDrawState = saved;
}
BENCHMARK(BM_MemImgCopy)->UseRealTime()->ArgNames({"bits", "size", "op"})->ArgsProduct({{16, 32}, {32, 64, 256}, {0, 1, 2, 3, 4, 5, 6, 7}});

}  // namespace
