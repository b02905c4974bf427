/* A console program that ends the way its arguments ask, for the test harness's own tests:
 *   exit N        ends with exit code N
 *   abort         calls abort()
 *   crash         writes through a null pointer
 *   wait          prints "ready" and waits for ever
 *   leave-child   starts a second copy of itself that waits for ever, and ends with 0 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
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
    fprintf(stderr, "probe: unknown mode '%s'\n", mode);
    return 2;
}
