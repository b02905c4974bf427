// Circles and axis-aligned ellipses on memory images: one quadrant stepped with integer decision
// variables and mirrored into the other three. Fills draw whole rows, each row once, so a blended
// fill blends every pixel once.
#include <limits.h>
#include <math.h>

#include "core/memory.h"
#include "memimg/ellipse_jump.h"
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

// The circle's stepping worked out by arithmetic. From x = 0, y = r, d = 3 - 2r, d stays
// 2 (x * x + y (y - 1) - r * r) + 4x + 3 and y only falls by one where the next x would pass
// x * x + y (y - 1) < r * r: so the y of step x is the largest y meeting that, and the steps go
// on while y >= x. Products stay below 2^63 for any int radius.
long long CircleStepYMemImg(long long r, long long x)
{
    long long room = (r - x) * (r + x);  // r * r - x * x
    if (room <= 0) return 0;
    long long y = (long long)((1.0 + sqrt(1.0 + 4.0 * (double)room)) / 2);
    while (y > 0 && y * (y - 1) >= room) y--;
    while ((y + 1) * y < room) y++;
    return y;
}

long long CircleLastStepMemImg(long long r)
{
    if (r < 1) return 0;
    long long lo = 0, hi = r;  // step lo runs, steps past hi do not
    while (lo < hi) {
        long long mid = lo + (hi - lo + 1) / 2;
        if (CircleStepYMemImg(r, mid) >= mid) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

long long CircleRowHalfWidthMemImg(long long r, long long lastStep, long long k)
{
    if (k < 0 || k > r) return -1;
    if (k == 0) return r;
    // Rows up to the last step are drawn at step k, as wide as that step's y.
    if (k <= lastStep) return CircleStepYMemImg(r, k);
    // A farther row is drawn at the last step whose y is still k: the largest x with
    // x * x < r * r - k (k - 1).
    long long room = (r - k) * (r + k) + k - 1;
    long long x = (long long)sqrt((double)room);
    while (x > 0 && x * x > room) x--;
    while ((x + 1) * (x + 1) <= room) x++;
    return x <= lastStep ? x : -1;
}

void CircleOutlineStepsMemImg(long long r, long long cx, long long cy, const int *clip,
                              void (*visit)(void *context, long long x, long long y), void *context)
{
    long long last = CircleLastStepMemImg(r);
    // A step shows only when its x puts a row cy +- x or a column cx +- x inside the clip.
    long long ranges[4][2] = {{clip[1] - cy, clip[3] - 1LL - cy}, {cy - clip[3] + 1, cy - clip[1]},
                              {clip[0] - cx, clip[2] - 1LL - cx}, {cx - clip[2] + 1, cx - clip[0]}};
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            if (ranges[j][0] < ranges[i][0])
                for (int k = 0; k < 2; k++) {
                    long long t = ranges[i][k];
                    ranges[i][k] = ranges[j][k], ranges[j][k] = t;
                }
    long long next = 1;  // steps before this are done
    for (const auto &range : ranges) {
        long long from = range[0] > next ? range[0] : next, to = range[1] < last ? range[1] : last;
        if (from > to) continue;
        long long x = from, y = CircleStepYMemImg(r, x);
        long long d = 2 * (y * (y - 1) - (r - x) * (r + x)) + 4 * x + 3;
        for (;; x++) {
            visit(context, x, y);
            if (x == to) break;
            if (d >= 0) d += 4 * (x - y) + 10, y--;
            else d += 4 * x + 6;
        }
        next = to + 1;
    }
}

namespace {

struct CircleOutline {
    const ShapeDraw *S;
    long long Cx, Cy;
};

void PlotCircleStep(void *context, long long x, long long y)
{
    const CircleOutline &o = *(const CircleOutline *)context;
    const long long px[8] = {o.Cx - x, o.Cx + x, o.Cx - x, o.Cx + x, o.Cx - y, o.Cx + y, o.Cx - y, o.Cx + y};
    const long long py[8] = {o.Cy + y, o.Cy + y, o.Cy - y, o.Cy - y, o.Cy + x, o.Cy + x, o.Cy - x, o.Cy - x};
    for (int i = 0; i < 8; i++) ShapePlot(*o.S, px[i], py[i]);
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
        // Only the steps that can show are taken (a negative radius takes none).
        CircleOutline o = {&s, cx, cy};
        CircleOutlineStepsMemImg(r, cx, cy, s.Clip, PlotCircleStep, &o);
        return;
    }
    // A negative radius has no filled shape.
    if (r < 0) return;
    FillRows f = {&s, nullptr};
    if (BeginFill(&f, s)) return;
    // Each row of the fill is drawn once, by the span its step gives it: only the clip's rows
    // are worked out.
    long long last = CircleLastStepMemImg(r);
    for (int y = s.Clip[1]; y < s.Clip[3]; y++) {
        long long k = y < cy ? (long long)cy - y : (long long)y - cy;
        long long w = CircleRowHalfWidthMemImg(r, last, k);
        if (w >= 0) f.Span(y, cx - w, cx + w);
    }
    TrackedFreeUnlocked(f.Done);
}

namespace {

// What of an ellipse's walk can show: rows nearer than FirstY or farther than StopY from the
// centre lie outside the clip (the walk's rows only grow, so it starts at FirstY and ends at
// StopY), and a point (cx +- X, ...) shows only for X inside one of the two column ranges that
// put cx - X or cx + X inside the clip.
struct EllipseView {
    long long FirstY, StopY;
    long long Visible[2][2];  // [lo, hi] ranges of X; lo > hi for none
};

EllipseView WholeEllipseView()
{
    EllipseView v = {0, LLONG_MAX, {{1, LLONG_MAX}, {1, 0}}};
    return v;
}

EllipseView ClipEllipseView(const int *c, long long cx, long long cy)
{
    long long up = cy - c[1], down = (c[3] - 1LL) - cy;
    EllipseView v;
    v.StopY = up > down ? up : down;
    // The nearest clip row: none nearer when the centre's row is inside the clip.
    v.FirstY = up < 0 ? -up : down < 0 ? -down : 0;
    v.Visible[0][0] = cx - c[2] + 1, v.Visible[0][1] = cx - c[0];  // cx - X inside
    v.Visible[1][0] = c[0] - cx, v.Visible[1][1] = c[2] - 1LL - cx;  // cx + X inside
    return v;
}

// The largest X below x (and at least 1) that shows; 0 when none does.
long long NextVisibleX(const EllipseView &v, long long x)
{
    long long best = 0;
    for (const auto &r : v.Visible) {
        long long hi = r[1] < x - 1 ? r[1] : x - 1, lo = r[0] > 1 ? r[0] : 1;
        if (lo <= hi && hi > best) best = hi;
    }
    return best;
}

long long CeilDiv(long long a, long long b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// Steps an ellipse's quadrant like a quadrant of a circle of radius rx from (rx, 0 or 1)
// inwards; the accumulator slows the inward moves of a tall ellipse or the upward moves of a wide
// one. visit(X, Y) gets every point the walk moves to with X >= 1 (mirrored by the caller); the
// result is the last Y, where the walk ends on the axis (X = 0), or -1 when the walk stopped
// because nothing more of it shows. Radii are positive.
//
// A walk whose first rows lie nearer the centre than the view's FirstY starts where it first
// reaches that row, in the state the steps would give it there (ellipse_jump.cpp). Runs of steps
// that move nothing (an inward or upward move the accumulator holds back) are taken in one go,
// and so are runs of inward moves of a wide ellipse on one row whose points all lie outside the
// view's columns: the walk costs about the rows and columns it shows, not the ellipse's size.
template <class Visit> long long WalkEllipse(long long rx, long long ry, const EllipseView &view, Visit visit)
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
    // B - A only grows on a wide ellipse's held-back upward moves and shrinks on inward moves
    // with A >= 0, which need B >= B - A: past this it never comes back within B's reach, and it
    // is held here so that it cannot overflow.
    const long long farGap = 1LL << 40;
    if (X >= 1 && view.FirstY > Y) {
        EllipseWalkState from = {X, Y, A, B, acc}, to;
        if (EllipseWalkToRowMemImg(rx, ry, from, view.FirstY, farGap, &to)) return -1;
        X = to.X, Y = to.Y, A = to.A, B = to.B, acc = to.Acc;
        moved = true;
    }
    while (X >= 1) {
        if (moved) visit(X, Y);
        if (Y > view.StopY) return -1;
        if (tall && B >= 0 && A >= 0) {
            // Inward moves wanted: those the accumulator holds back leave X where it is.
            long long run = A / (4 * X - 2) + 1, byB = B / (4 * X) + 1;
            if (byB < run) run = byB;
            long long held = CeilDiv(t - acc, rx) - 1;
            long long k = run < held ? run : held;
            if (k > 0) {
                A -= k * (4 * X - 2), B -= k * 4 * X, acc += k * rx;
                moved = false;
                continue;
            }
        }
        if (!tall && B < 0) {
            // Upward moves wanted: those the accumulator holds back leave Y where it is.
            long long m = 4 * Y + 2, run = CeilDiv(-B, m), held = CeilDiv(t - acc, ry) - 1;
            long long k = run < held ? run : held;
            if (k > 0) {
                A += k * 4 * Y, B += k * m, acc += k * ry;
                if (B - A > farGap) A = B - farGap;
                moved = false;
                continue;
            }
        }
        if (!tall && B >= 0 && A < 0) {
            // On one row of a wide ellipse, once B - A is at least m = 4Y + 2 and X stays above
            // Y, every column is one diagonal-wanted step (X - 1, an upward move held back) and
            // held-back upward moves until B is back in [0, m): after c columns B is
            // (B - 4 S) mod m, with S the sum of the new X values, and the upward moves wanted
            // number (B' - B + 4 S) / m. Columns are skipped while their points do not show and
            // the accumulator holds every upward move back.
            long long m = 4 * Y + 2;
            long long floorX = NextVisibleX(view, X) + 1;
            if (floorX < Y + 1) floorX = Y + 1;
            if (B < m && B - A >= m && X - floorX >= 2) {
                long long heldMax = (t - acc - 1) / ry;  // upward moves that stay held back
                unsigned long long um = (unsigned long long)m;
                auto wanted = [&](long long c, long long *bAfter) {
                    unsigned long long sum = (unsigned long long)c * (unsigned long long)X -
                                             (unsigned long long)c * (unsigned long long)(c + 1) / 2;
                    unsigned long long four = sum * 4, r = four % um;
                    long long b = B - (long long)r;
                    if (b < 0) b += m;
                    *bAfter = b;
                    return (long long)((four + (unsigned long long)b - (unsigned long long)B) / um);
                };
                long long lo = 0, hi = X - floorX, bAfter;
                while (lo < hi) {
                    long long mid = lo + (hi - lo + 1) / 2;
                    if (wanted(mid, &bAfter) <= heldMax) lo = mid;
                    else hi = mid - 1;
                }
                if (lo > 0) {
                    long long n = wanted(lo, &bAfter);
                    long long gap = B - A + 2 * (n - lo);
                    if (gap > farGap || gap < 0) gap = farGap;
                    X -= lo, acc += n * ry;
                    B = bAfter, A = bAfter - gap;
                    moved = true;
                    continue;
                }
            }
        }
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
        if (!tall && B - A > farGap) A = B - farGap;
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
    long long Y = WalkEllipse(rx, ry, ClipEllipseView(s.Clip, cx, cy), [&](long long X, long long Y) {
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
    // A walk that stopped early ends outside the clip.
    if (fill) {
        if (Y >= 0) {
            f.Span((cy - Y), cx, cx);
            f.Span((cy + Y), cx, cx);
        }
        TrackedFreeUnlocked(f.Done);
    } else if (Y >= 0) {
        ShapePlot(s, cx, (cy - Y));
        ShapePlot(s, cx, (cy + Y));
    }
}

long long EllipseStepsMemImg(long long rx, long long ry, long long cx, long long cy, const int *clip,
                             void (*visit)(void *context, long long X, long long Y), void *context)
{
    return WalkEllipse(rx, ry, ClipEllipseView(clip, cx, cy), [&](long long X, long long Y) { visit(context, X, Y); });
}

void EllipseReachMemImg(int rx, int ry, long long *reachX, long long *reachY)
{
    *reachX = Magnitude(rx);
    *reachY = Magnitude(ry);
    if (rx == 0 || ry == 0) return;
    // The walk's rows only grow, and it never goes wider than rx: its last row is the reach.
    long long last = WalkEllipse(*reachX, *reachY, WholeEllipseView(), [](long long, long long) {});
    if (last > *reachY) *reachY = last;
}

void EllipseReachBoundMemImg(int rxIn, int ryIn, long long *reachX, long long *reachY)
{
    long long rx = Magnitude(rxIn), ry = Magnitude(ryIn);
    *reachX = rx;
    *reachY = ry;
    if (rx == 0 || ry == 0 || rx >= ry) return;
    // A tall ellipse's walk raises Y only while A or B is negative. Both are A0 or B0 plus
    // 2 Y (Y + 1) - 4, plus a non-negative part, less 4 S, where S sums the X values of the
    // inward-wanted steps: X(w) = rx - floor((acc0 + w rx) / T) <= rx + 1 - w rx / T for the w-th
    // of them, and there are at most T + 1 before X reaches 0. So the last row Y satisfies
    // (Y - 1) Y < 2 - min(A0, B0) / 2 + 2 S with S <= W (rx + 1) - rx W (W + 1) / (2 T), W = T + 1.
    double T = (double)(ry * ry / rx), W = T + 1;
    double sMax = W * (rx + 1.0) - rx * W * (W + 1) / (2 * T);
    double lowest = rx == 1 ? 1.0 : 7.0 - 4.0 * rx;
    double bound = floor(sqrt(2.0 - lowest / 2 + 2 * sMax)) + 2;  // one row for rounding
    if (bound > *reachY) *reachY = (long long)bound;
}
