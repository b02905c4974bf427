#include "ddraw/draw2d_text.h"

#include <string.h>

#include "d3d/d3d_text.h"
#include "ddraw/display_state.h"
#include "ddraw/screen_surfaces.h"
#include "font/font.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/surface_2d.h"
#include "memimg/memimg.h"

namespace {

MEMIMG TargetView;

// The memory image of a 2-D surface record: the image surface's own when the record covers it
// from its corner, else a view of the record's rectangle in view.
MEMIMG *Surface2DMemImg(int surface2D, MEMIMG *view)
{
    Surface2DRecord *r = FindSurface2D(surface2D);
    ImageSurfaceRecord *s = r ? FindImageSurface(r->ImageSurface) : NULL;
    if (!s || !s->MemImgFlag || s->Image.Marker != MEMIMG_MARKER || !HasPixelsMemImg(&s->Image)) return NULL;
    if (r->ImageX == 0 && r->ImageY == 0) return &s->Image;
    MakeViewMemImg(view, &s->Image, r->ImageX, r->ImageY, r->Width, r->Height);
    return view;
}

int DrawStringVia2D(int x, int y, int scaled, double scaleX, double scaleY, const char *text, uint32_t colour,
                    int font, uint32_t edgeColour, int vertical)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    if (f->TextureCache)
        return scaled ? G_D3D_RenderTextScaled(x, y, scaleX, scaleY, text, colour, font, edgeColour, vertical)
                      : G_D3D_RenderText(x, y, text, colour, font, edgeColour, vertical);
    MEMIMG *target = QueryTextTargetMemImg();
    if (!target) return -1;
    int size[2];
    if (DrawStringCore(0, 0, 0, 0, 1.0, 1.0, text, colour, NULL, NULL, 1, font, edgeColour, -1, vertical, size) < 0)
        return -1;
    const SoftDrawState &soft = DrawStateBlock.Soft;
    const int *c = soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    int blends = soft.BlendKind != BLEND_KIND_NONE && !(soft.BlendKind == BLEND_KIND_ALPHA && soft.BlendLevel == 255);
    int viaCache = DisplayState.DisplayColorBits != 8 && (scaled || blends || (f->Type & FONT_TYPE_ANTIALIAS));
    if (!viaCache) {
        DrawStringCore(1, x, y, 0, 1.0, 1.0, text, colour, target, &clip, 1, font, edgeColour, -1, vertical, NULL);
        return 0;
    }

    // Through the text-cache surface: the text is written on a key-coloured (or clear) ground and
    // then copied with the draw state's blending.
    if (SetupFontCacheGraphs(font) < 0) return -1;
    MEMIMG cacheView;
    MEMIMG *cache = Surface2DMemImg(f->TextCacheSurface, &cacheView);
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
    MEMIMG text2D;
    MakeViewMemImg(&text2D, cache, 0, 0, w, h);
    unsigned tint = soft.TintColor;
    SetBrightnessPacked(0xFFFFFF);
    if (!scaled)
        PasteMemImg(target, &text2D, x, y, 1, NULL);
    else
        PasteStretchRectMemImg(target, &text2D, x, y, x + (int)(w * scaleX), y + (int)(h * scaleY), 1, NULL);
    SetBrightnessPacked(tint);
    return 0;
}

}  // namespace

MEMIMG *QueryTextTargetMemImg()
{
    int screen = DrawStateBlock.CurrentDrawScreen;
    // The screens' own memory images exist only with memory-image screens; text on DirectDraw
    // screen surfaces waits for the 2-D back end's locked drawing.
    if (screen == DRAW_SCREEN_BACK || screen == DRAW_SCREEN_FRONT) {
        if (!IsMemImgScreenActiveUnlocked() || !ScreenSurfaces.MemImgsMade) return NULL;
        MEMIMG *m = screen == DRAW_SCREEN_BACK ? &ScreenSurfaces.BackMemImg : &ScreenSurfaces.FrontMemImg;
        return m->Marker == MEMIMG_MARKER && HasPixelsMemImg(m) ? m : NULL;
    }
    GraphRecord *g = FindGraphRecordUnlocked(screen);
    if (!g || g->Flags.TextureFlag || g->SurfaceDataCount < 1) return NULL;
    return Surface2DMemImg(g->SurfaceData[0], &TargetView);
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
