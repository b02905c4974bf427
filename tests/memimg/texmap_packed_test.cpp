// The add and subtract of whole pixels against a channel-by-channel model, over every pair of
// channel values in every channel, and worked cases where guard-bit arithmetic goes wrong most
// easily (lowest bits, and carries or borrows between channels).
#include "memimg/packed_pixels.h"
#include "support/texmap_reference.h"
#include <gtest/gtest.h>

namespace {

typedef unsigned int (*PixelOp)(unsigned int, unsigned int);
// Pairs a renderer function with its model. Deep selects the channel layout and the fills; Name
// appears only in failure messages.
struct OpPair {
    const char *Name;
    PixelOp Engine, Model;
    bool Deep;
};
const OpPair Ops[] = {
    {"AddPixels32", AddPixels32, RefAdd32, true},
    {"SubtractPixels32", SubtractPixels32, RefSub32, true},
    {"AddPixels565", AddPixels565, RefAdd565, false},
    {"SubtractPixels565", SubtractPixels565, RefSub565, false},
};

// Every pair (a, b) of channel values placed in one channel, with the channel below it set to
// values that carry or borrow and that do not, and a few fixed fills of the other channels.
TEST(TexMapPacked, EveryChannelPairMatchesTheChannelModel)
{
    for (const OpPair &op : Ops) {
        // Bit positions and widths of blue, green and red, in that order, for the layout under
        // test.
        const int shifts[3] = {0, op.Deep ? 8 : 5, op.Deep ? 16 : 11};
        const int widths[3] = {op.Deep ? 8 : 5, op.Deep ? 8 : 6, op.Deep ? 8 : 5};
        // Counted per operation: at most five mismatches are printed, and once five are reached no
        // further channel is started.
        int failures = 0;
        for (int ch = 0; ch < 3 && failures < 5; ch++) {
            int max = (1 << widths[ch]) - 1;
            // Fills of the other channels: nothing, all ones (carries and no borrows), halves.
            const unsigned int fills[][2] = {{0, 0}, {op.Deep ? 0xFFFFFFFFu : 0xFFFFu, 0xFFFFFFFFu},
                                             {op.Deep ? 0x80808080u : 0x8410u, op.Deep ? 0x7F7F7F7Fu : 0x7BEFu},
                                             {op.Deep ? 0x01010101u : 0x0821u, op.Deep ? 0xFEFEFEFEu : 0xF7DEu}};
            // Cuts the tested channel out of the fills so that it holds exactly a or b. For 5-6-5
            // green the mask is 63 << 5 = 0x7E0, and a = 3 goes in as 0x60.
            unsigned int fieldMask = (unsigned int)max << shifts[ch];
            // Four fills over three channels of 256 x 256 pairs make 786432 calls for a 32-bit
            // operation, and 24576 for a 5-6-5 one.
            for (const auto &f : fills)
                for (int a = 0; a <= max; a++)
                    for (int b = 0; b <= max; b++) {
                        unsigned int s = (f[0] & ~fieldMask) | ((unsigned int)a << shifts[ch]);
                        unsigned int d = (f[1] & ~fieldMask) | ((unsigned int)b << shifts[ch]);
                        // The fills and the inverted mask reach above bit 15, and a 5-6-5 pixel
                        // must not. The 32-bit pixels keep their filled fourth byte, so the
                        // comparison also covers its clearing.
                        if (!op.Deep) s &= 0xFFFF, d &= 0xFFFF;
                        // Whole pixels are compared, so a carry or borrow that leaks into a
                        // neighbouring channel fails even when the tested channel is right.
                        unsigned int got = op.Engine(s, d), want = op.Model(s, d);
                        if (got != want && failures++ < 5)
                            ADD_FAILURE() << op.Name << " s " << std::hex << s << " d " << d << ": expected " << want
                                          << " got " << got;
                    }
        }
    }
}

// One hand-worked case. Expected is written out and not taken from the model, so an error shared
// by model and renderer would still be caught here.
struct Worked {
    PixelOp Fn;
    unsigned int S, D, Expected;
    const char *What;
};
// The arguments are not masked: each must be within 0 to 255, or it runs into the channel above.
unsigned int Rgb(int r, int g, int b) { return (unsigned int)(r << 16 | g << 8 | b); }
// Red and blue go up to 31, green up to 63.
unsigned int Rgb565(int r, int g, int b) { return (unsigned int)(r << 11 | g << 5 | b); }

TEST(TexMapPacked, WorkedCases)
{
    // S comes before D, and a subtract gives D - S. "101 from 100" therefore has 101 in S and
    // clamps to 0, while "2 - 1" has 1 in S and leaves 1.
    const Worked cases[] = {
        {AddPixels32, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, "white on white"},
        {AddPixels32, Rgb(1, 1, 1), Rgb(1, 1, 1), Rgb(2, 2, 2), "1 + 1"},
        {AddPixels32, 0, 0xAB123456, 0x00123456, "zero source clears the fourth byte"},
        {AddPixels32, Rgb(101, 101, 101), Rgb(101, 101, 101), Rgb(202, 202, 202), "101 + 101"},
        {AddPixels32, Rgb(0, 0, 200), Rgb(0, 0, 200), Rgb(0, 0, 255), "a saturated blue carries nothing"},
        {SubtractPixels32, Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(1, 1, 1), "2 - 1"},
        {SubtractPixels32, 0x00FFFFFF, 0x00FFFFFF, 0, "white from white"},
        {SubtractPixels32, 0x00FFFFFF, 0, 0, "white from black"},
        {SubtractPixels32, 0x00FFFFFF, 0xFFFDFDFD, 0, "white from channels below 254"},
        {SubtractPixels32, 0, 0xAB123456, 0x00123456, "zero source"},
        {SubtractPixels32, Rgb(101, 101, 101), Rgb(100, 100, 100), 0, "101 from 100"},
        {SubtractPixels32, Rgb(0, 0, 1), Rgb(0, 1, 0), Rgb(0, 1, 0), "a clamped blue borrows nothing"},
        {AddPixels565, Rgb565(0, 62, 0), Rgb565(0, 62, 0), Rgb565(0, 63, 0), "62 + 62 in green"},
        {AddPixels565, Rgb565(0, 40, 0), Rgb565(0, 41, 0), Rgb565(0, 63, 0), "40 + 41 in green"},
        {AddPixels565, Rgb565(0, 3, 0), Rgb565(0, 5, 0), Rgb565(0, 8, 0), "3 + 5 in green"},
        {AddPixels565, 0xFFFF, 0xFFFF, 0xFFFF, "white on white"},
        {AddPixels565, Rgb565(1, 1, 1), Rgb565(1, 1, 1), Rgb565(2, 2, 2), "1 + 1"},
        {AddPixels565, 0, 0x1234, 0x1234, "zero source"},
        {AddPixels565, Rgb565(0, 2, 0), Rgb565(0, 62, 0), Rgb565(0, 63, 0), "62 + 2 in green"},
        {SubtractPixels565, Rgb565(1, 2, 1), Rgb565(1, 2, 1), 0, "equal pixels"},
        {SubtractPixels565, Rgb565(1, 2, 1), Rgb565(2, 4, 2), Rgb565(1, 2, 1), "(2, 4, 2) - (1, 2, 1)"},
        {SubtractPixels565, 0xFFFF, 0xFFFF, 0, "white from white"},
        {SubtractPixels565, 0, Rgb565(2, 17, 20), Rgb565(2, 17, 20), "zero source"},
        {SubtractPixels565, Rgb565(0, 1, 0), Rgb565(0, 63, 0), Rgb565(0, 62, 0), "1 from 63 in green"},
        {SubtractPixels565, Rgb565(0, 2, 0), Rgb565(0, 5, 0), Rgb565(0, 3, 0), "2 from 5 in green keeps it odd"},
    };
    for (const Worked &c : cases)
        EXPECT_EQ(c.Fn(c.S, c.D), c.Expected) << c.What << ": expected " << std::hex << c.Expected << " got "
                                              << c.Fn(c.S, c.D);
}

}  // namespace
