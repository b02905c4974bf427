// The public drawing calls: graph draws, text and the graph services of the draw-state group. Each
// is the lock around its internal call; the formatted text calls format into their own bounded
// buffer before they take the lock.
#include <stdarg.h>

#include "core/api_lock.h"
#include "core/text.h"
#include "font/font.h"
#include "graphics/graphics_api.h"
#include "graphics/graphics_device.h"
#include "movie/graph_movies.h"

int PutGraph(int x, int y, int graph, int trans) { ApiLockScope lock; return PutGraphUnlocked(x, y, graph, trans); }
int PutGraphStretch(int x1, int y1, int x2, int y2, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphStretchUnlocked(x1, y1, x2, y2, graph, trans);
}
int CopyScreenToGraph(int left, int top, int right, int bottom, int graph, int flag)
{
    ApiLockScope lock;
    return CopyScreenToGraphUnlocked(left, top, right, bottom, graph, flag);
}
void *GetGraphPixelCopy(int graph) { ApiLockScope lock; return GetGraphPixelCopyUnlocked(graph); }
int QueryTextSize() { ApiLockScope lock; return QueryTextSizeUnlocked(); }
int GetFontHandleSize(int font) { ApiLockScope lock; return GetFontHandleSizeUnlocked(font); }

// ---- Text
int PutText(int x, int y, const char *text, int colour, int edge)
{
    ApiLockScope lock;
    return PutTextUnlocked(x, y, text, (uint32_t)colour, (uint32_t)edge);
}
int PutTextVertical(int x, int y, const char *text, int colour, int edge)
{
    ApiLockScope lock;
    return PutTextVerticalUnlocked(x, y, text, (uint32_t)colour, (uint32_t)edge);
}
int PutTextWithFont(int x, int y, const char *text, int colour, int font, int edge, int vertical)
{
    ApiLockScope lock;
    return PutTextWithFontUnlocked(x, y, text, (uint32_t)colour, font, (uint32_t)edge, vertical);
}
int PutTextVerticalWithFont(int x, int y, const char *text, int colour, int font, int edge)
{
    ApiLockScope lock;
    return PutTextVerticalWithFontUnlocked(x, y, text, (uint32_t)colour, font, (uint32_t)edge);
}
int PutTextScaled(int x, int y, double scaleX, double scaleY, const char *text, int colour, int edge)
{
    ApiLockScope lock;
    return PutTextScaledUnlocked(x, y, scaleX, scaleY, text, (uint32_t)colour, (uint32_t)edge);
}
int PutTextScaledVertical(int x, int y, double scaleX, double scaleY, const char *text, int colour, int edge)
{
    ApiLockScope lock;
    return PutTextScaledVerticalUnlocked(x, y, scaleX, scaleY, text, (uint32_t)colour, (uint32_t)edge);
}
int PutTextScaledWithFont(int x, int y, double scaleX, double scaleY, const char *text, int colour, int font,
                          int edge, int vertical)
{
    ApiLockScope lock;
    return PutTextScaledWithFontUnlocked(x, y, scaleX, scaleY, text, (uint32_t)colour, font, (uint32_t)edge, vertical);
}
int PutTextScaledVerticalWithFont(int x, int y, double scaleX, double scaleY, const char *text, int colour, int font,
                                  int edge)
{
    ApiLockScope lock;
    return PutTextScaledVerticalWithFontUnlocked(x, y, scaleX, scaleY, text, (uint32_t)colour, font, (uint32_t)edge);
}

// The formatted forms: the text is cut to the buffer, never written past it, and drawn with edge 0.
#define FORMAT_TEXT(format)                                  \
    char text[FORMAT_BUFFER_SIZE];                           \
    va_list args;                                            \
    va_start(args, format);                                  \
    FormatStringBoundedV(text, sizeof(text), format, args);  \
    va_end(args)

int PutFormatText(int x, int y, int colour, const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutText(x, y, text, colour, 0);
}
int PutFormatTextVertical(int x, int y, int colour, const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutTextVertical(x, y, text, colour, 0);
}
int PutFormatTextWithFont(int x, int y, int colour, int font, const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutTextWithFont(x, y, text, colour, font, 0, 0);
}
int PutFormatTextVerticalWithFont(int x, int y, int colour, int font, const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutTextVerticalWithFont(x, y, text, colour, font, 0);
}
int PutFormatTextScaled(int x, int y, double scaleX, double scaleY, int colour, const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutTextScaled(x, y, scaleX, scaleY, text, colour, 0);
}
int PutFormatTextScaledVertical(int x, int y, double scaleX, double scaleY, int colour, const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutTextScaledVertical(x, y, scaleX, scaleY, text, colour, 0);
}
int PutFormatTextScaledWithFont(int x, int y, double scaleX, double scaleY, int colour, int font,
                                const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutTextScaledWithFont(x, y, scaleX, scaleY, text, colour, font, 0, 0);
}
int PutFormatTextScaledVerticalWithFont(int x, int y, double scaleX, double scaleY, int colour, int font,
                                        const char *format, ...)
{
    FORMAT_TEXT(format);
    return PutTextScaledVerticalWithFont(x, y, scaleX, scaleY, text, colour, font, 0);
}

int PutNumber(int x, int y, int value, int radix, int colour, int edge)
{
    ApiLockScope lock;
    return PutNumberUnlocked(x, y, value, radix, (uint32_t)colour, (uint32_t)edge);
}
int PutFloat(int x, int y, double value, int decimals, int colour, int edge)
{
    ApiLockScope lock;
    return PutFloatUnlocked(x, y, value, decimals, (uint32_t)colour, (uint32_t)edge);
}
int PutLabelNumber(int x, int y, const char *label, int value, int radix, int colour, int edge)
{
    ApiLockScope lock;
    return PutLabelNumberUnlocked(x, y, label, value, radix, (uint32_t)colour, (uint32_t)edge);
}
int PutLabelFloat(int x, int y, const char *label, double value, int decimals, int colour, int edge)
{
    ApiLockScope lock;
    return PutLabelFloatUnlocked(x, y, label, value, decimals, (uint32_t)colour, (uint32_t)edge);
}
int PutNumberWithFont(int x, int y, int value, int radix, int colour, int font, int edge)
{
    ApiLockScope lock;
    return PutNumberWithFontUnlocked(x, y, value, radix, (uint32_t)colour, font, (uint32_t)edge);
}
int PutFloatWithFont(int x, int y, double value, int decimals, int colour, int font, int edge)
{
    ApiLockScope lock;
    return PutFloatWithFontUnlocked(x, y, value, decimals, (uint32_t)colour, font, (uint32_t)edge);
}
int PutLabelNumberWithFont(int x, int y, const char *label, int value, int radix, int colour, int font, int edge)
{
    ApiLockScope lock;
    return PutLabelNumberWithFontUnlocked(x, y, label, value, radix, (uint32_t)colour, font, (uint32_t)edge);
}
int PutLabelFloatWithFont(int x, int y, const char *label, double value, int decimals, int colour, int font,
                          int edge)
{
    ApiLockScope lock;
    return PutLabelFloatWithFontUnlocked(x, y, label, value, decimals, (uint32_t)colour, font, (uint32_t)edge);
}
