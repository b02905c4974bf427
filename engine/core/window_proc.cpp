#include "core/window_proc.h"
#include "core/api_lock.h"
#include "core/button_bar.h"
#include "core/log.h"
#include "core/main_window.h"
#include "core/memory.h"
#include "core/menu_bar.h"
#include "core/message_pump.h"
#include "core/mouse_cursor.h"
#include "core/system_info.h"
#include "core/system_key_block.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/graphics_device.h"
#include "input/char_queue.h"
#include "input/input_device.h"
#include "movie/graph_movies.h"
#include "network/network_pump.h"
#include "sound/sound_system.h"
#include <mmsystem.h>
#include <shellapi.h>

// Key-down virtual keys and the edit codes the character queue carries for them.
static const struct {
    WPARAM Key;
    int Code;
} EditKeyTable[] = {
    {VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E}, {VK_DOWN, 0x1F},
};

static void PostCloseOnce()
{
    if (Wnd.ClosePosted) return;
    Wnd.ClosePosted = 1;
    PostMessageA(WndSettings.MainWindow, WM_CLOSE, 0, 0);
}

static void HandleMove(LPARAM lParam)
{
    UpdateClientRectOnMove(lParam);
    if (QueryDrawScreenUnlocked() == DRAW_SCREEN_FRONT) {
        int mask = IsMaskEnabledUnlocked();
        EnableMaskUnlocked(0);
        SetDrawTargetAreaUnlocked(&Wnd.ClientRect);
        EnableMaskUnlocked(mask);
    }
    ApplyLastDrawClipRectUnlocked();
}

// A move's work again, with the client area read from the window, when the engine's record of it
// differs from the window's: a move held before a size recorded the size the window had then, and
// a move pushed out of a full held list did not run. The move's work waits for an active window:
// when the record agrees there is nothing to wait for (a size alone while the focus is away).
static void CatchUpClientRect()
{
    HWND window = WndSettings.MainWindow;
    if (!WndSettings.Windowed || Wnd.ModeChangeInProgress || WndSettings.UserWindowMode || !window) return;
    RECT client;
    POINT corner = {0, 0};
    if (IsIconic(window) || !GetClientRect(window, &client) || !ClientToScreen(window, &corner)) return;
    const RECT &known = Wnd.ClientRect;
    if (known.left == corner.x && known.top == corner.y && known.right == corner.x + client.right &&
        known.bottom == corner.y + client.bottom)
        return;
    HandleMove(MAKELPARAM(corner.x, corner.y));
}

static void HandleActivate(WPARAM wParam)
{
    int active = LOWORD(wParam) != WA_INACTIVE;
    InterlockedExchange(&Wnd.Active, active);
    if (Wnd.Creating) return;
    if (active) {
        RestoreAllSurfaces();
        RestoreAllTextures();
        if (!WndSettings.Windowed && Wnd.FullScreenLost && Wnd.Initialised) {
            ResetDirectDrawUnlocked();
            Wnd.FullScreenLost = 0;
            ReacquireInputDevices();
        } else {
            StartAllGraphMovies();
            ReacquireInputDevices();
        }
    } else {
        if (!WndSettings.Windowed && IsDisplayModeChangedUnlocked() && GetDirectDrawUnlocked())
            Wnd.FullScreenLost = 1;
        else
            HaltAllGraphMovies();
        DrawInactiveImage(NULL);
    }
    ApplyPadVibration();
    if (Wnd.OnActivate) Wnd.OnActivate(active, Wnd.ActivateUserValue);
    ApplySystemKeyBlockOnActivate(active);
}

static void HandlePaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    Wnd.Painting = 1;
    if (!Wnd.Active && Wnd.InactiveImage.Pixels && !WndSettings.AlwaysRun) {
        DrawInactiveImage(dc);
    } else if (!Wnd.Initialised && !WndSettings.WindowRegion) {
        FillRect(dc, &ps.rcPaint, (HBRUSH)GetStockObject(BLACK_BRUSH));
    } else {
        int screen = QueryDrawScreenUnlocked();
        int vsync = GetWaitVSyncUnlocked();
        SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
        SetWaitVSyncUnlocked(0);
        PresentByCopyUnlocked();
        SelectDrawScreenUnlocked(screen);
        SetWaitVSyncUnlocked(vsync);
    }
    EndPaint(window, &ps);
    Wnd.Painting = 0;
}

static void HandleDisplayChange(WPARAM wParam, LPARAM lParam)
{
    if (WndSettings.Windowed && !Wnd.ModeChangeInProgress) {
        int bits = (int)wParam, width = LOWORD(lParam), height = HIWORD(lParam);
        int screenWidth, screenHeight, screenBits;
        QueryScreenSizeUnlocked(&screenWidth, &screenHeight, &screenBits);
        if (bits == screenBits && width == screenWidth && height == screenHeight) return;
        if (bits == 24 || (bits != screenBits && bits == 8) || screenWidth > width ||
            screenHeight > height) {
            WriteLogUnlocked("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
            WriteLogUnlocked("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
            PostCloseOnce();
            return;
        }
        SuspendAllMovies();
        RereadDisplayFormatUnlocked();
        ResetDirectDrawUnlocked();
        StartAllGraphMovies();
    }
    Wnd.DisplayChanged = 1;
}

// Keeps the client area in the proportion of the screen while the frame is dragged.
static void HandleSizing(HWND window, WPARAM edge, RECT *proposed)
{
    int w, h;
    GetScreenSizeUnlocked(&w, &h);
    RECT windowRect, clientRect;
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &clientRect);
    int frameWidth = (windowRect.right - windowRect.left) - (clientRect.right - clientRect.left);
    int frameHeight = (windowRect.bottom - windowRect.top) - (clientRect.bottom - clientRect.top);
    int clientWidth = (proposed->right - proposed->left) - frameWidth;
    int clientHeight = (proposed->bottom - proposed->top) - frameHeight;
    int horizontal;
    switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT: horizontal = 1; break;
    case WMSZ_TOP:
    case WMSZ_BOTTOM: horizontal = 0; break;
    default: horizontal = (double)clientHeight / h < (double)clientWidth / w; break;
    }
    if (horizontal) {
        proposed->bottom = proposed->top + frameHeight + clientWidth * h / w;
    } else {
        clientWidth = clientHeight * w / h;
        proposed->right = proposed->left + frameWidth + clientWidth;
    }
    WndSettings.WindowScale = (double)clientWidth / w;
}

static void HandleDropFiles(HDROP drop)
{
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0);
    for (UINT i = 0; i < count && Wnd.DroppedFileCount < MAX_DROPPED_FILES; i++) {
        // Names are kept to MAX_PATH bytes, the size TakeDroppedFileName's callers provide. A
        // longer name cut short would name another file: it is left out.
        UINT length = DragQueryFileA(drop, i, NULL, 0);
        if (length > MAX_PATH - 1) {
            WriteLogUnlocked("ドロップされたファイル名が長すぎるため無視しました\n");
            continue;
        }
        char *name = (char *)TrackedAllocUnlocked(length + 1, "", 0);
        if (!name) break;
        DragQueryFileA(drop, i, name, length + 1);
        Wnd.DroppedFiles[Wnd.DroppedFileCount++] = name;
    }
    DragFinish(drop);
}

static int IsEditKeyQueued(WPARAM key)
{
    for (const auto &entry : EditKeyTable) {
        if (entry.Key != key) continue;
        PushCharQueueUnlocked(entry.Code);
        return 1;
    }
    return 0;
}

// The messages whose handling works on engine state.
static int IsStateMessage(UINT message)
{
    return message == WM_ACTIVATE || message == WM_MOVE || message == WM_SIZE || message == WM_DISPLAYCHANGE;
}

static void HandleClose(HWND window)
{
    WriteLogUnlocked("ウインドウを閉じようとしています\n");
    if (!WndSettings.KeepWindowOnClose || Wnd.RunState == RUN_STATE_ENDING) DestroyWindow(window);
    if (Wnd.RunState == RUN_STATE_RUNNING) Wnd.RunState = RUN_STATE_CLOSE_ASKED;
}

static void HandleStateMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        HandleClose(WndSettings.MainWindow);
        break;
    case WM_MOVE:
        if (WndSettings.Windowed && !Wnd.ModeChangeInProgress) HandleMove(lParam);
        break;
    case WM_SIZE:
        if (wParam == SIZE_MAXIMIZED && WndSettings.ToggleAllowed && !Wnd.ModeChangeInProgress &&
            !Wnd.Creating && WndSettings.Windowed)
            Wnd.ToggleRequest = 1;
        else if (wParam != SIZE_MAXIMIZED) {
            FitMainWindow();
            // The fit sets the client area's size without a move: a move held before this size
            // recorded the size the window had then.
            CatchUpClientRect();
        }
        ForwardSizeToButtonBar(wParam, lParam);
        break;
    case WM_ACTIVATE:
        HandleActivate(wParam);
        break;
    case WM_DISPLAYCHANGE:
        HandleDisplayChange(wParam, lParam);
        break;
    }
}

static int IsActiveState(WPARAM wParam) { return LOWORD(wParam) != WA_INACTIVE; }

static void RemoveHeldMessage(int index)
{
    Wnd.HeldMessageCount--;
    for (int i = index; i < Wnd.HeldMessageCount; i++) Wnd.HeldMessages[i] = Wnd.HeldMessages[i + 1];
}

// Room for one more held message when the list is full. The oldest two activations go: a change
// and its undoing (the focus lost and regained), so the activations left still alternate; of two
// alike in a row only the first goes. The last activation, the window's state now, stays unless
// the incoming message is an activation itself, and a move, size or display change is not
// dropped for an activation. Without two activations to spare the oldest other entry goes, a
// close never.
static void MakeRoomForHeldMessage(UINT incoming)
{
    int found[3] = {-1, -1, -1}, count = 0, last = -1;
    for (int i = 0; i < Wnd.HeldMessageCount; i++) {
        if (Wnd.HeldMessages[i].Message != WM_ACTIVATE) continue;
        if (count < 3) found[count++] = i;
        last = i;
    }
    int spare = incoming == WM_ACTIVATE ? count : (count >= 3 ? 3 : count - 1);
    if (spare >= 2) {
        int first = found[0], second = found[1];
        if (IsActiveState(Wnd.HeldMessages[first].WParam) != IsActiveState(Wnd.HeldMessages[second].WParam))
            RemoveHeldMessage(second);
        RemoveHeldMessage(first);
        return;
    }
    for (int i = 0; i < Wnd.HeldMessageCount; i++) {
        if (i == last || Wnd.HeldMessages[i].Message == WM_CLOSE) continue;
        RemoveHeldMessage(i);
        return;
    }
}

// A message sent while the main thread waits for the lock arrives during the holder's call: its
// engine work is held until the main thread has the lock. A close, move, size or display change replaces
// the one of its kind held before (its work reads the window as it is now, so only the last
// counts), which leaves the list's room to activations.
static void HoldStateMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_ACTIVATE) {
        // Closes are one kind whatever their wParam: a list full of them could make no room.
        for (int i = 0; i < Wnd.HeldMessageCount; i++) {
            if (Wnd.HeldMessages[i].Message != message || (message != WM_CLOSE && Wnd.HeldMessages[i].WParam != wParam))
                continue;
            RemoveHeldMessage(i);
            break;
        }
    }
    if (Wnd.HeldMessageCount >= MAX_HELD_MESSAGES) MakeRoomForHeldMessage(message);
    // No room made (none can be lacking with one close at most): the list is never overrun.
    if (Wnd.HeldMessageCount >= MAX_HELD_MESSAGES) return;
    int slot = Wnd.HeldMessageCount++;
    Wnd.HeldMessages[slot].Message = message;
    Wnd.HeldMessages[slot].WParam = wParam;
    Wnd.HeldMessages[slot].LParam = lParam;
}

// Takes the next held message: activations first, in the order they came, then the rest in
// theirs. The work of a move or size waits for an active window (it sets the drawing area), and
// that wait cannot run the held list again: an activation held behind it would never come.
static void TakeHeldMessage(HeldWindowMessage *out)
{
    int pick = 0;
    for (int i = 0; i < Wnd.HeldMessageCount; i++) {
        if (Wnd.HeldMessages[i].Message != WM_ACTIVATE) continue;
        pick = i;
        break;
    }
    *out = Wnd.HeldMessages[pick];
    RemoveHeldMessage(pick);
}

void RunHeldWindowMessages()
{
    if (Wnd.RunningHeldMessages || Wnd.HeldMessageCount == 0) return;
    Wnd.RunningHeldMessages = 1;
    // The work may make engine calls and so hold back more messages: take them one at a time.
    while (Wnd.HeldMessageCount > 0 && WndSettings.MainWindow && !Wnd.WindowDestroyed) {
        HeldWindowMessage held;
        TakeHeldMessage(&held);
        HandleStateMessage(held.Message, held.WParam, held.LParam);
    }
    // A move pushed out of the list by other work (display changes, sizes) is caught up.
    if (WndSettings.MainWindow && !Wnd.WindowDestroyed) CatchUpClientRect();
    Wnd.HeldMessageCount = 0;
    Wnd.RunningHeldMessages = 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT callerResult = 0;
    if (WndSettings.UserWindowMode && Wnd.OldWindowProc)
        callerResult = CallWindowProcA(Wnd.OldWindowProc, window, message, wParam, lParam);
    if (WndSettings.MessageHook) WndSettings.MessageHook(window, message, wParam, lParam);

    if (IsStateMessage(message)) {
        if (IsAwaitingApiLock())
            HoldStateMessage(message, wParam, lParam);
        else
            HandleStateMessage(message, wParam, lParam);
    }
    switch (message) {
    case WM_CREATE:
        if (WndSettings.WindowRegion) ApplyWindowRegionToWindow(window);
        break;
    case WM_PAINT:
        HandlePaint(window);
        break;
    case WM_CLOSE:
        if (WndSettings.UserWindowMode) break;
        // A close sent during another thread's call waits for that call's end: the window it
        // works on stays until then.
        if (IsAwaitingApiLock())
            HoldStateMessage(message, wParam, lParam);
        else
            HandleClose(window);
        return 0;
    case WM_DESTROY:
        if (WndSettings.UserWindowMode) break;
        WriteLogUnlocked("ウインドウが破棄されようとしています\n");
        Wnd.WindowDestroyed = 1;
        WriteLogUnlocked("ソフトを終了する準備が整いました\n");
        if (!WndSettings.NoQuitOnDestroy) PostQuitMessage(0);
        InterlockedExchange(&Wnd.QuitFlag, 1);
        break;
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        if (IsCursorToBeHidden()) {
            SetCursor(NULL);
            while (ShowCursor(FALSE) >= 0) {
            }
        }
        break;
    case WM_KEYDOWN:
        if (!IsCharQueueFullUnlocked()) IsEditKeyQueued(wParam);
        break;
    case WM_CHAR:
        PushTypedCharUnlocked(wParam);
        break;
    case WM_SYSCHAR:
        if (wParam == '\r' && WndSettings.ToggleAllowed) {
            Wnd.ToggleRequest = 1;
            return 0;
        }
        break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
        return HandleImeMessage(window, message, wParam, lParam);
    case WM_COMMAND:
        if (HandleButtonBarCommand(wParam)) break;
        if (WndSettings.MenuInUse) HandleMenuCommand(wParam);
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 1;
        if ((wParam & 0xFFF0) == SC_CLOSE && WndSettings.SystemKeyBlock) return 0;
        ClearF10Flag();
        break;
    case WM_MOUSEWHEEL:
        if ((short)HIWORD(wParam) > 0)
            Wnd.WheelCount++;
        else
            Wnd.WheelCount--;
        break;
    case WM_SIZING:
        if (WndSettings.Windowed && !WndSettings.UserWindowMode) HandleSizing(window, wParam, (RECT *)lParam);
        break;
    case WM_MOVING:
        if (!WndSettings.Windowed) GetWindowRect(window, (RECT *)lParam);
        break;
    case WM_DROPFILES:
        HandleDropFiles((HDROP)wParam);
        break;
    case MM_MCINOTIFY:
        MciNotifyMusic((int)wParam, (int)lParam);
        break;
    case WM_KZ_F10_FLAG:
        if (wParam == 1) SetF10Flag(); else ClearF10Flag();
        break;
    case WM_KZ_SPARE_INPUT_FLAG:
        if (wParam == 1) SetSpareInputFlag(); else ClearSpareInputFlag();
        break;
    case WM_KZ_SOCKET_EVENT:
        return DispatchSocketEvent(wParam, lParam);
    }
    if (WndSettings.UserWindowMode) return callerResult;
    return DefWindowProcA(window, message, wParam, lParam);
}
