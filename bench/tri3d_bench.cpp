// Memory-image 3-D triangles: 1,000 textured 32 x 32 triangles a frame with the Z test on an
// 800 x 600 target at 16 and 32 bits, in megapixels per second; and the per-pixel perspective
// divide and texel address alone, over as many pixels, to show its share.
#include <benchmark/benchmark.h>
#include "bench_support.h"
#include "memimg/blend_state.h"
#include "memimg/tri3d.h"
#include <string.h>

namespace {

typedef BenchNoiseImage Image;

const int TrianglesPerFrame = 1000;
const double PixelsPerTriangle = 32.0 * 32.0 / 2;

// Frame of 1,000 triangles: half squares of 32 pixels spread over the target, tilted in depth.
void BuildFrame(TexturedVertex *v)
{
    for (int i = 0; i < TrianglesPerFrame; i++) {
        float x = (float)((i * 37) % 760) + 0.3f, y = (float)((i * 53) % 560) + 0.7f;
        float z = 0.1f + 0.8f * (float)(i % 100) / 100.0f;
        unsigned c = 0xFF000000u | ((unsigned)i * 0x3A5F7u & 0xFFFFFF);
        v[3 * i + 0] = {x, y, z, 1.0f / (1 + z), c, 0.0f, 0.0f};
        v[3 * i + 1] = {x + 32, y, z + 0.05f, 1.0f / (1.05f + z), c, 1.0f, 0.0f};
        v[3 * i + 2] = {x, y + 32, z + 0.05f, 1.0f / (1.05f + z), c, 0.0f, 1.0f};
    }
}

void BM_Tri3dFrame(benchmark::State &state)
{
    int bits = (int)state.range(0), mode = (int)state.range(1);
    int kind = bits == 16 ? MEMIMG_KIND_16 : MEMIMG_KIND_32;
    BuildBlendTables();
    SoftDrawState saved = MemImgDrawState;
    MemImgDrawState.ClipRect[0] = MemImgDrawState.ClipRect[1] = 0;
    MemImgDrawState.ClipRect[2] = 800, MemImgDrawState.ClipRect[3] = 600;
    MemImgDrawState.TintColor = 0xFFFFFF;
    MemImgDrawState.BlendKind = mode == 2 ? BLEND_KIND_ALPHA : BLEND_KIND_NONE;
    MemImgDrawState.BlendLevel = 255;
    Image target(800, 600, kind), texture(64, 64, kind), zBuffer(800, 600, MEMIMG_KIND_MONO16);
    static TexturedVertex frame[3 * TrianglesPerFrame];
    BuildFrame(frame);
    for (auto _ : state) {
        memset(zBuffer.M.Pixels, 0xFF, (size_t)zBuffer.M.Pitch * 600);
        for (int i = 0; i < TrianglesPerFrame; i++)
            RasterTriangle3DMemImg(&target.M, &zBuffer.M, &texture.M, frame + 3 * i, 0, NULL, 1, 1, mode == 2, 0);
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel"] =
        benchmark::Counter(TrianglesPerFrame * PixelsPerTriangle * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    MemImgDrawState = saved;
}
BENCHMARK(BM_Tri3dFrame)
    ->ArgNames({"bits", "mode"})
    ->Args({16, 1})
    ->Args({32, 1})
    ->Args({16, 2})
    ->Args({32, 2})
    ->Unit(benchmark::kMillisecond);

// The perspective divide and the texel address of a frame's pixels, nothing else.
void BM_Tri3dPerspectiveDivide(benchmark::State &state)
{
    const int pixels = (int)(TrianglesPerFrame * PixelsPerTriangle);
    for (auto _ : state) {
        unsigned sum = 0, oneOverW = 0x10000000u, uOverW = 0x100000u, vOverW = 0x80000u;
        for (int i = 0; i < pixels; i++) {
            if (uOverW < oneOverW && vOverW < oneOverW) {
                const double q = (1.0 + 1.0 / 281474976710656.0) / (double)(int)oneOverW;
                sum += (unsigned)(int)((double)(int)uOverW * 64.0 * q);
                sum += (unsigned)(int)((double)(int)vOverW * 64.0 * q);
            }
            oneOverW += 37, uOverW += 1021, vOverW += 517;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["Mpixel"] = benchmark::Counter(pixels * (double)state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tri3dPerspectiveDivide)->Unit(benchmark::kMillisecond);

}  // namespace
