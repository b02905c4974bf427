/*
 * Checks the random generator against fixed known outputs, its two ways of regenerating a block
 * against each other, and the bounded draw against the raw outputs it is scaled from. The
 * generator is shared state, so each test seeds it before drawing and seeds it again to replay the
 * same sequence. A forced regeneration form outlasts the loop that set it, so the tests that force
 * one put the override back to -1 at the end.
 */
#include <gtest/gtest.h>
#include "core/random.h"
#include <algorithm>
#include <vector>

// Known answers of MT19937 with the 1998 initialiser (multiplier 69069), computed by a separate
// implementation written from the published algorithm: the first four outputs, the 624th, and
// the first two of the second block.
struct KnownSequence {
    unsigned int seed;
    unsigned int first[4];
    unsigned int last;
    unsigned int second[2];
};
static const KnownSequence Known[] = {
    {4357, {0xaae64ac3, 0x5e7c47da, 0xb98e8121, 0xb010f327}, 0x23219742, {0x3e44719d, 0x7523c1ac}},
    {1, {0xd3f6b9e5, 0xef284157, 0x0d3639c7, 0x22f28abf}, 0x9679c2d7, {0x8e1531aa, 0xc2649a1c}},
    {0xDEADBEEF, {0x563b95f8, 0x150fcfb1, 0x35f4cdce, 0x63060bc9}, 0x6f58ecf0, {0xf81e936e, 0x1b57ce1d}},
};

class RandomKnownAnswers : public ::testing::TestWithParam<int> {};

TEST_P(RandomKnownAnswers, BothFormsMatchTheReference)
{
    for (int paired = 0; paired < 2; paired++) {
        const KnownSequence &k = Known[GetParam()];
        // The form is chosen before seeding, so the whole sequence, first block included, is
        // produced under it.
        SetRandomFormOverride(paired);
        SetRandomSeed(k.seed);
        std::vector<unsigned int> seq;
        // 626 draws are one full block of 624 plus two, enough to cross into the second block.
        for (int i = 0; i < 626; i++) seq.push_back(NextRandomValue());
        for (int i = 0; i < 4; i++) EXPECT_EQ(seq[i], k.first[i]) << "seed " << k.seed << " output " << i << " paired " << paired;
        EXPECT_EQ(seq[623], k.last) << "paired " << paired;
        // The 625th request regenerates and returns the first output of the new block.
        EXPECT_EQ(seq[624], k.second[0]) << "paired " << paired;
        EXPECT_EQ(seq[625], k.second[1]) << "paired " << paired;
    }
    SetRandomFormOverride(-1);
}
// The parameters are indexes into Known; a row added there is tested only if its index is listed
// here.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomKnownAnswers, ::testing::Values(0, 1, 2));

TEST(Random, PairedAndPlainRegenerationAgreeOverManyBlocks)
{
    for (unsigned seed : {0u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
        std::vector<unsigned int> a, b;
        for (int paired = 0; paired < 2; paired++) {
            SetRandomFormOverride(paired);
            SeedRandomGenerator(seed);
            std::vector<unsigned int> &out = paired ? b : a;
            // Five blocks, 3120 outputs, let a difference in one regeneration carry on into the
            // later ones.
            for (int i = 0; i < 624 * 5; i++) out.push_back(NextRandomValue());
        }
        EXPECT_TRUE(a == b) << "seed " << seed;
    }
    SetRandomFormOverride(-1);
}

TEST(Random, UpToScalesTheOutput)
{
    for (int max : {0, 1, 99, 1000, 2147483646, 2147483647}) {
        SeedRandomGenerator(4357);
        std::vector<unsigned int> raw;
        for (int i = 0; i < 50; i++) raw.push_back(NextRandomValue());
        // The same seed again, so that draw i of the bounded function consumes the value kept in
        // raw[i].
        SeedRandomGenerator(4357);
        for (int i = 0; i < 50; i++) {
            int r = GetRandomUpTo(max);
            // The result is the high 32 bits of raw * (max + 1): for max 99, a raw value of
            // 0x80000000 gives 50. Widening before the addition keeps 2147483647 + 1 from
            // overflowing.
            unsigned long long expect = ((unsigned long long)raw[i] * ((unsigned long long)max + 1)) >> 32;
            EXPECT_EQ((unsigned long long)r, expect) << "max " << max << " output " << std::hex << raw[i];
            EXPECT_GE(r, 0) << "max " << max;
            EXPECT_LE(r, max);
        }
    }
}

TEST(Random, MaxOfOneSplitsAtHalfRange)
{
    SeedRandomGenerator(1);
    std::vector<unsigned int> raw;
    for (int i = 0; i < 64; i++) raw.push_back(NextRandomValue());
    SeedRandomGenerator(1);
    // With two possible results the scaling comes down to the top bit: 0x7FFFFFFF gives 0 and
    // 0x80000000 gives 1.
    for (int i = 0; i < 64; i++) EXPECT_EQ(GetRandomUpTo(1), raw[i] >= 0x80000000u ? 1 : 0);
}

TEST(Random, NegativeMaxGivesZero)
{
    SeedRandomGenerator(5);
    for (int i = 0; i < 20; i++) EXPECT_EQ(GetRandomUpTo(-1), 0);
}
