// Pixels, boxes, lines and lists on memory images.
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include "memimg/shape_rule.h"
#include <string.h>

// Returns the raw value in the image's own pixel format, or 0 for a pixel size other than 1, 2 or
// 4 bytes. Nothing is clipped here, so x and y must already lie inside the image.
unsigned int ReadPixelMemImg(const MEMIMG *image, int x, int y)
{
    const unsigned char *p = image->Pixels + (ptrdiff_t)y * image->Pitch + (ptrdiff_t)x * MemImgPixelBytes(image);
    switch (MemImgPixelBytes(image)) {
    case 1: return *p;
    case 2: return *(const unsigned short *)p;
    case 4: return *(const unsigned int *)p;
    }
    return 0;
}

void PlotPixelMemImg(MEMIMG *image, int x, int y, unsigned int color)
{
    ShapeDraw s;
    if (BeginShapeDraw(&s, image, color)) return;
    ShapePlot(s, x, y);
}

// A null rect means the whole image. Corners may come in either order; the right and bottom edges
// are exclusive.
void FillRectMemImg(MEMIMG *image, const int *rect, unsigned int color)
{
    ShapeDraw s;
    if (BeginShapeDraw(&s, image, color)) return;
    int r[4] = {0, 0, image->Width, image->Height};
    if (rect) {
        memcpy(r, rect, sizeof r);
        // The swap reads from rect because r[0] is overwritten first: edges 10 and 4 become 4 and
        // 10.
        if (r[0] > r[2]) r[0] = rect[2], r[2] = rect[0];
        if (r[1] > r[3]) r[1] = rect[3], r[3] = rect[1];
    }
    ClipSoftRect(r, s.Clip);
    int w = r[2] - r[0];
    if (w <= 0 || r[3] <= r[1]) return;
    for (int y = r[1]; y < r[3]; y++) {
        unsigned char *p = ShapePixelAddress(s, r[0], y);
        // Only a plain colour can skip the span routine, since blending has to read each
        // destination pixel. With w = 5 the loop stores pixels 0 to 3 and the last store writes
        // pixel 4.
        if (s.Plain && s.Bytes == 2) {
            // Two 16-bit pixels per 32-bit store, then the odd one.
            unsigned int pair = s.Color | s.Color << 16;
            int i = 0;
            for (; i + 1 < w; i += 2) memcpy(p + 2 * i, &pair, 4);
            if (i < w) *(unsigned short *)(p + 2 * i) = (unsigned short)s.Color;
        } else {
            s.Span(s, p, w);
        }
    }
}

void FillRectXYMemImg(MEMIMG *image, int x1, int y1, int x2, int y2, unsigned int color)
{
    const int r[4] = {x1, y1, x2, y2};
    FillRectMemImg(image, r, color);
}

// Truncates toward zero, held inside the int range (the clamp that follows wants no more).
static int TruncToInt(double v)
{
    // The negated test also catches NaN, which must not reach the cast.
    if (!(v > -2147483648.0)) return (int)0x80000000;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    return (int)v;
}

// Draws from the first point up to, but not including, the second, so a zero-length line draws
// nothing. From (0,0) to (4,2) it writes (0,0), (1,0), (2,1) and (3,1).
static void StrokeLine(const ShapeDraw &s, int x1, int y1, int x2, int y2)
{
    const int l = s.Clip[0], t = s.Clip[1], r = s.Clip[2], b = s.Clip[3];
    if ((y1 < y2 ? y1 : y2) > b - 1 || (x1 < x2 ? x1 : x2) > r - 1 || (y1 > y2 ? y1 : y2) < t ||
        (x1 > x2 ? x1 : x2) < l)
        return;
    // Moving the end points onto the clip rectangle along the line; each value is rounded to a
    // double as it is formed.
    double kx = y1 == y2 ? 0.0 : ((double)x2 - x1) / ((double)y2 - y1);
    double ky = x1 == x2 ? 0.0 : ((double)y2 - y1) / ((double)x2 - x1);
    double bx = x1 - kx * y1;
    double by = y1 - ky * x1;
    // With a left edge of 0, a line from (-10,0) to (10,20) has ky = 1 and by = 10, so its start
    // moves to (0,10).
    if (x1 < l) x1 = l, y1 = TruncToInt(ky * l + by);
    else if (x1 >= r) x1 = r - 1, y1 = TruncToInt(ky * (r - 1) + by);
    // The end point itself is not drawn, so it moves one pixel past the edge; stopping on the edge
    // would lose that pixel.
    if (x2 < l) x2 = l - 1, y2 = TruncToInt(ky * (l - 1) + by);
    else if (x2 >= r) x2 = r, y2 = TruncToInt(ky * r + by);
    if (y1 < t) y1 = t, x1 = TruncToInt(kx * t + bx);
    else if (y1 >= b) y1 = b - 1, x1 = TruncToInt(kx * (b - 1) + bx);
    if (y2 < t) y2 = t - 1, x2 = TruncToInt(kx * (t - 1) + bx);
    else if (y2 >= b) y2 = b, x2 = TruncToInt(kx * b + bx);
    // A line that passes outside a corner can still have points beyond the rectangle after both
    // passes. The stepping below tests no bounds and relies on this clamp.
    x1 = x1 < l ? l : x1 > r - 1 ? r - 1 : x1;
    y1 = y1 < t ? t : y1 > b - 1 ? b - 1 : y1;
    x2 = x2 < l - 1 ? l - 1 : x2 > r ? r : x2;
    y2 = y2 < t - 1 ? t - 1 : y2 > b ? b : y2;

    int dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) return;
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // The stepping ends one pixel before the end point, which lies at most one pixel outside the
    // clip rectangle: every pixel drawn is inside it.
    unsigned char *p = ShapePixelAddress(s, x1, y1);
    ptrdiff_t major, minor;
    int n, dMinor, err = 0;
    if (ax >= ay) n = ax, dMinor = ay, major = sx * s.Bytes, minor = (ptrdiff_t)sy * s.Image->Pitch;
    else n = ay, dMinor = ax, major = (ptrdiff_t)sy * s.Image->Pitch, minor = sx * s.Bytes;
    for (int i = 0; i < n; i++) {
        s.Span(s, p, 1);
        p += major;
        err += dMinor;
        // dMinor is at most n, so one subtraction per step keeps err below n.
        if (err >= n) p += minor, err -= n;
    }
}

void StrokeLineMemImg(MEMIMG *image, int x1, int y1, int x2, int y2, unsigned int color)
{
    ShapeDraw s;
    if (BeginShapeDraw(&s, image, color)) return;
    StrokeLine(s, x1, y1, x2, y2);
}

void FrameRectMemImg(MEMIMG *image, int x1, int y1, int x2, int y2, unsigned int color)
{
    ShapeDraw s;
    if (BeginShapeDraw(&s, image, color)) return;
    // The edges share no corner pixel, which a blend would otherwise change twice: for (0,0) to
    // (4,3) they write 4, 2, 3 and 1 pixels, 10 in all.
    StrokeLine(s, x1, y1, x2, y1);
    StrokeLine(s, x2 - 1, y1 + 1, x2 - 1, y2);
    StrokeLine(s, x1, y2 - 1, x2 - 1, y2 - 1);
    StrokeLine(s, x1, y1 + 1, x1, y2 - 1);
}

void PlotPixelListMemImg(MEMIMG *image, const PixelListEntry *list, int count)
{
    if (count <= 0 || !list) return;
    // The list stores colours unchanged: no tint, no blending.
    SoftDrawState saved = MemImgDrawState;
    MemImgDrawState.BlendKind = BLEND_KIND_NONE;
    MemImgDrawState.TintColor = 0xFFFFFF;
    ShapeDraw s;
    int ok = BeginShapeDraw(&s, image, 0);
    // Restored before ok is tested, so the early return also leaves the caller's draw state as it
    // was.
    MemImgDrawState = saved;
    if (ok) return;
    for (int i = 0; i < count; i++) {
        const PixelListEntry &e = list[i];
        if (e.X < s.Clip[0] || e.X >= s.Clip[2] || e.Y < s.Clip[1] || e.Y >= s.Clip[3]) continue;
        unsigned char *p = ShapePixelAddress(s, e.X, e.Y);
        if (s.Bytes == 4) *(unsigned int *)p = e.Color;
        else *(unsigned short *)p = (unsigned short)e.Color;
    }
}

void StrokeLineListMemImg(MEMIMG *image, const LineListEntry *list, int count)
{
    if (count <= 0 || !list) return;
    // Each entry has its own colour and so its own preparation. Where lines cross, a later one
    // blends over the earlier result.
    for (int i = 0; i < count; i++) StrokeLineMemImg(image, list[i].X1, list[i].Y1, list[i].X2, list[i].Y2, list[i].Color);
}
