/*
 * Checks the handle table that turns record pointers into integer handles. A handle packs slot,
 * serial and kind, so a lookup can refuse one whose kind is foreign or whose slot has since been
 * reissued. The tests go through issue, check, release and reissue on a table of eight slots, then
 * look at the two places where that cycle changes course: the serial wrapping round and the
 * free-slot hint reaching the end.
 */
#include <gtest/gtest.h>

#include "graphics/engine_handle.h"

namespace {

struct SmallTable {
    // The table is set up over these two arrays, so their length must match the 8 passed to
    // InitEngineHandleTable.
    void *records[8];
    unsigned short serials[8];
    EngineHandleTable table;
    // Stand as records: the tests use the addresses of these ints and never their values.
    int dummy[8];
    SmallTable(int kind) { InitEngineHandleTable(&table, kind, 8, records, serials); }
};

TEST(EngineHandle, LayoutAndFirstHandlesOfEachKind) {
    EXPECT_EQ(0x08000000, MakeEngineHandle(0, 0, HandleKindGraph));
    EXPECT_EQ(0x08010001, MakeEngineHandle(1, 1, HandleKindGraph));
    EXPECT_EQ(0x10000000, MakeEngineHandle(0, 0, HandleKindSound));
    EXPECT_EQ(0x58000000, MakeEngineHandle(0, 0, HandleKindMusic));
    // 2047 is the largest serial that fits between the slot in the low 16 bits and the kind, which
    // starts at bit 27.
    int h = MakeEngineHandle(0x1234, 2047, HandleKindTextEntry);
    EXPECT_EQ(0x1234, EngineHandleSlot(h));
    EXPECT_EQ(2047, EngineHandleSerial(h));
    EXPECT_EQ((int)HandleKindTextEntry, EngineHandleKind(h));
    EXPECT_GT(h, 0);
}

TEST(EngineHandle, IssueCheckAndRefuse) {
    SmallTable t(HandleKindGraph);
    int a = IssueEngineHandle(&t.table, &t.dummy[0], nullptr);
    int b = IssueEngineHandle(&t.table, &t.dummy[1], nullptr);
    EXPECT_EQ(0x08000000, a);
    EXPECT_EQ(0x08010001, b);
    EXPECT_EQ(&t.dummy[1], FindEngineHandleRecord(&t.table, b));
    // Foreign kind, negative, out of range and unused slots are refused.
    EXPECT_EQ(-1, CheckEngineHandle(&t.table, 0x10000000));
    EXPECT_EQ(-1, CheckEngineHandle(&t.table, -1));
    EXPECT_EQ(-1, CheckEngineHandle(&t.table, MakeEngineHandle(9, 0, HandleKindGraph)));
    EXPECT_EQ(-1, CheckEngineHandle(&t.table, MakeEngineHandle(5, 0, HandleKindGraph)));
    // A released handle stays refused after its slot is reused.
    EXPECT_EQ(&t.dummy[1], ReleaseEngineHandle(&t.table, b));
    EXPECT_EQ(nullptr, ReleaseEngineHandle(&t.table, b));
    // Slot 1 comes back with serial 2 in place of 1, which is how b and c differ.
    int c = IssueEngineHandle(&t.table, &t.dummy[2], nullptr);
    EXPECT_EQ(1, EngineHandleSlot(c));
    EXPECT_EQ(-1, CheckEngineHandle(&t.table, b));
    EXPECT_EQ(1, CheckEngineHandle(&t.table, c));
}

TEST(EngineHandle, SerialWrapsAfter2048Issues) {
    SmallTable t(HandleKindSound);
    int first = IssueEngineHandle(&t.table, &t.dummy[0], nullptr);
    ReleaseEngineHandle(&t.table, first);
    int again = -1;
    // The first issue took serial 0, so issue i takes i modulo 2048; the last one gets 0 again and
    // equals the first handle.
    for (int i = 1; i <= 2048; ++i) {
        again = IssueEngineHandle(&t.table, &t.dummy[0], nullptr);
        if (i < 2048) {
            EXPECT_EQ(-1, CheckEngineHandle(&t.table, first)) << i;
            ReleaseEngineHandle(&t.table, again);
        }
    }
    EXPECT_EQ(first, again);
    EXPECT_EQ(0, CheckEngineHandle(&t.table, first));
}

TEST(EngineHandle, HintFollowsTheHighestSlotAndFallsBackToSearch) {
    SmallTable t(HandleKindMask);
    int h[8];
    for (int i = 0; i < 8; ++i) h[i] = IssueEngineHandle(&t.table, &t.dummy[i], nullptr);
    EXPECT_EQ(-1, IssueEngineHandle(&t.table, &t.dummy[0], nullptr));  // full
    EXPECT_EQ(8, t.table.NextHint);                                     // search mode
    ReleaseEngineHandle(&t.table, h[2]);
    EXPECT_EQ(2, EngineHandleSlot(IssueEngineHandle(&t.table, &t.dummy[2], nullptr)));
    ReleaseEngineHandle(&t.table, h[6]);
    ReleaseEngineHandle(&t.table, h[5]);
    ReleaseEngineHandle(&t.table, h[7]);  // highest slot: hint drops below the free run
    EXPECT_EQ(5, t.table.NextHint);
    // h[2] is stale, as slot 2 was reissued above. Releasing slot 4 last moves the hint down past
    // free slot 3 to just above slot 2.
    for (int i = 0; i < 5; ++i)
        if (i != 2) ReleaseEngineHandle(&t.table, h[i]);
    EXPECT_EQ(1, t.table.UsedCount);
    EXPECT_EQ(3, t.table.NextHint);
}

}  // namespace
