// The log file "Log.txt": every subsystem reports through these calls.
#pragma once
#include "core/core_api.h"

// Appends a text to the log (no line end added). Always returns -1, so a failure path can log
// and fail in one statement.
int WriteLogUnlocked(const char *text);
// Internal: formats into 1,024 bytes, appends "\n", writes; returns -1. Caller holds the lock.
// Output too long for the buffer is cut (never inside a two-byte character) before the "\n".
int WriteLogFormat(const char *format, ...);
// One TAB more (or less, not below 0) at the start of every line; return 0. At most
// LOG_MAX_INDENT_TABS TABs are written however deep the level.
int IndentLogUnlocked();
int OutdentLogUnlocked();
// 0 = lines without the "ms:" stamp, other = with (the default); return 0.
int EnableLogTimeStampUnlocked(int flag);
// 0 = no log output at all, other = log on (the default); return 0.
int EnableLogFileUnlocked(int flag);
// 1 = name the file "Log<y>_<m>_<d>_<h>_<m>_<s>.txt" at the next OpenLogFile; return 0.
int NameLogByStartTimeUnlocked(int flag);
// Starts a new log in the start-up directory; returns 1.
int OpenLogFile();
// Hex dump of a memory block to the log (a debugging aid).
void DumpBytesToLog(const void *p, int size);

#define LOG_MAX_INDENT_TABS 255

// Internal: in user-window mode there is no log file and texts go to the debugger output only.
// The window mode code keeps this in step with its own flag.
void SetLogUserWindowModeUnlocked(int flag);
// Internal: the engine-state reset: every log setting back to its default (logging on, stamps on,
// "Log.txt", no start time) and the line state cleared.
void ClearLogStateUnlocked();
// Internal: the window-state reset at window creation starts the log at a line start, unindented.
void ResetLogLineStateUnlocked();
// Internal: the file name the log writes to ("Log.txt" or the dated name).
const char *GetLogFileName();
// Internal: writes "Log<year>_<month>_<day>_<hour>_<minute>_<second>.txt" (decimal, no leading
// zeros) into name, which holds at least 64 bytes.
void FormatDatedLogName(char *name, int year, int month, int day, int hour, int minute, int second);

// Test hooks: the millisecond clock of the stamps (NULL = timeGetTime) and the debugger output
// (NULL = OutputDebugStringA).
typedef unsigned int (*LogClockFunction)();
typedef void (*LogDebugOutputFunction)(const char *text);
void SetLogClock(LogClockFunction clock);
void SetLogDebugOutput(LogDebugOutputFunction output);
