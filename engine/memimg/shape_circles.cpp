// Circles and axis-aligned ellipses on memory images: one quadrant stepped with integer decision
// variables and mirrored into the other three. Fills draw whole rows, each row once, so a blended
// fill blends every pixel once.
#include "core/memory.h"
#include "memimg/memimg.h"
#include "memimg/shape_rule.h"

namespace {

// The rows 0 up to the clip rectangle's bottom, marked once a span has been drawn on them.
struct FillRows {
    const ShapeDraw *S;
    unsigned char *Done;
    void Span(long long y, long long x1, long long x2)
    {
        const ShapeDraw &s = *S;
        if (y < s.Clip[1] || y >= s.Clip[3] || Done[y] || x2 < s.Clip[0] || x1 > s.Clip[2] - 1) return;
        Done[y] = 1;
        ShapeSpan(s, (int)y, x1, x2);
    }
};

int BeginFill(FillRows *f, const ShapeDraw &s)
{
    f->S = &s;
    f->Done = (unsigned char *)TrackedCallocUnlocked((size_t)s.Clip[3], "", 0);
    return f->Done ? 0 : -1;
}

}  // namespace

void PlotCircleMemImg(MEMIMG *image, int cx, int cy, int radius, unsigned int color, int fill)
{
    ShapeDraw s;
    if (BeginShapeDraw(&s, image, color)) return;
    long long r = radius;
    if (!fill) {
        ShapePlot(s, (cx - r), cy);
        ShapePlot(s, (cx + r), cy);
        ShapePlot(s, cx, (cy + r));
        ShapePlot(s, cx, (cy - r));
        long long x = 0, y = r, d = 3 - 2 * r;
        for (bool first = true;; first = false) {
            if (!first) {
                if (y < x) break;
                const long long px[8] = {cx - x, cx + x, cx - x, cx + x, cx - y, cx + y, cx - y, cx + y};
                const long long py[8] = {cy + y, cy + y, cy - y, cy - y, cy + x, cy + x, cy - x, cy - x};
                for (int i = 0; i < 8; i++) ShapePlot(s, px[i], py[i]);
            }
            if (d >= 0) d += 4 * (x - y) + 10, y--;
            else d += 4 * x + 6;
            x++;
        }
        return;
    }
    // A negative radius has no filled shape.
    if (r < 0) return;
    FillRows f = {&s, nullptr};
    if (BeginFill(&f, s)) return;
    f.Span(cy, (cx - r), (cx + r));
    long long x = 0, y = r, d = 3 - 2 * r;
    if (d >= 0) {
        f.Span((cy + y), (cx - x), (cx + x));
        f.Span((cy - y), (cx - x), (cx + x));
        d += 4 * (x - y) + 10, y--;
    } else {
        d += 4 * x + 6;
    }
    for (x = 1; y >= x; x++) {
        f.Span((cy + x), (cx - y), (cx + y));
        f.Span((cy - x), (cx - y), (cx + y));
        if (d >= 0) {
            f.Span((cy + y), (cx - x), (cx + x));
            f.Span((cy - y), (cx - x), (cx + x));
            d += 4 * (x - y) + 10, y--;
        } else {
            d += 4 * x + 6;
        }
    }
    TrackedFreeUnlocked(f.Done);
}

namespace {

// Steps an ellipse's quadrant like a quadrant of a circle of radius rx from (rx, 0 or 1)
// inwards; the accumulator slows the inward moves of a tall ellipse or the upward moves of a wide
// one. visit(X, Y) gets every point the walk moves to with X >= 1 (mirrored by the caller); the
// result is the last Y, where the walk ends on the axis (X = 0). Radii are positive.
template <class Visit> long long WalkEllipse(long long rx, long long ry, Visit visit)
{
    bool tall = rx < ry, moved;
    long long t, X, Y, A, B, acc;
    if (tall) {
        t = ry * ry / rx;
        X = rx, Y = 1;
        if (rx == 1) A = 1, B = 3, acc = 1;
        else A = 7 - 4 * rx, B = 9 - 2 * rx, acc = 0;
        moved = true;
    } else {
        t = rx * rx / ry;
        if (rx == 1) {
            X = 0, Y = 1, A = B = acc = 0, moved = false;
        } else {
            bool flat = ry < t;
            X = rx;
            Y = flat ? 0 : 1;
            acc = flat ? ry : ry - t;
            A = 3 - 4 * rx, B = 5 - 2 * rx;
            if (!flat) A += 4, B += 4;
            moved = !flat;
        }
    }
    while (X >= 1) {
        if (moved) visit(X, Y);
        bool wantY = B < 0 || A < 0, wantX = B >= 0, stepX, stepY;
        if (tall) {
            stepY = wantY;
            stepX = false;
            if (wantX) {
                stepX = acc + rx >= t;
                acc += stepX ? rx - t : rx;
            }
        } else {
            stepX = wantX;
            stepY = false;
            if (wantY) {
                stepY = acc + ry >= t;
                acc += stepY ? ry - t : ry;
            }
        }
        if (stepX) X--;
        if (stepY) Y++;
        if (B < 0) A += 4 * Y, B += 4 * Y + 2;
        else if (A < 0) A += 4 * (Y - X) + 2, B += 4 * (Y - X) + 2;
        else A += 2 - 4 * X, B -= 4 * X;
        moved = stepX || stepY;
    }
    return Y;
}

long long Magnitude(int v) { return v < 0 ? -(long long)v : v; }

}  // namespace

void PlotEllipseMemImg(MEMIMG *image, int cx, int cy, int rxIn, int ryIn, unsigned int color, int fill)
{
    if (rxIn == 0 || ryIn == 0) return;
    ShapeDraw s;
    if (BeginShapeDraw(&s, image, color)) return;
    long long rx = Magnitude(rxIn), ry = Magnitude(ryIn);
    FillRows f = {&s, nullptr};
    if (fill) {
        if (BeginFill(&f, s)) return;
        f.Span(cy, (cx - rx), (cx + rx));
    } else {
        ShapePlot(s, (cx - rx), cy);
        ShapePlot(s, (cx + rx), cy);
    }
    long long Y = WalkEllipse(rx, ry, [&](long long X, long long Y) {
        if (fill) {
            f.Span((cy + Y), (cx - X), (cx + X));
            f.Span((cy - Y), (cx - X), (cx + X));
        } else {
            ShapePlot(s, (cx - X), (cy + Y));
            ShapePlot(s, (cx + X), (cy + Y));
            ShapePlot(s, (cx - X), (cy - Y));
            ShapePlot(s, (cx + X), (cy - Y));
        }
    });
    if (fill) {
        f.Span((cy - Y), cx, cx);
        f.Span((cy + Y), cx, cx);
        TrackedFreeUnlocked(f.Done);
    } else {
        ShapePlot(s, cx, (cy - Y));
        ShapePlot(s, cx, (cy + Y));
    }
}

void EllipseReachMemImg(int rx, int ry, long long *reachX, long long *reachY)
{
    *reachX = Magnitude(rx);
    *reachY = Magnitude(ry);
    if (rx == 0 || ry == 0) return;
    // The walk's rows only grow, and it never goes wider than rx: its last row is the reach.
    long long last = WalkEllipse(*reachX, *reachY, [](long long, long long) {});
    if (last > *reachY) *reachY = last;
}
