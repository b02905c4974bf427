#include "input/ime.h"
#include "input/char_queue.h"
#include "input/input_device.h"
#include "input/text_input_draw.h"
#include "core/api_lock.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/main_window.h"
#include "core/memory.h"
#include "core/message_pump.h"
#include "core/startup.h"
#include "core/text.h"
#include "core/window_state.h"
#include "graphics/shapes.h"  // RectEdge
#include "image/color_format.h"
#include <string.h>

ImeStateRecord ImeState;
CursorBlinkRecord CursorBlink;
int TextInputColors[TEXT_INPUT_COLOR_COUNT];

namespace {
enum {
    ColorEntryText, ColorCursor, ColorCompositionBack, ColorCompositionCursor, ColorUnderline,
    ColorSelected, ColorModeName,
};

void FreeCandidates()
{
    if (ImeState.Candidates) TrackedFreeUnlocked(ImeState.Candidates);
    ImeState.Candidates = NULL;
}

// Reads one composition-string kind into a buffer of IME_COMPOSITION_SIZE bytes; the byte count.
int ReadCompositionString(HIMC context, DWORD kind, char *buffer)
{
    char raw[IME_COMPOSITION_SIZE];
    LONG n = ImmGetCompositionStringA(context, kind, raw, IME_COMPOSITION_SIZE - 1);
    return StoreCompositionBytes(buffer, raw, n);
}

void ReadClauses(HIMC context)
{
    DWORD raw[IME_MAX_CLAUSES];
    LONG n = ImmGetCompositionStringA(context, GCS_COMPCLAUSE, raw, sizeof(raw));
    StoreImeClauses(raw, n);
}

void HandleComposition(HWND window, LPARAM flags)
{
    HWND imeWindow = ImmGetDefaultIMEWnd(window);
    HIMC context = ImmGetContext(imeWindow);
    if (flags & GCS_COMPSTR) ReadCompositionString(context, GCS_COMPSTR, ImeState.Composition);
    if (flags & GCS_RESULTSTR) {
        char result[IME_COMPOSITION_SIZE];
        int n = ReadCompositionString(context, GCS_RESULTSTR, result);
        for (int i = 0; i < n; i++) PushCharQueueUnlocked((unsigned char)result[i]);
        ReadCompositionString(context, GCS_COMPSTR, ImeState.Composition);
    }
    if (flags & GCS_CURSORPOS) {
        LONG pos = ImmGetCompositionStringA(context, GCS_CURSORPOS, NULL, 0);
        ImeState.CompositionCursor = ByteCountToCharCountUnlocked(ImeState.Composition, pos);
    }
    if (flags & GCS_COMPCLAUSE) ReadClauses(context);
    ImmReleaseContext(imeWindow, context);
}

void ReadCandidateList(HWND window)
{
    HWND imeWindow = ImmGetDefaultIMEWnd(window);
    HIMC context = ImmGetContext(imeWindow);
    DWORD size = ImmGetCandidateListA(context, 0, NULL, 0);
    if (size == 0) {
        ImmReleaseContext(imeWindow, context);
        WriteLogFormat("漢字変換候補のデータサイズが０でした  DefHWND:%x IMC:%x\n",
                       (unsigned)(UINT_PTR)imeWindow, (unsigned)(UINT_PTR)context);
        return;
    }
    FreeCandidates();
    ImeState.Candidates = (CANDIDATELIST *)TrackedAllocUnlocked(size, "", 0);
    if (!ImeState.Candidates) {
        ImmReleaseContext(imeWindow, context);
        AbortEngineFormat("漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                          (int)size);
    }
    if (ImmGetCandidateListA(context, 0, ImeState.Candidates, size) == 0) {
        FreeCandidates();
        ImmReleaseContext(imeWindow, context);
        WriteLogFormat("漢字変換候補の取得に失敗しました  BufSize:%d\n", (int)size);
        return;
    }
    // The copy is read by offsets later: trust only what lies inside it.
    if (ImeState.Candidates->dwSize > size) ImeState.Candidates->dwSize = size;
    ImmReleaseContext(imeWindow, context);
}

void HandleOpenStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (ImeState.OpenStatusGuard) return;
    ImeState.OpenStatusGuard = 1;
    DefWindowProcA(window, message, wParam, lParam);
    long long start = ReadMicroClockUnlocked(0);
    while (ReadMicroClockUnlocked(0) - start < 2000)
        if (ProcessMessageUnlocked() != 0) break;
    ImeState.OpenStatusGuard = 0;
    HWND imeWindow = ImmGetDefaultIMEWnd(window);
    HIMC context = ImmGetContext(imeWindow);
    ImeState.Open = ImmGetOpenStatus(context) ? 1 : 0;
    ImmReleaseContext(imeWindow, context);
}

LRESULT HandleImeNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case IMN_OPENCANDIDATE:
    case IMN_CHANGECANDIDATE:
    case IMN_SETCANDIDATEPOS:
        ReadCandidateList(window);
        return 0;
    case IMN_CLOSECANDIDATE:
        FreeCandidates();
        return 0;
    case IMN_SETOPENSTATUS:
        HandleOpenStatus(window, message, wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Candidate i of the held list, or an empty text when its offset lies outside the copy or the
// text has no terminator inside it.
const char *CandidateText(int i)
{
    const CANDIDATELIST *list = ImeState.Candidates;
    DWORD size = list->dwSize;
    DWORD offsetsEnd = (DWORD)offsetof(CANDIDATELIST, dwOffset) + (DWORD)(i + 1) * sizeof(DWORD);
    if (offsetsEnd > size) return "";
    DWORD offset = list->dwOffset[i];
    if (offset >= size) return "";
    const char *text = (const char *)list + offset;
    if (!memchr(text, 0, size - offset)) return "";
    return text;
}

int MeasureAll(const char *text) { return TextInputDraw.MeasureText(text, (int)strlen(text)); }

void DrawCandidateWindow(int cursorX, int y, int size, int perPage, const RECT &area)
{
    const CANDIDATELIST *list = ImeState.Candidates;
    // The count may claim more entries than the copy holds; CandidateText guards each one.
    unsigned count = list->dwCount, selection = list->dwSelection;
    unsigned pageStart = (unsigned)perPage * (selection / (unsigned)perPage);
    char texts[64][FORMAT_BUFFER_SIZE];
    int n = 0, maxWidth = 0;
    for (unsigned i = pageStart; i < count && n < perPage && n < 64; i++, n++) {
        FormatString(texts[n], "%d:%s", n + 1, CandidateText((int)i));
        int w = MeasureAll(texts[n]);
        if (w > maxWidth) maxWidth = w;
    }
    char counter[FORMAT_BUFFER_SIZE];
    FormatString(counter, "%d/%d", (int)selection + 1, (int)count);
    int counterWidth = MeasureAll(counter);
    if (counterWidth > maxWidth) maxWidth = counterWidth;

    int half = size / 2, third = size / 3;
    RECT r = {cursorX, y + size + half, cursorX + maxWidth + 2 * third,
              y + (n + 2) * size + half + 2 * third};
    int height = r.bottom - r.top;
    if (r.bottom > area.bottom) {
        if (y - half - height >= area.top) {
            r.bottom = y - half;
            r.top = r.bottom - height;
        } else {
            r.top -= r.bottom - area.bottom;
            r.bottom = area.bottom;
        }
    }
    if (r.right > area.right) {
        r.left -= r.right - area.right;
        r.right = area.right;
    }
    TextInputDraw.PutBox(r.left, r.top, r.right, r.bottom, 0, 1);
    TextInputDraw.PutBox(r.left, r.top, r.right, r.bottom, TextInputColors[ColorCompositionBack], 0);
    for (int k = 0; k < n; k++) {
        int color = pageStart + k == selection ? TextInputColors[ColorSelected]
                                               : TextInputColors[ColorCursor];
        TextInputDraw.PutText(r.left + third, r.top + third + k * size, texts[k], color, 0);
    }
    TextInputDraw.PutText(r.left + third + maxWidth - counterWidth, r.top + third + n * size,
                          counter, TextInputColors[ColorCursor], 0);

    HWND imeWindow = ImmGetDefaultIMEWnd(WndSettings.MainWindow);
    HIMC context = ImmGetContext(imeWindow);
    ImmNotifyIME(context, NI_SETCANDIDATE_PAGESIZE, 0, (DWORD)perPage);
    ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, pageStart);
    ImmReleaseContext(imeWindow, context);
}

// Wrapped drawing works in 64 bits (a box's width alone may pass the int range) and hands the
// drawers coordinates held within it (RectEdge): beyond it they lie outside any draw area anyway.

// The width the wrapped drawing has to continue with on the next line, after a piece of `width`
// placed at x; 0 when it lies within the area.
long long HiddenWidth(long long x, long long width, const RECT &area)
{
    long long hidden = x + width - area.right;
    if (hidden > width) hidden = width;
    return hidden > 0 ? hidden : 0;
}

// Moves a start point that lies right of the area down line by line into it.
void WrapStart(long long *x, long long *y, int lineHeight, const RECT &area)
{
    long long areaWidth = (long long)area.right - area.left;
    if (*x < area.left) *x = area.left;
    if (*y < area.top) *y = area.top;
    // A zero-width area makes no progress: the start stays where it is.
    if (areaWidth <= 0) return;
    if (*x > area.right) {
        long long lines = (*x - area.right + areaWidth - 1) / areaWidth;
        *x -= lines * areaWidth;
        *y += lines * lineHeight;
    }
}
}

int StoreCompositionBytes(char *buffer, const char *bytes, long count)
{
    // At most 1,023 bytes and the terminator, whatever count the input method claims.
    if (count < 0) count = 0;
    if (count > IME_COMPOSITION_SIZE - 1) count = IME_COMPOSITION_SIZE - 1;
    memcpy(buffer, bytes, (size_t)count);
    buffer[count] = 0;
    return (int)count;
}

void StoreImeClauses(const DWORD *offsets, long bytes)
{
    if (bytes < 0) bytes = 0;
    if (bytes > (long)sizeof(ImeState.ClauseOffsets)) bytes = sizeof(ImeState.ClauseOffsets);
    ZeroMemory(ImeState.ClauseOffsets, sizeof(ImeState.ClauseOffsets));
    memcpy(ImeState.ClauseOffsets, offsets, (size_t)bytes);
    ImeState.ClauseCount = (int)(bytes / 4);
    // Offsets index the composition string: none may point past its end, and none before the
    // one ahead of it.
    DWORD length = (DWORD)strlen(ImeState.Composition), previous = 0;
    for (int i = 0; i < ImeState.ClauseCount; i++) {
        DWORD &offset = ImeState.ClauseOffsets[i];
        if (offset > length) offset = length;
        if (offset < previous) offset = previous;
        previous = offset;
    }
}

void ResetImeState()
{
    FreeCandidates();
    ZeroMemory(&ImeState, sizeof(ImeState));
    static const unsigned char defaults[TEXT_INPUT_COLOR_COUNT][3] = {
        {255, 255, 255}, {255, 255, 255}, {255, 255, 0}, {0, 255, 255},
        {255, 255, 255}, {255, 50, 50},   {255, 255, 20},
    };
    for (int i = 0; i < TEXT_INPUT_COLOR_COUNT; i++)
        TextInputColors[i] = PackColorUnlocked(defaults[i][0], defaults[i][1], defaults[i][2]);
    CursorBlink.On = 0;
    CursorBlink.Start = 0;
    CursorBlink.Interval = 500;
    CursorBlink.Visible = 1;
}

int RestartCursorBlink()
{
    CursorBlink.Start = ReadInputClock();
    CursorBlink.Visible = 1;
    return 0;
}

int SetCursorBlinkIntervalUnlocked(int ms)
{
    CursorBlink.Interval = ms;
    return RestartCursorBlink();
}

int SetCursorBlinkUnlocked(int on)
{
    CursorBlink.On = on;
    return RestartCursorBlink();
}

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!ImeState.Enabled) return 0;
    RestartCursorBlink();
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        ImeState.CompositionCursor = 0;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        ImeState.Composition[0] = 0;
        return 0;
    case WM_IME_COMPOSITION:
        HandleComposition(window, lParam);
        return 0;
    case WM_IME_SETCONTEXT:
        // Hides the system's composition and candidate windows: the engine draws its own.
        lParam &= ~(LPARAM)(ISC_SHOWUICOMPOSITIONWINDOW | ISC_SHOWUIGUIDELINE | 0xF);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_IME_NOTIFY:
        return HandleImeNotify(window, message, wParam, lParam);
    }
    return 0;
}

int ToggleImeInputUnlocked(int enable)
{
    if (enable == ImeState.Enabled) return 0;
    EnableIme(WndSettings.MainWindow, enable ? TRUE : FALSE);
    ImeState.Enabled = enable;
    if (!enable) {
        FreeCandidates();
        ImeState.Composition[0] = 0;
    }
    return 0;
}

int SetTextEntryColorsUnlocked(int c1, int c2, int c3, int c4, int c5, int c6, int c7)
{
    const int colors[TEXT_INPUT_COLOR_COUNT] = {c1, c2, c3, c4, c5, c6, c7};
    for (int i = 0; i < TEXT_INPUT_COLOR_COUNT; i++)
        if (colors[i] != -1) TextInputColors[i] = colors[i];
    return 0;
}

int RenderImeCompositionUnlocked(int x, int y, int perPage)
{
    if (!ImeState.Enabled || !ImeState.Open) return -1;
    // A page needs at least one candidate (the page start divides by it).
    if (perPage < 1) perPage = 1;
    int size = TextInputDraw.FontSize();
    TextureGraphsOffScope textureOff;
    RECT area;
    TextInputDraw.QueryDrawArea(&area);
    const char *text = ImeState.Composition;
    if (!text[0]) return 0;

    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    int m = size / 10, lineHeight = size + 3 * m;
    int w = MeasureAll(text);
    DrawWrappedBoxUnlocked(x, y, x + w, y + size, lineHeight, TextInputColors[ColorCompositionBack], 1);

    int cursorBytes = CharCountToByteCountUnlocked(text, ImeState.CompositionCursor);
    int cursorX = x + TextInputDraw.MeasureText(text, cursorBytes);
    if (ImeState.ClauseCount != 2) {
        for (int i = 0; i + 1 < ImeState.ClauseCount; i++) {
            if ((int)ImeState.ClauseOffsets[i] != cursorBytes) continue;
            int clauseWidth = TextInputDraw.MeasureText(text + cursorBytes,
                                                        (int)ImeState.ClauseOffsets[i + 1] - cursorBytes);
            DrawWrappedBoxUnlocked(cursorX, y, cursorX + clauseWidth, y + size, lineHeight,
                                   TextInputColors[ColorSelected], 1);
            break;
        }
    }
    DrawWrappedTextUnlocked(x, y, lineHeight, text, 0);
    if (!ImeState.Candidates && CursorBlink.Visible)
        DrawWrappedBoxUnlocked(cursorX, y, cursorX + 2, y + size, lineHeight,
                               TextInputColors[ColorCompositionCursor], 1);

    DWORD start = 0;
    int runX = x;
    for (int i = 0; i < ImeState.ClauseCount; i++) {
        DWORD end = ImeState.ClauseOffsets[i];
        int width = end > start ? TextInputDraw.MeasureText(text + start, (int)(end - start)) : 0;
        // A clause too narrow for its inset (the first offset is 0) has no underline.
        if (width > 4 * m)
            DrawWrappedBoxUnlocked(runX + 2 * m, y + size + m, runX + width - 2 * m,
                                   y + size + 2 * m, lineHeight, TextInputColors[ColorUnderline], 1);
        runX += width;
        start = end;
    }
    if (ImeState.Candidates) DrawCandidateWindow(cursorX, y, size, perPage, area);
    return 0;
}

int ImeModeNameUnlocked(char *buffer)
{
    if (!buffer) return -1;
    if (!ImeState.Open) return -1;
    HWND imeWindow = ImmGetDefaultIMEWnd(WndSettings.MainWindow);
    HIMC context = ImmGetContext(imeWindow);
    DWORD mode = 0, sentence = 0;
    ImmGetConversionStatus(context, &mode, &sentence);
    ImmReleaseContext(imeWindow, context);
    const char *name;
    DWORD katakana = IME_CMODE_NATIVE | IME_CMODE_KATAKANA;
    if ((mode & (katakana | IME_CMODE_FULLSHAPE)) == (katakana | IME_CMODE_FULLSHAPE))
        name = "全角カタカナ";
    else if ((mode & katakana) == katakana)
        name = "半角カタカナ";
    else if ((mode & (IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE)) == (IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE))
        name = "全角ひらがな";
    else if (mode & IME_CMODE_FULLSHAPE)
        name = "全角英数";
    else
        name = "半角英数";
    CopyString(buffer, name);
    return 0;
}

int DrawImeModeNameUnlocked(int x, int y)
{
    char name[64];
    if (ImeModeNameUnlocked(name) != 0) return 0;
    RECT area;
    TextInputDraw.QueryDrawArea(&area);
    int width = MeasureAll(name), size = TextInputDraw.FontSize();
    if (x + width > area.right) x = area.right - width;
    if (y + size > area.bottom) y = area.bottom - size - 2;
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    TextInputDraw.PutText(x, y, name, TextInputColors[ColorModeName], 0);
    return 0;
}

int DrawWrappedTextUnlocked(int x, int y, int lineHeight, const char *text, int color)
{
    if (!text) return -1;
    TextureGraphsOffScope textureOff;
    RECT area;
    TextInputDraw.QueryDrawArea(&area);
    long long width = MeasureAll(text), areaWidth = (long long)area.right - area.left;
    long long px = x, py = y;
    WrapStart(&px, &py, lineHeight, area);
    TextInputDraw.PutText(RectEdge(px), RectEdge(py), text, color, 0);
    // Each further line shows the next area width of what is still hidden; a zero-width area
    // shows nothing, so nothing more is drawn.
    for (long long hidden = HiddenWidth(px, width, area); hidden > 0 && areaWidth > 0; hidden -= areaWidth) {
        py += lineHeight;
        // Once the lines pass the area's bottom the rest of the text shows nowhere.
        if (lineHeight > 0 && py >= area.bottom) break;
        TextInputDraw.PutText(RectEdge(area.left + hidden - width), RectEdge(py), text, color, 0);
    }
    return 0;
}

int DrawWrappedBoxUnlocked(int x1, int y1, int x2, int y2, int lineHeight, int color, int fill)
{
    TextureGraphsOffScope textureOff;
    RECT area;
    TextInputDraw.QueryDrawArea(&area);
    long long width = (long long)x2 - x1, height = (long long)y2 - y1;
    long long areaWidth = (long long)area.right - area.left;
    long long px = x1, py = y1;
    WrapStart(&px, &py, lineHeight, area);
    TextInputDraw.PutBox(RectEdge(px), RectEdge(py), RectEdge(px + width), RectEdge(py + height), color, fill);
    for (long long hidden = HiddenWidth(px, width, area); hidden > 0 && areaWidth > 0; hidden -= areaWidth) {
        py += lineHeight;
        // Once the lines leave the area on the side they move to, the rest of the box shows
        // nowhere, however much of it is still hidden.
        long long top = height < 0 ? py + height : py, bottom = height < 0 ? py : py + height;
        if (lineHeight > 0 ? top >= area.bottom : lineHeight < 0 && bottom <= area.top) break;
        TextInputDraw.PutBox(RectEdge(area.left + hidden - width), RectEdge(py), RectEdge(area.left + hidden),
                             RectEdge(py + height), color, fill);
        // Lines that do not move put every box on one row, and the boxes that pass the area on
        // both sides draw the same there: of the next ones that do, only the last is drawn.
        if (lineHeight == 0 && hidden - areaWidth > areaWidth)
            hidden -= (hidden - 2 * areaWidth - 1) / areaWidth * areaWidth;
    }
    return 0;
}
