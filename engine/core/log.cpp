// The log file: opened, appended to and closed on every write, so the file on disk is complete
// whatever happens to the process afterwards. Line feeds become CR LF; each line starts with the
// milliseconds since the log was opened and one TAB per indent level.
#include "core/log.h"
#include "core/api_lock.h"
#include "core/memory.h"
#include "core/text.h"
#include "file/file_access.h"
#include <windows.h>
#include <mmsystem.h>
#include <inttypes.h>
#include <limits.h>

namespace {
struct LogState {
    int Off;
    int DatedName;
    int NoStamp;
    int IndentLevel;
    int MidLine;
    int UserWindowMode;
    unsigned int StartTime;
    char FileName[64];
    LogClockFunction Clock;
    LogDebugOutputFunction DebugOutput;
} Log;
}

void ClearLogStateUnlocked() { ZeroMemory(&Log, sizeof(Log)); }

// Texts up to this length are converted on the stack.
static const size_t StackTextLength = 255;

static unsigned int ProcessClock() { return timeGetTime(); }

static unsigned int LogNow() { return (Log.Clock ? Log.Clock : ProcessClock)(); }

static void DebugOutput(const char *text)
{
    if (Log.DebugOutput) Log.DebugOutput(text);
    else OutputDebugStringA(text);
}

static const char *LogFileName() { return Log.FileName[0] ? Log.FileName : "Log.txt"; }

// Makes the start-up directory current through the installed file-access table; remembered
// receives the directory to go back to ("" when it could not be read).
static void EnterStartupDirectory(char *remembered)
{
    FillBytes(remembered, 0, MAX_PATH);
    FileAccessGetDir(remembered);
    remembered[MAX_PATH - 1] = 0;
    FileAccessSetDir(GetStartupDirectory());
}

static void LeaveStartupDirectory(const char *remembered)
{
    if (remembered[0]) FileAccessSetDir(remembered);
}

// A cut formatted text may end in the lead byte of a two-byte character; that byte would swallow
// the line feed that follows it, so drop it.
static void TrimDanglingLeadByte(char *text)
{
    size_t i = 0;
    while (text[i]) {
        if (IsDoubleByteLead((unsigned char)text[i])) {
            if (!text[i + 1]) {
                text[i] = 0;
                return;
            }
            i += 2;
        } else {
            i++;
        }
    }
}

// Copies text into out turning each line feed into CR LF, up to the first line feed that a
// carriage return already precedes; from there the text is copied unchanged. out holds twice
// the text's length plus one. Returns the converted length.
static size_t ConvertLineEnds(const char *text, char *out)
{
    const char *from = text;
    char *to = out;
    const char *lf = FindFirstChar(from, '\n');
    while (lf && (lf == text || lf[-1] != '\r')) {
        while (from < lf) *to++ = *from++;
        *to++ = '\r';
        *to++ = '\n';
        from = lf + 1;
        lf = FindFirstChar(from, '\n');
    }
    while (*from) *to++ = *from++;
    *to = 0;
    return (size_t)(to - out);
}

static void WriteBytes(HANDLE file, const char *bytes, size_t count)
{
    DWORD written;
    if (count) WriteFile(file, bytes, (DWORD)count, &written, NULL);
}

int WriteLogUnlocked(const char *text)
{
    if (!text || !*text) return -1;
    size_t length = 0;
    while (text[length]) length++;

    char stackBuffer[StackTextLength * 2 + 1];
    char *converted = stackBuffer;
    char *block = NULL;
    if (length > StackTextLength) {
        if (length > ((size_t)INT_MAX - 1) / 2) return -1;
        block = (char *)TrackedAllocUnlocked(length * 2 + 1, "", 0);
        if (!block) return -1;
        converted = block;
    }
    size_t convertedLength = ConvertLineEnds(text, converted);

    if (Log.UserWindowMode) {
        DebugOutput(converted);
    } else if (!Log.Off && GetStartupDirectory()[0]) {
        char remembered[MAX_PATH];
        EnterStartupDirectory(remembered);
        HANDLE file = CreateFileA(LogFileName(), GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            SetFilePointer(file, 0, NULL, FILE_END);
            if (!Log.MidLine) {
                if (!Log.NoStamp) {
                    char stamp[FORMAT_BUFFER_SIZE];
                    FormatString(stamp, "%d:", (int)(LogNow() - Log.StartTime));
                    size_t n = 0;
                    while (stamp[n]) n++;
                    WriteBytes(file, stamp, n);
                }
                if (Log.IndentLevel > 0) {
                    char tabs[LOG_MAX_INDENT_TABS + 1];
                    int count = Log.IndentLevel < LOG_MAX_INDENT_TABS ? Log.IndentLevel : LOG_MAX_INDENT_TABS;
                    FillBytes(tabs, '\t', (size_t)count);
                    tabs[count] = 0;
                    WriteBytes(file, tabs, (size_t)count);
                    DebugOutput(tabs);
                }
            }
            WriteBytes(file, converted, convertedLength);
            DebugOutput(converted);
            Log.MidLine = converted[convertedLength - 1] != '\n';
            CloseHandle(file);
        }
        LeaveStartupDirectory(remembered);
    }

    if (block) TrackedFreeUnlocked(block);
    return -1;
}

int WriteLogFormat(const char *format, ...)
{
    if (!format) return -1;
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    // One byte is kept back for the line end.
    FormatStringBoundedV(buffer, sizeof(buffer) - 1, format, args);
    va_end(args);
    TrimDanglingLeadByte(buffer);
    AppendString(buffer, "\n");
    return WriteLogUnlocked(buffer);
}

int WriteLog(const char *text)
{
    ApiLockScope lock;
    return WriteLogUnlocked(text);
}

int PrintToLog(const char *format, ...)
{
    if (!format) return -1;
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, format, args);
    va_end(args);
    TrimDanglingLeadByte(buffer);
    ApiLockScope lock;
    return WriteLogUnlocked(buffer);
}

int PrintToLogDuplicate(const char *format, ...)
{
    if (!format) return -1;
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, format, args);
    va_end(args);
    TrimDanglingLeadByte(buffer);
    ApiLockScope lock;
    return WriteLogUnlocked(buffer);
}

int IndentLogUnlocked()
{
    if (Log.IndentLevel < INT_MAX) Log.IndentLevel++;
    return 0;
}

int OutdentLogUnlocked()
{
    if (Log.IndentLevel > 0) Log.IndentLevel--;
    return 0;
}

int EnableLogTimeStampUnlocked(int flag)
{
    Log.NoStamp = flag == 0;
    return 0;
}

int EnableLogFileUnlocked(int flag)
{
    Log.Off = flag == 0;
    return 0;
}

int NameLogByStartTimeUnlocked(int flag)
{
    Log.DatedName = flag;
    return 0;
}

void FormatDatedLogName(char *name, int year, int month, int day, int hour, int minute, int second)
{
    const int parts[6] = {year, month, day, hour, minute, second};
    char number[40];
    CopyString(name, "Log");
    for (int i = 0; i < 6; i++) {
        if (i) AppendString(name, "_");
        AppendString(name, FormatInt(parts[i], number, 10));
    }
    AppendString(name, ".txt");
}

// The current folder as the user can find it: under Wine its Unix path (Wine's kernel32 has
// wine_get_unix_file_name; its answer is UTF-8, as the Unix console shows it, from the process
// heap), which names where the user stands, not the drive letter Wine maps that to; elsewhere, or
// when Wine has no name for it, the Windows path. "" when there is neither.
static void CurrentFolderForUser(char *out, DWORD size)
{
    out[0] = 0;
    typedef char *(CDECL * UnixFileName)(const WCHAR *);
    UnixFileName unixFileName =
        (UnixFileName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH];
    if (unixFileName && GetCurrentDirectoryW(MAX_PATH, wide) - 1 < MAX_PATH - 1) {
        // Wine starts in the folder as the shell's PWD names it, through links; the folder's own
        // path (as pwd -P shows it) is the final path of a handle to it, where there is that call.
        typedef DWORD(WINAPI * FinalPathName)(HANDLE, WCHAR *, DWORD, DWORD);
        FinalPathName finalPathName =
            (FinalPathName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW");
        HANDLE folder = finalPathName ? CreateFileW(L".", FILE_LIST_DIRECTORY,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL)
                                      : INVALID_HANDLE_VALUE;
        if (folder != INVALID_HANDLE_VALUE) {
            WCHAR final[MAX_PATH];
            DWORD length = finalPathName(folder, final, MAX_PATH, 0);
            CloseHandle(folder);
            if (length > 0 && length < MAX_PATH) lstrcpyW(wide, final);
        }
        char *name = unixFileName(wide);
        if (name) {
            CopyStringBounded(out, size, name);
            HeapFree(GetProcessHeap(), 0, name);
            return;
        }
    }
    if (GetCurrentDirectoryA(size, out) >= size) out[0] = 0;
}

// The log is where the engine says what went wrong: when it cannot be started, that is said once
// on the console (the standard error handle, when the process has one), as the log has no line for
// it, with the folder it was to be in as the user names it. Later writes still try the file: a log that could not be made anew but can be appended to
// (an old one that could not be deleted) takes this run's lines after the old ones.
static void ReportLogNotMade(DWORD error)
{
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (console == NULL || console == INVALID_HANDLE_VALUE) return;
    HANDLE old = CreateFileA(Log.FileName, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    int appendable = old != INVALID_HANDLE_VALUE;
    if (appendable) CloseHandle(old);
    char folder[MAX_PATH * 3];
    CurrentFolderForUser(folder, sizeof(folder));
    char text[FORMAT_BUFFER_SIZE];
    FormatString(text,
                 appendable ? "engine: the log %s in %s could not be made anew (Windows error %u): this run's "
                              "lines go after the old ones in it\n"
                            : "engine: the log %s could not be made in %s (Windows error %u): nothing of this "
                              "run is logged\n",
                 Log.FileName, folder, (unsigned)error);
    size_t n = 0;
    while (text[n]) n++;
    DWORD written;
    WriteFile(console, text, (DWORD)n, &written, NULL);
}

int OpenLogFile()
{
    if (Log.Off == 1 || Log.UserWindowMode == 1) return 1;
    if (Log.DatedName == 1) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        FormatDatedLogName(Log.FileName, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    } else {
        CopyString(Log.FileName, "Log.txt");
    }

    // Start-up has just made the start-up directory current; go through it explicitly all the
    // same so the file lands beside the later writes.
    char remembered[MAX_PATH] = "";
    int known = GetStartupDirectory()[0] != 0;
    if (known) EnterStartupDirectory(remembered);
    DeleteFileA(Log.FileName);
    HANDLE file = CreateFileA(Log.FileName, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    else ReportLogNotMade(GetLastError());
    if (known) LeaveStartupDirectory(remembered);

    Log.IndentLevel = 0;
    Log.MidLine = 0;
    Log.StartTime = LogNow();
    return 1;
}

void DumpBytesToLog(const void *p, int size)
{
    const unsigned char *b = (const unsigned char *)p;
    WriteLogUnlocked("\n");
    if (size <= 0) return;
    int whole = size / 16;
    for (int g = 0; g < whole; g++, b += 16) {
        WriteLogFormat("%08" PRIxPTR " : %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  "
                       "%02x %02x %02x %02x : %c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c",
                       (uintptr_t)b, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                       b[12], b[13], b[14], b[15], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
                       b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    int rest = size % 16;
    if (!rest) return;
    char line[FORMAT_BUFFER_SIZE];
    char piece[FORMAT_BUFFER_SIZE];
    FormatString(line, "%08" PRIxPTR " : ", (uintptr_t)b);
    for (int i = 0; i < rest; i++) {
        FormatString(piece, "%02x ", b[i]);
        AppendString(line, piece);
    }
    AppendString(line, ": ");
    size_t at = 0;
    while (line[at]) at++;
    // The characters end at a zero byte, as a "%s" of the bytes would.
    for (int i = 0; i < rest && b[i]; i++) line[at++] = (char)b[i];
    line[at++] = '\n';
    line[at] = 0;
    WriteLogUnlocked(line);
}

void SetLogUserWindowModeUnlocked(int flag) { Log.UserWindowMode = flag; }

void ResetLogLineStateUnlocked()
{
    Log.IndentLevel = 0;
    Log.MidLine = 0;
}

const char *GetLogFileName() { return LogFileName(); }

void SetLogClock(LogClockFunction clock) { Log.Clock = clock; }
void SetLogDebugOutput(LogDebugOutputFunction output) { Log.DebugOutput = output; }

int IndentLog() { ApiLockScope lock; return IndentLogUnlocked(); }
int OutdentLog() { ApiLockScope lock; return OutdentLogUnlocked(); }
int EnableLogTimeStamp(int flag) { ApiLockScope lock; return EnableLogTimeStampUnlocked(flag); }
int EnableLogFile(int flag) { ApiLockScope lock; return EnableLogFileUnlocked(flag); }
int NameLogByStartTime(int flag) { ApiLockScope lock; return NameLogByStartTimeUnlocked(flag); }
