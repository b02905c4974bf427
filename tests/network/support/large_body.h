// Large HTTP bodies for the tests of a download that runs beside a frame loop: the bodies and
// their wire forms, and the frame loop that counts what each pump pass took.
#pragma once
#include "core/engine.h"
#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "network/http.h"
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>

namespace large_body {

// Bytes of an LCG: neighbours differ, so that a byte out of place or repeated shows.
inline std::string Noise(size_t n)
{
    std::string s(n, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 23);
    }
    return s;
}

enum Framing { Sized, Unsized, Chunked };

// The response on the wire: a status line, the header of the framing, and the body (chunked: in
// chunks of chunkSize bytes, each size line carrying extension after its size).
inline std::string Wire(const std::string &body, Framing framing, size_t chunkSize = 300000,
                        const char *extension = "")
{
    std::string head = "HTTP/1.0 200 OK\r\n";
    if (framing == Sized) return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (framing == Unsized) return head + "Server: test\r\n\r\n" + body;
    std::string wire = head + "Transfer-Encoding: chunked\r\n\r\n";
    char size[64];
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        size_t n = body.size() - at < chunkSize ? body.size() - at : chunkSize;
        snprintf(size, sizeof(size), "%zx%s\r\n", n, extension);
        wire += size;
        wire.append(body, at, n);
        wire += "\r\n";
    }
    return wire + "0\r\n\r\n";
}

// What a frame loop saw of a download.
struct Passes {
    int Count = 0;       // pump passes until the request ended
    int LongestStep = 0; // most body bytes one pass took
    int Between = 0;     // passes after which the received count lay strictly between 0 and the size
    int Result = -1;
    int Pumps = 0;       // pumps of the network's messages, counted by PassWatch
};

// Counts what each walk over the transfers (one in every pump pass, whichever thread runs it, and
// one in every round of the pump's wait while the window is inactive) took of one request's body: the engine notes each
// walk before it runs, so the received count read there is what the walks before it took.
struct PassWatch {
    static inline Passes Seen;
    static inline int Slot, Size, Last;
    static void Note(const char *step)
    {
        if (strcmp(step, "AdvanceAllHttpTransfers") == 0) Sample();
        if (strcmp(step, "PumpNetWorkMessages") == 0) Seen.Pumps++;
    }
    static void Sample()
    {
        int received = GetHttpTransferReceivedUnlocked(Slot);
        if (received < 0) return;
        Seen.Count++;
        if (received - Last > Seen.LongestStep) Seen.LongestStep = received - Last;
        Last = received;
        Seen.Between += received > 0 && received < Size;
    }
    // From the count the request has now: the engine's own pump thread may have run passes
    // already. Under the engine lock, which every walk holds.
    static void Start(int slot, int size)
    {
        ApiLockScope lock;
        Seen = Passes();
        Slot = slot, Size = size;
        Last = GetHttpTransferReceivedUnlocked(slot) > 0 ? GetHttpTransferReceivedUnlocked(slot) : 0;
        SetEngineStepRecorder(Note);
    }
    // The last walk's share; the counts of every walk.
    static Passes Stop()
    {
        ApiLockScope lock;
        Sample();
        SetEngineStepRecorder(nullptr);
        return Seen;
    }
};

// A game's frame loop: ProcessMessage, the received count, then the frame (a present, or
// nothing), until the request ends; bodySize is the size the body has whole. Stopped only when
// the request hangs: 60 s without a byte received (a busy machine makes passes slow, not idle).
inline Passes RunFrameLoop(int slot, int bodySize, void (*frame)())
{
    Passes p;
    int last = 0;
    DWORD lastByte = GetTickCount();
    while (GetHttpTransferResult(slot) == -1 && GetTickCount() - lastByte < 60000) {
        if (ProcessMessage() != 0) break;
        int received = GetHttpTransferReceived(slot);
        if (received != last) lastByte = GetTickCount();
        p.Count++;
        if (received - last > p.LongestStep) p.LongestStep = received - last;
        last = received;
        p.Between += received > 0 && received < bodySize;
        if (frame) frame();
    }
    p.Result = GetHttpTransferResult(slot);
    return p;
}

}  // namespace large_body
