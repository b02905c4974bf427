// Framed round trips over 127.0.0.1 between two engine connections (64-byte and 64 KiB messages),
// in messages per second and MB/s, beside the same round trip over plain blocking sockets.
#include <benchmark/benchmark.h>
#include "core/window_state.h"
#include "network/network.h"
#include "network/network_api.h"
#include "../tests/network/support/loopback_peer.h"
#include <string.h>
#include <string>

namespace {

const int kLoopback = 0x0100007F;

LRESULT CALLBACK PlainWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Waits (pumping) until `size` framed bytes wait on handle and takes them; false after 5 s.
bool TakeMessage(int handle, std::string &buffer, int size)
{
    DWORD start = GetTickCount();
    while (GetNetWorkDataLength(handle) < size) {
        if (GetTickCount() - start > 5000) return false;
    }
    return NetWorkRecv(handle, &buffer[0], size) == 0;
}

void BM_FramedRoundTrip(benchmark::State &state)
{
    int size = (int)state.range(0);
    WSADATA data;
    WSAStartup(0x0202, &data);
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "NetBenchMain";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "NetBenchMain", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, NULL, NULL,
                                  wc.hInstance, NULL);
    HWND oldMain = WndSettings.MainWindow;
    WndSettings.MainWindow = window;

    int port = FreeLoopbackPort();
    int client = -1, server = -1;
    if (StartNetWorkListener(port) == 0) client = OpenNetWorkLink(kLoopback, port);
    DWORD start = GetTickCount();
    while (client >= 0 && server < 0 && GetTickCount() - start < 3000) server = TakeNewAcceptedNetWork();
    std::string message((size_t)size, 'm'), buffer((size_t)size, 0);
    if (server < 0) {
        char why[64];
        wsprintfA(why, "no engine connection (hidden window %p)", (void *)NetWork.hiddenWindow);
        state.SkipWithError(why);
    }
    for (auto _ : state) {
        if (server < 0) break;
        NetWorkSend(client, message.data(), size);
        if (!TakeMessage(server, buffer, size)) { state.SkipWithError("timed out"); break; }
        NetWorkSend(server, buffer.data(), size);
        if (!TakeMessage(client, buffer, size)) { state.SkipWithError("timed out"); break; }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t)size * 2);
    NetWorkCleanup();
    WndSettings.MainWindow = oldMain;
    DestroyWindow(window);
    WSACleanup();
}
BENCHMARK(BM_FramedRoundTrip)->Arg(64)->Arg(64 * 1024)->UseRealTime();

void BM_PlainSocketRoundTrip(benchmark::State &state)
{
    int size = (int)state.range(0);
    WSADATA data;
    WSAStartup(0x0202, &data);
    int port = FreeLoopbackPort();
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = LoopbackAddress(port);
    bind(listener, (sockaddr *)&a, sizeof(a));
    listen(listener, 1);
    SOCKET left = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD limit = 5000;
    setsockopt(left, SOL_SOCKET, SO_RCVTIMEO, (const char *)&limit, sizeof(limit));
    SOCKET right = INVALID_SOCKET;
    if (connect(left, (sockaddr *)&a, sizeof(a)) == 0) right = accept(listener, NULL, NULL);
    if (right != INVALID_SOCKET) setsockopt(right, SOL_SOCKET, SO_RCVTIMEO, (const char *)&limit, sizeof(limit));
    std::string message((size_t)size, 'm'), buffer((size_t)size, 0);
    if (right == INVALID_SOCKET) state.SkipWithError("no plain connection on 127.0.0.1");
    for (auto _ : state) {
        if (right == INVALID_SOCKET) break;
        if (!PeerSendAll(left, message.data(), size) || !PeerRecvAll(right, &buffer[0], size) ||
            !PeerSendAll(right, buffer.data(), size) || !PeerRecvAll(left, &buffer[0], size)) {
            state.SkipWithError("plain round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t)size * 2);
    closesocket(left);
    if (right != INVALID_SOCKET) closesocket(right);
    closesocket(listener);
    WSACleanup();
}
BENCHMARK(BM_PlainSocketRoundTrip)->Arg(64)->Arg(64 * 1024)->UseRealTime();

}
