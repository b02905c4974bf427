// Window options that need no window: the close request and the system-key block's library.
#include "core/system_key_block.h"
#include "core/window_options.h"
#include "core/window_state.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>

namespace {

TEST(CloseRequestTest, StateTable)
{
    struct Case {
        int RunState, Keep, Clear;
        int Result, RunStateAfter;
    } cases[] = {
        {RUN_STATE_RUNNING, 0, 0, 0, RUN_STATE_RUNNING},
        {RUN_STATE_RUNNING, 1, 1, 0, RUN_STATE_RUNNING},
        {RUN_STATE_ENDING, 1, 1, 0, RUN_STATE_ENDING},
        {RUN_STATE_CLOSE_ASKED, 1, 0, 1, RUN_STATE_CLOSE_ASKED},
        {RUN_STATE_CLOSE_ASKED, 1, 1, 1, RUN_STATE_RUNNING},
        // With the window destroyed on close the request is reported but never taken back.
        {RUN_STATE_CLOSE_ASKED, 0, 1, 1, RUN_STATE_CLOSE_ASKED},
        {RUN_STATE_CLOSE_ASKED, 0, 0, 1, RUN_STATE_CLOSE_ASKED},
        // Only exactly 1 clears.
        {RUN_STATE_CLOSE_ASKED, 1, 2, 1, RUN_STATE_CLOSE_ASKED},
    };
    for (const Case &c : cases) {
        Wnd.RunState = c.RunState;
        DestroyWindowOnClose(!c.Keep);
        EXPECT_EQ(c.Result, TakeCloseRequest(c.Clear))
            << "run state " << c.RunState << " keep " << c.Keep << " clear " << c.Clear;
        EXPECT_EQ(c.RunStateAfter, Wnd.RunState)
            << "run state " << c.RunState << " keep " << c.Keep << " clear " << c.Clear;
    }
    Wnd.RunState = RUN_STATE_RUNNING;
    DestroyWindowOnClose(1);
}

std::string ProgramFolder()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    std::string path(exe);
    return path.substr(0, path.find_last_of('\\') + 1);
}

TEST(SystemKeyBlockTest, TheLibraryPathIsAlwaysInTheProgramFolder)
{
    struct Case {
        const char *Name;
        const char *File;
    } cases[] = {
        {"Pelmix.dll", "Pelmix.dll"},
        {"..\\other\\hook.dll", "hook.dll"},
        {"C:\\elsewhere\\hook.dll", "hook.dll"},
        {"C:hook.dll", "hook.dll"},
        {"sub/hook.dll", "hook.dll"},
        // 0x95 0x5C is one character of code page 932, not a folder separator.
        {"\x95\x5C.dll", "\x95\x5C.dll"},
    };
    for (const Case &c : cases) {
        EnableSystemKeyBlock(0, NULL);
        WndSettings.SystemKeyBlock = 1;
        EnableSystemKeyBlock(0, c.Name);
        char path[MAX_PATH];
        ASSERT_EQ(0, BuildHookLibraryPath(path, sizeof(path))) << c.Name;
        EXPECT_EQ(ProgramFolder() + c.File, path) << c.Name;
    }
    WndSettings.SystemKeyBlock = 1;
    EnableSystemKeyBlock(0, "folder\\");
    char path[MAX_PATH];
    EXPECT_EQ(-1, BuildHookLibraryPath(path, sizeof(path))) << "no file name";
    WndSettings.SystemKeyBlock = 1;
    EnableSystemKeyBlock(0, NULL);
    EXPECT_EQ(-1, BuildHookLibraryPath(path, 8)) << "does not fit";
}

// A real DLL of the toolchain that needs only system libraries, to plant under the hook
// library's name.
std::string FindToolchainDll()
{
#if defined(__x86_64__)
    const char *pattern = "Z:\\usr\\lib\\gcc\\x86_64-w64-mingw32\\*";
    const char *dll = "libssp-0.dll";
#else
    const char *pattern = "Z:\\usr\\lib\\gcc\\i686-w64-mingw32\\*";
    const char *dll = "libssp-0.dll";
#endif
    std::string folder(pattern, strlen(pattern) - 1);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return std::string();
    std::string result;
    do {
        if (found.cFileName[0] == '.') continue;
        std::string candidate = folder + found.cFileName + "\\" + dll;
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
            result = candidate;
            break;
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return result;
}

TEST(SystemKeyBlockTest, ALibraryPlantedInTheCurrentFolderIsNeverLoaded)
{
    std::string dll = FindToolchainDll();
    if (dll.empty()) GTEST_SKIP() << "no toolchain DLL to plant";
    char temp[MAX_PATH], old[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    GetCurrentDirectoryA(MAX_PATH, old);
    std::string folder = std::string(temp) + "kzplant_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), NULL);
    std::string planted = folder + "\\Pelmix.dll";
    ASSERT_TRUE(CopyFileA(dll.c_str(), planted.c_str(), FALSE));
    SetCurrentDirectoryA(folder.c_str());
    // The planted file is a loadable library: loaded by its own path it comes in.
    HMODULE direct = LoadLibraryA(planted.c_str());
    ASSERT_NE(nullptr, direct) << "error " << GetLastError();
    FreeLibrary(direct);
    ASSERT_EQ(nullptr, GetModuleHandleA("Pelmix.dll"));

    // The library is loaded only for a main window (before start-up the setting is only kept).
    WndSettings.SystemKeyBlock = 0;
    WndSettings.MainWindow = GetDesktopWindow();
    EXPECT_EQ(0, EnableSystemKeyBlock(1, NULL));
    EXPECT_EQ(nullptr, GetModuleHandleA("Pelmix.dll")) << "loaded through the search order";
    EXPECT_EQ(nullptr, Wnd.HookLibrary);
    // Naming the planted file by its full path does not load it either.
    EXPECT_EQ(0, EnableSystemKeyBlock(0, NULL));
    EXPECT_EQ(0, EnableSystemKeyBlock(1, planted.c_str()));
    EXPECT_EQ(nullptr, GetModuleHandleA("Pelmix.dll"));

    // Beside the program it loads (it has no hook export, so no hook is set).
    std::string beside = ProgramFolder() + "Pelmix.dll";
    ASSERT_TRUE(CopyFileA(dll.c_str(), beside.c_str(), FALSE));
    EnableSystemKeyBlock(0, NULL);
    EnableSystemKeyBlock(1, NULL);
    HMODULE loaded = GetModuleHandleA("Pelmix.dll");
    EXPECT_NE(nullptr, loaded);
    EXPECT_EQ(loaded, Wnd.HookLibrary);
    EXPECT_EQ(nullptr, Wnd.Hook);
    char from[MAX_PATH] = "";
    if (loaded) GetModuleFileNameA(loaded, from, MAX_PATH);
    EXPECT_EQ(0, lstrcmpiA(beside.c_str(), from)) << from;

    ReleaseSystemKeyHook();
    EnableSystemKeyBlock(0, NULL);
    EXPECT_EQ(nullptr, GetModuleHandleA("Pelmix.dll"));
    // Without a main window the setting is kept and nothing is loaded.
    WndSettings.MainWindow = NULL;
    EXPECT_EQ(0, EnableSystemKeyBlock(1, NULL));
    EXPECT_EQ(1, WndSettings.SystemKeyBlock);
    EXPECT_EQ(nullptr, GetModuleHandleA("Pelmix.dll"));
    EXPECT_EQ(nullptr, Wnd.HookLibrary);
    EnableSystemKeyBlock(0, NULL);
    DeleteFileA(beside.c_str());
    SetCurrentDirectoryA(old);
    DeleteFileA(planted.c_str());
    RemoveDirectoryA(folder.c_str());
}

}
