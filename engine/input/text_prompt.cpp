// The blocking prompts: a complete input dialog over the current picture. They hold no lock of
// their own; every step takes the engine lock for itself, so the pump thread and other threads
// run between the frames.
#include "core/window_state.h"
#include "input/input_api.h"
#include "input/ime.h"
#include "input/text_entry.h"
#include "input/text_input_draw.h"
#include "core/api_lock.h"
#include "core/message_pump.h"
#include "core/text.h"
#include "graphics/graphics_device.h"
#include <string.h>

namespace {
struct PromptSettings {
    int TextureGraphs, SystemMemory, DrawScreen, ImeEnabled, KeyColor;
    int ActiveEntry;  // the entry that had the keys before the prompt took them
    RECT Clip;
    int Width, Height;
};

void SaveAndSetPromptSettings(PromptSettings *s)
{
    ApiLockScope lock;
    s->DrawScreen = QueryDrawScreenUnlocked();
    s->ActiveEntry = QueryActiveTextEntry();
    s->ImeEnabled = ImeState.Enabled;
    TextInputDraw.QueryDrawArea(&s->Clip);
    int bits;
    QueryScreenSizeUnlocked(&s->Width, &s->Height, &bits);
    s->SystemMemory = TextInputDraw.SetGraphsInSystemMemory(TextInputDraw.IsFontTextureCached() == 1 ? 0 : 1);
    s->TextureGraphs = TextInputDraw.SetUseTextureGraphs(0);
    s->KeyColor = TextInputDraw.SetKeyColor(0);
    ToggleImeInputUnlocked(1);
}

void RestorePromptSettings(const PromptSettings *s)
{
    ApiLockScope lock;
    SelectDrawScreenUnlocked(s->DrawScreen);
    TextInputDraw.SetUseTextureGraphs(s->TextureGraphs);
    TextInputDraw.SetGraphsInSystemMemory(s->SystemMemory);
    ToggleImeInputUnlocked(s->ImeEnabled);
    TextInputDraw.SetKeyColor(s->KeyColor);
    SetDrawClipRectUnlocked(s->Clip.left, s->Clip.top, s->Clip.right, s->Clip.bottom);
}

// Keeps a copy of one screen in a new graph; the graph, or -1.
int SaveScreen(int screen, int width, int height)
{
    ApiLockScope lock;
    int graph = CreateEmptyGraphUnlocked(width, height);
    SelectDrawScreenUnlocked(screen);
    SetDrawClipRectUnlocked(0, 0, width, height);
    if (graph != -1) CopyScreenToGraphUnlocked(0, 0, width, height, graph, 1);
    return graph;
}

void DrawPromptFrame(int front, int x, int y, int entry, const RECT &clip)
{
    ApiLockScope lock;
    if (front != -1) PutGraphUnlocked(0, 0, front, 0);
    DrawImeModeNameUnlocked(clip.right, clip.bottom);
    RenderTextEntryUnlocked(x, y, entry);
    TextInputDraw.PresentScreen();
}

void RestoreScreens(int front, int back)
{
    ApiLockScope lock;
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    if (back != -1) PutGraphUnlocked(0, 0, back, 0);
    SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT);
    if (front != -1) PutGraphUnlocked(0, 0, front, 0);
}
}

int PromptTextAt(int x, int y, int maxLength, char *buffer, int cancelAllowed, int singleByteOnly,
                 int numbersOnly)
{
    // A prompt runs in the engine's window; without it nothing could end the prompt.
    {
        ApiLockScope lock;
        if (!WndSettings.MainWindow) return -1;
    }
    PromptSettings saved;
    SaveAndSetPromptSettings(&saved);
    int front = SaveScreen(DRAW_SCREEN_FRONT, saved.Width, saved.Height);
    int back = SaveScreen(DRAW_SCREEN_BACK, saved.Width, saved.Height);

    // -1 when no entry could be made or the program ends before the first frame.
    int state = -1;
    int entry = CreateTextEntry(maxLength, cancelAllowed, singleByteOnly, numbersOnly);
    int entryX = x - saved.Clip.left, entryY = y - saved.Clip.top;
    if (entry != -1) {
        FocusTextEntry(entry);
        {
            ApiLockScope lock;
            RenderTextEntryUnlocked(entryX, entryY, entry);
            SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
        }
        if (ProcessMessage() == 0) {
            for (;;) {
                state = QueryTextEntryState(entry);
                if (state != 0) {
                    if (state == 1 && buffer) FetchTextEntryString(buffer, entry);
                    break;
                }
                DrawPromptFrame(front, entryX, entryY, entry, saved.Clip);
                if (ProcessMessage() != 0) break;
            }
        }
    }

    RestoreScreens(front, back);
    {
        ApiLockScope lock;
        if (entry != -1) ReleaseTextEntryUnlocked(entry);
        if (front != -1) ReleaseGraphUnlocked(front, 0);
        if (back != -1) ReleaseGraphUnlocked(back, 0);
        ResumeTextEntryUnlocked(saved.ActiveEntry);
    }
    RestorePromptSettings(&saved);
    return state;
}

int PromptStringAt(int x, int y, int maxLength, char *buffer, int cancelAllowed)
{
    return PromptTextAt(x, y, maxLength, buffer, cancelAllowed, 0, 0);
}

int PromptSingleByteStringAt(int x, int y, int maxLength, char *buffer, int cancelAllowed)
{
    return PromptTextAt(x, y, maxLength, buffer, cancelAllowed, 1, 0);
}

int PromptNumberAt(int x, int y, int maximum, int minimum, int cancelAllowed)
{
    char maxText[40], minText[40];
    FormatInt(maximum, maxText, 10);
    FormatInt(minimum, minText, 10);
    int length = (int)strlen(maxText);
    if ((int)strlen(minText) > length) length = (int)strlen(minText);
    for (;;) {
        char buffer[48] = {0};
        int r = PromptTextAt(x, y, length, buffer, cancelAllowed, 1, 1);
        // One below the minimum or past the maximum, wrapping at the int range.
        if (r == -1) return (int)((unsigned)minimum - 1u);
        if (r == 2) return (int)((unsigned)maximum + 1u);
        int n = ParseInt(buffer);
        if (ProcessMessage() != 0) return n;
        if (n >= minimum && n <= maximum) return n;
    }
}
