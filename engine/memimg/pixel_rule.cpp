// Per-call set-up shared by the unscaled and the stretched copy.
#include "memimg/pixel_rule.h"

namespace memimg_rule {

int SourceLayout(const MEMIMG *src)
{
    bool deep = src->Kind == MEMIMG_KIND_32;
    if (src->Paletted) return deep ? SRC_PAL32 : SRC_PAL16;
    if (src->Alpha) return deep ? SRC_32A : SRC_16A;
    return deep ? SRC_32 : SRC_16;
}

void SetupRuleCtx(RuleCtx *c, const MEMIMG *src, int level, unsigned int tint)
{
    if (!BlendTablesReady) BuildBlendTables();
    c->Level = level;
    c->MulL = BlendMulTable[level];
    c->FieldL = BlendFieldMulTable[level];
    c->DiffL = &BlendDiffTable[level][255];
    c->TintB = BlendMulTable[tint & 0xFF];
    c->TintG = BlendMulTable[(tint >> 8) & 0xFF];
    c->TintR = BlendMulTable[(tint >> 16) & 0xFF];
    c->Weight = BlendMaskWeightTable;
    c->Key = src->KeyColor;
    c->Palette = src->WorkingPalette;
}

int CheckCopyImages(const MEMIMG *dest, const MEMIMG *src, const MEMIMG *mask)
{
    if (!dest || !src || dest->Marker != MEMIMG_MARKER || src->Marker != MEMIMG_MARKER) return -1;
    if (!dest->Pixels || !src->Pixels) return -1;
    if (src->Kind != MEMIMG_KIND_16 && src->Kind != MEMIMG_KIND_32) return -1;
    if (dest->Kind != src->Kind || dest->Paletted || dest->Alpha) return -1;
    if (src->Paletted && !src->WorkingPalette) return -1;
    // The mask is read at the source's coordinates, one byte per pixel: it must be a mask image
    // covering the whole source.
    if (mask && (mask->Marker != MEMIMG_MARKER || mask->Kind != MEMIMG_KIND_MONO8 || !mask->Pixels ||
                 mask->Width < src->Width || mask->Height < src->Height))
        return -1;
    return 0;
}

void DestClipRect(const MEMIMG *dest, int *clip)
{
    const int whole[4] = {0, 0, dest->Width, dest->Height};
    for (int i = 0; i < 4; i++) clip[i] = MemImgDrawState.ClipRect[i];
    ClipSoftRect(clip, whole);
}

}  // namespace memimg_rule
