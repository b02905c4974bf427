// Internal header of the HTTP client: transfer records and slots, the proxy settings and the
// text work on URLs and parameters.
#pragma once
#include <windows.h>
#include "network/network_pump.h"

#define HTTP_TEXT_SIZE 128
#define HTTP_PATH_SIZE 256
#define HTTP_PROXY_HOST_SIZE 256
// Body bytes are read at most this many at a time; a file body is written through a block of
// this size, one WriteFile for each read.
#define HTTP_BODY_READ_SIZE (64 * 1024)
// The body work of one transfer step, so that a pump pass never waits for a whole body: a step
// stores at most this many body bytes (received rises by at most this much in a pass) ...
#define HTTP_BODY_BYTES_PER_PASS (256 * 1024)
// ... in at most this many reads (a chunked body's size and end lines count as reads). The rest
// waits on the socket for the next pass.
#define HTTP_BODY_READS_PER_PASS 32
// A memory body without a size starts in a block of this size. Once half of a block is filled,
// a block twice its size is made and the bytes are moved into it at most this many a pass, so
// that no pass copies the whole body; the caller's pointer takes the larger block once it holds
// every byte received.
#define HTTP_FIRST_BODY_BLOCK (16 * 1024)
#define HTTP_BODY_MOVE_PER_PASS (2 * HTTP_BODY_BYTES_PER_PASS)
#define HTTP_LINE_SIZE 256
#define HTTP_REQUEST_TEXT_SIZE 512
// A transfer with no progress for this long ends as failed (and so do the waiting calls).
#define HTTP_DEFAULT_INACTIVITY_LIMIT 30000

enum HttpMethod { HttpGet = 0, HttpPost = 1, HttpHead = 2 };

struct HttpTransferRecord {
    int method;
    int step;
    int result;          // -1 running, 0 done, 2 failed
    int errorDetail;     // -1 none, 0 status, 1 404, 2 storage for the body, 3 ended early
    int link;
    int toMemory;
    HANDLE file;         // the temporary file being written; none when closed
    void **memoryOut;
    int total;           // body size from Content-Length, -1 while none was received
    int received;
    char localName[HTTP_TEXT_SIZE];
    char host[HTTP_TEXT_SIZE];
    char path[HTTP_PATH_SIZE];
    char *body;
    int bodyLength;
    unsigned char address[4];
    int port;
    // The file is written under a temporary name in the same folder and takes the local name
    // only once the body is complete.
    char tempName[MAX_PATH];
    unsigned char *block;   // memory target: the body block handed to the caller
    int blockSize;
    unsigned char *nextBlock;   // an unsized memory body: the larger block being filled from block
    int nextBlockSize;
    int nextFilled;             // bytes of block moved into nextBlock so far
    // Counts of the moves to a larger block, for the tests and the benchmark: how many, and the
    // bytes they copied in all.
    int blockMoves;
    long long bytesMoved;
    int lengthSeen;         // a Content-Length line was taken
    int complete;           // the body (or the size) arrived whole
    DWORD lastActivity;
    int chunked;            // the body comes in chunks (Transfer-Encoding: chunked)
    int chunkStep;          // HttpChunkStep: where in the chunked body the request is
    int chunkLeft;          // data bytes of the current chunk still to come
    // The request text (its head; a POST's body stays in body) leaves as the socket takes it,
    // a part in each step, so that no step waits on a peer that reads slowly or not at all.
    char requestText[HTTP_REQUEST_TEXT_SIZE];
    int requestLength;      // 0 until the text is made
    int requestSent;        // bytes of requestText sent
    int bodySent;           // bytes of body sent
    // The last header line, taken only when the next line shows that no folded line continues
    // it; headerCut when it was longer than the line holds.
    char headerLine[HTTP_LINE_SIZE];
    int headerPending;
    int headerCut;
};

enum HttpChunkStep { HttpChunkSizeLine = 0, HttpChunkData = 1, HttpChunkDataEnd = 2, HttpChunkTrailer = 3 };

struct HttpState {
    HttpTransferRecord *transfers[HTTP_TRANSFER_SLOTS];
    int transferCount;
    int useProxy;
    char proxyHost[HTTP_PROXY_HOST_SIZE];
    int proxyPort;
    int inactivityLimit;    // 0: HTTP_DEFAULT_INACTIVITY_LIMIT
    // Bytes the percent-encoder has moved inside the texts it encoded, for the tests and the
    // benchmark: once each text's length when it needs escapes.
    unsigned long long encodeBytesMoved;
};

extern HttpState Http;

int AllocHttpTransfer();
int BeginHttpDownloadUnlocked(const char *url, const char *saveTarget, void **memoryOut,
                              const char *const *parameters);
int BeginHttpSizeQueryUnlocked(const char *url);
int ConnectToUrlHost(const char *url, int useProxy, void *addressOut, char *hostOut, char *pathOut,
                     char *localNameOut, int *portOut);
int RunHttpGet(int slot);
int RunHttpPost(int slot);
int RunHttpHead(int slot);
int EndHttpTransfer(int slot, int result, int detail);
int FreeHttpTransferUnlocked(int slot);
int GetHttpTransferResultUnlocked(int slot);
int GetHttpTransferErrorUnlocked(int slot);
int GetHttpTransferTotalUnlocked(int slot);
int GetHttpTransferReceivedUnlocked(int slot);
// A program's call: one whole line (up to 255 bytes, the LF removed, a CR kept) taken off a raw
// connection into lineOut (256 bytes): 0, or -1 with nothing taken while no LF lies within the
// first 255 waiting bytes (the line is not complete yet, or longer than lineOut holds: the
// program then reads its bytes with NetWorkRecv).
int ReadHttpHeaderLineUnlocked(int link, char *lineOut);
// A response line of the engine's own requests, as above but for the request's own connection:
// the bytes of a line whose LF has not come are taken as they arrive and kept with the
// connection, and an over-long line gives -2 with its first 255 bytes in lineOut (the rest is
// dropped up to its LF).
int ReadHttpLineStrict(int link, char *lineOut);
// The size of a chunk from its size line: hexadecimal digits, then optional blanks and an
// extension after ';'; -1 for anything else or a size past 2^31 - 1.
int ParseChunkSizeLine(const char *line);
int ReadNumberAfterSpace(const char *line);
// The value of a Content-Length line after its colon: digits only, surrounded by blanks; -1 for
// anything else or a value past 2^31 - 1.
int ParseContentLength(const char *text);
// Milliseconds without progress after which a transfer fails (0 restores the default).
void SetHttpInactivityLimit(int milliseconds);
int HttpInactivityLimit();

int SplitHttpUrlUnlocked(const char *url, char *hostOut, char *pathOut, char *localNameOut, int *portOut);
int PercentEncodeUnlocked(char *text, int mode, int countOnly);
int JoinPostParametersUnlocked(const char *const *list, char **bodyOut);
int StoreProxyConfigUnlocked(int useProxy, const char *host, int port);
int LoadProxyConfigUnlocked(int *useProxyOut, char *hostOut, int *portOut);
int ReadSystemProxyUnlocked();
int BuildRequestTarget(int useProxy, int *portOut, char *hostOut, char *targetOut, const char *url,
                       char *localNameOut);

int DownloadWithProgressWindowUnlocked(const char *url, const char *saveTarget, void **memoryOut,
                                       int *sizeOut, const char *const *parameters);
int AwaitHttpTransferUnlocked(const char *url);
// "%.1f" of the amount in GiB, MiB or KiB into textOut; the unit letter 'G', 'M' or 'k'.
int FormatByteAmount(double amount, char *textOut);
// At most two units ("%d日 %d時間 ", "%d時間 %d分 ", "%d分 %d秒", "%d秒"); 0.
int FormatRemainingTime(char *textOut, int milliseconds);

// The texts and the bar of the download window for one redraw.
struct DownloadWindowTexts {
    char title[192];
    int showStatistics;     // more than a second has passed
    int barFill;            // red part of the bar, 0..110 pixels
    char percentage[32];
    char remaining[64];     // empty when nothing was received yet
    char speed[64];
    char amounts[64];
};
int ComposeDownloadWindowTexts(const char *localName, int received, int total, int elapsed,
                               DownloadWindowTexts *out);
// The window's top-left corner on a screen of the given size.
void PlaceDownloadWindow(int screenWidth, int screenHeight, int *left, int *top);

// The download window: two 320 x 120 graphs (what the window covers, and its picture) and its
// font, on the front screen, with the program's draw settings kept to be put back.
struct DownloadWindowGraphs {
    int left, top;
    int font, background, picture;   // -1 when not made
    int savedScreen, savedBlend, savedBlendLevel;
    int open;
};
// Draws the 320 x 120 picture at (0, 0) of the draw screen: "接続中です" when texts is none.
int DrawDownloadWindowPicture(const DownloadWindowGraphs *w, const DownloadWindowTexts *texts);
// Saves what the window will cover and makes its font and graphs: 0, or -1 (graphics refused
// them) with nothing left made and the draw settings as they were.
int OpenDownloadWindow(DownloadWindowGraphs *w);
// Draws the picture in the window graph and puts it on the front screen.
void ShowDownloadWindow(DownloadWindowGraphs *w, const DownloadWindowTexts *texts);
// Puts the covered area back when asked, frees everything and restores the draw settings.
void CloseDownloadWindow(DownloadWindowGraphs *w, int putBackground);
