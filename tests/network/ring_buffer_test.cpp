/*
 * Drives the ring buffer through wrapping, growth, refused reads and a failed growth, checking
 * both the bytes that come back and the ring's own positions and capacity. Each test starts from a
 * zeroed ring, fills it with AppendRingBuffer and reads mostly through Take, which turns a refusal
 * into a string that a comparison can show.
 */
#include <gtest/gtest.h>
#include "core/log_capture.h"
#include "network/network.h"
#include <string>
#include <vector>

namespace {
// Reads exactly n bytes, or gives "<refused>" when the read fails; a nonzero peek leaves them in
// the ring.
std::string Take(RingBuffer *ring, int n, int peek = 0)
{
    std::string out((size_t)n, '\0');
    if (ReadRingBuffer(ring, n, &out[0], peek) != 0) return "<refused>";
    return out;
}
}

TEST(RingBuffer, AppendsWrapAndReadBackInOrder)
{
    RingBuffer ring = {};
    ASSERT_EQ(0, AppendRingBuffer(&ring, "0123456789", 10));
    int capacity = ring.capacity;
    ASSERT_GE(capacity, 10);
    // Move the positions near the end of the block so the next append wraps.
    std::string filler((size_t)(capacity - 14), 'x');
    ASSERT_EQ(0, AppendRingBuffer(&ring, filler.data(), (int)filler.size()));
    EXPECT_EQ("0123456789", Take(&ring, 10));
    EXPECT_EQ(filler, Take(&ring, (int)filler.size()));
    // With C for the capacity, both positions now stand at C - 4, so four bytes go at the end and
    // six at the start.
    ASSERT_EQ(0, AppendRingBuffer(&ring, "abcdefghij", 10));
    EXPECT_EQ(capacity, ring.capacity) << "fitting bytes must not grow the ring";
    EXPECT_LT(ring.writePos, ring.readPos) << "the append should have wrapped";
    EXPECT_EQ("abcdefghij", Take(&ring, 10, 1)) << "peek";
    EXPECT_EQ(10, ring.count);
    EXPECT_EQ("abcdefghij", Take(&ring, 10));
    EXPECT_EQ(0, ring.count);
    FreeRingBuffer(&ring);
}

TEST(RingBuffer, GrowingWhileWrappedKeepsOrderAndStartsAtZero)
{
    RingBuffer ring = {};
    ASSERT_EQ(0, AppendRingBuffer(&ring, "ab", 2));
    // Fills the block to its last byte; taking two then frees exactly the room "CD" needs at the
    // front.
    std::string pad((size_t)ring.capacity - 2, 'p');
    ASSERT_EQ(0, AppendRingBuffer(&ring, pad.data(), (int)pad.size()));
    EXPECT_EQ("ab", Take(&ring, 2));
    ASSERT_EQ(0, AppendRingBuffer(&ring, "CD", 2));  // wraps to offset 0
    ASSERT_EQ(ring.count, ring.capacity) << "ring should be exactly full";
    // No room is left, so this append has to grow a wrapped ring, whose two parts must be joined
    // in order.
    std::string big(5000, 'q');
    ASSERT_EQ(0, AppendRingBuffer(&ring, big.data(), (int)big.size()));
    EXPECT_EQ(0, ring.readPos);
    EXPECT_EQ(pad + "CD" + big, Take(&ring, ring.count));
    FreeRingBuffer(&ring);
}

TEST(RingBuffer, ReadingMoreThanHeldIsRefusedAndChangesNothing)
{
    RingBuffer ring = {};
    EXPECT_EQ(-1, ReadRingBuffer(&ring, 1, nullptr, 0)) << "empty ring";
    ASSERT_EQ(0, AppendRingBuffer(&ring, "hello", 5));
    // Copies the struct alone, data pointer included, so only ring is freed.
    RingBuffer before = ring;
    EXPECT_EQ("<refused>", Take(&ring, 6));
    EXPECT_EQ(0, memcmp(&before, &ring, sizeof(ring)));
    EXPECT_EQ(-1, ReadRingBuffer(&ring, -1, nullptr, 0));
    EXPECT_EQ(-1, ReserveRingBuffer(&ring, -5));
    FreeRingBuffer(&ring);
    EXPECT_EQ(nullptr, ring.data);
    EXPECT_EQ(0, ring.capacity);
}

TEST(RingBuffer, ManySmallAppendsGrowGeometrically)
{
    RingBuffer ring = {};
    int growths = 0, last = 0;
    for (int i = 0; i < 1000000; i++) {
        ASSERT_EQ(0, AppendRingBuffer(&ring, "z", 1));
        // The first allocation counts too: starting from 2 bytes, 19 doublings reach 1048576,
        // which makes 20 changes.
        if (ring.capacity != last) growths++, last = ring.capacity;
    }
    EXPECT_EQ(1000000, ring.count);
    EXPECT_LE(growths, 20) << "each growth copies the whole ring; linear steps make it quadratic";
    FreeRingBuffer(&ring);
}

TEST(RingBuffer, ARingThatCannotGrowIsEmptiedAndLogged)
{
    LogCapture log;
    RingBuffer ring = {};
    ASSERT_EQ(0, AppendRingBuffer(&ring, "abc", 3));
    // Held plus needed passes the 32-bit size: the growth fails instead of wrapping to a small
    // block, and the ring's bytes are lost.
    EXPECT_EQ(-1, ReserveRingBuffer(&ring, 0x7FFFFFFF));
    EXPECT_EQ(nullptr, ring.data);
    EXPECT_EQ(0, ring.count);
    EXPECT_NE(std::string::npos, log.Read().find("リングバッファの再確保に失敗しました"));
}
