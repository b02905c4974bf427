/*
 * Checks the tracking allocator through its block headers, its running totals and the lines it
 * logs. Blocks sit in one process-wide list, newest first, and each header carries a mirror of its
 * fields that has to be renewed whenever a link or a field changes properly. Since the list and
 * the totals are shared, tests compare with values taken at their start and free what they
 * allocate; the leak report test even needs the list empty. Log lines are read back through
 * LogCapture, with stamps off.
 */
#include <gtest/gtest.h>
#include "core/log.h"
#include "core/memory.h"
#include "log_capture.h"
#include <stdint.h>
#include <string.h>
#include <string>

namespace {
// Compares the field half of a header with its copy. A neighbour whose link was changed without
// renewing its mirror fails here, just as a stray write would.
bool MirrorMatches(const TrackedBlockHeader *h)
{
    return memcmp(h, h->Mirror, TRACKED_HEADER_FIELD_BYTES) == 0;
}

// The block line the allocator writes, as it reaches the file (stamps off).
std::string BlockLine(unsigned size, const char *file, unsigned line, unsigned id, const char *chars,
                      const char *hex)
{
    // The kb figure is the size divided by 1024 with three decimals, so 100 bytes read 0.098kb.
    // The line ends in CR LF because the log converts the line feed on its way to the file.
    char text[512];
    snprintf(text, sizeof(text), "\tsize:%u(%.3fkb)  file:%s  line:%u  ID:%u  data:<%s> [%s]\r\n", size,
             size / 1024.0, file, line, id, chars, hex);
    return text;
}

// The trace settings are global. Resetting them in a destructor also covers a test that an ASSERT
// leaves early. A trace size of 0 does not mean off: blocks of size 0 are still traced.
struct TraceSettingsGuard {
    ~TraceSettingsGuard()
    {
        SetTrackedTraceSize(0);
        SetTrackedTraceAll(0);
        SetTrackedTotalsPrint(0);
        SetTrackedAutoCheck(0);
    }
};
}

TEST(TrackedMemory, HeaderLayout)
{
#if defined(__i386__)
    EXPECT_EQ(sizeof(TrackedBlockHeader), 64u);
#endif
    // Together with the next check this proves that the header is two equal halves without
    // padding, which comparing them byte by byte depends on.
    EXPECT_EQ(offsetof(TrackedBlockHeader, Mirror), TRACKED_HEADER_FIELD_BYTES);
    EXPECT_EQ(sizeof(TrackedBlockHeader), 2 * TRACKED_HEADER_FIELD_BYTES);
    void *p = TrackedAlloc(5, "", 0);
    ASSERT_NE(p, nullptr);
    // The step is 8 bytes with 32-bit pointers and 16 with 64-bit ones.
    EXPECT_EQ((uintptr_t)p % (2 * sizeof(void *)), 0u) << "data keeps the heap's alignment";
    TrackedFree(p);
}

TEST(TrackedMemory, AllocFreeKeepTheListTotalsAndMirrors)
{
    // Other blocks may be alive already, so the checks below use differences from these values.
    int size0 = QueryTrackedTotalSize(), count0 = QueryTrackedBlockCount();
    char *a = (char *)TrackedAlloc(10, "abcdefghijklmnopqrst.cpp", 77);  // 24 characters
    char *b = (char *)TrackedAlloc(20, "fourteen_chars", -1);
    char *c = (char *)TrackedAlloc(30, NULL, 5);
    ASSERT_TRUE(a && b && c);
    TrackedBlockHeader *ha = TrackedHeaderOf(a), *hb = TrackedHeaderOf(b), *hc = TrackedHeaderOf(c);
    EXPECT_EQ(QueryTrackedTotalSize(), size0 + 60);
    EXPECT_EQ(QueryTrackedBlockCount(), count0 + 3);

    // The name field keeps the last 15 characters, the end of a path being the telling part: 24
    // characters lose their first nine, while a name of 14 stays whole. A null name becomes an
    // empty one.
    EXPECT_STREQ(ha->FileName, "jklmnopqrst.cpp");
    EXPECT_STREQ(hb->FileName, "fourteen_chars");
    EXPECT_STREQ(hc->FileName, "");
    EXPECT_EQ(ha->Line, 77);
    // The line number is kept in 16 bits, so -1 reads back as 65535.
    EXPECT_EQ(hb->Line, 65535);
    EXPECT_EQ(ha->Size, 10u);
    // The cast lets the comparison hold when the counter wraps: 65535 + 1 becomes 0, as in the
    // header.
    EXPECT_EQ((uint16_t)(ha->AllocNumber + 1), hb->AllocNumber);
    EXPECT_EQ((uint16_t)(hb->AllocNumber + 1), hc->AllocNumber);

    // Newest first.
    TrackedBlockHeader *older = ha->Next;
    EXPECT_EQ(GetTrackedListHead(), hc);
    EXPECT_EQ(hc->Next, hb);
    EXPECT_EQ(hb->Next, ha);
    EXPECT_EQ(hc->Previous, nullptr);
    EXPECT_EQ(hb->Previous, hc);
    EXPECT_EQ(ha->Previous, hb);
    // This reads through older, so the test needs a header behind a in the list. Adding a changes
    // that header's back link, hence its mirror is checked too.
    for (TrackedBlockHeader *h : {ha, hb, hc, older}) EXPECT_TRUE(MirrorMatches(h));

    // Releasing the middle and then the oldest block relinks and re-mirrors the neighbours.
    EXPECT_NE(TrackedFree(b), 0);
    EXPECT_EQ(hc->Next, ha);
    EXPECT_EQ(ha->Previous, hc);
    EXPECT_NE(TrackedFree(a), 0);
    EXPECT_EQ(hc->Next, older);
    EXPECT_EQ(older->Previous, hc);
    EXPECT_TRUE(MirrorMatches(hc));
    EXPECT_TRUE(MirrorMatches(older));
    EXPECT_EQ(CheckTrackedBlocks(), 0);
    // Of the 60 bytes added, 20 went with b and 10 with a.
    EXPECT_EQ(QueryTrackedTotalSize(), size0 + 30);

    // The newest block leaves: the head goes back to what it was.
    TrackedFree(c);
    EXPECT_EQ(GetTrackedListHead(), older);
    EXPECT_EQ(older->Previous, nullptr);
    EXPECT_TRUE(MirrorMatches(older));
    EXPECT_EQ(QueryTrackedTotalSize(), size0);
    EXPECT_EQ(QueryTrackedBlockCount(), count0);

    int size1 = QueryTrackedTotalSize();
    // Freeing null is allowed and changes nothing; its result of 0 sets it apart from the non-zero
    // result of a real release.
    EXPECT_EQ(TrackedFree(NULL), 0);
    EXPECT_EQ(QueryTrackedTotalSize(), size1);
}

TEST(TrackedMemory, ReallocMovesRelinksAndZeroesTheGrowth)
{
    int size0 = QueryTrackedTotalSize(), count0 = QueryTrackedBlockCount();
    // Reallocating null acts as a plain allocation.
    char *fresh = (char *)TrackedRealloc(NULL, 100, "", 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(QueryTrackedTotalSize(), size0 + 100);
    EXPECT_EQ(QueryTrackedBlockCount(), count0 + 1);

    // The list now runs newer, older, fresh. Growing the middle block means that the links on both
    // sides must follow it to its new address.
    char *older = (char *)TrackedAlloc(8, "", 0);
    char *newer = (char *)TrackedAlloc(8, "", 0);
    memcpy(older, "12345678", 8);
    // Saved now, because older must not be read once the reallocation has succeeded.
    uint16_t id = TrackedHeaderOf(older)->AllocNumber;
    // Grow far enough that the heap has to move the block.
    char *grown = (char *)TrackedRealloc(older, 100000, "re.cpp", 9);
    ASSERT_NE(grown, nullptr);
    TrackedBlockHeader *h = TrackedHeaderOf(grown);
    EXPECT_EQ(memcmp(grown, "12345678", 8), 0);
    bool zero = true;
    for (int i = 8; i < 100000; i++) zero = zero && grown[i] == 0;
    EXPECT_TRUE(zero) << "bytes added by growing are zero";
    // A reallocation counts as a new allocation: it takes a new number, file name and line but
    // keeps its place in the list, as the link checks below show.
    EXPECT_NE(h->AllocNumber, id);
    EXPECT_STREQ(h->FileName, "re.cpp");
    EXPECT_EQ(h->Line, 9);
    EXPECT_EQ(h->Size, 100000u);
    EXPECT_EQ(QueryTrackedBlockCount(), count0 + 3);
    EXPECT_EQ(QueryTrackedTotalSize(), size0 + 100 + 100000 + 8);
    EXPECT_EQ(TrackedHeaderOf(newer)->Next, h);
    EXPECT_EQ(h->Previous, TrackedHeaderOf(newer));
    EXPECT_EQ(h->Next, TrackedHeaderOf(fresh));
    EXPECT_EQ(TrackedHeaderOf(fresh)->Previous, h);
    EXPECT_EQ(CheckTrackedBlocks(), 0);

    // Reallocating the head moves the head with it.
    char *head = (char *)TrackedRealloc(newer, 200000, "", 0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(GetTrackedListHead(), TrackedHeaderOf(head));
    EXPECT_EQ(h->Previous, TrackedHeaderOf(head));
    EXPECT_EQ(CheckTrackedBlocks(), 0);

    // Shrinking keeps the front.
    grown = (char *)TrackedRealloc(grown, 4, "", 0);
    EXPECT_EQ(memcmp(grown, "1234", 4), 0);
    // The three live blocks are fresh with 100 bytes, grown with 4 and head with 200,000. From
    // here on h may point to a header that has moved, so it is not used again.
    EXPECT_EQ(QueryTrackedTotalSize(), size0 + 100 + 4 + 200000);

    TrackedFree(grown);
    TrackedFree(head);
    TrackedFree(fresh);
    EXPECT_EQ(QueryTrackedTotalSize(), size0);
    EXPECT_EQ(QueryTrackedBlockCount(), count0);
    EXPECT_EQ(CheckTrackedBlocks(), 0);
}

TEST(TrackedMemory, CallocZeroes)
{
    unsigned char *p = (unsigned char *)TrackedCalloc(300, "", 0);
    ASSERT_NE(p, nullptr);
    int nonzero = 0;
    for (int i = 0; i < 300; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0);
    TrackedFree(p);
}

// With a 64-byte header, SIZE_MAX - 10 plus the header would wrap round to 53 bytes in 32 bits,
// and the heap would grant a block far too small for its caller.
TEST(TrackedMemory, HugeSizesAreRefusedWithTheLeakReport)
{
    LogCapture log;
    int size0 = QueryTrackedTotalSize(), count0 = QueryTrackedBlockCount();
    // size + header would wrap to a tiny request without the check.
    EXPECT_EQ(TrackedAlloc(SIZE_MAX - 10, "", 0), nullptr);
    EXPECT_EQ(TrackedCalloc(SIZE_MAX, "", 0), nullptr);  // must not zero through a null pointer
    EXPECT_EQ(TrackedAlloc((size_t)0x80000000u, "", 0), nullptr);  // beyond the 32-bit size field
    EXPECT_EQ(QueryTrackedTotalSize(), size0);
    EXPECT_EQ(QueryTrackedBlockCount(), count0);
    // A refusal writes the list of live blocks to the log, the same report that DumpTrackedBlocks
    // gives.
    EXPECT_NE(log.Read().find("Alloc memory dump"), std::string::npos);

    // A refused reallocation leaves the old block valid and tracked.
    char *p = (char *)TrackedAlloc(4, "", 0);
    memcpy(p, "keep", 4);
    EXPECT_EQ(TrackedRealloc(p, SIZE_MAX - 3, "", 0), nullptr);
    EXPECT_EQ(memcmp(p, "keep", 4), 0);
    EXPECT_EQ(QueryTrackedTotalSize(), size0 + 4);
    EXPECT_EQ(CheckTrackedBlocks(), 0);
    TrackedFree(p);
    EXPECT_EQ(QueryTrackedTotalSize(), size0);
}

// The number has 16 bits. After the first block, 65,535 more take numbers in the loop, so the last
// one is 65,536 steps on and gets the first number again.
TEST(TrackedMemory, AllocationNumberWrapsAfter65536)
{
    void *p = TrackedAlloc(1, "", 0);
    uint16_t first = TrackedHeaderOf(p)->AllocNumber;
    TrackedFree(p);
    for (int i = 1; i < 65536; i++) TrackedFree(TrackedAlloc(1, "", 0));
    p = TrackedAlloc(1, "", 0);
    EXPECT_EQ(TrackedHeaderOf(p)->AllocNumber, first);
    TrackedFree(p);
}

TEST(TrackedMemory, DamagedHeaderIsReportedOnce)
{
    LogCapture log;
    char *a = (char *)TrackedAlloc(3, "a.cpp", 1);
    char *b = (char *)TrackedAlloc(3, "b.cpp", 2);
    // One printable byte, one control byte and one above 0x7F: the character part shows the last
    // two as dots, the hex part shows all three.
    memcpy(b, "\x41\x0A\xC8", 3);
    TrackedBlockHeader *hb = TrackedHeaderOf(b);
    uint16_t id = hb->AllocNumber;
    EXPECT_EQ(CheckTrackedBlocks(), 0);
    EXPECT_EQ(log.Read(), "");

    hb->Line = 7;  // one stray write into the header
    EXPECT_EQ(CheckTrackedBlocks(), -1);
    // "以下のメモリ確保情報が破損しました" in code page 932, then b's block line.
    const std::string message = "\x88\xc8\x89\xba\x82\xcc\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x8f\xee\x95\xf1"
                                "\x82\xaa\x94\x6a\x91\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
    // The report prints the field as it stands now, 7, and not the mirrored 2.
    EXPECT_EQ(log.Read(), message + BlockLine(3, "b.cpp", 7, id, "A..", "41 0a c8"));

    // Writing the old value back makes the halves agree again, so the check has not overwritten
    // the mirror with the damaged value.
    hb->Line = 2;
    EXPECT_EQ(CheckTrackedBlocks(), 0);

    // With the automatic check on, the next change finds a damaged block further down the list.
    log.Restart();
    TraceSettingsGuard guard;
    TrackedBlockHeader *ha = TrackedHeaderOf(a);
    // The block really has 3 bytes; the size is changed without its mirror. Block a lies behind b,
    // so the walk has to go past an intact header to find it.
    ha->Size = 2;
    SetTrackedAutoCheck(1);
    void *c = TrackedAlloc(1, "", 0);
    EXPECT_EQ(log.Read().rfind(message + "\tsize:2(", 0), 0u) << log.Read();
    SetTrackedAutoCheck(0);
    // Put back before the blocks are freed, so that header and mirror agree again.
    ha->Size = 3;
    EXPECT_EQ(CheckTrackedBlocks(), 0);
    TrackedFree(c);
    TrackedFree(b);
    TrackedFree(a);
}

TEST(TrackedMemory, TraceLines)
{
    LogCapture log;
    TraceSettingsGuard guard;
    // Size 0 is traced by default (the trace size starts at 0).
    EXPECT_EQ(SetTrackedTraceSize(0), 0);
    void *z = TrackedAlloc(0, "", 0);
    uint16_t zid = TrackedHeaderOf(z)->AllocNumber;
    void *other = TrackedAlloc(5, "", 0);
    // Read before the two frees, since freeing the block of size 0 would add a line of its own.
    // The 5-byte block leaves no line, as its size differs from the trace size.
    EXPECT_EQ(log.Read(), "mem alloc  " + BlockLine(0, "", 0, zid, "", ""));
    TrackedFree(other);
    TrackedFree(z);

    log.Restart();
    // Allocated while the trace size is still 0, so these two leave no "mem alloc" line; the log
    // begins with the reallocation.
    char *hundred = (char *)TrackedCalloc(100, "t.cpp", 3);
    void *ninety = TrackedAlloc(90, "", 0);
    EXPECT_EQ(SetTrackedTraceSize(100), 0);
    memcpy(hundred, "Hi!", 3);
    hundred = (char *)TrackedRealloc(hundred, 100, "t.cpp", 4);
    uint16_t rid = TrackedHeaderOf(hundred)->AllocNumber;
    TrackedFree(hundred);
    TrackedFree(ninety);
    // A block line shows at most 16 bytes of data: the three of "Hi!" and 13 zeros from the
    // calloc.
    const char *zeros13 = "00 00 00 00 00 00 00 00 00 00 00 00 00";
    EXPECT_EQ(log.Read(),
              std::string() +
                  "mem realloc  " + BlockLine(100, "t.cpp", 4, rid, "Hi!.............",
                                              (std::string("48 69 21 ") + zeros13).c_str()) +
                  "mem free  " + BlockLine(100, "t.cpp", 4, rid, "Hi!.............",
                                           (std::string("48 69 21 ") + zeros13).c_str()));

    // Negative traces every size; so does the trace-all flag, but only at exactly 1.
    log.Restart();
    // The setters give back the previous value, here the 100 set above.
    EXPECT_EQ(SetTrackedTraceSize(-1), 100);
    TrackedFree(TrackedAlloc(7, "", 0));
    SetTrackedTraceSize(0);
    EXPECT_EQ(SetTrackedTraceAll(2), 0);
    TrackedFree(TrackedAlloc(7, "", 0));
    // The 2 was stored, as the returned value shows, but did not switch tracing on.
    EXPECT_EQ(SetTrackedTraceAll(1), 2);
    TrackedFree(TrackedAlloc(7, "", 0));
    std::string text = log.Read();
    size_t allocs = 0;
    for (size_t at = text.find("mem alloc  "); at != std::string::npos; at = text.find("mem alloc  ", at + 1)) allocs++;
    // Of the three 7-byte allocations, the one under -1 and the one under flag 1 are traced.
    EXPECT_EQ(allocs, 2u) << text;
}

TEST(TrackedMemory, TotalsLine)
{
    LogCapture log;
    TraceSettingsGuard guard;
    // No block here has this size, so block lines cannot mix with the totals lines.
    SetTrackedTraceSize(12345);
    int size0 = QueryTrackedTotalSize(), count0 = QueryTrackedBlockCount();
    EXPECT_EQ(SetTrackedTotalsPrint(1), 0);
    void *p = TrackedAlloc(2048, "", 0);
    TrackedFree(p);
    char expected[256];
    // One line for each change of the list: first with the block counted in, then with it gone.
    snprintf(expected, sizeof(expected),
             "\tTotal size:%d(%.3fkb)  Alloc num:%d\r\n\tTotal size:%d(%.3fkb)  Alloc num:%d\r\n", size0 + 2048,
             (size0 + 2048) / 1024.0, count0 + 1, size0, size0 / 1024.0, count0);
    EXPECT_EQ(log.Read(), expected);
}

TEST(TrackedMemory, LeakReport)
{
    ASSERT_EQ(QueryTrackedBlockCount(), 0) << "the report test needs an empty list";
    LogCapture log;
    DumpTrackedBlocks();
    EXPECT_EQ(log.Read(), "\r\nAlloc memory dump\tTotal size:0(0.000kb)  Alloc num:0\r\n\r\n");

    log.Restart();
    char *first = (char *)TrackedAlloc(20, "game.cpp", 12);
    char *second = (char *)TrackedAlloc(2, "", 0);
    memcpy(first, "0123456789ABCDEFGHIJ", 20);
    memcpy(second, "\x00\xff", 2);
    uint16_t id1 = TrackedHeaderOf(first)->AllocNumber, id2 = TrackedHeaderOf(second)->AllocNumber;
    DumpTrackedBlocks();
    // Newest first, so the 2-byte block leads, on the same line as the title. The 20-byte block
    // shows just its first 16 bytes, while the total counts all 22: 22 / 1024 gives 0.021.
    EXPECT_EQ(log.Read(), "\r\nAlloc memory dump" + BlockLine(2, "", 0, id2, "..", "00 ff") +
                              BlockLine(20, "game.cpp", 12, id1, "0123456789ABCDEF",
                                        "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46") +
                              "\tTotal size:22(0.021kb)  Alloc num:2\r\n\r\n");
    TrackedFree(first);
    TrackedFree(second);
}
