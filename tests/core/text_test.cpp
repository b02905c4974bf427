#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>
#include "core/text.h"
#include "core/api_lock.h"
#include <string.h>
#include <string>

TEST(TextSearch, FindCharStepsOverTwoByteCharacters)
{
    // 0x95 0x5C is one character whose trail byte equals a backslash.
    const char text[] = "\x95\x5C\\x";
    EXPECT_EQ(FindFirstChar(text, '\\'), text + 2);
    const char t2[] = "a\\b\x95\x5C" "c";
    EXPECT_EQ(FindLastChar(t2, '\\'), t2 + 1);
    EXPECT_EQ(FindFirstChar("abc", 'z'), nullptr);
    // A lead byte at the very end must not make the search run past the terminator.
    const char t3[] = "ab\x95";
    EXPECT_EQ(FindFirstChar(t3, 0x95), nullptr);
}

TEST(TextSearch, SubStringIsByteExact)
{
    const char *t = "hello world";
    EXPECT_EQ(FindSubString(t, "world"), t + 6);
    EXPECT_EQ(FindSubString(t, ""), t);
    EXPECT_EQ(FindSubString("", ""), nullptr);
    EXPECT_EQ(FindSubString(t, "worlds"), nullptr);
    const char sj[] = "\x95\x5C";  // byte search finds the trail byte
    EXPECT_EQ(FindSubString(sj, "\\"), sj + 1);
}

TEST(TextCompare, DiffersTable)
{
    EXPECT_EQ(StringsDiffer("abc", "abc"), 0);
    EXPECT_EQ(StringsDiffer("ab", "abc"), 1);
    EXPECT_EQ(StringsDiffer("abc", "ab"), 1);
    EXPECT_EQ(PrefixDiffers("abc", "abd", 2), 0);
    EXPECT_EQ(PrefixDiffers("abc", "abd", 3), 1);
    EXPECT_EQ(PrefixDiffers("x", "y", 0), 0);
    EXPECT_EQ(PrefixDiffers("x", "y", -4), 0);
}

TEST(TextCase, UpperCaseLeavesTrailBytesAlone)
{
    char t[] = "ab\x82\x61z";  // 0x82 0x61 is one character with trail byte 'a'
    UpperCaseString(t);
    EXPECT_STREQ(t, "AB\x82\x61Z");
}

TEST(TextCopy, BoundedCopiesNeverSplitACharacterOrOverrun)
{
    char buf[6];
    memset(buf, 'Q', sizeof(buf));
    EXPECT_EQ(CopyStringBounded(buf, 5, "abc"), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(CopyStringBounded(buf, 5, "abcdef"), -1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'Q');
    EXPECT_EQ(CopyStringBounded(buf, 5, "abc\x95\x5C"), -1);  // the two-byte character does not fit
    EXPECT_STREQ(buf, "abc");
    char b2[8] = "ab";
    EXPECT_EQ(AppendStringBounded(b2, sizeof(b2), "cdefgh"), -1);
    EXPECT_STREQ(b2, "abcdefg");
    char b3[16] = "x";
    CopyString(b3, "hello");
    AppendString(b3, " you");
    EXPECT_STREQ(b3, "hello you");
}

TEST(TextMemory, CopiesAndCompares)
{
    char a[8] = "abcdefg";
    CopyBytes(a + 1, a, 5);  // destination one after the source
    EXPECT_STREQ(a, "aabcdeg");
    char b[8] = "abcdefg";
    CopyBytes(b, b + 1, 5);
    EXPECT_STREQ(b, "bcdeffg");
    char c[4];
    EXPECT_EQ(MoveBytes(c, "xyz", 4), c);
    EXPECT_STREQ(c, "xyz");
    FillBytes(c, 'k', 3);
    EXPECT_STREQ(c, "kkk");
    EXPECT_EQ(BytesDiffer("abc", "abd", 2), 0);
    EXPECT_EQ(BytesDiffer("abc", "abd", 3), 1);
    EXPECT_EQ(BytesDiffer("a", "b", 0), 0);
}

TEST(TextNumbers, ParseIntTable)
{
    struct { const char *text; int value; } cases[] = {
        {"abc", -1}, {"", -1}, {"x-12y", -12}, {"-", 0}, {"007", 7}, {"  42 apples", 42},
        {"2147483647", 2147483647}, {"-2147483648", (int)0x80000000u}, {"4294967296", 0},
    };
    for (auto &c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << "text '" << c.text << "'";
}

TEST(TextNumbers, FormatIntTable)
{
    struct { int value, radix; const char *text; } cases[] = {
        {-255, 16, "-ff"}, {0, 10, "0"}, {123, 10, "123"}, {(int)0x80000000u, 10, "-2147483648"},
        {2147483647, 2, "1111111111111111111111111111111"}, {35, 36, "z"}, {-1, 10, "-1"},
    };
    char buf[40];
    for (auto &c : cases) EXPECT_STREQ(FormatInt(c.value, buf, c.radix), c.text) << c.value;
}

// Beyond the int range the nearest limit, and 0 for a value that is not a number: a plain cast is
// undefined there (on x86 it gave 0x80000000 for 1e30 as for -1e30).
TEST(TextNumbers, ConversionsBeyondTheRangeTakeTheNearestLimit)
{
    const double nan = NAN, inf = INFINITY;
    struct {
        double in;
        int out;          // DoubleToInt
        int outFloat;     // FloatToInt of the value as a float
        long long out64;  // DoubleToInt64
    } cases[] = {
        {1e30, 2147483647, 2147483647, 9223372036854775807LL},
        {-1e30, -2147483647 - 1, -2147483647 - 1, -9223372036854775807LL - 1},
        {2147483648.0, 2147483647, 2147483647, 2147483648LL},
        {-2147483649.0, -2147483647 - 1, -2147483647 - 1, -2147483649LL},
        // As a float 2,147,483,646.5 is 2^31.
        {2147483646.5, 2147483646, 2147483647, 2147483646LL},
        {inf, 2147483647, 2147483647, 9223372036854775807LL},
        {-inf, -2147483647 - 1, -2147483647 - 1, -9223372036854775807LL - 1},
        {nan, 0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DoubleToInt(c.in), c.out) << c.in;
        EXPECT_EQ(FloatToInt((float)c.in), c.outFloat) << c.in;
        EXPECT_EQ(DoubleToInt64(c.in), c.out64) << c.in;
    }
    int r[4];
    FloatRectToIntRect(1e30f, -1e30f, NAN, 5.5f, r);
    EXPECT_EQ(r[0], 2147483647); EXPECT_EQ(r[1], -2147483647 - 1); EXPECT_EQ(r[2], 0); EXPECT_EQ(r[3], 5);
}

TEST(TextNumbers, ConversionsTruncateTowardZero)
{
    EXPECT_EQ(DoubleToInt(-2.9), -2);
    EXPECT_EQ(FloatToInt(2.9f), 2);
    EXPECT_EQ(DoubleToInt64(-1e12 - 0.5), -1000000000000LL);
    int r[4];
    DoubleRectToIntRect(1.9, -1.9, 3.5, -0.1, r);
    EXPECT_EQ(r[0], 1); EXPECT_EQ(r[1], -1); EXPECT_EQ(r[2], 3); EXPECT_EQ(r[3], 0);
    EXPECT_EQ(AbsInt(-5), 5);
    EXPECT_FLOAT_EQ(AbsFloat(-1.5f), 1.5f);
    EXPECT_FLOAT_EQ(SqrtFloat(9.0f), 3.0f);
    float s, c;
    SinCosFloat(0.0f, &s, &c);
    EXPECT_FLOAT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(c, 1.0f);
    unsigned int v[2] = {0x80000001u, 0x1u};
    ShiftRight64(v, 1);
    EXPECT_EQ(v[0], 0xC0000000u); EXPECT_EQ(v[1], 0u);
    ShiftLeft64(v, 2);
    EXPECT_EQ(v[0], 0u); EXPECT_EQ(v[1], 3u);
}

TEST(TextFormat, FormattingNeverWritesPastTheBuffer)
{
    std::string big(3000, 'x');
    char buf[FORMAT_BUFFER_SIZE + 16];
    memset(buf, 'Q', sizeof(buf));
    EXPECT_EQ(FormatString(buf, "%s%d", big.c_str(), 12), 0);
    EXPECT_EQ(strlen(buf), (size_t)FORMAT_BUFFER_SIZE - 1);
    for (size_t i = FORMAT_BUFFER_SIZE; i < sizeof(buf); i++) ASSERT_EQ(buf[i], 'Q') << "byte " << i;
    FormatString(buf, "%d-%s", 7, "ok");
    EXPECT_STREQ(buf, "7-ok");
}

// A short text touches only its own bytes and its terminator: the log's time stamp and other short
// texts are formatted into small stack buffers, and a write at the far end of the formatting size
// lands in the callers' frames.
TEST(TextFormat, ShortTextsLeaveTheRestOfTheBufferAlone)
{
    char buf[FORMAT_BUFFER_SIZE];
    memset(buf, 'Q', sizeof(buf));
    EXPECT_EQ(FormatString(buf, "%d:", 42), 0);
    EXPECT_STREQ(buf, "42:");
    for (size_t i = 4; i < sizeof(buf); i++) ASSERT_EQ(buf[i], 'Q') << "byte " << i;
    // Exactly the largest text that fits: the formatter's own terminator ends it.
    std::string fits(FORMAT_BUFFER_SIZE - 1, 'y');
    memset(buf, 'Q', sizeof(buf));
    FormatString(buf, "%s", fits.c_str());
    EXPECT_EQ(strlen(buf), (size_t)FORMAT_BUFFER_SIZE - 1);
}

// A cut never leaves the lead byte of a two-byte character without its trail byte; a trail byte
// that looks like a lead byte (0x88 0x88) is told apart by walking from the start.
static int FormatCut(char *buf, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatStringV(buf, format, args);
    va_end(args);
    return n;
}

TEST(TextFormat, ACutTextEndsOnAWholeCharacter)
{
    struct {
        int Ascii;
        const char *Tail;
        int Kept;
    } cases[] = {
        {1022, "\x8A\xBF\x8E\x9A", 1022},  // the lead byte of the first character is cut off
        {1021, "\x8A\xBF\x8E\x9A", 1023},  // the first character fits whole
        {1020, "\x88\x88\x88\x88", 1022},  // a pair, then a lone lead byte
        {1021, "\x88\x88\x88\x88", 1023},
        {1022, "bb", 1023},
    };
    char buf[FORMAT_BUFFER_SIZE];
    for (auto &c : cases) {
        std::string text = std::string(c.Ascii, 'a') + c.Tail;
        EXPECT_EQ(c.Kept, FormatCut(buf, "%s", text.c_str())) << c.Ascii << " + " << c.Tail;
        EXPECT_EQ((size_t)c.Kept, strlen(buf)) << c.Ascii;
    }
    EXPECT_EQ(-1, FormatCut(buf, NULL)) << "no format";
    EXPECT_STREQ("", buf);
}

TEST(TextList, SentinelListLinksAndUnlinks)
{
    SentinelListNode head, tail, node;
    InitSentinelList(&head, &tail);
    EXPECT_EQ(head.Next, &tail);
    EXPECT_EQ(tail.Previous, &head);
    EXPECT_EQ(head.Value, -1);
    InsertSentinelListNode(&head, &node, 5, (void *)0x1234);
    EXPECT_EQ(head.Next, &node);
    EXPECT_EQ(node.Next, &tail);
    EXPECT_EQ(tail.Previous, &node);
    EXPECT_EQ(node.Value, 5);
    UnlinkSentinelListNode(&node);
    EXPECT_EQ(head.Next, &tail);
    EXPECT_EQ(tail.Previous, &head);
}

TEST(TextResource, MissingResourceFails)
{
    void *p = (void *)1;
    int size = 7;
    EXPECT_EQ(FindResourceData("NO_SUCH_RESOURCE", "RCDATA_X", &p, &size), -1);
    EXPECT_EQ(p, (void *)1);
    EXPECT_EQ(size, 7);
}
