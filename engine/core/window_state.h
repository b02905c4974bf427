// The window and system state block: what the engine knows of its main window, its threads and
// its start-up. Split in two records: the settings a program records before start-up (kept when
// the main window is created) and the state of one window's life (zeroed at each creation).
#pragma once
#include <windows.h>
#include "image/color_format.h"

#define MAX_PUMPED_WINDOWS 100
#define MAX_DROPPED_FILES 1000
#define STARTUP_DIRECTORY_SIZE 260
#define WINDOW_CAPTION_SIZE 256
#define HOOK_LIBRARY_NAME_SIZE 260
#define MAX_HELD_MESSAGES 16

// Run state values.
#define RUN_STATE_RUNNING 0
#define RUN_STATE_ENDING 1
#define RUN_STATE_CLOSE_ASKED 4

typedef int (*WindowModeToggleCallback)(int userValue);
typedef int (*ActivateCallback)(int active, int userValue);
typedef LRESULT (CALLBACK *UserMessageHook)(HWND, UINT, WPARAM, LPARAM);
typedef int (*MenuCommandCallback)(WPARAM wParam);
typedef int (*MenuNameCallback)(const char *name, int id);

// A window message whose engine work waits until the main thread holds the lock.
struct HeldWindowMessage {
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
};

// Settings kept across window creation.
struct WindowSettings {
    int Windowed;               // 1 window mode, 0 full screen
    int AlwaysRun;              // keep running and drawing while inactive
    // EnableBackgroundRun(1) calls that have not yet taken the lock: read without the lock by the
    // waits for the focus, which end for them as for AlwaysRun.
    volatile LONG AlwaysRunAsked;
    int ToggleAllowed;          // Alt+Enter and the maximise box switch the window mode
    WindowModeToggleCallback ToggleCallback;
    int ToggleUserValue;
    int StyleKind;              // row of the window style table, 0 to 6
    HRGN WindowRegion;          // the engine's own region; the window gets a copy
    int ClassIconId;            // 0: 32512
    int AllowDoubleStart;
    UserMessageHook MessageHook;
    int StartX, StartY, StartGiven;
    int NoGraphics, NoSound, NoInput;
    double WindowScale;         // 0 or less reads as 1.0
    int Resizable;
    int Hidden;
    int KeepWindowOnClose;
    int NoQuitOnDestroy;
    int InertOption;
    HWND MainWindow;
    int UserWindowMode;
    int ComStarted;
    char Caption[WINDOW_CAPTION_SIZE];
    // Menu bar and shortcut keys.
    HACCEL AcceleratorTable;
    HMENU Menu;
    int MenuInUse;
    MenuCommandCallback MenuCommand;
    MenuNameCallback MenuName;
    int MenuHidden;
    int MenuAutoHideOff;
    // System-key block: a setting that may be made before start-up; the hook itself is part of
    // the window's life.
    int SystemKeyBlock;
    char HookLibraryName[HOOK_LIBRARY_NAME_SIZE];
};

// State of one window's life, zeroed when the main window is created.
struct WindowState {
    HINSTANCE Instance;
    DWORD MainThreadId;
    int DesktopWidth, DesktopHeight, DesktopColorBits;
    int Creating;               // from class registration to the end of the first fitting
    RECT ClientRect;            // client area in screen coordinates
    WNDPROC OldWindowProc;      // the caller's procedure in user-window mode
    int CursorSetting;
    int CursorShown;
    int CharSetKind;            // 2 for code page 949, else 1
    int PerfCounterUsable;
    LONGLONG PerfFrequency;
    int ClosePosted;
    int WindowDestroyed;
    volatile LONG Active;
    int RunState;
    int Initialised;            // 1 from a successful start-up until the end begins
    volatile LONG QuitFlag;     // read without the lock by the pump thread
    HWND PumpedWindows[MAX_PUMPED_WINDOWS];
    int PumpedWindowCount;
    HWND DialogWindow;
    int TextEntryGuard;
    HANDLE PumpThread;
    DWORD PumpThreadId;
    volatile LONG PumpThreadEnded;
    volatile LONG MainPumpPasses;  // pump passes the main thread ended; read without the lock by the pump thread
    GraphImage InactiveImage;   // shown while inactive; present when its pixels are not null
    int InactiveGraph;
    ActivateCallback OnActivate;
    int ActivateUserValue;
    int ToggleRequest;
    int ModeChangeInProgress;
    int DisplayChanged;
    int FullScreenLost;
    int Painting;
    int WheelCount;
    int StyleApplied;
    char *DroppedFiles[MAX_DROPPED_FILES];
    int DroppedFileCount;
    int DragAccept;
    HMODULE HookLibrary;
    HHOOK Hook;
    int MenuRevealed, MenuAttached;
    int RegionApplied;          // the window holds a copy of the engine's region
    UINT TimerPeriod;           // multimedia timer resolution raised at creation, 0 when none
    // Main thread only: messages that came while it waited for the lock another thread held.
    HeldWindowMessage HeldMessages[MAX_HELD_MESSAGES];
    int HeldMessageCount;
    int RunningHeldMessages;
    // Main thread only: the inactive waits of the running public call give up the lock.
    int UnlockedInactiveWait;
    int MainPumpDepth;          // pump calls running on the main thread, nested ones included
};

extern WindowSettings WndSettings;
extern WindowState Wnd;

// 1 when the calling thread is the one that created the main window.
int IsMainThread();
// Zeroes the window's life state (settings stay).
void ResetWindowState();
// Zeroes both records (the engine-state reset).
void ClearWindowStateBlock();
