/* The Windows side of scripts/wine-run: starts the program named by the rest of its own command
 * line with the same standard handles, waits for it, writes its exit code (a decimal number and a
 * newline, nothing else) to the file that KZ_EXIT_CODE_FILE names, and ends with the same code. A
 * code other than 0 is named on stderr with what it means, and processes that the program started
 * and left running are named there and ended; the result is then a failure (1) if it was 0.
 *
 * Wine's server ends the Unix process of a program whose Windows threads have all ended with
 * SIGKILL when that process is slow to exit; on a busy machine a program that finished its work is
 * then seen killed, its exit code lost with it. The server still knows the
 * code when the last thread ends, and this waiter asks it there. The program runs in a job that
 * ends with the waiter, so killing the waiter (a test's time running out) ends the program too.
 *
 * Started with "--hold-desktop" instead of a program, it holds the prefix's desktop open until its
 * server ends: Wine closes the desktop (its explorer.exe) when the last program using it has
 * gone and starts it again for the next program's first window. On a busy machine a program's
 * first window was seen to fail there, and held open, the desktop also costs a first window a
 * fifth of the time.
 *
 * Built by wine-run with the MinGW C compiler of the program's word size. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

/* The command line without its first word (this program's own name, quoted or not). */
static LPWSTR RestOfCommandLine(void)
{
    LPWSTR p = GetCommandLineW();
    if (*p == L'"') {
        p++;
        while (*p && *p != L'"') p++;
        if (*p) p++;
    } else {
        while (*p && *p != L' ' && *p != L'\t') p++;
    }
    while (*p == L' ' || *p == L'\t') p++;
    return p;
}

static void WriteExitCode(DWORD code)
{
    char path[4096];
    DWORD n = GetEnvironmentVariableA("KZ_EXIT_CODE_FILE", path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return;
    /* Binary: a text-mode file would end the number with a carriage return. */
    FILE *f = fopen(path, "wb");
    if (!f) return;
    fprintf(f, "%lu\n", (unsigned long)code);
    fclose(f);
}

/* What an exit code says about the end of a program. */
static const char *Meaning(DWORD code)
{
    switch (code) {
    case 1: return "";
    case 3: return " (abort(), std::terminate or exit(3))";
    case 0x80000003: return " (a breakpoint)";
    case 0xC0000005: return " (an access violation)";
    case 0xC000001D: return " (an illegal instruction)";
    case 0xC0000094: return " (an integer division by zero)";
    case 0xC00000FD: return " (a stack overflow)";
    case 0xC0000135: return " (it could not start: a DLL it needs was not found)";
    case 0xC0000139: return " (it could not start: a function it imports is missing from its DLL)";
    case 0xC0000142: return " (it could not start: a DLL failed to initialise)";
    case 0xC0000374: return " (the heap was corrupted)";
    case 0xC0000409: return " (a stack buffer overrun or a fast fail)";
    default: return "";
    }
}

/* Names the processes of the job still running after the program ended (started by it and left
 * behind), and ends them all; returns the number named. Wine's own programs in the Windows folder
 * are ended without a word: Wine starts some on a program's behalf (explorer.exe, the desktop of a
 * prefix whose desktop is not held open, among them). */
static int EndLeftProcesses(HANDLE job)
{
    WCHAR windows[MAX_PATH];
    UINT windowsLength = GetWindowsDirectoryW(windows, MAX_PATH);
    if (windowsLength >= MAX_PATH) windowsLength = 0;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST List;
        ULONG_PTR More[255];
    } ids;
    ZeroMemory(&ids, sizeof(ids));
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof(ids), NULL)) return 0;
    int left = 0;
    for (DWORD i = 0; i < ids.List.NumberOfProcessIdsInList; i++) {
        DWORD pid = (DWORD)ids.List.ProcessIdList[i];
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
        if (!process) continue;
        /* A process that has ended, but that the job still lists, left nothing running. */
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            CloseHandle(process);
            continue;
        }
        WCHAR name[MAX_PATH] = L"?";
        DWORD size = MAX_PATH;
        QueryFullProcessImageNameW(process, 0, name, &size);
        CloseHandle(process);
        if (windowsLength && size > windowsLength && name[windowsLength] == L'\\' &&
            CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name, windowsLength, windows, windowsLength) == CSTR_EQUAL)
            continue;
        char text[MAX_PATH * 3];
        WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof(text), NULL, NULL);
        fprintf(stderr, "wine-wait: the program left a process running: %s (process %lu); it was ended\n", text,
                (unsigned long)pid);
        left++;
    }
    TerminateJobObject(job, 1);
    return left;
}

/* Holds the desktop: a message-only window of its own, its messages taken until the end. */
static int HoldDesktop(void)
{
    if (!GetDesktopWindow()) return 1;
    HWND w = CreateWindowExW(0, L"STATIC", L"kz-hold-desktop", 0, 0, 0, 1, 1, HWND_MESSAGE, NULL, NULL, NULL);
    if (!w) return 1;
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

int main(void)
{
    LPWSTR command = RestOfCommandLine();
    if (lstrcmpW(command, L"--hold-desktop") == 0) return HoldDesktop();
    if (!*command) {
        fprintf(stderr, "wine-wait: no program to run\n");
        return 2;
    }
    HANDLE job = CreateJobObjectW(NULL, NULL);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        ZeroMemory(&limits, sizeof(limits));
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    /* On a busy machine Wine now and then fails a start with ERROR_INTERNAL_ERROR; the program has
     * not run then (it starts suspended), so the start is tried again. */
    PROCESS_INFORMATION process;
    for (int attempt = 1;; attempt++) {
        if (CreateProcessW(NULL, command, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup, &process)) break;
        DWORD error = GetLastError();
        /* Windows's own text for the error (a program not found, not a Windows program, ...),
         * without its line end. */
        char reason[256] = "";
        DWORD_PTR inserts[] = {(DWORD_PTR)"the program", (DWORD_PTR)"", (DWORD_PTR)""};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, NULL, error, 0,
                                      reason, sizeof(reason), (va_list *)inserts);
        while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == ' '))
            reason[--length] = 0;
        fprintf(stderr, "wine-wait: the program could not be started (error %lu%s%s)%s\n", (unsigned long)error,
                length ? ": " : "", reason, error == ERROR_INTERNAL_ERROR && attempt < 5 ? "; trying again" : "");
        if (error != ERROR_INTERNAL_ERROR || attempt == 5) return 2;
        Sleep(1000);
    }
    if (job) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0) fprintf(stderr, "wine-wait: the program ended with exit code %lu (0x%08lX)%s\n", (unsigned long)code,
                           (unsigned long)code, Meaning(code));
    if (job && EndLeftProcesses(job) && code == 0) code = 1;
    WriteExitCode(code);
    /* The harness's own test of wine-run's fallback kills the waiter here, after the code is
     * written, as Wine's server does to a process slow to exit. */
    if (GetEnvironmentVariableA("KZ_WAITER_HOLD_AFTER_CODE", NULL, 0)) Sleep(INFINITE);
    fflush(stdout);
    fflush(stderr);
    return (int)code;
}
