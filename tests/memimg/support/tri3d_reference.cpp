// The 3-D triangles' pixel rules written plainly from their formulas: channel by channel, each
// case spelt out, nothing shared with the renderer.
#include "support/tri3d_reference.h"

#include <math.h>

namespace {

// Truncates. It is used for products that cannot be negative; signed differences go through
// Mul255Nearest or FloorShift.
int Mul255(int a, int b) { return a * b / 255; }
// a x b / 255 to the nearest integer (a x b may be negative; no value lies half way).
int Mul255Nearest(int a, int b) { return (int)floor(a * b / 255.0 + 0.5); }

// Channel i (blue, green, red) of a colour and its width.
int Get(unsigned int c, bool deep, int i)
{
    if (deep) return (int)((c >> (8 * i)) & 0xFF);
    return i == 0 ? (int)(c & 31) : i == 1 ? (int)((c >> 5) & 63) : (int)((c >> 11) & 31);
}
int Bits(bool deep, int i) { return deep ? 8 : i == 1 ? 6 : 5; }
// Each channel is cut to its width, so a value out of range wraps within its own field. The fourth
// byte comes out zero and callers add it where it is kept.
unsigned int Put(bool deep, const int *ch)
{
    if (deep) return (unsigned)(ch[0] & 0xFF) | (unsigned)(ch[1] & 0xFF) << 8 | (unsigned)(ch[2] & 0xFF) << 16;
    return (unsigned)(ch[0] & 31) | (unsigned)(ch[1] & 63) << 5 | (unsigned)(ch[2] & 31) << 11;
}
int TintByte(unsigned int tint, int i) { return (int)((tint >> (8 * i)) & 0xFF); }

// floor(x / 2^n) for any sign.
long long FloorShift(long long x, int n) { return x >> n; }

}  // namespace

// The add and subtract channel by channel: each sum or difference clamped to the channel's range
// (255; 31, 63, 31 in 5-6-5).
static unsigned int RefSaturateChannels(bool deep, unsigned int s, unsigned int d, bool sub)
{
    unsigned int r = 0;
    for (int i = 0; i < 3; i++) {
        int shift = deep ? 8 * i : i == 0 ? 0 : i == 1 ? 5 : 11;
        int max = deep ? 255 : i == 1 ? 63 : 31;
        int a = (int)((s >> shift) & max), b = (int)((d >> shift) & max);
        // The destination is the minuend: source 5 on destination 3 gives -2 and clamps to 0.
        int v = sub ? b - a : a + b;
        r |= (unsigned)(v < 0 ? 0 : v > max ? max : v) << shift;
    }
    return r;
}
unsigned int RefAddPixels32(unsigned int s, unsigned int d) { return RefSaturateChannels(true, s, d, false); }
unsigned int RefSubtractPixels32(unsigned int s, unsigned int d) { return RefSaturateChannels(true, s, d, true); }
unsigned int RefAddPixels565(unsigned int s, unsigned int d) { return RefSaturateChannels(false, s, d, false); }
unsigned int RefSubtractPixels565(unsigned int s, unsigned int d) { return RefSaturateChannels(false, s, d, true); }

bool TriRefDraws(const TriRefState &st, const MEMIMG *texture)
{
    (void)texture;
    if (st.Kind < 0 || st.Kind > 4) return false;
    // Level 0 stops drawing in mode 1 alone, because mode 2 takes its strength from the vertex
    // alpha and does not read Level.
    if (st.Mode == 1 && st.Level == 0 && st.Kind >= 1 && st.Kind <= 3) return false;
    return true;
}

// Does not repeat the checks of TriRefDraws, so ask that first: a kind outside 0 to 4 would end up
// in the multiply at the bottom. *out is left alone when the result is false.
bool TriRefPixel(const TriRefState &st, const MEMIMG *tex, unsigned int raw, int trans, bool hasMask, int weight,
                 const TriRefShade &shade, unsigned int d, unsigned int *out)
{
    bool deep = tex->Kind == 1;
    bool pal = tex->Paletted != 0;
    bool alphaFlag = !pal && tex->Alpha == 1;
    unsigned int color;
    int ta = 0;
    if (pal) color = deep ? tex->WorkingPalette[raw] : ((const unsigned short *)tex->WorkingPalette)[raw];
    else if (alphaFlag && !deep) color = raw & 0xFFFF, ta = (int)((raw >> 16) & 0xFF);
    else if (alphaFlag) color = raw, ta = (int)(raw >> 24);
    else color = raw;

    // Transparency and the texel-alpha factor.
    bool af = false;
    if (!alphaFlag) {
        if (trans && raw == tex->KeyColor) return false;
    } else if (st.Kind == 4) {
        // Multiply keeps a texel of alpha 0 even with transparency on; its factor of 0 then
        // blackens the pixel.
        af = !(trans && ta == 255);
    } else if (trans) {
        if (ta == 0) return false;
        // A fully opaque texel counts as having no alpha weight, since a weight of 255 over 256
        // would lose a step.
        af = ta != 255;
    } else {
        af = true;
    }

    int vtx[3] = {shade.B, shade.G, shade.R};
    int kind = st.Kind, L = st.Level;
    bool tint = st.Mode == 1 && (st.Tint & 0xFFFFFF) != 0xFFFFFF;
    // Mode 2 needs no such case: alone, a vertex alpha of 255 gives dv + (t - dv), which is
    // exactly t.
    if (st.Mode == 1 && kind == 1 && L == 255) kind = 0;
    int ch[3];

    if (kind == 0 || kind == 1) {
        // n counts the weights in use and f is their product, so the result is shifted by 8 bits
        // for each.
        int n = (hasMask ? 1 : 0) + (af ? 1 : 0) + (kind == 1 ? 1 : 0);
        long long f = (hasMask ? weight : 1) * (long long)(af ? ta : 1) * (kind == 1 ? (st.Mode == 1 ? L : shade.A) : 1);
        if (n == 0 && st.Mode == 1 && !tint) {
            // The whole texel colour is stored, a 32-bit texel's fourth byte included.
            *out = deep ? color : (color & 0xFFFF);
            return true;
        }
        for (int i = 0; i < 3; i++) {
            int c = Get(color, deep, i), dv = Get(d, deep, i);
            // The tint truncates while the vertex colour rounds: 128 on 31 is 15.56, so 15 as a
            // tint and 16 as a vertex colour.
            int t = st.Mode == 1 ? (tint ? Mul255(TintByte(st.Tint, i), c) : c) : Mul255Nearest(c, vtx[i]);
            if (n == 0) ch[i] = t;
            else if (st.Mode == 1 && !deep && n == 1 && kind == 1) ch[i] = dv + Mul255Nearest(L, t - dv);
            else if (st.Mode != 1 && n == 1 && kind == 1) ch[i] = dv + Mul255Nearest(shade.A, t - dv);
            else ch[i] = dv + (int)FloorShift((t - dv) * f, 8 * n);
        }
        *out = Put(deep, ch) | (deep ? d & 0xFF000000u : 0);
        return true;
    }

    if (kind == 2 || kind == 3) {
        for (int i = 0; i < 3; i++) {
            // Unsigned on purpose: four factors of 255 make 4228250625, which fits 32 unsigned
            // bits but not a signed int.
            unsigned int c = (unsigned)Get(color, deep, i), W = (unsigned)weight, A = (unsigned)ta;
            unsigned int r;
            if (st.Mode == 1) {
                unsigned int T = (unsigned)TintByte(st.Tint, i), Lu = (unsigned)L;
                // The 16-bit case with texel alpha, tint and no mask starts again from c, as alpha
                // goes first there. For c 7, alpha 128 and tint 220 that gives 3 and then 2; tint
                // first would give 6 and then 3.
                unsigned int ct = tint ? (unsigned)Mul255((int)T, (int)c) : c;
                if (deep) {
                    if (!hasMask && !af) r = (unsigned)Mul255((int)Lu, (int)ct);
                    else if (hasMask && !af) r = (ct * W * Lu) >> 16;
                    else if (!hasMask) r = (ct * A * Lu) >> 16;
                    else r = (ct * W * A * Lu) >> 24;
                } else {
                    // The level on a 16-bit field goes to the nearest step.
                    if (!hasMask && !af) r = (unsigned)Mul255Nearest((int)Lu, (int)ct);
                    else if (hasMask && !af) r = (unsigned)Mul255Nearest((int)Lu, (int)((ct * W) >> 8));
                    else if (!hasMask && tint) r = (unsigned)Mul255Nearest((int)Lu, Mul255((int)T, (int)((c * A) >> 8)));
                    else if (!hasMask) r = (unsigned)Mul255Nearest((int)Lu, (int)((ct * A) >> 8));
                    else r = (unsigned)Mul255Nearest((int)Lu, (int)((ct * W * A) >> 16));
                }
            } else {
                // Texel x vertex colour x vertex alpha / 255 / 255 to the nearest integer, then
                // the mask weight and texel alpha, 8 bits each.
                unsigned int v = (unsigned)vtx[i], a = (unsigned)shade.A;
                // Rounded once, at the end of the triple product: 31 with colour 255 and alpha 128
                // is 15.56, so 16. The two weights after it truncate one by one.
                r = (unsigned)floor(c * v * a / 65025.0 + 0.5);
                if (hasMask) r = (r * W) >> 8;
                if (af) r = (r * A) >> 8;
            }
            ch[i] = (int)r;
        }
        unsigned int s = Put(deep, ch);
        // s carries no fourth byte and neither do the models' results, so a 32-bit destination
        // loses its own here.
        if (deep) *out = kind == 2 ? RefAddPixels32(s, d) : RefSubtractPixels32(s, d);
        else *out = kind == 2 ? RefAddPixels565(s, d) : RefSubtractPixels565(s, d);
        return true;
    }

    // Multiply.
    for (int i = 0; i < 3; i++) {
        unsigned int c = (unsigned)Get(color, deep, i), dv = (unsigned)Get(d, deep, i);
        int b = Bits(deep, i);
        if (st.Mode == 1) {
            if (tint) c = (unsigned)Mul255(TintByte(st.Tint, i), (int)c);
            int n = (hasMask ? 1 : 0) + (af ? 1 : 0);
            unsigned int p = c * dv;
            if (hasMask) p *= (unsigned)weight;
            if (af) p *= (unsigned)ta;
            // b bits undo the destination channel's scale and 8 more each weight: 63 * 63 >> 6 =
            // 62 in 5-6-5 green.
            ch[i] = (int)(p >> (b + 8 * n));
        } else {
            unsigned int v = (unsigned)vtx[i];
            // With mask and alpha there are five factors, too many for 32 bits, so the vertex
            // colour's 8 bits are shifted out first. That leaves b + 16 for the rest.
            if (hasMask && af) {
                ch[i] = (int)((((c * v) >> 8) * dv * (unsigned)weight * (unsigned)ta) >> (b + 16));
            } else {
                int n = 1 + (hasMask ? 1 : 0) + (af ? 1 : 0);
                unsigned int p = c * dv * v;
                if (hasMask) p *= (unsigned)weight;
                if (af) p *= (unsigned)ta;
                ch[i] = (int)(p >> (b + 8 * n));
            }
        }
    }
    *out = Put(deep, ch) | (deep ? d & 0xFF000000u : 0);
    return true;
}
