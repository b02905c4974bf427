// Masks: small byte images with handles, and the mask screen, one screen-sized byte buffer that
// decides per pixel whether drawing reaches the target. While the mask is active every draw goes
// first into the mask screen's own surface (or memory image) and is then copied back to the real
// target only where the mask bytes let it through. Callers hold the engine lock.
#pragma once
#include <windows.h>
#include <ddraw.h>

#include "memimg/memimg.h"

struct GraphImage;
struct ImageColorFormat;

#define MASK_TABLE_SIZE 512

// Paint and copy modes of the byte writers.
#define MASK_MODE_AND 0         // PaintMaskAt: AND; the byte copies: only the non-zero bytes
#define MASK_MODE_OR 1
#define MASK_MODE_COPY 2

// One mask: width x height bytes, rows Pitch bytes apart (width rounded up to 4).
struct MaskRecord {
    unsigned char *Data;
    int Pitch;
    int Width;
    int Height;
};

// The engine's one mask screen.
struct MaskScreenRecord {
    unsigned char *Buffer;          // one byte per screen pixel, null while not made
    int Pitch;                      // width rounded up to 4
    int Width, Height;
    IDirectDrawSurface7 *Surface;   // where masked drawing goes on DirectDraw screens
    MEMIMG Image;                   // the same on memory-image screens
    int ImageMade;
    unsigned int KeyColor;          // written into blocked pixels; transparent on the copy back
    int Reverse;                    // 0: a non-zero byte blocks; 1: a zero byte blocks
    int Started;                    // between StartMaskScreen and StopMaskScreen
};
extern MaskScreenRecord MaskScreen;

// ---- Mask screen ------------------------------------------------------------------------
// Makes the byte buffer (zero-filled) and/or the surface or memory image when missing. A
// failed surface or memory image ends the engine; a failed buffer is logged and left null. 0.
int OpenMaskScreen(int makeBuffer, int makeSurface);
// Frees the buffer, the surface and the memory image. 0.
int CloseMaskScreen();
int StartMaskScreenUnlocked();
int StopMaskScreenUnlocked();
// StopMaskScreen without the wait for an active window, for the end of the graph system. 0.
int EndMaskScreen();
// The request of EnableMask; -1 (and nothing stored) while no mask buffer exists.
int EnableMaskUnlocked(int flag);
int IsMaskEnabledUnlocked();
int IsMaskEnabled2Unlocked();
// 1 between StartMaskScreen and StopMaskScreen.
int IsMaskScreenStartedUnlocked();
// 1 when the surface (DirectDraw screens) or the memory image (memory-image screens) exists.
int MaskScreenExists();
// Fills the byte buffer with 255 (flag non-zero) or 0; -1 without a buffer.
int ResetMaskScreenUnlocked(int flag);
int SetMaskKeyColorUnlocked(unsigned int colour);
int SetMaskReverseUnlocked(int flag);
IDirectDrawSurface7 *QueryMaskSurfaceUnlocked();
// The mask screen's memory image, or null while it has none.
MEMIMG *QueryMaskMemImgUnlocked();
// The mask screen's bytes as an 8-bit palettised image of the screen's size (the buffer's own
// pitch and pixels, nothing copied): what mask text is drawn into. -1 without a buffer.
int QueryMaskScreenImageUnlocked(GraphImage *image);

// The draw target handed to the masked draw: a DirectDraw surface whose pixel (x, y) of the draw
// screen lies at (x + OffsetX, y + OffsetY), or an image in memory (draw coordinates).
struct MaskDrawTarget {
    IDirectDrawSurface7 *Surface;
    int OffsetX, OffsetY;
    const ImageColorFormat *Format;  // Surface's layout when it is not the screen's (a texture)
    GraphImage *Image;
};
// Copies the target under the rectangle (clipped to the clip rectangle and the mask screen) into
// the mask surface or image, where the draw then goes. 0.
int BeginMaskedDraw(const RECT *rect, const MaskDrawTarget *target);
// Overwrites the blocked pixels of the rectangle with the key colour and copies the rectangle
// back to the target with the key colour transparent. 0.
int EndMaskedDraw(const RECT *rect, const MaskDrawTarget *target);
// The knock-out pass: every pixel of a width x height block whose mask byte blocks it takes key.
// bytesPerPixel 1, 2 or 4 (else -1); reverse as MaskScreenRecord::Reverse. 0.
int KnockOutMaskedPixels(void *pixels, int pitch, int bytesPerPixel, const unsigned char *mask, int maskPitch,
                         int width, int height, int reverse, unsigned int key);

// ---- Masks --------------------------------------------------------------------------------
// A zero-filled mask; -1 when width or height is below 1, the bytes cannot be allocated or all
// 512 slots are taken.
int NewMaskUnlocked(int width, int height);
MaskRecord *FindMaskRecord(int mask);
int FreeMaskUnlocked(int mask);
int FreeAllMasksUnlocked();
// Both pointers required; 0 or -1.
int QueryMaskSizeUnlocked(int *width, int *height, int mask);
// Rows of width bytes into the mask; -1 unless width and height are the mask's.
int PutMaskDataUnlocked(int width, int height, const unsigned char *bytes, int mask);
// Copies a width x height block (rows width bytes long) to (x, y) of destination, clipped to the
// clip rectangle: mode 2 every byte, mode 0 the non-zero bytes, other modes nothing. 0.
int PutMaskBytesUnlocked(int x, int y, unsigned char *destination, int pitch, int width, int height,
                         const unsigned char *source, int mode);
// The same into the mask screen, clipped to it as well; 0 (nothing while it does not exist).
int PutMaskScreenBytesUnlocked(int x, int y, int width, int height, const unsigned char *source, int mode);
// Mask bytes from the first byte of each pixel of a top-down DIB section at (x + column, y + row);
// -1 for a bad handle, a bitmap that is no 8/16/24/32-bit DIB section or does not hold the rectangle.
int PutMaskFromBitmapUnlocked(HBITMAP bitmap, int x, int y, int mask);
int ReadMaskFileUnlocked(const char *file);
// count cells of cellWidth x cellHeight, row by row, into handles; -1 (every handle 0) when the
// picture or the columns x rows grid is too small for them.
int ReadDivMaskFileUnlocked(const char *file, int count, int columns, int rows, int cellWidth, int cellHeight,
                            int *handles);
// Mode 0 AND, 1 OR, 2 copy into the mask screen at (x, y).
int PaintMaskAtUnlocked(int x, int y, int mask, int mode);
// The mask tiled over the rectangle from its top-left corner.
int PaintMaskOnScreenUnlocked(int x1, int y1, int x2, int y2, int mask);
int MakeMaskAndPaintUnlocked(int x1, int y1, int x2, int y2, int width, int height, const unsigned char *bytes);
// The mask screen's bytes under the rectangle (clipped to the screen) into the mask; -1 when the
// clipped rectangle is empty or not the mask's size.
int ReadMaskFromScreenUnlocked(int x1, int y1, int x2, int y2, int mask);

// ---- Life cycle ---------------------------------------------------------------------------
// The graph system's start: an empty mask table with its serials from 0, key colour and reverse
// flag 0 (the mask screen is already closed by then).
void ResetMaskTable();
// The engine-state reset: forgets everything without freeing.
void ClearMaskState();
