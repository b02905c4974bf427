#include "host_command.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace {
// The Unix path of a Windows path (Wine's own export), or empty.
std::string UnixPathOf(const std::string &path)
{
    typedef char *(CDECL * UnixNameFn)(LPCWSTR);
    UnixNameFn toUnix = (UnixNameFn)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH];
    if (!toUnix || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return "";
    char *unix = toUnix(wide);
    if (!unix) return "";
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

std::string ReadSmallFile(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, got);
    fclose(f);
    return text;
}

// Whether the Unix process PID still runs (its /proc entry is there and it is no zombie), with its
// process group and session.
bool HostProcessRuns(unsigned long pid, unsigned long *group = nullptr, unsigned long *session = nullptr)
{
    std::string stat = ReadSmallFile("Z:\\proc\\" + std::to_string(pid) + "\\stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    // After the name: the state, the parent, the process group and the session.
    char state;
    unsigned long parent, ownGroup, ownSession;
    if (sscanf(stat.c_str() + close + 1, " %c %lu %lu %lu", &state, &parent, &ownGroup, &ownSession) != 4) return false;
    if (group) *group = ownGroup;
    if (session) *session = ownSession;
    return state != 'Z';
}

// The processes of the Unix session SESSION that still run (no zombies), by their ids, and the
// process groups they are in (each once) when GROUPS is given. A process keeps its session when it
// starts a process group of its own, and when the session's leader ends.
std::vector<unsigned long> SessionProcesses(unsigned long session, std::vector<unsigned long> *groups = nullptr)
{
    std::vector<unsigned long> found;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        char *end;
        unsigned long pid = strtoul(entry.cFileName, &end, 10);
        if (!pid || *end) continue;
        unsigned long group, owner;
        if (HostProcessRuns(pid, &group, &owner) && owner == session) {
            found.push_back(pid);
            if (groups && std::find(groups->begin(), groups->end(), group) == groups->end()) groups->push_back(group);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

// Starts a Unix program by its command line. Wine starts it with no process handle to wait on.
bool StartHost(const std::string &line, std::string *why)
{
    for (int attempt = 1;; attempt++) {
        std::vector<char> text(line.begin(), line.end());
        text.push_back(0);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (CreateProcessA(NULL, text.data(), NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup, &process)) {
            if (process.hThread) CloseHandle(process.hThread);
            if (process.hProcess) CloseHandle(process.hProcess);
            return true;
        }
        DWORD error = GetLastError();
        char reason[256] = "";
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, reason,
                                      sizeof(reason), NULL);
        while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == ' '))
            reason[--length] = 0;
        if (error == ERROR_INTERNAL_ERROR && attempt < 5) {
            Sleep(1000);
            continue;
        }
        *why = "could not be started (error " + std::to_string(error) + (length ? ": " : "") + reason + ", " +
               std::to_string(attempt) + (attempt == 1 ? " try)" : " tries)");
        return false;
    }
}
}  // namespace

bool RunHostShell(const std::string &command, DWORD waitMs, std::string *why)
{
    static LONG counter;
    std::string reason;
    if (!why) why = &reason;
    why->clear();
    char folder[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) {
        *why = "no temporary folder";
        return false;
    }
    std::string stem = std::string(folder) + "kzhost-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(InterlockedIncrement(&counter));
    std::string pidFile = stem + ".pid", statusFile = stem + ".status";
    std::string unixStem = UnixPathOf(stem);
    if (unixStem.empty()) {
        *why = "no Unix path for " + stem + " (not under Wine?)";
        return false;
    }
    DeleteFileA(pidFile.c_str());
    DeleteFileA(statusFile.c_str());
    // The shell leads a session of its own, so that it is ended with what it started; it writes
    // its process id first and the command's status last (renamed into place, so read whole).
    std::string line = "Z:\\usr\\bin\\setsid /bin/sh -c \"echo $$ > '" + unixStem + ".pid'; (" + command +
                       "); echo $? > '" + unixStem + ".part' && mv -f '" + unixStem + ".part' '" + unixStem +
                       ".status'\"";
    if (!StartHost(line, why)) return false;
    DWORD start = GetTickCount();
    unsigned long pid = 0;
    std::string status;
    for (;;) {
        if (!pid) {
            std::string text = ReadSmallFile(pidFile);
            if (text.find('\n') != std::string::npos) pid = strtoul(text.c_str(), nullptr, 10);
        }
        status = ReadSmallFile(statusFile);
        if (!status.empty()) break;
        if (GetTickCount() - start >= waitMs) break;
        Sleep(20);
    }
    DWORD waited = GetTickCount() - start;
    if (status.empty()) {
        if (!pid) {
            *why = "did not start within " + std::to_string(waited) + " ms (no process id written)";
            return false;
        }
        // The whole session: the shell and what it started, in its process group or in one of
        // their own, until none of them runs (a killed process ends once it is scheduled, which a
        // busy machine puts off). A process that starts another and ends is missed by a look at
        // the list that falls between the two, and what starts after a look by a kill of the ids
        // seen: their groups are killed too (a group's kill reaches what it starts meanwhile), and
        // the session has ended only when a second look finds it empty as well.
        std::vector<unsigned long> groups;
        std::vector<unsigned long> left = SessionProcesses(pid, &groups);
        DWORD killed = GetTickCount();
        for (DWORD lastKill = 0, empty = 0; GetTickCount() - killed < 10000;
             groups.clear(), left = SessionProcesses(pid, &groups)) {
            if (left.empty() && ++empty == 2) break;
            if (!left.empty()) empty = 0;
            if (!left.empty() && (lastKill == 0 || GetTickCount() - lastKill >= 1000)) {
                std::string line = "Z:\\bin\\kill -9 --";
                for (unsigned long each : left) line += " " + std::to_string(each);
                for (unsigned long each : groups) line += " -" + std::to_string(each);
                std::string ignored;
                StartHost(line, &ignored);
                lastKill = GetTickCount() | 1;
            }
            Sleep(20);
        }
        *why = "did not end within " + std::to_string(waited) + " ms; the process " + std::to_string(pid) +
               (left.empty() ? " and what it started were ended"
                             : " and what it started could not be ended (" + std::to_string(left.size()) +
                                   " still run)");
        // A status written as the wait ran out is left too.
        DeleteFileA(pidFile.c_str());
        DeleteFileA(statusFile.c_str());
        DeleteFileA((stem + ".part").c_str());
        return false;
    }
    // The status is written just before the shell ends: its end is waited for, so that nothing of
    // it outlives the call.
    while (pid && HostProcessRuns(pid) && GetTickCount() - start < waitMs + 10000) Sleep(5);
    DeleteFileA(pidFile.c_str());
    DeleteFileA(statusFile.c_str());
    int code = atoi(status.c_str());
    if (code != 0) *why = "ended with status " + std::to_string(code) + " after " + std::to_string(waited) + " ms";
    return code == 0;
}
