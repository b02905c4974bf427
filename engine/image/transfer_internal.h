// Internals of the pixel transfer shared by its path files.
#pragma once
#include "image/color_format.h"
#include <string.h>

// Pixel access in little-endian byte order; B is the pixel's byte count (1 to 4).
template <int B> static inline uint32_t LoadPixel(const uint8_t *p)
{
    if (B == 1) return p[0];
    if (B == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    if (B == 3) return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

template <int B> static inline void StorePixel(uint8_t *p, uint32_t v)
{
    if (B == 1) {
        p[0] = (uint8_t)v;
    } else if (B == 2) {
        uint16_t w = (uint16_t)v;
        memcpy(p, &w, 2);
    } else if (B == 3) {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        p[2] = (uint8_t)(v >> 16);
    } else {
        memcpy(p, &v, 4);
    }
}

// A palette entry as 0x00RRGGBB, whatever its fourth byte holds.
static inline uint32_t PaletteEntryValue(const ColorPaletteEntry &e)
{
    return ((uint32_t)e.Red << 16) | ((uint32_t)e.Green << 8) | e.Blue;
}

// One transfer after the option rules have been applied. The pointers address the first pixel
// of the rectangle (source, plane) and of the destination point.
struct TransferJob {
    uint8_t *Dest;
    ptrdiff_t DestPitch;
    const uint8_t *Src;
    ptrdiff_t SrcPitch;
    const uint8_t *Plane;  // null: no alpha plane
    ptrdiff_t PlanePitch;
    int Width, Height;
    const ImageColorFormat *DestFormat, *SrcFormat, *PlaneFormat;
    int Mirror, KeyToAlpha, DitherMode, ZeroColor, AlphaFromRed, SkipKey;
    int AlphaFromPlane;
    uint32_t KeyColor;
};

// The fixed-layout rows; 0 when a row matched and the rectangle was converted, -1 when none did.
int TransferFixedRows(const TransferJob &job);
// The general per-pixel conversion.
void TransferConvertPerPixel(const TransferJob &job);

// Whether the 16-bit rows move several pixels per step (the processor's MMX flag).
int TransferUsesPairedForm();
// Test hook: -1 follows the processor, 0 forces the one-word form, 1 the several-pixel form.
void SetTransferPairedFormOverride(int form);
