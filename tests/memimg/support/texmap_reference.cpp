/*
 * Works out by plain arithmetic what a texture draw leaves in each destination pixel, and holds a
 * renderer callback to that answer. The saturating models and TexRefPixel carry the rule.
 * CheckTexDrawAgainstReference first draws a numbered source to learn which texel lands where,
 * then compares random draws pixel by pixel. ExpectGoldenCanvases instead reduces fixed draws to
 * checksums through TexCanvasCrc. Both drivers pass blend settings through the global
 * MemImgDrawState and put it back at the end, while the mask weight table is left as
 * FillBlendMaskWeightTable(0, 0) makes it.
 */
#include "support/texmap_reference.h"
#include "memimg/blend_state.h"
#include <math.h>

namespace {

// Channel i (0 blue, 1 green, 2 red) of a pixel and its width in bits.
int Width(bool deep, int i) { return deep ? 8 : (i == 1 ? 6 : 5); }
int Shift(bool deep, int i) { return deep ? 8 * i : (i == 0 ? 0 : i == 1 ? 5 : 11); }
long long Get(bool deep, unsigned int v, int i) { return (v >> Shift(deep, i)) & ((1u << Width(deep, i)) - 1); }
// Nothing is masked here, so each c[i] must already fit its channel or it spills into the next
// one. The fourth byte of a 32-bit result is zero.
unsigned int Pack(bool deep, const long long *c)
{
    unsigned int v = 0;
    for (int i = 0; i < 3; i++) v |= (unsigned int)c[i] << Shift(deep, i);
    return v;
}

// Each channel's sum or difference clamped to the channel's range.
unsigned int RefSaturate(bool deep, unsigned int s, unsigned int d, bool sub)
{
    long long c[3];
    for (int i = 0; i < 3; i++) {
        long long a = Get(deep, s, i), b = Get(deep, d, i), max = (1 << Width(deep, i)) - 1;
        // The subtract takes the source from the destination. In 5-6-5 green, 40 + 41 = 81 clamps
        // to 63.
        long long v = sub ? b - a : a + b;
        c[i] = v < 0 ? 0 : v > max ? max : v;
    }
    return Pack(deep, c);
}

long long Div(long long a, long long b) { return a / b; }  // operands are non-negative here

}  // namespace

unsigned int RefAdd32(unsigned int s, unsigned int d) { return RefSaturate(true, s, d, false); }
unsigned int RefSub32(unsigned int s, unsigned int d) { return RefSaturate(true, s, d, true); }
unsigned int RefAdd565(unsigned int s, unsigned int d) { return RefSaturate(false, s, d, false); }
unsigned int RefSub565(unsigned int s, unsigned int d) { return RefSaturate(false, s, d, true); }

// *out is written only on the paths that return true, so a caller can preset it to d and ignore
// the result.
bool TexRefPixel(const TexRefState &st, const MEMIMG *src, int col, int row, const MEMIMG *mask, int trans,
                 unsigned int d, unsigned int *out)
{
    const bool deep = src->Kind == MEMIMG_KIND_32;
    int kind = st.Kind, L = st.Level;
    if (kind < 0 || kind > 4) return false;
    if ((kind == 1 || kind == 2) && L == 0) return false;
    // A paletted subtract let through at level 0 has a zero source. Its colour channels stay as
    // they were, but RefSub32 still clears the destination's fourth byte.
    if (kind == 3 && L == 0 && !(src->Paletted && st.PalettedSubAtZero)) return false;
    // Full level becomes a plain copy, so an unweighted, untinted texel is stored whole and no
    // 255/256 factor creeps in beside other weights.
    if (kind == 1 && L == 255) kind = 0;
    // Texels beyond a smaller mask are not drawn, which also keeps the mask read below inside its
    // pixels.
    if (mask && (col >= mask->Width || row >= mask->Height)) return false;

    // Fetch and transparency.
    const unsigned char *p = src->Pixels + row * src->Pitch;
    unsigned int s;
    long long a = 0;
    bool alphaWeight = false;
    if (src->Paletted) {
        unsigned int idx = p[col];
        // The key of a paletted source is an index, so another entry with the same colour is still
        // drawn.
        if (trans && idx == src->KeyColor) return false;
        s = deep ? src->WorkingPalette[idx] : ((const unsigned short *)src->WorkingPalette)[idx];
    } else if (src->Alpha) {
        // An alpha texel takes four bytes in both depths. At 16 bits the colour is in the low half
        // and the alpha in bits 16 to 23.
        unsigned int raw = *(const unsigned int *)(p + 4 * col);
        s = deep ? raw : raw & 0xFFFF;
        a = deep ? raw >> 24 : (raw >> 16) & 0xFF;
        alphaWeight = true;
        // Multiply does not skip alpha 0: the weight makes the product zero, so the pixel turns
        // black.
        if (trans && a == 0 && kind != 4) return false;
        // With transparency on, alpha 255 drops the weight altogether. Kept, it would darken: 255
        // over 0 gives 255 * 255 >> 8 = 254.
        if (trans && a == 255) alphaWeight = false;
    } else {
        unsigned int raw = deep ? *(const unsigned int *)(p + 4 * col) : *(const unsigned short *)(p + 2 * col);
        if (trans && raw == src->KeyColor) return false;
        s = raw;
    }

    // Tint, then the weights: the mask's, then the alpha.
    const bool tint = (st.Tint & 0xFFFFFF) != 0xFFFFFF;
    long long sc[3], dc[3], tc[3];
    for (int i = 0; i < 3; i++) {
        tc[i] = (st.Tint >> (8 * i)) & 0xFF;
        // The tint truncates: 128 on a channel of 31 gives 3968 / 255 = 15.
        sc[i] = tint ? tc[i] * Get(deep, s, i) / 255 : Get(deep, s, i);
        dc[i] = Get(deep, d, i);
    }
    // P is the product of k weights of 8 bits each, so full scale is 1 << (8 * k) and the divisors
    // below grow with k.
    long long P = 1;
    int k = 0;
    if (mask) P *= BlendMaskWeightTable[mask->Pixels[row * mask->Pitch + col]], k++;
    if (alphaWeight) P *= a, k++;
    const unsigned int fourth = deep ? d & 0xFF000000u : 0;

    long long c[3];
    switch (kind) {
    case 0:
        if (k == 0 && !tint) {
            *out = s;
            return true;
        }
        // The two weights add up to full scale, so the result needs no clamp. With one weight of
        // 128, 200 over 100 gives (25600 + 12800) >> 8 = 150.
        for (int i = 0; i < 3; i++) c[i] = k == 0 ? sc[i] : (sc[i] * P + dc[i] * ((1LL << (8 * k)) - P)) >> (8 * k);
        *out = Pack(deep, c) | fourth;
        return true;
    case 1:
        for (int i = 0; i < 3; i++) {
            if (!deep && k == 0) {
                // The difference can be negative, and floor after adding 0.5 still rounds to the
                // nearest: level 128 from 20 towards 10 is floor(-5.02 + 0.5) = -5, giving 15.
                c[i] = dc[i] + (long long)floor(L * (sc[i] - dc[i]) / 255.0 + 0.5);  // the nearest step
            } else {
                // The level joins as one more 8-bit weight. With mask and alpha the scale is 1 <<
                // 24, and times a channel of 255 that no longer fits a signed 32-bit int.
                long long P1 = L * P;
                c[i] = (sc[i] * P1 + dc[i] * ((1LL << (8 * (k + 1))) - P1)) >> (8 * (k + 1));
            }
        }
        *out = Pack(deep, c) | fourth;
        return true;
    case 2:
    case 3: {
        for (int i = 0; i < 3; i++) {
            if (deep) {
                // Without weights the level divides by 255, so level 255 changes nothing. With
                // weights it counts as 8 more bits: 200 at level 255 and weight 128 gives 6528000
                // / 65536 = 99.
                c[i] = k == 0 ? L * sc[i] / 255 : Div(sc[i] * L * P, 1LL << (8 * (k + 1)));
            } else if (tint && alphaWeight && !mask) {
                // The order shows because both steps truncate. Channel 3, alpha 128 and tint 192
                // give 1 and then 0, while tint first would give 2 and then 1.
                long long s1 = Get(deep, s, i) * a / 256;  // the alpha before the tint
                c[i] = (L * (tc[i] * s1 / 255) + 127) / 255;  // the nearest step
            } else {
                // Adding 127 before dividing by 255 rounds to the nearest: level 128 on 31 gives
                // (3968 + 127) / 255 = 16, where truncation gives 15.
                c[i] = (L * Div(sc[i] * P, 1LL << (8 * k)) + 127) / 255;
            }
        }
        unsigned int S = Pack(deep, c);
        // S has no fourth byte and the models return none, so add and subtract clear the
        // destination's fourth byte, unlike the weighted copy, alpha and multiply.
        if (deep) *out = kind == 2 ? RefAdd32(S, d) : RefSub32(S, d);
        else *out = kind == 2 ? RefAdd565(S, d) : RefSub565(S, d);
        return true;
    }
    default:
        // The product is divided by 1 << width, not by the channel maximum, so white on white
        // darkens a step: 63 * 63 >> 6 = 62. The level plays no part.
        for (int i = 0; i < 3; i++) c[i] = Div(sc[i] * dc[i] * P, 1LL << (Width(deep, i) + 8 * k));
        *out = Pack(deep, c) | fourth;
        return true;
    }
}

#include "memimg/blend_state.h"
#include <gtest/gtest.h>
#include <string.h>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Holds one image for the length of a scope and releases it in the destructor, also when a goto
// leaves the loops. Do not copy an instance, or both copies would release the same image.
struct OwnedImage {
    MEMIMG M;
    OwnedImage(int w, int h, int kind, int paletted, int alpha)
    {
        memset(&M, 0, sizeof M);
        EXPECT_EQ(InitMemImg(&M, w, h, -1, 0, kind, paletted, alpha, 0), 0);
    }
    ~OwnedImage() { FreeMemImg(&M); }
    unsigned char *At(int x, int y) { return M.Pixels + y * M.Pitch + x * MemImgPixelBytes(&M); }
    unsigned int Get(int x, int y)
    {
        int b = MemImgPixelBytes(&M);
        unsigned char *p = At(x, y);
        return b == 1 ? *p : b == 2 ? *(unsigned short *)p : *(unsigned int *)p;
    }
};

}  // namespace

// Sources whose pixels often equal the key or have alpha 0 or 255.
void FillTexSource(MEMIMG *m, std::mt19937 &rng)
{
    std::uniform_int_distribution<unsigned> any(0, 0xFFFFFFFFu);
    // The caller must set KeyColor before the fill, or the planted pixels will not match the key
    // used in the draw.
    unsigned key = m->KeyColor;
    for (int y = 0; y < m->Height; y++)
        for (int x = 0; x < m->Width; x++) {
            // One pixel in four gets the key, or alpha 0; in an alpha source another quarter gets
            // alpha 255.
            unsigned v = any(rng), pick = any(rng) % 4;
            unsigned char *p = m->Pixels + y * m->Pitch + x * MemImgPixelBytes(m);
            if (m->Paletted) *p = pick == 0 ? (unsigned char)key : (unsigned char)v;
            else if (m->Alpha) {
                unsigned a = pick == 0 ? 0 : pick == 1 ? 255 : (v >> 24);
                // The top byte stays random at 16 bits, so a renderer that lets it into the colour
                // or alpha shows up.
                if (m->Kind == 0) *(unsigned *)p = (v & 0xFF00FFFF) | (a << 16);
                else *(unsigned *)p = (v & 0xFFFFFF) | (a << 24);
            } else if (m->Kind == 0) *(unsigned short *)p = pick == 0 ? (unsigned short)key : (unsigned short)v;
            else *(unsigned *)p = pick == 0 ? key : v;
        }
    if (m->Paletted) {
        for (int i = 0; i < 256; i++) m->PaletteA[i] = any(rng);
        // The 16-bit entries are packed two to a word, so this overwrites the first 128 of the 256
        // words just filled.
        if (m->Kind == 0)
            for (int i = 0; i < 256; i++) ((unsigned short *)m->PaletteA)[i] = (unsigned short)any(rng);
        m->PaletteCount = 256;
    }
}

void CheckTexDrawAgainstReference(const TexDraw &draw, int srcW, int srcH, int dstW, int dstH,
                                  bool palettedSubAtZero, unsigned int seed)
{
    // Levels 0 and 255 reach the special cases, 1 and 254 sit right beside them.
    static const int Levels[] = {0, 1, 128, 254, 255};
    static const unsigned Tints[] = {0xFFFFFF, 0xAB80C040};
    std::mt19937 rng(seed);
    const SoftDrawState saved = MemImgDrawState;
    int failures = 0;
    for (int depth = 0; depth < 2; depth++) {
        // Which texel lands on each destination pixel: a plain draw of a source holding 1 + its
        // texel index.
        OwnedImage probe(srcW, srcH, depth, 0, 0), map(dstW, dstH, depth, 0, 0);
        for (int y = 0; y < srcH; y++)
            for (int x = 0; x < srcW; x++) {
                // Zero is kept for pixels the picture does not touch. In a source 32 wide, texel
                // (3, 2) holds 68, and 67 % 32 and 67 / 32 give it back. At 16 bits the source may
                // have at most 65535 texels.
                unsigned v = 1 + x + y * srcW;
                if (depth) *(unsigned *)probe.At(x, y) = v;
                else *(unsigned short *)probe.At(x, y) = (unsigned short)v;
            }
        memset(map.M.Pixels, 0, (size_t)map.M.Pitch * dstH);
        // An untinted copy without mask or key stores texels unchanged, so the numbers survive the
        // draw.
        MemImgDrawState.BlendKind = 0, MemImgDrawState.BlendLevel = 255, MemImgDrawState.TintColor = 0xFFFFFF;
        draw(&map.M, &probe.M, nullptr, 0);

        for (int type = 0; type < 3; type++)
            for (int kind = 0; kind <= 5; kind++)
                for (int level : Levels)
                    for (int useMask = 0; useMask < 2; useMask++)
                        for (unsigned tint : Tints)
                            for (int trans = 0; trans < 2; trans++) {
                                // Kind 5 is in the loop on purpose of the range check: the
                                // reference draws nothing for it, so the canvas must stay as it
                                // was.
                                if (failures > 3) goto done;
                                OwnedImage src(srcW, srcH, depth, type == 2, type == 1);
                                src.M.KeyColor = type == 2 ? rng() % 256 : depth ? rng() : rng() % 0x10000;
                                FillTexSource(&src.M, rng);
                                // Half the masks are smaller than the source.
                                int mw = useMask && (rng() & 1) ? srcW - 5 : srcW, mh = mw < srcW ? srcH - 3 : srcH;
                                // A short mask loses 5 columns and 3 rows, so the source must be
                                // larger than that in both directions.
                                OwnedImage mask(mw, mh, MEMIMG_KIND_MONO8, 0, 0);
                                for (int i = 0; i < mask.M.Pitch * mh; i++) mask.M.Pixels[i] = (unsigned char)rng();
                                FillBlendMaskWeightTable((int)(rng() % 128), (int)(rng() % 256));
                                OwnedImage dst(dstW, dstH, depth, 0, 0);
                                for (int i = 0; i < dst.M.Pitch * dstH; i++) dst.M.Pixels[i] = (unsigned char)rng();
                                // The draw overwrites dst, and the reference needs the old pixel
                                // as its d.
                                std::vector<unsigned> before(dstW * dstH);
                                for (int y = 0; y < dstH; y++)
                                    for (int x = 0; x < dstW; x++) before[y * dstW + x] = dst.Get(x, y);
                                MemImgDrawState.BlendKind = kind, MemImgDrawState.BlendLevel = level;
                                MemImgDrawState.TintColor = tint;
                                const MEMIMG *m = useMask ? &mask.M : nullptr;
                                draw(&dst.M, &src.M, m, trans);
                                TexRefState st = {kind, level, tint, palettedSubAtZero};
                                for (int y = 0; y < dstH && failures <= 3; y++)
                                    for (int x = 0; x < dstW; x++) {
                                        // want starts as the old pixel, so untouched pixels and
                                        // skipped texels are checked for being left alone.
                                        unsigned d = before[y * dstW + x], want = d, probeValue = map.Get(x, y);
                                        if (probeValue) {
                                            int t = (int)probeValue - 1;
                                            TexRefPixel(st, &src.M, t % srcW, t / srcW, m, trans, d, &want);
                                        }
                                        unsigned got = dst.Get(x, y);
                                        if (got != want) {
                                            std::ostringstream o;
                                            o << "depth " << depth << " type " << type << " kind " << kind << " level "
                                              << level << " mask " << useMask << " (" << mw << "x" << mh << ") tint "
                                              << std::hex << tint << " trans " << std::dec << trans << " at " << x << ","
                                              << y << " texel " << (int)probeValue - 1 << ": expected " << std::hex
                                              << want << " got " << got << " (dst was " << d << ")";
                                            ADD_FAILURE() << o.str();
                                            // This leaves only the row; the row loop's condition
                                            // and the goto above then end the whole run.
                                            if (++failures > 3) break;
                                        }
                                    }
                            }
    }
done:
    FillBlendMaskWeightTable(0, 0);
    MemImgDrawState = saved;
}

unsigned int TexCanvasCrc(int depth, int srcType, const TexDraw &draw, int trans, bool useMask)
{
    OwnedImage dst(64, 64, depth, 0, 0), src(32, 32, depth, srcType == 2, srcType == 1);
    OwnedImage mask(32, 32, MEMIMG_KIND_MONO8, 0, 0);
    unsigned v = 2463534242u;
    // A xorshift step: it needs a non-zero start, as zero would repeat for ever. One call more or
    // less anywhere below shifts all later values and with them the checksums.
    auto next = [&]() { return v ^= v << 13, v ^= v >> 17, v ^= v << 5; };
    for (int i = 0; i < dst.M.Pitch * 64; i++) dst.M.Pixels[i] = (unsigned char)next();
    for (int i = 0; i < mask.M.Pitch * 32; i++) mask.M.Pixels[i] = (unsigned char)next();
    src.M.KeyColor = srcType == 2 ? 3 : depth ? 0x00FF00FFu : 0xF81Fu;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // The value is drawn even where the key replaces it, so the key pattern does not
            // disturb the sequence.
            unsigned r = next();
            bool key = (x * 7 + y * 3) % 11 == 0;
            unsigned char *p = src.At(x, y);
            if (srcType == 2) *p = key ? 3 : (unsigned char)r;
            else if (srcType == 1) {
                unsigned a = (x + y) % 9 == 0 ? 0 : (x + y) % 9 == 1 ? 255 : r >> 24;
                *(unsigned *)p = depth ? (r & 0xFFFFFF) | a << 24 : (r & 0xFFFF) | a << 16;
            } else if (depth) *(unsigned *)p = key ? src.M.KeyColor : r;
            else *(unsigned short *)p = (unsigned short)(key ? src.M.KeyColor : r);
        }
    if (srcType == 2) {
        for (int i = 0; i < 256; i++) src.M.PaletteA[i] = next();
        if (!depth)
            for (int i = 0; i < 256; i++) ((unsigned short *)src.M.PaletteA)[i] = (unsigned short)next();
        src.M.PaletteCount = 256;
    }
    FillBlendMaskWeightTable(64, 128);
    draw(&dst.M, &src.M, useMask ? &mask.M : nullptr, trans);
    FillBlendMaskWeightTable(0, 0);
    unsigned crc = 0xFFFFFFFFu;
    // The whole pitch is summed, so a stray write into row padding changes the result too.
    for (int i = 0; i < dst.M.Pitch * 64; i++) {
        crc ^= dst.M.Pixels[i];
        // 0 - 1 is all ones and 0 - 0 is zero, so the polynomial is applied just when the low bit
        // is set.
        for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void ExpectGoldenCanvases(const TexShapeDraw &draw, const unsigned int (&expected)[2][3][6])
{
    // A row's position is the last index into expected, so rows cannot be reordered without moving
    // the checksums.
    static const struct {
        int Kind, Level;
        unsigned Tint;
        int SrcType, Trans, Mask;
    } settings[6] = {
        {0, 255, 0xFFFFFF, 0, 1, 0}, {1, 100, 0xFFFFFF, 1, 1, 0}, {2, 200, 0x80FF40, 2, 0, 1},
        {3, 255, 0xFFFFFF, 0, 0, 0}, {4, 0, 0xC0C0C0, 1, 0, 1},   {1, 77, 0x4080FF, 0, 1, 1},
    };
    const SoftDrawState saved = MemImgDrawState;
    for (int depth = 0; depth < 2; depth++)
        for (int shape = 0; shape < 3; shape++)
            for (int i = 0; i < 6; i++) {
                MemImgDrawState.BlendKind = settings[i].Kind;
                MemImgDrawState.BlendLevel = settings[i].Level;
                MemImgDrawState.TintColor = settings[i].Tint;
                unsigned crc = TexCanvasCrc(
                    depth, settings[i].SrcType,
                    [&](MEMIMG *d, const MEMIMG *src, const MEMIMG *m, int trans) { draw(shape, d, src, m, trans); },
                    settings[i].Trans, settings[i].Mask);
                EXPECT_EQ(crc, expected[depth][shape][i]) << "depth " << depth << " shape " << shape << " setting " << i
                                                          << ": got 0x" << std::hex << crc;
            }
    MemImgDrawState = saved;
}
