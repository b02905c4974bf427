// Test helper: points the log at a fresh folder of its own (so tests running side by side never
// share a Log.txt), starts a log there without stamps, and reads the file back.
#pragma once
#include "core/log.h"
#include "core/startup_dir.h"
#include <windows.h>
#include <string>

struct LogCapture {
    std::string Directory;

    LogCapture()
    {
        static int serial;
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        Directory = std::string(temp) + "kzlog_" + std::to_string(GetCurrentProcessId()) + "_" +
                    std::to_string(++serial);
        CreateDirectoryA(Directory.c_str(), NULL);
        SetLogUserWindowModeUnlocked(0);
        EnableLogFile(1);
        EnableLogTimeStamp(0);
        NameLogByStartTime(0);
        SetStartupDirectoryUnlocked(Directory.c_str());
        OpenLogFile();
    }

    ~LogCapture()
    {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((Directory + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string path = Directory + "\\" + found.cFileName;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryA(path.c_str());
                else DeleteFileA(path.c_str());
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
        RemoveDirectoryA(Directory.c_str());
        SetStartupDirectoryUnlocked("");
        EnableLogTimeStamp(1);
        NameLogByStartTime(0);
        SetLogClock(NULL);
        SetLogDebugOutput(NULL);
        SetLogUserWindowModeUnlocked(0);
        ResetLogLineStateUnlocked();
    }

    std::string Path(const char *name = "Log.txt") const { return Directory + "\\" + name; }

    // The file's bytes; "<missing>" when it does not exist.
    std::string Read(const char *name = "Log.txt") const
    {
        HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) return "<missing>";
        std::string bytes;
        char chunk[4096];
        DWORD got;
        while (ReadFile(file, chunk, sizeof(chunk), &got, NULL) && got) bytes.append(chunk, got);
        CloseHandle(file);
        return bytes;
    }

    // Empties the log for the next case of a table.
    void Restart() { OpenLogFile(); }
};
