/*
 * Plays a scripted response to loopback clients, one connection after another on a single thread,
 * and records what each sent. Serve collects a head and its announced body through ReadMore, then
 * sends the response in pieces and closes the socket or holds it open. Events can pause the
 * reading, the sending and the close at set points. Every wait polls Stopping, so Stop can join
 * the thread; the recorded requests are shared under Lock.
 */
#include "support/http_server.h"
#include "support/net_fixture.h"
#include <windows.h>
#include <stdlib.h>

namespace {
// The announced body length of a recorded request head (0 when none).
size_t AnnouncedBody(const std::string &head)
{
    // The match is case-sensitive and 16 is the length of the searched text, so "Content-Length:
    // 12" gives 12.
    size_t at = head.find("Content-Length: ");
    return at == std::string::npos ? 0 : (size_t)atoi(head.c_str() + at + 16);
}

// Offset just past the first blank line, in CRLF or bare LF form, whichever comes first; npos
// while the head is incomplete. "A\n\nB" gives 3.
size_t HeadEnd(const std::string &bytes)
{
    size_t crlf = bytes.find("\r\n\r\n"), lf = bytes.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) return crlf + 4;
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

// Waits until the socket has something to read (a connection, bytes or the peer's close); false
// once the server stops, or after 60 s, a bound that only stops a hang: a busy machine may hold
// the engine's side back for seconds.
bool WaitReadable(SOCKET s, const std::atomic<bool> &stopping)
{
    DWORD start = GetTickCount();
    while (!stopping && GetTickCount() - start < 60000) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval slice = {0, 20000};
        int ready = select(0, &set, NULL, NULL, &slice);
        // One means ready; a negative result is an error and ends the wait as false; zero is a
        // slice that ran out.
        if (ready != 0) return ready == 1;
    }
    return false;
}
}

void ScriptedServer::Start()
{
    Port = FreeLoopbackPort();
    Listener = PeerListen(Port);
    Thread = std::thread([this] { Serve(); });
}

void ScriptedServer::Stop()
{
    Stopping = true;
    // The thread still uses Listener, so it must end before the socket is closed.
    if (Thread.joinable()) Thread.join();
    if (Listener != INVALID_SOCKET) closesocket(Listener);
    Listener = INVALID_SOCKET;
}

std::vector<std::string> ScriptedServer::Requests()
{
    std::lock_guard<std::mutex> g(Lock);
    return Recorded;
}

std::string ScriptedServer::Url(const char *path) const
{
    return "http://127.0.0.1:" + std::to_string(Port) + path;
}

bool ScriptedServer::ReadMore(SOCKET s, std::string &request, size_t limit)
{
    if (ReadGate && request.size() >= ReadFirst) {
        DWORD start = GetTickCount();
        while (!Stopping && WaitForSingleObject(ReadGate, 10) == WAIT_TIMEOUT) {
            if (GetTickCount() - start > 60000) {
                ReadGateExpired = true;
                break;
            }
        }
        // Cleared however the wait ended, so the gate holds back one read only and Serve can tell
        // that it was passed.
        ReadGate = NULL;
        if (DropAtGate) return false;
    }
    char buf[4096];
    size_t room = sizeof(buf);
    // Stops the read exactly at ReadFirst: with 100 set and 60 held, at most 40 are taken.
    if (ReadGate && ReadFirst - request.size() < room) room = ReadFirst - request.size();
    if (limit && limit - request.size() < room) room = limit - request.size();
    if (!WaitReadable(s, Stopping)) return false;
    int n = recv(s, buf, (int)room, 0);
    if (n <= 0) return false;
    request.append(buf, (size_t)n);
    BytesRead += (size_t)n;
    return true;
}

void ScriptedServer::Serve()
{
    std::vector<SOCKET> open;
    for (int i = 0; i < Connections && !Stopping; i++) {
        if (!WaitReadable(Listener, Stopping)) break;
        SOCKET s = PeerAccept(Listener);
        if (s == INVALID_SOCKET) break;
        std::string request;
        size_t end = std::string::npos;
        bool reading = true;
        while (reading && (end = HeadEnd(request)) == std::string::npos) reading = ReadMore(s, request, 0);
        if (end != std::string::npos) {
            size_t want = end + AnnouncedBody(request.substr(0, end));
            while (reading && request.size() < want) reading = ReadMore(s, request, want);
        }
        // A connection dropped at the gate gets no response and is not recorded.
        if (DropAtGate && !ReadGate) {
            closesocket(s);
            if (Closed) SetEvent(Closed);
            continue;
        }
        {
            std::lock_guard<std::mutex> g(Lock);
            Recorded.push_back(request);
        }
        size_t step = PieceSize ? PieceSize : Response.size();
        for (size_t at = 0; at < Response.size() && !Stopping;) {
            if (at && PieceDelay) Sleep((DWORD)PieceDelay);
            if (GateAt && at == GateAt) {
                while (!Stopping && WaitForSingleObject(Gate, 10) == WAIT_TIMEOUT) {}
            }
            size_t piece = std::min(step, Response.size() - at);
            // Cuts the piece so that at lands on GateAt: pieces of 1000 with a gate at 2500 go as
            // 1000, 1000, 500, then the wait.
            if (GateAt && at < GateAt) piece = std::min(piece, GateAt - at);
            if (!PeerSendAll(s, Response.data() + at, (int)piece)) break;
            at += piece;
        }
        if (CloseAfter) {
            if (CloseGate) {
                while (!Stopping && WaitForSingleObject(CloseGate, 10) == WAIT_TIMEOUT) {}
            }
            closesocket(s);
            if (Closed) SetEvent(Closed);
        } else {
            open.push_back(s);
        }
    }
    // Silent connections stay open until the test stops the server, however long it takes.
    while (!open.empty() && !Stopping) Sleep(10);
    for (SOCKET s : open) closesocket(s);
}
