// The 3-D triangles' pixel rules: every span loop against the slow reference on random canvases,
// and the worked numbers of the rules.
#include "support/tri3d_fixture.h"
#include "support/tri3d_reference.h"
#include "memimg/packed_pixels.h"
#include <sstream>

namespace {

// The grid test counts through these as plain ints, type 0 to 2, and turns them into the palette
// and alpha flags of its texture. A further texture type needs that loop's bound raised too.
enum TexType { DIRECT, ALPHA, PALETTED };

// A triangle that covers an 8 x 8 canvas with texel (x, y) at pixel (x, y), rhw 1, and depth and
// vertex colour whose fixed-point values at the pixel centres are exact.
void CanvasTriangle(TexturedVertex *v, const unsigned *diffuse)
{
    // The legs are 32 pixels long and the texture coordinates span 4 over them, so on an 8-texel
    // texture one pixel steps one texel: at x = 0, u = -1 + 4 * 8 / 32 = 0. The slanted side runs
    // along x + y = 16, and the farthest pixel centre, (7.5, 7.5), sums to 15, so the whole canvas
    // lies inside.
    v[0] = TriVertex(-8, -8, 0.25f, -1, -1, diffuse[0]);
    v[1] = TriVertex(24, -8, 0.5f, 3, -1, diffuse[1]);
    v[2] = TriVertex(-8, 24, 0.75f, -1, 3, diffuse[2]);
}
// Interpolates depth at the pixel centre in units of 2^-24 and keeps the top 16 bits. The centre
// lies (2x + 17) / 64 of the way along a leg, which turns the rise of 0.25 in x into steps of 2^16
// and the rise of 0.5 in y into steps of 2^17. At (0, 0): (4194304 + 1114112 + 2228224) >> 8 =
// 29440. The corner depths in CanvasTriangle are built into these constants, so the two must
// change together.
unsigned CanvasDepth(int x, int y) { return ((1u << 22) + (2u * x + 17) * (1u << 16) + (2u * y + 17) * (1u << 17)) >> 8; }
// Interpolates one byte of the vertex colours at a pixel centre, with byte 0 blue, 1 green, 2 red
// and 3 alpha.
int CanvasShade(const unsigned *diffuse, int byte, int x, int y)
{
    // Held as signed ints because the differences between corners below can be negative.
    int c1 = (diffuse[0] >> (8 * byte)) & 0xFF, c2 = (diffuse[1] >> (8 * byte)) & 0xFF,
        c3 = (diffuse[2] >> (8 * byte)) & 0xFF;
    // The weights of corners 2 and 3 add up to at most 31 + 31 = 62 of 64, so the sum is never
    // negative and the division rounds down. With corner bytes 0, 255 and 0, pixel (0, 0) gets 17
    // * 255 / 64 = 67.
    return (64 * c1 + (2 * x + 17) * (c2 - c1) + (2 * y + 17) * (c3 - c1)) / 64;
}

// Fills a texture with random texels but plants the values that select special cases far more
// often than chance would: the key colour, near misses of it, and alpha 0 and 255.
void FillTexture(MEMIMG *m, std::mt19937 &rng)
{
    std::uniform_int_distribution<unsigned> any(0, 0xFFFFFFFFu);
    unsigned key = any(rng);
    // One palette key in eight is 300, which no index byte can equal. The fill below then plants
    // 300 & 0xFF = 44, a texel that agrees with the key in its low byte only. The 16-bit branch
    // does the same by setting bit 16 in a quarter of its keys.
    if (m->Paletted) key = any(rng) % 8 == 0 ? 300 : key & 0xFF;
    else if (m->Kind == 0) key = any(rng) % 4 == 0 ? (key | 0x10000) : key & 0xFFFF;
    m->KeyColor = key;
    for (int y = 0; y < m->Height; y++)
        for (int x = 0; x < m->Width; x++) {
            // The choice of a special value is a draw of its own, so it does not depend on the
            // bits of v that end up in the texel.
            unsigned v = any(rng), pick = any(rng) % 5;
            // Pitch counts bytes, so the address is formed on a byte pointer and cast only when
            // the texel is stored.
            unsigned char *p = m->Pixels + y * m->Pitch + x * MemImgPixelBytes(m);
            if (m->Paletted) {
                *p = pick == 0 ? (unsigned char)key : (unsigned char)v;
            } else if (m->Alpha) {
                // Alpha 0 and alpha 255 each take about a fifth of the texels, some 13 of 64. A
                // plain random byte would hit either one only once in 256 texels, and most 8 x 8
                // textures would miss both ends.
                unsigned a = pick == 0 ? 0 : pick == 1 ? 255 : (v >> 24);
                // A 16-bit texture with alpha has four-byte texels: the 5-6-5 colour in the low
                // half and alpha in bits 16 to 23. The top byte stays random, so code that takes
                // the alpha without masking it gives a different result.
                if (m->Kind == 0) *(unsigned *)p = (v & 0xFF00FFFF) | (a << 16);
                else *(unsigned *)p = (v & 0xFFFFFF) | (a << 24);
            } else if (m->Kind == 0) {
                *(unsigned short *)p = pick == 0 ? (unsigned short)key : (unsigned short)v;
            } else {
                // Also texels that differ from the key in the fourth byte only: those are drawn.
                *(unsigned *)p = pick == 0 ? key : pick == 1 ? key ^ 0xFF000000u : v;
            }
        }
    if (m->Paletted) {
        // All 256 entries are set because the texels above can hold any index byte.
        for (int i = 0; i < 256; i++) m->PaletteA[i] = any(rng);
        m->PaletteCount = 256;
    }
}

// Covers the full pitch of each row, any padding included. The grid test uses it for the
// destination, the depth buffer and the mask alike.
void FillRandom(MEMIMG *m, std::mt19937 &rng)
{
    for (size_t i = 0; i < (size_t)m->Pitch * m->Height; i++) m->Pixels[i] = (unsigned char)rng();
}

// Returns the stored pixel unconverted, widened to 32 bits: a palette image gives the index, not
// the colour, and a four-byte texel keeps its alpha or fourth byte. The reference needs exactly
// this for its key and alpha rules, and a mask pixel read this way is the index into the weight
// table.
unsigned Raw(const MEMIMG *m, int x, int y)
{
    const unsigned char *p = m->Pixels + y * m->Pitch + x * MemImgPixelBytes(m);
    int b = MemImgPixelBytes(m);
    return b == 1 ? *p : b == 2 ? *(const unsigned short *)p : *(const unsigned *)p;
}

struct Case {
    // Case is filled by position from the loop variables, and eight of its fields are ints, so
    // reordering them would compile and mislabel the failures. In zmode, 0 means no depth buffer,
    // 1 tests against it, and 2 tests and writes it.
    int depth, type, mode, kind, level, trans, mask, zmode;
    unsigned tint;
    std::string Text() const
    {
        std::ostringstream o;
        // Only the tint prints in hex; without the switch back to decimal the fields after it
        // would come out in hex as well.
        o << "depth " << depth << " texture " << type << " mode " << mode << " kind " << kind << " level " << level
          << " tint " << std::hex << tint << std::dec << " trans " << trans << " mask " << mask << " z " << zmode;
        return o.str();
    }
};

}  // namespace

TEST_F(Tri3dTest, EveryLoopMatchesTheSlowReference)
{
    // The fixed seed makes a failing case come back on the next run. All cases draw from this one
    // generator, so an added or reordered draw changes the pictures of every later case.
    std::mt19937 rng(31337);
    // Weights from 0 to 255 across the mask bytes.
    FillBlendMaskWeightTable(100, 60);
    const int levels[] = {0, 1, 128, 200, 255};
    // The second tint has a different value in each channel, so a loop that swaps two channels
    // cannot match the reference.
    const unsigned tints[] = {0xFFFFFF, 0x80C040};
    // The loops make 2 * 3 * 2 * 6 * 5 * 2 * 2 * 2 * 3 = 8640 cases of 64 pixels each.
    int failures = 0, cases = 0;
    for (int depth = 0; depth < 2; depth++)
        for (int type = 0; type < 3; type++)
            for (int mode = 1; mode <= 2; mode++)
                for (int kind = 0; kind <= 5; kind++)
                    for (int level : levels)
                        for (unsigned tint : tints)
                            for (int trans = 0; trans < 2; trans++)
                                for (int mask = 0; mask < 2; mask++)
                                    for (int zmode = 0; zmode < 3; zmode++) {
                                        Case c = {depth, type, mode, kind, level, trans, mask, zmode, tint};
                                        // The depth value doubles as the image kind, 0 for 16-bit
                                        // and 1 for 32-bit, and the texture shares it with the
                                        // destination.
                                        TestImage tex(8, 8, depth, type == PALETTED, type == ALPHA), dst(8, 8, depth),
                                            zb(8, 8, MEMIMG_KIND_MONO16), mk(8, 8, MEMIMG_KIND_MONO8);
                                        FillTexture(&tex.M, rng);
                                        FillRandom(&dst.M, rng);
                                        FillRandom(&zb.M, rng);
                                        FillRandom(&mk.M, rng);
                                        unsigned diffuse[3] = {(unsigned)rng(), (unsigned)rng(), (unsigned)rng()};
                                        TexturedVertex v[3];
                                        CanvasTriangle(v, diffuse);

                                        // The expected images start as copies of the random ones,
                                        // taken before the renderer runs, so a pixel that must be
                                        // left alone is checked as strictly as one that is drawn.
                                        TestImage wantDst(8, 8, depth), wantZ(8, 8, MEMIMG_KIND_MONO16);
                                        wantDst.SetBytes(dst.Bytes());
                                        wantZ.SetBytes(zb.Bytes());
                                        TriRefState st = {mode, kind, level, tint};
                                        // When the state draws nothing, both expected images stay
                                        // as copied, and the renderer must then leave colour and
                                        // depth untouched.
                                        if (TriRefDraws(st, &tex.M))
                                            for (int y = 0; y < 8; y++)
                                                for (int x = 0; x < 8; x++) {
                                                    if (zmode) {
                                                        unsigned d16 = CanvasDepth(x, y);
                                                        // Equal depth passes: at (0, 0), where the
                                                        // triangle's depth is 29440, a stored 29440 draws
                                                        // and a stored 29439 hides the pixel.
                                                        if (wantZ.Get(x, y) < d16) continue;
                                                        // Depth is written before the texel is looked at, so
                                                        // a pixel that TriRefPixel then rejects still leaves
                                                        // its depth behind. Moving this below the colour
                                                        // step would change the rule being tested.
                                                        if (zmode == 2) wantZ.Set(x, y, d16);
                                                    }
                                                    TriRefShade sh = {CanvasShade(diffuse, 0, x, y), CanvasShade(diffuse, 1, x, y),
                                                                      CanvasShade(diffuse, 2, x, y), CanvasShade(diffuse, 3, x, y)};
                                                    unsigned out;
                                                    // The mask byte is not itself the weight but selects
                                                    // one from the table. The 0 used without a mask is
                                                    // only a filler, since the mask flag is passed
                                                    // separately.
                                                    int w = mask ? BlendMaskWeightTable[Raw(&mk.M, x, y)] : 0;
                                                    if (TriRefPixel(st, &tex.M, Raw(&tex.M, x, y), trans, mask, w, sh,
                                                                    Raw(&wantDst.M, x, y), &out))
                                                        wantDst.Set(x, y, out);
                                                }

                                        // Kind, level and tint are not arguments of the raster
                                        // call, so they have to be set before it.
                                        SetState(kind, level, tint);
                                        RasterTriangle3DMemImg(&dst.M, zmode ? &zb.M : NULL, &tex.M, v, trans,
                                                               mask ? &mk.M : NULL, zmode == 2, 0, mode == 2, 0);
                                        cases++;
                                        // The counter sits behind the &&, so it rises for each
                                        // differing case and for no other, while only the first
                                        // five are described.
                                        if ((dst.Bytes() != wantDst.Bytes() || zb.Bytes() != wantZ.Bytes()) &&
                                            failures++ < 5) {
                                            std::ostringstream o;
                                            for (int y = 0; y < 8; y++)
                                                for (int x = 0; x < 8; x++)
                                                    if (dst.Get(x, y) != wantDst.Get(x, y) || zb.Get(x, y) != wantZ.Get(x, y)) {
                                                        o << " first at (" << x << "," << y << ") texel " << std::hex
                                                          << Raw(&tex.M, x, y) << " expected " << wantDst.Get(x, y) << " z "
                                                          << wantZ.Get(x, y) << " got " << dst.Get(x, y) << " z " << zb.Get(x, y)
                                                          << std::dec;
                                                        // The break leaves only the inner loop; setting y to
                                                        // 8 ends the outer one, so just the first differing
                                                        // pixel is reported.
                                                        y = 8;
                                                        break;
                                                    }
                                            ADD_FAILURE() << c.Text() << o.str();
                                        }
                                    }
    EXPECT_EQ(failures, 0) << "of " << cases << " cases";
}

namespace {

// One worked number: a texel over a destination, everything uniform, channel values given as
// (red, green, blue) at the pixel's own widths; -1 in an expected channel is not checked.
struct Worked {
    const char *what;
    // Depth 1 is a 32-bit pixel and 0 a 5-6-5 one. Mode 2 takes the vertex colour and mode 1 does
    // not.
    int depth, mode, kind, level;
    unsigned tint;
    // At depth 0 the texel's red and blue run to 31 and its green to 63, but alpha has eight bits
    // at either depth.
    int tr, tg, tb, ta;  // ta -1: no alpha flag
    int trans, weight;   // weight -1: no mask
    // These stay 0 to 255 even for 16-bit pixels, because they are packed into a 32-bit diffuse
    // colour.
    int vr, vg, vb, va;  // vertex colour and alpha (mode 2)
    int dr, dg, db;
    int er, eg, eb;
    int fourth;          // expected fourth byte of a 32-bit destination that starts at 0x5A, -1 none
};

// Neighbouring rows pin the rounding. Adding 200 at level 200 gives 200 * 200 / 256 = 156; mask
// 128 halves that to 78, alpha 64 quarters it to 39, and both together give 19, each cut
// downwards. Direction matters too: at level 128 a 16-bit red going from 31 to 0 gives 15, but
// from 0 to 31 it gives 16. Rows are filled by position, so a new field needs a value in each of
// them.
const Worked WorkedNumbers[] = {
    // Texture colour, copy and alpha blend.
    {"tint 128, copy", 1, 1, 0, 255, 0x808080, 255, 255, 255, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 128, 128, 128, 0x5A},
    {"tint 128, copy, 16-bit", 0, 1, 0, 255, 0x808080, 31, 63, 31, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 15, 31, 15, -1},
    {"tint and level", 1, 1, 1, 128, 0x808080, 255, 255, 255, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 64, 64, 64, 0x5A},
    {"level 128, 0 over 255", 1, 1, 1, 128, 0xFFFFFF, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 255, 255, 255, 127, 127, 127, 0x5A},
    {"level 128, 255 over 0", 1, 1, 1, 128, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 127, 127, 127, -1},
    {"level 128, 16-bit", 0, 1, 1, 128, 0xFFFFFF, 0, 63, 0, -1, 0, -1, 0, 0, 0, 0, 31, 0, 0, 15, 32, -1, -1},
    {"level 128, 16-bit red up", 0, 1, 1, 128, 0xFFFFFF, 31, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 16, -1, -1, -1},
    {"level 1, 16-bit", 0, 1, 1, 1, 0xFFFFFF, 0, 63, 0, -1, 0, -1, 0, 0, 0, 0, 31, 0, 31, 31, 0, 31, -1},
    {"level 1, 32-bit", 1, 1, 1, 1, 0xFFFFFF, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 255, 255, 255, 254, 254, 254, -1},
    {"mask 255, copy", 1, 1, 0, 0, 0xFFFFFF, 255, 255, 255, -1, 0, 255, 0, 0, 0, 0, 0, 0, 0, 254, 254, 254, 0x5A},
    {"mask 255, copy, 16-bit", 0, 1, 0, 0, 0xFFFFFF, 31, 63, 31, -1, 0, 255, 0, 0, 0, 0, 0, 0, 0, 30, 62, 30, -1},
    {"three factors", 1, 1, 1, 200, 0xFFFFFF, 200, 200, 200, 128, 0, 128, 0, 0, 0, 0, 100, 100, 100, 119, 119, 119, -1},
    {"alpha 0 kept", 1, 1, 0, 255, 0xFFFFFF, 200, 200, 200, 0, 0, -1, 0, 0, 0, 0, 10, 20, 30, 10, 20, 30, -1},
    {"alpha 255 weighs", 1, 1, 0, 255, 0xFFFFFF, 255, 255, 255, 255, 0, -1, 0, 0, 0, 0, 0, 0, 0, 254, 254, 254, -1},
    {"alpha 255 keyed copies", 1, 1, 0, 255, 0xFFFFFF, 255, 255, 255, 255, 1, -1, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255},
    {"black tint", 1, 1, 0, 255, 0x000000, 200, 100, 50, -1, 0, -1, 0, 0, 0, 0, 9, 9, 9, 0, 0, 0, 0x5A},
    // Vertex colour, copy and alpha blend.
    {"white under white", 1, 2, 0, 0, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0x5A},
    {"white under white, 16-bit", 0, 2, 0, 0, 0xFFFFFF, 31, 63, 31, -1, 0, -1, 255, 255, 255, 255, 0, 0, 0, 31, 63, 31, -1},
    {"(240, 208, 48) under white, 16-bit", 0, 2, 0, 0, 0xFFFFFF, 30, 52, 6, -1, 0, -1, 255, 255, 255, 255, 0, 0, 0, 30, 52, 6, -1},
    {"white under grey 100, 16-bit", 0, 2, 0, 0, 0xFFFFFF, 31, 63, 31, -1, 0, -1, 100, 100, 100, 255, 0, 0, 0, 12, 25, 12, -1},
    {"black vertex", 1, 2, 0, 0, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 0, 0, 0, 255, 50, 50, 50, 0, 0, 0, 0x5A},
    {"vertex alpha 255", 1, 2, 1, 0, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, -1},
    {"vertex alpha 0", 1, 2, 1, 0, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 255, 255, 255, 0, 7, 8, 9, 7, 8, 9, -1},
    {"vertex alpha 1 down", 1, 2, 1, 0, 0xFFFFFF, 0, 0, 0, -1, 0, -1, 255, 255, 255, 1, 255, 255, 255, 254, 254, 254, -1},
    {"vertex alpha 1 up", 1, 2, 1, 0, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 255, 255, 255, 1, 0, 0, 0, 1, 1, 1, -1},
    {"vertex three factors", 1, 2, 1, 0, 0xFFFFFF, 255, 255, 255, 128, 0, 128, 201, 201, 201, 255, 100, 100, 100, 125, 125, 125, -1},
    {"vertex alpha 128, 16-bit", 0, 2, 1, 0, 0xFFFFFF, 0, 63, 0, -1, 0, -1, 255, 255, 255, 128, 0, 40, 0, -1, 52, -1, -1},
    {"vertex mask 255", 1, 2, 0, 0, 0xFFFFFF, 255, 255, 255, -1, 0, 255, 255, 255, 255, 255, 0, 0, 0, 254, 254, 254, -1},
    // Add.
    {"add, level 200", 1, 1, 2, 200, 0xFFFFFF, 200, 200, 200, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 156, 156, 156, 0},
    {"add, level 200, mask 128", 1, 1, 2, 200, 0xFFFFFF, 200, 200, 200, -1, 0, 128, 0, 0, 0, 0, 0, 0, 0, 78, 78, 78, -1},
    {"add, level 200, alpha 64", 1, 1, 2, 200, 0xFFFFFF, 200, 200, 200, 64, 0, -1, 0, 0, 0, 0, 0, 0, 0, 39, 39, 39, -1},
    {"add, level 200, both", 1, 1, 2, 200, 0xFFFFFF, 200, 200, 200, 64, 0, 128, 0, 0, 0, 0, 0, 0, 0, 19, 19, 19, -1},
    {"add, 16-bit mask", 0, 1, 2, 200, 0xFFFFFF, 0, 63, 0, -1, 0, 128, 0, 0, 0, 0, 0, 0, 0, -1, 24, -1, -1},
    {"add, 16-bit alpha before tint", 0, 1, 2, 255, 0x808080, 31, 0, 0, 200, 0, -1, 0, 0, 0, 0, 0, 0, 0, 12, -1, -1, -1},
    {"add, vertex", 1, 2, 2, 0, 0xFFFFFF, 200, 200, 200, -1, 0, -1, 100, 100, 100, 255, 0, 0, 0, 78, 78, 78, -1},
    {"add, vertex mask", 1, 2, 2, 0, 0xFFFFFF, 200, 200, 200, -1, 0, 128, 100, 100, 100, 255, 0, 0, 0, 39, 39, 39, -1},
    {"add, vertex alpha", 1, 2, 2, 0, 0xFFFFFF, 200, 200, 200, 64, 0, -1, 100, 100, 100, 255, 0, 0, 0, 19, 19, 19, -1},
    {"add, vertex both", 1, 2, 2, 0, 0xFFFFFF, 200, 200, 200, 64, 0, 128, 100, 100, 100, 255, 0, 0, 0, 9, 9, 9, -1},
    {"add, full level", 1, 1, 2, 255, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0},
    {"add, full level, mask 255", 1, 1, 2, 255, 0xFFFFFF, 255, 255, 255, -1, 0, 255, 0, 0, 0, 0, 0, 0, 0, 253, 253, 253, -1},
    {"add, full vertex", 1, 2, 2, 0, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, -1},
    {"add, white on white", 1, 1, 2, 255, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0},
    {"subtract, zero source", 1, 2, 3, 0, 0xFFFFFF, 0, 0, 0, -1, 0, -1, 255, 255, 255, 255, 18, 52, 86, 18, 52, 86, 0},
    // Multiply.
    {"multiply", 1, 1, 4, 0, 0xFFFFFF, 128, 128, 128, -1, 0, -1, 0, 0, 0, 0, 200, 200, 200, 100, 100, 100, 0x5A},
    {"multiply, mask 255", 1, 1, 4, 77, 0xFFFFFF, 128, 128, 128, -1, 0, 255, 0, 0, 0, 0, 200, 200, 200, 99, 99, 99, -1},
    {"multiply, mask and alpha", 1, 1, 4, 255, 0xFFFFFF, 128, 128, 128, 128, 0, 255, 0, 0, 0, 0, 200, 200, 200, 49, 49, 49, -1},
    {"multiply, tint 128", 1, 1, 4, 0, 0x808080, 128, 128, 128, -1, 0, -1, 0, 0, 0, 0, 200, 200, 200, 50, 50, 50, -1},
    {"multiply, 16-bit", 0, 1, 4, 0, 0xFFFFFF, 31, 63, 31, -1, 0, -1, 0, 0, 0, 0, 31, 32, 31, 30, 31, 30, -1},
    {"multiply, vertex", 1, 2, 4, 0, 0xFFFFFF, 200, 200, 200, -1, 0, -1, 100, 100, 100, 0, 200, 200, 200, 61, 61, 61, 0x5A},
    {"multiply, vertex, mask and alpha", 1, 2, 4, 0, 0xFFFFFF, 200, 200, 200, 64, 0, 128, 100, 100, 100, 0, 200, 200, 200, 7, 7, 7, -1},
    {"multiply, vertex, 16-bit", 0, 2, 4, 0, 0xFFFFFF, 0, 63, 0, 255, 0, 128, 0, 200, 0, 0, 0, 40, 0, -1, 15, -1, -1},
    {"multiply, alpha 0 keyed", 1, 1, 4, 0, 0xFFFFFF, 255, 255, 255, 0, 1, -1, 0, 0, 0, 0, 200, 200, 200, 0, 0, 0, -1},
    {"multiply, alpha 255 keyed", 1, 1, 4, 0, 0xFFFFFF, 255, 255, 255, 255, 1, -1, 0, 0, 0, 0, 255, 255, 255, 254, 254, 254, -1},
    {"multiply, alpha 255", 1, 1, 4, 0, 0xFFFFFF, 255, 255, 255, 255, 0, -1, 0, 0, 0, 0, 255, 255, 255, 253, 253, 253, -1},
    {"multiply, white vertex", 1, 2, 4, 0, 0xFFFFFF, 255, 255, 255, -1, 0, -1, 255, 255, 255, 0, 255, 255, 255, 253, 253, 253, -1},
};

// Channels are not masked, so each must fit its width or it spills into its neighbour. At depth 0,
// (31, 32, 31) packs to 0xFC1F.
unsigned Pack(int depth, int r, int g, int b)
{
    return depth ? (unsigned)b | (unsigned)g << 8 | (unsigned)r << 16 : (unsigned)b | (unsigned)g << 5 | (unsigned)r << 11;
}

}  // namespace

TEST_F(Tri3dTest, WorkedNumbersComeOutExactly)
{
    for (const Worked &w : WorkedNumbers) {
        TestImage tex(8, 8, w.depth, 0, w.ta >= 0, 1, 0xFFFFFFFFu), dst(8, 8, w.depth), mk(8, 8, MEMIMG_KIND_MONO8);
        unsigned t = Pack(w.depth, w.tr, w.tg, w.tb);
        // Alpha sits above the colour: bits 24 to 31 in a 32-bit texel, bits 16 to 23 beside a
        // 5-6-5 one, the same layout that FillTexture writes.
        if (w.ta >= 0) t |= (unsigned)w.ta << (w.depth ? 24 : 16);
        Fill(tex, t);
        // The 0x5A marker shows what happens to the fourth byte: the table expects it kept in the
        // plain copies, 0 after an add, and 255 where a keyed texel of alpha 255 is copied whole.
        Fill(dst, Pack(w.depth, w.dr, w.dg, w.db) | (w.depth ? 0x5A000000u : 0));
        Fill(mk, 7);
        // The mask holds 7 everywhere, so overwriting entry 7 gives the row its exact weight
        // whatever the rest of the table contains. Rows without a weight pass no mask, so a value
        // left from an earlier row does not reach them.
        if (w.weight >= 0) BlendMaskWeightTable[7] = (unsigned char)w.weight;
        unsigned diffuse = (unsigned)w.va << 24 | (unsigned)w.vr << 16 | (unsigned)w.vg << 8 | (unsigned)w.vb;
        // The corners share one depth and one colour and the texture is a single texel value, so
        // interpolation cannot alter the inputs and the result tests the pixel arithmetic alone.
        TexturedVertex v[3] = {TriVertex(-8, -8, 0.5f, 0, 0, diffuse), TriVertex(24, -8, 0.5f, 1, 0, diffuse),
                               TriVertex(-8, 24, 0.5f, 0, 1, diffuse)};
        SetState(w.kind, w.level, w.tint);
        RasterTriangle3DMemImg(&dst.M, NULL, &tex.M, v, w.trans, w.weight >= 0 ? &mk.M : NULL, 0, 0, w.mode == 2, 0);
        // Texture, destination and mask are all uniform, so one pixel inside the triangle is
        // enough.
        unsigned got = dst.Get(3, 3);
        // Undoes Pack, so the channels compare at the pixel's own widths.
        int gr = w.depth ? (got >> 16) & 0xFF : (got >> 11) & 31, gg = w.depth ? (got >> 8) & 0xFF : (got >> 5) & 63,
            gb = w.depth ? got & 0xFF : got & 31;
        if (w.er >= 0) {
            EXPECT_EQ(gr, w.er) << w.what << ": red";
        }
        if (w.eg >= 0) {
            EXPECT_EQ(gg, w.eg) << w.what << ": green";
        }
        if (w.eb >= 0) {
            EXPECT_EQ(gb, w.eb) << w.what << ": blue";
        }
        if (w.fourth >= 0) {
            EXPECT_EQ((int)(got >> 24), w.fourth) << w.what << ": fourth byte";
        }
    }
}

// The add and subtract of whole pixels that the add and subtract kinds use: each channel the
// sum or difference clamped to its range, on the pixels where guard-bit arithmetic slips most
// easily (lowest bits, carries and borrows between channels) and on random pixels.
TEST(Tri3dPackedOps, EdgeCases)
{
    struct {
        int deep, sub;
        // Subtraction takes s away from d, not the reverse. The 32-bit forms return 0 in the
        // fourth byte whatever the inputs hold there, as the row with d = 0x7F123456 shows.
        unsigned s, d, want;
    } cases[] = {
        {1, 0, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF},
        {1, 0, 0x00010101, 0x00010101, 0x00020202},
        {1, 0, 0, 0x7F123456, 0x00123456},
        {1, 0, 0x000000C8, 0x000000C8, 0x000000FF},  // blue saturates, green takes no carry
        {1, 0, 0x0000C800, 0x0000C801, 0x0000FF01},
        {1, 1, 0x00010101, 0x00020202, 0x00010101},
        {1, 1, 0x00FFFFFF, 0x00FFFFFF, 0},
        {1, 1, 0x00FFFFFF, 0, 0},
        {1, 1, 0xFFFFFFFF, 0x10FDFDFD, 0},
        {1, 1, 0, 0x00123456, 0x00123456},
        {1, 1, 0x00000001, 0x00010100, 0x00010100},  // blue clamps at 0, green keeps its value
        {1, 1, 0x00656565, 0x00646464, 0},
        {0, 0, 62 << 5, 62 << 5, 63 << 5},
        {0, 0, 40 << 5, 41 << 5, 63 << 5},
        {0, 0, 3 << 5, 5 << 5, 8 << 5},
        {0, 0, 0xFFFF, 0xFFFF, 0xFFFF},
        {0, 0, 0x0821, 0x0821, 0x1042},
        {0, 0, 0, 0x1234, 0x1234},
        {0, 0, 20, 20, 31},  // blue saturates, green takes no carry
        {0, 1, (1 << 11) | (2 << 5) | 1, (1 << 11) | (2 << 5) | 1, 0},
        {0, 1, (1 << 11) | (2 << 5) | 1, (2 << 11) | (4 << 5) | 2, (1 << 11) | (2 << 5) | 1},
        {0, 1, 0xFFFF, 0xFFFF, 0},
        {0, 1, 0, (2 << 11) | (17 << 5) | 20, (2 << 11) | (17 << 5) | 20},
        {0, 1, 1 << 5, 63 << 5, 62 << 5},
        {0, 1, 2 << 5, 5 << 5, 3 << 5},
        {0, 1, 1, 1 << 5, 1 << 5},  // blue clamps at 0, green keeps its value
    };
    for (const auto &c : cases) {
        // The reference is held to the hand-written results as well, because the random comparison
        // below has nothing else to measure the renderer against.
        unsigned ref = c.deep ? (c.sub ? RefSubtractPixels32(c.s, c.d) : RefAddPixels32(c.s, c.d))
                              : (c.sub ? RefSubtractPixels565(c.s, c.d) : RefAddPixels565(c.s, c.d));
        unsigned got = c.deep ? (c.sub ? SubtractPixels32(c.s, c.d) : AddPixels32(c.s, c.d))
                              : (c.sub ? SubtractPixels565(c.s, c.d) : AddPixels565(c.s, c.d));
        EXPECT_EQ(ref, c.want) << std::hex << "reference, s " << c.s << " d " << c.d;
        EXPECT_EQ(got, c.want) << std::hex << "renderer, s " << c.s << " d " << c.d;
    }
    std::mt19937 rng(99);
    // ASSERT ends the test at the first mismatch, so one wrong operation does not print up to
    // 100000 failures.
    for (int i = 0; i < 100000; i++) {
        unsigned s = rng(), d = rng();
        // The inputs keep their random top bytes, which also checks that the fourth byte does not
        // leak into the result.
        ASSERT_EQ(AddPixels32(s, d), RefAddPixels32(s, d)) << std::hex << s << " " << d;
        ASSERT_EQ(SubtractPixels32(s, d), RefSubtractPixels32(s, d)) << std::hex << s << " " << d;
        // The 16-bit forms get their inputs cut to 16 bits, but a failure prints the uncut draws,
        // so only the low four hex digits matter when reading it.
        ASSERT_EQ(AddPixels565(s & 0xFFFF, d & 0xFFFF), RefAddPixels565(s & 0xFFFF, d & 0xFFFF)) << std::hex << s << " " << d;
        ASSERT_EQ(SubtractPixels565(s & 0xFFFF, d & 0xFFFF), RefSubtractPixels565(s & 0xFFFF, d & 0xFFFF))
            << std::hex << s << " " << d;
    }
}
