// The network layer: its state and options, start and end, the hidden "WinSockProc" window that
// receives the socket events, their dispatcher and the pump that every network operation and the
// message pump run.
#include "network/network.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/window_state.h"
#include <stdarg.h>
#include <string.h>

NetWorkState NetWork;

static const char WinSockClassName[] = "WinSockProc";

static LRESULT CALLBACK WinSockWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= NETWORK_SOCKET_MESSAGE && message < NETWORK_SOCKET_MESSAGE + NETWORK_EVENT_MESSAGES)
        return DispatchSocketEventMessage(message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        NetWork.windowDestroyed = 1;
        break;
    case WM_CLOSE:
        DestroyWindow(window);
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int LogNetWorkError(const char *format, ...)
{
    int code = WSAGetLastError();
    char text[1024];
    va_list args;
    va_start(args, format);
    FormatStringBoundedV(text, sizeof(text), format, args);
    va_end(args);
    return WriteLogFormat("ネットワークログ。%s[%d]", text, code);
}

static int FailStartup(const char *text)
{
    WriteLogUnlocked(text);
    OutdentLogUnlocked();
    return -1;
}

int NetWorkStartup(HWND parentWindow)
{
    if (NetWork.started) return 0;
    WriteLogUnlocked("ネットワーク関連を初期化します\n");
    IndentLogUnlocked();

    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0) return FailStartup("WinSock.DLLが導入されていません\n");
    if (LOBYTE(data.wVersion) != 1 || HIBYTE(data.wVersion) != 1) {
        WSACleanup();
        return FailStartup("Winsock.DLLのバージョンが違います\n");
    }

    memset(NetWork.ownAddress, 0, 4);
    char name[256];
    if (gethostname(name, sizeof(name)) == 0) {
        name[sizeof(name) - 1] = 0;
        hostent *entry = gethostbyname(name);
        if (entry && entry->h_addr_list && entry->h_addr_list[0] && entry->h_length >= 4)
            memcpy(NetWork.ownAddress, entry->h_addr_list[0], 4);
    }

    InitEngineHandleTable(&NetWork.table, HandleKindNetWork, NETWORK_SLOTS, (void **)NetWork.records,
                          NetWork.serials);
    // The list exists from here on: a layer whose window could not be made stays started, and
    // its operations must still find an empty list.
    InitSentinelList(&NetWork.head, &NetWork.tail);
    NetWork.started = 1;
    NetWork.parentWindow = parentWindow;

    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSEXA wc;
    memset(&wc, 0, sizeof(wc));
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WinSockWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = WinSockClassName;
    // A layer started again in the same process finds its class still registered.
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return FailStartup("ネットワーク処理用の子ウインドウクラスの登録に失敗しました\n");

    NetWork.hiddenWindow = CreateWindowExA(WS_EX_TRANSPARENT, WinSockClassName, WinSockClassName,
                                           WS_CHILD | WS_MINIMIZE, 0, 0, 0, 0,
                                           parentWindow ? parentWindow : WndSettings.MainWindow,
                                           NULL, instance, NULL);
    if (!NetWork.hiddenWindow)
        return FailStartup("ネットワーク処理用の子ウインドウの作成に失敗しました\n");

    NetWork.windowDestroyed = 0;
    OutdentLogUnlocked();
    WriteLogUnlocked("初期化を完了しました \n");
    return 0;
}

int EnsureNetWorkStarted()
{
    if (NetWork.started) return 0;
    if (Wnd.ClosePosted) return -1;
    NetWorkStartup(NULL);
    return NetWork.started ? 0 : -1;
}

int NetWorkCleanup()
{
    NoteEngineStep("NetWorkCleanup");
    if (!NetWork.started) return 0;
    WriteLogUnlocked("ネットワーク関連の終了処理を行います \n");
    for (int slot = 0; slot < NETWORK_SLOTS; slot++) {
        int handle = EngineHandleAtSlot(&NetWork.table, slot);
        if (handle >= 0) ReleaseNetWorkHandleUnlocked(handle);
    }
    if (NetWork.hiddenWindow && !NetWork.windowDestroyed) {
        PostMessageA(NetWork.hiddenWindow, WM_CLOSE, 0, 0);
        PumpNetWorkMessagesUnlocked(0);
        // A window of another thread cannot be destroyed from here; its own thread's close
        // message does it.
    }
    int slotLimit = NetWork.slotLimit;
    memset(&NetWork, 0, sizeof(NetWork));
    NetWork.slotLimit = slotLimit;
    WSACleanup();
    WriteLogUnlocked("ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

NetWorkRecord *FindNetWorkRecord(int handle)
{
    if (!NetWork.started) return NULL;
    return (NetWorkRecord *)FindEngineHandleRecord(&NetWork.table, handle);
}

int NetWorkRecordHandle(const NetWorkRecord *record)
{
    return record->node.Value;
}

int CheckNetWorkRecordUsable(NetWorkRecord *record, const char *operation)
{
    if (!record->inUse)
        return WriteLogFormat("有効なネットワークハンドルではありません in %s", operation);
    if (record->error) {
        // The accept-state query has always spelled its name this way in the log.
        if (strcmp(operation, "GetNetWorkAcceptState") == 0) operation = "GetNetWorkAcceptStateh";
        return WriteLogFormat("このネットワークハンドルにはエラーが発生しています in %s", operation);
    }
    return 0;
}

static int ConnectionSlotsInService()
{
    int limit = NetWork.slotLimit;
    return limit > 0 && limit < NETWORK_CONNECTION_SLOTS ? limit : NETWORK_CONNECTION_SLOTS;
}

void SetNetWorkSlotLimit(int slots)
{
    NetWork.slotLimit = slots > 0 && slots < NETWORK_CONNECTION_SLOTS ? slots : 0;
}

int FindFreeNetWorkSlot()
{
    int limit = ConnectionSlotsInService();
    for (int slot = 0; slot < limit; slot++)
        if (!NetWork.records[slot]) return slot;
    return -1;
}

// Takes the hidden window's waiting messages in order and dispatches them until none is left,
// or, with readOf given, up to and including that record's read event.
static void DispatchWaitingSocketMessages(const NetWorkRecord *readOf)
{
    SOCKET readSocket = readOf ? readOf->socket : INVALID_SOCKET;
    UINT readMessage = readOf ? readOf->eventMessage : 0;
    // The socket pumps run by the events dispatched here do not pump again: this loop is the
    // pump, and what it leaves waiting is the next pump's.
    MSG msg;
    int outer = BeginPumpedOperation();
    while (!NetWork.windowDestroyed && NetWork.hiddenWindow) {
        NetWork.queueLooks++;
        if (!PeekMessageA(&msg, NetWork.hiddenWindow, 0, 0, PM_REMOVE)) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (readOf && msg.message == readMessage && (SOCKET)msg.wParam == readSocket &&
            WSAGETSELECTEVENT(msg.lParam) == FD_READ)
            break;
    }
    EndPumpedOperation(outer);
}

static int PumpSocketMessages(int autoClose, const NetWorkRecord *readOf)
{
    NoteEngineStep("PumpNetWorkMessages");
    if (!NetWork.hiddenWindow || !NetWork.started) return 0;
    if (autoClose == 1) {
        SentinelListNode *node = NetWork.head.Next;
        while (node && node != &NetWork.tail) {
            SentinelListNode *next = node->Next;
            NetWorkRecord *record = (NetWorkRecord *)node->Data;
            if (record->inUse &&
                (record->error || (!record->connected && record->lossReported && record->autoClose)))
                ReleaseNetWorkHandleUnlocked(node->Value);
            node = next;
        }
    }
    // A connection refused for want of a slot stays in the listen queue, and WinSock does not
    // report it again until accept is called: take it once a slot is free.
    if (NetWork.acceptPending && NetWork.records[NETWORK_LISTENER_SLOT] && FindFreeNetWorkSlot() >= 0) {
        NetWork.acceptPending = 0;
        AcceptNetWork();
    }
    DispatchWaitingSocketMessages(readOf);
    return 0;
}

int PumpNetWorkMessagesUnlocked(int autoClose)
{
    return PumpSocketMessages(autoClose, NULL);
}

int PumpForFramedReadUnlocked(const NetWorkRecord *record)
{
    return PumpSocketMessages(0, record);
}

LRESULT DispatchSocketEvent(WPARAM wParam, LPARAM lParam)
{
    return DispatchSocketEventMessage(NETWORK_SOCKET_MESSAGE, wParam, lParam);
}

LRESULT DispatchSocketEventMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    NoteEngineStep("DispatchSocketEvent");
    NetWorkRecord *record = NULL;
    if (NetWork.started) {
        for (SentinelListNode *node = NetWork.head.Next; node && node != &NetWork.tail;
             node = node->Next) {
            NetWorkRecord *candidate = (NetWorkRecord *)node->Data;
            // Socket values are reused: the event must also be of this record's generation.
            if (candidate->socket == (SOCKET)wParam && candidate->eventMessage == message) {
                record = candidate;
                break;
            }
        }
    }
    if (!record) {
        WriteLogUnlocked("通信エラー No.1\n");
        return 0;
    }
    int handle = NetWorkRecordHandle(record);
    for (int bit = 0; bit < 8; bit++)
        if (WSAGETSELECTEVENT(lParam) & (1 << bit)) NetWork.eventsSeen[bit]++;
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
        record->drained = 0;
        RecvSocket(handle);
        return 1;
    case FD_WRITE:
        SendSocket(handle);
        return 1;
    case FD_ACCEPT:
        return AcceptNetWork();
    case FD_CONNECT:
        if (WSAGETSELECTERROR(lParam) == 0) {
            record->connected = 1;
            record->connectSeen = 1;
        } else {
            record->connectError = WSAGETSELECTERROR(lParam);
        }
        return 1;
    case FD_CLOSE:
        record->drained = 0;
        record->connected = 0;
        record->lossReported = 0;
        return 1;
    }
    return 1;
}

int SetNetWorkFramedModeUnlocked(int framed)
{
    NetWork.rawMode = framed == 0 ? 1 : 0;
    return 0;
}

int SetNetWorkBufferedModeUnlocked(int framed) { return SetNetWorkFramedModeUnlocked(framed); }
int GetNetWorkRawModeUnlocked() { return NetWork.rawMode; }
int GetNetWorkUnbufferedModeUnlocked() { return NetWork.rawMode; }

int SetNetWorkAutoCloseUnlocked(int on)
{
    NetWork.noAutoClose = on == 0 ? 1 : 0;
    return 0;
}

int GetNetWorkNoAutoCloseUnlocked() { return NetWork.noAutoClose; }

int SetNetWorkConnectTimeoutUnlocked(int milliseconds)
{
    NetWork.connectTimeout = milliseconds;
    return 0;
}
