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

int BeginPumpedOperation()
{
    int previous = NetWork.operationPumped;
    NetWork.operationPumped = 1;
    return previous;
}

void EndPumpedOperation(int previous) { NetWork.operationPumped = previous; }

void PumpUnlessPumped()
{
    if (!NetWork.operationPumped) PumpNetWorkMessagesUnlocked(0);
}

// A chunk of up to 64 KiB leaves with its prefix in one send (two sends cost two system calls,
// and the peer two wake-ups), its payload gathered from both ends of the ring when it wraps. 1
// sent (in part or whole), 0 a longer chunk, -1 the send failed (the chunk is then started again
// on the next pass).
#define SMALL_CHUNK_BYTES (64 * 1024)
// The chunk being gathered; nothing pumps while it is in use, so no nested send meets it.
static unsigned char GatheredChunk[4 + SMALL_CHUNK_BYTES];
static int SendSmallChunk(NetWorkRecord *record)
{
    RingBuffer *ring = &record->sendRing;
    if (ring->readPos == ring->capacity) ring->readPos = 0;
    int length = record->outgoingLeft;
    if (length > SMALL_CHUNK_BYTES) return 0;
    unsigned char *bytes = GatheredChunk;
    memcpy(bytes, record->prefixBytes, 4);
    int first = ring->capacity - ring->readPos;
    if (first > length) first = length;
    memcpy(bytes + 4, ring->data + ring->readPos, (size_t)first);
    memcpy(bytes + 4 + first, ring->data, (size_t)(length - first));
    int sent = SendBytes(record->socket, bytes, 4 + length);
    if (sent == SOCKET_ERROR) {
        record->outgoingLeft = 0;
        return -1;
    }
    if (sent < 4) {
        record->prefixUnsent = 4 - sent;
        return 1;
    }
    int payload = sent - 4;
    ring->readPos = (int)(((long long)ring->readPos + payload) % ring->capacity);
    ring->count -= payload;
    record->outgoingLeft -= payload;
    return 1;
}

static NetWorkRecord *EnterSocketPump(int handle, int NetWorkRecord::*busy, const char *operation)
{
    if (!NetWork.started) return NULL;
    NetWorkRecord *record = FindNetWorkRecord(handle);
    if (!record || record->*busy) return NULL;
    record->*busy = 1;
    PumpUnlessPumped();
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
            int merged = SendSmallChunk(record);
            if (merged != 0) {
                if (merged < 0) break;
                PumpUnlessPumped();
                continue;
            }
            NetWork.loneLengthSends++;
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
        PumpUnlessPumped();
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
    if (got == SOCKET_ERROR || got == 0) {
        record->drained = 1;
        return -1;
    }
    int total = got;
    if (got < first) record->drained = 1;   // a short read took all there was
    if (got == first && want > first) {
        int more = recv(record->socket, (char *)ring->data, want - first, 0);
        if (more > 0) total += more;
        if (more < want - first) record->drained = 1;
    }
    ring->writePos = (int)(((long long)ring->writePos + total) % ring->capacity);
    return total;
}

static int FailReceive(NetWorkRecord *record)
{
    record->error = 1;
    record->receiving = 0;
    return -1;
}

// Takes a length prefix whose four bytes are in incomingPrefix: 0, or -1 after the log line for
// a length of 2^31 or more. Any length below is a chunk; the ring grows only as payload arrives.
static int StartIncomingChunk(NetWorkRecord *record)
{
    const unsigned char *prefix = record->incomingPrefix;
    unsigned int length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | (unsigned)prefix[3] << 24;
    record->prefixReceived = 0;
    if (length > 0x7FFFFFFFu)
        return WriteLogFormat("受信したデータの長さ %u byte が上限 %d byte を超えています", length, 0x7FFFFFFF);
    record->incomingLeft = (int)length;
    return 0;
}

static int FailRingGrowth(NetWorkRecord *record)
{
    WriteLogFormat("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                   record->incomingLeft);
    return -1;
}

// Between chunks, and for the rest of one up to 64 KiB, the socket's bytes are received in one
// call into a staging block and split there into prefixes and payload: a message of up to 64 KiB
// then costs one receive, prefix and payload together. Prefix bytes are taken as they come
// (bytes left unread would hold back the peer's close). 0, or -1 (logged) when the framing
// breaks or the ring cannot grow.
#define STAGE_BYTES (64 * 1024 + 8)
// The staging block; nothing pumps while it is in use, so no nested receive meets it.
static unsigned char Stage[STAGE_BYTES];
static int ReceiveStaged(NetWorkRecord *record)
{
    unsigned char *stage = Stage;
    int got = recv(record->socket, (char *)stage, STAGE_BYTES, 0);
    if (got == SOCKET_ERROR || got <= 0) {
        record->drained = 1;
        return 0;
    }
    if (got < STAGE_BYTES) record->drained = 1;   // a short read took all there was
    for (int at = 0; at < got;) {
        if (record->incomingLeft == 0) {
            while (record->prefixReceived < 4 && at < got) record->incomingPrefix[record->prefixReceived++] = stage[at++];
            if (record->prefixReceived < 4) break;
            if (StartIncomingChunk(record) < 0) return -1;
            continue;
        }
        int take = record->incomingLeft < got - at ? record->incomingLeft : got - at;
        if (ReserveRingBuffer(&record->receiveRing, take) < 0) return FailRingGrowth(record);
        AppendRingBuffer(&record->receiveRing, stage + at, take);
        record->incomingLeft -= take;
        at += take;
    }
    return 0;
}

int RecvSocket(int handle)
{
    NetWorkRecord *record = EnterSocketPump(handle, &NetWorkRecord::receiving, "RecvSocket");
    if (!record) return -1;
    for (int pass = 0; pass < MAX_PUMP_PASSES && record->framed && !record->drained; pass++) {
        if (record->incomingLeft <= STAGE_BYTES) {
            if (ReceiveStaged(record) < 0) return FailReceive(record);
            PumpUnlessPumped();
            continue;
        }
        // A large chunk's payload goes straight into the ring.
        int step = record->incomingLeft < RECEIVE_RESERVE_STEP ? record->incomingLeft : RECEIVE_RESERVE_STEP;
        if (ReserveRingBuffer(&record->receiveRing, step) < 0) {
            FailRingGrowth(record);
            return FailReceive(record);
        }
        int got = ReceiveIntoRing(record, record->incomingLeft);
        if (got <= 0) break;
        record->receiveRing.count += got;
        record->incomingLeft -= got;
        PumpUnlessPumped();
    }
    record->receiving = 0;
    return 0;
}
