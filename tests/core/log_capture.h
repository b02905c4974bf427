// Test helper: points the log at a fresh folder of its own (so tests running side by side never
// share a Log.txt), starts a log there without stamps, and reads the file back.
#pragma once
#include "core/log.h"
#include "core/text.h"
#include "file/file_access.h"
#include <windows.h>
#include <string>

// Makes the file layer remember the given folder as the start-up directory ("" forgets it), by
// answering its get-directory question once.
inline const char *&WantedStartupDirectory()
{
    static const char *wanted;
    return wanted;
}
inline int AnswerWantedDirectory(char *buffer)
{
    CopyStringBounded(buffer, 260, WantedStartupDirectory());
    return 0;
}
inline void SetStartupDirectoryForTest(const char *directory)
{
    FileAccessTable saved = InstalledFileAccessTable, asking = saved;
    asking.GetDir = AnswerWantedDirectory;
    WantedStartupDirectory() = directory;
    InstallFileAccessTableUnlocked(&asking);
    RememberStartupDirectoryUnlocked();
    InstallFileAccessTableUnlocked(&saved);
}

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
        SetStartupDirectoryForTest(Directory.c_str());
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
        SetStartupDirectoryForTest("");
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
