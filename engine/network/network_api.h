// The public calls of this subsystem (declarations only; engine.h gathers every group).
// Connections are named by network handles (kind 9); addresses are IPv4 as one 32-bit value
// whose lowest byte is the first octet; ports are host-order, -1 meaning 10001.
#pragma once

// Closes lost connections (autoClose 1) and handles pending socket events; 0.
int PumpNetWorkMessages(int autoClose);
// Name or dotted address into 4 address bytes: 0, -1 not found, -2 not IPv4.
int ResolveHostAddress(const char *name, void *addressOut);
// Connects (or returns the connection that already stands to the address and port): handle or -1.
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
// The next accepted connection not yet taken, or -1.
int TakeNewAcceptedNetWork();
// The next lost connection not yet reported, or -1.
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
