// Helpers of the 3-D triangle tests: vertices, a fixture that also keeps the mask weights, and
// images of one colour.
#pragma once
#include "memimg/tri3d.h"
#include "support/memimg_fixture.h"

inline TexturedVertex TriVertex(float x, float y, float z = 0.5f, float u = 0.5f, float v = 0.5f,
                                unsigned int diffuse = 0xFFFFFFFFu, float rhw = 1.0f)
{
    TexturedVertex t;
    t.X = x, t.Y = y, t.Z = z, t.Rhw = rhw, t.Diffuse = diffuse, t.U = u, t.V = v;
    return t;
}

class Tri3dTest : public MemImgTest {
protected:
    unsigned char SavedWeights[256];
    void SetUp() override
    {
        MemImgTest::SetUp();
        memcpy(SavedWeights, BlendMaskWeightTable, sizeof SavedWeights);
    }
    void TearDown() override
    {
        memcpy(BlendMaskWeightTable, SavedWeights, sizeof SavedWeights);
        MemImgTest::TearDown();
    }
    static void Fill(TestImage &img, unsigned int value)
    {
        for (int y = 0; y < img.M.Height; y++)
            for (int x = 0; x < img.M.Width; x++) img.Set(x, y, value);
    }
};
