// Subtracted text under the mask, in every screen model, with the default font and with an
// anti-aliased, edged font handle: subtraction only ever darkens, full glyph pixels take the text
// colour times the level off the ground, an open mask changes nothing but the pixels drawn in its
// key colour (black), and a striped one lets the same text through its open columns only.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <string>

#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "draw/depth_scene.h"

namespace {

const int Width = 640, Height = 480;
// The box the text is subtracted from, and the part of the screen the checks look at.
const int BoxR = 120, BoxG = 140, BoxB = 160;
const RECT Box = {20, 20, 620, 200};
const int TextR = 250, TextG = 200, TextB = 100, Level = 200;

int Channel(uint32_t c, int shift) { return (int)((c >> shift) & 0xFF); }

bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs(Channel(a, shift) - Channel(b, shift)) > 12) return false;
    return true;
}

uint32_t Rgb(int r, int g, int b) { return (uint32_t)(r << 16 | g << 8 | b); }
int Clamp0(int v) { return v < 0 ? 0 : v; }

// The ground and a fully covered glyph pixel: the box less the text colour times level / 255.
const uint32_t Ground = Rgb(BoxR, BoxG, BoxB);
const uint32_t FullGlyph = Rgb(Clamp0(BoxR - TextR * Level / 255), Clamp0(BoxG - TextG * Level / 255),
                               Clamp0(BoxB - TextB * Level / 255));

enum MaskUse { NO_MASK, OPEN_MASK, STRIPED_MASK };

class MaskedSubtractText : public ::testing::TestWithParam<int> {
protected:
    TestSandbox Sandbox;
    int Font = -1;
    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzsubtxt");
        ASSERT_TRUE(StartInModel(GetParam(), Width, Height));
        POINT origin = ClientOrigin();
        ASSERT_TRUE(origin.x != 0 || origin.y != 0) << "the client area starts at the desktop's corner";
        ASSERT_EQ(0, SelectDrawScreen(-2));
        // Anti-aliased with an edge of 2.
        Font = CreateFontToHandle(NULL, 28, -1, 3, -1, 2, 0, -1, -1);
        ASSERT_NE(-1, Font);
        ASSERT_EQ(0, StartMaskScreen());
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    // The box, then the text subtracted from it with the default font or the handle.
    Picture Draw(bool handle, MaskUse mask)
    {
        EnableMask(0);
        PutBoxFilled(0, 0, Width, Height, PackColor(0, 0, 0));
        PutBoxFilled(Box.left, Box.top, Box.right, Box.bottom, PackColor(BoxR, BoxG, BoxB));
        const unsigned char stripes[2] = {0, 255};
        EXPECT_EQ(0, ResetMaskScreen(0));
        if (mask == STRIPED_MASK) {
            EXPECT_EQ(0, MakeMaskAndPaint(0, 0, Width, Height, 2, 1, stripes));
        }
        EnableMask(mask == NO_MASK ? 0 : 1);
        SetBlendMode(3, Level);
        int colour = PackColor(TextR, TextG, TextB);
        if (handle) {
            EXPECT_EQ(0, PutTextWithFont(40, 40, "Silent night", colour, Font, PackColor(40, 80, 200), 0));
            EXPECT_EQ(0, PutTextWithFont(40, 110, "Holy night 24", colour, Font, PackColor(200, 20, 20), 0));
        } else {
            EXPECT_EQ(0, PutText(40, 40, "Merry Christmas 2026", colour, 0));
            EXPECT_EQ(0, PutText(40, 110, "Jingle bells", colour, 0));
        }
        SetBlendMode(0, 255);
        EnableMask(0);
        return ReadDrawScreen();
    }
};

TEST_P(MaskedSubtractText, TextIsSubtractedThroughTheMask)
{
    for (bool handle : {false, true}) {
        SCOPED_TRACE(handle ? "anti-aliased edged font handle" : "default font");
        Picture plain = Draw(handle, NO_MASK);
        ASSERT_EQ(Width, plain.Width);
        for (MaskUse mask : {NO_MASK, OPEN_MASK, STRIPED_MASK}) {
            SCOPED_TRACE(mask == NO_MASK ? "no mask" : mask == OPEN_MASK ? "open mask" : "striped mask");
            Picture p = mask == NO_MASK ? plain : Draw(handle, mask);
            ASSERT_EQ(Width, p.Width);
            int text = 0, full = 0, brighter = 0, unlikePlain = 0, closedDrawn = 0;
            std::map<uint32_t, int> colours;
            std::string first, firstUnlike;
            for (int y = Box.top; y < Box.bottom; y++)
                for (int x = Box.left; x < Box.right; x++) {
                    uint32_t got = p.At(x, y);
                    bool closed = mask == STRIPED_MASK && x % 2 == 1;
                    if (closed) {
                        closedDrawn += !Near(got, Ground);
                        continue;
                    }
                    text += !Near(got, Ground);
                    if (!Near(got, Ground)) colours[got]++;
                    full += Near(got, FullGlyph);
                    // Subtraction takes off, never adds.
                    bool up = Channel(got, 16) > BoxR + 12 || Channel(got, 8) > BoxG + 12 || Channel(got, 0) > BoxB + 12;
                    if (up && brighter++ == 0) {
                        char t[80];
                        snprintf(t, sizeof t, "(%d, %d) is %06X", x, y, (unsigned)got);
                        first = t;
                    }
                    // A pixel drawn in the mask's key colour (black) does not reach the target.
                    uint32_t want = mask != NO_MASK && plain.At(x, y) == 0 ? Ground : plain.At(x, y);
                    if (!Near(got, want) && unlikePlain++ == 0) {
                        char t[96];
                        snprintf(t, sizeof t, "(%d, %d) is %06X, %06X without the mask", x, y, (unsigned)got,
                                 (unsigned)plain.At(x, y));
                        firstUnlike = t;
                    }
                }
            EXPECT_GT(text, 150) << "text pixels";
            uint32_t most = 0;
            int mostCount = 0;
            for (const auto &c : colours)
                if (c.second > mostCount) most = c.first, mostCount = c.second;
            EXPECT_GT(full, 60) << "pixels of a full glyph, " << std::hex << FullGlyph << "; the most common colour "
                                << most << std::dec << " on " << mostCount;
            EXPECT_EQ(0, brighter) << "pixels brighter than the box, first " << first << " (" << text << " text pixels)";
            EXPECT_EQ(0, unlikePlain) << "pixels unlike the same text drawn without the mask, first " << firstUnlike;
            EXPECT_EQ(0, closedDrawn) << "pixels drawn in closed columns";
        }
    }
}

// Text of other shapes subtracted through the mask: a line longer than the screen, text with a
// line break, vertical text, scaled text and two fonts in one frame. Through an open mask it is
// as without the mask (but for pixels in the mask's key colour), through stripes the closed
// columns keep the box, and nothing is brighter than the box.
TEST_P(MaskedSubtractText, TextOfEveryShapeIsSubtractedThroughTheMask)
{
    int small = CreateFontToHandle(NULL, 12, -1, -1, -1, -1, 0, -1, -1);
    ASSERT_NE(-1, small);
    const int colour = PackColor(TextR, TextG, TextB);
    struct Shape {
        const char *What;
        std::function<void()> Put;
    } shapes[] = {
        {"a line past the screen's edge", [&] {
             PutText(30, 40, "Silent night holy night all is calm all is bright round yon virgin mother and child", colour, 0);
         }},
        {"a line break", [&] { PutText(40, 40, "Silent night\nHoly night\nAll is calm", colour, 0); }},
        {"vertical", [&] { PutTextVertical(300, 25, "Silent night", colour, 0); }},
        {"vertical with the edged handle", [&] { PutTextVerticalWithFont(400, 25, "Holy", colour, Font, PackColor(40, 80, 200)); }},
        {"scaled", [&] { PutTextScaled(40, 40, 2.5, 1.5, "Jingle bells", colour, 0); }},
        {"two fonts", [&] {
             PutTextWithFont(40, 40, "Silent night", colour, Font, PackColor(40, 80, 200), 0);
             PutTextWithFont(40, 120, "small print, small print", colour, small, 0, 0);
             PutText(300, 150, "default", colour, 0);
         }},
    };
    auto draw = [&](const Shape &s, MaskUse mask) {
        EnableMask(0);
        PutBoxFilled(0, 0, Width, Height, PackColor(0, 0, 0));
        PutBoxFilled(Box.left, Box.top, Box.right, Box.bottom, PackColor(BoxR, BoxG, BoxB));
        const unsigned char stripes[2] = {0, 255};
        EXPECT_EQ(0, ResetMaskScreen(0));
        if (mask == STRIPED_MASK) EXPECT_EQ(0, MakeMaskAndPaint(0, 0, Width, Height, 2, 1, stripes));
        EnableMask(mask == NO_MASK ? 0 : 1);
        SetBlendMode(3, Level);
        s.Put();
        SetBlendMode(0, 255);
        EnableMask(0);
        return ReadDrawScreen();
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.What);
        Picture plain = draw(s, NO_MASK);
        ASSERT_EQ(Width, plain.Width);
        for (MaskUse mask : {OPEN_MASK, STRIPED_MASK}) {
            SCOPED_TRACE(mask == OPEN_MASK ? "open mask" : "striped mask");
            Picture p = draw(s, mask);
            ASSERT_EQ(Width, p.Width);
            int text = 0, brighter = 0, unlike = 0, closedDrawn = 0;
            for (int y = Box.top; y < Box.bottom; y++)
                for (int x = Box.left; x < Box.right; x++) {
                    uint32_t got = p.At(x, y);
                    if (mask == STRIPED_MASK && x % 2 == 1) {
                        if (!Near(got, Ground) && closedDrawn++ < 2)
                            ADD_FAILURE() << "closed (" << x << ", " << y << ") is " << std::hex << got;
                        continue;
                    }
                    text += !Near(got, Ground);
                    bool up = Channel(got, 16) > BoxR + 12 || Channel(got, 8) > BoxG + 12 || Channel(got, 0) > BoxB + 12;
                    if (up && brighter++ < 2) ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << got;
                    uint32_t want = plain.At(x, y) == 0 ? Ground : plain.At(x, y);
                    if (!Near(got, want) && unlike++ < 2)
                        ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << got << ", " << plain.At(x, y)
                                      << " without the mask";
                }
            EXPECT_GT(text, 60) << "text pixels";
            EXPECT_EQ(0, brighter) << "pixels brighter than the box";
            EXPECT_EQ(0, unlike) << "pixels unlike the text drawn without the mask";
            EXPECT_EQ(0, closedDrawn) << "pixels drawn in closed columns";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, MaskedSubtractText, ::testing::Values(MemImg, DirectDraw, Direct3D),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(ModelNames[info.param]); });

}  // namespace
