// The public calls of this subsystem (declarations only; engine.h gathers every group).
// Connections are named by network handles (kind 9); addresses are IPv4 as one 32-bit value
// whose lowest byte is the first octet; ports are host-order, -1 meaning 10001.
#pragma once

// Closes lost connections (autoClose 1) and handles pending socket events; 0.
int PumpNetWorkMessages(int autoClose);
// Name or dotted address into 4 address bytes: 0, -1 not found, -2 not IPv4.
int ResolveHostAddress(const char *name, void *addressOut);
// Connects (or returns the connection that already stands to the address and port): handle or -1.
// A refused connect fails as soon as the socket reports it, its error in the log line; the
// connect timeout is for a peer that does not answer (its line gives the timeout's error, 10060).
int OpenNetWorkLink(int address, int port);
// The one listening socket on every local address: 0, or -1 (a listener exists, or failure).
int StartNetWorkListener(int port);
int StopNetWorkListener();
// Sends what is queued (up to 1 s), then closes; 0 or -1.
int ReleaseNetWorkHandle(int handle);
// 1 connected, 0 not (the loss then counts as reported), -1 bad handle.
int GetNetWorkAcceptState(int handle);
// Framed: bytes waiting; raw: 1 bytes wait, 0 peer closed, -1 nothing yet; -1 bad handle.
int GetNetWorkDataLength(int handle);
// Framed: bytes queued to send; raw: 0; -1 bad handle.
int GetNetWorkSendDataLength(int handle);
// The newest accepted connection not yet taken, or -1: of several waiting, the last accepted
// comes first.
int TakeNewAcceptedNetWork();
// The newest lost connection not yet reported (by the order the connections were made), or -1.
int TakeLostNetWork();
int QueryNetWorkPeerAddress(int handle, int *addressOut);
int QueryOwnAddress(int *addressOut);
// Connect wait in milliseconds (0 = 2,000); 0.
int SetNetWorkConnectTimeout(int milliseconds);
// Options read when a connection is made: framing (1, the default) or raw TCP (0).
int SetNetWorkFramedMode(int framed);
int GetNetWorkRawMode();
int SetNetWorkBufferedMode(int framed);
int GetNetWorkUnbufferedMode();
// 1 (the default): a connection whose loss was reported is closed by the next pump.
int SetNetWorkAutoClose(int on);
int GetNetWorkNoAutoClose();
// Framed: 0 when size bytes were taken (or peeked), -1 when fewer wait; raw: as recv.
int NetWorkRecv(int handle, void *buffer, int size);
int NetWorkRecvToPeek(int handle, void *buffer, int size);
// Framed: 0 when queued, -1 on failure; raw: as send.
int NetWorkSend(int handle, const void *data, int length);

// HTTP/1.0 requests (slots 0-99), driven by the message pump. Each pump pass takes at most
// 256 KiB of a request's body (in at most 32 reads), so a frame loop keeps its rate during a large
// download and sees GetHttpTransferReceived rise from pass to pass.
// Public settings of the proxy: useProxy 1 sends requests through host:port (-1 = 80); 0, or -1
// when the host does not fit 255 bytes.
int StoreProxyConfig(int useProxy, const char *host, int port);
// Copies the proxy settings out (hostOut holds 256 bytes); 0.
int LoadProxyConfig(int *useProxyOut, char *hostOut, int *portOut);
// Reads "ProxyServer" of the current user's Internet settings as host[:port]; 0 or -1.
int ReadSystemProxy();
// Downloads while showing the progress window (no lock held between its steps): 0 when the
// body is complete (its size into sizeOut), else -1. Targets, connects and header rules as for
// BeginHttpDownload.
int DownloadWithProgressWindow(const char *url, const char *saveTarget, void **memoryOut, int *sizeOut,
                               const char *const *parameters);
// The body size a HEAD request reports, or -1 when the request failed or the header gave no size
// (as for BeginHttpSizeQuery).
int AwaitHttpTransfer(const char *url);
// GET (POST with name=value parameters, a list ended by null) into the caller's pointer at
// memoryOut, or, without memoryOut, into a file of the current folder when saveTarget is given.
// The file's name is the text after the URL's last '/', its query string included ("index.htm"
// when that is empty): "http://h/a.cgi?x=1" saves to "a.cgi?x=1", which no Windows folder takes,
// so such a URL is fetched into memory. Slot, or -1 (a refused connect fails at once): also when
// that file cannot be made or replaced, a read-only file included, or its name is a device's
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, in any case, with or without an
// extension, as "aux.txt"), all tried before the request is sent. The URL's path and query go
// out as PercentEncode mode 0 makes them, so a space in them is sent as '+'. A response whose
// header holds a line that is neither empty, nor name: value, nor the folded continuation of
// one, fails with error detail 0; so do two different Content-Length values and a
// Transfer-Encoding other than chunked; a chunked body has no size until it ends, whatever
// Content-Length says.
int BeginHttpDownload(const char *url, const char *saveTarget, void **memoryOut, const char *const *parameters);
// HEAD request for the body's size: slot or -1. Its header is read by the rules of
// BeginHttpDownload and fails where a download would; it ends done with the size a download
// would take, or, where the header ends with none (no Content-Length, or chunked), failed with
// error detail 3.
int BeginHttpSizeQuery(const char *url);
int FreeHttpTransfer(int slot);
int FreeAllHttpTransfers();
// -1 running, 0 done, 2 failed; -1 for a bad slot.
int GetHttpTransferResult(int slot);
// -1 none; 0 status, 1 status 404, 2 no storage for the body, 3 ended early or timed out.
int GetHttpTransferError(int slot);
// Body size (-1 until known), bytes received; -1 for a bad slot.
int GetHttpTransferTotal(int slot);
int GetHttpTransferReceived(int slot);
// One whole line of a raw connection into lineOut (256 bytes): 0, or -1 with nothing taken while
// no line feed lies within its first 255 bytes.
int ReadHttpHeaderLine(int handle, char *lineOut);
// Host, path and file name (128 bytes each) and port (-1 none) of an http URL: 0 or -1.
int SplitHttpUrl(const char *url, char *hostOut, char *pathOut, char *fileNameOut, int *portOut);
// Percent-encodes text in place (mode 0 request path with its query, whose '/', ':', '%', '?', '='
// and '&' stay; 1 parameter value); a space becomes '+' in both modes; the encoded length.
int PercentEncode(char *text, int mode, int countOnly);
// name=value texts joined into an encoded POST body (the caller frees it): its length or -1.
int JoinPostParameters(const char *const *list, char **bodyOut);
