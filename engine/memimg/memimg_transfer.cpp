// Transfers between memory images and in-memory images, through the format-converting pixel
// transfer. Rectangles are clipped to both buffers first (the transfer itself does not clip), so
// requests inside the images behave exactly as given and others never touch memory outside.
#include "image/color_format.h"
#include "memimg/memimg.h"
#include <string.h>

// Maps a source rectangle onto a destination position and shrinks both until they fit. Returns 0
// with the rectangle and position updated, or -1 with neither changed when nothing is left, which
// includes inverted rectangles.
int ClipTransfer(RECT *r, int sw, int sh, int *dx, int *dy, int dw, int dh)
{
    // The work is done in 64 bits so that negating or subtracting extreme coordinates cannot
    // overflow.
    long long l = r->left, t = r->top, rr = r->right, b = r->bottom, x = *dx, y = *dy;
    // Cutting the source's left edge moves the destination by the same amount, and this must
    // precede the destination test, since the moved position may still be negative. With left -3
    // and x -10, x becomes -7 and left 0, then left becomes 7 and x 0.
    if (l < 0) x -= l, l = 0;
    if (t < 0) y -= t, t = 0;
    if (x < 0) l -= x, x = 0;
    if (y < 0) t -= y, y = 0;
    if (rr > sw) rr = sw;
    if (b > sh) b = sh;
    // The width is limited to the room right of x. When x is at or past the destination's width,
    // the right edge lands at or before the left and the empty test rejects it.
    if (rr - l > dw - x) rr = l + (dw - x);
    if (b - t > dh - y) b = t + (dh - y);
    if (rr <= l || b <= t) return -1;
    r->left = (LONG)l, r->top = (LONG)t, r->right = (LONG)rr, r->bottom = (LONG)b;
    *dx = (int)x, *dy = (int)y;
    return 0;
}

// Both image pointers must be non-null, as their markers are read at once. Returns -1 when an
// image is unusable or nothing overlaps, otherwise the transfer's result.
int CopyRectMemImg(MEMIMG *dest, const MEMIMG *src, const int *rect, int x, int y)
{
    if (dest->Marker != MEMIMG_MARKER || src->Marker != MEMIMG_MARKER || !dest->Pixels || !src->Pixels ||
        !dest->ColorFormat || !src->ColorFormat)
        return -1;
    RECT r = {0, 0, src->Width, src->Height};
    // The four values are edges (left, top, right, bottom), not a size; a null rect takes the
    // whole source.
    if (rect) r.left = rect[0], r.top = rect[1], r.right = rect[2], r.bottom = rect[3];
    if (ClipTransfer(&r, src->Width, src->Height, &x, &y, dest->Width, dest->Height)) return -1;
    // Placed after clipping, so a rejected request leaves the destination's lookups as they were.
    InvalidateMemImgLookups(dest);
    return TransferPixels(dest->Pixels, dest->Pitch, dest->ColorFormat, src->Pixels, src->Pitch, src->ColorFormat,
                          NULL, 0, NULL, x, y, &r, 0, 0, 0, 0, 0, 0, 0);
}

int BltGraphImageToMemImg(const GraphImage *src, const GraphImage *alpha, MEMIMG *dest, int srcX, int srcY,
                          int width, int height, int destX, int destY)
{
    if (!src || !src->Pixels || dest->Marker != MEMIMG_MARKER || !dest->Pixels || !dest->ColorFormat) return -1;
    RECT r = {srcX, srcY, (LONG)((long long)srcX + width), (LONG)((long long)srcY + height)};
    if (ClipTransfer(&r, src->Width, src->Height, &destX, &destY, dest->Width, dest->Height)) return -1;
    // The alpha plane is read at the source's coordinates.
    if (alpha && (!alpha->Pixels || alpha->Width < r.right || alpha->Height < r.bottom)) return -1;
    InvalidateMemImgLookups(dest);
    // This path returns before the palette and refresh steps, and the alpha plane is not passed
    // on.
    if (dest->Kind == MEMIMG_KIND_MONO8 || dest->Kind == MEMIMG_KIND_MONO16) {
        // Single-channel images take the source's red, converted.
        TransferPixels(dest->Pixels, dest->Pitch, dest->ColorFormat, src->Pixels, src->Pitch, &src->ColorFormat,
                       NULL, 0, NULL, destX, destY, &r, 0, 0, 0, 0, 1, 1, 0);
        return 0;
    }
    int result = TransferPixels(dest->Pixels, dest->Pitch, dest->ColorFormat, src->Pixels, src->Pitch,
                                &src->ColorFormat, alpha ? alpha->Pixels : NULL, alpha ? alpha->Pitch : 0,
                                alpha ? &alpha->ColorFormat : NULL, destX, destY, &r, 0, 1, dest->KeyColor, 0, 0, 0, 0);
    if (result < 0) return result;
    // The result serves as the last palette index, so 15 gives a count of 16. With an alpha plane
    // the count stays unchanged.
    if (!alpha && dest->Paletted) dest->PaletteCount = result + 1;
    if (dest->Paletted) {
        // Every one of the 256 entries, into table A and then table B.
        for (int i = 0; i < 256; i++) {
            const ColorPaletteEntry &e = src->ColorFormat.Palette[i];
            // A 16-bit image packs its table as two-byte 5-6-5 entries: red 255, green 128, blue
            // 64 gives 0xFC08.
            if (dest->Kind == MEMIMG_KIND_16)
                ((unsigned short *)dest->PaletteA)[i] =
                    (unsigned short)(((e.Red & 0xF8) << 8) | ((e.Green & 0xFC) << 3) | (e.Blue >> 3));
            else
                dest->PaletteA[i] = ((unsigned int)e.Red << 16) | ((unsigned int)e.Green << 8) | e.Blue;
        }
        // 256 entries take 512 bytes at two bytes each, or 1024 at four.
        memcpy(dest->PaletteB, dest->PaletteA, dest->Kind == MEMIMG_KIND_16 ? 512 : 1024);
    }
    // The sizes are those left after clipping, so only a blit covering the whole destination
    // refreshes the lookups; a partial one leaves them invalidated.
    if (r.right - r.left == dest->Width && r.bottom - r.top == dest->Height) RefreshMemImgLookups(dest);
    return result;
}

void BltMemImgToGraphImage(GraphImage *dest, const MEMIMG *src, int x, int y, int width, int height, int destX,
                           int destY, unsigned int keyColor, int skipKey)
{
    if (!dest || !dest->Pixels || src->Marker != MEMIMG_MARKER || !src->Pixels || !src->ColorFormat) return;
    // Only 16-bit and 32-bit images without palette or alpha are accepted; for others the
    // destination stays untouched and the caller gets no signal.
    if ((src->Kind != MEMIMG_KIND_16 && src->Kind != MEMIMG_KIND_32) || src->Paletted || src->Alpha) return;
    RECT r = {x, y, (LONG)((long long)x + width), (LONG)((long long)y + height)};
    if (ClipTransfer(&r, src->Width, src->Height, &destX, &destY, dest->Width, dest->Height)) return;
    TransferPixels(dest->Pixels, dest->Pitch, &dest->ColorFormat, src->Pixels, src->Pitch, src->ColorFormat, NULL, 0,
                   NULL, destX, destY, &r, 0, 0, keyColor, 0, 0, 0, skipKey);
}
