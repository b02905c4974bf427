// A GoogleTest program whose tests pass, and which then fails outside them the way the environment
// variable KZ_PROBE asks (one or more of these, separated by commas), for the test harness's own
// tests of scripts/gtest-group:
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
//   overflow-at-exit               a static destructor overflows its stack
//   overflow-in-thread-at-exit     a static destructor waits for a thread that overflows its stack
//   overflow-in-test               ProbeB.Waits overflows its stack
//   leave-unix-child               ProbeA.Second starts the Unix program sleep, which runs on
//   split-lines                    another thread's line comes between the "[       OK ] " of each
//                                  test's end and the test's name, as when a thread prints while
//                                  GoogleTest writes the line
//   disabled-faults                the disabled tests start a copy of the program that runs on
//                                  (ProbeD) and wait for ever (DISABLED_ProbeE)
//   wait-for-go                    ProbeB.Waits waits until the file KZ_PROBE_GO (a Windows path)
//                                  is there, and passes
//   overflow-text                  ProbeA.First writes Wine's words for a stack overflow in a line
//                                  of its own log, on stdout and on stderr, and passes
//   long-suite                     a suite ProbeL of seven tests, Step0 .. Step6, is there too
//   long-suite-crash               ProbeL.Step4 writes through a null pointer
//   japanese-fails                 ProbeJ.失敗, a test named in Japanese, fails
// With KZ_PROBE_RECORD (a Windows path) set, every test that starts appends its name and the
// process's id to that file, a line each.
#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
// KZ_PROBE names one fault or several, separated by commas.
bool Asked(const char *fault)
{
    const char *probe = getenv("KZ_PROBE");
    size_t length = strlen(fault);
    for (const char *p = probe; p && *p; p = strchr(p, ',') ? strchr(p, ',') + 1 : NULL) {
        if (strncmp(p, fault, length) == 0 && (p[length] == 0 || p[length] == ',')) return true;
    }
    return false;
}

// Calls itself until the stack is gone (NoDeeper, never set, keeps the compiler from calling the
// recursion endless).
volatile int NoDeeper;
__attribute__((noinline)) int Deeper(volatile char *previous)
{
    volatile char frame[4096];
    frame[0] = previous ? previous[0] + 1 : 0;
    if (NoDeeper) return 0;
    return Deeper(frame) + frame[1];
}

DWORD WINAPI OverflowThread(void *) { return (DWORD)Deeper(nullptr); }

// split-lines: the program's stdout goes through a pipe to a thread that copies it to the real
// stdout and writes a line of its own after each "[       OK ] ".
HANDLE SplitThread, RealStdout;
DWORD WINAPI CopyWithTicks(void *pipe)
{
    HANDLE out = RealStdout;
    static const char mark[] = "[       OK ] ";
    size_t matched = 0;
    int ticks = 0;
    char buffer[4096];
    DWORD got, put;
    while (ReadFile((HANDLE)pipe, buffer, sizeof(buffer), &got, NULL) && got) {
        DWORD from = 0;
        for (DWORD i = 0; i < got; i++) {
            matched = buffer[i] == mark[matched] ? matched + 1 : (buffer[i] == mark[0] ? 1 : 0);
            if (matched < sizeof(mark) - 1) continue;
            matched = 0;
            WriteFile(out, buffer + from, i + 1 - from, &put, NULL);
            from = i + 1;
            char tick[32];
            int length = snprintf(tick, sizeof(tick), "tick %d\n", ticks++);
            WriteFile(out, tick, (DWORD)length, &put, NULL);
        }
        WriteFile(out, buffer + from, got - from, &put, NULL);
    }
    return 0;
}

void SplitStdout()
{
    HANDLE read, write;
    if (!CreatePipe(&read, &write, NULL, 0)) return;
    fflush(stdout);
    // _dup2 onto 1 closes the handle of the old descriptor 1 and makes the pipe the process's
    // standard output handle: the copying thread writes to a handle of its own.
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &RealStdout, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return;
    int fd = _open_osfhandle((intptr_t)write, _O_WRONLY | _O_BINARY);
    if (fd < 0 || _dup2(fd, 1) != 0) return;
    _close(fd);
    setvbuf(stdout, NULL, _IONBF, 0);
    SplitThread = CreateThread(NULL, 0, CopyWithTicks, read, 0, NULL);
}

// At the end: the pipe's last writer closed, and all of it copied.
void EndSplitStdout()
{
    if (!SplitThread) return;
    fflush(stdout);
    _close(1);
    WaitForSingleObject(SplitThread, INFINITE);
}

void StartCopyOfSelf()
{
    char self[MAX_PATH], command[MAX_PATH + 32];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    snprintf(command, sizeof(command), "\"%s\" --probe-child", self);
    STARTUPINFOA startup = {sizeof(startup)};
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

struct Faults {
    Faults()
    {
        // The copy that leave-child starts.
        if (strstr(GetCommandLineA(), "--probe-child")) Sleep(INFINITE);
        if (Asked("hang-at-start")) Sleep(INFINITE);
        if (Asked("split-lines")) SplitStdout();
    }
    ~Faults()
    {
        printf("probe: at exit\n");
        fflush(stdout);
        if (Asked("crash-at-exit")) *(volatile int *)nullptr = 1;
        if (Asked("abort-at-exit")) abort();
        if (Asked("hang-at-exit")) Sleep(INFINITE);
        if (Asked("overflow-at-exit")) Deeper(nullptr);
        if (Asked("overflow-in-thread-at-exit")) {
            HANDLE thread = CreateThread(NULL, 0, OverflowThread, NULL, 0, NULL);
            WaitForSingleObject(thread, INFINITE);
        }
        EndSplitStdout();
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

// KZ_PROBE_RECORD: the program's own account of the tests it ran, kept apart from its output.
class RunRecorder : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        const char *path = getenv("KZ_PROBE_RECORD");
        if (!path) return;
        FILE *f = fopen(path, "a");
        if (!f) return;
        fprintf(f, "%s.%s %lu\n", test.test_suite_name(), test.name(), (unsigned long)GetCurrentProcessId());
        fclose(f);
    }
};

struct AddEnvironment {
    AddEnvironment()
    {
        if (Asked("unended-tear-down")) ::testing::AddGlobalTestEnvironment(new UnendedTearDown);
        if (getenv("KZ_PROBE_RECORD")) ::testing::UnitTest::GetInstance()->listeners().Append(new RunRecorder);
    }
} TheEnvironment;

TEST(ProbeA, First)
{
    if (Asked("skip")) GTEST_SKIP() << "probe: skipped";
    EXPECT_EQ(2, 1 + 1);
    if (Asked("unended-line")) printf("probe: no line end");
    if (Asked("overflow-text")) {
        // Seen by the watchers (once a second) before the program ends.
        printf("probe: Wine says \"wine: Unhandled stack overflow\" when a stack overflows\n");
        fprintf(stderr, "probe: wine: Unhandled stack overflow is Wine's line for it\n");
        fflush(stdout);
        fflush(stderr);
        Sleep(2500);
    }
}

TEST(ProbeA, Second)
{
    if (Asked("leave-child")) StartCopyOfSelf();
    if (Asked("leave-unix-child")) {
        // Wine starts a Unix program outside the caller's job, with no process to wait for.
        char command[] = "Z:\\bin\\sleep 9172";
        STARTUPINFOA startup = {sizeof(startup)};
        PROCESS_INFORMATION process = {};
        CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
        if (process.hThread) CloseHandle(process.hThread);
        if (process.hProcess) CloseHandle(process.hProcess);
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
    if (Asked("wait-for-go")) {
        const char *go = getenv("KZ_PROBE_GO");
        while (go && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES) Sleep(100);
    }
    if (Asked("overflow-in-test")) Deeper(nullptr);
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

// Tests named in Japanese: their names are code page 932 in the program, as all of its text is (the
// second byte of 表 is that of a backslash), and so is a parameterised suite's name.
TEST(ProbeJ, 表示)
{
    EXPECT_STREQ("\x95\x5c\x8e\xa6", ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

TEST(ProbeJ, 失敗)
{
    if (Asked("japanese-fails")) ADD_FAILURE() << "probe: a failure";
}

class ProbeP : public ::testing::TestWithParam<int> {};
TEST_P(ProbeP, 雪) { EXPECT_GT(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(夜, ProbeP, ::testing::Values(1, 2));

// A longer suite, there only when asked for (the other cases' lists of tests stay as they are).
class ProbeL : public ::testing::Test {};
class ProbeLStep : public ProbeL {
public:
    explicit ProbeLStep(int step) : Step(step) {}
    void TestBody() override
    {
        if (Step == 4 && Asked("long-suite-crash")) *(volatile int *)nullptr = 1;
        EXPECT_LT(Step, 7);
    }

private:
    int Step;
};
struct AddLongSuite {
    AddLongSuite()
    {
        if (!Asked("long-suite") && !Asked("long-suite-crash")) return;
        for (int step = 0; step < 7; step++) {
            char name[16];
            snprintf(name, sizeof name, "Step%d", step);
            ::testing::RegisterTest("ProbeL", name, nullptr, nullptr, __FILE__, __LINE__,
                                    [=]() -> ProbeL * { return new ProbeLStep(step); });
        }
    }
} TheLongSuite;

// Never run, neither in a group nor by CTest: one leaves a process running, the other hangs.
TEST(ProbeD, DISABLED_Faults)
{
    if (Asked("disabled-faults")) StartCopyOfSelf();
}

TEST(DISABLED_ProbeE, Faults)
{
    if (Asked("disabled-faults")) Sleep(INFINITE);
}
}  // namespace
