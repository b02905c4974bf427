// GraphImage: creation, release, fill, single pixels, clipped copies and left-right mirroring.
#include "image/graph_image.h"
#include "core/memory.h"
#include "core/text.h"

// Creates, releases, edits, copies and mirrors pixel buffers described by a GraphImage record. The
// creators share one routine that takes a layout setter, and the buffer size is checked before
// tracked memory is requested. Single-pixel work and fills turn coordinates into a byte address,
// then move a little-endian value of the pixel's byte count. Copies are clipped here and handed to
// TransferPixels, which does no clipping itself. A record must be created before use and released
// before it is created again, since creation overwrites Pixels without freeing it.
static int Pad4(long long bytes) { return (int)((bytes + 3) & ~3LL); }

long long ImageBufferBytes(long long pitch, long long height)
{
    // Bounding both factors first keeps the product within 2^43, so it cannot overflow. Zero or
    // negative sides give -1 too.
    if (pitch <= 0 || height <= 0 || height > IMAGE_MAX_SIDE || pitch > IMAGE_MAX_BYTES) return -1;
    long long bytes = pitch * height;
    return bytes > IMAGE_MAX_BYTES ? -1 : bytes;
}

static int CreateGraphImage(int width, int height, GraphImage *image, int (*setFormat)(ImageColorFormat *))
{
    if (!image) return -1;
    // The layout setters leave fields outside their layout alone, so stale palette bytes would
    // otherwise survive.
    FillBytes(&image->ColorFormat, 0, sizeof(image->ColorFormat));
    setFormat(&image->ColorFormat);
    image->Width = width;
    image->Height = height;
    image->Pixels = NULL;
    image->Pitch = 0;
    // Returns 0 even though no buffer exists; callers detect this by a null Pixels, while Width
    // and Height keep the requested values.
    if (width <= 0 || width > IMAGE_MAX_SIDE) return 0;
    // A 5-pixel row at 3 bytes is 15 bytes and gets a pitch of 16.
    image->Pitch = Pad4((long long)width * image->ColorFormat.PixelByte);
    long long bytes = ImageBufferBytes(image->Pitch, height);
    if (bytes > 0) image->Pixels = TrackedAllocUnlocked((size_t)bytes, "", 0);
    return 0;
}

int CreateArgbGraphImageUnlocked(int width, int height, GraphImage *image)
{
    return CreateGraphImage(width, height, image, SetArgb8888ColorFormat);
}

int CreateXrgbGraphImageUnlocked(int width, int height, GraphImage *image)
{
    return CreateGraphImage(width, height, image, SetXrgb8888ColorFormat);
}

int CreateRgbGraphImageUnlocked(int width, int height, GraphImage *image)
{
    return CreateGraphImage(width, height, image, SetRgb888ColorFormat);
}

int FreeGraphImageUnlocked(GraphImage *image)
{
    if (!image) return -1;
    if (image->Pixels) TrackedFreeUnlocked(image->Pixels);
    // Clearing the whole record nulls Pixels, so a second release frees nothing.
    FillBytes(image, 0, sizeof(*image));
    return 0;
}

int FreeGraphImageAltUnlocked(GraphImage *image) { return FreeGraphImageUnlocked(image); }

// Reads byte by byte, so a 3-byte pixel needs no alignment and its neighbour is not touched: bytes
// 11 22 33 (hex) give 0x332211.
static inline uint32_t LoadPixel(const uint8_t *p, int bytes)
{
    switch (bytes) {
    case 1: return p[0];
    case 2: return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    case 3: return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    default: return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
}

static inline void StorePixel(uint8_t *p, int bytes, uint32_t v)
{
    p[0] = (uint8_t)v;
    if (bytes > 1) p[1] = (uint8_t)(v >> 8);
    if (bytes > 2) p[2] = (uint8_t)(v >> 16);
    if (bytes > 3) p[3] = (uint8_t)(v >> 24);
}

// Does no bounds check; callers test the point or loop within Width and Height. Widening to
// ptrdiff_t comes before the multiplication.
static uint8_t *PixelAddress(const GraphImage *image, int x, int y)
{
    return (uint8_t *)image->Pixels + (ptrdiff_t)y * image->Pitch + (ptrdiff_t)x * image->ColorFormat.PixelByte;
}

static int WritableDepth(const GraphImage *image)
{
    int bytes = image->ColorFormat.PixelByte;
    return image->Pixels && bytes >= 2 && bytes <= 4;
}

int FillGraphImageUnlocked(GraphImage *image, int red, int green, int blue, int alpha)
{
    if (!image) return -1;
    if (!WritableDepth(image)) return 0;
    int bytes = image->ColorFormat.PixelByte;
    uint32_t value = PackColorForFormat(&image->ColorFormat, red, green, blue, alpha);
    for (int y = 0; y < image->Height; y++) {
        // Restarting from the pitch on each row skips the padding bytes.
        uint8_t *p = PixelAddress(image, 0, y);
        for (int x = 0; x < image->Width; x++, p += bytes) StorePixel(p, bytes, value);
    }
    return 0;
}

// Pixel calls on a single point leave points outside the image alone.
static inline bool InsideImage(const GraphImage *image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image->Width && y < image->Height;
}

int SetGraphImagePixelUnlocked(GraphImage *image, int x, int y, int red, int green, int blue, int alpha)
{
    if (!image) return -1;
    if (!WritableDepth(image) || !InsideImage(image, x, y)) return 0;
    StorePixel(PixelAddress(image, x, y), image->ColorFormat.PixelByte,
               PackColorForFormat(&image->ColorFormat, red, green, blue, alpha));
    return 0;
}

int GetGraphImagePixelUnlocked(const GraphImage *image, int x, int y, int *red, int *green, int *blue, int *alpha)
{
    if (!image) return -1;
    // The outputs stay unwritten here although 0 is returned, so callers should preset them.
    if (!image->Pixels || !InsideImage(image, x, y)) return 0;
    int bytes = image->ColorFormat.PixelByte;
    if (bytes == 1) {
        const ColorPaletteEntry &e = image->ColorFormat.Palette[*PixelAddress(image, x, y)];
        if (red) *red = e.Red;
        if (green) *green = e.Green;
        if (blue) *blue = e.Blue;
        if (alpha) *alpha = 0;
        return 0;
    }
    if (bytes < 2 || bytes > 4) return 0;
    UnpackColorForFormat(&image->ColorFormat, LoadPixel(PixelAddress(image, x, y), bytes), red, green, blue, alpha);
    return 0;
}

// Moves a channel so that its highest bit lands just below bit top. Full 5-bit red (mask 0xF800,
// shift 11) with top 24 gives 31 << 19 = 0xF80000, so it reads as 0xF8, not 0xFF. A channel wider
// than top shifts right instead.
static inline uint32_t ChannelToByte(uint32_t p, uint32_t mask, int shift, int width, int top)
{
    if (!width) return 0;
    uint32_t v = (p & mask) >> shift;
    int move = top - width;
    return move >= 0 ? v << move : v >> -move;
}

uint32_t ReadGraphImagePixel(const GraphImage *image, int x, int y)
{
    if (!image || !image->Pixels || !InsideImage(image, x, y)) return 0;
    const ImageColorFormat &f = image->ColorFormat;
    int bytes = f.PixelByte;
    if (bytes == 1) {
        const ColorPaletteEntry &e = f.Palette[*PixelAddress(image, x, y)];
        return ((uint32_t)e.Red << 16) | ((uint32_t)e.Green << 8) | e.Blue;
    }
    if (bytes < 2 || bytes > 4) return 0;
    uint32_t p = LoadPixel(PixelAddress(image, x, y), bytes);
    uint32_t v = ChannelToByte(p, f.BlueMask, f.BlueShift, f.BlueWidth, 8) |
                 ChannelToByte(p, f.GreenMask, f.GreenShift, f.GreenWidth, 16) |
                 ChannelToByte(p, f.RedMask, f.RedShift, f.RedWidth, 24);
    if (f.AlphaWidth) v |= ChannelToByte(p, f.AlphaMask, f.AlphaShift, f.AlphaWidth, 32);
    return v;
}

int BltGraphImageUnlocked(int srcX, int srcY, int width, int height, int destX, int destY, const GraphImage *src,
                          GraphImage *dest)
{
    if (!src || !dest) return -1;
    // A negative source start moves the destination by the same amount: srcX -3, destX 5, width 10
    // become 0, 8, 7. The destination's own negative start is handled next and can only raise
    // srcX, so neither start ends up negative.
    if (srcX < 0) destX -= srcX, width += srcX, srcX = 0;
    if (srcY < 0) destY -= srcY, height += srcY, srcY = 0;
    if (destX < 0) srcX -= destX, width += destX, destX = 0;
    if (destY < 0) srcY -= destY, height += destY, destY = 0;
    if (width > dest->Width - destX) width = dest->Width - destX;
    if (height > dest->Height - destY) height = dest->Height - destY;
    if (width > src->Width - srcX) width = src->Width - srcX;
    if (height > src->Height - srcY) height = src->Height - srcY;
    // Clipping may leave a negative size when the areas do not meet; this test must precede the
    // transfer.
    if (width <= 0 || height <= 0 || !src->Pixels || !dest->Pixels) return 0;
    RECT rect = {srcX, srcY, srcX + width, srcY + height};
    TransferPixels(dest->Pixels, dest->Pitch, &dest->ColorFormat, src->Pixels, src->Pitch, &src->ColorFormat, NULL, 0,
                   NULL, destX, destY, &rect, 0, 0, 0, 0, 0, 0, 0);
    return 0;
}

int BltWholeGraphImageUnlocked(int destX, int destY, const GraphImage *src, GraphImage *dest)
{
    // Checked here because the source's size is read before the callee tests it.
    if (!src) return -1;
    return BltGraphImageUnlocked(0, 0, src->Width, src->Height, destX, destY, src, dest);
}

int ReverseGraphImageX(GraphImage *image)
{
    if (!image) return -1;
    if (image->Width == 0 || image->Height == 0) return -1;
    int bytes = image->ColorFormat.PixelByte;
    if (bytes < 1 || bytes > 4 || !image->Pixels || image->Width < 0 || image->Height < 0) return 0;
    for (int y = 0; y < image->Height; y++) {
        uint8_t *row = PixelAddress(image, 0, y);
        // Stops at the middle: width 5 swaps 0 with 4 and 1 with 3, leaving 2. Bytes keep their
        // order within each pixel, so channels are not exchanged.
        for (int i = 0; i < image->Width / 2; i++) {
            uint8_t *a = row + i * bytes, *b = row + (image->Width - 1 - i) * bytes;
            for (int k = 0; k < bytes; k++) {
                uint8_t t = a[k];
                a[k] = b[k];
                b[k] = t;
            }
        }
    }
    return 0;
}
