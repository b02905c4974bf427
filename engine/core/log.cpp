// Least form of the log until the log file lands: texts go to the debugger output only.
#include "core/log.h"
#include "core/api_lock.h"
#include "core/text.h"
#include <windows.h>

static int IndentLevel;

int WriteLogUnlocked(const char *text)
{
    OutputDebugStringA(text);
    return -1;
}

int WriteLogFormat(const char *format, ...)
{
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringBoundedV(buffer, sizeof(buffer) - 1, format, args);
    va_end(args);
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
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, format, args);
    va_end(args);
    ApiLockScope lock;
    return WriteLogUnlocked(buffer);
}

int PrintToLogDuplicate(const char *format, ...)
{
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, format, args);
    va_end(args);
    ApiLockScope lock;
    return WriteLogUnlocked(buffer);
}

int IndentLogUnlocked() { IndentLevel++; return 0; }
int OutdentLogUnlocked() { if (IndentLevel > 0) IndentLevel--; return 0; }
int IndentLog() { ApiLockScope lock; return IndentLogUnlocked(); }
int OutdentLog() { ApiLockScope lock; return OutdentLogUnlocked(); }
int EnableLogTimeStampUnlocked(int) { return 0; }
int EnableLogTimeStamp(int flag) { ApiLockScope lock; return EnableLogTimeStampUnlocked(flag); }
int EnableLogFileUnlocked(int) { return 0; }
int EnableLogFile(int flag) { ApiLockScope lock; return EnableLogFileUnlocked(flag); }
int NameLogByStartTimeUnlocked(int) { return 0; }
int NameLogByStartTime(int flag) { ApiLockScope lock; return NameLogByStartTimeUnlocked(flag); }
int OpenLogFile() { IndentLevel = 0; return 1; }
void DumpBytesToLog(const void *, int) {}
