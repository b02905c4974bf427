// Colours of the draw tests compared and named: 0x00RRGGBB values within a tolerance on each
// channel, and a value written as six hex digits.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace colour_match {

inline int Channel(uint32_t c, int shift) { return (int)((c >> shift) & 0xFF); }

// Each channel within the tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 12)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
}

inline std::string Hex(uint32_t c)
{
    char text[16];
    snprintf(text, sizeof text, "%06X", (unsigned)c);
    return text;
}

}  // namespace colour_match
