// The two pumps of a framed connection: queued bytes leave the send ring as chunks (a 32-bit
// little-endian length, then the payload), and arriving chunks are collected into the receive
// ring, from which the program reads one byte stream.
#include "network/network.h"
#include "core/log.h"
#include <string.h>

// Bytes reserved in the receive ring ahead of each receive: the ring grows as payload arrives,
// never by what a peer merely announces.
#define RECEIVE_RESERVE_STEP (64 * 1024)
// Passes of one pump call; the socket's next event resumes after them.
#define MAX_PUMP_PASSES 256

static int SendBytes(SOCKET s, const unsigned char *data, int length)
{
    return send(s, (const char *)data, length, 0);
}

// Sends up to length bytes of the send ring from readPos, in two pieces when they wrap; returns
// the bytes taken, or -1 when the first piece failed.
static int SendFromRing(NetWorkRecord *record, int length)
{
    RingBuffer *ring = &record->sendRing;
    if (ring->readPos == ring->capacity) ring->readPos = 0;
    int first = ring->capacity - ring->readPos;
    if (first > length) first = length;
    int sent = SendBytes(record->socket, ring->data + ring->readPos, first);
    if (sent == SOCKET_ERROR) return -1;
    int total = sent;
    if (sent == first && length > first) {
        int more = SendBytes(record->socket, ring->data, length - first);
        if (more > 0) total += more;
    }
    ring->readPos = (int)(((long long)ring->readPos + total) % ring->capacity);
    return total;
}

static NetWorkRecord *EnterSocketPump(int handle, int NetWorkRecord::*busy, const char *operation)
{
    if (!NetWork.started) return NULL;
    NetWorkRecord *record = FindNetWorkRecord(handle);
    if (!record || record->*busy) return NULL;
    record->*busy = 1;
    PumpNetWorkMessagesUnlocked(0);
    if (CheckNetWorkRecordUsable(record, operation) < 0) {
        record->*busy = 0;
        return NULL;
    }
    return record;
}

int SendSocket(int handle)
{
    NetWorkRecord *record = EnterSocketPump(handle, &NetWorkRecord::sending, "SendSocket");
    if (!record) return -1;
    RingBuffer *ring = &record->sendRing;
    for (int pass = 0; pass < MAX_PUMP_PASSES && record->framed && ring->count > 0; pass++) {
        if (record->prefixUnsent > 0) {
            int sent = SendBytes(record->socket, record->prefixBytes + 4 - record->prefixUnsent,
                                 record->prefixUnsent);
            if (sent == SOCKET_ERROR) break;
            record->prefixUnsent -= sent;
            if (record->prefixUnsent > 0) break;
        }
        if (record->outgoingLeft == 0) {
            // A chunk carries what is queued now.
            int length = ring->count;
            record->outgoingLeft = length;
            for (int i = 0; i < 4; i++) record->prefixBytes[i] = (unsigned char)(length >> (8 * i));
            int sent = SendBytes(record->socket, record->prefixBytes, 4);
            if (sent == SOCKET_ERROR) {
                record->outgoingLeft = 0;
                break;
            }
            if (sent < 4) {
                record->prefixUnsent = 4 - sent;
                break;
            }
        }
        int sent = SendFromRing(record, record->outgoingLeft);
        if (sent < 0) break;
        ring->count -= sent;
        record->outgoingLeft -= sent;
        PumpNetWorkMessagesUnlocked(0);
        // Keep going while the socket takes bytes: WinSock reports the socket writable again
        // only after a send was refused.
        if (sent == 0) break;
    }
    record->sending = 0;
    return 0;
}

// Receives up to want payload bytes into the free space after writePos, in two pieces when the
// free space wraps; returns the bytes received, or -1 on a socket error or the peer's close.
static int ReceiveIntoRing(NetWorkRecord *record, int want)
{
    RingBuffer *ring = &record->receiveRing;
    if (ring->writePos == ring->capacity) ring->writePos = 0;
    int free = ring->capacity - ring->count;
    if (want > free) want = free;
    int contiguous = ring->writePos >= ring->readPos && (ring->count == 0 || ring->writePos != ring->readPos)
                         ? ring->capacity - ring->writePos
                         : ring->readPos - ring->writePos;
    int first = want < contiguous ? want : contiguous;
    if (first <= 0) return 0;
    int got = recv(record->socket, (char *)ring->data + ring->writePos, first, 0);
    if (got == SOCKET_ERROR || got == 0) return -1;
    int total = got;
    if (got == first && want > first) {
        int more = recv(record->socket, (char *)ring->data, want - first, 0);
        if (more > 0) total += more;
    }
    ring->writePos = (int)(((long long)ring->writePos + total) % ring->capacity);
    return total;
}

// Receives what has come of the incoming length prefix; the bytes of it held now (0 to 4).
static int TakePrefixBytes(NetWorkRecord *record)
{
    while (record->prefixReceived < 4) {
        int got = recv(record->socket, (char *)record->incomingPrefix + record->prefixReceived,
                       4 - record->prefixReceived, 0);
        if (got == SOCKET_ERROR || got <= 0) break;
        record->prefixReceived += got;
    }
    return record->prefixReceived;
}

static int FailReceive(NetWorkRecord *record)
{
    record->error = 1;
    record->receiving = 0;
    return -1;
}

int RecvSocket(int handle)
{
    NetWorkRecord *record = EnterSocketPump(handle, &NetWorkRecord::receiving, "RecvSocket");
    if (!record) return -1;
    for (int pass = 0; pass < MAX_PUMP_PASSES && record->framed; pass++) {
        if (record->incomingLeft == 0) {
            // The prefix is taken as its bytes come: bytes left unread would hold back the
            // peer's close, and a peer that sent part of a prefix and left would never be lost.
            if (TakePrefixBytes(record) < 4) break;
            const unsigned char *prefix = record->incomingPrefix;
            unsigned int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | (unsigned)prefix[3] << 24;
            record->prefixReceived = 0;
            // Any length below 2^31 is a chunk; the ring grows only as its payload arrives.
            if (length > 0x7FFFFFFFu) {
                WriteLogFormat("受信したデータの長さ %u byte が上限 %d byte を超えています", length, 0x7FFFFFFF);
                return FailReceive(record);
            }
            record->incomingLeft = (int)length;
            if (length == 0) continue;
        }
        int step = record->incomingLeft < RECEIVE_RESERVE_STEP ? record->incomingLeft : RECEIVE_RESERVE_STEP;
        if (ReserveRingBuffer(&record->receiveRing, step) < 0) {
            WriteLogFormat("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                           record->incomingLeft);
            return FailReceive(record);
        }
        int got = ReceiveIntoRing(record, record->incomingLeft);
        if (got <= 0) break;
        record->receiveRing.count += got;
        record->incomingLeft -= got;
        PumpNetWorkMessagesUnlocked(0);
    }
    record->receiving = 0;
    return 0;
}
