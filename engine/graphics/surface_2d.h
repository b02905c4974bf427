// 2-D surface records: rectangles of image surfaces (DirectDraw surfaces or memory images) placed
// in graphs that are not textures, with upload, fill, colour key, Z buffer, restore and lock.
// Handles of kind 5; callers hold the engine lock.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "graphics/engine_handle.h"

struct GraphRecord;
struct GraphCreateFlags;
struct GraphImage;
struct ImageColorFormat;

#define SURFACE_2D_TABLE_SIZE 32768

struct Surface2DRecord {
    uint32_t Serial;
    int *LostFlag;              // set to 1 when the record is deleted
    uint16_t GraphX, GraphY;    // place of the rectangle in its graph
    uint16_t ImageX, ImageY;    // place of the rectangle in the image surface
    uint16_t Width, Height;
    uint32_t OwnerGraph;        // the graph's handle, -1 none
    int ImageSurface;           // image-surface handle
};

extern EngineHandleTable Surface2DTable;

// Empties the table without freeing (graph-system start after everything was deleted).
void ResetSurface2DTable();
// Test hook: how many records the table accepts (SURFACE_2D_TABLE_SIZE; 0 restores it).
void SetSurface2DLimitForTest(int limit);

Surface2DRecord *FindSurface2D(int handle);
// A record of width x height at (xInGraph, yInGraph) of ownerGraph, on the image surface of
// shareRecord (a 2-D surface handle) at (xInImage, yInImage), or on a new image surface made
// with flags when shareRecord is -1. The handle, or -1 (logged).
int AddSurface2D(int width, int height, int xInGraph, int yInGraph, int ownerGraph, int shareRecord, int xInImage,
                 int yInImage, const GraphCreateFlags *flags);
int SetSurface2DLostFlag(int handle, int *flag);
// Deletes the record, freeing its image surface with the last reference; 0 (also for a bad handle).
int DeleteSurface2D(int handle);
// Deletes the graph's records; -1 without a DirectDraw object.
int DeleteGraphSurface2D(GraphRecord *graph);
int DeleteAllSurface2D();
int DeleteAllSurface2DIfReady();
// One record over the whole graph on a new image surface; 0 or -1.
int MakeGraphSurface2D(GraphRecord *graph);
int MakeGraphSurface2DArray(GraphRecord **graphs, int count);
// One record of width x height at (x, y) of the source graph's first image surface, shared.
int MakeSharedGraphSurface2D(GraphRecord *graph, int x, int y, int width, int height, GraphRecord *source);

// Non-zero when a surface had been lost (and was restored); -1 for a bad handle.
int RestoreGraphSurface2D(GraphRecord *graph);
// The same over every record.
int RestoreAllSurface2D();
// Release (keeping the records) or rebuild the image surfaces of every record, around a
// device reset.
int DropAllSurface2DSurfaces();
int RebuildAllSurface2DSurfaces();

int FillGraphSurface2D(GraphRecord *graph, int r, int g, int b, int a);
int SetGraphSurface2DKeyColor(GraphRecord *graph, int r, int g, int b);
int MakeGraphSurface2DZBuffer(GraphRecord *graph, int setting);

// Copies srcRect of a source into the record's image surface at (destX, destY) of that surface.
// The source is a pair of DIB sections in srcFormat (fromBitmap 1) or a pair of images; either
// alpha source may be none. The copy is clipped to both. 0 or -1.
int UploadImageToSurface(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const RECT *srcRect,
                         int destX, int destY, int surface2D, int fromBitmap, const GraphImage *srcImage,
                         const GraphImage *alphaImage, int option);
// The record's own size from (x, y) of the source, to the record's place in its image surface.
int UploadImageToSurface2D(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, int x, int y,
                           int surface2D, int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage,
                           int option);
// srcRect placed at (x, y) of the graph, split over the records it overlaps.
int UploadImageToGraphSurfaces(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                               const RECT *srcRect, int x, int y, GraphRecord *graph, int fromBitmap,
                               const GraphImage *srcImage, const GraphImage *alphaImage);
// Each record of the graph gets the source from (x + its x in the graph, y + its y).
int UploadImageToDivGraphs(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, int x, int y,
                           GraphRecord *graph, int fromBitmap, const GraphImage *srcImage, const GraphImage *alphaImage);
// Each graph's records get the source from the graph's source position.
int UploadImageToGraphArray(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                            GraphRecord **graphs, int count, int fromBitmap, const GraphImage *srcImage,
                            const GraphImage *alphaImage);

// A movie frame into the graph's first record (the colour half with its alpha half when the
// frame holds both side by side), converted when the formats differ (always in frame mode 2) and
// cut to the smallest of the frame, the graph and the record. 0, or -1 (a failed lock logged).
int UploadMovieFrameToSurface(const GraphImage *frame, int sideBySideAlpha, int frameMode, GraphRecord *graph);

// Sets the bits no channel covers (the format's none mask) to value, shifted into that field, in
// every pixel of rect (ordered first; relative to pixels) of a 16- or 32-bit buffer; 0.
int OrAlphaIntoRect(const RECT *rect, void *pixels, int pitch, const ImageColorFormat *format, unsigned int value);

// Copies (x1, y1)-(x2, y2) of the draw screen into a graph of exactly that size (not a texture
// graph), setting the bits no channel covers to 255; 0, or -1 for a size that differs, a
// rectangle outside the draw screen, a graph without a surface or a failed copy.
int CopyScreenToGraphSurface(int x1, int y1, int x2, int y2, GraphRecord *graph);

// Locks a screen (DRAW_SCREEN_FRONT, DRAW_SCREEN_WORK, DRAW_SCREEN_BACK) whole, or a 2-D surface
// handle's rectangle of its image surface: 0, -2 nested, -1 failure (logged for a screen). A
// locked screen sets the screen-locked flag until the last screen is unlocked. With
// memory-image screens the front and back images are handed out and nothing is locked.
int LockScreenOrSurface(int target, int *pitch, void **pixels, const ImageColorFormat **format);
// 0, or -1 for a screen that is not locked or a bad handle. With memory-image screens the front
// image is written to the display.
int UnlockScreenOrSurface(int target);
// Forgets every screen lock (the screen surfaces were made again).
void ResetScreenLocks();
// Every record of the graph locked (the first one's pitch and pointer given back); 0, -2 when
// one was already locked, -1 (nothing left locked).
int LockGraphSurfaces(GraphRecord *graph, int *pitch, void **pixels, const ImageColorFormat **format);
int UnlockGraphSurfaces(GraphRecord *graph);
