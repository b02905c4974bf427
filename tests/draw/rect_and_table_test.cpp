// The shared rectangle routines and the software blend tables.
#include <gtest/gtest.h>
#include <math.h>
#include <windows.h>

#include "graphics/shapes.h"
#include "memimg/blend_state.h"

namespace {

struct ClipCase {
    RECT In;
    RECT Expected;
};

TEST(RectRoutines, ClipIntoScreen)
{
    const RECT screen = {0, 0, 640, 480};
    // A rectangle wholly outside collapses onto the nearest screen edge: left 700 and right 800
    // both become 640, which leaves it empty. A reversed one is not swapped as NormalizeRect would
    // do: left 50 and right 40 come out as 50 and 50.
    const ClipCase cases[] = {
        {{-10, -10, 5, 5}, {0, 0, 5, 5}},
        {{700, 10, 800, 20}, {640, 10, 640, 20}},
        {{50, 50, 40, 60}, {50, 50, 50, 60}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{-100, -100, 1000, 1000}, {0, 0, 640, 480}},
        {{10, 500, 20, 600}, {10, 480, 20, 480}},
        {{10, 30, 20, 10}, {10, 30, 20, 30}},
    };
    for (const ClipCase &c : cases) {
        RECT r = c.In;
        EXPECT_EQ(0, ClipRectToRect(&r, &screen));
        EXPECT_TRUE(EqualRect(&r, &c.Expected))
            << c.In.left << "," << c.In.top << "," << c.In.right << "," << c.In.bottom << " -> " << r.left << ","
            << r.top << "," << r.right << "," << r.bottom;
        EXPECT_LE(r.left, r.right);
        EXPECT_LE(r.top, r.bottom);
    }
}

TEST(RectRoutines, NormalizeAndExtent)
{
    RECT r = {10, 10, 5, 5};
    EXPECT_EQ(0, NormalizeRect(&r));
    RECT expected = {5, 5, 10, 10};
    EXPECT_TRUE(EqualRect(&r, &expected));
    // Each axis is ordered on its own: only top and bottom are reversed here, so left 1 and right
    // 4 stay.
    RECT s = {1, 8, 4, 2};
    NormalizeRect(&s);
    RECT expected2 = {1, 2, 4, 8};
    EXPECT_TRUE(EqualRect(&s, &expected2));

    // Either output may be NULL and the other is still filled: 10 - 3 = 7 wide, 20 - 4 = 16 high.
    int width = -1, height = -1;
    RECT e = {3, 4, 10, 20};
    EXPECT_EQ(0, RectExtent(&e, &width, NULL));
    EXPECT_EQ(7, width);
    EXPECT_EQ(-1, height);
    EXPECT_EQ(0, RectExtent(&e, NULL, &height));
    EXPECT_EQ(16, height);
}

TEST(BlendTables, Examples)
{
    BuildBlendTables();
    EXPECT_EQ(255, BlendMulTable[255][255]);
    // This table drops the fraction: 128 x 128 / 255 = 64.25 gives 64, and 1 x 254 / 255 = 0.996
    // gives 0, where the nearest integer would be 1.
    EXPECT_EQ(64, BlendMulTable[128][128]);
    EXPECT_EQ(0, BlendMulTable[1][254]);
    // The second index is a signed difference plus 255, so 0 to 510 stands for -255 to 255. Index
    // 0 at level 128 is therefore 128 x -255 / 255 = -128.
    EXPECT_EQ(-128, BlendDiffTable[128][0]);
    EXPECT_EQ(128, BlendDiffTable[128][510]);
    EXPECT_EQ(0, BlendDiffTable[1][254]);
    EXPECT_EQ(-255, BlendDiffTable[255][0]);
    for (int i = 0; i < 256; i++) EXPECT_EQ(0, BlendDiffTable[i][255]);
    // The 16-bit field tables give the nearest integer: 31 x 96 / 255 = 11.67, 63 x 96 / 255 =
    // 23.72, and the difference -31 x 96 / 255 = -11.67; a full level keeps the field.
    EXPECT_EQ(12, BlendFieldMulTable[96][31]);
    EXPECT_EQ(24, BlendFieldMulTable[96][63]);
    EXPECT_EQ(-12, BlendDiffTable[96][255 - 31]);
    EXPECT_EQ(12, BlendDiffTable[96][255 + 31]);
    EXPECT_EQ(-5, BlendDiffTable[200][255 - 6]);  // -4.71
    for (int v = 0; v < 64; v++) {
        EXPECT_EQ(v, BlendFieldMulTable[255][v]);
        EXPECT_EQ(0, BlendFieldMulTable[0][v]);
        EXPECT_EQ(v, BlendDiffTable[255][255 + v]);
        EXPECT_EQ(-v, BlendDiffTable[255][255 - v]);
    }
    // Half a step at most from the exact value means rounding to nearest. The difference entry is
    // negative, so the exact product is added to it rather than subtracted.
    for (int l = 0; l < 256; l++)
        for (int v = 0; v < 64; v++) {
            double exact = l * v / 255.0;
            EXPECT_LE(fabs(BlendFieldMulTable[l][v] - exact), 0.5) << l << " " << v;
            EXPECT_LE(fabs(BlendDiffTable[l][255 - v] + exact), 0.5) << l << " " << v;
        }
}

TEST(BlendTables, MaskWeights)
{
    // With a first argument of 0 every mask value gets full weight, whatever the second argument
    // is.
    FillBlendMaskWeightTable(0, 0);
    for (int i = 0; i < 256; i++) EXPECT_EQ(255, BlendMaskWeightTable[i]);
    FillBlendMaskWeightTable(0, 200);
    for (int i = 0; i < 256; i++) EXPECT_EQ(255, BlendMaskWeightTable[i]);
    // 128 with a second argument of 255 is a straight ramp, the weight being the mask value
    // itself. Raising the first argument to 255 pushes the ramp off the end, where only mask value
    // 255 keeps a weight, of 1.
    FillBlendMaskWeightTable(128, 255);
    for (int i = 0; i < 256; i++) EXPECT_EQ(i, BlendMaskWeightTable[i]);
    FillBlendMaskWeightTable(255, 255);
    for (int i = 0; i < 255; i++) EXPECT_EQ(0, BlendMaskWeightTable[i]);
    EXPECT_EQ(1, BlendMaskWeightTable[255]);
    // A second argument of 0 turns the ramp into a hard step at 128, with the middle weight on the
    // step itself.
    FillBlendMaskWeightTable(128, 0);
    for (int i = 0; i < 128; i++) EXPECT_EQ(0, BlendMaskWeightTable[i]);
    EXPECT_EQ(128, BlendMaskWeightTable[128]);
    for (int i = 129; i < 256; i++) EXPECT_EQ(255, BlendMaskWeightTable[i]);
}

}  // namespace
