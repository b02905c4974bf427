/*
 * Turns the global draw state and a colour into a ready ShapeDraw, and supplies the loops that
 * write its pixels. BeginShapeDraw has to return 0 before the other fields are used: it tints and
 * scales the colour once, then picks a routine from SpanTable by pixel depth and blend kind. The
 * routines get only an address and a count and do no clipping, so callers must cut their pixels to
 * Clip first.
 */
#include "memimg/shape_rule.h"
#include "memimg/blend_state.h"
#include "memimg/pixel_rule.h"

using namespace memimg_rule;

namespace {

template <bool Deep> void SpanStore(const ShapeDraw &s, unsigned char *p, int n)
{
    for (int i = 0; i < n; i++, p += Deep ? 4 : 2) StoreDst<Deep>(p, s.Color);
}

template <bool Deep> void SpanAlpha(const ShapeDraw &s, unsigned char *p, int n)
{
    for (int i = 0; i < n; i++, p += Deep ? 4 : 2) {
        u32 d = LoadDst<Deep>(p);
        int ch[3];
        for (int c = 0; c < 3; c++) {
            int dv = Chan<Deep>::Get(d, c), cv = s.Channel[c];
            // At level 128, colour 200 over destination 100 gives (128 * 100 + 25600) / 256 = 150.
            // DiffL points into the middle of its row, so a negative difference is a valid index.
            ch[c] = Deep ? (s.Level * (cv - dv) + 256 * dv) / 256 : dv + s.DiffL[cv - dv];
        }
        StoreDst<Deep>(p, Chan<Deep>::Put(ch[0], ch[1], ch[2]) | (Deep ? d & 0xFF000000u : 0));
    }
}

template <bool Deep, bool Sub> void SpanAddSub(const ShapeDraw &s, unsigned char *p, int n)
{
    for (int i = 0; i < n; i++, p += Deep ? 4 : 2) {
        u32 d = LoadDst<Deep>(p);
        if (Deep) StoreDst<true>(p, Sub ? Sub32(d, s.Scaled) : Add32(d, s.Scaled));
        else StoreDst<false>(p, Sub ? Sub16(d, s.Scaled) : Add16(d, s.Scaled));
    }
}

template <bool Deep> void SpanMul(const ShapeDraw &s, unsigned char *p, int n)
{
    for (int i = 0; i < n; i++, p += Deep ? 4 : 2) {
        u32 d = LoadDst<Deep>(p);
        int ch[3];
        for (int c = 0; c < 3; c++) {
            int bits = Deep ? 8 : (c == 1 ? 6 : 5);
            // Full times full falls one short: 255 * 255 >> 8 is 254.
            ch[c] = Chan<Deep>::Get(d, c) * s.Channel[c] >> bits;
        }
        StoreDst<Deep>(p, Chan<Deep>::Put(ch[0], ch[1], ch[2]) | (Deep ? d & 0xFF000000u : 0));
    }
}

// Rows are 16-bit then 32-bit; columns must stay in the order of the blend kind values, which
// index them directly.
const ShapeSpanFn SpanTable[2][5] = {
    {SpanStore<false>, SpanAlpha<false>, SpanAddSub<false, false>, SpanAddSub<false, true>, SpanMul<false>},
    {SpanStore<true>, SpanAlpha<true>, SpanAddSub<true, false>, SpanAddSub<true, true>, SpanMul<true>},
};

}  // namespace

int BeginShapeDraw(ShapeDraw *s, MEMIMG *image, unsigned int color)
{
    if (!image || image->Marker != MEMIMG_MARKER || !image->Pixels) return -1;
    // Paletted and alpha images have 1-byte or alpha-carrying pixels that the shapes' 2- and
    // 4-byte stores would overrun or corrupt.
    if (image->Paletted || image->Alpha) return -1;
    if (image->Kind != MEMIMG_KIND_16 && image->Kind != MEMIMG_KIND_32) return -1;
    int kind = MemImgDrawState.BlendKind, level = MemImgDrawState.BlendLevel;
    if (kind < BLEND_KIND_NONE || kind > BLEND_KIND_MUL) return -1;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    // The plain and multiply spans do not use the level, so they still draw at level 0.
    if (level == 0 && kind >= BLEND_KIND_ALPHA && kind <= BLEND_KIND_SUB) return -1;
    if (!BlendTablesReady) BuildBlendTables();
    DestClipRect(image, s->Clip);
    if (s->Clip[2] <= s->Clip[0] || s->Clip[3] <= s->Clip[1]) return -1;

    bool deep = image->Kind == MEMIMG_KIND_32;
    s->Image = image;
    s->Bytes = deep ? 4 : 2;
    if (!deep) color &= 0xFFFF;
    unsigned int tint = MemImgDrawState.TintColor;
    for (int c = 0; c < 3; c++) {
        int v = deep ? Chan<true>::Get(color, c) : Chan<false>::Get(color, c);
        // White is skipped because dividing by 256 would darken it: 200 * 255 / 256 is 199.
        if ((tint & 0xFFFFFF) != 0xFFFFFF) v = v * (int)((tint >> (8 * c)) & 0xFF) / 256;
        s->Channel[c] = v;
    }
    s->Color = deep ? (color & 0xFF000000u) | Chan<true>::Put(s->Channel[0], s->Channel[1], s->Channel[2])
                    : Chan<false>::Put(s->Channel[0], s->Channel[1], s->Channel[2]);
    int scaled[3];
    // A 16-bit field is scaled to the nearest step.
    for (int c = 0; c < 3; c++) scaled[c] = deep ? BlendMulTable[level][s->Channel[c]] : BlendFieldMulTable[level][s->Channel[c]];
    s->Scaled = deep ? Chan<true>::Put(scaled[0], scaled[1], scaled[2]) : Chan<false>::Put(scaled[0], scaled[1], scaled[2]);
    s->Level = level;
    s->DiffL = &BlendDiffTable[level][255];
    // Alpha at level 255 becomes a plain store, as the 32-bit formula would turn 200 over 0 into
    // 199.
    int op = kind == BLEND_KIND_ALPHA && level == 255 ? 0 : kind;
    s->Span = SpanTable[deep][op];
    s->Plain = op == 0;
    InvalidateMemImgLookups(image);
    return 0;
}
