// The keyed graph the multiplied-key tests draw over their paper: 32 x 32 texels of NearColour
// round a disc of the key colour (black), and the product a multiply gives, channel by channel.
#pragma once

#include <stdint.h>

namespace multiplied_key {

// Every channel a multiple of eight, so that a 16-bit screen or texture holds it as it is.
const uint32_t Paper = 0xC8B8A0, NearColour = 0xF0A060;
const int Side = 32;
const double DiscRadius = 9.0;

inline uint32_t NearPixel(int x, int y)
{
    double dx = x + 0.5 - Side / 2.0, dy = y + 0.5 - Side / 2.0;
    return dx * dx + dy * dy < DiscRadius * DiscRadius ? 0 : NearColour;
}

// What multiplying the screen's colour a by b gives.
inline uint32_t Times(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
    return out;
}

}  // namespace multiplied_key
