// Saturating add and subtract of whole pixels with guard bits: the three colour channels are
// combined in one 32-bit addition or subtraction and the carries or borrows between them become
// saturation masks. Green and red lose their lowest bit on the way (a channel's lowest bit is
// rebuilt from the inputs and the carry of the channel below), and these differences from exact
// per-channel saturation are part of the renderer's output. Every memory-image drawer that adds
// or subtracts (copies, shapes, rotations, triangles) uses these four.
#pragma once

// 32-bit pixels: blue bits 0-7, green 8-15, red 16-23, fourth byte 24-31. s is the weighted
// source pixel, d the destination pixel; the fourth byte of s takes no part.
// Add: blue saturates exactly, green and red add without their lowest bit; the fourth byte of
// the result is the carry out of red (0 or 1).
inline unsigned int AddPixels32(unsigned int s, unsigned int d)
{
    unsigned int t = (s & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
    unsigned int g = t & 0x01010100u;
    return (g - (g >> 8)) | ((s | d) & 0x00010100u) | t;
}
// d minus s, each channel clamped at 0; the fourth byte of the result is 0.
inline unsigned int SubtractPixels32(unsigned int s, unsigned int d)
{
    unsigned int r = (d | 0x01010100u) - (s & 0xFEFEFEFFu);
    unsigned int g = r & 0x01010100u;
    return (g - (g >> 8)) & r;
}

// 16-bit 5-6-5 pixels (red 11-15, green 5-10, blue 0-4), passed zero-extended.
// Add: a saturated green is 62 or 63 (its lowest bit comes from the inputs and the blue carry).
inline unsigned int AddPixels565(unsigned int s, unsigned int d)
{
    unsigned int t = (s & 0xF7DFu) + (d & 0xF7DFu);
    unsigned int g = t & 0x08210820u;
    return ((g - (g >> 5)) | ((s | d) & 0x0820u) | t) & 0xFFFFu;
}
// d minus s; a subtracted green is always even.
inline unsigned int SubtractPixels565(unsigned int s, unsigned int d)
{
    unsigned int r = (d | 0x08210820u) - (s & 0xF7DEF7DFu);
    unsigned int g = r & 0x08210820u;
    return ((g - (g >> 5)) & r) & 0xFFFFu;
}
