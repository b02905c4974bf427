// The public network calls: each takes the engine lock around its internal operation.
#include "network/network.h"
#include "network/network_api.h"
#include "core/api_lock.h"

// Forwards the public network calls to the Unlocked operations and hands back their results
// unchanged. The lock object is a local, so it outlives the evaluation of the return expression
// and the whole operation runs inside its scope. The pump and the socket event handlers it drives
// call the Unlocked forms directly instead of these wrappers. The option setters and getters work
// on shared flags in NetWork.
int PumpNetWorkMessages(int autoClose) { ApiLockScope lock; return PumpNetWorkMessagesUnlocked(autoClose); }
int ResolveHostAddress(const char *name, void *addressOut) { ApiLockScope lock; return ResolveHostAddressUnlocked(name, addressOut); }
int OpenNetWorkLink(int address, int port) { ApiLockScope lock; return OpenNetWorkLinkUnlocked(address, port); }
int StartNetWorkListener(int port) { ApiLockScope lock; return StartNetWorkListenerUnlocked(port); }
int StopNetWorkListener() { ApiLockScope lock; return StopNetWorkListenerUnlocked(); }
int ReleaseNetWorkHandle(int handle) { ApiLockScope lock; return ReleaseNetWorkHandleUnlocked(handle); }
int GetNetWorkAcceptState(int handle) { ApiLockScope lock; return GetNetWorkAcceptStateUnlocked(handle); }
int GetNetWorkDataLength(int handle) { ApiLockScope lock; return GetNetWorkDataLengthUnlocked(handle); }
int GetNetWorkSendDataLength(int handle) { ApiLockScope lock; return GetNetWorkSendDataLengthUnlocked(handle); }
int TakeNewAcceptedNetWork() { ApiLockScope lock; return TakeNewAcceptedNetWorkUnlocked(); }
int TakeLostNetWork() { ApiLockScope lock; return TakeLostNetWorkUnlocked(); }
int QueryNetWorkPeerAddress(int handle, int *addressOut) { ApiLockScope lock; return QueryNetWorkPeerAddressUnlocked(handle, addressOut); }
int QueryOwnAddress(int *addressOut) { ApiLockScope lock; return QueryOwnAddressUnlocked(addressOut); }
int SetNetWorkConnectTimeout(int milliseconds) { ApiLockScope lock; return SetNetWorkConnectTimeoutUnlocked(milliseconds); }
// The flag is stored inverted: 0 sets rawMode to 1 and any other value sets it to 0, so
// GetNetWorkRawMode returns 1 after a call with 0.
int SetNetWorkFramedMode(int framed) { ApiLockScope lock; return SetNetWorkFramedModeUnlocked(framed); }
int GetNetWorkRawMode() { ApiLockScope lock; return GetNetWorkRawModeUnlocked(); }
// Writes the same rawMode flag as SetNetWorkFramedMode, so the later of the two calls decides what
// both getters return.
int SetNetWorkBufferedMode(int framed) { ApiLockScope lock; return SetNetWorkBufferedModeUnlocked(framed); }
int GetNetWorkUnbufferedMode() { ApiLockScope lock; return GetNetWorkUnbufferedModeUnlocked(); }
// Also stored inverted: after a call with 0, GetNetWorkNoAutoClose returns 1.
int SetNetWorkAutoClose(int on) { ApiLockScope lock; return SetNetWorkAutoCloseUnlocked(on); }
int GetNetWorkNoAutoClose() { ApiLockScope lock; return GetNetWorkNoAutoCloseUnlocked(); }
int NetWorkRecv(int handle, void *buffer, int size) { ApiLockScope lock; return NetWorkRecvUnlocked(handle, buffer, size); }
int NetWorkRecvToPeek(int handle, void *buffer, int size) { ApiLockScope lock; return NetWorkRecvToPeekUnlocked(handle, buffer, size); }
int NetWorkSend(int handle, const void *data, int length) { ApiLockScope lock; return NetWorkSendUnlocked(handle, data, length); }
