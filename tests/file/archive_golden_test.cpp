// The archive format's bytes as stored files hold them: the keys and a small archive written out
// byte by byte. The test writer shares the engine's key and packing routines, so only fixed bytes
// show a change of the format itself (the key fill, the fallback byte, a position's transform or
// the packed data's layout).
#include "file/archive_format.h"
#include "file/archive_reader.h"
#include "file/archive_access.h"
#include "core/log_capture.h"
#include "core/memory.h"
#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace {

const unsigned char KeyOfNoString[ARCHIVE_KEY_SIZE] = {0x55, 0xAA, 0x55, 0xF0, 0x55, 0x69, 0x55, 0xC3, 0x69, 0x55, 0x3C, 0x4A};
const unsigned char KeyOfAbcde[ARCHIVE_KEY_SIZE] = {0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78};
const unsigned char FallbackKey[ARCHIVE_KEY_SIZE] = {0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB7};

// Version 3, key "abcde": folder SUB holding snow.txt (packed), and bell.dat (stored) at the top.
const unsigned char SmallArchive[] = {
    0xD5, 0x7C, 0x18, 0x3E, 0x65, 0xFE, 0x4C, 0x0A, 0x9D, 0x6A, 0xD9, 0x78,
    0xA8, 0x26, 0x1B, 0x3E, 0x81, 0xFE, 0x4C, 0x0A, 0x29, 0x6A, 0xD9, 0x78,
    0xBB, 0x26, 0x1B, 0x3E, 0xB0, 0xFE, 0x4C, 0x0A, 0x85, 0x06, 0xBC, 0x0C,
    0xBE, 0x4F, 0x6F, 0x1E, 0xDA, 0x90, 0x23, 0x7D, 0xA9, 0x4A, 0xD9, 0xD9,
    0x92, 0x27, 0x19, 0x3D, 0xAD, 0xFB, 0x4D, 0x0A, 0x6F, 0x6A, 0x8A, 0x2D,
    0xDC, 0x26, 0x18, 0x3E, 0xDC, 0xFC, 0x1F, 0x44, 0xCA, 0x3D, 0xF7, 0x2C,
    0xC6, 0x72, 0x1B, 0x3E, 0xA9, 0xFE, 0x4F, 0x0A, 0xA3, 0x68, 0x9B, 0x3D,
    0xD2, 0x6A, 0x35, 0x7A, 0xE8, 0xAA, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x0B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x5C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0xE4, 0xC1, 0x56, 0x01, 0x54, 0x0A, 0x85, 0x6A, 0xF9, 0x78,
    0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x02, 0x3E, 0xA9, 0xFE, 0x49, 0x0A, 0x85, 0x6A, 0x26, 0x87,
    0x61, 0xD9, 0x13, 0x3E, 0xA9, 0xFE, 0x6C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x3E, 0x3E, 0xA9, 0xFE, 0x55, 0x0A, 0x85, 0x6A, 0x26, 0x87,
    0x61, 0xD9, 0xE4, 0xC1, 0x56, 0x01, 0x4E, 0x0A, 0x85, 0x6A, 0xD9, 0x78,
    0x9E, 0x26, 0x1B, 0x3E, 0xA9, 0xFE, 0x4C, 0x0A, 0x85, 0x6A, 0xD8, 0x78,
    0x9E, 0x26, 0x43, 0x3E, 0xA9, 0xFE,
};
const char Snow[] = "let it snow, let it snow, let it snow";

TEST(ArchiveGolden, KeysAreFixedBytes)
{
    unsigned char k[ARCHIVE_KEY_SIZE];
    MakeArchiveKey(nullptr, k);
    EXPECT_EQ(memcmp(k, KeyOfNoString, sizeof k), 0) << "no key string";
    MakeArchiveKey("", k);
    EXPECT_EQ(memcmp(k, KeyOfNoString, sizeof k), 0) << "an empty key string";
    MakeArchiveKey("abcde", k);
    EXPECT_EQ(memcmp(k, KeyOfAbcde, sizeof k), 0) << "abcde";
    MakeFallbackArchiveKey(k);
    EXPECT_EQ(memcmp(k, FallbackKey, sizeof k), 0) << "fallback";
}

TEST(ArchiveGolden, AStoredArchiveOpensAndReadsBack)
{
    std::vector<unsigned char> image(SmallArchive, SmallArchive + sizeof SmallArchive);
    ArchiveState s;
    InitArchiveState(&s);
    ASSERT_EQ(OpenArchiveImage(&s, image.data(), (unsigned int)image.size(), "abcde"), 0);
    char buffer[64];
    memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(LoadArchiveMember(&s, "SUB\\snow.txt", nullptr, 0), (long long)strlen(Snow));
    ASSERT_EQ(LoadArchiveMember(&s, "sub\\SNOW.TXT", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, Snow);
    unsigned char bell[5] = {0};
    ASSERT_EQ(LoadArchiveMember(&s, "BELL.DAT", bell, sizeof bell), 0);
    const unsigned char want[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(memcmp(bell, want, 5), 0);
    CloseArchive(&s);
    // Another key string cannot open it.
    InitArchiveState(&s);
    EXPECT_EQ(OpenArchiveImage(&s, image.data(), (unsigned int)image.size(), "abcdf"), -1);
}

TEST(ArchiveGolden, APackedMemberIsCheckedBeforeItsBufferIsTaken)
{
    // snow.txt's entry and LZ head both claim 16 MiB, which its few packed bytes cannot give:
    // the open fails without ever asking for a buffer of that size.
    std::vector<unsigned char> image(SmallArchive, SmallArchive + sizeof SmallArchive);
    ArchiveState s;
    InitArchiveState(&s);
    ArchiveFileEntry e;
    ASSERT_EQ(OpenArchiveImage(&s, image.data(), (unsigned int)image.size(), "abcde"), 0);
    ASSERT_EQ(FindArchiveEntry("SUB\\snow.txt", &s, &e), 0);
    ASSERT_TRUE(e.Packed);
    CloseArchive(&s);
    XorArchiveData(image.data(), image.size(), 0, KeyOfAbcde);
    const unsigned int claim = 16u << 20;
    const size_t entries = ReadLe32(&image[12]) + ReadLe32(&image[16]);
    for (size_t at : {entries + e.Offset + 36, (size_t)(24 + e.DataOffset)}) {
        image[at] = (unsigned char)claim, image[at + 1] = (unsigned char)(claim >> 8);
        image[at + 2] = (unsigned char)(claim >> 16), image[at + 3] = (unsigned char)(claim >> 24);
    }
    XorArchiveData(image.data(), image.size(), 0, KeyOfAbcde);

    LogCapture log;
    ASSERT_EQ(OpenArchiveImage(&s, image.data(), (unsigned int)image.size(), "abcde"), 0);
    int oldTrace = SetTrackedTraceSizeUnlocked((int)claim);
    ArchiveMemberStream stream;
    EXPECT_EQ(OpenArchiveMember(&stream, &s, "SUB\\snow.txt"), -1);
    CloseArchive(&s);
    EXPECT_EQ(log.Read().find("mem alloc"), std::string::npos) << log.Read();
    // The trace does show such a request.
    TrackedFreeUnlocked(TrackedAllocUnlocked(claim, "", 0));
    SetTrackedTraceSizeUnlocked(oldTrace);
    EXPECT_NE(log.Read().find("mem alloc"), std::string::npos);
}

}  // namespace
