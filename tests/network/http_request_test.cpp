// HTTP requests against scripted servers on 127.0.0.1: request texts, bodies into files and
// memory, status failures, hostile responses, the proxy, and the blocking calls.
#include "support/net_fixture.h"
#include "support/http_server.h"
#include "support/bulk_http_server.h"
#include "support/large_body.h"
#include "support/import_counter.h"
#include "core/api_lock.h"
#include "core/memory.h"
#include "core/window_state.h"
#include "network/http.h"
#include "network/network.h"
#include "network/network_api.h"
#include <ctype.h>
#include <mmsystem.h>
#define PSAPI_VERSION 2
#include <psapi.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace {
class HttpTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        GetCurrentDirectoryA(MAX_PATH, OldDirectory);
        SetCurrentDirectoryA(Capture->Directory.c_str());
        ClearHttpTransferTable();
        SetHttpInactivityLimit(0);
    }
    void TearDown() override
    {
        FreeAllHttpTransfers();
        SetHttpInactivityLimit(0);
        SetCurrentDirectoryA(OldDirectory);
        NetTest::TearDown();
    }
    char OldDirectory[MAX_PATH];
};

// Only stops a test whose request never ends; a busy machine may take long.
const DWORD HangLimitMs = 60000;

// Runs the pump and the transfer steps until the request ends (or hangs); its result.
int Finish(int slot)
{
    DWORD start = GetTickCount();
    while (GetHttpTransferResult(slot) == -1 && GetTickCount() - start < HangLimitMs) {
        PumpNetWorkMessages(1);
        AdvanceAllHttpTransfers();
        Sleep(1);
    }
    return GetHttpTransferResult(slot);
}

std::string ReadFileText(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileText(const char *name, const std::string &text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// Files in the current folder other than the log.
int StrayFiles()
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA("*.tmp", &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do n++; while (FindNextFileA(find, &found));
    FindClose(find);
    return n;
}

std::string Body(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)('a' + i % 23);
    return s;
}

std::string Ok(const std::string &body, const char *status = "HTTP/1.0 200 OK")
{
    return std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
}

TEST_F(HttpTest, AGetSavesTheSizedBodyWithoutWaitingForTheClose)
{
    ScriptedServer server;
    std::string body = Body(10000);
    server.Response = "HTTP/1.1 200 OK\r\nServer: test\r\nContent-Length: 10000\r\n\r\n" + body;
    server.CloseAfter = false;
    server.PieceSize = 1500;
    server.Start();
    int slot = BeginHttpDownload(server.Url("/dir/file.bin").c_str(), "", nullptr, nullptr);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(0, Finish(slot));
    EXPECT_EQ(-1, GetHttpTransferError(slot));
    EXPECT_EQ(10000, GetHttpTransferTotal(slot));
    EXPECT_EQ(10000, GetHttpTransferReceived(slot));
    EXPECT_TRUE(ReadFileText("file.bin") == body);
    EXPECT_EQ(0, StrayFiles()) << "the temporary file took the target's name";
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ("GET /dir/file.bin HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port) +
                  "\r\nConnection: close\r\n\r\n",
              server.Requests()[0]);
    EXPECT_EQ(0, FreeHttpTransfer(slot));
    EXPECT_EQ(-1, FreeHttpTransfer(slot));
    EXPECT_EQ(-1, GetHttpTransferResult(slot));
}

TEST_F(HttpTest, AUrlEndingInASlashReplacesIndexHtm)
{
    WriteFileText("index.htm", "old page");
    ScriptedServer server;
    server.Response = Ok("new page");
    server.Start();
    int slot = BeginHttpDownload(server.Url("/").c_str(), "", nullptr, nullptr);
    ASSERT_EQ(0, Finish(slot));
    EXPECT_EQ("new page", ReadFileText("index.htm"));
}

TEST_F(HttpTest, BytesPastContentLengthAreNotTaken)
{
    for (int toMemory = 0; toMemory < 2; toMemory++) {
        SCOPED_TRACE(toMemory);
        ScriptedServer server;
        server.Response = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA-BYTES-THAT-ARE-NOT-BODY";
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/five").c_str(), "", toMemory ? &memory : nullptr, nullptr);
        ASSERT_EQ(0, Finish(slot));
        EXPECT_EQ(5, GetHttpTransferReceived(slot));
        if (toMemory) {
            ASSERT_NE(nullptr, memory);
            EXPECT_EQ("hello", std::string((char *)memory, 5));
            TrackedFree(memory);
        } else {
            EXPECT_EQ("hello", ReadFileText("five"));
        }
    }
}

TEST_F(HttpTest, BodiesWithoutASizeEndWithTheConnection)
{
    std::string body = Body(50000);
    for (int toMemory = 0; toMemory < 2; toMemory++) {
        SCOPED_TRACE(toMemory);
        ScriptedServer server;
        server.Response = "HTTP/1.0 200 OK\r\nServer: test\r\n\r\n" + body;
        server.PieceSize = 7000;
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/unsized").c_str(), "", toMemory ? &memory : nullptr, nullptr);
        ASSERT_EQ(0, Finish(slot)) << "a complete body without a size is a success";
        EXPECT_EQ(50000, GetHttpTransferReceived(slot));
        EXPECT_EQ(50000, GetHttpTransferTotal(slot)) << "its size is known once it ended";
        if (toMemory) {
            ASSERT_NE(nullptr, memory);
            EXPECT_TRUE(std::string((char *)memory, 50000) == body) << "the memory block grew as bytes came";
            TrackedFree(memory);
        } else {
            EXPECT_TRUE(ReadFileText("unsized") == body);
        }
    }
}

TEST_F(HttpTest, StatusFailuresEndTheRequestAndLeaveTheTarget)
{
    struct Case {
        const char *response;
        int detail;
    } cases[] = {
        {"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 1},
        {"HTTP/1.1 405 Not Allowed\r\n\r\n", 0},
        {"HTTP/1.0 501 Unsupported method\r\n\r\n", 0},
    };
    WriteFileText("page", "kept");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response);
        Capture->Restart();
        ScriptedServer server;
        server.Response = c.response;
        server.Start();
        void *memory = (void *)1;
        int fileSlot = BeginHttpDownload(server.Url("/page").c_str(), "", nullptr, nullptr);
        ASSERT_EQ(2, Finish(fileSlot));
        EXPECT_EQ(c.detail, GetHttpTransferError(fileSlot));
        EXPECT_EQ("kept", ReadFileText("page"));
        EXPECT_EQ(0, StrayFiles());
        int status = atoi(c.response + 9);
        EXPECT_TRUE(LogHas(Log(), ("接続に失敗しました (戻り値:" + std::to_string(status) + ")\n").c_str()));

        ScriptedServer again;
        again.Response = c.response;
        again.Start();
        const char *form[] = {"q=1", nullptr};
        int memorySlot = BeginHttpDownload(again.Url("/page").c_str(), nullptr, &memory, form);
        ASSERT_EQ(2, Finish(memorySlot));
        EXPECT_EQ(c.detail, GetHttpTransferError(memorySlot));
        EXPECT_EQ(nullptr, memory);
    }
}

TEST_F(HttpTest, ABodyCutShortFailsAndFreesItsMemory)
{
    ScriptedServer server;
    server.Response = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly-part";
    server.Start();
    int blocks = QueryTrackedBlockCount();
    void *memory = nullptr;
    int slot = BeginHttpDownload(server.Url("/cut").c_str(), nullptr, &memory, nullptr);
    ASSERT_EQ(2, Finish(slot));
    EXPECT_EQ(3, GetHttpTransferError(slot));
    EXPECT_EQ(nullptr, memory);
    FreeHttpTransfer(slot);
    EXPECT_EQ(blocks, QueryTrackedBlockCount()) << "nothing leaked";
}

TEST_F(HttpTest, ContentLengthIsReadStrictly)
{
    struct Case {
        const char *lines;
        int result;
    } cases[] = {
        {"Content-Length: -5\r\n", 2},
        {"Content-Length: \r\n", 2},
        {"Content-Length: 12x\r\n", 2},
        {"Content-Length: 99999999999\r\n", 2},
        {"Content-Length: 3\r\nContent-Length: 4\r\n", 2},
        {"Content-Length: 3\r\nContent-Length: 3\r\n", 0},
        {"content-length: 3\r\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        ScriptedServer server;
        server.Response = std::string("HTTP/1.0 200 OK\r\n") + c.lines + "\r\nabcdef";
        server.Start();
        int blocks = QueryTrackedBlockCount();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/n").c_str(), nullptr, &memory, nullptr);
        ASSERT_EQ(c.result, Finish(slot));
        if (c.result == 0) {
            EXPECT_EQ("abc", std::string((char *)memory, 3));
            TrackedFree(memory);
        } else {
            EXPECT_EQ(nullptr, memory);
            EXPECT_EQ(0, GetHttpTransferError(slot));
        }
        FreeHttpTransfer(slot);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
    }
}

TEST_F(HttpTest, HostileHeaderLinesAreReadByBytesAndOverLongOnesDropped)
{
    struct Case {
        std::string head;
    } cases[] = {
        {"X-Long: " + std::string(1000, 'L') + "\r\n"},
        {std::string("X-Lead: \x81\nX-Lead2: \x81\r\n")},
        {"X-Exact: " + std::string(245, 'E') + "\r\n"},
        // Lead bytes of code page 932 before the colon: header bytes are no text.
        {std::string("X-Lead\x81: v\r\nX-\xE0\x9F: w\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head.size());
        ScriptedServer server;
        server.Response = "HTTP/1.0 200 OK\r\n" + c.head + "Content-Length: 3\r\n\r\nxyz";
        server.PieceSize = 100;
        server.PieceDelay = 5;
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/h").c_str(), nullptr, &memory, nullptr);
        ASSERT_EQ(0, Finish(slot));
        EXPECT_EQ(3, GetHttpTransferTotal(slot));
        EXPECT_EQ("xyz", std::string((char *)memory, 3));
        TrackedFree(memory);
    }
}

// A chunked body is decoded: size lines (with extensions), the line end after each chunk's
// data, trailer fields; a Content-Length beside it does not count. Delivered a few bytes at a
// time, so lines and data arrive in pieces.
TEST_F(HttpTest, ChunkedBodiesAreDecoded)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    std::string big = Body(70000);
    struct Case {
        std::string response, body;
    } cases[] = {
        {head + "\r\n5\r\nhello\r\n1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n7\r\n worl\nd\r\n0\r\n\r\n",
         "helloabcdefghijklmnopqrstuvwxyz worl\nd"},
        {head + "Content-Length: 3\r\n\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n", "0123456789"},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked \r\n\r\n0\r\n\r\n", ""},
        {head + "\r\n11170\r\n" + big + "\r\n0\n\n", big},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response.substr(0, 80));
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            ScriptedServer server;
            server.Response = c.response;
            server.PieceSize = c.body.size() > 1000 ? 5000 : 7;
            server.Start();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/chunks").c_str(), "", toMemory ? &memory : nullptr, nullptr);
            ASSERT_EQ(0, Finish(slot)) << toMemory;
            EXPECT_EQ((int)c.body.size(), GetHttpTransferReceived(slot));
            EXPECT_EQ((int)c.body.size(), GetHttpTransferTotal(slot));
            if (toMemory) {
                ASSERT_NE(nullptr, memory);
                EXPECT_TRUE(std::string((char *)memory, c.body.size()) == c.body);
                TrackedFree(memory);
            } else {
                EXPECT_TRUE(ReadFileText("chunks") == c.body);
            }
            FreeHttpTransfer(slot);
        }
    }
}

// A chunked body that breaks its framing, ends early or uses a coding this client cannot undo
// fails, and the target keeps what it held.
TEST_F(HttpTest, BrokenChunkedBodiesFail)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string response;
        int detail;
    } cases[] = {
        {head + "zz\r\nhello\r\n0\r\n\r\n", 0},
        {head + "\r\n", 0},
        {head + "5\r\nhelloXY\r\n0\r\n\r\n", 0},
        {head + "80000000\r\n", 0},
        {head + "5 x\r\nhello\r\n0\r\n\r\n", 0},
        {head + "5\r\nhel", 3},
        {head + "5\r\nhello\r\n", 3},
        {head + "5\r\nhello\r\n0\r\n", 3},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 0},
    };
    WriteFileText("chunks", "kept");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response);
        ScriptedServer server;
        server.Response = c.response;
        server.Start();
        void *memory = (void *)1;
        int slot = BeginHttpDownload(server.Url("/chunks").c_str(), "", nullptr, nullptr);
        ASSERT_EQ(2, Finish(slot));
        EXPECT_EQ(c.detail, GetHttpTransferError(slot));
        EXPECT_EQ("kept", ReadFileText("chunks"));
        EXPECT_EQ(0, StrayFiles());
        FreeHttpTransfer(slot);
        ScriptedServer again;
        again.Response = c.response;
        again.Start();
        slot = BeginHttpDownload(again.Url("/chunks").c_str(), nullptr, &memory, nullptr);
        ASSERT_EQ(2, Finish(slot));
        EXPECT_EQ(nullptr, memory);
        FreeHttpTransfer(slot);
    }
}

// A response cut inside its status line or a header line fails when the server closes, not at
// the inactivity limit (raised here far beyond the wait).
TEST_F(HttpTest, AResponseCutInsideALineFailsAtTheClose)
{
    SetHttpInactivityLimit(600000);
    const char *responses[] = {"HTTP/1.0 20", "HTTP/1.0 200 OK\r\nContent-Le", "HTTP/1.0 200 OK\r\nX: y\r\n\r"};
    for (const char *response : responses) {
        SCOPED_TRACE(response);
        ScriptedServer server;
        server.Response = response;
        server.Start();
        int slot = BeginHttpDownload(server.Url("/cut").c_str(), "", nullptr, nullptr);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(2, Finish(slot));
        EXPECT_EQ(3, GetHttpTransferError(slot));
        FreeHttpTransfer(slot);
    }
}

// Only an empty line ends a response's header. Any other line without a colon is no header line:
// the request fails as for a bad header value, and neither that line nor the header after it is
// stored as the body. A line that begins with a blank continues the line before it, a size
// included. To memory and to a file, the response whole and a few bytes at a time.
TEST_F(HttpTest, OnlyAnEmptyLineEndsTheHeader)
{
    const std::string body = Body(2005);
    const char *const badLine = "HTTP の応答のヘッダー行が不正です: ";
    const char *const badSize = "HTTP の応答の Content-Length が不正です: ";
    struct Case {
        const char *name;
        std::string head;
        int result;
        const char *log;
        const char *end = "\r\n";   // the empty line that ends the header
    } cases[] = {
        {"a plain header", "Server: Foo\r\nContent-Length: 2005\r\n", 0, nullptr},
        {"an empty line of a lone LF, lines ended by LF", "Server: Foo\nContent-Length: 2005\n", 0, nullptr, "\n"},
        {"an empty line of a lone LF after CR LF lines", "Server: Foo\r\nContent-Length: 2005\r\n", 0, nullptr, "\n"},
        {"an empty line of a lone LF, no size", "Server: Foo\n", 0, nullptr, "\n"},
        {"a line without a colon", "Server Foo\r\nContent-Length: 2005\r\n", 2, badLine},
        {"a line without a colon after the size", "Content-Length: 2005\r\nServer Foo\r\n", 2, badLine},
        {"a line without a colon, lines ended by LF", "Server Foo\nContent-Length: 2005\n", 2, badLine},
        {"a line without a colon, no size", "Server Foo\r\nX-A: a\r\n", 2, badLine},
        {"a folded line", "X-A: a\r\n b\r\nContent-Length: 2005\r\n", 0, nullptr},
        {"a folded line of tabs, LF", "X-A: a\n\t\tb\nContent-Length: 2005\n", 0, nullptr},
        {"a folded line longer than a line", "X-A: a\r\n " + std::string(300, 'b') + "\r\nContent-Length: 2005\r\n", 0, nullptr},
        {"a size on a folded line", "Content-Length:\r\n 2005\r\n", 0, nullptr},
        {"a size folded in two", "Content-Length: 20\r\n 05\r\n", 2, badSize},
        {"a folded line before any header line", " b\r\nContent-Length: 2005\r\n", 2, badLine},
    };
    for (const Case &c : cases) {
        for (size_t piece : {(size_t)0, (size_t)4}) {
            for (int toMemory = 0; toMemory < 2; toMemory++) {
                SCOPED_TRACE(std::string(c.name) + (piece ? ", in pieces" : ", whole") + (toMemory ? ", into memory" : ", into a file"));
                Capture->Restart();
                WriteFileText("page", "kept");
                ScriptedServer server;
                server.Response = "HTTP/1.0 200 OK\r\n" + c.head + c.end + body;
                server.PieceSize = piece;
                server.Start();
                int blocks = QueryTrackedBlockCount();
                void *memory = nullptr;
                int slot = BeginHttpDownload(server.Url("/page").c_str(), "", toMemory ? &memory : nullptr, nullptr);
                ASSERT_GE(slot, 0);
                ASSERT_EQ(c.result, Finish(slot));
                if (c.result == 0) {
                    EXPECT_EQ(2005, GetHttpTransferTotal(slot)) << "a size, or the close ends the body";
                    EXPECT_EQ(2005, GetHttpTransferReceived(slot));
                    std::string got = toMemory ? std::string((char *)memory, 2005) : ReadFileText("page");
                    EXPECT_TRUE(got == body) << "the body begins: " << got.substr(0, 40);
                } else {
                    EXPECT_EQ(0, GetHttpTransferError(slot));
                    EXPECT_EQ(nullptr, memory);
                    EXPECT_EQ("kept", ReadFileText("page")) << "the target stays as it was";
                    EXPECT_TRUE(LogHas(Log(), c.log)) << Log();
                }
                EXPECT_EQ(0, StrayFiles());
                TrackedFree(memory);
                FreeHttpTransfer(slot);
                EXPECT_EQ(blocks, QueryTrackedBlockCount());
            }
        }
    }
}

// A file download whose local name the folder cannot take fails as it starts, before its request
// is sent: the server is asked for nothing and sends nothing, no file is left behind, and the log
// names the file. The name is tried as it will be used: a name Windows refuses, a folder of that
// name, a name in a folder that does not exist. Names that can be saved start as before, whether the file exists (it is replaced) or not
// (a request that then fails leaves no file of that name).
TEST_F(HttpTest, ASaveFileThatCannotBeMadeFailsBeforeAnythingIsFetched)
{
    const std::string body = Body(300000);
    CreateDirectoryA("taken", NULL);
    struct Case {
        const char *path, *name;
    } refused[] = {{"/big/1003?id=7", "1003?id=7"}, {"/big/a*b", "a*b"}, {"/big/taken", "taken"},
                   {"/big/nofolder\\1003", "nofolder\\1003"}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.path);
        Capture->Restart();
        ScriptedServer server;
        server.Response = Ok(body);
        server.Start();
        int blocks = QueryTrackedBlockCount();
        EXPECT_EQ(-1, BeginHttpDownload(server.Url(c.path).c_str(), "", nullptr, nullptr));
        EXPECT_EQ(0, Http.transferCount);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_TRUE(LogHas(Log(), (std::string("ダウンロードしたファイルを保存するファイル ") + c.name + " を開けませんでした\n").c_str())) << Log();
        server.Stop();
        for (const std::string &request : server.Requests()) EXPECT_EQ("", request) << "no request was sent";
        EXPECT_EQ(0, StrayFiles());
    }
    DWORD attributes = GetFileAttributesA("taken");
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << "the folder stays";

    struct Saved {
        const char *name;
        bool exists;
        const char *status;
    } saved[] = {{"fresh.bin", false, "HTTP/1.0 200 OK"}, {"old.bin", true, "HTTP/1.0 200 OK"},
                 {"missing.bin", false, "HTTP/1.0 404 Not Found"}, {"kept.bin", true, "HTTP/1.0 500 Oops"}};
    for (const Saved &c : saved) {
        SCOPED_TRACE(c.name);
        if (c.exists) WriteFileText(c.name, "kept");
        ScriptedServer server;
        server.Response = Ok(body, c.status);
        server.Start();
        int slot = BeginHttpDownload(server.Url((std::string("/big/") + c.name).c_str()).c_str(), "", nullptr, nullptr);
        ASSERT_GE(slot, 0);
        bool ok = strstr(c.status, " 200 ") != nullptr;
        EXPECT_EQ(ok ? 0 : 2, Finish(slot));
        std::string kept = ReadFileText(c.name);
        if (ok) EXPECT_TRUE(kept == body);
        else EXPECT_EQ(c.exists ? "kept" : "<missing>", kept);
        EXPECT_EQ(0, StrayFiles());
        FreeHttpTransfer(slot);
    }
}

// The memory the system has given the process pages for (its working set), in bytes.
static size_t WorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof(counters));
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.WorkingSetSize : 0;
}

// A sized memory body's block is made once, at the announced size, when the body begins; it is
// not filled first, so an announced gigabyte costs no pass the time of writing it: by the
// system's account of the process, the pages of the block that no byte has reached yet were
// never touched (the working set grew by far less than the block). The bytes that came are in
// it, and the block stays where it is while more come.
TEST_F(HttpTest, ASizedMemoryBodyIsMadeOnceAtItsSize)
{
    for (int announced : {1000000000, 300000000, 60000}) {
        SCOPED_TRACE(announced);
        ScriptedServer server;
        server.Response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + Body(30000);
        server.CloseAfter = false;
        server.PieceSize = 1000;
        server.Start();
        int before = QueryTrackedTotalSize();
        size_t touchedBefore = WorkingSet();
        ASSERT_GT(touchedBefore, 0u);
        void *memory = nullptr, *first = nullptr;
        int slot = BeginHttpDownload(server.Url("/big").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(slot, 0);
        int moves = 0;
        ASSERT_TRUE(PumpUntil([&] {
            AdvanceAllHttpTransfers();
            if (memory && !first) first = memory;
            moves += memory != first;
            return GetHttpTransferReceived(slot) >= 30000 || GetHttpTransferResult(slot) != -1;
        }));
        EXPECT_EQ(-1, GetHttpTransferResult(slot));
        EXPECT_EQ(30000, GetHttpTransferReceived(slot));
        EXPECT_EQ(announced, GetHttpTransferTotal(slot));
        ASSERT_NE(nullptr, memory);
        EXPECT_EQ(0, moves) << "the block moved";
        EXPECT_EQ((uint32_t)announced, TrackedHeaderOf(memory)->Size);
        EXPECT_LT(QueryTrackedTotalSize() - before, announced + 64 * 1024) << "one block of the body's size";
        long long touched = (long long)WorkingSet() - (long long)touchedBefore;
        if (announced > 100000000) {
            EXPECT_LT(touched, 64LL << 20) << "the block's pages were written";
        }
        EXPECT_TRUE(std::string((char *)memory, 30000) == Body(30000));
        FreeHttpTransfer(slot);
        TrackedFree(memory);
        server.Stop();
    }
}

TEST_F(HttpTest, ASilentServerTimesOutAndTheWaitingCallsReturn)
{
    SetHttpInactivityLimit(300);
    ScriptedServer server;
    server.Response = "";
    server.CloseAfter = false;
    server.Connections = 3;
    server.Start();
    // Timed on the request's own clock from before it starts, so the limit cannot look short.
    DWORD start = timeGetTime();
    int slot = BeginHttpDownload(server.Url("/silent").c_str(), "", nullptr, nullptr);
    ASSERT_EQ(2, Finish(slot));
    EXPECT_EQ(3, GetHttpTransferError(slot));
    EXPECT_GE(timeGetTime() - start, 300u) << "given up before the limit";
    EXPECT_TRUE(LogHas(Log(), "HTTP の応答が 300 ミリ秒の間ありませんでした")) << "ended by the set limit";
    EXPECT_EQ(0, StrayFiles());
    EXPECT_EQ("<missing>", ReadFileText("silent"));

    // The blocking calls return even when nothing advances the request for them.
    HWND main = WndSettings.MainWindow;
    WndSettings.MainWindow = NULL;
    start = GetTickCount();
    EXPECT_EQ(-1, AwaitHttpTransfer(server.Url("/silent").c_str()));
    void *memory = nullptr;
    EXPECT_EQ(-1, DownloadWithProgressWindow(server.Url("/silent").c_str(), nullptr, &memory, nullptr, nullptr));
    EXPECT_LT(GetTickCount() - start, HangLimitMs) << "a blocking call hung";
    EXPECT_EQ(nullptr, memory);
    WndSettings.MainWindow = main;
}

TEST_F(HttpTest, APostSendsItsEncodedParameters)
{
    ScriptedServer server;
    server.Response = Ok("ok");
    server.Start();
    const char *form[] = {"a=1 2", "b=x/y", nullptr};
    void *memory = nullptr;
    int slot = BeginHttpDownload(server.Url("/form").c_str(), nullptr, &memory, form);
    ASSERT_EQ(0, Finish(slot));
    EXPECT_EQ("ok", std::string((char *)memory, 2));
    TrackedFree(memory);
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ("POST /form HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(server.Port) +
                  "\nContent-Length: 13\n\na=1+2&b=x%2Fy",
              server.Requests()[0]);
}

TEST_F(HttpTest, AHeadRequestLearnsTheSize)
{
    ScriptedServer server;
    server.Response = "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n";
    server.Start();
    int slot = BeginHttpSizeQuery(server.Url("/big.iso").c_str());
    ASSERT_EQ(0, Finish(slot));
    EXPECT_EQ(1234, GetHttpTransferTotal(slot));
    EXPECT_EQ("HEAD /big.iso HTTP/1.0\n\n", server.Requests()[0]);

    ScriptedServer unsized;
    unsized.Response = "HTTP/1.0 200 OK\r\nServer: test\r\n\r\n";
    unsized.Start();
    slot = BeginHttpSizeQuery(unsized.Url("/x").c_str());
    ASSERT_EQ(2, Finish(slot));
    EXPECT_EQ(3, GetHttpTransferError(slot)) << "no size before the server closed";
}

TEST_F(HttpTest, TheBlockingCallsRunOnTheMessagePump)
{
    Wnd.Active = 1;
    ScriptedServer head;
    head.Response = "HTTP/1.0 200 OK\r\nContent-Length: 777\r\n\r\n";
    head.Start();
    EXPECT_EQ(777, AwaitHttpTransfer(head.Url("/a").c_str()));

    ScriptedServer missing;
    missing.Response = "HTTP/1.0 404 Not Found\r\n\r\n";
    missing.Start();
    EXPECT_EQ(-1, AwaitHttpTransfer(missing.Url("/gone").c_str()));

    ScriptedServer get;
    std::string body = Body(3000);
    get.Response = Ok(body);
    get.Start();
    void *memory = nullptr;
    int size = 0;
    ASSERT_EQ(0, DownloadWithProgressWindow(get.Url("/d.bin").c_str(), nullptr, &memory, &size, nullptr));
    EXPECT_EQ(3000, size);
    ASSERT_NE(nullptr, memory);
    EXPECT_TRUE(std::string((char *)memory, 3000) == body);
    TrackedFree(memory);

    ScriptedServer failing;
    failing.Response = "HTTP/1.0 404 Not Found\r\n\r\n";
    failing.Start();
    EXPECT_EQ(-1, DownloadWithProgressWindow(failing.Url("/lost.txt").c_str(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(LogHas(Log(), "ファイル lost.txt のダウンロードでエラーが発生しました"));
    EXPECT_EQ(0, Http.transferCount) << "every request was freed";
    Wnd.Active = 0;
}

TEST_F(HttpTest, RequestsGoThroughTheProxyWithTheFullTarget)
{
    ScriptedServer proxy;
    proxy.Response = Ok("via proxy");
    proxy.Start();
    StoreProxyConfig(1, "127.0.0.1", proxy.Port);
    void *memory = nullptr;
    int slot = BeginHttpDownload("http://origin.invalid:81/p/q.txt", nullptr, &memory, nullptr);
    ASSERT_EQ(0, Finish(slot));
    EXPECT_EQ("via proxy", std::string((char *)memory, 9));
    TrackedFree(memory);
    EXPECT_EQ("GET http://origin.invalid:81/p/q.txt HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(proxy.Port) +
                  "\r\nConnection: close\r\n\r\n",
              proxy.Requests()[0]);
    StoreProxyConfig(0, "", 0);
}

TEST_F(HttpTest, LocalNamesThatLeaveTheFolderAreRefused)
{
    ScriptedServer server;
    server.Response = Ok("x");
    server.Connections = 3;
    server.Start();
    for (const char *path : {"/..", "/a\\..\\b", "/c:x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(-1, BeginHttpDownload(server.Url(path).c_str(), "", nullptr, nullptr));
    }
    EXPECT_EQ(0, Http.transferCount);
    EXPECT_TRUE(LogHas(Log(), "ダウンロードしたファイルを保存するファイル .. を開けませんでした\n"));
    EXPECT_EQ(0, NetWork.table.UsedCount) << "the refused requests' connections were closed";
}

TEST_F(HttpTest, RequestsNeverShareAConnection)
{
    ScriptedServer server;
    server.Response = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    server.CloseAfter = false;
    server.Connections = 3;
    server.Start();
    int program = OpenNetWorkLink(kLoopback, server.Port);
    ASSERT_GE(program, 0);
    void *memory = nullptr;
    int slot = BeginHttpDownload(server.Url("/s").c_str(), nullptr, &memory, nullptr);
    ASSERT_GE(slot, 0);
    int link = Http.transfers[slot]->link;
    EXPECT_NE(program, link) << "the request made its own connection";
    EXPECT_EQ(program, OpenNetWorkLink(kLoopback, server.Port)) << "the program's reuse skips the request's";
    EXPECT_EQ(0, FreeHttpTransfer(slot));
    EXPECT_EQ(-1, TakeLostNetWork());
    TrackedFree(memory);
}

// A request's step reads its own connection without pumping the network's messages each time;
// once the step is over, the program's calls on its own connections pump again. After frames
// that ran the request (still running, or ended in its last step) and looked at the program's
// connection, a framed connection's data length sees a chunk that came after them, and a raw
// connection's accept state sees the peer's close, with no further frame.
TEST_F(HttpTest, AProgramsConnectionsPumpOnAfterARequestsStep)
{
    Wnd.Active = 1;
    for (int ended = 0; ended < 2; ended++) {
        for (int framed = 0; framed < 2; framed++) {
            SCOPED_TRACE(std::string(ended ? "request ended" : "request running") +
                         (framed ? ", framed data" : ", raw close"));
            int port = FreeLoopbackPort();
            SOCKET listener = PeerListen(port);
            SetNetWorkFramedMode(framed);
            int program = OpenNetWorkLink(kLoopback, port);
            SetNetWorkFramedMode(1);
            ASSERT_GE(program, 0);
            SOCKET peer = PeerAccept(listener);
            ScriptedServer server;
            // Running: half the body, then silence.
            server.Response = std::string("HTTP/1.0 200 OK\r\nContent-Length: ") + (ended ? "5" : "10") + "\r\n\r\n12345";
            server.CloseAfter = ended;
            server.Start();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/s").c_str(), nullptr, &memory, nullptr);
            ASSERT_GE(slot, 0);
            // The frames also look at the program's connection, as a game's would.
            DWORD start = GetTickCount();
            while (GetHttpTransferReceived(slot) < 5 && GetTickCount() - start < HangLimitMs) {
                ProcessMessage();
                EXPECT_EQ(framed ? 0 : 1, framed ? GetNetWorkDataLength(program) : GetNetWorkAcceptState(program));
            }
            ASSERT_EQ(ended ? 0 : -1, GetHttpTransferResult(slot));
            ASSERT_EQ(5, GetHttpTransferReceived(slot));

            if (framed) {
                std::string chunk = Chunk("hello");
                ASSERT_TRUE(PeerSendAll(peer, chunk.data(), (int)chunk.size()));
            } else {
                shutdown(peer, SD_SEND);
            }
            start = GetTickCount();
            if (framed) {
                while (GetNetWorkDataLength(program) != 5 && GetTickCount() - start < HangLimitMs) Sleep(1);
                ASSERT_EQ(5, GetNetWorkDataLength(program));
            } else {
                while (GetNetWorkAcceptState(program) != 0 && GetTickCount() - start < HangLimitMs) Sleep(1);
                ASSERT_EQ(0, GetNetWorkAcceptState(program));
            }
            closesocket(peer);
            closesocket(listener);
            ReleaseNetWorkHandle(program);
            FreeHttpTransfer(slot);
            TrackedFree(memory);
        }
    }
    Wnd.Active = 0;
}

TEST_F(HttpTest, AFileDownloadFreedWhileRunningLeavesTheTargetAlone)
{
    WriteFileText("slow.bin", "previous");
    ScriptedServer server;
    server.Response = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Body(1000);
    server.CloseAfter = false;
    server.Start();
    int slot = BeginHttpDownload(server.Url("/slow.bin").c_str(), "", nullptr, nullptr);
    ASSERT_GE(slot, 0);
    PumpUntil([&] { AdvanceAllHttpTransfers(); return GetHttpTransferReceived(slot) == 1000; });
    EXPECT_EQ(0, FreeHttpTransfer(slot));
    EXPECT_EQ("previous", ReadFileText("slow.bin"));
    EXPECT_EQ(0, StrayFiles());
}

TEST_F(HttpTest, AHundredRunningRequestsAreTheLimit)
{
    ScriptedServer server;
    server.Response = "";
    server.CloseAfter = false;
    server.Connections = HTTP_TRANSFER_SLOTS;
    server.Start();
    std::vector<void *> memory(HTTP_TRANSFER_SLOTS + 1, nullptr);
    for (int i = 0; i < HTTP_TRANSFER_SLOTS; i++) ASSERT_EQ(i, BeginHttpDownload(server.Url("/w").c_str(), nullptr, &memory[i], nullptr));
    EXPECT_EQ(-1, BeginHttpDownload(server.Url("/w").c_str(), nullptr, &memory[HTTP_TRANSFER_SLOTS], nullptr));
    EXPECT_TRUE(LogHas(Log(), "同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした\n"));
    EXPECT_EQ(0, FreeHttpTransfer(42));
    EXPECT_EQ(42, BeginHttpDownload(server.Url("/w").c_str(), nullptr, &memory[42], nullptr)) << "the freed slot";
    EXPECT_EQ(0, FreeAllHttpTransfers());
    EXPECT_EQ(0, Http.transferCount);
    EXPECT_EQ(0, NetWork.table.UsedCount) << "every request's connection was closed";
}

// A body that comes without a size ends with the server's close, as HTTP/1.0 servers end it, and
// is complete into memory and into a file: whether a pass begins with the connection already
// closed (the body taken in earlier passes), or the body and the close both come before the pass
// that reads them.
TEST_F(HttpTest, AnUnsizedBodyIsCompleteAtTheClose)
{
    const std::string head = "HTTP/1.0 200 OK\r\nServer: test\r\n\r\n";
    const std::string body = Body(5000);
    for (int closeBetweenPasses = 0; closeBetweenPasses < 2; closeBetweenPasses++) {
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            SCOPED_TRACE(std::string(closeBetweenPasses ? "close between passes" : "close within a pass") +
                         (toMemory ? ", memory" : ", file"));
            ScriptedServer server;
            server.Response = head + body;
            HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
            server.Closed = CreateEventA(NULL, TRUE, FALSE, NULL);
            if (closeBetweenPasses) {
                server.CloseGate = gate;
            } else {
                server.Gate = gate;
                server.GateAt = head.size();
            }
            server.Start();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/open").c_str(), "", toMemory ? &memory : nullptr, nullptr);
            ASSERT_GE(slot, 0);
            HttpTransferRecord *record = Http.transfers[slot];
            int link = record->link;
            if (closeBetweenPasses) {
                ASSERT_TRUE(PumpUntil([&] { AdvanceAllHttpTransfers(); return GetHttpTransferReceived(slot) == 5000; }));
                SetEvent(gate);
                ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.Closed, 60000));
                // The close is taken by the socket pump alone, before the next pass.
                NetWorkRecord *connection = NetWork.records[link & 0xFFFF];
                ASSERT_TRUE(PumpUntil([&] { return connection->connected == 0; }));
            } else {
                ASSERT_TRUE(PumpUntil([&] { AdvanceAllHttpTransfers(); return record->step == 3; }));
                EXPECT_EQ(0, GetHttpTransferReceived(slot));
                SetEvent(gate);
                ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.Closed, 60000));
                char peeked[6000];
                ASSERT_TRUE(PumpUntil([&] { return NetWorkRecvToPeek(link, peeked, sizeof(peeked)) == 5000; }));
            }
            EXPECT_EQ(-1, GetHttpTransferResult(slot));
            ASSERT_EQ(0, Finish(slot)) << "the close ends the body";
            EXPECT_EQ(-1, GetHttpTransferError(slot));
            EXPECT_EQ(5000, GetHttpTransferReceived(slot));
            EXPECT_EQ(5000, GetHttpTransferTotal(slot)) << "the size is known once the body ended";
            if (toMemory) {
                ASSERT_NE(nullptr, memory);
                EXPECT_TRUE(std::string((char *)memory, 5000) == body);
                TrackedFree(memory);
            } else {
                EXPECT_TRUE(ReadFileText("open") == body);
            }
            FreeHttpTransfer(slot);
            CloseHandle(gate);
            CloseHandle(server.Closed);
            server.Closed = NULL;
        }
    }
}

// The download window's call takes a body without a size whole and gives its size.
TEST_F(HttpTest, TheDownloadWindowTakesAnUnsizedBodyWithItsSize)
{
    std::string body = Body(3000);
    for (int toMemory = 0; toMemory < 2; toMemory++) {
        SCOPED_TRACE(toMemory);
        ScriptedServer server;
        server.Response = "HTTP/1.0 200 OK\r\n\r\n" + body;
        server.PieceSize = 1000;
        server.Start();
        void *memory = nullptr;
        int size = -5;
        ASSERT_EQ(0, DownloadWithProgressWindow(server.Url("/w.bin").c_str(), toMemory ? nullptr : "",
                                                toMemory ? &memory : nullptr, &size, nullptr));
        EXPECT_EQ(3000, size);
        if (toMemory) {
            ASSERT_NE(nullptr, memory);
            EXPECT_TRUE(std::string((char *)memory, 3000) == body);
            TrackedFree(memory);
        } else {
            EXPECT_TRUE(ReadFileText("w.bin") == body);
        }
    }
    EXPECT_EQ(0, Http.transferCount);
}

// The query of a URL goes out as written: '?', '=' and '&' separate it and stay, a space
// becomes '+'.
TEST_F(HttpTest, AQueryInTheUrlIsSentAsWritten)
{
    ScriptedServer server;
    server.Response = Ok("found");
    server.Start();
    void *memory = nullptr;
    int slot = BeginHttpDownload(server.Url("/find?q=a b&n=1").c_str(), nullptr, &memory, nullptr);
    ASSERT_EQ(0, Finish(slot));
    TrackedFree(memory);
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ("GET /find?q=a+b&n=1 HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port) +
                  "\r\nConnection: close\r\n\r\n",
              server.Requests()[0]);
}

// Two requests to one server at once: each gets a connection and an answer of its own.
TEST_F(HttpTest, TwoRequestsToOneServerAtOnceEachGetTheirAnswer)
{
    ScriptedServer server;
    std::string body = Body(2000);
    server.Response = Ok(body);
    server.Connections = 2;
    server.Start();
    void *first = nullptr, *second = nullptr;
    int a = BeginHttpDownload(server.Url("/a").c_str(), nullptr, &first, nullptr);
    int b = BeginHttpDownload(server.Url("/b").c_str(), nullptr, &second, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(Http.transfers[a]->link, Http.transfers[b]->link);
    ASSERT_EQ(0, Finish(a));
    ASSERT_EQ(0, Finish(b));
    for (void *memory : {first, second}) {
        ASSERT_NE(nullptr, memory);
        EXPECT_TRUE(std::string((char *)memory, 2000) == body);
        TrackedFree(memory);
    }
    EXPECT_EQ(2u, server.Requests().size());
}

// A POST body far larger than the socket's buffers leaves whole: the request text is sent to its
// end, whatever each send takes.
TEST_F(HttpTest, APostBodyLargerThanTheSocketBuffersArrivesWhole)
{
    ScriptedServer server;
    server.Response = Ok("ok");
    server.Start();
    // A busy machine may hold the server's reads back for long: only a hang ends the request.
    SetHttpInactivityLimit(600000);
    // Several times what one send takes (about 4 MB here).
    std::string parameter = "big=" + std::string(12 * 1024 * 1024, 'v');
    const char *form[] = {parameter.c_str(), nullptr};
    void *memory = nullptr;
    int slot = BeginHttpDownload(server.Url("/upload").c_str(), nullptr, &memory, form);
    ASSERT_EQ(0, Finish(slot));
    TrackedFree(memory);
    ASSERT_EQ(1u, server.Requests().size());
    std::string request = server.Requests()[0];
    std::string head = "POST /upload HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(server.Port) +
                       "\nContent-Length: " + std::to_string(parameter.size()) + "\n\n";
    EXPECT_EQ(head.size() + parameter.size(), request.size());
    EXPECT_TRUE(request == head + parameter);
}

// A chunk's announced size reserves nothing: into memory the block grows with the bytes that
// come, as for a sized body, however large the size line says the chunk is. The chunk's data comes
// after the size line was taken; a reservation made then would also have to be zero-filled (for
// 2 GiB longer than the inactivity limit on a busy machine, and the request failed for want of
// progress while the server was connected).
TEST_F(HttpTest, AnAnnouncedChunkSizeReservesNoMemory)
{
    const char *sizes[] = {"10000000", "4000000", "7FFFFF00", "7fffff00;x=y"};
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string data = Body(1000);
    for (const char *size : sizes) {
        SCOPED_TRACE(size);
        ScriptedServer server;
        std::string sizeLine = std::string(size) + "\r\n";
        server.Response = head + sizeLine + data;
        server.CloseAfter = false;
        HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
        server.Gate = gate;
        server.GateAt = head.size() + sizeLine.size();
        server.Start();
        int before = QueryTrackedTotalSize();
        int peak = before, low = before;
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/c").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(slot, 0);
        HttpTransferRecord *record = Http.transfers[slot];
        auto step = [&] {
            AdvanceAllHttpTransfers();
            peak = std::max(peak, QueryTrackedTotalSize());
            low = std::min(low, QueryTrackedTotalSize());
        };
        PumpUntil([&] { step(); return record->chunkStep == HttpChunkData || GetHttpTransferResult(slot) != -1; });
        SetEvent(gate);
        PumpUntil([&] { step(); return GetHttpTransferReceived(slot) == 1000 || GetHttpTransferResult(slot) != -1; });
        EXPECT_EQ(-1, GetHttpTransferResult(slot)) << "the rest of the chunk may still come";
        EXPECT_EQ(-1, GetHttpTransferError(slot));
        EXPECT_EQ(1000, GetHttpTransferReceived(slot));
        EXPECT_LT(peak - before, 512 * 1024) << "bytes reserved beyond what came";
        EXPECT_GE(low, before - 64 * 1024) << "the total wrapped: a block of nearly 2 GiB";
        ASSERT_NE(nullptr, memory);
        EXPECT_LT(TrackedHeaderOf(memory)->Size, 512u * 1024) << "the body's block";
        EXPECT_TRUE(std::string((char *)memory, 1000) == data);
        FreeHttpTransfer(slot);
        TrackedFree(memory);
        server.Stop();
        CloseHandle(gate);
    }
}

// A status line longer than the 255 bytes a line holds is the status line all the same: its status
// decides, and the header line after it is never taken for it. To memory and to a file, whole and
// in small pieces.
TEST_F(HttpTest, AnOverLongStatusLineKeepsItsStatus)
{
    const std::string reason(400, 'R');
    struct Case {
        std::string response;
        int result, detail;
    } cases[] = {
        {"HTTP/1.0 500 " + reason + "\r\nX 200\r\nContent-Length: 5\r\n\r\nhello", 2, 0},
        {"HTTP/1.0 404 " + reason + "\r\nX 200\r\nContent-Length: 5\r\n\r\nhello", 2, 1},
        {"HTTP/1.0 " + reason + "\r\nHTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 2, 0},
        {"HTTP/1.0 200 " + reason + "\r\nX-A: 1\r\nContent-Length: 5\r\n\r\nhello", 0, -1},
    };
    WriteFileText("status", "kept");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response.substr(0, 20));
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            for (size_t piece : {(size_t)0, (size_t)100}) {
                SCOPED_TRACE(toMemory * 1000 + piece);
                ScriptedServer server;
                server.Response = c.response;
                server.PieceSize = piece;
                server.Start();
                void *memory = (void *)1;
                int slot = BeginHttpDownload(server.Url("/status").c_str(), "", toMemory ? &memory : nullptr, nullptr);
                ASSERT_GE(slot, 0);
                ASSERT_EQ(c.result, Finish(slot));
                EXPECT_EQ(c.detail, GetHttpTransferError(slot));
                if (c.result == 0) {
                    EXPECT_EQ(5, GetHttpTransferReceived(slot));
                    if (toMemory) {
                        ASSERT_NE(nullptr, memory);
                        EXPECT_EQ("hello", std::string((char *)memory, 5));
                        TrackedFree(memory);
                    } else {
                        EXPECT_EQ("hello", ReadFileText("status"));
                        WriteFileText("status", "kept");
                    }
                } else {
                    EXPECT_EQ(0, GetHttpTransferReceived(slot));
                    if (toMemory) EXPECT_EQ(nullptr, memory);
                    else EXPECT_EQ("kept", ReadFileText("status"));
                }
                EXPECT_EQ(0, StrayFiles());
                FreeHttpTransfer(slot);
            }
        }
    }
}

// Trailer fields longer than a line holds are dropped like other long header lines: the body
// before them is complete. A size line that long still breaks the framing.
TEST_F(HttpTest, OverLongChunkTrailersAreDropped)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
    struct Case {
        std::string rest;
        int result;
    } cases[] = {
        {"X-Long: " + std::string(400, 'T') + "\r\n\r\n", 0},
        {"X-A: 1\r\nX-Long: " + std::string(1000, 'T') + "\r\nX-B: 2\r\n\r\n", 0},
        {"X-Fit: " + std::string(247, 'T') + "\r\n\r\n", 0},    // 255 bytes before the LF
        {"X-Over: " + std::string(247, 'T') + "\r\n\r\n", 0},   // 256
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rest.size());
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            ScriptedServer server;
            server.Response = head + c.rest;
            server.PieceSize = 90;
            server.CloseAfter = false;   // only the empty line ends the body
            server.Start();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/trail").c_str(), "", toMemory ? &memory : nullptr, nullptr);
            ASSERT_GE(slot, 0);
            ASSERT_EQ(c.result, Finish(slot)) << toMemory;
            EXPECT_EQ(5, GetHttpTransferTotal(slot));
            if (toMemory) {
                ASSERT_NE(nullptr, memory);
                EXPECT_EQ("hello", std::string((char *)memory, 5));
                TrackedFree(memory);
            } else {
                EXPECT_EQ("hello", ReadFileText("trail"));
            }
            FreeHttpTransfer(slot);
            server.Stop();
        }
    }
    ScriptedServer server;
    server.Response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(300, 'e') + "\r\nhello\r\n0\r\n\r\n";
    server.Start();
    int slot = BeginHttpDownload(server.Url("/trail").c_str(), "", nullptr, nullptr);
    ASSERT_EQ(2, Finish(slot));
    EXPECT_EQ(0, GetHttpTransferError(slot));
}

namespace {
// Stands in for the engine's pump thread: passes of the HTTP steps under the engine lock, every
// millisecond, until stopped; counts them.
struct PumpThread {
    std::atomic<bool> Stop{false};
    std::atomic<int> Passes{0};
    std::thread Thread;
    void Start()
    {
        Thread = std::thread([this] {
            while (!Stop) {
                EnterApiLock();
                AdvanceAllHttpTransfers();
                LeaveApiLock();
                Passes++;
                Sleep(1);
            }
        });
    }
    void Join()
    {
        Stop = true;
        if (Thread.joinable()) Thread.join();
    }
    ~PumpThread() { Join(); }
};
}

// A POST whose server does not read (or reads a little and stops) holds neither the starting call
// nor any step: the request is pending while the peer reads nothing, the pump's steps return, and
// another thread's calls complete; once the server reads, the body arrives whole. A server that
// closes instead fails the request.
TEST_F(HttpTest, APostToAServerThatDoesNotReadHoldsNoCall)
{
    SetHttpInactivityLimit(600000);   // only a hang ends the request
    std::string parameter = "big=" + std::string(8 * 1024 * 1024, 'v');
    const char *form[] = {parameter.c_str(), nullptr};
    struct Case {
        size_t readFirst;
        bool drop;
    } cases[] = {{0, false}, {100000, false}, {0, true}};
    for (const Case &c : cases) {
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            SCOPED_TRACE(std::to_string(c.readFirst) + (c.drop ? " drop" : "") + (toMemory ? " memory" : " file"));
            ScriptedServer server;
            server.Response = Ok("ok");
            HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
            server.ReadGate = gate;
            server.ReadFirst = c.readFirst;
            server.DropAtGate = c.drop;
            server.Closed = CreateEventA(NULL, TRUE, FALSE, NULL);
            server.Start();
            int blocks = QueryTrackedBlockCount();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/up.txt").c_str(), "", toMemory ? &memory : nullptr, form);
            ASSERT_GE(slot, 0);
            EXPECT_FALSE(server.ReadGateExpired) << "the start waited for the server to read";
            EXPECT_EQ(-1, GetHttpTransferResult(slot));
            // The first bytes the server takes arrive while it reads them.
            ASSERT_TRUE(PumpUntil([&] { AdvanceAllHttpTransfers(); return server.BytesRead >= c.readFirst; }));

            PumpThread pump;
            pump.Start();
            for (int i = 0; i < 20; i++) {
                int passes = pump.Passes;
                ASSERT_TRUE(PumpUntil([&] { return pump.Passes >= passes + 2; })) << "a step held the lock";
                QueryTrackedBlockCount();
                ASSERT_FALSE(server.ReadGateExpired) << "a call waited for the server to read";
            }
            EXPECT_EQ(c.readFirst, server.BytesRead.load()) << "the server read while held";
            EXPECT_EQ(-1, GetHttpTransferResult(slot)) << "the request is still pending";
            pump.Join();

            SetEvent(gate);
            if (c.drop) {
                ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.Closed, 60000));
                ASSERT_EQ(2, Finish(slot));
                EXPECT_EQ(3, GetHttpTransferError(slot));
                EXPECT_EQ(nullptr, memory);
                EXPECT_EQ("<missing>", ReadFileText("up.txt"));
            } else {
                ASSERT_EQ(0, Finish(slot));
                if (toMemory) {
                    ASSERT_NE(nullptr, memory);
                    EXPECT_EQ("ok", std::string((char *)memory, 2));
                    TrackedFree(memory);
                } else {
                    EXPECT_EQ("ok", ReadFileText("up.txt"));
                    DeleteFileA("up.txt");
                }
                ASSERT_EQ(1u, server.Requests().size());
                std::string head = "POST /up.txt HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(server.Port) +
                                   "\nContent-Length: " + std::to_string(parameter.size()) + "\n\n";
                EXPECT_TRUE(server.Requests()[0] == head + parameter) << "the request arrived whole";
            }
            EXPECT_EQ(0, FreeHttpTransfer(slot));
            EXPECT_EQ(blocks, QueryTrackedBlockCount()) << "the body and the record were freed";
            EXPECT_EQ(0, StrayFiles());
            server.Stop();
            CloseHandle(gate);
            CloseHandle(server.Closed);
            server.Closed = NULL;
        }
    }
}

namespace {
// A peer of the test's own on 127.0.0.1: accepts one connection and runs its script on it
// (blocking WinSock, 60 s limits that only stop a hang); the socket is closed after the script
// unless the script closed it itself (it then sets the socket to INVALID_SOCKET).
struct ScriptPeer {
    int Port = 0;
    SOCKET Listener = INVALID_SOCKET;
    std::thread Thread;
    void Start(std::function<void(SOCKET &)> script)
    {
        Port = FreeLoopbackPort();
        Listener = PeerListen(Port);
        Thread = std::thread([this, script] {
            SOCKET s = PeerAccept(Listener);
            if (s == INVALID_SOCKET) return;
            script(s);
            if (s != INVALID_SOCKET) closesocket(s);
        });
    }
    void Join()
    {
        if (Thread.joinable()) Thread.join();
        if (Listener != INVALID_SOCKET) closesocket(Listener);
        Listener = INVALID_SOCKET;
    }
    ~ScriptPeer() { Join(); }
    std::string Url(const char *path) const { return "http://127.0.0.1:" + std::to_string(Port) + path; }
};

// Reads until the request head has ended (an empty line); the bytes read.
std::string ReadRequestHead(SOCKET s)
{
    std::string got;
    char c;
    while (got.find("\n\n") == std::string::npos && got.find("\r\n\r\n") == std::string::npos) {
        if (recv(s, &c, 1, 0) != 1) break;
        got += c;
    }
    return got;
}

// Closes with a reset: the unread bytes and SO_LINGER 0 make the peer's close an RST.
void ResetClose(SOCKET &s)
{
    linger l = {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, (const char *)&l, sizeof(l));
    closesocket(s);
    s = INVALID_SOCKET;
}
}

// A server may answer a POST before it has read the body (refusing a body it will not take) and
// then read no more, close its sending side, or close (a reset, as the body lies unread): its
// answer decides, to memory and
// to a file. The body is far larger than the socket buffers, so it cannot have left whole.
TEST_F(HttpTest, AnAnswerThatComesBeforeThePostBodyWasReadDecides)
{
    SetHttpInactivityLimit(600000);   // only a hang ends the request
    std::string parameter = "big=" + std::string(8 * 1024 * 1024, 'v');
    const char *form[] = {parameter.c_str(), nullptr};
    struct Case {
        const char *answer;
        int result, detail;
    } cases[] = {
        {"HTTP/1.0 413 Too Large\r\n\r\n", 2, 0},
        {"HTTP/1.0 404 Not Found\r\n\r\n", 2, 1},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, -1},
    };
    const char *closings[] = {"open", "half-closed", "closed"};
    WriteFileText("early.txt", "kept");
    for (const Case &c : cases) {
        for (int closing = 0; closing < 3; closing++) {
            for (int toMemory = 0; toMemory < 2; toMemory++) {
                SCOPED_TRACE(std::string(c.answer, 12) + " " + closings[closing] + (toMemory ? " memory" : " file"));
                HANDLE release = CreateEventA(NULL, TRUE, FALSE, NULL);
                ScriptPeer peer;
                peer.Start([&](SOCKET &s) {
                    ReadRequestHead(s);
                    PeerSendAll(s, c.answer, (int)strlen(c.answer));
                    if (closing == 1) shutdown(s, SD_SEND);
                    if (closing == 2) {
                        closesocket(s);   // with the body unread: a reset
                        s = INVALID_SOCKET;
                        return;
                    }
                    WaitForSingleObject(release, 60000);
                });
                int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
                void *memory = (void *)1;
                int slot = BeginHttpDownload(peer.Url("/early.txt").c_str(), "", toMemory ? &memory : nullptr, form);
                ASSERT_GE(slot, 0);
                int result = Finish(slot);
                SetEvent(release);
                ASSERT_EQ(c.result, result);
                EXPECT_EQ(c.detail, GetHttpTransferError(slot));
                if (c.result == 0) {
                    EXPECT_EQ(2, GetHttpTransferTotal(slot));
                    if (toMemory) {
                        ASSERT_NE(nullptr, memory);
                        EXPECT_EQ("ok", std::string((char *)memory, 2));
                        TrackedFree(memory);
                    } else {
                        EXPECT_EQ("ok", ReadFileText("early.txt"));
                        WriteFileText("early.txt", "kept");
                    }
                } else if (toMemory) {
                    EXPECT_EQ(nullptr, memory);
                } else {
                    EXPECT_EQ("kept", ReadFileText("early.txt"));
                }
                EXPECT_EQ(0, StrayFiles());
                FreeHttpTransfer(slot);
                EXPECT_EQ(blocks, QueryTrackedBlockCount()) << "the body and the record were freed";
                EXPECT_EQ(bytes, QueryTrackedTotalSize());
                peer.Join();
                CloseHandle(release);
            }
        }
    }
}

// A POST whose peer reads part of it and then resets the connection fails as ended early (not at
// the inactivity limit, raised here far beyond the wait), whether the body had all left by then
// or not, and frees what it held.
TEST_F(HttpTest, APostWhosePeerReadsPartAndResetsFails)
{
    SetHttpInactivityLimit(600000);
    for (size_t size : {(size_t)60000, (size_t)8 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        std::string parameter = "big=" + std::string(size, 'v');
        const char *form[] = {parameter.c_str(), nullptr};
        ScriptPeer peer;
        peer.Start([&](SOCKET &s) {
            std::string head = ReadRequestHead(s);
            std::vector<char> half(size / 2);
            PeerRecvAll(s, half.data(), (int)half.size());
            ResetClose(s);
        });
        int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
        void *memory = nullptr;
        int slot = BeginHttpDownload(peer.Url("/half").c_str(), nullptr, &memory, form);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(2, Finish(slot));
        EXPECT_EQ(3, GetHttpTransferError(slot));
        EXPECT_EQ(nullptr, memory);
        FreeHttpTransfer(slot);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_EQ(bytes, QueryTrackedTotalSize());
        peer.Join();
    }
}

// A chunked body cut inside a chunk, by a close or by a reset, fails as ended early: the memory
// target is freed, the file keeps what it held, and no size is claimed for the part received.
TEST_F(HttpTest, AChunkedBodyCutInsideAChunkFailsAndKeepsNothing)
{
    SetHttpInactivityLimit(600000);
    WriteFileText("cut", "kept");
    for (int reset = 0; reset < 2; reset++) {
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            SCOPED_TRACE(reset * 10 + toMemory);
            ScriptPeer peer;
            peer.Start([&](SOCKET &s) {
                ReadRequestHead(s);
                std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1000\r\n" + Body(3000);
                PeerSendAll(s, r.data(), (int)r.size());
                Sleep(200);
                if (reset) ResetClose(s);
            });
            int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
            void *memory = (void *)1;
            int slot = BeginHttpDownload(peer.Url("/cut").c_str(), "", toMemory ? &memory : nullptr, nullptr);
            ASSERT_GE(slot, 0);
            EXPECT_EQ(2, Finish(slot));
            EXPECT_EQ(3, GetHttpTransferError(slot));
            EXPECT_EQ(-1, GetHttpTransferTotal(slot));
            if (toMemory) {
                EXPECT_EQ(nullptr, memory);
            }
            EXPECT_EQ("kept", ReadFileText("cut"));
            EXPECT_EQ(0, StrayFiles());
            FreeHttpTransfer(slot);
            EXPECT_EQ(blocks, QueryTrackedBlockCount());
            EXPECT_EQ(bytes, QueryTrackedTotalSize());
            peer.Join();
        }
    }
}

// Status lines around the 255 bytes a line holds, their last bytes sent one at a time: the status
// decides, and what follows the line (here a header line that would pass for a status line) is
// read as the header it is.
TEST_F(HttpTest, StatusLinesAroundTheLineLimitKeepTheirStatus)
{
    for (int status : {200, 404, 500}) {
        for (int length : {253, 254, 255, 256, 257}) {
            for (int cr = 0; cr < 2; cr++) {
                SCOPED_TRACE(std::to_string(status) + " " + std::to_string(length) + (cr ? " CR" : ""));
                std::string line = "HTTP/1.0 " + std::to_string(status) + " ";
                line += std::string(length - line.size() - cr, 'R');
                if (cr) line += "\r";
                ASSERT_EQ((size_t)length, line.size());
                std::string rest = "\nX-Status: HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
                ScriptPeer peer;
                peer.Start([&](SOCKET &s) {
                    ReadRequestHead(s);
                    PeerSendAll(s, line.data(), 250);
                    for (size_t i = 250; i < line.size(); i++) {
                        Sleep(5);
                        PeerSendAll(s, line.data() + i, 1);
                    }
                    Sleep(5);
                    PeerSendAll(s, rest.data(), (int)rest.size());
                });
                int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
                void *memory = (void *)1;
                int slot = BeginHttpDownload(peer.Url("/s").c_str(), nullptr, &memory, nullptr);
                ASSERT_GE(slot, 0);
                int result = Finish(slot);
                EXPECT_EQ(status == 200 ? 0 : 2, result);
                EXPECT_EQ(status == 200 ? -1 : status == 404 ? 1 : 0, GetHttpTransferError(slot));
                if (result == 0) {
                    ASSERT_NE(nullptr, memory);
                    EXPECT_EQ("hello", std::string((char *)memory, 5));
                    EXPECT_EQ(5, GetHttpTransferTotal(slot));
                    TrackedFree(memory);
                }
                FreeHttpTransfer(slot);
                EXPECT_EQ(blocks, QueryTrackedBlockCount());
                EXPECT_EQ(bytes, QueryTrackedTotalSize());
                peer.Join();
            }
        }
    }
}

// A POST freed (alone, or with all requests) while its body is still being sent frees its body,
// record and connection, and the next request in the same slot sends its own request whole.
TEST_F(HttpTest, APostFreedWhileItsBodyIsSentFreesAllAndItsSlotServesAgain)
{
    SetHttpInactivityLimit(600000);
    std::string parameter = "big=" + std::string(8 * 1024 * 1024, 'v');
    const char *form[] = {parameter.c_str(), nullptr};
    for (int all = 0; all < 2; all++) {
        SCOPED_TRACE(all);
        HANDLE release = CreateEventA(NULL, TRUE, FALSE, NULL);
        ScriptPeer slow;
        slow.Start([&](SOCKET &s) {
            ReadRequestHead(s);
            WaitForSingleObject(release, 60000);
        });
        int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
        void *memory = nullptr;
        int slot = BeginHttpDownload(slow.Url("/slow").c_str(), nullptr, &memory, form);
        ASSERT_GE(slot, 0);
        for (int i = 0; i < 5; i++) {
            PumpNetWorkMessages(1);
            AdvanceAllHttpTransfers();
        }
        EXPECT_EQ(-1, GetHttpTransferResult(slot));
        EXPECT_EQ(0, Http.transfers[slot]->step);
        if (all) FreeAllHttpTransfers();
        else EXPECT_EQ(0, FreeHttpTransfer(slot));
        EXPECT_EQ(0, Http.transferCount);
        if (memory) TrackedFree(memory);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_EQ(bytes, QueryTrackedTotalSize());
        SetEvent(release);
        slow.Join();
        CloseHandle(release);

        ScriptedServer server;
        server.Response = Ok("again");
        server.Start();
        const char *small[] = {"a=1", nullptr};
        memory = nullptr;
        int next = BeginHttpDownload(server.Url("/next").c_str(), nullptr, &memory, small);
        EXPECT_EQ(slot, next);
        ASSERT_EQ(0, Finish(next));
        ASSERT_NE(nullptr, memory);
        EXPECT_EQ("again", std::string((char *)memory, 5));
        TrackedFree(memory);
        ASSERT_EQ(1u, server.Requests().size());
        EXPECT_EQ("POST /next HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(server.Port) +
                      "\nContent-Length: 3\n\na=1",
                  server.Requests()[0]);
        FreeHttpTransfer(next);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_EQ(bytes, QueryTrackedTotalSize());
    }
}

// Chunk size lines: leading zeros (more than a line holds after the first few), blanks and
// extensions are read; a sign, a prefix, a leading blank or a size past 2^31 - 1 breaks the
// framing; a size line cut by the close ends early. Sent three bytes at a time.
TEST_F(HttpTest, ChunkSizeLinesAreReadStrictly)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string chunks;
        int result, detail;
    } cases[] = {
        {"0005\r\nhello\r\n0\r\n\r\n", 0, -1},
        {std::string(200, '0') + "5\r\nhello\r\n000\r\n\r\n", 0, -1},
        {"5 ; a=b\r\nhello\r\n0;last\r\n\r\n", 0, -1},
        {"5\nhello\n0\n\n", 0, -1},
        {"-5\r\nhello\r\n0\r\n\r\n", 2, 0},
        {"+5\r\nhello\r\n0\r\n\r\n", 2, 0},
        {"0x5\r\nhello\r\n0\r\n\r\n", 2, 0},
        {"FFFFFFFFFF\r\nhello\r\n0\r\n\r\n", 2, 0},
        {"100000000\r\nhello\r\n0\r\n\r\n", 2, 0},
        {" 5\r\nhello\r\n0\r\n\r\n", 2, 0},
        {"5", 2, 3},
        {"5\r", 2, 3},
        {"5\r\nhello", 2, 3},
        // The sizes may add up to 2^31 - 1 bytes, what a body's count holds, and no more.
        {"5\r\nhello\r\n7FFFFFFA\r\n", 2, 3},
        {"5\r\nhello\r\n7FFFFFFB\r\n", 2, 0},
        {"5\r\nhello\r\n7FFFFFFF\r\n", 2, 0},
    };
    for (const Case &c : cases) {
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            SCOPED_TRACE(c.chunks.substr(0, 20) + (toMemory ? " memory" : " file"));
            ScriptedServer server;
            server.Response = head + c.chunks;
            server.PieceSize = 3;
            server.Start();
            int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
            void *memory = (void *)1;
            int slot = BeginHttpDownload(server.Url("/cs").c_str(), "", toMemory ? &memory : nullptr, nullptr);
            ASSERT_GE(slot, 0);
            ASSERT_EQ(c.result, Finish(slot));
            EXPECT_EQ(c.detail, GetHttpTransferError(slot));
            if (c.result == 0) {
                EXPECT_EQ(5, GetHttpTransferTotal(slot));
                if (toMemory) {
                    ASSERT_NE(nullptr, memory);
                    EXPECT_EQ("hello", std::string((char *)memory, 5));
                    TrackedFree(memory);
                } else {
                    EXPECT_EQ("hello", ReadFileText("cs"));
                }
            } else {
                EXPECT_EQ(-1, GetHttpTransferTotal(slot));
                if (toMemory) {
                    EXPECT_EQ(nullptr, memory);
                }
            }
            DeleteFileA("cs");
            EXPECT_EQ(0, StrayFiles());
            FreeHttpTransfer(slot);
            EXPECT_EQ(blocks, QueryTrackedBlockCount());
            EXPECT_EQ(bytes, QueryTrackedTotalSize());
        }
    }
}

// A HEAD reads the codings of its answer as a download would: a chunked body has no size, beside
// a Content-Length or not (the query fails with detail 3 at the header's end), a coding this
// client cannot undo fails it as the download fails (detail 0), and a body sent after the header
// is not read for a size.
TEST_F(HttpTest, AHeadAnsweredWithCodingsTakesOnlyContentLength)
{
    struct Case {
        std::string response;
        int result, detail, total;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 2, 3, -1},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n", 2, 3, -1},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 7\r\n\r\n", 2, 0, -1},
        {"HTTP/1.1 200 OK\r\nServer: test\r\n\r\nContent-Length: 7\r\n\r\n", 2, 3, -1},
        {"HTTP/1.1 200 OK\r\nServer: test\r\nContent-Length: 7\r\n\r\n", 0, -1, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response);
        ScriptedServer server;
        server.Response = c.response;
        server.Start();
        int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
        int slot = BeginHttpSizeQuery(server.Url("/h").c_str());
        ASSERT_GE(slot, 0);
        ASSERT_EQ(c.result, Finish(slot));
        EXPECT_EQ(c.detail, GetHttpTransferError(slot));
        EXPECT_EQ(c.total, GetHttpTransferTotal(slot));
        FreeHttpTransfer(slot);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_EQ(bytes, QueryTrackedTotalSize());
    }
}

// Two POSTs at once to servers that hold their reads: each request keeps its own place in its
// text and body, the one whose server reads first ends first, and both arrive whole.
TEST_F(HttpTest, TwoPostsToSlowReadersEachArriveWhole)
{
    SetHttpInactivityLimit(600000);
    std::string p1 = "one=" + std::string(6 * 1024 * 1024, 'a');
    std::string p2 = "two=" + std::string(5 * 1024 * 1024 + 7, 'b');
    const char *f1[] = {p1.c_str(), nullptr};
    const char *f2[] = {p2.c_str(), nullptr};
    ScriptedServer s1, s2;
    HANDLE g1 = CreateEventA(NULL, TRUE, FALSE, NULL), g2 = CreateEventA(NULL, TRUE, FALSE, NULL);
    s1.Response = Ok("first");
    s1.ReadGate = g1;
    s1.ReadFirst = 1000;
    s2.Response = Ok("second");
    s2.ReadGate = g2;
    s2.ReadFirst = 0;
    s1.Start();
    s2.Start();
    int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
    void *m1 = nullptr, *m2 = nullptr;
    int a = BeginHttpDownload(s1.Url("/1").c_str(), nullptr, &m1, f1);
    int b = BeginHttpDownload(s2.Url("/2").c_str(), nullptr, &m2, f2);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (int i = 0; i < 20; i++) {
        PumpNetWorkMessages(1);
        AdvanceAllHttpTransfers();
        Sleep(1);
    }
    EXPECT_EQ(-1, GetHttpTransferResult(a));
    EXPECT_EQ(-1, GetHttpTransferResult(b));
    SetEvent(g2);
    ASSERT_EQ(0, Finish(b));
    EXPECT_EQ(-1, GetHttpTransferResult(a));
    SetEvent(g1);
    ASSERT_EQ(0, Finish(a));
    EXPECT_EQ("first", std::string((char *)m1, 5));
    EXPECT_EQ("second", std::string((char *)m2, 6));
    TrackedFree(m1);
    TrackedFree(m2);
    ASSERT_EQ(1u, s1.Requests().size());
    ASSERT_EQ(1u, s2.Requests().size());
    EXPECT_TRUE(s1.Requests()[0] == "POST /1 HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(s1.Port) +
                                        "\nContent-Length: " + std::to_string(p1.size()) + "\n\n" + p1);
    EXPECT_TRUE(s2.Requests()[0] == "POST /2 HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(s2.Port) +
                                        "\nContent-Length: " + std::to_string(p2.size()) + "\n\n" + p2);
    FreeHttpTransfer(a);
    FreeHttpTransfer(b);
    EXPECT_EQ(blocks, QueryTrackedBlockCount());
    EXPECT_EQ(bytes, QueryTrackedTotalSize());
    s1.Stop();
    s2.Stop();
    CloseHandle(g1);
    CloseHandle(g2);
}


// A memory download freed while its body comes (sized, unsized or chunked, inside a chunk) ends as
// done: the caller keeps the block as far as it was filled, the connection is closed (the server
// sees it), and once the caller frees the block the tracked memory is as before.
TEST_F(HttpTest, AMemoryDownloadFreedWhileRunningHandsOverWhatCame)
{
    const std::string part = Body(3000);
    const std::string responses[] = {
        "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + part,
        "HTTP/1.0 200 OK\r\n\r\n" + part,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nBB8\r\n" + part.substr(0, 3000) + "\r\n1000\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + part,
    };
    for (const std::string &response : responses) {
        SCOPED_TRACE(response.substr(0, 40));
        std::atomic<bool> sawClose{false};
        ScriptPeer peer;
        peer.Start([&](SOCKET &s) {
            ReadRequestHead(s);
            PeerSendAll(s, response.data(), (int)response.size());
            char c;
            sawClose = recv(s, &c, 1, 0) == 0;
        });
        int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
        void *memory = nullptr;
        int slot = BeginHttpDownload(peer.Url("/part").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(slot, 0);
        ASSERT_TRUE(PumpUntil([&] { AdvanceAllHttpTransfers(); return GetHttpTransferReceived(slot) >= 3000; }));
        EXPECT_EQ(3000, GetHttpTransferReceived(slot));
        EXPECT_EQ(-1, GetHttpTransferResult(slot));
        EXPECT_EQ(0, FreeHttpTransfer(slot));
        ASSERT_NE(nullptr, memory);
        EXPECT_TRUE(std::string((char *)memory, 3000) == part);
        TrackedFree(memory);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_EQ(bytes, QueryTrackedTotalSize());
        peer.Join();
        EXPECT_TRUE(sawClose) << "the connection was closed";
    }
}

// An empty parameter list makes no body, so the request is a GET; a list whose one parameter is
// empty ("=") posts a body of one byte.
TEST_F(HttpTest, AnEmptyParameterListMakesAGet)
{
    struct Case {
        const char *const *form;
        std::string head, body;
    };
    const char *none[] = {nullptr};
    const char *empty[] = {"=", nullptr};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ScriptedServer server;
        server.Response = Ok("fine");
        server.Start();
        std::string host = "127.0.0.1:" + std::to_string(server.Port);
        Case c = i == 0 ? Case{none, "GET /e HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", ""}
                        : Case{empty, "POST /e HTTP/1.0\nHost: " + host + "\nContent-Length: 1\n\n", "="};
        int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/e").c_str(), nullptr, &memory, c.form);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(0, Finish(slot));
        ASSERT_NE(nullptr, memory);
        EXPECT_EQ("fine", std::string((char *)memory, 4));
        TrackedFree(memory);
        ASSERT_EQ(1u, server.Requests().size());
        EXPECT_EQ(c.head + c.body, server.Requests()[0]);
        FreeHttpTransfer(slot);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_EQ(bytes, QueryTrackedTotalSize());
    }
}

// A multi-MiB body from a server faster than the engine stores, taken by a frame loop (one
// ProcessMessage a frame): each pass takes at most its share of the body, so the loop sees the
// count rise pass by pass, and the body still arrives byte-exact, or fails as before when the
// server stops half way. The server fills the connection before the first pass, so that bytes
// are always waiting when a pass reads.
TEST_F(HttpTest, ALargeBodyComesInBoundedPassesOfTheFrameLoop)
{
    using namespace large_body;
    Wnd.Active = 1;
    const int size = 4 << 20;
    const std::string body = Noise(size);
    struct Case {
        const char *Name;
        Framing How;
        bool HalfWay;   // the server closes after half the body
    } cases[] = {
        {"sized", Sized, false},
        {"sized, the server stops half way", Sized, true},
        {"without a size, ended by the close", Unsized, false},
        {"chunked", Chunked, false},
        {"chunked, the server stops half way", Chunked, true},
    };
    for (const Case &c : cases) {
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            SCOPED_TRACE(std::string(c.Name) + (toMemory ? ", into memory" : ", into a file"));
            WriteFileText("big.bin", "kept");
            BulkHttpServer server;
            server.Response = Wire(body, c.How);
            if (c.HalfWay) server.SendBytes = server.Response.size() - size / 2;
            server.Start();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/big.bin").c_str(), "", toMemory ? &memory : nullptr, nullptr);
            ASSERT_GE(slot, 0);
            ASSERT_TRUE(server.WaitFilled());
            PassWatch::Start(slot, size);
            Passes p;
            long looks = 0;
            {
                import_counter::Counting<import_counter::QueueLooks> peeks("user32.dll", "PeekMessageA");
                ASSERT_TRUE(peeks.Installed());
                import_counter::QueueLooks::Watched = NetWork.hiddenWindow;
                p = RunFrameLoop(slot, size, [] { Sleep(1); });
                import_counter::QueueLooks::Watched = NULL;
                looks = import_counter::QueueLooks::Empty;
            }
            Passes walks = PassWatch::Stop();
            EXPECT_LE(walks.LongestStep, HTTP_BODY_BYTES_PER_PASS) << "in " << walks.Count << " passes";
            // A pass pumps the network's messages for the socket's read event, for its upkeep
            // and for the request's step, not once a read. By the system's account, each pump
            // takes what waits in the socket window's queue until it finds it empty.
            EXPECT_LE(walks.Pumps, 3 * walks.Count + 3) << "pumps in " << walks.Count << " passes";
            EXPECT_LE(looks, 3 * walks.Count + 3) << "looks that found the queue empty in " << walks.Count << " passes";
            EXPECT_GT(walks.Between, 1) << "passes that saw part of the body, of " << walks.Count;
            EXPECT_GT(p.Between, 1) << "frames that saw part of the body, of " << p.Count;
            if (c.HalfWay) {
                EXPECT_EQ(2, p.Result);
                EXPECT_EQ(3, GetHttpTransferError(slot));
                EXPECT_EQ(nullptr, memory);
                EXPECT_EQ("kept", ReadFileText("big.bin")) << "the target stays as it was";
            } else {
                ASSERT_EQ(0, p.Result);
                EXPECT_EQ(-1, GetHttpTransferError(slot));
                EXPECT_EQ(size, GetHttpTransferReceived(slot));
                EXPECT_EQ(size, GetHttpTransferTotal(slot));
                if (toMemory) {
                    ASSERT_NE(nullptr, memory);
                    EXPECT_TRUE(std::string((char *)memory, size) == body);
                } else {
                    EXPECT_TRUE(ReadFileText("big.bin") == body);
                }
            }
            EXPECT_EQ(0, StrayFiles());
            TrackedFree(memory);
            FreeHttpTransfer(slot);
        }
    }
    Wnd.Active = 0;
}

// A chunked body of tiny chunks: a pass takes at most 32 reads of it, size and end lines
// counted, so with every byte waiting a pass takes the data of at most 11 chunks (a chunk is
// three reads: its size line, its data, its line end) and at least 10, and the body's reads
// (three a chunk, then the last size line and the empty line) need a pass for each 32 of them;
// the body arrives byte-exact. Without the read bound a pass would take up to 256 KiB of such a
// body, some 100,000 line reads.
TEST_F(HttpTest, ABodyOfTinyChunksTakesABoundedNumberOfReadsAPass)
{
    using namespace large_body;
    Wnd.Active = 1;
    const int chunks = 2000;
    struct Case {
        size_t ChunkSize;
        const char *Extension;
    } cases[] = {{1, ""}, {3, ";name=value"}};
    for (const Case &c : cases) {
        for (int toMemory = 0; toMemory < 2; toMemory++) {
            SCOPED_TRACE(std::to_string(c.ChunkSize) + "-byte chunks" + (toMemory ? ", into memory" : ", into a file"));
            const int size = chunks * (int)c.ChunkSize;
            const std::string body = Noise(size);
            BulkHttpServer server;
            server.Response = Wire(body, Chunked, c.ChunkSize, c.Extension);
            server.Start();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/tiny.bin").c_str(), "", toMemory ? &memory : nullptr, nullptr);
            ASSERT_GE(slot, 0);
            ASSERT_TRUE(server.WaitFilled());
            ASSERT_EQ(server.Response.size(), server.Sent.load()) << "the whole response waits on the socket";
            PassWatch::Start(slot, size);
            Passes p;
            long looks = 0;
            {
                import_counter::Counting<import_counter::QueueLooks> peeks("user32.dll", "PeekMessageA");
                ASSERT_TRUE(peeks.Installed());
                import_counter::QueueLooks::Watched = NetWork.hiddenWindow;
                p = RunFrameLoop(slot, size, nullptr);
                import_counter::QueueLooks::Watched = NULL;
                looks = import_counter::QueueLooks::Empty;
            }
            Passes walks = PassWatch::Stop();
            // By the system's account: each pump takes what waits in the socket window's queue
            // until it finds it empty; three a pass, not one a read.
            EXPECT_LE(looks, 3 * walks.Count + 3) << "looks that found the queue empty in " << walks.Count << " passes";
            EXPECT_LE(walks.LongestStep, 11 * (int)c.ChunkSize) << "in " << walks.Count << " passes";
            // One pass for the head, then at least 10 chunks a pass (the count has one more
            // sample, taken at its end).
            EXPECT_LE(walks.Count, chunks / 10 + 4);
            EXPECT_GE(walks.Count, (3 * chunks + 2 + 31) / 32) << "passes of at most 32 reads";
            // The 32 reads of a pass go to the socket without a pump of the network's messages
            // each (three a pass: the read event's, the upkeep's, the step's): on a busy machine
            // every pump's round trips to the system made a pass slow.
            EXPECT_LE(walks.Pumps, 3 * walks.Count + 3) << "pumps in " << walks.Count << " passes";
            EXPECT_GT(p.Between, 1) << "frames that saw part of the body, of " << p.Count;
            ASSERT_EQ(0, p.Result);
            EXPECT_EQ(size, GetHttpTransferReceived(slot));
            if (toMemory) {
                ASSERT_NE(nullptr, memory);
                EXPECT_TRUE(std::string((char *)memory, size) == body);
            } else {
                EXPECT_TRUE(ReadFileText("tiny.bin") == body);
            }
            EXPECT_EQ(0, StrayFiles());
            TrackedFree(memory);
            FreeHttpTransfer(slot);
        }
    }
    Wnd.Active = 0;
}

namespace {
// Drives a memory download pass by pass and checks after each that the caller's pointer holds
// every byte received so far (while running) and that a running request always has a block.
// Calls stop(record) after each pass; when it returns true, the drive ends (the request runs on).
// The count of passes in which a move to a larger block was under way. A body of many small
// chunks takes many passes, each as slow as the machine is busy: the drive gives up only when a
// request made no headway (no byte, no step) for HangLimitMs.
int DriveCheckingMemory(int slot, void *const &memory, const std::string &body,
                        const std::function<bool(HttpTransferRecord *)> &stop = nullptr)
{
    int copying = 0;
    DWORD lastHeadway = GetTickCount();
    int lastReceived = -1, lastStep = -1;
    while (GetHttpTransferResult(slot) == -1 && GetTickCount() - lastHeadway < HangLimitMs) {
        PumpNetWorkMessages(1);
        {
            ApiLockScope lock;
            AdvanceAllHttpTransfers();
            HttpTransferRecord *record = Http.transfers[slot];
            int received = record->received;
            if (received != lastReceived || record->step != lastStep) {
                lastReceived = received;
                lastStep = record->step;
                lastHeadway = GetTickCount();
            }
            if (record->result == -1 && record->step >= 3) {
                EXPECT_NE(nullptr, memory) << "a running memory body has a block";
                if (!memory) return copying;
            }
            if (memory && record->result != 2) {
                EXPECT_LE((size_t)received, body.size());
                EXPECT_EQ(0, memcmp(memory, body.data(), (size_t)std::min<size_t>(received, body.size())))
                    << "the caller's block holds every byte received (" << received << ")";
                if (testing::Test::HasFailure()) return copying;
            }
            copying += record->nextBlock != nullptr;
            if (stop && stop(record)) return copying;
        }
        Sleep(0);
    }
    return copying;
}
}

// Memory bodies without a size (closed or chunked, chunks of every size down to one byte) that
// end at, just before and just after the sizes a block grows through, whole or in pieces: after
// each pass the caller's pointer holds every byte that came, and at the end exactly the body,
// in one block, with nothing left allocated.
TEST_F(HttpTest, UnsizedMemoryBodiesHoldEveryByteAtEachPass)
{
    const size_t K = 1024;
    struct Case {
        size_t size;
        large_body::Framing framing;
        size_t chunk;
        size_t piece;
    } cases[] = {
        {0, large_body::Unsized, 0, 0},        {1, large_body::Unsized, 0, 0},
        {8 * K, large_body::Unsized, 0, 0},    {16 * K, large_body::Unsized, 0, 0},
        {16 * K + 1, large_body::Unsized, 0, 0}, {32 * K, large_body::Unsized, 0, 1000},
        {64 * K + 1, large_body::Unsized, 0, 0}, {256 * K, large_body::Unsized, 0, 0},
        {512 * K, large_body::Unsized, 0, 0},  {1024 * K, large_body::Unsized, 0, 0},
        {1024 * K + 1, large_body::Unsized, 0, 0}, {3 * 1024 * K - 1, large_body::Unsized, 0, 0},
        {0, large_body::Chunked, 7, 0},        {16 * K, large_body::Chunked, 1, 0},
        {16 * K + 1, large_body::Chunked, 3, 0}, {32 * K, large_body::Chunked, 16 * K, 0},
        {1024 * K, large_body::Chunked, 4096, 0}, {2 * 1024 * K + 3, large_body::Chunked, 1000000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.framing == large_body::Chunked ? " chunked by " + std::to_string(c.chunk) : " closed") +
                     (c.piece ? " in pieces" : ""));
        const std::string body = large_body::Noise(c.size);
        ScriptedServer server;
        server.Response = large_body::Wire(body, c.framing, c.chunk ? c.chunk : 300000);
        server.PieceSize = c.piece;
        server.Start();
        int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/u").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(slot, 0);
        DriveCheckingMemory(slot, memory, body);
        ASSERT_EQ(0, GetHttpTransferResult(slot)) << Log();
        EXPECT_EQ((int)c.size, GetHttpTransferReceived(slot));
        EXPECT_EQ((int)c.size, GetHttpTransferTotal(slot));
        ASSERT_NE(nullptr, memory);
        EXPECT_TRUE(std::string((char *)memory, c.size) == body);
        EXPECT_EQ(0, FreeHttpTransfer(slot));
        EXPECT_EQ(blocks + 1, QueryTrackedBlockCount()) << "one block, the caller's";
        TrackedFree(memory);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_EQ(bytes, QueryTrackedTotalSize());
    }
}

// While an unsized memory body moves to a larger block, the request is freed, the peer closes,
// or the peer resets: the caller keeps one block holding every byte that came (freed, closed:
// the request is done), or nothing (a failure); nothing else stays allocated.
TEST_F(HttpTest, AnUnsizedMemoryBodyEndedWhileItsBlockMovesKeepsEveryByte)
{
    enum End { Free, Close, Reset };
    const std::string body = large_body::Noise(6 * 1024 * 1024);
    for (End end : {Free, Close, Reset}) {
        for (int chunked = 0; chunked < 2; chunked++) {
            SCOPED_TRACE(std::string(end == Free ? "freed" : end == Close ? "closed" : "reset") + (chunked ? ", chunked" : ""));
            const std::string wire = large_body::Wire(body, chunked ? large_body::Chunked : large_body::Unsized, 100000);
            HANDLE gate = CreateEventA(NULL, TRUE, FALSE, NULL);
            ScriptPeer peer;
            peer.Start([&](SOCKET &s) {
                ReadRequestHead(s);
                // The first part, cut inside a chunk's data; the rest only after the gate.
                size_t first = wire.size() / 3;
                PeerSendAll(s, wire.data(), (int)first);
                WaitForSingleObject(gate, 60000);
                if (end == Reset) ResetClose(s);
                // Close: closed after the send of the first part.
            });
            int blocks = QueryTrackedBlockCount(), bytes = QueryTrackedTotalSize();
            void *memory = nullptr;
            int slot = BeginHttpDownload(peer.Url("/m").c_str(), nullptr, &memory, nullptr);
            ASSERT_GE(slot, 0);
            // Until a move to a larger block is under way.
            DriveCheckingMemory(slot, memory, body, [](HttpTransferRecord *r) {
                return r->nextBlock && r->nextFilled < r->received && r->nextFilled > 0;
            });
            HttpTransferRecord *record = Http.transfers[slot];
            ASSERT_EQ(-1, GetHttpTransferResult(slot));
            ASSERT_NE(nullptr, record->nextBlock) << "a move was under way";
            int had = GetHttpTransferReceived(slot);
            if (end == Free) {
                EXPECT_EQ(0, FreeHttpTransfer(slot));
                SetEvent(gate);
            } else {
                SetEvent(gate);
                DriveCheckingMemory(slot, memory, body);
            }
            int result = end == Free ? 0 : GetHttpTransferResult(slot);
            if (end != Free) {
                EXPECT_EQ(chunked ? 2 : (end == Close ? 0 : GetHttpTransferResult(slot)), result);
                EXPECT_EQ(0, FreeHttpTransfer(slot));
            }
            if (result == 0) {
                ASSERT_NE(nullptr, memory);
                EXPECT_GE((int)(wire.size() / 3), had);
                EXPECT_EQ(blocks + 1, QueryTrackedBlockCount()) << "one block, the caller's";
                EXPECT_EQ(0, memcmp(memory, body.data(), (size_t)had));
                TrackedFree(memory);
            } else {
                EXPECT_EQ(nullptr, memory);
            }
            EXPECT_EQ(blocks, QueryTrackedBlockCount());
            EXPECT_EQ(bytes, QueryTrackedTotalSize());
            peer.Join();
            CloseHandle(gate);
        }
    }
}

// Sized memory bodies: an empty one has a block, one shorter than its size fails and keeps
// nothing, bytes past the size are not taken, and a size no block can hold fails for storage.
TEST_F(HttpTest, SizedMemoryBodiesAtTheirEdges)
{
    struct Case {
        const char *name;
        std::string response;
        int result, detail, received;
    } cases[] = {
        {"empty", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0, -1, 0},
        {"empty with bytes after", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nxyz", 0, -1, 0},
        {"shorter than its size", "HTTP/1.0 200 OK\r\nContent-Length: 20\r\n\r\n0123456789", 2, 3, 10},
        {"longer than its size", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n0123456789", 0, -1, 5},
        {"a body that looks like a header", "HTTP/1.0 200 OK\r\nContent-Length: 23\r\n\r\nContent-Length: 3\r\n\r\nab", 0, -1, 23},
        {"the largest size", "HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\n0123456789", 2, -2, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.Response = c.response;
        server.Start();
        int blocks = QueryTrackedBlockCount();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/s").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(slot, 0);
        int result = Finish(slot);
        if (c.detail == -2) {
            // A block this large may be given or not: a failure is one for storage (or the cut body).
            if (result == 2) EXPECT_EQ(nullptr, memory);
            else ADD_FAILURE() << "a cut body cannot succeed";
        } else {
            ASSERT_EQ(c.result, result);
            EXPECT_EQ(c.detail, GetHttpTransferError(slot));
            EXPECT_EQ(c.received, GetHttpTransferReceived(slot));
            if (c.result == 0) {
                ASSERT_NE(nullptr, memory);
                size_t at = c.response.find("\r\n\r\n") + 4;
                EXPECT_EQ(c.response.substr(at, (size_t)c.received), std::string((char *)memory, (size_t)c.received));
            } else {
                EXPECT_EQ(nullptr, memory);
            }
        }
        FreeHttpTransfer(slot);
        TrackedFree(memory);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
    }
}

namespace {
// Bytes waiting on a request's connection, by the system's account (0 once it has none).
int WaitingOnConnection(int slot)
{
    HttpTransferRecord *record = Http.transfers[slot];
    NetWorkRecord *link = record && record->link >= 0 ? FindNetWorkRecord(record->link) : nullptr;
    u_long waiting = 0;
    if (!link || ioctlsocket(link->socket, FIONREAD, &waiting) != 0) return 0;
    return (int)waiting;
}
}

namespace {
// One server for many requests at once, each with a response of its own cut in two: it accepts
// connections as they come, reads each request head, whose path ("/<index>") names its
// response, and sends that response's first part; once every first part is sent it sets
// FirstPartsSent, and once Release is set it sends every rest and closes.
struct SplitServer {
    std::vector<std::string> Wires;
    std::vector<size_t> Cuts;
    HANDLE FirstPartsSent = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE Release = CreateEventA(NULL, TRUE, FALSE, NULL);
    int Port = 0;
    SOCKET Listener = INVALID_SOCKET;
    std::thread Thread;

    void Start()
    {
        Port = FreeLoopbackPort();
        Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = LoopbackAddress(Port);
        bind(Listener, (sockaddr *)&a, sizeof(a));
        listen(Listener, SOMAXCONN);   // connects that come faster than the server accepts wait
        Thread = std::thread([this] { Serve(); });
    }
    void Serve()
    {
        std::vector<std::pair<SOCKET, size_t>> open;
        for (size_t n = 0; n < Wires.size(); n++) {
            SOCKET s = PeerAccept(Listener);
            if (s == INVALID_SOCKET) break;
            std::string head = ReadRequestHead(s);
            size_t index = (size_t)atoi(head.c_str() + head.find('/') + 1);
            if (index >= Wires.size()) index = 0;
            PeerSendAll(s, Wires[index].data(), (int)Cuts[index]);
            open.push_back({s, index});
        }
        SetEvent(FirstPartsSent);
        WaitForSingleObject(Release, 60000);
        for (auto &o : open) {
            PeerSendAll(o.first, Wires[o.second].data() + Cuts[o.second], (int)(Wires[o.second].size() - Cuts[o.second]));
            closesocket(o.first);
        }
    }
    ~SplitServer()
    {
        SetEvent(Release);
        if (Thread.joinable()) Thread.join();
        closesocket(Listener);
        CloseHandle(FirstPartsSent);
        CloseHandle(Release);
    }
};

// The cuts of wire worth making: every byte, but inside a run of one repeated byte (the reader
// then holds more or less of the same line, and its state repeats) only every 16th.
std::vector<size_t> CutsOf(const std::string &wire, size_t last)
{
    std::vector<size_t> cuts;
    for (size_t cut = 1; cut <= last; cut++) {
        bool insideRun = cut >= 4 && cut + 4 <= wire.size();
        for (size_t i = cut - 4; insideRun && i < cut + 4; i++) insideRun = wire[i] == wire[cut];
        if (!insideRun || cut % 16 == 0) cuts.push_back(cut);
    }
    return cuts;
}
}

// A header cut between two sends at every byte (of a head with CR LF line ends and one with LF
// ends, folded lines, a folded size, a long line folded past the line limit, a body that begins
// like a header line) reads as the whole. The requests of one head run side by side, up to 50,
// each with a connection of its own: passes run until each has taken all of its first part off
// its connection (the system's account), each is still waiting then, and each then reads the
// rest to the right body.
TEST_F(HttpTest, AHeaderSplitAtEveryByteReadsAsAWhole)
{
    const std::string heads[] = {
        "HTTP/1.0 200 OK\r\nX-A: a\r\n b\r\n\tc\r\nContent-Length:\r\n 12\r\nY: \r\n\r\n",
        "HTTP/1.0 200 OK\nX-A: a\n b\nContent-Length: 12\n\n",
        "HTTP/1.0 200 OK\r\nX-Long: " + std::string(240, 'l') + "\r\n " + std::string(100, 'm') + "\r\nContent-Length: 12\r\n\r\n",
    };
    const std::string body = "X-B: c\r\n\r\nzz";
    const size_t batch = 50;
    for (const std::string &head : heads) {
        const std::string wire = head + body;
        // Up to the first byte of the body.
        const std::vector<size_t> cuts = CutsOf(wire, head.size() + 1);
        for (size_t from = 0; from < cuts.size(); from += batch) {
            SplitServer server;
            for (size_t i = from; i < cuts.size() && i < from + batch; i++) {
                server.Wires.push_back(wire);
                server.Cuts.push_back(cuts[i]);
            }
            server.Start();
            std::vector<int> slots;
            std::vector<void *> memory(server.Wires.size(), nullptr);
            for (size_t i = 0; i < server.Wires.size(); i++) {
                std::string url = "http://127.0.0.1:" + std::to_string(server.Port) + "/" + std::to_string(i);
                slots.push_back(BeginHttpDownload(url.c_str(), nullptr, &memory[i], nullptr));
                ASSERT_GE(slots.back(), 0) << Log();
            }
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.FirstPartsSent, 60000));
            auto taken = [&] {
                for (int slot : slots)
                    if (GetHttpTransferResult(slot) == -1 && WaitingOnConnection(slot) > 0) return false;
                return true;
            };
            EXPECT_TRUE(PumpUntil([&] { AdvanceAllHttpTransfers(); return taken(); }));
            for (size_t i = 0; i < slots.size(); i++)
                EXPECT_EQ(-1, GetHttpTransferResult(slots[i])) << head.substr(0, 24) << " cut at " << server.Cuts[i] << Log();
            SetEvent(server.Release);
            for (size_t i = 0; i < slots.size(); i++) {
                SCOPED_TRACE(head.substr(0, 24) + " cut at " + std::to_string(server.Cuts[i]));
                ASSERT_EQ(0, Finish(slots[i])) << Log();
                EXPECT_EQ(12, GetHttpTransferTotal(slots[i]));
                ASSERT_NE(nullptr, memory[i]);
                EXPECT_EQ(body, std::string((char *)memory[i], 12));
                FreeHttpTransfer(slots[i]);
                TrackedFree(memory[i]);
            }
            if (HasFailure()) return;
        }
    }
}

namespace {
// The encoding written out on its own: mode 0 keeps letters, digits, ". _ - *" and
// "/ : % ? = &", and encodes a lead byte with the byte after it; mode 1 keeps only the first
// set. A space becomes '+'.
std::string Encoded(const std::string &text, int mode)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        bool keep = c < 0x80 && isalnum(c);
        keep = keep || strchr("._-*", c) != nullptr && c;
        if (mode == 0) keep = keep || (c && strchr("/:%?=&", c) != nullptr);
        if (c == ' ') { out += '+'; continue; }
        if (keep) { out += (char)c; continue; }
        int n = mode == 0 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < text.size() ? 2 : 1;
        for (int k = 0; k < n; k++) {
            unsigned char b = (unsigned char)text[i + k];
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        i += n - 1;
    }
    return out;
}
}

// Random texts (bytes of every value but 0, lead bytes at their ends) encoded in place in both
// modes and joined as parameters match the encoding written out, with no byte past the result
// touched; the joined body's length is its result.
TEST_F(HttpTest, EncodingsMatchTheRuleOnRandomTexts)
{
    uint32_t x = 99;
    auto next = [&] { x = x * 1103515245u + 12345u; return x >> 16; };
    const char alphabet[] = "aZ09._-*/:%?=& +\x81\x9F\xE0\xFC\x80\xA0\xFD\xFF\x40\x7E\x5C\x01";
    for (int round = 0; round < 3000; round++) {
        size_t length = next() % 40;
        std::string text;
        for (size_t i = 0; i < length; i++)
            text += next() % 3 ? alphabet[next() % (sizeof(alphabet) - 1)] : (char)(1 + next() % 255);
        if (round % 4 == 1) text += '\x83';   // a lead byte at the very end
        for (int mode = 0; mode < 2; mode++) {
            SCOPED_TRACE(testing::PrintToString(text) + " mode " + std::to_string(mode));
            std::string want = Encoded(text, mode);
            std::vector<char> buffer(text.size() * 3 + 16, '#');
            memcpy(buffer.data(), text.c_str(), text.size() + 1);
            EXPECT_EQ((int)want.size(), PercentEncode(buffer.data(), mode, 1));
            ASSERT_EQ(std::string(buffer.data()), text) << "counting writes nothing";
            ASSERT_EQ((int)want.size(), PercentEncode(buffer.data(), mode, 0));
            ASSERT_EQ(want, std::string(buffer.data()));
            for (size_t i = want.size() + 1; i < buffer.size(); i++) ASSERT_EQ('#', buffer[i]) << i;
        }
    }
    // Parameters: many, empty values and names, values with '=' and '&', lead bytes at the end.
    for (int round = 0; round < 300; round++) {
        int count = 1 + (int)(next() % 12);
        std::vector<std::string> texts;
        std::string want;
        for (int i = 0; i < count; i++) {
            std::string name, value;
            for (size_t n = next() % 4; n > 0; n--) name += (char)('a' + next() % 26);
            for (size_t n = next() % 10; n > 0; n--) value += (char)(1 + next() % 255);
            if (next() % 3 == 0) value += '\x9F';
            texts.push_back(name + "=" + value);
            want += (i ? "&" : "") + name + "=" + Encoded(value, 1);
        }
        std::vector<const char *> list;
        for (const std::string &t : texts) list.push_back(t.c_str());
        list.push_back(nullptr);
        char *body = nullptr;
        int blocks = QueryTrackedBlockCount();
        ASSERT_EQ((int)want.size(), JoinPostParameters(list.data(), &body));
        ASSERT_NE(nullptr, body);
        EXPECT_EQ(want, std::string(body));
        EXPECT_EQ(want.size() + 1, (size_t)TrackedHeaderOf(body)->Size);
        TrackedFree(body);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
    }
}

// Content-Length lines around the line limit, whole or folded: a line whose bytes with its LF fit
// a line (255) gives the size, a longer one fails the request; folded, its blanks become one.
TEST_F(HttpTest, SizeLinesAroundTheLineLimit)
{
    for (int length : {253, 254, 255, 256, 257}) {
        for (int folded = 0; folded < 2; folded++) {
            SCOPED_TRACE(std::to_string(length) + (folded ? " folded" : ""));
            // "Content-Length:", blanks, "5", CR: length bytes before the LF.
            std::string line = "Content-Length:" + std::string(length - 17, ' ') + "5\r";
            if (folded) line = "Content-Length:\r\n" + std::string(length - 16 - 2, ' ') + " 5\r";
            ScriptedServer server;
            server.Response = "HTTP/1.0 200 OK\r\n" + line + "\n\r\nhello";
            server.Start();
            void *memory = nullptr;
            int slot = BeginHttpDownload(server.Url("/l").c_str(), nullptr, &memory, nullptr);
            ASSERT_GE(slot, 0);
            int fits = folded || length + 1 <= 255;
            EXPECT_EQ(fits ? 0 : 2, Finish(slot)) << Log();
            if (fits) EXPECT_EQ(5, GetHttpTransferTotal(slot));
            TrackedFree(memory);
            FreeHttpTransfer(slot);
        }
    }
}

// Save names at the start: a read-only file is refused and left as it was (Windows neither opens
// it for writing nor replaces it; a process with every right, as under Wine run by root, would do
// both), a long name is saved, and an existing file is replaced only by a whole body.
TEST_F(HttpTest, SaveNamesAtTheStartAndAtTheEnd)
{
    const std::string body = Body(70000);
    WriteFileText("ro.bin", "kept");
    SetFileAttributesA("ro.bin", FILE_ATTRIBUTE_READONLY);
    {
        ScriptedServer server;
        server.Response = Ok(body);
        server.Start();
        int slot = BeginHttpDownload(server.Url("/ro.bin").c_str(), "", nullptr, nullptr);
        EXPECT_EQ(-1, slot);
        if (slot >= 0) {
            int result = Finish(slot);
            ADD_FAILURE() << "started; ended with " << result << " detail " << GetHttpTransferError(slot);
            FreeHttpTransfer(slot);
        }
        EXPECT_EQ(0, Http.transferCount);
        EXPECT_TRUE(ReadFileText("ro.bin") == "kept") << "the read-only file was written";
        EXPECT_TRUE(LogHas(Log(), "ダウンロードしたファイルを保存するファイル ro.bin を開けませんでした\n")) << Log();
        EXPECT_EQ(0, StrayFiles());
    }
    SetFileAttributesA("ro.bin", FILE_ATTRIBUTE_NORMAL);
    struct Case {
        std::string name, response;
        bool exists;
        int result;
    } cases[] = {
        {std::string(100, 'n'), Ok(body), false, 0},
        {"cut.bin", "HTTP/1.0 200 OK\r\nContent-Length: 80000\r\n\r\n" + body, true, 2},
        {"bad.bin", "HTTP/1.0 200 OK\r\nNo colon\r\n\r\n" + body, true, 2},
        {"open.bin", "HTTP/1.0 200 OK\r\n\r\n" + body, true, 0},
        {"chunkcut.bin", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n10\r\n01", true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exists) WriteFileText(c.name.c_str(), "kept");
        ScriptedServer server;
        server.Response = c.response;
        server.Start();
        int slot = BeginHttpDownload(server.Url(("/" + c.name).c_str()).c_str(), "", nullptr, nullptr);
        ASSERT_GE(slot, 0) << Log();
        EXPECT_EQ(c.result, Finish(slot));
        std::string kept = ReadFileText(c.name.c_str());
        if (c.result == 0) EXPECT_TRUE(kept == body) << kept.size();
        else EXPECT_EQ(c.exists ? "kept" : "<missing>", kept);
        EXPECT_EQ(0, StrayFiles());
        FreeHttpTransfer(slot);
    }
}

// A failed memory download sets the caller's pointer to none when it ends, and never again: the
// program may have given the pointer to a later download (or it may be gone) by the time the
// failed request is freed.
TEST_F(HttpTest, FreeingAFailedMemoryDownloadLeavesTheCallersPointerAlone)
{
    const std::string body = Body(1000);
    for (const char *status : {"HTTP/1.0 404 Not Found", "HTTP/1.0 200 OK"}) {
        SCOPED_TRACE(status);
        ScriptedServer failing, good;
        // The 200 case fails by a body cut short of its size.
        failing.Response = std::string(status) + "\r\nContent-Length: 2000\r\n\r\n" + body;
        failing.Start();
        good.Response = Ok(body);
        good.Start();
        int blocks = QueryTrackedBlockCount();
        void *memory = nullptr;
        int first = BeginHttpDownload(failing.Url("/f").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(first, 0);
        ASSERT_EQ(2, Finish(first));
        EXPECT_EQ(nullptr, memory);
        int second = BeginHttpDownload(good.Url("/g").c_str(), nullptr, &memory, nullptr);
        ASSERT_GE(second, 0);
        ASSERT_EQ(0, Finish(second));
        ASSERT_NE(nullptr, memory);
        EXPECT_EQ(0, FreeHttpTransfer(first));
        ASSERT_NE(nullptr, memory) << "freeing the failed request cleared the later download's block";
        EXPECT_TRUE(std::string((char *)memory, 1000) == body);
        EXPECT_EQ(0, FreeHttpTransfer(second));
        TrackedFree(memory);
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
    }
}

// A connect that the system refuses (nothing listens on the port) fails as soon as the socket
// reports it, however long the connect timeout, and the log gives the refusal's own error: the
// one a plain connect to that port gets from the system. Every call that connects: a program's
// link, a download into memory and into a file, the size query, and the two blocking calls. A
// peer that does not answer is waited for up to the timeout instead, and its line gives the
// timeout's error.
TEST_F(HttpTest, ARefusedConnectFailsAtOnceWithItsOwnError)
{
    Wnd.Active = 1;
    int refusedPort = FreeLoopbackPort();  // nothing listens there
    int refusal = RefusedConnectError(refusedPort);
    ASSERT_NE(0, refusal);
    ASSERT_NE(WSAEWOULDBLOCK, refusal);
    UnansweringPeer silent;
    for (int answers = 0; answers < 2; answers++) {
        // Refused: a timeout far longer than the call may take. Unanswered: a short one.
        const int timeout = answers ? 20000 : 300;
        const int port = answers ? refusedPort : silent.Port;
        const int error = answers ? refusal : WSAETIMEDOUT;
        SetNetWorkConnectTimeout(timeout);
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/f.bin";
        void *memory = (void *)1;
        struct Call {
            const char *name;
            std::function<int()> run;
        } calls[] = {
            {"OpenNetWorkLink", [&] { return OpenNetWorkLink(kLoopback, port); }},
            {"BeginHttpDownload into memory", [&] { return BeginHttpDownload(url.c_str(), nullptr, &memory, nullptr); }},
            {"BeginHttpDownload into a file", [&] { return BeginHttpDownload(url.c_str(), "", nullptr, nullptr); }},
            {"BeginHttpSizeQuery", [&] { return BeginHttpSizeQuery(url.c_str()); }},
            {"AwaitHttpTransfer", [&] { return AwaitHttpTransfer(url.c_str()); }},
            {"DownloadWithProgressWindow",
             [&] { return DownloadWithProgressWindow(url.c_str(), nullptr, &memory, nullptr, nullptr); }},
        };
        for (const Call &call : calls) {
            SCOPED_TRACE(std::string(call.name) + (answers ? ", refused" : ", no answer"));
            Capture->Restart();
            // Timed on the connect's own clock, so that a wait cannot look shorter than it was.
            DWORD start = timeGetTime();
            EXPECT_EQ(-1, call.run());
            DWORD took = timeGetTime() - start;
            if (answers) {
                EXPECT_LT(took, (DWORD)timeout / 4) << "the refusal waited for the timeout";
            } else {
                EXPECT_GE(took, (DWORD)timeout - 10) << "gave up on a peer before the timeout";
            }
            EXPECT_TRUE(LogHas(Log(), "127.0.0.1 への接続に失敗しました。")) << Log();
            EXPECT_TRUE(LogHas(Log(), ("[" + std::to_string(error) + "]").c_str())) << Log();
            EXPECT_EQ(0, Http.transferCount);
            EXPECT_EQ(0, NetWork.table.UsedCount) << "a failed connect leaves no record";
            EXPECT_EQ(0, StrayFiles());
            EXPECT_EQ("<missing>", ReadFileText("f.bin"));
        }
    }
    SetNetWorkConnectTimeout(0);
    Wnd.Active = 0;
}

// A download and a size query read a response's header by the same rules, so they decide alike:
// the query gives the size a download of the same response takes, fails where the download fails
// for its header (error detail 0), and, where the header ends with no size (none given, or a
// chunked body, whose Content-Length does not count), fails with detail 3 while the download
// takes the body to its end. The blocking size call gives the query's size, or -1. Whole
// responses, and responses sent a few bytes at a time.
TEST_F(HttpTest, ADownloadAndASizeQueryReadTheHeaderAlike)
{
    Wnd.Active = 1;
    const std::string body = "0123456789AB";
    const std::string chunked = "5\r\n01234\r\n7\r\n56789AB\r\n0\r\n\r\n";
    struct Case {
        const char *name;
        std::string head, rest;
        // The download's result, error detail and size (a failed one keeps a size it took).
        int result, detail, total;
    } cases[] = {
        {"a plain size", "Content-Length: 12\r\n", body, 0, -1, 12},
        {"a size of any case, LF line ends", "content-LENGTH: 12\n", body, 0, -1, 12},
        {"a size on a line folded by a tab", "Content-Length:\r\n\t12\r\n", body, 0, -1, 12},
        {"a size after a folded line", "X-A: a\r\n b\r\nContent-Length: 12\r\n", body, 0, -1, 12},
        {"a folded line right after the status line", "\tX-A: a\r\nContent-Length: 12\r\n", body, 2, 0, -1},
        {"a line without a colon of 256 bytes", std::string(256, 'x') + "\r\nContent-Length: 12\r\n", body, 2, 0, -1},
        {"a line without a colon after the size", "Content-Length: 12\r\nNo colon\r\n", body, 2, 0, 12},
        {"two different sizes", "Content-Length: 12\r\nContent-Length: 13\r\n", body, 2, 0, 12},
        {"a size that is not a number", "Content-Length: 1 2\r\n", body, 2, 0, -1},
        {"a coding that is not chunked", "Transfer-Encoding: identity\r\nContent-Length: 12\r\n", body, 2, 0, -1},
        {"chunked beside a size", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", chunked, 0, -1, 12},
        {"no size", "Server: test\r\n", body, 0, -1, 12},
        {"no size, a body that looks like a size", "Server: test\r\n", "Content-Length: 7\r\n\r\n", 0, -1, 21},
    };
    for (const Case &c : cases) {
        const std::string response = "HTTP/1.0 200 OK\r\n" + c.head + "\r\n" + c.rest;
        // Whether the header gives a size: one that it names, for a body that is not chunked.
        std::string lower = c.head;
        for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
        const bool sized = c.result == 0 && lower.find("chunked") == std::string::npos &&
                           lower.find("content-length") != std::string::npos;
        const int queryResult = c.result != 0 ? 2 : sized ? 0 : 2;
        const int queryDetail = c.result != 0 ? c.detail : sized ? -1 : 3;
        // The size the query keeps: the one the download took from the header.
        const int queryTotal = c.result != 0 || sized ? c.total : -1;
        for (size_t piece : {(size_t)0, (size_t)3}) {
            SCOPED_TRACE(std::string(c.name) + (piece ? ", in pieces" : ", whole"));
            ScriptedServer server;
            server.Response = response;
            server.PieceSize = piece;
            server.Connections = 3;
            server.Start();
            void *memory = nullptr;
            int download = BeginHttpDownload(server.Url("/h").c_str(), nullptr, &memory, nullptr);
            ASSERT_GE(download, 0);
            ASSERT_EQ(c.result, Finish(download)) << Log();
            EXPECT_EQ(c.detail, GetHttpTransferError(download));
            EXPECT_EQ(c.total, GetHttpTransferTotal(download));
            if (c.result == 0) {
                ASSERT_NE(nullptr, memory);
                std::string want = c.rest == chunked ? body : c.rest;
                EXPECT_EQ(want, std::string((char *)memory, want.size()));
            }
            TrackedFree(memory);
            FreeHttpTransfer(download);

            int query = BeginHttpSizeQuery(server.Url("/h").c_str());
            ASSERT_GE(query, 0);
            EXPECT_EQ(queryResult, Finish(query)) << Log();
            EXPECT_EQ(queryDetail, GetHttpTransferError(query));
            EXPECT_EQ(queryTotal, GetHttpTransferTotal(query));
            FreeHttpTransfer(query);

            EXPECT_EQ(sized ? c.total : -1, AwaitHttpTransfer(server.Url("/h").c_str()));
            EXPECT_EQ(0, Http.transferCount);
        }
    }
    Wnd.Active = 0;
}

// A save name that Windows takes for a device in every folder (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, CONIN$, CONOUT$; in any case, with or without an extension, with blanks before it) is
// refused as the download starts, before its request is sent, with the log line of a file that
// cannot be made. Names that only look like one are saved as any other.
TEST_F(HttpTest, ADeviceNameIsRefusedAsTheDownloadStarts)
{
    const std::string body = Body(3000);
    const char *devices[] = {"/dev/NUL", "/aux.txt", "/COM1", "/CON", "/lpt1.bin", "/x/nul", "/Prn.tar.gz",
                             "/com9.log", "/LPT0", "/cOm0.x", "/nul .txt", "/CONIN$", "/conout$.log", "/aUx"};
    ScriptedServer server;
    server.Response = Ok(body);
    // Each start connects before it looks at the name.
    server.Connections = (int)(sizeof(devices) / sizeof(devices[0]));
    server.Start();
    for (const char *path : devices) {
        SCOPED_TRACE(path);
        Capture->Restart();
        const char *name = strrchr(path, '/') + 1;
        int blocks = QueryTrackedBlockCount();
        EXPECT_EQ(-1, BeginHttpDownload(server.Url(path).c_str(), "", nullptr, nullptr));
        EXPECT_EQ(0, Http.transferCount);
        EXPECT_EQ(0, NetWork.table.UsedCount) << "the refused request's connection was closed";
        EXPECT_EQ(blocks, QueryTrackedBlockCount());
        EXPECT_TRUE(LogHas(Log(), (std::string("ダウンロードしたファイルを保存するファイル ") + name + " を開けませんでした\n").c_str())) << Log();
        EXPECT_EQ(0, StrayFiles());
    }
    server.Stop();
    for (const std::string &request : server.Requests()) EXPECT_EQ("", request) << "no request was sent";

    const char *lookalikes[] = {"COM10", "con1.txt", "console", "nully.txt", "auxiliary.bin", "lpt", "xcon",
                                "com.txt", "prn_", "nu", "conin"};
    ScriptedServer saving;
    saving.Response = Ok(body);
    saving.Connections = (int)(sizeof(lookalikes) / sizeof(lookalikes[0]));
    saving.Start();
    for (const char *name : lookalikes) {
        SCOPED_TRACE(name);
        int slot = BeginHttpDownload(saving.Url((std::string("/") + name).c_str()).c_str(), "", nullptr, nullptr);
        ASSERT_GE(slot, 0) << Log();
        EXPECT_EQ(0, Finish(slot));
        EXPECT_TRUE(ReadFileText(name) == body);
        FreeHttpTransfer(slot);
        DeleteFileA(name);
    }
}

// A body from a server that sends everything at once comes at the pace the passes may take it:
// once 512 KiB of it came, every pass that begins with bytes waiting on the connection (by the
// system's account) takes at least half of what it may, the bytes waiting up to its 256 KiB
// share, or the rest of the body. A memory body without a size grows into larger blocks all the
// while; one whose block filled up before a larger one was ready took nothing in the passes
// that moved it, and so half again as many passes as a sized body. Sized, unsized and chunked
// bodies into memory, and an unsized one into a file.
TEST_F(HttpTest, EveryPassTakesItsShareOfABodyThatWaits)
{
    using namespace large_body;
    const int size = 6 << 20, settled = 512 * 1024;
    const std::string body = Noise(size);
    struct Case {
        const char *name;
        Framing how;
        bool toMemory;
    } cases[] = {{"sized, into memory", Sized, true},
                 {"without a size, into memory", Unsized, true},
                 {"chunked, into memory", Chunked, true},
                 {"without a size, into a file", Unsized, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BulkHttpServer server;
        server.Response = Wire(body, c.how, 1 << 20);
        server.Start();
        void *memory = nullptr;
        int slot = BeginHttpDownload(server.Url("/pace.bin").c_str(), "", c.toMemory ? &memory : nullptr, nullptr);
        ASSERT_GE(slot, 0);
        ASSERT_TRUE(server.WaitFilled());
        int passes = 0, watched = 0, stalls = 0;
        std::string stalled;
        DWORD lastByte = GetTickCount();
        while (GetHttpTransferResult(slot) == -1 && GetTickCount() - lastByte < 60000) {
            PumpNetWorkMessages(1);
            int waiting = WaitingOnConnection(slot);
            int before = GetHttpTransferReceived(slot);
            AdvanceAllHttpTransfers();
            int took = GetHttpTransferReceived(slot) - before;
            if (took > 0) lastByte = GetTickCount();
            passes++;
            if (before >= settled && waiting > 0) {
                watched++;
                int may = std::min(std::min(HTTP_BODY_BYTES_PER_PASS, waiting), size - before);
                if (took < may / 2) {
                    stalls++;
                    stalled += " " + std::to_string(took) + " of " + std::to_string(may) + " at " + std::to_string(before) + ";";
                }
            }
            Sleep(1);
        }
        ASSERT_EQ(0, GetHttpTransferResult(slot)) << Log();
        EXPECT_EQ(size, GetHttpTransferReceived(slot));
        EXPECT_GT(watched, 0);
        EXPECT_EQ(0, stalls) << "passes that took less than half of what waited, of " << watched << " (" << passes
                             << " passes):" << stalled;
        if (c.toMemory) {
            ASSERT_NE(nullptr, memory);
            EXPECT_TRUE(memcmp(memory, body.data(), (size_t)size) == 0);
        } else {
            EXPECT_TRUE(ReadFileText("pace.bin") == body);
        }
        TrackedFree(memory);
        FreeHttpTransfer(slot);
    }
}
