// Texture mapping of the software renderer: rotated sprites drawn as two affine triangles (the
// turned road) and by inverse mapping, onto an 800 x 600 target at 16 and 32 bits, in megapixels
// per second of sprite area, beside a memcpy of the same pixel count ("vs_memcpy": the share of
// memcpy's pixel rate that the draw reaches).
#include <benchmark/benchmark.h>
#include "bench_support.h"
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include "memimg/texmap.h"
#include <chrono>
#include <string.h>
#include <vector>

namespace {

typedef BenchNoiseImage Image;

// Pixels per second of memcpy moving sprite rows of the same width into an 800 x 600 target, the
// same number of pixels in all.
double MemcpyPixelRate(int bits, int size, long long pixels)
{
    int bytes = bits / 8, rows = size < 600 ? size : 600, width = size < 800 ? size : 800;
    std::vector<unsigned char> from((size_t)size * size * bytes), to((size_t)800 * 600 * bytes);
    long long moved = 0;
    auto start = std::chrono::steady_clock::now();
    for (int x = 0; moved < pixels; x = (x + width) % (800 - width + 1)) {
        for (int r = 0; r < rows; r++)
            memcpy(&to[((size_t)r * 800 + x) * bytes], &from[(size_t)r * size * bytes], (size_t)width * bytes);
        benchmark::DoNotOptimize(to.data());
        moved += (long long)rows * width;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return moved / (seconds > 0 ? seconds : 1e-9);
}

// Sprites of size x size, turned by 30 degrees at the given scale, laid over the target in a grid.
void RunRotated(benchmark::State &state, int turn)
{
    int bits = (int)state.range(0), size = (int)state.range(1);
    float scale = (float)state.range(2) / 10.0f;
    int kind = bits == 16 ? MEMIMG_KIND_16 : MEMIMG_KIND_32;
    BuildBlendTables();
    SoftDrawState saved = MemImgDrawState;
    MemImgDrawState.ClipRect[0] = MemImgDrawState.ClipRect[1] = 0;
    MemImgDrawState.ClipRect[2] = 800, MemImgDrawState.ClipRect[3] = 600;
    MemImgDrawState.BlendKind = BLEND_KIND_NONE;
    MemImgDrawState.BlendLevel = 255;
    MemImgDrawState.TintColor = 0xFFFFFF;
    Image target(800, 600, kind), sprite(size, size, kind);
    int span = (int)(size * scale * 1.4f) + 1;
    int across = 800 / span > 0 ? 800 / span : 1, down = 600 / span > 0 ? 600 / span : 1;
    double area = (double)size * size * scale * scale;
    long long pixels = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int ty = 0; ty < down; ty++)
            for (int tx = 0; tx < across; tx++) {
                PasteRotateMemImg(&target.M, &sprite.M, tx * span + span / 2, ty * span + span / 2, 0.5235988f, scale, 0,
                                  turn, nullptr);
                pixels += (long long)area;
            }
        benchmark::ClobberMemory();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["Mpixel/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
    if (seconds > 0 && pixels > 0) {
        long long probe = pixels < 50000000 ? pixels : 50000000;
        state.counters["vs_memcpy"] = (pixels / seconds) / MemcpyPixelRate(bits, size, probe);
    }
    MemImgDrawState = saved;
    state.SetLabel(turn ? "triangles" : "inverse_mapping");
}

void BM_TexMapTriangles(benchmark::State &state) { RunRotated(state, 1); }
void BM_TexMapRotate(benchmark::State &state) { RunRotated(state, 0); }

BENCHMARK(BM_TexMapTriangles)->UseRealTime()->ArgNames({"bits", "size", "scale_x10"})->ArgsProduct({{16, 32}, {48, 128, 256}, {10}});
BENCHMARK(BM_TexMapRotate)->UseRealTime()->ArgNames({"bits", "size", "scale_x10"})->ArgsProduct({{16, 32}, {256}, {10, 15}});

}  // namespace
