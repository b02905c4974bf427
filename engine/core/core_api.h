// The public calls of the engine core that need no window types (declarations only; engine.h
// gathers every group): start-up and end, the system report, the log, tracked memory, the
// on-screen log, clocks and waits, the mouse, random numbers and resources. The window, message
// pump, menu and button-bar calls are in window_api.h. Each takes the engine lock unless its line
// says otherwise.
#pragma once
#include <stddef.h>

// Size of the buffer that calls taking a format and values format their text into (cut at 1,023
// bytes and the terminator).
#define FORMAT_BUFFER_SIZE 1024

// ---- Start-up and end
// Before InitializeEngine the engine has no window, screens, sound device or log. The settings
// calls only record their values for the start (caption, screen and window mode, the Disable...
// switches, the log switches, ...). Every call that needs the start fails without a word: the log
// is opened by the start, and nothing written before it is kept anywhere (WriteLog included).
// Before it:
// - graphs, drawing and screens (ReadGraphFile, CreateEmptyGraph, PutGraph, PutBox, PutText,
//   SelectDrawScreen, PresentScreen, ...), sounds (ReadSoundFile, AddSoundData, ...) and fonts
//   (CreateFontToHandle, ...) give -1;
// - EraseDrawScreen gives 0 and clears nothing; PackColor gives 0 (there is no screen format);
//   movies play nothing (PlayMovieFileBlocking gives 0); QueryMainWindow gives no window;
// - key, pad and mouse queries find no key or button down;
// - file reading (FileAccess...), pictures in memory (ReadGraphImageFile, CreateArgbGraphImage,
//   ...), tracked memory and the maths calls work as after the start.
// Runs the start-up sequence; 0 started, -1 failed (also at once while the engine runs).
int InitializeEngine();
// Runs the end sequence and disposes of the lock; returns 0.
int ShutdownEngine();
// Zeroes the engine's state blocks (the lock's record with them); runs without the lock.
int ClearEngineState();

// ---- System information
#define SYSTEM_INFO_TEXT_SIZE 256
// The engine's version as logged ("1.00a") and as a code (0x100A).
#define ENGINE_VERSION_TEXT "1.00a"
#define ENGINE_VERSION_CODE 0x100A
#define ENGINE_DIRECTX_CODE 0x70000
// OS codes.
#define OS_CODE_WIN95 1
#define OS_CODE_WIN98 2
#define OS_CODE_WINME 3
#define OS_CODE_WINNT351 0x104
#define OS_CODE_WINNT4 0x105
#define OS_CODE_WIN2000 0x106
#define OS_CODE_WINXP 0x107

// 0; each non-null pointer receives the version code, the DirectX code, the OS code.
int QueryEngineVersion(int *version, int *directX, int *osCode);
// 0; copies what each non-null pointer asks for (text buffers of at least 256 bytes; memory sizes
// in MiB). The memory sizes are kept as 32-bit byte counts: 4 GiB or more, physical or video,
// reads as just under 4,096 (4,294,967,295 bytes).
int QuerySystemInfoTexts(char *osText, char *directXText, char *processorName, int *processorSpeed,
                         double *freePhysical, double *totalPhysical, char *driverName,
                         char *driverDescription, double *freeVideo, double *totalVideo);
// 1 when the processor reports MMX (after start-up).
int IsMmxAvailable();

// ---- Log ("Log.txt")
// Appends a text to the log (no line end added). Always returns -1, so a failure path can log
// and fail in one statement.
int WriteLog(const char *text);
// printf-style into FORMAT_BUFFER_SIZE bytes, then WriteLog; return -1.
int PrintToLog(const char *format, ...);
int PrintToLogDuplicate(const char *format, ...);
// One TAB more (or less, not below 0) at the start of every line; return 0.
int IndentLog();
int OutdentLog();
// 0 = lines without the "ms:" stamp, other = with (the default); return 0.
int EnableLogTimeStamp(int flag);
// 0 = no log output at all, other = log on (the default); return 0.
int EnableLogFile(int flag);
// 1 = name the file "Log<y>_<m>_<d>_<h>_<m>_<s>.txt" when the engine starts; return 0.
int NameLogByStartTime(int flag);

// ---- Tracked memory (a program passes its own file name and line, or an empty name and 0)
// Allocation: data pointer, or NULL when the heap refuses (the leak report is then written to
// the log).
void *TrackedAlloc(size_t size, const char *file, int line);
// Zeroed allocation; NULL as above.
void *TrackedCalloc(size_t size, const char *file, int line);
// Resize (NULL p allocates). Added bytes are zero. On failure returns NULL and the old block
// stays valid and tracked.
void *TrackedRealloc(void *p, size_t size, const char *file, int line);
// 0 for NULL, else the heap's non-zero result.
int TrackedFree(void *p);
// Blocks of exactly this size are traced to the log; negative traces all. Returns the previous.
int SetTrackedTraceSize(int size);
// 1 traces every block. Returns the previous value.
int SetTrackedTraceAll(int flag);
int QueryTrackedTotalSize();
int QueryTrackedBlockCount();
// The leak report "Alloc memory dump": every live block, newest first, and the totals.
void DumpTrackedBlocks();
// 0, or -1 after logging the first header that differs from its copy.
int CheckTrackedBlocks();
// 1 writes the totals line after every change. Returns the previous value.
int SetTrackedTotalsPrint(int flag);
// 1 checks every header on every change. Returns the previous value.
int SetTrackedAutoCheck(int flag);

// ---- On-screen log
int ShowScreenLog(int flag);
int IsScreenLogShown();
// Formats into 1,024 bytes, shows the log and puts the text on it; 0.
int PrintToScreenLog(const char *format, ...);
// Empties the lines and hides the log; 0.
int ClearScreenLog();

// ---- Clocks, waits and the mouse
struct DateTimeRecord {
    int Year, Month, Day, Hour, Minute, Second;
};
// timeGetTime(); the argument is ignored.
int ReadMilliClock(int unused);
// Microseconds: the time-stamp counter (flag 1, once started), the performance counter or the
// multimedia timer. Leaves the caller's floating-point control word as it was.
long long ReadMicroClock(int useCpuCounter);
int ReadLocalDateTime(DateTimeRecord *record);
// Waits while pumping messages; returns early (0) when the pump reports the end. No lock.
int WaitMilliseconds(int ms);
// Waits for a key press (after any held key is released) and its release; returns the key's
// code, or 0 when the pump reported the end first. No lock.
int WaitAnyKey();
// 1: the program wants the cursor shown. Shown also while the menu bar is visible. Returns 0.
int UpdateCursorVisibility(int setting);
// Either pointer may be null; returns 0.
int QueryMousePosition(int *x, int *y);
// Clamped to 0..width and 0..height of the screen; in window mode the client area's top-left
// corner is added, and neither the window scale nor the button bar's height is applied: at a
// window scale other than 1, or with a button bar, it is not the inverse of QueryMousePosition
// (the program scales and offsets itself). Returns 0.
int MoveMousePosition(int x, int y);
// Wheel notches since the last call.
int TakeWheelDelta();

// ---- Random numbers (MT19937)
int SetRandomSeed(unsigned int seed);
// A value from 0 to max inclusive.
int GetRandomUpTo(int max);

// ---- Resources
// Resource of the program's own module: 0 with the data and size stored where given, or -1.
int FindResourceData(const char *name, const char *type, void **data, int *size);
