#include "support/test_sandbox.h"

#include <dbghelp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <tlhelp32.h>

namespace {
const DWORD WatchdogDefaultMs = 480000;
// The dump's bounds: threads shown, frames a thread, and how long the watchdog waits for the dump
// before it ends the program without the rest (wine-run stops a window test at 540 s).
const int DumpThreadsMax = 64;
const int DumpFramesMax = 48;
const DWORD DumpWaitMs = 30000;

// A line built in a buffer of its own (on the stack) and written with WriteFile to the standard
// error handle: no C runtime stream (whose lock a hung thread may hold inside printf) and no
// malloc. Longer text is cut at the buffer's end, before the room for the line end.
struct DumpLine {
    char Text[600];
    int Length;
};

void Put(DumpLine *line, const char *text)
{
    while (*text && line->Length < (int)sizeof(line->Text) - 2) line->Text[line->Length++] = *text++;
}

void PutNumber(DumpLine *line, unsigned long long value, unsigned base)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    if (base == 16) Put(line, "0x");
    char text[26];
    for (int i = 0; i < count; i++) text[i] = digits[count - 1 - i];
    text[count] = 0;
    Put(line, text);
}

// Ends the line as the C runtime's text streams do ("\r\n") and writes it.
void WriteLine(DumpLine *line)
{
    line->Text[line->Length++] = '\r';
    line->Text[line->Length++] = '\n';
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line->Text, (DWORD)line->Length, &written, NULL);
    line->Length = 0;
}

void WriteText(const char *text)
{
    DumpLine line = {};
    Put(&line, text);
    WriteLine(&line);
}

// Writes a line on a call that failed: text, the error's number, ")" and the rest.
void WriteErrorLine(const char *text, DWORD error, const char *rest = "")
{
    DumpLine line = {};
    Put(&line, text);
    PutNumber(&line, error, 10);
    Put(&line, ")");
    Put(&line, rest);
    WriteLine(&line);
}

// The program's own functions, from the COFF symbol table that MinGW's linker leaves in the
// program's file (unless it is stripped): dbghelp under Wine names functions from DWARF and
// exports only, and a test program holds DWARF just for the C runtime's start-up code. Read once,
// into memory of its own (VirtualAlloc, not the heap).
struct ProgramSymbols {
    bool Tried;
    const BYTE *Table;  // Count records of IMAGE_SIZEOF_SYMBOL bytes, then the string table
    DWORD Count;
    DWORD StringsSize;
};
ProgramSymbols Program;

void LoadProgramSymbols()
{
    Program.Tried = true;
    const BYTE *base = (const BYTE *)GetModuleHandleA(NULL);
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    DWORD offset = nt->FileHeader.PointerToSymbolTable, count = nt->FileHeader.NumberOfSymbols;
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (!offset || !count || count > 0x7fffffff / IMAGE_SIZEOF_SYMBOL || length == 0 || length >= MAX_PATH) return;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD size = GetFileSize(file, NULL), tableSize = count * IMAGE_SIZEOF_SYMBOL;
    if (size != INVALID_FILE_SIZE && offset < size && tableSize <= size - offset) {
        // The table and the string table after it, to the file's end.
        DWORD bytes = size - offset, got = 0;
        BYTE *memory = (BYTE *)VirtualAlloc(NULL, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (memory && SetFilePointer(file, (LONG)offset, NULL, FILE_BEGIN) == offset &&
            ReadFile(file, memory, bytes, &got, NULL) && got == bytes) {
            Program.Table = memory;
            Program.Count = count;
            Program.StringsSize = bytes - tableSize;
        } else if (memory) {
            VirtualFree(memory, 0, MEM_RELEASE);
        }
    }
    CloseHandle(file);
}

// Puts "!function+offset" for the program's function that holds pc; false when the table names
// none.
bool PutProgramFunction(DumpLine *line, DWORD64 pc)
{
    if (!Program.Tried) LoadProgramSymbols();
    if (!Program.Table) return false;
    const BYTE *base = (const BYTE *)GetModuleHandleA(NULL);
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_SECTION_HEADER *sections = IMAGE_FIRST_SECTION(nt);
    int sectionCount = nt->FileHeader.NumberOfSections;
    DWORD64 rva = pc - (DWORD64)(ULONG_PTR)base;
    IMAGE_SYMBOL best = {};
    DWORD bestStart = 0;
    bool found = false;
    for (DWORD i = 0; i < Program.Count; i++) {
        IMAGE_SYMBOL symbol;
        memcpy(&symbol, Program.Table + (size_t)i * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
        DWORD start = 0;
        bool function = symbol.SectionNumber > 0 && symbol.SectionNumber <= sectionCount && ISFCN(symbol.Type) &&
                        (symbol.StorageClass == IMAGE_SYM_CLASS_EXTERNAL ||
                         symbol.StorageClass == IMAGE_SYM_CLASS_STATIC);
        if (function) start = sections[symbol.SectionNumber - 1].VirtualAddress + symbol.Value;
        if (function && start <= rva && (!found || start > bestStart)) {
            best = symbol;
            bestStart = start;
            found = true;
        }
        i += symbol.NumberOfAuxSymbols;
    }
    if (!found) return false;
    char shortName[IMAGE_SIZEOF_SHORT_NAME + 1] = {};
    const char *name = shortName;
    if (best.N.Name.Short) {
        memcpy(shortName, best.N.ShortName, IMAGE_SIZEOF_SHORT_NAME);
    } else if (best.N.Name.Long < Program.StringsSize) {
        name = (const char *)Program.Table + (size_t)Program.Count * IMAGE_SIZEOF_SYMBOL + best.N.Name.Long;
        // The string table ends with a zero; a table cut short has none.
        if (!memchr(name, 0, Program.StringsSize - best.N.Name.Long)) return false;
    }
#if !(defined(_M_X64) || defined(__x86_64__))
    // The 32-bit target's names begin with an underscore that the source does not have.
    if (name[0] == '_') name++;
#endif
    Put(line, "!");
    Put(line, name);
    Put(line, "+");
    PutNumber(line, rva - bestStart, 16);
    return true;
}

// "module!function+0x1f" where dbghelp or the program's symbol table knows the function, "module+0x1234" where it knows only the
// module, the bare address otherwise.
void PutFrame(DumpLine *line, HANDLE process, DWORD64 pc)
{
    IMAGEHLP_MODULE64 module = {};
    module.SizeOfStruct = sizeof(module);
    bool known = SymGetModuleInfo64(process, pc, &module) != FALSE;
    if (known) Put(line, module.ModuleName);
    union {
        SYMBOL_INFO info;
        char space[sizeof(SYMBOL_INFO) + 256];
    } symbol = {};
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = 256;
    DWORD64 displacement = 0;
    if (SymFromAddr(process, pc, &displacement, &symbol.info) && symbol.info.Name[0]) {
        Put(line, known ? "!" : "?!");
        Put(line, symbol.info.Name);
        Put(line, "+");
        PutNumber(line, displacement, 16);
    } else if (known && module.BaseOfImage == (DWORD64)(ULONG_PTR)GetModuleHandleA(NULL) &&
               PutProgramFunction(line, pc)) {
    } else if (known) {
        Put(line, "+");
        PutNumber(line, pc - module.BaseOfImage, 16);
    } else {
        PutNumber(line, pc, 16);
    }
}

// A copy of a thread's stack from its stack pointer up, taken while the thread is suspended: the
// walk then reads the stack as it was, though the thread runs on (a thread that spins rewrites
// its stack under a walk of the live one). Anything else the walk reads comes from memory.
const SIZE_T StackCopyMax = 1 << 20;
struct StackCopy {
    BYTE *Bytes;  // StackCopyMax bytes (VirtualAlloc)
    DWORD64 Low, High;
};
StackCopy Copy;

void CopyStack(DWORD64 sp)
{
    Copy.Low = Copy.High = 0;
    MEMORY_BASIC_INFORMATION region;
    if (!Copy.Bytes || !VirtualQuery((void *)(ULONG_PTR)sp, &region, sizeof(region)) || region.State != MEM_COMMIT)
        return;
    DWORD64 end = (DWORD64)(ULONG_PTR)region.BaseAddress + region.RegionSize;
    SIZE_T size = (SIZE_T)(end - sp < StackCopyMax ? end - sp : StackCopyMax), got = 0;
    if (ReadProcessMemory(GetCurrentProcess(), (void *)(ULONG_PTR)sp, Copy.Bytes, size, &got) && got == size) {
        Copy.Low = sp;
        Copy.High = sp + size;
    }
}

BOOL CALLBACK ReadFromCopy(HANDLE process, DWORD64 address, void *buffer, DWORD size, DWORD *read)
{
    if (address >= Copy.Low && address + size <= Copy.High) {
        memcpy(buffer, Copy.Bytes + (address - Copy.Low), size);
        if (read) *read = size;
        return TRUE;
    }
    SIZE_T got = 0;
    BOOL ok = ReadProcessMemory(process, (void *)(ULONG_PTR)address, buffer, size, &got);
    if (read) *read = (DWORD)got;
    return ok;
}

void DumpThread(HANDLE process, DWORD id, DWORD test)
{
    DumpLine line = {};
    Put(&line, "thread ");
    PutNumber(&line, id, 10);
    Put(&line, id == test ? " (the test's):" : ":");
    WriteLine(&line);
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, id);
    if (!thread) {
        WriteErrorLine("  cannot be opened (error ", GetLastError());
        return;
    }
    // Suspended only while its registers and its stack are read: the walk itself, which takes
    // dbghelp's and the heap's locks, runs with the thread going on, so that it never waits for a
    // lock that the suspended thread holds.
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    if (SuspendThread(thread) == (DWORD)-1) {
        WriteErrorLine("  cannot be suspended (error ", GetLastError());
        CloseHandle(thread);
        return;
    }
    BOOL read = GetThreadContext(thread, &context);
    DWORD error = GetLastError();
#if defined(_M_X64) || defined(__x86_64__)
    if (read) CopyStack(context.Rsp);
#else
    if (read) CopyStack(context.Esp);
#endif
    ResumeThread(thread);
    if (!read) {
        WriteErrorLine("  its registers cannot be read (error ", error);
        CloseHandle(thread);
        return;
    }
    STACKFRAME64 frame = {};
#if defined(_M_X64) || defined(__x86_64__)
    DWORD machine = IMAGE_FILE_MACHINE_AMD64;
    frame.AddrPC.Offset = context.Rip;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrStack.Offset = context.Rsp;
#else
    DWORD machine = IMAGE_FILE_MACHINE_I386;
    frame.AddrPC.Offset = context.Eip;
    frame.AddrFrame.Offset = context.Ebp;
    frame.AddrStack.Offset = context.Esp;
#endif
    frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
    int shown = 0;
    while (StackWalk64(machine, process, thread, &frame, &context, ReadFromCopy, SymFunctionTableAccess64,
                       SymGetModuleBase64, NULL) &&
           frame.AddrPC.Offset) {
        if (shown == DumpFramesMax) {
            WriteText("  ... (deeper frames not shown)");
            break;
        }
        Put(&line, "  #");
        PutNumber(&line, shown++, 10);
        Put(&line, " ");
        PutFrame(&line, process, frame.AddrPC.Offset);
        WriteLine(&line);
    }
    if (!shown) WriteText("  no frame could be read");
    CloseHandle(thread);
}

// Writes the stack of every thread of the process but the watchdog's two.
void DumpStacks(const TestSandbox *box)
{
    HANDLE process = GetCurrentProcess();
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
    if (!SymInitialize(process, NULL, TRUE))
        WriteErrorLine("HANG: no symbols (SymInitialize failed, error ", GetLastError(), ": addresses only");
    Copy.Bytes = (BYTE *)VirtualAlloc(NULL, StackCopyMax, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD ids[DumpThreadsMax];
    int count = 0, more = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        WriteErrorLine("HANG: the threads cannot be listed (error ", GetLastError());
        return;
    }
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL got = Thread32First(snapshot, &entry); got; got = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId() ||
            entry.th32ThreadID == box->WatchdogId)
            continue;
        if (count < DumpThreadsMax)
            ids[count++] = entry.th32ThreadID;
        else
            more++;
        entry.dwSize = sizeof(entry);
    }
    CloseHandle(snapshot);
    DumpLine line = {};
    Put(&line, "HANG: the stacks of the program's other ");
    PutNumber(&line, count + more, 10);
    Put(&line, " threads:");
    WriteLine(&line);
    for (int i = 0; i < count; i++) DumpThread(process, ids[i], box->TestThreadId);
    if (more) {
        Put(&line, "HANG: ");
        PutNumber(&line, more, 10);
        Put(&line, " more threads not shown");
        WriteLine(&line);
    }
    WriteText("HANG: end of the stacks");
}

// The dump's own thread, started with the watchdog: dbghelp and the thread list take the process
// heap's and the loader's locks, which a hung thread may hold, so the watchdog waits for this
// thread only so long. It runs before any hang, as a thread started then could itself wait for
// those locks before its first line.
DWORD WINAPI DumpMain(void *param)
{
    TestSandbox *box = (TestSandbox *)param;
    ReleaseSemaphore(box->WatchdogReady, 1, NULL);
    HANDLE events[2] = {box->WatchdogStop, box->DumpGo};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) DumpStacks(box);
    return 0;
}

DWORD WINAPI WatchdogMain(void *param)
{
    TestSandbox *box = (TestSandbox *)param;
    box->WatchdogId = GetCurrentThreadId();
    ReleaseSemaphore(box->WatchdogReady, 1, NULL);
    if (WaitForSingleObject(box->WatchdogStop, box->WatchdogMs) == WAIT_TIMEOUT) {
        DumpLine line = {};
        Put(&line, "HANG: the test did not finish within ");
        if (box->WatchdogMs % 1000) {
            PutNumber(&line, box->WatchdogMs, 10);
            Put(&line, " ms");
        } else {
            PutNumber(&line, box->WatchdogMs / 1000, 10);
            Put(&line, " s");
        }
        WriteLine(&line);
        SetEvent(box->DumpGo);
        if (WaitForSingleObject(box->Dumper, DumpWaitMs) != WAIT_OBJECT_0) {
            Put(&line, "HANG: the stacks were not written whole within ");
            PutNumber(&line, DumpWaitMs / 1000, 10);
            Put(&line, " s (a hung thread may hold the heap's or the loader's lock)");
            WriteLine(&line);
        }
        // WriteFile has handed every line to the system: nothing is left in a buffer of ours.
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

// KZ_WATCHDOG_MS, a positive whole number of milliseconds, shortens (or lengthens) the watchdog's
// limit: the harness's own tests make it fire in seconds.
DWORD WatchdogLimitMs()
{
    char text[16];
    DWORD length = GetEnvironmentVariableA("KZ_WATCHDOG_MS", text, sizeof(text));
    if (length == 0 || length >= sizeof(text)) return WatchdogDefaultMs;
    DWORD ms = 0;
    for (DWORD i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9' || ms > 100000000) return WatchdogDefaultMs;
        ms = ms * 10 + (DWORD)(text[i] - '0');
    }
    return ms ? ms : WatchdogDefaultMs;
}
}  // namespace

void EnterTestSandbox(TestSandbox *box, const char *prefix)
{
    box->WatchdogMs = WatchdogLimitMs();
    box->TestThreadId = GetCurrentThreadId();
    box->WatchdogStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    box->DumpGo = CreateEventA(NULL, TRUE, FALSE, NULL);
    box->WatchdogReady = CreateSemaphoreA(NULL, 0, 2, NULL);
    box->Dumper = CreateThread(NULL, 0, DumpMain, box, 0, NULL);
    box->Watchdog = CreateThread(NULL, 0, WatchdogMain, box, 0, NULL);
    // Both run before the test does: a test that hangs holding a lock cannot keep them from starting.
    WaitForSingleObject(box->WatchdogReady, INFINITE);
    WaitForSingleObject(box->WatchdogReady, INFINITE);
    GetCurrentDirectoryA(MAX_PATH, box->OldDirectory);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    char temp[MAX_PATH], name[160];
    GetTempPathA(MAX_PATH, temp);
    snprintf(name, sizeof(name), "%s_%lu_%s_%s", prefix, GetCurrentProcessId(), info->test_suite_name(),
             info->name());
    for (char *p = name; *p; p++)
        if (*p == '/') *p = '_';
    box->Directory = std::string(temp) + name;
    CreateDirectoryA(box->Directory.c_str(), NULL);
    SetCurrentDirectoryA(box->Directory.c_str());
}

void LeaveTestSandbox(TestSandbox *box)
{
    SetCurrentDirectoryA(box->OldDirectory);
    SetEvent(box->WatchdogStop);
    HANDLE threads[2] = {box->Watchdog, box->Dumper};
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    CloseHandle(box->Watchdog);
    CloseHandle(box->Dumper);
    CloseHandle(box->WatchdogReady);
    CloseHandle(box->DumpGo);
    CloseHandle(box->WatchdogStop);
}
