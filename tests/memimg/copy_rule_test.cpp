// Every specialised copy loop against the slow reference of the pixel rule, over random images
// and every option the draw state and the images offer.
#include "support/copy_reference.h"
#include "support/memimg_fixture.h"
#include <sstream>

namespace {

const int Levels[] = {0, 1, 2, 3, 127, 128, 129, 252, 253, 254, 255};
const unsigned Tints[] = {0xFFFFFF, 0xAB00FFFF /* top byte ignored: no tint */, 0x80C040};

enum SourceType { DIRECT, ALPHA, PALETTED };

// Fills a source whose pixels often equal the key, or have alpha 0 or 255, so that every class
// and every skip shows up.
void FillSource(MEMIMG *m, std::mt19937 &rng, unsigned key)
{
    std::uniform_int_distribution<unsigned> any(0, 0xFFFFFFFFu);
    for (int y = 0; y < m->Height; y++)
        for (int x = 0; x < m->Width; x++) {
            unsigned v = any(rng), pick = any(rng) % 4;
            unsigned char *p = m->Pixels + y * m->Pitch + x * MemImgPixelBytes(m);
            if (m->Paletted) {
                *p = pick == 0 ? (unsigned char)key : (unsigned char)v;
            } else if (m->Alpha) {
                unsigned a = pick == 0 ? 0 : pick == 1 ? 255 : (v >> 24);
                if (m->Kind == 0) *(unsigned *)p = (v & 0xFF00FFFF) | (a << 16);
                else *(unsigned *)p = (v & 0xFFFFFF) | (a << 24);
            } else if (m->Kind == 0) {
                *(unsigned short *)p = pick == 0 ? (unsigned short)key : (unsigned short)v;
            } else {
                *(unsigned *)p = pick == 0 ? key : v;
            }
        }
    if (m->Paletted) {
        for (int i = 0; i < 256; i++) m->PaletteA[i] = any(rng) & (m->Kind == 0 ? 0xFFFFFFFFu : 0xFFFFFF);
        m->PaletteCount = 256;
    }
}

void FillRandom(MEMIMG *m, std::mt19937 &rng)
{
    for (size_t i = 0; i < (size_t)m->Pitch * m->Height; i++) m->Pixels[i] = (unsigned char)rng();
}

struct Case {
    int depth, type, kind, level, mask, tint, trans, mmx, clip, run;
    std::string Text() const
    {
        std::ostringstream o;
        o << "depth " << depth << " type " << type << " kind " << kind << " level " << level << " mask " << mask
          << " tint " << std::hex << Tints[tint] << std::dec << " trans " << trans << " mmx " << mmx << " clip "
          << clip << " run " << run;
        return o.str();
    }
};

class CopyRule : public MemImgTest {
protected:
    std::mt19937 Rng{12345};
    int Failures = 0;
    unsigned char Weights[256];  // the mask weights by the rule, not read from the renderer

    void UseMask(int border, int range)
    {
        FillBlendMaskWeightTable(border, range);
        RefMaskWeights(border, range, Weights);
    }

    // Runs one request through the renderer and through the reference, on copies of one
    // destination, and compares every byte of the buffers (padding included).
    template <class Draw, class Ref>
    void Compare(TestImage &dest, const Case &c, Draw draw, Ref ref)
    {
        std::vector<unsigned char> start = dest.Bytes();
        int clip[4] = {MemImgDrawState.ClipRect[0], MemImgDrawState.ClipRect[1], MemImgDrawState.ClipRect[2],
                       MemImgDrawState.ClipRect[3]};
        if (clip[2] > dest.M.Width) clip[2] = dest.M.Width;
        if (clip[3] > dest.M.Height) clip[3] = dest.M.Height;
        RefDrawState st = {c.kind, c.level, Tints[c.tint], c.mmx, Weights};
        ref(st, clip);
        std::vector<unsigned char> want = dest.Bytes();
        dest.SetBytes(start);
        draw();
        std::vector<unsigned char> got = dest.Bytes();
        dest.SetBytes(start);
        if (got != want && Failures++ < 5) {
            size_t i = 0;
            while (got[i] == want[i]) i++;
            int bpp = MemImgPixelBytes(&dest.M);
            ADD_FAILURE() << c.Text() << ": first difference at x " << (i % dest.M.Pitch) / bpp << " y "
                          << i / dest.M.Pitch << " byte " << i << ": expected " << (int)want[i] << " got " << (int)got[i];
        }
    }

    void SetCaseState(const Case &c, int destW, int destH)
    {
        SetState(c.kind, c.level, Tints[c.tint]);
        MemImgMmxFlag = c.mmx;
        if (c.clip) SetClip(3, 2, destW - 4, destH - 1);
        else SetClip(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    }

    // Runs body for every combination of options over a few random images per layout.
    template <class Body> void ForEveryCase(bool withRun, Body body)
    {
        for (int depth = 0; depth < 2; depth++)
            for (int type = DIRECT; type <= PALETTED; type++)
                for (int trial = 0; trial < 2; trial++) {
                    int sw = trial ? 70 : 6 + 2 * (int)(Rng() % 6), sh = trial ? 4 : 3 + (int)(Rng() % 8);
                    unsigned key = Rng() & (depth ? 0xFFFFFFFFu : 0xFFFF);
                    if (type == PALETTED) key &= 0xFF;
                    TestImage src(sw, sh, depth, type == PALETTED, type == ALPHA, 1, key);
                    FillSource(&src.M, Rng, key);
                    TestImage mask(sw + 1, sh + 2, MEMIMG_KIND_MONO8);
                    FillRandom(&mask.M, Rng);
                    TestImage dest(trial ? 80 : 24, 19, depth);
                    FillRandom(&dest.M, Rng);
                    for (int run = 0; run < (withRun ? 2 : 1); run++) {
                        if (run) RefreshMemImgLookups(&src.M);
                        else InvalidateMemImgLookups(&src.M);
                        Case c{depth, type, 0, 0, 0, 0, 0, 0, 0, run};
                        for (c.kind = 0; c.kind <= 5; c.kind++)
                            for (int level : Levels)
                                for (c.mask = 0; c.mask < 2; c.mask++)
                                    for (c.tint = 0; c.tint < 3; c.tint++)
                                        for (c.trans = 0; c.trans < 2; c.trans++)
                                            for (c.mmx = 0; c.mmx < (c.kind == 2 || c.kind == 3 ? 2 : 1); c.mmx++)
                                                for (c.clip = 0; c.clip < 2; c.clip++) {
                                                    c.level = level;
                                                    SetCaseState(c, dest.M.Width, dest.M.Height);
                                                    body(c, src, mask, dest);
                                                }
                    }
                }
    }
};

TEST_F(CopyRule, UnscaledLoopsMatchTheReference)
{
    UseMask(100, 200);
    ForEveryCase(true, [&](const Case &c, TestImage &src, TestImage &mask, TestImage &dest) {
        // Fully inside (the run path when the table is valid), then hanging over the top-left.
        for (int place = 0; place < 2; place++) {
            int x = place ? -2 : 4, y = place ? -1 : 3;
            const MEMIMG *m = c.mask ? &mask.M : nullptr;
            Compare(dest, c, [&] { PasteMemImg(&dest.M, &src.M, x, y, c.trans, m); },
                    [&](const RefDrawState &st, const int *clip) { RefPaste(&dest.M, &src.M, x, y, c.trans, m, st, clip); });
        }
    });
}

TEST_F(CopyRule, StretchedLoopsMatchTheReference)
{
    UseMask(40, 255);
    ForEveryCase(false, [&](const Case &c, TestImage &src, TestImage &mask, TestImage &dest) {
        int sw = src.M.Width, sh = src.M.Height;
        // Enlarged, mirrored across, an odd ratio both ways, and halved (mirrored and not), where
        // the plain loops part from the general ones.
        int hw = sw / 2 > 0 ? sw / 2 : 1, hh = sh / 2 > 0 ? sh / 2 : 1;
        const int rects[5][4] = {{1, 0, 1 + sw * 2 + 1, sh + 3},
                                 {sw - 1, sh * 2, -1, 1},
                                 {dest.M.Width - 1, dest.M.Height, 2, 1},
                                 {2, 1, 2 + hw, 1 + hh},
                                 {4 + hw, 3 + hh, 4, 3}};
        const MEMIMG *m = c.mask ? &mask.M : nullptr;
        for (const auto &r : rects)
            Compare(dest, c, [&] { PasteStretchMemImg(&dest.M, &src.M, r, c.trans, m); },
                    [&](const RefDrawState &st, const int *clip) { RefStretch(&dest.M, &src.M, r, c.trans, m, st, clip); });
    });
}

TEST_F(CopyRule, StretchesWiderThanTheColumnScratchStepTheSameWay)
{
    // Rows wider than the column-step scratch step their counters pixel by pixel; both ways
    // give the reference's pixels, plain loops and general ones, mirrored or not.
    UseMask(100, 200);
    for (int depth = 0; depth < 2; depth++) {
        TestImage src(7, 3, depth, 0, 0, 1, depth ? 0x123456u : 0x1234u);
        FillSource(&src.M, Rng, src.M.KeyColor);
        TestImage mask(7, 3, MEMIMG_KIND_MONO8);
        FillRandom(&mask.M, Rng);
        TestImage dest(4200, 5, depth);
        FillRandom(&dest.M, Rng);
        const int rects[2][4] = {{0, 0, 4190, 5}, {4195, 4, 3, 0}};
        const int kinds[][2] = {{0, 255}, {1, 77}, {3, 255}, {2, 200}};
        for (const auto &k : kinds)
            for (int trans = 0; trans < 2; trans++)
                for (int m = 0; m < 2; m++)
                    for (const auto &r : rects) {
                        Case c{depth, DIRECT, k[0], k[1], m, 0, trans, 1, 0, 0};
                        SetCaseState(c, dest.M.Width, dest.M.Height);
                        const MEMIMG *mp = m ? &mask.M : nullptr;
                        Compare(dest, c, [&] { PasteStretchMemImg(&dest.M, &src.M, r, trans, mp); },
                                [&](const RefDrawState &st, const int *clip) { RefStretch(&dest.M, &src.M, r, trans, mp, st, clip); });
                    }
    }
}

}  // namespace

namespace {

TEST(MaskWeights, TableFollowsTheBorderAndRangeRule)
{
    // Identity at border 128 over the full range, all 255 at border 0, a step at range 0, and a
    // few uneven pairs where the truncations of the rule show.
    const int pairs[][2] = {{128, 255}, {0, 255}, {0, 0}, {100, 0}, {255, 0}, {100, 200}, {40, 255}, {7, 3}, {255, 255}, {200, 17}};
    for (const auto &p : pairs) {
        unsigned char want[256];
        RefMaskWeights(p[0], p[1], want);
        FillBlendMaskWeightTable(p[0], p[1]);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(BlendMaskWeightTable[i], want[i]) << "border " << p[0] << " range " << p[1] << " entry " << i;
    }
    unsigned char w[256];
    RefMaskWeights(128, 255, w);
    for (int i = 0; i < 256; i++) EXPECT_EQ(w[i], i);
    RefMaskWeights(100, 0, w);
    EXPECT_EQ(w[99], 0);
    EXPECT_EQ(w[100], 156);
    EXPECT_EQ(w[101], 255);
}

}  // namespace
