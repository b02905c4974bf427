// The public drawing calls: graph draws, text and the graph services of the draw-state group. Each
// is the lock around its internal call; the formatted text calls format into their own bounded
// buffer before they take the lock.
#include <stdarg.h>

#include "core/api_lock.h"
#include "core/text.h"
#include "font/font.h"
#include "graphics/graphics_api.h"
#include "graphics/draw_front.h"
#include "graphics/graphics_device.h"
#include "graphics/shapes.h"
#include "movie/graph_movies.h"

// These are the calls through which a program puts graphs, shapes, text and numbers on the draw
// screen. Apart from the formatted text calls, every function creates an ApiLockScope on its stack
// and returns its internal call's result, so the scope ends only once that result has been
// computed. The formatted text calls hold no lock themselves: they build the string in their own
// frame and hand it to the matching public text call, which locks. Colours and edges arrive as int
// and go on as unsigned values. Drawing state is kept by the internal calls, not here.
int PutGraph(int x, int y, int graph, int trans) { ApiLockScope lock; return PutGraphUnlocked(x, y, graph, trans); }
int PutGraphF(float x, float y, int graph, int trans) { ApiLockScope lock; return PutGraphFUnlocked(x, y, graph, trans); }
// The second corner is an edge, not the last pixel: a graph 32 wide drawn at its own size from x1
// = 10 has x2 = 42. Passing the right edge as x1 and the left as x2 mirrors the graph.
int PutGraphStretch(int x1, int y1, int x2, int y2, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphStretchUnlocked(x1, y1, x2, y2, graph, trans);
}
int PutGraphStretchF(float x1, float y1, float x2, float y2, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphStretchFUnlocked(x1, y1, x2, y2, graph, trans);
}
// Here x and y place the graph's centre, not its top-left corner, and angle is in radians.
int PutGraphRotate(int x, int y, double scale, double angle, int graph, int trans, int turn)
{
    ApiLockScope lock;
    return PutGraphRotateUnlocked(x, y, scale, angle, graph, trans, turn);
}
int PutGraphRotateF(float x, float y, double scale, double angle, int graph, int trans, int turn)
{
    ApiLockScope lock;
    return PutGraphRotateFUnlocked(x, y, scale, angle, graph, trans, turn);
}
// The point cx, cy is counted in the graph's own pixels; it lands on x, y and stays there while
// the graph scales and rotates. With cx = 0 and cy = 0 the graph swings about its top-left corner.
int PutGraphRotatePivot(int x, int y, int cx, int cy, double scale, double angle, int graph, int trans, int turn)
{
    ApiLockScope lock;
    return PutGraphRotatePivotUnlocked(x, y, cx, cy, scale, angle, graph, trans, turn);
}
// An unscaled, unrotated draw keeps the fractional place x - cx here, where the integer form works
// in whole pixels.
int PutGraphRotatePivotF(float x, float y, float cx, float cy, double scale, double angle, int graph, int trans,
                         int turn)
{
    ApiLockScope lock;
    return PutGraphRotatePivotFUnlocked(x, y, cx, cy, scale, angle, graph, trans, turn);
}
// The corners go round the outline: top-left, top-right, bottom-right, bottom-left. Giving them
// row by row would cross the quad over itself.
int PutGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphQuadUnlocked(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans);
}
int PutGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int trans)
{
    ApiLockScope lock;
    return PutGraphQuadFUnlocked(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans);
}
// The graph is mirrored inside the same rectangle that PutGraph would fill, so x is still the left
// edge.
int PutGraphTurn(int x, int y, int graph, int trans) { ApiLockScope lock; return PutGraphTurnUnlocked(x, y, graph, trans); }
int PutGraphTurnF(float x, float y, int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphTurnFUnlocked(x, y, graph, trans);
}
// The pitch counts map entries from one row to the next, so a block of a wider map can be drawn:
// 10 columns out of a map 100 wide take columns 10 and mapPitch 100. The size of chips[0] sets the
// grid step, so that handle has to be valid even if no cell uses it.
int DrawChipMap(int x, int y, int columns, int rows, const int *map, int mapPitch, int chipCount, const int *chips,
                int trans)
{
    ApiLockScope lock;
    return DrawChipMapUnlocked(x, y, columns, rows, map, mapPitch, chipCount, chips, trans);
}
// The window is counted in chips, while x and y are the pixel place of its first cell. Cells
// outside the map are left out without moving the others, and a window wholly outside draws
// nothing and returns 0.
int DrawChipMapWindow(int mapWidth, int mapHeight, const int *map, int chipCount, const int *chips, int trans,
                      int windowX, int windowY, int windowWidth, int windowHeight, int x, int y)
{
    ApiLockScope lock;
    return DrawChipMapWindowUnlocked(mapWidth, mapHeight, map, chipCount, chips, trans, windowX, windowY, windowWidth,
                                     windowHeight, x, y);
}
// The two corners may come in either order; they are sorted before the draw.
int PutGraphTiledRect(int left, int top, int right, int bottom, int offsetX, int offsetY, double scale, double angle,
                      int graph, int trans)
{
    ApiLockScope lock;
    return PutGraphTiledRectUnlocked(left, top, right, bottom, offsetX, offsetY, scale, angle, graph, trans);
}
// Shows the part of the graph that starts at srcX, srcY at its own size. A nonzero turn mirrors
// the part within its place on the screen.
int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turn)
{
    ApiLockScope lock;
    return PutGraphRectUnlocked(x, y, srcX, srcY, width, height, graph, trans, turn);
}
// A zero srcWidth or srcHeight draws nothing and returns 0, since no scale can be formed from it.
// Swapped destination corners mirror the part.
int PutGraphRectStretch(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth, int srcHeight, int graph,
                        int trans)
{
    ApiLockScope lock;
    return PutGraphRectStretchUnlocked(x1, y1, x2, y2, srcX, srcY, srcWidth, srcHeight, graph, trans);
}
// The part becomes a graph of its own first, so x and y are the centre of the part, not of the
// whole graph. The result is -1 only when that cut fails; it does not report on the draw.
int PutGraphRectRotate(int x, int y, int srcX, int srcY, int width, int height, double scale, double angle, int graph,
                       int trans, int turn)
{
    ApiLockScope lock;
    return PutGraphRectRotateUnlocked(x, y, srcX, srcY, width, height, scale, angle, graph, trans, turn);
}
// The blend graph holds for this one draw, and the one set before is put back afterwards. It must
// be at least as wide and as high as the graph drawn, or nothing is drawn; the result is 0 either
// way.
int PutGraphBlend(int x, int y, int graph, int trans, int blendGraph, int borderLevel, int borderRange)
{
    ApiLockScope lock;
    return PutGraphBlendUnlocked(x, y, graph, trans, blendGraph, borderLevel, borderRange);
}
int EraseDrawScreen() { ApiLockScope lock; return EraseDrawScreenUnlocked(); }
// Leads to the same internal call as EraseDrawScreen, so the two are interchangeable.
int EraseDrawScreenAlt() { ApiLockScope lock; return EraseDrawScreenUnlocked(); }

// ---- Shapes
int PutLine(int x1, int y1, int x2, int y2, int colour)
{
    ApiLockScope lock;
    // The cast keeps the bits of the colour: -1 goes on as 0xFFFFFFFF.
    return PutLineUnlocked(x1, y1, x2, y2, (unsigned int)colour);
}
int PutBox(int x1, int y1, int x2, int y2, int colour, int fill)
{
    ApiLockScope lock;
    return PutBoxUnlocked(x1, y1, x2, y2, (unsigned int)colour, fill);
}
int PutBoxFilled(int x1, int y1, int x2, int y2, int colour)
{
    ApiLockScope lock;
    return PutBoxFilledUnlocked(x1, y1, x2, y2, (unsigned int)colour);
}
int PutBoxFrame(int x1, int y1, int x2, int y2, int colour)
{
    ApiLockScope lock;
    return PutBoxFrameUnlocked(x1, y1, x2, y2, (unsigned int)colour);
}
int PutCircle(int x, int y, int radius, int colour, int fill)
{
    ApiLockScope lock;
    return PutCircleUnlocked(x, y, radius, (unsigned int)colour, fill);
}
int PutCircleFilled(int x, int y, int radius, int colour)
{
    ApiLockScope lock;
    return PutCircleFilledUnlocked(x, y, radius, (unsigned int)colour);
}
int PutOval(int x, int y, int radiusX, int radiusY, int colour, int fill)
{
    ApiLockScope lock;
    return PutOvalUnlocked(x, y, radiusX, radiusY, (unsigned int)colour, fill);
}
int PutTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill)
{
    ApiLockScope lock;
    return PutTriangleUnlocked(x1, y1, x2, y2, x3, y3, (unsigned int)colour, fill);
}
int PutPoint(int x, int y, int colour) { ApiLockScope lock; return PutPointUnlocked(x, y, (unsigned int)colour); }
int PutPointList(const PointListEntry *list, int count) { ApiLockScope lock; return PutPointListUnlocked(list, count); }
int PutLineList(const LineListEntry *list, int count) { ApiLockScope lock; return PutLineListUnlocked(list, count); }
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
// The font comes before the edge here, while the calls without a font have the edge right after
// the colour. All are ints, so a swapped pair compiles without complaint.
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
    if (!(format)) return -1;                                \
    char text[FORMAT_BUFFER_SIZE];                           \
    va_list args;                                            \
    va_start(args, format);                                  \
    FormatStringBoundedV(text, sizeof(text), format, args);  \
    va_end(args)

// The formatting is a macro because va_start has to run in the function that has the ellipsis; a
// shared helper could not reach these arguments by itself.
int PutFormatText(int x, int y, int colour, const char *format, ...)
{
    // A null format returns -1 from inside the macro, before anything is formatted or locked. The
    // macro also declares text in this function, so no other local may use that name or the name
    // args.
    FORMAT_TEXT(format);
    // The public call is used because no lock is held at this point; the internal one expects it
    // to be taken already.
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
    // The zeros are edge and then vertical, so this form leaves the vertical flag off.
    return PutTextWithFont(x, y, text, colour, font, 0, 0);
}
int PutFormatTextVerticalWithFont(int x, int y, int colour, int font, const char *format, ...)
{
    FORMAT_TEXT(format);
    // Only the edge follows the font here, as the direction is fixed by the call itself.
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
// The format has to stay the last named parameter, because va_start finds the variable arguments
// by it.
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
    // The text array belongs to this frame, so it stays valid for the whole of the locked draw.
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
// Label and value go on separately, so no string is built here before the lock as the formatted
// calls do.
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
// Colour, font, edge is the same order as in the text calls with a font.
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
