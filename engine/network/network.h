// Internal header of the network layer: connection records, the layer's state, the byte rings
// and the operations other engine code (HTTP, the message pump, the end sequence) calls with the
// engine lock held.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include "core/text.h"
#include "graphics/engine_handle.h"

#define NETWORK_CONNECTION_SLOTS 4096
#define NETWORK_LISTENER_SLOT 4096
#define NETWORK_SLOTS (NETWORK_CONNECTION_SLOTS + 1)
#define NETWORK_DEFAULT_PORT 10001
#define NETWORK_DEFAULT_CONNECT_TIMEOUT 2000
#define NETWORK_DRAIN_MILLISECONDS 1000
#define NETWORK_SOCKET_MESSAGE 0x0505
// Socket events of a record come as message NETWORK_SOCKET_MESSAGE + (its generation modulo
// this), so an event still queued for a closed socket never reaches a newer record that was
// given the same socket value.
#define NETWORK_EVENT_MESSAGES 1024
// Bytes kept of an HTTP response line being received (the line feed not counted: 255).
#define NETWORK_LINE_SIZE 256

// A growable byte ring. readPos == writePos both when empty and when full; count tells which.
// A position equal to capacity stands for 0.
struct RingBuffer {
    unsigned char *data;
    int readPos;
    int writePos;
    int count;
    int capacity;
};

struct NetWorkRecord {
    int inUse;
    int error;            // the receive ring could not grow, or the peer broke the framing
    int connected;
    // The connect came without error. The connect's wait ends on it: a peer that accepts and
    // closes at once gets its close into the same pump pass, which clears connected again.
    int connectSeen;
    // The connect failed: the error its event carried (a refusal, an unreachable network), or
    // the socket's own error once it reported the failure. 0 while none was reported.
    int connectError;
    int lossReported;
    int acceptReported;
    int accepted;
    int framed;
    int autoClose;
    int check;
    SOCKET socket;
    int incomingLeft;     // framed: payload bytes of the incoming chunk still to come
    RingBuffer receiveRing;
    RingBuffer sendRing;
    int outgoingLeft;     // framed: payload bytes of the outgoing chunk not yet sent
    int prefixUnsent;     // framed: trailing bytes of the outgoing length prefix still unsent
    unsigned char peerAddress[4];
    int peerPort;         // network byte order in the low 16 bits
    SentinelListNode node;
    // Per-connection busy flags of the two socket pumps: a nested event for another connection
    // still gets served.
    int receiving;
    int sending;
    unsigned char prefixBytes[4];  // the outgoing prefix being sent, little-endian
    int privateUse;       // opened by the engine itself (HTTP): never reused, never reported lost
    int discardingLine;   // HTTP: the rest of an over-long header line is being dropped
    // Framed: bytes of the incoming length prefix taken so far (0 to 3). They are taken off the
    // socket as they come: WinSock reports a peer's close only once every byte was read.
    int prefixReceived;
    unsigned char incomingPrefix[4];
    UINT eventMessage;    // the window message this record's socket events arrive as
    // Framed: the last receive found the socket empty; nothing is read again before its next
    // read event (a receive that finds nothing costs a system call under Wine).
    int drained;
    // HTTP: the start of a response line whose line feed has not arrived yet.
    int lineLength;
    char lineBytes[NETWORK_LINE_SIZE];
};

struct NetWorkState {
    NetWorkRecord *records[NETWORK_SLOTS];
    unsigned short serials[NETWORK_SLOTS];
    EngineHandleTable table;
    SentinelListNode head, tail;
    int started;
    unsigned char ownAddress[4];
    int connectTimeout;
    HWND parentWindow;
    HWND hiddenWindow;
    int rawMode;
    int noAutoClose;
    int windowDestroyed;
    int acceptPending;    // an FD_ACCEPT could not be served; the pump tries again
    int slotLimit;        // connection slots in service (NETWORK_CONNECTION_SLOTS unless a test lowers it)
    unsigned int nextGeneration;   // generation of the next record made
    // A data operation has pumped the socket events already: the socket pumps it runs do not
    // pump again (each pump is a round trip to the window system).
    int operationPumped;
    // Looks at the hidden window's message queue (each is a round trip to the window system);
    // tests count them.
    unsigned int queueLooks;
    // Chunk lengths sent on their own, ahead of their payload; tests count them.
    unsigned int loneLengthSends;
    // Socket events dispatched, by event bit (FD_READ 0, FD_WRITE 1, FD_ACCEPT 3, FD_CONNECT 4,
    // FD_CLOSE 5); the benchmark reports them.
    unsigned int eventsSeen[8];
};

extern NetWorkState NetWork;

// Layer start and end, pump, events.
int NetWorkStartup(HWND parentWindow);
int NetWorkCleanup();
int PumpNetWorkMessagesUnlocked(int autoClose);
// The pump of a read or data-length query on a framed record: as PumpNetWorkMessagesUnlocked(0),
// but it stops once that record's read event was dispatched. The events behind it, posted after
// it, are taken by the next pump; such a query reads only the record's receive ring, which no
// later event of another kind can fill.
int PumpForFramedReadUnlocked(const NetWorkRecord *record);
LRESULT DispatchSocketEvent(WPARAM wParam, LPARAM lParam);
// The same for an event that came as message (one of the records' event messages).
LRESULT DispatchSocketEventMessage(UINT message, WPARAM wParam, LPARAM lParam);
// "ネットワークログ。%s[%d]" with WSAGetLastError(); returns -1.
int LogNetWorkError(const char *format, ...);
// The start-on-first-use rule: 0 when the layer is (now) started, -1 otherwise.
int EnsureNetWorkStarted();
// The record of a handle that passes the handle check, or none.
NetWorkRecord *FindNetWorkRecord(int handle);
// Writes "<text> in <operation>\n" for a record that is not in use or has its error flag and
// returns -1; 0 when the record may be used.
int CheckNetWorkRecordUsable(NetWorkRecord *record, const char *operation);
int NetWorkRecordHandle(const NetWorkRecord *record);
// Lowest free connection slot, or -1.
int FindFreeNetWorkSlot();

// Options.
int SetNetWorkFramedModeUnlocked(int framed);
int SetNetWorkBufferedModeUnlocked(int framed);
int GetNetWorkRawModeUnlocked();
int GetNetWorkUnbufferedModeUnlocked();
int SetNetWorkAutoCloseUnlocked(int on);
int GetNetWorkNoAutoCloseUnlocked();
int SetNetWorkConnectTimeoutUnlocked(int milliseconds);
// Test hook: connection slots in service (1..4,096; other values restore 4,096).
void SetNetWorkSlotLimit(int slots);

// Rings.
int ReserveRingBuffer(RingBuffer *ring, int needed);
int AppendRingBuffer(RingBuffer *ring, const void *source, int length);
int ReadRingBuffer(RingBuffer *ring, int length, void *destination, int peek);
int FreeRingBuffer(RingBuffer *ring);

// Marks that the running data operation has pumped; returns the previous mark, which the
// operation puts back (EndPumpedOperation) before it returns.
int BeginPumpedOperation();
void EndPumpedOperation(int previous);
// PumpNetWorkMessagesUnlocked(0), skipped inside an operation that has pumped already.
void PumpUnlessPumped();

// Socket pumps of a framed connection.
int SendSocket(int handle);
int RecvSocket(int handle);

// Connections.
int OpenNetWorkLinkUnlocked(int address, int port);
// The connect behind OpenNetWorkLinkUnlocked with explicit options; privateUse 1 makes a
// connection of the engine's own that no program call reuses or reports.
int OpenNetWorkConnection(int address, int port, int framed, int autoClose, int privateUse);
int StartNetWorkListenerUnlocked(int port);
int StopNetWorkListenerUnlocked();
int AcceptNetWork();
int ReleaseNetWorkHandleUnlocked(int handle);
int NetWorkSendUnlocked(int handle, const void *data, int length);
int NetWorkRecvUnlocked(int handle, void *buffer, int size);
int NetWorkRecvToPeekUnlocked(int handle, void *buffer, int size);
int GetNetWorkDataLengthUnlocked(int handle);
int GetNetWorkSendDataLengthUnlocked(int handle);
int GetNetWorkAcceptStateUnlocked(int handle);
int TakeNewAcceptedNetWorkUnlocked();
int TakeLostNetWorkUnlocked();
int QueryNetWorkPeerAddressUnlocked(int handle, int *addressOut);
int QueryOwnAddressUnlocked(int *addressOut);
int ResolveHostAddressUnlocked(const char *name, void *addressOut);
