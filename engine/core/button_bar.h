// The button bar: a toolbar of bitmap buttons above the drawing area in window mode, polled by
// the program's own button IDs.
#pragma once
#include "core/window_api.h"
#include <windows.h>

// Toolbar command IDs are the button IDs plus this base.
#define BUTTON_BAR_COMMAND_BASE 0x500

struct ButtonBarButton {
    int Id;
    int Image;
    int Type;
    int State;    // 0 up, 1 down, 2 disabled, 3 disabled and down
    int Clicked;  // a push button was clicked and not yet polled
};

// Makes the bar from a bitmap file cut into `imageCount` equal-width images, or replaces its
// images; a null name removes the bar. Does nothing (0) in full screen. -1 when the file cannot
// be read, the toolbar cannot be made, or `imageCount` is 0 or less.
int CreateButtonBarUnlocked(const char *bitmapFile, int imageCount);
// Appends a button (type 0-3, state 0-3); -1 without a bar, at 64 items or for a bad value.
int AppendButtonBarButtonUnlocked(int type, int state, int image, int id);
int AppendButtonBarGapUnlocked();
// Push buttons: 1 once per click (state 0), or 1 while set down; toggles: 1 while down. -1
// without a bar or without a button of that ID.
int QueryButtonBarButtonUnlocked(int id);
int ChangeButtonBarButtonUnlocked(int id, int state);
// Removes every button; -1 without a bar.
int ClearButtonBarUnlocked();

// The index of the first button (not a gap) with the ID, or -1.
int FindButtonBarButton(int id);
// Height of the toolbar window, 0 without a bar.
int QueryButtonBarHeight();
// WM_COMMAND: 1 when the command is a button's (a push button then counts as clicked), else 0.
int HandleButtonBarCommand(WPARAM wParam);
// WM_SIZE of the main window, passed on to the toolbar.
void ForwardSizeToButtonBar(WPARAM wParam, LPARAM lParam);
// Window end: removes the bar (window mode).
void EndButtonBar();
// The engine-state reset: the bar's record (frees and closes nothing).
void ClearButtonBarRecord();
// The toolbar window, null without a bar.
HWND QueryButtonBarWindow();
