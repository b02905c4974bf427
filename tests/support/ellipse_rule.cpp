/*
 * Gives an ellipse's pixels in two independent ways. The walk steps through one quadrant from the
 * horizontal axis to the vertical one, mirrors each new point and counts the hits that survive
 * clipping. The membership tests judge a single pixel by comparing squares, and the outline test
 * asks the fill test twice.
 */
#include "support/ellipse_rule.h"

#include <stdlib.h>

#include <algorithm>
#include <set>

EllipseHits EllipseByTheRule(long long cx, long long cy, long long rx, long long ry, int fill, int l, int t, int r,
                             int b)
{
    EllipseHits h;
    std::set<long long> done;
    auto plot = [&](long long x, long long y) {
        if (x >= l && x < r && y >= t && y < b) h[{(int)x, (int)y}]++;
    };
    // X only shrinks during the walk, so a row's first span is its widest; later ones are dropped,
    // which keeps a filled pixel at one hit.
    auto span = [&](long long y, long long x1, long long x2) {
        if (y < t || y >= b || done.count(y) || x2 < l || x1 > r - 1) return;
        done.insert(y);
        for (long long x = std::max<long long>(x1, l); x <= std::min<long long>(x2, r - 1); x++) h[{(int)x, (int)y}]++;
    };
    auto point = [&](long long X, long long Y) {
        if (fill) {
            span(cy + Y, cx - X, cx + X);
            span(cy - Y, cx - X, cx + X);
        } else {
            plot(cx - X, cy + Y), plot(cx + X, cy + Y), plot(cx - X, cy - Y), plot(cx + X, cy - Y);
        }
    };
    if (fill) span(cy, cx - rx, cx + rx);
    else plot(cx - rx, cy), plot(cx + rx, cy);
    bool tall = rx < ry, moved;
    long long T, X, Y, A, B, acc;
    if (tall) {
        T = ry * ry / rx, X = rx, Y = 1, moved = true;
        if (rx == 1) A = 1, B = 3, acc = 1;
        else A = 7 - 4 * rx, B = 9 - 2 * rx, acc = 0;
    } else {
        // Y advances on about ry out of every T wishes: for radii 10 and 5, T is 20 and acc starts
        // at 5, so the third wish moves Y and then every fourth.
        T = rx * rx / ry;
        if (rx == 1) {
            X = 0, Y = 1, A = B = acc = 0, moved = false;
        } else {
            bool flat = ry < T;
            X = rx, Y = flat ? 0 : 1, acc = flat ? ry : ry - T;
            A = 3 - 4 * rx + (flat ? 0 : 4), B = 5 - 2 * rx + (flat ? 0 : 4);
            moved = !flat;
        }
    }
    while (X >= 1) {
        // After a pass that moved nothing the point is the same, and plotting it would count its
        // pixels again.
        if (moved) point(X, Y);
        bool wantY = B < 0 || A < 0, wantX = B >= 0, stepX = false, stepY = false;
        if (tall) {
            stepY = wantY;
            if (wantX) stepX = acc + rx >= T, acc += stepX ? rx - T : rx;
        } else {
            stepX = wantX;
            if (wantY) stepY = acc + ry >= T, acc += stepY ? ry - T : ry;
        }
        if (stepX) X--;
        if (stepY) Y++;
        if (B < 0) A += 4 * Y, B += 4 * Y + 2;
        else if (A < 0) A += 4 * (Y - X) + 2, B += 4 * (Y - X) + 2;
        else A += 2 - 4 * X, B -= 4 * X;
        moved = stepX || stepY;
    }
    // The loop ends before plotting X = 0, so each pole gets one hit here instead of two from
    // mirroring.
    if (fill) span(cy - Y, cx, cx), span(cy + Y, cx, cx);
    else plot(cx, cy - Y), plot(cx, cy + Y);
    return h;
}

namespace {
// An unsigned 128-bit value as two 64-bit halves.
struct Wide {
    unsigned long long Hi, Lo;
};

Wide Add(Wide x, Wide y)
{
    Wide s = {x.Hi + y.Hi, x.Lo + y.Lo};
    // A low half that wrapped is smaller than either addend, which reveals the carry.
    if (s.Lo < x.Lo) s.Hi++;
    return s;
}

// v * v for v < 2^63: (h 2^32 + l)^2 = h^2 2^64 + 2 h l 2^32 + l^2, with 2 h l < 2^64.
Wide Square(unsigned long long v)
{
    unsigned long long h = v >> 32, l = v & 0xFFFFFFFFull, mid = 2 * h * l;
    Wide s = {h * h, l * l};
    return Add(s, Wide{mid >> 32, mid << 32});
}

bool Below(Wide x, Wide y)
{
    return x.Hi != y.Hi ? x.Hi < y.Hi : x.Lo < y.Lo;
}
}  // namespace

bool InCircleFill(long long a, long long b, long long r)
{
    unsigned long long ua = (unsigned long long)llabs(a), ub = (unsigned long long)llabs(b);
    unsigned long long ur = (unsigned long long)llabs(r), m = ua > ub ? ua : ub;
    // a * a + b * b - m < r * r, kept without a subtraction: a * a + b * b < r * r + m.
    return Below(Add(Square(ua), Square(ub)), Add(Square(ur), Wide{0, m}));
}

bool OnCircleOutline(long long a, long long b, long long r)
{
    a = llabs(a), b = llabs(b);
    if (!InCircleFill(a, b, r)) return false;
    // With r = 2, (2, 1) is on the outline because (3, 1) gives 7, not below 4; (1, 1) is not,
    // because (1, 2) gives 3.
    return b >= a ? !InCircleFill(a, b + 1, r) : !InCircleFill(a + 1, b, r);
}
