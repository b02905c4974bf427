#include "ddraw/draw2d_text.h"

#include <string.h>

#include "core/text.h"
#include "d3d/d3d_text.h"
#include "ddraw/display_state.h"
#include "ddraw/draw2d.h"
#include "font/font.h"
#include "graphics/draw_state.h"
#include "graphics/shapes.h"
#include "graphics/surface_2d.h"
#include "memimg/memimg.h"
#include "memimg/soft_draw.h"

namespace {

RECT DrawClip()
{
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    return clip;
}

// The text through the font's text-cache surface: written on a key-coloured (or clear) ground at
// its corner, then copied to (x, y) with the draw state's blending and blend mask. Only the
// text's part of the cache is shown, so whatever earlier texts left in the rest never appears.
int DrawThroughTextCache(int x, int y, int scaled, double scaleX, double scaleY, const char *text, uint32_t colour,
                         FontRecord *f, int font, uint32_t edgeColour, int vertical, const int size[2])
{
    if (SetupFontCacheGraphs(font) < 0) return -1;
    Surface2DRecord *record = FindSurface2D(f->TextCacheSurface);
    MEMIMG cacheView;
    MEMIMG *cache = Surface2DRecordMemImg(record, &cacheView);
    if (!cache) return -1;
    int w = size[0] < cache->Width ? size[0] : cache->Width, h = size[1] < cache->Height ? size[1] : cache->Height;
    if (w <= 0 || h <= 0) return 0;
    unsigned key = 0;
    if (!cache->Alpha)
        while (key == colour || key == edgeColour) ++key;
    cache->KeyColor = key;
    int area[4] = {0, 0, w, h};
    FillRawMemImg(cache, area, key);
    RECT cacheClip = {0, 0, w, h};
    if (DrawStringCore(1, 0, 0, 0, 1.0, 1.0, text, colour, cache, &cacheClip, 1, font, edgeColour, -1, vertical,
                       NULL) < 0)
        return -1;

    unsigned tint = DrawStateBlock.Soft.TintColor;
    SetBrightnessPacked(0xFFFFFF);
    SavedDrawClip saved;
    SaveDrawClip(&saved);
    int result;
    if (!scaled) {
        NarrowDrawClip(&saved, x, y, x + w, y + h);
        result = Draw2DGraph(x, y, f->TextCacheSurface, 1);
    } else {
        // The whole cache stretched by the scales, shown through the scaled text's box.
        // The scaled sizes are saturated at the int range and the edges held in 64 bits.
        auto edge = [](int from, double size) { return RectEdge((long long)from + DoubleToInt(size)); };
        NarrowDrawClip(&saved, x, y, edge(x, w * scaleX), edge(y, h * scaleY));
        result = SoftStretchGraph(x, y, edge(x, scaleX * record->Width), edge(y, scaleY * record->Height), NULL,
                                  1, f->TextCacheSurface);
    }
    RestoreDrawClip(&saved);
    SetBrightnessPacked(tint);
    return result < 0 ? -1 : 0;
}

// BeginSurfaceSoftDraw describes locked screens in the renderer's 16- or 32-bit layout; on an
// 8-bit display each pixel is one byte, which the writers fill with palette indexes.
int DescribeEightBitDestination()
{
    SoftDrawWorkRecord &w = SoftDrawWork;
    if (DisplayState.DisplayColorBits != 8 || !w.DestLocked) return 0;
    MEMIMG &v = w.DestView;
    unsigned char *pixels = v.Pixels;
    int width = v.Width, height = v.Height, pitch = v.Pitch;
    FreeMemImg(&v);
    memset(&v, 0, sizeof(v));
    v.Pixels = pixels;
    return InitMemImg(&v, width, height, pitch, 0, MEMIMG_KIND_16, 1, 0, 0);
}

// Text written straight into DirectDraw surfaces: the box the text covers is locked and the
// writers put pixel values into it.
int DrawOnSurfaces(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                   const int size[2])
{
    PrepareSurfaceDraw();
    // The writers store plain pixel values and never blend (a blend that reaches here is one an
    // 8-bit display cannot show, and blend masks do not apply to them), so the box is locked for a
    // plain write: no work surface, no conversion of the colours.
    SoftDrawState &soft = DrawStateBlock.Soft;
    int blendKind = soft.BlendKind, blendLevel = soft.BlendLevel, blendGraph = DrawStateBlock.BlendMaskGraph;
    soft.BlendKind = BLEND_KIND_NONE;
    soft.BlendLevel = 255;
    DrawStateBlock.BlendMaskGraph = -1;
    RECT box = {x, y, x + size[0], y + size[1]};
    int begun = BeginSurfaceSoftDraw(NULL, 0, NULL, &box, 1, NULL, NULL);
    soft.BlendKind = blendKind;
    soft.BlendLevel = blendLevel;
    DrawStateBlock.BlendMaskGraph = blendGraph;
    if (begun < 0) return -1;
    int result = -1;
    if (DescribeEightBitDestination() == 0) {
        // BeginSurfaceSoftDraw narrowed the clip to the locked box.
        RECT clip = DrawClip();
        result = DrawStringCore(1, x, y, 0, 1.0, 1.0, text, colour, SoftDrawWork.Dest, &clip, 1, font, edgeColour, -1,
                                vertical, NULL);
    }
    EndSurfaceSoftDraw();
    return result < 0 ? -1 : 0;
}

int DrawStringVia2D(int x, int y, int scaled, double scaleX, double scaleY, const char *text, uint32_t colour,
                    int font, uint32_t edgeColour, int vertical)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    if (f->TextureCache)
        return scaled ? G_D3D_RenderTextScaled(x, y, scaleX, scaleY, text, colour, font, edgeColour, vertical)
                      : G_D3D_RenderText(x, y, text, colour, font, edgeColour, vertical);
    int size[2];
    if (DrawStringCore(0, 0, 0, 0, 1.0, 1.0, text, colour, NULL, NULL, 1, font, edgeColour, -1, vertical, size) < 0)
        return -1;
    const SoftDrawState &soft = DrawStateBlock.Soft;
    int blends = soft.BlendKind != BLEND_KIND_NONE && !(soft.BlendKind == BLEND_KIND_ALPHA && soft.BlendLevel == 255);
    if (DisplayState.DisplayColorBits != 8 && (scaled || blends || (f->Type & FONT_TYPE_ANTIALIAS)))
        return DrawThroughTextCache(x, y, scaled, scaleX, scaleY, text, colour, f, font, edgeColour, vertical, size);
    if (!IsSoftScreenMode()) return DrawOnSurfaces(x, y, text, colour, font, edgeColour, vertical, size);
    MEMIMG *target = QueryTextTargetMemImg();
    if (!target) return -1;
    RECT clip = DrawClip();
    return DrawStringCore(1, x, y, 0, 1.0, 1.0, text, colour, target, &clip, 1, font, edgeColour, -1, vertical,
                          NULL) < 0
               ? -1
               : 0;
}

}  // namespace

MEMIMG *QueryTextTargetMemImg()
{
    // The target's own memory image (a graph held in one, or a screen's with memory-image
    // screens); the mask screen's while the mask is active.
    return SoftDrawDestMemImg();
}

int Draw2DString(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour, int option)
{
    return DrawStringVia2D(x, y, 0, 1.0, 1.0, text, colour, font, edgeColour, option);
}

int Draw2DStringScaled(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour, int font,
                       uint32_t edgeColour, int option)
{
    return DrawStringVia2D(x, y, 1, scaleX, scaleY, text, colour, font, edgeColour, option);
}
