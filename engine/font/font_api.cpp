// The public font calls: the lock around each internal call; the formatted measuring calls
// format before taking it.
#include <stdarg.h>
#include <windows.h>

#include "core/api_lock.h"
#include "core/text.h"
#include "font/font.h"
#include "font/font_api.h"

namespace {
// Each call here builds an ApiLockScope and then hands its arguments unchanged to the matching
// Unlocked function, whose result is returned as it is. The lock lasts to the end of the call, so
// a multi-step job such as InitFontSystem runs as one step for other threads that take it. The
// printf-style measuring calls go through MeasureFormatted, which expands the text first, locks
// second, and then picks one of four measuring functions from its two flags. IsLeadByte takes no
// lock. No state is kept in this layer.
int MeasureFormatted(double scale, int scaled, int font, int withFont, const char *format, va_list args)
{
    // The buffer sits on the caller's stack, so threads formatting at the same time share nothing
    // and this step needs no lock.
    char text[1024];
    // A formatting failure leaves before the lock is taken and gives -1, the same value the
    // measuring calls use for failure.
    if (FormatStringV(text, format, args) < 0) return -1;
    // Declared after the early return on purpose of scope: from here to either return the lock is
    // held, which covers the whole measurement.
    ApiLockScope lock;
    // Without withFont the font argument is never read, so callers pass -1 for it. The length -1
    // measures the whole expanded text, and the last argument 0 asks for horizontal text.
    if (!withFont) {
        return scaled ? MeasureTextScaledUnlocked(scale, text, -1, 0) : MeasureTextUnlocked(text, -1, 0);
    }
    return scaled ? MeasureTextScaledWithFontUnlocked(scale, text, -1, font, 0)
                  : MeasureTextWithFontUnlocked(text, -1, font, 0);
}
}  // namespace

// The lock is held for the whole enumeration of installed faces, so other locked calls wait until
// the list is complete.
int ListFontNames(char *buffer, int max, int japaneseOnly)
{
    ApiLockScope lock;
    return ListFontNamesUnlocked(buffer, max, japaneseOnly);
}
int InitFontSystem() { ApiLockScope lock; return InitFontSystemUnlocked(); }
int CreateFontToHandle(const char *face, int size, int thickness, int type, int charsetIndex, int edgeSize,
                       int italic, int index, int check)
{
    ApiLockScope lock;
    return CreateFontToHandleUnlocked(face, size, thickness, type, charsetIndex, edgeSize, italic, index, check);
}
int SetFontHandleSpacing(int spacing, int font) { ApiLockScope lock; return SetFontHandleSpacingUnlocked(spacing, font); }
int SetTextSizeThickness(const char *face, int size, int thickness)
{
    ApiLockScope lock;
    return SetTextSizeThicknessUnlocked(face, size, thickness);
}
int FreeFontHandle(int font) { ApiLockScope lock; return FreeFontHandleUnlocked(font); }
int SetFontLostNotify(int font, int *flag) { ApiLockScope lock; return SetFontLostNotifyUnlocked(font, flag); }
int SetTextSize(int size) { ApiLockScope lock; return SetTextSizeUnlocked(size); }
int SetTextThickness(int thickness) { ApiLockScope lock; return SetTextThicknessUnlocked(thickness); }
int SetTextSpacing(int spacing) { ApiLockScope lock; return SetTextSpacingUnlocked(spacing); }
int SetTextureGlyphCache(int allow) { ApiLockScope lock; return SetTextureGlyphCacheUnlocked(allow); }
int SetTextureGlyphCacheAlt(int allow) { ApiLockScope lock; return SetTextureGlyphCacheAltUnlocked(allow); }
int SetGlyphCacheCharCount(int count) { ApiLockScope lock; return SetGlyphCacheCharCountUnlocked(count); }
int SetTextFace(const char *face, int charsetIndex) { ApiLockScope lock; return SetTextFaceUnlocked(face, charsetIndex); }
int SetTextRenderStyle(int type) { ApiLockScope lock; return SetTextRenderStyleUnlocked(type); }
int DrawStringToImage(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour, GraphImage *image,
                      const tagRECT *clip, int font, int vertical, int *size)
{
    ApiLockScope lock;
    return DrawStringToImageUnlocked(x, y, text, colour, edgeColour, image, clip, font, vertical, size);
}
int GetTextCellWidth() { ApiLockScope lock; return GetTextCellWidthUnlocked(); }
int GetFontCellWidth(int font) { ApiLockScope lock; return GetFontCellWidthUnlocked(font); }
int MeasureText(const char *text, int length, int vertical)
{
    ApiLockScope lock;
    return MeasureTextUnlocked(text, length, vertical);
}
// Both flags are 0, so the scale 1.0 and the font -1 only fill the parameter list; the work ends
// in MeasureTextUnlocked.
int MeasureTextFormat(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = MeasureFormatted(1.0, 0, -1, 0, format, args);
    // The result is kept in a variable because va_end has to run before the function returns.
    va_end(args);
    return result;
}
int MeasureTextWithFont(const char *text, int length, int font, int vertical)
{
    ApiLockScope lock;
    return MeasureTextWithFontUnlocked(text, length, font, vertical);
}
// The flags 0 and 1 lead to MeasureTextWithFontUnlocked; the scale 1.0 is not used on that path.
int MeasureTextFormatWithFont(int font, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = MeasureFormatted(1.0, 0, font, 1, format, args);
    va_end(args);
    return result;
}
int MeasureTextScaled(double scale, const char *text, int length, int vertical)
{
    ApiLockScope lock;
    return MeasureTextScaledUnlocked(scale, text, length, vertical);
}
// The flags 1 and 0 lead to MeasureTextScaledUnlocked, which takes no font argument.
int MeasureTextScaledFormat(double scale, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = MeasureFormatted(scale, 1, -1, 0, format, args);
    va_end(args);
    return result;
}
int MeasureTextScaledWithFont(double scale, const char *text, int length, int font, int vertical)
{
    ApiLockScope lock;
    return MeasureTextScaledWithFontUnlocked(scale, text, length, font, vertical);
}
// Both flags are 1, so scale and font are both used. The format must stay the last named
// parameter, since va_start finds the variable arguments after it.
int MeasureTextScaledFormatWithFont(double scale, int font, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = MeasureFormatted(scale, 1, font, 1, format, args);
    va_end(args);
    return result;
}
int GetFontInfo(char *face, int *size, int *thickness, int font)
{
    ApiLockScope lock;
    return GetFontInfoUnlocked(face, size, thickness, font);
}
int GetTextFontHandle() { ApiLockScope lock; return GetTextFontHandleUnlocked(); }
int GetTextureGlyphCache() { ApiLockScope lock; return GetTextureGlyphCacheUnlocked(); }
int IsFontTextureCached(int font) { ApiLockScope lock; return IsFontTextureCachedUnlocked(font); }
// The lock ends when this returns, but the pointer leads into the live record. It is good only
// until the font is released, which FreeFontHandle, InitFontSystem or a rebuild of the default
// font can do.
FontRecord *FindFontRecord(int font) { ApiLockScope lock; return FindFontRecordUnlocked(font); }
int IsValidFontHandle(int font) { ApiLockScope lock; return IsValidFontHandleUnlocked(font); }
int IsLeadByte(const char *text, int charsetIndex) { return IsLeadByteUnlocked(text, charsetIndex); }
int GetGlyphCacheCharCount() { ApiLockScope lock; return GetGlyphCacheCharCountUnlocked(); }
