// The two blocking HTTP calls, made of public calls so the pump runs between them: a download
// with its progress window, and the wait for a URL's size. Also the window's texts.
#include "network/http.h"
#include "network/network_api.h"
#include "ddraw/ddraw_api.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/message_pump.h"
#include "core/window_options.h"
#include "core/text.h"
#include <stdio.h>
#include <string.h>

#define DOWNLOAD_WINDOW_WIDTH 320
#define DOWNLOAD_WINDOW_HEIGHT 120
#define DOWNLOAD_BAR_WIDTH 110

int FormatByteAmount(double amount, char *textOut)
{
    char unit;
    if (amount > 858993459.2) {
        snprintf(textOut, 32, "%.1f", amount / 1073741824.0);
        unit = 'G';
    } else if (amount > 838860.8) {
        snprintf(textOut, 32, "%.1f", amount / 1048576.0);
        unit = 'M';
    } else {
        snprintf(textOut, 32, "%.1f", amount / 1024.0);
        if (strcmp(textOut, "-0.0") == 0) CopyString(textOut, "0.0");
        unit = 'k';
    }
    return unit;
}

int FormatRemainingTime(char *textOut, int milliseconds)
{
    char part[32];
    int m = milliseconds;
    int days = 0, hours = 0;
    textOut[0] = 0;
    if (m >= 86400000) {
        snprintf(part, sizeof(part), "%d日 ", m / 86400000);
        AppendString(textOut, part);
        m %= 86400000;
        days = 1;
    }
    if (m >= 3600000) {
        snprintf(part, sizeof(part), "%d時間 ", m / 3600000);
        AppendString(textOut, part);
        m %= 3600000;
        hours = 1;
    }
    if (days) return 0;
    if (m >= 60000) {
        snprintf(part, sizeof(part), "%d分 ", m / 60000);
        AppendString(textOut, part);
        m %= 60000;
    }
    if (hours) return 0;
    snprintf(part, sizeof(part), "%d秒", m / 1000);
    AppendString(textOut, part);
    return 0;
}

int ComposeDownloadWindowTexts(const char *localName, int received, int total, int elapsed,
                               DownloadWindowTexts *out)
{
    memset(out, 0, sizeof(*out));
    snprintf(out->title, sizeof(out->title), "%s をダウンロード中です", localName);
    if (elapsed <= 1000) return 0;
    out->showStatistics = 1;
    char amount[32], amountTotal[32], remaining[48];
    char unit = (char)FormatByteAmount(received, amount);
    if (total > 0) {
        // Without a size there is no bar, percentage or remaining time to show.
        out->barFill = (int)((double)received * DOWNLOAD_BAR_WIDTH / total);
        if (out->barFill > DOWNLOAD_BAR_WIDTH) out->barFill = DOWNLOAD_BAR_WIDTH;
        snprintf(out->percentage, sizeof(out->percentage), "%.1f%%", (double)received * 100.0 / total);
        if (received != 0) {
            FormatRemainingTime(remaining, (int)((double)(total - received) / received * elapsed));
            snprintf(out->remaining, sizeof(out->remaining), "あと %s", remaining);
        }
        char totalUnit = (char)FormatByteAmount(total, amountTotal);
        snprintf(out->amounts, sizeof(out->amounts), "%s %cbyte/%s %cbyte", amount, unit, amountTotal, totalUnit);
    } else {
        snprintf(out->amounts, sizeof(out->amounts), "%s %cbyte", amount, unit);
    }
    char speed[32];
    char speedUnit = (char)FormatByteAmount((double)(int)(received / (elapsed * 0.001)), speed);
    snprintf(out->speed, sizeof(out->speed), "%s %cbyte/sec", speed, speedUnit);
    return 0;
}

void PlaceDownloadWindow(int screenWidth, int screenHeight, int *left, int *top)
{
    *left = screenWidth / 2 - DOWNLOAD_WINDOW_WIDTH / 2;
    *top = screenHeight / 2 - DOWNLOAD_WINDOW_HEIGHT / 2;
}

// Waits, pumping, until the request is no longer running or the program is to end: 0, or -1 when
// the program is to end. A request that shows no progress for the inactivity limit is given up
// here too, so the wait returns even when no pump advances it.
static int WaitForTransfer(int slot, void (*redraw)(int slot, DWORD start, void *user), void *user)
{
    DWORD start = (DWORD)ReadMilliClock(0);
    DWORD progressAt = start;
    int lastReceived = 0;
    if (ProcessMessage() != 0) return -1;
    while (GetHttpTransferResult(slot) == -1) {
        if (redraw) {
            WaitVerticalBlanks(1);
            Sleep(1);
            redraw(slot, start, user);
        }
        if (ProcessMessage() != 0) return -1;
        int received = GetHttpTransferReceived(slot);
        DWORD now = (DWORD)ReadMilliClock(0);
        if (received != lastReceived) {
            lastReceived = received;
            progressAt = now;
        } else if (now - progressAt > (DWORD)HttpInactivityLimit() + 1000) {
            return 0;
        }
    }
    return 0;
}

struct DownloadWindow {
    char localName[HTTP_TEXT_SIZE];
    DownloadWindowTexts texts;
    DownloadWindowGraphs graphs;
};

static void RedrawDownloadWindow(int slot, DWORD start, void *user)
{
    DownloadWindow *window = (DownloadWindow *)user;
    if (!IsAppActive() || GetHttpTransferReceived(slot) == -1) return;
    ComposeDownloadWindowTexts(window->localName, GetHttpTransferReceived(slot), GetHttpTransferTotal(slot),
                               (int)((DWORD)ReadMilliClock(0) - start), &window->texts);
    ShowDownloadWindow(&window->graphs, &window->texts);
}

// Takes the window down (putting back what it covered while the program is active and not
// ending), frees the request and returns result.
static int EndDownloadWindow(DownloadWindow *window, int slot, int result)
{
    int putBack = window->graphs.open && ProcessMessage() == 0 && IsAppActive();
    CloseDownloadWindow(&window->graphs, putBack);
    if (slot >= 0) FreeHttpTransfer(slot);
    return result;
}

int DownloadWithProgressWindowUnlocked(const char *url, const char *saveTarget, void **memoryOut,
                                       int *sizeOut, const char *const *parameters)
{
    if (!memoryOut && !saveTarget) saveTarget = "";
    DownloadWindow window;
    memset(&window, 0, sizeof(window));
    SplitHttpUrl(url, NULL, NULL, window.localName, NULL);
    // Without graphics (or when they refuse the window's font or graphs) the download runs
    // without its picture.
    if (OpenDownloadWindow(&window.graphs) == 0 && IsAppActive()) ShowDownloadWindow(&window.graphs, NULL);

    int slot = BeginHttpDownload(url, saveTarget, memoryOut, parameters);
    if (slot < 0) {
        PrintToLog("ファイル %s のダウンロードに失敗しました", window.localName);
        return EndDownloadWindow(&window, -1, -1);
    }
    WaitForTransfer(slot, RedrawDownloadWindow, &window);
    int result = GetHttpTransferResult(slot);
    if (result == 0) {
        if (sizeOut) *sizeOut = GetHttpTransferTotal(slot);
        return EndDownloadWindow(&window, slot, 0);
    }
    if (result == 2) PrintToLog("ファイル %s のダウンロードでエラーが発生しました", window.localName);
    return EndDownloadWindow(&window, slot, -1);
}

int AwaitHttpTransferUnlocked(const char *url)
{
    int slot = BeginHttpSizeQuery(url);
    if (slot < 0) return -1;
    WaitForTransfer(slot, NULL, NULL);
    if (GetHttpTransferResult(slot) != 0) {
        FreeHttpTransfer(slot);
        return -1;
    }
    int total = GetHttpTransferTotal(slot);
    FreeHttpTransfer(slot);
    return total;
}
