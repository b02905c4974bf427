// The glyph cache of a font: a ring of square cells in a memory bitmap or a texture, the code
// table that finds a cached character in one step, and the rasteriser that fills cells through
// GetGlyphOutlineA.
#include "font/font.h"

#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/startup.h"
#include "ddraw/display_state.h"
#include "font/texture_glyph_cache.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/surface_2d.h"

namespace {

// Turns the character codes of a string into glyph cells and remembers where each one went.
// CacheStringGlyphs splits text into codes and hands the uncached ones to CacheGlyphs, which takes
// entries at RingPosition, unlinks the code an entry held before, links the new one and has
// RasteriseGlyph fill the cell. Code table and glyph entries point at each other, so both sides
// change together. ResetTextCache gives entries their slots and must have run before glyphs are
// cached; SetupFontCacheGraphs ends with it after rebuilding lost textures.
GlyphOutlineFunction GlyphOutline = GetGlyphOutlineA;

// The first byte is the low half of the index: 0x82 0xA0 gives 0xA082, while a single byte 0x41
// gives 0x0041. The result can reach 0xFFFF, and the table is indexed without a range check.
inline unsigned CodeIndex(const GlyphCode *code) { return code->Bytes[0] | (code->Bytes[1] << 8); }

// Rasterises one code into entry's cell. Failures leave an empty glyph: a code GDI cannot give
// (or whose buffer cannot be had) keeps the advance it has, if any, and draws nothing.
void RasteriseGlyph(FontRecord *f, HDC dc, const TEXTMETRICA &tm, const GlyphCode *code, GlyphEntry *entry)
{
    int e = (f->Type & FONT_TYPE_EDGE) ? f->EdgeSize : 0;
    int cellX, cellY;
    GlyphCellPosition(f, entry->Slot, &cellX, &cellY);
    unsigned char *cell = NULL;
    if (f->TextureCache) {
        // The upload image is shared by the font's glyphs, so it is wiped first; the encoder
        // relies on starting from zero pixels.
        if (f->Upload.Pixels) memset(f->Upload.Pixels, 0, (size_t)f->Upload.Pitch * f->Upload.Height);
    } else {
        // The address uses cellY alone, so a memory font's cells must lie in one column.
        cell = f->MemoryCache + (size_t)cellY * f->RowBytes;
        memset(cell, 0, (size_t)f->RowBytes * f->CellWidth);
    }
    entry->XOffset = entry->YOffset = 0;
    entry->Advance = entry->Width = entry->Height = 0;

    UINT format = (f->Type & FONT_TYPE_ANTIALIAS) ? GGO_GRAY4_BITMAP : GGO_BITMAP;
    MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm;
    memset(&gm, 0, sizeof(gm));
    // GDI wants the lead byte in the high half, the reverse of CodeIndex: 0x82 0xA0 becomes
    // 0x82A0.
    UINT ch = code->Bytes[1] ? (UINT)((code->Bytes[0] << 8) | code->Bytes[1]) : code->Bytes[0];
    // With no buffer the call returns the byte size needed and fills gm, so the metrics are known
    // before anything is allocated.
    DWORD size = GlyphOutline(dc, ch, format, &gm, 0, NULL, &identity);
    if (size == GDI_ERROR) {
        WriteLog("GetGlyphOutline 関数が失敗しました\n");
    } else if (IsSpaceCode(code)) {
        entry->Advance = gm.gmCellIncX;
    } else {
        entry->XOffset = (int16_t)gm.gmptGlyphOrigin.x;
        // GDI measures the origin upwards from the baseline; this turns it into a distance down
        // from the top of the line. Ascent 20 and origin 15 give 5.
        entry->YOffset = (int16_t)(tm.tmAscent - gm.gmptGlyphOrigin.y);
        entry->Advance = gm.gmCellIncX;
        // A character the face lacks may come with no bitmap at all: it stays empty.
        if (size > 0 && gm.gmBlackBoxY > 0 && gm.gmBlackBoxX > 0) {
            // GDI aligns bitmap rows to four bytes. A 1-bit glyph 11 wide and 10 high takes 40
            // bytes, so the pitch is 4.
            int pitch = (int)((size / gm.gmBlackBoxY) & ~3u);
            unsigned char *buffer =
                (unsigned char *)TrackedCallocUnlocked((size_t)size + 2 * (size_t)pitch, __FILE__, __LINE__);
            if (!buffer) {
                WriteLog("アンチエイリアス文字取得用バッファの確保に失敗しました\n");
            } else if (GlyphOutline(dc, ch, format, &gm, size, buffer + pitch, &identity) == GDI_ERROR) {
                WriteLog("GetGlyphOutline 関数が失敗しました\n");
            } else {
                // The bitmap starts one pitch into the buffer, which leaves a zeroed spare row
                // before and after it.
                GlyphBitmap g = {buffer + pitch, pitch, (int)gm.gmBlackBoxX, (int)gm.gmBlackBoxY,
                                 (f->Type & FONT_TYPE_ANTIALIAS) != 0};
                entry->Width = (int16_t)g.Width;
                entry->Height = (int16_t)g.Height;
                if (f->TextureCache) {
                    EncodeGlyphToUpload(&g, f->Type, e, &f->Upload);
                    UploadGlyphToCacheGraph(f, cellX, cellY, g.Width + 2 * e, g.Height + 2 * e);
                } else {
                    EncodeGlyphToMemoryCell(&g, f->Type, e, cell, f->RowBytes, f->CellWidth, f->CellWidth);
                }
            }
            TrackedFreeUnlocked(buffer);
        }
    }
    // The edge widens the character on both sides: advance 12 with edge 2 becomes 16. This also
    // runs after a failure, where the advance may still be 0.
    entry->Advance = (int16_t)(entry->Advance + 2 * e);
    int w = entry->Width + 2 * e, h = entry->Height + 2 * e;
    // Without this an edged font would give an empty glyph a box of 2 * e by 2 * e and draw it. A
    // space keeps such a box, but DrawStringCore skips spaces when drawing.
    if (entry->Width == 0 && entry->Height == 0 && !IsSpaceCode(code)) w = h = 0;
    // The box never reaches past its cell, so drawing reads nothing of the neighbours.
    entry->Width = (int16_t)(w > f->CellWidth ? f->CellWidth : w);
    entry->Height = (int16_t)(h > f->CellWidth ? f->CellWidth : h);
}

}  // namespace

void SetGlyphOutlineFunctionForTest(GlyphOutlineFunction function)
{
    GlyphOutline = function ? function : GetGlyphOutlineA;
}

// Returns the bytes consumed. If the text ends on a lead byte, the second byte read is the
// terminator and 2 is still returned, so a caller's position can pass its end by one; loops must
// test with < and not !=.
int ReadGlyphCode(const char *text, int charsetIndex, GlyphCode *code)
{
    code->Bytes[0] = (unsigned char)text[0];
    code->Bytes[1] = 0;
    code->Bytes[2] = 0;
    if (!IsLeadByteUnlocked(text, charsetIndex)) return 1;
    code->Bytes[1] = (unsigned char)text[1];
    return 2;
}

int IsSpaceCode(const GlyphCode *code)
{
    return code->Bytes[0] == 0x20 || (code->Bytes[0] == 0x81 && code->Bytes[1] == 0x40);
}

// Slots run down a column before moving right: with 4 cells per column and cell width 32, slot 6
// lies at x 32, y 64. A count of zero or less is taken as 1 to avoid dividing by zero.
void GlyphCellPosition(const FontRecord *f, int slot, int *x, int *y)
{
    int perColumn = f->CellsPerColumn > 0 ? f->CellsPerColumn : 1;
    *x = (slot / perColumn) * f->CellWidth;
    *y = (slot % perColumn) * f->CellWidth;
}

// The entry returned holds this code until the ring comes round to it, so don't keep the pointer
// across a call that caches glyphs.
GlyphEntry *FindCachedGlyph(FontRecord *f, const GlyphCode *code)
{
    GlyphCodeTableEntry &c = f->CodeTable[CodeIndex(code)];
    return c.Cached ? c.Entry : NULL;
}

int ResetTextCache(int font)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    memset(f->CodeTable, 0, sizeof(f->CodeTable));
    memset(f->Glyphs, 0, sizeof(f->Glyphs));
    // Entries beyond CacheCount get slot -1 because they own no cell; the ring wraps before it
    // reaches them.
    for (int i = 0; i < FONT_GLYPH_ENTRY_COUNT; ++i) f->Glyphs[i].Slot = i < f->CacheCount ? i : -1;
    f->RingPosition = 0;
    return 0;
}

int CacheStringGlyphs(int font, const char *text, int length, GlyphCode *list, int *count)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    int n = text ? (int)strlen(text) : 0;
    // The length counts bytes, and a negative one means the whole string. If it cuts a two-byte
    // character in half, ReadGlyphCode still takes both bytes.
    if (length != -1 && length >= 0 && length < n) n = length;
    GlyphCode fresh[256];
    int freshCount = 0, chars = 0;
    for (int used = 0; used < n; ++chars) {
        GlyphCode code;
        used += ReadGlyphCode(text + used, f->CharsetIndex, &code);
        if (list) list[chars] = code;
        // Stopping at CacheCount keeps one batch from lapping the ring and evicting its own
        // glyphs. Codes beyond the limits are cached one at a time when DrawStringCore reaches
        // them.
        if (!f->CodeTable[CodeIndex(&code)].Cached && freshCount < 256 && freshCount < f->CacheCount)
            fresh[freshCount++] = code;
    }
    if (freshCount) CacheGlyphs(font, freshCount, fresh);
    if (count) *count = chars;
    return 0;
}

// Does not check whether a code is cached already; callers filter first. Returns the entry of the
// last code, or NULL if the font, the graphics or n rule the work out.
GlyphEntry *CacheGlyphs(int font, int n, const GlyphCode *codes)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f || !FontGraphicsReady() || n < 1) return NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = dc ? SelectObject(dc, f->Font) : NULL;
    if (!dc || !old || old == HGDI_ERROR) AbortEngine("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof(tm));
    GetTextMetricsA(dc, &tm);
    GlyphEntry *last = NULL;
    for (int i = 0; i < n; ++i) {
        GlyphEntry *entry = &f->Glyphs[f->RingPosition];
        // The old code must lose its table link before the cell is reused, or a lookup would
        // return another character's picture. Doing it before the new link also leaves the code
        // cached when old and new are the same.
        if (entry->InUse && entry->CodeEntry) {
            entry->CodeEntry->Cached = 0;
            entry->CodeEntry->Entry = NULL;
        }
        entry->InUse = 0;
        GlyphCodeTableEntry &c = f->CodeTable[CodeIndex(&codes[i])];
        c.Cached = 1;
        c.Entry = entry;
        entry->CodeEntry = &c;
        entry->InUse = 1;
        // The code is marked cached whatever happens here, so one that GDI cannot give stays as an
        // empty glyph and is not requested again until it is evicted.
        RasteriseGlyph(f, dc, tm, &codes[i], entry);
        if (++f->RingPosition >= f->CacheCount) f->RingPosition = 0;
        last = entry;
    }
    // The font must be out of the DC before the DC is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    return last;
}

int SetupFontCacheGraphs(int font)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    // Each lost flag is cleared before its rebuild and set to 1 again on failure, so a later call
    // retries.
    if (f->TextCacheSurfaceLost == 1) {
        f->TextCacheSurfaceLost = 0;
        // A lost surface's record is gone already; this only drops a stale handle.
        if (f->TextCacheSurface != -1) DeleteSurface2D(f->TextCacheSurface);
        f->TextCacheSurface = -1;
        int width, height;
        GetScreenSizeUnlocked(&width, &height);
        GraphCreateFlags flags;
        memset(&flags, 0, sizeof(flags));
        flags.AlphaChFlag = (f->Type & FONT_TYPE_ANTIALIAS) ? 1 : 0;
        flags.SystemMemoryFlag = 1;
        flags.ColorBitDepth = (uint8_t)GetScreenColorBitsUnlocked();
        int surface = AddSurface2D(width, height, 0, 0, -1, -1, 0, 0, &flags);
        if (surface == -1) {
            f->TextCacheSurfaceLost = 1;
            return -1;
        }
        f->TextCacheSurface = surface;
        SetSurface2DLostFlag(surface, &f->TextCacheSurfaceLost);
    }
    // With the textures intact the cached glyphs stay valid, so the table is left alone.
    if (f->CacheGraphLost != 1) return 0;
    f->CacheGraphLost = 0;
    if (BuildTextureGlyphCacheGraphs(f) < 0) {
        f->CacheGraphLost = 1;
        return -1;
    }
    return ResetTextCache(font);
}
