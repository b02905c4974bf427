// Software renderer copies: sprites of 32, 64 and 256 pixels square onto an 800 x 600 target at
// 16 and 32 bits, in megapixels per second, and as a ratio to a memcpy of the same rows at the
// same size and depth (the counter "vs_memcpy", the memcpy measured beside each operation).
//
// The sprites go to pseudo-random places wholly inside the target, the same 1,024 places in turn
// as the native yardstick of bench/key-vs-native draws its sprites at, so that both move the same
// memory in the same order. (Tiling the target instead wrote the same 1.5 MB of a 32-bit target
// over and over in one order, more than a core's second-level cache of 1 MB holds: no row was
// still cached when it came round again, where the yardstick's overlapping places find some, and
// the rate moved from run to run with how much of the cycle the cache happened to keep.)
//
// The sprites look like game sprites: an opaque disc of radius size / 2 - 1 with the key colour
// (or alpha 0) outside it; alpha sprites have a soft edge about 1.5 pixels wide. "key_scattered"
// keeps the older worst case: a quarter of the pixels keyed, scattered in short runs.
#include <benchmark/benchmark.h>
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include <windows.h>
#include <math.h>
#include <string.h>

namespace {

enum { COPY, KEY, KEY_SCATTERED, SOURCE_ALPHA, LEVEL_ALPHA, ADD, ADD_LEVEL, SUBTRACT, SUBTRACT_LEVEL, MULTIPLY,
       STRETCH2, MEMCPY, OP_COUNT };
const char *const OpNames[] = {"copy", "key", "key_scattered", "source_alpha", "level_alpha", "add", "add_100",
                               "subtract", "subtract_100", "multiply", "stretch_x2", "memcpy"};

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

// An opaque disc of random colours with the key (or alpha 0) outside; alpha sprites fade over
// about 1.5 pixels at the rim.
void MakeDiscSprite(MEMIMG *m, int bits, int alpha)
{
    double c = (m->Width - 1) / 2.0, radius = m->Width / 2.0 - 1;
    for (int y = 0; y < m->Height; y++)
        for (int x = 0; x < m->Width; x++) {
            unsigned char *p = m->Pixels + y * m->Pitch + x * MemImgPixelBytes(m);
            double d = sqrt((x - c) * (x - c) + (y - c) * (y - c));
            if (alpha) {
                double a = (radius - d) / 1.5 + 1.0;
                int level = a >= 1 ? 255 : a <= 0 ? 0 : (int)(a * 255);
                unsigned colour = *(unsigned *)p;
                if (bits == 16) *(unsigned *)p = (colour & 0xFFFF) | ((unsigned)level << 16);
                else *(unsigned *)p = (colour & 0xFFFFFF) | ((unsigned)level << 24);
            } else if (d > radius) {
                memset(p, 0, bits / 8);  // the key colour
            } else if (bits == 16 ? *(unsigned short *)p == 0 : *(unsigned *)p == 0) {
                p[0] = 1;
            }
        }
}

// A quarter of the pixels keyed, in scattered short runs.
void MakeScatteredKeySprite(MEMIMG *m, int bits)
{
    int size = m->Width;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size / 4; x++) {
            unsigned char *p = m->Pixels + y * m->Pitch + ((x * 7 + y) % size) * (bits / 8);
            memset(p, 0, bits / 8);
        }
}

double Seconds()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

// The places of a sprite span pixels square: 1,024 pseudo-random top left corners that keep it
// wholly on the 800 x 600 target (a xorshift generator from 12345, x then y for each place).
struct Places {
    int Span, X[1024], Y[1024];
};
const Places &PlacesOf(int span)
{
    static Places places[8];
    static int count;
    for (int i = 0; i < count; i++)
        if (places[i].Span == span) return places[i];
    Places &p = places[count < 8 ? count++ : 7];
    p.Span = span;
    unsigned int state = 12345;
    for (int i = 0; i < 1024; i++) {
        unsigned int v[2];
        for (int k = 0; k < 2; k++) state ^= state << 13, state ^= state >> 17, state ^= state << 5, v[k] = state;
        p.X[i] = (int)(v[0] % (unsigned)(800 - span + 1));
        p.Y[i] = (int)(v[1] % (unsigned)(600 - span + 1));
    }
    return p;
}

// Draws the sprite as many times as it would take to tile the target, at the next places in turn;
// returns the pixels written.
long long DrawOnce(Image &target, Image &sprite, int bits, int size, int op)
{
    int span = op == STRETCH2 ? 2 * size : size;
    int times = (800 / span > 0 ? 800 / span : 1) * (600 / span > 0 ? 600 / span : 1);
    const Places &places = PlacesOf(span);
    static int next;
    long long pixels = 0;
    for (int t = 0; t < times; t++, next = (next + 1) & 1023) {
        int x = places.X[next], y = places.Y[next];
        if (op == MEMCPY) {
            for (int r = 0; r < size; r++)
                memcpy(target.M.Pixels + (y + r) * target.M.Pitch + x * (bits / 8),
                       sprite.M.Pixels + r * sprite.M.Pitch, (size_t)size * (bits / 8));
        } else if (op == STRETCH2) {
            const int rect[4] = {x, y, x + span, y + span};
            PasteStretchMemImg(&target.M, &sprite.M, rect, 0, nullptr);
        } else {
            PasteMemImg(&target.M, &sprite.M, x, y, op == KEY || op == KEY_SCATTERED || op == SOURCE_ALPHA, nullptr);
        }
        pixels += (long long)span * span;
    }
    return pixels;
}

// The memcpy rate of one size and depth, measured (for 0.1 s) right beside each operation, so
// that both see the same load of the machine.
double MemcpyRate(int bits, int size)
{
    int kind = bits == 16 ? 0 : 1;
    Image target(800, 600, kind, 0, 0), sprite(size, size, kind, 0, 0);
    DrawOnce(target, sprite, bits, size, MEMCPY);
    long long pixels = 0;
    double start = Seconds(), now = start;
    while (now - start < 0.1) {
        pixels += DrawOnce(target, sprite, bits, size, MEMCPY);
        benchmark::ClobberMemory();
        now = Seconds();
    }
    return (double)pixels / (now - start);
}

void BM_MemImgCopy(benchmark::State &state)
{
    int bits = (int)state.range(0), size = (int)state.range(1), op = (int)state.range(2);
    int kind = bits == 16 ? 0 : 1;
    double memcpyRate = MemcpyRate(bits, size);
    BuildBlendTables();
    MemImgMmxFlag = 1;
    SoftDrawState saved = MemImgDrawState;
    MemImgDrawState.ClipRect[0] = MemImgDrawState.ClipRect[1] = 0;
    MemImgDrawState.ClipRect[2] = 800, MemImgDrawState.ClipRect[3] = 600;
    MemImgDrawState.TintColor = 0xFFFFFF;
    MemImgDrawState.BlendKind = op == LEVEL_ALPHA                            ? 1
                                : op == ADD || op == ADD_LEVEL              ? 2
                                : op == SUBTRACT || op == SUBTRACT_LEVEL    ? 3
                                : op == MULTIPLY                            ? 4
                                                                            : 0;
    MemImgDrawState.BlendLevel = op == LEVEL_ALPHA || op == ADD_LEVEL || op == SUBTRACT_LEVEL ? 100 : 255;
    Image target(800, 600, kind, 0, 0), sprite(size, size, kind, op == SOURCE_ALPHA, 0);
    if (op == KEY_SCATTERED) MakeScatteredKeySprite(&sprite.M, bits);
    else if (op != MEMCPY) MakeDiscSprite(&sprite.M, bits, op == SOURCE_ALPHA);
    RefreshMemImgLookups(&sprite.M);
    long long pixels = 0;
    double start = Seconds();
    for (auto _ : state) {
        pixels += DrawOnce(target, sprite, bits, size, op);
        benchmark::ClobberMemory();
    }
    double rate = (double)pixels / (Seconds() - start);
    state.counters["Mpixel/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["vs_memcpy"] = rate / memcpyRate;
    state.SetLabel(OpNames[op]);
    MemImgDrawState = saved;
}
BENCHMARK(BM_MemImgCopy)
    ->UseRealTime()
    ->ArgNames({"bits", "size", "op"})
    ->ArgsProduct({{16, 32}, {32, 64, 256}, {COPY, KEY, KEY_SCATTERED, SOURCE_ALPHA, LEVEL_ALPHA, ADD, ADD_LEVEL, SUBTRACT, SUBTRACT_LEVEL, MULTIPLY,
                     STRETCH2, MEMCPY}});

// A 1000 x 600 background graph without a run table (as the game's graphs are) copied keyed onto
// a screen of its size, the per-pixel keyed path: with no key pixel ("keys" 0) and with one
// pixel in eight the key, scattered ("keys" 1). "vs_memcpy" as above.
void BM_MemImgKeyedBackground(benchmark::State &state)
{
    int bits = (int)state.range(0), keys = (int)state.range(1);
    int kind = bits == 16 ? 0 : 1, bytes = bits / 8;
    const int w = 1000, h = 600;
    BuildBlendTables();
    SoftDrawState saved = MemImgDrawState;
    MemImgDrawState.ClipRect[0] = MemImgDrawState.ClipRect[1] = 0;
    MemImgDrawState.ClipRect[2] = w, MemImgDrawState.ClipRect[3] = h;
    MemImgDrawState.TintColor = 0xFFFFFF;
    MemImgDrawState.BlendKind = 0;
    MemImgDrawState.BlendLevel = 255;
    MEMIMG target, graph;
    memset(&target, 0, sizeof target);
    memset(&graph, 0, sizeof graph);
    InitMemImg(&target, w, h, -1, 0, kind, 0, 0, 0);
    InitMemImg(&graph, w, h, -1, 0, kind, 0, 0, 0);
    unsigned v = 777;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = graph.Pixels + y * graph.Pitch + x * bytes;
            v = v * 1103515245 + 12345;
            unsigned c = (v >> 8) | 1;  // never the key 0
            memcpy(p, &c, bytes);
            if (keys && (x * 13 + y * 7) % 64 < 8) memset(p, 0, bytes);
        }
    double memcpyStart = Seconds(), now = memcpyStart;
    long long copied = 0;
    while (now - memcpyStart < 0.1) {
        for (int y = 0; y < h; y++) memcpy(target.Pixels + y * target.Pitch, graph.Pixels + y * graph.Pitch, (size_t)w * bytes);
        benchmark::ClobberMemory();
        copied += (long long)w * h;
        now = Seconds();
    }
    double memcpyRate = (double)copied / (now - memcpyStart);
    long long pixels = 0;
    double start = Seconds();
    for (auto _ : state) {
        PasteMemImg(&target, &graph, 0, 0, 1, nullptr);
        benchmark::ClobberMemory();
        pixels += (long long)w * h;
    }
    state.counters["Mpixel/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["vs_memcpy"] = (double)pixels / (Seconds() - start) / memcpyRate;
    FreeMemImg(&graph);
    FreeMemImg(&target);
    MemImgDrawState = saved;
}
BENCHMARK(BM_MemImgKeyedBackground)->UseRealTime()->ArgNames({"bits", "keys"})->ArgsProduct({{16, 32}, {0, 1}});

}  // namespace
