// Where the glyphs of a texture-cache font go: the cell rectangle, the stretched box and the
// turned quads of vertical text with their column clips.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "font/font.h"
#include "font/texture_glyph_cache.h"

namespace {

// Fixture that feeds PlanTextureGlyphDraw a hand-built record and glyph entry, so the expected
// results are plain arithmetic. calloc leaves the fields SetUp doesn't touch at zero.
struct Plan : ::testing::Test {
    FontRecord *F = (FontRecord *)calloc(1, sizeof(FontRecord));
    GlyphEntry G = {};
    void SetUp() override
    {
        F->CellHeight = 20;
        G.XOffset = 1;
        G.YOffset = 3;
        G.Width = 10;
        G.Height = 12;
    }
    void TearDown() override { free(F); }
    TextureGlyphPlacement At(int vertical, int scaled, double sx = 1.0, double sy = 1.0)
    {
        // Cell at (32, 48), 10 x 12, text origin (100, 50); the pen's fraction, 7.9, shows where
        // truncation happens.
        return {32, 48, 10, 12, 100, 50, 7.9, scaled, sx, sy, vertical};
    }
};

TEST_F(Plan, HorizontalGlyphsAreTheCellAtThePenOrItsStretchedBox)
{
    TextureGlyphDraw d;
    TextureGlyphPlacement p = At(0, 0);
    ASSERT_EQ(0, PlanTextureGlyphDraw(F, &G, &p, 256, 256, NULL, &d));
    EXPECT_EQ(TextureGlyphRect, d.Kind);
    EXPECT_EQ(100 + 7 + 1, d.X1) << "pen truncated";
    EXPECT_EQ(53, d.Y1);
    // The scaled offset and the pen are added before truncation: 1.5 + 7.9 = 9.4 gives 9, while
    // truncating both first would give 8.
    p = At(0, 1, 1.5, 2.0);
    ASSERT_EQ(0, PlanTextureGlyphDraw(F, &G, &p, 256, 256, NULL, &d));
    EXPECT_EQ(TextureGlyphStretch, d.Kind);
    EXPECT_EQ(100 + 9, d.X1) << "trunc(1 x 1.5 + 7.9)";
    EXPECT_EQ(56, d.Y1);
    EXPECT_EQ(109 + 15, d.X2);
    EXPECT_EQ(56 + 24, d.Y2);
}

TEST_F(Plan, VerticalGlyphsTurnTheGraphOntoTheirColumn)
{
    TextureGlyphDraw d;
    TextureGlyphPlacement p = At(1, 0);
    ASSERT_EQ(0, PlanTextureGlyphDraw(F, &G, &p, 256, 128, NULL, &d));
    EXPECT_EQ(TextureGlyphQuad, d.Kind);
    // X = 100 + 20 - 3, Y = 50 + 7 + 1; the cell's top-left lands on (X, Y).
    const float want[8] = {117 + 48 - 0.5f, 58 - 32 - 0.5f,       117 + 48 - 0.5f,       58 - 32 + 256 - 0.5f,
                           117 + 48 - 128 - 0.5f, 58 - 32 + 256 - 0.5f, 117 + 48 - 128 - 0.5f, 58 - 32 - 0.5f};
    // The quad holds the whole 256 x 128 graph, its x running down and its y leftwards. The first
    // corner is (165, 26), so the cell lands on (165 - 48, 26 + 32) = (117, 58).
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(want[i], d.Corners[i]) << "corner value " << i;
    // The clip keeps the graph's other cells off the screen; the glyph's height of 12 is now the
    // column's width.
    EXPECT_EQ(117 - 12 - 1, d.Clip.left);
    EXPECT_EQ(58, d.Clip.top);
    EXPECT_EQ(118, d.Clip.right);
    EXPECT_EQ(68, d.Clip.bottom);

    p = At(1, 1, 2.0, 1.5);
    ASSERT_EQ(0, PlanTextureGlyphDraw(F, &G, &p, 256, 128, NULL, &d));
    EXPECT_EQ(TextureGlyphCutQuad, d.Kind);
    // After the turn the x scale works on the glyph's height: (20 - 3) x 2 = 34 and 12 x 2 = 24.
    int right = 34 + 100, top = 9 + 50, left = right - 24, bottom = top + 15;
    EXPECT_FLOAT_EQ(right - 0.5f, d.Corners[0]);
    EXPECT_FLOAT_EQ(top - 0.5f, d.Corners[1]);
    EXPECT_FLOAT_EQ(left - 0.5f, d.Corners[4]);
    EXPECT_FLOAT_EQ(bottom - 0.5f, d.Corners[5]);
    EXPECT_EQ(left - 1, d.Clip.left);
    EXPECT_EQ(right + 1, d.Clip.right);
}

TEST_F(Plan, VerticalColumnsStayInsideTheProgramsClip)
{
    TextureGlyphDraw d;
    TextureGlyphPlacement p = At(1, 0);
    RECT clip = {0, 0, 110, 60};
    ASSERT_EQ(0, PlanTextureGlyphDraw(F, &G, &p, 256, 128, &clip, &d));
    EXPECT_EQ(104, d.Clip.left);
    EXPECT_EQ(110, d.Clip.right) << "the program's clip is kept, not replaced";
    EXPECT_EQ(60, d.Clip.bottom);
    RECT away = {0, 0, 50, 50};
    // The column starts at x = 104, right of this clip's edge at 50, so the intersection is empty.
    EXPECT_EQ(-1, PlanTextureGlyphDraw(F, &G, &p, 256, 128, &away, &d)) << "nothing left to draw";
    p = At(1, 1, 2.0, 1.5);
    EXPECT_EQ(-1, PlanTextureGlyphDraw(F, &G, &p, 256, 128, &away, &d));
}

}  // namespace
