#include "font/texture_glyph_cache.h"

#include "font/font.h"

int BuildTextureGlyphCacheGraphs(FontRecord *) { return -1; }

int UploadGlyphToCacheGraph(FontRecord *, int, int, int, int) { return -1; }

int DrawTextureGlyph(const FontRecord *, const GlyphEntry *, int, const TextureGlyphPlacement *) { return -1; }
