// 10,000 sprites of one texture a frame through the Direct3D back end's graph draw, against a
// bare Direct3D 7 loop drawing the same vertices on the same device (Wine's HAL device on a
// 16-bit off-screen surface). Reports wall time per sprite and DrawPrimitive calls per frame, and
// the engine's speed as a fraction of the bare loop's from frames of both in turn.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <ddraw.h>
#include <string.h>

#include <chrono>

#include "core/log.h"
#include "d3d/d3d_services.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_device.h"
#include "graphics/image_surface.h"

namespace {

const int Sprites = 10000;

struct D3DBench {
    IDirectDraw7 *DirectDraw = nullptr;
    IDirectDrawSurface7 *Target = nullptr;
    GraphRecord *Graph = nullptr;
    bool Ready = false;
    D3DBench()
    {
        DDSURFACEDESC2 mode;
        DirectDraw = StartBenchGraphSystem(&mode);
        if (!DirectDraw) return;
        DDSURFACEDESC2 desc;
        memset(&desc, 0, sizeof(desc));
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = 640;
        desc.dwHeight = 480;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        if (DirectDraw->CreateSurface(&desc, &Target, NULL) != DD_OK) return;
        if (StartD3DGraphicsOn(DirectDraw, nullptr, Target, (int)mode.ddpfPixelFormat.dwRGBBitCount, 640, 1) < 0) return;
        CurrentD3DSlotRecord()->CurrentTarget = Target;
        D3DState.DrawToFront = 0;
        int *clip = DrawStateBlock.Soft.ClipRect;
        clip[0] = clip[1] = 0, clip[2] = 640, clip[3] = 480;
        for (int i = 0; i < 4; i++) DrawStateBlock.DrawClipRectF[i] = (float)clip[i];
        SetD3DViewportToRect(clip);
        RefreshD3DDiffuseColor();
        if (AllocGraphRecord(16, 16, 1, &Graph, 0, 0) < 0 || !Graph) return;
        Graph->Flags.TextureFlag = 1;
        Graph->Flags.ColorBitDepth = 16;
        Ready = DivideGraphIntoTiles(Graph) == 0;
    }
    ~D3DBench()
    {
        if (D3DState.Object) EndD3DGraphics();
        EndGraphSystem();
        ClearGraphicsState();
        ClearD3DState();
        SetImageSurfaceDirectDrawForTest(nullptr);
        if (Target) Target->Release();
        if (DirectDraw) DirectDraw->Release();
        EnableLogFile(1);
    }
};

// Stands in for the present: reading the target makes the driver finish the frame's work.
void FinishFrame(IDirectDrawSurface7 *target)
{
    DDSURFACEDESC2 d;
    memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    if (target->Lock(NULL, &d, DDLOCK_WAIT | DDLOCK_READONLY, NULL) == DD_OK) target->Unlock(NULL);
}


// One frame of the sprites through the graph draw.
void EngineFrame(D3DBench &b)
{
    for (int i = 0; i < Sprites; i++) G_D3D_RenderGraphAt((float)(i * 7 % 620), (float)(i * 13 % 460), b.Graph->Handle, 0, 1);
    EndCurrentD3DScene();
}

// The same vertices written by hand into one array and drawn in the same batch sizes; returns
// the draw calls made.
int BareFrame()
{
    IDirect3DDevice7 *dev = GetD3DDeviceUnlocked();
    static TexturedVertex v[D3D_TEXTURED_CAPACITY];
    int calls = 0;
    dev->BeginScene();
    int n = 0;
    for (int i = 0; i < Sprites; i++) {
        float x = (float)(i * 7 % 620) - 0.5f, y = (float)(i * 13 % 460) - 0.5f;
        const float q[6][4] = {{x, y, 0, 0},           {x + 16, y, 0.5f, 0},       {x, y + 16, 0, 0.5f},
                               {x + 16, y + 16, 0.5f, 0.5f}, {x, y + 16, 0, 0.5f}, {x + 16, y, 0.5f, 0}};
        for (int k = 0; k < 6; k++) v[n + k] = {q[k][0], q[k][1], 0.0f, 1.0f, 0xFFFFFFFF, q[k][2], q[k][3]};
        n += 6;
        if (n + 6 > D3D_TEXTURED_CAPACITY) {
            dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, v, (DWORD)n, 0);
            calls++;
            n = 0;
        }
    }
    if (n) dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, v, (DWORD)n, 0), calls++;
    dev->EndScene();
    return calls;
}

// The bench, made on first use; one frame of each kind is drawn then, untimed, so that the
// driver's first-use work (its shaders are built at the first draw) falls outside every figure.
D3DBench &Bench()
{
    static D3DBench bench;
    static bool warm = false;
    if (bench.Ready && !warm) {
        warm = true;
        EngineFrame(bench);
        FinishFrame(bench.Target);
        BareFrame();
        FinishFrame(bench.Target);
    }
    return bench;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The per-sprite counter: wall time, since under Wine the process CPU clock that the default
// time uses does not follow this process's work.
benchmark::Counter PerSprite(benchmark::State &state)
{
    return benchmark::Counter((double)Sprites * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_D3DGraphDrawSprites(benchmark::State &state)
{
    D3DBench &b = Bench();
    if (!b.Ready) return state.SkipWithError("no Direct3D device");
    for (auto _ : state) {
        EngineFrame(b);
        state.PauseTiming();
        FinishFrame(b.Target);
        state.ResumeTiming();
    }
    state.counters["ns_per_sprite"] = PerSprite(state);
    state.counters["draw_calls_per_frame"] = (Sprites * 6 + D3D_TEXTURED_CAPACITY - 1) / D3D_TEXTURED_CAPACITY;
}
BENCHMARK(BM_D3DGraphDrawSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_D3DBareSprites(benchmark::State &state)
{
    D3DBench &b = Bench();
    if (!b.Ready) return state.SkipWithError("no Direct3D device");
    int calls = 0;
    for (auto _ : state) {
        calls = BareFrame();
        state.PauseTiming();
        FinishFrame(b.Target);
        state.ResumeTiming();
    }
    state.counters["ns_per_sprite"] = PerSprite(state);
    state.counters["draw_calls_per_frame"] = calls;
}
BENCHMARK(BM_D3DBareSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

// Engine and bare frames in turn, each timed alone after the device finished the frame before,
// so that a change of machine load hits both alike. engine_speed_vs_bare is the bare loop's time
// over the engine's (1 = no cost beyond the bare loop's).
void BM_D3DSpriteSpeedVsBare(benchmark::State &state)
{
    D3DBench &b = Bench();
    if (!b.Ready) return state.SkipWithError("no Direct3D device");
    double engine = 0, bare = 0;
    for (auto _ : state) {
        FinishFrame(b.Target);
        auto t0 = std::chrono::steady_clock::now();
        EngineFrame(b);
        auto t1 = std::chrono::steady_clock::now();
        FinishFrame(b.Target);
        auto t2 = std::chrono::steady_clock::now();
        BareFrame();
        auto t3 = std::chrono::steady_clock::now();
        engine += Seconds(t0, t1);
        bare += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t0, t1) + Seconds(t2, t3));
    }
    double sprites = (double)state.iterations() * Sprites;
    state.counters["engine_speed_vs_bare"] = engine > 0 ? bare / engine : 0;
    state.counters["engine_ns_per_sprite"] = engine * 1e9 / sprites;
    state.counters["bare_ns_per_sprite"] = bare * 1e9 / sprites;
}
BENCHMARK(BM_D3DSpriteSpeedVsBare)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
