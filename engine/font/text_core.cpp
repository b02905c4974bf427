// The string drawing core: one routine that lays out a string with one font and measures or
// draws it (texture fonts as graph draws, memory fonts through the memory writers), the text
// front end that hands a call to a back end, the number forms, and the lead-byte test.
#include "font/font.h"

#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/message_pump.h"
#include "core/startup.h"
#include "core/text.h"
#include "d3d/d3d_text.h"
#include "ddraw/display_state.h"
#include "ddraw/draw2d.h"
#include "ddraw/draw2d_text.h"
#include "font/texture_glyph_cache.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/shapes.h"  // RectEdge
#include "memimg/memimg.h"

namespace {

// The tinted colour: packed for the memory writers, ARGB for texture fonts.
void TintTextColor(uint32_t colour, uint32_t *packed, uint32_t *argb)
{
    int r = 0, g = 0, b = 0;
    UnpackColorUnlocked((int)colour, &r, &g, &b);
    unsigned tint = DrawStateBlock.Soft.TintColor;
    r = r * (int)((tint >> 16) & 0xFF) / 255;
    g = g * (int)((tint >> 8) & 0xFF) / 255;
    b = b * (int)(tint & 0xFF) / 255;
    uint32_t black = (uint32_t)PackColorUnlocked(0, 0, 0);
    *packed = (uint32_t)PackColorUnlocked(r, g, b) & ~black;
    *argb = 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

GlyphEntry *FindOrCacheGlyph(FontRecord *f, int font, const GlyphCode *code)
{
    GlyphEntry *entry = FindCachedGlyph(f, code);
    if (entry) return entry;
    entry = CacheGlyphs(font, 1, code);
    if (!entry) AbortEngine("テキストキャッシュの作成に失敗しました");
    return entry;
}

// A texture font's glyph: edge first (with the edge colour as brightness), then the glyph, with
// the blend graph off; the draw state is put back afterwards.
void DrawTextureGlyphPair(FontRecord *f, const GlyphEntry *entry, const TextureGlyphPlacement *place,
                          uint32_t argbText, uint32_t argbEdge)
{
    DrawStateRecord &ds = DrawStateBlock;
    int blendGraph = ds.BlendMaskGraph, p0 = ds.BlendMaskParams[0], p1 = ds.BlendMaskParams[1];
    unsigned tint = ds.Soft.TintColor;
    SetBlendMaskGraphUnlocked(-1, 0, 0);
    if (f->Type & FONT_TYPE_EDGE) {
        SetBrightnessPacked(argbEdge);
        DrawTextureGlyph(f, entry, f->EdgeGraph, place);
    }
    SetBrightnessPacked(argbText);
    DrawTextureGlyph(f, entry, f->CacheGraph, place);
    SetBlendMaskGraphUnlocked(blendGraph, p0, p1);
    SetBrightnessPacked(tint);
}

// The rectangle the front end hands to the mask and front-screen passes: the text line (cell
// height with the edge, times the scale) from (x, y) to the clip's far edge.
void TextLineRect(const FontRecord *f, int x, int y, double scaleX, double scaleY, int vertical, RECT *r)
{
    const int *clip = DrawStateBlock.Soft.ClipRect;
    if (!vertical) SetRect(r, x, y, clip[2], y + DoubleToInt(scaleY * f->CellHeight) + 3);
    else SetRect(r, x, y, x + DoubleToInt(scaleX * f->CellHeight) + 3, clip[3]);
}

typedef int (*TextBackEnd)(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour, int font,
                           uint32_t edgeColour, int vertical);
int PlainD3D(int x, int y, double, double, const char *t, uint32_t c, int font, uint32_t e, int v)
{
    return G_D3D_RenderText(x, y, t, c, font, e, v);
}
int ScaledD3D(int x, int y, double sx, double sy, const char *t, uint32_t c, int font, uint32_t e, int v)
{
    return G_D3D_RenderTextScaled(x, y, sx, sy, t, c, font, e, v);
}
int Plain2D(int x, int y, double, double, const char *t, uint32_t c, int font, uint32_t e, int v)
{
    return Draw2DString(x, y, t, c, font, e, v);
}
int Scaled2D(int x, int y, double sx, double sy, const char *t, uint32_t c, int font, uint32_t e, int v)
{
    return Draw2DStringScaled(x, y, sx, sy, t, c, font, e, v);
}

int PutTextFront(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour, int font,
                 uint32_t edgeColour, int vertical, TextBackEnd d3d, TextBackEnd soft)
{
    DrawStateRecord &ds = DrawStateBlock;
    if (!text || !text[0] || ds.ScreenLockedFlag || ds.DrawClipEmpty) return 0;
    int d3dPath = ds.UseTextureGraphs && GraphSettings.D3DInUse;
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return WriteLog("フォントハンドル値が異常です\n");
    WaitUntilActive();
    int frontMemImg = ds.CurrentDrawScreen == DRAW_SCREEN_FRONT && IsMemImgScreenInUseUnlocked();
    int subtract = d3dPath && ds.Soft.BlendKind == BLEND_KIND_SUB;
    // A memory font is drawn through one mask pass over the line. A texture font draws each
    // glyph as a graph, with a mask pass of its own, except when subtracted: the boxes that
    // invert the ground around the added glyphs must invert the very pixels the glyphs are added
    // to in the mask surface, so the line is one mask pass then, and the glyphs run none.
    int masked = ds.MaskActive && (!f->TextureCache || subtract);
    RECT r = {0, 0, 0, 0};
    if (subtract || ds.MaskActive || frontMemImg) {
        TextLineRect(f, x, y, scaleX, scaleY, vertical, &r);
        if (r.left >= ds.Soft.ClipRect[2]) return 0;
    }
    if (frontMemImg) SyncFrontMemImgFromPrimary();
    if (masked) BeginMaskDraw2D(r.left, r.top, r.right, r.bottom);
    int result;
    if (subtract) {
        int maskActive = ds.MaskActive;
        if (masked && f->TextureCache) ds.MaskActive = 0;
        BlendBoxBeforeDraw(&r);
        result = d3d(x, y, scaleX, scaleY, text, colour, font, edgeColour, vertical);
        BlendBoxAfterDraw(&r);
        ds.MaskActive = maskActive;
    } else {
        result = (d3dPath ? d3d : soft)(x, y, scaleX, scaleY, text, colour, font, edgeColour, vertical);
    }
    if (masked) EndMaskDraw2D(r.left, r.top, r.right, r.bottom);
    if (frontMemImg) FlushFrontMemImgRect(&r);
    return result;
}

}  // namespace

int IsLeadByteUnlocked(const char *text, int charsetIndex)
{
    if (!text) return 0;
    unsigned char c = (unsigned char)text[0];
    if (charsetIndex == 2) return (c & 0x80) != 0;
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int DrawStringCore(int draw, int x, int y, int scaled, double scaleX, double scaleY, const char *text, uint32_t colour,
                   MEMIMG *target, const RECT *clip, int transparent, int font, uint32_t edgeColour, int length,
                   int vertical, int *size)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!FontGraphicsReady() || !f) return -1;
    if (!f->TextureCache || (draw != 0 && !scaled)) {
        scaled = 0;
        scaleX = scaleY = 1.0;
    }
    double advanceScale = vertical ? scaleY : scaleX;
    TextWriteColors packed;
    uint32_t argbText, argbEdge;
    TintTextColor(colour, &packed.Text, &argbText);
    TintTextColor(edgeColour, &packed.Edge, &argbEdge);
    if (!text || !text[0]) return 0;
    int n = (int)strlen(text);
    if (length != -1 && length >= 0 && length < n) n = length;
    CacheStringGlyphs(font, text, n, NULL, NULL);

    double pen = 0.0;
    for (int used = 0; used < n;) {
        GlyphCode code;
        used += ReadGlyphCode(text + used, f->CharsetIndex, &code);
        GlyphEntry *entry = FindOrCacheGlyph(f, font, &code);
        if (draw == 1 && !IsSpaceCode(&code) && (entry->Width || entry->Height)) {
            int srcX, srcY;
            GlyphCellPosition(f, entry->Slot, &srcX, &srcY);
            if (f->TextureCache) {
                TextureGlyphPlacement place = {srcX, srcY, entry->Width, entry->Height, x, y, pen,
                                               scaled, scaleX, scaleY, vertical};
                DrawTextureGlyphPair(f, entry, &place, argbText, argbEdge);
            } else if (target) {
                // The pen is added up in double: a width past the int range ends where the range does.
                long long p = DoubleToInt(pen);
                if (!vertical)
                    WriteGlyphToMemImg(f, srcX, srcY, entry->Width, entry->Height, target,
                                       RectEdge(x + p + entry->XOffset), y + entry->YOffset, clip, &packed,
                                       transparent, 0);
                else
                    WriteGlyphToMemImg(f, srcX, srcY, entry->Width, entry->Height, target,
                                       x + f->CellHeight - entry->YOffset, RectEdge(y + p + entry->XOffset), clip,
                                       &packed, transparent, 1);
            }
        }
        pen += ((double)entry->Advance + f->Spacing) * advanceScale;
    }
    int extent = DoubleToInt(pen);
    if (size) {
        size[0] = vertical ? f->CellHeight : extent;
        size[1] = vertical ? extent : f->CellHeight;
    }
    return extent;
}

int PutTextWithFontUnlocked(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour,
                            int vertical)
{
    return PutTextFront(x, y, 1.0, 1.0, text, colour, font, edgeColour, vertical, PlainD3D, Plain2D);
}

int PutTextVerticalWithFontUnlocked(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour)
{
    return PutTextWithFontUnlocked(x, y, text, colour, font, edgeColour, 1);
}

int PutTextScaledWithFontUnlocked(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour,
                                  int font, uint32_t edgeColour, int vertical)
{
    return PutTextFront(x, y, scaleX, scaleY, text, colour, font, edgeColour, vertical, ScaledD3D, Scaled2D);
}

int PutTextScaledVerticalWithFontUnlocked(int x, int y, double scaleX, double scaleY, const char *text,
                                          uint32_t colour, int font, uint32_t edgeColour)
{
    return PutTextScaledWithFontUnlocked(x, y, scaleX, scaleY, text, colour, font, edgeColour, 1);
}

int FormatNumberText(char *buffer, int value, int radix)
{
    if (radix < 2 || radix > 36) return -1;
    FormatInt(value, buffer, radix);
    return 0;
}

int FormatFloatText(char *buffer, int size, double value, int decimals)
{
    // The precision is bounded so the text always fits; snprintf cuts anything longer.
    if (decimals < 0) decimals = 0;
    if (decimals > 64) decimals = 64;
    snprintf(buffer, (size_t)size, "%.*f", decimals, value);
    return 0;
}

int PutNumberWithFontUnlocked(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edgeColour)
{
    char text[64];
    if (FormatNumberText(text, value, radix) < 0) return -1;
    return PutTextWithFontUnlocked(x, y, text, colour, font, edgeColour, 0);
}

int PutFloatWithFontUnlocked(int x, int y, double value, int decimals, uint32_t colour, int font,
                             uint32_t edgeColour)
{
    char text[256];
    FormatFloatText(text, sizeof(text), value, decimals);
    return PutTextWithFontUnlocked(x, y, text, colour, font, edgeColour, 0);
}

int PutLabelNumberWithFontUnlocked(int x, int y, const char *label, int value, int radix, uint32_t colour, int font,
                                   uint32_t edgeColour)
{
    char number[64], text[256];
    if (FormatNumberText(number, value, radix) < 0) return -1;
    CopyStringBounded(text, sizeof(text), label ? label : "");
    AppendStringBounded(text, sizeof(text), "=");
    AppendStringBounded(text, sizeof(text), number);
    return PutTextWithFontUnlocked(x, y, text, colour, font, edgeColour, 0);
}

int PutLabelFloatWithFontUnlocked(int x, int y, const char *label, double value, int decimals, uint32_t colour,
                                  int font, uint32_t edgeColour)
{
    char number[80], text[256];
    FormatFloatText(number, sizeof(number), value, decimals);
    CopyStringBounded(text, sizeof(text), label ? label : "");
    AppendStringBounded(text, sizeof(text), "=");
    AppendStringBounded(text, sizeof(text), number);
    return PutTextWithFontUnlocked(x, y, text, colour, font, edgeColour, 0);
}
