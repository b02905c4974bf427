// Measuring text, font sizes, text drawn into images in memory and into the mask screen, and the
// forms of the text operations that use the default font.
#include "font/font.h"

#include <string.h>

#include "core/log.h"
#include "graphics/draw_state.h"
#include "graphics/mask.h"
#include "graphics/shapes.h"  // RectEdge
#include "memimg/memimg.h"

namespace {

// The mask screen's bytes as an 8-bit image; -1 while there is no mask screen.
int BuildMaskScreenImage(GraphImage *image) { return QueryMaskScreenImageUnlocked(image); }

// A memory image over the pixels of an 8-, 16- or 32-bit image, for the plain writers.
int ImageAsMemImg(GraphImage *image, MEMIMG *view)
{
    // Zeroing first keeps every field not named below at 0, since the view arrives as an
    // uninitialised local of the caller.
    memset(view, 0, sizeof(*view));
    switch (image->ColorFormat.ColorBitDepth) {
    // PickWriter looks at Paletted before Kind, so an 8-bit view gets the one-byte writers
    // although its kind is the 16-bit one.
    case 8: view->Paletted = 1; view->Kind = MEMIMG_KIND_16; break;
    case 16: view->Kind = MEMIMG_KIND_16; break;
    case 32: view->Kind = MEMIMG_KIND_32; break;
    // For another depth, such as 24, the caller sees -1, leaves its plain flag at 0 and draws no
    // plain or edged glyphs.
    default: return -1;
    }
    // WriteGlyphToMemImg returns without drawing when this marker does not match.
    view->Marker = MEMIMG_MARKER;
    view->Width = image->Width;
    view->Height = image->Height;
    view->Pitch = image->Pitch;
    view->PitchShift = -1;
    view->ExternalBuffer = 1;
    // The pixels are borrowed from the image, so the view may be used only while the image keeps
    // its buffer.
    view->Pixels = (unsigned char *)image->Pixels;
    return 0;
}

// Anti-aliased glyphs into a 16-bit (5-6-5 or 5-5-5) or 32-bit image: the colour blended into
// each pixel by its coverage.
void BlendCoverageToImage(const FontRecord *f, int srcX, int srcY, int width, int height, GraphImage *image,
                          int destX, int destY, const RECT *clip, uint32_t colour, uint32_t edgeColour)
{
    const ImageColorFormat *format = &image->ColorFormat;
    int bytes = format->ColorBitDepth / 8;
    if (bytes == 2 && !(format->GreenWidth == 6 || format->GreenWidth == 5)) return;
    if (bytes != 2 && bytes != 4) return;
    int tr, tg, tb, er, eg, eb;
    // Both colours come in the image's own pixel format, while CoverageColor takes 0xRRGGBB, so
    // they are unpacked once here and joined again in that order.
    UnpackColorForFormat(format, colour, &tr, &tg, &tb, NULL);
    UnpackColorForFormat(format, edgeColour, &er, &eg, &eb, NULL);
    uint32_t text = (uint32_t)(tr << 16 | tg << 8 | tb), edge = (uint32_t)(er << 16 | eg << 8 | eb);
    for (int j = 0; j < height; ++j) {
        int y = destY + j;
        // Clipping is done pixel by pixel, and nothing else guards the writes. The clip must
        // therefore lie inside the image, which DrawStringToImageUnlocked sees to.
        if (y < clip->top || y >= clip->bottom) continue;
        const unsigned char *row = f->MemoryCache + (size_t)(srcY + j) * f->RowBytes;
        unsigned char *out = (unsigned char *)image->Pixels + (size_t)y * image->Pitch;
        for (int i = 0; i < width; ++i) {
            int x = destX + i;
            if (x < clip->left || x >= clip->right) continue;
            // The cache holds one byte per pixel for these types. The result carries the coverage
            // in its top byte; for type 2, code 8 gives alpha 8 * 16 = 128.
            uint32_t argb = CoverageColor(row[srcX + i], f->Type, text, edge);
            unsigned a = argb >> 24;
            if (!a) continue;
            unsigned char *p = out + (size_t)x * bytes;
            uint32_t old = bytes == 2 ? *(uint16_t *)p : *(uint32_t *)p;
            int r, g, b, oa;
            UnpackColorForFormat(format, old, &r, &g, &b, &oa);
            // Each channel moves from the old value towards the text by a/256: old 0, text 255 and
            // alpha 128 give 127. The casts to int matter, because a text channel darker than the
            // old one makes the difference negative.
            r += ((int)((argb >> 16) & 0xFF) - r) * (int)a / 256;
            g += ((int)((argb >> 8) & 0xFF) - g) * (int)a / 256;
            b += ((int)(argb & 0xFF) - b) * (int)a / 256;
            // The alpha read from the old pixel goes back unchanged; only the colour is blended.
            uint32_t v = PackColorForFormat(format, r, g, b, oa);
            if (bytes == 2) *(uint16_t *)p = (uint16_t)v;
            else *(uint32_t *)p = v;
        }
    }
}

}  // namespace

// The width comes from DrawStringCore itself, called at the origin with scale 1.0 and no colours,
// so measuring has no second layout rule to keep in step.
int MeasureTextWithFontUnlocked(const char *text, int length, int font, int vertical)
{
    return DrawStringCore(0, 0, 0, 0, 1.0, 1.0, text, 0, NULL, NULL, 0, font, 0, length, vertical, NULL);
}

// Differs from the unscaled form only in the fourth argument, 1 instead of 0, and in the scale
// passed on.
int MeasureTextScaledWithFontUnlocked(double scale, const char *text, int length, int font, int vertical)
{
    return DrawStringCore(0, 0, 0, 1, scale, 1.0, text, 0, NULL, NULL, 0, font, 0, length, vertical, NULL);
}

int MeasureTextUnlocked(const char *text, int length, int vertical)
{
    // The rebuild is a statement of its own so that it has finished before the default handle is
    // read on the next line. The other default-font forms keep the same order.
    RebuildDefaultFont();
    return MeasureTextWithFontUnlocked(text, length, FontState.DefaultFontHandle, vertical);
}

int MeasureTextScaledUnlocked(double scale, const char *text, int length, int vertical)
{
    RebuildDefaultFont();
    return MeasureTextScaledWithFontUnlocked(scale, text, length, FontState.DefaultFontHandle, vertical);
}

// An unknown handle gives -1, which callers must tell apart from a size.
int GetFontHandleSizeUnlocked(int font)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    return f ? f->Size : -1;
}

int GetFontCellWidthUnlocked(int font)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    return f ? f->CellWidth : -1;
}

int QueryTextSizeUnlocked()
{
    RebuildDefaultFont();
    return GetFontHandleSizeUnlocked(FontState.DefaultFontHandle);
}

int GetTextCellWidthUnlocked()
{
    RebuildDefaultFont();
    return GetFontCellWidthUnlocked(FontState.DefaultFontHandle);
}

// Walks the string once, drawing and measuring together. It returns the extent along the writing
// direction, 0 for null or empty text and -1 for an unknown font, a font with a texture cache or a
// null image. The size array is filled only when the walk reaches the end of the text.
int DrawStringToImageUnlocked(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour, GraphImage *image,
                              const RECT *clip, int font, int vertical, int *size)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f || f->TextureCache || !image) return -1;
    if (!text || !text[0]) return 0;
    // The whole string is handed to the cache before the walk; a glyph the lookup still misses is
    // cached singly in the loop.
    CacheStringGlyphs(font, text, -1, NULL, NULL);

    // The drawing area starts as the whole image and can only shrink. If the clip leaves it empty,
    // nothing is drawn but the text is still measured.
    RECT area = {0, 0, image->Width, image->Height};
    if (clip) {
        // A clip reaching past the image is limited to it.
        if (clip->left > area.left) area.left = clip->left;
        if (clip->top > area.top) area.top = clip->top;
        if (clip->right < area.right) area.right = clip->right;
        if (clip->bottom < area.bottom) area.bottom = clip->bottom;
    }
    MEMIMG view;
    // An image without pixels is allowed: it leaves this flag 0, and the loop then only measures.
    int plain = image->Pixels && ImageAsMemImg(image, &view) == 0;
    int depth = image->ColorFormat.ColorBitDepth;
    TextWriteColors colors = {colour, edgeColour};
    // Widths, heights and the pen are worked out in 64 bits; what is handed on is held to the int
    // range (a spacing near it would wrap in int).
    long long width = 0, height = 0, penX = x, penY = y;
    for (const char *p = text; *p;) {
        GlyphCode code;
        // A lead byte at the very end keeps the terminator as its trail and ends the walk.
        p += ReadGlyphCode(p, f->CharsetIndex, &code) == 2 && p[1] ? 2 : 1;
        GlyphEntry *entry = FindCachedGlyph(f, &code);
        if (!entry) entry = CacheGlyphs(font, 1, &code);
        // Ends the walk with the log call's result; glyphs already drawn stay in the image.
        if (!entry) return WriteLog("テキストキャッシュの追加に失敗しました\n");
        // Spaces and empty boxes skip the drawing but still move the pen below.
        if (!IsSpaceCode(&code) && (entry->Width || entry->Height) && image->Pixels) {
            int srcX, srcY;
            GlyphCellPosition(f, entry->Slot, &srcX, &srcY);
            // The pen is 64-bit, so the sum is formed there and only then limited to an int.
            int dx = RectEdge(penX + entry->XOffset), dy = RectEdge(penY + entry->YOffset);
            if (f->Type < 2) {
                // The last two arguments ask for a transparent, unturned glyph. In vertical text
                // the glyphs stay upright too; only the pen runs downwards.
                if (plain) WriteGlyphToMemImg(f, srcX, srcY, entry->Width, entry->Height, &view, dx, dy, &area,
                                              &colors, 1, 0);
            } else if (depth == 16 || depth == 32) {
                // Coverage types do not go through the memory writer, which stores colour and
                // alpha without mixing in the pixel below, and uses four-byte pixels even for the
                // 16-bit kind.
                BlendCoverageToImage(f, srcX, srcY, entry->Width, entry->Height, image, dx, dy, &area, colour,
                                     edgeColour);
            }
        }
        // Spacing follows every glyph, the last included: three glyphs of advance 10 with spacing
        // 2 measure 36.
        long long step = (long long)entry->Advance + f->Spacing;
        if (!vertical) {
            width += step;
            penX += step;
            // The height is the lowest glyph bottom seen, not a sum: offset 3 and height 12 give
            // 15.
            if (entry->YOffset + entry->Height > height) height = entry->YOffset + entry->Height;
        } else {
            height += step;
            penY += step;
            // Across the column the widest right edge counts, as the lowest bottom does for a
            // horizontal line.
            if (entry->XOffset + entry->Width > width) width = entry->XOffset + entry->Width;
        }
    }
    if (size) {
        size[0] = RectEdge(width);
        size[1] = RectEdge(height);
    }
    return RectEdge(vertical ? height : width);
}

int PutMaskTextWithFontUnlocked(int x, int y, int set, int font, const char *text)
{
    RebuildDefaultFont();
    GraphImage mask;
    memset(&mask, 0, sizeof(mask));
    // Without a mask screen there is nothing to draw into.
    if (BuildMaskScreenImage(&mask) < 0) return -1;
    // The mask text obeys the draw screen's clip rectangle, which is then cut down to the size of
    // the mask image.
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    // Text and edge get the same value, so the edge of an edged font marks the mask just as its
    // body does. Pixels outside the glyphs keep their value for either setting.
    uint32_t value = set ? 255 : 0;
    return DrawStringToImageUnlocked(x, y, text, value, value, &mask, &clip, font, 0, NULL);
}

int PutMaskTextUnlocked(int x, int y, int set, const char *text)
{
    RebuildDefaultFont();
    return PutMaskTextWithFontUnlocked(x, y, set, FontState.DefaultFontHandle, text);
}

int PutTextUnlocked(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour)
{
    // The final 0 in the call below selects horizontal text; the vertical form passes 1.
    RebuildDefaultFont();
    return PutTextWithFontUnlocked(x, y, text, colour, FontState.DefaultFontHandle, edgeColour, 0);
}

int PutTextVerticalUnlocked(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour)
{
    RebuildDefaultFont();
    return PutTextWithFontUnlocked(x, y, text, colour, FontState.DefaultFontHandle, edgeColour, 1);
}

int PutTextScaledUnlocked(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour,
                          uint32_t edgeColour)
{
    // Both scales go on unchanged, and the closing 0 or 1 again tells horizontal from vertical.
    RebuildDefaultFont();
    return PutTextScaledWithFontUnlocked(x, y, scaleX, scaleY, text, colour, FontState.DefaultFontHandle, edgeColour,
                                         0);
}

int PutTextScaledVerticalUnlocked(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour,
                                  uint32_t edgeColour)
{
    RebuildDefaultFont();
    return PutTextScaledWithFontUnlocked(x, y, scaleX, scaleY, text, colour, FontState.DefaultFontHandle, edgeColour,
                                         1);
}

int PutNumberUnlocked(int x, int y, int value, int radix, uint32_t colour, uint32_t edgeColour)
{
    // The number and label forms have no direction argument, so they need no vertical twin here.
    RebuildDefaultFont();
    return PutNumberWithFontUnlocked(x, y, value, radix, colour, FontState.DefaultFontHandle, edgeColour);
}

int PutFloatUnlocked(int x, int y, double value, int decimals, uint32_t colour, uint32_t edgeColour)
{
    RebuildDefaultFont();
    return PutFloatWithFontUnlocked(x, y, value, decimals, colour, FontState.DefaultFontHandle, edgeColour);
}

int PutLabelNumberUnlocked(int x, int y, const char *label, int value, int radix, uint32_t colour,
                           uint32_t edgeColour)
{
    RebuildDefaultFont();
    return PutLabelNumberWithFontUnlocked(x, y, label, value, radix, colour, FontState.DefaultFontHandle,
                                          edgeColour);
}

int PutLabelFloatUnlocked(int x, int y, const char *label, double value, int decimals, uint32_t colour,
                          uint32_t edgeColour)
{
    RebuildDefaultFont();
    return PutLabelFloatWithFontUnlocked(x, y, label, value, decimals, colour, FontState.DefaultFontHandle,
                                         edgeColour);
}
