// The texture side of glyph caches: the cache graph and its edge half, the upload of a composed
// glyph into it, and a glyph drawn from it. Graph textures are made by the Direct3D back end;
// until it exists no font gets a texture cache (the texture formats are not offered), and these
// entry points do the least: nothing is made, uploaded or drawn.
#pragma once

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
// Draws the glyph from graph (the cache or the edge graph) with the current brightness. 0 or -1.
int DrawTextureGlyph(const FontRecord *font, const GlyphEntry *glyph, int graph,
                     const TextureGlyphPlacement *place);
