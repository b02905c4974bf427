/*
 * Keeps a scrolling text log in a fixed table of lines and draws it over the back screen. Printed
 * text is split into characters that are measured in the log's font and appended to the current
 * line, with a new line begun when the width or the byte limit is reached. The table and font are
 * set up on first use, once graphics and the main window exist, and a lost font is made again. All
 * state sits in Sl, and the Unlocked functions rely on the caller holding the engine lock.
 */
#include "core/screen_log.h"

#include <stdarg.h>
#include <string.h>

#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "core/text.h"
#include "core/window_state.h"
#include "ddraw/display_state.h"
#include "font/font.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graphics_device.h"
#include "graphics/image_surface.h"

#define SCREEN_LOG_LINES 80
#define SCREEN_LOG_LINE_BYTES 255

namespace {
struct ScreenLogState {
    int Started;
    int Font;
    // 1 while there is no usable font. The font code is given this field's address, so it can
    // change between calls made here.
    int NoFont;
    int FontSize;
    int Shown;
    int LineWidth;
    int TabWidth;
    int CurrentLine;
    int LineLength;
    char Lines[SCREEN_LOG_LINES][SCREEN_LOG_LINE_BYTES];
} Sl;

int GraphicsAndWindowUp() { return ImageSurfaceDirectDraw() != NULL && WndSettings.MainWindow != NULL; }

void ResetScreenLogLines()
{
    memset(Sl.Lines, 0, sizeof(Sl.Lines));
    // LineLength indexes into the current line, so these must go back to 0 together with the text.
    Sl.CurrentLine = Sl.LineLength = Sl.LineWidth = 0;
}

void CreateScreenLogFont()
{
    if (!Sl.NoFont) return;
    Sl.Font = CreateFontToHandleUnlocked(NULL, Sl.FontSize, 4, 1, -1, -1, 0, -1, -1);
    // NoFont stays 1 after a failure, so the next call tries again.
    if (Sl.Font == -1) return;
    Sl.NoFont = 0;
    SetFontLostNotifyUnlocked(Sl.Font, &Sl.NoFont);
}

// The log is started (or can be) and has its font.
int ReadyScreenLog()
{
    if (!Sl.Started && PrepareScreenLogUnlocked() < 0) return 0;
    // A failed font creation still counts as ready: text is stored all the same, and DrawScreenLog
    // tests NoFont itself.
    CreateScreenLogFont();
    return 1;
}

int VisibleLines()
{
    int height = 0;
    GetScreenSizeUnlocked(NULL, &height);
    // A height of 480 gives 480 / 16 = 30 lines; 1440 gives 90, which is cut to the 80 the table
    // holds.
    int lines = Sl.FontSize > 0 ? height / Sl.FontSize : 0;
    return lines > SCREEN_LOG_LINES ? SCREEN_LOG_LINES : lines;
}

// After a switch to a smaller screen the current line can lie below the visible ones: the log
// scrolls up so that it is the last visible line again, the lines above it still shown.
void KeepCurrentLineVisible()
{
    int last = VisibleLines() - 1;
    if (last < 0) last = 0;
    if (Sl.CurrentLine <= last) return;
    int drop = Sl.CurrentLine - last;
    for (int i = 0; i <= last; ++i) memcpy(Sl.Lines[i], Sl.Lines[i + drop], SCREEN_LOG_LINE_BYTES);
    // LineWidth and LineLength stay, since the line being written moved with its text.
    Sl.CurrentLine = last;
}

void ScreenLogNewLine()
{
    KeepCurrentLineVisible();
    if (Sl.CurrentLine + 1 < VisibleLines()) {
        Sl.CurrentLine++;
    } else {
        for (int i = 1; i <= Sl.CurrentLine; ++i) memcpy(Sl.Lines[i - 1], Sl.Lines[i], SCREEN_LOG_LINE_BYTES);
    }
    Sl.Lines[Sl.CurrentLine][0] = 0;
    Sl.LineWidth = 0;
    Sl.LineLength = 0;
}

int ScreenLogPutChar(const char *c)
{
    // A lead byte right before the terminator counts as one byte, so the caller's pointer cannot
    // step past the end of the text.
    int bytes = IsLeadByteUnlocked(c, Wnd.CharSetKind) && c[1] ? 2 : 1;
    char one[3] = {c[0], bytes == 2 ? c[1] : (char)0, 0};
    int w = MeasureTextWithFontUnlocked(one, bytes, Sl.Font, 0);
    if (w < 0) w = 0;
    int width = 0;
    GetScreenSizeUnlocked(&width, NULL);
    // The byte test leaves room for the terminator: at length 253 one more byte fits, two start a
    // new line. The width test keeps a line narrower than the screen: with 8-pixel characters on
    // 640 pixels, 79 fit.
    if (Sl.LineLength + bytes >= SCREEN_LOG_LINE_BYTES) ScreenLogNewLine();
    else if (Sl.LineWidth + w >= width) ScreenLogNewLine();
    Sl.LineWidth += w;
    char *line = Sl.Lines[Sl.CurrentLine];
    memcpy(line + Sl.LineLength, one, (size_t)bytes);
    Sl.LineLength += bytes;
    line[Sl.LineLength] = 0;
    return bytes;
}

int ScreenLogPutText(const char *text)
{
    KeepCurrentLineVisible();
    for (const char *p = text; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == 9) {
            // A tab becomes a fixed number of spaces, not a jump to the next tab stop, and the
            // spaces can wrap like other characters.
            for (int i = 0; i < Sl.TabWidth; ++i) ScreenLogPutChar(" ");
            ++p;
        } else if (c == 10) {
            ScreenLogNewLine();
            ++p;
        } else if (c == 7 || c == 8 || c == 11 || c == 12 || c == 13 || c == 63) {
            ++p;
        } else {
            p += ScreenLogPutChar(p);
        }
    }
    return 0;
}

}  // namespace

int PrepareScreenLogUnlocked()
{
    NoteEngineStep("PrepareScreenLog");
    return StartScreenLog();
}

int StartScreenLog()
{
    if (!GraphicsAndWindowUp()) return -1;
    // A second start keeps the lines and the font as they are.
    if (Sl.Started) return 0;
    Sl.Started = 1;
    Sl.FontSize = 16;
    Sl.Font = -1;
    // CreateScreenLogFont does nothing while NoFont is 0, and it reads FontSize, so both are set
    // before the call.
    Sl.NoFont = 1;
    CreateScreenLogFont();
    Sl.Shown = 0;
    Sl.TabWidth = 4;
    ResetScreenLogLines();
    return 0;
}

int ReleaseScreenLogUnlocked()
{
    if (!Sl.Started) return 0;
    if (!Sl.NoFont) {
        // The flag is unhooked first so the release does not touch it again.
        SetFontLostNotifyUnlocked(Sl.Font, NULL);
        FreeFontHandleUnlocked(Sl.Font);
    }
    Sl.NoFont = 1;
    Sl.Font = -1;
    Sl.Started = 0;
    return 0;
}

int IsScreenLogStartedUnlocked() { return Sl.Started; }

int ShowScreenLogUnlocked(int flag)
{
    Sl.Shown = flag;
    return 0;
}

int IsScreenLogShownUnlocked() { return Sl.Shown; }

int PrintToScreenLogUnlocked(const char *text)
{
    Sl.Shown = 1;
    if (!text || !ReadyScreenLog()) return 0;
    return ScreenLogPutText(text);
}

int ClearScreenLogUnlocked()
{
    if (ReadyScreenLog()) ResetScreenLogLines();
    Sl.Shown = 0;
    return 0;
}

int DrawScreenLog()
{
    if (!ReadyScreenLog() || Sl.NoFont) return 0;
    // The log goes onto the back screen whatever the program last set: no mask, no blend graph,
    // no blending or tint, the whole screen as clip. Everything is put back afterwards.
    DrawStateRecord &ds = DrawStateBlock;
    // Copied before the first change below: ds refers to the live state, which would later hold
    // the log's own settings.
    int screen = ds.CurrentDrawScreen, mask = ds.MaskRequest, maskActive = ds.MaskActive;
    int blendGraph = ds.BlendMaskGraph, p0 = ds.BlendMaskParams[0], p1 = ds.BlendMaskParams[1];
    SoftDrawState saved = ds.Soft;
    if (screen != DRAW_SCREEN_BACK) SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    EnableMaskUnlocked(0);
    ds.MaskActive = 0;
    SetBlendMaskGraphUnlocked(-1, 0, 0);
    SetBlendModeUnlocked(BLEND_KIND_NONE, 255);
    SetBrightnessPacked(0xFFFFFF);
    int width = 0, height = 0;
    GetScreenSizeUnlocked(&width, &height);
    SetDrawClipRectUnlocked(0, 0, width, height);

    KeepCurrentLineVisible();
    uint32_t white = (uint32_t)PackColorUnlocked(255, 255, 255), black = (uint32_t)PackColorUnlocked(0, 0, 0);
    int lines = VisibleLines();
    for (int i = 0; i < lines; ++i) PutTextWithFontUnlocked(0, i * Sl.FontSize, Sl.Lines[i], white, Sl.Font, black, 0);

    if (screen != DRAW_SCREEN_BACK) SelectDrawScreenUnlocked(screen);
    SetDrawClipRectUnlocked(saved.ClipRect[0], saved.ClipRect[1], saved.ClipRect[2], saved.ClipRect[3]);
    SetBlendModeUnlocked(saved.BlendKind, saved.BlendLevel);
    SetBrightnessPacked(saved.TintColor);
    SetBlendMaskGraphUnlocked(blendGraph, p0, p1);
    EnableMaskUnlocked(mask);
    // Written after EnableMaskUnlocked, so the saved value stands whatever that call leaves here.
    ds.MaskActive = maskActive;
    return 0;
}

const char *ScreenLogLineUnlocked(int index)
{
    // The pointer leads into the live table, so later printing or clearing changes the text behind
    // it.
    return index >= 0 && index < SCREEN_LOG_LINES ? Sl.Lines[index] : "";
}

int ScreenLogCurrentLineUnlocked() { return Sl.CurrentLine; }
int ScreenLogFontUnlocked() { return Sl.Font; }

int ShowScreenLog(int flag) { ApiLockScope lock; return ShowScreenLogUnlocked(flag); }
int IsScreenLogShown() { ApiLockScope lock; return IsScreenLogShownUnlocked(); }
int PrintToScreenLog(const char *format, ...)
{
    if (!format) return -1;
    char text[1024];
    va_list args;
    va_start(args, format);
    FormatStringV(text, format, args);
    va_end(args);
    // Taken after the formatting, so other threads are held up just for the writing into the
    // table.
    ApiLockScope lock;
    return PrintToScreenLogUnlocked(text);
}
int ClearScreenLog() { ApiLockScope lock; return ClearScreenLogUnlocked(); }
