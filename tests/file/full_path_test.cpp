// Full-path builders and temporary files.
#include "file/plain_file.h"
#include "core/text.h"
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

// Checks how full paths are built from a source name and a base directory, and how temporary files
// are created. Most path tests pass a fixed base, so results do not depend on where the program
// runs; the current directory and the override get a test of their own. Two-byte characters recur
// because their second byte can equal a backslash or a lower-case letter, which a bytewise scan
// would mistake for a separator or change to upper case.
struct PathCase {
    std::string source;
    int result;
    std::string expected;
    // Asks for a null source, which a std::string cannot hold; null and empty text are separate
    // rows with the same expected result.
    bool noSource = false;
};

TEST(FullPath, TableFromAFixedBase)
{
    const std::string hyo("\x95\x5C", 2);  // a character whose trail byte is a backslash
    const std::string so("\x83\x5C", 2);
    // The trail byte 0x61 is the code of 'a'; upper-casing it to 0x41 would turn the pair into
    // another character.
    const std::string lowerTrail("\x82\x61", 2);  // trail byte in the a-z range
    // A leading backslash keeps the base's drive only, and another drive letter starts at that
    // drive's root. Surplus ".." steps stop at the root. A ".." is resolved only when a separator
    // follows it: a/../b gives B, while a/.. keeps both parts. An empty component fails with -1.
    const PathCase cases[] = {
        {"tool/a.bmp", 0, "D:\\GAME\\TOOL\\A.BMP"},
        {"tool\\a.bmp", 0, "D:\\GAME\\TOOL\\A.BMP"},
        {"..\\x.png", 0, "D:\\X.PNG"},
        {"\\data\\b.bmp", 0, "D:\\DATA\\B.BMP"},
        {"e:b.bmp", 0, "E:\\B.BMP"},
        {"e:\\b\\c.bmp", 0, "E:\\B\\C.BMP"},
        {"tool//a.bmp", -1, "D:\\GAME\\TOOL"},
        {"/a.bmp", -1, "D:\\GAME"},
        {"./a/./b", 0, "D:\\GAME\\A\\B"},
        {"../../../../x", 0, "D:\\X"},
        {"a/..", 0, "D:\\GAME\\A\\.."},
        {"a/../b", 0, "D:\\GAME\\B"},
        {"", 0, "D:\\GAME", true},
        {"", 0, "D:\\GAME"},
        {hyo + "\\a.bmp", 0, "D:\\GAME\\" + hyo + "\\A.BMP"},
        {hyo + "\\..\\b", 0, "D:\\GAME\\B"},
        {so + ".txt", 0, "D:\\GAME\\" + so + ".TXT"},
        {so + "\\" + so + "\\..\\x", 0, "D:\\GAME\\" + so + "\\X"},
        {"x" + lowerTrail + "y", 0, "D:\\GAME\\X" + lowerTrail + "Y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.noSource ? "(none)" : c.source);
        char dest[FULL_PATH_SIZE];
        EXPECT_EQ(MakeFullPathWithBase(c.noSource ? nullptr : c.source.c_str(), dest, "D:\\Game", 1),
                  c.result);
        // Also compared for failing rows: tool//a.bmp leaves the part built before the empty
        // component, D:\GAME\TOOL.
        EXPECT_EQ(std::string(dest), c.expected);
    }
}

TEST(FullPath, BaseDirectoryEdges)
{
    const std::string hyo("\x95\x5C", 2);
    char dest[FULL_PATH_SIZE];
    // A base that already ends in a separator must not get a second one.
    EXPECT_EQ(MakeFullPathWithBase("a", dest, "D:\\Game\\", 1), 0);
    EXPECT_STREQ(dest, "D:\\GAME\\A");
    EXPECT_EQ(MakeFullPathWithBase("a", dest, "D:\\", 1), 0);
    EXPECT_STREQ(dest, "D:\\A");
    // A base ending in a two-byte character keeps its trail byte 0x5C.
    EXPECT_EQ(MakeFullPathWithBase("a", dest, ("D:\\" + hyo).c_str(), 1), 0);
    EXPECT_EQ(std::string(dest), "D:\\" + hyo + "\\A");
    // The step up must remove the whole last directory; taking the trail byte 0x5C for a separator
    // would leave a lone lead byte behind.
    EXPECT_EQ(MakeFullPathWithBase("..\\a", dest, ("D:\\" + hyo).c_str(), 1), 0);
    EXPECT_STREQ(dest, "D:\\A");
}

TEST(FullPath, OverLongInputFailsWithoutACutName)
{
    // The 16 extra bytes stay 'Q' unless the builder writes past FULL_PATH_SIZE.
    char dest[FULL_PATH_SIZE + 16];
    memset(dest, 'Q', sizeof(dest));
    std::string longName(300, 'a');
    EXPECT_EQ(MakeFullPathWithBase(longName.c_str(), dest, "D:\\Game", 1), -1);
    // Too long a path leaves an empty string, so a caller that ignores -1 does not go on to use a
    // shortened name.
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(dest[FULL_PATH_SIZE], 'Q') << "written past the destination";

    // Exactly 259 characters fit; one more does not.
    std::string base = "D:\\Game";
    // The base has 7 characters and the separator 1, so 251 letters make exactly 259; the
    // terminator is the 260th byte.
    std::string fits(259 - base.size() - 1, 'b');
    EXPECT_EQ(MakeFullPathWithBase(fits.c_str(), dest, base.c_str(), 0), 0);
    EXPECT_EQ(strlen(dest), 259u);
    std::string over = fits + "b";
    EXPECT_EQ(MakeFullPathWithBase(over.c_str(), dest, base.c_str(), 0), -1);
    EXPECT_STREQ(dest, "");
    // Over-long through components joined with separators.
    std::string parts;
    // No single part is long here: ten parts of 8 and twenty of 9 characters give 260, and the
    // file name and base take it past 259. The limit must therefore hold for the running length.
    for (int i = 0; i < 30; i++) parts += "folder" + std::to_string(i) + "\\";
    parts += "x.bmp";
    EXPECT_EQ(MakeFullPathWithBase(parts.c_str(), dest, base.c_str(), 1), -1);
    EXPECT_STREQ(dest, "");
    // Here the directory alone is too long, although the source is one character.
    std::string longDir(300, 'd');
    EXPECT_EQ(MakeFullPathFromDir("x", dest, longDir.c_str()), -1);
}

TEST(FullPath, MakeFullPathUsesTheCurrentDirectoryOrTheOverride)
{
    char dest[FULL_PATH_SIZE];
    SetFullPathBaseOverride("D:\\Game");
    EXPECT_EQ(MakeFullPath("tool/a.bmp", dest), 0);
    EXPECT_STREQ(dest, "D:\\GAME\\TOOL\\A.BMP");
    // The override stays set until cleared, and the next calls need the real current directory.
    SetFullPathBaseOverride(nullptr);

    char cwd[FULL_PATH_SIZE];
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    // MakeFullPath gives upper case, so the expected text is folded the same way before comparing.
    UpperCaseString(cwd);
    EXPECT_EQ(MakeFullPath(nullptr, dest), 0);
    EXPECT_STREQ(dest, cwd);

    // The directory form keeps the letter case.
    EXPECT_EQ(MakeFullPathFromDir("tool\\a.bmp", dest, "D:\\Game"), 0);
    EXPECT_STREQ(dest, "D:\\Game\\tool\\a.bmp");
}

TEST(TempFile, CreatesAnEmptyUnsharedFileInTheTempFolder)
{
    char name[FULL_PATH_SIZE];
    HANDLE f = CreateUniqueTempFile(name);
    // Both 0 and INVALID_HANDLE_VALUE are ruled out, since the calls below need a real handle.
    ASSERT_NE(f, (HANDLE)0);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    char folder[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    EXPECT_EQ(_strnicmp(name, folder, strlen(folder)), 0) << name << " vs " << folder;
    // GetTempPathA ends its result with a backslash, so this offset is the start of the file's own
    // name.
    EXPECT_EQ(_strnicmp(name + strlen(folder), "tmp", 3), 0) << name;
    EXPECT_EQ(GetFileSize(f, nullptr), 0u);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, "abc", 3, &written, nullptr));
    // This open offers read and write sharing itself, so a refusal comes from the sharing mode of
    // the first handle.
    HANDLE other = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "the file is not shared";
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    // The unshared handle has to be closed first, or the delete would fail.
    CloseHandle(f);
    EXPECT_TRUE(DeleteFileA(name));

    // The name is optional: with null the caller still gets an open file.
    HANDLE g = CreateUniqueTempFile(nullptr);
    ASSERT_NE(g, (HANDLE)0);
    CloseHandle(g);
}

}  // namespace
