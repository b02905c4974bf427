// A GoogleTest program whose tests pass, and which then fails outside them the way the environment
// variable KZ_PROBE asks, for the test harness's own tests of scripts/gtest-group:
//   crash-at-exit, abort-at-exit   a static destructor writes through a null pointer / aborts
//   hang-at-start, hang-at-exit    a static constructor / destructor waits for ever
//   hang-in-suite-set-up           ProbeB's SetUpTestSuite waits for ever
//   hang-in-test                   ProbeB.Waits waits for ever
//   exit-in-test                   ProbeB.Waits ends the program with exit(0)
//   exit-after-end-like-line       ProbeB.Waits writes a line like GoogleTest's end line and ends
//                                  the program with exit(0)
//   skip                           ProbeA.First is skipped (GTEST_SKIP)
//   unended-tear-down              a global environment's TearDown writes a line it does not end
//   hang-in-unended-line           ProbeB.Waits writes a GoogleTest-like line without its end and
//                                  waits for ever
//   leave-child                    ProbeA.Second starts a copy of the program that runs on
//   unended-line                   ProbeA.First, ProbeB.Waits (which fails) and ProbeB.Last (the
//                                  last test) write a line that they do not end
#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
bool Asked(const char *fault)
{
    const char *probe = getenv("KZ_PROBE");
    return probe && strcmp(probe, fault) == 0;
}

struct Faults {
    Faults()
    {
        // The copy that leave-child starts.
        if (strstr(GetCommandLineA(), "--probe-child")) Sleep(INFINITE);
        if (Asked("hang-at-start")) Sleep(INFINITE);
    }
    ~Faults()
    {
        printf("probe: at exit\n");
        fflush(stdout);
        if (Asked("crash-at-exit")) *(volatile int *)nullptr = 1;
        if (Asked("abort-at-exit")) abort();
        if (Asked("hang-at-exit")) Sleep(INFINITE);
    }
} TheFaults;

class UnendedTearDown : public ::testing::Environment {
public:
    void TearDown() override
    {
        printf("probe: tear-down without a line end");
        fflush(stdout);
    }
};

struct AddEnvironment {
    AddEnvironment()
    {
        if (Asked("unended-tear-down")) ::testing::AddGlobalTestEnvironment(new UnendedTearDown);
    }
} TheEnvironment;

TEST(ProbeA, First)
{
    if (Asked("skip")) GTEST_SKIP() << "probe: skipped";
    EXPECT_EQ(2, 1 + 1);
    if (Asked("unended-line")) printf("probe: no line end");
}

TEST(ProbeA, Second)
{
    if (Asked("leave-child")) {
        char self[MAX_PATH], command[MAX_PATH + 32];
        GetModuleFileNameA(NULL, self, MAX_PATH);
        snprintf(command, sizeof(command), "\"%s\" --probe-child", self);
        STARTUPINFOA startup = {sizeof(startup)};
        PROCESS_INFORMATION process;
        ASSERT_TRUE(CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

class ProbeB : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (Asked("hang-in-suite-set-up")) Sleep(INFINITE);
    }
};

TEST_F(ProbeB, Waits)
{
    if (Asked("hang-in-test")) Sleep(INFINITE);
    if (Asked("exit-in-test")) exit(0);
    if (Asked("exit-after-end-like-line")) {
        printf("[==========] 1 test from 1 test suite ran. (0 ms total)\n");
        fflush(stdout);
        exit(0);
    }
    if (Asked("hang-in-unended-line")) {
        // As if stopped inside the write of a line that looks like GoogleTest's own.
        printf("[ RUN      ] ProbeB.Waits");
        fflush(stdout);
        Sleep(INFINITE);
    }
    if (Asked("unended-line")) {
        ADD_FAILURE() << "probe: a failure";
        printf("probe: no line end");
    }
}

TEST_F(ProbeB, Last)
{
    if (Asked("unended-line")) printf("probe: no line end");
}
}  // namespace
