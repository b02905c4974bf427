// URL splitting, percent-encoding, POST parameters, the proxy settings and the download
// window's texts: pure text work, no connection.
#include <gtest/gtest.h>
#include "support/import_counter.h"
#include "network/http.h"
#include "network/network_api.h"
#include "core/memory.h"
#include <windows.h>
#include <ctype.h>
#include <functional>
#include <string.h>
#include <string>
#include <vector>

TEST(HttpUrl, SplitsHostPortPathAndLocalName)
{
    struct Case {
        const char *url;
        int result;
        const char *host, *path, *name;
        int port;
    } cases[] = {
        {"http://example.test", 0, "example.test", "/", "index.htm", -1},
        {"http://example.test/", 0, "example.test", "/", "index.htm", -1},
        {"http://example.test/dir/", 0, "example.test", "/dir/", "index.htm", -1},
        {"http://example.test:8080/a/b.txt?x=1", 0, "example.test", "/a/b.txt?x=1", "b.txt?x=1", 8080},
        {"http://example.test:/x", 0, "example.test", "/x", "x", -1},
        {"http://example.test:0/x", 0, "example.test", "/x", "x", -1},
        {"ftp://h/y", 0, "h", "/y", "y", -1},
        {"example.test/x", -1, "", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        char host[128] = "", path[128] = "", name[128] = "";
        int port = 0;
        ASSERT_EQ(c.result, SplitHttpUrl(c.url, host, path, name, &port));
        if (c.result != 0) continue;
        EXPECT_STREQ(c.host, host);
        EXPECT_STREQ(c.path, path);
        EXPECT_STREQ(c.name, name);
        EXPECT_EQ(c.port, port);
    }
    EXPECT_EQ(0, SplitHttpUrl("http://h/only-name", nullptr, nullptr, nullptr, nullptr));
}

TEST(HttpUrl, PartsThatDoNotFitTheirBuffersAreRefused)
{
    std::string longHost = "http://" + std::string(130, 'h') + "/x";
    std::string longPath = "http://h/" + std::string(130, 'p');
    char host[128], path[128], name[128];
    int port;
    EXPECT_EQ(-1, SplitHttpUrl(longHost.c_str(), host, path, name, &port));
    EXPECT_EQ(-1, SplitHttpUrl(longPath.c_str(), host, path, name, &port));
    // A target that fits before encoding but not after.
    std::string wide = "http://h/" + std::string(60, ' ') + "%%%" + std::string(40, '~');
    EXPECT_EQ(-1, BuildRequestTarget(0, &port, host, path, wide.c_str(), name));
    EXPECT_EQ(0, BuildRequestTarget(0, &port, host, path, "http://h/a b~", name));
    EXPECT_STREQ("/a+b%7E", path);
    EXPECT_EQ(80, port);
}

TEST(HttpUrl, PercentEncodingByMode)
{
    struct Case {
        const char *text;
        int mode;
        const char *encoded;
    } cases[] = {
        {"a b/c:d%e?f=g&h", 0, "a+b/c:d%e?f=g&h"},
        {"a b/c:d%e?f=g&h", 1, "a+b%2Fc%3Ad%25e%3Ff%3Dg%26h"},
        {".-_*~", 1, ".-_*%7E"},
        {"\x82\xA0", 0, "%82%A0"},
        {"\x83\x41", 0, "%83%41"},
        {"\x83\x41", 1, "%83A"},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoded);
        char text[128];
        strcpy(text, c.text);
        int counted = PercentEncode(text, c.mode, 1);
        EXPECT_STREQ(c.text, text) << "counting changes nothing";
        EXPECT_EQ((int)strlen(c.encoded), counted) << "the count follows the rule that writes";
        EXPECT_EQ((int)strlen(c.encoded), PercentEncode(text, c.mode, 0));
        EXPECT_STREQ(c.encoded, text);
    }
}

TEST(HttpUrl, PostParametersJoinWithEncodedValues)
{
    const char *pair[] = {"a=1 2", "b=x/y", nullptr};
    char *body = nullptr;
    EXPECT_EQ(13, JoinPostParameters(pair, &body));
    ASSERT_NE(nullptr, body);
    EXPECT_STREQ("a=1+2&b=x%2Fy", body);
    TrackedFree(body);

    const char *one[] = {"n=v=w&x", nullptr};
    EXPECT_EQ(11, JoinPostParameters(one, &body));
    EXPECT_STREQ("n=v%3Dw%26x", body) << "only values are encoded";
    TrackedFree(body);

    const char *none[] = {nullptr};
    body = (char *)1;
    EXPECT_EQ(0, JoinPostParameters(none, &body));
    EXPECT_EQ(nullptr, body);
    const char *bad[] = {"a=1", "novalue", nullptr};
    EXPECT_EQ(-1, JoinPostParameters(bad, &body));
    EXPECT_EQ(-1, JoinPostParameters(nullptr, &body));
}

namespace {
// The encoding rule written out on its own: a space becomes '+'; letters, digits and ".-_*" stay,
// in mode 0 (a request path with its query) also '/', ':', '%', '?', '=' and '&'; every other byte
// becomes %XX, and in mode 0 a code page 932 lead byte (0x81-0x9F, 0xE0-0xFC) that has a byte
// after it is encoded together with that byte, whatever it is.
std::string ModelEncode(const std::string &text, int mode)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    auto escape = [&](unsigned char c) { out += '%'; out += hex[c >> 4]; out += hex[c & 15]; };
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        bool keep = isalnum(c) || strchr(".-_*", c) || (mode == 0 && strchr("/:%?=&", c));
        if (c == ' ') out += '+';
        else if (c && keep) out += (char)c;
        else if (mode == 0 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < text.size()) {
            escape(c);
            escape((unsigned char)text[++i]);
        } else escape(c);
    }
    return out;
}

// Texts that try the edges of the rule: lead bytes whose trail byte is a letter, a space or
// another lead byte, a lead byte as the last byte, runs of encoded bytes, every byte value.
std::vector<std::string> TrickyTexts()
{
    std::vector<std::string> texts = {
        "", " ", "%", "/%/%", "a b/c:d%e?f=g&h", "\x81", "x\x81", "\x81" "A", "\x83\x41\x83",
        "\x81 \x81\x81\x81", "\xE0\x9F\xFC\xFD\xFF", "\x9F/%\xE0=", std::string(200, '%') + "a",
    };
    std::string every;
    for (int c = 1; c < 256; c++) every += (char)c;
    texts.push_back(every);
    unsigned x = 777;
    for (int n = 0; n < 40; n++) {
        std::string t;
        for (int i = 0; i < 1 + n * 37; i++) {
            x = x * 1103515245u + 12345u;
            // Mostly the bytes the rule treats apart, some of any value.
            static const char pick[] = "aZ9 /%:?=&.\x81\x9F\xE0\xFC" "A";
            unsigned char c = (x >> 24) & 1 ? (unsigned char)pick[(x >> 16) % (sizeof(pick) - 1)] : (unsigned char)(x >> 16);
            t += (char)(c ? c : 'q');
        }
        texts.push_back(t);
    }
    return texts;
}
}

// Encoding in place gives what the rule gives, byte for byte, in both modes; the count equals the
// encoded length. A POST body joins the texts as values with their names as written.
TEST(HttpUrl, EncodingMatchesTheRuleOnTrickyTexts)
{
    for (const std::string &text : TrickyTexts()) {
        for (int mode = 0; mode < 2; mode++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << text.size() << " bytes");
            std::string expected = ModelEncode(text, mode);
            std::vector<char> buffer(text.size() * 3 + 1, '#');
            memcpy(buffer.data(), text.c_str(), text.size() + 1);
            EXPECT_EQ((int)expected.size(), PercentEncode(buffer.data(), mode, 1));
            EXPECT_EQ((int)expected.size(), PercentEncode(buffer.data(), mode, 0));
            EXPECT_TRUE(std::string(buffer.data()) == expected) << "expected " << expected << "\n got " << buffer.data();
        }
        // Names are copied as written.
        std::string first = "n=" + text, second = "a b%/*=" + text;
        const char *list[] = {first.c_str(), second.c_str(), nullptr};
        std::string expected = "n=" + ModelEncode(text, 1) + "&a b%/*=" + ModelEncode(text, 1);
        char *body = nullptr;
        ASSERT_EQ((int)expected.size(), JoinPostParameters(list, &body));
        ASSERT_NE(nullptr, body);
        EXPECT_TRUE(std::string(body) == expected);
        TrackedFree(body);
    }
}

// Encoding moves the text once whatever its escapes: the bytes moved are the text's length and
// terminator, not the rest of the text once for every escape (which took seconds, under the
// engine lock, for a few hundred KiB). Values one third escaped and base64-like, one parameter or
// several; and PercentEncode of a request path. The engine's count of bytes moved is witnessed by
// the C runtime's account: the bytes its memmove moved for the call (the test's thread alone).
TEST(HttpUrl, EncodingMovesTheTextOnce)
{
    import_counter::Counting<import_counter::Moves> moves("msvcrt.dll", "memmove");
    ASSERT_TRUE(moves.Installed());
    // The bytes the C runtime moved for work, on this thread.
    auto runtimeMoved = [](const std::function<void()> &work) {
        import_counter::Moves::Bytes = 0;
        import_counter::Moves::Watched = GetCurrentThreadId();
        work();
        import_counter::Moves::Watched = 0;
        return import_counter::Moves::Bytes;
    };
    const size_t size = 256 * 1024;
    std::string third, base64;
    for (size_t i = 0; i < size; i++) third += "a/b%cd"[i % 6];
    unsigned x = 99;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        base64 += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(x >> 16) & 63];
    }
    for (const std::string *value : {&third, &base64}) {
        std::string one = "v=" + *value, half = "w=" + value->substr(0, size / 2);
        const char *single[] = {one.c_str(), nullptr};
        const char *pair[] = {half.c_str(), one.c_str(), nullptr};
        for (const char *const *list : {single, pair}) {
            size_t valueBytes = 0;
            for (const char *const *p = list; *p; p++) valueBytes += strlen(*p) - 2 + 1;
            unsigned long long before = Http.encodeBytesMoved;
            char *body = nullptr;
            int length = 0;
            unsigned long long moved = runtimeMoved([&] { length = JoinPostParameters(list, &body); });
            ASSERT_GT(length, 0);
            EXPECT_EQ(ModelEncode(*value, 1), std::string(body + length - ModelEncode(*value, 1).size()));
            EXPECT_GT(moved, 0u) << "the text moved by the runtime's memmove";
            EXPECT_LE(moved, valueBytes) << "bytes memmove moved for " << valueBytes - 1 << " value bytes; the engine counted "
                                         << Http.encodeBytesMoved - before;
            EXPECT_LE(Http.encodeBytesMoved - before, valueBytes) << "bytes moved for " << valueBytes - 1 << " value bytes";
            TrackedFree(body);
        }
    }
    std::vector<char> path(3 * size + 1);
    memcpy(path.data(), base64.c_str(), size + 1);
    path[0] = ' ';
    std::string expected = ModelEncode(path.data(), 0);
    unsigned long long before = Http.encodeBytesMoved;
    int encoded = 0;
    unsigned long long moved = runtimeMoved([&] { encoded = PercentEncode(path.data(), 0, 0); });
    EXPECT_EQ((int)expected.size(), encoded);
    EXPECT_LE(moved, size + 1) << "bytes memmove moved; the engine counted " << Http.encodeBytesMoved - before;
    EXPECT_LE(Http.encodeBytesMoved - before, size + 1);
    EXPECT_TRUE(expected == path.data());
}

namespace {
// Seconds on the performance counter of the fastest of up to rounds runs of each of two works,
// run by turns so that a busy machine's pauses fall on both alike and drop out of the fastest.
// After four rounds, a second work over stopPast times the first ends the rounds.
void FastestOfTwo(int rounds, double stopPast, const std::function<void()> &first, const std::function<void()> &second,
                  double *firstOut, double *secondOut)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    *firstOut = *secondOut = 1e30;
    for (int round = 0; round < rounds; round++) {
        for (int which = 0; which < 2; which++) {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            (which ? second : first)();
            QueryPerformanceCounter(&end);
            double seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
            double *out = which ? secondOut : firstOut;
            if (seconds < *out) *out = seconds;
        }
        // Past any margin after a few rounds: no need to wait for more rounds of a slow second
        // work. Fewer rounds would let a busy machine's pauses, landing in each of them, decide.
        if (round >= 3 && *secondOut > stopPast * *firstOut) break;
    }
}
}

// Beside the counter above, the clock: the encoder's cost grows with the text's length alone.
// One text of 256 KiB takes about as long as 256 texts of 1 KiB with the same bytes (a third of
// them escaped), where an encoder that moved the rest of the text at each escape takes 256 times
// as long for the long one. The short texts are encoded one after another along the same buffer,
// so that both works touch the same memory and a busy machine's caches weigh on both alike. As a
// parameter value (mode 1) and as a request path (mode 0); the fastest of a few rounds of each,
// with a margin of 16 either way: a busy machine's pauses can land in every round of the longer
// work (a linear encoder has shown up to 11 times here beside other work).
TEST(HttpUrl, EncodingCostGrowsWithTheLengthAlone)
{
    const size_t small = 1024, large = 256 * small;
    for (int mode = 0; mode < 2; mode++) {
        SCOPED_TRACE(mode);
        // Mode 0 keeps '/' and '%': '"' and '<' are escaped there instead.
        const char *pattern = mode ? "a/b%cd" : "a\"b<cd";
        std::string text;
        for (size_t i = 0; i < large; i++) text += pattern[i % 6];
        std::vector<char> buffer(3 * large + 1);
        // count texts of length bytes, each in the room its encoding takes after the one before.
        auto encode = [&](size_t length, int count) {
            size_t escapes = 0;
            for (size_t i = 0; i < length; i++) escapes += strchr(mode ? "/%" : "\"<", text[i]) != nullptr;
            for (int n = 0; n < count; n++) {
                char *at = buffer.data() + 3 * length * n;
                memcpy(at, text.data(), length);
                at[length] = 0;
                ASSERT_EQ((int)(length + 2 * escapes), PercentEncode(at, mode, 0));
            }
        };
        double shortTexts = 0, longText = 0;
        FastestOfTwo(15, 64, [&] { encode(small, 256); }, [&] { encode(large, 1); }, &shortTexts, &longText);
        EXPECT_LT(longText, 16 * shortTexts) << "256 texts of 1 KiB: " << shortTexts * 1000 << " ms; one of 256 KiB: "
                                            << longText * 1000 << " ms";
    }
}

TEST(HttpProxy, SettingsStoreAndLoadWithinTheirSize)
{
    EXPECT_EQ(0, StoreProxyConfig(1, "proxy.test", -1));
    int use = 0, port = 0;
    char host[256];
    EXPECT_EQ(0, LoadProxyConfig(&use, host, &port));
    EXPECT_EQ(1, use);
    EXPECT_STREQ("proxy.test", host);
    EXPECT_EQ(80, port);
    std::string tooLong(300, 'p');
    EXPECT_EQ(-1, StoreProxyConfig(0, tooLong.c_str(), 3128));
    EXPECT_EQ(0, LoadProxyConfig(&use, host, &port));
    EXPECT_STREQ("proxy.test", host) << "a refused host changes nothing";
    EXPECT_EQ(0, LoadProxyConfig(nullptr, nullptr, nullptr));
    StoreProxyConfig(0, "", 0);
}

TEST(HttpProxy, TheSystemValueIsReadWithinItsBuffer)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER,
                                             "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                                             NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
    char saved[512];
    DWORD savedSize = sizeof(saved), savedType = 0;
    bool hadValue = RegQueryValueExA(key, "ProxyServer", NULL, &savedType, (BYTE *)saved, &savedSize) == ERROR_SUCCESS;
    struct Case {
        std::string value;
        DWORD type;
        int result;
        const char *host;
        int port;
    } cases[] = {
        {std::string("127.0.0.1:8080", 15), REG_SZ, 0, "127.0.0.1", 8080},
        {std::string("proxyhost", 10), REG_SZ, 0, "proxyhost", 80},
        {std::string("p:abc", 6), REG_SZ, 0, "p", -1},
        {std::string("abc"), REG_BINARY, 0, "abc", 80},   // stored without a terminator
        {std::string(300, 'x'), REG_BINARY, -1, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.substr(0, 20));
        StoreProxyConfig(0, "before", 1);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "ProxyServer", 0, c.type, (const BYTE *)c.value.data(),
                                                (DWORD)c.value.size()));
        EXPECT_EQ(c.result, ReadSystemProxy());
        char host[256];
        int use = -1, port = 0;
        LoadProxyConfig(&use, host, &port);
        EXPECT_EQ(0, use) << "reading the system value does not switch the proxy on";
        if (c.result != 0) {
            EXPECT_STREQ("before", host);
            continue;
        }
        EXPECT_STREQ(c.host, host);
        EXPECT_EQ(c.port, port);
    }
    RegDeleteValueA(key, "ProxyServer");
    EXPECT_EQ(-1, ReadSystemProxy()) << "no value";
    if (hadValue) RegSetValueExA(key, "ProxyServer", 0, savedType, (const BYTE *)saved, savedSize);
    RegCloseKey(key);
    StoreProxyConfig(0, "", 0);
}

TEST(HttpProxy, RequestTargetsThroughTheProxyNameTheOriginInFull)
{
    int port = 0;
    char host[128], target[128], name[128];
    StoreProxyConfig(1, "127.0.0.1", 3128);
    EXPECT_EQ(0, BuildRequestTarget(1, &port, host, target, "http://origin.test:81/a b/c.txt", name));
    EXPECT_STREQ("127.0.0.1", host);
    EXPECT_EQ(3128, port);
    EXPECT_STREQ("http://origin.test:81/a+b/c.txt", target);
    EXPECT_STREQ("c.txt", name);
    EXPECT_EQ(0, BuildRequestTarget(1, &port, host, target, "http://origin.test/x", name));
    EXPECT_STREQ("http://origin.test/x", target);
    StoreProxyConfig(1, "", 3128);
    EXPECT_EQ(0, BuildRequestTarget(1, &port, host, target, "http://origin.test/x", name));
    EXPECT_STREQ("origin.test", host) << "an empty proxy host means a direct request";
    EXPECT_STREQ("/x", target);
    EXPECT_EQ(80, port);
    StoreProxyConfig(0, "", 0);
}

TEST(DownloadWindow, AmountsAndTimesRead)
{
    struct Amount {
        double value;
        const char *text;
        char unit;
    } amounts[] = {
        {838860, "819.2", 'k'}, {838861, "0.8", 'M'}, {0, "0.0", 'k'}, {1536, "1.5", 'k'},
        {3145728, "3.0", 'M'}, {858993460, "0.8", 'G'}, {-1, "0.0", 'k'},
    };
    for (const Amount &a : amounts) {
        char text[32];
        EXPECT_EQ(a.unit, FormatByteAmount(a.value, text)) << a.value;
        EXPECT_STREQ(a.text, text) << a.value;
    }
    struct Time {
        int ms;
        const char *text;
    } times[] = {
        {125000, "2分 5秒"}, {3725000, "1時間 2分 "}, {90061000, "1日 1時間 "}, {5000, "5秒"}, {0, "0秒"},
    };
    for (const Time &t : times) {
        char text[64];
        EXPECT_EQ(0, FormatRemainingTime(text, t.ms));
        EXPECT_STREQ(t.text, text) << t.ms;
    }
}

TEST(DownloadWindow, TextsAndPlaceForOneRedraw)
{
    DownloadWindowTexts texts;
    ComposeDownloadWindowTexts("file.bin", 1536, 3145728, 900, &texts);
    EXPECT_STREQ("file.bin をダウンロード中です", texts.title);
    EXPECT_EQ(0, texts.showStatistics) << "no statistics within the first second";
    ComposeDownloadWindowTexts("file.bin", 1536, 3145728, 3000, &texts);
    EXPECT_EQ(1, texts.showStatistics);
    EXPECT_STREQ("1.5 kbyte/3.0 Mbyte", texts.amounts);
    EXPECT_STREQ("0.0%", texts.percentage);
    EXPECT_STREQ("0.5 kbyte/sec", texts.speed);
    EXPECT_EQ(0, texts.barFill);
    ComposeDownloadWindowTexts("f", 50, 100, 10000, &texts);
    EXPECT_EQ(55, texts.barFill);
    EXPECT_STREQ("50.0%", texts.percentage);
    EXPECT_STREQ("あと 10秒", texts.remaining);
    ComposeDownloadWindowTexts("f", 2048, -1, 2000, &texts);
    EXPECT_STREQ("2.0 kbyte", texts.amounts) << "without a size only the amount received";
    EXPECT_STREQ("", texts.percentage);
    int left, top;
    PlaceDownloadWindow(800, 600, &left, &top);
    EXPECT_EQ(240, left);
    EXPECT_EQ(240, top);
}
