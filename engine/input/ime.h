// The input method: its messages (composition and result strings, clauses, the candidate list,
// open status), the engine-drawn composition and candidates, the conversion-mode name, the
// text-input colours and the cursor blink, and text drawing that wraps at the draw area's edge.
#pragma once
#include <windows.h>
#include <imm.h>

#define IME_COMPOSITION_SIZE 1024
#define IME_MAX_CLAUSES 256
#define TEXT_INPUT_COLOR_COUNT 7

struct ImeStateRecord {
    int Enabled;                              // the engine's switch, mirrored to the window
    int Open;                                 // open status at the last IMN_SETOPENSTATUS
    char Composition[IME_COMPOSITION_SIZE];
    int CompositionCursor;                    // in characters
    DWORD ClauseOffsets[IME_MAX_CLAUSES];     // byte offsets, clamped to the composition
    int ClauseCount;
    CANDIDATELIST *Candidates;                // tracked copy, or null
    int OpenStatusGuard;
};

struct CursorBlinkRecord {
    int On;
    DWORD Start;
    int Interval;
    int Visible;
};

extern ImeStateRecord ImeState;
extern CursorBlinkRecord CursorBlink;
// Text entry text, cursor and candidates, composition background, composition cursor, clause
// underlines, converted clause and selection, mode name.
extern int TextInputColors[TEXT_INPUT_COLOR_COUNT];

// Clears the IME state (freeing the candidates), sets the default colours and the blink.
void ResetImeState();
// Stores `count` bytes the input method returned as a composition text: at most 1,023 bytes and
// the terminator into a buffer of IME_COMPOSITION_SIZE; the bytes stored.
int StoreCompositionBytes(char *buffer, const char *bytes, long count);
// Stores the clause offsets (`bytes` as the input method returned them) clamped to the
// composition string, which must be stored first.
void StoreImeClauses(const DWORD *offsets, long bytes);
// Starts a new blink period with the cursor shown.
int RestartCursorBlink();

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ToggleImeInputUnlocked(int enable);
int RenderImeCompositionUnlocked(int x, int y, int perPage);
int ImeModeNameUnlocked(char *buffer);
int DrawImeModeNameUnlocked(int x, int y);
int SetTextEntryColorsUnlocked(int c1, int c2, int c3, int c4, int c5, int c6, int c7);
int DrawWrappedTextUnlocked(int x, int y, int lineHeight, const char *text, int color);
int DrawWrappedBoxUnlocked(int x1, int y1, int x2, int y2, int lineHeight, int color, int fill);
int SetCursorBlinkIntervalUnlocked(int ms);
int SetCursorBlinkUnlocked(int on);
