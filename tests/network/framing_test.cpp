// The chunk framing on the wire, checked against plain WinSock peers on 127.0.0.1, including
// peers that split, stall, close early or announce absurd lengths.
#include "support/net_fixture.h"
#include "support/import_counter.h"
#include "network/network.h"
#include "network/network_api.h"
#include "core/memory.h"
#include "core/engine_steps.h"
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace {
// An engine connection to a plain peer listening on a port of its own.
struct PlainPeer {
    SOCKET listener = INVALID_SOCKET, peer = INVALID_SOCKET;
    int handle = -1;
    PlainPeer()
    {
        int port = FreeLoopbackPort();
        listener = PeerListen(port);
        handle = OpenNetWorkLink(kLoopback, port);
        peer = PeerAccept(listener);
    }
    ~PlainPeer()
    {
        if (peer != INVALID_SOCKET) closesocket(peer);
        closesocket(listener);
    }
    bool Send(const std::string &bytes) { return PeerSendAll(peer, bytes.data(), (int)bytes.size()); }
    // Reads chunks until `payload` bytes of payload came; their concatenation, or "<failed>".
    std::string ReadPayload(size_t payload, int *chunks = nullptr)
    {
        std::string out;
        int count = 0;
        while (out.size() < payload) {
            unsigned char prefix[4];
            if (!PeerRecvAll(peer, prefix, 4)) return "<failed>";
            unsigned n = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | (unsigned)prefix[3] << 24;
            if (n > payload - out.size()) return "<chunk too long>";
            std::string part(n, 0);
            if (n && !PeerRecvAll(peer, &part[0], (int)n)) return "<failed>";
            out += part;
            count++;
        }
        if (chunks) *chunks = count;
        return out;
    }
};

std::string Pattern(size_t n, int seed)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * seed + i / 97);
    return s;
}
}

TEST_F(NetTest, SendsLeaveAsLengthPrefixedChunks)
{
    PlainPeer p;
    ASSERT_GE(p.handle, 0);
    ASSERT_NE(INVALID_SOCKET, p.peer);
    ASSERT_EQ(0, NetWorkSend(p.handle, "abc", 3));
    char head[7];
    ASSERT_TRUE(PeerRecvAll(p.peer, head, 7));
    EXPECT_EQ(std::string("\x03\x00\x00\x00" "abc", 7), std::string(head, 7));

    std::string big = Pattern(250000, 31);
    ASSERT_EQ(0, NetWorkSend(p.handle, big.data(), (int)big.size()));
    std::string got;
    std::thread reader([&] { got = p.ReadPayload(big.size()); });
    PumpUntil([&] { return GetNetWorkSendDataLength(p.handle) == 0; });
    reader.join();
    EXPECT_TRUE(got == big) << "payload differs (" << got.size() << " bytes)";
}

// Messages of assorted lengths, each sent when the ring is empty: each leaves as one whole chunk,
// including those whose payload runs past the end of the send ring into its start, and a chunk
// of up to 64 KiB leaves with its length, never after it (which would cost a send and the peer a
// wake-up more).
TEST_F(NetTest, ChunksLeaveWholeWhereverTheyLieInTheSendRing)
{
    struct Case {
        std::vector<int> lengths;
        bool lengthsAlone;   // chunks longer than 64 KiB may send their length on its own
    };
    const Case cases[] = {
        {{1, 7, 64, 100, 333, 4096}, false},
        {{1, 4097, 20000, 65536, 333, 65535}, false},
        {{65537, 70000, 200000}, true},
    };
    for (const Case &c : cases) {
        PlainPeer p;
        ASSERT_GE(p.handle, 0);
        ASSERT_NE(INVALID_SOCKET, p.peer);
        int wrapped = 0;
        unsigned lone = NetWork.loneLengthSends;
        // Beside the engine's own count, the system's: the engine's sends on its socket.
        import_counter::Counting<import_counter::Sends> sends("ws2_32.dll", "send");
        ASSERT_TRUE(sends.Installed());
        import_counter::Sends::Watched = FindNetWorkRecord(p.handle)->socket;
        for (int i = 0; i < 60; i++) {
            std::string message = Pattern((size_t)c.lengths[i % c.lengths.size()], i + 3);
            const RingBuffer &ring = FindNetWorkRecord(p.handle)->sendRing;
            ASSERT_EQ(0, ring.count);
            int at = ring.writePos == ring.capacity ? 0 : ring.writePos;
            if ((int)message.size() <= ring.capacity && at + (int)message.size() > ring.capacity) wrapped++;
            std::string wire(4 + message.size(), 0);
            bool read = false;
            std::thread reader([&] { read = PeerRecvAll(p.peer, &wire[0], (int)wire.size()); });
            ASSERT_EQ(0, NetWorkSend(p.handle, message.data(), (int)message.size()));
            PumpUntil([&] { return GetNetWorkSendDataLength(p.handle) == 0; });
            reader.join();
            ASSERT_TRUE(read) << "message " << i;
            std::string expected(4, 0);
            for (int b = 0; b < 4; b++) expected[b] = (char)(message.size() >> (8 * b));
            expected += message;
            ASSERT_TRUE(wire == expected) << "message " << i << " of " << message.size() << " bytes";
        }
        EXPECT_GT(wrapped, 0) << "no message ran past the end of the send ring";
        if (!c.lengthsAlone) {
            EXPECT_EQ(lone, NetWork.loneLengthSends) << "a length left before its payload";
            EXPECT_EQ(0, import_counter::Sends::FourBytes) << "sends of a length alone, of " << import_counter::Sends::Count;
        } else {
            EXPECT_GT(import_counter::Sends::FourBytes, 0) << "the account sees lengths sent alone";
        }
        import_counter::Sends::Watched = INVALID_SOCKET;
    }
}

TEST_F(NetTest, ChunksArriveAsOneStreamHoweverThePeerSplitsThem)
{
    PlainPeer p;
    ASSERT_GE(p.handle, 0);
    std::string chunk = Chunk("xyz12");
    // Half a length prefix is left waiting, not consumed.
    ASSERT_TRUE(p.Send(chunk.substr(0, 2)));
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(0, GetNetWorkDataLength(p.handle));
    EXPECT_EQ(0, NetWork.records[p.handle & 0xFFFF]->incomingLeft);
    ASSERT_TRUE(p.Send(chunk.substr(2, 3)));
    PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(p.Send(chunk.substr(5)));
    // A chunk of length 0 adds nothing and the next one follows.
    ASSERT_TRUE(p.Send(Chunk("") + Chunk("Q")));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.handle) == 6; }));
    char buf[6];
    ASSERT_EQ(0, NetWorkRecv(p.handle, buf, 6));
    EXPECT_EQ("xyz12Q", std::string(buf, 6));

    // Chunk after chunk while the program reads: the receive ring wraps many times.
    std::string all;
    for (int i = 0; i < 60; i++) {
        std::string piece = Pattern(777, i + 3);
        ASSERT_TRUE(p.Send(Chunk(piece)));
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.handle) >= 777; }));
        std::string back(777, 0);
        ASSERT_EQ(0, NetWorkRecv(p.handle, &back[0], 777));
        ASSERT_TRUE(back == piece) << "chunk " << i;
    }
    EXPECT_LT(NetWork.records[p.handle & 0xFFFF]->receiveRing.capacity, 60 * 777)
        << "the ring was reused, not grown for every chunk";
}

// Every length below 2^31 is a chunk: the payload that comes is available at once, and the
// ring holds only what came, not what was announced.
TEST_F(NetTest, AnyLengthBelow2GiBIsAChunkWhosePayloadFlowsAsItComes)
{
    const unsigned lengths[] = {64u * 1024 * 1024 + 1, 0x7FFFFFFFu};
    for (unsigned length : lengths) {
        SCOPED_TRACE(length);
        Capture->Restart();
        PlainPeer p;
        ASSERT_GE(p.handle, 0);
        std::string bytes = Chunk("first");
        for (int i = 0; i < 4; i++) bytes += (char)(length >> (8 * i));
        std::string payload = Pattern(200000, 7);
        bytes += payload;
        ASSERT_TRUE(p.Send(bytes));
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.handle) == 5 + (int)payload.size(); }));
        std::string got(5 + payload.size(), 0);
        ASSERT_EQ(0, NetWorkRecv(p.handle, &got[0], (int)got.size()));
        EXPECT_TRUE(got == "first" + payload);
        EXPECT_EQ(0, NetWork.records[p.handle & 0xFFFF]->error);
        EXPECT_LT(QueryTrackedTotalSize(), 16 * 1024 * 1024) << "nothing near the announced size was reserved";
        EXPECT_EQ(1, GetNetWorkAcceptState(p.handle));
    }
}

TEST_F(NetTest, AHugeAnnouncedLengthCostsOnlyThatConnection)
{
    const unsigned lengths[] = {0x80000000u, 0xFFFFFFFFu};
    SetNetWorkAutoClose(0);
    for (unsigned length : lengths) {
        SCOPED_TRACE(length);
        Capture->Restart();
        PlainPeer p;
        ASSERT_GE(p.handle, 0);
        std::string evil = Chunk("unread");
        for (int i = 0; i < 4; i++) evil += (char)(length >> (8 * i));
        evil += std::string(5000, 'A');
        ASSERT_TRUE(p.Send(evil));
        ASSERT_TRUE(PumpUntil([&] { return NetWork.records[p.handle & 0xFFFF] &&
                                           NetWork.records[p.handle & 0xFFFF]->error; }));
        EXPECT_EQ(-1, GetNetWorkDataLength(p.handle));
        char buf[6];
        EXPECT_EQ(-1, NetWorkRecv(p.handle, buf, 6));
        std::string log = Log();
        EXPECT_TRUE(LogHas(log, "このネットワークハンドルにはエラーが発生しています in GetNetWorkDataLength\n"));
        EXPECT_TRUE(LogHas(log, "このネットワークハンドルにはエラーが発生しています in NetWorkRecv\n"));
        EXPECT_LT(QueryTrackedTotalSize(), 16 * 1024 * 1024) << "nothing near the announced size was reserved";
        PumpNetWorkMessages(1);
        EXPECT_EQ(-1, GetNetWorkAcceptState(p.handle)) << "released even with auto-close off";
    }
    // The layer goes on serving other connections.
    PlainPeer q;
    ASSERT_TRUE(q.Send(Chunk("fine")));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(q.handle) == 4; }));
}

TEST_F(NetTest, APeerClosingMidChunkLeavesWhatArrivedAndIsClosedAfterItsLossIsSeen)
{
    PlainPeer p;
    ASSERT_GE(p.handle, 0);
    std::string part = Chunk(std::string(100, 'k')).substr(0, 4 + 10);
    ASSERT_TRUE(p.Send(part));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.handle) == 10; }))
        << "payload is available as it arrives";
    closesocket(p.peer);
    p.peer = INVALID_SOCKET;
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(p.handle) == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(p.handle) == -1; }))
        << "auto-close releases the connection once its loss was reported";
}

// A peer that sends 1 to 3 bytes of a length prefix and closes is lost like any other: the
// bytes are taken, so the close is reported, and auto-close then frees the slot.
TEST_F(NetTest, APeerClosingInsideALengthPrefixIsReportedLost)
{
    for (int sent = 1; sent <= 3; sent++) {
        SCOPED_TRACE(sent);
        PlainPeer p;
        ASSERT_GE(p.handle, 0);
        ASSERT_TRUE(p.Send(Chunk("whole")));
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.handle) == 5; }));
        ASSERT_TRUE(p.Send(Chunk("next").substr(0, sent)));
        closesocket(p.peer);
        p.peer = INVALID_SOCKET;
        int lost = -1;
        ASSERT_TRUE(PumpUntil([&] { return (lost = TakeLostNetWork()) >= 0; }));
        EXPECT_EQ(p.handle, lost);
        PumpNetWorkMessages(1);
        EXPECT_EQ(-1, GetNetWorkAcceptState(p.handle)) << "auto-close freed the slot";
    }
}

// Counts the network pump's passes (a count, not a time, shows whether a release waits).
int PumpPasses = 0;
void CountPumpPasses(const char *step)
{
    if (strcmp(step, "PumpNetWorkMessages") == 0) PumpPasses++;
}

int CountOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Releasing waits neither for sends the error flag refuses nor for the rest of a chunk whose
// peer has gone: each release takes a handful of pump passes, not a second of them.
TEST_F(NetTest, ReleaseDoesNotWaitForWhatCannotCome)
{
    SetNetWorkAutoClose(0);
    {
        PlainPeer p;
        ASSERT_GE(p.handle, 0);
        NetWorkRecord *r = NetWork.records[p.handle & 0xFFFF];
        std::string queued(5000, 'q');
        ASSERT_EQ(0, AppendRingBuffer(&r->sendRing, queued.data(), (int)queued.size()));
        r->error = 1;
        Capture->Restart();
        PumpPasses = 0;
        SetEngineStepRecorder(CountPumpPasses);
        EXPECT_EQ(0, ReleaseNetWorkHandle(p.handle));
        SetEngineStepRecorder(nullptr);
        EXPECT_LT(PumpPasses, 10);
        EXPECT_EQ(0, CountOf(Log(), "このネットワークハンドルにはエラーが発生しています in SendSocket"));
    }
    {
        PlainPeer p;
        ASSERT_GE(p.handle, 0);
        ASSERT_TRUE(p.Send(Chunk(std::string(100, 'k')).substr(0, 4 + 10)));
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.handle) == 10; }));
        closesocket(p.peer);
        p.peer = INVALID_SOCKET;
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(p.handle) == 0; }));
        PumpPasses = 0;
        SetEngineStepRecorder(CountPumpPasses);
        EXPECT_EQ(0, ReleaseNetWorkHandle(p.handle));
        SetEngineStepRecorder(nullptr);
        EXPECT_LT(PumpPasses, 10);
    }
}

TEST_F(NetTest, SendsToAPeerThatStopsReadingWaitInTheRingAndAllArriveLater)
{
    PlainPeer p;
    ASSERT_GE(p.handle, 0);
    std::string data = Pattern(6 * 1024 * 1024, 11);
    for (size_t i = 0; i < data.size(); i += 1024) ASSERT_EQ(0, NetWorkSend(p.handle, &data[i], 1024));
    EXPECT_GT(GetNetWorkSendDataLength(p.handle), 0) << "the socket cannot take it all at once";
    std::string got;
    std::thread reader([&] { got = p.ReadPayload(data.size()); });
    // The ring drains at whatever pace the machine allows; only a ring that stops shrinking for
    // a long while is a stall.
    int left = GetNetWorkSendDataLength(p.handle);
    while (left > 0) {
        int before = left;
        if (!PumpUntil([&] { return (left = GetNetWorkSendDataLength(p.handle)) < before; }, 30000)) break;
    }
    EXPECT_EQ(0, left) << "the ring stopped draining";
    if (left) ReleaseNetWorkHandle(p.handle);  // ends the reader's wait
    reader.join();
    EXPECT_TRUE(got == data) << "payload differs (" << got.size() << " bytes)";
}

TEST_F(NetTest, ReleaseSendsWhatIsQueuedBeforeClosing)
{
    PlainPeer p;
    ASSERT_GE(p.handle, 0);
    std::string data = Pattern(5000, 3);
    ASSERT_EQ(0, NetWorkSend(p.handle, data.data(), (int)data.size()));
    ASSERT_EQ(0, ReleaseNetWorkHandle(p.handle));
    EXPECT_TRUE(p.ReadPayload(data.size()) == data);
    char byte;
    EXPECT_EQ(0, recv(p.peer, &byte, 1, 0)) << "closed after the queued bytes";
}

TEST_F(NetTest, AReadEventForAnotherConnectionIsServedWhileOneIsBusy)
{
    PlainPeer a, b;
    ASSERT_GE(a.handle, 0);
    ASSERT_GE(b.handle, 0);
    NetWorkRecord *ra = NetWork.records[a.handle & 0xFFFF];
    NetWorkRecord *rb = NetWork.records[b.handle & 0xFFFF];
    ra->receiving = 1;  // as if a's receive pump were running and pumped b's event
    ASSERT_TRUE(b.Send(Chunk("nested")));
    ASSERT_TRUE(PumpUntil([&] { return RecvSocket(b.handle) == 0 && rb->receiveRing.count == 6; }));
    EXPECT_EQ(-1, RecvSocket(a.handle)) << "a's own nested call is refused";
    ra->receiving = 0;
}

namespace {
// Queues a socket event for r as WinSock does (the window procedure sees nothing else of it).
void PostSocketEvent(const NetWorkRecord *r, int event)
{
    PostMessageA(NetWork.hiddenWindow, r->eventMessage, (WPARAM)r->socket, WSAMAKESELECTREPLY(event, 0));
}

// The socket events waiting in the hidden window's queue, by the window system's account: taken
// off in order and queued again as they were.
std::vector<MSG> WaitingSocketEvents()
{
    std::vector<MSG> waiting;
    MSG msg;
    while (PeekMessageA(&msg, NetWork.hiddenWindow, 0, 0, PM_REMOVE)) waiting.push_back(msg);
    for (const MSG &m : waiting) PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
    return waiting;
}

// 1 when an event of r of that kind waits among events.
bool Waits(const std::vector<MSG> &events, const NetWorkRecord *r, int event)
{
    for (const MSG &m : events)
        if (m.message == r->eventMessage && (SOCKET)m.wParam == r->socket && WSAGETSELECTEVENT(m.lParam) == event)
            return true;
    return false;
}

// Waits for the read event WinSock queues for r and takes it off the hidden window's queue,
// dispatching every other waiting event as the engine does; the test then queues it again where
// it wants it.
MSG TakeReadEvent(const NetWorkRecord *r)
{
    MSG msg, own;
    memset(&own, 0, sizeof(own));
    DWORD start = GetTickCount();
    while (!own.message || PeekMessageA(&msg, NetWork.hiddenWindow, 0, 0, PM_NOREMOVE)) {
        if (GetTickCount() - start > 60000) {
            ADD_FAILURE() << "no read event came";
            break;
        }
        if (!PeekMessageA(&msg, NetWork.hiddenWindow, 0, 0, PM_REMOVE)) {
            Sleep(1);
            continue;
        }
        if (msg.message == r->eventMessage && (SOCKET)msg.wParam == r->socket && WSAGETSELECTEVENT(msg.lParam) == FD_READ)
            own = msg;
        else
            DispatchMessageA(&msg);
    }
    return own;
}
}

// A read of bytes the receive ring already holds needs no socket event and looks at no message
// queue; an event waiting meanwhile (here the peer's close) is taken by the next call that
// depends on it, and a read the ring cannot serve still takes the events that bring its bytes.
TEST_F(NetTest, AReadOfBytesAlreadyHeldLeavesWaitingEventsToTheCallsThatNeedThem)
{
    PlainPeer p;
    ASSERT_GE(p.handle, 0);
    ASSERT_TRUE(p.Send(Chunk("hello world")));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(p.handle) == 11; }));
    PostSocketEvent(NetWork.records[p.handle & 0xFFFF], FD_CLOSE);
    unsigned looks = NetWork.queueLooks;
    char buf[12] = {};
    {
        // Beside the engine's count, the system's: looks at the hidden window's queue.
        import_counter::Counting<import_counter::QueueLooks> peeks("user32.dll", "PeekMessageA");
        ASSERT_TRUE(peeks.Installed());
        import_counter::QueueLooks::Watched = NetWork.hiddenWindow;
        ASSERT_EQ(0, NetWorkRecv(p.handle, buf, 5));
        ASSERT_EQ(0, NetWorkRecvToPeek(p.handle, buf + 5, 6));
        import_counter::QueueLooks::Watched = NULL;
        EXPECT_EQ(0, import_counter::QueueLooks::Count) << "looks at the queue by the system's account";
    }
    EXPECT_EQ("hello world", std::string(buf));
    EXPECT_EQ(looks, NetWork.queueLooks) << "reads of held bytes look at no queue";
    EXPECT_TRUE(Waits(WaitingSocketEvents(), NetWork.records[p.handle & 0xFFFF], FD_CLOSE))
        << "the reads took the close off the queue";
    EXPECT_EQ(0, GetNetWorkAcceptState(p.handle)) << "the close that waited is taken";
    ASSERT_EQ(0, NetWorkRecv(p.handle, buf, 6));
    EXPECT_EQ(-1, NetWorkRecv(p.handle, buf, 4)) << "nothing held";
    ASSERT_TRUE(p.Send(Chunk("more")));
    DWORD start = GetTickCount();
    int result;
    while ((result = NetWorkRecv(p.handle, buf, 4)) != 0 && GetTickCount() - start < 60000) Sleep(1);
    ASSERT_EQ(0, result) << "reads alone bring the next bytes";
    EXPECT_EQ("more", std::string(buf, 4));
}

// A data-length query, or a read of more than the ring holds, on a framed connection takes the
// queued events up to its connection's own read event; those queued behind it are taken by the
// next call (here the close, by the accept-state query).
TEST_F(NetTest, AFramedQueryTakesTheQueuedEventsUpToItsOwnReadEvent)
{
    struct Case {
        const char *name;
        bool otherFirst;   // another connection's read event (its bytes already taken) queued before
        bool query;        // GetNetWorkDataLength, else NetWorkRecv of the 4 bytes
        unsigned looks;
    };
    const Case cases[] = {
        {"query, own event first", false, true, 1},
        {"query, another's event first", true, true, 2},
        {"read, another's event first", true, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlainPeer a, b;
        ASSERT_GE(a.handle, 0);
        ASSERT_GE(b.handle, 0);
        NetWorkRecord *ra = NetWork.records[a.handle & 0xFFFF];
        ASSERT_TRUE(a.Send(Chunk("ping")));
        MSG own = TakeReadEvent(ra);
        ASSERT_NE(0u, own.message);
        if (c.otherFirst) PostSocketEvent(NetWork.records[b.handle & 0xFFFF], FD_READ);
        PostMessageA(own.hwnd, own.message, own.wParam, own.lParam);
        PostSocketEvent(ra, FD_CLOSE);
        unsigned looks = NetWork.queueLooks;
        if (c.query) {
            EXPECT_EQ(4, GetNetWorkDataLength(a.handle));
        } else {
            char buf[4];
            ASSERT_EQ(0, NetWorkRecv(a.handle, buf, 4));
            EXPECT_EQ("ping", std::string(buf, 4));
        }
        EXPECT_EQ(c.looks, NetWork.queueLooks - looks);
        // What the queue still holds: the close behind the read event, and neither read event.
        std::vector<MSG> waiting = WaitingSocketEvents();
        EXPECT_TRUE(Waits(waiting, ra, FD_CLOSE)) << "the close behind the read event was taken";
        EXPECT_FALSE(Waits(waiting, ra, FD_READ)) << "the query's own read event was left";
        EXPECT_FALSE(Waits(waiting, NetWork.records[b.handle & 0xFFFF], FD_READ)) << "the event before it was left";
        EXPECT_EQ(0, GetNetWorkAcceptState(a.handle)) << "the close behind it is taken next";
    }
}
