// The public palette, screen-pixel and screen-saving calls: the lock around each internal call.
#include "core/api_lock.h"
#include "graphics/graphics_api.h"
#include "ddraw/graph_palette.h"

int GetGraphPalette(int graph, int index, int *r, int *g, int *b)
{
    ApiLockScope lock;
    return GetGraphPaletteUnlocked(graph, index, r, g, b);
}
int GetGraphOriginalPalette(int graph, int index, int *r, int *g, int *b)
{
    ApiLockScope lock;
    return GetGraphOriginalPaletteUnlocked(graph, index, r, g, b);
}
int SetGraphPalette(int graph, int index, int colour)
{
    ApiLockScope lock;
    return SetGraphPaletteUnlocked(graph, index, colour);
}
int ResetGraphPalette(int graph) { ApiLockScope lock; return ResetGraphPaletteUnlocked(graph); }
