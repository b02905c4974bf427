// The fixed-layout rows: common layout pairs converted with constant shifts and masks.
#include "image/transfer_internal.h"
#include <emmintrin.h>

namespace {
enum Layout { Other, L565, L555, L888 };

// Matches on the three colour masks only. Depth and alpha mask are left to TransferFixedRows, so a
// 16-bit format with the 5-5-5 masks is L555 whether or not bit 15 is alpha.
Layout ColourLayout(const ImageColorFormat &f)
{
    if (f.RedMask == 0xF800 && f.GreenMask == 0x7E0 && f.BlueMask == 0x1F) return L565;
    if (f.RedMask == 0x7C00 && f.GreenMask == 0x3E0 && f.BlueMask == 0x1F) return L555;
    if (f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF) return L888;
    return Other;
}

// Channel moves between the fixed layouts: narrowing keeps the top bits, widening shifts in zeros.
inline uint32_t Rgb888To565(uint32_t v) { return ((v >> 8) & 0xF800) | ((v >> 5) & 0x7E0) | ((v >> 3) & 0x1F); }
// Bit 15 comes out clear: 0xFF8040 gives 0x7C00 | 0x200 | 0x8 = 0x7E08. The callers that need it
// set add 0x8000 themselves.
inline uint32_t Rgb888To555(uint32_t v) { return ((v >> 9) & 0x7C00) | ((v >> 6) & 0x3E0) | ((v >> 3) & 0x1F); }
// White 0xFFFF becomes 0xF8FCF8, not 0xFFFFFF. The per-pixel conversion scales when it widens, so
// the two routes differ in the low bits.
inline uint32_t Rgb565To888(uint32_t v) { return ((v & 0xF800) << 8) | ((v & 0x7E0) << 5) | ((v & 0x1F) << 3); }
// Red and green move down together; the lowest green bit lands on bit 4 and is masked off, so
// 0x07E0 becomes 0x03E0.
inline uint32_t Rgb565To555(uint32_t v) { return ((v >> 1) & 0x7FE0) | (v & 0x1F); }
// The new lowest green bit repeats the old lowest one; the source's bit 15 falls out.
inline uint32_t Rgb555To565(uint32_t v) { return ((v << 1) & 0xFFC0) | (v & 0x3F); }

// conv gets the raw pixel value, and StorePixel keeps only the low DB bytes of its result. Mirror
// is not looked at, so mirrored jobs must not come here.
template <int SB, int DB, class Conv> void ConvertRows(const TransferJob &j, Conv conv)
{
    for (int y = 0; y < j.Height; y++) {
        const uint8_t *s = j.Src + y * j.SrcPitch;
        uint8_t *d = j.Dest + y * j.DestPitch;
        for (int x = 0; x < j.Width; x++) StorePixel<DB>(d + (ptrdiff_t)x * DB, conv(LoadPixel<SB>(s + (ptrdiff_t)x * SB)));
    }
}

// Palettised sources: every entry converted once, then each row is a table look-up.
template <int DB, class Conv> void ConvertPaletteRows(const TransferJob &j, Conv conv)
{
    // A one-byte index cannot exceed 255, so the look-up needs no range check.
    uint32_t table[256];
    for (int i = 0; i < 256; i++) table[i] = conv(PaletteEntryValue(j.SrcFormat->Palette[i]));
    ConvertRows<1, DB>(j, [&](uint32_t i) { return table[i]; });
}

// 5-6-5 <-> 5-5-5: eight pixels per step in the 16-bit lanes of one register when the processor
// offers the paired form, else two pixels per 32-bit word; the odd pixel alone.
template <int ToFiveFiveFive> void Convert16Rows(const TransferJob &j)
{
    const int paired = TransferUsesPairedForm();
    for (int y = 0; y < j.Height; y++) {
        const uint8_t *s = j.Src + y * j.SrcPitch;
        uint8_t *d = j.Dest + y * j.DestPitch;
        int x = 0;
        if (paired) {
            const __m128i keepLow = _mm_set1_epi16(ToFiveFiveFive ? 0x1F : 0x3F);
            const __m128i keepMoved = _mm_set1_epi16(ToFiveFiveFive ? 0x7FE0 : (short)0xFFC0);
            for (; x + 8 <= j.Width; x += 8) {
                // Rows may start at any address, hence the unaligned load and store.
                __m128i v = _mm_loadu_si128((const __m128i *)(s + x * 2));
                __m128i moved = ToFiveFiveFive ? _mm_srli_epi16(v, 1) : _mm_slli_epi16(v, 1);
                v = _mm_or_si128(_mm_and_si128(moved, keepMoved), _mm_and_si128(v, keepLow));
                _mm_storeu_si128((__m128i *)(d + x * 2), v);
            }
        }
        // Takes over from the start when the paired form is off, else after the last full group of
        // eight.
        for (; x + 2 <= j.Width; x += 2) {
            uint32_t w;
            memcpy(&w, s + x * 2, 4);
            // The word shift carries a bit across the pixel boundary: going right, bit 16 lands on
            // bit 15; going left, bit 15 lands on bit 16. Neither mask keeps that position, so the
            // two pixels stay independent.
            w = ToFiveFiveFive ? ((w >> 1) & 0x7FE07FE0u) | (w & 0x001F001Fu)
                               : ((w << 1) & 0xFFC0FFC0u) | (w & 0x003F003Fu);
            memcpy(d + x * 2, &w, 4);
        }
        if (x < j.Width) {
            uint32_t v = LoadPixel<2>(s + x * 2);
            StorePixel<2>(d + x * 2, ToFiveFiveFive ? Rgb565To555(v) : Rgb555To565(v));
        }
    }
}
}

// Gives -1 before any pixel is written, so the caller can still convert another way. Of the
// options only KeyToAlpha and KeyColor are read; the caller must have ruled out the others.
int TransferFixedRows(const TransferJob &j)
{
    const ImageColorFormat &sf = *j.SrcFormat, &df = *j.DestFormat;
    const int sd = sf.ColorBitDepth, dd = df.ColorBitDepth;
    const Layout dl = ColourLayout(df);
    const uint32_t da = df.AlphaMask;
    // A palettised source reads its entries as 0x00RRGGBB whatever its masks say.
    const Layout sl = sd == 8 ? L888 : ColourLayout(sf);
    const bool sNoAlpha = sf.AlphaMask == 0;
    // A 32-bit source with an alpha mask matches no row and is left to the per-pixel conversion.
    const bool s8 = sd == 8, s24 = sd == 24 && sl == L888, s32 = sd == 32 && sl == L888 && sNoAlpha;
    const bool s565 = sd == 16 && sl == L565 && sNoAlpha, s555 = sd == 16 && sl == L555 && sNoAlpha;

    if (!j.KeyToAlpha) {
        const bool d565 = dd == 16 && dl == L565 && da == 0, d555 = dd == 16 && dl == L555 && da == 0;
        const bool d888 = dd == 32 && dl == L888 && da == 0, d24 = dd == 24 && dl == L888 && da == 0;
        auto to555 = [](uint32_t v) { return Rgb888To555(v) | 0x8000; };
        auto opaque = [](uint32_t v) { return v | 0xFF000000u; };
        // The source flags exclude each other, and so do the destination tests beside each of
        // them, so at most one row can match.
        if (s8 && d565) ConvertPaletteRows<2>(j, Rgb888To565);
        else if (s8 && d555) ConvertPaletteRows<2>(j, to555);
        else if (s8 && d888) ConvertPaletteRows<4>(j, opaque);
        else if (s24 && d565) ConvertRows<3, 2>(j, Rgb888To565);
        else if (s24 && d555) ConvertRows<3, 2>(j, to555);
        else if (s24 && dd == 32 && dl == L888) ConvertRows<3, 4>(j, opaque);  // alpha mask not looked at
        else if (s32 && d565) ConvertRows<4, 2>(j, Rgb888To565);
        else if (s565 && d24) ConvertRows<2, 3>(j, Rgb565To888);
        else if (s565 && d888) ConvertRows<2, 4>(j, Rgb565To888);
        else if (s565 && d555) Convert16Rows<1>(j);
        else if (s555 && d565) Convert16Rows<0>(j);
        else return -1;
        return 0;
    }

    // Sources of 24 and 16 bits are compared after narrowing to 5-5-5, palette entries at full
    // width. With key 0x0000FF, a 24-bit 0x0000F8 also narrows to 0x001F and turns transparent,
    // while a palette entry 0x0000F8 stays opaque.
    const uint32_t key = j.KeyColor & 0xFFFFFF, key555 = Rgb888To555(key);
    const bool dA1555 = dd == 16 && dl == L555 && da == 0x8000;
    const bool dA8888 = dd == 32 && dl == L888 && da == 0xFF000000u;
    auto keyed555 = [key555](uint32_t c) { return c | (c == key555 ? 0 : 0x8000); };
    // Values come from a palette entry or a three-byte load, so their top byte is clear: whole
    // words can be compared, and a match keeps alpha 0.
    auto keyed8888 = [key](uint32_t v) { return v == key ? v : v | 0xFF000000u; };
    if (s8 && dA1555)
        ConvertPaletteRows<2>(j, [key](uint32_t e) { return Rgb888To555(e) | (e == key ? 0 : 0x8000); });
    else if (s8 && dA8888) ConvertPaletteRows<4>(j, keyed8888);
    else if (s24 && dA1555) ConvertRows<3, 2>(j, [&](uint32_t v) { return keyed555(Rgb888To555(v)); });
    else if (s24 && dA8888) ConvertRows<3, 4>(j, keyed8888);
    else if (s565 && dA1555) ConvertRows<2, 2>(j, [&](uint32_t v) { return keyed555(Rgb565To555(v)); });
    else return -1;
    return 0;
}
