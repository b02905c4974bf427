// Graphics start and end, the graph system's start and end, and the graph calls the engine core
// makes that later parts of the graphics core replace.
#pragma once
#include <windows.h>

#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/graph_create.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"

struct GraphImage;

// Stores the main window and starts DirectDraw, which starts the graph system; returns 0.
int StartGraphicsDevice(HWND mainWindow);
// Ends the graph system, surfaces, Direct3D and DirectDraw; returns 0.
int StopGraphicsDevice();
// The main window that graphics were started with.
HWND QueryGraphicsWindowUnlocked();
// Starts the graph system: empty tables, serials from 0, the draw state at its reset values,
// the front screen selected with a whole-screen clip. Does nothing when already started. 0.
int InitGraphSystem();
// Releases every graph and marks the graph system ended; 0.
int EndGraphSystem();
// Null installs the default reload.
int SetGraphReloadCallbackUnlocked(GraphReloadCallback callback);
// Copies (x1, y1)-(x2, y2) of the draw screen into a graph of that size (texture graphs through
// the 3-D device); 0, 0 without effect while a screen is locked, -1 for a bad handle or a failed copy.
int CopyScreenToGraphUnlocked(int x1, int y1, int x2, int y2, int graph, int flag);
// Restores the lost main surfaces, then every graph's surfaces.
int RestoreAllGraphsUnlocked();
// Rebuilds the whole DirectDraw and Direct3D side and reloads the graphs.
int ResetDirectDrawUnlocked();
int IsMaskEnabledUnlocked();
int EnableMaskUnlocked(int flag);
// Reads an image file or a memory block through the image loaders into `image`; 0 or -1.
int ReadGraphImageFileUnlocked(const char *file, GraphImage *image, int mirror);
int ReadGraphImageMemUnlocked(const void *data, int size, GraphImage *image, int mirror);
// Clears the graphics state block.
void ClearGraphicsState();
