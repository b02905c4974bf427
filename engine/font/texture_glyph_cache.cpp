/*
 * Keeps the glyphs of a texture font in one graph and draws them from it. Edge types use a graph
 * of double width, whose right half holds the edge cells and is also reached through a second,
 * cut-out graph. The graph has to be built before a glyph can be uploaded, and each upload fills
 * one cell per half. Drawing first plans the position without touching the screen, then issues the
 * put call for the planned kind. Turned glyphs narrow the shared draw clip for the length of that
 * call.
 */
#include "font/texture_glyph_cache.h"

#include <string.h>

#include "core/text.h"
#include "font/font.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"

namespace {

// The column of a turned glyph is drawn only inside the program's own clip as well.
int IntersectClip(const RECT *programClip, int left, int top, int right, int bottom, RECT *out)
{
    // Without a program clip the box stands as given. A glyph of zero width has bottom equal to
    // top, so it counts as empty and gives -1.
    SetRect(out, left, top, right, bottom);
    if (programClip) IntersectRect(out, out, programClip);
    return IsRectEmpty(out) ? -1 : 0;
}

void SetCorners(TextureGlyphDraw *d, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    const float c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    // Every corner moves half a pixel up and left: 120 becomes 119.5.
    for (int i = 0; i < 8; ++i) d->Corners[i] = c[i] - 0.5f;
}

}  // namespace

int PlanTextureGlyphDraw(const FontRecord *f, const GlyphEntry *g, const TextureGlyphPlacement *p, int graphWidth,
                         int graphHeight, const RECT *programClip, TextureGlyphDraw *d)
{
    d->SrcX = p->SrcX, d->SrcY = p->SrcY, d->Width = p->Width, d->Height = p->Height;
    // The upright kinds leave the clip empty; DrawTextureGlyph reads it only for the turned kinds.
    SetRectEmpty(&d->Clip);
    if (!p->Vertical && !p->Scaled) {
        d->Kind = TextureGlyphRect;
        d->X1 = p->X + DoubleToInt(p->Pen) + g->XOffset;
        d->Y1 = p->Y + g->YOffset;
        d->X2 = d->X1 + p->Width, d->Y2 = d->Y1 + p->Height;
        return 0;
    }
    if (!p->Vertical) {
        d->Kind = TextureGlyphStretch;
        // The pen is added unscaled, so it must already hold scaled advances. With X 100, pen 30,
        // offset 2, width 10 and scale 1.5, the left edge is 133 and the right one 148.
        d->X1 = DoubleToInt(g->XOffset * p->ScaleX + p->Pen) + p->X;
        d->Y1 = DoubleToInt(g->YOffset * p->ScaleY) + p->Y;
        d->X2 = d->X1 + DoubleToInt(p->Width * p->ScaleX);
        d->Y2 = d->Y1 + DoubleToInt(p->Height * p->ScaleY);
        return 0;
    }
    if (!p->Scaled) {
        // Turned clockwise, the glyph's top faces right, so X is the right edge of the box. With
        // origin 100, cell height 24, offset 4 and height 16 the box spans 104 to 120, and the pen
        // runs down.
        int X = p->X + f->CellHeight - g->YOffset, Y = p->Y + DoubleToInt(p->Pen) + g->XOffset;
        d->Kind = TextureGlyphQuad;
        d->X1 = X - p->Height, d->Y1 = Y, d->X2 = X, d->Y2 = Y + p->Width;
        // The whole graph is placed so that its pixel (SrcX, SrcY) lands on (X, Y). For X 120, Y
        // 50 and source (24, 48) its top-left corner goes to (168, 26); its width then runs down
        // and its height to the left.
        float cx = (float)(X + p->SrcY), cy = (float)(Y - p->SrcX);
        SetCorners(d, cx, cy, cx, cy + graphWidth, cx - graphHeight, cy + graphWidth, cx - graphHeight, cy);
        // All the other cells are turned along with this one, and this clip is what hides them.
        return IntersectClip(programClip, X - p->Height - 1, Y, X + 1, Y + p->Width, &d->Clip);
    }
    // ScaleX acts on the glyph's height and ScaleY on its width, since the turn swaps the two on
    // the screen.
    int right = DoubleToInt((f->CellHeight - g->YOffset) * p->ScaleX) + p->X;
    int top = DoubleToInt(g->XOffset * p->ScaleY + p->Pen) + p->Y;
    int left = right - DoubleToInt(p->Height * p->ScaleX), bottom = top + DoubleToInt(p->Width * p->ScaleY);
    d->Kind = TextureGlyphCutQuad;
    d->X1 = left, d->Y1 = top, d->X2 = right, d->Y2 = bottom;
    // The list starts at the right top, where the glyph's own top-left corner lands after the
    // turn.
    SetCorners(d, (float)right, (float)top, (float)right, (float)bottom, (float)left, (float)bottom, (float)left,
               (float)top);
    return IntersectClip(programClip, left - 1, top, right + 1, bottom, &d->Clip);
}

int BuildTextureGlyphCacheGraphs(FontRecord *f)
{
    DrawStateRecord &ds = DrawStateBlock;
    // These settings are global and steer graph creation, so they are saved here and put back
    // before the failure test, on both outcomes.
    int forced = ds.ForcedColorBitDepth, alphaCh = ds.AlphaChSetting, alphaTest = ds.AlphaTestSetting;
    int textures = IsHardware3DInUseUnlocked();
    int aa = (f->Type & FONT_TYPE_ANTIALIAS) != 0, edge = (f->Type & FONT_TYPE_EDGE) != 0;
    // Graphs of a lost cache are gone already; this only drops stale handles.
    if (f->CacheGraph != -1) ReleaseGraphUnlocked(f->CacheGraph, 0);
    if (f->EdgeGraph != -1) ReleaseGraphUnlocked(f->EdgeGraph, 0);
    // Exactly one of the two is on: the alpha channel for anti-aliased types, the alpha test for
    // the rest.
    ds.AlphaChSetting = aa;
    ds.AlphaTestSetting = !aa;
    ds.ForcedColorBitDepth = 16;
    SetUseTextureGraphsUnlocked(1);
    f->CacheGraph = CreateEmptyGraphUnlocked(f->CacheWidth * (edge ? 2 : 1), f->CacheHeight);
    // Set before the cut-out, so a font without an edge, or one whose main graph failed, keeps no
    // old handle.
    f->EdgeGraph = -1;
    if (edge && f->CacheGraph != -1)
        f->EdgeGraph = CutOutGraphUnlocked(f->CacheWidth, 0, f->CacheWidth, f->CacheHeight, f->CacheGraph);
    ds.ForcedColorBitDepth = forced;
    ds.AlphaChSetting = alphaCh;
    ds.AlphaTestSetting = alphaTest;
    SetUseTextureGraphsUnlocked(textures);
    if (f->CacheGraph == -1) return -1;
    // The address of the record's own field is handed over, so the record must stay in place while
    // that address is in use.
    SetGraphLostNotifyUnlocked(f->CacheGraph, &f->CacheGraphLost);
    FillGraphColorUnlocked(f->CacheGraph, 255, 255, 255, 0);
    return 0;
}

int UploadGlyphToCacheGraph(FontRecord *f, int x, int y, int width, int height)
{
    if (f->CacheGraph == -1 || !f->Upload.Pixels) return -1;
    // A glyph box can be larger than its cell (tall fixed-pitch glyphs, italic overhangs): only
    // the part inside the cell and inside the upload image is copied, so the cells beside it and
    // the memory past the upload image stay untouched.
    int half = (f->Type & FONT_TYPE_EDGE) ? f->Upload.Width / 2 : f->Upload.Width;
    if (width > f->CellWidth) width = f->CellWidth;
    if (width > half) width = half;
    if (height > f->CellWidth) height = f->CellWidth;
    if (height > f->Upload.Height) height = f->Upload.Height;
    // An empty box counts as success and leaves the graph untouched.
    if (width <= 0 || height <= 0) return 0;
    RECT glyph = {0, 0, width, height};
    int result = BltImageRectToGraphUnlocked(&f->Upload.ColorFormat, NULL, NULL, NULL, 0, &f->Upload, NULL, &glyph, x,
                                             y, f->CacheGraph, 0);
    if (f->Type & FONT_TYPE_EDGE) {
        // The edge offset differs between the two sides: half the upload image here, the full
        // cache width in the graph. With a 64 wide upload and a 512 wide cache, column 32 goes to
        // x + 512.
        RECT edge = {half, 0, half + width, height};
        if (BltImageRectToGraphUnlocked(&f->Upload.ColorFormat, NULL, NULL, NULL, 0, &f->Upload, NULL, &edge,
                                        x + f->CacheWidth, y, f->CacheGraph, 0) < 0)
            result = -1;
    }
    return result;
}

int DrawTextureGlyph(const FontRecord *font, const GlyphEntry *glyph, int graph, const TextureGlyphPlacement *place)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    TextureGlyphDraw d;
    // A glyph outside the clip is no error, so the result is 0 and not -1.
    if (PlanTextureGlyphDraw(font, glyph, place, g->Width, g->Height, &clip, &d) < 0) return 0;
    if (d.Kind == TextureGlyphRect)
        return PutGraphRectUnlocked(d.X1, d.Y1, d.SrcX, d.SrcY, d.Width, d.Height, graph, 1, 0);
    if (d.Kind == TextureGlyphStretch)
        return PutGraphRectStretchUnlocked(d.X1, d.Y1, d.X2, d.Y2, d.SrcX, d.SrcY, d.Width, d.Height, graph, 1);

    // Turned glyphs: the draw is held to the glyph's column, then the program's clip comes back
    // as it asked for it.
    int requested[4];
    // Copied before the clip is changed, because the last step needs the values from before that
    // call.
    memcpy(requested, GraphSettings.RequestedClipRect, sizeof(requested));
    SetDrawClipRectUnlocked(d.Clip.left, d.Clip.top, d.Clip.right, d.Clip.bottom);
    int source = graph;
    // The cut-out is a temporary graph. If it cannot be made the draw is skipped, but the clip is
    // still restored.
    if (d.Kind == TextureGlyphCutQuad) source = CutOutGraphUnlocked(d.SrcX, d.SrcY, d.Width, d.Height, graph);
    int result = 0;
    if (source != -1) {
        const float *k = d.Corners;
        result = PutGraphQuadFUnlocked(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], source, 1);
        // Only the temporary is released; the graph passed in stays with its owner.
        if (source != graph) ReleaseGraphUnlocked(source, 0);
    }
    SetDrawClipRectUnlocked(requested[0], requested[1], requested[2], requested[3]);
    return result;
}
