// The download window drawn with GDI on the main window: a 320 x 120 picture composed off screen
// (black, white texts, a red bar on grey) and copied to the middle of the client area, with what
// it covers saved first and put back at the end.
#include "network/http.h"
#include "core/window_options.h"
#include "core/text.h"
#include <string.h>

#define PICTURE_WIDTH 320
#define PICTURE_HEIGHT 120
#define BAR_LEFT 90
#define BAR_RIGHT 200
#define BAR_TOP 92
#define BAR_BOTTOM 100

static void FillArea(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    if (right <= left) return;
    RECT area = {left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

static int TextWidth(HDC dc, const char *text)
{
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
    return size.cx;
}

static void PutText(HDC dc, int x, int y, const char *text)
{
    TextOutA(dc, x, y, text, (int)strlen(text));
}

static void PutCentred(HDC dc, int y, const char *text)
{
    PutText(dc, PICTURE_WIDTH / 2 - TextWidth(dc, text) / 2, y, text);
}

int DrawDownloadWindowPicture(HDC dc, HFONT font, const DownloadWindowTexts *texts)
{
    FillArea(dc, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, RGB(0, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : NULL;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    if (!texts) {
        PutCentred(dc, 28, "接続中です");
    } else {
        PutCentred(dc, 28, texts->title);
        if (texts->showStatistics) {
            if (texts->percentage[0]) {
                FillArea(dc, BAR_LEFT, BAR_TOP, BAR_LEFT + texts->barFill, BAR_BOTTOM, RGB(255, 0, 0));
                FillArea(dc, BAR_LEFT + texts->barFill, BAR_TOP, BAR_RIGHT, BAR_BOTTOM, RGB(80, 80, 80));
                PutText(dc, 215, 90, texts->percentage);
            }
            if (texts->remaining[0]) PutCentred(dc, 50, texts->remaining);
            PutText(dc, 190, 68, texts->speed);
            PutText(dc, 170 - TextWidth(dc, texts->amounts), 68, texts->amounts);
        }
    }
    if (oldFont) SelectObject(dc, oldFont);
    return 0;
}

int OpenDownloadWindow(DownloadWindowGdi *w)
{
    memset(w, 0, sizeof(*w));
    w->window = QueryMainWindow();
    if (!w->window) return -1;
    RECT client;
    GetClientRect(w->window, &client);
    PlaceDownloadWindow(client.right - client.left, client.bottom - client.top, &w->left, &w->top);
    HDC screen = GetDC(w->window);
    if (!screen) return -1;
    w->font = CreateFontA(-10, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "");
    w->backgroundDc = CreateCompatibleDC(screen);
    w->background = CreateCompatibleBitmap(screen, PICTURE_WIDTH, PICTURE_HEIGHT);
    w->pictureDc = CreateCompatibleDC(screen);
    w->picture = CreateCompatibleBitmap(screen, PICTURE_WIDTH, PICTURE_HEIGHT);
    int made = w->font && w->backgroundDc && w->background && w->pictureDc && w->picture;
    if (made) {
        w->oldBackground = SelectObject(w->backgroundDc, w->background);
        w->oldPicture = SelectObject(w->pictureDc, w->picture);
        BitBlt(w->backgroundDc, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, screen, w->left, w->top, SRCCOPY);
    }
    ReleaseDC(w->window, screen);
    if (!made) {
        CloseDownloadWindow(w, 0);
        return -1;
    }
    w->open = 1;
    return 0;
}

void ShowDownloadWindow(DownloadWindowGdi *w, const DownloadWindowTexts *texts)
{
    if (!w->open) return;
    DrawDownloadWindowPicture(w->pictureDc, w->font, texts);
    HDC screen = GetDC(w->window);
    if (!screen) return;
    BitBlt(screen, w->left, w->top, PICTURE_WIDTH, PICTURE_HEIGHT, w->pictureDc, 0, 0, SRCCOPY);
    ReleaseDC(w->window, screen);
}

void CloseDownloadWindow(DownloadWindowGdi *w, int putBackground)
{
    if (w->open && putBackground) {
        HDC screen = GetDC(w->window);
        if (screen) {
            BitBlt(screen, w->left, w->top, PICTURE_WIDTH, PICTURE_HEIGHT, w->backgroundDc, 0, 0, SRCCOPY);
            ReleaseDC(w->window, screen);
        }
    }
    if (w->oldBackground) SelectObject(w->backgroundDc, w->oldBackground);
    if (w->oldPicture) SelectObject(w->pictureDc, w->oldPicture);
    if (w->background) DeleteObject(w->background);
    if (w->picture) DeleteObject(w->picture);
    if (w->backgroundDc) DeleteDC(w->backgroundDc);
    if (w->pictureDc) DeleteDC(w->pictureDc);
    if (w->font) DeleteObject(w->font);
    memset(w, 0, sizeof(*w));
}
