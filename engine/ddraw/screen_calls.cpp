// The public palette, screen-pixel and screen-saving calls: the lock around each internal call.
#include "core/api_lock.h"
#include "ddraw/ddraw_api.h"
#include "ddraw/display_state.h"
#include "ddraw/draw2d.h"
#include "ddraw/screen_palette.h"
#include "ddraw/screen_query.h"
#include "graphics/graphics_api.h"
#include "ddraw/graph_palette.h"

int GetGraphPalette(int graph, int index, int *r, int *g, int *b)
{
    // The lock object lives to the end of the function, so it still holds while the internal call
    // works out its result and fills the outputs.
    ApiLockScope lock;
    return GetGraphPaletteUnlocked(graph, index, r, g, b);
}
int GetGraphOriginalPalette(int graph, int index, int *r, int *g, int *b)
{
    ApiLockScope lock;
    return GetGraphOriginalPaletteUnlocked(graph, index, r, g, b);
}
// The colour comes as one packed int here, while SetScreenPaletteEntry takes red, green and blue
// apart.
int SetGraphPalette(int graph, int index, int colour)
{
    ApiLockScope lock;
    return SetGraphPaletteUnlocked(graph, index, colour);
}
int ResetGraphPalette(int graph) { ApiLockScope lock; return ResetGraphPaletteUnlocked(graph); }

// Changes only the cached entry; the palette object gets it at the next ApplyScreenPalette, so
// many entries can be set and then shown together. Without a screen palette it does nothing and
// returns 0.
int SetScreenPaletteEntry(int index, int r, int g, int b)
{
    ApiLockScope lock;
    return SetScreenPaletteEntryUnlocked(index, r, g, b);
}
int ApplyScreenPalette() { ApiLockScope lock; return ApplyScreenPaletteUnlocked(); }
// Each output may be null. Without a screen palette the result is 0 for a valid index and the
// outputs keep their old values, so set them beforehand.
int GetScreenPaletteEntry(int index, int *r, int *g, int *b)
{
    ApiLockScope lock;
    return GetScreenPaletteEntryUnlocked(index, r, g, b);
}
int LoadScreenPaletteBmp(const char *fileName) { ApiLockScope lock; return LoadScreenPaletteBmpUnlocked(fileName); }
// Unlike SetScreenPaletteEntry, a load also sends the changed range to the palette object, so no
// ApplyScreenPalette is needed after it.
int LoadScreenPaletteBmpRange(const char *fileName, int srcIndex, int count, int destIndex)
{
    ApiLockScope lock;
    return LoadScreenPaletteBmpRangeUnlocked(fileName, srcIndex, count, destIndex);
}

int GetScreenPixel(int x, int y) { ApiLockScope lock; return GetScreenPixelUnlocked(x, y); }
int SaveScreenRectBmp(int x1, int y1, int x2, int y2, const char *fileName)
{
    ApiLockScope lock;
    return SaveScreenRectBmpUnlocked(x1, y1, x2, y2, fileName);
}
// The lock taken here ends on return and does not span the caller's drawing; hand the DC back
// through ReleaseDrawTargetDC.
HDC GetDrawTargetDC() { ApiLockScope lock; return GetDrawTargetDCUnlocked(); }
int ReleaseDrawTargetDC(HDC dc) { ApiLockScope lock; return ReleaseDrawTargetDCUnlocked(dc); }
int IsScreenInVideoMemory(int target) { ApiLockScope lock; return IsScreenInVideoMemoryUnlocked(target); }
int IsDrawTargetWindowPrimary() { ApiLockScope lock; return IsDrawTargetWindowPrimaryUnlocked(); }
IDirectDrawSurface7 *GetDrawTargetSurface() { ApiLockScope lock; return GetDrawTargetSurfaceUnlocked(); }
const ImageColorFormat *GetScreenColorFormat() { ApiLockScope lock; return GetScreenColorFormatUnlocked(); }
int FloodFillScreen(int x, int y, int fillColour, int borderColour)
{
    ApiLockScope lock;
    // The casts keep the bit pattern, so a colour of -1 arrives as 0xFFFFFFFF.
    return FloodFillScreenUnlocked(x, y, (unsigned int)fillColour, (unsigned int)borderColour);
}
// A screen option that this engine accepts and ignores.
int ScreenOptionStub(int value)
{
    (void)value;
    ApiLockScope lock;
    return 0;
}
