#include "core/startup.h"
#include "core/api_lock.h"
#include "core/button_bar.h"
#include "core/menu_bar.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/main_window.h"
#include "core/memory.h"
#include "core/message_pump.h"
#include "core/screen_log.h"
#include "core/system_info.h"
#include "core/text.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "ddraw/ddraw_startup.h"
#include "file/file_access.h"
#include "graphics/graphics_device.h"
#include "image/graph_image.h"
#include "input/char_queue.h"
#include "input/input_device.h"
#include "network/network_pump.h"
#include "sound/sound_system.h"
#include <mmsystem.h>
#include <objbase.h>

// How long the end keeps pumping for the quit after the window is gone.
#define QUIT_WAIT_LIMIT_MS 1000

static volatile LONG Aborting;

int StartCom()
{
    if (WndSettings.ComStarted) return -1;
    NoteEngineStep("StartCom");
    WriteLogUnlocked("ＣＯＭの初期化... ");
    if (FAILED(CoInitialize(NULL))) {
        WriteLogUnlocked("ＣＯＭの初期化に失敗しました\n");
        return -1;
    }
    WriteLogUnlocked("成功しました\n");
    WndSettings.ComStarted = 1;
    return 0;
}

int EndCom()
{
    if (!WndSettings.ComStarted) return -1;
    CoUninitialize();
    WriteLogUnlocked("ＣＯＭを終了... 完了\n");
    WndSettings.ComStarted = 0;
    return 0;
}

int InitializeEngineUnlocked()
{
    // A running engine is left alone: starting again would wipe its log and end it.
    if (Wnd.Initialised || WndSettings.ComStarted) return -1;

    if (GetNotUseD3DUnlocked() == 1) {
        NoteEngineStep("SetUseDirectDrawScreen");
        SetUseDirectDrawScreenUnlocked(0);
    }
    ClearArchiveState();
    InstallFileAccessTableUnlocked(NULL);
    RememberStartupDirectoryUnlocked();
    OpenLogFile();

    int depth = ReadDesktopColorBits();
    if ((depth == 24 && WndSettings.Windowed) || GetScreenColorBitsUnlocked() == 24)
        return WriteLogUnlocked("ＫＺライブラリは２４ビットカラーモードに対応していません\n");

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    Wnd.PerfFrequency = frequency.QuadPart;
    Wnd.PerfCounterUsable = frequency.QuadPart != 0;
    OutputSystemInfo();
    FillStreamOpsTables();
    SetGraphReloadCallbackUnlocked(NULL);

    if (StartCom() != 0) goto failed;
    if (CreateMainWindow() != 0) goto failed;
    ClearHttpTransferTable();
    if (!WndSettings.NoInput && InitInput() == -1) goto failed;
    if (!WndSettings.NoSound) StartSoundSystem();
    if (!WndSettings.NoGraphics && StartGraphicsDevice(WndSettings.MainWindow) < 0) goto failed;

    ResetCharQueue();
    Wnd.Initialised = 1;
    SetWaitVSyncUnlocked(1);
    if (!WndSettings.Windowed) BringToForeground(WndSettings.MainWindow, 1);
    PrepareScreenLogUnlocked();
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
    if (!WndSettings.NoGraphics) {
        SetDrawValidGraphsUnlocked(1);
        int graph = CreateEmptyGraphUnlocked(256, 256);
        SetDrawValidGraphsUnlocked(0);
        SelectDrawScreenUnlocked(graph);
        SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
        ReleaseGraphUnlocked(graph, 0);
    }
    return 0;

failed:
    ShutdownEngineUnlocked();
    return -1;
}

int InitializeEngine()
{
    ApiLockScope lock;
    return InitializeEngineUnlocked();
}

int ShutdownEngineUnlocked()
{
    Wnd.RunState = RUN_STATE_ENDING;
    if (IsScreenLogStartedUnlocked()) ReleaseScreenLogUnlocked();
    FreeAllHttpTransfersUnlocked();
    NetWorkCleanup();
    HaltPlayedMusicUnlocked();
    StopGraphicsDevice();
    EndInput();
    EndSoundSystem();
    NoteEngineStep("DestroyMainWindow");
    DestroyMainWindow();
    if (WndSettings.ComStarted) {
        NoteEngineStep("EndCom");
        CoUninitialize();
        WriteLogUnlocked("ＣＯＭを終了... 完了\n");
        WndSettings.ComStarted = 0;
    }
    Wnd.Initialised = 0;
    // Without a main window nothing can set the quit flag any more, so the pump is only run while
    // one exists, and never for long.
    DWORD start = timeGetTime();
    while (WndSettings.MainWindow && !Wnd.QuitFlag && timeGetTime() - start < QUIT_WAIT_LIMIT_MS) {
        if (ProcessMessageUnlocked() != 0) break;
    }
    if (GetStartupDirectory()[0]) RestoreStartupDirectoryUnlocked();
    EndArchives();
    NoteEngineStep("DumpTrackedBlocks");
    DumpTrackedBlocksUnlocked();
    return 0;
}

// Disposes of the lock unless another thread still waits in its queue (the process exit, or
// that thread's own release, then ends it).
static void DisposeLockIfUnused()
{
    if (GetApiLockWaiterCount() == 0) DisposeApiLock();
}

int ShutdownEngine()
{
    EnterApiLock();
    ShutdownEngineUnlocked();
    LeaveApiLock();
    DisposeLockIfUnused();
    return 0;
}

int ClearEngineStateUnlocked()
{
    ClearGraphicsState();
    ClearImageLoaderRegistry();
    // The window and system state block: window state and settings, the log's settings, the
    // system report, the menu bar's and the button bar's records, and the lock.
    ClearWindowStateBlock();
    ClearLogStateUnlocked();
    ClearSystemInfoState();
    ClearMenuBarRecords();
    ClearButtonBarRecord();
    ClearSoundState();
    ClearInputState();
    ClearApiLockRecord();
    return 0;
}

StreamOps *QueryFileStreamOps() { return &FileStreamOps; }
StreamOps *QueryMemoryStreamOps() { return &MemoryStreamOps; }

int ClearEngineState()
{
    return ClearEngineStateUnlocked();
}

void AbortEngine(const char *message)
{
    // A fatal error inside the end sequence of an earlier one ends the process at once.
    if (InterlockedExchange(&Aborting, 1)) ExitProcess((UINT)-1);
    WriteLogUnlocked(message);
    WriteLogUnlocked("\n");
    // Off the main thread nothing can take the main window's close: the quit flag ends the waits.
    if (!IsMainThread()) InterlockedExchange(&Wnd.QuitFlag, 1);
    ShutdownEngineUnlocked();
    // Off the main thread the lock stays held, so that the main thread cannot run on (and end the
    // process its own way) before the exit below; the exit releases everything.
    if (IsMainThread() || !Wnd.MainThreadId) DisposeLockIfUnused();
    ExitProcess((UINT)-1);
}

void AbortEngineFormat(const char *format, ...)
{
    char buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, format, args);
    va_end(args);
    AbortEngine(buffer);
}
