/* A console program that ends the way its arguments ask, for the test harness's own tests:
 *   exit N        ends with exit code N
 *   abort         calls abort()
 *   crash         writes through a null pointer
 *   wait          prints "ready" and waits for ever
 *   leave-child   starts a second copy of itself that waits for ever, and ends with 0
 *   leave-unix-child  starts the Unix program sleep, which runs on, and ends with 0
 *   overflow      overflows its stack
 *   overflow-thread   waits for a second thread that overflows its stack
 * Started without arguments (as a launcher that passes none starts it) it ends with the exit code
 * in the environment variable KZ_PROBE_EXIT_CODE. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Calls itself until the stack is gone (NoDeeper, never set, keeps the compiler from calling the
 * recursion endless). */
static volatile int NoDeeper;
__attribute__((noinline)) static int Deeper(volatile char *previous)
{
    volatile char frame[4096];
    frame[0] = previous ? previous[0] + 1 : 0;
    if (NoDeeper) return 0;
    return Deeper(frame) + frame[1];
}

static DWORD WINAPI OverflowThread(void *unused)
{
    (void)unused;
    return (DWORD)Deeper(NULL);
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (argc == 1 && getenv("KZ_PROBE_EXIT_CODE")) return atoi(getenv("KZ_PROBE_EXIT_CODE"));
    if (strcmp(mode, "exit") == 0 && argc > 2) return atoi(argv[2]);
    if (strcmp(mode, "abort") == 0) abort();
    if (strcmp(mode, "crash") == 0) {
        volatile int *nowhere = NULL;
        *nowhere = 1;
        return 0;
    }
    if (strcmp(mode, "wait") == 0) {
        printf("ready\n");
        fflush(stdout);
        Sleep(INFINITE);
    }
    if (strcmp(mode, "leave-child") == 0) {
        char self[MAX_PATH], command[MAX_PATH + 16];
        GetModuleFileNameA(NULL, self, MAX_PATH);
        snprintf(command, sizeof(command), "\"%s\" wait", self);
        STARTUPINFOA startup = {sizeof(startup)};
        PROCESS_INFORMATION process;
        if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 9;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        printf("started a child\n");
        return 0;
    }
    if (strcmp(mode, "leave-unix-child") == 0) {
        char command[] = "Z:\\bin\\sleep 9171";
        STARTUPINFOA startup = {sizeof(startup)};
        PROCESS_INFORMATION process = {0};
        CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
        if (process.hThread) CloseHandle(process.hThread);
        if (process.hProcess) CloseHandle(process.hProcess);
        printf("started a Unix child\n");
        return 0;
    }
    if (strcmp(mode, "overflow") == 0) return Deeper(NULL);
    if (strcmp(mode, "overflow-thread") == 0) {
        HANDLE thread = CreateThread(NULL, 0, OverflowThread, NULL, 0, NULL);
        WaitForSingleObject(thread, INFINITE);
        return 0;
    }
    fprintf(stderr, "probe: unknown mode '%s'\n", mode);
    return 2;
}
