// The texture side of glyph caches: the cache graph and its edge half, the upload of a composed
// glyph into it, and a glyph drawn from it. The texture formats come from the Direct3D back end:
// until it exists no font gets a texture cache, and a glyph of one is planned but not drawn.
#pragma once
#include <windows.h>

struct FontRecord;
struct GlyphEntry;

// Makes the cache graph (and the edge graph for edge types), filled with white of alpha 0.
// 0, or -1 when they cannot be made.
int BuildTextureGlyphCacheGraphs(FontRecord *font);
// Copies the composed box of width x height from the upload image to (x, y) of the cache graph,
// and the edge half to (x + cache width, y) for edge types. 0 or -1.
int UploadGlyphToCacheGraph(FontRecord *font, int x, int y, int width, int height);

// Where one glyph of a texture font goes: its cell in the cache and the box on the draw screen.
struct TextureGlyphPlacement {
    int SrcX, SrcY, Width, Height;  // cell rectangle in the cache graph
    int X, Y;                       // text origin
    double Pen;                     // pen before the glyph
    int Scaled;
    double ScaleX, ScaleY;
    int Vertical;
};
// How one glyph is drawn from a cache graph of graphWidth x graphHeight.
enum TextureGlyphDrawKind {
    TextureGlyphRect,     // the cell at (X1, Y1)
    TextureGlyphStretch,  // the cell stretched onto (X1, Y1)-(X2, Y2)
    TextureGlyphQuad,     // the whole graph turned onto Corners, under Clip
    TextureGlyphCutQuad,  // the cell cut out and turned onto Corners, under Clip
};
struct TextureGlyphDraw {
    int Kind;
    int X1, Y1, X2, Y2;
    int SrcX, SrcY, Width, Height;
    float Corners[8];  // top-left, top-right, bottom-right, bottom-left of the drawn graph
    RECT Clip;         // vertical text: the glyph's column within the program's clip
};
// Plans the draw of a glyph; -1 when vertical text's column lies outside the program's clip
// (nothing is drawn).
int PlanTextureGlyphDraw(const FontRecord *font, const GlyphEntry *glyph, const TextureGlyphPlacement *place,
                         int graphWidth, int graphHeight, const RECT *programClip, TextureGlyphDraw *out);
// Draws the glyph from graph (the cache or the edge graph) with the current brightness. 0 or -1.
int DrawTextureGlyph(const FontRecord *font, const GlyphEntry *glyph, int graph,
                     const TextureGlyphPlacement *place);
