/*
 * Feeds made-up system versions and processor identities to the system report, then checks both
 * the log text and the values the query functions hand back. The report fills a record that the
 * queries read, so a test reports first and queries afterwards. A LogCapture has to exist before
 * the report runs for its lines to be caught. The record outlives a single test, which is why one
 * test reports twice to look for leftovers and another clears the record after writing to it
 * directly. One test runs the report on the real machine and can check only the shape of the
 * result.
 */
#include <gtest/gtest.h>
#include "core/cpu.h"
#include "core/log.h"
#include "core/system_info.h"
#include "log_capture.h"
#include <string.h>
#include <string>

namespace {
// The csd text and its terminator must fit the 128 bytes of szCSDVersion.
OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char *csd)
{
    OSVERSIONINFOA v;
    memset(&v, 0, sizeof(v));
    v.dwOSVersionInfoSize = sizeof(v);
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    strcpy(v.szCSDVersion, csd);
    return v;
}

// Fields without a parameter stay zero. An empty brand stands for a processor that gives no name.
CpuIdentity Cpu(int cpuid, int tsc, int mmx, const char *vendor, const char *brand)
{
    CpuIdentity c;
    memset(&c, 0, sizeof(c));
    c.HasCpuid = cpuid;
    c.HasTimeStampCounter = tsc;
    c.HasMmx = mmx;
    strcpy(c.Vendor, vendor);
    strcpy(c.Brand, brand);
    return c;
}
}

TEST(SystemInfo, OperatingSystemTable)
{
    // Csd tells apart releases that share their numbers: 4.10 with "A" is Windows98SE, without it
    // Windows98.
    struct Row {
        DWORD Platform, Major, Minor;
        const char *Csd;
        const char *Name;
        int Code;
    } rows[] = {
        {VER_PLATFORM_WIN32s, 3, 10, "", "Windows3.1", 0},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "", "Windows95", 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "C", "Windows95OSR2", 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, " C", "Windows95", 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "A", "Windows98SE", 2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "", "Windows98", 2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, "", "WindowsMe", 3},
        {VER_PLATFORM_WIN32_NT, 3, 51, "", "WindowsNT 3.51", 0x104},
        {VER_PLATFORM_WIN32_NT, 4, 0, "", "Windows4.0", 0x105},
        {VER_PLATFORM_WIN32_NT, 5, 0, "", "Windows2000", 0x106},
        {VER_PLATFORM_WIN32_NT, 5, 1, "Service Pack 2", "WindowsXP", 0x107},
        // Versions the table does not know leave the code as it was.
        {VER_PLATFORM_WIN32_NT, 5, 2, "", "Windows", -7},
        {VER_PLATFORM_WIN32_NT, 10, 0, "", "Windows", -7},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 50, "", "Windows", -7},
    };
    for (const Row &r : rows) {
        OSVERSIONINFOA v = Version(r.Platform, r.Major, r.Minor, 1, r.Csd);
        // Both outputs are set afresh for each row, since an unknown version must leave them
        // alone. No known system has the code -7, so an untouched code can be told from a written
        // one.
        char name[64] = "Windows";
        int code = -7;
        DescribeOperatingSystem(&v, name, &code);
        EXPECT_STREQ(name, r.Name) << r.Platform << " " << r.Major << "." << r.Minor;
        EXPECT_EQ(code, r.Code) << r.Name;
    }
}

TEST(SystemInfo, ReportOnWindowsXpWithMmx)
{
    LogCapture log;
    OSVERSIONINFOA v = Version(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2");
    CpuIdentity c = Cpu(1, 0, 1, "GenuineIntel", "Test CPU 1");
    EXPECT_EQ(ReportSystemInfoUnlocked(&v, &c), 0);
    // The whole log is compared, so the order of the lines counts, and so does the absence of a
    // speed line when there is no time-stamp counter.
    EXPECT_EQ(log.Read(), "システムの情報を出力します\r\n"
                          "\tＫＺライブラリ Ver" ENGINE_VERSION_TEXT "\r\n\r\n"
                          "\tＯＳ  WindowsXP ( Build 2600 Service Pack 2 )\r\n"
                          "\tＭＭＸ命令を使用します\r\n"
                          "\tＣＰＵベンダ：GenuineIntel\r\n"
                          "\tＣＰＵ名：Test CPU 1\r\n");
    int version = 0, directX = 0, os = 0;
    EXPECT_EQ(QueryEngineVersion(&version, &directX, &os), 0);
    EXPECT_EQ(version, ENGINE_VERSION_CODE);
    EXPECT_EQ(directX, 0x70000);
    EXPECT_EQ(os, 0x107);
    EXPECT_EQ(IsMmxAvailable(), 1);
    // The "x" here and the -1 below are not valid answers, so an empty text and a speed of 0 prove
    // that the query wrote them.
    char osText[256], dxText[256] = "x", cpuName[256];
    int speed = -1;
    QuerySystemInfoTexts(osText, dxText, cpuName, &speed, NULL, NULL, NULL, NULL, NULL, NULL);
    EXPECT_STREQ(osText, "WindowsXP ( Build 2600 Service Pack 2 )");
    EXPECT_STREQ(dxText, "");
    EXPECT_STREQ(cpuName, "Test CPU 1");
    EXPECT_EQ(speed, 0) << "no time-stamp counter, no speed";
    EXPECT_EQ(IsTimeStampCounterUsable(), 0);

    // The log's indent is back where it was.
    WriteLog("after\n");
    EXPECT_EQ(log.Read().substr(log.Read().size() - 7), "after\r\n");
}

TEST(SystemInfo, ReportWithoutIdentificationInstruction)
{
    LogCapture log;
    OSVERSIONINFOA v = Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, "A");
    // The first report leaves MMX on and a processor name behind. The second must reset both, or
    // the checks below would see the old values.
    CpuIdentity first = Cpu(1, 0, 1, "GenuineIntel", "Named");
    ReportSystemInfoUnlocked(&v, &first);
    // From here on the capture holds the second report only.
    log.Restart();
    CpuIdentity c = Cpu(0, 0, 0, "", "");
    ReportSystemInfoUnlocked(&v, &c);
    // "ＣＰＵＩＤ命令は使えません" in code page 932.
    const std::string noCpuid = "\x82\x62\x82\x6f\x82\x74\x82\x68\x82\x63\x96\xbd\x97\xdf\x82\xcd\x8e\x67\x82\xa6\x82"
                                "\xdc\x82\xb9\x82\xf1";
    std::string text = log.Read();
    // One search string spans both lines, so the message must follow the system line directly.
    EXPECT_NE(text.find("\tＯＳ  Windows98SE ( Build 1998 A )\r\n\t" + noCpuid + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ＣＰＵベンダ"), std::string::npos);
    EXPECT_EQ(IsMmxAvailable(), 0);
    char name[256] = "x";
    int speed = -1;
    QuerySystemInfoTexts(NULL, NULL, name, &speed, NULL, NULL, NULL, NULL, NULL, NULL);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(speed, 0);
    int os = 0;
    QueryEngineVersion(NULL, NULL, &os);
    EXPECT_EQ(os, 2);
}

TEST(SystemInfo, MeasuresSpeedWithTheTimeStampCounter)
{
    // The identity below is made up, but the speed is measured on the processor running the test,
    // which therefore needs a real counter.
    if (!CheckTimeStampCounterSupport()) GTEST_SKIP() << "processor has no time-stamp counter";
    LogCapture log;
    OSVERSIONINFOA v = Version(VER_PLATFORM_WIN32_NT, 10, 0, 19045, "");
    CpuIdentity c = Cpu(1, 1, 0, "AuthenticAMD", "");
    ReportSystemInfoUnlocked(&v, &c);
    int speed = 0;
    QuerySystemInfoTexts(NULL, NULL, NULL, &speed, NULL, NULL, NULL, NULL, NULL, NULL);
    // The speed is in MHz and depends on the machine, so the bounds only rule out absurd results.
    EXPECT_GT(speed, 50);
    EXPECT_LT(speed, 100000);
    EXPECT_EQ(IsTimeStampCounterUsable(), 1);
    // Cycles per second divided by a million are MHz, so 3,000,000,000 matches a speed of 3000.
    // The tolerance of 1 covers the fraction lost in the whole number.
    EXPECT_NEAR((double)QueryCpuCyclesPerSecond() / 1e6, speed, 1.0);
    char line[128];
    // The log gives GHz with two decimals: 3000 MHz reads 3.00GHz.
    snprintf(line, sizeof(line), "\tＣＰＵ動作速度：大体%.2fGHz\r\n\tＭＭＸは使えません\r\n", speed * 0.001);
    std::string text = log.Read();
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("ＣＰＵ名"), std::string::npos) << "no brand, no name line";
}

TEST(SystemInfo, LiveReportIsSane)
{
    LogCapture log;
    EXPECT_EQ(OutputSystemInfo(), 0);
    char osText[256];
    int speed = -1;
    QuerySystemInfoTexts(osText, NULL, NULL, &speed, NULL, NULL, NULL, NULL, NULL, NULL);
    EXPECT_EQ(strncmp(osText, "Windows", 7), 0) << osText;
    EXPECT_NE(strstr(osText, "( Build "), nullptr) << osText;
    // 0 is allowed, as it is the answer when there is no usable counter.
    EXPECT_GE(speed, 0);
    EXPECT_EQ(IsMmxAvailable(), CheckMMXSupport());
    // Searching backwards from position 0 can match only there, so this tests that the log starts
    // with the heading.
    EXPECT_EQ(log.Read().rfind("システムの情報を出力します\r\n", 0), 0u);
}

TEST(SystemInfo, QueriesTakeNullsAndReportMegabytes)
{
    EXPECT_EQ(QueryEngineVersion(NULL, NULL, NULL), 0);
    EXPECT_EQ(QuerySystemInfoTexts(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), 0);
    // The returned pointer leads to the record the queries read, so values written through it come
    // back from them.
    SystemInfoRecord *r = QuerySystemInfo();
    r->TotalPhysicalMemory = 1024u << 20;
    // The top bit is set, so the count must be read as unsigned: 2048 megabytes, not -2048.
    r->FreePhysicalMemory = 0x80000000u;
    r->TotalVideoMemory = 0xFFFFFFFFu;
    // Half a megabyte, which a whole-number division would turn into 0.
    r->FreeVideoMemory = 1u << 19;
    strcpy(r->DisplayDriverName, "drv");
    strcpy(r->DisplayDriverDescription, "desc");
    double total = 0, free = 0, vtotal = 0, vfree = 0;
    char name[256], desc[256];
    // The free amount comes before the total, for main memory and for video memory alike.
    QuerySystemInfoTexts(NULL, NULL, NULL, NULL, &free, &total, name, desc, &vfree, &vtotal);
    EXPECT_EQ(total, 1024.0);
    EXPECT_EQ(free, 2048.0);
    EXPECT_GT(vtotal, 4095.9);
    EXPECT_EQ(vfree, 0.5);
    EXPECT_STREQ(name, "drv");
    EXPECT_STREQ(desc, "desc");
    // Later tests in the same process would otherwise find these invented values.
    memset(r, 0, sizeof(*r));
}

TEST(SystemInfo, MemoryCountsSaturateAtTheFieldsLimit)
{
    // The cases sit around the 32-bit limit. Plain truncation would turn 1ull << 32 into 0 and 8
    // GB plus 5 bytes into 5; both must give the largest value instead.
    const struct {
        unsigned long long bytes;
        uint32_t want;
    } cases[] = {{0, 0}, {1024ull << 20, 1024u << 20}, {0xFFFFFFFFull, 0xFFFFFFFFu}, {1ull << 32, 0xFFFFFFFFu},
                 {8ull << 30, 0xFFFFFFFFu}, {(8ull << 30) + 5, 0xFFFFFFFFu}};
    for (const auto &c : cases) EXPECT_EQ(SaturateMemoryBytes(c.bytes), c.want) << c.bytes;
}

TEST(SystemInfo, VersionCodeSpellsTheVersionText)
{
    const char *t = ENGINE_VERSION_TEXT;
    // An assertion that stops the test, because the checks below index fixed positions.
    ASSERT_EQ(strlen(t), 5u);
    EXPECT_EQ(t[1], '.');
    EXPECT_TRUE(t[4] >= 'a' && t[4] <= 'f');
    // The text without its point is read as four hexadecimal digits, the closing letter being one
    // of them: "1.23a" would give 0x123A.
    char digits[5] = {t[0], t[2], t[3], t[4], 0};
    EXPECT_EQ((int)strtol(digits, NULL, 16), ENGINE_VERSION_CODE);
}
