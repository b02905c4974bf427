// Graphics start and end, draw screens and the graph calls the engine core makes. Until the
// graphics core is built these keep only the state the core reads back.
#pragma once
#include <windows.h>

struct GraphImage;

#define DRAW_SCREEN_BACK (-2)
#define DRAW_SCREEN_WORK (-3)
#define DRAW_SCREEN_FRONT (-4)

typedef int (*GraphReloadCallback)();

// Stores the main window and starts DirectDraw; 0, or -1 only when graphics is refused.
int StartGraphicsDevice(HWND mainWindow);
// Ends the graph system, surfaces, Direct3D and DirectDraw; returns 0.
int StopGraphicsDevice();
// Null installs the default reload.
int SetGraphReloadCallbackUnlocked(GraphReloadCallback callback);
int HasGraphReloadCallbackUnlocked();
int SelectDrawScreenUnlocked(int screen);
int QueryDrawScreenUnlocked();
int SetDrawValidGraphsUnlocked(int flag);
// A new graph handle or -1.
int CreateEmptyGraphUnlocked(int width, int height);
int ReleaseGraphUnlocked(int graph, int flag);
// Width and height (640 x 480 unset, either pointer may be null) and colour bits (16 unset).
int QueryScreenSizeUnlocked(int *width, int *height, int *colorBits);
int CopyScreenToGraphUnlocked(int x1, int y1, int x2, int y2, int graph, int flag);
int PutGraphUnlocked(int x, int y, int graph, int transparent);
int PutGraphStretchUnlocked(int x1, int y1, int x2, int y2, int graph, int transparent);
int QueryDrawFilterModeUnlocked();
int SetDrawFilterModeUnlocked(int mode);
// Restores the lost main surfaces, then every graph's surfaces.
int RestoreAllGraphsUnlocked();
// Rebuilds the whole DirectDraw and Direct3D side and reloads the graphs.
int ResetDirectDrawUnlocked();
int IsMaskEnabledUnlocked();
int EnableMaskUnlocked(int flag);
int SetDrawTargetAreaUnlocked(const RECT *area);
// Sets the clip rectangle; (-1, -1, -1, -1) applies the last requested one again.
int SetDrawClipRectUnlocked(int left, int top, int right, int bottom);
int ApplyLastDrawClipRectUnlocked();
// Reads an image file or a memory block through the image loaders into `image`; 0 or -1.
int ReadGraphImageFileUnlocked(const char *file, GraphImage *image, int mirror);
int ReadGraphImageMemUnlocked(const void *data, int size, GraphImage *image, int mirror);
// A new graph holding the image (texture flag 1, no mirroring), or -1.
int MakeGraphFromImageDefaultUnlocked(GraphImage *image);
// Clears the graphics state block.
void ClearGraphicsState();
