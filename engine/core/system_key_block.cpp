#include "core/system_key_block.h"
#include "core/api_lock.h"
#include "core/system_info.h"
#include "core/text.h"
#include "core/window_state.h"

int BuildHookLibraryPath(char *path, size_t size)
{
    // The file part of the name: what follows the last folder separator or drive colon.
    const char *file = WndSettings.HookLibraryName;
    for (const char *p = file; *p; p++) {
        if (IsDoubleByteLead((unsigned char)*p) && p[1]) {
            p++;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') file = p + 1;
    }
    if (!*file) return -1;
    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return -1;
    char *slash = FindLastChar(folder, '\\');
    if (!slash) return -1;
    slash[1] = 0;
    if (CopyStringBounded(path, size, folder) != 0) return -1;
    return AppendStringBounded(path, size, file);
}

// Loads the library from the program's folder, never through the DLL search order, and asks
// its export for the hook.
static void SetHookFromLibrary()
{
    if (!Wnd.HookLibrary) {
        char path[MAX_PATH];
        if (BuildHookLibraryPath(path, sizeof(path)) != 0) return;
        Wnd.HookLibrary = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!Wnd.HookLibrary) return;
    }
    typedef HHOOK(WINAPI * SetHookProc)(HWND);
    SetHookProc set = (SetHookProc)(void *)GetProcAddress(Wnd.HookLibrary, HOOK_LIBRARY_EXPORT);
    if (set) Wnd.Hook = set(WndSettings.MainWindow);
}

void ReleaseSystemKeyHook()
{
    if (Wnd.Hook) {
        UnhookWindowsHookEx(Wnd.Hook);
        Wnd.Hook = NULL;
    }
    if (Wnd.HookLibrary) {
        FreeLibrary(Wnd.HookLibrary);
        Wnd.HookLibrary = NULL;
    }
}

int EnableSystemKeyBlockUnlocked(int flag, const char *library)
{
    if (flag == WndSettings.SystemKeyBlock) return 0;
    CopyStringBounded(WndSettings.HookLibraryName, HOOK_LIBRARY_NAME_SIZE,
                      library ? library : DEFAULT_HOOK_LIBRARY_NAME);
    // Before start-up there is no window to hook: the setting is kept and takes effect when the
    // window becomes active.
    if (flag == 1 && !Wnd.Hook && WndSettings.MainWindow) SetHookFromLibrary();
    WndSettings.SystemKeyBlock = flag;
    return 0;
}

int EnableSystemKeyBlock(int flag, const char *library)
{
    ApiLockScope lock;
    return EnableSystemKeyBlockUnlocked(flag, library);
}

void ApplySystemKeyBlockOnActivate(int active)
{
    if (!WndSettings.SystemKeyBlock) return;
    if (QueryOsCodeUnlocked() < OS_CODE_WINNT351) {
        UINT old = 0;
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, active, &old, 0);
        return;
    }
    if (active && !Wnd.Hook) {
        SetHookFromLibrary();
    } else if (!active && Wnd.Hook) {
        ReleaseSystemKeyHook();
    }
}
