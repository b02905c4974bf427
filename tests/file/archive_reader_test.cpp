// The archive reader: open modes, lookups, folders, member loading and damaged archives.
#include "file/archive_reader.h"
#include "support/archive_writer.h"
#include "support/file_scratch.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>

using archive_writer::Item;

namespace {

// Builds one sample archive with the test writer and reads it back through the archive reader,
// from a file, from a file loaded into memory and from an image the caller owns. The sample items
// and the expected contents are two separate lists that must be changed together, and a shared
// routine loads every expected member through an open state. Later tests cover keys, folder
// walking and member sizes by patching the unscrambled bytes and scrambling them again before
// opening. The last one damages the archive at random with an inaccessible page right behind the
// image, so reading past its end stops the test.
std::vector<unsigned char> Text(const std::string &s) { return {s.begin(), s.end()}; }

// The list mixes stored and packed files, a nested folder that has no item of its own, an empty
// file, and names that are awkward to parse: one with a slash, and one whose second byte equals a
// backslash. Several tests rely on its order and sizes, such as A.BMP being the first file with
// data and having 12 bytes.
std::vector<Item> SampleItems()
{
    std::vector<Item> items;
    auto add = [&](const std::string &path, std::vector<unsigned char> data, bool pack) {
        Item i;
        i.Path = path;
        i.Data = std::move(data);
        i.Pack = pack;
        items.push_back(i);
    };
    Item sub;
    sub.Path = "SUB";  // a folder first: its own entry is at offset 0 of the file table
    sub.Folder = true;
    items.push_back(sub);
    add("A.BMP", Text("alpha bitmap"), false);
    add("SUB\\DEEP\\C.TXT", Text("deep text, deep text, deep text, deep text"), true);
    add("SUB\\B.BIN", PatternBytes(5000, 11), false);
    add("TOOL", Text("a file named TOOL"), false);
    add("BIG.DAT", std::vector<unsigned char>(70000, 'q'), true);
    add("EMPTY", {}, false);
    add("A/B.TXT", Text("slash inside a name"), false);
    // The length 6 counts the two bytes of the first character and the four of the extension. Byte
    // 0x5C belongs to that character here, so the name must not be split at it.
    add(std::string("\x95\x5C.TXT", 6), Text("cp932 name"), true);
    return items;
}

// Contents of the sample archive's files by path, as the reader is asked for them.
struct Expect {
    const char *path;
    std::vector<unsigned char> data;
};

// The paths differ on purpose from the stored spelling, in case and with a leading backslash, so
// reading them also exercises name normalising. A new sample item is not checked until it gets a
// row here.
std::vector<Expect> SampleExpectations()
{
    return {
        {"A.BMP", Text("alpha bitmap")},
        {"a.bmp", Text("alpha bitmap")},
        {"sub\\deep\\c.txt", Text("deep text, deep text, deep text, deep text")},
        {"\\SUB\\B.BIN", PatternBytes(5000, 11)},
        {"TOOL", Text("a file named TOOL")},
        {"BIG.DAT", std::vector<unsigned char>(70000, 'q')},
        {"EMPTY", {}},
        {"a/b.txt", Text("slash inside a name")},
        {"\x95\x5C.txt", Text("cp932 name")},
    };
}

// Runs each member through the three outcomes of a load: with no buffer the result is the size,
// with a buffer that is too small it is again the size and nothing is written, and with enough
// room it is 0. A positive result therefore means "not loaded". Most paths are relative, so the
// state has to be at the root folder.
void CheckMembers(ArchiveState *s)
{
    for (const auto &e : SampleExpectations()) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(LoadArchiveMember(s, e.path, nullptr, 0), (long long)e.data.size());
        // The extra byte keeps the buffer pointer valid for the empty file too, and makes the last
        // load use a capacity larger than the member.
        std::vector<unsigned char> buffer(e.data.size() + 1, 0xEE);
        // An empty file has no size that is one byte too small, so the check is left out for it.
        if (!e.data.empty()) {
            EXPECT_EQ(LoadArchiveMember(s, e.path, buffer.data(), (long long)e.data.size() - 1),
                      (long long)e.data.size())
                << "one byte too small";
            EXPECT_EQ(buffer[0], 0xEE);
        }
        EXPECT_EQ(LoadArchiveMember(s, e.path, buffer.data(), (long long)buffer.size()), 0);
        EXPECT_TRUE(std::equal(e.data.begin(), e.data.end(), buffer.begin()));
    }
}

class ArchiveReaderTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves the test body early, but this still runs, so the scratch files are
    // removed in that case as well.
    void TearDown() override
    {
        for (auto &n : made) RemoveScratchFile(n);
    }
    // Each call makes a new scratch file and records its name, which is what the clean-up goes by.
    std::string Write(const std::vector<unsigned char> &image)
    {
        std::string name = ScratchName("arc", "KZA");
        WriteScratchFile(name, image.data(), image.size());
        made.push_back(name);
        return name;
    }
    std::vector<std::string> made;
};

TEST_F(ArchiveReaderTest, EveryOpenModeReadsWhatWasWritten)
{
    for (int version : {3, 2, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        archive_writer::Options o;
        o.Version = version;
        o.Key = "xmas";
        std::vector<unsigned char> image = archive_writer::Build(SampleItems(), o);
        std::string name = Write(image);

        ArchiveState s;
        InitArchiveState(&s);
        ASSERT_EQ(OpenArchiveFile(&s, name.c_str(), "xmas"), 0);
        // The refused second open must not disturb the first, which the member check right after
        // it confirms.
        EXPECT_EQ(OpenArchiveFile(&s, name.c_str(), "xmas"), -1) << "already open";
        CheckMembers(&s);
        EXPECT_EQ(GetArchiveMemoryImage(&s), nullptr);
        EXPECT_EQ(CloseArchive(&s), 0);
        // Closing a state that is already closed succeeds and changes nothing the next open
        // depends on.
        EXPECT_EQ(CloseArchive(&s), 0);

        // The same state is opened again without a new initialisation, so a close has to leave it
        // ready for reuse.
        ASSERT_EQ(OpenArchiveFileToMemory(&s, name.c_str(), "xmas"), 0);
        CheckMembers(&s);
        ASSERT_NE(GetArchiveMemoryImage(&s), nullptr);
        // The loaded image is handed out as plain bytes; the first one is the K of the signature.
        EXPECT_EQ(GetArchiveMemoryImage(&s)[0], 'K');
        CloseAndClearArchive(&s);

        // The reader gets a copy, and the comparison waits until after the close, so a change left
        // behind at any stage would show.
        std::vector<unsigned char> copy = image;
        ASSERT_EQ(OpenArchiveImage(&s, copy.data(), (unsigned int)copy.size(), "xmas"), 0);
        CheckMembers(&s);
        CloseArchive(&s);
        EXPECT_TRUE(copy == image) << "the caller's image is left as it was";
    }
}

TEST_F(ArchiveReaderTest, KeysVersionsAndRefusals)
{
    ArchiveState s;
    InitArchiveState(&s);
    std::vector<unsigned char> keyed = archive_writer::Build(SampleItems(), {3, "secret", false});
    // Both wrong attempts must leave the state closed, or the open with the right key that follows
    // would be refused as already open.
    EXPECT_EQ(OpenArchiveImage(&s, keyed.data(), (unsigned int)keyed.size(), nullptr), -1);
    EXPECT_EQ(OpenArchiveImage(&s, keyed.data(), (unsigned int)keyed.size(), "other"), -1);
    EXPECT_EQ(OpenArchiveImage(&s, keyed.data(), (unsigned int)keyed.size(), "secret"), 0);
    CloseArchive(&s);

    // Opens only with the fallback key, and every read uses it.
    std::vector<unsigned char> fallback = archive_writer::Build(SampleItems(), {3, nullptr, true});
    // The given key does not fit, yet the open succeeds through the fallback key. Reading the
    // members then shows that the key that worked is the one kept for later reads.
    ASSERT_EQ(OpenArchiveImage(&s, fallback.data(), (unsigned int)fallback.size(), "any key"), 0);
    CheckMembers(&s);
    CloseArchive(&s);
    std::string name = Write(fallback);
    ASSERT_EQ(OpenArchiveFile(&s, name.c_str(), nullptr), 0);
    CheckMembers(&s);
    CloseArchive(&s);

    // Version 4 is refused even with the right signature.
    std::vector<unsigned char> v4 = archive_writer::Build(SampleItems(), {3, nullptr, false});
    unsigned char key[ARCHIVE_KEY_SIZE];
    MakeArchiveKey(nullptr, key);
    // The header has to be unscrambled before its version byte can be changed, and scrambled again
    // with the same key and offset. The signature stays valid this way, so the version is the only
    // reason left for refusing.
    XorArchiveData(v4.data(), v4.size(), 0, key);
    v4[2] = 4;
    XorArchiveData(v4.data(), v4.size(), 0, key);
    std::vector<unsigned char> before = v4;
    EXPECT_EQ(OpenArchiveImage(&s, v4.data(), (unsigned int)v4.size(), nullptr), -1);
    EXPECT_TRUE(v4 == before) << "a refused image is left as it was";
    EXPECT_EQ(OpenArchiveFile(&s, "no_such_archive.KZA", nullptr), -1);
    // The 10 bytes cannot hold the 24-byte header, even though the key is right.
    EXPECT_EQ(OpenArchiveImage(&s, keyed.data(), 10, "secret"), -1) << "shorter than a header";
    EXPECT_EQ(s.IsOpen, 0);
}

TEST_F(ArchiveReaderTest, ImageInReadOnlyMemoryIsNeverWritten)
{
    std::vector<unsigned char> image = archive_writer::Build(SampleItems(), {3, "ro", false});
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // Rounds up to whole pages: with 4096-byte pages, 80000 bytes need 20.
    size_t pages = (image.size() + si.dwPageSize - 1) / si.dwPageSize;
    unsigned char *mem = (unsigned char *)VirtualAlloc(nullptr, pages * si.dwPageSize,
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(mem, nullptr);
    memcpy(mem, image.data(), image.size());
    DWORD old;
    // The image is copied in first, because from here on any write to these pages faults. That
    // catches even a change that would be undone before the close.
    ASSERT_TRUE(VirtualProtect(mem, pages * si.dwPageSize, PAGE_READONLY, &old));
    ArchiveState s;
    InitArchiveState(&s);
    ASSERT_EQ(OpenArchiveImage(&s, mem, (unsigned int)image.size(), "ro"), 0);
    CheckMembers(&s);
    // The archive is closed while the image is still mapped; the memory is released only at the
    // end.
    EXPECT_EQ(CloseArchive(&s), 0);
    EXPECT_EQ(memcmp(mem, image.data(), image.size()), 0);
    VirtualFree(mem, 0, MEM_RELEASE);
}

TEST_F(ArchiveReaderTest, LookupsAndFolders)
{
    std::vector<unsigned char> image = archive_writer::Build(SampleItems());
    ArchiveState s;
    InitArchiveState(&s);
    ASSERT_EQ(OpenArchiveImage(&s, image.data(), (unsigned int)image.size(), nullptr), 0);

    struct Row {
        const char *path;
        bool found;
    };
    // A path must end in a file: folders and a trailing backslash are not found, and a file name
    // cannot be used as a folder on the way.
    const Row rows[] = {
        {"a.bmp", true},           {"A.BMP", true},         {"sub\\b.bin", true},
        {"SUB", false},            // a folder is not a file
        {"TOOL\\X", false},        // TOOL is a file, not a folder
        {"sub\\deep", false},      {"sub\\deep\\c.txt", true},
        {"sub\\nope\\c.txt", false}, {"c.txt", false},
        {"sub\\\\a.bmp", true},    // two backslashes: back to the root
        {"\\a.bmp", true},         {"sub\\", false},        {"", false},
        {"a", false},              {"A/B.TXT", true},       {"B.TXT", false},
        {".\\a.bmp", false},       // "." inside a longer path is a name like any other
    };
    ArchiveFileEntry e;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(FindArchiveEntry(r.path, &s, &e), r.found ? 0 : -1);
        // Lookups walk through folders to reach the file, so each one, found or not, has to put
        // the current folder back.
        EXPECT_EQ(s.CurrentFolder, 0u) << "a lookup leaves the current folder";
    }

    char dir[64];
    EXPECT_EQ(GetArchiveCurrentDir(&s, dir, sizeof(dir)), 0);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(ChangeArchiveDir(&s, ".."), -1) << ".. at the root";
    EXPECT_EQ(ChangeArchiveDir(&s, "sub\\deep"), 0);
    EXPECT_EQ(GetArchiveCurrentDir(&s, dir, sizeof(dir)), 0);
    EXPECT_STREQ(dir, "\\SUB\\DEEP") << "the folder names, not their count bytes";
    // "\SUB\DEEP" has 9 characters and needs 10 bytes with its terminating zero, so a buffer of 9
    // is one short. As with loading, a positive result is the size needed and 0 means done.
    EXPECT_EQ(GetArchiveCurrentDir(&s, dir, 9), 10) << "too small: the size needed";
    EXPECT_EQ(GetArchiveCurrentDir(&s, nullptr, 0), 10);
    EXPECT_EQ(FindArchiveEntry("c.txt", &s, &e), 0) << "relative to the current folder";
    EXPECT_EQ(FindArchiveEntry("\\a.bmp", &s, &e), 0);
    EXPECT_EQ(ChangeArchiveDir(&s, "nothing"), -1);
    EXPECT_EQ(GetArchiveCurrentDir(&s, dir, sizeof(dir)), 0);
    EXPECT_STREQ(dir, "\\SUB\\DEEP") << "a failed change leaves the folder";
    // The third argument asks for the old folder to be restored on failure only. This walk
    // succeeds, so the state stays in SUB.
    EXPECT_EQ(WalkArchivePath(&s, "..", 1, nullptr), 0);
    // SUB's own entry is entry 0 of the file table, yet it is not the root.
    EXPECT_EQ(GetArchiveCurrentDir(&s, dir, sizeof(dir)), 0);
    EXPECT_STREQ(dir, "\\SUB");
    EXPECT_EQ(ChangeArchiveDir(&s, ".."), 0);
    EXPECT_EQ(GetArchiveCurrentDir(&s, dir, sizeof(dir)), 0);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(ChangeArchiveDir(&s, "sub\\"), 0) << "a backslash at the end is allowed";
    EXPECT_EQ(ChangeArchiveDir(&s, "\\"), 0);
    EXPECT_EQ(s.CurrentFolder, 0u);
    // Without restore a failed walk stays at the last folder matched.
    ArchiveNameKey last;
    // The walk enters SUB and then fails at the next name. The last argument receives the name it
    // stopped at, already normalised to upper case.
    EXPECT_EQ(WalkArchivePath(&s, "sub\\nope", 0, &last), -1);
    EXPECT_EQ(GetArchiveCurrentDir(&s, dir, sizeof(dir)), 0);
    EXPECT_STREQ(dir, "\\SUB");
    EXPECT_EQ(memcmp(last.Name, "NOPE", 4), 0);

    unsigned int offset = 0, size = 0;
    // The state is still in SUB after the failed walk, so the leading backslash is needed to start
    // from the root.
    EXPECT_EQ(GetArchiveMemberRange(&s, "\\a.bmp", &offset, &size), 0);
    EXPECT_EQ(size, 12u);
    // A.BMP is the first item with data, so its bytes begin directly after the 24-byte header.
    EXPECT_EQ(offset, 24u + 0u);
    EXPECT_EQ(GetArchiveMemberRange(&s, "missing", &offset, &size), -1);
    EXPECT_EQ(LoadArchiveMember(&s, "missing", nullptr, 0), -1);
    CloseArchive(&s);
}

// Sizes taken from the archive must agree and stay inside it.
TEST_F(ArchiveReaderTest, MemberSizesAreCheckedAgainstTheHeadAndTheArchive)
{
    // These are kept as unscrambled bytes, so each row can patch a field at a known position in
    // its own copy and scramble that copy before opening it.
    std::vector<unsigned char> plain = archive_writer::Build(SampleItems());
    unsigned char key[ARCHIVE_KEY_SIZE];
    MakeArchiveKey(nullptr, key);
    XorArchiveData(plain.data(), plain.size(), 0, key);
    ArchiveState s;
    InitArchiveState(&s);
    ArchiveFileEntry packed, stored;
    {
        std::vector<unsigned char> image = plain;
        XorArchiveData(image.data(), image.size(), 0, key);
        // An intact archive is opened first, only to learn where the two entries and their data
        // are.
        ASSERT_EQ(OpenArchiveImage(&s, image.data(), (unsigned int)image.size(), nullptr), 0);
        ASSERT_EQ(FindArchiveEntry("BIG.DAT", &s, &packed), 0);
        ASSERT_EQ(FindArchiveEntry("A.BMP", &s, &stored), 0);
        ASSERT_TRUE(packed.Packed);
        CloseArchive(&s);
    }
    // The header field at 12 gives the start of the directory block and the one at 16 the file
    // table's offset within it. Adding an entry's own offset gives the entry, whose data offset,
    // size and packed size are at 32, 36 and 40.
    const size_t entries = ReadLe32(&plain[12]) + ReadLe32(&plain[16]);
    const size_t packedData = 24 + packed.DataOffset;
    struct Row {
        const char *what;
        size_t at;
        uint32_t value;
        const char *path;
    };
    // The large values also test the arithmetic: in 32 bits 0xFFFFFFF0 + 24 wraps round to 8,
    // which would look like a place inside the archive.
    const Row rows[] = {
        {"LZ head claims another unpacked size", packedData, packed.Size - 1, "BIG.DAT"},
        {"LZ head claims another packed size", packedData + 4, packed.PackedSize + 1, "BIG.DAT"},
        {"entry size beyond the archive", entries + stored.Offset + 36, 0x7FFFFFF0u, "A.BMP"},
        {"data offset beyond the archive", entries + stored.Offset + 32, 0xFFFFFFF0u, "A.BMP"},
        {"packed size beyond the archive", entries + packed.Offset + 40, 0x10000000u, "BIG.DAT"},
        {"packed size shorter than its head", entries + packed.Offset + 40, 5, "BIG.DAT"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<unsigned char> image = plain;
        archive_writer::PutLe32(image, r.at, r.value);
        XorArchiveData(image.data(), image.size(), 0, key);
        // The open succeeds in every row, because sizes inside an entry are checked only when that
        // member is loaded.
        ASSERT_EQ(OpenArchiveImage(&s, image.data(), (unsigned int)image.size(), nullptr), 0);
        // The buffer is larger than any sample member. A short one would give a positive size
        // instead of -1 and hide what is being tested.
        std::vector<unsigned char> buffer(packed.Size + 16);
        EXPECT_EQ(LoadArchiveMember(&s, r.path, buffer.data(), (long long)buffer.size()), -1);
        EXPECT_EQ(LoadArchiveMember(&s, "sub\\b.bin", buffer.data(), (long long)buffer.size()), 0)
            << "the rest of the archive still reads";
        CloseArchive(&s);
    }
    // A file cut short loses its directory: refused as a whole.
    std::vector<unsigned char> cut = plain;
    XorArchiveData(cut.data(), cut.size(), 0, key);
    std::string name = Write(cut);
    // The complete file is opened once before it is cut, which shows that the single missing byte
    // is what causes the refusals below.
    ASSERT_EQ(OpenArchiveFile(&s, name.c_str(), nullptr), 0);
    CloseArchive(&s);
    cut.pop_back();
    WriteScratchFile(name, cut.data(), cut.size());
    EXPECT_EQ(OpenArchiveFile(&s, name.c_str(), nullptr), -1);
    EXPECT_EQ(OpenArchiveImage(&s, cut.data(), (unsigned int)cut.size(), nullptr), -1);
}

// Random damage to a valid archive: every call gives a result and nothing reads or writes outside
// the image. The image sits at the end of its pages, followed by an inaccessible page.
TEST_F(ArchiveReaderTest, RandomCorruptionsNeverReadOutOfBounds)
{
    std::vector<unsigned char> pristine = archive_writer::Build(SampleItems(), {3, nullptr, false});
    unsigned char key[ARCHIVE_KEY_SIZE];
    MakeArchiveKey(nullptr, key);
    XorArchiveData(pristine.data(), pristine.size(), 0, key);  // work on the plain bytes
    // From this offset to the end of the image lies the directory, which the damage is aimed at
    // most often.
    const size_t blockOffset = ReadLe32(&pristine[12]);

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const size_t page = si.dwPageSize;
    size_t pages = (pristine.size() + page - 1) / page;
    // One page more than the image needs is allocated, to become the inaccessible one.
    unsigned char *mem = (unsigned char *)VirtualAlloc(nullptr, (pages + 1) * page,
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(mem, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(mem + pages * page, page, PAGE_NOACCESS, &old));
    // The image is pushed up against the protected page, so its last byte is the last readable
    // one. With 80000 bytes in 20 pages of 4096 it starts 81920 - 80000 = 1920 bytes in.
    unsigned char *image = mem + pages * page - pristine.size();

    const char *paths[] = {"a.bmp", "sub\\deep\\c.txt", "sub\\b.bin", "TOOL", "BIG.DAT",
                           "EMPTY", "A/B.TXT", "\\\x95\x5C.TXT", "sub\\\\a.bmp", "x\\y\\z"};
    // A fixed start value gives the same damage on every run, so a failure can be repeated. It
    // must not be zero, since the shifts and XORs below would then yield nothing but zeros.
    unsigned int x = 2026;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int opened = 0;
    std::vector<unsigned char> buffer;
    for (int round = 0; round < 5000; round++) {
        std::vector<unsigned char> damaged = pristine;
        int changes = 1 + (int)(next() % 4);
        for (int c = 0; c < changes; c++) {
            // Mostly the header and the directory, where the offsets live.
            size_t at;
            // Out of ten draws, on average two hit the header, six the directory and two any byte
            // of the image.
            unsigned int where = next() % 10;
            if (where < 2) at = next() % 24;
            else if (where < 8) at = blockOffset + next() % (damaged.size() - blockOffset);
            else at = next() % damaged.size();
            unsigned int kind = next() % 4;
            if (kind == 0) damaged[at] = (unsigned char)next();
            else if (kind == 1) damaged[at] ^= (unsigned char)(1u << (next() % 8));
            else {
                // A whole 32-bit field: extreme or random values.
                at &= ~(size_t)3;
                // The extreme values run from 0xFFFFFFC0 to 0xFFFFFFFF, close enough to the limit
                // that adding a small offset or size overflows 32 bits.
                unsigned int v = kind == 2 ? 0xFFFFFFFFu - (next() % 64) : next();
                // The image size need not be a multiple of 4, so the last field can be incomplete
                // and the loop has to stop at the end.
                for (int k = 0; k < 4 && at + k < damaged.size(); k++) damaged[at + k] = (unsigned char)(v >> (8 * k));
            }
        }
        // Without its signature nearly every image hit there would be refused at once. Half the
        // rounds also get a version from 0 to 3, and the others keep whatever the damage left.
        damaged[0] = 'K';
        damaged[1] = 'Z';
        if (next() % 2) damaged[2] = (unsigned char)(next() % 4);
        XorArchiveData(damaged.data(), damaged.size(), 0, key);
        memcpy(image, damaged.data(), damaged.size());

        ArchiveState s;
        InitArchiveState(&s);
        // A refusal is a correct answer to damage, so it is not counted as a failure.
        if (OpenArchiveImage(&s, image, (unsigned int)damaged.size(), nullptr) != 0) continue;
        opened++;
        for (const char *p : paths) {
            ArchiveFileEntry e;
            // Results are ignored from here on, because damaged data may give either outcome. Only
            // an access outside the image matters.
            FindArchiveEntry(p, &s, &e);
            long long size = LoadArchiveMember(&s, p, nullptr, 0);
            // The size comes from the damaged entry and can be huge, so buffers are made only for
            // sizes below 1 MiB.
            if (size > 0 && size < (1 << 20)) {
                buffer.assign((size_t)size, 0);
                LoadArchiveMember(&s, p, buffer.data(), size);
            }
        }
        char dir[256];
        // The change may fail and leave the state at the root, in which case the step to the
        // parent folder fails too. Both ways are worth running.
        ChangeArchiveDir(&s, "sub\\deep");
        GetArchiveCurrentDir(&s, dir, sizeof(dir));
        ChangeArchiveDir(&s, "..");
        GetArchiveCurrentDir(&s, dir, sizeof(dir));
        CloseArchive(&s);
    }
    // If nearly every image were refused at the open, the loop would pass without testing
    // anything; at least 1001 of the 5000 must get further.
    EXPECT_GT(opened, 1000) << "most damaged archives still open and are exercised";
    // With MEM_RELEASE the size must be 0, and the whole allocation goes, the protected page
    // included.
    VirtualFree(mem, 0, MEM_RELEASE);
}

}  // namespace
