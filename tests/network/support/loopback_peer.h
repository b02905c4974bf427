// Plain blocking WinSock helpers on 127.0.0.1, shared by the network tests and benchmark.
#pragma once
#include <winsock2.h>
#include <string.h>

inline sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = LoopbackAddress(0);
    bind(s, (sockaddr *)&a, sizeof(a));
    int length = sizeof(a);
    getsockname(s, (sockaddr *)&a, &length);
    closesocket(s);
    return ntohs(a.sin_port);
}

// Sends all bytes; false on failure.
inline bool PeerSendAll(SOCKET s, const void *data, int length)
{
    const char *p = (const char *)data;
    while (length > 0) {
        int n = send(s, p, length, 0);
        if (n <= 0) return false;
        p += n, length -= n;
    }
    return true;
}

// Receives exactly length bytes; false on failure or timeout.
inline bool PeerRecvAll(SOCKET s, void *data, int length)
{
    char *p = (char *)data;
    while (length > 0) {
        int n = recv(s, p, length, 0);
        if (n <= 0) return false;
        p += n, length -= n;
    }
    return true;
}
