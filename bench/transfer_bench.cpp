// TransferPixels on an 800 x 600 screen-sized rectangle, next to a plain memcpy of the same
// source bytes, in Mpixel/s.
#include <benchmark/benchmark.h>
#include "image/color_format.h"
#include <string.h>
#include <vector>

namespace {
// Times each pixel conversion over one full frame and reports pixels rather than bytes, so runs
// with 2-byte and 4-byte pixels compare directly. Format builds the layouts, RunTransfer owns the
// buffers and the timed loop, and SetRate turns the iteration count into the rate the memcpy
// baseline also uses.
const int Width = 800, Height = 600;

ImageColorFormat Format(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    ImageColorFormat f;
    // Cleared first so that a field MakeColorFormat does not set reads as zero rather than stack
    // garbage.
    memset(&f, 0, sizeof(f));
    MakeColorFormat(&f, bits, r, g, b, a);
    return f;
}

void SetRate(benchmark::State &state)
{
    // One iteration counts as 800 * 600 / 1e6 = 0.48 Mpixel; kIsRate divides the total by the
    // elapsed time.
    state.counters["Mpixel"] =
        benchmark::Counter((double)state.iterations() * Width * Height / 1e6, benchmark::Counter::kIsRate);
}

void RunTransfer(benchmark::State &state, const ImageColorFormat &dest, const ImageColorFormat &src, int keyToAlpha)
{
    // Rows are packed without padding: 1600 bytes at 2 bytes per pixel, 3200 at 4.
    const int srcPitch = Width * src.PixelByte, destPitch = Width * dest.PixelByte;
    std::vector<uint8_t> s((size_t)srcPitch * Height), d((size_t)destPitch * Height);
    // 131 is odd, so each run of 256 bytes holds every byte value once: 7, 138, 13 and so on.
    for (size_t i = 0; i < s.size(); i++) s[i] = (uint8_t)(i * 131 + 7);
    RECT r = {0, 0, Width, Height};
    for (auto _ : state) {
        TransferPixels(d.data(), destPitch, &dest, s.data(), srcPitch, &src, nullptr, 0, nullptr, 0, 0, &r, 0,
                       keyToAlpha, 0xFF00FF, 0, 0, 0, 0);
        // Keeps the compiler from dropping writes that nothing reads.
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

void BM_TransferXrgb8888ToRgb565(benchmark::State &state)
{
    RunTransfer(state, Format(16, 0xF800, 0x7E0, 0x1F, 0), Format(32, 0xFF0000, 0xFF00, 0xFF, 0), 0);
}

void BM_TransferRgb565ToXrgb8888(benchmark::State &state)
{
    RunTransfer(state, Format(32, 0xFF0000, 0xFF00, 0xFF, 0), Format(16, 0xF800, 0x7E0, 0x1F, 0), 0);
}

void BM_TransferArgb8888KeyedToArgb8888(benchmark::State &state)
{
    const ImageColorFormat argb = Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    RunTransfer(state, argb, argb, 1);
}

// The same bytes as the transfer's source: 2 or 4 bytes per pixel.
void BM_MemcpyScreen(benchmark::State &state)
{
    const size_t bytes = (size_t)Width * Height * (size_t)state.range(0);
    std::vector<uint8_t> s(bytes, 0x5A), d(bytes);
    for (auto _ : state) {
        memcpy(d.data(), s.data(), bytes);
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
    }
    SetRate(state);
}
}

BENCHMARK(BM_TransferXrgb8888ToRgb565);
BENCHMARK(BM_TransferRgb565ToXrgb8888);
BENCHMARK(BM_TransferArgb8888KeyedToArgb8888);
// Compare 2 with the RGB565 source and 4 with the 32-bit sources.
BENCHMARK(BM_MemcpyScreen)->Arg(2)->Arg(4);
