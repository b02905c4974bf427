// The download window drawn with the engine's own calls: a 320 x 120 window graph (black, white
// texts, a red bar on grey) put on the front screen in the middle of the screen, with what it
// covers kept in a background graph and put back at the end. Made of public calls only: the
// lock is not held between them, so the pump advances the download while the window shows.
#include "network/http.h"
#include "core/window_api.h"
#include "ddraw/ddraw_api.h"
#include "font/font_api.h"
#include "graphics/graphics_api.h"
#include "image/image_api.h"
#include <string.h>

#define PICTURE_WIDTH 320
#define PICTURE_HEIGHT 120
#define BAR_LEFT 90
#define BAR_RIGHT 200
#define BAR_TOP 92
#define BAR_BOTTOM 100
#define FRONT_SCREEN (-4)
#define WINDOW_FONT_SIZE 10
#define WINDOW_FONT_TYPE 2
#define WINDOW_GLYPH_CACHE_CHARS 60

static int TextWidth(int font, const char *text) { return MeasureTextWithFont(text, -1, font, 0); }

static void PutWhiteText(const DownloadWindowGraphs *w, int x, int y, const char *text)
{
    PutTextWithFont(x, y, text, PackColor(255, 255, 255), w->font, 0, 0);
}

static void PutCentred(const DownloadWindowGraphs *w, int y, const char *text)
{
    PutWhiteText(w, PICTURE_WIDTH / 2 - TextWidth(w->font, text) / 2, y, text);
}

int DrawDownloadWindowPicture(const DownloadWindowGraphs *w, const DownloadWindowTexts *texts)
{
    PutBox(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, PackColor(0, 0, 0), 1);
    if (!texts) {
        PutCentred(w, 28, "接続中です");
        return 0;
    }
    PutCentred(w, 28, texts->title);
    if (!texts->showStatistics) return 0;
    if (texts->percentage[0]) {
        if (texts->barFill > 0)
            PutBox(BAR_LEFT, BAR_TOP, BAR_LEFT + texts->barFill, BAR_BOTTOM, PackColor(255, 0, 0), 1);
        if (BAR_LEFT + texts->barFill < BAR_RIGHT)
            PutBox(BAR_LEFT + texts->barFill, BAR_TOP, BAR_RIGHT, BAR_BOTTOM, PackColor(80, 80, 80), 1);
        PutWhiteText(w, 215, 90, texts->percentage);
    }
    if (texts->remaining[0]) PutCentred(w, 50, texts->remaining);
    PutWhiteText(w, 190, 68, texts->speed);
    PutWhiteText(w, 170 - TextWidth(w->font, texts->amounts), 68, texts->amounts);
    return 0;
}

// Puts back the draw screen and blend mode the program had.
static void RestoreDrawSettings(const DownloadWindowGraphs *w)
{
    SelectDrawScreen(w->savedScreen);
    SetBlendMode(w->savedBlend, w->savedBlendLevel);
}

static void FreeWindowParts(DownloadWindowGraphs *w)
{
    if (w->background >= 0) ReleaseGraph(w->background, 0);
    if (w->picture >= 0) ReleaseGraph(w->picture, 0);
    if (w->font >= 0) FreeFontHandle(w->font);
    w->background = w->picture = w->font = -1;
}

int OpenDownloadWindow(DownloadWindowGraphs *w)
{
    memset(w, 0, sizeof(*w));
    w->background = w->picture = w->font = -1;
    w->savedScreen = QueryDrawScreen();
    QueryBlendMode(&w->savedBlend, &w->savedBlendLevel);
    int textureCache = GetTextureGlyphCache();
    int cacheChars = GetGlyphCacheCharCount();
    SelectDrawScreen(FRONT_SCREEN);

    SetTextureGlyphCache(0);
    SetGlyphCacheCharCount(WINDOW_GLYPH_CACHE_CHARS);
    w->font = CreateFontToHandle(NULL, WINDOW_FONT_SIZE, -1, WINDOW_FONT_TYPE, -1, -1, 0, -1, -1);
    SetTextureGlyphCache(textureCache);
    SetGlyphCacheCharCount(cacheChars);
    if (w->font < 0) {
        RestoreDrawSettings(w);
        return -1;
    }

    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    PlaceDownloadWindow(width, height, &w->left, &w->top);
    int systemMemory = QueryGraphsInSystemMemory();
    SetGraphsInSystemMemory(1);
    w->background = CreateEmptyGraphEx(PICTURE_WIDTH, PICTURE_HEIGHT, 1);
    // The picture is drawn into the window graph, so it is made drawable: a graph that is not
    // refuses to be the draw screen, and the picture would land on the front screen's corner.
    int drawValid = QueryDrawValidGraphs();
    SetDrawValidGraphs(1);
    w->picture = CreateEmptyGraphEx(PICTURE_WIDTH, PICTURE_HEIGHT, 1);
    SetDrawValidGraphs(drawValid);
    int made = w->background >= 0 && w->picture >= 0 &&
               CopyScreenToGraph(w->left, w->top, w->left + PICTURE_WIDTH, w->top + PICTURE_HEIGHT,
                                 w->background, 1) == 0;
    SetGraphsInSystemMemory(systemMemory);
    if (!made) {
        FreeWindowParts(w);
        RestoreDrawSettings(w);
        return -1;
    }
    w->open = 1;
    return 0;
}

void ShowDownloadWindow(DownloadWindowGraphs *w, const DownloadWindowTexts *texts)
{
    if (!w->open) return;
    // The window is opaque whatever blend mode the program left set.
    SetBlendMode(0, 0);
    if (SelectDrawScreen(w->picture) == 0) DrawDownloadWindowPicture(w, texts);
    SelectDrawScreen(FRONT_SCREEN);
    PutGraph(w->left, w->top, w->picture, 0);
}

void CloseDownloadWindow(DownloadWindowGraphs *w, int putBackground)
{
    if (!w->open) return;
    SetBlendMode(0, 0);
    if (putBackground) {
        SelectDrawScreen(FRONT_SCREEN);
        PutGraph(w->left, w->top, w->background, 0);
    }
    FreeWindowParts(w);
    RestoreDrawSettings(w);
    w->open = 0;
}
