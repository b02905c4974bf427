// A loopback HTTP server for large bodies, shared by the network tests and benchmark: it accepts
// one connection, reads the request head, then sends its response bytes as fast as the socket
// takes them (through a large send buffer), and closes, after all of them or after a set part (a
// server that stops half way). Filled is set once the socket first refused bytes (the client's
// side then holds all it can take without reading) or everything was sent.
#pragma once
#include "loopback_peer.h"
#include <windows.h>
#include <atomic>
#include <string>
#include <thread>

struct BulkHttpServer {
    std::string Response;        // head and body as they go on the wire
    size_t SendBytes = (size_t)-1;
    HANDLE Filled = NULL;
    int Port = 0;
    std::atomic<size_t> Sent{0};

    void Start()
    {
        Filled = CreateEventA(NULL, TRUE, FALSE, NULL);
        Port = FreeLoopbackPort();
        Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = LoopbackAddress(Port);
        bind(Listener, (sockaddr *)&a, sizeof(a));
        listen(Listener, 1);
        Thread = std::thread([this] { Serve(); });
    }
    void Stop()
    {
        Stopping = true;
        if (Thread.joinable()) Thread.join();
        if (Listener != INVALID_SOCKET) closesocket(Listener);
        Listener = INVALID_SOCKET;
        if (Filled) CloseHandle(Filled);
        Filled = NULL;
    }
    ~BulkHttpServer() { Stop(); }
    std::string Url(const char *path) const { return "http://127.0.0.1:" + std::to_string(Port) + path; }
    // Waits until the socket is full or all was sent; false after 60 s, a bound that only stops
    // a hang.
    bool WaitFilled() const { return WaitForSingleObject(Filled, 60000) == WAIT_OBJECT_0; }

private:
    SOCKET Listener = INVALID_SOCKET;
    std::thread Thread;
    std::atomic<bool> Stopping{false};

    // Waits (in 20 ms slices, so that Stop is seen) until s is readable or writable; false after
    // 60 s without it or once the server stops.
    bool WaitReady(SOCKET s, bool write)
    {
        for (DWORD start = GetTickCount(); !Stopping && GetTickCount() - start < 60000;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval slice = {0, 20000};
            int ready = select(0, write ? NULL : &set, write ? &set : NULL, NULL, &slice);
            if (ready != 0) return ready == 1;
        }
        return false;
    }

    void Serve()
    {
        if (!WaitReady(Listener, false)) {
            SetEvent(Filled);
            return;
        }
        SOCKET s = accept(Listener, NULL, NULL);
        if (s == INVALID_SOCKET) {
            SetEvent(Filled);
            return;
        }
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos && WaitReady(s, false)) {
            int n = recv(s, buf, sizeof(buf), 0);
            if (n <= 0) break;
            request.append(buf, (size_t)n);
        }
        int big = 4 << 20;
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, (const char *)&big, sizeof(big));
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        size_t end = SendBytes < Response.size() ? SendBytes : Response.size();
        size_t at = 0;
        while (at < end && !Stopping) {
            size_t piece = end - at < (1u << 20) ? end - at : (1u << 20);
            int n = send(s, Response.data() + at, (int)piece, 0);
            if (n > 0) {
                at += (size_t)n;
                Sent = at;
                continue;
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK) break;
            SetEvent(Filled);
            if (!WaitReady(s, true)) break;
        }
        SetEvent(Filled);
        // An orderly close: what was sent still arrives, then the end of the connection.
        nonBlocking = 0;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        shutdown(s, SD_SEND);
        closesocket(s);
    }
};
