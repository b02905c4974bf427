/*
 * Compares the exact bytes that the log calls leave in a file, or hand to a debugger-output
 * callback, with expected strings. A LogCapture in each test opens an empty log in a folder of its
 * own with stamps off, and its destructor puts the stamps, the clock and the debugger output back.
 * FakeNow and DebugSeen outlive a test, so a test sets or clears them before it relies on them.
 */
#include <gtest/gtest.h>
#include "core/log.h"
#include "core/memory.h"
#include "log_capture.h"
#include "support/hex_bytes.h"
#include <inttypes.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {
// A stamp is the clock's distance from the time of opening, so a test sets this once before the
// log opens and again before it writes: 2523 - 1000 gives "1523:".
unsigned int FakeNow;
unsigned int FakeClock() { return FakeNow; }

// Grows with every captured call, so a test clears it before installing CaptureDebug; otherwise
// text from an earlier test would still be in it.
std::string DebugSeen;
void CaptureDebug(const char *text) { DebugSeen += text; }
}

// One row of the table: the Texts go out in separate WriteLog calls, which lets a row show what
// carries over from one call to the next, such as being in the middle of a line.
struct LogWriteCase {
    const char *Name;
    int Stamps;
    int Indent;
    std::vector<const char *> Texts;
    std::string Expected;
};

TEST(LogFile, WritesAreByteExact)
{
    // The fake clock reads 1000 when the log opens and 2523 at every write.
    const LogWriteCase cases[] = {
        {"stamp, two TABs, LF inside, then a continuation", 1, 2, {"a\nb", "c\n"}, "1523:\t\ta\r\nb" "c\r\n"},
        {"text with CR LF passes unchanged from there on", 0, 0, {"a\r\nb\nc"}, "a\r\nb\nc"},
        {"LF before the first CR LF is still converted", 0, 0, {"x\ny\r\nz\n"}, "x\r\ny\r\nz\n"},
        {"leading LF", 0, 0, {"\nx"}, "\r\nx"},
        {"no stamp: TAB then text", 0, 1, {"line\n"}, "\tline\r\n"},
        {"only the first line of a text gets the TABs", 0, 1, {"a\nb\n", "c\n"}, "\ta\r\nb\r\n\tc\r\n"},
        {"each line start gets a stamp", 1, 0, {"p\n", "q\n"}, "1523:p\r\n1523:q\r\n"},
        {"mid-line text gets no second stamp", 1, 0, {"ab", "cd\n"}, "1523:abcd\r\n"},
        {"empty text writes nothing", 1, 0, {"", "z\n"}, "1523:z\r\n"},
        // 0x95 0x5C is one character whose trail byte is a backslash; the Japanese text must
        // reach the file as code page 932 bytes.
        {"code page 932 bytes", 0, 0, {"表\n", "ＭＭＸ\n"}, "\x95\x5C\r\n\x82\x6C\x82\x6C\x82\x77\r\n"},
    };
    LogCapture log;
    SetLogClock(FakeClock);
    for (const LogWriteCase &c : cases) {
        // Must come before the restart, because opening the log is what fixes the zero point of
        // the stamps.
        FakeNow = 1000;
        log.Restart();
        FakeNow = 2523;
        EnableLogTimeStamp(c.Stamps);
        // Nothing outdents after a case. The expected texts rely on the restart to bring the
        // indent back to zero and to forget an unfinished line: the case "leading LF" ends in
        // mid-line, yet the next one gets its TAB.
        for (int i = 0; i < c.Indent; i++) IndentLog();
        // The result is -1 for written text too, so it cannot tell success from failure; the file
        // has to be read.
        for (const char *t : c.Texts) EXPECT_EQ(WriteLog(t), -1);
        std::string got = log.Read();
        EXPECT_EQ(got, c.Expected) << c.Name << "\nexpected " << HexBytes(c.Expected) << "\ngot      " << HexBytes(got);
    }
}

TEST(LogFile, DebuggerOutputGetsTabsAndTextButNoStamp)
{
    LogCapture log;
    DebugSeen.clear();
    SetLogDebugOutput(CaptureDebug);
    // LogCapture turned stamps off. They are turned on here so that the missing stamp in DebugSeen
    // comes from the debugger route and not from the setting.
    EnableLogTimeStamp(1);
    IndentLog();
    WriteLog("a\nb");
    OutdentLog();
    EXPECT_EQ(DebugSeen, "\ta\r\nb");
}

TEST(LogFile, OffWritesNothingAnywhere)
{
    LogCapture log;
    DebugSeen.clear();
    SetLogDebugOutput(CaptureDebug);
    EnableLogFile(0);
    EXPECT_EQ(WriteLog("hidden\n"), -1);
    EXPECT_EQ(PrintToLog("%d\n", 5), -1);
    // LogCapture's destructor does not touch this switch, so the test turns it back on itself;
    // otherwise logging would stay off for code that runs later without a LogCapture.
    EnableLogFile(1);
    EXPECT_EQ(log.Read(), "");
    EXPECT_EQ(DebugSeen, "");
}

TEST(LogFile, NothingIsWrittenBeforeTheStartupDirectoryIsKnown)
{
    LogCapture log;
    DebugSeen.clear();
    SetLogDebugOutput(CaptureDebug);
    SetStartupDirectoryForTest("");
    WriteLog("early\n");
    SetStartupDirectoryForTest(log.Directory.c_str());
    // The file already exists from LogCapture's opening, and Read uses LogCapture's own path, so
    // dropped text shows as an empty file and not as "<missing>".
    EXPECT_EQ(log.Read(), "");
    EXPECT_EQ(DebugSeen, "");
}

TEST(LogFile, UserWindowModeSendsConvertedTextToTheDebuggerOnly)
{
    LogCapture log;
    // LogCapture's constructor has already created the file; without this deletion the check for
    // "<missing>" could not hold.
    DeleteFileA(log.Path().c_str());
    SetLogUserWindowModeUnlocked(1);
    OpenLogFile();
    EXPECT_EQ(log.Read(), "<missing>") << "no log file in user-window mode";
    DebugSeen.clear();
    SetLogDebugOutput(CaptureDebug);
    IndentLog();
    WriteLog("u\nv");
    OutdentLog();
    // The indent is one, yet no TAB arrives: in this mode only the line feed is converted. The
    // same indent gives a TAB in the debugger text of the normal mode.
    EXPECT_EQ(DebugSeen, "u\r\nv");
    EXPECT_EQ(log.Read(), "<missing>");
}

TEST(LogFile, OpenStartsEmptyAndWritesKeepTheCurrentDirectory)
{
    LogCapture log;
    WriteLog("old\n");
    EXPECT_EQ(log.Read(), "old\r\n");
    // The folder is noted before the reopening and again after the write, so one comparison covers
    // both calls.
    char before[MAX_PATH], after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    OpenLogFile();
    EXPECT_EQ(log.Read(), "");
    WriteLog("new\n");
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(log.Read(), "new\r\n");
}

TEST(LogFile, UnopenableFileLosesTheTextAndRestoresTheDirectory)
{
    LogCapture log;
    // The file has to go first, since a folder cannot be created under a name that is taken.
    DeleteFileA(log.Path().c_str());
    CreateDirectoryA(log.Path().c_str(), NULL);  // a folder named Log.txt cannot be opened
    DebugSeen.clear();
    SetLogDebugOutput(CaptureDebug);
    char before[MAX_PATH], after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    EXPECT_EQ(WriteLog("lost"), -1);
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(DebugSeen, "");
    // The mid-line flag is untouched, so once the file can be opened the next text starts a line.
    RemoveDirectoryA(log.Path().c_str());
    EnableLogTimeStamp(1);
    SetLogClock(FakeClock);
    FakeNow = 1000;
    OpenLogFile();
    FakeNow = 1007;
    WriteLog("x\n");
    EXPECT_EQ(log.Read(), "7:x\r\n");
}

TEST(LogFile, IndentIsCappedAndOutdentStopsAtZero)
{
    LogCapture log;
    EXPECT_EQ(OutdentLog(), 0);
    WriteLog("z\n");
    for (int i = 0; i < 300; i++) IndentLog();
    WriteLog("deep\n");
    // The cap applies to the TABs written, not to the count: 300 indents less 299 outdents leave
    // one, so "one" gets a single TAB. A count stopped at the cap would already have reached zero.
    for (int i = 0; i < 299; i++) OutdentLog();
    WriteLog("one\n");
    EXPECT_EQ(OutdentLog(), 0);
    EXPECT_EQ(OutdentLog(), 0);
    WriteLog("zero\n");
    EXPECT_EQ(log.Read(), "z\r\n" + std::string(LOG_MAX_INDENT_TABS, '\t') + "deep\r\n\tone\r\nzero\r\n");
}

TEST(LogFile, LongFormattedLineIsCutNeverOverflowed)
{
    LogCapture log;
    // 2,000 bytes of path: the line keeps 1,022 bytes and still ends with its line end.
    std::string path(2000, 'p');
    EXPECT_EQ(WriteLogFormat("%s", path.c_str()), -1);
    EXPECT_EQ(log.Read(), std::string(1022, 'p') + "\r\n");

    // A cut that would split a two-byte character drops its lead byte; otherwise the line feed
    // would be read as the character's trail byte and the line would not end.
    log.Restart();
    // 1,021 bytes leave room for one more, which could hold just the lead byte of the first
    // two-byte character, so the result stays at 1,021.
    std::string text = std::string(1021, 'a');
    for (int i = 0; i < 20; i++) text += "表";
    WriteLogFormat("%s", text.c_str());
    // Starting on a line of its own proves that the cut line really ended.
    WriteLog("next\n");
    EXPECT_EQ(log.Read(), std::string(1021, 'a') + "\r\nnext\r\n");

    log.Restart();
    // 1,020 bytes plus one two-byte character fill the 1,022 exactly; the second character is
    // dropped whole.
    WriteLogFormat("%s%s", std::string(1020, 'a').c_str(), "表表");
    EXPECT_EQ(log.Read(), std::string(1020, 'a') + "\x95\x5C\r\n");

    // The public formatting calls cut at 1,023 bytes and add no line end.
    log.Restart();
    PrintToLog("%s", path.c_str());
    PrintToLogDuplicate("%s", "!\n");
    EXPECT_EQ(log.Read(), std::string(1023, 'p') + "!\r\n");
}

TEST(LogFile, FormatAddsALineEndEvenAfterOne)
{
    LogCapture log;
    WriteLogFormat("n=%d", 12);
    WriteLogFormat("own end\n");
    EXPECT_EQ(log.Read(), "n=12\r\nown end\r\n\r\n");
}

TEST(LogFile, LongTextUsesABlockThatIsGivenBack)
{
    LogCapture log;
    std::string text;
    for (int i = 0; i < 100; i++) text += "123456789\n";  // 1,000 bytes
    // Taken before the write, so that a working block still held afterwards would show in the size
    // or in the count.
    int size = QueryTrackedTotalSize(), count = QueryTrackedBlockCount();
    WriteLog(text.c_str());
    EXPECT_EQ(QueryTrackedTotalSize(), size);
    EXPECT_EQ(QueryTrackedBlockCount(), count);
    std::string expected;
    for (int i = 0; i < 100; i++) expected += "123456789\r\n";
    EXPECT_EQ(log.Read(), expected);
}

TEST(LogFile, DatedName)
{
    char name[64];
    // Month, day and time parts are written without leading zeros, as the 3, 7 and 0 of the second
    // name show.
    FormatDatedLogName(name, 2026, 12, 13, 20, 5, 7);
    EXPECT_STREQ(name, "Log2026_12_13_20_5_7.txt");
    FormatDatedLogName(name, 2026, 3, 7, 9, 5, 0);
    EXPECT_STREQ(name, "Log2026_3_7_9_5_0.txt");

    LogCapture log;
    NameLogByStartTime(2);  // only exactly 1 switches it on
    OpenLogFile();
    EXPECT_STREQ(GetLogFileName(), "Log.txt");

    NameLogByStartTime(1);
    SYSTEMTIME t;
    GetLocalTime(&t);
    OpenLogFile();
    std::string dated = GetLogFileName();
    // A find from the back limited to position 0 is a prefix test. Just the year is compared, so a
    // second that passes between GetLocalTime and the opening does no harm.
    EXPECT_EQ(dated.rfind("Log" + std::to_string(t.wYear) + "_", 0), 0u) << dated;
    WriteLog("dated\n");
    EXPECT_EQ(log.Read(dated.c_str()), "dated\r\n");
    // The name is chosen when the log opens, so the switch is followed by another opening before
    // the name is checked.
    NameLogByStartTime(0);
    OpenLogFile();
    EXPECT_STREQ(GetLogFileName(), "Log.txt");
}

TEST(LogFile, DumpBytesWritesWholeAndShortLines)
{
    LogCapture log;
    unsigned char bytes[20];
    for (int i = 0; i < 20; i++) bytes[i] = (unsigned char)('A' + i);
    // This replaces the 'S': the hex part still shows 00 54, while the character part stops after
    // "QR" and loses the 'T'.
    bytes[18] = 0;  // a zero byte ends the character part
    DumpBytesToLog(bytes, 20);
    char expected[512];
    // Sixteen bytes make a line, in groups of four; the remaining four make a short line without
    // padding. The addresses are those of the array itself, so they are formatted at run time.
    snprintf(expected, sizeof(expected),
             "\r\n%08" PRIxPTR " : 41 42 43 44  45 46 47 48  49 4a 4b 4c  4d 4e 4f 50 : ABCD EFGH IJKL MNOP\r\n"
             "%08" PRIxPTR " : 51 52 00 54 : QR\r\n",
             (uintptr_t)bytes, (uintptr_t)(bytes + 16));
    EXPECT_EQ(log.Read(), expected);

    log.Restart();
    // A count of zero or less dumps no bytes but still writes the opening line end, one for each
    // call.
    DumpBytesToLog(bytes, 0);
    DumpBytesToLog(bytes, -5);
    EXPECT_EQ(log.Read(), "\r\n\r\n");
}
