// What the depth tests share: red and green graphs of one colour, colours compared within a
// few steps, and squares facing the default camera, drawn as 3-D lists and found on the screen
// through the engine's own camera.
#pragma once
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <windows.h>

#include "core/engine.h"
#include "support/bmp_writer.h"

namespace depth_squares {

const uint32_t Red = 0xF81000, Green = 0x10F810;

// Each channel within 12 steps: a 16-bit screen keeps five or six bits of each.
inline bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 12) return false;
    return true;
}

// Two 16 x 16 graphs of one colour each, red and green, read from BMP files written in the
// current folder; -1 for a graph that could not be made.
inline void ReadRedAndGreenGraphs(int *red, int *green)
{
    *red = *green = -1;
    ASSERT_TRUE(WriteBmp24("red.bmp", 16, 16, [](int, int) { return Red; }));
    ASSERT_TRUE(WriteBmp24("green.bmp", 16, 16, [](int, int) { return Green; }));
    *red = ReadGraphFile("red.bmp");
    *green = ReadGraphFile("green.bmp");
}

// A square of w x h world units at depth z, centred on the axis of the default camera of a
// screen (or drawable graph) of screenW x screenH, as two triangles of a 3-D list.
inline void PutFacingSquare(int graph, int screenW, int screenH, float w, float h, float z)
{
    const float cx = screenW / 2.0f, cy = screenH / 2.0f;
    auto v = [&](float x, float y, float u, float t) { return GraphVertex3D{x, y, z, 255, 255, 255, 255, u, t}; };
    GraphVertex3D q[6] = {v(cx - w / 2, cy + h / 2, 0, 0), v(cx + w / 2, cy + h / 2, 1, 0), v(cx - w / 2, cy - h / 2, 0, 1),
                          v(cx + w / 2, cy + h / 2, 1, 0), v(cx + w / 2, cy - h / 2, 1, 1), v(cx - w / 2, cy - h / 2, 0, 1)};
    EXPECT_EQ(0, PutGraphTriangles3D(q, 2, graph, 0));
}

// Where such a square lies on the draw screen, through the engine's own camera.
inline RECT FacingSquareRect(int screenW, int screenH, float w, float h, float z)
{
    float x[2], y[2];
    for (int i = 0; i < 2; i++) {
        Vector3 p = {screenW / 2.0f + (i ? w : -w) / 2, screenH / 2.0f + (i ? h : -h) / 2, z};
        EXPECT_EQ(0, ProjectToScreen(&p, &x[i], &y[i]));
    }
    RECT r;
    SetRect(&r, (int)fminf(x[0], x[1]), (int)fminf(y[0], y[1]), (int)fmaxf(x[0], x[1]), (int)fmaxf(y[0], y[1]));
    return r;
}

}  // namespace depth_squares
