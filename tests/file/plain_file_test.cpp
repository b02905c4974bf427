// Plain files: whole-element reads, seeks, handle checks, failed reads and read-ahead mode.
#include "file/plain_file.h"
#include "support/file_scratch.h"
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <windows.h>

namespace {

class PlainFileTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto &n : made) RemoveScratchFile(n);
    }
    std::string Make(const std::vector<unsigned char> &bytes, const char *tag = "p")
    {
        std::string name = ScratchName(tag);
        WriteScratchFile(name, bytes.data(), bytes.size());
        made.push_back(name);
        return name;
    }
    std::vector<std::string> made;
};

struct ElementCase {
    int size, count;
    int result;   // elements read
    int tell;     // position afterwards
    int eof;      // eof flag afterwards
};

TEST_F(PlainFileTest, ElementCountTable)
{
    std::vector<unsigned char> bytes = PatternBytes(10, 1);
    std::string name = Make(bytes);
    // Each row starts from position 0 of the 10-byte file.
    const ElementCase rows[] = {
        {4, 3, 2, 8, 0},
        {1, 10, 10, 10, 0},
        {10, 1, 1, 10, 0},
        {11, 1, 0, 0, -1},        // less than one whole element: nothing read
        {1, 0, 0, 0, -1},         // none asked
        {0, 5, 0, 0, 0},          // element size 0
        {4, -1, 0, 0, 0},         // negative count
        {-4, 2, 0, 0, 0},         // negative size
        {1, INT_MAX, 10, 10, 0},
        {3, 0x55555556, 3, 9, 0},  // 3 x 0x55555556 wraps to 2 in 32 bits
        {0x10000, 0x10000, 0, 0, -1},  // wraps to 0 in 32 bits
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "size " << r.size << " count " << r.count);
        FileAccessHandle h = OpenPlainFile(name.c_str(), 0);
        ASSERT_NE(h, 0u);
        unsigned char buf[32];
        memset(buf, 0xEE, sizeof(buf));
        EXPECT_EQ(ReadPlainFile(buf, r.size, r.count, h), r.result);
        EXPECT_EQ(TellPlainFile(h), r.tell);
        EXPECT_EQ(PlainFileEof(h), r.eof);
        EXPECT_EQ(memcmp(buf, bytes.data(), r.tell), 0);
        EXPECT_EQ(buf[r.tell], 0xEE) << "written past the elements read";
        EXPECT_EQ(ClosePlainFile(h), 0);
    }
}

TEST_F(PlainFileTest, ReadsAfterTheLastWholeElementAndSeeks)
{
    std::string name = Make(PatternBytes(10, 2));
    FileAccessHandle h = OpenPlainFile(name.c_str(), 0);
    unsigned char buf[16];
    EXPECT_EQ(ReadPlainFile(buf, 4, 3, h), 2);
    EXPECT_EQ(ReadPlainFile(buf, 4, 1, h), 0);
    EXPECT_EQ(PlainFileEof(h), -1);
    EXPECT_EQ(TellPlainFile(h), 8);
    EXPECT_EQ(SeekPlainFile(h, 2, 1), 0);
    EXPECT_EQ(PlainFileEof(h), 0) << "a seek clears the eof flag";
    // Beyond the end: the seek succeeds, the read finds nothing.
    EXPECT_EQ(SeekPlainFile(h, 5, 2), 0);
    EXPECT_EQ(TellPlainFile(h), 15);
    EXPECT_EQ(ReadPlainFile(buf, 1, 1, h), 0);
    EXPECT_EQ(PlainFileEof(h), -1);
    // A negative target fails and leaves the position.
    EXPECT_EQ(SeekPlainFile(h, -1, 0), -1);
    EXPECT_EQ(TellPlainFile(h), 15);
    EXPECT_EQ(ClosePlainFile(h), 0);
    EXPECT_EQ(OpenPlainFile("no_such_plain_file.bin", 0), 0u);
}

TEST_F(PlainFileTest, HandlesFromOutsideAreChecked)
{
    std::string name = Make(PatternBytes(10, 3));
    FileAccessHandle h = OpenPlainFile(name.c_str(), 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ClosePlainFile(h), 0);
    EXPECT_EQ(ClosePlainFile(h), -1) << "a second close frees nothing";

    // The slot is taken again by a new open: the old handle still names nothing.
    FileAccessHandle again = OpenPlainFile(name.c_str(), 0);
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, h);
    EXPECT_EQ(TellPlainFile(h), -1);
    EXPECT_EQ(ClosePlainFile(h), -1);

    unsigned char buf[4];
    const FileAccessHandle foreign[] = {0, 1, 0xF0000000u, 0x10FFFFFFu, (FileAccessHandle)buf,
                                        again ^ 0x00001000u, again | 0x01000000u};
    for (FileAccessHandle f : foreign) {
        SCOPED_TRACE(testing::Message() << std::hex << f);
        EXPECT_EQ(ReadPlainFile(buf, 1, 1, f), 0);
        EXPECT_EQ(TellPlainFile(f), -1);
        EXPECT_EQ(SeekPlainFile(f, 0, 0), -1);
        EXPECT_EQ(ClosePlainFile(f), -1);
    }
    EXPECT_EQ(TellPlainFile(again), 0);
    EXPECT_EQ(ClosePlainFile(again), 0);
}

TEST_F(PlainFileTest, FailedSystemReadDoesNotMoveThePosition)
{
    std::vector<unsigned char> bytes = PatternBytes(100, 4);
    std::string name = Make(bytes);
    FileAccessHandle h = OpenPlainFile(name.c_str(), 0);
    // A destination the system cannot write: the read fails as a whole.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    void *page = VirtualAlloc(nullptr, si.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ReadPlainFile(page, 10, 2, h), 0);
    EXPECT_EQ(TellPlainFile(h), 0);
    VirtualFree(page, 0, MEM_RELEASE);
    // The next read starts where the file really is.
    unsigned char buf[20];
    EXPECT_EQ(ReadPlainFile(buf, 10, 2, h), 2);
    EXPECT_EQ(memcmp(buf, bytes.data(), 20), 0);
    EXPECT_EQ(TellPlainFile(h), 20);
    ClosePlainFile(h);
}

// Read-ahead mode must deliver exactly what direct reads deliver, whatever the seeks.
TEST_F(PlainFileTest, ReadAheadMatchesDirectReadsWithRandomSeeks)
{
    const size_t size = 300 * 1024 + 123;
    std::vector<unsigned char> bytes = PatternBytes(size, 5);
    // The read-ahead thread opens its file without sharing: use two copies.
    std::string directName = Make(bytes, "direct");
    std::string aheadName = Make(bytes, "ahead");
    FileAccessHandle d = OpenPlainFile(directName.c_str(), 0);
    FileAccessHandle a = OpenPlainFile(aheadName.c_str(), 1);
    ASSERT_NE(d, 0u);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(OpenPlainFile(aheadName.c_str(), 0), 0u) << "the thread holds its file unshared";

    std::vector<unsigned char> bd(70000), ba(70000);
    unsigned int x = 12345;
    auto next = [&x](unsigned int n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    for (int step = 0; step < 300; step++) {
        SCOPED_TRACE(step);
        unsigned int op = next(10);
        if (op < 3) {
            int origin = (int)next(3);
            int offset = (int)next((unsigned int)size + 2000);
            if (origin == 1) offset -= (int)size / 2;
            if (origin == 2) offset = -offset / 2;
            int rd = SeekPlainFile(d, offset, origin), ra = SeekPlainFile(a, offset, origin);
            ASSERT_EQ(rd, ra);
        } else {
            int elem = (int)next(8) + 1;
            int count = (int)next(op == 9 ? 65536 / elem : 3000 / elem);
            std::fill(bd.begin(), bd.end(), 0);
            std::fill(ba.begin(), ba.end(), 0);
            int rd = ReadPlainFile(bd.data(), elem, count, d);
            int ra = ReadPlainFile(ba.data(), elem, count, a);
            ASSERT_EQ(rd, ra);
            ASSERT_EQ(memcmp(bd.data(), ba.data(), bd.size()), 0);
        }
        ASSERT_EQ(TellPlainFile(d), TellPlainFile(a));
        ASSERT_EQ(PlainFileEof(d), PlainFileEof(a));
        // Now and then let the thread fill its buffer while the file is idle.
        if (step % 60 == 0) Sleep(150);
    }
    EXPECT_EQ(ClosePlainFile(d), 0);
    EXPECT_EQ(ClosePlainFile(a), 0);
    EXPECT_EQ(ClosePlainFile(a), -1);
}

TEST_F(PlainFileTest, ReadAheadBackToBackSeeksLandOnTheLastTarget)
{
    // A seek returns before the thread has served it; the next seek must wait for the thread
    // to be idle before it writes its own target, so the last one always wins.
    std::vector<unsigned char> bytes = PatternBytes(100000, 7);
    std::string name = Make(bytes);
    FileAccessHandle a = OpenPlainFile(name.c_str(), 1);
    ASSERT_NE(a, 0u);
    unsigned char got[16];
    for (int i = 0; i < 300; i++) {
        int first = (i * 7919) % 90000, second = (i * 104729 + 13) % 90000;
        ASSERT_EQ(SeekPlainFile(a, first, 0), 0);
        ASSERT_EQ(SeekPlainFile(a, second, 0), 0);
        ASSERT_EQ(SeekPlainFile(a, 3, 1), 0);
        ASSERT_EQ(ReadPlainFile(got, 1, 16, a), 16) << i;
        ASSERT_EQ(memcmp(got, bytes.data() + second + 3, 16), 0) << i;
    }
    EXPECT_EQ(ClosePlainFile(a), 0);
}

TEST_F(PlainFileTest, ReadAheadSequentialReadAndIdle)
{
    std::vector<unsigned char> bytes = PatternBytes(200000, 6);
    std::string name = Make(bytes);
    FileAccessHandle a = OpenPlainFile(name.c_str(), 1);
    ASSERT_NE(a, 0u);
    // The thread reads ahead while the file is idle, then goes idle itself; the bound only stops a
    // thread that never does.
    DWORD start = GetTickCount();
    while (PlainFileIsIdle(a) != 1 && GetTickCount() - start < 60000) Sleep(5);
    EXPECT_EQ(PlainFileIsIdle(a), 1);
    std::vector<unsigned char> out(bytes.size());
    size_t done = 0;
    while (done < out.size()) {
        int n = ReadPlainFile(out.data() + done, 1, 7777, a);
        ASSERT_GT(n, 0);
        done += (size_t)n;
    }
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(ReadPlainFile(out.data(), 1, 1, a), 0);
    EXPECT_EQ(PlainFileEof(a), -1);
    EXPECT_EQ(ClosePlainFile(a), 0);
    EXPECT_EQ(OpenPlainFile("no_such_read_ahead_file.bin", 1), 0u);
}

}  // namespace
