// The text work of the HTTP client: URL splitting, percent-encoding, POST parameters, the proxy
// settings and the request target. Every fixed buffer is filled by bounded copies that refuse a
// text that does not fit.
#include "network/http.h"
#include "core/memory.h"
#include "core/text.h"
#include <stdio.h>
#include <string.h>

HttpState Http;

static const char InternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Copies length bytes of text and a terminator into dest of size bytes; -1 when they do not fit.
static int CopySpan(char *dest, size_t size, const char *text, size_t length)
{
    if (length >= size) return -1;
    memcpy(dest, text, length);
    dest[length] = 0;
    return 0;
}

int SplitHttpUrlUnlocked(const char *url, char *hostOut, char *pathOut, char *localNameOut, int *portOut)
{
    char host[HTTP_TEXT_SIZE], path[HTTP_TEXT_SIZE], localName[HTTP_TEXT_SIZE];
    if (!url) return -1;
    const char *slashes = FindSubString(url, "//");
    if (!slashes) return -1;
    const char *rest = slashes + 2;
    const char *slash = FindFirstChar(rest, '/');
    if (slash) {
        if (CopySpan(host, sizeof(host), rest, (size_t)(slash - rest)) < 0) return -1;
        if (CopyStringBounded(path, sizeof(path), slash) < 0) return -1;
    } else {
        if (CopyStringBounded(host, sizeof(host), rest) < 0) return -1;
        CopyString(path, "/");
    }
    int port = -1;
    char *colon = FindFirstChar(host, ':');
    if (colon) {
        port = ParseInt(colon + 1);
        if (port <= 0) port = -1;
        *colon = 0;
    }
    const char *last = FindLastChar(path, '/');
    const char *name = last ? last + 1 : path;
    CopyString(localName, *name ? name : "index.htm");

    if (hostOut) CopyString(hostOut, host);
    if (pathOut) CopyString(pathOut, path);
    if (localNameOut) CopyString(localNameOut, localName);
    if (portOut) *portOut = port;
    return 0;
}

static int StaysUnencoded(unsigned char c, int mode)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
    if (c == '.' || c == '_' || c == '-' || c == '*') return 1;
    // A request path keeps its separators and its query text as written.
    if (mode == 0 && (c == '/' || c == ':' || c == '%' || c == '?' || c == '=' || c == '&')) return 1;
    return 0;
}

// Writes the three characters of byte c at out.
static void WriteEscape(char *out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    out[0] = '%';
    out[1] = digits[c >> 4];
    out[2] = digits[c & 15];
}

// One unit of text at p: a byte, or in mode 0 a two-byte character, which a request path
// encodes whole. Its byte count; its encoded length into *encodedOut.
static int EncodingUnit(const char *p, int mode, size_t *encodedOut)
{
    unsigned char c = (unsigned char)p[0];
    if (c == ' ' || StaysUnencoded(c, mode)) {
        *encodedOut = 1;
        return 1;
    }
    int bytes = (mode == 0 && IsDoubleByteLead(c) && p[1]) ? 2 : 1;
    *encodedOut = 3 * (size_t)bytes;
    return bytes;
}

int PercentEncodeUnlocked(char *text, int mode, int countOnly)
{
    if (!text) return 0;
    // Counting and writing walk the text by the same units, so a count always matches what
    // encoding writes.
    size_t size = 0, length = 0;
    while (text[size]) {
        size_t encoded;
        size += (size_t)EncodingUnit(text + size, mode, &encoded);
        length += encoded;
    }
    if (countOnly) return (int)length;
    // The text moves once, to the end of the room its encoding takes, and is encoded from there
    // to the front. No unit encodes shorter than itself, so the writes stay behind the bytes
    // still to be read, and the work grows with the length alone.
    char *in = text + (length - size);
    if (in != text) {
        memmove(in, text, size + 1);
        Http.encodeBytesMoved += size + 1;
    }
    char *out = text;
    while (*in) {
        unsigned char c = (unsigned char)in[0], trail = (unsigned char)in[1];
        size_t encoded;
        in += EncodingUnit(in, mode, &encoded);
        if (c == ' ') {
            *out++ = '+';
        } else if (encoded == 1) {
            *out++ = (char)c;
        } else {
            WriteEscape(out, c);
            if (encoded == 6) WriteEscape(out + 3, trail);
            out += encoded;
        }
    }
    return (int)length;
}

int JoinPostParametersUnlocked(const char *const *list, char **bodyOut)
{
    if (!list) return -1;
    long long total = 0;
    int count = 0;
    for (; list[count]; count++) {
        const char *eq = FindFirstChar(list[count], '=');
        if (!eq) return -1;
        total += (eq - list[count]) + 1 + PercentEncodeUnlocked((char *)eq + 1, 1, 1) + 1;
        if (total > 0x7FFFFFF0) return -1;
    }
    if (count == 0) {
        if (bodyOut) *bodyOut = NULL;
        return 0;
    }
    total -= 1;
    char *body = (char *)TrackedCallocUnlocked((size_t)total + 1, "", 0);
    if (!body) return -1;
    char *out = body;
    for (int i = 0; i < count; i++) {
        const char *eq = FindFirstChar(list[i], '=');
        size_t nameLength = (size_t)(eq - list[i]) + 1;
        memcpy(out, list[i], nameLength);
        out += nameLength;
        // The value is copied, then encoded where it lies; the block was sized by the count.
        strcpy(out, eq + 1);
        out += PercentEncodeUnlocked(out, 1, 0);
        if (i + 1 < count) *out++ = '&';
    }
    *out = 0;
    if (bodyOut) *bodyOut = body;
    else TrackedFreeUnlocked(body);
    return (int)total;
}

int StoreProxyConfigUnlocked(int useProxy, const char *host, int port)
{
    char copy[HTTP_PROXY_HOST_SIZE];
    if (CopyStringBounded(copy, sizeof(copy), host ? host : "") < 0) return -1;
    Http.useProxy = useProxy;
    CopyString(Http.proxyHost, copy);
    Http.proxyPort = port == -1 ? 80 : port;
    return 0;
}

int LoadProxyConfigUnlocked(int *useProxyOut, char *hostOut, int *portOut)
{
    if (useProxyOut) *useProxyOut = Http.useProxy;
    if (hostOut) CopyString(hostOut, Http.proxyHost);
    if (portOut) *portOut = Http.proxyPort;
    return 0;
}

int ReadSystemProxyUnlocked()
{
    HKEY key;
    // Reading needs no more than read access.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, InternetSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    DWORD type = 0, size = 0;
    char value[HTTP_PROXY_HOST_SIZE + 1];
    memset(value, 0, sizeof(value));
    LONG status = RegQueryValueExA(key, "ProxyServer", NULL, &type, NULL, &size);
    if (status == ERROR_SUCCESS) {
        // The stored value need not end with a terminator: read at most 255 bytes and refuse a
        // longer one.
        if (size > HTTP_PROXY_HOST_SIZE) {
            RegCloseKey(key);
            return -1;
        }
        DWORD room = HTTP_PROXY_HOST_SIZE - 1;
        status = RegQueryValueExA(key, "ProxyServer", NULL, &type, (BYTE *)value, &room);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return -1;
    value[HTTP_PROXY_HOST_SIZE - 1] = 0;
    CopyString(Http.proxyHost, value);
    char *colon = FindFirstChar(Http.proxyHost, ':');
    if (colon) {
        *colon = 0;
        Http.proxyPort = ParseInt(colon + 1);
        if (Http.proxyPort <= 0) Http.proxyPort = -1;
    } else {
        Http.proxyPort = 80;
    }
    return 0;
}

// Encodes target (a buffer of HTTP_TEXT_SIZE bytes) in place for a request path; -1 when the
// encoded text would not fit.
static int EncodeTargetInPlace(char *target)
{
    if (PercentEncodeUnlocked(target, 0, 1) >= HTTP_TEXT_SIZE) return -1;
    PercentEncodeUnlocked(target, 0, 0);
    return 0;
}

int BuildRequestTarget(int useProxy, int *portOut, char *hostOut, char *targetOut, const char *url,
                       char *localNameOut)
{
    hostOut[0] = 0;
    int port = -1;
    if (useProxy == 1) {
        char path[HTTP_TEXT_SIZE];
        if (SplitHttpUrlUnlocked(url, hostOut, path, localNameOut, &port) < 0) return -1;
        if (EncodeTargetInPlace(path) < 0) return -1;
        char portText[16] = "";
        if (port != -1) snprintf(portText, sizeof(portText), ":%d", port);
        int n = snprintf(targetOut, HTTP_TEXT_SIZE, "http://%s%s%s", hostOut, portText, path);
        if (n < 0 || n >= HTTP_TEXT_SIZE) return -1;
        if (CopyStringBounded(hostOut, HTTP_TEXT_SIZE, Http.proxyHost) < 0) return -1;
        *portOut = Http.proxyPort;
        if (Http.proxyHost[0]) return 0;
        // No proxy host: connect directly after all.
    }
    if (SplitHttpUrlUnlocked(url, hostOut, targetOut, localNameOut, &port) < 0) return -1;
    *portOut = port == -1 ? 80 : port;
    return EncodeTargetInPlace(targetOut);
}
