// The public mask calls: the lock around each internal call; the formatted mask-text calls format
// into their own bounded buffer before they take the lock.
#include <stdarg.h>

#include "core/api_lock.h"
#include "core/text.h"
#include "font/font.h"
#include "graphics/graphics_api.h"
#include "graphics/mask.h"

// Holds the API lock for the whole of a call and hands back the result of the matching unlocked
// function, so the mask table and the mask screen change under one lock. StartMaskScreen comes
// first: it makes the byte buffer that EnableMask and ResetMaskScreen refuse to work without, and
// it fails until the graphics system has started. Masks with handles live apart from that screen
// and affect drawing once painted into its buffer.
int StartMaskScreen() { ApiLockScope lock; return StartMaskScreenUnlocked(); }
int StopMaskScreen() { ApiLockScope lock; return StopMaskScreenUnlocked(); }
IDirectDrawSurface7 *QueryMaskSurface() { ApiLockScope lock; return QueryMaskSurfaceUnlocked(); }
MEMIMG *QueryMaskMemImg() { ApiLockScope lock; return QueryMaskMemImgUnlocked(); }
// The block is cut to the current clip rectangle, not to the destination's size, so the
// destination must cover that rectangle. Source rows are packed, width bytes each.
int PutMaskBytes(int x, int y, unsigned char *destination, int pitch, int width, int height,
                 const unsigned char *source, int mode)
{
    ApiLockScope lock;
    return PutMaskBytesUnlocked(x, y, destination, pitch, width, height, source, mode);
}
int PutMaskScreenBytes(int x, int y, int width, int height, const unsigned char *source, int mode)
{
    ApiLockScope lock;
    return PutMaskScreenBytesUnlocked(x, y, width, height, source, mode);
}
int MakeMaskAndPaint(int x1, int y1, int x2, int y2, int width, int height, const unsigned char *bytes)
{
    ApiLockScope lock;
    return MakeMaskAndPaintUnlocked(x1, y1, x2, y2, width, height, bytes);
}
int EnableMask(int flag) { ApiLockScope lock; return EnableMaskUnlocked(flag); }
int IsMaskEnabled() { ApiLockScope lock; return IsMaskEnabledUnlocked(); }
int IsMaskEnabled2() { ApiLockScope lock; return IsMaskEnabled2Unlocked(); }
// A nonzero flag fills the buffer with 255, which blocks every pixel unless SetMaskReverse has
// swapped the meaning.
int ResetMaskScreen(int flag) { ApiLockScope lock; return ResetMaskScreenUnlocked(flag); }
int FreeAllMasks() { ApiLockScope lock; return FreeAllMasksUnlocked(); }
int NewMask(int width, int height) { ApiLockScope lock; return NewMaskUnlocked(width, height); }
int QueryMaskSize(int *width, int *height, int mask) { ApiLockScope lock; return QueryMaskSizeUnlocked(width, height, mask); }
// Width and height must equal the mask's own, otherwise nothing is copied and -1 comes back.
int PutMaskData(int width, int height, const unsigned char *bytes, int mask)
{
    ApiLockScope lock;
    return PutMaskDataUnlocked(width, height, bytes, mask);
}
int FreeMask(int mask) { ApiLockScope lock; return FreeMaskUnlocked(mask); }
int PutMaskFromBitmap(HBITMAP bitmap, int x, int y, int mask)
{
    ApiLockScope lock;
    return PutMaskFromBitmapUnlocked(bitmap, x, y, mask);
}
int ReadMaskFile(const char *file) { ApiLockScope lock; return ReadMaskFileUnlocked(file); }
// Cells run left to right, then down: with 3 columns, cell 4 starts at (1 * cellWidth, 1 *
// cellHeight). If one cell fails, the masks already made are freed and their handles zeroed.
int ReadDivMaskFile(const char *file, int count, int columns, int rows, int cellWidth, int cellHeight, int *handles)
{
    ApiLockScope lock;
    return ReadDivMaskFileUnlocked(file, count, columns, rows, cellWidth, cellHeight, handles);
}
int PaintMaskAt(int x, int y, int mask, int mode) { ApiLockScope lock; return PaintMaskAtUnlocked(x, y, mask, mode); }
// Tiles the mask from (x1, y1), with x2 and y2 exclusive. Clipping keeps the phase: an 8-wide mask
// at x1 = 10 clipped to 20 starts at its column 2.
int PaintMaskOnScreen(int x1, int y1, int x2, int y2, int mask)
{
    ApiLockScope lock;
    return PaintMaskOnScreenUnlocked(x1, y1, x2, y2, mask);
}
int PutMaskText(int x, int y, int flag, const char *text) { ApiLockScope lock; return PutMaskTextUnlocked(x, y, flag, text); }
int PutMaskTextWithFont(int x, int y, int flag, int font, const char *text)
{
    ApiLockScope lock;
    return PutMaskTextWithFontUnlocked(x, y, flag, font, text);
}
int PutFormatMaskText(int x, int y, int flag, const char *format, ...)
{
    if (!format) return -1;
    char text[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringBoundedV(text, sizeof(text), format, args);
    va_end(args);
    // The lock is taken inside this call, after the arguments are formatted.
    return PutMaskText(x, y, flag, text);
}
int PutFormatMaskTextWithFont(int x, int y, int flag, int font, const char *format, ...)
{
    if (!format) return -1;
    char text[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    FormatStringBoundedV(text, sizeof(text), format, args);
    va_end(args);
    return PutMaskTextWithFont(x, y, flag, font, text);
}
int SetMaskKeyColor(int colour) { ApiLockScope lock; return SetMaskKeyColorUnlocked((unsigned int)colour); }
int SetMaskReverse(int flag) { ApiLockScope lock; return SetMaskReverseUnlocked(flag); }
// The rectangle is cut to the mask screen before its size is compared, so one hanging over an edge
// fails even if its full size matches the mask.
int ReadMaskFromScreen(int x1, int y1, int x2, int y2, int mask)
{
    ApiLockScope lock;
    return ReadMaskFromScreenUnlocked(x1, y1, x2, y2, mask);
}
