// Image surfaces: the storage under the pixels of graphs (a Direct3D texture, an off-screen
// DirectDraw surface or a memory image), shared by reference count, with colour key, Z buffer,
// restore, lock and fill. Handles of kind 7; callers hold the engine lock.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <ddraw.h>

#include "graphics/engine_handle.h"
#include "graphics/graph_table.h"
#include "memimg/memimg.h"

struct ImageColorFormat;

#define IMAGE_SURFACE_TABLE_SIZE 65536

// Format indexes: 0..8 texture format kinds, then these.
#define SURFACE_FORMAT_SCREEN 9
#define SURFACE_FORMAT_MEMIMG16 10
#define SURFACE_FORMAT_MEMIMG16_ALPHA 11
#define SURFACE_FORMAT_MEMIMG32 12
#define SURFACE_FORMAT_MEMIMG32_ALPHA 13

struct ImageSurfaceRecord {
    int Serial;
    int *LostFlag;                 // set to 1 when the record is freed
    GraphCreateFlags Flags;        // the owning graph's, adjusted to the surface made
    int MemImgFlag;                // the pixels live in Image; no DirectDraw surface
    int FormatIndex;
    int ZBufferSetting;            // the last setting MakeZBuffer accepted
    IDirectDrawSurface7 *Surface;  // texture or off-screen surface
    MEMIMG Image;
    IDirectDrawSurface7 *ZSurface;
    MEMIMG ZImage;                 // 16-bit Z buffer of a memory image
    unsigned int KeyColor;         // 0x00RRGGBB
    int KeyAlpha;                  // a texture whose alpha its last upload made from the key colour
    uint16_t Width, Height;
    // The texels of a texture that hold pictures, from (0, 0): the column and row after them
    // repeat its last column and row (see ExtendTextureEdges). 0: the whole surface.
    uint16_t PictureWidth, PictureHeight;
    int RefCount;                  // surface-data records that use this surface
    int LockPitch;
    void *LockPointer;             // what the first lock handed out
    int LockCount;                 // nesting depth; 0 unlocked
    void *LockBase;                // the whole surface's first pixel while locked
    unsigned int WriteCount;       // steps at every lock, fill, restore, rebuild or capture into it
};

extern EngineHandleTable ImageSurfaceTable;

// Empties the table and restarts the serials (graph-system start). Records still in it are
// forgotten, not freed.
void ResetImageSurfaceTable();

// A new record of refCount users whose surface is built and keyed; -1 (logged) when the table is
// full, the size lies outside 1..65,535 or the build fails.
int AddImageSurface(int refCount, int width, int height, unsigned int keyColor, const GraphCreateFlags *flags);
// Makes the surface of a record that has none; 0 at once when it has one. -1 without a
// DirectDraw object, for a bad handle or when the build fails (logged).
int BuildImageSurface(int handle);
ImageSurfaceRecord *FindImageSurface(int handle);
// The new reference count, or -1 for a bad handle.
int AddImageSurfaceRef(int handle);
int DropImageSurfaceRef(int handle);
int SetImageSurfaceLostNotify(int handle, int *flag);
// want 0 removes the Z buffer, any other value attaches one (an existing one is kept). 0, or -1
// with nothing changed (not drawable, no DirectDraw object, bad handle, creation failed).
int MakeZBuffer(int handle, int want);
// Gives the surface the record's key colour: the DirectDraw colour key of a surface or texture,
// the raw key value (or palette index) of a memory image. 0, or -1 (logged) when the key cannot
// be set.
int ApplyImageSurfaceColorKey(int handle);
// 0 when the surface was not lost (or has no DirectDraw surface), -1 when it was lost and has
// been restored, -1 for a bad handle.
int RestoreImageSurface(int handle);
// 0, -2 for a nested lock, -1 on failure or for a rectangle outside the surface. The pointer is
// the rectangle's place in the surface (its top-left pixel), also for a nested lock of another
// rectangle. Each out pointer may be null.
int LockImageSurface(int handle, int *pitch, void **pixels, int writeOnly, const RECT *rect,
                     const ImageColorFormat **format);
// 0, or -1 for a bad handle or a surface that is not locked.
int UnlockImageSurface(int handle, const RECT *rect);
// Fills the whole surface with the colour (a memory image too); 0 or -1.
int FillImageSurface(int handle, int r, int g, int b, int a);
// Releases the surfaces and memory images but keeps the record (device loss); 0 or -1.
int ReleaseImageSurfaceObjects(int handle);
int FreeImageSurface(int handle);
// Formats of the indexes (null above 13 or for a texture kind without a device).
const ImageColorFormat *QueryImageSurfaceColorFormat(int formatIndex);
const DDPIXELFORMAT *QueryImageSurfacePixelFormat(int formatIndex);

// Test hook: the DirectDraw object surfaces are made with (null: the engine's own).
void SetImageSurfaceDirectDrawForTest(IDirectDraw7 *ddraw);
// The DirectDraw object image surfaces and 2-D surface records are made with, or null.
IDirectDraw7 *ImageSurfaceDirectDraw();
