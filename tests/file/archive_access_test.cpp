// Archive-aware file access: the search for archives along a path, the archive cache, handles and
// member streams.
#include "file/archive_access.h"
#include "file/plain_file.h"
#include "core/log.h"
#include "support/archive_writer.h"
#include "support/file_scratch.h"
#include "support/heap_account.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>

using archive_writer::Item;

namespace {

// The log hook takes a plain function pointer with no context argument, so the text gathers at
// namespace scope. CaptureLog only appends, so a test that reads this clears it first.
std::string CapturedLog;
void CaptureLog(const char *text) { CapturedLog += text; }

// Copies the characters without a terminating zero, so a member's size in the archive equals the
// string's length.
std::vector<unsigned char> Text(const std::string &s) { return {s.begin(), s.end()}; }

// The operating system's account of a file: whether a handle holds it open. An open that shares
// nothing fails with a sharing violation while any other handle does.
bool HeldOpen(const std::string &path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        // The probe shares nothing while it is open, so it has to close at once or it would itself
        // keep others from opening the file.
        CloseHandle(f);
        return false;
    }
    // Any other error, such as a missing file, counts as not held.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

Item File(const std::string &path, const std::string &text, bool pack = false)
{
    Item i;
    i.Path = path;
    i.Data = Text(text);
    i.Pack = pack;
    return i;
}

// Each test works in a scratch folder of its own on emptied archive state. `made` lists the
// created paths in order of creation and `open` the handles not yet closed, so TearDown can clean
// up after a test that stopped early at an ASSERT. The order there matters: handles first, then
// the archive cache, then the files on disk.
class ArchiveAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests expect exact handle values such as 0xF0000000 and look at cache slot 0, which
        // holds only if both tables start empty.
        ClearArchiveState();
        SetArchiveUseUnlocked(1);
        InstallFileAccessTableUnlocked(nullptr);
        FillStreamOpsTables();
        dir = ScratchName("aa", "d");
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    void TearDown() override
    {
        // Calls ArchiveAwareClose directly, because the fixture's Close erases from the list this
        // loop walks.
        for (FileAccessHandle h : open) ArchiveAwareClose(h);
        // EndArchives keeps an archive that still has open members, so it has to follow the
        // closing of the handles; otherwise the archive's file would still be held when it is to
        // be deleted.
        EndArchives();
        ClearArchiveState();
        SetLogDebugOutput(nullptr);
        SetLogUserWindowModeUnlocked(0);
        // Walks backwards so that a folder's files go before the folder: "tool" is recorded before
        // "tool\a.bmp", and RemoveDirectoryA takes only an empty folder.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            // The list does not say which paths are folders. DeleteFileA fails on a folder, and
            // the second call then removes it.
            if (!DeleteFileA(it->c_str())) RemoveDirectoryA(it->c_str());
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::string Path(const std::string &rest) { return dir + "\\" + rest; }
    void Archive(const std::string &rest, const std::vector<Item> &items,
                 archive_writer::Options o = archive_writer::Options())
    {
        std::vector<unsigned char> image = archive_writer::Build(items, o);
        WriteScratchFile(Path(rest), image.data(), image.size());
        made.push_back(Path(rest));
    }
    void Folder(const std::string &rest)
    {
        CreateDirectoryA(Path(rest).c_str(), nullptr);
        made.push_back(Path(rest));
    }
    void Plain(const std::string &rest, const std::string &text)
    {
        WriteScratchFile(Path(rest), text);
        made.push_back(Path(rest));
    }
    // Records only handles that opened, so a refused open leaves the list alone and open.back() is
    // the latest success.
    FileAccessHandle Open(const std::string &rest)
    {
        FileAccessHandle h = ArchiveAwareOpen(Path(rest).c_str(), 0);
        if (h) open.push_back(h);
        return h;
    }
    // Also forgets the handle. Table entries are reused, so a value left in the list could later
    // stand for another open file and be closed twice.
    void Close(FileAccessHandle h)
    {
        EXPECT_EQ(ArchiveAwareClose(h), 0);
        for (size_t i = 0; i < open.size(); i++)
            if (open[i] == h) open.erase(open.begin() + (long)i);
    }
    std::string ReadAll(FileAccessHandle h)
    {
        std::string out;
        // A buffer this small makes most texts take several reads, which checks that the position
        // carries over: the 16 bytes of "from the archive" come as 7, 7 and 2, and the next read
        // returns 0 and ends the loop. With an element size of 1 the result is a byte count for
        // members and plain files alike.
        char buf[7];
        int n;
        while ((n = ArchiveAwareRead(buf, 1, sizeof(buf), h)) > 0) out.append(buf, (size_t)n);
        return out;
    }
    std::string dir;
    std::vector<std::string> made;
    std::vector<FileAccessHandle> open;
};

TEST_F(ArchiveAccessTest, FoldersAreLookedUpInTheirArchives)
{
    // The same name exists in the archive and on disk with different text, so the text read tells
    // which one was opened. The requests use lower case against the archive's upper case.
    Archive("TOOL.KZA", {File("A.BMP", "from the archive"), File("SUB\\P.TXT", "packed text packed text", true)});
    Folder("tool");
    Plain("tool\\a.bmp", "from the disk");
    Plain("tool\\only_on_disk.bin", "disk");
    Folder("tools");
    Plain("tools\\b.bin", "tools folder");
    Plain("c.txt", "no archive");

    FileAccessHandle a = Open("tool\\a.bmp");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, 0xF0000000u) << "the first handle";
    EXPECT_EQ(ReadAll(a), "from the archive");
    // Forward slashes and a subfolder inside the archive lead to the member too.
    EXPECT_EQ(Open("tool/sub/p.txt") != 0, true);
    EXPECT_EQ(ReadAll(open.back()), "packed text packed text");
    // The archive stands for the whole folder: no plain file is tried.
    EXPECT_EQ(Open("tool\\only_on_disk.bin"), 0u);
    // A folder that only shares the beginning of the name does not take the shortcut.
    FileAccessHandle b = Open("tools\\b.bin");
    ASSERT_NE(b, 0u);
    char buf[64];
    EXPECT_EQ(ArchiveAwareRead(buf, 12, 1, b), 1) << "plain files count whole elements";
    EXPECT_EQ(std::string(buf, 12), "tools folder");
    // No archive on the path: the plain file by the caller's name.
    FileAccessHandle c = Open("c.txt");
    ASSERT_NE(c, 0u);
    EXPECT_EQ(ReadAll(c), "no archive");

    Close(a);
    // The packed member still holds entry 1, so getting entry 0 back shows that a freed entry is
    // preferred to a new one. The name is also spelt in another case than at the first open.
    FileAccessHandle again = Open("TOOL\\A.BMP");
    EXPECT_EQ(again, 0xF0000000u) << "the freed entry is taken again";
}

TEST_F(ArchiveAccessTest, TheArchiveHighestUpThePathWins)
{
    Folder("game");
    Archive("game.KZA", {File("TOOL\\A.BMP", "outer")});
    Archive("game\\tool.KZA", {File("A.BMP", "inner")});
    // Both archives can answer this path: game.KZA with its member TOOL\A.BMP, and game\tool.KZA
    // with its member A.BMP. The search starts at the top, so the outer one is found first.
    FileAccessHandle h = Open("game\\tool\\a.bmp");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ReadAll(h), "outer");
}

TEST_F(ArchiveAccessTest, MemberReadsSeeksAndEnd)
{
    std::string text = "0123456789abcdefghij0123456789abcdefghij0123456789";
    Archive("M.KZA", {File("S.TXT", text), File("P.TXT", text, true)});
    // The stored and the packed member hold the same 50 bytes and have to behave alike.
    for (const char *name : {"m\\s.txt", "m\\p.txt"}) {
        SCOPED_TRACE(name);
        FileAccessHandle h = Open(name);
        ASSERT_NE(h, 0u);
        char buf[64];
        EXPECT_EQ(ArchiveAwareRead(buf, 16, 1, h), 16) << "members count bytes";
        EXPECT_EQ(std::string(buf, 16), text.substr(0, 16));
        // Origin 2 counts from the end: 50 - 10 puts the position at 40.
        EXPECT_EQ(ArchiveAwareSeek(h, -10, 2), 0);
        // Asks for 4 x 5 = 20 bytes where 10 are left. The result is 10, the bytes, and not the 2
        // whole elements that fread would report.
        EXPECT_EQ(ArchiveAwareRead(buf, 4, 5, h), 10) << "the bytes left";
        EXPECT_EQ(std::string(buf, 10), text.substr(40));
        EXPECT_EQ(ArchiveAwareRead(buf, 1, 1, h), 0);
        EXPECT_EQ(ArchiveAwareEof(h), -1);
        EXPECT_EQ(ArchiveAwareRead(buf, 1, 1, h), 0) << "stays at the end until a seek";
        // A target before the start is clamped to 0 and still succeeds, and the seek clears the
        // end state.
        EXPECT_EQ(ArchiveAwareSeek(h, -1, 0), 0);
        EXPECT_EQ(ArchiveAwareTell(h), 0);
        EXPECT_EQ(ArchiveAwareEof(h), 0);
        // Origin 1 counts from the current position; 0 + 1000 is clamped to the size, 50.
        EXPECT_EQ(ArchiveAwareSeek(h, 1000, 1), 0);
        EXPECT_EQ(ArchiveAwareTell(h), (int)text.size());
        // Size arithmetic cannot wrap into a small count.
        EXPECT_EQ(ArchiveAwareSeek(h, 0, 0), 0);
        // 0x10000 x 0x10000 is 2^32, which is 0 in 32 bits. The read still has to give the 50
        // bytes there are, and they fit the 64-byte buffer.
        EXPECT_EQ(ArchiveAwareRead(buf, 0x10000, 0x10000, h), (int)text.size());
        EXPECT_EQ(ArchiveAwareSeek(h, 0, 0), 0);
        // A negative count reads nothing and leaves the position where it was.
        EXPECT_EQ(ArchiveAwareRead(buf, 4, -1, h), 0);
        EXPECT_EQ(ArchiveAwareTell(h), 0);
        EXPECT_EQ(ArchiveAwareIsIdle(h), 1);
    }

    // Through the table and the stream callbacks, as loaders read.
    FileAccessHandle h = FileAccessOpenUnlocked(Path("m\\p.txt").c_str(), 0, 1);
    ASSERT_NE(h, 0u);
    // This handle did not come from the fixture's Open, so it is listed by hand for TearDown to
    // close.
    open.push_back(h);
    StreamSource src;
    src.Ops = FileStreamOps;
    src.Handle = h;
    char buf[8];
    // 2 x 3 gives 6: the callback counts bytes for a member, as the direct read does.
    EXPECT_EQ(src.Ops.Read(buf, 2, 3, src.Handle), 6);
    EXPECT_EQ(FileAccessSize(Path("m\\s.txt").c_str()), (int)text.size());
    char line[8];
    // The text has no line break, so the buffer sets the limit: 7 characters, with one of the 8
    // bytes left for the terminator.
    EXPECT_EQ(FileAccessReadLine(line, sizeof(line), h), 7);
}

TEST_F(ArchiveAccessTest, HandlesFromOutsideAreChecked)
{
    Archive("H.KZA", {File("X", "x")});
    FileAccessHandle h = Open("h\\x");
    ASSERT_NE(h, 0u);
    FileAccessHandle plain = OpenPlainFile(Path("H.KZA").c_str(), 0);
    ASSERT_NE(plain, 0u);
    char buf[4];
    // A valid handle is 0xF0000000 plus the entry's index. Here h holds entry 0, so 0xF0000001
    // names an entry that is not open, and 0xF0000200 has index 512, one past the last of the 512
    // entries. The plain file's handle is real but belongs to another table.
    const FileAccessHandle foreign[] = {0, 0x12345678u, 0xF0000001u, 0xF0000200u, 0xFFFFFFFFu,
                                        0xE0000000u, plain};
    for (FileAccessHandle f : foreign) {
        SCOPED_TRACE(testing::Message() << std::hex << f);
        EXPECT_EQ(ArchiveAwareRead(buf, 1, 1, f), 0);
        EXPECT_EQ(ArchiveAwareTell(f), -1);
        EXPECT_EQ(ArchiveAwareSeek(f, 0, 0), -1);
        EXPECT_EQ(ArchiveAwareEof(f), -1);
        EXPECT_EQ(ArchiveAwareClose(f), -1);
    }
    // The archive-aware close has just refused this handle, so the plain file is still open and
    // needs its own close function.
    ClosePlainFile(plain);
    Close(h);
    EXPECT_EQ(ArchiveAwareClose(h), -1) << "a second close";
    EXPECT_EQ(GetOpenArchiveFileCount(), 0);
}

TEST_F(ArchiveAccessTest, At512OpenFilesTheNextOpenFailsAndLogs)
{
    Archive("N.KZA", {File("F", "f")});
    SetLogUserWindowModeUnlocked(1);
    CapturedLog.clear();
    SetLogDebugOutput(CaptureLog);
    for (int i = 0; i < 512; i++) ASSERT_NE(Open("n\\f"), 0u) << i;
    EXPECT_EQ(CapturedLog, "");
    EXPECT_EQ(Open("n\\f"), 0u);
    EXPECT_NE(CapturedLog.find("同時に開けるファイルの数が限界を超えました"), std::string::npos);
    // The table was empty and filled in order, so open[100] is entry 100; the next open has only
    // that one to take and returns 0xF0000064.
    Close(open[100]);
    FileAccessHandle h = Open("n\\f");
    EXPECT_EQ(h, 0xF0000000u | 100u);
}

// The cache's counts, each beside the operating system's account of the archive's file: held open
// while the archive is cached, let go when the cache closes it.
TEST_F(ArchiveAccessTest, TheArchiveCacheCountsReferences)
{
    Archive("R.KZA", {File("A", "a"), File("B", "b")});
    Archive("Q.KZA", {File("A", "qa")});
    EXPECT_FALSE(HeldOpen(Path("R.KZA"))) << "nothing holds the archive before it is used";
    FileAccessHandle a = Open("r\\a");
    FileAccessHandle b = Open("r\\b");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(GetOpenArchiveCount(), 1);
    EXPECT_TRUE(HeldOpen(Path("R.KZA")));
    // Both members share one cached archive, so the cache counts one archive with two references.
    EXPECT_EQ(GetArchiveSlotReferences(0), 2);
    Close(a);
    Close(b);
    EXPECT_EQ(GetArchiveSlotReferences(0), 0);
    EXPECT_EQ(GetOpenArchiveCount(), 1) << "stays cached";
    EXPECT_TRUE(HeldOpen(Path("R.KZA"))) << "stays cached";
    EXPECT_EQ(Open("r\\missing"), 0u);
    EXPECT_EQ(GetArchiveSlotReferences(0), 0) << "a failed member open gives its reference back";
    FileAccessHandle c = Open("r\\a");
    EXPECT_EQ(GetArchiveSlotReferences(0), 1);
    // A second archive, released before the cache is closed: it goes, the referenced one stays.
    FileAccessHandle q = Open("q\\a");
    ASSERT_NE(q, 0u);
    EXPECT_EQ(GetOpenArchiveCount(), 2);
    // Drops the last reference to Q.KZA while c still refers to R.KZA, so the next call meets one
    // archive of each kind.
    Close(q);
    EndArchives();
    EXPECT_EQ(GetOpenArchiveCount(), 1) << "a referenced archive stays open";
    EXPECT_TRUE(HeldOpen(Path("R.KZA"))) << "a referenced archive stays open";
    EXPECT_FALSE(HeldOpen(Path("Q.KZA"))) << "an archive no file of which is open is closed";
    Close(c);
    EndArchives();
    EXPECT_EQ(GetOpenArchiveCount(), 0);
    EXPECT_FALSE(HeldOpen(Path("R.KZA"))) << "the closed cache lets go of the archive's file";
    // The slot is empty by now, and releasing it is refused instead of taking its count below
    // zero.
    EXPECT_EQ(ReleaseArchiveSlot(0), -1);
}

TEST_F(ArchiveAccessTest, SuffixAndKeySettings)
{
    Archive("S.pak", {File("A", "pak")});
    Archive("K.KZA", {File("A", "keyed")}, {3, "secret", false});
    Folder("k");
    Plain("k\\a", "disk");

    // The suffix is still KZA, so S.pak is not looked at, and there is no file s\a on disk to fall
    // back on.
    EXPECT_EQ(Open("s\\a"), 0u);
    SetArchiveSuffixUnlocked("pak");
    FileAccessHandle h = Open("s\\a");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ReadAll(h), "pak");
    SetArchiveSuffixUnlocked(std::string(64, 'x').c_str());  // too long: back to KZA
    // No key: the archive is refused, counts as none, and the file on disk is read.
    h = Open("k\\a");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ReadAll(h), "disk");
    SetArchiveScrambleKeyUnlocked("secret");
    // The earlier refusal is not remembered: once the key is set, the same path finds the archive,
    // which again hides the file on disk.
    h = Open("k\\a");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ReadAll(h), "keyed");
    SetArchiveScrambleKeyUnlocked(nullptr);
}

TEST_F(ArchiveAccessTest, EmptyKeyCountsAsNone)
{
    Archive("E.KZA", {File("A", "plain key")});
    SetArchiveScrambleKeyUnlocked("");
    FileAccessHandle h = Open("e\\a");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ReadAll(h), "plain key");
}

TEST_F(ArchiveAccessTest, DamagedArchiveFilesCountAsNone)
{
    Folder("bad");
    Plain("bad\\a", "disk copy");
    // Written directly, because Archive would build a valid image; the path therefore has to be
    // added to the clean-up list by hand.
    WriteScratchFile(Path("BAD.KZA"), std::string("this is no archive at all, not even close"));
    made.push_back(Path("BAD.KZA"));
    FileAccessHandle h = Open("bad\\a");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ReadAll(h), "disk copy");
}

TEST_F(ArchiveAccessTest, RandomlyDamagedArchiveFilesNeverCrash)
{
    std::vector<Item> items = {File("A", "alpha alpha alpha alpha", true), File("D\\B", "bravo"),
                               File("D\\E\\C", std::string(3000, 'c'), true)};
    std::vector<unsigned char> pristine = archive_writer::Build(items);
    unsigned char key[ARCHIVE_KEY_SIZE];
    MakeArchiveKey(nullptr, key);
    // XOR undoes itself, so the same call with the same key and offset takes the scrambling off
    // here and puts it back after the damage. The damage can then be placed in the plain bytes.
    XorArchiveData(pristine.data(), pristine.size(), 0, key);
    // The fixed seed gives the same damage on each run, so a failing round can be repeated. It
    // must not be 0, because this generator would then return 0 for ever.
    unsigned int x = 77;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::string name = Path("Z.KZA");
    made.push_back(name);
    // The last name is a folder within the archive, not a member, so opening a folder as a file is
    // tried too.
    const char *members[] = {"z\\a", "z\\d\\b", "z\\d\\e\\c", "z\\d"};
    long long heapBlocks = HeapBlocksInUse();
    for (int round = 0; round < 400; round++) {
        std::vector<unsigned char> damaged = pristine;
        for (int c = 0; c < 3; c++) damaged[next() % damaged.size()] = (unsigned char)next();
        // Restores the two leading bytes after the random writes, so that a round is not refused
        // at the signature and the damage reaches the code behind it.
        damaged[0] = 'K';
        damaged[1] = 'Z';
        // The new length lies between 0 and one less than the full size, so an empty file can
        // occur as well.
        if (next() % 3 == 0) damaged.resize(next() % damaged.size());  // cut short
        XorArchiveData(damaged.data(), damaged.size(), 0, key);
        WriteScratchFile(name, damaged.data(), damaged.size());
        for (const char *m : members) {
            FileAccessHandle h = ArchiveAwareOpen(Path(m).c_str(), 0);
            if (!h) continue;
            char buf[512];
            // The bound keeps a damaged size from stretching the loop without end; 20 reads of 512
            // bytes are 10240, well over the 3000 of the largest member.
            for (int k = 0; k < 20 && ArchiveAwareRead(buf, 1, sizeof(buf), h) > 0; k++) {}
            ArchiveAwareSeek(h, 5, 0);
            ArchiveAwareRead(buf, 3, 7, h);
            ArchiveAwareClose(h);
        }
        // The file is rewritten next round: let the cache let go of it.
        EndArchives();
        ClearArchiveState();
    }
    EXPECT_EQ(GetOpenArchiveFileCount(), 0);
    // The operating system's account: no handle left on the archive, no block left in the heaps
    // (a record or a stream lost in a round in three adds more than 130).
    EXPECT_FALSE(HeldOpen(name));
    long long grew = HeapBlocksInUse() - heapBlocks;
    // A block lost in one round of three would add about 400 / 3 = 133, just over this limit.
    EXPECT_LT(grew, 130) << "the heaps hold " << grew << " more blocks in use after 400 rounds";
}

TEST_F(ArchiveAccessTest, LoadWholeFileAndOverLongNames)
{
    Archive("W.KZA", {File("A", "whole file"), File("P", "packed packed packed", true)});
    FileAccessHandle other = Open("w\\p");
    ASSERT_NE(other, 0u);
    char buf[32] = {0};
    EXPECT_EQ(LoadWholeFileThroughTable(Path("w\\a").c_str(), buf, sizeof(buf)), 10);
    EXPECT_STREQ(buf, "whole file");
    // With no buffer the call only reports the size, so a caller can ask first and allocate
    // afterwards.
    EXPECT_EQ(LoadWholeFileThroughTable(Path("w\\a").c_str(), nullptr, 0), 10);
    char small[4] = {'-', '-', '-', '-'};
    // A buffer too small for the file is left untouched, not partly filled, and the result is
    // still the full size. A caller has to compare the result with its buffer size before using
    // the contents.
    EXPECT_EQ(LoadWholeFileThroughTable(Path("w\\a").c_str(), small, 4), 10);
    EXPECT_EQ(small[0], '-');
    EXPECT_EQ(LoadWholeFileThroughTable(Path("w\\missing").c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(ArchiveAwareTell(other), 0) << "other open files are untouched";
    EXPECT_EQ(ReadAll(other), "packed packed packed");

    // A component of 400 characters is longer than MAX_PATH, 260, and the open has to fail instead
    // of overrunning a path buffer.
    std::string longName = dir + "\\" + std::string(400, 'n') + "\\a";
    EXPECT_EQ(ArchiveAwareOpen(longName.c_str(), 0), 0u);
    // W.KZA does hold a member A, so the doubled separator alone is what makes this open fail.
    EXPECT_EQ(ArchiveAwareOpen((dir + "\\w\\\\a").c_str(), 0), 0u) << "an empty component";
    EXPECT_EQ(ArchiveAwareOpen(nullptr, 0), 0u);
}

}  // namespace
