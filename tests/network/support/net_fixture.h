// Shared set-up of the network tests: a log of the test's own, a hidden main window for the
// layer's socket window to hang from, a watchdog so no test hangs, and plain blocking WinSock
// peers on 127.0.0.1 with their own time limits.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>
#include "core/log_capture.h"
#include "support/loopback_peer.h"
#include <functional>
#include <string>

// 127.0.0.1 as the engine passes addresses: the first octet in the lowest byte.
const int kLoopback = 0x0100007F;

class NetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Log() const { return Capture->Read(); }
    LogCapture *Capture = nullptr;

private:
    HWND OldMainWindow = NULL;
    HWND Window = NULL;
    HANDLE WatchdogStop = NULL, Watchdog = NULL;
};

// Runs the engine's pump (with auto-close) until done() holds or ms pass; true when it held. The
// default only stops a wait for something that never comes: a busy machine may take long.
bool PumpUntil(const std::function<bool()> &done, DWORD ms = 60000);
// Code page 932 bytes of a literal (sources are compiled to code page 932 like the engine).
bool LogHas(const std::string &log, const char *literal);

// A blocking peer socket whose 60 s send and receive limits only stop a hang.
SOCKET PeerConnect(int port);
SOCKET PeerListen(int port);
SOCKET PeerAccept(SOCKET listener);
// A listener on 127.0.0.1 that does not answer: its accept queue (of one) is filled by connects
// of its own that it never accepts, so the system drops a further connect's requests, and that
// connect neither succeeds nor is refused until its own timeout.
struct UnansweringPeer {
    int Port = 0;
    SOCKET Listener = INVALID_SOCKET;
    SOCKET Fillers[8];
    UnansweringPeer();
    ~UnansweringPeer();
};

// The system's own error for a plain connect to a port on 127.0.0.1 where nothing listens (a
// refusal: 10061 on Windows and under Wine).
int RefusedConnectError(int port);

// A framed chunk: the 4-byte little-endian length and the payload.
std::string Chunk(const std::string &payload);
