// The ellipse rule as written, step by step, with no shortcut: the model the drawn ovals are held
// to, on memory images and through the public calls alike.
#pragma once
#include <map>
#include <utility>

// Pixel (x, y) -> how many times it is drawn.
typedef std::map<std::pair<int, int>, int> EllipseHits;

// The pixels (and hit counts) the rule gives inside the clip rectangle (l, t, r, b) for the
// ellipse of centre (cx, cy) and radii rx, ry >= 1, outline or fill. Its cost is every step of the
// quadrant: keep the radii to a few hundred thousand.
EllipseHits EllipseByTheRule(long long cx, long long cy, long long rx, long long ry, int fill, int l, int t, int r,
                             int b);

// The circle by membership, for radii too large to step through: with a and b the column and row
// distances from the centre, the fill holds a * a + b * b - max(a, b) < r * r, and the outline the
// pixels of the fill whose next pixel outwards along the larger distance is not in it (exact for
// radii from 1 up). Worked in 128 bits built from two 64-bit halves, as i686 has no 128-bit type.
bool InCircleFill(long long a, long long b, long long r);
bool OnCircleOutline(long long a, long long b, long long r);
