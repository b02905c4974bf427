// The download window seen from outside while a download stalls half way: a server holds the
// second half of a 1,000-byte body, a watcher thread grabs the window's 320 x 120 rectangle
// (from the front memory image, or from the primary surface the display shows) until the
// statistics show,
// then lets the server go on. The expected picture follows the window's layout: black, the
// title centred at y 28, a bar from x 90 to 200 at y 92 to 100 (red up to 90 + 500 x 110 / 1000
// = 145, grey after), "50.0%" at (215, 90), and text rows for the remaining time (y 50) and the
// amounts and speed (y 68).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <stdint.h>
#include <stdlib.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/engine_internal.h"
#include "core/window_state.h"
#include "ddraw/screen_surfaces.h"
#include "memimg/memimg.h"
#include "network/http.h"
#include <ddraw.h>

namespace download_window_probe {

const int kWidth = 320, kHeight = 120;

// A 320 x 120 picture as 0x00RRGGBB, reduced to what a 5-6-5 screen keeps.
struct Shot {
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[(size_t)y * kWidth + x]; }
};

inline uint32_t To565Levels(uint32_t rgb) { return rgb & 0xF8FCF8; }

// Grabs the window's rectangle at (left, top) of the screen; false when it cannot be read.
typedef std::function<bool(int left, int top, Shot *shot)> Grabber;

// From the front memory image of memory-image screens (16-bit), under the engine lock.
inline bool GrabFrontMemImg(int left, int top, Shot *shot)
{
    ApiLockScope lock;
    const MEMIMG &m = ScreenSurfaces.FrontMemImg;
    if (!ScreenSurfaces.MemImgsMade || m.Kind != MEMIMG_KIND_16 || left + kWidth > m.Width || top + kHeight > m.Height)
        return false;
    shot->rgb.resize((size_t)kWidth * kHeight);
    for (int y = 0; y < kHeight; y++) {
        const uint16_t *row = (const uint16_t *)(m.Pixels + (size_t)(top + y) * m.Pitch) + left;
        for (int x = 0; x < kWidth; x++) {
            uint16_t p = row[x];
            shot->rgb[(size_t)y * kWidth + x] = ((uint32_t)(p >> 11) << 19) | ((uint32_t)((p >> 5) & 63) << 10) |
                                                ((uint32_t)(p & 31) << 3);
        }
    }
    return true;
}

// What the display shows over DirectDraw surfaces: the primary surface (the whole desktop in a
// window, where the client area's corner is added; the screen itself on a full screen), locked
// under the engine lock.
inline bool GrabPrimary(int left, int top, Shot *shot)
{
    ApiLockScope lock;
    IDirectDrawSurface7 *primary = ScreenSurfaces.Primary;
    if (!primary) return false;
    POINT corner = {0, 0};
    if (IsWindowedModeUnlocked()) ClientToScreen(WndSettings.MainWindow, &corner);
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(primary->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return false;
    bool ok = desc.ddpfPixelFormat.dwRGBBitCount == 16 && corner.x + left + kWidth <= (int)desc.dwWidth &&
              corner.y + top + kHeight <= (int)desc.dwHeight;
    if (ok) {
        shot->rgb.resize((size_t)kWidth * kHeight);
        for (int y = 0; y < kHeight; y++) {
            const uint16_t *row = (const uint16_t *)((const char *)desc.lpSurface + (size_t)(corner.y + top + y) * desc.lPitch) +
                                  corner.x + left;
            for (int x = 0; x < kWidth; x++) {
                uint16_t p = row[x];
                shot->rgb[(size_t)y * kWidth + x] = ((uint32_t)(p >> 11) << 19) | ((uint32_t)((p >> 5) & 63) << 10) |
                                                    ((uint32_t)(p & 31) << 3);
            }
        }
    }
    primary->Unlock(NULL);
    return ok;
}

inline bool IsWhite(uint32_t v) { return v == To565Levels(0xFFFFFF); }
inline bool IsRed(uint32_t v) { return v == To565Levels(0xFF0000); }
inline bool IsGrey(uint32_t v) { return v == To565Levels(0x505050); }

// Text pixels (anti-aliased white on black: any pixel that is not black).
inline int WhiteIn(const Shot &s, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += s.At(x, y) != 0;
    return n;
}

// The bar's two colours end where the layout says, the texts sit in their rows and columns, and
// every text pixel is a grey level of white on black (the window is opaque over the screen's
// colours).
inline void ExpectWindowPicture(const Shot &s)
{
    for (int x = 90; x < 200; x++) {
        for (int y = 92; y < 100; y++) {
            ASSERT_TRUE(x < 145 ? IsRed(s.At(x, y)) : IsGrey(s.At(x, y))) << "bar at " << x << "," << y;
        }
        EXPECT_EQ(0u, s.At(x, 91)) << x;
        EXPECT_EQ(0u, s.At(x, 100)) << x;
    }
    EXPECT_EQ(0u, s.At(89, 95));
    EXPECT_EQ(0u, s.At(200, 95));
    int tinted = 0, bright = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint32_t v = s.At(x, y);
            if (x >= 90 && x < 200 && y >= 92 && y < 100) continue;
            int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            tinted += abs(r - g) > 8 || abs(r - b) > 8;
            bright += (v & 0xFF) >= 0xC0 && (v >> 16) == (v & 0xFF);
        }
    EXPECT_EQ(0, tinted) << "pixels of a colour outside the bar (the screen's green or blue showing through)";
    EXPECT_GT(bright, 50) << "the texts are white (anti-aliased: bright greys)";
    EXPECT_EQ(0, WhiteIn(s, 0, 0, kWidth, 28)) << "nothing above the title";
    EXPECT_GT(WhiteIn(s, 0, 28, kWidth, 48), 30) << "title";
    EXPECT_GT(WhiteIn(s, 0, 50, kWidth, 66), 10) << "remaining time";
    EXPECT_GT(WhiteIn(s, 0, 68, 170, 86), 20) << "amounts, right edge at 170";
    EXPECT_EQ(0, WhiteIn(s, 170, 68, 190, 86)) << "the gap between amounts and speed";
    EXPECT_GT(WhiteIn(s, 190, 68, kWidth, 86), 20) << "speed from x 190";
    EXPECT_GT(WhiteIn(s, 215, 90, kWidth, 106), 10) << "percentage at x 215";
    EXPECT_EQ(0, WhiteIn(s, 0, 88, 90, kHeight)) << "nothing left of the bar";
}

// The picture the layout gives for the title and the percentage, drawn by the test with a font
// of the window's kind, put at the front screen's top-left corner and read back the same way:
// rows 0-49 and 86-119 of the window must match it.
inline void ExpectTitleAndPercentageRows(const Grabber &grab, const Shot &s, const char *title)
{
    // The window's font: size 10, anti-aliased, no texture glyph cache, 60 cached glyphs.
    int textureCache = GetTextureGlyphCache(), cacheChars = GetGlyphCacheCharCount();
    SetTextureGlyphCache(0);
    SetGlyphCacheCharCount(60);
    int font = CreateFontToHandle(NULL, 10, -1, 2, -1, -1, 0, -1, -1);
    SetTextureGlyphCache(textureCache);
    SetGlyphCacheCharCount(cacheChars);
    ASSERT_GE(font, 0);
    int screen = QueryDrawScreen();
    int kind = 0, level = 0;
    QueryBlendMode(&kind, &level);
    SetBlendMode(0, 0);
    // Drawn as a picture of its own (a drawable graph in system memory) and put on the front
    // screen, so the texts get the same pixel levels as the window's.
    int drawValid = QueryDrawValidGraphs(), systemMemory = QueryGraphsInSystemMemory();
    SetDrawValidGraphs(1);
    SetGraphsInSystemMemory(1);
    int graph = CreateEmptyGraphEx(kWidth, kHeight, 1);
    SetDrawValidGraphs(drawValid);
    SetGraphsInSystemMemory(systemMemory);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, SelectDrawScreen(graph));
    PutBox(0, 0, kWidth, kHeight, PackColor(0, 0, 0), 1);
    int white = PackColor(255, 255, 255);
    PutTextWithFont(kWidth / 2 - MeasureTextWithFont(title, -1, font, 0) / 2, 28, title, white, font, 0, 0);
    PutBox(90, 92, 145, 100, PackColor(255, 0, 0), 1);
    PutBox(145, 92, 200, 100, PackColor(80, 80, 80), 1);
    PutTextWithFont(215, 90, "50.0%", white, font, 0, 0);
    SelectDrawScreen(-4);
    PutGraph(0, 0, graph, 0);
    SelectDrawScreen(screen);
    SetBlendMode(kind, level);
    ReleaseGraph(graph, 0);
    FreeFontHandle(font);
    Shot expected;
    ASSERT_TRUE(grab(0, 0, &expected));
    int differ = 0, firstX = -1, firstY = -1;
    uint32_t want = 0, got = 0;
    for (int y = 0; y < kHeight; y++) {
        if (y >= 50 && y < 86) continue;
        for (int x = 0; x < kWidth; x++) {
            if (expected.At(x, y) == s.At(x, y)) continue;
            if (!differ++) firstX = x, firstY = y, want = expected.At(x, y), got = s.At(x, y);
        }
    }
    EXPECT_EQ(0, differ) << "pixels of the title and percentage rows off the layout; first at " << firstX << ","
                         << firstY << " expected " << std::hex << want << " got " << got;
}

// A thread that grabs the window's rectangle every 20 ms and hands each picture to `look` until
// `look` says it showed what was waited for, or for 60 s, a bound that only stops a window that
// never shows it; then it opens the server's gate.
inline std::thread WatchWindowUntil(const Grabber &grab, int left, int top, ScriptedServer *server,
                                    std::function<bool(const Shot &)> look)
{
    return std::thread([&grab, left, top, server, look] {
        for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
            Sleep(20);
            Shot s;
            if (grab(left, top, &s) && look(s)) break;
        }
        SetEvent(server->Gate);
    });
}

// Downloads `path` from the gated server through the window while `watcher` looks at it, then
// lets the watcher go: the call ends with 0 and the whole body in memory.
inline void DownloadWhileWatched(ScriptedServer &server, const char *path, std::thread &watcher,
                                 const std::string &body)
{
    Wnd.Active = 1;
    void *memory = nullptr;
    int size = 0;
    int result = DownloadWithProgressWindow(server.Url(path).c_str(), nullptr, &memory, &size, nullptr);
    watcher.join();
    SetHttpInactivityLimit(0);
    CloseHandle(server.Gate);
    ASSERT_EQ(0, result);
    EXPECT_EQ((int)body.size(), size);
    ASSERT_NE(nullptr, memory);
    EXPECT_TRUE(std::string((char *)memory, size) == body);
    TrackedFree(memory);
}

// Runs a download with its window on the started engine, grabbing the window once the bar
// shows; checks the picture and that the screen and the draw settings come back as they were.
inline void CheckDownloadWindow(const Grabber &grab, int screenWidth, int screenHeight)
{
    const int left = screenWidth / 2 - 160, top = screenHeight / 2 - 60;
    // What the window will cover: two colours split inside its rectangle.
    SelectDrawScreen(-4);
    PutBox(0, 0, screenWidth, screenHeight, PackColor(0, 0, 200), 1);
    PutBox(0, 0, screenWidth / 2, screenHeight, PackColor(0, 160, 0), 1);
    SelectDrawScreen(-2);
    SetBlendMode(1, 128);
    int glyphTexture = GetTextureGlyphCache(), glyphChars = GetGlyphCacheCharCount();
    int systemMemory = QueryGraphsInSystemMemory();
    Shot before;
    ASSERT_TRUE(grab(left, top, &before));
    ASSERT_EQ(To565Levels(0x00A000), before.At(0, 0));
    ASSERT_EQ(To565Levels(0x0000C8), before.At(kWidth - 1, 0));

    std::string body(1000, 'b');
    std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
    ScriptedServer server;
    server.Response = head + body;
    server.Gate = CreateEventA(NULL, TRUE, FALSE, NULL);
    server.GateAt = head.size() + 500;
    server.CloseAfter = true;
    server.Start();

    Shot seen, last;
    bool captured = false;
    int grabs = 0, inactive = 0, received = -9, state = -9;
    // The server holds the rest of the body until the bar showed, or for 60 s, a bound that only
    // stops a window that never shows (a busy machine may draw it late); the transfer's inactivity
    // limit is set past that bound.
    SetHttpInactivityLimit(120000);
    std::thread watcher = WatchWindowUntil(grab, left, top, &server, [&](const Shot &s) {
        grabs++;
        inactive += !IsAppActive();
        received = GetHttpTransferReceived(0);
        state = GetHttpTransferResult(0);
        last = s;
        if (!IsRed(s.At(100, 95)) || !IsGrey(s.At(160, 95)) || WhiteIn(s, 190, 68, kWidth, 86) <= 20) return false;
        seen = s;
        return captured = true;
    });
    DownloadWhileWatched(server, "/d.bin", watcher, body);
    if (::testing::Test::HasFatalFailure()) return;

    ASSERT_TRUE(captured) << "the window never showed its bar: " << grabs << " looks, " << inactive
                          << " while inactive, last (100,95) " << std::hex << (last.rgb.empty() ? 0 : last.At(100, 95))
                          << " (0,0) " << (last.rgb.empty() ? 0 : last.At(0, 0)) << std::dec << " received " << received << " result "
                          << state << " title ink " << (last.rgb.empty() ? 0 : WhiteIn(last, 0, 28, kWidth, 48));
    ExpectWindowPicture(seen);
    Shot after;
    ASSERT_TRUE(grab(left, top, &after));
    int restored = 0;
    for (size_t i = 0; i < after.rgb.size(); i++) restored += after.rgb[i] == before.rgb[i];
    EXPECT_EQ((int)after.rgb.size(), restored) << "what the window covered is back";
    EXPECT_EQ(-2, QueryDrawScreen());
    int kind = -1, level = -1;
    QueryBlendMode(&kind, &level);
    EXPECT_EQ(1, kind);
    EXPECT_EQ(128, level);
    EXPECT_EQ(glyphTexture, GetTextureGlyphCache());
    EXPECT_EQ(glyphChars, GetGlyphCacheCharCount());
    EXPECT_EQ(systemMemory, QueryGraphsInSystemMemory());
    ExpectTitleAndPercentageRows(grab, seen, "d.bin をダウンロード中です");
}

// A download whose server sends no size, watched while half the body has come: the window shows
// the title, the received amount (right edge at x 170) and the speed (from x 190), but no bar,
// percentage or remaining time, which a size would be needed for; the call ends with the body and
// its size once the server closes.
inline void CheckUnsizedDownloadWindow(const Grabber &grab, int screenWidth, int screenHeight)
{
    const int left = screenWidth / 2 - 160, top = screenHeight / 2 - 60;
    std::string body(1000, 'u');
    std::string head = "HTTP/1.0 200 OK\r\nServer: test\r\n\r\n";
    ScriptedServer server;
    server.Response = head + body;
    server.Gate = CreateEventA(NULL, TRUE, FALSE, NULL);
    server.GateAt = head.size() + 500;
    server.Start();
    Shot seen;
    bool captured = false;
    SetHttpInactivityLimit(120000);
    // The server holds the rest of the body until the statistics showed.
    std::thread watcher = WatchWindowUntil(grab, left, top, &server, [&](const Shot &s) {
        if (GetHttpTransferReceived(0) != 500 || WhiteIn(s, 190, 68, kWidth, 86) <= 20 ||
            WhiteIn(s, 0, 68, 170, 86) <= 20)
            return false;
        seen = s;
        return captured = true;
    });
    DownloadWhileWatched(server, "/u.bin", watcher, body);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(captured) << "the window never showed its statistics";
    EXPECT_GT(WhiteIn(seen, 0, 28, kWidth, 48), 30) << "title";
    EXPECT_EQ(0, WhiteIn(seen, 0, 50, kWidth, 66)) << "no remaining time";
    EXPECT_EQ(0, WhiteIn(seen, 170, 68, 190, 86)) << "the gap between amount and speed";
    EXPECT_EQ(0, WhiteIn(seen, 0, 88, kWidth, kHeight)) << "no bar and no percentage";
}

}  // namespace download_window_probe
