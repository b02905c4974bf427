// Memory streams.
#include "file/memory_stream.h"
#include "core/memory.h"
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

namespace {

// Reads, seeks and closes streams over a caller's memory block, both directly and through
// MemoryStreamOps. Table-driven reads run several steps on one stream, so position and end flag
// carry over from step to step. The other tests cover clamped seeks, refused blocks, and closes of
// records that are not open streams, where the count of tracked blocks shows whether anything was
// freed.
struct MemoryReadStep {
    int size, count;
    int result;
    // Expected position after the read, which is also where the next step's data starts in the
    // block.
    int tell;
    int eof;
    int copied;  // bytes expected in the buffer
};

struct MemoryReadCase {
    const char *what;
    int blockSize;
    std::vector<MemoryReadStep> steps;
};

TEST(MemoryStream, ReadTable)
{
    unsigned char block[16];
    // Each byte differs, so data copied from a wrong offset is noticed.
    for (int i = 0; i < 16; i++) block[i] = (unsigned char)(0x30 + i);
    // Of 10 bytes, 3 elements of 4 give 2 whole ones. The 2 bytes left then come as one partial
    // element that counts as 1, and only a further read finding nothing sets the end flag. The
    // product 3 x 0x55555556 is 0x100000002, which would wrap to 2 in 32 bits, yet three elements
    // must arrive. Likewise 0x10000 x 0x10000 would wrap to 0, yet the last byte must still be
    // delivered.
    const MemoryReadCase cases[] = {
        {"whole elements, then the partial last one, then the end", 10,
         {{4, 3, 2, 8, 0, 8}, {4, 1, 1, 10, 0, 2}, {4, 1, 0, 10, 1, 0}}},
        {"empty block", 0, {{1, 1, 0, 0, 1, 0}}},
        {"no elements asked", 10, {{4, 0, 0, 0, 0, 0}, {4, -3, 0, 0, 0, 0}}},
        {"element size 0 gives the count asked", 10, {{0, 7, 7, 0, 0, 0}}},
        {"size x count beyond 32 bits", 10,
         {{3, 0x55555556, 3, 9, 0, 9}, {0x10000, 0x10000, 1, 10, 0, 1}}},
        {"huge count of bytes", 10, {{1, INT_MAX, 10, 10, 0, 10}}},
        {"negative element size", 10, {{-2, 3, 0, 0, 0, 0}}},
        {"single bytes", 10,
         {{1, 1, 1, 1, 0, 1}, {1, 1, 1, 2, 0, 1}, {1, 1, 1, 3, 0, 1}, {1, 1, 1, 4, 0, 1},
          {1, 1, 1, 5, 0, 1}, {1, 1, 1, 6, 0, 1}, {1, 1, 1, 7, 0, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStreamRecord *s = OpenMemoryStreamUnlocked(block, c.blockSize);
        ASSERT_NE(s, nullptr);
        StreamHandle h = (StreamHandle)s;
        int at = 0;
        for (const auto &step : c.steps) {
            unsigned char buf[32];
            // 0xEE does not occur in the block, so the byte after the expected data shows any
            // excess copy.
            memset(buf, 0xEE, sizeof(buf));
            EXPECT_EQ(MemoryStreamRead(buf, step.size, step.count, h), step.result);
            EXPECT_EQ(MemoryStreamTell(h), step.tell);
            EXPECT_EQ(MemoryStreamEof(h), step.eof);
            EXPECT_EQ(memcmp(buf, block + at, step.copied), 0);
            EXPECT_EQ(buf[step.copied], 0xEE) << "copied past the data";
            // Uses the expected position and not the reported one, so a wrong Tell cannot shift
            // the later comparisons.
            at = step.tell;
        }
        EXPECT_EQ(CloseMemoryStreamUnlocked(s), 0);
    }
}

TEST(MemoryStream, SeeksClampIntoTheBlockAndClearTheEndFlag)
{
    unsigned char block[10] = {0};
    MemoryStreamRecord *s = OpenMemoryStream(block, 10);
    StreamHandle h = (StreamHandle)s;
    unsigned char buf[16];
    MemoryStreamRead(buf, 1, 10, h);
    // The first read takes all ten bytes without setting the flag; this one finds nothing and sets
    // it.
    MemoryStreamRead(buf, 1, 1, h);
    EXPECT_EQ(MemoryStreamEof(h), 1);
    EXPECT_EQ(MemoryStreamSeek(h, -5, 0), 0);
    EXPECT_EQ(MemoryStreamTell(h), 0);
    EXPECT_EQ(MemoryStreamEof(h), 0);
    // Origin 2 counts from the end: 10 + 100 is cut back to 10.
    EXPECT_EQ(MemoryStreamSeek(h, 100, 2), 0);
    EXPECT_EQ(MemoryStreamTell(h), 10);
    EXPECT_EQ(MemoryStreamSeek(h, -3, 1), 0);
    EXPECT_EQ(MemoryStreamTell(h), 7);
    // From 7 the sum with INT_MAX does not fit in 32 bits. Wrapped, it would be negative and clamp
    // to 0 instead of 10.
    EXPECT_EQ(MemoryStreamSeek(h, INT_MAX, 1), 0);
    EXPECT_EQ(MemoryStreamTell(h), 10);
    EXPECT_EQ(MemoryStreamSeek(h, INT_MIN, 1), 0);
    EXPECT_EQ(MemoryStreamTell(h), 0);
    EXPECT_EQ(MemoryStreamSeek(h, 4, 9), 0) << "an unknown origin counts from the start";
    EXPECT_EQ(MemoryStreamTell(h), 4);
    EXPECT_EQ(MemoryStreamIsIdle(h), 1);
    EXPECT_EQ(CloseMemoryStream(s), 0);
}

TEST(MemoryStream, UnusableBlocksAreRefusedAndTheBlockIsLeftAlone)
{
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(OpenMemoryStreamUnlocked(block, -1), nullptr);
    EXPECT_EQ(OpenMemoryStreamUnlocked(nullptr, 5), nullptr);
    // Null is accepted only with size 0, which gives a working stream that is at its end from the
    // start.
    MemoryStreamRecord *empty = OpenMemoryStreamUnlocked(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    unsigned char buf[4];
    EXPECT_EQ(MemoryStreamRead(buf, 1, 4, (StreamHandle)empty), 0);
    CloseMemoryStreamUnlocked(empty);

    // Through the stream table, as loaders read.
    FillStreamOpsTables();
    // The operations are copied by value, so the tables must be filled before this copy is made.
    StreamSource src;
    src.Ops = MemoryStreamOps;
    src.Handle = (StreamHandle)OpenMemoryStreamUnlocked(block, 8);
    EXPECT_EQ(src.Ops.Read(buf, 2, 2, src.Handle), 2);
    EXPECT_EQ(src.Ops.Tell(src.Handle), 4);
    EXPECT_EQ(src.Ops.Close(src.Handle), 0);
    const unsigned char same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Closing ends the stream only; the block still belongs to the caller and keeps its contents.
    EXPECT_EQ(memcmp(block, same, 8), 0);
}

TEST(MemoryStream, ARecordThatIsNotOpenIsRefusedAndNothingIsFreed)
{
    unsigned char block[4] = {0};
    MemoryStreamRecord *s = OpenMemoryStream(block, 4);
    ASSERT_NE(s, nullptr);
    // Taken after the open, so the count already includes the stream's own record.
    int blocks = QueryTrackedBlockCount();
    // A record of the caller's own, with zeroed bytes where a tracked block has its header.
    alignas(16) unsigned char forged[TRACKED_HEADER_SIZE + sizeof(MemoryStreamRecord)] = {0};
    // Another tracked block, not a stream.
    void *other = TrackedAlloc(sizeof(MemoryStreamRecord) + 1, NULL, 0);
    // The pointer lies one header size into the array, so a look at the header in front of it
    // reads zeroed bytes that belong to this test.
    EXPECT_EQ(CloseMemoryStream((MemoryStreamRecord *)(forged + TRACKED_HEADER_SIZE)), -1);
    EXPECT_EQ(CloseMemoryStream((MemoryStreamRecord *)other), -1);
    // The one extra block is the other allocation; neither refused close changed the count.
    EXPECT_EQ(QueryTrackedBlockCount(), blocks + 1);
    EXPECT_EQ(CloseMemoryStream(s), 0);
    EXPECT_EQ(CloseMemoryStream(s), -1) << "closed twice";
    EXPECT_EQ(CloseMemoryStream(nullptr), 0);
    // The stream's record is gone and the other block is still there, so the count is back at its
    // first value; freeing that block takes it one lower.
    EXPECT_EQ(QueryTrackedBlockCount(), blocks);
    TrackedFree(other);
    EXPECT_EQ(QueryTrackedBlockCount(), blocks - 1);
}

}  // namespace
