// The 2-D drawing back end: the draw target, software draws on DirectDraw surfaces through
// working memory images (BeginSurfaceSoftDraw .. EndSurfaceSoftDraw), the plain surface copy,
// and the Draw2D calls the drawing front end makes when Direct3D does not draw. Callers hold the
// engine lock; one software draw runs at a time.
#pragma once
#include <windows.h>
#include <ddraw.h>

#include "memimg/memimg.h"

struct GraphRecord;
struct ImageColorFormat;
struct Surface2DRecord;

struct DrawTargetStateRecord {
    IDirectDrawSurface7 *Surface;  // null: the target has no DirectDraw surface
    int OffsetX, OffsetY;          // the target's place inside Surface
    MEMIMG *Image;                 // the target's memory image, null when it has none
    MEMIMG *ZImage;                // its Z-buffer memory image, null when none
    const ImageColorFormat *Format;  // the layout of Surface's pixels when it is not the screen's
                                     // (a texture), else null
};
extern DrawTargetStateRecord DrawTargetState;

// The state of the software draw between BeginSurfaceSoftDraw and EndSurfaceSoftDraw.
struct SoftDrawWorkRecord {
    // Pending plain copy.
    int PendingBlt;
    IDirectDrawSurface7 *BltSource;
    RECT BltSourceRect;
    IDirectDrawSurface7 *BltDest;
    RECT BltDestRect;
    // Destination.
    MEMIMG DestView;
    MEMIMG *Dest;                  // what the renderer draws into
    int DestLocked;
    int ThroughWork1;
    int Convert;                   // the display layout is converted for the renderer
    int DestConverted;             // the locked destination holds converted pixels
    const ImageColorFormat *DestFormat;  // the layout of the locked destination's pixels
    IDirectDrawSurface7 *DestLockSurface;
    RECT DestLockRect;
    RECT ClippedRect;              // the destination rectangle in draw coordinates, clipped
    IDirectDrawSurface7 *TargetSurface;
    RECT TargetRect;               // ClippedRect in TargetSurface's coordinates
    int SavedClip[4];              // the clip rectangle while the draw is narrowed to ClippedRect
    int ClipNarrowed;
    // Source.
    MEMIMG SourceView;
    const MEMIMG *Source;          // what the renderer reads, null without a source
    int SourceLocked;
    int ThroughWork2;
    IDirectDrawSurface7 *SourceLockSurface;
    RECT SourceLockRect;
};
extern SoftDrawWorkRecord SoftDrawWork;

// 1 when memory-image screens are in use (the setting is on and the display is not 8-bit).
int IsSoftScreenMode();
// The memory image the software renderer draws into on memory-image screens: the mask screen's
// while the mask is active, else the draw target's; null when there is none.
MEMIMG *SoftDrawDestMemImg();
// The memory image a 2-D surface record shows: the image surface's own when the record covers it
// from its corner, else a view of the record's rectangle built in view. Null when the record,
// its image surface or its pixels are missing, or the surface is a DirectDraw surface.
MEMIMG *Surface2DRecordMemImg(const Surface2DRecord *record, MEMIMG *view);

int BeginSurfaceSoftDraw(const Surface2DRecord *srcRecord, int plainCopyAllowed, const RECT *srcRect,
                         const RECT *destRect, int rawWriteOk, unsigned int *colourA, unsigned int *colourB);
int EndSurfaceSoftDraw();
// Issues the pending plain copy (with the key when trans is 1); 0, or -1 when the copy failed.
int IssuePendingBlt(int trans);
// Converts a screen pixel value into the layout of the current software draw (unchanged unless
// the draw goes through a converting work surface).
void ConvertSoftColour(unsigned int *colour);
// Empties the Direct3D batch and ends the 3-D scene before 2-D drawing on surfaces.
void PrepareSurfaceDraw();

// A colour given as a screen pixel value (what PackColor gives) in the layout of the image the
// renderer draws into. The locked working view is left to BeginSurfaceSoftDraw's conversion; an
// image of another layout (a drawable graph of another pixel size) gets the value converted.
unsigned int SoftTargetColour(const MEMIMG *dest, unsigned int colour);
int SoftTargetConverts(const MEMIMG *dest);
// 1 when the renderer can draw src into dest: the same pixel size (or no source at all).
int SoftSourceFits(const MEMIMG *dest, const MEMIMG *src);

// The blend mask of the current blend graph, or null without one: a graph made for blending (an
// 8-bit single-channel memory image) as it is; any other 2-D graph as the red channel of its
// pixels (read through a lock from a DirectDraw surface), in a mask that lives until the next
// call or ReleaseBlendMaskMemImg. Draws hold it through a BlendMaskUse.
MEMIMG *GetBlendMaskMemImg();
void ReleaseBlendMaskMemImg();
struct BlendMaskUse {
    MEMIMG *Mask;
    BlendMaskUse() : Mask(GetBlendMaskMemImg()) {}
    ~BlendMaskUse() { ReleaseBlendMaskMemImg(); }
    BlendMaskUse(const BlendMaskUse &) = delete;
    BlendMaskUse &operator=(const BlendMaskUse &) = delete;
};
int FlushFrontMemImgRect(const RECT *rect);
int SyncFrontMemImgFromPrimary();
int BeginMaskDraw2D(int x1, int y1, int x2, int y2);
int EndMaskDraw2D(int x1, int y1, int x2, int y2);

int Draw2DClear();
int Draw2DGraph(int x, int y, int surface2D, int trans);
// intCoords 1: x and y are ints; else floats truncated toward zero.
int Draw2DGraphF(float x, float y, int ix, int iy, GraphRecord *graph, int trans, int intCoords);
int Draw2DGraphRect(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                    GraphRecord *graph, int trans);
// chipCount: entries of graphs; cells naming an index outside 0..chipCount-1 or a null entry are
// skipped.
int Draw2DChipMap(int x, int y, int columns, int rows, const int *cells, int cellStride, int chipCount,
                  GraphRecord **graphs, int trans);
struct TexturedVertex;
// count triangles of three vertices each, in draw-screen coordinates; flat 1: texture colour
// (billboards), 0: vertex colour; useZ 1: with the Z buffer on, depth is tested and, with Z
// writes on, written, flat or not.
int Draw2DPolygon3D(const TexturedVertex *triangles, int count, GraphRecord *graph, int trans, int flat, int useZ);
int Draw2DPixelList(const PixelListEntry *points, int count);
int Draw2DLineList(const LineListEntry *lines, int count);
// Copies a memory image of exactly the draw screen's size onto the draw target, converting it
// into the target's layout. 0, or -1 for a size that differs or a surface that cannot be locked.
int BltMemImgToTarget(const MEMIMG *memImg);
// Reads an image file (with its alpha companion) into a zero-filled memory image record; format
// -1 chooses by the requested colour bits, keyFromPalette makes a palettised image keep its
// palette with key 0. 0, or -1 when the file cannot be read or the record cannot be made.
int LoadImageFileToMemImg(const char *fileName, MEMIMG *memImg, int format, int keyFromPalette);
int FloodFillScreenUnlocked(int x, int y, unsigned int fillColour, unsigned int borderColour);
