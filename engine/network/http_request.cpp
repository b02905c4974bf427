// HTTP/1.0 requests driven by the message pump: GET and POST into a file or a memory block, HEAD
// for the body's size. Each request owns a raw connection of its own and advances one step per
// pump pass.
#include "network/http.h"
#include "network/network.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Block buffer through which a file download passes.
static char FileBlock[HTTP_BODY_READ_SIZE];

void ClearHttpTransferTable()
{
    NoteEngineStep("ClearHttpTransferTable");
    memset(&Http, 0, sizeof(Http));
}

void SetHttpInactivityLimit(int milliseconds)
{
    Http.inactivityLimit = milliseconds > 0 ? milliseconds : 0;
}

int HttpInactivityLimit()
{
    return Http.inactivityLimit > 0 ? Http.inactivityLimit : HTTP_DEFAULT_INACTIVITY_LIMIT;
}

static HttpTransferRecord *TransferAt(int slot)
{
    if (slot < 0 || slot >= HTTP_TRANSFER_SLOTS) return NULL;
    return Http.transfers[slot];
}

int AllocHttpTransfer()
{
    if (Http.transferCount >= HTTP_TRANSFER_SLOTS)
        return WriteLogUnlocked("同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした\n");
    int slot = 0;
    while (Http.transfers[slot]) slot++;
    HttpTransferRecord *record = (HttpTransferRecord *)TrackedCallocUnlocked(sizeof(HttpTransferRecord), "", 0);
    if (!record) return WriteLogUnlocked("ダウンロード処理用データ領域の確保に失敗しました\n");
    record->link = -1;
    record->file = INVALID_HANDLE_VALUE;
    Http.transfers[slot] = record;
    Http.transferCount++;
    return slot;
}

int ConnectToUrlHost(const char *url, int useProxy, void *addressOut, char *hostOut, char *pathOut,
                     char *localNameOut, int *portOut)
{
    char host[HTTP_TEXT_SIZE], target[HTTP_TEXT_SIZE], localName[HTTP_TEXT_SIZE];
    int port = 0;
    if (BuildRequestTarget(useProxy, &port, host, target, url, localName) < 0)
        return WriteLogFormat("ＵＲＬ %s の解析に失敗しました", url ? url : "");
    // A dotted address is used as it stands: it needs no reverse lookup to be connected to.
    unsigned long address = inet_addr(host);
    if (address == INADDR_NONE && ResolveHostAddressUnlocked(host, &address) != 0)
        return WriteLogFormat("ダウンロード先ホスト %s が見つかりませんでした", host);
    int link = OpenNetWorkConnection((int)address, port, 0, 0, 1);
    if (link < 0) return WriteLogFormat("ダウンロード先ホスト %s への接続に失敗しました", host);
    if (addressOut) memcpy(addressOut, &address, 4);
    if (hostOut) CopyString(hostOut, host);
    if (pathOut) CopyString(pathOut, target);
    if (localNameOut) CopyString(localNameOut, localName);
    if (portOut) *portOut = port;
    return link;
}

// Undoes a start that failed: everything the record holds, the record and its slot.
static int DiscardTransfer(int slot)
{
    HttpTransferRecord *record = Http.transfers[slot];
    TrackedFreeUnlocked(record->body);
    if (record->link >= 0) ReleaseNetWorkHandleUnlocked(record->link);
    if (record->file != INVALID_HANDLE_VALUE) {
        CloseHandle(record->file);
        DeleteFileA(record->tempName);
    }
    TrackedFreeUnlocked(record);
    Http.transfers[slot] = NULL;
    Http.transferCount--;
    return -1;
}

// 1 when name is one that Windows takes for a device in any folder: CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, CONIN$ or CONOUT$ in any case, alone or before an extension ("aux.txt",
// "nul.tar.gz"), with blanks before the extension ("nul .txt"). Such a file opens the device,
// or fails, and is never the file a body is saved to.
static int IsDeviceName(const char *name)
{
    static const char *const devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    char base[16];
    int length = 0;
    while (name[length] && name[length] != '.' && length < (int)sizeof(base)) {
        base[length] = LowerAscii(name[length]);
        length++;
    }
    if (name[length] && name[length] != '.') return 0;   // longer than any device's name
    while (length > 0 && base[length - 1] == ' ') length--;
    if (length == 4 && (memcmp(base, "com", 3) == 0 || memcmp(base, "lpt", 3) == 0) && base[3] >= '0' && base[3] <= '9')
        return 1;
    for (const char *device : devices)
        if ((int)strlen(device) == length && memcmp(base, device, (size_t)length) == 0) return 1;
    return 0;
}

// 1 when a download's local name is a file of the current folder.
static int IsPlainLocalName(const char *name)
{
    if (!name[0] || FindSubString(name, "..") || IsDeviceName(name)) return 0;
    return !FindFirstChar(name, ':') && !FindFirstChar(name, '\\') && !FindFirstChar(name, '/');
}

// 1 when the local name can take the body once it is complete: an existing file is not read-only
// and opens for writing (so that it can be replaced), and a missing one can be made (it is
// removed at once).
// Checked before anything is fetched, so that a name the folder refuses fails the start and not
// the end of a download.
static int CanSaveAs(const char *name)
{
    // A read-only file is not replaced, even where a process with every right could write it.
    DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return 0;
    HANDLE target = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (target == INVALID_HANDLE_VALUE)
        target = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                             NULL);
    if (target == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(target);
    return 1;
}

static int OpenDownloadFile(HttpTransferRecord *record)
{
    if (!IsPlainLocalName(record->localName) || !CanSaveAs(record->localName)) return -1;
    // The body goes to a new file beside the target, which it replaces only once complete.
    if (!GetTempFileNameA(".", "kzd", 0, record->tempName)) return -1;
    record->file = CreateFileA(record->tempName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (record->file == INVALID_HANDLE_VALUE) {
        DeleteFileA(record->tempName);
        return -1;
    }
    return 0;
}

static int StartTransfer(int slot)
{
    Http.transfers[slot]->lastActivity = timeGetTime();
    if (AdvanceHttpTransfer(slot) < 0) {
        FreeHttpTransferUnlocked(slot);
        return -1;
    }
    return slot;
}

int BeginHttpDownloadUnlocked(const char *url, const char *saveTarget, void **memoryOut,
                              const char *const *parameters)
{
    if (!saveTarget && !memoryOut)
        return WriteLogUnlocked("保存先の指定が不正なためダウンロード出来ません\n");
    int slot = AllocHttpTransfer();
    if (slot < 0) return -1;
    HttpTransferRecord *record = Http.transfers[slot];
    record->link = ConnectToUrlHost(url, Http.useProxy, record->address, record->host, record->path,
                                    record->localName, &record->port);
    if (record->link < 0) {
        WriteLogUnlocked("HTTP ホストへの接続に失敗しました\n");
        return DiscardTransfer(slot);
    }
    if (parameters) {
        record->bodyLength = JoinPostParametersUnlocked(parameters, &record->body);
        if (record->bodyLength < 0) {
            record->body = NULL;
            WriteLogUnlocked("HTTP のパラメータ解析に失敗しました\n");
            return DiscardTransfer(slot);
        }
    }
    record->method = record->body ? HttpPost : HttpGet;
    record->step = 0;
    record->received = 0;
    record->total = -1;
    record->result = -1;
    record->errorDetail = -1;
    if (memoryOut) {
        record->toMemory = 1;
        record->memoryOut = memoryOut;
        *memoryOut = NULL;
    } else if (OpenDownloadFile(record) < 0) {
        WriteLogFormat("ダウンロードしたファイルを保存するファイル %s を開けませんでした", record->localName);
        return DiscardTransfer(slot);
    }
    return StartTransfer(slot);
}

int BeginHttpSizeQueryUnlocked(const char *url)
{
    int slot = AllocHttpTransfer();
    if (slot < 0) return -1;
    HttpTransferRecord *record = Http.transfers[slot];
    record->link = ConnectToUrlHost(url, Http.useProxy, record->address, record->host, record->path,
                                    record->localName, &record->port);
    if (record->link < 0) return DiscardTransfer(slot);
    record->method = HttpHead;
    record->step = 0;
    record->total = -1;
    record->result = -1;
    record->errorDetail = -1;
    return StartTransfer(slot);
}

static int AdvancePumpedTransfer(int slot);

// A step pumps the network's messages once, at its start; its reads and writes (up to a pass's
// budget of them) then go to the socket without pumping again.
int AdvanceHttpTransfer(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    if (!record) return -1;
    if (record->result != -1) return 0;
    if (timeGetTime() - record->lastActivity > (DWORD)HttpInactivityLimit()) {
        WriteLogFormat("HTTP の応答が %d ミリ秒の間ありませんでした", HttpInactivityLimit());
        return EndHttpTransfer(slot, 2, 3);
    }
    PumpUnlessPumped();
    int outer = BeginPumpedOperation();
    int result = AdvancePumpedTransfer(slot);
    EndPumpedOperation(outer);
    return result;
}

static int AdvancePumpedTransfer(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    int connected = GetNetWorkAcceptStateUnlocked(record->link);
    int waiting = GetNetWorkDataLengthUnlocked(record->link);
    if (connected < 0 || (connected == 0 && waiting == 0)) {
        // The end of the connection is the end of a body that came without a size.
        if (record->method != HttpHead && record->step == 3 && record->total == -1 && !record->chunked) {
            record->complete = 1;
            return EndHttpTransfer(slot, 0, -1);
        }
        return EndHttpTransfer(slot, 2, 3);
    }
    switch (record->method) {
    case HttpGet: return RunHttpGet(slot);
    case HttpPost: return RunHttpPost(slot);
    default: return RunHttpHead(slot);
    }
}

int AdvanceAllHttpTransfers()
{
    NoteEngineStep("AdvanceAllHttpTransfers");
    int left = Http.transferCount;
    for (int slot = 0; slot < HTTP_TRANSFER_SLOTS && left > 0; slot++) {
        if (!Http.transfers[slot]) continue;
        left--;
        AdvanceHttpTransfer(slot);
    }
    return 0;
}

// Sends what the socket takes of data from *sent on: 1 all sent, 0 the socket is full (the rest
// goes in a later step), -1 the connection failed.
static int SendPart(HttpTransferRecord *record, const char *data, int length, int *sent)
{
    while (*sent < length) {
        WSASetLastError(0);
        int n = NetWorkSendUnlocked(record->link, data + *sent, length - *sent);
        if (n > 0) {
            *sent += n;
            record->lastActivity = timeGetTime();
            continue;
        }
        NetWorkRecord *link = FindNetWorkRecord(record->link);
        int full = n == 0 || WSAGetLastError() == WSAEWOULDBLOCK;
        return full && link && link->connected ? 0 : -1;
    }
    return 1;
}

// Sends the request: its text, then a POST's body. The text is made on the first call. 1 all
// sent, 0 more to send, -1 the request was ended (the text did not fit, or the connection failed).
static int SendRequest(int slot, HttpMethod method)
{
    HttpTransferRecord *record = Http.transfers[slot];
    char *text = record->requestText;
    if (!record->requestLength) {
        int n = method == HttpPost
                    ? snprintf(text, HTTP_REQUEST_TEXT_SIZE, "POST %s HTTP/1.0\nHost: %s:%d\nContent-Length: %d\n\n",
                               record->path, record->host, record->port, record->bodyLength)
                : method == HttpGet
                    ? snprintf(text, HTTP_REQUEST_TEXT_SIZE, "GET %s HTTP/1.0\r\nHost: %s:%d\r\nConnection: close\r\n\r\n",
                               record->path, record->host, record->port)
                    : snprintf(text, HTTP_REQUEST_TEXT_SIZE, "HEAD %s HTTP/1.0\n\n", record->path);
        if (n <= 0 || n >= HTTP_REQUEST_TEXT_SIZE) {
            EndHttpTransfer(slot, 2, 3);
            return -1;
        }
        record->requestLength = n;
    }
    int done = SendPart(record, text, record->requestLength, &record->requestSent);
    if (done > 0 && method == HttpPost) done = SendPart(record, record->body, record->bodyLength, &record->bodySent);
    // A server may answer before it has read the whole request (it refuses a body it will not
    // take) and then read no more, or close: once its answer has begun to come, the rest is not
    // sent and the answer decides.
    if (done <= 0 && GetNetWorkDataLengthUnlocked(record->link) > 0) return 1;
    if (done < 0) EndHttpTransfer(slot, 2, 3);
    return done;
}

// Reads the status line: 0 moves on (status 200), 1 waits, -1 ended the request.
static int ReadStatusLine(int slot, int logFailure)
{
    HttpTransferRecord *record = Http.transfers[slot];
    char line[HTTP_LINE_SIZE];
    // An over-long status line is not skipped (the next header line would pass for the status):
    // its status is read from its first 255 bytes, and the rest is dropped up to its line feed.
    if (ReadHttpLineStrict(record->link, line) == -1) return 1;
    record->lastActivity = timeGetTime();
    int status = ReadNumberAfterSpace(line);
    if (status == 200) return 0;
    if (logFailure) WriteLogFormat("接続に失敗しました (戻り値:%d)", status);
    EndHttpTransfer(slot, 2, status == 404 ? 1 : 0);
    return -1;
}

// 1 when line starts with name (lower case), whatever the case of its letters.
static int StartsWithName(const char *line, const char *name)
{
    for (int i = 0; name[i]; i++)
        if (LowerAscii(line[i]) != name[i]) return 0;
    return 1;
}

static int IsContentLengthLine(const char *line) { return StartsWithName(line, "content-length:"); }

// Takes a Transfer-Encoding line: chunked bodies are decoded; a coding this client cannot undo
// ends the request (its body would be stored encoded). 0 taken, -1 ended.
static int TakeTransferEncoding(int slot, const char *line)
{
    const char *value = line + 18;
    while (*value == ' ' || *value == '\t') value++;
    int length = (int)strlen(value);
    while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t' || value[length - 1] == '\r')) length--;
    static const char chunked[] = "chunked";
    int isChunked = length == 7;
    for (int i = 0; isChunked && i < 7; i++) isChunked = LowerAscii(value[i]) == chunked[i];
    if (isChunked) {
        Http.transfers[slot]->chunked = 1;
        return 0;
    }
    WriteLogFormat("HTTP の応答の Transfer-Encoding に対応していません: %s", line);
    EndHttpTransfer(slot, 2, 0);
    return -1;
}

// Takes a Content-Length line: 0 taken, -1 the request was ended (a bad or contradicting value,
// or no memory for the body).
static int TakeContentLength(int slot, const char *line)
{
    HttpTransferRecord *record = Http.transfers[slot];
    int value = ParseContentLength(line + 15);
    if (value < 0 || (record->lengthSeen && value != record->total)) {
        WriteLogFormat("HTTP の応答の Content-Length が不正です: %s", line);
        EndHttpTransfer(slot, 2, 0);
        return -1;
    }
    if (record->lengthSeen) return 0;
    record->lengthSeen = 1;
    record->total = value;
    return 0;
}

// The first block of a memory body: made once at the announced size, or, without one, small
// (it then grows, see GrowMemoryBody). An empty body still has a block. 0, or -1 when it cannot
// be made. Not zero-filled: only the bytes received count.
static int MakeFirstBodyBlock(HttpTransferRecord *record)
{
    int size = record->total > 0 ? record->total : record->total == 0 ? 1 : HTTP_FIRST_BODY_BLOCK;
    void *block = TrackedAllocUnlocked((size_t)size, "", 0);
    if (!block) return -1;
    record->block = (unsigned char *)block;
    record->blockSize = size;
    *record->memoryOut = block;
    return 0;
}

// One pass's growth of a memory body without a size. Once half of the block is filled, a block
// twice its size is made; each pass moves at most HTTP_BODY_MOVE_PER_PASS bytes into it, while the
// bytes that come still go to the old block, which the caller's pointer keeps until the new one
// holds every byte received. Moving twice as many bytes a pass as a pass may receive, the new
// block catches up before the old one is full. 0, or -1 when the old block is full and no larger
// one can be made.
static int GrowMemoryBody(HttpTransferRecord *record)
{
    const int largest = 0x7FFFF000;
    if (!record->nextBlock && record->received >= record->blockSize / 2 && record->blockSize < largest) {
        int size = record->blockSize <= largest / 2 ? record->blockSize * 2 : largest;
        record->nextBlock = (unsigned char *)TrackedAllocUnlocked((size_t)size, "", 0);
        record->nextBlockSize = record->nextBlock ? size : 0;
        record->nextFilled = 0;
    }
    if (!record->nextBlock) return record->received < record->blockSize ? 0 : -1;
    int move = record->received - record->nextFilled;
    if (move > HTTP_BODY_MOVE_PER_PASS) move = HTTP_BODY_MOVE_PER_PASS;
    memcpy(record->nextBlock + record->nextFilled, record->block + record->nextFilled, (size_t)move);
    record->nextFilled += move;
    record->bytesMoved += move;
    if (record->nextFilled < record->received) return 0;
    TrackedFreeUnlocked(record->block);
    record->block = record->nextBlock;
    record->blockSize = record->nextBlockSize;
    record->nextBlock = NULL;
    record->blockMoves++;
    *record->memoryOut = record->block;
    return 0;
}

// Room in a memory body for the next bytes: none while an unsized body's block is full and its
// bytes are still moving to the larger one (they wait on the socket for the next pass).
static int MemoryBodyRoom(HttpTransferRecord *record)
{
    return record->blockSize - record->received;
}

// Stores got bytes that were received into into (the memory block, or the file block); 0, or
// -1 after the request was ended for a failed write.
static int StoreBodyBytes(int slot, const char *into, int got)
{
    HttpTransferRecord *record = Http.transfers[slot];
    if (got > 0 && !record->toMemory) {
        DWORD written = 0;
        if (!WriteFile(record->file, into, (DWORD)got, &written, NULL) || written != (DWORD)got) {
            WriteLogFormat("ダウンロードしたファイル %s の書き込みに失敗しました", record->localName);
            EndHttpTransfer(slot, 2, 2);
            return -1;
        }
    }
    record->received += got;
    if (got > 0) record->lastActivity = timeGetTime();
    return 0;
}

// Where the next at most want body bytes go and how many fit (0: none before the next pass).
static int BodyTarget(HttpTransferRecord *record, int want, char **into)
{
    if (!record->toMemory) {
        *into = FileBlock;
        return want < HTTP_BODY_READ_SIZE ? want : HTTP_BODY_READ_SIZE;
    }
    int room = MemoryBodyRoom(record);
    *into = (char *)record->block + record->received;
    return room < want ? room : want;
}

// What a step may still do with a body: the bytes it may store and the reads it may make.
struct BodyBudget {
    int bytes;
    int reads;
};

static BodyBudget StepBudget()
{
    BodyBudget budget = {HTTP_BODY_BYTES_PER_PASS, HTTP_BODY_READS_PER_PASS};
    return budget;
}

// Takes one read off the budget: 0 when none is left (the rest waits for the next pass).
static int TakeRead(BodyBudget *budget)
{
    if (budget->bytes <= 0 || budget->reads <= 0) return 0;
    budget->reads--;
    return 1;
}

// want body bytes cut to one read and to the bytes the step may still store.
static int ReadSize(int want, const BodyBudget *budget)
{
    int n = want < HTTP_BODY_READ_SIZE ? want : HTTP_BODY_READ_SIZE;
    return n < budget->bytes ? n : budget->bytes;
}

static int CompleteBody(int slot)
{
    HttpTransferRecord *record = Http.transfers[slot];
    record->step = 4;
    record->complete = 1;
    return EndHttpTransfer(slot, 0, -1);
}

// A chunked body fails on a line that breaks the framing.
static int FailChunkedBody(int slot, const char *line)
{
    WriteLogFormat("HTTP の応答のチャンク形式が不正です: %s", line);
    return EndHttpTransfer(slot, 2, 0);
}

static int IsBlankLine(const char *line) { return line[0] == 0 || (line[0] == '\r' && line[1] == 0); }

// The body loop of a chunked response: size lines, data, the line end after each chunk's data,
// then trailer lines up to an empty one, within one step's budget. 0 (waiting, or the request
// was ended).
static int ReceiveChunkedBody(int slot)
{
    HttpTransferRecord *record = Http.transfers[slot];
    char line[HTTP_LINE_SIZE];
    BodyBudget budget = StepBudget();
    for (;;) {
        if (!TakeRead(&budget)) return 0;
        if (record->chunkStep == HttpChunkData) {
            char *into;
            // As for a sized body, a memory target grows with the bytes that come, never by
            // the size a chunk announces.
            int room = BodyTarget(record, ReadSize(record->chunkLeft, &budget), &into);
            if (room == 0) return 0;
            int got = NetWorkRecvUnlocked(record->link, into, room);
            if (got < 0) return 0;
            if (got == 0) return EndHttpTransfer(slot, 2, 3);   // closed inside a chunk
            if (StoreBodyBytes(slot, into, got) < 0) return 0;
            budget.bytes -= got;
            record->chunkLeft -= got;
            if (record->chunkLeft == 0) record->chunkStep = HttpChunkDataEnd;
            continue;
        }
        int read = ReadHttpLineStrict(record->link, line);
        // An over-long trailer field is dropped like any long header line; in a size line or
        // after a chunk's data it breaks the framing.
        if (read == -2 && record->chunkStep == HttpChunkTrailer) continue;
        if (read == -2) return FailChunkedBody(slot, line);
        if (read < 0) return 0;
        record->lastActivity = timeGetTime();
        switch (record->chunkStep) {
        case HttpChunkSizeLine: {
            int size = ParseChunkSizeLine(line);
            if (size < 0 || size > 0x7FFFFFFF - record->received) return FailChunkedBody(slot, line);
            record->chunkLeft = size;
            record->chunkStep = size ? HttpChunkData : HttpChunkTrailer;
            break;
        }
        case HttpChunkDataEnd:
            if (!IsBlankLine(line)) return FailChunkedBody(slot, line);
            record->chunkStep = HttpChunkSizeLine;
            break;
        default:   // trailer fields are read and dropped up to the empty line
            if (IsBlankLine(line)) return CompleteBody(slot);
            break;
        }
    }
}

// The body loop of GET and POST: reads while bytes come, within one step's budget (a server
// faster than the engine stores would otherwise hold the pump until the whole body is in); 0.
static int ReceiveBody(int slot, int post)
{
    HttpTransferRecord *record = Http.transfers[slot];
    // A memory target holds a block from the start, an empty body included.
    if (record->toMemory && !record->block && MakeFirstBodyBlock(record) < 0) return EndHttpTransfer(slot, 2, 2);
    if (record->toMemory && record->total < 0 && GrowMemoryBody(record) < 0) return EndHttpTransfer(slot, 2, 2);
    if (record->chunked) return ReceiveChunkedBody(slot);
    BodyBudget budget = StepBudget();
    for (;;) {
        if (record->total >= 0 && record->received >= record->total) break;
        if (!TakeRead(&budget)) return 0;
        char *into;
        // Never take bytes past the announced size.
        int want = record->total >= 0 ? record->total - record->received : HTTP_BODY_READ_SIZE;
        int room = BodyTarget(record, ReadSize(want, &budget), &into);
        if (room == 0) return 0;
        int got = NetWorkRecvUnlocked(record->link, into, room);
        if (got < 0) return 0;
        if (StoreBodyBytes(slot, into, got) < 0) return 0;
        budget.bytes -= got;
        int connected = GetNetWorkAcceptStateUnlocked(record->link);
        int waiting = GetNetWorkDataLengthUnlocked(record->link);
        int ended = got == 0 || (connected == 0 && waiting == 0);
        if (record->total >= 0 && record->received >= record->total) break;
        if (record->total < 0 && ended) break;
        if (ended) return EndHttpTransfer(slot, 2, 3);  // cut short of its announced size
        if (got == 0 || (post && record->total < 0)) return 0;
    }
    return CompleteBody(slot);
}

// A header that cannot be read fails the request, as a bad value does.
static int FailHeader(int slot, const char *line)
{
    WriteLogFormat("HTTP の応答のヘッダー行が不正です: %s", line);
    EndHttpTransfer(slot, 2, 0);
    return -1;
}

// Reads the header line held back in the record, its folded parts joined: 0, or -1 when the
// request was ended. A line longer than a line holds is dropped, unless its value would decide
// how the body is read.
static int TakeHeldHeaderLine(int slot)
{
    HttpTransferRecord *record = Http.transfers[slot];
    record->headerPending = 0;
    const char *line = record->headerLine;
    int length = IsContentLengthLine(line), coding = StartsWithName(line, "transfer-encoding:");
    if (record->headerCut) return length || coding ? FailHeader(slot, line) : 0;
    if (length) return TakeContentLength(slot, line);
    if (coding) return TakeTransferEncoding(slot, line);
    return 0;
}

// Joins a folded line (one that begins with a blank) to the line held back: its blanks become one
// space, as before the line end they continue.
static void JoinFoldedLine(HttpTransferRecord *record, const char *fold, int cut)
{
    char *held = record->headerLine;
    size_t length = strlen(held);
    if (length && held[length - 1] == '\r') length--;
    while (*fold == ' ' || *fold == '\t') fold++;
    size_t more = strlen(fold), room = HTTP_LINE_SIZE - 1 - length;
    if (cut || 1 + more > room) record->headerCut = 1;
    if (room == 0) return;
    if (more > room - 1) more = room - 1;
    held[length] = ' ';
    memcpy(held + length + 1, fold, more);
    held[length + 1 + more] = 0;
}

// Takes one line of the response header (cut: it was longer than a line holds, and these are its
// first bytes). A line is read only once the next one shows that no folded line continues it.
// Only an empty line ends the header; any other line without a colon is no header line, and its
// text, taken for the end of the header, would be stored as the body. 1 the header has ended,
// 0 more is to come, -1 the request was ended.
static int TakeHeaderLine(int slot, const char *line, int cut)
{
    HttpTransferRecord *record = Http.transfers[slot];
    if (line[0] == ' ' || line[0] == '\t') {
        if (!record->headerPending) return FailHeader(slot, line);
        JoinFoldedLine(record, line, cut);
        return 0;
    }
    if (record->headerPending && TakeHeldHeaderLine(slot) < 0) return -1;
    if (!cut && IsBlankLine(line)) return 1;
    // Header bytes are no code-page text: the colon is searched byte by byte.
    if (!strchr(line, ':')) return FailHeader(slot, line);
    CopyString(record->headerLine, line);
    record->headerPending = 1;
    record->headerCut = cut;
    return 0;
}

// Reads the response header one line a pass, by the same rules for every method, so that a
// size query and a download decide alike on the same response: 1 the header has ended (a chunked
// body then has no size, whatever Content-Length said), 0 more is to come or the request was
// ended.
static int ReadResponseHeader(int slot)
{
    HttpTransferRecord *record = Http.transfers[slot];
    char line[HTTP_LINE_SIZE];
    int read = ReadHttpLineStrict(record->link, line);
    if (read == -1) return 0;
    record->lastActivity = timeGetTime();
    if (TakeHeaderLine(slot, line, read == -2) != 1) return 0;
    // A chunked body carries its own framing; a Content-Length beside it does not count.
    if (record->chunked) record->total = -1;
    return 1;
}

static int RunBodyRequest(int slot, int post)
{
    HttpTransferRecord *record = TransferAt(slot);
    if (!record) return -1;
    switch (record->step) {
    case 0:
        if (SendRequest(slot, post ? HttpPost : HttpGet) <= 0) return 0;
        record->step = 1;
        // fall through
    case 1:
        if (ReadStatusLine(slot, !post) != 0) return 0;
        record->step = 2;
        // fall through
    case 2:
        if (ReadResponseHeader(slot) != 1) return 0;
        record->step = 3;
        // fall through
    case 3:
        return ReceiveBody(slot, post);
    case 4:
        return EndHttpTransfer(slot, 0, -1);
    }
    return 0;
}

int RunHttpGet(int slot) { return RunBodyRequest(slot, 0); }
int RunHttpPost(int slot) { return RunBodyRequest(slot, 1); }

int RunHttpHead(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    if (!record) return -1;
    switch (record->step) {
    case 0:
        if (SendRequest(slot, HttpHead) <= 0) return 0;
        record->step = 1;
        // fall through
    case 1:
        if (ReadStatusLine(slot, 0) != 0) return 0;
        record->step = 2;
        // fall through
    case 2:
        // The whole header is read as a download reads it, and its end decides: the size a
        // download would take, or none (no Content-Length, or a chunked body), which ends the
        // query as failed there, as a server's close without a size would.
        if (ReadResponseHeader(slot) != 1) return 0;
        record->step = 3;
        if (record->total < 0) return EndHttpTransfer(slot, 2, 3);
        record->complete = 1;
        return EndHttpTransfer(slot, 0, -1);
    case 3:
        return EndHttpTransfer(slot, 0, -1);
    }
    return 0;
}

int EndHttpTransfer(int slot, int result, int detail)
{
    HttpTransferRecord *record = TransferAt(slot);
    if (!record) return -1;
    // Only the first end touches the caller's pointer: by a later one (the request's free) the
    // program may have handed that pointer to another download.
    int first = record->result == -1;
    if (record->link >= 0) ReleaseNetWorkHandleUnlocked(record->link);
    record->link = -1;
    TrackedFreeUnlocked(record->body);
    record->body = NULL;
    if (record->file != INVALID_HANDLE_VALUE) {
        CloseHandle(record->file);
        record->file = INVALID_HANDLE_VALUE;
        // Only a complete body replaces the target; anything else leaves it as it was.
        int keep = record->result == -1 && result == 0 && record->complete;
        if (keep && !MoveFileExA(record->tempName, record->localName, MOVEFILE_REPLACE_EXISTING)) {
            WriteLogFormat("ダウンロードしたファイルを保存するファイル %s を開けませんでした", record->localName);
            result = 2, detail = 0, keep = 0;
        }
        if (!keep) DeleteFileA(record->tempName);
    }
    if (record->result == -1) record->result = result;
    if (record->errorDetail == -1) record->errorDetail = detail;
    if (record->result == 0 && record->complete && record->total < 0) record->total = record->received;
    // A block still being filled from the body's block holds nothing the caller needs.
    TrackedFreeUnlocked(record->nextBlock);
    record->nextBlock = NULL;
    if (record->toMemory && record->result != 0 && first) {
        TrackedFreeUnlocked(record->block);
        record->block = NULL;
        *record->memoryOut = NULL;
    }
    return 0;
}

int FreeHttpTransferUnlocked(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    if (!record) return -1;
    EndHttpTransfer(slot, 0, -1);
    TrackedFreeUnlocked(record);
    Http.transfers[slot] = NULL;
    Http.transferCount--;
    return 0;
}

int FreeAllHttpTransfersUnlocked()
{
    NoteEngineStep("FreeAllHttpTransfers");
    int left = Http.transferCount;
    for (int slot = 0; slot < HTTP_TRANSFER_SLOTS && left > 0; slot++) {
        if (!Http.transfers[slot]) continue;
        left--;
        FreeHttpTransferUnlocked(slot);
    }
    return 0;
}

int GetHttpTransferResultUnlocked(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    return record ? record->result : -1;
}

int GetHttpTransferErrorUnlocked(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    return record ? record->errorDetail : -1;
}

int GetHttpTransferTotalUnlocked(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    return record ? record->total : -1;
}

int GetHttpTransferReceivedUnlocked(int slot)
{
    HttpTransferRecord *record = TransferAt(slot);
    return record ? record->received : -1;
}

// Takes one line off a raw link. Bytes of a line whose line feed has not come are taken into
// the record as they arrive (bytes left unread would hold back the peer's close, and a response
// cut inside a line would then fail only at the inactivity limit). 0 a line, -1 none yet, -2 an
// over-long line was met (its first 255 bytes are in lineOut; the rest is dropped up to its end).
static int TakeHttpLine(int link, char *lineOut)
{
    NetWorkRecord *record = FindNetWorkRecord(link);
    if (!record) return -1;
    char peeked[NETWORK_LINE_SIZE];
    // Each round takes a line or what arrived, so the loop ends with the bytes that arrived.
    for (int round = 0; round < 64; round++) {
        int room = record->discardingLine ? NETWORK_LINE_SIZE - 1 : NETWORK_LINE_SIZE - 1 - record->lineLength;
        int n = NetWorkRecvToPeekUnlocked(link, peeked, room);
        if (n <= 0) return -1;
        const char *lf = (const char *)memchr(peeked, '\n', (size_t)n);
        int take = lf ? (int)(lf - peeked) + 1 : n;
        NetWorkRecvUnlocked(link, peeked, take);
        if (record->discardingLine) {
            if (lf) record->discardingLine = 0;
            continue;
        }
        int kept = lf ? take - 1 : take;
        memcpy(record->lineBytes + record->lineLength, peeked, (size_t)kept);
        record->lineLength += kept;
        if (lf) {
            memcpy(lineOut, record->lineBytes, (size_t)record->lineLength);
            lineOut[record->lineLength] = 0;
            record->lineLength = 0;
            return 0;
        }
        if (record->lineLength < NETWORK_LINE_SIZE - 1) return -1;  // the line is not complete yet
        // A line longer than the buffer is dropped up to its end.
        WriteLogUnlocked("HTTP の応答に長すぎる行があったので読み飛ばしました\n");
        record->discardingLine = 1;
        record->lineLength = 0;
        memcpy(lineOut, record->lineBytes, NETWORK_LINE_SIZE - 1);
        lineOut[NETWORK_LINE_SIZE - 1] = 0;
        return -2;
    }
    return -1;
}

int ReadHttpHeaderLineUnlocked(int link, char *lineOut)
{
    // Nothing is taken before the whole line is there: bytes taken off a program's connection
    // would no longer show to its reads and data-length queries.
    char peeked[HTTP_LINE_SIZE];
    if (!lineOut) return -1;
    int n = NetWorkRecvToPeekUnlocked(link, peeked, HTTP_LINE_SIZE - 1);
    if (n <= 0) return -1;
    const char *lf = (const char *)memchr(peeked, '\n', (size_t)n);
    if (!lf) return -1;
    int length = (int)(lf - peeked);
    if (NetWorkRecvUnlocked(link, peeked, length + 1) != length + 1) return -1;
    memcpy(lineOut, peeked, (size_t)length);
    lineOut[length] = 0;
    return 0;
}

int ReadHttpLineStrict(int link, char *lineOut) { return TakeHttpLine(link, lineOut); }

int ParseChunkSizeLine(const char *line)
{
    const char *p = line;
    long long value = 0;
    int digits = 0;
    for (;; p++, digits++) {
        int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
              : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : -1;
        if (d < 0) break;
        value = value * 16 + d;
        if (value > 0x7FFFFFFF) return -1;
    }
    if (!digits) return -1;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == ';') return (int)value;
    if (*p == '\r') p++;
    return *p ? -1 : (int)value;
}

int ReadNumberAfterSpace(const char *line)
{
    const char *space = strchr(line, ' ');
    return space ? ParseInt(space) : -1;
}

int ParseContentLength(const char *text)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t') p++;
    if (*p < '0' || *p > '9') return -1;
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > 0x7FFFFFFF) return -1;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
    return *p ? -1 : (int)value;
}
