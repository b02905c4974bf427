/*
 * Gives each network test a started WinSock, a captured log, a main window for the engine and a
 * watchdog thread, then takes them down again. Peer sockets block the calling thread while the
 * engine's side advances through PumpUntil, so a test alternates between the two. Three limits are
 * layered: 60 s on a peer's wait, PumpUntil's own, and 240 s on the whole test.
 */
#include "support/net_fixture.h"
#include "core/window_state.h"
#include "network/network.h"
#include "network/network_api.h"
#include <stdio.h>

namespace {
DWORD WINAPI WatchdogMain(void *stop)
{
    if (WaitForSingleObject((HANDLE)stop, 240000) == WAIT_TIMEOUT) {
        fprintf(stderr, "HANG: network test did not finish within 240 s\n");
        // TerminateProcess runs no exit handlers, so the message is flushed first.
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

LRESULT CALLBACK PlainWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// The limits only stop a peer waiting for bytes that never come: on a busy machine the engine's
// side may be held back for seconds.
void SetTimeouts(SOCKET s)
{
    // WinSock takes these limits as a DWORD of milliseconds, not as a timeval.
    DWORD ms = 60000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&ms, sizeof(ms));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, (const char *)&ms, sizeof(ms));
}

}

void NetTest::SetUp()
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    // Manual-reset, so the stop signal holds even if set before the watchdog begins to wait.
    WatchdogStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    Watchdog = CreateThread(NULL, 0, WatchdogMain, WatchdogStop, 0, NULL);
    Capture = new LogCapture();
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "NetTestMain";
    RegisterClassA(&wc);
    Window = CreateWindowExA(0, "NetTestMain", "NetTestMain", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, NULL,
                             NULL, wc.hInstance, NULL);
    OldMainWindow = WndSettings.MainWindow;
    WndSettings.MainWindow = Window;
}

void NetTest::TearDown()
{
    // Runs while the main window and WinSock still exist; both go later.
    NetWorkCleanup();
    SetNetWorkSlotLimit(0);
    WndSettings.MainWindow = OldMainWindow;
    DestroyWindow(Window);
    delete Capture;
    SetEvent(WatchdogStop);
    // The thread waits on WatchdogStop, so it must have ended before that handle is closed.
    WaitForSingleObject(Watchdog, INFINITE);
    CloseHandle(Watchdog);
    CloseHandle(WatchdogStop);
    WSACleanup();
}

bool PumpUntil(const std::function<bool()> &done, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        PumpNetWorkMessages(1);
        // Checked after a pump, so even with ms at 0 one pump runs.
        if (done()) return true;
        // The unsigned difference stays right when the tick count wraps past zero.
        if (GetTickCount() - start > ms) return false;
        Sleep(1);
    }
}

bool LogHas(const std::string &log, const char *literal)
{
    // The log file ends its lines with CR LF.
    std::string wanted;
    for (const char *p = literal; *p; p++) {
        // "a\nb" is searched for as "a\r\nb"; a literal passes plain \n, since its own \r would be
        // doubled.
        if (*p == '\n') wanted += '\r';
        wanted += *p;
    }
    return log.find(wanted) != std::string::npos;
}

SOCKET PeerConnect(int port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SetTimeouts(s);
    sockaddr_in a = LoopbackAddress(port);
    if (connect(s, (sockaddr *)&a, sizeof(a)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET PeerListen(int port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = LoopbackAddress(port);
    if (bind(s, (sockaddr *)&a, sizeof(a)) != 0 || listen(s, 5) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET PeerAccept(SOCKET listener)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    timeval limit = {60, 0};
    // accept has no limit of its own here, so select bounds the wait.
    if (select(0, &set, NULL, NULL, &limit) != 1) return INVALID_SOCKET;
    SOCKET s = accept(listener, NULL, NULL);
    if (s != INVALID_SOCKET) SetTimeouts(s);
    return s;
}

std::string Chunk(const std::string &payload)
{
    unsigned n = (unsigned)payload.size();
    std::string out;
    // Lowest byte first: 300 (0x12C) gives 2C 01 00 00.
    for (int i = 0; i < 4; i++) out += (char)(n >> (8 * i));
    return out + payload;
}

UnansweringPeer::UnansweringPeer()
{
    Port = FreeLoopbackPort();
    Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = LoopbackAddress(Port);
    bind(Listener, (sockaddr *)&a, sizeof(a));
    listen(Listener, 1);
    for (SOCKET &filler : Fillers) {
        filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // A blocking connect would hold the constructor once the queue is full.
        u_long nonBlocking = 1;
        ioctlsocket(filler, FIONBIO, &nonBlocking);
        connect(filler, (sockaddr *)&a, sizeof(a));
    }
}

UnansweringPeer::~UnansweringPeer()
{
    for (SOCKET filler : Fillers) closesocket(filler);
    closesocket(Listener);
}

int RefusedConnectError(int port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = LoopbackAddress(port);
    // The error is read before closesocket can replace it; 0 means something did accept the
    // connect.
    int error = connect(s, (sockaddr *)&a, sizeof(a)) == 0 ? 0 : WSAGetLastError();
    closesocket(s);
    return error;
}
