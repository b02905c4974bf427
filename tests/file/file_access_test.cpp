// The file-operation table, its public calls, ReadLine and ReadChar.
#include "file/file_access.h"
#include "file/plain_file.h"
#include "support/file_scratch.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Exercises the installed file-operation table through the public calls, and the line, character
// and element reads built on it. The table, the archive switch and the stream tables are shared by
// the whole process, so the fixture puts the default table in place before a test and restores it
// with the switch afterwards. Scratch files go through Make, which records their names for
// removal. Later tests install tables with counting functions, to show that both the public calls
// and FileStreamOps reach whatever table is installed at the time of the call.
class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null table selects the default one, so a test does not depend on what ran before it.
        InstallFileAccessTableUnlocked(nullptr);
        FillStreamOpsTables();
    }
    void TearDown() override
    {
        // The switch outlives a test, and one test ends with it at 0. Without this line later
        // tests would start with the plain set as their default table.
        SetArchiveUseUnlocked(1);
        InstallFileAccessTableUnlocked(nullptr);
        for (auto &n : made) RemoveScratchFile(n);
    }
    std::string Make(const std::string &bytes, const char *tag = "f")
    {
        // The tag lets a test tell its files apart; the name is recorded only after the write, and
        // TearDown removes what is recorded.
        std::string name = ScratchName(tag, "txt");
        WriteScratchFile(name, bytes);
        made.push_back(name);
        return name;
    }
    std::vector<std::string> made;
};

// Reads lines until -1; a line is reported as its text, the end as "<end>". At most 40 calls, so
// a ReadLine that stops making progress fails instead of hanging.
std::vector<std::string> ReadAllLines(FileAccessHandle h, int bufferSize)
{
    std::vector<std::string> lines;
    // The '#' filler is not zero, so a terminator that was not written shows up on the first line.
    // Sizes of zero or less still get 8 real bytes, because the call must be given a valid pointer
    // while it refuses the size.
    std::vector<char> buffer(bufferSize > 0 ? bufferSize + 8 : 8, '#');
    for (int call = 0; call < 40; call++) {
        int n = FileAccessReadLine(buffer.data(), bufferSize, h);
        // A negative count ends the loop; 0 does not, since an empty line is a valid result with
        // nothing in it.
        if (n < 0) {
            lines.push_back("<end>");
            return lines;
        }
        // The returned length excludes the terminator, so the zero must stand at index n.
        EXPECT_EQ(buffer[n], 0) << "line not terminated";
        lines.push_back(std::string(buffer.data(), n));
    }
    lines.push_back("<no progress>");
    return lines;
}

struct ReadLineCase {
    const char *what;
    std::string content;
    int bufferSize;
    std::vector<std::string> expected;
};

TEST_F(FileAccessTest, ReadLineTable)
{
    const std::string lead("\x82", 1), pair("\x82\xA0", 2);
    // One byte of the buffer is kept for the terminator. With size 4, the content ab, 82 A0, cd is
    // first read as a, b, 82; the cut lead byte is left for the next call, which gives 82 A0 c,
    // then d. With size 2 only the lead byte fits, and it is returned alone, because holding it
    // back would never make progress. With size 5, abc and CR fill the buffer, yet the LF after
    // them must be consumed too.
    const ReadLineCase cases[] = {
        {"CR LF ends lines", "ab\r\ncd", 100, {"ab", "cd", "<end>"}},
        {"buffer size 4 takes three bytes", "ABCDEF", 4, {"ABC", "DEF", "<end>"}},
        {"a pair cut by the read starts the next line", "ab" + pair + "cd", 4,
         {"ab", pair + "c", "d", "<end>"}},
        {"lone lead byte at the end of the file", "ab" + lead, 100, {"ab", lead, "<end>"}},
        {"file of one lone lead byte", lead, 100, {lead, "<end>"}},
        {"buffer of size 2 over a pair", pair + "x", 2, {lead, "\xA0", "x", "<end>"}},
        {"buffer size 1 fails", "abc", 1, {"<end>"}},
        {"buffer size 0 fails", "abc", 0, {"<end>"}},
        {"negative buffer size fails", "abc", -5, {"<end>"}},
        {"lone LF and lone CR are text", "a\nb\rc", 100, {"a\nb\rc", "<end>"}},
        {"zero byte ends the line and skips the rest of the read", std::string("ab\0cd\r\nef", 9),
         100, {"ab", "<end>"}},
        {"CR LF cut by a full buffer is still a line end", "abc\r\nd", 5, {"abc", "d", "<end>"}},
        {"empty lines", "\r\n\r\nx", 100, {"", "", "x", "<end>"}},
        {"CR at the very end", "ab\r", 100, {"ab\r", "<end>"}},
        {"empty file", "", 100, {"<end>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = Make(c.content);
        FileAccessHandle h = FileAccessOpen(name.c_str());
        ASSERT_NE(h, 0u);
        // The whole sequence is compared, including the end marker, so an extra or missing line
        // fails as well as a wrong one.
        EXPECT_EQ(ReadAllLines(h, c.bufferSize), c.expected);
        FileAccessClose(h);
    }
}

TEST_F(FileAccessTest, ReadLineLeavesThePositionAfterTheLine)
{
    std::string name = Make("ABCDEF");
    FileAccessHandle h = FileAccessOpen(name.c_str());
    char buf[4];
    EXPECT_EQ(FileAccessReadLine(buf, 4, h), 3);
    // The position must be 3, the bytes handed out, however far the call read ahead to find a line
    // end.
    EXPECT_EQ(FileAccessTell(h), 3);
    FileAccessClose(h);
}

TEST_F(FileAccessTest, ReadCharGivesBytesThenMinusOne)
{
    // The explicit length 3 keeps the zero byte, which would otherwise end the string after one
    // byte.
    std::string name = Make(std::string("\xFF\x00\x41", 3));
    FileAccessHandle h = FileAccessOpen(name.c_str());
    ASSERT_NE(h, 0u);
    // Bytes come back unsigned: 0xFF is 255 and so stays distinct from the end value -1.
    EXPECT_EQ(FileAccessReadChar(h), 255);
    EXPECT_EQ(FileAccessReadChar(h), 0);
    EXPECT_EQ(FileAccessReadChar(h), 0x41);
    // The first read past the end finds nothing: -1, not the last byte again.
    EXPECT_EQ(FileAccessReadChar(h), -1);
    EXPECT_EQ(FileAccessReadChar(h), -1);
    FileAccessClose(h);
}

TEST_F(FileAccessTest, SizeAtEndAndWholeElementReads)
{
    std::string name = Make(std::string(150, 'z'));
    EXPECT_EQ(FileAccessSize(name.c_str()), 150);
    EXPECT_EQ(FileAccessSize("no_such_file_here.bin"), -1);
    EXPECT_EQ(FileAccessOpen("no_such_file_here.bin"), 0u);

    FileAccessHandle h = FileAccessOpen(name.c_str());
    char buf[100];
    // The size is one element of 100 bytes, so the result is 1 element and not 100 bytes.
    EXPECT_EQ(FileAccessRead(buf, 100, h), 1);
    EXPECT_EQ(FileAccessAtEnd(h), 0);
    EXPECT_EQ(FileAccessTell(h), 100);
    // 50 bytes left: a plain file delivers no partial element.
    EXPECT_EQ(FileAccessRead(buf, 100, h), 0);
    EXPECT_EQ(FileAccessTell(h), 100);
    // Origin 2 counts from the end, so offset 0 lands on 150. The failed read left the position at
    // 100, where the end is not reached.
    EXPECT_EQ(FileAccessSeek(h, 0, 2), 0);
    EXPECT_EQ(FileAccessAtEnd(h), 1);
    EXPECT_EQ(FileAccessTell(h), 150);
    EXPECT_EQ(FileAccessClose(h), 0);
}

// A program's table: counts the calls and forwards to the plain set.
int OwnOpens;
// Counts the open, then returns a real plain handle, so the other slots copied from the default
// table can work with it.
FileAccessHandle OwnOpen(const char *name, int readAhead)
{
    OwnOpens++;
    return OpenPlainFile(name, readAhead);
}
int OwnIsIdle(FileAccessHandle) { return 1; }

TEST_F(FileAccessTest, OwnTablesAndTheArchiveUseSwitch)
{
    EXPECT_EQ(IsDefaultFileAccessTable(), 1);
    // Starting from a copy keeps all slots filled, and lets the test change one slot at a time.
    FileAccessTable own = InstalledFileAccessTable;
    own.IsIdle = OwnIsIdle;
    InstallFileAccessTable(&own);
    EXPECT_EQ(IsDefaultFileAccessTable(), 1) << "the idle-check slot is not compared";

    own.Open = OwnOpen;
    InstallFileAccessTable(&own);
    EXPECT_EQ(IsDefaultFileAccessTable(), 0);
    std::string name = Make("abc");
    // Reset right before the open, so the count covers this one call.
    OwnOpens = 0;
    FileAccessHandle h = FileAccessOpen(name.c_str());
    EXPECT_EQ(OwnOpens, 1);
    FileAccessClose(h);

    // A program's table stays in place when the switch changes.
    SetArchiveUse(0);
    EXPECT_EQ(InstalledFileAccessTable.Open, OwnOpen);
    SetArchiveUse(1);
    EXPECT_EQ(InstalledFileAccessTable.Open, OwnOpen);

    // The switch is back at 1 here, so the next SetArchiveUse(0) acts on a default table and must
    // replace its slots with the plain ones. Both sets count as default.
    InstallFileAccessTable(nullptr);
    EXPECT_EQ(IsDefaultFileAccessTable(), 1);
    SetArchiveUse(0);
    EXPECT_EQ(InstalledFileAccessTable.Open, OpenPlainFile);
    EXPECT_EQ(IsDefaultFileAccessTable(), 1);
}

// A table of the program's own that counts its calls and answers reads with 'z'.
int CountedCalls;
// 77 belongs to no real file, so the reads below can succeed only if they reach this table's
// slots.
FileAccessHandle CountedOpen(const char *, int) { CountedCalls++; return 77; }
int CountedClose(FileAccessHandle) { CountedCalls++; return 0; }
int CountedTell(FileAccessHandle) { CountedCalls++; return 5; }
int CountedSeek(FileAccessHandle, int, int) { CountedCalls++; return 0; }
int CountedRead(void *buffer, int size, int count, FileAccessHandle)
{
    CountedCalls++;
    // The cast comes before the multiplication, so the product is formed in size_t and not in int.
    memset(buffer, 'z', (size_t)size * count);
    return count;
}
int CountedEof(FileAccessHandle) { CountedCalls++; return 0; }
int CountedIsIdle(FileAccessHandle) { CountedCalls++; return 1; }
// The directory slots do not count their calls; they are here because a table needs all nine slots
// filled.
int CountedSetDir(const char *) { return 0; }
int CountedGetDir(char *buffer) { buffer[0] = 0; return 0; }

TEST_F(FileAccessTest, FileStreamOpsFollowTheInstalledTable)
{
    // With the default table the stream reads the file.
    std::string name = Make("0123456789");
    StreamSource src;
    src.Ops = FileStreamOps;
    src.Handle = FileAccessOpenUnlocked(name.c_str(), 0, 1);
    ASSERT_NE(src.Handle, 0u);
    char buf[4];
    EXPECT_EQ(src.Ops.Read(buf, 2, 2, src.Handle), 2);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Two bytes before the end of ten is position 8. The next read asks for one element of 4 with
    // 2 bytes left, so it delivers 0 elements and the end is reported.
    EXPECT_EQ(src.Ops.Seek(src.Handle, -2, 2), 0);
    EXPECT_EQ(src.Ops.Tell(src.Handle), 8);
    EXPECT_EQ(src.Ops.IsIdle(src.Handle), 1);
    EXPECT_EQ(src.Ops.Read(buf, 4, 1, src.Handle), 0);
    EXPECT_NE(src.Ops.Eof(src.Handle), 0);
    EXPECT_EQ(src.Ops.Close(src.Handle), 0);

    // With a table of the program's own installed, the same stream table reaches its slots.
    FileAccessTable own = {CountedOpen, CountedClose, CountedTell, CountedSeek, CountedRead,
                           CountedEof, CountedIsIdle, CountedSetDir, CountedGetDir};
    ASSERT_EQ(InstallFileAccessTableUnlocked(&own), 0);
    CountedCalls = 0;
    // FillStreamOpsTables is not called again after the install, so the stream functions must look
    // up the installed table on each call instead of keeping its old slots.
    src.Ops = FileStreamOps;
    src.Handle = FileAccessOpenUnlocked(name.c_str(), 0, 1);
    EXPECT_EQ(src.Handle, 77u);
    EXPECT_EQ(src.Ops.Read(buf, 1, 4, src.Handle), 4);
    EXPECT_EQ(std::string(buf, 4), "zzzz");
    EXPECT_EQ(src.Ops.Tell(src.Handle), 5);
    EXPECT_EQ(src.Ops.Seek(src.Handle, 1, 0), 0);
    EXPECT_EQ(src.Ops.Eof(src.Handle), 0);
    EXPECT_EQ(src.Ops.IsIdle(src.Handle), 1);
    EXPECT_EQ(src.Ops.Close(src.Handle), 0);
    // Seven is one each of open, read, tell, seek, end check, idle check and close.
    EXPECT_EQ(CountedCalls, 7) << "every slot went through the installed table";
    InstallFileAccessTableUnlocked(nullptr);
}

// Every slot is called unchecked, so a table missing any one of the nine is refused and the
// installed table stays.
TEST_F(FileAccessTest, TablesWithAnEmptySlotAreRefused)
{
    const FileAccessTable full = {CountedOpen, CountedClose, CountedTell, CountedSeek, CountedRead,
                                  CountedEof, CountedIsIdle, CountedSetDir, CountedGetDir};
    // A snapshot for the byte comparison below, which shows that a refused table changed no slot
    // at all.
    const FileAccessTable before = InstalledFileAccessTable;
    for (int slot = 0; slot < 9; slot++) {
        FileAccessTable own = full;
        // Clears the slot by its byte offset, which relies on the table being nine pointers in a
        // row.
        memset((char *)&own + slot * sizeof(void *), 0, sizeof(void *));
        EXPECT_EQ(-1, InstallFileAccessTable(&own)) << "slot " << slot;
        EXPECT_EQ(0, memcmp(&before, &InstalledFileAccessTable, sizeof(before))) << "slot " << slot;
    }
    FileAccessTable none = {};
    EXPECT_EQ(-1, InstallFileAccessTable(&none));
    EXPECT_EQ(1, IsDefaultFileAccessTable());
    // The complete table is accepted, which ties the refusals above to the empty slot and not to
    // these functions.
    EXPECT_EQ(0, InstallFileAccessTable(&full));
    EXPECT_EQ(CountedOpen, InstalledFileAccessTable.Open);
}

TEST_F(FileAccessTest, StartupDirectoryIsRememberedAndRestored)
{
    char here[FULL_PATH_SIZE];
    FileAccessGetDir(here);
    RememberStartupDirectoryUnlocked();
    EXPECT_STREQ(GetStartupDirectory(), here);
    CreateDirectoryA("startup_dir_probe", nullptr);
    FileAccessSetDir("startup_dir_probe");  // the archive-aware set always answers 0
    char moved[FULL_PATH_SIZE];
    FileAccessGetDir(moved);
    // The set call's result proves nothing, so the move itself is checked; without it the restore
    // below would pass even if it did nothing.
    ASSERT_STRNE(moved, here);
    EXPECT_EQ(RestoreStartupDirectoryUnlocked(), 0);
    char after[FULL_PATH_SIZE];
    FileAccessGetDir(after);
    EXPECT_STREQ(after, here);
    // Must follow the restore: the name is relative to the first directory, and Windows does not
    // remove a directory that is current.
    RemoveDirectoryA("startup_dir_probe");
}

}  // namespace
