// The public HTTP calls: each takes the engine lock around its internal operation, except the
// two blocking calls, whose own public calls take it step by step.
#include "network/http.h"
#include "network/network_api.h"
#include "core/api_lock.h"

// Forwards HTTP calls to their Unlocked counterparts and hands back the results unchanged. A
// transfer begins with a call that returns a slot number; the result, error, total and received
// calls poll that slot, and freeing it ends its use. The transfer records behind the slots are
// shared state, so the lock object lives until the return value has been computed.
int StoreProxyConfig(int useProxy, const char *host, int port) { ApiLockScope lock; return StoreProxyConfigUnlocked(useProxy, host, port); }
int LoadProxyConfig(int *useProxyOut, char *hostOut, int *portOut) { ApiLockScope lock; return LoadProxyConfigUnlocked(useProxyOut, hostOut, portOut); }
int ReadSystemProxy() { ApiLockScope lock; return ReadSystemProxyUnlocked(); }
int DownloadWithProgressWindow(const char *url, const char *saveTarget, void **memoryOut, int *sizeOut,
                               const char *const *parameters)
{
    // A lock taken here would be held until the whole download ends.
    return DownloadWithProgressWindowUnlocked(url, saveTarget, memoryOut, sizeOut, parameters);
}
int AwaitHttpTransfer(const char *url) { return AwaitHttpTransferUnlocked(url); }
// With memoryOut given, saveTarget is ignored; the pointer is cleared now and written again by
// later steps, so it must outlive the transfer.
int BeginHttpDownload(const char *url, const char *saveTarget, void **memoryOut, const char *const *parameters) { ApiLockScope lock; return BeginHttpDownloadUnlocked(url, saveTarget, memoryOut, parameters); }
int BeginHttpSizeQuery(const char *url) { ApiLockScope lock; return BeginHttpSizeQueryUnlocked(url); }
// Freeing a running file download deletes its temporary file; a memory block already handed out
// stays with the caller.
int FreeHttpTransfer(int slot) { ApiLockScope lock; return FreeHttpTransferUnlocked(slot); }
int FreeAllHttpTransfers() { ApiLockScope lock; return FreeAllHttpTransfersUnlocked(); }
// -1 means still running but also an empty slot, so polling a freed slot never sees an end.
int GetHttpTransferResult(int slot) { ApiLockScope lock; return GetHttpTransferResultUnlocked(slot); }
int GetHttpTransferError(int slot) { ApiLockScope lock; return GetHttpTransferErrorUnlocked(slot); }
int GetHttpTransferTotal(int slot) { ApiLockScope lock; return GetHttpTransferTotalUnlocked(slot); }
int GetHttpTransferReceived(int slot) { ApiLockScope lock; return GetHttpTransferReceivedUnlocked(slot); }
int ReadHttpHeaderLine(int handle, char *lineOut) { ApiLockScope lock; return ReadHttpHeaderLineUnlocked(handle, lineOut); }
int SplitHttpUrl(const char *url, char *hostOut, char *pathOut, char *fileNameOut, int *portOut) { ApiLockScope lock; return SplitHttpUrlUnlocked(url, hostOut, pathOut, fileNameOut, portOut); }
int PercentEncode(char *text, int mode, int countOnly) { ApiLockScope lock; return PercentEncodeUnlocked(text, mode, countOnly); }
int JoinPostParameters(const char *const *list, char **bodyOut) { ApiLockScope lock; return JoinPostParametersUnlocked(list, bodyOut); }
