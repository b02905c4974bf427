// What the model-comparison tests share: the draw screen read back as a picture, and the 3-D
// scene they draw (its textures' pixels for ordinary BMP files, a camera above and in front of the
// origin, a textured ground square and a turned cube).
#pragma once
#include <stdint.h>
#include <vector>

#include "core/engine.h"
#include "support/engine_internal.h"
#include "ddraw/screen_query.h"

// A picture as 0x00RRGGBB values, row by row.
struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int x, int y) const { return Pixels[(size_t)y * Width + x]; }
};

// The draw screen as it stands; an empty picture when it cannot be locked.
inline Picture ReadDrawScreen()
{
    Picture p;
    ApiLockScope lock;
    GraphImage view;
    if (LockDrawScreenImage(&view) != 0) return p;
    p.Width = view.Width;
    p.Height = view.Height;
    p.Pixels.resize((size_t)p.Width * p.Height);
    for (int y = 0; y < p.Height; y++)
        for (int x = 0; x < p.Width; x++) p.Pixels[(size_t)y * p.Width + x] = ReadGraphImagePixel(&view, x, y) & 0xFFFFFF;
    UnlockDrawScreenImage();
    return p;
}

inline uint32_t TexturePixel(int x, int y)
{
    // Bands that show a face's orientation and a border that shows its edges.
    if (x < 3 || y < 3 || x > 60 || y > 60) return 0xFFFFFF;
    return (uint32_t)((x * 4) << 16 | (y * 4) << 8 | ((x / 8 + y / 8) % 2 ? 0xC0 : 0x30));
}

inline uint32_t GroundPixel(int x, int y) { return ((x / 8 + y / 8) % 2) ? 0x30A040 : 0x205020; }

inline GraphVertex3D V3(float x, float y, float z, float u, float v)
{
    GraphVertex3D p = {x, y, z, 255, 255, 255, 255, u, v};
    return p;
}

// The camera of the 3-D entries: above and in front of the origin, looking down at it.
inline void SetSceneCamera()
{
    SetDefaultCamera();
    Matrix4x4 m;
    Vector3 eye = {0.0f, 3.5f, -7.0f}, target = {0.0f, 0.6f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    BuildLookAtMatrix(&m, &eye, &target, &up);
    SetViewMatrix(&m);
    BuildPerspectiveMatrix(&m, 1.0f, 0.5f, 200.0f);
    SetProjectionMatrix(&m);
}

// The ground: a 10 x 10 square at height y, texture corners 0..1.
inline void DrawGround(int graph, float y = 0.0f)
{
    GraphVertex3D g[6] = {V3(-5, y, 5, 0, 0), V3(5, y, 5, 1, 0), V3(-5, y, -5, 0, 1),
                          V3(5, y, -5, 1, 1), V3(-5, y, -5, 0, 1), V3(5, y, 5, 1, 0)};
    Matrix4x4 identity;
    MakeIdentityMatrix(&identity);
    SetWorldMatrix(&identity);
    PutGraphTriangles3D(g, 2, graph, 0);
}

// A cube of side 2 turned about y and x and sunk partly into the ground. Its faces are listed
// near ones first, so without a depth test the far faces cover them.
inline void DrawCube(int graph)
{
    static const float corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static const int faces[6][4] = {{0, 1, 2, 3}, {1, 5, 6, 2}, {3, 2, 6, 7},
                                    {4, 0, 3, 7}, {5, 4, 7, 6}, {4, 5, 1, 0}};
    GraphVertex3D v[36];
    int n = 0;
    for (const auto &f : faces) {
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int k : order) v[n++] = V3(corner[f[k]][0], corner[f[k]][1], corner[f[k]][2], uv[k][0], uv[k][1]);
    }
    Matrix4x4 a, b, m;
    BuildRotationYMatrix(&a, 0.6f);
    BuildRotationXMatrix(&b, 0.35f);
    MultiplyMatrix(&m, &a, &b);
    BuildTranslationMatrix(&a, 0.3f, 0.7f, 0.5f);
    MultiplyMatrix(&m, &m, &a);
    SetWorldMatrix(&m);
    PutGraphTriangles3D(v, 12, graph, 0);
}
