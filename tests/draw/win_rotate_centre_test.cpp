// A turned copy at scale 1 on memory images and on DirectDraw surfaces, against a picture worked
// out here by the rotated-copy rule: the box is the turned corners' bounding box widened by 2
// pixels left and up and 4 right and down and cut to the clip; the source positions of the box's
// first row and of the row below it come from the inverse turn in 14.18 fixed point, each row
// starts a truncated row step further, and each pixel a truncated column step further, sampling
// the nearest texel. Both software models give that picture to the pixel, the turning centre
// included; Direct3D gives it within the tolerance of its own filtering.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

class RotateCentre : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzrotcentre"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// Every texel of a graph up to 128 x 128 its own colour, exact in 5-6-5 and never black.
uint32_t CentreTexel(int x, int y)
{
    int r = 16 | (x >> 5) | (y >> 6) << 2, g = y & 63, b = x & 31;
    return (uint32_t)(r << 3) << 16 | (uint32_t)(g << 2) << 8 | (uint32_t)(b << 3);
}

uint32_t To565(uint32_t c) { return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31); }

const int ScreenW = 640, ScreenH = 480;

// The rotated-copy rule at scale 1 for a w x h source whose centre lands on (cx, cy), as 5-6-5
// values of the whole screen (0 where nothing is drawn).
std::vector<uint32_t> RuleModel(int w, int h, int cx, int cy, float angle)
{
    const float one = 262144.0f;
    int sinN = (int)(sinf(-angle) * one), cosN = (int)(cosf(-angle) * one);
    int sinA = (int)(sinf(angle) * one), cosA = (int)(cosf(angle) * one);
    float hw = (float)w * 1.0f * 0.5f, hh = (float)h * 1.0f * 0.5f;
    float chw = (float)cosA * hw, shh = (float)sinA * hh, chh = (float)cosA * hh, shw = (float)sinA * hw;
    float ox[4] = {-chw + shh, -chw - shh, chw - shh, chw + shh};
    float oy[4] = {-chh - shw, chh - shw, chh + shw, -chh + shw};
    int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
    for (int i = 0; i < 4; i++) {
        int px = ((int)ox[i] + cx * 262144) / 262144, py = ((int)oy[i] + cy * 262144) / 262144;
        minX = px < minX ? px : minX, minY = py < minY ? py : minY;
        maxX = px > maxX ? px : maxX, maxY = py > maxY ? py : maxY;
    }
    int left = minX - 2, top = minY - 2, right = maxX + 4, bottom = maxY + 4;
    left = left < 0 ? 0 : left, top = top < 0 ? 0 : top;
    right = right > ScreenW ? ScreenW : right, bottom = bottom > ScreenH ? ScreenH : bottom;
    double inv = 1.0 / 1.0f;
    int duDx = (int)(float)(inv * cosA), dvDx = (int)((float)inv * (float)sinN);
    auto at = [&](int x, int y, int *u, int *v) {
        int dx = x - cx, dy = y - cy;
        *u = (int)((float)inv * (float)(dx * cosN - dy * sinN)) + (w / 2) * 262144;
        *v = (int)((float)inv * (float)(dx * sinN + dy * cosN)) + (h / 2) * 262144;
    };
    int uTop, vTop, uBelow, vBelow;
    at(left, top, &uTop, &vTop);
    at(left, bottom, &uBelow, &vBelow);
    int rows = bottom - top, duRow = (uBelow - uTop) / rows, dvRow = (vBelow - vTop) / rows;
    std::vector<uint32_t> out((size_t)ScreenW * ScreenH, 0);
    for (int r = 0; r < rows; r++) {
        uint32_t u = (uint32_t)(uTop + r * duRow), v = (uint32_t)(vTop + r * dvRow);
        for (int x = left; x < right; x++, u += (uint32_t)duDx, v += (uint32_t)dvDx)
            if (u < (uint32_t)w << 18 && v < (uint32_t)h << 18)
                out[(size_t)(top + r) * ScreenW + x] = To565(CentreTexel((int)(u >> 18), (int)(v >> 18)));
    }
    return out;
}

int ChannelDistance565(uint32_t a, uint32_t b)
{
    int d[3] = {(int)(a >> 11) - (int)(b >> 11), ((int)(a >> 5 & 63) - (int)(b >> 5 & 63)) / 2,
                (int)(a & 31) - (int)(b & 31)};
    int m = 0;
    for (int v : d) m = abs(v) > m ? abs(v) : m;
    return m * 8;
}

TEST_F(RotateCentre, SoftwareModelsFollowTheRotatedCopyRuleToThePixel)
{
    struct Case {
        int W, H, X, Y;
        float Angle;
    } cases[] = {
        {128, 96, 320, 240, 0.3f}, {128, 96, 320, 240, 0.5f}, {128, 96, 320, 240, 1.0f},
        {127, 95, 301, 217, 0.5f}, {128, 96, 320, 240, 2.4f},
    };
    ASSERT_TRUE(WriteBmp24("turn128.bmp", 128, 96, CentreTexel));
    ASSERT_TRUE(WriteBmp24("turn127.bmp", 127, 95, CentreTexel));
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, ScreenW, ScreenH));
        SelectDrawScreen(-2);
        int graphs[2] = {ReadGraphFile("turn128.bmp"), ReadGraphFile("turn127.bmp")};
        ASSERT_NE(-1, graphs[0]);
        ASSERT_NE(-1, graphs[1]);
        for (const Case &c : cases) {
            char what[64];
            snprintf(what, sizeof(what), "%dx%d at %d,%d, angle %.2f", c.W, c.H, c.X, c.Y, c.Angle);
            SCOPED_TRACE(what);
            EraseDrawScreen();
            EXPECT_EQ(0, PutGraphRotate(c.X, c.Y, 1.0, c.Angle, graphs[c.W == 128 ? 0 : 1], 0, 0));
            Picture pic = ReadDrawScreen();
            ASSERT_EQ(ScreenW, pic.Width);
            std::vector<uint32_t> want = RuleModel(c.W, c.H, c.X, c.Y, c.Angle);
            int wrong = 0, drawn = 0, unlike = 0;
            for (int y = 0; y < ScreenH; y++)
                for (int x = 0; x < ScreenW; x++) {
                    uint32_t got = To565(pic.At(x, y)), expected = want[(size_t)y * ScreenW + x];
                    drawn += expected != 0;
                    if (model != Direct3D) {
                        if (got != expected && wrong++ < 4)
                            ADD_FAILURE() << "pixel " << x << "," << y << ": expected " << std::hex << expected
                                          << " got " << got;
                        continue;
                    }
                    // Direct3D samples at half-pixel places: a pixel agrees with one of the rule's
                    // pixels within two of it, each channel within 24.
                    bool found = false;
                    for (int ny = y - 2; ny <= y + 2 && !found; ny++)
                        for (int nx = x - 2; nx <= x + 2 && !found; nx++)
                            if (nx >= 0 && ny >= 0 && nx < ScreenW && ny < ScreenH)
                                found = ChannelDistance565(got, want[(size_t)ny * ScreenW + nx]) <= 24;
                    unlike += !found;
                }
            EXPECT_GT(drawn, c.W * c.H * 9 / 10);
            EXPECT_EQ(0, wrong) << "pixels unlike the rule";
            EXPECT_LE(unlike, drawn / 100 + 40) << "Direct3D pixels unlike the rule";
        }
        EndTestEngine();
    }
}

}  // namespace
