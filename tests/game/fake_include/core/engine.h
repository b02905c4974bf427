// The game's tests build the game against the engine's public header. The drawing and
// presentation calls below are declared here as well, so the game's classes compile while those
// calls are still missing from the header; the declarations match the public ones.
#pragma once
#include_next "core/engine.h"

int EraseDrawScreen();
int PutGraph(int x, int y, int graph, int trans);
int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turn);
int PutLine(int x1, int y1, int x2, int y2, int colour);
int PutBox(int x1, int y1, int x2, int y2, int colour, int fill);
int PutText(int x, int y, const char *text, int colour, int edge);
int PresentScreen();
