// The test support's runs of host programs (RunHostShell): each says why it failed, and one that
// does not end in time is ended with everything it started, so that nothing outlives the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/host_command.h"

namespace {
// Whether a process whose command line matches PATTERN (an extended regular expression that does
// not match itself) runs on the host.
bool HostRuns(const std::string &pattern)
{
    return RunHostShell("pgrep -f '" + pattern + "' > /dev/null", 60000);
}

std::string ReadHostFile(const std::string &name)
{
    std::string text;
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD got;
    while (ReadFile(file, buffer, sizeof(buffer), &got, NULL) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

TEST(HostCommand, SaysHowEachRunEnded)
{
    struct Case {
        const char *Command;
        bool Ok;
        const char *Why;
    } cases[] = {
        {"true", true, ""},
        {"exit 3", false, "ended with status 3"},
        // The status of the last program of a pipe, as the shell gives it.
        {"printf x | grep -q y", false, "ended with status 1"},
        {"/usr/bin/no-such-program-here", false, "ended with status 127"},
    };
    for (const Case &c : cases) {
        std::string why = "unset";
        EXPECT_EQ(c.Ok, RunHostShell(c.Command, 60000, &why)) << c.Command << ": " << why;
        EXPECT_NE(std::string::npos, why.find(c.Why)) << c.Command << ": expected '" << c.Why << "' in '" << why << "'";
        if (c.Ok) {
            EXPECT_EQ("", why) << c.Command;
        }
    }
}

TEST(HostCommand, WritesInTheCurrentFolder)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    char old[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, old);
    ASSERT_TRUE(SetCurrentDirectoryA(folder));
    std::string name = "kzhost-written-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(name.c_str());
    std::string why;
    EXPECT_TRUE(RunHostShell("printf written > " + name, 60000, &why)) << why;
    // Ended, so whole: no wait for the file.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(name.c_str()));
    DeleteFileA(name.c_str());
    SetCurrentDirectoryA(old);
}

// A run that does not end within its wait: it fails, says so, and it and what it started (a child
// of the shell, one in the background, one that leads a process group of its own, and shells that
// each start the next and end, so that a look at what runs may fall between two of them) are ended.
// The sleeps' lengths are this run's own, so that another test run on the machine (which runs the
// same commands) neither shows here as a process left running nor hides one.
TEST(HostCommand, EndsARunThatDoesNotEndInTime)
{
    std::string mark = "." + std::to_string(GetCurrentProcessId()) + std::to_string(GetTickCount() % 100000);
    std::string sleeps[] = {"sleep 9181" + mark, "sleep 9182" + mark, "sleep 9183" + mark,
                            "sleep 9184" + mark, "sleep 9185" + mark, "sleep 9186" + mark};
    std::string hops = "kzhost-hops" + mark;
    DeleteFileA(hops.c_str());
    std::string commands[] = {
        sleeps[0],
        sleeps[1] + " & " + sleeps[2] + "; wait",
        "perl -e 'setpgrp(0, 0); exec split / /, q(" + sleeps[3] + ")' & " + sleeps[4] + "; wait",
        // Each hop lives a moment, too short for a look at what runs to find it for certain; it
        // adds a line to a file, which grows for as long as the hops go on.
        "h() { echo >> " + hops + "; h & }; h; " + sleeps[5] + "; wait",
    };
    for (const std::string &command : commands) {
        std::string why;
        EXPECT_FALSE(RunHostShell(command, 1000, &why)) << command;
        EXPECT_NE(std::string::npos, why.find("did not end within")) << why;
        EXPECT_NE(std::string::npos, why.find("were ended")) << why;
    }
    for (const std::string &left : sleeps) EXPECT_FALSE(HostRuns("^" + left + "$")) << left;
    // Hops that went on would have added lines a second later.
    std::string before = ReadHostFile(hops);
    EXPECT_FALSE(before.empty()) << "the hops ran";
    Sleep(1000);
    EXPECT_EQ(before.size(), ReadHostFile(hops).size()) << "the hops went on";
    DeleteFileA(hops.c_str());
}
}  // namespace
