// Font handles: the 40-slot font table, font records with their GDI font and cache sizing,
// creation and release, the default font, the font system's start, re-creation and end, and the
// listing of installed faces.
#include "font/font.h"

#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "d3d/d3d_services.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/surface_2d.h"

// A font lives in a slot of FontSlots, and its handle is built from the slot number and a serial.
// CreateFontToHandleUnlocked fills the slot first, then makes the GDI font, measures it, and sizes
// a texture cache or, failing that, a memory cache; DestroyFontAtSlot is the one way back, also
// for half-made fonts. The default font is an ordinary font whose wanted values sit in FontState:
// the SetText calls change them and RebuildDefaultFont replaces the font when they differ.
// RecreateAllFonts makes each font again under its old handle. These functions take no lock
// themselves.
FontModuleState FontState;

namespace {
// Null marks a free slot; creation and release both depend on this. FontTable points at this array
// and the next one, so handle lookups see changes at once.
void *FontSlots[FONT_TABLE_SIZE];
// The serial last given out for each slot. Releasing a font leaves it in place, and the next
// creation in the slot overwrites it.
unsigned short FontSerials[FONT_TABLE_SIZE];

// Indexed by the charset index, which creation checks to be 0 to 2 before it reads here.
const int FontCharsetTable[3] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGEUL_CHARSET};

// Both creation and ExpectedDefaultFontValues use this test to drop anti-aliasing. They have to
// agree, or the default font would never match its settings.
int ScreenIs8Bit() { return DisplayState.DisplayColorBits == 8 || GetScreenColorBitsUnlocked() == 8; }

// The handle of slot with the check number, kind 4.
int FontHandleOf(int slot, int check) { return MakeEngineHandle(slot, check, HandleKindFont); }

// Gives -1 when all slots are taken.
int LowestFreeSlot()
{
    for (int i = 0; i < FONT_TABLE_SIZE; ++i)
        if (!FontSlots[i]) return i;
    return -1;
}

// Frees what a record owns and empties its slot.
void DestroyFontAtSlot(int slot)
{
    // An empty slot is skipped, so loops over the whole table can call this without testing first.
    FontRecord *f = (FontRecord *)FontSlots[slot];
    if (!f) return;
    if (f->Font) DeleteObject(f->Font);
    TrackedFreeUnlocked(f->MemoryCache);
    if (f->TextCacheSurface != -1) DeleteSurface2D(f->TextCacheSurface);
    // Releasing every graph (at a mode switch, at the end) may have taken the cache graphs first.
    if (f->CacheGraph != -1) {
        // Each graph is looked up before it is released, since its handle may no longer name
        // anything.
        if (FindGraphRecordUnlocked(f->CacheGraph)) ReleaseGraphUnlocked(f->CacheGraph, 0);
        if (FindGraphRecordUnlocked(f->EdgeGraph)) ReleaseGraphUnlocked(f->EdgeGraph, 0);
    }
    TrackedFreeUnlocked(f->Upload.Pixels);
    // The flag belongs to the font's owner and is written here, so it must stay valid memory as
    // long as it is registered.
    if (f->LostFlag) *f->LostFlag = 1;
    TrackedFreeUnlocked(f);
    FontSlots[slot] = NULL;
    FontTable.UsedCount--;
}

// Used after the record is in its slot. It releases whatever the record already owns and gives the
// -1 that creation returns.
int UndoFontCreation(int slot)
{
    DestroyFontAtSlot(slot);
    return -1;
}

// The GDI font of the request, with the fallbacks; null after logging when none can be made.
HFONT MakeGdiFont(const char *face, int size, int thickness, int italic, int charset)
{
    // The weight is thickness times 100, so the default 6 asks for 600. A positive size is a cell
    // height to GDI, not a character height.
    HFONT font;
    if (face && face[0]) {
        // A named face is tried with the wanted character set, then two fixed ones. The face
        // itself is not swapped for another, and italic is kept in all three tries.
        const int tries[3] = {charset, DEFAULT_CHARSET, SHIFTJIS_CHARSET};
        for (int i = 0; i < 3; ++i) {
            font = CreateFontA(size, 0, 0, 0, thickness * 100, italic, 0, 0, tries[i], 0, 0,
                               NONANTIALIASED_QUALITY, FIXED_PITCH, face);
            if (font) return font;
        }
        WriteLog("指定のフォントの作成に失敗しました\n");
        return NULL;
    }
    // With no face GDI chooses one from the other values. The second try drops both italic and the
    // wanted character set.
    font = CreateFontA(size, 0, 0, 0, thickness * 100, italic, 0, 0, charset, 0, 0, NONANTIALIASED_QUALITY,
                       FIXED_PITCH, NULL);
    if (!font)
        font = CreateFontA(size, 0, 0, 0, thickness * 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                           FIXED_PITCH, NULL);
    if (!font) WriteLog("フォントの作成に失敗しました\n");
    return font;
}

// True only when 16-bit formats with 4-4-4-4 and 5-5-5-1 colour and alpha bits are both there.
// Creation uses the first for anti-aliased fonts and the second for the rest, so one missing
// format rules out texture caches for both.
int TextureFormatsOffered()
{
    const ImageColorFormat *a4 = QueryTextureColorFormatUnlocked(1, 0, 0, 0);
    const ImageColorFormat *a1 = QueryTextureColorFormatUnlocked(0, 1, 0, 0);
    return a4 && a4->ColorBitDepth == 16 && a4->RedWidth == 4 && a4->GreenWidth == 4 && a4->BlueWidth == 4 &&
           a4->AlphaWidth == 4 && a1 && a1->ColorBitDepth == 16 && a1->RedWidth == 5 && a1->GreenWidth == 5 &&
           a1->BlueWidth == 5 && a1->AlphaWidth == 1;
}

// The values a font made from the default-font settings gets in its record.
void ExpectedDefaultFontValues(int *type, int *edgeSize)
{
    // Repeats the adjustments that creation makes, without making a font. With Type 0 and EdgeSize
    // 3 the edge bit is clear, so the size is dropped to -1 and then becomes 1. A change to these
    // rules in CreateFontToHandleUnlocked has to be made here too.
    const DefaultFontSettingsRecord &s = FontState.DefaultFontSettings;
    int t = s.Type == -1 ? 0 : s.Type;
    int e = (t & FONT_TYPE_EDGE) ? s.EdgeSize : -1;
    if (e > 1) t |= FONT_TYPE_EDGE;
    if (e == -1) e = 1;
    if (ScreenIs8Bit()) t &= ~FONT_TYPE_ANTIALIAS;
    *type = t;
    *edgeSize = e;
}

// Carries the state of one listing through the callback's LPARAM. Count is both the number of
// names stored and the index of the next free entry; Max 0 means no limit.
struct FontNameList {
    char *Names;
    int Max;
    int Count;
    int JapaneseOnly;
};

// Windows calls this for each face, and one face can come several times, for example once per
// character set. Returning 1 goes on to the next face and 0 ends the enumeration.
int CALLBACK ListFontNamesCallback(const LOGFONTA *logFont, const TEXTMETRICA *, DWORD fontType, LPARAM param)
{
    FontNameList *list = (FontNameList *)param;
    const ENUMLOGFONTEXA *info = (const ENUMLOGFONTEXA *)logFont;
    const char *name = (const char *)info->elfFullName;
    // Values other than 0 and 1 reject each face, so the list stays empty.
    if (list->JapaneseOnly != 0 && list->JapaneseOnly != 1) return 1;
    if (list->JapaneseOnly == 1 &&
        (!(fontType & TRUETYPE_FONTTYPE) || logFont->lfCharSet != SHIFTJIS_CHARSET))
        return 1;
    // A leading @ marks the Windows variant of a face for vertical writing, so it is left out.
    if (name[0] == '@') return 1;
    // Repeats are found by comparing with the names already stored, which is why a listing needs
    // storage even when only the count is wanted.
    for (int i = 0; i < list->Count; ++i)
        if (!StringsDiffer(list->Names + i * FONT_NAME_ENTRY_SIZE, name)) return 1;
    CopyStringBounded(list->Names + list->Count * FONT_NAME_ENTRY_SIZE, FONT_NAME_ENTRY_SIZE, name);
    list->Count++;
    // Tested after storing: with Max 3 the third name raises Count to 3 and ends the enumeration
    // before a fourth could be written.
    return list->Max != 0 && list->Count >= list->Max ? 0 : 1;
}

}  // namespace

EngineHandleTable FontTable = {HandleKindFont, FONT_TABLE_SIZE, FontSlots, FontSerials, 0, 0, 0};

// Clearing FontState also zeroes the default font settings, so SetDefaultFontSettings belongs
// after this call. The default handle is set to -1 separately because -1, not 0, stands for no
// font.
void ResetFontModuleState()
{
    InitEngineHandleTable(&FontTable, HandleKindFont, FONT_TABLE_SIZE, FontSlots, FontSerials);
    memset(&FontState, 0, sizeof(FontState));
    FontState.DefaultFontHandle = -1;
}

// Only stores values; no font is made or replaced until RebuildDefaultFont runs.
void SetDefaultFontSettings()
{
    DefaultFontSettingsRecord &s = FontState.DefaultFontSettings;
    memset(&s, 0, sizeof(s));
    s.Size = 16;
    s.Thickness = 6;
    s.Type = 0;
    // Charset index 1 is Shift-JIS on every system here, whereas passing -1 to a setter asks
    // DefaultCharsetIndex.
    s.CharsetIndex = 1;
    s.EdgeSize = 1;
}

// Creation, InitFontSystemUnlocked and SetTextSizeThicknessUnlocked give -1 while this is false.
int FontGraphicsReady() { return !DrawStateBlock.ScreenLockedFlag && ImageSurfaceDirectDraw() != NULL; }

// Code page 949 is Korean and gives the Hangeul index; any other code page gives Shift-JIS.
int DefaultCharsetIndex() { return GetOEMCP() == 949 ? 2 : 1; }

// Picks the texture size and counts the square cells, CellWidth on a side, that fit in it. Gives
// -1 when no usable size exists, and creation then falls back to a memory cache.
int SizeTextureGlyphCache(FontRecord *f, int requested)
{
    int cw = f->CellWidth;
    if (cw <= 0) return -1;
    long long width, height;
    if (requested > 0) {
        // Takes a square with room for the requested count and rounds up to a power of two. For
        // 100 glyphs and cells of 16 the side is (10 + 1) * 16 = 176, so the texture is 256 by
        // 256.
        long long side = ((long long)SqrtFloat((float)requested) + 1) * cw, power = 8;
        while (power < side) power *= 2;
        width = height = power;
    } else {
        width = height = 512;
        // Grows the smaller side until at least 10 cells fit. With cells of 200, 512 by 512 holds
        // 2 * 2 = 4, and 1024 by 512 holds 5 * 2 = 10, which is enough.
        while ((height / cw) * (width / cw) < 10) {
            if (width <= height) width *= 2;
            else height *= 2;
            if (width > 65536 || height > 65536) return -1;
        }
    }
    // Height needs no test of its own: it equals width on the requested path, and the loop has
    // checked both on the automatic one.
    if (width > 65536) return -1;
    long long count = (height / cw) * (width / cw);
    if (count > FONT_GLYPH_CACHE_MAX) count = FONT_GLYPH_CACHE_MAX;
    if (count < 1) return -1;
    f->CacheWidth = (int)width;
    f->CacheHeight = (int)height;
    f->CacheCount = (int)count;
    f->CellsPerColumn = (int)(height / cw);
    return 0;
}

// Lays the cells out in one column, so the cache is one cell wide and count cells high. It
// overwrites the sizes a failed texture attempt may have left in the record.
int SizeMemoryGlyphCache(FontRecord *f, int requested)
{
    long long cw = f->CellWidth;
    if (cw <= 0) return -1;
    // Type 0, with neither edge nor anti-aliasing, needs one bit per pixel; the other types use a
    // byte.
    int bits = f->Type == 0 ? 1 : 8;
    long long count = requested;
    if (count <= 0) {
        // The automatic count shrinks as cells grow: cells of 24 give 327680 / 576 = 568 before
        // the upper limit is applied, while cells of 200 give 8, which is raised to 20.
        count = 0x50000 / (cw * cw);
        if (count < 20) count = 20;
    }
    if (count > FONT_GLYPH_CACHE_MAX) count = FONT_GLYPH_CACHE_MAX;
    // Rows are rounded up to whole bytes, so a row of 24 pixels takes 3 bytes at one bit and 24 at
    // eight. The sums are done in 64 bits so that the limit test sees the true size.
    long long rowBytes = (cw * bits + 7) / 8, height = cw * count;
    // A huge font would make a cache whose size no 32-bit field holds: refuse it.
    if (height > 0x7FFFFFFF || rowBytes * height > (long long)FONT_MEMORY_CACHE_LIMIT) return -1;
    f->BitsPerPixel = bits;
    f->CacheCount = (int)count;
    f->CacheWidth = (int)cw;
    f->CacheHeight = (int)height;
    f->CellsPerColumn = (int)count;
    f->RowBytes = (int)rowBytes;
    return 0;
}

// Arguments are checked and defaults filled in before anything is allocated. After the record
// enters its slot, failures leave through UndoFontCreation. An index of -1 takes a free slot and a
// new serial; RecreateAllFonts passes both to get the same handle back.
int CreateFontToHandleUnlocked(const char *face, int size, int thickness, int type, int charsetIndex, int edgeSize,
                               int italic, int index, int check)
{
    if (!FontGraphicsReady()) return -1;
    // Types and charset indices outside their tables have no meaning: refuse them.
    if (type == -1) type = 0;
    if (type < 0 || type > 3) return -1;
    if (edgeSize < -1) return -1;
    // An edge wider than 1 turns the edge on by itself: type 2 with edge size 2 becomes 3. An edge
    // of 1 counts only if the caller set the bit.
    if (edgeSize > 1) type |= FONT_TYPE_EDGE;
    if (size == -1) size = 16;
    if (thickness == -1) thickness = 6;
    if (edgeSize == -1) edgeSize = 1;
    if (charsetIndex == -1) charsetIndex = DefaultCharsetIndex();
    if (charsetIndex < 0 || charsetIndex > 2) return -1;

    int slot;
    if (index == -1) {
        slot = LowestFreeSlot();
        if (slot < 0) return WriteLogFormat("作成できるフォントハンドル数 %d の限界を超えました", FONT_TABLE_SIZE);
    } else {
        // A slot named by the caller must be empty, so the old font has to be destroyed before it
        // is made again in place.
        if (index < 0 || index >= FONT_TABLE_SIZE || FontSlots[index]) return -1;
        if (check < 0 || check > HANDLE_SERIAL_MAX) return -1;
        slot = index;
    }

    FontRecord *f = (FontRecord *)TrackedCallocUnlocked(sizeof(FontRecord), __FILE__, __LINE__);
    if (!f) return WriteLog("フォント管理用メモリ領域の確保に失敗しました\n");
    // The record goes into its slot this early so that UndoFontCreation can find it and
    // SetupFontCacheGraphs can be given a handle for it.
    FontSlots[slot] = f;
    FontTable.UsedCount++;
    // Release takes any value but -1 for a real surface or graph, so these must be set before the
    // first step that can fail.
    f->TextCacheSurface = -1;
    f->CacheGraph = -1;
    f->EdgeGraph = -1;
    // The record keeps the reduced type: on an 8-bit screen type 3 is stored as 1.
    if (ScreenIs8Bit()) type &= ~FONT_TYPE_ANTIALIAS;
    f->EdgeSize = edgeSize;
    f->Type = type;
    f->Size = size;
    f->Thickness = thickness;
    f->Italic = italic;
    f->Spacing = 0;
    if (index == -1) {
        // For a new handle the check argument is replaced by the running serial, which goes back
        // to 0 after HANDLE_SERIAL_MAX. A slot used again thus normally gets a different handle.
        check = FontTable.SerialCounter;
        FontTable.SerialCounter = check + 1 > HANDLE_SERIAL_MAX ? 0 : check + 1;
    }
    f->Serial = check;
    FontSerials[slot] = (unsigned short)check;

    // One failed condition is enough to choose the memory cache, and the format query comes last,
    // after the cheaper settings.
    f->TextureCache = !FontState.TextureCacheForbidden && DrawStateBlock.UseTextureGraphs && GraphSettings.D3DInUse &&
                      !GetMemImgScreenModeUnlocked() && TextureFormatsOffered();

    CopyStringBounded(f->Face, sizeof(f->Face), face ? face : "");
    HFONT font = MakeGdiFont(face, size, thickness, italic, FontCharsetTable[charsetIndex]);
    if (!font) return UndoFontCreation(slot);

    HDC dc = CreateCompatibleDC(NULL);
    if (!dc) {
        // The record does not hold the font yet, so undoing the creation would not delete it.
        DeleteObject(font);
        WriteLog("ＤＣの取得に失敗しました\n");
        return UndoFontCreation(slot);
    }
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof(tm));
    GetTextMetricsA(dc, &tm);
    // The old font is selected back before the DC goes, so that the new font is not in use by any
    // DC when it is later deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    // From here the record owns the GDI font, and UndoFontCreation deletes it.
    f->Font = font;
    long long edge2 = (type & FONT_TYPE_EDGE) ? 2LL * edgeSize : 0;
    // The edge adds its size on both sides, and the width is rounded up to a multiple of 8. A
    // widest character of 17 with an edge of 2 gives 21, rounded to 24. An odd height goes up by
    // one.
    long long cellWidth = ((tm.tmMaxCharWidth + edge2 + 7) / 8) * 8, cellHeight = tm.tmHeight + edge2;
    if (cellHeight & 1) cellHeight++;
    if (cellWidth > 0x7FFF || cellHeight > 0x7FFF) {
        WriteLog("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        return UndoFontCreation(slot);
    }
    f->CellWidth = (int)cellWidth;
    f->CellHeight = (int)cellHeight;

    if (f->TextureCache) {
        int ok = SizeTextureGlyphCache(f, FontState.RequestedGlyphCount) == 0;
        if (ok) {
            // Marked lost before the setup call because no graph exists yet; the mark is taken
            // back if setup fails.
            f->CacheGraphLost = 1;
            ok = SetupFontCacheGraphs(FontHandleOf(slot, check)) == 0;
        }
        if (!ok) {
            // Not fatal: clearing TextureCache sends the font to the memory cache branch below.
            WriteLog("テクスチャ文字キャッシュの作成に失敗しました\n");
            f->TextureCache = 0;
            f->CacheGraphLost = 0;
        } else {
            const ImageColorFormat *format =
                (type & FONT_TYPE_ANTIALIAS) ? QueryTextureColorFormatUnlocked(1, 0, 0, 0)
                                             : QueryTextureColorFormatUnlocked(0, 1, 0, 0);
            f->Upload.ColorFormat = *format;
            // The upload image is twice as wide for edged fonts. With cells of 24 and an edge it
            // is 48 pixels wide, and the pitch is that times the bytes per pixel.
            f->Upload.Width = f->CellWidth * ((type & FONT_TYPE_EDGE) ? 2 : 1);
            f->Upload.Height = f->CellWidth + (int)edge2;
            f->Upload.Pitch = format->PixelByte * f->Upload.Width;
            f->Upload.Pixels =
                TrackedCallocUnlocked((size_t)f->Upload.Pitch * f->Upload.Height, __FILE__, __LINE__);
            if (!f->Upload.Pixels) {
                WriteLog("文字キャッシュ処理用メモリの確保に失敗しました\n");
                return UndoFontCreation(slot);
            }
        }
    }
    // Tested again rather than joined by an else, since a failed texture attempt arrives here too.
    if (!f->TextureCache) {
        if (SizeMemoryGlyphCache(f, FontState.RequestedGlyphCount) < 0) {
            WriteLog("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return UndoFontCreation(slot);
        }
        f->MemoryCache =
            (unsigned char *)TrackedCallocUnlocked((size_t)f->RowBytes * (size_t)f->CacheHeight, __FILE__, __LINE__);
        if (!f->MemoryCache) {
            WriteLog("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return UndoFontCreation(slot);
        }
        // Same order as for the texture cache: mark as lost, then let the setup call work from the
        // handle. This time a failure ends the creation.
        f->TextCacheSurfaceLost = 1;
        if (SetupFontCacheGraphs(FontHandleOf(slot, check)) < 0) {
            WriteLog("フォント用描画スクリーンの作成に失敗しました\n");
            return UndoFontCreation(slot);
        }
    }
    int handle = FontHandleOf(slot, check);
    ResetTextCache(handle);
    f->CharsetIndex = charsetIndex;
    f->LostFlag = NULL;
    return handle;
}

// Freeing the default font this way leaves its old handle in FontState; the next
// RebuildDefaultFont finds no record for it and makes a new font.
int FreeFontHandleUnlocked(int font)
{
    int slot = CheckEngineHandle(&FontTable, font);
    if (slot < 0) return -1;
    DestroyFontAtSlot(slot);
    return 0;
}

FontRecord *FindFontRecordUnlocked(int font) { return (FontRecord *)FindEngineHandleRecord(&FontTable, font); }

int IsValidFontHandleUnlocked(int font) { return FindFontRecordUnlocked(font) != NULL; }

int SetFontHandleSpacingUnlocked(int spacing, int font)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    f->Spacing = spacing;
    return 0;
}

// A font has one flag at a time. Registering another replaces it without writing to the old one,
// and null ends the notice.
int SetFontLostNotifyUnlocked(int font, int *flag)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    f->LostFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int GetFontInfoUnlocked(char *face, int *size, int *thickness, int font)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    if (!f) return -1;
    // The copy has no length limit, so the caller's buffer must hold the stored name and its
    // ending zero.
    if (face) CopyString(face, f->Face);
    if (size) *size = f->Size;
    if (thickness) *thickness = f->Thickness;
    return 0;
}

int IsFontTextureCachedUnlocked(int font)
{
    FontRecord *f = FindFontRecordUnlocked(font);
    // Three answers: 1 for a texture cache, 0 for a memory cache, -1 for a bad handle.
    return f ? f->TextureCache : -1;
}

int GetTextFontHandleUnlocked() { return FontState.DefaultFontHandle; }

int SetTextureGlyphCacheUnlocked(int allow)
{
    // Stored as a prohibition, so the zeroed state after ResetFontModuleState allows texture
    // caches. Existing fonts keep the cache they have.
    FontState.TextureCacheForbidden = allow == 0;
    return 0;
}

int SetTextureGlyphCacheAltUnlocked(int allow) { return SetTextureGlyphCacheUnlocked(allow); }

int GetTextureGlyphCacheUnlocked() { return FontState.TextureCacheForbidden == 0; }

int SetGlyphCacheCharCountUnlocked(int count)
{
    // A negative count has no cache size: it means automatic.
    FontState.RequestedGlyphCount = count < 0 ? 0 : count;
    return 0;
}

int GetGlyphCacheCharCountUnlocked() { return FontState.RequestedGlyphCount; }

// Compares the live default font with the settings and replaces it only on a difference, so
// setting the same value twice costs no new font. A replacement gets a new handle, and a copy of
// the old one held elsewhere goes stale.
int RebuildDefaultFont()
{
    const DefaultFontSettingsRecord &s = FontState.DefaultFontSettings;
    FontRecord *f = FindFontRecordUnlocked(FontState.DefaultFontHandle);
    int type, edge;
    ExpectedDefaultFontValues(&type, &edge);
    int charset = s.CharsetIndex == -1 ? DefaultCharsetIndex() : s.CharsetIndex;
    // The record holds the reduced type (no anti-aliasing on 8-bit screens), so the settings are
    // reduced the same way before comparing; otherwise such a font would be re-made every call.
    if (f && !StringsDiffer(f->Face, s.Face) && f->Type == type && f->Size == (s.Size == -1 ? 16 : s.Size) &&
        f->Thickness == (s.Thickness == -1 ? 6 : s.Thickness) && f->CharsetIndex == charset && f->EdgeSize == edge &&
        f->Italic == s.Italic)
        return 0;
    FreeFontHandleUnlocked(FontState.DefaultFontHandle);
    FontState.DefaultFontHandle =
        CreateFontToHandleUnlocked(s.Face, s.Size, s.Thickness, s.Type, s.CharsetIndex,
                                   (s.Type & FONT_TYPE_EDGE) ? s.EdgeSize : -1, s.Italic, -1, -1);
    // A new record starts with spacing 0, so the stored spacing has to be applied again. Spacing
    // is not part of the comparison above, as it can change without a new font.
    SetFontHandleSpacingUnlocked(s.Spacing, FontState.DefaultFontHandle);
    return 0;
}

int SetTextSizeUnlocked(int size)
{
    // The setting is stored even if graphics are not ready and no font can be made; a later
    // rebuild picks it up.
    FontState.DefaultFontSettings.Size = size == -1 ? 16 : size;
    return RebuildDefaultFont();
}

int SetTextThicknessUnlocked(int thickness)
{
    FontState.DefaultFontSettings.Thickness = thickness == -1 ? 6 : thickness;
    return RebuildDefaultFont();
}

int SetTextRenderStyleUnlocked(int type)
{
    FontState.DefaultFontSettings.Type = type == -1 ? 0 : type;
    return RebuildDefaultFont();
}

int SetTextFaceUnlocked(const char *face, int charsetIndex)
{
    CopyStringBounded(FontState.DefaultFontSettings.Face, DEFAULT_FONT_FACE_SIZE, face ? face : "");
    // The default index is resolved before storing, so the comparison in RebuildDefaultFont sees
    // the same value the record will hold.
    FontState.DefaultFontSettings.CharsetIndex = charsetIndex == -1 ? DefaultCharsetIndex() : charsetIndex;
    return RebuildDefaultFont();
}

int SetTextSizeThicknessUnlocked(const char *, int size, int thickness)
{
    // Refused before the settings are touched, unlike the single setters. Both values are then
    // stored before one rebuild, so at most one font is made.
    if (!FontGraphicsReady()) return -1;
    FontState.DefaultFontSettings.Size = size == -1 ? 16 : size;
    FontState.DefaultFontSettings.Thickness = thickness == -1 ? 6 : thickness;
    RebuildDefaultFont();
    return 0;
}

int SetTextSpacingUnlocked(int spacing)
{
    // The rebuild comes first because it may change the handle; the spacing is then put on
    // whichever font is current.
    RebuildDefaultFont();
    FontState.DefaultFontSettings.Spacing = spacing;
    SetFontHandleSpacingUnlocked(spacing, FontState.DefaultFontHandle);
    return 0;
}

int InitFontSystemUnlocked()
{
    if (!FontGraphicsReady()) return -1;
    WriteLog("フォントの初期化を行います\n");
    IndentLogUnlocked();
    // The values come from the live font, not from the settings, and must be copied out before the
    // loop below frees the record. Without a default font the starting values are used.
    FontRecord *d = FindFontRecordUnlocked(FontState.DefaultFontHandle);
    char face[FONT_FACE_SIZE] = "";
    int thickness = 6, type = -1, size = 16, edge = -1, charset = -1, italic = 0;
    if (d) {
        CopyString(face, d->Face);
        thickness = d->Thickness, type = d->Type, size = d->Size, edge = d->EdgeSize;
        charset = d->CharsetIndex, italic = d->Italic;
    }
    // Fonts of other owners go too. Their registered flags become 1 and their handles are not made
    // again.
    for (int i = 0; i < FONT_TABLE_SIZE; ++i) DestroyFontAtSlot(i);
    FontState.DefaultFontHandle = CreateFontToHandleUnlocked(face, size, thickness, type, charset, edge, italic, -1, -1);
    OutdentLogUnlocked();
    WriteLog("フォントの初期化は正常に終了しました\n");
    return 0;
}

// Each font is copied out, destroyed and made again with its old slot and serial. A font in slot 5
// with serial 12 comes back under the same handle value, so owners and DefaultFontHandle need no
// update.
int RecreateAllFonts()
{
    for (int i = 0; i < FONT_TABLE_SIZE; ++i) {
        FontRecord *f = (FontRecord *)FontSlots[i];
        if (!f) continue;
        char face[FONT_FACE_SIZE];
        CopyString(face, f->Face);
        int check = f->Serial, type = f->Type, charset = f->CharsetIndex, size = f->Size;
        int thickness = f->Thickness, edge = f->EdgeSize, italic = f->Italic, spacing = f->Spacing;
        int *lostFlag = f->LostFlag;
        // Must come before the creation, which refuses an occupied slot. It also sets the owner's
        // flag to 1, and that value stays if the font cannot be made again.
        DestroyFontAtSlot(i);
        int handle = CreateFontToHandleUnlocked(face, size, thickness, type, charset, edge, italic, i, check);
        SetFontHandleSpacingUnlocked(spacing, handle);
        // The handle names a font again, so its owner keeps the registration (its flag back at
        // 0); an owner that took the flag for a lost font would make a second font and leak
        // the slot at every loss.
        SetFontLostNotifyUnlocked(handle, lostFlag);
    }
    return 0;
}

int EndFontSystem()
{
    // Every font goes, the default one too; none is made again at the end.
    for (int i = 0; i < FONT_TABLE_SIZE; ++i) DestroyFontAtSlot(i);
    FontState.DefaultFontHandle = -1;
    return 0;
}

// Gives the number of different names found. With a caller's buffer, max 0 sets no limit, so the
// buffer must have room for every name that passes the filter.
int ListFontNamesUnlocked(char *buffer, int max, int japaneseOnly)
{
    FontNameList list;
    list.JapaneseOnly = japaneseOnly;
    list.Count = 0;
    list.Max = max;
    char *temp = NULL;
    if (!buffer) {
        temp = (char *)TrackedAllocUnlocked(4096 * FONT_NAME_ENTRY_SIZE, __FILE__, __LINE__);
        if (!temp) return 0;
        list.Names = temp;
        // Keeps the callback inside the temporary array, so a count without a buffer never passes
        // 4096.
        if (list.Max == 0 || list.Max > 4096) list.Max = 4096;
    } else {
        list.Names = buffer;
    }
    HDC dc = GetDC(NULL);
    LOGFONTA logFont;
    memset(&logFont, 0, sizeof(logFont));
    // DEFAULT_CHARSET does not narrow the enumeration to one character set; the callback does the
    // filtering.
    logFont.lfCharSet = DEFAULT_CHARSET;
    // The callback runs only during this call, so it can work on the local list, and the temporary
    // names can be freed right after.
    EnumFontFamiliesExA(dc, &logFont, (FONTENUMPROCA)ListFontNamesCallback, (LPARAM)&list, 0);
    ReleaseDC(NULL, dc);
    TrackedFreeUnlocked(temp);
    return list.Count;
}
