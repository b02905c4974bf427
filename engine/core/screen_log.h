// The on-screen log: up to 80 lines of text in a font of its own, white with a black edge, drawn
// over the back screen at each present while it is shown.
#pragma once
#include "core/core_api.h"

int ShowScreenLogUnlocked(int flag);
int IsScreenLogShownUnlocked();
int PrintToScreenLogUnlocked(const char *text);
int ClearScreenLogUnlocked();
// Prepares the on-screen log at the end of start-up and after a screen-mode switch (its font);
// -1 while graphics or the main window are missing.
int PrepareScreenLogUnlocked();
// The same without noting a start-up step: the screen-mode switch starts the log with it.
int StartScreenLog();
// Releases the on-screen log's font and marks it not started.
int ReleaseScreenLogUnlocked();
int IsScreenLogStartedUnlocked();
// Draws the visible lines onto the back screen (the present calls it while the log is shown).
int DrawScreenLog();
// Test view: the line (0..79) and the index of the line being written.
const char *ScreenLogLineUnlocked(int index);
int ScreenLogCurrentLineUnlocked();
int ScreenLogFontUnlocked();
