// Fonts and text, internal header: font records and their glyph caches, the font table, the glyph
// rasteriser and encoders, the string drawing core and its memory writers, measuring and the
// default-font forms. Everything here runs under the engine lock; the public calls are in
// font_api.h.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "graphics/engine_handle.h"
#include "image/color_format.h"

struct MEMIMG;

#define FONT_TABLE_SIZE 40
#define FONT_GLYPH_ENTRY_COUNT 2025  // cache slots, plus the entry after the last
#define FONT_GLYPH_CACHE_MAX 2024
#define FONT_CODE_TABLE_SIZE 65536
#define FONT_FACE_SIZE 256
#define DEFAULT_FONT_FACE_SIZE 128
#define FONT_NAME_ENTRY_SIZE 64
// Largest memory glyph cache a font may ask for (bytes); a larger font is refused.
#define FONT_MEMORY_CACHE_LIMIT (256u * 1024u * 1024u)

// Font type bits.
#define FONT_TYPE_EDGE 1
#define FONT_TYPE_ANTIALIAS 2

struct GlyphCodeTableEntry;

// One cache slot: the glyph's metrics and the cell it occupies.
struct GlyphEntry {
    int16_t InUse;
    int16_t XOffset;     // pen to the left of the glyph box
    int16_t YOffset;     // top of the line to the top of the glyph box
    int16_t Advance;     // with 2 x edge for edge types
    int32_t Slot;        // cell number; -1 in the entry after the last
    int16_t Width;       // glyph box with the edge (0 for a space without edge)
    int16_t Height;
    GlyphCodeTableEntry *CodeEntry;  // the code-table entry that points here
};

struct GlyphCodeTableEntry {
    int32_t Cached;
    GlyphEntry *Entry;
};

// A character as 3 bytes: its one or two bytes, then zeros.
struct GlyphCode {
    unsigned char Bytes[3];
};

struct FontRecord {
    int Serial;
    int *LostFlag;
    GlyphEntry Glyphs[FONT_GLYPH_ENTRY_COUNT];
    GlyphCodeTableEntry CodeTable[FONT_CODE_TABLE_SIZE];
    int RingPosition;
    int CacheCount;
    unsigned char *MemoryCache;   // row bytes x cache height (memory caches)
    int RowBytes;
    int BitsPerPixel;             // 1 for type 0, 8 otherwise
    char Face[FONT_FACE_SIZE];
    int Thickness;
    int Size;
    int CellHeight;
    int Italic;
    int Spacing;
    int CellWidth;
    HFONT Font;
    int Type;
    int CharsetIndex;
    int EdgeSize;
    int CacheWidth;
    int CacheHeight;
    int CellsPerColumn;
    int TextCacheSurface;         // 2-D surface handle, -1 none
    int TextCacheSurfaceLost;
    int CacheGraph;               // texture caches, -1 none
    int EdgeGraph;
    int CacheGraphLost;
    GraphImage Upload;            // glyph upload buffer of texture caches
    int TextureCache;
};

struct DefaultFontSettingsRecord {
    char Face[DEFAULT_FONT_FACE_SIZE];
    int Size;
    int Thickness;
    int Type;
    int CharsetIndex;
    int EdgeSize;
    int Italic;
    int Spacing;
};

// The font module's state; the graph system's start clears it (ResetFontModuleState).
struct FontModuleState {
    int TextureCacheForbidden;
    int RequestedGlyphCount;      // 0 automatic
    int DefaultFontHandle;
    DefaultFontSettingsRecord DefaultFontSettings;
};
extern FontModuleState FontState;
extern EngineHandleTable FontTable;

// ---- Font handles and records -------------------------------------------------------------
// Clears the table, the settings and the default font record (no font is freed).
void ResetFontModuleState();
// Default-font settings at their start values.
void SetDefaultFontSettings();
// Graphics are up: a DirectDraw object exists and no screen is locked.
int FontGraphicsReady();
int CreateFontToHandleUnlocked(const char *face, int size, int thickness, int type, int charsetIndex,
                               int edgeSize, int italic, int index, int check);
int FreeFontHandleUnlocked(int font);
FontRecord *FindFontRecordUnlocked(int font);
int IsValidFontHandleUnlocked(int font);
int SetFontHandleSpacingUnlocked(int spacing, int font);
int SetFontLostNotifyUnlocked(int font, int *flag);
int GetFontInfoUnlocked(char *face, int *size, int *thickness, int font);
int IsFontTextureCachedUnlocked(int font);
int GetTextFontHandleUnlocked();
int SetTextureGlyphCacheUnlocked(int allow);
int SetTextureGlyphCacheAltUnlocked(int allow);
int GetTextureGlyphCacheUnlocked();
int SetGlyphCacheCharCountUnlocked(int count);
int GetGlyphCacheCharCountUnlocked();
int RebuildDefaultFont();
int SetTextSizeUnlocked(int size);
int SetTextThicknessUnlocked(int thickness);
int SetTextRenderStyleUnlocked(int type);
int SetTextFaceUnlocked(const char *face, int charsetIndex);
int SetTextSizeThicknessUnlocked(const char *face, int size, int thickness);
int SetTextSpacingUnlocked(int spacing);
int InitFontSystemUnlocked();
int RecreateAllFonts();
int EndFontSystem();
int ListFontNamesUnlocked(char *buffer, int max, int japaneseOnly);
// The charset index -1 stands for: 2 on a code page 949 system, else 1.
int DefaultCharsetIndex();

// Cache sizing of a font (pure): fills CacheWidth, CacheHeight, CacheCount, CellsPerColumn and,
// for memory caches, RowBytes and BitsPerPixel from the record's type and cell width.
// -1 when the cache would exceed FONT_MEMORY_CACHE_LIMIT (or 32-bit sizes).
int SizeTextureGlyphCache(FontRecord *font, int requestedCount);
int SizeMemoryGlyphCache(FontRecord *font, int requestedCount);

// ---- Glyph cache --------------------------------------------------------------------------
int ResetTextCache(int font);
int CacheStringGlyphs(int font, const char *text, int length, GlyphCode *list, int *count);
GlyphEntry *CacheGlyphs(int font, int n, const GlyphCode *codes);
int SetupFontCacheGraphs(int font);
// Splits the character at text into code (the trail byte is taken even when it is the
// terminator); its byte count, 1 or 2.
int ReadGlyphCode(const char *text, int charsetIndex, GlyphCode *code);
// The entry of a cached code, or none.
GlyphEntry *FindCachedGlyph(FontRecord *font, const GlyphCode *code);
// Cell position of a slot.
void GlyphCellPosition(const FontRecord *font, int slot, int *x, int *y);
// A half-width (0x20) or full-width (0x81 0x40) space.
int IsSpaceCode(const GlyphCode *code);

// A glyph bitmap as GetGlyphOutline gives it: 1-bit rows (bit 7 first) or 8-bit levels 0..16,
// rows Pitch bytes apart.
struct GlyphBitmap {
    const unsigned char *Bits;
    int Pitch;
    int Width;
    int Height;
    int Gray;  // 1: one byte per pixel, levels 0..16
};
// Writes the glyph (and its edge) into a memory cache cell of cellWidth x cellHeight pixels,
// rowBytes apart, for the font type; the cell must already be clear. Nothing outside the cell is
// written.
void EncodeGlyphToMemoryCell(const GlyphBitmap *glyph, int type, int edgeSize, unsigned char *cell,
                             int rowBytes, int cellWidth, int cellHeight);
// Writes the glyph into the cleared upload image of a texture cache (16-bit; glyph cell on the
// left, edge cell at half the width for edge types). Nothing outside the image is written.
void EncodeGlyphToUpload(const GlyphBitmap *glyph, int type, int edgeSize, GraphImage *upload);
// Test hook: a replacement for GetGlyphOutlineA (null restores it).
typedef DWORD(WINAPI *GlyphOutlineFunction)(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2 *);
void SetGlyphOutlineFunctionForTest(GlyphOutlineFunction function);

// ---- String drawing -----------------------------------------------------------------------
int IsLeadByteUnlocked(const char *text, int charsetIndex);
// Colours of a memory writer: packed text and edge colours of the target's layout.
struct TextWriteColors {
    uint32_t Text;
    uint32_t Edge;
};
// Writes the rectangle (srcX, srcY, width, height) of the font's memory cache with its top-left
// at (destX, destY) of the target (vertical: turned clockwise, see the core), clipped to clip and
// to the target. The writer follows the target's layout: 8-bit paletted, 16-bit (2-byte pixels,
// 4-byte with alpha for anti-aliased types) or 32-bit.
void WriteGlyphToMemImg(const FontRecord *font, int srcX, int srcY, int width, int height, MEMIMG *target,
                        int destX, int destY, const RECT *clip, const TextWriteColors *colors, int transparent,
                        int vertical);
// ARGB of an anti-aliased cache code (type 2 or 3) over 8-bit channels; alpha 0 where nothing covers.
uint32_t CoverageColor(unsigned code, int type, uint32_t textRgb, uint32_t edgeRgb);
int DrawStringCore(int draw, int x, int y, int scaled, double scaleX, double scaleY, const char *text,
                   uint32_t colour, MEMIMG *target, const RECT *clip, int transparent, int font,
                   uint32_t edgeColour, int length, int vertical, int *size);
int PutTextWithFontUnlocked(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour,
                            int vertical);
int PutTextVerticalWithFontUnlocked(int x, int y, const char *text, uint32_t colour, int font,
                                    uint32_t edgeColour);
int PutTextScaledWithFontUnlocked(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour,
                                  int font, uint32_t edgeColour, int vertical);
int PutTextScaledVerticalWithFontUnlocked(int x, int y, double scaleX, double scaleY, const char *text,
                                          uint32_t colour, int font, uint32_t edgeColour);
int PutNumberWithFontUnlocked(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edgeColour);
int PutFloatWithFontUnlocked(int x, int y, double value, int decimals, uint32_t colour, int font,
                             uint32_t edgeColour);
int PutLabelNumberWithFontUnlocked(int x, int y, const char *label, int value, int radix, uint32_t colour,
                                   int font, uint32_t edgeColour);
int PutLabelFloatWithFontUnlocked(int x, int y, const char *label, double value, int decimals, uint32_t colour,
                                  int font, uint32_t edgeColour);
// The text of the number forms (bounded; -1 for a radix outside 2..36).
int FormatNumberText(char *buffer, int value, int radix);
int FormatFloatText(char *buffer, int size, double value, int decimals);

// ---- Measuring, images, default-font forms ------------------------------------------------
int MeasureTextWithFontUnlocked(const char *text, int length, int font, int vertical);
int MeasureTextScaledWithFontUnlocked(double scale, const char *text, int length, int font, int vertical);
int MeasureTextUnlocked(const char *text, int length, int vertical);
int MeasureTextScaledUnlocked(double scale, const char *text, int length, int vertical);
int GetFontHandleSizeUnlocked(int font);
int GetFontCellWidthUnlocked(int font);
int QueryTextSizeUnlocked();
int GetTextCellWidthUnlocked();
int DrawStringToImageUnlocked(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour,
                              GraphImage *image, const RECT *clip, int font, int vertical, int *size);
int PutMaskTextWithFontUnlocked(int x, int y, int set, int font, const char *text);
int PutMaskTextUnlocked(int x, int y, int set, const char *text);
int PutTextUnlocked(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour);
int PutTextVerticalUnlocked(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour);
int PutTextScaledUnlocked(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour,
                          uint32_t edgeColour);
int PutTextScaledVerticalUnlocked(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour,
                                  uint32_t edgeColour);
int PutNumberUnlocked(int x, int y, int value, int radix, uint32_t colour, uint32_t edgeColour);
int PutFloatUnlocked(int x, int y, double value, int decimals, uint32_t colour, uint32_t edgeColour);
int PutLabelNumberUnlocked(int x, int y, const char *label, int value, int radix, uint32_t colour,
                           uint32_t edgeColour);
int PutLabelFloatUnlocked(int x, int y, const char *label, double value, int decimals, uint32_t colour,
                          uint32_t edgeColour);
