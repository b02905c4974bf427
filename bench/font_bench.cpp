// Text drawing from a warm memory glyph cache onto 800 x 600 memory images (16 and 32 bits) in
// glyphs per second, and cache-miss rasterisation of 2,000 kanji through GDI.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <ddraw.h>
#include <string.h>

#include <string>

#include "core/log.h"
#include "ddraw/display_state.h"
#include "font/font.h"
#include "graphics/graphics_device.h"
#include "graphics/image_surface.h"
#include "memimg/memimg.h"

namespace {

// The graph system and the font system on a DirectDraw object of the bench's own.
struct FontSystem {
    IDirectDraw7 *DirectDraw = nullptr;
    bool Ready = false;
    FontSystem()
    {
        DirectDraw = StartBenchGraphSystem();
        if (!DirectDraw) return;
        Ready = InitFontSystemUnlocked() == 0;
    }
    ~FontSystem()
    {
        EndGraphSystem();
        ClearGraphicsState();
        SetImageSurfaceDirectDrawForTest(nullptr);
        if (DirectDraw) DirectDraw->Release();
        EnableLogFile(1);
    }
};

// n different kanji of the first JIS level, from 0x889F on.
std::string Kanji(int n)
{
    std::string text;
    int lead = 0x88, trail = 0x9F;
    for (int i = 0; i < n; ++i) {
        text += (char)lead;
        text += (char)trail;
        if (++trail == 0x7F) ++trail;
        if (trail > 0xFC) trail = 0x40, ++lead;
    }
    return text;
}

void BM_WarmCacheGlyphs(benchmark::State &state)
{
    int depth = (int)state.range(0), type = (int)state.range(1);
    FontSystem system;
    if (!system.Ready) {
        state.SkipWithError("no DirectDraw or font");
        return;
    }
    int font = CreateFontToHandleUnlocked(NULL, 16, -1, type, -1, -1, 0, -1, -1);
    MEMIMG target;
    memset(&target, 0, sizeof(target));
    InitMemImg(&target, 800, 600, -1, 0, depth == 32 ? MEMIMG_KIND_32 : MEMIMG_KIND_16, 0, 0, 0);
    // 32 characters, half kanji, half Latin letters.
    std::string text = Kanji(16) + "The quick brown!";
    RECT clip = {0, 0, 800, 600};
    DrawStringCore(1, 0, 0, 0, 1.0, 1.0, text.c_str(), 0xFFFF, &target, &clip, 1, font, 0, -1, 0, NULL);
    int y = 0;
    for (auto _ : state) {
        DrawStringCore(1, 8, y, 0, 1.0, 1.0, text.c_str(), 0xFFFF, &target, &clip, 1, font, 0, -1, 0, NULL);
        y = (y + 16) % 580;
    }
    state.SetItemsProcessed(state.iterations() * 32);
    state.SetLabel("glyphs/s");
    FreeMemImg(&target);
}
BENCHMARK(BM_WarmCacheGlyphs)->Args({16, 0})->Args({32, 0})->Args({16, 1})->Args({32, 1})->Unit(benchmark::kMicrosecond);

void BM_KanjiCacheMiss(benchmark::State &state)
{
    FontSystem system;
    if (!system.Ready) {
        state.SkipWithError("no DirectDraw or font");
        return;
    }
    SetGlyphCacheCharCountUnlocked(2024);
    int font = CreateFontToHandleUnlocked(NULL, 24, -1, (int)state.range(0), -1, -1, 0, -1, -1);
    std::string text = Kanji(2000);
    for (auto _ : state) {
        ResetTextCache(font);
        // A caching call takes at most 256 glyphs: 200 at a time.
        for (int i = 0; i < 2000; i += 200) CacheStringGlyphs(font, text.c_str() + 2 * i, 400, NULL, NULL);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    state.SetLabel("glyphs/s");
}
BENCHMARK(BM_KanjiCacheMiss)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
