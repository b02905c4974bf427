// Operations on connections: connect, listen, accept, release, framed and raw data, the state
// queries, the new and lost connection queues, addresses and name resolution.
#include "network/network.h"
#include "core/log.h"
#include "core/memory.h"
#include <mmsystem.h>
#include <string.h>

static unsigned short NetworkPort(int port)
{
    return htons((unsigned short)(port == -1 ? NETWORK_DEFAULT_PORT : port));
}

// A zeroed record in slot, with its handle issued and its node linked after the head; none when
// the allocation fails.
static NetWorkRecord *MakeRecord(int slot, int framed, int autoClose)
{
    NetWorkRecord *record = (NetWorkRecord *)TrackedCallocUnlocked(sizeof(NetWorkRecord), "", 0);
    if (!record) return NULL;
    record->inUse = 1;
    record->framed = framed;
    record->autoClose = autoClose;
    // The slot is chosen here (lowest free, or the listener's), so the table issues exactly it.
    NetWork.table.NextHint = slot;
    int serial = 0;
    int handle = IssueEngineHandle(&NetWork.table, record, &serial);
    record->check = serial;
    record->eventMessage = NETWORK_SOCKET_MESSAGE + NetWork.nextGeneration++ % NETWORK_EVENT_MESSAGES;
    InsertSentinelListNode(&NetWork.head, &record->node, handle, record);
    return record;
}

// A framed chunk leaves as two sends (length, then payload); with Nagle's rule the payload would
// wait for the peer's delayed acknowledgement of the length, some 40 ms a message.
static void SendFramedPromptly(NetWorkRecord *record)
{
    if (!record->framed) return;
    BOOL on = TRUE;
    setsockopt(record->socket, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof(on));
}

// Undoes a record: unlinks it, closes its socket, frees its rings and itself, empties its slot.
static int DropRecord(NetWorkRecord *record)
{
    int handle = NetWorkRecordHandle(record);
    UnlinkSentinelListNode(&record->node);
    if (record->socket) {
        if (NetWork.hiddenWindow) WSAAsyncSelect(record->socket, NetWork.hiddenWindow, 0, 0);
        closesocket(record->socket);
        record->socket = 0;
    }
    FreeRingBuffer(&record->receiveRing);
    FreeRingBuffer(&record->sendRing);
    record->inUse = 0;
    ReleaseEngineHandle(&NetWork.table, handle);
    TrackedFreeUnlocked(record);
    return -1;
}

// Makes the record's TCP socket and sends its events to the hidden window; -1 after the log line.
static int OpenEventSocket(NetWorkRecord *record, long events, const char *socketText, const char *selectText)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return LogNetWorkError("%s", socketText);
    record->socket = s;
    if (WSAAsyncSelect(s, NetWork.hiddenWindow, record->eventMessage, events) != 0)
        return LogNetWorkError("%s", selectText);
    return 0;
}

// 1 once the socket has reported that its connect failed (its error is then in connectError):
// by the connect event's error, or, where no event comes (a layer whose window could not be
// made) or it has not been dispatched yet, by select's exception set and the socket's own error.
static int ConnectFailed(NetWorkRecord *record)
{
    if (record->connectError) return 1;
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(record->socket, &failed);
    timeval now = {0, 0};
    if (select(0, NULL, NULL, &failed, &now) != 1) return 0;
    int error = 0, length = sizeof(error);
    if (getsockopt(record->socket, SOL_SOCKET, SO_ERROR, (char *)&error, &length) != 0 || error == 0) return 0;
    record->connectError = error;
    return 1;
}

int OpenNetWorkLinkUnlocked(int address, int port)
{
    return OpenNetWorkConnection(address, port, NetWork.rawMode == 0, NetWork.noAutoClose == 0, 0);
}

int OpenNetWorkConnection(int address, int port, int framed, int autoClose, int privateUse)
{
    if (EnsureNetWorkStarted() < 0) return -1;
    PumpNetWorkMessagesUnlocked(0);
    int peerPort = NetworkPort(port);

    // A program's connection to an address and port that is already connected is reused;
    // private connections (HTTP requests) are never shared either way.
    for (SentinelListNode *node = NetWork.head.Next; !privateUse && node != &NetWork.tail; node = node->Next) {
        NetWorkRecord *record = (NetWorkRecord *)node->Data;
        if (record->inUse && record->connected && !record->privateUse &&
            memcmp(record->peerAddress, &address, 4) == 0 && record->peerPort == peerPort)
            return node->Value;
    }

    int slot = FindFreeNetWorkSlot();
    if (slot < 0) return WriteLogUnlocked("ソケットに空きがありません\n");
    NetWorkRecord *record = MakeRecord(slot, framed, autoClose);
    if (!record) return WriteLogUnlocked("ソケット用のメモリの確保に失敗しました\n");
    record->acceptReported = 1;
    record->privateUse = privateUse;
    memcpy(record->peerAddress, &address, 4);
    record->peerPort = peerPort;

    if (OpenEventSocket(record, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE,
                        "WINSOCK.DLLが動作していません、ソケットの作成に失敗しました",
                        "WSAAsyncSelectでエラーが発生しました") < 0)
        return DropRecord(record);
    SendFramedPromptly(record);
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = (unsigned short)peerPort;
    memcpy(&to.sin_addr, &address, 4);
    if (connect(record->socket, (sockaddr *)&to, sizeof(to)) == 0 || WSAGetLastError() == WSAEWOULDBLOCK) {
        DWORD start = timeGetTime();
        if (NetWork.connectTimeout == 0) NetWork.connectTimeout = NETWORK_DEFAULT_CONNECT_TIMEOUT;
        // Compared as signed: a negative timeout waits not at all (as an unsigned count it
        // would wait 49 days). The timeout is for a peer that does not answer: a refusal ends
        // the wait as soon as the socket reports it.
        while ((long long)(DWORD)(timeGetTime() - start) < (long long)NetWork.connectTimeout &&
               !record->connectSeen && !ConnectFailed(record)) {
            PumpNetWorkMessagesUnlocked(0);
            if (!record->connectSeen && !ConnectFailed(record)) Sleep(1);
        }
        // A peer that accepted and closed at once was connected to all the same: the program
        // gets the connection, and sees it lost (its close event has been taken already).
        if (record->connectSeen) return NetWorkRecordHandle(record);
        // The log carries the failure's own error: the refusal's, or a timeout's (the connect's
        // own "would block" says nothing).
        WSASetLastError(record->connectError ? record->connectError : WSAETIMEDOUT);
    }
    LogNetWorkError("%d.%d.%d.%d への接続に失敗しました。\n", record->peerAddress[0],
                    record->peerAddress[1], record->peerAddress[2], record->peerAddress[3]);
    return DropRecord(record);
}

int StartNetWorkListenerUnlocked(int port)
{
    if (EnsureNetWorkStarted() < 0) return -1;
    PumpNetWorkMessagesUnlocked(0);
    if (NetWork.records[NETWORK_LISTENER_SLOT]) return -1;
    NetWorkRecord *record = MakeRecord(NETWORK_LISTENER_SLOT, 0, 0);
    if (!record) return LogNetWorkError("接続待ちソケット用のメモリの確保に失敗しました");

    if (OpenEventSocket(record, FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE,
                        "ソケットの作成に失敗しました。WINSOCK.DLLが作動していません",
                        "WSAsyncSelectでエラーが発生しました") < 0)
        return DropRecord(record);
    sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = NetworkPort(port);
    if (bind(record->socket, (sockaddr *)&local, sizeof(local)) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        LogNetWorkError("bind出来ません");
        return DropRecord(record);
    }
    if (listen(record->socket, 5) != 0) {
        LogNetWorkError("listenを失敗しました");
        return DropRecord(record);
    }
    return 0;
}

int StopNetWorkListenerUnlocked()
{
    if (EnsureNetWorkStarted() < 0) return -1;
    PumpNetWorkMessagesUnlocked(0);
    NetWorkRecord *record = NetWork.records[NETWORK_LISTENER_SLOT];
    if (!record) return -1;
    WSAAsyncSelect(record->socket, NetWork.hiddenWindow, 0, 0);
    shutdown(record->socket, SD_BOTH);
    DropRecord(record);
    NetWork.acceptPending = 0;
    return 0;
}

int AcceptNetWork()
{
    if (!NetWork.started) return -1;
    PumpNetWorkMessagesUnlocked(0);
    NetWorkRecord *listener = NetWork.records[NETWORK_LISTENER_SLOT];
    if (!listener) return -1;
    int slot = FindFreeNetWorkSlot();
    if (slot < 0) {
        NetWork.acceptPending = 1;
        return WriteLogUnlocked("空きソケットデータがなかったので accept を拒否しました \n");
    }
    NetWorkRecord *record = MakeRecord(slot, NetWork.rawMode == 0, NetWork.noAutoClose == 0);
    if (!record) {
        NetWork.acceptPending = 1;
        return WriteLogUnlocked("ソケット用のメモリの確保に失敗しました\n");
    }
    record->connected = 1;
    record->accepted = 1;

    sockaddr_in from;
    int length = sizeof(from);
    memset(&from, 0, sizeof(from));
    SOCKET s = accept(listener->socket, (sockaddr *)&from, &length);
    if (s == INVALID_SOCKET) {
        LogNetWorkError("acceptに失敗しました");
        return DropRecord(record);
    }
    record->socket = s;
    SendFramedPromptly(record);
    memcpy(record->peerAddress, &from.sin_addr, 4);
    record->peerPort = from.sin_port;
    if (WSAAsyncSelect(s, NetWork.hiddenWindow, record->eventMessage, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        LogNetWorkError("WSAAsyncSelectのエラー in AcceptNetWork");
        return DropRecord(record);
    }
    return 1;
}

// 1 when the peer has closed and no received byte is left on the socket.
static int PeerClosedAndDrained(NetWorkRecord *record)
{
    if (record->connected) return 0;
    u_long waiting = 0;
    return ioctlsocket(record->socket, FIONREAD, &waiting) != 0 || waiting == 0;
}

int ReleaseNetWorkHandleUnlocked(int handle)
{
    NetWorkRecord *record = FindNetWorkRecord(handle);
    if (!record || !record->inUse) return -1;
    PumpNetWorkMessagesUnlocked(0);

    // Finish a half-received chunk, then send what is queued, each for at most a second. Neither
    // waits for what cannot come: no more bytes once the peer has closed and none are left, and
    // no sends on a record with its error flag (the pumps refuse it).
    DWORD start = timeGetTime();
    while (timeGetTime() - start < NETWORK_DRAIN_MILLISECONDS &&
           (record->incomingLeft != 0 || record->prefixReceived != 0) && !record->error &&
           !PeerClosedAndDrained(record) && PumpNetWorkMessagesUnlocked(0) == 0) {
        RecvSocket(handle);
        if (record->incomingLeft != 0) Sleep(1);
    }
    start = timeGetTime();
    while (timeGetTime() - start < NETWORK_DRAIN_MILLISECONDS && record->sendRing.count > 0 &&
           record->connected && !record->error && PumpNetWorkMessagesUnlocked(0) == 0) {
        SendSocket(handle);
        if (record->sendRing.count > 0) Sleep(1);
    }
    DropRecord(record);
    return 0;
}

// The record of a handle for a data operation, after the pump: none (and the log line where one
// is due) when it may not be used.
static NetWorkRecord *UsableRecord(int handle, const char *operation)
{
    if (!NetWork.started) return NULL;
    NetWorkRecord *record = FindNetWorkRecord(handle);
    if (!record) return NULL;
    PumpUnlessPumped();
    if (CheckNetWorkRecordUsable(record, operation) < 0) return NULL;
    return record;
}

// The pump of a read of size bytes (any amount: -1) on handle. A framed read pumps only up to
// the record's own read event, and not at all when the receive ring already holds the bytes
// asked for: what it returns is then the same whatever events wait, and the next call that
// depends on them pumps them. Others (raw, bad handles) pump as every operation does. The
// operation counts as pumped afterwards.
static void PumpForRead(int handle, int size)
{
    NetWorkRecord *record = FindNetWorkRecord(handle);
    if (!NetWork.operationPumped) {
        if (!record || !record->framed)
            PumpNetWorkMessagesUnlocked(0);
        else if (size < 0 || record->receiveRing.count < size)
            PumpForFramedReadUnlocked(record);
    }
    BeginPumpedOperation();
}

static int SendData(int handle, const void *data, int length)
{
    NetWorkRecord *record = UsableRecord(handle, "NetWorkSend");
    if (!record || !record->connected || length < 0) return -1;
    BeginPumpedOperation();
    SendSocket(handle);
    if (!record->framed) return send(record->socket, (const char *)data, length, 0);
    if (AppendRingBuffer(&record->sendRing, data, length) < 0)
        return WriteLogFormat("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
    SendSocket(handle);
    return 0;
}

// The data operations pump once, at their start (in UsableRecord or PumpForRead); the socket
// pumps they run then do not pump again.
int NetWorkSendUnlocked(int handle, const void *data, int length)
{
    int outer = NetWork.operationPumped;
    int result = SendData(handle, data, length);
    EndPumpedOperation(outer);
    return result;
}

static int ReceiveData(int handle, void *buffer, int size, int peek, const char *operation)
{
    if (size < 0 || !FindNetWorkRecord(handle)) return -1;
    PumpForRead(handle, size);
    NetWorkRecord *record = UsableRecord(handle, operation);
    if (!record) return -1;
    if (RecvSocket(handle) < 0) return -1;
    if (!record->framed) return recv(record->socket, (char *)buffer, size, peek ? MSG_PEEK : 0);
    if (record->receiveRing.count < size) return -1;
    ReadRingBuffer(&record->receiveRing, size, buffer, peek);
    RecvSocket(handle);
    return 0;
}

static int ReceiveDataOnce(int handle, void *buffer, int size, int peek, const char *operation)
{
    int outer = NetWork.operationPumped;
    int result = ReceiveData(handle, buffer, size, peek, operation);
    EndPumpedOperation(outer);
    return result;
}

int NetWorkRecvUnlocked(int handle, void *buffer, int size)
{
    return ReceiveDataOnce(handle, buffer, size, 0, "NetWorkRecv");
}

int NetWorkRecvToPeekUnlocked(int handle, void *buffer, int size)
{
    return ReceiveDataOnce(handle, buffer, size, 1, "NetWorkRecvToPeek");
}

static int DataLength(int handle);

int GetNetWorkDataLengthUnlocked(int handle)
{
    int outer = NetWork.operationPumped;
    int result = DataLength(handle);
    EndPumpedOperation(outer);
    return result;
}

static int DataLength(int handle)
{
    if (!NetWork.started) return -1;
    PumpForRead(handle, -1);
    RecvSocket(handle);
    SendSocket(handle);
    NetWorkRecord *record = UsableRecord(handle, "GetNetWorkDataLength");
    if (!record) return -1;
    if (record->framed) return record->receiveRing.count;
    char byte;
    int result = NetWorkRecvToPeekUnlocked(handle, &byte, 1);
    return result < 0 ? result : result > 0 ? 1 : 0;
}

int GetNetWorkSendDataLengthUnlocked(int handle)
{
    NetWorkRecord *record = UsableRecord(handle, "GetNetWorkSendDataLength");
    if (!record) return -1;
    return record->framed ? record->sendRing.count : 0;
}

int GetNetWorkAcceptStateUnlocked(int handle)
{
    NetWorkRecord *record = UsableRecord(handle, "GetNetWorkAcceptState");
    if (!record) return -1;
    if (!record->connected && !record->lossReported) record->lossReported = 1;
    return record->connected ? 1 : 0;
}

int TakeNewAcceptedNetWorkUnlocked()
{
    if (!NetWork.started) return -1;
    PumpNetWorkMessagesUnlocked(0);
    for (SentinelListNode *node = NetWork.head.Next; node != &NetWork.tail; node = node->Next) {
        NetWorkRecord *record = (NetWorkRecord *)node->Data;
        if (record->inUse && record->connected && !record->acceptReported) {
            record->acceptReported = 1;
            return node->Value;
        }
    }
    return -1;
}

int TakeLostNetWorkUnlocked()
{
    if (!NetWork.started) return -1;
    PumpNetWorkMessagesUnlocked(0);
    for (SentinelListNode *node = NetWork.head.Next; node != &NetWork.tail; node = node->Next) {
        NetWorkRecord *record = (NetWorkRecord *)node->Data;
        // The listener is never connected, but it was never lost either; private connections
        // are their owner's business.
        if (record == NetWork.records[NETWORK_LISTENER_SLOT] || record->privateUse) continue;
        if (record->inUse && !record->connected && !record->lossReported) {
            record->lossReported = 1;
            return node->Value;
        }
    }
    return -1;
}

int QueryNetWorkPeerAddressUnlocked(int handle, int *addressOut)
{
    NetWorkRecord *record = FindNetWorkRecord(handle);
    if (!record) return -1;
    if (addressOut) memcpy(addressOut, record->peerAddress, 4);
    return 0;
}

int QueryOwnAddressUnlocked(int *addressOut)
{
    EnsureNetWorkStarted();
    if (addressOut) memcpy(addressOut, NetWork.ownAddress, 4);
    return 0;
}

int ResolveHostAddressUnlocked(const char *name, void *addressOut)
{
    EnsureNetWorkStarted();
    if (!name) return -1;
    unsigned long dotted = inet_addr(name);
    hostent *entry = dotted != INADDR_NONE ? gethostbyaddr((const char *)&dotted, 4, AF_INET)
                                            : gethostbyname(name);
    if (!entry) return -1;
    if (entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list[0]) return -2;
    if (addressOut) memcpy(addressOut, entry->h_addr_list[0], 4);
    return 0;
}
