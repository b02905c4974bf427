// The log file "Log.txt": every subsystem reports through these calls.
#pragma once

// Appends a text to the log (no line end added). Always returns -1, so a failure path can log
// and fail in one statement.
int WriteLog(const char *text);
int WriteLogUnlocked(const char *text);
// printf-style, then WriteLog; return -1.
int PrintToLog(const char *format, ...);
int PrintToLogDuplicate(const char *format, ...);
// Internal: formats into 1,024 bytes, appends "\n", writes; returns -1. Caller holds the lock.
int WriteLogFormat(const char *format, ...);
int IndentLog();
int IndentLogUnlocked();
int OutdentLog();
int OutdentLogUnlocked();
int EnableLogTimeStamp(int flag);
int EnableLogTimeStampUnlocked(int flag);
int EnableLogFile(int flag);
int EnableLogFileUnlocked(int flag);
int NameLogByStartTime(int flag);
int NameLogByStartTimeUnlocked(int flag);
// Starts a new log in the start-up directory; returns 1.
int OpenLogFile();
void DumpBytesToLog(const void *p, int size);
