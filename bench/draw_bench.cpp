// Graph drawing through the front end on memory-image screens: an 800 x 600 16-bit frame of 2,000
// keyed 32 x 32 sprites (500 of them at alpha 128, 200 additive) in Mpixel/s, the front end's
// overhead on a clipped-out PutGraph beside a bare memory-image copy that draws nothing, and
// ovals of radii in the hundreds of millions whose centre lies far off the screen.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "../tests/support/engine_internal.h"
#include "core/log.h"
#include "core/window_state.h"
#include "ddraw/draw2d.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/surface_2d.h"

namespace {

// The engine on 800 x 600 x 16 memory-image screens, started once for the whole run.
struct EngineOnMemImgScreens {
    bool Ready = false;
    int Sprite = -1;
    EngineOnMemImgScreens()
    {
        EnableLogFile(0);
        SetScreenMode(800, 600, 16, 60);
        ChangeWindowMode(1);
        SetUseMemImgScreen(1);
        if (InitializeEngine() != 0) return;
        GraphImage image;
        memset(&image, 0, sizeof(image));
        SetXrgb8888ColorFormat(&image.ColorFormat);
        std::vector<uint32_t> pixels(32 * 32);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                int dx = x - 16, dy = y - 16;
                // A disc on a key-coloured (black) ground.
                pixels[y * 32 + x] = dx * dx + dy * dy < 15 * 15 ? 0x00C08040u + (uint32_t)(x * 4) : 0;
            }
        image.Width = image.Height = 32;
        image.Pitch = 32 * 4;
        image.Pixels = pixels.data();
        ApiLockScope lock;
        SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
        Sprite = MakeGraphFromImageUnlocked(&image, NULL, 0, 0, 0);
        Ready = Sprite != -1 && IsMemImgScreenActiveUnlocked();
    }
};

EngineOnMemImgScreens &Engine()
{
    static EngineOnMemImgScreens engine;
    return engine;
}

void BM_SpriteFrame(benchmark::State &state)
{
    EngineOnMemImgScreens &e = Engine();
    if (!e.Ready) {
        state.SkipWithError("the engine did not start on memory-image screens");
        return;
    }
    int xs[2000], ys[2000];
    unsigned seed = 12345;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1103515245u + 12345u;
        xs[i] = (int)((seed >> 8) % (800 - 32));
        seed = seed * 1103515245u + 12345u;
        ys[i] = (int)((seed >> 8) % (600 - 32));
    }
    for (auto _ : state) {
        for (int i = 0; i < 2000; i++) {
            if (i == 1300) SetBlendMode(BLEND_KIND_ALPHA, 128);
            if (i == 1800) SetBlendMode(BLEND_KIND_ADD, 255);
            PutGraph(xs[i], ys[i], e.Sprite, 1);
        }
        SetBlendMode(BLEND_KIND_NONE, 255);
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(2000.0 * 32 * 32 * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpriteFrame)->Unit(benchmark::kMillisecond);

// 1,000,000 PutGraph calls whose graph lies wholly outside the clip.
void BM_ClippedOutPutGraph(benchmark::State &state)
{
    EngineOnMemImgScreens &e = Engine();
    if (!e.Ready) {
        state.SkipWithError("the engine did not start on memory-image screens");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < 1000000; i++) benchmark::DoNotOptimize(PutGraph(-100, -100, e.Sprite, 1));
    state.counters["calls/s"] = benchmark::Counter(1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClippedOutPutGraph)->Unit(benchmark::kMillisecond);

// The same 1,000,000 copies straight onto the back screen's memory image.
void BM_ClippedOutBareCopy(benchmark::State &state)
{
    EngineOnMemImgScreens &e = Engine();
    if (!e.Ready) {
        state.SkipWithError("the engine did not start on memory-image screens");
        return;
    }
    ApiLockScope lock;
    MEMIMG *dest = SoftDrawDestMemImg();
    GraphRecord *g = FindGraphRecordUnlocked(e.Sprite);
    MEMIMG view;
    MEMIMG *src = Surface2DRecordMemImg(FindSurface2D(g->SurfaceData[0]), &view);
    for (auto _ : state)
        for (int i = 0; i < 1000000; i++) PasteMemImg(dest, src, -100, -100, 1, NULL);
    state.counters["calls/s"] = benchmark::Counter(1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClippedOutBareCopy)->Unit(benchmark::kMillisecond);

// Ovals centred hundreds of millions of pixels off the screen whose rim crosses it, outline and
// filled, tall and wide: each costs the rows it shows, not the rows between its centre and the
// screen.
void BM_FarCentredHugeOval(benchmark::State &state)
{
    EngineOnMemImgScreens &e = Engine();
    if (!e.Ready) {
        state.SkipWithError("the engine did not start on memory-image screens");
        return;
    }
    bool wide = state.range(0) != 0;
    int fill = (int)state.range(1);
    int rx = wide ? 900000000 : 250000000, ry = wide ? 200000000 : 300000000;
    // The rim's point at 60 degrees (wide) or 80 degrees (tall) below the centre lies on the screen.
    int cx = wide ? 400 - 450000000 : 400 - 43412044, cy = wide ? 300 - 173205081 : 300 - 295442326;
    for (auto _ : state) benchmark::DoNotOptimize(PutOval(cx, cy, rx, ry, 0xFFFF, fill));
    state.counters["ovals/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FarCentredHugeOval)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"wide", "fill"})->Unit(benchmark::kMillisecond);

}  // namespace
