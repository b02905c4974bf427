// The span loop of the 3-D triangles: the per-pixel front end (depth test and write, perspective
// divide, texel address and bound, blend-mask sample) and the colour steps of the copies' pixel
// rule. The vertex-colour operations are the rule's steps with the vertex colour and alpha of the
// pixel as further factors; the span loop refreshes them per pixel in a ShadeCtx.
#pragma once
#include "memimg/packed_pixels.h"
#include "memimg/tri3d_setup.h"

namespace memimg_rule {

// The rule's context with the vertex colour of the current pixel: blue, green, red and alpha,
// each 0..255.
struct ShadeCtx : RuleCtx {
    int V[3];
    int A;
};

// x / 255 to the nearest integer, for 0 <= x <= 255 x 255.
inline int Div255Nearest(int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Vertex colour, kinds 0 and 1: the texel times the vertex colour / 255 (a full-bright vertex
// keeps the texel), then blended toward with the present factors (mask weight, texel alpha,
// vertex alpha for kind 1). The vertex alpha alone takes the destination to the nearest step of
// d + (t - d) x alpha / 255; with more factors each counts 8 bits. The copy keeps the
// destination's fourth byte.
template <bool Deep, bool Level, bool Mask> struct OpShadeToward {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &rc, u32 s, int a, int w, u8 *dp)
    {
        const ShadeCtx &c = static_cast<const ShadeCtx &>(rc);
        const int n = (Level ? 1 : 0) + (AF ? 1 : 0) + (Mask ? 1 : 0);
        int f = 1;
        if (Level) f *= c.A;
        if (AF) f *= a;
        if (Mask) f *= w;
        u32 d = LoadDst<Deep>(dp);
        int ch[3];
        for (int i = 0; i < 3; i++) {
            int t = Div255Nearest(Chan<Deep>::Get(s, i) * c.V[i]);
            int dv = Chan<Deep>::Get(d, i);
            // Up to two factors the product fits 32 bits; three need 64.
            if (n == 0) ch[i] = t;
            else if (n == 1 && Level) ch[i] = dv + (((t - dv) * f + 127 + 255 * 255) / 255 - 255);
            else if (n <= 2) ch[i] = dv + (((t - dv) * f) >> (8 * n));
            else ch[i] = dv + (int)(((long long)(t - dv) * f) >> (8 * n));
        }
        u32 r = Chan<Deep>::Put(ch[0], ch[1], ch[2]);
        if (Deep) r |= d & 0xFF000000u;
        StoreDst<Deep>(dp, r);
    }
};

// Vertex colour, kinds 2 and 3: the texel weighted by the vertex colour and alpha, each / 255 (to
// the nearest step; full-bright vertices at a full level keep the texel), then by the mask weight
// and texel alpha (8 bits each), then the saturating add or subtract of whole pixels.
template <bool Deep, bool Sub, bool Mask> struct OpShadeAddSub {
    enum { DrawsClear = 0 };
    template <bool AF> static void Blend(const RuleCtx &rc, u32 s, int a, int w, u8 *dp)
    {
        const ShadeCtx &c = static_cast<const ShadeCtx &>(rc);
        int sc[3];
        for (int i = 0; i < 3; i++) {
            // At most 255 x 255 x 255: inside 32 bits.
            u32 v = ((u32)Chan<Deep>::Get(s, i) * (u32)c.V[i] * (u32)c.A + 32512u) / 65025u;
            if (Mask) v = (v * (u32)w) >> 8;
            if (AF) v = (v * (u32)a) >> 8;
            sc[i] = (int)v;
        }
        u32 sp = Chan<Deep>::Put(sc[0], sc[1], sc[2]);
        u32 d = LoadDst<Deep>(dp);
        if (Deep) StoreDst<true>(dp, Sub ? SubtractPixels32(sp, d) : AddPixels32(sp, d));
        else StoreDst<false>(dp, Sub ? SubtractPixels565(sp, d) : AddPixels565(sp, d));
    }
};

// Vertex colour, kind 4: the destination times the texel and the vertex colour (and mask weight
// and texel alpha); alpha 0 is drawn.
template <bool Deep, bool Mask> struct OpShadeMul {
    enum { DrawsClear = 1 };
    template <bool AF> static void Blend(const RuleCtx &rc, u32 s, int a, int w, u8 *dp)
    {
        const ShadeCtx &c = static_cast<const ShadeCtx &>(rc);
        const int n = 1 + (AF ? 1 : 0) + (Mask ? 1 : 0);
        u32 d = LoadDst<Deep>(dp);
        int ch[3];
        for (int i = 0; i < 3; i++) {
            u32 sv = (u32)Chan<Deep>::Get(s, i), dv = (u32)Chan<Deep>::Get(d, i);
            int bits = Deep ? 8 : (i == 1 ? 6 : 5);
            if (n == 3) {
                ch[i] = (int)((((sv * (u32)c.V[i]) >> 8) * dv * (u32)w * (u32)a) >> (bits + 16));
            } else {
                u32 p = sv * dv * (u32)c.V[i];
                if (Mask) p *= (u32)w;
                if (AF) p *= (u32)a;
                ch[i] = (int)(p >> (bits + 8 * n));
            }
        }
        u32 r = Chan<Deep>::Put(ch[0], ch[1], ch[2]);
        if (Deep) r |= d & 0xFF000000u;
        StoreDst<Deep>(dp, r);
    }
};

// A vertex-colour factor: the interpolant's whole part, kept to 0..255 (pixels on the edge may
// lie slightly outside the triangle, where the interpolation leaves that range).
inline int ShadeFactor(u32 v)
{
    int f = (int)v / (1 << TRI_COLOR_BITS);
    return f < 0 ? 0 : f > 255 ? 255 : f;
}

// The depth word of a depth interpolant: at or beyond z = 1.0 it stays the farthest value
// instead of wrapping round to a near one (its low 16 bits would put pixels beyond the far
// plane in front of everything).
inline u32 DepthWord(u32 depth)
{
    int z = (int)depth >> 8;
    return z > 0xFFFF ? 0xFFFFu : (u32)z & 0xFFFFu;
}

// The common front end of one pixel, then the colour steps. v holds the interpolants at the
// pixel; zp is null without a Z buffer.
template <class S, class Op, bool Mask, bool Trans, bool Shade>
inline void TrianglePixel(const TriangleSetup &t, ShadeCtx &c, const u32 *v, u8 *dp, u16 *zp)
{
    if (zp) {
        u32 z = DepthWord(v[TRI_Z]);
        if (*zp < z) return;
        if (t.ZWrite) *zp = (u16)z;
    }
    // u = uOverW / oneOverW and v likewise. Outside 0 <= u, v < 1 the texel lies outside the
    // texture: a negative u x rhw is above 2^31 unsigned, so one comparison refuses both ends
    // before anything is divided.
    u32 ow = v[TRI_W], uw = v[TRI_U], vw = v[TRI_V];
    if ((int)ow <= 0 || uw >= ow || vw >= ow) return;
    // u x width = uw x width / ow, in double (SSE2 on the 32-bit target, no 64-bit divide):
    // uw, ow < 2^31 and width <= 2^14, so uw x width is exact. The reciprocal is taken 2^-48
    // large: the product then lies at or above the true quotient (the three roundings are
    // smaller than that nudge), and above it by less than 2^-47 x 2^14 = 2^-33, nearer than
    // 1/ow > 2^-31, the least distance of a fraction p / ow from the next integer. So the whole
    // part is the exact floor, a whole quotient included (u = k / width lands on texel k). A
    // wider texture may be a texel off, never outside (that needs the error to reach width / ow).
    const double q = (1.0 + 1.0 / 281474976710656.0) / (double)(int)ow;
    u32 tx = (u32)(int)((double)(int)uw * (double)t.TexW * q);
    u32 ty = (u32)(int)((double)(int)vw * (double)t.TexH * q);
    const u8 *tp = t.Tex + (ptrdiff_t)ty * t.TexPitch + (ptrdiff_t)tx * S::Bytes;
    const u8 *mp = Mask ? t.Mask + (ptrdiff_t)ty * t.MaskPitch + tx : NULL;
    if (Shade) {
        for (int i = 0; i < 3; i++) c.V[i] = ShadeFactor(v[TRI_B + i]);
        c.A = ShadeFactor(v[TRI_A]);
    }
    DrawOne<S, Op, Mask, Trans>(c, tp, mp, dp);
}

// Every span of a triangle.
template <class S, class Op, bool Mask, bool Trans, bool Shade>
void TriangleSpans(const TriangleSetup &t)
{
    const int used = Shade ? TRI_COUNT : TRI_TEXTURE_INTERPOLANTS;
    const int db = S::Deep ? 4 : 2;
    ShadeCtx c;
    static_cast<RuleCtx &>(c) = t.Ctx;
    c.V[0] = c.V[1] = c.V[2] = c.A = 0;
    u32 row[TRI_COUNT], sx[TRI_COUNT], v[TRI_COUNT];
    for (int k = 0; k < used; k++) row[k] = t.I[k].Row, sx[k] = t.I[k].StepX;
    u8 *drow = t.DstRow, *zrow = t.ZRow;
    for (int r = 0; r < t.Rows; r++) {
        const TriangleSpan sp = t.Spans[r];
        if (sp.Width > 0) {
            for (int k = 0; k < used; k++) v[k] = row[k] + (u32)sp.X * sx[k] + (u32)((int)sx[k] / 2);
            if (v[TRI_W] != 0) {
                u8 *dp = drow + (ptrdiff_t)sp.X * db;
                u16 *zp = zrow ? (u16 *)zrow + sp.X : NULL;
                for (int i = 0; i < sp.Width; i++, dp += db) {
                    TrianglePixel<S, Op, Mask, Trans, Shade>(t, c, v, dp, zp);
                    if (zp) zp++;
                    for (int k = 0; k < used; k++) v[k] += sx[k];
                }
            }
        }
        for (int k = 0; k < used; k++) row[k] += t.I[k].StepY;
        drow += t.DstPitch;
        if (zrow) zrow += t.ZPitch;
    }
}

}  // namespace memimg_rule
