#include "support/ellipse_rule.h"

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
    if (fill) span(cy - Y, cx, cx), span(cy + Y, cx, cx);
    else plot(cx, cy - Y), plot(cx, cy + Y);
    return h;
}
