// The public calls of fonts and text (declarations only; engine.h gathers every group). Each takes
// the engine lock, except IsLeadByte. Fonts are named by font handles; colours are pixel values
// of the target's colour format. Lengths are in bytes, -1 meaning the whole text.
#pragma once
#include <stdint.h>

struct FontRecord;
struct GraphImage;
struct tagRECT;

// Installed face names into buffer (64-byte entries; null: only counted), at most max (0: all);
// japaneseOnly 1 lists only Japanese TrueType faces, told by their Shift-JIS character set: the
// script name the system reports is in its own language ("Japanese" on an English system), so a
// comparison with the Japanese word for it would list nothing there. The number of names.
int ListFontNames(char *buffer, int max, int japaneseOnly);
// Releases every font and makes the default font again; 0, -1 before graphics start.
int InitFontSystem();
// A font handle, or -1. -1 in size, thickness, type (bit 0 edge, bit 1 anti-aliased), charset
// index (0 default, 1 Shift-JIS, 2 Hangeul) and edge size asks for the default; index and check
// -1 for a new handle.
int CreateFontToHandle(const char *face, int size, int thickness, int type, int charsetIndex, int edgeSize,
                       int italic, int index, int check);
int SetFontHandleSpacing(int spacing, int font);
// Default font size and thickness (-1: 16 and 6); the face is not used. 0, -1 before graphics.
int SetTextSizeThickness(const char *face, int size, int thickness);
int FreeFontHandle(int font);
// flag is set to 0 now and to 1 when the font is released. 0, -1 for a bad handle.
int SetFontLostNotify(int font, int *flag);
int SetTextSize(int size);
int SetTextThickness(int thickness);
int SetTextSpacing(int spacing);
// 0 forbids texture glyph caches for fonts made afterwards.
int SetTextureGlyphCache(int allow);
int SetTextureGlyphCacheAlt(int allow);
// Glyph-cache size of fonts made afterwards (0 automatic).
int SetGlyphCacheCharCount(int count);
int SetTextFace(const char *face, int charsetIndex);
int SetTextRenderStyle(int type);
// Draws with a memory-cache font into an image; the width (height when vertical), or -1.
int DrawStringToImage(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour, GraphImage *image,
                      const tagRECT *clip, int font, int vertical, int *size);
int GetTextCellWidth();
int GetFontCellWidth(int font);
// Widths in pixels (heights for vertical text), or -1.
int MeasureText(const char *text, int length, int vertical);
int MeasureTextFormat(const char *format, ...);
int MeasureTextWithFont(const char *text, int length, int font, int vertical);
int MeasureTextFormatWithFont(int font, const char *format, ...);
int MeasureTextScaled(double scale, const char *text, int length, int vertical);
int MeasureTextScaledFormat(double scale, const char *format, ...);
int MeasureTextScaledWithFont(double scale, const char *text, int length, int font, int vertical);
int MeasureTextScaledFormatWithFont(double scale, int font, const char *format, ...);
// The face, size and thickness the font was asked for (the face as given, empty when none was),
// not the face Windows chose for it. Null pointers are skipped. 0, -1 for a bad handle.
int GetFontInfo(char *face, int *size, int *thickness, int font);
int GetTextFontHandle();
int GetTextureGlyphCache();
int IsFontTextureCached(int font);
FontRecord *FindFontRecord(int font);
int IsValidFontHandle(int font);
// 1 when the first byte of text starts a two-byte character (no lock).
int IsLeadByte(const char *text, int charsetIndex);
int GetGlyphCacheCharCount();
