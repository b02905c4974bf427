// The per-channel rule of add and subtract, at a screen's channel widths (5, 6 and 5 bits on a
// 16-bit screen, 8 bits on a 32-bit one), and the screens the add and subtract tests run on.
//   add       ground + graph x level / 255, at most full
//   subtract  ground - graph x level / 255, at least 0
// The scaled graph is taken to the step below on a 32-bit screen and to the nearest step on a
// 16-bit one. A brightness t first takes a channel c to t x c / 255 (shapes: / 256), to the step
// below; triangle draws carry the brightness in their vertex colours: graph x t / 255 x level /
// 255 in one product, to the nearest step at both depths.
#pragma once

#include <math.h>
#include <string>

#include <gtest/gtest.h>

#include "public/support/screen_models.h"

namespace add_sub {

typedef unsigned int u32;

inline int Shift(bool deep, int i) { return deep ? 8 * i : i == 0 ? 0 : i == 1 ? 5 : 11; }
inline int Full(bool deep, int i) { return deep ? 255 : i == 1 ? 63 : 31; }
inline int Chan(bool deep, u32 v, int i) { return (int)(v >> Shift(deep, i)) & Full(deep, i); }

struct Blend {
    int Kind, Level;
    int Tint[3];          // blue, green, red bytes; 255 each is no brightness
    bool Shape = false;   // shapes scale by the brightness over 256
    bool Vertex = false;  // triangles: brightness and level in one product, to the nearest step
};

// Channel i of the rule's result.
inline int RuleChannel(bool deep, const Blend &b, int i, int graph, int ground)
{
    bool tint = b.Tint[0] != 255 || b.Tint[1] != 255 || b.Tint[2] != 255;
    int c = graph, scaled;
    if (b.Vertex) {
        scaled = (int)floor(c * b.Tint[i] / 255.0 * b.Level / 255.0 + 0.5);
    } else {
        if (tint) c = c * b.Tint[i] / (b.Shape ? 256 : 255);
        scaled = deep ? c * b.Level / 255 : (int)floor(c * b.Level / 255.0 + 0.5);
    }
    int v = b.Kind == 3 ? ground - scaled : ground + scaled;
    return v < 0 ? 0 : v > Full(deep, i) ? Full(deep, i) : v;
}

struct Screen {
    int Model, Bits;
};
inline std::string ScreenName(const ::testing::TestParamInfo<Screen> &info)
{
    return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
}

}  // namespace add_sub
