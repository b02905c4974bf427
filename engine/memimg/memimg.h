// The software renderer's memory image and the operations on it: records, views, lookup
// structures, copies between memory images and flat-colour shapes. None of these calls takes the
// engine lock; callers hold it.
#pragma once
#include <stddef.h>

struct ImageColorFormat;
struct GraphImage;

#define MEMIMG_MARKER 0x12345678u

// Pixel kinds.
#define MEMIMG_KIND_16 0      // 5-6-5 colour
#define MEMIMG_KIND_32 1      // bytes blue, green, red, fourth
#define MEMIMG_KIND_MONO8 2   // one 8-bit channel (blend masks)
#define MEMIMG_KIND_MONO16 3  // one 16-bit channel (Z buffers)

// Run-table bytes: bits 6-7 the class, bits 0-5 the run length minus one.
#define MEMIMG_RUN_CLEAR 0x00
#define MEMIMG_RUN_OPAQUE 0x40
#define MEMIMG_RUN_SEMI 0x80
#define MEMIMG_RUN_END 0xC0

// Steps a row of a keyed image's run bytes (no semi-transparent runs) to its next opaque stretch:
// the clear runs before it skipped, the opaque runs that follow each other joined, the end cut at
// width. 1 with the stretch's columns [*start, *end), which is empty when it lies past the width;
// 0 at the row's end.
static inline int NextOpaqueStretch(const unsigned char *&rt, int &x, int width, int *start, int *end)
{
    for (;;) {
        unsigned b = *rt++;
        if (b < MEMIMG_RUN_OPAQUE) {
            x += (int)b + 1;
            continue;
        }
        if (b >= MEMIMG_RUN_SEMI) return 0;
        *start = x;
        x += (int)(b & 0x3F) + 1;
        while ((unsigned)(*rt - MEMIMG_RUN_OPAQUE) < 0x40u) x += (*rt++ & 0x3F) + 1;
        *end = x < width ? x : width;
        return 1;
    }
}

struct MEMIMG {
    unsigned int Marker;        // MEMIMG_MARKER while valid
    int Width;
    int Height;
    int Pitch;                  // bytes from one row to the next
    int PitchShift;             // log2 of the pitch when it is that power of two, else -1
    const ImageColorFormat *ColorFormat;  // shared standard format, not owned
    unsigned int KeyColor;      // raw pixel value (palette index for paletted images)
    int Reserved;
    int Kind;                   // MEMIMG_KIND_*
    int Paletted;               // pixels are indexes into WorkingPalette
    int PaletteCount;           // highest index written + 1
    int Alpha;                  // pixels carry alpha
    int PremulValid;            // PremulCopy matches the pixels
    int RunTableValid;          // RunTable matches the pixels
    int ExternalBuffer;         // Pixels belong to someone else
    unsigned int *WorkingPalette;  // table A of this record or of the record a view came from
    unsigned int *SavedPalette;    // table B likewise
    unsigned int PaletteA[256];    // pixel values: 16-bit packed at the start for kind 0
    unsigned int PaletteB[256];
    unsigned char *Pixels;
    unsigned char *PremulCopy;
    unsigned char *RunTable;
};
#if defined(__i386__)
static_assert(sizeof(MEMIMG) == 2128, "MEMIMG is 2,128 bytes on i686");
#endif

// Bytes per pixel of the record's layout: 2, 4, 1, 2 for kinds 0-3; 1 when paletted; 4 for
// kind 0 with alpha.
int MemImgPixelBytes(const MEMIMG *image);

// Initialises a zero-filled (or freed) record. Pitch -1 chooses width x bytes per pixel rounded
// up to 16. A pixel pointer already in the record makes it an external buffer. make-aux
// allocates the premultiplied copy (alpha images) and the run table (not kind 2). Returns 0, or
// -1 for a record that is already valid or a failed allocation.
int InitMemImg(MEMIMG *image, int width, int height, int pitch, unsigned int keyColor, int kind,
               int paletted, int alpha, int makeAux);
// Frees what the record owns and invalidates it; does nothing for an invalid record.
void FreeMemImg(MEMIMG *image);
// Makes view a valid record over (x, y, width, height) of source, sharing its pixels and palette
// tables. The view owns nothing (its buffer is marked external), so freeing it frees nothing.
void MakeViewMemImg(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height);
int HasPixelsMemImg(const MEMIMG *image);
// Stores value (its low 1, 2 or 4 bytes) into every pixel of the rectangle clipped to the
// image (null: the whole image); no blending.
void FillRawMemImg(MEMIMG *image, const int *rect, unsigned int value);
// Rebuilds the run table and the premultiplied copy from the pixels (kinds 0 and 1, when
// allocated) and marks them valid.
void RefreshMemImgLookups(MEMIMG *image);
// Marks the run table and the premultiplied copy stale; every drawing call does this to its
// destination. Drawing through a view marks the stale tables of the image it looks into too.
void InvalidateMemImgLookups(MEMIMG *image);
// Run by every copy on its source: an image whose tables were built from its whole pixels and
// that has been drawn on since gets them rebuilt, so it keeps its run path.
void PrepareMemImgSource(const MEMIMG *image);
// PrepareMemImgSource for the keyed copy: also returns the opaque spans of a keyed source (no
// alpha, no palette) whose run table is valid and was built from its whole pixels, as the run
// path would copy them: for each row, the number of spans, then each span's first byte and byte
// count. Null when there are none (the copy walks the run table).
const unsigned int *PrepareMemImgKeySource(const MEMIMG *image);

// Transfers between memory images and in-memory images (converting formats).
// Clips the source rectangle r to a source of sw x sh and its placement at (*dx, *dy) to a
// destination of dw x dh; -1 when nothing is left. Worked out in 64 bits: a rectangle anywhere
// in the int range is cut, never wrapped.
struct tagRECT;
int ClipTransfer(struct tagRECT *r, int sw, int sh, int *dx, int *dy, int dw, int dh);
int CopyRectMemImg(MEMIMG *dest, const MEMIMG *src, const int *rect, int x, int y);
int BltGraphImageToMemImg(const GraphImage *src, const GraphImage *alpha, MEMIMG *dest, int srcX,
                          int srcY, int width, int height, int destX, int destY);
void BltMemImgToGraphImage(GraphImage *dest, const MEMIMG *src, int x, int y, int width,
                           int height, int destX, int destY, unsigned int keyColor, int skipKey);

// Unscaled copy of the whole source with its top-left pixel at (x, y), under the draw state.
// transparent: honour the key colour (alpha sources: skip alpha 0, copy alpha 255) and allow the
// run table. blendMask: kind-2 image at least the source's size, or null.
void PasteMemImg(MEMIMG *dest, const MEMIMG *src, int x, int y, int transparent,
                 const MEMIMG *blendMask);
// Stretched copy into (rect[0], rect[1])-(rect[2], rect[3]); reversed edges mirror the axis.
void PasteStretchMemImg(MEMIMG *dest, const MEMIMG *src, const int *rect, int transparent,
                        const MEMIMG *blendMask);
void PasteStretchRectMemImg(MEMIMG *dest, const MEMIMG *src, int x1, int y1, int x2, int y2,
                            int transparent, const MEMIMG *blendMask);
void PasteMirrorMemImg(MEMIMG *dest, const MEMIMG *src, int mirrorX, int mirrorY, int x, int y,
                       int transparent, const MEMIMG *blendMask);

// Entries of the pixel-list and line-list draws.
struct PixelListEntry {
    int X, Y;
    unsigned int Color;
    int Level;  // read by the Direct3D lists only
};
struct LineListEntry {
    int X1, Y1, X2, Y2;
    unsigned int Color;
    int Level;  // read by the Direct3D lists only
};

// Flat-colour shapes; colours are raw pixel values of the destination. All clip to the draw
// state's clip rectangle and blend by its blend kind, level and tint (the lists excepted).
unsigned int ReadPixelMemImg(const MEMIMG *image, int x, int y);
void PlotPixelMemImg(MEMIMG *image, int x, int y, unsigned int color);
void FillRectMemImg(MEMIMG *image, const int *rect, unsigned int color);
void FillRectXYMemImg(MEMIMG *image, int x1, int y1, int x2, int y2, unsigned int color);
void StrokeLineMemImg(MEMIMG *image, int x1, int y1, int x2, int y2, unsigned int color);
void FrameRectMemImg(MEMIMG *image, int x1, int y1, int x2, int y2, unsigned int color);
void PlotPixelListMemImg(MEMIMG *image, const PixelListEntry *list, int count);
void StrokeLineListMemImg(MEMIMG *image, const LineListEntry *list, int count);
void PlotCircleMemImg(MEMIMG *image, int cx, int cy, int radius, unsigned int color, int fill);
// PlotCircleMemImg's stepping worked out by arithmetic (radius r >= 0): the y of step x
// (0 <= x <= r), the last step x >= 1 it takes (0 for none), the half width of the fill's row k
// rows from the centre (-1 when the fill has none), and its outline's steps 1 up to the last
// one that can put a point inside the clip rectangle, each given (x, y) in order.
long long CircleStepYMemImg(long long r, long long x);
long long CircleLastStepMemImg(long long r);
long long CircleRowHalfWidthMemImg(long long r, long long lastStep, long long k);
void CircleOutlineStepsMemImg(long long r, long long cx, long long cy, const int *clip,
                              void (*visit)(void *context, long long x, long long y), void *context);
void PlotEllipseMemImg(MEMIMG *image, int cx, int cy, int rx, int ry, unsigned int color,
                       int fill);
// PlotEllipseMemImg's quadrant walk for radii rx, ry >= 1 around (cx, cy), taking only what can
// show in the clip rectangle (left, top, right, bottom; right and bottom exclusive): visit gets
// every point (X >= 1, Y) the walk moves to, for the caller to mirror. Returns the last Y, where
// the walk ends on the axis, or -1 when it stopped because nothing more of it shows. The ends on
// the x axis and the axis points (cx, cy +- Y) are the caller's, as PlotEllipseMemImg draws them.
long long EllipseStepsMemImg(long long rx, long long ry, long long cx, long long cy, const int *clip,
                             void (*visit)(void *context, long long X, long long Y), void *context);
// How far PlotEllipseMemImg's pixels lie from the centre, outline and fill alike: the x radius
// sideways, and up and down the y radius or the farther row a tall ellipse's stepping reaches.
// Radii as given (their magnitudes count); no allocation, no pixels.
void EllipseReachMemImg(int rx, int ry, long long *reachX, long long *reachY);
// A reach that PlotEllipseMemImg's pixels never pass, worked out by arithmetic alone (at least
// the radii; a tall ellipse's rows by a bound on its stepping): what bounds a draw of any size.
void EllipseReachBoundMemImg(int rx, int ry, long long *reachX, long long *reachY);
// Scan-line fill from (x, y): borderColor -1 fills the seed's colour region, any other value
// fills up to that colour.
void FloodFillMemImg(MEMIMG *image, int x, int y, unsigned int fillColor, unsigned int borderColor);
