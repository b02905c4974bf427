// Framed round trips over 127.0.0.1 between two engine connections (64-byte and 64 KiB messages),
// in messages per second and MB/s, beside the same round trip over plain blocking sockets, and
// both alternated in one loop for their ratio. And a 20 MiB HTTP download from a loopback server
// taken by the message pump: the longest pump pass and the number of passes; a 40 MiB download
// into memory, sized, unsized and chunked: the longest pass where the received count crosses 4, 8,
// 16 and 32 MiB; and the encoding of POST parameters with long values.
#include <benchmark/benchmark.h>
#include "core/window_state.h"
#include "network/network.h"
#include "network/network_api.h"
#include "../tests/network/support/loopback_peer.h"
#include "../tests/network/support/bulk_http_server.h"
#include "core/core_api.h"
#include "core/window_api.h"
#include <chrono>
#include <stdio.h>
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

// Two engine connections joined on 127.0.0.1 (the layer's window under a main window of the
// benchmark's own); Why is empty when they are up.
struct EngineLoopback {
    HWND Window = NULL, OldMain = NULL;
    int Client = -1, Server = -1;
    char Why[96] = "";

    EngineLoopback()
    {
        WSADATA data;
        WSAStartup(0x0202, &data);
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = PlainWindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "NetBenchMain";
        RegisterClassA(&wc);
        Window = CreateWindowExA(0, "NetBenchMain", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, NULL, NULL,
                                 wc.hInstance, NULL);
        OldMain = WndSettings.MainWindow;
        WndSettings.MainWindow = Window;
        int port = FreeLoopbackPort();
        if (StartNetWorkListener(port) == 0) Client = OpenNetWorkLink(kLoopback, port);
        DWORD start = GetTickCount();
        while (Client >= 0 && Server < 0 && GetTickCount() - start < 3000) Server = TakeNewAcceptedNetWork();
        if (Server < 0)
            wsprintfA(Why, "no engine connection (hidden window %p)", (void *)NetWork.hiddenWindow);
    }
    ~EngineLoopback()
    {
        NetWorkCleanup();
        WndSettings.MainWindow = OldMain;
        DestroyWindow(Window);
        WSACleanup();
    }
    // One message there and back; false after a 5 s wait.
    bool RoundTrip(const std::string &message, std::string &buffer)
    {
        int size = (int)message.size();
        NetWorkSend(Client, message.data(), size);
        if (!TakeMessage(Server, buffer, size)) return false;
        NetWorkSend(Server, buffer.data(), size);
        return TakeMessage(Client, buffer, size);
    }
};

// Two plain blocking sockets joined on 127.0.0.1, each receive limited to 5 s.
struct PlainLoopback {
    SOCKET Listener = INVALID_SOCKET, Left = INVALID_SOCKET, Right = INVALID_SOCKET;

    PlainLoopback()
    {
        WSADATA data;
        WSAStartup(0x0202, &data);
        int port = FreeLoopbackPort();
        Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = LoopbackAddress(port);
        bind(Listener, (sockaddr *)&a, sizeof(a));
        listen(Listener, 1);
        Left = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        DWORD limit = 5000;
        setsockopt(Left, SOL_SOCKET, SO_RCVTIMEO, (const char *)&limit, sizeof(limit));
        if (connect(Left, (sockaddr *)&a, sizeof(a)) == 0) Right = accept(Listener, NULL, NULL);
        if (Right != INVALID_SOCKET) setsockopt(Right, SOL_SOCKET, SO_RCVTIMEO, (const char *)&limit, sizeof(limit));
    }
    ~PlainLoopback()
    {
        closesocket(Left);
        if (Right != INVALID_SOCKET) closesocket(Right);
        closesocket(Listener);
        WSACleanup();
    }
    bool Up() const { return Right != INVALID_SOCKET; }
    bool RoundTrip(const std::string &message, std::string &buffer)
    {
        int size = (int)message.size();
        return PeerSendAll(Left, message.data(), size) && PeerRecvAll(Right, &buffer[0], size) &&
               PeerSendAll(Right, buffer.data(), size) && PeerRecvAll(Left, &buffer[0], size);
    }
};

void BM_FramedRoundTrip(benchmark::State &state)
{
    int size = (int)state.range(0);
    EngineLoopback engine;
    std::string message((size_t)size, 'm'), buffer((size_t)size, 0);
    if (engine.Server < 0) state.SkipWithError(engine.Why);
    for (auto _ : state) {
        if (engine.Server < 0) break;
        if (!engine.RoundTrip(message, buffer)) { state.SkipWithError("timed out"); break; }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t)size * 2);
}
BENCHMARK(BM_FramedRoundTrip)->Arg(64)->Arg(64 * 1024)->UseRealTime();

void BM_PlainSocketRoundTrip(benchmark::State &state)
{
    int size = (int)state.range(0);
    PlainLoopback plain;
    std::string message((size_t)size, 'm'), buffer((size_t)size, 0);
    if (!plain.Up()) state.SkipWithError("no plain connection on 127.0.0.1");
    for (auto _ : state) {
        if (!plain.Up()) break;
        if (!plain.RoundTrip(message, buffer)) { state.SkipWithError("plain round trip failed"); break; }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t)size * 2);
}
BENCHMARK(BM_PlainSocketRoundTrip)->Arg(64)->Arg(64 * 1024)->UseRealTime();

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One framed round trip and one plain round trip in turn, each timed by the wall clock, so that
// both meet the same machine load; engine_speed_vs_plain is the plain time over the engine time.
void BM_FramedRoundTripVsPlain(benchmark::State &state)
{
    int size = (int)state.range(0);
    EngineLoopback engine;
    PlainLoopback plain;
    std::string message((size_t)size, 'm'), buffer((size_t)size, 0);
    if (engine.Server < 0) state.SkipWithError(engine.Why);
    else if (!plain.Up()) state.SkipWithError("no plain connection on 127.0.0.1");
    double engineTime = 0, plainTime = 0;
    unsigned looks = NetWork.queueLooks, reads = NetWork.eventsSeen[0], writes = NetWork.eventsSeen[1];
    for (auto _ : state) {
        if (engine.Server < 0 || !plain.Up()) break;
        auto t0 = std::chrono::steady_clock::now();
        bool engineDone = engine.RoundTrip(message, buffer);
        auto t1 = std::chrono::steady_clock::now();
        bool plainDone = plain.RoundTrip(message, buffer);
        auto t2 = std::chrono::steady_clock::now();
        if (!engineDone || !plainDone) { state.SkipWithError("round trip failed"); break; }
        engineTime += Seconds(t0, t1);
        plainTime += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t2));
    }
    double trips = (double)state.iterations();
    state.counters["engine_speed_vs_plain"] = engineTime > 0 ? plainTime / engineTime : 0;
    state.counters["engine_us"] = trips > 0 ? engineTime * 1e6 / trips : 0;
    state.counters["plain_us"] = trips > 0 ? plainTime * 1e6 / trips : 0;
    // What one engine round trip costs the window system: looks at the socket window's queue,
    // and the read and write events taken from it.
    state.counters["queue_looks"] = trips > 0 ? (NetWork.queueLooks - looks) / trips : 0;
    state.counters["read_events"] = trips > 0 ? (NetWork.eventsSeen[0] - reads) / trips : 0;
    state.counters["write_events"] = trips > 0 ? (NetWork.eventsSeen[1] - writes) / trips : 0;
}
BENCHMARK(BM_FramedRoundTripVsPlain)->Arg(64)->Arg(64 * 1024)->UseManualTime()->Unit(benchmark::kMicrosecond);


// A 20 MiB sized body from a loopback server that sends faster than the engine stores, taken by
// ProcessMessage in a loop (the pump of a frame loop, without the frames), into memory (file:0)
// or into a file (file:1). The time is the whole download; longest_pass_ms is the longest
// ProcessMessage, passes their number, body_passes those that took body bytes.
void BM_HttpBodyPasses(benchmark::State &state)
{
    const int toFile = (int)state.range(0);
    const int size = 20 << 20;
    std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    response.resize(response.size() + size, 'h');
    EngineLoopback engine;   // the main window the pump and the layer need
    char oldDirectory[MAX_PATH], temp[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, oldDirectory);
    GetTempPathA(MAX_PATH, temp);
    SetCurrentDirectoryA(temp);
    Wnd.Active = 1;
    double longest = 0, passes = 0, bodyPasses = 0;
    for (auto _ : state) {
        BulkHttpServer server;
        server.Response = response;
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/kz_bench_body.bin").c_str(), "", toFile ? nullptr : &memory, nullptr);
        if (slot < 0 || !server.WaitFilled()) { state.SkipWithError("the download did not start"); break; }
        auto start = std::chrono::steady_clock::now();
        int last = 0;
        while (GetHttpTransferResult(slot) == -1) {
            auto t0 = std::chrono::steady_clock::now();
            ProcessMessage();
            double pass = Seconds(t0, std::chrono::steady_clock::now());
            if (pass > longest) longest = pass;
            passes++;
            int received = GetHttpTransferReceived(slot);
            bodyPasses += received != last;
            last = received;
        }
        state.SetIterationTime(Seconds(start, std::chrono::steady_clock::now()));
        bool whole = GetHttpTransferResult(slot) == 0 && GetHttpTransferReceived(slot) == size;
        FreeHttpTransfer(slot);
        TrackedFree(memory);
        DeleteFileA("kz_bench_body.bin");
        if (!whole) { state.SkipWithError("the body did not arrive whole"); break; }
    }
    Wnd.Active = 0;
    SetCurrentDirectoryA(oldDirectory);
    double runs = (double)state.iterations();
    state.counters["longest_pass_ms"] = longest * 1000;
    state.counters["passes"] = runs > 0 ? passes / runs : 0;
    state.counters["body_passes"] = runs > 0 ? bodyPasses / runs : 0;
    state.SetBytesProcessed(state.iterations() * (int64_t)size);
}
BENCHMARK(BM_HttpBodyPasses)->ArgName("file")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 40 MiB body into memory from a loopback server that sends faster than the engine stores,
// taken by ProcessMessage in a loop: framing 0 sized (Content-Length), 1 unsized (ended by the
// close), 2 chunked (1 MiB chunks). crossN_ms is the longest pass that took the received count
// past N MiB (where a block that grows by doubling must grow); longest_pass_ms the longest pass
// of all.
void BM_HttpMemoryBodyCrossings(benchmark::State &state)
{
    const int framing = (int)state.range(0);
    const int size = 40 << 20;
    std::string body((size_t)size, 0);
    for (int i = 0; i < size; i++) body[(size_t)i] = (char)('a' + i % 23);
    std::string response = "HTTP/1.0 200 OK\r\n";
    if (framing == 0) response += "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    else if (framing == 1) response += "Server: bench\r\n\r\n" + body;
    else {
        response += "Transfer-Encoding: chunked\r\n\r\n";
        const int chunk = 1 << 20;
        char line[32];
        for (int at = 0; at < size; at += chunk) {
            snprintf(line, sizeof(line), "%x\r\n", chunk);
            response += line;
            response.append(body, (size_t)at, (size_t)chunk);
            response += "\r\n";
        }
        response += "0\r\n\r\n";
    }
    body.clear();
    EngineLoopback engine;   // the main window the pump and the layer need
    Wnd.Active = 1;
    const int crossings[] = {4, 8, 16, 32};
    double longestAt[4] = {0, 0, 0, 0}, longest = 0;
    for (auto _ : state) {
        BulkHttpServer server;
        server.Response = response;
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/crossings.bin").c_str(), nullptr, &memory, nullptr);
        if (slot < 0 || !server.WaitFilled()) { state.SkipWithError("the download did not start"); break; }
        auto start = std::chrono::steady_clock::now();
        int last = 0;
        while (GetHttpTransferResult(slot) == -1) {
            auto t0 = std::chrono::steady_clock::now();
            ProcessMessage();
            double pass = Seconds(t0, std::chrono::steady_clock::now());
            int received = GetHttpTransferReceived(slot);
            if (pass > longest) longest = pass;
            for (int i = 0; i < 4; i++) {
                int mark = crossings[i] << 20;
                if (last <= mark && received > mark && pass > longestAt[i]) longestAt[i] = pass;
            }
            last = received;
        }
        state.SetIterationTime(Seconds(start, std::chrono::steady_clock::now()));
        bool whole = GetHttpTransferResult(slot) == 0 && GetHttpTransferReceived(slot) == size &&
                     memory && ((char *)memory)[size - 1] == (char)('a' + (size - 1) % 23);
        FreeHttpTransfer(slot);
        TrackedFree(memory);
        if (!whole) { state.SkipWithError("the body did not arrive whole"); break; }
    }
    Wnd.Active = 0;
    for (int i = 0; i < 4; i++) state.counters["cross" + std::to_string(crossings[i]) + "_ms"] = longestAt[i] * 1000;
    state.counters["longest_pass_ms"] = longest * 1000;
    state.SetBytesProcessed(state.iterations() * (int64_t)size);
}
BENCHMARK(BM_HttpMemoryBodyCrossings)->ArgName("framing")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// JoinPostParameters of one parameter v=<value> of size bytes: kind 0 a value one third '/' and
// '%' (each becomes %XX), kind 1 a base64-like text (its '+' and '/' become %XX, and its '=').
void BM_JoinPostParameters(benchmark::State &state)
{
    const size_t size = (size_t)state.range(0);
    const int kind = (int)state.range(1);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string parameter = "v=";
    unsigned x = 12345;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        parameter += kind == 0 ? "a/b%cd"[i % 6] : i + 2 >= size ? '=' : base64[(x >> 16) & 63];
    }
    const char *list[] = {parameter.c_str(), nullptr};
    int length = 0;
    for (auto _ : state) {
        char *joined = nullptr;
        length = JoinPostParameters(list, &joined);
        if (length < 0 || !joined) { state.SkipWithError("the parameters were refused"); break; }
        TrackedFree(joined);
    }
    state.counters["body_bytes"] = length;
    state.SetBytesProcessed(state.iterations() * (int64_t)size);
}
BENCHMARK(BM_JoinPostParameters)->ArgNames({"size", "kind"})
    ->Args({64 << 10, 0})->Args({256 << 10, 0})->Args({3 << 20, 0})
    ->Args({64 << 10, 1})->Args({256 << 10, 1})->Args({3 << 20, 1})
    ->Unit(benchmark::kMillisecond);
}
