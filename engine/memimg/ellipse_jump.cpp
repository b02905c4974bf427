// The ellipse walk as a path on a lattice, so that a walk whose first rows cannot show starts at
// the first row that can, in a few hundred big-number operations whatever the radii.
//
// Count the walk's steps two ways: u, the upward-wanted steps (B < 0 or A < 0), and w, the
// inward-wanted ones (B >= 0); a diagonal step is one of each. On a tall ellipse u is the row
// itself and the accumulator holds inward moves back, so X is a Bresenham count of w; on a wide
// one w is the columns moved and the accumulator makes Y a Bresenham count of u. An
// upward-wanted step ending on row Y adds 4Y + 2 to B and 4Y to A; an inward-wanted one ending on
// column X adds -4X to B and 2 - 4X to A; a diagonal step adds both. So the whole state is a
// function of (u, w): B = B0 + Up(u) - In(w), and B - A = B0 - A0 + 2 (u - u0) - 2w. B rises
// with u and falls with w, and so does A while X >= 1.
//
// Let E(u) be the w at which the path reaches u. Along u it moves inward from E(u) while B and A
// are both >= 0, so with Wb(u) and Wa(u) the first w where B or A is negative,
//     E(u + 1) = min(max(E(u), Wa(u)) + 1, Wb(u)),  and E(u) <= Wb(u - 1).
// While X at Wb(u) is above Y(u), B is below 4Y + 2 where the path leaves u, one inward step
// (4X > 4Y + 2) makes it negative, and E(u + 1) = Wb(u) exactly. From the first u1 where X at
// Wb(u1) is at most Y(u1) (X there only falls and Y only rises, so u1 is found by halving), the
// boundaries move at least a column per u (B's because 4X <= 4Y + 2 there; A's likewise where X
// at Wa is at most Y), so E(u) - u is clamped between bounds that only rise, and
//     E(u) = max(min(E(u1) + u - u1, Wb(u1) + u - u1 - 1), Wa(u - 1) + 1), at most Wb(u - 1).
// The result, state and all, was compared with the step-by-step walk for every pair of radii up
// to 150 at every row, and for random larger ones; the shape tests compare the pixels. Each Wb
// or Wa is found by halving over w, and each B or A by a floor sum: the values off the path pass
// 64 bits, so they are added in 128.
#include "memimg/ellipse_jump.h"

namespace {

typedef unsigned long long U64;

// A signed 128-bit number in two's complement: only its sign is asked off the path.
struct Big {
    U64 Lo, Hi;
};

Big BigOf(long long v)
{
    Big r = {(U64)v, v < 0 ? ~0ULL : 0};
    return r;
}

Big Add(Big a, Big b)
{
    Big r;
    r.Lo = a.Lo + b.Lo;
    r.Hi = a.Hi + b.Hi + (r.Lo < a.Lo);
    return r;
}

Big Sub(Big a, Big b)
{
    Big r;
    r.Lo = a.Lo - b.Lo;
    r.Hi = a.Hi - b.Hi - (a.Lo < b.Lo);
    return r;
}

// The full product of two unsigned 64-bit numbers, from 32-bit halves.
Big Mul(U64 a, U64 b)
{
    const U64 low = 0xFFFFFFFFULL;
    U64 a0 = a & low, a1 = a >> 32, b0 = b & low, b1 = b >> 32;
    U64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    U64 mid = (p00 >> 32) + (p01 & low) + (p10 & low);
    Big r;
    r.Lo = (p00 & low) | (mid << 32);
    r.Hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    return r;
}

bool Negative(Big a) { return (a.Hi >> 63) != 0; }

// The sum over i = 0 .. n - 1 of floor((a i + b) / m), for a sum and a n + b below 2^64: whole
// quotients of a and b are summed at once; what is left counts the lattice points under a line
// of slope a / m < 1, which is the same sum with a and m exchanged over the line's height.
U64 FloorSum(U64 n, U64 m, U64 a, U64 b)
{
    U64 sum = 0;
    for (;;) {
        if (a >= m) {
            U64 pairs = n % 2 ? n * ((n - 1) / 2) : (n / 2) * (n - 1);  // n (n - 1) / 2
            sum += pairs * (a / m);
            a %= m;
        }
        if (b >= m) {
            sum += n * (b / m);
            b %= m;
        }
        U64 top = a * n + b;
        if (top < m) return sum;
        n = top / m;
        b = top % m;
        U64 swap = m;
        m = a;
        a = swap;
    }
}

struct Lattice {
    bool Tall;
    long long Rx, Ry, T, X0, Y0, A0, B0, Acc0, U0;
    long long W;  // the w where X reaches 0 and the walk ends
};

// The accumulator's moves after n attempts of the given step: the sum over i = 1 .. n of
// floor((Acc0 + i step) / T).
U64 HeldSum(const Lattice &l, long long n, long long step)
{
    return FloorSum((U64)n, (U64)l.T, (U64)step, (U64)(l.Acc0 + step));
}

long long XAt(const Lattice &l, long long w)
{
    if (w >= l.W) return 0;
    return l.Tall ? l.X0 - (l.Acc0 + w * l.Rx) / l.T : l.X0 - w;
}

long long YAt(const Lattice &l, long long u) { return l.Tall ? u : l.Y0 + (l.Acc0 + u * l.Ry) / l.T; }

// B0 + Up(u): the start's B and what the upward-wanted steps up to u add.
Big BAtW0(const Lattice &l, long long u)
{
    Big up;
    if (l.Tall) {
        // The sum of 4y + 2 over rows Y0 + 1 .. u.
        up = Mul(2 * (U64)(u - l.Y0), (U64)(u + l.Y0 + 2));
    } else {
        U64 rows = (U64)u * (U64)l.Y0 + HeldSum(l, u, l.Ry);
        up = Add(Mul(rows, 4), Mul(2, (U64)u));
    }
    return Add(BigOf(l.B0), up);
}

// In(w): four times the sum of X over the inward-wanted steps 1 .. w.
Big InwardPart(const Lattice &l, long long w)
{
    if (w > l.W) w = l.W;  // X is 0 past the end
    U64 sum = (U64)w * (U64)l.X0;
    sum -= l.Tall ? HeldSum(l, w, l.Rx) : (U64)w * (U64)(w + 1) / 2;
    return Mul(sum, 4);
}

// B - A at (u, w).
Big Gap(const Lattice &l, long long u, long long w)
{
    return Sub(Add(BigOf(l.B0 - l.A0), Mul(2, (U64)(u - l.U0))), Mul(2, (U64)w));
}

// Wb(u): the first w in [0, W] with B < 0, or W + 1.
long long FirstNegativeB(const Lattice &l, long long u)
{
    Big b0 = BAtW0(l, u);
    long long lo = 0, hi = l.W + 1;
    while (lo < hi) {
        long long mid = lo + (hi - lo) / 2;
        if (Negative(Sub(b0, InwardPart(l, mid)))) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// Wa(u): the first w in [0, W - 1] with A < 0, or W (A rises again on the last step, to X = 0).
long long FirstNegativeA(const Lattice &l, long long u)
{
    Big b0 = BAtW0(l, u);
    long long lo = 0, hi = l.W;
    while (lo < hi) {
        long long mid = lo + (hi - lo) / 2;
        if (Negative(Sub(Sub(b0, InwardPart(l, mid)), Gap(l, u, mid)))) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// Whether the path still reaches each u + 1 at Wb(u): X at Wb(u) above Y(u).
bool FollowsB(const Lattice &l, long long u) { return XAt(l, FirstNegativeB(l, u)) > YAt(l, u); }

// E(u) for u > U0; *wb gets Wb(u - 1), which bounds it.
long long Arrival(const Lattice &l, long long u, long long *wbOut)
{
    long long wb = FirstNegativeB(l, u - 1), wa = FirstNegativeA(l, u - 1), e;
    *wbOut = wb;
    if (u - 1 == l.U0 || FollowsB(l, u - 2)) {
        long long before = u - 1 == l.U0 ? 0 : FirstNegativeB(l, u - 2);  // E(u - 1)
        e = (before > wa ? before : wa) + 1;
    } else {
        long long lo = l.U0, hi = u - 2;  // the first u1 in [U0, u - 2] that no longer follows B
        while (lo < hi) {
            long long mid = lo + (hi - lo) / 2;
            if (FollowsB(l, mid)) lo = mid + 1;
            else hi = mid;
        }
        long long u1 = lo, e1 = u1 == l.U0 ? 0 : FirstNegativeB(l, u1 - 1);
        long long late = e1 + (u - u1), bound = FirstNegativeB(l, u1) + (u - u1) - 1;
        e = late < bound ? late : bound;
        if (e < wa + 1) e = wa + 1;
    }
    return e < wb ? e : wb;
}

}  // namespace

int EllipseWalkToRowMemImg(long long rx, long long ry, const EllipseWalkState &start, long long firstY,
                           long long maxGap, EllipseWalkState *at)
{
    Lattice l;
    l.Tall = rx < ry;
    l.Rx = rx, l.Ry = ry;
    l.X0 = start.X, l.Y0 = start.Y, l.A0 = start.A, l.B0 = start.B, l.Acc0 = start.Acc;
    if (l.X0 < 1 || firstY <= l.Y0) return -1;
    long long u;
    if (l.Tall) {
        // X0 T <= ry * ry: the attempts, and every sum over them, stay below 2^62.
        l.T = ry * ry / rx;
        l.U0 = l.Y0;
        l.W = (l.X0 * l.T - l.Acc0 + rx - 1) / rx;
        u = firstY;
    } else {
        // A wide ellipse's walk never passes its y radius; up to it the attempts number at most
        // about rx * rx / ry.
        if (firstY > ry) return -1;
        l.T = rx * rx / ry;
        l.U0 = 0;
        l.W = l.X0;
        u = ((firstY - l.Y0) * l.T - l.Acc0 + ry - 1) / ry;  // the first attempt reaching firstY
    }
    long long wb;
    long long w = Arrival(l, u, &wb);
    // The last column ends the walk: reached there only by a diagonal step.
    if (w > l.W || (w == l.W && w >= wb)) return -1;
    Big b = Sub(BAtW0(l, u), InwardPart(l, w)), gap = Gap(l, u, w);
    if (Negative(Sub(BigOf(maxGap), gap))) gap = BigOf(maxGap);
    at->X = XAt(l, w);
    at->Y = YAt(l, u);
    at->B = (long long)b.Lo;
    at->A = (long long)Sub(b, gap).Lo;
    at->Acc = l.Tall ? (l.Acc0 + w * rx) % l.T : (l.Acc0 + u * ry) % l.T;
    return 0;
}
