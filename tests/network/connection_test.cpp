// Connections between engine peers and plain WinSock peers on 127.0.0.1: options, handles,
// connect, listen, accept, the new and lost queues, raw data and release.
#include "support/net_fixture.h"
#include "network/network.h"
#include "network/network_api.h"
#include "network/network_pump.h"
#include <climits>
#include <mmsystem.h>
#include <string>
#include <thread>
#include <vector>

namespace {
struct EnginePair {
    int client = -1, server = -1;
};

EnginePair ConnectEnginePair(int port)
{
    EnginePair pair;
    EXPECT_EQ(0, StartNetWorkListener(port));
    pair.client = OpenNetWorkLink(kLoopback, port);
    EXPECT_GE(pair.client, 0);
    PumpUntil([&] { return (pair.server = TakeNewAcceptedNetWork()) >= 0; });
    EXPECT_GE(pair.server, 0);
    return pair;
}
}

TEST_F(NetTest, OptionsReadBackAsStoredAndReturnToDefaultsAtTheEnd)
{
    EXPECT_EQ(0, GetNetWorkRawMode());
    EXPECT_EQ(0, GetNetWorkNoAutoClose());
    EXPECT_EQ(0, SetNetWorkFramedMode(0));
    EXPECT_EQ(1, GetNetWorkRawMode());
    EXPECT_EQ(1, GetNetWorkUnbufferedMode());
    EXPECT_EQ(0, SetNetWorkBufferedMode(1));
    EXPECT_EQ(0, GetNetWorkRawMode());
    EXPECT_EQ(0, GetNetWorkUnbufferedMode());
    EXPECT_EQ(0, SetNetWorkAutoClose(0));
    EXPECT_EQ(1, GetNetWorkNoAutoClose());
    EXPECT_EQ(0, SetNetWorkFramedMode(0));
    EXPECT_EQ(0, SetNetWorkConnectTimeout(777));

    ASSERT_EQ(0, StartNetWorkListener(FreeLoopbackPort()));
    EXPECT_EQ(0, NetWorkCleanup());
    EXPECT_EQ(0, GetNetWorkRawMode());
    EXPECT_EQ(0, GetNetWorkNoAutoClose());
    EXPECT_EQ(0, NetWork.connectTimeout);
    std::string log = Log();
    EXPECT_TRUE(LogHas(log, "ネットワーク関連を初期化します\n"));
    EXPECT_TRUE(LogHas(log, "初期化を完了しました \n"));
    EXPECT_TRUE(LogHas(log, "ネットワーク関連の終了処理は完了しました\n"));
}

TEST_F(NetTest, FramedDataFlowsBothWaysBetweenTwoEngineConnections)
{
    EnginePair p = ConnectEnginePair(FreeLoopbackPort());
    int peer = 0;
    EXPECT_EQ(0, QueryNetWorkPeerAddress(p.server, &peer));
    EXPECT_EQ(kLoopback, peer);
    EXPECT_EQ(1, GetNetWorkAcceptState(p.client));
    EXPECT_EQ(1, GetNetWorkAcceptState(p.server));

    ASSERT_EQ(0, NetWorkSend(p.client, "abc", 3));
    ASSERT_EQ(0, NetWorkSend(p.client, "def", 3));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.server) == 6; }));
    char buf[16] = {};
    EXPECT_EQ(-1, NetWorkRecv(p.server, buf, 10)) << "fewer bytes than asked: nothing taken";
    EXPECT_EQ(6, GetNetWorkDataLength(p.server));
    EXPECT_EQ(0, NetWorkRecvToPeek(p.server, buf, 6));
    EXPECT_EQ("abcdef", std::string(buf, 6));
    EXPECT_EQ(6, GetNetWorkDataLength(p.server)) << "a peek leaves the bytes";
    EXPECT_EQ(0, NetWorkRecv(p.server, buf, 4));
    EXPECT_EQ("abcd", std::string(buf, 4));
    EXPECT_EQ(2, GetNetWorkDataLength(p.server));
    EXPECT_EQ(-1, NetWorkRecv(p.server, buf, -1));

    // Large transfers both ways at once: the rings wrap and grow, sockets fill and drain.
    std::string up(300000, 0), down(200001, 0);
    for (size_t i = 0; i < up.size(); i++) up[i] = (char)(i * 7 + i / 251);
    for (size_t i = 0; i < down.size(); i++) down[i] = (char)(i * 13 + 5);
    for (size_t i = 0; i < up.size(); i += 10000) ASSERT_EQ(0, NetWorkSend(p.client, &up[i], 10000));
    ASSERT_EQ(0, NetWorkSend(p.server, down.data(), (int)down.size()));
    ASSERT_TRUE(PumpUntil([&] {
        return GetNetWorkDataLength(p.server) == (int)up.size() + 2 &&
               GetNetWorkDataLength(p.client) == (int)down.size();
    }, 10000)) << "server has " << GetNetWorkDataLength(p.server) << ", client "
               << GetNetWorkDataLength(p.client);
    std::string got(up.size() + 2, 0);
    ASSERT_EQ(0, NetWorkRecv(p.server, &got[0], (int)got.size()));
    EXPECT_TRUE(got == "ef" + up);
    std::string back(down.size(), 0);
    ASSERT_EQ(0, NetWorkRecv(p.client, &back[0], (int)back.size()));
    EXPECT_TRUE(back == down);
    EXPECT_EQ(0, GetNetWorkSendDataLength(p.client));
}

TEST_F(NetTest, RawConnectionsCarryPlainTcpAndReportTheirEnd)
{
    EXPECT_EQ(0, SetNetWorkFramedMode(0));
    EnginePair p = ConnectEnginePair(FreeLoopbackPort());
    EXPECT_EQ(-1, GetNetWorkDataLength(p.server)) << "nothing has arrived yet";
    EXPECT_EQ(4, NetWorkSend(p.client, "raw!", 4));
    EXPECT_EQ(0, GetNetWorkSendDataLength(p.client));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.server) == 1; }));
    char buf[16] = {};
    EXPECT_EQ(2, NetWorkRecvToPeek(p.server, buf, 2));
    EXPECT_EQ(4, NetWorkRecv(p.server, buf, 16));
    EXPECT_EQ("raw!", std::string(buf, 4));

    EXPECT_EQ(0, ReleaseNetWorkHandle(p.client));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.server) == 0; }))
        << "0 once the peer has closed and nothing is left";
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(p.server) == 0; }));
    EXPECT_EQ(-1, NetWorkSend(p.server, "x", 1)) << "no peer";
    PumpNetWorkMessages(1);
    EXPECT_EQ(-1, GetNetWorkAcceptState(p.server)) << "auto-closed after its loss was reported";
}

TEST_F(NetTest, HandlesTakeTheLowestFreeSlotAndStaleHandlesAreRefusedQuietly)
{
    int ports[3];
    SOCKET listeners[3];
    for (int i = 0; i < 3; i++) {
        ports[i] = FreeLoopbackPort();
        listeners[i] = PeerListen(ports[i]);
        ASSERT_NE(INVALID_SOCKET, listeners[i]);
    }
    int h[3];
    for (int i = 0; i < 3; i++) {
        h[i] = OpenNetWorkLink(kLoopback, ports[i]);
        ASSERT_GE(h[i], 0);
        EXPECT_EQ(0x48000000, h[i] & 0x78000000) << "kind 9";
        EXPECT_EQ(i, h[i] & 0xFFFF) << "slot";
    }
    EXPECT_EQ(h[1], OpenNetWorkLink(kLoopback, ports[1])) << "a standing connection is reused";

    ASSERT_EQ(0, ReleaseNetWorkHandle(h[1]));
    int again = OpenNetWorkLink(kLoopback, ports[1]);
    ASSERT_GE(again, 0);
    EXPECT_EQ(1, again & 0xFFFF) << "the freed slot is taken first";
    EXPECT_NE(h[1], again) << "with a new check number";

    std::string before = Log();
    int other = (h[0] & ~0x78000000) | (1 << 27);
    char byte;
    for (int bad : {h[1], other, -1, (int)0x80000000, h[0] + 100}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(-1, GetNetWorkAcceptState(bad));
        EXPECT_EQ(-1, GetNetWorkDataLength(bad));
        EXPECT_EQ(-1, GetNetWorkSendDataLength(bad));
        EXPECT_EQ(-1, NetWorkSend(bad, "x", 1));
        EXPECT_EQ(-1, NetWorkRecv(bad, &byte, 1));
        EXPECT_EQ(-1, NetWorkRecvToPeek(bad, &byte, 1));
        EXPECT_EQ(-1, QueryNetWorkPeerAddress(bad, nullptr));
        EXPECT_EQ(-1, ReleaseNetWorkHandle(bad));
    }
    EXPECT_EQ(before, Log()) << "bad handles write nothing";

    ASSERT_EQ(0, StartNetWorkListener(FreeLoopbackPort()));
    int listener = EngineHandleAtSlot(&NetWork.table, NETWORK_LISTENER_SLOT);
    EXPECT_EQ(0x48001000, listener & ~0x07FF0000);
    EXPECT_EQ(-1, TakeLostNetWork()) << "the listener is never reported lost";
    for (SOCKET s : listeners) closesocket(s);
}

TEST_F(NetTest, ListenerStartsOnceAndStopsOnce)
{
    int port = FreeLoopbackPort();
    EXPECT_EQ(-1, StopNetWorkListener()) << "no listener yet";
    EXPECT_EQ(0, StartNetWorkListener(port));
    EXPECT_EQ(-1, StartNetWorkListener(port));
    EXPECT_EQ(0, StopNetWorkListener());
    EXPECT_EQ(-1, StopNetWorkListener());
    EXPECT_EQ(0, StartNetWorkListener(port)) << "the port is free again";
}

TEST_F(NetTest, DefaultPortIs10001ForListenerAndConnect)
{
    SOCKET probe = PeerListen(10001);
    if (probe == INVALID_SOCKET) GTEST_SKIP() << "port 10001 is in use on this machine";
    closesocket(probe);
    ASSERT_EQ(0, StartNetWorkListener(-1));
    int h = OpenNetWorkLink(kLoopback, -1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(htons(10001), NetWork.records[h & 0xFFFF]->peerPort);
}

// A peer that does not answer is waited for up to the connect timeout; the log line then gives
// the timeout's error.
TEST_F(NetTest, AConnectWithTheTimeoutUnsetWaitsTwoSecondsAndKeepsThatTimeout)
{
    UnansweringPeer silent;
    int port = silent.Port;
    // Timed on the connect's own clock, so that a wait cannot look shorter than it was.
    DWORD start = timeGetTime();
    EXPECT_EQ(-1, OpenNetWorkLink(kLoopback, port));
    DWORD took = timeGetTime() - start;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 60000u);
    EXPECT_EQ(2000, NetWork.connectTimeout);
    EXPECT_TRUE(LogHas(Log(), "127.0.0.1 への接続に失敗しました。")) << Log();
    EXPECT_TRUE(LogHas(Log(), ("[" + std::to_string(WSAETIMEDOUT) + "]").c_str())) << Log();
    EXPECT_EQ(0, NetWork.table.UsedCount) << "a failed connect leaves no record";

    // The set timeout is waited for, and ends the wait before the least the unset one takes. A
    // busy machine may stretch any one wait past that, so a few waits are tried; a set timeout
    // that is not kept waits the two seconds every time.
    SetNetWorkConnectTimeout(200);
    DWORD tookSet = 0;
    for (int attempt = 0; attempt < 5 && (attempt == 0 || tookSet >= 1900); attempt++) {
        start = timeGetTime();
        EXPECT_EQ(-1, OpenNetWorkLink(kLoopback, port));
        tookSet = timeGetTime() - start;
        EXPECT_GE(tookSet, 190u) << "the set timeout is waited for";
    }
    EXPECT_LT(tookSet, 1900u) << "shorter than the two seconds of the unset timeout";
    EXPECT_EQ(200, NetWork.connectTimeout);
}

// A negative timeout is fewer milliseconds than any wait has passed: the connect gives up at
// once and keeps the timeout as set (read as an unsigned count it was a wait of 49 days).
TEST_F(NetTest, ANegativeConnectTimeoutGivesUpWithoutWaiting)
{
    int port = FreeLoopbackPort();  // nothing listens there
    for (int timeout : {-1, -2000, INT_MIN}) {
        SetNetWorkConnectTimeout(timeout);
        EXPECT_EQ(-1, OpenNetWorkLink(kLoopback, port)) << timeout;
        EXPECT_EQ(timeout, NetWork.connectTimeout);
        EXPECT_EQ(0, NetWork.table.UsedCount) << "a failed connect leaves no record";
    }
    EXPECT_TRUE(LogHas(Log(), "127.0.0.1 への接続に失敗しました。"));
}

TEST_F(NetTest, TheLostQueueReportsEachLossOnceAndKeepsRecordsWithoutAutoClose)
{
    SetNetWorkAutoClose(0);
    int port = FreeLoopbackPort();
    SOCKET listener = PeerListen(port);
    int h = OpenNetWorkLink(kLoopback, port);
    ASSERT_GE(h, 0);
    SOCKET peer = PeerAccept(listener);
    ASSERT_NE(INVALID_SOCKET, peer);
    EXPECT_EQ(-1, TakeLostNetWork());
    EXPECT_EQ(-1, TakeNewAcceptedNetWork()) << "connections made by connecting never qualify";
    closesocket(peer);
    int lost = -1;
    ASSERT_TRUE(PumpUntil([&] { return (lost = TakeLostNetWork()) >= 0; }));
    EXPECT_EQ(h, lost);
    EXPECT_EQ(-1, TakeLostNetWork());
    PumpNetWorkMessages(1);
    EXPECT_EQ(0, GetNetWorkAcceptState(h)) << "auto-close off: the record stays";
    EXPECT_EQ(0, ReleaseNetWorkHandle(h));
    closesocket(listener);
}

TEST_F(NetTest, AnIncomingConnectionWithNoFreeSlotWaitsAndIsTakenWhenOneFrees)
{
    SetNetWorkSlotLimit(1);
    int port = FreeLoopbackPort();
    ASSERT_EQ(0, StartNetWorkListener(port));
    SOCKET a = PeerConnect(port);
    int first = -1;
    ASSERT_TRUE(PumpUntil([&] { return (first = TakeNewAcceptedNetWork()) >= 0; }));
    EXPECT_EQ(-1, OpenNetWorkLink(kLoopback, FreeLoopbackPort()));
    EXPECT_TRUE(LogHas(Log(), "ソケットに空きがありません\n"));

    SOCKET b = PeerConnect(port);
    ASSERT_NE(INVALID_SOCKET, b);
    std::string chunk = Chunk("from b");
    ASSERT_TRUE(PeerSendAll(b, chunk.data(), (int)chunk.size()));
    ASSERT_TRUE(PumpUntil([&] { return LogHas(Log(), "空きソケットデータがなかったので accept を拒否しました \n"); }));
    EXPECT_EQ(-1, TakeNewAcceptedNetWork());

    ASSERT_EQ(0, ReleaseNetWorkHandle(first));
    int second = -1;
    ASSERT_TRUE(PumpUntil([&] { return (second = TakeNewAcceptedNetWork()) >= 0; }))
        << "the pending connection is accepted once a slot is free";
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(second) == 6; }));
    char buf[6];
    EXPECT_EQ(0, NetWorkRecv(second, buf, 6));
    EXPECT_EQ("from b", std::string(buf, 6));
    closesocket(a);
    closesocket(b);
}

// Socket values are reused once closed. An event still queued for a released connection's
// socket carries that connection's generation and does not touch a new connection that got the
// same socket value; the new connection's own events still act.
TEST_F(NetTest, AnEventQueuedForAReleasedSocketDoesNotReachItsSuccessor)
{
    int port = FreeLoopbackPort();
    SOCKET listener = PeerListen(port);
    int first = OpenNetWorkLink(kLoopback, port);
    ASSERT_GE(first, 0);
    SOCKET firstPeer = PeerAccept(listener);
    UINT oldMessage = NetWork.records[first & 0xFFFF]->eventMessage;
    ASSERT_EQ(0, ReleaseNetWorkHandle(first));
    closesocket(firstPeer);
    int second = OpenNetWorkLink(kLoopback, port);
    ASSERT_GE(second, 0);
    SOCKET secondPeer = PeerAccept(listener);
    NetWorkRecord *record = NetWork.records[second & 0xFFFF];
    // The close WinSock had queued for the first connection, as if its socket value came back.
    PostMessageA(NetWork.hiddenWindow, oldMessage, (WPARAM)record->socket, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    PumpNetWorkMessages(1);
    EXPECT_EQ(1, GetNetWorkAcceptState(second)) << "the old close was not applied";
    PostMessageA(NetWork.hiddenWindow, record->eventMessage, (WPARAM)record->socket, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    PumpNetWorkMessages(0);
    EXPECT_EQ(0, GetNetWorkAcceptState(second)) << "its own close is";
    closesocket(secondPeer);
    closesocket(listener);
}

TEST_F(NetTest, ASocketMessageForNoConnectionIsLoggedAndIgnored)
{
    ASSERT_EQ(0, StartNetWorkListener(FreeLoopbackPort()));
    EXPECT_EQ(0, DispatchSocketEvent((WPARAM)0x7777, FD_READ));
    EXPECT_TRUE(LogHas(Log(), "通信エラー No.1\n"));
}

TEST_F(NetTest, NamesAndDottedAddressesResolveOnThisMachine)
{
    unsigned char address[4] = {};
    EXPECT_EQ(0, ResolveHostAddress("localhost", address));
    EXPECT_EQ(kLoopback, *(int *)address);
    memset(address, 0, 4);
    EXPECT_EQ(0, ResolveHostAddress("127.0.0.1", address));
    EXPECT_EQ(kLoopback, *(int *)address);
    int own = -1;
    EXPECT_EQ(0, QueryOwnAddress(&own));
}

TEST_F(NetTest, TheEndClosesEveryConnectionAndItsWindow)
{
    EnginePair p = ConnectEnginePair(FreeLoopbackPort());
    HWND hidden = NetWork.hiddenWindow;
    ASSERT_TRUE(IsWindow(hidden));
    char cls[32] = {};
    GetClassNameA(hidden, cls, sizeof(cls));
    EXPECT_STREQ("WinSockProc", cls);
    EXPECT_EQ(0, NetWorkCleanup());
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(-1, GetNetWorkAcceptState(p.client));
    EXPECT_EQ(0, NetWorkCleanup()) << "a second end does nothing";
    // The layer starts again on next use.
    EnginePair q = ConnectEnginePair(FreeLoopbackPort());
    EXPECT_GE(q.server, 0);
}

namespace {
// What waits on a raw connection, seen by a peek: the byte count (-1 nothing, 0 closed).
int PeekWaiting(int handle, std::string *bytes = nullptr)
{
    char buf[2048];
    int n = NetWorkRecvToPeek(handle, buf, sizeof(buf));
    if (bytes) bytes->assign(buf, n > 0 ? n : 0);
    return n;
}
}

// ReadHttpHeaderLine on a program's raw connection takes a line once its line feed is there and
// nothing before: what it leaves shows to peeks, reads and the data-length query, also when the
// peer ends without a line feed. A line longer than the line buffer is left for the program to
// read itself.
TEST_F(NetTest, AHeaderLineIsTakenOnlyWhole)
{
    SetNetWorkFramedMode(0);
    int port = FreeLoopbackPort();
    SOCKET listener = PeerListen(port);
    int h = OpenNetWorkLink(kLoopback, port);
    ASSERT_GE(h, 0);
    SOCKET peer = PeerAccept(listener);
    ASSERT_NE(INVALID_SOCKET, peer);
    char line[256];
    std::string seen;

    // A line in two pieces.
    ASSERT_TRUE(PeerSendAll(peer, "abc", 3));
    ASSERT_TRUE(PumpUntil([&] { return PeekWaiting(h) == 3; }));
    EXPECT_EQ(-1, ReadHttpHeaderLine(h, line));
    EXPECT_EQ(3, PeekWaiting(h, &seen)) << "the incomplete line stays on the connection";
    EXPECT_EQ("abc", seen);
    EXPECT_EQ(1, GetNetWorkDataLength(h));
    ASSERT_TRUE(PeerSendAll(peer, "de\r\nnext", 8));
    ASSERT_TRUE(PumpUntil([&] { return PeekWaiting(h) == 11; }));
    ASSERT_EQ(0, ReadHttpHeaderLine(h, line));
    EXPECT_STREQ("abcde\r", line);
    EXPECT_EQ(4, PeekWaiting(h, &seen)) << "only the line and its line feed were taken";
    EXPECT_EQ("next", seen);
    ASSERT_TRUE(PeerSendAll(peer, "\n", 1));
    ASSERT_TRUE(PumpUntil([&] { return PeekWaiting(h) == 5; }));
    ASSERT_EQ(0, ReadHttpHeaderLine(h, line));
    EXPECT_STREQ("next", line);
    EXPECT_EQ(-1, GetNetWorkDataLength(h)) << "nothing waits";

    // 300 bytes before the line feed, then a short line.
    std::string longLine(300, 'L');
    std::string sent = longLine + "\nshort\n";
    ASSERT_TRUE(PeerSendAll(peer, sent.data(), (int)sent.size()));
    ASSERT_TRUE(PumpUntil([&] { return PeekWaiting(h) == (int)sent.size(); }));
    EXPECT_EQ(-1, ReadHttpHeaderLine(h, line));
    EXPECT_EQ((int)sent.size(), PeekWaiting(h)) << "nothing of the long line was taken";
    char buf[512];
    ASSERT_EQ(301, NetWorkRecv(h, buf, 301));
    EXPECT_TRUE(std::string(buf, 301) == longLine + "\n");
    ASSERT_EQ(0, ReadHttpHeaderLine(h, line));
    EXPECT_STREQ("short", line);

    // The peer ends inside a line: its bytes are still there to read, then the end.
    ASSERT_TRUE(PeerSendAll(peer, "tail", 4));
    closesocket(peer);
    ASSERT_TRUE(PumpUntil([&] { return PeekWaiting(h) == 4; }));
    EXPECT_EQ(-1, ReadHttpHeaderLine(h, line));
    ASSERT_EQ(4, NetWorkRecv(h, buf, sizeof(buf)));
    EXPECT_EQ("tail", std::string(buf, 4));
    EXPECT_TRUE(PumpUntil([&] { return NetWorkRecv(h, buf, sizeof(buf)) == 0; }));
    closesocket(listener);
}

namespace {
// Subclasses the hidden socket window: the first connect event it meets is held until the
// peer's close of the same socket is queued behind it; the held events are queued again in their
// order and the connect goes on, so the connect and the close are dispatched in one pump pass.
WNDPROC SocketWindowProc = NULL;
bool ConnectHeld = false;

LRESULT CALLBACK HoldConnectUntilClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!ConnectHeld && message >= NETWORK_SOCKET_MESSAGE &&
        message < NETWORK_SOCKET_MESSAGE + NETWORK_EVENT_MESSAGES && WSAGETSELECTEVENT(lParam) == FD_CONNECT) {
        ConnectHeld = true;
        std::vector<MSG> held;
        bool closed = false;
        // The limit only stops a hang: the close comes once the peer's thread has run.
        for (DWORD start = GetTickCount(); !closed && GetTickCount() - start < 60000;) {
            MSG msg;
            while (!closed && PeekMessageA(&msg, window, message, message, PM_REMOVE)) {
                held.push_back(msg);
                closed = msg.wParam == wParam && WSAGETSELECTEVENT(msg.lParam) == FD_CLOSE;
            }
            if (!closed) Sleep(1);
        }
        for (const MSG &msg : held) PostMessageA(window, msg.message, msg.wParam, msg.lParam);
    }
    return CallWindowProcA(SocketWindowProc, window, message, wParam, lParam);
}
}

// A peer that accepts and closes at once: its close comes in the same pump pass as the connect.
// The connect is made all the same, at once, and the program sees the connection lost; an HTTP
// request to such a server fails as a connection that ended early.
TEST_F(NetTest, APeerThatAcceptsAndClosesAtOnceIsConnectedThenLost)
{
    int own = 0;
    ASSERT_EQ(0, QueryOwnAddress(&own));  // starts the layer and its window
    ASSERT_TRUE(NetWork.hiddenWindow);
    SocketWindowProc = (WNDPROC)SetWindowLongPtrA(NetWork.hiddenWindow, GWLP_WNDPROC, (LONG_PTR)HoldConnectUntilClose);
    enum Kind { FramedAutoClose, RawKept, HttpRequest };
    for (Kind kind : {FramedAutoClose, RawKept, HttpRequest}) {
        SCOPED_TRACE(kind);
        Capture->Restart();
        SetNetWorkFramedMode(kind != RawKept);
        SetNetWorkAutoClose(kind != RawKept);
        int port = FreeLoopbackPort();
        SOCKET listener = PeerListen(port);
        ASSERT_NE(INVALID_SOCKET, listener);
        std::thread peer([&] {
            SOCKET s = PeerAccept(listener);
            if (s != INVALID_SOCKET) closesocket(s);
        });
        ConnectHeld = false;
        if (kind == HttpRequest) {
            void *memory = (void *)1;
            std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
            int slot = BeginHttpDownload(url.c_str(), nullptr, &memory, nullptr);
            peer.join();
            EXPECT_GE(slot, 0) << "not refused as a failed connect";
            if (slot >= 0) {
                EXPECT_TRUE(PumpUntil([&] { AdvanceAllHttpTransfers(); return GetHttpTransferResult(slot) != -1; }));
                EXPECT_EQ(2, GetHttpTransferResult(slot));
                EXPECT_EQ(3, GetHttpTransferError(slot)) << "the connection ended before the request was complete";
                EXPECT_EQ(nullptr, memory);
                EXPECT_EQ(0, FreeHttpTransfer(slot));
            }
        } else {
            int h = OpenNetWorkLink(kLoopback, port);
            peer.join();
            EXPECT_GE(h, 0) << "not refused as a failed connect";
            if (h < 0) {
            } else if (kind == FramedAutoClose) {
                EXPECT_EQ(0, GetNetWorkDataLength(h)) << "nothing arrived";
                EXPECT_EQ(h, TakeLostNetWork());
                EXPECT_EQ(0, GetNetWorkAcceptState(h));
                PumpNetWorkMessages(1);
                EXPECT_EQ(-1, GetNetWorkAcceptState(h)) << "auto-closed once its loss was seen";
            } else {
                EXPECT_EQ(0, GetNetWorkDataLength(h)) << "closed, nothing left";
                EXPECT_EQ(0, GetNetWorkAcceptState(h));
                PumpNetWorkMessages(1);
                EXPECT_EQ(0, GetNetWorkAcceptState(h)) << "kept without auto-close";
                EXPECT_EQ(0, ReleaseNetWorkHandle(h));
            }
        }
        EXPECT_TRUE(ConnectHeld) << "the connect event was held for the close";
        EXPECT_FALSE(LogHas(Log(), "への接続に失敗しました"));
        closesocket(listener);
    }
    SetWindowLongPtrA(NetWork.hiddenWindow, GWLP_WNDPROC, (LONG_PTR)SocketWindowProc);
    SetNetWorkFramedMode(1);
    SetNetWorkAutoClose(1);
}
