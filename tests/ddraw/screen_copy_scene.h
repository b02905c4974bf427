// The scene the screen-copy tests draw into a drawable graph, and every pixel of a graph read
// back as 0x00RRGGBB.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <stdint.h>
#include <string.h>
#include <vector>

#include "support/engine_internal.h"
#include "d3d/d3d_services.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "image/color_format.h"
#include "image/graph_image.h"

namespace screen_copy {

// The scene drawn into a w x h drawable: red, a green box at the corner, a white box near the far
// corner, a blue column and a grey row across. Every channel is 0, 0x80 or 0xF0, which 5-6-5,
// 4-4-4-4 and 8-8-8 pixels all keep to within 16.
struct ScenePart {
    RECT Rect;
    uint32_t Colour;
};
inline std::vector<ScenePart> WideScene(int w, int h)
{
    return {{{0, 0, w, h}, 0xF00000},
            {{5, 5, 30, 20}, 0x00F000},
            {{w - 20, h - 20, w - 5, h - 5}, 0xF0F0F0},
            {{w * 13 / 16, 0, w * 13 / 16 + 1, h}, 0x0000F0},
            {{0, h * 7 / 8, w, h * 7 / 8 + 1}, 0x808080}};
}
inline uint32_t WideSceneAt(const std::vector<ScenePart> &parts, int x, int y)
{
    uint32_t colour = 0;
    for (const ScenePart &p : parts) {
        POINT at = {x, y};
        if (PtInRect(&p.Rect, at)) colour = p.Colour;
    }
    return colour;
}
inline bool Near16(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > 16 || d < -16) return false;
    }
    return true;
}

// Every pixel of a graph as 0x00RRGGBB, row by row: a 2-D graph through its lock, a texture graph
// tile by tile. Empty when a lock fails.
inline std::vector<uint32_t> GraphRGB(int graph)
{
    ApiLockScope lock;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    std::vector<uint32_t> out;
    if (!g) return out;
    out.assign((size_t)g->Width * g->Height, 0xDEADBEEF);
    auto read = [&](const GraphImage &view, int fromX, int fromY, int toX, int toY, int w, int h) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out[(size_t)(toY + y) * g->Width + toX + x] = ReadGraphImagePixel(&view, fromX + x, fromY + y) & 0xFFFFFF;
    };
    GraphImage view;
    memset(&view, 0, sizeof(view));
    const ImageColorFormat *format = nullptr;
    if (!g->Flags.TextureFlag) {
        if (LockGraphPixelsUnlocked(graph, &view.Pitch, &view.Pixels, &format) < 0) return {};
        view.ColorFormat = *format;
        view.Width = g->Width;
        view.Height = g->Height;
        read(view, 0, 0, 0, 0, g->Width, g->Height);
        UnlockGraphPixelsUnlocked(graph);
        return out;
    }
    for (int i = 0; i < g->SurfaceDataCount; i++) {
        Surface3DRecord *t = FindSurface3DRecord(g->SurfaceData[i]);
        if (!t) return {};
        RECT r = {t->U, t->V, t->U + t->Width, t->V + t->Height};
        if (LockImageSurface(t->ImageSurface, &view.Pitch, &view.Pixels, 0, &r, &format) < 0) return {};
        view.ColorFormat = *format;
        view.Width = t->Width;
        view.Height = t->Height;
        read(view, 0, 0, t->X, t->Y, t->Width, t->Height);
        UnlockImageSurface(t->ImageSurface, &r);
    }
    return out;
}

// Draws the wide scene on the draw screen source (w x h), copies all of it into graph and
// expects the copy's result 0 and every pixel the scene's; releases both graphs.
inline void ExpectSceneCopied(int source, int graph, int w, int h)
{
    ASSERT_EQ(0, SelectDrawScreen(source));
    std::vector<ScenePart> scene = WideScene(w, h);
    for (const ScenePart &p : scene)
        ASSERT_EQ(0, PutBox(p.Rect.left, p.Rect.top, p.Rect.right, p.Rect.bottom,
                            PackColor(p.Colour >> 16, (p.Colour >> 8) & 0xFF, p.Colour & 0xFF), 1));
    EXPECT_EQ(0, CopyScreenToGraph(0, 0, w, h, graph, 1));
    std::vector<uint32_t> got = GraphRGB(graph);
    ASSERT_EQ((size_t)w * h, got.size());
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (!Near16(WideSceneAt(scene, x, y), got[(size_t)y * w + x]) && wrong++ == 0)
                ADD_FAILURE() << "first wrong pixel at " << x << "," << y << ": " << std::hex << got[(size_t)y * w + x]
                              << " for " << WideSceneAt(scene, x, y);
    EXPECT_EQ(0, wrong) << "pixels that are not the scene";
    ASSERT_EQ(0, SelectDrawScreen(DRAW_SCREEN_BACK));
    ReleaseGraph(graph, 0);
    ReleaseGraph(source, 0);
}

// Draws the wide scene on a drawable graph made with the given texture setting, copies all of it
// into a graph made with the other, and expects every pixel to be the scene's; the copy's result
// must be 0.
inline void ExpectDrawScreenCopied(int w, int h, int sourceTexture, int destTexture, int destAlpha)
{
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    SetUseTextureGraphs(sourceTexture);
    SetDrawValidGraphs(1);
    int source = CreateEmptyGraph(w, h);
    SetDrawValidGraphs(0);
    SetUseTextureGraphs(destTexture);
    SetAlphaChannelGraphs(destAlpha);
    int graph = CreateEmptyGraph(w, h);
    SetAlphaChannelGraphs(0);
    SetUseTextureGraphs(1);
    ASSERT_GT(source, 0);
    ASSERT_GT(graph, 0);
    {
        ApiLockScope lock;
        ASSERT_EQ(sourceTexture, FindGraphRecordUnlocked(source)->Flags.TextureFlag);
        ASSERT_EQ(destTexture, FindGraphRecordUnlocked(graph)->Flags.TextureFlag);
    }
    ExpectSceneCopied(source, graph, w, h);
}

}  // namespace screen_copy
