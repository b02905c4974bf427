// A scripted HTTP server on 127.0.0.1 for the HTTP tests: it accepts a set number of
// connections, records each request (head and announced body) and answers with a fixed byte
// string, whole or in timed pieces, then closes or stays silent until stopped.
#pragma once
#include "support/loopback_peer.h"
#include <windows.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedServer {
    std::string Response;
    bool CloseAfter = true;     // false: keep the connection open and silent until Stop
    size_t PieceSize = 0;       // 0: the response in one send
    int PieceDelay = 0;         // milliseconds between pieces
    int Connections = 1;
    size_t GateAt = 0;          // non-zero: after this many bytes, wait for Gate before the rest
    HANDLE Gate = NULL;
    HANDLE CloseGate = NULL;    // non-null: after the response, wait for it before closing
    HANDLE Closed = NULL;       // non-null: set once a connection was closed after its response
    // Non-null: a slow reader. After ReadFirst bytes of the request it reads nothing more until
    // ReadGate is set (or a 60 s bound that only stops a hang passes, ReadGateExpired), then reads
    // on, or with DropAtGate closes the connection unread.
    HANDLE ReadGate = NULL;
    size_t ReadFirst = 0;
    bool DropAtGate = false;
    std::atomic<size_t> BytesRead{0};
    std::atomic<bool> ReadGateExpired{false};
    int Port = 0;

    void Start();
    void Stop();
    ~ScriptedServer() { Stop(); }
    std::vector<std::string> Requests();
    std::string Url(const char *path) const;

private:
    void Serve();
    // Receives into request; false when the peer closed, failed, or the server stops.
    bool ReadMore(SOCKET s, std::string &request, size_t limit);
    SOCKET Listener = INVALID_SOCKET;
    std::thread Thread;
    std::atomic<bool> Stopping{false};
    std::mutex Lock;
    std::vector<std::string> Recorded;
};
