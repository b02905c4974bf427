// Saturating add and subtract of whole pixels: each colour channel of the result is the sum or
// the difference of the two channels, clamped to the channel's range, to the step. The channels
// are spread into lanes with a guard bit above each, combined in one 32-bit addition or
// subtraction, and the guard bits (a carry, or the absence of a borrow) become per-channel
// saturation masks. Every memory-image drawer that adds or subtracts (copies, shapes, rotations,
// triangles) uses these four.
#pragma once

// 32-bit pixels: blue bits 0-7, green 8-15, red 16-23, fourth byte 24-31. s is the weighted
// source pixel, d the destination pixel. Neither fourth byte takes part; the result's is 0.
// Blue and red share one sum (lanes 0-8 and 16-24), green has its own (bits 8-16).
inline unsigned int AddPixels32(unsigned int s, unsigned int d)
{
    unsigned int rb = (s & 0x00FF00FFu) + (d & 0x00FF00FFu);
    unsigned int g = (s & 0x0000FF00u) + (d & 0x0000FF00u);
    rb |= ((rb >> 8) & 0x00010001u) * 0xFFu;
    g |= ((g >> 8) & 0x00000100u) * 0xFFu;
    return (rb & 0x00FF00FFu) | (g & 0x0000FF00u);
}
// d minus s, each channel clamped at 0. The guard bit above each lane stays set when the lane
// does not go below 0, and it absorbs the lane's borrow, so the lanes never borrow from each
// other.
inline unsigned int SubtractPixels32(unsigned int s, unsigned int d)
{
    unsigned int rb = ((d & 0x00FF00FFu) | 0x01000100u) - (s & 0x00FF00FFu);
    unsigned int g = ((d & 0x0000FF00u) | 0x00010000u) - (s & 0x0000FF00u);
    rb &= ((rb >> 8) & 0x00010001u) * 0xFFu;
    g &= ((g >> 8) & 0x00000100u) * 0xFFu;
    return (rb & 0x00FF00FFu) | (g & 0x0000FF00u);
}

// 16-bit 5-6-5 pixels (red 11-15, green 5-10, blue 0-4), passed zero-extended. In the spread
// form blue keeps bits 0-4 (guard bit 5), red bits 11-15 (guard bit 16) and green moves to bits
// 21-26 (guard bit 27).
inline unsigned int Spread565(unsigned int v) { return (v & 0xF81Fu) | ((v & 0x07E0u) << 16); }
inline unsigned int Gather565(unsigned int v) { return (v & 0xF81Fu) | ((v >> 16) & 0x07E0u); }
// The field mask of each guard bit set in c: bit 5 gives 0-4, bit 16 gives 11-15, bit 27 gives
// 21-26 (six bits: the five that c - (c >> 5) gives, and bit 21).
inline unsigned int Guards565ToMask(unsigned int c) { return (c - (c >> 5)) | ((c >> 6) & 0x00200000u); }
inline unsigned int AddPixels565(unsigned int s, unsigned int d)
{
    unsigned int t = Spread565(s) + Spread565(d);
    return Gather565(t | Guards565ToMask(t & 0x08010020u));
}
// d minus s, each field clamped at 0.
inline unsigned int SubtractPixels565(unsigned int s, unsigned int d)
{
    unsigned int t = (Spread565(d) | 0x08010020u) - Spread565(s);
    return Gather565(t & Guards565ToMask(t & 0x08010020u));
}
