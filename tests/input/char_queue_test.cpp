#include <gtest/gtest.h>
#include "core/log_capture.h"
#include "input/char_queue.h"
#include "input/input_api.h"
#include <string>

namespace {
class CharQueueTest : public ::testing::Test {
protected:
    LogCapture Log;
    void SetUp() override { ResetCharQueue(); }
};

TEST_F(CharQueueTest, HoldsAtMost1024Bytes)
{
    for (int i = 0; i < 1024; i++) ASSERT_EQ(0, PushCharQueue('a' + i % 26)) << i;
    EXPECT_EQ(-1, PushCharQueue('!'));
    for (int i = 0; i < 1024; i++) ASSERT_EQ('a' + i % 26, PeekCharQueue(1)) << i;
    EXPECT_EQ(0, PeekCharQueue(1));
}

TEST_F(CharQueueTest, WrapsAroundTheRingWithoutLosingBytes)
{
    // Three passes over the 1,025 slots with the queue about half full keep the order.
    int next = 0, expected = 0;
    for (int i = 0; i < 500; i++) ASSERT_EQ(0, PushCharQueue(next++ % 100 + 1));
    for (int round = 0; round < 3000; round++) {
        ASSERT_EQ(0, PushCharQueue(next++ % 100 + 1));
        ASSERT_EQ(expected++ % 100 + 1, PeekCharQueue(1)) << round;
    }
    // Full again across the wrap point: 524 more fit, then none.
    for (int i = 0; i < 524; i++) ASSERT_EQ(0, PushCharQueue('x')) << i;
    EXPECT_EQ(-1, PushCharQueue('y'));
}

TEST_F(CharQueueTest, PopTakesWholeCharactersOnly)
{
    char b[2];
    EXPECT_EQ(0, PopCharQueue(b, 1)) << "empty";
    // A lone lead byte stays queued until its trail byte arrives.
    PushCharQueue(0x8E);
    EXPECT_EQ(0, PopCharQueue(b, 1));
    EXPECT_EQ(0, b[0]);
    PushCharQueue(0x9A);
    EXPECT_EQ(2, PopCharQueue(b, 0)) << "look";
    EXPECT_EQ(2, PopCharQueue(b, 1)) << "same character again, taken";
    EXPECT_EQ((char)0x8E, b[0]);
    EXPECT_EQ((char)0x9A, b[1]);
    EXPECT_EQ(0, PopCharQueue(b, 1));

    // Edit codes are one byte; so is a plain byte.
    const int codes[] = {0x10, 0x1C, 0x1D, 0x1E, 0x1F, 'a'};
    for (int c : codes) PushCharQueue(c);
    for (int c : codes) {
        EXPECT_EQ(1, PopCharQueue(b, 1)) << c;
        EXPECT_EQ(c, b[0]);
        EXPECT_EQ(0, b[1]);
    }
    // Half-width katakana (0xA1..0xDF) is one byte.
    PushCharQueue(0xB1);
    EXPECT_EQ(1, PopCharQueue(b, 1));
}

TEST_F(CharQueueTest, PeekSignExtendsAndLogsA0xFFByte)
{
    PushCharQueue(0xFF);
    PushCharQueue(0x82);
    EXPECT_EQ(-1, PeekCharQueue(0));
    EXPECT_EQ(-1, PeekCharQueue(1));
    EXPECT_EQ((int)(signed char)0x82, PeekCharQueue(1));
    EXPECT_NE(std::string::npos, Log.Read().find("文字バッファエラー\r\n"));
}

TEST_F(CharQueueTest, ClearEmptiesWithoutAWindow)
{
    for (int i = 0; i < 10; i++) PushCharQueue('q');
    EXPECT_EQ(0, ClearCharQueue());
    EXPECT_EQ(0, PeekCharQueue(1));
    EXPECT_EQ(0, PushCharQueue('z'));
    EXPECT_EQ('z', PeekCharQueue(1));
}

TEST(EditCodes, OnlyTheFiveCodes)
{
    for (int c = 0; c < 256; c++) {
        int expected = c == 0x10 || (c >= 0x1C && c <= 0x1F);
        EXPECT_EQ(expected, IsEditCode(c)) << c;
    }
}

TEST(CharCounts, TwoByteCharactersCountOnce)
{
    const struct {
        const char *Text;
        int N, Bytes, Chars;
    } cases[] = {
        {"ab", 5, 2, 2},           {"\x8E\x9A", 10, 2, 1},   {"\x8E\x9A" "a", 1, 2, 1},
        {"a\x8E\x9A" "b", 2, 3, 2}, {"a\x8E\x9A" "b", 3, 4, 2}, {"", 3, 0, 0},
        {"abc", 0, 0, 0},          {"a\x8E", 2, 2, 2},  // a lead byte at the end stops at the zero
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.Bytes, CharCountToByteCount(c.Text, c.N)) << c.Text << " " << c.N;
        EXPECT_EQ(c.Chars, ByteCountToCharCount(c.Text, c.N)) << c.Text << " " << c.N;
    }
}
}  // namespace
